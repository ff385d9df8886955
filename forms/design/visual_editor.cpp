/*
 * Builds a modal window for editing the look of several controls at once. Its tabs are filled from
 * a registry of selector classes: each class says which pages it supports for a control, and
 * BuildPages creates one selector per class and page. A selector shows the values of the first
 * control it fits and, on a user's change, writes its widgets' values to the edited controls it
 * can handle. Panels are changed directly and report items through an adapter, both of them at
 * once and without a separate confirmation step. The selector classes must be registered before a
 * window is opened.
 */
#include "forms/design/visual_editor.h"

#include <algorithm>
#include <cmath>

#include "controls/core/control_interface.h"
#include "controls/core/image_container.h"
#include "controls/core/text_container.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/grid/grid_control.h"
#include "controls/imagelib/image_selector.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/spin_edit.h"
#include "controls/widgets/tabs.h"
#include "foundation/cells/errors.h"
#include "platform/ui/common_dialogs.h"

namespace qx {

namespace {

// A static inside the function is built on first use, so registration does not depend on the order
// in which other globals are initialised.
std::vector<TSelectorClass>& Registry() {
  static std::vector<TSelectorClass> classes;
  return classes;
}

// --- what a control has ---

IReportItemAdapter* ReportItems(TObject* control) {
  IReportItemAdapter* adapter = ReportItemAdapter();
  // Nil means either that no adapter is installed or that the control is not a report item, so one
  // test of the result covers both.
  return adapter != nullptr && adapter->IsReportItem(control) ? adapter : nullptr;
}

bool IsPanel(TObject* control) { return dynamic_cast<TQXCustomPanel*>(control) != nullptr; }
bool IsImagePanel(TObject* control) { return dynamic_cast<TQXCustomImagePanel*>(control) != nullptr; }
bool IsReportItem(TObject* control) { return ReportItems(control) != nullptr; }
// A report label that shows a text.
bool IsReportLabel(TObject* control) {
  IReportItemAdapter* reports = ReportItems(control);
  return reports != nullptr && reports->GetLabelText(control) != nullptr;
}
// A report label that shows a picture as well.
bool IsPictureReportLabel(TObject* control) {
  IReportItemAdapter* reports = ReportItems(control);
  // Narrower than IsReportItem: image selectors call through the image container without a nil
  // test and depend on this check.
  return reports != nullptr && reports->GetLabelImage(control) != nullptr;
}

// The text container of a form's caption, an image panel, a grid column or a report label.
TQXTextContainer* TextOf(TObject* control) {
  if (auto* form = dynamic_cast<TQXCustomForm*>(control)) return form->GetCaptionContainer();
  if (auto* panel = dynamic_cast<TQXCustomImagePanel*>(control)) return panel->Text();
  if (auto* column = dynamic_cast<TGridColumn*>(control)) return column->Caption();
  if (IReportItemAdapter* reports = ReportItems(control)) return reports->GetLabelText(control);
  return nullptr;
}

// The image container of an image panel, a form's icon, a picture report label or a grid column's
// first icon (made on first need).
TQXImageContainer* ImageOf(TObject* control) {
  if (auto* panel = dynamic_cast<TQXCustomImagePanel*>(control)) return panel->Image();
  if (auto* form = dynamic_cast<TQXForm*>(control)) return form->GetIconContainer();
  if (auto* column = dynamic_cast<TGridColumn*>(control)) return column->LeftIcons()->GetIcon(0);
  if (IReportItemAdapter* reports = ReportItems(control)) return reports->GetLabelImage(control);
  return nullptr;
}

void MarkText(TQXTextContainer* text, uint8_t bits) {
  // Adds to the flags already set, so changing the font after the text keeps both marks.
  text->SetModifyFlags(static_cast<uint8_t>(text->ModifyFlags() | bits));
}

void MarkImage(TQXImageContainer* image, uint8_t bits) {
  image->SetModifyFlags(static_cast<uint8_t>(image->ModifyFlags() | bits));
}

// Lets a SupportedPages method be a single expression: its page bits when the condition holds,
// else no page.
uint8_t Pages(bool holds, uint8_t pages) { return holds ? pages : 0; }

// "address#frame".
std::string FrameAddress(const std::string& image_address, int32_t frame) {
  return image_address + "#" + std::to_string(frame);
}

// An image panel showing the picture, fitted, beside the selector's parts.
TQXImagePanel* CreatePictureLabel(const std::string& image_address) {
  TQXImagePanel* label = CreateLabel("", image_address, {});
  label->SetDoubleBuffered(true);
  return label;
}

// A button group (option 17) with a row of buttons showing the frames of the picture.
TQXCustomPanel* CreateButtonGroup(const std::string& image_address, std::initializer_list<int> frames) {
  TLayoutGuard guard;
  auto* group = CreateInLayout<TQXPanel>();
  group->SetFrameWidth(0);
  group->SetOption(poButtonGroup, true);
  OpenLayout(group, lkRow, 0, 2);
  // A button's index is its place in the frames list, not its frame number. With {1, 0} button 0
  // shows frame 1, and the selectors compare against the button index.
  for (int frame : frames) CreateButton(5, "", FrameAddress(image_address, frame), nullptr, "", 4);
  return group;
}

// The first control that the test accepts; nil when none.
template <class F>
TObject* FirstOf(const TVisualControls* controls, F accepts) {
  // The list is nil until SetEditedControls is called; a selector then shows nothing and EachOf
  // writes nothing.
  if (controls == nullptr) return nullptr;
  for (TObject* control : *controls)
    if (accepts(control)) return control;
  return nullptr;
}

template <class F>
void EachOf(const TVisualControls* controls, F apply) {
  if (controls == nullptr) return;
  for (TObject* control : *controls) apply(control);
}

int32_t FrameCountOf(const std::string& image_address) {
  // The container is made only to read the picture's header.
  auto container = TQXImageContainer::CreateWithAddress(image_address, 0);
  return container->GetImageHeader().FrameCount;
}

// One item per frame of the picture, at least count of them.
void FillFrameItems(TQXComboBox* box, const std::string& image_address, int32_t count) {
  // The minimum keeps an item for each known value even when the picture has fewer frames: 5
  // frames and a count of 7 give 7 items. The item index equals the value, which the line
  // selectors use directly.
  const int32_t frames = std::max(FrameCountOf(image_address), count);
  for (int32_t i = 0; i < frames; ++i)
    box->AddItem("", FrameAddress(image_address, i), i);
}

void SelectItem(TQXComboBox* box, int32_t index) {
  const int32_t count = box->GetItems() != nullptr ? box->GetItems()->Count() : 0;
  // A value without an item clears the selection instead of picking a wrong one; the line selector
  // takes -1 as leave unchanged when it writes.
  box->SetItemIndex(index >= 0 && index < count ? index : -1);
}

void SelectDown(TQXCustomPanel* group, int32_t index) {
  // A negative index releases the buttons, which shows that the style has none of the group's
  // choices.
  if (index < 0)
    SelectDownButton(group, nullptr);
  else
    SetDownButtonIndex(group, index);
}

// Indexed by button number, which is also the frame number in the "sides" picture. Showing and
// writing both go through this table, so a new order needs a matching picture.
const TSkinBoxSide kSideOfButton[4] = {fsLeft, fsRight, fsTop, fsBottom};
constexpr int32_t kLineStyles = 7;  // fsSolid .. fsSunken
constexpr int32_t kLineWidths = 6;

}  // namespace

const std::string& VisualPageCaption(uint8_t page) {
  // Indexed by page number: 1 background, 2 frame, 3 caption, 4 image. Both results are static, so
  // the returned reference stays valid.
  static const std::string kCaptions[5] = {"", "Фон", "Рамка", "Подпись", "Изображение"};
  static const std::string kNone;
  return page < 5 ? kCaptions[page] : kNone;
}

const std::vector<TSelectorClass>& SelectorClasses() { return Registry(); }

// Registration order is the order in which BuildPages tries the classes, and so decides how
// selectors follow each other on a page.
void RegisterSelectorClass(const TSelectorClass& entry) { Registry().push_back(entry); }

// --- TCustomSelector ---

// As high as its parts need; only the text's memo stretches.
TCustomSelector::TCustomSelector(TComponent* owner) : TQXCustomPanel(owner) {
  SetFrameWidth(0);
  SetVertSizeMode(1);
}

void TCustomSelector::SetEditedControls(const TVisualControls* controls) {
  // Only the address is kept, so the list must outlive the selector or be replaced by another
  // call.
  controls_ = controls;
  DisplayValues();
}

void TCustomSelector::DisplayValues() {
  // Filling the widgets can fire the same change handlers as a user's edit. While this flag is set
  // WriteValues does nothing; otherwise showing the first control's values would write them to the
  // other controls as well.
  showing_ = true;
  // Resets the flag in a destructor so that an exception from ShowValues cannot leave the selector
  // unable to write.
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{showing_};
  ShowValues();
}

void TCustomSelector::WriteValues() {
  if (!showing_) ApplyValues();
}

// --- TColorSelector ---

TColorSelector::TColorSelector(TComponent* owner) : TCustomSelector(owner) {
  TLayoutScope scope;
  OpenLayout(this, lkRow, 0, -1);
  CreatePictureLabel("visualeditor")->SetOption(poFullRepaint, true);
  // The button's own colour holds the chosen value: ShowValues puts it there, the dialog starts
  // from it and ApplyValues reads it back.
  button_ = CreateButton(0, "", "", [this](TObject*) { ChooseColor(); }, "", 4);
  button_->SetItemSize({200, 23});
  button_->Constraints()->SetMinWidth(40);
  button_->Constraints()->SetMinHeight(23);
}

uint8_t TColorSelector::SupportedPages(TObject* control) {
  // Both bits are returned, so the editor creates two of these selectors, and Page tells each
  // which colour it edits.
  return Pages(IsPanel(control) || IsReportItem(control), kPageBackground | kPageFrame);
}

void TColorSelector::ChooseColor() {
  TColorDialog dialog;
  dialog.Color = button_->Color();
  // Cancel leaves the button and the controls as they were.
  if (!dialog.Execute()) return;
  button_->SetColor(dialog.Color);
  WriteValues();
}

void TColorSelector::ShowValues() {
  TObject* first = FirstOf(EditedControls(), [](TObject* c) { return IsPanel(c) || IsReportItem(c); });
  if (first == nullptr) return;
  TColor color = 0;
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(first))
    color = Page == 2 ? panel->FrameColor1() : panel->Color();
  else
    color = Page == 2 ? ReportItems(first)->GetFrameColor(first) : ReportItems(first)->GetColor(first);
  button_->SetColor(color);
}

