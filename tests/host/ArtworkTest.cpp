/*
 * Checks how artwork bytes become marks and pictures, and how pictures are drawn. A pack goes
 * through Artwork::parse, which gives marks with outlines; a single PNG or SVG goes through
 * Picture::load, which returns null for what it refuses. Artwork::load joins the two from a
 * RomSet, letting a picture take the place of a pack's mark. The drawing tests render into an
 * image and measure the result with Picture::visiblePixels, whose own results are tested here as
 * well. Further tests limit what images embedded in an SVG may bring in.
 */
#include "ArtworkFixtures.h"
#include "LogCapture.h"
#include "PictureFiles.h"

#include "host/Artwork.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace
{
using namespace pelko::test;
using pelko::Artwork;
using pelko::Picture;

// The initialiser is a member, so it outlives the pictures that a test body holds as locals.
class ArtworkModel : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;   // drawables are components
};

// Keeps the order of the marks, so comparing the result checks order as well as content.
juce::StringArray idsOf(const Artwork& a)
{
    juce::StringArray ids;
    for (const auto& m : a.marks)
        ids.add(m.id);
    return ids;
}

// Null, empty and malformed input give no marks instead of an error. A namespace prefix on the
// root is ignored, but what remains of the name has to be svg.
TEST_F(ArtworkModel, ParseTakesMarksFromSvgRootsOnly)
{
    const auto body = juce::String("<path id=\"access\" d=\"M0 0 L10 0 L10 10 Z\"/>");
    EXPECT_EQ(idsOf(Artwork::parse(nullptr)), juce::StringArray());
    const juce::MemoryBlock empty;
    EXPECT_EQ(idsOf(Artwork::parse(&empty)), juce::StringArray());
    const auto plain = svg(body);
    EXPECT_EQ(idsOf(Artwork::parse(&plain)), juce::StringArray("access"));
    const auto prefixed = svg("<svg:path id=\"access\" d=\"M0 0 L10 0 L10 10 Z\"/>", "svg:svg");
    EXPECT_EQ(idsOf(Artwork::parse(&prefixed)), juce::StringArray("access"));
    const auto html = svg(body, "html");
    EXPECT_EQ(idsOf(Artwork::parse(&html)), juce::StringArray());
    const auto garbage = bytesOf("<<<");
    EXPECT_EQ(idsOf(Artwork::parse(&garbage)), juce::StringArray());
}

TEST_F(ArtworkModel, OutlinesStayInThePacksUserUnits)
{
    // width, height and viewBox would scale by 10; they are dropped.
    const auto pack = bytesOf("<svg width=\"1000\" height=\"200\" viewBox=\"0 0 100 20\">"
                              "<rect id=\"box\" x=\"10\" y=\"2\" width=\"30\" height=\"5\"/></svg>");
    const auto art = Artwork::parse(&pack);
    ASSERT_EQ(art.marks.size(), 1u);
    // With width and viewBox applied, the scale would be 1000 / 100 = 10 and the box would start
    // at x = 100.
    const auto b = art.marks[0].outline.getBounds();
    EXPECT_FLOAT_EQ(b.getX(), 10.0f);
    EXPECT_FLOAT_EQ(b.getY(), 2.0f);
    EXPECT_FLOAT_EQ(b.getWidth(), 30.0f);
    EXPECT_FLOAT_EQ(b.getHeight(), 5.0f);
    EXPECT_EQ(art.marks[0].picture, nullptr);
}

// A move-to without a line leaves an empty outline, so its id is dropped. The search still goes on
// to the shapes after it.
TEST_F(ArtworkModel, MoveToAloneGivesNoMark)
{
    const auto pack = svg("<path id=\"access\" d=\"M5 5\"/><rect id=\"virus_c\" x=\"0\" y=\"0\" width=\"4\" height=\"4\"/>");
    EXPECT_EQ(idsOf(Artwork::parse(&pack)), juce::StringArray("virus_c"));
}

