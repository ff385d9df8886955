#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/tests/script_fixture.h"

namespace qx {
namespace {

class Marker : public TObjectInfo {
public:
  explicit Marker(std::string name, bool* alive = nullptr) : name_(std::move(name)), alive_(alive) {
    if (alive_ != nullptr) *alive_ = true;
  }
  ~Marker() override {
    if (alive_ != nullptr) *alive_ = false;
  }
  void AsText(std::string& text) const override { text = name_; }

private:
  std::string name_;
  bool* alive_;
};

std::string NameOf(TObject* object) {
  std::string text;
  if (auto* info = dynamic_cast<TObjectInfo*>(object)) info->AsText(text);
  return object == nullptr ? "nil" : text;
}

class Noop : public TFunctionDecl {
public:
  Noop() = default;
  explicit Noop(std::string_view name) { Declare(name, "", {}); }
  TValuePtr<> Execute(TContext*, const TParams&) override { return nullptr; }
};

class TestUnit : public TFuncUnitCustom {
public:
  TestUnit() : TFuncUnitCustom("STR") {}

protected:
  void RegisterFunctions(TContext* context) override { DeclareFunction(context, std::make_unique<Noop>("f")); }
};

TEST(ScriptContexts, DepthIsBoundedAtTenThousand) {
  std::vector<std::unique_ptr<TContext>> chain;
  chain.push_back(std::make_unique<TContext>());
  for (int i = 1; i < kMaxContextDepth; ++i) chain.push_back(std::make_unique<TContext>(chain.back().get()));
  EXPECT_EQ(chain.back()->Depth(), 9999);
  auto last = std::make_unique<TContext>(chain.back().get());
  EXPECT_EQ(last->Depth(), 10000);
  try {
    TContext too_deep(last.get());
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Превышен максимальный уровень вложенности контекстов исполнения");
  }
  // AddParent refuses the same way and adds nothing.
  TContext other;
  EXPECT_THROW(other.AddParent(last.get()), Exception);
  EXPECT_TRUE(other.Parents().empty());
  EXPECT_EQ(other.Depth(), 0);
  while (!chain.empty()) chain.pop_back();
}

TEST(ScriptContexts, LookupPrefersTheLastAddedParent) {
  TContext first, second;
  first.SetItem("x", std::make_unique<Marker>("first"), true);
  second.SetItem("x", std::make_unique<Marker>("second"), true);
  TContext child(&first);
  child.AddParent(&second);
  TContext* owner = nullptr;
  EXPECT_EQ(NameOf(child.FindWithOwner("x", owner)), "second");
  EXPECT_EQ(owner, &second);
  EXPECT_EQ(child.Find("y"), nullptr);
  EXPECT_EQ(child.Depth(), 1);
}

TEST(ScriptContexts, SetItemReplacesWhereTheNameLives) {
  TContext parent;
  bool old_alive = false;
  parent.SetItem("x", std::make_unique<Marker>("old", &old_alive), true);
  TContext child(&parent);
  child.SetItem("x", std::make_unique<Marker>("new"), false);
  EXPECT_FALSE(old_alive);
  EXPECT_EQ(NameOf(parent.FindLocal("x")), "new");
  EXPECT_EQ(child.FindLocal("x"), nullptr);
  child.SetItem("x", std::make_unique<Marker>("own"), true);
  EXPECT_EQ(NameOf(child.Find("x")), "own");
  EXPECT_EQ(NameOf(parent.Find("x")), "new");
}

TEST(ScriptContexts, DeclareFunctionInAModuleStoresTwoKeys) {
  TFuncUnitMan manager;
  manager.AddUnit(std::make_unique<TestUnit>());
  TFuncUnitCustom* unit = manager.GetUnit("str");
  TContext* context = unit->GetContext();
  std::vector<std::string> items;
  context->ListItems(items);
  EXPECT_EQ(items, (std::vector<std::string>{"funcs/F", "funcs/STR::F", "unit"}));
  std::vector<std::string> functions;
  ListFunctions(context, functions);
  EXPECT_EQ(functions, std::vector<std::string>{"F"});
  TFunctionDecl* f = FindFunction(context, "F");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Context, context);
  EXPECT_EQ(FindFunction(context, "STR::F"), f);
  // Replacing the first item leaves the declaration alive under the second.
  DeclareFunction(context, std::make_unique<Noop>("G"));
  context->SetItem("funcs/F", std::make_unique<Marker>("other"), true);
  EXPECT_EQ(FindFunction(context, "STR::F"), f);
  EXPECT_EQ(f->Name, "f");
  // A context below the module stores its functions under the module's name too.
  TContext below(context);
  DeclareFunction(&below, std::make_unique<Noop>("h"));
  EXPECT_NE(below.FindLocal("funcs/STR::H"), nullptr);
}

TEST(ScriptContexts, DeclarationsUpperCaseTheirParameters) {
  std::unique_ptr<Noop> decl = TFunctionDecl::CreateDeclared<Noop>("Mixed", "описание", {"a", "Bb"});
  EXPECT_EQ(decl->Name, "Mixed");
  EXPECT_EQ(decl->Description, "описание");
  EXPECT_EQ(decl->ParamNames, (std::vector<std::string>{"A", "BB"}));
  decl->AddParam("c");
  std::string text;
  decl->AsText(text);
  EXPECT_EQ(text, "Mixed(A, BB, c)");
  decl->Declare("N", "", {});
  EXPECT_TRUE(decl->ParamNames.empty());
}

TEST(ScriptContexts, ModulesAreFoundWithoutRegardToCase) {
  TFuncUnitMan manager;
  try {
    manager.GetUnit("abc");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Неизвестное имя модуля abc");
  }
  manager.AddUnit(std::make_unique<TestUnit>());
  EXPECT_EQ(manager.GetUnit("Str")->Name, "STR");
  std::vector<std::string> units;
  manager.ListUnits(units);
  EXPECT_EQ(units, std::vector<std::string>{"STR"});
}

TEST(ScriptContexts, VariablesAndParameterRoutines) {
  auto root = CreateScriptContext();
  TContext child(root.get());
  SetScriptVar(root.get(), "A", MakeValue<TValueAtom>(TAtomFloat::CreateFrom(1)), true);
  SetScriptVar(&child, "A", MakeValue<TValueAtom>(TAtomFloat::CreateFrom(2)), false);
  EXPECT_EQ(ScriptValueFloat(GetScriptVar(root.get(), "A")), 2);
  SetScriptVar(&child, "A", MakeValue<TValueAtom>(TAtomFloat::CreateFrom(3)), true);
  EXPECT_EQ(ScriptValueFloat(GetScriptVar(&child, "A")), 3);
  EXPECT_EQ(ScriptValueFloat(GetScriptVar(root.get(), "A")), 2);
  EXPECT_EQ(GetScriptVar(&child, "B"), nullptr);
  std::string text;
  child.AsText(text);
  EXPECT_EQ(text, "vars/A:TAtomFloat: 3");

  TParams params;
  auto var = MakeValue<TValueFunction>();
  var->SetName("VAR");
  var->Params.Put("NAME", MakeValue<TValueAtom>(TAtomString::CreateFrom("none")));
  params.Put("L", var);
  EXPECT_TRUE(TFunctionDecl::GetParamLogic(params, &child, true, "L"));
  EXPECT_TRUE(TFunctionDecl::GetParamLogic(params, &child, true, "MISSING"));
  EXPECT_FALSE(TFunctionDecl::GetParamLogic(params, &child, false, "MISSING"));
  params.Put("N", MakeValue<TValueAtom>(TAtomFloat::CreateFrom(4)));
  EXPECT_EQ(TFunctionDecl::GetParamFloat(params, &child, "N"), 4);
  EXPECT_EQ(TFunctionDecl::GetParamText(params, &child, "N"), "4");
  EXPECT_THROW(TFunctionDecl::GetParamLogic(params, &child, false, "N"), EInvalidCast);
  EXPECT_EQ(TFunctionDecl::GetParamObjectRef(params, &child, "MISSING"), nullptr);
}

// One parsed call read again and again, as a loop reads it, while the contexts around it change:
// each read answers what a fresh lookup would.
TEST(ScriptContexts, ACallReadAgainSeesTheContextsAsTheyAreNow) {
  auto root = CreateScriptContext();
  TFunctionParser parser;
  TValuePtr<> read_x = parser.Parse(root.get(), "$x");
  TValuePtr<> call_f = parser.Parse(root.get(), "FUNC F() (1); F()");
  read_x->Evaluate(root.get());
  auto number = [](TValuePtr<> value) { return value == nullptr ? -1 : static_cast<int>(ScriptValueFloat(value.get())); };
  auto set_x = [](TContext* context, int value, bool local) {
    SetScriptVar(context, "X", MakeValue<TValueAtom>(TAtomFloat::CreateFrom(value)), local);
  };

  set_x(root.get(), 1, true);
  TContext block(root.get());
  TContext inner(&block);
  EXPECT_EQ(number(read_x->Evaluate(&inner)), 1);
  set_x(&block, 2, true);  // a new variable between two reads shadows the first
  EXPECT_EQ(number(read_x->Evaluate(&inner)), 2);
  set_x(&inner, 3, false);  // set where it lives
  EXPECT_EQ(number(read_x->Evaluate(&inner)), 3);
  EXPECT_EQ(number(read_x->Evaluate(&block)), 3);
  EXPECT_EQ(number(read_x->Evaluate(root.get())), 1);
  {
    TContext other(root.get());
    EXPECT_EQ(number(read_x->Evaluate(&other)), 1);
    TContext side;
    set_x(&side, 4, true);
    other.AddParent(&side);  // searched first from now on
    EXPECT_EQ(number(read_x->Evaluate(&other)), 4);
  }
  for (int round = 0; round < 3; ++round) {
    TContext fresh(root.get());  // may stand where the last one stood
    EXPECT_EQ(number(read_x->Evaluate(&fresh)), 1);
    if (round == 1) {
      set_x(&fresh, 5, true);
      EXPECT_EQ(number(read_x->Evaluate(&fresh)), 5);
    }
  }

  // The call's function: found again when a nearer declaration appears or the old one is replaced.
  TValuePtr<> f_result = call_f->Evaluate(root.get());
  TValue* f_call = dynamic_cast<TValueListCustom*>(dynamic_cast<TValueFunction*>(call_f.get())->Params.Find("LIST"))->Item(1);
  EXPECT_EQ(number(f_result), 1);
  EXPECT_EQ(number(f_call->Evaluate(&inner)), 1);
  TFunctionParser other_parser;
  other_parser.Parse(&block, "FUNC F() (2)");
  EXPECT_EQ(number(f_call->Evaluate(&inner)), 2);
  EXPECT_EQ(number(f_call->Evaluate(root.get())), 1);
  other_parser.Parse(root.get(), "FUNC F() (3)");
  EXPECT_EQ(number(f_call->Evaluate(root.get())), 3);
  TContext bare;
  try {
    f_call->Evaluate(&bare);
    ADD_FAILURE();
  } catch (const EScript& e) {
    EXPECT_EQ(e.Message(), kScriptInternalError);  // not found: no declaration to run
  }
}

// A block's kept context hung again below the context it had sees that context's new chain when
// that context was itself hung below another parent in the meantime (a block in a loop's body, the
// loop run again in a new context): a read through it finds the variable where it lives now, not
// the one of the freed context it was read from before.
TEST(ScriptContexts, AKeptContextHungAgainBelowAMovedParentSeesItsNewChain) {
  auto root = CreateScriptContext();
  TFunctionParser parser;
  TValuePtr<> read_x = parser.Parse(root.get(), "$x");
  auto number = [](TValuePtr<> value) { return value == nullptr ? -1 : static_cast<int>(ScriptValueFloat(value.get())); };
  auto set_x = [](TContext* context, int value) {
    SetScriptVar(context, "X", MakeValue<TValueAtom>(TAtomFloat::CreateFrom(value)), true);
  };
  auto first = std::make_unique<TContext>(root.get());
  set_x(first.get(), 1);
  TContext middle(first.get());
  TContext inner(&middle);
  for (int run = 0; run < 3; ++run) EXPECT_EQ(number(read_x->Evaluate(&inner)), 1);
  auto second = std::make_unique<TContext>(root.get());
  set_x(second.get(), 2);
  middle.Rebind(second.get());
  first.reset();
  const uint64_t changes = inner.Changes();
  inner.Rebind(&middle);
  EXPECT_NE(inner.Changes(), changes);
  for (int run = 0; run < 3; ++run) EXPECT_EQ(number(read_x->Evaluate(&inner)), 2);
  // Hung again below a parent that stayed as it was, it stays as it is.
  inner.Rebind(&middle);
  EXPECT_EQ(number(read_x->Evaluate(&inner)), 2);
}

// A call keeps what it found about its arguments and its function between runs: a change of the
// arguments, of a variable's name text or of the called name is seen at the next run.
TEST(ScriptContexts, ACallRunAgainSeesItsArgumentsAndNameAsTheyAreNow) {
  auto root = CreateScriptContext();
  TFunctionParser parser;
  auto number = [](TValuePtr<> value) { return value == nullptr ? -1 : static_cast<int>(ScriptValueFloat(value.get())); };
  auto value_of = [](int n) { return MakeValue<TValueAtom>(TAtomFloat::CreateFrom(n)); };
  SetScriptVar(root.get(), "X", value_of(10), true);
  SetScriptVar(root.get(), "Y", value_of(20), true);
  TValuePtr<> tree = parser.Parse(root.get(), "$x; $y; 7 - 2");
  auto* list = dynamic_cast<TValueListCustom*>(dynamic_cast<TValueFunction*>(tree.get())->Params.Find("LIST"));
  auto* sub = dynamic_cast<TValueFunction*>(list->Item(2));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(number(sub->Evaluate(root.get())), 5);
  sub->Params.Put("B", value_of(3));
  EXPECT_EQ(number(sub->Evaluate(root.get())), 4);
  sub->Params.Put("A", nullptr);  // a nil operand stands as an empty number
  EXPECT_EQ(number(sub->Evaluate(root.get())), -3);
  sub->Params.Put("A", value_of(9));
  sub->SetName("SYSTEM::ADD");
  EXPECT_EQ(number(sub->Evaluate(root.get())), 12);
  sub->SetName("SYSTEM::MUL");
  EXPECT_EQ(number(sub->Evaluate(root.get())), 27);

  TValuePtr<> read = parser.Parse(root.get(), "$x");
  auto* var = dynamic_cast<TValueFunction*>(dynamic_cast<TValueListCustom*>(
      dynamic_cast<TValueFunction*>(read.get())->Params.Find("LIST"))->Item(0));
  ASSERT_NE(var, nullptr);
  EXPECT_EQ(number(var->Evaluate(root.get())), 10);
  // The name's text changed in place, then the name replaced: each read follows.
  dynamic_cast<TValueAtomCustom*>(var->Params.Find("NAME"))->GetAtom()->SetText("y");
  EXPECT_EQ(number(var->Evaluate(root.get())), 20);
  var->Params.Put("NAME", MakeValue<TValueAtom>(TAtomString::CreateFrom("x")));
  EXPECT_EQ(number(var->Evaluate(root.get())), 10);
  var->Params.Put("NAME", value_of(1));  // not a name: read as text, "1"
  EXPECT_EQ(var->Evaluate(root.get()), nullptr);
}

}  // namespace
}  // namespace qx
