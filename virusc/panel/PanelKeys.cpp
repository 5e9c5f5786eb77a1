/*
 * Tracks button state so that a repeated press or release changes nothing, and sends computer keys
 * through the same press path as direct calls.
 */
#include "virusc/panel/PanelKeys.h"

#include <algorithm>

namespace pelko::panel
{
void Keys::resize(size_t count)
{
    down.assign(count, false);
    latched.assign(count, false);
    held.clear();
}

bool Keys::anyLatched() const
{
    return std::find(latched.begin(), latched.end(), true) != latched.end();
}

void Keys::press(int i)
{
    if (!inRange(i) || down[static_cast<size_t>(i)])
        return;
    down[static_cast<size_t>(i)] = true;
    if (listener)
        listener(i, true);
}

void Keys::release(int i)
{
    if (!inRange(i) || !down[static_cast<size_t>(i)])
        return;
    down[static_cast<size_t>(i)] = false;
    if (listener)
        listener(i, false);
}

void Keys::keyDown(int keyCode, int i)
{
    // Keyboard auto-repeat can send the same code again, so a code already in held is ignored.
    if (!inRange(i) || held.count(keyCode) != 0)
        return;
    held[keyCode] = i;
    press(i);
}

void Keys::releaseAll(bool alsoLatched)
{
    for (int i = 0; i < static_cast<int>(down.size()); ++i)
    {
        // With alsoLatched false, a latched button skips release and stays down.
        if (alsoLatched)
            latched[static_cast<size_t>(i)] = false;
        else if (latched[static_cast<size_t>(i)])
            continue;
        release(i);
    }
    held.clear();
}
}
