// Report fields and the values of a run. Without a session: the digit label's cells (alignment,
// text longer than the cells, fill characters, edges rounded halves to even) through the digit
// field's print part, and its width following DigitCount. In a local designer session over a
// personal store: an invoice-like list report (line number, name, digit field and amount in the
// data line, page sums in the footer, page numbers below) designed, saved, loaded in run mode and
// run, its written file read back page by page and pictured; the fields' own rules (empty values,
// templates a value does not fit, for designers and other users); the line number's controlling
// source; a summed value that is no number; the page sum's attribute chosen without a class; the
// page sum's page (the master's reference flipped in its attribute dialog, the functional's near
// and far parameters).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/images/qx_bitmap.h"
#include "controls/images/qx_image.h"
#include "controls/tests/form_fixture.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/spin_edit.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/entity_icons.h"
#include "forms/core/tree_managers.h"
#include "forms/tests/designer_fixture.h"
#include "forms/fields/attr_source.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "foundation/files/file_utils.h"
#include "model/atoms/atoms.h"
#include "model/atoms/atoms_path.h"
#include "model/values/values.h"
#include "platform/files.h"
#include "platform/format.h"
#include "reports/controls/digit_label.h"
#include "reports/graphic/print_values.h"
#include "reports/graphic/report_fields.h"
#include "reports/graphic/report_generation.h"
#include "reports/tests/report_file_pages.h"
#include "reports/tests/report_session.h"
#include "reports/tests/shown_part.h"
#include "runtime/core/class_registries.h"
#include "platform/sysutils.h"
#include "platform/ui/test_support.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/tests/model_tables.h"
#include "views/media/image_field.h"

