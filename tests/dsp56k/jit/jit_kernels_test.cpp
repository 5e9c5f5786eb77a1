// The benchmark kernels (bench/jit_kernels.h) run through compiled blocks, with the optimizer on and off, and
// through the interpreter from identical states: both must end each pass alike, and every word must run as
// host code, or the benchmark would measure the interpreter's handlers.

#include <gtest/gtest.h>

#include <string>

#include "jit_fixture.h"

#include "bench/jit_kernels.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr uint32_t kPasses = 2;
		// the longest pass is the MAC loop's 12,288 instructions
		constexpr uint32_t kMaxSteps = 20000;

		struct KernelCase
		{
			size_t kernel;
			bool optimizer;
		};

		class JitKernels : public ::testing::TestWithParam<KernelCase> {};

		TEST_P(JitKernels, EveryPassEndsAsInTheInterpreterAndRunsAsHostCode)
		{
			const auto& k = jitkernels::kernels()[GetParam().kernel];
			Pair p(k.periph56362, 0x1800);
			JitConfig c = p.jit.dsp->getJit().getConfig();
			c.useOptimizer = GetParam().optimizer;
			p.jit.dsp->getJit().setConfig(c);

			// what the kernel does not set is random, but the same in both
			p.randomize(1);
			for(auto* m : {&p.jit, &p.ref})
				k.load(*m->dsp);

			for(uint32_t pass = 0; pass < kPasses; ++pass)
			{
				SCOPED_TRACE("pass " + std::to_string(pass));
				for(auto* m : {&p.jit, &p.ref})
				{
					k.startPass(*m->dsp);
					m->regs().pc = k.origin;
				}
				ASSERT_TRUE(p.run(k.end, kMaxSteps));
				EXPECT_EQ("", p.differences());
			}
			// the program control kernel's subroutine is at P:$180
			EXPECT_EQ(0u, chainFallbackWords(p.jit, k.origin, 0x200));
		}

		std::vector<KernelCase> everyKernel()
		{
			std::vector<KernelCase> cases;
			for(size_t i = 0; i < jitkernels::kernels().size(); ++i)
				for(const bool optimizer : {true, false})
					cases.push_back({i, optimizer});
			return cases;
		}

		INSTANTIATE_TEST_SUITE_P(Bench, JitKernels, ::testing::ValuesIn(everyKernel()),
			[](const ::testing::TestParamInfo<KernelCase>& _i)
			{
				return std::string(jitkernels::kernels()[_i.param.kernel].name) + (_i.param.optimizer ? "" : "NoOptimizer");
			});
	}
}
