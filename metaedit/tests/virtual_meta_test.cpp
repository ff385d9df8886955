// The apply protocol of virtual entities, on a descendant that records the steps it is asked for
// and whose check refuses while its copy is wrong.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/tests/test_support.h"
#include "metaedit/constructor/virtual_meta.h"

namespace qx {
namespace {

class TVTestEntity : public TVirtualMeta {
  QX_CLASS(TVTestEntity, TVirtualMeta)

public:
  std::vector<std::string> Steps;
  bool Wrong = false;  // the copy breaks the rule Check tests

  void Refresh() override { Steps.emplace_back("Refresh"); }
  void Write() override { Steps.emplace_back("Write"); }
  void DeleteEntity() override { Steps.emplace_back("DeleteEntity"); }
  void Check() override {
    Steps.emplace_back("Check");
    if (Wrong) RaiseError("правило нарушено");
  }
  void AfterApply() override { Steps.emplace_back("AfterApply"); }
};

using Steps = std::vector<std::string>;

TEST(VirtualMetaTest, ANewCopyCanBeNeitherReloadedNorDeleted) {
  std::unique_ptr<TVTestEntity> fresh = TVirtualMeta::CreateWithState<TVTestEntity>(true);
  ASSERT_TRUE(fresh->IsNew);
  ExpectQX([&] { fresh->Delete(); }, "попытка удаления новой сущности (еще не примененной)");
  ExpectQX([&] { fresh->Reload(); }, "виртуальная сущность не может быть обновлена, так как она не применена");
  EXPECT_EQ(fresh->Steps, Steps{});
  EXPECT_TRUE(fresh->IsNew);

  // A bound copy reaches its entity.
  std::unique_ptr<TVTestEntity> bound = TVirtualMeta::CreateWithState<TVTestEntity>(false);
  bound->Reload();
  bound->Delete();
  EXPECT_EQ(bound->Steps, (Steps{"Refresh", "DeleteEntity"}));
}

TEST(VirtualMetaTest, ApplyChecksWritesFollowsUpAndAFailureKeepsTheCopyNew) {
  std::unique_ptr<TVTestEntity> copy = TVirtualMeta::CreateWithState<TVTestEntity>(true);
  copy->Wrong = true;
  ExpectQX([&] { copy->Apply(); }, "правило нарушено");
  EXPECT_TRUE(copy->IsNew);
  EXPECT_EQ(copy->Steps, Steps{"Check"});  // nothing written
  copy->Wrong = false;
  copy->Steps.clear();
  copy->Apply();
  EXPECT_FALSE(copy->IsNew);
  EXPECT_EQ(copy->Steps, (Steps{"Check", "Write", "AfterApply"}));
  // Bound now: it may be applied again, reloaded and deleted.
  copy->Steps.clear();
  copy->Apply();
  copy->Reload();
  EXPECT_EQ(copy->Steps, (Steps{"Check", "Write", "AfterApply", "Refresh"}));
}

TEST(VirtualMetaTest, DescribeNamesTheClassAndANewState) {
  struct Row {
    bool is_new;
    std::string text;
  };
  for (const Row& row : {Row{true, "TVTestEntity isNew"}, Row{false, "TVTestEntity"}}) {
    std::unique_ptr<TVirtualMeta> copy = TVirtualMeta::CreateWithState(TVTestEntity::StaticClass(), row.is_new);
    std::string text;
    copy->Describe(text);
    EXPECT_EQ(text, row.text);
  }
  // The virtual constructor makes a fresh copy, not a new one.
  std::unique_ptr<TObject> made(TVTestEntity::StaticClass()->Create());
  EXPECT_FALSE(dynamic_cast<TVirtualMeta&>(*made).IsNew);
  // Only virtual entities; the base is abstract.
  ExpectQX([] { TVirtualMeta::CreateWithState(TObjectClass(), true); },
           "Класс \"TObject\" не является виртуальной сущностью");
  EXPECT_THROW(TVirtualMeta::CreateWithState(TVirtualMeta::StaticClass(), true), EAbstractError);
}

}  // namespace
}  // namespace qx
