#include "HostFixtures.h"

#include "host/HostState.h"
#include "host/Roms.h"
#include "host/Settings.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include <sys/stat.h>

namespace
{
using Settings = pelko::test::TempHome;

juce::File settingsFileUnder(const juce::File& home)
{
    return home.getChildFile(".config/Pelko/Pelko.settings");
}

TEST_F(Settings, DefaultsWithNoFile)
{
    EXPECT_FALSE(pelko::romPromptAnswered("virusc"));
    EXPECT_TRUE(pelko::settings()->getBoolValue(pelko::keys::updateCheck, true));
    EXPECT_EQ(pelko::romfolder::defaultLocation(), home.getChildFile(".config/Pelko/ROMs"));
    EXPECT_EQ(pelko::romfolder::location("virusc"), pelko::romfolder::defaultLocation());
    EXPECT_EQ(pelko::romfolder::chosenLocation(), pelko::romfolder::defaultLocation());
    EXPECT_FALSE(settingsFileUnder(home).exists());   // reading creates nothing
    EXPECT_FALSE(pelko::romfolder::defaultLocation().exists());
}

TEST_F(Settings, PromptFlagIsSeenByTheNextObjectAtOnce)
{
    pelko::setRomPromptAnswered("virusc", true);
    EXPECT_TRUE(settingsFileUnder(home).existsAsFile());
    EXPECT_EQ(pelko::settings()->getValue("romPromptAnswered.virusc"), "1");
    EXPECT_TRUE(pelko::romPromptAnswered("virusc"));
    EXPECT_FALSE(pelko::romPromptAnswered("other"));

    pelko::setRomPromptAnswered("virusc", false);
    EXPECT_EQ(pelko::settings()->getValue("romPromptAnswered.virusc"), "0");
    EXPECT_FALSE(pelko::romPromptAnswered("virusc"));
}

TEST_F(Settings, KeysAreCaseSensitive)
{
    {
        auto s = pelko::settings();
        s->setValue("RomPromptAnswered.virusc", "1");
        s->setValue("ROMFOLDER", root.getFullPathName());
        s->setValue("romFolder.VIRUSC", root.getFullPathName());
        s->saveIfNeeded();
    }
    EXPECT_FALSE(pelko::romPromptAnswered("virusc"));
    EXPECT_EQ(pelko::romfolder::location("virusc"), pelko::romfolder::defaultLocation());
    EXPECT_EQ(pelko::romfolder::chosenLocation(), pelko::romfolder::defaultLocation());
}

// Every key of the file, written in its stored form and read back by a new object.
TEST_F(Settings, EveryKeyRoundTripsInItsStoredForm)
{
    const juce::int64 now = pelko::nowMillis();
    const auto stateFile = root.getChildFile("session.pelko");
    pelko::romfolder::setLocation("virusc", root);
    pelko::setRomPromptAnswered("virusc", true);
    {
        auto s = pelko::settings();
        s->setValue(pelko::keys::updateCheck, juce::var(false));
        s->setValue(pelko::keys::updateCheckedAt, juce::String(now));
        s->setValue(pelko::keys::latestJson, "{\"version\": \"0.2.0\"}");
        s->setValue(juce::String(pelko::keys::updateSkipped) + "tovrimandeska", "0.2.0");
        s->setValue(juce::String(pelko::keys::updatePoppedUp) + "tovrimandeska", "0.2.0 " + juce::String(now));
        s->setValue(pelko::keys::stateFile, stateFile.getFullPathName());
        s->saveIfNeeded();
    }

    const auto xml = juce::XmlDocument::parse(settingsFileUnder(home));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "PROPERTIES");

    auto s = pelko::settings();
    const struct
    {
        juce::String key, value;
    } stored[] = {
        {"romFolder", root.getFullPathName()},
        {"romFolder.virusc", root.getFullPathName()},
        {"romPromptAnswered.virusc", "1"},
        {"updateCheck", "0"},
        {"updateCheckedAt", juce::String(now)},
        {"latestJson", "{\"version\": \"0.2.0\"}"},
        {"updateSkipped.tovrimandeska", "0.2.0"},
        {"updatePoppedUp.tovrimandeska", "0.2.0 " + juce::String(now)},
        {"stateFile", stateFile.getFullPathName()},
    };
    for (const auto& k : stored)
        EXPECT_EQ(s->getValue(k.key), k.value) << k.key;
    EXPECT_EQ(s->getAllProperties().size(), (int)std::size(stored));