void TColorSelector::ApplyValues() {
  const TColor color = button_->Color();
  EachOf(EditedControls(), [&](TObject* c) {
    if (auto* panel = dynamic_cast<TQXCustomPanel*>(c)) {
      if (Page == 2)
        panel->SetFrameColor1(color);
      else
        panel->SetColor(color);
    } else if (IReportItemAdapter* reports = ReportItems(c)) {
      if (Page == 2)
        reports->SetFrameColor(c, color);
      else
        reports->SetColor(c, color);
    }
  });
}

// --- TLineStyleSelector ---

TLineStyleSelector::TLineStyleSelector(TComponent* owner) : TCustomSelector(owner) {
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, -1);
  // The two rows differ only in picture, frames and minimum item count; a change in either box
  // writes both values through the shared handler.
  auto row = [this](const char* picture, const char* frames, int32_t count) {
    TLayoutGuard guard;
    OpenSubLayout(lkRow, 0, -1);
    CreatePictureLabel(picture);
    TQXComboBox* box = CreateComboBox("", 4, [this](TObject*) { WriteValues(); });
    box->SetItemWidth(200);
    box->Constraints()->SetMinWidth(100);
    FillFrameItems(box, frames, count);
    return box;
  };
  style_box_ = row("line_style", "line_styles", kLineStyles);
  width_box_ = row("line_width", "line_widths", kLineWidths);
}