// A group with an id is a mark itself and so are the shapes inside it. The group without an id
// gives no mark, but its children are still visited.
TEST_F(ArtworkModel, NestedMarksComeParentFirstInDocumentOrder)
{
    const auto pack = svg("<rect id=\"first\" x=\"0\" y=\"0\" width=\"1\" height=\"1\"/>"
                          "<g id=\"group\"><rect id=\"inner1\" x=\"10\" y=\"0\" width=\"2\" height=\"2\"/>"
                          "<g><rect id=\"inner2\" x=\"20\" y=\"5\" width=\"2\" height=\"2\"/></g></g>"
                          "<rect id=\"last\" x=\"0\" y=\"9\" width=\"1\" height=\"1\"/>");
    const auto art = Artwork::parse(&pack);
    EXPECT_EQ(idsOf(art), juce::StringArray({"first", "group", "inner1", "inner2", "last"}));
    // inner1 spans x 10 to 12 and inner2 spans x 20 to 22 and y 5 to 7, so the group runs from 10
    // to 22 and down to 7.
    const auto groupBounds = art.marks[1].outline.getBounds();   // covers both children
    EXPECT_FLOAT_EQ(groupBounds.getX(), 10.0f);
    EXPECT_FLOAT_EQ(groupBounds.getRight(), 22.0f);
    EXPECT_FLOAT_EQ(groupBounds.getBottom(), 7.0f);
}

// The children are joined into one outline, and the group's own transform has to be applied to it:
// the right edge is 12 + 50 = 62 and the top is 0 + 3 = 3.
TEST_F(ArtworkModel, CompositeOutlineAppliesItsTransformAndEvenOddRule)
{
    const auto pack = svg("<g id=\"moved\" transform=\"translate(50 3)\">"
                          "<rect x=\"0\" y=\"0\" width=\"4\" height=\"2\"/>"
                          "<path fill-rule=\"evenodd\" d=\"M10 0 L12 0 L12 2 Z\"/></g>");
    const auto art = Artwork::parse(&pack);
    ASSERT_EQ(art.marks.size(), 1u);
    const auto& outline = art.marks[0].outline;
    // One even-odd child is enough to make the joined outline even-odd, although the rectangle
    // beside it uses the default rule.
    EXPECT_FALSE(outline.isUsingNonZeroWinding());
    EXPECT_FLOAT_EQ(outline.getBounds().getX(), 50.0f);
    EXPECT_FLOAT_EQ(outline.getBounds().getY(), 3.0f);
    EXPECT_FLOAT_EQ(outline.getBounds().getRight(), 62.0f);
}

// The picture for maker replaces the pack's access mark and goes to the end of the list, so
// virus_c comes first although the pack lists it second.
TEST_F(ArtworkModel, LoadPutsPictureMarksAfterThePacksMarks)
{
    const auto spec = viruscArtwork();
    pelko::RomSet set;
    set.data["virusc.svg"] = svg("<rect id=\"access\" x=\"0\" y=\"0\" width=\"4\" height=\"4\"/>"
                                 "<rect id=\"virus_c\" x=\"10\" y=\"0\" width=\"4\" height=\"4\"/>");
    set.data["artwork/maker"] = png(imageWithBox(20, 10, {2, 2, 5, 5}));
    set.data["artwork/name"] = bytesOf("not a picture");   // fails: the pack's mark stays
    const auto art = Artwork::load(set, spec);
    ASSERT_EQ(idsOf(art), juce::StringArray({"virus_c", "access"}));
    // A mark carries either an outline or a picture: pack marks have no picture, and picture marks
    // have an empty outline.
    EXPECT_EQ(art.marks[0].picture, nullptr);
    EXPECT_FALSE(art.marks[0].outline.isEmpty());
    ASSERT_NE(art.marks[1].picture, nullptr);
    EXPECT_TRUE(art.marks[1].outline.isEmpty());
    // The 20 x 10 image is cropped to its 5 x 5 box. The visible area is measured after the crop,
    // so it starts at 0, 0 and not at 2, 2.
    EXPECT_EQ(art.marks[1].picture->visible, juce::Rectangle<float>(0, 0, 5, 5));

    // Without a pack, the pictures alone.
    set.data.erase("virusc.svg");
    EXPECT_EQ(idsOf(Artwork::load(set, spec)), juce::StringArray("access"));
}

