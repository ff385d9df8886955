/*
 * Builds the form designer's dialogs around data sources: listing, creating and picking sources,
 * making and changing the links between them, and showing which sortings are lacking. A caller
 * fills a dialog's public fields, runs it through RunDSDialog and reads the fields back after a
 * true result. Choices of classes and references go through ChooseIn, which hands over a copy that
 * the caller owns. What was chosen lives in fields of the dialog and the controls only show it, so
 * a change is stored first and then displayed.
 */
#include "formdesigner/placing/ds_dialogs.h"

#include <utility>

#include "controls/core/qx_object.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/prop_dialogs.h"
#include "controls/widgets/popup_menu.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/entity_icons.h"
#include "forms/design/ds_list_tree.h"
#include "metaedit/constructor/sortings.h"
#include "metaedit/persist/entity_captions.h"
#include "model/declared/declaration.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "modeldesigner/dialogs/sorting_pages.h"
#include "platform/scope_close.h"
#include "runtime/client/client_app.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/records/distributed_maker.h"
#include "runtime/scenario/scenario_entity.h"

namespace qx {

namespace {

// The standard type every user class derives from.
constexpr int32_t kClassTypeId = 29;

// A static inside the function is built on first use, so an editor can be set during start-up
// whatever the order in which other globals are made. It is empty until then, and EditSource
// checks for that.
TDSPropsEditor& PropsEditor() {
  static TDSPropsEditor editor;
  return editor;
}

std::string SourceCaption(const TCustomDataSource* source) {
  std::string text;
  if (source != nullptr) source->GetCaption(text);
  return text;
}

// A missing or invalid address shows as an empty field; its caption is never asked for.
std::string AddrCaption(const TOMAddr* addr) {
  return addr != nullptr && addr->IsValid() ? GetEntityCaption(addr) : std::string();
}

// The column of the item shows the entity's icon and caption (nil: nothing).
void ShowInColumn(TQXTreeItem* item, int32_t column, const TObject* entity) {
  // The cast is unchecked: the column must exist and its cell must be a TQXItemValue.
  auto* value = static_cast<TQXItemValue*>(item->GetValue(column));
  value->GetImageContainer(0)->SetImage(entity != nullptr ? GetEntityIcon(entity) : nullptr);
  value->GetTextContainer()->SetText(entity != nullptr ? GetEntityCaption(entity) : std::string());
}

void ShowText(TQXTreeItem* item, int32_t column, const std::string& text, const std::string& image) {
  auto* value = static_cast<TQXItemValue*>(item->GetValue(column));
  value->GetImageContainer(0)->SetImageName(image);
  value->GetTextContainer()->SetText(text);
}

// Right click on the tree pops the menu up.
void PopupOnRightClick(TQXPopupMenu* menu, intptr_t param) {
  // The signal carries the click as an integer that holds a pointer to TClickInfo.
  const auto* info = reinterpret_cast<const TClickInfo*>(param);
  if (info == nullptr || info->Button != mbRight) return;
  menu->Popup(info->ScreenPoint.X, info->ScreenPoint.Y);
}

// A dialog made without owner, the current layout kept for the caller.
template <class T>
std::unique_ptr<T> NewDialog() {
  TLayoutScope scope;
  return std::unique_ptr<T>(new T(nullptr));
}

// The designer's choice among model entities and addresses in a plain selection dialog of the
// name and caption next to the target: a copy of the chosen address, nil on Cancel.
std::unique_ptr<TCustomValue> ChooseIn(const std::string& name, const std::string& caption,
                                       const std::vector<TOMEntity*>& entities, const std::vector<const TOMAddr*>& addrs,
                                       TObject* target, TWinControl* parent) {
  // The dialog only borrows the caller's two vectors, and it is destroyed before this function
  // returns. The chosen address is cloned while the dialog still lives, so the result depends on
  // neither the dialog nor the vectors.
  std::unique_ptr<TOMSelectDialog> dialog = NewDialog<TOMSelectDialog>();
  dialog->SetName(name);
  dialog->GetCaptionContainer()->SetText(caption);
  dialog->Items = &entities;
  dialog->Addrs = &addrs;
  if (!RunDSDialog(*dialog, target, parent)) return nullptr;
  const TOMAddr* chosen = dialog->GetSelectedValue();
  return chosen != nullptr ? TCustomValue::Clone(chosen) : nullptr;
}

// Offers the references by bare pointer, so refs keeps owning them and the result is a separate
// copy.
std::unique_ptr<TOMAttrAddr> ChooseLinkRef(const TAttrAddrList& refs, TObject* target, TWinControl* parent) {
  std::vector<const TOMAddr*> addrs;
  for (const auto& ref : refs) addrs.push_back(ref.get());
  std::unique_ptr<TCustomValue> chosen = ChooseIn("SelectAttrForDSLink", "Укажите ссылку для связи", {}, addrs, target, parent);
  // The cast is tested before ownership moves: on a wrong type or a cancel, chosen still owns its
  // value and frees it; otherwise release() stops it from deleting what the returned pointer now
  // owns.
  auto* attr = dynamic_cast<TOMAttrAddr*>(chosen.get());
  if (attr == nullptr) return nullptr;
  chosen.release();
  return std::unique_ptr<TOMAttrAddr>(attr);
}

// Looks the attribute up afresh from the identifiers in the address. Callers must expect nil, for
// instance when the class cannot be found.
TOMAttr* AttrOfAddr(const TOMAttrAddr* addr) {
  TOMType* owner = ClassOfAddr(addr);
  return owner != nullptr ? owner->AttrByID(addr->IDA) : nullptr;
}

// An action anchors at the control that invoked it; run from code or by a shortcut (no control, or
// a menu item) it anchors nothing, and a window placed next to it is centred instead.
TObject* AnchorOrNil(TObject* target) {
  // The control is looked up only for the test. An action with a usable control is itself
  // returned, not the control, while a nil target or an action without one ends as nil, because
  // casting nil gives nil.
  TObject* anchor = target;
  if (auto* action = dynamic_cast<TQXCustomAction*>(target)) anchor = action->Target();
  return dynamic_cast<TWinControl*>(anchor) != nullptr || dynamic_cast<TQXObject*>(anchor) != nullptr ? target : nullptr;
}

// The loop ends only because deleting an item takes it out of the tree's list. Callers drop their
// own pointers to the items first.
void FreeItems(TQXCustomTree* tree) {
  while (tree->Items()->Count() > 0) delete tree->Items()->GetItem(tree->Items()->Count() - 1);
}

}  // namespace

bool RunDSDialog(TQXCustomDialog& dialog, TObject* target, TWinControl* parent) {
  // Without a parent the application's main panel serves, and the main window when there is no
  // application or no panel.
  if (parent == nullptr) {
    TClientApplication* app = ClientApplication();
    parent = app != nullptr && app->GetMainPanel() != nullptr ? app->GetMainPanel() : MainWindow();
  }
  dialog.SetParent(parent);
  dialog.SetTarget(AnchorOrNil(target));
  return dialog.Execute();
}

void SetDSPropsEditor(TDSPropsEditor editor) { PropsEditor() = std::move(editor); }

const TDSPropsEditor& GetDSPropsEditor() { return PropsEditor(); }

// --- TDSListDialog ---

TDSListDialog::TDSListDialog(TComponent* owner) : TQXCustomListDialog(owner) {
  GetCaptionContainer()->SetText("Список предоставляемых источников данных");
  GetIconContainer()->SetImageName("ds");
  StoreState = true;
  // Toolbar and menu share these action objects, and the properties action also serves double
  // click and Enter, so UpdateActions sets the state in one place.
  add_action_ = TQXAction::CreateCategorized(this, "", "Добавить", "Добавить новый источник данных", "add",
                                            [this](TObject*) { AddSource(); });
  delete_action_ = TQXAction::CreateCategorized(this, "", "Удалить", "Удалить источник данных", "delete",
                                               [this](TObject*) { DeleteSource(); });
  props_action_ = TQXAction::CreateCategorized(this, "", "Свойства", "Свойства источника данных", "view",
                                              [this](TObject*) { EditSource(); });
  menu_ = new TQXPopupMenu(this);
  for (TQXAction* action : {add_action_, delete_action_, props_action_}) ToolBar()->AddAction(action);
  TQXMenuItem::CreateForAction(menu_, add_action_);
  TQXMenuItem::CreateForAction(menu_, delete_action_);
  TQXMenuItem::CreateSeparator(menu_);
  TQXMenuItem::CreateForAction(menu_, props_action_);
  Tree()->SetListStyle();
  Tree()->AddColumn("Имя", "", 100);
  Tree()->AddColumn("Класс", "", 100);
  Tree()->AddColumn("Зависимости", "", 400);
  Tree()->SetColumnsVisible(true);
  Tree()->DblClickAction = props_action_;
  Tree()->EnterAction = props_action_;
  Tree()->ClickSignal()->Connect(SignalMethod<&TDSListDialog::TreeClicked>(this));
  Tree()->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  show_all_box_ = CreateCheckBox("Показать все доступные источники формы", [this](TObject*) { Fill(); });
  // The box is hidden but still read: Fill passes its negated tick, so with the box ticked
  // GetDataSources receives false.
  show_all_box_->SetChecked(true);
  show_all_box_->SetVisible(false);
  SetBounds(Left(), Top(), 500, Height());
}

// Saved here rather than left to a base destructor, by which time this class's members are gone
// and virtual calls no longer reach it.
TDSListDialog::~TDSListDialog() { SaveStateOnce(); }

void TDSListDialog::TreeClicked(TObject*, intptr_t param) { PopupOnRightClick(menu_, param); }

// Maps the selected row to its source through items_. No selection, or a row that is not listed
// there, gives nil.
TCustomDataSource* TDSListDialog::GetSelectedDS() const {
  TQXCustomTreeItem* selected = Tree()->GetSelected();
  for (const auto& [item, source] : items_)
    if (selected != nullptr && item == selected) return source;
  return nullptr;
}

// The reverse lookup of GetSelectedDS; nil when the source has no row.
TQXTreeItem* TDSListDialog::ItemOf(const TCustomDataSource* source) const {
  for (const auto& [item, listed] : items_)
    if (listed == source) return item;
  return nullptr;
}

// Gives the name, class and dependencies cells in that order, or an empty vector when the source
// is not listed.
std::vector<std::string> TDSListDialog::ItemTexts(const TCustomDataSource* source) const {
  std::vector<std::string> texts;
  if (TQXTreeItem* item = ItemOf(source))
    for (int32_t column = 0; column < 3; ++column)
      texts.push_back(static_cast<TQXItemValue*>(item->GetValue(column))->GetTextContainer()->Text());
  return texts;
}

// Rewrites all three cells from the source, so it serves both a new row and one whose source was
// just edited. The source must not be nil.
void TDSListDialog::ShowItem(TQXTreeItem* item, TCustomDataSource* source) {
  ShowText(item, 0, SourceCaption(source), source->IsList() ? "scroll" : "object");
  ShowInColumn(item, 1, ClassOfAddr(source->ClassAddr()));
  // Joins the masters' captions with commas and keeps a place for a link without a master: a
  // master "A" followed by such a link gives "A, [нет источника]".
  std::string masters;
  for (int32_t i = 0; i < source->MasterLinks().Count(); ++i) {
    TCustomDataSource* master = source->MasterLinks().Link(i)->Master();
    if (!masters.empty()) masters += ", ";
    masters += master != nullptr ? SourceCaption(master) : "[нет источника]";
  }
  ShowText(item, 2, masters, "");
}

TQXTreeItem* TDSListDialog::AddItem(TCustomDataSource* source) {
  auto* item = new TQXTreeItem(Tree(), "", "");
  // The pair is what ties row and source together: both lookups, editing and deleting depend on
  // it.
  items_.emplace_back(item, source);
  ShowItem(item, source);
  return item;
}

void TDSListDialog::Fill() {
  TUpdateScope update(Tree());
  // The order matters: selection and pairs go before the rows are freed, so a selection handler
  // that runs meanwhile finds no pair pointing to a deleted row.
  Tree()->ClearSelection();
  items_.clear();
  FreeItems(Tree());
  if (Entity != nullptr) {
    // This list is gone after the block while items_ keeps bare pointers, so the sources must live
    // on without it for as long as they are shown.
    std::unique_ptr<TDSList> sources = Entity->GetDataSources(!show_all_box_->Checked());
    for (int32_t i = 0; i < sources->Count(); ++i)
      if (TCustomDataSource* source = sources->GetSource(i)) AddItem(source);
  }
}

void TDSListDialog::BeforeShow() {
  TQXCustomListDialog::BeforeShow();
  Fill();
  // Called directly, so the buttons are right even if filling caused no selection change, as with
  // an empty list.
  UpdateActions();
}

void TDSListDialog::UpdateActions() {
  TCustomDataSource* selected = GetSelectedDS();
  add_action_->SetEnabled(true);
  // The caption names the source that AddSource will take as master: with "Orders" selected it
  // reads Добавить относительно "Orders", and with nothing selected the plain word.
  add_action_->SetCaption(selected != nullptr ? "Добавить относительно \"" + SourceCaption(selected) + "\"" : "Добавить");
  delete_action_->SetEnabled(selected != nullptr);
  props_action_->SetEnabled(selected != nullptr);
}

void TDSListDialog::AddSource() {
  if (Entity == nullptr) return;
  // Taken before the dialog runs and used again for the link, so both refer to the same source
  // whatever happens to the selection meanwhile.
  TCustomDataSource* master = GetSelectedDS();
  std::unique_ptr<TDSCreateDialog> dialog = NewDialog<TDSCreateDialog>();
  dialog->MasterSource = master;
  if (!RunDSDialog(*dialog, add_action_, Parent())) return;
  TCustomDataSource* source = Entity->AddDataSource(true);
  if (source == nullptr) return;
  // Until release() below, an exception in any step deletes the half-made source. Afterwards it is
  // left to live on in the entity.
  std::unique_ptr<TCustomDataSource> held(source);
  {
    // Class, name and kind are set under one hold on the maker. The hold ends with the block,
    // before the link is added, so the link is made on a source that already has its class.
    TUpdateHold hold(source->Maker());
    if (dialog->ClassAddr != nullptr) source->SetClassAddr(dialog->ClassAddr->Clone());
    source->SetName(dialog->DSName);
    // 1 is the data of the list entry in the dialog's type box; 0 stands for a single object.
    source->SetIsList(dialog->IsList == 1);
  }
  // Without a master or a valid reference the source is still added, just unlinked.
  if (master != nullptr && IsValidAddr(dialog->RefAddr())) source->AddLink(master, dialog->RefAddr(), true);
  held.release();
  TQXTreeItem* item = AddItem(source);
  // The new row becomes the only selection, so adding again straight away would be relative to the
  // new source.
  Tree()->ClearSelection();
  Tree()->SetSelected(item);
  UpdateActions();
}

void TDSListDialog::DeleteSource() {
  TCustomDataSource* source = GetSelectedDS();
  if (source == nullptr || !Confirm("Удаление источника данных", "Вы уверены ?", dynamic_cast<TComponent*>(AnchorOrNil(delete_action_)))) return;
  // The row is found first because ItemOf searches items_. The pair is erased before the row and
  // the source are deleted, so no lookup can return a dead pointer.
  TQXTreeItem* item = ItemOf(source);
  Tree()->ClearSelection();
  std::erase_if(items_, [source](const auto& entry) { return entry.second == source; });
  delete item;
  delete source;
  UpdateActions();
}

void TDSListDialog::EditSource() {
  TCustomDataSource* source = GetSelectedDS();
  // With no editor set the action does nothing. A true result redraws just this row; false leaves
  // it as it was.
  if (source == nullptr || !GetDSPropsEditor()) return;
  if (GetDSPropsEditor()(*source, props_action_, Parent())) ShowItem(ItemOf(source), source);
}

// --- TDSCreateDialog ---

TDSCreateDialog::TDSCreateDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Создание источника данных");
  GetIconContainer()->SetImageName("ds::::new");
  // The page panel's layout is current only while the fields are made; the former one is put back
  // at the end, so controls added later do not land among the fields.
  TQXLayout* client = CurrentLayout();
  OpenLayout(PagePanel(), lkColumn, -1, 4);
  // Has no choosing handler: the master is given by the caller and cannot be changed here.
  master_field_ = CreateDataField("", "Относительно источника", 1, nullptr);
  master_field_->SetOption(poReadOnly, true);
  name_edit_ = CreateEdit("Имя", 1);
  class_field_ = CreateDataField("view", "Класс", 1, [this](TObject*) { ChooseClass(); });
  class_field_->SetOption(poReadOnly, true);
  ref_field_ = CreateDataField("view", "Связь через ссылку", 1, [this](TObject*) { ChooseRef(); });
  ref_field_->SetOption(poReadOnly, true);
  type_box_ = CreateComboBox("Тип", 1, nullptr);
  // The last argument is the entry's data, which Apply hands on as IsList: 0 for an object, 1 for
  // a list.
  type_box_->AddItem("Объектный", "object", 0);
  type_box_->AddItem("Списковый", "scroll", 1);
  SetCurrentLayout(client);
  SetBounds(Left(), Top(), 300, Height());
}

