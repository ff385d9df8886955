/*
 * Connects on-screen controls to typed component properties, in one set of editors with compact
 * controls and another with larger controls and buttons that can be disabled. A constructor builds
 * the control and fills any fixed choices. A user's change then runs a handler that finds the
 * bound property, writes its Value and calls PropChanged. UpdateFromProp goes the other way, from
 * Value to the control, and several of these refreshes detach the handler or use a silent setter
 * so that they do not come back as edits. When the bound property is missing or of a kind the
 * editor does not handle, changes are ignored. UpdateEnabled greys the control, and some editors
 * also blank it without touching the property.
 */
#include "forms/design/prop_editors.h"

#include <cmath>

#include "controls/docking/dock_toolbar.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/spin_edit.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

constexpr uint16_t kEditTextStyle = 138;  // vertically centred, left, ellipsis

// The property of an editor as its kind, nil when unbound (or of another kind).
template <class P>
P* PropOf(const TComPropEditor& editor) {
  // A dynamic_cast of a null pointer gives null, so the callers' single null test covers both an
  // unbound editor and a wrong kind.
  return dynamic_cast<P*>(editor.Prop());
}

void SetEditTextStyle(TQXEdit* edit) { edit->Text()->SetTextStyle(TTextStyle::FromBits(kEditTextStyle)); }

// A standard button: the dock tool bar's standard side, the picture margin given.
void MakeStandardButton(TQXCustomButton* button, int32_t image_margin) {
  MakeToolButton(button, TDockToolbar::ButtonSizeFor(0));
  button->Image()->SetMargin(image_margin);
}

// Runs action with the control's change handler taken off: a refresh is never an edit.
template <class H, class F>
void WithoutHandler(H& handler, F&& action) {
  // Moving from the handler need not leave it empty, so it is also set to null before action runs.
  // What goes back is whatever was there before, including null for a control whose handler is
  // currently detached.
  H saved = std::move(handler);
  handler = nullptr;
  action();
  handler = std::move(saved);
}

// The font editors of both places: the combo's text into the value, the value into the combo.
void StoreComboFont(TComPropEditor& editor, TFontCombobox* combo) {
  auto* prop = PropOf<TCPropTextFont>(editor);
  if (prop == nullptr) return;
  prop->Value = combo->GetText();
  editor.PropChanged();
}

// SelectFont adds a name the list lacks, so a property naming a font that is not installed is
// still shown as it stands.
void ShowPropFont(const TComPropEditor& editor, TFontCombobox* combo) {
  auto* prop = PropOf<TCPropTextFont>(editor);
  if (prop == nullptr) return;
  WithoutHandler(combo->OnChange, [&] { combo->SelectFont(prop->Value); });
}

TQXSpinEdit* MakeSpin(TComponent* owner) {
  auto* spin = new TQXSpinEdit(owner);
  spin->SetHint("");
  spin->SetShowHint(true);
  return spin;
}

}  // namespace

// Builds the ascending list once, on the first call, and returns the same vector afterwards. The
// step widens with the size: 6 to 16 by 1, 18 to 28 by 2, 32 to 48 by 4, 54 to 72 by 6, then 80,
// 88 and 96, which makes 29 sizes without repeats.
const std::vector<int32_t>& FontSizeChoices() {
  static const std::vector<int32_t> sizes = [] {
    std::vector<int32_t> s;
    for (int32_t v = 6; v <= 16; ++v) s.push_back(v);
    for (int32_t v = 18; v <= 28; v += 2) s.push_back(v);
    for (int32_t v = 32; v <= 48; v += 4) s.push_back(v);
    for (int32_t v = 54; v <= 72; v += 6) s.push_back(v);
    for (int32_t v : {80, 88, 96}) s.push_back(v);
    return s;
  }();
  return sizes;
}

// --- TStringListEditor ---

