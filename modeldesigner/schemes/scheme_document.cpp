/*
 * Holds a scheme document as a tree of elements and converts it to and from the nodes of an index
 * keeper. An element owns its entity (the fields of its kind), its blob and its children, and
 * points back to its parent. Saving and loading recurse through the tree, one keeper node per
 * element, and must agree on value and group numbers. The manager makes detached elements with new
 * ids, hangs them into the tree and deletes them. The two ends of a relation know each other by id
 * alone, so a partner is found by searching from the root.
 */
#include "modeldesigner/schemes/scheme_document.h"

#include <algorithm>
#include <cstring>

#include "foundation/cells/errors.h"
#include "foundation/identifiers/guid_text.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "modeldesigner/schemes/scheme_store.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"

namespace qx {

namespace {

[[noreturn]] void RaiseDamagedScheme(const std::string& what) { RaiseError("Повреждённый файл схемы: " + what); }

// The first 38 characters of a UTF-8 text (as code page 1251 counts them).
std::string CutShortString(std::string_view utf8) {
  // The cut is made in code page 1251, where a character is one byte: 40 Cyrillic letters are 80
  // bytes in UTF-8 but 40 here, and lose exactly two. Cutting the UTF-8 bytes could split a
  // letter.
  std::string cp = Utf8ToCp1251(utf8);
  // A text that fits comes back as it was given, not converted there and back.
  if (static_cast<int32_t>(cp.size()) <= kSchemeIdLength) return std::string(utf8);
  cp.resize(kSchemeIdLength);
  return Cp1251ToUtf8(cp);
}

// Low byte first on every platform, so the stored form does not depend on the machine; ReadInt is
// the counterpart.
void WriteInt(TCustomIndexKeeper& keeper, int32_t index, int32_t value) {
  uint8_t bytes[4];
  PutLE32(bytes, static_cast<uint32_t>(value));
  keeper.WriteBytes(index, bytes, 4);
}

// An absent or short value reads as zero in its missing bytes.
int32_t ReadInt(TCustomIndexKeeper& keeper, int32_t index) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  keeper.ReadBytes(index, bytes, 4);
  return static_cast<int32_t>(GetLE32(bytes));
}

void WriteShortString(TCustomIndexKeeper& keeper, int32_t index, std::string_view utf8) {
  const std::string bytes = SchemeShortStringBytes(utf8);
  keeper.WriteBytes(index, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The stored short string; `absent` is kept when the node has no such value.
std::string ReadShortString(TCustomIndexKeeper& keeper, int32_t index, const std::string& absent) {
  // Capped at the buffer's size, so that an overlong stored value cannot run past `bytes`.
  const int32_t size = std::min(keeper.ValueSize(index), kSchemeShortStringSize);
  if (size <= 0) return absent;
  uint8_t bytes[kSchemeShortStringSize] = {};
  keeper.ReadBytes(index, bytes, size);
  return SchemeShortStringText(bytes, size);
}

}  // namespace

// Class ids run from 1 to the number of declared types; anything else, or no declaration at all,
// gives nil instead of reaching TypeByID. The captions rely on this for documents that name
// unknown classes.
TType* SchemeClassDecl(int32_t class_id) {
  const TDeclaration* decl = MDecl();
  if (decl == nullptr || class_id < 1 || class_id > decl->Types->Count()) return nullptr;
  return decl->TypeByID(class_id);
}

TAttr* SchemeAttrDecl(int32_t class_id, int32_t attr_id) {
  TType* type = SchemeClassDecl(class_id);
  return type == nullptr || type->Attrs == nullptr ? nullptr : AttrOfType(type, attr_id);
}

// Gives a block of fixed size whatever the text: a length byte, the characters in code page 1251,
// then zeros. "Ab" becomes 02 41 62 and zeros; a longer text is cut to 38 characters.
std::string SchemeShortStringBytes(std::string_view utf8) {
  std::string cp = Utf8ToCp1251(utf8);
  if (static_cast<int32_t>(cp.size()) > kSchemeIdLength) cp.resize(kSchemeIdLength);
  std::string bytes(kSchemeShortStringSize, '\0');
  bytes[0] = static_cast<char>(cp.size());
  std::memcpy(bytes.data() + 1, cp.data(), cp.size());
  return bytes;
}

// The reverse of SchemeShortStringBytes. No data gives an empty text, while a length byte that
// contradicts the limit or the data raises.
std::string SchemeShortStringText(const void* data, int32_t size) {
  if (data == nullptr || size <= 0) return "";
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Read as an unsigned byte: 200 stays 200 and fails the next check, where a signed one would
  // turn negative and pass.
  const int32_t length = bytes[0];
  if (length > kSchemeIdLength) RaiseDamagedScheme("длина строки " + std::to_string(length) + " больше 38");
  // One byte of `size` is the length itself, so 5 bytes hold at most 4 characters.
  if (length > size - 1)
    RaiseDamagedScheme("строка длины " + std::to_string(length) + " в " + std::to_string(size) + " байтах");
  return Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes + 1), static_cast<size_t>(length)));
}

