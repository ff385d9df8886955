/*
 * Implements what a line or container of a text report can hold: value elements bound to a data
 * part, and fixed symbols. In design an entity creates a control and shows on it the bound address
 * or the symbol's label, anew after loading and after changes. In printing, PrintTo hands the
 * element's result on: a file field names the output file and its encoding in the print context,
 * text fields and symbols print into that context, and an image field writes a bitmap of its own.
 * The property pages copy values from the entity into their boxes in LoadValues and back in
 * ApplyChanges. RepTextFieldsInitialize registers the entity classes.
 */
#include "reports/text/text_fields.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "controls/dialogs/dialogs.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/template_field.h"
#include "controls/images/image_import.h"
#include "controls/images/qx_image.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/spin_edit.h"
#include "forms/fields/data_fields.h"
#include "foundation/cells/cells.h"
#include "foundation/components/component_saver.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "foundation/graphics/colors.h"
#include "model/atoms/atoms_path.h"
#include "model/atoms/atoms_time.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/ui/forms.h"
#include "reports/controls/report_item.h"
#include "reports/graphic/report_fields.h"
#include "reports/text/print_context.h"
#include "reports/text/text_controls.h"
#include "runtime/core/class_registries.h"
#include "script/masks/template_masks.h"
#include "views/media/image_field.h"

