// The real application under the virtual X server that xvfb-run gives this test, with a
// temporary home and an empty ROM folder: it must show the machine picker exactly as the
// editor draws it in this process, and answer typing.

#include "host/Catalogue.h"
#include "host/PelkoProcessor.h"
#include "host/Roms.h"
#include "host/Settings.h"
#include "host/ui/Bar.h"
#include "host/ui/PelkoEditor.h"
#include "host/ui/Picker.h"
#include "host/ui/AboutBox.h"
#include "host/ui/Style.h"

#include <gtest/gtest.h>

#include "tests/host/HostProcessorFixtures.h"
#include "tests/app/AppLaunch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
using namespace pelko;

// Clearly different pixels allowed between the window and the picture drawn here: the
// framework hints small fitted text a little differently on a window than in a snapshot.
constexpr int kTolerance = 860 * 520 / 50;

// A limit only a hung application or X server reaches: every wait ends on its condition.
constexpr int kWaitLimitMs = 60'000;

// Runs this process's messages until the condition holds; false when it still does not at the limit.
bool pumpUntil(const std::function<bool()>& condition, int limitMs = kWaitLimitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + juce::uint32(limitMs);
    for (;;)
    {
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
        if (condition())
            return true;
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep(5);
    }
}

// Where a picture of the picker sits in a screenshot, and how far it is from it.
struct Match
{
    int x = -1, y = -1;
    double meanDifference = 1e9;
    int differingPixels = 0;
};

int difference(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) + std::abs(a.getBlue() - b.getBlue());
}

// Finds the offset where the template matches best (a coarse grid first, then every pixel).
Match locate(const juce::Image& shot, const juce::Image& picture, juce::Rectangle<int> templateArea)
{
    Match best;
    for (int y = 0; y + templateArea.getBottom() <= shot.getHeight(); ++y)
        for (int x = 0; x + templateArea.getRight() <= shot.getWidth(); ++x)
        {
            long sum = 0;
            int n = 0;
            for (int ty = templateArea.getY(); ty < templateArea.getBottom(); ty += 5)
                for (int tx = templateArea.getX(); tx < templateArea.getRight(); tx += 5, ++n)
                    sum += difference(shot.getPixelAt(x + tx, y + ty), picture.getPixelAt(tx, ty));
            const double mean = double(sum) / double(juce::jmax(1, n));
            if (mean < best.meanDifference)
                best = {x, y, mean, 0};
        }
    return best;
}

// Pixels that differ clearly between the screenshot at the offset and the picture.
int differing(const juce::Image& shot, const juce::Image& picture, int ox, int oy)
{
    int count = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            count += difference(shot.getPixelAt(ox + x, oy + y), picture.getPixelAt(x, y)) > 48 ? 1 : 0;
    return count;
}

class PickerApp : public pelko::test::AppUnderX
{
protected:
    void SetUp() override
    {
        AppUnderX::SetUp();
        if (HasFatalFailure())
            return;
        if (const char* old = std::getenv("HOME"))
            savedHome = old;
        // The same home here and in the application: the same settings, ROM folder and texts.
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        homeSet = true;
        romFolder().createDirectory();
        auto s = settings();
        s->setValue(keys::updateCheck, false);   // never a request off the machine
        s->saveIfNeeded();
    }

    void TearDown() override
    {
        if (homeSet)
            ::setenv("HOME", savedHome.toRawUTF8(), 1);
        AppUnderX::TearDown();
    }

    juce::File romFolder() const { return romfolder::defaultLocation(); }

    juce::Image screenshot(Window w)
    {
        XWindowAttributes atts;
        if (XGetWindowAttributes(display, w, &atts) == 0)
            return {};
        XImage* x = XGetImage(display, w, 0, 0, unsigned(atts.width), unsigned(atts.height), AllPlanes, ZPixmap);
        if (x == nullptr)
            return {};
        juce::Image image(juce::Image::RGB, atts.width, atts.height, false);
        for (int y = 0; y < atts.height; ++y)
            for (int px = 0; px < atts.width; ++px)
            {
                const auto p = XGetPixel(x, px, y);
                image.setPixelAt(px, y, juce::Colour(juce::uint8((p >> 16) & 0xFF), juce::uint8((p >> 8) & 0xFF),
                                                     juce::uint8(p & 0xFF)));
            }
        XDestroyImage(x);
        return image;
    }