uint8_t TLineStyleSelector::SupportedPages(TObject* control) {
  return Pages(IsPanel(control) || IsReportItem(control), kPageFrame);
}

void TLineStyleSelector::ShowValues() {
  TObject* first = FirstOf(EditedControls(), [](TObject* c) { return IsPanel(c) || IsReportItem(c); });
  if (first == nullptr) return;
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(first)) {
    // The enumeration value serves as the item index, so the frames of the picture must follow the
    // order of TFrameStyle.
    SelectItem(style_box_, panel->Frame());
    SelectItem(width_box_, panel->FrameWidth());
  } else {
    SelectItem(style_box_, ReportItems(first)->GetFrameStyle(first));
    SelectItem(width_box_, ReportItems(first)->GetFrameWidth(first));
  }
}

void TLineStyleSelector::ApplyValues() {
  const int32_t style = style_box_->GetItemIndex();
  const int32_t width = width_box_->GetItemIndex();
  EachOf(EditedControls(), [&](TObject* c) {
    if (auto* panel = dynamic_cast<TQXCustomPanel*>(c)) {
      // An index of -1 leaves that property alone. If the first control's width has no item,
      // changing the style does not touch the width of the edited controls.
      if (style >= 0) panel->SetFrame(static_cast<TFrameStyle>(style));
      if (width >= 0) panel->SetFrameWidth(width);
    } else if (IReportItemAdapter* reports = ReportItems(c)) {
      if (style >= 0) reports->SetFrameStyle(c, static_cast<TFrameStyle>(style));
      if (width >= 0) reports->SetFrameWidth(c, width);
    }
  });
}

// --- TFrameSidesSelector ---

TFrameSidesSelector::TFrameSidesSelector(TComponent* owner) : TCustomSelector(owner) {
  TLayoutScope scope;
  OpenLayout(this, lkRow, 0, 2);
  // These are four separate toggles instead of a button group, because the sides can be combined
  // freely.
  for (int i = 0; i < 4; ++i) {
    buttons_[i] = CreateButton(5, "", FrameAddress("sides", i), [this](TObject*) { WriteValues(); },
                               "", 4);
    buttons_[i]->SetSticky(true);
  }
}

