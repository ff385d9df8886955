// The functionals' typed properties (defaults, refused and mismatched values, clones), the
// registry-free routines on positions, and the source functionals: their texts, types and the
// values they compute, with the special texts of the constant.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/functionals/func_registry.h"
#include "engine/functionals/source_funcs.h"
#include "engine/tests/fake_services.h"
#include "foundation/tests/test_support.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/time_engine.h"
#include "model/transactions/transaction.h"
#include "platform/clock.h"
#include "platform/datetime.h"

namespace qx {

// A constant whose property refuses the text "запрещено".
class TPickyConstSource : public TAtomConstSourceFunc {
  QX_CLASS(TPickyConstSource, TAtomConstSourceFunc)

public:
  // Null passes before the text is read, so GetText is not called through a null pointer. Any atom
  // with another text passes too.
  bool CheckProperty(int32_t, const TAtomValue* value) const override {
    return value == nullptr || value->GetText() != "запрещено";
  }
};

// A class that declares a property but gives no default.
class TNoDefaultSource : public TSourceFunc {
  QX_CLASS(TNoDefaultSource, TSourceFunc)

public:
  // One property is promised here while GetProperty answers nullptr, so making the class fails
  // with the abstract call error checked in PropertiesStartWithTheirDefaults.
  int32_t PropertyCount() const override { return 1; }
  TAtomValue* GetProperty(int32_t) const override { return nullptr; }
};

namespace {

// These numbers must match the types TStandardDeclaration sets up, since the tests look the types
// up by them.
constexpr int32_t kDateIDT = 11;
constexpr int32_t kTimeIDT = 12;
constexpr int32_t kNumberIDT = 15;

// Makes a functional straight from its class, with no registry involved. The third argument of
// Create is 0 throughout this file.
template <class F>
std::unique_ptr<F> Make(TAttr* owner = nullptr) {
  std::unique_ptr<TFunctional> made = TFunctional::Create(F::StaticClass(), owner, 0);
  // The downcast is valid because Create was given F's own class. release() hands the object over,
  // so exactly one pointer owns it at the end.
  return std::unique_ptr<F>(static_cast<F*>(made.release()));
}

// The text goes in through SetPropertyValue, the checked way, so the functional starts with a
// property that has passed the same tests as in real use.
std::unique_ptr<TAtomConstSourceFunc> Constant(const std::string& text) {
  auto f = Make<TAtomConstSourceFunc>();
  f->SetPropertyValue(1, TAtomString::CreateFrom(text));
  return f;
}

// Each test gets a fresh fixture object, so a type added to decl_ or a value set in services_ does
// not reach the next test.
class SourceFuncsTest : public ::testing::Test {
protected:
  test::TStandardDeclaration decl_;
  test::TFakeFuncServices services_;
};

TEST_F(SourceFuncsTest, PropertiesStartWithTheirDefaults) {
  auto f = Make<TAtomConstSourceFunc>();
  ASSERT_EQ(f->PropertyCount(), 1);
  ASSERT_NE(f->GetProperty(1), nullptr);
  // The default is an atom that exists but holds no value. A null pointer would be a different
  // state, reached only by dropping the atom.
  EXPECT_TRUE(f->GetProperty(1)->IsNull());
  std::string name;
  f->GetPropertyName(1, name);
  EXPECT_EQ(name, "значение");
  std::string domain;
  f->GetPropertyDomain(1, domain);
  EXPECT_EQ(domain, "Разработчик не утрудился написанием ОДЗ");
  auto ida = Make<TAttrIDASourceFunc>();
  EXPECT_EQ(ida->GetProperty(1)->ClassType(), TAtomIndex::Class());
  // Without properties nothing is asked of them while making, cloning and freeing.
  auto user = Make<TSourceFunc_CurrentUserAddr>();
  EXPECT_EQ(user->PropertyCount(), 0);
  EXPECT_NE(user->Clone(), nullptr);
  // With no properties declared, asking for one ends in the abstract error rather than in the
  // index error that TAtomConstSourceFunc gives below.
  EXPECT_THROW(user->GetProperty(1), EAbstractError);
  // A class with a property and no default cannot be made.
  EXPECT_EQ(ErrorText([] { Make<TNoDefaultSource>(); }), "вызов абстрактной функции");
}

// Properties are counted from one, so both 0 and 2 lie outside the range. The four calls cover
// reading, naming, making the default and replacing, which all give the same error text.
TEST_F(SourceFuncsTest, OnlyPropertyOneExists) {
  auto f = Make<TAtomConstSourceFunc>();
  std::string text;
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { f->GetProperty(2); }, [&] { f->GetPropertyName(0, text); }, [&] { f->DefaultProperty(2); },
           [&] { f->SetPropertyObject(2, TAtomString::CreateFrom("x")); }})
    EXPECT_EQ(ErrorText(call), "CASE OUT OF RANGE: index");
  // The index is right here but the atom is a float where a string belongs, so the class check
  // answers with a cast error instead of the range error.
  EXPECT_THROW(f->SetPropertyObject(1, TAtomFloat::CreateFrom(1)), EInvalidCast);
}