    EXPECT_FALSE(s->getBoolValue(pelko::keys::updateCheck, true));
    EXPECT_EQ(pelko::readMillis(s->getValue(pelko::keys::updateCheckedAt)), now);
    EXPECT_EQ(pelko::romfolder::location("virusc"), root);
    EXPECT_TRUE(pelko::romPromptAnswered("virusc"));
}

TEST(SettingsTime, MillisecondsReadAsLeadingDecimalDigits)
{
    EXPECT_EQ(pelko::readMillis(""), 0);
    EXPECT_EQ(pelko::readMillis("1700000000123"), 1700000000123LL);
    EXPECT_EQ(pelko::readMillis("86400000 trailing"), 86400000);
    const auto before = juce::Time::currentTimeMillis();
    const auto now = pelko::nowMillis();
    EXPECT_GE(now, before);
    EXPECT_LE(now, juce::Time::currentTimeMillis());
}

TEST_F(Settings, SettingsFileHookRedirectsEveryUse)
{
    const auto redirected = root.getChildFile("elsewhere/test.settings");
    pelko::testhooks::setSettingsFile(redirected);
    pelko::setRomPromptAnswered("virusc", true);
    EXPECT_TRUE(redirected.existsAsFile());
    EXPECT_FALSE(settingsFileUnder(home).exists());
    EXPECT_TRUE(pelko::romPromptAnswered("virusc"));
}

TEST_F(Settings, RomFolderOverrideKeepsChoicesInMemory)
{
    const auto override = folder("override");
    pelko::testhooks::setRomFolderOverride(override);

    EXPECT_EQ(pelko::romfolder::location("virusc"), override);
    EXPECT_EQ(pelko::romfolder::chosenLocation(), override);
    pelko::romfolder::keepLocation("virusc", root);
    pelko::setRomPromptAnswered("virusc", true);
    EXPECT_TRUE(pelko::romPromptAnswered("virusc"));
    EXPECT_FALSE(pelko::romPromptAnswered("other"));
    EXPECT_FALSE(settingsFileUnder(home).exists());   // nothing written
    pelko::setRomPromptAnswered("virusc", false);
    EXPECT_FALSE(pelko::romPromptAnswered("virusc"));

    // setLocation does not look at the override: it writes.
    pelko::romfolder::setLocation("virusc", root);
    EXPECT_EQ(pelko::settings()->getValue("romFolder.virusc"), root.getFullPathName());
    EXPECT_EQ(pelko::romfolder::location("virusc"), override);

    pelko::testhooks::setRomFolderOverride({});
    EXPECT_EQ(pelko::romfolder::location("virusc"), root);
    EXPECT_FALSE(pelko::romPromptAnswered("virusc"));
}

// The message thread and the update-check thread both read-modify-write the file; neither
// may undo the other's change.
TEST_F(Settings, ConcurrentChangesAreNeverLost)
{
    constexpr int kRounds = 150;
    std::atomic<bool> go{false};
    auto worker = [&](const juce::String& ownKey) {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i)
        {
            auto s = pelko::settings();
            s->setValue("shared", s->getIntValue("shared") + 1);
            s->setValue(ownKey, s->getIntValue(ownKey) + 1);
            s->saveIfNeeded();
        }
    };
    std::thread a(worker, "a"), b(worker, "b");
    go = true;
    a.join();
    b.join();

    auto s = pelko::settings();
    EXPECT_EQ(s->getIntValue("shared"), 2 * kRounds);
    EXPECT_EQ(s->getIntValue("a"), kRounds);
    EXPECT_EQ(s->getIntValue("b"), kRounds);
}

TEST_F(Settings, PromptFlagsFromTwoThreadsBothStay)
{
    constexpr int kMachines = 40;
    std::thread a([] {
        for (int i = 0; i < kMachines; ++i)
            pelko::setRomPromptAnswered("a" + juce::String(i), true);
    });
    std::thread b([this] {
        for (int i = 0; i < kMachines; ++i)
            pelko::romfolder::setLocation("b" + juce::String(i), root);
    });
    a.join();
    b.join();
    for (int i = 0; i < kMachines; ++i)
    {
        EXPECT_TRUE(pelko::romPromptAnswered("a" + juce::String(i))) << i;
        EXPECT_EQ(pelko::romfolder::location("b" + juce::String(i)), root) << i;
    }
}
}

