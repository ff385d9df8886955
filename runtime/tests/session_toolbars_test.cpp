// The session's tool bars: tools registered once by id, bars that hide while none of their tools is
// visible (shown again once, from the message loop), and the stored layout read back as written.
#include "runtime/client/session_toolbars.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/docking/docking.h"
#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/components/obj_maker.h"
#include "runtime/tests/client_units.h"

namespace qx {
namespace {

class SessionToolbarsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    ASSERT_TRUE(units_.Start());
    DockingInitialize();
    owner_ = std::make_unique<TComponent>(nullptr);
    manager_ = std::make_unique<TSCToolbarManager>(nullptr);
  }
  void TearDown() override {
    manager_.reset();
    owner_.reset();
    Application->ProcessMessages();
    DockingFinalize();
    units_.Stop();
  }
  // A registered action tool for a new action of that component name (and caption).
  TActionTool* AddActionTool(const std::string& name) {
    auto* action = new TQXAction(owner_.get());
    action->SetName(name);
    action->SetCaption(name);
    auto* tool = new TActionTool(owner_.get());
    tool->SetAction(action);
    manager_->RegisterTool(tool);
    return tool;
  }
  TSCToolbar* AddBar(const std::string& caption, const std::vector<TSCTBTool*>& tools) {
    auto bar = std::make_unique<TSCToolbar>(nullptr);
    bar->Caption = caption;
    for (TSCTBTool* tool : tools) TToolLink::CreateFor(tool, bar.get());
    return manager_->AddToolbar(std::move(bar));
  }
  // The bars as "caption:tool ids|…", the ids shortened to what follows the action prefix.
  std::string Describe() const {
    std::string text;
    for (int i = 0; i < manager_->ToolbarCount(); ++i) {
      TSCToolbar* bar = manager_->GetToolbar(i);
      text += (i > 0 ? "|" : "") + bar->Caption + ":";
      for (int k = 0; k < bar->LinkCount(); ++k) {
        std::string id = bar->GetLink(k)->Tool()->Id;
        if (id.rfind(kActionToolIdPrefix, 0) == 0) id = id.substr(std::string(kActionToolIdPrefix).size());
        if (id == kSpacerToolId) id = "—";
        text += (k > 0 ? "," : "") + id;
      }
    }
    return text;
  }

  std::unique_ptr<TComponent> owner_;
  std::unique_ptr<TSCToolbarManager> manager_;

private:
  TClientUnitsForTests units_;
};

TEST_F(SessionToolbarsTest, AToolIdIsRegisteredOnce) {
  AddActionTool("Print");
  // An action of the same name, of another owner.
  TComponent other_owner(nullptr);
  auto* action = new TQXAction(&other_owner);
  action->SetName("Print");
  auto* twin = new TActionTool(owner_.get());
  twin->SetAction(action);
  try {
    manager_->RegisterTool(twin);
    ADD_FAILURE() << "registered twice";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Повторный GUID");
  }
  EXPECT_EQ(manager_->ToolCount(), 1);
  // A registered tool that goes leaves the list.
  delete manager_->GetTool(0);
  EXPECT_EQ(manager_->ToolCount(), 0);
}

TEST_F(SessionToolbarsTest, AnAutoHideBarShowsOnlyWithAVisibleToolAndOnceFromTheLoop) {
  TActionTool* print = AddActionTool("Print");
  TActionTool* exit = AddActionTool("Quit");
  TSCToolbar* hiding = AddBar("Прячется", {print, exit});
  hiding->AutoHide = true;
  TSCToolbar* plain = AddBar("Пустая", {});
  print->SetVisible(false);
  exit->SetVisible(false);
  manager_->ShowAll();
  Application->ProcessMessages();
  ASSERT_NE(hiding->Panel(), nullptr);
  EXPECT_FALSE(hiding->Panel()->Visible());
  ASSERT_NE(plain->Panel(), nullptr);
  EXPECT_TRUE(plain->Panel()->Visible()) << "a bar without AutoHide shows even with no tools";

  // Both tools made visible in one action: shown after the current message, and updated once.
  exit->SetVisible(true);
  print->SetVisible(true);
  EXPECT_FALSE(hiding->Panel()->Visible());
  Application->ProcessMessages();
  EXPECT_TRUE(hiding->Panel()->Visible());
  exit->SetVisible(false);
  print->SetVisible(false);
  // A bar freed while its update is pending is skipped.
  manager_->RemoveToolbar(hiding);
  Application->ProcessMessages();
  EXPECT_EQ(manager_->ToolbarCount(), 1);
}

TEST_F(SessionToolbarsTest, TheLayoutReadsBackAsWritten) {
  TActionTool* print = AddActionTool("Print");
  TActionTool* exit = AddActionTool("Quit");
  auto* spacer = new TSpacerTool(owner_.get());
  manager_->RegisterTool(spacer);
  TSCToolbar* first = AddBar("Главная", {print, spacer, exit});
  first->GetLink(1)->Flag = true;
  first->AutoHide = true;
  first->DockHost = "нет такого";
  TSCToolbar* second = AddBar("Вторая", {exit});
  second->FloatBounds = TRect{10, 20, 110, 60};
  manager_->NextNumber = 17;
  TObjHolder blob(manager_->SaveToBlob());

  // A hidden bar with an all-zero rectangle stores no field 5.
  {
    TObjMaker maker(blob.get(), false);
    TMakerLevel bars(maker, 1);
    TMakerLevel bar(maker, 1);
    EXPECT_EQ(maker.GetCell(5), nullptr);
  }
  {
    TObjMaker maker(blob.get(), false);
    TMakerLevel bars(maker, 1);
    TMakerLevel bar(maker, 2);
    EXPECT_NE(maker.GetCell(5), nullptr);
  }

  // Loaded twice: the first load's bars go; the numbers and the stored counter come back.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    manager_->LoadFromBlob(blob.get());
    EXPECT_EQ(Describe(), "Главная:Print,—,Quit|Вторая:Quit");
    EXPECT_EQ(manager_->NextNumber, 17);
    ASSERT_EQ(manager_->ToolbarCount(), 2);
    EXPECT_TRUE(manager_->GetToolbar(0)->GetLink(1)->Flag);
    EXPECT_FALSE(manager_->GetToolbar(0)->GetLink(0)->Flag);
    EXPECT_TRUE(manager_->GetToolbar(0)->AutoHide);
    EXPECT_EQ(manager_->GetToolbar(0)->DockHost, "нет такого");
    EXPECT_TRUE(manager_->GetToolbar(1)->FloatBounds == (TRect{10, 20, 110, 60}));
  }

  // A tool that no longer exists drops out of its bars without a word.
  delete print;
  manager_->LoadFromBlob(blob.get());
  EXPECT_EQ(Describe(), "Главная:—,Quit|Вторая:Quit");

  // A host name that no longer exists docks the bar into the first host.
  auto host = std::make_unique<TDockHostPanel>(nullptr);
  host->SetDockName("первый");
  manager_->GetToolbar(0)->Show();
  ASSERT_NE(manager_->GetToolbar(0)->Panel(), nullptr);
  EXPECT_EQ(manager_->GetToolbar(0)->Panel()->GetHost(), host.get());
  EXPECT_EQ(manager_->GetToolbar(0)->DockHost, "первый");
  manager_.reset();
}

}  // namespace
}  // namespace qx
