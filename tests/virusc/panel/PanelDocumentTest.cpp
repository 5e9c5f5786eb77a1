// The embedded panel description: its content as given, and the rules its authored geometry follows.

#include "PanelFixtures.h"
#include "PanelRows.h"

#include <cmath>
#include <map>

namespace virusc::test
{
namespace
{
// Parses the document on first use and keeps the list until the program ends. The pointers from
// ofKind lead into it, so it must not be changed or rebuilt by a test.
const std::vector<PanelElement>& doc()
{
    static const auto list = panel::readElements(panel::panelJson());
    return list;
}

// Keeps document order, which is what lets the tests below compare element i with row i of a
// table.
std::vector<const PanelElement*> ofKind(const char* type)
{
    std::vector<const PanelElement*> out;
    for (const auto& e : doc())
        if (e.type == type)
            out.push_back(&e);
    return out;
}

// A key that is absent gives a void var, which converts to 0. Comparisons with a non-zero value
// therefore also catch a missing key.
float num(const juce::var& v) { return static_cast<float>(static_cast<double>(v)); }

// A shared edge counts as inside. The tolerance absorbs float rounding, since a juce::Rectangle
// stores its size and works out right and bottom by adding.
bool inside(juce::Rectangle<float> inner, juce::Rectangle<float> outer)
{
    constexpr float eps = 1e-4f;
    return inner.getX() >= outer.getX() - eps && inner.getY() >= outer.getY() - eps
        && inner.getRight() <= outer.getRight() + eps && inner.getBottom() <= outer.getBottom() + eps;
}

// Closest distance from a point to a rectangle (0 inside).
float distanceTo(juce::Point<float> p, juce::Rectangle<float> r)
{
    // Clamping each coordinate finds the nearest point of the rectangle. For p at (0, 5) and r
    // from (3, 1) to (8, 9) that is (3, 5), a distance of 3.
    const float nx = juce::jlimit(r.getX(), r.getRight(), p.x);
    const float ny = juce::jlimit(r.getY(), r.getBottom(), p.y);
    return p.getDistanceFrom({ nx, ny });
}

// The comparisons are strict, so boxes that merely touch do not overlap.
bool overlaps(juce::Rectangle<float> a, juce::Rectangle<float> b)
{
    return a.getX() < b.getRight() && b.getX() < a.getRight() && a.getY() < b.getBottom() && b.getY() < a.getBottom();
}

TEST(PanelDocument, KindsInOrderWithTheirCounts)
{
    const std::vector<std::pair<juce::String, int>> expected {
        { "case", 1 }, { "region", 4 }, { "fill", 17 }, { "line", 34 }, { "outline_box", 5 }, { "label_box", 5 },
        { "logo", 3 }, { "text", 154 }, { "text_arc", 1 }, { "symbol", 6 }, { "lcd", 1 }, { "knob", 32 },
        { "button", 35 }, { "led", 69 } };
    std::vector<std::pair<juce::String, int>> runs;
    for (const auto& e : doc())
    {
        // A new run starts at every change of type. A kind that came back later would add a second
        // run and fail the comparison, so this checks the grouping as well as the counts.
        if (runs.empty() || runs.back().first != e.type)
            runs.emplace_back(e.type, 0);
        ++runs.back().second;
    }
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(doc().size(), 367u);
    std::map<juce::String, int> ids;
    // The count goes up before it is compared, so the second element with an id is the one that
    // fails, with a count of 2.
    for (const auto& e : doc())
        EXPECT_EQ(++ids[e.id], 1) << "duplicate id " << e.id;
}

TEST(PanelDocument, ButtonsAsGiven)
{
    const auto buttons = ofKind("button");
    // Must stop the test on a mismatch, because the loop reads kButtonRows with the same index.
    ASSERT_EQ(buttons.size(), std::size(kButtonRows));
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        const auto& e = *buttons[i];
        const auto& row = kButtonRows[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(e.id, row.id);
        EXPECT_EQ(e.label, juce::String::fromUTF8(row.label));
        // A null section in the table stands for a button without that key, which reads as an
        // empty string.
        EXPECT_EQ(e.json["section"].toString(), row.section == nullptr ? "" : row.section);
        // Checked before indexing: the first entry is the row and the second the bit.
        ASSERT_TRUE(e.json["mame_key"].isArray());
        EXPECT_EQ(static_cast<int>(e.json["mame_key"][0]), row.row);
        EXPECT_EQ(static_cast<int>(e.json["mame_key"][1]), row.bit);
        EXPECT_EQ(e.json["colour"].toString(), "button_grey");
    }
}

TEST(PanelDocument, KnobsAsGivenWithSharedValues)
{
    const auto knobs = ofKind("knob");
    ASSERT_EQ(knobs.size(), std::size(kKnobRows));
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& e = *knobs[i];
        const auto& row = kKnobRows[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(e.id, row.id);
        EXPECT_EQ(e.label, row.label);
        EXPECT_EQ(static_cast<int>(e.json["mame_knob"]), row.number);
        EXPECT_FLOAT_EQ(num(e.json["knob_d"]), 13.0f);
        EXPECT_FLOAT_EQ(num(e.json["cap_d"]), 12.3f);
        // The travel is symmetrical about zero and spans 260.04 degrees.
        EXPECT_FLOAT_EQ(num(e.json["rotation"]["min_deg"]), -130.02f);
        EXPECT_FLOAT_EQ(num(e.json["rotation"]["max_deg"]), 130.02f);
        EXPECT_EQ(e.json["colour"].toString(), "knob_grey");
        EXPECT_EQ(e.json["pointer_colour"].toString(), "knob_pointer");
        const auto& scale = e.json["scale"];
        EXPECT_EQ(scale["colour"].toString(), "print_white");
        EXPECT_FLOAT_EQ(num(scale["dot_d"]), 0.9f);
        // Joining the texts lets one string check their number, wording and order, as in "a|b|c"
        // for three labels.
        juce::StringArray labels;
        for (const auto& l : *scale["labels"].getArray())
            labels.add(l["text"].toString());
        EXPECT_EQ(labels.joinIntoString("|"), juce::String(row.scaleLabels));
    }
}

TEST(PanelDocument, LedsAsGiven)
{
    // Works as a checklist. An entry is erased when its LED turns up, so a repeated or unknown id
    // fails the lookup, and an LED absent from the document leaves its entry behind for the check
    // at the end.
    std::map<juce::String, juce::String> matrix;
    for (const auto& row : kMatrixLeds)
        matrix[row.id] = row.matrix;
    int dsp = 0;
    for (const auto* e : ofKind("led"))
    {
        SCOPED_TRACE(e->id);
        EXPECT_FLOAT_EQ(num(e->json["d"]), 3.0f);
        // These LEDs have no place in the matrix table and must skip the lookup. There are two of
        // them among the 69, which leaves 67 for kMatrixLeds.
        if (e->json.hasProperty("dsp_led"))
        {
            EXPECT_FALSE(e->json.hasProperty("matrix"));
            EXPECT_EQ(e->id, static_cast<int>(e->json["dsp_led"]) == 0 ? "led_lfo_1" : "led_lfo_23");
            ++dsp;
            continue;
        }
        ASSERT_EQ(matrix.count(e->id), 1u);
        EXPECT_EQ(e->json["matrix"].toString(), matrix[e->id]);
        matrix.erase(e->id);
    }
    EXPECT_TRUE(matrix.empty());
    EXPECT_EQ(dsp, 2);
}

TEST(PanelDocument, TextsAsGiven)
{
    const auto texts = ofKind("text");
    ASSERT_EQ(texts.size(), std::size(kTextRows));
    for (size_t i = 0; i < texts.size(); ++i)
    {
        SCOPED_TRACE(kTextRows[i].id);
        EXPECT_EQ(texts[i]->id, kTextRows[i].id);
        // Goes through fromUTF8 because juce::String's plain char pointer constructor is meant for
        // ASCII only.
        EXPECT_EQ(texts[i]->label, juce::String::fromUTF8(kTextRows[i].label));
        // Three legends are printed in the dim blue; a further dim one has to be added here.
        const bool dim = texts[i]->id == "text_demo" || texts[i]->id == "text_audition" || texts[i]->id == "text_panic";
        EXPECT_EQ(texts[i]->json["colour"].toString(), dim ? "print_dim_blue" : "print_white");
        const float cap = num(texts[i]->json["cap_h"]);
        // The lower bound also catches an absent cap height, which would read as 0.
        EXPECT_GE(cap, 0.61f);
        EXPECT_LE(cap, 3.92f);
    }
}

TEST(PanelDocument, ColoursAndRearItemsAsGiven)
{
    const auto table = panel::readColours(panel::panelJson());
    // The sizes catch a colour added to the document. The loop catches a changed or missing one,
    // since an unknown name gives magenta.
    EXPECT_EQ(table.size(), std::size(kColourRows));
    for (const auto& row : kColourRows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(panel::colour(row.name).getARGB(), row.argb);
    }
    const auto& items = panel::rearItems();
    ASSERT_TRUE(items.isArray());
    // Has to hold before the loop, which takes its bound from the document but reads kRearRows.
    ASSERT_EQ(items.size(), static_cast<int>(std::size(kRearRows)));
    for (int i = 0; i < items.size(); ++i)
    {
        const auto& row = kRearRows[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(items[i]["id"].toString(), row.id);
        EXPECT_EQ(items[i]["label"].toString(), row.label);
        EXPECT_EQ(items[i]["kind"].toString(), row.kind);
        EXPECT_DOUBLE_EQ(static_cast<double>(items[i]["x"]), row.x);
        EXPECT_DOUBLE_EQ(static_cast<double>(items[i]["y_from_top"]), row.yFromTop);
    }
}

TEST(PanelDocument, TellingRows)
{
    const auto& list = doc();
    EXPECT_EQ(elementById(list, "case_outline").bbox, juce::Rectangle<float>(0.0f, 0.0f, 470.86f, 181.06f));
    EXPECT_EQ(elementById(list, "case_outline").json["points"].size(), 59);
    // Expected boxes are written as left, top, right, bottom and sent through rectOf too, so both
    // sides get the same float subtraction. A width typed by hand, such as 441.3 for 455.0 - 13.7,
    // could differ in the last bit and fail the exact comparison.
    EXPECT_EQ(elementById(list, "top_plate").bbox, panel::rectOf(juce::JSON::parse("[13.7, 3.8, 455.0, 169.8]")));
    const auto& lcd = elementById(list, "lcd");
    EXPECT_EQ(lcd.bbox, panel::rectOf(juce::JSON::parse("[187.98, 99.92, 252.48, 115.92]")));
    EXPECT_EQ(panel::pointOf(lcd.json["char_origin"]), juce::Point<float>(192.13f, 102.17f));
    EXPECT_FLOAT_EQ(num(lcd.json["char_pitch"]), 3.55f);
    EXPECT_FLOAT_EQ(num(lcd.json["line_pitch"]), 5.95f);
    EXPECT_EQ(panel::pointOf(lcd.json["dot_pitch"]), juce::Point<float>(0.6f, 0.7f));
    EXPECT_EQ(panel::pointOf(lcd.json["dot"]), juce::Point<float>(0.55f, 0.65f));
    const auto& bezel = elementById(list, "lcd_bezel");
    EXPECT_EQ(bezel.bbox, panel::rectOf(juce::JSON::parse("[185.0, 96.82, 255.0, 121.7]")));
    EXPECT_FLOAT_EQ(num(bezel.json["corner_r"]), 0.8f);
    EXPECT_FLOAT_EQ(num(bezel.json["stroke"]), 1.2f);
    const auto& master = elementById(list, "knob_master_volume");
    EXPECT_EQ(master.centre, juce::Point<float>(36.83f, 41.52f));
    EXPECT_EQ(master.bbox, panel::rectOf(juce::JSON::parse("[25.78, 30.47, 47.89, 52.58]")));
    EXPECT_EQ(panel::rectOf(master.json["scale"]["labels"][1]["bbox"]), panel::rectOf(juce::JSON::parse("[27.62, 47.38, 29.75, 49.38]")));
    const auto& edit = elementById(list, "button_lfo_edit");
    EXPECT_EQ(edit.centre, juce::Point<float>(63.05f, 44.22f));
    EXPECT_EQ(edit.bbox, panel::rectOf(juce::JSON::parse("[57.2, 38.37, 68.9, 50.07]")));
    // Both buttons sit in one cutout, so their cutout boxes must be equal.
    EXPECT_EQ(panel::rectOf(edit.json["cutout_bbox"]), panel::rectOf(elementById(list, "button_lfo_select").json["cutout_bbox"]));
    EXPECT_EQ(elementById(list, "led_lfo_edit").centre, juce::Point<float>(62.93f, 34.01f));
    const auto& arc = elementById(list, "text_mix_saturation");
    EXPECT_FLOAT_EQ(num(arc.json["r"]), 10.7f);
    EXPECT_FLOAT_EQ(num(arc.json["start_deg"]), 30.0f);
    EXPECT_FLOAT_EQ(num(arc.json["end_deg"]), 106.0f);
    EXPECT_EQ(elementById(list, "text_midi_thru").bbox, panel::rectOf(juce::JSON::parse("[202.19, 8.0, 217.31, 10.69]")));
    for (const char* id : { "tag_lfo1", "tag_lfo2", "tag_lfo3", "tag_mod" })
        EXPECT_FLOAT_EQ(num(elementById(list, id).json["cap_h"]), 2.4f) << id;
    for (const auto* s : ofKind("symbol"))
        EXPECT_FLOAT_EQ(num(s->json["stroke"]), 0.45f) << s->id;
}

TEST(PanelRules, InsideTheCaseAndOnThePlate)
{
    // Same numbers as the box of case_outline, so a change to the case has to be made in both
    // places.
    const juce::Rectangle<float> caseBox(0.0f, 0.0f, 470.86f, 181.06f);
    const auto plate = elementById(doc(), "top_plate").bbox;
    for (const auto& e : doc())
    {
        SCOPED_TRACE(e.id);
        EXPECT_TRUE(inside(e.bbox, caseBox));
        // Controls, the LCD and printed texts must lie on the plate. Other kinds, such as fills,
        // lines and logos, only have to stay within the case.
        if (e.type == "knob" || e.type == "button" || e.type == "led" || e.type == "text" || e.type == "text_arc"
            || e.type == "label_box" || e.type == "lcd")
        {
            EXPECT_TRUE(inside(e.bbox, plate));
        }
    }
}

TEST(PanelRules, KnobBodiesClearOfKnobsButtonsAndLeds)
{
    for (const auto* k : ofKind("knob"))
    {
        // The body's radius without its scale: 13 / 2 = 6.5, so two knob centres have to be at
        // least 13 apart.
        const float r = num(k->json["knob_d"]) / 2;
        for (const auto* o : ofKind("knob"))
            if (o != k)
            {
                EXPECT_GE(k->centre.getDistanceFrom(o->centre), r + num(o->json["knob_d"]) / 2) << k->id << " " << o->id;
            }
        // Measured to the nearest point of the button's box; a knob centred within the box would
        // get 0 and fail.
        for (const auto* b : ofKind("button"))
            EXPECT_GE(distanceTo(k->centre, b->bbox), r) << k->id << " " << b->id;
        // Both are round, so the radii add up: 6.5 + 1.5 asks for 8 units between the centres.
        for (const auto* l : ofKind("led"))
            EXPECT_GE(k->centre.getDistanceFrom(l->centre), r + num(l->json["d"]) / 2) << k->id << " " << l->id;
    }
}

TEST(PanelRules, ScaleDotsOnTheirCircleAndLabelsClearOfTheBody)
{
    int tenDots = 0;
    for (const auto* k : ofKind("knob"))
    {
        SCOPED_TRACE(k->id);
        const auto& points = k->json["scale"]["points"];
        ASSERT_TRUE(points.isArray());
        tenDots += points.size() == 10 ? 1 : 0;
        // The dots are 0.9 across, so on a radius of 10.55 they begin at about 10.1, well outside
        // the body's 6.5.
        for (const auto& p : *points.getArray())
            EXPECT_NEAR(k->centre.getDistanceFrom(panel::pointOf(p)), 10.55f, 0.01f);
        // Labels may come nearer than the dots, but their boxes must not reach under the knob
        // body.
        for (const auto& label : *k->json["scale"]["labels"].getArray())
            EXPECT_GE(distanceTo(k->centre, panel::rectOf(label["bbox"])), num(k->json["knob_d"]) / 2) << label["text"].toString();
    }
    EXPECT_GT(tenDots, 16);   // most knobs
}

TEST(PanelRules, ButtonsInsideTheirCutoutAndSection)
{
    // Maps the section names used by buttons to the ids of the section elements. A button whose
    // section is not listed is still checked against its cutout and the other buttons.
    const std::map<juce::String, juce::String> sections {
        { "LFOS / MOD", "section_lfos_mod" }, { "ARP", "section_arp" }, { "EFFECTS", "section_effects" },
        { "OSCILLATORS", "section_oscillators" }, { "FILTERS", "section_filters" } };
    for (const auto* b : ofKind("button"))
    {
        SCOPED_TRACE(b->id);
        EXPECT_TRUE(inside(b->bbox, panel::rectOf(b->json["cutout_bbox"])));
        const auto section = sections.find(b->json["section"].toString());
        if (section != sections.end())
        {
            EXPECT_TRUE(inside(b->bbox, elementById(doc(), section->second).bbox));
        }
        // Meets each pair twice, once from either button, so a clash is reported under both ids.
        for (const auto* o : ofKind("button"))
            if (o != b)
            {
                EXPECT_FALSE(overlaps(b->bbox, o->bbox)) << o->id;
            }
    }
}

TEST(PanelRules, LcdWindowInsideTheBezelCoveringTheDots)
{
    const auto& lcd = elementById(doc(), "lcd");
    const auto origin = panel::pointOf(lcd.json["char_origin"]);
    const auto pitch = panel::pointOf(lcd.json["dot_pitch"]);
    const auto dot = panel::pointOf(lcd.json["dot"]);
    // Sixteen characters of five by eight dots on two lines, measured from the first dot to the
    // far edge of the last. The width is 15 * 3.55 + 4 * 0.6 + 0.55 = 56.2 and the height 5.95 + 7
    // * 0.7 + 0.65 = 11.5.
    const juce::Rectangle<float> grid(origin.x, origin.y, 15 * num(lcd.json["char_pitch"]) + 4 * pitch.x + dot.x,
                                      num(lcd.json["line_pitch"]) + 7 * pitch.y + dot.y);
    const auto window = elementById(doc(), "lcd_window").bbox;
    EXPECT_TRUE(inside(window, elementById(doc(), "lcd_bezel").bbox));
    EXPECT_TRUE(inside(grid, window));
    EXPECT_TRUE(inside(grid, lcd.bbox));
}

TEST(PanelRules, LogoPlacesSizedAsTheCatalogue)
{
    const std::map<juce::String, juce::Point<float>> sizes {
        { "maker", { 51.0f, 9.38f } }, { "name", { 73.38f, 8.0f } }, { "tagline", { 76.0f, 3.62f } } };
    for (const auto* e : ofKind("logo"))
    {
        SCOPED_TRACE(e->id);
        // at() throws for a name that is not in the map, so a new logo needs its size added above.
        const auto size = sizes.at(e->json["logo"].toString());
        EXPECT_NEAR(e->bbox.getWidth(), size.x, 0.005f);
        EXPECT_NEAR(e->bbox.getHeight(), size.y, 0.005f);
    }
}

TEST(PanelRules, SaturationCentredOnAMixKnob)
{
    const auto centre = panel::pointOf(elementById(doc(), "text_mix_saturation").json["centre"]);
    int found = 0;
    // Centres are compared exactly, so the arc's centre has to be given with the same numbers as
    // the knob's. Moving that knob means moving the arc with it.
    for (const auto* k : ofKind("knob"))
        if (k->id.startsWith("knob_mix_") && k->centre == centre)
            ++found;
    EXPECT_EQ(found, 1);
}

TEST(PanelRules, RearEdgeLegendsOverTheirItems)
{
    // Looking up an id that is not there yields 0. That still fails below, because the legends lie
    // on the plate, which starts at 13.7.
    std::map<juce::String, float> x;
    for (const auto& item : *panel::rearItems().getArray())
        x[item["id"].toString()] = num(item["x"]);
    // A legend for one jack is centred on it, and a legend for a pair on the midpoint: jacks at
    // 100 and 110 would put it at 105.
    const std::pair<const char*, float> rows[] = {
        { "text_midi_thru", x["rear_midi_thru"] }, { "text_midi_out", x["rear_midi_out"] }, { "text_midi_in", x["rear_midi_in"] },
        { "text_l_phones", x["rear_out1_l_phones"] }, { "text_r_mono", x["rear_out1_r_mono"] },
        { "text_out1", (x["rear_out1_l_phones"] + x["rear_out1_r_mono"]) / 2 },
        { "text_out2_l", x["rear_out2_l"] }, { "text_out2_r", x["rear_out2_r"] }, { "text_out2", (x["rear_out2_l"] + x["rear_out2_r"]) / 2 },
        { "text_out3_l", x["rear_out3_l"] }, { "text_out3_r", x["rear_out3_r"] }, { "text_out3", (x["rear_out3_l"] + x["rear_out3_r"]) / 2 },
        { "text_ext_in_l", x["rear_ext_in_l"] }, { "text_ext_in_r", x["rear_ext_in_r"] },
        { "text_ext_in", (x["rear_ext_in_l"] + x["rear_ext_in_r"]) / 2 },
        { "text_12v_dc", x["rear_power"] }, { "text_on_off", x["rear_switch"] } };
    for (const auto& [id, itemX] : rows)
        EXPECT_NEAR(elementById(doc(), id).bbox.getCentreX(), itemX, 0.05f) << id;
}
}
}
