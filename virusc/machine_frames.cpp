#include "virusc/machine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

#include "dsp56k/dsp.h"
#include "dsp56k/dspboot.h"
#include "dsp56k/jit/jit.h"
#include "dsp56k/jit/jitblockchain.h"
#include "dsp56k/logging.h"

namespace virusc
{
	namespace
	{
		constexpr uint8_t kCvrHC = 0x80;
		constexpr size_t kStorageAlign = 128;
		constexpr size_t kFallbackWords = 524288;
		constexpr uint64_t kFnvPrime = 0x100000001b3ull;
		constexpr int kBudgetPeriodsFirst = 2;	// sample periods of instructions before the first output frame
		constexpr int kBudgetPeriods = 32;
		constexpr float kSilence = 1e-6f;

		std::atomic<bool> g_dspInterpreted{false};

		// The idle-loop key comes from the build (both values or neither) or from a test. The frame loop reads it
		// once per DSP holder, on the audio thread: atomics, no lock.
		struct IdleLoopKey
		{
			bool known = false;
			uint64_t seed = 0;
			uint64_t digest = 0;
		};

		std::atomic<bool> g_idleKeyOverride{false};
		std::atomic<uint64_t> g_idleSeedForTests{0};
		std::atomic<uint64_t> g_idleDigestForTests{0};

		IdleLoopKey buildIdleLoopKey()
		{
#if defined(VIRUSC_IDLE_LOOP_SEED) && defined(VIRUSC_IDLE_LOOP_DIGEST)
			return {true, VIRUSC_IDLE_LOOP_SEED, VIRUSC_IDLE_LOOP_DIGEST};
#else
			return {};
#endif
		}

		IdleLoopKey idleLoopKey()
		{
			if(!g_idleKeyOverride.load(std::memory_order_acquire))
				return buildIdleLoopKey();
			return {true, g_idleSeedForTests.load(std::memory_order_relaxed), g_idleDigestForTests.load(std::memory_order_relaxed)};
		}

		size_t alignUp(const size_t _v, const size_t _a) { return (_v + _a - 1) / _a * _a; }

		// A full lap of the queue: every slot written once, and empty again as it was.
		template<typename Frame, typename Queue> void lapQueue(Queue& _queue)
		{
			const Frame empty{};
			Frame taken;
			for(size_t i = 0; i < Queue::capacity() && _queue.empty(); ++i)
			{
				_queue.push_back(empty);
				_queue.pop_front(taken);
			}
		}

		uint32_t toReceiveWord(const float _v)
		{
			const float scaled = std::clamp(_v * 8388608.0f, -8388608.0f, 8388607.0f);
			return static_cast<uint32_t>(static_cast<int32_t>(scaled)) & 0xffffff;
		}

		float fromTransmitWord(const uint32_t _w)
		{
			const int32_t s = static_cast<int32_t>(_w << 8) >> 8;
			return static_cast<float>(s) * (1.0f / 8388608.0f);
		}
	}

	void Machine::setDspInterpreted(const bool _interpreted) { g_dspInterpreted = _interpreted; }
	bool Machine::isDspInterpreted() { return g_dspInterpreted; }

	void Machine::setIdleLoopKeyForTests(const uint64_t _seed, const uint64_t _digest)
	{
		g_idleSeedForTests.store(_seed, std::memory_order_relaxed);
		g_idleDigestForTests.store(_digest, std::memory_order_relaxed);
		g_idleKeyOverride.store(true, std::memory_order_release);
	}

	void Machine::clearIdleLoopKeyForTests()
	{
		g_idleKeyOverride.store(false, std::memory_order_release);
	}

	// DSP holder

	Machine::Dsp::Dsp()
	{
		static std::once_flag logOnce;
		std::call_once(logOnce, []
		{
			if(!std::getenv("VIRUSC_DSP_LOG"))
				Logging::setLogFunc(&Logging::g_discardLogLine);
		});

		// core, then the memory object, then the fallback words, in one block from a 128-byte boundary
		const size_t coreSize = alignUp(sizeof(dsp56k::DSP), alignof(dsp56k::Memory));
		const size_t memorySize = alignUp(sizeof(dsp56k::Memory), alignof(dsp56k::TWord));
		storage.assign(kStorageAlign + coreSize + memorySize + kFallbackWords * sizeof(dsp56k::TWord), 0);
		auto* base = reinterpret_cast<uint8_t*>(alignUp(reinterpret_cast<uintptr_t>(storage.data()), kStorageAlign));
		auto* words = reinterpret_cast<dsp56k::TWord*>(base + coreSize + memorySize);

		memory = new(base + coreSize) dsp56k::Memory(*this, kPMemorySize, kXYMemorySize, kExternalStart, words);
		buildCore(base);
		bootWords.reserve(2);
	}

