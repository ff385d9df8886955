// The declaration's tests of attributes, sockets and their functionals: names, copies,
// redefinition, links, contexts, the functional registry and the metadata lock.
#include "model/declared/declaration.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "model/atoms/atoms.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/functional_base.h"
#include "model/atoms/value_physic.h"
#include "model/tests/declaration_fixture.h"
#include "platform/classes.h"
#include "platform/exceptions.h"
#include "model/tests/test_support.h"

namespace qx {
namespace {

using testing::DeclarationTest;

// --- attributes, sockets, functionals ---

// Functional classes as the data engine registers them.
class TTestInFunc : public TFuncEx {
  // The macro gives the class a meta class of its own, which registration, creation by name and
  // Clone depend on. Without it a derived class passes for its ancestor, and Clone refuses it.
  QX_CLASS(TTestInFunc, TFuncEx)

public:
  // A value that the registry test reads back to prove that the object made by index is of this
  // class.
  uint8_t Category() const override { return 2; }
};

class TTestOutFunc : public TFuncEx {
  QX_CLASS(TTestOutFunc, TFuncEx)
};

// A functional with two properties, as the metadata stores them.
class TTestPropFunc : public TFuncEx {
  QX_CLASS(TTestPropFunc, TFuncEx)

public:
  // Properties are numbered from 1 to this count. Clone copies their values one by one into the
  // new object.
  int32_t PropertyCount() const override { return 2; }
  TAtomValue* GetProperty(int32_t index) const override {
    if (index == 1) return text_.get();
    if (index == 2) return number_.get();
    // The list error is raised with a zero-based index, hence the shift by one.
    RaiseListIndexError(index - 1);
  }

private:
  // Each instance owns its atoms, so a clone has to carry the values over and cannot share the
  // pointers.
  std::unique_ptr<TAtomString> text_ = std::make_unique<TAtomString>();
  std::unique_ptr<TAtomFloat> number_ = std::make_unique<TAtomFloat>();
};

// Element names are numbered from 1. A number outside the list, or one whose line is blank, is
// shown as the number itself in angle brackets.
TEST_F(DeclarationTest, ElementName) {
  TAttr a;
  a.ElementNames.SetText("Первый\r\nВторой");
  TAttr gaps;
  gaps.ElementNames.SetText("\r\nВторой");
  struct Row {
    const TAttr* attr;
    int32_t n;
    std::string expected;
  };
  for (const Row& row : {Row{&a, 1, "Первый"}, Row{&a, 2, "Второй"}, Row{&a, 3, "<3>"}, Row{&a, 0, "<0>"},
                         Row{&a, -1, "<-1>"}, Row{&gaps, 1, "<1>"}, Row{&gaps, 2, "Второй"}})
    EXPECT_EQ(row.attr->ElementName(row.n), row.expected) << row.n;
}

// The name is built from an optional unique mark, the type's name and the attribute's name. Class
// and structure types lend their name, while the unbounded type does not: a unique "Сумма" of type
// "Число" gives "[U] Сумма".
TEST_F(DeclarationTest, FullName) {
  TType* goods = AddType("Товар", tkcClass);
  TType* structure = AddType("Адрес", tkcStructure);
  TType* number = AddType("Число", tkcUnbounded);
  TType* narrow = AddType("Склад", tkcClass);
  struct Row {
    std::string name;
    TType* type;
    TType* legal;
    bool unique;
    std::string expected;
  };
  for (const Row& row : {Row{"Цена", goods, nullptr, true, "[U] Товар_Цена"}, Row{"", goods, nullptr, true, "[U] Товар"},
                         Row{"Цена", goods, nullptr, false, "Товар_Цена"}, Row{"Улица", structure, nullptr, false, "Адрес_Улица"},
                         Row{"Сумма", number, nullptr, false, "Сумма"}, Row{"Сумма", number, nullptr, true, "[U] Сумма"},
                         Row{"Место", goods, narrow, false, "Склад_Место"}, Row{"Ничей", nullptr, nullptr, false, "Attr_Ничей"},
                         Row{"", nullptr, nullptr, false, "Attr"}}) {
    TAttr a;
    a.Name = row.name;
    a.AType = row.type;
    // A single legal type narrows the attribute and replaces the declared type in the name: type
    // "Товар" narrowed to "Склад" gives "Склад_Место".
    if (row.legal) a.VTL_LEGAL.Add(row.legal);
    a.SetFlag(kAttrKeyUnique, row.unique);
    EXPECT_EQ(a.FullName(), row.expected);
    EXPECT_EQ(a.IsNarrowed(), row.legal != nullptr);
    EXPECT_EQ(a.NarrowedIDT(), row.legal ? row.legal->IDT : 0);
  }
}

TEST_F(DeclarationTest, FunctionalOfKind) {
  TAttr a;
  a.SetInitFunc(std::make_unique<TFuncEx>());
  a.SetCalcFunc(std::make_unique<TFuncEx>());
  a.SetLimitFunc(std::make_unique<TFuncEx>());
  // Roles 0 and 4 are accepted and answer null, whereas 5 and above are refused with an error. The
  // two outcomes must stay distinct.
  const std::vector<std::pair<uint8_t, TFunctional*>> rows = {
      {0, nullptr}, {1, a.InitFunc()}, {2, a.CalcFunc()}, {3, a.LimitFunc()}, {4, nullptr}};
  for (const auto& [role, func] : rows) EXPECT_EQ(a.FunctionalOfKind(role), func) << int(role);
  for (uint8_t role : {5, 255})
    EXPECT_EQ(ErrorText([&] { a.FunctionalOfKind(role); }), "CASE OUT OF RANGE: AInFuncKind") << int(role);
  // Setting the functional already held keeps it.
  a.SetInitFunc(std::unique_ptr<TFunctional>(a.InitFunc()));
  // For a moment two owners name the same object. A setter that deleted the old functional before
  // taking the new one would leave a dangling pointer here, not a null one.
  EXPECT_NE(a.InitFunc(), nullptr);
  a.SetInitFunc(nullptr);
  EXPECT_EQ(a.InitFunc(), nullptr);
}

TEST_F(DeclarationTest, PhysicParts) {
  TType* cls = AddType("К", tkcClass);
  TType* scalar = AddType("С", tkcUnbounded);
  TType* superclass = nullptr;
  // Types are numbered by their place in the table, so fillers are added until the last one gets
  // the wanted number. If two types were present and the number were 5, three would be added and
  // the third would be the one.
  for (int i = decl_.Types->Count(); i < kIDTSuperclass; ++i) superclass = AddType("Т" + std::to_string(i), tkcClass);
  struct Row {
    uint8_t physic;
    bool interval, outside, multi, flag;
  };
  // The row built with 3 as the second part belongs to none of the tested groups, so it still
  // counts as simple and single.
  for (const Row& row : {Row{PhysicSingle, false, false, false, false}, Row{PhysicInterval, true, false, false, false},
                         Row{PhysicOutside, false, true, false, false}, Row{PhysicMulti1, false, false, true, false},
                         Row{PhysicMulti2Outside, false, true, true, false},
                         Row{MakeValuePhysic(0, 3, 0, 0), false, false, false, false},
                         Row{PhysicFlaggedOutside, false, true, false, true}}) {
    TAttr a;
    a.Physic = row.physic;
    a.AType = scalar;
    EXPECT_EQ(a.IsInterval(), row.interval) << int(row.physic);
    EXPECT_EQ(a.IsSimple(), !row.interval);
    EXPECT_EQ(a.IsOutside(), row.outside);
    EXPECT_EQ(a.IsMulti(), row.multi);
    EXPECT_EQ(a.IsSingle(), !row.multi);
    EXPECT_EQ(a.PhysicFlag(), row.flag);
    // A true argument suppresses the flag whatever the physic says; a false one passes it through.
    EXPECT_EQ(a.PhysicFlagUnless(true), false);
    EXPECT_EQ(a.PhysicFlagUnless(false), row.flag);
    // The type is scalar in each row, so the answer hangs on multiplicity alone, and an interval
    // still counts as a single scalar.
    EXPECT_EQ(a.IsSingleScalar(), !row.multi);
    TFuncEx f;
    // The functional stores no physic of its own here: its answers come from the attribute it is
    // attached to, so Owner must be set first.
    f.Owner = &a;
    EXPECT_EQ(f.IsInterval(), row.interval);
    EXPECT_EQ(f.IsOutside(), row.outside);
    EXPECT_EQ(f.CountKind(), PhysicMultiplicity(row.physic));
  }
  TAttr late;
  late.AType = cls;
  // The flag alone does not make a late-fill relation; a paired attribute is needed too, and the
  // attribute itself will do as its pair.
  late.SetFlag(kAttrIsLateFill, true);
  EXPECT_FALSE(late.IsLateFillRelation());
  late.SetPairedAttr(&late);
  EXPECT_TRUE(late.IsLateFillRelation());
  late.AType = superclass;
  EXPECT_TRUE(late.IsSuperObjectRef());
  // Confirms that the filler loop above really ended on the reserved number, on which the check
  // before it rests.
  EXPECT_EQ(superclass->IDT, kIDTSuperclass);
}

TEST_F(DeclarationTest, AttrAssignCopyAndRedefinition) {
  TType* t = AddType("T", tkcClass);
  TType* k = AddType("K", tkcClass);
  TAttr* src = AddAttr(t, "Цена", 3);
  // Marks are set on one slot so that the redefinition below can be seen to carry them over.
  src->Sockets->SetMarks(2, 5);
  TSocketsRec hole;
  // MakeHole hands the old record to the caller instead of freeing it, so the socket has to be
  // deleted here.
  src->Sockets->MakeHole(3, hole);
  delete hole.Socket;
  src->AType = k;
  src->KeyType = k;
  src->VTL_LEGAL.Add(k);
  src->VTL_TABOO.Add(t);
  // All sixteen bits are set so that the copy shows which ones survive: 0xFFFF comes out as 0x2F.
  src->Flags = 0xFFFF;
  src->ElementNames.SetText("a\r\nb");
  src->GUID = "{A}";
  src->Revision = 6;
  src->X1 = -5;
  src->AuxText = "aux";
  src->SetStatCount1(9);
  src->PairedAttr = src;
  src->SetCalcFunc(std::make_unique<TTestInFunc>());
  src->CalcFunc()->Role = 2;
  src->CalcFunc()->Owner = src;

  std::unique_ptr<TAttr> copy = src->Copy();
  EXPECT_EQ(copy->Name, "Цена");
  EXPECT_EQ(copy->UID, src->UID);
  EXPECT_EQ(copy->Flags, 0x2F);  // bits 0-3 and 5
  EXPECT_EQ(copy->ElementNames.Count(), 2);
  EXPECT_EQ(copy->GUID, "{A}");
  EXPECT_EQ(copy->X1, -5);
  EXPECT_EQ(copy->AuxText, "aux");
  EXPECT_TRUE(copy->VTL_LEGAL.SameSet(&src->VTL_LEGAL));
  EXPECT_TRUE(copy->VTL_TABOO.SameSet(&src->VTL_TABOO));
  // Copy leaves out what ties the attribute to its place: sockets, the paired attribute and the
  // statistics. The functional is cloned instead of shared.
  EXPECT_EQ(copy->SocketCount(), 0);
  EXPECT_EQ(copy->PairedAttr, nullptr);
  EXPECT_EQ(copy->StatCount1, 0);
  ASSERT_NE(copy->CalcFunc(), nullptr);
  EXPECT_NE(copy->CalcFunc(), src->CalcFunc());
  EXPECT_EQ(copy->CalcFunc()->ClassName(), "TTestInFunc");
  EXPECT_EQ(copy->CalcFunc()->Role, 2);
  EXPECT_EQ(copy->CalcFunc()->Owner, copy.get());  // not the source, which may go first

  // Unlike Copy, a redefinition starts with no identity of its own, that is no UID, revision or
  // GUID, but takes over the socket table.
  std::unique_ptr<TAttr> redef = src->CreateRedefinition();
  EXPECT_EQ(redef->UID, 0u);
  EXPECT_EQ(redef->Revision, 0u);
  EXPECT_EQ(redef->GUID, "");
  ASSERT_EQ(redef->SocketCount(), 3);
  for (int32_t i = 1; i <= 2; ++i) {
    EXPECT_EQ(redef->Sockets->StateOf(i), srsInherited);
    // The same socket objects, not copies. The inherited state is what tells the table that it
    // does not own them.
    EXPECT_EQ(redef->Sockets->ByID(i), src->Sockets->ByID(i));
  }
  EXPECT_EQ(redef->Sockets->MarksOf(2), 5);
  EXPECT_EQ(redef->Sockets->StateOf(3), srsHole);  // the hole stays a hole
  EXPECT_EQ(redef->Sockets->ByID(3), nullptr);
  redef.reset();  // frees none of the shared sockets
  // Reading through the source's socket would touch freed memory if the redefinition had deleted
  // it.
  EXPECT_EQ(src->Sockets->ByID(1)->IDS, 1);
}

TEST_F(DeclarationTest, PutIntoAnInheritedSlotKeepsTheAncestorsEntity) {
  TType* parent = AddType("P", tkcClass);
  TAttr* own = AddAttr(parent, "a", 2);
  TType* child = AddChild("C", parent);
  child->Attrs->Put(1, own->CreateRedefinition().release());
  EXPECT_EQ(parent->Attrs->ByID(1), own);  // not freed (the sanitizer would see it otherwise)
  EXPECT_EQ(own->Name, "a");
  TAttrsRec old;
  // The redefinition put in above comes back in the record and is deleted by the test, while the
  // parent's attribute stays in place.
  child->Attrs->MakeHole(1, old);
  EXPECT_TRUE(child->Attrs->IsHole(1));
  delete old.Attr;

  // A socket slot that held an inherited socket gives it up without freeing it.
  auto* redef = new TAttr;
  child->Attrs->Put(1, redef);
  child->Attrs->SetState(1, amrsRedefined);
  redef->Sockets->AddSlot(srsInherited, own->Sockets->ByID(1));
  // The slot changes from inherited to base, so from here on it owns its socket, and the next
  // SetSlot must free that one.
  redef->Sockets->SetSlot(1, srsBase, new TSocket);
  EXPECT_EQ(own->Sockets->ByID(1)->IDS, 1);
  EXPECT_NE(redef->Sockets->ByID(1), own->Sockets->ByID(1));
  redef->Sockets->SetSlot(1, srsInherited, own->Sockets->ByID(2));  // the own socket is freed
  EXPECT_EQ(redef->Sockets->ByID(1), own->Sockets->ByID(2));
  EXPECT_EQ(own->Sockets->ByID(2)->IDS, 1);  // the table set the identifier it holds it under
  // The socket is shared, so being held in slot 1 of the redefinition changed its number for its
  // owner as well. It is put back to match slot 2.
  own->Sockets->ByID(2)->IDS = 2;
}

// Deleting a slot moves the later ones down, and the base sockets among them get their new
// numbers. Inherited sockets keep theirs, because the object belongs to another table.
TEST_F(DeclarationTest, SocketsDeleteRenumbersTheBaseSlotsAfter) {
  struct Row {
    std::vector<uint8_t> states;
    int32_t deleted;
    std::vector<int32_t> ids;  // the IDS of each remaining socket
  };
  TAttr donor;
  for (int i = 0; i < 4; ++i) donor.Sockets->AddSlot(srsBase, new TSocket);
  // In the third row the numbers start as 1, 2, 3, 4. With slot 1 gone, the base socket 3 becomes
  // 2 while the inherited ones stay 2 and 4, which gives 2, 2, 4.
  for (const Row& row : {Row{{srsBase, srsBase, srsBase, srsBase}, 2, {1, 2, 3}},
                         Row{{srsBase, srsBase, srsBase, srsBase}, 4, {1, 2, 3}},
                         Row{{srsBase, srsInherited, srsBase, srsInherited}, 1, {2, 2, 4}},
                         Row{{srsBase, srsHole, srsBase, srsBase}, 2, {1, 2, 3}}}) {
    TAttr a;
    for (size_t i = 0; i < row.states.size(); ++i) {
      // An inherited slot borrows the donor's socket from the same position, so adding it leaves
      // that socket's number unchanged.
      TSocket* s = row.states[i] == srsBase ? new TSocket
                   : row.states[i] == srsInherited ? donor.Sockets->ByID(static_cast<int32_t>(i) + 1)
                                                   : nullptr;
      a.Sockets->AddSlot(row.states[i], s);
    }
    a.Sockets->Delete(row.deleted);
    std::vector<int32_t> ids;
    for (int32_t i = 1; i <= a.Sockets->Count(); ++i) {
      const TSocket* s = a.Sockets->ByID(i);
      if (s != nullptr) ids.push_back(s->IDS);
    }
    EXPECT_EQ(ids, row.ids) << row.deleted;
    // The donor's sockets are shared by the rows, so their numbers are restored before the next
    // one.
    for (int32_t i = 1; i <= 4; ++i) donor.Sockets->ByID(i)->IDS = i;
  }
  // The donor has four slots, so 5 is just past the end.
  EXPECT_THROW(donor.Sockets->Delete(5), EListError);
}

// A socket is skipped when its marks share a bit with the mask. Deleted and pending sockets and
// holes are skipped whatever the mask.
TEST_F(DeclarationTest, NextSocketSkipsMarkedDeletedAndPendingSockets) {
  TAttr a;
  for (int i = 0; i < 5; ++i) a.Sockets->AddSlot(srsBase, new TSocket);
  a.Sockets->SetMarks(1, 1);
  a.Sockets->SetMarks(2, 2);
  a.Sockets->ByID(3)->Deleted = true;
  a.Sockets->ByID(4)->PendingRemoval = true;
  a.Sockets->AddSlot(srsHole, nullptr);
  struct Row {
    uint8_t mask;
    std::vector<int32_t> ids;
  };
  // Sockets 1 and 2 carry marks 1 and 2. Mask 3 holds both bits and drops both, so 5 alone is
  // left.
  for (const Row& row : {Row{0, {1, 2, 5}}, Row{1, {2, 5}}, Row{2, {1, 5}}, Row{3, {5}}}) {
    std::vector<int32_t> ids;
    for (TSocket* s = nullptr; a.NextSocket(s, row.mask);) ids.push_back(s->IDS);
    EXPECT_EQ(ids, row.ids) << int(row.mask);
  }
}

TEST_F(DeclarationTest, SocketLinksFlagsAndAssign) {
  TAttr get_a, set_a, ctx_a, ctx2_a;
  TSocket get_s, set_s, ctx_s, ctx2_s;
  TSocket s;
  s.GetA = &get_a;
  s.GetS = &get_s;
  s.SetA = &set_a;
  s.SetS = &set_s;
  s.GetCtxA = &ctx_a;
  s.GetCtxS = &ctx_s;
  s.GetCtxA2 = &ctx2_a;
  s.GetCtxS2 = &ctx2_s;
  // The order fixes the direction numbers: 0 is get, 1 is set, 2 is the first context and 3 is the
  // second. Other numbers raise an error.
  const std::vector<std::pair<TAttr*, TSocket*>> links = {
      {&get_a, &get_s}, {&set_a, &set_s}, {&ctx_a, &ctx_s}, {&ctx2_a, &ctx2_s}};
  for (int d = 0; d < 4; ++d) {
    EXPECT_EQ(s.LinkAttr(d), links[d].first) << d;
    EXPECT_EQ(s.LinkSocket(d), links[d].second) << d;
  }
  EXPECT_EQ(ErrorText([&] { s.LinkAttr(4); }), "CASE OUT OF RANGE: ADirection");
  EXPECT_EQ(ErrorText([&] { s.LinkSocket(-1); }), "CASE OUT OF RANGE: ADirection");
  EXPECT_EQ(s.ContextAttr(true), &ctx2_a);
  EXPECT_EQ(s.ContextSocket(false), &ctx_s);

  // One flag is set in the range that is copied and two outside it, so the copy ends up with bit 2
  // alone.
  s.SetFlag(6, true);
  s.SetFlag(2, true);
  s.SetFlag(9, true);
  EXPECT_TRUE(s.Flag(9));
  EXPECT_FALSE(s.Flag(16));
  s.Kind = skTrpSet;
  s.Vector = svIn;
  s.Code1 = 70000;
  s.SetOutFunc(std::make_unique<TTestOutFunc>());
  TSocket copy;
  copy.Assign(s);
  EXPECT_EQ(copy.SockFlags, 1u << 2);  // bits 6 and above 7 are not copied
  EXPECT_TRUE(copy.IsTransit() && copy.IsTrpSet() && copy.IsIn());
  EXPECT_EQ(copy.Code1, 70000);
  // Links are copied as plain pointers to the same attributes and sockets, whereas the functional
  // below is cloned.
  EXPECT_EQ(copy.LinkAttr(3), &ctx2_a);
  ASSERT_NE(copy.OutFunc(), nullptr);
  EXPECT_NE(copy.OutFunc(), s.OutFunc());
  EXPECT_EQ(copy.SrcFunc(), nullptr);
}

TEST_F(DeclarationTest, ContextNavigation) {
  TType* own = AddType("Свой", tkcClass);
  TType* other = AddType("Другой", tkcClass);
  TType* alt = AddType("Третий", tkcClass);
  // Each type has its one attribute at number 1 under a different name, so a result shows which
  // type it came from.
  for (TType* t : {own, other, alt}) AddAttr(t, t->Name);
  struct Row {
    uint8_t kind;
    TType* alt;
    TType* get_type;
    TType* set_type;
  };
  // The get and set transits mirror each other: one side stays with the own type, and the other
  // goes to the alternative type if there is one, else to the other type. A constant has no
  // context even when an alternative is given.
  for (const Row& row : {Row{skMain, nullptr, own, own}, Row{skParam, nullptr, nullptr, own},
                         Row{skTrpGet, nullptr, other, own}, Row{skTrpGet, alt, alt, own},
                         Row{skTrpSet, nullptr, own, other}, Row{skTrpSet, alt, own, alt},
                         Row{skConstant, alt, nullptr, nullptr}}) {
    TType* type = nullptr;
    TAttr* got = ResolveGetContext(own, other, row.kind, type, row.alt, 1);
    EXPECT_EQ(type, row.get_type) << int(row.kind);
    EXPECT_EQ(got, AttrOfType(row.get_type, 1)) << int(row.kind);
    TAttr* set = ResolveSetContext(own, other, row.kind, type, row.alt, 1);
    // The variable still holds the type found by the get call, so this call must overwrite it. In
    // the skTrpGet rows it changes from the other or alternative type back to the own one.
    EXPECT_EQ(type, row.set_type) << int(row.kind);
    EXPECT_EQ(set, AttrOfType(row.set_type, 1)) << int(row.kind);
  }
  TType* type = nullptr;
  EXPECT_EQ(ErrorText([&] { ResolveGetContext(own, other, 5, type, nullptr, 1); }), "CASE OUT OF RANGE: AKind");
  EXPECT_EQ(ErrorText([&] { ResolveSetContext(own, other, 5, type, nullptr, 1); }), "CASE OUT OF RANGE: AKind");
  EXPECT_EQ(AttrOfType(nullptr, 1), nullptr);
  EXPECT_EQ(AttrOfType(own, 2), nullptr);
  EXPECT_EQ(SocketOfAttr(nullptr, 1), nullptr);
  // A zero identifier means that no other type is named, so the given one is returned.
  EXPECT_EQ(TypeOrOther(own, 0), own);
  EXPECT_EQ(TypeOrOther(own, alt->IDT), alt);
}

TEST_F(DeclarationTest, ResourceCopies) {
  TResource r;
  r.Name = "Форма";
  r.Code1 = 1;
  r.Code2 = 2;
  r.Value = -3;
  r.UID = 8;
  r.Revision = 4;
  // Both copies carry the content; they differ in identity. Copy keeps the UID, and CopyAsNew
  // resets the UID and the revision to zero.
  const std::unique_ptr<TResource> copy = r.Copy();
  const std::unique_ptr<TResource> fresh = r.CopyAsNew();
  for (const TResource* c : {copy.get(), fresh.get()}) {
    EXPECT_EQ(c->Name, "Форма");
    EXPECT_EQ(c->Code1, 1);
    EXPECT_EQ(c->Code2, 2);
    EXPECT_EQ(c->Value, -3);
  }
  EXPECT_EQ(copy->UID, 8u);
  EXPECT_EQ(fresh->UID, 0u);
  EXPECT_EQ(fresh->Revision, 0u);
}

TEST(FunctionalRegistry, CreatesByNameAndKeepsUnknownNames) {
  TFuncManager m;
  // Registration returns the class's place in the list of its kind, counted from 1. Each kind has
  // its own list, so the first outgoing class is 1 again.
  EXPECT_EQ(m.RegisterFuncClass(fkIncoming, TTestInFunc::StaticClass()), 1);
  EXPECT_EQ(m.RegisterFuncClass(fkOutgoing, TTestOutFunc::StaticClass()), 1);
  EXPECT_EQ(m.RegisterFuncClass(fkOutgoing, TFuncEx::StaticClass()), 2);
  TAttr owner;
  // The functional reports just the low byte: 0x0103 comes out as 3.
  owner.Exactness = 0x0103;
  owner.IDA = 7;

  struct Row {
    uint8_t kind;
    std::string name;
    std::string made;  // "" for nil
  };
  // A name is looked up within its kind and with case respected. An unknown name gives null, not
  // an error, which leaves the caller free to make a placeholder.
  for (const Row& row : {Row{fkIncoming, "TTestInFunc", "TTestInFunc"}, Row{fkOutgoing, "TTestInFunc", ""},
                         Row{fkOutgoing, "TTestOutFunc", "TTestOutFunc"}, Row{fkSource, "TTestOutFunc", ""},
                         Row{fkIncoming, "ttestinfunc", ""}, Row{fkIncoming, "", ""}}) {
    std::unique_ptr<TFunctional> f = m.CreateFuncByName(row.kind, row.name, 2, &owner);
    EXPECT_EQ(TFunctional::Text(f.get()), row.made.empty() ? "[nil]" : row.made) << row.name;
    if (f) {
      EXPECT_EQ(f->Owner, &owner);
      EXPECT_EQ(f->Role, 2);
      EXPECT_EQ(f->IDA(), 7);
      EXPECT_EQ(f->ExactnessByte(), 3);
    }
  }
  EXPECT_EQ(ErrorText([&] { m.CreateFuncByName(3, "TTestInFunc", 1, &owner); }), "CASE OUT OF RANGE: AKind");
  EXPECT_EQ(m.IndexOfClassName("TFuncEx", fkOutgoing), 2);
  // Index 0 stands for no functional and gives null, while 2 is past the one registered incoming
  // class and raises an error.
  EXPECT_EQ(m.CreateFunc(fkIncoming, 0, 1, &owner), nullptr);
  EXPECT_THROW(m.CreateFunc(fkIncoming, 2, 1, &owner), EListError);
  EXPECT_EQ(m.CreateFunc(fkIncoming, 1, 1, &owner)->Category(), 2);

  // Placeholders: the bare base of the kind, the name kept, the role only for incoming ones.
  for (const auto& [kind, role] : std::vector<std::pair<uint8_t, uint8_t>>{{fkIncoming, 3}, {fkOutgoing, 0}, {fkSource, 0}}) {
    std::unique_ptr<TFuncEx> p = m.CreatePlaceholderFunc("TGoneFunc", &owner, 3, kind);
    EXPECT_EQ(p->ClassName(), "TFuncEx");
    EXPECT_TRUE(p->IsPlaceholder());
    EXPECT_EQ(p->StoredClassName, "TGoneFunc");
    EXPECT_EQ(p->Role, role);
    EXPECT_EQ(p->PropertyCount(), 0);
    // A placeholder reports no properties, so a clone that copied properties alone would lose
    // these texts. They have to be copied separately.
    p->StoredPropTexts = "1\r\n2";
    std::unique_ptr<TFunctional> clone = p->Clone();
    auto* c = dynamic_cast<TFuncEx*>(clone.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->StoredClassName, "TGoneFunc");
    EXPECT_EQ(c->StoredPropTexts, "1\r\n2");
  }
  EXPECT_EQ(ErrorText([&] { m.CreatePlaceholderFunc("X", &owner, 1, 3); }), "CASE OUT OF RANGE: AKind");
  m.SetBaseFuncClass(fkOutgoing, TTestOutFunc::StaticClass());
  EXPECT_EQ(m.CreatePlaceholderFunc("X", &owner, 1, fkOutgoing)->ClassName(), "TTestOutFunc");
  // Both classes are refused: the first is no functional at all, and the second lacks the stored
  // name and texts that a placeholder keeps in TFuncEx.
  EXPECT_ANY_THROW(m.RegisterFuncClass(fkSource, TObjectClass()));
  EXPECT_ANY_THROW(m.SetBaseFuncClass(fkSource, TFunctional::StaticClass()));
  EXPECT_EQ(&FuncManager(), &FuncManager());
}

TEST(FunctionalRegistry, CloneCopiesTheProperties) {
  TAttr owner;
  std::unique_ptr<TFunctional> made = TFunctional::Create(TTestPropFunc::StaticClass(), &owner, 1);
  auto& f = dynamic_cast<TTestPropFunc&>(*made);
  f.GetProperty(1)->SetText("Итого");
  f.GetProperty(2)->SetText("2,5");
  std::unique_ptr<TFunctional> clone = TFunctional::Clone(&f);
  auto* c = dynamic_cast<TTestPropFunc*>(clone.get());
  ASSERT_NE(c, nullptr);
  // Different atoms with equal values, so changing the clone leaves the original as it was.
  EXPECT_NE(c->GetProperty(1), f.GetProperty(1));
  EXPECT_EQ(c->GetProperty(1)->GetText(), "Итого");
  EXPECT_TRUE(TAtomValue::Equals(c->GetProperty(2), f.GetProperty(2)));
  EXPECT_FALSE(c->GetProperty(1)->IsNull());
  EXPECT_EQ(c->Owner, &owner);
  EXPECT_EQ(c->Role, 1);
  EXPECT_EQ(TFunctional::Clone(nullptr), nullptr);
  // TFuncEx reports no properties and does not implement reading one, so a class that raises
  // PropertyCount must override GetProperty as well.
  EXPECT_THROW(TFuncEx().GetProperty(1), EAbstractError);
}

TEST(FunctionalRegistry, ClassWithoutItsOwnMetaClassIsNotClonedAsItsAncestor) {
  // Without the macro the class reports its ancestor's meta class, and creating from that would
  // give a plain TFuncEx. Clone raises an error instead of losing the derived part.
  class TUndeclared : public TFuncEx {};
  TUndeclared f;
  EXPECT_ANY_THROW(f.Clone());
}

TEST_F(DeclarationTest, EntityClassWithoutItsOwnFactoryIsNotCopiedAsItsAncestor) {
  class TMyAttr : public TAttr {};
  TMyAttr a;
  EXPECT_ANY_THROW(a.Copy());
  class TMyResource : public TResource {
  public:
    // The factory is what lets Copy make an object of the derived class. TMyAttr above has none of
    // its own, so its Copy is refused.
    TResource* NewOfSameClass() const override { return new TMyResource; }
  };
  TMyResource r;
  EXPECT_EQ(typeid(*r.Copy()), typeid(TMyResource));
}

TEST(MetadataLock, IsRecursiveAndExcludesOtherThreads) {
  DeclarationInitialize();
  TCriticalSection& lock = MetadataLock();
  EXPECT_EQ(&lock, &MetadataLock());
  TLockGuard outer(lock);
  {
    TLockGuard inner(lock);  // the holder may enter again
    // Starts as true, so the test fails if the thread does not record its result.
    bool other_entered = true;
    std::thread([&] {
      // TryEnter is needed because a blocking entry would hang: this thread holds the lock while
      // it waits in join. The join also makes the result ready before it is read.
      other_entered = lock.TryEnter();
      if (other_entered) lock.Leave();
    }).join();
    EXPECT_FALSE(other_entered);
  }
}

}  // namespace
}  // namespace qx
