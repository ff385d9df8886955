/*
 * Implements the elements that nest inside text reports: a list that repeats its children for each
 * page its data source delivers, a container that prints only when a logical value is true, and a
 * container that wraps its content in an XML tag. Both containers print their children into a
 * TTempContext first and then decide what reaches the real context. In design each entity holds a
 * control, created in CreateVisual and let go in ReleaseControl, with layout held back while
 * loading or freeing children. Captions flow from entity to control through UpdateCaption, while
 * edits made on the XML control come back through its two callbacks. A property panel and the
 * class registration close the unit.
 */
#include "reports/text/text_list.h"

#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "forms/core/entity_icons.h"
#include "forms/fields/calc_source.h"
#include "foundation/cells/cells.h"
#include "foundation/components/component_saver.h"
#include "foundation/graphics/colors.h"
#include "foundation/text/string_tools.h"
#include "metaedit/persist/entity_captions.h"
#include "model/atoms/atoms.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/ui/messages.h"
#include "reports/controls/report_item.h"
#include "reports/text/print_context.h"
#include "reports/text/text_fields.h"
#include "runtime/client/client_session.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx {

namespace {

constexpr int32_t kMultilineMargin = 60;

// Frees the entity's children from the last; the control's layout is held back meanwhile.
void FreeChildEntities(TCustomScenarioEntity& entity, TRepTextContainerCtlCustom* control) {
  // Without this the control could lay itself out again for each child that goes. The flag is not
  // reset here, as the callers are destructors.
  if (control != nullptr) control->ArrangeSuppressed = true;
  while (entity.GetChildCount() > 0) TCustomScenarioEntity::FreeEntity(entity.GetChild(entity.GetChildCount() - 1));
}

}  // namespace

// --- TRepTextListCtl ---

TRepTextListCtl::TRepTextListCtl() {
  Caption = "Список";
  SetBackground(ColorShift(RGB(0, 255, 0), 200));
}

// --- TRepTextXMLContCtl ---

TRepTextXMLContCtl::TRepTextXMLContCtl() : self_(std::make_shared<TRepTextXMLContCtl*>(this)) {
  SetBackground(ColorShift(RGB(0, 255, 255), 200));
  multiline_button_ = AddHeaderButton("newline_off", [this] { ToggleMultiline(); });
  ShowMultiline();
}

// Open editors hold a copy of self_ in their OnClose handler. Clearing the shared pointer makes a
// close that arrives after this point do nothing instead of calling into a destroyed control.
TRepTextXMLContCtl::~TRepTextXMLContCtl() { *self_ = nullptr; }

// Does not call OnMultilineChanged, so the container can push its own value here without getting
// it back. Only ToggleMultiline, the header button's action, reports a change.
void TRepTextXMLContCtl::SetMultiline(bool value) {
  if (value == multiline_) return;
  multiline_ = value;
  ShowMultiline();
}

void TRepTextXMLContCtl::ToggleMultiline() {
  SetMultiline(!multiline_);
  if (OnMultilineChanged) OnMultilineChanged(multiline_);
}

void TRepTextXMLContCtl::ShowMultiline() {
  multiline_button_->Image()->SetImageName(multiline_ ? "newline" : "newline_off");
  multiline_button_->Image()->SetModifyFlags(0);
  TRect margins = Margins();
  // The wide left margin shows the indented form. Switching back copies the right margin, so the
  // two sides are equal again and the old left value need not be remembered.
  margins.Left = multiline_ ? kMultilineMargin : margins.Right;
  SetMargins(margins);
  Relayout();
}

// The first child alone decides: a line or a nested XML container stacks the content vertically,
// anything else, or no child, does not.
bool TRepTextXMLContCtl::IsVertical() {
  const std::vector<TQXReportItem*> children = ContentChildren();
  if (children.empty()) return false;
  return dynamic_cast<TRepTextLineCtl*>(children.front()) != nullptr ||
         dynamic_cast<TRepTextXMLContCtl*>(children.front()) != nullptr;
}

