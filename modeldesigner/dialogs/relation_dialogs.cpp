/*
 * Builds and runs the designer's pages for relations: one that edits or creates a relation, a
 * dialog that creates one of a preset kind, and one that narrows a reference's type. The opener
 * hands over an end's address or an owner class first; loading then fills the controls from the
 * metadata, and applying copies them back into a TRelation or TVAttr inside a TModelChangeScope.
 * The property page gets its relation through EnsureRelation, whose IsNew flag decides which
 * controls are open and which values are written.
 */
#include "modeldesigner/dialogs/relation_dialogs.h"

#include "controls/core/image_container.h"
#include "controls/core/text_container.h"
#include "controls/dialogs/layout_builder.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/entity_icons.h"
#include "forms/core/tree_managers.h"
#include "forms/core/type_combos.h"
#include "foundation/cells/errors.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/relations.h"
#include "model/declared/declaration.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "modeldesigner/dialogs/dialog_support.h"
#include "modeldesigner/dialogs/model_change.h"
#include "modeldesigner/dialogs/sorting_pages.h"
#include "platform/sysutils.h"
#include "platform/ui/forms.h"

namespace qx {

namespace {

// A missing address, an unknown type and a deleted type all end in an emptied field. The binding
// flag is left out on that path, so the field's owned object is cleared by a separate call;
// otherwise ApplyChanges could still read the class shown before.
void ShowClass(TQXData* field, const TTypeAddr* addr) {
  TOMType* type = addr != nullptr ? OMGlobal()->TypeByID(addr->TypeKey()) : nullptr;
  if (type != nullptr && !type->IsDeleted()) {
    SetControlEntity(field, type, kEntityIcon | kEntityCaption | kEntityBind);
    return;
  }
  SetControlEntity(field, nullptr, kEntityIcon | kEntityCaption);
  field->SetOwnedObject(nullptr);
}

// Walks the attributes only as far as the first one with visibility 1; a class without attributes
// gives false.
bool HasInterfaceAttr(TOMType* type) {
  for (TOMAttr* attr = nullptr; type->NextAttr(attr);)
    if (attr->Decl->EVisibility == 1) return true;
  return false;
}

}  // namespace

const std::vector<TRelKindItem>& OfferedRelKinds() {
  static const std::vector<TRelKindItem> kinds = {
      {"Унитарное", rkSingle},           {"Вложение", rkEmbedding},       {"Соответствие", rkAccordance},
      {"Хаотичное", rkChaotic},          {"Перечисление", rkEnumeration}, {"Внутренее / детализационное", rkInternal},
      {"Передаточное", rkTransfer}};
  return kinds;
}

bool IsListRelationEnd(const TAttr* attr) { return attr != nullptr && TMetaConstructor::IsRelationList(attr); }

// --- TOMRelationPropPanel ---

TOMRelationPropPanel::TOMRelationPropPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Свойства отношения";
  ImageName = "directref::::view";
  TLayoutGuard guard;
  OpenLayout(this, lkRow, 4, 8);
  // The second pass first lays out the middle column with direction, kind and multiplicity, so the
  // row reads first aspect, relation, second aspect. The control arrays are indexed by the same
  // aspect number, 0 or 1.
  for (int aspect = 0; aspect < 2; ++aspect) {
    if (aspect == 1) {
      PushLayout();
      OpenSubLayout(lkColumn, 0, 4)->SetVertSizeMode(0);
      direction_image_ = CreateLabel("", "vector_active_right", TTextStyle::FromBits(kLabelStyleLeft));
      direction_image_->SetHeight(32);
      direction_image_->SetVertSizeMode(2);
      kind_combo_ = CreateComboBox("Тип", 1, nullptr);
      for (const TRelKindItem& item : OfferedRelKinds()) kind_combo_->AddItem(item.Text, "", item.Kind);
      kind_combo_->SelectFirst();
      multiplicity_edit_ = CreateEdit("Кратность", 1);
      multiplicity_edit_->SetTextSilently("1");
      PopLayout();
    }
    CreateGroupBox(aspect == 0 ? "Первый аспект" : "Второй аспект", 8 | 1)->SetVertSizeMode(0);
    name_edits_[aspect] = CreateEdit("Имя", 1);
    // Only the second aspect gets a click handler, because the first class comes from the owner
    // type or the existing relation.
    class_fields_[aspect] =
        aspect == 0 ? CreateDataField("", "Класс", 1, nullptr)
                    : CreateDataField("view", "Класс", 1, [this](TObject*) { SelectTargetClass(); });
    class_fields_[aspect]->SetOption(poReadOnly, true);
    sortings_buttons_[aspect] =
        CreateButton(1, "Сортировки", "list2", [this, aspect](TObject*) { SortingsClick(aspect); }, "", 4);
    PopLayout();
  }
}

