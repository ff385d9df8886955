/*
 * Checks addresses that name a type, attribute, element or socket by number, and how they resolve
 * against a declaration, turn into text, compare, copy and gather in lists. The fixture builds a
 * small declaration and makes it current through SetMDecl, because an address holds keys and no
 * pointers to what it names. Keys are positions counted from 1, so the order in which the fixture
 * adds types and attributes fixes the numbers used in the tests. A path leads from a starting type
 * through attributes to another type, and the same target can so be reached by different keys. The
 * last test turns to the model entity base: its texts and the saving of declared properties.
 */
#include "model/editing/meta_addr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/components/obj_maker.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/editing/om_entity.h"
#include "platform/exceptions.h"

namespace qx {
namespace {

// 1 "Отдел": 1 "Название" (Строка), 2 "Начальник" (Сотрудник).
// 2 "Сотрудник": 1 "Имя" (Строка), 2 a hole, 3 "Отдел" (Отдел) with two sockets.
// 3 "Строка".
class MetaAddrTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetMDecl(&decl_);
    // The order of these calls gives the types their keys 1, 2 and 3. All of them are made before
    // any attribute, since "Отдел" and "Сотрудник" refer to each other.
    dept_ = AddType("Отдел");
    emp_ = AddType("Сотрудник");
    str_ = AddType("Строка");
    AddAttr(dept_, "Название", str_);
    AddAttr(dept_, "Начальник", emp_);
    AddAttr(emp_, "Имя", str_);
    // The hole takes up key 2, which moves the next attribute to key 3. The tests use key 2 of
    // this type for an attribute that can't be resolved.
    emp_->Attrs->AddSlot(amrsHole, nullptr);
    TAttr* a = AddAttr(emp_, "Отдел", dept_);
    a->Sockets->AddSlot(srsBase, new TSocket);
    a->Sockets->AddSlot(srsBase, new TSocket);
  }
  // The current declaration is cleared while decl_ still exists; gtest destroys the fixture's
  // members only after TearDown.
  void TearDown() override { SetMDecl(nullptr); }

  TType* AddType(const std::string& name) {
    auto* t = new TType;
    t->Name = name;
    t->Kind = tkcClass;
    decl_.Types->Add(t);
    return t;
  }
  // The new slot goes to the end, so an attribute's key is its place in the order of calls. The
  // attribute is returned so that the caller can add sockets to it.
  static TAttr* AddAttr(TType* type, const std::string& name, TType* value_type) {
    auto* a = new TAttr;
    a->Name = name;
    a->AType = value_type;
    type->Attrs->AddSlot(amrsBase, a);
    return a;
  }
  // A type address with a path of (attribute key, type key) steps.
  static std::unique_ptr<TTypeAddr> TypeAddr(int32_t idt, std::vector<std::pair<int32_t, int32_t>> steps = {}) {
    auto addr = TTypeAddr::CreateFromKey(idt);
    // Without steps the address gets no path object at all, not an empty one.
    if (!steps.empty()) {
      auto path = std::make_unique<TMetaPath>();
      for (const auto& [attr_key, type_key] : steps) path->AddStep(attr_key, type_key);
      addr->SetPath(std::move(path));
    }
    return addr;
  }

  TDeclaration decl_;
  TType* dept_ = nullptr;
  TType* emp_ = nullptr;
  TType* str_ = nullptr;
};

