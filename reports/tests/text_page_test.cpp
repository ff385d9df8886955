// Text-report pages on a report form of a local designer session: the one empty line a page keeps
// at its end (at once and deferred), what lines and labels print, children that print nothing, the
// drag that reorders elements and lines, the row and column layout of the design controls, the
// line-feed button, a stored and loaded page, the generation of a page into its file (read back by
// iconv) with the notice and quick print, and a picture of a page in design.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "controls/dialogs/notification.h"
#include "controls/widgets/small_widgets.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "platform/codepage.h"
#include "platform/ui/graphics.h"
#include "reports/controls/report_form.h"
#include "reports/graphic/report_generation.h"
#include "reports/tests/quick_print_stub.h"
#include "reports/tests/report_session.h"
#include "reports/tests/written_files.h"
#include "reports/text/print_context.h"
#include "reports/text/quick_print.h"
#include "reports/text/text_controls.h"
#include "reports/text/text_page.h"
#include "runtime/core/app_signals.h"

namespace qx::test {
namespace {

namespace fs = std::filesystem;

// Names the output file (and its code page) when it prints, as a report's file element does.
class TFileNameElement : public TScenarioEntity, public IRepTextElement {
  QX_CLASS(TFileNameElement, TScenarioEntity)

public:
  explicit TFileNameElement(TComponent* owner) : TScenarioEntity(owner) {}
  void PrintTo(TRTPrintContextCustom& context) override {
    // The code page is given first because naming the file is what creates it.
    context.SetEncoding(Encoding);
    context.SetFileName(Name);
  }
  std::string Name;
  uint8_t Encoding = kTextEncodingWindows;
};

// An element whose printing fails.
class TFailingElement : public TScenarioEntity, public IRepTextElement {
  QX_CLASS(TFailingElement, TScenarioEntity)

public:
  explicit TFailingElement(TComponent* owner) : TScenarioEntity(owner) {}
  // Arrives at the caller as an EQXException with this text, which the error test compares.
  void PrintTo(TRTPrintContextCustom&) override { RaiseError("the element failed"); }
};

// A child that is no text element.
class TSilentEntity : public TScenarioEntity {
  // Does not implement IRepTextElement, which is what makes the printing of children pass over it.
  QX_CLASS(TSilentEntity, TScenarioEntity)

public:
  explicit TSilentEntity(TComponent* owner) : TScenarioEntity(owner) {}
};

// Gives each test a report form with a new text page and a stub in place of quick print. The tests
// build lines and labels as entities, then compare three views of them: the entities (PageText),
// the design controls (ItemText and the bounds) and the printed output (Printed or the written
// file).
class TextPageTest : public ReportSessionFixture {
protected:
  void RegisterPlugins() override {
    ReportSessionFixture::RegisterPlugins();
    QuickPrintInitialize();
    RepTextPageInitialize();
  }
  void SetUp() override {
    ReportSessionFixture::SetUp();
    root_ = ExcludeTrailingPathDelimiter(StartupDir()) + "/text pages";
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Comes after the folder has been emptied, since the stub works in it: the path handed to
    // quick print ends up in root_ + "/printed". TearDown pops the mode and removes the settings
    // file again.
    InstallQuickPrintStub(root_);
    addr_ = NewForm("Накладная", ftReport);
    form_ = Load<TReportForm>(*addr_);
    ASSERT_NE(form_, nullptr);
    form_->Window()->SetBounds(10, 10, 900, 640);
    ASSERT_TRUE(form_->AddTextPageAction()->Enabled());
    page_ = dynamic_cast<TRepTextPage*>(form_->AddTextPage());
    ASSERT_NE(page_, nullptr);
  }
  void TearDown() override {
    PopQuickPrintMode();
    fs::remove(GetQuickPrintSettingsFileName());
    if (NotificationWindow() != nullptr) delete NotificationWindow();
    RepTextPageFinalize();
    std::error_code error;
    fs::remove_all(root_, error);
    ReportSessionFixture::TearDown();
  }