TEST_F(SourceFuncsTest, SettingAPropertyKeepsTheOldValueWhenRefused) {
  auto f = Make<TPickyConstSource>();
  f->SetPropertyValue(1, TAtomString::CreateFrom("было"));
  // Refused by the class.
  EXPECT_EQ(ErrorText([&] { f->SetPropertyValue(1, TAtomString::CreateFrom("запрещено")); }),
            "значение не может быть установлено свойтсву");
  EXPECT_EQ(f->GetProperty(1)->GetText(), "было");
  // An atom of another class: the atom's class error; the passed atom is freed (the sanitizer
  // build would report a leak) and the old value stays.
  const std::string error = ErrorText([&] { f->SetPropertyValue(1, TAtomFloat::CreateFrom(2)); });
  EXPECT_NE(error, "<no error>");
  EXPECT_EQ(f->GetProperty(1)->GetText(), "было");
  // The class is checked beside the text, because a float put in place of the string atom would
  // break later callers even if its text looked right.
  EXPECT_EQ(f->GetProperty(1)->ClassType(), TAtomString::Class());
  // A property whose atom was dropped takes the value itself.
  f->SetPropertyObject(1, nullptr);
  EXPECT_EQ(f->GetProperty(1), nullptr);
  f->SetPropertyValue(1, TAtomString::CreateFrom("снова"));
  EXPECT_EQ(f->GetProperty(1)->GetText(), "снова");
}

// A clone must own its property atoms yet keep the declaration and owner of its source. The
// objects made here then serve to check the routines that compare registry positions and classes.
TEST_F(SourceFuncsTest, ClonesKeepPropertiesAndDeclaration) {
  TFuncManager m;
  FillFuncManager(m);
  TAttr owner;
  // Position 1 of the source functionals is the constant, which makes the cast below valid. Coming
  // from the manager, the functional has the registry position that the checks on FuncHasRegIndex
  // rely on.
  std::unique_ptr<TFunctional> made = m.CreateFunc(fkSource, 1, 0, &owner);
  auto& f = static_cast<TAtomConstSourceFunc&>(*made);
  f.GetProperty(1)->SetText("текст");
  std::unique_ptr<TFunctional> clone = f.Clone();
  auto& c = static_cast<TAtomConstSourceFunc&>(*clone);
  // Different atoms with equal text show a deep copy: a later change to the clone's property
  // cannot alter the original.
  EXPECT_NE(c.GetProperty(1), f.GetProperty(1));
  EXPECT_EQ(c.GetProperty(1)->GetText(), "текст");
  EXPECT_EQ(c.Decl, f.Decl);
  EXPECT_EQ(c.Owner, &owner);
  TFunctional plain;
  // Assigning from a functional of an unrelated class must fail before it touches the target, so
  // the text is read once more afterwards.
  EXPECT_THROW(c.AssignFrom(plain), EInvalidCast);
  EXPECT_EQ(c.GetProperty(1)->GetText(), "текст");

  // Positions without a registry.
  std::unique_ptr<TFunctional> other = m.CreateFunc(fkSource, 2, 0, &owner);
  struct Row {
    int32_t index;
    const TFunctional* func;
    bool has;
  };
  // Position 0 stands for no functional: it matches nullptr and nothing else. A real functional
  // matches only its own position, so f fits 1 but not 0 or 2.
  for (const Row& row : {Row{0, nullptr, true}, Row{0, &f, false}, Row{1, &f, true}, Row{2, &f, false},
                         Row{1, nullptr, false}, Row{2, other.get(), true}})
    EXPECT_EQ(FuncHasRegIndex(row.index, row.func), row.has) << row.index;
  // Two missing functionals count as the same class, while one missing and one present do not,
  // whichever side the null is on.
  EXPECT_TRUE(SameFuncClass(nullptr, nullptr));
  EXPECT_FALSE(SameFuncClass(nullptr, &f));
  EXPECT_FALSE(SameFuncClass(&f, nullptr));
  EXPECT_TRUE(SameFuncClass(&f, clone.get()));
  EXPECT_FALSE(SameFuncClass(&f, other.get()));
  EXPECT_EQ(FuncRegIndex(nullptr), 0);
}