TDSCreateDialog::~TDSCreateDialog() = default;

void TDSCreateDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  master_field_->Text()->SetText(SourceCaption(MasterSource));
  // Without a master there is nothing to link to, so both rows disappear together with their
  // labels, which are separate controls.
  for (TQXCustomPanel* row : {static_cast<TQXCustomPanel*>(master_field_), static_cast<TQXCustomPanel*>(ref_field_)}) {
    row->SetVisible(MasterSource != nullptr);
    if (TQXImagePanel* label = GetControlLabel(row)) label->SetVisible(MasterSource != nullptr);
  }
  UpdateState();
  // Comes last, since the height needed depends on which rows are visible.
  FitHeightToMinSize();
}

// Reads the type box, lets UpdateDSCreateState work out reference, type and what may be chosen
// from the two classes, then shows the outcome. The box has to be read first, or the user's choice
// would be overwritten by the old state.
void TDSCreateDialog::UpdateState() {
  state_.Type = type_box_->GetItemIndex();
  UpdateDSCreateState(MasterSource != nullptr ? ClassOfAddr(MasterSource->ClassAddr()) : nullptr, class_addr_.get(),
                      state_);
  class_field_->Text()->SetText(AddrCaption(class_addr_.get()));
  ref_field_->Text()->SetText(AddrCaption(state_.Ref.get()));
  ref_field_->SetEnabled(state_.RefEnabled);
  type_box_->SetItemIndex(state_.Type);
  type_box_->SetDropDownEnabled(state_.TypeChoosable);
}

