#pragma once

#include <functional>
#include <map>
#include <vector>

namespace pelko::panel
{
// Which panel buttons are down and why: a click, a held computer key, or a latch.
// Every change of a `down` bit is reported to the listener exactly once.
struct Keys
{
    std::vector<bool> down;
    std::vector<bool> latched;
    std::map<int, int> held;   // computer key code -> button
    std::function<void(int, bool)> listener;

    void resize(size_t count);
    bool inRange(int i) const { return i >= 0 && i < static_cast<int>(down.size()); }
    bool isDown(int i) const { return inRange(i) && down[static_cast<size_t>(i)]; }
    bool isLatched(int i) const { return inRange(i) && latched[static_cast<size_t>(i)]; }
    bool anyLatched() const;

    void press(int i);
    void release(int i);
    void keyDown(int keyCode, int i);
    void releaseAll(bool alsoLatched);
};
}
