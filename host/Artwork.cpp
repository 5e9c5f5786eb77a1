/*
 * Turns the artwork bytes held in a RomSet into marks a panel can draw. Artwork::load first has
 * parse read the pack SVG, where collect walks the drawable tree and keeps an outline for each
 * element that has an id and real segments. It then goes through the spec's places, and each place
 * file that Picture::load can read replaces the pack's marks of the same id. A Picture is either a
 * cropped PNG with smaller copies or an SVG drawable, and both carry the visible rectangle that
 * drawWithin fits into the target area.
 */
#include "host/Artwork.h"

#include "host/Png.h"
#include "host/SvgDocument.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelko
{
namespace
{
constexpr int kFirstPassResolution = 1024;   // pixels on the longer side
constexpr int kSecondPassResolution = 2048;

// A path of bare moves and closes has nothing to fill, so it counts as empty here.
bool hasSegments(const juce::Path& path)
{
    juce::Path::Iterator it(path);
    while (it.next())
        if (it.elementType == juce::Path::Iterator::lineTo || it.elementType == juce::Path::Iterator::quadraticTo ||
            it.elementType == juce::Path::Iterator::cubicTo)
            return true;
    return false;
}

// The 25 bytes reach past the signature and the header's width and height (bytes 16 to 23), so
// loadPng can read both without another length check.
bool isPng(const juce::MemoryBlock& bytes)
{
    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    return bytes.getSize() >= 25 && std::memcmp(bytes.getData(), signature, 8) == 0;
}

uint32_t bigEndian32(const juce::MemoryBlock& bytes, size_t offset)
{
    const auto* b = static_cast<const uint8_t*>(bytes.getData()) + offset;
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

// Gives null for a bad size, a failed decode or a fully transparent image, so a caller never gets
// a picture with nothing to draw.
std::shared_ptr<Picture> loadPng(const juce::MemoryBlock& bytes)
{
    // The sizes come straight from the header, so an image with too long a side is refused before
    // anything is decoded.
    const auto width = bigEndian32(bytes, 16), height = bigEndian32(bytes, 20);
    if (width < 1 || width > png::kMaxSide || height < 1 || height > png::kMaxSide)
        return nullptr;

    png::Pixels pixels;
    if (!png::decode(bytes.getData(), bytes.getSize(), pixels))
        return nullptr;
    const auto image = png::toImage(pixels);

    const auto shown = Picture::visiblePixels(image);
    if (shown.isEmpty())
        return nullptr;

    auto picture = std::make_shared<Picture>();
    // A clipped image still refers to the pixels of the whole one; the copy lets the uncropped
    // image be freed.
    picture->images.push_back(image.getClippedImage(shown).createCopy());
    picture->visible = picture->images.front().getBounds().toFloat();
    // Halved copies let drawing pick an image just large enough for the device pixels.
    while (picture->images.back().getWidth() >= 32 && picture->images.back().getHeight() >= 8)
    {
        // Both limits must hold to go on: 100x20 gives 50x10, then 25x5, and stops there because
        // 25 is below 32. Integer halving rounds down, so a copy's proportions can differ slightly
        // from the first image's.
        const auto& last = picture->images.back();
        picture->images.push_back(last.rescaled(last.getWidth() / 2, last.getHeight() / 2, juce::Graphics::highResamplingQuality));
    }
    return picture;
}

// Finds what the drawing really shows by rendering it twice, since its nominal bounds may include
// transparent or undrawn parts.
std::shared_ptr<Picture> loadSvg(const juce::MemoryBlock& bytes)
{
    auto root = svg::parseDocument(bytes);
    if (root == nullptr)
        return nullptr;
    auto drawable = svg::createDrawable(*root);
    if (drawable == nullptr)
        return nullptr;

    // The comparison is written so that NaN fails it too, and an endless or flat drawing never
    // reaches the scale calculation.
    const auto b = drawable->getDrawableBounds().transformedBy(drawable->getTransform());
    if (!(b.getWidth() > 0 && b.getHeight() > 0 && std::isfinite(b.getWidth()) && std::isfinite(b.getHeight())))
        return nullptr;

    // A coarse pass over the whole drawing, then a fine one over what it found.
    const auto firstArea = b.expanded(b.getWidth() * 0.05f, b.getHeight() * 0.05f);
    const auto coarse = Picture::visibleArea(*drawable, firstArea, kFirstPassResolution);
    if (coarse.getWidth() <= 0 || coarse.getHeight() <= 0)
        return nullptr;
    // Two pixels of the coarse pass, in drawing units; the 1.1 is the 5% added on either side. For
    // a longer side of 1000 units a coarse pixel is about 1.07 units and the pad about 2.15, so
    // edges the coarse pass rounded away still fall inside the fine one.
    const float pad = 2.0f * 1.1f * std::max(b.getWidth(), b.getHeight()) / (float)kFirstPassResolution;
    const auto fine = Picture::visibleArea(*drawable, coarse.expanded(pad), kSecondPassResolution);
    if (fine.getWidth() <= 0 || fine.getHeight() <= 0)
        return nullptr;

    auto picture = std::make_shared<Picture>();
    picture->drawable = std::move(drawable);
    picture->visible = fine;
    return picture;
}
}

// Only the signature decides: anything that is not a PNG goes to the SVG parser, whatever the file
// was called.
std::shared_ptr<Picture> Picture::load(const juce::MemoryBlock& bytes)
{
    return isPng(bytes) ? loadPng(bytes) : loadSvg(bytes);
}

// The smallest rectangle holding every pixel that is not fully transparent. RGB has no alpha, so
// all of it counts as visible; a format other than the three handled here gives an empty
// rectangle.
juce::Rectangle<int> Picture::visiblePixels(const juce::Image& image)
{
    if (!image.isValid())
        return {};
    const auto format = image.getFormat();
    if (format == juce::Image::RGB)
        return image.getBounds();
    if (format != juce::Image::ARGB && format != juce::Image::SingleChannel)
        return {};

    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    // The limits start inside out, so the first visible pixel sets all four, and maxX still at -1
    // afterwards means there was none.
    int minX = image.getWidth(), minY = image.getHeight(), maxX = -1, maxY = -1;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto* p = pixels.getPixelPointer(x, y);
            const bool shown = format == juce::Image::ARGB ? reinterpret_cast<const juce::PixelARGB*>(p)->getAlpha() != 0
                                                           : *p != 0;
            if (shown)
            {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (maxX < 0)
        return {};
    // The maxima are inclusive, hence the + 1: visible columns 3 to 7 give a width of 5.
    return {minX, minY, maxX - minX + 1, maxY - minY + 1};
}

// Renders the area so that its longer side takes resolution pixels, then maps the visible pixels
// back to drawing coordinates. The answer is therefore exact only to one pixel, which is 1 / scale
// units.
juce::Rectangle<float> Picture::visibleArea(const juce::Drawable& drawable, juce::Rectangle<float> area, int resolution)
{
    const float longer = std::max(area.getWidth(), area.getHeight());
    if (!(longer > 0) || !std::isfinite(longer) || !std::isfinite(area.getX()) || !std::isfinite(area.getY()))
        return {};
    const float scale = (float)resolution / longer;

    // The shorter side of a very thin area could round to nothing, so each side has at least one
    // pixel. The image is cleared, so only what is drawn shows up as visible.
    juce::Image image(juce::Image::ARGB, std::max(1, (int)std::ceil(area.getWidth() * scale)),
                      std::max(1, (int)std::ceil(area.getHeight() * scale)), true);
    {
        // The context ends with this block, before the pixels are read, so that all drawing has
        // reached the image.
        juce::Graphics g(image);
        drawable.draw(g, 1.0f, juce::AffineTransform::translation(-area.getX(), -area.getY()).scaled(scale));
    }

    const auto p = visiblePixels(image);
    if (p.getWidth() <= 0 || p.getHeight() <= 0)
        return {};
    // With an area starting at x = 10 and a scale of 5, a first visible pixel at 50 lies at 10 +
    // 50 / 5 = 20.
    return {area.getX() + (float)p.getX() / scale, area.getY() + (float)p.getY() / scale,
            (float)p.getWidth() / scale, (float)p.getHeight() / scale};
}

void Picture::drawWithin(juce::Graphics& g, juce::Rectangle<float> area) const
{
    if (visible.getWidth() <= 0 || visible.getHeight() <= 0 || area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    // The smaller ratio keeps the whole picture inside the area, and the offsets centre it and
    // cancel the visible area's own origin. A 200x100 picture at the origin in a 100x100 area at
    // the origin gets s = 0.5, tx = 0 and ty = 25.
    const float s = std::min(area.getWidth() / visible.getWidth(), area.getHeight() / visible.getHeight());
    const float tx = area.getX() + (area.getWidth() - visible.getWidth() * s) / 2 - visible.getX() * s;
    const float ty = area.getY() + (area.getHeight() - visible.getHeight() * s) / 2 - visible.getY() * s;
    const juce::AffineTransform placing(s, 0, tx, 0, s, ty);

    if (drawable != nullptr)
    {
        drawable->draw(g, 1.0f, placing);
        return;
    }
    if (images.empty())
        return;

    // The width in device pixels. For copies 400, 200 and 100 wide and a need of 120, the 200 one
    // is picked: the smallest that needs no enlarging. If even the first is too small, it is used.
    const float needed = std::abs(s) * visible.getWidth() * g.getInternalContext().getPhysicalPixelScaleFactor();
    size_t pick = 0;
    while (pick + 1 < images.size() && (float)images[pick + 1].getWidth() >= needed)
        ++pick;
    const auto& image = images[pick];

    juce::Graphics::ScopedSaveState saved(g);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    // The chosen copy is first stretched to the size of the first image, which visible describes,
    // so the same placing fits every copy.
    g.drawImageTransformed(image,
                           juce::AffineTransform::scale(visible.getWidth() / (float)image.getWidth(),
                                                        visible.getHeight() / (float)image.getHeight())
                               .followedBy(placing));
}

// A missing pack gives no marks, yet the place files are still used. Pictures follow the pack's
// marks in the order of the places, and if two places share a mark id the later one wins.
Artwork Artwork::load(const RomSet& set, const ArtworkSpec& spec)
{
    const auto pack = set.data.find(spec.packFile);
    Artwork artwork = parse(pack != set.data.end() ? &pack->second : nullptr);

    for (const auto& place : spec.places)
    {
        const auto file = set.data.find("artwork/" + place.key);
        if (file == set.data.end())
            continue;
        auto picture = Picture::load(file->second);
        if (picture == nullptr)
            continue;   // the pack's mark stays
        auto& marks = artwork.marks;
        // The old marks go only after the picture has loaded.
        marks.erase(std::remove_if(marks.begin(), marks.end(), [&](const Mark& m) { return m.id == place.markId; }),
                    marks.end());
        marks.push_back({place.markId, {}, std::move(picture)});
    }
    return artwork;
}

Artwork Artwork::parse(const juce::MemoryBlock* pack)
{
    if (pack == nullptr || pack->isEmpty())
        return {};
    auto root = svg::parseDocument(*pack);
    if (root == nullptr)
        return {};
    // Without its size and viewBox the drawable keeps the pack's own user units.
    root->removeAttribute("width");
    root->removeAttribute("height");
    root->removeAttribute("viewBox");
    const auto drawable = svg::createDrawable(*root);
    if (drawable == nullptr)
        return {};

    Artwork artwork;
    // The marks hold paths of their own, so the drawable can be destroyed on return.
    collect(*drawable, artwork.marks);
    return artwork;
}

// Parents come before their children. A group with an id gives one mark for its whole outline, and
// its children with ids give marks as well.
void Artwork::collect(const juce::Component& parent, std::vector<Mark>& marks)
{
    for (auto* child : parent.getChildren())
    {
        const auto* d = dynamic_cast<const juce::Drawable*>(child);
        if (d == nullptr)
            continue;
        if (d->getComponentID().isNotEmpty())
        {
            auto outline = outlineOf(*d);
            if (hasSegments(outline))
                marks.push_back({d->getComponentID(), std::move(outline), nullptr});
        }
        collect(*d, marks);
    }
}

// Joins the outlines of a group's children, depth first, and then applies the group's own
// transform, so nested transforms build up from the inside out.
juce::Path Artwork::outlineOf(const juce::Drawable& drawable)
{
    const auto* composite = dynamic_cast<const juce::DrawableComposite*>(&drawable);
    if (composite == nullptr)
        return drawable.getOutlineAsPath();

    juce::Path outline;
    outline.setUsingNonZeroWinding(true);
    bool evenOdd = false;
    for (auto* child : composite->getChildren())
    {
        if (const auto* d = dynamic_cast<const juce::Drawable*>(child))
        {
            const auto part = outlineOf(*d);
            // One path can have only one winding rule, and addPath does not bring the part's rule
            // along. A single even-odd part therefore makes the whole outline even-odd, which
            // keeps its holes open.
            evenOdd = evenOdd || !part.isUsingNonZeroWinding();
            outline.addPath(part);
        }
    }
    outline.setUsingNonZeroWinding(!evenOdd);
    outline.applyTransform(composite->getTransform());
    return outline;
}
}
