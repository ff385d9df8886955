// Detail objects made from a source list through the data engine's actions: one per source address,
// each referring back to the owner and, with autofill, to its source; the class taken from a type
// attribute when it is a detail class; sources already present skipped; nothing while replaying.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/functionals/func_registry.h"
#include "engine/incoming/detalization.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/tests/engine_fixture.h"
#include "engine/tests/in_func_test_support.h"
#include "foundation/registry/global_info.h"
#include "foundation/tests/test_support.h"
#include "model/values/list_values.h"

namespace qx::test {
namespace {

class DetalizationTest : public TEngineFixture {
protected:
  void SetUp() override {
    FuncManagerInitialize();
    OutFuncSimplestInitialize();
    // The object attribute (IDA 3), which a new object fills with its own address.
    TEngineModel::AddAttr(model_.Root(), "Объект", model_.Root(), PhysicOutside);
    good_ = model_.AddType("Товар", tkcClass, model_.Root());
    order_ = model_.AddType("Заказ", tkcClass, model_.Root());
    line_ = model_.AddType("Строка", tkcClass, model_.Root());
    back_ = TEngineModel::AddAttr(line_, "Заказ", order_, PhysicOutside);
    filled_ = TEngineModel::AddAttr(line_, "Товар", good_, PhysicOutside);
    special_ = model_.AddType("Особая строка", tkcClass, line_);
    lines_ = TEngineModel::AddAttr(order_, "Строки", line_, MakeValuePhysic(0, 1, vmOutside, vcSimple));
    lines_->PairedAttr = back_;
    kind_ = TEngineModel::AddAttr(good_, "Вид строки", special_, PhysicOutside);
    foreign_kind_ = TEngineModel::AddAttr(good_, "Вид заказа", order_, PhysicOutside);
    TEngineFixture::SetUp();
    order_obj_ = NewObject(order_);
    for (int i = 0; i < 3; ++i) goods_.push_back(NewObject(good_)->ObjectID());
    result_ = std::make_unique<TListModifier>(References({}, line_));
  }
  void TearDown() override {
    QXGlobalInfo().Replaying = 0;
    TEngineFixture::TearDown();
    OutFuncSimplestFinalize();
    FuncManagerFinalize();
  }

  std::unique_ptr<TInnerListVal> Goods(const std::vector<size_t>& which) const {
    std::vector<TIDO> idos;
    for (size_t i : which) idos.push_back(goods_[i]);
    return References(idos, good_);
  }
  // The details made by one run of the functional: "<type>:<back reference>:<autofill>" each, "-"
  // for an empty reference.
  std::vector<std::string> Run(TCalcIncomingFunc& func, uint8_t mode, std::unique_ptr<TInImpulseData> data = nullptr,
                               int32_t param = 0) {
    TIncomingImpulse impulse;
    impulse.SetNumber(param);
    impulse.SetData(std::move(data));
    TFullInExec exec(impulse.Data() != nullptr ? &impulse : nullptr, order_obj_.get(), result_.get(), lines_, 0);
    const TIDO before = CurrentState().LastObjIDO();
    func.Execute(exec, mode);
    std::vector<std::string> made;
    for (TIDO ido = before + 1; ido <= CurrentState().LastObjIDO(); ++ido) {
      std::unique_ptr<TStructVal> detail = TStructVal::CreateByID(ido);
      made.push_back(detail->Type()->Name + ":" + Ref(*detail, back_) + ":" + Ref(*detail, filled_));
    }
    return made;
  }
  std::string Ref(TStructVal& obj, TAttr* attr) const {
    std::unique_ptr<TCustomVal> value = obj.ReadAttr(attr->IDA, 0);
    const auto* address = dynamic_cast<const TAtomDataAddr*>(ValAtom(value.get()));
    if (address == nullptr || address->IsNull()) return "-";
    if (address->ObjectID() == order_obj_->ObjectID()) return "заказ";
    for (size_t i = 0; i < goods_.size(); ++i)
      if (address->ObjectID() == goods_[i]) return "товар" + std::to_string(i);
    return "?";
  }

