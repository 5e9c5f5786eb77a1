// The peephole optimizer on node lists built with the block emitter: the text of the list after a pass, and
// for value folding the result of running the list with and without the optimizer (the CPU is the reference).

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp56k/jit/jitblockchain.h"
#include "dsp56k/jit/jitemitter.h"
#include "dsp56k/jit/jitoptimizer.h"
#include "jit_fixture.h"
#include "jit_program_generator.h"

namespace dsp56k::jittest
{
	namespace
	{
		using namespace asmjit;

		// One node list, formatted one node per line and joined by " | ".
		class NodeList
		{
		public:
			NodeList() : m_emitter(nullptr)
			{
				m_code.init(m_runtime.environment());
				m_code.attach(&m_emitter);
			}

			JitEmitter& e() { return m_emitter; }
			JitOptimizer optimizer() { return JitOptimizer(m_emitter); }

			std::string text() const
			{
				std::string out;
				for(const BaseNode* n = m_emitter.firstNode(); n; n = n->next())
				{
					if(!n->isInst() && !n->isLabel())
						continue;
					String sb;
					FormatOptions options;
					options.addFlags(FormatFlags::kHexImms);
					Formatter::formatNode(sb, options, &m_emitter, n);
					out += (out.empty() ? "" : " | ") + std::string(sb.data());
				}
				return out;
			}

			// Bytes of the list's machine code; the list is serialized (finalized) for it.
			size_t size()
			{
				EXPECT_EQ(kErrorOk, m_emitter.finalize());
				return m_code.codeSize();
			}

			// Runs the list as a function without arguments; its result is rax.
			uint64_t run()
			{
				EXPECT_EQ(kErrorOk, m_emitter.finalize());
				using Func = uint64_t (*)();
				Func f = nullptr;
				EXPECT_EQ(kErrorOk, m_runtime.add(&f, &m_code));
				if(!f)
					return 0xdeadbeef;
				const uint64_t r = f();
				m_runtime.release(f);
				return r;
			}

		private:
			JitRuntime m_runtime;
			CodeHolder m_code;
			JitEmitter m_emitter;
		};

		using x86::eax; using x86::ecx; using x86::edx; using x86::esi;
		using x86::rax; using x86::rcx; using x86::rdx; using x86::rsi;
		using x86::al; using x86::dl; using x86::xmm3;

		TEST(JitOptimizerRegIndex, NarrowerFormsShareTheirRegistersIndex)
		{
			const std::pair<Operand, int> table[] = {
				{rax, 0}, {eax, 0}, {x86::ax, 0}, {al, 0}, {x86::ah, 0}, {rcx, 1}, {x86::r13d, 13}, {xmm3, 35}, {x86::xmm15, 47},
				{x86::ptr(x86::rbx, 8), -1}, {imm(3), -1}, {x86::es, -1},
			};
			for(const auto& [op, expected] : table)
			{
				bool ok = true;
				const uint32_t index = JitOptimizer::regIndex(op, ok);
				SCOPED_TRACE(expected);
				EXPECT_EQ(expected >= 0, ok);
				if(expected >= 0)
				{
					EXPECT_EQ(static_cast<uint32_t>(expected), index);
				}
			}
		}

