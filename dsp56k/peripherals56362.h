#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "dsp56k/dax.h"
#include "dsp56k/dma.h"
#include "dsp56k/esai.h"
#include "dsp56k/esxiclock.h"
#include "dsp56k/gpio.h"
#include "dsp56k/hdi08.h"
#include "dsp56k/peripherals.h"
#include "dsp56k/shi.h"
#include "dsp56k/timers.h"

namespace dsp56k
{
	class Disassembler;
	class Peripherals56367;

	// The DSP56362's on-chip devices behind X:$FFFF80-$FFFFFF: DMA, ESAI with its clock, HDI08, SHI, DAX,
	// timers, port C and a plain register file for every address no device claims.
	class Peripherals56362 : public IPeripherals
	{
	public:
		static constexpr TWord kBase = 0xffff80;
		static constexpr TWord kLast = 0xffffff;
		static constexpr uint32_t kRegisterCount = 128;
		static constexpr TWord kIdentification = 0x362;	// what the DSP reads from IDR

		// No DSP56367 companion is built in this machine; a companion pointer is only kept.
		explicit Peripherals56362(Peripherals56367* _companion = nullptr);
		Peripherals56362(const Peripherals56362&) = delete;
		Peripherals56362& operator=(const Peripherals56362&) = delete;

		void setDSP(DSP* _dsp) override;
		TWord read(TWord _address, Instruction _inst) override;
		TWord* readAsPtr(TWord _address, Instruction _inst) override;
		void write(TWord _address, TWord _value) override;
		PeripheralRoute readRoute(TWord _address, Instruction _inst) override;
		PeripheralRoute writeRoute(TWord _address) override;
		void reset() override;
		void setSymbols(Disassembler& _disasm) const override;
		void terminate() override;

		// Services every device; instructions until the next one is due.
		uint32_t exec();

		Dma& getDma() { return m_dma; }
		EsaiClock& getEsaiClock() { return m_esaiClock; }
		const EsaiClock& getEsaiClock() const { return m_esaiClock; }
		Esai& getEsai() { return m_esai; }
		const Esai& getEsai() const { return m_esai; }
		HDI08& getHDI08() { return m_hdi08; }
		SHI& getSHI() { return m_shi; }
		DAX& getDAX() { return m_dax; }
		Timers& getTimers() { return m_timers; }
		EsaiPortC& getPortC() { return m_portC; }
		Peripherals56367* getCompanion() const { return m_companion; }

		// The register-file word of an address in the range (what unclaimed addresses hold).
		TWord& fileWord(const TWord _address) { return m_mem[(_address - kBase) & (kRegisterCount - 1)]; }

		void setExtraServiceCallback(std::function<uint32_t()> _callback) { m_customCallback = std::move(_callback); }
		void disableTimers(const bool _disable) { m_disableTimers = _disable; }

	private:
		void buildReadPointers();

		std::array<TWord, kRegisterCount> m_mem{};
		std::function<uint32_t()> m_customCallback;
		Dma m_dma;
		EsaiClock m_esaiClock;
		Esai m_esai;
		HDI08 m_hdi08;
		SHI m_shi;
		DAX m_dax;
		Timers m_timers;
		EsaiPortC m_portC;
		bool m_disableTimers = false;
		TWord m_idr = kIdentification;
		Peripherals56367* m_companion = nullptr;

		std::array<TWord*, kRegisterCount> m_readPointers{};
	};

	// The X names of the set's own registers and the bit names of AAR0-AAR3.
	void setSymbolsX(Disassembler& _disasm);
}
