/*
 * Moves two settings, the input/output template and the hide-zero flag, between value fields and
 * the designer's property editors. The adapters find a component's published property by name,
 * read it into the property object and write it back from there. A template travels as a
 * TCIOTemplValue, which joins the field's own text with the template and kind of its value source.
 * ShowValue loads it into either editor's control with OnChange detached, and StoreEdit carries
 * the user's text back to the property.
 */
#include "formdesigner/properties/io_template_prop.h"

#include "controls/dialogs/template_field.h"
#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"
#include "forms/design/grid_columns.h"
#include "forms/fields/data_fields.h"
#include "forms/fields/data_part.h"
#include "metaedit/persist/entity_captions.h"
#include "platform/exceptions.h"
#include "reports/graphic/report_fields.h"
#include "reports/text/text_fields.h"

namespace qx {

namespace {

// These numbers are the keys of the stored cell, used by both LoadFromCell and SaveToCell.
// Changing one makes values saved earlier unreadable under it.
constexpr int32_t kTemplateField = 1;
constexpr int32_t kKindField = 2;

// The published property of the component's class by name; nil when it has none.
const TPropInfo* PublishedProp(TObject* component, const char* name) {
  TClass cls = ClassTypeOf(component);
  return cls != nullptr ? cls->FindProperty(name) : nullptr;
}

TCustomDataPart* ValueSourceOf(TObject* component) {
  // The cast gives nil for a nil component and for one that is no editable field, so callers need
  // test only the result.
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(component);
  return field != nullptr ? field->DataPart() : nullptr;
}

// What both editors show: the kind, the inherited and the own template, without reporting it as
// an edit.
void ShowValue(TTemplateField& field, const TCIOTemplValue& value) {
  // The handler is moved out and back, so a control that had none stays without one. While it is
  // away, the three setters below cannot reach StoreEdit.
  TNotifyEvent saved = std::move(field.OnChange);
  field.OnChange = nullptr;
  field.SetKind(value.Kind);
  field.SetInheritedTemplate(value.Inherited);
  field.SetTemplate(value.Template);
  field.OnChange = std::move(saved);
}

// The user's edit: the template text that the control builds.
void StoreEdit(TComPropEditor& editor, TTemplateField& field) {
  auto* prop = dynamic_cast<TCPropIOTempl*>(editor.Prop());
  if (prop == nullptr) return;
  // SetTemplateText notifies no editor, so the control the user is working in is not reloaded by
  // its own edit. Kind and Inherited stay as they were last read.
  prop->SetTemplateText(field.GetTemplate());
  editor.PropChanged();
}

}  // namespace

// --- TCIOTemplValue ---

void TCIOTemplValue::LoadFromCell(const PCell cell) {
  if (cell == nullptr) {
    Template.clear();
    Inherited.clear();
    Kind = 0;
    return;
  }
  // Either branch yields a cell owned by the holder, a packed one unpacked and another one cloned,
  // so the work below is done on that cell and not on the caller's.
  TCellHolder unpacked(CellType(cell) == ctPacked ? CellUnpack(cell) : CellClone(cell));
  ObjValidate(unpacked.get());
  TObjMaker maker(unpacked.get(), false);
  // Both fields are read into locals before a member changes: if a read raises, the value stays as
  // it was.
  std::string templ = maker.GetStr(kTemplateField);
  const int32_t kind = maker.GetInt(kKindField);
  Template = std::move(templ);
  // The cell does not carry the inherited template; ReadProp fills it again from the value source.
  Inherited.clear();
  Kind = static_cast<uint8_t>(kind);
}

TCellHolder TCIOTemplValue::SaveToCell() const {
  TObjMaker maker = TObjMaker::CreateNew();
  maker.PutStr(kTemplateField, Template);
  maker.PutInt(kKindField, Kind);
  return TCellHolder(maker.ExtractObj(true));
}

// --- TCPropIOTempl ---

void TCPropIOTempl::SetValue(const TCIOTemplValue& value) {
  if (value.SameAs(value_)) return;
  value_.Assign(value);
  NotifyEditors();
}

TListPropEditor* TCPropIOTempl::CreateListEditor() { return new TIOTemplListEditor(); }

TTBPropEditor* TCPropIOTempl::CreateToolbarEditor() { return new TIOTemplTBEditor(); }

void TCPropIOTempl::AssignFrom(const TComPropCustom& source) {
  const auto* same = dynamic_cast<const TCPropIOTempl*>(&source);
  if (same == nullptr) RaiseInvalidCast();
  // Goes through SetValue, so assigning an equal value refreshes nothing.
  SetValue(same->value_);
}

TCellHolder TCPropIOTempl::SaveValue() const { return value_.SaveToCell(); }

void TCPropIOTempl::LoadValue(const PCell cell) {
  // Loading goes to a temporary first. A cell that raises leaves the property untouched, and one
  // with the same template and kind notifies no editor.
  TCIOTemplValue loaded;
  loaded.LoadFromCell(cell);
  SetValue(loaded);
}

// --- editors ---

TIOTemplListEditor::TIOTemplListEditor() : field_(new TTemplateField(this)) {
  field_->SetHeight(21);
  field_->SetSides({});
  field_->SetFrame(fsSolid);
  field_->Constraints()->SetMinHeight(21);
  // Attached after the control is set up, so the steps above do not pass through StoreEdit.
  field_->OnChange = [this](TObject*) { StoreEdit(*this, *field_); };
}

TControl* TIOTemplListEditor::GetControl() { return field_; }

void TIOTemplListEditor::UpdateFromProp() {
  if (auto* prop = dynamic_cast<TCPropIOTempl*>(Prop())) ShowValue(*field_, prop->Value());
}

TIOTemplTBEditor::TIOTemplTBEditor() : field_(new TTemplateField(this)) {
  field_->Constraints()->SetMinWidth(200);
  field_->Constraints()->SetMinHeight(25);
  field_->SetBounds(0, 0, 200, 25);
  field_->SetHint("Шаблон ввода/вывода");
  field_->OnChange = [this](TObject*) { StoreEdit(*this, *field_); };
}

TControl* TIOTemplTBEditor::GetControl() { return field_; }

void TIOTemplTBEditor::UpdateFromProp() {
  // Without a property of this kind the control keeps what it shows.
  if (auto* prop = dynamic_cast<TCPropIOTempl*>(Prop())) ShowValue(*field_, prop->Value());
}

void TIOTemplTBEditor::UpdateEnabled() {
  const bool enabled = IsPropEnabled();
  if (!enabled) {
    // Only the display is blanked: the property's own value is not touched, and ShowValue keeps
    // the blank text from being stored as an edit. The kind is carried over so that the control
    // stays set for the same sort of template.
    TCIOTemplValue blank;
    blank.Kind = field_->Kind();
    ShowValue(*field_, blank);
  }
  // Enabling does not bring the text back by itself; that is done by UpdateFromProp.
  field_->SetEnabled(enabled);
}

// --- TIOTemplPropAdapter ---

uint8_t FieldTemplateKind(TObject* component) {
  TCustomDataPart* part = ValueSourceOf(component);
  // The kind comes from the value class of the source, not from the field's own class, so it
  // changes when the field gets a source of another value class.
  return part != nullptr ? static_cast<uint8_t>(AtomClassKind(part->ValueClass)) : 0;
}

TIOTemplPropAdapter::TIOTemplPropAdapter() {
  AddProp(TComPropCustom::CreateNamed<TCPropIOTempl>(kIOTemplPropId, "Шаблон ввода/вывода", "", "Общие"));
}

bool TIOTemplPropAdapter::Supports(TObject* component) {
  const bool kind = dynamic_cast<TDEditField*>(component) != nullptr ||
                    dynamic_cast<TDGridColumn*>(component) != nullptr ||
                    dynamic_cast<TRepTextField*>(component) != nullptr ||
                    dynamic_cast<TReportTextFieldCustom*>(component) != nullptr;
  // One of the four field classes is not enough: without a value source there is neither an
  // inherited template nor a kind to offer.
  return kind && ValueSourceOf(component) != nullptr;
}

void TIOTemplPropAdapter::ReadProp(TComPropCustom* prop) {
  auto* templ = dynamic_cast<TCPropIOTempl*>(prop);
  TCustomDataPart* part = ValueSourceOf(Component());
  const TPropInfo* published = PublishedProp(Component(), "Template");
  if (templ == nullptr || part == nullptr || published == nullptr) return;
  TCIOTemplValue value;
  // The source's template is kept apart from the field's own text in Template, so the editor
  // receives both.
  part->GetTemplate(value.Inherited);
  value.Kind = FieldTemplateKind(Component());
  value.Template = GetStrProp(*Component(), *published);
  templ->SetValue(value);
}

void TIOTemplPropAdapter::WriteProp(TComPropCustom* prop) {
  auto* templ = dynamic_cast<TCPropIOTempl*>(prop);
  const TPropInfo* published = Component() != nullptr ? PublishedProp(Component(), "Template") : nullptr;
  if (templ == nullptr || published == nullptr || ValueSourceOf(Component()) == nullptr) return;
  // The kind is worked out again at write time and compared with the value's. With a value of kind
  // 1, a string field passes and a number field, whose kind is 2, returns here unchanged.
  if (FieldTemplateKind(Component()) != templ->Value().Kind) return;
  // An empty template is written as well, which removes the field's own one.
  SetStrProp(*Component(), *published, templ->Value().Template);
}

// --- THideZeroPropAdapter ---

THideZeroPropAdapter::THideZeroPropAdapter() {
  AddProp(TComPropCustom::CreateNamed<TCPropBoolean>(kHideZeroPropId, "Скрыть нули", "hide_zero", "Общие"));
}

bool THideZeroPropAdapter::Supports(TObject* component) {
  // Unlike the template property, this one asks for no value source, and of the grid columns it
  // takes TDGridEdit only.
  return dynamic_cast<TDEditField*>(component) != nullptr || dynamic_cast<TDGridEdit*>(component) != nullptr ||
         dynamic_cast<TReportTextFieldCustom*>(component) != nullptr ||
         dynamic_cast<TRepTextField*>(component) != nullptr;
}

void THideZeroPropAdapter::ReadProp(TComPropCustom* prop) {
  auto* flag = dynamic_cast<TCPropBoolean*>(prop);
  const TPropInfo* published = Component() != nullptr ? PublishedProp(Component(), "HideZeroValue") : nullptr;
  // The published flag is read as an ordinal, and a value other than 0 counts as set.
  if (flag != nullptr && published != nullptr) flag->SetValue(GetOrdProp(*Component(), *published) != 0);
}

void THideZeroPropAdapter::WriteProp(TComPropCustom* prop) {
  auto* flag = dynamic_cast<TCPropBoolean*>(prop);
  const TPropInfo* published = Component() != nullptr ? PublishedProp(Component(), "HideZeroValue") : nullptr;
  // Writes exactly 1 or 0. A component without the published property is left alone.
  if (flag != nullptr && published != nullptr) SetOrdProp(*Component(), *published, flag->Value ? 1 : 0);
}

// Each adapter has its own registration call, so one property can be offered without the other.
void IOTemplPropInitialize() {
  if (PropMan() != nullptr) PropMan()->RegisterAdapter<TIOTemplPropAdapter>();
}

void HideZeroPropInitialize() {
  if (PropMan() != nullptr) PropMan()->RegisterAdapter<THideZeroPropAdapter>();
}

}  // namespace qx
