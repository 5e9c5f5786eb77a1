// The panel in a real window under Xvfb: the X server's picture of the window against the
// in-process snapshot, and a click delivered by xdotool.

#include "ViewFixtures.h"

#include "virusc/panel/Fonts.h"
#include "virusc/panel/PanelPalette.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace virusc::test
{
namespace
{
// Compares the panel as the X server shows it with the picture the editor renders of itself. The
// parent test starts this same executable again under xvfb-run, selecting the disabled child test
// and passing a working directory in the environment variable named here. The child opens the
// editor, saves a snapshot and a capture of the top, clicks through to the rear and saves both
// again. Only after the child has exited successfully does the parent load the four pictures and
// check them.
constexpr const char* kDirVariable = "PANEL_WINDOW_DIR";

juce::File selfExecutable()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile);
}

bool run(const juce::String& command)
{
    // Blocks until the shell command ends; any non-zero result counts as failure.
    return std::system(command.toRawUTF8()) == 0;
}

juce::Image loadPng(const juce::File& f)
{
    // An unreadable file gives an invalid image, which callers test for. One common pixel format
    // keeps the later comparisons alike.
    return juce::ImageFileFormat::loadFrom(f).convertedToFormat(juce::Image::ARGB);
}

bool savePng(const juce::Image& image, const juce::File& f)
{
    // FileOutputStream appends to an existing file, so an old picture has to go first.
    f.deleteFile();
    juce::FileOutputStream out(f);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

// Largest channel difference over the picture, ignoring the few pixels where anti-aliasing
// may differ: the count of pixels off by more than `tolerance`.
int pixelsOff(const juce::Image& a, const juce::Image& b, int tolerance)
{
    int off = 0;
    // Walks the size of a and reads b at the same places, so callers check first that the bounds
    // are equal.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            off += colourDistance(a.getPixelAt(x, y), b.getPixelAt(x, y)) > tolerance ? 1 : 0;
    return off;
}

// The text drawn as the bar draws its status, cropped to its ink; searched in the bar strip.
bool findStatusText(const juce::Image& capture, const juce::String& text)
{
    auto tile = juce::Image(juce::Image::ARGB, 900, 40, true);
    {
        juce::Graphics g(tile);
        // The bar's own colour goes underneath, so the blended edges of the letters match those in
        // the capture.
        g.fillAll(pelko::panel::col::bar);
        g.setColour(pelko::panel::col::status);
        g.setFont(fonts::mono(11.0f, 0));
        g.drawText(text, juce::Rectangle<float>(0, 0, 900, 40), juce::Justification::centredLeft, true);
    }
    // The bounds start inside out; if nothing is drawn, right stays 0 and the search ends below
    // with false.
    int left = tile.getWidth(), right = 0, top = tile.getHeight(), bottom = 0;
    for (int y = 0; y < tile.getHeight(); ++y)
        for (int x = 0; x < tile.getWidth(); ++x)
            if (colourDistance(tile.getPixelAt(x, y), pelko::panel::col::bar) > 30)
            {
                left = std::min(left, x); right = std::max(right, x);
                top = std::min(top, y); bottom = std::max(bottom, y);
            }
    if (right <= left)
        return false;
    const auto inked = tile.getClippedImage({ left, top, right - left + 1, bottom - top + 1 });
    // Starts at row 471, just under the panel, so only the bar strip is searched.
    for (int oy = 471; oy + inked.getHeight() <= capture.getHeight(); ++oy)
        for (int ox = 0; ox + inked.getWidth() <= capture.getWidth(); ++ox)
        {
            int off = 0;
            // Up to seven differing pixels are tolerated. Stopping at the eighth keeps the many
            // wrong offsets cheap.
            for (int y = 0; y < inked.getHeight() && off < 8; y += 1)
                for (int x = 0; x < inked.getWidth() && off < 8; x += 1)
                    off += colourDistance(inked.getPixelAt(x, y), capture.getPixelAt(ox + x, oy + y)) > 48 ? 1 : 0;
            if (off < 8)
                return true;
        }
    return false;
}

// Runs in the child process under Xvfb (see UnderXvfb below).
TEST(PanelWindowChild, DISABLED_ShowsThePanel)
{
    const juce::File dir(juce::SystemStats::getEnvironmentVariable(kDirVariable, {}));
    ASSERT_TRUE(dir.isDirectory());
    // As in the application: JUCE installs its X error handlers only for a standalone app, and
    // without a window manager some of its window-state atoms do not exist.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    auto processor = PanelView::makeProcessor();
    // The editor is the window itself, so the X window is exactly the editor.
    auto editor = std::make_unique<VirusCEditor>(*processor);
    editor->setTopLeftPosition(0, 0);
    editor->addToDesktop(0);
    editor->setVisible(true);
    auto* peer = editor->getPeer();
    ASSERT_NE(peer, nullptr);
    // The native handle is the X window's id, written in decimal for import and xdotool.
    const auto windowId = juce::String(static_cast<juce::int64>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle())));
    bool ok = true;
    juce::String failure;
    // The shell commands block, while the message loop must keep running to paint the window and
    // receive the click, so they run on a thread of their own.
    std::thread worker([&] {
        const auto onMessageThread = [](std::function<void()> f) {
            juce::WaitableEvent done;
            // The lambda captures by reference; the wait below keeps f and done in place while it
            // runs, and lets the snapshot be saved before the next step.
            juce::MessageManager::callAsync([&] { f(); done.signal(); });
            done.wait(10000);
        };
        // Leaves time for the window to appear and be painted before it is captured.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        onMessageThread([&] { savePng(editor->createComponentSnapshot(editor->getLocalBounds()), dir.getChildFile("top_snapshot.png")); });
        // Once a command has failed, the && skips the ones after it, but the thread still goes on
        // to stop the loop.
        ok = ok && run("import -window " + windowId + " " + dir.getChildFile("top_capture.png").getFullPathName().quoted());
        // The first bar item is the rear switch. With its area at 10, 478 and 64 by 26 in size,
        // the click goes to 42, 491.
        const auto rear = editor->view.bar.items[0].area.getCentre().toInt();
        ok = ok && run("xdotool mousemove --window " + windowId + " " + juce::String(rear.x) + " " + juce::String(rear.y) + " click 1");
        // Gives the click time to arrive and the rear view time to be drawn.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        onMessageThread([&] { savePng(editor->createComponentSnapshot(editor->getLocalBounds()), dir.getChildFile("rear_snapshot.png")); });
        ok = ok && run("import -window " + windowId + " " + dir.getChildFile("rear_capture.png").getFullPathName().quoted());
        if (!ok)
            failure = "import or xdotool failed";
        // Posted whether or not the commands worked; without it runDispatchLoop() below would not
        // return.
        juce::MessageManager::callAsync([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    // The thread uses the editor, ok and failure by reference, so it must end before the editor is
    // destroyed or the result is read.
    worker.join();
    editor.reset();
    // Checked last because a failed ASSERT leaves the function at once, and leaving with the
    // thread unjoined would terminate the process.
    ASSERT_TRUE(ok) << failure;
}

TEST(PanelWindow, UnderXvfb)
{
    const bool ci = juce::SystemStats::getEnvironmentVariable("CI", {}) == "true";
    if (!run("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null"))
    {
        // On CI missing tools are an error, so the test cannot drop out unnoticed; elsewhere it is
        // skipped.
        if (ci)
            FAIL() << "xvfb-run, xdotool and ImageMagick's import are needed";
        GTEST_SKIP() << "xvfb-run, xdotool or import missing";
    }
    // createTempFile() only picks an unused name, so the directory still has to be made.
    const auto dir = juce::File::createTempFile("panel-window");
    ASSERT_TRUE(dir.createDirectory().wasOk());
    // An empty home keeps the user's own files away from the child, which is expected to report
    // that no firmware is there.
    const auto home = dir.getChildFile("home");
    ASSERT_TRUE(home.createDirectory().wasOk());
    // The cd puts child.log into the working directory. The display search starts between 100 and
    // 899, and the 1400 by 700 screen has room for the whole 1224 by 511 window. The disabled test
    // needs both the extra flag and the filter to run by itself.
    const auto command = "cd " + dir.getFullPathName().quoted() + " && HOME=" + home.getFullPathName().quoted() + " "
                       + kDirVariable + "=" + dir.getFullPathName().quoted()
                       // a start of its own for the free-display search: tests run side by side
                       + " xvfb-run -a -n " + juce::String(100 + juce::Random::getSystemRandom().nextInt(800))
                       + " -s '-screen 0 1400x700x24' " + selfExecutable().getFullPathName().quoted()
                       + " --gtest_also_run_disabled_tests --gtest_filter=PanelWindowChild.DISABLED_ShowsThePanel > child.log 2>&1";
    const bool childOk = run(command);
    ASSERT_TRUE(childOk) << dir.getChildFile("child.log").loadFileAsString();

    const auto top = loadPng(dir.getChildFile("top_capture.png"));
    const auto topSnapshot = loadPng(dir.getChildFile("top_snapshot.png"));
    ASSERT_TRUE(top.isValid());
    ASSERT_TRUE(topSnapshot.isValid());
    EXPECT_EQ(top.getWidth(), 1224);
    EXPECT_EQ(top.getHeight(), 511);
    ASSERT_EQ(topSnapshot.getBounds(), top.getBounds());
    // 1224 * 511 / 1000 is 625, so roughly one pixel in a thousand may differ by more than 24.
    EXPECT_LT(pixelsOff(top, topSnapshot, 24), 1224 * 511 / 1000);

    const auto mm = [](float x, float y) { return juce::Point<float>(x, y) * HardwareView::kUnitsPerMm; };
    const auto pixel = [&](const juce::Image& image, juce::Point<float> p) { return image.getPixelAt(static_cast<int>(p.x), static_cast<int>(p.y)); };
    for (auto p : { mm(16.0f, 90.0f), mm(296.0f, 100.0f) })
        EXPECT_LT(colourDistance(pixel(top, p), panel::colour("panel_ground")), 4) << p.toString();
    EXPECT_LT(colourDistance(pixel(top, mm(188.6f, 100.4f)), panel::colour("lcd_bg")), 4);
    // The first dot of the first cell, 0.55 x 0.65 mm: its middle pixel.
    EXPECT_LT(colourDistance(pixel(top, mm(192.13f + 0.275f, 102.17f + 0.325f)), panel::colour("lcd_off")), 16);
    const auto& master = elementById(HardwareView::elements(), "knob_master_volume");
    // The end of the knob's travel for a value of 1, so the volume is expected fully up without
    // having been set.
    const float a = juce::degreesToRadians(130.02f);
    const auto pointer = (master.centre + juce::Point<float>(std::sin(a), -std::cos(a)) * (0.36f * 12.3f)) * HardwareView::kUnitsPerMm;
    // Wider than the 24 used in the live test, which paints at six times this scale.
    EXPECT_LT(colourDistance(pixel(top, pointer), panel::colour("knob_pointer").brighter(0.4f)), 40);
    EXPECT_TRUE(findStatusText(top, "NO FIRMWARE: add virus_c_660x368.bin to the ROM folder"));

    const auto rear = loadPng(dir.getChildFile("rear_capture.png"));
    const auto rearSnapshot = loadPng(dir.getChildFile("rear_snapshot.png"));
    ASSERT_TRUE(rear.isValid());
    ASSERT_EQ(rear.getBounds(), rearSnapshot.getBounds());
    EXPECT_LT(pixelsOff(rear, rearSnapshot, 24), 1224 * 511 / 1000);
    // Compared exactly, unlike the other colours, at a point near the corner of the rear view.
    EXPECT_EQ(pixel(rear, { 3.0f, 5.0f }).getARGB(), 0xFF16181Bu);
    // Plugs cover OUT 1, DC and MIDI IN: beside the cable the socket's own colours are gone.
    for (const char* id : { "rear_out1_l_phones", "rear_power", "rear_midi_in" })
        for (const auto& item : *panel::rearItems().getArray())
            if (item["id"].toString() == id)
            {
                // The same mirrored spot beside the cable that the live test probes, 3.2 mm left
                // of the socket's centre and 2 mm above it.
                const auto c = mm(470.86f - static_cast<float>(item["x"]) - 3.2f, static_cast<float>(item["y_from_top"]) + 40.0f - 2.0f);
                for (auto socket : { 0xFF9A9DA2u, 0xFF0B0C0Eu, 0xFF8C8E93u })
                    EXPECT_GT(colourDistance(pixel(rear, c), juce::Colour(socket)), 8) << id;
            }
    // Reached after failed EXPECTs too, but a failed ASSERT returns earlier and leaves the
    // pictures and the log on disk.
    dir.deleteRecursively();
}
}
}
