/*
 * Carries values between property-panel properties and the Gantt components they describe. Each
 * adapter creates its properties in its constructor under fixed ids; ReadProp then copies a
 * component value into the property and WriteProp copies it back, both choosing the value by
 * comparing the property's id. The id also decides the static_cast, so constructor, ReadProp and
 * WriteProp must agree on the property class behind an id. The label position has a property class
 * of its own, edited through a combo whose item data is the value plus one.
 */
#include "views/gantt/gantt_props.h"

#include "controls/widgets/combo_box.h"
#include "foundation/cells/cells.h"
#include "platform/exceptions.h"
#include "views/gantt/gantt_tree.h"

namespace qx {

namespace {

// The band's properties, in the adapter's order.
const char kBarColorId[] = "D70CABC97E8D4960BF1989042C935D6E";
const char kFontColorId[] = "C61CF985EB574DA4A29C9ECC802A6AB1";
const char kFontNameId[] = "1070CD5EA8A5412C9D6192ECD77AB6F4";
const char kBoldId[] = "B6A985282F7C44098786E5459CB926EB";
const char kItalicId[] = "806A5D2AB01C42A8965CC3F5D0972F63";
const char kShowBarId[] = "D0137824ABFE450A8373605BB51DB98A";
const char kShowLabelId[] = "6493922BFFD14CD6BD7D73AC42E29961";
const char kFontSizeId[] = "EA05D184065A4A028A5CF881C5BEFBC3";
const char kTemplateId[] = "AD04EA34AD0041F6B9AE54B8108A9B52";
const char kLabelPlaceId[] = "35703295123B47BDA185EB3DAD26307C";
const char kShadowId[] = "7E2EC5D08002468FAA6D7FFDC3C9E627";
// Used by TGanttTreePropAdapter, not by the band's adapter.
const char kCurDateColorId[] = "B2CB44016C794FFD8C10B2ED08F11558";

const char kBarCategory[] = "Полоска";
const char kLabelCategory[] = "Подпись";
const char kFontCategory[] = "Подпись\\Шрифт";

// Gives null for a null component as well as for one of another class, so Supports, ReadProp and
// WriteProp need just one test.
TGanttBand* BandOf(TObject* component) { return dynamic_cast<TGanttBand*>(component); }

// The label font's style with the element switched.
void SwitchFontStyle(TFont& font, TFontStyle style, bool on) {
  // The style set is copied, changed and set back whole, so the other styles survive: switching
  // bold on for an italic font leaves it bold and italic.
  TFontStyles styles = font.Style();
  if (on)
    styles.Include(style);
  else
    styles.Exclude(style);
  font.SetStyle(styles);
}

}  // namespace

// --- TCPropLabelPos ---

void TCPropLabelPos::SetValue(uint8_t value) {
  // An equal value returns before NotifyEditors, so reading an unchanged component again does not
  // refresh the editors.
  if (value == Value) return;
  Value = value;
  NotifyEditors();
}

// The editor casts its property back to TCPropLabelPos, so the two classes belong together.
TListPropEditor* TCPropLabelPos::CreateListEditor() { return new TLabelPlaceListEditor(); }

void TCPropLabelPos::AssignFrom(const TComPropCustom& source) {
  // The pointer form of the cast gives null for another property class, which is turned into an
  // invalid-cast error here instead of a silent no-op. The value goes through SetValue, so editors
  // hear of a real change.
  const auto* same = dynamic_cast<const TCPropLabelPos*>(&source);
  if (same == nullptr) RaiseInvalidCast();
  SetValue(same->Value);
}

TCellHolder TCPropLabelPos::SaveValue() const { return TCellHolder(IntCell(Value)); }
// The cell's integer is narrowed to 8 bits, and SetValue keeps quiet if the loaded value equals
// the present one.
void TCPropLabelPos::LoadValue(const PCell cell) { SetValue(static_cast<uint8_t>(CellToInt(cell))); }

// --- TLabelPlaceListEditor ---

TLabelPlaceListEditor::TLabelPlaceListEditor() : combo_(new TQXComboBox(this)) {
  // The third argument is the item's data. It starts at 1, so Chosen subtracts one and
  // UpdateFromProp adds one: position 2 is the item with data 3.
  combo_->SetHeight(21);
  combo_->AddItem("Слева", "format-left", 1);
  combo_->AddItem("Справа", "format-right", 2);
  combo_->AddItem("Внутри по центру", "format-center", 3);
}

TControl* TLabelPlaceListEditor::GetControl() { return combo_; }

void TLabelPlaceListEditor::Chosen() {
  // Runs from the combo's OnChange. Value is written directly, without SetValue and its
  // NotifyEditors; PropChanged reports the choice instead.
  auto* prop = dynamic_cast<TCPropLabelPos*>(Prop());
  // With no item selected there is no data to convert, so the property keeps its value.
  if (prop == nullptr || combo_->SelectedItem() == nullptr) return;
  prop->Value = static_cast<uint8_t>(combo_->GetSelectedData() - 1);
  PropChanged();
}

void TLabelPlaceListEditor::UpdateFromProp() {
  auto* prop = dynamic_cast<TCPropLabelPos*>(Prop());
  if (prop == nullptr) return;
  // The handler is taken off while the item is selected by code; otherwise a change event from
  // SelectByData would reach Chosen and be reported as the user's edit.
  combo_->OnChange = nullptr;
  combo_->SelectByData(prop->Value + 1);
  combo_->OnChange = [this](TObject*) { Chosen(); };
}

// --- TGanttTreePropAdapter ---

TGanttTreePropAdapter::TGanttTreePropAdapter() {
  AddProp(TComPropCustom::CreateNamed<TCPropColor>(kCurDateColorId, "Цвет полоски  текущей даты", "", "Визуальные"));
}

bool TGanttTreePropAdapter::Supports(TObject* component) { return dynamic_cast<TDPGanttTree*>(component) != nullptr; }

// Copies the chart's colour into the property. Without a tree or a chart the property keeps the
// value it had.
void TGanttTreePropAdapter::ReadProp(TComPropCustom* prop) {
  auto* tree = dynamic_cast<TDPGanttTree*>(Component());
  // The id test comes before the static_cast below, because the id is what tells that the property
  // is a TCPropColor.
  if (tree == nullptr || tree->Chart() == nullptr || prop->Id != kCurDateColorId) return;
  static_cast<TCPropColor*>(prop)->SetValue(tree->Chart()->CurDateColor());
}

void TGanttTreePropAdapter::WriteProp(TComPropCustom* prop) {
  auto* tree = dynamic_cast<TDPGanttTree*>(Component());
  if (tree == nullptr || tree->Chart() == nullptr || prop->Id != kCurDateColorId) return;
  // The colour lives in the chart, so with no chart the test above drops the write.
  tree->Chart()->SetCurDateColor(static_cast<TCPropColor*>(prop)->Value);
}

// --- TDPGanttBandPropAdapter ---

TDPGanttBandPropAdapter::TDPGanttBandPropAdapter() {
  // The class given to CreateNamed must be the one ReadProp and WriteProp cast to for the same id.
  // Changing it here alone would make those static_casts undefined behaviour.
  auto* bold = TComPropCustom::CreateNamed<TCPropBoolean>(kBoldId, "Жирный", "format-text-bold", kFontCategory);
  auto* italic = TComPropCustom::CreateNamed<TCPropBoolean>(kItalicId, "Наклонный", "format-text-italic", kFontCategory);
  AddProps({TComPropCustom::CreateNamed<TCPropColor>(kBarColorId, "Цвет полоски", "", kBarCategory),
            TComPropCustom::CreateNamed<TCPropColor>(kFontColorId, "Цвет", "", kFontCategory),
            TComPropCustom::CreateNamed<TCPropTextFont>(kFontNameId, "Имя", "", kFontCategory), bold, italic,
            TComPropCustom::CreateNamed<TCPropBoolean>(kShowBarId, "Показывать", "xeyes", kBarCategory),
            TComPropCustom::CreateNamed<TCPropBoolean>(kShowLabelId, "Показывать", "xeyes", kLabelCategory),
            TComPropCustom::CreateNamed<TCPropFontSize>(kFontSizeId, "Размер", "", kFontCategory),
            TComPropCustom::CreateNamed<TCPropString>(kTemplateId, "Шаблон", "", kLabelCategory),
            TComPropCustom::CreateNamed<TCPropLabelPos>(kLabelPlaceId, "Размещение", "", kLabelCategory),
            TComPropCustom::CreateNamed<TCPropBoolean>(kShadowId, "Тень", "shadow", kFontCategory)});
}

bool TDPGanttBandPropAdapter::Supports(TObject* component) { return BandOf(component) != nullptr; }

// The ids differ from each other, so at most one of the tests matches and the order among them
// does not matter, except for the font check in the middle.
void TDPGanttBandPropAdapter::ReadProp(TComPropCustom* prop) {
  TGanttBand* band = BandOf(Component());
  if (band == nullptr) return;
  TFont* font = band->LabelOpts().Font();
  const std::string& id = prop->Id;
  if (id == kBarColorId) static_cast<TCPropColor*>(prop)->SetValue(band->Color);
  if (id == kShowBarId) static_cast<TCPropBoolean*>(prop)->SetValue(band->ShowBand);
  if (id == kShowLabelId) static_cast<TCPropBoolean*>(prop)->SetValue(band->ShowLabel);
  if (id == kTemplateId) static_cast<TCPropString*>(prop)->SetValue(band->LabelTemplate);
  if (id == kLabelPlaceId) static_cast<TCPropLabelPos*>(prop)->SetValue(band->LabelPlace);
  // The shadow belongs to the label's text style, not to its font, although the panel lists it in
  // the font category. It is therefore read before the font check.
  if (id == kShadowId) static_cast<TCPropBoolean*>(prop)->SetValue(band->LabelOpts().TextStyle().Contains(tsShadow));
  // The remaining properties dereference the font. Testing this late lets the bar, template,
  // placement and shadow still be read when the label has no font.
  if (font == nullptr) return;
  if (id == kFontColorId) static_cast<TCPropColor*>(prop)->SetValue(font->Color());
  if (id == kFontNameId) static_cast<TCPropTextFont*>(prop)->SetValue(font->Name());
  if (id == kBoldId) static_cast<TCPropBoolean*>(prop)->SetValue(font->Style().Contains(fsBold));
  if (id == kItalicId) static_cast<TCPropBoolean*>(prop)->SetValue(font->Style().Contains(fsItalic));
  if (id == kFontSizeId) static_cast<TCPropFontSize*>(prop)->SetValue(font->Size());
}

// Mirrors ReadProp: the same ids, the same casts and the same split between values that need the
// font and values that do not. A new property needs a line in both methods.
void TDPGanttBandPropAdapter::WriteProp(TComPropCustom* prop) {
  TGanttBand* band = BandOf(Component());
  if (band == nullptr) return;
  TFont* font = band->LabelOpts().Font();
  const std::string& id = prop->Id;
  if (id == kBarColorId) band->Color = static_cast<TCPropColor*>(prop)->Value;
  if (id == kShowBarId) band->ShowBand = static_cast<TCPropBoolean*>(prop)->Value;
  if (id == kShowLabelId) band->ShowLabel = static_cast<TCPropBoolean*>(prop)->Value;
  if (id == kTemplateId) band->LabelTemplate = static_cast<TCPropString*>(prop)->Value;
  if (id == kLabelPlaceId) band->LabelPlace = static_cast<TCPropLabelPos*>(prop)->Value;
  if (id == kShadowId) {
    // A copy of the style is changed and then set back through SetTextStyle, so the style's other
    // elements stay as they were.
    TTextStyle style = band->LabelOpts().TextStyle();
    if (static_cast<TCPropBoolean*>(prop)->Value)
      style.Include(tsShadow);
    else
      style.Exclude(tsShadow);
    band->LabelOpts().SetTextStyle(style);
  }
  // Without a font the edits below are dropped; no font is created for them.
  if (font == nullptr) return;
  if (id == kFontColorId) font->SetColor(static_cast<TCPropColor*>(prop)->Value);
  if (id == kFontNameId) font->SetName(static_cast<TCPropTextFont*>(prop)->Value);
  // Bold and italic share one style set, so each goes through SwitchFontStyle, which leaves the
  // other alone.
  if (id == kBoldId) SwitchFontStyle(*font, fsBold, static_cast<TCPropBoolean*>(prop)->Value);
  if (id == kItalicId) SwitchFontStyle(*font, fsItalic, static_cast<TCPropBoolean*>(prop)->Value);
  if (id == kFontSizeId) font->SetSize(static_cast<TCPropFontSize*>(prop)->Value);
}

}  // namespace qx