void TDSCreateDialog::SetClass(std::unique_ptr<TOMTypeAddr> class_addr) {
  class_addr_ = std::move(class_addr);
  // A reference belongs to the class it was chosen for, so it is dropped before the state is
  // worked out again.
  state_.Ref.reset();
  UpdateState();
}

void TDSCreateDialog::SetRef(std::unique_ptr<TOMAttrAddr> ref_addr) {
  state_.Ref = std::move(ref_addr);
  UpdateState();
}

// With a master, only classes that can be linked to its class are offered. Without one, it offers
// every type that is not deleted and derives from the standard class type; if that type cannot be
// found, the list is empty.
void TDSCreateDialog::ChooseClass() {
  std::vector<TOMType*> classes;
  if (MasterSource != nullptr) {
    GetLinkingClasses(ClassOfAddr(MasterSource->ClassAddr()), classes);
  } else if (TOMType* root = OMGlobal() != nullptr ? OMGlobal()->TypeByID(kClassTypeId) : nullptr) {
    // NextType starts from nil and moves the pointer on until it returns false.
    for (TOMType* type = nullptr; OMGlobal()->NextType(type);)
      if (!type->IsDeleted() && type->Decl->ISA(root->Decl)) classes.push_back(type);
  }
  // A vector of TOMType pointers does not convert to a vector of TOMEntity pointers, hence the
  // copy.
  std::vector<TOMEntity*> entities(classes.begin(), classes.end());
  std::unique_ptr<TCustomValue> chosen = ChooseIn("SelectClassForNewDSDialog", "Укажите класс", entities, {},
                                                  class_field_, Parent());
  // On Cancel chosen is nil, the cast gives nil as well, and the former class stays.
  if (auto* type_addr = dynamic_cast<TOMTypeAddr*>(chosen.get())) SetClass(type_addr->Clone());
}

