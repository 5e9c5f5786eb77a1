#pragma once

#include <cstdint>
#include <array>
#include <functional>
#include <initializer_list>
#include <algorithm>
#include <vector>

#include <asmjit/x86.h>

#include "dsp56k/jit/jit.h"
#include "dsp56k/jit/jitblockinfo.h"
#include "dsp56k/jit/jitcpu.h"
#include "dsp56k/jit/jitemitter.h"
#include "dsp56k/jit/jitmem.h"
#include "dsp56k/jit/jitprofiling.h"
#include "dsp56k/jit/jitregpool.h"
#include "dsp56k/jit/jitstackhelper.h"

namespace dsp56k
{
	class DSP;
	class JitBlockChain;

	// The host temporaries of one block: r10, r14, r15 and rcx, handed out by RegGP.
	class JitTemps
	{
	public:
		asmjit::x86::Gpq acquire();
		// a particular one (rcx for shift counts); throws when it is taken
		asmjit::x86::Gpq acquire(const asmjit::x86::Gpq& _wanted);
		void release(const asmjit::x86::Gpq& _reg);
		bool allFree() const { return m_taken == 0; }
		bool isTaken(const asmjit::x86::Gpq& _reg) const;

	private:
		uint32_t m_taken = 0;
	};

	// A host temporary for the lifetime of the handle.
	class RegGP
	{
	public:
		explicit RegGP(JitTemps& _temps) : m_temps(_temps), m_reg(_temps.acquire()) {}
		RegGP(JitTemps& _temps, const asmjit::x86::Gpq& _wanted) : m_temps(_temps), m_reg(_temps.acquire(_wanted)) {}
		~RegGP() { m_temps.release(m_reg); }
		RegGP(const RegGP&) = delete;
		RegGP& operator=(const RegGP&) = delete;

		const asmjit::x86::Gpq& r64() const { return m_reg; }
		asmjit::x86::Gpd r32() const { return m_reg.r32(); }

	private:
		JitTemps& m_temps;
		asmjit::x86::Gpq m_reg;
	};

	// Builds one block: analysis, then per instruction either translated host code or a call of the
	// interpreter's handler for that word, then counters, loop end and exit.
	class JitBlock
	{
	public:
		JitBlock(Jit& _jit, JitBlockChain& _chain, JitEmitter& _asm, JitConfig&& _config);
		JitBlock(const JitBlock&) = delete;
		JitBlock& operator=(const JitBlock&) = delete;

		// How far the block at _pc reaches and what its run wrapper has to check.
		static void getInfo(JitBlockInfo& _info, const DSP& _dsp, uint32_t _pc, const JitConfig& _config,
			const JitBlockChain* _chain, const std::set<uint32_t>& _volatileP, const std::map<uint32_t, uint32_t>& _loops,
			const std::set<uint32_t>& _loopEnds, std::vector<uint32_t>* _cycles = nullptr);
		// Length of the instruction at _pc; a REP includes the instruction it repeats.
		static uint32_t getInstructionLength(const DSP& _dsp, uint32_t _pc);

		void emit(JitBlockRuntimeData& _record, uint32_t _pc);

		JitEmitter& asm_() { return m_asm; }
		DSP& dsp() { return m_dsp; }
		Jit& jit() { return m_jit; }
		JitDspRegPool& regs() { return m_pool; }
		Jitmem& mem() { return m_mem; }
		JitStackHelper& stack() { return m_stack; }
		JitTemps& temps() { return m_temps; }
		const JitConfig& config() const { return m_config; }
		const JitDspMode& mode() const { return m_mode; }
		const JitCpuFeatures& cpu() const { return m_cpu; }

		// A field of the core, addressed relative to the register record.
		asmjit::x86::Mem dspPtr(const void* _field, uint32_t _bytes) const;
		// The system-stack entry whose index (0-15) is in the register.
		asmjit::x86::Mem stackEntryPtr(const asmjit::x86::Gpq& _index, uint32_t _bytes) const;
		// The core's address into a register.
		void loadDspPointer(const asmjit::x86::Gpq& _dst);

