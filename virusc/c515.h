#pragma once

#include <cstdint>

namespace virusc
{
// Siemens C515 (MCS-51 family) run instruction by instruction and counted in machine cycles.
// Core and on-chip peripherals share this object; the board is reached only through Bus.
class C515
{
public:
	// What the microcontroller sees of the board.
	class Bus
	{
	public:
		virtual ~Bus() = default;
		// One call per MOVX read; may have side effects.
		virtual uint8_t xread(uint16_t address) = 0;
		virtual void xwrite(uint16_t address, uint8_t value) = 0;
		// Pin levels of port 0-5; the core ANDs them with the latch.
		virtual uint8_t portIn(int port) = 0;
		// Every latch write, with the whole new latch value.
		virtual void portOut(int port, uint8_t value) = 0;
		// End of an A/D conversion on channel 0-7.
		virtual uint8_t analogIn(int channel) = 0;
		// Receive line level, true = mark (idle).
		virtual bool rxd() = 0;
		// True while nothing is arriving on the receive line. The answer may change only between run() calls
		// and through rxd(): the receiver asks again after each of those, not every machine cycle.
		virtual bool rxIdle() = 0;
		// A transmitted byte, when its stop bit has gone out.
		virtual void txByte(uint8_t value) = 0;
	};

	// Sees every special function register access the program makes, for differential tests.
	class SfrTrace
	{
	public:
		virtual ~SfrTrace() = default;
		virtual void sfrAccess(bool write, uint8_t address, uint8_t value) = 0;
	};

	static const uint8_t mcs51_cycles[256];
	static const uint8_t parity_value[256];

	// PSW bits
	static constexpr uint8_t kCY = 0x80;
	static constexpr uint8_t kAC = 0x40;
	static constexpr uint8_t kOV = 0x04;
	static constexpr uint8_t kP = 0x01;

	static constexpr uint32_t kAllSources = 0xFFF;  // twelve interrupt sources

	// Builds the core in its reset state without telling the bus (no port writes yet).
	explicit C515(Bus* board = nullptr);

	void reset();
	int run(int cycles);
	void setInt0(bool level);
	uint8_t sfrR(uint8_t address);
	void sfrW(uint8_t address, uint8_t value);
	void execute_op(uint8_t opcode);

	// peripherals
	void check_irqs();
	void burn_cycles(int n)
	{
		budget -= n;
		total_cycles += static_cast<uint64_t>(n);
		if (n > 0)
			step_instruction(n);
	}
	// Inside run() the peripherals are not stepped every machine cycle: counters are brought up to date
	// when read and the machine cycles in which something happens are stepped one by one. Every field is
	// exact again when run() returns. per_cycle_stepping keeps the plain per-cycle model, the reference
	// the tests hold the other against.
	bool per_cycle_stepping = false;
	SfrTrace* sfr_trace = nullptr;

	void update_peripherals();
	void update_timer_t0(int cycles);
	void update_timer_t1(int cycles);
	void transmit_receive(int source);

	// opcode handlers that fetch their own operands
	void acall(uint8_t op);
	void add_a_byte(uint8_t op);
	void add_a_mem(uint8_t op);
	void add_a_ir(uint8_t op);
	void addc_a_byte(uint8_t op);
	void addc_a_mem(uint8_t op);
	void addc_a_ir(uint8_t op);
	void anl_mem_a(uint8_t op);
	void anl_mem_byte(uint8_t op);
	void anl_a_byte(uint8_t op);
	void anl_a_mem(uint8_t op);
	void anl_c_bitaddr(uint8_t op);
	void anl_c_nbitaddr(uint8_t op);
	void cjne_a_byte(uint8_t op);
	void cjne_a_mem(uint8_t op);
	void cjne_ir_byte(uint8_t op);
	void clr_bitaddr(uint8_t op);
	void cpl_bitaddr(uint8_t op);
	void da_a(uint8_t op);
	void dec_mem(uint8_t op);
	void div_ab(uint8_t op);
	void djnz_mem(uint8_t op);
	void inc_mem(uint8_t op);
	void jb(uint8_t op);
	void jbc(uint8_t op);
	void jnb(uint8_t op);
	void lcall(uint8_t op);
	void ljmp(uint8_t op);
	void mov_a_mem(uint8_t op);
	void mov_mem_byte(uint8_t op);
	void mov_mem_mem(uint8_t op);
	void mov_mem_ir(uint8_t op);
	void mov_dptr_byte(uint8_t op);
	void mov_bitaddr_c(uint8_t op);
	void mov_ir_mem(uint8_t op);
	void mov_mem_a(uint8_t op);
	void mov_c_bitaddr(uint8_t op);
	void movx_a_ir(uint8_t op);
	void orl_mem_a(uint8_t op);
	void orl_mem_byte(uint8_t op);
	void orl_a_byte(uint8_t op);
	void orl_a_mem(uint8_t op);
	void orl_c_bitaddr(uint8_t op);
	void orl_c_nbitaddr(uint8_t op);
	void pop(uint8_t op);
	void push(uint8_t op);
	void reti(uint8_t op);
	void setb_bitaddr(uint8_t op);
	void subb_a_byte(uint8_t op);
	void subb_a_mem(uint8_t op);
	void subb_a_ir(uint8_t op);
	void xch_a_mem(uint8_t op);
	void xch_a_ir(uint8_t op);
	void xchd_a_ir(uint8_t op);
	void xrl_mem_a(uint8_t op);
	void xrl_mem_byte(uint8_t op);
	void xrl_a_byte(uint8_t op);
	void xrl_a_mem(uint8_t op);

