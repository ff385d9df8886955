// The chain of listed objects on the data engine: each object listed behind others gets the last of
// them as its previous one, an object removed from inside the chain hands its forward link to the
// one before it, and nothing is linked while the journal is replayed or without a "previous"
// attribute to link through.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/functionals/func_registry.h"
#include "engine/incoming/list_in_funcs.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/tests/engine_fixture.h"
#include "engine/tests/in_func_test_support.h"
#include "foundation/registry/global_info.h"
#include "model/values/list_values.h"

namespace qx::test {
namespace {

class ListChainTest : public TEngineFixture {
protected:
  void SetUp() override {
    FuncManagerInitialize();
    OutFuncSimplestInitialize();
    link_ = model_.AddType("Звено", tkcClass, model_.Root());
    previous_ = TEngineModel::AddAttr(link_, "Пред", link_, PhysicOutside);
    next_ = TEngineModel::AddAttr(link_, "След", link_, PhysicOutside);
    previous_->PairedAttr = next_;
    next_->PairedAttr = previous_;
    chain_ = model_.AddType("Цепь", tkcClass, model_.Root());
    links_ = ChainAttr("Звенья");
    // Parameter 2 reaches the listed objects' previous attribute through the list.
    TSocket* in = TEngineModel::AddSocket(links_, {.Kind = skMain, .Vector = svIn});
    in->Code1 = 2;
    in->Code2 = 2;
    TSocket* step = TEngineModel::AddSocket(links_, {.Kind = skTrpGet, .Vector = svIn});
    step->GetS = TEngineModel::AddMain(previous_);
    step->GetA = previous_;
    in->GetS = step;
    in->GetA = links_;
    unlinked_ = ChainAttr("Без связи");
    TEngineFixture::SetUp();
    SetFuncServices(&DE());
  }
  void TearDown() override {
    QXGlobalInfo().Replaying = 0;
    TEngineFixture::TearDown();
    OutFuncSimplestFinalize();
    FuncManagerFinalize();
  }
  TAttr* ChainAttr(const std::string& name) {
    TAttr* attr = TEngineModel::AddAttr(chain_, name, link_, MakeValuePhysic(0, 1, vmOutside, vcSimple));
    attr->KeyType = model_.Std(kIDTNumber);
    attr->SetCalcFunc(TFunctional::Create(TInFunc_ListChainMaker::StaticClass(), attr, 2));
    return attr;
  }

  // The chain's list of one attribute, element by element as the functional changes it.
  struct TChain {
    TChain(ListChainTest& test, TAttr* attr) : Attr(attr), Owner(test.NewObject(test.chain_)) {
      auto list = std::make_unique<TInnerListVal>();
      list->Entity = test.link_;
      list->Method = vmOutside;
      list->KeyType = test.model_.Std(kIDTNumber);
      Modifier = std::make_unique<TListModifier>(std::move(list));
      Func = MakeFunc<TInFunc_ListChainMaker>(attr);
    }
    void Add(double key, const TStructVal& obj) { Apply(key, obj, true); }
    void Remove(double key, const TStructVal& obj) { Apply(key, obj, false); }
    void Apply(double key, const TStructVal& obj, bool add) {
      TFullInExec exec(nullptr, Owner.get(), Modifier.get(), Attr, 0);
      std::unique_ptr<TAtomValue> key_atom = TAtomFloat::CreateFrom(key);
      std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateFor(obj.ObjectID());
      if (add)
        Func->AddElement(exec, key_atom.get(), false, address.get());
      else
        Func->DeleteElement(exec, key_atom.get(), true, address.get());
    }
    int32_t Count() const { return Modifier->List()->Count(); }

    TAttr* Attr;
    std::unique_ptr<TStructVal> Owner;
    std::unique_ptr<TListModifier> Modifier;
    std::unique_ptr<TInFunc_ListChainMaker> Func;
  };

