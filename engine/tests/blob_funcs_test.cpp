// Documents kept as versioned blobs: a text makes a blob or a new version of it, the attribute keeps
// the blob's number, the name becomes its caption, a blob taken for editing refuses a change; and the
// outgoing pair shows a blob's caption and the text of its last version. End to end: a document's
// file made from its name and text on the personal store, across reopening.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/functionals/func_registry.h"
#include "engine/incoming/blob_funcs.h"
#include "engine/incoming/in_func_common.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/tests/engine_fixture.h"
#include "engine/tests/in_func_test_support.h"
#include "foundation/cells/errors.h"
#include "foundation/tests/test_support.h"
#include "model/transactions/actions.h"
#include "model/values/blob_refs.h"
#include "platform/files.h"
#include "storage/blob/blob_store.h"
#include "storage/tests/kill_loop.h"

namespace qx {

// A calculation that fails once after Fail is set, noting the blobs the store holds at that moment.
class TBlobCheckFailingCalc : public TCalcIncomingFunc {
  QX_CLASS(TBlobCheckFailingCalc, TCalcIncomingFunc)
public:
  static inline bool Fail = false;
  static inline std::vector<int32_t> SeenBlobs;
  void Execute(TFullInExec& exec, uint8_t) override {
    KeepOldValue(exec);
    if (!Fail) return;
    Fail = false;
    SeenBlobs = BlobStore()->StoredBlobIDs();
    RaiseError("сбой проверки");
  }
};

}  // namespace qx

namespace qx::test {
namespace {

// The document type the model's start makes for blob references, here by hand.
TType* AddBlobType(TDeclaration& decl) {
  TType* type = AddTestType(decl, "Документ", tkcExternal, decl.Types->AtomicRoot());
  type->GUID = kBlobTypeGUID;
  return type;
}

std::unique_ptr<TAtomVal> BlobValue(int32_t id) { return std::make_unique<TAtomVal>(ExternalFromBlobID(id)); }

class BlobFuncsTest : public InFuncTest {
protected:
  void SetUp() override {
    dir_ = MakePrivateTempDir("qxblobf");
    SetBlobStore(std::make_unique<TQXFileBlobStore>(dir_ + "store"));
    BlobStore()->StartWork();
    blob_type_ = AddBlobType(decl_.Decl());
    attr_.AType = blob_type_;
    attr_.Physic = PhysicSingle;
    make_ = MakeFunc<TInFunc_Blob_Make>(&attr_);
    SetThreadContext(&session_);
  }
  void TearDown() override {
    SetThreadContext(nullptr);
    SetBlobStore(nullptr);
    std::filesystem::remove_all(dir_);
  }
  // One run over an attribute holding blob old_id (0: none); the blob the attribute then holds.
  int32_t Make(int32_t old_id, const std::string& name, const std::string& body, int always_new = -1) {
    services_.Sources.clear();
    services_.AddSource(1, Text(name));
    services_.AddSource(2, Text(body));
    if (always_new >= 0) services_.AddSource(3, Logic(always_new == 1));
    TSingleModifier modifier(old_id == 0 ? nullptr : BlobValue(old_id), nullptr, nullptr);
    TFullInExec exec(nullptr, nullptr, &modifier, &attr_, 0);
    make_->Execute(exec, 1);
    if (modifier.NewValue() != nullptr && BlobIDFromValue(modifier.NewValue()) != old_id) {
      EXPECT_EQ(modifier.NewValue()->Entity, blob_type_);
    }
    return BlobIDFromValue(modifier.NewValue());
  }
  static int32_t Versions(int32_t id) { return BlobStore()->GetBlob(id)->VersionCount(); }
  static std::string Caption(int32_t id) { return BlobStore()->GetBlob(id)->Caption(); }
  static size_t BlobCount() { return BlobStore()->StoredBlobIDs().size(); }
  template <class F>
  std::string Show(int32_t id) {
    auto out = MakeFunc<F>(&attr_, 0);
    TOutExec exec;
    exec.SourceRef = id == 0 ? nullptr : Owned(BlobValue(id));
    std::unique_ptr<TOutResult> result = out->Calculate(exec);
    return result == nullptr ? "<no result>" : TextOf(TValRef::Val(result->ValueRef.get()));
  }

