#include "modeldesigner/dialogs/attr_dialogs.h"

#include <algorithm>

#include "controls/core/actions.h"
#include "controls/core/image_container.h"
#include "controls/core/text_container.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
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
#include "modeldesigner/dialogs/model_change.h"
#include "platform/ui/forms.h"

namespace qx {

namespace {

constexpr char kExtendedKey[] = "Extended";
constexpr char kTypeKey[] = "Type";

void ShowRow(TQXCustomPanel* control, bool visible) {
  control->SetVisible(visible);
  if (TQXImagePanel* label = GetControlLabel(control)) label->SetVisible(visible);
}

TQXComboBox* FilledCombo(const std::string& caption, const std::vector<std::pair<const char*, int64_t>>& items) {
  TQXComboBox* combo = CreateComboBox(caption, 0, nullptr);
  for (const auto& [text, data] : items) combo->AddItem(text, "", data);
  combo->SelectFirst();
  return combo;
}

}  // namespace

std::vector<TStoreModeItem> StoreModesFor(const TOMType* owner) {
  std::vector<TStoreModeItem> modes = {{"Стандартный", 0}, {"Динамически вычисляемое", 1}};
  const TType* decl = owner != nullptr ? owner->Decl : nullptr;
  if (decl != nullptr && decl->IDT > kIDTStandardClass && MDecl() != nullptr &&
      !decl->ISA(MDecl()->Types->ByID(kIDTStandardClass)))
    modes.push_back({"Разделяется между пользователями", 3});
  modes.push_back({"Открытый параметр", 4});
  return modes;
}

void FillStoreModeCombo(TQXComboBox& combo, const TOMType* owner) {
  combo.Clear();
  for (const TStoreModeItem& mode : StoreModesFor(owner)) combo.AddItem(mode.Text, "", mode.Value);
  combo.SelectByData(0);
}

uint8_t PackValuePhysic(uint8_t structure, uint8_t element, uint8_t method, uint8_t complex) {
  return static_cast<uint8_t>(((structure & 1) << 7) | ((element & 7) << 4) | ((method & 1) << 3) | ((complex & 1) << 2));
}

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
  Caption = "Список атрибутов";
  ImageName = "attribute";
  create_attr_ = TQXAction::CreateCategorized(this, "", "Создать атрибут", "Создать новый атрибут", "attribute::::add",
                                              [this](TObject*) { CreateAttrExecute(); });
  delete_attr_ = TQXAction::CreateCategorized(this, "", "Удалить атрибут", "Удалить атрибут", "cancel",
                                              [this](TObject*) { DeleteAttrExecute(); });
  attr_props_ = TQXAction::CreateCategorized(this, "", "Свойства атрибута", "Свойства атрибута", "view", nullptr);
  create_relation_ =
      TQXAction::CreateCategorized(this, "", "Создать отношение", "Создать отношение", "directref::::add", nullptr);
  relation_props_ =
      TQXAction::CreateCategorized(this, "", "Свойства отношения", "Свойства отношения", "directref::::view", nullptr);
  for (TQXAction* action : {create_attr_, attr_props_, create_relation_, relation_props_}) ToolBar()->AddAction(action);
  ToolBar()->AddSeparator();
  ToolBar()->AddAction(delete_attr_);
  menu_ = new TQXPopupMenu(this);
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
  Tree()->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
}

TOMAttrListPanel::~TOMAttrListPanel() = default;

void TOMAttrListPanel::SetTypeAddr(std::unique_ptr<TOMTypeAddr> addr) {
  if (addr.get() == type_addr_.get()) {
    (void)addr.release();
    return;
  }
  type_addr_ = std::move(addr);
}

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

bool TOMAttrListPanel::Wanted(TOMAttr* attr) const {
  if (attr->IsRelationRole2() || attr->IsReadOnly()) return false;
  return attr->IsRelation() ? (ShowFlags & 8) != 0 : (ShowFlags & 4) != 0;
}

void TOMAttrListPanel::FillItem(TQXCustomTreeItem* item, TOMAttr* attr) const {
  SetControlEntity(item, attr, kEntityIcon | kEntityCaption);
  if ((ShowFlags & 16) == 0) return;
  auto* value = static_cast<TQXItemValue*>(static_cast<TQXTreeItem*>(item)->GetValue(1));
  if (!attr->IsRelation()) {
    value->GetTextContainer()->SetText("");
    value->GetImageContainer(0)->SetImageName("");
    return;
  }
  value->GetImageContainer(0)->SetImageName(attr->IsDirect() ? "directref" : "backref");
  value->GetTextContainer()->SetText(std::string("<") + RelKindName(attr->RelKind()) + "-[кратн:" +
                                     std::to_string(attr->RelationMultiplicity()) + "]>");
}

TQXCustomTreeItem* TOMAttrListPanel::ItemOf(const TOMAttrAddr& addr) const {
  for (int32_t i = 0; i < Tree()->Items()->Count(); ++i) {
    TQXCustomTreeItem* item = Tree()->Items()->GetItem(i);
    const auto* shown = dynamic_cast<const TOMAttrAddr*>(GetControlEntity(item));
    if (shown != nullptr && shown->IDT == addr.IDT && shown->IDA == addr.IDA) return item;
  }
  return nullptr;
}