TEST_F(SourceFuncsTest, TextsAndTypes) {
  // The type of the current user's address comes from the services, so it has to be set before the
  // rows are checked against kIDTClassRoot.
  services_.UserType = decl_.Type(kIDTClassRoot);
  struct Row {
    std::unique_ptr<TSourceFunc> func;
    std::string text;
    int32_t result_idt;
    uint8_t physic;
  };
  // This one is moved into the rows below and is empty afterwards. The other attribute number
  // source keeps its default and therefore reads "UID = 0".
  auto ida = Make<TAttrIDASourceFunc>();
  ida->SetPropertyValue(1, TAtomIndex::CreateFrom(7));
  Row rows[] = {
      {Constant("12,5"), "12,5", 2, 0},
      {std::move(ida), "UID = 7", 16, 0},
      {Make<TAttrIDASourceFunc>(), "UID = 0", 16, 0},
      {Make<TSourceFunc_CurrentUserAddr>(), "текущий пользователь", kIDTClassRoot, 8},
      {Make<TSourceFunc_SuperObjectAddr>(), "суперобъект", kIDTSuperclass, 8},
  };
  for (Row& row : rows) {
    EXPECT_EQ(TFunctional::Text(row.func.get()), row.text);
    EXPECT_EQ(row.func->ResultType(), decl_.Type(row.result_idt)) << row.text;
    // The two sources that yield an object's address answer 8, the constant and the attribute
    // number answer 0.
    EXPECT_EQ(row.func->ResultPhysic(), row.physic) << row.text;
  }
  // The base class still has a text, its class name, but no type and no computation, so both of
  // those end in the abstract error.
  auto base = Make<TSourceFunc>();
  EXPECT_EQ(TFunctional::Text(base.get()), "TSourceFunc");
  EXPECT_THROW(base->ResultType(), EAbstractError);
  EXPECT_THROW(base->Compute(nullptr, nullptr), EAbstractError);
}

