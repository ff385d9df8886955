/*
 * Edits the properties of one client data source on a set of pages and writes them back on Ok. The
 * constructor makes the controls once through TDSPropsPageBuilder, BeforeShow loads the source
 * into them, and Apply stores the result. Sorting settings and attribute options are edited as
 * copies held by the dialog, and the tree items point at the records inside those copies; links
 * are added, changed and deleted on the source itself. Source must be set before the dialog is
 * shown. Further dialogs are reached through the replaceable hooks and the ChooseAttr and
 * ChooseClass members, and DSPropsDialogInitialize registers this dialog as the editor of source
 * properties.
 */
#include "formdesigner/placing/ds_props_dialog.h"

#include <string>
#include <utility>

#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/entity_icons.h"
#include "forms/fields/formula_text_panel.h"
#include "formdesigner/placing/ds_dialogs.h"
#include "formdesigner/script/var_list_panel.h"
#include "foundation/cells/errors.h"
#include "metaedit/persist/entity_captions.h"
#include "model/om/om_global.h"
#include "model/values/values.h"
#include "platform/scope_close.h"
#include "platform/ui/controls.h"
#include "runtime/client/client_app.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_columns.h"

namespace qx {

namespace {

constexpr int32_t kLogicTypeId = 4;
// The entity dialog's filter word for the attributes an option may be set for.
constexpr uint32_t kOptionAttrFlags = 655944;

struct TAutoApplyRow {
  const char* Caption;
  int32_t Value;
};
// Value becomes the item's data in the combo box, and Apply casts that data to TAutoApplyMode. The
// numbers must therefore agree with that enumeration, while the order of the rows only affects the
// display.
const TAutoApplyRow kAutoApplyRows[] = {{"Выключено", 0}, {"Применение", 1}, {"Применение и закрытие", 2}};

struct TColumnRow {
  const char* Caption;
  const char* Image;
  int32_t Width;
};

// A striped tree with visible column headers, made in the current layout.
TQXTree* CreateStripedTree(std::initializer_list<TColumnRow> columns) {
  TQXTree* tree = CreateTree(true, "", 0);
  tree->SetStriped(true);
  for (const TColumnRow& column : columns) tree->AddColumn(column.Caption, column.Image, column.Width);
  tree->SetColumnsVisible(true);
  return tree;
}

// A tool bar of the actions in order, nil standing for a separator.
TQXToolBar* CreateActionBar(uint8_t orientation, std::initializer_list<TQXAction*> actions) {
  TQXToolBar* bar = CreateToolBar(orientation, 2, 0);
  for (TQXAction* action : actions)
    if (action != nullptr)
      bar->AddAction(action);
    else
      bar->AddSeparator();
  return bar;
}

// Deletes from the end and asks for the count again each time, so it relies on a deleted item
// leaving its tree. The entities the items name are not deleted here; they belong to the edited
// copies or to the source.
void ClearItems(TQXTree* tree) {
  while (tree->Items()->Count() > 0) delete tree->Items()->GetItem(tree->Items()->Count() - 1);
}

TQXItemValue* ValueOf(TQXCustomTreeItem* item, int32_t column) {
  return dynamic_cast<TQXItemValue*>(item->GetValue(column));
}

// The icon and caption of an entity (an address or a model entity) in a column of the item.
void ShowEntityIn(TQXCustomTreeItem* item, int32_t column, const TObject* entity) {
  // A column whose value is of another kind is skipped. A nil entity clears both the text and the
  // icon, so a cell drawn again after its reference was removed does not keep the old one.
  TQXItemValue* value = ValueOf(item, column);
  if (value == nullptr) return;
  if (entity == nullptr) {
    value->GetTextContainer()->SetText("");
    value->GetImageContainer(0)->SetImageName("");
    return;
  }
  value->GetTextContainer()->SetText(GetEntityCaption(entity));
  value->GetImageContainer(0)->SetImage(GetEntityIcon(entity));
}

// Gives nil for a missing or invalid address and while no object model exists. Callers pass the
// result on without a check of their own: ShowEntityIn then shows an empty cell.
TOMAttr* AttrOf(const TOMAttrAddr* addr) {
  return addr != nullptr && addr->IsValid() && OMGlobal() != nullptr ? OMGlobal()->AttrByAddr(*addr) : nullptr;
}

// Resolves as AttrOf does; with a nil result the fill methods list no attributes, since their
// loops over the type do not start.
TOMType* TypeOf(const TOMTypeAddr* addr) {
  return addr != nullptr && addr->IsValid() && OMGlobal() != nullptr ? OMGlobal()->TypeByAddr(*addr) : nullptr;
}

TQXAction* MakeAction(TComponent* owner, const char* caption, const char* image, TNotifyEvent handler) {
  return TQXAction::CreateCategorized(owner, "", caption, caption, image, std::move(handler));
}

std::unique_ptr<TOMAttrAddr> ChooseAttrInEntityDialog(TDSPropsDialog& dialog, const TOMTypeAddr& class_addr) {
  return ChooseAttribute(&dialog, class_addr, kOptionAttrFlags);
}

std::unique_ptr<TOMTypeAddr> ChooseClassInHierarchy(TDSPropsDialog& owner, const TOMTypeAddr* current) {
  std::unique_ptr<TQXTypeHierarchySelectDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TQXTypeHierarchySelectDialog(nullptr));
  }
  // The application's main panel is the parent when there is one, otherwise the main window, so
  // the dialog can also run before the panel exists.
  TClientApplication* app = ClientApplication();
  dialog->SetParent(app != nullptr && app->GetMainPanel() != nullptr ? app->GetMainPanel() : MainWindow());
  dialog->SetTarget(owner.ClassField());
  dialog->SelectType(current);
  if (!dialog->Execute()) return nullptr;
  const TOMTypeAddr* chosen = dialog->GetSelectedTypeAddr();
  // The caller gets a copy because the dialog that supplied the address is destroyed on return. A
  // nil result covers both a cancelled dialog and one confirmed without a class.
  return chosen != nullptr ? chosen->Clone() : nullptr;
}


