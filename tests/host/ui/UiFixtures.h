#pragma once

#include "host/HostFixtures.h"
#include "host/ui/Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
// The Linux message loop's single step; JUCE 7 builds without modal loops have no runDispatchLoopUntil.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace pelko::test
{
// A temporary HOME and settings file, the GUI framework, and the host editor's seams held
// still: nothing opens, no chooser appears, the clock is the test's.
class UiTest : public TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        settingsFile = root.getChildFile("Pelko.settings");
        testhooks::setSettingsFile(settingsFile);
        {
            // No test reaches the network: the daily check never falls due.
            auto s = settings();
            s->setValue(keys::updateCheck, false);
            s->saveIfNeeded();
        }
        ui::Opener::get().open = [this](ui::OpenHow how, const juce::String& target) {
            opened.push_back({how, target});
            return true;
        };
        ui::ChooserLauncher::get().launch = [this](std::unique_ptr<juce::FileChooser>&, const ui::ChooserRequest& r,
                                                   ui::ChooserDone done) {
            chooser = r;
            pendingDone = std::move(done);
        };
        ui::Clock::get().now = [this] { return clock; };
    }

    void TearDown() override
    {
        ui::Opener::get().open = savedOpener;
        ui::ChooserLauncher::get().launch = savedLauncher;
        ui::Clock::get().now = savedClock;
        TempHome::TearDown();
    }

    // Answers the last chooser as the user would (an empty file cancels it).
    void answerChooser(const juce::File& result)
    {
        ASSERT_TRUE(pendingDone != nullptr);
        auto done = std::move(pendingDone);
        pendingDone = nullptr;
        done(result);
    }

    // Runs queued messages (async calls, change messages) for a while.
    static void pump(int ms = 50)
    {
        const auto end = juce::Time::getMillisecondCounter() + juce::uint32(ms);
        while (juce::Time::getMillisecondCounter() < end)
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                juce::Thread::sleep(1);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::File settingsFile;
    std::vector<std::pair<ui::OpenHow, juce::String>> opened;
    ui::ChooserRequest chooser;
    ui::ChooserDone pendingDone;
    juce::int64 clock = 1'800'000'000'000;

    decltype(ui::Opener::open) savedOpener = ui::Opener::get().open;
    decltype(ui::ChooserLauncher::launch) savedLauncher = ui::ChooserLauncher::get().launch;
    decltype(ui::Clock::now) savedClock = ui::Clock::get().now;
};

// The colour at a pixel of a component drawn headless.
inline juce::Colour pixel(juce::Component& c, int x, int y)
{
    auto image = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
    return image.getPixelAt(x, y);
}

// A synthetic mouse event on the component at p.
inline juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> p, int clicks = 1, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, {},
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, clicks,
                            dragged);
}

// Straight-alpha colour over an opaque ground, as the software renderer blends it.
inline juce::Colour over(juce::Colour ground, juce::Colour top)
{
    return ground.overlaidWith(top);
}
}
