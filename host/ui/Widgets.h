#pragma once

#include "host/Version.h"
#include "host/ui/Style.h"

// Pieces every part of the host editor shares: the pill button, the tick box,
// wrapped text blocks and the short forms of paths and sizes.
namespace pelko
{
struct MachineInfo;
struct RomSpec;
}

namespace pelko::ui
{
extern const juce::String kDisclaimer;

// Texts with non-ASCII characters are written as UTF-8 literals.
inline juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }
inline const juce::String kTick = utf8("\xe2\x9c\x93");      // ✓
inline const juce::String kDot = utf8("\xc2\xb7");            // ·
inline const juce::String kEllipsis = utf8("\xe2\x80\xa6");  // …
inline const juce::String kTimes = utf8("\xc3\x97");          // ×

// The whole text as one run in one font and colour, left-justified, wrapped by words.
juce::TextLayout layoutOf(const juce::String& text, const juce::Font& font, juce::Colour colour, float width);

// Lays the text out at (x, y) in the given width, draws it when there is a context, and
// returns its height.
float textBlock(juce::Graphics* g, const juce::String& text, const juce::Font& font, juce::Colour colour, float x,
                float y, float width);

// The path with the home folder written "~".
juce::String shortPath(const juce::File& file);

// "1000 bytes" below 1024 bytes, else whole kilobytes: "512 KB".
juce::String sizeText(juce::int64 bytes);

// " · CRC " and " · SHA1 " with the ROM's digests, each left out when the build knows none.
juce::String digestsText(const juce::String& crc32, const juce::String& sha1 = {});

// What the search makes of a file named like the ROM but of another size.
juce::String wrongSizeText(const juce::File& file, const RomSpec& spec);

// The sentence for a ROM folder that is not there (an unmounted drive, a folder moved away).
juce::String missingFolderText(const juce::File& folder);

// The text's width in the font, rounded up.
int textWidth(const juce::Font& font, const juce::String& text);

// The host's rounded push button.
class Pill : public juce::Button
{
public:
    enum Kind
    {
        plain = 0,
        filled = 1,
        tinted = 2
    };

    explicit Pill(const juce::String& text, int kind = plain, juce::Colour colour = style::colours::accent,
                  float fontSize = 12.0f);

    // Text width in the pill's font plus fontSize × 2.4 (28 px at size 12).
    int naturalWidth() const;
    juce::Font font() const { return style::mono(fontSize, kind == filled); }

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    int kind = plain;
    juce::Colour colour = style::colours::accent;
    float fontSize = 12.0f;
};

// The about box's toggle: a 16 px box with a tick and its text.
class Check : public juce::Button
{
public:
    explicit Check(const juce::String& text);
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};

// Whether the component or one of its parents is disabled.
bool disabledInTree(const juce::Component& c);

// Fills a rounded rectangle and outlines it 1 px inside, the outline only when visible.
void outlineRounded(juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour edge);

// Full-size dimmed overlay behind cards that must be answered first; the card is scaled
// to fit with 16 px around it, never enlarged, and hidden when there is no room at all.
inline const juce::Colour kDim{0xBC0D0E14};
void fitCard(juce::Component& card, int width, int height);

// Hands a folder or page to the platform (file manager, browser); tests replace it.
enum class OpenHow
{
    document,   // juce::Process::openDocument
    reveal,     // juce::File::revealToUser
    browser     // juce::URL::launchInDefaultBrowser
};
struct Opener
{
    std::function<bool(OpenHow, const juce::String&)> open;
    static Opener& get();
};
bool open(OpenHow how, const juce::String& target);

// Replaces the chooser in its owner's slot with a new one (no file pattern) and launches it
// asynchronously; done gets the result, an empty file when cancelled. Tests replace the launch.
using ChooserDone = std::function<void(const juce::File&)>;
struct ChooserRequest
{
    juce::String title;
    juce::File start;
    int flags = 0;
};
struct ChooserLauncher
{
    std::function<void(std::unique_ptr<juce::FileChooser>& slot, const ChooserRequest&, ChooserDone)> launch;
    static ChooserLauncher& get();
};
void launchChooser(std::unique_ptr<juce::FileChooser>& slot, const ChooserRequest& request, ChooserDone done);

// Asks for a ROM folder, starting at current when it is a folder (else the home folder); done gets
// the folder the user picked and is not called when the chooser is cancelled.
void chooseRomFolder(std::unique_ptr<juce::FileChooser>& slot, const juce::File& current, ChooserDone done);

// Makes folder the machine's ROM folder; leaving an other folder removes its blank artwork files.
// False when the settings could not store it: it is used until the application quits.
bool moveRomFolder(const MachineInfo& info, const juce::File& folder);

// The line said when a chosen ROM folder could not be stored.
inline constexpr const char* kRomFolderNotStored =
    "Couldn't store it in the settings (is their folder read-only?): it's your ROM folder until you quit.";

// The wall clock in milliseconds since 1970; tests replace it.
struct Clock
{
    std::function<juce::int64()> now;
    static Clock& get();
};
juce::int64 now();
}