	void Machine::Dsp::buildCore(void* _at)
	{
		core = new(_at) dsp56k::DSP(*memory, &peripheralsX, &peripheralsY);

		auto config = core->getJit().getConfig();
		config.aguSupportBitreverse = false;
		core->getJit().setConfig(config);

		boot = std::make_unique<dsp56k::DspBoot>(*core);
		hdi08().setTransmitQueued(false);
	}

	void Machine::Dsp::reset()
	{
		boot.reset();
		void* at = core;
		core->~DSP();
		core = nullptr;
		memory->clear();
		std::destroy_at(&peripheralsX);
		std::construct_at(&peripheralsX);
		std::destroy_at(&peripheralsY);
		std::construct_at(&peripheralsY);
		buildCore(at);

		running = false;
		bootWords.clear();
		bootHeaderSent = false;
		signatureState = -1;
		idleValid = false;
		std::fill(std::begin(idleSnapshot), std::end(idleSnapshot), int64_t{0});
		idleLastInstructions = 0;
		idleLastCycles = 0;
		prefaulted = false;	// the frame queues are new
	}

	Machine::Dsp::~Dsp()
	{
		boot.reset();
		if(core)
			core->~DSP();
		if(memory)
			memory->~Memory();
		core = nullptr;
		memory = nullptr;
	}

	void Machine::Dsp::prefault()
	{
		constexpr size_t kWordsPerPage = 4096 / sizeof(dsp56k::TWord);
		for(const auto area : {dsp56k::MemArea_P, dsp56k::MemArea_X, dsp56k::MemArea_Y})
		{
			// written back unchanged: a read alone would only map the shared zero page
			volatile dsp56k::TWord* words = memory->getMemAreaPtr(area);
			for(size_t i = 0; i < memory->fastLimit(area); i += kWordsPerPage)
				words[i] = words[i];
		}
		lapQueue<dsp56k::Audio::RxFrame>(esai().getAudioInputs());
		lapQueue<dsp56k::Audio::TxFrame>(esai().getAudioOutputs());
		prefaulted = true;
	}

	// Power and frames

	void Machine::primeReceiveFrames()
	{
		auto& inputQueue = dsp->esai().getAudioInputs();
		const dsp56k::Audio::RxFrame empty{};
		for(uint32_t i = 0; i < kPrimedReceiveFrames && !inputQueue.full(); ++i)
			inputQueue.push_back(empty);
	}

	void Machine::powerOn()
	{
		dsp = std::make_unique<Dsp>();
		m_runawaysInARow = 0;
		m_outputFramesAtRunaway = outputFrames;
		m_dspStopped = false;
		m_dspStoppedNotice = false;
		lcd.reset();

		p3 = 0xff;
		ICR = 0x00;
		CVR = 0x32;
		rxWordValid = false;
		flashBank = 3;
		ramBank = 0;
		flashMapped = false;
		serverMode = false;
		flashStep = 0;
		flashProgramArmed = flashEraseArmed = flashAutoselect = false;

		if(flash.size() == kFlashSize)
		{
			mcu.code_windows[0] = flash.data();
			mcu.code_windows[1] = flash.data() + 0x18000;
		}
		mcu.reset();

		std::fill(std::begin(outputs), std::end(outputs), 0.0f);
		rxBusy = false;
		mcuCycleCarry = 0.0;
		frames = 0;
		midiIn.clear();
		midiOut.clear();

		primeReceiveFrames();
	}

	void Machine::runMcuShare()
	{
		refreshHostPort();
		// the carry is always a whole number of thirds: snapping to them keeps 64/3 from drifting below 22
		mcuCycleCarry = std::round((mcuCycleCarry + kMcuCyclesPerFrame) * 3.0) / 3.0;
		const int cycles = static_cast<int>(mcuCycleCarry);
		if(cycles > 0 && flash.size() == kFlashSize)
			mcuCycleCarry -= mcu.run(cycles);
		lcd.advance(kLcdTicksPerFrame);
	}

	// in line in the frame loop: a step is often only a few DSP instructions
	inline void Machine::stepDsp()
	{
		auto& core = *dsp->core;
		const uint64_t before = core.getInstructionCounter();
		if(m_dspInterpreted)
			core.stepInterpreted();
		else
			core.exec();
		if(onDspStep)
			onDspStep(core.getInstructionCounter() - before);
	}

