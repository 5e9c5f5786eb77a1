/*
 * Drives the panel's key state with presses, computer keys and latches, and compares the changes
 * its listener reports, in order, with the expected list.
 */
#include "virusc/panel/PanelKeys.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace virusc::test
{
namespace
{
struct Recorder
{
    pelko::panel::Keys keys;
    std::vector<std::pair<int, bool>> events;

    Recorder()
    {
        keys.resize(4);
        // The listener captures this, so a Recorder has to stay where it was built; a copy would
        // still report into the original.
        keys.listener = [this](int i, bool down) { events.emplace_back(i, down); };
    }
};

using Events = std::vector<std::pair<int, bool>>;

TEST(PanelKeys, EachChangeReportedOnce)
{
    Recorder r;
    r.keys.press(1);
    r.keys.press(1);
    r.keys.release(1);
    r.keys.release(1);
    r.keys.press(7);
    r.keys.press(-1);
    EXPECT_EQ(r.events, (Events { { 1, true }, { 1, false } }));
}

TEST(PanelKeys, HeldKeysIgnoreRepeatsAndBadIndices)
{
    Recorder r;
    r.keys.keyDown(65, 2);
    r.keys.keyDown(65, 2);   // auto-repeat
    // The recorder has keys 0 to 3, so 4 is one past the end. Such a key is not entered in held
    // either.
    r.keys.keyDown(66, 4);
    r.keys.keyDown(67, -1);
    EXPECT_EQ(r.events, (Events { { 2, true } }));
    EXPECT_EQ(r.keys.held.size(), 1u);
}

TEST(PanelKeys, ReleaseAllKeepsOrClearsLatches)
{
    Recorder r;
    r.keys.press(0);
    r.keys.latched[0] = true;
    r.keys.keyDown(65, 3);
    // With false the computer key's button 3 goes up while latched button 0 stays down; true then
    // releases that one as well.
    r.keys.releaseAll(false);
    EXPECT_EQ(r.events, (Events { { 0, true }, { 3, true }, { 3, false } }));
    EXPECT_TRUE(r.keys.isDown(0));
    EXPECT_TRUE(r.keys.held.empty());
    r.keys.releaseAll(true);
    EXPECT_FALSE(r.keys.isDown(0));
    EXPECT_FALSE(r.keys.anyLatched());
    EXPECT_EQ(r.events.back(), std::make_pair(0, false));
}
}
}
