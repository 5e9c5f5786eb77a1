/*
 * Moves words between X, Y, P and peripheral registers for six channels, driven by register
 * writes, requests and elapsed time. A write that makes a channel ready ends in arm(), which
 * either starts a block at once and leaves its end to exec(), or puts the channel on the list of
 * its request source. Dma::trigger() runs the channels on such a list, and a finished block raises
 * a source of its own, so channels can chain. Addresses and counters live in the channel between
 * calls. The nesting count is shared by all channels, because one transfer can start another
 * inside its own call.
 */
#include "dsp56k/dma.h"

#include <algorithm>
#include <limits>

#include "dsp56k/dsp.h"
#include "dsp56k/logging.h"
#include "dsp56k/memory.h"
#include "dsp56k/peripherals.h"

namespace dsp56k
{
	namespace
	{
		constexpr TWord kAddressMask = 0xffffff;
		constexpr TWord kPeripheralFirst = 0xffff80;	// the address range a peripheral set serves
		constexpr TWord kPeripheralSpace = 0xff0000;	// ORed into a peripheral address above the boundary
		// Highest address that still counts as memory: 0xffff80 is the first one tested as a
		// peripheral, and in sixteen-bit mode 0xff80.
		constexpr TWord kBoundary24 = 0xffff7f;
		constexpr TWord kBoundary16 = 0xff7f;			// sixteen-bit compatibility mode

		// A chain of requests deeper than this can only be a loop the program built (a channel that
		// requests itself, or one that writes its own registers); real chains are at most six deep.
		constexpr uint32_t kMaxNesting = 16;

		// DSP56362 status registers that raise requests
		constexpr TWord kSAISR = 0xffffb3;
		constexpr TWord kHSR = 0xffffc3;
		constexpr uint32_t kSaisrRdf = 8;
		constexpr uint32_t kSaisrTde = 15;
		constexpr uint32_t kHsrHrdf = 0;
		constexpr uint32_t kHsrHtde = 1;

		// DSP56303 status registers
		constexpr TWord kSSISR0 = 0xffffb7;
		constexpr TWord kSSISR1 = 0xffffa7;

		// Bit 23 is moved up to the sign bit and shifted back arithmetically: 0xfffffe becomes -2.
		int32_t signExtend24(const TWord _value)
		{
			return static_cast<int32_t>(_value << 8) >> 8;
		}

		bool bit(const TWord _value, const uint32_t _bit) { return (_value >> _bit) & 1; }

		// Counts the nesting of transfers that start other transfers.
		class DmaNestingGuard
		{
		public:
			explicit DmaNestingGuard(uint32_t& _depth) : m_depth(_depth) { ++m_depth; }
			~DmaNestingGuard() { --m_depth; }
			DmaNestingGuard(const DmaNestingGuard&) = delete;
			DmaNestingGuard& operator=(const DmaNestingGuard&) = delete;
			// The count includes the transfer that asks, so sixteen may be nested and the
			// seventeenth is refused.
			bool tooDeep() const { return m_depth > kMaxNesting; }

		private:
			uint32_t& m_depth;
		};
	}

	DmaChannel::DmaChannel(Dma& _dma, IPeripherals& _periph, const uint32_t _index)
		: m_index(_index), m_dma(&_dma), m_periph(&_periph)
	{
	}

	// Only the first address write can arm a channel, for a program that writes DCR before the
	// addresses. Later writes just change the address. arm() itself refuses while the channel is
	// not ready, so the order of DSR and DDR does not matter.
	void DmaChannel::setDSR(const TWord _value)
	{
		m_dsr = _value;
		if(m_dsrWritten)
			return;
		m_dsrWritten = true;
		if(!m_armed && isEnabled())
			arm();
	}

	void DmaChannel::setDDR(const TWord _value)
	{
		m_ddr = _value;
		if(m_ddrWritten)
			return;
		m_ddrWritten = true;
		if(!m_armed && isEnabled())
			arm();
	}

