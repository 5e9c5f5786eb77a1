#include "ArtworkFixtures.h"
#include "HostFixtures.h"

#include "host/Artwork.h"
#include "host/ArtworkSearch.h"

namespace
{
using namespace pelko::test;
namespace rf = pelko::romfolder;

class ArtworkEndToEnd : public TempHome
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;   // drawables are components
};

// A ROM folder with a pack, a per-place SVG beside a PNG of the same stem, a prefixed PNG deep
// in the tree and an empty per-place file: the places with files of their own become pictures
// (SVG before PNG), the rest keep the pack's outlines, and each picture is drawn by its visible
// area, centred and uniformly scaled.
TEST_F(ArtworkEndToEnd, FolderToMarksToPixels)
{
    const auto spec = viruscArtwork();
    write("roms/virusc.svg", svg("<rect id=\"access\" x=\"0\" y=\"0\" width=\"10\" height=\"4\"/>"
                                 "<rect id=\"virus_c\" x=\"20\" y=\"0\" width=\"10\" height=\"4\"/>"
                                 "<rect id=\"advanced_simulated_analog_synthesizer\" x=\"40\" y=\"0\" width=\"10\" height=\"4\"/>"));
    write("roms/artwork/virusc/maker.svg",
          bytesOf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\">"
                  "<rect x=\"0\" y=\"0\" width=\"200\" height=\"200\" fill=\"#000000\" fill-opacity=\"0\"/>"
                  "<rect x=\"50\" y=\"90\" width=\"100\" height=\"20\" fill=\"#0000ff\"/></svg>"));
    write("roms/artwork/virusc/maker.png", png(imageWithBox(8, 8, {0, 0, 8, 8})));
    write("roms/artwork/virusc/tagline.png", juce::MemoryBlock());
    write("roms/some/deep/Tovrimandeska-Name.png", png(imageWithBox(140, 60, {20, 30, 100, 20})));

    const auto found = rf::findAllArtwork(folder("roms"), spec);
    EXPECT_EQ(found.packPath, "virusc.svg");
    ASSERT_EQ(found.places.size(), 2u);
    EXPECT_EQ(found.places[0].key, "maker");
    EXPECT_EQ(found.places[0].path, "artwork/virusc/maker.svg");
    EXPECT_EQ(found.places[1].key, "name");
    EXPECT_EQ(found.places[1].path, "some/deep/Tovrimandeska-Name.png");

    pelko::RomSet set;
    rf::addArtwork(set, spec, found);
    const auto artwork = pelko::Artwork::load(set, spec);
    ASSERT_EQ(artwork.marks.size(), 3u);
    EXPECT_EQ(artwork.marks[0].id, "advanced_simulated_analog_synthesizer");
    EXPECT_EQ(artwork.marks[0].picture, nullptr);
    EXPECT_EQ(artwork.marks[0].outline.getBounds(), juce::Rectangle<float>(40, 0, 10, 4));
    EXPECT_EQ(artwork.marks[1].id, "access");
    ASSERT_NE(artwork.marks[1].picture, nullptr);
    EXPECT_NE(artwork.marks[1].picture->drawable, nullptr);   // the SVG, not the PNG
    EXPECT_EQ(artwork.marks[2].id, "virus_c");
    ASSERT_NE(artwork.marks[2].picture, nullptr);
    EXPECT_EQ(artwork.marks[2].picture->images.size(), 3u);     // 100 x 20, 50 x 10, 25 x 5

    // 100 x 20 visible into 50 x 50: half size, centred on (0, 20) to (50, 30).
    const auto logo = render(*artwork.marks[1].picture, {0, 0, 50, 50}, 50, 50);
    const auto logoPixels = pelko::Picture::visiblePixels(logo);
    EXPECT_NEAR(logoPixels.getX(), 0, 1);
    EXPECT_NEAR(logoPixels.getY(), 20, 1);
    EXPECT_NEAR(logoPixels.getRight(), 50, 1);
    EXPECT_NEAR(logoPixels.getBottom(), 30, 1);
    EXPECT_EQ(logo.getPixelAt(25, 25).getARGB(), juce::Colours::blue.getARGB());

    // 100 x 20 visible into 100 x 100 at (10, 10): full size, centred on (10, 50) to (110, 70).
    const auto name = render(*artwork.marks[2].picture, {10, 10, 100, 100}, 120, 120);
    EXPECT_EQ(pelko::Picture::visiblePixels(name), juce::Rectangle<int>(10, 50, 100, 20));
    EXPECT_EQ(name.getPixelAt(60, 60).getARGB(), juce::Colours::red.getARGB());
}
}
