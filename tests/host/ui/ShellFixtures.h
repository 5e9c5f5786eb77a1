#pragma once

#include "UiFixtures.h"
#include "host/HostProcessorFixtures.h"

#include "host/Catalogue.h"
#include "host/PelkoProcessor.h"
#include "host/Roms.h"
#include "host/ui/PelkoEditor.h"

namespace pelko::test
{
// A machine editor with a constrainer of its own that can zoom itself, as a panel does.
class ZoomingEditor : public juce::AudioProcessorEditor
{
public:
    explicit ZoomingEditor(juce::AudioProcessor& p) : juce::AudioProcessorEditor(p)
    {
        own.setSizeLimits(300, 200, 1200, 800);
        own.setFixedAspectRatio(3.0 / 2.0);
        setConstrainer(&own);
        setResizable(true, false);
        setSize(600, 400);
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkred); }
    void zoom(float f) { setSize(int(600 * f), int(400 * f)); }

    juce::ComponentBoundsConstrainer own;
};

// A test machine whose editor is a ZoomingEditor.
class EditorMachine : public TestMachine
{
public:
    EditorMachine() : TestMachine(4) {}
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override
    {
        ++editorsMade;
        return new ZoomingEditor(*this);
    }
    int editorsMade = 0;
};

inline MachineInfo editorEntry(const juce::String& id, std::vector<RomSpec> roms = {})
{
    MachineInfo info = testEntry(id, 4, std::move(roms));
    info.name = "Test " + id;
    info.description = "Virtual analog synthesizer (2002)";
    info.create = [](const RomSet&) -> std::unique_ptr<juce::AudioProcessor> { return std::make_unique<EditorMachine>(); };
    return info;
}

// A temporary home, a ROM folder of its own per test, the test's catalogue and a host processor.
class ShellTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        roms = folder("roms");
        firmware = pattern(4096, 1);
        optionalRom = pattern(1000, 2);
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        testhooks::setCatalogue(nullptr);
        UiTest::TearDown();
    }

    // The catalogue: "alpha" needs firmware.bin, "beta" has an optional voices.bin as well.
    void useCatalogue(std::vector<MachineInfo> entries)
    {
        catalogue = std::move(entries);
        testhooks::setCatalogue(&catalogue);
        for (const auto& m : catalogue)
            romfolder::setLocation(m.id, roms);
    }

    RomSpec firmwareSpec() const { return romSpec("firmware.bin", firmware); }
    RomSpec optionalSpec() const
    {
        auto s = romSpec("voices.bin", optionalRom, true, "the factory voices");
        s.label = "Voice ROM";
        return s;
    }

    void startProcessor()
    {
        processor = std::make_unique<PelkoProcessor>();
        pump(20);
    }

    void openEditor()
    {
        editor.reset(static_cast<PelkoEditor*>(processor->createEditor()));
        pump(20);
    }

    std::vector<MachineInfo> catalogue;
    juce::File roms;
    juce::MemoryBlock firmware, optionalRom;
    std::unique_ptr<PelkoProcessor> processor;
    std::unique_ptr<PelkoEditor> editor;
};
}