TEST_F(MetaAddrTest, TypeResolution) {
  struct Case {
    const char* what;
    int32_t idt;
    std::vector<std::pair<int32_t, int32_t>> steps;
    int32_t want;  // the resolved IDT, 0 for nil
  };
  // A zero in a step means that key is not given. In "two steps", type 1 goes through attribute 2
  // to type 2, and through its attribute 3 back to type 1. With {2, 3} the attribute alone would
  // give type 2, but the type key decides and gives 3. A hole or a key beyond its table ends in
  // nil, not in an exception.
  const Case cases[] = {
      {"empty path", 2, {}, 2},
      {"through an attribute", 1, {{2, 0}}, 2},
      {"two steps", 1, {{2, 0}, {3, 0}}, 1},
      {"a type key wins over the attribute key", 1, {{2, 3}}, 3},
      {"a type key after an attribute step", 1, {{2, 0}, {0, 3}}, 3},
      {"no type key", 0, {}, 0},
      {"an IDT beyond the table", 99, {}, 0},
      {"a hole on the path", 2, {{2, 0}}, 0},
      {"an attribute beyond the table", 2, {{9, 0}}, 0},
      {"a step type key beyond the table", 1, {{0, 42}}, 0},
  };
  for (const Case& c : cases) {
    const auto addr = TypeAddr(c.idt, c.steps);
    EXPECT_EQ(addr->ResolvedTypeID(), c.want) << c.what;
    // For a plain type address the entity is the type itself, also when both are nil.
    EXPECT_EQ(addr->ResolveEntity(), addr->ResolveType()) << c.what;
  }
  // The static forms accept a null address and answer nil and 0.
  EXPECT_EQ(TTypeAddr::ResolveType(nullptr), nullptr);
  EXPECT_EQ(TTypeAddr::TypeKey(nullptr), 0);
}

TEST_F(MetaAddrTest, AttributeElementAndSocketResolution) {
  EXPECT_EQ(TAttrAddr::CreateFromKeys(2, 3)->ResolveAttr(), emp_->Attrs->ByID(3));
  EXPECT_EQ(TAttrAddr::CreateFromKeys(2, 2)->ResolveAttr(), nullptr);  // hole
  EXPECT_EQ(TAttrAddr::CreateFromKeys(2, 0)->ResolveAttr(), nullptr);
  // The element number plays no part in resolving: an element address gives the attribute it
  // belongs to.
  EXPECT_EQ(TElemAddr::Create(2, 3, 4)->ResolveEntity(), emp_->Attrs->ByID(3));
  // The attribute of a type reached through a path.
  const auto via = TAttrAddr::CreateFromTypeAddr(*TypeAddr(1, {{2, 0}}), 1);
  // The path takes type 1 through its attribute 2 to type 2, whose attribute 1 is "Имя".
  EXPECT_EQ(via->ResolveAttr(), emp_->Attrs->ByID(1));
  const TAttr* dept_attr = emp_->Attrs->ByID(3);
  EXPECT_EQ(TSocketAddr::Create(2, 3, 2)->ResolveEntity(), dept_attr->Sockets->ByID(2));
  // The attribute has two sockets, so 3 is beyond the table. In the next line the attribute is a
  // hole, and there is nothing to look for a socket in.
  EXPECT_EQ(TSocketAddr::Create(2, 3, 3)->ResolveSocket(), nullptr);
  EXPECT_EQ(TSocketAddr::Create(2, 2, 1)->ResolveSocket(), nullptr);
}

TEST_F(MetaAddrTest, Texts) {
  struct Case {
    std::unique_ptr<TTypeAddr> addr;
    const char* want;
  };
  // A type reached by a path is named by where the path ends, not where it starts. With no type
  // the text stops at that notice and the attribute key is left out. Element and socket numbers
  // don't appear, so an element reads like its attribute.
  Case cases[] = {
      {TypeAddr(2), "Сотрудник"},
      {TypeAddr(0), "[тип не задан]"},
      {TypeAddr(1, {{2, 0}}), "Сотрудник"},
      {TAttrAddr::CreateFromKeys(2, 1), "Сотрудник.Имя"},
      {TAttrAddr::CreateFromKeys(2, 0), "Сотрудник.[атрибут не занан]"},
      {TAttrAddr::CreateFromKeys(0, 1), "[тип не задан]"},
      {TElemAddr::Create(2, 3, 2), "Сотрудник.Отдел"},
      {TSocketAddr::Create(1, 2, 1), "Отдел.Начальник"},
  };
  for (const Case& c : cases) {
    std::string text;
    c.addr->AsText(text);
    EXPECT_EQ(text, c.want);
  }
}

