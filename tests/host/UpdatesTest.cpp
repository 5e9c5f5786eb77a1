/*
 * Checks the update feature from version comparison to a full request over HTTP. The parts meet in
 * the settings: a run of the checker fetches latest.json below the site base and stores the answer
 * as latestJson, newer() reads that text back, and popUpDue() weighs the release against the times
 * and skips kept there. The first fixture fills those keys by hand, so reading and timing are
 * tested apart from the network. The second runs a real checker thread against a server on this
 * machine. The site base is set outside the fixtures' own members, so each test starts from a
 * known one and clears it at the end.
 */
#include "HostProcessorFixtures.h"
#include "LocalHttpServer.h"

#include "host/Settings.h"
#include "host/Updates.h"

#include <gtest/gtest.h>

namespace
{
using pelko::test::LocalHttpServer;
using pelko::test::pumpMessages;
namespace updates = pelko::updates;

// Milliseconds: 24 x 60 x 60 x 1000 for the day, and seven times that for the week.
constexpr juce::int64 kDay = 86'400'000;
constexpr juce::int64 kWeek = 604'800'000;
// Cases near a limit stay this far from it where the time passing during the test could otherwise
// carry them across.
constexpr juce::int64 kMargin = 60'000;   // far more than a test takes

// Gives each test a site base that is not empty, because without one no check starts and there is
// no address to fall back on.
class Updates : public pelko::test::HostProcessorTest
{
protected:
    void SetUp() override
    {
        HostProcessorTest::SetUp();
        updates::testhooks::setSiteBase("https://site.test");
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp. The base would otherwise stay set for whichever
        // test runs next.
        updates::testhooks::setSiteBase({});
        HostProcessorTest::TearDown();
    }

