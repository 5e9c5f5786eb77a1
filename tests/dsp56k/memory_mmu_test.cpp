/*
 * Tests the host memory mappings behind the DSP memory, first through MmuHelper alone and then
 * through whole Memory objects. Results are read from outside where possible: /proc lists the open
 * shared-memory objects, mincore tells whether an address is still taken, and captured log lines
 * show which step failed. The MmuTest fixture installs the capture and removes it again. Tests
 * that need reduced process limits run in a forked child and report through its exit code, since
 * lowered hard limits and a dropped user cannot be undone in the test process.
 */
#include "dsp56k/logging.h"
#include "dsp56k/memory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/dsp56k/log_capture.h"

using namespace dsp56k;

namespace
{
	using namespace testlog;

	struct OpenShm
	{
		int fd;
		std::string target;
	};

	// Shared-memory objects this process holds open, as /proc shows their descriptors.
	std::vector<OpenShm> openShmObjects()
	{
		std::vector<OpenShm> result;
		DIR* dir = opendir("/proc/self/fd");
		if(!dir)
			return result;
		while(const dirent* e = readdir(dir))
		{
			const std::string link = std::string("/proc/self/fd/") + e->d_name;
			char buf[512] = {};
			const ssize_t len = readlink(link.c_str(), buf, sizeof(buf) - 1);
			// readlink adds no terminator and returns -1 on failure, so the length is checked
			// first and then bounds the string. rfind with position 0 is a starts-with test.
			if(len > 0 && std::string(buf, len).rfind("/dev/shm/", 0) == 0)
				result.push_back({std::atoi(e->d_name), std::string(buf, len)});
		}
		closedir(dir);
		return result;
	}

	std::string hexString(uint64_t _v)
	{
		std::stringstream ss;
		ss << std::hex << _v;
		return ss.str();
	}

	class MmuTest : public testing::Test
	{
	protected:
		void SetUp() override
		{
			g_lines.clear();
			Logging::setLogFunc(&captureLine);
		}

		void TearDown() override
		{
			Logging::setLogFunc(nullptr);
			g_lines.clear();
		}
	};

