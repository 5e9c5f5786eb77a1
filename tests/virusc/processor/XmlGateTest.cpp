/*
 * Feeds short XML byte strings to canonical, parse and isValidUtf8 and checks what comes back.
 * Accepted input must come out in one exact rewritten form, while refused input must give an empty
 * string, a one-line reason and no parsed tree. The table-driven tests label each failure with its
 * row, so one bad row doesn't hide the rest. A last round trip checks that the tree parse returns
 * holds the decoded values. The tests share only the constant limits.
 */
#include "virusc/XmlGate.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// At most 4096 bytes and 8 levels: small enough that the boundary inputs below can be built
// exactly.
constexpr pelko::xml::Limits kLimits{4096, 8};

// Passes the length explicitly, so a NUL inside the text reaches the gate instead of ending the
// input.
juce::String canonicalOf(const std::string& text, const pelko::xml::Limits& limits = kLimits, juce::String* why = nullptr)
{
    return pelko::xml::canonical(text.data(), text.size(), limits, why);
}

// Each level costs 7 bytes, so 9 levels are 63 bytes and break the depth limit alone; 200,000
// levels also exceed the byte limit.
std::string nested(int levels)
{
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += "<g>";
    for (int i = 0; i < levels; ++i)
        s += "</g>";
    return s;
}

