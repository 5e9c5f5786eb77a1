/*
 * Sends each access to the 128 words from X:$FFFF80 up to the device that owns the register, or to
 * a plain array of words where none does. read and write do this one access at a time; readRoute
 * and writeRoute settle the same question once for translated code, so the two pairs have to agree
 * on each offset. A table of pointers into the devices, filled by the constructor, serves read,
 * readAsPtr and readRoute alike. exec services the devices and returns the shortest wait among
 * them.
 */
#include "dsp56k/peripherals56362.h"

#include <algorithm>
#include <string>
#include <vector>

#include "dsp56k/disassembler.h"
#include "dsp56k/dsp.h"
#include "dsp56k/logging.h"

namespace dsp56k
{
	namespace
	{
		// register offsets from X:$FFFF80
		enum Offset : uint32_t
		{
			kTPCR = 0x02, kTPLR = 0x03,
			kTimer2 = 0x04, kTimer1 = 0x08, kTimer0 = 0x0c,	// TCR, TCPR, TLR, TCSR each
			kSHI = 0x10, kSHIEnd = 0x14,
			kTX0 = 0x20, kTX5 = 0x25, kTSR = 0x26,
			kRX0 = 0x28, kRX3 = 0x2b,
			kSAISR = 0x33, kSAICR = 0x34, kTCR = 0x35, kTCCR = 0x36, kRCR = 0x37, kRCCR = 0x38,
			kTSMA = 0x39, kTSMB = 0x3a, kRSMA = 0x3b, kRSMB = 0x3c,
			kPDRC = 0x3d, kPRRC = 0x3e, kPCRC = 0x3f,
			kHCR = 0x42, kHSR = 0x43, kHPCR = 0x44, kHORX = 0x46, kHOTX = 0x47, kHDDR = 0x48, kHDR = 0x49,
			kDAX = 0x50, kDAXEnd = 0x57,
			kDMA5 = 0x58, kDMA0End = 0x6f,	// DCR, DCO, DDR, DSR per channel, channel 5 first
			kDOR3 = 0x70, kDOR0 = 0x73,
			kDSTR = 0x74, kIDR = 0x75,
			kPCTL = 0x7d,
		};

		// First and last address with an entry in the pointer table: offset 0x02 is kTPCR and
		// offset 0x74 is kDSTR. A new entry outside these bounds would stay hidden from readAsPtr.
		constexpr TWord kPointerFirst = 0xffff82;
		constexpr TWord kPointerLast = 0xfffff4;

		// Timer 2 comes first, so the number falls as the offset rises: 0x09 gives 2 - 5 / 4 = 1.
		// An offset below kTimer2 would wrap the unsigned subtraction, so callers check the range
		// first.
		uint32_t timerIndex(const uint32_t _offset) { return 2 - (_offset - kTimer2) / 4; }
		uint32_t dmaChannelIndex(const uint32_t _offset) { return 5 - (_offset - kDMA5) / 4; }

		// True where read() asks a device rather than a stored word (see read()).
		bool readAsksDevice(const uint32_t _o)
		{
			// Has to name each offset that read() answers with a device call, except DOR3-DOR0 and
			// PCTL, which readRoute settles before it asks here. An offset left out would make
			// translated code load a stored word instead of asking the device.
			return (_o >= kRX0 && _o <= kRX3) || (_o >= kSAICR && _o <= kPDRC) || (_o >= kHCR && _o <= kHPCR) || _o == kHORX ||
				_o == kHDDR || _o == kHDR || (_o >= kSHI && _o <= kSHIEnd) || (_o >= kDAX && _o <= kDAXEnd);
		}

		// True where write() only stores the word into the register file (see write()).
		bool writeGoesToFile(const uint32_t _o)
		{
			// The list names the offsets write() passes to a device, and the negation leaves the
			// rest. DSTR and IDR belong to that rest: a write to them lands in m_mem, while reads
			// take the DMA's word and m_idr, so the written word is not what the DSP reads back.
			return !(_o == kTPCR || _o == kTPLR || (_o >= kTimer2 && _o < kTimer0 + 4) || (_o >= kSHI && _o <= kSHIEnd) ||
				(_o >= kTX0 && _o <= kTSR) || (_o >= kSAISR && _o <= kPCRC) || (_o >= kHCR && _o <= kHPCR) || (_o >= kHOTX && _o <= kHDR) ||
				(_o >= kDAX && _o <= kDAXEnd) || (_o >= kDMA5 && _o <= kDOR0) || _o == kPCTL);
		}