TStringListEditor::TStringListEditor() : edit_(new TQXEdit(this)) {
  SetEditTextStyle(edit_);
  edit_->SetHeight(21);
  edit_->OnEditDone = [this](TObject*, uint8_t&) {
    auto* prop = PropOf<TCPropString>(*this);
    // Finishing an edit with the text unchanged must not report a change, hence the comparison
    // before PropChanged.
    if (prop == nullptr || edit_->Text()->Text() == prop->Value) return;
    prop->Value = edit_->Text()->Text();
    PropChanged();
  };
}

TControl* TStringListEditor::GetControl() { return edit_; }

void TStringListEditor::UpdateFromProp() {
  if (auto* prop = PropOf<TCPropString>(*this)) edit_->SetTextSilently(prop->Value);
}

// --- TBooleanListEditor ---

TBooleanListEditor::TBooleanListEditor() : check_(new TQXCheckBox(this)) {
  check_->Text()->SetText(" ");
  check_->OnChange = [this](TObject*) { Clicked(); };
}

TControl* TBooleanListEditor::GetControl() { return check_; }

void TBooleanListEditor::Clicked() {
  auto* prop = PropOf<TCPropBoolean>(*this);
  if (prop == nullptr) return;
  prop->Value = check_->Checked();
  PropChanged();
}

void TBooleanListEditor::UpdateFromProp() {
  auto* prop = PropOf<TCPropBoolean>(*this);
  if (prop == nullptr) return;
  WithoutHandler(check_->OnChange, [&] { check_->SetChecked(prop->Value); });
}

// --- TSpinListEditor ---