// The base class handles the key first; after that Enter without Shift, Alt or Ctrl opens the tag
// editor.
void TRepTextXMLContCtl::KeyDown(TMessage& message) {
  TRepTextContainerCtl::KeyDown(message);
  if (message.Msg != WM_KEYDOWN || message.WParam != VK_RETURN) return;
  const TShiftState shift = KeyDataToShiftState(message.LParam);
  if (shift.Contains(ssShift) || shift.Contains(ssAlt) || shift.Contains(ssCtrl)) return;
  StartTagEdit();
}

// Edits the tag in place. The label normally shows "<tag>", so the bare tag is put into it first,
// and the editor then works on the label's own text object. EditorClosed therefore reads the
// result from the label. Nothing happens without a page or client panel, or while an editor is
// already open.
void TRepTextXMLContCtl::StartTagEdit() {
  TQXReportPageCustom* page = GetPage();
  if (page == nullptr || page->ClientPanel() == nullptr || editor_ != nullptr) return;
  TQXReportLabel* label = CaptionLabel();
  label->Text()->SetText(tag_text_);
  const TRect r = page->GetItemScreenRect(label);
  TQXScrollClientPanel* client = page->ClientPanel();
  editor_ = new TQXCaptionEditor(page);
  editor_->SetFrameWidth(1);
  editor_->SetEditedObject(client);
  editor_->SetEditedText(label->Text());
  // Captures the shared pointer and not this, because the editor is owned by the page and may
  // outlive the control.
  editor_->OnClose = [self = self_](TObject*) {
    if (*self != nullptr) (*self)->EditorClosed();
  };
  editor_->SetParent(client);
  const TPoint origin = client->ClientToScreen({r.Left, r.Top});
  editor_->SetBounds(origin.X, origin.Y, r.Right - r.Left, r.Bottom - r.Top);
  editor_->TQXCustomPanel::SetVisible(true);
  editor_->SetFocus();
  if (editor_->Text()->IsEditing()) editor_->Text()->SelectAll();
}

void TRepTextXMLContCtl::EditorClosed() {
  // Cleared before anything else, since StartTagEdit refuses to open while editor_ is set.
  editor_ = nullptr;
  const std::string text = CaptionLabel()->Text()->Text();
  // A cancelled or unchanged edit leaves the tag as it was.
  if (text == tag_text_) {
    CaptionLabel()->Text()->SetText("<" + tag_text_ + ">");
    return;
  }
  // Stored before the callback. In the XML container the callback leads through TagEdited and
  // UpdateCaption to HeaderText, which sets the tag again and puts the angle brackets back into
  // the label.
  tag_text_ = text;
  if (OnHeaderEdited) OnHeaderEdited(text);
}

// --- TRepTextListCustom ---

TRepTextListCustom::~TRepTextListCustom() {
  Destroying();
  FreeChildEntities(*this, dynamic_cast<TRepTextContainerCtlCustom*>(GetVisual()));
}

// Prints the children once for every page the source delivers, so an empty result prints nothing.
// A data source of another type, or none, also prints nothing.
void TRepTextListCustom::PrintTo(TRTPrintContextCustom& context) {
  auto* source = dynamic_cast<TClDataSource*>(DataSource());
  if (source == nullptr) return;
  // The report is requested here only when the source has no static masters, and before the first
  // page is asked for.
  if (source->HasNoStaticMasters()) source->RequestReport();
  while (source->RequestReportPage()) PrintTextChildren(*this, context);
}

// --- TRepTextList ---

TRepTextList::~TRepTextList() {
  Destroying();
  if (control_ != nullptr) control_->ArrangeSuppressed = true;
  // Children go while the control still exists. The base destructor runs the same loop afterwards
  // and finds no children left.
  FreeChildEntities(*this, control_);
  ReleaseControl();
}

void TRepTextList::CreateVisual() {
  TRepTextListCustom::CreateVisual();
  control_ = new TRepTextListCtl();
  // A list being loaded gets its children one by one; layout stays off until AfterLoad switches it
  // on.
  control_->ArrangeSuppressed = IsLoading();
  // The callback only forgets the control and releases the mover with true, the value
  // ReleaseControl also passes when there is no control left.
  AttachReportVisual(*this, control_, [this] {
    control_ = nullptr;
    ReleaseMover(true);
  });
  UpdateCaption();
}