TEST_F(MetaAddrTest, EqualsComparesKeysAndSameTargetComparesTheResolvedType) {
  const auto direct = TypeAddr(2);
  const auto via = TypeAddr(1, {{2, 0}});
  // Equals compares the stored keys and the path, so two ways to the same type differ. SameTarget
  // resolves both sides first and finds type 2 for each.
  EXPECT_FALSE(direct->Equals(*via));
  EXPECT_TRUE(direct->SameTarget(*via));
  EXPECT_TRUE(via->Equals(*TypeAddr(1, {{2, 0}})));
  // The paths have the same length and the same attribute, but the step's type key differs, 0
  // against 3, and that is enough.
  EXPECT_FALSE(via->Equals(*TypeAddr(1, {{2, 3}})));
  EXPECT_FALSE(via->Equals(*TypeAddr(1, {{2, 0}, {3, 0}})));
  // Addresses that resolve to nothing never share a target.
  EXPECT_FALSE(TypeAddr(2, {{2, 0}})->SameTarget(*TypeAddr(99)));

  const auto a1 = TAttrAddr::CreateFromTypeAddr(*via, 1);
  // The type is compared after resolving and the attribute by its key: a1 leads to type 2 with
  // attribute 1, just like the direct keys.
  EXPECT_TRUE(a1->SameTarget(*TAttrAddr::CreateFromKeys(2, 1)));
  EXPECT_FALSE(a1->SameTarget(*TAttrAddr::CreateFromKeys(2, 3)));
  EXPECT_FALSE(a1->Equals(*TAttrAddr::CreateFromKeys(2, 1)));
  EXPECT_FALSE(TElemAddr::Create(2, 3, 1)->Equals(*TElemAddr::Create(2, 3, 2)));
  EXPECT_TRUE(TElemAddr::Create(2, 3, 1)->SameTarget(*TElemAddr::Create(2, 3, 1)));
  EXPECT_FALSE(TSocketAddr::Create(2, 3, 1)->Equals(*TSocketAddr::Create(2, 3, 2)));
  // The resolved type and the attribute agree here, but the socket keys do not, and a socket
  // address counts them as part of its target.
  EXPECT_FALSE(TSocketAddr::Create(2, 3, 1)->SameTarget(*TSocketAddr::Create(2, 3, 2)));
  // A less derived address lacks the keys.
  EXPECT_FALSE(TAttrAddr::CreateFromKeys(2, 0)->Equals(*TypeAddr(2)));
}

TEST_F(MetaAddrTest, AssignCopiesThePathDeeplyAndKeepsKeysTheSourceLacks) {
  auto source = TAttrAddr::CreateFromTypeAddr(*TypeAddr(1, {{2, 0}}), 3);
  auto target = TSocketAddr::Create(9, 9, 5);
  target->Assign(*source);
  // The type key and attribute key change from 9 to the source's 1 and 3. An attribute address has
  // no socket key, so the target's own 5 stays.
  EXPECT_EQ(target->TypeKey(), 1);
  EXPECT_EQ(target->AttrKey(), 3);
  EXPECT_EQ(target->SocketKey(), 5);
  // Taking the path away from the source shows whether the target shares it. The target must still
  // have its one step.
  source->SetPath(nullptr);
  ASSERT_EQ(TMetaPath::Count(target->Path()), 1);
  EXPECT_EQ(target->ResolveAttr(), emp_->Attrs->ByID(3));  // through the copied path

  // Assigning the other way takes only what the target class has.
  auto plain = std::make_unique<TAttrAddr>();
  plain->Assign(*TSocketAddr::Create(2, 3, 1));
  // The attribute address has no place for the socket key, so it takes type 2 and attribute 3 and
  // drops the rest.
  EXPECT_TRUE(plain->Equals(*TAttrAddr::CreateFromKeys(2, 3)));

  // Clones and copies keep the class and every key.
  const std::unique_ptr<TTypeAddr> clone = target->Clone();
  // Clone answers the base type, so the cast is what shows that the socket class was kept.
  ASSERT_NE(dynamic_cast<TSocketAddr*>(clone.get()), nullptr);
  EXPECT_TRUE(clone->Equals(*target));
  EXPECT_TRUE(TElemAddr::Create(2, 3, 7)->Copy()->Equals(*TElemAddr::Create(2, 3, 7)));
  // AsTypeAddr leaves out the attribute and socket keys but keeps the path, without which the
  // address would mean type 1 itself.
  EXPECT_TRUE(target->AsTypeAddr()->Equals(*TypeAddr(1, {{2, 0}})));
}

