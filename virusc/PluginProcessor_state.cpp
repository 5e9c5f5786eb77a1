#include "virusc/PluginProcessor.h"

#include "virusc/XmlGate.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace
{
	constexpr uint32_t kBinaryXmlMagic = 0x21324356;	// juce::AudioProcessor::copyXmlToBinary
	constexpr int kSnapshotPolls = 400;				// 1 ms apart
	constexpr int kMaxXmlDepth = 8;					// the format nests two deep; JUCE's parser recurses per level
	constexpr int64_t kMaxRamBytes = static_cast<int64_t>(virusc::Machine::kRamSize);
	constexpr int64_t kMaxFlashBytes = static_cast<int64_t>(virusc::Machine::kSectorCount * virusc::Machine::kFlashRecordSize);
	// A binary property the panel might add; the machine itself stores nothing binary but its RAM and flash.
	constexpr int64_t kMaxOtherBinaryBytes = 4096;
	// Parameters, zoom and any further property, besides the RAM and flash images.
	constexpr size_t kMaxStateRestBytes = 65536;
	const juce::String kBase64Prefix = "base64:";

	// Characters of the framework's base64 form of _bytes bytes: the decimal count, '.', one per 6 bits.
	constexpr size_t base64Chars(const int64_t _bytes)
	{
		size_t digits = 1;
		for(int64_t n = _bytes; n >= 10; n /= 10)
			++digits;
		return digits + 1 + static_cast<size_t>((_bytes * 8 + 5) / 6);
	}

	// The longest state text this machine writes, and the most it reads.
	constexpr size_t kMaxStateTextBytes = base64Chars(kMaxRamBytes) + base64Chars(kMaxFlashBytes) + kMaxStateRestBytes;

	uint32_t readLE32(const uint8_t* _p)
	{
		return static_cast<uint32_t>(_p[0]) | (static_cast<uint32_t>(_p[1]) << 8) | (static_cast<uint32_t>(_p[2]) << 16) |
			(static_cast<uint32_t>(_p[3]) << 24);
	}

	// The byte count a "base64:" value declares ("count.data"), or -1 when it is not a plain decimal count.
	int64_t declaredSize(const juce::String& _value)
	{
		const int dot = _value.indexOfChar('.');
		if(dot <= 0 || dot > 12)
			return -1;
		int64_t n = 0;
		for(int i = 0; i < dot; ++i)
		{
			const auto c = _value[i];
			if(c < '0' || c > '9')
				return -1;
			n = n * 10 + (c - '0');
		}
		return n;
	}

	// Checks every binary attribute before the tree decodes it: false (with a log line) when the state must be refused;
	// a "ram" or "flash" larger than a board can hold, or carrying other than the bytes it declares, is removed and
	// ignored like one of a wrong size. The framework reserves the declared size whatever data follows it, so a
	// declared size must also match the characters that carry it.
	bool checkBinaryAttributes(juce::XmlElement& _element)
	{
		for(int i = _element.getNumAttributes(); --i >= 0;)
		{
			const auto name = _element.getAttributeName(i);
			if(!name.startsWith(kBase64Prefix))
				continue;
			const auto property = name.substring(kBase64Prefix.length());
			const auto& value = _element.getAttributeValue(i);
			const int64_t size = declaredSize(value);
			if(size < 0)
			{
				juce::Logger::writeToLog("Virus C: state ignored, property \"" + property + "\" declares no valid size");
				return false;
			}
			const bool board = property == "ram" || property == "flash";
			const int64_t limit = property == "ram" ? kMaxRamBytes : property == "flash" ? kMaxFlashBytes : kMaxOtherBinaryBytes;
			const bool carried = size <= limit && base64Chars(size) == value.getNumBytesAsUTF8();
			if(carried)
				continue;
			const juce::String what = size <= limit ? "declares " + juce::String(size) + " bytes but carries " +
					juce::String(static_cast<int64_t>(value.length() - value.indexOfChar('.') - 1)) + " characters"
				: "declares " + juce::String(size) + " bytes";
			if(!board)
			{
				juce::Logger::writeToLog("Virus C: state ignored, property \"" + property + "\" " + what);
				return false;
			}
			juce::Logger::writeToLog("Virus C: stored \"" + property + "\" ignored, it " + what);
			_element.removeAttribute(name);
		}
		for(auto* child : _element.getChildIterator())
			if(!checkBinaryAttributes(*child))
				return false;
		return true;
	}

	std::vector<uint8_t> takeBinary(juce::ValueTree& _tree, const juce::Identifier& _name)
	{
		std::vector<uint8_t> bytes;
		if(const auto* block = _tree.getProperty(_name).getBinaryData())
		{
			const auto* p = static_cast<const uint8_t*>(block->getData());
			bytes.assign(p, p + block->getSize());
		}
		_tree.removeProperty(_name, nullptr);
		return bytes;
	}
}

