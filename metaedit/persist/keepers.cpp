/*
 * Gives XML elements the keeper interface and adds loading and saving of whole documents. A file
 * keeper owns the document through a shared pointer and hands it on to the keeper Root returns,
 * which passes it to each keeper made from it. Edits through any of them therefore land in the
 * same document, and SaveToStream writes them out. Loading swaps in a new document, so Root has to
 * be called again to reach the loaded content.
 */
#include "metaedit/persist/keepers.h"

#include "foundation/files/syslog.h"
#include "platform/files.h"

namespace qx {

namespace {

// The flag keeps a missing text (null) apart from a text that is present but empty.
TKeeperVariant ValueOfText(bool present, std::string text) {
  return present ? TKeeperVariant(std::move(text)) : TKeeperVariant();
}

}  // namespace

// --- TXMLKeeper ---

TXMLKeeper::TXMLKeeper(std::shared_ptr<TXMLDocument> document, TXMLNode node)
    : document_(std::move(document)), node_(node) {}

// Turns the null node of a failed search into a nil keeper, which is how FindChild and GetChild
// report a missing child.
std::unique_ptr<TKeeper> TXMLKeeper::Wrap(TXMLNode node) const {
  if (node.IsNull()) return nullptr;
  return std::make_unique<TXMLKeeper>(document_, node);
}

void TXMLKeeper::GetName(std::string& name) const { name = node_.Name(); }

int32_t TXMLKeeper::ChildCount() const {
  int32_t count = 0;
  for (TXMLNode child = node_.FirstChild(); !child.IsNull(); child = child.NextSibling())
    if (child.IsElement()) ++count;
  return count;
}

std::unique_ptr<TKeeper> TXMLKeeper::GetChild(int32_t index) const {
  if (index < 1) return nullptr;
  int32_t seen = 0;
  // The counter moves only on elements, so the numbering matches ChildCount: among a text, element
  // a, a comment and element b, index 2 gives b.
  for (TXMLNode child = node_.FirstChild(); !child.IsNull(); child = child.NextSibling())
    if (child.IsElement() && ++seen == index) return Wrap(child);
  return nullptr;
}

std::unique_ptr<TKeeper> TXMLKeeper::FindChild(std::string_view name) const {
  return Wrap(node_.FindChildElement(name));
}

bool TXMLKeeper::HasChild(std::string_view name) const { return !node_.FindChildElement(name).IsNull(); }

std::unique_ptr<TKeeper> TXMLKeeper::AddChild(std::string_view name) { return Wrap(node_.AppendElement(name)); }

int32_t TXMLKeeper::AttrCount() const { return node_.AttributeCount(); }

TKeeperVariant TXMLKeeper::GetValue() const {
  std::string text;
  const bool present = node_.GetText(text);
  return ValueOfText(present, std::move(text));
}

void TXMLKeeper::SetValue(const TKeeperVariant& value) {
  if (value.IsEmpty())
    node_.ClearText();
  else
    node_.SetText(value.AsString());
}

TKeeperVariant TXMLKeeper::GetChildValue(std::string_view name) const {
  const TXMLNode child = node_.FindChildElement(name);
  if (child.IsNull()) return TKeeperVariant();
  return TXMLKeeper(document_, child).GetValue();
}

void TXMLKeeper::SetChildValue(std::string_view name, const TKeeperVariant& value) {
  TXMLNode child = node_.FindChildElement(name);
  // The child is added before the value is looked at, so setting null on a missing child still
  // leaves an empty element behind.
  if (child.IsNull()) child = node_.AppendElement(name);
  TXMLKeeper(document_, child).SetValue(value);
}

TKeeperVariant TXMLKeeper::GetAttr(std::string_view name) const {
  std::string text;
  const bool present = node_.GetAttribute(name, text);
  return ValueOfText(present, std::move(text));
}

void TXMLKeeper::SetAttr(std::string_view name, const TKeeperVariant& value) {
  if (value.IsEmpty())
    node_.RemoveAttribute(name);
  else
    node_.SetAttribute(name, value.AsString());
}

bool TXMLKeeper::HasAttr(std::string_view name) const {
  std::string text;
  return node_.GetAttribute(name, text);
}

// --- TCustomFileKeeper ---

void TCustomFileKeeper::Save() {
  std::string file_name;
  GetFileName(file_name);
  TMemoryStream stream;
  // The whole content is produced in memory before the file is touched, so an error while
  // serializing leaves the old file as it was.
  SaveToStream(stream);
  WriteFileAtomic(file_name, std::string_view(static_cast<const char*>(stream.Memory()),
                                              static_cast<size_t>(stream.Size())));
}

// --- TXMLFileKeeper ---

TXMLFileKeeper::TXMLFileKeeper() : document_(std::make_shared<TXMLDocument>()) {}

TXMLFileKeeper::TXMLFileKeeper(std::string file_name) : TXMLFileKeeper() { file_name_ = std::move(file_name); }

void TXMLFileKeeper::LoadFromStream(TStream& stream) {
  TMemoryStream bytes;
  // CopyFrom of 0 bytes would copy the whole stream.
  const int64_t left = stream.Size() - stream.Position();
  if (left > 0) bytes.CopyFrom(stream, left);
  // A new document: the keepers handed out keep the old one.
  auto loaded = std::make_shared<TXMLDocument>();
  loaded->LoadFromBytes(
      std::string_view(static_cast<const char*>(bytes.Memory()), static_cast<size_t>(bytes.Size())));
  // Reached only when parsing succeeded; an exception above leaves the current document in place.
  document_ = std::move(loaded);
}

void TXMLFileKeeper::SaveToStream(TStream& stream) {
  const std::string bytes = document_->SaveToBytes();
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

std::unique_ptr<TKeeper> TXMLFileKeeper::Root() {
  TXMLNode root = document_->DocumentElement();
  // The added element stays in the document: later calls find it, and a later save writes it even
  // if nothing was put into it.
  if (root.IsNull()) root = document_->Document().AppendElement("Top");
  return std::make_unique<TXMLKeeper>(document_, root);
}

const TSysLog& ValueSaverLog() {
  // Built on the first call, so its use does not depend on the order in which units initialize
  // their statics.
  static const TSysLog log("omValueSaver");
  return log;
}

}  // namespace qx