uint8_t TFrameSidesSelector::SupportedPages(TObject* control) {
  return Pages(IsPanel(control) || IsReportItem(control), kPageFrame);
}

void TFrameSidesSelector::ShowValues() {
  TObject* first = FirstOf(EditedControls(), [](TObject* c) { return IsPanel(c) || IsReportItem(c); });
  if (first == nullptr) return;
  auto* panel = dynamic_cast<TQXCustomPanel*>(first);
  const TSkinBoxSides sides = panel != nullptr ? panel->Sides() : ReportItems(first)->GetFrameSides(first);
  for (int i = 0; i < 4; ++i) buttons_[i]->SetDown(sides.Contains(kSideOfButton[i]));
}

void TFrameSidesSelector::ApplyValues() {
  TSkinBoxSides sides;
  // The set is built from all four buttons, so a side that is up is switched off on each edited
  // panel or report item, even if only another side was clicked.
  for (int i = 0; i < 4; ++i)
    if (buttons_[i]->Down()) sides.Include(kSideOfButton[i]);
  EachOf(EditedControls(), [&](TObject* c) {
    if (auto* panel = dynamic_cast<TQXCustomPanel*>(c))
      panel->SetSides(sides);
    else if (IReportItemAdapter* reports = ReportItems(c))
      reports->SetFrameSides(c, sides);
  });
}

// --- TTransparentSelector ---

TTransparentSelector::TTransparentSelector(TComponent* owner) : TCustomSelector(owner) {
  TLayoutScope scope;
  OpenLayout(this, lkRow, 0, -1);
  // The frames are listed in reverse, so button 0 shows frame 1. The meaning follows the button:
  // index 1 is transparent, index 0 opaque.
  group_ = CreateButtonGroup("transparent", {1, 0});
  group_->OnDownButtonChanged = [this](TObject*) { WriteValues(); };
}

uint8_t TTransparentSelector::SupportedPages(TObject* control) {
  return Pages(IsImagePanel(control) || IsReportItem(control), kPageBackground);
}

void TTransparentSelector::ShowValues() {
  TObject* first = FirstOf(EditedControls(), [](TObject* c) { return IsImagePanel(c) || IsReportItem(c); });
  if (first == nullptr) return;
  auto* panel = dynamic_cast<TQXCustomImagePanel*>(first);
  const bool transparent = panel != nullptr ? panel->Transparent() : ReportItems(first)->GetTransparent(first);
  SelectDown(group_, transparent ? 1 : 0);
}

void TTransparentSelector::ApplyValues() {
  // With no button down the index is not 1, and the controls are written as opaque.
  const bool transparent = GetDownButtonIndex(group_) == 1;
  EachOf(EditedControls(), [&](TObject* c) {
    if (auto* panel = dynamic_cast<TQXCustomImagePanel*>(c))
      panel->SetTransparent(transparent);
    else if (IReportItemAdapter* reports = ReportItems(c))
      reports->SetTransparent(c, transparent);
  });
}

// --- TStyleSelector ---

TStyleSelector::TStyleSelector(TComponent* owner) : TCustomSelector(owner) {
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, -1);
  CreateGroupBox("Визуальный стиль", 1);
  kind_box_ = CreateComboBox("", 4, [this](TObject*) { WriteValues(); });
  // The upper bound is itself a valid kind, hence the inclusive comparison. The kind is stored as
  // item data, and ShowValues selects by that rather than by position.
  for (int32_t kind = 0; kind <= TSkins::GetMaxKind(); ++kind)
    kind_box_->AddItem(Skins().GetSkinDecl(kind).Name, "", kind);
  stretch_box_ = CreateCheckBox("Растянуть внутри родителя", [this](TObject*) { WriteValues(); });
}

uint8_t TStyleSelector::SupportedPages(TObject* control) { return Pages(IsPanel(control), kPageBackground); }

void TStyleSelector::ShowValues() {
  // The static cast holds because IsPanel accepted the object; a nil result stays nil.
  auto* first = static_cast<TQXCustomPanel*>(FirstOf(EditedControls(), IsPanel));
  if (first == nullptr) return;
  kind_box_->SelectByData(first->SkinKind());
  stretch_box_->SetChecked(first->AlignClient());
}

void TStyleSelector::ApplyValues() {
  const int32_t index = kind_box_->GetItemIndex();
  const auto kind = static_cast<uint8_t>(kind_box_->GetSelectedData());
  const bool stretch = stretch_box_->Checked();
  EachOf(EditedControls(), [&](TObject* c) {
    auto* panel = dynamic_cast<TQXCustomPanel*>(c);
    if (panel == nullptr) return;
    // Without a selected item the kind read above means nothing, so the skin is left alone. The
    // stretch setting below is still written.
    if (index >= 0) {
      panel->SetSkinKind(kind);
      // The kind is marked as saved along with being set; both belong to the same change and stay
      // together.
      panel->SetSkinKindSaved(true);
    }
    panel->SetAlignClient(stretch);
  });
}