		// add, and, or, xor, sub, shifts and rotates on a known register: the folded move leaves what the CPU
		// computes, at 32 and 64 bits, with counts beyond the width and values with the sign bit set.
		TEST(JitOptimizerConstantFolding, FoldedValuesAreWhatTheCpuComputes)
		{
			struct Case
			{
				InstId id;
				bool wide;
				uint64_t value;
				int64_t operand;
				enum Form { Immediate, Register, ThreeOperands, Single } form;
			};
			using I = x86::Inst::Id;
			const Case cases[] = {
				{I::kIdAdd, false, 0xfffffffe, 5, Case::Immediate},
				{I::kIdAdd, true, 0xfffffffe, 5, Case::Immediate},
				{I::kIdSub, false, 3, 5, Case::Immediate},
				{I::kIdSub, true, 3, -5, Case::Immediate},
				{I::kIdAnd, true, 0x123456789abcdef0, -256, Case::Immediate},
				{I::kIdOr, false, 0x80000000, 0x7f, Case::Immediate},
				{I::kIdXor, true, 0x8000000000000000, -1, Case::Immediate},
				{I::kIdShl, false, 0x80000001, 33, Case::Immediate},
				{I::kIdShl, true, 0x80000001, 33, Case::Immediate},
				{I::kIdShr, false, 0xf0000000, 4, Case::Immediate},
				{I::kIdShr, true, 0xf000000000000000, 68, Case::Immediate},
				{I::kIdSar, false, 0x80000000, 4, Case::Immediate},
				{I::kIdSar, true, 0x8000000000000000, 63, Case::Immediate},
				{I::kIdRol, false, 0x80000001, 4, Case::Immediate},
				{I::kIdRol, true, 0x8000000000000001, 4, Case::Immediate},
				{I::kIdRor, false, 0x12345678, 8, Case::Immediate},
				{I::kIdRor, true, 0x12345678, 40, Case::Immediate},
				{I::kIdAdd, false, 0xffffffff, 2, Case::Register},
				{I::kIdSub, true, 1, 2, Case::Register},
				{I::kIdXor, false, 0x5555aaaa, 0x0f0f0f0f, Case::Register},
				{I::kIdRorx, false, 0x000000ff, 4, Case::ThreeOperands},
				{I::kIdRorx, true, 0x000000ff, 4, Case::ThreeOperands},
				{I::kIdNeg, false, 1, 0, Case::Single},
				{I::kIdNeg, true, 1, 0, Case::Single},
				{I::kIdNot, false, 0x0f, 0, Case::Single},
			};
			for(const auto& c : cases)
			{
				uint64_t results[2] = {};
				for(const bool optimize : {false, true})
				{
					NodeList list;
					auto& e = list.e();
					const x86::Gp dst = c.wide ? x86::Gp(rax) : x86::Gp(eax);
					const x86::Gp src = c.wide ? x86::Gp(rcx) : x86::Gp(ecx);
					e.mov(rax, imm(0x1111111111111111));	// a 32-bit result must clear the upper half
					e.mov(dst, imm(static_cast<int64_t>(c.value)));
					switch(c.form)
					{
					case Case::Immediate:		e.emit(c.id, dst, imm(c.operand)); break;
					case Case::Register:		e.mov(src, imm(c.operand)); e.emit(c.id, dst, src); break;
					case Case::ThreeOperands:	e.mov(src, imm(static_cast<int64_t>(c.value))); e.emit(c.id, dst, src, imm(c.operand)); break;
					case Case::Single:			e.emit(c.id, dst); break;
					}
					e.cmp(x86::edi, x86::edi);	// the flags of the operation are not read
					e.ret();
					// every case folds into a move, and the move leaves what the CPU computes
					if(optimize)
					{
						EXPECT_GT(list.optimizer().constantFolding(), 0u);
						String name;
						InstAPI::instIdToString(Arch::kX64, c.id, name);
						SCOPED_TRACE(list.text());
						EXPECT_EQ(std::string::npos, list.text().find(std::string(name.data()) + " ")) << "not folded";
					}
					results[optimize] = list.run();
				}
				String name;
				InstAPI::instIdToString(Arch::kX64, c.id, name);
				EXPECT_EQ(results[0], results[1]) << name.data() << (c.wide ? " 64" : " 32") << " " << std::hex << c.value << ", " << c.operand;
			}
		}

		// Node lists and the text of the list after a pass, one case a line.
		struct ListCase
		{
			const char* name;
			std::function<void(JitEmitter&)> build;
			std::function<uint32_t(JitOptimizer&)> pass;
			const char* expected;
		};

