// The multi-field grid column on a list form of goods over a personal store: sub-cells filled from
// their own sources, templates and alignment, hidden zeros and the sub-cell's own look, a source
// given to the column turned into its first sub-cell, the stored form and its errors, the
// designer's page of sub-cells with its dialog, and a picture of a grid with a script column and
// a multi-field column.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "controls/dialogs/template_field.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/data_part_pages.h"
#include "forms/fields/designer_pages.h"
#include "foundation/cells/blob.h"
#include "foundation/components/component_saver.h"
#include "foundation/tests/test_support.h"
#include "platform/exceptions.h"
#include "platform/ui/test_support.h"
#include "views/tests/fields_grid.h"
#include "views/tree/tree_design.h"

namespace qx::test {
namespace {

// Through this template 1000 shows as "1 000,00" and 0 as "0,00"; the expected amounts in the
// tests rest on that form.
constexpr const char* kMoney = "|n|@999 999 999 990.00|";
// The text stands between plain brackets, "Бета" becoming "[Бета]", so a cell that bypassed its
// template would be noticed at once.
constexpr const char* kBracketed = "[|s|*|]";

class GridMultiFieldTest : public FieldsGridFixture {
protected:
  void TearDown() override {
    // The runner is shared by the whole process, and the page test replaces it with a lambda that
    // holds references to its own locals. Without this reset a later dialog would call into
    // variables that no longer exist.
    DesignDialogRunner() = [](TQXCustomDialog& dialog) { return dialog.Execute(); };
    FieldsGridFixture::TearDown();
  }
  // The sub-cell is built apart from any column and carries only an attribute address, a template
  // and the zero flag; AddValue then takes it over.
  std::unique_ptr<TGMFValue> SubCell(const char* attr, const std::string& templ, bool hide_zero = false) {
    auto value = std::make_unique<TGMFValue>();
    value->SetDataPart(TDPAttr::CreateFor(AttrAddr(attr)));
    value->SetTemplate(templ);
    value->SetHideZeroValue(hide_zero);
    return value;
  }
  // A multi-field column of the amount and the name on the list form in run mode.
  TDGridMultiField* AmountAndName(TDesignForm* form, bool hide_zero) {
    // The order of the two AddValue calls fixes the indexes the tests use: sub-cell 0 is the
    // amount, sub-cell 1 the name. ShowVisual comes after both, and callers ask for GridColumn()
    // only after that.
    auto* column = Place<TDGridMultiField>(Grid(form), false);
    column->AddValue(SubCell("Цена", kMoney, hide_zero));
    column->AddValue(SubCell("Имя", kBracketed));
    column->ShowVisual();
    return column;
  }
  // The row of the good in the grid.
  int32_t RowOf(TDesignForm* form, const std::string& name) {
    // Rows are found by name so that the tests do not depend on the order in which goods are
    // listed. A name that is not there gives -1, which callers must rule out before reading a
    // cell.
    for (int32_t row = 0; row < Source(form)->Selection().RowCount; ++row)
      if (NameOfRow(form, row) == name) return row;
    return -1;
  }
  static bool Has(TTextStyle style, TTextStyleItem flag) { return style.Contains(flag); }
  // Result is set before the question appears and Answer() replies with it; afterwards Caption and
  // Text hold what the box displayed.
  TBoxAnswer box_;
};

TEST_F(GridMultiFieldTest, EachSubCellShowsItsOwnValueThroughItsTemplate) {
  // "Бета" is the one good with a zero amount, so it alone can tell the two passes apart.
  const std::map<std::string, std::string> amounts{
      {"Альфа", "12,00"}, {"Бета", "0,00"}, {"Гамма", "7,00"}, {"Дельта", "1 000,00"}, {"Эпсилон", "3,00"}};
  // Each pass opens and frees a form of its own, because the zero flag is given to the sub-cell
  // while the column is being built.
  for (const bool hide_zero : {false, true}) {
    SCOPED_TRACE(hide_zero ? "zero hidden" : "zero shown");
    TDesignForm* form = Open(false);
    TDGridMultiField* column = AmountAndName(form, hide_zero);
    Run(form);
    TDGrid* grid = Grid(form);
    const int32_t at = column->GridColumn()->GetIndex();
    ASSERT_EQ(Source(form)->Selection().RowCount, 5);
    for (const auto& [name, amount] : amounts) {
      SCOPED_TRACE(name);
      const int32_t row = RowOf(form, name);
      ASSERT_GE(row, 0);
      // With hiding on, "Бета" must give an empty amount instead of "0,00"; "Альфа" stays "12,00"
      // in both passes.
      const bool blank = hide_zero && name == "Бета";
      EXPECT_EQ(CellText(grid, row, at, 0), blank ? "" : amount);
      // The last argument of CellText picks the sub-cell. The name is checked in the zero row too,
      // since hiding one value must not blank its neighbour.
      EXPECT_EQ(CellText(grid, row, at, 1), "[" + name + "]") << "the others shown";
      const TTextStyle amount_style = CellStyle(grid, row, at, 0);
      const TTextStyle name_style = CellStyle(grid, row, at, 1);
      // Neither sub-cell sets a text style, so the alignment follows the value: numbers to the
      // right, strings to the left. The opposite flags are checked as absent because a style is a
      // set and could hold several at once.
      EXPECT_TRUE(Has(amount_style, tsHorizAlignRight));
      EXPECT_FALSE(Has(amount_style, tsHorizAlignLeft) || Has(amount_style, tsHorizAlignCenter));
      EXPECT_TRUE(Has(name_style, tsHorizAlignLeft));
      EXPECT_FALSE(Has(name_style, tsHorizAlignRight) || Has(name_style, tsHorizAlignCenter));
      for (const TTextStyle style : {amount_style, name_style}) {
        EXPECT_TRUE(Has(style, tsVertAlignCenter));
        EXPECT_TRUE(Has(style, tsEllipsis));
      }
    }
    TCustomScenarioEntity::FreeEntity(form);
    Application->ProcessMessages();
  }
}

// Only what the sub-cell's text options mark as modified replaces the cell's: the style, the
// borders and a font of the cell's own.
TEST_F(GridMultiFieldTest, TheSubCellsOwnLookReplacesOnlyWhatItMarks) {
  TDesignForm* form = Open(false);
  TDGridMultiField* column = AmountAndName(form, false);
  // Only the name sub-cell is given a look, and before Run, so the first filling of the grid
  // already uses it.
  TQXTextContainer* look = column->Value(1)->TextOptions();
  look->SetTextStyle(TTextStyle{tsHorizAlignCenter, tsVertAlignCenter});
  TFont font;
  font.SetName("Arial");
  font.SetSize(14);
  look->SetFont(&font);
  // Borders are deliberately left out of the flags, so the cell must keep its usual {4, 0, 4, 0}
  // whatever the options hold for them.
  look->SetModifyFlags(kTextModifyStyle | kTextModifyFont);
  Run(form);
  TDGrid* grid = Grid(form);
  const int32_t at = column->GridColumn()->GetIndex();
  // The cell is addressed by column first and row second, the reverse of CellText's arguments.
  TGridCell* cell = grid->GridCtrl()->GetCellObject({at, 0});
  ASSERT_NE(cell, nullptr);
  TQXTextContainer* name = cell->GetValue(1)->Text();
  EXPECT_EQ(name->TextStyle(), (TTextStyle{tsHorizAlignCenter, tsVertAlignCenter}));
  ASSERT_NE(name->Font(), nullptr);
  EXPECT_NE(name->Font(), &font) << "a font of the cell's own";
  EXPECT_EQ(name->Font()->Size(), 14);
  EXPECT_EQ(name->Borders(), (TRect{4, 0, 4, 0})) << "borders not marked";
  TQXTextContainer* amount = cell->GetValue(0)->Text();
  EXPECT_TRUE(Has(amount->TextStyle(), tsHorizAlignRight)) << "the other sub-cell keeps its own";
  EXPECT_EQ(amount->Font(), nullptr);
  // Filled again, the cell keeps its one font.
  TFont* own = name->Font();
  // Now the borders are marked as well, and FillCell is called directly on a cell that is already
  // filled. They must change from {4, 0, 4, 0} to {1, 2, 3, 4}, while the equal font pointer
  // proves that the font object was reused and not replaced.
  look->SetModifyFlags(kTextModifyStyle | kTextModifyFont | kTextModifyBorders);
  look->SetBorders({1, 2, 3, 4});
  column->FillCell(cell);
  EXPECT_EQ(name->Font(), own);
  EXPECT_EQ(name->Borders(), (TRect{1, 2, 3, 4}));
  look->SetFont(nullptr);
  TCustomScenarioEntity::FreeEntity(form);
}

// The designer places a column over an attribute, then makes it a multi-field: the attribute
// becomes its first sub-cell and the column keeps no source of its own.
TEST_F(GridMultiFieldTest, ASourceGivenToTheColumnBecomesItsFirstSubCell) {
  TDesignForm* form = Open(false);
  auto* column = Place<TDGridMultiField>(Grid(form), false);
  column->SetDataPart(TDPAttr::CreateFor(AttrAddr("Имя")));
  // The source is moved, not shared: the column's own DataPart is null again and its sub-cell
  // holds the part.
  EXPECT_EQ(column->DataPart(), nullptr);
  ASSERT_EQ(column->ValueCount(), 1);
  auto* part = dynamic_cast<TDPAttr*>(column->Value(0)->DataPart());
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->AttrAddr()->IDA, model_.IDA("Товар", "Имя"));
  // The test supplied only an address. The form's data source, list mode and the owning column
  // were all filled in when the part entered the sub-cell.
  EXPECT_EQ(part->DataSource(), Source(form));
  EXPECT_TRUE(part->ListMode());
  EXPECT_EQ(part->OwnerField, column);
  // A second source with sub-cells present changes nothing but the column's own.
  column->SetDataPart(TDPAttr::CreateFor(AttrAddr("Цена")));
  // The conversion applies only to a column without sub-cells, so the count stays at 1 and the
  // price is not appended.
  EXPECT_EQ(column->ValueCount(), 1);
  column->ShowVisual();
  Run(form);
  const int32_t at = column->GridColumn()->GetIndex();
  // This sub-cell has no template, so the cell shows the bare name without brackets.
  for (int32_t row = 0; row < 5; ++row) EXPECT_EQ(CellText(Grid(form), row, at), NameOfRow(form, row));
  // A column with a single sub-cell takes that sub-cell's address as its whole caption, with no
  // separator.
  std::string caption;
  column->GetCaption(caption);
  std::string address;
  part->GetAddressText(address);
  EXPECT_EQ(caption, address);
  TCustomScenarioEntity::FreeEntity(form);
}

TEST_F(GridMultiFieldTest, TheSubCellsAreStoredOnlyWhenThereAreAny) {
  TDesignForm* form = Open(true);
  auto* empty = Place<TDGridMultiField>(Grid(form));
  TObjMaker bag = TObjMaker::CreateNew();
  empty->SaveToMaker(bag);
  // An empty list leaves no "Values" entry at all, rather than an entry with zero elements.
  EXPECT_EQ(TComponentSaver::ReadNamedValue(bag, "Values"), nullptr);
  auto* loaded = Place<TDGridMultiField>(Grid(form), false);
  // The sub-cell is added before loading so that a count of 0 proves it was removed, even though
  // the bag has no "Values" to replace it with.
  loaded->AddValue(SubCell("Имя", ""));
  loaded->LoadFromMaker(bag);
  EXPECT_EQ(loaded->ValueCount(), 0) << "loading clears the sub-cells";

  auto* full = Place<TDGridMultiField>(Grid(form));
  full->AddValue(SubCell("Цена", kMoney, true));
  full->AddValue(SubCell("Имя", kBracketed));
  // A sub-cell without a source is still stored and keeps its place; only its "DataPart" entry is
  // left out.
  full->AddValue(std::make_unique<TGMFValue>());  // no source
  full->Value(1)->TextOptions()->SetTextStyle(TTextStyle{tsHorizAlignCenter});
  full->Value(1)->TextOptions()->SetModifyFlags(kTextModifyStyle);
  TObjMaker stored = TObjMaker::CreateNew();
  full->SaveToMaker(stored);
  PCell values = TComponentSaver::ReadNamedValue(stored, "Values");
  ASSERT_NE(values, nullptr);
  {
    // Stored sub-cells are numbered from 1 while Value() counts from 0, so Value(0) is read from
    // position 1 and Value(2) from position 3. The block ends the lives of these readers before
    // the record is loaded again.
    TObjMaker record(values, false);
    EXPECT_EQ(record.Count(0), 3);
    TObjMaker first(record.GetCell(1), false);
    PCell source = TComponentSaver::ReadNamedValue(first, "DataPart");
    ASSERT_NE(source, nullptr);
    // The source's record carries its class name at position 1, and loading needs that name to
    // create the right kind of part.
    EXPECT_EQ(TObjMaker(source, false).GetStr(1), "TDPAttr");
    TObjMaker third(record.GetCell(3), false);
    EXPECT_EQ(TComponentSaver::ReadNamedValue(third, "DataPart"), nullptr) << "only with a source";
  }

  auto* again = Place<TDGridMultiField>(Grid(form), false);
  again->LoadFromMaker(stored);
  // The checks below describe the column after both steps, LoadFromMaker and then AfterLoad: the
  // parts are no longer marked as loading and are bound to the form's data source.
  again->AfterLoad();
  ASSERT_EQ(again->ValueCount(), 3);
  EXPECT_EQ(again->DataPart(), nullptr);
  // A null attribute stands for the sub-cell without a source. Modify flags of 0 are expected
  // wherever the text options were never touched, so loading must not mark anything by itself.
  const struct {
    const char* attr;
    const char* templ;
    bool hide_zero;
    uint8_t modified;
  } expected[] = {{"Цена", kMoney, true, 0}, {"Имя", kBracketed, false, kTextModifyStyle}, {nullptr, "", false, 0}};
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TGMFValue* value = again->Value(i);
    EXPECT_EQ(value->Column(), again);
    EXPECT_EQ(value->Template(), expected[i].templ);
    EXPECT_EQ(value->HideZeroValue(), expected[i].hide_zero);
    EXPECT_EQ(value->TextOptions()->ModifyFlags(), expected[i].modified);
    auto* part = dynamic_cast<TDPAttr*>(value->DataPart());
    if (expected[i].attr == nullptr) {
      EXPECT_EQ(value->DataPart(), nullptr);
      continue;
    }
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->AttrAddr()->IDA, model_.IDA("Товар", expected[i].attr));
    EXPECT_FALSE(part->Loading);
    EXPECT_EQ(part->DataSource(), Source(form));
  }
  EXPECT_EQ(again->Value(1)->TextOptions()->TextStyle(), TTextStyle{tsHorizAlignCenter});
  TCustomScenarioEntity::FreeEntity(form);
}