namespace
{
using SettingsGate = pelko::test::TempHome;

std::string nestedProperties(int levels)
{
    std::string s = "<PROPERTIES>";
    for (int i = 0; i < levels; ++i)
        s += "<VALUE name=\"k\">";
    for (int i = 0; i < levels; ++i)
        s += "</VALUE>";
    return s + "</PROPERTIES>";
}

// Settings files that crashed, hung or exhausted the framework's reader open empty, and the next
// change replaces them with a sound file.
TEST_F(SettingsGate, FilesTheFrameworkCouldNotSurviveOpenEmpty)
{
    const auto fifo = root.getChildFile("fifo");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto value = [](const std::string& v) { return "<PROPERTIES><VALUE name=\"romFolder\" val=\"" + v + "\"/></PROPERTIES>"; };
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        {"recursive DTD entity", "<!DOCTYPE PROPERTIES [<!ENTITY a \"&a;&a;\">]><PROPERTIES><VALUE name=\"k\" val=\"&a;\"/></PROPERTIES>"},
        {"external DTD of endless bytes", "<!DOCTYPE PROPERTIES SYSTEM \"/dev/zero\"><PROPERTIES/>"},
        {"a pipe as external DTD", "<!DOCTYPE PROPERTIES SYSTEM \"" + fifo.getFullPathName().toStdString() + "\"><PROPERTIES/>"},
        {"200,000 nested elements", nestedProperties(200000)},
        {"invalid UTF-8 in an attribute", value("/a\xff")},
        {"invalid UTF-8 after the root element", value("/a") + "\xc3"},
        {"invalid UTF-8 ending a quoted value", value("/a\xe2\x82")},
        {"duplicate attribute", "<PROPERTIES><VALUE name=\"a\" name=\"b\" val=\"1\"/></PROPERTIES>"},
    };
    const auto file = settingsFileUnder(home);
    for (const auto& c : cases)
    {
        ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE(file.replaceWithData(c.text.data(), c.text.size()));
        EXPECT_EQ(pelko::settings()->getAllProperties().size(), 0) << c.what;
        EXPECT_EQ(pelko::romfolder::chosenLocation(), pelko::romfolder::defaultLocation()) << c.what;

        pelko::setRomPromptAnswered("virusc", true);
        EXPECT_TRUE(pelko::romPromptAnswered("virusc")) << c.what;
        EXPECT_EQ(pelko::settings()->getAllProperties().size(), 1) << c.what;
    }