TEST_F(SourceFuncsTest, ConstantTexts) {
  // This type stays outside the declaration. Its name is what "*GetClassName" answers for an
  // object of the type.
  TType goods;
  goods.Name = "Товар";
  goods.Kind = tkcClass;
  std::unique_ptr<TStructVal> obj = TStructVal::CreateBlank(nullptr, &goods);
  struct Row {
    std::string text;
    int32_t idt;
    std::string expected;
  };
  // "*GetClassName" is recognised in any letter case and with blanks or tabs around it, but one
  // extra character turns it into ordinary text. A lone "*" stays as it is for a string type, and
  // an empty text gives an empty value.
  for (const Row& row : {Row{"*", kIDTString, "*"}, Row{"12,5", kNumberIDT, "12,5"}, Row{"абв", kIDTString, "абв"},
                         Row{"*GetClassName", kIDTString, "Товар"}, Row{"  *getCLASSname \t", kIDTString, "Товар"},
                         Row{"*getclassname!", kIDTString, "*getclassname!"}, Row{"", kIDTString, ""}}) {
    std::unique_ptr<TCustomVal> value = Constant(row.text)->ComputeFor(obj.get(), decl_.Type(row.idt));
    EXPECT_EQ(ValText(value.get()), row.expected) << row.text;
  }
  // A new GUID for exactly "*uid", a different one each time.
  const std::string g1 = ValText(Constant("*uid")->Compute(obj.get(), decl_.Type(kIDTString)).get());
  const std::string g2 = ValText(Constant("*uid")->Compute(obj.get(), decl_.Type(kIDTString)).get());
  // A GUID in braces has 32 hexadecimal digits, 4 hyphens and 2 braces, 38 characters in all.
  EXPECT_EQ(g1.size(), 38u);
  EXPECT_EQ(g1.front(), '{');
  EXPECT_NE(g1, g2);
  // Text the type cannot parse: the value's own error.
  EXPECT_NE(ErrorText([&] { Constant("не число")->Compute(obj.get(), decl_.Type(kNumberIDT)); }), "<no error>");
}

TEST_F(SourceFuncsTest, NowIsTheTransactionsMomentWhenThereIsOne) {
  // The two moments lie one minute apart on either side of midnight, so mixing them up changes the
  // day as well as the time.
  const TDateTime before_midnight = EncodeDate(2024, 3, 10) + EncodeTime(23, 59, 30, 0);
  TFakeClock clock(EncodeDate(2024, 3, 11) + EncodeTime(0, 0, 30, 0));
  TScopedClock use(clock);
  // For date and time types "*" means the present moment, unlike for the string type, where it
  // stays a plain asterisk.
  auto now = Constant("*");
  // Both lambdas compute afresh on each call, so they follow the changes made to the thread's
  // context below. No object is needed for the moment.
  auto day = [&] { return ValDate(now->Compute(nullptr, decl_.Type(kDateIDT)).get()); };
  auto time = [&] { return ValTime(now->Compute(nullptr, decl_.Type(kTimeIDT)).get()); };
  // Without a session: the clock.
  EXPECT_EQ(day(), time_engine::DateTimeToDayNumber(clock.Now()));
  // The time is counted in seconds from midnight: 00:00:30 gives 30.
  EXPECT_EQ(time(), 30u);
  // In a session with a transaction begun before midnight: its day, not the next.
  TSessionContext context(0, false);
  context.SetTransaction(TTransaction::CreateNew(1, before_midnight));
  // The context takes effect only once it is set for the thread. From here on its transaction's
  // start wins over the clock.
  SetThreadContext(&context);
  EXPECT_EQ(day(), time_engine::DateTimeToDayNumber(before_midnight));
  EXPECT_EQ(day() + 1, time_engine::DateTimeToDayNumber(clock.Now()));
  // 23:59:30 is 82800 + 3540 + 30 = 86370 seconds, the transaction's own time and not the clock's
  // 30.
  EXPECT_EQ(time(), 23u * 3600 + 59 * 60 + 30);
  // A session without a transaction: the clock again.
  context.SetTransaction(nullptr);
  EXPECT_EQ(day(), time_engine::DateTimeToDayNumber(clock.Now()));
  // The context is a local object, so the thread must let go of it before the test returns, or a
  // later test would read freed memory.
  SetThreadContext(nullptr);
}

