/*
 * Each override loads bound once and passes the call to that machine parameter if there is one,
 * else answers from the slot's own value, name or plain defaults. The single load keeps the null
 * check and the call on the same pointer, but does not keep the parameter alive: it must outlast
 * the call.
 */
#include "host/SlotParameter.h"

namespace pelko
{
namespace detail
{
thread_local bool t_forwarding = false;
}

SlotParameter::SlotParameter(const juce::ParameterID& id, const juce::String& name)
    : juce::AudioProcessorParameterWithID(id, name)
{
}

juce::ParameterID SlotParameter::idForSlot(int number)
{
    return juce::ParameterID("p" + juce::String(number).paddedLeft('0', 3), 1);
}

juce::String SlotParameter::nameForSlot(int number)
{
    return "Slot " + juce::String(number);
}

float SlotParameter::getValue() const
{
    if (auto* p = bound.load())
        return p->getValue();
    return value.load();
}

void SlotParameter::setValue(float newValue)
{
    auto* p = bound.load();
    if (p == nullptr)
    {
        value.store(newValue);
        return;
    }

    // Puts back the saved flag, not false, so that a forward nested in another on this thread
    // leaves the outer one marked.
    struct Restore
    {
        bool saved;
        ~Restore() { detail::t_forwarding = saved; }
    } restore{detail::t_forwarding};
    detail::t_forwarding = true;
    p->setValueNotifyingHost(newValue);
}

float SlotParameter::getDefaultValue() const
{
    if (auto* p = bound.load())
        return p->getDefaultValue();
    return 0.0f;
}

juce::String SlotParameter::getName(int maximumLength) const
{
    if (auto* p = bound.load())
        return p->getName(maximumLength);
    return name.substring(0, maximumLength);
}

juce::String SlotParameter::getLabel() const
{
    if (auto* p = bound.load())
        return p->getLabel();
    return {};
}

juce::String SlotParameter::getText(float v, int maximumLength) const
{
    if (auto* p = bound.load())
        return p->getText(v, maximumLength);
    return {};
}

float SlotParameter::getValueForText(const juce::String& text) const
{
    if (auto* p = bound.load())
        return p->getValueForText(text);
    // readDoubleValue moves the pointer it is given, hence the local copy; the result is not
    // clamped to 0..1.
    auto t = text.getCharPointer();
    return (float)juce::CharacterFunctions::readDoubleValue(t);
}
}
