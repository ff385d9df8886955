// The fixture of the document tools' tests: a local designer session whose plug-ins include the
// document store, the users and the document type; the file blob store and the local copies lie in
// the session's private folder; the designer and a plain user take turns as the server session's
// user; documents open through a recording opener, and the question before a runnable file is
// answered by the test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "admin/tools/blob_store_plugin.h"
#include "admin/tools/blob_source.h"
#include "admin/tools/users_plugin.h"
#include "forms/tests/designer_fixture.h"
#include "foundation/files/file_utils.h"
#include "foundation/tests/test_support.h"
#include "model/om/om_users.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/process.h"
#include "runtime/client/server_session.h"
#include "storage/blob/blob_store.h"

namespace qx::test {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

class BlobSessionFixture : public DesignerFieldsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    BlobStorePluginInitialize();
    UsersPluginInitialize();
    BlobSourceInitialize();
  }
  void SetUp() override {
    DesignerFieldsFixture::SetUp();
    SetDocumentOpener([this](const std::string& path) {
      Opened.push_back(path);
      return true;
    });
    TBlobStorePlugin::ConfirmRun = [](const std::string& path) {
      Asked().push_back(path);
      return AnswerRun();
    };
    Asked().clear();
    AnswerRun() = false;
    StartDesigner();
    std::unique_ptr<std::vector<TIDO>> users = OMUsers().UserIDs();
    ASSERT_GE(users->size(), 4u);
    Designer = static_cast<int32_t>((*users)[kUserKindDesigner]);
    Clerk = static_cast<int32_t>((*users)[kUserKindUser]);
    ASSERT_EQ(static_cast<int32_t>(Server().User), Designer);
    files_ = IncludeTrailingPathDelimiter(MakePrivateTempDir("blobfiles"));
  }
  void TearDown() override {
    Server().User = static_cast<TIDO>(Designer);
    SetDocumentOpener(nullptr);
    TBlobStorePlugin::ConfirmRun = nullptr;
    DesignerFieldsFixture::TearDown();
    ClearTypePlugins();
    std::error_code ec;
    std::filesystem::remove_all(files_, ec);
  }
  static std::vector<std::string>& Asked() {
    static std::vector<std::string> asked;
    return asked;
  }
  static bool& AnswerRun() {
    static bool answer = false;
    return answer;
  }

  TServerSession& Server() { return *dynamic_cast<TServerSession*>(app_->ServerSession()); }
  TBlobStorePlugin& Plugin() { return GetBlobStorePlugin(); }
  void ActAs(int32_t user) { Server().User = static_cast<TIDO>(user); }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = files_ + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A document of the designer with one version per text.
  int32_t Document(const std::string& name, const std::vector<std::string>& texts) {
    const int32_t id = Plugin().CreateBlobFromFile(WriteFile(name, texts.front()));
    for (size_t i = 1; i < texts.size(); ++i) {
      const std::string path = Plugin().GetLocalCopy(id, 0, kBlobOpenEdit);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << texts[i];
      Plugin().CheckIn(id);
    }
    return id;
  }
  TBlobInfo Info(int32_t id) {
    TBlobInfo info;
    EXPECT_TRUE(Plugin().GetBlobInfo(id, info, true));
    return info;
  }
  std::string LocalFolder(int32_t user) const {
    return IncludeTrailingPathDelimiter(StartupDir()) + "blobs/Local/" + Format("%.10d/", {user});
  }

  int32_t Designer = 0;
  int32_t Clerk = 0;
  std::vector<std::string> Opened;

private:
  std::string files_;
};

}  // namespace qx::test