		// Native instruction and cycle counts not yet added to the core's counters.
		void addPendingInstructions(uint32_t _count) { m_pendingInstructions += _count; }
		void addPendingCycles(uint32_t _count) { m_pendingCycles += _count; }
		void flushInstructionCount();
		struct PendingCounts { uint32_t instructions = 0; uint32_t cycles = 0; };
		PendingCounts pendingCounts() const { return {m_pendingInstructions, m_pendingCycles}; }
		// out-of-line code runs with the counts pending where it leaves the block's path
		void setPendingCounts(const PendingCounts& _counts) { m_pendingInstructions = _counts.instructions; m_pendingCycles = _counts.cycles; }

		// Devices measure time on the counters: a call into the peripherals finds them as the interpreter has them
		// at the word being translated. Before a call that every path through the word makes, the pending counts
		// go to the counters for good (not in out-of-line code, which leaves the block's path and comes back).
		void flushBeforePeripheralCall();
		// Around the call itself (_after false before it): what is still pending is added for the call and taken
		// back after it, or, in a carried loop body that counted all its passes at its entry, what the interpreter
		// has not counted yet is taken off. Uses rax and rcx.
		void countersAroundPeripheralCall(bool _after);
		// the deferred code is being emitted: what the pool and the temporaries hold is not what the block's path
		// held where it jumped out
		bool isOutOfLine() const { return m_outOfLine; }
		// Peripheral accesses serve the peripherals first when due (Jitmem::execPeripheralsWithinBlock), as the
		// interpreter's tick before every instruction would, and as its REP runner does at every peripheral access
		// of a repetition; not in a fast interrupt's words, which run without a tick in the interpreter too. A
		// vector block's plain code is ordinary code, which the interpreter ticks before every word.
		bool servicesPeripherals() const { return m_startPC >= 0x100 || !m_fastInterruptWords; }
		// Jitmem emitted such a service in the block's path (not out of line)
		void noteService() { if(!m_outOfLine) ++m_services; }
		// the word being translated is the last of the block, or of a pass of the loop body it holds
		bool isLastWord() const { return m_lastWord; }
		class RepeatedWord
		{
		public:
			// a repetition's ALU result is no pass's last: it is stored where it is made
			explicit RepeatedWord(JitBlock& _block) : m_block(_block), m_mayHold(_block.m_mayHoldLastResult)
			{
				_block.m_mayHoldLastResult = false;
				_block.m_repeating = true;
			}
			~RepeatedWord()
			{
				m_block.m_mayHoldLastResult = m_mayHold;
				m_block.m_repeating = false;
			}
			RepeatedWord(const RepeatedWord&) = delete;
			RepeatedWord& operator=(const RepeatedWord&) = delete;
		private:
			JitBlock& m_block;
			bool m_mayHold;
		};

		// Whether the interpreter's pending-flag mask is known to hold E, U and N after an ALU result of
		// this block; cleared by every call out of the block.
		bool ccrDirtyKnown() const { return m_ccrDirtyKnown; }
		void setCcrDirtyKnown(const bool _known) { m_ccrDirtyKnown = _known; m_dirtyTouched |= !_known; }
		// The mark of E, U and N as pending just emitted: the first of a carried body's pass, when nothing in the
		// pass looked at or changed the pending mask before it, moves to the body's entry.
		void noteDirtyMark(asmjit::BaseNode* _node) { if(!m_dirtyMark && !m_dirtyTouched) m_dirtyMark = _node; }