  // The object a link of obj leads to, by its place in objs ("-" for none, "?" for another).
  static std::string LinkOf(TStructVal& obj, TAttr* attr, const std::vector<std::unique_ptr<TStructVal>>& objs) {
    std::unique_ptr<TCustomVal> value = obj.ReadAttr(attr->IDA, 0);
    const auto* address = dynamic_cast<const TAtomDataAddr*>(ValAtom(value.get()));
    if (address == nullptr || address->IsEmpty()) return "-";
    for (size_t i = 0; i < objs.size(); ++i)
      if (objs[i]->ObjectID() == address->ObjectID()) return std::string(1, static_cast<char>('A' + i));
    return "?";
  }
  // "previous/next" of every object, in order.
  std::string Links(const std::vector<std::unique_ptr<TStructVal>>& objs) {
    std::string text;
    for (const auto& obj : objs)
      text += (text.empty() ? "" : " ") + LinkOf(*obj, previous_, objs) + "/" + LinkOf(*obj, next_, objs);
    return text;
  }
  std::vector<std::unique_ptr<TStructVal>> Objects(int n) {
    std::vector<std::unique_ptr<TStructVal>> objs;
    for (int i = 0; i < n; ++i) objs.push_back(NewObject(link_));
    return objs;
  }
  // The forward links the relation keeps: each object's next is the one after it.
  void LinkForward(const std::vector<std::unique_ptr<TStructVal>>& objs) {
    for (size_t i = 0; i + 1 < objs.size(); ++i)
      objs[i]->WriteAttr(next_->IDA, 0, std::make_unique<TAtomVal>(TAtomDataAddr::CreateFor(objs[i + 1]->ObjectID())).get());
  }

  TType* link_ = nullptr;
  TType* chain_ = nullptr;
  TAttr* previous_ = nullptr;
  TAttr* next_ = nullptr;
  TAttr* links_ = nullptr;
  TAttr* unlinked_ = nullptr;
};

TEST_F(ListChainTest, EachListedObjectPointsToTheOneBeforeIt) {
  std::vector<std::unique_ptr<TStructVal>> objs = Objects(3);
  TChain chain(*this, links_);
  for (int i = 0; i < 3; ++i) chain.Add(i + 1, *objs[static_cast<size_t>(i)]);
  EXPECT_EQ(chain.Count(), 3);
  EXPECT_EQ(Links(objs), "-/- A/- B/-");
  // An object that has its previous one already keeps it.
  std::vector<std::unique_ptr<TStructVal>> more = Objects(1);
  more[0]->WriteAttr(previous_->IDA, 0, std::make_unique<TAtomVal>(TAtomDataAddr::CreateFor(objs[0]->ObjectID())).get());
  chain.Add(4, *more[0]);
  EXPECT_EQ(LinkOf(*more[0], previous_, objs), "A");
}

TEST_F(ListChainTest, RemovingFromInsideLinksTheNeighbours) {
  struct Row {
    std::string name;
    int count;
    int removed;  // 0-based
    std::string links;
  };
  const std::vector<Row> rows = {
      {"the middle of three", 3, 1, "-/C A/- B/-"},  // C follows A now
      {"the first of three", 3, 0, "-/B A/C B/-"},
      {"the last of three", 3, 2, "-/B A/C B/-"},
      {"one of two", 2, 1, "-/B A/-"},
  };
  for (const Row& row : rows) {
    std::vector<std::unique_ptr<TStructVal>> objs = Objects(row.count);
    TChain chain(*this, links_);
    for (int i = 0; i < row.count; ++i) chain.Add(i + 1, *objs[static_cast<size_t>(i)]);
    LinkForward(objs);
    chain.Remove(row.removed + 1, *objs[static_cast<size_t>(row.removed)]);
    EXPECT_EQ(chain.Count(), row.count - 1) << row.name;
    EXPECT_EQ(Links(objs), row.links) << row.name;
  }
}

TEST_F(ListChainTest, NothingIsLinkedWhileReplayingOrWithoutAPreviousAttribute) {
  struct Row {
    std::string name;
    bool replaying;
    bool linked_attr;
  };
  for (const Row& row : {Row{"replaying", true, true}, Row{"no previous attribute", false, false}}) {
    QXGlobalInfo().Replaying = row.replaying ? 1 : 0;
    std::vector<std::unique_ptr<TStructVal>> objs = Objects(3);
    TChain chain(*this, row.linked_attr ? links_ : unlinked_);
    for (int i = 0; i < 3; ++i) chain.Add(i + 1, *objs[static_cast<size_t>(i)]);
    LinkForward(objs);
    chain.Remove(2, *objs[1]);
    EXPECT_EQ(chain.Count(), 2) << row.name;
    EXPECT_EQ(Links(objs), "-/B -/C -/-") << row.name;
    QXGlobalInfo().Replaying = 0;
  }
}

}  // namespace
}  // namespace qx::test