namespace qx {

namespace {

// Built on the first call, so it does not depend on the order in which static objects of other
// units are initialized.
const TSysLog& TextReportLog() {
  static const TSysLog log("TextReport");
  return log;
}

}  // namespace

// --- the special-symbol table ---

TSpecSymbols::TSpecSymbols() {
  // The first text is what gets printed, the second the label shown on the control. A report keeps
  // the symbol's text, not its position, so the order of the entries matters just to the combo
  // box, which uses positions as item data while its page is open.
  items_.push_back({"\t", "<TAB>", "", "Табуляция"});
  items_.push_back({"\r\n", "<CR/LF>", "", "Перевод строки"});
}

// Compares the whole text: "\n" alone does not find the "\r\n" entry. The result points into the
// table and must not be deleted; an unknown symbol gives null.
const TSpecSymbol* TSpecSymbols::Find(const std::string& symbol) const {
  for (const TSpecSymbol& item : items_)
    if (item.Symbol == symbol) return &item;
  return nullptr;
}

const TSpecSymbols& SpecSymbols() {
  static const TSpecSymbols symbols;
  return symbols;
}

// --- TRepTextValueElement ---

TRepTextValueElement::~TRepTextValueElement() {
  // The release has to be called here: once this destructor has finished, a virtual call from a
  // base destructor no longer reaches this class's DestroyVisual, and the control and the mover
  // would be left over.
  Destroying();
  ReleaseControl();
}

bool TRepTextValueElement::CanPlaceIn(TClass, TCustomScenarioEntity* parent) {
  if (parent == nullptr || GetEntityDesignKind(parent) != 4) return false;
  const int kind = parent->GetContainerKind();
  return kind == 2 || kind == 3;
}

// Compares class identity, so a class derived from one of these atoms is refused, as is a value
// without an atom class.
bool TRepTextValueElement::AcceptsTextValue(TClass, const TFieldValueInfo& info) {
  const TAtomClass cls = info.AtomClass;
  return cls != nullptr && (cls == TAtomString::Class() || cls == TAtomTime::Class() || cls == TAtomDate::Class() ||
                            cls == TAtomLogic::Class() || cls == TAtomFloat::Class() || cls == TAtomEvent::Class());
}

void TRepTextValueElement::CreateVisual() {
  TEditableDataFieldCustom::CreateVisual();
  control_ = new TRepTextElemCtl();
  // Calls the styling of the concrete field. A text set there is a placeholder: ShowBinding below
  // replaces it with the address, or with nothing when no data part is attached. While loading,
  // that waits for AfterLoad.
  StyleControl(*control_);
  // The callback drops the pointer to the control without deleting it. The mover, which was built
  // on that control, has to forget it before being deleted, just as in ReleaseControl when the
  // control is already gone.
  AttachReportVisual(*this, control_, [this] {
    control_ = nullptr;
    if (mover_ != nullptr) mover_->Forget();
    delete mover_;
    mover_ = nullptr;
  });
  ShowBinding();
}

void TRepTextValueElement::VisualAssigned() {
  TEditableDataFieldCustom::VisualAssigned();
  auto* item = dynamic_cast<TQXReportItem*>(GetVisual());
  if (item == nullptr) return;
  // The visual may be assigned more than once; the old mover goes first, so that one entity never
  // has two. A visual that is not a report item leaves the present mover as it is.
  delete mover_;
  mover_ = new TRepElemMover(this, item, false);
}

// Runs from both DestroyVisual and the destructor, so it must bear being called twice: the second
// time both members are null. They are cleared before the control is released, so the attach
// callback, should it run during the release, finds no mover to delete again.
void TRepTextValueElement::ReleaseControl() {
  TRepTextElemCtl* control = control_;
  control_ = nullptr;
  if (mover_ != nullptr && control == nullptr) mover_->Forget();
  delete mover_;
  mover_ = nullptr;
  ReleaseReportVisual(*this, control);
}

void TRepTextValueElement::DestroyVisual() {
  TEditableDataFieldCustom::DestroyVisual();
  ReleaseControl();
}

void TRepTextValueElement::AttachDataPart() {
  TEditableDataFieldCustom::AttachDataPart();
  // Must follow the base call, since the address shown is read from the data part attached there.
  ShowBinding();
}

void TRepTextValueElement::UpdateControlState() {
  TEditableDataFieldCustom::UpdateControlState();
  ShowBinding();
}

void TRepTextValueElement::AfterLoad() {
  TEditableDataFieldCustom::AfterLoad();
  ShowBinding();
}

// The caption gets the kind name and the text the address of the data part, empty without one.
// TextChanged comes last because the control then takes its extent from the new text.
void TRepTextValueElement::ShowBinding() {
  if (control_ == nullptr || IsLoading()) return;
  std::string kind, address;
  GetKindName(kind);
  if (DataPart() != nullptr) DataPart()->GetAddressText(address);
  control_->Caption = kind;
  control_->Text()->SetText(address);
  control_->TextChanged();
}

// --- TRepTextFileField ---

void TRepTextFileField::StyleControl(TRepTextElemCtl& control) {
  control.SetColor(RGB(200, 231, 255));
  control.Image()->SetImageName("filesave");
  control.Text()->SetText("Файл");
}

std::string TRepTextFileField::OutputFileName(const std::string& value_text) {
  // A backslash separates folders here as it does for the designers who type such names.
  std::string name = value_text;
  for (char& ch : name)
    if (ch == '\\') ch = '/';
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // Only a dot after the last slash counts as an extension. "out\day" becomes "out/day.txt"; in
  // "v1.2\day" the dot at 2 lies before the slash at 4, so ".txt" is added too; "day.csv" stays as
  // it is.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) name += ".txt";
  return ExpandStartupPath(name);
}

// Prints no text: the value of the data part is the name of the output file. Without a data part
// the context keeps the file name and encoding it had.
void TRepTextFileField::PrintTo(TRTPrintContextCustom& context) {
  TCustomDataPart* part = DataPart();
  if (part == nullptr) return;
  std::string text;
  part->GetText(text);
  context.SetFileName(OutputFileName(text));
  context.SetEncoding(encoding_);
  const std::string file_name = context.FileName();
  // Asks again until the drive is ready. Any answer but Yes, closing the box included, calls Abort
  // before a folder is created; by then the context already has the new name and encoding.
  while (!IsDriveReady(file_name)) {
    const std::string drive = file_name.substr(0, 2);
    const int32_t answer = ShowMessageBox("res>help", "Выгрузка в файл",
                                          Format("Диск %s не готов для выгрузки %s.\r Повторить?", {drive, file_name}),
                                          kDialogYes | kDialogCancel);
    if (answer != mrYes) Abort();
  }
  const std::string folder = std::filesystem::path(file_name).parent_path().string();
  // A bare name such as "day.txt" has no parent folder, and there is nothing to create.
  if (!folder.empty()) ForceDirectories(folder);
}

void TRepTextFileField::LoadFromMaker(TObjMaker& maker) {
  TRepTextValueElement::LoadFromMaker(maker);
  // A report saved without this value leaves the encoding as constructed; SaveToMaker relies on
  // that when it omits 0.
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, "Encoding")) encoding_ = static_cast<uint8_t>(CellToInt(cell));
}

