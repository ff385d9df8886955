// The controls of the property editors: the simple grid and its cells, the colour button's palette
// grid and its colour dialog, the colour combo, and the font combo's recent fonts with its list of
// every font and the deferred re-opening.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/tests/dialog_fixture.h"
#include "forms/design/prop_controls.h"
#include "forms/design/std_props.h"
#include "foundation/registry/app_config.h"
#include "platform/exceptions.h"
#include "platform/ui/canvas.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/test_support.h"
#include "runtime/core/app_signals.h"

namespace qx {
namespace {

// Drives the colour and font controls of the property editors on a test desktop and compares what
// they show with what they store. A test usually seeds the stored palette or the stored recent
// fonts, places a control, acts on it as a user or its owner would, and reads back both the
// control and the store. Work that the controls put off runs only in Application->ProcessMessages,
// so the calls to it mark where a delayed effect may appear. The font tests extend the same
// fixture with the machine's font list and helpers for the recent list.
class PropControlsTest : public DialogFixture {
protected:
  void SetUp() override {
    DialogFixture::SetUp();
    AppSignalsInitialize();
  }
  // The dialog responder is shared by the whole process and would answer the dialogs of later
  // tests, so it is reset first. The signals are finalized after the base fixture is torn down,
  // the reverse of SetUp.
  void TearDown() override {
    SetColorDialogCustomResponder(nullptr);
    DialogFixture::TearDown();
    AppSignalsFinalize();
  }
  // Takes edges, not a size: {10, 10, 210, 35} gives a control 200 wide and 25 high. The host is
  // its owner and the desktop its parent.
  template <class C>
  C* Place(TRect bounds) {
    auto* control = new C(host.get());
    control->SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
    control->SetParent(desktop);
    // The qualified name calls the panel's SetVisible even where C hides or overrides it.
    control->TQXCustomPanel::SetVisible(true);
    return control;
  }
  // A missing cell, or one that is no colour cell, gives -2, so it cannot pass for black, which is
  // 0.
  static TColor CellColor(TQXSimpleGrid* grid, int32_t column, int32_t row) {
    auto* cell = dynamic_cast<TColorCell*>(grid->GetCell(column, row));
    return cell == nullptr ? -2 : cell->Color;
  }
};

// The side is the smallest whose square holds all the colours: five colours need 3, since 2 x 2
// holds only four, and 9 - 5 leaves four black cells.
TEST_F(PropControlsTest, ThePaletteFillsASquareGridBlackAfterItsLastColour) {
  const struct {
    const char* name;
    const char* palette;  // nullptr: nothing stored
    int32_t side;
    int32_t black_cells_at_end;
  } cases[] = {
      {"nothing stored: the built-in sixteen", nullptr, 4, 0},
      {"sixteen colours", "000000,000080,008000,008080,800000,800080,808000,808080,C0C0C0,0000FF,00FF00,00FFFF,"
                          "FF0000,FF00FF,FFFF00,FFFFFF", 4, 0},
      {"five colours", "0000FF,00FF00,FF0000,FFFFFF,C0C0C0", 3, 4},
      {"no colour", "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null palette stores nothing and does not clear what is stored, so that case has to stay
    // ahead of those that store one.
    if (c.palette != nullptr) StoreColorPalette(c.palette);
    auto* button = Place<TColorButton>({10, 10, 40, 40});
    button->FillPalette();
    TQXSimpleGrid* grid = button->PaletteGrid();
    EXPECT_EQ(grid->GetColumnCount(), c.side);
    EXPECT_EQ(grid->RowCount(), c.side);
    // The expected colours come from the button's own Palette, so the built-in sixteen need not be
    // listed here.
    const std::vector<TColor> colors = ParseColorList(button->Palette);
    // Cells fill row by row: with a side of 3, colour 4 stands in column 1, row 1.
    for (int32_t i = 0; i < c.side * c.side; ++i) {
      const TColor expected = i < static_cast<int32_t>(colors.size()) ? colors[static_cast<size_t>(i)] : 0;
      EXPECT_EQ(CellColor(grid, i % c.side, i / c.side), expected) << i;
    }
    EXPECT_EQ(c.side * c.side - static_cast<int32_t>(colors.size()), c.black_cells_at_end);
    if (c.side == 0) {
      EXPECT_EQ(grid->GetCell(0, 0), nullptr);
    }
    delete button;
  }
}

// Neither storing the text nor creating the button reads the colours; the bad second entry is met
// only when FillPalette parses the list.
TEST_F(PropControlsTest, AStoredPaletteThatIsNoHexadecimalRaisesWhenTheButtonFills) {
  StoreColorPalette("000000,красный");
  auto* button = Place<TColorButton>({10, 10, 40, 40});
  EXPECT_THROW(button->FillPalette(), EConvertError);
}

TEST_F(PropControlsTest, AClickInThePaletteTakesTheColourAndClosesTheDropDown) {
  StoreColorPalette("0000FF,00FF00,FF0000,FFFFFF");
  auto* button = Place<TColorButton>({10, 10, 40, 40});
  int32_t changes = 0;
  button->OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, button);
    ++changes;
  };
  button->DropDown();
  Application->ProcessMessages();
  ASSERT_TRUE(button->DropPanel()->IsOpen());
  TQXSimpleGrid* grid = button->PaletteGrid();
  ASSERT_EQ(grid->GetColumnCount(), 2);
  // Four colours make a 2 x 2 grid, so cell {1, 1} is index 1 * 2 + 1 = 3, the last colour stored,
  // FFFFFF.
  const TRect cell = grid->GetCellRect({1, 1});
  SendMouse(grid->ClientPanel(), maClick, {(cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2});
  Application->ProcessMessages();
  EXPECT_EQ(button->Color(), 0xFFFFFF);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(button->DropPanel()->IsOpen());
  button->SetColor(0xFFFFFF);  // the same colour: no change
  EXPECT_EQ(changes, 1);
}

TEST_F(PropControlsTest, TheOtherColourDialogStoresItsPaletteOnlyWhenConfirmed) {
  StoreColorPalette("0000FF,00FF00");
  auto* button = Place<TColorButton>({10, 10, 40, 40});
  button->FillPalette();
  button->SetColor(0xFF);
  int32_t changes = 0;
  button->OnChange = [&](TObject*) { ++changes; };
  // This answer changes both the colour and the custom list and then cancels, so the button must
  // drop both and not only skip the event.
  SetColorDialogCustomResponder([](TColor& color, std::vector<std::string>& custom) {
    color = 0x808080;
    custom.push_back("ColorC=808080");
    return false;
  });
  button->ChooseOtherColor();
  EXPECT_EQ(button->Color(), 0xFF);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(ReadColorPalette(), "0000FF,00FF00");
  SetColorDialogCustomResponder([](TColor& color, std::vector<std::string>& custom) {
    color = 0x808080;
    custom.push_back("ColorC=808080");
    return true;
  });
  button->ChooseOtherColor();
  EXPECT_EQ(button->Color(), 0x808080);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(ReadColorPalette(), "0000FF,00FF00,808080");
  // Three colours still fit a side of 2. The new one has index 2, which is column 0, row 1.
  EXPECT_EQ(button->PaletteGrid()->GetColumnCount(), 2);
  EXPECT_EQ(CellColor(button->PaletteGrid(), 0, 1), 0x808080);
}

TEST_F(PropControlsTest, TheSimpleGridOwnsItsCellsAndSharesItsHeightAmongItsRows) {
  auto* grid = Place<TQXSimpleGrid>({10, 10, 130, 100});
  grid->SetFrameWidth(0);
  grid->SetColumnCount(3);
  grid->SetRowCount(3);
  Application->ProcessMessages();
  const TRect rows = grid->GetRowsRect();
  // The division drops the remainder, so up to two pixels may stay below the third row.
  EXPECT_EQ(grid->RowHeight(), (rows.Bottom - rows.Top) / 3);
  grid->SetBounds(10, 10, 130, 160);
  Application->ProcessMessages();
  const TRect taller = grid->GetRowsRect();
  EXPECT_EQ(grid->RowHeight(), (taller.Bottom - taller.Top) / 3);
  // The grid takes ownership of a cell passed to SetCell, so a cell must not be given to two
  // places or freed by the caller.
  grid->SetCell(2, 4, new TColorCell(5));  // rows and row lists grow as needed
  grid->SetCell(2, 4, new TColorCell(6));  // the one there is freed
  EXPECT_EQ(CellColor(grid, 2, 4), 6);
  EXPECT_EQ(grid->GetCell(1, 4), nullptr);
  EXPECT_EQ(grid->GetCell(0, 9), nullptr);
  EXPECT_EQ(grid->CurrentCellObject(), nullptr);
  grid->SetCell(0, 0, new TIconCell("format-center", 4));
  grid->SetCurrentCell({0, 0});
  auto* icon = dynamic_cast<TIconCell*>(grid->CurrentCellObject());
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->Data, 4);
  // While rows are fitted, a resize computes their height anew. Fitting is switched off first, so
  // the height of 7 outlasts the new bounds.
  grid->SetFitRows(false);
  grid->SetRowHeight(7);
  grid->SetBounds(10, 10, 130, 200);
  Application->ProcessMessages();
  EXPECT_EQ(grid->RowHeight(), 7);
}

TEST_F(PropControlsTest, ColourItemsAreAsWideAsTheCombosInside) {
  auto* combo = Place<TColorCombo>({10, 10, 160, 31});
  TQXComboItem* item = combo->AddColor(0xFF);
  auto* value = static_cast<TColorItem*>(item)->ColorValue();
  const TRect inner = combo->GetInnerRect();
  EXPECT_EQ(value->Width(), inner.Right - inner.Left);
  EXPECT_EQ(value->Height(), 20);
  EXPECT_EQ(item->Data, 0xFF);
  EXPECT_EQ(combo->FindColor(0xFF), item);
  EXPECT_EQ(combo->FindColor(0xFE), nullptr);
  // The item's width is read with no message loop in between: it has to follow within SetBounds
  // itself.
  combo->SetBounds(10, 10, 260, 31);
  const TRect wider = combo->GetInnerRect();
  EXPECT_EQ(value->Width(), wider.Right - wider.Left);
  int32_t changes = 0;
  combo->OnChange = [&](TObject*) { ++changes; };
  combo->SetSelected(item);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(combo->GetSelectedData(), 0xFF);
}

// Supplies the installed fonts in the order the combo lists them, and reads and writes the recent
// list in the place where the combo keeps it, under FontComboBox.
class FontComboTest : public PropControlsTest {
protected:
  void SetUp() override {
    PropControlsTest::SetUp();
    fonts = ScreenFontNames();
    // The tests index up to fonts[10]. A fatal failure in SetUp keeps the test body from running,
    // so a short list is never indexed out of range.
    ASSERT_GE(fonts.size(), 12u) << "the machine needs a dozen installed fonts";
  }
  // Names are given oldest first, each ended by CR LF; the combo shows them in reverse.
  static void StoreRecent(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += name + "\r\n";
    TConfigStore("FontComboBox").WriteValue("LastFonts", StrCell(text));
  }
  static std::vector<std::string> StoredRecent() {
    TConfigStore store("FontComboBox");
    PCell cell = store.ReadValue("LastFonts");
    std::vector<std::string> names;
    std::string text = cell == nullptr ? "" : CellToStr(cell);
    size_t start = 0;
    // Each round steps past the two characters of CR LF, so a final line end adds no empty name,
    // and a last name without one is still taken.
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      names.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return names;
  }
  static std::vector<std::string> Captions(TFontCombobox* combo) {
    std::vector<std::string> captions;
    for (int32_t i = 0; i < combo->GetItems()->Count(); ++i)
      captions.push_back(static_cast<TQXTreeItem*>(combo->GetItems()->GetItem(i))->Caption());
    return captions;
  }
  // Chooses the item of that caption in the open list, as a click does.
  static void ChooseInList(TFontCombobox* combo, const std::string& caption) {
    if (!combo->IsDropped()) combo->DropDown();
    TQXCustomTreeItem* item = combo->FindItemByText(caption);
    // A fatal assertion leaves only this helper; the calling test goes on after it.
    ASSERT_NE(item, nullptr) << caption;
    combo->Tree()->SetSelected(item);
    combo->Choose();
  }
  std::vector<std::string> fonts;
};

TEST_F(FontComboTest, WithoutRecentFontsEveryFontShowsInItsOwnFace) {
  auto* combo = Place<TFontCombobox>({10, 10, 210, 35});
  combo->Fill();
  EXPECT_TRUE(combo->ShowAll());
  EXPECT_EQ(Captions(combo), fonts);
  auto* item = static_cast<TQXTreeItem*>(combo->GetItems()->GetItem(1));
  ASSERT_NE(item->GetTextContainer()->Font(), nullptr);
  EXPECT_EQ(item->GetTextContainer()->Font()->Name(), fonts[1]);
  EXPECT_EQ(item->GetTextContainer()->Font()->Size(), 10);
}

TEST_F(FontComboTest, TheRecentListShowsTheNewestFirstAndDropsFontsThatAreGone) {
  StoreRecent({fonts[0], "Шрифт, которого нет", fonts[1], fonts[2]});
  auto* combo = Place<TFontCombobox>({10, 10, 210, 35});
  combo->Fill();
  EXPECT_FALSE(combo->ShowAll());
  EXPECT_EQ(Captions(combo), (std::vector<std::string>{fonts[2], fonts[1], fonts[0], "Еще шрифты >>>"}));
  // Filling also writes the list back: the font that is not installed is gone from the store, and
  // the oldest-first order is kept.
  EXPECT_EQ(StoredRecent(), (std::vector<std::string>{fonts[0], fonts[1], fonts[2]}));
}

TEST_F(FontComboTest, MoreFontsReopensWithEveryFontAndTheChoiceLeadsTheRecentList) {
  StoreRecent({fonts[0], fonts[1]});
  auto* combo = Place<TFontCombobox>({10, 10, 210, 35});
  combo->DropDown();
  ASSERT_EQ(Captions(combo).back(), "Еще шрифты >>>");
  // This item is a command, not a font. Choosing it closes the list and refills it at once, but
  // the list opens again only when the messages run.
  ChooseInList(combo, "Еще шрифты >>>");
  EXPECT_FALSE(combo->IsDropped());
  EXPECT_TRUE(combo->ShowAll());
  EXPECT_EQ(Captions(combo), fonts);
  Application->ProcessMessages();  // the deferred re-opening
  EXPECT_TRUE(combo->IsDropped());
  ChooseInList(combo, fonts[5]);
  EXPECT_FALSE(combo->IsDropped());
  EXPECT_EQ(combo->GetText(), fonts[5]);
  ASSERT_NE(combo->Text()->Font(), nullptr);  // the closed combo shows the font in its face
  EXPECT_EQ(combo->Text()->Font()->Name(), fonts[5]);
  EXPECT_FALSE(combo->ShowAll());
  combo->DropDown();
  // The stored order is now 0, 1, 5, shown from its end. The choice has also switched ShowAll off,
  // so this opening lists recent fonts again.
  EXPECT_EQ(Captions(combo), (std::vector<std::string>{fonts[5], fonts[1], fonts[0], "Еще шрифты >>>"}));
  combo->CloseDropDown();
}

TEST_F(FontComboTest, AfterElevenChoicesTheStoredListHoldsTheTenMostRecent) {
  auto* combo = Place<TFontCombobox>({10, 10, 210, 35});
  combo->Fill();
  for (size_t i = 0; i < 11; ++i) {
    combo->SelectFont(fonts[i]);
    combo->Fill();
  }
  combo->DropDown();
  combo->CloseDropDown();
  // Choices 0 to 10 are eleven, so fonts[0] falls out and fonts[1] to fonts[10] stay, oldest
  // first.
  const std::vector<std::string> expected(fonts.begin() + 1, fonts.begin() + 11);
  EXPECT_EQ(StoredRecent(), expected);
  std::vector<std::string> shown(expected.rbegin(), expected.rend());
  shown.push_back("Еще шрифты >>>");
  EXPECT_EQ(Captions(combo), shown);
}

TEST_F(FontComboTest, SelectingAFontTheListLacksPutsItFirst) {
  StoreRecent({fonts[0]});
  auto* combo = Place<TFontCombobox>({10, 10, 210, 35});
  combo->Fill();
  combo->SelectFont("Шрифт без файла");
  EXPECT_EQ(Captions(combo).front(), "Шрифт без файла");
  EXPECT_EQ(combo->GetText(), "Шрифт без файла");
  combo->SelectFont("");
  EXPECT_EQ(combo->GetText(), "Шрифт без файла");
}

// There is nothing to expect here but that the message loop finishes: a pending re-opening that
// still ran would use a freed combo.
TEST_F(FontComboTest, AComboFreedWithItsReopeningPendingIsNotCalled) {
  StoreRecent({fonts[0]});
  auto* combo = Place<TFontCombobox>({10, 10, 210, 35});
  ChooseInList(combo, "Еще шрифты >>>");
  delete combo;
  Application->ProcessMessages();
}

}  // namespace
}  // namespace qx
