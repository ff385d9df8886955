// The property-editor plug-in over a local designer session: the F11 window (one at a time,
// brought forward, a new one after it closed), the placed tools following the selection and the
// refresh timer, a change in a tool or in the window reaching every selected entity, a control
// moved elsewhere reaching the window within a second, a user's session, and a picture of the
// window with nested coloured categories, a collapsed one and a row without editor.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "controls/widgets/spin_edit.h"
#include "formdesigner/tests/prop_tools_fixture.h"
#include "forms/design/prop_editors.h"
#include "platform/ui/canvas.h"
#include "platform/ui/test_support.h"

namespace qx::test {
namespace {

class PropEditorPluginTest : public PropToolsFixture {};

TEST_F(PropEditorPluginTest, F11OpensOneWindowBringsItForwardAndANewOneAfterItClosed) {
  TQXAction* action = Plugin()->Action();
  EXPECT_EQ(action->Name(), kPropEditorActionName);
  EXPECT_TRUE(action->Enabled());
  action->Execute();
  Application->ProcessMessages();
  TQXPropHostDialog* first = Window();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetCaptionContainer()->Text(), "Свойства объекта");
  EXPECT_EQ(Page()->Header()->Text()->Text(), "Ничего не выделено");
  // Another window on top; F11 brings the same one forward.
  first->SendToBack();
  action->Execute();
  Application->ProcessMessages();
  EXPECT_EQ(Window(), first);
  EXPECT_EQ(WindowsOf<TQXPropHostDialog>(), 1);
  TWinControl* main = app_->GetMainPanel();
  EXPECT_EQ(main->Controls(main->ControlCount() - 1), first);

  first->Close();
  Application->ProcessMessages();
  EXPECT_EQ(Plugin()->Bind(), nullptr);
  EXPECT_EQ(WindowsOf<TQXPropHostDialog>(), 0);
  action->Execute();
  Application->ProcessMessages();
  ASSERT_NE(Window(), nullptr);
  EXPECT_EQ(WindowsOf<TQXPropHostDialog>(), 1);
}

TEST_F(PropEditorPluginTest, PlacedToolsFollowTheSelectionAndTheTimerRunsOnlyWithProperties) {
  // One tool per property of the manager, made disabled.
  ASSERT_NE(Plugin()->FindTool(kBackId), nullptr);
  ASSERT_NE(Plugin()->FindTool(kTemplatePropId), nullptr);
  EXPECT_EQ(Plugin()->FindTool(kBackId)->GetCategory(), "Свойства\\Визуальные");
  EXPECT_EQ(Plugin()->FindTool(kLeftId)->GetCaption(), "Слева");
  TToolLink* color = PlaceTool(kBackId);
  ASSERT_NE(color, nullptr);
  ASSERT_NE(EditorOf<TColorTBEditor>(color), nullptr);
  PanelOf(panels_[0])->SetColor(0x0000FF);

  Select({panels_[0]});
  TPropTool* tool = Plugin()->FindTool(kBackId);
  EXPECT_TRUE(tool->Visible());
  EXPECT_TRUE(tool->Prop()->Enabled());
  EXPECT_EQ(static_cast<TCPropColor*>(tool->Prop())->Value, 0x0000FF);
  EXPECT_TRUE(Plugin()->RefreshTimer()->Enabled());
  EXPECT_EQ(Plugin()->RefreshTimer()->Interval(), 1000u);

  Select({});
  EXPECT_FALSE(tool->Visible());
  EXPECT_FALSE(tool->Prop()->Enabled());
  EXPECT_FALSE(Plugin()->RefreshTimer()->Enabled());
  // A tool that is not placed is left as it is.
  EXPECT_FALSE(Plugin()->FindTool(kWidthId)->Visible());
}

TEST_F(PropEditorPluginTest, AColourChangedInAPlacedToolReachesEverySelectedEntityAndTheWindow) {
  TToolLink* color = PlaceTool(kBackId);
  Plugin()->Action()->Execute();
  Select({panels_[0], panels_[1], panels_[2]});
  EXPECT_EQ(Page()->Header()->Text()->Text(), "Выделено 3 объектов");
  TColorTBEditor* editor = EditorOf<TColorTBEditor>(color);
  ASSERT_NE(editor, nullptr);
  static_cast<TCPropColor*>(editor->Prop())->Value = 0x00AA00;
  editor->PropChanged();
  Application->ProcessMessages();
  for (TDecorPanel* panel : panels_) EXPECT_EQ(PanelOf(panel)->Color(), 0x00AA00);
  TPropRecord* row = Page()->RowOf(kBackId);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(static_cast<TCPropColor*>(row->Prop)->Value, 0x00AA00);

  // And back through the window: its display copy changed by its editor.
  static_cast<TCPropColor*>(row->Prop)->Value = 0x112233;
  row->Editor->PropChanged();
  Application->ProcessMessages();
  for (TDecorPanel* panel : panels_) EXPECT_EQ(PanelOf(panel)->Color(), 0x112233);
  EXPECT_EQ(static_cast<TCPropColor*>(editor->Prop())->Value, 0x112233);
}

TEST_F(PropEditorPluginTest, AControlMovedElsewhereReachesItsLeftRowWithinASecond) {
  Plugin()->Action()->Execute();
  Select({panels_[1]});
  TPropRecord* left = Page()->RowOf(kLeftId);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(static_cast<TCPropInteger*>(left->Prop)->Value, 70);
  PanelOf(panels_[1])->SetLeft(133);
  const auto start = std::chrono::steady_clock::now();
  while (static_cast<TCPropInteger*>(left->Prop)->Value != 133 &&
         std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(static_cast<TCPropInteger*>(left->Prop)->Value, 133);
  EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1300));
  auto* spin = static_cast<TSpinListEditor*>(left->Editor.get())->Spin();
  EXPECT_EQ(spin->Value(), 133);
}