void TRepTextList::ReleaseControl() {
  TRepTextListCtl* control = control_;
  // Cleared before the release, so code reached from there, such as UpdateCaption, finds no
  // control. After DestroyVisual the destructor comes through here again with a null control.
  control_ = nullptr;
  ReleaseMover(control == nullptr);
  ReleaseReportVisual(*this, control);
}

void TRepTextList::DestroyVisual() {
  TRepTextListCustom::DestroyVisual();
  ReleaseControl();
}

void TRepTextList::AfterLoad() {
  TRepTextListCustom::AfterLoad();
  if (control_ != nullptr) control_->ArrangeSuppressed = false;
  UpdateCaption();
}

void TRepTextList::DataSourceChanged(TCustomDataSource* old_source) {
  TRepTextListCustom::DataSourceChanged(old_source);
  UpdateCaption();
}

// A source captioned "Заказы" gives the header Список "Заказы" with the source's icon; without a
// source the plain word and the "list" image are shown. Calls during loading are ignored, which is
// why AfterLoad calls it again.
void TRepTextList::UpdateCaption() {
  if (control_ == nullptr || IsLoading()) return;
  TQXReportLabel* label = control_->CaptionLabel();
  if (TCustomDataSource* source = DataSource()) {
    label->Text()->SetText("Список \"" + GetEntityCaption(source) + "\"");
    label->Image()->SetImage(GetEntityIcon(source));
  } else {
    label->Text()->SetText("Список");
    label->Image()->SetImageName("list");
  }
  label->Image()->SetModifyFlags(0);
  std::string kind;
  GetKindName(kind);
  control_->Caption = kind;
  control_->Relayout();
}

// --- TRepTextContainerField ---

TRepTextContainerField::~TRepTextContainerField() {
  Destroying();
  FreeChildEntities(*this, control_);
  ReleaseControl();
}

void TRepTextContainerField::CreateVisual() {
  TEditableDataFieldCustom::CreateVisual();
  control_ = NewControl();
  control_->ArrangeSuppressed = IsLoading();
  AttachReportVisual(*this, control_, [this] {
    control_ = nullptr;
    // With the control gone, the mover must forget its item before it is deleted. ReleaseControl
    // does so only when control_ is already null.
    if (mover_ != nullptr) mover_->Forget();
    delete mover_;
    mover_ = nullptr;
  });
  UpdateCaption();
}

void TRepTextContainerField::VisualAssigned() {
  TEditableDataFieldCustom::VisualAssigned();
  auto* item = dynamic_cast<TQXReportItem*>(GetVisual());
  if (item == nullptr) return;
  // A mover is bound to one visual item, so a new visual needs a new mover and the previous one is
  // deleted first.
  delete mover_;
  mover_ = new TRepElemMover(this, item, false);
}

void TRepTextContainerField::ReleaseControl() {
  TRepTextContainerCtl* control = control_;
  control_ = nullptr;
  if (mover_ != nullptr && control == nullptr) mover_->Forget();
  delete mover_;
  mover_ = nullptr;
  ReleaseReportVisual(*this, control);
}

void TRepTextContainerField::DestroyVisual() {
  TEditableDataFieldCustom::DestroyVisual();
  ReleaseControl();
}

void TRepTextContainerField::AfterLoad() {
  TEditableDataFieldCustom::AfterLoad();
  if (control_ != nullptr) control_->ArrangeSuppressed = false;
  UpdateCaption();
}

void TRepTextContainerField::AttachDataPart() {
  TEditableDataFieldCustom::AttachDataPart();
  UpdateCaption();
}

void TRepTextContainerField::UpdateControlState() {
  TEditableDataFieldCustom::UpdateControlState();
  UpdateCaption();
}

void TRepTextContainerField::DataSourceChanged(TCustomDataSource* old_source) {
  TEditableDataFieldCustom::DataSourceChanged(old_source);
  UpdateCaption();
}