void TRepTextFileField::SaveToMaker(TObjMaker& maker) {
  TRepTextValueElement::SaveToMaker(maker);
  if (encoding_ != 0) TComponentSaver::WriteNamedValue(maker, "Encoding", IntCell(encoding_));
}

void TRepTextFileField::ListPropPanels(std::vector<TClass>& panels) {
  TRepTextValueElement::ListPropPanels(panels);
  // The base class lists its pages first, so this field's own page follows them.
  panels.push_back(TRepTextFileFieldPropPanel::StaticClass());
}

// --- TRepTextField ---

void TRepTextField::StyleControl(TRepTextElemCtl& control) {
  control.SetColor(RGB(255, 255, 220));
  control.Text()->SetText("Поле вывода");
}

void TRepTextField::PrintTo(TRTPrintContextCustom& context) {
  TCustomDataPart* part = DataPart();
  if (part == nullptr) return;
  std::string value;
  part->GetText(value);
  if (template_.empty()) {
    // The context is given CP1251 text, while the data part delivers UTF-8. The template is
    // therefore applied first, on the UTF-8 text, and the conversion comes last in both branches.
    context.Print(Utf8ToCp1251(value));
    return;
  }
  std::string text;
  ValueToTemplateText(value, template_, text);
  context.Print(Utf8ToCp1251(text));
}

void TRepTextField::ListPropPanels(std::vector<TClass>& panels) {
  TRepTextValueElement::ListPropPanels(panels);
  panels.push_back(TRepTextFieldPropPanel::StaticClass());
}

void TRepTextField::DeclareProperties(TPropertyDeclarer<TRepTextField>& d) {
  d.String("Template", &TRepTextField::Template, &TRepTextField::SetTemplate);
  d.Boolean("HideZeroValue", &TRepTextField::HideZeroValue, &TRepTextField::SetHideZeroValue, false);
}

// --- TRepTextImageField ---

void TRepTextImageField::StyleControl(TRepTextElemCtl& control) {
  control.SetColor(RGB(255, 230, 255));
  control.Image()->SetImageName("image");
  control.Text()->SetText("Картинка");
}

bool TRepTextImageField::AcceptsValue(TClass, const TFieldValueInfo& info) {
  // The null checks keep two missing types from comparing equal, which would let a value of
  // unknown type through.
  return IsPlainValue(info) && info.ValueType != nullptr && ImageType() != nullptr && info.ValueType == ImageType();
}

// Scales by the smaller of the two ratios, so the proportions stay and both sides fit; small
// images are enlarged. 400 x 300 into 200 x 200: ratios 0.5 and 0.67, result 200 x 150. 100 x 50
// into 300 x 300 gives 300 x 150. 1000 x 1 into 100 x 100 would be 0.1 high, rounds to 0 and
// fails. On failure the out values are not touched.
bool TRepTextImageField::FittedSize(int32_t w, int32_t h, int32_t width, int32_t height, int32_t& out_w,
                                    int32_t& out_h) {
  if (w <= 0 || h <= 0 || width <= 0 || height <= 0) return false;
  const double scale = std::min(static_cast<double>(width) / w, static_cast<double>(height) / h);
  // rint rounds halves to even under the default rounding mode.
  const double fitted_w = std::rint(w * scale), fitted_h = std::rint(h * scale);
  // Checked while still double, because converting a value outside the int32_t range is undefined.
  if (fitted_w < 1 || fitted_h < 1 || fitted_w > INT32_MAX || fitted_h > INT32_MAX) return false;
  out_w = static_cast<int32_t>(fitted_w);
  out_h = static_cast<int32_t>(fitted_h);
  return true;
}

