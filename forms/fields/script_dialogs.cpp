/*
 * Builds four dialogs and a help panel with the layout helpers and turns what the user picks into
 * results. Constructors create the controls and wire their callbacks; BeforeShow then fills them
 * from the start class or the public fields, so a caller sets those between construction and
 * showing. Callbacks pass a change down the chain: the class combo sets the attribute tree's root,
 * the tree's selection decides the functional list or the Ok state, and the list drives the
 * description. On Ok, Apply copies the choice into the result members, except in the class picker,
 * whose result is read straight from its tree.
 */
#include "forms/fields/script_dialogs.h"

#include <exception>
#include <functional>
#include <string>

#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/small_widgets.h"
#include "forms/core/tree_managers.h"
#include "forms/core/type_combos.h"
#include "foundation/cells/cells.h"
#include "foundation/registry/app_config.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/declared/functional_base.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "platform/ansi_text.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/scope_close.h"
#include "script/core/contexts.h"

namespace qx {

namespace {

// A list's items freed under its painting lock.
void ClearTree(TQXTree* tree) {
  // The selection goes first, so that the tree does not keep pointing at an item about to be
  // freed. The loop ends only because a deleted item leaves Items(); taking the last one keeps the
  // indices of the others unchanged. The lock is the caller's: both callers hold a TUpdateScope
  // around this call.
  tree->ClearSelection();
  while (tree->Items()->Count() > 0) delete tree->Items()->GetItem(tree->Items()->Count() - 1);
}

// Fills the combo with the class hierarchy and chooses the start class when it is valid.
void FillClassCombo(TQXTypeHierarchyCombo* combo, const TOMTypeAddr* start_class) {
  // The refill comes first, because the start class is chosen among the items it creates. Without
  // a valid start class the combo keeps whatever choice Refill leaves.
  combo->Refill();
  if (start_class != nullptr && start_class->IsValid()) SelectTypeAddr(*combo, start_class);
}

// The attribute tree's root: the class chosen in the combo (nil: none).
void RootFromCombo(TQXTypeHierarchyCombo* combo, TOMTreeManager* manager) {
  const TOMTypeAddr* chosen = GetSelectedTypeAddr(*combo);
  // The manager gets a copy, so its root does not depend on the combo's items, which a later
  // refill may replace.
  manager->SetRootAddr(chosen != nullptr ? chosen->Clone() : nullptr);
  manager->Refill();
}

// The look every dialog of the page shares: its caption, the picture "view", Ok and Cancel, the
// stored state.
void SetUpDialog(TQXCustomDialog& dialog, const std::string& caption) {
  // The search dialog passes an empty caption: its own depends on ReplaceMode, which is set after
  // construction, so its BeforeShow sets the text.
  if (!caption.empty()) dialog.GetCaptionContainer()->SetText(caption);
  dialog.GetIconContainer()->SetImageName("view");
  dialog.StoreState = true;
  dialog.SetButtons(kDialogOk | kDialogCancel);
}

// An attribute tree of a picker under the filter word, its selection reported.
TOMTreeManager* MakeAttrTreeManager(TComponent* owner, TQXTree* tree, std::function<void(TOMTreeManager*)> on_change) {
  auto* manager = new TOMTreeManager(owner);
  manager->Flags = kScriptAttrTreeFlags;
  manager->SetTree(tree);
  // Attached last, so that on_change cannot run during the setup above. The callbacks passed here
  // read the dialog's tree_manager_, which is assigned only when this function returns.
  manager->OnSelectionChanged = std::move(on_change);
  return manager;
}

}  // namespace

// --- TSelectAttrPathDialog ---

TSelectAttrPathDialog::TSelectAttrPathDialog(TComponent* owner) : TQXCustomDialog(owner) {
  SetUpDialog(*this, "Укажите путь к значению");
  {
    TLayoutGuard guard;
    OpenSubLayout(lkColumn, 0, 5);
    class_combo_ = CreateLabelledControl<TQXTypeHierarchyCombo>("Начальный класс пути", 1);
    path_tree_ = CreateTree(false, "Путь к значению", 1);
  }
  tree_manager_ = MakeAttrTreeManager(this, path_tree_, [this](TOMTreeManager*) { UpdateOk(); });
  class_combo_->OnChange = [this](TObject*) { RootChanged(); };
  // Double click and Enter run the same action as the Ok button, so the choice takes one path
  // through Apply.
  path_tree_->DblClickAction = OkAction();
  path_tree_->EnterAction = OkAction();
  SetBounds(Left(), Top(), 420, 460);
  FocusControl(path_tree_);
}

TSelectAttrPathDialog::~TSelectAttrPathDialog() { SaveStateOnce(); }

void TSelectAttrPathDialog::BeforeShow() {
  TQXCustomDialog::BeforeShow();
  FillClassCombo(class_combo_, start_class_.get());
  // Called directly, so that the tree gets its root and Ok its state even if filling the combo
  // reported no change.
  RootChanged();
}

void TSelectAttrPathDialog::RootChanged() {
  RootFromCombo(class_combo_, tree_manager_);
  // Changing the root may drop the selected attribute, so the Ok state is worked out again here
  // and not left to the tree's selection callback.
  UpdateOk();
}

void TSelectAttrPathDialog::UpdateOk() {
  // The cast is the test: a selected node whose value is not an attribute address leaves Ok
  // disabled, just as no selection does.
  OkAction()->SetEnabled(dynamic_cast<const TOMAttrAddr*>(tree_manager_->GetSelectedValue()) != nullptr);
}

bool TSelectAttrPathDialog::Apply() {
  const auto* selected = dynamic_cast<const TOMAttrAddr*>(tree_manager_->GetSelectedValue());
  // A copy, so the result stays valid when the tree is refilled or its items are freed. With no
  // attribute selected the result becomes nil and the dialog still closes as accepted.
  result_ = selected != nullptr ? selected->Clone() : nullptr;
  return true;
}

// --- TSelectTypeDialog ---

TSelectTypeDialog::TSelectTypeDialog(TComponent* owner) : TQXCustomDialog(owner) {
  SetUpDialog(*this, "Выберите класс");
  {
    TLayoutGuard guard;
    OpenSubLayout(lkColumn, 0, 5);
    type_tree_ = CreateTree(false, "", 4);
  }
  tree_manager_ = new TOMTypeHierarchyTreeManager(this);
  tree_manager_->SetTree(type_tree_);
  // The callback hangs on the tree itself here, while the attribute pickers take theirs from the
  // manager.
  type_tree_->OnSelectionChanged = [this](TObject*) { UpdateOk(); };
  type_tree_->DblClickAction = OkAction();
  type_tree_->EnterAction = OkAction();
  SetBounds(Left(), Top(), 360, 460);
  FocusControl(type_tree_);
}

TSelectTypeDialog::~TSelectTypeDialog() { SaveStateOnce(); }

// Read live from the tree, with no copy made on Ok: the address follows the selection and must be
// used or cloned while the dialog and its items exist.
const TOMTypeAddr* TSelectTypeDialog::Result() const { return tree_manager_->GetSelectedTypeAddr(); }

void TSelectTypeDialog::BeforeShow() {
  TQXCustomDialog::BeforeShow();
  {
    TUpdateScope update(type_tree_);
    tree_manager_->Refill();
    // An empty tree gives a null start and the loop does not run. The next item is asked for after
    // the current one is expanded, so the walk goes on into its children.
    for (TQXCustomTreeItem* item = type_tree_->Items()->Count() > 0 ? type_tree_->Items()->GetItem(0) : nullptr;
         item != nullptr; item = item->GetNext())
      item->SetExpanded(true);
  }
  UpdateOk();
}

void TSelectTypeDialog::UpdateOk() { OkAction()->SetEnabled(Result() != nullptr); }

// --- TSelectOutFuncDialog ---

TSelectOutFuncDialog::TSelectOutFuncDialog(TComponent* owner) : TQXCustomDialog(owner) {
  SetUpDialog(*this, "Укажите путь к значению");
  {
    TLayoutGuard guard;
    OpenSubLayout(lkColumn, 0, 5);
    // The callback uses members that are created further down, so the box must not be toggled
    // before the constructor has finished.
    show_attr_box_ = CreateCheckBox("Показать функционалы относительно атрибута", [this](TObject*) {
      UpdateAttrPart();
      FillList();
    });
    {
      TLayoutGuard row;
      OpenSubLayout(lkRow, 0, 5);
      func_list_ = CreateTree(true, "функция выхода", 1);
      attr_spacer_ = CreateSpacer(1);
      // The combo and the tree below go into this column, so hiding it takes both away at once.
      attr_column_ = OpenSubLayout(lkColumn, 0, 5);
      class_combo_ = CreateLabelledControl<TQXTypeHierarchyCombo>("Класс атрибута", 0);
      attr_tree_ = CreateTree(false, "Атрибут", 1);
    }
    StoredControls().push_back(attr_spacer_);
    // The row's guard has ended, so this spacer lands in the outer column, between the row and the
    // description made next. The order of creation is the order on screen.
    StoredControls().push_back(CreateSpacer(1));
    description_ = CreateMemo(false, "Описание функции", 1);
  }
  tree_manager_ = MakeAttrTreeManager(this, attr_tree_, [this](TOMTreeManager*) { FillList(); });
  class_combo_->OnChange = [this](TObject*) {
    RootFromCombo(class_combo_, tree_manager_);
    FillList();
  };
  func_list_->OnSelectionChanged = [this](TObject*) { ShowDescription(); };
  func_list_->DblClickAction = OkAction();
  func_list_->EnterAction = OkAction();
  SetBounds(Left(), Top(), 640, 480);
  FocusControl(func_list_);
}

// State is saved here and not left to a base destructor: by then the object is no longer of this
// class, and a virtual call would miss the SaveState below, losing "ShowAttr".
TSelectOutFuncDialog::~TSelectOutFuncDialog() { SaveStateOnce(); }

bool TSelectOutFuncDialog::AttrPartShown() const { return attr_column_->GetVisibleCount() > 0 && show_attr_box_->Checked(); }

void TSelectOutFuncDialog::SaveState(TConfigStore& store) {
  TQXCustomDialog::SaveState(store);
  store.WriteValue("ShowAttr", BoolCell(show_attr_box_->Checked()));
}

void TSelectOutFuncDialog::LoadState(TConfigStore& store) {
  TQXCustomDialog::LoadState(store);
  PCell cell = store.ReadValue("ShowAttr");
  // A missing value, as on the first run, clears the box, so the dialog starts with the full list.
  show_attr_box_->SetChecked(cell != nullptr && CellToBool(cell));
}

void TSelectOutFuncDialog::BeforeShow() {
  TQXCustomDialog::BeforeShow();
  FillClassCombo(class_combo_, start_class_.get());
  // The root must be set before FillList, which reads the attribute tree's selection.
  // UpdateAttrPart brings the column in line with the box, however the box got its state.
  RootFromCombo(class_combo_, tree_manager_);
  FillList();
  UpdateAttrPart();
}

void TSelectOutFuncDialog::UpdateAttrPart() {
  const bool shown = show_attr_box_->Checked();
  // The spacer goes with the column; otherwise it would stay behind with nothing beside it.
  attr_spacer_->SetVisible(shown);
  attr_column_->SetVisible(shown);
}

TFuncDecl* TSelectOutFuncDialog::SelectedDecl() const {
  // The item is looked up in items_, the list of pairs FillList builds along with the tree. The
  // pointers in it are only compared, and hold until the next FillList.
  TQXCustomTreeItem* selected = func_list_->GetSelected();
  for (const auto& [item, decl] : items_)
    if (selected != nullptr && item == selected) return decl;
  return nullptr;
}

void TSelectOutFuncDialog::FillList() {
  std::vector<TFuncDecl*> decls;
  // An attribute counts only while the box is checked; a selection left in the hidden tree is
  // ignored. The address is then resolved step by step, type by IDT and attribute by IDA, and a
  // step that fails leaves attr nil.
  const auto* attr_addr = show_attr_box_->Checked() ? dynamic_cast<const TOMAttrAddr*>(tree_manager_->GetSelectedValue()) : nullptr;
  TOMType* owner = attr_addr != nullptr && OMGlobal() != nullptr ? OMGlobal()->TypeByID(attr_addr->IDT) : nullptr;
  TOMAttr* attr = owner != nullptr ? owner->AttrByID(attr_addr->IDA) : nullptr;
  TMetaConstructor* constructor = GetMetaConstructor();
  // The narrowed list needs the attribute, the constructor and the attribute's value type; if one
  // is missing, all outgoing functionals are listed. When all are there but no functional suits,
  // the list stays empty and does not fall back to the full one.
  if (attr != nullptr && constructor != nullptr && attr->ValueType != nullptr) {
    for (TOutFuncDecl* decl : constructor->ApplicableOutFuncs(attr->Decl->Physic, attr->ValueType->Decl)) decls.push_back(decl);
  } else {
    const TFuncDelcList& all = FuncManager().OutgoingDecls();
    // This list counts from 1 to Count() inclusive, unlike the trees' Items(), which start at 0.
    for (int32_t i = 1; i <= all.Count(); ++i) decls.push_back(all.GetItem(i));
  }
  {
    TUpdateScope update(func_list_);
    ClearTree(func_list_);
    items_.clear();
    for (TFuncDecl* decl : decls) items_.emplace_back(new TQXTreeItem(func_list_, decl->Caption, "function"), decl);
    func_list_->SelectFirstIfNone();
  }
  // Called even if the selection callback has already run: with an empty list nothing gets
  // selected, and the old description and an enabled Ok would remain.
  ShowDescription();
}

void TSelectOutFuncDialog::ShowDescription() {
  TFuncDecl* decl = SelectedDecl();
  // Caption and signature on one line, then a blank line and the description; without a selection
  // the memo is emptied.
  description_->SetTextSilently(decl != nullptr ? Format("%s, %s\r\n\r\n%s", decl->Caption, decl->Sign, decl->Description) : "");
  OkAction()->SetEnabled(decl != nullptr);
}

bool TSelectOutFuncDialog::Apply() {
  TFuncDecl* decl = SelectedDecl();
  result_ = decl != nullptr ? decl->RegIndex : 0;
  return true;
}

// --- TSearchReplaceDialog ---

namespace {

// The option bit of each check box, in their order.
constexpr uint8_t kOptionBits[] = {0x01, 0x02, 0x10, 0x40, 0x80};

}  // namespace

TSearchReplaceDialog::TSearchReplaceDialog(TComponent* owner) : TQXCustomDialog(owner) {
  SetUpDialog(*this, "");
  {
    TLayoutGuard guard;
    OpenSubLayout(lkColumn, 0, 5);
    search_combo_ = CreateLabelledControl<TQXStoredTextComboBox>("Текст для поиска", 1);
    search_combo_->ComboId = "SearchPattern";
    {
      TLayoutGuard part;
      // A layout of its own lets BeforeShow hide the replacement combo together with its caption.
      replace_part_ = OpenSubLayout(lkColumn, 0, 0);
      replace_combo_ = CreateLabelledControl<TQXStoredTextComboBox>("Текст для замены", 1);
      replace_combo_->ComboId = "ReplacePattern";
    }
    // This guard and the later column guard share one block and close in reverse order, the column
    // before the row. The first column needs its own block, so that it closes before the second
    // opens beside it.
    TLayoutGuard row;
    OpenSubLayout(lkRow, 0, 10);
    {
      TLayoutGuard column;
      OpenSubLayout(lkColumn, 0, 5);
      // The order of these calls must match kOptionBits: boxes 0 to 4 stand for 0x01, 0x02, 0x10,
      // 0x40 and 0x80. BeforeShow also picks the two replace boxes by index, 3 and 4.
      boxes_.push_back(CreateCheckBox("Не игнорировать регистр", nullptr));
      boxes_.push_back(CreateCheckBox("Слова целиком", nullptr));
    }
    TLayoutGuard column;
    OpenSubLayout(lkColumn, 0, 5);
    boxes_.push_back(CreateCheckBox("Искать в выделении", nullptr));
    boxes_.push_back(CreateCheckBox("Заменить все", nullptr));
    boxes_.push_back(CreateCheckBox("Подтверждение замены", nullptr));
  }
  SetBounds(Left(), Top(), 420, 240);
  FocusControl(search_combo_);
}

// Saved while the object is still of this class, so that the SaveState override below is the one
// called.
TSearchReplaceDialog::~TSearchReplaceDialog() { SaveStateOnce(); }

void TSearchReplaceDialog::SaveState(TConfigStore& store) {
  TQXCustomDialog::SaveState(store);
  // Writes Options, not the boxes. Apply is what carries the boxes over, so ticks changed before a
  // Cancel are not stored here.
  store.WriteValue("Opts", FlagsCell(&Options, 1));
}

void TSearchReplaceDialog::LoadState(TConfigStore& store) {
  TQXCustomDialog::LoadState(store);
  // A FLAGS cell of one byte.
  if (PCell cell = store.ReadValue("Opts"); cell != nullptr && CellType(cell) == ctFlags && CellDataSize(cell) == 1)
    CellReadData(cell, &Options, 1);
}

void TSearchReplaceDialog::BeforeShow() {
  // The name names the stored state: each mode keeps its own options.
  SetName(ReplaceMode ? "ScriptReplaceDialog" : "ScriptSearchDialog");
  GetCaptionContainer()->SetText(ReplaceMode ? "Замена" : "Поиск");
  // Outside replace mode the replacement text and the boxes "replace all" and "prompt" are hidden,
  // but they are still filled below and read by Apply.
  replace_part_->SetVisible(ReplaceMode);
  boxes_[3]->SetVisible(ReplaceMode);
  boxes_[4]->SetVisible(ReplaceMode);
  TQXCustomDialog::BeforeShow();
  search_combo_->LoadHistory();
  replace_combo_->LoadHistory();
  // Set after the history is loaded, so the caller's text is what the field finally shows.
  search_combo_->Text()->SetText(SearchText);
  replace_combo_->Text()->SetText(ReplaceText);
  // Done after the base call, so that options read by LoadState by then are shown. With Options
  // 0x41, boxes 0 (0x01) and 3 (0x40) are checked.
  for (size_t i = 0; i < boxes_.size(); ++i) boxes_[i]->SetChecked((Options & kOptionBits[i]) != 0);
}

bool TSearchReplaceDialog::Apply() {
  // Histories are saved only here, so a cancelled search adds nothing to them.
  search_combo_->SaveHistory();
  replace_combo_->SaveHistory();
  SearchText = search_combo_->Text()->Text();
  ReplaceText = replace_combo_->Text()->Text();
  // The word is rebuilt from zero, so bits without a box are dropped and 0x20 follows the mode
  // alone. Replace mode with boxes 0 and 3 checked gives 0x20 | 0x01 | 0x40 = 0x61.
  uint8_t options = ReplaceMode ? 0x20 : 0;
  for (size_t i = 0; i < boxes_.size(); ++i)
    if (boxes_[i]->Checked()) options |= kOptionBits[i];
  Options = options;
  return true;
}

// --- TFuncHelpPanel ---

TFuncHelpPanel::TFuncHelpPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Доступные функции языка";
  ImageName = "res>help";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 5);
  tree_ = CreateTree(false, "", 4);
  tree_->AddColumn("Модуль::Функция", "", 300);
  tree_->SetColumnsVisible(true);
  tree_->SetRowSelect(true);
  tree_->SetStriped(true);
  tree_->OnSelectionChanged = [this](TObject*) { ShowDescription(); };
  TQXSpacer* spacer = CreateSpacer(1);
  description_ = CreateMemo(false, "Описание", 1);
  StoredControls().push_back(tree_);
  StoredControls().push_back(spacer);
}