void TDSCreateDialog::ChooseRef() {
  TOMType* master_class = MasterSource != nullptr ? ClassOfAddr(MasterSource->ClassAddr()) : nullptr;
  TOMType* cls = ClassOfAddr(class_addr_.get());
  TAttrAddrList refs;
  // Both calls gather into the same list, so the user picks from the two sets at once.
  CollectLinkRefs(master_class, cls, false, refs);
  CollectLinkRefs(master_class, cls, true, refs);
  if (std::unique_ptr<TOMAttrAddr> chosen = ChooseLinkRef(refs, ref_field_, Parent())) SetRef(std::move(chosen));
}

bool TDSCreateDialog::Apply() {
  // The base dialog may refuse, and then the public result fields keep their old values.
  if (!TQXPropDialog::Apply()) return false;
  DSName = name_edit_->Text()->Text();
  ClassAddr = IsValidAddr(class_addr_.get()) ? class_addr_->Clone() : nullptr;
  // With no type selected the source counts as a single object.
  IsList = type_box_->SelectedItem() != nullptr ? static_cast<int32_t>(type_box_->GetSelectedData()) : 0;
  return true;
}

// --- TDSSelectDialog ---

TDSSelectDialog::TDSSelectDialog(TComponent* owner) : TQXCustomDialog(owner) {
  GetCaptionContainer()->SetText("Выбор источника значения");
  GetIconContainer()->SetImageName("ds::::view");
  tree_ = CreateInLayout<TDSListTree>();
  // Double click and Enter act as OK, and UpdateOk turns that action off while no source is
  // selected.
  tree_->DblClickAction = OkAction();
  tree_->EnterAction = OkAction();
  tree_->OnSelectionChanged = [this](TObject*) { UpdateOk(); };
  show_all_box_ = CreateCheckBox("Показать все источники", [this](TObject*) { Fill(); });
  SetBounds(Left(), Top(), 200, 200);
  FocusControl(tree_);
}