TEST(XmlGate, WritesWhatPassesOutPlainly)
{
    // Attribute values are always rewritten in double quotes, so a quote inside one becomes &quot;
    // but stays plain in text. Tabs and line breaks in attributes stay references because an XML
    // reader turns literal ones into spaces.
    const struct
    {
        const char* what;
        std::string in;
        const char* out;
    } cases[] = {
        {"plain", "<a x=\"1\">t</a>", "<a x=\"1\">t</a>"},
        {"empty element", "<a><b/></a>", "<a><b></b></a>"},
        {"character references resolved", "<a x=\"&#48;.5&amp;\">&#x41;&lt;&gt;&quot;</a>", "<a x=\"0.5&amp;\">A&lt;&gt;\"</a>"},
        {"quotes inside an attribute", "<a x='say \"hi\"'/>", "<a x=\"say &quot;hi&quot;\"></a>"},
        {"line breaks inside an attribute kept", "<a x=\"1&#10;2&#9;3&#13;\"/>", "<a x=\"1&#10;2&#9;3&#13;\"></a>"},
        {"comments and instructions left out", "<?xml version=\"1.0\"?><!-- c --><a><?pi x?><b/></a><!-- d -->", "<a><b></b></a>"},
        {"CDATA written as text", "<a><![CDATA[<x>&]]></a>", "<a>&lt;x&gt;&amp;</a>"},
        {"declared encoding ignored: bytes are UTF-8", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xc3\xa9</a>", "<a>\xc3\xa9</a>"},
        {"namespace prefixes kept as written", "<svg:svg xmlns:svg=\"u\" xlink:href=\"#a\"/>", "<svg:svg xmlns:svg=\"u\" xlink:href=\"#a\"></svg:svg>"},
    };
    for (const auto& c : cases)
    {
        juce::String why;
        EXPECT_EQ(canonicalOf(c.in, kLimits, &why), juce::String::fromUTF8(c.out)) << c.what << ": " << why;
    }
}

// Inputs that crashed, hung or exhausted memory in the framework's own reader, and the rest of
// what the gate refuses.
TEST(XmlGate, RefusesWhatTheFrameworkMustNotRead)
{
    const struct
    {
        const char* what;
        // A std::string keeps its length: the NUL row is 8 bytes, where a plain C string would end
        // after "<a>".
        std::string in;
    } cases[] = {
        {"DOCTYPE", "<!DOCTYPE a><a/>"},
        {"recursive entity", "<!DOCTYPE svg [<!ENTITY a \"&a;&a;\">]><svg>&a;</svg>"},
        {"external DTD of endless bytes", "<!DOCTYPE PROPERTIES SYSTEM \"/dev/zero\"><PROPERTIES/>"},
        {"external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"/etc/passwd\">]><a>&e;</a>"},
        {"undeclared entity", "<a>&nbsp;</a>"},
        {"duplicate attribute", "<use xlink:href=\"#a\" xlink:href=\"#a\"/>"},
        {"invalid UTF-8 in an attribute", "<a x=\"\xff\"/>"},
        {"invalid UTF-8 after the root", "<a/>\xc3"},
        {"invalid UTF-8 ending a quoted value", "<a x=\"ab\xe2\x82\"/>"},
        {"overlong UTF-8", "<a>\xc0\xaf</a>"},
        {"UTF-8 surrogate", "<a>\xed\xa0\x80</a>"},
        {"past U+10FFFF", "<a>\xf4\x90\x80\x80</a>"},
        {"NUL byte", std::string("<a>\0</a>", 8)},
        {"reference to a forbidden character", "<a>&#0;</a>"},
        {"text after the root", "<a/>b"},
        {"two roots", "<a/><b/>"},
        {"unclosed element", "<a><b></a>"},
        {"no element", "just text"},
        {"empty", ""},
        {"one level too deep", nested(kLimits.maxDepth + 1)},
        {"200,000 levels", nested(200000)},
        {"one byte too many", "<a>" + std::string(kLimits.maxBytes - 6, 'x') + "</a>"},
    };
    for (const auto& c : cases)
    {
        // Fresh for each row, so a reason left by an earlier refusal can't satisfy the check.
        juce::String why;
        EXPECT_EQ(canonicalOf(c.in, kLimits, &why), "") << c.what;
        EXPECT_TRUE(why.isNotEmpty()) << c.what;
        EXPECT_FALSE(why.containsChar('\n')) << c.what;
        EXPECT_EQ(pelko::xml::parse(c.in.data(), c.in.size(), kLimits), nullptr) << c.what;
    }

    // The limits themselves pass.
    EXPECT_NE(canonicalOf(nested(kLimits.maxDepth)), "");
    // 3 + 4089 + 4 = 4096 bytes, exactly the limit; the refused row above has one more x and comes
    // to 4097.
    EXPECT_NE(canonicalOf("<a>" + std::string(kLimits.maxBytes - 7, 'x') + "</a>"), "");
}

TEST(XmlGate, ParseHandsTheFrameworkTheCanonicalText)
{
    // &#60; becomes < in the gate, is written out as &lt;, and the framework decodes it again;
    // escaping once too often or too seldom would change val.
    const std::string text = "<PROPERTIES><VALUE name=\"k\" val=\"&#60;&#x3e;&amp;\xc3\xa9\"/></PROPERTIES>";
    const auto root = pelko::xml::parse(text.data(), text.size(), kLimits);
    // ASSERT leaves the test here, since the next lines dereference root.
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTagName(), "PROPERTIES");
    const auto* value = root->getChildByName("VALUE");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getStringAttribute("val"), juce::String::fromUTF8("<>&\xc3\xa9"));
}

TEST(XmlGate, Utf8Validation)
{
    // The rows sit at the edges of the encoding: c1 bf would spell U+007F in two bytes, ed bf bf
    // is U+DFFF, and 28 in the last row is no continuation byte.
    const struct
    {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"ascii", true},
        {"\xc3\xa9", true},
        {"\xe2\x82\xac", true},
        {"\xf0\x9f\x8e\xb9", true},
        {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
        {"\xc3", false},
        {"\xe2\x82", false},
        {"\x80", false},
        {"\xc1\xbf", false},          // overlong
        {"\xe0\x80\xaf", false},      // overlong
        {"\xed\xbf\xbf", false},      // surrogate
        {"\xf8\x88\x80\x80\x80", false},
        {"\xc3\x28", false},
    };
    // Printed as hex because the invalid rows can't be shown as text.
    for (const auto& c : cases)
        EXPECT_EQ(pelko::xml::isValidUtf8(c.bytes.data(), c.bytes.size()), c.valid) << juce::String::toHexString(c.bytes.data(), (int)c.bytes.size());
}
}