// Oversized, damaged, truncated and fully transparent images all end in a null picture, so a
// caller has one result to test.
TEST_F(ArtworkModel, PngsThatGiveNoPicture)
{
    auto zeroWidth = png(imageWithBox(10, 10, {0, 0, 10, 10}));
    // In a PNG the width fills bytes 16 to 19, after the 8-byte signature and the first chunk's
    // 4-byte length and 4-byte type.
    for (int i = 16; i < 20; ++i)
        static_cast<uint8_t*>(zeroWidth.getData())[i] = 0;
    // Its first 24 bytes end right after width and height. The first 40 hold the whole 33-byte
    // signature and header chunk but no complete chunk after it.
    const auto full = png(imageWithBox(10, 10, {0, 0, 10, 10}));
    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
    } cases[] = {
        {"8193 pixels wide", png(imageWithBox(8193, 10, {0, 0, 10, 10}))},
        {"width 0 in its header", zeroWidth},
        {"24 bytes", juce::MemoryBlock(full.getData(), 24)},
        {"fully transparent", png(juce::Image(juce::Image::ARGB, 30, 30, true))},
        {"cut short", juce::MemoryBlock(full.getData(), 40)},
        {"empty", juce::MemoryBlock()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Picture::load(c.bytes), nullptr) << c.what;
    // 8192 is the longest side accepted, one pixel less than the refused image above.
    EXPECT_NE(Picture::load(png(imageWithBox(8192, 2, {0, 0, 1, 1}))), nullptr);
}

// The crop comes first, then each image is half the one before, rounded down: 25 becomes 12, and
// 12 becomes 6. Drawing picks from this chain, so its sizes have to run from large to small.
TEST_F(ArtworkModel, PngIsCroppedAndKeptAsAChainOfHalvedImages)
{
    const auto picture = Picture::load(png(imageWithBox(1000, 200, {100, 50, 800, 100})));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->drawable, nullptr);
    EXPECT_EQ(picture->visible, juce::Rectangle<float>(0, 0, 800, 100));
    const std::pair<int, int> sizes[] = {{800, 100}, {400, 50}, {200, 25}, {100, 12}, {50, 6}};
    ASSERT_EQ(picture->images.size(), std::size(sizes));
    for (size_t i = 0; i < std::size(sizes); ++i)
    {
        EXPECT_EQ(picture->images[i].getWidth(), sizes[i].first) << i;
        EXPECT_EQ(picture->images[i].getHeight(), sizes[i].second) << i;
    }
    // This pixel was at (100, 50) before the crop. That it is already red shows that no
    // transparent margin was left.
    EXPECT_EQ(picture->images[0].getPixelAt(0, 0).getARGB(), juce::Colours::red.getARGB());
}

// The result is the smallest rectangle around the pixels that show. An RGB image has no alpha and
// so counts as visible throughout, even when cleared to black; an image without pixels gives an
// empty rectangle.
TEST_F(ArtworkModel, VisiblePixelsByImageFormat)
{
    EXPECT_EQ(Picture::visiblePixels(imageWithBox(20, 10, {3, 4, 5, 2})), juce::Rectangle<int>(3, 4, 5, 2));
    EXPECT_EQ(Picture::visiblePixels(juce::Image(juce::Image::ARGB, 5, 5, true)), juce::Rectangle<int>());
    juce::Image mask(juce::Image::SingleChannel, 9, 9, true);
    mask.setPixelAt(7, 1, juce::Colours::white);
    mask.setPixelAt(2, 8, juce::Colours::white);
    // The pixels lie in columns 2 to 7 and rows 1 to 8, both ends included, so the size is 6 x 8.
    EXPECT_EQ(Picture::visiblePixels(mask), juce::Rectangle<int>(2, 1, 6, 8));
    EXPECT_EQ(Picture::visiblePixels(juce::Image(juce::Image::RGB, 6, 4, true)), juce::Rectangle<int>(0, 0, 6, 4));
    EXPECT_EQ(Picture::visiblePixels(juce::Image()), juce::Rectangle<int>());
}