		void runListCases(const std::vector<ListCase>& _cases)
		{
			for(const auto& c : _cases)
			{
				SCOPED_TRACE(c.name);
				NodeList list;
				c.build(list.e());
				auto optimizer = list.optimizer();
				c.pass(optimizer);
				EXPECT_EQ(std::string(c.expected), list.text());
			}
		}

		const auto folding = [](JitOptimizer& _o) { return _o.constantFolding(); };
		const auto spill = [](JitOptimizer& _o) { return _o.spillCopyPropagation(); };
		const auto dead = [](JitOptimizer& _o) { return _o.deadCodeElimination(); };
		const auto all = [](JitOptimizer& _o) { return _o.optimize(); };

		TEST(JitOptimizerConstantFolding, FoldsOnlyWhereNoFlagOrOtherPathNeedsTheInstruction)
		{
			runListCases({
				{"flags overwritten before any read",
					[](JitEmitter& e) { e.mov(eax, 5); e.add(eax, 3); e.cmp(ecx, ecx); e.ret(); },
					folding, "mov eax, 5 | mov eax, 8 | cmp ecx, ecx | ret"},
				{"and then the first move is dead",
					[](JitEmitter& e) { e.mov(eax, 5); e.add(eax, 3); e.cmp(ecx, ecx); e.ret(); },
					all, "mov eax, 8 | cmp ecx, ecx | ret"},
				{"a conditional jump reads the flags",
					[](JitEmitter& e) { const Label l = e.newLabel(); e.mov(eax, 5); e.add(eax, 3); e.jz(l); e.cmp(ecx, ecx); e.bind(l); e.ret(); },
					all, "mov eax, 5 | add eax, 3 | jz L0 | cmp ecx, ecx | L0: | ret"},
				{"sar of a known negative value",
					[](JitEmitter& e) { e.mov(ecx, 0x80000000); e.sar(ecx, 4); e.cmp(eax, eax); e.ret(); },
					folding, "mov ecx, 0x80000000 | mov ecx, 0xF8000000 | cmp eax, eax | ret"},
				{"sar of a known 64-bit value",
					[](JitEmitter& e) { e.mov(rcx, 0x80000000); e.sar(rcx, 4); e.cmp(eax, eax); e.ret(); },
					folding, "mov rcx, 0x80000000 | mov rcx, 0x8000000 | cmp eax, eax | ret"},
				{"a 64-bit or",
					[](JitEmitter& e) { e.mov(rcx, 0x80000000); e.or_(rcx, 0x1000000); e.cmp(eax, eax); e.ret(); },
					folding, "mov rcx, 0x80000000 | mov rcx, 0x81000000 | cmp eax, eax | ret"},
				{"a known source register becomes an immediate",
					[](JitEmitter& e) { e.mov(ecx, 7); e.mov(rdx, rcx); e.ret(); },
					folding, "mov ecx, 7 | mov rdx, 7 | ret"},
				{"and frees the move into it when the register is overwritten",
					[](JitEmitter& e) { e.mov(ecx, 7); e.mov(rdx, rcx); e.mov(ecx, 1); e.ret(); },
					all, "mov rdx, 7 | mov ecx, 1 | ret"},
				{"bt writes only the carry, so setz reads the add's zero flag",
					[](JitEmitter& e) { e.mov(eax, 1); e.add(eax, 3); e.bt(ecx, 2); e.setz(dl); e.mov(eax, 0); e.ret(); },
					all, "mov eax, 1 | add eax, 3 | bt ecx, 2 | setz dl | mov eax, 0 | ret"},
				{"an 8-bit write makes the register unknown",
					[](JitEmitter& e) { e.mov(eax, 1); e.mov(al, 2); e.add(eax, 3); e.cmp(ecx, ecx); e.ret(); },
					folding, "mov eax, 1 | mov al, 2 | add eax, 3 | cmp ecx, ecx | ret"},
				{"a call forgets everything",
					[](JitEmitter& e) { e.mov(eax, 1); e.call(rsi); e.add(eax, 3); e.cmp(ecx, ecx); e.ret(); },
					folding, "mov eax, 1 | call rsi | add eax, 3 | cmp ecx, ecx | ret"},
			});
		}