	// On an armed channel this changes the running count of a linear block, while the reload
	// values stay those latched by arm().
	void DmaChannel::setDCO(const TWord _value)
	{
		if(_value == m_dco)
			return;
		m_dco = _value;
		if(!m_armed && isEnabled())
			arm();
	}

	void DmaChannel::setDCR(const TWord _value)
	{
		// finishTransfer() clears DE in m_dcr when bit 21 is clear, so a program that writes the
		// same DCR again to start its next block still passes this test.
		if(_value == m_dcr)
			return;

		// The channel must leave its old list before m_dcr changes, because afterwards
		// getRequestSource() gives the new source and the old entry would stay behind.
		const uint32_t source = getRequestSource();
		m_dma->removeTriggerTarget(this, source);
		m_armed = false;
		m_lastRequestSource = source;
		m_dcr = _value;
		arm();
	}

	void DmaChannel::arm()
	{
		if(m_armed || !readyToRun())
			return;

		if(dcrBit(DCR_D3D))
		{
			// Bits 4 and 5 choose which counter gets twelve bits; the other two get six. In case 0
			// a DCO of 0x002083 gives high 2, mid 2 and low 3, which is 3 * 3 * 4 = 36 words.
			switch((m_dcr >> 4) & 3)
			{
			case 0:
				m_counterHighInit = (m_dco >> 12) & 0xfff;
				m_counterMidInit = (m_dco >> 6) & 0x3f;
				m_counterLowInit = m_dco & 0x3f;
				break;
			case 1:
				m_counterHighInit = (m_dco >> 18) & 0x3f;
				m_counterMidInit = (m_dco >> 6) & 0xfff;
				m_counterLowInit = m_dco & 0x3f;
				break;
			case 2:
				m_counterHighInit = (m_dco >> 18) & 0x3f;
				m_counterMidInit = (m_dco >> 12) & 0x3f;
				m_counterLowInit = m_dco & 0xfff;
				break;
			default:
				// the live counters carry on and become the reload values
				m_counterHighInit = m_counterHigh;
				m_counterMidInit = m_counterMid;
				m_counterLowInit = m_counterLow;
				break;
			}
		}
		else
		{
			// A block with line offsets uses the high and low halves. A linear one counts m_dco
			// itself down, and m_counterMidInit keeps the full value for countDown() to reload.
			m_counterHighInit = m_dco >> 12;
			m_counterLowInit = m_dco & 0xfff;
			m_counterMidInit = m_dco;
		}
		m_counterHigh = m_counterHighInit;
		m_counterMid = m_counterMidInit;
		m_counterLow = m_counterLowInit;

		const uint32_t mode = getTransferMode();

		if(mode == BlockTriggerDE)
		{
			// Set before any word moves, so a transfer that writes this channel's own address or
			// count registers does not arm it again from within.
			m_armed = true;
			m_dma->setActiveChannel(m_index);
			beginRequest();

			// the data moves now; the block's end takes effect after the time it would have taken
			const uint64_t words = blockWordCount();
			{
				DmaNestingGuard guard(m_dma->m_nesting);
				if(guard.tooDeep())
				{
					LOG("DMA channel " << m_index << ": transfers nested too deep, block of DCR " << HEX(m_dcr) << " not moved");
					m_blockComplete = true;
				}
				else
				{
					// False only for a three-dimensional block, which has moved just its first
					// word here. exec() moves the others once the duration has passed.
					m_blockComplete = execTransfer();
				}
			}
			// Two cycles per word, so four words take 8. The lower bound keeps the duration above
			// 0, which exec() would take for an idle channel.
			const uint64_t duration = std::clamp<uint64_t>(2 * words, 1, std::numeric_limits<int32_t>::max());
			m_remainingDuration = static_cast<int32_t>(duration);
			m_periph->setDelayCycles(static_cast<uint32_t>(duration));
			m_startTime = now();
			return;
		}

		if(mode != BlockTriggerRequest && mode != WordTriggerRequest && mode != LineTriggerRequest && mode != WordTriggerRequestKeepDE)
			return;

		const auto kind = m_periph->getKind();
		if(kind == IPeripherals::Kind56362 || kind == IPeripherals::Kind56303)
		{
			m_dma->addTriggerTarget(this);
			m_armed = true;

			const uint32_t source = getRequestSource();
			// A request that is already pending runs now only if the last DCR write kept the
			// source. After a change of source the channel waits for the next trigger().
			if(source == m_lastRequestSource && isRequestActive(source))
				triggerByRequest();
		}
		m_periph->setDelayCycles(0);
	}