// The large square has zero opacity and must not count. The red shape covers x 300 to 500 and y
// 400 to 500, the blue one reaches x = 550, and together they give the expected edges.
TEST_F(ArtworkModel, SvgVisibleAreaLeavesOutTransparentShapes)
{
    const auto picture = Picture::load(bytesOf(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\">"
        "<rect x=\"0\" y=\"0\" width=\"1000\" height=\"1000\" fill=\"#000000\" fill-opacity=\"0\"/>"
        "<rect x=\"300\" y=\"400\" width=\"200\" height=\"100\" fill=\"#ff0000\"/>"
        "<rect x=\"520\" y=\"420\" width=\"30\" height=\"40\" fill=\"#0000ff\"/></svg>"));
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(picture->drawable, nullptr);
    // An SVG keeps its drawable and has no stored images; for a PNG it is the other way round.
    EXPECT_TRUE(picture->images.empty());
    // About 0.13 units. The area is measured from rendered pixels, so the edges cannot be expected
    // to match exactly.
    const float pixel = 260.0f / 2048.0f;   // one pixel of the second pass, roughly
    EXPECT_NEAR(picture->visible.getX(), 300.0f, pixel);
    EXPECT_NEAR(picture->visible.getY(), 400.0f, pixel);
    EXPECT_NEAR(picture->visible.getRight(), 550.0f, pixel);
    EXPECT_NEAR(picture->visible.getBottom(), 500.0f, pixel);
}

// Shapes without a fill and an svg without shapes leave no visible area, which counts as no
// picture, just like a root that is not svg.
TEST_F(ArtworkModel, SvgsThatGiveNoPicture)
{
    EXPECT_EQ(Picture::load(bytesOf("<svg width=\"10\" height=\"10\"><rect x=\"0\" y=\"0\" width=\"5\" height=\"5\" "
                                    "fill=\"none\"/></svg>")),
              nullptr);
    EXPECT_EQ(Picture::load(bytesOf("<svg width=\"10\" height=\"10\"></svg>")), nullptr);
    EXPECT_EQ(Picture::load(bytesOf("<html><rect x=\"0\" y=\"0\" width=\"5\" height=\"5\"/></html>")), nullptr);
}

// The type is only a label here and is not checked against the bytes, so a test can name the wrong
// one on purpose.
juce::String dataUrl(const char* mime, const juce::MemoryBlock& bytes)
{
    return juce::String("data:") + mime + ";base64," + juce::Base64::toBase64(bytes.getData(), bytes.getSize());
}

// A marked square at (0, 0) and an image element with the id img at (50, 50), 40 x 40.
juce::MemoryBlock packWithImage(const juce::String& href, const juce::String& size = "width=\"40\" height=\"40\"")
{
    // The box keeps the picture loadable when the image is dropped, and the image lies well away
    // from it, so the visible area shows whether the image was kept.
    return bytesOf("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                   "width=\"100\" height=\"100\"><rect id=\"box\" x=\"0\" y=\"0\" width=\"10\" height=\"10\"/>"
                   "<image id=\"img\" x=\"50\" y=\"50\" " + size + " xlink:href=\"" + href + "\"/></svg>");
}