		// Z from the last stored ALU result and bits to clear, applied to SR only where SR is looked at (a
		// condition, a call, the block's end): a run of ALU instructions pays once.
		void setPendingZ(const bool _pending) { m_pendingZ = _pending; }
		void addPendingClear(const uint32_t _bits) { m_pendingClear |= _bits; }
		void dropPendingClear(const uint32_t _bits) { m_pendingClear &= ~_bits; }
		void materializeCcr();
		// Whether materializeCcr ran since the flag was last set: a REP's loop copy that looks at SR brings the
		// bits up to date before its next pass.
		bool ccrLookedAt() const { return m_ccrLookedAt; }
		void setCcrLookedAt(const bool _lookedAt) { m_ccrLookedAt = _lookedAt; }
		// The last word of a carried body's pass leaves its ALU result in the accumulator's host register until
		// the pass's end: the store of the last result waits for whatever looks at it (the SR bits, a call out,
		// the loop's exit), where the accumulator still holds it.
		bool mayHoldLastResult() const { return m_mayHoldLastResult; }
		void holdLastResult(const PoolReg _accumulator) { m_heldLastResult = _accumulator; }
		void storeHeldLastResult();
		// An addition or subtraction as that last word, into its accumulator from the other one, where no word of
		// the body reads C or V: both are worked out from the result and the source where the pass's bits are
		// looked at or the loop ends, not in every pass; the next pass's same word overwrites them.
		bool mayDeferCarry() const { return m_mayHoldLastResult && m_carryDeferrable; }
		// a REP's word is being emitted: its passes run inside the REP's code, which holds the host stack
		bool repeating() const { return m_repeating; }
		void deferCarry(PoolReg _result, PoolReg _source, bool _subtract);
		// the code of materializeCcr for one of several paths, leaving the bits pending
		void emitPendingCcr();

		// Instructions and cycles of the block before the word being translated; out-of-line code of a word sets
		// its word's position again.
		struct WordPosition { uint32_t instructions = 0; uint32_t cycles = 0; };
		const WordPosition& wordPosition() const { return m_word; }
		void setWordPosition(const WordPosition& _position) { m_word = _position; }

		// Address registers of a carried loop body that only steps of one change and whose buffers (modulo) or
		// addresses over all passes (linear) the body's entry found below the memory's end: their accesses need
		// no address check, and a linear one's steps no wrap at 24 bits.
		bool isConfined(const uint32_t _rrr) const { return (m_confined.inside >> _rrr) & 1; }
		// Linear address registers of a carried loop body whose steps of one the entry found not to wrap at 24 bits
		// in any pass.
		bool isNoWrap(const uint32_t _rrr) const { return (m_confined.noWrap >> _rrr) & 1; }
		// Modulo address registers in the copy of a carried loop body for passes that the pass's top found not to
		// wrap them: their steps up are plain increments.
		bool isUnwrappedPass(const uint32_t _rrr) const { return (m_unwrapped >> _rrr) & 1; }
		// Those of them that nothing but their own stepped accesses reads: the pool holds their steps back
		// (foldStep) until the pass's end.
		bool foldsSteps(const uint32_t _rrr) const { return ((m_unwrapped & m_confined.addressOnly) >> _rrr) & 1; }
		// The copy of a REP'd word for the passes that a test before them found not to wrap these registers.
		void setUnwrappedPass(const uint32_t _registers) { m_unwrapped = _registers; }
		// True the first time the block translates the word at _pc that has a notice (an undefined or untranslated
		// word): its line is written once, however many copies of the word the block holds (a REP's passes, a loop
		// body's, a vector's two paths).
		bool firstNotice(const uint32_t _pc)
		{
			if(std::find(m_noticedWords.begin(), m_noticedWords.end(), _pc) != m_noticedWords.end())
				return false;
			m_noticedWords.push_back(_pc);
			return true;
		}
		// Modulo address registers (in the block's mode) that the word at _pc steps up by one and changes no
		// other way, where it leaves every Mn alone: a run of its passes from below the buffer's last address
		// steps them with plain increments.
		uint32_t repeatedModuloUp(uint32_t _pc) const;
		// The address registers of the word a REP repeats at _pc that only its steps of one change, as a carried
		// body's are found: the REP's entry tests once that all its passes (LC holds the count) keep them inside
		// plain memory, bailing to _bail otherwise; while confineRepeated is on, their accesses go unchecked.
		// Returns false, emitting nothing, when the word has no such register.
		bool emitRepeatedConfinedTest(uint32_t _pc, const asmjit::Label& _bail);
		void confineRepeated(const bool _on) { m_confined = _on ? m_repeatedConfined : Confined(); }

