#pragma once

// Starting the built application with a home of its own and finding its window on the
// virtual X server that xvfb-run gives the application tests. Include it after GoogleTest:
// X11's macros clash with its names.

#include <juce_core/juce_core.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pelko::test
{
// Starts the program with this process's environment but HOME, its standard output and error (where
// the framework's log lines go) into output when that is named; the child's pid, or -1.
inline pid_t spawnWithHome(std::string program, const std::string& home, const std::string& output = {})
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "HOME=", 5) != 0)
            env.emplace_back(*e);
    env.push_back("HOME=" + home);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!output.empty())
    {
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    return failed != 0 ? -1 : pid;
}

inline bool windowNamed(Display* d, Window w, const char* title)
{
    // The framework stores the title as UTF-8 text, which XFetchName does not return.
    XTextProperty name = {};
    if (XGetWMName(d, w, &name) == 0 || name.value == nullptr)
        return false;
    const bool same = name.nitems == std::strlen(title) && std::memcmp(name.value, title, name.nitems) == 0;
    XFree(name.value);
    return same;
}

// The first viewable window below the parent with this title, or 0.
inline Window findViewableWindow(Display* d, Window parent, const char* title)
{
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, parent, &root, &up, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i)
    {
        XWindowAttributes atts;
        if (windowNamed(d, children[i], title) && XGetWindowAttributes(d, children[i], &atts)
            && atts.map_state == IsViewable)
            found = children[i];
        else
            found = findViewableWindow(d, children[i], title);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

inline int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;   // windows come and go while the tree is read
}

// The application named by PELKO_APP, started with a temporary home on the virtual X server and
// killed at the end of the test if it still runs.
class AppUnderX : public ::testing::Test
{
protected:
    static constexpr int kWindowWaitMs = 60'000;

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

    void start(const juce::File& output = {})
    {
        pid = spawnWithHome(appPath, home.getFullPathName().toStdString(), output.getFullPathName().toStdString());
        ASSERT_GT(pid, 0) << "could not start " << appPath;
    }

    // The application's window once it is viewable; 0, with a failure, when it does not come
    // or the application ends first.
    Window waitForWindow()
    {
        for (int waited = 0; waited < kWindowWaitMs; waited += 100)
        {
            if (auto w = findViewableWindow(display, DefaultRootWindow(display), "tovrimandeska"))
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

    std::string appPath;
    juce::File home;
    Display* display = nullptr;
    pid_t pid = -1;
};
}