template <class T>
std::unique_ptr<T> NewDialog() {
  // The scope covers the construction only and is closed before the caller runs the dialog. The
  // dialog has no owner, so the returned pointer alone frees it.
  TLayoutScope scope;
  return std::unique_ptr<T>(new T(nullptr));
}

TDSPropsDialogHooks DefaultHooks() {
  TDSPropsDialogHooks hooks;
  hooks.CreateLink = [](TDSPropsDialog& owner, TCustomDataSource& source, TCustomDataSource*& master,
                        std::unique_ptr<TOMAttrAddr>& ref_addr) {
    std::unique_ptr<TDSLinkCreateDialog> dialog = NewDialog<TDSLinkCreateDialog>();
    dialog->Source = &source;
    // Ok without a master counts as a cancel. In both cases the two output arguments stay as the
    // caller set them, so AddLink has nothing to undo.
    if (!RunDSDialog(*dialog, owner.LinkTree()) || dialog->MasterSource == nullptr) return false;
    master = dialog->MasterSource;
    ref_addr = std::move(dialog->RefAddr);
    return true;
  };
  // The dialog writes the new reference into the link itself on Ok, so there is no output
  // argument; EditLink only has to draw the row again.
  hooks.EditLink = [](TDSPropsDialog& owner, TDSLink& link) {
    std::unique_ptr<TDSLinkPropDialog> dialog = NewDialog<TDSLinkPropDialog>();
    dialog->Link = &link;
    return RunDSDialog(*dialog, owner.LinkTree());
  };
  // The class address is handed over, while the sorting settings are passed by reference and stay
  // with the properties dialog. They must outlive the modal run, which they do as a member of the
  // dialog that waits for it.
  hooks.ShowConflicts = [](TDSPropsDialog& owner, std::unique_ptr<TOMTypeAddr> class_addr, TDSSortingProps& sorting) {
    std::unique_ptr<TDSSortConflictDialog> dialog = NewDialog<TDSSortConflictDialog>();
    dialog->ClassAddr = std::move(class_addr);
    dialog->SortingProps = &sorting;
    RunDSDialog(*dialog, owner.SortTree());
  };
  return hooks;
}

}  // namespace

// The hooks are made with their defaults on the first call and shared by every properties dialog.
// The reference is mutable, so a replaced hook takes effect at the next command, and an emptied
// one hides its command at the next UpdateActions.
TDSPropsDialogHooks& DSPropsDialogHooks() {
  static TDSPropsDialogHooks hooks = DefaultHooks();
  return hooks;
}

void DSPropsDialogInitialize() {
  SetDSPropsEditor([](TCustomDataSource& source, TObject* anchor, TWinControl* parent) {
    // Only client data sources can be edited here. For another kind the editor answers false
    // without showing anything, which its caller sees as a cancel.
    auto* client = dynamic_cast<TClDataSource*>(&source);
    if (client == nullptr) return false;
    std::unique_ptr<TDSPropsDialog> dialog = NewDialog<TDSPropsDialog>();
    dialog->Source = client;
    return RunDSDialog(*dialog, anchor, parent);
  });
}

void DSPropsDialogFinalize() { SetDSPropsEditor(nullptr); }

// With logic false it picks the attributes offered as sortings, with true those offered as filter
// keys, so no attribute appears in both places. Relation ends, system, read-only and deleted
// attributes are in neither. The object model must exist; the fill methods guarantee this by
// calling it only for a type that TypeOf resolved.
bool IsDSSortingAttr(TOMAttr& attr, bool logic) {
  if (attr.IsDeleted() || attr.IsRelation() || attr.IsRelationRole2() || attr.IsSystem() || attr.IsReadOnly())
    return false;
  TOMType* logic_type = OMGlobal()->TypeByID(kLogicTypeId);
  // ISA also accepts types derived from the logic type. If that type cannot be found, is_logic is
  // false for each attribute: all the others that passed the first test become sortings and the
  // list of filter keys stays empty.
  const bool is_logic = attr.ValueType != nullptr && attr.ValueType->Decl != nullptr && logic_type != nullptr &&
                        attr.ValueType->Decl->ISA(logic_type->Decl);
  return is_logic == logic;
}

// --- TDSPropsDialog ---

// Makes the dialog's pages, one page a step, into the dialog's own fields. The handlers it binds
// hold the dialog, never the builder, which lives only while the dialog is made.
class TDSPropsPageBuilder {
public:
  TDSPropsPageBuilder(TDSPropsDialog& dialog, TQXTreePageControl* pages) : d_(dialog), pages_(pages) {}