	uint64_t DmaChannel::blockWordCount() const
	{
		const uint64_t h = m_counterHighInit;
		const uint64_t m = m_counterMidInit;
		const uint64_t l = m_counterLowInit;

		if(dcrBit(DCR_D3D))
			return (h + 1) * (m + 1) * (l + 1);
		// With both bits set DCO is one linear count, otherwise it splits into lines: 0x001003
		// means 4100 words in the first case and 2 lines of 4 words, so 8, in the second.
		if(dcrBit(6) && dcrBit(9))
			return static_cast<uint64_t>(m_dco) + 1;
		return (h + 1) * (l + 1);
	}

	uint64_t DmaChannel::blockCallLimit() const
	{
		if(dcrBit(DCR_D3D))
			return (static_cast<uint64_t>(m_counterHighInit) + 1) * (static_cast<uint64_t>(m_counterMidInit) + 1) * (static_cast<uint64_t>(m_counterLowInit) + 1);
		// the count-down runs from the live DCO, which the program may have raised since arming
		return static_cast<uint64_t>(std::max(m_dco, m_counterMidInit)) + 1;
	}

	// Looks at the live status bit, since a request raised before the channel joined its list
	// would go unnoticed until the next trigger(). Sources without a case here count as not
	// pending.
	bool DmaChannel::isRequestActive(const uint32_t _source) const
	{
		IPeripherals& p = *m_periph;

		switch(p.getKind())
		{
		case IPeripherals::Kind56362:
			switch(_source)
			{
			case EsaiReceiveData:	return bit(p.read(kSAISR, Nop), kSaisrRdf);
			case EsaiTransmitData:	return bit(p.read(kSAISR, Nop), kSaisrTde);
			case HostReceiveData:	return bit(p.read(kHSR, Nop), kHsrHrdf);
			case HostTransmitData:	return bit(p.read(kHSR, Nop), kHsrHtde);
			default:				return false;	// no companion ESAI in this machine
			}
		case IPeripherals::Kind56303:
			switch(_source)
			{
			case Essi0ReceiveData303:	return bit(p.read(kSSISR0, Nop), 7);
			case Essi0TransmitData303:	return bit(p.read(kSSISR0, Nop), 6);
			case Essi1ReceiveData303:	return bit(p.read(kSSISR1, Nop), 7);
			case Essi1TransmitData303:	return bit(p.read(kSSISR1, Nop), 6);
			case HostReceiveData303:	return bit(p.read(kHSR, Nop), kHsrHrdf);
			case HostTransmitData303:	return bit(p.read(kHSR, Nop), kHsrHtde);
			default:					return false;
			}
		default:
			return false;
		}
	}

	// Serves one request. In block mode it repeats execTransfer() until the block ends; in the
	// other modes a single call moves as much as one request is worth, and the block ends on the
	// call that returns true.
	void DmaChannel::triggerByRequest()
	{
		// Dma::trigger() works on a copied list, so a channel that an earlier one has just
		// switched off can still be called.
		if(!readyToRun())
			return;

		DmaNestingGuard guard(m_dma->m_nesting);
		if(guard.tooDeep())
		{
			LOG("DMA channel " << m_index << ": requests nested too deep, request of source " << getRequestSource() << " dropped");
			return;
		}

		beginRequest();

		if(getTransferMode() == BlockTriggerRequest)
		{
			// A block that rewrites its own counter as it goes would never end: it gets no more calls than
			// its size as the counters give it now.
			const uint64_t limit = blockCallLimit();
			uint64_t calls = 1;
			while(!execTransfer())
			{
				if(++calls > limit)
				{
					LOG("DMA channel " << m_index << ": block does not end after " << limit << " words, DCR " << HEX(m_dcr) << ", ended here");
					break;
				}
			}
			finishTransfer();
		}
		else if(execTransfer())
		{
			finishTransfer();
		}
	}