namespace {

// The integer field of an integer or font-size property, nil for any other.
int32_t* IntegerField(TComPropCustom* prop) {
  // The result points into the property itself, so writing through it changes the property. It
  // must not be kept beyond the property's life.
  if (auto* integer = dynamic_cast<TCPropInteger*>(prop)) return &integer->Value;
  if (auto* size = dynamic_cast<TCPropFontSize*>(prop)) return &size->Value;
  return nullptr;
}

// A spin value truncated to an integer, within the 32-bit range.
int32_t TruncatedSpin(const TQXSpinEdit* spin) {
  // Truncation goes towards zero: 12.9 gives 12 and -12.9 gives -12. The limits are tested before
  // the cast because converting a double outside the int32_t range is undefined behaviour.
  const double v = std::trunc(spin->Value());
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

void ShowSpinSilently(TQXSpinEdit* spin, int32_t value) {
  WithoutHandler(spin->OnChange, [&] { spin->SetValueSilently(value); });
}

}  // namespace

TSpinListEditor::TSpinListEditor() : spin_(MakeSpin(this)) {
  spin_->SetHeight(spin_->GetMinSize().cy);
  spin_->OnChange = [this](TObject*) { SpinChanged(); };
}

TControl* TSpinListEditor::GetControl() { return spin_; }

void TSpinListEditor::SpinChanged() {
  // One editor serves both integer and font-size properties, since IntegerField hides which of
  // them is bound.
  int32_t* field = IntegerField(Prop());
  if (field == nullptr) return;
  *field = TruncatedSpin(spin_);
  PropChanged();
}

void TSpinListEditor::UpdateFromProp() {
  if (int32_t* field = IntegerField(Prop())) ShowSpinSilently(spin_, *field);
}

// --- TTextAlignListEditor ---

TTextAlignListEditor::TTextAlignListEditor() : combo_(new TQXComboBox(this)) {
  combo_->SetHeight(21);
  // Item data runs from 1 to 9, one above the alignment position 0 to 8. SelectionChanged takes
  // the one off and UpdateFromProp adds it, so all three must change together.
  for (int32_t i = 0; i < 9; ++i) combo_->AddItem("", AlignPositionImage(i), i + 1);
}

TControl* TTextAlignListEditor::GetControl() { return combo_; }

void TTextAlignListEditor::SelectionChanged() {
  auto* prop = PropOf<TCPropTextAlign>(*this);
  if (prop == nullptr || combo_->SelectedItem() == nullptr) return;
  prop->Value = AlignPositionToTextStyle(static_cast<int32_t>(combo_->GetSelectedData()) - 1);
  PropChanged();
}

// The constructor sets no OnChange, so the first refresh with a text-align property is what
// connects the combo to SelectionChanged. Position 4 selects the item with data 5; a position of
// -1 would look for 0, which no item carries.
void TTextAlignListEditor::UpdateFromProp() {
  auto* prop = PropOf<TCPropTextAlign>(*this);
  if (prop == nullptr) return;
  combo_->OnChange = nullptr;
  combo_->SelectByData(TextStyleToAlignPosition(prop->Value) + 1);
  combo_->OnChange = [this](TObject*) { SelectionChanged(); };
}

// --- TTextFontListEditor ---

TTextFontListEditor::TTextFontListEditor() : combo_(new TFontCombobox(this)) {
  combo_->SetHeight(21);
  // The list is filled before OnChange is attached, so filling cannot reach SelectionChanged.
  combo_->Fill();
  combo_->OnChange = [this](TObject*) { SelectionChanged(); };
}

TControl* TTextFontListEditor::GetControl() { return combo_; }

void TTextFontListEditor::SelectionChanged() { StoreComboFont(*this, combo_); }

void TTextFontListEditor::UpdateFromProp() { ShowPropFont(*this, combo_); }

// --- TColorListEditor ---

TColorListEditor::TColorListEditor() : combo_(new TColorCombo(this)) {
  combo_->SetHeight(21);
  TQXButton* button = combo_->AddButton(1, combo_->RightButtonCount());
  button->Image()->SetImageName("new");
  button->SetHint("Выбрать цвет");
  button->OnClick = [this](TObject*) { ChooseColor(); };
  FillColors();
  combo_->OnChange = [this](TObject*) { SelectionChanged(); };
}

TControl* TColorListEditor::GetControl() { return combo_; }

// Re-reads the stored palette and rebuilds the items from it. The raw text stays in palette_
// because ChooseColor hands it to the dialog. Clearing also drops any colour that UpdateFromProp
// had added from outside the palette, so a caller with a bound property has to refresh the
// selection afterwards.
void TColorListEditor::FillColors() {
  palette_ = ReadColorPalette();
  const std::vector<TColor> colors = ParseColorList(palette_);
  WithoutHandler(combo_->OnChange, [&] {
    combo_->Clear();
    // Entries of -1 in the parsed list get no item.
    for (const TColor color : colors)
      if (color != -1) combo_->AddColor(color);
  });
}

void TColorListEditor::SelectionChanged() {
  auto* prop = PropOf<TCPropColor>(*this);
  if (prop == nullptr || combo_->SelectedItem() == nullptr) return;
  prop->Value = static_cast<TColor>(combo_->GetSelectedData());
  PropChanged();
}

void TColorListEditor::UpdateFromProp() {
  auto* prop = PropOf<TCPropColor>(*this);
  if (prop == nullptr) return;
  WithoutHandler(combo_->OnChange, [&] {
    TQXComboItem* item = combo_->FindColor(prop->Value);
    // A value outside the palette gets an item of its own, so the combo can show it. FindColor
    // finds that item on later refreshes, which avoids duplicates until FillColors rebuilds the
    // list.
    if (item == nullptr) item = combo_->AddColor(prop->Value);
    combo_->SetSelected(item);
  });
}

void TColorListEditor::ChooseColor() {
  auto* prop = PropOf<TCPropColor>(*this);
  if (prop == nullptr) return;
  TColor color = static_cast<TColor>(combo_->GetSelectedData());
  // The dialog works on local copies, so cancelling it leaves the property, the stored palette and
  // the list as they were.
  std::string palette = palette_;
  if (!ExecuteColorDialog(color, palette)) return;
  // The palette has to be stored before FillColors, which reads it back from storage. The closing
  // UpdateFromProp then selects the new colour in the rebuilt list, adding it if the palette lacks
  // it.
  StoreColorPalette(palette);
  FillColors();
  prop->Value = color;
  PropChanged();
  UpdateFromProp();
}

// --- TStringTBEditor ---

TStringTBEditor::TStringTBEditor() : edit_(new TQXEdit(this)) {
  edit_->Constraints()->SetMinWidth(200);
  edit_->Constraints()->SetMinHeight(25);
  edit_->SetBounds(0, 0, 200, 25);
  SetEditTextStyle(edit_);
  edit_->SetHint("Текст компонента");
  edit_->OnEditDone = [this](TObject*, uint8_t&) {
    auto* prop = PropOf<TCPropString>(*this);
    // UpdateEnabled blanks the edit of a disabled property; the Enabled test keeps that empty text
    // from being written over the real value.
    if (prop == nullptr || !prop->Enabled()) return;
    prop->Value = edit_->Text()->Text();
    PropChanged();
  };
}

TControl* TStringTBEditor::GetControl() { return edit_; }

void TStringTBEditor::UpdateFromProp() {
  if (auto* prop = PropOf<TCPropString>(*this)) edit_->SetTextSilently(prop->Value);
}

// Only the displayed text is cleared, the property keeps its value. Enabling does not bring the
// text back here; the next UpdateFromProp does.
void TStringTBEditor::UpdateEnabled() {
  const bool enabled = IsPropEnabled();
  edit_->SetEnabled(enabled);
  if (!enabled) edit_->SetTextSilently("");
}

// --- TTextAlignTBEditor ---

TTextAlignTBEditor::TTextAlignTBEditor() : button_(new TQXComboButton(this)) {
  MakeStandardButton(button_, 1);
  button_->SetHint("Выравнивание текста");
  TQXCtlPopupPanel* panel = button_->DropPanel();
  panel->OnGetSize = [](TObject*, TSize& size) { size = {100, 100}; };
  panel->SetBounds(0, 0, 100, 100);
  grid_ = new TQXSimpleGrid(panel);
  grid_->SetFrame(fsSolid);
  grid_->SetFrameWidth(0);
  grid_->SetSides({});
  grid_->SetDrawLines(false);
  grid_->SetAlign(alClient);
  grid_->SetParent(panel);
  grid_->SetColumnCount(3);
  grid_->SetRowCount(3);
  // Cells are numbered row by row: row 1, column 2 holds position 3 * 1 + 2 = 5. UpdateFromProp
  // reverses this with 5 % 3 = 2 for the column and 5 / 3 = 1 for the row.
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 3; ++c) grid_->SetCell(c, r, new TIconCell(AlignPositionImage(3 * r + c), 3 * r + c));
  grid_->OnClick = [this](TObject*) { CellClicked(); };
  // The qualified call runs the TQXCustomPanel version of SetVisible, whatever a class derived
  // from it declares.
  grid_->TQXCustomPanel::SetVisible(true);
}

