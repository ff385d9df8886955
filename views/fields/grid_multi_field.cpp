/*
 * Draws several values of one row inside a single grid cell and lets the designer edit them.
 * FillCell passes the grid cell to every sub-cell, which points its value source at the cell's
 * row, reads the value and writes text and look into the grid value of its own index. A source
 * needs BindPart to tie it to the column, so adding a sub-cell or replacing its source binds
 * again. Loading leaves stored sources marked as loading until AfterLoad initializes them. The
 * designer page works on the live column, while the dialog writes back only in Apply.
 */
#include "views/fields/grid_multi_field.h"

#include <algorithm>
#include <utility>

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/template_field.h"
#include "controls/grid/cell_grid.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree.h"
#include "forms/design/grid.h"
#include "forms/design/visual_editor.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/data_part_pages.h"
#include "forms/fields/designer_pages.h"
#include "foundation/cells/blob.h"
#include "foundation/components/class_list.h"
#include "foundation/components/component_saver.h"
#include "metaedit/persist/entity_captions.h"
#include "platform/scope_close.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"
#include "views/tree/tree_design.h"

namespace qx {

namespace {

constexpr const char* kValuesValue = "Values";
constexpr const char* kDataPartValue = "DataPart";
constexpr const char* kTextOptsValue = "TextOpts";
constexpr const char* kIconName = "attr_store_mode#1";

const TTextStyle kCellTextStyle{tsVertAlignCenter, tsEllipsis};
const TRect kCellBorders{4, 0, 4, 0};

// The number's alignment for a value of that class, else the text's: right for a number, left for
// anything else, the other bits of the style kept.
TTextStyle AlignedStyle(TTextStyle style, TAtomClass value_class) {
  // Both other horizontal flags come out before one goes in, so the result never holds two:
  // centred with an ellipsis becomes right with an ellipsis for a number.
  if (AtomClassKind(value_class) == 2) return style - TTextStyle{tsHorizAlignLeft, tsHorizAlignCenter} + TTextStyle{tsHorizAlignRight};
  return style - TTextStyle{tsHorizAlignCenter, tsHorizAlignRight} + TTextStyle{tsHorizAlignLeft};
}

}  // namespace

// --- TGMFValue ---

TGMFValue::TGMFValue(TDGridMultiField* column) : column_(column), text_options_(std::make_unique<TQXTextContainer>()) {
  text_options_->SetBorders(kCellBorders);
  text_options_->SetTextStyle(kCellTextStyle);
  // The defaults are no options of the sub-cell's own.
  text_options_->SetModifyFlags(0);
}

TGMFValue::~TGMFValue() { data_part_.reset(); }

void TGMFValue::SetDataPart(std::unique_ptr<TCustomDataPart> part) {
  data_part_ = std::move(part);
  BindPart();
}

void TGMFValue::BindPart() {
  if (data_part_ == nullptr) return;
  data_part_->SetListMode(true);
  if (column_ == nullptr) return;
  data_part_->SetDataSource(dynamic_cast<TClDataSource*>(column_->DataSource()));
  data_part_->Session = column_->GetSession();
  data_part_->OwnerField = column_;
  // Activation follows the data source, session and field. A sub-cell joining an active column
  // depends on this line, because the column's Activate reaches only the sub-cells it holds at
  // that moment.
  if ((column_->State() & StActive) != 0) data_part_->Activate();
}

void TGMFValue::GetEffectiveTemplate(std::string& text) {
  text = template_;
  if (text.empty() && data_part_ != nullptr) data_part_->GetTemplate(text);
}

void TGMFValue::FillSubCell(TGridCell* cell, int32_t value_index) {
  TClDataSource* source = column_ != nullptr ? dynamic_cast<TClDataSource*>(column_->DataSource()) : nullptr;
  if (data_part_ == nullptr || source == nullptr) return;
  const int32_t row = cell->Position().Y;
  // Flag and row are both set before the value is read: TDPCalcExt, for one, takes the data
  // source's current row when the flag is on and the given row otherwise.
  data_part_->SetCurrentRow(row == source->Selection().CurrentRow);
  data_part_->SetRow(row);
  TQXTextContainer* text_box = cell->GetValue(value_index)->GetText();
  TUpdateScope update(text_box, [](TQXTextContainer& box) { box.EndUpdate(true); });
  TAtomVal* value = data_part_->GetValue();
  TAtomValue* atom = value != nullptr ? value->Atom() : nullptr;
  std::string text;
  // The text stays empty for a missing value, a missing atom or, with HideZeroValue, an empty one:
  // a number 0 shows nothing with the option on and its usual text with it off.
  if (atom != nullptr && !(hide_zero_value_ && TAtomValue::IsEmpty(atom))) text = value->GetText();
  if (!text.empty()) {
    std::string templ;
    GetEffectiveTemplate(templ);
    try {
      // The template goes in before the text it shapes. An Exception from either call ends in the
      // mark below instead of leaving the function, so the sub-cells after this one are still
      // filled.
      text_box->SetInputTemplate(templ);
      text_box->SetTextByTemplate(text);
    } catch (const Exception&) {
      // A template the value does not fit marks the sub-cell as the text column marks its cell.
      text_box->SetInputTemplate("");
      text_box->SetText("###");
    }
  } else {
    text_box->SetInputTemplate("");
    text_box->SetText("");
  }
  if ((text_options_->ModifyFlags() & kTextModifyStyle) != 0) {
    text_box->SetTextStyle(text_options_->TextStyle());
  } else {
    // A value source whose class is not fixed (a script's) aligns by the value it gives.
    TAtomClass value_class = data_part_->ValueClass;
    if (value_class == nullptr && atom != nullptr) value_class = atom->ClassType();
    text_box->SetTextStyle(AlignedStyle(text_box->TextStyle(), value_class));
  }
  if ((text_options_->ModifyFlags() & kTextModifyBorders) != 0) text_box->SetBorders(text_options_->Borders());
  if ((text_options_->ModifyFlags() & kTextModifyFont) != 0) AssignOwnFont(*text_box, *text_options_);
}

void TGMFValue::SaveTo(TObjMaker& maker) {
  if (data_part_ != nullptr) {
    TObjMaker record = TObjMaker::CreateNew();
    // The class name is stored apart from the record because LoadFrom has to create the object
    // before it can hand the record over.
    record.PutStr(1, data_part_->ClassName());
    TObjMaker extra = TObjMaker::CreateNew();
    data_part_->SaveToMaker(extra);
    record.PutCell(2, extra.ExtractObj(true));
    TComponentSaver::WriteNamedValue(maker, kDataPartValue, record.ExtractObj(true));
  }
  TComponentSaver::SaveTo(*this, maker);
  if (PCell cell = text_options_->SaveToCell()) TComponentSaver::WriteNamedValue(maker, kTextOptsValue, cell);
}

void TGMFValue::LoadFrom(TObjMaker& maker) {
  if (PCell stored = TComponentSaver::ReadNamedValue(maker, kDataPartValue)) {
    ObjValidate(stored);
    TObjMaker record(stored, false);
    const std::string class_name = record.GetStr(1);
    TClassList* registry = DataPartClasses();
    if (registry == nullptr) RaiseErrorFmt("Класс \"%s\" не зарегистрирован", class_name);
    std::unique_ptr<TCustomDataPart> part =
        TCustomDataPart::CreateOfClass(registry->FindClass(class_name, TCustomDataPart::StaticClass()));
    // Marked before its record is read and still marked while it is bound; the column's AfterLoad
    // clears the mark and then calls Initialize.
    part->Loading = true;
    if (PCell extra = record.GetCell(2)) {
      ObjValidate(extra);
      TObjMaker view(extra, false);
      part->LoadFromMaker(view);
    }
    // Bound only after its record is read, since binding may use what was loaded: TDPCalcExt gives
    // its script to the context it creates for a new data source.
    SetDataPart(std::move(part));
  }
  TComponentSaver::LoadFrom(*this, maker);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kTextOptsValue)) text_options_->LoadFromCell(cell);
}