// The PNG with one more chunk, its CRC correct, just before IEND.
juce::MemoryBlock withChunkBeforeIend(const juce::MemoryBlock& png, const char* type, const char* data)
{
    // A PNG chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence 12 + length.
    const size_t length = std::strlen(data);
    juce::MemoryBlock chunk(12 + length);
    auto* c = static_cast<uint8_t*>(chunk.getData());
    // PNG numbers are big-endian, so the shifts run 24, 16, 8, 0.
    for (int i = 0; i < 4; ++i)
        c[i] = uint8_t(length >> (24 - 8 * i));
    std::memcpy(c + 4, type, 4);
    std::memcpy(c + 8, data, length);
    // The CRC covers the type and the data but not the length field, so it starts at c + 4 and
    // takes 4 + length bytes.
    const auto crc = (uint32_t)crc32(crc32(0, nullptr, 0), c + 4, (uInt)(4 + length));
    for (int i = 0; i < 4; ++i)
        c[8 + length + i] = uint8_t(crc >> (24 - 8 * i));
    // IEND has no data and is therefore the last 12 bytes. All before it is copied here, and IEND
    // itself follows the new chunk.
    juce::MemoryBlock out(png.getData(), png.getSize() - 12);
    out.append(chunk.getData(), chunk.getSize());
    out.append(static_cast<const char*>(png.getData()) + png.getSize() - 12, 12);
    return out;
}

// The framework's SVG reader decodes embedded images with its own PNG, JPEG and GIF readers,
// which crash on damaged files, opens whatever file a link names, and makes an image of the
// element's size: only embedded PNGs, JPEGs and GIFs that decode here, of a sane size, are kept,
// whatever type their link names.
TEST_F(ArtworkModel, EmbeddedImagesThatCouldHurtAreLeftOut)
{
    const auto good = png(imageWithBox(20, 20, {0, 0, 20, 20}, juce::Colours::blue));
    const auto full = png(imageWithBox(300, 300, {0, 0, 300, 300}));
    const juce::MemoryBlock damaged(full.getData(), full.getSize() / 2);
    const auto jpeg = jpegOf(imageWithBox(20, 20, {0, 0, 20, 20}), JpegKind::baseline);
    const auto bigJpeg = jpegOf(imageWithBox(300, 300, {0, 0, 300, 300}), JpegKind::progressive);
    const juce::MemoryBlock damagedJpeg(bigJpeg.getData(), bigJpeg.getSize() / 2);
    const auto gif = gifOf(20, 20, {juce::Colours::red}, {0, 0, 20, 20, std::vector<uint8_t>(400, 0), false});
    const juce::MemoryBlock damagedGif(gif.getData(), gif.getSize() - 40);
    // The framework's PNG reader jumped into a dead stack frame on these two.
    juce::MemoryBlock iendCrcZero(good);
    // The file ends with IEND's CRC, whose correct value is not 0. The image data before it stays
    // intact.
    std::memset(static_cast<char*>(iendCrcZero.getData()) + iendCrcZero.getSize() - 4, 0, 4);
    // A capital first letter marks a chunk as critical, which a decoder that does not know it may
    // not skip. With a small first letter it is ancillary and may be skipped, so quUx in the table
    // is kept with the same data.
    const auto unknownCritical = withChunkBeforeIend(good, "QUUX", "abc");
    juce::TemporaryFile linked(".png");
    // The linked file is a sound PNG, so that case is refused for being a link and not for its
    // contents.
    ASSERT_TRUE(linked.getFile().replaceWithData(good.getData(), good.getSize()));

    const struct
    {
        const char* what;
        juce::MemoryBlock pack;
        bool kept;
    } cases[] = {
        {"sound PNG", packWithImage(dataUrl("image/png", good)), true},
        {"sound PNG said to be a JPEG", packWithImage(dataUrl("image/jpeg", good)), true},
        {"JPEG", packWithImage(dataUrl("image/jpeg", jpeg)), true},
        {"JPEG said to be a PNG", packWithImage(dataUrl("image/png", jpeg)), true},
        {"GIF", packWithImage(dataUrl("image/gif", gif)), true},
        {"GIF said to be a PNG", packWithImage(dataUrl("image/png", gif)), true},
        {"damaged JPEG", packWithImage(dataUrl("image/jpeg", damagedJpeg)), false},
        {"damaged GIF", packWithImage(dataUrl("image/gif", damagedGif)), false},
        {"not base64", packWithImage("data:image/png;base64,@@@@"), false},
        {"damaged PNG", packWithImage(dataUrl("image/png", damaged)), false},
        {"damaged PNG said to be a JPEG", packWithImage(dataUrl("image/jpeg", damaged)), false},
        {"PNG whose IEND CRC is 0", packWithImage(dataUrl("image/png", iendCrcZero)), false},
        {"PNG with an unknown critical chunk", packWithImage(dataUrl("image/png", unknownCritical)), false},
        {"PNG with an unknown ancillary chunk", packWithImage(dataUrl("image/png", withChunkBeforeIend(good, "quUx", "abc"))), true},
        {"linked file", packWithImage(linked.getFile().getFullPathName()), false},
        {"sound PNG made 100000 pixels wide", packWithImage(dataUrl("image/png", good), "width=\"100000\" height=\"40\""), false},
        {"sound PNG of negative height", packWithImage(dataUrl("image/png", good), "width=\"40\" height=\"-5\""), false},
    };
    for (const auto& c : cases)
    {
        // An image has no outline, so it never is a mark of its own.
        EXPECT_EQ(idsOf(Artwork::parse(&c.pack)), juce::StringArray("box")) << c.what;
        const auto picture = Picture::load(c.pack);
        // A refused image is left out by itself; the rest of the picture still loads.
        ASSERT_NE(picture, nullptr) << c.what;
        // A kept image reaches 50 + 40 = 90 on both axes; without it the box ends at 10.
        EXPECT_NEAR(picture->visible.getRight(), c.kept ? 90.0f : 10.0f, 0.5f) << c.what;
        EXPECT_NEAR(picture->visible.getBottom(), c.kept ? 90.0f : 10.0f, 0.5f) << c.what;
    }
}