  void MainPage();
  void ExtraPage();
  void ListPage();
  void AttrPage();
  void LinksPage();
  void VarsPage();
  void FilterPage();

private:
  // The tree's menu (two actions, a separator, the item's command), the command on a double click
  // and Enter, and the actions' state following the selection.
  void ListCommands(TQXTree* tree, TQXAction* first, TQXAction* second, TQXAction* command);

  TDSPropsDialog& d_;
  TQXTreePageControl* pages_;
};

// Expects the tree and the three actions to exist already, since the menu items are made from the
// actions. The third action is also what a double click and Enter run, so the tree's main command
// must come last.
void TDSPropsPageBuilder::ListCommands(TQXTree* tree, TQXAction* first, TQXAction* second, TQXAction* command) {
  TDSPropsDialog* dialog = &d_;
  TQXPopupMenu* menu = d_.MenuFor(tree);
  TQXMenuItem::CreateForAction(menu, first);
  TQXMenuItem::CreateForAction(menu, second);
  TQXMenuItem::CreateSeparator(menu);
  TQXMenuItem::CreateForAction(menu, command);
  tree->DblClickAction = command;
  tree->EnterAction = command;
  tree->OnSelectionChanged = [dialog](TObject*) { dialog->UpdateActions(); };
}

void TDSPropsPageBuilder::MainPage() {
  TDSPropsDialog* dialog = &d_;
  TLayoutGuard guard;
  d_.main_page_ = pages_->AddPage("Основные", "object", nullptr);
  OpenLayout(d_.main_page_, lkColumn, 5, 4);
  d_.name_edit_ = CreateEdit("Имя", 0);
  d_.class_field_ = CreateDataField("view", "Класс", 0, [dialog](TObject*) { dialog->ChooseClassOfSource(); });
  // The text cannot be typed over, because it only displays class_addr_, and that address is what
  // Apply writes. The class changes through the button and SetChosenClass, which updates both
  // together.
  d_.class_field_->SetOption(poReadOnly, true);
  d_.list_box_ = CreateCheckBox("Списковый", nullptr);
}

void TDSPropsPageBuilder::ExtraPage() {
  TLayoutGuard guard;
  d_.extra_page_ = pages_->AddPage("Дополнительные", "execution", nullptr);
  OpenLayout(d_.extra_page_, lkColumn, 5, 4);
  d_.depend_modify_box_ = CreateCheckBox("Модификация в контексте модификации мастера", nullptr);
  d_.force_apply_box_ =
      CreateCheckBox("Применять модификацию в управляющих источниках\rпри начале собственной модификации", nullptr);
  d_.auto_apply_combo_ = CreateComboBox("Автоприменение", 0, nullptr);
  for (const TAutoApplyRow& row : kAutoApplyRows) d_.auto_apply_combo_->AddItem(row.Caption, "", row.Value);
}

void TDSPropsPageBuilder::ListPage() {
  TDSPropsDialog* dialog = &d_;
  TLayoutGuard guard;
  d_.list_page_ = pages_->AddPage("Список объектов", "list", nullptr);
  OpenLayout(d_.list_page_, lkColumn, 5, 4);
  CreateGroupBox("Сортировки", 8 | 2)->SetVertSizeMode(0);
  // ShowSorting fills these columns by position: 0 the mark of the default, 1 the attribute, 2 the
  // check box image. Changing their order here means changing the indexes there too.
  TQXTree* tree = CreateStripedTree({{"По умолчанию", "", 100}, {"Атрибут", "", 200}, {"Разрешить", "", 100}});
  d_.sort_tree_ = tree;
  d_.set_default_action_ = MakeAction(dialog, "Задать сортировку по умолчанию", "res>ok",
                                      [dialog](TObject*) { dialog->SetDefaultSorting(); });
  d_.reset_default_action_ = MakeAction(dialog, "Сбросить сортировку по умолчанию", "res>cancel",
                                        [dialog](TObject*) { dialog->ResetDefaultSorting(); });
  d_.toggle_allowed_action_ =
      MakeAction(dialog, "Изменить флаг использования", "checkbox#1", [dialog](TObject*) { dialog->ToggleAllowed(); });
  d_.conflicts_action_ = MakeAction(dialog, "Конфликты (отсутствующие сортировки, фильтры)", "res>warning",
                                    [dialog](TObject*) { dialog->ShowConflicts(); });
  CreateActionBar(1, {d_.set_default_action_, d_.reset_default_action_, nullptr, d_.toggle_allowed_action_, nullptr,
                      d_.conflicts_action_})
      ->SetVertSizeMode(0);
  PopLayout();
  ListCommands(tree, d_.set_default_action_, d_.reset_default_action_, d_.toggle_allowed_action_);
  d_.allow_dynamic_box_ = CreateCheckBox("Разрешить динамическую сортировку", nullptr);
  d_.invert_box_ = CreateCheckBox("Обратно сортированный список по умолчанию", nullptr);
  d_.filter_key_combo_ = CreateComboBox("Ключ фильтрации", 0, nullptr);
}