		// The word being translated in that copy, as one of a pair of XY moves that load X0 then X1 (or Y0 then
		// Y1) through the same (Rn)+: the first move's load waits for the second's, which loads both words at once.
		enum PairedLoad : uint32_t { PairDeferX = 1, PairDeferY = 2, PairLoadX = 4, PairLoadY = 8 };
		uint32_t pairedLoads() const { return m_wordPairs; }

		// The store of a known jump target into PC just emitted, as the block's last word: a linked child that
		// stores PC itself makes it unnecessary on the path into the child.
		void notePcStore(asmjit::BaseNode* _node, const uint32_t _pc) { m_pcStore = _node; m_pcStoreValue = _pc; }

		// After a word that may have written PC: the rest of the block runs only when PC is _next, the address
		// after the word; the block returns to the dispatcher otherwise. Every register must be in the record.
		void leaveUnlessPc(uint32_t _next);
		// The block returns to the dispatcher here: the registers and pending condition codes into the record, the
		// pending counts and the word's own (_instructions, _cycles) added, _pc into PC unless it is kPcInRecord.
		static constexpr uint32_t kPcInRecord = 0xffffffff;
		void leaveHere(uint32_t _pc, uint32_t _instructions, uint32_t _cycles) { emitLeave(m_exit, _pc, _instructions, _cycles); }

		// Code placed after the block's return, for rare paths that jump back into the block's code.
		void addDeferred(std::function<void()> _emit) { m_deferred.push_back(std::move(_emit)); }

		// Every call out of generated code goes through here: registers are stored first, so the callee
		// sees and may change the register record.
		void callOut(const void* _func, std::initializer_list<uint32_t> _args = {});

		// Under a profiler, the records of the block's DSP instructions and of the markers of its loop end, its
		// final condition-code update, its register release and its exit jump, each between two labels whose
		// offsets the chain fills in once the code is placed. Empty without a profiler.
		std::vector<JitProfilingSupport::InstructionInfo> takeProfilingRecords() { return std::move(m_profile); }
		// Brackets the host code emitted while it lives with the labels of a profiling record; a DSP instruction
		// translated again (a loop body's copies) keeps its first record. Nothing without a profiler.
		class ProfiledCode
		{
		public:
			ProfiledCode(JitBlock& _block, JitProfilingSupport::InstructionInfo&& _record);
			~ProfiledCode();
			ProfiledCode(const ProfiledCode&) = delete;
			ProfiledCode& operator=(const ProfiledCode&) = delete;
		private:
			JitBlock& m_block;
			size_t m_index = 0;
			bool m_active = false;
		};

		// True the first time a word of this block asks: the bit-reverse notice is logged once per block.
		bool takeBitreverseNotice() { const bool first = !m_bitreverseNoticed; m_bitreverseNoticed = true; return first; }

	private:
		// One word of a vector block (jitblockvector.cpp).
		struct VectorWord
		{
			uint32_t pc;
			TWord opA;
			TWord opB;
			uint32_t length;
			bool host;			// translated; otherwise through the interpreter's handler
			bool control;		// a translated branch, jump, call or return
			bool subroutine;	// a subroutine call, as the core's vector service tells them
			uint32_t modified;	// Rn whose Mn a word before it wrote: translated for each of Rn's modes (8: none)
			bool outside;		// the slot's second word beyond the block's plain code
			bool repAlone;		// a REP as the slot's second word
			uint32_t srMode;	// SR's mode bits the word runs in, when known at translation (srKnown)
			bool srKnown;
		};

