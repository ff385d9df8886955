// Running balances by key: contributions raise the totals of their key and of every later key, the
// list stays compact, the contributions (not the rewritten totals) are what the outgoing view hands
// on, and the view reads the totals back as amounts.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/incoming/additive_analytic.h"
#include "engine/incoming/in_func_common.h"
#include "engine/tests/engine_model.h"
#include "engine/tests/in_func_test_support.h"
#include "foundation/tests/test_support.h"
#include "model/values/list_values.h"
#include "model/values/transact_errors.h"

namespace qx::test {
namespace {

using TPairs = std::vector<std::pair<double, double>>;

class AdditiveAnalyticTest : public InFuncTest {
protected:
  void SetUp() override {
    attr_.AType = decl_.Type(kIDTNumber);
    attr_.KeyType = decl_.Type(kIDTNumber);
    attr_.Physic = MakeValuePhysic(0, 1, vmInside, vcSimple);
    func_ = MakeFunc<TInFunc_AdditiveAnalytic>(&attr_);
    result_ = std::make_unique<TListModifier>(NewList({}));
  }
  std::unique_ptr<TInnerListVal> NewList(const TPairs& pairs) {
    auto list = std::make_unique<TInnerListVal>();
    list->Entity = decl_.Type(kIDTNumber);
    list->KeyType = decl_.Type(kIDTNumber);
    for (const auto& [key, value] : pairs) list->Add(TAtomFloat::CreateFrom(key).get(), TAtomFloat::CreateFrom(value).get());
    return list;
  }
  static std::string Elements(TListVal& list) { return ListElements(list); }
  // One contribution of amount at key (null_key: a key atom that is null); the running list after it.
  std::string Contribute(double key, double amount, bool negative = false, bool removed = false,
                         bool null_key = false) {
    std::unique_ptr<TAtomValue> key_atom = null_key ? TAtomFloat::Class()->Create() : TAtomFloat::CreateFrom(key);
    std::unique_ptr<TAtomFloat> amount_atom = TAtomFloat::CreateFrom(amount);
    TFullInExec exec(nullptr, nullptr, result_.get(), &attr_, 0);
    func_->ApplyContribution(exec, removed ? amount_atom.get() : nullptr, negative, key_atom.get(),
                             removed ? nullptr : amount_atom.get());
    return Elements(*result_->List());
  }
  std::string Run(uint8_t mode, std::unique_ptr<TInImpulseData> data = nullptr, int32_t param = 0) {
    TIncomingImpulse impulse;
    impulse.SetNumber(param);
    impulse.SetData(std::move(data));
    TFullInExec exec(impulse.Data() != nullptr ? &impulse : nullptr, nullptr, result_.get(), &attr_, 0);
    func_->Execute(exec, mode);
    return Elements(*result_->List());
  }
  // The announced contributions only.
  std::vector<std::string> Contributions() const {
    std::vector<std::string> found;
    for (const std::string& line : services_.Announced)
      if (line.rfind("contribution ", 0) == 0) found.push_back(line.substr(13));
    return found;
  }