		// A fold into a move is made whatever the move's length: it frees the move before it for dead-code
		// elimination, and mov eax, 5 ; add eax, 3 ; cmp ; ret shrinks from 11 bytes to 8.
		TEST(JitOptimizerConstantFolding, AFoldFreesTheMoveBeforeItAndTheCodeShrinks)
		{
			size_t sizes[2] = {};
			for(const bool optimize : {false, true})
			{
				NodeList list;
				auto& e = list.e();
				e.mov(eax, 5);
				e.add(eax, 3);
				e.cmp(ecx, ecx);
				e.ret();
				if(optimize)
					list.optimizer().optimize();
				sizes[optimize] = list.size();
			}
			EXPECT_EQ(11u, sizes[0]);
			EXPECT_EQ(8u, sizes[1]);
		}

		// At a label the known values are those on which every way in agrees.
		TEST(JitOptimizerConstantFolding, StateAtALabelIsTheIntersectionOfItsPaths)
		{
			const auto build = [](const int _jumped, const int _fallen)
			{
				return [=](JitEmitter& e)
				{
					const Label l = e.newLabel();
					e.mov(eax, _jumped);
					e.jz(l);
					e.mov(eax, _fallen);
					e.bind(l);
					e.add(eax, 0x10000);
					e.cmp(ecx, ecx);
					e.ret();
				};
			};
			runListCases({
				{"1 on one path, 2 on the other", build(1, 2), folding, "mov eax, 1 | jz L0 | mov eax, 2 | L0: | add eax, 0x10000 | cmp ecx, ecx | ret"},
				{"1 on both", build(1, 1), folding, "mov eax, 1 | jz L0 | mov eax, 1 | L0: | mov eax, 0x10001 | cmp ecx, ecx | ret"},
			});
		}

		// A loop head is reached again by the jump back with what the loop body made of the registers.
		TEST(JitOptimizerConstantFolding, NothingIsFoldedAcrossTheHeadOfALoop)
		{
			NodeList list;
			auto& e = list.e();
			const Label head = e.newLabel();
			e.mov(eax, 0);
			e.bind(head);
			e.add(eax, 1);
			e.cmp(eax, 10);
			e.jne(head);
			e.ret();
			EXPECT_EQ(0u, list.optimizer().optimize());
			ASSERT_EQ("mov eax, 0 | L0: | add eax, 1 | cmp eax, 0xA | jne L0 | ret", list.text());
			EXPECT_EQ(10u, list.run());
		}

		// With 33 labels pending, one record gives way; the label it belonged to must not pass with the
		// fall-through state alone.
		TEST(JitOptimizerConstantFolding, ALabelWhoseRecordGaveWayKnowsNothing)
		{
			NodeList list;
			auto& e = list.e();
			std::vector<Label> labels;
			for(int i = 0; i < 33; ++i)
				labels.push_back(e.newLabel());
			e.mov(eax, 1);
			for(const auto& l : labels)
				e.jz(l);
			e.mov(eax, 2);
			e.bind(labels[31]);	// the 32nd record is the one replaced by the 33rd
			e.add(eax, 3);
			e.cmp(ecx, ecx);
			for(int i = 0; i < 33; ++i)
			{
				if(i != 31)
					e.bind(labels[i]);
			}
			e.ret();
			list.optimizer().constantFolding();
			const auto text = list.text();
			EXPECT_NE(std::string::npos, text.find("L31: | add eax, 3")) << text;
		}