TEST_F(MetaAddrTest, HeadElement) {
  TAttr* a = emp_->Attrs->ByID(3);
  a->Physic = 0x80;
  // Two things must hold together: the element number is 0, and the attribute's Physic value
  // allows it. Here 0x80 does and 0x10 does not.
  EXPECT_TRUE(TElemAddr::Create(2, 3, 0)->IsHeadElement());
  EXPECT_FALSE(TElemAddr::Create(2, 3, 1)->IsHeadElement());
  a->Physic = 0x10;
  EXPECT_FALSE(TElemAddr::Create(2, 3, 0)->IsHeadElement());
}

TEST_F(MetaAddrTest, AddUniqueKeepsOrHandsOverOwnership) {
  TAddrList list;
  auto first = TSocketAddr::Create(2, 3, 1);
  // The pointer is passed by reference. It is emptied only when the list takes the address, so
  // after a refusal the caller still owns the duplicate and can use it.
  EXPECT_TRUE(list.AddUnique(first));
  EXPECT_EQ(first, nullptr);
  auto duplicate = TSocketAddr::Create(2, 3, 1);
  EXPECT_FALSE(list.AddUnique(duplicate));
  ASSERT_NE(duplicate, nullptr);
  EXPECT_EQ(list.Count(), 1);
  auto other = TSocketAddr::Create(2, 3, 2);
  EXPECT_TRUE(list.AddUnique(other));
  int32_t at = 0;
  EXPECT_TRUE(list.IndexOf(*TSocketAddr::Create(2, 3, 2), at));
  EXPECT_EQ(at, 2);
  // A failed search writes 0 to the position and doesn't leave the 2 found before. Positions start
  // at 1, so 0 can't be taken for a hit.
  EXPECT_FALSE(list.IndexOf(*TSocketAddr::Create(2, 3, 3), at));
  EXPECT_EQ(at, 0);
  list.Delete(1);
  // Deleting the first address moves the second one down to position 1, and position 2 no longer
  // exists.
  EXPECT_EQ(list.Items(1).SocketKey(), 2);
  EXPECT_THROW(list.Items(2), EListError);
}

TEST_F(MetaAddrTest, FindByEntityNumberSearchesFromTheEnd) {
  const TSocket* s2 = emp_->Attrs->ByID(3)->Sockets->ByID(2);
  // The fixture gives the socket no number, so this confirms it has a real one before it is
  // searched for.
  ASSERT_NE(s2->UID, 0u);
  TAddrList list;
  list.Add(TSocketAddr::Create(2, 3, 2));
  list.Add(TSocketAddr::Create(2, 3, 1));
  list.Add(TSocketAddr::Create(2, 3, 2));
  list.Add(TSocketAddr::Create(2, 3, 1));
  int32_t at = 0;
  EXPECT_TRUE(list.FindByEntityNumber(s2->UID, at));
  // The socket stands at positions 1 and 3; answering 3 shows that the search runs backwards.
  EXPECT_EQ(at, 3);
  EXPECT_FALSE(list.FindByEntityNumber(987654, at));
  EXPECT_EQ(at, 0);
}