// --- Entities ---

void TQXSchemeEntity::WriteFields(TCustomIndexKeeper&) {}
// An entity that overrides neither method stores no values and reads none.
void TQXSchemeEntity::ReadFields(TCustomIndexKeeper&) {}

void TQXSchemeEntityClass::WriteFields(TCustomIndexKeeper& keeper) { WriteInt(keeper, 1, ClassId); }
void TQXSchemeEntityClass::ReadFields(TCustomIndexKeeper& keeper) { ClassId = ReadInt(keeper, 1); }

std::string TQXSchemeEntityClass::GetCaption() const {
  // Looked up in the declaration at each call, so it follows the declared name; an unknown class
  // gives an empty caption.
  TType* type = SchemeClassDecl(ClassId);
  return type == nullptr ? std::string() : type->Name;
}

// The value numbers are part of the stored format: ReadFields must use the same ones, and
// documents already saved depend on them.
void TQXSchemeEntityAttr::WriteFields(TCustomIndexKeeper& keeper) {
  WriteInt(keeper, 1, ClassId);
  WriteInt(keeper, 2, AttrId);
  WriteInt(keeper, 3, ElemNo);
}

void TQXSchemeEntityAttr::ReadFields(TCustomIndexKeeper& keeper) {
  ClassId = ReadInt(keeper, 1);
  AttrId = ReadInt(keeper, 2);
  ElemNo = ReadInt(keeper, 3);
}

std::string TQXSchemeEntityAttr::GetCaption() const {
  TAttr* attr = SchemeAttrDecl(ClassId, AttrId);
  if (attr == nullptr) return "";
  std::string caption = attr->FullName();
  // Element 0 adds nothing to the attribute's name. With three element names, number 2 adds a dot
  // and the name at index 2, while 5 or a negative number adds the dot alone.
  if (ElemNo != 0) {
    caption += ".";
    if (ElemNo > 0 && ElemNo < attr->ElementNames.Count()) caption += attr->ElementNames.Get(ElemNo);
  }
  return caption;
}