		// An instruction without read/write information may write anything: the state is forgotten, and every
		// register counts as read. An implicit-operand form (mul writing rdx:rax) is described wrongly by the
		// database and counts as such an instruction.
		TEST(JitOptimizerUnknownInstruction, ForgetsTheStateAndKeepsEverythingLive)
		{
			{
				NodeList list;
				auto& e = list.e();
				e.mov(eax, 5);
				e.emit(InstId(x86::Inst::_kIdCount + 5), rcx);	// not an x86 instruction: its query fails
				e.add(eax, 3);
				e.mov(esi, 6);
				e.cmp(ecx, ecx);
				e.ret();
				const std::string before = list.text();
				EXPECT_EQ(0u, list.optimizer().constantFolding());
				EXPECT_EQ(0u, list.optimizer().deadCodeElimination());
				EXPECT_EQ(before, list.text());
			}
			{
				NodeList list;
				auto& e = list.e();
				e.mov(eax, 5);
				e.mov(ecx, 7);
				e.mul(rcx);
				e.add(eax, 3);
				e.cmp(ecx, ecx);
				e.ret();
				list.optimizer().optimize();
				EXPECT_NE(std::string::npos, list.text().find("add eax, 3")) << list.text();
				EXPECT_EQ(38u, list.run());
			}
		}

		TEST(JitOptimizerSpillCopies, ARestoreOfAnUnchangedRegisterIsRemovedOrBecomesAMove)
		{
			runListCases({
				{"restore into the same register",
					[](JitEmitter& e) { e.movq(xmm3, rdx); e.add(eax, 1); e.movq(rdx, xmm3); e.ret(); },
					spill, "movq xmm3, rdx | add eax, 1 | ret"},
				{"restore into another register",
					[](JitEmitter& e) { e.movq(xmm3, rdx); e.movq(rsi, xmm3); e.ret(); },
					spill, "movq xmm3, rdx | mov rsi, rdx | ret"},
				{"32-bit restore of a 64-bit copy",
					[](JitEmitter& e) { e.movq(xmm3, rdx); e.movd(esi, xmm3); e.ret(); },
					spill, "movq xmm3, rdx | mov esi, edx | ret"},
				{"64-bit restore of a 32-bit copy",
					[](JitEmitter& e) { e.movd(xmm3, edx); e.movq(rdx, xmm3); e.ret(); },
					spill, "movd xmm3, edx | mov edx, edx | ret"},
				{"a label in between",
					[](JitEmitter& e) { const Label l = e.newLabel(); e.movq(xmm3, rdx); e.bind(l); e.movq(rdx, xmm3); e.ret(); },
					spill, "movq xmm3, rdx | L0: | movq rdx, xmm3 | ret"},
				{"the register changed in between",
					[](JitEmitter& e) { e.movq(xmm3, rdx); e.add(rdx, 1); e.movq(rdx, xmm3); e.ret(); },
					spill, "movq xmm3, rdx | add rdx, 1 | movq rdx, xmm3 | ret"},
			});
		}

		TEST(JitOptimizerDeadCode, AResultOverwrittenBeforeAnyReadIsRemoved)
		{
			runListCases({
				{"overwritten, flags dead",
					[](JitEmitter& e) { e.add(eax, ecx); e.cmp(esi, esi); e.mov(eax, 5); e.ret(); },
					dead, "cmp esi, esi | mov eax, 5 | ret"},
				{"followed by a call",
					[](JitEmitter& e) { e.add(eax, ecx); e.cmp(esi, esi); e.call(rdx); e.mov(eax, 5); e.ret(); },
					dead, "add eax, ecx | cmp esi, esi | call rdx | mov eax, 5 | ret"},
				{"its flags are read",
					[](JitEmitter& e) { e.add(eax, ecx); e.setc(dl); e.mov(eax, 5); e.ret(); },
					dead, "add eax, ecx | setc dl | mov eax, 5 | ret"},
				{"a byte write keeps the rest of the register",
					[](JitEmitter& e) { e.xor_(eax, eax); e.cmp(ecx, esi); e.sete(al); e.ret(); },
					dead, "xor eax, eax | cmp ecx, esi | sete al | ret"},
				{"a memory write stays",
					[](JitEmitter& e) { e.mov(x86::dword_ptr(x86::rbx, 8), eax); e.mov(eax, 5); e.ret(); },
					dead, "mov dword ptr [rbx+8], eax | mov eax, 5 | ret"},
			});
		}

