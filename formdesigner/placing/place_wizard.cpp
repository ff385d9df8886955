/*
 * Drives a two-page wizard whose lists depend on one another. A new source runs from SourceChanged
 * through FillEntityTree to EntitySelectionChanged, which empties the class tree and refills the
 * functionals; that refills the field types, and UpdateState then decides whether Ok is enabled.
 * The vectors out_funcs_ and field_types_ map tree items to their values and are rebuilt along
 * with their trees. BeforeShow does the first fill, so the caller's inputs must be set by then.
 * Apply stores only the chosen view; the other results are kept current during selection or read
 * from the trees.
 */
#include "formdesigner/placing/place_wizard.h"

#include <algorithm>

#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_icons.h"
#include "forms/core/tree_managers.h"
#include "forms/fields/ds_select_combo.h"
#include "metaedit/constructor/meta_constructor.h"
#include "modeldesigner/dialogs/dialog_support.h"
#include "model/atoms/value_cells.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "platform/scope_close.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/data_source.h"

namespace qx {

namespace {

// Tested against a declaration's Physic: set for an array attribute, whatever the lower seven bits
// hold.
constexpr uint8_t kArrayBit = 0x80;
constexpr uint8_t kBoxColumn = 1;
constexpr uint8_t kInGroupBox = 2;

// The tree's wrapper (its captioned group box) shown or hidden with it.
void ShowWithBox(TQXTree* tree, bool visible) {
  // Without a panel as parent the tree itself is switched.
  auto* box = dynamic_cast<TQXCustomPanel*>(tree->Parent());
  (box != nullptr ? box : static_cast<TQXCustomPanel*>(tree))->SetVisible(visible);
}

}  // namespace

TOMDesignPlaceEntityDialog::TOMDesignPlaceEntityDialog(TComponent* owner)
    : TQXMasterDialog(owner), master_link_refs_(std::make_unique<TValueList>()) {
  GetCaptionContainer()->SetText("Размещение сущности");
  GetIconContainer()->SetImageName("place");
  StoreState = true;
  main_page_ = AddPage("Укажите информацию, необходимую для размещения сущности", "view");
  class_page_ = AddPage("Уточните класс", "create_child_class");
  {
    TLayoutScope scope;
    OpenLayout(main_page_, lkColumn, 5, 0);
    {
      TLayoutGuard guard;
      CreateGroupBox("Источник данных", kBoxColumn);
      source_combo_ = CreateInLayout<TDSSelectCombo>();
    }
    OpenSubLayout(lkRow, 0, 0);
    entity_tree_ = CreateTree(false, "Сущность", kInGroupBox);
    entity_splitter_ = CreateSpacer(1);
    OpenSubLayout(lkColumn, 0, 0);
    out_func_list_ = CreateTree(true, "Функция выхода", kInGroupBox);
    func_splitter_ = CreateSpacer(1);
    field_type_list_ = CreateTree(true, "Тип поля", kInGroupBox);
    OpenLayout(class_page_, lkColumn, 0, 0);
    class_tree_ = CreateTree(false, "", 0);
    SetCurrentLayout(ButtonLayout());
    extra_check_ = CreateCheckBox("Дополнительно", [this](TObject*) { ApplyExtra(); });
    // Index 0 puts the check box first in the button row.
    extra_check_->SetLayoutIndex(0);
  }
  // Double click and Enter advance or finish the wizard from whichever of the four trees has the
  // choice.
  for (TQXTree* tree : {entity_tree_, out_func_list_, field_type_list_, class_tree_}) {
    tree->DblClickAction = NextOrFinishAction();
    tree->EnterAction = NextOrFinishAction();
  }
  out_func_list_->OnSelectionChanged = [this](TObject*) { OutFuncChanged(); };
  field_type_list_->OnSelectionChanged = [this](TObject*) { UpdateState(); };
  class_tree_->OnSelectionChanged = [this](TObject*) { UpdateState(); };
  tree_manager_ = new TOMTreeManager(this);
  tree_manager_->SetTree(entity_tree_);
  tree_manager_->OnIsItemEnabled = [this](TQXCustomTreeItem* item) { return IsEntityItemEnabled(item); };
  tree_manager_->OnSelectionChanged = [this](TOMTreeManager*) { EntitySelectionChanged(); };
  StoredControls().push_back(entity_splitter_);
  StoredControls().push_back(func_splitter_);
  SetBounds(Left(), Top(), 640, 480);
}

TOMDesignPlaceEntityDialog::~TOMDesignPlaceEntityDialog() {
  // Saved first, before the teardown below. FlipElementAddrs points at the member flip_addrs_,
  // which dies when this body ends, while the manager is not deleted here; so the pointer has to
  // be taken back.
  SaveStateOnce();
  // The trees' items name the views and the links' references: they go first.
  tree_manager_->FlipElementAddrs = nullptr;
  field_types_.clear();
}

// Call it before the first BeforeShow, which hands the bare pointer of this list to the combo.
void TOMDesignPlaceEntityDialog::SetDSList(std::unique_ptr<TDSList> list) { ds_list_ = std::move(list); }

std::vector<std::unique_ptr<TOMAttrAddr>> TOMDesignPlaceEntityDialog::GetSelectedAddrs() const {
  std::vector<std::unique_ptr<TOMAttrAddr>> addrs;
  const TValueList& selected = tree_manager_->GetSelectedAddrs();
  // Entries that are no attribute address are skipped, so the result can be shorter than the
  // selection.
  for (int i = 0; i < selected.Count(); ++i)
    if (const auto* addr = dynamic_cast<const TOMAttrAddr*>(selected.Items(i))) {
      std::unique_ptr<TOMAttrAddr> copy = addr->Clone();
      // Only the copy is changed: -1 comes out as 0, while 3 stays 3.
      if (copy->Elem < 0) copy->Elem = 0;
      addrs.push_back(std::move(copy));
    }
  return addrs;
}

TOMAttr* TOMDesignPlaceEntityDialog::SingleAttr(int32_t* element) const {
  std::vector<std::unique_ptr<TOMAttrAddr>> addrs = GetSelectedAddrs();
  // Both counts matter: with two items selected, one of them no attribute address, addrs has one
  // entry but the tree counts two, and the answer is nil.
  if (addrs.size() != 1 || entity_tree_->GetSelectionCount() != 1) return nullptr;
  if (element != nullptr) *element = addrs.front()->Elem;
  return LiveAttrWrapper(addrs.front().get());
}

// GetNextPage, UpdateState and GetRefinedClass all ask here, so the second page, the Ok button and
// the result agree on when a class is needed.
bool TOMDesignPlaceEntityDialog::CanRefineClass() const {
  TOMAttr* attr = SingleAttr(nullptr);
  return attr != nullptr && attr->ValueType != nullptr && attr->ValueType->Decl->IsUserClass() &&
         attr->ValueType->HasChildTypes();
}

// Goes from the selected item to its bound type address and resolves that on every call. No
// selection or an invalid address gives nil, which UpdateState takes as no choice made.
TOMType* TOMDesignPlaceEntityDialog::GetRefinedClass() const {
  if (!CanRefineClass()) return nullptr;
  TQXCustomTreeItem* item = class_tree_->GetSelected();
  const auto* addr = dynamic_cast<const TOMTypeAddr*>(item != nullptr ? GetControlEntity(item) : nullptr);
  return addr != nullptr && addr->IsValid() ? OMGlobal()->TypeByAddr(*addr) : nullptr;
}

// Walks the tree's items and looks each one up in field_types_, so the result follows the tree's
// order and not that of the vector.
std::vector<TPlaceAttrView*> TOMDesignPlaceEntityDialog::ListedViews() const {
  std::vector<TPlaceAttrView*> views;
  for (int32_t i = 0; i < field_type_list_->Items()->Count(); ++i)
    for (const auto& [item, view] : field_types_)
      if (item == field_type_list_->Items()->GetItem(i)) views.push_back(view);
  return views;
}

// Deletes from the last item backwards. The loop ends only because a deleted item leaves Items(),
// whose count is read again on each turn.
void TOMDesignPlaceEntityDialog::ClearTree(TQXTree* tree) {
  tree->ClearSelection();
  while (tree->Items()->Count() > 0) delete tree->Items()->GetItem(tree->Items()->Count() - 1);
}

// --- showing ---

void TOMDesignPlaceEntityDialog::BeforeShow() {
  // Done once per dialog: a later showing keeps the source, the lists and their selections.
  if (!shown_) {
    shown_ = true;
    source_combo_->SetDSList(ds_list_.get());
    source_combo_->SelectDS(DataSource);
    // Attached after SelectDS, so that the preset source does not trigger a fill of its own;
    // ApplyExtra below does the first one.
    source_combo_->OnChange = [this](TObject*) { SourceChanged(); };
    tree_manager_->Flags = kPlaceEntityTreeFlags;
    // Flags must already hold the base word, since ApplyExtra only sets or clears one bit in it.
    ApplyExtra();
  }
  TQXMasterDialog::BeforeShow();
  UpdateState();
}

void TOMDesignPlaceEntityDialog::SourceChanged() {
  DataSource = source_combo_->GetSelectedDS();
  FillEntityTree();
}

void TOMDesignPlaceEntityDialog::ApplyExtra() {
  const bool extra = extra_check_->Checked();
  ShowWithBox(out_func_list_, extra);
  func_splitter_->SetVisible(extra);
  if (extra)
    tree_manager_->Flags |= kTmSuperclassLinks;
  else
    tree_manager_->Flags &= ~static_cast<uint32_t>(kTmSuperclassLinks);
  // The changed flag needs a refilled tree. The refill also drops a chosen functional when its
  // list is hidden: FillOutFuncs selects "[Нет функции]" again, which leaves OutFunc at 0.
  FillEntityTree();
}

void TOMDesignPlaceEntityDialog::FillEntityTree() {
  const TOMTypeAddr* class_addr = DataSource != nullptr ? DataSource->ClassAddr() : nullptr;
  // The order matters: flip_addrs_ holds bare pointers into master_link_refs_, and the manager
  // points at flip_addrs_. So the manager lets go first, then the vector is emptied, and only then
  // is the list replaced.
  tree_manager_->FlipElementAddrs = nullptr;
  flip_addrs_.clear();
  if (class_addr == nullptr || !class_addr->IsValid()) {
    master_link_refs_ = std::make_unique<TValueList>();
    ClearTree(entity_tree_);
    // Without a usable class the dependent lists must be emptied too, which also disables Ok.
    EntitySelectionChanged();
    return;
  }
  master_link_refs_ = DataSource->GetMasterLinkRefs();
  for (int i = 0; i < master_link_refs_->Count(); ++i)
    if (const auto* ref = dynamic_cast<const TOMAttrAddr*>(master_link_refs_->Items(i))) flip_addrs_.push_back(ref);
  tree_manager_->FlipElementAddrs = &flip_addrs_;
  tree_manager_->SetRootAddr(class_addr->Clone());
  ClearTree(entity_tree_);
  tree_manager_->Refill();
  // Called directly, so that the dependent lists are rebuilt whether or not the manager reported a
  // change of selection.
  EntitySelectionChanged();
}

bool TOMDesignPlaceEntityDialog::IsEntityItemEnabled(TQXCustomTreeItem* item) const {
  const auto* addr = dynamic_cast<const TOMAttrAddr*>(item != nullptr ? GetControlEntity(item) : nullptr);
  TOMAttr* attr = LiveAttrWrapper(addr);
  if (attr == nullptr) return false;
  // An array attribute cannot be taken with element 0. With Physic 0x87 the test gives 0x80, so
  // Elem 0 is disabled and Elem 2 enabled; with Physic 0x07 it gives 0 and the element does not
  // matter.
  return (attr->Decl->Physic & kArrayBit) == 0 || addr->Elem != 0;
}

void TOMDesignPlaceEntityDialog::EntitySelectionChanged() {
  // A class chosen for another attribute is no choice for this one.
  ClearTree(class_tree_);
  // Ends in OutFuncChanged, so the field types are refilled as well.
  FillOutFuncs();
  UpdateState();
}

// --- the lists ---

void TOMDesignPlaceEntityDialog::FillOutFuncs() {
  {
    TUpdateScope update(out_func_list_);
    ClearTree(out_func_list_);
    out_funcs_.clear();
    OutFunc = 0;
    TOMAttr* attr = SingleAttr(nullptr);
    if (attr != nullptr) {
      // Index 0 means no functional. The item comes first so that SelectFirstIfNone picks it, and
      // it is added even without a constructor or value type, because FillFieldTypes lists nothing
      // unless an item is selected here.
      out_funcs_.emplace_back(new TQXTreeItem(out_func_list_, "[Нет функции]", ""), 0);
      TMetaConstructor* constructor = GetMetaConstructor();
      if (constructor != nullptr && attr->ValueType != nullptr)
        for (TOutFuncDecl* decl : constructor->ApplicableOutFuncs(attr->Decl->Physic, attr->ValueType->Decl))
          out_funcs_.emplace_back(new TQXTreeItem(out_func_list_, decl->Caption, ""), decl->RegIndex);
      out_func_list_->SelectFirstIfNone();
    }
  }
  // Cleared and refilled without a change of selection the handler may not have run.
  OutFuncChanged();
}

// Works everything out anew from the selected item, so a second run after one refill gives the
// same result.
void TOMDesignPlaceEntityDialog::OutFuncChanged() {
  TQXCustomTreeItem* selected = out_func_list_->GetSelected();
  OutFunc = 0;
  for (const auto& [item, index] : out_funcs_)
    if (selected != nullptr && item == selected) OutFunc = index;
  FillFieldTypes();
  UpdateState();
}

void TOMDesignPlaceEntityDialog::FillFieldTypes() {
  TUpdateScope update(field_type_list_);
  ClearTree(field_type_list_);
  field_types_.clear();
  int32_t element = 0;
  // With several attributes selected the list stays empty, and UpdateState accepts the selection
  // count instead of a field type.
  TOMAttr* attr = entity_tree_->GetSelectionCount() <= 1 ? SingleAttr(&element) : nullptr;
  if (attr != nullptr && out_func_list_->GetSelected() != nullptr) {
    for (TPlaceAttrView* view : ApplicableViews(Views, attr, element, TargetEntity, OutFunc)) {
      std::string caption;
      std::string image;
      view->GetCaption(caption);
      view->GetImageName(image);
      field_types_.emplace_back(new TQXTreeItem(field_type_list_, caption, image), view);
    }
    field_type_list_->SelectFirstIfNone();
  }
}

// --- pages ---

TQXMasterPage* TOMDesignPlaceEntityDialog::GetNextPage() {
  // No current page means that the wizard is starting.
  if (CurrentPage() == nullptr) return main_page_;
  if (CurrentPage() == main_page_ && CanRefineClass()) return class_page_;
  return nullptr;
}

void TOMDesignPlaceEntityDialog::ShowPage(TQXMasterPage* page) {
  // Filled on every showing, since the attribute may have changed on the main page meanwhile; a
  // class picked earlier is therefore reset to the first item.
  if (page == class_page_) FillClassTree();
  TQXMasterDialog::ShowPage(page);
}

void TOMDesignPlaceEntityDialog::FillClassTree() {
  ClearTree(class_tree_);
  TOMAttr* attr = SingleAttr(nullptr);
  if (attr == nullptr || attr->ValueType == nullptr) return;
  {
    TUpdateScope update(class_tree_);
    // A lambda cannot name itself, so it receives itself as self to recurse. NextChildType starts
    // from nil and moves child on until it returns false.
    auto add = [this](auto& self, TObject* parent, TOMType* type) -> void {
      auto* item = new TQXTreeItem(parent, "", "");
      // The binding made here is what GetRefinedClass later reads back through GetControlEntity.
      SetControlEntity(item, type, kEntityIcon | kEntityCaption | kEntityBind);
      for (TOMType* child = nullptr; type->NextChildType(child);) self(self, item, child);
    };
    // The root is the attribute's own class, so the selection made below starts with the unrefined
    // type.
    add(add, class_tree_, attr->ValueType);
    class_tree_->FullExpand();
  }
  class_tree_->SelectFirstIfNone();
}

void TOMDesignPlaceEntityDialog::UpdateState() {
  TQXMasterDialog::UpdateState();
  bool ok = field_type_list_->GetSelected() != nullptr || entity_tree_->GetSelectionCount() > 1;
  // For a refinable attribute a field type is not enough: the class tree is emptied with each new
  // entity selection, so Ok stays disabled until the class page has been shown and filled.
  if (ok && CanRefineClass()) ok = GetRefinedClass() != nullptr;
  OkAction()->SetEnabled(ok);
}

bool TOMDesignPlaceEntityDialog::Apply() {
  if (!TQXMasterDialog::Apply()) return false;
  TQXCustomTreeItem* selected = field_type_list_->GetSelected();
  // Without a match, as when several attributes are selected, ChosenView keeps its earlier value.
  for (const auto& [item, view] : field_types_)
    if (selected != nullptr && item == selected) ChosenView = view;
  return true;
}

}  // namespace qx