void TDSPropsPageBuilder::AttrPage() {
  TDSPropsDialog* dialog = &d_;
  TLayoutGuard guard;
  d_.attr_page_ = pages_->AddPage("Доп. настройка атрибутов", "attribute", nullptr);
  OpenLayout(d_.attr_page_, lkRow, 5, 4);
  PushLayout();
  OpenSubLayout(lkColumn, 0, 4);
  d_.add_option_action_ =
      MakeAction(dialog, "Добавить настройку для атрибута", "add", [dialog](TObject*) { dialog->AddOption(); });
  d_.delete_option_action_ =
      MakeAction(dialog, "Удалить настройку для атрибута", "delete", [dialog](TObject*) { dialog->DeleteOption(); });
  CreateActionBar(0, {d_.add_option_action_, d_.delete_option_action_});
  TQXTree* tree = CreateTree(true, "", 0);
  d_.attr_tree_ = tree;
  tree->AddColumn("Атрибуты", "", 200);
  tree->SetColumnsVisible(true);
  tree->SetItemWidth(200);
  // Bound here rather than through ListCommands because the editors beside this tree show the
  // selected option and must follow the selection. There is also no item command for a double
  // click.
  tree->OnSelectionChanged = [dialog](TObject*) {
    dialog->ShowSelectedOption();
    dialog->UpdateActions();
  };
  TQXPopupMenu* menu = d_.MenuFor(tree);
  TQXMenuItem::CreateForAction(menu, d_.add_option_action_);
  TQXMenuItem::CreateForAction(menu, d_.delete_option_action_);
  PopLayout();
  d_.attr_splitter_ = CreateSpacer(1);
  PushLayout();
  OpenSubLayout(lkColumn, 0, 4);
  d_.default_value_edit_ = CreateEdit("Значение по умолчанию", 1);
  d_.default_value_edit_->OnChange = [dialog](TObject*) { dialog->DefaultValueChanged(); };
  d_.must_init_box_ = CreateCheckBox("Значение должно быть\rинициализировано", nullptr);
  d_.no_link_init_box_ = CreateCheckBox("Запретить инициализацию по связи источников", [dialog](TObject*) {
    // Ignores changes made while ShowSelectedOption loads the box; otherwise showing an option
    // could write to it. The option is looked up at the time of the click, not captured, because
    // the selection changes during the dialog's life.
    if (TDSAttrOption* option = dialog->SelectedOption(); option != nullptr && !dialog->showing_option_)
      option->SetNoLinkInit(dialog->no_link_init_box_->Checked());
  });
  PopLayout();
}

void TDSPropsPageBuilder::LinksPage() {
  TDSPropsDialog* dialog = &d_;
  TLayoutGuard guard;
  d_.links_page_ = pages_->AddPage("Зависимости", "ref16", nullptr);
  OpenLayout(d_.links_page_, lkRow, 5, 4);
  // ShowLink depends on this order: 0 holds the master, 1 the reference and 2 the text of the
  // link's kinds.
  TQXTree* tree =
      CreateStripedTree({{"Источник данных", "ds", 150}, {"Ссылка", "ref16", 150}, {"Информация", "res>info", 400}});
  d_.link_tree_ = tree;
  d_.add_link_action_ = MakeAction(dialog, "Добавить зависимость", "add", [dialog](TObject*) { dialog->AddLink(); });
  d_.delete_link_action_ =
      MakeAction(dialog, "Удалить зависимость", "delete", [dialog](TObject*) { dialog->DeleteLink(); });
  d_.link_props_action_ =
      MakeAction(dialog, "Свойства зависимость", "view", [dialog](TObject*) { dialog->EditLink(); });
  CreateActionBar(1, {d_.add_link_action_, d_.delete_link_action_, nullptr, d_.link_props_action_});
  ListCommands(tree, d_.add_link_action_, d_.delete_link_action_, d_.link_props_action_);
}

void TDSPropsPageBuilder::VarsPage() {
  // This page is a ready panel of its own class, so it needs no layout here. BeforeShow gives it
  // the variables of the source.
  d_.vars_page_ = pages_->AddPageOfClass<TVarListPanel>(nullptr);
  d_.vars_page_->Mode = kVarModeLocal;
  d_.vars_page_->SetToolBarPlacement(2);
}

void TDSPropsPageBuilder::FilterPage() {
  TLayoutGuard guard;
  d_.filter_page_ = pages_->AddPage("Фильтр", "filter", nullptr);
  OpenLayout(d_.filter_page_, lkColumn, 5, 4);
  d_.use_filter_box_ = CreateCheckBox("Использовать фильтр", nullptr);
  d_.filter_panel_ = CreateLabelledControl<TFormulaTextPanel>("Значение фильтра", 1);
}