void TOMAttrListPanel::Refresh() {
  Tree()->BeginUpdate();
  try {
    std::vector<TQXCustomTreeItem*> old_items;
    for (int32_t i = 0; i < Tree()->Items()->Count(); ++i) old_items.push_back(Tree()->Items()->GetItem(i));
    TOMType* type = type_addr_ != nullptr ? OMGlobal()->TypeByAddr(*type_addr_) : nullptr;
    if (type != nullptr) {
      for (TOMAttr* attr = nullptr; type->NextAttr(attr);) {
        if (!Wanted(attr)) continue;
        TQXCustomTreeItem* item = ItemOf(*attr->Address());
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
  } catch (...) {
    Tree()->EndUpdate();
    throw;
  }
  Tree()->EndUpdate();
}

TOMAttr* TOMAttrListPanel::SelectedAttr() const {
  TQXCustomTreeItem* item = Tree()->GetSelected();
  const auto* addr = item != nullptr ? dynamic_cast<const TOMAttrAddr*>(GetControlEntity(item)) : nullptr;
  return addr != nullptr ? OMGlobal()->AttrByAddr(*addr) : nullptr;
}

void TOMAttrListPanel::UpdateActions() {
  const bool class_valid = type_addr_ != nullptr && OMGlobal()->TypeByAddr(*type_addr_) != nullptr;
  TOMAttr* selected = SelectedAttr();
  create_attr_->SetEnabled(class_valid);
  create_attr_->SetVisible((ShowFlags & 1) != 0 && (ShowFlags & 4) != 0);
  delete_attr_->SetEnabled(selected != nullptr);
  delete_attr_->SetVisible((ShowFlags & 2) != 0);
  attr_props_->SetEnabled(selected != nullptr);
  attr_props_->SetVisible((ShowFlags & 2) != 0);
  // The relation dialogs are not built yet: their actions show by the flags, disabled.
  create_relation_->SetEnabled(false);
  create_relation_->SetVisible((ShowFlags & 1) != 0 && (ShowFlags & 8) != 0);
  relation_props_->SetEnabled(false);
  relation_props_->SetVisible((ShowFlags & 2) != 0 && (ShowFlags & 8) != 0);
}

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
  if (TCustomForm* form = GetParentForm(this)) dialog->SetParent(form->Parent());
  dialog->SetOwnerType(std::unique_ptr<TOMTypeAddr>(static_cast<TOMTypeAddr*>(type_addr_->Clone().release())));
  if (dialog->Execute() && dialog->AttrAddr() != nullptr) AttrCreated(*dialog->AttrAddr());
}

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

void TOMAttrListPanel::DeleteAttrExecute() {
  if (SelectedAttr() == nullptr || !Confirm("Удаление атрибута", "Вы уверены ?", this)) return;
  DeleteSelected();
}

// --- TOMAttrCreateDialog ---

TOMAttrCreateDialog::TOMAttrCreateDialog(TComponent* owner) : TQXPropDialog(owner) {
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
    structure_combo_->AddItem("Одиночное значение", "attr_store_mode#0", 0);
    structure_combo_->AddItem("Массив", "attr_store_mode#1", 1);
    structure_combo_->AddItem("Список", "attr_store_mode#2", 2);
    structure_combo_->SelectFirst();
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

TOMAttrCreateDialog::~TOMAttrCreateDialog() { SaveStateOnce(); }

TOMType* TOMAttrCreateDialog::Owner() const {
  return owner_type_ != nullptr ? OMGlobal()->TypeByAddr(*owner_type_) : nullptr;
}

void TOMAttrCreateDialog::ExtendedClick() {
  const bool extended = extended_->Checked();
  ShowRow(structure_combo_, !extended);
  physic_group_->SetVisible(extended);
  FitHeightToMinSize();
}

void TOMAttrCreateDialog::BeforeShow() {
  type_combo_->Refill();
  TQXPropDialog::BeforeShow();
  ExtendedClick();
  std::string name = "Атрибут";
  if (TOMType* owner = Owner()) owner->Decl->UniqueAttrName("Атрибут", nullptr, name);
  name_edit_->Text()->SetText(name);
  FillStoreModeCombo(*store_mode_combo_, Owner());
}

void TOMAttrCreateDialog::LoadState(TConfigStore& store) {
  TQXPropDialog::LoadState(store);
  extended_->SetChecked(CellToBool(store.ReadValue(kExtendedKey), false));
  if (PCell type = store.ReadValue(kTypeKey))
    SelectTypeAddr(*type_combo_, TOMTypeAddr::CreateFor(CellToInt(type)).get());
}

void TOMAttrCreateDialog::SaveState(TConfigStore& store) {
  TQXPropDialog::SaveState(store);
  store.WriteValue(kExtendedKey, BoolCell(extended_->Checked()));
  if (const TOMTypeAddr* type = GetSelectedTypeAddr(*type_combo_)) store.WriteValue(kTypeKey, IntCell(type->IDT));
}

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
    if (mode == 0 || mode == 1 || mode == 4) edit->Props().Store = static_cast<uint8_t>(mode);
    edit->Apply();
    const int32_t ida = edit->Attr()->AttrKey();
    created = TOMAttrAddr::CreateFor(owner_idt, ida, 0);
    if (mode == 3) {
      TMetaConstructor& constructor = RequireMetaConstructor();
      if (constructor.CanMakeUserVariable(owner->Decl, ida)) constructor.MakeUserVariable(owner->Decl, ida);
    }
  }
  // Kept only once the change is saved: a cancelled change leaves no address of a vanished attribute.
  attr_addr_ = std::move(created);
  return true;
}

}  // namespace qx