		// what translated code calls for the registers whose access has side effects and is frequent: the
		// serial audio data and the host port's data and status
		TWord esaiReadRX(void* _esai, const TWord _index, Instruction) { return static_cast<Esai*>(_esai)->readRX(_index); }
		void esaiWriteTX(void* _esai, const TWord _index, const TWord _value) { static_cast<Esai*>(_esai)->writeTX(_index, _value); }
		void esaiWriteTSR(void* _esai, TWord, TWord) { static_cast<Esai*>(_esai)->writeTSR(); }
		// The instruction is passed on because a bit test may look at the word without consuming
		// it.
		TWord hdi08ReadRX(void* _hdi08, TWord, const Instruction _inst) { return static_cast<HDI08*>(_hdi08)->readRX(_inst); }
		TWord hdi08ReadStatus(void* _hdi08, TWord, Instruction) { return static_cast<HDI08*>(_hdi08)->readStatusRegister(); }
		void hdi08WriteTX(void* _hdi08, TWord, const TWord _value) { static_cast<HDI08*>(_hdi08)->writeTX(_value); }
	}

	EsaiClock::EsaiClock(Peripherals56362& _periph) : EsxiClock(_periph)
	{
	}

	// Members are constructed in the order the class declares them, so m_dma exists before the
	// ESAI and the HDI08 receive its address.
	Peripherals56362::Peripherals56362(Peripherals56367* _companion)
		: IPeripherals(Kind56362)
		, m_dma(*this)
		, m_esaiClock(*this)
		, m_esai(*this, MemArea_X, &m_dma)
		, m_hdi08(*this, &m_dma)
		, m_shi(*this)
		, m_dax(*this)
		, m_timers(*this)
		, m_companion(_companion)
	{
		// the core finds its tick function by the sets' types; the first set built registers it
		static const bool registered = (registerExecPeripheralsFunc<Peripherals56362, PeripheralsNop>(), true);
		(void)registered;

		m_esaiClock.setEsaiDivider(&m_esai, 0, 0);
		buildReadPointers();
	}

	// Collects the registers a reader may load straight from memory. The entries point into this
	// object's own devices, so they hold for its lifetime and would be wrong in a copy, which the
	// class forbids. Where an entry stays null, read() takes another way or falls back to m_mem.
	void Peripherals56362::buildReadPointers()
	{
		m_readPointers[kTPCR] = &m_timers.getTPCR();
		m_readPointers[kTPLR] = &m_timers.getTPLR();

		for(uint32_t o = kTimer2; o < kTimer0 + 4; o += 4)
		{
			auto& t = m_timers.getTimer(timerIndex(o));
			m_readPointers[o + 0] = &t.tcr;
			m_readPointers[o + 1] = &t.tcpr;
			m_readPointers[o + 2] = &t.tlr;
			m_readPointers[o + 3] = &t.tcsr;
		}

		m_readPointers[kSAISR] = m_esai.getStatusRegisterPtr();
		m_readPointers[kPRRC] = m_portC.getDirectionPtr();
		m_readPointers[kPCRC] = m_portC.getControlPtr();

		for(uint32_t o = kDMA5; o <= kDMA0End; o += 4)
		{
			auto& c = m_dma.getChannel(dmaChannelIndex(o));
			m_readPointers[o + 0] = &c.getDCR();
			m_readPointers[o + 1] = &c.getDCO();
			m_readPointers[o + 2] = &c.getDDR();
			m_readPointers[o + 3] = &c.getDSR();
		}

		m_readPointers[kDSTR] = &m_dma.getDSTR();
	}

	// The base call comes first, so getDSP() already returns the new core while the devices are
	// told.
	void Peripherals56362::setDSP(DSP* _dsp)
	{
		IPeripherals::setDSP(_dsp);
		m_esaiClock.setDSP(_dsp);
		m_esai.setDSP(_dsp);
		m_timers.setDSP(_dsp);
	}