std::string TFuncHelpPanel::ItemText(TQXCustomTreeItem* item, int32_t column) {
  // Module items may have no signature or description; a missing column or a value without text
  // reads as empty, so Locate can ask every item for all three columns.
  if (item == nullptr || column >= item->GetValueCount()) return {};
  auto* value = dynamic_cast<TQXItemValue*>(item->GetValue(column));
  return value != nullptr && value->TextIfAny() != nullptr ? value->TextIfAny()->Text() : std::string();
}

void TFuncHelpPanel::Fill() {
  {
    TUpdateScope update(tree_);
    ClearTree(tree_);
    // Without a context or a unit manager the tree is just left empty.
    if (TFuncUnitMan* units = Context != nullptr ? GetUnitManager(Context) : nullptr) {
      std::vector<std::string> unit_names;
      units->ListUnits(unit_names);
      for (const std::string& unit_name : unit_names) {
        TFuncUnitCustom* unit = units->GetUnit(unit_name);
        auto* unit_item = new TQXTreeItem(tree_, unit_name, "");
        TContext* unit_context = unit->GetContext();
        std::vector<std::string> functions;
        ListFunctions(unit_context, functions);
        for (const std::string& function : functions) {
          TFunctionDecl* decl = FindFunction(unit_context, function);
          // A listed name with no declaration to be found is left out of the tree.
          if (decl == nullptr) continue;
          std::string params;
          // Names "a" and "b" give "a, b", and the signature reads "Unit::Func( a, b )". Without
          // parameters the two spaces of the format remain: "Unit::Func(  )".
          for (size_t i = 0; i < decl->ParamNames.size(); ++i) params += (i > 0 ? ", " : "") + decl->ParamNames[i];
          // Functions are made as children of their module's item; ShowDescription tells the two
          // apart by whether an item has a parent.
          auto* item = new TQXTreeItem(unit_item, decl->Name, "");
          static_cast<TQXItemValue*>(item->GetValue(1))->GetTextContainer()->SetText(
              Format("%s::%s( %s )", unit_name, decl->Name, params));
          static_cast<TQXItemValue*>(item->GetValue(2))->GetTextContainer()->SetText(decl->Description);
        }
      }
    }
  }
  // Set even when nothing was listed, so LoadValues will not fill again. Context must therefore be
  // set before the first load, and a later change needs a direct call to Fill.
  filled_ = true;
  ShowDescription();
}