TDSSelectDialog::~TDSSelectDialog() {
  // The tree refers to the list the dialog owns: it lets go first.
  tree_->SetDSList(nullptr);
}

TCustomDataSource* TDSSelectDialog::GetSelectedDS() const { return tree_->GetSelectedDS(); }

void TDSSelectDialog::UpdateOk() { OkAction()->SetEnabled(GetSelectedDS() != nullptr); }

void TDSSelectDialog::Fill() {
  // Remembered before the list is swapped, so changing the filter box does not lose the selection.
  TCustomDataSource* kept = GetSelectedDS();
  if (List != nullptr) {
    tree_->SetDSList(List);
  } else {
    std::unique_ptr<TDSList> sources = Entity != nullptr ? Entity->GetDataSources(!show_all_box_->Checked()) : nullptr;
    // The tree moves to the new list before own_list_ is replaced. The assignment destroys the
    // previous list, which the tree would otherwise still refer to.
    tree_->SetDSList(sources.get());
    own_list_ = std::move(sources);
  }
  // The kept source may be absent from the new list, or nil on the first filling; then the first
  // row is selected, if there is one.
  tree_->SelectDS(kept);
  if (GetSelectedDS() == nullptr && tree_->Items()->Count() > 0) tree_->SetSelected(tree_->Items()->GetItem(0));
  UpdateOk();
}

void TDSSelectDialog::BeforeShow() {
  TQXCustomDialog::BeforeShow();
  // The box only affects sources fetched from the entity, so it is hidden when the caller supplies
  // a fixed list.
  show_all_box_->SetVisible(List == nullptr);
  Fill();
}

// --- TDSLinkCreateDialog ---