TEST_F(GridMultiFieldTest, ASubCellOfAnUnknownSourceClassFailsTheLoading) {
  // The record is built from the inside out in the stored layout: the class name at position 1 of
  // the source, the source as "DataPart" of the sub-cell, the sub-cell at position 1 of "Values".
  TObjMaker source = TObjMaker::CreateNew();
  source.PutStr(1, "TNoSuchPart");
  TObjMaker cell = TObjMaker::CreateNew();
  TComponentSaver::WriteNamedValue(cell, "DataPart", source.ExtractObj(true));
  TObjMaker values = TObjMaker::CreateNew();
  values.PutCell(1, cell.ExtractObj(true));
  TObjMaker bag = TObjMaker::CreateNew();
  TComponentSaver::WriteNamedValue(bag, "Values", values.ExtractObj(true));
  TDesignForm* form = Open(true);
  auto* column = Place<TDGridMultiField>(Grid(form), false);
  // The error names the unknown class, and it stops the loading instead of leaving a sub-cell
  // without a source.
  EXPECT_EQ(ErrorText([&] { column->LoadFromMaker(bag); }), "Класс \"TNoSuchPart\" не зарегистрирован");
  TCustomScenarioEntity::FreeEntity(form);
}

TEST_F(GridMultiFieldTest, TheKindAndItsPages) {
  TDesignForm* form = Open(true);
  auto* column = Place<TDGridMultiField>(Grid(form));
  // Three cases side by side: an attribute, no source, and a script. The middle one must not leave
  // a doubled comma in the column's caption.
  column->AddValue(SubCell("Имя", ""));
  column->AddValue(std::make_unique<TGMFValue>());
  auto script = std::make_unique<TGMFValue>();
  script->SetDataPart(ScriptPart("RETURN(1)"));
  column->AddValue(std::move(script));
  std::string name;
  column->Value(0)->DataPart()->GetAddressText(name);
  // Empty addresses are skipped in captions, so an empty name here would make the expected strings
  // below wrong.
  ASSERT_FALSE(name.empty());
  std::string caption;
  column->GetCaption(caption);
  EXPECT_EQ(caption, name + ", RETURN(1)") << "empty addresses left out";
  const struct {
    int32_t index;
    std::string caption;
  } captions[] = {{0, "Ячейка \"" + name + "\""}, {1, "Ячейка"}, {2, "Ячейка \"RETURN(1)\""}};
  for (const auto& c : captions) EXPECT_EQ(TGMFSubCellsPanel::ValueCaption(*column->Value(c.index)), c.caption);
  // An attribute source with no attribute chosen has no address either, so it gets the same bare
  // caption as a sub-cell with no source.
  auto empty_attr = std::make_unique<TGMFValue>();
  empty_attr->SetDataPart(std::make_unique<TDPAttr>(nullptr));
  EXPECT_EQ(TGMFSubCellsPanel::ValueCaption(*empty_attr), "Ячейка");

  std::unique_ptr<std::vector<TClass>> pages = TScenarioEntity::PropPanelsOf(column);
  const auto has = [&](TClass cls) { return std::find(pages->begin(), pages->end(), cls) != pages->end(); };
  EXPECT_TRUE(has(TGMFSubCellsPanel::StaticClass()));
  // The pages for a single column and its value source do not fit here, since the sources belong
  // to the sub-cells and are edited on their own page.
  EXPECT_FALSE(has(TDGridColumnPropPanel::StaticClass()));
  // The value source page may not be registered, and then there is nothing to look for.
  if (DesignerPageClasses().ValueSource != nullptr) {
    EXPECT_FALSE(has(DesignerPageClasses().ValueSource));
  }

  const struct {
    TAtomClass cls;
    bool accepted;
  } kinds[] = {{TAtomString::Class(), true}, {TAtomFloat::Class(), true}, {TAtomDate::Class(), true},
               {TAtomTime::Class(), true},   {TAtomEvent::Class(), true}, {TAtomLogic::Class(), false}};
  for (const auto& k : kinds) {
    TFieldValueInfo info;
    info.AtomClass = k.cls;
    EXPECT_EQ(TEditableDataFieldCustom::AcceptsValueOf(TDGridMultiField::StaticClass(), info), k.accepted);
  }
  EXPECT_TRUE(TEditableDataFieldCustom::CanPlaceInOf(TDGridMultiField::StaticClass(), Grid(form)));
  // A form is refused as a direct parent; the column can stand only inside a grid.
  EXPECT_FALSE(TEditableDataFieldCustom::CanPlaceInOf(TDGridMultiField::StaticClass(), form));
  EXPECT_EQ(TEditableDataFieldCustom::PlacePriorityOf(TDGridMultiField::StaticClass()), 3);
  std::string kind;
  TEditableDataFieldCustom::FieldKindCaptionOf(TDGridMultiField::StaticClass(), kind);
  EXPECT_EQ(kind, "Мультиполе");
  TCustomScenarioEntity::FreeEntity(form);
}