	void Machine::runFrame()
	{
		runMcuShare();

		auto& hdi = dsp->hdi08();
		if((CVR & kCvrHC) && dsp->running && !m_dspStopped && (hdi.readControlRegister() & (1u << dsp56k::HDI08::HCR_HCIE)) && !hdi.hostCommandsFull())
		{
			hdi.injectHostCommand((CVR & 0x7fu) * 2);
			CVR &= static_cast<uint8_t>(~kCvrHC);
		}

		if(dsp->running && !m_dspStopped)
		{
			auto& core = *dsp->core;
			auto& outputQueue = dsp->esai().getAudioOutputs();
			const uint64_t budget = static_cast<uint64_t>(dsp->peripheralsX.getEsaiClock().getCyclesPerSample()) *
				(outputFrames == 0 ? kBudgetPeriodsFirst : kBudgetPeriods);
			const uint64_t limit = core.getInstructionCounter() + budget;

			// the step count bounds the loop too, for steps that retire no instruction
			for(uint64_t steps = 0; outputQueue.empty() && core.getInstructionCounter() < limit && steps < budget; ++steps)
			{
				stepDsp();
				if(idleSkip)
					idleStep(limit);
				if(dsp->core->regs().pc >= kPMemorySize)
				{
					dspRanAway();
					std::fill(std::begin(outputs), std::end(outputs), 0.0f);
					++frames;
					return;
				}
			}

			if(!outputQueue.empty())
				exchangeAudioFrame();
		}

		++frames;
	}

	void Machine::runBootFrame()
	{
		if(!dspPrepared())
			prepareDsp(false);
		runFrame();
		if(!dspPrepared())
			prepareDsp(false);
	}

	void Machine::exchangeAudioFrame()
	{
		++outputFrames;
		dsp->esai().getAudioOutputs().pop_front(m_txFrame);

		auto& inputQueue = dsp->esai().getAudioInputs();
		if(!inputQueue.full())
		{
			dsp56k::Audio::RxFrame in;
			in.count = 2;
			in.slots[0][0] = toReceiveWord(inputs[0]);
			in.slots[1][0] = toReceiveWord(inputs[1]);
			inputQueue.push_back(in);
		}

		if(m_txFrame.count >= 2)
		{
			for(int tx = 0; tx < 3; ++tx)
			{
				outputs[tx * 2] = fromTransmitWord(m_txFrame.slots[0][static_cast<size_t>(tx)]);
				outputs[tx * 2 + 1] = fromTransmitWord(m_txFrame.slots[1][static_cast<size_t>(tx)]);
			}
		}
	}

	void Machine::runFrameDspHeld()
	{
		runMcuShare();
		std::fill(std::begin(outputs), std::end(outputs), 0.0f);
		++frames;
	}

	void Machine::dspRanAway()
	{
		m_runawaysInARow = outputFrames - m_outputFramesAtRunaway >= kRunawayForgottenFrames ? 1 : m_runawaysInARow + 1;
		m_outputFramesAtRunaway = outputFrames;
		if(m_runawaysInARow < kRunawaysBeforeStop)
		{
			dspToBootRom();
			return;
		}
		// rebuilt again, it would run away again: the board and the firmware go on without a DSP
		m_dspStopped = true;
		m_dspStoppedNotice = true;
	}

	void Machine::dspToBootRom()
	{
		// the prepared holder when there is one; runaways that follow faster than prepareDsp build one here
		std::unique_ptr<Dsp> next(m_spareDsp.exchange(nullptr, std::memory_order_acq_rel));
		if(!next)
			next = std::make_unique<Dsp>();
		const std::unique_ptr<Dsp> unfreed(m_spentDsp.exchange(dsp.release(), std::memory_order_acq_rel));
		dsp = std::move(next);

		ICR = 0x00;
		CVR = 0x32;
		IVR = 0x0f;
		rxWordValid = false;
		primeReceiveFrames();
	}

	void Machine::prepareDsp(const bool _prefault)
	{
		std::unique_ptr<Dsp> spent(m_spentDsp.exchange(nullptr, std::memory_order_acq_rel));
		const Dsp* spare = m_spareDsp.load(std::memory_order_acquire);
		if(spare && (!_prefault || spare->prefaulted))
			return;

		// a holder prepared without its pages is taken out while they are touched, then put back; a runaway's
		// holder becomes the next one, which spares building the memory views and the block of a new one
		std::unique_ptr<Dsp> holder(m_spareDsp.exchange(nullptr, std::memory_order_acq_rel));
		if(!holder && spent)
		{
			spent->reset();
			holder = std::move(spent);
		}
		if(!holder)
			holder = std::make_unique<Dsp>();
		if(_prefault && !holder->prefaulted)
			holder->prefault();
		Dsp* none = nullptr;
		if(m_spareDsp.compare_exchange_strong(none, holder.get(), std::memory_order_acq_rel))
			holder.release();
	}