  TType* good_ = nullptr;
  TType* order_ = nullptr;
  TType* line_ = nullptr;
  TType* special_ = nullptr;
  TAttr* back_ = nullptr;
  TAttr* filled_ = nullptr;
  TAttr* lines_ = nullptr;
  TAttr* kind_ = nullptr;
  TAttr* foreign_kind_ = nullptr;
  std::unique_ptr<TStructVal> order_obj_;
  std::vector<TIDO> goods_;
  std::unique_ptr<TListModifier> result_;
};

using TMade = std::vector<std::string>;

TEST_F(DetalizationTest, OneDetailPerSourceAddressReferringBackToTheOwner) {
  auto simple = MakeFunc<TInFunc_DetalizationSimple>(lines_);
  // The session's transaction object is the owner's before and after.
  ThreadContext()->SetTransactObject(order_obj_->Copy());
  services_.AddSource(1, Goods({0, 1}));
  EXPECT_EQ(Run(*simple, 1), (TMade{"Строка:заказ:-", "Строка:заказ:-"}));  // no "автозаполнение" socket
  EXPECT_EQ(ThreadContext()->TransactObject()->ObjectID(), order_obj_->ObjectID());
  services_.AddSource(2, Logic(false));
  EXPECT_EQ(Run(*simple, 1), (TMade{"Строка:заказ:-", "Строка:заказ:-"}));
  services_.Sources[2].clear();
  services_.AddSource(2, Logic(true));
  // A keyless list keeps its last added address first: the details follow the list's order.
  EXPECT_EQ(Run(*simple, 1), (TMade{"Строка:заказ:товар1", "Строка:заказ:товар0"}));

  // Nothing to do: an empty source, no source, or a list changed to empty.
  const int32_t actions = DE().ActionCount;
  // Each detail so far took its creation and the back reference, the last two their autofill too.
  EXPECT_EQ(actions, 6 * 2 + 2);
  services_.Sources[1].clear();
  services_.AddSource(1, Goods({}));
  EXPECT_EQ(Run(*simple, 1), TMade{});
  services_.Sources[1].clear();
  EXPECT_EQ(Run(*simple, 1), TMade{});
  EXPECT_EQ(Run(*simple, 0, std::make_unique<TDirectIID>(Owned(Goods({0})), nullptr, Owned(Goods({})))), TMade{});
  EXPECT_EQ(DE().ActionCount, actions);

  // The impulses: the new list of a change, a value that comes back; leaving and element changes
  // make nothing.
  EXPECT_EQ(Run(*simple, 0, std::make_unique<TDirectIID>(nullptr, nullptr, Owned(Goods({2})))),
            (TMade{"Строка:заказ:товар2"}));
  EXPECT_EQ(Run(*simple, 0, std::make_unique<TURDataIID>(wpReset, Owned(Goods({1})), nullptr)),
            (TMade{"Строка:заказ:товар1"}));
  EXPECT_EQ(Run(*simple, 0, std::make_unique<TURDataIID>(wpUnset, Owned(Goods({1})), nullptr)), TMade{});
  EXPECT_EQ(Run(*simple, 0, std::make_unique<TListInsertIID>()), TMade{});
  EXPECT_EQ(ErrorText([&] { Run(*simple, 0, std::make_unique<TURDataIID>(wpSet, nullptr, nullptr)); }),
            "CASE OUT OF RANGE: D.Phase");
  services_.AddSource(1, Goods({0}));
  EXPECT_EQ(Run(*simple, 0, std::make_unique<TUREventIID>(wpReset), 1), (TMade{"Строка:заказ:товар0"}));

  // While the journal is replayed the details come from the journal, not from here.
  QXGlobalInfo().Replaying = 1;
  EXPECT_EQ(Run(*simple, 1), TMade{});
}

TEST_F(DetalizationTest, TheTypeAttributeChoosesADetailClassOnly) {
  auto ex = MakeFunc<TInFunc_DetalizationEx>(lines_);
  // The goods' attribute the type comes from names an own line class, or a class that is no
  // detail class.
  services_.AddSource(1, Goods({0}));
  services_.SourceAttrs[2] = filled_;
  EXPECT_EQ(Run(*ex, 1), (TMade{"Строка:заказ:товар0"}));
  services_.SourceAttrs[3] = kind_;
  EXPECT_EQ(Run(*ex, 1), (TMade{"Особая строка:заказ:товар0"}));
  services_.SourceAttrs[3] = foreign_kind_;
  EXPECT_EQ(Run(*ex, 1), (TMade{"Строка:заказ:товар0"}));
}

TEST_F(DetalizationTest, TheActiveOneSkipsSourcesAlreadyPresent) {
  auto active = MakeFunc<TInFunc_DetalizationExActive>(lines_);
  services_.SourceAttrs[2] = filled_;
  services_.AddSource(1, Goods({0, 1, 2}));
  services_.AddSource(4, Goods({1}));
  EXPECT_EQ(Run(*active, 1), (TMade{"Строка:заказ:товар2", "Строка:заказ:товар0"}));
  // A sorted list that is no list is a fault of the metadata: logged, and nothing is skipped.
  services_.Sources[1].clear();
  services_.Sources[4].clear();
  services_.AddSource(1, Goods({1}));
  services_.AddSource(4, Text("не список"));
  EXPECT_EQ(Run(*active, 1), (TMade{"Строка:заказ:товар1"}));
  EXPECT_EQ(LogTexts("omInFuncDetalization"),
            (std::vector<std::string>{"TInFunc_DetalizationExActive.GetObjSortedList: Ошибка в построеных "
                                      "метаданных. Источникм значения ожидался список."}));
}

TEST_F(DetalizationTest, TheSecondFamilyKeepsItsListAndDetailsItsSecondParameter) {
  auto active = MakeFunc<TInFunc_DetalizationExActive2>(lines_);
  services_.SourceAttrs[3] = filled_;
  // Through parameter 1 the list of values: the reference goes into the list, nothing is made.
  std::unique_ptr<TAtomDataAddr> line = TAtomDataAddr::CreateFor(goods_[2]);
  auto inserted = std::make_unique<TListInsertIID>();
  inserted->SetData(line.get());
  EXPECT_EQ(Run(*active, 0, std::move(inserted), 1), TMade{});
  EXPECT_EQ(result_->List()->Count(), 1);
  // An address inserted into the source list of parameter 2 gets its detail.
  std::unique_ptr<TAtomDataAddr> source = TAtomDataAddr::CreateFor(goods_[0]);
  inserted = std::make_unique<TListInsertIID>();
  inserted->SetData(source.get());
  EXPECT_EQ(Run(*active, 0, std::move(inserted), 2), (TMade{"Строка:заказ:товар0"}));
  // A full run details parameter 2; a source that is no list is ignored.
  services_.AddSource(2, Goods({1}));
  services_.AddSource(5, Goods({}));
  EXPECT_EQ(Run(*active, 1), (TMade{"Строка:заказ:товар1"}));
  EXPECT_EQ(Run(*active, 0, std::make_unique<TDirectIID>(nullptr, nullptr, Owned(Text("x"))), 2), TMade{});
  EXPECT_EQ(result_->List()->Count(), 1);
}

TEST_F(DetalizationTest, AnOwnerWithoutCounterpartIsNoReference) {
  lines_->PairedAttr = nullptr;
  services_.AddSource(1, Goods({0}));
  auto simple = MakeFunc<TInFunc_DetalizationSimple>(lines_);
  EXPECT_EQ(ErrorText([&] { Run(*simple, 1); }), "атрибут не является ссылочным");
}

TEST_F(DetalizationTest, RecalculationIsNeededForAnUncomputedOrEmptyList) {
  auto simple = MakeFunc<TInFunc_DetalizationSimple>(lines_);
  TNeedsRecalcRec rec;
  rec.Func = simple.get();
  rec.Obj = order_obj_.get();
  rec.Attr = lines_;
  EXPECT_TRUE(simple->NeedsRecalc(rec));  // never computed
  order_obj_->WriteAttr(lines_->IDA, 0, References({}, line_).get());
  EXPECT_TRUE(simple->NeedsRecalc(rec));  // stored and empty
  order_obj_->WriteAttr(lines_->IDA, 0, References({goods_[0]}, line_).get());
  EXPECT_FALSE(simple->NeedsRecalc(rec));
}

TEST_F(DetalizationTest, TheDeclarations) {
  struct Row {
    TClass cls;
    std::string caption;
    std::vector<std::string> params;
    uint8_t source_list;  // ParamList of the source-list parameter
  };
  const std::string ex = "атриубт для автозаполнения", type = "Атриубт - тип создаваемого объекта.",
                    sorted = "Список, сортированный по адресу объекта";
  const std::vector<Row> rows = {
      {TInFunc_DetalizationSimple::StaticClass(), "Детализация простая", {"исходный список", "автозаполнение"}, 0},
      {TInFunc_DetalizationEx::StaticClass(), "Детализация расширенная", {"исходный список", ex, type}, 0},
      {TInFunc_DetalizationExActive::StaticClass(), "НЕ Использовать (просто свободный индекс)",
       {"исходный список", ex, type, sorted}, 1},
      {TInFunc_DetalizationEx2::StaticClass(), "Детализация расширенная", {"=", "Исходный список", ex, type}, 0},
      {TInFunc_DetalizationExActive2::StaticClass(), "Детализация активная 2",
       {"=", "Исходный список", ex, type, sorted}, 1},
  };
  for (const Row& row : rows) {
    std::unique_ptr<TFunctional> made = TFunctional::Create(row.cls, lines_, 2);
    auto& func = static_cast<TIncomingFunc&>(*made);
    const std::unique_ptr<TFuncDecl> created = func.CreateDecl();
    const auto& decl = static_cast<const TInFuncDecl&>(*created);
    EXPECT_EQ(decl.Caption, row.caption);
    EXPECT_EQ(decl.FuncClass, row.cls);
    EXPECT_EQ(decl.ResultIDT, kIDTClassRoot);
    EXPECT_EQ(decl.ResultShapes, 152);
    ASSERT_EQ(decl.Params.Count(), static_cast<int32_t>(row.params.size())) << row.caption;
    const int32_t source = row.params.front() == "=" ? 2 : 1;
    for (int32_t i = 1; i <= decl.Params.Count(); ++i)
      EXPECT_EQ(decl.Params.GetItem(i)->Name, row.params[static_cast<size_t>(i - 1)]) << row.caption << i;
    EXPECT_EQ(decl.Params.GetItem(source)->ParamList, row.source_list) << row.caption;
    EXPECT_EQ(func.ParamType(source), model_.Std(kIDTStandardClass));
    EXPECT_EQ(func.ParamShapes(source), 152);
    EXPECT_TRUE(func.ParamFlagB(source));
    EXPECT_EQ(ErrorText([&] { func.ParamType(9); }), "CASE OUT OF RANGE: Param");
    EXPECT_EQ(ErrorText([&] { func.ParamShapes(9); }), "CASE OUT OF RANGE: Index");
  }
}

}  // namespace
}  // namespace qx::test