// The page of sub-cells: add through the dialog (Cancel adds nothing), change a sub-cell's
// properties, delete after the question (No keeps it); each change reaches the column at once.
TEST_F(GridMultiFieldTest, ThePageAddsEditsAndDeletesSubCells) {
  TDesignForm* form = Open(true);
  auto* column = Place<TDGridMultiField>(Grid(form));
  TGMFSubCellsPanel page(nullptr);
  page.SetEntity(column);
  EXPECT_EQ(page.List()->Items()->Count(), 0);
  // Adding needs no selection, while the other two actions work on the selected item and stay
  // disabled in an empty list.
  EXPECT_TRUE(page.AddAction()->Enabled());
  EXPECT_FALSE(page.PropsAction()->Enabled());
  EXPECT_FALSE(page.DeleteAction()->Enabled());

  // What the designer does in the dialog before pressing Ok (or Cancel).
  std::function<void(TGMFValuePropDialog&)> edit;
  bool ok = true;
  // This stands in for showing the dialog: BeforeShow fills the fields, edit plays the user, and
  // Apply writes the fields back. With ok false the && skips Apply, which is what Cancel means.
  // Another kind of dialog would make the reference cast throw and fail the test.
  DesignDialogRunner() = [&](TQXCustomDialog& dialog) {
    auto& value_dialog = dynamic_cast<TGMFValuePropDialog&>(dialog);
    value_dialog.BeforeShow();
    if (edit) edit(value_dialog);
    return ok && value_dialog.Apply();
  };

  ok = false;
  page.AddValue();
  EXPECT_EQ(column->ValueCount(), 0) << "Cancel";
  EXPECT_EQ(page.List()->Items()->Count(), 0);

  ok = true;
  const std::unique_ptr<TOMAttrAddr> price = AttrAddr("Цена");
  std::string money;
  edit = [&](TGMFValuePropDialog& dialog) {
    // The dialog edits a working copy of the source. A failed ASSERT in this lambda leaves only
    // the lambda, so the runner still goes on to Apply and the checks after AddValue must catch
    // the result.
    auto* attr = dynamic_cast<TDPAttr*>(dialog.PartPage()->WorkingCopy());
    ASSERT_NE(attr, nullptr) << "a new attribute value source";
    // The attribute as its page would have it chosen.
    attr->SetAttrAddr(price->Clone());
    ASSERT_NE(dialog.PartPage()->HostedPage(), nullptr);
    // The address was set on the working copy directly, not through the hosted page, so the page
    // has to read it again to show the chosen attribute.
    dialog.PartPage()->HostedPage()->LoadValues();
    dialog.TemplateField()->SetKind(kTemplateNumber);
    dialog.TemplateField()->SetTemplate(kMoney);
    // The template is read back from the field, and later checks compare with that text rather
    // than with kMoney.
    money = dialog.TemplateField()->GetTemplate();
    dialog.HideZeroBox()->SetChecked(true);
  };
  page.AddValue();
  ASSERT_EQ(column->ValueCount(), 1);
  TGMFValue* added = column->Value(0);
  // An empty string would mean that the lambda never got to the template, and the comparison below
  // would then prove little.
  EXPECT_FALSE(money.empty());
  EXPECT_EQ(added->Template(), money);
  EXPECT_TRUE(added->HideZeroValue());
  ASSERT_NE(dynamic_cast<TDPAttr*>(added->DataPart()), nullptr);
  EXPECT_EQ(dynamic_cast<TDPAttr*>(added->DataPart())->AttrAddr()->IDA, price->IDA);
  EXPECT_EQ(added->DataPart()->DataSource(), Source(form));
  ASSERT_EQ(page.List()->Items()->Count(), 1);
  // The new item becomes the selected one, which enables both actions and lets EditSelected run
  // later without choosing anything.
  EXPECT_EQ(page.List()->GetSelected(), page.List()->Items()->GetItem(0));
  auto* item = dynamic_cast<TQXTreeItem*>(page.List()->Items()->GetItem(0));
  EXPECT_EQ(item->Caption(), TGMFSubCellsPanel::ValueCaption(*added));
  EXPECT_TRUE(page.PropsAction()->Enabled());
  EXPECT_TRUE(page.DeleteAction()->Enabled());

  // The dialog shows what the sub-cell has; the changed template and box go back into it.
  edit = [&](TGMFValuePropDialog& dialog) {
    EXPECT_EQ(dialog.TemplateField()->Kind(), kTemplateNumber) << "the kind of the source's value";
    EXPECT_EQ(dialog.TemplateField()->GetTemplate(), money);
    EXPECT_TRUE(dialog.HideZeroBox()->Checked());
    dialog.TemplateField()->SetTemplate("");
    dialog.HideZeroBox()->SetChecked(false);
  };
  page.EditSelected();
  // The same pointer is read again: editing changes the existing sub-cell in place and does not
  // put a new one in the column.
  EXPECT_EQ(added->Template(), "");
  EXPECT_FALSE(added->HideZeroValue());

  page.LoadValues();
  ASSERT_EQ(page.List()->Items()->Count(), 1);
  // After the list is filled again the test selects the item itself, since DeleteSelected acts on
  // the selection.
  page.List()->SetSelected(page.List()->Items()->GetItem(0));
  // No comes first because it keeps the sub-cell for the second round. After Yes the sub-cell is
  // gone, so the added pointer must not be used from here on.
  for (const int32_t answer : {mrNo, mrYes}) {
    box_.Result = answer;
    // The answer is queued before the call because DeleteSelected does not return until its
    // question has been answered.
    later_->Run([this] { box_.Answer(); });
    page.DeleteSelected();
    EXPECT_EQ(box_.Caption, "Удаление");
    EXPECT_EQ(box_.Text, "Продолжить ?");
    EXPECT_EQ(column->ValueCount(), answer == mrNo ? 1 : 0);
    EXPECT_EQ(page.List()->Items()->Count(), answer == mrNo ? 1 : 0);
  }
  EXPECT_FALSE(page.DeleteAction()->Enabled());
  TCustomScenarioEntity::FreeEntity(form);
}