void TGMFValue::DeclareProperties(TPropertyDeclarer<TGMFValue>& d) {
  d.Boolean("HideZeroValue", &TGMFValue::HideZeroValue, &TGMFValue::SetHideZeroValue, false);
  d.String("Template", &TGMFValue::Template, &TGMFValue::SetTemplate);
}

// --- TDGridMultiField ---

TDGridMultiField::TDGridMultiField(TComponent* owner) : TDGridColumn(owner) {}

TDGridMultiField::~TDGridMultiField() { values_.clear(); }

TGMFValue* TDGridMultiField::AddValue(std::unique_ptr<TGMFValue> value) {
  value->SetColumn(this);
  value->BindPart();
  values_.push_back(std::move(value));
  // The header shows the sub-cells' addresses.
  if (!IsLoading()) UpdateView();
  // The pointer stays valid as the vector grows, because only the owning pointers move; it ends
  // with RemoveValue, a new load or the column.
  return values_.back().get();
}

void TDGridMultiField::RemoveValue(TGMFValue* value) {
  const auto at = std::find_if(values_.begin(), values_.end(), [value](const auto& held) { return held.get() == value; });
  if (at == values_.end()) return;
  // Frees the sub-cell, so the caller's pointer is dead from here. Later ones move up: with three,
  // removing index 0 turns 1 and 2 into 0 and 1, and they fill those grid values from then on.
  values_.erase(at);
  if (!IsLoading()) UpdateView();
}

