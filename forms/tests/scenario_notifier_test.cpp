// The scenario notifier: the subject in place of "#", how each kind is shown and answered, its
// stored record, and its pages.
#include "forms/fields/scenario_notifier.h"

#include <gtest/gtest.h>

#include <string>

#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "forms/fields/notifier_pages.h"
#include "forms/tests/fields_support.h"

namespace qx {
namespace {

// Each test fills a TScenarioNotifier directly and reads the result off real controls: the
// notification window, a message box, the cells of the stored record or the controls of the pages.
// A notification window can be inspected after the notifying call returns. A message box has to be
// answered through a handler given to AnswerNextBox before the call, so those tests copy what they
// need into locals and compare afterwards. The last two tests show no message at all and follow
// the two messages through storing and editing.
class ScenarioNotifierTest : public fields_test::FieldsFixture {
protected:
  static std::string Shown(TQXLabel* label) { return label->Text()->Text(); }
};

TEST_F(ScenarioNotifierTest, TheSubjectStandsInEveryPlaceOfTheMark) {
  TScenarioNotifier notifier;
  notifier.Subject = "Цена";
  // The fields are kind, caption and text. Kind 1 goes to the notification window, so no answer
  // has to be prepared, and NotifyBefore returns true by itself.
  notifier.Before = {1, "# и снова #", "Поле # изменится"};
  EXPECT_TRUE(notifier.NotifyBefore());
  TQXPopupWindow* window = NotificationWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Shown(window->TitlePanel()), "Цена и снова Цена");
  EXPECT_EQ(Shown(window->MessagePanel()), "Поле Цена изменится");

  // A box shows the same texts as its caption and text.
  notifier.After = {5, "##", "#"};
  std::string caption, text, image;
  // The handler must be in place before NotifyAfter raises the box. An ASSERT inside it leaves
  // only the lambda, and the empty strings then fail the comparisons below.
  AnswerNextBox([&](TQXMessageBox* box) {
    ASSERT_NE(box, nullptr);
    caption = box->GetCaptionContainer()->Text();
    text = box->TextPanel()->Text()->Text();
    image = box->ImagePanel()->Image()->ImageName();
    Press(box->OkButton());
  });
  notifier.NotifyAfter();
  EXPECT_EQ(caption, "ЦенаЦена");
  EXPECT_EQ(text, "Цена");
  EXPECT_EQ(image, "res>warning");
}

TEST_F(ScenarioNotifierTest, OnlyAQuestionNotAnsweredYesStopsTheAction) {
  enum TAnswer { kNone, kOk, kYes, kNo };
  struct TCase {
    uint8_t kind;
    TAnswer answer;  // what the shown box gets; kNone: no box shows
    bool go_on;
    const char* image;  // of the box or the notification; "" for none
  };
  // Kinds 1 to 3 use the notification window, 4 to 6 a box with OK, 7 and 8 a question; 0 and 9
  // show nothing and let the action go on. Kinds 7 and 8 each stand twice because only the answer
  // decides there: No gives false, Yes gives true.
  const TCase cases[] = {
      {0, kNone, true, ""},           {1, kNone, true, "res>info"},   {2, kNone, true, "res>warning"},
      {3, kNone, true, "res>error"},  {4, kOk, true, "res>info"},     {5, kOk, true, "res>warning"},
      {6, kOk, true, "res>error"},    {7, kNo, false, "res>help"},    {7, kYes, true, "res>help"},
      {8, kNo, false, "res>help"},    {8, kYes, true, "res>help"},    {9, kNone, true, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.kind) << " answered " << int(c.answer));
    // The window can outlast its row. Without hiding it, the row of kind 2 would start with the
    // window of kind 1 still up, and a row that expects no image could pick up an old one.
    if (NotificationWindow() != nullptr) NotificationWindow()->HideWindow();
    TScenarioNotifier notifier;
    notifier.Before = {c.kind, "Заголовок", "Текст"};
    std::string image;
    if (c.answer != kNone) {
      AnswerNextBox([&](TQXMessageBox* box) {
        ASSERT_NE(box, nullptr);
        image = box->ImagePanel()->Image()->ImageName();
        EXPECT_EQ(box->YesButton()->Showing(), c.kind >= 7);
        Press(c.answer == kOk ? box->OkButton() : c.answer == kYes ? box->YesButton() : box->NoButton());
      });
    }
    EXPECT_EQ(notifier.NotifyBefore(), c.go_on);
    // A box row already has its image from the handler. The window may exist but be hidden, so its
    // image counts only while it is visible.
    if (c.answer == kNone && NotificationWindow() != nullptr && NotificationWindow()->Visible())
      image = NotificationWindow()->ImagePanel()->Image()->ImageName();
    EXPECT_EQ(image, c.image);
    EXPECT_EQ(OpenBox(), nullptr);
  }
}