TOMRelationPropPanel::~TOMRelationPropPanel() = default;

// The relation is made once and kept until a failed apply resets it, so an address set later has
// no effect while one is held. A live end takes precedence over the owner class; when the end no
// longer resolves, a new relation is started instead.
TRelation& TOMRelationPropPanel::EnsureRelation() {
  if (relation_ != nullptr) return *relation_;
  if (TAttr* end = LiveAttrDecl(attr_addr_.get())) {
    relation_ = TRelation::CreateBound(*TAttrAddr::CreateFromKeys(attr_addr_->IDT, end->IDA), true);
  } else {
    relation_ = TVirtualMeta::CreateWithState<TRelation>(true);
    // Without a valid owner the first class stays unset, and the page can still be shown.
    if (owner_type_ != nullptr && owner_type_->IsValid()) relation_->Class1 = TTypeAddr::CreateFromKey(owner_type_->IDT);
  }
  return *relation_;
}

bool TOMRelationPropPanel::CreationMode() { return EnsureRelation().IsNew; }

// Aspect 0 is the relation's base attribute and aspect 1 the one the metadata constructor finds
// opposite it. For a new relation the result is null and owner_idt is left untouched, so callers
// initialize it and test the returned attribute first.
TAttr* TOMRelationPropPanel::AspectAttr(int aspect, int32_t* owner_idt) {
  TRelation& relation = EnsureRelation();
  if (relation.IsNew) return nullptr;
  TAttr* base = relation.LiveBaseAttr();
  if (base == nullptr || aspect == 0) {
    if (owner_idt != nullptr) *owner_idt = relation.BaseAttr->TypeKey();
    return base;
  }
  TType* opposite_type = nullptr;
  TAttr* opposite = RequireMetaConstructor().GetOppositeAttr(TMetaConstructor::RequireType(relation.BaseAttr->TypeKey()),
                                                             base->IDA, opposite_type);
  if (owner_idt != nullptr) *owner_idt = opposite_type->IDT;
  return opposite;
}

bool TOMRelationPropPanel::LoadValues() {
  TRelation& relation = EnsureRelation();
  const bool creating = relation.IsNew;
  // These copies are the baseline against which ApplyChanges decides whether the designer edited a
  // name.
  loaded_names_[0] = relation.Name1;
  loaded_names_[1] = relation.Name2;
  for (int aspect = 0; aspect < 2; ++aspect) {
    name_edits_[aspect]->SetTextSilently(loaded_names_[aspect]);
    ShowClass(class_fields_[aspect], aspect == 0 ? relation.Class1.get() : relation.Class2.get());
  }
  class_fields_[1]->SetShowButton(creating);
  if (creating) {
    kind_combo_->SelectByData(rkSingle);
  } else if (kind_combo_->SelectByData(relation.Kind) == nullptr) {
    // An existing relation may have a kind the combo does not offer, such as rkChain; the
    // selection is then cleared and the kind's number shown as text. The combo is closed for
    // existing relations, so this text is never read back.
    kind_combo_->SetSelected(nullptr);
    kind_combo_->Text()->SetText(std::to_string(relation.Kind));
  }
  kind_combo_->SetDropDownEnabled(creating);
  multiplicity_edit_->SetTextSilently(std::to_string(relation.Multiplicity));
  for (int aspect = 0; aspect < 2; ++aspect) {
    const bool list_end = !creating && IsListRelationEnd(AspectAttr(aspect));
    sortings_buttons_[aspect]->SetVisible(list_end);
  }
  direction_image_->Image()->SetImageName(relation.Direction != 0 ? "vector_active_left" : "vector_active_right");
  return true;
}