void VirusCProcessor::getStateInformation(juce::MemoryBlock& _destData)
{
	auto state = parameters.copyState();
	state.setProperty("model", 1, nullptr);

	std::vector<uint8_t> ram, flash;
	if(ready)
	{
		stateRequest.store(1, std::memory_order_release);
		for(int i = 0; i < kSnapshotPolls && stateRequest.load(std::memory_order_acquire) != 2; ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));

		if(stateRequest.load(std::memory_order_acquire) == 2)
		{
			ram = snapshotRam;
			flash = snapshotFlash;
		}
		else
		{
			// no block ran: copy between blocks ourselves, the audio thread skips a block meanwhile
			const juce::SpinLock::ScopedLockType lock(machineLock);
			if(machine)
			{
				ram = machine->ram;
				flash = machine->flashChanges();
			}
		}
		stateRequest.store(0, std::memory_order_release);
	}
	else if(powered)
	{
		// booting (or without a board): the images the boot started from are still the machine's memory
		ram = bootRam;
		flash = bootFlash;
	}

	if(!powered)
	{
		ram = keptRam;
		flash = keptFlash;
	}

	if(!ram.empty())
		state.setProperty("ram", juce::var(juce::MemoryBlock(ram.data(), ram.size())), nullptr);
	if(!flash.empty())
		state.setProperty("flash", juce::var(juce::MemoryBlock(flash.data(), flash.size())), nullptr);

	if(const auto xml = state.createXml())
		copyXmlToBinary(*xml, _destData);
}

void VirusCProcessor::setStateInformation(const void* _data, const int _size)
{
	if(!_data || _size <= 8)
		return;
	const auto* bytes = static_cast<const uint8_t*>(_data);
	if(readLE32(bytes) != kBinaryXmlMagic)
		return;
	const uint32_t declared = readLE32(bytes + 4);
	if(declared == 0)
		return;

	const size_t available = static_cast<size_t>(_size) - 8;
	size_t length = std::min<size_t>(declared, available);
	const auto* text = reinterpret_cast<const char*>(bytes + 8);
	if(const void* zero = std::memchr(text, 0, length))
		length = static_cast<size_t>(static_cast<const char*>(zero) - text);

	// Only the gate's plain rewrite reaches the framework's reader: it hangs on processing instructions and
	// recurses through entities until the stack is gone. Text that is not XML is ignored without a word.
	juce::String why;
	bool malformed = false;
	const auto xml = pelko::xml::parse(text, length, {kMaxStateTextBytes, kMaxXmlDepth}, &why, &malformed);
	if(!xml)
	{
		if(!malformed)
			juce::Logger::writeToLog("Virus C: state ignored, " + why);
		return;
	}
	if(!xml->getTagName().equalsIgnoreCase(parameters.state.getType().toString()))
		return;
	if(!checkBinaryAttributes(*xml))
		return;

	const auto loaded = juce::ValueTree::fromXml(*xml);
	if(!loaded.isValid())
		return;
	// the tag matched without regard to case; the tree keeps its own type
	juce::ValueTree tree(parameters.state.getType());
	tree.copyPropertiesAndChildrenFrom(loaded, nullptr);
	const auto ram = takeBinary(tree, "ram");
	const auto flash = takeBinary(tree, "flash");

	parameters.replaceState(tree);

	{
		const juce::SpinLock::ScopedLockType lock(machineLock);
		for(int i = 0; i < kKnobCount; ++i)
			lastKnobs[static_cast<size_t>(i)] = static_cast<int>(std::lrint(knobValues[static_cast<size_t>(i)]->load()));
	}

	powered = true;
	startBoot(ram, flash);
}
