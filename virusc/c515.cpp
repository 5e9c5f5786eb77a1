/*
 * Interprets 8051 machine code and keeps the peripherals' time in step with it. run() checks for
 * interrupts, fetches an opcode and hands it to a switch, which does the work in place or calls a
 * handler; all of them share the registers, flags and pc held in the object and reach the board
 * through the Bus. Handlers must fetch their operands in encoding order, even for a branch not
 * taken, because fetching is what moves pc along. Time is either burnt after each instruction or
 * counted up to the next cycle at which something may happen.
 */
#include "virusc/c515.h"

#include <cstring>

namespace virusc
{
namespace
{
// Stands in until the board attaches itself, so a bare core never dereferences null.
class NullBus final : public C515::Bus
{
public:
	uint8_t xread(uint16_t) override { return 0xFF; }
	void xwrite(uint16_t, uint8_t) override {}
	uint8_t portIn(int) override { return 0xFF; }
	void portOut(int, uint8_t) override {}
	uint8_t analogIn(int) override { return 0xFF; }
	// A serial line rests high and a start bit is low, so a high level means that nothing is
	// arriving.
	bool rxd() override { return true; }
	bool rxIdle() override { return true; }
	void txByte(uint8_t) override {}
};

// It holds no state, so all cores without a board can share it.
NullBus g_nullBus;

// Code space seen until the board sets its windows: all NOPs.
const uint8_t g_emptyWindow[0x8000] = {};
}  // namespace

C515::C515(Bus* board) : bus(board ? board : &g_nullBus)
{
	// The windows are set here and not in resetState(), so a reset keeps the board's mapping.
	code_windows[0] = g_emptyWindow;
	code_windows[1] = g_emptyWindow;
	rx_buffer = 0;
	pending_cycles = 0;
	budget = 0;
	resetState();
}

// Touches only the core's own state, so the constructor can use it without calling the board;
// reset() adds the port outputs.
void C515::resetState()
{
	std::memset(iram, 0, sizeof(iram));
	std::memset(sfr_store, 0, sizeof(sfr_store));
	irq_level = -1;
	irq_active = 0;
	irq_skip = 0;
	pc = 0;
	// PUSH raises SP before it stores, so the first byte pushed lands at 0x08.
	SP = 7;
	rmw = false;
	ACC = PSW = B = 0;
	DPTR = 0;
	PCON = TCON = TMOD = SCON = 0;
	IEN0 = IEN1 = IP0 = IP1 = IRCON = T2CON = 0;
	int0_level = true;
	smod_phase = rx_ticks = tx_ticks = 0;
	TL0 = TL1 = TH0 = TH1 = TL2 = TH2 = CRCL = CRCH = 0;
	ADCON0 = ADDAT = DAPR = 0;
	ad_countdown = 0;
	t2_phase = false;
	// A reset inside run() starts the clock again but keeps the cycles left in the run; the next instruction's
	// cycles are stepped and planned anew.
	if (lazy)
		slice_end -= total_cycles;
	// Must follow the slice_end adjustment, which needs the old count: with an end of 1000 and a
	// count of 400, 600 cycles remain.
	total_cycles = 0;
	synced = 0;
	next_event = 0;
	// With stop_at and next_event at zero, run() leaves its inner loop after the current
	// instruction and steps the peripherals at once.
	stop_at = 0;
	irq_possible = false;
	tx_data = rx_shift = tx_state = rx_state = rx_bit9 = 0;
	P0 = P1 = P2 = P3 = P4 = P5 = 0xFF;
}

void C515::reset()
{
	// The registers are reset before the board hears of it, so a board that looks back at the core
	// from portOut sees the reset values.
	resetState();
	for (int port = 0; port < 6; ++port)
		bus->portOut(port, 0xFF);
}

// Runs whole instructions and at least one, even for a count of zero or less, so the result can
// exceed the request. The return value is the number of cycles that really passed.
int C515::run(int cycles)
{
	const uint64_t start = total_cycles;
	if (per_cycle_stepping)
	{
		budget = cycles;
		do
		{
			check_irqs();
			const uint8_t op = fetch();
			// Added rather than assigned, because an interrupt call made by check_irqs may already
			// have left cycles here.
			pending_cycles += mcs51_cycles[op];
			execute_op(op);
			burn_cycles(pending_cycles);
			pending_cycles = 0;
		} while (budget > 0);
		return static_cast<int>(total_cycles - start);
	}

	// The budget is kept as the cycle count at which it runs out, so that one test per instruction finds the
	// end of the run, the next peripheral event and an interrupt check that may do something. Fields may have
	// been changed from outside since the last run: plan from them as they are.
	lazy = true;
	// A count of zero or less puts the end at the present cycle; the loop still runs one
	// instruction before it tests for the end.
	slice_end = total_cycles + static_cast<uint64_t>(cycles > 0 ? cycles : 0);
	synced = total_cycles;
	plan();
	irq_watch();
	for (;;)
	{
		if (irq_possible)
			check_irqs();
		else
			irq_skip = 0;  // what check_irqs does when nothing enabled is requested
		restop();
		// The first instruction carries the cycles of an interrupt call just made.
		uint8_t op = fetch();
		uint64_t n = static_cast<uint64_t>(pending_cycles) + mcs51_cycles[op];
		pending_cycles = 0;
		dispatch(op);
		total_cycles += n;
		// Instructions run here without an interrupt check or a peripheral step until stop_at. The
		// count is raised after dispatch, so a handler sees the cycle at which its instruction
		// began.
		while (total_cycles < stop_at)
		{
			op = fetch();
			n = mcs51_cycles[op];
			dispatch(op);
			total_cycles += n;
		}
		if (total_cycles >= next_event)
			step_instruction(static_cast<int>(n));
		if (total_cycles >= slice_end)
			break;
	}
	// The unsigned difference is made signed so that an overrun comes out negative: passing the
	// end by one cycle leaves -1. For a request of -3 and a one-cycle instruction the result is
	// -4, as in the per-cycle loop.
	budget = static_cast<int32_t>(static_cast<int64_t>(slice_end - total_cycles)) + (cycles > 0 ? 0 : cycles);
	advance(total_cycles);
	lazy = false;
	return static_cast<int>(total_cycles - start);
}

// Bit addresses below 0x80 lie in internal RAM bytes 0x20 to 0x2F, the others in the register
// whose address is the bit address with its low three bits cleared. So 0x7F is bit 7 of RAM byte
// 0x2F, and 0xD7 is bit 7 of register 0xD0.
bool C515::bitRead(uint8_t bitaddr)
{
	const uint8_t mask = static_cast<uint8_t>(1u << (bitaddr & 7));
	if (bitaddr < 0x80)
		return (iram[0x20 + (bitaddr >> 3)] & mask) != 0;
	return (sfrR(bitaddr & 0xF8) & mask) != 0;
}

void C515::bitWrite(uint8_t bitaddr, bool value)
{
	const uint8_t mask = static_cast<uint8_t>(1u << (bitaddr & 7));
	if (bitaddr < 0x80)
	{
		uint8_t& byte = iram[0x20 + (bitaddr >> 3)];
		byte = static_cast<uint8_t>(value ? (byte | mask) : (byte & ~mask));
		return;
	}
	const uint8_t address = bitaddr & 0xF8;
	// A register has no single-bit write: the whole byte is read and written back. The callers set
	// rmw around this call, which matters for ports.
	const uint8_t byte = sfrR(address);
	sfrW(address, static_cast<uint8_t>(value ? (byte | mask) : (byte & ~mask)));
}

// Carry comes from bit 7 and auxiliary carry from bit 3. Overflow means that both operands have
// the same sign and the result has the other: 0x7F + 0x01 gives 0x80 with AC and OV set and CY
// clear.
[[gnu::always_inline]] inline void C515::add(uint8_t value, int carryIn)
{
	const unsigned a = ACC;
	const unsigned r = a + value + carryIn;
	uint8_t psw = PSW & static_cast<uint8_t>(~(kCY | kAC | kOV));
	if (r > 0xFF)
		psw |= kCY;
	if ((a & 0x0F) + (value & 0x0F) + carryIn > 0x0F)
		psw |= kAC;
	if (~(a ^ value) & (a ^ r) & 0x80)
		psw |= kOV;
	// Stored before setAcc, so that this local copy cannot overwrite a flag changed there.
	PSW = psw;
	setAcc(static_cast<uint8_t>(r));
}

[[gnu::always_inline]] inline void C515::subb(uint8_t value)
{
	const unsigned a = ACC;
	const unsigned c = carry() ? 1 : 0;
	// May wrap below zero; the low byte is still the right result, and the borrow is found by the
	// comparison that follows.
	const unsigned r = a - value - c;
	uint8_t psw = PSW & static_cast<uint8_t>(~(kCY | kAC | kOV));
	if (a < value + c)
		psw |= kCY;
	if ((a & 0x0F) < (value & 0x0F) + c)
		psw |= kAC;
	// Overflow needs operands of different signs and a result whose sign differs from the first:
	// 0x80 - 0x01 gives 0x7F with OV set and no borrow.
	if ((a ^ value) & (a ^ r) & 0x80)
		psw |= kOV;
	PSW = psw;
	setAcc(static_cast<uint8_t>(r));
}

void C515::cjne(uint8_t a, uint8_t b)
{
	// The offset is the last byte of the instruction, so callers must have fetched the comparison
	// byte already. Carry is set as for an unsigned comparison, whether or not the jump is taken.
	const uint8_t rel = fetch();
	setCarry(a < b);
	if (a != b)
		jumpRel(rel);
}

// Handlers, in the order of their names.

void C515::acall(uint8_t op)
{
	const uint8_t low = fetch();
	// The opcode's top three bits become address bits 8 to 10, and the top five come from pc after
	// the operand. With opcode 0x71, operand 0x34 and pc at 0x1802 the target is 0x1B34.
	callTo(static_cast<uint16_t>((pc & 0xF800) | ((op & 0xE0) << 3) | low));
}

void C515::add_a_byte(uint8_t) { add(fetch(), 0); }
void C515::add_a_mem(uint8_t) { add(dread(fetch()), 0); }
void C515::add_a_ir(uint8_t op) { add(indirect(op), 0); }
void C515::addc_a_byte(uint8_t) { add(fetch(), carry() ? 1 : 0); }
void C515::addc_a_mem(uint8_t) { add(dread(fetch()), carry() ? 1 : 0); }
void C515::addc_a_ir(uint8_t op) { add(indirect(op), carry() ? 1 : 0); }

void C515::anl_mem_a(uint8_t)
{
	// Marks a read-modify-write instruction. The 8051 reads a port's latch for these and not its
	// pins, so a pin held low from outside does not end up in the latch.
	rmw = true;
	const uint8_t address = fetch();
	dwrite(address, dread(address) & ACC);
	rmw = false;
}

void C515::anl_mem_byte(uint8_t)
{
	rmw = true;
	const uint8_t address = fetch();
	const uint8_t data = fetch();
	dwrite(address, dread(address) & data);
	rmw = false;
}

void C515::anl_a_byte(uint8_t) { setAcc(ACC & fetch()); }
void C515::anl_a_mem(uint8_t) { setAcc(ACC & dread(fetch())); }
// The bit is read first on purpose: testing the carry first could skip the fetch and leave pc on
// the operand.
void C515::anl_c_bitaddr(uint8_t) { setCarry(bitRead(fetch()) && carry()); }
void C515::anl_c_nbitaddr(uint8_t) { setCarry(!bitRead(fetch()) && carry()); }

void C515::cjne_a_byte(uint8_t)
{
	const uint8_t data = fetch();
	cjne(ACC, data);
}

void C515::cjne_a_mem(uint8_t)
{
	const uint8_t data = dread(fetch());
	cjne(ACC, data);
}

void C515::cjne_ir_byte(uint8_t op)
{
	const uint8_t data = fetch();
	cjne(indirect(op), data);
}

void C515::clr_bitaddr(uint8_t)
{
	rmw = true;
	bitWrite(fetch(), false);
	rmw = false;
}

void C515::cpl_bitaddr(uint8_t)
{
	rmw = true;
	// Fetched once into a local, since the address is needed for both the read and the write.
	const uint8_t bit = fetch();
	bitWrite(bit, !bitRead(bit));
	rmw = false;
}

// Corrects a sum of two packed decimal bytes. For 0x99 + 0x01 the sum 0x9A becomes 0xA0, then
// 0x100, which leaves 0x00 with the carry set.
void C515::da_a(uint8_t)
{
	unsigned a = ACC;
	if ((a & 0x0F) > 9 || (PSW & kAC))
		a += 0x06;
	// The low correction can itself overflow: 0xFA becomes 0x100, whose high digit looks like 0
	// but still needs the 0x60. The carry is only ever set here, never cleared.
	const bool firstCarry = a > 0xFF;
	if (((a >> 4) & 0x0F) > 9 || carry() || firstCarry)
		a += 0x60;
	if (a > 0xFF)
		PSW |= kCY;
	setAcc(static_cast<uint8_t>(a));
}

void C515::dec_mem(uint8_t)
{
	rmw = true;
	const uint8_t address = fetch();
	dwrite(address, static_cast<uint8_t>(dread(address) - 1));
	rmw = false;
}

void C515::div_ab(uint8_t)
{
	PSW &= static_cast<uint8_t>(~(kCY | kOV));
	// Division by zero sets OV and leaves ACC and B as they were.
	if (B == 0)
	{
		PSW |= kOV;
		return;
	}
	// The quotient is kept aside because the remainder still needs the old ACC and B.
	const uint8_t quotient = static_cast<uint8_t>(ACC / B);
	B = static_cast<uint8_t>(ACC % B);
	setAcc(quotient);
}

void C515::djnz_mem(uint8_t)
{
	rmw = true;
	const uint8_t address = fetch();
	const uint8_t rel = fetch();
	// Zero wraps to 255 and jumps, so a counter that starts at 0 gives 256 rounds.
	const uint8_t value = static_cast<uint8_t>(dread(address) - 1);
	dwrite(address, value);
	rmw = false;
	if (value)
		jumpRel(rel);
}

void C515::inc_mem(uint8_t)
{
	rmw = true;
	const uint8_t address = fetch();
	dwrite(address, static_cast<uint8_t>(dread(address) + 1));
	rmw = false;
}

void C515::jb(uint8_t)
{
	const uint8_t bit = fetch();
	const uint8_t rel = fetch();
	if (bitRead(bit))
		jumpRel(rel);
}

void C515::jbc(uint8_t)
{
	rmw = true;
	const uint8_t bit = fetch();
	const uint8_t rel = fetch();
	// A clear bit causes no write at all. Both operands have been fetched by now, so pc is right
	// on either path.
	if (bitRead(bit))
	{
		bitWrite(bit, false);
		jumpRel(rel);
	}
	rmw = false;
}

void C515::jnb(uint8_t)
{
	const uint8_t bit = fetch();
	const uint8_t rel = fetch();
	if (!bitRead(bit))
		jumpRel(rel);
}

void C515::lcall(uint8_t)
{
	const uint8_t high = fetch();
	const uint8_t low = fetch();
	callTo(static_cast<uint16_t>((high << 8) | low));
}

void C515::ljmp(uint8_t)
{
	const uint8_t high = fetch();
	const uint8_t low = fetch();
	pc = static_cast<uint16_t>((high << 8) | low);
}

void C515::mov_a_mem(uint8_t) { setAcc(dread(fetch())); }

void C515::mov_mem_byte(uint8_t)
{
	const uint8_t address = fetch();
	dwrite(address, fetch());
}

void C515::mov_mem_mem(uint8_t)
{
	// This is the one move whose encoding puts the source address before the destination.
	const uint8_t source = fetch();
	const uint8_t dest = fetch();
	dwrite(dest, dread(source));
}

void C515::mov_mem_ir(uint8_t op) { dwrite(fetch(), indirect(op)); }

void C515::mov_dptr_byte(uint8_t)
{
	const uint8_t high = fetch();
	const uint8_t low = fetch();
	DPTR = static_cast<uint16_t>((high << 8) | low);
}

void C515::mov_bitaddr_c(uint8_t)
{
	rmw = true;
	bitWrite(fetch(), carry());
	rmw = false;
}

void C515::mov_ir_mem(uint8_t op)
{
	const uint8_t value = dread(fetch());
	indirect(op) = value;
}

void C515::mov_mem_a(uint8_t) { dwrite(fetch(), ACC); }
void C515::mov_c_bitaddr(uint8_t) { setCarry(bitRead(fetch())); }
// P2 supplies the high address byte and R0 or R1 the low one: P2 at 0x12 and R0 at 0x34 read
// address 0x1234.
void C515::movx_a_ir(uint8_t op) { setAcc(bus->xread(static_cast<uint16_t>((P2 << 8) | reg(op & 1)))); }

void C515::orl_mem_a(uint8_t)
{
	rmw = true;
	const uint8_t address = fetch();
	dwrite(address, dread(address) | ACC);
	rmw = false;
}

void C515::orl_mem_byte(uint8_t)
{
	rmw = true;
	const uint8_t address = fetch();
	const uint8_t data = fetch();
	dwrite(address, dread(address) | data);
	rmw = false;
}

void C515::orl_a_byte(uint8_t) { setAcc(ACC | fetch()); }
void C515::orl_a_mem(uint8_t) { setAcc(ACC | dread(fetch())); }
// As with the AND forms, the bit comes first so that a set carry cannot skip the fetch.
void C515::orl_c_bitaddr(uint8_t) { setCarry(bitRead(fetch()) || carry()); }
void C515::orl_c_nbitaddr(uint8_t) { setCarry(!bitRead(fetch()) || carry()); }

void C515::pop(uint8_t)
{
	const uint8_t address = fetch();
	const uint8_t value = iram[SP];
	dwrite(address, value);
	--SP;
}

void C515::push(uint8_t)
{
	// SP is incremented before the source is read, so PUSH SP stores the new value.
	const uint8_t address = fetch();
	++SP;
	iram[SP] = dread(address);
}

void C515::setb_bitaddr(uint8_t)
{
	rmw = true;
	bitWrite(fetch(), true);
	rmw = false;
}

void C515::subb_a_byte(uint8_t) { subb(fetch()); }
void C515::subb_a_mem(uint8_t) { subb(dread(fetch())); }
void C515::subb_a_ir(uint8_t op) { subb(indirect(op)); }

// rmw stays clear, because XCH is not among the 8051's read-modify-write instructions.
void C515::xch_a_mem(uint8_t)
{
	const uint8_t address = fetch();
	const uint8_t value = dread(address);
	dwrite(address, ACC);
	setAcc(value);
}

void C515::xch_a_ir(uint8_t op)
{
	uint8_t& cell = indirect(op);
	const uint8_t value = cell;
	cell = ACC;
	setAcc(value);
}

void C515::xchd_a_ir(uint8_t op)
{
	uint8_t& cell = indirect(op);
	const uint8_t value = cell;
	// Only the low digits change places: ACC 0x12 and cell 0x34 become 0x14 and 0x32. The cell is
	// written while ACC still has its old value.
	cell = static_cast<uint8_t>((cell & 0xF0) | (ACC & 0x0F));
	setAcc(static_cast<uint8_t>((ACC & 0xF0) | (value & 0x0F)));
}

void C515::xrl_mem_a(uint8_t)
{
	rmw = true;
	const uint8_t address = fetch();
	dwrite(address, dread(address) ^ ACC);
	rmw = false;
}

void C515::xrl_mem_byte(uint8_t)
{
	rmw = true;
	const uint8_t address = fetch();
	const uint8_t data = fetch();
	dwrite(address, dread(address) ^ data);
	rmw = false;
}

void C515::xrl_a_byte(uint8_t) { setAcc(ACC ^ fetch()); }
void C515::xrl_a_mem(uint8_t) { setAcc(ACC ^ dread(fetch())); }

void C515::execute_op(uint8_t op) { dispatch(op); }

// Inlined into the run loop, so that an instruction does not pay for a call and the registers it saves.
[[gnu::always_inline]] inline void C515::dispatch(uint8_t op)
{
	// The low three bits number the register in the Rn forms; the @Ri forms use only the lowest
	// bit.
	const int n = op & 7;
	// All 256 opcodes have a case, so no default is needed. 0xA5, which the 8051 leaves undefined,
	// does nothing here.
	switch (op)
	{
	case 0x00:
	case 0xA5:
		break;

	case 0x01: case 0x21: case 0x41: case 0x61: case 0x81: case 0xA1: case 0xC1: case 0xE1:
	{
		const uint8_t low = fetch();
		pc = static_cast<uint16_t>((pc & 0xF800) | ((op & 0xE0) << 3) | low);
		break;
	}
	case 0x11: case 0x31: case 0x51: case 0x71: case 0x91: case 0xB1: case 0xD1: case 0xF1:
		acall(op);
		break;
	case 0x02: ljmp(op); break;
	case 0x12: lcall(op); break;
	case 0x22:
	{
		// The high byte comes off the stack first, since a call pushes it last.
		const uint8_t high = popByte();
		const uint8_t low = popByte();
		pc = static_cast<uint16_t>((high << 8) | low);
		break;
	}
	case 0x32: reti(op); break;

	case 0x03: setAcc(static_cast<uint8_t>((ACC >> 1) | (ACC << 7))); break;
	case 0x13:
	{
		// The outgoing bit is saved before ACC changes, and the old carry is used before it is
		// replaced: ACC 0x01 with carry clear becomes 0x00 with carry set.
		const bool c = ACC & 1;
		setAcc(static_cast<uint8_t>((ACC >> 1) | (carry() ? 0x80 : 0)));
		setCarry(c);
		break;
	}
	case 0x23: setAcc(static_cast<uint8_t>((ACC << 1) | (ACC >> 7))); break;
	case 0x33:
	{
		const bool c = ACC & 0x80;
		setAcc(static_cast<uint8_t>((ACC << 1) | (carry() ? 1 : 0)));
		setCarry(c);
		break;
	}

	// INC and DEC leave carry, auxiliary carry and overflow alone, so they do not go through add()
	// or subb().
	case 0x04: setAcc(static_cast<uint8_t>(ACC + 1)); break;
	case 0x14: setAcc(static_cast<uint8_t>(ACC - 1)); break;
	case 0x05: inc_mem(op); break;
	case 0x15: dec_mem(op); break;
	case 0x06: case 0x07: ++indirect(op); break;
	case 0x16: case 0x17: --indirect(op); break;
	case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F: ++reg(n); break;
	case 0x18: case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x1F: --reg(n); break;

	case 0x10: jbc(op); break;
	case 0x20: jb(op); break;
	case 0x30: jnb(op); break;
	// The offset is fetched before the condition is tested, so that pc passes it when the branch
	// is not taken.
	case 0x40: { const uint8_t rel = fetch(); if (carry()) jumpRel(rel); break; }
	case 0x50: { const uint8_t rel = fetch(); if (!carry()) jumpRel(rel); break; }
	case 0x60: { const uint8_t rel = fetch(); if (ACC == 0) jumpRel(rel); break; }
	case 0x70: { const uint8_t rel = fetch(); if (ACC != 0) jumpRel(rel); break; }
	case 0x80: jumpRel(fetch()); break;

	case 0x24: add_a_byte(op); break;
	case 0x25: add_a_mem(op); break;
	case 0x26: case 0x27: add_a_ir(op); break;
	case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2C: case 0x2D: case 0x2E: case 0x2F: add(reg(n), 0); break;
	case 0x34: addc_a_byte(op); break;
	case 0x35: addc_a_mem(op); break;
	case 0x36: case 0x37: addc_a_ir(op); break;
	case 0x38: case 0x39: case 0x3A: case 0x3B: case 0x3C: case 0x3D: case 0x3E: case 0x3F:
		add(reg(n), carry() ? 1 : 0);
		break;
	case 0x94: subb_a_byte(op); break;
	case 0x95: subb_a_mem(op); break;
	case 0x96: case 0x97: subb_a_ir(op); break;
	case 0x98: case 0x99: case 0x9A: case 0x9B: case 0x9C: case 0x9D: case 0x9E: case 0x9F: subb(reg(n)); break;

	case 0x42: orl_mem_a(op); break;
	case 0x43: orl_mem_byte(op); break;
	case 0x44: orl_a_byte(op); break;
	case 0x45: orl_a_mem(op); break;
	case 0x46: case 0x47: setAcc(ACC | indirect(op)); break;
	case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F: setAcc(ACC | reg(n)); break;
	case 0x52: anl_mem_a(op); break;
	case 0x53: anl_mem_byte(op); break;
	case 0x54: anl_a_byte(op); break;
	case 0x55: anl_a_mem(op); break;
	case 0x56: case 0x57: setAcc(ACC & indirect(op)); break;
	case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F: setAcc(ACC & reg(n)); break;
	case 0x62: xrl_mem_a(op); break;
	case 0x63: xrl_mem_byte(op); break;
	case 0x64: xrl_a_byte(op); break;
	case 0x65: xrl_a_mem(op); break;
	case 0x66: case 0x67: setAcc(ACC ^ indirect(op)); break;
	case 0x68: case 0x69: case 0x6A: case 0x6B: case 0x6C: case 0x6D: case 0x6E: case 0x6F: setAcc(ACC ^ reg(n)); break;

	case 0x72: orl_c_bitaddr(op); break;
	case 0xA0: orl_c_nbitaddr(op); break;
	case 0x82: anl_c_bitaddr(op); break;
	case 0xB0: anl_c_nbitaddr(op); break;

	case 0x73: pc = static_cast<uint16_t>(DPTR + ACC); break;

	case 0x74: setAcc(fetch()); break;
	case 0x75: mov_mem_byte(op); break;
	case 0x76: case 0x77: indirect(op) = fetch(); break;
	case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F: reg(n) = fetch(); break;

	// pc is already past this one-byte opcode, so the table offset counts from the next
	// instruction.
	case 0x83: setAcc(code(static_cast<uint16_t>(pc + ACC))); break;
	case 0x93: setAcc(code(static_cast<uint16_t>(DPTR + ACC))); break;

	case 0x84: div_ab(op); break;
	case 0xA4:
	{
		// 0x50 times 0xA0 is 0x3200: B gets 0x32, ACC gets 0x00 and OV is set because the high
		// byte is not zero. Carry is cleared whatever the product.
		const unsigned product = ACC * B;
		B = static_cast<uint8_t>(product >> 8);
		PSW = static_cast<uint8_t>((PSW & ~(kCY | kOV)) | (product > 0xFF ? kOV : 0));
		setAcc(static_cast<uint8_t>(product));
		break;
	}

	case 0x85: mov_mem_mem(op); break;
	case 0x86: case 0x87: mov_mem_ir(op); break;
	case 0x88: case 0x89: case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x8E: case 0x8F: dwrite(fetch(), reg(n)); break;

	case 0x90: mov_dptr_byte(op); break;
	case 0x92: mov_bitaddr_c(op); break;
	case 0xA2: mov_c_bitaddr(op); break;
	case 0xA3: ++DPTR; break;

	case 0xA6: case 0xA7: mov_ir_mem(op); break;
	case 0xA8: case 0xA9: case 0xAA: case 0xAB: case 0xAC: case 0xAD: case 0xAE: case 0xAF:
	{
		const uint8_t value = dread(fetch());
		reg(n) = value;
		break;
	}

	case 0xB2: cpl_bitaddr(op); break;
	case 0xB3: PSW ^= kCY; break;

	case 0xB4: cjne_a_byte(op); break;
	case 0xB5: cjne_a_mem(op); break;
	case 0xB6: case 0xB7: cjne_ir_byte(op); break;
	case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
	{
		const uint8_t data = fetch();
		cjne(reg(n), data);
		break;
	}

	case 0xC0: push(op); break;
	case 0xD0: pop(op); break;
	case 0xC2: clr_bitaddr(op); break;
	case 0xC3: PSW &= static_cast<uint8_t>(~kCY); break;
	case 0xD2: setb_bitaddr(op); break;
	case 0xD3: PSW |= kCY; break;
	case 0xC4: setAcc(static_cast<uint8_t>((ACC << 4) | (ACC >> 4))); break;

	case 0xC5: xch_a_mem(op); break;
	case 0xC6: case 0xC7: xch_a_ir(op); break;
	case 0xC8: case 0xC9: case 0xCA: case 0xCB: case 0xCC: case 0xCD: case 0xCE: case 0xCF:
	{
		const uint8_t value = reg(n);
		reg(n) = ACC;
		setAcc(value);
		break;
	}

	case 0xD4: da_a(op); break;
	case 0xD5: djnz_mem(op); break;
	case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
	{
		const uint8_t rel = fetch();
		// Like the memory form, a register at 0 wraps to 255 and jumps; no flag changes.
		if (--reg(n))
			jumpRel(rel);
		break;
	}
	case 0xD6: case 0xD7: xchd_a_ir(op); break;

	case 0xE0: setAcc(bus->xread(DPTR)); break;
	case 0xE2: case 0xE3: movx_a_ir(op); break;
	case 0xF0: bus->xwrite(DPTR, ACC); break;
	case 0xF2: case 0xF3: bus->xwrite(static_cast<uint16_t>((P2 << 8) | reg(n & 1)), ACC); break;

	case 0xE4: setAcc(0); break;
	case 0xF4: setAcc(static_cast<uint8_t>(~ACC)); break;

	case 0xE5: mov_a_mem(op); break;
	case 0xE6: case 0xE7: setAcc(indirect(op)); break;
	case 0xE8: case 0xE9: case 0xEA: case 0xEB: case 0xEC: case 0xED: case 0xEE: case 0xEF: setAcc(reg(n)); break;

	case 0xF5: mov_mem_a(op); break;
	case 0xF6: case 0xF7: indirect(op) = ACC; break;
	case 0xF8: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD: case 0xFE: case 0xFF: reg(n) = ACC; break;
	}
}
}  // namespace virusc