bool TOMRelationPropPanel::ApplyChanges() {
  TRelation& relation = EnsureRelation();
  try {
    // The scope lies inside the try block, so on an error the change is cancelled first and the
    // handler drops the relation afterwards. An error raised while the change is being ended
    // reaches the same handler.
    TModelChangeScope change;
    const bool creating = relation.IsNew;
    const std::string names[2] = {name_edits_[0]->Text()->Text(), name_edits_[1]->Text()->Text()};
    relation.Name1 = names[0];
    relation.Name2 = names[1];
    if (creating) {
      // The second class is taken from what the field displays; with no class shown, Class2 keeps
      // its value and the decision is left to Apply.
      if (const TOMAddr* shown = GetControlEntity(class_fields_[1]))
        if (const auto* type = dynamic_cast<const TOMTypeAddr*>(shown)) relation.Class2 = TTypeAddr::CreateFromKey(type->IDT);
      relation.Kind = static_cast<uint8_t>(kind_combo_->GetSelectedData());
    }
    relation.Multiplicity = static_cast<uint32_t>(StrToInt(multiplicity_edit_->Text()->Text()));
    // An existing relation's ends keep the names the other pages of their dialog may have given
    // them, unless this page changed them.
    std::unique_ptr<TAttrAddr> ends[2];
    // The ends' addresses are collected before the relation is applied, as keys of their own, so
    // the renaming below does not depend on attribute pointers obtained earlier.
    if (!creating)
      for (int aspect = 0; aspect < 2; ++aspect) {
        int32_t owner_idt = 0;
        if (TAttr* end = AspectAttr(aspect, &owner_idt)) ends[aspect] = TAttrAddr::CreateFromKeys(owner_idt, end->IDA);
      }
    relation.Apply();
    for (int aspect = 0; aspect < 2 && !creating; ++aspect) {
      // With loaded names A and B and edited names A and C, only the second end is opened and
      // renamed. An end that could not be resolved is passed over.
      if (ends[aspect] == nullptr || names[aspect] == loaded_names_[aspect]) continue;
      std::unique_ptr<TVAttr> edit = TVAttr::CreateFromAddr(*ends[aspect], true);
      edit->Props().Name = names[aspect];
      edit->Apply();
    }
  } catch (...) {
    // The relation already carries the values of the failed attempt, so it must not serve the next
    // one; EnsureRelation builds another from the addresses.
    relation_.reset();
    throw;
  }
  // Reached only after the change has ended. The new baseline keeps a second apply from writing
  // the same names again.
  loaded_names_[0] = relation_->Name1;
  loaded_names_[1] = relation_->Name2;
  return true;
}

// Type numbers run from 1 to TypeCount inclusive, and numbers without a type are skipped. The root
// itself is left out, as are types that do not descend from it; without a declaration or root the
// list is empty.
std::vector<TOMEntity*> TOMRelationPropPanel::TargetClassCandidates() {
  std::vector<TOMEntity*> classes;
  const TType* root = MDecl() != nullptr ? MDecl()->Types->ClassRoot() : nullptr;
  if (root == nullptr) return classes;
  for (int32_t idt = 1; idt <= OMGlobal()->TypeCount(); ++idt) {
    TOMType* type = OMGlobal()->TypeByID(idt);
    if (type != nullptr && !type->IsDeleted() && type->Decl != root && type->Decl->ISA(root)) classes.push_back(type);
  }
  return classes;
}

void TOMRelationPropPanel::SelectTargetClass() {
  // The dialog holds a pointer to this vector, so it is declared first and destroyed after the
  // dialog.
  const std::vector<TOMEntity*> classes = TargetClassCandidates();
  std::unique_ptr<TOMSelectDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TOMSelectDialog(nullptr));
  }
  if (TWinControl* parent = DialogParentFor(this)) dialog->SetParent(parent);
  dialog->SetTarget(class_fields_[1]);
  dialog->Items = &classes;
  // Leaving the dialog without accepting, or with a value that is no class address, keeps the
  // class shown before.
  if (!RunDesignerDialog(*dialog)) return;
  const auto* chosen = dynamic_cast<const TOMTypeAddr*>(dialog->GetSelectedValue());
  if (chosen == nullptr) return;
  SetControlEntity(class_fields_[1], OMGlobal()->TypeByAddr(*chosen), kEntityIcon | kEntityCaption | kEntityBind);
}