	bool DmaChannel::execTransfer()
	{
		// The memory helpers use getDSP() without a test, so this check has to come first.
		// Returning true ends the block, which also stops the loop in triggerByRequest().
		if(!m_periph->getDSP())
			return true;

		const bool complete = execTransferWords();
		if(m_outside && !m_outsideReported)
		{
			m_outsideReported = true;
			LOG("DMA channel " << m_index << ": transfer reaches outside memory, DSR " << HEX(m_dsr) << " DDR " << HEX(m_ddr) << " DCO " << HEX(m_dco) << " DCR " << HEX(m_dcr) << ", words there read 0 and are not written");
		}
		return complete;
	}

	// Runs once ahead of the execTransfer() calls of a request, so that words outside memory are
	// logged once per request and not once per word.
	void DmaChannel::beginRequest()
	{
		m_outside = false;
		m_outsideReported = false;
	}

	bool DmaChannel::execTransferWords()
	{
		const uint32_t dss = m_dcr & 3;
		const uint32_t dds = (m_dcr >> 2) & 3;
		if(dss == 3 || dds == 3)
			return true;	// reserved spaces

		// DSS/DDS code X 0, Y 1, P 2
		constexpr EMemArea spaces[3] = {MemArea_X, MemArea_Y, MemArea_P};
		const EMemArea src = spaces[dss];
		const EMemArea dst = spaces[dds];

		if(dcrBit(DCR_D3D))
			return execTransfer3D(src, dst);

		const uint32_t s = sourceMode();
		const uint32_t d = destMode();
		const bool blockByDE = getTransferMode() == BlockTriggerDE;
		// DCO holds the word count less one, so 0 still moves one word.
		const TWord n = m_dco + 1;

		if(s == AddrIncrement && d == AddrIncrement)
		{
			// contiguous block: moved whole at the first request, whatever the transfer mode
			memCopy(dst, m_ddr, src, m_dsr, n);
			m_dsr += n;
			m_ddr += n;
			return true;
		}
		if(s == AddrNoUpdate && d == AddrIncrement)
		{
			if(blockByDE)
			{
				memFill(dst, m_ddr, src, m_dsr, n);
				m_ddr += n;
				return true;
			}
			transferWord(src, dst);
			m_ddr += 1;
			return countDown();
		}
		if(s == AddrNoUpdate && d == AddrNoUpdate)
		{
			if(blockByDE)
			{
				for(TWord i = 0; i < n; ++i)
					transferWord(src, dst);
				return true;
			}
			transferWord(src, dst);
			return countDown();
		}
		if(s == AddrIncrement && d == AddrNoUpdate)
		{
			if(blockByDE)
			{
				memCopyToFixedDest(dst, m_ddr, src, m_dsr, n);
				m_dsr += n;
				return true;
			}
			transferWord(src, dst);
			m_dsr += 1;
			return countDown();
		}
		if(s < AddrNoUpdate || d < AddrNoUpdate)
			return execTransfer2D(src, dst);

		return true;	// unsupported pair: the block ends without moving anything
	}

	bool DmaChannel::execTransfer3D(const EMemArea _src, const EMemArea _dst)
	{
		transferWord(_src, _dst);

		if(destMode() != AddrNoUpdate)
			return true;

		// Bit 6 picks the address that walks through the block, and the other stays fixed. The
		// destination uses offset registers 2 and 3, the source 0 and 1.
		const bool updateDest = dcrBit(6);
		TWord& addr = updateDest ? m_ddr : m_dsr;
		const uint32_t dor = updateDest ? 2 : 0;
		const int32_t offset1 = signExtend24(m_dma->getDOR(dor));
		const int32_t offset2 = signExtend24(m_dma->getDOR(dor + 1));

		// The low counter steps by 1, its end adds offset1, and the end of the mid counter adds
		// offset2. With low 1, mid 1 and high 0 the four words are followed by +1, offset1, +1 and
		// offset2, and the fourth call returns true.
		if(m_counterLow)
		{
			addr = (addr + 1) & kAddressMask;
			--m_counterLow;
			return false;
		}

		m_counterLow = m_counterLowInit;
		if(m_counterMid)
		{
			--m_counterMid;
			addr = (addr + static_cast<TWord>(offset1)) & kAddressMask;
			return false;
		}

		m_counterMid = m_counterMidInit;
		const bool complete = m_counterHigh == 0;
		m_counterHigh = complete ? m_counterHighInit : m_counterHigh - 1;
		addr = (addr + static_cast<TWord>(offset2)) & kAddressMask;
		return complete;
	}