  std::unique_ptr<TInFunc_AdditiveAnalytic> func_;
  std::unique_ptr<TListModifier> result_;
};

TEST_F(AdditiveAnalyticTest, ContributionsRaiseTheirKeyAndEveryLaterOne) {
  struct Row {
    TPairs before;
    double key, amount;
    bool negative, removed;
    std::string after;
  };
  const std::vector<Row> rows = {
      {{}, 1, 5, false, false, "1:5"},
      {{{1, 5}}, 3, 3, false, false, "1:5 3:8"},
      {{{1, 5}, {3, 8}}, 2, 2, false, false, "1:5 2:7 3:10"},
      // Removing +5 at key 1: the leading 0 goes, 3 keeps what was added there.
      {{{1, 5}, {3, 8}}, 1, 5, false, true, "3:3"},
      // A total equal to the one before it is not kept.
      {{{1, 5}, {2, 7}}, 2, 2, true, false, "1:5"},
      {{{1, 5}, {2, 7}}, 2, -2, false, false, "1:5"},
      // Before every key; after every key; at a key of its own between others.
      {{{2, 7}, {3, 10}}, 1, 1, false, false, "1:1 2:8 3:11"},
      {{{2, 7}}, 5, 1, false, false, "2:7 5:8"},
      {{{1, 5}, {3, 8}}, 2, 0, false, false, "1:5 3:8"},
      // A contribution that brings later totals to the totals before them compacts them away.
      {{{1, 5}, {2, 7}, {3, 5}}, 2, -2, false, false, "1:5 3:3"},
      // Subtracted through parameter 2, and taken back.
      {{{1, 5}}, 1, 5, true, false, ""},
      {{}, 1, 4, true, true, "1:4"},
  };
  for (const Row& row : rows) {
    result_ = std::make_unique<TListModifier>(NewList(row.before));
    EXPECT_EQ(Contribute(row.key, row.amount, row.negative, row.removed), row.after)
        << row.key << " " << row.amount << " " << row.negative << row.removed;
  }
}

TEST_F(AdditiveAnalyticTest, EveryChangeIsAnOrdinaryElementChangeThenTheContributionIsAnnounced) {
  result_ = std::make_unique<TListModifier>(NewList({{1, 5}, {3, 8}}));
  EXPECT_EQ(Contribute(2, 2), "1:5 2:7 3:10");
  EXPECT_EQ(services_.Announced, (std::vector<std::string>{"insert:2/7", "delete:3/8", "insert:3/10",
                                                           "contribution insert:2/2"}));
  EXPECT_EQ(result_->Announcement, 0);
  // Taken back through parameter 2: the old amount leaves, negated.
  services_.Announced.clear();
  EXPECT_EQ(Contribute(2, 2, true, true), "1:5 2:9 3:12");
  EXPECT_EQ(Contributions(), (std::vector<std::string>{"delete:2/-2"}));

  // A null key changes nothing and announces nothing.
  services_.Announced.clear();
  EXPECT_EQ(Contribute(0, 4, false, false, true), "1:5 2:9 3:12");
  EXPECT_TRUE(services_.Announced.empty());
  TFullInExec exec(nullptr, nullptr, result_.get(), &attr_, 0);
  func_->ApplyContribution(exec, nullptr, false, nullptr, TAtomFloat::CreateFrom(1).get());
  EXPECT_TRUE(services_.Announced.empty());
}

TEST_F(AdditiveAnalyticTest, TheAnnouncementIsResetWhenADependantFails) {
  class TFailingServices : public TFakeFuncServices {
  public:
    void AnnounceListChange(TFullInExec& exec) override {
      if (exec.Modifier()->Announcement != 0) throw ETransactError("зависимый отказал");
    }
  } failing;
  EXPECT_EQ(ErrorText([&] { Contribute(1, 5); }), "зависимый отказал");
  EXPECT_EQ(result_->Announcement, 0);
  EXPECT_EQ(Elements(*result_->List()), "1:5");
}

TEST_F(AdditiveAnalyticTest, TotalsAreRoundedToTheLargestPrecisionOfOwnerAndSources) {
  // The owner keeps one decimal, the source of parameter 2 two: totals keep two.
  attr_.Exactness = 1;
  TAttr amounts;
  amounts.Exactness = 2;
  TAttr other;
  other.Exactness = 5;
  auto feed = [&](TAttr& source, int32_t param, uint8_t place) {
    TSocket* in = TEngineModel::AddSocket(&attr_, {.Kind = skMain, .Vector = svIn});
    in->Code1 = param;
    in->Code2 = place;
    in->GetA = &source;
  };
  feed(amounts, 2, 2);
  feed(other, 3, 2);  // no parameter of this functional
  feed(other, 1, 1);  // another place
  func_->BindAttr(nullptr, &attr_);
  EXPECT_EQ(func_->Precision, 2);
  EXPECT_EQ(func_->Clone()->ClassName(), "TInFunc_AdditiveAnalytic");
  EXPECT_EQ(static_cast<TInFunc_AdditiveAnalytic&>(*func_->Clone()).Precision, 2);

  EXPECT_EQ(Contribute(1, 0.1), "1:0,1");
  EXPECT_EQ(Contribute(1, 0.2), "1:0,3");
  result_->List()->SetPosition(0);
  EXPECT_EQ(result_->List()->CurrentValue()->AsFloat(), RoundHalfAway(0.3L, 2));
  EXPECT_EQ(Contribute(2, 0.004), "1:0,3");  // rounds to the total before it
  EXPECT_EQ(Contribute(2, 0.005), "1:0,3 2:0,31");
}

TEST_F(AdditiveAnalyticTest, FullRecalculationAndImpulses) {
  // Parameter 1: a list of (key, amount) and one amount with its key; parameter 2 subtracts.
  services_.AddSource(1, NewList({{1, 5}, {3, 3}}));
  services_.Keys[1].push_back(nullptr);
  services_.AddSource(1, Number(2));
  services_.Keys[1].push_back(Number(2));
  services_.AddSource(2, Number(1));
  services_.Keys[2].push_back(Number(3));
  result_ = std::make_unique<TListModifier>(NewList({{9, 99}}));
  EXPECT_EQ(Run(1), "1:5 2:7 3:9");

  // One amount changed at its key; through parameter 2 it is subtracted.
  EXPECT_EQ(Run(0, std::make_unique<TDirectIID>(Owned(Number(2)), Owned(Number(2)), Owned(Number(4))), 1),
            "1:5 2:9 3:11");
  EXPECT_EQ(Run(0, std::make_unique<TDirectIID>(Owned(Number(1)), Owned(Number(3)), Owned(Number(2))), 2),
            "1:5 2:9 3:10");
  // A whole list replaced: its old pairs leave and its new pairs come.
  EXPECT_EQ(Run(0, std::make_unique<TDirectIID>(Owned(NewList({{1, 5}, {3, 3}})), nullptr, Owned(NewList({{1, 1}}))),
                1),
            "1:1 2:5 3:3");
  // A value that leaves and comes back.
  EXPECT_EQ(Run(0, std::make_unique<TURDataIID>(wpUnset, Owned(Number(1)), Owned(Number(1))), 1), "2:4 3:2");
  EXPECT_EQ(Run(0, std::make_unique<TURDataIID>(wpReset, Owned(Number(1)), Owned(Number(1))), 2), "1:-1 2:3 3:1");
  EXPECT_EQ(ErrorText([&] { Run(0, std::make_unique<TURDataIID>(wpSet, Owned(Number(1)), Owned(Number(1))), 1); }),
            "CASE OUT OF RANGE: D.Phase");
  // An event walks the sources of the parameter it came on.
  services_.Sources.clear();
  services_.Keys.clear();
  services_.AddSource(2, Number(3));
  services_.Keys[2].push_back(Number(3));
  EXPECT_EQ(Run(0, std::make_unique<TUREventIID>(wpReset), 2), "1:-1 2:3 3:-2");
  EXPECT_EQ(Run(0, std::make_unique<TUREventIID>(wpUnset), 2), "1:-1 2:3 3:1");
  EXPECT_EQ(ErrorText([&] { Run(0, std::make_unique<TUREventIID>(wpSet), 1); }), "CASE OUT OF RANGE: UR.Phase");

  // Elements of a source list inserted and deleted.
  std::unique_ptr<TAtomValue> key = TAtomFloat::CreateFrom(4), value = TAtomFloat::CreateFrom(6);
  auto element = [&](std::unique_ptr<TListInsDelIID> data) {
    data->SetKey(key.get());
    data->SetData(value.get());
    return data;
  };
  EXPECT_EQ(Run(0, element(std::make_unique<TListInsertIID>()), 1), "1:-1 2:3 3:1 4:7");
  EXPECT_EQ(Run(0, element(std::make_unique<TListDeleteIID>()), 1), "1:-1 2:3 3:1");
}

// A full recalculation sums the contributions in key order when every step rounds exactly; the
// totals and the announced contributions must be those of applying the contributions one by one,
// also where the amounts are finer than the precision (applied one by one then) and where totals
// cancel to zero or repeat.
TEST_F(AdditiveAnalyticTest, AFullRecalculationGivesWhatTheContributionsOneByOneGive) {
  struct TCase {
    const char* what;
    int16_t precision;
    double unit;  // amounts are whole multiples of it
    int keys;
  };
  const TCase cases[] = {
      {"whole amounts", 0, 1, 12},
      {"cents", 2, 0.01, 40},
      {"tenths of a cent, rounded to cents", 2, 0.001, 25},
      {"one key", 0, 1, 1},
  };
  std::mt19937 random(7);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    func_->Precision = c.precision;
    std::uniform_int_distribution<int> key_of(1, c.keys);
    std::uniform_int_distribution<int> units(-40, 40);
    struct TSource {
      int32_t param;
      double key, amount;
    };
    std::vector<TSource> sources;
    for (int i = 0; i < 150; ++i)
      sources.push_back({i % 3 == 2 ? 2 : 1, static_cast<double>(key_of(random)), units(random) * c.unit});
    services_.Sources.clear();
    services_.Keys.clear();
    for (int32_t param : {1, 2})
      for (const TSource& source : sources) {
        if (source.param != param) continue;
        services_.AddSource(param, Number(source.amount));
        services_.Keys[param].push_back(Number(source.key));
      }
    result_ = std::make_unique<TListModifier>(NewList({{99, 1}}));
    services_.Announced.clear();
    const std::string full = Run(1);
    const std::vector<std::string> full_announced = Contributions();

    result_ = std::make_unique<TListModifier>(NewList({}));
    services_.Announced.clear();
    std::string one_by_one;
    for (int32_t param : {1, 2})
      for (const TSource& source : sources)
        if (source.param == param) one_by_one = Contribute(source.key, source.amount, param == 2);
    EXPECT_EQ(full, one_by_one);
    EXPECT_EQ(full_announced, Contributions());
    EXPECT_EQ(full_announced.size(), sources.size());
  }
}

TEST_F(AdditiveAnalyticTest, TheDeclarations) {
  const std::unique_ptr<TFuncDecl> in_decl = func_->CreateDecl();
  const auto& decl = static_cast<const TInFuncDecl&>(*in_decl);
  EXPECT_EQ(decl.Caption, "Аддитивная аналитика");
  EXPECT_EQ(decl.Identifier, "func_analytic_add");
  EXPECT_EQ(decl.Sign, "A+");
  EXPECT_EQ(decl.ResultIDT, kIDTNumber);
  EXPECT_EQ(decl.ResultShapes, 152);
  ASSERT_EQ(decl.Params.Count(), 2);
  for (int32_t i = 1; i <= 2; ++i) {
    EXPECT_EQ(decl.Params.GetItem(i)->Name, i == 1 ? "A+" : "A+(neg)");
    EXPECT_EQ(decl.Params.GetItem(i)->ParamList, 1);
    EXPECT_EQ(decl.Params.GetItem(i)->ParamMulti, 1);
    EXPECT_EQ(func_->ParamMode(i), 1);
    EXPECT_EQ(func_->ParamShapes(i), 184);
    EXPECT_EQ(func_->ParamType(i), decl_.Type(14));
  }
  auto out = MakeFunc<TOutFunc_AdditiveAnalytic>(&attr_, 0);
  const std::unique_ptr<TFuncDecl> out_made = out->CreateDecl();
  const auto& out_decl = static_cast<const TOutFuncDecl&>(*out_made);
  EXPECT_EQ(out_decl.Caption, "аддитивная аналитика");
  EXPECT_EQ(out_decl.Sign, out_decl.Caption);
  EXPECT_EQ(out_decl.SourceIDT, kIDTNumber);
  EXPECT_EQ(out_decl.OutOption1, 1);
  EXPECT_EQ(out_decl.AllowsMulti, 1);
  EXPECT_EQ(out_decl.NoOldValue, 0);
  EXPECT_EQ(out_decl.AcceptsReverse, 0);
  EXPECT_EQ(out_decl.SourceShapes, 156);
  TOwnerKeyInfo key;
  out->GetOwnerKeyInfo(nullptr, 0, key);
  EXPECT_EQ(key.KeyIDT, kIDTNumber);
  EXPECT_EQ(out->ResultType(), decl_.Type(kIDTNumber));
}

class AdditiveViewTest : public AdditiveAnalyticTest {
protected:
  // The running list read through the outgoing functional.
  std::unique_ptr<TCustomVal> ReadThrough(const TPairs& totals, int32_t counter = 0) {
    auto out = MakeFunc<TOutFunc_AdditiveAnalytic>(&attr_, 0);
    TOutExec exec;
    exec.SourceRef = Owned(NewList(totals));
    exec.Counter = counter;
    std::unique_ptr<TOutResult> result = out->Calculate(exec);
    return result == nullptr ? nullptr : TOutResult::TakeValue(result.get())->Take();
  }
  static std::string Amounts(TListVal& view) {
    std::string text;
    for (view.First(); view.OnElement(); view.Next(false))
      text += (text.empty() ? "" : " ") + view.CurrentKey()->GetText() + ":" + view.CurrentValue()->GetText();
    return text;
  }
};

TEST_F(AdditiveViewTest, TheViewReadsTotalsAsAmounts) {
  std::unique_ptr<TCustomVal> read = ReadThrough({{1, 5}, {2, 7}, {3, 10}});
  auto& view = dynamic_cast<TAdditiveList&>(*read);
  EXPECT_EQ(view.Count(), 3);
  EXPECT_EQ(view.Position(), 0);
  EXPECT_EQ(Amounts(view), "1:5 2:2 3:3");
  EXPECT_EQ(view.KeyType, decl_.Type(kIDTNumber));
  EXPECT_EQ(view.CurrentValue(), nullptr);  // at Count, off the elements
  // The last element is the last amount (not the place after it).
  view.Last();
  EXPECT_EQ(view.Position(), 2);
  ASSERT_NE(view.CurrentValue(), nullptr);
  EXPECT_EQ(view.CurrentValue()->GetText(), "3");
  EXPECT_EQ(view.CurrentKey()->GetText(), "3");
  EXPECT_EQ(view.MoveBy(-5), -2);
  EXPECT_EQ(view.CurrentValue()->GetText(), "5");
  view.PushPosition();
  view.SetPosition(2);
  view.PopPosition();
  EXPECT_EQ(view.Position(), 0);
  EXPECT_TRUE(view.Locate(0, TAtomFloat::CreateFrom(2).get(), nullptr));
  EXPECT_EQ(view.CurrentValue()->GetText(), "2");
  EXPECT_EQ(view.GetText(), "Count=3\r\n1  /  5\r\n2  /  2\r\n3  /  3");

  // Copies keep the amounts; the deep one is logged as unwanted.
  EXPECT_EQ(Amounts(static_cast<TListVal&>(*view.Clone(false))), "1:5 2:2 3:3");
  EXPECT_EQ(Amounts(static_cast<TListVal&>(*view.Clone(true))), "1:5 2:2 3:3");
  // The parameter reader keeps plain copies: the amounts reach a reading functional.
  services_.Sources[1].push_back(view.Clone(true));
  std::unique_ptr<TCustomVal> param = func_->ReadParam(nullptr, &attr_, 1, nullptr, 0);
  EXPECT_EQ(Amounts(dynamic_cast<TListVal&>(*param)), "1:5 2:2 3:3");
}

TEST_F(AdditiveViewTest, TheViewRefusesWritesAndBadPositions) {
  std::unique_ptr<TCustomVal> read = ReadThrough({{1, 5}});
  auto& view = dynamic_cast<TAdditiveList&>(*read);
  std::unique_ptr<THDSPoint> point;
  std::unique_ptr<TInnerListVal> other = NewList({{1, 1}});
  struct Row {
    std::string error;
    std::function<void()> write;
  };
  const std::vector<Row> rows = {
      {"недопустимый вызов", [&] { view.Add(nullptr, TAtomFloat::CreateFrom(1).get()); }},
      {"недопустимый вызов", [&] { view.DeleteCurrent(); }},
      {"Недопустимый вызов", [&] { view.LoadFromPoint(point, false); }},
      {"Недопустимый вызов", [&] { view.SaveTo(*other->Point()); }},
      {"Недопустимый вызов", [&] { view.Clear(); }},
      {"недопустимый вызов", [&] { view.AssignFrom(*other, true); }},
      {"невозможно установить заданную позицию", [&] { view.SetPosition(2); }},
      {"невозможно установить заданную позицию", [&] { view.SetPosition(-1); }},
  };
  for (const Row& row : rows) EXPECT_EQ(ErrorText(row.write), row.error);
  view.SetPosition(1);  // Count is a position
  TAdditiveList empty;
  EXPECT_EQ(empty.Position(), -1);
  EXPECT_EQ(ErrorText([&] { empty.First(); }), "Count = 0");
  EXPECT_EQ(ErrorText([&] { empty.Last(); }), "Count = 0");

  // An iteration may not read the amounts; a stored value that is no list gives no view.
  EXPECT_EQ(ErrorText([&] { ReadThrough({{1, 5}}, 1); }), "недопустимый вызов");
  auto out = MakeFunc<TOutFunc_AdditiveAnalytic>(&attr_, 0);
  TOutExec exec;
  std::unique_ptr<TOutResult> result = out->Calculate(exec);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->ValueRef, nullptr);
}

TEST_F(AdditiveViewTest, OnlyAnnouncedContributionsPass) {
  auto out = MakeFunc<TOutFunc_AdditiveAnalytic>(&attr_, 0);
  TListModifier change(NewList({}));
  EXPECT_FALSE(out->IsPlainRequest(change));
  change.Announcement = 1;
  EXPECT_TRUE(out->IsPlainRequest(change));
}

}  // namespace
}  // namespace qx::test