		// A block of the JIT itself: an ADD with an immediate move into N1 (the move's masking folds away) is
		// compiled smaller with the option on and ends as the interpreter's run does either way.
		TEST(JitOptimizerBlocks, TheChainOptimizesBlocksWhenTheOptionIsSet)
		{
			LogCapture log;
			Program prog;
			prog.words = {0x396f68, 0x000000, jmp(0x200)};
			prog.end = 0x200;
			prog.setup = [](Machine& _m) { _m.dsp->memWriteP(0x200, jmp(0x200)); };
			uint64_t sizes[2] = {};
			for(const bool optimizer : {false, true})
			{
				SCOPED_TRACE(optimizer);
				Pair p;
				auto& jit = p.jit.dsp->getJit();
				auto config = jit.getConfig();
				config.useOptimizer = optimizer;
				config.linkBlocks = false;	// the run stops at the jump's target
				jit.setConfig(config);
				p.randomize(7);
				p.load(prog);
				ASSERT_TRUE(p.run(prog.end));
				EXPECT_EQ("", p.differences());
				const auto* block = jit.getCurrentChain()->getBlock(0x100);
				ASSERT_NE(nullptr, block);
				sizes[optimizer] = block->codeSize;
			}
			EXPECT_LT(sizes[1], sizes[0]);
		}
	
		// The zeroing idiom stays as it is, while a folded result of 0 is a move like any other. Every word of
		// generated programs starts a block once, compiled with and without the optimizer: the optimized code is
		// smaller in all.
		TEST(JitOptimizerBlocks, ZeroingStaysAndBlocksShrink)
		{
			runListCases({
				{"xor of a known register with itself",
					[](JitEmitter& e) { e.mov(eax, 5); e.xor_(eax, eax); e.cmp(ecx, ecx); e.ret(); },
					folding, "mov eax, 5 | xor eax, eax | cmp ecx, ecx | ret"},
				{"a result of 0",
					[](JitEmitter& e) { e.mov(rax, 5); e.sub(rax, 5); e.cmp(ecx, ecx); e.ret(); },
					all, "mov rax, 0 | cmp ecx, ecx | ret"},
			});

			const Opcodes opcodes;
			uint32_t blocks = 0;
			uint64_t total[2] = {};
			for(uint64_t seed = 1; seed <= 12; ++seed)
			{
				GeneratorOptions options;
				options.interrupts = false;
				ProgramGenerator gen(opcodes, seed, options);
				const auto g = gen.generate();
				Machine machines[2];
				for(auto& m : machines)
				{
					JitConfig c = m.dsp->getJit().getConfig();
					c.useOptimizer = &m == &machines[1];
					c.linkBlocks = false;
					m.dsp->getJit().setConfig(c);
					for(size_t i = 0; i < g.program.words.size(); ++i)
						m.dsp->memWriteP(g.program.address + static_cast<TWord>(i), g.program.words[i]);
					if(g.program.setup)
						g.program.setup(m);
					m.regs().sr = g.sr;
					m.dsp->getJit().checkModeChange();
				}
				for(const auto& [start, count] : g.footprint)
				{
					for(TWord a = start; a < start + count; ++a)
					{
						uint64_t sizes[2] = {};
						for(uint32_t i = 0; i < 2; ++i)
						{
							auto* chain = machines[i].dsp->getJit().getCurrentChain();
							chain->create(a, false);
							const auto* b = chain->getBlock(a);
							sizes[i] = b && b->info.pc == a ? b->codeSize : 0;
						}
						total[0] += sizes[0];
						total[1] += sizes[1];
						blocks += sizes[0] ? 1 : 0;
					}
				}
			}
			EXPECT_GT(blocks, 400u);
			EXPECT_LT(total[1], total[0]);
		}
	}
}
