// Runs a fuzz target without libFuzzer (g++ has none): replays the files named on the command line, or
// feeds the target seeded random and mutated inputs until a case or time bound. The options are spelled
// as libFuzzer spells them, so one command line serves both builds. An input that kills the process
// (sanitizer report, signal, timeout) is written to a file first, so it can be replayed.

#include <algorithm>
#include <bit>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size);
extern "C" int LLVMFuzzerInitialize(int* _argc, char*** _argv) __attribute__((weak));
// Present only when a sanitizer runtime is linked in.
extern "C" void __sanitizer_set_death_callback(void (*_callback)()) __attribute__((weak));

// g++ links ASan and UBSan as two runtimes, and the death callback reaches only ASan's: UBSan aborts instead,
// which the SIGABRT handler sees.
extern "C" const char* __ubsan_default_options()
{
	return "print_stacktrace=1:abort_on_error=1";
}

namespace
{
	using Bytes = std::vector<uint8_t>;

	struct Options
	{
		uint64_t seed = 1;
		int64_t runs = -1;          // cases; -1: no bound
		double maxTotalTime = 0.0;  // seconds; 0: no bound
		size_t maxLen = 4096;       // bytes of a generated input
		unsigned timeout = 1200;    // seconds for one input
		std::string artifactPrefix;
		std::string dict;
		std::vector<std::string> files;  // replayed one by one
		std::vector<std::string> dirs;   // seeds for the mutator
	};

	// What a signal handler needs to save the input that was running; written only between cases.
	struct Current
	{
		const uint8_t* data = nullptr;
		size_t size = 0;
		char path[4096] = {};
		const char* kind = "crash";
	} g_current;

	bool parseNumber(std::string_view _text, uint64_t& _out)
	{
		if (_text.empty())
			return false;
		char* end = nullptr;
		const std::string s(_text);
		_out = std::strtoull(s.c_str(), &end, 10);
		return end && *end == 0;
	}

	bool parseOptions(int _argc, char** _argv, Options& _o)
	{
		for (int i = 1; i < _argc; ++i)
		{
			const std::string_view a(_argv[i]);
			if (a.empty() || a[0] != '-')
			{
				std::error_code ec;
				if (std::filesystem::is_directory(a, ec))
					_o.dirs.emplace_back(a);
				else
					_o.files.emplace_back(a);
				continue;
			}
			const size_t eq = a.find('=');
			const std::string_view name = a.substr(1, eq == std::string_view::npos ? std::string_view::npos : eq - 1);
			const std::string_view value = eq == std::string_view::npos ? std::string_view() : a.substr(eq + 1);
			uint64_t n = 0;
			if (name == "seed" && parseNumber(value, n))
				_o.seed = n;
			else if (name == "runs" && parseNumber(value, n))
				_o.runs = static_cast<int64_t>(n);
			else if (name == "max_total_time" && parseNumber(value, n))
				_o.maxTotalTime = static_cast<double>(n);
			else if (name == "max_len" && parseNumber(value, n))
				_o.maxLen = static_cast<size_t>(n);
			else if (name == "timeout" && parseNumber(value, n))
				_o.timeout = static_cast<unsigned>(n);
			else if (name == "artifact_prefix")
				_o.artifactPrefix = value;
			else if (name == "dict")
				_o.dict = value;
			else if (name == "help")
				return false;
			else
				std::fprintf(stderr, "fuzz: ignoring option %s (not known to this driver)\n", _argv[i]);
		}
		return true;
	}

	bool readFile(const std::string& _path, Bytes& _out)
	{
		std::ifstream in(_path, std::ios::binary);
		if (!in)
			return false;
		_out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
		return true;
	}

