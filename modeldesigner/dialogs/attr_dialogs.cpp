/*
 * Lists the attributes and relations of a class and opens the dialogs that create an attribute or
 * edit one. The panel, the creation dialog and the property dialog hold addresses (class and
 * attribute keys) and look the live object up in the model at each use, so a deleted attribute
 * shows up as null. The panel runs a dialog modally and then rebuilds its rows from the model.
 * Both dialogs fill their controls in BeforeShow and write them back in Apply, where the changes
 * run inside a TModelChangeScope. Store mode 3 is a case apart throughout: it is not written to
 * the Store property but made and released through the meta constructor.
 */
#include "modeldesigner/dialogs/attr_dialogs.h"

#include <algorithm>

#include "controls/core/actions.h"
#include "controls/core/image_container.h"
#include "controls/core/text_container.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/input_dialog.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/template_field.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_icons.h"
#include "forms/core/tree_managers.h"
#include "forms/core/type_combos.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/registry/app_config.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/declared/declaration.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "modeldesigner/dialogs/dialog_support.h"
#include "modeldesigner/dialogs/embed_page.h"
#include "modeldesigner/dialogs/in_func_page.h"
#include "modeldesigner/dialogs/model_change.h"
#include "modeldesigner/dialogs/relation_dialogs.h"
#include "modeldesigner/dialogs/sorting_pages.h"
#include "modeldesigner/dialogs/trigger_pages.h"
#include "platform/scope_close.h"
#include "platform/sysutils.h"
#include "platform/ui/forms.h"