    // The picker as this process draws it for the same home, with the given search text.
    juce::Image pickerPicture(const juce::String& query)
    {
        PelkoProcessor processor;
        std::unique_ptr<PelkoEditor> editor(static_cast<PelkoEditor*>(processor.createEditor()));
        EXPECT_NE(editor->picker, nullptr);
        if (editor->picker == nullptr)
            return {};
        EXPECT_TRUE(pumpUntil([&] { return !editor->picker->isSearching(); }));
        if (query.isNotEmpty())
        {
            // As typing does, without waiting for the text editor's message.
            editor->picker->search.setText(query, false);
            editor->picker->textEditorTextChanged(editor->picker->search);
            loadVisible = editor->picker->load.isVisible();
        }
        return editor->createComponentSnapshot(editor->getLocalBounds()).convertedToFormat(juce::Image::RGB);
    }

    // Waits until the window's picture holds the picker (it may take a few frames to paint).
    Match waitForPicker(Window w, const juce::Image& picture, juce::Image& shot)
    {
        Match m;
        const auto end = juce::Time::getMillisecondCounter() + juce::uint32(kWaitLimitMs);
        while (juce::Time::getMillisecondCounter() < end)
        {
            shot = screenshot(w);
            if (shot.getWidth() >= picture.getWidth() && shot.getHeight() >= picture.getHeight())
            {
                m = locate(shot, picture, {0, 0, picture.getWidth(), 120});
                if (m.meanDifference < 4.0)
                {
                    m.differingPixels = differing(shot, picture, m.x, m.y);
                    if (m.differingPixels < kTolerance)
                        return m;
                }
            }
            ::usleep(250'000);
        }
        if (m.x >= 0)
            m.differingPixels = differing(shot, picture, m.x, m.y);
        return m;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::String savedHome;
    bool homeSet = false;
    bool loadVisible = true;
};

TEST_F(PickerApp, ShowsThePickerAsDrawnHereAndAnswersTyping)
{
    const auto picture = pickerPicture({});
    ASSERT_EQ(picture.getWidth(), 860);
    ASSERT_EQ(picture.getHeight(), 520);

    start();
    const auto window = waitForWindow();
    ASSERT_NE(window, 0u);
    juce::Image shot;
    const auto m = waitForPicker(window, picture, shot);
    ASSERT_GE(m.x, 0);
    // Within a small tolerance: the caret of the focused search box, nothing more.
    EXPECT_LT(m.differingPixels, kTolerance) << "mean " << m.meanDifference;

    // Its properties, read off the screenshot.
    namespace c = style::colours;
    auto at = [&](int x, int y) { return shot.getPixelAt(m.x + x, m.y + y); };
    EXPECT_EQ(at(5, 40), c::ground);
    EXPECT_EQ(at(5, 63), c::ground.overlaidWith(c::rule));
    EXPECT_EQ(at(5, 62), c::ground);
    EXPECT_EQ(at(5, 64), c::ground);
    // The selected row (the pending machine) in the list's first row.
    const int firstRowY = 64 + 44 + 8 + 32 + 16;
    EXPECT_EQ(at(12, firstRowY), c::selection);
    // "tovrimandeska" in the header, found by the picture of the name alone.
    const int nameWidth = int(std::ceil(style::mono(16.0f, true).getStringWidthFloat("tovrimandeska")));
    juce::Image title(juce::Image::RGB, nameWidth + 8, 32, true);
    {
        juce::Graphics g(title);
        g.fillAll(c::ground);
        g.setColour(c::title);
        g.setFont(style::mono(16.0f, true));
        g.drawText("tovrimandeska", juce::Rectangle<int>(4, 0, nameWidth + 4, 32), juce::Justification::centredLeft,
                   false);
    }
    const auto found = locate(shot.getClippedImage({m.x, m.y, 400, 64}), title, title.getBounds());
    EXPECT_LT(found.meanDifference, 2.0);
    EXPECT_EQ(found.x, 16);
    EXPECT_EQ(found.y, 16);

    // The count beside the search field, whole: the field once covered its start.
    const auto count = juce::String::fromUTF8("1 machine \xc2\xb7 1 needs a ROM");
    const int countWidth = int(std::ceil(style::mono(12.0f).getStringWidthFloat(count)));
    juce::Image countPicture(juce::Image::RGB, countWidth + 8, 32, true);
    {
        juce::Graphics g(countPicture);
        g.fillAll(c::ground);
        g.setColour(c::muted);
        g.setFont(style::mono(12.0f));
        g.drawText(count, juce::Rectangle<int>(4, 0, countWidth + 4, 32), juce::Justification::centredRight, false);
    }
    const auto countFound = locate(shot.getClippedImage({m.x + 860 - 340, m.y, 340, 64}), countPicture,
                                   countPicture.getBounds());
    EXPECT_LT(countFound.meanDifference, 2.0);
    EXPECT_EQ(countFound.y, 16);

    // Typing "zzz" empties the list: "No machine matches." and no Load pill.
    const auto typed = pickerPicture("zzz");
    EXPECT_FALSE(loadVisible);
    const auto command = "xdotool mousemove --window " + std::to_string(window) + " " + std::to_string(m.x + 400) + " "
                         + std::to_string(m.y + 32) + " click 1 sleep 0.3 type --delay 50 zzz";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto after = waitForPicker(window, typed, shot);
    EXPECT_EQ(after.x, m.x);
    EXPECT_LT(after.differingPixels, kTolerance);
    // Where the Load pill stood, the detail panel shows its plain fill.
    EXPECT_EQ(shot.getPixelAt(m.x + 860 - 165, m.y + 520 - 80 - 40), c::panel);
}

// A machine processor with a plain editor of its own, for machine mode.
class PanelMachine : public juce::AudioProcessor
{
public:
    struct Panel : juce::AudioProcessorEditor
    {
        explicit Panel(juce::AudioProcessor& p) : juce::AudioProcessorEditor(p) { setSize(800, 600); }
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkgreen); }
    };
    const juce::String getName() const override { return "panel"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& b, juce::MidiBuffer&) override { b.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return new Panel(*this); }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

TEST_F(PickerApp, AWindowInMachineModeShowsItsBarAndTheAboutBox)
{
    std::vector<MachineInfo> catalogue(1);
    catalogue[0].id = "virusc";
    catalogue[0].name = "Panel Machine";
    catalogue[0].description = "Test machine (2002)";
    catalogue[0].create = [](const RomSet&) -> std::unique_ptr<juce::AudioProcessor> {
        return std::make_unique<PanelMachine>();
    };
    testhooks::setCatalogue(&catalogue);
    {
        PelkoProcessor processor;
        ASSERT_NE(processor.machine, nullptr);
        juce::DocumentWindow window("tovrimandeska", juce::Colours::black, 0);
        window.setUsingNativeTitleBar(true);
        auto* editor = static_cast<PelkoEditor*>(processor.createEditor());
        window.setContentOwned(editor, true);
        window.setTopLeftPosition(40, 40);
        window.setVisible(true);
        ASSERT_TRUE(pumpUntil([&] { return window.isShowing(); }));
        ASSERT_NE(editor->bar, nullptr);
        EXPECT_EQ(editor->getHeight(), 632);
        editor->bar->showAbout();

        // The call-out box hangs in the window, pointing at the About pill, with the about box in it.
        juce::CallOutBox* box = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            for (auto* child : window.getChildren())
                if (auto* found = dynamic_cast<juce::CallOutBox*>(child))
                    box = found;
            return box != nullptr && box->isShowing();
        }));
        ui::AboutBox* about = nullptr;
        for (auto* child : box->getChildren())
            if (auto* found = dynamic_cast<ui::AboutBox*>(child))
                about = found;
        ASSERT_NE(about, nullptr);
        EXPECT_TRUE(window.getLocalBounds().contains(box->getBounds()));

        // On screen, once the X server has the painted window: the bar's ground and its bottom rule,
        // and the box's panel fill below the pill.
        const auto barTop = window.getLocalPoint(editor, juce::Point<int>());
        const auto margin = window.getLocalArea(about, juce::Rectangle<int>(about->getWidth() - 6, about->getHeight() / 2, 1, 1));
        namespace c = style::colours;
        juce::Image shot;
        auto painted = [&] {
            shot = screenshot(Window(window.getWindowHandle()));
            return shot.isValid() && shot.getPixelAt(barTop.x + 4, barTop.y + 4) == c::panel
                   && shot.getPixelAt(margin.getX(), margin.getY()) == c::panel;
        };
        EXPECT_TRUE(pumpUntil(painted));
        ASSERT_TRUE(shot.isValid());
        EXPECT_EQ(shot.getPixelAt(barTop.x + 4, barTop.y + 4), c::panel);
        EXPECT_EQ(shot.getPixelAt(barTop.x + 4, barTop.y + 31), c::panel.overlaidWith(c::rule));
        EXPECT_EQ(shot.getPixelAt(margin.getX(), margin.getY()), c::panel);
        juce::Component::SafePointer<juce::CallOutBox> open(box);
        box->dismiss();
        EXPECT_TRUE(pumpUntil([&] { return open == nullptr; }));
        window.clearContentComponent();
    }
    testhooks::setCatalogue(nullptr);
}

