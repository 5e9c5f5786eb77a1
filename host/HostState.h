#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace pelko::hoststate
{
// Names of the host state's value tree: type "PELKO", then "version", "savedBy",
// "machine" and "state", in the order they are written.
extern const juce::Identifier kStateType;
extern const juce::Identifier kVersion;
extern const juce::Identifier kSavedBy;
extern const juce::Identifier kMachine;
extern const juce::Identifier kMachineState;

// Deeper value trees or var arrays are refused before the framework's reader sees them: its
// recursion has no limit of its own. A host state has no nesting at all.
inline constexpr int kMaxDepth = 16;

// What a host state names: the machine id (empty when absent) and its state bytes (empty
// when absent or not a block of bytes).
struct Contents
{
    juce::String machine;
    juce::MemoryBlock state;
};

// Checks every count, size and nesting depth of a binary value-tree stream against the bytes
// there are, so the framework's reader is only ever handed a well-formed stream. Returns an
// empty text when it is well formed, else one line saying what is wrong.
juce::String checkStream(const void* data, size_t size);

// Reads a host state: the stream must pass checkStream and its tree must be of type "PELKO".
// "version" and "savedBy" are not read. Returns an empty text on success, else one line.
juce::String read(const void* data, size_t size, Contents& out);

// Writes a host state; machine and state are left out when machine is empty.
juce::MemoryBlock write(const juce::String& machine, const juce::MemoryBlock& state);
}
