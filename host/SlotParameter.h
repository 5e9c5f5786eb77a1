#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace pelko
{
namespace detail
{
// True on a thread while a slot forwards a host change to its machine parameter, so that
// the host processor does not announce that change a second time for the slot.
extern thread_local bool t_forwarding;
}

// One of the host's 128 fixed parameters: forwards to the installed machine's parameter of
// the same index while bound, holds a value of its own while not.
class SlotParameter : public juce::AudioProcessorParameterWithID
{
public:
    SlotParameter(const juce::ParameterID& id, const juce::String& name);

    // "p001" and "Slot 1" for slot number 1 (1 to 128).
    static juce::ParameterID idForSlot(int number);
    static juce::String nameForSlot(int number);

    float getValue() const override;
    void setValue(float newValue) override;
    float getDefaultValue() const override;
    juce::String getName(int maximumLength) const override;
    juce::String getLabel() const override;
    juce::String getText(float value, int maximumLength) const override;
    float getValueForText(const juce::String& text) const override;

    std::atomic<juce::AudioProcessorParameter*> bound{nullptr};   // owned by the machine
    std::atomic<float> value{0.0f};                              // used while unbound
};
}