// --- TFontSelector ---

TFontSelector::TFontSelector(TComponent* owner) : TCustomSelector(owner) {
  TLayoutScope scope;
  OpenLayout(this, lkRow, 0, -1);
  CreatePictureLabel("font");
  button_ = CreateButton(0, "Font / Шрифт", "", [this](TObject*) { ChooseFont(); }, "", 4);
  button_->SetItemWidth(200);
}

uint8_t TFontSelector::SupportedPages(TObject* control) { return Pages(TextOf(control) != nullptr, kPageCaption); }

void TFontSelector::ChooseFont() {
  TFontDialog dialog;
  // The button's caption font is the working copy of the choice. The dialog edits its own copy, so
  // Cancel changes nothing.
  dialog.Font()->Assign(button_->Text()->Font());
  if (!dialog.Execute()) return;
  button_->Text()->Font()->Assign(dialog.Font());
  // The font object is changed in place, so the button is told to repaint itself.
  button_->Invalidate();
  WriteValues();
}

void TFontSelector::ShowValues() {
  // A text container may have no font; such a control is passed over here and again when writing.
  TObject* first = FirstOf(EditedControls(), [](TObject* c) { return TextOf(c) != nullptr && TextOf(c)->Font() != nullptr; });
  if (first != nullptr) button_->Text()->Font()->Assign(TextOf(first)->Font());
}

void TFontSelector::ApplyValues() {
  const TFont* font = button_->Text()->Font();
  EachOf(EditedControls(), [&](TObject* c) {
    TQXTextContainer* text = TextOf(c);
    if (text == nullptr || text->Font() == nullptr) return;
    text->Font()->Assign(font);
    MarkText(text, kTextModifyFont);
  });
}

// --- TTextAlignSelector ---

TTextAlignSelector::TTextAlignSelector(TComponent* owner) : TCustomSelector(owner) {
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, -1);
  {
    TLayoutGuard guard;
    OpenSubLayout(lkRow, 0, -1);
    horiz_ = CreateButtonGroup("text_align", {0, 1, 2});
    vert_ = CreateButtonGroup("text_align", {3, 4, 5});
    clip_ = CreateButtonGroup("text_clip", {0, 1, 2});
  }
  shadow_ = CreateCheckBox("Отображать тень", [this](TObject*) { WriteValues(); });
  // The groups get their handler once all the widgets exist, because ApplyValues reads the three
  // groups and the check box together.
  for (TQXCustomPanel* group : {horiz_, vert_, clip_}) group->OnDownButtonChanged = [this](TObject*) { WriteValues(); };
}

uint8_t TTextAlignSelector::SupportedPages(TObject* control) {
  return Pages(TextOf(control) != nullptr, kPageCaption);
}

void TTextAlignSelector::ShowValues() {
  TObject* first = FirstOf(EditedControls(), [](TObject* c) { return TextOf(c) != nullptr; });
  if (first == nullptr) return;
  const TTextStyle style = TextOf(first)->TextStyle();
  // Stays -1 when the style has no horizontal bit, and SelectDown then shows the group with no
  // button down. If several bits are set, the first one tested wins.
  int32_t horiz = -1;
  if (style.Contains(tsHorizAlignLeft)) horiz = 0;
  else if (style.Contains(tsHorizAlignCenter)) horiz = 1;
  else if (style.Contains(tsHorizAlignRight)) horiz = 2;
  int32_t vert = -1;
  if (style.Contains(tsVertAlignTop)) vert = 0;
  else if (style.Contains(tsVertAlignCenter)) vert = 1;
  else if (style.Contains(tsVertAlignBottom)) vert = 2;
  // Ellipsis wins over word wrap when both are set, and 0 stands for neither. Writing sets at most
  // one of them, matching the three buttons.
  const int32_t clip = style.Contains(tsEllipsis) ? 1 : style.Contains(tsWordWrap) ? 2 : 0;
  SelectDown(horiz_, horiz);
  SelectDown(vert_, vert);
  SelectDown(clip_, clip);
  shadow_->SetChecked(style.Contains(tsShadow));
}