// Nothing goes into the print context; the result is the bitmap file. Unless a new bitmap is
// saved, the end of the method removes the file, so a picture from an earlier print does not pass
// for the current one. Without a data part, or when an exception leaves the method, the file
// stays.
void TRepTextImageField::PrintTo(TRTPrintContextCustom&) {
  TCustomDataPart* part = DataPart();
  if (part == nullptr) return;
  const std::string file_name = ExpandStartupPath(file_name_);
  TAtomVal* value = part->GetValue();
  TAtomValue* atom = value != nullptr ? value->Atom() : nullptr;
  auto* external = dynamic_cast<TAtomExternal*>(atom);
  // No value at all is allowed and leads to the removal below; a value of another kind is an
  // error.
  if (atom != nullptr && external == nullptr) RaiseInvalidCast();
  if (external != nullptr && external->Size() > 0) {
    std::unique_ptr<TQXImage> image = ImageFromExternal(*external);
    int32_t w = 0, h = 0, out_w = 0, out_h = 0;
    image->GetSize(w, h);
    if (FittedSize(w, h, width_, height_, out_w, out_h)) {
      SaveImageAsBitmap(*image, file_name, out_w, out_h);
      return;
    }
    // Logs and goes on to the removal, so one image that cannot be fitted does not stop the
    // report.
    TextReportLog().Write(Format("Картинка %d x %d не вписывается в %d x %d: файл \"%s\" не создан",
                                 {w, h, width_, height_, file_name}));
  }
  std::error_code error;
  // With the error code argument the call does not throw for a failed removal, and a file that
  // does not exist is no error anyway.
  std::filesystem::remove(file_name, error);
}

void TRepTextImageField::ListPropPanels(std::vector<TClass>& panels) {
  TRepTextValueElement::ListPropPanels(panels);
  panels.push_back(TRepTextImageFieldPropPanel::StaticClass());
}

void TRepTextImageField::DeclareProperties(TPropertyDeclarer<TRepTextImageField>& d) {
  d.String("FileName", &TRepTextImageField::FileName, &TRepTextImageField::SetFileName);
  d.Integer("Width", &TRepTextImageField::Width, &TRepTextImageField::SetWidth);
  d.Integer("Height", &TRepTextImageField::Height, &TRepTextImageField::SetHeight);
}

// --- TRepTextSpecSymbol ---

TRepTextSpecSymbol::~TRepTextSpecSymbol() {
  Destroying();
  ReleaseControl();
}

std::string TRepTextSpecSymbol::SymbolLabel(const std::string& symbol) {
  const TSpecSymbol* entry = SpecSymbols().Find(symbol);
  // A symbol missing from the table still prints as stored; just its label is unknown.
  return entry != nullptr ? entry->Label : std::string("<?>");
}

void TRepTextSpecSymbol::SetSymbol(const std::string& value) {
  if (value == symbol_) return;
  symbol_ = value;
  // While loading, showing is left to AfterLoad, which does it once the base class has finished.
  if (!IsLoading()) ShowSymbol();
}

void TRepTextSpecSymbol::ShowSymbol() {
  if (control_ == nullptr) return;
  control_->Text()->SetText(SymbolLabel(symbol_));
  control_->TextChanged();
}

// Passed on without the conversion that text fields need: the table's symbols are plain ASCII, the
// same bytes in UTF-8 and CP1251.
void TRepTextSpecSymbol::PrintTo(TRTPrintContextCustom& context) { context.Print(symbol_); }

