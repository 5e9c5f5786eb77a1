// Starts the real application under the virtual X server that xvfb-run gives this test, with a
// temporary home and no ROM, and closes it as a user would.

#include "host/HostState.h"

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
constexpr int kWindowWaitMs = 60'000;
constexpr int kExitWaitMs = 30'000;
constexpr int kSettleMs = 1500;

int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;   // windows come and go while the tree is read
}

class App : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* app = std::getenv("PELKO_APP");
        ASSERT_NE(app, nullptr) << "PELKO_APP names the application to start";
        appPath = app;
        auto folderTemplate = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("pelko-app-test-XXXXXX").getFullPathName().toStdString();
        ASSERT_NE(::mkdtemp(folderTemplate.data()), nullptr);
        home = juce::File(folderTemplate);
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "run this test under xvfb-run";
        XSetErrorHandler(ignoreXErrors);
        // A window manager would have made these atoms; the framework only looks them up, and
        // on a bare X server it would find none and take no close message.
        XInternAtom(display, "WM_PROTOCOLS", False);
        XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSync(display, False);
    }

    void TearDown() override
    {
        if (pid > 0)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (display != nullptr)
            XCloseDisplay(display);
        home.deleteRecursively(false);
    }

    void start()
    {
        pid = pelko::test::spawnWithHome(appPath, home.getFullPathName().toStdString());
        ASSERT_GT(pid, 0) << "could not start " << appPath;
    }

    Window waitForWindow()
    {
        for (int waited = 0; waited < kWindowWaitMs; waited += 100)
        {
            if (auto w = pelko::test::findViewableWindow(display, DefaultRootWindow(display), "tovrimandeska"))
                return w;
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                ADD_FAILURE() << "the application ended before its window was up, status " << status;
                return 0;
            }
            ::usleep(100'000);
        }
        ADD_FAILURE() << "no window titled tovrimandeska";
        return 0;
    }

    // What a window manager sends when the user clicks the close box. A close message in the
    // very moment the window maps can go unseen, as no user could send one then: wait a little.
    void closeAsAUserWould(Window w)
    {
        ::usleep(kSettleMs * 1000);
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

    // The exit status, or -1 when the application did not end by itself.
    int waitForExit()
    {
        for (int waited = 0; waited < kExitWaitMs; waited += 50)
        {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(50'000);
        }
        return -1;
    }

    juce::File settingsFile() const { return home.getChildFile(".config/tovrimandeska.settings"); }

    // The host state the holder stored at exit.
    pelko::hoststate::Contents storedState()
    {
        pelko::hoststate::Contents contents;
        auto xml = juce::XmlDocument::parse(settingsFile());
        EXPECT_NE(xml, nullptr) << settingsFile().getFullPathName();
        if (xml == nullptr)
            return contents;
        juce::String base64;
        for (auto* value : xml->getChildWithTagNameIterator("VALUE"))
            if (value->getStringAttribute("name") == "filterState")
                base64 = value->getStringAttribute("val");
        juce::MemoryBlock bytes;
        EXPECT_TRUE(bytes.fromBase64Encoding(base64)) << base64;
        EXPECT_EQ(pelko::hoststate::read(bytes.getData(), bytes.getSize(), contents), "");
        return contents;
    }

    void storeState(const juce::String& machine, const juce::MemoryBlock& state)
    {
        auto xml = juce::XmlDocument::parse(settingsFile());
        ASSERT_NE(xml, nullptr);
        for (auto* value : xml->getChildWithTagNameIterator("VALUE"))
            if (value->getStringAttribute("name") == "filterState")
                value->setAttribute("val", pelko::hoststate::write(machine, state).toBase64Encoding());
        ASSERT_TRUE(xml->writeTo(settingsFile()));
    }

    std::string appPath;
    juce::File home;
    Display* display = nullptr;
    pid_t pid = -1;
};

TEST_F(App, ClosingTheWindowStoresTheMissingRomSession)
{
    start();
    const auto window = waitForWindow();
    ASSERT_NE(window, 0u);
    closeAsAUserWould(window);
    ASSERT_EQ(waitForExit(), 0);
    auto first = storedState();
    EXPECT_EQ(first.machine, "virusc");
    EXPECT_TRUE(first.state.isEmpty());

    // A second start keeps the session pending, with the state it was given.
    storeState("virusc", juce::MemoryBlock("kept", 4));
    start();
    const auto again = waitForWindow();
    ASSERT_NE(again, 0u);
    closeAsAUserWould(again);
    ASSERT_EQ(waitForExit(), 0);
    auto second = storedState();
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