		void emitDeferred();
		void emitInterpretedWord(uint32_t _pc, const asmjit::Label& _exit);
		// A block at P:0-255 runs as a fast interrupt's vector or as plain code, chosen by the processing mode at
		// its entry: the vector's words, ending at _exit, go first; the plain code follows as at any other address
		// (jitblockvector.cpp).
		void emitFastInterruptPath(JitBlockRuntimeData& _record, const asmjit::Label& _exit);
		void emitFastInterruptWords(const std::vector<VectorWord>& _words);
		void emitVectorWord(const VectorWord& _word, bool _fastInterrupt);
		// the word writes what the run wrappers check after a block (P memory, the mode, LA)
		bool wordNeedsRunChecks(const VectorWord& _word) const;
		void clearPMemWriteRecord();
		// A subroutine call as the last word a fast interrupt ran, with the stack one entry above where the
		// vector found it: the interrupt becomes long.
		void emitLongInterruptCheck();
		// the condition-code bits the translated word at _pc sets before anything looks at them; 0 when it is
		// not part of the block (_inBlock) or not translated
		uint32_t nextWordOverwritesCcr(uint32_t _pc, bool _inBlock);
		// before a block's return, where it may have changed the mode
		void emitModeCheck();
		// jumps to _other unless the running loop's passes start at _pc; _temp is changed
		void emitLoopStartTest(const asmjit::x86::Gpd& _temp, uint32_t _pc, const asmjit::Label& _other);
		// whether X and Y stores reach a word of [_pc, _pc + _size): words shared with P
		bool sharesWordsWithP(uint32_t _pc, uint32_t _size) const;
		// in a block of such words, after a word that stored or was interpreted: when a store dropped code, the
		// block returns there, _next in PC, the words run so far counted; a carried body's pass returns only when a
		// word of [_next, _droppedBelow) was dropped
		void emitDroppedCodeExit(uint32_t _next, const asmjit::Label& _exit, uint32_t _droppedBelow = 0);
		void emitLeave(const asmjit::Label& _exit, uint32_t _pc, uint32_t _instructions, uint32_t _cycles);
		// The compiled children the block's exit jumps into: the branch target's block or, at the end of a run of
		// words, the next word's (child), and for a conditional branch also the next word's (fallChild).
		struct Links
		{
			JitBlockRuntimeData* child = nullptr;
			JitBlockRuntimeData* fallChild = nullptr;
			uint32_t target = 0xffffffff;
			bool conditional = false;
		};
		// A carried body's loop end: the pool's places of the carried registers at the top of a pass, and the passes
		// translated back to back before it (LC drops by as many).
		struct CarriedEnd
		{
			const std::array<uint8_t, DspCount>& registers;
			uint32_t passes;
		};
		// The end of a pass of the loop body ending at the block's last word: LC counted down, the back edge to _top
		// for another pass held in the block, a pass that dropped code returning to the dispatcher, the last pass
		// leaving the loop (jitLoopEnd), the exit. A carried body (_carried), whose entry tested that its loop runs
		// counted, needs none of the plain loop end's run-time tests; false when the pool moved one of its carried
		// registers (nothing emitted: the caller goes through the plain loop end). A plain pass going back to a
		// loop start in another block jumps into _back, that block, when PC is its address. _pcIsNext: no word of the
		// block wrote PC, the block's end stored the address after it (no branch can have left the body).
		bool emitLoopEnd(const JitBlockRuntimeData& _record, const asmjit::Label& _top, const asmjit::Label& _exit, const CarriedEnd* _carried = nullptr,
			const Links* _back = nullptr, bool _pcIsNext = false);
		// finds (and compiles, for a branch) the children and registers the block as their parent: a branch's
		// target and the word after it, the return address of a return, a DO's loop body, a BRKcc's loop end and
		// the word after it
		Links findLinks(JitBlockRuntimeData& _record, uint32_t _next, bool _lastNative);
		// a loop end block's child: the compiled block at its loop's start
		Links findLoopStartLink(JitBlockRuntimeData& _record, uint32_t _next);
		// the jumps into the children; the paths that reach none of them fall through to the block's return
		void emitLinks(const Links& _links, uint32_t _next);
		// Work the block leaves to its linked children, done on the paths that reach none of them: condition-code
		// bits to clear, Z from the last stored ALU result, PC (0xffffffff: none).
		struct Owed
		{
			uint32_t clear = 0;
			bool z = false;
			uint32_t pc = 0xffffffff;
		};
		// the SR bits of _clear cleared and, with _z, Z set from the last stored ALU result, in the register
		// record, with the pool released; uses rax
		void emitCcrIntoRecord(uint32_t _clear, bool _z);
		struct Pass;

