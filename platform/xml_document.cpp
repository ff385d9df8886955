/*
 * Wraps pugixml behind light handles and reports malformed input as EXMLDocError. A handle holds
 * just the raw node pointer, and the methods here rebuild a pugi::xml_node around it; the tree
 * belongs to the document object. Loading parses into a second document and swaps it in on
 * success, while edits change the live tree directly. Saving writes that tree out as UTF-8.
 */
#include "platform/xml_document.h"

#include <pugixml.hpp>

#include <sstream>

#include "platform/codepage.h"
#include "platform/format.h"

namespace qx {

namespace {

// Letters, digits and the signs XML allows in names; any byte of a multi-byte UTF-8 character
// counts as a letter, since pugixml checks nothing and the parser takes them.
bool IsNameStart(unsigned char c) {
  // Setting bit 0x20 folds capitals onto small letters: 'A' (0x41) becomes 'a' (0x61), while '['
  // (0x5B) becomes 0x7B, just past 'z'.
  return c >= 0x80 || c == '_' || c == ':' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}
bool IsNameChar(unsigned char c) { return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9'); }

// The first byte has the stricter rule: "a1" passes, "1a" and the empty name throw. Callers run
// this before changing the tree, so a refused name leaves it as it was.
void CheckName(std::string_view name) {
  bool ok = !name.empty() && IsNameStart(static_cast<unsigned char>(name[0]));
  for (size_t i = 1; ok && i < name.size(); ++i) ok = IsNameChar(static_cast<unsigned char>(name[i]));
  if (!ok) throw EXMLDocError(Format("Недопустимое имя XML: \"%s\"", std::string(name)));
}

// The declaration names code page 1251 (pugixml knows UTF-8, UTF-16, UTF-32 and Latin-1 only).
bool DeclaresCp1251(std::string_view bytes) {
  // The match is at offset zero, so a byte order mark or a leading blank answers false and leaves
  // the encoding to pugixml's own detection.
  if (bytes.substr(0, 5) != "<?xml") return false;
  const size_t end = bytes.find("?>");
  if (end == std::string_view::npos) return false;
  std::string declaration(bytes.substr(0, end));
  for (char& c : declaration) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  const size_t at = declaration.find("encoding");
  if (at == std::string::npos) return false;
  const size_t quote = declaration.find_first_of("\"'", at);
  if (quote == std::string::npos) return false;
  // The closing quote must be the same character as the opening one. If it is absent, the name
  // takes the rest of the declaration and so matches neither spelling.
  const size_t close = declaration.find(declaration[quote], quote + 1);
  const std::string name = declaration.substr(quote + 1, close == std::string::npos ? close : close - quote - 1);
  return name == "windows-1251" || name == "cp1251";
}

bool IsTextNode(const pugi::xml_node& node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

}  // namespace

// --- TXMLNode ---

TXMLNodeType TXMLNode::NodeType() const {
  // A null handle makes an empty pugi node, whose type falls to the default branch.
  switch (pugi::xml_node(node_).type()) {
    case pugi::node_document: return TXMLNodeType::ntDocument;
    case pugi::node_element: return TXMLNodeType::ntElement;
    case pugi::node_pcdata: return TXMLNodeType::ntText;
    case pugi::node_cdata: return TXMLNodeType::ntCData;
    case pugi::node_comment: return TXMLNodeType::ntComment;
    case pugi::node_pi: return TXMLNodeType::ntProcessingInstr;
    case pugi::node_declaration: return TXMLNodeType::ntDeclaration;
    case pugi::node_doctype: return TXMLNodeType::ntDocType;
    default: return TXMLNodeType::ntNull;
  }
}

std::string TXMLNode::Name() const { return pugi::xml_node(node_).name(); }

TXMLNode TXMLNode::FirstChild() const { return TXMLNode(pugi::xml_node(node_).first_child().internal_object()); }

TXMLNode TXMLNode::NextSibling() const { return TXMLNode(pugi::xml_node(node_).next_sibling().internal_object()); }

TXMLNode TXMLNode::FindChildElement(std::string_view name) const {
  for (pugi::xml_node child = pugi::xml_node(node_).first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && name == child.name()) return TXMLNode(child.internal_object());
  return TXMLNode();
}

TXMLNode TXMLNode::AppendElement(std::string_view name) {
  CheckName(name);
  pugi::xml_node node(node_);
  // The null handle is refused here too, as its type is neither of the two.
  if (node.type() != pugi::node_element && node.type() != pugi::node_document)
    throw EXMLDocError("Узел XML не может иметь дочерних элементов");
  pugi::xml_node child = node.append_child(pugi::node_element);
  child.set_name(std::string(name).c_str());
  return TXMLNode(child.internal_object());
}

// Text on both sides of a child element is joined: <a>x<b/>y</a> gives "xy". An empty CDATA child
// still counts as found, so true can come with an empty text.
bool TXMLNode::GetText(std::string& text) const {
  text.clear();
  bool found = false;
  for (pugi::xml_node child = pugi::xml_node(node_).first_child(); child; child = child.next_sibling()) {
    if (!IsTextNode(child)) continue;
    text += child.value();
    found = true;
  }
  return found;
}

void TXMLNode::ClearText() {
  pugi::xml_node node(node_);
  for (pugi::xml_node child = node.first_child(); child;) {
    // Taken before the removal, which frees the child and its link to the next one.
    pugi::xml_node next = child.next_sibling();
    if (IsTextNode(child)) node.remove_child(child);
    child = next;
  }
}

void TXMLNode::SetText(std::string_view text) {
  ClearText();
  // An empty text is no text node, as it reads back from a saved document.
  if (text.empty() || pugi::xml_node(node_).type() != pugi::node_element) return;
  // Placed before the remaining children: setting "z" on <a>x<b/>y</a> gives <a>z<b/></a>.
  pugi::xml_node(node_).prepend_child(pugi::node_pcdata).set_value(std::string(text).c_str());
}

int32_t TXMLNode::AttributeCount() const {
  int32_t count = 0;
  for (pugi::xml_attribute a = pugi::xml_node(node_).first_attribute(); a; a = a.next_attribute()) ++count;
  return count;
}

bool TXMLNode::GetAttribute(std::string_view name, std::string& value) const {
  value.clear();
  for (pugi::xml_attribute a = pugi::xml_node(node_).first_attribute(); a; a = a.next_attribute()) {
    if (name != a.name()) continue;
    value = a.value();
    return true;
  }
  return false;
}

void TXMLNode::SetAttribute(std::string_view name, std::string_view value) {
  CheckName(name);
  pugi::xml_node node(node_);
  if (node.type() != pugi::node_element) throw EXMLDocError("Атрибуты есть только у элементов XML");
  const std::string key(name);
  // An existing attribute is overwritten in place and keeps its position; a new one goes last.
  // Looking it up first keeps the name from appearing twice.
  pugi::xml_attribute attribute = node.attribute(key.c_str());
  if (!attribute) attribute = node.append_attribute(key.c_str());
  attribute.set_value(std::string(value).c_str());
}

// Removing an attribute that is not there changes nothing, and the name is not checked.
void TXMLNode::RemoveAttribute(std::string_view name) {
  pugi::xml_node(node_).remove_attribute(std::string(name).c_str());
}

// --- TXMLDocument ---

TXMLDocument::TXMLDocument() : doc_(std::make_unique<pugi::xml_document>()) {}

TXMLDocument::~TXMLDocument() = default;

TXMLNode TXMLDocument::Document() const { return TXMLNode(doc_->internal_object()); }

TXMLNode TXMLDocument::DocumentElement() const { return TXMLNode(doc_->document_element().internal_object()); }

void TXMLDocument::LoadFromBytes(std::string_view bytes) {
  auto loaded = std::make_unique<pugi::xml_document>();
  // Declared outside the branch because bytes becomes a view into it and must stay valid until
  // load_buffer returns.
  std::string converted;
  pugi::xml_encoding encoding = pugi::encoding_auto;
  if (DeclaresCp1251(bytes)) {
    converted = Cp1251ToUtf8(bytes);
    bytes = converted;
    // Stated outright, since the converted text still carries a declaration naming code page 1251.
    encoding = pugi::encoding_utf8;
  }
  // parse_default reads nothing of a DTD: the doctype is skipped, not kept. Comments are kept, as
  // a document saved again keeps them.
  const pugi::xml_parse_result result =
      loaded->load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_comments, encoding);
  // Empty input, or input without an element, also fails here. The throw comes before doc_ is
  // touched, which is what keeps the old content.
  if (!result)
    throw EXMLDocError(Format("Ошибка разбора XML: %s, позиция %d", result.description(),
                              static_cast<int64_t>(result.offset)));
  doc_ = std::move(loaded);
}

std::string TXMLDocument::SaveToBytes() const {
  std::ostringstream out;
  // parse_default drops the declaration read on loading, so pugixml writes its own here. A
  // document loaded as windows-1251 is therefore not saved with that encoding name over UTF-8
  // bytes.
  doc_->save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
  return out.str();
}

}  // namespace qx
