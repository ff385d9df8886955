// The declaration's tests of a type's attributes: iterators, names, parents, sockets, resources,
// icons and incoming functionals.
#include "model/declared/declaration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/declared/decl_attrs.h"
#include "model/declared/functional_base.h"
#include "model/tests/declaration_fixture.h"
#include "model/tests/standard_types.h"
#include "platform/classes.h"
#include "platform/exceptions.h"
#include "model/tests/test_support.h"

namespace qx {
namespace {

using testing::DeclarationTest;
using test::BuildStandardTypes;

// --- attributes of a type ---

TEST_F(DeclarationTest, AttributeIteratorsAndNames) {
  BuildStandardTypes(decl_);
  // AddType records the ancestor but copies no slots, so numbering here starts at 1: the four
  // system names take 1 to 4, "Цена" 5, the hole 6, the deleted "Старое" 7 and "Код" 8.
  TType* goods = AddType("Товар", tkcClass, {decl_.Types->StandardClassType()});
  for (const char* n : {"Тип", "Удален", "Объект", "суперобъект"}) AddAttr(goods, n);
  AddAttr(goods, "Цена");
  goods->Attrs->AddSlot(amrsHole, nullptr);
  AddAttr(goods, "Старое")->Deleted = true;
  TAttr* code = AddAttr(goods, "Код");
  code->GUID = "{G}";
  code->AType = decl_.Types->StringType();
  TType* child = AddChild("Услуга", goods);
  AddAttr(child, "Срок");

  // The cursor starts at null and NextAttr moves it on, stepping over the hole at 6 and the
  // deleted attribute at 7. AttrCount counts slots instead, so it still answers 8.
  std::vector<int32_t> idas;
  for (TAttr* a = nullptr; goods->NextAttr(a);) idas.push_back(a->IDA);
  EXPECT_EQ(idas, (std::vector<int32_t>{1, 2, 3, 4, 5, 8}));
  EXPECT_EQ(goods->AttrCount(), 8);
  EXPECT_EQ(goods->FindAttrByName("Цена")->IDA, 5);
  // A deleted attribute keeps its slot but can no longer be found by name.
  EXPECT_EQ(goods->FindAttrByName("Старое"), nullptr);
  EXPECT_EQ(goods->FindAttrByNameExcept("Цена", goods->Attrs->ByID(5)), nullptr);
  EXPECT_EQ(goods->FindAttrByGUID("{G}"), code);
  EXPECT_EQ(goods->ObjectAttr()->Name, "Объект");
  EXPECT_EQ(goods->SuperObjectAttr()->Name, "суперобъект");
  // With NameAttr unset the default falls to "Код", the one attribute here given the string type.
  // Setting NameAttr below overrides that choice.
  EXPECT_EQ(goods->DefaultNameAttr(), code);
  goods->NameAttr = goods->Attrs->ByID(5);
  EXPECT_EQ(goods->DefaultNameAttr()->Name, "Цена");
  // The system range ends at slot 4, and it applies to a class: the number type answers false for
  // the same index.
  EXPECT_TRUE(goods->IsSystemIDA(4));
  EXPECT_FALSE(goods->IsSystemIDA(5));
  EXPECT_FALSE(decl_.Types->NumberType()->IsSystemIDA(4));

  // A name used by a child type is not free for the parent.
  std::string name;
  EXPECT_FALSE(goods->IsAttrNameFree("Срок", nullptr));
  // "Срок" exists in the child alone, yet it blocks the parent, because a new parent attribute of
  // that name would meet the child's own one. The first free numbered form is "Срок 1".
  goods->UniqueAttrName("Срок", nullptr, name);
  EXPECT_EQ(name, "Срок 1");
  // A blank base trims to nothing, so the fallback name "Attr" is used.
  goods->UniqueAttrName(" ", nullptr, name);
  EXPECT_EQ(name, "Attr");
  goods->UniqueAttrName("Цена", goods->Attrs->ByID(5), name);
  EXPECT_EQ(name, "Цена");
  // A child's redefinition of the attribute is the attribute itself, not another of its name.
  child->Attrs->Put(5, goods->Attrs->ByID(5)->Copy().release());
  // Put placed a separate copy with the same name in the child's slot 5. The redefined state ties
  // it to the parent's slot, so excepting slot 5 of goods excepts the copy as well.
  child->Attrs->SetState(5, amrsRedefined);
  goods->UniqueAttrName("Цена", goods->Attrs->ByID(5), name);
  EXPECT_EQ(name, "Цена");
  // Without an exception the attribute's own name counts as taken, while the deleted "Старое" has
  // given its name back.
  EXPECT_FALSE(goods->IsAttrNameFree("Цена", nullptr));
  EXPECT_TRUE(goods->IsAttrNameFree("Старое", nullptr));

  TType* empty = AddType("Пустой", tkcClass);
  AddAttr(empty, "a");
  AddAttr(empty, "b");
  EXPECT_EQ(empty->ObjectAttr(), nullptr);
  EXPECT_EQ(empty->SuperObjectAttr(), nullptr);
}

// A unique name is the base when no live attribute of the type or of a type under it holds it, else
// the first "Base N" that none holds; only the exact text counts ("Сумма2" and "Сумма 03" hold
// nothing of "Сумма"), and the attribute in Except's slot holds no name.
TEST_F(DeclarationTest, UniqueAttrNameTakesTheFirstNameNoAttributeHoldsBelowTheType) {
  BuildStandardTypes(decl_);
  TType* goods = AddType("Товар", tkcClass, {decl_.Types->StandardClassType()});
  TAttr* sum = AddAttr(goods, "Сумма");
  AddAttr(goods, "Сумма 1");
  AddAttr(goods, "Сумма2");
  AddAttr(goods, "Сумма 03");
  // Deleted here, so this one does not hold "Сумма 3"; the live attribute in the grandchild below
  // does.
  AddAttr(goods, "Сумма 3")->Deleted = true;
  AddAttr(goods, "Сумма 1 1");
  TType* child = AddChild("Услуга", goods);
  AddAttr(child, "Сумма 2");
  AddAttr(AddChild("Работа", child), "Сумма 3");
  // This class is a sibling of goods, not a type under it, so its "Сумма 4" leaves that name free
  // for goods.
  AddAttr(AddType("Чужой", tkcClass, {decl_.Types->StandardClassType()}), "Сумма 4");
  struct TCase {
    const char* base;
    const TAttr* except;
    const char* expected;
  };
  // Numbering is appended to the whole base, even one that already ends in a number: "Сумма 1" is
  // taken and so is "Сумма 1 1", which gives "Сумма 1 2" and not "Сумма 2".
  const TCase cases[] = {
      {"Сумма", nullptr, "Сумма 4"},       // 1 here, 2 in the child, 3 in the grandchild
      {"  Сумма ", nullptr, "Сумма 4"},    // the base is trimmed
      {"Сумма", sum, "Сумма"},             // its own slot holds no name
      {"Сумма 1", nullptr, "Сумма 1 2"},
      {"Сумма2", nullptr, "Сумма2 1"},
      {"Сум", nullptr, "Сум"},
      {"Сумма 0", nullptr, "Сумма 0"},
      {"", nullptr, "Attr"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.base);
    std::string name;
    goods->UniqueAttrName(c.base, c.except, name);
    EXPECT_EQ(name, c.expected);
    // The generator and the free-name check must agree, so each generated name is checked again
    // with the same exception.
    EXPECT_TRUE(goods->IsAttrNameFree(name, c.except));
  }
  // From the child: the grandchild's "Сумма 3" holds the name, the parent's deleted one does not.
  std::string name;
  // The base itself is held below the child, so a number is added to the full text "Сумма 3".
  child->UniqueAttrName("Сумма 3", nullptr, name);
  EXPECT_EQ(name, "Сумма 3 1");
}

// The caption attribute: the class's own name attribute, else the class root's, else the
// standard one (its first plain string attribute); a class with none of them has none.
TEST_F(DeclarationTest, CaptionAttributeOfAClass) {
  BuildStandardTypes(decl_);
  TType* root = decl_.Types->ClassRoot();
  // These go in before AddChild runs, because AddChild copies the slots the parent has at that
  // moment. The child's own "Код" and "Цена" therefore follow at 4 and 5.
  for (const char* n : {"Тип", "Удален", "Объект"}) AddAttr(root, n);
  TType* goods = AddChild("Товар", root);
  TAttr* code = AddAttr(goods, "Код");
  code->AType = decl_.Types->StringType();
  TAttr* price = AddAttr(goods, "Цена");
  TAttr* root_object = root->Attrs->ByID(3);
  struct Case {
    const char* what;
    TAttr* own;
    TAttr* root_own;
    TAttr* expected;
  };
  const Case cases[] = {
      {"neither set: its first plain string attribute", nullptr, nullptr, code},
      {"the class root's", nullptr, root_object, root_object},
      {"its own before the root's", price, root_object, price},
      {"its own alone", price, nullptr, price},
  };
  // Both name attributes are set anew on each pass, so no case depends on the one before it.
  for (const Case& c : cases) {
    goods->NameAttr = c.own;
    root->NameAttr = c.root_own;
    EXPECT_EQ(CaptionAttrOf(goods), c.expected) << c.what;
  }
  goods->NameAttr = nullptr;
  root->NameAttr = nullptr;
  // "Цена" was given no type, so once "Код" becomes a number no string attribute is left to fall
  // back on.
  code->AType = decl_.Types->NumberType();
  EXPECT_EQ(CaptionAttrOf(goods), nullptr) << "no string attribute either";
  code->AType = decl_.Types->StringType();
  EXPECT_EQ(CaptionAttrOf(nullptr), nullptr);
  root->NameAttr = root_object;
  SetMDecl(nullptr);  // no global declaration: no class root to fall back on
  // "Код" is a string again and the root's name attribute is set, yet the answer is null: without
  // the global declaration neither fallback is reached.
  EXPECT_EQ(CaptionAttrOf(goods), nullptr);
}

// The parents differ at slot 2: P1 has "b", P2 a hole, and P3 has "b" but is deleted. This
// separates the parent recorded as the source of a slot from the type that defines its attribute.
TEST_F(DeclarationTest, ParentsOfAnAttributeSlot) {
  TType* p1 = AddType("P1", tkcClass);
  AddAttr(p1, "a");
  AddAttr(p1, "b");
  TType* p2 = AddType("P2", tkcClass);
  AddAttr(p2, "a");
  p2->Attrs->AddSlot(amrsHole, nullptr);
  TType* p3 = AddType("P3", tkcClass);
  AddAttr(p3, "a");
  AddAttr(p3, "b");
  p3->Deleted = true;
  TType* c = AddType("C", tkcClass, {p1, p2, p3});
  // The attribute objects belong to P1 while the recorded source is P2, so a lookup that mixed up
  // the two would return the wrong parent.
  c->Attrs->AddSlot(amrsInherited, p1->Attrs->ByID(1), p2->IDT);
  c->Attrs->AddSlot(amrsInherited, p1->Attrs->ByID(2), p2->IDT);

  EXPECT_EQ(c->ParentsWithAttr(1), 2);
  EXPECT_EQ(c->ParentsWithAttr(2), 1);  // P2 has a hole there, P3 is deleted
  // The search resumes after the parent passed in. From P1 it reaches P2, and from P2 it finds
  // nothing more, since P3 is deleted.
  TType* p = p1;
  EXPECT_TRUE(c->NextParentMatching(p, 1));
  EXPECT_EQ(p, p2);
  EXPECT_FALSE(c->NextParentMatching(p, 1));
  EXPECT_EQ(c->AttrSourceParent(1), p2);
  EXPECT_EQ(c->AttrSourceParent(2), nullptr);  // the source holds a hole
  // The source P2 has nothing in slot 2, but the defining type is still found as P1.
  EXPECT_EQ(c->AttrDefiningType(2), p1);
  EXPECT_EQ(p1->AttrDefiningType(2), p1);
}

TEST_F(DeclarationTest, SocketDefiningType) {
  TType* grand = AddType("Дед", tkcClass);
  // Three sockets are made, then the third is emptied and marked as a hole, which leaves 1 and 2
  // live.
  AddAttr(grand, "a", 3)->Sockets->Put(3, nullptr);
  grand->Attrs->ByID(1)->Sockets->SetState(3, srsHole);
  TType* parent = AddChild("Отец", grand);
  TType* child = AddChild("Сын", parent);
  EXPECT_EQ(child->SocketDefiningType(1, 1), grand);  // two inherited levels
  EXPECT_EQ(child->SocketDefiningType(1, 3), nullptr);

  // A redefinition shares the ancestor's sockets and may add its own.
  TAttr* redefined = parent->Attrs->ByID(1)->CreateRedefinition().release();
  // The slot takes the released pointer. The child was built earlier, so its own slot 1 still
  // points at the grandparent's attribute.
  parent->Attrs->Put(1, redefined);
  parent->Attrs->SetState(1, amrsRedefined);
  redefined->Sockets->AddSlot(srsBase, new TSocket);
  EXPECT_EQ(child->SocketDefiningType(1, 2), grand);
  // The redefinition starts with the ancestor's three socket slots, so the added one gets number 4
  // and is defined by the parent itself.
  EXPECT_EQ(parent->SocketDefiningType(1, 4), parent);

  // Broken chains.
  TType* orphan = AddType("Сирота", tkcClass);
  // The slot says it is inherited from grand, but orphan has no ancestors, so the walk up cannot
  // find its source and raises an error.
  orphan->Attrs->AddSlot(amrsInherited, grand->Attrs->ByID(1), grand->IDT);
  EXPECT_EQ(ErrorText([&] { orphan->SocketDefiningType(1, 1); }), "алгиритмическая ошибка");
  TType* stray = AddType("Чужой", tkcClass, {grand});
  auto* own = new TAttr;
  stray->Attrs->AddSlot(amrsBase, own);
  // The attribute is stray's own while its sockets claim to be inherited. Socket 1 is found in
  // grand, but socket 3 meets the hole there and raises an error.
  own->Sockets->AddSlot(srsInherited, grand->Attrs->ByID(1)->Sockets->ByID(1));
  own->Sockets->AddSlot(srsInherited, nullptr);
  own->Sockets->AddSlot(srsInherited, nullptr);
  EXPECT_EQ(stray->SocketDefiningType(1, 1), grand);
  EXPECT_EQ(ErrorText([&] { stray->SocketDefiningType(1, 3); }), "алгоритмическая ошибка");
  // State 7 is not one the lookup handles, and it is reported as an error, not treated as a hole.
  own->Sockets->SetState(2, 7);
  EXPECT_EQ(ErrorText([&] { stray->SocketDefiningType(1, 2); }),
            "CASE OUT OF RANGE: Self.Attrs[AIDA].Sockets.State[AIDS]");
}

// Slot 1 holds a resource throughout and slot 2 is a hole throughout. The middle type shares the
// root's resource pointer, while the leaf redefines it with a copy of its own.
TEST_F(DeclarationTest, ResourcesOfATypeAndItsParents) {
  TType* root = AddType("Корень", tkcClass);
  auto* form = new TResource;
  form->Name = "Форма";
  root->Resources->AddSlot(rrsBase, form);
  root->Resources->AddSlot(rrsHole, nullptr);
  TType* mid = AddType("Середина", tkcClass, {root});
  mid->Resources->AddSlot(rrsInherited, form);
  mid->Resources->AddSlot(rrsHole, nullptr);
  TType* leaf = AddType("Лист", tkcClass, {mid, root});
  leaf->Resources->AddSlot(rrsRedefined, form->CopyAsNew().release());
  leaf->Resources->AddSlot(rrsHole, nullptr);

  // Both parents of the leaf have the resource. The first in ancestor order is the source, both
  // are counted, and the root type is the one where the chain of inheritance ends.
  EXPECT_EQ(leaf->ResourceSourceParent(1), mid);
  EXPECT_EQ(leaf->ResourceParentsCount(1), 2);
  EXPECT_EQ(leaf->ResourceRootType(1), root);
  EXPECT_EQ(root->ResourceSourceParent(1), nullptr);
  EXPECT_EQ(root->ResourceParentsCount(1), 0);
  EXPECT_EQ(leaf->ResourceSourceParent(2), nullptr);
  // CopyAsNew keeps the name but gives the copy a new UID, so the two can be told apart.
  EXPECT_NE(leaf->Resources->ByID(1)->UID, form->UID);
  EXPECT_EQ(leaf->Resources->ByID(1)->Name, "Форма");

  std::vector<int32_t> idfs;
  for (TResource* r = nullptr; leaf->NextResource(r);) idfs.push_back(r->IDF);
  EXPECT_EQ(idfs, std::vector<int32_t>{1});
  // The range check goes by slots, not by live resources, so the hole at 2 is in range and 3 is
  // past the end.
  EXPECT_TRUE(leaf->IDFInRange(2));
  EXPECT_FALSE(leaf->IDFInRange(3));
}

// Assign carries over the identity, ancestors and settings of a type. The attribute table stays
// behind, so the copied NameAttr still points at an attribute in the source's table.
TEST_F(DeclarationTest, TypeAssignCopiesFieldsButNotTables) {
  TType* src = AddType("Источник", tkcClass);
  TType* parent = AddType("Родитель", tkcClass);
  src->Ancestors.Add(parent);
  AddAttr(src, "a");
  src->PriorAnc = parent->IDT;
  src->Exactness = 3;
  src->IOMask = "##";
  src->Task = "задача";
  src->GUID = "{S}";
  src->NameAttr = src->Attrs->ByID(1);
  src->SetIcon(StrCell("sys>Папка:Замок"));
  src->Revision = 4;

  TType copy;
  copy.Assign(*src);
  EXPECT_EQ(copy.Name, "Источник");
  EXPECT_EQ(copy.UID, src->UID);
  EXPECT_EQ(copy.Revision, 4u);
  EXPECT_TRUE(copy.Ancestors.SameSet(&src->Ancestors));
  EXPECT_EQ(copy.PriorAnc, parent->IDT);
  EXPECT_EQ(copy.NameAttr, src->NameAttr);
  EXPECT_EQ(copy.GUID, "{S}");
  EXPECT_EQ(copy.AttrCount(), 0);
  ASSERT_NE(copy.Icon(), nullptr);
  // The icon is a cell of its own with equal content, so the two types do not share one cell.
  EXPECT_NE(copy.Icon(), src->Icon());
  EXPECT_TRUE(CellEqual(copy.Icon(), src->Icon()));
  EXPECT_TRUE(copy.SameFlags(*src));
  copy.IsHidden = true;
  EXPECT_FALSE(copy.SameFlags(*src));
  // The argument is cast to the type's own class, so an object of another class throws instead of
  // being copied in part.
  EXPECT_THROW(copy.Assign(TAttr()), std::bad_cast);
}

TEST(DeclarationIcon, TheImageManagerMakesTheCell) {
  EXPECT_EQ(IconCellFromAddress("sys>Папка"), nullptr);  // no image manager: no icon
  // The vector is static because the lambda captures nothing and can reach only variables of
  // static storage.
  static std::vector<std::pair<std::string, int32_t>> asked;
  SetIconCellMaker([](std::string_view text, int32_t store) {
    asked.emplace_back(std::string(text), store);
    return StrCell(text);
  });
  TCellHolder cell(IconCellFromAddress("col>Фото:sys>Замок", 3));
  EXPECT_EQ(CellToStr(cell.get()), "col>Фото:sys>Замок");
  // With the store left out the maker receives 2. The empty address below returns null without
  // calling the maker, which is why only two requests are recorded.
  TCellHolder by_default(IconCellFromAddress("Просто имя"));
  EXPECT_EQ(IconCellFromAddress(""), nullptr);
  // The maker is global, so it is taken away again before the test ends.
  SetIconCellMaker(nullptr);
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, int32_t>>{{"col>Фото:sys>Замок", 3}, {"Просто имя", 2}}));
}

