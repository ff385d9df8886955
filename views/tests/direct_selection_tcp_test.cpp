// The direct selection over TCP: a client application logs in to the server build of
// tests/tcp_host/ (a process of its own over a store of warehouses and goods) and reads through
// its plug-in, whose command the server program's session serves: a thousand values in one call
// agree with each read alone and with what the store holds, and the server half's errors come back
// to the caller with the connection still working.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/outgoing/string_out_funcs.h"
#include "model/declared/functional_base.h"
#include "platform/tests/test_support.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/core/plugins.h"
#include "runtime/plugins/dp_login.h"
#include "runtime/tests/app_routing.h"
#include "runtime/tests/client_units.h"
#include "runtime/tests/local_data_env.h"
#include "runtime/tests/tcp_test_host.h"
#include "views/map/direct_selection.h"
#include "views/map/list_data_reader.h"
#include "views/tests/selection_model.h"

namespace qx {
namespace {

using test::PumpUntil;
using test::ResultText;

class DirectSelectionRemote : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    ASSERT_TRUE(units_.Start());
    data_.Start(MakePrivateTempDir("qxselremote") + "test.log");
    LoginPluginInitialize();
    ListDataReaderInitialize();
    DirectSelectionInitialize();
  }
  void TearDown() override {
    plugin_ = nullptr;
    app_.reset();
    Application->ProcessMessages();
    ResetTerminatedForTests();
    ListDataReaderFinalize();
    LoginPluginFinalize();
    data_.Stop();
    units_.Stop();
  }
  void MakeApp() {
    test::TLocalDataEnv::WriteConfig();
    app_ = std::make_unique<TClientApplication>(nullptr);
    app_->Run();
    plugin_ = dynamic_cast<TAppLoginPlugin*>(app_->FindPluginOf(TAppLoginPlugin::StaticClass()));
    ASSERT_NE(plugin_, nullptr);
    app_->MainForm()->SetBounds(0, 0, 1000, 700);
  }
  // Logs in to the host as its user and runs body once the remote session runs (in the desktop
  // choice), then logs out.
  void InRemoteSession(test::TTcpTestHost& host, const std::function<void()>& body) {
    MakeApp();
    // The client's copy of the server's metadata, as the client's update would have brought it.
    std::filesystem::create_directories(StartupDir() + "meta");
    std::filesystem::copy_file(host.Folder() + "meta/MetaLocal.xml", StartupDir() + "meta/MetaClient.xml",
                               std::filesystem::copy_options::overwrite_existing);
    bool ran = false;
    plugin_->RunModal = [&](TQXCustomForm& dialog) {
      if (dynamic_cast<TSelectDesktopDialog*>(&dialog) == nullptr) return 2;
      ran = true;
      EXPECT_TRUE(app_->SessionRunning());
      EXPECT_FALSE(app_->IsLocal());
      EXPECT_EQ(app_->ServerSession(), nullptr) << "the server half runs in the server program";
      body();
      plugin_->LogoutAction()->Execute();
      EXPECT_TRUE(PumpUntil([&] { return !app_->SessionRunning(); }));
      return 2;
    };
    TLoginInfoRec info;
    info.User = test::kRemoteUser;
    info.Password = test::kRemotePassword;
    info.Server = host.Address();
    (void)ErrorText<EAbort>([&] { plugin_->Login(info); });
    EXPECT_TRUE(ran) << "the remote session ran";
  }

  std::unique_ptr<TClientApplication> app_;
  TAppLoginPlugin* plugin_ = nullptr;

private:
  TClientUnitsForTests units_;
  test::TLocalDataEnv data_;
};

TEST_F(DirectSelectionRemote, AThousandValuesInOneCallAgreeWithEachReadAloneAndTheStore) {
  test::TTcpTestHost host;
  ASSERT_TRUE(host.Start(120000));
  const test::TSelectionIds ids = test::ReadSelectionIds(host.Folder());
  ASSERT_EQ(ids.Goods.size(), static_cast<size_t>(test::kRemoteGoods));
  const int32_t upper_case = FuncManager().IndexOfClass(TOutFunc_StrUpperCase::StaticClass(), fkOutgoing);
  InRemoteSession(host, [&] {
    TDirectSelectionPlugin* selection = TDirectSelectionPlugin::Instance();
    ASSERT_NE(selection, nullptr);
    std::vector<test::TMixedTask> tasks;
    TListDataReader reader(false);
    for (int32_t i = 0; i < 1000; ++i) {
      tasks.push_back(test::MixedTask(ids, i, upper_case));
      reader.AddTask(tasks.back().Task.get());
    }
    selection->Read(reader);
    int32_t agreed = 0;
    for (test::TMixedTask& t : tasks) {
      const std::string together = ResultText(*t.Task);
      TListDataReader alone(false);
      alone.AddTask(t.Task.get());
      selection->Read(alone);
      EXPECT_EQ(together, ResultText(*t.Task));
      EXPECT_EQ(together, t.Expected);
      if (together == t.Expected && ResultText(*t.Task) == together) ++agreed;
    }
    EXPECT_EQ(agreed, 1000);

    // An error of the server half reaches the caller; the next read works.
    auto missing = test::ReadTask(TAtomDataAddr::CreateFor(ids.Goods[0]), test::StepsPath({ids.Name + 1000}));
    TListDataReader bad(false);
    bad.AddTask(missing.get());
    EXPECT_EQ(ErrorText([&] { selection->Read(bad); }), "Attr = nil");
    selection->Read(reader);
    EXPECT_EQ(ResultText(*tasks[0].Task), tasks[0].Expected);
  });
  EXPECT_EQ(host.WaitExit(), 0) << "the host saw its client leave";
}

}  // namespace
}  // namespace qx