TControl* TTextAlignTBEditor::GetControl() { return button_; }

// The panel closes on every click, even one that changes nothing. Cell data is the position
// itself, without the offset of one used by the list editor's combo, and the final UpdateFromProp
// puts the chosen picture on the button.
void TTextAlignTBEditor::CellClicked() {
  button_->CloseDropDown();
  auto* prop = PropOf<TCPropTextAlign>(*this);
  auto* cell = dynamic_cast<TIconCell*>(grid_->CurrentCellObject());
  if (prop == nullptr || cell == nullptr) return;
  prop->Value = AlignPositionToTextStyle(cell->Data);
  PropChanged();
  UpdateFromProp();
}

void TTextAlignTBEditor::UpdateFromProp() {
  auto* prop = PropOf<TCPropTextAlign>(*this);
  if (prop == nullptr) return;
  const int32_t p = TextStyleToAlignPosition(prop->Value);
  button_->Image()->SetImageName(AlignPositionImage(p));
  // A position outside 0 to 8 leaves the grid without a current cell.
  grid_->SetCurrentCell(p >= 0 && p < 9 ? TPoint{p % 3, p / 3} : TPoint{-1, -1});
}

void TTextAlignTBEditor::UpdateEnabled() { button_->SetEnabled(IsPropEnabled()); }