void TDGridMultiField::DropOwnDataPart() {
  if (DataPart() == nullptr) return;
  // While this is set AttachDataPart stops after its base call, so letting the source go cannot
  // add a sub-cell; the scope puts the old value back on leaving.
  TValueScope<bool> busy(busy_, true);
  SetDataPart(nullptr);
}

void TDGridMultiField::AttachDataPart() {
  TDGridColumn::AttachDataPart();
  if (busy_ || DataPart() == nullptr || !values_.empty()) return;
  auto value = std::make_unique<TGMFValue>(this);
  value->SetDataPart(TCustomDataPart::CloneDataPart(DataPart()));
  if (!IsLoading()) DropOwnDataPart();
  AddValue(std::move(value));
}

void TDGridMultiField::Activate() {
  TDGridColumn::Activate();
  for (const auto& value : values_)
    if (value->DataPart() != nullptr) value->DataPart()->Activate();
}

void TDGridMultiField::AfterLoad() {
  // The base call comes first, so any sub-cell it adds through AttachDataPart is still reached by
  // the loop below.
  TDGridColumn::AfterLoad();
  for (const auto& value : values_) {
    TCustomDataPart* part = value->DataPart();
    if (part == nullptr) continue;
    part->Loading = false;
    part->Initialize();
  }
  DropOwnDataPart();
}

void TDGridMultiField::DataSourceChanged(TCustomDataSource* old_source) {
  TDGridColumn::DataSourceChanged(old_source);
  for (const auto& value : values_)
    if (value->DataPart() != nullptr) value->DataPart()->SetDataSource(dynamic_cast<TClDataSource*>(DataSource()));
}

void TDGridMultiField::LoadFromMaker(TObjMaker& maker) {
  TDGridColumn::LoadFromMaker(maker);
  // Done even when the record has no Values, so a column loaded a second time does not keep its
  // earlier sub-cells.
  values_.clear();
  PCell stored = TComponentSaver::ReadNamedValue(maker, kValuesValue);
  if (stored == nullptr) return;
  ObjValidate(stored);
  TObjMaker record(stored, false);
  const int32_t count = record.Count(0);
  for (int32_t i = 1; i <= count; ++i) {
    // Added before its field is read, so a null field still takes its place: fields 1 and 3 filled
    // and 2 null give three sub-cells, the second with defaults and no source.
    TGMFValue* value = AddValue(std::make_unique<TGMFValue>(this));
    PCell cell = record.GetCell(i);
    if (cell == nullptr) continue;
    ObjValidate(cell);
    TObjMaker view(cell, false);
    value->LoadFrom(view);
  }
}

void TDGridMultiField::SaveToMaker(TObjMaker& maker) {
  TDGridColumn::SaveToMaker(maker);
  // An earlier save may have left the value in this maker; without the removal a column emptied
  // since would get its old sub-cells back.
  TComponentSaver::RemoveNamedValue(maker, kValuesValue);
  if (values_.empty()) return;
  TObjMaker record = TObjMaker::CreateNew();
  for (size_t i = 0; i < values_.size(); ++i) {
    TObjMaker value = TObjMaker::CreateNew();
    values_[i]->SaveTo(value);
    record.PutCell(static_cast<int32_t>(i) + 1, value.ExtractObj(true));
  }
  TComponentSaver::WriteNamedValue(maker, kValuesValue, record.ExtractObj(true));
}

void TDGridMultiField::GetCaption(std::string& text) {
  text.clear();
  for (const auto& value : values_) {
    if (value->DataPart() == nullptr) continue;
    std::string address;
    value->DataPart()->GetAddressText(address);
    if (address.empty()) continue;
    if (!text.empty()) text += ", ";
    text += address;
  }
}

TQXImage* TDGridMultiField::GetIcon() {
  if (icon_ == nullptr) {
    icon_ = std::make_unique<TQXImageContainer>();
    icon_->SetImageName(kIconName);
  }
  return icon_->Image();
}

void TDGridMultiField::ListPropPanels(std::vector<TClass>& panels) {
  TDGridColumn::ListPropPanels(panels);
  std::erase(panels, TDGridColumnPropPanel::StaticClass());
  if (DesignerPageClasses().ValueSource != nullptr) std::erase(panels, DesignerPageClasses().ValueSource);
  panels.push_back(TGMFSubCellsPanel::StaticClass());
}