TDSLinkCreateDialog::TDSLinkCreateDialog(TComponent* owner) : TQXPropDialog(owner) {
  TQXLayout* client = CurrentLayout();
  OpenLayout(PagePanel(), lkColumn, -1, 4);
  master_field_ = CreateDataField("view", "Источник данных", 0, [this](TObject*) { ChooseMaster(); });
  master_field_->SetOption(poReadOnly, true);
  ref_field_ = CreateDataField("view", "Ссылка", 0, [this](TObject*) { ChooseRef(); });
  ref_field_->SetOption(poReadOnly, true);
  SetCurrentLayout(client);
  SetBounds(Left(), Top(), 300, Height());
}

TDSLinkCreateDialog::~TDSLinkCreateDialog() = default;

void TDSLinkCreateDialog::ShowValues() {
  master_field_->Text()->SetText(SourceCaption(MasterSource));
  ref_field_->Text()->SetText(AddrCaption(RefAddr.get()));
  // References depend on the master, so none can be chosen before it is known.
  ref_field_->SetEnabled(MasterSource != nullptr);
}

// A new master makes the old reference meaningless, so it is replaced by the first one available
// between the two sources, or left empty when there is none. This holds even if the same master is
// picked again.
void TDSLinkCreateDialog::SetMaster(TCustomDataSource* master) {
  MasterSource = master;
  RefAddr.reset();
  if (master != nullptr && Source != nullptr) {
    TAttrAddrList refs;
    GetLinkRefs(*master, *Source, refs);
    if (!refs.empty()) RefAddr = std::move(refs.front());
  }
  ShowValues();
}

void TDSLinkCreateDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  // Shown again (after Apply) the dialog keeps what was chosen.
  if (prepared_) {
    ShowValues();
    return;
  }
  // Set on the first showing, so the titles and the initial master are worked out once and a later
  // showing cannot replace the user's choice.
  prepared_ = true;
  // A master given by the caller means an existing link is being changed. This must be read before
  // SetMaster below, which fills the same field.
  const bool changing = MasterSource != nullptr;
  GetCaptionContainer()->SetText(changing ? "Изменение связи" : "Создание связи");
  GetIconContainer()->SetImageName(changing ? "ref16:::::view" : "ref16:::::new");
  if (!changing && Source != nullptr) {
    std::vector<TCustomDataSource*> masters;
    GetPossibleMasters(*Source, masters);
    if (!masters.empty()) SetMaster(masters.front());
  }
  ShowValues();
  FitHeightToMinSize();
}

void TDSLinkCreateDialog::ChooseMaster() {
  if (Source == nullptr) return;
  std::vector<TCustomDataSource*> masters;
  GetPossibleMasters(*Source, masters);
  // Declared before the dialog and therefore destroyed after it, so the dialog's tree never
  // outlives the list it points to.
  TDSList list;
  for (TCustomDataSource* master : masters) list.Add(master);
  std::unique_ptr<TDSSelectDialog> dialog = NewDialog<TDSSelectDialog>();
  dialog->List = &list;
  if (!RunDSDialog(*dialog, master_field_, Parent())) return;
  SetMaster(dialog->GetSelectedDS());
}

void TDSLinkCreateDialog::ChooseRef() {
  // Both ends and a valid class of the master are needed to find references.
  if (MasterSource == nullptr || Source == nullptr || !IsValidAddr(MasterSource->ClassAddr())) return;
  TAttrAddrList refs;
  GetLinkRefs(*MasterSource, *Source, refs);
  if (std::unique_ptr<TOMAttrAddr> chosen = ChooseLinkRef(refs, ref_field_, Parent())) {
    RefAddr = std::move(chosen);
    ShowValues();
  }
}

// --- TDSLinkPropDialog ---

TDSLinkPropDialog::TDSLinkPropDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Свойства связи");
  GetIconContainer()->SetImageName("ref16:::::view");
  TQXLayout* client = CurrentLayout();
  OpenLayout(PagePanel(), lkColumn, -1, 4);
  ref_field_ = CreateDataField("view", "Ссылка", 0, [this](TObject*) { ChooseRef(); });
  ref_field_->SetOption(poReadOnly, true);
  SetCurrentLayout(client);
  SetBounds(Left(), Top(), 300, Height());
}

TDSLinkPropDialog::~TDSLinkPropDialog() = default;

void TDSLinkPropDialog::ShowRef() { ref_field_->Text()->SetText(AddrCaption(RefAddr.get())); }

void TDSLinkPropDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  const TOMAttrAddr* current = Link != nullptr ? Link->MasterRefAddr() : nullptr;
  // The dialog works on a copy that is reloaded at each showing. The link itself changes only in
  // Apply, so Cancel leaves it untouched.
  RefAddr = current != nullptr ? current->Clone() : nullptr;
  ShowRef();
  FitHeightToMinSize();
}

void TDSLinkPropDialog::ChooseRef() {
  if (Link == nullptr || Link->Master() == nullptr || Link->Slave() == nullptr) return;
  TAttrAddrList refs;
  GetLinkRefs(*Link->Master(), *Link->Slave(), refs);
  if (std::unique_ptr<TOMAttrAddr> chosen = ChooseLinkRef(refs, ref_field_, Parent())) {
    RefAddr = std::move(chosen);
    ShowRef();
  }
}