TDSPropsDialog::TDSPropsDialog(TComponent* owner) : TQXTreePageDialog(owner) {
  GetCaptionContainer()->SetText("Свойства источника данных");
  GetIconContainer()->SetImageName("ds");
  StoreState = true;
  // Both choices are members holding a function, so they can be replaced before the dialog runs.
  // An empty one turns its command into one that does nothing: AddOption and ChooseClassOfSource
  // test for it.
  ChooseAttr = ChooseAttrInEntityDialog;
  ChooseClass = ChooseClassInHierarchy;
  TQXTreePageControl* pages = PageControl();
  // The list of pages keeps its width; the pages take the rest.
  pages->Tree()->SetItemWidth(190);
  pages->Tree()->SetHorzSizeMode(2);
  TDSPropsPageBuilder builder(*this, pages);
  builder.MainPage();
  builder.ExtraPage();
  builder.ListPage();
  builder.AttrPage();
  builder.LinksPage();
  builder.VarsPage();
  builder.FilterPage();
  // These pointers are filled by the builder, so the list can be made only after the page calls
  // above. The same holds for the control that receives the focus.
  for (TControl* control : std::initializer_list<TControl*>{sort_tree_, attr_splitter_, link_tree_, vars_page_})
    StoredControls().push_back(control);
  SetBounds(Left(), Top(), 500, 420);
  SetFocusedControl(name_edit_);
}

TDSPropsDialog::~TDSPropsDialog() {
  // The items name the edited copies and the source's links.
  for (TQXTree* tree : {sort_tree_, attr_tree_, link_tree_})
    if (tree != nullptr) {
      // Deleting the selected item can change the selection, and the handler would then run
      // UpdateActions, which reads the items of all three trees while they are being cleared.
      tree->OnSelectionChanged = nullptr;
      ClearItems(tree);
    }
  // Saving happens in this body, before the base class destructors run, so the stored controls are
  // still there to be read.
  SaveStateOnce();
}

TQXPopupMenu* TDSPropsDialog::MenuFor(TQXTree* tree) {
  // The dialog owns the menu. Each call makes a new one and replaces the tree's OnMouseUp, so it
  // is meant to be called once per tree; the page methods then add the items to the menu it
  // returns.
  auto* menu = new TQXPopupMenu(this);
  tree->OnMouseUp = [tree, menu](TObject*, TMouseButton button, TShiftState, int x, int y) {
    if (button != mbRight) return;
    // The mouse position is relative to the tree, while the menu is opened at screen coordinates.
    const TPoint at = tree->ClientToScreen({x, y});
    menu->Popup(at.X, at.Y);
  };
  return menu;
}

void TDSPropsDialog::SetChosenClass(std::unique_ptr<TOMTypeAddr> class_addr) {
  class_addr_ = std::move(class_addr);
  // Options of attributes the new class does not have go (SetClass retargets them).
  if (options_ != nullptr && IsValidAddr(class_addr_.get())) options_->SetClass(OMGlobal()->TypeAddrID(*class_addr_));
  TOMType* type = TypeOf(class_addr_.get());
  class_field_->Text()->SetText(type != nullptr ? GetEntityCaption(type) : std::string());
}

void TDSPropsDialog::BeforeShow() {
  if (Source == nullptr) RaiseError("Не задан источник данных");
  // Shown again after Apply: the items name the copies about to be replaced.
  for (TQXTree* tree : {sort_tree_, attr_tree_, link_tree_}) ClearItems(tree);
  // A copy, so that changes to sortings, the filter key and the dynamic flag reach the source only
  // in Apply and are dropped on Cancel. It must be made before the sortings are filled, because
  // the rows name records inside it.
  sorting_ = Source->SortingProps().Clone();
  // Follows the flag stored in the source, the same one FillSortings reads, so a visible page and
  // a filled tree go together.
  PageControl()->SetPageVisible(list_page_, Source->IsList());
  name_edit_->SetTextSilently(Source->Name());
  SetChosenClass(Source->ClassAddr() != nullptr ? Source->ClassAddr()->Clone() : nullptr);
  depend_modify_box_->SetChecked(Source->DependModify());
  force_apply_box_->SetChecked(Source->ForceMasterModifyApply());
  auto_apply_combo_->SelectByData(static_cast<int64_t>(Source->AutoApplyMode));
  list_box_->SetChecked(Source->IsList());
  // Edited as a copy for the same reason as the sortings. FillOptions comes later and makes its
  // items from the records of this copy.
  options_ = Source->AttrOptions().Clone();
  // The options are those of the source's class.
  if (IsValidAddr(class_addr_.get())) options_->SetClass(OMGlobal()->TypeAddrID(*class_addr_));
  FillLinks();
  UpdateActions();
  FillFilterKeys();
  FillOptions();
  FillSortings();
  ShowSelectedOption();
  filter_key_combo_->SelectFirst();
  if (const TOMAttrAddr* key = sorting_->FilterKey(); key != nullptr && key->IsValid())
    for (size_t i = 0; i < filter_keys_.size(); ++i)
      if (filter_keys_[i]->Equals(*key)) filter_key_combo_->SelectByData(static_cast<int64_t>(i + 1));
  vars_page_->VarList = Source->Vars();
  filter_panel_->DataSource = Source;
  filter_panel_->SetText(Source->GetUserFilterText());
  use_filter_box_->SetChecked(Source->UserFilterUsed());
  allow_dynamic_box_->SetChecked(sorting_->AllowDynamic());
  invert_box_->SetChecked(Source->DefInvertList);
  filter_key_combo_->OnChange = [this](TObject*) { FilterKeyChanged(); };
  allow_dynamic_box_->OnChange = [this](TObject*) { sorting_->SetAllowDynamic(allow_dynamic_box_->Checked()); };
  TQXTreePageDialog::BeforeShow();
}