// A window whose host processor searches in the background, as the application's does, with
// the search held until the test lets it go.
class SearchingWindow : public PickerApp
{
protected:
    void SetUp() override
    {
        PickerApp::SetUp();
        if (HasFatalFailure())
            return;
        const auto firmware = test::pattern(4096, 3);
        ASSERT_TRUE(romFolder().getChildFile("fw.bin").replaceWithData(firmware.getData(), firmware.getSize()));
        catalogue.resize(1);
        catalogue[0].id = "virusc";
        catalogue[0].name = "Panel Machine";
        catalogue[0].description = "Test machine (2002)";
        catalogue[0].roms = {test::romSpec("fw.bin", firmware)};
        catalogue[0].create = [this](const RomSet&) -> std::unique_ptr<juce::AudioProcessor> {
            ++made;
            return std::make_unique<PanelMachine>();
        };
        testhooks::setCatalogue(&catalogue);
        processor = std::make_unique<PelkoProcessor>(PelkoProcessor::Startup::inBackground);
        window = std::make_unique<juce::DocumentWindow>("tovrimandeska", juce::Colours::black, 0);
        window->setUsingNativeTitleBar(true);
        editor = static_cast<PelkoEditor*>(processor->createEditor());
        window->setContentNonOwned(editor, true);
        window->setTopLeftPosition(40, 40);
        window->setVisible(true);
    }

