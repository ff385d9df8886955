/*
 * Binds entity fields to report labels: text, text split into digit cells, and images, plus the
 * property pages that edit the text kinds. CreateVisual makes the label and AttachLabel ties its
 * lifetime to the field; from then on data, state and load events go through Refresh, or
 * UpdateCaption for images. In run mode the label shows the value, otherwise the address the field
 * is bound to. The label can vanish before the field does, so methods test Label() first, and
 * LabelGone drops any further pointer to it. A digit field also owns a print part that turns its
 * label into one stream node per cell.
 */
#include "reports/graphic/report_fields.h"

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/template_field.h"
#include "controls/images/qx_image.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/spin_edit.h"
#include "forms/fields/data_fields.h"
#include "foundation/files/syslog.h"
#include "model/atoms/atoms_path.h"
#include "model/atoms/atoms_time.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "reports/controls/digit_label.h"
#include "reports/controls/report_label.h"
#include "runtime/client/client_session.h"
#include "runtime/core/class_registries.h"
#include "views/media/image_field.h"

namespace qx {

namespace {

const TSysLog& FieldsLog() {
  static const TSysLog log("ReportFields");
  return log;
}

constexpr int32_t kCellSide = 50;

}  // namespace

// --- TReportFieldCustom ---

TReportFieldCustom::~TReportFieldCustom() {
  // label_ is nulled before the release, so code that runs while the label is being freed finds no
  // label. LabelGone is not called here, because a virtual call from a base destructor no longer
  // reaches the derived class.
  Destroying();
  TQXCustomReportLabel* label = label_;
  label_ = nullptr;
  ReleaseReportVisual(*this, label);
}

// Accepts report design (kind 3) only, and there a page (2) or a data line (3). A panel lying
// directly on a page passes too, since it answers with the kind of its ancestor, 2.
bool TReportFieldCustom::CanPlaceIn(TClass, TCustomScenarioEntity* parent) {
  if (parent == nullptr || GetEntityDesignKind(parent) != 3) return false;
  const int kind = parent->GetContainerKind();
  return kind == 2 || kind == 3;
}

void TReportFieldCustom::AttachLabel(TQXCustomReportLabel* label, int32_t width, int32_t height) {
  label_ = label;
  // Runs when the parent visual frees the label first. The label is half destroyed by then, so
  // LabelGone overrides may drop pointers but must not use the label.
  AttachReportVisual(*this, label, [this] {
    label_ = nullptr;
    LabelGone();
  });
  // The default size is for newly placed fields; while loading, the bounds are left alone.
  if (!IsLoading()) label->SetBoundsRect({0, 0, width, height});
  label->SetFrameWidth(1);
}

void TReportFieldCustom::DestroyVisual() {
  TEditableDataFieldCustom::DestroyVisual();
  TQXCustomReportLabel* label = label_;
  label_ = nullptr;
  // The print part must lose its pointer before the next line frees the label, or it would keep a
  // dangling one.
  LabelGone();
  ReleaseReportVisual(*this, label);
}

void TReportFieldCustom::ShowBinding() {
  if (label_ == nullptr) return;
  // Without a data part both strings stay empty, which wipes the caption and address of an earlier
  // binding.
  std::string caption, address;
  if (DataPart() != nullptr) {
    DataPart()->GetTargetCaption(caption);
    DataPart()->GetAddressText(address);
  }
  label_->Caption = caption;
  label_->Text()->SetText(address);
}

// --- TReportTextFieldCustom ---

bool TReportTextFieldCustom::AcceptsValue(TClass, const TFieldValueInfo& info) {
  const TAtomClass cls = info.AtomClass;
  // Compares for the exact class, so a class derived from one of these is refused unless it is
  // listed itself.
  return cls != nullptr && (cls == TAtomString::Class() || cls == TAtomTime::Class() || cls == TAtomDate::Class() ||
                            cls == TAtomLogic::Class() || cls == TAtomFloat::Class() || cls == TAtomEvent::Class());
}

void TReportTextFieldCustom::SetTemplate(const std::string& value) {
  if (value == template_) return;
  template_ = value;
  ApplyTemplate();
}

void TReportTextFieldCustom::ApplyTemplate() {
  if (Label() == nullptr) return;
  // The field's own template wins, then the one of the data part, then "*". With template_ empty
  // and a part that leaves tmpl empty, the label gets "*".
  std::string tmpl = template_;
  if (tmpl.empty() && DataPart() != nullptr) DataPart()->GetTemplate(tmpl);
  Label()->Text()->SetInputTemplate(tmpl.empty() ? "*" : tmpl);
}

void TReportTextFieldCustom::Refresh() {
  // The template goes first because SetFieldText formats the value through the template held by
  // the label's text container.
  ApplyTemplate();
  // In run mode the label shows the value, never the address it is bound to.
  if (InRunMode()) {
    ShowValue();
  } else {
    ShowBinding();
  }
}

void TReportTextFieldCustom::ShowValue() {
  TReportFieldCustom::ShowValue();
  // In design mode the label keeps the address that ShowBinding put there.
  if (!InRunMode() || Label() == nullptr) return;
  TCustomDataPart* part = DataPart();
  if (hide_zero_value_) {
    TAtomVal* value = part != nullptr ? part->GetValue() : nullptr;
    if (value == nullptr || value->IsEmpty()) {
      // Null blanks the label directly. An empty string would still pass through the template,
      // which is what happens further down when there is no data part.
      SetFieldText(nullptr);
      return;
    }
  }
  std::string text;
  if (part != nullptr) part->GetText(text);
  SetFieldText(&text);
}

void TReportTextFieldCustom::SetFieldText(const std::string* text) {
  if (Label() == nullptr) return;
  TQXTextContainer* container = Label()->Text();
  if (text == nullptr) {
    container->SetText("");
    return;
  }
  // A text that does not fit the template must not stop the report: the exception ends here and
  // FailedText supplies what is shown instead.
  try {
    container->SetTextByTemplate(*text);
  } catch (const Exception&) {
    container->SetText(FailedText(*text));
  }
}

std::string TReportTextFieldCustom::FailedText(const std::string&) { return "###"; }

void TReportTextFieldCustom::AttachDataPart() {
  TReportFieldCustom::AttachDataPart();
  // The base call comes first so that Refresh already sees the new data part's template and value.
  Refresh();
}

void TReportTextFieldCustom::UpdateControlState() {
  TReportFieldCustom::UpdateControlState();
  Refresh();
}

void TReportTextFieldCustom::AfterLoad() {
  TReportFieldCustom::AfterLoad();
  Refresh();
}

void TReportTextFieldCustom::ListPropPanels(std::vector<TClass>& panels) {
  TReportFieldCustom::ListPropPanels(panels);
  panels.push_back(TRepFieldPropPanel::StaticClass());
}

void TReportTextFieldCustom::DeclareProperties(TPropertyDeclarer<TReportTextFieldCustom>& d) {
  d.String("Template", &TReportTextFieldCustom::Template, &TReportTextFieldCustom::SetTemplate);
  d.Boolean("HideZeroValue", &TReportTextFieldCustom::HideZeroValue, &TReportTextFieldCustom::SetHideZeroValue, false);
}

// --- TReportField ---

TQXReportLabel* TReportField::ReportLabel() const { return static_cast<TQXReportLabel*>(Label()); }

void TReportField::CreateVisual() {
  TReportTextFieldCustom::CreateVisual();
  auto* label = new TQXReportLabel();
  label->InPlaceEdit = false;
  AttachLabel(label, 250, 50);
  ShowBinding();
  // While loading, the template and the grid check wait for AfterLoad, when the parents and the
  // data source can be examined.
  if (IsLoading()) return;
  ApplyTemplate();
  CheckGridPlacement();
}

void TReportField::AfterLoad() {
  TReportTextFieldCustom::AfterLoad();
  CheckGridPlacement();
}

// Warns when a field over a list source lies outside that list's data line; it only logs, and the
// callers here ignore the result. The nearest ancestor table with a data source decides. A field
// of source A inside the rptLine panel of a table over A passes; the same field in that table's
// header leaves in_line false and is logged.
bool TReportField::CheckGridPlacement() {
  auto* source = dynamic_cast<TClDataSource*>(GetEffectiveDataSource(this));
  if (source == nullptr || !source->IsList()) return true;
  bool in_line = false;
  bool passed = false;
  for (TCustomScenarioEntity* up = Parent(); up != nullptr; up = up->Parent()) {
    if (auto* panel = dynamic_cast<TReportPanel*>(up); panel != nullptr && panel->PanelType() == rptLine) in_line = true;
    // A table without a source is skipped and in_line is kept, so a data line found below it still
    // counts for the next table up.
    if (auto* table = dynamic_cast<TReportTable*>(up); table != nullptr && table->DataSource() != nullptr) {
      passed = table->DataSource() == source && in_line;
      break;
    }
  }
  if (passed) return true;
  std::string address;
  if (DataPart() != nullptr) DataPart()->GetAddressText(address);
  FieldsLog().Write(Format("Внимание: Поле \"%s\" лежит не на сетке!", {address}));
  return false;
}

std::string TReportField::FailedText(const std::string& text) {
  TClientSession* session = GetSession();
  // A designer sees the "###" mark; other users, and a run without a session, get the unformatted
  // text so the value is not lost.
  return session != nullptr && session->IsDesigner() ? std::string("###") : text;
}

// --- TReportDigitFieldPrint ---

std::unique_ptr<TRepStreamRect> TReportDigitFieldPrint::MakeStreamRect(const TRect& rect) {
  auto node = std::make_unique<TRepStreamRect>();
  node->Source = label_;
  node->Rect = rect;
  // Without a label the item prints as a plain rectangle with no cells.
  if (label_ == nullptr) return node;
  const int32_t count = label_->DigitCount();
  const TTextStyle style = label_->Text()->TextStyle();
  const std::vector<std::string> cells =
      DigitCellTexts(label_->Text()->Text(), count, label_->FillChar(), DigitRightAligned(style));
  const int32_t width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
  for (int32_t i = 0; i < count; ++i) {
    auto cell = std::make_unique<TRepStreamRect>();
    cell->Source = label_;
    // Cell rectangles are relative to the node, hence top 0. The right edge of cell i and the left
    // edge of cell i + 1 come from the same DigitCellEdge call, so rounding leaves neither gap nor
    // overlap.
    cell->Rect = {DigitCellEdge(width, count, i), 0, DigitCellEdge(width, count, i + 1), height};
    cell->FrameSides = label_->FrameSides();
    cell->TextStyle = DigitCellStyle(style);
    cell->Text = cells[static_cast<size_t>(i)];
    node->AddChild(i, std::move(cell));
  }
  return node;
}

// --- TReportDigitField ---

TReportDigitField::TReportDigitField(TComponent* owner) : TReportTextFieldCustom(owner) {
  // Set once here and never null afterwards: CreateVisual and LabelGone cast GetPrintPart() to
  // this type without a check, so replacing it with another kind would break them.
  SetPrintPart(std::make_unique<TReportDigitFieldPrint>());
}

TQXRepDigitLabel* TReportDigitField::DigitLabel() const { return static_cast<TQXRepDigitLabel*>(Label()); }

void TReportDigitField::CreateVisual() {
  TReportTextFieldCustom::CreateVisual();
  auto* label = new TQXRepDigitLabel();
  // Square cells by default: 8 digits would give a label 8 * 50 = 400 wide and 50 high.
  AttachLabel(label, label->DigitCount() * kCellSide, kCellSide);
  static_cast<TReportDigitFieldPrint*>(GetPrintPart())->SetLabel(label);
  ShowBinding();
  if (!IsLoading()) ApplyTemplate();
}

void TReportDigitField::LabelGone() { static_cast<TReportDigitFieldPrint*>(GetPrintPart())->SetLabel(nullptr); }

void TReportDigitField::ListPropPanels(std::vector<TClass>& panels) {
  TReportTextFieldCustom::ListPropPanels(panels);
  // Swaps the page the base class added for the digit version, in place, so the order of pages
  // stays and the template is not offered twice.
  for (TClass& page : panels)
    if (page == TRepFieldPropPanel::StaticClass()) page = TRepDigitFieldPropPanel::StaticClass();
}

// --- TReportImageField ---

TQXReportLabel* TReportImageField::ReportLabel() const { return static_cast<TQXReportLabel*>(Label()); }

bool TReportImageField::AcceptsValue(TClass, const TFieldValueInfo& info) {
  return IsPlainValue(info) && info.ValueType != nullptr && ImageType() != nullptr && info.ValueType->ISA(ImageType());
}

void TReportImageField::CreateVisual() {
  TReportFieldCustom::CreateVisual();
  auto* label = new TQXReportLabel();
  label->InPlaceEdit = false;
  AttachLabel(label, 250, 250);
  UpdateCaption();
}

void TReportImageField::AttachDataPart() {
  TReportFieldCustom::AttachDataPart();
  UpdateCaption();
}

void TReportImageField::ModeChanged() {
  TReportFieldCustom::ModeChanged();
  UpdateCaption();
}

void TReportImageField::UpdateCaption() {
  if (Label() == nullptr) return;
  // In run mode caption and text are emptied so that the address does not appear together with the
  // picture.
  if (InRunMode()) {
    Label()->Caption.clear();
    Label()->Text()->SetText("");
  } else {
    ShowBinding();
  }
}

void TReportImageField::ShowValue() {
  TReportFieldCustom::ShowValue();
  if (DataPart() == nullptr || Label() == nullptr) return;
  TAtomVal* value = DataPart()->GetValue();
  TAtomValue* atom = value != nullptr ? value->Atom() : nullptr;
  auto* external = dynamic_cast<TAtomExternal*>(atom);
  // A missing value or atom is fine and clears the image below; an atom of any type other than
  // TAtomExternal is a binding error and raises.
  if (atom != nullptr && external == nullptr) RaiseInvalidCast();
  if (external != nullptr && external->Size() > 0) {
    Label()->Image()->SetImage(ImageFromExternal(*external));
  } else {
    // Clearing matters when the label is reused for the next record: otherwise the previous
    // picture would remain.
    Label()->Image()->SetImage(nullptr);
  }
}

// --- property pages ---

void LoadTemplateBoxes(TTemplateField& template_box, TQXCheckBox& hide_zero_box, TCustomDataPart* part,
                       const std::string& own_template, bool hide_zero) {
  template_box.SetKind(TemplateKindOfClass(part != nullptr ? part->ValueClass : nullptr));
  std::string inherited;
  if (part != nullptr) part->GetTemplate(inherited);
  // Set even when empty, so the box does not keep the inherited template of a field loaded
  // earlier.
  template_box.SetInheritedTemplate(inherited);
  template_box.SetTemplate(own_template);
  hide_zero_box.SetChecked(hide_zero);
}

TReportFieldPropPanelCustom::TReportFieldPropPanelCustom(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Текстовое поле";
  ImageName = "attribute";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, -1, -1);
  CreateGroupBox("Шаблон", 8 | 1);
  template_box_ = CreateInLayout<TTemplateField>();
  PopLayout();
  hide_zero_box_ = CreateCheckBox("Скрыть нулевые значения", nullptr);
}