TEST_F(SourceFuncsTest, AttributeNumbersUsersAndTheSuperObject) {
  // An attribute number names an attribute of the declaration.
  auto* t = new TType;
  t->Name = "Товар";
  t->Kind = tkcClass;
  decl_.Decl().Types->Add(t);
  auto* a = new TAttr;
  a->Name = "Цена";
  t->Attrs->AddSlot(amrsBase, a);
  // The UID is set before the attribute is registered, so that the declaration takes it in under
  // 500, the number looked up below.
  a->UID = 500;
  decl_.Decl().RegisterEntity(a);
  auto ida = Make<TAttrIDASourceFunc>();
  struct Row {
    uint32_t number;
    bool empty;
    uint32_t ida;
  };
  // The property holds a UID and the answer is the attribute's IDA. Zero and the unknown 12345
  // give an index atom without a value, not an error.
  for (const Row& row : {Row{0, true, 0}, Row{500, false, static_cast<uint32_t>(a->IDA)}, Row{12345, true, 0}}) {
    // One functional serves all rows, so its property must be read anew at each Compute and not
    // remembered from the first.
    ida->GetProperty(1)->SetText(std::to_string(row.number));
    std::unique_ptr<TCustomVal> value = ida->Compute(nullptr, nullptr);
    auto* atom = dynamic_cast<TAtomIndex*>(ValAtom(value.get()));
    ASSERT_NE(atom, nullptr);
    EXPECT_EQ(atom->IsNull(), row.empty) << row.number;
    if (!row.empty) {
      EXPECT_EQ(atom->Value(), row.ida);
    }
  }

  auto user = Make<TSourceFunc_CurrentUserAddr>();
  // Three outcomes are kept apart: no address atom at all, an address without a value, and the
  // number of the user's object.
  auto user_addr = [&] {
    std::unique_ptr<TCustomVal> value = user->Compute(nullptr, nullptr);
    auto* address = dynamic_cast<TAtomDataAddr*>(ValAtom(value.get()));
    return address == nullptr ? std::string("no address") : address->IsNull() ? std::string("empty")
                                                                            : std::to_string(address->ObjectID());
  };
  // Without a session the atom is still there but null, so callers need not expect a missing
  // value.
  EXPECT_EQ(user_addr(), "empty");
  TSessionContext context(42, false);
  SetThreadContext(&context);
  EXPECT_EQ(user_addr(), "42");
  SetThreadContext(nullptr);

  services_.SuperObjectIDO = 77;
  std::unique_ptr<TCustomVal> super = Make<TSourceFunc_SuperObjectAddr>()->Compute(nullptr, nullptr);
  auto* address = dynamic_cast<TAtomDataAddr*>(ValAtom(super.get()));
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->ObjectID(), 77u);
  EXPECT_EQ(super->Entity, decl_.Type(kIDTSuperclass));
}

TEST_F(SourceFuncsTest, AtomClassesOfTypes) {
  auto* external = new TType;
  // The type is built by hand because it is its kind, 6, that leads to TAtomExternal. Its IDT is
  // read below only after it has joined the declaration.
  external->Name = "Внешнее";
  external->Kind = 6;
  decl_.Decl().Types->Add(external);
  struct Row {
    int32_t idt;
    TAtomClass cls;
  };
  // Several types may share one atom class, as 14, 15 and 21 do with TAtomFloat. For class types
  // and for numbers such as 0 and 999 the answer is nullptr, so callers must check it.
  for (const Row& row : {Row{4, TAtomLogic::Class()}, Row{5, TAtomChar::Class()}, Row{6, TAtomOperation::Class()},
                         Row{7, TAtomDayOfWeek::Class()}, Row{8, TAtomMonthOfYear::Class()},
                         Row{kIDTString, TAtomString::Class()}, Row{kDateIDT, TAtomDate::Class()},
                         Row{kTimeIDT, TAtomTime::Class()}, Row{13, TAtomEvent::Class()}, Row{14, TAtomFloat::Class()},
                         Row{kNumberIDT, TAtomFloat::Class()}, Row{21, TAtomFloat::Class()},
                         Row{external->IDT, TAtomExternal::Class()}, Row{1, nullptr}, Row{3, nullptr},
                         Row{kIDTClassRoot, nullptr}, Row{0, nullptr}, Row{999, nullptr}})
    EXPECT_EQ(AtomClassForType(row.idt), row.cls) << row.idt;
}

}  // namespace
}  // namespace qx