void TFuncHelpPanel::ShowDescription() {
  TQXCustomTreeItem* item = tree_->GetSelected();
  // No selection or a module: neither has a function to describe, so the memo is emptied.
  if (item == nullptr || item->GetParentItem() == nullptr) {
    description_->SetTextSilently("");
    return;
  }
  description_->SetTextSilently(ItemText(item, 1) + "\r\n\r\n" + ItemText(item, 2));
}

void TFuncHelpPanel::Locate(const std::string& mask) {
  // Any case, Cyrillic too: both sides folded before the mask is matched.
  const std::string pattern = AnsiLowerCase("*" + mask);
  TQXCustomTreeItem* first = tree_->Items()->Count() > 0 ? tree_->Items()->GetItem(0) : nullptr;
  for (TQXCustomTreeItem* item = first; item != nullptr; item = item->GetNext())
    for (int32_t column = 0; column < 3; ++column)
      // The mask matches from the start of the text, not to its end.
      if (MatchesMask(AnsiLowerCase(ItemText(item, column)), pattern + "*")) {
        // The old selection is dropped only once a match is found. The mask "date" becomes
        // "*date*" and finds "UpDate"; an empty mask matches the first item.
        tree_->ClearSelection();
        tree_->SetSelected(item);
        item->ExpandParents();
        return;
      }
}

bool TFuncHelpPanel::LoadValues() {
  if (!TQXPropPanelCustom::LoadValues()) return false;
  // Filled on the first successful load, not in the constructor, where Context is still nil. If
  // the base load fails, filled_ stays false and the next call tries again.
  if (!filled_) Fill();
  return true;
}

}  // namespace qx
