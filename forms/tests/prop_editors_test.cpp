// The fourteen standard property editors: a refresh is never an edit, what each user edit stores
// and fires, what a disabled property shows, the text-align and Boolean buttons' pictures, the
// colour editor's own item for a colour outside the palette, and a picture of them all: the seven
// tool-bar editors on a dock tool bar with the text-align grid, the colour palette and the font
// list open, and the column of the seven inspector editors.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/docking/dock_toolbar.h"
#include "controls/docking/docking.h"
#include "controls/images/image_manager.h"
#include "controls/tests/dialog_fixture.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/spin_edit.h"
#include "forms/design/prop_editors.h"
#include "platform/ui/canvas.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/test_support.h"
#include "runtime/core/app_signals.h"

namespace qx {
namespace {

// Counts a property's Changed signal, the measure by which these tests tell a user's edit from a
// mere refresh. A property makes its inspector and tool-bar editors itself. Changing its value or
// enabled state refreshes them and must leave the count alone, while an edit in a control goes
// through the editor into the property and raises the count. Each test binds editors to a
// property, acts on one side and reads the other. Assigning Value directly skips the setter, so
// such tests either make the editor afterwards or call UpdateFromProp.
struct TChanges : TObject {
  int32_t n = 0;
  void Tick(TObject*, intptr_t) { ++n; }
};

class PropEditorsTest : public DialogFixture {
protected:
  void SetUp() override {
    DialogFixture::SetUp();
    RegisterRegistryImageStores();
    AppSignalsInitialize();
  }
  // Editors are released before their properties, and both while the desktop they were shown on
  // still stands. The signals are finalized last, as they were initialized after the base fixture.
  void TearDown() override {
    editors_.clear();
    props_.clear();
    SetColorDialogCustomResponder(nullptr);
    DialogFixture::TearDown();
    AppSignalsFinalize();
  }

public:
  // The property, kept by the test, with a counter of its Changed signal.
  template <class P>
  P* Prop(const std::string& caption = "Свойство", const std::string& category = "Визуальные") {
    // Each call makes a new property, but they all tick the one counter, so in a test with several
    // properties changes.n is the sum over them.
    auto* prop = TComPropCustom::CreateNamed<P>("00000000000000000000000000000001", caption, "", category);
    props_.emplace_back(prop);
    prop->ChangedSignal()->Connect(SignalMethod<&TChanges::Tick>(&changes));
    return prop;
  }
  // An editor made and bound by the property, shown on the desktop.
  template <class E>
  E* Show(TComPropEditor* editor, TRect bounds) {
    // The test owns the editor from here on: the returned pointer is good until editors_ is
    // cleared.
    editors_.emplace_back(editor);
    auto* control = editor->GetControl();
    control->SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
    control->SetParent(desktop);
    static_cast<TQXCustomPanel*>(control)->TQXCustomPanel::SetVisible(true);
    // An unchecked cast: E has to be the type the property really makes, or a base of it. The
    // tests that need only the common behaviour name the base.
    return static_cast<E*>(editor);
  }
  // Asks the property for its inspector editor, so the editor is already bound when it comes back
  // and is counted among the property's Editors().
  template <class E>
  E* ListEditor(TComPropCustom* prop, TRect bounds = {10, 10, 210, 31}) {
    return Show<E>(prop->MakeListEditor(), bounds);
  }
  // The tool-bar twin of ListEditor. Tests using it mostly call UpdateFromProp themselves before
  // reading what the control shows.
  template <class E>
  E* ToolbarEditor(TComPropCustom* prop, TRect bounds = {10, 10, 210, 40}) {
    return Show<E>(prop->MakeToolbarEditor(), bounds);
  }

