/*
 * Asks the site for its latest release at most once a day and works out from the stored answer
 * whether there is something to show. The checker's thread fetches the JSON, stores its text in
 * the settings and sends a change message; newer() reads only that stored text and filters it
 * against the running version. Two further settings record which release was skipped and which was
 * shown when, and popUpDue() decides from them. Settings handles are dropped before any parsing or
 * thread start, and the base address has its own lock because run() reads it on the checker's
 * thread.
 */
#include "host/Updates.h"

#include "host/Settings.h"
#include "host/Version.h"

#include <algorithm>
#include <atomic>

namespace pelko::updates
{
namespace
{
// The build name is part of both keys, so builds that share one settings store keep separate skip
// and shown marks.
const juce::String kSkipped = juce::String(keys::updateSkipped) + kBuildName;
const juce::String kShown = juce::String(keys::updatePoppedUp) + kBuildName;

constexpr juce::int64 kDayMs = 86'400'000;
constexpr juce::int64 kWeekMs = 604'800'000;
constexpr int kConnectTimeoutMs = 5000;
constexpr int kMaxRedirects = 5;
constexpr int kMaxAnswerBytes = 65'536;
constexpr int kReadPieceBytes = 8'192;
constexpr int kStopWaitMs = 3000;

juce::SpinLock g_baseLock;
juce::String g_base;
bool g_baseSet = false;
std::atomic<int> g_runsEnded{0};

// A missing part counts as 0, so "1.2" and "1.2.0" compare as equal.
juce::int64 partNumber(const juce::StringArray& parts, int index)
{
    return index < parts.size() ? parts[index].getLargeIntValue() : 0;
}

juce::StringArray versionParts(const juce::String& text)
{
    const auto trimmed = text.trim();
    juce::StringArray parts;
    if (trimmed.isNotEmpty())
        parts.addTokens(trimmed, ".", "");
    return parts;
}

// The framework counts an array as an object too; only a JSON object is one here.
bool isJsonObject(const juce::var& v)
{
    return v.getDynamicObject() != nullptr;
}

// Parses JSON text that passed the nesting gate; anything else gives no value.
juce::var parseAnswer(const juce::String& text)
{
    if (!nestingWithin(text, kMaxJsonDepth))
        return {};
    juce::var result;
    if (juce::JSON::parse(text, result).failed())
        return {};
    return result;
}

// An entry for this build under "plugins" replaces the root object as a whole: a field missing
// from the entry is not looked up in the root.
Release releaseOf(const juce::String& json, const juce::String& buildName, const juce::String& running)
{
    const auto root = parseAnswer(json);
    if (!isJsonObject(root))
        return {};
    auto release = root;
    if (const auto entry = root.getProperty("plugins", {}).getProperty(juce::Identifier(buildName), {}); isJsonObject(entry))
        release = entry;

    Release r;
    r.version = release.getProperty("version", {}).toString();
    r.url = release.getProperty("url", {}).toString();
    if (const auto* changes = release.getProperty("changes", {}).getArray())
    {
        for (const auto& item : *changes)
        {
            Change c;
            c.version = item.getProperty("version", {}).toString();
            // With 1.2.0 running and 1.4.0 released, notes for 1.3.0 and 1.4.0 stay, while those
            // for 1.2.0 and 1.5.0 are dropped.
            if (c.version.isEmpty() || isNewer(c.version, r.version) || !isNewer(c.version, running))
                continue;
            if (const auto* notes = item.getProperty("notes", {}).getArray())
                for (const auto& note : *notes)
                    if (const auto text = note.toString(); text.isNotEmpty())
                        c.notes.add(text);
            r.changes.push_back(std::move(c));
        }
    }
    // Newest first; entries with equal versions keep the order they have in the answer.
    std::stable_sort(r.changes.begin(), r.changes.end(),
                     [](const Change& a, const Change& b) { return isNewer(a.version, b.version); });

    if (!isNewer(r.version, running))
        return {};
    // The scheme is compared without regard to letter case; any other link gives way to the site's
    // base address.
    if (!r.url.substring(0, 8).equalsIgnoreCase("https://"))
        r.url = siteBase();
    return r;
}
}

// Strings are skipped as the framework's parser reads them: opened by either quote, closed by the same
// one, a backslash taking the character after it. Wherever that parser would not take a quote as the
// start of a string, it stops with an error, so the count never falls behind its recursion.
bool nestingWithin(const juce::String& json, int maxDepth)
{
    int depth = 0;
    juce::juce_wchar quote = 0;   // the quote of the string being read, or 0
    bool escaped = false;
    for (auto p = json.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            // Stray closing brackets never take the depth below 0, so they cannot buy extra
            // levels. The notes of a plugin entry sit at root, plugins, entry, changes, item,
            // notes: six levels, exactly kMaxJsonDepth.
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return true;
}

// Parts are compared as numbers and the first difference decides, so "1.10" is newer than "1.9".
// Equal versions give false, which the sort in releaseOf() needs from its comparison.
bool isNewer(const juce::String& first, const juce::String& second)
{
    const auto a = versionParts(first);
    const auto b = versionParts(second);
    for (int i = 0, n = juce::jmax(a.size(), b.size()); i < n; ++i)
    {
        const auto x = partNumber(a, i);
        const auto y = partNumber(b, i);
        if (x != y)
            return x > y;
    }
    return false;
}

juce::String siteBase()
{
    // The copy is made while the lock is held, so setSiteBase() cannot change the text halfway
    // through.
    const juce::SpinLock::ScopedLockType lock(g_baseLock);
    return g_baseSet ? g_base : juce::String(PELKO_UPDATE_BASE_URL);
}

Release newer()
{
    juce::String json;
    {
        auto s = settings();
        if (!s->getBoolValue(keys::updateCheck, true))
            return {};
        json = s->getValue(keys::latestJson);
    }
    return releaseOf(json, kBuildName, kVersion);
}

bool popUpDue(const Release& release)
{
    juce::String skipped, shown;
    {
        auto s = settings();
        skipped = s->getValue(kSkipped);
        shown = s->getValue(kShown);
    }
    const auto now = nowMillis();
    if (release.version.isEmpty() || release.version == skipped)
        return false;
    // The stored form is the version, a blank and the time in milliseconds, as markPoppedUp()
    // writes it. Without a blank the whole text is the version and the time is 0.
    const int blank = shown.indexOfChar(' ');
    const auto shownVersion = blank >= 0 ? shown.substring(0, blank) : shown;
    const auto shownAt = blank >= 0 ? readMillis(shown.substring(blank + 1)) : juce::int64(0);
    if (shownVersion != release.version)
        return true;
    // A shown time in the future means the clock was set back; the release is then due at once
    // instead of waiting for the clock to catch up.
    return now < shownAt || now - shownAt >= kWeekMs;
}

void markPoppedUp(const Release& release)
{
    auto s = settings();
    s->setValue(kShown, release.version + " " + juce::String(nowMillis()));
    s->saveIfNeeded();
}

// Only one version is remembered, and popUpDue() compares it as exact text, so the next release is
// offered again.
void skip(const Release& release)
{
    auto s = settings();
    s->setValue(kSkipped, release.version);
    s->saveIfNeeded();
}

Checker::Checker() : juce::Thread("Pelko update check") {}

Checker::~Checker()
{
    // The flag must be set before the lock is taken. run() tests it under the same lock before
    // publishing its stream, so either the stream is seen and cancelled here, or run() leaves
    // without connecting.
    signalThreadShouldExit();
    {
        const juce::ScopedLock lock(streamLock);
        if (openStream != nullptr)
            openStream->cancel();
    }
    stopThread(kStopWaitMs);
}

void Checker::startIfDue()
{
    if (siteBase().isEmpty() || isThreadRunning())
        return;
    {
        auto s = settings();
        if (!s->getBoolValue(keys::updateCheck, true))
            return;
        const auto now = nowMillis();
        const auto checkedAt = readMillis(s->getValue(keys::updateCheckedAt));
        // Due from exactly 86,400,000 ms after the last start, or when the stored time lies in the
        // future.
        if (!(now < checkedAt || now - checkedAt > kDayMs - 1))
            return;
        // Written before the request, so a failed request still counts as the day's check.
        s->setValue(keys::updateCheckedAt, juce::String(now));
        s->saveIfNeeded();
    }
    startThread(juce::Thread::Priority::normal);
}

// Each way out adds one to g_runsEnded, and a new early return must do so too.
void Checker::run()
{
    const auto base = siteBase();
    if (base.isEmpty())
    {
        ++g_runsEnded;
        return;
    }

    juce::WebInputStream stream(juce::URL(base + "/latest.json"), false);
    stream.withExtraHeaders("User-Agent: Pelko\r\n")
        .withConnectionTimeout(kConnectTimeoutMs)
        .withNumRedirectsToFollow(kMaxRedirects);
    {
        const juce::ScopedLock lock(streamLock);
        if (threadShouldExit())
        {
            ++g_runsEnded;
            return;
        }
        openStream = &stream;
    }

    juce::MemoryOutputStream body;
    if (stream.connect(nullptr) && stream.getStatusCode() == 200)
    {
        auto limit = juce::int64(kMaxAnswerBytes);
        // A negative length means the server announced none, and the cap alone applies. An
        // announced 900 bytes lowers the limit to 900; 200,000 leaves it at 65,536.
        if (const auto announced = stream.getTotalLength(); announced >= 0)
            limit = juce::jmin(limit, announced);
        char piece[kReadPieceBytes];
        while (body.getDataSize() < size_t(limit) && !threadShouldExit())
        {
            // The last piece is cut to what is left: a limit of 10,000 is read as at most 8,192
            // and then 1,808.
            const auto want = int(juce::jmin(juce::int64(kReadPieceBytes), limit - juce::int64(body.getDataSize())));
            const int got = stream.read(piece, want);
            if (got <= 0)
                break;
            body.write(piece, size_t(got));
        }
    }

    {
        // The stream is local to this call, so the pointer has to be cleared before returning, or
        // the destructor could cancel a stream that no longer exists.
        const juce::ScopedLock lock(streamLock);
        openStream = nullptr;
    }

    if (!threadShouldExit())
    {
        // A failed request leaves the body empty, which is no JSON object, so the earlier stored
        // answer stays. Parsing is only a test here; the text itself is stored.
        const auto text = body.toString();
        if (isJsonObject(parseAnswer(text)))
        {
            {
                auto s = settings();
                s->setValue(keys::latestJson, text);
                s->removeValue(keys::latestVersion);
                s->removeValue(keys::latestUrl);
                s->saveIfNeeded();
            }
            sendChangeMessage();
        }
    }
    ++g_runsEnded;
}

void testhooks::setSiteBase(const juce::String& base)
{
    const juce::SpinLock::ScopedLockType lock(g_baseLock);
    g_base = base;
    g_baseSet = base.isNotEmpty();
}

int testhooks::runsEnded()
{
    return g_runsEnded.load();
}
}
