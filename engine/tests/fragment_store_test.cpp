// Splitting a vertex of an object hierarchy from end to end on the personal store: the split is
// journalled (its class has no number of its own), and the journal gives it back whole — after a
// kill, when the data start re-executes what the journal holds ahead of the data; when the whole
// journal is replayed into the emptied store; and when a failing action rolls the session back and
// the split is executed again from the session's journal.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "engine/tests/store_engine_fixture.h"
#include "model/transactions/actions.h"
#include "storage/tests/kill_loop.h"

namespace qx {
namespace test {
namespace {

constexpr TIDO kLastChecked = 8;

class FragmentStoreTest : public TStoreEngineFixture {
protected:
  void AddTypes() override {
    node_ = model_.AddType("Узел", tkcClass, model_.Root());
    up_ = TEngineModel::AddAttr(node_, "Верх", node_, PhysicOutside);
    down_ = TEngineModel::AddAttr(node_, "Низ", node_, MakeValuePhysic(0, 1, vmOutside, vcSimple));
    up_->PairedAttr = down_;
    node_->HierarchyAttr = up_;
    mark_ = TEngineModel::AddAttr(node_, "Метка", model_.Std(kIDTString));
    mark_->SetFlag(kAttrIsObjHEntry, true);
    name_ = TEngineModel::AddAttr(node_, "Имя", model_.Std(kIDTString));
  }
  void SetAtom(TIDO ido, TAttr* attr, const TAtomValue& atom) {
    EXPECT_TRUE(Engine().ExecuteAction(*AtomSetAction(ido, static_cast<uint32_t>(attr->IDA), atom)));
  }
  // A top vertex and a leaf under it carrying a mark and a name; the leaf.
  TIDO MakeLeaf() {
    TIDO leaf = 0;
    InModify([&] {
      const TIDO top = Create(node_->IDT);
      leaf = Create(node_->IDT);
      SetAtom(leaf, up_, *TAtomDataAddr::CreateFor(top));
      SetAtom(leaf, mark_, *TAtomString::CreateFrom("метка"));
      SetAtom(leaf, name_, *TAtomString::CreateFrom("лист"));
    });
    return leaf;
  }
  // In the open modify session; the new vertex.
  TIDO Split(TIDO leaf) {
    TActionCreateFragmentation split;
    split.SetTypeID(node_->IDT);
    split.Parent = static_cast<int32_t>(leaf);
    EXPECT_TRUE(Engine().ExecuteAction(split));
    return static_cast<TIDO>(split.IDO);
  }
  // Every object up to kLastChecked with its values, as the open session sees them.
  std::string DumpNow() {
    std::ostringstream out;
    for (TIDO ido = 1; ido <= kLastChecked; ++ido) {
      uint8_t header[kObjHeaderSize];
      out << ido << ":";
      if (!ReadStoredHeader(CurrentState(), ido, header)) {
        out << " -\n";
        continue;
      }
      std::unique_ptr<TStructVal> obj = TStructVal::CreateByID(ido);
      if (obj->Type() != node_) {
        out << " " << (obj->Type() == nullptr ? std::string("?") : obj->Type()->Name) << "\n";
        continue;
      }
      for (TAttr* attr : {up_, mark_, name_, down_}) {
        std::unique_ptr<TCustomVal> value = obj->ReadAttr(attr->IDA, 0);
        out << " " << attr->Name << "=" << (value == nullptr ? "" : value->GetText());
      }
      out << "\n";
    }
    return out.str();
  }
  std::string Dump() {
    return InRead<std::string>([&] { return DumpNow(); });
  }
  std::string DumpFile() const { return folder_->Path() + "/dump.txt"; }

  TType* node_ = nullptr;
  TAttr* up_ = nullptr;
  TAttr* down_ = nullptr;
  TAttr* mark_ = nullptr;
  TAttr* name_ = nullptr;
};

TEST_F(FragmentStoreTest, ASplitKilledAfterItsCommitIsReExecutedToTheSameStore) {
  const TIDO leaf = MakeLeaf();
  const std::string before = Dump();
  StopEngine();
  SetObjService(nullptr);

  // The child splits the leaf, writes down what its store holds then, says so and waits for the kill.
  testing::TKilledChild child = testing::RunAndKill(
      [&](int fd) {
        try {
          OpenService();
          StartEngine();
          StartData(Engine());
          TIDO made = 0;
          InModify([&] { made = Split(leaf); });
          std::ofstream(DumpFile()) << Dump();
          testing::Report(fd, static_cast<uint32_t>(made));
          for (;;) ::pause();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "child: %s\n", e.what());
          ::_exit(2);
        }
      },
      0, 1);
  ASSERT_TRUE(child.killed) << "the child ended by itself with " << child.exit_code;
  ASSERT_EQ(child.reports.size(), 1u);
  std::ifstream file(DumpFile());
  const std::string split = std::string(std::istreambuf_iterator<char>(file), {});
  ASSERT_NE(split, before);
  const TIDO made = child.reports[0];
  EXPECT_NE(split.find(std::to_string(made) + ": Верх="), std::string::npos) << split;

  // The data lag behind the journal: the start re-executes the split.
  OpenService();
  StartEngine();
  ASSERT_TRUE(service_->IsReexecution());
  StartData(Engine());
  EXPECT_EQ(Dump(), split);

  // And the journal alone gives the same store.
  ReplayJournal();
  EXPECT_EQ(Dump(), split);
}

TEST_F(FragmentStoreTest, ARollbackExecutesTheSplitAgainFromTheSessionsJournal) {
  const TIDO leaf = MakeLeaf();
  std::string split;
  InModify(
      [&] {
        Split(leaf);
        split = DumpNow();
        // No type has this number: the action fails and the session is rolled back to the split.
        TActionCreateNewObject failing;
        failing.SetTypeID(999);
        EXPECT_FALSE(Engine().ExecuteAction(failing));
        EXPECT_EQ(DumpNow(), split);
      },
      true);
  EXPECT_EQ(Dump(), split);
  ReplayJournal();
  EXPECT_EQ(Dump(), split);
}

}  // namespace
}  // namespace test
}  // namespace qx