  // Members are destroyed in reverse order, so editors go before properties, and the properties
  // before the counter their signals point to.
  TChanges changes;
  std::vector<std::unique_ptr<TComPropCustom>> props_;
  std::vector<std::unique_ptr<TComPropEditor>> editors_;
};

// Every kind, both editors: value changes through the setter, disabling and enabling again are
// refreshes, never edits.
TEST_F(PropEditorsTest, ARefreshOfAnyEditorFiresNoChange) {
  // Each row makes a property on the fixture and changes it through its own typed setter, so one
  // loop can serve seven property classes that share no SetValue in their base pointer type.
  const struct {
    const char* name;
    std::function<TComPropCustom*(PropEditorsTest&)> make;
    std::function<void(TComPropCustom*)> change;
  } cases[] = {
      {"text", [](PropEditorsTest& t) { return t.Prop<TCPropString>(); },
       [](TComPropCustom* p) { static_cast<TCPropString*>(p)->SetValue("другой"); }},
      {"alignment", [](PropEditorsTest& t) { return t.Prop<TCPropTextAlign>(); },
       [](TComPropCustom* p) { static_cast<TCPropTextAlign*>(p)->SetValue(36); }},
      {"font", [](PropEditorsTest& t) { return t.Prop<TCPropTextFont>(); },
       [](TComPropCustom* p) { static_cast<TCPropTextFont*>(p)->SetValue(ScreenFontNames().at(1)); }},
      {"Boolean", [](PropEditorsTest& t) { return t.Prop<TCPropBoolean>(); },
       [](TComPropCustom* p) { static_cast<TCPropBoolean*>(p)->SetValue(true); }},
      {"font size", [](PropEditorsTest& t) { return t.Prop<TCPropFontSize>(); },
       [](TComPropCustom* p) { static_cast<TCPropFontSize*>(p)->SetValue(14); }},
      {"integer", [](PropEditorsTest& t) { return t.Prop<TCPropInteger>(); },
       [](TComPropCustom* p) { static_cast<TCPropInteger*>(p)->SetValue(77); }},
      {"colour", [](PropEditorsTest& t) { return t.Prop<TCPropColor>(); },
       [](TComPropCustom* p) { static_cast<TCPropColor*>(p)->SetValue(0x123456); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TComPropCustom* prop = c.make(*this);
    ListEditor<TListPropEditor>(prop);
    ToolbarEditor<TTBPropEditor>(prop, {10, 50, 210, 80});
    // Makes sure that two editors are listening; with none bound, a count of zero would prove
    // nothing.
    ASSERT_EQ(prop->Editors().size(), 2u);
    c.change(prop);
    prop->SetEnabled(false);
    prop->SetEnabled(true);
    // Lets any delayed notification arrive before the count is read.
    Application->ProcessMessages();
    EXPECT_EQ(changes.n, 0);
    // Both editors go before the next case places its own in the same spots; the property stays in
    // props_ until TearDown.
    editors_.clear();
  }
}

TEST_F(PropEditorsTest, TheFontSizeComboTakesOnlyIntegers) {
  auto* prop = Prop<TCPropFontSize>();
  // A direct assignment tells no editor, hence the UpdateFromProp below.
  prop->Value = 10;
  auto* editor = ToolbarEditor<TFontSizeTBEditor>(prop, {10, 10, 60, 35});
  editor->UpdateFromProp();
  EXPECT_EQ(editor->Combo()->GetText(), "10");
  ASSERT_EQ(editor->Combo()->GetItems()->Count(), 29);
  EXPECT_EQ(FontSizeChoices().front(), 6);
  EXPECT_EQ(FontSizeChoices()[11], 18);
  EXPECT_EQ(FontSizeChoices().back(), 96);
  // The last column is a running total over the rows, so their order matters. 12a is refused as a
  // whole, not read as 12, and the old size returns; " 20 " is read as 20 while the text keeps its
  // spaces.
  const struct {
    const char* typed;
    int32_t value;
    const char* shown;
    int32_t changes;
  } cases[] = {
      {"12a", 10, "10", 0},
      {"", 10, "10", 0},
      {"14", 14, "14", 1},
      {" 20 ", 20, " 20 ", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Setting the text silently stores nothing. The value is taken only in the OnEditDone call,
    // made here by hand in place of the control.
    editor->Combo()->SetTextSilently(c.typed);
    uint8_t flags = 1;
    editor->Combo()->OnEditDone(editor->Combo(), flags);
    EXPECT_EQ(prop->Value, c.value);
    EXPECT_EQ(editor->Combo()->GetText(), c.shown);
    EXPECT_EQ(changes.n, c.changes);
  }
  // Picking from the list needs no OnEditDone: the selection alone stores the size.
  editor->Combo()->SelectByData(48);  // a picked size
  EXPECT_EQ(prop->Value, 48);
  EXPECT_EQ(changes.n, 3);
}

// The typed size is taken when the user leaves the combo (Enter opens its list).
TEST_F(PropEditorsTest, TypingANonNumberIntoTheFontSizeComboPutsTheOldSizeBack) {
  auto* prop = Prop<TCPropFontSize>();
  prop->Value = 10;
  auto* editor = ToolbarEditor<TFontSizeTBEditor>(prop, {10, 10, 60, 35});
  editor->UpdateFromProp();
  // A second control is needed to take the focus, for leaving the combo is what ends the edit.
  auto* other = new TQXEdit(host.get());
  other->SetBounds(100, 10, 100, 25);
  other->SetParent(desktop);
  other->TQXCustomPanel::SetVisible(true);
  Application->ProcessMessages();
  const auto type_and_leave = [&](const std::string& text) {
    editor->Combo()->SetFocus();
    Application->ProcessMessages();
    for (char c : text) {
      // The virtual key code of a letter is its upper-case character and that of a digit the digit
      // itself: a is sent as key A, 1 as key 1. The typed character goes along separately as text.
      const uint16_t vk = (c >= 'a' && c <= 'z') ? static_cast<uint16_t>(c - 'a' + 'A') : static_cast<uint16_t>(c);
      SendKey(vk, {}, std::string(1, c));
    }
    Application->ProcessMessages();
    other->SetFocus();
    Application->ProcessMessages();
  };
  type_and_leave("12a");
  EXPECT_EQ(prop->Value, 10);
  EXPECT_EQ(editor->Combo()->GetText(), "10");
  EXPECT_EQ(changes.n, 0);
  type_and_leave("14");
  EXPECT_EQ(prop->Value, 14);
  // The combo shows 14 and not 1014, so typing after the focus arrives replaces the old text.
  EXPECT_EQ(editor->Combo()->GetText(), "14");
  EXPECT_EQ(changes.n, 1);
}

TEST_F(PropEditorsTest, ADisabledColourShowsBlackWithoutWritingIt) {
  auto* prop = Prop<TCPropColor>("%02 Фон", "Визуальные\\Цвета");
  prop->SetValue(0x00FF00);
  auto* editor = ToolbarEditor<TColorTBEditor>(prop, {10, 10, 40, 40});
  editor->UpdateFromProp();
  EXPECT_EQ(editor->Button()->Color(), 0x00FF00);
  // The hint joins category and caption with a backslash, and the leading %02 of the caption is
  // left out.
  EXPECT_EQ(editor->Button()->Hint(), "Визуальные\\Цвета\\Фон");
  // SetEnabled reaches the editor on its own. The black shown while disabled must not be mistaken
  // for a choice, or the property would lose its green.
  prop->SetEnabled(false);
  EXPECT_EQ(editor->Button()->Color(), 0);
  EXPECT_FALSE(editor->Button()->Enabled());
  EXPECT_EQ(prop->Value, 0x00FF00);
  EXPECT_EQ(changes.n, 0);
  prop->SetEnabled(true);
  EXPECT_EQ(editor->Button()->Color(), 0x00FF00);
  EXPECT_EQ(changes.n, 0);
  // SetColor on the button from outside counts as an edit, so the editor has to tell its own
  // refreshes from such a call.
  editor->Button()->SetColor(0xFF);  // the user's choice
  EXPECT_EQ(prop->Value, 0xFF);
  EXPECT_EQ(changes.n, 1);
}

TEST_F(PropEditorsTest, ADisabledTextEmptiesTheToolBarEdit) {
  auto* prop = Prop<TCPropString>();
  prop->SetValue("Заголовок");
  auto* editor = ToolbarEditor<TStringTBEditor>(prop);
  editor->UpdateFromProp();
  EXPECT_EQ(editor->Edit()->Text()->Text(), "Заголовок");
  // This hint is fixed for the kind of property: neither the caption nor the category is in it,
  // unlike the colour button's.
  EXPECT_EQ(editor->Edit()->Hint(), "Текст компонента");
  prop->SetEnabled(false);
  EXPECT_EQ(editor->Edit()->Text()->Text(), "");
  prop->SetEnabled(true);
  EXPECT_EQ(editor->Edit()->Text()->Text(), "Заголовок");
  // The tool-bar edit stores its finished text without comparing.
  uint8_t flags = 1;
  editor->Edit()->OnEditDone(editor->Edit(), flags);
  EXPECT_EQ(changes.n, 1);
  // The count goes from 1 to 2 by the OnEditDone that follows; the silent change of text adds
  // nothing.
  editor->Edit()->SetTextSilently("Новый");
  editor->Edit()->OnEditDone(editor->Edit(), flags);
  EXPECT_EQ(prop->Value, "Новый");
  EXPECT_EQ(changes.n, 2);
}

TEST_F(PropEditorsTest, TheInspectorTextEditStoresOnlyAChangedText) {
  auto* prop = Prop<TCPropString>();
  prop->SetValue("a");
  auto* editor = ListEditor<TStringListEditor>(prop);
  // No UpdateFromProp was called: this editor shows the value as soon as the property has made it.
  EXPECT_EQ(editor->Edit()->Text()->Text(), "a");
  uint8_t flags = 1;
  editor->Edit()->OnEditDone(editor->Edit(), flags);
  EXPECT_EQ(changes.n, 0);
  // The comparison heeds case: a to A is a change and is stored.
  editor->Edit()->SetTextSilently("A");
  editor->Edit()->OnEditDone(editor->Edit(), flags);
  EXPECT_EQ(prop->Value, "A");
  EXPECT_EQ(changes.n, 1);
}

TEST_F(PropEditorsTest, TheTextAlignButtonShowsThePositionAndTakesTheClickedCell) {
  auto* prop = Prop<TCPropTextAlign>();
  auto* editor = ToolbarEditor<TTextAlignTBEditor>(prop, {10, 10, 40, 40});
  // The cell follows from the bits: 36 is 32 + 4, column 2 and row 2; 17 is 16 + 1, column 1 and
  // row 0; 2 is column 0 and row 1. The added 0x40 moves neither the cell nor the picture.
  const struct {
    uint16_t value;
    const char* image;
    TPoint cell;
  } cases[] = {
      {0, "format-up-left", {0, 0}},
      {36, "format-down-right", {2, 2}},
      {2 | 0x40, "format-left", {0, 1}},
      {17, "format-up-center", {1, 0}},
  };
  for (const auto& c : cases) {
    prop->SetValue(c.value);
    editor->UpdateFromProp();
    EXPECT_EQ(editor->Button()->Image()->ImageName(), c.image) << c.value;
    EXPECT_EQ(editor->Grid()->CurrentCell(), c.cell) << c.value;
  }
  EXPECT_EQ(editor->Button()->Hint(), "Выравнивание текста");
  editor->Button()->DropDown();
  Application->ProcessMessages();
  ASSERT_TRUE(editor->Button()->DropPanel()->IsOpen());
  TQXSimpleGrid* grid = editor->Grid();
  // Cell {2, 1} is the right column and the middle row, so the stored value is 32 + 2 = 34. The
  // four SetValue calls before it were refreshes, and the click is the first change counted.
  const TRect r = grid->GetCellRect({2, 1});
  SendMouse(grid->ClientPanel(), maClick, {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  Application->ProcessMessages();
  EXPECT_FALSE(editor->Button()->DropPanel()->IsOpen());
  EXPECT_EQ(prop->Value, 34);
  EXPECT_EQ(changes.n, 1);
  EXPECT_EQ(editor->Button()->Image()->ImageName(), "format-right");
}

// Picture, hint and pressed state all come from Value. With both pictures given, the button shows
// OnImage while on and OffImage while off, and the hint adds the state to the caption without its
// %05.
TEST_F(PropEditorsTest, TheBooleanButtonsPictureAndHintFollowTheValue) {
  const struct {
    const char* name;
    bool value;
    const char* on_image;
    const char* off_image;
    const char* image;
    const char* hint;
  } cases[] = {
      {"on with an on picture", true, "bold_on", "bold", "bold_on", "Жирный: Включено"},
      {"on without one", true, "", "bold", "bold", "Жирный: Включено"},
      {"off", false, "bold_on", "bold", "bold", "Жирный: Выключено"},
      {"neither picture", false, "", "", "res>ok", "Жирный: Выключено"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* prop = Prop<TCPropBoolean>("%05 Жирный");
    // The fields are filled directly before the editor exists; the UpdateFromProp below then
    // paints them all at once.
    prop->Value = c.value;
    prop->OnImage = c.on_image;
    prop->OffImage = c.off_image;
    auto* editor = ToolbarEditor<TBooleanTBEditor>(prop, {10, 10, 40, 40});
    editor->UpdateFromProp();
    EXPECT_EQ(editor->Button()->Image()->ImageName(), c.image);
    EXPECT_EQ(editor->Button()->Hint(), c.hint);
    EXPECT_EQ(editor->Button()->Down(), c.value);
  }
}

TEST_F(PropEditorsTest, ClickingTheBooleanButtonTogglesTheValue) {
  // The test clock lets the time between the two clicks be set exactly instead of depending on the
  // speed of the machine.
  TUITestClock clock;
  auto* prop = Prop<TCPropBoolean>("Курсив");
  auto* editor = ToolbarEditor<TBooleanTBEditor>(prop, {10, 10, 40, 40});
  Application->ProcessMessages();
  // The button is 30 by 30, so {15, 15} is its middle.
  SendMouse(editor->Button(), maClick, {15, 15});
  Application->ProcessMessages();
  EXPECT_TRUE(prop->Value);
  EXPECT_EQ(changes.n, 1);
  EXPECT_EQ(editor->Button()->Hint(), "Курсив: Включено");
  clock.Advance(1000);  // a second click, not the second half of a double click
  SendMouse(editor->Button(), maClick, {15, 15});
  Application->ProcessMessages();
  EXPECT_FALSE(prop->Value);
  EXPECT_EQ(changes.n, 2);
}

TEST_F(PropEditorsTest, TheInspectorCheckBoxAndSpinStoreTheUsersValue) {
  auto* flag = Prop<TCPropBoolean>();
  auto* check = ListEditor<TBooleanListEditor>(flag);
  Application->ProcessMessages();
  SendMouse(check->CheckBox(), maClick, {5, 10});
  Application->ProcessMessages();
  EXPECT_TRUE(flag->Value);
  EXPECT_EQ(changes.n, 1);
  auto* size = Prop<TCPropFontSize>();
  auto* spin = ListEditor<TFontSizeListEditor>(size, {10, 40, 110, 61});
  // The fraction is cut off, not rounded: 11.7 is stored as 11, where rounding would give 12.
  spin->Spin()->SetValue(11.7);
  EXPECT_EQ(size->Value, 11);
  // One change from the Boolean property and one from the size, on the shared counter.
  EXPECT_EQ(changes.n, 2);
  auto* integer = Prop<TCPropInteger>();
  auto* tool = ToolbarEditor<TIntegerTBEditor>(integer, {10, 70, 110, 95});
  // A value below the range is brought to its lower end, so -5 leaves 0 in the property.
  tool->Spin()->SetValue(-5);  // the default range starts at 0
  EXPECT_EQ(integer->Value, 0);
  tool->Spin()->SetValue(300);
  EXPECT_EQ(integer->Value, 300);
}

TEST_F(PropEditorsTest, AColourOutsideThePaletteGetsAnItemOfItsOwn) {
  // FFFFFFFF read as a 32-bit signed number is -1, which the combo leaves out; the other three
  // entries become items.
  StoreColorPalette("000000,FFFFFFFF,0000FF,00FF00");
  auto* prop = Prop<TCPropColor>();
  prop->Value = 0xFF;
  auto* editor = ListEditor<TColorListEditor>(prop);
  EXPECT_EQ(editor->Combo()->GetItems()->Count(), 3);  // -1 is no item
  EXPECT_EQ(editor->Combo()->GetSelectedData(), 0xFF);
  prop->SetValue(0x123456);
  // The unknown colour adds an item so that the combo can show it as selected. Going back to a
  // palette colour does not remove that item, so the count stays at 4 below.
  EXPECT_EQ(editor->Combo()->GetItems()->Count(), 4);
  EXPECT_EQ(editor->Combo()->GetSelectedData(), 0x123456);
  prop->SetValue(0x00FF00);
  EXPECT_EQ(editor->Combo()->GetItems()->Count(), 4);
  EXPECT_EQ(changes.n, 0);
  // Selecting through the combo is the user's way and is stored, unlike the selections the
  // refreshes above made.
  editor->Combo()->SetSelected(editor->Combo()->FindColor(0));
  EXPECT_EQ(prop->Value, 0);
  EXPECT_EQ(changes.n, 1);
}

TEST_F(PropEditorsTest, TheColourEditorsDialogStoresThePaletteAndTheChoice) {
  StoreColorPalette("000000,0000FF");
  auto* prop = Prop<TCPropColor>();
  auto* editor = ListEditor<TColorListEditor>(prop);
  // The confirmed colour reaches the stored palette through the custom list and the property
  // through the colour argument, so both are set here.
  SetColorDialogCustomResponder([](TColor& color, std::vector<std::string>& custom) {
    color = 0x808000;
    custom.push_back("ColorC=808000");
    return true;
  });
  editor->ChooseColor();
  EXPECT_EQ(prop->Value, 0x808000);
  EXPECT_EQ(changes.n, 1);
  EXPECT_EQ(ReadColorPalette(), "000000,0000FF,808000");
  // Two stored colours and the new one make three: the choice is found in the enlarged palette and
  // gets no second item.
  EXPECT_EQ(editor->Combo()->GetItems()->Count(), 3);
  EXPECT_EQ(editor->Combo()->GetSelectedData(), 0x808000);
  // A cancelled dialog leaves the count at 1.
  SetColorDialogCustomResponder([](TColor&, std::vector<std::string>&) { return false; });
  editor->ChooseColor();
  EXPECT_EQ(changes.n, 1);
}

TEST_F(PropEditorsTest, EditorsOfAFreedPropertyIgnoreEditsAndRefreshes) {
  auto prop = std::make_unique<TCPropString>();
  prop->ChangedSignal()->Connect(SignalMethod<&TChanges::Tick>(&changes));
  // These editors are held here and not in editors_, because the property has to be freed before
  // them.
  std::unique_ptr<TStringListEditor> list(static_cast<TStringListEditor*>(prop->MakeListEditor()));
  std::unique_ptr<TStringTBEditor> tool(static_cast<TStringTBEditor*>(prop->MakeToolbarEditor()));
  prop.reset();
  // Freeing the property clears the editors' link to it; the edits and refreshes below rely on
  // finding that null.
  EXPECT_EQ(list->Prop(), nullptr);
  // The inspector editor stores only a changed text, so without a new text its silence would prove
  // nothing. The tool-bar editor stores without comparing and needs none.
  list->Edit()->SetTextSilently("x");
  uint8_t flags = 1;
  list->Edit()->OnEditDone(list->Edit(), flags);
  tool->Edit()->OnEditDone(tool->Edit(), flags);
  list->UpdateFromProp();
  tool->UpdateEnabled();
  EXPECT_EQ(changes.n, 0);
}

TEST_F(PropEditorsTest, TheFontEditorsFollowTheValueAndTheToolBarOneLetsGoWhileDisabled) {
  const std::vector<std::string> fonts = ScreenFontNames();
  ASSERT_GE(fonts.size(), 3u);
  auto* prop = Prop<TCPropTextFont>();
  prop->Value = fonts[2];
  auto* list = ListEditor<TTextFontListEditor>(prop);
  auto* tool = ToolbarEditor<TTextFontTBEditor>(prop, {10, 50, 210, 75});
  list->UpdateFromProp();
  tool->UpdateFromProp();
  EXPECT_EQ(list->Combo()->GetText(), fonts[2]);
  EXPECT_EQ(tool->Combo()->GetText(), fonts[2]);
  EXPECT_EQ(tool->Combo()->Hint(), "Шрифт");
  // Disabling clears the tool-bar combo's selection but not the value, so enabling can show the
  // same font again.
  prop->SetEnabled(false);
  EXPECT_EQ(tool->Combo()->SelectedItem(), nullptr);
  prop->SetEnabled(true);
  EXPECT_EQ(tool->Combo()->GetText(), fonts[2]);
  // SelectFont called on the combo from outside counts as the user's choice and is stored at once.
  tool->Combo()->SelectFont(fonts[0]);
  EXPECT_EQ(prop->Value, fonts[0]);
  EXPECT_EQ(changes.n, 1);
  EXPECT_EQ(list->Combo()->GetText(), fonts[2]);  // another editor hears only through the property
}

// The pixels of a popup laid over the desktop's picture where the popup stands.
void Overlay(TBitmap& picture, TWinControl* desktop, TWinControl* popup) {
  TBitmap part;
  ASSERT_TRUE(GrabWindowPixels(popup, part));
  // The popup's corner goes through screen coordinates, since the popup and the desktop need not
  // share a parent.
  const TPoint at = desktop->ScreenToClient(popup->ClientToScreen({0, 0}));
  for (int y = 0; y < part.Height(); ++y) {
    const int ty = at.Y + y;
    // A popup may reach past the desktop's edges. With at.Y at -3 its first three rows are
    // skipped, and the bounds check keeps the copy inside the picture.
    if (ty < 0 || ty >= picture.Height()) continue;
    for (int x = 0; x < part.Width(); ++x) {
      const int tx = at.X + x;
      if (tx < 0 || tx >= picture.Width()) continue;
      // Four bytes are copied for each pixel, so both bitmaps have to hold 32 bits per pixel.
      std::memcpy(picture.ScanLine(ty) + tx * 4, part.ScanLine(y) + x * 4, 4);
    }
  }
}

class PropEditorsPicture : public PropEditorsTest {
protected:
  void SetUp() override {
    PropEditorsTest::SetUp();
    DockingInitialize();
    // The provider captures this fixture, so it must be reset before the fixture goes; TearDown
    // does that once the base has finished and before docking is finalized.
    SetMainPanelProvider([this] { return static_cast<TQXCustomPanel*>(desktop); });
  }
  void TearDown() override {
    PropEditorsTest::TearDown();
    SetMainPanelProvider(nullptr);
    DockingFinalize();
  }
};

TEST_F(PropEditorsPicture, TheToolBarAndInspectorEditors) {
  StoreColorPalette("000000,000080,008000,008080,800000,800080,808000,808080,C0C0C0,0000FF,00FF00,00FFFF,FF0000,"
                    "FF00FF,FFFF00,FFFFFF");
  // Fonts with letters in their faces (the symbol fonts would show no names).
  std::vector<std::string> fonts;
  for (const std::string& name : ScreenFontNames())
    if (name.find("Symbol") == std::string::npos && name.find("D050000L") == std::string::npos) fonts.push_back(name);
  ASSERT_GE(fonts.size(), 6u);
  {
    std::string recent;
    // Six names go in, so the list opens with these recent fonts and not with every font of the
    // machine. The value chosen below, fonts.at(2), is among them.
    for (size_t i = 0; i < 6 && i < fonts.size(); ++i) recent += fonts[i] + "\r\n";
    TConfigStore("FontComboBox").WriteValue("LastFonts", StrCell(recent));
  }
  auto* top = new TDockHostPanel(host.get());
  top->SetDockName("top");
  top->SetFrame(fsRaised);
  top->SetFrameWidth(2);
  top->SetParent(desktop);
  top->SetOrientation(0);
  top->SetBounds(0, 0, 800, 44);
  auto* centre = new TQXPanel(host.get());
  centre->SetParent(desktop);
  centre->SetColor(static_cast<TColor>(0xF0F0F0));
  // The centre panel starts where the 44 high dock host ends and fills the desktop down to 600.
  centre->SetBounds(0, 44, 800, 556);
  centre->TQXCustomPanel::SetVisible(true);

  auto* text = Prop<TCPropString>("%01 Текст", "Текст");
  text->Value = "Заголовок формы";
  auto* align = Prop<TCPropTextAlign>("%02 Выравнивание", "Текст");
  align->Value = 18;
  auto* font = Prop<TCPropTextFont>("%03 Шрифт", "Текст\\Шрифт");
  font->Value = fonts.at(2);
  auto* bold = Prop<TCPropBoolean>("%04 Жирный", "Текст\\Шрифт");
  bold->OffImage = "font";
  bold->Value = true;
  auto* size = Prop<TCPropFontSize>("%05 Размер", "Текст\\Шрифт");
  size->Value = 12;
  auto* width = Prop<TCPropInteger>("%06 Ширина рамки", "Визуальные\\Рамка");
  width->Value = 2;
  auto* color = Prop<TCPropColor>("%07 Цвет фона", "Визуальные");
  color->Value = 0x00C0FF;
  // The font list drops down beside the text-align grid, not over it.
  const std::vector<TComPropCustom*> all = {text, font, align, bold, size, width, color};

  auto* bar = new TDockToolbar(host.get());
  bar->SetCaption("Свойства");
  // Filled in the order of all, not of the captions: 1 is the font, 2 the alignment and 6 the
  // colour. The casts further down depend on these places.
  std::vector<TTBPropEditor*> tools;
  for (TComPropCustom* prop : all) {
    TTBPropEditor* editor = prop->MakeToolbarEditor();
    editors_.emplace_back(editor);
    // The values were assigned directly, so each tool-bar editor has to be refreshed before it can
    // show them.
    editor->UpdateFromProp();
    tools.push_back(editor);
    bar->AddControl(static_cast<TQXCustomPanel*>(editor->GetControl()));
  }
  bar->DockTo(top);
  // The seven rows stand 30 apart, from 190 to 370 within the centre panel, which leaves the space
  // under the tool bar for the opened lists.
  int32_t y = 190;
  for (TComPropCustom* prop : all) {
    auto* label = new TQXLabel(host.get());
    label->SetParent(centre);
    label->SetBounds(20, y, 160, 24);
    label->Text()->SetText(prop->GetDisplayCaption());
    label->TQXCustomPanel::SetVisible(true);
    TListPropEditor* editor = prop->MakeListEditor();
    editors_.emplace_back(editor);
    auto* control = static_cast<TQXCustomPanel*>(editor->GetControl());
    control->SetParent(centre);
    // A control that already has a height keeps it; one without gets 21.
    control->SetBounds(180, y, 220, control->Height() > 0 ? control->Height() : 21);
    control->TQXCustomPanel::SetVisible(true);
    y += 30;
  }
  Application->ProcessMessages();
  // Making, painting and docking fourteen editors must not count as an edit.
  ASSERT_EQ(changes.n, 0);

  TBitmap picture;
  // The picture is taken with all lists closed. Each popup is then opened, copied over it and
  // closed before the next one opens, so the result shows three open lists at once.
  ASSERT_TRUE(GrabWindowPixels(desktop, picture));
  auto* align_editor = static_cast<TTextAlignTBEditor*>(tools[2]);
  align_editor->Button()->DropDown();
  Application->ProcessMessages();
  ASSERT_TRUE(align_editor->Button()->DropPanel()->IsOpen());
  Overlay(picture, desktop, align_editor->Button()->DropPanel());
  align_editor->Button()->CloseDropDown();
  auto* color_editor = static_cast<TColorTBEditor*>(tools[6]);
  color_editor->Button()->DropDown();
  Application->ProcessMessages();
  ASSERT_TRUE(color_editor->Button()->DropPanel()->IsOpen());
  // Sixteen stored colours make a palette of 4 by 4.
  EXPECT_EQ(color_editor->Button()->PaletteGrid()->GetColumnCount(), 4);
  Overlay(picture, desktop, color_editor->Button()->DropPanel());
  color_editor->Button()->CloseDropDown();
  auto* font_editor = static_cast<TTextFontTBEditor*>(tools[1]);
  font_editor->Combo()->DropDown();
  Application->ProcessMessages();
  ASSERT_TRUE(font_editor->Combo()->IsDropped());
  Overlay(picture, desktop, font_editor->Combo()->DropPanel());
  font_editor->Combo()->CloseDropDown();
  Application->ProcessMessages();
  // Opening and closing the lists without choosing stores nothing.
  EXPECT_EQ(changes.n, 0);
  const std::filesystem::path dir(TestOutputDir());
  // The picture is compared with nothing; the test fails only if it cannot be grabbed or saved, or
  // if one of the state checks does not hold.
  ASSERT_TRUE(picture.SaveToPngFile((dir / "property_editors.png").string()));
  editors_.clear();
}

}  // namespace
}  // namespace qx