		// The carried loop (jitcarriedloop.cpp): a whole DO loop body whose passes run as a native loop, its
		// registers held in host registers across them.
		// The pool registers a whole DO loop body keeps in host registers across its passes; empty when the
		// block is no such body or cannot keep them (an interpreted word, too many registers).
		std::vector<PoolReg> carriedRegisters(const JitBlockRuntimeData& _record) const;
		// The entry of a carried loop body: the test that its loop runs and the counters of all passes; returns
		// the label of the path taken when the loop does not run (emitOffLoopBody).
		asmjit::Label emitCarriedLoopEntry(uint32_t _pc, uint32_t _next);
		// The candidates of isConfined and isNoWrap (bit n for Rn): modulo registers, and linear ones stepped in one
		// direction (linearSteps: the steps of a pass, negative down), inside when their addresses of all passes
		// are inside the memory now; the entry's test that the buffers, or a linear register's addresses of all
		// passes, lie below the memory's end (or inside 24 bits), bailing out otherwise.
		struct Confined
		{
			uint32_t inside = 0;
			uint32_t noWrap = 0;
			std::array<int32_t, 8> linearSteps{};
			// modulo registers of inside that a pass only steps up, and how many steps of one it takes
			uint32_t moduloUp = 0;
			std::array<uint32_t, 8> moduloSteps{};
			// registers that the body reads only for their own accesses with a step
			uint32_t addressOnly = 0;
		};
		void confinedAddressRegisters(const JitBlockRuntimeData& _record, Confined& _confined) const;
		std::vector<uint8_t> findPairedLoads(const JitBlockRuntimeData& _record, uint32_t _unwrapped);
		// whether every word of the body leaves C and V alone but for writing them: plain data moves and ALU
		// operations that read neither
		bool bodyReadsNoCarry(const JitBlockRuntimeData& _record) const;
		// One word of a block as the analyses above see it: its first opcode word, its instructions and their
		// register lists (listed false where the word has none, which an empty NOP's is not).
		struct BodyWord
		{
			TWord opA = 0;
			Instruction first = Invalid;
			Instruction second = Invalid;
			RegisterMask written = RegisterMask::None;
			RegisterMask read = RegisterMask::None;
			bool listed = false;
		};
		// the block's words in order until _visit returns false, which it then returns
		bool forEachBodyWord(const JitBlockInfo& _info, const std::function<bool(const BodyWord&)>& _visit) const;
		// adds a word's address registers (_address), the steps of one it takes with them and its other writes
		// and reads of them; false for a word without a register list
		static bool wordAddressSteps(const BodyWord& _w, uint32_t& _address, uint32_t& _otherWrite, uint32_t& _otherRead,
			std::array<uint32_t, 8>& _up, std::array<uint32_t, 8>& _down);
		void emitConfinedTest(const Confined& _confined, const asmjit::Label& _bail);
		// the first address the confined accesses never reach: the views' end or the peripherals
		TWord confinedLimit() const;
		// The counters of a carried body once its code is known: all passes at the entry, or, when the body calls
		// out of the block or may leave a pass early (words X and Y share with P), each pass as a plain block
		// counts, its words up to a call before it and the rest at the pass's end.
		void countCarriedLoop(asmjit::BaseNode* _entry, uint32_t _instructions, uint32_t _cycles, bool _perPass);
		// in a carried loop body that counted all its passes at its entry (out-of-line calls only): takes off the
		// counters what the interpreter has not counted yet at the word of wordPosition() and puts it back after
		void correctCarriedCounters(bool _after);
		// A carried body as emit() lays it out: where its passes start, the pool's places of its registers there,
		// the state a copy of a pass starts from, and the marks of E, U and N pending its passes leave.
		struct CarriedLoop
		{
			std::vector<PoolReg> registers;		// empty: the block is no carried body
			asmjit::Label loadRegisters;		// the loads of the registers, where a pass whose pool moved one goes back
			asmjit::Label body;					// the top of a pass
			asmjit::Label bail;					// the loop does not run (emitOffLoopBody)
			JitDspRegPool::State poolAtEntry;	// the pool as the block starts, for the plain copy at bail
			asmjit::BaseNode* entry = nullptr;	// the counters of all passes and the one mark of E, U and N go here
			std::array<uint8_t, DspCount> registersAtTop{};
			JitDspRegPool::State poolAtTop;
			bool dirtyKnownAtTop = false;
			bool pendingZAtTop = false;
			uint32_t pendingClearAtTop = 0;
			PendingCounts countsAtTop;
			uint32_t instructionsAtTop = 0;		// the record's counts before the first pass
			uint32_t cyclesAtTop = 0;
			uint32_t unwrapped = 0;				// modulo registers that the unchecked copy steps as plain increments
			asmjit::Label uncheckedTop;
			std::vector<asmjit::BaseNode*> marks;
			bool markAtEntry = false;			// the one mark at the entry serves all passes, whose marks go
		};
		// the entry's tests, the loads of the registers and the state at the top of the first pass
		void beginCarriedLoop(Pass& _pass, CarriedLoop& _loop);
		// After the first pass: the counters, the loop end and the unchecked copies of the pass; false when the
		// pool moved a carried register (the caller goes through the plain loop end).
		bool finishCarriedLoop(Pass& _pass, CarriedLoop& _loop);
		// the copies for passes that wrap no modulo buffer: two passes in a row, or one, behind their tests
		void emitUncheckedPasses(Pass& _pass, CarriedLoop& _loop);
		// the pool, the pending condition codes and the pending counts as at the top of a pass
		void restoreTopState(const CarriedLoop& _loop);
		// _passes passes back to back, the steps held back over all unchecked ones, the last one the checked body
		// when _lastChecked, and the loop end; false when the pool moved a carried register (the loop end is
		// left to the caller)
		bool emitPasses(Pass& _pass, CarriedLoop& _loop, uint32_t _passes, bool _lastChecked, std::vector<asmjit::BaseNode*>& _marks,
			bool& _marksHold);
		// a copy of two passes whose test is made once the copy is known to hold its registers: its marks count
		bool emitPair(Pass& _pass, CarriedLoop& _loop, bool _lastChecked);
		// jumps to _above when a register of the unchecked copy lies above its limit (the core's m_jitBuffer*Last)
		void emitUnwrappedTest(const CarriedLoop& _loop, const std::array<int32_t, 8>& _limits, const asmjit::Label& _above);
		// C and V of the addition or subtraction deferCarry held back, into SR's host register
		void emitDeferredCarry(const asmjit::x86::Gpd& _sr);
		// At the carried body's bail: the same words as a plain block with its loop end, its own exit and
		// out-of-line code, the record's counts left as the carried pass made them.
		void emitOffLoopBody(const Pass& _carried, const CarriedLoop& _loop);

