// The relation dialogs of the model designer.
//
// TOMRelationPropPanel "Свойства отношения": one relation through the metadata constructor's
// TRelation. Given a relation end (SetAttrAddr) it edits that relation: the names of both aspects
// and the multiplicity; the kind, the classes and the direction stay as they are. Given only a
// class (SetOwnerType) it creates a relation of that class of any offered kind. The page keeps its
// relation between loads and applies; a failed apply drops it (it is read anew on the next use).
//
// TOMRelationCreateDialog: a relation of one kind chosen beforehand, created from the owner class
// (the class constructor's actions). The internal relation joins the class with itself; an
// embedding offers only the classes that show an attribute in the connection dialog.
//
// TOMRedefineRefPanel "Переопределение ссылки": a reference attribute made to refer to a
// descendant of its declared value type.
//
// Every change runs in one model change; a refusal or an error cancels it whole and passes on.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "controls/dialogs/prop_dialogs.h"
#include "model/om/om_addresses.h"

namespace qx {

class TAttr;
class TOMEntity;
class TQXButton;
class TQXComboBox;
class TQXData;
class TQXEdit;
class TQXImagePanel;
class TQXLayout;
class TQXTypeHierarchyCombo;
class TRelation;

// The kinds a designer may create, in the order the "Тип" combo offers them: never rkBUNG, rkChain
// or rkSingleInv.
struct TRelKindItem {
  const char* Text;
  uint8_t Kind;
};
const std::vector<TRelKindItem>& OfferedRelKinds();

// A relation end that holds several values per object (the sortings of such an end can be edited).
bool IsListRelationEnd(const TAttr* attr);

class TOMRelationPropPanel : public TQXPropPanelCustom {
  QX_CLASS(TOMRelationPropPanel, TQXPropPanelCustom)

public:
  explicit TOMRelationPropPanel(TComponent* owner);
  ~TOMRelationPropPanel() override;

  // The edited end (edit mode), taken over.
  const TOMAttrAddr* AttrAddr() const { return attr_addr_.get(); }
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr) { attr_addr_ = std::move(addr); }
  // The class a new relation starts from (creation mode), taken over.
  const TOMTypeAddr* OwnerType() const { return owner_type_.get(); }
  void SetOwnerType(std::unique_ptr<TOMTypeAddr> addr) { owner_type_ = std::move(addr); }

  // The page's relation: read from a valid end, else a new one whose first class is the owner.
  TRelation& EnsureRelation();
  // The page's relation is new (not applied yet).
  bool CreationMode();

  // The names, classes, kind (its drop-down only while creating), multiplicity, the sortings
  // buttons (only for a list end of an existing relation) and the direction's picture.
  bool LoadValues() override;
  // In one model change: the names, while creating the second class and the kind, the
  // multiplicity (an integer), then the relation applied. An existing relation's names are
  // written only where the page changed them.
  bool ApplyChanges() override;
  // Every live class below "Класс" offered through the selection dialog; the chosen one shown in
  // the second "Класс".
  void SelectTargetClass();
  static std::vector<TOMEntity*> TargetClassCandidates();
  // The sortings page of the aspect's attribute (0 first, 1 second) in a modal host dialog.
  void SortingsClick(int aspect);
  // The attribute of the aspect of an existing relation and the class holding it; nil while
  // creating.
  TAttr* AspectAttr(int aspect, int32_t* owner_idt = nullptr);

  TQXEdit* NameEdit(int aspect) const { return name_edits_[aspect]; }
  TQXData* ClassField(int aspect) const { return class_fields_[aspect]; }
  TQXButton* SortingsButton(int aspect) const { return sortings_buttons_[aspect]; }
  TQXComboBox* KindCombo() const { return kind_combo_; }
  TQXEdit* MultiplicityEdit() const { return multiplicity_edit_; }
  TQXImagePanel* DirectionImage() const { return direction_image_; }

private:
  std::unique_ptr<TOMAttrAddr> attr_addr_;
  std::unique_ptr<TOMTypeAddr> owner_type_;
  std::unique_ptr<TRelation> relation_;
  std::string loaded_names_[2];
  TQXEdit* name_edits_[2] = {nullptr, nullptr};
  TQXData* class_fields_[2] = {nullptr, nullptr};
  TQXButton* sortings_buttons_[2] = {nullptr, nullptr};
  TQXComboBox* kind_combo_ = nullptr;
  TQXEdit* multiplicity_edit_ = nullptr;
  TQXImagePanel* direction_image_ = nullptr;
};

class TOMRelationCreateDialog : public TQXPropDialog {
  QX_CLASS(TOMRelationCreateDialog, TQXPropDialog)

public:
  explicit TOMRelationCreateDialog(TComponent* owner);
  ~TOMRelationCreateDialog() override;

  // The kind to create (1, 2, 3, 6, 7 or 8), set by the opener.
  uint8_t RelKind = 0;
  const TOMTypeAddr* OwnerType() const { return owner_type_.get(); }
  void SetOwnerType(std::unique_ptr<TOMTypeAddr> addr) { owner_type_ = std::move(addr); }
  // The attribute the relation made in the owner class; nil until Apply succeeded.
  const TOMAttrAddr* AttrAddr() const { return attr_addr_.get(); }

  // The target classes, then the caption, the picture and the rows of the kind; the height fits.
  void BeforeShow() override;
  // In one model change a new relation of the kind from the owner class (to itself for an internal
  // relation, else to the selected class) with the multiplicity (an integer), applied.
  bool Apply() override;
  // Every live user class; for an embedding only those with an interface attribute. The class
  // chosen before stays chosen while offered.
  void FillTargetClasses();

  TQXComboBox* TargetCombo() const { return target_combo_; }
  TQXEdit* MultiplicityEdit() const { return multiplicity_edit_; }
  TQXImagePanel* QuestionLabel() const { return question_; }

private:
  std::unique_ptr<TOMTypeAddr> owner_type_;
  std::unique_ptr<TOMAttrAddr> attr_addr_;
  TQXComboBox* target_combo_ = nullptr;
  TQXEdit* multiplicity_edit_ = nullptr;
  TQXImagePanel* question_ = nullptr;
};

class TOMRedefineRefPanel : public TQXPropPanelCustom {
  QX_CLASS(TOMRedefineRefPanel, TQXPropPanelCustom)

public:
  explicit TOMRedefineRefPanel(TComponent* owner);
  ~TOMRedefineRefPanel() override;

  const TOMAttrAddr* AttrAddr() const { return attr_addr_.get(); }
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr) { attr_addr_ = std::move(addr); }

  // The declared value type shown; its hierarchy (itself included) offered, the current value type
  // chosen.
  bool LoadValues() override;
  // In one model change the chosen class becomes the attribute's only redefined type; with none
  // chosen the attribute keeps its types.
  bool ApplyChanges() override;

  TQXData* BaseClassField() const { return base_field_; }
  TQXTypeHierarchyCombo* ClassCombo() const { return class_combo_; }

private:
  std::unique_ptr<TOMAttrAddr> attr_addr_;
  TQXData* base_field_ = nullptr;
  TQXTypeHierarchyCombo* class_combo_ = nullptr;
};

}  // namespace qx
