// The strict gate in front of the framework's XML parser: which documents pass.

#include <gtest/gtest.h>

#include "NestedElements.h"
#include "StrictXmlCheck.h"

#include <string>
#include <vector>

namespace
{
// Feeds small XML documents to StrictXmlCheck::isWellFormed and compares its verdict with the
// expected one. Two tables of labelled documents, one to be accepted and one to be refused, go row
// by row through check, with the larger documents built in code by withAttributes and
// nestedElements. Two further tests look at what a verdict alone can't show: the element and
// attribute names handed back, and that the length argument is respected. The tests share no
// state, so they can run in any order.
struct Document
{
    const char* name;
    // Built from literals through the const char* constructor, so a NUL inside a literal would end
    // the document there.
    std::string text;
};

// Uses the overload without Names, so the tables test the verdict alone.
bool check (const std::string& text) { return StrictXmlCheck::isWellFormed (text.data(), text.size()); }

// An element `name` with attributes a0="" to a<count - 1>="", then `rest` before its end.
std::string withAttributes (const std::string& name, int count, const std::string& rest = "/>")
{
    // With name "a" and count 2 the result is <a a0="" a1=""/>. The names run from a0 upwards, so
    // they are distinct until `rest` repeats one.
    std::string text = "<" + name;
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + "=\"\"";
    // `rest` is still inside the start tag, so it can add attributes, as in ` a0=""/>`, or close
    // the tag with ">" and go on with children and an end tag.
    return text + rest;
}

TEST (StrictXmlCheck, AcceptsWellFormedDocuments)
{
    // A \x escape takes in every hexadecimal digit after it, so a letter from a to f directly
    // behind one would need a split literal. The decimal reference 1114111 equals 0x10FFFF, the
    // highest code point, and sits beside its hexadecimal form so that both readings are tried at
    // the limit.
    const Document documents[] = {
        { "empty element", "<a/>" },
        { "saved state", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<eqvts><PARAM id=\"lowGain\" value=\"1.0\"/></eqvts>\n" },
        { "prolog after whitespace", " \n<?xml version=\"1.0\"?><a/>" },
        { "comments and whitespace around the root", " <!-- c -->\t<a/>\r\n<!-- d --> " },
        { "comment inside", "<a><!-- <b> & --></a>" },
        { "quotes of both kinds, spaced equals", "<a b='1' c = \"2\"\td\n=\r'x\"y'/>" },
        { "end tag with whitespace", "<a></a \n>" },
        { "text with the predefined entities", "<a>&amp;&lt;&gt;&quot;&apos; x > y</a>" },
        { "character references", "<a b=\"&#45;&#x32;&#x10FFFF;&#1114111;\">&#9;&#xfffd;</a>" },
        { "names with colon, underscore, dot, hyphen, digits", "<_a:b.c-1 x_y:z-2.3=\"\"/>" },
        { "non-ASCII names", "<\xc3\xa9l\xc3\xa8ve a\xcc\x80=\"1\"/>" },
        { "name starting in Glagolitic", "<\xe2\xb0\x80/>" },
        { "name with a middle dot", "<a\xc2\xb7/>" },
        { "characters at the ends of the ranges",
          "<a>\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbd\xf0\x90\x80\x80\xf4\x8f\xbf\xbf</a>" },
        { "nested 32 deep", nestedElements (32) },
        { "mixed content", "<a>x<b/>y<c>z</c></a>" },
        { "attribute names differing only in case", "<a b=\"1\" B=\"2\"/>" },
        { "attribute names differing only in a two-byte character", "<a \xc3\xa9=\"1\" \xc3\xa8=\"2\"/>" },
        { "attribute names differing only in a four-byte character", "<a x\xf0\x90\x80\x80=\"1\" x\xf0\x90\x80\x81=\"2\"/>" },
        { "same attributes on sibling elements", "<a><b x=\"1\" y=\"2\"/><b x=\"1\" y=\"2\"/></a>" },
        { "same attributes on parent and child", "<a x=\"1\"><b x=\"2\"><c x=\"3\"/></b></a>" },
        { "a thousand distinct attributes", withAttributes ("a", 1000) },
        { "a thousand attributes on parent, child and sibling",
          withAttributes ("a", 1000, ">" + withAttributes ("b", 1000) + withAttributes ("b", 1000) + "</a>") },
    };

    // EXPECT rather than ASSERT, so one run reports every row that fails, each by its name.
    for (const auto& d : documents)
        EXPECT_TRUE (check (d.text)) << d.name;
}

TEST (StrictXmlCheck, RejectsEverythingElse)
{
    // Some rows are legal XML that the gate still refuses: document types, processing
    // instructions, CDATA sections and nesting beyond 32. Others sit one step past an accepted
    // row, such as 33 levels against 32, or 0x110000 against 0x10FFFF. In the thousand-attribute
    // rows the names run from a0 to a999, so repeating a0 collides with the first and a999 with
    // the last.
    const Document documents[] = {
        { "nothing", "" },
        { "whitespace only", " \n" },
        { "prolog only", "<?xml version=\"1.0\"?>" },
        { "text only", "eqvts" },
        { "two roots", "<a/><b/>" },
        { "text after the root", "<a/>x" },
        { "unclosed element", "<a>" },
        { "mismatched end tag", "<a></b>" },
        { "end tag in other case", "<a></A>" },
        { "unterminated prolog", "<?xml version=\"1.0\"<a/>" },
        { "unterminated comment", "<a/><!-- x" },
        { "name starting with a digit", "<0a/>" },
        { "attribute starting with a dot", "<a .b=\"1\"/>" },
        { "name with a multiplication sign", "<a\xc3\x97/>" },
        { "attributes not separated", "<a b=\"1\"c=\"2\"/>" },
        { "duplicate attribute", "<a b=\"1\" b=\"2\"/>" },
        { "duplicate attribute first and last of four", "<a b=\"1\" c=\"2\" d=\"3\" b=\"4\"/>" },
        { "duplicate attribute with a two-byte character", "<a \xc3\xa9=\"1\" \xc3\xa9=\"2\"/>" },
        { "duplicate attribute with a four-byte character", "<a x\xf0\x90\x80\x80=\"1\" x\xf0\x90\x80\x80=\"2\"/>" },
        { "duplicate attribute a thousand apart", withAttributes ("a", 1000, " a0=\"\"/>") },
        { "duplicate attribute a thousand apart, element with content", withAttributes ("a", 1000, " a999=\"\"><b/></a>") },
        { "duplicate attribute on the second sibling", "<a><b x=\"1\"/><b y=\"1\" y=\"2\"/></a>" },
        { "duplicate attribute on a child of many attributes", withAttributes ("a", 1000, "><b x=\"1\" x=\"2\"/></a>") },
        { "duplicate attribute on the parent of a valid child", "<a x=\"1\" x=\"2\"><b x=\"3\"/></a>" },
        { "unquoted value", "<a b=1/>" },
        { "value without its end", "<a b=\"1/>" },
        { "attribute without value", "<a b/>" },
        { "less-than in a value", "<a b=\"<\"/>" },
        { "undefined entity", "<a>&nbsp;</a>" },
        { "entity without semicolon", "<a>&amp </a>" },
        { "bare ampersand", "<a b=\"x & y\"/>" },
        { "reference to NUL", "<a>&#0;</a>" },
        { "reference to a surrogate", "<a>&#xD800;</a>" },
        { "reference past U+10FFFF", "<a>&#x110000;</a>" },
        { "reference to U+FFFE", "<a>&#xFFFE;</a>" },
        { "hexadecimal reference with capital X", "<a>&#X41;</a>" },
        { "hexadecimal digits in a decimal reference", "<a>&#4a;</a>" },
        { "reference without digits", "<a>&#x;</a>" },
        { "document type", "<!DOCTYPE a><a/>" },
        { "entity from a document type", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>" },
        { "processing instruction after the prolog", "<?xml version=\"1.0\"?><?pi x?><a/>" },
        { "processing instruction inside", "<a><?pi x?></a>" },
        { "CDATA section", "<a><![CDATA[x]]></a>" },
        { "nested 33 deep", nestedElements (33) },
        { "control character", "<a>\x01</a>" },
        { "U+FFFE", "<a>\xef\xbf\xbe</a>" },
        { "U+FFFF", "<a>\xef\xbf\xbf</a>" },
        { "lone continuation byte", "<a>\x80</a>" },
        { "truncated sequence", "<a>\xc3</a>" },
        { "truncated at the end", "<a/>\xe2\x82" },
        { "overlong two bytes", "<a\xc1\xb2/>" },
        { "overlong three bytes", "<a>\xe0\x80\xaf</a>" },
        { "overlong four bytes", "<a>\xf0\x80\x80\xaf</a>" },
        { "encoded surrogate", "<a>\xed\xa0\x80</a>" },
        { "past U+10FFFF", "<a>\xf4\x90\x80\x80</a>" },
        { "five-byte form", "<a>\xf8\x88\x80\x80\x80</a>" },
        { "byte 0xff", "<a>\xff</a>" },
    };

    // A row passes whatever the reason for the refusal, so a second, accidental defect in a
    // document would hide that the intended one is no longer caught.
    for (const auto& d : documents)
        EXPECT_FALSE (check (d.text)) << d.name;
}

TEST (StrictXmlCheck, GivesTheDistinctNamesInCodePointOrderAndTheRoot)
{
    // Elements and attributes share one list: b occurs as two elements, c as an attribute and an
    // element, a as two attributes, and each must come out once. The z stands only inside a
    // comment, so it must not appear at all.
    const std::string text = "<?xml version=\"1.0\"?> <!-- <a/> --><b c=\"1\" a=\"2\"><b \xc3\xa9=\"3\" B=\"4\"/><c a=\"5\"/><!-- <z/> --></b>";
    // Filled beforehand to show that the call replaces old contents instead of adding to them.
    StrictXmlCheck::Names names { { "stale" }, "stale" };

    ASSERT_TRUE (StrictXmlCheck::isWellFormed (text.data(), text.size(), names));
    // Code point order puts B (0x42) before a (0x61) and the accented letter (0xE9) last. That
    // name needs fromUTF8 because juce::String's plain const char* constructor is meant for ASCII.
    const std::vector<juce::String> expected { "B", "a", "b", "c", juce::String::fromUTF8 ("\xc3\xa9") };
    EXPECT_EQ (names.sorted, expected);
    EXPECT_EQ (names.root, "b");
}

TEST (StrictXmlCheck, ReadsOnlyTheBytesGiven)
{
    // All eight bytes would be refused for having two roots, so the verdicts below depend on the
    // length passed in.
    const std::string text = "<a/><b/>";
    EXPECT_TRUE (StrictXmlCheck::isWellFormed (text.data(), 4));
    // Three bytes end at the slash, and the missing ">" is the very next byte in memory. Reading
    // one byte too far would turn this into an acceptance.
    EXPECT_FALSE (StrictXmlCheck::isWellFormed (text.data(), 3));
}
} // namespace