	// Tries the single registers first, then the SHI and DAX ranges, then the pointer table, and
	// takes m_mem last. An address outside the range is logged and reads as 0.
	TWord Peripherals56362::read(const TWord _address, const Instruction _inst)
	{
		if(_address < kBase || _address > kLast) [[unlikely]]
		{
			LOG("Read outside the peripheral range: " << HEX(_address));
			return 0;
		}

		const uint32_t o = _address - kBase;

		switch(o)
		{
		case kRX0: case kRX0 + 1: case kRX0 + 2: case kRX3:
			return m_esai.readRX(o - kRX0);
		case kSAICR:	return m_esai.readControlRegister();
		case kTCR:		return m_esai.readTransmitControlRegister();
		case kTCCR:		return m_esai.readTransmitClockControlRegister();
		case kRCR:		return m_esai.readReceiveControlRegister();
		case kRCCR:		return m_esai.readReceiveClockControlRegister();
		case kTSMA:		return m_esai.readTSMA();
		case kTSMB:		return m_esai.readTSMB();
		case kRSMA:		return m_esai.readRSMA();
		case kRSMB:		return m_esai.readRSMB();
		case kPDRC:		return m_portC.dspRead();
		case kHCR:		return m_hdi08.readControlRegister();
		case kHSR:		return m_hdi08.readStatusRegister();
		case kHPCR:		return m_hdi08.readPortControlRegister();
		case kHORX:		return m_hdi08.readRX(_inst);
		case kHDDR:		return m_hdi08.readHDDR();
		case kHDR:		return m_hdi08.readHDR();
		case kDOR3: case kDOR3 + 1: case kDOR3 + 2: case kDOR0:
			// The four registers lie in falling order: offset 0x70 gives 0x73 - 0x70 = 3, which is
			// DOR3.
			return m_dma.getDOR(kDOR0 - o);
		case kIDR:		return m_idr;
		case kPCTL:		return m_esaiClock.getPCTL();
		default:
			break;
		}

		if(o >= kSHI && o <= kSHIEnd)
			return m_shi.read(kBase + o);
		if(o >= kDAX && o <= kDAXEnd)
			return m_dax.read(kBase + o);
		if(const TWord* p = m_readPointers[o])
			return *p;
		// Zero until something is stored here. Offsets that only have a write handler, such as
		// kTX0 or kHOTX, also end up here, and since write() does not touch their m_mem word, they
		// do not read back what was written.
		return m_mem[o];
	}

	// Null means the caller has to use read(). That includes DOR3-DOR0, IDR and PCTL, for which
	// readRoute does offer storage but which have no table entry.
	TWord* Peripherals56362::readAsPtr(const TWord _address, Instruction)
	{
		if(_address < kPointerFirst || _address > kPointerLast)
			return nullptr;
		return m_readPointers[_address - kBase];
	}

	// Returns an empty route where it offers neither a function nor storage, and the access then
	// goes through read(). SAICR, the SHI and the DAX are such cases: readAsksDevice is true for
	// them and no earlier branch matches.
	PeripheralRoute Peripherals56362::readRoute(const TWord _address, Instruction)
	{
		if(_address < kBase || _address > kLast)
			return {};
		const uint32_t o = _address - kBase;
		PeripheralRoute r;
		if(o >= kRX0 && o <= kRX3)
		{
			r.read = &esaiReadRX;
			r.object = &m_esai;
			r.arg = o - kRX0;
		}
		else if(o == kHORX || o == kHSR)
		{
			r.read = o == kHORX ? &hdi08ReadRX : &hdi08ReadStatus;
			r.object = &m_hdi08;
		}
		else if(o >= kDOR3 && o <= kDOR0)
			r.storage = &m_dma.dor(kDOR0 - o);
		else if(o == kIDR)
			r.storage = &m_idr;
		else if(o == kPCTL)
			r.storage = &m_esaiClock.pctlStorage();
		else if(!readAsksDevice(o))
			r.storage = m_readPointers[o] ? m_readPointers[o] : &m_mem[o];
		return r;
	}

	// Gives storage only where a write does no more than replace a word. PCTL differs between the
	// two directions: readRoute offers its storage, but a write has to reach setPCTL, so the route
	// stays empty and write() is used.
	PeripheralRoute Peripherals56362::writeRoute(const TWord _address)
	{
		if(_address < kBase || _address > kLast)
			return {};
		const uint32_t o = _address - kBase;
		PeripheralRoute r;
		if(o >= kTX0 && o <= kTX5)
		{
			r.write = &esaiWriteTX;
			r.object = &m_esai;
			r.arg = o - kTX0;
		}
		else if(o == kTSR)
		{
			r.write = &esaiWriteTSR;
			r.object = &m_esai;
		}
		else if(o == kHOTX)
		{
			r.write = &hdi08WriteTX;
			r.object = &m_hdi08;
		}
		else if(o >= kDOR3 && o <= kDOR0)
			r.storage = &m_dma.dor(kDOR0 - o);
		else if(writeGoesToFile(o))
			r.storage = &m_mem[o];
		return r;
	}