void TTextAlignSelector::ApplyValues() {
  static constexpr TTextStyleItem kHoriz[3] = {tsHorizAlignLeft, tsHorizAlignCenter, tsHorizAlignRight};
  static constexpr TTextStyleItem kVert[3] = {tsVertAlignTop, tsVertAlignCenter, tsVertAlignBottom};
  TTextStyle chosen;
  if (const int32_t h = GetDownButtonIndex(horiz_); h >= 0 && h < 3) chosen.Include(kHoriz[h]);
  if (const int32_t v = GetDownButtonIndex(vert_); v >= 0 && v < 3) chosen.Include(kVert[v]);
  if (const int32_t clip = GetDownButtonIndex(clip_); clip == 1)
    chosen.Include(tsEllipsis);
  else if (clip == 2)
    chosen.Include(tsWordWrap);
  if (shadow_->Checked()) chosen.Include(tsShadow);
  // The style bits this selector is responsible for. They are cleared in each text before the
  // chosen ones go in, and the remaining bits are kept per control. A new widget for another style
  // bit needs that bit here too, or switching it off would have no effect.
  const TTextStyle edited{tsVertAlignTop, tsVertAlignCenter, tsVertAlignBottom, tsHorizAlignLeft, tsHorizAlignCenter,
                          tsHorizAlignRight, tsWordWrap,     tsEllipsis,        tsShadow};
  EachOf(EditedControls(), [&](TObject* c) {
    TQXTextContainer* text = TextOf(c);
    if (text == nullptr) return;
    const uint32_t kept = text->TextStyle().Bits() & ~edited.Bits();
    text->SetTextStyle(TTextStyle::FromBits(kept | chosen.Bits()));
    MarkText(text, kTextModifyStyle);
  });
}

// --- TTextSelector ---

TTextSelector::TTextSelector(TComponent* owner) : TCustomSelector(owner) {
  // Undoes the height mode set by the base constructor, because the memo is meant to stretch with
  // the page.
  SetVertSizeMode(0);
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, -1);
  memo_ = CreateMemo(true, "Текст", 1);
  TTextStyle style = memo_->Text()->TextStyle();
  style.Include(tsIgnoreSize);
  memo_->Text()->SetTextStyle(style);
  memo_->OnChange = [this](TObject*) { WriteValues(); };
}

uint8_t TTextSelector::SupportedPages(TObject* control) {
  // Narrower than TextOf: a form's caption has a text container, but on that ground alone the form
  // is not offered the text memo.
  const bool holds = IsImagePanel(control) || dynamic_cast<TGridColumn*>(control) != nullptr || IsReportLabel(control);
  return Pages(holds, kPageCaption);
}

void TTextSelector::ShowValues() {
  TObject* first = FirstOf(EditedControls(), [](TObject* c) { return SupportedPages(c) != 0; });
  // Sets the text without a change event, in addition to the guard in DisplayValues. TextOf is
  // used without a test because SupportedPages has accepted the control.
  if (first != nullptr) memo_->SetTextSilently(TextOf(first)->Text());
}

void TTextSelector::ApplyValues() {
  const std::string value = memo_->Text()->Text();
  EachOf(EditedControls(), [&](TObject* c) {
    if (SupportedPages(c) == 0) return;
    TQXTextContainer* text = TextOf(c);
    text->SetText(value);
    // The mark is set after the text for each control, so the container records that its text was
    // changed here.
    MarkText(text, kTextModifyText);
  });
}

// --- TTextBorderSelector ---

TTextBorderSelector::TTextBorderSelector(TComponent* owner) : TCustomSelector(owner) {
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, -1);
  CreateGroupBox("Отступы (см)", 1);
  auto spin = [this](const char* caption) {
    TQXSpinEdit* edit = CreateSpinEdit(caption, 1);
    edit->Increment = 0.05;
    edit->MaxValue = 100.0;
    edit->SetDecimals(2);
    edit->OnChange = [this](TObject*) { WriteValues(); };
    return edit;
  };
  // Created in the order of the layout, top, then left and right in one row, then bottom. The
  // array index follows the rectangle instead: 0 left, 1 top, 2 right, 3 bottom.
  margins_[1] = spin("Верхний");
  {
    TLayoutGuard guard;
    OpenSubLayout(lkRow, 0, -1);
    margins_[0] = spin("Левый");
    margins_[2] = spin("Правый");
  }
  margins_[3] = spin("Нижний");
}

uint8_t TTextBorderSelector::SupportedPages(TObject* control) { return Pages(IsReportLabel(control), kPageCaption); }

void TTextBorderSelector::ShowValues() {
  TObject* first = FirstOf(EditedControls(), IsReportLabel);
  if (first == nullptr) return;
  const TRect borders = TextOf(first)->Borders();
  const int32_t values[4] = {borders.Left, borders.Top, borders.Right, borders.Bottom};
  // Borders are whole hundredths of the unit shown: a border of 125 appears as 1.25, and one step
  // of 0.05 is 5 units.
  for (int i = 0; i < 4; ++i) margins_[i]->SetValue(values[i] / 100.0);
}