void TOMRelationPropPanel::SortingsClick(int aspect) {
  int32_t owner_idt = 0;
  TAttr* attr = AspectAttr(aspect, &owner_idt);
  if (attr == nullptr) return;
  // The page belongs to the host dialog, which is passed as its owner. The lambda refers to locals
  // of this method, so it must be run before the method returns.
  RunHostedPage(sortings_buttons_[aspect], "TOMSortingsPanel", [&](TQXPropHostDialog& host) {
    auto* page = new TOMSortingsPanel(&host);
    page->SetAttrAddr(TOMAttrAddr::CreateFor(owner_idt, attr->IDA, 0));
    return page;
  });
}

// --- TOMRelationCreateDialog ---

TOMRelationCreateDialog::TOMRelationCreateDialog(TComponent* owner) : TQXPropDialog(owner) {
  StoreState = true;
  {
    TLayoutGuard guard;
    OpenLayout(PagePanel(), lkColumn, 5, 4);
    target_combo_ = CreateComboBox("Целевой класс", 1, nullptr);
    target_combo_->Tree()->QuickSearchAction()->SetEnabled(true);
    multiplicity_edit_ = CreateEdit("Кратность", 1);
    multiplicity_edit_->SetTextSilently("1");
    question_ = CreateLabel("Создать внутреннее отношение ?", "res>help", TTextStyle::FromBits(82));
    question_->Constraints()->SetMinHeight(64);
  }
  SetBounds(Left(), Top(), 300, 200);
  FocusControl(target_combo_);
}

TOMRelationCreateDialog::~TOMRelationCreateDialog() { SaveStateOnce(); }

void TOMRelationCreateDialog::FillTargetClasses() {
  // The selected number is copied before Clear empties the combo, and is used at the end to choose
  // the same class again.
  const TOMTypeAddr* selected = GetSelectedTypeAddr(*target_combo_);
  const int32_t selected_idt = selected != nullptr ? selected->IDT : 0;
  target_combo_->Clear();
  if (OMGlobal() == nullptr) return;
  // Numbers up to kStandardTypeCount belong to the standard types, so the walk begins just after
  // them.
  for (int32_t idt = kStandardTypeCount + 1; idt <= OMGlobal()->TypeCount(); ++idt) {
    TOMType* type = OMGlobal()->TypeByID(idt);
    if (type == nullptr || type->IsDeleted() || !type->Decl->IsUserClass()) continue;
    if (RelKind == rkEmbedding && !HasInterfaceAttr(type)) continue;
    // The type number is stored as the item's data, which is what SelectByData looks for below.
    TQXComboItem* item = target_combo_->AddItem("", "", idt);
    SetControlEntity(item, type, kEntityIcon | kEntityCaption | kEntityBind);
  }
  if (selected_idt != 0) target_combo_->SelectByData(selected_idt);
}

// The classes are filled in before the rows are arranged, since RelKind affects both and is known
// only after construction.
void TOMRelationCreateDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  FillTargetClasses();
  struct TKindLook {
    uint8_t Kind;
    const char* Caption;
    const char* Image;
    bool Multiplicity;
    bool Question;
    bool Target;
    const char* TargetCaption;
  };
  static const TKindLook kLooks[] = {
      {rkSingle, "Создание унитарного отношения", "create_ref1", false, false, true, "Целевой класс"},
      {rkEmbedding, "Создание вложения", "connect_interface", true, false, true, "Класс, который вкладываем"},
      {rkAccordance, "Создание отношения соответствия", "create_peer_to_peer", false, false, true, "Целевой класс"},
      {rkEnumeration, "Создание перечислимого отношения", "create_ref3", true, false, true, "Целевой класс"},
      {rkInternal, "Создание внутреннего отношения", "internal_ref", false, true, false, ""},
      {rkTransfer, "Создание передаточного отношения", "create_ref2", false, false, true, "Целевой класс"},
  };
  // A kind without an entry in the table, such as rkChaotic or the initial 0, leaves look null:
  // every row is then shown, and the caption and picture stay as they were.
  const TKindLook* look = nullptr;
  for (const TKindLook& candidate : kLooks)
    if (candidate.Kind == RelKind) look = &candidate;
  ShowRow(target_combo_, look == nullptr || look->Target);
  ShowRow(multiplicity_edit_, look == nullptr || look->Multiplicity);
  question_->SetVisible(look == nullptr || look->Question);
  if (look != nullptr) {
    GetCaptionContainer()->SetText(look->Caption);
    GetIconContainer()->SetImageName(look->Image);
    if (TQXImagePanel* label = GetControlLabel(target_combo_)) label->Text()->SetText(look->TargetCaption);
  }
  // Measured last, because hidden rows change the minimum height.
  FitHeightToMinSize();
}

