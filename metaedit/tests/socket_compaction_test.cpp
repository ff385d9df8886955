// The compaction of socket slots: a slot that no type of its attribute's family uses any more goes,
// and the sockets after it move down, in every type that holds the attribute.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "metaedit/tests/editing_support.h"
#include "platform/format.h"

namespace qx::testing {
namespace {

class SocketCompactionTest : public EditingTest {
protected:
  // Three sockets on A's "x", which B, C and D hold too.
  void SetUp() override {
    EditingTest::SetUp();
    for (int i = 0; i < 3; ++i) made_.push_back(Alt().CreateSocket(a_->IDT, x_, 0, *NewSocketProps(skParam, svOut))->SocketKey());
    Commit();
  }
  std::vector<std::string> NewLines(size_t before) {
    std::vector<std::string> log = ConstructorLog();
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(before));
    return log;
  }
  static int32_t SlotCount(const TType* type, int32_t ida) { return type->Attrs->ByID(ida)->SocketCount(); }

  std::vector<int32_t> made_;
};

TEST_F(SocketCompactionTest, AModelWithoutFreeSlotsIsOnlyListedAndOpensNoSession) {
  Alt().EndAlteration(false);
  const std::string stamp = MDecl()->MetaUID;
  const std::string before_image = ModelDigest();
  const size_t before = ConstructorLog().size();
  Constructor().OptimizeSockets();
  const TTypes& types = *MDecl()->Types;
  std::vector<std::string> expected = {"------------Оптимизация сокетов--------------",
                                       Format("Всего классов: %d", types.Count())};
  for (int32_t idt = 1; idt <= types.Count(); ++idt)
    expected.push_back(Format("Текущий класс: %s(%d)", types.ByID(idt)->Name, idt));
  expected.insert(expected.end(), {"------------Оптимизация сокетов завершена--------------", "", ""});
  EXPECT_EQ(NewLines(before), expected);
  EXPECT_FALSE(Alt().InAlteration());
  EXPECT_EQ(MDecl()->MetaUID, stamp) << "a session was opened";
  EXPECT_EQ(ModelDigest(), before_image);
}

TEST_F(SocketCompactionTest, AFreeSlotGoesInTheWholeFamilyAndTheLaterSocketsMoveDown) {
  const TSocket* last = SocketAt(a_, x_, made_[2]);
  Alt().DeleteSocket(a_, x_, true, made_[1]);
  const int32_t count = SlotCount(a_, x_);
  const size_t before = ConstructorLog().size();
  Constructor().OptimizeSockets();
  const std::vector<std::string> log = NewLines(before);
  EXPECT_NE(std::find(log.begin(), log.end(), "Оптимизировано 1 сокетных мест."), log.end());
  for (TType* type : {a_, b_, c_, d_}) {
    SCOPED_TRACE(type->Name);
    EXPECT_EQ(SlotCount(type, x_), count - 1);
    // The very socket that was third is second now, in every type that holds it.
    EXPECT_EQ(SocketAt(type, x_, made_[1]), last);
    EXPECT_EQ(last->IDS, made_[1]);
  }
}

TEST_F(SocketCompactionTest, ASlotADescendantStillUsesIsKept) {
  // A's slot is a hole, but B has a socket of its own there.
  Alt().MakeSocketHole(a_, x_, made_[1]);
  Alt().CreateSocket(b_->IDT, x_, made_[1], *NewSocketProps(skParam, svOut));
  const int32_t a_count = SlotCount(a_, x_);
  const size_t before = ConstructorLog().size();
  Constructor().OptimizeSockets();
  const std::vector<std::string> log = NewLines(before);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Оптимизировано", 0) == 0; }), 0);
  EXPECT_EQ(SlotCount(a_, x_), a_count);
  EXPECT_EQ(SocketStateAt(a_, x_, made_[1]), srsHole);
  ASSERT_NE(SocketAt(b_, x_, made_[1]), nullptr);
  EXPECT_FALSE(SocketAt(b_, x_, made_[1])->Deleted);
}

}  // namespace
}  // namespace qx::testing