  // Gives null when the child at the index is not a line. Like PageText it reads whatever page_
  // points to at the moment, which the loading test uses to look at a copy.
  TRepTextLine* Line(int index) const { return dynamic_cast<TRepTextLine*>(page_->GetChild(index)); }
  TRepTextLabel* PutLabel(TScenarioEntity* line, const std::string& text) {
    auto* label = Put<TRepTextLabel>(line);
    label->SetText(text);
    return label;
  }
  // A line appended to the page holding labels of these texts.
  TRepTextLine* PutLine(const std::vector<std::string>& texts, bool line_feed = true) {
    // Put appends, so lines stand in the order of the calls. With no texts the line stays empty,
    // and normalizing treats it as such.
    auto* line = Put<TRepTextLine>(page_);
    line->SetLineFeed(line_feed);
    for (const std::string& text : texts) PutLabel(line, text);
    return line;
  }
  // The page as text: per line its labels' texts joined by ",", "-" after a line without line feed.
  std::string PageText() const {
    // For example "A,B,C|D|" is a line of three labels, a line of one and an empty last line; a
    // page with a single empty line gives "". A child of a line that is not a label shows as "?".
    std::string text;
    for (int i = 0; i < page_->GetChildCount(); ++i) {
      TCustomScenarioEntity* child = page_->GetChild(i);
      text += i > 0 ? "|" : "";
      for (int j = 0; j < child->GetChildCount(); ++j) {
        auto* label = dynamic_cast<TRepTextLabel*>(child->GetChild(j));
        text += (j > 0 ? "," : "") + (label != nullptr ? label->Text() : std::string("?"));
      }
      if (auto* line = dynamic_cast<TRepTextLine*>(child); line != nullptr && !line->LineFeed()) text += "-";
    }
    return text;
  }
  // The labels' texts in the order of the line control's content items.
  static std::string ItemText(TRepTextContainerCtlCustom* control) {
    // Reads the controls, not the entities, so comparing it with PageText shows whether the two
    // orders agree. Items that are not labels are skipped.
    std::string text;
    for (TQXReportItem* item : control->ContentChildren())
      if (auto* label = dynamic_cast<TQXCustomReportLabel*>(item)) text += (text.empty() ? "" : ",") + label->Text()->Text();
    return text;
  }
  // The page's output printed into memory.
  std::string Printed(TCustomScenarioEntity& entity) const {
    TTempContext context;
    // Prints the children of the entity, not the entity itself. For a page this includes the line
    // feeds of its lines, but for a line its own line feed is left out, so a line holding B and C
    // gives "BC" here and "BC\r\n" from PrintTo.
    PrintTextChildren(entity, context);
    return context.Text();
  }
  static std::string Notice() {
    TQXPopupWindow* window = NotificationWindow();
    if (window == nullptr) return "";
    return window->TitlePanel()->Text()->Text() + " " + window->MessagePanel()->Text()->Text();
  }
  // The file in which the stub leaves the path it was given, followed by "\n". Tests remove it
  // before a run so that an earlier run's file is not taken for a new one.
  std::string QuickPrinted() const { return root_ + "/printed"; }

  std::string root_;
  std::unique_ptr<TOMFormAddr> addr_;
  TReportForm* form_ = nullptr;
  TRepTextPage* page_ = nullptr;
};

TEST_F(TextPageTest, ANewPageKeepsOneEmptyLineAndGetsAnotherOnceItsLineHoldsAnElement) {
  EXPECT_EQ(page_->GetDesignKind(), 4);
  EXPECT_EQ(page_->State() & (StFormShown | StForm), StFormShown | StForm);
  EXPECT_EQ(form_->GetChild(0), page_);
  ASSERT_NE(page_->PageControl(), nullptr);
  EXPECT_EQ(page_->GetVisual(), page_->PageControl());
  ASSERT_EQ(page_->GetChildCount(), 1) << "a new page has exactly one line";
  TRepTextLine* line = Line(0);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->GetContainerKind(), 2);
  EXPECT_EQ(TCustomScenarioEntity::GetEntityDesignKind(line), 4);