	// Single registers come first, then the ranges with a regular layout. Each branch that calls a
	// device returns, so a word taken by a device is not stored in m_mem as well.
	void Peripherals56362::write(const TWord _address, const TWord _value)
	{
		if(_address < kBase || _address > kLast) [[unlikely]]
		{
			LOG("Write outside the peripheral range: " << HEX(_address) << " = " << HEX(_value));
			return;
		}

		const uint32_t o = _address - kBase;

		switch(o)
		{
		case kTPCR:		m_timers.writeTPCR(_value); return;
		case kTPLR:		m_timers.writeTPLR(_value); return;
		case kTX0: case kTX0 + 1: case kTX0 + 2: case kTX0 + 3: case kTX0 + 4: case kTX5:
			m_esai.writeTX(o - kTX0, _value);
			return;
		case kTSR:		m_esai.writeTSR(); return;
		case kSAISR:	m_esai.writeStatusRegister(_value); return;
		case kSAICR:	m_esai.writeControlRegister(_value); return;
		case kTCR:		m_esai.writeTransmitControlRegister(_value); return;
		case kTCCR:		m_esai.writeTransmitClockControlRegister(_value); return;
		case kRCR:		m_esai.writeReceiveControlRegister(_value); return;
		case kRCCR:		m_esai.writeReceiveClockControlRegister(_value); return;
		case kTSMA:		m_esai.writeTSMA(_value); return;
		case kTSMB:		m_esai.writeTSMB(_value); return;
		case kRSMA:		m_esai.writeRSMA(_value); return;
		case kRSMB:		m_esai.writeRSMB(_value); return;
		case kPDRC:		m_portC.dspWrite(_value); return;
		case kPRRC:		m_portC.setDirection(_value); return;
		case kPCRC:		m_portC.setControl(_value); return;
		case kHCR:		m_hdi08.writeControlRegister(_value); return;
		case kHSR:		m_hdi08.writeStatusRegister(_value); return;
		case kHPCR:		m_hdi08.writePortControlRegister(_value); return;
		case kHOTX:		m_hdi08.writeTX(_value); return;
		case kHDDR:		m_hdi08.writeHDDR(_value); return;
		case kHDR:		m_hdi08.writeHDR(_value); return;
		case kDOR3: case kDOR3 + 1: case kDOR3 + 2: case kDOR0:
			m_dma.setDOR(kDOR0 - o, _value);
			return;
		case kPCTL:		m_esaiClock.setPCTL(_value); return;
		default:
			break;
		}

		if(o >= kTimer2 && o < kTimer0 + 4)
		{
			const uint32_t n = timerIndex(o);
			// The quotient picks the timer and the low two bits the register: 0x0e is 10 past
			// kTimer2, so timer 2 - 10 / 4 = 0 and case 2, its TLR.
			switch((o - kTimer2) & 3)
			{
			case 0:	m_timers.writeTCR(n, _value); return;
			case 1:	m_timers.writeTCPR(n, _value); return;
			case 2:	m_timers.writeTLR(n, _value); return;
			default: m_timers.writeTCSR(n, _value); return;
			}
		}

		if(o >= kSHI && o <= kSHIEnd)
		{
			m_shi.write(kBase + o, _value);
			return;
		}

		if(o >= kDAX && o <= kDAXEnd)
		{
			m_dax.write(kBase + o, _value);
			return;
		}

		if(o >= kDMA5 && o <= kDMA0End)
		{
			auto& c = m_dma.getChannel(dmaChannelIndex(o));
			// Offset 0x61 is 9 past kDMA5: channel 5 - 9 / 4 = 3, and 9 & 3 = 1 selects its DCO.
			switch((o - kDMA5) & 3)
			{
			case 0:	c.setDCR(_value); return;
			case 1:	c.setDCO(_value); return;
			case 2:	c.setDDR(_value); return;
			default: c.setDSR(_value); return;
			}
		}

		// unclaimed addresses, receive registers, DSTR and IDR land in the register file
		m_mem[o] = _value;
	}

	void Peripherals56362::reset()
	{
		m_esai.reset();
		m_hdi08.reset();
		m_shi.reset();
		m_dax.reset();
	}

	void Peripherals56362::terminate()
	{
		m_esai.terminate();
	}

	// Each device called here runs whatever the earlier ones returned, and the smallest count
	// wins: 40, 12 and 100 give 12. A longer answer would leave the nearest device waiting past
	// its time. Disabled timers are not serviced and do not shorten the wait.
	uint32_t Peripherals56362::exec()
	{
		// a PCTL change reaches the DAX at the next service
		m_dax.setClocks(m_esaiClock.getCpuClockHz(), m_esaiClock.getExtalHz());

		uint32_t r = m_esaiClock.exec();
		r = std::min(r, m_dax.exec());
		r = std::min(r, m_hdi08.exec());
		if(!m_disableTimers)
			r = std::min(r, m_timers.exec());
		r = std::min(r, m_dma.exec());
		// Calling an empty std::function throws, so the callback is tested first.
		if(m_customCallback)
			r = std::min(r, m_customCallback());
		return r;
	}