void TTextBorderSelector::ApplyValues() {
  int32_t v[4];
  // Rounded, not truncated: 0.29 * 100 is slightly below 29 in floating point, and a plain cast
  // would store 28.
  for (int i = 0; i < 4; ++i) v[i] = static_cast<int32_t>(std::lround(margins_[i]->Value() * 100.0));
  EachOf(EditedControls(), [&](TObject* c) {
    if (!IsReportLabel(c)) return;
    TQXTextContainer* text = TextOf(c);
    text->SetBorders({v[0], v[1], v[2], v[3]});
    MarkText(text, kTextModifyBorders);
  });
}

// --- TImageModeSelector ---

TImageModeSelector::TImageModeSelector(TComponent* owner) : TCustomSelector(owner) {
  TLayoutScope scope;
  OpenLayout(this, lkRow, 0, -1);
  group_ = CreateButtonGroup("image_style", {0, 1, 2});
  group_->OnDownButtonChanged = [this](TObject*) { WriteValues(); };
}

uint8_t TImageModeSelector::SupportedPages(TObject* control) {
  return Pages(IsImagePanel(control) || IsPictureReportLabel(control), kPageImage);
}

void TImageModeSelector::ShowValues() {
  TObject* first = FirstOf(EditedControls(), [](TObject* c) { return SupportedPages(c) != 0; });
  if (first == nullptr) return;
  const uint16_t style = ImageOf(first)->Style();
  // Button 1 is fit, 2 is top left and 0 neither. Fit is tested first and wins if both bits are
  // set.
  SelectDown(group_, (style & (1u << icFit)) != 0 ? 1 : (style & (1u << icTopLeft)) != 0 ? 2 : 0);
}

void TImageModeSelector::ApplyValues() {
  const int32_t mode = GetDownButtonIndex(group_);
  const uint16_t bits = mode == 1 ? 1u << icFit : mode == 2 ? 1u << icTopLeft : 0;
  EachOf(EditedControls(), [&](TObject* c) {
    if (SupportedPages(c) == 0) return;
    TQXImageContainer* image = ImageOf(c);
    // Clears both mode bits before adding the chosen one, so the two modes are never left set
    // together; other style bits of the image are kept.
    image->SetStyle(static_cast<uint16_t>((image->Style() & ~((1u << icFit) | (1u << icTopLeft))) | bits));
    MarkImage(image, kImageModifyStyle);
  });
}

// --- TImageSelector ---

TImageSelector::TImageSelector(TComponent* owner) : TCustomSelector(owner) {
  TLayoutScope scope;
  OpenLayout(this, lkRow, 0, -1);
  CreatePictureLabel("image");
  selector_ = CreateInLayout<TQXImageSelector>();
  selector_->OnChange = [this](TObject*) { WriteValues(); };
}

uint8_t TImageSelector::SupportedPages(TObject* control) {
  // A grid column is recognised by its class rather than through ImageOf, which would create its
  // first icon merely to answer the question.
  const bool holds = IsImagePanel(control) || dynamic_cast<TQXForm*>(control) != nullptr ||
                     dynamic_cast<TGridColumn*>(control) != nullptr || IsPictureReportLabel(control);
  return Pages(holds, kPageImage);
}

void TImageSelector::ShowValues() {
  TObject* first = FirstOf(EditedControls(), [](TObject* c) { return SupportedPages(c) != 0; });
  // For a grid column this is the point where the first icon gets made, if it has none yet.
  if (first != nullptr) selector_->SetImage(ImageOf(first)->Image());
}

void TImageSelector::ApplyValues() {
  EachOf(EditedControls(), [&](TObject* c) {
    if (SupportedPages(c) == 0) return;
    // The test above guarantees an image container, so there is no nil check; a kind of control
    // added to SupportedPages must also be handled in ImageOf.
    TQXImageContainer* image = ImageOf(c);
    image->SetImage(selector_->GetImage());
    MarkImage(image, kImageModifyImage);
  });
}

// --- TQXVisualEditor ---

TQXVisualEditor::TQXVisualEditor(TComponent* owner) : TQXForm(owner) {
  GetIconContainer()->SetImageName("visualeditor");
  GetCaptionContainer()->SetText("Редактор визуальных свойств");
  // Only the width is settled here; FitToPages sets the height when the pages are known.
  SetBounds(Left(), Top(), 300, Height());
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 5, -1);
  tabs_ = CreateInLayout<TQXTabControl>();
  SetOption(poSizable, true);
}

void TQXVisualEditor::Edit(const TVisualControls& controls) {
  if (controls.empty()) RaiseError("Не указаны визуальные компоненты");
  // The controls must be set before BuildPages, which walks them to decide on the tabs and gives
  // their list to the selectors.
  SetEditedControls(controls);
  BuildPages();
  // The pages measure themselves only once the window shows.
  TQXCustomPanel::SetVisible(true);
  FitToPages();
  ShowModal();
}