TEST_F(ScenarioNotifierTest, TheStoredRecordLeavesEmptyTextsOut) {
  TScenarioNotifier notifier;
  EXPECT_TRUE(notifier.IsEmpty());
  // Kind 0 shows nothing, yet a caption alone makes the notifier non-empty: IsEmpty has to look at
  // the texts and not just at the kind.
  notifier.Before = {0, "Только заголовок", ""};
  EXPECT_FALSE(notifier.IsEmpty());
  notifier.After = {7, "", ""};
  TCellHolder stored = notifier.SaveTo();
  TObjMaker view(stored.get(), false);
  {
    // Level 1 of the record is Before and level 2 is After; inside each, cell 1 is the kind, 2 the
    // caption and 3 the text. The braces close one level before the next is opened from the root.
    TMakerLevel before(view, 1);
    EXPECT_NE(view.GetCell(1), nullptr);  // the kind, always
    EXPECT_EQ(view.GetStr(2), "Только заголовок");
    EXPECT_EQ(view.GetCell(3), nullptr);
  }
  {
    TMakerLevel after(view, 2);
    EXPECT_EQ(view.GetInt(1), 7);
    EXPECT_EQ(view.GetCell(2), nullptr);
    EXPECT_EQ(view.GetCell(3), nullptr);
  }
  TScenarioNotifier loaded;
  // Old values are put in first, so the checks below prove that a text cell left out of the record
  // clears the field instead of keeping "старое".
  loaded.After = {3, "старое", "старое"};
  loaded.LoadFrom(stored.get());
  EXPECT_EQ(loaded.Before.Kind, 0);
  EXPECT_EQ(loaded.Before.Caption, "Только заголовок");
  EXPECT_EQ(loaded.Before.Text, "");
  EXPECT_EQ(loaded.After.Kind, 7);
  EXPECT_EQ(loaded.After.Caption, "");
  EXPECT_EQ(loaded.After.Text, "");
  // A record without fields reads as two empty messages.
  TObjMaker blank = TObjMaker::CreateNew();
  TCellHolder blank_cell(blank.ExtractObj(true));
  loaded.LoadFrom(blank_cell.get());
  EXPECT_TRUE(loaded.IsEmpty());
}

TEST_F(ScenarioNotifierTest, ThePagesLoadAndStoreBothMessages) {
  TScenarioNotifier notifier;
  notifier.Before = {8, "Вопрос", "Изменить #?"};
  notifier.After = {0, "", ""};
  TScenarioNotifierPropPanel page(nullptr);
  EXPECT_EQ(page.Caption, "Настройка оповещения пользователя");
  EXPECT_EQ(page.ImageName, "bell");
  // The page works on the notifier through this pointer, so it has to be set before LoadValues and
  // the notifier has to live until ApplyChanges.
  page.Notifier = &notifier;
  page.LoadValues();
  EXPECT_EQ(page.BeforePage()->KindBox()->GetText(), "Вопрос \"Да/Нет\" (диалог)");
  EXPECT_EQ(page.BeforePage()->CaptionEdit()->Text()->Text(), "Вопрос");
  EXPECT_TRUE(page.BeforePage()->TextEdit()->Enabled());
  EXPECT_EQ(page.AfterPage()->KindBox()->GetText(), "Нет сообщения");
  EXPECT_FALSE(page.AfterPage()->CaptionEdit()->Enabled());
  EXPECT_FALSE(page.AfterPage()->TextEdit()->Enabled());

  // SelectByData picks the kind by its number, and the edits are enabled or disabled at once,
  // before anything is applied.
  page.AfterPage()->KindBox()->SelectByData(6);
  EXPECT_TRUE(page.AfterPage()->TextEdit()->Enabled());
  page.AfterPage()->TextEdit()->SetTextSilently("Готово");
  // Choosing kind 0 disables the caption edit but does not empty it. After applying, Before
  // therefore holds kind 0 together with the caption "Вопрос".
  page.BeforePage()->KindBox()->SelectByData(0);
  EXPECT_FALSE(page.BeforePage()->CaptionEdit()->Enabled());
  page.ApplyChanges();
  EXPECT_EQ(notifier.Before.Kind, 0);
  EXPECT_EQ(notifier.Before.Caption, "Вопрос");
  EXPECT_EQ(notifier.After.Kind, 6);
  EXPECT_EQ(notifier.After.Text, "Готово");
}

}  // namespace
}  // namespace qx