  PutLabel(line, "Итого");
  PutLabel(line, "руб.");
  EXPECT_EQ(page_->GetChildCount(), 1) << "the new empty line is added later";
  // Two labels were placed but only one call is waiting, so placing many elements does not queue
  // many normalizations.
  EXPECT_EQ(AppSignals()->CallsInFlight(page_), 1) << "one pending call per page";
  // Runs the deferred call. Until messages are processed the page has no empty last line, so the
  // tests that need one pump first.
  Application->ProcessMessages();
  ASSERT_EQ(page_->GetChildCount(), 2);
  EXPECT_EQ(PageText(), "Итого,руб.|");
  EXPECT_EQ(page_->PageControl()->GetItemCount(), 2);
  // Adding the empty line must not set off another addition, or the page would grow with each
  // round of messages.
  Application->ProcessMessages();
  EXPECT_EQ(page_->GetChildCount(), 2) << "a normal page stays as it is";
}

// Only empty lines at the end are counted. A missing one is added and surplus ones are freed from
// the last backwards, so one full line and three empty ones become "A|" with two lines freed.
// Empty lines above a full one belong to the layout and stay.
TEST_F(TextPageTest, NormalizingLeavesExactlyOneTrailingEmptyLine) {
  const struct {
    const char* what;
    std::vector<std::vector<std::string>> lines;  // the lines after the page's own first line is freed
    const char* expected;
    int freed;  // of the lines made, from the last
  } cases[] = {
      {"no lines at all", {}, "", 0},
      {"three trailing empty lines", {{"A"}, {}, {}, {}}, "A|", 2},
      {"a full last line", {{"A"}, {"B"}}, "A|B|", 0},
      {"empty lines before a full one stay", {{}, {}, {"B"}, {}}, "||B|", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Frees the page's own first line too, so each row starts from no lines at all.
    page_->FreeChildren();
    std::vector<TRepTextLine*> made;
    for (const auto& texts : c.lines) made.push_back(PutLine(texts));
    // The lines may be gone after normalizing, so their pointers serve only as keys to ask the
    // watch and are not dereferenced.
    TFreeWatch watch;
    for (TRepTextLine* line : made) watch.Watch(line);
    // Called directly while the calls queued by placing the elements are still waiting; those run
    // in ProcessMessages below and must find nothing left to do.
    page_->NormalizeLines();
    EXPECT_EQ(PageText(), c.expected);
    // With four lines made and two freed, indexes 2 and 3 must be gone and 0 and 1 still there.
    for (int i = 0; i < static_cast<int>(made.size()); ++i)
      EXPECT_EQ(watch.WasFreed(made[i]), i >= static_cast<int>(made.size()) - c.freed) << "line " << i;
    EXPECT_FALSE(page_->Normalizing());
    EXPECT_EQ(page_->PageControl()->GetItemCount(), page_->GetChildCount());
    Application->ProcessMessages();
    EXPECT_EQ(PageText(), c.expected) << "the deferred runs change nothing more";
  }
}

TEST_F(TextPageTest, LinesPrintTheirElementsAndTheirLineFeed) {
  page_->FreeChildren();
  // Messages are not processed in this test, so no empty last line is added and the page's output
  // ends with the single line feed of the second line.
  TRepTextLine* a = PutLine({"A"}, false);
  TRepTextLine* b = PutLine({"B"});
  // Children that are no text element print nothing and raise nothing, in lines and on the page.
  Put<TSilentEntity>(b);
  PutLabel(b, "C");
  Put<TSilentEntity>(page_);
  const struct {
    const char* what;
    TCustomScenarioEntity* entity;
    std::string expected;
  } cases[] = {
      {"a line without line feed, then a line", page_, "ABC\r\n"},
      {"the line without line feed alone", a, "A"},
      {"a line with a child that prints nothing", b, "BC"},
  };
  for (const auto& c : cases) EXPECT_EQ(Printed(*c.entity), c.expected) << c.what;
  TTempContext context;
  // PrintTo on the line itself adds the line feed that printing its children leaves out.
  b->PrintTo(context);
  EXPECT_EQ(context.Text(), "BC\r\n");
}

// A click needs both the press and the release inside the button. Moving out while holding lifts
// the button, and releasing there leaves the line feed as it was.
TEST_F(TextPageTest, TheLineFeedButtonTogglesTheLineFeedAndItsImage) {
  TRepTextLine* line = Line(0);
  TRepTextLineCtl* control = line->LineControl();
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->Caption, "Строка");
  TRepButton* button = control->Button();
  EXPECT_EQ(button->Image()->ImageName(), "newline");
  // The coordinates are relative to the button, which is 80 wide here, so 10 lies inside and 500
  // outside.
  button->MouseDown(mbLeft, {}, 10, 10);
  EXPECT_TRUE(button->Pressed());
  button->MouseMove({}, 500, 10);
  EXPECT_FALSE(button->Pressed()) << "pressed only while the pointer is inside";
  button->MouseUp(mbLeft, {}, 500, 10);
  EXPECT_TRUE(line->LineFeed()) << "a release outside does not click";
  button->MouseDown(mbLeft, {}, 10, 10);
  button->MouseUp(mbLeft, {}, 10, 10);
  EXPECT_FALSE(line->LineFeed());
  EXPECT_EQ(button->Image()->ImageName(), "newline_off");
  button->MouseDown(mbLeft, {}, 10, 10);
  button->MouseUp(mbLeft, {}, 10, 10);
  EXPECT_TRUE(line->LineFeed());
  EXPECT_EQ(button->Image()->ImageName(), "newline");
}

// The row of a line and the column of the page: extents, margins and the button's place.
TEST_F(TextPageTest, LinesLayTheirElementsOutInARowAndThePageStacksTheLines) {
  TRepTextLine* line = Line(0);
  TRepTextLineCtl* control = line->LineControl();
  // The width of 460 is 10 + 300 + 150 and the height of 70 is 10 + 50 + 10, the same sums as
  // checked below for a filled line, with 300 x 50 in place of the elements.
  EXPECT_EQ(control->BoundsRect(), (TRect{30, 30, 490, 100})) << "an empty line: 300 x 50 and the margins, at the print space";
  // Its right edge stays 10 short of the line's: 460 - 10 = 450.
  EXPECT_EQ(control->Button()->BoundsRect(), (TRect{370, 0, 450, 70}));
  TRepTextLabel* first = PutLabel(line, "Итого");
  TRepTextLabel* second = PutLabel(line, "к оплате:");
  // Also adds the empty second line, which the stacking checks below rely on.
  Application->ProcessMessages();
  const TRect a = first->ElemControl()->BoundsRect(), b = second->ElemControl()->BoundsRect();
  const TSize ea = first->ElemControl()->GetContentExtent(), eb = second->ElemControl()->GetContentExtent();
  // Each element keeps its own width but takes the height of the tallest in the row.
  EXPECT_EQ(a, (TRect{10, 10, 10 + ea.cx, 10 + std::max(ea.cy, eb.cy)}));
  EXPECT_EQ(b, (TRect{a.Right, 10, a.Right + eb.cx, a.Bottom})) << "the next follows directly, as high as the row";
  const TRect l = control->BoundsRect();
  EXPECT_EQ(l.Right - l.Left, 10 + ea.cx + eb.cx + 150);
  EXPECT_EQ(l.Bottom - l.Top, 10 + a.Bottom - a.Top + 10);
  EXPECT_EQ(control->Button()->BoundsRect().Right, l.Right - l.Left - 10);
  // A longer text widens its element and the line, and the elements after it move on.
  second->SetText("к оплате всего по накладной:");
  // Checked without processing messages: changing the text lays the line out again at once.
  EXPECT_GT(second->ElemControl()->BoundsRect().Right, b.Right);
  EXPECT_GT(control->BoundsRect().Right, l.Right);
  // The page: lines stacked from (30, 30), the page the content plus 61, the print space the content.
  TRepTextPageCtl* page = page_->PageControl();
  ASSERT_EQ(page_->GetChildCount(), 2);
  const TRect line1 = Line(0)->LineControl()->BoundsRect(), line2 = Line(1)->LineControl()->BoundsRect();
  EXPECT_EQ(line1.Left, 30);
  EXPECT_EQ(line1.Top, 30);
  // Lines touch, with no gap between them, and share the left edge whatever their widths.
  EXPECT_EQ(line2.Top, line1.Bottom);
  EXPECT_EQ(line2.Left, 30);
  // Bounds are measured from the page's corner, so the 30 before the print space is taken off to
  // get the size of the content.
  const int32_t width = std::max(line1.Right, line2.Right) - 30, height = line2.Bottom - 30;
  EXPECT_EQ(page->PageSize(), (TSize{width + 61, height + 61}));
  EXPECT_EQ(page->PrintSpace(), (TRect{30, 30, 30 + width, 30 + height}));
  EXPECT_TRUE(page->SingleSelect);
  EXPECT_EQ(page->Options(), 0);
}

// A container with a header stacks the lines it holds, each as wide as the widest; collapsed it
// hides them and keeps only its header.
TEST_F(TextPageTest, HeaderContainersStackTheirLinesAndCollapse) {
  // The controls are built directly, with no entities behind them, so this test covers the layout
  // alone.
  auto* box = new TRepTextContainerCtl();
  box->CaptionLabel()->Text()->SetText("Если оплачено");
  box->Properties()->SetParent(page_->PageControl());
  // The direction follows from the content: an empty container counts as a row and becomes a
  // column once it holds lines.
  EXPECT_FALSE(box->IsVertical());
  const int32_t caption = box->CaptionLabel()->GetContentExtent().cx;
  ASSERT_GT(caption, 0);
  // The height of 60 is the header's 50 and a bottom margin of 10. The width is the caption plus
  // 120.
  EXPECT_EQ(box->GetContentExtent(), (TSize{caption + 20 + 100, 60})) << "empty: its header alone";
  auto* first = new TRepTextLineCtl();
  first->Properties()->SetParent(box);
  auto* second = new TRepTextLineCtl();
  second->Properties()->SetParent(box);
  auto* element = new TRepTextElemCtl();
  element->Text()->SetText("долг");
  element->Properties()->SetParent(second);
  EXPECT_TRUE(box->IsVertical()) << "a container of lines is a column";
  const TSize a = first->GetContentExtent(), b = second->GetContentExtent();
  // Both lines take the width of the wider one, so the line without elements is not left narrower
  // than its neighbour.
  const int32_t width = std::max(a.cx, b.cx);
  EXPECT_EQ(first->BoundsRect(), (TRect{10, 50, 10 + width, 50 + a.cy}));
  EXPECT_EQ(second->BoundsRect(), (TRect{10, 50 + a.cy, 10 + width, 50 + a.cy + b.cy}));
  const TSize open = box->GetContentExtent();
  // The header sets a least width: with a long caption the container is wider than its lines need,
  // otherwise it is the widest line and a margin of 10 on each side.
  EXPECT_EQ(open, (TSize{std::max(width + 20, caption + 120), 50 + a.cy + b.cy + 10}));
  EXPECT_EQ(box->BoundsRect().Right - box->BoundsRect().Left, open.cx) << "the container takes its extent";
  EXPECT_EQ(box->BoundsRect().Bottom - box->BoundsRect().Top, open.cy);

  int deleted = 0;
  // The handler holds a reference to the local counter, so the button must not be clicked after
  // this test's scope ends; the box is deleted at the end of it.
  TRepButton* remove = box->AddHeaderButton("res>delete", [&] { ++deleted; });
  // Header buttons are squares of 45 set in by 2, hence 2 to 47 on the left and the same distance
  // from the right edge. The caption begins where the expand button ends.
  EXPECT_EQ(box->ExpandButton()->BoundsRect(), (TRect{2, 2, 47, 47}));
  EXPECT_EQ(remove->BoundsRect(), (TRect{open.cx - 47, 2, open.cx - 2, 47})) << "header buttons from the right";
  EXPECT_EQ(box->CaptionLabel()->BoundsRect().Left, 47);
  EXPECT_EQ(box->ExpandButton()->Image()->ImageName(), "res>ctl_scroll_down");
  remove->MouseDown(mbLeft, {}, 5, 5);
  remove->MouseUp(mbLeft, {}, 5, 5);
  EXPECT_EQ(deleted, 1);

  box->ExpandButton()->MouseDown(mbLeft, {}, 5, 5);
  box->ExpandButton()->MouseUp(mbLeft, {}, 5, 5);
  EXPECT_FALSE(box->Expanded());
  // Collapsing hides the lines but keeps them in the container, so expanding can bring them back.
  EXPECT_FALSE(first->Properties()->GetVisible());
  EXPECT_FALSE(second->Properties()->GetVisible());
  EXPECT_EQ(box->ExpandButton()->Image()->ImageName(), "res>ctl_scroll_right");
  EXPECT_EQ(box->BoundsRect().Bottom - box->BoundsRect().Top, 60) << "collapsed: the header and the bottom margin";
  auto* third = new TRepTextLineCtl();
  third->Properties()->SetParent(box);
  EXPECT_FALSE(third->Properties()->GetVisible()) << "a line added while collapsed stays hidden";
  box->ToggleExpanded();
  EXPECT_TRUE(second->Properties()->GetVisible());
  EXPECT_TRUE(third->Properties()->GetVisible());
  // The line added while collapsed was not measured then; once expanded it adds its own height to
  // the earlier one.
  EXPECT_EQ(box->BoundsRect().Bottom - box->BoundsRect().Top, open.cy + third->GetContentExtent().cy);
  delete box;
}

// A button with its face is drawn with the button skin, another way while pressed; one without
// face or frame leaves what lies under it.
TEST_F(TextPageTest, AButtonWithItsFaceLooksPressedWhileHeld) {
  // The button stands alone, without a parent or a line, so its bounds and the screen rectangle it
  // is painted into are both set by hand.
  TRepButton button;
  button.SetBoundsRect({0, 0, 400, 200});
  const TRect screen{0, 0, 200, 100};
  button.SetScreenRect(screen);
  // Paints the button in its present state over white and returns the colour of one pixel, so
  // "255,255,255" means that nothing was drawn there. A new bitmap each time keeps an earlier
  // state from showing through.
  auto quarter = [&] {
    TBitmap pixels(200, 100);
    pixels.Canvas()->Brush()->SetColor(clWhite);
    pixels.Canvas()->FillRect(screen);
    button.Paint(*pixels.Canvas(), screen);
    // A quarter down: the gradient runs the other way while pressed.
    const uint8_t* p = pixels.ScanLine(25) + 4 * 100;
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
  };
  const std::string up = quarter();
  EXPECT_NE(up, "255,255,255") << "the face is drawn";
  button.MouseDown(mbLeft, {}, 10, 10);
  const std::string down = quarter();
  EXPECT_NE(down, up);
  // The button is still held, but 1000 lies beyond its width of 400, so it is drawn as released;
  // coming back inside presses it again.
  button.MouseMove({}, 1000, 10);
  EXPECT_EQ(quarter(), up) << "the pointer left it";
  button.MouseMove({}, 10, 10);
  EXPECT_EQ(quarter(), down);
  button.MouseUp(mbLeft, {}, 10, 10);
  EXPECT_EQ(quarter(), up);
  // Both must be off for nothing to be painted.
  button.ShowFace = false;
  button.ShowFrame = false;
  EXPECT_EQ(quarter(), "255,255,255");
}

TEST_F(TextPageTest, DroppingAnItemReordersTheItemsAndTheEntities) {
  page_->FreeChildren();
  TRepTextLine* line = PutLine({"A", "B", "C"});
  PutLine({"D"});
  // The empty last line is added now, so it cannot appear between the drops and change the
  // expected texts.
  Application->ProcessMessages();
  ASSERT_EQ(PageText(), "A,B,C|D|");
  // Takes the index in the present order, not in the order of creation, because each drop changes
  // which label stands where.
  auto label_item = [&](int index) { return static_cast<TRepTextLabel*>(line->GetChild(index))->ElemControl(); };
  // Each drop moves the element's item to a rectangle of its own width whose centre is at x.
  const struct {
    const char* what;
    int element;
    int32_t centre_x;  // relative to the left of the first element
    const char* expected;
  } cases[] = {
      {"the second left of the first's right edge", 1, 10, "B,A,C|D|"},
      {"the first beyond the last's right edge: nothing moves", 0, 100000, "B,A,C|D|"},
      {"the last onto the middle of the first", 2, 1, "C,B,A|D|"},
      {"the first onto the last", 0, -1, "B,A,C|D|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TQXReportItem* item = label_item(c.element);
    const TRect first = label_item(0)->GetPageRect();
    const TRect own = item->GetPageRect();
    const int32_t half = (own.Right - own.Left) / 2;
    // -1: the centre of the last element.
    int32_t x = first.Left + c.centre_x;
    if (c.centre_x < 0) {
      const TRect last = label_item(line->GetChildCount() - 1)->GetPageRect();
      x = (last.Left + last.Right) / 2;
    }
    // Setting the page bounds is what acts as the drop: the position decides the new order, and
    // the item does not stay where it was put but is laid out in the row again.
    item->SetPageBounds({x - half, own.Top, x - half + (own.Right - own.Left), own.Bottom});
    EXPECT_EQ(PageText(), c.expected);
    // The labels are single letters, so the first five characters are exactly the first line's
    // three texts with their commas.
    EXPECT_EQ(ItemText(line->LineControl()), std::string(c.expected).substr(0, 5)) << "items in step with entities";
    // The row starts at the margin of 10, and each item begins where the one before ends. This
    // holds also after the drop that moves nothing, where the item must return to its place.
    int32_t left = 10;
    for (TQXReportItem* content : line->LineControl()->ContentChildren()) {
      EXPECT_EQ(content->BoundsRect().Left, left) << "laid out again in the new order";
      left = content->BoundsRect().Right;
    }
  }
  // Lines are compared by Y: the second line dropped onto the first becomes the first.
  TQXReportItem* second_line = Line(1)->LineControl();
  const TRect top = Line(0)->LineControl()->GetPageRect();
  const TRect own = second_line->GetPageRect();
  // Keeps the line's own size and takes only the top of the first line, since lines are ordered by
  // their vertical position.
  second_line->SetPageBounds({own.Left, top.Top, own.Right, top.Top + own.Bottom - own.Top});
  EXPECT_EQ(PageText(), "D|B,A,C|");
  EXPECT_EQ(page_->PageControl()->Items()->IndexOf(second_line), 0);
  EXPECT_EQ(second_line->BoundsRect().Top, 30) << "the page stacks the lines in their new order";
  // The reordered page still has its one empty line at the end, so the deferred normalization
  // changes nothing.
  Application->ProcessMessages();
  EXPECT_EQ(PageText(), "D|B,A,C|");
}

TEST_F(TextPageTest, APageIsStoredAndLoadedWithItsLinesLabelsAndLineFeeds) {
  page_->FreeChildren();
  PutLine({"Накладная №", "15"}, false);
  PutLine({"от 29.12.2026"});
  Application->ProcessMessages();
  const std::string original = PageText();
  ASSERT_EQ(original, "Накладная №,15-|от 29.12.2026|");
  const std::string printed = Printed(*page_);
  // The first line has no line feed, so "15" and "от" run together. The two line feeds at the end
  // come from the second line and from the empty last line.
  EXPECT_EQ(printed, Utf8ToCp1251("Накладная №15от 29.12.2026\r\n\r\n"));
  TObjMaker record = TObjMaker::CreateNew();
  Session()->SaveEntityTree(record, page_, 0);
  bool failed = false;
  // The copy is loaded into the same form beside the original, which stays there unchanged.
  auto* copy = dynamic_cast<TRepTextPage*>(Session()->LoadEntityTree(record, nullptr, failed, 0, form_, form_));
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(failed);
  TRepTextPage* first = page_;
  // Line and PageText read page_, so they look at the copy until it is set back below; that has to
  // happen before the copy is freed, or page_ would point to a freed page.
  page_ = copy;
  EXPECT_EQ(PageText(), original) << "no line added or lost by loading";
  Application->ProcessMessages();
  EXPECT_EQ(PageText(), original);
  EXPECT_EQ(Printed(*copy), printed);
  // Were arranging still suppressed after loading, later changes to the copy would not be laid
  // out.
  EXPECT_FALSE(copy->PageControl()->ArrangeSuppressed);
  // The button's image has to follow the loaded setting, without a click.
  EXPECT_EQ(Line(0)->LineControl()->Button()->Image()->ImageName(), "newline_off");
  EXPECT_EQ(Line(1)->LineControl()->Button()->Image()->ImageName(), "newline");
  EXPECT_EQ(Line(1)->LineControl()->BoundsRect().Top, Line(0)->LineControl()->BoundsRect().Bottom)
      << "the loaded page is arranged";
  EXPECT_EQ(ItemText(Line(0)->LineControl()), "Накладная №,15");
  page_ = first;
  TCustomScenarioEntity::FreeEntity(copy);
}

// A report run prints the text page into the file its file element names, hands it to quick
// print and tells the user; the page's bytes are code page 866 or 1251 as the element says.
TEST_F(TextPageTest, ARunWritesThePageIntoItsFileInEitherCodePage) {
  const struct {
    const char* code_page;
    uint8_t encoding;
  } cases[] = {{"CP1251", kTextEncodingWindows}, {"CP866", kTextEncodingDos}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code_page);
    page_->FreeChildren();
    // Without a line feed here, the line that only names the file would put an empty line at the
    // top of the output.
    TRepTextLine* head = PutLine({}, false);
    auto* file = Put<TFileNameElement>(head);
    file->Name = "text pages/" + std::string(c.code_page) + ".txt";
    file->Encoding = c.encoding;
    PutLine({"Счёт №", "7"}, false);
    PutLine({" на сумму ", "1 250,00 ₽"});
    // Adds the empty last line, whose line feed is the second one at the end of the expected text.
    Application->ProcessMessages();
    fs::remove(QuickPrinted());
    form_->Generate();
    const std::string path = root_ + "/" + c.code_page + ".txt";
    // 27 characters and two line feeds of two bytes each make the 31 bytes checked below; the
    // ruble sign becomes one "?".
    const std::string text = "Счёт №7 на сумму 1 250,00 ?\r\n\r\n";
    EXPECT_EQ(Iconv(c.code_page, path), text) << "the ruble sign is in neither code page";
    EXPECT_EQ(ReadAll(path).size(), 31u) << "one byte a character";
    EXPECT_EQ(Notice(), "Файл выгружен: " + path);
    // Quick print leaves its mark with a delay, so the test waits for the file instead of looking
    // once.
    EXPECT_EQ(WaitForFile(QuickPrinted()), path + "\n");
  }
  // The hook answers for text pages only.
  fs::remove(QuickPrinted());
  // The page still holds the content of the last pass, hence the CP866 file. The cast to the base
  // type picks the overload that takes any entity and tells by its result whether it was a text
  // page.
  EXPECT_TRUE(GenerateTextReportPage(static_cast<TCustomScenarioEntity&>(*page_)));
  EXPECT_EQ(WaitForFile(QuickPrinted()), root_ + "/CP866.txt\n");
  EXPECT_FALSE(GenerateTextReportPage(static_cast<TCustomScenarioEntity&>(*Line(0))));
}

TEST_F(TextPageTest, AnElementsErrorEndsThePageWithItsFileClosedAndNoQuickPrint) {
  page_->FreeChildren();
  // The elements print in order: the file is named, the first label written, then the error ends
  // the run, so the last label never reaches the file.
  TRepTextLine* line = PutLine({});
  Put<TFileNameElement>(line)->Name = "text pages/partial.txt";
  PutLabel(line, "до ошибки");
  Put<TFailingElement>(line);
  PutLabel(line, "после");
  fs::remove(QuickPrinted());
  // Caught by hand to check the message as well, so that the element's own error is seen to arrive
  // and not another one raised while closing the file.
  try {
    GenerateTextReportPage(*page_);
    FAIL() << "no error";
  } catch (const EQXException& e) {
    EXPECT_EQ(std::string(e.what()), "the element failed");
  }
  // What was printed before the error stays in the file, and the notice is shown for it too; only
  // quick print is left out.
  EXPECT_EQ(Iconv("CP1251", root_ + "/partial.txt"), "до ошибки");
  EXPECT_EQ(Notice(), "Файл выгружен: " + root_ + "/partial.txt");
  {
    SCOPED_TRACE("a page without a file element prints into no file");
    page_->FreeChildren();
    PutLine({"текст"});
    EXPECT_THROW(GenerateTextReportPage(*page_), EQXException);
  }
  // That a file does not appear cannot be waited for, so the test gives quick print a moment in
  // which a wrongly started run would leave its mark.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(QuickPrinted()));
}

TEST_F(TextPageTest, PictureOfAPageInDesign) {
  TRepTextPageCtl* control = page_->PageControl();
  control->SetBounds(0, 0, 860, 560);
  control->SetZoom(2.0);
  // The qualified name calls the panel's own SetVisible, past whatever the page control declares
  // under that name.
  control->TQXCustomPanel::SetVisible(true);
  page_->FreeChildren();
  PutLine({"Накладная №", "15", "от 29.12.2026"});
  TRepTextLine* off = PutLine({"Поставщик:", "ООО «Север»"}, false);
  TRepTextLine* third = PutLine({"Итого:", "1 250,00", "руб."});
  Application->ProcessMessages();
  // Three lines made here and the empty one added by the deferred normalization.
  ASSERT_EQ(page_->GetChildCount(), 4);
  // The selection is made on the design item and must reach the session's selection as the label
  // entity behind it.
  static_cast<TRepTextLabel*>(third->GetChild(1))->ElemControl()->SetSelected(true);
  EXPECT_EQ(Session()->Selection()->Current(), third->GetChild(1)) << "the item's entity is selected";
  EXPECT_FALSE(off->LineFeed());
  // Layout and repainting have to be done before the pixels are grabbed, so messages are processed
  // once more after the invalidation.
  control->ArrangeAll();
  control->ClientPanel()->Invalidate();
  Application->ProcessMessages();
  TBitmap pixels;
  ASSERT_TRUE(GrabWindowPixels(control->ClientPanel(), pixels));
  const std::string path = TestOutputDir() + "/text_report_page.png";
  // The test requires only that the grab and the saving succeed. The picture itself is written to
  // be looked at and is not compared with anything.
  EXPECT_TRUE(pixels.SaveToPngFile(path)) << path;
}

}  // namespace
}  // namespace qx::test