TCustomSelector* TQXVisualEditor::FindSelector(TClass cls, uint8_t page) const {
  for (int32_t i = 0; i < tabs_->GetTabCount(); ++i) {
    auto* host = dynamic_cast<TWinControl*>(tabs_->GetTab(i)->GetPage());
    // The tag holds the page number and identifies the tab, since tabs stand in the order in which
    // they were first needed.
    if (tabs_->GetTab(i)->Tag() != page || host == nullptr) continue;
    for (int32_t k = 0; k < host->ControlCount(); ++k) {
      auto* selector = dynamic_cast<TCustomSelector*>(host->Controls(k));
      // The class must match exactly, so a descendant of a selector counts as a different one. The
      // page is compared too because one class can serve several pages.
      if (selector != nullptr && ClassTypeOf(selector) == cls && selector->Page == page) return selector;
    }
  }
  return nullptr;
}

void TQXVisualEditor::FitToPages() {
  const int32_t shown = tabs_->TabIndex();
  int32_t height = 0;
  for (int32_t i = 0; i < tabs_->GetTabCount(); ++i) {
    // A page is measured while it is the selected one, so each tab is selected in turn. Pages of
    // 180, 240 and 150 give a window height of 240, and switching tabs later does not resize it.
    tabs_->SetTabIndex(i);
    FitHeightToMinSize();
    height = std::max(height, Height());
  }
  // Returns to the tab that was selected before measuring.
  tabs_->SetTabIndex(shown);
  SetBounds(Left(), Top(), Width(), height);
}

void TQXVisualEditor::BuildPages() {
  TLayoutScope scope;
  // Walking all controls gives the union of their pages: a tab appears as soon as one control
  // supports it, and selectors skip the controls they cannot edit.
  for (TObject* control : controls_) {
    for (const TSelectorClass& entry : SelectorClasses()) {
      const uint8_t pages = entry.SupportedPages(control);
      for (uint8_t page = 0; page <= 4; ++page) {
        // Bit n of the mask stands for page n, the same number that is used for the tag and the
        // caption.
        if ((pages & (1u << page)) == 0) continue;
        TQXTab* tab = nullptr;
        for (int32_t i = 0; i < tabs_->GetTabCount() && tab == nullptr; ++i)
          if (tabs_->GetTab(i)->Tag() == page) tab = tabs_->GetTab(i);
        if (tab == nullptr) {
          tab = tabs_->AddTab(VisualPageCaption(page), "");
          tab->SetTag(page);
          OpenLayout(tab->GetPage(), lkColumn, 5, 5);
        }
        // A second control of the same kind finds the selector already there, so ten panels still
        // get one colour selector per page.
        if (FindSelector(entry.Class, page) != nullptr) continue;
        auto* page_panel = static_cast<TQXCustomPanel*>(tab->GetPage());
        // The editor becomes the owner, while the page panel set below is the visual parent.
        auto* selector = static_cast<TCustomSelector*>(entry.Class->Create(this));
        selector->SetLayout(page_panel->OwnLayout());
        // Must come before SetEditedControls, which shows the values at once; the colour selector
        // reads Page to choose between background and frame.
        selector->Page = page;
        // Selectors share the address of the editor's own list, so that list must stay in place
        // while they exist.
        selector->SetEditedControls(&controls_);
        selector->SetParent(page_panel);
        // The qualified call runs the panel's own SetVisible, bypassing any override in a
        // descendant.
        selector->TQXCustomPanel::SetVisible(true);
      }
    }
  }
  // Selects the first tab if none is selected yet; when no class supported any control there is no
  // tab to select.
  if (tabs_->TabIndex() < 0 && tabs_->GetTabCount() > 0) tabs_->SetTabIndex(0);
}

// --- the unit ---

void VisualEditorInitialize() {
  // This order shapes the window. The colour selector comes first and stands at the top of the
  // background and frame pages, and for a panel it also creates those two tabs before the others.
  RegisterSelectorClass<TColorSelector>();
  RegisterSelectorClass<TFrameSidesSelector>();
  RegisterSelectorClass<TLineStyleSelector>();
  RegisterSelectorClass<TTransparentSelector>();
  RegisterSelectorClass<TFontSelector>();
  RegisterSelectorClass<TTextAlignSelector>();
  RegisterSelectorClass<TTextSelector>();
  RegisterSelectorClass<TTextBorderSelector>();
  RegisterSelectorClass<TImageModeSelector>();
  RegisterSelectorClass<TImageSelector>();
  RegisterSelectorClass<TStyleSelector>();
}

// Empties the list, so a later VisualEditorInitialize starts afresh instead of adding the classes
// a second time.
void VisualEditorFinalize() { Registry().clear(); }

}  // namespace qx
