// The document store plug-in in a local designer start: both halves through the real transport
// handler over the file blob store, two users, the local copies and the opener; the document type
// and the users plug-in.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "admin/tests/blob_session.h"
#include "admin/tools/blob_dialogs.h"
#include "controls/core/actions.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "model/values/session_context.h"

namespace qx {
namespace {

using test::BlobSessionFixture;
using test::ErrorOf;
using test::ModeOf;
using test::ReadAll;

class BlobStorePluginLocal : public BlobSessionFixture {};

TEST_F(BlobStorePluginLocal, InfoOfNoDocumentSendsNothingAndRaisesOnlyWhenAsked) {
  TBlobInfo info;
  // With the server's store gone every call fails: a false answer without an error sent nothing.
  BlobStore()->StopWork();
  EXPECT_FALSE(Plugin().GetBlobInfo(0, info, false));
  EXPECT_EQ(ErrorOf([&] { Plugin().GetBlobInfo(0, info, true); }), "not Blob_GetInfo");
  EXPECT_EQ(ErrorOf([&] { Plugin().GetBlobInfo(1, info, true); }), "not Blob_GetInfo");
  EXPECT_EQ(ErrorOf([&] { Plugin().GetBlobInfo(1, info, false); }), "Хранилище документов не запущено");
  BlobStore()->StartWork();
  // A number never handed out still answers: no versions, free.
  ASSERT_TRUE(Plugin().GetBlobInfo(77, info, true));
  EXPECT_TRUE(info.Exists);
  EXPECT_EQ(info.VersionCount, 0);
  EXPECT_EQ(info.CheckOutUser, 0);
  EXPECT_EQ(info.LastUser, 0);
  EXPECT_EQ(info.LastChecksum, 0);
}

TEST_F(BlobStorePluginLocal, ANewDocumentCarriesItsFileAndItsAuthor) {
  const std::string path = WriteFile("отчёт.txt", "первая строка\r\n");
  const int32_t id = Plugin().CreateBlobFromFile(path);
  ASSERT_GT(id, 0);
  const TBlobInfo info = Info(id);
  EXPECT_EQ(info.Name, "отчёт.txt");
  EXPECT_EQ(info.VersionCount, 1);
  EXPECT_EQ(info.LastUser, Designer);
  EXPECT_EQ(info.LastUserName, OMUsers().UserName(static_cast<TIDO>(Designer)));
  EXPECT_GT(info.LastTime, 0);
  EXPECT_EQ(static_cast<uint32_t>(info.LastChecksum), FileChecksum(path));
  EXPECT_TRUE(LastVersionHolds(id, "первая строка\r\n"));
  EXPECT_EQ(ErrorOf([&] { Plugin().CreateBlobFromFile(path + ".нет"); }), "not FileExists(AFullFileName)");
  EXPECT_EQ(Plugin().AllBlobs(), std::vector<int32_t>{id});

  TBlobStorePlugin::ChooseFile = [] { return std::string(); };
  int32_t picked = -1;
  EXPECT_FALSE(Plugin().AddBlobFromDialog(&picked));
  EXPECT_EQ(picked, -1);
  TBlobStorePlugin::ChooseFile = [] { return std::string(); };
  static std::string chosen;
  chosen = path;
  TBlobStorePlugin::ChooseFile = [] { return chosen; };
  EXPECT_TRUE(Plugin().AddBlobFromDialog(&picked));
  TBlobStorePlugin::ChooseFile = nullptr;
  EXPECT_EQ(picked, id + 1);
  EXPECT_EQ(Plugin().AllBlobs(), (std::vector<int32_t>{id, id + 1}));
}

TEST_F(BlobStorePluginLocal, OpeningChecksTheVersionAndTheHolder) {
  const int32_t id = Document("план.txt", {"один", "два", "три"});
  ASSERT_EQ(Info(id).VersionCount, 3);
  const int32_t held = Document("чужой.txt", {"его"});
  ActAs(Clerk);
  Plugin().GetLocalCopy(held, 0, kBlobOpenEdit);
  ActAs(Designer);
  struct Case {
    const char* name;
    int32_t blob;
    int32_t version;
    int32_t mode;
    std::string error;
    std::string text;
  };
  const Case cases[] = {
      {"an older version to edit", id, 2, kBlobOpenEdit, "Недопустимо открытие старой версии объекта на запись", ""},
      {"an older version to read", id, 2, kBlobOpenView, "", "два"},
      {"another's document to edit", held, 0, kBlobOpenEdit, "Объект захвачен другим пользователем", ""},
      {"another's document to read", held, 0, kBlobOpenView, "", "его"},
      {"the latest to read", id, 0, kBlobOpenView, "", "три"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    EXPECT_EQ(ErrorOf([&] { path = Plugin().GetLocalCopy(c.blob, c.version, c.mode); }), c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(path.rfind(LocalFolder(0), 0), 0u) << path;
    EXPECT_EQ(ReadAll(path), c.text);
    EXPECT_TRUE(FileIsReadOnly(path));
    EXPECT_EQ(ModeOf(path) & 0111, 0u);
  }
  // Nothing above checked a document out or took one from its holder.
  EXPECT_EQ(Info(id).CheckOutUser, 0);
  EXPECT_EQ(Info(held).CheckOutUser, Clerk);
  EXPECT_EQ(Plugin().CheckedOutBlobs(0), std::vector<int32_t>{held});
  EXPECT_EQ(Plugin().CheckedOutBlobs(Designer), std::vector<int32_t>{});
}

TEST_F(BlobStorePluginLocal, AHolderKeepsHisEditedCopyAndANamelessDocumentGetsItsNumber) {
  const int32_t id = Document("заметка.txt", {"сервер"});
  const std::string path = Plugin().GetLocalCopy(id, 0, kBlobOpenEdit);
  EXPECT_EQ(path, LocalFolder(Designer) + Format("%.10d/", {id}) + "заметка.txt");
  EXPECT_FALSE(FileIsReadOnly(path));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "моя правка";
  EXPECT_EQ(Plugin().GetLocalCopy(id, 0, kBlobOpenEdit), path);
  EXPECT_EQ(ReadAll(path), "моя правка") << "the server's content was written over the edit";
  EXPECT_EQ(Info(id).CheckOutUser, Designer);

  // Stored without a name.
  TQXFileBlobValue value;
  value.SetText("безымянный");
  const int32_t nameless =
      Plugin().Connection()->Call(TBlobStorePlugin::kCmdCreate, {"", TMakerValue(value.AsCell().release())}).GetInt(1);
  EXPECT_EQ(Info(nameless).Name, "");
  const std::string local = Plugin().GetLocalCopy(nameless, 0, kBlobOpenView);
  EXPECT_EQ(ExtractFileName(local), std::to_string(nameless) + ".txt");
  EXPECT_EQ(ReadAll(local), "безымянный");
  Plugin().OpenBlob(nameless, kBlobOpenView, 0);
  EXPECT_EQ(Opened, std::vector<std::string>{local});
}

TEST_F(BlobStorePluginLocal, CheckInRollbackAndRenameAddOnlyWhatChanged) {
  const int32_t id = Document("смета.txt", {"a", "b", "c"});
  // An identical check-in ends the check-out and adds nothing.
  Plugin().GetLocalCopy(id, 0, kBlobOpenEdit);
  Plugin().CheckIn(id);
  TBlobInfo info = Info(id);
  EXPECT_EQ(info.CheckOutUser, 0);
  EXPECT_EQ(info.VersionCount, 3);
  // Back to the version that equals the latest: nothing; to version 1: a fourth by the session's user.
  Plugin().RollbackToVersion(id, 3);
  EXPECT_EQ(Info(id).VersionCount, 3);
  ActAs(Clerk);
  Plugin().RollbackToVersion(id, 1);
  info = Info(id);
  EXPECT_EQ(info.VersionCount, 4);
  EXPECT_EQ(info.LastUser, Clerk);
  EXPECT_TRUE(LastVersionHolds(id, "a"));
  TBlobVersionInfo version;
  ASSERT_TRUE(Plugin().GetVersionInfo(id, 4, version));
  EXPECT_EQ(version.User, Clerk);
  EXPECT_EQ(version.UserName, OMUsers().UserName(static_cast<TIDO>(Clerk)));
  EXPECT_FALSE(Plugin().GetVersionInfo(id, 0, version));
  EXPECT_FALSE(Plugin().GetVersionInfo(0, 1, version));
  ActAs(Designer);
  EXPECT_EQ(ErrorOf([&] { Plugin().RollbackToVersion(id, 0); }), "параметры не заданы");
  EXPECT_EQ(ErrorOf([&] { Plugin().RollbackToVersion(0, 1); }), "параметры не заданы");
  // A checked-out document takes no rollback.
  Plugin().GetLocalCopy(id, 0, kBlobOpenEdit);
  EXPECT_EQ(ErrorOf([&] { Plugin().RollbackToVersion(id, 2); }),
            "невозможно добавить состояние для занятого ресурса [смета.txt]");
  Plugin().CancelCheckOut(id);
  Plugin().CancelCheckOut(0);
  EXPECT_EQ(Info(id).CheckOutUser, 0);

  // Rename: blanks refused before sending (the store is stopped, so a sent call would say so).
  BlobStore()->StopWork();
  EXPECT_EQ(ErrorOf([&] { Plugin().RenameBlob(id, "   "); }), "Имя не задано.");
  BlobStore()->StartWork();
  Plugin().RenameBlob(id, "  итог.txt ");
  EXPECT_EQ(Info(id).Name, "итог.txt");
}

TEST_F(BlobStorePluginLocal, TheServerActsForItsSessionsUserOnly) {
  const int32_t id = Document("договор.txt", {"текст"});
  Plugin().GetLocalCopy(id, 0, kBlobOpenEdit);  // the designer holds it
  TTransportConnection& wire = *Plugin().Connection();
  ActAs(Clerk);
  TCellHolder content(TQXFileBlobValue().AsCell());
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string error;
  };
  const Case cases[] = {
      {"cancel another's check-out", [&] { Plugin().CancelCheckOut(id); }, "ресурс [договор.txt] забран другим пользователем"},
      {"check another's document in",
       [&] { wire.Call(TBlobStorePlugin::kCmdCheckIn, {id, TMakerValue(content.release())}); },
       "ресурс [договор.txt] забран другим пользователем"},
      {"rename another's document", [&] { Plugin().RenameBlob(id, "мой.txt"); }, "Объект захвачен другим пользователем"},
      {"take it away as a plain user", [&] { Plugin().TakeAway(id); },
       "Забрать документ у другого пользователя может только дизайнер или администратор"},
      {"a rollback in another's name", [&] { wire.Call(TBlobStorePlugin::kCmdRollback, {id, 1, Designer}); },
       "Откат документа допускается только от имени текущего пользователя"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf(c.call), c.error);
    const TBlobInfo info = Info(id);
    EXPECT_EQ(info.CheckOutUser, Designer);
    EXPECT_EQ(info.Name, "договор.txt");
    EXPECT_EQ(info.VersionCount, 1);
  }
  // A new document is the session user's, whatever the client is.
  const int32_t own = Plugin().CreateBlobFromFile(WriteFile("своё.txt", "x"));
  EXPECT_EQ(Info(own).LastUser, Clerk);
  EXPECT_EQ(Plugin().CurrentUserID(), Clerk);
  EXPECT_EQ(wire.CallNoArgs(TBlobStorePlugin::kCmdUser).GetInt(1), Clerk);
  // The designer (or an administrator) takes it away; the holder's edits are not stored.
  ActAs(Designer);
  Plugin().TakeAway(id);
  EXPECT_EQ(Info(id).CheckOutUser, 0);
  EXPECT_EQ(Info(id).VersionCount, 1);
}

TEST_F(BlobStorePluginLocal, LocalNamesStayInTheCopysFolderAndRunnableFilesAsk) {
  struct Case {
    std::string name;
    std::string local;  // "#" stands for the nameless rule
  };
  const Case cases[] = {
      {"../x", "#"},      {"a/b.txt", "#"},       {"a\\b.txt", "#"}, {"..", "#"},
      {".bashrc", "#"},   {"Caption.ini", "#"},   {"caption.INI", "#"}, {"ion", "#"},
      {"", "#"},          {"a:b?.txt", "a_b_.txt"}, {"a..b.txt", "a..b.txt"}, {"a.sh", "a.sh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LocalDocumentName(c.name, 12), c.local == "#" ? "12.txt" : c.local);
  }
  // Through the store: the stored name stays, the copy lands in its own folder.
  const int32_t id = Document("x.txt", {"данные"});
  for (const std::string name : {"../x", "Caption.ini"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<TQXBlobCustom> blob = BlobStore()->GetBlob(id);
    blob->SetCaption(name);
    const std::string path = Plugin().GetLocalCopy(id, 0, kBlobOpenView);
    EXPECT_EQ(path, LocalFolder(0) + Format("%.10d/", {id}) + std::to_string(id) + ".txt");
    EXPECT_EQ(Info(id).Name, name);
    EXPECT_TRUE(FileExists(LocalFolder(0) + Format("%.10d/", {id}) + "Caption.ini"));
    EXPECT_FALSE(FileExists(LocalFolder(0) + "x"));
  }
  // A script: no execute bit, opened only after a Yes.
  const int32_t script = Document("a.sh", {"#!/bin/sh\necho hi\n"});
  Plugin().OpenBlob(script, kBlobOpenView, 0);
  ASSERT_EQ(Asked().size(), 1u);
  EXPECT_EQ(ExtractFileName(Asked()[0]), "a.sh");
  EXPECT_EQ(ModeOf(Asked()[0]) & 0111, 0u);
  EXPECT_TRUE(Opened.empty());
  AnswerRun() = true;
  Plugin().OpenBlob(script, kBlobOpenView, 0);
  EXPECT_EQ(Opened, std::vector<std::string>{Asked()[0]});
  // A script under a harmless name asks too; a plain text does not.
  const int32_t hidden = Document("readme.txt", {"#!/usr/bin/python3\n"});
  Plugin().OpenBlob(hidden, kBlobOpenView, 0);
  Plugin().OpenBlob(id, kBlobOpenView, 0);
  EXPECT_EQ(Asked().size(), 3u);
  EXPECT_EQ(Opened.size(), 3u);
  // An opener that fails is an error.
  SetDocumentOpener([](const std::string&) { return false; });
  EXPECT_NE(ErrorOf([&] { Plugin().OpenBlob(id, kBlobOpenView, 0); }), "");
}

TEST_F(BlobStorePluginLocal, AFailedCheckInIsReportedAndKeepsTheCopy) {
  const int32_t id = Document("акт.txt", {"исходный"});
  const std::string path = Plugin().GetLocalCopy(id, 0, kBlobOpenEdit);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "несохранённое";
  // The designer's check-out is taken away meanwhile (as another designer's session would).
  BlobStore()->GetBlob(id)->CheckCancel(Designer);
  EXPECT_EQ(ErrorOf([&] { Plugin().CheckIn(id); }), "невозможно выполнить check in для свободного ресурса [акт.txt]");
  EXPECT_EQ(ReadAll(path), "несохранённое");
  EXPECT_EQ(Info(id).VersionCount, 1);
  // Without a local copy there is nothing to send.
  const int32_t other = Document("пусто.txt", {"z"});
  EXPECT_NE(ErrorOf([&] { Plugin().CheckIn(other); }), "");
}

using BlobTypeLocal = BlobSessionFixture;

TEST_F(BlobTypeLocal, TheModelStartsWithOneDocumentTypeBelowExternalData) {
  TType* document = MDecl()->Types->BlobType();
  ASSERT_NE(document, nullptr) << "made at the model's start";
  EXPECT_EQ(document->Name, "Документ");
  TType* external = MDecl()->Types->FindByGUID(sysguid::kExternalData);
  ASSERT_NE(external, nullptr);
  EXPECT_TRUE(document->ISA(external));
  // A second start finds it instead of making another; looking up only makes nothing.
  const int32_t types = MDecl()->Types->Count();
  TBlobTypePlugin().Execute(0);
  TBlobTypePlugin().Execute(1);
  EXPECT_EQ(MDecl()->Types->Count(), types);
  EXPECT_EQ(MDecl()->Types->BlobType(), document);
  // After a restart of the session over the same store it is still the one type.
  StartUser();
  ASSERT_NE(MDecl()->Types->BlobType(), nullptr);
  EXPECT_EQ(MDecl()->Types->Count(), types);
}

using UsersPluginLocal = BlobSessionFixture;

TEST_F(UsersPluginLocal, UsersAndTheirNamesComeOverTheTransport) {
  TDPUsers& users = GetUsersPlugin();
  std::unique_ptr<std::vector<TIDO>> expected = OMUsers().UserIDs();
  std::vector<int32_t> ids;
  for (TIDO ido : *expected) ids.push_back(static_cast<int32_t>(ido));
  EXPECT_EQ(users.UserIDs(), ids);
  EXPECT_EQ(users.UserNameByID(Clerk), OMUsers().UserName(static_cast<TIDO>(Clerk)));
  EXPECT_EQ(users.UserNameByID(Designer), "designer");
  EXPECT_EQ(ErrorOf([&] { users.UserNameByID(0); }), "AIDO = ni");
  EXPECT_EQ(users.CurrentUser(), Designer);
  ActAs(Clerk);
  EXPECT_EQ(users.CurrentUser(), Clerk);
  ActAs(Designer);
  EXPECT_EQ(ThreadContext(), nullptr) << "the read block is closed";
  // Unknown commands are ignored: an empty answer.
  EXPECT_EQ(users.UsersConnection()->CallNoArgs(9).FieldCount(0), 0);

  // A model without user metadata: an empty list.
  TAttr* name = TOMUsers::NameAttr();
  ASSERT_NE(name, nullptr);
  const std::string guid = name->GUID;
  name->GUID.clear();
  EXPECT_EQ(users.UserIDs(), std::vector<int32_t>{});
  name->GUID = guid;
  EXPECT_EQ(ThreadContext(), nullptr);
}

TEST_F(UsersPluginLocal, TheCurrentUsersDocumentsAreTheDesignersAction) {
  TQXAction* action = GetUsersPlugin().Action();
  EXPECT_EQ(action->Caption(), "Текущий пользователь");
  EXPECT_EQ(action->ShortCut(), ShortCut('U', {ssCtrl, ssAlt}));
  EXPECT_TRUE(action->Enabled()) << "the designer's session";
  const int32_t id = Document("a.txt", {"1"});
  Plugin().GetLocalCopy(id, 0, kBlobOpenEdit);
  static std::vector<std::string> shown;
  shown.clear();
  RunDocumentWindow = [](TQXCustomDialog& window) -> int32_t {
    auto& list = dynamic_cast<TUserBlobsObjectDialog&>(window);
    list.BeforeShow();
    shown.push_back(list.GetCaptionContainer()->Text());
    shown.push_back(std::to_string(list.List()->Items()->Count()));
    return mrOk;
  };
  action->Execute();
  RunDocumentWindow = nullptr;
  EXPECT_EQ(shown, (std::vector<std::string>{"Объекты, модифицируемые пользователем: designer", "1"}));
  // A user who is not the designer: disabled after the session starts.
  StartUser();
  EXPECT_FALSE(GetUsersPlugin().Action()->Enabled());
}

}  // namespace
}  // namespace qx
