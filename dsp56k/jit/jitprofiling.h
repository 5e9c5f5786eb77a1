#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <asmjit/core.h>

#include "dsp56k/ringbuffer.h"

namespace dsp56k
{
	class DSP;
	struct JitBlockInfo;

	// Companion of the JIT for runs under an external profiler: writes a listing of every compiled block's
	// DSP instructions on a thread of its own. No profiler is ever detected here, so the Jit never creates it.
	class JitProfilingSupport
	{
	public:
		// One DSP instruction of a block, or a marker of a piece of block code (pc 0xffffffff, text set: "loop",
		// "ccrUpdate", "release", "jump"), with the labels around its host code and their offsets in the block.
		struct InstructionInfo
		{
			uint32_t pc = 0xffffffff;
			uint32_t opcode = 0;
			uint32_t extensionWord = 0;
			uint32_t length = 0;
			uint32_t instructionCount = 1;
			asmjit::Label begin;
			asmjit::Label end;
			uint64_t beginOffset = 0;
			uint64_t endOffset = 0;
			std::string text;

			static InstructionInfo instruction(const uint32_t _pc, const uint32_t _opcode, const uint32_t _extensionWord, const uint32_t _length, const uint32_t _count)
			{
				InstructionInfo i;
				i.pc = _pc;
				i.opcode = _opcode;
				i.extensionWord = _extensionWord;
				i.length = _length;
				i.instructionCount = _count;
				return i;
			}
			static InstructionInfo marker(const char* _text)
			{
				InstructionInfo i;
				i.text = _text;
				return i;
			}
		};

		// One listing to write; an empty file name stops the writer.
		struct FileInfo
		{
			std::string fileName;
			std::vector<InstructionInfo> instructions;
		};

		static bool isBeingProfiled() { return false; }

		// Listings go to _outputFolder; an empty folder or the file-system root writes nothing (logged once). A
		// writer thread that cannot start throws a system error, "thread constructor failed".
		explicit JitProfilingSupport(const DSP& _dsp, const std::string& _outputFolder = {});
		JitProfilingSupport(const JitProfilingSupport&) = delete;
		JitProfilingSupport& operator=(const JitProfilingSupport&) = delete;
		~JitProfilingSupport();

		void addJitBlock(const JitBlockInfo& _info, std::vector<InstructionInfo>&& _instructions);
		// A function of generated code other than a block (the trampolines): recorded by name and size.
		void addFunction(const char* _name, const void* _code, size_t _size);
		struct FunctionInfo
		{
			std::string name;
			const void* code;
			size_t size;
		};
		const std::vector<FunctionInfo>& getFunctions() const { return m_functions; }
		// Listings queued for blocks starting at _pc so far.
		uint32_t getListingCount(uint32_t _pc) const;

		// "<start>-<last>_<n>" in lower-case hexadecimal, "_P" for a block that ends with a P write, "_L" for
		// the end of a DO loop body.
		static std::string listingStem(uint32_t _start, uint32_t _size, uint32_t _n, uint32_t _endReason);
		// The folder listings may go to: empty for an empty request or the file-system root.
		static std::string listingFolder(const std::string& _requested);

	private:
		void writerLoop();

		const DSP& m_dsp;
		std::map<uint32_t, uint32_t> m_listingCounts;
		RingBuffer<FileInfo, 128, true, false> m_jobs;
		std::string m_folder;
		bool m_refusalLogged = false;
		std::vector<FunctionInfo> m_functions;
		std::thread m_writer;
	};
}
