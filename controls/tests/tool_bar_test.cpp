// The tool bar: buttons in a row or a column with margin and spacing 4, the button sizes, actions
// and separators.
#include <gtest/gtest.h>

#include "controls/tests/form_fixture.h"
#include "controls/widgets/tool_bar.h"

namespace qx {
namespace {

// Fixture that gives a test its own form with one tool bar in it. SetUp builds from the outside
// in: form, column layout in the form's child host, then the bar placed in that layout.
class ToolBarTest : public DesktopFixture {
protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    form = MakeForm<TQXForm>({20, 20, 520, 420});
    Application->ProcessMessages();
    TWinControl* host_panel = form->GetChildHost();
    column = TQXLayout::CreateIn(host_panel, false, lkColumn);
    bar = new TQXToolBar(host.get());
    bar->SetParent(host_panel);
    bar->SetLayout(column);
    // The qualified name calls the TQXCustomPanel version, whatever TQXToolBar declares under that
    // name.
    bar->TQXCustomPanel::SetVisible(true);
    // A second pass through the message loop, so that the tests measure a bar that is already laid
    // out.
    Application->ProcessMessages();
  }
  TQXForm* form = nullptr;
  TQXLayout* column = nullptr;
  TQXToolBar* bar = nullptr;
};

TEST_F(ToolBarTest, ANewBarIsARowOfThirtyPixelButtonsAndTurnsIntoAColumn) {
  EXPECT_EQ(bar->FrameWidth(), 0);
  EXPECT_EQ(bar->OwnLayout()->Kind(), lkRow);
  EXPECT_EQ(bar->OwnLayout()->Margin(), 4);
  EXPECT_EQ(bar->OwnLayout()->Spacing(), 4);
  int clicks = 0;
  TQXButton* a = bar->AddButton("res>ok", "Готово", [&](TObject*) { ++clicks; });
  TQXButton* b = bar->AddButton("res>ok", "", nullptr);
  Application->ProcessMessages();
  EXPECT_TRUE(a->ShowHint());
  EXPECT_FALSE(b->ShowHint());
  EXPECT_FALSE(a->GetOption(poFocusable));
  EXPECT_TRUE(a->Flat());
  // Margin 4 plus button size 30 gives 4..34. Spacing 4 then starts the next button at 34 + 4 =
  // 38, and the bar needs 4 + 30 + 4 = 38 pixels across.
  EXPECT_EQ(a->BoundsRect(), (TRect{4, 4, 34, 34}));
  EXPECT_EQ(b->BoundsRect(), (TRect{38, 4, 68, 34}));
  EXPECT_EQ(bar->Height(), 38) << "as high as its buttons need";
  EXPECT_GT(bar->Width(), 200) << "stretched along the row";
  SendMouse(a, maClick, {10, 10});
  EXPECT_EQ(clicks, 1);

  bar->SetOrientation(1);
  Application->ProcessMessages();
  EXPECT_EQ(bar->OwnLayout()->Kind(), lkColumn);
  EXPECT_EQ(a->BoundsRect(), (TRect{4, 4, 34, 34}));
  EXPECT_EQ(b->BoundsRect(), (TRect{4, 38, 34, 68}));
  EXPECT_EQ(bar->Width(), 38) << "as wide as its buttons need";
  // The two size modes are 1 across the column and 0 along it.
  EXPECT_EQ(bar->HorzSizeMode(), 1);
  EXPECT_EQ(bar->VertSizeMode(), 0);
}

TEST_F(ToolBarTest, ButtonSizeKindsAffectOnlyLaterButtons) {
  TQXButton* old_button = bar->AddButton("res>ok", "", nullptr);
  struct Case {
    uint8_t kind;
    // Kinds 3 and 7 share the size 35. Kind 0 comes last and brings the size back to 30.
    int32_t size;
  } cases[] = {{1, 20}, {2, 25}, {3, 35}, {7, 35}, {0, 30}};
  for (const Case& c : cases) {
    bar->SetButtonSizeKind(c.kind);
    EXPECT_EQ(bar->ButtonSize, c.size) << int(c.kind);
  }
  bar->SetButtonSizeKind(1);
  // Made under kind 1, so it is 20 pixels wide, while the button from before the loop keeps its
  // 30.
  TQXButton* new_button = bar->AddButton("res>ok", "", nullptr);
  Application->ProcessMessages();
  EXPECT_EQ(old_button->Width(), 30);
  EXPECT_EQ(old_button->Height(), 30);
  EXPECT_EQ(new_button->Width(), 20);
  EXPECT_EQ(new_button->Height(), 20);
}

TEST_F(ToolBarTest, ActionButtonsFollowTheirActionAndShowNoCaption) {
  // A local without an owner: it is destroyed when the test body ends, which is before the
  // fixture's TearDown.
  TQXAction action(nullptr);
  action.SetCaption("Печать");
  // Disabled before the button exists, so the button must take over the state at creation as well
  // as follow the later change.
  action.SetEnabled(false);
  TQXButton* button = bar->AddAction(&action);
  TQXSpacer* separator = bar->AddSeparator();
  TQXButton* after = bar->AddButton("res>ok", "", nullptr);
  Application->ProcessMessages();
  EXPECT_EQ(button->Text()->Text(), "");
  EXPECT_FALSE(button->GetEnabled());
  action.SetEnabled(true);
  EXPECT_TRUE(button->GetEnabled());
  EXPECT_EQ(separator->Layout(), bar->OwnLayout());
  EXPECT_TRUE(separator->Visible());
  EXPECT_GT(after->Left(), button->Left() + 30);
  delete button;  // before the action goes
}

}  // namespace
}  // namespace qx
