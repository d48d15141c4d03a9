/*
 * Covers both directions of the packet code: build_xmp_packet turns an ImageMetadata record into
 * text, and parse_xmp and the two apply functions turn text into fields and keywords. Build tests
 * cut off the fixed head and tail with properties_of and compare the elements between them; read
 * tests pass packets or bare fragments to parse and look fields up by name. The builder escapes
 * values, but parse_xmp returns references as written, so a round trip gives escaped text unless
 * the caller unescapes it.
 */
#include <gtest/gtest.h>

#include "xmp/xmp_packet.hpp"

namespace orvandel {
namespace {

// Spelled out here and not taken from the writer's header, so a change in the written form shows
// up as a failure. The namespaces are declared even when no property uses them, which keeps the
// head the same for every record in these tests.
const std::string kHead =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"orvandel\">"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\""
    " xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\">";
// The creator tool belongs to the tail because it is written after the record's own properties;
// the expected strings in BuildCase therefore leave it out.
const std::string kTail =
    "<xmp:CreatorTool>orvandel</xmp:CreatorTool></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

// Uses EXPECT because the ASSERT macros work only in functions that return void. It therefore goes
// on after a mismatch, and substr throws if the packet is shorter than kHead.
std::string properties_of(const std::string& packet) {
  EXPECT_TRUE(packet.starts_with(kHead));
  EXPECT_TRUE(packet.ends_with(kTail));
  return packet.substr(kHead.size(), packet.size() - kHead.size() - kTail.size());
}

// The search resumes one character after the last match starts, so overlapping matches count too:
// "aa" is found twice in "aaa". Tags cannot overlap, so for them the result is the number of
// elements.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The separate size check still fails if the writer and the two constants above are changed
// together.
TEST(XmpPacketBuild, EmptyRecordGivesThe483BytePacket) {
  const std::string packet = build_xmp_packet(ImageMetadata{});
  EXPECT_EQ(packet, kHead + kTail);
  EXPECT_EQ(packet.size(), 483u);
}

struct BuildCase {
  const char* what;
  ImageMetadata record;
  // The text between kHead and kTail, empty when the record yields no property.
  std::string properties;
};

// The keyword list and the Subject field are treated differently: list entries are written as they
// are, blanks and empty ones included, while Subject is split at commas and trimmed. "a, ,b,"
// gives a, a blank, b and an empty piece, of which only a and b remain.
TEST(XmpPacketBuild, PropertyElements) {
  // The braces fill the members of ImageMetadata in order of declaration, keywords first, iptc
  // third and xmp fourth, so reordering them would change what the cases test. The control
  // character \x01 is expected as U+FFFD, while the tab stays. The literal is split after \x01
  // because the b would otherwise be read as another hex digit.
  const std::vector<BuildCase> cases{
      {"keywords kept as given", {{"a&b", " c ", ""}, {}, {}, {}},
       "<dc:subject><rdf:Bag><rdf:li>a&amp;b</rdf:li><rdf:li> c </rdf:li><rdf:li></rdf:li></rdf:Bag></dc:subject>"},
      {"Subject split and trimmed", {{}, {}, {}, {{"Subject", "a, ,b,"}}},
       "<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag></dc:subject>"},
      {"Subject of only a comma", {{}, {}, {}, {{"Subject", ","}}}, "<dc:subject><rdf:Bag></rdf:Bag></dc:subject>"},
      {"iptc Copyright", {{}, {}, {{"Copyright", "(c) A & B"}}, {}},
       "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">(c) A &amp; B</rdf:li></rdf:Alt></dc:rights>"},
      {"iptc keys the writer does not know", {{}, {}, {{"Headline", "h"}, {"Keywords", "k"}}, {}}, ""},
      {"dates and orientation are escaped too", {{}, {}, {}, {{"CreateDate", "1 < 2"}}},
       "<xmp:CreateDate>1 &lt; 2</xmp:CreateDate>"},
      {"comment", {{}, {}, {}, {{"UserComment", "{\"k\":\"<v>\"}"}}},
       "<xmp:UserComment>{&quot;k&quot;:&quot;&lt;v&gt;&quot;}</xmp:UserComment>"},
      {"creator", {{}, {}, {}, {{"Creator", "Ann"}}}, "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>"},
      {"control characters cannot break the packet", {{}, {}, {}, {{"Headline", "a\x01" "b\tc"}}},
       "<photoshop:Headline>a\xEF\xBF\xBD" "b\tc</photoshop:Headline>"},
  };
  for (const BuildCase& c : cases) EXPECT_EQ(properties_of(build_xmp_packet(c.record)), c.properties) << c.what;
}

// The record offers several sources for the same property with different values, so the value
// found in the packet tells which source won.
TEST(XmpPacketBuild, EachPropertyAppearsOnce) {
  // The record a write of title, description, keywords and comment builds.
  ImageMetadata record;
  // The space before sky marks this list as the source: the Subject and Keywords fields contain no
  // item written that way.
  record.keywords = {"sea", " sky"};
  record.iptc = {{"Title", "T1"}, {"Headline", "T1"}, {"Description", "D1"}, {"Keywords", "sea, sky"},
                 {"Caption", "C0"}, {"Byline", "B"}, {"Creator", "C"}, {"Rights", "R"}, {"Copyright", "K"}};
  // These lose where iptc has a value for the same property, as T2 does to T1. Headline,
  // Caption-Abstract, Keywords and UserComment are still written, as elements of their own.
  record.xmp = {{"Title", "T2"}, {"Headline", "T1"}, {"Description", "D2"}, {"Caption-Abstract", "D1"},
                {"Subject", "other"}, {"Keywords", "sea, sky"}, {"UserComment", "{}"}, {"Rights", "R2"},
                {"Creator", "C2"}};
  const std::string packet = build_xmp_packet(record);
  // The closing bracket is part of each search text, so a longer name such as CaptionWriter would
  // not be counted as Caption.
  for (const char* element : {"<dc:title>", "<dc:description>", "<dc:subject>", "<dc:rights>", "<dc:creator>",
                              "<xmp:Keywords>", "<photoshop:Headline>", "<photoshop:Caption>", "<xmp:UserComment>"}) {
    EXPECT_EQ(occurrences(packet, element), 1u) << element;
  }
  // Keyword list over Subject; iptc before xmp; within iptc the first key in order.
  EXPECT_NE(packet.find("<rdf:li> sky</rdf:li>"), std::string::npos);
  EXPECT_EQ(packet.find("other"), std::string::npos);
  // The closing rdf:li matters: the headline is also T1 but stands directly in its element, so
  // only the title can match.
  EXPECT_NE(packet.find(">T1</rdf:li>"), std::string::npos);
  EXPECT_NE(packet.find(">C0</rdf:li></rdf:Alt></dc:description>"), std::string::npos);
  EXPECT_NE(packet.find("<rdf:li>B</rdf:li>"), std::string::npos);
  EXPECT_NE(packet.find(">R</rdf:li>"), std::string::npos);
}

// An ampersand already in the text must be escaped like any other: "&amp;" becomes "&amp;amp;" and
// returns as "&amp;". Characters outside ASCII pass through unchanged.
TEST(XmlEscaping, FiveCharactersAndTheirInverse) {
  EXPECT_EQ(escape_xml("Tom's <b>\"x\"</b> & co"), "Tom&apos;s &lt;b&gt;&quot;x&quot;&lt;/b&gt; &amp; co");
  EXPECT_EQ(escape_xml("plain 日落"), "plain 日落");
  for (const char* text : {"Tom's <b>\"x\"</b> & co", "&amp;", "a&&b;", "&lt;&#38;"}) {
    EXPECT_EQ(unescape_xml(escape_xml(text)), text);
  }
  // Unescaping goes over the text once. If its own output were scanned again, this would end as a
  // bare "<".
  EXPECT_EQ(unescape_xml("&amp;lt;"), "&lt;");
}

// The round trip test passes a temporary and reads the result after it is gone, so ParsedXmp must
// own its strings and not point into the text.
ParsedXmp parse(const std::string& text) { return parse_xmp(as_bytes(text)); }

struct ReadCase {
  const char* what;
  std::string packet;
  // The key in the parsed fields, which can differ from the element's name: photoshop:Caption is
  // read as Caption-Abstract.
  const char* name;
  // No value means that the name must be absent from the fields, not present with an empty string.
  std::optional<std::string> value;
};

// A missing field ends this helper and skips the rest of its table, since at() has nothing to
// return. The calling test continues with its next statement.
void expect_reads(const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    const ParsedXmp parsed = parse(c.packet);
    if (c.value) {
      ASSERT_TRUE(parsed.fields.contains(c.name)) << c.what;
      EXPECT_EQ(parsed.fields.at(c.name), *c.value) << c.what;
    } else {
      EXPECT_FALSE(parsed.fields.contains(c.name)) << c.what;
    }
  }
}

// The fragments have no rdf:RDF root, so they exercise the substring reader and its fallbacks.
TEST(XmpPacketRead, Properties) {
  // An element wins over an attribute even when the attribute comes first, and the first of two
  // equal elements wins. Without a usable rdf:Alt the title is the whole inner text, as when
  // </rdf:Alt> stands before <rdf:Alt>. A creator has no such fallback: a bag instead of a
  // sequence gives no field. The byte \xFF is not valid UTF-8 and is replaced by U+FFFD.
  const std::vector<ReadCase> cases{
      {"alternative trimmed", "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">  Hello  </rdf:li></rdf:Alt></dc:title>",
       "Title", "Hello"},
      {"plain element", "<dc:title>Plain</dc:title>", "Title", "Plain"},
      {"bag inside title", "<dc:title><rdf:Bag><rdf:li>x</rdf:li></rdf:Bag></dc:title>", "Title",
       "<rdf:Bag><rdf:li>x</rdf:li></rdf:Bag>"},
      {"first of two titles", "<dc:title>A</dc:title><dc:title>B</dc:title>", "Title", "A"},
      {"element over attribute", "<x photoshop:Headline=\"A\"/><photoshop:Headline>B</photoshop:Headline>", "Headline", "B"},
      {"attribute alone", "<x photoshop:Headline=\"A\"/>", "Headline", "A"},
      {"empty attribute", "<x photoshop:Headline=\"\"/>", "Headline", std::nullopt},
      {"Caption is not CaptionWriter", "<photoshop:CaptionWriter>W</photoshop:CaptionWriter>", "Caption-Abstract",
       std::nullopt},
      {"creator from a sequence", "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq></dc:creator>",
       "Creator", "Ann"},
      {"creator from a bag", "<dc:creator><rdf:Bag><rdf:li>Ann</rdf:li></rdf:Bag></dc:creator>", "Creator", std::nullopt},
      {"ISO without s", "<exif:ISOSpeedRating>100</exif:ISOSpeedRating>", "ISOSpeedRating", "100"},
      {"references kept", "<dc:title>a &amp; b</dc:title>", "Title", "a &amp; b"},
      {"invalid UTF-8", "<dc:title>a\xFF</dc:title>", "Title", "a\xEF\xBF\xBD"},
      {"end before start", "<dc:title></rdf:Alt><rdf:Alt>x</dc:title>", "Title", "</rdf:Alt><rdf:Alt>x"},
      {"missing end tag", "<dc:title>x", "Title", std::nullopt},
  };
  expect_reads(cases);
}

TEST(XmpPacketRead, KeywordList) {
  // Blank items are dropped, and the attribute counts only when the bag yields nothing: an empty
  // bag gives way to "x, y", while a bag with z hides it. An attribute without its closing quote
  // gives no keywords.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li> </rdf:li><rdf:li>b &amp; c</rdf:li></rdf:Bag></dc:subject>",
       {"a", "b &amp; c"}},
      {"<dc:subject><rdf:Bag></rdf:Bag></dc:subject><x dc:subject=\"x, y\"/>", {"x", "y"}},
      {"<dc:subject><rdf:Bag><rdf:li>z</rdf:li></rdf:Bag></dc:subject><x dc:subject=\"x, y\"/>", {"z"}},
      {"<x dc:subject=\"x, y/>", {}},
      {"<dc:subject><rdf:Bag><rdf:li>old</rdf:li></rdf:Bag><rdf:Bag><rdf:li xml:lang=\"en\">new</rdf:li></rdf:Bag></dc:subject>",
       {"new"}},
  };
  for (const auto& [packet, keywords] : cases) EXPECT_EQ(parse(packet).keywords, keywords) << packet;
}