bool TOMRelationCreateDialog::Apply() {
  std::unique_ptr<TOMAttrAddr> made;
  {
    // Declared before the scope, so the change is closed while the relation still exists.
    std::unique_ptr<TRelation> relation = TVirtualMeta::CreateWithState<TRelation>(true);
    TModelChangeScope change;
    // Raised inside the change, so a missing owner cancels it like any other failure.
    if (owner_type_ == nullptr || !owner_type_->IsValid()) RaiseError("Не указан класс");
    relation->Class1 = TTypeAddr::CreateFromKey(owner_type_->IDT);
    if (RelKind == rkInternal) {
      // With nothing selected for another kind, Class2 stays unset and Apply of the relation has
      // to deal with it.
      relation->Class2 = TTypeAddr::CreateFromKey(owner_type_->IDT);
    } else if (const TOMTypeAddr* target = GetSelectedTypeAddr(*target_combo_)) {
      relation->Class2 = TTypeAddr::CreateFromKey(target->IDT);
    }
    relation->Kind = RelKind;
    // The edit is read even when its row is hidden. It starts with 1, so kinds that hide the row
    // normally get a multiplicity of 1.
    relation->Multiplicity = static_cast<uint32_t>(StrToInt(multiplicity_edit_->Text()->Text()));
    relation->Apply();
    made = TOMAttrAddr::CreateFor(relation->BaseAttr->TypeKey(), relation->BaseAttr->AttrKey(), 0);
  }
  // Kept only once the change has ended: a cancelled change leaves no attribute to name.
  attr_addr_ = std::move(made);
  return true;
}

// --- TOMRedefineRefPanel ---

TOMRedefineRefPanel::TOMRedefineRefPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Переопределение ссылки";
  ImageName = "create_relation:configure";
  TLayoutGuard guard;
  OpenLayout(this, lkColumn, 4, 4);
  base_field_ = CreateDataField("", "Базовый класс", 2, nullptr);
  base_field_->SetOption(poReadOnly, true);
  class_combo_ = CreateLabelledControl<TQXTypeHierarchyCombo>("Переопределенный класс", 2);
}

TOMRedefineRefPanel::~TOMRedefineRefPanel() = default;

bool TOMRedefineRefPanel::LoadValues() {
  TAttr* attr = LiveAttrDecl(attr_addr_.get());
  // Without a live attribute or a declared type the page stays empty, yet loading counts as
  // successful.
  if (attr == nullptr || attr->AType == nullptr) return true;
  TOMType* declared = OMGlobal()->TypeByID(attr->AType->IDT);
  SetControlEntity(base_field_, declared, kEntityIcon | kEntityCaption | kEntityBind);
  // The root must be set before Refill, which builds the offered hierarchy from it. It is the
  // declared type, not the current one, so an earlier narrowing can be widened again.
  class_combo_->TreeManager()->SetRoot(TOMTypeAddr::CreateFor(declared->Decl->IDT));
  class_combo_->TreeManager()->ShowRoot = true;
  class_combo_->Refill();
  if (TType* current = attr->ValueType()) SelectTypeAddr(*class_combo_, TOMTypeAddr::CreateFor(current->IDT).get());
  return true;
}

bool TOMRedefineRefPanel::ApplyChanges() {
  TAttr* attr = LiveAttrDecl(attr_addr_.get());
  const TOMTypeAddr* chosen = GetSelectedTypeAddr(*class_combo_);
  // Nothing chosen: the attribute keeps its declared (or earlier redefined) type.
  if (attr == nullptr || chosen == nullptr) return true;
  TModelChangeScope change;
  std::unique_ptr<TVAttr> edit = TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(attr_addr_->IDT, attr->IDA), true);
  // The list is emptied first so that the choice replaces earlier ones: a list holding 12 becomes
  // one holding only 15, not both.
  edit->Props().VTL_LEGAL.Clear();
  edit->Props().VTL_LEGAL.AddKey(chosen->IDT);
  edit->Apply();
  return true;
}

}  // namespace qx