namespace qx {

namespace {

// Keys under which the creation dialog remembers its check box and the IDT of the chosen value
// type. LoadState and SaveState share them, so a renamed key loses the remembered choice.
constexpr char kExtendedKey[] = "Extended";
constexpr char kTypeKey[] = "Type";

// Selects the first item at once, so the combo has data to read even if the user leaves it alone.
// The data of each item is the raw field value that PackValuePhysic receives.
TQXComboBox* FilledCombo(const std::string& caption, const std::vector<std::pair<const char*, int64_t>>& items) {
  TQXComboBox* combo = CreateComboBox(caption, 0, nullptr);
  for (const auto& [text, data] : items) combo->AddItem(text, "", data);
  combo->SelectFirst();
  return combo;
}

// The field index runs 0 to 3: structure, element, method, complex, the order BeforeShow and
// physic_edits_ also follow. A value beyond its row gives null, so PhysicText(1, 2) is "Внешний
// список" and PhysicText(1, 5) is null. The field index itself is not checked, so callers must
// stay within 0 to 3.
const char* PhysicText(int field, uint8_t value) {
  static const std::vector<std::vector<const char*>> texts = {
      {"Одно значение", "Массив значений"},
      {"Унитарное значение", "Внутренний список", "Внешний список"},
      {"Значение вложено", "Значение по ссылке"},
      {"Простой", "Интервальный"}};
  const auto& row = texts[static_cast<size_t>(field)];
  return value < row.size() ? row[value] : nullptr;
}

// For values that are shown but not edited: the field is disabled, and Apply does not read it
// back.
TQXEdit* DisplayEdit(const std::string& caption, uint8_t placement) {
  TQXEdit* edit = CreateEdit(caption, placement);
  edit->SetEnabled(false);
  return edit;
}

// The template kind of the value type's atoms: 1 string, 2 number, 3 date, time or event, 0 none.
uint8_t TemplateKindOfType(const TType* type) {
  // Without a type or a loaded declaration the answer is 0, which makes the property dialog hide
  // the template field. The tests use ISA, so a type derived from the string type also gets kind
  // 1.
  if (type == nullptr || MDecl() == nullptr) return 0;
  const TTypes& types = *MDecl()->Types;
  if (type->ISA(types.ByID(kIDTString))) return 1;
  if (type->ISA(types.ByID(kIDTNumeric))) return 2;
  for (int32_t idt : {kIDTDate, kIDTTime, kIDTEvent})
    if (type->ISA(types.ByID(idt))) return 3;
  return 0;
}

}  // namespace

// The values are the item data of the store mode combos. 0, 1 and 4 go into the Store property as
// they are, while 3 stands for a user variable and needs the meta constructor.
std::vector<TStoreModeItem> StoreModesFor(const TOMType* owner) {
  std::vector<TStoreModeItem> modes = {{"Стандартный", 0}, {"Динамически вычисляемое", 1}};
  const TType* decl = owner != nullptr ? owner->Decl : nullptr;
  // Mode 3 is offered just for classes numbered above kIDTStandardClass that do not descend from
  // it. A null owner or a missing declaration drops this entry and leaves the other three.
  if (decl != nullptr && decl->IDT > kIDTStandardClass && MDecl() != nullptr &&
      !decl->ISA(MDecl()->Types->ByID(kIDTStandardClass)))
    modes.push_back({"Разделяется между пользователями", 3});
  modes.push_back({"Открытый параметр", 4});
  return modes;
}

// Mode 0 can be selected without a check because StoreModesFor puts it into each list it returns.
void FillStoreModeCombo(TQXComboBox& combo, const TOMType* owner) {
  combo.Clear();
  for (const TStoreModeItem& mode : StoreModesFor(owner)) combo.AddItem(mode.Text, "", mode.Value);
  combo.SelectByData(0);
}

// Bit 7 holds the structure, bits 6 to 4 the element, bit 3 the method, bit 2 the complex flag;
// the two low bits stay 0. For example (1, 2, 1, 0) gives 0x80 + 0x20 + 0x08 = 0xA8. Values too
// large for their field are cut by the masks and cannot spill into a neighbour: element 9 is
// stored as 1.
uint8_t PackValuePhysic(uint8_t structure, uint8_t element, uint8_t method, uint8_t complex) {
  return static_cast<uint8_t>(((structure & 1) << 7) | ((element & 7) << 4) | ((method & 1) << 3) | ((complex & 1) << 2));
}

// Turns the choice of the plain structure combo into a packed byte: 1 (array) gives 0x80, 2 (list)
// gives 0x20, which is the external list element, and anything else gives 0, a single embedded
// value.
uint8_t SimpleValuePhysic(int64_t structure_choice) {
  switch (structure_choice) {
    case 1:
      return PackValuePhysic(1, 0, 0, 0);
    case 2:
      return PackValuePhysic(0, 2, 0, 0);
    default:
      return 0;
  }
}

// --- TOMAttrListPanel ---

TOMAttrListPanel::TOMAttrListPanel(TComponent* owner) : TQXListPropPanel(owner) {
  // The actions are made first because the tool bar, the popup menu and the double click all refer
  // to the same objects. Enabling or hiding an action in UpdateActions therefore needs no separate
  // work for each place.
  Caption = "Список атрибутов";
  ImageName = "attribute";
  create_attr_ = TQXAction::CreateCategorized(this, "", "Создать атрибут", "Создать новый атрибут", "attribute::::add",
                                              [this](TObject*) { CreateAttrExecute(); });
  delete_attr_ = TQXAction::CreateCategorized(this, "", "Удалить атрибут", "Удалить атрибут", "cancel",
                                              [this](TObject*) { DeleteAttrExecute(); });
  attr_props_ = TQXAction::CreateCategorized(this, "", "Свойства атрибута", "Свойства атрибута", "view",
                                             [this](TObject*) { AttrPropsExecute(); });
  create_relation_ = TQXAction::CreateCategorized(this, "", "Создать отношение", "Создать отношение", "directref::::add",
                                                  [this](TObject*) { CreateRelationExecute(); });
  relation_props_ = TQXAction::CreateCategorized(this, "", "Свойства отношения", "Свойства отношения",
                                                 "directref::::view", [this](TObject*) { RelationPropsExecute(); });
  for (TQXAction* action : {create_attr_, attr_props_, create_relation_, relation_props_}) ToolBar()->AddAction(action);
  ToolBar()->AddSeparator();
  ToolBar()->AddAction(delete_attr_);
  menu_ = new TQXPopupMenu(this);
  // Repeats the order of the tool bar, with deletion set apart behind a separator; a new action
  // has to be added to both loops.
  for (TQXAction* action : {create_attr_, attr_props_, create_relation_, relation_props_})
    TQXMenuItem::CreateForAction(menu_, action);
  TQXMenuItem::CreateSeparator(menu_);
  TQXMenuItem::CreateForAction(menu_, delete_attr_);
  Tree()->SetListStyle();
  Tree()->SetStriped(true);
  Tree()->DblClickAction = attr_props_;
  Tree()->Properties()->OnClick = [this](TObject*, const TClickInfo& info) {
    if (info.Button == mbRight) menu_->Popup(info.ScreenPoint.X, info.ScreenPoint.Y);
  };
  // The enabled state of the delete and property actions depends on the selected row, so it is
  // worked out again at each change of selection.
  Tree()->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
}

TOMAttrListPanel::~TOMAttrListPanel() = default;

// Takes ownership of the address but does not reload the list; LoadValues or Refresh does that.
// When the caller hands in the very pointer already held, it is released from the argument, since
// otherwise the argument's destructor would delete the object type_addr_ still points to.
void TOMAttrListPanel::SetTypeAddr(std::unique_ptr<TOMTypeAddr> addr) {
  if (addr.get() == type_addr_.get()) {
    (void)addr.release();
    return;
  }
  type_addr_ = std::move(addr);
}

// ShowFlags is a bit set: 1 offers creation, 2 properties and deletion, 4 shows plain attributes,
// 8 shows relations, 16 shows the information column. The columns are set up before Refresh
// because FillItem writes into the second one under the same flag, and the count test keeps a
// repeated load from adding them twice.
bool TOMAttrListPanel::LoadValues() {
  const bool columns = (ShowFlags & 16) != 0;
  Tree()->SetColumnsVisible(columns);
  if (columns && Tree()->ColumnCount() == 0) {
    Tree()->AddColumn("Атрибут", "attribute", 150);
    Tree()->AddColumn("Дополнительная информация", "res>help", 400);
  } else if (!columns) {
    Tree()->ClearColumns();
  }
  Refresh();
  UpdateActions();
  return true;
}

// Second relation roles and read-only attributes are left out whatever the flags say. Beyond that,
// flags 4 show plain attributes alone, 8 relations alone and 12 both.
bool TOMAttrListPanel::Wanted(TOMAttr* attr) const {
  if (attr->IsRelationRole2() || attr->IsReadOnly()) return false;
  return attr->IsRelation() ? (ShowFlags & 8) != 0 : (ShowFlags & 4) != 0;
}

// Called for kept rows as well as new ones, so a renamed attribute gets its new caption without a
// new row.
void TOMAttrListPanel::FillItem(TQXCustomTreeItem* item, TOMAttr* attr) const {
  SetControlEntity(item, attr, kEntityIcon | kEntityCaption);
  if ((ShowFlags & 16) == 0) return;
  auto* value = static_cast<TQXItemValue*>(static_cast<TQXTreeItem*>(item)->GetValue(1));
  if (!attr->IsRelation()) {
    // Both cells are emptied on purpose: a reused row may still carry the text and icon of an
    // earlier fill.
    value->GetTextContainer()->SetText("");
    value->GetImageContainer(0)->SetImageName("");
    return;
  }
  value->GetImageContainer(0)->SetImageName(attr->IsDirect() ? "directref" : "backref");
  value->GetTextContainer()->SetText(std::string("<") + RelKindName(attr->RelKind()) + "-[кратн:" +
                                     std::to_string(attr->RelationMultiplicity()) + "]>");
}

// Compares the class and attribute keys, not pointers, because addresses are separate objects even
// when they name the same attribute. The result is null when no row shows the attribute.
TQXCustomTreeItem* TOMAttrListPanel::ItemOf(const TOMAttrAddr& addr) const {
  for (int32_t i = 0; i < Tree()->Items()->Count(); ++i) {
    TQXCustomTreeItem* item = Tree()->Items()->GetItem(i);
    const auto* shown = dynamic_cast<const TOMAttrAddr*>(GetControlEntity(item));
    if (shown != nullptr && shown->IDT == addr.IDT && shown->IDA == addr.IDA) return item;
  }
  return nullptr;
}

// Brings the rows in line with the model without rebuilding them all. old_items starts with every
// row, each attribute still wanted takes its row out, and whatever remains at the end is deleted.
// With rows A, B, C and a model of A, C, D, the rows A and C survive, D is added and B goes.
// Without a valid class the loop is skipped, so all rows go.
void TOMAttrListPanel::Refresh() {
  TUpdateScope update(Tree());
  std::vector<TQXCustomTreeItem*> old_items;
  for (int32_t i = 0; i < Tree()->Items()->Count(); ++i) old_items.push_back(Tree()->Items()->GetItem(i));
  TOMType* type = type_addr_ != nullptr ? OMGlobal()->TypeByAddr(*type_addr_) : nullptr;
  if (type != nullptr) {
    // A null attr starts the walk; NextAttr moves it on through the reference and ends the loop by
    // returning false.
    for (TOMAttr* attr = nullptr; type->NextAttr(attr);) {
      if (!Wanted(attr)) continue;
      TQXCustomTreeItem* item = ItemOf(*attr->Address());
      // The row must still be among the unclaimed old ones. This also covers a null from ItemOf,
      // which is not in the list and so leads to a new row.
      auto kept = std::find(old_items.begin(), old_items.end(), item);
      if (item != nullptr && kept != old_items.end()) {
        old_items.erase(kept);
      } else {
        item = new TQXTreeItem(Tree(), "", "");
        std::unique_ptr<TOMAttrAddr> addr = TOMAttrAddr::CreateFor(type->Decl->IDT, attr->ID(), 0);
        SetControlEntity(item, addr.get(), kEntityBind);
      }
      FillItem(item, attr);
    }
  }
  for (TQXCustomTreeItem* item : old_items) delete item;
}

// Resolves the row's address in the model at each call, so the result is null with no selection
// and also when the attribute has gone since the row was made. Don't keep the pointer across a
// model change.
TOMAttr* TOMAttrListPanel::SelectedAttr() const {
  TQXCustomTreeItem* item = Tree()->GetSelected();
  const auto* addr = item != nullptr ? dynamic_cast<const TOMAttrAddr*>(GetControlEntity(item)) : nullptr;
  return addr != nullptr ? OMGlobal()->AttrByAddr(*addr) : nullptr;
}

// Enabling follows the state (a valid class, a selected row), visibility follows ShowFlags. With
// flags 7, for instance, creation, properties and deletion of attributes are visible, while both
// relation actions stay hidden because bit 8 is missing.
void TOMAttrListPanel::UpdateActions() {
  const bool class_valid = type_addr_ != nullptr && OMGlobal()->TypeByAddr(*type_addr_) != nullptr;
  TOMAttr* selected = SelectedAttr();
  create_attr_->SetEnabled(class_valid);
  create_attr_->SetVisible((ShowFlags & 1) != 0 && (ShowFlags & 4) != 0);
  delete_attr_->SetEnabled(selected != nullptr);
  delete_attr_->SetVisible((ShowFlags & 2) != 0);
  attr_props_->SetEnabled(selected != nullptr);
  attr_props_->SetVisible((ShowFlags & 2) != 0);
  create_relation_->SetEnabled(class_valid);
  create_relation_->SetVisible((ShowFlags & 1) != 0 && (ShowFlags & 8) != 0);
  relation_props_->SetEnabled(selected != nullptr && selected->IsRelation());
  relation_props_->SetVisible((ShowFlags & 2) != 0 && (ShowFlags & 8) != 0);
}

// The refresh has to come first, since the new attribute has no row before it. If Wanted filters
// the attribute out, ItemOf finds nothing and the selection is left as it was.
void TOMAttrListPanel::AttrCreated(const TOMAttrAddr& addr) {
  Refresh();
  if (TQXCustomTreeItem* item = ItemOf(addr)) {
    Tree()->SetSelected(item);
    item->ExpandParents();
  }
  UpdateActions();
}

void TOMAttrListPanel::CreateAttrExecute() {
  if (type_addr_ == nullptr) return;
  std::unique_ptr<TOMAttrCreateDialog> dialog(new TOMAttrCreateDialog(nullptr));
  if (TWinControl* parent = DialogParentFor(this)) dialog->SetParent(parent);
  // The dialog takes ownership of the address it gets, so it receives a clone and the panel keeps
  // its own.
  dialog->SetOwnerType(std::unique_ptr<TOMTypeAddr>(static_cast<TOMTypeAddr*>(type_addr_->Clone().release())));
  // AttrAddr is set by Apply after the change has closed, so a cancelled dialog leaves the list
  // untouched.
  if (dialog->Execute() && dialog->AttrAddr() != nullptr) AttrCreated(*dialog->AttrAddr());
}

void TOMAttrListPanel::AttrPropsExecute() {
  TOMAttr* attr = SelectedAttr();
  if (attr == nullptr) return;
  std::unique_ptr<TOMAttrPropDialog> dialog(new TOMAttrPropDialog(nullptr));
  if (TWinControl* parent = DialogParentFor(this)) dialog->SetParent(parent);
  // The address is built from the attribute's own OwnerType, not from the class the panel shows.
  dialog->SetAttrAddr(TOMAttrAddr::CreateFor(attr->OwnerType->Decl->IDT, attr->ID(), 0));
  dialog->Execute();
  // The refresh does not depend on the dialog's result, unlike after a creation.
  Refresh();
  UpdateActions();
}

void TOMAttrListPanel::CreateRelationExecute() {
  if (type_addr_ == nullptr) return;
  // The page gets just the owning class here and no attribute address, which is what sets creation
  // apart from RelationPropsExecute. It is constructed with the host as its owner, so nothing is
  // freed in this method.
  const bool created = RunHostedPage(this, "TOMRelationPropPanel", [&](TQXPropHostDialog& host) {
    auto* page = new TOMRelationPropPanel(&host);
    page->Caption = "Создание нового отношения";
    page->ImageName = "scroll::::new";
    page->SetOwnerType(type_addr_->Clone());
    return page;
  });
  if (!created) return;
  Refresh();
  UpdateActions();
}

void TOMAttrListPanel::RelationPropsExecute() {
  TOMAttr* attr = SelectedAttr();
  if (attr == nullptr || !attr->IsRelation()) return;
  // The keys are copied out before the modal page runs, so nothing after this point touches the
  // attribute pointer, which a model change could invalidate.
  const int32_t idt = attr->OwnerType->Decl->IDT;
  const int32_t ida = attr->ID();
  RunHostedPage(this, "TOMRelationPropPanel", [&](TQXPropHostDialog& host) {
    auto* page = new TOMRelationPropPanel(&host);
    page->SetAttrAddr(TOMAttrAddr::CreateFor(idt, ida, 0));
    return page;
  });
  Refresh();
  UpdateActions();
}

// Deletes without asking; DeleteAttrExecute puts the question first. The inner braces close the
// change scope before Refresh reads the model, and the attribute pointer must not be used after
// Delete.
void TOMAttrListPanel::DeleteSelected() {
  TOMAttr* attr = SelectedAttr();
  if (attr == nullptr) return;
  {
    TModelChangeScope change;
    attr->Delete();
  }
  Refresh();
  UpdateActions();
}

// The selection is tested before the question, so the user is not asked to confirm deleting
// nothing.
void TOMAttrListPanel::DeleteAttrExecute() {
  if (SelectedAttr() == nullptr || !Confirm("Удаление атрибута", "Вы уверены ?", this)) return;
  DeleteSelected();
}

// --- TOMAttrCreateDialog ---

TOMAttrCreateDialog::TOMAttrCreateDialog(TComponent* owner) : TQXPropDialog(owner) {
  // Builds controls for two ways of describing the value: one structure combo for the plain way
  // and a group of separate fields for the extended one. ExtendedClick shows one of them at a
  // time, and Apply reads the one that matches the check box.
  GetCaptionContainer()->SetText("Создание нового атрибута");
  GetIconContainer()->SetImageName("attribute::::new");
  StoreState = true;
  {
    TLayoutGuard guard;
    OpenLayout(PagePanel(), lkColumn, 5, 4);
    extended_ = CreateCheckBox("Расширенный", [this](TObject*) { ExtendedClick(); });
    type_combo_ = CreateLabelledControl<TOMTypesCombo>("Тип значения", 0);
    name_edit_ = CreateEdit("Имя атрибута", 0);
    structure_combo_ = CreateComboBox("Структура значения", 0, nullptr);
    // The data 0, 1, 2 are choices for SimpleValuePhysic, not packed bytes.
    structure_combo_->AddItem("Одиночное значение", "attr_store_mode#0", 0);
    structure_combo_->AddItem("Массив", "attr_store_mode#1", 1);
    structure_combo_->AddItem("Список", "attr_store_mode#2", 2);
    structure_combo_->SelectFirst();
    // Left empty here because the available modes depend on the owning class, which is set after
    // construction; BeforeShow fills it.
    store_mode_combo_ = CreateComboBox("Метод хранения значения", 1, nullptr);
    physic_group_ = CreateGroupBox("Физика значения", 8 | 1);
    physic_structure_ = FilledCombo("Структура", {{"Одно значение", 0}, {"Массив значений", 1}});
    physic_element_ =
        FilledCombo("Элемент структуры", {{"Унитарное значение", 0}, {"Внутренний список", 1}, {"Внешний список", 2}});
    physic_method_ = FilledCombo("Метод хранения элемента", {{"Значение вложено", 0}, {"Значение по ссылке", 1}});
    interval_ = CreateCheckBox("Интервальный элемент", nullptr);
    PopLayout();
  }
  SetBounds(Left(), Top(), 360, 330);
  FocusControl(name_edit_);
}

// The state is saved in this class's destructor, while its controls and its SaveState override are
// still in reach: a virtual call made from a base destructor would no longer arrive here.
TOMAttrCreateDialog::~TOMAttrCreateDialog() { SaveStateOnce(); }

TOMType* TOMAttrCreateDialog::Owner() const {
  return owner_type_ != nullptr ? OMGlobal()->TypeByAddr(*owner_type_) : nullptr;
}

// Besides answering the click, it is called from BeforeShow, so the rows match the check box from
// the start. The height is fitted afterwards because the two layouts differ in size.
void TOMAttrCreateDialog::ExtendedClick() {
  const bool extended = extended_->Checked();
  ShowRow(structure_combo_, !extended);
  physic_group_->SetVisible(extended);
  FitHeightToMinSize();
}

// The type list is refilled before the base step, so a type can then be selected in it, and
// ExtendedClick follows so that it sees the check box as the base step leaves it.
void TOMAttrCreateDialog::BeforeShow() {
  type_combo_->Refill();
  TQXPropDialog::BeforeShow();
  ExtendedClick();
  // The plain word is the starting value and stays in place when there is no owner; with one,
  // UniqueAttrName may replace it by a name that suits the class.
  std::string name = "Атрибут";
  if (TOMType* owner = Owner()) owner->Decl->UniqueAttrName("Атрибут", nullptr, name);
  name_edit_->Text()->SetText(name);
  FillStoreModeCombo(*store_mode_combo_, Owner());
}

void TOMAttrCreateDialog::LoadState(TConfigStore& store) {
  TQXPropDialog::LoadState(store);
  extended_->SetChecked(CellToBool(store.ReadValue(kExtendedKey), false));
  // Without a stored type the combo keeps its present selection.
  if (PCell type = store.ReadValue(kTypeKey))
    SelectTypeAddr(*type_combo_, TOMTypeAddr::CreateFor(CellToInt(type)).get());
}

void TOMAttrCreateDialog::SaveState(TConfigStore& store) {
  TQXPropDialog::SaveState(store);
  store.WriteValue(kExtendedKey, BoolCell(extended_->Checked()));
  // With no type selected nothing is written, so the type remembered earlier stays in the store.
  if (const TOMTypeAddr* type = GetSelectedTypeAddr(*type_combo_)) store.WriteValue(kTypeKey, IntCell(type->IDT));
}

// All input is tested before the change scope opens, so a refused entry does not start a model
// change. The code further down uses the owner and the value type without testing them again and
// relies on RaiseError not returning.
bool TOMAttrCreateDialog::Apply() {
  const std::string name = name_edit_->Text()->Text();
  if (name.empty()) RaiseError("Не указано имя атрибута");
  const TOMTypeAddr* type_addr = GetSelectedTypeAddr(*type_combo_);
  TOMType* value_type = type_addr != nullptr ? OMGlobal()->TypeByAddr(*type_addr) : nullptr;
  if (value_type == nullptr) RaiseError("Не указан тип данных атрибута");
  if (structure_combo_->SelectedItem() == nullptr) RaiseError("Не указана структура значения");
  TOMType* owner = Owner();
  if (owner == nullptr) RaiseError("Не указан класс атрибута");
  std::unique_ptr<TOMAttrAddr> created;
  {
    TModelChangeScope change;
    // For example, the plain choice "Список" gives 0x20, while the extended fields array, internal
    // list, by reference and interval give 0x80 + 0x10 + 0x08 + 0x04 = 0x9C.
    const uint8_t physic =
        extended_->Checked()
            ? PackValuePhysic(static_cast<uint8_t>(physic_structure_->GetSelectedData()),
                              static_cast<uint8_t>(physic_element_->GetSelectedData()),
                              static_cast<uint8_t>(physic_method_->GetSelectedData()), interval_->Checked() ? 1 : 0)
            : SimpleValuePhysic(structure_combo_->GetSelectedData());
    const int32_t owner_idt = owner->Decl->IDT;
    std::unique_ptr<TVAttr> edit = TVAttr::CreateNew(owner_idt, false, value_type->Decl->Exactness,
                                                     value_type->Decl->IDT, physic, name);
    const int64_t mode = store_mode_combo_->GetSelectedData();
    // Mode 3 is passed over here, since making a user variable needs an attribute that already
    // exists; that follows below, once the edit is applied and the key is known.
    if (mode == 0 || mode == 1 || mode == 4) edit->Props().Store = static_cast<uint8_t>(mode);
    edit->Apply();
    // The key is read after Apply, from the attribute the edit has produced.
    const int32_t ida = edit->Attr()->AttrKey();
    created = TOMAttrAddr::CreateFor(owner_idt, ida, 0);
    if (mode == 3) {
      TMetaConstructor& constructor = RequireMetaConstructor();
      // If the constructor declines, the attribute is still created and keeps the Store value it
      // got from CreateNew.
      if (constructor.CanMakeUserVariable(owner->Decl, ida)) constructor.MakeUserVariable(owner->Decl, ida);
    }
  }
  // Kept only once the change is saved: a cancelled change leaves no address of a vanished attribute.
  attr_addr_ = std::move(created);
  return true;
}

// --- TOMAttrPropDialog ---

TOMAttrPropDialog::TOMAttrPropDialog(TComponent* owner) : TQXTreePageDialog(owner) {
  // All pages are built once here, whatever attribute comes later; BeforeShow then decides which
  // of them are visible and hands them their addresses.
  GetCaptionContainer()->SetText("Свойства атрибута");
  GetIconContainer()->SetImageName("attribute::::view");
  StoreState = true;
  TQXTreePageControl* pages = PageControl();
  {
    TLayoutGuard guard;
    OpenLayout(pages->AddPage("Основные", "object", nullptr), lkColumn, 5, 4);
    name_edit_ = CreateEdit("Имя", 2);
    type_field_ = CreateDataField("", "Тип", 2, nullptr);
    template_ = CreateLabelledControl<TTemplateField>("Шаблон", 2);
    precision_edit_ = CreateEdit("Точность значения", 2);
    interface_box_ = CreateCheckBox("Интерфейсный (показывать в диалоге подключения)", nullptr);
    store_mode_combo_ = CreateComboBox("Режим хранения значения", 2, nullptr);
  }
  {
    TLayoutGuard guard;
    OpenLayout(pages->AddPage("Дополнительные", "execution", nullptr), lkColumn, 5, 4);
    CreateGroupBox("Физика значения", 8 | 4 | 1);
    // The order of physic_edits_ matters: entries 0 to 3 are the packed fields as PhysicText
    // counts them, 4 is the UID and 5 the IDA. BeforeShow writes to them by index.
    for (const char* caption : {"Структура", "Элемент структуры", "Метод хранения элемента", "Комплекс элемента"})
      physic_edits_.push_back(DisplayEdit(caption, 0));
    PopLayout();
    physic_edits_.push_back(DisplayEdit("UID", 2));
    physic_edits_.push_back(DisplayEdit("IDA", 2));
    hierarchy_box_ = CreateCheckBox("При делении вершины в объектной иерархии переносить значение вниз", nullptr);
  }
  // The three element actions change just the rows of the tree. The model sees the result when
  // Apply collects the rows, so a cancelled dialog discards them.
  add_element_ = TQXAction::CreateCategorized(this, "", "Добавить элемент", "Добавить элемент", "add", [this](TObject*) {
    std::string name;
    if (ShowInputDialog("Имя нового элемента", "", name, this)) AddElement(name);
  });
  delete_element_ = TQXAction::CreateCategorized(this, "", "Удалить элемент", "Удалить элемент", "delete",
                                                 [this](TObject*) { DeleteSelectedElement(); });
  rename_element_ =
      TQXAction::CreateCategorized(this, "", "Переименовать элемент", "Переименовать элемент", "edit", [this](TObject*) {
        TQXCustomTreeItem* item = element_tree_->GetSelected();
        if (item == nullptr) return;
        // The current name serves both as the initial text and as the variable that receives the
        // answer; the row changes when the input is confirmed.
        std::string name =
            static_cast<TQXItemValue*>(static_cast<TQXTreeItem*>(item)->GetValue(1))->GetTextContainer()->Text();
        if (ShowInputDialog("Имя элемента", name, name, this)) RenameSelectedElement(name);
      });
  {
    TLayoutGuard guard;
    elements_page_ = pages->AddPage("Элементы", "attr_store_mode#1", nullptr);
    OpenLayout(elements_page_, lkColumn, 5, 4);
    CreateGroupBox("Список элементов", 8 | 4 | 2);
    element_tree_ = CreateTree(true, "", 4);
    element_tree_->AddColumn("№", "", 50);
    element_tree_->AddColumn("Наименование", "", 200);
    element_tree_->SetStriped(true);
    element_tree_->DblClickAction = rename_element_;
    element_tree_->OnSelectionChanged = [this](TObject*) { UpdateElementActions(); };
    TQXToolBar* bar = CreateToolBar(1, 1, -1);
    for (TQXAction* action : {add_element_, delete_element_, rename_element_}) bar->AddAction(action);
    PopLayout();
  }
  element_menu_ = new TQXPopupMenu(this);
  for (TQXAction* action : {add_element_, delete_element_, rename_element_})
    TQXMenuItem::CreateForAction(element_menu_, action);
  element_tree_->Properties()->OnClick = [this](TObject*, const TClickInfo& info) {
    if (info.Button == mbRight) element_menu_->Popup(info.ScreenPoint.X, info.ScreenPoint.Y);
  };
  embed_page_ = pages->AddPageOfClass<TOMEmbedPropPanel>(nullptr, "");
  relation_page_ = pages->AddPageOfClass<TOMRelationPropPanel>(nullptr, "");
  triggers_page_ = pages->AddPageOfClass<TOMAttrTriggersPanel>(nullptr, "");
  redefine_page_ = pages->AddPageOfClass<TOMRedefineRefPanel>(nullptr, "");
  sortings_page_ = pages->AddPageOfClass<TOMSortingsPanel>(nullptr, "");
  // The pages are shown in an order that differs from their kind numbers (2, 1, 3), so the kind is
  // given explicitly and cannot be taken from the position.
  const std::pair<const char*, uint8_t> func_pages[] = {{"Вычисление", 2}, {"Инициализация", 1}, {"Ограничение", 3}};
  for (const auto& [caption, kind] : func_pages) {
    TOMInFuncPropPanel* page = pages->AddPageOfClass<TOMInFuncPropPanel>(nullptr, caption);
    page->FuncKind = kind;
    func_pages_.push_back(page);
  }
  out_sockets_page_ = pages->AddPageOfClass<TOMAttrOutSocketsPanel>(nullptr, "Исходящие соединения");
  SetBounds(Left(), Top(), 640, 420);
  FocusControl(name_edit_);
}

TOMAttrPropDialog::~TOMAttrPropDialog() { SaveStateOnce(); }

// Null both when no address was set and when the attribute no longer exists; BeforeShow and Apply
// raise an error then, while LoadElements shows an empty list.
TOMAttr* TOMAttrPropDialog::Attr() const {
  return attr_addr_ != nullptr ? OMGlobal()->AttrByAddr(*attr_addr_) : nullptr;
}

std::vector<std::string> TOMAttrPropDialog::PhysicTexts() const {
  std::vector<std::string> texts;
  for (TQXEdit* edit : physic_edits_) texts.push_back(edit->Text()->Text());
  return texts;
}

// Fills the controls from a snapshot of the attribute and picks the pages that make sense for it.
// The base class's BeforeShow comes last, when visibility and addresses of the pages are settled.
void TOMAttrPropDialog::BeforeShow() {
  TOMAttr* attr = Attr();
  if (attr == nullptr) RaiseError("Не указан атрибут");
  TOMType* owner = attr->OwnerType;
  TType* owner_decl = owner->Decl;
  std::unique_ptr<TVAttr> snapshot = TVAttr::CreateFromAddr(*attr->ToStableAddr(), true);
  const TAttrProps& props = snapshot->Props();
  FillStoreModeCombo(*store_mode_combo_, owner);
  name_edit_->SetTextSilently(props.Name);
  if (attr->ValueType != nullptr)
    SetControlEntity(type_field_, attr->ValueType, kEntityIcon | kEntityCaption);
  const TType* value_type = attr->ValueType != nullptr ? attr->ValueType->Decl : nullptr;
  const uint8_t template_kind = TemplateKindOfType(value_type);
  template_->SetVisible(template_kind != 0);
  // The labelled field sits in a panel of its own, which has to be hidden too or its label would
  // remain.
  if (TQXCustomPanel* box = dynamic_cast<TQXCustomPanel*>(template_->Parent())) box->SetVisible(template_kind != 0);
  if (template_kind != 0) {
    template_->SetKind(template_kind);
    // The mask of the value type is the inherited template, the attribute's own mask the one being
    // edited.
    template_->SetInheritedTemplate(value_type->IOMask);
    template_->SetTemplate(props.IOMask);
  }
  const uint8_t fields[4] = {props.PhysicFlag(), props.PhysicElement(), props.PhysicMethod(), props.PhysicComplex()};
  // A value without a text leaves its field unchanged.
  for (int i = 0; i < 4; ++i)
    if (const char* text = PhysicText(i, fields[i])) physic_edits_[static_cast<size_t>(i)]->Text()->SetText(text);
  TMetaConstructor& constructor = RequireMetaConstructor();
  // Whether an attribute is a user variable is known to the meta constructor and not from Store,
  // so its answer takes precedence: the combo shows 3 even though Store holds something else.
  const bool user_variable = constructor.IsUserVariable(owner_decl, attr->ID());
  store_mode_combo_->SelectByData(user_variable ? 3 : props.Store);
  interface_box_->SetChecked(props.EVisibility == 1);
  precision_edit_->SetTextSilently(std::to_string(props.Exactness));
  physic_edits_[4]->Text()->SetText(std::to_string(EntityUID(attr->Decl)));
  physic_edits_[5]->Text()->SetText(std::to_string(attr->ID()));
  hierarchy_box_->SetVisible(owner_decl->HierarchyAttr != nullptr);
  // The check box says the opposite of the property: ticked means isObjHEntry is false. Apply
  // negates it again, and the two places must stay in step.
  hierarchy_box_->SetChecked(!props.isObjHEntry);
  TQXTreePageControl* pages = PageControl();
  const bool embedding = attr->IsDirect() && attr->RelKind() == rkEmbedding;
  pages->SetPageVisible(embed_page_, embedding);
  // Makes a new address at each call, because every page takes ownership of the one it receives.
  const auto addr = [&] { return TOMAttrAddr::CreateFor(owner_decl->IDT, attr->ID(), 0); };
  if (embedding) embed_page_->SetAttrAddr(addr());
  const bool relation_end = attr->IsRelation();
  pages->SetPageVisible(relation_page_, relation_end);
  pages->SetPageVisible(triggers_page_, relation_end);
  // Redefining a reference needs a value class with child types, so being a relation end is not
  // enough.
  const bool redefinable = relation_end && attr->ValueType != nullptr && attr->ValueType->HasChildTypes();
  pages->SetPageVisible(redefine_page_, redefinable);
  if (relation_end) {
    relation_page_->SetAttrAddr(addr());
    triggers_page_->SetAttrAddr(addr());
  }
  const bool list_end = IsListRelationEnd(attr->Decl);
  pages->SetPageVisible(sortings_page_, list_end);
  if (list_end) sortings_page_->SetAttrAddr(addr());
  for (TOMInFuncPropPanel* page : func_pages_) {
    page->SetAttrAddr(addr());
    pages->SetPageVisible(page, true);
  }
  out_sockets_page_->SetAttrAddr(addr());
  pages->SetPageVisible(out_sockets_page_, true);
  if (redefinable) redefine_page_->SetAttrAddr(addr());
  // The element list belongs to arrays. Apply tests the visibility of this page before saving
  // names, so hiding it also protects the stored ones.
  const bool array = props.PhysicFlag() != 0;
  pages->SetPageVisible(elements_page_, array);
  if (array) {
    LoadElements();
    UpdateElementActions();
  }
  TQXTreePageDialog::BeforeShow();
}

void TOMAttrPropDialog::LoadElements() {
  TOMAttr* attr = Attr();
  // Existing rows are removed from the last to the first, so a second showing of the dialog does
  // not append to the old list.
  element_tree_->BeginUpdate();
  while (element_tree_->Items()->Count() > 0) delete element_tree_->Items()->GetItem(element_tree_->Items()->Count() - 1);
  if (attr != nullptr) {
    std::unique_ptr<TVAttr> snapshot = TVAttr::CreateFromAddr(*attr->ToStableAddr(), true);
    std::vector<std::string> names;
    std::string line;
    // The added line feed makes the loop store the last name as well; carriage returns are
    // dropped, so both line ending styles work.
    for (char ch : snapshot->Props().ElementNames + "\n") {
      if (ch == '\r') continue;
      if (ch == '\n') {
        names.push_back(line);
        line.clear();
      } else {
        line += ch;
      }
    }
    // ElementCount decides the number of rows, not the number of names. "A\r\nB" with a count of 3
    // gives the rows A, B and an empty one; with a count of 1 just A is shown.
    for (int32_t i = 1; i <= snapshot->Props().ElementCount; ++i) {
      auto* item = new TQXTreeItem(element_tree_, std::to_string(i), "");
      static_cast<TQXItemValue*>(item->GetValue(1))
          ->GetTextContainer()
          ->SetText(static_cast<size_t>(i) <= names.size() ? names[static_cast<size_t>(i - 1)] : "");
    }
  }
  element_tree_->EndUpdate();
}

void TOMAttrPropDialog::UpdateElementActions() {
  const bool selected = element_tree_->GetSelected() != nullptr;
  add_element_->SetEnabled(true);
  delete_element_->SetEnabled(selected);
  rename_element_->SetEnabled(selected);
}

void TOMAttrPropDialog::AddElement(const std::string& name) {
  // The count is taken before the item is constructed, so with three rows present the new one is
  // numbered 4.
  auto* item = new TQXTreeItem(element_tree_, std::to_string(element_tree_->Items()->Count() + 1), "");
  static_cast<TQXItemValue*>(item->GetValue(1))->GetTextContainer()->SetText(name);
  UpdateElementActions();
}

void TOMAttrPropDialog::DeleteSelectedElement() {
  // Deleting null does nothing in C++, so no selection needs no test. Apply saves names by row
  // position and does not read the number column.
  delete element_tree_->GetSelected();
  UpdateElementActions();
}

void TOMAttrPropDialog::RenameSelectedElement(const std::string& name) {
  if (auto* item = dynamic_cast<TQXTreeItem*>(element_tree_->GetSelected()))
    static_cast<TQXItemValue*>(item->GetValue(1))->GetTextContainer()->SetText(name);
}

// Each entry is the number and the name separated by a space, such as "1 A"; an unnamed element
// ends in that space.
std::vector<std::string> TOMAttrPropDialog::ElementRows() const {
  std::vector<std::string> rows;
  for (int32_t i = 0; i < element_tree_->Items()->Count(); ++i) {
    auto* item = static_cast<TQXTreeItem*>(element_tree_->Items()->GetItem(i));
    rows.push_back(static_cast<TQXItemValue*>(item->GetValue(0))->GetTextContainer()->Text() + " " +
                   static_cast<TQXItemValue*>(item->GetValue(1))->GetTextContainer()->Text());
  }
  return rows;
}

// Writes the controls into one edit of the attribute, applies it, and then deals with a switch to
// or from user variable, which cannot be expressed in the edit.
bool TOMAttrPropDialog::Apply() {
  TOMAttr* attr = Attr();
  if (attr == nullptr) RaiseError("Не указан атрибут");
  const int32_t idt = attr->OwnerType->Decl->IDT;
  const int32_t ida = attr->ID();
  TMetaConstructor& constructor = RequireMetaConstructor();
  // The scope lasts until the method returns, so the edit, the switch of the store mode and the
  // base class's Apply all fall into the same change.
  TModelChangeScope change;
  std::unique_ptr<TVAttr> edit = TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(idt, ida), true);
  TAttrProps& props = edit->Props();
  props.Name = name_edit_->Text()->Text();
  props.Exactness = static_cast<int16_t>(StrToInt(precision_edit_->Text()->Text()));
  const bool was_variable = constructor.IsUserVariable(edit->OwnerType(), ida);
  // Computed before anything is written, since the branches after edit->Apply need the mode the
  // attribute had at the start.
  const int64_t old_mode = was_variable ? 3 : props.Store;
  const int64_t new_mode = store_mode_combo_->GetSelectedData();
  // Handles changes among 0, 1 and 4, such as 0 to 4. If the attribute was a user variable, Store
  // is left alone here, because it has to be released first; if 3 is newly chosen, Store keeps its
  // old value.
  if (old_mode != 3 && (new_mode == 0 || new_mode == 1 || new_mode == 4)) props.Store = static_cast<uint8_t>(new_mode);
  // With the template hidden, the stored mask is kept instead of being overwritten by an unused
  // field.
  if (template_->Kind() != 0 && template_->Visible()) props.IOMask = template_->GetTemplate();
  if (interface_box_->Visible()) props.EVisibility = interface_box_->Checked() ? 1 : 0;
  // The counterpart of LoadElements: names are joined by line feeds in row order. Rows A, empty
  // and C give "A\n\nC" with a count of 3, so an unnamed element keeps its place.
  if (PageControl()->IsPageVisible(elements_page_)) {
    std::string names;
    for (int32_t i = 0; i < element_tree_->Items()->Count(); ++i) {
      auto* item = static_cast<TQXTreeItem*>(element_tree_->Items()->GetItem(i));
      if (i > 0) names += "\n";
      names += static_cast<TQXItemValue*>(item->GetValue(1))->GetTextContainer()->Text();
    }
    props.ElementNames = names;
    props.ElementCount = element_tree_->Items()->Count();
  }
  props.isObjHEntry = !hierarchy_box_->Checked();
  edit->Apply();
  const TType* owner = TMetaConstructor::RequireType(idt);
  // Moving from 0, 1 or 4 to 3 makes the variable, moving away from 3 releases it, and an
  // unchanged 3 matches neither branch. Both steps follow edit->Apply, so they work on the
  // attribute as already saved.
  if (new_mode == 3 && old_mode != 3) {
    if (constructor.CanMakeUserVariable(owner, ida)) constructor.MakeUserVariable(owner, ida);
  } else if (new_mode != 3 && old_mode == 3) {
    if (constructor.IsUserVariable(owner, ida)) {
      constructor.ReleaseUserVariable(owner, ida);
      // The attribute is read anew because the edit above was taken before the release; applying
      // that one again would write back older properties. For 3 to 1 this second edit is what puts
      // 1 into Store.
      std::unique_ptr<TVAttr> stored = TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(idt, ida), true);
      stored->Props().Store = static_cast<uint8_t>(new_mode);
      stored->Apply();
    }
  }
  TQXTreePageDialog::Apply();
  return true;
}

}  // namespace qx