namespace qx::test {
namespace {

// --- the digit label without a session ---

std::vector<std::string> CellTexts(const TRepStreamRect& node) {
  // Lists the texts of a node's cells in child order, which is left to right, so a whole row can
  // be compared with one vector. The cast relies on the children being stream rectangles, as the
  // digit field's print part makes them.
  std::vector<std::string> texts;
  for (int32_t i = 0; i < node.ChildCount(); ++i)
    texts.push_back(static_cast<const TRepStreamRect*>(node.Child(i))->Text);
  return texts;
}

// The label is driven the way a run does it, through the print part and not through its drawing.
// The text's horizontal alignment decides which cells get characters and which end of a long text
// is cut off.
TEST(DigitLabelTest, CellsTakeTheCharactersFromTheRightOrTheLeftAndTheFillCharacterElsewhere) {
  struct TCase {
    const char* name;
    int32_t count;
    bool right;
    const char* text;
    const char* fill;
    std::vector<std::string> cells;
  };
  // With 4 cells and the text 987654, right alignment keeps 7654 and left alignment keeps 9876;
  // the order of reading is the same in both. The Cyrillic row has two bytes per letter in UTF-8,
  // so cutting by bytes would split letters.
  const TCase cases[] = {
      {"right, shorter", 6, true, "123", "*", {"*", "*", "*", "1", "2", "3"}},
      {"left, shorter", 6, false, "123", "*", {"1", "2", "3", "*", "*", "*"}},
      {"right, longer: its last characters", 4, true, "987654", "*", {"7", "6", "5", "4"}},
      {"left, longer: its first characters", 4, false, "987654", "*", {"9", "8", "7", "6"}},
      {"empty fill: those cells empty", 5, true, "12", "", {"", "", "", "1", "2"}},
      {"two-character fill whole in each cell", 4, false, "7", "ab", {"7", "ab", "ab", "ab"}},
      {"characters, not bytes", 3, true, "ёжик", "", {"ж", "и", "к"}},
      {"no text: all fill", 3, false, "", "0", {"0", "0", "0"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TQXRepDigitLabel label;
    label.SetDigitCount(c.count);
    label.SetFillChar(c.fill);
    label.Text()->SetText(c.text);
    TTextStyle style = label.Text()->TextStyle();
    // The horizontal flags are separate members of a set, so centring has to be taken out before
    // another one goes in; otherwise two alignments would be set at once.
    style.Exclude(tsHorizAlignCenter);
    style.Include(c.right ? tsHorizAlignRight : tsHorizAlignLeft);
    label.Text()->SetTextStyle(style);
    TReportDigitFieldPrint print(&label);
    // The rectangle is 50 wide per cell, which keeps the cell edges whole and leaves rounding to
    // the next test.
    const std::unique_ptr<TRepStreamRect> node = print.MakeStreamRect({100, 200, 100 + c.count * 50, 250});
    EXPECT_EQ(CellTexts(*node), c.cells);
    EXPECT_TRUE(node->Text.empty()) << "the node itself has no text";
    for (int32_t i = 0; i < node->ChildCount(); ++i) {
      const auto* cell = static_cast<const TRepStreamRect*>(node->Child(i));
      // The label's alignment is used up in choosing the cells. Inside its cell a character is
      // centred, whatever the label says, and neither of the side flags may be left over from the
      // label.
      EXPECT_TRUE(cell->TextStyle.Contains(tsHorizAlignCenter));
      EXPECT_FALSE(cell->TextStyle.Contains(tsHorizAlignLeft) || cell->TextStyle.Contains(tsHorizAlignRight));
      EXPECT_EQ(cell->FrameSides, label.FrameSides());
    }
  }
}

// No digit count is set, so this also fixes the number of cells of a new label: four.
TEST(DigitLabelTest, CellEdgesRoundHalvesToEven) {
  // 250 / 4 = 62.5: the edges 62.5 and 187.5 go to the even 62 and 188.
  TQXRepDigitLabel label;
  TReportDigitFieldPrint print(&label);
  const std::unique_ptr<TRepStreamRect> node = print.MakeStreamRect({10, 20, 260, 70});
  std::vector<TRect> rects;
  for (int32_t i = 0; i < node->ChildCount(); ++i) rects.push_back(node->Child(i)->Rect);
  // Neighbouring cells share an edge, so rounding leaves neither gaps nor overlaps. The widths
  // come out as 62, 63, 63 and 62, which add up to the full 250.
  EXPECT_EQ(rects, (std::vector<TRect>{{0, 0, 62, 50}, {62, 0, 125, 50}, {125, 0, 188, 50}, {188, 0, 250, 50}}));
  // The node keeps the rectangle it was given, while its cells are measured from the node's own
  // corner: the first cell starts at 0, 0 and not at 10, 20.
  EXPECT_EQ(node->Rect, (TRect{10, 20, 260, 70}));
  // A negative width makes empty cells, no error.
  EXPECT_EQ(print.MakeStreamRect({10, 20, 0, 70})->Child(3)->Rect, (TRect{0, 0, 0, 50}));
}

// The height is the fixed side: a new digit count sets the width to count times height. The
// exception is a label being loaded, whose stored bounds must win over the computed ones.
TEST(DigitLabelTest, DigitCountKeepsTheCellsSquareAndTravelsWithTheLabel) {
  TQXRepDigitLabel label;
  label.SetBoundsRect({10, 10, 210, 60});
  label.SetDigitCount(6);
  EXPECT_EQ(label.BoundsRect(), (TRect{10, 10, 310, 60})) << "6 cells of a 50-high field: 300 wide";
  // With the flag set the count changes alone. Three cells of 50 would need a right edge at 10 +
  // 150 = 160, but it stays at 310.
  label.ArrangeSuppressed = true;
  label.SetDigitCount(3);
  EXPECT_EQ(label.BoundsRect(), (TRect{10, 10, 310, 60})) << "loading: the stored width stays";
  label.ArrangeSuppressed = false;
  label.SetFillChar("-");
  TObjMaker record = TObjMaker::CreateNew();
  label.SaveToRecord(record);
  TQXRepDigitLabel loaded;
  loaded.LoadFromRecord(record);
  EXPECT_EQ(loaded.DigitCount(), 3);
  EXPECT_EQ(loaded.FillChar(), "-");
  // The saved width of 300 does not match 3 cells of 50, so a loader that arranged the cells again
  // would be caught here with a right edge of 160.
  EXPECT_EQ(loaded.BoundsRect(), (TRect{10, 10, 310, 60}));
}

// --- in a session ---

constexpr int32_t kRows = 40;

class ReportFieldsTest : public ReportSessionFixture {
protected:
  // The base registers first, then the classes the reports here are built from. TShownPart is
  // registered like a real value source; the tests use it to hand a field any value they like
  // without a query.
  void RegisterPlugins() override {
    ReportSessionFixture::RegisterPlugins();
    DataPartClassesInitialize();
    EditableFieldClassesInitialize();
    AttrPartInitialize();
    ReportFieldsInitialize();
    PrintValuesInitialize();
    RegisterDataPartClass<TShownPart>();
  }
  void SetUp() override {
    ReportSessionFixture::SetUp();
    // Expected texts such as 0,00 depend on the decimal comma, so it is set here and not left to
    // the machine. The setting is shared by the process, which is why the tear-down resets it.
    FormatSettings().DecimalSeparator = ',';
    ReportGenerationInitialize();
    TModelTables tables;
    tables.Classes = {{"Строка"}, {"Накладная"}};
    tables.Attrs = {{"Строка", "Наименование", "строка"}, {"Строка", "Код", "строка"}, {"Строка", "Сумма", "Число"}};
    // The reference along which a line's source reads its invoice (a master link's key).
    tables.Relations = {{"Строка", "Документ", "Накладная", "Строки", rkTransfer, false, 2}};
    // Row i has the name "товар i", the code 100 + i and the amount i. The amount alone therefore
    // identifies a row, and a printed line can be checked without knowing the order in which rows
    // are read.
    std::vector<TObjectRow> objects;
    for (int32_t i = 1; i <= kRows; ++i)
      objects.push_back({Format("r%d", i), "Строка",
                         {{"Наименование", Format("товар %d", i)}, {"Код", std::to_string(100 + i)},
                          {"Сумма", std::to_string(i)}}});
    model_.Build(tables, objects);
    // The viewer: does nothing.
    const std::string viewer = PathCombine(GetStartupDir(), kReportViewerName);
    std::ofstream(viewer, std::ios::trunc) << "#!/bin/sh\nexit 0\n";
    // The script has just been written as a plain file; it needs the execute right before it can
    // be started as a program.
    std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);
  }
  // Undoes the set-up from the newest part to the oldest: report generation, the number format,
  // the field and value source classes, and the session last, since the others were set up on top
  // of it.
  void TearDown() override {
    ReportGenerationFinalize();
    ResetFormatSettings();
    EditableFieldClassesFinalize();
    DataPartClassesFinalize();
    ReportSessionFixture::TearDown();
  }

  // Builds the address of an attribute of the class "Строка" from its name, with the identifiers
  // the model was given when it was built. It can be used only after SetUp has built the model.
  std::unique_ptr<TOMAttrAddr> Attr(const char* name) {
    return TOMAttrAddr::CreateFor(model_.Type("Строка")->IDT, model_.IDA("Строка", name), 0);
  }
  // A field of the class in parent over the source, with the value source, at bounds.
  template <class T>
  T* PutField(TScenarioEntity* parent, TCustomDataSource* source, std::unique_ptr<TCustomDataPart> part,
              const TRect& bounds) {
    // Session, source and value source are given inside the set-up callback, with the source ahead
    // of the value source that reads from it. The part is moved out of the argument, so the
    // callback is good for a single run.
    T* field = Put<T>(parent, [&](T* f) {
      f->SetSession(Session());
      f->SetDataSource(source);
      f->SetDataPart(std::move(part));
    });
    // Bounds are set after the field has been put down, because a new field starts with a size of
    // its own, 250 by 50 for a text field.
    field->Label()->SetBoundsRect(bounds);
    return field;
  }
  // Makes a value source without an owner and lets the caller set it up before it is handed on. An
  // empty set_up is allowed and leaves the part as it was constructed.
  template <class T>
  static std::unique_ptr<T> Part(const std::function<void(T&)>& set_up = nullptr) {
    auto part = std::make_unique<T>(nullptr);
    if (set_up) set_up(*part);
    return part;
  }
  // The name is built here as the run builds it: the form's name in quotes after a fixed prefix,
  // in the reports folder below the start directory. If the naming changes, both the test that
  // reads a file and the one that expects none depend on this line.
  std::string ReportFile(const std::string& name) const {
    return PathCombine(PathCombine(GetStartupDir(), "reports"), "отчет_'" + name + "'.pln");
  }

  // Holds the classes, attributes and rows of the test; Attr and the form addresses take their
  // identifiers from it.
  TModelFixture model_;
};

// The rectangles of a page whose left edge is at x, top to bottom.
std::vector<const TFileRect*> At(const TFilePage& page, int32_t x) {
  // Rectangles without text are skipped, so frames and empty cells at the same x do not count as
  // fields. Nothing is sorted: the order is that of the file. The pointers lead into the page and
  // are good only as long as it is.
  std::vector<const TFileRect*> rects;
  for (const TFileRect& r : page.rects)
    if (r.rect.Left == x && !r.text.empty()) rects.push_back(&r);
  return rects;
}

// Two report pages give four printed ones: the table of the first fills three, the second adds
// one. The checks rest on three sums carried through the loop: the next line number, the total of
// the current page and the running total.
TEST_F(ReportFieldsTest, AnInvoiceReportPrintsNumbersDigitsAndSumsPerPage) {
  std::unique_ptr<TOMFormAddr> addr = NewFormOf(model_.Type("Строка")->IDT, "Накладная", ftReport, fkList);
  auto* form = Load<TReportForm>(*addr);
  ASSERT_NE(form, nullptr);
  TCustomDataSource* source = form->DataSource();
  ASSERT_TRUE(source->IsList());
  // Page 1: the table; page numbers at the bottom. Print space 100..900 both ways.
  TReportPage* page = form->AddReportPage();
  page->PageControl()->SetPageSize(1000, 1000);
  page->PageControl()->SetPrintSpace({100, 100, 900, 900});
  TReportPanel* bottom = PutPanel(page, rptBottomRunTitle);
  bottom->Item()->SetBoundsRect({0, 0, 800, 30});
  PutField<TReportField>(bottom, source, Part<TDPPrintPageNum>(), {700, 0, 800, 30});
  TReportPanel* main = PutPanel(page, rptMain);
  main->Item()->SetBoundsRect({0, 0, 800, 140});
  auto* table = Put<TReportTable>(main, [&](TReportTable* t) { t->SetDataSource(source); });
  TReportPanel* header = table->AddPanel(rptHeader);
  TReportPanel* line = table->AddPanel(rptLine);
  TReportPanel* footer = table->AddPanel(rptFooter);
  // The height is what the panels need together: 50 for the header, 40 for the line and 50 for the
  // footer. It is set after they have been added, and the line gets what the other two leave.
  table->Item()->SetBoundsRect({0, 0, 800, 140});
  TReportDecor* caption = PutDecor(header, dtText);
  TypeText(caption, "Наименование");
  caption->Item()->SetBoundsRect({300, 0, 500, 50});
  // A field of the list outside its data line: warned about, still printed.
  PutField<TReportField>(header, source, TDPAttr::CreateFor(Attr("Наименование")), {600, 0, 800, 50});
  PutField<TReportField>(line, source, Part<TDPPrintLineNum>([](TDPPrintLineNum& p) { p.SetStartFrom(5); }),
                         {0, 0, 80, 40});
  PutField<TReportField>(line, source, TDPAttr::CreateFor(Attr("Наименование")), {80, 0, 300, 40});
  auto* code = PutField<TReportDigitField>(line, source, TDPAttr::CreateFor(Attr("Код")), {300, 0, 540, 40});
  // The field is 240 wide and 40 high, so six square cells of 40 fill it exactly and the bounds do
  // not move; the check further down relies on this.
  code->DigitLabel()->SetDigitCount(6);
  code->DigitLabel()->SetFillChar("-");
  TTextStyle right = code->DigitLabel()->Text()->TextStyle();
  right.Exclude(tsHorizAlignCenter);
  right.Include(tsHorizAlignRight);
  code->DigitLabel()->Text()->SetTextStyle(right);
  // The style flag is added to those already set, so the other modifications of the text stay
  // marked.
  code->DigitLabel()->Text()->SetModifyFlags(static_cast<uint8_t>(code->DigitLabel()->Text()->ModifyFlags() | kTextModifyStyle));
  PutField<TReportField>(line, source, TDPAttr::CreateFor(Attr("Сумма")), {560, 0, 700, 40});
  // Two sums of the same attribute stand side by side in the footer. This one starts again on
  // every page; the next one, without the setting, carries on to the end of the table.
  PutField<TReportField>(footer, source, Part<TDPPrintAttrSumm>([&](TDPPrintAttrSumm& p) {
                           p.SetAttrAddr(Attr("Сумма"));
                           p.SetClearOnPageChange(true);
                         }),
                         {560, 0, 700, 50});
  PutField<TReportField>(footer, source, Part<TDPPrintAttrSumm>([&](TDPPrintAttrSumm& p) { p.SetAttrAddr(Attr("Сумма")); }),
                         {400, 0, 540, 50});
  EXPECT_EQ(code->DigitLabel()->BoundsRect(), (TRect{300, 0, 540, 40}));
  // The warning comes while the report is being designed, for the field placed in the header
  // above. On failure only the last 3000 characters of the log are printed, and a shorter log is
  // printed whole.
  EXPECT_NE(LogText().find("Внимание: Поле \"Наименование\" лежит не на сетке!"), std::string::npos) << LogText().substr(LogText().size() > 3000 ? LogText().size() - 3000 : 0);
  // Page 2: numbering goes on across the form's report pages.
  TReportPage* second = form->AddReportPage();
  second->PageControl()->SetPageSize(1000, 1000);
  second->PageControl()->SetPrintSpace({100, 100, 900, 900});
  TReportPanel* top = PutPanel(second, rptTopRunTitle);
  top->Item()->SetBoundsRect({0, 0, 800, 30});
  PutField<TReportField>(top, source, Part<TDPPrintPageNum>(), {700, 0, 800, 30});

  // Saved in design mode, loaded in run mode as a report button loads it, and run.
  TCustomScenarioEntity::FreeEntity(form);
  // The form object is thrown away and loaded again from its address, so what is run is what was
  // saved and not what was built above. The mode has to change before the load.
  Session()->SetDesignMode(false);
  form = Load<TReportForm>(*addr);
  ASSERT_NE(form, nullptr);
  // A report page lost in saving would otherwise surface only later, as a wrong number of printed
  // pages.
  ASSERT_EQ(form->GetPageCount(), 2);
  form->SetQuickPrint(true);
  form->Run();
  const std::vector<TFilePage> pages = ReadReportFile(ReportFile("Накладная"));
  ASSERT_EQ(pages.size(), 4u);

  // x of each field on the page: print space left + its left in the panels.
  constexpr int32_t kNumberX = 100, kNameX = 180, kCodeX = 400, kAmountX = 660, kTotalX = 500, kPageX = 800;
  // Starts at the number the line field was given and is not reset per page, so the check also
  // covers numbering across page breaks.
  int32_t next_number = 5;
  int32_t running = 0;
  std::vector<std::string> page_numbers;
  std::vector<size_t> rows_per_page;
  for (size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    const TFilePage& output = pages[p];
    const std::vector<const TFileRect*> numbers = At(output, kNumberX);
    const std::vector<const TFileRect*> names = At(output, kNameX);
    std::vector<const TFileRect*> amounts = At(output, kAmountX);
    // Guards the next step: taking the last element of an empty vector is undefined.
    ASSERT_FALSE(amounts.empty());
    // The footer's page sum is the last rectangle at the amounts' x.
    const TFileRect* page_sum = amounts.back();
    // With the page sum removed, the remaining amounts are exactly the data rows, and numbers,
    // names and amounts can be compared by index.
    amounts.pop_back();
    ASSERT_EQ(numbers.size(), amounts.size());
    ASSERT_EQ(names.size(), amounts.size());
    int32_t header_fields = 0;
    // The field stands at 600 in the panel and so at 700 on the page. It is recognised by its
    // place and its frame and not by its text, because outside the data line no particular row's
    // name is expected.
    for (const TFileRect& r : output.rects) header_fields += r.rect.Left == 700 && r.frame > 0 ? 1 : 0;
    EXPECT_EQ(header_fields, 1) << "the header's field, printed";
    rows_per_page.push_back(amounts.size());
    int32_t on_page = 0;
    for (size_t r = 0; r < amounts.size(); ++r) {
      EXPECT_EQ(numbers[r]->text, std::to_string(next_number++));
      // The amount tells which row this is. For the amount 7 the name has to be "товар 7" and the
      // code 107.
      const int32_t amount = std::stoi(amounts[r]->text);
      EXPECT_EQ(names[r]->text, Format("товар %d", amount)) << "row " << r;
      EXPECT_EQ(numbers[r]->rect.Top, amounts[r]->rect.Top);
      // The digit cells of the row: six boxes, the code right-aligned, "-" in front.
      std::vector<std::string> cells;
      // A cell belongs to the row if it has the same top and starts between 400 and 640. The upper
      // bound keeps out the amount of the same row, which starts at 660.
      for (const TFileRect& cell : output.rects)
        if (cell.rect.Top == amounts[r]->rect.Top && cell.rect.Left >= kCodeX && cell.rect.Left < kCodeX + 240) {
          cells.push_back(cell.text);
          EXPECT_EQ(cell.rect.Right - cell.rect.Left, 40);
          EXPECT_GT(cell.frame, 0) << "a box per digit";
        }
      // The code has three digits as long as the amount stays below 900, and 40 rows reach only
      // 140. For the amount 7 the six cells read -, -, -, 1, 0, 7.
      const std::string digits = std::to_string(100 + amount);
      EXPECT_EQ(cells, (std::vector<std::string>{"-", "-", "-", digits.substr(0, 1), digits.substr(1, 1), digits.substr(2, 1)}));
      on_page += amount;
    }
    running += on_page;
    // The sum is compared with the rows actually found on this page, so the test does not fix how
    // many rows fit on one.
    EXPECT_EQ(page_sum->text, std::to_string(on_page)) << "restarts on every page, the last row above it included";
    // The running total can be picked out by its x alone: the digit cells start at 400, 440, 480,
    // 520, 560 and 600, and none of them at 500.
    const std::vector<const TFileRect*> totals = At(output, kTotalX);
    ASSERT_EQ(totals.size(), 1u);
    EXPECT_EQ(totals[0]->text, std::to_string(running)) << "the running total of every row printed so far";
    const std::vector<const TFileRect*> page_number = At(output, kPageX);
    ASSERT_EQ(page_number.size(), 1u);
    page_numbers.push_back(page_number[0]->text);
    const std::string png = TestOutputDir() + Format("/report_fields_page_%d.png", static_cast<int32_t>(p + 1));
    EXPECT_TRUE(DrawFilePage(output)->SaveToPngFile(png)) << png;
  }
  EXPECT_EQ(next_number, 5 + kRows) << "every row once";
  // The amounts run from 1 to 40, so the total is 40 * 41 / 2 = 820. Together with the count above
  // it would show both a missing row and one printed twice.
  EXPECT_EQ(running, kRows * (kRows + 1) / 2);
  EXPECT_EQ(page_numbers, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(rows_per_page.size(), 3u);
  const std::vector<const TFileRect*> fourth = At(pages[3], kPageX);
  ASSERT_EQ(fourth.size(), 1u);
  EXPECT_EQ(fourth[0]->text, "4") << "the second report page goes on with the numbering";
}

// One text field and one digit field share the table of cases. The outcome depends on the value,
// the template, the zero setting, the kind of user and the kind of field, and a row names one
// combination of them.
TEST_F(ReportFieldsTest, FieldsShowEmptyValuesAndValuesThatDoNotFitTheirTemplate) {
  std::unique_ptr<TOMFormAddr> addr = NewFormOf(model_.Type("Строка")->IDT, "Проба", ftReport, fkObject);
  auto* form = Load<TReportForm>(*addr);
  ASSERT_NE(form, nullptr);
  TReportPage* page = form->AddReportPage();
  TReportPanel* main = PutPanel(page, rptMain);
  auto* text = PutField<TReportField>(main, form->DataSource(), Part<TShownPart>(), {0, 0, 250, 50});
  auto* digits = PutField<TReportDigitField>(main, form->DataSource(), Part<TShownPart>(), {0, 50, 200, 100});
  EXPECT_EQ(text->Label()->Text()->Text(), "Значение") << "in design: what it is bound to";
  Session()->SetDesignMode(false);
  // Passes a value in through the test's value source and reads what the label shows afterwards,
  // so the whole way from a changed value to the text is covered.
  auto shown = [](TReportTextFieldCustom* field, std::unique_ptr<TAtomValue> atom) {
    static_cast<TShownPart*>(field->DataPart())->Show(std::move(atom));
    return field->Label()->Text()->Text();
  };
  auto number = [](double x) -> std::unique_ptr<TAtomValue> { return TAtomFloat::CreateFrom(x); };
  // An atom that has its type but no value. It is a different case from the null pointer used in
  // one row below, and both have to be shown as nothing when zeros are hidden.
  auto null_number = []() -> std::unique_ptr<TAtomValue> { return TAtomFloat::Class()->Create(); };
  auto string = [](const char* s) -> std::unique_ptr<TAtomValue> {
    auto atom = TAtomString::Class()->Create();
    atom->SetText(s);
    return atom;
  };
  struct TCase {
    const char* name;
    TReportTextFieldCustom* field;
    bool hide_zero;
    const char* tmpl;
    bool designer;
    // A function and not a ready atom, because Show takes the value over and a fresh one is needed
    // when the row is run.
    std::function<std::unique_ptr<TAtomValue>()> value;
    const char* shown;
  };
  // The value 12.5 fits |n|990.00| and gives 12,50, but has one digit too many before the point
  // for |n|0.00|. For text that does not fit, a user who is no designer sees the raw value in a
  // text field, while the digit field gives ### to that user as well.
  const TCase cases[] = {
      {"hidden zero", text, true, "", true, [&] { return number(0); }, ""},
      {"hidden null", text, true, "", true, null_number, ""},
      {"hidden: no value at all", text, true, "", true, [] { return nullptr; }, ""},
      {"not hidden: zero through the template", text, false, "|n|990.00|", true, [&] { return number(0); }, "0,00"},
      {"hiding shows other values", text, true, "|n|990.00|", true, [&] { return number(12.5); }, "12,50"},
      {"a number too long for the template, designer", text, false, "|n|0.00|", true, [&] { return number(12.5); }, "###"},
      {"does not fit, designer", text, false, "|s|###-######|", true, [&] { return string("123456789"); }, "###"},
      {"does not fit, other user: the raw text", text, false, "|s|###-######|", false,
       [&] { return string("123456789"); }, "123456789"},
      {"does not fit, digit field: always ###", digits, false, "|s|###-######|", false,
       [&] { return string("123456789"); }, "###"},
      {"digit field through its template", digits, false, "|s|000-000|", false, [&] { return string("123-4567"); },
       "123-456"},
  };
  // Kept aside because the rows switch the session between the designer's kind and another one; it
  // is put back after the loop.
  const uint8_t user_kind = Session()->LoginInfo.UserKind;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings are made before the value is shown, as the text is read right after Show and
    // has to be built with the settings of this row.
    c.field->SetHideZeroValue(c.hide_zero);
    c.field->SetTemplate(c.tmpl);
    Session()->LoginInfo.UserKind = c.designer ? user_kind : 1;
    EXPECT_EQ(shown(c.field, c.value()), c.shown);
  }
  Session()->LoginInfo.UserKind = user_kind;
}

TEST_F(ReportFieldsTest, AnImageFieldShowsThePictureOfItsValue) {
  std::unique_ptr<TOMFormAddr> addr = NewFormOf(model_.Type("Строка")->IDT, "Картинки", ftReport, fkObject);
  auto* form = Load<TReportForm>(*addr);
  ASSERT_NE(form, nullptr);
  TReportPage* page = form->AddReportPage();
  TReportPanel* main = PutPanel(page, rptMain);
  auto* image = PutField<TReportImageField>(main, form->DataSource(), Part<TShownPart>(), {0, 0, 250, 250});
  EXPECT_EQ(image->GetPrintPart(), nullptr) << "printed as the label's rectangle with its image";
  EXPECT_EQ(image->Label()->Text()->Text(), "Значение") << "in design: what it is bound to";
  Session()->SetDesignMode(false);
  // Changing the session's mode does not by itself say that this field has redrawn its text, so it
  // is told directly before the label is checked.
  image->ModeChanged();
  EXPECT_EQ(image->Label()->Text()->Text(), "") << "in run mode neither caption nor text";
  TPictureData picture;
  picture.SetSize(40, 20);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      uint8_t* px = picture.Row(y) + static_cast<size_t>(x) * 4;
      // A grey ramp from left to right. The largest value is 39 * 6 = 234, which still fits into a
      // byte; a wider picture would need a smaller step.
      px[0] = px[1] = px[2] = static_cast<uint8_t>(x * 6);
      px[3] = 255;
    }
  // The picture is packed into a cell, the form in which a value holds it. The holder stays in
  // scope until the test ends, so the bytes passed on below remain valid.
  TCellHolder cell(TakeInPicture(picture, 0, 0)->SaveToCell());
  auto part = [&] { return static_cast<TShownPart*>(image->DataPart()); };
  // Wraps raw bytes as the kind of value an image field reads. It serves for a whole picture, for
  // no bytes and for damaged ones, so the three cases differ in nothing but their contents.
  auto external = [](const void* data, int32_t size) {
    auto atom = std::make_unique<TAtomExternal>();
    atom->SetBytes(data, size);
    return atom;
  };
  part()->Show(external(cell.get(), CellSize(cell.get())));
  // Both pointers are checked before the width is read. The width of 40 shows that the picture on
  // the label is the one packed above.
  ASSERT_NE(image->Label()->Image()->Image(), nullptr);
  ASSERT_NE(image->Label()->Image()->Image()->FirstPart().SourceBitmap(), nullptr);
  EXPECT_EQ(image->Label()->Image()->Image()->FirstPart().SourceBitmap()->Header.Width, 40);
  part()->Show(external(nullptr, 0));
  EXPECT_EQ(image->Label()->Image()->Image(), nullptr) << "no bytes: cleared";
  auto text = TAtomString::Class()->Create();
  text->SetText("не картинка");
  // The two failures are told apart by type: a value of the wrong kind is a failed cast, while a
  // value of the right kind with bytes that are no picture raises the library's own exception.
  EXPECT_THROW(part()->Show(std::move(text)), EInvalidCast);
  const std::string damaged = "xyz12345";
  EXPECT_THROW(part()->Show(external(damaged.data(), static_cast<int32_t>(damaged.size()))), EQXException);
}

// The questions are put to the classes, before any field exists, as a designer has to know where a
// field may go and which values it takes before one is made.
TEST_F(ReportFieldsTest, FieldsAreAcceptedForTheirValuesAndPlacedOnlyInReportPanels) {
  std::unique_ptr<TOMFormAddr> addr = NewFormOf(model_.Type("Строка")->IDT, "Размещение", ftReport, fkList);
  auto* form = Load<TReportForm>(*addr);
  ASSERT_NE(form, nullptr);
  TReportPage* page = form->AddReportPage();
  TReportPanel* main = PutPanel(page, rptMain);
  auto* table = Put<TReportTable>(main, [&](TReportTable* t) { t->SetDataSource(form->DataSource()); });
  TReportPanel* line = table->AddPanel(rptLine);
  for (TClass cls : {TReportField::StaticClass(), TReportDigitField::StaticClass(), TReportImageField::StaticClass()}) {
    SCOPED_TRACE(cls->ClassName());
    EXPECT_TRUE(TEditableDataFieldCustom::CanPlaceInOf(cls, main)) << "a report page area";
    EXPECT_TRUE(TEditableDataFieldCustom::CanPlaceInOf(cls, line)) << "a data line";
    EXPECT_FALSE(TEditableDataFieldCustom::CanPlaceInOf(cls, form)) << "the form itself";
    // With no parent at all the answer has to be a plain refusal, not a failure.
    EXPECT_FALSE(TEditableDataFieldCustom::CanPlaceInOf(cls, nullptr));
  }
  struct TCase {
    TAtomClass atom;
    bool text;
  };
  // The last entry has no atom class, the case of a value whose type is not known; neither text
  // field takes it. The image field refuses these four alike, as none of them holds a picture.
  for (const TCase& c : {TCase{TAtomString::Class(), true}, TCase{TAtomFloat::Class(), true},
                         TCase{TAtomLogic::Class(), true}, TCase{nullptr, false}}) {
    TFieldValueInfo info;
    info.AtomClass = c.atom;
    EXPECT_EQ(TEditableDataFieldCustom::AcceptsValueOf(TReportField::StaticClass(), info), c.text);
    EXPECT_EQ(TEditableDataFieldCustom::AcceptsValueOf(TReportDigitField::StaticClass(), info), c.text);
    EXPECT_FALSE(TEditableDataFieldCustom::AcceptsValueOf(TReportImageField::StaticClass(), info));
  }
  std::string caption;
  TEditableDataFieldCustom::FieldKindCaptionOf(TReportDigitField::StaticClass(), caption);
  EXPECT_EQ(caption, "Отчётное поле с поразрядным выводом");
  EXPECT_EQ(TEditableDataFieldCustom::PlacePriorityOf(TReportDigitField::StaticClass()), 3);
  // A new digit field: four square cells of 50.
  auto* digits = Put<TReportDigitField>(line);
  // Put without bounds, so the size seen is the field's own: four cells times 50 is 200.
  EXPECT_EQ(digits->DigitLabel()->BoundsRect(), (TRect{0, 0, 200, 50}));
  // Tells apart the two ways of printing. A digit field needs a part of its own to split its text
  // into cells; the text field below has none.
  EXPECT_EQ(digits->GetPrintPart() != nullptr, true);
  auto* field = Put<TReportField>(line);
  EXPECT_EQ(field->GetPrintPart(), nullptr) << "printed as the label's rectangle";
  EXPECT_EQ(field->Label()->BoundsRect(), (TRect{0, 0, 250, 50}));
}

// Joins two sources as master and slave, then steps them by hand. First come the choices of the
// property page, then the binding on a change of mode, and last the counting itself, which needs
// that binding.
TEST_F(ReportFieldsTest, LineNumbersRestartWhenTheirControllingSourceMovesOn) {
  std::unique_ptr<TOMFormAddr> addr = NewFormOf(model_.Type("Строка")->IDT, "Нумерация", ftReport, fkList);
  auto* form = Load<TReportForm>(*addr);
  ASSERT_NE(form, nullptr);
  auto* slave = dynamic_cast<TClDataSource*>(form->DataSource());
  auto* master = dynamic_cast<TClDataSource*>(form->AddDataSource(true));
  ASSERT_NE(master, nullptr);
  TDSLink* link = new TDSLink();
  // The master is what the automatic choice finds later; without this link there would be nothing
  // to bind.
  link->SetSlave(slave);
  link->SetMaster(master);
  TReportPage* page = form->AddReportPage();
  TReportPanel* main = PutPanel(page, rptMain);
  auto* field = PutField<TReportField>(main, slave, Part<TDPPrintLineNum>([](TDPPrintLineNum& p) { p.SetStartFrom(5); }),
                                       {0, 0, 100, 40});
  auto* number = static_cast<TDPPrintLineNum*>(field->DataPart());
  // The page's two choices.
  TDPPrintLineNumPropPanel panel(nullptr);
  panel.SetDataPart(number);
  panel.LoadValues();
  ASSERT_GE(panel.SourceBox()->GetItems()->Count(), 2);
  // The pairs hold the data of the chosen entry and the index expected in the value source: -1 for
  // no source and 0 for the automatic one. Choosing must only store the index while the form is
  // being designed.
  for (const auto& [index, stored] : {std::pair{-1, -1}, std::pair{0, 0}}) {
    panel.SourceBox()->SelectByData(index);
    panel.ApplyChanges();
    EXPECT_EQ(number->ResetDSIndex(), stored);
    EXPECT_EQ(number->ResetSource(), nullptr) << "nothing bound in design mode";
  }
  // "Не использовать" never resets; "Авто" binds the master once the mode is run mode.
  number->SetResetDSIndex(-1);
  Session()->SetDesignMode(false);
  // The source is bound in ModeChanged and not when the session's mode is set, so each switch in
  // this test is followed by this call before the binding is looked at.
  number->ModeChanged();
  EXPECT_EQ(number->ResetSource(), nullptr);
  // Goes back to design mode for the change of the setting, so that the next switch to run mode
  // meets an automatic choice that has not been bound yet.
  Session()->SetDesignMode(true);
  number->SetResetDSIndex(0);
  Session()->SetDesignMode(false);
  number->ModeChanged();
  // The bound source is kept apart from the stored choice. The index stays 0, so that saving the
  // part would not turn the automatic choice into a fixed one.
  EXPECT_EQ(number->ResetSource(), master);
  EXPECT_EQ(number->ResetDSIndex(), 0) << "the stored choice stays automatic";
  // Rows of the slave count up; the master's next row starts again.
  auto row = [&] {
    // Stands for one row read by the slave: the part counts on the selection change, and the label
    // already shows the new number when the call returns.
    slave->SelectionChanged();
    return field->Label()->Text()->Text();
  };
  EXPECT_EQ(row(), "5");
  EXPECT_EQ(row(), "6");
  EXPECT_EQ(row(), "7");
  // Moving the master changes no number by itself. It makes the next row of the slave start from 5
  // again, where it would have been 8.
  master->SelectionChanged();
  EXPECT_EQ(row(), "5");
  EXPECT_EQ(row(), "6");
  // The rows of a run after what the form showed before: numbered afresh.
  slave->Selection().IsReportPage = true;
  // The count had reached 6. The change of this flag alone starts it again, without any move of
  // the master, so numbers shown while browsing do not run on into the printed report.
  EXPECT_EQ(row(), "5");
  EXPECT_EQ(row(), "6");
  slave->Selection().IsReportPage = false;
  // Back in design the automatic binding is dropped.
  Session()->SetDesignMode(true);
  // Without dropping the binding, the part would keep a pointer to a source while the designer is
  // free to change the links.
  number->ModeChanged();
  EXPECT_EQ(number->ResetSource(), nullptr);
}

// Covers two failures of a different sort: one that only appears while rows are being printed, and
// one that the property page reports at the click of a button.
TEST_F(ReportFieldsTest, PageSumErrors) {
  // A summed value that is no number stops the run.
  std::unique_ptr<TOMFormAddr> addr = NewFormOf(model_.Type("Строка")->IDT, "Сумма слов", ftReport, fkList);
  auto* form = Load<TReportForm>(*addr);
  ASSERT_NE(form, nullptr);
  TReportPage* page = form->AddReportPage();
  page->PageControl()->SetPageSize(1000, 1000);
  page->PageControl()->SetPrintSpace({100, 100, 900, 900});
  TReportPanel* main = PutPanel(page, rptMain);
  main->Item()->SetBoundsRect({0, 0, 800, 140});
  auto* table = Put<TReportTable>(main, [&](TReportTable* t) { t->SetDataSource(form->DataSource()); });
  TReportPanel* line = table->AddPanel(rptLine);
  TReportPanel* footer = table->AddPanel(rptFooter);
  table->Item()->SetBoundsRect({0, 0, 800, 140});
  PutField<TReportField>(line, form->DataSource(), TDPAttr::CreateFor(Attr("Наименование")), {0, 0, 300, 40});
  // The sum is bound to the name attribute, whose values are texts such as "товар 1". Designing,
  // saving and loading raise no error; it comes from the first value that has to be added.
  auto* sum = PutField<TReportField>(footer, form->DataSource(),
                                     Part<TDPPrintAttrSumm>([&](TDPPrintAttrSumm& p) { p.SetAttrAddr(Attr("Наименование")); }),
                                     {0, 0, 300, 50});
  std::string target;
  sum->DataPart()->GetTargetCaption(target);
  EXPECT_EQ(target, "Сумма \"Наименование\"");
  TCustomScenarioEntity::FreeEntity(form);
  Session()->SetDesignMode(false);
  form = Load<TReportForm>(*addr);
  ASSERT_NE(form, nullptr);
  EXPECT_THROW(form->Run(), EInvalidCast);
  EXPECT_FALSE(FileExists(ReportFile("Сумма слов"))) << "run stopped, no file";
  // A run that ends with an exception has to leave the desktop usable, so the panel must be
  // enabled afterwards just as after a run that succeeded.
  EXPECT_TRUE(Session()->DesktopPanel()->Enabled());

  // The attribute chosen for a source without a class.
  TDPPrintAttrSumm part(nullptr);
  // Part and page are made by hand and the part has no data source, so there is no class from
  // which attributes could be offered. The message is checked because the exception type alone is
  // shared by many errors.
  TDPPrintAttrSummPropPanel panel(nullptr);
  panel.SetDataPart(&part);
  try {
    panel.AttrButtonClick();
    ADD_FAILURE() << "no error";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), "В источнике данных не назначен класс");
  }
}

