/*
 * Checks how the host processor saves its session as a binary juce::ValueTree stream and what it
 * does with such bytes on loading. The save tests spell out the expected stream byte by byte, so a
 * change in property order, types or text shows up at once. The load tests build a tree or a
 * damaged stream, hand it to setStateInformation and then look at the installed machine, the
 * pending id with its kept bytes, and the change messages. Machines are counting test doubles
 * reached through lastMade(), which holds the newest one, so a test must read it before another
 * host or switch makes the next. The fixture's catalogue() has to run before a PelkoProcessor is
 * constructed, because the constructor already looks for its default machine.
 */
#include "HostProcessorFixtures.h"

#include "host/HostState.h"
#include "host/PelkoProcessor.h"

#include <gtest/gtest.h>

namespace
{
using pelko::test::ChangeCounter;
using pelko::test::HostProcessorTest;
using pelko::test::lastMade;
using pelko::test::LogCapture;
using pelko::test::pattern;
using pelko::test::pumpMessages;
using pelko::test::romSpec;
using pelko::test::testEntry;

using Bytes = std::vector<uint8_t>;

// Copies the block into a vector, so that a failed comparison prints the bytes; an empty block
// gives an empty vector.
Bytes bytesOf(const juce::MemoryBlock& b)
{
    const auto* p = static_cast<const uint8_t*>(b.getData());
    return Bytes(p, p + b.getSize());
}

// Appends a name or string value as the stream stores it: "PELKO" adds six bytes, five letters and
// the closing zero.
void append(Bytes& b, const char* text)
{
    b.insert(b.end(), text, text + std::strlen(text) + 1);   // with its NUL
}

// Narrows each int to one byte, so callers can write counts, sizes and type marks as plain numbers
// up to 0xff.
void append(Bytes& b, std::initializer_list<int> values)
{
    for (int v : values)
        b.push_back(uint8_t(v));
}

class HostState : public HostProcessorTest
{
protected:
    // The firmware bytes must exist before catalogue() runs, since the ROM entry takes its size
    // and SHA-1 from them.
    void SetUp() override
    {
        HostProcessorTest::SetUp();
        firmware = pattern(2048, 5);
    }

    // "virusc" needs a ROM that the folder lacks unless the test writes it; "other" needs none.
    void catalogue()
    {
        useCatalogue({testEntry("virusc", 32, {romSpec("fw.bin", firmware)}), testEntry("other", 3)});
    }

