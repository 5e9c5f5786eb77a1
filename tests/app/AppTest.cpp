// Starts the real application under the virtual X server that xvfb-run gives this test, with a
// temporary home and no ROM, and closes it as a user would.

#include "host/HostState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include "tests/app/AppLaunch.h"
#include <juce_data_structures/juce_data_structures.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstring>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Limits only a hung application reaches: every wait below ends on its condition.
constexpr int kExitWaitMs = 120'000;
// How often an unanswered close is sent again.
constexpr int kCloseRepeatMs = 1000;

class App : public pelko::test::AppUnderX
{
protected:
    // What a window manager sends when the user clicks the close box.
    void sendClose(Window w)
    {
        XEvent ev = {};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, w, False, NoEventMask, &ev);
        XFlush(display);
    }

    // The exit status, or -1 when the application did not end by itself in time; while it runs,
    // every closeEveryMs a close is sent again to the window (0: none), as a user clicks again a
    // close box that a busy application did not answer.
    int waitForExit(Window w = 0, int closeEveryMs = 0)
    {
        for (int waited = 0; waited < kExitWaitMs; waited += 50)
        {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (w != 0 && closeEveryMs > 0 && waited % closeEveryMs == 0)
                sendClose(w);
            ::usleep(50'000);
        }
        return -1;
    }

    // Closes the window as a user would and returns the exit status. A close in the very moment
    // the window maps can go unseen, as no user could send one then: it is sent until answered.
    int closeAsAUserWould(Window w) { return waitForExit(w, kCloseRepeatMs); }

    juce::File settingsFile() const { return home.getChildFile(".config/tovrimandeska.settings"); }

    // The element of the settings file that holds the stored session, or null.
    static juce::XmlElement* sessionValue(juce::XmlElement& settings)
    {
        for (auto* value : settings.getChildWithTagNameIterator("VALUE"))
            if (value->getStringAttribute("name") == "filterState")
                return value;
        return nullptr;
    }

    // The host state the holder stored at exit.
    pelko::hoststate::Contents storedState()
    {
        pelko::hoststate::Contents contents;
        auto xml = juce::XmlDocument::parse(settingsFile());
        EXPECT_NE(xml, nullptr) << settingsFile().getFullPathName();
        if (xml == nullptr)
            return contents;
        const auto* value = sessionValue(*xml);
        const juce::String base64 = value != nullptr ? value->getStringAttribute("val") : juce::String();
        juce::MemoryBlock bytes;
        EXPECT_TRUE(bytes.fromBase64Encoding(base64)) << base64;
        EXPECT_EQ(pelko::hoststate::read(bytes.getData(), bytes.getSize(), contents), "");
        return contents;
    }

    void storeState(const juce::String& machine, const juce::MemoryBlock& state)
    {
        auto xml = juce::XmlDocument::parse(settingsFile());
        ASSERT_NE(xml, nullptr);
        auto* value = sessionValue(*xml);
        ASSERT_NE(value, nullptr);
        value->setAttribute("val", pelko::hoststate::write(machine, state).toBase64Encoding());
        ASSERT_TRUE(xml->writeTo(settingsFile()));
    }

    // Starts the application, closes its window as a user would once it is up, and returns the
    // session it stored at exit.
    pelko::hoststate::Contents runAndClose()
    {
        start();
        if (HasFatalFailure())
            return {};
        const auto window = waitForWindow();
        if (window == 0)
            return {};
        EXPECT_EQ(closeAsAUserWould(window), 0);
        return storedState();
    }
};

TEST_F(App, ClosingTheWindowStoresTheMissingRomSession)
{
    const auto first = runAndClose();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(first.machine, "virusc");
    EXPECT_TRUE(first.state.isEmpty());

    // A second start keeps the session pending, with the state it was given.
    storeState("virusc", juce::MemoryBlock("kept", 4));
    const auto second = runAndClose();
    EXPECT_EQ(second.machine, "virusc");
    EXPECT_EQ(second.state, juce::MemoryBlock("kept", 4));
}

