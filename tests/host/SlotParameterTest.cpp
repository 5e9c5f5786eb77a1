/*
 * Tests how a fixed set of 128 host-facing slots stands in for the parameters of whichever machine
 * is installed. A host change enters at a slot's setValue and goes on to the bound machine
 * parameter; a machine change comes back through the processor listener and is announced by the
 * slot of the same index. The flag pelko::detail::t_forwarding tells the two directions apart, so
 * a host change isn't echoed. Slots without a machine parameter answer from a value of their own.
 */
#include "host/SlotParameter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
using pelko::SlotParameter;

// A machine processor with a given number of integer parameters.
class ParameterMachine : public juce::AudioProcessor
{
public:
    // The processor takes ownership of what addParameter gets, so nothing is deleted here. Each
    // knob runs from 0 to 127 and starts at 64; its name counts from 0, while slot names count
    // from 1.
    explicit ParameterMachine(int count)
    {
        for (int i = 0; i < count; ++i)
            addParameter(new juce::AudioParameterInt(juce::ParameterID("knob" + juce::String(i), 1),
                                                     "Knob " + juce::String(i), 0, 127, 64,
                                                     juce::AudioParameterIntAttributes().withLabel("st")));
    }

    const juce::String getName() const override { return "test"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

// Stands in for the host processor: owns the 128 slots, binds them by index and passes the
// machine's own changes on to the slot of the same index.
class TestHost : public ParameterMachine, private juce::AudioProcessorListener
{
public:
    // The base gets a count of 0, so the slots are this processor's only parameters and a slot's
    // parameter index equals its place in the vector. Slot number n sits at index n - 1.
    TestHost() : ParameterMachine(0)
    {
        for (int n = 1; n <= 128; ++n)
        {
            auto* slot = new SlotParameter(SlotParameter::idForSlot(n), SlotParameter::nameForSlot(n));
            slots.push_back(slot);
            addParameter(slot);
        }
    }

    // The machine keeps a plain pointer to its listener, so the host has to take itself off before
    // it goes. This touches the machine, which must therefore still be alive: tests declare
    // machines before the host, as locals are destroyed in reverse order.
    ~TestHost() override
    {
        if (machine != nullptr)
            machine->removeListener(this);
    }

    // Swaps machines: stops listening to the old one, rebinds the slots, then listens to the new
    // one. Without the first step the old machine's changes would still be announced by slots that
    // now belong to another.
    void install(juce::AudioProcessor& m)
    {
        if (machine != nullptr)
            machine->removeListener(this);
        machine = &m;
        const auto& params = m.getParameters();
        // All 128 slots are assigned, not just those the machine fills, so a smaller machine
        // clears the bindings a larger one left behind.
        for (int i = 0; i < 128; ++i)
            slots[(size_t)i]->bound = i < params.size() ? params[i] : nullptr;
        m.addListener(this);
    }

    // Not owning: the processor deletes the slots through its parameter list.
    std::vector<SlotParameter*> slots;

private:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float newValue) override
    {
        // While a slot is forwarding, the change came from the host and is dropped here. The range
        // check keeps a machine with more than 128 parameters from indexing past the slots. Only
        // listeners are told; the slot's own value isn't set, since a bound slot reads the
        // machine's.
        if (!pelko::detail::t_forwarding && index >= 0 && index < 128)
            slots[(size_t)index]->sendValueChangedMessageToListeners(newValue);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override {}

    juce::AudioProcessor* machine = nullptr;
};

// Keeps the index and value of each announcement in order, so a test can check both that one came
// and that no second one did. Tests take it off before it goes out of scope, because the parameter
// holds only a pointer to it.
struct Recorder : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int index, float value) override { changes.push_back({index, value}); }
    void parameterGestureChanged(int, bool) override {}
    std::vector<std::pair<int, float>> changes;
};

