// The form operations across configurations of one manager: history comparison, copying with and
// without the history, default forms following a copied form, deletion and the caption.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"
#include "metaedit/persist/form_conf_ops.h"
#include "metaedit/tests/hand_built_model.h"
#include "platform/files.h"

namespace qx {
namespace {

// Only the first field depends on n, so equal numbers give equal GUIDs across the tests and
// different numbers never collide.
TGUID GuidOf(uint8_t n) {
  TGUID guid{};
  guid.D1 = 0x0A0B0C00u + n;
  return guid;
}

// Turns a cell into its whole image, CellSize() bytes long, so two cells match only when they are
// stored identically. Nil becomes the text "<nil>", which lets a missing entry fail a comparison
// instead of being dereferenced.
std::string Bytes(const PCell cell) {
  return cell == nullptr ? "<nil>" : std::string(reinterpret_cast<const char*>(cell), static_cast<size_t>(CellSize(cell)));
}

TFormHistoryRec Rec(double time, const std::string& user, int32_t checksum) { return {time, user, checksum}; }

// Gives each test a small model and one manager with two sibling configurations, A and B, both
// children of the base configuration "Forms". The helpers write entries straight through the
// manager, so the operations under test find data they did not make themselves.
class FormConfOpsTest : public testing::HandBuiltModelTest {
protected:
  // StringAndRootClass() has to come first, because T(2), the ancestor of goods_, refers to a type
  // it makes.
  void SetUp() override {
    HandBuiltModelTest::SetUp();
    StringAndRootClass();
    goods_ = Type("Товар", tkcClass, T(2));
    dir_ = MakePrivateTempDir("confops");
    manager_ = std::make_unique<TFRConfManager>(dir_ + "Scenario.stg", dir_ + "Forms");
    for (const char* guid : {"A", "B"}) {
      auto conf = std::make_unique<TFRConfiguration>();
      conf->GUID = guid;
      conf->ParentGUID = "Forms";
      conf->Name = guid;
      manager_->AddConfiguration(std::move(conf));
    }
  }
  // The manager goes before the folder that holds its store, and the model goes last, since goods_
  // points into it.
  void TearDown() override {
    manager_.reset();
    std::filesystem::remove_all(dir_);
    HandBuiltModelTest::TearDown();
  }
  TFormResKey Key(uint8_t n) const { return {goods_->IDT, GuidOf(n)}; }
  void PutHistory(const std::string& conf, const TFormResKey& key, const std::vector<TFormHistoryRec>& recs) {
    TFormHistory history;
    history.Items = recs;
    TCellHolder blob(history.ToBlob());
    manager_->WriteEntry(fekHistory, key, conf, blob.get());
  }
  // The declaration repeats the form GUID of its key, so the entry and its content name the same
  // form.
  void PutDecl(const std::string& conf, const TFormResKey& key, const std::string& name) {
    TFormDecl decl;
    decl.GUID = key.FormGUID;
    decl.Name = name;
    TCellHolder blob(decl.ToBlob());
    manager_->WriteEntry(fekDecl, key, conf, blob.get());
  }