    // The settings file itself a pipe: never opened for reading, so nothing blocks.
    ASSERT_TRUE(file.deleteFile());
    ASSERT_EQ(::mkfifo(file.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ(pelko::settings()->getAllProperties().size(), 0);
}

// Values are stored as they are: the framework's own writer parsed every value as XML (a version
// text from the update server could overflow its stack) and kept those it could parse as elements.
TEST_F(SettingsGate, ValuesAreStoredVerbatimAndOldXmlValuesStillRead)
{
    const juce::String looksLikeXml = "<!DOCTYPE a [<!ENTITY a \"&a;\">]><a>&a;</a>";
    const juce::String plainXml = "<v x=\"1\"/>";
    {
        auto s = pelko::settings();
        s->setValue("a", looksLikeXml);
        s->setValue("b", plainXml);
        s->setValue("c", "1 < 2 & \"quoted\"\nnext line");
    }
    auto s = pelko::settings();
    EXPECT_EQ(s->getValue("a"), looksLikeXml);
    EXPECT_EQ(s->getValue("b"), plainXml);
    EXPECT_EQ(s->getValue("c"), "1 < 2 & \"quoted\"\nnext line");
    s.reset();

    // A file the framework wrote with a value stored as an element.
    const std::string old = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"b\">\n    <v x=\"1\"/>\n"
                            "  </VALUE>\n  <VALUE name=\"romFolder\" val=\"/x&#10;y\"/>\n</PROPERTIES>\n";
    ASSERT_TRUE(settingsFileUnder(home).replaceWithData(old.data(), old.size()));
    s = pelko::settings();
    EXPECT_EQ(s->getValue("b"), plainXml);
    EXPECT_EQ(s->getValue("romFolder"), "/x\ny");
}
}

namespace
{
// The framework wrote control characters as references XML cannot hold, which the gate then
// refused, losing every key: they are stored as U+FFFD instead.
TEST_F(SettingsGate, ControlCharactersNeverMakeTheFileUnreadable)
{
    {
        auto s = pelko::settings();
        s->setValue("latestJson", juce::String("{\"notes\": \"a") + juce::String::charToString(1) + "b\"}");
        s->setValue("stateFile", "/s");
    }
    auto s = pelko::settings();
    EXPECT_EQ(s->getValue("latestJson"), juce::String::fromUTF8("{\"notes\": \"a\xef\xbf\xbd" "b\"}"));
    EXPECT_EQ(s->getValue("stateFile"), "/s");
}
}

namespace
{
// A lone surrogate or a value past U+10FFFF, in a key or a value, is stored as U+FFFD: written as a
// character reference, the next read refused the whole file.
TEST_F(SettingsGate, CharactersUtf8CannotHoldNeverMakeTheFileUnreadable)
{
    const struct
    {
        const char* what;
        const char* bytes;
    } cases[] = {
        {"a high surrogate", "a\xed\xa0\x80z"},
        {"a low surrogate", "a\xed\xbf\xbfz"},
        {"U+110000", "a\xf4\x90\x80\x80z"},
        {"U+1FFFFF", "a\xf7\xbf\xbf\xbfz"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // as the framework makes text of bytes from outside (an update answer)
        const auto text = juce::String::fromUTF8(c.bytes, (int)std::strlen(c.bytes));
        {
            auto s = pelko::settings();
            s->setValue("latestJson", text);
            s->setValue("key" + text, "v");
            s->setValue("stateFile", "/s");
        }
        auto s = pelko::settings();
        EXPECT_EQ(s->getValue("stateFile"), "/s");
        const auto stored = s->getValue("latestJson");
        EXPECT_TRUE(stored.startsWith("a") && stored.endsWith("z") && stored.containsChar((juce::juce_wchar)0xFFFD)) << stored;
        EXPECT_EQ(s->getAllProperties().size(), 3);
        s->clear();
    }
}

// A file the next read would refuse is never written: a value that would make it larger than the
// reader takes is refused with one line, and every other setting stays.
TEST_F(SettingsGate, AValueThatWouldPassTheBoundIsRefusedAndTheRestStays)
{
    pelko::test::LogCapture log;
    {
        auto s = pelko::settings();
        s->setValue(pelko::keys::stateFile, "/s");
        s->setValue("big", juce::String::repeatedString("x", 600 * 1024));
    }
    {
        auto s = pelko::settings();
        s->setValue("bigger", juce::String::repeatedString("y", 500 * 1024));
        EXPECT_TRUE(s->saveIfNeeded());
        EXPECT_FALSE(s->containsKey("bigger"));
        // a changed value is refused as a new one is, and the one before stays
        s->setValue("big", juce::String::repeatedString("z", 1100 * 1024));
        EXPECT_EQ(s->getValue("big").length(), 600 * 1024);
    }
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].indexOf("\"bigger\""), -1) << lines[0];
    EXPECT_NE(lines[1].indexOf("\"big\""), -1) << lines[1];
    auto s = pelko::settings();
    EXPECT_EQ(s->getValue(pelko::keys::stateFile), "/s");
    EXPECT_EQ(s->getValue("big"), juce::String::repeatedString("x", 600 * 1024));
    EXPECT_LE(settingsFileUnder(home).getSize(), 1024 * 1024);
}

// A settings folder that cannot be written (read-only, or a file where it should be): a ROM folder
// the user chooses is used for this run all the same, and the failed write is said in one line.
TEST_F(SettingsGate, AFolderChoiceTheFileCannotKeepIsUsedForThisRun)
{
    pelko::test::LogCapture log;
    const auto blocked = root.getChildFile("blocked");
    ASSERT_TRUE(blocked.create().wasOk());
    pelko::testhooks::setSettingsFile(blocked.getChildFile("Pelko.settings"));
    const auto chosen = folder("chosen");
    EXPECT_FALSE(pelko::romfolder::setLocation("virusc", chosen));
    EXPECT_EQ(pelko::romfolder::location("virusc"), chosen);
    EXPECT_EQ(pelko::romfolder::chosenLocation(), chosen);
    EXPECT_EQ(pelko::romfolder::location("other"), chosen);   // the last chosen folder
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].startsWith("Couldn't write " + blocked.getChildFile("Pelko.settings").getFullPathName()))
        << log.lines()[0];

    // once the file takes it, a choice is stored and the one kept in memory is let go
    pelko::testhooks::setSettingsFile(root.getChildFile("writable/Pelko.settings"));
    const auto second = folder("second");
    EXPECT_TRUE(pelko::romfolder::setLocation("virusc", second));
    EXPECT_EQ(pelko::romfolder::location("virusc"), second);
    EXPECT_EQ(pelko::settings()->getValue(pelko::keys::romFolder), second.getFullPathName());
}