// A well-formed packet is read through the XML parser: properties are found
// by namespace at the top level of the descriptions, whatever their prefix
// or quotes; anything else goes to the substring reader as before.
TEST(XmpPacketRead, WellFormedPacketsAreReadByNamespace) {
  // Declares only x and rdf. A case has to declare the other prefixes it uses, or its text would
  // no longer be well formed with respect to namespaces.
  auto packet = [](const std::string& descriptions) {
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>" +
           descriptions + "</rdf:RDF></x:xmpmeta>";
  };
  const std::string dc = " xmlns:dc='http://purl.org/dc/elements/1.1/'";
  const std::string ps = " xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'";
  // An empty rdf:Alt gives no title here, and a City nested in a structure is not taken for the
  // photo's own. The last case is deliberately not wrapped by packet(): its broken tag rules out
  // the XML parser, yet the title is still found.
  const std::vector<ReadCase> cases{
      {"another prefix", packet("<rdf:Description xmlns:purl='http://purl.org/dc/elements/1.1/'><purl:title>"
                                "<rdf:Alt><rdf:li xml:lang='x-default'>T</rdf:li></rdf:Alt></purl:title></rdf:Description>"),
       "Title", "T"},
      {"single-quoted attribute", packet("<rdf:Description" + ps + " photoshop:City = 'Lisbon'/>"), "City", "Lisbon"},
      {"attributes on the property element",
       packet("<rdf:Description" + dc + "><dc:description xml:lang='en'>D</dc:description></rdf:Description>"),
       "Description", "D"},
      {"x-default over the first alternative",
       packet("<rdf:Description" + dc + "><dc:title><rdf:Alt><rdf:li xml:lang='de'>Titel</rdf:li>"
              "<rdf:li xml:lang='x-default'>Title</rdf:li></rdf:Alt></dc:title></rdf:Description>"),
       "Title", "Title"},
      {"an empty alternative", packet("<rdf:Description" + dc + "><dc:title><rdf:Alt/></dc:title></rdf:Description>"),
       "Title", std::nullopt},
      {"a field inside a structure is not the property",
       packet("<rdf:Description" + ps + " xmlns:my='http://example.com/my/'><my:S rdf:parseType='Resource'>"
              "<photoshop:City>Inner</photoshop:City></my:S></rdf:Description>"),
       "City", std::nullopt},
      {"references and markup kept as written",
       packet("<rdf:Description" + dc + "><dc:rights>a &amp; <![CDATA[b]]></dc:rights></rdf:Description>"), "Rights",
       "a &amp; <![CDATA[b]]>"},
      {"creator from a sequence under another prefix",
       packet("<rdf:Description xmlns:e='http://purl.org/dc/elements/1.1/'><e:creator><rdf:Seq><rdf:li> Ann </rdf:li>"
              "</rdf:Seq></e:creator></rdf:Description>"),
       "Creator", "Ann"},
      {"not well-formed: the substring reader", "<dc:title>T</dc:title><broken", "Title", "T"},
  };
  expect_reads(cases);
  // Keywords are a list and not a field, so expect_reads cannot check them. The blank item is
  // dropped here just as in the substring reader.
  EXPECT_EQ(parse(packet("<rdf:Description xmlns:d='http://purl.org/dc/elements/1.1/'><d:subject><rdf:Bag>"
                         "<rdf:li>a</rdf:li><rdf:li> </rdf:li><rdf:li>b</rdf:li></rdf:Bag></d:subject></rdf:Description>"))
                .keywords,
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(parse(packet("<rdf:Description" + dc + " dc:subject='x, y'/>")).keywords,
            (std::vector<std::string>{"x", "y"}));
}

// Reading is not the exact inverse of building, and the expected values record where the two
// differ.
TEST(XmpPacketRead, RoundTripOfABuiltPacket) {
  ImageMetadata record;
  // " sea " comes back trimmed, the empty entry is dropped, and "a<b" returns as "a&lt;b".
  record.keywords = {" sea ", "", "a<b"};
  record.xmp = {{"Title", "T & U"}, {"Description", "D"}, {"Rights", "R"}, {"Creator", "C"},
                {"Headline", "H"}, {"Caption-Abstract", "CA"}, {"UserComment", "{\"x\":1}"},
                {"CreateDate", "2020"}, {"ModifyDate", "2021"}, {"Orientation", "6"}, {"Keywords", "k"}};
  const ParsedXmp parsed = parse(build_xmp_packet(record));
  EXPECT_EQ(parsed.keywords, (std::vector<std::string>{"sea", "a&lt;b"}));
  // Keywords is missing although the record sets it, because the reader returns no field for
  // xmp:Keywords. CreatorTool is present although the record lacks it, because the builder adds
  // it. Comparing whole maps also catches unexpected extra fields.
  const FieldMap expected{{"Title", "T &amp; U"}, {"Description", "D"}, {"Rights", "R"}, {"Creator", "C"},
                          {"Headline", "H"}, {"Caption-Abstract", "CA"}, {"UserComment", "{&quot;x&quot;:1}"},
                          {"CreateDate", "2020"}, {"ModifyDate", "2021"}, {"Orientation", "6"},
                          {"CreatorTool", "orvandel"}};
  EXPECT_EQ(parsed.fields, expected);
}

// The packet has no dc:subject, so the old keywords are cleared and not kept. The xmp map is
// replaced as a whole, which removes Old.
TEST(XmpPacketApply, ReplacesXmpAndKeywordsAndCopiesElevenNames) {
  ImageMetadata record;
  record.keywords = {"old"};
  record.xmp = {{"Old", "x"}};
  record.iptc = {{"Keep", "k"}};
  apply_xmp_packet(as_bytes("<dc:title>T</dc:title><photoshop:City>C</photoshop:City><photoshop:State>S</photoshop:State>"),
                   record);
  EXPECT_TRUE(record.keywords.empty());
  EXPECT_EQ(record.xmp, (FieldMap{{"Title", "T"}, {"City", "C"}, {"State", "S"}}));
  // iptc is merged, not replaced: Keep stays, Title and City are copied in, and State reaches only
  // xmp.
  EXPECT_EQ(record.iptc, (FieldMap{{"Keep", "k"}, {"Title", "T"}, {"City", "C"}}));

  // One level of references is resolved: "&amp;amp;" becomes "&amp;", not a bare ampersand.
  apply_xmp_packet_unescaped(as_bytes("<dc:title>a &amp;amp; b</dc:title>"), record);
  EXPECT_EQ(record.xmp.at("Title"), "a &amp; b");
}

}  // namespace
}  // namespace orvandel