// The page sum's page: the attribute dialog shows the reference along which the source reads its
// master with its elements flipped; a functional's near and far parameters show only where it
// declares them, are stored from their texts and shown again; a text its type refuses leaves the
// value source as it was; a functional without parameters drops them.
TEST_F(ReportFieldsTest, ThePageSumPageChoosesTheAttributeAndTheFunctionalsParameters) {
  // Follows one sum through its page: the attribute from a modal dialog, then the functional with
  // its parameters, then storing and reading back, and finally a refused text and the removal of
  // the parameters.
  std::unique_ptr<TOMFormAddr> addr = NewFormOf(model_.Type("Строка")->IDT, "Строки накладной", ftReport, fkList);
  auto* form = Load<TReportForm>(*addr);
  ASSERT_NE(form, nullptr);
  auto* lines = dynamic_cast<TClDataSource*>(form->DataSource());
  auto* invoices = dynamic_cast<TClDataSource*>(form->AddDataSource(true));
  ASSERT_NE(invoices, nullptr);
  const std::unique_ptr<TOMAttrAddr> document = Attr("Документ");
  TDSLink* link = new TDSLink();
  link->SetSlave(lines);
  link->SetMaster(invoices);
  // Names the reference through which a line finds its invoice. The count after it makes sure that
  // the link is known to the source before the dialog is opened, since the flipped elements depend
  // on it.
  link->SetSlaveRefAddr(document.get());
  ASSERT_EQ(lines->GetMasterLinkRefs()->Count(), 1);
  TReportPanel* main = PutPanel(form->AddReportPage(), rptMain);
  auto* field = PutField<TReportField>(main, lines, Part<TDPPrintAttrSumm>(), {0, 0, 100, 40});
  auto* sum = static_cast<TDPPrintAttrSumm*>(field->DataPart());
  TDPPrintAttrSummPropPanel panel(nullptr);
  panel.SetDataPart(sum);
  panel.LoadValues();
  // No functional has been chosen yet, so there are no parameters to ask for and both edits have
  // to be hidden.
  EXPECT_FALSE(panel.NearParamEdit()->Visible());
  EXPECT_FALSE(panel.FarParamEdit()->Visible());

  auto* later = new TLater(app_->MainForm());
  later->SetBounds(0, 0, 1, 1);
  later->SetParent(app_->MainForm());
  std::vector<int32_t> elements;
  const std::unique_ptr<TOMAttrAddr> name = Attr("Наименование");
  // Arranged before the button is pressed, because the click does not return until the modal
  // dialog is closed. The function runs while the dialog is open, reads its tree, selects the
  // attribute and confirms.
  later->Run([&] {
    auto* dialog = FindModal<TOMSelectEntityDialog>(app_->MainForm());
    // If the dialog did not open, nothing is recorded, and the checks after the click fail on the
    // empty list.
    if (dialog == nullptr) return;
    if (TQXCustomTreeItem* ref = FindTreeItemOfEntity(*dialog->Tree(), document.get())) {
      // The children are read after expanding, so that an item which fills itself only when opened
      // has them by then.
      ref->SetExpanded(true);
      for (int32_t i = 0; i < ref->GetChildCount(); ++i)
        elements.push_back(dynamic_cast<const TOMAttrAddr*>(GetControlEntity(ref->Children()->GetItem(i)))->Elem);
    }
    if (TQXCustomTreeItem* item = FindTreeItemOfEntity(*dialog->Tree(), name.get())) dialog->Tree()->SetSelected(item);
    // Ends the dialog through its own action, as a user would, and thereby lets the waiting click
    // return.
    dialog->OkAction()->Execute();
  });
  panel.AttrButtonClick();
  EXPECT_EQ(elements, (std::vector<int32_t>{-1, 1, 2})) << "the master's reference flipped";
  ASSERT_NE(panel.EditedAttr(), nullptr);
  EXPECT_TRUE(panel.EditedAttr()->Equals(*name));
  EXPECT_EQ(panel.FuncBox()->GetSelectedData(), 0);

  // Looks an entry up by its caption, so the test does not depend on the order of the list. False
  // means that the caption is not there, and the callers assert on it instead of going on with the
  // old choice.
  const auto select = [](TDPPrintAttrSummPropPanel& page, const std::string& caption) {
    TQXTreeItemList* items = page.FuncBox()->GetItems();
    for (int32_t i = 0; i < items->Count(); ++i)
      if (static_cast<TQXTreeItem*>(items->GetItem(i))->Caption() == caption) {
        page.FuncBox()->SetSelected(items->GetItem(i));
        return true;
      }
    return false;
  };
  struct Case {
    const char* functional;
    bool near, far;
  };
  // The rows climb from no parameter through one to two, and the last choice stays selected after
  // the loop. The rest of the test works with it, so a row added at the end would change what is
  // stored below.
  for (const Case& c : std::vector<Case>{{"Равно", false, false},
                                         {"Равно с ключом", true, false},
                                         {"Равно с блокировкой по номеру элемента массива", true, true}}) {
    SCOPED_TRACE(c.functional);
    // Without a leftover text the check for an empty edit would also pass if the page cleared
    // nothing.
    panel.NearParamEdit()->Text()->SetText("stale");
    ASSERT_TRUE(select(panel, c.functional));
    EXPECT_EQ(panel.NearParamEdit()->Visible(), c.near);
    EXPECT_EQ(panel.FarParamEdit()->Visible(), c.far);
    EXPECT_EQ(panel.NearParamEdit()->Text()->Text(), "") << "a change of functional clears the texts";
  }
  // The type is looked up in the model and its name is used in the expected label, so that the
  // test does not fix how the type is called.
  const TType* number = MDecl()->Types->ByID(14);
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(GetControlLabel(panel.NearParamEdit())->Text()->Text(), "Номер элемента массива (" + number->Name + ")");
  // The texts are typed after the last change of functional, as such a change would wipe them. Two
  // different values show near and far swapped.
  panel.NearParamEdit()->Text()->SetText("2");
  panel.FarParamEdit()->Text()->SetText("3");
  panel.PageBox()->SetChecked(true);
  // The page has lived without a window until now; it is put into the main form for the picture
  // only.
  panel.SetParent(app_->MainForm());
  panel.SetBounds(10, 10, 420, 400);
  panel.SetVisible(true);
  Application->ProcessMessages();
  std::filesystem::create_directories(TestOutputDir());
  EXPECT_TRUE(SaveWindowScreenshot(&panel, TestOutputDir() + "/page_sum_page.png"));
  panel.ApplyChanges();
  // The functional's number is read from the box and compared later, not written into the test,
  // because only its caption is known here.
  const int32_t by_elem = static_cast<int32_t>(panel.FuncBox()->GetSelectedData());
  EXPECT_TRUE(sum->AttrAddr()->Equals(*name));
  EXPECT_EQ(sum->OutFunc(), by_elem);
  EXPECT_TRUE(sum->ClearOnPageChange());
  ASSERT_NE(sum->Context().OutFuncNearParam(), nullptr);
  ASSERT_NE(sum->Context().OutFuncFarParam(), nullptr);
  // The typed text 2 has become a value of the parameter's declared type. The null checks above
  // come first, since these lines follow the pointers.
  EXPECT_EQ(sum->Context().OutFuncNearParam()->TypeId, 14);
  EXPECT_EQ(ValText(sum->Context().OutFuncNearParam()->Value()), "2");
  EXPECT_EQ(ValText(sum->Context().OutFuncFarParam()->Value()), "3");

  // Stored and read back, the page shows them again.
  TObjMaker maker = TObjMaker::CreateNew();
  sum->SaveToMaker(maker);
  TDPPrintAttrSumm loaded(nullptr);
  loaded.LoadFromMaker(maker);
  // The source is given by hand, as this part belongs to no field. The page needs it before its
  // values are loaded in order to know the attributes.
  loaded.SetDataSource(lines);
  TDPPrintAttrSummPropPanel again(nullptr);
  again.SetDataPart(&loaded);
  again.LoadValues();
  EXPECT_EQ(again.FuncBox()->GetSelectedData(), by_elem);
  EXPECT_EQ(again.NearParamEdit()->Text()->Text(), "2");
  EXPECT_EQ(again.FarParamEdit()->Text()->Text(), "3");
  EXPECT_TRUE(again.PageBox()->Checked());
  // A text the number cannot read: the error, the value source as it was.
  again.NearParamEdit()->Text()->SetText("два");
  // The box is changed along with the unreadable text. If the page stored its settings one by one,
  // this one could get through before the error; the check below that the flag is still set rules
  // that out.
  again.PageBox()->SetChecked(false);
  EXPECT_ANY_THROW(again.ApplyChanges());
  ASSERT_NE(loaded.Context().OutFuncNearParam(), nullptr);
  EXPECT_EQ(ValText(loaded.Context().OutFuncNearParam()->Value()), "2");
  EXPECT_TRUE(loaded.ClearOnPageChange());
  // A functional without parameters drops them.
  ASSERT_TRUE(select(again, "Равно"));
  // Works although the text in the near edit could not be read a moment ago: choosing another
  // functional empties the edits, and this one reads neither.
  again.ApplyChanges();
  EXPECT_EQ(loaded.Context().OutFuncNearParam(), nullptr);
  EXPECT_EQ(loaded.Context().OutFuncFarParam(), nullptr);
  // Both pages hold pointers to value sources they do not own, so these are taken away before the
  // pages and parts are destroyed.
  again.SetDataPart(nullptr);
  panel.SetDataPart(nullptr);
  // The panel is a local object with the main form as its parent; it leaves the form before it
  // goes out of scope.
  panel.SetParent(nullptr);
}

}  // namespace
}  // namespace qx::test