// A settings file that cannot be read is kept aside with one line, not written over with defaults.
TEST_F(SettingsGate, AnUnreadableFileIsKeptAside)
{
    pelko::test::LogCapture log;
    const auto file = settingsFileUnder(home);
    ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
    const std::string broken = "<PROPERTIES><VALUE name=\"romFolder\" val=\"/mine&#55296;\"/></PROPERTIES>";
    ASSERT_TRUE(file.replaceWithData(broken.data(), broken.size()));
    pelko::setRomPromptAnswered("virusc", true);
    EXPECT_TRUE(pelko::romPromptAnswered("virusc"));
    const auto aside = file.getParentDirectory().findChildFiles(juce::File::findFiles, false, "*.unreadable");
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(aside[0].loadFileAsString(), juce::String(broken));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].indexOf(aside[0].getFullPathName()), -1) << log.lines()[0];
    // a missing or empty file is no fault
    ASSERT_TRUE(file.replaceWithData("", 0) || !file.exists());
    (void)pelko::settings();
    EXPECT_EQ(log.lines().size(), 1u);
}
}

namespace
{
// The framework's saving is not used, yet a caller sees its usual contract: the change is on disk
// when save-if-needed returns true, before the object is released.
TEST_F(SettingsGate, SaveIfNeededReportsTheChangeOnDisk)
{
    auto s = pelko::settings();
    s->setValue(pelko::keys::stateFile, "/a/state");
    EXPECT_TRUE(s->saveIfNeeded());
    const auto xml = juce::XmlDocument::parse(settingsFileUnder(home));
    ASSERT_NE(xml, nullptr);
    const auto* value = xml->getChildByAttribute("name", "stateFile");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getStringAttribute("val"), "/a/state");

    // A settings folder that cannot be made: the write fails, and save-if-needed says so.
    s.reset();
    const auto blocked = root.getChildFile("blocked");
    ASSERT_TRUE(blocked.create().wasOk());   // a file where the folder would go
    pelko::testhooks::setSettingsFile(blocked.getChildFile("Pelko.settings"));
    s = pelko::settings();
    s->setValue(pelko::keys::stateFile, "/b");
    EXPECT_FALSE(s->saveIfNeeded());
}
}

namespace
{
// The standalone window's own file holds the session it restores at start and its audio setup, which
// the framework's holder reads with the framework's XML reader and base64 decoder: the file and those
// values pass the gate, and what the framework could not survive is left out with the rest kept.
TEST_F(SettingsGate, TheWindowsSettingsPassTheGate)
{
    const auto file = root.getChildFile("window.settings");
    const auto session = pelko::hoststate::write("virusc", juce::MemoryBlock("kept", 4)).toBase64Encoding();
    const auto fileWith = [&](const juce::String& setup, const juce::String& state) {
        juce::XmlElement doc("PROPERTIES");
        for (const auto& [name, value] : {std::pair{"audioSetup", setup}, std::pair{"filterState", state}})
        {
            auto* e = doc.createNewChildElement("VALUE");
            e->setAttribute("name", name);
            e->setAttribute("val", value);
        }
        ASSERT_TRUE(doc.writeTo(file, {}));
    };
    const struct
    {
        const char* what;
        juce::String setup, state;
        juce::String setupRead, stateRead;
    } cases[] = {
        {"sound", "<DEVICESETUP deviceType=\"ALSA\"/>", session, "<DEVICESETUP deviceType=\"ALSA\"></DEVICESETUP>", session},
        {"an instruction the reader loops on", "<DEVICESETUP><?a?>x</DEVICESETUP>", session, "<DEVICESETUP>x</DEVICESETUP>", session},
        {"a recursive entity", "<!DOCTYPE a [<!ENTITY a \"x&a;\">]><a b=\"&a;\"/>", session, "", session},
        {"text that is no XML", "x<?a?>", session, "", session},
        {"a session declaring a megabyte", "<a/>", "1048576.", "<a></a>", ""},
        {"a session declaring less than it carries", "<a/>", "1." + session.fromFirstOccurrenceOf(".", false, false), "<a></a>", ""},
        {"a session without a count", "<a/>", "x.AAAA", "<a></a>", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fileWith(c.setup, c.state);
        const auto s = pelko::windowSettings(file);
        EXPECT_EQ(s->getValue("audioSetup"), c.setupRead);
        EXPECT_EQ(s->containsKey("audioSetup"), c.setupRead.isNotEmpty());
        EXPECT_EQ(s->getValue("filterState"), c.stateRead);
        if (c.setupRead.isNotEmpty())
        {
            EXPECT_NE(s->getXmlValue("audioSetup"), nullptr);
        }
    }

    // A change is written at once, in the format the file is read in.
    {
        const auto s = pelko::windowSettings(file);
        s->setValue("shouldMuteInput", true);
    }
    EXPECT_TRUE(pelko::windowSettings(file)->getBoolValue("shouldMuteInput"));
}
}