bool TReportFieldPropPanelCustom::LoadValues() {
  TReportTextFieldCustom* field = Field();
  // Having no field is not a failure: the page just has nothing to load, and ApplyChanges treats
  // it the same way.
  if (field == nullptr) return true;
  LoadTemplateBoxes(*template_box_, *hide_zero_box_, field->DataPart(), field->Template(), field->HideZeroValue());
  return true;
}

bool TReportFieldPropPanelCustom::ApplyChanges() {
  TReportTextFieldCustom* field = Field();
  if (field == nullptr) return true;
  field->SetTemplate(template_box_->GetTemplate());
  field->SetHideZeroValue(hide_zero_box_->Checked());
  return true;
}

TRepDigitFieldPropPanel::TRepDigitFieldPropPanel(TComponent* owner) : TReportFieldPropPanelCustom(owner) {
  Caption = "Разрядное поле";
  ImageName = "rep_digit_field";
  TLayoutScope scope;
  // The layout scope of the base constructor has ended, so its layout is made current again for
  // the new groups to join the base controls.
  SetCurrentLayout(OwnLayout());
  CreateGroupBox("Количество разрядов", 8 | 1);
  count_edit_ = CreateSpinEdit("", 0);
  // The count sets how many cells the label is divided into and how many child nodes are printed,
  // so it must be at least 1.
  count_edit_->MinValue = 1;
  count_edit_->MaxValue = 100;
  PopLayout();
  CreateGroupBox("Символ заполнения пустых ячеек", 8 | 1);
  fill_edit_ = CreateEdit("", 0);
  PopLayout();
}