bool TDSPropsDialog::Apply() {
  if (!TQXTreePageDialog::Apply()) return false;
  // Raised before the first setter below, so a missing class leaves the source's properties as
  // they were. Links are not written here at all, because AddLink, DeleteLink and EditLink have
  // already changed them on the source.
  if (!IsValidAddr(class_addr_.get())) RaiseError("Класс не задан");
  Source->SetName(name_edit_->Text()->Text());
  Source->SetClassAddr(class_addr_->Clone());
  Source->SetDependModify(depend_modify_box_->Checked());
  Source->SetForceMasterModifyApply(force_apply_box_->Checked());
  Source->SetIsList(list_box_->Checked());
  Source->SetUserFilterText(filter_panel_->GetText());
  Source->SetUserFilterUsed(use_filter_box_->Checked());
  // Without a selected item the mode becomes 0, the value of the first row of kAutoApplyRows.
  Source->AutoApplyMode = static_cast<TAutoApplyMode>(auto_apply_combo_->SelectedItem() != nullptr
                                                          ? auto_apply_combo_->GetSelectedData()
                                                          : 0);
  // The source receives its own copy and the dialog keeps options_, which the items of the
  // attribute tree still name.
  Source->SetAttrOptions(options_->Clone());
  Source->SortingProps().Assign(*sorting_);
  Source->DefInvertList = invert_box_->Checked();
  return true;
}

// --- "Основные" ---

void TDSPropsDialog::ChooseClassOfSource() {
  if (!ChooseClass) return;
  std::unique_ptr<TOMTypeAddr> chosen = ChooseClass(*this, class_addr_.get());
  if (chosen != nullptr) SetChosenClass(std::move(chosen));
}

// --- "Список объектов" ---

void TDSPropsDialog::FillSortings() {
  {
    // The inner block ends the update before UpdateActions reads the selection of the refilled
    // tree.
    TUpdateScope update(sort_tree_);
    ClearItems(sort_tree_);
    // An object source's sortings stay as they are: its page is not shown.
    if (TOMType* type = Source->IsList() ? TypeOf(class_addr_.get()) : nullptr)
      for (TOMAttr* attr = nullptr; type->NextAttr(attr);) {
        if (!IsDSSortingAttr(*attr, false)) continue;
        // The row names the record inside sorting_, so ToggleAllowed changes the copy directly and
        // Apply needs no pass over the tree.
        TDSAttrProp* prop = sorting_->FindOrAdd(*attr->Address());
        auto* item = new TQXTreeItem(sort_tree_, "", "");
        item->SetEntity(prop);
        ShowSorting(item);
      }
  }
  UpdateActions();
}

void TDSPropsDialog::ShowSorting(TQXCustomTreeItem* item) {
  auto* prop = dynamic_cast<TDSAttrProp*>(item->Entity());
  if (prop == nullptr) return;
  const TOMAttrAddr* default_sort = sorting_->DefaultSortAttr();
  // Compares address values: the default is kept as a separate copy, made in SetDefaultSorting, so
  // its pointer never equals that of a row.
  const bool is_default = default_sort != nullptr && prop->AttrAddr != nullptr && default_sort->Equals(*prop->AttrAddr);
  ValueOf(item, 0)->GetImageContainer(0)->SetImageName(is_default ? "res>ok" : "");
  ShowEntityIn(item, 1, AttrOf(prop->AttrAddr.get()));
  ValueOf(item, 2)->GetImageContainer(0)->SetImageName(prop->Allowed() ? "checkbox#1" : "checkbox#0");
  sort_tree_->InvalidateItem(item);
}

TDSAttrProp* TDSPropsDialog::SelectedSorting() const {
  TQXCustomTreeItem* item = sort_tree_->GetSelected();
  return item != nullptr ? dynamic_cast<TDSAttrProp*>(item->Entity()) : nullptr;
}

void TDSPropsDialog::SetDefaultSorting() {
  TDSAttrProp* prop = SelectedSorting();
  if (prop == nullptr || prop->AttrAddr == nullptr) return;
  sorting_->SetDefaultSortAttr(prop->AttrAddr->Clone());
  // Fills the whole tree again because two rows can change: the previous default loses its mark
  // and the new one gains it.
  FillSortings();
}

void TDSPropsDialog::ResetDefaultSorting() {
  sorting_->SetDefaultSortAttr(nullptr);
  FillSortings();
}

void TDSPropsDialog::ToggleAllowed() {
  TDSAttrProp* prop = SelectedSorting();
  if (prop == nullptr) return;
  prop->SetAllowed(!prop->Allowed());
  // Only this row looks different now, so it alone is drawn again.
  ShowSorting(sort_tree_->GetSelected());
}

void TDSPropsDialog::ShowConflicts() {
  const TDSPropsDialogHooks& hooks = DSPropsDialogHooks();
  if (!hooks.ShowConflicts) return;
  // Receives the class and sortings as they stand in the dialog, including changes not applied
  // yet. The class goes as a copy because the hook takes ownership of it.
  hooks.ShowConflicts(*this, class_addr_ != nullptr ? class_addr_->Clone() : nullptr, *sorting_);
}