	// Idle loop

	uint64_t Machine::dspIdleLoopSignature() const
	{
		const auto key = idleLoopKey();
		uint64_t h = key.seed;
		for(uint32_t a = kIdleLoopFirst; a <= kIdleLoopLast; ++a)
		{
			h ^= dsp->memory->get(dsp56k::MemArea_P, a);
			h *= kFnvPrime;
		}
		return h;
	}

	uint32_t Machine::idleCheckPoint() const
	{
		if(m_dspInterpreted)
			return kIdleLoopCheck;
		// Block code runs a whole block per step, so a step never ends inside one: where the check point lies
		// inside a block, the pass is seen at the start of that block, which runs straight through it.
		const auto* chain = dsp->core->getJit().getCurrentChain();
		const auto* block = chain ? chain->getBlock(kIdleLoopCheck) : nullptr;
		if(!block || block->info.pc < kIdleLoopFirst || block->info.pc > kIdleLoopCheck)
			return kIdleLoopCheck;
		return block->info.pc;
	}

	void Machine::idleStep(const uint64_t _limit)
	{
		Dsp& d = *dsp;
		auto& core = *d.core;
		const uint32_t pc = core.regs().pc;
		if(pc < kIdleLoopFirst || pc > kIdleLoopLast)
		{
			d.idleValid = false;
			return;
		}
		if(pc != idleCheckPoint())
			return;

		if(d.signatureState < 0)
		{
			const auto key = idleLoopKey();
			d.signatureState = key.known && dspIdleLoopSignature() == key.digest ? 1 : 0;
		}
		if(d.signatureState == 0)
			return;

		const auto& r = core.regs();
		const int64_t snapshot[8] = {
			static_cast<int64_t>(r.r[7]),
			static_cast<int64_t>(d.memory->get(dsp56k::MemArea_Y, 0x2c082)),
			static_cast<int64_t>(d.memory->get(dsp56k::MemArea_Y, 0x2c084)),
			static_cast<int64_t>(r.sr), static_cast<int64_t>(r.omr), static_cast<int64_t>(r.sp),
			static_cast<int64_t>(r.sc), static_cast<int64_t>(r.m[7])};
		uint64_t instructions = core.getInstructionCounter();
		uint64_t cycles = core.getCycleCounter();

		if(d.idleValid && std::equal(std::begin(snapshot), std::end(snapshot), std::begin(d.idleSnapshot)) &&
			core.getProcessingMode() == dsp56k::DSP::Default && !core.hasPendingInterrupts() && !core.hasExternalInterrupts())
		{
			const uint64_t limit = std::min(_limit, d.peripheralsX.getNextServiceTime());
			const uint64_t perPass = instructions - d.idleLastInstructions;
			if(perPass != 0 && instructions + perPass < limit)
			{
				const uint64_t n = (limit - d.idleLastInstructions - 1) / perPass;
				const uint64_t cyclesPerPass = cycles - d.idleLastCycles;
				const uint64_t skipInstructions = n * perPass;
				const uint64_t skipCycles = n * cyclesPerPass;
				core.m_instructions += skipInstructions;
				core.m_cycles += skipCycles;
				instructions += skipInstructions;
				cycles += skipCycles;
			}
		}

		std::copy(std::begin(snapshot), std::end(snapshot), std::begin(d.idleSnapshot));
		d.idleLastInstructions = instructions;
		d.idleLastCycles = cycles;
		d.idleValid = true;
	}

	// Warm-up

	void Machine::warmUp()
	{
		static constexpr uint8_t kChord[] = {48, 55, 62, 69};
		for(const uint8_t note : kChord)
		{
			midiIn.push(0x90);
			midiIn.push(note);
			midiIn.push(100);
		}
		for(int i = 0; i < kWarmUpChordFrames; ++i)
			runBootFrame();
		for(const uint8_t note : kChord)
		{
			midiIn.push(0x80);
			midiIn.push(note);
			midiIn.push(0);
		}

		int silent = 0;
		for(int i = 0; i < kWarmUpMaxFrames && silent < kWarmUpSilentFrames; ++i)
		{
			runBootFrame();
			const bool quiet = std::all_of(std::begin(outputs), std::end(outputs), [](const float _v) { return std::fabs(_v) < kSilence; });
			silent = quiet ? silent + 1 : 0;
		}
		midiOut.clear();
	}
}