TEST_F(PropEditorPluginTest, AUserSessionLeavesThePluginIdle) {
  app_->EndSession();
  Application->ProcessMessages();
  EXPECT_FALSE(Plugin()->Action()->Enabled());
  EXPECT_TRUE(Plugin()->Tools().empty());
  StartUser();
  ASSERT_NE(Session(), nullptr);
  EXPECT_FALSE(Session()->IsDesigner());
  EXPECT_FALSE(Plugin()->Action()->Enabled());
  EXPECT_TRUE(Plugin()->Tools().empty());
  EXPECT_EQ(Plugin()->Selection(), nullptr);
}

TEST_F(PropEditorPluginTest, PictureOfTheWindow) {
  Plugin()->Action()->Execute();
  Select({panels_[0], panels_[1]});
  TQXPropHostDialog* window = Window();
  ASSERT_NE(window, nullptr);
  window->SetBounds(10, 10, 360, 420);
  // The frame category collapsed: its twin follows.
  TPropRecord* frame = Page()->RowOf(kFrameWidthId);
  ASSERT_NE(frame, nullptr);
  auto* frame_category = dynamic_cast<TCategoryCtl*>(frame->CaptionCell->Parent()->Parent());
  ASSERT_NE(frame_category, nullptr);
  frame_category->SetExpanded(false);
  EXPECT_FALSE(frame_category->Twin->IsExpanded());
  TPropRecord* templ = Page()->RowOf(kTemplatePropId);
  ASSERT_NE(templ, nullptr);
  EXPECT_EQ(templ->Editor, nullptr);
  Application->ProcessMessages();
  TBitmap picture;
  ASSERT_TRUE(GrabWindowPixels(window, picture));
  const std::filesystem::path dir(TestOutputDir());
  ASSERT_TRUE(picture.SaveToPngFile((dir / "prop_editor_window.png").string()));
}

}  // namespace
}  // namespace qx::test
