/*
 * Edits an XMP packet by collecting text splices against the original bytes and applying them in
 * one pass. Edits are looked up in the parsed document, which is never changed; replacements and
 * removals are queued at once, while new elements and namespace declarations gather per element.
 * result() turns those into splices too, sorts them by offset and copies the untouched text
 * between them. Since lookups do not see queued changes, a property should be set once per run.
 */
#include "xmp/xmp_editor.hpp"

#include <algorithm>
#include <map>

#include "xmp/xmp_document.hpp"
#include "xmp/xmp_packet.hpp"

namespace orvandel {
namespace {

// One change of the packet text: `remove` bytes at `at` give way to `insert`.
struct Splice {
  std::size_t at;
  std::size_t remove;
  std::string insert;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Character data for an attribute value: white space that attribute-value
// normalisation would turn into blanks is written as references.
std::string attribute_text(std::string_view value) {
  std::string out;
  // Escaping comes first: done the other way round, the ampersand of a newly written &#xA; would
  // itself become &amp;.
  for (char c : xml_text(value)) {
    switch (c) {
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string qualified(std::string_view prefix, std::string_view local) {
  return prefix.empty() ? std::string(local) : std::string(prefix) + ":" + std::string(local);
}

class PacketEditor {
 public:
  explicit PacketEditor(const XmpDocument& document) : doc_(document), text_(document.tree.text) {}

  void set(const XmpEdit& edit) {
    const auto found = doc_.occurrences(edit.name.uri, edit.name.local);
    if (found.empty()) return add(edit);
    const XmpDocument::Occurrence& first = found.front();
    if (first.element >= 0) {
      const XmlElement& old = doc_.element(first.element);
      // The old element may have declared its prefix on its own start tag, which goes away with
      // it. The prefix is kept only if the description's scope binds it to the same URI.
      const bool own_prefix_bound = doc_.tree.uri_of(first.description, old.name.prefix) == edit.name.uri;
      const std::string prefix = own_prefix_bound ? std::string(old.name.prefix) : prefix_in(first.description, edit.name);
      const TextSpan span = old.whole();
      splices_.push_back({span.begin, span.end - span.begin,
                          render_property(edit, prefix, rdf_prefix_in(first.description))});
    } else if (edit.shape == XmpShape::Simple) {
      const TextSpan value = first.attribute->raw_value;
      splices_.push_back({value.begin, value.end - value.begin, attribute_text(edit.values.front())});
    } else {
      // An attribute cannot hold a container, so the property becomes a child element of the same
      // description.
      remove(first);
      append(first.description, render_property(edit, prefix_in(first.description, edit.name),
                                                  rdf_prefix_in(first.description)));
    }
    for (std::size_t i = 1; i < found.size(); ++i) remove(found[i]);
  }

  void add_if_absent(const XmpEdit& edit) {
    if (doc_.occurrences(edit.name.uri, edit.name.local).empty()) add(edit);
  }

  // x:xmptk names the toolkit that wrote the packet last.
  void name_toolkit() {
    if (!doc_.meta) return;
    const XmlElement& meta = doc_.element(*doc_.meta);
    if (const XmlAttribute* toolkit = meta.attribute(kMetaNamespace, "xmptk")) {
      const TextSpan value = toolkit->raw_value;
      splices_.push_back({value.begin, value.end - value.begin, std::string(kToolkitName)});
    } else if (auto prefix = doc_.tree.prefix_of(*doc_.meta, kMetaNamespace, true)) {
      // An unprefixed attribute has no namespace, so a default declaration of the meta namespace
      // is no use here; without a prefixed one, no toolkit name is written.
      splices_.push_back({attribute_point(meta), 0,
                          " " + qualified(*prefix, "xmptk") + "=\"" + std::string(kToolkitName) + "\""});
    }
  }

  // Runs once, after the last edit, because it adds to the queued splices itself.
  std::optional<std::string> result() {
    for (const auto& [element, declarations] : declarations_) {
      if (element == kNewDescription) continue;
      splices_.push_back({attribute_point(doc_.element(element)), 0, declaration_text(element)});
    }
    if (appended_.contains(kNewDescription)) {
      // Asking for the prefix may add a declaration to the new description, so this precedes
      // declaration_text below. The finished description then becomes ordinary appended content of
      // rdf:RDF, which is why this block comes before the loop over appended_.
      const std::string rdf = rdf_prefix_in(kNewDescription);
      const std::string tag = qualified(rdf, "Description");
      append(doc_.rdf, "<" + tag + " " + qualified(rdf, "about") + "=\"\"" + declaration_text(kNewDescription) + ">" +
                           appended_[kNewDescription] + "</" + tag + ">");
    }
    for (const auto& [element, children] : appended_) {
      if (element == kNewDescription) continue;
      const XmlElement& parent = doc_.element(element);
      // A self-closing parent has no end tag to insert before: its final two bytes give way to a
      // closing bracket, the children and an end tag under the name as written.
      if (parent.self_closing) {
        splices_.push_back({parent.start_tag.end - 2, 2,
                            ">" + children + "</" + std::string(parent.name.qualified) + ">"});
      } else {
        splices_.push_back({parent.end_tag.begin, 0, children});
      }
    }
    // Insertions before a replacement at the same place; otherwise in the order made.
    std::stable_sort(splices_.begin(), splices_.end(), [](const Splice& a, const Splice& b) {
      // Say a self-closing tag ends at 40 and gains both a declaration and children. Both splices
      // stand at 38, removing 0 and 2 bytes; with the replacement first, the cursor would be at 40
      // and the declaration at 38 would be refused.
      return a.at != b.at ? a.at < b.at : (a.remove == 0) > (b.remove == 0);
    });
    // Only the root element is carried over, so the old wrapper and whatever else surrounds the
    // root is dropped.
    const TextSpan root = doc_.tree.elements.front().whole();
    std::string out(kXpacketBegin);
    std::size_t at = root.begin;
    for (const Splice& splice : splices_) {
      if (splice.at < at || splice.at + splice.remove > root.end) return std::nullopt;
      out.append(text_, at, splice.at - at);
      out += splice.insert;
      at = splice.at + splice.remove;
    }
    out.append(text_, at, root.end - at);
    out += kXpacketEnd;
    return out;
  }

 private:
  // The description added to rdf:RDF when the packet has none.
  static constexpr int kNewDescription = -2;

  void add(const XmpEdit& edit) {
    int target = kNewDescription;
    for (int description : doc_.descriptions) {
      if (doc_.tree.prefix_of(description, edit.name.uri)) {
        target = description;
        break;
      }
    }
    if (target == kNewDescription && !doc_.descriptions.empty()) target = doc_.descriptions.front();
    append(target, render_property(edit, prefix_in(target, edit.name), rdf_prefix_in(target)));
  }

  void append(int element, std::string text) { appended_[element] += text; }

  void remove(const XmpDocument::Occurrence& occurrence) {
    TextSpan span = occurrence.attribute != nullptr ? occurrence.attribute->whole
                                                    : doc_.element(occurrence.element).whole();
    // An attribute's span already covers the white space before it; an element's does not, and
    // leaving that behind would keep a blank gap for each removal.
    if (occurrence.attribute == nullptr) {
      while (span.begin > 0 && is_space(text_[span.begin - 1])) --span.begin;
    }
    splices_.push_back({span.begin, span.end - span.begin, {}});
  }

  // Where a new attribute goes into an element's start tag.
  static std::size_t attribute_point(const XmlElement& element) {
    return element.start_tag.end - (element.self_closing ? 2 : 1);
  }

  // The scope in which children of `element` stand, declarations made here included.
  int scope_of(int element) const { return element == kNewDescription ? doc_.rdf : element; }

  std::optional<std::string> pending_prefix(int element, std::string_view uri) const {
    auto found = declarations_.find(element);
    if (found == declarations_.end()) return std::nullopt;
    for (const auto& [prefix, bound] : found->second) {
      if (bound == uri) return prefix;
    }
    return std::nullopt;
  }

  // A prefix some name already uses, bound or not, is never declared anew:
  // the declaration could give names that were meant otherwise a namespace.
  bool prefix_taken(int element, std::string_view prefix) const {
    if (doc_.tree.uri_of(scope_of(element), prefix) || doc_.tree.used_prefixes.contains(std::string(prefix))) {
      return true;
    }
    auto found = declarations_.find(element);
    return found != declarations_.end() &&
           std::any_of(found->second.begin(), found->second.end(), [&](const auto& d) { return d.first == prefix; });
  }

  // A prefix for `name`'s namespace inside `element`: one bound there, or a
  // new declaration on the element (the customary prefix when it is free).
  std::string prefix_in(int element, const XmpName& name, bool prefixed_only = false) {
    // Declarations queued earlier come first: adding title and then rights to a description
    // without dc declares dc once.
    if (auto pending = pending_prefix(element, name.uri)) return *pending;
    if (auto bound = doc_.tree.prefix_of(scope_of(element), name.uri, prefixed_only)) return std::string(*bound);
    std::string prefix(name.prefix);
    // If dc is taken, ns1, ns2 and so on are tried until one is free.
    for (int n = 1; prefix.empty() || prefix_taken(element, prefix); ++n) prefix = "ns" + std::to_string(n);
    declarations_[element].emplace_back(prefix, std::string(name.uri));
    return prefix;
  }

  std::string rdf_prefix_in(int element) {
    // The description's own prefix is in scope for its children and may be empty. A new
    // description needs a real prefix, because its about attribute must be in the RDF namespace.
    if (element != kNewDescription) return std::string(doc_.element(element).name.prefix);
    return prefix_in(kNewDescription, XmpName{"rdf", kRdfNamespace, ""}, true);
  }

  std::string declaration_text(int element) const {
    std::string out;
    auto found = declarations_.find(element);
    if (found == declarations_.end()) return out;
    for (const auto& [prefix, uri] : found->second) out += " xmlns:" + prefix + "=\"" + escape_xml(uri) + "\"";
    return out;
  }

  const XmpDocument& doc_;
  std::string_view text_;
  std::vector<Splice> splices_;
  // Keyed by element index, with kNewDescription standing for the description not yet in the text;
  // each entry pairs a prefix with its URI.
  std::map<int, std::vector<std::pair<std::string, std::string>>> declarations_;
  std::map<int, std::string> appended_;
};

}  // namespace

std::optional<std::string> edit_xmp_packet(std::string_view packet, const std::vector<XmpEdit>& edits) {
  const std::optional<XmpDocument> document = parse_xmp_document(packet);
  if (!document) return std::nullopt;
  PacketEditor editor(*document);
  for (const XmpEdit& edit : edits) editor.set(edit);
  editor.add_if_absent({xmp_names::kCreatorTool, XmpShape::Simple, {std::string(kToolkitName)}});
  editor.name_toolkit();
  return editor.result();
}

}  // namespace orvandel