// Forty 8192 x 8192 images holding one 1 x 1 PNG in a 6.8 KB file needed 10 GB; the embedded
// images of one picture have a pixel budget, each decode and each use counted.
TEST_F(ArtworkModel, EmbeddedImagesOverThePixelBudgetRefuseThePicture)
{
    const auto dot = dataUrl("image/png", png(imageWithBox(1, 1, {0, 0, 1, 1})));
    const auto head = juce::String("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                                   "width=\"100\" height=\"100\"><rect id=\"box\" x=\"0\" y=\"0\" width=\"10\" height=\"10\"/>");
    // The image is 4000 x 4000, 16 million pixels. The two uses added below bring the total to 48
    // million, which is over the budget although the image is written once.
    juce::String forty = head, used = head + "<image id=\"i\" width=\"4000\" height=\"4000\" xlink:href=\"" + dot + "\"/>";
    // 8192 x 8192 is 67,108,864 pixels, so forty elements ask for about 2.7 billion, although each
    // side is within the limit for a single image.
    for (int i = 0; i < 40; ++i)
        forty << "<image width=\"8192\" height=\"8192\" xlink:href=\"" << dot << "\"/>";
    for (int i = 0; i < 2; ++i)
        used << "<use xlink:href=\"#i\"/>";

    for (const auto& text : {forty + "</svg>", used + "</svg>"})
    {
        // Created anew in each round, so that the line count below covers one text.
        pelko::test::LogCapture log;
        const auto bytes = bytesOf(text);
        EXPECT_EQ(Picture::load(bytes), nullptr);
        EXPECT_TRUE(Artwork::parse(&bytes).marks.empty());
        // Picture::load and Artwork::parse both refuse the bytes, and each logs one line.
        ASSERT_EQ(log.lines().size(), 2u);
        EXPECT_TRUE(log.lines()[0].startsWith("Artwork: picture refused, its images need more than")) << log.lines()[0];
    }

    // One such image without the uses fits.
    const auto one = bytesOf(head + "<image width=\"4000\" height=\"2000\" xlink:href=\"" + dot + "\"/></svg>");
    // Counted by the size of the element this is 8 million pixels, even though the PNG inside has
    // one.
    EXPECT_NE(Picture::load(one), nullptr);
}

