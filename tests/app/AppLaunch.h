#pragma once

// Starting the built application with a home of its own and finding its window on the
// virtual X server that xvfb-run gives the application tests. Include it after GoogleTest:
// X11's macros clash with its names.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace pelko::test
{
// Starts the program with this process's environment but HOME; the child's pid, or -1.
inline pid_t spawnWithHome(std::string program, const std::string& home)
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
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    return pid;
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
}