	// Moves one word, one line or the whole block per call, depending on the transfer mode. The
	// last word of a line adds the offset in place of 1: from 0x100 with low 3, high 1 and offset
	// 5 the words lie at 0x100-0x103 and 0x108-0x10b.
	bool DmaChannel::execTransfer2D(const EMemArea _src, const EMemArea _dst)
	{
		const uint32_t s = sourceMode();
		const uint32_t d = destMode();
		const uint32_t mode = getTransferMode();

		auto stepInLine = [](const uint32_t _mode) -> TWord { return _mode < AddrNoUpdate || _mode == AddrIncrement ? 1 : 0; };
		auto stepAtLineEnd = [this](const uint32_t _mode) -> TWord
		{
			// The mode number is also the index of the offset register. A negative offset needs no
			// sign extension, because the mask below drops the carry: 0x100 + 0xfffffe becomes
			// 0xfe.
			if(_mode < AddrNoUpdate)
				return m_dma->getDOR(_mode);
			return _mode == AddrIncrement ? 1 : 0;
		};

		// at most one whole block per call, however the program reloads the counters meanwhile
		const uint64_t limit = (static_cast<uint64_t>(m_counterHighInit) + 1) * (static_cast<uint64_t>(m_counterLowInit) + 1);

		for(uint64_t words = 1; ; ++words)
		{
			transferWord(_src, _dst);

			// Taken before the counter is reloaded, because the line mode test at the bottom still
			// needs to know that this word closed a line.
			const bool lineEnd = m_counterLow == 0;
			bool complete = false;

			if(!lineEnd)
			{
				m_dsr += stepInLine(s);
				m_ddr += stepInLine(d);
				--m_counterLow;
			}
			else
			{
				m_dsr += stepAtLineEnd(s);
				m_ddr += stepAtLineEnd(d);
				m_counterLow = m_counterLowInit;
				complete = m_counterHigh == 0;
				m_counterHigh = complete ? m_counterHighInit : m_counterHigh - 1;
			}
			m_dsr &= kAddressMask;
			m_ddr &= kAddressMask;

			if(complete)
				return true;
			if(words >= limit)
			{
				LOG("DMA channel " << m_index << ": block does not end after " << limit << " words, DCR " << HEX(m_dcr) << ", ended here");
				return true;
			}
			if(mode == WordTriggerRequest || mode == WordTriggerRequestKeepDE)
				return false;
			if(mode == LineTriggerRequest && lineEnd)
				return false;
		}
	}

	// Counts a linear block one word per call. DCO 2 goes to 1, then to 0, and the third call
	// reloads 2 and returns true, which makes three words.
	bool DmaChannel::countDown()
	{
		if(m_dco)
		{
			--m_dco;
			return false;
		}
		m_dco = m_counterMidInit;
		return true;
	}

	void DmaChannel::transferWord(const EMemArea _src, const EMemArea _dst)
	{
		memWrite(_dst, m_ddr, memRead(_src, m_dsr));
	}

	void DmaChannel::finishTransfer()
	{
		// With bit 21 set the channel stays enabled, and its next request begins another block
		// from the reloaded counters.
		if(!dcrBit(21))
			m_dcr &= ~(1u << DCR_DE);

		m_dma->updateActiveChannel();

		if(dcrBit(DCR_DIE))
		{
			if(auto* dsp = m_periph->getDSP())
				dsp->injectInterrupt(kVectorBase + 2 * m_index);
		}

		// Comes last because waiting channels run inside this call and may write the registers of
		// this one, so its own state has to be settled by then.
		m_dma->trigger(DmaChannel0 + m_index);
	}