  // Belongs to the model, not to the fixture: its IDT is the class part of every form key here,
  // and its name is the first half of the expected caption.
  TType* goods_ = nullptr;
  std::string dir_;
  std::unique_ptr<TFRConfManager> manager_;
};

// Two histories are related by the records they share from the start. With r1, r2 against r1, r2,
// r3 the shorter one is the whole beginning of the longer, so B is newer; with r1, r2 against r1,
// r3 neither continues the other, so they differ.
TEST_F(FormConfOpsTest, HistoriesCompareByTheirCommonBeginning) {
  const TFormHistoryRec r1 = Rec(45000.5, "ivanov", 11), r2 = Rec(45001.5, "petrov", 22), r3 = Rec(45002.5, "ivanov", 33);
  struct TCase {
    const char* name;
    std::vector<TFormHistoryRec> a, b;  // empty: no history
    bool decl_a, decl_b;
    TFormHistoryRelation expected;
  };
  // In the "sidorov" case time and checksum agree and the user alone differs, which is still
  // another record. The last two rows separate a form that is declared but has no history from one
  // that is not there at all.
  const std::vector<TCase> cases = {
      {"equal", {r1, r2}, {r1, r2}, true, true, fhrEqual},
      {"B has one more", {r1, r2}, {r1, r2, r3}, true, true, fhrBNewer},
      {"A has one more", {r1, r2, r3}, {r1, r2}, true, true, fhrANewer},
      {"they differ", {r1, r2}, {r1, r3}, true, true, fhrDiffer},
      {"another user on the same record", {r1, r2}, {r1, Rec(45001.5, "sidorov", 22)}, true, true, fhrDiffer},
      {"A declared without history", {}, {r1}, true, true, fhrNoHistory},
      {"B without anything", {r1}, {}, true, false, fhrNoForm},
  };
  // Each case gets a form key of its own, so entries written for earlier cases cannot affect later
  // ones.
  uint8_t n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TFormResKey key = Key(++n);
    if (c.decl_a) PutDecl("A", key, "Форма");
    if (c.decl_b) PutDecl("B", key, "Форма");
    if (!c.a.empty()) PutHistory("A", key, c.a);
    if (!c.b.empty()) PutHistory("B", key, c.b);
    EXPECT_EQ(CompareFormHistories(*manager_, "A", "B", key), c.expected);
  }
}

TEST_F(FormConfOpsTest, CopyingKeepsOrCarriesTheHistoryAndTheDefaultFormsFollow) {
  const TFormResKey key = Key(1);
  const TFormResKey other = Key(2);
  PutDecl("A", key, "Карточка");
  TObjMaker maker = TObjMaker::CreateNew();
  // The resource is kept both packed and unpacked, because the two ways of copying leave it in
  // different forms in the destination.
  maker.PutStr(1, "ресурс");
  TCellHolder resource(maker.ExtractObj(true));
  TCellHolder packed(CellPack(resource.get(), ctPacked));
  manager_->WriteEntry(fekRes, key, "A", packed.get());
  PutHistory("A", key, {Rec(45000.5, "ivanov", 1), Rec(45001.5, "ivanov", 2)});
  TFormTypeDecl defaults;
  // One default names the form to be copied and the other names a form that stays behind, so the
  // copy has to treat them differently.
  defaults.EditFormGUID = key.FormGUID;
  defaults.ListFormGUID = other.FormGUID;
  SaveTypeDecl(*manager_, "A", key.ClassKey, defaults);

  struct TCase {
    const char* name;
    bool keep_history;
  };
  for (const TCase& c : {TCase{"with the history", false}, TCase{"keeping the destination's history", true}}) {
    SCOPED_TRACE(c.name);
    // B is made anew for each pass, so that what is checked below comes from this pass's copy and
    // not from the one before.
    manager_->DeleteConfiguration("B");
    auto conf = std::make_unique<TFRConfiguration>();
    conf->GUID = "B";
    conf->ParentGUID = "Forms";
    conf->Name = "B";
    manager_->AddConfiguration(std::move(conf));
    // This record shares nothing with A's history, so a kept history and a carried one cannot be
    // mistaken for each other.
    PutHistory("B", key, {Rec(44000.5, "petrov", 9)});
    TCellHolder b_history(manager_->ReadEntry(fekHistory, key, "B"));

    CopyFormToConfiguration(*manager_, "A", "B", key, c.keep_history);

    std::unique_ptr<TFormDecl> decl = LoadFormDecl(*manager_, "B", key);
    ASSERT_TRUE(decl);
    EXPECT_EQ(decl->Name, "Карточка");
    TCellHolder copied(manager_->ReadEntry(fekRes, key, "B"));
    // Carrying the history leaves the resource as the packed bytes A stores; keeping the
    // destination's history leaves it unpacked.
    EXPECT_EQ(Bytes(copied.get()), c.keep_history ? Bytes(resource.get()) : Bytes(packed.get()));
    TCellHolder history(manager_->ReadEntry(fekHistory, key, "B"));
    if (c.keep_history) {
      EXPECT_EQ(Bytes(history.get()), Bytes(b_history.get()));
    } else {
      EXPECT_EQ(CompareFormHistories(*manager_, "A", "B", key), fhrEqual);
    }
    // The copied form is the edit form in both; the list form was another form and stays unset.
    std::unique_ptr<TFormTypeDecl> dest = LoadTypeDecl(*manager_, "B", key.ClassKey);
    ASSERT_TRUE(dest);
    EXPECT_EQ(dest->EditFormGUID, key.FormGUID);
    EXPECT_EQ(dest->ListFormGUID, GUID_NULL);
  }

  std::string caption;
  // The caption joins the class name from the model and the form name from B's declaration with a
  // dot.
  FormCaption(*manager_, "B", key, caption);
  EXPECT_EQ(caption, "Товар.Карточка");
  DeleteFormFromConfiguration(*manager_, "B", key);
  EXPECT_FALSE(LoadFormDecl(*manager_, "B", key));
  EXPECT_FALSE(LoadFormHistory(*manager_, "B", key));
  EXPECT_TRUE(LoadFormDecl(*manager_, "A", key));
}

// A's edit form is form 7 while form 1 is copied, so no default follows. B must end up without any
// type declaration, not with an empty one.
TEST_F(FormConfOpsTest, CopyingAFormThatIsNoDefaultLeavesTheDestinationsDefaultsAlone) {
  const TFormResKey key = Key(1);
  PutDecl("A", key, "Список");
  TFormTypeDecl source;
  source.EditFormGUID = Key(7).FormGUID;
  SaveTypeDecl(*manager_, "A", key.ClassKey, source);
  CopyFormToConfiguration(*manager_, "A", "B", key, false);
  EXPECT_FALSE(LoadTypeDecl(*manager_, "B", key.ClassKey));
}

}  // namespace
}  // namespace qx
