// The designer's export of the metadata for the server (what it copies, when it says so and when
// it names why nothing was copied) and the save indicator at the main panel's right edge.
#include "admin/scenario_save.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "controls/core/actions.h"
#include "controls/core/image_panel.h"
#include "controls/core/main_form.h"
#include "foundation/files/file_utils.h"
#include "foundation/registry/global_info.h"
#include "model/editing/alteration_intf.h"
#include "model/om/meta_manager.h"
#include "platform/files.h"
#include "platform/ui/timers.h"
#include "platform/ui_hooks.h"
#include "forms/tests/designer_fixture.h"

namespace qx::test {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string MetaPathOf(const char* name) { return PathCombine(QXGlobalInfo().MetaPath(), name); }

// An application that says it runs remotely, for the indicator's decision.
class TRemoteApplication : public TCustomApplication {
public:
  TRemoteApplication() : TCustomApplication(nullptr) {}
  bool IsLocal() const override { return false; }
};

// Another application action of Ctrl+Alt+S, always enabled, made before the export's (as the
// schemes' is); counts its runs.
class TKeyRivalPlugin : public TCoreClientPlugin {
  QX_CLASS(TKeyRivalPlugin, TCoreClientPlugin)

public:
  explicit TKeyRivalPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
    auto* action = TQXAction::CreateCategorized(this, "Системные", "Соперник", "", "", [](TObject*) { ++Runs; });
    action->SetShortCut(ShortCut('S', {ssCtrl, ssAlt}));
    if (auto* client = dynamic_cast<TClientApplication*>(application)) client->AddActions({action});
  }
  static inline int Runs = 0;
};

class ScenarioSaveTest : public DesignerFormsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFormsFixture::RegisterPlugins();
    RegisterPluginClass<TKeyRivalPlugin>();
    ScenarioSaveInitialize();
    SaveIndicatorInitialize();
  }
  template <class T>
  T* Plugin() const {
    return dynamic_cast<T*>(app_->FindPlugin(T::StaticClass()));
  }
  // Every information notification while the scope lives.
  struct TNotes {
    TNotes() {
      TUIHooks hooks = UIHooks();
      hooks.NotifyInfo = [this](const std::string& text, const std::string& caption) { Seen.emplace_back(text, caption); };
      scope = std::make_unique<TScopedUIHooks>(std::move(hooks));
    }
    std::vector<std::pair<std::string, std::string>> Seen;
    std::unique_ptr<TScopedUIHooks> scope;
  };
  static std::string ErrorOf(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
};

TEST_F(ScenarioSaveTest, TheDesignersExportCopiesTheLocalMetadataAndSaysSoAnyoneElsesKeyDoesNothing) {
  const TShortCut keys = ShortCut('S', {ssCtrl, ssAlt});
  struct Case {
    const char* what;
    bool designer;
    bool enabled;
  } cases[] = {{"a designer", true, true}, {"a user: the action is off", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFile(MetaPathOf(kMetaAutoFile));
    if (c.designer)
      StartDesigner();
    else
      StartUser();
    TScenarioSavePlugin* plugin = Plugin<TScenarioSavePlugin>();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->SaveAction()->Caption(), "Выгрузка объекта сценария");
    EXPECT_EQ(plugin->SaveAction()->ShortCut(), keys);
    EXPECT_EQ(plugin->SaveAction()->Enabled(), c.enabled);
    ASSERT_EQ(GlobalMetaManager()->Mode(), armLocal);
    MetaAlteration()->WaitSaveIdle();
    TNotes notes;
    TKeyRivalPlugin::Runs = 0;
    EXPECT_TRUE(app_->GetActionList()->ExecuteShortCut(keys, nullptr));
    // The other action of the key answers only where the export does not.
    EXPECT_EQ(TKeyRivalPlugin::Runs, c.enabled ? 0 : 1);
    if (c.designer) {
      // On the constructor's desktop the export leaves the key to the other action.
      Session()->SetDesignDesktop(true);
      EXPECT_FALSE(plugin->SaveAction()->Enabled());
      EXPECT_TRUE(app_->GetActionList()->ExecuteShortCut(keys, nullptr));
      EXPECT_EQ(TKeyRivalPlugin::Runs, 1);
      Session()->SetDesignDesktop(false);
      EXPECT_TRUE(plugin->SaveAction()->Enabled());
      ASSERT_TRUE(FileExists(MetaPathOf(kMetaAutoFile)));
      EXPECT_EQ(ReadAll(MetaPathOf(kMetaAutoFile)), ReadAll(MetaPathOf(kMetaLocalFile)));
      ASSERT_EQ(notes.Seen.size(), 1u);  // one export, before the desktop changed
      EXPECT_EQ(notes.Seen[0].first,
                "Файл метаданных для сервера сформирован: MetaAuto.xml. Сценарий можно взять из файла scenario.qxr");
      EXPECT_EQ(notes.Seen[0].second, "Выгрузка файла сценария");
    } else {
      EXPECT_FALSE(FileExists(MetaPathOf(kMetaAutoFile)));
      EXPECT_TRUE(notes.Seen.empty());
    }
    app_->EndSession();
  }
}