	uint32_t DmaChannel::exec()
	{
		if(m_remainingDuration <= 0)
			return Dma::kIdle;

		const uint64_t t = now();
		// Both sides are kept within 32 signed bits before the subtraction. With 8 left, 3 elapsed
		// returns 5, while 10 elapsed gives -2 and ends the wait.
		const uint64_t elapsed = std::min<uint64_t>(t - m_startTime, std::numeric_limits<int32_t>::max());
		m_startTime = t;
		const int64_t r = static_cast<int64_t>(m_remainingDuration) - static_cast<int64_t>(elapsed);

		if(r > 0)
		{
			m_remainingDuration = static_cast<int32_t>(r);
			return static_cast<uint32_t>(r);
		}

		if(m_blockComplete || execTransfer())
		{
			// Cleared before finishTransfer(), since updateActiveChannel() takes a channel with
			// time left for active. The chain started there may also arm this channel again, and
			// then the new duration is returned and must not be wiped.
			m_remainingDuration = 0;
			m_blockComplete = false;
			finishTransfer();
			return m_remainingDuration > 0 ? static_cast<uint32_t>(m_remainingDuration) : 0;
		}

		// a three-dimensional block moves one word per step
		m_remainingDuration = 1;
		return 1;
	}

	uint64_t DmaChannel::now() const
	{
		const auto* dsp = m_periph->getDSP();
		return dsp ? dsp->getInstructionCounter() : 0;
	}

	// In sixteen-bit mode 0xffb3 lies above the boundary and becomes 0xffffb3, a register.
	// 0x010000 lies above it too but becomes 0xff0000, below the served range, and is treated as
	// memory.
	bool DmaChannel::isPeripheralAddress(const EMemArea _area, const TWord _address) const
	{
		if(_area == MemArea_P)
			return false;
		const DSP& dsp = *m_periph->getDSP();
		const TWord boundary = bit(dsp.regs().sr, SRB_SC) ? kBoundary16 : kBoundary24;
		if(_address <= boundary)
			return false;
		// never hand a set an address outside the range it serves
		const TWord a = _address | kPeripheralSpace;
		return a >= kPeripheralFirst && a <= kAddressMask;
	}

	// P never gets here, because isPeripheralAddress() refuses it. The result can be null, so both
	// callers test it.
	IPeripherals* DmaChannel::peripheralsOf(const EMemArea _area) const
	{
		return m_periph->getDSP()->getPeriph(_area == MemArea_X ? 0 : 1);
	}

	TWord DmaChannel::memRead(const EMemArea _area, const TWord _address)
	{
		if(isPeripheralAddress(_area, _address))
		{
			auto* p = peripheralsOf(_area);
			return p ? p->read(_address | kPeripheralSpace, Nop) : 0;
		}

		const Memory& mem = m_periph->getDSP()->memory();
		EMemArea area = _area;
		mem.memTranslateAddress(area, _address);
		if(_address >= mem.size(area))
		{
			m_outside = true;
			return 0;
		}
		return mem.get(area, _address);
	}

	void DmaChannel::memWrite(const EMemArea _area, const TWord _address, const TWord _value)
	{
		DSP& dsp = *m_periph->getDSP();

		// The order of the tests decides who gets the word: peripheral registers first, then the
		// external bus, then memory.
		if(isPeripheralAddress(_area, _address))
		{
			if(auto* p = peripheralsOf(_area))
				p->write(_address | kPeripheralSpace, _value);
			return;
		}

		// the core's external bus takes X and Y writes in its range; reads there are memory
		if(_area != MemArea_P && dsp.isExternalBusAddress(_address))
		{
			dsp.externalBusWrite(_address, _value);
			return;
		}

		const Memory& mem = dsp.memory();
		const TWord ext = mem.getExternalMemAddress();

		// the external range is P memory too: writes there may change translated code
		const bool isP = _area == MemArea_P || (ext && _address >= ext);
		const EMemArea area = isP ? MemArea_P : _area;

		if(_address >= mem.size(area))
		{
			m_outside = true;
			return;
		}

		if(isP)
			dsp.memWriteP(_address, _value);
		else
			dsp.memWrite(area, _address, _value);
	}