    // Written to the ROM folder by tests that want "virusc" installed; the catalogue entry's
    // checksum is computed from these same bytes.
    juce::MemoryBlock firmware;
};

// Pins the whole stream for an installed machine: four properties in a fixed order, then the child
// count.
TEST_F(HostState, BytesWithAMachineInstalled)
{
    catalogue();
    write("roms/fw.bin", firmware);
    PelkoProcessor host;
    ASSERT_NE(host.machine, nullptr);
    // The block starts with 24 bytes of other content, so the comparison fails if saving appends
    // to the block instead of replacing it.
    juce::MemoryBlock out("stale bytes that must go", 24);
    host.getStateInformation(out);

    Bytes expected;
    append(expected, "PELKO");
    // A compressed integer: the first byte says how many bytes follow, the rest is the value. Here
    // one byte follows and gives four properties.
    append(expected, {1, 4});
    append(expected, "version");
    // A value is its size, a type mark and its data. Size 5 covers the mark 1 for a 32-bit integer
    // and the four little-endian bytes of the number 1.
    append(expected, {1, 5, 1, 1, 0, 0, 0});
    append(expected, "savedBy");
    // Size 7 is the string mark 5 plus the six bytes of "0.1.1" with its closing zero.
    append(expected, {1, 7, 5});
    append(expected, "0.1.1");
    append(expected, "machine");
    append(expected, {1, 8, 5});
    append(expected, "virusc");
    append(expected, "state");
    // Size 14 is the binary mark 8 plus 13 bytes of machine state. Binary data has no closing
    // zero, so the text below goes in letter by letter and not through append.
    append(expected, {1, 14, 8});
    for (char c : std::string("machine-state"))
        expected.push_back(uint8_t(c));
    // The tree has no children; a compressed zero is a single zero byte with no value bytes after
    // it.
    append(expected, {0});
    EXPECT_EQ(bytesOf(out), expected);
}

// With neither a machine nor a pending id, "machine" and "state" are left out altogether, so the
// property count drops from four to two.
TEST_F(HostState, BytesWithNothingInstalledOrPending)
{
    useCatalogue({testEntry("other", 1)});   // no default machine in the catalogue at all
    PelkoProcessor host;
    EXPECT_TRUE(host.pendingId.isEmpty());
    juce::MemoryBlock out;
    host.getStateInformation(out);

    Bytes expected;
    append(expected, "PELKO");
    append(expected, {1, 2});
    append(expected, "version");
    append(expected, {1, 5, 1, 1, 0, 0, 0});
    append(expected, "savedBy");
    append(expected, {1, 7, 5});
    append(expected, "0.1.1");
    append(expected, {0});
    EXPECT_EQ(bytesOf(out), expected);

    // Reading the same bytes back must leave the host as it was, with nothing installed and
    // nothing pending.
    host.setStateInformation(out.getData(), int(out.getSize()));   // names no machine
    EXPECT_EQ(host.machine, nullptr);
    EXPECT_TRUE(host.pendingId.isEmpty());
}

// Runs one saved tree per row against a new host and compares what is installed, what is pending
// and how many change messages went out.
TEST_F(HostState, LoadRules)
{
    struct Case
    {
        const char* name;
        bool firmwarePresent;     // "virusc" installed at construction
        juce::String type;
        juce::String machine;     // empty: no "machine" property
        bool stateIsBlock;
        // expected
        juce::String installedId;
        juce::String pendingId;
        bool pendingKeepsBytes;
        // The machine that was already running received the bytes itself, without being replaced.
        bool sameMachineGotState;
        // Counted after the messages from construction have been delivered and discarded.
        int changeMessages;
    };
    // The rows pair what is installed at the start with what the tree names. An id that can't be
    // made replaces the pending one while no machine runs, and is dropped when one does: "future"
    // ends up pending in the fifth row and leaves "virusc" running in the sixth.
    const std::vector<Case> cases = {
        {"type compared exactly", true, "pelko", "other", true, "virusc", "", false, false, 0},
        {"empty machine", false, "PELKO", "", true, "", "virusc", false, false, 0},
        {"same id goes straight to the machine", true, "PELKO", "virusc", true, "virusc", "", false, true, 0},
        {"other known id is made and installed", true, "PELKO", "other", true, "other", "", false, false, 1},
        {"unknown id pending while none installed", false, "PELKO", "future", true, "", "future", true, false, 1},
        {"unknown id dropped while one is installed", true, "PELKO", "future", true, "virusc", "", false, false, 0},
        {"unmakeable id pending while none installed", false, "PELKO", "virusc", true, "", "virusc", true, false, 1},
        {"state that is not bytes reaches the machine empty", true, "PELKO", "other", false, "other", "", false, false, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each row sets up the catalogue and the ROM file anew, since the row before may have left
        // the file in the folder.
        catalogue();
        if (c.firmwarePresent)
            write("roms/fw.bin", firmware);
        else
            roms.getChildFile("fw.bin").deleteFile();
        PelkoProcessor host;
        ChangeCounter changes;
        host.addChangeListener(&changes);
        // Change messages are delivered asynchronously, so those posted by construction are
        // drained first; otherwise they would be counted as results of the load.
        pumpMessages(30);
        changes.count = 0;
        auto* before = host.machine.get();
        // Null when no machine was installed; it is used further down just for the row that
        // expects the running machine to get the state.
        auto* beforeMachine = dynamic_cast<pelko::test::TestMachine*>(before);

        juce::ValueTree tree{juce::Identifier(c.type)};
        tree.setProperty("version", 7, nullptr);   // neither version nor savedBy is read
        tree.setProperty("savedBy", "9.9", nullptr);
        // The "empty machine" row writes the property with an empty text, which is a different
        // stream from one without the property. The test on the name is what lets that row
        // through.
        if (c.machine.isNotEmpty() || juce::String(c.name) == "empty machine")
            tree.setProperty("machine", c.machine, nullptr);
        if (c.stateIsBlock)
            tree.setProperty("state", juce::MemoryBlock("loaded", 6), nullptr);
        else
            tree.setProperty("state", "text, not bytes", nullptr);
        juce::MemoryOutputStream out;
        tree.writeToStream(out);
        const auto bytes = out.getMemoryBlock();

        host.setStateInformation(bytes.getData(), int(bytes.getSize()));
        // Gives the change messages of the load time to arrive before they are counted.
        pumpMessages(50);

        // A host without a machine has a null currentInfo, compared here as an empty id.
        EXPECT_EQ(host.currentInfo != nullptr ? host.currentInfo->id : juce::String(), c.installedId);
        EXPECT_EQ(host.pendingId, c.pendingId);
        EXPECT_EQ(changes.count, c.changeMessages);
        if (c.pendingKeepsBytes)
        {
            EXPECT_EQ(host.pendingState, juce::MemoryBlock("loaded", 6));
            // Written back with the same machine and the same bytes.
            juce::MemoryBlock again;
            host.getStateInformation(again);
            pelko::hoststate::Contents contents;
            EXPECT_TRUE(pelko::hoststate::read(again.getData(), again.getSize(), contents).isEmpty());
            EXPECT_EQ(contents.machine, c.pendingId);
            EXPECT_EQ(contents.state, juce::MemoryBlock("loaded", 6));
        }
        if (c.sameMachineGotState)
        {
            // The same address shows that the machine was kept and not made again with equal
            // contents.
            EXPECT_EQ(host.machine.get(), before);
            ASSERT_NE(beforeMachine, nullptr);
            EXPECT_EQ(beforeMachine->loadedState, juce::MemoryBlock("loaded", 6));
        }
        if (c.installedId == "other")
        {
            // The factory notes each machine it makes, so this is the one made during the load,
            // not the "virusc" that ran before.
            auto* made = lastMade();
            ASSERT_EQ(host.machine.get(), made);
            EXPECT_EQ(made->stateLoads, 1);   // the state arrives before the install
            if (c.stateIsBlock)
                EXPECT_EQ(made->loadedState, juce::MemoryBlock("loaded", 6));
            else
                EXPECT_TRUE(made->loadedState.isEmpty());   // (the framework's == reads no empty block)
        }
        // The counter is destroyed before the host at the end of the pass, so it must be taken off
        // the host's list first.
        host.removeChangeListener(&changes);
    }
}

// A state saved by one host is loaded by a second that has already made the same machine in its
// constructor.
TEST_F(HostState, SavedStateBootsTheMachineOfANewHost)
{
    catalogue();
    write("roms/fw.bin", firmware);
    juce::MemoryBlock saved;
    {
        PelkoProcessor host;
        lastMade()->ownState = juce::MemoryBlock("session bytes", 13);
        host.getStateInformation(saved);
    }
    PelkoProcessor next;
    // Taken between construction and loading, so a machine made by the load would have a different
    // address.
    auto* fresh = lastMade();
    next.setStateInformation(saved.getData(), int(saved.getSize()));
    EXPECT_EQ(next.machine.get(), fresh);   // same id: no new machine
    EXPECT_EQ(fresh->loadedState, juce::MemoryBlock("session bytes", 13));
}

TEST_F(HostState, PendingStateSurvivesARunWithoutTheRom)
{
    catalogue();
    write("roms/fw.bin", firmware);
    juce::MemoryBlock saved;
    {
        PelkoProcessor host;
        lastMade()->ownState = juce::MemoryBlock("kept across runs", 16);
        host.getStateInformation(saved);
    }
    // With the ROM gone, the next host can't make "virusc" and has to carry the saved bytes
    // itself.
    roms.getChildFile("fw.bin").deleteFile();
    juce::MemoryBlock written;
    {
        PelkoProcessor host;
        host.setStateInformation(saved.getData(), int(saved.getSize()));
        EXPECT_EQ(host.pendingId, "virusc");
        host.getStateInformation(written);
    }
    // A host that merely held the state writes it back byte for byte, so saving a session without
    // the ROM loses nothing.
    EXPECT_EQ(written, saved);

    // Once the ROM is back, the kept state reaches the new machine.
    write("roms/again/fw.bin", firmware);
    // This host finds the ROM in a subfolder and makes the machine at construction, so the load
    // goes straight to it.
    PelkoProcessor host;
    host.setStateInformation(written.getData(), int(written.getSize()));
    EXPECT_EQ(lastMade()->loadedState, juce::MemoryBlock("kept across runs", 16));
}

// An empty machine state is read, kept while its ROM is missing and written again as it came: copying the empty
// block once handed memcpy a null pointer (the sanitized fuzz build replays this shape).
TEST_F(HostState, AnEmptyMachineStateStaysEmpty)
{
    catalogue();
    // The firmware file is not written in this test, so "virusc" stays pending and its empty state
    // has to pass through the host.
    const auto saved = pelko::hoststate::write("virusc", {});
    pelko::hoststate::Contents contents;
    // read gives an empty text on success and the reason otherwise.
    ASSERT_EQ(pelko::hoststate::read(saved.getData(), saved.getSize(), contents), "");
    EXPECT_EQ(contents.machine, "virusc");
    EXPECT_TRUE(contents.state.isEmpty());

    PelkoProcessor host;
    host.setStateInformation(saved.getData(), int(saved.getSize()));
    EXPECT_EQ(host.pendingId, "virusc");
    EXPECT_TRUE(host.pendingState.isEmpty());
    juce::MemoryBlock written;
    host.getStateInformation(written);
    EXPECT_EQ(written, saved);
}

// Bytes that are not a well-formed host state: each logs one line and changes nothing.
TEST_F(HostState, BadBytesLogOneLineAndChangeNothing)
{
    // A machine is installed first, so that a wrongly accepted stream would show as a state load
    // or a replaced machine.
    catalogue();
    write("roms/fw.bin", firmware);
    PelkoProcessor host;
    auto* installed = lastMade();
    juce::MemoryBlock good;
    host.getStateInformation(good);
    const auto goodBytes = bytesOf(good);

    std::vector<std::pair<std::string, Bytes>> cases;

    // Eleven bytes claiming 2,147,483,647 properties.
    Bytes huge;
    append(huge, "PELKO");
    // The lead byte 4 announces four little-endian value bytes, which make 0x7fffffff.
    append(huge, {4, 0xff, 0xff, 0xff, 0x7f});
    cases.push_back({"property count beyond the bytes", huge});

    // 5 MB of nested arrays under one property.
    Bytes nested;
    append(nested, "PELKO");
    append(nested, {1, 1});
    append(nested, "a");
    // Each repeat adds a size, the array mark 7 and a count of one, whose single element is the
    // next repeat. Five bytes a level give nearly a million levels, enough to exhaust the stack of
    // a reader that recurses without a limit.
    while (nested.size() < 5'000'000)
        append(nested, {1, 1, 7, 1, 1});
    cases.push_back({"5 MB of nested arrays", nested});

    // Deeply nested children.
    Bytes children;
    append(children, "PELKO");
    append(children, {0});
    // Each level has one child of type "C" with no properties, and the stream ends before the
    // innermost child count.
    for (int i = 0; i < 100'000; ++i)
    {
        append(children, {1, 1});
        append(children, "C");
        append(children, {0});
    }
    cases.push_back({"nested children", children});

    // A value size beyond the end, a five-byte number, a negative count.
    Bytes valueSize = goodBytes;
    // Index 17: six bytes of "PELKO", two of property count, eight of "version" and the size's
    // lead byte come before it. The size goes from 5 to 127, while 63 bytes are left.
    valueSize[8 + 9] = 0x7f;   // the size of "version"'s value, past the end
    cases.push_back({"value size beyond the bytes", valueSize});
    Bytes wideNumber;
    append(wideNumber, "PELKO");
    // The lead byte asks for five value bytes, more than a 32-bit number has.
    append(wideNumber, {5, 1, 0, 0, 0, 0});
    cases.push_back({"five-byte number", wideNumber});
    Bytes negative;
    append(negative, "PELKO");
    // The top bit of the lead byte is the sign, so this reads as minus one property.
    append(negative, {0x81, 1});
    cases.push_back({"negative count", negative});

    // Foreign: a well-formed tree of another type; an empty type; no bytes.
    juce::MemoryOutputStream foreign;
    juce::ValueTree("OTHER").setProperty("machine", "other", nullptr).writeToStream(foreign);
    cases.push_back({"another type", bytesOf(foreign.getMemoryBlock())});
    // An empty type name, no properties and no children: complete as a stream, but not a valid
    // tree.
    cases.push_back({"empty type", Bytes{0, 0, 0}});
    cases.push_back({"text", Bytes{'h', 'e', 'l', 'l', 'o'}});

    // Every truncation of a good state.
    for (size_t cut = 1; cut < goodBytes.size(); ++cut)
        cases.push_back({"cut at " + std::to_string(cut), Bytes(goodBytes.begin(), goodBytes.begin() + long(cut))});

    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE(name);
        const int loadsBefore = installed->stateLoads;
        // A new capture for each case starts with no lines, so the count belongs to this load
        // alone.
        LogCapture log;
        host.setStateInformation(bytes.data(), int(bytes.size()));
        const auto lines = log.lines();
        // Stops the test here on a wrong count, because the checks below index the first line.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].startsWith("Couldn't read the state: ")) << lines[0];
        EXPECT_FALSE(lines[0].containsChar('\n'));
        EXPECT_EQ(host.machine.get(), installed);
        // The machine must not even be handed an empty state.
        EXPECT_EQ(installed->stateLoads, loadsBefore);
        EXPECT_TRUE(host.pendingId.isEmpty());
    }

    LogCapture log;
    // No bytes at all count as unreadable too and log their one line.
    host.setStateInformation(nullptr, 0);
    EXPECT_EQ(log.lines().size(), 1u);
}

// The counterpart to the bad streams: the check must not refuse anything the framework itself
// writes for these value kinds.
TEST(HostStateCheck, WellFormedStreamsPass)
{
    juce::ValueTree tree("PELKO");
    tree.setProperty("i", 5, nullptr);
    // Two to the power of 40 doesn't fit 32 bits, so it is stored as a 64-bit value.
    tree.setProperty("l", juce::int64(1) << 40, nullptr);
    tree.setProperty("d", 0.5, nullptr);
    tree.setProperty("b", true, nullptr);
    // The empty string and the empty block below are the shortest values of their kinds, where a
    // size check is easily off by one.
    tree.setProperty("s", juce::String(), nullptr);
    tree.setProperty("m", juce::MemoryBlock(), nullptr);
    // An array inside an array, so the check has to follow nesting and still accept it.
    juce::Array<juce::var> inner{1, "two", juce::var(juce::Array<juce::var>{3})};
    tree.setProperty("a", inner, nullptr);
    juce::ValueTree child("CHILD");
    child.setProperty("x", 1, nullptr);
    tree.appendChild(child, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream(out);
    EXPECT_EQ(pelko::hoststate::checkStream(out.getData(), out.getDataSize()), "");
}
}