void TDSPropsDialog::FillFilterKeys() {
  filter_key_combo_->Clear();
  filter_keys_.clear();
  filter_key_combo_->AddItem("[не задано]", "", 0);
  if (TOMType* type = TypeOf(class_addr_.get()))
    for (TOMAttr* attr = nullptr; type->NextAttr(attr);) {
      if (!IsDSSortingAttr(*attr, true)) continue;
      filter_keys_.push_back(attr->Address()->Clone());
      // The data is the position in filter_keys_ plus one, taken after the push, as 0 is the row
      // for no key. The first attribute gets 1, and BeforeShow selects by the same rule.
      filter_key_combo_->AddItem(GetEntityCaption(attr), "", static_cast<int64_t>(filter_keys_.size()));
    }
}

void TDSPropsDialog::FilterKeyChanged() {
  const int64_t data = filter_key_combo_->SelectedItem() != nullptr ? filter_key_combo_->GetSelectedData() : 0;
  // Turns the data back into an index: 3 takes filter_keys_[2]. Both 0 and a value beyond the list
  // clear the filter key.
  const bool listed = data >= 1 && data <= static_cast<int64_t>(filter_keys_.size());
  sorting_->SetFilterKey(listed ? filter_keys_[static_cast<size_t>(data - 1)]->Clone() : nullptr);
}

// --- "Доп. настройка атрибутов" ---

TQXCustomTreeItem* TDSPropsDialog::AddOptionItem(TDSAttrOption* option) {
  auto* item = new TQXTreeItem(attr_tree_, "", "");
  item->SetEntity(option);
  ShowEntityIn(item, 0, AttrOf(option->AttrAddr()));
  return item;
}

void TDSPropsDialog::FillOptions() {
  TUpdateScope update(attr_tree_);
  ClearItems(attr_tree_);
  for (int i = 0; i < options_->Count(); ++i) AddOptionItem(options_->Item(i));
  // Selects an item when possible, so that the editors beside the tree have an option to show at
  // once.
  attr_tree_->SelectFirstIfNone();
}

TDSAttrOption* TDSPropsDialog::SelectedOption() const {
  TQXCustomTreeItem* item = attr_tree_->GetSelected();
  return item != nullptr ? dynamic_cast<TDSAttrOption*>(item->Entity()) : nullptr;
}

void TDSPropsDialog::ShowSelectedOption() {
  TDSAttrOption* option = SelectedOption();
  // The controls below belong to whichever option is selected, so loading them must not count as
  // an edit. The flag stops the handlers of the default value and of the link initialization box;
  // the third control has its handler detached instead.
  showing_option_ = true;
  must_init_box_->OnChange = nullptr;
  try {
    default_value_edit_->SetEnabled(option != nullptr);
    must_init_box_->SetEnabled(option != nullptr);
    no_link_init_box_->SetEnabled(option != nullptr);
    if (option == nullptr) {
      default_value_edit_->Text()->SetInputTemplate("*");
      default_value_edit_->SetTextSilently("");
      must_init_box_->SetChecked(false);
      no_link_init_box_->SetChecked(false);
    } else {
      std::string input_template;
      if (TOMAttr* attr = AttrOf(option->AttrAddr())) attr->InputTemplate(input_template);
      // The template of the attribute controls how the value is entered. An attribute that cannot
      // be resolved, or one without a template, gets "*", the same as when no option is selected.
      default_value_edit_->Text()->SetInputTemplate(input_template.empty() ? "*" : input_template);
      const TAtomValue* value = option->DefaultValue();
      // A missing default and a null one look the same here: an empty text.
      default_value_edit_->SetTextByTemplateSilently(value != nullptr && !value->IsNull() ? value->GetText()
                                                                                            : std::string());
      must_init_box_->SetChecked(option->MustInit());
      no_link_init_box_->SetChecked(option->NoLinkInit());
    }
  } catch (...) {
    // Left set, the flag would make the handlers ignore every later edit, so it is cleared before
    // the exception goes on.
    showing_option_ = false;
    throw;
  }
  showing_option_ = false;
  must_init_box_->OnChange = [this](TObject*) {
    if (TDSAttrOption* selected = SelectedOption()) selected->SetMustInit(must_init_box_->Checked());
  };
}

void TDSPropsDialog::DefaultValueChanged() {
  TDSAttrOption* option = SelectedOption();
  TOMAttr* attr = option != nullptr ? AttrOf(option->AttrAddr()) : nullptr;
  if (attr == nullptr || showing_option_) return;
  // A new value is made for the attribute's type on each change and handed to the option only
  // after the text was read, so the option never holds a half-read value.
  std::unique_ptr<TAtomValue> value = ValueEngine().NewAtomForAttr(attr->Decl);
  if (value == nullptr) return;
  // A text the type cannot read raises here; the option keeps its value.
  value->SetText(default_value_edit_->Text()->GetValueByTemplate());
  option->SetDefaultValue(std::move(value));
}

void TDSPropsDialog::AddOption() {
  if (!IsValidAddr(class_addr_.get()) || !ChooseAttr) return;
  std::unique_ptr<TOMAttrAddr> chosen = ChooseAttr(*this, *class_addr_);
  // An attribute has at most one option: choosing one that is already listed changes nothing, nor
  // does cancelling the choice.
  if (chosen == nullptr || options_->Find(*chosen) != nullptr) return;
  auto option = std::make_unique<TDSAttrOption>();
  option->SetAttrAddr(std::move(chosen));
  // The pointer is taken before ownership moves into options_, since the new item still has to
  // name the record. The class chosen in the dialog, not the one in the source, limits which
  // attributes are offered.
  TDSAttrOption* added = option.get();
  options_->Add(std::move(option));
  attr_tree_->SetSelected(AddOptionItem(added));
  ShowSelectedOption();
  UpdateActions();
}