	// Compares half-open ranges. For a bus at 0x1000 a block with _end 0x1000 stays clear and one
	// with _end 0x1001 overlaps. A bus of size 0 overlaps nothing.
	bool DmaChannel::overlapsExternalBus(const DSP& _dsp, const TWord _address, const uint64_t _end)
	{
		const uint64_t start = _dsp.getExternalBusStart();
		const uint64_t size = _dsp.getExternalBusSize();
		return size && _address < start + size && start < _end;
	}

	// Gives a pointer only if the entire range is plain memory that can be accessed without side
	// effects. On nullptr the callers go word by word through memRead() and memWrite(). They rule
	// out a count of 0 first, so end - 1 is the last address.
	TWord* DmaChannel::directRange(EMemArea _area, const TWord _address, const TWord _count, const bool _forWrite) const
	{
		const DSP& dsp = *m_periph->getDSP();
		const Memory& mem = dsp.memory();
		const uint64_t end = static_cast<uint64_t>(_address) + _count;	// exclusive, never wraps
		const TWord ext = mem.getExternalMemAddress();

		if(_area != MemArea_P)
		{
			const TWord boundary = bit(dsp.regs().sr, SRB_SC) ? kBoundary16 : kBoundary24;
			if(end - 1 > boundary)
				return nullptr;
			if(_forWrite && overlapsExternalBus(dsp, _address, end))
				return nullptr;
			if(ext)
			{
				// A range across the start of external memory lies in two areas, so no single
				// pointer can cover it.
				if(_address < ext && end > ext)
					return nullptr;
				if(_address >= ext)
				{
					// external words are P words
					if(_forWrite)
						return nullptr;
					_area = MemArea_P;
				}
			}
		}
		else if(_forWrite)
		{
			return nullptr;	// P writes must drop translated code
		}

		if(end > mem.size(_area))
			return nullptr;

		return mem.getMemAreaPtr(_area) + _address;
	}

	void DmaChannel::memCopy(const EMemArea _dstArea, const TWord _dstAddr, const EMemArea _srcArea, const TWord _srcAddr, const TWord _count)
	{
		if(!_count)
			return;

		TWord* dst = directRange(_dstArea, _dstAddr, _count, true);
		const TWord* src = dst ? directRange(_srcArea, _srcAddr, _count, false) : nullptr;

		// Copying three words from 0x100 to 0x101 therefore fills 0x101-0x103 with the word at
		// 0x100, which memmove would not do.
		if(dst && src)
		{
			// ascending, like the word-by-word copy, also when the ranges overlap
			for(TWord i = 0; i < _count; ++i)
				dst[i] = src[i];
			return;
		}

		// Each word is checked on its own here, so a block that is partly outside memory still
		// moves the words that are inside.
		for(TWord i = 0; i < _count; ++i)
			memWrite(_dstArea, _dstAddr + i, memRead(_srcArea, _srcAddr + i));
	}

	void DmaChannel::memCopyToFixedDest(const EMemArea _dstArea, const TWord _dstAddr, const EMemArea _srcArea, const TWord _srcAddr, const TWord _count)
	{
		if(!_count)
			return;

		// into plain memory only the last word stays; a peripheral register and the external bus see every word
		const bool bus = _dstArea != MemArea_P && m_periph->getDSP()->isExternalBusAddress(_dstAddr);
		if(!isPeripheralAddress(_dstArea, _dstAddr) && !bus)
		{
			if(const TWord* src = directRange(_srcArea, _srcAddr, _count, false))
			{
				memWrite(_dstArea, _dstAddr, src[_count - 1]);
				return;
			}
		}

		for(TWord i = 0; i < _count; ++i)
			memWrite(_dstArea, _dstAddr, memRead(_srcArea, _srcAddr + i));
	}