TEST(DeclarationExtension, SetExtensionFreesTheOldCell) {
  TDeclaration d;
  d.SetExtension(IntCell(1));
  d.SetExtension(IntCell(2));
  EXPECT_EQ(CellToInt(d.Extension()), 2);
  // Freeing the old cell without comparing pointers first would leave the declaration holding a
  // freed cell here.
  d.SetExtension(d.Extension());  // the same cell again is kept
  EXPECT_EQ(CellToInt(d.Extension()), 2);
  d.SetExtension(nullptr);
  EXPECT_EQ(d.Extension(), nullptr);
}

// Functionals are grouped by an integer key. Within a key they come back in the order they were
// added, and a key with no entries has no list at all.
TEST_F(DeclarationTest, IncomingFunctionalsByKey) {
  TType* t = AddType("T", tkcClass);
  TFuncEx f1, f2, f3;
  t->AddIncomingFunc(3, &f1);
  t->AddIncomingFunc(3, &f2);
  t->AddIncomingFunc(1, &f3);
  ASSERT_NE(t->InFuncLists(), nullptr);
  // The count is of functionals, three, not of the two keys in use.
  EXPECT_EQ(t->InFuncLists()->Count(), 3);
  EXPECT_EQ(t->InFuncLists()->ListOf(2), nullptr);
  std::vector<TFunctional*> seen;
  for (TFunctional* f = nullptr; t->NextIncomingFunc(3, f);) seen.push_back(f);
  EXPECT_EQ(seen, (std::vector<TFunctional*>{&f1, &f2}));
  TFunctional* cursor = nullptr;
  EXPECT_FALSE(t->NextIncomingFunc(2, cursor));
  // Clearing removes the whole container, so the accessor returns null and not an empty set of
  // lists.
  t->ClearIncomingFuncs();
  EXPECT_EQ(t->InFuncLists(), nullptr);
}

}  // namespace
}  // namespace qx