void TDSPropsDialog::DeleteOption() {
  TDSAttrOption* option = SelectedOption();
  if (option == nullptr) return;
  // The item goes first, while the option it names still exists; Remove then takes the option out
  // of the copy. The reverse order would leave a tree item naming a removed record.
  delete attr_tree_->GetSelected();
  options_->Remove(option);
  ShowSelectedOption();
  UpdateActions();
}

// --- "Зависимости" ---

void TDSPropsDialog::ShowLink(TQXCustomTreeItem* item) {
  auto* link = dynamic_cast<TDSLink*>(item->Entity());
  if (link == nullptr) return;
  // A static link not bound yet names its master by its index in the source's directory.
  TCustomDataSource* master = link->Master();
  if (master == nullptr && link->IsStatic() && Source->Directory() != nullptr)
    master = Source->Directory()->Source(static_cast<int32_t>(link->StaticMasterIndex()));
  if (master != nullptr) SetControlEntity(item, master, kEntityIcon | kEntityCaption);
  // Runs even when no master was found, so the reference and the kinds are shown for such a link
  // too.
  ShowEntityIn(item, 1, link->MasterRefAddr());
  ValueOf(item, 2)->GetTextContainer()->SetText(link->KindsText());
  link_tree_->InvalidateItem(item);
}

TQXCustomTreeItem* TDSPropsDialog::AddLinkItem(TDSLink* link) {
  auto* item = new TQXTreeItem(link_tree_, "", "");
  item->SetEntity(link);
  ShowLink(item);
  return item;
}

void TDSPropsDialog::FillLinks() {
  TUpdateScope update(link_tree_);
  ClearItems(link_tree_);
  // Lists every master link of the source, static or not. Those that are not static are for
  // viewing only: the delete and edit commands refuse them.
  for (int i = 0; i < Source->MasterLinks().Count(); ++i) AddLinkItem(Source->MasterLinks().Link(i));
}

TDSLink* TDSPropsDialog::SelectedLink() const {
  TQXCustomTreeItem* item = link_tree_->GetSelected();
  return item != nullptr ? dynamic_cast<TDSLink*>(item->Entity()) : nullptr;
}

void TDSPropsDialog::AddLink() {
  const TDSPropsDialogHooks& hooks = DSPropsDialogHooks();
  if (!hooks.CreateLink || Source == nullptr) return;
  TCustomDataSource* master = nullptr;
  std::unique_ptr<TOMAttrAddr> ref_addr;
  if (!hooks.CreateLink(*this, *Source, master, ref_addr)) return;
  // The link is created in the source at once. No item is added when the source returns none.
  if (TDSLink* link = Source->AddLink(master, ref_addr.get(), true)) link_tree_->SetSelected(AddLinkItem(link));
  UpdateActions();
}

void TDSPropsDialog::DeleteLink() {
  TDSLink* link = SelectedLink();
  if (link == nullptr || !link->IsStatic()) return;
  // The item is removed before the link it names, as in DeleteOption. The link was read into a
  // local first, because the selection is gone after this line.
  delete link_tree_->GetSelected();
  Source->DeleteLink(link);
  UpdateActions();
}

void TDSPropsDialog::EditLink() {
  TDSLink* link = SelectedLink();
  const TDSPropsDialogHooks& hooks = DSPropsDialogHooks();
  if (link == nullptr || !link->IsStatic() || !hooks.EditLink) return;
  hooks.EditLink(*this, *link);
  // Drawn again whether or not the dialog was confirmed; after a cancel the row simply shows the
  // same values.
  ShowLink(link_tree_->GetSelected());
}

void TDSPropsDialog::UpdateActions() {
  const bool sorting = SelectedSorting() != nullptr;
  set_default_action_->SetEnabled(sorting);
  toggle_allowed_action_->SetEnabled(sorting);
  // Clearing the default works on sorting_ as a whole and needs no selected row.
  reset_default_action_->SetEnabled(true);
  const TDSPropsDialogHooks& hooks = DSPropsDialogHooks();
  // Visibility depends on whether a hook is set, while the enabled state depends on the selection.
  // The two are independent, so a command with a hook can be visible but disabled.
  conflicts_action_->SetVisible(static_cast<bool>(hooks.ShowConflicts));
  delete_option_action_->SetEnabled(SelectedOption() != nullptr);
  TDSLink* link = SelectedLink();
  // Both link commands need a static link. DeleteLink and EditLink repeat this test, since a
  // double click or Enter also leads to the edit command.
  const bool static_link = link != nullptr && link->IsStatic();
  add_link_action_->SetVisible(static_cast<bool>(hooks.CreateLink));
  delete_link_action_->SetEnabled(static_link);
  link_props_action_->SetVisible(static_cast<bool>(hooks.EditLink));
  link_props_action_->SetEnabled(static_link);
}

}  // namespace qx