TEST(SlotParameter, IdentityOfEverySlot)
{
    TestHost host;
    ASSERT_EQ(host.getParameters().size(), 128);
    // The numbers sit where the zero padding of the ID changes width: 9 to 10 and 99 to 100, plus
    // both ends.
    const struct
    {
        int number;
        const char* id;
        const char* name;
    } cases[] = {{1, "p001", "Slot 1"}, {9, "p009", "Slot 9"}, {10, "p010", "Slot 10"}, {99, "p099", "Slot 99"},
                 {100, "p100", "Slot 100"}, {128, "p128", "Slot 128"}};
    for (const auto& c : cases)
    {
        auto* slot = host.slots[(size_t)c.number - 1];
        EXPECT_EQ(slot->getParameterID(), c.id);
        EXPECT_EQ(slot->getName(100), c.name);
        EXPECT_EQ(slot->getParameterIndex(), c.number - 1);
        EXPECT_EQ(SlotParameter::idForSlot(c.number).getVersionHint(), 1);
        EXPECT_EQ(slot->getLabel(), "");
        EXPECT_EQ(slot->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE(slot->isAutomatable());
        EXPECT_FALSE(slot->isMetaParameter());
        EXPECT_FALSE(slot->isOrientationInverted());
        // This is JUCE's default step count, which stands for a continuous parameter.
        EXPECT_EQ(slot->getNumSteps(), 0x7fffffff);
        EXPECT_FALSE(slot->isDiscrete());
        EXPECT_FALSE(slot->isBoolean());
        EXPECT_EQ(slot->bound.load(), nullptr);
        EXPECT_EQ(slot->getValue(), 0.0f);
    }
}

// Every one of the 128 slots, unbound, then bound to a machine of 32 parameters (the
// Virus C's count): p001-p032 answer with the machine's names, p033-p128 with their own.
TEST(SlotParameter, AllSlotsBoundByIndexUpToTheMachinesCount)
{
    ParameterMachine machine(32);   // outlives the host, which stops listening to it
    TestHost host;
    ASSERT_EQ(host.slots.size(), 128u);
    for (int n = 1; n <= 128; ++n)
    {
        char id[8];
        std::snprintf(id, sizeof(id), "p%03d", n);
        const auto* slot = host.slots[(size_t)n - 1];
        EXPECT_EQ(slot->getParameterID(), id);
        EXPECT_EQ(slot->getName(64), "Slot " + juce::String(n));
        EXPECT_EQ(slot->bound.load(), nullptr) << n;
    }

    host.install(machine);
    for (int n = 1; n <= 128; ++n)
    {
        const auto* slot = host.slots[(size_t)n - 1];
        if (n <= 32)
        {
            EXPECT_EQ(slot->bound.load(), machine.getParameters()[n - 1]) << n;
            EXPECT_EQ(slot->getName(64), "Knob " + juce::String(n - 1));
        }
        else
        {
            EXPECT_EQ(slot->bound.load(), nullptr) << n;
            EXPECT_EQ(slot->getName(64), "Slot " + juce::String(n));
        }
        char id[8];
        std::snprintf(id, sizeof(id), "p%03d", n);
        EXPECT_EQ(slot->getParameterID(), id);   // never forwarded
    }
}

TEST(SlotParameter, UnboundSlotAnswersFromItsOwnValue)
{
    TestHost host;
    auto* slot = host.slots[11];
    Recorder rec;
    slot->addListener(&rec);
    slot->setValue(0.25f);
    EXPECT_EQ(slot->getValue(), 0.25f);
    EXPECT_TRUE(rec.changes.empty());   // setValue announces nothing
    EXPECT_EQ(slot->getText(0.25f, 100), "");
    EXPECT_EQ(slot->getDefaultValue(), 0.0f);
    // The length limit cuts "Slot 12" to its first four characters.
    EXPECT_EQ(slot->getName(4), "Slot");
    EXPECT_EQ(slot->getName(100), "Slot 12");
    EXPECT_FLOAT_EQ(slot->getValueForText("0.75"), 0.75f);
    // Leading spaces and trailing text are ignored and the exponent counts. The result is
    // negative, so the parsed number isn't clamped to 0..1.
    EXPECT_FLOAT_EQ(slot->getValueForText("  -2.5e-1xyz"), -0.25f);
    EXPECT_EQ(slot->getCurrentValueAsText(), "");
    slot->removeListener(&rec);
}

TEST(SlotParameter, BoundSlotGivesTheMachineParametersAnswers)
{
    ParameterMachine machine(32);   // outlives the host, which stops listening to it
    TestHost host;
    host.install(machine);
    auto* knob = machine.getParameters()[2];
    // Parameter values are normalised to 0..1, so 100 of 127 is written as about 0.787 and reads
    // back as the text "100".
    knob->setValue(100.0f / 127.0f);
    auto* slot = host.slots[2];

    EXPECT_EQ(slot->getValue(), knob->getValue());
    EXPECT_EQ(slot->getText(0.5f, 100), knob->getText(0.5f, 100));
    EXPECT_EQ(slot->getText(slot->getValue(), 100), "100");
    EXPECT_EQ(slot->getName(100), "Knob 2");
    EXPECT_EQ(slot->getName(3), knob->getName(3));
    EXPECT_EQ(slot->getLabel(), "st");
    EXPECT_EQ(slot->getDefaultValue(), knob->getDefaultValue());
    EXPECT_EQ(slot->getValueForText("127"), knob->getValueForText("127"));
    EXPECT_EQ(slot->getParameterID(), "p003");
    // The knob itself would report 128 steps, one for each integer from 0 to 127.
    EXPECT_EQ(slot->getNumSteps(), 0x7fffffff);   // not forwarded
    EXPECT_EQ(host.slots[32]->bound.load(), nullptr);
}

TEST(SlotParameter, HostChangeReachesTheMachineOnceAndIsNotEchoed)
{
    ParameterMachine machine(32);   // outlives the host, which stops listening to it
    TestHost host;
    host.install(machine);
    Recorder machineRec, slotRec;
    auto* knob = machine.getParameters()[5];
    knob->addListener(&machineRec);
    host.slots[5]->addListener(&slotRec);

    // The knob notifies its own listeners and also the host, which is listening to the machine.
    // That second call arrives while the forwarding flag is set, so the slot stays silent.
    host.slots[5]->setValue(1.0f);
    EXPECT_EQ(knob->getValue(), 1.0f);
    EXPECT_EQ(host.slots[5]->getValue(), 1.0f);
    ASSERT_EQ(machineRec.changes.size(), 1u);
    EXPECT_EQ(machineRec.changes[0], std::make_pair(5, 1.0f));
    EXPECT_TRUE(slotRec.changes.empty());
    EXPECT_FALSE(pelko::detail::t_forwarding);   // restored after the call

    knob->removeListener(&machineRec);
    host.slots[5]->removeListener(&slotRec);
}

TEST(SlotParameter, MachineChangeIsAnnouncedByTheSlotOfTheSameIndex)
{
    ParameterMachine machine(32);   // outlives the host, which stops listening to it
    TestHost host;
    host.install(machine);
    Recorder slotRec, otherRec;
    host.slots[7]->addListener(&slotRec);
    host.slots[6]->addListener(&otherRec);

    machine.getParameters()[7]->setValueNotifyingHost(0.5f);
    ASSERT_EQ(slotRec.changes.size(), 1u);
    EXPECT_EQ(slotRec.changes[0].first, 7);
    // The announcement carries the 0.5 that was passed in, although an integer knob can't hold
    // 63.5.
    EXPECT_FLOAT_EQ(slotRec.changes[0].second, 0.5f);
    EXPECT_TRUE(otherRec.changes.empty());

    host.slots[7]->removeListener(&slotRec);
    host.slots[6]->removeListener(&otherRec);
}

// A flag left set would make the host drop later machine changes as if they were its own, so it
// has to be restored on the exception path too.
TEST(SlotParameter, ForwardingFlagIsRestoredWhenTheCallThrows)
{
    struct Throwing : juce::AudioParameterFloat
    {
        Throwing() : juce::AudioParameterFloat(juce::ParameterID("t", 1), "T", 0.0f, 1.0f, 0.0f) {}
        void valueChanged(float) override { throw std::runtime_error("listener failed"); }
    } param;
    // Neither object is added to a processor, so both can live on the stack; the slot is bound by
    // hand.
    SlotParameter slot(SlotParameter::idForSlot(1), SlotParameter::nameForSlot(1));
    slot.bound = &param;
    EXPECT_THROW(slot.setValue(0.5f), std::runtime_error);
    EXPECT_FALSE(pelko::detail::t_forwarding);
}

// Slot 41 keeps 0.3 of its own while unbound, shows the big machine's 100/127 while bound, and
// shows 0.3 again once the small machine leaves it unbound.
TEST(SlotParameter, SlotsBeyondASmallerMachineAnswerFromTheirOwnValue)
{
    ParameterMachine big(64), small(8);
    TestHost host;
    host.slots[40]->setValue(0.3f);
    host.install(big);
    big.getParameters()[40]->setValue(100.0f / 127.0f);
    EXPECT_FLOAT_EQ(host.slots[40]->getValue(), 100.0f / 127.0f);
    host.slots[40]->setValue(0.1f);   // forwarded, not stored
    host.install(small);
    EXPECT_EQ(host.slots[40]->bound.load(), nullptr);
    EXPECT_FLOAT_EQ(host.slots[40]->getValue(), 0.3f);
    // With 8 parameters, index 7 is the last bound slot and index 8 the first unbound one.
    EXPECT_EQ(host.slots[7]->bound.load(), small.getParameters()[7]);
    EXPECT_EQ(host.slots[8]->bound.load(), nullptr);
}
}