  std::string dir_;
  TSessionContext session_{7, false};
  TType* blob_type_ = nullptr;
  std::unique_ptr<TInFunc_Blob_Make> make_;
};

TEST_F(BlobFuncsTest, ABodyMakesABlobOrAVersionOfIt) {
  // A new blob, named without the path separator, by the session's user.
  const int32_t id = Make(0, "Договор/2024", "первый");
  ASSERT_NE(id, 0);
  EXPECT_EQ(Caption(id), "Договор_2024");
  EXPECT_EQ(LastVersionText(id), "первый\r\n");
  EXPECT_EQ(BlobStore()->GetBlob(id)->LastVersion()->User(), 7);
  // The last version's body again: no version, but the name still becomes the caption.
  EXPECT_EQ(Make(id, "Договор: 2024", "первый"), id);
  EXPECT_EQ(Versions(id), 1);
  EXPECT_EQ(Caption(id), "Договор_ 2024");
  // Another body is the next version of the same blob.
  EXPECT_EQ(Make(id, "Договор", "второй", 0), id);
  EXPECT_EQ(Versions(id), 2);
  EXPECT_EQ(LastVersionText(id), "второй\r\n");
  EXPECT_EQ(BlobCount(), 1u);
}

TEST_F(BlobFuncsTest, AnEmptyBodyTouchesNothing) {
  const int32_t id = Make(0, "Договор", "текст");
  for (int always_new : {-1, 0, 1}) {
    EXPECT_EQ(Make(id, "Другое", "", always_new), id) << always_new;
    EXPECT_EQ(Make(0, "Другое", "", always_new), 0) << always_new;
  }
  EXPECT_EQ(BlobCount(), 1u);
  EXPECT_EQ(Versions(id), 1);
  EXPECT_EQ(Caption(id), "Договор");
}

TEST_F(BlobFuncsTest, ABusyBlobRefusesAVersionButNotANewBlob) {
  const int32_t id = Make(0, "Договор", "текст");
  BlobStore()->GetBlob(id)->CheckOut(3, 0);
  EXPECT_EQ(ErrorText([&] { Make(id, "Договор", "правка"); }), "Нет возможности выполнить модификацию блоба. Блоб занят.");
  EXPECT_EQ(Versions(id), 1);
  // Always new: a second blob, without asking whether the first is busy.
  const int32_t second = Make(id, "Копия", "правка", 1);
  EXPECT_NE(second, id);
  EXPECT_EQ(BlobCount(), 2u);
  EXPECT_EQ(Caption(second), "Копия");
  EXPECT_EQ(LastVersionText(second), "правка\r\n");
  EXPECT_EQ(Versions(id), 1);
}

TEST_F(BlobFuncsTest, TheCaptionAndTheLastVersionShown) {
  const int32_t id = Make(0, "Договор", "строка 1\nстрока 2");
  EXPECT_EQ(Show<TOutFunc_BlobCaption>(id), std::to_string(id) + " Договор");
  EXPECT_EQ(Show<TOutFunc_BlobLastVersionValue>(id), "строка 1\r\nстрока 2\r\n");
  // Without a blob no value at all.
  EXPECT_EQ(Show<TOutFunc_BlobCaption>(0), "<no result>");
  EXPECT_EQ(Show<TOutFunc_BlobLastVersionValue>(0), "<no result>");
}

TEST_F(BlobFuncsTest, TheDeclarations) {
  std::unique_ptr<TFuncDecl> in_made = make_->CreateDecl();
  const auto& in = static_cast<const TInFuncDecl&>(*in_made);
  EXPECT_EQ(in.Caption, "Создание блоба");
  EXPECT_EQ(in.Sign, "BlobMake");
  EXPECT_EQ(in.ResultShapes, 168);
  ASSERT_EQ(in.Params.Count(), 3);
  EXPECT_EQ(in.Params.GetItem(3)->Name, "Всегда создавать новый блоб(false)");
  EXPECT_EQ(make_->ParamType(2), decl_.Type(kIDTString));
  EXPECT_EQ(make_->ParamType(3), decl_.Type(kIDTLogic));
  EXPECT_EQ(ErrorText([&] { make_->ParamType(4); }), "CASE OUT OF RANGE: Param");
  for (TClass cls : {TOutFunc_BlobCaption::StaticClass(), TOutFunc_BlobLastVersionValue::StaticClass()}) {
    std::unique_ptr<TFunctional> out = TFunctional::Create(cls, &attr_, 0);
    std::unique_ptr<TFuncDecl> made = static_cast<TOutgoingFunc&>(*out).CreateDecl();
    const auto& decl = static_cast<const TOutFuncDecl&>(*made);
    EXPECT_EQ(decl.SourceIDT, blob_type_->IDT);
    EXPECT_EQ(decl.NoOldValue, 1);
    EXPECT_EQ(decl.AllowsMulti, 0);
    EXPECT_EQ(static_cast<TOutgoingFunc&>(*out).ResultType(), decl_.Type(kIDTString));
  }
}

// --- end to end ---

class BlobDocumentTest : public TEngineFixture {
protected:
  void SetUp() override {
    keep_personal_store_ = true;
    FuncManagerInitialize();
    OutFuncSimplestInitialize();
    BlobFuncsInitialize();
    TEngineModel::AddAttr(model_.Root(), "Объект", model_.Root(), PhysicOutside);
    TType* blob_type = AddBlobType(model_.Decl());
    document_ = model_.AddType("Договор", tkcClass, model_.Root());
    name_ = TEngineModel::AddAttr(document_, "Имя", model_.Std(kIDTString));
    text_ = TEngineModel::AddAttr(document_, "Текст", model_.Std(kIDTString));
    file_ = TEngineModel::AddAttr(document_, "Файл", blob_type);
    file_->SetCalcFunc(TFunctional::Create(TInFunc_Blob_Make::StaticClass(), file_, 2));
    check_ = TEngineModel::AddAttr(document_, "Проверка", model_.Std(kIDTString));
    check_->SetCalcFunc(TFunctional::Create(TBlobCheckFailingCalc::StaticClass(), check_, 2));
    Feed(name_, file_, 1);
    Feed(text_, file_, 2);
    Feed(text_, check_, 1);  // after the blob's: a failing check comes once the blob is made
    TBlobCheckFailingCalc::Fail = false;
    TEngineFixture::SetUp();
    SetFuncServices(&DE());
    OpenBlobStore();
    // The session of a user: the blobs' author.
    engine_->EndModify(true);
    engine_->BeginModify(kUser, false, 0);
  }
  void TearDown() override {
    TEngineFixture::TearDown();
    SetBlobStore(nullptr);
    OutFuncSimplestFinalize();
    FuncManagerFinalize();
  }
  // The attribute's value goes into the target's parameter on every set.
  void Feed(TAttr* source, TAttr* target, int32_t param) {
    TSocket* in = TEngineModel::AddSocket(target, {.Kind = skMain, .Vector = svIn});
    in->Code1 = param;
    in->Code2 = 2;
    TSocket* out = TEngineModel::AddMain(source);
    out->SetS = in;
    out->SetA = target;
    in->GetS = out;
    in->GetA = source;
  }
  void OpenBlobStore() {
    SetBlobStore(std::make_unique<TQXFileBlobStore>(folder_->Path() + "/blobs"));
    BlobStore()->StartWork();
  }
  TIDO Create() {
    TActionCreateNewObject action;
    action.SetTypeID(document_->IDT);
    engine_->ExecuteAction(action);
    return static_cast<TIDO>(action.IDO);
  }
  void Set(TIDO ido, TAttr* attr, const std::string& text) {
    TActionSetAtomValue2 action;
    action.SetObject(TAtomDataAddr::CreateFor(ido));
    auto path = std::make_unique<TAtomPath>();
    path->AddStepOf(static_cast<uint32_t>(attr->IDA), 0);
    action.SetValue(std::move(path));
    std::unique_ptr<TAtomString> atom = TAtomString::CreateFrom(text);
    action.SetData(atom->DataPointer(), atom->DataSize());
    engine_->ExecuteAction(action);
  }
  std::string Shown(TStructVal& doc, TClass cls) {
    std::unique_ptr<TCustomVal> value =
        DE().EvaluateOutFunc(doc, file_->IDA, nullptr, nullptr, FuncManager().IndexOfClass(cls, fkOutgoing), 0);
    return TextOf(value.get());
  }
  // The blob the document names, and its last text and caption, in a read session of their own.
  std::string Named(TIDO doc) {
    engine_->BeginRead();
    std::unique_ptr<TStructVal> read = TStructVal::CreateByID(doc);
    std::unique_ptr<TCustomVal> stored = read->ReadAttr(file_->IDA, 0);
    const std::string named = std::to_string(BlobIDFromValue(stored.get())) + "|" +
                              Shown(*read, TOutFunc_BlobLastVersionValue::StaticClass()) + "|" +
                              Shown(*read, TOutFunc_BlobCaption::StaticClass());
    stored.reset();
    read.reset();
    engine_->EndRead();
    return named;
  }
  static std::vector<int32_t> Blobs() { return BlobStore()->StoredBlobIDs(); }