	Bus* bus;
	const uint8_t* code_windows[2];
	uint8_t iram[256];
	uint8_t sfr_store[128];
	uint16_t pc;
	uint16_t DPTR;
	bool rmw;
	uint8_t ACC, PSW, B, SP, PCON, TCON, TMOD, SCON;
	uint8_t rx_buffer;
	uint8_t IEN0, IEN1, IP0, IP1, IRCON, T2CON;
	bool int0_level;
	uint8_t P0, P1, P2, P3, P4, P5;
	uint8_t TL0, TL1, TH0, TH1, TL2, TH2, CRCL, CRCH;
	uint8_t ADCON0, ADDAT, DAPR;
	int32_t ad_countdown;
	bool t2_phase;
	int32_t pending_cycles;
	int32_t budget;
	int32_t irq_level;
	uint8_t irq_active;
	uint32_t irq_skip;
	uint64_t total_cycles;
	uint8_t tx_data;
	uint8_t rx_shift;
	uint8_t tx_state, rx_state;
	uint8_t rx_bit9;
	int32_t smod_phase;
	int32_t rx_ticks, tx_ticks;

private:
	// Event-driven stepping inside run(): the peripheral fields are exact as of machine cycle `synced`;
	// `next_event` is the first cycle whose step does more than count (a flag rises, the bus is called,
	// the receiver samples). `irq_possible` is false while no enabled interrupt request is set.
	bool lazy = false;
	bool irq_possible = true;
	uint64_t synced = 0;
	uint64_t next_event = 0;
	uint64_t slice_end = 0;  // total_cycles at which the current run() has spent its budget
	uint64_t stop_at = 0;    // the sooner of next_event and slice_end, or 0 while interrupts need checking
	// The run loop's one test per instruction: stop after every instruction while an interrupt may be due or
	// a skip must be used up by the next check.
	void restop() { stop_at = (irq_possible || irq_skip) ? 0 : (next_event < slice_end ? next_event : slice_end); }
	void catch_up()
	{
		if (lazy && synced != total_cycles)
			advance(total_cycles);
	}
	void replan()
	{
		if (lazy)
		{
			catch_up();
			plan();
		}
	}
	void advance(uint64_t to);
	void advance_timer2(uint64_t k);
	void plan();
	// irq_possible from the request flags and their enables, in register terms: TCON's IE0, TF0, IE1 and TF1
	// by EX0, ET0, EX1 and ET1; IRCON's IADC and IEX2-IEX6 by IEN1 bits 0-5, its TF2 and EXF2 by ET2; RI and
	// TI by ES.
	void irq_watch()
	{
		const unsigned ien0 = IEN0;
		const unsigned tcon = ((ien0 & 0x01) << 1) | ((ien0 & 0x02) << 4) | ((ien0 & 0x04) << 1) | ((ien0 & 0x08) << 4);
		const unsigned ircon = (IEN1 & 0x3Fu) | ((ien0 & 0x20) ? 0xC0u : 0u);
		const unsigned scon = (ien0 & 0x10) ? 0x03u : 0u;
		irq_possible = (ien0 & 0x80) && ((TCON & tcon) | (IRCON & ircon) | (SCON & scon));
		restop();
	}
	void step_instruction(int n);
	void step_cycles(int n);

	void resetState();
	uint8_t sfrRead(uint8_t address);
	bool changesTiming(uint8_t address, uint8_t value) const;
	void timedWrite(uint8_t address, uint8_t value);
	// Twelve request bits in source order from TCON, IRCON and SCON, enables not applied.
	static uint32_t irq_requests(uint32_t tcon, uint32_t ircon, uint32_t scon);
	// The twelve sources' enable bits, none while EA is clear.
	uint32_t irq_enabled() const;

	uint8_t code(uint16_t address) const { return code_windows[address >> 15][address & 0x7FFF]; }
	uint8_t fetch() { return code(pc++); }
	void jumpRel(uint8_t rel) { pc = static_cast<uint16_t>(pc + static_cast<int8_t>(rel)); }

	uint8_t& reg(int n) { return iram[(PSW & 0x18) | n]; }
	uint8_t& indirect(uint8_t op) { return iram[reg(op & 1)]; }
	uint8_t dread(uint8_t address) { return address < 0x80 ? iram[address] : sfrR(address); }
	void dwrite(uint8_t address, uint8_t value)
	{
		if (address < 0x80)
			iram[address] = value;
		else
			sfrW(address, value);
	}
	bool bitRead(uint8_t bitaddr);
	void bitWrite(uint8_t bitaddr, bool value);

	void setAcc(uint8_t value)
	{
		ACC = value;
		PSW = static_cast<uint8_t>((PSW & ~kP) | parity_value[value]);
	}
	bool carry() const { return (PSW & kCY) != 0; }
	void setCarry(bool c) { PSW = static_cast<uint8_t>(c ? (PSW | kCY) : (PSW & ~kCY)); }

	void pushByte(uint8_t value) { iram[++SP] = value; }
	uint8_t popByte() { return iram[SP--]; }
	void callTo(uint16_t target)
	{
		pushByte(static_cast<uint8_t>(pc));
		pushByte(static_cast<uint8_t>(pc >> 8));
		pc = target;
	}

	void dispatch(uint8_t op);
	void add(uint8_t value, int carryIn);
	void subb(uint8_t value);
	void cjne(uint8_t a, uint8_t b);

	uint8_t portRead(int port, uint8_t latch) { return rmw ? latch : static_cast<uint8_t>(latch & bus->portIn(port)); }
	void portWrite(int port, uint8_t& latch, uint8_t value)
	{
		latch = value;
		bus->portOut(port, value);
	}

	void update_timer_t2();
	void update_adc();
	void receive();
};
}  // namespace virusc