	// Runs _body in a child process; returns its exit code (or -1 when it did not exit normally).
	template<typename F> int runInChild(F&& _body)
	{
		// The child inherits a copy of unflushed stdout text and could print it a second time. It
		// leaves through _exit, which skips the exit handlers and buffers that belong to the
		// parent.
		fflush(stdout);
		const pid_t pid = fork();
		if(pid == 0)
			_exit(_body());
		int status = 0;
		waitpid(pid, &status, 0);
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	// The board's memory must show one shared external word in all three areas.
	bool externalWordIsShared(Memory& _mem)
	{
		// Writes through Y and reads back through X and P. The word just below, 0x1ffff, must
		// still be zero, so this needs a fresh Memory; it shows that the write did not spill below
		// the shared range.
		EMemArea area = MemArea_Y;
		_mem.dspWrite(area, 0x20000, 0x5a5a5a);
		return _mem.get(MemArea_X, 0x20000) == 0x5a5a5a && _mem.get(MemArea_P, 0x20000) == 0x5a5a5a &&
			_mem.get(MemArea_X, 0x1ffff) == 0;
	}
}

TEST_F(MmuTest, BackingStoreIsNamedAfterProcessObjectAndCounterAndUnlinkedAtOnce)
{
	MmuHelper first;
	MmuHelper second;

	ASSERT_TRUE(first.createBackingStore(0x10000));
	ASSERT_TRUE(second.createBackingStore(0x20000));
	EXPECT_TRUE(g_lines.empty());

	const std::string pid = hexString(static_cast<uint64_t>(getpid()));
	int counters[2] = {-1, -1};
	off_t sizes[2] = {0, 0};

	for(const auto& shm : openShmObjects())
	{
		for(int i = 0; i < 2; ++i)
		{
			const auto* helper = i == 0 ? &first : &second;
			const std::string prefix = "/dev/shm/dsp_" + pid + "_" + hexString(reinterpret_cast<uintptr_t>(helper)) + "_";
			// Linux appends this to the link target of a file that is open but already unlinked,
			// so a match proves the early unlink as well as the name.
			const std::string suffix = " (deleted)";
			const std::string& t = shm.target;
			// The strict size comparison leaves at least one character for the counter and keeps
			// prefix and suffix from overlapping.
			if(t.size() > prefix.size() + suffix.size() && t.compare(0, prefix.size(), prefix) == 0 &&
				t.compare(t.size() - suffix.size(), suffix.size(), suffix) == 0)
			{
				const std::string counter = t.substr(prefix.size(), t.size() - prefix.size() - suffix.size());
				ASSERT_EQ(counter.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
				counters[i] = static_cast<int>(std::stoul(counter, nullptr, 16));
				struct stat st{};
				fstat(shm.fd, &st);
				sizes[i] = st.st_size;
			}
		}
	}

	ASSERT_GE(counters[0], 0) << "no unlinked object named after the first helper";
	ASSERT_GE(counters[1], 0) << "no unlinked object named after the second helper";
	EXPECT_EQ(counters[1], counters[0] + 1);
	EXPECT_EQ(sizes[0], 0x10000);
	EXPECT_EQ(sizes[1], 0x20000);

	// closing releases the object
	first.closeBackingStore();
	// The two helpers are released by different calls on purpose of coverage: closing the store
	// and releasing everything must both drop the descriptor.
	second.releaseAll();
	for(const auto& shm : openShmObjects())
		EXPECT_EQ(shm.target.find("dsp_" + pid + "_"), std::string::npos) << shm.target;
}

TEST_F(MmuTest, BoardMemoryUsesSixMegabyteStoreAndOneReservation)
{
	EXPECT_EQ(MemoryBuffer::backingStoreBytes(0x40000, 0x20000, 0x20000), 0x600000u);

	const std::string prefix = "/dev/shm/dsp_" + hexString(static_cast<uint64_t>(getpid())) + "_";
	const auto countObjects = [&]
	{
		int n = 0;
		for(const auto& shm : openShmObjects())
		{
			if(shm.target.rfind(prefix, 0) == 0)
			{
				struct stat st{};
				fstat(shm.fd, &st);
				EXPECT_EQ(st.st_size, 0x600000);
				++n;
			}
		}
		return n;
	};

	// Other objects of this process may already be open, so the checks compare against this count
	// and not against zero.
	const int before = countObjects();
	{
		DefaultMemoryValidator validator;
		Memory mem(validator, 0x40000, 0x40000, 0x20000);
		ASSERT_TRUE(mem.hasMmuBuffer());
		EXPECT_EQ(countObjects(), before + 1);

		const auto* buffer = mem.getMmuBuffer();
		ASSERT_NE(buffer, nullptr);
		EXPECT_EQ(buffer->getReservedSize(), MemoryBuffer::kReservedBytes);
		EXPECT_EQ(static_cast<void*>(buffer->getX()), buffer->getReservedBase());

		// the mappings cover the whole reservation without overlap
		size_t covered = 0;
		// Holds the address where the next region has to start. A gap or an overlap breaks the
		// equality in the loop, which relies on the regions coming in ascending address order.
		uintptr_t end = reinterpret_cast<uintptr_t>(buffer->getReservedBase());
		for(const auto& [address, length] : buffer->getMappedRegions())
		{
			EXPECT_EQ(reinterpret_cast<uintptr_t>(address), end);
			end = reinterpret_cast<uintptr_t>(address) + length;
			covered += length;
		}
		EXPECT_EQ(covered, MemoryBuffer::kReservedBytes);
	}
	EXPECT_EQ(countObjects(), before);
}

TEST_F(MmuTest, MapAndUnmapRegionsInsideTheReservation)
{
	MmuHelper mmu;
	auto* base = static_cast<uint8_t*>(mmu.reserveAddressRange(0x40000));
	ASSERT_NE(base, nullptr);
	ASSERT_TRUE(mmu.createBackingStore(0x2000));

	// two views of the same page
	auto* a = static_cast<TWord*>(mmu.mapRegion(0x1000, 0x1000, base));
	auto* b = static_cast<TWord*>(mmu.mapRegion(0x1000, 0x1000, base + 0x10000));
	ASSERT_EQ(static_cast<void*>(a), base);
	ASSERT_EQ(static_cast<void*>(b), base + 0x10000);
	a[7] = 0x123456;
	EXPECT_EQ(b[7], 0x123456u);
	EXPECT_EQ(mmu.getMappedRegions().size(), 2u);

	// mapping the same place again keeps one record
	EXPECT_EQ(mmu.mapRegion(0x0, 0x1000, base), base);
	EXPECT_EQ(mmu.getMappedRegions().size(), 2u);
	EXPECT_TRUE(g_lines.empty());

	EXPECT_TRUE(mmu.unmapRegion(base + 0x10000));
	EXPECT_EQ(mmu.getMappedRegions().size(), 1u);

	// the hole is an inaccessible placeholder, not a gap another allocation could take
	unsigned char residency = 0;
	// mincore fails for addresses that are not mapped, so 0 means the range is still held. After
	// releaseAll the same kind of call has to return -1.
	EXPECT_EQ(mincore(base + 0x10000, 0x1000, &residency), 0);

	EXPECT_FALSE(mmu.unmapRegion(base + 0x10000));
	ASSERT_EQ(g_lines.size(), 1u);
	EXPECT_EQ(textOf(g_lines[0], "unmapRegion"), "MmuHelper: Failed to unmap memory, pointer not found");

	mmu.releaseAll();
	EXPECT_TRUE(mmu.getMappedRegions().empty());
	EXPECT_EQ(mmu.getReservedBase(), nullptr);
	EXPECT_EQ(mincore(base, 0x1000, &residency), -1);
}

TEST_F(MmuTest, MappingFailuresAreLoggedAndReturnNull)
{
	MmuHelper mmu;
	auto* base = static_cast<uint8_t*>(mmu.reserveAddressRange(0x10000));
	ASSERT_NE(base, nullptr);
	ASSERT_TRUE(mmu.createBackingStore(0x2000));

	struct Case { const char* name; size_t offset; size_t bytes; void* at; const char* err; };
	// 22 is EINVAL on Linux, while the two ranges outside the reservation report 0. The last case
	// starts inside, but 0xf000 + 0x2000 = 0x11000 runs past the 0x10000 reserved bytes.
	const Case cases[] =
	{
		{"misaligned address", 0, 0x1000, base + 0x10, "22"},
		{"misaligned offset", 0x10, 0x1000, base, "22"},
		{"outside reservation", 0, 0x1000, base + 0x10000, "0"},
		{"reaching past reservation", 0, 0x2000, base + 0xf000, "0"},
	};

	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		g_lines.clear();
		EXPECT_EQ(mmu.mapRegion(c.offset, c.bytes, c.at), nullptr);
		ASSERT_EQ(g_lines.size(), 1u);
		const std::string text = textOf(g_lines[0], "mapRegion");
		const std::string expectedStart = std::string("MmuHelper: Failed to create memory mapping, err ") + c.err + ", ptr=";
		EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
		EXPECT_NE(text.find(" but requested " + hexString(reinterpret_cast<uintptr_t>(c.at))), std::string::npos) << text;
	}
	EXPECT_TRUE(mmu.getMappedRegions().empty());
}

TEST_F(MmuTest, UnmappableMirrorLeavesTheFallbackLayoutAfterLoggingTheFailure)
{
	// 0x10 words are not a whole page
	DefaultMemoryValidator validator;
	Memory mem(validator, 0x40000, 0x40000, 0x20000, nullptr, {{0x10, 0x10, 0x30000}});

	EXPECT_FALSE(mem.hasMmuBuffer());
	ASSERT_EQ(g_lines.size(), 2u);
	// 52 is the length of the expected text; the pointer values after it differ from run to run.
	EXPECT_EQ(textOf(g_lines[0], "mapRegion").substr(0, 52), "MmuHelper: Failed to create memory mapping, err 22, ");
	EXPECT_EQ(textOf(g_lines[1], "Memory"), "Memory mirrors are not available without the host MMU, they are ignored");
	EXPECT_TRUE(externalWordIsShared(mem));
}

TEST_F(MmuTest, WindowsWorkWhenPagesCannotBeLocked)
{
	const int rc = runInChild([]
	{
		// an unprivileged user with no lock allowance at all
		if(geteuid() == 0 && setuid(65534) != 0)
			return 3;
		const rlimit noLock{0, 0};
		if(setrlimit(RLIMIT_MEMLOCK, &noLock) != 0)
			return 3;

		void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		// Probes that locking really fails now; if it still succeeds, the Memory below would prove
		// nothing.
		if(page == MAP_FAILED || mlock(page, 4096) == 0)
			return 3;

		Logging::setLogFunc([](const std::string&) {});
		DefaultMemoryValidator validator;
		Memory mem(validator, 0x40000, 0x40000, 0x20000);
		if(!mem.hasMmuBuffer())
			return 1;
		return externalWordIsShared(mem) ? 0 : 2;
	});

	if(rc == 3)
		GTEST_SKIP() << "mlock cannot be made to fail here (it succeeds, or a sanitizer intercepts it)";
	EXPECT_EQ(rc, 0) << "1: no host windows, 2: external range not shared";
}

#if !defined(__SANITIZE_ADDRESS__)
TEST_F(MmuTest, RefusedReservationFallsBackToTheFlatArray)
{
	const int rc = runInChild([]
	{
		// leave far less address space than the 192 MB reservation needs
		size_t vmSize = 0;
		std::ifstream status("/proc/self/status");
		for(std::string line; std::getline(status, line);)
		{
			// The kernel gives VmSize in kB, hence the factor 1024. stoul skips the leading blanks
			// and stops at the unit.
			if(line.rfind("VmSize:", 0) == 0)
				vmSize = std::stoul(line.substr(7)) * 1024;
		}
		if(!vmSize)
			return 3;
		// Allows 0x4000000 bytes, 64 MB, on top of current use: too little for the reservation,
		// while the fallback array must still fit.
		const rlimit limit{vmSize + 0x4000000, vmSize + 0x4000000};
		if(setrlimit(RLIMIT_AS, &limit) != 0)
			return 3;

		// The child has its own copy of g_lines after the fork, so the log has to be checked here
		// and not in the parent.
		g_lines.clear();
		Logging::setLogFunc(&captureLine);
		DefaultMemoryValidator validator;
		Memory mem(validator, 0x40000, 0x40000, 0x20000);
		if(mem.hasMmuBuffer())
			return 1;
		if(g_lines.size() != 1 || textOf(g_lines[0], "reserveAddressRange") != "MmuHelper: mmap failed to reserve address range")
			return 2;
		return externalWordIsShared(mem) ? 0 : 4;
	});

	if(rc == 3)
		GTEST_SKIP() << "could not limit the address space";
	EXPECT_EQ(rc, 0) << "1: windows despite the limit, 2: wrong log, 4: external range not shared";
}
#endif