TEST_F(App, TerminationSignalsQuitTheSameWay)
{
    for (int sig : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(sig);
        settingsFile().deleteFile();
        start();
        ASSERT_NE(waitForWindow(), 0u);
        ASSERT_EQ(::kill(pid, sig), 0);
        ASSERT_EQ(waitForExit(), 0);
        EXPECT_EQ(storedState().machine, "virusc");
    }
}

// A session that cannot be stored (here a folder stands where the window's settings file goes) is
// said in one line as the application quits.
TEST_F(App, ASessionThatCannotBeStoredIsSaid)
{
    ASSERT_TRUE(settingsFile().createDirectory().wasOk());
    const auto output = home.getChildFile("stdout.txt");
    start(output);
    const auto window = waitForWindow();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(closeAsAUserWould(window), 0);
    juce::StringArray lines;
    lines.addLines(output.loadFileAsString());
    lines.removeEmptyStrings();
    const auto said = "Couldn't write " + settingsFile().getFullPathName();
    int count = 0;
    for (const auto& line : lines)
        count += line.startsWith(said) ? 1 : 0;
    EXPECT_EQ(count, 1) << lines.joinIntoString("\n");
    EXPECT_TRUE(settingsFile().isDirectory());   // left as it was
}

TEST_F(App, AWindowStoredAtTwiceItsSizeOpensWithinTheScreen)
{
    // A firmware of the right size (a build without a pinned digest takes the first) and a
    // session whose panel was zoomed to 2 on a larger screen.
    juce::Random random(7);
    juce::MemoryBlock firmware(524'288);
    random.fillBitsRandomly(firmware.getData(), firmware.getSize());
    const auto rom = home.getChildFile(".config/Pelko/ROMs/dump.bin");
    ASSERT_TRUE(rom.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(rom.replaceWithData(firmware.getData(), firmware.getSize()));
    juce::XmlElement panel("virusc");
    panel.setAttribute("scale", 2.0);
    juce::MemoryBlock machineState;
    juce::AudioProcessor::copyXmlToBinary(panel, machineState);
    juce::XmlElement settings("PROPERTIES");
    auto* value = settings.createNewChildElement("VALUE");
    value->setAttribute("name", "filterState");
    value->setAttribute("val", pelko::hoststate::write("virusc", machineState).toBase64Encoding());
    ASSERT_TRUE(settingsFile().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(settings.writeTo(settingsFile()));

    start();
    const auto window = waitForWindow();
    ASSERT_NE(window, 0u);
    XWindowAttributes root = {}, atts = {};
    ASSERT_NE(XGetWindowAttributes(display, DefaultRootWindow(display), &root), 0);
    // The window opens while the ROM folder is searched; the machine's panel follows, and the
    // window is fitted to the screen once it has grown.
    int x = 0, y = 0;
    Window child = 0;
    for (int waited = 0; waited < kExitWaitMs; waited += 50)
    {
        ASSERT_NE(XGetWindowAttributes(display, window, &atts), 0);
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        if (atts.width > 1224 && x + atts.width <= root.width && y + atts.height <= root.height)
            break;
        ::usleep(50'000);
    }
    // Its close button, bar and resize corner are on the screen: the whole window is.
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    EXPECT_LE(x + atts.width, root.width);
    EXPECT_LE(y + atts.height, root.height);
    // As large as fits, not back at the plain size.
    EXPECT_GT(atts.width, 1224);
    EXPECT_GE(atts.width, root.width - 2);
    if (const char* dir = std::getenv("PELKO_APP_SHOTS"))
        std::system(("import -window root '" + std::string(dir) + "/fitted.png'").c_str());
}

TEST_F(App, WithoutADisplayItSaysSo)
{
    const auto err = home.getChildFile("stderr.txt");
    const auto command = "env -u DISPLAY HOME='" + home.getFullPathName().toStdString() + "' '" + appPath + "' 2>'"
                       + err.getFullPathName().toStdString() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(err.loadFileAsString().startsWith("tovrimandeska: no display")) << err.loadFileAsString();
}
}