bool TRepDigitFieldPropPanel::LoadValues() {
  if (!TReportFieldPropPanelCustom::LoadValues()) return false;
  auto* field = dynamic_cast<TReportDigitField*>(Field());
  // Digit count and fill character live on the label, not in the field, so they can be read or
  // written only while the visual exists.
  if (field == nullptr || field->DigitLabel() == nullptr) return true;
  count_edit_->SetValue(field->DigitLabel()->DigitCount());
  fill_edit_->Text()->SetText(field->DigitLabel()->FillChar());
  return true;
}

bool TRepDigitFieldPropPanel::ApplyChanges() {
  if (!TReportFieldPropPanelCustom::ApplyChanges()) return false;
  auto* field = dynamic_cast<TReportDigitField*>(Field());
  if (field == nullptr || field->DigitLabel() == nullptr) return true;
  field->DigitLabel()->SetDigitCount(ReportRound(count_edit_->Value()));
  field->DigitLabel()->SetFillChar(fill_edit_->Text()->Text());
  return true;
}

// --- the unit ---

void ReportFieldsInitialize() {
  for (TClass cls : {TReportField::StaticClass(), TReportDigitField::StaticClass(), TReportImageField::StaticClass()}) {
    // Classes already in the registry are skipped, so a repeated call does not register a name
    // there twice.
    if (EntityClasses()->LookupClass(cls->ClassName(), nullptr) == nullptr) EntityClasses()->RegisterClass(cls);
  }
  RegisterEditableFieldClass<TReportField>();
  RegisterEditableFieldClass<TReportDigitField>();
  RegisterEditableFieldClass<TReportImageField>();
}

}  // namespace qx