TEST_F(ArtworkModel, DrawWithinCentresTheVisibleAreaUniformlyScaled)
{
    // A 100 x 20 visible area into 50 x 50: scale 0.5, landing on (0, 20) to (50, 30).
    const auto picture = Picture::load(png(imageWithBox(140, 60, {20, 30, 100, 20})));
    ASSERT_NE(picture, nullptr);
    const auto image = render(*picture, {0, 0, 50, 50}, 50, 50);
    EXPECT_EQ(Picture::visiblePixels(image), juce::Rectangle<int>(0, 20, 50, 10));
    EXPECT_EQ(image.getPixelAt(25, 25).getARGB(), juce::Colours::red.getARGB());
    EXPECT_EQ(image.getPixelAt(0, 20).getARGB(), juce::Colours::red.getARGB());
    EXPECT_EQ(image.getPixelAt(45, 27).getARGB(), juce::Colours::red.getARGB());

    // Enlarged as well as reduced, and offset with the rectangle.
    const auto big = render(*picture, {10, 5, 200, 100}, 220, 110);
    // Here the smaller of 200 / 100 and 100 / 20 is 2, which gives 200 x 40. Centred, it starts at
    // y = 5 + (100 - 40) / 2 = 35.
    EXPECT_EQ(Picture::visiblePixels(big), juce::Rectangle<int>(10, 35, 200, 40));
}

// The green shape is 100 x 20, so it lands where the PNG of that visible size did. Scaled by its
// 400 x 400 page it would be about 12 pixels wide. One pixel of tolerance allows for edges
// measured from rendered pixels.
TEST_F(ArtworkModel, DrawWithinPlacesAnSvgByItsVisibleArea)
{
    const auto picture = Picture::load(bytesOf(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"400\">"
        "<rect x=\"0\" y=\"0\" width=\"400\" height=\"400\" fill=\"#000000\" fill-opacity=\"0\"/>"
        "<rect x=\"100\" y=\"200\" width=\"100\" height=\"20\" fill=\"#00ff00\"/></svg>"));
    ASSERT_NE(picture, nullptr);
    const auto image = render(*picture, {0, 0, 50, 50}, 50, 50);
    const auto shown = Picture::visiblePixels(image);
    EXPECT_NEAR(shown.getX(), 0, 1);
    EXPECT_NEAR(shown.getY(), 20, 1);
    EXPECT_NEAR(shown.getRight(), 50, 1);
    EXPECT_NEAR(shown.getBottom(), 30, 1);
    EXPECT_EQ(image.getPixelAt(25, 25).getARGB(), juce::Colours::lime.getARGB());
}

TEST_F(ArtworkModel, DrawWithinTakesTheSmallestStoredImageLargeEnough)
{
    // Each stored image in its own colour shows which one is drawn.
    Picture picture;
    picture.visible = {0, 0, 800, 100};
    picture.images = {imageWithBox(800, 100, {0, 0, 800, 100}, juce::Colours::red),
                      imageWithBox(400, 50, {0, 0, 400, 50}, juce::Colours::lime),
                      imageWithBox(200, 25, {0, 0, 200, 25}, juce::Colours::blue)};
    // A width equal to a stored one still takes that image: 400 gives the 400-pixel image and 401
    // the 800-pixel one. 900 is more than all of them offer, so the largest is enlarged.
    const struct
    {
        float width;   // device pixels needed across
        juce::Colour expected;
    } cases[] = {{300, juce::Colours::lime}, {900, juce::Colours::red}, {400, juce::Colours::lime},
                 {401, juce::Colours::red}, {150, juce::Colours::blue}};
    for (const auto& c : cases)
    {
        // A height of one eighth keeps the picture's 8 to 1 shape, so it fills the rectangle and
        // the centre pixel is sure to be painted.
        const auto image = render(picture, {0, 0, c.width, c.width / 8}, (int)c.width + 2, (int)(c.width / 8) + 2);
        EXPECT_EQ(image.getPixelAt((int)(c.width / 2), (int)(c.width / 16)).getARGB(), c.expected.getARGB()) << c.width;
    }
}