// --- TTextFontTBEditor ---

TTextFontTBEditor::TTextFontTBEditor() : combo_(new TFontCombobox(this)) {
  combo_->Constraints()->SetMinWidth(200);
  combo_->SetBounds(0, 0, 200, 25);
  combo_->SetHint("Шрифт");
  combo_->Fill();
  combo_->OnChange = [this](TObject*) { SelectionChanged(); };
}

TControl* TTextFontTBEditor::GetControl() { return combo_; }

void TTextFontTBEditor::SelectionChanged() { StoreComboFont(*this, combo_); }

void TTextFontTBEditor::UpdateFromProp() { ShowPropFont(*this, combo_); }

// While disabled, the combo has no handler at all, so dropping the selection cannot store an
// altered font name in the property. A refresh in this state keeps it detached, because
// WithoutHandler restores the null it found.
void TTextFontTBEditor::UpdateEnabled() {
  const bool enabled = IsPropEnabled();
  combo_->SetEnabled(enabled);
  if (enabled) {
    combo_->OnChange = [this](TObject*) { SelectionChanged(); };
  } else {
    combo_->OnChange = nullptr;
    combo_->SetSelected(nullptr);
  }
}

// --- TBooleanTBEditor ---

TBooleanTBEditor::TBooleanTBEditor() : button_(new TQXButton(this)) {
  MakeStandardButton(button_, 3);
  button_->SetSticky(true);
  button_->SetShowHint(true);
  button_->OnClick = [this](TObject*) { Clicked(); };
}

TControl* TBooleanTBEditor::GetControl() { return button_; }

void TBooleanTBEditor::Clicked() {
  auto* prop = PropOf<TCPropBoolean>(*this);
  if (prop == nullptr) return;
  prop->Value = button_->Down();
  PropChanged();
  // Refreshing after PropChanged makes the button show what the property holds by then, along with
  // the matching picture and hint.
  UpdateFromProp();
}

// OnImage is used only for a true value. A true value without an OnImage falls back to OffImage,
// just as a false one does, and "res>ok" remains when there is no suitable image.
void TBooleanTBEditor::ShowLook() {
  auto* prop = PropOf<TCPropBoolean>(*this);
  if (prop == nullptr) return;
  std::string image = "res>ok";
  if (prop->Value && !prop->OnImage.empty())
    image = prop->OnImage;
  else if (!prop->OffImage.empty())
    image = prop->OffImage;
  button_->Image()->SetImageName(image);
  button_->SetHint(Format("%s: %s", prop->GetDisplayCaption(), std::string(prop->Value ? "Включено" : "Выключено")));
}

void TBooleanTBEditor::UpdateFromProp() {
  auto* prop = PropOf<TCPropBoolean>(*this);
  if (prop == nullptr) return;
  button_->SetDown(prop->Value);
  ShowLook();
}

void TBooleanTBEditor::UpdateEnabled() {
  button_->SetEnabled(IsPropEnabled());
  ShowLook();
}

// --- TFontSizeTBEditor ---

TFontSizeTBEditor::TFontSizeTBEditor() : combo_(new TQXComboBox(this)) {
  combo_->Constraints()->SetMinWidth(50);
  combo_->SetBounds(0, 0, 50, 25);
  combo_->SetHint("Размер шрифта");
  combo_->SetEditable(true);
  for (const int32_t size : FontSizeChoices()) combo_->AddItem(IntToStr(size), "", size);
  // Picking from the list and finishing typed text both end in TextChanged. If both events arrive
  // for one change, the second finds the size already stored and returns.
  combo_->OnChange = [this](TObject*) { TextChanged(); };
  combo_->OnEditDone = [this](TObject*, uint8_t&) { TextChanged(); };
}

