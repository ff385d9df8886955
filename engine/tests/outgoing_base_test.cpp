// The outgoing bases: parameter information by the declaration's bytes, results and their hand-over,
// shapes, list changes and the reverse list operations.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/functionals/outgoing_base.h"
#include "engine/tests/fake_services.h"
#include "foundation/tests/test_support.h"
#include "model/atoms/value_physic.h"
#include "model/values/list_values.h"

namespace qx {

// Near and far parameters as the test sets them.
class TTestOutFunc : public TAtomOutgoingFunc {
  QX_CLASS(TTestOutFunc, TAtomOutgoingFunc)

public:
  // Static, because FillDecl takes its bytes from the class and not from an object: a test sets
  // them before it creates the declaration. They outlive the test, so whoever changes them has to
  // put them back to 0.
  static inline uint8_t Near = 0, Near2 = 0, Far = 0;
  // The base fills the declaration first, so the test's three bytes are the last ones written and
  // stand.
  void FillDecl(TOutFuncDecl& decl) const override {
    TAtomOutgoingFunc::FillDecl(decl);
    decl.NearParam = Near;
    decl.NearParam2 = Near2;
    decl.FarParam = Far;
  }
};

class TTestListOutFunc : public TListOutgoingFunc {
  QX_CLASS(TTestListOutFunc, TListOutgoingFunc)
};

namespace {

constexpr int32_t kNumberIDT = 15;

// A reverse record over a list modifier.
class TTestReverseExec : public TOutReverseExec {
public:
  // The base gets no impulse: the list operations under test take their key and data as arguments
  // or work on the list's current element. The modifier and the attribute are borrowed and must
  // outlive the record.
  TTestReverseExec(TModifier* modifier, TAttr* attr) : TOutReverseExec(nullptr), modifier_(modifier), attr_(attr) {}
  TModifier* Modifier() const override { return modifier_; }
  TAttr* Attr() const override { return attr_; }
  TStructVal* Obj() const override { return nullptr; }
  int32_t Bit() const override { return 0; }
  int32_t Extra() const override { return 0; }

private:
  TModifier* modifier_;
  TAttr* attr_;
};

template <class F>
std::unique_ptr<F> Make(TAttr* owner) {
  // Create hands back the base type, so ownership is released and wrapped again as F. The
  // unchecked cast holds because the object is created from F's own class.
  std::unique_ptr<TFunctional> made = TFunctional::Create(F::StaticClass(), owner, 0);
  return std::unique_ptr<F>(static_cast<F*>(made.release()));
}

class OutgoingBaseTest : public ::testing::Test {
protected:
  test::TStandardDeclaration decl_;
  // Records the list changes announced by the functionals; the last test reads them from
  // Announced.
  test::TFakeFuncServices services_;
};

TEST_F(OutgoingBaseTest, ParameterInformationFollowsTheDeclaration) {
  const std::string no_near = "исходящий функционал не требует наличия ближнего параметра";
  const std::string no_near2 = "исходящий функционал не требует наличия ближнего параметра2";
  const std::string no_far = "исходящий функционал не требует наличия дальнего параметра";
  struct Row {
    uint8_t near, near2, far;
    std::string first, second, far_answer;  // "" when answered
  };
  // Each byte governs its own parameter and no other: {0, 1, 1} refuses the first near parameter
  // but answers the second near and the far one. A byte of 2 is answered just as 1 is.
  for (const Row& row : {Row{0, 0, 0, no_near, no_near2, no_far}, Row{1, 0, 0, "", no_near2, no_far},
                         Row{2, 0, 2, "", no_near2, ""}, Row{0, 1, 1, no_near, "", ""}}) {
    TTestOutFunc::Near = row.near;
    TTestOutFunc::Near2 = row.near2;
    TTestOutFunc::Far = row.far;
    TAttr owner;
    auto f = Make<TTestOutFunc>(&owner);
    // Created after the bytes are set, since the declaration holds copies of them. The local keeps
    // ownership and the functional is just pointed at it.
    std::unique_ptr<TFuncDecl> decl = f->CreateDecl();
    f->Decl = decl.get();
    TOutParamInfo info;
    // The flag picks the near parameter: false asks for the first, true for the second, each with
    // its own refusal text.
    EXPECT_EQ(ErrorText([&] { f->ParamInfo(0, false, info); }, ""), row.first);
    EXPECT_EQ(ErrorText([&] { f->ParamInfo(0, true, info); }, ""), row.second);
    EXPECT_EQ(ErrorText([&] { f->FarParamInfo(0, info); }, ""), row.far_answer);
  }
  // The checks above do not stop the test when they fail, so this reset is still reached and later
  // tests start from zero bytes.
  TTestOutFunc::Near = TTestOutFunc::Near2 = TTestOutFunc::Far = 0;
}

TEST_F(OutgoingBaseTest, DeclarationsFlagsAndShapes) {
  TAttr simple, interval, multi;
  simple.Physic = PhysicSingle;
  interval.Physic = PhysicInterval;
  multi.Physic = PhysicMulti1;
  auto atom = Make<TTestOutFunc>(&simple);
  std::unique_ptr<TFuncDecl> decl = atom->CreateDecl();
  auto& out = static_cast<TOutFuncDecl&>(*decl);
  EXPECT_EQ(out.Caption, "Custom исходящий функционал");
  EXPECT_EQ(out.SourceShapes, 172);
  EXPECT_EQ(out.SourceIDT, 1);
  // The list base differs from the atom base in one bit: 172 is 128+32+8+4, while 156 is
  // 128+16+8+4.
  EXPECT_EQ(static_cast<TOutFuncDecl&>(*Make<TTestListOutFunc>(&simple)->CreateDecl()).SourceShapes, 156);
  // The result's shapes follow the owner's Physic. An interval owner swaps 8 for 4 (168 becomes
  // 164), and a multi owner swaps 32 for 16 (168 becomes 152). The list base gives 16 even for a
  // single owner, so its results are 152 and, for an interval, 148.
  EXPECT_EQ(atom->ResultShapes(), 168);
  EXPECT_EQ(Make<TTestOutFunc>(&interval)->ResultShapes(), 164);
  EXPECT_EQ(Make<TTestOutFunc>(&multi)->ResultShapes(), 152);
  EXPECT_EQ(Make<TTestListOutFunc>(&simple)->ResultShapes(), 152);
  EXPECT_EQ(Make<TTestListOutFunc>(&interval)->ResultShapes(), 148);

  struct Row {
    uint8_t flags;
    bool near, far;
  };
  // Bit 1 stands for the near parameter and bit 4 for the far one, so 5 gives both and 2 gives
  // neither.
  for (const Row& row : {Row{0, false, false}, Row{1, true, false}, Row{4, false, true}, Row{5, true, true},
                         Row{2, false, false}}) {
    atom->OutFlags = row.flags;
    EXPECT_EQ(atom->HasNear(), row.near);
    EXPECT_EQ(atom->HasFar(), row.far);
  }
  TSingleModifier change(nullptr, nullptr, nullptr);
  EXPECT_TRUE(atom->IsPlainRequest(change));
  // A non-zero Announcement is enough to make the same modifier no longer a plain request.
  change.Announcement = 1;
  EXPECT_FALSE(atom->IsPlainRequest(change));
  // Set after the functional was made, so the precision has to come from the owner at the time of
  // the call.
  simple.Exactness = 3;
  EXPECT_EQ(atom->OwnerPrecision(), 3);
}

TEST_F(OutgoingBaseTest, ResultsHandTheirReferencesOver) {
  auto result = std::make_unique<TOutResult>();
  result->ValueRef = std::make_unique<TValRef>(std::make_unique<TAtomVal>(TAtomString::CreateFrom("значение")));
  result->OldRef = std::make_unique<TValRef>(std::make_unique<TAtomVal>(TAtomString::CreateFrom("ключ")));
  // Taking moves the reference out and leaves null in the result, so the value has one owner at a
  // time and is not freed twice.
  std::unique_ptr<TValRef> taken = TOutResult::TakeValue(result.get());
  EXPECT_EQ(ValText(taken->Val()), "значение");
  EXPECT_EQ(result->ValueRef, nullptr);
  result.reset();  // frees only the companion; the taken value lives on
  EXPECT_EQ(ValText(taken->Val()), "значение");
  // Both calls are static so that a missing result can be passed too; it gives a null reference,
  // not an error.
  EXPECT_EQ(TOutResult::TakeValue(nullptr), nullptr);
  EXPECT_EQ(TOutResult::TakeOld(nullptr), nullptr);
}

TEST_F(OutgoingBaseTest, ListChangesAndReverseListOperations) {
  TAttr owner;
  owner.Physic = PhysicMulti1;
  owner.AType = decl_.Type(kIDTString);
  auto list = std::make_unique<TInnerListVal>();
  list->Entity = decl_.Type(kIDTString);
  list->KeyType = decl_.Type(kNumberIDT);
  // The modifier takes the list over; from here on it is reached through modifier.List().
  TListModifier modifier(std::move(list));
  auto f = Make<TTestListOutFunc>(&owner);
  TTestReverseExec exec(&modifier, &owner);

  // Key first, then data. Both are temporaries freed at the end of the statement, so the list
  // cannot hold on to these pointers.
  f->ReverseInsert(exec, TAtomFloat::CreateFrom(1).get(), TAtomString::CreateFrom("а").get());
  f->ReverseInsert(exec, TAtomFloat::CreateFrom(2).get(), TAtomString::CreateFrom("б").get());
  // After two inserts the change describes the latest one, key 2 with "б", and refers to the
  // modifier's own list, not to a copy.
  std::unique_ptr<TListInsDelIID> inserted = f->ListChange(modifier);
  EXPECT_NE(dynamic_cast<TListInsertIID*>(inserted.get()), nullptr);
  EXPECT_EQ(inserted->Data()->GetText(), "б");
  EXPECT_EQ(inserted->List(), modifier.List());
  // Makes key 1 the current element, which is the one ReverseDeleteCurrent removes; key 2 stays
  // and the count is 1.
  modifier.List()->First();
  f->ReverseDeleteCurrent(exec);
  std::unique_ptr<TListInsDelIID> deleted = f->ListChange(modifier);
  EXPECT_NE(dynamic_cast<TListDeleteIID*>(deleted.get()), nullptr);
  EXPECT_EQ(deleted->Key()->GetText(), "1");
  EXPECT_EQ(modifier.List()->Count(), 1);
  // Announcements come in the order of the operations as key/data, and a deletion still names the
  // data it removed.
  EXPECT_EQ(services_.Announced, (std::vector<std::string>{"insert:1/а", "insert:2/б", "delete:1/а"}));
  // A modifier without a kind of change has nothing to report and raises a case error.
  modifier.Kind = lmkNone;
  EXPECT_EQ(ErrorText([&] { f->ListChange(modifier); }), "CASE OUT OF RANGE: Rec.ListModifier.Kind");
  // The common base has no calculation of its own: calling it fails at run time, so a derived
  // class must supply one.
  EXPECT_THROW(Make<TOutgoingFunc>(&owner)->Calculate(*std::make_unique<TOutExec>()), EAbstractError);
}

}  // namespace
}  // namespace qx
