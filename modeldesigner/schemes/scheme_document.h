// Scheme documents ("Метасхема"): a tree of elements, each carrying an entity of one kind (the
// scheme itself, text boxes, class and attribute boxes, references to other schemes, the two
// points of a relation and arrows), and the ".qxs" file they are written into.
//
// File: one plain container-index keeper blob whose root node is the root element's node. A node:
//   values  1  Id as a short string: 39 bytes, length byte (0-38), then the 38-byte buffer in
//              code page 1251 (zeros past the length)
//           2  Text in code page 1251, no length, no terminator; absent when empty
//           4  the entity's kind (1 byte)
//           5  the bytes of the element's blob; an empty value when it has none
//           7  ParentId as a short string (length 0 for the root). Written for peers; a load
//              takes the parent id from the tree and never reads it.
//   group 1, item 1  the entity's node: its values as each kind lists them
//   group 2, item i  the node of the i-th child
// Sizes are little-endian 32-bit integers. A short string whose length byte is above 38 or above
// the bytes its value holds, an unknown kind, a nesting deeper than kSchemeMaxDepth: the file is
// refused with an error (EQXException), never read past.
//
// Invariant kept by PlaceElement, DeleteElement and every load: for every non-root element
// ParentId equals Parent()->Id() and the element is among Parent()->Children().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/cells.h"
#include "model/meta/index_keeper.h"
#include "platform/object.h"

namespace qx {

class TAttr;
class TQxschemeStore;
class TQXSchemeElementCustom;
class TType;

constexpr int32_t kSchemeIdLength = 38;         // characters of a short string
constexpr int32_t kSchemeShortStringSize = 39;  // its bytes in a file: length byte and buffer
constexpr int32_t kSchemeMaxDepth = 256;        // nesting a file may hold below its root

// Entity kinds (5 is not used).
constexpr uint8_t skScheme = 1;
constexpr uint8_t skRect = 2;
constexpr uint8_t skClass = 3;
constexpr uint8_t skAttr = 4;
constexpr uint8_t skSchemeRef = 6;
constexpr uint8_t skRelationPoint1 = 7;
constexpr uint8_t skRelationPoint2 = 8;
constexpr uint8_t skArrow = 9;

// The class and the attribute of the global declaration that ids read from a file name; nil for
// ids the declaration does not hold.
TType* SchemeClassDecl(int32_t class_id);
TAttr* SchemeAttrDecl(int32_t class_id, int32_t attr_id);

// The 39 bytes of a short string: the first 38 characters of the text in code page 1251.
std::string SchemeShortStringBytes(std::string_view utf8);
// The text of stored short-string bytes; an empty value leaves nothing to read and gives "".
// Raises "Повреждённый файл схемы: ..." for a length byte above 38 or above the bytes present.
std::string SchemeShortStringText(const void* data, int32_t size);

class TQXSchemeEntity : public TObject {
public:
  uint8_t Kind = 0;

