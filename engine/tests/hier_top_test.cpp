// The value from the top of an object hierarchy: climbed through the class's hierarchy attribute
// from any object of the chain; a class without a hierarchy passes its own value.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/tests/engine_fixture.h"
#include "model/values/store_methods.h"

namespace qx::test {
namespace {

class HierTopTest : public TEngineFixture {
protected:
  void SetUp() override {
    node_ = model_.AddType("Узел", tkcClass, model_.Root());
    value_ = TEngineModel::AddAttr(node_, "Значение", model_.Std(kIDTNumber));
    up_ = TEngineModel::AddAttr(node_, "Вверх", node_, MakeValuePhysic(0, 0, vmOutside, vcSimple));
    node_->HierarchyAttr = up_;
    TEngineFixture::SetUp();
  }
  std::unique_ptr<TStructVal> Node(double value, const TStructVal* superior) {
    std::unique_ptr<TStructVal> obj = NewObject(node_);
    WriteStoredValue(*obj, value_->IDA, Number(value).get(), 0);
    if (superior != nullptr) {
      auto reference = std::make_unique<TAtomVal>(TAtomDataAddr::CreateFor(superior->ObjectID()));
      WriteStoredValue(*obj, up_->IDA, reference.get(), 0);
    }
    return obj;
  }
  std::string TopOf(TStructVal& obj, TAttr* attr) {
    std::unique_ptr<TFunctional> made = TFunctional::Create(TOutFunc_ObjHierTopVal::StaticClass(), attr, 0);
    auto& f = static_cast<TOutgoingFunc&>(*made);
    TOutExec exec;
    exec.SourceRef = std::make_unique<TValRef>(obj.ReadAttr(attr->IDA, 0));
    exec.Obj = &obj;
    exec.Attr = attr;
    std::unique_ptr<TOutResult> result = f.Calculate(exec);
    if (result == nullptr || result->ValueRef == nullptr) return "nil";
    return ValText(result->ValueRef->Val());
  }

  TType* node_ = nullptr;
  TAttr* value_ = nullptr;
  TAttr* up_ = nullptr;
};

TEST_F(HierTopTest, EveryObjectOfAChainAnswersTheTopsValue) {
  std::unique_ptr<TStructVal> top = Node(7, nullptr);
  std::unique_ptr<TStructVal> middle = Node(3, top.get());
  std::unique_ptr<TStructVal> leaf = Node(1, middle.get());
  for (TStructVal* obj : {top.get(), middle.get(), leaf.get()}) EXPECT_EQ(TopOf(*obj, value_), "7");
  // The climb works on a copy: the read object stays where it was.
  EXPECT_EQ(Read(*leaf, value_), "1");
}

TEST_F(HierTopTest, AClassWithoutAHierarchyPassesItsOwnValue) {
  TAttr* amount = TEngineModel::AddAttr(model_.Doc(), "Сумма", model_.Std(kIDTNumber));
  std::unique_ptr<TStructVal> doc = NewObject();
  WriteStoredValue(*doc, amount->IDA, Number(4).get(), 0);
  EXPECT_EQ(TopOf(*doc, amount), "4");
}

}  // namespace
}  // namespace qx::test
