/*
 * Checks edit_xmp_packet by rewriting whole packets and comparing the results as exact strings, so
 * white space, quote style and attribute order all count. A table case gives only the content of
 * rdf:RDF: input() wraps it as a packet from another toolkit, xmp_edits turns an ImageMetadata
 * record into the edits, and output() wraps the expected content. The remaining tests cover the
 * toolkit attribute, texts that are refused, and an edited packet read back through parse_xmp.
 */
#include <gtest/gtest.h>

#include "xmp/xmp_editor.hpp"
#include "xmp/xmp_packet.hpp"

namespace orvandel {
namespace {

// The closing slash or # belongs to each URI, because XML namespaces are compared as plain
// strings. kTool is built from kXmp at start-up and has to stay below it, since objects in one
// file are initialised in order of definition.
const std::string kDc = "http://purl.org/dc/elements/1.1/";
const std::string kXmp = "http://ns.adobe.com/xap/1.0/";
const std::string kPs = "http://ns.adobe.com/photoshop/1.0/";
const std::string kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
// Declarations of a description that already names its creator tool, so no
// case below gets one added.
const std::string kTool = " xmlns:xmp=\"" + kXmp + "\" xmp:CreatorTool=\"Cam\"";

// The wrapper has a foreign toolkit name, newlines around the root and 300 spaces of padding, none
// of which output() repeats, so a passing case also shows that they were not carried over. The
// toolkit text is inserted as it stands and needs its own leading space; an empty string gives a
// root without the attribute.
std::string input(const std::string& rdf_content, const std::string& toolkit = " x:xmptk=\"Other 1.0\"") {
  return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"" +
         toolkit + "><rdf:RDF xmlns:rdf=\"" + kRdf + "\">" + rdf_content + "</rdf:RDF></x:xmpmeta>\n" +
         std::string(300, ' ') + "\n<?xpacket end='w'?>";
}

// What must surround the content after an edit, whatever toolkit the input named. The root follows
// the opening constant directly, with no newline added here.
std::string output(const std::string& rdf_content) {
  return std::string(kXpacketBegin) + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"orvandel\"><rdf:RDF xmlns:rdf=\"" +
         kRdf + "\">" + rdf_content + "</rdf:RDF></x:xmpmeta>" + std::string(kXpacketEnd);
}

// Names a single property, so in a case that uses it everything but the title has to come out as
// it went in.
ImageMetadata titled(const std::string& title) {
  ImageMetadata record;
  record.xmp["Title"] = title;
  return record;
}

// Fills the keyword list itself, where one entry is one item. The comma-separated form goes
// through the xmp field Subject, as in the empty bag case.
ImageMetadata with_keywords(std::vector<std::string> keywords) {
  ImageMetadata record;
  record.keywords = std::move(keywords);
  return record;
}

// A headline is a simple value, not an array or a set of alternatives, so it can stay in an
// attribute. The attribute case relies on that.
ImageMetadata headline(const std::string& text) {
  ImageMetadata record;
  record.xmp["Headline"] = text;
  return record;
}

// The element expected for titled("New") when the namespace is bound to dc. Cases with the prefix
// purl or ns1 spell the element out, because the prefix is part of the compared text.
const std::string kNewTitle = "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">New</rdf:li></rdf:Alt></dc:title>";

struct EditCase {
  // Printed when a check fails, as the only sign of which case it was.
  const char* what;
  std::string before;  // the content of rdf:RDF
  ImageMetadata record;
  // Like before, only the content of rdf:RDF; output() adds the rest.
  std::string after;
};

// A property is replaced where it first stands, or appended at the end of a description if the
// packet lacks it. Cases that are not about the creator tool include kTool; without it the
// expected text would need an added xmp:CreatorTool element.
TEST(XmpEditor, SetsOnlyTheNamedPropertiesAndCopiesTheRest) {
  // In the second case dc:subject occurs three times: as an element, then as an attribute and an
  // element of the next description. The first becomes the bag with x and y &amp; z, and the other
  // two go, the element together with the newline and space before it. Where dc is bound to
  // another URI, or used without a declaration, the new title gets the prefix ns1: binding dc
  // again would change what the existing dc names mean.
  const std::vector<EditCase> cases{
      {"replaced in place, with all its alternatives",
       "<rdf:Description rdf:about=\"\" xmlns:dc=\"" + kDc + "\"" + kTool +
           ">\n <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li><rdf:li xml:lang=\"de\">Alt</rdf:li>"
           "</rdf:Alt></dc:title>\n <dc:rights>r</dc:rights>\n</rdf:Description>",
       titled("New"),
       "<rdf:Description rdf:about=\"\" xmlns:dc=\"" + kDc + "\"" + kTool + ">\n " + kNewTitle +
           "\n <dc:rights>r</dc:rights>\n</rdf:Description>"},
      {"later occurrences removed with the white space before them",
       "<rdf:Description rdf:about=\"\" xmlns:dc=\"" + kDc + "\"" + kTool +
           ">\n <dc:subject><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></dc:subject>\n</rdf:Description>"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"" + kDc +
           "\" dc:subject=\"b\">\n <dc:format>f</dc:format>\n <dc:subject><rdf:Bag><rdf:li>c</rdf:li></rdf:Bag>"
           "</dc:subject>\n</rdf:Description>",
       with_keywords({"x", "y & z"}),
       "<rdf:Description rdf:about=\"\" xmlns:dc=\"" + kDc + "\"" + kTool +
           ">\n <dc:subject><rdf:Bag><rdf:li>x</rdf:li><rdf:li>y &amp; z</rdf:li></rdf:Bag></dc:subject>\n"
           "</rdf:Description><rdf:Description rdf:about=\"\" xmlns:dc=\"" + kDc +
           "\">\n <dc:format>f</dc:format>\n</rdf:Description>"},
      {"a simple attribute gets its new value in place, escaped for an attribute",
       "<rdf:Description rdf:about='' xmlns:photoshop='" + kPs + "' photoshop:City='Lisbon' photoshop:Headline='Old'" +
           kTool + "/>",
       headline("A & \"B\"\nC"),
       "<rdf:Description rdf:about='' xmlns:photoshop='" + kPs +
           "' photoshop:City='Lisbon' photoshop:Headline='A &amp; &quot;B&quot;&#xA;C'" + kTool + "/>"},
      {"an array written as an attribute becomes an element of its description",
       "<rdf:Description rdf:about=\"\" xmlns:dc=\"" + kDc + "\" dc:subject=\"a, b\"" + kTool + "/>",
       with_keywords({"k"}),
       "<rdf:Description rdf:about=\"\" xmlns:dc=\"" + kDc + "\"" + kTool +
           "><dc:subject><rdf:Bag><rdf:li>k</rdf:li></rdf:Bag></dc:subject></rdf:Description>"},
      {"a new property goes to the description that declares its namespace",
       "<rdf:Description rdf:about=\"\"" + kTool + "/>\n<rdf:Description rdf:about=\"\" xmlns:dc=\"" + kDc +
           "\">\n <dc:rights>r</dc:rights>\n</rdf:Description>",
       titled("New"),
       "<rdf:Description rdf:about=\"\"" + kTool + "/>\n<rdf:Description rdf:about=\"\" xmlns:dc=\"" + kDc +
           "\">\n <dc:rights>r</dc:rights>\n" + kNewTitle + "</rdf:Description>"},
      {"matched by namespace, written with the packet's own prefix",
       "<rdf:Description rdf:about=\"\" xmlns:purl=\"" + kDc + "\"" + kTool +
           "><purl:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li></rdf:Alt></purl:title></rdf:Description>",
       [] {
         // Two edits in one write: the title exists and is replaced in place, while the subject is
         // new and goes last. Both must take the prefix purl, which the packet binds to the same
         // URI as dc.
         ImageMetadata record = titled("New");
         record.keywords = {"k"};
         return record;
       }(),
       "<rdf:Description rdf:about=\"\" xmlns:purl=\"" + kDc + "\"" + kTool +
           "><purl:title><rdf:Alt><rdf:li xml:lang=\"x-default\">New</rdf:li></rdf:Alt></purl:title>"
           "<purl:subject><rdf:Bag><rdf:li>k</rdf:li></rdf:Bag></purl:subject></rdf:Description>"},
      {"a namespace used nowhere is declared on the description",
       "<rdf:Description rdf:about=\"\"" + kTool + "></rdf:Description>", titled("New"),
       "<rdf:Description rdf:about=\"\"" + kTool + " xmlns:dc=\"" + kDc + "\">" + kNewTitle + "</rdf:Description>"},
      {"the customary prefix is taken by another namespace",
       "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://example.com/dc/\" dc:title=\"theirs\"" + kTool + "/>",
       titled("New"),
       "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://example.com/dc/\" dc:title=\"theirs\"" + kTool +
           " xmlns:ns1=\"" + kDc +
           "\"><ns1:title><rdf:Alt><rdf:li xml:lang=\"x-default\">New</rdf:li></rdf:Alt></ns1:title></rdf:Description>"},
      {"a prefix used without a declaration is not declared",
       "<rdf:Description rdf:about=\"\"" + kTool + "><dc:title>unbound</dc:title></rdf:Description>", titled("New"),
       "<rdf:Description rdf:about=\"\"" + kTool + " xmlns:ns1=\"" + kDc +
           "\"><dc:title>unbound</dc:title><ns1:title><rdf:Alt><rdf:li xml:lang=\"x-default\">New</rdf:li></rdf:Alt>"
           "</ns1:title></rdf:Description>"},
      {"a declaration of a prefix that cannot start a name is not used",
       "<rdf:Description rdf:about=\"\" xmlns:8x=\"" + kXmp + "\"></rdf:Description>", ImageMetadata{},
       "<rdf:Description rdf:about=\"\" xmlns:8x=\"" + kXmp + "\" xmlns:xmp=\"" + kXmp +
           "\"><xmp:CreatorTool>orvandel</xmp:CreatorTool></rdf:Description>"},
      {"structures, custom namespaces and fields inside them stay",
       "<rdf:Description rdf:about=\"\" xmlns:dc=\"" + kDc + "\" xmlns:my=\"http://example.com/my/\"" + kTool +
           "><my:S rdf:parseType=\"Resource\"><dc:title>inner</dc:title><my:T><rdf:Description my:x=\"1\"/></my:T>"
           "</my:S><!-- note --><dc:title>Old</dc:title></rdf:Description>",
       titled("New"),
       "<rdf:Description rdf:about=\"\" xmlns:dc=\"" + kDc + "\" xmlns:my=\"http://example.com/my/\"" + kTool +
           "><my:S rdf:parseType=\"Resource\"><dc:title>inner</dc:title><my:T><rdf:Description my:x=\"1\"/></my:T>"
           "</my:S><!-- note -->" + kNewTitle + "</rdf:Description>"},
      {"the default namespace", "<rdf:Description rdf:about=\"\"" + kTool + "><title xmlns=\"" + kDc + "\">Old</title>" +
                                    "</rdf:Description>",
       titled("New"),
       "<rdf:Description rdf:about=\"\"" + kTool + " xmlns:dc=\"" + kDc + "\">" + kNewTitle + "</rdf:Description>"},
      {"an empty keyword list empties the bag",
       "<rdf:Description rdf:about=\"\" xmlns:dc=\"" + kDc + "\"" + kTool +
           "><dc:subject><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></dc:subject></rdf:Description>",
       [] {
         // " , " splits into two blank pieces, which leaves no keywords. The property is still
         // named by the record, so its bag is emptied and not left alone.
         ImageMetadata record;
         record.xmp["Subject"] = " , ";
         return record;
       }(),
       "<rdf:Description rdf:about=\"\" xmlns:dc=\"" + kDc + "\"" + kTool +
           "><dc:subject><rdf:Bag></rdf:Bag></dc:subject></rdf:Description>"},
      {"a packet without a description gets one", "", titled("New"),
       "<rdf:Description rdf:about=\"\" xmlns:dc=\"" + kDc + "\" xmlns:xmp=\"" + kXmp + "\">" + kNewTitle +
           "<xmp:CreatorTool>orvandel</xmp:CreatorTool></rdf:Description>"},
      {"a missing creator tool is added; an empty write changes nothing else",
       "<rdf:Description rdf:about=\"\" xmlns:dc=\"" + kDc + "\">\n <dc:title>T</dc:title>\n</rdf:Description>",
       ImageMetadata{},
       "<rdf:Description rdf:about=\"\" xmlns:dc=\"" + kDc + "\" xmlns:xmp=\"" + kXmp +
           "\">\n <dc:title>T</dc:title>\n<xmp:CreatorTool>orvandel</xmp:CreatorTool></rdf:Description>"},
  };
  for (const EditCase& c : cases) {
    // The result is an optional, empty when the packet is refused.
    const std::optional<std::string> edited = edit_xmp_packet(input(c.before), xmp_edits(c.record));
    // Ends the whole test on a refusal, because the next check dereferences the optional. A mere
    // difference in text lets the remaining cases run.
    ASSERT_TRUE(edited) << c.what;
    EXPECT_EQ(*edited, output(c.after)) << c.what;
  }
}

// The table above covers replacing another toolkit's name; here the attribute is absent, or has no
// prefix it could be written with.
TEST(XmpEditor, NamesItselfTheToolkit) {
  // Holds a creator tool already, so with an empty edit list only the root and the wrapper can
  // change.
  const std::string body = "<rdf:Description rdf:about=\"\"" + kTool + "/>";
  // The attribute is missing from the input and has to be added after xmlns:x. Comparing the
  // optional directly with a string is false when it is empty, so a refusal fails the check
  // without a dereference.
  EXPECT_EQ(edit_xmp_packet(input(body, ""), {}), output(body));
  // A root in the default namespace has no prefix for the attribute: left as it is.
  const std::string bare = "<xmpmeta xmlns=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + kRdf + "\">" + body +
                           "</rdf:RDF></xmpmeta>";
  // The input has no xpacket lines. They are added around a root that is otherwise copied byte for
  // byte.
  EXPECT_EQ(edit_xmp_packet(bare, {}), std::string(kXpacketBegin) + bare + std::string(kXpacketEnd));
}

// In order: an empty text, a root without rdf:RDF, an unclosed element, a second root element, a
// document type with an entity, and prefixes that are never declared. A refusal is an empty
// optional, not the unchanged packet.
TEST(XmpEditor, RefusesWhatIsNotWellFormedXmp) {
  for (const char* packet : {"", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><a/></x:xmpmeta>",
                             "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">",
                             "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/><junk/>",
                             "<!DOCTYPE r [<!ENTITY a \"aaaa\">]><rdf:RDF "
                             "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">&a;</rdf:RDF>",
                             "<dc:title>no namespaces</dc:title>"}) {
    // The record names a title, so there is something to write and the refusal comes from the
    // packet alone. The packet itself serves as the label.
    EXPECT_FALSE(edit_xmp_packet(packet, xmp_edits(titled("t")))) << packet;
  }
}

// Compares values, not text, so it shows that writer and reader agree on escaping whatever layout
// the editor chose.
TEST(XmpEditor, TheResultReadsBackWithTheEditedValues) {
  ImageMetadata record;
  record.keywords = {"sea", "日落"};
  // Title replaces an existing element, while the other two are missing from the packet and must
  // be added. The values contain markup characters, a line break and quotes, which would come back
  // changed if escaping and unescaping did not match.
  record.xmp = {{"Title", "T & <U>"}, {"Description", "line\nbreak"}, {"UserComment", "{\"a\":\"<b>\"}"}};
  // kTool is left out on purpose, so that the creator tool seen at the end can only come from the
  // edit.
  const std::string packet = input("<rdf:Description rdf:about='' xmlns:dc='" + kDc + "' xmlns:photoshop='" + kPs +
                                   "' photoshop:City='Lisbon'><dc:title>Old</dc:title></rdf:Description>");
  const std::optional<std::string> edited = edit_xmp_packet(packet, xmp_edits(record));
  ASSERT_TRUE(edited);
  // parse_xmp leaves references as written, so the text fields go through unescape_xml before they
  // are compared. The keywords hold no character that needs escaping and are compared directly.
  const ParsedXmp parsed = parse_xmp(as_bytes(*edited));
  EXPECT_EQ(parsed.keywords, record.keywords);
  EXPECT_EQ(unescape_xml(parsed.fields.at("Title")), "T & <U>");
  EXPECT_EQ(unescape_xml(parsed.fields.at("Description")), "line\nbreak");
  EXPECT_EQ(unescape_xml(parsed.fields.at("UserComment")), "{\"a\":\"<b>\"}");
  // The record does not mention City, so this value shows that an attribute next to the edited
  // properties survives.
  EXPECT_EQ(parsed.fields.at("City"), "Lisbon");
  EXPECT_EQ(parsed.fields.at("CreatorTool"), "orvandel");
}

}  // namespace
}  // namespace orvandel