	// libFuzzer's dictionary format: one "token" a line (optionally name="token"), with \\, \" and \xNN.
	std::vector<Bytes> readDict(const std::string& _path)
	{
		std::vector<Bytes> tokens;
		std::ifstream in(_path);
		std::string line;
		while (std::getline(in, line))
		{
			const size_t open = line.find('"');
			const size_t close = line.rfind('"');
			if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open)
				continue;
			Bytes t;
			for (size_t i = open + 1; i < close; ++i)
			{
				if (line[i] != '\\' || i + 1 >= close)
				{
					t.push_back(static_cast<uint8_t>(line[i]));
					continue;
				}
				++i;
				if (line[i] == 'x' && i + 2 < close)
				{
					t.push_back(static_cast<uint8_t>(std::strtoul(line.substr(i + 1, 2).c_str(), nullptr, 16)));
					i += 2;
				}
				else
					t.push_back(static_cast<uint8_t>(line[i]));
			}
			if (!t.empty())
				tokens.push_back(std::move(t));
		}
		return tokens;
	}

	// Async-signal-safe: open, write, close only.
	void saveCurrent()
	{
		if (!g_current.path[0] || (!g_current.data && g_current.size))
			return;
		const int fd = ::open(g_current.path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (fd < 0)
			return;
		size_t done = 0;
		while (done < g_current.size)
		{
			const ssize_t n = ::write(fd, g_current.data + done, g_current.size - done);
			if (n <= 0)
				break;
			done += static_cast<size_t>(n);
		}
		::close(fd);
		const char* parts[] = {"fuzz: ", g_current.kind, "; input written to ", g_current.path, "\n"};
		for (const char* p : parts)
			if (::write(STDERR_FILENO, p, std::strlen(p)) < 0)
				break;
	}

	void onDeath()
	{
		saveCurrent();
	}

	void onSignal(int _signal)
	{
		if (_signal == SIGALRM)
			g_current.kind = "timeout";
		saveCurrent();
		std::signal(_signal == SIGALRM ? SIGABRT : _signal, SIG_DFL);
		std::raise(_signal == SIGALRM ? SIGABRT : _signal);
	}

	void installHandlers()
	{
		if (__sanitizer_set_death_callback)
			__sanitizer_set_death_callback(onDeath);
		// The sanitizers report faults themselves and then call onDeath; without them, catch the signals here.
		std::vector<int> signals = {SIGABRT, SIGALRM};
		if (!__sanitizer_set_death_callback)
			signals.insert(signals.end(), {SIGSEGV, SIGBUS, SIGFPE, SIGILL});
		for (int s : signals)
			std::signal(s, onSignal);
	}

	// Runs one input under the per-input time bound, leaving what the fault handlers need to save it.
	// A replayed input is a file already: _case < 0 saves nothing.
	void runOne(const Options& _o, const Bytes& _input, int64_t _case)
	{
		g_current.data = _input.data();
		g_current.size = _input.size();
		g_current.kind = "crash";
		g_current.path[0] = 0;
		if (_case >= 0)
			std::snprintf(g_current.path, sizeof(g_current.path), "%scrash-seed%llu-case%lld", _o.artifactPrefix.c_str(),
				static_cast<unsigned long long>(_o.seed), static_cast<long long>(_case));
		alarm(_o.timeout);
		LLVMFuzzerTestOneInput(_input.data(), _input.size());
		alarm(0);
		// the input dies with the caller; a leak report at exit must not write it
		g_current.path[0] = 0;
		g_current.data = nullptr;
		g_current.size = 0;
	}

	class Mutator
	{
	public:
		Mutator(uint64_t _seed, size_t _maxLen, std::vector<Bytes> _dict) : m_rng(_seed), m_maxLen(_maxLen), m_dict(std::move(_dict)) {}

		// Short inputs far more often than long ones: every length class up to maxLen is as likely.
		Bytes random()
		{
			size_t cap = 1;
			const size_t classes = static_cast<size_t>(std::bit_width(m_maxLen));
			cap <<= below(classes + 1);
			Bytes b(std::min(below(cap + 1), m_maxLen));
			for (auto& v : b)
				v = static_cast<uint8_t>(m_rng());
			return b;
		}

		Bytes mutate(const Bytes& _parent, const std::vector<Bytes>& _corpus)
		{
			Bytes b = _parent;
			const size_t steps = 1 + below(8);
			for (size_t i = 0; i < steps; ++i)
				mutateOnce(b, _corpus);
			if (b.size() > m_maxLen)
				b.resize(m_maxLen);
			return b;
		}

		size_t below(size_t _n) { return _n ? static_cast<size_t>(m_rng() % _n) : 0; }
		bool chance(size_t _oneIn) { return below(_oneIn) == 0; }

	private:
		void mutateOnce(Bytes& _b, const std::vector<Bytes>& _corpus)
		{
			// Values at the edges of 8, 16, 32 and 64-bit ranges find most off-by-one and overflow faults.
			static constexpr uint64_t kInteresting[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF,
				0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000, ~0ull};
			switch (below(_b.empty() ? 3 : 9))
			{
			case 0:  // insert random bytes
			{
				const size_t n = 1 + below(16);
				const size_t at = below(_b.size() + 1);
				Bytes r(n);
				for (auto& v : r)
					v = static_cast<uint8_t>(m_rng());
				_b.insert(_b.begin() + static_cast<ptrdiff_t>(at), r.begin(), r.end());
				break;
			}
			case 1:  // insert a whole dictionary token, or a piece of another input
			{
				const size_t at = below(_b.size() + 1);
				if (!m_dict.empty() && chance(2))
				{
					const Bytes& t = m_dict[below(m_dict.size())];
					_b.insert(_b.begin() + static_cast<ptrdiff_t>(at), t.begin(), t.end());
					break;
				}
				if (_corpus.empty())
					break;
				const Bytes& src = _corpus[below(_corpus.size())];
				if (src.empty())
					break;
				const size_t from = below(src.size());
				const size_t n = 1 + below(src.size() - from);
				const auto first = src.begin() + static_cast<ptrdiff_t>(from);
				// src may be the input's own parent: copy before inserting
				const Bytes piece(first, first + static_cast<ptrdiff_t>(n));
				_b.insert(_b.begin() + static_cast<ptrdiff_t>(at), piece.begin(), piece.end());
				break;
			}
			case 2:  // an interesting value, little or big endian
			{
				const size_t width = size_t(1) << below(4);
				const uint64_t v = kInteresting[below(std::size(kInteresting))];
				const bool big = chance(2);
				if (_b.size() < width)
					_b.resize(width);
				const size_t at = below(_b.size() - width + 1);
				for (size_t k = 0; k < width; ++k)
					_b[at + (big ? width - 1 - k : k)] = static_cast<uint8_t>(v >> (8 * k));
				break;
			}
			case 3:  // flip a bit
				_b[below(_b.size())] ^= static_cast<uint8_t>(1u << below(8));
				break;
			case 4:  // set a random byte
				_b[below(_b.size())] = static_cast<uint8_t>(m_rng());
				break;
			case 5:  // add or subtract a small number
				_b[below(_b.size())] += static_cast<uint8_t>(below(70) - 35);
				break;
			case 6:  // erase a range
			{
				const size_t at = below(_b.size());
				const size_t n = 1 + below(std::min<size_t>(_b.size() - at, 64));
				_b.erase(_b.begin() + static_cast<ptrdiff_t>(at), _b.begin() + static_cast<ptrdiff_t>(at + n));
				break;
			}
			case 7:  // repeat a range in place
			{
				const size_t at = below(_b.size());
				const size_t n = 1 + below(std::min<size_t>(_b.size() - at, 64));
				const Bytes piece(_b.begin() + static_cast<ptrdiff_t>(at), _b.begin() + static_cast<ptrdiff_t>(at + n));
				const size_t times = 1 + below(8);
				for (size_t k = 0; k < times && _b.size() < m_maxLen; ++k)
					_b.insert(_b.begin() + static_cast<ptrdiff_t>(at), piece.begin(), piece.end());
				break;
			}
			default:  // overwrite a range with a copy of another part
			{
				const size_t n = 1 + below(std::min<size_t>(_b.size(), 32));
				const size_t from = below(_b.size() - n + 1);
				const size_t to = below(_b.size() - n + 1);
				std::memmove(_b.data() + to, _b.data() + from, n);
				break;
			}
			}
		}

		std::mt19937_64 m_rng;
		size_t m_maxLen;
		std::vector<Bytes> m_dict;
	};

	void usage(const char* _argv0)
	{
		std::fprintf(stderr,
			"usage: %s [-seed=N] [-runs=N] [-max_total_time=S] [-max_len=N] [-timeout=S] [-artifact_prefix=P] "
			"[-dict=FILE] [FILE|DIR...]\n"
			"  FILEs are replayed once each; DIRs hold seed inputs for the mutator.\n", _argv0);
	}
}

