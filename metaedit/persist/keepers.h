// Keepers: nodes of a hierarchical store seen through one small interface. A node has a name, a
// value, named attributes and named or numbered child nodes. TXMLKeeper is that interface over an
// element of an XML document; the stream keepers hold a whole document that is read from or written
// to a stream, the file keepers add a file name and Save, and TXMLFileKeeper is the XML document
// keeper whose root element is "Top".
//
// Values are variants: null (the empty variant), Boolean, integer, float or text. XML keeps text, so
// a value is written as the variant's text (the class library's conversion: "True"/"False", floats
// with the locale's decimal separator) and read back as a text variant.
//   - the value of an element is its own text (its text and CDATA children), null without one;
//     setting null removes the text;
//   - an attribute that is absent reads as null; setting null removes it;
//   - GetChildValue of a missing child is null and creates nothing; SetChildValue adds the child
//     when it is missing.
//
// Every keeper a keeper hands out is a new object that the caller frees; freeing it changes nothing
// in the document. A keeper shares its document, so it stays usable after the file keeper that gave
// it is freed or has loaded another document.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "model/meta/index_keeper.h"
#include "platform/object.h"
#include "platform/streams.h"
#include "platform/xml_document.h"

namespace qx {

class TSysLog;

class TKeeper : public TObject {
public:
  virtual void GetName(std::string& name) const = 0;
  // The number of element children.
  virtual int32_t ChildCount() const = 0;
  virtual bool HasChild(std::string_view name) const = 0;
  // The number of attributes.
  virtual int32_t AttrCount() const = 0;
  virtual TKeeperVariant GetValue() const = 0;
  virtual void SetValue(const TKeeperVariant& value) = 0;
  virtual TKeeperVariant GetChildValue(std::string_view name) const = 0;
  virtual void SetChildValue(std::string_view name, const TKeeperVariant& value) = 0;
  virtual TKeeperVariant GetAttr(std::string_view name) const = 0;
  virtual void SetAttr(std::string_view name, const TKeeperVariant& value) = 0;
  virtual bool HasAttr(std::string_view name) const = 0;
  // The index-th element child (1-based), or nil when there are fewer.
  virtual std::unique_ptr<TKeeper> GetChild(int32_t index) const = 0;
  // The first element child of the name, or nil.
  virtual std::unique_ptr<TKeeper> FindChild(std::string_view name) const = 0;
  // A new last child element.
  virtual std::unique_ptr<TKeeper> AddChild(std::string_view name) = 0;
};

class TXMLKeeper : public TKeeper {
public:
  // Wraps an element (or the document node) of the document.
  TXMLKeeper(std::shared_ptr<TXMLDocument> document, TXMLNode node);

  void GetName(std::string& name) const override;
  int32_t ChildCount() const override;
  bool HasChild(std::string_view name) const override;
  int32_t AttrCount() const override;
  TKeeperVariant GetValue() const override;
  void SetValue(const TKeeperVariant& value) override;
  TKeeperVariant GetChildValue(std::string_view name) const override;
  void SetChildValue(std::string_view name, const TKeeperVariant& value) override;
  TKeeperVariant GetAttr(std::string_view name) const override;
  void SetAttr(std::string_view name, const TKeeperVariant& value) override;
  bool HasAttr(std::string_view name) const override;
  std::unique_ptr<TKeeper> GetChild(int32_t index) const override;
  std::unique_ptr<TKeeper> FindChild(std::string_view name) const override;
  std::unique_ptr<TKeeper> AddChild(std::string_view name) override;

private:
  std::unique_ptr<TKeeper> Wrap(TXMLNode node) const;

  std::shared_ptr<TXMLDocument> document_;  // keeps the node alive
  TXMLNode node_;
};

class TCustomStreamKeeper : public TObject {
public:
  // The document from the stream's position to its end.
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;
  // The root node (a new keeper, the caller's).
  virtual std::unique_ptr<TKeeper> Root() = 0;
};

class TCustomFileKeeper : public TCustomStreamKeeper {
public:
  virtual void GetFileName(std::string& name) const = 0;
  // Replaces the file named by GetFileName with what SaveToStream writes, as a whole: a sibling file
  // written and synced, then renamed over it, so that a crash leaves the old file or the new one.
  void Save();
};

class TXMLFileKeeper : public TCustomFileKeeper {
public:
  // An empty document; the file is neither read nor made.
  TXMLFileKeeper();
  explicit TXMLFileKeeper(std::string file_name);

  // Encoding from the content. A malformed document raises EXMLDocError and keeps the old one.
  void LoadFromStream(TStream& stream) override;
  // UTF-8, indented.
  void SaveToStream(TStream& stream) override;
  // The document element; a document without one gets the element "Top" first.
  std::unique_ptr<TKeeper> Root() override;
  void GetFileName(std::string& name) const override { name = file_name_; }

private:
  std::shared_ptr<TXMLDocument> document_;
  std::string file_name_;
};

// The channel of the XML keepers' unit; nothing is written to it.
const TSysLog& ValueSaverLog();

}  // namespace qx