  static constexpr int32_t kUser = 4;
  TType* document_ = nullptr;
  TAttr* name_ = nullptr;
  TAttr* text_ = nullptr;
  TAttr* file_ = nullptr;
  TAttr* check_ = nullptr;
};

TEST_F(BlobDocumentTest, ADocumentsTextIsKeptAsVersionsOfOneBlob) {
  const TIDO doc = Create();
  Set(doc, name_, "Договор поставки");
  EXPECT_TRUE(BlobStore()->StoredBlobIDs().empty());  // no text yet
  Set(doc, text_, "первая редакция");
  engine_->EndModify(true);
  engine_->BeginModify(kUser, false, 0);
  Set(doc, text_, "вторая редакция");
  engine_->EndModify(true);

  // Both stores reopened.
  SetObjService(nullptr);
  SetBlobStore(nullptr);
  OpenService();
  OpenBlobStore();
  ASSERT_EQ(BlobStore()->StoredBlobIDs().size(), 1u);
  const int32_t id = BlobStore()->StoredBlobIDs().front();
  EXPECT_EQ(BlobStore()->GetBlob(id)->VersionCount(), 2);
  EXPECT_EQ(BlobStore()->GetBlob(id)->LastVersion()->User(), kUser);
  engine_->BeginRead();
  std::unique_ptr<TStructVal> read = TStructVal::CreateByID(doc);
  {
    std::unique_ptr<TCustomVal> stored = read->ReadAttr(file_->IDA, 0);
    EXPECT_EQ(BlobIDFromValue(stored.get()), id);
  }
  EXPECT_EQ(Shown(*read, TOutFunc_BlobLastVersionValue::StaticClass()), "вторая редакция\r\n");
  EXPECT_EQ(Shown(*read, TOutFunc_BlobCaption::StaticClass()), std::to_string(id) + " Договор поставки");
  read.reset();
  engine_->EndRead();
  engine_->BeginModify();
}

// The blob store lies outside the transactions. A blob made by a session that ends without a commit
// is given back; a replay of the journal makes no blob again but names the one the journal holds.
// What is left is exactly the blobs the objects name, before and after the replay.
TEST_F(BlobDocumentTest, ARolledBackSessionAndAReplayKeepEveryNamedBlobAndNoOther) {
  const TIDO doc = Create();
  Set(doc, name_, "Договор");
  Set(doc, text_, "текст договора");
  engine_->EndModify(true);
  engine_->BeginModify(kUser, false, 0);
  const TIDO draft = Create();
  Set(draft, name_, "Черновик");
  Set(draft, text_, "текст черновика");
  ASSERT_EQ(Blobs().size(), 2u);
  engine_->EndModify(false);

  const std::string named = Named(doc);
  const int32_t id = std::stoi(named);
  EXPECT_EQ(named, std::to_string(id) + "|текст договора\r\n|" + std::to_string(id) + " Договор");
  EXPECT_EQ(Blobs(), std::vector<int32_t>{id});
  ReplayJournal(*engine_);
  EXPECT_EQ(Named(doc), named);
  EXPECT_EQ(Blobs(), std::vector<int32_t>{id});
  // The next blob takes the number given back.
  engine_->BeginModify(kUser, false, 0);
  const TIDO next = Create();
  Set(next, text_, "ещё");
  engine_->EndModify(true);
  EXPECT_EQ(std::stoi(Named(next)), id + 1);
  EXPECT_EQ(Blobs(), (std::vector<int32_t>{id, id + 1}));
  engine_->BeginModify();
}

// On a blob that was there, a session that ends without a commit takes back the version it added
// and the caption it gave; a rolled-back action takes back its own version only.
TEST_F(BlobDocumentTest, ABlobThatWasThereKeepsItsCommittedVersionsAndCaption) {
  const TIDO doc = Create();
  Set(doc, name_, "Договор");
  Set(doc, text_, "первая редакция");
  engine_->EndModify(true);
  const int32_t id = std::stoi(Named(doc));
  const std::string committed = std::to_string(id) + "|первая редакция\r\n|" + std::to_string(id) + " Договор";
  ASSERT_EQ(Named(doc), committed);

  engine_->BeginModify(kUser, false, 0);
  Set(doc, name_, "Черновик");
  Set(doc, text_, "вторая редакция");
  Set(doc, name_, "Ещё черновик");
  ASSERT_EQ(BlobStore()->GetBlob(id)->VersionCount(), 2);
  engine_->EndModify(false);
  EXPECT_EQ(Named(doc), committed);
  EXPECT_EQ(BlobStore()->GetBlob(id)->VersionCount(), 1);

  engine_->BeginModify(kUser, true, 0);
  Set(doc, text_, "третья редакция");
  TBlobCheckFailingCalc::Fail = true;
  Set(doc, text_, "четвёртая редакция");
  ASSERT_EQ(TBlobCheckFailingCalc::SeenBlobs, std::vector<int32_t>{id});
  engine_->EndModify(true);
  EXPECT_EQ(Named(doc), std::to_string(id) + "|третья редакция\r\n|" + std::to_string(id) + " Договор");
  EXPECT_EQ(BlobStore()->GetBlob(id)->VersionCount(), 2);
  EXPECT_EQ(Blobs(), std::vector<int32_t>{id});
  engine_->BeginModify();
}

// A failing action in a session that may roll back: the blob it made goes with it; the rollback
// executes the session's journal again, which names the blob made before without making another.
TEST_F(BlobDocumentTest, ARollbackGivesBackTheBlobOfTheFailedActionOnly) {
  engine_->EndModify(true);
  engine_->BeginModify(kUser, true, 0);
  const TIDO doc = Create();
  Set(doc, name_, "Договор");
  Set(doc, text_, "текст договора");
  const TIDO other = Create();
  TBlobCheckFailingCalc::Fail = true;
  {
    TActionSetAtomValue2 action;
    action.SetObject(TAtomDataAddr::CreateFor(other));
    auto path = std::make_unique<TAtomPath>();
    path->AddStepOf(static_cast<uint32_t>(text_->IDA), 0);
    action.SetValue(std::move(path));
    std::unique_ptr<TAtomString> atom = TAtomString::CreateFrom("другой текст");
    action.SetData(atom->DataPointer(), atom->DataSize());
    EXPECT_FALSE(engine_->ExecuteAction(action));
  }
  // The failed action had made its blob when the check failed.
  ASSERT_EQ(TBlobCheckFailingCalc::SeenBlobs.size(), 2u);
  const int32_t first = TBlobCheckFailingCalc::SeenBlobs[0];
  EXPECT_EQ(Blobs(), std::vector<int32_t>{first});
  engine_->EndModify(true);
  EXPECT_EQ(Named(doc), std::to_string(first) + "|текст договора\r\n|" + std::to_string(first) + " Договор");
  EXPECT_EQ(Named(other), "0|<nil>|<nil>");
  EXPECT_EQ(Blobs(), std::vector<int32_t>{first});
  engine_->BeginModify();
}

// A document committed and the process killed before its data reached the store: the start
// re-executes the transaction, and the document names the blob made before the kill; no other is made.
TEST_F(BlobDocumentTest, AReExecutionAfterAKillNamesTheBlobMadeBeforeIt) {
  engine_->EndModify(true);
  SetObjService(nullptr);
  SetBlobStore(nullptr);
  testing::TKilledChild child = testing::RunAndKill(
      [&](int fd) {
        try {
          OpenService();
          StartData(*engine_);
          OpenBlobStore();
          engine_->BeginModify(kUser, false, 0);
          const TIDO doc = Create();
          Set(doc, name_, "Договор");
          Set(doc, text_, "текст договора");
          engine_->EndModify(true);
          const std::string named = Named(doc);
          testing::Report(fd, static_cast<uint32_t>(doc));
          testing::Report(fd, static_cast<uint32_t>(std::stoi(named)));
          for (;;) ::pause();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "child: %s\n", e.what());
          ::_exit(2);
        }
      },
      0, 2);
  ASSERT_TRUE(child.killed) << "the child ended by itself with " << child.exit_code;
  ASSERT_EQ(child.reports.size(), 2u);
  const TIDO doc = child.reports[0];
  const int32_t id = static_cast<int32_t>(child.reports[1]);
  ASSERT_NE(id, 0);

  OpenService();
  ASSERT_TRUE(service_->IsReexecution());
  OpenBlobStore();
  StartData(*engine_);
  EXPECT_EQ(Named(doc), std::to_string(id) + "|текст договора\r\n|" + std::to_string(id) + " Договор");
  EXPECT_EQ(Blobs(), std::vector<int32_t>{id});
  engine_->BeginModify();
}

}  // namespace
}  // namespace qx::test