	void DmaChannel::memFill(const EMemArea _dstArea, const TWord _dstAddr, const EMemArea _srcArea, const TWord _srcAddr, const TWord _count)
	{
		if(!_count)
			return;

		// a peripheral register may change between reads; memory does not
		const bool sourceIsRegister = isPeripheralAddress(_srcArea, _srcAddr);
		TWord value = sourceIsRegister ? 0 : memRead(_srcArea, _srcAddr);

		if(!sourceIsRegister)
		{
			if(TWord* dst = directRange(_dstArea, _dstAddr, _count, true))
			{
				std::fill_n(dst, _count, value);
				return;
			}
		}

		for(TWord i = 0; i < _count; ++i)
		{
			if(sourceIsRegister)
				value = memRead(_srcArea, _srcAddr);
			memWrite(_dstArea, _dstAddr + i, value);
		}
	}

	Dma::Dma(IPeripherals& _periph)
		: m_channels{DmaChannel(*this, _periph, 0), DmaChannel(*this, _periph, 1), DmaChannel(*this, _periph, 2),
			DmaChannel(*this, _periph, 3), DmaChannel(*this, _periph, 4), DmaChannel(*this, _periph, 5)}
	{
		// A list holds a channel at most once, so with this room push_back() never has to
		// reallocate.
		for(auto& list : m_triggerTargets)
			list.reserve(kChannelCount);
	}

	void Dma::addTriggerTarget(DmaChannel* _channel)
	{
		auto& list = m_triggerTargets[_channel->getRequestSource()];
		// A second entry would run the channel twice for one request.
		if(std::find(list.begin(), list.end(), _channel) == list.end())
			list.push_back(_channel);
	}

	void Dma::removeTriggerTarget(DmaChannel* _channel, const uint32_t _source)
	{
		// The mask limits the index to the table as long as kRequestSourceCount is a power of two.
		// setDCR() also calls this for channels that are on no list, and then nothing is removed.
		auto& list = m_triggerTargets[_source & (kRequestSourceCount - 1)];
		const auto it = std::find(list.begin(), list.end(), _channel);
		if(it != list.end())
			list.erase(it);
	}

	bool Dma::hasTrigger(const uint32_t _source) const
	{
		return _source < kRequestSourceCount && !m_triggerTargets[_source].empty();
	}

	// True means that at least one channel was waiting and was called, not that words were moved:
	// a channel may be unready or nested too deep.
	bool Dma::trigger(const uint32_t _source) const
	{
		if(_source >= kRequestSourceCount)
			return false;

		const auto& list = m_triggerTargets[_source];
		if(list.empty())
			return false;

		// a transfer may write DMA registers and so change this list: run over a copy
		std::array<DmaChannel*, kChannelCount> channels{};
		const size_t count = std::min<size_t>(list.size(), kChannelCount);
		std::copy_n(list.begin(), count, channels.begin());

		for(size_t i = 0; i < count; ++i)
			channels[i]->triggerByRequest();

		return true;
	}

	uint32_t Dma::exec()
	{
		// DACT is set only when a block starts by DE, so channels that wait for requests cost
		// nothing here.
		if(!bit(m_dstr, DSTR_DACT))
			return kIdle;

		uint32_t result = std::numeric_limits<uint32_t>::max();
		for(auto& c : m_channels)
			result = std::min(result, c.exec());
		return result;
	}

	void Dma::setActiveChannel(const uint32_t _index)
	{
		// The old number must be cleared first, or channel 5 after channel 2 would be merged into
		// 7.
		m_dstr &= ~((7u << DSTR_DCH) | (1u << DSTR_DACT));
		m_dstr |= (_index << DSTR_DCH) | (1u << DSTR_DACT);
	}

	// The lowest channel with time left becomes the active one. With none left only DACT is
	// cleared, and the channel number stays as it was.
	void Dma::updateActiveChannel()
	{
		for(const auto& c : m_channels)
		{
			if(c.getRemainingDuration() > 0)
			{
				setActiveChannel(c.getIndex());
				return;
			}
		}
		m_dstr &= ~(1u << DSTR_DACT);
	}
}