// Shared refresh for connecting, loading, state updates and source changes. HeaderText is virtual,
// and in the XML container it also hands the bare tag to the control.
void TRepTextContainerField::UpdateCaption() {
  if (control_ == nullptr || IsLoading()) return;
  control_->CaptionLabel()->Text()->SetText(HeaderText());
  std::string kind;
  GetKindName(kind);
  control_->Caption = kind;
  control_->Relayout();
}

// --- TRepTextBoolContainer ---

TRepTextContainerCtl* TRepTextBoolContainer::NewControl() {
  auto* control = new TRepTextContainerCtl();
  control->SetBackground(ColorShift(RGB(255, 0, 255), 220));
  return control;
}

std::string TRepTextBoolContainer::HeaderText() {
  if (DataPart() == nullptr) return "Логический контейнер";
  std::string address;
  DataPart()->GetAddressText(address);
  return address;
}

// Compares for the exact class: a value of unknown type or of a class derived from TAtomLogic is
// refused.
bool TRepTextBoolContainer::AcceptsValue(TClass, const TFieldValueInfo& info) {
  return info.AtomClass != nullptr && info.AtomClass == TAtomLogic::Class();
}

bool TRepTextBoolContainer::CanPlaceIn(TClass self, TCustomScenarioEntity* parent) {
  return TRepTextValueElement::CanPlaceIn(self, parent);
}

// Without a data part the content always prints. With one, a missing value or atom counts as
// false, and an atom that is not logical raises the invalid-cast error.
void TRepTextBoolContainer::PrintTo(TRTPrintContextCustom& context) {
  bool pass = true;
  if (TCustomDataPart* part = DataPart()) {
    TAtomVal* value = part->GetValue();
    TAtomValue* atom = value != nullptr ? value->Atom() : nullptr;
    if (atom != nullptr && dynamic_cast<TAtomLogic*>(atom) == nullptr) RaiseInvalidCast();
    pass = atom != nullptr && static_cast<TAtomLogic*>(atom)->Value();
  }
  TTempContext content;
  // The children run whatever the condition says; only their text is dropped when it is false. A
  // picture element inside still writes or deletes its bitmap file.
  PrintTextChildren(*this, content);
  if (pass) context.Print(content.Text());
}

// --- TRepTextXMLContainer ---

TRepTextXMLContCtl* TRepTextXMLContainer::XMLControl() const {
  return dynamic_cast<TRepTextXMLContCtl*>(ContainerControl());
}

TRepTextContainerCtl* TRepTextXMLContainer::NewControl() {
  auto* control = new TRepTextXMLContCtl();
  control->SetMultiline(multiline_);
  // The control already shows the new state when this runs, so the field is set directly and not
  // through SetMultiline.
  control->OnMultilineChanged = [this](bool multiline) { multiline_ = multiline; };
  control->OnHeaderEdited = [this](const std::string& text) { TagEdited(text); };
  return control;
}

void TRepTextXMLContainer::CreateVisual() {
  TRepTextContainerField::CreateVisual();
  // While loading, UpdateCaption returns before HeaderText can pass the tag on, so it is given to
  // the control here.
  if (TRepTextXMLContCtl* control = XMLControl()) control->SetTagText(TagText());
}

void TRepTextXMLContainer::SetMultiline(bool value) {
  multiline_ = value;
  if (TRepTextXMLContCtl* control = XMLControl()) control->SetMultiline(value);
}

// The tag as the designer shows it: "XML" without a data part, otherwise the part's address. For a
// calculated part one quote is stripped from each end and the escapes are resolved, so "item" in
// quotes becomes the bare word item, the reverse of what TagEdited builds.
std::string TRepTextXMLContainer::TagText() {
  TCustomDataPart* part = DataPart();
  if (part == nullptr) return "XML";
  std::string address;
  part->GetAddressText(address);
  if (dynamic_cast<TDPCalc*>(part) == nullptr) return address;
  if (!address.empty() && address.front() == '"') address.erase(0, 1);
  if (!address.empty() && address.back() == '"') address.pop_back();
  std::string tag;
  UnescapeChars(address, tag);
  return tag;
}