void TQXSchemeEntitySchemeRef::WriteFields(TCustomIndexKeeper& keeper) {
  // Nothing is written for an empty name; ReadFields turns the absent value back into an empty
  // one.
  if (SchemeName.empty()) return;
  const std::string bytes = Utf8ToCp1251(SchemeName);
  keeper.WriteBytes(1, bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TQXSchemeEntitySchemeRef::ReadFields(TCustomIndexKeeper& keeper) {
  // Stored without a length byte, so the value's size is the name's length. A negative size is
  // raised to 0 before the cast, which would otherwise make it huge.
  std::string bytes(static_cast<size_t>(std::max(keeper.ValueSize(1), 0)), '\0');
  if (!bytes.empty()) keeper.ReadBytes(1, bytes.data(), static_cast<int32_t>(bytes.size()));
  SchemeName = Cp1251ToUtf8(bytes);
}

void TQXSchemeEntityCutomPoint::WriteFields(TCustomIndexKeeper& keeper) { WriteShortString(keeper, 1, PartnerId); }
void TQXSchemeEntityCutomPoint::ReadFields(TCustomIndexKeeper& keeper) {
  // The current partner id is passed as the fallback, so a node without value 1 leaves it
  // unchanged.
  PartnerId = ReadShortString(keeper, 1, PartnerId);
}

void TQXSchemeEntityRelationPoint::WriteFields(TCustomIndexKeeper& keeper) {
  // The base class takes value 1 for the partner id, hence the own fields start at 2.
  TQXSchemeEntityCutomPoint::WriteFields(keeper);
  WriteInt(keeper, 2, ClassId);
  WriteInt(keeper, 3, AttrId);
  WriteInt(keeper, 4, ElemNo);
}

void TQXSchemeEntityRelationPoint::ReadFields(TCustomIndexKeeper& keeper) {
  TQXSchemeEntityCutomPoint::ReadFields(keeper);
  ClassId = ReadInt(keeper, 2);
  AttrId = ReadInt(keeper, 3);
  ElemNo = ReadInt(keeper, 4);
}

// Also receives kinds read from a file, so an unlisted number raises instead of producing an
// element without an entity.
std::unique_ptr<TQXSchemeEntity> CreateSchemeEntity(uint8_t kind) {
  std::unique_ptr<TQXSchemeEntity> entity;
  switch (kind) {
    case skScheme: entity = std::make_unique<TQXSchemeEntityScheme>(); break;
    case skRect: entity = std::make_unique<TQXSchemeEntityRect>(); break;
    case skClass: entity = std::make_unique<TQXSchemeEntityClass>(); break;
    case skAttr: entity = std::make_unique<TQXSchemeEntityAttr>(); break;
    case skSchemeRef: entity = std::make_unique<TQXSchemeEntitySchemeRef>(); break;
    case skRelationPoint1: entity = std::make_unique<TQXSchemeEntityRelationPoint1>(); break;
    case skRelationPoint2: entity = std::make_unique<TQXSchemeEntityRelationPoint2>(); break;
    case skArrow: entity = std::make_unique<TQXSchemeEntityArrow>(); break;
    default: RaiseNotImplemented();
  }
  // Keeps the kind in step with the class made above; code that casts an entity by its kind
  // depends on it.
  entity->Kind = kind;
  return entity;
}

// On a true answer callers cast the entity to TQXSchemeEntityCutomPoint, so a kind belongs here
// only if CreateSchemeEntity makes a descendant of that class for it.
bool IsSchemePointKind(uint8_t kind) { return kind == skRelationPoint1 || kind == skRelationPoint2; }

// --- Lists ---

void TQXSchemeElementList::Add(std::unique_ptr<TQXSchemeElementCustom> element) {
  items_.push_back(std::move(element));
}

// Finds the element by address and hands its ownership to the caller, who frees it by dropping the
// result. Nil when it is not in this list.
std::unique_ptr<TQXSchemeElementCustom> TQXSchemeElementList::Remove(const TQXSchemeElementCustom* element) {
  auto it = std::find_if(items_.begin(), items_.end(), [element](const auto& p) { return p.get() == element; });
  if (it == items_.end()) return nullptr;
  std::unique_ptr<TQXSchemeElementCustom> taken = std::move(*it);
  items_.erase(it);
  return taken;
}

TQXSchemeElementCustom* TQXSchemeElementList::Item(int32_t index) const {
  // Positions count from 1: item 1 is items_[0], while 0 and Count() + 1 raise.
  if (index < 1 || index > Count()) RaiseListIndexError(index);
  return items_[static_cast<size_t>(index - 1)].get();
}

// Cut in the same way as element ids, so that a kept reference still equals the id it came from.
void TQXSchemeElementRefs::Add(std::string_view id) { ids_.push_back(CutShortString(id)); }

const std::string& TQXSchemeElementRefs::Id(int32_t index) const {
  if (index < 1 || index > Count()) RaiseListIndexError(index);
  return ids_[static_cast<size_t>(index - 1)];
}

// --- Elements ---

TQXSchemeElementCustom::TQXSchemeElementCustom() = default;

TQXSchemeElementCustom::~TQXSchemeElementCustom() = default;

// SetId, SetParentId and FindById all cut alike; an overlong id would otherwise never be found
// again.
void TQXSchemeElementCustom::SetId(std::string_view id) { id_ = CutShortString(id); }
void TQXSchemeElementCustom::SetParentId(std::string_view id) { parent_id_ = CutShortString(id); }

// Takes ownership only. The parent pointer and parent id are the caller's to set, as PlaceElement
// and LoadNode do before the call.
void TQXSchemeElementCustom::AddChild(std::unique_ptr<TQXSchemeElementCustom> element) {
  if (children_ == nullptr) children_ = std::make_unique<TQXSchemeElementList>();
  children_->Add(std::move(element));
}

std::unique_ptr<TQXSchemeElementCustom> TQXSchemeElementCustom::RemoveChild(const TQXSchemeElementCustom* element) {
  return children_ == nullptr ? nullptr : children_->Remove(element);
}

TQXSchemeElementCustom* TQXSchemeElementCustom::GetChild(int32_t index) const {
  // Without a list there are no valid positions, so any index raises as an out-of-range one does.
  if (children_ == nullptr) RaiseListIndexError(index);
  return children_->Item(index);
}

// The element itself is not counted: two children, one of them with three of its own, give 2 + 3 =
// 5.
int32_t TQXSchemeElementCustom::DescendantCount() const {
  int32_t count = ChildCount();
  for (int32_t i = 1; i <= ChildCount(); ++i) count += GetChild(i)->DescendantCount();
  return count;
}

void TQXSchemeElementCustom::ClearChildren() {
  if (children_ != nullptr) children_->Clear();
}

// Looks at direct children only and keeps their order. An empty `kinds` finds nothing; `exclude`
// is compared by address.
std::vector<TQXSchemeElementCustom*> TQXSchemeElementCustom::CollectChildren(
    std::initializer_list<uint8_t> kinds, const std::vector<const TQXSchemeElementCustom*>& exclude) const {
  std::vector<TQXSchemeElementCustom*> found;
  for (int32_t i = 1; i <= ChildCount(); ++i) {
    TQXSchemeElementCustom* child = GetChild(i);
    if (std::find(kinds.begin(), kinds.end(), child->Kind()) == kinds.end()) continue;
    if (std::find(exclude.begin(), exclude.end(), child) != exclude.end()) continue;
    found.push_back(child);
  }
  return found;
}

// Tests the element itself, then each child's subtree in order, so of two elements with the same
// id the first in document order is returned.
TQXSchemeElementCustom* TQXSchemeElementCustom::FindById(std::string_view id) {
  const std::string wanted = CutShortString(id);
  if (id_ == wanted) return this;
  for (int32_t i = 1; i <= ChildCount(); ++i)
    if (TQXSchemeElementCustom* found = GetChild(i)->FindById(wanted)) return found;
  return nullptr;
}

// Values 1, 2, 4, 5 and 7 hold id, text, kind, blob and parent id; child group 1 holds the entity
// and group 2 the children, numbered from 1. LoadNode relies on this layout.
void TQXSchemeElementCustom::SaveToKeeper(TQxschemeStore* store, TCustomIndexKeeper& keeper) {
  WriteShortString(keeper, 1, id_);
  if (!text_.empty()) {
    const std::string bytes = Utf8ToCp1251(text_);
    keeper.WriteBytes(2, bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  const uint8_t kind = Kind();
  keeper.WriteBytes(4, &kind, 1);
  if (entity_ != nullptr) {
    // The block limits the keeper's stay in the entity's node; the blob and parent id below must
    // land in the element's own node.
    TKeeperChild entity_node(keeper, 1, 1);
    entity_->WriteFields(keeper);
  }
  keeper.WriteBytes(5, CellData(blob_.get()), CellDataSize(blob_.get()));
  WriteShortString(keeper, 7, parent_id_);
  for (int32_t i = 1; i <= ChildCount(); ++i) {
    TKeeperChild child_node(keeper, 2, i);
    GetChild(i)->SaveToKeeper(store, keeper);
  }
  // Called once the children are written and before the root hands the keeper to the store, so
  // whatever it adds is saved too.
  AfterSave(store, keeper);
  // Only the document's root writes the keeper out: a kind-1 element deeper in a tree read from a
  // file would otherwise write a file under whatever name its text holds.
  if (IsScheme() && parent_ == nullptr) {
    // Checked only after the whole tree has gone into the keeper: on this error the keeper is
    // filled but the store has received nothing.
    if (text_.empty()) RaiseError("Имя не назначено");
    // Without a store the result stays in the keeper for the caller.
    if (store != nullptr) store->SaveScheme(text_, keeper);
  }
}

void TQXSchemeElementCustom::LoadFromKeeper(TQxschemeStore* store, TCustomIndexKeeper& keeper) {
  LoadNode(store, keeper, 0);
}

void TQXSchemeElementCustom::LoadNode(TQxschemeStore* store, TCustomIndexKeeper& keeper, int32_t depth) {
  // The root is at depth 0 and each child one deeper. The limit stops a damaged file from
  // recursing until the stack runs out.
  if (depth > kSchemeMaxDepth) RaiseDamagedScheme("вложенность больше " + std::to_string(kSchemeMaxDepth));
  // Read before the children, which take this id as their parent id.
  id_ = ReadShortString(keeper, 1, id_);
  std::string text(static_cast<size_t>(std::max(keeper.ValueSize(2), 0)), '\0');
  if (!text.empty()) keeper.ReadBytes(2, text.data(), static_cast<int32_t>(text.size()));
  text_ = Cp1251ToUtf8(text);
  uint8_t kind = 0;
  if (keeper.ValueSize(4) >= 1) keeper.ReadBytes(4, &kind, 1);
  // The entity must exist before its fields are read, since its class decides which values those
  // are.
  SetEntity(CreateSchemeEntity(kind));
  {
    TKeeperChild entity_node(keeper, 1, 1);
    entity_->ReadFields(keeper);
  }
  const int32_t blob_size = keeper.ValueSize(5);
  if (blob_size > 0) {
    // Filled in a holder of its own and moved only when complete: if the read raises, the new cell
    // is freed and the old blob stays.
    TCellHolder blob(CellCreate(ctNone, nullptr, blob_size));
    keeper.ReadBytes(5, CellData(blob.get()), blob_size);
    blob_ = std::move(blob);
  } else {
    // An absent blob also clears the old one, so loading over a used element leaves no state
    // behind.
    blob_.reset();
  }
  // Value 7 is not read: the parent id comes from the tree (set by the caller for a child; the
  // root has none), so a short or foreign value 7 cannot mix stored bytes into it.
  ClearChildren();
  const int32_t count = keeper.ChildCount(2);
  for (int32_t i = 1; i <= count; ++i) {
    TKeeperChild child_node(keeper, 2, i);
    auto child = std::make_unique<TQXSchemeElementCustom>();
    // The parent is set before loading, so it is known when the child's AfterLoad runs. The child
    // joins the list only once it is read whole; an error on the way frees it.
    child->SetParent(this);
    child->SetParentId(id_);
    child->LoadNode(store, keeper, depth + 1);
    AddChild(std::move(child));
  }
  // Runs after the same call of every child, so the subtree is complete here.
  AfterLoad(store, keeper);
}

// --- Manager ---

std::unique_ptr<TQXSchemeElementCustom> TQxschemeManager::NewElement(uint8_t kind) const {
  // The element is detached: it has no parent and belongs to the caller until PlaceElement takes
  // it. A GUID text in braces is 38 characters long, just the id limit.
  auto element = std::make_unique<TQXSchemeElementCustom>();
  element->SetId(NewGUIDString());
  element->SetEntity(CreateSchemeEntity(kind));
  return element;
}

std::unique_ptr<TQXSchemeElementCustom> TQxschemeManager::NewSchemeElement(std::string_view name) const {
  auto element = NewElement(skScheme);
  element->SetText(name);
  return element;
}

std::unique_ptr<TQXSchemeElementCustom> TQxschemeManager::NewClassElement(int32_t class_id) const {
  auto element = NewElement(skClass);
  // Set before the text, because the caption is looked up by this id.
  static_cast<TQXSchemeEntityClass*>(element->Entity())->ClassId = class_id;
  element->SetText(element->Entity()->GetCaption());
  return element;
}

std::unique_ptr<TQXSchemeElementCustom> TQxschemeManager::NewAttrElement(int32_t class_id, int32_t attr_id) const {
  auto element = NewElement(skAttr);
  auto* entity = static_cast<TQXSchemeEntityAttr*>(element->Entity());
  entity->ClassId = class_id;
  entity->AttrId = attr_id;
  element->SetText(entity->GetCaption());
  return element;
}

std::unique_ptr<TQXSchemeElementCustom> TQxschemeManager::NewTextElement() const {
  auto element = NewElement(skRect);
  element->SetText("Text");
  return element;
}

std::unique_ptr<TQXSchemeElementCustom> TQxschemeManager::NewSchemeRefElement(std::string_view name) const {
  auto element = NewElement(skSchemeRef);
  auto* entity = static_cast<TQXSchemeEntitySchemeRef*>(element->Entity());
  entity->SchemeName = CutShortString(name);
  element->SetText(entity->GetCaption());
  return element;
}

// Makes both ends, linked to each other but not placed: the begin point is returned, the end point
// comes back through `end_point`. If attribute 4 of class 5 has values of class 9 and is paired
// with attribute 3, the begin point gets 5 and 4, the end point 9 and 3. For an undeclared
// attribute the end point's class and attribute keep their initial values.
std::unique_ptr<TQXSchemeElementCustom> TQxschemeManager::NewRelationPoints(
    int32_t class_id, int32_t attr_id, int32_t elem_no, std::unique_ptr<TQXSchemeElementCustom>& end_point) const {
  auto begin = NewElement(skRelationPoint1);
  auto end = NewElement(skRelationPoint2);
  auto* b = static_cast<TQXSchemeEntityRelationPoint*>(begin->Entity());
  auto* e = static_cast<TQXSchemeEntityRelationPoint*>(end->Entity());
  b->ClassId = class_id;
  b->AttrId = attr_id;
  b->ElemNo = elem_no;
  if (TAttr* attr = SchemeAttrDecl(class_id, attr_id)) {
    if (TType* value_type = attr->ValueType()) e->ClassId = value_type->IDT;
    if (attr->PairedAttr != nullptr) e->AttrId = attr->PairedAttr->IDA;
  }
  e->ElemNo = elem_no;
  b->PartnerId = end->Id();
  e->PartnerId = begin->Id();
  begin->SetText(b->GetCaption());
  end->SetText(e->GetCaption());
  end_point = std::move(end);
  return begin;
}

// Nil means the tree now owns the element. A scheme element given without a parent is not placed
// but handed back, still owned by the caller.
std::unique_ptr<TQXSchemeElementCustom> TQxschemeManager::PlaceElement(TQXSchemeElementCustom& root,
                                                                       std::unique_ptr<TQXSchemeElementCustom> element,
                                                                       TQXSchemeElementCustom* parent) const {
  if (parent == nullptr && !element->IsScheme()) parent = &root;
  if (parent == nullptr) return element;
  // The links are set first, because `element` is empty after the move below.
  element->SetParentId(parent->Id());
  element->SetParent(parent);
  parent->AddChild(std::move(element));
  return nullptr;
}

// Deletes the subtree from the last child up, and with each relation point its partner elsewhere
// in the tree: deleting a class box that holds a begin point also removes the end point in another
// box. The child count is read anew on each pass, since a partner may be a sibling that has just
// gone too.
void TQxschemeManager::DeleteElement(TQXSchemeElementCustom& root, TQXSchemeElementCustom* element) const {
  if (element == nullptr) return;
  if (element->Parent() == nullptr) RaiseAlgorithmError("корень схемы не удаляется");
  // The partner is looked up again by id once the subtree is gone: it may lie inside the subtree
  // (or be the element itself in a damaged file) and then is freed already.
  std::string partner_id;
  if (IsSchemePointKind(element->Kind())) {
    if (FindPartnerPoint(root, *element) != nullptr)
      partner_id = static_cast<TQXSchemeEntityCutomPoint*>(element->Entity())->PartnerId;
  }
  while (element->ChildCount() > 0) DeleteElement(root, element->GetChild(element->ChildCount()));
  // Removing it from the parent's list and freeing it before the partner search ends the mutual
  // recursion: the partner no longer finds this element and so does not try to delete it again.
  std::unique_ptr<TQXSchemeElementCustom> gone = element->Parent()->RemoveChild(element);
  gone.reset();
  if (!partner_id.empty()) {
    TQXSchemeElementCustom* partner = root.FindById(partner_id);
    // A partner id that names the root is ignored, where the call would raise.
    if (partner != nullptr && partner->Parent() != nullptr) DeleteElement(root, partner);
  }
}

TQXSchemeElementCustom* TQxschemeManager::FindPartnerPoint(TQXSchemeElementCustom& root,
                                                           const TQXSchemeElementCustom& element) const {
  if (!IsSchemePointKind(element.Kind())) return nullptr;
  const std::string& partner_id = static_cast<TQXSchemeEntityCutomPoint*>(element.Entity())->PartnerId;
  // An empty id means no partner; searching for it could match an element whose own id is empty.
  if (partner_id.empty()) return nullptr;
  return root.FindById(partner_id);
}

// Only drops the links to the page items; the items themselves are not freed here.
void TQxschemeManager::ClearReportItems(TQXSchemeElementCustom& element, bool deep) const {
  element.SetReportItem(nullptr);
  if (!deep) return;
  for (int32_t i = 1; i <= element.ChildCount(); ++i) ClearReportItems(*element.GetChild(i), true);
}

// Notes ids, not pointers, a parent ahead of its descendants, so the list holds no dangling
// pointer if an element is deleted later.
void TQxschemeManager::CollectPlaced(const TQXSchemeElementCustom& element, bool deep,
                                     TQXSchemeElementRefs& placed) const {
  placed.Add(element.Id());
  if (!deep) return;
  for (int32_t i = 1; i <= element.ChildCount(); ++i) CollectPlaced(*element.GetChild(i), true, placed);
}

}  // namespace qx
