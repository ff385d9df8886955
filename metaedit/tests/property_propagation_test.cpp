// Property snapshots of types, attributes, sockets, resources and functionals, and the
// propagation of property changes down the type hierarchy, on the declared model of the fixture.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/test_support.h"
#include "metaedit/alteration/decl_props.h"
#include "metaedit/tests/declared_model_fixture.h"
#include "model/meta/props_reduction.h"

namespace qx {
namespace {

using testing::DeclaredModelTest;
using testing::EditTestFuncs;

// Puts a rule code for the length of a test.
class TRuleCode {
public:
  // The old code is read before the new one is set. The rule tables are shared by all tests, so a
  // code left behind would change how later tests propagate; the destructor puts it back even when
  // a test ends early.
  TRuleCode(TMetaProp* prop, int column, uint8_t code) : prop_(prop), column_(column), old_(prop->Code(column)) {
    prop_->SetCode(column_, code);
  }
  ~TRuleCode() { prop_->SetCode(column_, old_); }
  // A copy would restore the code a second time, possibly after another rule had been set.
  TRuleCode(const TRuleCode&) = delete;
  TRuleCode& operator=(const TRuleCode&) = delete;

private:
  TMetaProp* prop_;
  int column_;
  uint8_t old_;
};

// --- snapshots ---

// Each property changed alone makes the snapshot differ, and applying it makes the attribute
// agree again: a field that Capture, Apply or Differs forgets fails its row.
TEST_F(DeclaredModelTest, AttrSnapshotCoversEveryProperty) {
  TType* number = Type(15);
  TType* date = Type(11);
  struct Row {
    const char* field;
    std::function<void(TAttrProps&)> change;
  };
  // Each row changes one property from the value that the fixture's attribute has. The value for
  // X1 is bit 40, which a comparison of the low 32 bits alone would miss. The functional kinds are
  // 1 for InitFunc, 2 for CalcFunc and 3 for LimitFunc.
  const std::vector<Row> rows = {
      {"isAutoFill", [](TAttrProps& p) { p.isAutoFill = true; }},
      {"isLateFill", [](TAttrProps& p) { p.isLateFill = true; }},
      {"isDynamic", [](TAttrProps& p) { p.isDynamic = true; }},
      {"X1 high half", [](TAttrProps& p) { p.X1 = int64_t(1) << 40; }},
      {"ElementCount", [](TAttrProps& p) { p.ElementCount = 3; }},
      {"Name", [](TAttrProps& p) { p.Name = "Имя"; }},
      {"Exactness", [](TAttrProps& p) { p.Exactness = 4; }},
      // A functional's snapshot names all its parameters, or it never matches one.
      {"CalcFunc",
       [](TAttrProps& p) {
         p.SetFuncIndex(2, EditTestFuncs().Calc);
         p.CalcFunc().SetValue(1, std::make_unique<TAtomString>());
       }},
      {"CalcFunc parameter",
       [](TAttrProps& p) {
         p.SetFuncIndex(2, EditTestFuncs().Calc);
         p.CalcFunc().SetValue(1, std::make_unique<TAtomString>());
         p.CalcFunc().Values(1)->SetText("значение");
       }},
      {"LimitFunc", [](TAttrProps& p) { p.SetFuncIndex(3, EditTestFuncs().Other); }},
      {"InitFunc", [](TAttrProps& p) { p.SetFuncIndex(1, EditTestFuncs().Other); }},
      {"AType", [number](TAttrProps& p) { p.SetAType(TTypeAddr::CreateFromKey(number->IDT)); }},
      {"KeyType", [date](TAttrProps& p) { p.SetKeyType(TTypeAddr::CreateFromKey(date->IDT)); }},
      {"KeyComplex", [](TAttrProps& p) { p.KeyComplex = 2; }},
      {"Physic", [](TAttrProps& p) { p.Physic = PhysicMulti1; }},
      {"ElementNames", [](TAttrProps& p) { p.ElementNames = "один\r\nдва"; }},
      {"KeyUnique", [](TAttrProps& p) { p.KeyUnique = true; }},
      {"KeyEtn", [](TAttrProps& p) { p.KeyEtn = 5; }},
      {"VTL_LEGAL", [number](TAttrProps& p) { p.VTL_LEGAL.AddType(number); }},
      {"VTL_TABOO", [date](TAttrProps& p) { p.VTL_TABOO.AddType(date); }},
      {"DelTrigger", [](TAttrProps& p) { p.DelTrigger = 2; }},
      {"RstrDelTrgr", [](TAttrProps& p) { p.RstrDelTrgr = 3; }},
      {"RstrLackTrgr", [](TAttrProps& p) { p.RstrLackTrgr = 4; }},
      {"IOMask", [](TAttrProps& p) { p.IOMask = "99"; }},
      {"Store", [](TAttrProps& p) { p.Store = 2; }},
      {"EVisibility", [](TAttrProps& p) { p.EVisibility = 1; }},
      {"isObjHEntry", [](TAttrProps& p) { p.isObjHEntry = true; }},
      {"GUID", [](TAttrProps& p) { p.GUID = "{11111111-2222-3333-4444-555555555555}"; }},
      {"isHidden", [](TAttrProps& p) { p.IsHidden = true; }},
      {"deleted", [](TAttrProps& p) { p.Deleted = true; }},
  };
  for (const Row& row : rows) {
    // The snapshot is applied to a separate attribute, so the model stays as it is from row to
    // row. The first check must find no difference, or the one after the change would prove
    // nothing.
    TAttr scratch;
    TAttrProps props;
    props.Capture(*a_->Attrs->ByID(x_));
    props.Apply(scratch);
    ASSERT_FALSE(TDeclEntityProps::PropsDiffer(props, scratch)) << row.field;
    row.change(props);
    EXPECT_TRUE(TDeclEntityProps::PropsDiffer(props, scratch)) << row.field;
    props.Apply(scratch);
    EXPECT_FALSE(TDeclEntityProps::PropsDiffer(props, scratch)) << row.field;
    // A second snapshot taken from the changed attribute checks Capture: a field it did not read
    // would keep its default and differ from what Apply wrote.
    TAttrProps again;
    again.Capture(scratch);
    EXPECT_FALSE(TDeclEntityProps::PropsDiffer(again, scratch)) << row.field;
  }
}

TEST_F(DeclaredModelTest, AttrSnapshotFieldsLandInTheirBits) {
  struct Row {
    std::function<void(TAttrProps&)> change;
    uint16_t flags;
  };
  // Each row starts from an empty snapshot, so the flags must equal the one expected bit, and a
  // property that also set a neighbouring bit would fail. KeyUnique gives 8 and isObjHEntry gives
  // 32.
  for (const Row& row : {Row{[](TAttrProps& p) { p.isDynamic = true; }, 1u << 0},
                         Row{[](TAttrProps& p) { p.isAutoFill = true; }, 1u << 1},
                         Row{[](TAttrProps& p) { p.isLateFill = true; }, 1u << 2},
                         Row{[](TAttrProps& p) { p.KeyUnique = true; }, 1u << 3},
                         Row{[](TAttrProps& p) { p.isObjHEntry = true; }, 1u << 5}}) {
    TAttrProps props;
    row.change(props);
    TAttr attr;
    props.Apply(attr);
    EXPECT_EQ(attr.Flags, row.flags);
  }
  // The GUID is cut to what an attribute keeps; the physic parts are the byte's fields.
  TAttrProps props;
  // A GUID text with its hyphens and braces has 38 characters, so two of these 40 are cut off.
  props.GUID = std::string(40, 'G');
  props.SetPhysicElement(2);
  props.SetPhysicMethod(1);
  props.SetPhysicFlag(1);
  props.SetPhysicComplex(1);
  // The four setters write separate bits of one byte, which together make 0xAC. Reading the
  // element back as 2 shows that the later setters did not disturb it.
  EXPECT_EQ(props.Physic, 0x80 | 0x20 | 0x08 | 0x04);
  EXPECT_EQ(props.PhysicElement(), 2);
  TAttr attr;
  props.Apply(attr);
  EXPECT_EQ(attr.GUID, std::string(38, 'G'));
}

TEST_F(DeclaredModelTest, TypeSnapshotCoversEveryPropertyButThePriorityAncestor) {
  // The form and name properties refer to a resource and an attribute of the type by number, so
  // both must exist before a row can set them. They are committed because each row begins with a
  // restart.
  AddResource(person_, "форма");
  AddAttr(person_, "имя", Type(kIDTString));
  // The new attribute comes last, so the number of attributes is also its identifier. Being a
  // number, it stays usable after a restart, where a pointer might not.
  const int32_t name_ida = person_->AttrCount();
  Commit();
  struct Row {
    const char* field;
    std::function<void(TTypeProps&)> change;
  };
  const std::vector<Row> rows = {
      {"name", [](TTypeProps& p) { p.name = "Человек"; }},
      {"kind", [](TTypeProps& p) { p.kind = tkcStructure; }},
      {"Exactness", [](TTypeProps& p) { p.Exactness = 2; }},
      {"Ancestors", [this](TTypeProps& p) { p.Ancestors.AddType(firm_); }},
      {"IOMask", [](TTypeProps& p) { p.IOMask = "AA"; }},
      {"Task", [](TTypeProps& p) { p.Task = "задача"; }},
      {"NameAttr", [name_ida](TTypeProps& p) { p.NameAttr = name_ida; }},
      {"FormCreate", [](TTypeProps& p) { p.FormCreate = 1; }},
      {"FormModify", [](TTypeProps& p) { p.FormModify = 1; }},
      {"FormList", [](TTypeProps& p) { p.FormList = 1; }},
      {"FormSelect", [](TTypeProps& p) { p.FormSelect = 1; }},
      {"Icon", [](TTypeProps& p) { p.SetIcon(StrCell("types\\ok")); }},
      {"GUID", [](TTypeProps& p) { p.GUID = "{A}"; }},
      {"PrimaryAttr", [name_ida](TTypeProps& p) { p.PrimaryAttr = name_ida; }},
      {"isHidden", [](TTypeProps& p) { p.IsHidden = true; }},
  };
  for (const Row& row : rows) {
    Restart();
    // Taken after the restart and not before the loop, so that the row works on the type as it now
    // stands. The Ancestors row reads its type through the fixture for the same reason.
    TType* person = person_;
    TTypeProps props;
    props.Capture(*person);
    row.change(props);
    EXPECT_TRUE(TDeclEntityProps::PropsDiffer(props, *person)) << row.field;
    props.Apply(*person);
    EXPECT_FALSE(TDeclEntityProps::PropsDiffer(props, *person)) << row.field;
  }
  Restart();
  // The references are the type's own entities of those identifiers.
  TTypeProps props;
  props.Capture(*person_);
  props.NameAttr = person_->AttrCount();
  props.FormList = 1;
  props.Apply(*person_);
  // The snapshot holds numbers while the type holds pointers; Apply looks each number up in the
  // type's own attributes and resources.
  EXPECT_EQ(person_->NameAttr, person_->Attrs->ByID(person_->AttrCount()));
  EXPECT_EQ(person_->FormList, person_->Resources->ByID(1));
  // Kept as it is: a snapshot that changes only the priority ancestor does not differ, so that
  // SetTypeProps drops it.
  props.Capture(*d_);
  props.PriorAnc = c_->IDT;
  EXPECT_FALSE(TDeclEntityProps::PropsDiffer(props, *d_));
  Alt().SetTypeProps(d_->IDT, props);
  EXPECT_EQ(d_->PriorAnc, b_->IDT);
}

TEST_F(DeclaredModelTest, SocketAndResourceSnapshots) {
  TAttr* x = a_->Attrs->ByID(x_);
  auto* socket = new TSocket;
  x->Sockets->AddSlot(srsBase, socket);
  struct Row {
    const char* field;
    std::function<void(TSocket&)> change;
  };
  TAttr* person_type = person_->Attrs->ByID(1);
  // The rows work on one socket and add up: each changes the socket, not the snapshot, and leaves
  // its change in place. A new row must therefore set a value that no earlier row has set, or
  // there is no difference to find.
  const std::vector<Row> rows = {
      {"U", [](TSocket& s) { s.SetFlag(3, true); }},
      {"bit 1", [](TSocket& s) { s.SetFlag(1, true); }},
      {"S", [](TSocket& s) { s.SetFlag(2, true); }},
      {"whole array", [](TSocket& s) { s.SetFlag(0, true); }},
      {"R", [](TSocket& s) { s.SetFlag(4, true); }},
      {"reverse", [](TSocket& s) { s.SetFlag(5, true); }},
      {"pair", [](TSocket& s) { s.SetFlag(7, true); }},
      {"SetA", [person_type](TSocket& s) { s.SetA = person_type; }},
      {"GetA", [person_type](TSocket& s) { s.GetA = person_type; }},
      {"GetCtxA", [person_type](TSocket& s) { s.GetCtxA = person_type; }},
      {"GetCtxA2", [person_type](TSocket& s) { s.GetCtxA2 = person_type; }},
      {"SetS", [socket](TSocket& s) { s.SetS = socket; }},
      {"GetS", [socket](TSocket& s) { s.GetS = socket; }},
      {"GetCtxS", [socket](TSocket& s) { s.GetCtxS = socket; }},
      {"GetCtxS2", [socket](TSocket& s) { s.GetCtxS2 = socket; }},
      {"element", [](TSocket& s) { s.Element = 2; }},
      {"parameter", [](TSocket& s) { s.Code1 = 2; }},
      {"feeding kind", [](TSocket& s) { s.Code2 = 3; }},
      {"byte value", [](TSocket& s) { s.Code3 = 9; }},
      {"kind", [](TSocket& s) { s.Kind = skConstant; }},
      {"vector", [](TSocket& s) { s.Vector = svIn; }},
      {"restriction", [this](TSocket& s) { s.SocketType = firm_; }},
      {"outgoing functional",
       [x](TSocket& s) { s.SetOutFunc(FuncManager().CreateFunc(fkOutgoing, 1, 0, x)); }},
  };
  for (const Row& row : rows) {
    // The snapshot is taken anew in each row, so the changes of earlier rows are already in it and
    // the difference found comes from this row alone.
    TSocketProps props;
    props.Capture(*socket);
    EXPECT_FALSE(TDeclEntityProps::PropsDiffer(props, *socket)) << row.field;
    row.change(*socket);
    EXPECT_TRUE(TDeclEntityProps::PropsDiffer(props, *socket)) << row.field;
    props.Capture(*socket);
    EXPECT_FALSE(TDeclEntityProps::PropsDiffer(props, *socket)) << row.field;
  }
  // The source functional is the caller's: neither captured nor compared.
  TSocketProps props;
  props.SrcFunc().Index = 7;
  props.Capture(*socket);
  EXPECT_EQ(props.SrcFunc().Index, 7);
  socket->SetSrcFunc(FuncManager().CreateFunc(fkSource, 1, 0, x));
  EXPECT_FALSE(TDeclEntityProps::PropsDiffer(props, *socket));
  props.Capture(*socket);
  EXPECT_EQ(props.SrcFunc().Index, 7);
  // A snapshot that holds none takes the socket's, so that writing it back keeps the constant.
  TSocketProps fresh;
  fresh.Capture(*socket);
  EXPECT_EQ(fresh.SrcFunc().Index, 1);
  // Init sets its fields at once.
  TSocketProps init;
  // The arguments differ so that a swap shows. Code2 comes before Code1, so 2 goes to Code2 and 4
  // to Code1, and the one false among the flags must land in UFlag. The outgoing functional was
  // put on the socket by the last row above.
  init.Init(skMain, 3, true, true, false, true, svIn, 2, 4, socket->OutFunc(), firm_->IDT);
  EXPECT_EQ(init.Kind, skMain);
  EXPECT_EQ(init.Element, 3);
  EXPECT_TRUE(init.WholeArray && init.SFlag && !init.UFlag && init.RFlag);
  EXPECT_EQ(init.Vector, svIn);
  EXPECT_EQ(init.Code2, 2);
  EXPECT_EQ(init.Code1, 4);
  EXPECT_EQ(init.OutFunc().Index, 1);
  EXPECT_EQ(init.SocketType, firm_->IDT);

  TResource* form = AddResource(person_, "форма");
  TResourceProps res;
  res.Capture(*form);
  for (const std::function<void(TResourceProps&)>& change :
       std::vector<std::function<void(TResourceProps&)>>{[](TResourceProps& p) { p.Name = "другая"; },
                                                          [](TResourceProps& p) { p.Code1 = 1; },
                                                          [](TResourceProps& p) { p.Code2 = 2; },
                                                          [](TResourceProps& p) { p.Value = 3; }}) {
    // Each change starts from a new snapshot and is not applied to the resource, so the snapshot
    // taken before the loop must still match it at the end.
    TResourceProps changed;
    changed.Capture(*form);
    change(changed);
    EXPECT_TRUE(TDeclEntityProps::PropsDiffer(changed, *form));
  }
  EXPECT_FALSE(TDeclEntityProps::PropsDiffer(res, *form));
}

TEST_F(DeclaredModelTest, FunctionalSnapshots) {
  TAttr* x = a_->Attrs->ByID(x_);
  const int32_t calc = EditTestFuncs().Calc;
  std::unique_ptr<TFunctional> func = FuncManager().CreateFunc(fkIncoming, calc, 2, x);
  auto* ex = dynamic_cast<TFuncEx*>(func.get());
  ex->GetProperty(1)->SetText("параметр");

  TFuncProps props;
  props.Capture(func.get());
  EXPECT_EQ(props.Index, calc);
  ASSERT_EQ(props.Count(), 1);
  EXPECT_EQ(props.Values(1)->GetText(), "параметр");
  // The snapshot owns copies of the parameters. Editing its value below therefore makes it differ
  // from the functional instead of changing both.
  EXPECT_NE(props.Values(1), ex->GetProperty(1));  // a clone
  EXPECT_TRUE(props.Matches(func.get()));
  EXPECT_FALSE(props.Matches(nullptr));
  props.Values(1)->SetText("другой");
  EXPECT_FALSE(props.Matches(func.get()));
  // Atoms of two classes do not compare.
  props.SetValue(1, std::make_unique<TAtomLogic>());
  EXPECT_EQ(ErrorOf([&] { props.Matches(func.get()); }).rfind("Ошибка атомарных типов: ", 0), 0u);

  TFuncProps none;
  none.Capture(nullptr);
  EXPECT_EQ(none.Index, 0);
  EXPECT_TRUE(none.Matches(nullptr));
  bool kept = true;
  // The result and the flag are read together. Null with the flag false means that no functional
  // is to remain; null with the flag true means that the old one was updated in place; an object
  // is the new functional to put in its place.
  EXPECT_EQ(none.Materialize(func.get(), x, 2, fkIncoming, kept), nullptr);
  EXPECT_FALSE(kept);

  // The same index keeps the functional and assigns the values into it; another makes a new one.
  TFuncProps same;
  same.Index = calc;
  same.SetValue(1, std::make_unique<TAtomString>());
  same.Values(1)->SetText("новое");
  EXPECT_EQ(same.Materialize(func.get(), x, 2, fkIncoming, kept), nullptr);
  EXPECT_TRUE(kept);
  EXPECT_EQ(ex->GetProperty(1)->GetText(), "новое");
  TFuncProps sub;
  same.CopyTo(sub);
  // The subclass has another index, so the functional cannot be kept although its class is
  // related. The copied parameter values must arrive in the new one, along with the owner and the
  // role that were passed in.
  sub.Index = EditTestFuncs().CalcSub;
  EXPECT_EQ(sub.DeclClass(), testing::TEditTestCalcFuncSub::StaticClass());
  std::unique_ptr<TFunctional> made = sub.Materialize(func.get(), x, 2, fkIncoming, kept);
  EXPECT_FALSE(kept);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(ClassTypeOf(made.get()), testing::TEditTestCalcFuncSub::StaticClass());
  EXPECT_EQ(made->Owner, x);
  EXPECT_EQ(made->Role, 2);
  EXPECT_EQ(dynamic_cast<TFuncEx*>(made.get())->GetProperty(1)->GetText(), "новое");
  // CopyTo gives clones.
  EXPECT_NE(sub.Values(1), same.Values(1));
  // SetValue grows the list.
  TFuncProps grown;
  // Setting value 3 in an empty list makes three entries, of which the first two are null. Asking
  // for entry 4, past the end, also gives null and no error.
  grown.SetValue(3, std::make_unique<TAtomString>());
  EXPECT_EQ(grown.Count(), 3);
  EXPECT_EQ(grown.Values(2), nullptr);
  EXPECT_EQ(grown.Values(4), nullptr);
  auto list = std::make_unique<TIndexList>(okObject);
  list->Add(new TAtomString);
  grown.SetValueList(std::move(list));
  // The list handed over replaces the old values and is not appended to them: three entries become
  // one.
  EXPECT_EQ(grown.Count(), 1);
  grown.Clear();
  EXPECT_EQ(grown.Count(), 0);
  EXPECT_EQ(grown.Index, 0);

  TAttrProps attr_props;
  // Kind 0 is accepted but stores nothing, so its index reads as 0 although 5 was set. Kinds 1 to
  // 3 each have a functional, and any kind above raises an error.
  for (uint8_t kind : {0, 1, 2, 3}) attr_props.SetFuncIndex(kind, 5);
  EXPECT_EQ(attr_props.InitFunc().Index, 5);
  EXPECT_EQ(attr_props.FuncIndexOfKind(0), 0);
  ExpectQX([&] { attr_props.SetFuncIndex(4, 1); }, "CASE OUT OF RANGE: AKind");
}

// --- types ---

TEST_F(DeclaredModelTest, TypeChangesFlowByTheColumnOfEachDescendant) {
  struct Row {
    const char* name;
    int16_t d_before;  // D's precision before the change (the old one is 0)
    bool via_b;        // the change comes from B (D's priority ancestor), else from C
    int16_t d_after;
  };
  // Code 1 overwrites without looking: D goes from 7 to 3. Code 3 compares with the parent's old
  // value first: D at 0 equals the old 0 and takes 3, while D at 7 differs and stays.
  for (const Row& row : {Row{"code 1 from the priority ancestor, D had changed", 7, true, 3},
                         Row{"code 3 from another parent, D had the old value", 0, false, 3},
                         Row{"code 3 from another parent, D had changed", 7, false, 7}}) {
    Restart();
    std::unique_ptr<TTypeProps> mine = TypeProps(d_);
    mine->Exactness = row.d_before;
    Alt().SetTypeProps(d_->IDT, *mine);
    TType* parent = row.via_b ? b_ : c_;
    std::unique_ptr<TTypeProps> props = TypeProps(parent);
    props->Exactness = 3;
    Alt().SetTypeProps(parent->IDT, *props);
    EXPECT_EQ(d_->Exactness, row.d_after) << row.name;
  }
}

TEST_F(DeclaredModelTest, TypePropertiesOfCodesZeroAndTwoNeverFlowDown) {
  AddAttr(a_, "имя", Type(kIDTString));
  const int32_t name_ida = a_->AttrCount();
  std::unique_ptr<TTypeProps> props = TypeProps(a_);
  props->name = "A2";
  props->kind = tkcStructure;
  // The GUID, kind, name and primary attribute are set together with a property that does travel,
  // so their absence below cannot come from a propagation that did not run.
  props->GUID = "{C0DE0000-0000-0000-0000-000000000002}";
  props->PrimaryAttr = name_ida;
  props->Task = "задача";  // code 1 for B (its priority ancestor is A) travels along
  TTypeProps b_props;
  b_props.Capture(*b_);
  // Written by applying the snapshot directly, because SetTypeProps does not see a change of the
  // priority ancestor alone. It must be in place before the change to A, as it decides by which
  // column B receives the task.
  b_props.PriorAnc = a_->IDT;
  b_props.Apply(*b_);
  Alt().SetTypeProps(a_->IDT, *props);
  EXPECT_EQ(a_->Name, "A2");
  EXPECT_EQ(b_->Task, "задача");
  // D is not a direct child of A; the task reaches it because the change goes on from each type
  // that took it.
  EXPECT_EQ(d_->Task, "задача");
  for (const TType* t : {b_, c_, d_}) {
    EXPECT_EQ(t->Kind, tkcClass) << t->Name;
    EXPECT_EQ(t->GUID, "") << t->Name;
    EXPECT_EQ(t->PrimaryAttr, nullptr) << t->Name;
  }
  EXPECT_EQ(b_->Name, "B");
  EXPECT_EQ(c_->Name, "C");
}

TEST_F(DeclaredModelTest, EqualTypePropertiesChangeNothing) {
  std::unique_ptr<TTypeProps> mine = TypeProps(d_);
  // D gets a value that differs from B's 0, so that an unwanted propagation from B would be
  // visible.
  mine->Exactness = 7;
  Alt().SetTypeProps(d_->IDT, *mine);
  // B's own values once more: were it propagated, D (B is its priority ancestor) would take 0.
  Alt().SetTypeProps(b_->IDT, *TypeProps(b_));
  EXPECT_EQ(d_->Exactness, 7);
}

TEST_F(DeclaredModelTest, CopyTypePropsCopiesCodeOneOnly) {
  std::unique_ptr<TTypeProps> props = TypeProps(person_);
  props->IOMask = "маска";
  props->Task = "задача";
  props->Exactness = 3;
  Alt().SetTypeProps(person_->IDT, *props);
  // Student sits below the target of the copy, to show whether the copied values are propagated
  // from there.
  TType* student = AddClass("Student", {firm_}, firm_->IDT);
  // Column 1 of the built-in type table has no code 1.
  Alt().CopyTypeProps(firm_->IDT, person_->IDT);
  EXPECT_EQ(firm_->IOMask, "");
  EXPECT_EQ(firm_->Task, "");
  EXPECT_EQ(firm_->Exactness, 0);
  {
    // The target is the first argument and the source the second. With this one code set, IOMask
    // is the sole property copied; the task and the precision of Person differ from those of Firm
    // too but stay behind.
    TRuleCode rule(MetaTypeProps()->IOMask, 1, 1);
    Alt().CopyTypeProps(firm_->IDT, person_->IDT);
  }
  EXPECT_EQ(firm_->IOMask, "маска");
  EXPECT_EQ(firm_->Task, "");
  EXPECT_EQ(firm_->Exactness, 0);
  EXPECT_EQ(student->IOMask, "маска");  // the target's change goes on down
}

// --- attributes ---

TEST_F(DeclaredModelTest, AttributeChangesFlowByTheColumnOfEachDescendant) {
  struct Row {
    const char* name;
    bool d_renamed;  // D renamed its copy of x before
    bool via_b;      // the rename comes from B (D's copy was taken from B), else from C
    std::string d_after;
  };
  // The same rules as for types, with the name x as the old value. D named x takes the new name
  // from C, D with its own name keeps it, and B, from which D's copy was taken, overwrites even
  // that.
  for (const Row& row : {Row{"code 1 from the source parent, D had changed", true, true, "новое"},
                         Row{"code 3 from another parent, D had the old value", false, false, "новое"},
                         Row{"code 3 from another parent, D had changed", true, false, "своё"}}) {
    Restart();
    ASSERT_EQ(d_->Attrs->StateOf(x_), amrsRedefined);
    if (row.d_renamed) {
      std::unique_ptr<TAttrProps> mine = AttrProps(d_, x_);
      mine->Name = "своё";
      Alt().SetAttrProps(d_->IDT, x_, *mine);
    }
    TType* parent = row.via_b ? b_ : c_;
    std::unique_ptr<TAttrProps> props = AttrProps(parent, x_);
    props->Name = "новое";
    Alt().SetAttrProps(parent->IDT, x_, *props);
    EXPECT_EQ(d_->Attrs->ByID(x_)->Name, row.d_after) << row.name;
    EXPECT_EQ(a_->Attrs->ByID(x_)->Name, "x") << row.name;  // the parent above keeps its own
    // Changing an attribute that a type merely inherits gives the type its own copy first, which
    // is why A still shows the old name.
    EXPECT_EQ(parent->Attrs->StateOf(x_), amrsRedefined) << row.name;
  }
}

TEST_F(DeclaredModelTest, AttributeGUIDNeverFlowsDown) {
  std::unique_ptr<TAttrProps> props = AttrProps(a_, x_);
  props->GUID = "{C0DE0000-0000-0000-0000-000000000003}";
  // The precision does flow down and is changed in the same call, so D is known to have been
  // reached when its GUID is checked.
  props->Exactness = 2;
  Alt().SetAttrProps(a_->IDT, x_, *props);
  EXPECT_EQ(d_->Attrs->ByID(x_)->Exactness, 2);
  EXPECT_EQ(d_->Attrs->ByID(x_)->GUID, "");
}

// A code-3 property passes a middle type that shares the changed attribute: the middle type's
// old state is the changed parent's, not the new value it already shows.
TEST_F(DeclaredModelTest, CodeThreeComparesWithTheOldValueBehindAnInheritingType) {
  TRuleCode rule(MetaAttrProps()->Name, 0, 3);
  // The case depends on B sharing A's attribute object: once A is renamed, B shows the new name at
  // once. Comparing D's x with that would count D as changed and leave it out.
  ASSERT_EQ(b_->Attrs->StateOf(x_), amrsInherited);
  std::unique_ptr<TAttrProps> props = AttrProps(a_, x_);
  props->Name = "новое";
  Alt().SetAttrProps(a_->IDT, x_, *props);
  EXPECT_EQ(d_->Attrs->ByID(x_)->Name, "новое");
}

TEST_F(DeclaredModelTest, PropagationStopsBelowARedefinitionThatDidNotChange) {
  TType* e = AddClass("E", {b_});
  // Reads the current properties before each change, so the precision is the one thing that
  // differs.
  const auto set_precision = [&](TType* type, int16_t value) {
    std::unique_ptr<TAttrProps> props = AttrProps(type, x_);
    props->Exactness = value;
    Alt().SetAttrProps(type->IDT, x_, *props);
  };
  // B has to be set before E, because a change at B goes down and would overwrite the 7.
  set_precision(b_, 5);
  set_precision(e, 7);
  ASSERT_EQ(e->Attrs->StateOf(x_), amrsRedefined);
  struct Row {
    int16_t at_a;
    int16_t b_after;
    int16_t e_after;
  };
  // B already holds 5: it does not change, and E below keeps its own 7; a real change goes on.
  for (const Row& row : {Row{5, 5, 7}, Row{6, 6, 6}}) {
    set_precision(a_, row.at_a);
    EXPECT_EQ(b_->Attrs->ByID(x_)->Exactness, row.b_after) << row.at_a;
    EXPECT_EQ(e->Attrs->ByID(x_)->Exactness, row.e_after) << row.at_a;
  }
}

TEST_F(DeclaredModelTest, EqualAttributePropertiesChangeNothing) {
  std::unique_ptr<TAttrProps> mine = AttrProps(d_, x_);
  mine->Name = "своё";
  Alt().SetAttrProps(d_->IDT, x_, *mine);
  TAttr* shared = a_->Attrs->ByID(x_);
  // Writes back what B already shows. Without the check for equality, B would get a copy of its
  // own and D would lose its name to the propagation.
  Alt().SetAttrProps(b_->IDT, x_, *AttrProps(b_, x_));
  EXPECT_EQ(b_->Attrs->StateOf(x_), amrsInherited);  // no copy-on-write
  EXPECT_EQ(b_->Attrs->ByID(x_), shared);
  EXPECT_EQ(d_->Attrs->ByID(x_)->Name, "своё");  // no propagation
}

// A child that declared its own attribute under the number the parent now gets gives it up when
// the two are equivalent: every reference moves to the parent's attribute.
TEST_F(DeclaredModelTest, AnEquivalentOwnAttributeBecomesInherited) {
  struct Row {
    const char* name;
    std::string parent_name;
    uint8_t child_state;
  };
  // Both rows give the parent an attribute with the child's number. With the name y it matches the
  // child's and replaces it; with z it does not, and the child's attribute stays, now as a
  // redefinition.
  for (const Row& row : {Row{"equivalent", "y", amrsInherited}, Row{"another name", "z", amrsRedefined}}) {
    Restart();
    TType* p = AddStandardClass("P");
    TType* q = AddClass("Q", {p});
    TType* r = AddClass("R", {q});
    TAttr* own = AddAttr(q, "y", Type(kIDTString));
    const int32_t ida = own->IDA;
    // R has no attribute of its own here but shows the very object of Q, so it holds a further
    // pointer that must move when Q gives its attribute up.
    ASSERT_EQ(r->Attrs->ByID(ida), own);
    std::unique_ptr<TTypeProps> q_props = TypeProps(q);
    q_props->NameAttr = ida;
    Alt().SetTypeProps(q->IDT, *q_props);
    // A socket elsewhere linked to Q's attribute by all four links.
    auto* socket = new TSocket;
    person_->Attrs->ByID(4)->Sockets->AddSlot(srsBase, socket);
    socket->GetA = socket->SetA = socket->GetCtxA = socket->GetCtxA2 = own;

    TAttrProps props;
    props.Init(row.parent_name, PhysicSingle, 0, kIDTString);
    // The number is passed in, so that P's attribute collides with the one Q already has.
    Alt().CreateAttr(p->IDT, props, ida);
    TAttr* parents = p->Attrs->ByID(ida);
    EXPECT_EQ(q->Attrs->StateOf(ida), row.child_state) << row.name;
    // In this branch the child's old attribute has been freed, so its pointer is not used any
    // more; everything is compared with the parent's attribute.
    if (row.child_state == amrsInherited) {
      EXPECT_EQ(q->Attrs->ByID(ida), parents) << row.name;
      EXPECT_EQ(q->Attrs->SourceIDT(ida), p->IDT) << row.name;
      EXPECT_EQ(r->Attrs->ByID(ida), parents) << row.name;  // the grandchild does not keep the freed one
      EXPECT_EQ(q->NameAttr, parents) << row.name;
      for (TAttr* link : {socket->GetA, socket->SetA, socket->GetCtxA, socket->GetCtxA2})
        EXPECT_EQ(link, parents) << row.name;
    } else {
      EXPECT_EQ(q->Attrs->ByID(ida), own) << row.name;
      EXPECT_EQ(r->Attrs->ByID(ida), own) << row.name;
      EXPECT_EQ(socket->GetCtxA2, own) << row.name;
    }
  }
}

TEST_F(DeclaredModelTest, EquivalenceLooksAtTheSocketSlots) {
  TAttr parent;
  TAttr child;
  auto* shared = new TSocket;
  // The two attributes are otherwise as constructed, so the slots alone decide. A base slot of the
  // parent matches an inherited slot of the child that holds the same socket.
  parent.Sockets->AddSlot(srsBase, shared);
  child.Sockets->AddSlot(srsInherited, shared);
  EXPECT_TRUE(TMetaStructAlteration::AttrsEquivalent(child, parent));
  // As a base slot it counts as the child's own socket, which would be lost if the attribute
  // became inherited, so the two are no longer equivalent.
  child.Sockets->SetState(1, srsBase);
  EXPECT_FALSE(TMetaStructAlteration::AttrsEquivalent(child, parent));
  child.Sockets->SetState(1, srsInherited);
  parent.Sockets->AddSlot(srsHole, nullptr);
  EXPECT_FALSE(TMetaStructAlteration::AttrsEquivalent(child, parent));  // one slot fewer
  child.Sockets->AddSlot(srsHole, nullptr);
  EXPECT_TRUE(TMetaStructAlteration::AttrsEquivalent(child, parent));
  // A slot state outside the known ones raises an error and is not taken for a mismatch.
  parent.Sockets->SetState(2, 7);
  ExpectQX([&] { TMetaStructAlteration::AttrsEquivalent(child, parent); },
           "CASE OUT OF RANGE: A2.Sockets.State[IDS]");
  parent.Sockets->SetState(2, srsHole);
}

// A source socket feeds one functional of the attribute: when that functional goes, or becomes one
// of an unrelated class, the socket is switched off; a subclass keeps it on.
TEST_F(DeclaredModelTest, AFunctionalOfAnotherClassSwitchesItsSourceSocketsOff) {
  struct Row {
    const char* name;
    uint8_t kind;       // the functional that changes
    int32_t new_index;  // 0: removed
    uint8_t mark;
  };
  const testing::TEditTestFuncs& f = EditTestFuncs();
  // The sockets fed kind 2, whose class is Calc before the change. CalcSub descends from it and
  // leaves the mark at 0, Other does not and sets it to 1, as does removal; the last row changes
  // kind 3, which this socket does not feed.
  for (const Row& row : {Row{"subclass", 2, f.CalcSub, 0}, Row{"unrelated class", 2, f.Other, 1},
                         Row{"removed", 2, 0, 1}, Row{"another kind changes", 3, f.Other, 0}}) {
    Restart();
    std::unique_ptr<TAttrProps> props = AttrProps(a_, x_);
    // Calc is put in first and in a separate call, so that the change under test starts from an
    // existing functional.
    props->SetFuncIndex(2, f.Calc);
    Alt().SetAttrProps(a_->IDT, x_, *props);
    TAttr* x = a_->Attrs->ByID(x_);
    auto* source = new TSocket;
    source->Kind = skMain;
    source->Vector = svIn;
    // Names the functional kind that the socket feeds. The second socket has the same value but
    // not the kind and vector of a source, which shows that the value alone does not get a socket
    // switched off.
    source->Code2 = 2;
    x->Sockets->AddSlot(srsBase, source);
    auto* other = new TSocket;  // not a source socket: never touched
    other->Code2 = 2;
    x->Sockets->AddSlot(srsBase, other);

    props = AttrProps(a_, x_);
    props->SetFuncIndex(row.kind, row.new_index);
    Alt().SetAttrProps(a_->IDT, x_, *props);
    EXPECT_EQ(a_->Attrs->ByID(x_)->Sockets->MarksOf(1), row.mark) << row.name;
    EXPECT_EQ(b_->Attrs->ByID(x_)->Sockets->MarksOf(1), row.mark) << row.name;  // B shares A's
    EXPECT_EQ(a_->Attrs->ByID(x_)->Sockets->MarksOf(2), 0) << row.name;
    // Also checks that the functional itself was exchanged, so that an unchanged mark cannot come
    // from a change that did not take place.
    EXPECT_EQ(ClassTypeOf(a_->Attrs->ByID(x_)->FunctionalOfKind(row.kind)),
              row.new_index == 0 ? nullptr : FuncManager().FuncClass(fkIncoming, row.new_index))
        << row.name;
  }
}

}  // namespace
}  // namespace qx