std::string TRepTextXMLContainer::HeaderText() {
  const std::string tag = TagText();
  // Keeps the control's bare tag in step with the header, because the editor starts from it and
  // compares the result with it.
  if (TRepTextXMLContCtl* control = XMLControl()) control->SetTagText(tag);
  return "<" + tag + ">";
}

void TRepTextXMLContainer::TagEdited(const std::string& text) {
  // The change is marked on the parent before the data part is touched.
  if (TClientSession* session = GetSession()) session->MarkChange(Parent(), "Изменение заголовка XML контейнера");
  std::string escaped;
  EscapeControlChars(text, escaped);
  const std::string formula = "\"" + escaped + "\"";
  if (auto* calc = dynamic_cast<TDPCalc*>(DataPart())) {
    calc->SetFormulaText(formula);
  } else {
    // Typing a tag over a part that is not calculated replaces that binding with a constant
    // formula.
    auto part = std::make_unique<TDPCalc>(nullptr);
    part->SetFormulaText(formula);
    SetDataPart(std::move(part));
  }
  UpdateCaption();
}

bool TRepTextXMLContainer::AcceptsValue(TClass self, const TFieldValueInfo& info) {
  return TRepTextValueElement::AcceptsTextValue(self, info);
}

bool TRepTextXMLContainer::CanPlaceIn(TClass self, TCustomScenarioEntity* parent) {
  return TRepTextValueElement::CanPlaceIn(self, parent);
}

// Splits at CR LF, a lone CR or a lone LF and keeps empty lines in the middle: "a\r\n\r\nb" gives
// "a", "" and "b". A break at the very end adds no empty line, so "a\r\n" gives just "a", and an
// empty text gives no lines.
std::vector<std::string> SplitTextLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // Skips the LF of a CR LF pair, which would otherwise count as a second, empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Prints the content between tags made from the part's text. With content "a\r\nb\r\n", tag t and
// an indent of two spaces, the multiline form is "<t>", "  a", "  b" and "</t>" on lines of their
// own; otherwise it is "<t>ab</t>", the inner breaks dropped. The closing tag ends its line in
// both forms.
void TRepTextXMLContainer::PrintTo(TRTPrintContextCustom& context) {
  TCustomDataPart* part = DataPart();
  if (part == nullptr) return;
  std::string value;
  part->GetText(value);
  if (dynamic_cast<TDPCalc*>(part) != nullptr) {
    std::string plain;
    UnescapeChars(value, plain);
    value = std::move(plain);
  }
  // The first space ends the tag name, and the rest, space included, goes into the opening tag
  // only: "item id=1" opens with "<item id=1>" and closes with "</item>".
  const size_t space = value.find(' ');
  const std::string name = Utf8ToCp1251(value.substr(0, space));
  const std::string attributes = space != std::string::npos ? Utf8ToCp1251(value.substr(space)) : std::string();
  TTempContext content;
  PrintTextChildren(*this, content);
  // Tests the raw text, so content made of a single line break still counts as present. The
  // children have already run by now.
  if (skip_empty_ && content.Text().empty()) return;
  const std::vector<std::string> lines = SplitTextLines(content.Text());
  if (first_tag_) context.Print("<" + name + attributes + (multiline_ ? ">\r\n" : ">"));
  if (multiline_) {
    const std::string indent = Utf8ToCp1251(indent_);
    // Output of a nested container arrives here as ordinary lines, so each multiline level adds
    // its own indent in front.
    for (const std::string& line : lines) context.Print(indent + line + "\r\n");
  } else {
    for (const std::string& line : lines) context.Print(line);
  }
  if (last_tag_) context.Print("</" + name + ">\r\n");
}