bool TDSLinkPropDialog::Apply() {
  if (!TQXPropDialog::Apply()) return false;
  // A nil reference is passed on too, not skipped.
  if (Link != nullptr) SetLinkRef(*Link, RefAddr.get());
  return true;
}

// --- TDSSortConflictDialog ---

std::vector<TSortConflict> CollectSortConflicts(TOMType* cls, const TDSSortingProps& props) {
  // Walks the direct, writable attributes of the class and, for each with an opposite, collects
  // the permitted sort keys for which the value type has no sorting with the current filter. With
  // keys A and B allowed and a sorting only for A, the entry holds B.
  std::vector<TSortConflict> conflicts;
  if (cls == nullptr) return conflicts;
  TOMAttr* filter = AttrOfAddr(props.FilterKey());
  // A filter key that names no attribute any more: no sorting can have it.
  const bool lost_filter = props.FilterKey() != nullptr && filter == nullptr;
  for (TOMAttr* ref = nullptr; cls->NextAttr(ref);) {
    if (!ref->IsDirect() || ref->IsReadOnly()) continue;
    TSortConflict conflict;
    conflict.Ref = ref;
    TOMAttr* opposite = ref->OppositeAttr();
    TOMType* value_type = ref->ValueType;
    // Without an opposite attribute or a value type the loop does not run, and the reference is
    // reported with no keys.
    for (TOMAttr* attr = nullptr; opposite != nullptr && value_type != nullptr && cls->NextAttr(attr);) {
      if (attr->IsRelation() || attr->IsReadOnly() || attr->IsSystem()) continue;
      // A negative index means the sorting properties do not list this attribute; a listed one
      // must also be allowed.
      const int entry = props.IndexOf(*attr->Address());
      if (entry < 0 || !props.Attr(entry)->Allowed()) continue;
      if (!lost_filter && FindSortingAttr(value_type->Decl, opposite->Decl, filter != nullptr ? filter->Decl : nullptr,
                                          attr->Decl) != nullptr)
        continue;
      conflict.Attrs.push_back(attr);
    }
    // Added even when no key is lacking, so an entry with empty Attrs is normal and its sortings
    // can still be edited from the dialog.
    conflicts.push_back(std::move(conflict));
  }
  return conflicts;
}

TDSSortConflictDialog::TDSSortConflictDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Конфликты (отсутствующие сортировки, фильтры)");
  GetIconContainer()->SetImageName("res>warning");
  StoreState = true;
  edit_action_ = TQXAction::CreateCategorized(this, "", "Редакция сортировок ссылки", "", "scroll::::view",
                                             [this](TObject*) { EditRefSortings(); });
  create_action_ = TQXAction::CreateCategorized(this, "", "Создать требуемую сортировку", "", "new",
                                               [this](TObject*) { CreateRequiredSorting(); });
  TQXLayout* client = CurrentLayout();
  OpenLayout(PagePanel(), lkRow, 0, 4);
  tree_ = CreateTree(false, "", 0);
  tree_->SetStriped(true);
  tree_->SetRowSelect(true);
  tree_->AddColumn("Список", "list", 200);
  tree_->AddColumn("Ключ сортировки", "scroll", 200);
  tree_->AddColumn("Ключ фильтрации", "filter", 200);
  tree_->SetColumnsVisible(true);
  tree_->DblClickAction = edit_action_;
  tree_->EnterAction = edit_action_;
  tree_->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  tree_->ClickSignal()->Connect(SignalMethod<&TDSSortConflictDialog::TreeClicked>(this));
  StoredControls().push_back(tree_);
  TQXToolBar* bar = CreateToolBar(1, 0, 0);
  menu_ = new TQXPopupMenu(this);
  for (TQXAction* action : {edit_action_, create_action_}) {
    bar->AddAction(action);
    TQXMenuItem::CreateForAction(menu_, action);
  }
  SetCurrentLayout(client);
  SetBounds(Left(), Top(), 640, 400);
  // Both editors are replaceable functions. An emptied one disables its action in UpdateActions
  // and is tested again before the call.
  EditSortings = [](TDSSortConflictDialog& dialog, const TOMAttrAddr& base_list) {
    std::unique_ptr<TQXPropHostDialog> host = NewDialog<TQXPropHostDialog>();
    host->SetName("TOMSortingsPanel");
    host->StoreState = true;
    // The page is made with the host as owner and is not deleted here. It gets its own copy of the
    // address.
    auto* page = new TOMSortingsPanel(host.get());
    page->SetAttrAddr(base_list.Clone());
    host->SetPropPanel(page);
    return RunDSDialog(*host, &dialog, dialog.Parent());
  };
  // Opens the page for a new sorting with the key, and the filter if there is one, already filled
  // in.
  CreateSorting = [](TDSSortConflictDialog& dialog, const TOMAttrAddr& base_list, const TOMAttrAddr& key,
                     const TOMAttrAddr* filter_key) {
    std::unique_ptr<TQXPropHostDialog> host = NewDialog<TQXPropHostDialog>();
    auto* page = new TOMSortingPropPanel(host.get());
    page->SetBaseAttr(base_list.Clone());
    page->SetKeyPreset(key.Clone());
    if (filter_key != nullptr) page->SetFilterPreset(filter_key->Clone());
    host->SetPropPanel(page);
    return RunDSDialog(*host, &dialog, dialog.Parent());
  };
}