// The device pixels needed count the context's own scale: the same 200-unit rectangle needs
// 200 pixels at scale 1 and 400 at scale 2.
TEST_F(ArtworkModel, DrawWithinCountsThePhysicalPixelScale)
{
    Picture picture;
    picture.visible = {0, 0, 800, 100};
    picture.images = {imageWithBox(800, 100, {0, 0, 800, 100}, juce::Colours::red),
                      imageWithBox(400, 50, {0, 0, 400, 50}, juce::Colours::lime),
                      imageWithBox(200, 25, {0, 0, 200, 25}, juce::Colours::blue)};
    // At scale 2.5 the rectangle needs 200 x 2.5 = 500 pixels, more than the 400-pixel image has,
    // so the 800-pixel one is drawn.
    const struct
    {
        float scale;
        juce::Colour expected;
    } cases[] = {{1.0f, juce::Colours::blue}, {2.0f, juce::Colours::lime}, {2.5f, juce::Colours::red}};
    for (const auto& c : cases)
    {
        juce::Image image(juce::Image::ARGB, 520, 70, true);
        {
            // The inner block ends the drawing context before the pixels are read, so that pending
            // drawing has reached the image.
            juce::Graphics g(image);
            g.addTransform(juce::AffineTransform::scale(c.scale));
            picture.drawWithin(g, {0, 0, 200, 25});
        }
        // The sample point is in device pixels, so it has to be scaled too: at scale 2 it is (200,
        // 24).
        EXPECT_EQ(image.getPixelAt((int)(100 * c.scale), (int)(12 * c.scale)).getARGB(), c.expected.getARGB()) << c.scale;
    }
}

// Zero width, zero height and a negative width leave no room for a scale, so the call has to
// return without painting.
TEST_F(ArtworkModel, DrawWithinAnEmptyRectangleDrawsNothing)
{
    const auto picture = Picture::load(png(imageWithBox(10, 10, {0, 0, 10, 10})));
    ASSERT_NE(picture, nullptr);
    for (const auto& area : {juce::Rectangle<float>(5, 5, 0, 10), juce::Rectangle<float>(5, 5, 10, 0),
                             juce::Rectangle<float>(5, 5, -3, 10)})
        EXPECT_TRUE(Picture::visiblePixels(render(*picture, area, 20, 20)).isEmpty());

    // A default Picture has neither a drawable nor stored images, and drawing it must cope with
    // both being absent.
    Picture nothing;
    EXPECT_TRUE(Picture::visiblePixels(render(nothing, {0, 0, 20, 20}, 20, 20)).isEmpty());
}

// The smallest ArtworkUser: it takes the artwork by value and moves it into its field, so a caller
// that passes a named object keeps its own copy.
struct Holder : pelko::ArtworkUser
{
    void setArtwork(Artwork a) override { artwork = std::move(a); }
    Artwork artwork;
};

TEST_F(ArtworkModel, ArtworkUserTakesTheMarksAndCopiesShareThePicture)
{
    pelko::RomSet set;
    set.data["artwork/maker"] = png(imageWithBox(8, 8, {0, 0, 8, 8}));
    const auto art = Artwork::load(set, viruscArtwork());
    Holder holder;
    pelko::ArtworkUser& user = holder;
    // The call goes through the base class, as a host would make it. art is copied into the
    // parameter, so it can still be compared below.
    user.setArtwork(art);
    ASSERT_EQ(holder.artwork.marks.size(), 1u);
    // Comparing the pointers shows that copying an Artwork shares the decoded picture and does not
    // duplicate its images.
    EXPECT_EQ(holder.artwork.marks[0].picture, art.marks[0].picture);
}
}