TControl* TFontSizeTBEditor::GetControl() { return combo_; }

// Reads the text rather than the item data, so sizes missing from the list, such as 17, can be
// typed. " 12 " is trimmed and gives 12; text that is no integer throws before Value is assigned,
// and the old size is shown again.
void TFontSizeTBEditor::TextChanged() {
  auto* prop = PropOf<TCPropFontSize>(*this);
  if (prop == nullptr) return;
  try {
    const int32_t size = StrToInt(Trim(combo_->GetText()));
    if (size == prop->Value) return;
    prop->Value = size;
  } catch (const EConvertError&) {
    combo_->SetTextSilently(IntToStr(prop->Value));
    return;
  }
  // PropChanged stays outside the try block, so a conversion error raised during the notification
  // is not mistaken for bad input.
  PropChanged();
}

void TFontSizeTBEditor::UpdateFromProp() {
  auto* prop = PropOf<TCPropFontSize>(*this);
  if (prop == nullptr) return;
  combo_->SetTextSilently(IntToStr(prop->Value));
}

void TFontSizeTBEditor::UpdateEnabled() { combo_->SetEnabled(IsPropEnabled()); }

// --- TIntegerTBEditor ---

TIntegerTBEditor::TIntegerTBEditor() : spin_(MakeSpin(this)) {
  spin_->Constraints()->SetMinWidth(100);
  spin_->Constraints()->SetMinHeight(25);
  spin_->SetBounds(0, 0, 100, 25);
  spin_->OnChange = [this](TObject*) { SpinChanged(); };
}

TControl* TIntegerTBEditor::GetControl() { return spin_; }

void TIntegerTBEditor::SpinChanged() {
  auto* prop = PropOf<TCPropInteger>(*this);
  if (prop == nullptr) return;
  prop->Value = TruncatedSpin(spin_);
  PropChanged();
}

void TIntegerTBEditor::UpdateFromProp() {
  if (auto* prop = PropOf<TCPropInteger>(*this)) ShowSpinSilently(spin_, prop->Value);
}

void TIntegerTBEditor::UpdateEnabled() { spin_->SetEnabled(IsPropEnabled()); }

// --- TColorTBEditor ---

TColorTBEditor::TColorTBEditor() : button_(new TColorButton(this)) {
  MakeStandardButton(button_, 3);
  button_->SetShowHint(true);
  button_->OnChange = [this](TObject*) { ColorChanged(); };
}

TControl* TColorTBEditor::GetControl() { return button_; }

void TColorTBEditor::ColorChanged() {
  auto* prop = PropOf<TCPropColor>(*this);
  // A disabled property is never written from here, so the placeholder colour set by UpdateEnabled
  // cannot end up in it.
  if (prop == nullptr || !prop->Enabled()) return;
  prop->Value = button_->Color();
  PropChanged();
}

void TColorTBEditor::UpdateFromProp() {
  auto* prop = PropOf<TCPropColor>(*this);
  if (prop == nullptr) return;
  // SetColor fires OnChange when the colour differs, which without the detached handler would
  // report a mere refresh as an edit.
  WithoutHandler(button_->OnChange, [&] { button_->SetColor(prop->Value); });
  button_->SetHint(prop->Category + "\\" + prop->GetDisplayCaption());
}

void TColorTBEditor::UpdateEnabled() {
  const bool enabled = IsPropEnabled();
  button_->SetEnabled(enabled);
  // The button falls back to colour 0 while disabled. The property keeps its own colour, which
  // UpdateFromProp shows again.
  if (!enabled) WithoutHandler(button_->OnChange, [&] { button_->SetColor(0); });
}

}  // namespace qx