		// One pass over the block's words: a plain block's only one, or a carried body's first, translated again
		// for its unchecked copies; what the pass found is left for the block's end.
		struct Pass
		{
			Pass(JitBlockRuntimeData& _record, const uint32_t _pc, const uint32_t _next, const asmjit::Label& _exit, const bool _carried)
				: record(_record), pc(_pc), next(_next), exit(_exit), carried(_carried), droppedBelow(_carried ? _next : 0) {}

			JitBlockRuntimeData& record;
			uint32_t pc;
			uint32_t next;
			asmjit::Label exit;
			bool carried;
			// a word that dropped code leaves the pass only where it dropped one of [the word after it,
			// droppedBelow): a loop body's back edge looks at the others (0: any dropped word leaves)
			uint32_t droppedBelow;
			Confined confined;				// isConfined while the pass is translated
			bool pcWritten = false;			// the last word may have written PC
			bool lastNative = false;		// the last word is host code
			bool leavesMidPass = false;		// a word may return to the dispatcher before the pass's end
			bool perPass = false;			// the pass counts itself: it calls out, or may leave early
			uint32_t entryCcr = 0;			// the bits the first word sets before anything reads them
		};
		void emitPass(Pass& _pass);
		// After a plain pass: the pending work its linked children leave to it, the registers stored, PC and the
		// counters, the loop end (back to _top for another pass) or the links, the exit and the return.
		void emitBlockEnd(Pass& _pass, const asmjit::Label& _top);