TEST_F(ScenarioSaveTest, NothingCopiedIsAnErrorNamingWhyAndNeverTheSuccessText) {
  StartDesigner();
  TScenarioSavePlugin* plugin = Plugin<TScenarioSavePlugin>();
  ASSERT_NE(plugin, nullptr);
  TMetaManager* manager = GlobalMetaManager();
  MetaAlteration()->WaitSaveIdle();
  const std::string local = MetaPathOf(kMetaLocalFile);
  const std::string kept = local + ".kept";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::function<void()> restore;
    std::string error;
  } cases[] = {
      {"not a local start", [&] { manager->Init(armServer, 1); }, [&] { manager->Init(armLocal, 1); },
       "Файл метаданных для сервера не сформирован: программа запущена не локально"},
      {"the copy fails: no local file", [&] { ASSERT_TRUE(RenameFile(local, kept)); },
       [&] { ASSERT_TRUE(RenameFile(kept, local)); },
       "Файл метаданных для сервера не сформирован: не удалось скопировать MetaLocal.xml в MetaAuto.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    TNotes notes;
    EXPECT_EQ(ErrorOf([&] { plugin->Execute(); }), c.error);
    EXPECT_TRUE(notes.Seen.empty());
    c.restore();
  }
}

TEST_F(ScenarioSaveTest, TheIndicatorShowsAtTheRightEdgeWhileSavingStaysPutAndNeverRunsRemotely) {
  StartDesigner();
  TSaveIndicatorPlugin* plugin = Plugin<TSaveIndicatorPlugin>();
  ASSERT_NE(plugin, nullptr);
  TQXImagePanel* indicator = plugin->Indicator();
  ASSERT_NE(indicator, nullptr);
  EXPECT_EQ(indicator->Parent(), app_->GetMainPanel());
  EXPECT_EQ(plugin->Timer()->Interval(), 250u);
  EXPECT_TRUE(plugin->Timer()->Enabled());  // a local start
  EXPECT_FALSE(indicator->Visible());
  const int32_t width = app_->GetMainPanel()->Width();

  plugin->Tick(true);
  EXPECT_TRUE(indicator->Visible());
  EXPECT_EQ(indicator->BoundsRect(), (TRect{width - 20, 0, width, 20}));
  // A resize while it shows leaves it where it was.
  app_->MainForm()->SetBounds(0, 0, 800, 600);
  Application->ProcessMessages();
  ASSERT_NE(app_->GetMainPanel()->Width(), width);
  plugin->Tick(true);
  EXPECT_EQ(indicator->BoundsRect(), (TRect{width - 20, 0, width, 20}));
  plugin->Tick(false);
  EXPECT_FALSE(indicator->Visible());
  // Shown again: at the new edge.
  plugin->Tick(true);
  EXPECT_EQ(indicator->Left(), app_->GetMainPanel()->Width() - 20);
  plugin->Tick(false);

  // Remotely the timer stays off, and with no main panel there is no picture to show.
  TRemoteApplication remote;
  TSaveIndicatorPlugin remote_plugin(&remote);
  remote_plugin.SessionStarted();
  EXPECT_FALSE(remote_plugin.Timer()->Enabled());
  remote_plugin.Tick(true);
  EXPECT_EQ(remote_plugin.Indicator(), nullptr);
}

}  // namespace
}  // namespace qx::test