    // An empty value is stored under its key and does not remove it. A test that needs the key to
    // be absent has to call removeValue itself.
    static void set(const juce::String& key, const juce::String& value)
    {
        auto s = pelko::settings();
        s->setValue(key, value);
        s->saveIfNeeded();
    }
    // A missing key also reads as an empty string here, so has() is needed to tell the two apart.
    static juce::String get(const juce::String& key) { return pelko::settings()->getValue(key); }
    static bool has(const juce::String& key) { return pelko::settings()->containsKey(key); }
};

// Counts the change messages and notes whether the latest one came on the message thread. The flag
// stays false until a first message arrives, so it means nothing while count is 0.
struct Counter : juce::ChangeListener
{
    void changeListenerCallback(juce::ChangeBroadcaster*) override
    {
        ++count;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    }
    int count = 0;
    bool onMessageThread = false;
};

// The expected values compare part by part as numbers, so 0.1.10 beats 0.1.9. Missing or empty
// parts count as zero: 1 and 1.0 are equal, and 1..2 beats 1.0.1 in the third part. A part that
// starts with a letter also counts as zero, so v2 loses to 0.1 while v2.5 wins by its 5 against 1.
// A -beta ending makes no difference in either direction.
TEST(UpdatesVersion, IsNewer)
{
    struct Case
    {
        const char* first;
        const char* second;
        bool newer;
    };
    for (const auto& c : {Case{"0.1.10", "0.1.9", true}, Case{"0.1.9", "0.1.10", false}, Case{"1.0", "1", false},
                          Case{"1", "1.0", false}, Case{"0.2.0-beta", "0.2.0", false}, Case{"0.2.0", "0.2.0-beta", false},
                          Case{"0.2.0-beta", "0.1.9", true}, Case{"v2", "0.1", false}, Case{"v2.5", "0.1", true},
                          Case{" 1.2 ", "1.1", true}, Case{"", "0", false}, Case{"0", "", false}, Case{"1..2", "1.0.1", true},
                          Case{"-1", "0", false}, Case{"0.1.1", "0.1.1", false}, Case{"2", "10", false}})
    {
        SCOPED_TRACE(std::string(c.first) + " vs " + c.second);
        EXPECT_EQ(updates::isNewer(c.first, c.second), c.newer);
    }
}

// An answer nested in single quotes: the framework reads those as strings too.
std::string singleQuoted(size_t bytes)
{
    // The double quote sits inside a single-quoted string. A scan that knew double quotes alone
    // would take everything after it for text and count one level instead of thousands.
    std::string s = R"(['"',)";
    // Fills up to exactly the given size, the five characters of the prefix included.
    s.resize(bytes, '[');
    return s;
}

// The first case opens six levels and passes, the second opens seven and fails, which fixes the
// limit between them. Brackets inside strings must not count, whichever quote opened the string.
// In the last case, missing the escape would end the string early, and the double quote would then
// hide the six brackets that follow.
TEST(UpdatesJson, NestingGate)
{
    const struct
    {
        const char* name;
        std::string json;
        bool within;
    } cases[] = {
        {"the answer's format", R"({"plugins":{"x":{"changes":[{"notes":["a"]}]}}})", true},
        {"one level too deep", R"({"a":[[[[[[1]]]]]]})", false},
        {"brackets in text", R"({"a":"[[[[[[[[[[\"[[[["})", true},
        {"brackets in single-quoted text", R"({"a":'[[[[[[[[[[\'[[[['})", true},
        {"64 KB of brackets", std::string(65536, '['), false},
        {"a double quote inside single quotes", singleQuoted(61440), false},
        {"a single quote inside double quotes", R"(["'",[[[[[[1]]]]]]])", false},
        {"an escaped single quote", R"(['\'"',[[[[[[1]]]]]]])", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(updates::nestingWithin(c.json, updates::kMaxJsonDepth), c.within);
    }
}

// The running build counts as version 0.1.1 and looks for its own entry under plugins. An entry
// that is missing or not an object sends the search to the root. An address that is not https
// gives way to the site base. Changes are kept when they are newer than the running version and no
// newer than the offered one, then sorted newest first.
TEST_F(Updates, NewerReadsTheStoredAnswer)
{
    struct Case
    {
        const char* name;
        const char* json;
        const char* version;
        const char* url;
        std::vector<std::pair<const char*, int>> changes;   // version and note count, in order
    };
    // The case below stores a bare pointer into this string, so it has to outlive the table.
    const auto deepAnswer = singleQuoted(204'800);
    const std::vector<Case> cases = {
        {"entry under the build name", R"({"version":"9","plugins":{"tovrimandeska":{"version":"0.2.0","url":"https://a.test/r"}}})",
         "0.2.0", "https://a.test/r", {}},
        {"no entry for the build: root", R"({"version":"0.3","url":"https://b.test","plugins":{"other":{"version":"5"}}})",
         "0.3", "https://b.test", {}},
        {"entry not an object: root", R"({"version":"0.3","url":"https://b.test","plugins":{"tovrimandeska":"1.0"}})",
         "0.3", "https://b.test", {}},
        {"entry an array: root", R"({"version":"0.3","url":"https://b.test","plugins":{"tovrimandeska":[{"version":"5"}]}})",
         "0.3", "https://b.test", {}},
        {"plain http url replaced", R"({"version":"0.2","url":"http://c.test"})", "0.2", "https://site.test", {}},
        {"HTTPS in capitals kept", R"({"version":"0.2","url":"HTTPS://d.test"})", "0.2", "HTTPS://d.test", {}},
        {"missing url replaced", R"({"version":"0.2"})", "0.2", "https://site.test", {}},
        {"same version: nothing", R"({"version":"0.1.1","url":"https://e.test"})", "", "", {}},
        {"no version: nothing", R"({"url":"https://e.test"})", "", "", {}},
        {"not JSON: nothing", R"({"version":"0.2")", "", "", {}},
        {"an array: nothing", R"([{"version":"0.2"}])", "", "", {}},
        {"an array of one object with a version: nothing", R"([{"version":"0.2","url":"https://a.test"}])", "", "", {}},
        {"too deep: nothing", R"({"version":"0.2","x":[[[[[[1]]]]]]})", "", "", {}},
        {"200 KB nested in single quotes: nothing", deepAnswer.c_str(), "", "", {}},
        {"numeric version", R"({"version":1,"url":"https://f.test"})", "1", "https://f.test", {}},
        {"changes filtered and sorted",
         R"({"version":"0.3.0","url":"https://g.test","changes":[
              {"version":"0.1.1","notes":["old"]},
              {"version":"0.2.0","notes":["two a","","two b"]},
              {"version":"0.4.0","notes":["future"]},
              {"version":"","notes":["blank"]},
              {"version":"0.3.0","notes":["three"]},
              {"version":"0.2.0","notes":"not an array"},
              {"version":"0.1.0","notes":["older"]}]})",
         "0.3.0", "https://g.test", {{"0.3.0", 1}, {"0.2.0", 2}, {"0.2.0", 0}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        set("latestJson", c.json);
        const auto r = updates::newer();
        EXPECT_EQ(r.version, c.version);
        EXPECT_EQ(r.url, c.url);
        // Stops the test on a wrong count, since the loop below indexes both lists by the expected
        // size.
        ASSERT_EQ(r.changes.size(), c.changes.size());
        for (size_t i = 0; i < c.changes.size(); ++i)
        {
            EXPECT_EQ(r.changes[i].version, c.changes[i].first);
            EXPECT_EQ(r.changes[i].notes.size(), c.changes[i].second);
        }
    }
    set("latestJson", R"({"version":"0.2.0","changes":[{"version":"0.2.0","notes":["two a","","two b"]}]})");
    // The table compares note counts alone. This checks the texts and their order, with the empty
    // note dropped.
    EXPECT_EQ(updates::newer().changes.at(0).notes, juce::StringArray({"two a", "two b"}));
}

TEST_F(Updates, CheckOffShowsNothingAndStartsNothing)
{
    set("latestJson", R"({"version":"0.9","url":"https://a.test"})");
    set("updateCheck", "0");
    EXPECT_TRUE(updates::newer().version.isEmpty());
    // No check has been recorded, which would normally make one due, so the switched-off setting
    // is what holds it back.
    updates::Checker checker;
    checker.startIfDue();
    EXPECT_FALSE(checker.isThreadRunning());
    // A started check records its time, so the missing key also rules out a thread that had ended
    // before it was asked about.
    EXPECT_FALSE(has("updateCheckedAt"));
}

TEST_F(Updates, NoSiteBaseShowsNoFallbackAndStartsNothing)
{
    // Takes back the base that SetUp has just set.
    updates::testhooks::setSiteBase({});
    ASSERT_TRUE(updates::siteBase().isEmpty());   // the default build has none
    updates::Checker checker;
    checker.startIfDue();
    EXPECT_FALSE(checker.isThreadRunning());
    EXPECT_FALSE(has("updateCheckedAt"));
}

// The shown key holds a version, a space and a time in milliseconds, and it delays the pop-up for
// that version alone. At a week less a minute the age is 604,740,000 and the pop-up waits; at
// 604,800,000 it is due. A time in the future counts as due, so a clock set back cannot silence
// the pop-up for long.
TEST_F(Updates, PopUpDue)
{
    updates::Release r;
    r.version = "0.2.0";
    const auto now = pelko::nowMillis();
    struct Case
    {
        const char* name;
        juce::String skipped;
        juce::String shown;
        bool due;
    };
    const std::vector<Case> cases = {
        {"never shown", {}, {}, true},
        {"skipped", "0.2.0", {}, false},
        {"skipped another", "0.1.9", {}, true},
        {"shown for another version", {}, "0.1.9 " + juce::String(now), true},
        {"shown just now", {}, "0.2.0 " + juce::String(now), false},
        {"shown a week ago less a minute", {}, "0.2.0 " + juce::String(now - kWeek + kMargin), false},
        {"shown a week ago", {}, "0.2.0 " + juce::String(now - kWeek), true},
        {"shown in the future (clock set back)", {}, "0.2.0 " + juce::String(now + kMargin), true},
        {"no time recorded", {}, "0.2.0", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        set("updateSkipped.tovrimandeska", c.skipped);
        set("updatePoppedUp.tovrimandeska", c.shown);
        EXPECT_EQ(updates::popUpDue(r), c.due);
    }
    // The last case left settings under which 0.2.0 is due, yet a release with nothing filled in
    // is not.
    EXPECT_FALSE(updates::popUpDue(updates::Release{}));
}

TEST_F(Updates, MarkAndSkipWriteTheirKeys)
{
    updates::Release r;
    r.version = "0.2.0";
    // Taken on both sides of the call, so the stored time can be checked without knowing it
    // exactly.
    const auto before = pelko::nowMillis();
    updates::markPoppedUp(r);
    const auto after = pelko::nowMillis();
    const auto shown = get("updatePoppedUp.tovrimandeska");
    EXPECT_TRUE(shown.startsWith("0.2.0 "));
    // Read as 64 bits, because milliseconds since 1970 do not fit into an int.
    const auto at = shown.fromFirstOccurrenceOf(" ", false, false).getLargeIntValue();
    EXPECT_GE(at, before);
    EXPECT_LE(at, after);
    EXPECT_FALSE(updates::popUpDue(r));

    // The shown time is cleared afterwards, which leaves the skip as the reason for popUpDue to
    // say no.
    updates::skip(r);
    EXPECT_EQ(get("updateSkipped.tovrimandeska"), "0.2.0");
    set("updatePoppedUp.tovrimandeska", "");
    EXPECT_FALSE(updates::popUpDue(r));   // skipped is never popped up again
    set("latestJson", R"({"version":"0.2.0","url":"https://a.test"})");
    EXPECT_EQ(updates::newer().version, "0.2.0");   // but still shown as newer
}

// A check is due once the last one is more than a day old, was never made, or lies in the future.
// With the margin the two ages tried are 86,340,000 and 86,460,000 milliseconds, one on each side
// of the day.
TEST_F(Updates, StartIfDueOncePerDay)
{
    LocalHttpServer server([](const std::string&) { return LocalHttpServer::Answer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}; });
    updates::testhooks::setSiteBase(server.base());
    const auto now = pelko::nowMillis();
    struct Case
    {
        const char* name;
        juce::String checkedAt;   // empty: absent
        bool starts;
    };
    const std::vector<Case> cases = {
        {"never checked", {}, true},
        {"a day ago less a minute", juce::String(now - kDay + kMargin), false},
        {"a day ago and a minute", juce::String(now - kDay - kMargin), true},
        {"in the future", juce::String(now + kMargin), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            // The inner scope lets go of this handle before the checker works on the same
            // settings.
            auto s = pelko::settings();
            if (c.checkedAt.isEmpty())
                s->removeValue("updateCheckedAt");
            else
                s->setValue("updateCheckedAt", c.checkedAt);
            s->saveIfNeeded();
        }
        // One server serves all the cases, so each looks at the increase and not at the total.
        const auto requestsBefore = server.requests().size();
        updates::Checker checker;
        const auto startedAt = pelko::nowMillis();
        checker.startIfDue();
        // Returns true at once when no thread was started, so it suits the cases that must not
        // start one as well.
        ASSERT_TRUE(checker.waitForThreadToExit(10'000));
        EXPECT_EQ(server.requests().size() - requestsBefore, c.starts ? 1u : 0u);
        if (c.starts)
        {
            EXPECT_GE(pelko::readMillis(get("updateCheckedAt")), startedAt);   // written even though the answer failed
        }
        else
        {
            EXPECT_EQ(get("updateCheckedAt"), c.checkedAt);
        }
    }
}

// Runs one check against the local server and reports what reached the settings.
class UpdatesRun : public Updates
{
protected:
    // Runs the checker once; returns the number of change messages that arrived.
    int runOnce(LocalHttpServer& server)
    {
        // The two old keys are planted afterwards as markers: a stored answer removes them, while
        // a rejected one leaves them as they were.
        updates::testhooks::setSiteBase(server.base());
        set("latestVersion", "old");
        set("latestUrl", "old");
        // Declared outside the inner scope so that it outlives the checker that calls it.
        Counter counter;
        {
            updates::Checker checker;
            checker.addChangeListener(&counter);
            // Started directly, which passes by the once-a-day test in startIfDue.
            checker.startThread();
            // An ASSERT would not compile here, because it returns without a value and this
            // function returns an int.
            EXPECT_TRUE(checker.waitForThreadToExit(10'000));
            // The change message is delivered through the message queue, so it has to be pumped
            // after the thread ends and before the listener is removed.
            pumpMessages(100);
            checker.removeChangeListener(&counter);
        }
        EXPECT_TRUE(counter.count == 0 || counter.onMessageThread);
        return counter.count;
    }
};

TEST_F(UpdatesRun, AJsonObjectIsStored)
{
    const std::string body = R"({"version":"0.2.0","url":"https://a.test"})";
    LocalHttpServer server([&](const std::string& path) {
        // Any other path gets a 404, so a stored answer also proves which path was asked for.
        return LocalHttpServer::Answer{path == "/latest.json" ? LocalHttpServer::ok(body) : "HTTP/1.1 404 Not Found\r\n\r\n"};
    });
    EXPECT_EQ(runOnce(server), 1);
    EXPECT_EQ(get("latestJson"), juce::String(body));
    EXPECT_FALSE(has("latestVersion"));
    EXPECT_FALSE(has("latestUrl"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // test for a prefix.
    EXPECT_EQ(requests[0].rfind("GET /latest.json HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("\r\nUser-Agent: Pelko\r\n"), std::string::npos) << requests[0];
    EXPECT_EQ(updates::newer().version, "0.2.0");
}

// A surrogate inside a JSON string of the answer is stored as U+FFFD: written as it came, it made the
// whole settings file unreadable at the next start.
TEST_F(UpdatesRun, AnAnswerWithASurrogateKeepsEverySetting)
{
    set("stateFile", "/kept/state");
    // The three bytes ED A0 80 spell the surrogate U+D800, which valid UTF-8 does not allow. The
    // expected text below has EF BF BD, the bytes of U+FFFD, in the same place.
    const std::string body = "{\"version\":\"0.2.0\",\"url\":\"https://a.test\",\"changes\":[\"\xed\xa0\x80\"]}";
    LocalHttpServer server([&](const std::string&) { return LocalHttpServer::Answer{LocalHttpServer::ok(body)}; });
    EXPECT_EQ(runOnce(server), 1);
    EXPECT_EQ(get("stateFile"), "/kept/state");
    // Decoded explicitly, since the plain constructor of the framework's string expects ASCII.
    EXPECT_EQ(get("latestJson"), juce::String::fromUTF8("{\"version\":\"0.2.0\",\"url\":\"https://a.test\",\"changes\":[\"\xef\xbf\xbd\"]}"));
    EXPECT_EQ(updates::newer().version, "0.2.0");
}

// The Location is a bare path, so the second request has to go to the same server, which makes two
// in all.
TEST_F(UpdatesRun, ARedirectIsFollowed)
{
    LocalHttpServer server([](const std::string& path) {
        if (path == "/latest.json")
            return LocalHttpServer::Answer{"HTTP/1.1 302 Found\r\nLocation: /moved/latest.json\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
        return LocalHttpServer::Answer{LocalHttpServer::ok(R"({"version":"0.3"})")};
    });
    EXPECT_EQ(runOnce(server), 1);
    EXPECT_EQ(get("latestJson"), R"({"version":"0.3"})");
    EXPECT_EQ(server.requests().size(), 2u);
}

// Each answer fails for one reason of its own. The 404 carries a sound object, so its status alone
// must reject it, and the single-quoted one stays below 65,536 bytes, so the cut is not what
// spoils it.
TEST_F(UpdatesRun, AnswersThatAreNotStored)
{
    struct Case
    {
        const char* name;
        std::string response;
    };
    // About 70,026 bytes long. A cut at 65,536 falls among the x characters and leaves the string
    // and the object open.
    std::string big = R"({"version":"0.2","pad":")" + std::string(70'000, 'x') + R"("})";
    const std::vector<Case> cases = {
        {"404", "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 17\r\nConnection: close\r\n\r\n{\"version\":\"0.2\"}"},
        {"JSON array", LocalHttpServer::ok(R"([{"version":"0.2"}])")},
        {"not JSON", LocalHttpServer::ok("<html>hello</html>", "text/html")},
        {"object cut at 65,536 bytes", LocalHttpServer::ok(big)},
        {"64 KB of nested brackets", LocalHttpServer::ok(std::string(65'536, '['))},
        {"60 KB nested in single quotes", LocalHttpServer::ok(singleQuoted(61'440))},
        {"deeper than the format", LocalHttpServer::ok(R"({"version":"0.2","x":[[[[[[[1]]]]]]]})")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        set("latestJson", "before");
        LocalHttpServer server([&](const std::string&) { return LocalHttpServer::Answer{c.response}; });
        EXPECT_EQ(runOnce(server), 0);
        EXPECT_EQ(get("latestJson"), "before");
        EXPECT_EQ(get("latestVersion"), "old");   // nothing touched
    }
}

TEST_F(UpdatesRun, ARefusedConnectionStoresNothing)
{
    juce::String refused;
    {
        // Opened just to learn an address with a port that was free a moment ago. The run is then
        // written out by hand, because runOnce needs a server that is still there.
        LocalHttpServer closed([](const std::string&) { return LocalHttpServer::Answer{}; });
        refused = closed.base();
    }   // the port is free again: nobody listens there
    set("latestJson", "before");
    updates::testhooks::setSiteBase(refused);
    Counter counter;
    {
        updates::Checker checker;
        checker.addChangeListener(&counter);
        checker.startThread();
        ASSERT_TRUE(checker.waitForThreadToExit(10'000));
        pumpMessages(100);
        checker.removeChangeListener(&counter);
    }
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(get("latestJson"), "before");
}

TEST_F(UpdatesRun, DestroyingTheCheckerCancelsAHeldRequest)
{
    // The second value makes the server hold the connection open without answering.
    LocalHttpServer server([](const std::string&) { return LocalHttpServer::Answer{{}, true}; });
    updates::testhooks::setSiteBase(server.base());
    // The count covers runs from earlier tests too, so only its increase says something about this
    // one.
    const int endedBefore = updates::testhooks::runsEnded();
    {
        updates::Checker checker;
        checker.startThread();
        // Waits up to five seconds for the request to arrive, because destroying the checker
        // earlier would not test a request under way.
        for (int i = 0; i < 500 && server.requests().empty(); ++i)
            juce::Thread::sleep(10);
        ASSERT_EQ(server.requests().size(), 1u);
        juce::Thread::sleep(100);   // the request now blocks in the read
        ASSERT_TRUE(checker.isThreadRunning());
    }
    // The run came to its own end: a killed thread never gets there.
    EXPECT_EQ(updates::testhooks::runsEnded(), endedBefore + 1);
    // The server may notice the closed connection a little later, so it gets up to three seconds.
    for (int i = 0; i < 300 && !server.heldConnectionClosed(); ++i)
        juce::Thread::sleep(10);
    EXPECT_TRUE(server.heldConnectionClosed());
    EXPECT_FALSE(has("latestJson"));
}
}