// A value missing from the stored data leaves the field as it is, which matches SaveToMaker
// writing only what differs from the defaults. The indent is stored under the name "Ident"; both
// methods must use the same spelling.
void TRepTextXMLContainer::LoadFromMaker(TObjMaker& maker) {
  TRepTextContainerField::LoadFromMaker(maker);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, "Ident")) indent_ = CellToStr(cell);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, "FirstTagEnabled")) first_tag_ = CellToBool(cell);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, "LastTagEnabled")) last_tag_ = CellToBool(cell);
  // Goes through the setter so that a control already created shows the loaded state.
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, "Multiline")) SetMultiline(CellToBool(cell));
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, "SkipEmpty")) skip_empty_ = CellToBool(cell);
}

void TRepTextXMLContainer::SaveToMaker(TObjMaker& maker) {
  TRepTextContainerField::SaveToMaker(maker);
  // The values compared with here must equal the fields' initial values; otherwise a skipped value
  // would come back changed after loading.
  if (indent_ != "  ") TComponentSaver::WriteNamedValue(maker, "Ident", StrCell(indent_));
  if (!first_tag_) TComponentSaver::WriteNamedValue(maker, "FirstTagEnabled", BoolCell(false));
  if (!last_tag_) TComponentSaver::WriteNamedValue(maker, "LastTagEnabled", BoolCell(false));
  if (multiline_) TComponentSaver::WriteNamedValue(maker, "Multiline", BoolCell(true));
  if (skip_empty_) TComponentSaver::WriteNamedValue(maker, "SkipEmpty", BoolCell(true));
}

void TRepTextXMLContainer::ListPropPanels(std::vector<TClass>& panels) {
  TRepTextContainerField::ListPropPanels(panels);
  panels.push_back(TRepTextXMLContainerPropPanel::StaticClass());
}

// --- TRepTextXMLContainerPropPanel ---

TRepTextXMLContainerPropPanel::TRepTextXMLContainerPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "XML контейнер";
  ImageName = "object::::create_child_class";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, -1);
  first_tag_box_ = CreateCheckBox("Показывать первый тэг <TAG>", nullptr);
  last_tag_box_ = CreateCheckBox("Показывать последний тэг </TAG>", nullptr);
  skip_empty_box_ = CreateCheckBox("Не выводить, если содержимое отсутствует", nullptr);
  multiline_box_ = CreateCheckBox("Многострочный XML-тэг с отступом", nullptr);
  indent_edit_ = CreateEdit("Отступ", 0);
}

// An entity of another type leaves the boxes untouched and still counts as success; ApplyChanges
// treats it the same way.
bool TRepTextXMLContainerPropPanel::LoadValues() {
  auto* container = dynamic_cast<TRepTextXMLContainer*>(Entity());
  if (container == nullptr) return true;
  first_tag_box_->SetChecked(container->FirstTagEnabled());
  last_tag_box_->SetChecked(container->LastTagEnabled());
  skip_empty_box_->SetChecked(container->SkipEmpty());
  multiline_box_->SetChecked(container->Multiline());
  indent_edit_->Text()->SetText(container->Indent());
  return true;
}

bool TRepTextXMLContainerPropPanel::ApplyChanges() {
  auto* container = dynamic_cast<TRepTextXMLContainer*>(Entity());
  if (container == nullptr) return true;
  container->SetFirstTagEnabled(first_tag_box_->Checked());
  container->SetLastTagEnabled(last_tag_box_->Checked());
  container->SetSkipEmpty(skip_empty_box_->Checked());
  // The setter also updates the design control, so its button and margin follow the check box.
  container->SetMultiline(multiline_box_->Checked());
  container->SetIndent(indent_edit_->Text()->Text());
  return true;
}

// --- the unit ---

void RepTextListInitialize() {
  // A class whose name is already in the entity registry is not registered again. The list is no
  // editable field, so only the two containers are registered as such below.
  for (TClass cls : {TRepTextList::StaticClass(), TRepTextBoolContainer::StaticClass(),
                     TRepTextXMLContainer::StaticClass()}) {
    if (EntityClasses()->LookupClass(cls->ClassName(), nullptr) == nullptr) EntityClasses()->RegisterClass(cls);
  }
  RegisterEditableFieldClass<TRepTextBoolContainer>();
  RegisterEditableFieldClass<TRepTextXMLContainer>();
}

}  // namespace qx