	void Peripherals56362::setSymbols(Disassembler& _disasm) const
	{
		using ST = Disassembler::SymbolType;

		SHI::setSymbols(_disasm);
		DAX::setSymbols(_disasm);

		const std::pair<TWord, const char*> vectors[] =
		{
			{0x00, "reset"}, {0x02, "stackerr"}, {0x04, "illegal"}, {0x06, "debug"}, {0x08, "trap"}, {0x0a, "nmi"},
			{0x0c, "reserved0C"}, {0x0e, "reserved0E"},
			{0x10, "irqA"}, {0x12, "irqB"}, {0x14, "irqC"}, {0x16, "irqD"},
			{0x18, "dma0"}, {0x1a, "dma1"}, {0x1c, "dma2"}, {0x1e, "dma3"}, {0x20, "dma4"}, {0x22, "dma5"},
			{0x24, "reserved24"}, {0x26, "reserved26"},
			{0x4c, "reserved4c"}, {0x4e, "reserved4e"}, {0x50, "reserved50"}, {0x52, "reserved52"}, {0x66, "reserved66"},
		};
		for(const auto& [v, name] : vectors)
			_disasm.addSymbol(ST::P, v, std::string("int_") + name);

		Esai::setSymbols(_disasm, MemArea_X);
		HDI08::setSymbols(_disasm);
		m_timers.setSymbols(_disasm);

		setSymbolsX(_disasm);
	}

	void setSymbolsX(Disassembler& _disasm)
	{
		using ST = Disassembler::SymbolType;
		auto x = [&](const TWord _address, const std::string& _name) { _disasm.addSymbol(ST::X, _address, _name); };

		x(0xfffff9, "M_AAR0");
		x(0xfffff8, "M_AAR1");
		x(0xfffff7, "M_AAR2");
		x(0xfffff6, "M_AAR3");

		for(int ch = 5; ch >= 0; --ch)
		{
			// The same falling order as the register offsets: channel 3 starts at 0xffffd8 + 2 * 4
			// = 0xffffe0.
			const TWord a = 0xffffd8 + static_cast<TWord>(5 - ch) * 4;
			const std::string n = std::to_string(ch);
			x(a + 0, "M_DCR" + n);
			x(a + 1, "M_DCO" + n);
			x(a + 2, "M_DDR" + n);
			x(a + 3, "M_DSR" + n);
		}

		for(int i = 3; i >= 0; --i)
			x(0xfffff0 + static_cast<TWord>(3 - i), "M_DOR" + std::to_string(i));

		x(0xfffff4, "M_DSTR");
		x(0xfffff5, "M_IDR");
		for(int i = 3; i >= 0; --i)
			x(0xfffff6 + static_cast<TWord>(3 - i), "M_AAR" + std::to_string(i));
		x(0xfffffa, "M_DCR");
		x(0xfffffb, "M_BCR");
		x(0xfffffc, "M_OGDB");
		x(0xfffffd, "M_PCTL");
		x(0xfffffe, "M_IPRP");
		x(0xffffff, "M_IPRC");

		// address attribute registers: the same fields in each of AAR3-AAR0
		std::vector<std::pair<TWord, std::string>> aarBits =
		{
			{0x3, "M_BAT"}, {0x1, "M_BAT0"}, {0x2, "M_BAT1"}, {0x4, "M_BAAP"}, {0x8, "M_BPEN"}, {0x10, "M_BXEN"},
			{0x20, "M_BYEN"}, {0x40, "M_BAM"}, {0x80, "M_BPAC"}, {0xf00, "M_BNC"},
		};
		// One name per bit of the 0xf00 field: M_BNC0 is 0x100 and M_BNC3 is 0x800.
		for(TWord i = 0; i < 4; ++i)
			aarBits.emplace_back(0x100u << i, "M_BNC" + std::to_string(i));
		aarBits.emplace_back(0xfff000, "M_BAC");
		for(TWord i = 0; i < 12; ++i)
			aarBits.emplace_back(0x1000u << i, "M_BAC" + std::to_string(i));

		for(TWord a = 0xfffff6; a <= 0xfffff9; ++a)
		{
			for(const auto& [mask, name] : aarBits)
				_disasm.addBitMaskSymbol(ST::X, a, mask, name);
		}
	}
}