		Jit& m_jit;
		JitBlockChain& m_chain;
		JitEmitter& m_asm;
		DSP& m_dsp;
		JitConfig m_config;
		JitDspMode m_mode;
		JitCpuFeatures m_cpu;
		JitTemps m_temps;
		JitDspRegPool m_pool;
		Jitmem m_mem;
		JitStackHelper m_stack;
		uint32_t m_pendingInstructions = 0;
		uint32_t m_pendingCycles = 0;
		uint32_t m_flushes = 0;		// flushInstructionCount calls that emitted code
		bool m_outOfLine = false;	// the deferred code is being emitted
		uint32_t m_startPC = 0;
		bool m_fastInterruptWords = false;	// the words of a vector block's fast-interrupt path are emitted
		uint32_t m_services = 0;	// noteService calls
		bool m_lastWord = false;
		// The interpreter ticks before every word but a REP's repetitions (where it serves at their peripheral
		// accesses), the JIT at the step's start and before peripheral accesses. A block whose words ran long without a tick (a loop held in it, a REP before its
		// last word) serves at its end as of its last word, as that tick does: the next step may take an
		// interrupt, which goes without a tick, and the vector or the words after it would find the devices
		// owing the service of the whole loop (a timer switched on there would be credited it). Not where the
		// last word served them itself, or is a REP, which serves before itself at a block's end.
		bool m_repBeforeLastWord = false;
		bool m_lastWordServes = false;
		// A REP and its word end the block: its repetitions go without a tick, in the interpreter too, so the
		// block leaves its count in DSP::m_repEndedAt, and an interrupt taken next is not served as of its last word
		bool m_lastWordIsRep = false;
		std::vector<uint32_t> m_noticedWords;	// firstNotice
		std::vector<uint32_t> m_cycles;		// per analysed instruction
		bool m_ccrDirtyKnown = false;
		bool m_dirtyTouched = true;				// the pending mask was looked at or changed in the carried pass
		asmjit::BaseNode* m_dirtyMark = nullptr;
		bool m_pendingZ = false;
		bool m_mayHoldLastResult = false;
		bool m_repeating = false;
		PoolReg m_heldLastResult = DspCount;	// none
		bool m_carryDeferrable = false;
		struct PendingCarry { PoolReg result = DspCount; PoolReg source = DspCount; bool subtract = false; };
		PendingCarry m_pendingCarry;			// result DspCount: none
		uint32_t m_pendingClear = 0;
		bool m_bitreverseNoticed = false;
		bool m_carriedCountedAtEntry = false;
		uint32_t m_carriedInstructions = 0;	// of one pass
		uint32_t m_carriedCycles = 0;
		WordPosition m_word;
		Confined m_confined;
		Confined m_repeatedConfined;	// of the REP being translated
		uint32_t m_unwrapped = 0;
		std::vector<uint8_t> m_pairs;	// PairedLoad bits of each word of the unchecked copy
		uint32_t m_wordPairs = 0;		// those of the word being translated
		bool m_ccrLookedAt = false;	// materializeCcr ran in the carried body's pass
		bool m_shared = false;		// the block's words are words X and Y share with P
		asmjit::BaseNode* m_pcStore = nullptr;	// notePcStore of the word being translated
		asmjit::Label m_exit;					// the return of the block being emitted
		uint32_t m_pcStoreValue = 0;
		std::vector<std::function<void()>> m_deferred;
		bool m_profiling = false;
		std::vector<JitProfilingSupport::InstructionInfo> m_profile;
	};
}