TEST_F(MetaAddrTest, TypeAddressListsAndTypeLists) {
  TTypeList types;
  types.Add(dept_);
  types.Add(emp_);
  TTypeAddrL addrs;
  addrs.FillFromTypeList(&types);
  ASSERT_EQ(addrs.Count(), 2);
  EXPECT_EQ(addrs.First()->TypeKey(), 1);

  TTypeList reversed;
  reversed.Add(emp_);
  reversed.Add(dept_);
  // The order of types doesn't matter. A different count fails, and so does an equal count with
  // another type in it.
  EXPECT_TRUE(addrs.SameTypes(&reversed));
  reversed.Add(str_);
  EXPECT_FALSE(addrs.SameTypes(&reversed));
  TTypeList other;
  other.Add(dept_);
  other.Add(str_);
  EXPECT_FALSE(addrs.SameTypes(&other));
  EXPECT_FALSE(addrs.SameTypes(nullptr));

  // Key 0 and a null type are accepted, but they add nothing to the type list built below.
  addrs.AddKey(0);
  addrs.AddType(nullptr);
  addrs.AddKey(3);
  const auto copy = addrs.Clone();
  // The source list is emptied before the copy is used, so the copy must have addresses of its
  // own.
  addrs.Clear();
  copy->ApplyToTypeList(other);
  // The target list held types 1 and 3 before. It now holds 1, 2 and 3 in address order, so its
  // contents were replaced and not added to.
  ASSERT_EQ(other.Count(), 3);
  EXPECT_EQ(other.Items(1), dept_);
  EXPECT_EQ(other.Items(2), emp_);
  EXPECT_EQ(other.Items(3), str_);
  addrs.FillFromTypeList(nullptr);
  EXPECT_EQ(addrs.Count(), 0);
}

// --- the model entity base ---

class TTestEntity : public TOMEntity {
  // A minimal concrete entity with one number and one text, enough to take the base class through
  // saving and loading.
  QX_CLASS(TTestEntity, TOMEntity)

public:
  TCustomValue* GetAddr() override { return nullptr; }
  int32_t Level() const { return level_; }
  void SetLevel(int32_t v) { level_ = v; }
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& v) { caption_ = v; }
  // Saving and loading reach the private fields through the accessor pairs declared here. The
  // class has no other code for it, so an undeclared field would be lost on the way.
  static void DeclareProperties(TPropertyDeclarer<TTestEntity>& d) {
    d.Integer("Level", &TTestEntity::Level, &TTestEntity::SetLevel, 0);
    d.String("Caption", &TTestEntity::Caption, &TTestEntity::SetCaption);
  }

private:
  int32_t level_ = 0;
  std::string caption_;
};

TEST(OMEntityTest, TextsAndPersistence) {
  std::string text;
  // The static form is the one that can be called without an entity, and it answers a fixed text
  // for null.
  TOMEntity::AsText(nullptr, text);
  EXPECT_EQ(text, "[nil]");
  TTestEntity saved;
  EXPECT_TRUE(saved.Creating);
  TOMEntity::AsText(&saved, text);
  EXPECT_EQ(text, "TTestEntity");
  EXPECT_EQ(saved.Rebind(), &saved);
  EXPECT_FALSE(saved.IsDeleted());

  saved.SetLevel(7);
  saved.SetCaption("Склад №2");
  TObjMaker maker = TObjMaker::CreateNew();
  // The same maker is written and then read, so the round trip needs no extracted object in
  // between.
  saved.SaveToMaker(maker);
  TTestEntity loaded;
  loaded.LoadFromMaker(maker);
  EXPECT_EQ(loaded.Level(), 7);
  EXPECT_EQ(loaded.Caption(), "Склад №2");
  EXPECT_TRUE(TOMEntity::SameEntity(&loaded, &loaded));
  // Both entities now have equal property values and still don't count as the same one, so values
  // alone don't decide.
  EXPECT_FALSE(TOMEntity::SameEntity(&loaded, &saved));
}

}  // namespace
}  // namespace qx