void TRepTextSpecSymbol::CreateVisual() {
  TRepTextLineElement::CreateVisual();
  control_ = new TRepTextElemCtl();
  const TColor background = RGB(255, 230, 230);
  control_->SetColor(background);
  control_->SetFrameColor(ColorShift(background, -100));
  AttachReportVisual(*this, control_, [this] {
    control_ = nullptr;
    ReleaseMover(true);
  });
  if (!IsLoading()) ShowSymbol();
}

void TRepTextSpecSymbol::ReleaseControl() {
  TRepTextElemCtl* control = control_;
  control_ = nullptr;
  // The argument says whether the control is already gone. The mover goes before the control is
  // released, as in the value elements.
  ReleaseMover(control == nullptr);
  ReleaseReportVisual(*this, control);
}

void TRepTextSpecSymbol::DestroyVisual() {
  TRepTextLineElement::DestroyVisual();
  ReleaseControl();
}

void TRepTextSpecSymbol::AfterLoad() {
  TRepTextLineElement::AfterLoad();
  ShowSymbol();
}

void TRepTextSpecSymbol::ListPropPanels(std::vector<TClass>& panels) {
  TRepTextLineElement::ListPropPanels(panels);
  panels.push_back(TRepTextSpecSymbolPropPanel::StaticClass());
}

void TRepTextSpecSymbol::DeclareProperties(TPropertyDeclarer<TRepTextSpecSymbol>& d) {
  d.String("Symbol", &TRepTextSpecSymbol::Symbol, &TRepTextSpecSymbol::SetSymbol);
}

// --- property pages ---

TRepTextFileFieldPropPanel::TRepTextFileFieldPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Файл отчёта";
  ImageName = "filesave";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, -1);
  encoding_box_ = CreateComboBox("Кодировка файла", 0, nullptr);
  encoding_box_->AddItem("Windows (CP1251)", "", kTextEncodingWindows);
  encoding_box_->AddItem("DOS (CP866)", "", kTextEncodingDos);
}

bool TRepTextFileFieldPropPanel::LoadValues() {
  auto* field = dynamic_cast<TRepTextFileField*>(Entity());
  if (field != nullptr) encoding_box_->SelectByData(field->Encoding());
  return true;
}

bool TRepTextFileFieldPropPanel::ApplyChanges() {
  auto* field = dynamic_cast<TRepTextFileField*>(Entity());
  // With nothing selected the field keeps its encoding.
  if (field != nullptr && encoding_box_->SelectedItem() != nullptr)
    field->SetEncoding(static_cast<uint8_t>(encoding_box_->GetSelectedData()));
  return true;
}

TRepTextFieldPropPanel::TRepTextFieldPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Текстовое поле";
  ImageName = "attribute";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, -1);
  CreateGroupBox("Шаблон", 8 | 1);
  template_box_ = CreateInLayout<TTemplateField>();
  // Closes the group box, so the check box below lands in the column and not inside the group.
  PopLayout();
  hide_zero_box_ = CreateCheckBox("Скрыть нулевые значения", nullptr);
}

bool TRepTextFieldPropPanel::LoadValues() {
  auto* field = dynamic_cast<TRepTextField*>(Entity());
  if (field == nullptr) return true;
  LoadTemplateBoxes(*template_box_, *hide_zero_box_, field->DataPart(), field->Template(), field->HideZeroValue());
  return true;
}

bool TRepTextFieldPropPanel::ApplyChanges() {
  auto* field = dynamic_cast<TRepTextField*>(Entity());
  if (field == nullptr) return true;
  // An empty template is valid: the field then prints its value unformatted.
  field->SetTemplate(template_box_->GetTemplate());
  field->SetHideZeroValue(hide_zero_box_->Checked());
  return true;
}

