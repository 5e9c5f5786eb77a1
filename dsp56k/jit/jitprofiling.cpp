/*
 * Writes a text listing of each compiled block's DSP instructions without making the compiling
 * thread wait for disassembly or file output. addJitBlock picks a file name and queues the
 * instructions; writerLoop, on its own thread, takes the jobs in order, disassembles them and
 * writes the files. The destructor queues an empty job to end that thread. The writer reads the
 * DSP through a reference, so the DSP must outlive this object.
 */
#include "dsp56k/jit/jitprofiling.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "dsp56k/disassembler.h"
#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblockinfo.h"
#include "dsp56k/jit/jitcpu.h"
#include "dsp56k/logging.h"
#include "dsp56k/threadtools.h"

namespace dsp56k
{
	JitProfilingSupport::JitProfilingSupport(const DSP& _dsp, const std::string& _outputFolder)
		: m_dsp(_dsp), m_folder(listingFolder(_outputFolder))
	{
		// The thread starts in the body, once all members it uses have been built. The error code
		// is kept while the message is made uniform.
		try
		{
			if(jitTestSeams().failProfilingThread)
				throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
			m_writer = std::thread([this] { writerLoop(); });
		}
		catch(const std::system_error& e)
		{
			throw std::system_error(e.code(), "thread constructor failed");
		}
	}

	JitProfilingSupport::~JitProfilingSupport()
	{
		// The stop job goes in behind the listings already queued, so those are written before
		// join returns.
		m_jobs.push_back(FileInfo{});
		m_writer.join();
	}

	std::string JitProfilingSupport::listingFolder(const std::string& _requested)
	{
		if(_requested.empty())
			return {};
		std::error_code ec;
		// Resolving the path first exposes roots in disguise: on Linux, /tmp/.. becomes / and is
		// refused. Parts of the path that do not exist yet are accepted.
		const auto p = std::filesystem::weakly_canonical(std::filesystem::path(_requested), ec);
		if(ec || p.empty() || p == p.root_path())
			return {};
		return p.string();
	}

	std::string JitProfilingSupport::listingStem(const uint32_t _start, const uint32_t _size, const uint32_t _n, const uint32_t _endReason)
	{
		char stem[64];
		// The end is inclusive: start 0x100, size 0x10 and count 1 give 000100-00010f_1. The count
		// is hexadecimal too, so the tenth listing ends in _a.
		std::snprintf(stem, sizeof(stem), "%06x-%06x_%x", _start, _start + _size - 1, _n);
		std::string s(stem);
		if(_endReason == JitBlockInfo::EndWritesP)
			s += "_P";
		else if(_endReason == JitBlockInfo::EndLoopEnd)
			s += "_L";
		return s;
	}

	void JitProfilingSupport::addJitBlock(const JitBlockInfo& _info, std::vector<InstructionInfo>&& _instructions)
	{
		// Counted even when no folder is set. The number keeps a block compiled again at the same
		// address from overwriting its earlier listing.
		const uint32_t n = ++m_listingCounts[_info.pc];
		if(m_folder.empty())
		{
			// never into the file-system root or the working directory by accident
			if(!m_refusalLogged)
				LOG("No folder for JIT listings, none are written");
			m_refusalLogged = true;
			return;
		}
		m_jobs.push_back(FileInfo{m_folder + "/" + listingStem(_info.pc, _info.size, n, _info.endReason) + ".asm", std::move(_instructions)});
	}

	void JitProfilingSupport::addFunction(const char* _name, const void* _code, const size_t _size)
	{
		m_functions.push_back({_name, _code, _size});
	}

	uint32_t JitProfilingSupport::getListingCount(const uint32_t _pc) const
	{
		const auto it = m_listingCounts.find(_pc);
		return it == m_listingCounts.end() ? 0 : it->second;
	}

	void JitProfilingSupport::writerLoop()
	{
		ThreadTools::setCurrentThreadName("jitSourceWriter");

		Opcodes opcodes;
		Disassembler disasm(opcodes);
		disasm.addSymbols(m_dsp.memory());
		m_dsp.getPeriph(0)->setSymbols(disasm);
		m_dsp.getPeriph(1)->setSymbols(disasm);

		while(true)
		{
			FileInfo job = m_jobs.pop_front();
			if(job.fileName.empty())
				break;

			std::ofstream out(job.fileName, std::ios::trunc);
			// A file that cannot be opened, for instance because the folder does not exist, costs
			// just this listing; the thread goes on with the next job.
			if(!out)
				continue;

			out << "<prolog>\n";
			for(const auto& i : job.instructions)
			{
				if(!i.text.empty())
				{
					out << "<" << i.text << ">\n";
					continue;
				}
				std::string line;
				disasm.disassemble(line, i.opcode, i.extensionWord, 0, 0, i.pc);
				out << line << "\n";
				// For an entry covering two instructions, extensionWord holds the opcode of the
				// second, which is disassembled as an instruction of its own at the next address.
				if(i.instructionCount == 2)
				{
					line.clear();
					disasm.disassemble(line, i.extensionWord, 0, 0, 0, i.pc + 1);
					out << line << "\n";
				}
			}
			out << "<epilog>\n";
		}
	}
}