int main(int _argc, char** _argv)
{
	Options o;
	if (!parseOptions(_argc, _argv, o))
	{
		usage(_argv[0]);
		return 2;
	}
	if (LLVMFuzzerInitialize)
		LLVMFuzzerInitialize(&_argc, &_argv);
	installHandlers();

	if (!o.files.empty())
	{
		for (const auto& f : o.files)
		{
			Bytes b;
			if (!readFile(f, b))
			{
				std::fprintf(stderr, "fuzz: cannot read %s\n", f.c_str());
				return 2;
			}
			std::fprintf(stderr, "fuzz: replaying %s (%zu bytes)\n", f.c_str(), b.size());
			runOne(o, b, -1);
		}
		return 0;
	}

	std::vector<Bytes> corpus;
	for (const auto& d : o.dirs)
	{
		std::vector<std::filesystem::path> names;
		for (const auto& e : std::filesystem::directory_iterator(d))
			if (e.is_regular_file())
				names.push_back(e.path());
		std::sort(names.begin(), names.end());  // the same order on every machine keeps a seed's cases the same
		for (const auto& p : names)
		{
			Bytes b;
			if (readFile(p.string(), b))
				corpus.push_back(std::move(b));
		}
	}
	const size_t seeds = corpus.size();
	Mutator mutator(o.seed, o.maxLen, o.dict.empty() ? std::vector<Bytes>{} : readDict(o.dict));

	const auto start = std::chrono::steady_clock::now();
	const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
	uint64_t cases = 0;
	Bytes input;
	// The seeds themselves first, as libFuzzer does.
	for (; cases < seeds && (o.runs < 0 || cases < static_cast<uint64_t>(o.runs)); ++cases)
		runOne(o, corpus[cases], static_cast<int64_t>(cases));
	for (; o.runs < 0 || cases < static_cast<uint64_t>(o.runs); ++cases)
	{
		if ((cases & 63) == 0 && o.maxTotalTime > 0.0 && elapsed() >= o.maxTotalTime)
			break;
		if (corpus.empty() || mutator.chance(8))
			input = mutator.random();
		else
			input = mutator.mutate(corpus[mutator.below(corpus.size())], corpus);
		runOne(o, input, static_cast<int64_t>(cases));
		// Without coverage feedback a few children join the pool, so mutations can stack over generations;
		// the seeds are never replaced.
		if (mutator.chance(32))
		{
			if (corpus.size() < seeds + 256)
				corpus.push_back(input);
			else
				corpus[seeds + mutator.below(256)] = input;
		}
	}
	std::fprintf(stderr, "fuzz: %llu cases in %.1f s with seed %llu, none failed\n", static_cast<unsigned long long>(cases),
		elapsed(), static_cast<unsigned long long>(o.seed));
	return 0;
}