TRepTextImageFieldPropPanel::TRepTextImageFieldPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Текстовое поле";
  ImageName = "attribute";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, -1);
  // The "view" button has no action yet.
  file_name_box_ = CreateDataField("view", "Имя файла изображения", 0, nullptr);
  OpenSubLayout(lkRow, 0, -1);
  width_edit_ = CreateSpinEdit("Ширина", 0);
  height_edit_ = CreateSpinEdit("Высота", 0);
  for (TQXSpinEdit* edit : {width_edit_, height_edit_}) {
    // These limits belong to the edits of this page; FittedSize checks the box sizes for itself.
    edit->MinValue = 10;
    edit->MaxValue = 10000;
    edit->Increment = 10;
    edit->SetDecimals(0);
  }
  PopLayout();
}

bool TRepTextImageFieldPropPanel::LoadValues() {
  auto* field = dynamic_cast<TRepTextImageField*>(Entity());
  if (field == nullptr) return true;
  file_name_box_->Text()->SetText(field->FileName());
  width_edit_->SetValue(field->Width());
  height_edit_->SetValue(field->Height());
  return true;
}

bool TRepTextImageFieldPropPanel::ApplyChanges() {
  auto* field = dynamic_cast<TRepTextImageField*>(Entity());
  if (field == nullptr) return true;
  field->SetFileName(file_name_box_->Text()->Text());
  // The edit's value is a floating-point number and is rounded to the nearest integer, not cut
  // off.
  field->SetWidth(static_cast<int32_t>(std::lround(width_edit_->Value())));
  field->SetHeight(static_cast<int32_t>(std::lround(height_edit_->Value())));
  return true;
}

TRepTextSpecSymbolPropPanel::TRepTextSpecSymbolPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Специальный символ";
  ImageName = "metric";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, -1);
  symbol_box_ = CreateComboBox("Выбор специального символа", 0, nullptr);
}

bool TRepTextSpecSymbolPropPanel::LoadValues() {
  // The list is refilled at each load; without clearing, the entries would appear twice.
  symbol_box_->Clear();
  const TSpecSymbols& symbols = SpecSymbols();
  for (int32_t i = 0; i < symbols.Count(); ++i) {
    const TSpecSymbol& entry = symbols.Items(i);
    symbol_box_->AddItem(Format("%s %s", {entry.Caption, entry.Label}), entry.ImageName, i);
  }
  auto* symbol = dynamic_cast<TRepTextSpecSymbol*>(Entity());
  if (symbol == nullptr) return true;
  // Looks the symbol up by its text to get the position that serves as item data. A symbol that is
  // not in the table selects nothing here.
  for (int32_t i = 0; i < symbols.Count(); ++i)
    if (symbols.Items(i).Symbol == symbol->Symbol()) symbol_box_->SelectByData(i);
  return true;
}

bool TRepTextSpecSymbolPropPanel::ApplyChanges() {
  auto* symbol = dynamic_cast<TRepTextSpecSymbol*>(Entity());
  // A selection is required, unlike the encoding on the file page. The error comes before the
  // entity is touched, so its symbol stays.
  if (symbol_box_->SelectedItem() == nullptr) RaiseError("Необходимо указать специальный символ");
  if (symbol != nullptr) symbol->SetSymbol(SpecSymbols().Items(static_cast<int32_t>(symbol_box_->GetSelectedData())).Symbol);
  return true;
}

// --- the unit ---

void RepTextFieldsInitialize() {
  for (TClass cls : {TRepTextFileField::StaticClass(), TRepTextField::StaticClass(),
                     TRepTextImageField::StaticClass(), TRepTextSpecSymbol::StaticClass()}) {
    // The lookup keeps a class that is already known from being registered a second time.
    if (EntityClasses()->LookupClass(cls->ClassName(), nullptr) == nullptr) EntityClasses()->RegisterClass(cls);
  }
  // Just the three fields bound to data are registered as editable; the symbol element has no data
  // part to edit.
  RegisterEditableFieldClass<TRepTextFileField>();
  RegisterEditableFieldClass<TRepTextField>();
  RegisterEditableFieldClass<TRepTextImageField>();
}

}  // namespace qx