void TDGridMultiField::FillCell(TGridCell* cell) {
  if (DataSource() == nullptr) return;
  for (size_t i = 0; i < values_.size(); ++i) values_[i]->FillSubCell(cell, static_cast<int32_t>(i));
}

void TDGridMultiField::UpdateColumnActions() {
  TDGridColumn::UpdateColumnActions();
  TDGrid* grid = GetGrid();
  // DefaultAction belongs to the grid and is shared by its columns, so only the current column may
  // set it, and after the base call so that this choice stands.
  if (grid != nullptr && IsCurrentColumn()) grid->DefaultAction = grid->GridAction(3);
}

// --- TGMFSubCellsPanel ---

TGMFSubCellsPanel::TGMFSubCellsPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Список под-ячеек";
  ImageName = "list:apply";
  add_action_ = TQXAction::CreateWithShortCut(this, "Добавить", "add", 0, [this](TObject*) { AddValue(); });
  props_action_ = TQXAction::CreateWithShortCut(this, "Свойства", "view", 0, [this](TObject*) { EditSelected(); });
  delete_action_ = TQXAction::CreateWithShortCut(this, "Удалить", "delete", 0, [this](TObject*) { DeleteSelected(); });
  TLayoutScope scope;
  OpenLayout(this, lkRow, 0, 4);
  list_ = CreateTree(true, "", 0);
  list_->DblClickAction = props_action_;
  list_->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  bar_ = CreateToolBar(1, 2, 0);
  menu_ = new TQXPopupMenu(this);
  list_->OnMouseUp = [this](TObject*, TMouseButton button, TShiftState, int x, int y) {
    if (button != mbRight) return;
    const TPoint at = list_->ClientToScreen({x, y});
    menu_->Popup(at.X, at.Y);
  };
  // Menu and bar share the action objects, so one SetEnabled in UpdateActions serves both. The
  // null needs its cast because the list's element type is deduced and all entries must agree.
  for (TQXAction* action : {add_action_, props_action_, static_cast<TQXAction*>(nullptr), delete_action_})
    AddActionItem(menu_, bar_, action);
  UpdateActions();
}

std::string TGMFSubCellsPanel::ValueCaption(TGMFValue& value) {
  std::string address;
  if (value.DataPart() != nullptr) value.DataPart()->GetAddressText(address);
  return address.empty() ? std::string("Ячейка") : "Ячейка \"" + address + "\"";
}

TGMFValue* TGMFSubCellsPanel::SelectedValue() const {
  TQXCustomTreeItem* node = list_->GetSelected();
  TDGridMultiField* column = Column();
  if (node == nullptr || column == nullptr) return nullptr;
  // Node index and sub-cell index match by construction: LoadValues and AddValue add nodes in
  // sub-cell order and DeleteSelected removes both. The range check covers moments when the two
  // lists differ.
  const int32_t index = node->GetIndex();
  return index >= 0 && index < column->ValueCount() ? column->Value(index) : nullptr;
}

bool TGMFSubCellsPanel::LoadValues() {
  while (list_->Items()->Count() > 0) delete list_->Items()->GetItem(list_->Items()->Count() - 1);
  TDGridMultiField* column = Column();
  for (int32_t i = 0; column != nullptr && i < column->ValueCount(); ++i)
    new TQXTreeItem(list_, ValueCaption(*column->Value(i)), "");
  UpdateActions();
  return true;
}

void TGMFSubCellsPanel::UpdateActions() {
  const bool selected = SelectedValue() != nullptr;
  props_action_->SetEnabled(selected);
  delete_action_->SetEnabled(selected);
}

namespace {

bool EditValue(TGMFValue& value, TControl* anchor) {
  // Declared outside the block so the dialog outlives the layout scope, which is needed only while
  // the controls are built. With a null owner this pointer alone frees it.
  std::unique_ptr<TGMFValuePropDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TGMFValuePropDialog(nullptr));
  }
  dialog->Value = &value;
  return RunDesignDialog(*dialog, anchor);
}

}  // namespace

void TGMFSubCellsPanel::AddValue() {
  TDGridMultiField* column = Column();
  if (column == nullptr) return;
  auto value = std::make_unique<TGMFValue>(column);
  // The new sub-cell already refers to the column, so its source is bound while the dialog runs,
  // but the column does not hold it yet: cancelling frees it and leaves the column's list
  // unchanged.
  value->SetDataPart(std::make_unique<TDPAttr>(nullptr));
  if (!EditValue(*value, list_)) return;
  TGMFValue* added = column->AddValue(std::move(value));
  auto* node = new TQXTreeItem(list_, ValueCaption(*added), "");
  list_->SetSelected(node);
  UpdateActions();
}