  // The entity's own values at the keeper's current node.
  virtual void WriteFields(TCustomIndexKeeper& keeper);
  virtual void ReadFields(TCustomIndexKeeper& keeper);
  // The caption a new element of this kind is given.
  virtual std::string GetCaption() const = 0;
  virtual float DefaultWidth() const { return 50; }
  virtual float DefaultHeight() const { return 50; }
  virtual float DefaultDepth() const { return 50; }
};

class TQXSchemeEntityScheme : public TQXSchemeEntity {
public:
  std::string GetCaption() const override { return "Новая схема"; }
};

class TQXSchemeEntityRect : public TQXSchemeEntity {
public:
  std::string GetCaption() const override { return "Text"; }
  float DefaultWidth() const override { return 200; }
};

class TQXSchemeEntityClass : public TQXSchemeEntity {
public:
  int32_t ClassId = 0;
  void WriteFields(TCustomIndexKeeper& keeper) override;
  void ReadFields(TCustomIndexKeeper& keeper) override;
  // The class's name in the global declaration; empty when it has no such class.
  std::string GetCaption() const override;
  float DefaultWidth() const override { return 500; }
  float DefaultHeight() const override { return 300; }
};

class TQXSchemeEntityAttr : public TQXSchemeEntity {
public:
  int32_t ClassId = 0;
  int32_t AttrId = 0;
  int32_t ElemNo = 0;
  void WriteFields(TCustomIndexKeeper& keeper) override;
  void ReadFields(TCustomIndexKeeper& keeper) override;
  // The attribute's full name, and for ElemNo other than 0 "." and that line of its element
  // names; empty when the declaration has no such attribute.
  std::string GetCaption() const override;
  float DefaultWidth() const override { return 300; }
  float DefaultHeight() const override { return 60; }
};

class TQXSchemeEntitySchemeRef : public TQXSchemeEntity {
public:
  std::string SchemeName;  // written only when not empty
  void WriteFields(TCustomIndexKeeper& keeper) override;
  void ReadFields(TCustomIndexKeeper& keeper) override;
  std::string GetCaption() const override { return "Переход: " + SchemeName; }
  float DefaultWidth() const override { return 500; }
};

// The base of the point kinds: PartnerId is the id of the other point of the relation.
class TQXSchemeEntityCutomPoint : public TQXSchemeEntity {
public:
  std::string PartnerId;
  void WriteFields(TCustomIndexKeeper& keeper) override;
  void ReadFields(TCustomIndexKeeper& keeper) override;
  std::string GetCaption() const override { return ""; }
  float DefaultWidth() const override { return 60; }
  float DefaultHeight() const override { return 60; }
};

class TQXSchemeEntityRelationPoint : public TQXSchemeEntityCutomPoint {
public:
  int32_t ClassId = 0;
  int32_t AttrId = 0;
  int32_t ElemNo = 0;
  void WriteFields(TCustomIndexKeeper& keeper) override;
  void ReadFields(TCustomIndexKeeper& keeper) override;
};

class TQXSchemeEntityRelationPoint1 : public TQXSchemeEntityRelationPoint {};
class TQXSchemeEntityRelationPoint2 : public TQXSchemeEntityRelationPoint {};

class TQXSchemeEntityArrow : public TQXSchemeEntity {
public:
  std::string GetCaption() const override { return "Arrow"; }
};

// The entity of a kind with its Kind set; "Не реализовано" for a kind that is none of the above.
std::unique_ptr<TQXSchemeEntity> CreateSchemeEntity(uint8_t kind);
bool IsSchemePointKind(uint8_t kind);

// A 1-based owning list of elements.
class TQXSchemeElementList : public TObject {
public:
  void Add(std::unique_ptr<TQXSchemeElementCustom> element);
  // Takes the element out without freeing it; nil when it is not in the list.
  std::unique_ptr<TQXSchemeElementCustom> Remove(const TQXSchemeElementCustom* element);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Outside 1..Count the list index error.
  TQXSchemeElementCustom* Item(int32_t index) const;
  void Clear() { items_.clear(); }

private:
  std::vector<std::unique_ptr<TQXSchemeElementCustom>> items_;
};

// A list of element ids (texts cut to 38 characters): the editor's selection, an action's list of
// placed elements.
class TQXSchemeElementRefs : public TObject {
public:
  void Add(std::string_view id);
  void Clear() { ids_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(ids_.size()); }
  // 1-based; outside 1..Count the list index error.
  const std::string& Id(int32_t index) const;

private:
  std::vector<std::string> ids_;
};

class TQXSchemeElementCustom : public TObject {
public:
  TQXSchemeElementCustom();
  ~TQXSchemeElementCustom() override;

  const std::string& Id() const { return id_; }
  const std::string& ParentId() const { return parent_id_; }
  const std::string& Text() const { return text_; }
  TQXSchemeElementCustom* Parent() const { return parent_; }
  TQXSchemeEntity* Entity() const { return entity_.get(); }
  // Kind of the entity, 0 without one.
  uint8_t Kind() const { return entity_ == nullptr ? 0 : entity_->Kind; }
  // The saved state of the element's page item (owned), or nil.
  PCell Blob() const { return blob_.get(); }
  // The object that shows the element in an editor (not owned), or nil.
  TObject* ReportItem() const { return report_item_; }

  void SetId(std::string_view id);  // cut to 38 characters
  void SetText(std::string_view text) { text_ = text; }
  void SetEntity(std::unique_ptr<TQXSchemeEntity> entity) { entity_ = std::move(entity); }
  // Takes the cell.
  void SetBlob(PCell blob) { blob_.reset(blob); }
  void SetParent(TQXSchemeElementCustom* parent) { parent_ = parent; }
  void SetParentId(std::string_view id);  // cut to 38 characters
  void SetReportItem(TObject* item) { report_item_ = item; }