// As in the list dialog, the state is saved while this class's members still exist.
TDSSortConflictDialog::~TDSSortConflictDialog() { SaveStateOnce(); }

void TDSSortConflictDialog::TreeClicked(TObject*, intptr_t param) { PopupOnRightClick(menu_, param); }

// Answers only for a top row, which is stored with a nil attribute; for a key row it gives nil.
TOMAttr* TDSSortConflictDialog::SelectedRef() const {
  TQXCustomTreeItem* selected = tree_->GetSelected();
  for (const auto& [item, ref, attr] : items_)
    if (selected != nullptr && item == selected && attr == nullptr) return ref;
  return nullptr;
}

// Gives nil for a top row. Together with SelectedRef this means the edit and create actions are
// never enabled at the same time.
TOMAttr* TDSSortConflictDialog::SelectedAttr() const {
  TQXCustomTreeItem* selected = tree_->GetSelected();
  for (const auto& [item, ref, attr] : items_)
    if (selected != nullptr && item == selected) return attr;
  return nullptr;
}

void TDSSortConflictDialog::Fill() {
  {
    TUpdateScope update(tree_);
    tree_->ClearSelection();
    // The rows' entries are dropped before the rows themselves, so a selection handler cannot
    // match a freed item.
    items_.clear();
    FreeItems(tree_);
    if (SortingProps != nullptr) {
      const TOMAttrAddr* filter_key = SortingProps->FilterKey();
      // A lacking sorting counts as an error if a filter key is set or dynamic sorting is not
      // allowed. With no filter and dynamic sorting allowed, the same row is shown as dynamic
      // instead.
      const bool missing = filter_key != nullptr || !SortingProps->AllowDynamic();
      for (const TSortConflict& conflict : CollectSortConflicts(ClassOfAddr(ClassAddr.get()), *SortingProps)) {
        auto* top = new TQXTreeItem(tree_, "", "");
        SetControlEntity(top, conflict.Ref, kEntityIcon | kEntityCaption);
        // The nil attribute marks the row as a reference; the key rows below it carry the same
        // reference with their attribute.
        items_.emplace_back(top, conflict.Ref, nullptr);
        for (TOMAttr* attr : conflict.Attrs) {
          auto* item = new TQXTreeItem(top, "", "");
          ShowText(item, 0, missing ? "Отсутствует" : "Динамический", missing ? "res>error" : "special_field");
          ShowInColumn(item, 1, attr);
          ShowInColumn(item, 2, filter_key);
          items_.emplace_back(item, conflict.Ref, attr);
        }
      }
    }
    tree_->FullExpand();
    if (tree_->Items()->Count() > 0) tree_->SetSelected(tree_->Items()->GetItem(0));
  }
  // Runs after the update scope has closed and covers the case where no row was selected.
  UpdateActions();
}

void TDSSortConflictDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  Fill();
}

void TDSSortConflictDialog::UpdateActions() {
  edit_action_->SetEnabled(SelectedRef() != nullptr && EditSortings);
  create_action_->SetEnabled(SelectedAttr() != nullptr && CreateSorting);
}

void TDSSortConflictDialog::EditRefSortings() {
  TOMAttr* ref = SelectedRef();
  TOMAttr* base_list = ref != nullptr ? ref->OppositeAttr() : nullptr;
  if (base_list == nullptr || !EditSortings) return;
  EditSortings(*this, *base_list->Address());
  // Refilled whatever the editor returned, unlike after creating a sorting, where only a true
  // result leads to it.
  Fill();
}

void TDSSortConflictDialog::CreateRequiredSorting() {
  TOMAttr* attr = SelectedAttr();
  // SelectedRef would give nil here because a key row is selected, so the reference is taken from
  // the row's own entry.
  TOMAttr* ref = nullptr;
  TQXCustomTreeItem* selected = tree_->GetSelected();
  for (const auto& [item, item_ref, item_attr] : items_)
    if (item == selected) ref = item_ref;
  TOMAttr* base_list = ref != nullptr ? ref->OppositeAttr() : nullptr;
  if (attr == nullptr || base_list == nullptr || !CreateSorting || SortingProps == nullptr) return;
  // The call gets its own copy of the filter key, or nil when the properties have none.
  std::unique_ptr<TOMAttrAddr> filter_key =
      SortingProps->FilterKey() != nullptr ? SortingProps->FilterKey()->Clone() : nullptr;
  if (CreateSorting(*this, *base_list->Address(), *attr->Address(), filter_key.get())) Fill();
}

}  // namespace qx