void TGMFSubCellsPanel::EditSelected() {
  TGMFValue* value = SelectedValue();
  if (value == nullptr || !EditValue(*value, list_)) return;
  if (auto* node = dynamic_cast<TQXTreeItem*>(list_->GetSelected())) node->GetTextContainer()->SetText(ValueCaption(*value));
}

void TGMFSubCellsPanel::DeleteSelected() {
  TGMFValue* value = SelectedValue();
  if (value == nullptr || !Confirm("Удаление", "Продолжить ?", this)) return;
  // The value was looked up first, since the lookup needs the selected node. It was found through
  // Column(), so that is not null below.
  delete list_->GetSelected();
  Column()->RemoveValue(value);
  UpdateActions();
}

// --- TGMFValuePropDialog ---

TGMFValuePropDialog::TGMFValuePropDialog(TComponent* owner) : TQXTreePageDialog(owner) {
  GetCaptionContainer()->SetText("Свойства под-ячейки");
  GetIconContainer()->SetImageName("view");
  {
    TQXPanel* page = PageControl()->AddPage("Основные", "object", nullptr);
    TLayoutScope scope;
    OpenLayout(page, lkColumn, 4, 4);
    // Kept hidden: it carries a copy of the text options that the selectors edit through
    // controls_, so cancelling leaves the sub-cell's own options alone.
    sample_ = new TQXImagePanel(page);
    sample_->SetVisible(false);
    controls_.push_back(sample_);
    {
      TLayoutScope group_scope;
      CreateGroupBox("Шаблон", 1);
      template_field_ = CreateInLayout<TTemplateField>();
    }
    hide_zero_box_ = CreateCheckBox("Скрыть нулевые значения", nullptr);
    CreateGroupBox("Визуальные свойства ячейки", 1);
    selectors_.push_back(CreateInLayout<TFontSelector>());
    selectors_.push_back(CreateInLayout<TTextAlignSelector>());
    selectors_.push_back(CreateInLayout<TTextBorderSelector>());
  }
  part_page_ = PageControl()->AddPageOfClass<TSelectDataPartPropPanel>(nullptr);
}

TGMFValuePropDialog::~TGMFValuePropDialog() {
  // The selectors hold the address of controls_, a member that is gone before the base class's
  // destructor runs, so they have to let go of it first.
  for (TCustomSelector* selector : selectors_) selector->SetEditedControls(nullptr);
}

void TGMFValuePropDialog::BeforeShow() {
  if (Value != nullptr) {
    TCustomDataPart* part = Value->DataPart();
    part_page_->DataPart = part;
    std::string inherited;
    if (part != nullptr) part->GetTemplate(inherited);
    template_field_->SetInheritedTemplate(inherited);
    template_field_->SetTemplate(Value->Template());
    template_field_->SetKind(static_cast<uint8_t>(part != nullptr ? AtomClassKind(part->ValueClass) : 0));
    hide_zero_box_->SetChecked(Value->HideZeroValue());
    sample_->Text()->Assign(Value->TextOptions());
    sample_->Text()->SetModifyFlags(Value->TextOptions()->ModifyFlags());
    for (TCustomSelector* selector : selectors_) {
      selector->SetEditedControls(&controls_);
      selector->DisplayValues();
    }
  }
  TQXTreePageDialog::BeforeShow();
}

bool TGMFValuePropDialog::Apply() {
  if (!TQXTreePageDialog::Apply()) return false;
  if (Value == nullptr) return true;
  if (std::unique_ptr<TCustomDataPart> chosen = part_page_->TakeWorkingCopy()) Value->SetDataPart(std::move(chosen));
  Value->SetTemplate(template_field_->GetTemplate());
  Value->SetHideZeroValue(hide_zero_box_->Checked());
  // The selectors write into the sample, so this has to come before the sample is copied to the
  // sub-cell.
  for (TCustomSelector* selector : selectors_) selector->WriteValues();
  Value->TextOptions()->Assign(sample_->Text());
  // FillSubCell applies style, borders and font only where they are marked, so without this copy a
  // chosen look could go unused.
  Value->TextOptions()->SetModifyFlags(sample_->Text()->ModifyFlags());
  return true;
}

void GridMultiFieldInitialize() {
  EntityClasses()->RegisterClass(TDGridMultiField::StaticClass());
  RegisterEditableFieldClass<TDGridMultiField>();
}

}  // namespace qx
