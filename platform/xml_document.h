// XML documents of the class library, over pugixml: a document with at most one document element,
// and handles to its nodes. Text is UTF-8 in memory; on loading, the encoding is found from the
// content (byte order mark, declaration: UTF-8, UTF-16, UTF-32, Latin-1 and windows-1251), and
// documents are saved as UTF-8 with the declaration <?xml version="1.0"?> and two blanks of
// indentation per level.
//
// Loading never reads a DTD and expands no entity but the five predefined ones and character
// references: a document type declaration is skipped, an unknown entity stays as the text it is.
// Loading and saving walk the tree without recursion, so the depth of a document costs no stack.
//
// A handle (TXMLNode) stays valid while its document lives and the node is in it; it owns nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/exceptions.h"

namespace pugi {
struct xml_node_struct;
class xml_document;
}  // namespace pugi

namespace qx {

// A malformed document or a name that XML does not allow.
class EXMLDocError : public Exception {
  using Exception::Exception;
};

enum class TXMLNodeType { ntNull, ntDocument, ntElement, ntText, ntCData, ntComment, ntProcessingInstr, ntDeclaration,
                          ntDocType };

class TXMLNode {
public:
  TXMLNode() = default;

  bool IsNull() const { return node_ == nullptr; }
  TXMLNodeType NodeType() const;
  bool IsElement() const { return NodeType() == TXMLNodeType::ntElement; }
  // The element's (or instruction's) name; empty for other nodes and the null handle.
  std::string Name() const;

  // Children in document order; the null handle at the end (and of the null handle).
  TXMLNode FirstChild() const;
  TXMLNode NextSibling() const;
  // The first child element of exactly that name, or the null handle.
  TXMLNode FindChildElement(std::string_view name) const;
  // A new last child element; an invalid name raises EXMLDocError. Only elements and the document
  // take children.
  TXMLNode AppendElement(std::string_view name);

  // The element's own text: its text and CDATA children joined in order. False when it has none.
  bool GetText(std::string& text) const;
  // Replaces every text and CDATA child by one text child holding the text (its first child).
  void SetText(std::string_view text);
  // Removes every text and CDATA child.
  void ClearText();

  int32_t AttributeCount() const;
  // False when the element has no attribute of that name.
  bool GetAttribute(std::string_view name, std::string& value) const;
  // Sets or adds the attribute; an invalid name raises EXMLDocError.
  void SetAttribute(std::string_view name, std::string_view value);
  void RemoveAttribute(std::string_view name);

  bool operator==(const TXMLNode& other) const { return node_ == other.node_; }

private:
  friend class TXMLDocument;
  explicit TXMLNode(pugi::xml_node_struct* node) : node_(node) {}

  pugi::xml_node_struct* node_ = nullptr;
};

class TXMLDocument {
public:
  // An empty document.
  TXMLDocument();
  ~TXMLDocument();
  TXMLDocument(const TXMLDocument&) = delete;
  TXMLDocument& operator=(const TXMLDocument&) = delete;

  // The document node (the parent of the document element).
  TXMLNode Document() const;
  // The first element child of the document, or the null handle.
  TXMLNode DocumentElement() const;

  // Replaces the content by the document in the bytes (handles to the old content are invalid
  // afterwards). A malformed document raises EXMLDocError ("Ошибка разбора XML: <reason>, позиция
  // <byte offset>") and leaves the content as it was.
  void LoadFromBytes(std::string_view bytes);
  std::string SaveToBytes() const;

private:
  std::unique_ptr<pugi::xml_document> doc_;
};

}  // namespace qx
