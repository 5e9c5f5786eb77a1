/*
 * Turns a machine id and its state into bytes and back by way of a juce::ValueTree. read first
 * sends the raw bytes through checkStream, whose Checker steps over the layout the framework's
 * reader expects without building anything; only bytes it accepts reach readFromData. Checker's
 * methods share one cursor and return an error text, empty when all is well, which callers pass up
 * unchanged.
 */
#include "host/HostState.h"

#include "host/Version.h"

#include <cstring>
#include <limits>

namespace pelko::hoststate
{
// These names are part of the saved bytes: read compares the type and looks properties up by name,
// so renaming one cuts off states already saved.
const juce::Identifier kStateType{"PELKO"};
const juce::Identifier kVersion{"version"};
const juce::Identifier kSavedBy{"savedBy"};
const juce::Identifier kMachine{"machine"};
const juce::Identifier kMachineState{"state"};

namespace
{
// Markers of the framework's var stream.
enum Marker : uint8_t
{
    kInt = 1,
    kBoolTrue = 2,
    kBoolFalse = 3,
    kDouble = 4,
    kString = 5,
    kInt64 = 6,
    kArray = 7,
    kBinary = 8,
};

// Walks the stream as the framework's reader would, but bounded by the bytes left.
class Checker
{
public:
    Checker(const void* data, size_t size) : p(static_cast<const uint8_t*>(data)), end(p + size) {}

    // Reads a type, a property count, that many names with values, a child count and then the
    // children, each a tree of the same form. The root is at depth 0, and the limit keeps nested
    // data from using up the stack.
    juce::String tree(int depth)
    {
        if (depth > kMaxDepth)
            return "nested deeper than " + juce::String(kMaxDepth) + " levels";
        bool empty = false;
        if (auto e = string(empty); e.isNotEmpty())
            return e;
        if (empty)
            return "a tree without a type";
        int properties = 0;
        if (auto e = count(properties, 3); e.isNotEmpty())   // a name, its NUL and a value size at least
            return e;
        for (int i = 0; i < properties; ++i)
        {
            if (auto e = string(empty); e.isNotEmpty())
                return e;
            if (empty)
                return "a property without a name";
            if (auto e = value(depth); e.isNotEmpty())
                return e;
        }
        int children = 0;
        if (auto e = count(children, 3); e.isNotEmpty())   // a type, its NUL and a property count
            return e;
        for (int i = 0; i < children; ++i)
            if (auto e = tree(depth + 1); e.isNotEmpty())
                return e;
        return {};
    }

private:
    size_t left() const { return size_t(end - p); }

    juce::String compressedInt(int& out)
    {
        if (left() < 1)
            return "cut off";
        // The low seven bits say how many bytes follow, lowest first, and the top bit is the sign:
        // 02 2c 01 is 300, 82 2c 01 is -300, and a lone 00 is 0.
        const uint8_t sizeByte = *p++;
        const int n = sizeByte & 0x7f;
        if (n > 4)
            return "a number of " + juce::String(n) + " bytes";
        if (left() < size_t(n))
            return "cut off";
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= uint32_t(*p++) << (8 * i);
        // Refused before the conversion, so neither int(v) nor its negation can overflow.
        if (v > uint32_t(std::numeric_limits<int>::max()))
            return "a number out of range";
        out = (sizeByte & 0x80) != 0 ? -int(v) : int(v);
        return {};
    }

    // A count of items that each take at least minBytes: more than the bytes left could hold
    // is refused before any item is read.
    juce::String count(int& out, size_t minBytes)
    {
        if (auto e = compressedInt(out); e.isNotEmpty())
            return e;
        if (out < 0)
            return "a negative count";
        // Divides instead of multiplying, so a huge count cannot overflow: with 10 bytes left and
        // 3 per item, at most 3 items pass.
        if (size_t(out) > left() / minBytes)
            return "a count of " + juce::String(out) + " with " + juce::String(juce::int64(left())) + " bytes left";
        return {};
    }

    juce::String string(bool& empty)
    {
        // The search for the NUL ends at the last byte left, so text without one is refused and
        // not read past. An empty string is a lone NUL.
        const auto* nul = static_cast<const uint8_t*>(std::memchr(p, 0, left()));
        if (nul == nullptr)
            return "cut off";
        empty = nul == p;
        p = nul + 1;
        return {};
    }