// A grid of goods with a script column and a multi-field column of the amount (zero left blank)
// and the name, rows tall enough for two values, grabbed as a picture.
TEST_F(GridMultiFieldTest, APictureOfAScriptColumnBesideAMultiFieldColumn) {
  TDesignForm* form = Open(false);
  TDGrid* grid = Grid(form);
  grid->GridCtrl()->SetBounds(10, 10, 600, 320);
  grid->GridCtrl()->SetRowHeight(40);
  // The script is evaluated for each row with $__CUROBJECT as that row's good, so the row of
  // "Бета" gives "№ Бета".
  auto* script = AddColumn(grid, ScriptPart("USE DB; RETURN('№ ' + DB::TRANSREAD(DB::GET(" + AttrRef("Имя") +
                                            ", $__CUROBJECT)))"));
  script->GridColumn()->SetWidth(180);
  TDGridMultiField* column = AmountAndName(form, true);
  column->GridColumn()->SetWidth(240);
  form->Window()->Show();
  Run(form);
  Application->ProcessMessages();
  // The folder must exist before the picture is written; the call does no harm if it is already
  // there.
  std::filesystem::create_directories(TestOutputDir());
  EXPECT_TRUE(SaveWindowScreenshot(form->Window(), TestOutputDir() + "/grid_multi_field.png"));
  const int32_t at = column->GridColumn()->GetIndex();
  std::string header;
  column->GetCaption(header);
  // The header is not set by the test: the grid column takes it from the same caption that
  // GetCaption builds.
  EXPECT_EQ(column->GridColumn()->Caption()->Text(), header) << "the sub-cells' addresses";
  const int32_t zero = RowOf(form, "Бета");
  ASSERT_GE(zero, 0);
  EXPECT_EQ(CellText(grid, zero, at, 0), "");
  EXPECT_EQ(CellText(grid, zero, at, 1), "[Бета]");
  EXPECT_EQ(CellText(grid, zero, script->GridColumn()->GetIndex()), "№ Бета");
  // The current column's default action is the grid's "Изменить".
  grid->GridCtrl()->SetCurrentCell({at, 0});
  column->UpdateColumnActions();
  EXPECT_EQ(grid->DefaultAction, grid->GridAction(3));
  TCustomScenarioEntity::FreeEntity(form);
}

}  // namespace
}  // namespace qx::test