    void TearDown() override
    {
        close();
        testhooks::setCatalogue(nullptr);
        PickerApp::TearDown();
    }

    // As the application closes: the window and its editor, then the processor.
    void close()
    {
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        delete editor;
        editor = nullptr;
        processor.reset();
    }

    test::HeldSearch held;   // outlives the processor
    std::vector<MachineInfo> catalogue;
    std::unique_ptr<PelkoProcessor> processor;
    std::unique_ptr<juce::DocumentWindow> window;
    PelkoEditor* editor = nullptr;
    int made = 0;
};

TEST_F(SearchingWindow, TheWindowShowsTheSearchAndThenTheMachine)
{
    // The window is up and painted while the search is still held.
    ASSERT_TRUE(pumpUntil([&] { return window->isShowing() && held.started == 1; }));
    ASSERT_NE(editor->picker, nullptr);
    const auto& picker = *editor->picker;
    EXPECT_TRUE(picker.isSearching());
    EXPECT_TRUE(picker.note.isEmpty());          // nothing is known to be missing yet
    EXPECT_FALSE(picker.load.isVisible());
    ASSERT_FALSE(picker.entries.empty());
    EXPECT_FALSE(picker.entries.front().known);
    EXPECT_EQ(picker.countText(), "1 machine");

    // On screen: the footer says what is searched, as the picker draws it.
    namespace c = style::colours;
    const auto footer = picker.layout().folderPath;
    const auto label = "Searching " + romFolder().getFullPathName();
    const int labelWidth = int(std::ceil(style::mono(12.0f).getStringWidthFloat(label)));
    ASSERT_LT(labelWidth + 8, footer.getWidth());
    juce::Image text(juce::Image::RGB, labelWidth + 8, footer.getHeight(), true);
    {
        juce::Graphics g(text);
        g.fillAll(c::panel);
        g.setColour(c::inkSoft);
        g.setFont(style::mono(12.0f));
        g.drawText(label, juce::Rectangle<int>(4, 0, labelWidth + 4, footer.getHeight()),
                   juce::Justification::centredLeft, false);
    }
    const auto at = window->getLocalPoint(editor, footer.getPosition());
    Match found;
    const bool shown = pumpUntil([&] {
        const auto shot = screenshot(Window(window->getWindowHandle()));
        if (!shot.isValid() || shot.getWidth() < at.x + footer.getWidth() || shot.getHeight() < at.y + footer.getHeight())
            return false;
        // The footer's top rule is left out.
        found = locate(shot.getClippedImage({at.x - 8, at.y, text.getWidth() + 16, footer.getHeight()}), text,
                       text.getBounds().withTrimmedTop(2));
        return found.meanDifference < 2.0;
    });
    EXPECT_TRUE(shown) << "mean " << found.meanDifference;
    EXPECT_EQ(found.x, 8 - 4);

    // The machine is made once the search ends, and the window holds it.
    EXPECT_EQ(made, 0);
    held.released.signal();
    ASSERT_TRUE(pumpUntil([&] { return editor->bar != nullptr; }));
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(processor->searching());
    EXPECT_EQ(editor->picker, nullptr);
    EXPECT_EQ(editor->getHeight(), 632);
}

TEST_F(SearchingWindow, ClosingDuringTheSearchEndsIt)
{
    ASSERT_TRUE(pumpUntil([&] { return window->isShowing() && held.started == 1; }));
    ASSERT_TRUE(processor->searching());
    close();
    // The search was asked to stop and had ended when the processor was gone.
    EXPECT_EQ(held.stopped, 1);
    // A result the search posted before it ended is delivered before a message posted now.
    bool delivered = false;
    juce::MessageManager::callAsync([&] { delivered = true; });
    ASSERT_TRUE(pumpUntil([&] { return delivered; }));
    EXPECT_EQ(made, 0);
}
}