    juce::String value(int depth)
    {
        int size = 0;
        if (auto e = compressedInt(size); e.isNotEmpty())
            return e;
        if (size < 0)
            return "a negative value size";
        // Must come before valueEnd is formed, which keeps that pointer within end.
        if (size_t(size) > left())
            return "a value of " + juce::String(size) + " bytes with " + juce::String(juce::int64(left())) + " bytes left";
        // An empty value has no marker byte, so none may be read.
        if (size == 0)
            return {};
        const uint8_t* valueEnd = p + size;
        const uint8_t marker = *p++;
        switch (marker)
        {
            case kInt:
                // The size counts the marker too: an int has size 5, the marker and 4 bytes.
                return fixed(valueEnd, 4);
            case kInt64:
            case kDouble:
                return fixed(valueEnd, 8);
            case kBoolTrue:
            case kBoolFalse:
                return fixed(valueEnd, 0);
            case kArray:
            {
                // Arrays count towards the same limit as trees, since value calls itself for each
                // element.
                if (depth + 1 > kMaxDepth)
                    return "nested deeper than " + juce::String(kMaxDepth) + " levels";
                // Elements are read within the value's own size, never past it.
                const uint8_t* outerEnd = end;
                // Narrowing end makes left(), and with it each check in the nested calls, stop at
                // this array. It is put back below on failure as well as success.
                end = valueEnd;
                int items = 0;
                // An element takes at least its size byte.
                auto e = count(items, 1);
                for (int i = 0; e.isEmpty() && i < items; ++i)
                    e = value(depth + 1);
                // The elements have to fill the value exactly, or what follows would be read from
                // the wrong place.
                if (e.isEmpty() && p != valueEnd)
                    e = "an array of the wrong size";
                end = outerEnd;
                return e;
            }
            default:
                // Text, bytes and unknown markers: the payload is skipped as a whole.
                p = valueEnd;
                return {};
        }
    }

    juce::String fixed(const uint8_t* valueEnd, size_t bytes)
    {
        if (size_t(valueEnd - p) != bytes)
            return "a value of the wrong size";
        p = valueEnd;
        return {};
    }

    // Has to stay declared before end, whose initialiser uses it.
    const uint8_t* p;
    const uint8_t* end;
};
}

juce::String checkStream(const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return "no bytes";
    return Checker(data, size).tree(0);
}

juce::String read(const void* data, size_t size, Contents& out)
{
    if (auto e = checkStream(data, size); e.isNotEmpty())
        return e;
    const auto tree = juce::ValueTree::readFromData(data, size);
    if (!tree.isValid() || tree.getType() != kStateType)
        return "not a host state (type " + (tree.isValid() ? tree.getType().toString().quoted() : juce::String("none")) + ")";
    // A missing property reads as an empty id. out is untouched up to here, so a refused stream
    // leaves it as it was.
    out.machine = tree.getProperty(kMachine).toString();
    // Cleared first, so a state from an earlier read does not linger when this one has none or
    // holds something other than bytes.
    out.state.reset();
    // Copying an empty block hands memcpy a null pointer: an empty state stays empty.
    if (const auto* block = tree.getProperty(kMachineState).getBinaryData(); block != nullptr && !block->isEmpty())
        out.state = *block;
    return {};
}

juce::MemoryBlock write(const juce::String& machine, const juce::MemoryBlock& state)
{
    juce::ValueTree tree(kStateType);
    tree.setProperty(kVersion, 1, nullptr);
    tree.setProperty(kSavedBy, juce::String(pelko::kVersion), nullptr);
    // Without a machine the state is left out as well, and read then gives an empty id and no
    // state.
    if (machine.isNotEmpty())
    {
        tree.setProperty(kMachine, machine, nullptr);
        tree.setProperty(kMachineState, state, nullptr);
    }
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out(bytes, false);
    tree.writeToStream(out);
    out.flush();
    // The block may have grown ahead of what was written; it is cut to the bytes the stream really
    // holds.
    bytes.setSize(out.getDataSize());
    return bytes;
}
}