  void AddChild(std::unique_ptr<TQXSchemeElementCustom> element);
  std::unique_ptr<TQXSchemeElementCustom> RemoveChild(const TQXSchemeElementCustom* element);
  int32_t ChildCount() const { return children_ == nullptr ? 0 : children_->Count(); }
  TQXSchemeElementCustom* GetChild(int32_t index) const;  // 1-based
  int32_t DescendantCount() const;
  void ClearChildren();
  // The direct children whose kind is in `kinds`, in order, leaving out those of `exclude`.
  std::vector<TQXSchemeElementCustom*> CollectChildren(std::initializer_list<uint8_t> kinds,
                                                       const std::vector<const TQXSchemeElementCustom*>& exclude) const;
  bool IsScheme() const { return Kind() == skScheme; }
  // This element or the first of its descendants, depth-first in child order, with exactly this
  // id (cut to 38 characters first); nil when none.
  TQXSchemeElementCustom* FindById(std::string_view id);

  // Writes the element and its subtree at the keeper's current node. The root (a kind-1 element
  // without a parent) then hands the keeper to store.SaveScheme under its text: an empty text
  // raises "Имя не назначено" with the values written so far left in the keeper.
  void SaveToKeeper(TQxschemeStore* store, TCustomIndexKeeper& keeper);
  // Reads the element and its subtree from the keeper's current node, replacing its children.
  // Raises on a damaged node (see the head of this file); the elements read before it stay.
  void LoadFromKeeper(TQxschemeStore* store, TCustomIndexKeeper& keeper);

  virtual void AfterSave(TQxschemeStore*, TCustomIndexKeeper&) {}
  virtual void AfterLoad(TQxschemeStore*, TCustomIndexKeeper&) {}

private:
  void LoadNode(TQxschemeStore* store, TCustomIndexKeeper& keeper, int32_t depth);

  std::string id_;
  std::string parent_id_;
  std::string text_;
  TQXSchemeElementCustom* parent_ = nullptr;
  std::unique_ptr<TQXSchemeElementList> children_;
  std::unique_ptr<TQXSchemeEntity> entity_;
  TCellHolder blob_;
  TObject* report_item_ = nullptr;
};

// Creates, places and deletes elements. No state of its own.
class TQxschemeManager : public TObject {
public:
  // A new element with a new GUID text as id and the entity of the kind; no parent, no text.
  std::unique_ptr<TQXSchemeElementCustom> NewElement(uint8_t kind) const;
  std::unique_ptr<TQXSchemeElementCustom> NewSchemeElement(std::string_view name) const;
  std::unique_ptr<TQXSchemeElementCustom> NewClassElement(int32_t class_id) const;
  std::unique_ptr<TQXSchemeElementCustom> NewAttrElement(int32_t class_id, int32_t attr_id) const;
  std::unique_ptr<TQXSchemeElementCustom> NewTextElement() const;
  std::unique_ptr<TQXSchemeElementCustom> NewSchemeRefElement(std::string_view name) const;
  // The begin point (kind 7) of attribute attr_id of class class_id; end_point gets the end point
  // (kind 8) on the relation's other side: the attribute's value type and its paired attribute (0
  // for each that the declaration does not give). Each names the other as its partner.
  std::unique_ptr<TQXSchemeElementCustom> NewRelationPoints(int32_t class_id, int32_t attr_id, int32_t elem_no,
                                                            std::unique_ptr<TQXSchemeElementCustom>& end_point) const;
  // Hangs the element under parent (the root when nil, unless it is of kind 1, which then stays
  // unplaced and is given back). Nil when placed.
  std::unique_ptr<TQXSchemeElementCustom> PlaceElement(TQXSchemeElementCustom& root,
                                                       std::unique_ptr<TQXSchemeElementCustom> element,
                                                       TQXSchemeElementCustom* parent) const;
  // Frees the element with its subtree, and the partners of every point among them. The root
  // cannot be deleted ("Алгоритмическая ошибка ...").
  void DeleteElement(TQXSchemeElementCustom& root, TQXSchemeElementCustom* element) const;
  // The other point of a point element's relation; nil for other kinds and when it is gone.
  TQXSchemeElementCustom* FindPartnerPoint(TQXSchemeElementCustom& root, const TQXSchemeElementCustom& element) const;
  void ClearReportItems(TQXSchemeElementCustom& element, bool deep) const;
  // The ids of the element and, when deep, of all its descendants, parents before children.
  void CollectPlaced(const TQXSchemeElementCustom& element, bool deep, TQXSchemeElementRefs& placed) const;
};

}  // namespace qx
