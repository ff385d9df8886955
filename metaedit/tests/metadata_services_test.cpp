// The metadata services the data sources and forms ask for: relation records and counterparts
// through the sockets of the relations' back connections, sortings, attribute addresses as path
// atoms, record routes and captions, moving attribute addresses between classes, and captions of
// every kind of entity. The model is built by hand the way the constructor lays relations out
// (relation_sockets.h).
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/functionals/source_funcs.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "foundation/cells/errors.h"
#include "foundation/identifiers/guid_text.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/sortings.h"
#include "metaedit/persist/addr_convert.h"
#include "metaedit/persist/attr_paths.h"
#include "metaedit/persist/entity_captions.h"
#include "metaedit/tests/hand_built_model.h"
#include "metaedit/tests/relation_sockets.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/value_physic.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "model/om/om_startup.h"
#include "model/om/om_vars.h"

namespace qx {
namespace {

using testing::g_configurations;

// Type identifiers of the fixture's model.
enum : int32_t { kString = 1, kLogic, kRoot, kFirm, kPerson, kEmployee, kStore, kDept, kBranch };
// Attribute identifiers.
enum : int32_t {
  // Identifiers follow the order in which SetUp adds attributes. The root's Тип, Удален and Объект
  // take 1, 2 and 3, so the own attributes of every class below it start at 4. The same number
  // therefore means different attributes in different classes: 4 is Название in Фирма, Имя in
  // Персона and Адрес in Склад.
  kObject = 3,
  kFirmName = 4, kStaff, kByName, kByActive, kStores,  // Фирма
  kPersonName = 4, kEmployer, kActive,                 // Персона (and Сотрудник)
  // Сотрудник first receives Имя, Работодатель and Активен as 4, 5 and 6, which puts its only own
  // attribute at 7. Adding an attribute to Персона before the Inherit call in SetUp would shift
  // this number.
  kTimesheet = 7,                                      // Сотрудник
  kAddress = 4, kOwner, kStoreDept,                    // Склад
  // kDeptHole is a slot with no attribute in it. It still uses up number 5, so Телефон becomes 6
  // and the end of the accordance 7.
  kCode = 4, kDeptHole, kPhone, kDeptStore            // Отдел (Филиал: the first two)
};

// Holds one small model with each relation shape the services distinguish: a single relation with
// two sortings on its list end, an embedding with named elements, and an accordance. An inherited
// class, a class with an empty slot and a misleading socket cover the lookups that go wrong most
// easily. SetUp builds it anew for each test, so a test may change names, key types or sockets
// without affecting the others.
class MetaServicesTest : public testing::HandBuiltModelTest {
protected:
  void SetUp() override {
    HandBuiltModelTest::SetUp();
    // The order of the Type calls fixes the values of the type enum: Строка is 1, Логика 2, Класс
    // 3, and so on up to Филиал, 9. A new type has to go after the last one, or the enum must
    // change with it.
    Type("Строка", tkcAtomic);
    Type("Логика", tkcAtomic);
    TType* root = Type("Класс", tkcClass);
    Attr(root, "Тип", T(kString), PhysicSingle);
    Attr(root, "Удален", T(kLogic), PhysicSingle);
    object_ = Attr(root, "Объект", root, PhysicOutside);
    TType* firm = Type("Фирма", tkcClass, root);
    TType* person = Type("Персона", tkcClass, root);
    // Created while Персона holds only what it got from the root, so the attributes added to
    // Персона further down are not in it yet. The Inherit call below brings them in.
    TType* employee_placeholder = Type("Сотрудник", tkcClass, person);
    TType* store = Type("Склад", tkcClass, root);
    TType* dept = Type("Отдел", tkcClass, root);

    Attr(firm, "Название", T(kString), PhysicSingle);
    // The four descriptor bytes are what RelationRecord returns later. The second is the
    // relation's kind and the third its direction: 0 at the direct end, 1 at the back end. Here
    // the list of people is the back end of Персона's Работодатель.
    TAttr* staff = Attr(firm, "Сотрудники", person, PhysicMulti2Outside, RelationDescriptor(1, rkSingle, 1, 1));
    // Differs from Сотрудники only in the last descriptor byte, 2 instead of 1. That is enough for
    // the attribute to count as a sorting and no longer as a relation, although it points to the
    // same class with the same physic.
    TAttr* by_name = Attr(firm, "sort_by_Имя", person, PhysicMulti2Outside, RelationDescriptor(1, rkSingle, 1, 2));
    by_name->KeyType = T(kString);
    // Read back as UMark by TSorting::CreateFromAttr. The other sorting goes without the flag, so
    // both outcomes are covered.
    by_name->SetFlag(kAttrKeyUnique, true);
    TAttr* by_active =
        Attr(firm, "filter_by_Активен", person, PhysicMulti2Outside, RelationDescriptor(1, rkSingle, 1, 2));
    TAttr* stores = Attr(firm, "Склады", store, 0x80, RelationDescriptor(3, rkEmbedding, 0, 1));
    // Elements are counted from 1, so the names belong to elements 1, 2 and 3. The empty name in
    // the middle is deliberate: captions must fall back to "<2>" there instead of showing nothing.
    stores->ElementCount = 3;
    stores->ElementNames.Add("Главный");
    stores->ElementNames.Add("");
    stores->ElementNames.Add("Резерв");

    TAttr* name = Attr(person, "Имя", T(kString), PhysicSingle);
    TAttr* employer = Attr(person, "Работодатель", firm, PhysicOutside, RelationDescriptor(1, rkSingle, 0, 1));
    TAttr* active = Attr(person, "Активен", T(kLogic), PhysicSingle);
    // Has to come after Персона's three attributes and before Табель. Run earlier, it would miss
    // some of them; run after Табель, the own attribute would already have taken number 4.
    Inherit(employee_placeholder, person);
    Attr(employee_placeholder, "Табель", T(kString), PhysicSingle);

    Attr(store, "Адрес", T(kString), PhysicSingle);
    TAttr* owner = Attr(store, "Владелец", firm, PhysicOutside, RelationDescriptor(3, rkEmbedding, 1, 1));
    Attr(dept, "Шифр", T(kString), PhysicSingle);
    // Reserves number 5 without an attribute behind it, for the check that a slot shared by two
    // classes is not enough to make an address valid.
    dept->Attrs->AddSlot(amrsHole, nullptr);
    // Placed between the hole and Телефон so that Филиал shares just Шифр and the hole with its
    // parent. Moving this line changes which slots the two classes have in common.
    Type("Филиал", tkcClass, dept);
    Attr(dept, "Телефон", T(kString), PhysicSingle);
    // An accordance: both ends connected.
    TAttr* store_dept = Attr(store, "Отдел", dept, PhysicOutside, RelationDescriptor(1, rkAccordance, 0, 1));
    TAttr* dept_store = Attr(dept, "Склад", store, PhysicOutside, RelationDescriptor(1, rkAccordance, 1, 1));

    // A socket that looks like a back-connection end but sits in an inherited slot ahead of the
    // real one: the base slot wins.
    TSocket* decoy = testing::AddTestSocket(firm->Attrs->ByID(kFirmName), skTrpSet, svOut);
    // Neither of the decoy's links leads to Сотрудники, and the socket itself sits on Название. A
    // lookup that took it for Работодатель's main socket could not arrive at kStaff, so the
    // relation tests would fail at once.
    testing::LinkTestSocket(decoy, 0, object_, nullptr);
    testing::LinkTestSocket(decoy, 1, stores, nullptr);
    employer->Sockets->AddSlot(srsInherited, decoy);

    BackConnection(employer, staff);
    BackConnection(stores, owner);
    // The direct end's own connection first: its get step comes before the set step of the other
    // end's connection.
    BackConnection(dept_store, store_dept);
    BackConnection(store_dept, dept_store);
    // The functional decides how the parameter attribute is read back: the context comparison
    // makes Имя the sorting's key, while the logic locker on the next line makes Активен its
    // locker. The trailing 2 there is the list element, which stays 0 when left out.
    Sorting(by_name, staff, employer, std::make_unique<TOutFunc_AtomEqualContext>(), name);
    Sorting(by_active, staff, employer, std::make_unique<TOutFunc_EqualWithLogicLocker>(), active, 2);

    StartFacade();
  }
  // Passes object_ along, so it can be called only after SetUp has created the root's Объект
  // attribute.
  void BackConnection(TAttr* direct, TAttr* back) { testing::AddTestBackConnection(direct, back, object_); }
  void Sorting(TAttr* sort, TAttr* base_list, TAttr* direct, std::unique_ptr<TFunctional> out_func, TAttr* param,
               int32_t list_element = 0) {
    testing::AddTestSortingConnection(sort, base_list, direct, object_, std::move(out_func), param, list_element);
  }

  // The root's Объект attribute, which each connection and the decoy socket need as a link target.
  // It belongs to the model; this is just a pointer kept for the helpers.
  TAttr* object_ = nullptr;
};

// --- relations ---

TEST_F(MetaServicesTest, RelationRecordsAndKinds) {
  struct Case {
    int32_t idt, ida;
    std::array<uint8_t, 4> record;
    // The flags overlap but are not the same. A sorting is a reference without being a relation,
    // and it is not a relation list either, even though it is built on one. An embedding's direct
    // end is a relation but no list, despite its three elements.
    bool relation, sorting, reference, relation_list;
  };
  const Case cases[] = {
      {kPerson, kEmployer, {1, rkSingle, 0, 1}, true, false, true, false},
      {kFirm, kStaff, {1, rkSingle, 1, 1}, true, false, true, true},
      {kEmployee, kEmployer, {1, rkSingle, 0, 1}, true, false, true, false},  // inherited slot
      {kFirm, kByName, {1, rkSingle, 1, 2}, false, true, true, false},
      {kFirm, kStores, {3, rkEmbedding, 0, 1}, true, false, true, false},
      {kStore, kOwner, {3, rkEmbedding, 1, 1}, true, false, true, false},
      {kPerson, kPersonName, {0, 0, 0, 0}, false, false, false, false},
  };
  TMetaConstructor& constructor = *GetMetaConstructor();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.idt) + "." + std::to_string(c.ida));
    const TAttr* attr = A(c.idt, c.ida);
    EXPECT_EQ(constructor.RelationRecord(c.idt, c.ida), c.record);
    // Kind and direction are checked against bytes 1 and 2 of the expected record, so the cases
    // need no columns of their own for them. For Имя, which has no relation, both come out as 0.
    EXPECT_EQ(TMetaConstructor::RelationKind(attr), c.record[1]);
    EXPECT_EQ(TMetaConstructor::RelationDirection(attr), c.record[2]);
    EXPECT_EQ(TMetaConstructor::IsRelationAttr(attr), c.relation);
    EXPECT_EQ(TMetaConstructor::IsSortingAttr(attr), c.sorting);
    EXPECT_EQ(TMetaConstructor::IsReferenceAttr(attr), c.reference);
    EXPECT_EQ(TMetaConstructor::IsRelationList(attr), c.relation_list);
  }
  // Beyond the model: an empty record, not an error.
  EXPECT_EQ(constructor.RelationRecord(99, 1), (std::array<uint8_t, 4>{}));
  EXPECT_EQ(constructor.RelationRecord(kFirm, 99), (std::array<uint8_t, 4>{}));
  // The partner link alone makes a reference attribute.
  A(kPerson, kActive)->PairedAttr = A(kFirm, kStaff);
  EXPECT_TRUE(TMetaConstructor::IsReferenceAttr(A(kPerson, kActive)));
  A(kPerson, kActive)->PairedAttr = nullptr;
}

TEST_F(MetaServicesTest, OppositeAttributesBothWays) {
  struct Case {
    int32_t idt, ida;
    int32_t opposite_idt, opposite_ida;
    // The attribute reached by going to the counterpart and back again. For a relation that is the
    // starting attribute. A sorting shares Работодатель as its counterpart with the base list, and
    // the way back leads to that list: kByName goes to kEmployer and returns to kStaff.
    int32_t back_ida;
  };
  const Case cases[] = {
      {kPerson, kEmployer, kFirm, kStaff, kEmployer},
      {kFirm, kStaff, kPerson, kEmployer, kStaff},
      {kEmployee, kEmployer, kFirm, kStaff, kEmployer},  // inherited from Персона
      {kFirm, kStores, kStore, kOwner, kStores},
      {kStore, kOwner, kFirm, kStores, kOwner},
      {kFirm, kByName, kPerson, kEmployer, kStaff},  // a sorting comes back to its base list
      {kFirm, kByActive, kPerson, kEmployer, kStaff},
      {kStore, kStoreDept, kDept, kDeptStore, kStoreDept},
      {kDept, kDeptStore, kStore, kStoreDept, kDeptStore},
  };
  TMetaConstructor& constructor = *GetMetaConstructor();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.idt) + "." + std::to_string(c.ida));
    EXPECT_EQ(constructor.OppositeAttrIDByIDT(c.idt, c.ida), c.opposite_ida);
    EXPECT_EQ(constructor.OppositeAttrIDByAddr(*TAttrAddr::CreateFromKeys(c.idt, c.ida)), c.opposite_ida);
    TType* opposite_type = nullptr;
    // The type arrives through the third argument, which starts as null here so that a leftover
    // from an earlier case cannot pass for an answer.
    EXPECT_EQ(constructor.GetOppositeAttr(T(c.idt), c.ida, opposite_type), A(c.opposite_idt, c.opposite_ida));
    EXPECT_EQ(opposite_type, T(c.opposite_idt));
    // The expected attribute is looked up in the starting class, not in the class that declares
    // it. For Сотрудник this is its own inherited slot of Работодатель.
    EXPECT_EQ(constructor.GetBackAttr(T(c.idt), c.ida), A(c.idt, c.back_ida));
    EXPECT_EQ(constructor.CounterpartIDA(c.idt, c.ida), c.opposite_ida);
  }
  // The decoy in the inherited slot comes first but the base slot's socket answers.
  EXPECT_EQ(constructor.MainRefSocket(T(kPerson), kEmployer)->SetA, A(kFirm, kStaff));
}

TEST_F(MetaServicesTest, AttributesWithoutCounterpart) {
  // A relation record without its back connection, as a half-made relation leaves it.
  TAttr* half = Attr(T(kDept), "Фирма", T(kFirm), PhysicOutside, RelationDescriptor(1, rkSingle, 0, 1));
  TMetaConstructor& constructor = *GetMetaConstructor();
  EXPECT_EQ(constructor.OppositeAttrIDByIDT(kDept, half->IDA), 0);
  // The same missing connection is reported in two ways. The calls that return an identifier
  // answer 0, while GetOppositeAttr, which has to hand back an attribute and its type, raises.
  // Callers that may meet a half-made relation should use the former.
  EXPECT_EQ(RaisedText([&] {
              TType* type = nullptr;
              constructor.GetOppositeAttr(T(kDept), half->IDA, type);
            }),
            "Оппозитный атрибут не получен");
  EXPECT_EQ(constructor.CounterpartIDA(kDept, half->IDA), 0);
  // Not a reference at all: refused by the constructor, none for the wrappers.
  EXPECT_EQ(RaisedText([&] { constructor.OppositeAttrIDByIDT(kPerson, kPersonName); }), "атрибут не является ссылочным");
  EXPECT_EQ(RaisedText([&] { constructor.MainRefSocket(T(kPerson), kPersonName); }), "атрибут не является ссылочным");
  EXPECT_EQ(constructor.CounterpartIDA(kPerson, kPersonName), 0);
  // An unknown attribute is an error here, unlike in RelationRecord, which answers an empty record
  // for it.
  EXPECT_EQ(RaisedText([&] { constructor.OppositeAttrIDByIDT(kPerson, 99); }), "Атрибут не найден");
}

TEST_F(MetaServicesTest, InstallingTheConstructorAnswersTheWrappers) {
  // The fixture leaves the constructor installed, as the other tests rely on it without any setup
  // of their own. Taking it away shows that the wrappers work through it: the wrapper itself is
  // still found, and only its relation questions raise.
  MetaConstructorFinalize();
  TOMAttr* employer = OMGlobal()->TypeByID(kPerson)->AttrByID(kEmployer);
  EXPECT_EQ(RaisedText([&] { employer->IsRelation(); }), "конструктор метаданных не установлен");
  EXPECT_EQ(RaisedText([&] { employer->OppositeAttr(); }), "конструктор метаданных не установлен");
  EXPECT_EQ(RaisedText([&] { RequireMetaConstructor(); }), "конструктор метаданных не установлен");

  // The wrapper fetched before is used again without being looked up anew, so installing a
  // constructor has to take effect on wrappers that already exist.
  MetaConstructorInitialize();
  EXPECT_TRUE(employer->IsRelation());
  EXPECT_TRUE(employer->IsDirect());
  EXPECT_EQ(employer->RelKind(), rkSingle);
  // Compares wrapper pointers, so the counterpart must be the very object that AttrByID returns
  // and not a second wrapper for the same attribute.
  EXPECT_EQ(employer->OppositeAttr(), OMGlobal()->TypeByID(kFirm)->AttrByID(kStaff));
  TOMAttr* staff = OMGlobal()->TypeByID(kFirm)->AttrByID(kStaff);
  EXPECT_TRUE(staff->IsBackward());
  EXPECT_EQ(staff->OppositeAttr(), employer);
  EXPECT_EQ(staff->MainRelationAttr(), employer);
  TOMAttr* sorting = OMGlobal()->TypeByID(kFirm)->AttrByID(kByName);
  EXPECT_FALSE(sorting->IsRelation());
  EXPECT_TRUE(sorting->IsReadOnly());
  EXPECT_FALSE(OMGlobal()->TypeByID(kPerson)->AttrByID(kPersonName)->IsRelation());
  // Where the constructor's own lookup raises for an attribute that is no reference, the wrapper
  // answers null.
  EXPECT_EQ(OMGlobal()->TypeByID(kPerson)->AttrByID(kPersonName)->OppositeAttr(), nullptr);
  EXPECT_EQ(OMGlobal()->TypeByID(kPerson)->FindLinkAttrTo(OMGlobal()->TypeByID(kFirm)), employer);
  // Deletions run in sessions of their own, which this model has none of.
  EXPECT_EQ(RaisedText([&] { employer->Delete(); }), "сессии изменения метаданных не подключены");
}

// --- sortings ---

TEST_F(MetaServicesTest, SortingsReadBackAndFound) {
  // Goes the opposite way to the Sorting helper: from the finished connection back to base list,
  // element class, key and locker. Name comes from the attribute, UMark from its unique-key flag.
  std::unique_ptr<TSorting> by_name = TSorting::CreateFromAttr(T(kFirm), kByName);
  ASSERT_NE(by_name, nullptr);
  EXPECT_EQ(by_name->BaseListAttr(), A(kFirm, kStaff));
  EXPECT_EQ(by_name->ElementClass(), T(kPerson));
  EXPECT_EQ(by_name->Key().Attr, A(kPerson, kPersonName));
  EXPECT_EQ(by_name->Key().Type, T(kPerson));
  EXPECT_EQ(by_name->Locker().Attr, nullptr);
  EXPECT_TRUE(by_name->UMark);
  EXPECT_EQ(by_name->Name, "sort_by_Имя");
  std::unique_ptr<TSorting> by_active = TSorting::CreateFromAttr(T(kFirm), kByActive);
  EXPECT_EQ(by_active->Key().Attr, nullptr);
  EXPECT_EQ(by_active->Locker().Attr, A(kPerson, kActive));
  EXPECT_FALSE(by_active->UMark);
  EXPECT_EQ(by_name->ListElement, 0);
  EXPECT_EQ(by_active->ListElement, 2);
  // Сотрудники points to the same class but is a plain relation list, so there is no sorting to
  // describe and the result is null instead of an error.
  EXPECT_EQ(TSorting::CreateFromAttr(T(kFirm), kStaff), nullptr);

  struct Case {
    const char* what;
    // A 0 in locker or key stands for passing null, and a 0 in found for no match. Real
    // identifiers start at 1, so 0 is free for this.
    int32_t base_list, locker, key;
    int32_t found;
  };
  const Case cases[] = {
      {"key", kStaff, 0, kPersonName, kByName},
      {"locker", kStaff, kActive, 0, kByActive},
      {"key and locker", kStaff, kActive, kPersonName, 0},
      {"another key", kStaff, 0, kActive, 0},
      {"another list", kStores, 0, kPersonName, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The search wants an exact fit. Key and locker together find nothing, because one sorting has
    // only the key and the other only the locker. Активен as a key finds nothing either, since
    // kByActive uses it as a locker.
    TAttr* found = FindSortingAttr(T(kFirm), A(kFirm, c.base_list), c.locker == 0 ? nullptr : A(kPerson, c.locker),
                                   c.key == 0 ? nullptr : A(kPerson, c.key));
    EXPECT_EQ(found, c.found == 0 ? nullptr : A(kFirm, c.found));
  }
  // With neither a key nor a locker nothing is left to search by, which is raised as an error and
  // not reported as no match.
  EXPECT_EQ(RaisedText([&] { FindSortingAttr(T(kFirm), A(kFirm, kStaff), nullptr, nullptr); }),
            "(KeyAttr = nil) and (FilterAttr = nil)");
}

TEST_F(MetaServicesTest, ListKeyAttributes) {
  // For a sorting the key attribute comes from its own connection. Персона has no primary
  // attribute at this point, so that cannot be the source of the answer.
  EXPECT_EQ(ListKeyAttr(T(kFirm), kByName), kPersonName);
  // A relation list keyed by its value type's class-name attribute.
  A(kFirm, kStaff)->KeyType = T(kString);
  T(kPerson)->PrimaryAttr = A(kPerson, kPersonName);
  EXPECT_EQ(ListKeyAttr(T(kFirm), kStaff), kPersonName);
  // Without a key type, and for a single value: none.
  A(kFirm, kStaff)->KeyType = nullptr;
  // The primary attribute is still set here, so the 0 shows that the missing key type alone is
  // enough to leave the list without a key attribute.
  EXPECT_EQ(ListKeyAttr(T(kFirm), kStaff), 0);
  EXPECT_EQ(ListKeyAttr(T(kPerson), kEmployer), 0);
}

// --- attribute addresses ---

std::unique_ptr<TOMAttrAddr> Addr(int32_t idt, std::vector<TOMPathStep> steps, int32_t ida, int32_t elem) {
  // The final attribute and element go in at creation; the steps are the attributes passed on the
  // way, in walking order. Addr(kPerson, {{kEmployer, 0}}, kFirmName, 0) thus reads: from a person
  // through the employer to the firm's name. Nothing here looks into the model, so addresses with
  // identifiers that do not exist can be built as well.
  auto addr = TOMAttrAddr::CreateFor(idt, ida, elem);
  for (const TOMPathStep& step : steps) addr->AddStep(step.IDA, step.Elem);
  return addr;
}

// Needs no fixture, because these conversions work on the numbers alone. The class number 40
// belongs to no model and just has to survive the round trip.
TEST(AttrPathsTest, AddressesAsPathsAndRoutes) {
  struct Case {
    std::vector<TOMPathStep> steps;
    int32_t ida, elem, offset;
    std::string key_text;
    // Four numbers for each attribute on the way: its identifier, 2 for a step or 1 for the final
    // attribute, the element plus one, and a last number that is 1 for steps and the offset plus
    // one at the end. Step 12 with element 2, then attribute 7, gives 12, 2, 3, 1 and 7, 1, 1, 1.
    // In the fourth case element 4 and offset 5 become 5 and 6.
    std::vector<int32_t> route;
  };
  const Case cases[] = {
      {{}, 7, 0, 0, "7", {7, 1, 1, 1}},
      {{}, 7, 3, 2, "7:3", {7, 1, 4, 3}},
      {{{12, 2}}, 7, 0, 0, "12:2.7", {12, 2, 3, 1, 7, 1, 1, 1}},
      {{{12, 0}, {5, 1}}, 9, 4, 5, "12.5:1.9:4", {12, 2, 1, 1, 5, 2, 2, 1, 9, 1, 5, 6}},
      // An element from outside at the top of the range wraps instead of overflowing.
      {{}, 7, INT32_MAX, 0, "7:2147483647", {7, 1, INT32_MIN, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key_text);
    std::unique_ptr<TOMAttrAddr> addr = Addr(40, c.steps, c.ida, c.elem);
    std::unique_ptr<TAtomPath> path = OMAddrToAtomPath(*addr);
    // The address keeps its final attribute apart from the steps, while the path holds it as a
    // step like the others, hence one more.
    ASSERT_EQ(path->StepCount(), static_cast<int32_t>(c.steps.size()) + 1);
    EXPECT_EQ(path->LastAttr(), static_cast<uint32_t>(c.ida));
    EXPECT_EQ(path->LastElement(), c.elem);
    // Element 0 is left out of the text, other elements follow after a colon: steps 12 and 5:1
    // before 9:4 give "12.5:1.9:4".
    EXPECT_EQ(AddrToKeyPathText(*addr), c.key_text);
    // The class has to be given again, since a path carries only attributes and elements.
    std::unique_ptr<TOMAttrAddr> back = AtomPathToAttrAddr(40, *path);
    EXPECT_TRUE(back->Equals(*addr));
    // The offset is no part of the address, so it is passed separately and does not survive in the
    // path.
    EXPECT_EQ(AttrAddrRoute(*addr, c.offset), c.route);
  }
  // An empty path gives an address without attribute, which is not valid.
  EXPECT_FALSE(IsValidAddr(AtomPathToAttrAddr(40, TAtomPath()).get()));
  // Appending to a text joins with ".".
  std::string text = "1";
  AtomPathToText(*OMAddrToAtomPath(*Addr(40, {}, 2, 5)), text);
  EXPECT_EQ(text, "1.2:5");
}

TEST_F(MetaServicesTest, AttributeCaptions) {
  struct Case {
    // The owning pointer cannot be copied, so the cases have to stay a plain array, whose elements
    // are initialised in place. A vector filled from a braced list would have to copy them.
    std::unique_ptr<TOMAttrAddr> addr;
    std::string text;
  };
  Case cases[] = {
      {Addr(kPerson, {}, kPersonName, 0), "Имя"},
      {Addr(kPerson, {}, kPersonName, 3), "Имя:3"},  // no element names, no embedding
      {Addr(kPerson, {{kEmployer, 0}}, kFirmName, 0), "Фирма(Работодатель).Название"},
      {Addr(kFirm, {}, kStores, 3), "Склад(Склады):Резерв"},  // named element of a flagged attribute
      {Addr(kFirm, {}, kStores, 2), "Склад(Склады):<2>"},     // unnamed element
      {Addr(kStore, {}, kOwner, 1), "Фирма(Владелец):Главный"},  // the direct end's element names
      {Addr(kEmployee, {{kEmployer, 0}, {kStores, 1}}, kAddress, 0),
       "Фирма(Работодатель).Склад(Склады):Главный.Адрес"},
  };
  // An atomic attribute shows just its name, a reference its value class with the attribute in
  // brackets. Element numbers become names where the attribute or, for an embedding's back end,
  // the direct end has them: Владелец has none of its own, so element 1 takes "Главный" from
  // Склады.
  for (Case& c : cases) EXPECT_EQ(AttrAddrToText(*c.addr), c.text);
  A(kFirm, kStaff)->Name.clear();
  // With no attribute name the brackets go too, and the value class stands alone.
  EXPECT_EQ(AttrAddrToText(*Addr(kFirm, {}, kStaff, 0)), "Персона");
  auto portable = Addr(kPerson, {}, kPersonName, 0);
  portable->IsText = true;
  portable->Text = "\"Персона\".\"Имя\"";
  // A text-only address is shown by its text exactly as stored, quotes included; its identifiers,
  // though valid here, are not consulted.
  EXPECT_EQ(AttrAddrToText(*portable), "\"Персона\".\"Имя\"");
  EXPECT_EQ(AttrAddrToText(*Addr(0, {}, kPersonName, 0)), "");
}

TEST_F(MetaServicesTest, ElementCaptionsFromTheEndThatNamesThem) {
  // Both ends get a name for element 1, and the names differ, so the caption tells which end it
  // was taken from.
  A(kPerson, kEmployer)->ElementNames.Add("Первый");
  A(kFirm, kStaff)->ElementNames.Add("Свой");
  TOMType* firm = OMGlobal()->TypeByID(kFirm);
  TOMType* store = OMGlobal()->TypeByID(kStore);
  struct Case {
    TOMAttr* attr;
    int32_t elem;
    // The form is value class, underscore, attribute, then the element. Element 0 adds nothing,
    // and an element without a name shows as "<n>". Владелец's element 1 is "<1>" here, although
    // AttrAddrToText calls it "Главный": this function takes names from the other end only for the
    // single relation.
    std::string caption;
  };
  const Case cases[] = {
      // The backward end of a single relation names its elements after the direct end.
      {firm->AttrByID(kStaff), 1, "Персона_Сотрудники:Первый"},
      {firm->AttrByID(kStaff), 2, "Персона_Сотрудники:<2>"},
      {firm->AttrByID(kStaff), 0, "Персона_Сотрудники"},
      // The backward end of an embedding keeps its own names; so does a direct end.
      {store->AttrByID(kOwner), 1, "Фирма_Владелец:<1>"},
      {firm->AttrByID(kStores), 3, "Склад_Склады:Резерв"},
  };
  for (const Case& c : cases) EXPECT_EQ(AttrElementCaption(*c.attr, c.elem), c.caption) << c.caption;
}

// --- moving addresses between classes ---

TEST_F(MetaServicesTest, AttributesValidInOtherClasses) {
  struct Case {
    int32_t a, ida, b;
    // The attribute itself has to be shared, not just its number. Название is 4 in Фирма and
    // Персона also has a 4, yet the answer is false, because that one is Имя. Объект comes from
    // the common root and is valid in both. An unknown class gives false, not an error.
    bool valid;
  };
  const Case cases[] = {
      {kPerson, kPersonName, kPerson, true},
      {kPerson, kPersonName, kEmployee, true},    // inherited by the child
      {kEmployee, kPersonName, kPerson, true},    // declared in the parent
      {kEmployee, kTimesheet, kPerson, false},    // the child's own
      {kFirm, kFirmName, kPerson, false},         // only the common root is shared
      {kFirm, kObject, kPerson, true},
      {kFirm, kFirmName, 99, false},
      {kBranch, kCode, kDept, true},
      {kBranch, kDeptHole, kDept, false},  // the slot the classes share is a hole
  };
  for (const Case& c : cases)
    EXPECT_EQ(AttrValidInType(c.a, c.ida, c.b), c.valid) << c.a << "." << c.ida << " in " << c.b;
}

TEST_F(MetaServicesTest, RetargetingAttributeAddresses) {
  auto employee = TOMTypeAddr::CreateFor(kEmployee);
  auto person = TOMTypeAddr::CreateFor(kPerson);
  auto dept = TOMTypeAddr::CreateFor(kDept);

  // Valid in the other class: the same path from there.
  std::unique_ptr<TOMAttrAddr> moved = RetargetAttrAddr(*Addr(kPerson, {{kEmployer, 0}}, kFirmName, 2), *employee);
  ASSERT_NE(moved, nullptr);
  EXPECT_FALSE(moved->IsText);
  // Only the starting class changes; the step, the final attribute and its element 2 are carried
  // over as they were.
  EXPECT_TRUE(moved->Equals(*Addr(kEmployee, {{kEmployer, 0}}, kFirmName, 2)));

  // Not there: a text-only address that names the path by UIDs.
  std::unique_ptr<TOMAttrAddr> portable = RetargetAttrAddr(*Addr(kEmployee, {}, kTimesheet, 0), *person);
  ASSERT_NE(portable, nullptr);
  EXPECT_TRUE(portable->IsText);
  EXPECT_FALSE(IsValidAddr(portable.get()));
  EXPECT_EQ(portable->Text, "\"Сотрудник\".\"Табель\"");
  // IDT and IDA hold UIDs in a portable address, not the model identifiers they hold otherwise.
  // Code must look at IsText before using them for a lookup.
  EXPECT_EQ(portable->IDT, static_cast<int32_t>(T(kEmployee)->UID));
  EXPECT_EQ(portable->IDA, static_cast<int32_t>(A(kEmployee, kTimesheet)->UID));

  std::unique_ptr<TOMAttrAddr> through = RetargetAttrAddr(*Addr(kPerson, {{kEmployer, 2}}, kStores, 3), *dept);
  ASSERT_NE(through, nullptr);
  // A step through a relation adds a dash and the class it leads to, followed by its element. A
  // final reference is written as "@" with its value class, where the atomic Табель above is
  // written by its own name. So employer element 2 and then Склады element 3 give "Фирма":2 and
  // @"Склад":3.
  EXPECT_EQ(through->Text, "\"Персона\"-\"Фирма\":2.@\"Склад\":3");
  ASSERT_EQ(through->StepCount(), 1);
  // Steps are turned into UIDs as well, but elements stay plain numbers.
  EXPECT_EQ(through->Step(1).IDA, static_cast<int32_t>(A(kPerson, kEmployer)->UID));
  EXPECT_EQ(through->Step(1).Elem, 2);
  EXPECT_EQ(through->IDA, static_cast<int32_t>(A(kFirm, kStores)->UID));

  // Not applicable.
  EXPECT_EQ(RetargetAttrAddr(*Addr(kPerson, {}, kPersonName, 0), *person), nullptr);
  // Null also comes back for an address without an attribute, for a target without a class, and
  // for an address that is already text-only. A caller has to read null as nothing to move, not as
  // a failed conversion.
  EXPECT_EQ(RetargetAttrAddr(*Addr(kPerson, {}, 0, 0), *employee), nullptr);
  EXPECT_EQ(RetargetAttrAddr(*Addr(kPerson, {}, kPersonName, 0), *TOMTypeAddr::CreateFor(0)), nullptr);
  std::unique_ptr<TOMAttrAddr> text_only = Addr(kPerson, {}, kPersonName, 0);
  text_only->IsText = true;
  EXPECT_EQ(RetargetAttrAddr(*text_only, *employee), nullptr);
}

TEST_F(MetaServicesTest, PortableTexts) {
  TAddrConverter converter;
  auto type_addr = TOMTypeAddr::CreateFor(kPerson);
  type_addr->AddStep(kEmployer, 0);
  type_addr->AddStep(kFirmName, 0);  // not a relation: adds nothing
  EXPECT_EQ(converter.PortableText(*type_addr), "\"Персона\"-\"Фирма\"");
  // The path goes on in the value type of a step that is no relation, as the UIDs are found: a
  // string has no attribute to step through.
  auto through_string = TOMTypeAddr::CreateFor(kPerson);
  through_string->AddStep(kPersonName, 0);
  through_string->AddStep(kEmployer, 0);
  EXPECT_EQ(RaisedText([&] { converter.PortableText(*through_string); }), "Атрибут не найден в классе");
  // Without a name the form's GUID in hexadecimal takes the name's place in the text, so an
  // unnamed form can still be told from its neighbours.
  const TGUID unnamed = DeclareForm(kFirm, 0xA1B2C3D4, "", ftClass, fkObject);
  const TGUID named = DeclareForm(kFirm, 7, "Карточка", ftClass, fkObject);
  std::unique_ptr<TOMAddr> portable = converter.ToPortable(*TOMFormAddr::CreateFor(kFirm, unnamed));
  EXPECT_TRUE(portable->IsText);
  EXPECT_EQ(portable->Text, "Фирма.\"" + GUIDToHex(unnamed) + "\"");
  // The result keeps the kind of the address passed in, which is what makes the downcast valid.
  // The form's GUID is carried over unchanged, while the class identifier becomes a UID.
  EXPECT_EQ(static_cast<TOMFormAddr&>(*portable).FormGUID, unnamed);
  EXPECT_EQ(static_cast<TOMFormAddr&>(*portable).IDT, static_cast<int32_t>(T(kFirm)->UID));
  EXPECT_EQ(converter.PortableText(*TOMFormAddr::CreateFor(kFirm, named)), "Фирма.\"Карточка\"");
  EXPECT_EQ(RaisedText([&] { converter.ToPortable(*TOMVarAddr::CreateFor(1)); }), "Неподдерживаемый тип адреса");
  // Табель is number 7 and Персона ends at 6, so the step is not found in the starting class.
  EXPECT_EQ(RaisedText([&] { converter.ToPortable(*Addr(kPerson, {{kTimesheet, 0}}, kFirmName, 0)); }),
            "Атрибут не найден в классе");
}

// --- captions ---

class TTestSource : public TObject, public IEntityDataSource {
public:
  // The source is handed over as a plain TObject, so GetEntityCaption has to find the interface on
  // the object by itself before it can ask for this text.
  void GetCaption(std::string& text) const override { text = "Сотрудники фирмы"; }
};

class TOtherEntity : public TOMEntity {
public:
  // An entity of no known kind and without an address. It is refused with a different message from
  // an object that is no entity at all.
  TCustomValue* GetAddr() override { return nullptr; }
};

TEST_F(MetaServicesTest, CaptionsOfEachKind) {
  auto var = std::make_unique<TOMGlobalVar>();
  var->SetName("Итог");
  // Ownership passes to the global object. As the first variable of the model it gets identifier
  // 1, which var_addr below relies on.
  OMGlobal()->AddVar(std::move(var));
  TOMForm form;
  form.OwnerType = OMGlobal()->TypeByID(kFirm);
  // The declaration has no name, so the caption is put together from type, kind and owner class.
  form.OwnDecl = std::make_unique<TFormDecl>();
  form.OwnDecl->FormType = ftReport;
  form.OwnDecl->FormKind = fkList;
  auto text_only = TOMTypeAddr::CreateFor(kFirm);
  text_only->IsText = true;
  text_only->Text = "\"Фирма\"";
  TTestSource source;
  auto type_addr = TOMTypeAddr::CreateFor(kFirm);
  auto attr_addr = Addr(kPerson, {{kEmployer, 0}}, kFirmName, 0);
  auto var_addr = TOMVarAddr::CreateFor(1);
  auto form_addr = TOMFormAddr::CreateFor(kStore, DeclareForm(kStore, 9, "", ftFolder, fkObject));
  // A constant feeding Активен, and a parameter socket beside it.
  TAttr* active = A(kPerson, kActive);
  TSocket* constant = testing::AddTestSocket(active, skConstant, svIn);
  std::unique_ptr<TFunctional> value = TFunctional::Create(TAtomConstSourceFunc::StaticClass(), active, 0);
  // Has to happen before the functional is moved into the socket on the next line, after which
  // value is empty. The caption of the constant socket is this text.
  static_cast<TAtomConstSourceFunc&>(*value).SetPropertyValue(1, TAtomString::CreateFrom("Да"));
  constant->SetSrcFunc(std::move(value));
  // Gets no source functional, so there is neither a constant nor a route to show and its caption
  // stays empty.
  TSocket* param = testing::AddTestSocket(active, skParam, svIn);
  TOMAttr* active_wrapper = OMGlobal()->TypeByID(kPerson)->AttrByID(kActive);

  struct Case {
    const char* what;
    // Plain pointers without ownership: the addresses, the form and the source above must stay
    // alive until the loop is done.
    const TObject* entity;
    std::string caption;
  };
  const Case cases[] = {
      {"nil", nullptr, ""},
      {"type address", type_addr.get(), "Фирма"},
      {"type wrapper", OMGlobal()->TypeByID(kStore), "Склад"},
      {"attribute path", attr_addr.get(), "Фирма(Работодатель).Название"},
      {"attribute wrapper", OMGlobal()->TypeByID(kPerson)->AttrByID(kEmployer), "Фирма(Работодатель)"},
      {"text-only address", text_only.get(), "\"Фирма\""},
      {"variable address", var_addr.get(), "Итог"},
      {"form", &form, "Списковый отчет класса \"Фирма\""},
      {"form address", form_addr.get(), "Объектная папка класса \"Склад\""},
      // A main socket shows the route its value comes along.
      {"main socket", OMGlobal()->TypeByID(kFirm)->AttrByID(kStaff)->SocketByID(1), "  «-  Персона_Сотрудники"},
      {"constant socket", active_wrapper->SocketByID(constant->IDS), "Да"},
      {"parameter socket", active_wrapper->SocketByID(param->IDS), ""},
      {"data source", &source, "Сотрудники фирмы"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetEntityCaption(c.entity), c.caption) << c.what;

  TOtherEntity other;
  TObject plain;
  EXPECT_EQ(RaisedText([&] { GetEntityCaption(&other); }), "Недопустимая сущность");
  EXPECT_EQ(RaisedText([&] { GetEntityCaption(&plain); }), "Недопустимый тип сущности Ent");
  // An address of a known kind that leads nowhere, such as attribute 99 or class 99, ends in the
  // same error as a foreign object. Only null gives an empty caption.
  EXPECT_EQ(RaisedText([&] { GetEntityCaption(Addr(kPerson, {}, 99, 0).get()); }), "Недопустимый тип сущности Ent");
  EXPECT_EQ(RaisedText([&] { GetEntityCaption(TOMTypeAddr::CreateFor(99).get()); }), "Недопустимый тип сущности Ent");
  EXPECT_EQ(RaisedText([&] { GetEntityCaption(TOMDObjAddr::CreateForObject(5).get()); }), "Недопустимый тип сущности Ent");
}

TEST_F(MetaServicesTest, DefaultFormsOfAClass) {
  auto person = TOMTypeAddr::CreateFor(kPerson);
  auto employee = TOMTypeAddr::CreateFor(kEmployee);
  auto firm = TOMTypeAddr::CreateFor(kFirm);
  auto none = TOMTypeAddr::CreateFor(0);
  const TGUID person_list = DeclareForm(kPerson, 1, "Люди", ftClass, fkList, 1);
  const TGUID person_edit = DeclareForm(kPerson, 2, "Карточка", ftClass, fkObject, 2);
  const TGUID employee_edit = DeclareForm(kEmployee, 3, "Табель", ftClass, fkObject, 3);
  // A list form, but a report, and declared first. The fallback must pass over it because it looks
  // for class forms only.
  const TGUID firm_report = DeclareForm(kFirm, 4, "Отчет", ftReport, fkList, 1);
  DeclareForm(kFirm, 5, "Старый", ftClass, fkList, 2, true);
  const TGUID firm_list = DeclareForm(kFirm, 6, "Фирмы", ftClass, fkList, 3);
  const TGUID firm_object = DeclareForm(kFirm, 7, "Фирма", ftClass, fkObject, 4);
  TFormTypeDecl person_defaults;
  person_defaults.ListFormGUID = person_list;
  person_defaults.EditFormGUID = person_edit;
  SetDefaultForms(kPerson, person_defaults);
  // Sets just the edit form, so the search for a list form has to go on to the parent's defaults.
  TFormTypeDecl employee_defaults;
  employee_defaults.EditFormGUID = employee_edit;
  SetDefaultForms(kEmployee, employee_defaults);
  TFormTypeDecl firm_defaults;
  firm_defaults.NewFormGUID.D1 = 99;  // names no form
  SetDefaultForms(kFirm, firm_defaults);

  // Turns a missing form into "nil", so that the cases can compare texts and a null result is
  // never dereferenced.
  auto guid_of = [](const TOMForm* form) { return form == nullptr ? std::string("nil") : GUIDToHex(form->FormGUID); };
  struct Case {
    const TOMTypeAddr* addr;
    int32_t purpose;
    std::string form;
  };
  const Case cases[] = {
      {employee.get(), 1, GUIDToHex(employee_edit)},  // the class's own
      {employee.get(), 2, GUIDToHex(person_list)},    // its parent's
      {person.get(), 1, GUIDToHex(person_edit)},
      // No default anywhere: the first live class form of the purpose's kind.
      {firm.get(), 3, GUIDToHex(firm_list)},
      {firm.get(), 2, GUIDToHex(firm_list)},
      {firm.get(), 0, GUIDToHex(firm_object)},  // a default that names no form counts as none
      {firm.get(), 4, "nil"},
      {none.get(), 1, "nil"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(guid_of(FindDefaultClassForm(*c.addr, c.purpose)), c.form) << c.addr->IDT << "/" << c.purpose;
  // Zeros put no condition on type or kind, so the first declared form is found, here the report.
  // With both given, both must match one form: Фирма has a report and an object form, but no
  // report that is an object form.
  EXPECT_EQ(guid_of(FindClassForm(*firm, 0, 0)), GUIDToHex(firm_report));
  EXPECT_EQ(guid_of(FindClassForm(*firm, ftReport, fkObject)), "nil");
}

TEST_F(MetaServicesTest, FormCaptions) {
  struct Case {
    uint8_t type, kind;
    std::string caption;
  };
  const Case cases[] = {
      {ftClass, fkObject, "Объект класса \"Фирма\""},
      {ftClass, fkList, "Список класса \"Фирма\""},
      {ftReport, fkObject, "Объектный отчет класса \"Фирма\""},
      {ftReport, fkList, "Списковый отчет класса \"Фирма\""},
      {ftConstruct, fkObject, "Конструкторская форма \"Фирма\""},
      {ftConstruct, fkList, "Конструкторская форма \"Фирма\""},
      {ftFolder, fkObject, "Объектная папка класса \"Фирма\""},
      {ftFolder, fkList, "Списковая папка класса \"Фирма\""},
      {ftDesktop, fkObject, ""},
      {ftConstructDesktop, fkList, ""},
      {ftClass, fkNone, ""},
  };
  for (const Case& c : cases) {
    TFormDecl decl;
    decl.FormType = c.type;
    decl.FormKind = c.kind;
    // The casts are for the failure message: an 8-bit number would be printed as a character.
    EXPECT_EQ(FormDeclCaption(kFirm, decl), c.caption) << int(c.type) << "/" << int(c.kind);
    decl.Name = "Карточка";
    // A name wins over the composed caption in every case, including the desktop types and the
    // missing kind, for which nothing can be composed.
    EXPECT_EQ(FormDeclCaption(kFirm, decl), "Карточка");
  }
}

TEST_F(MetaServicesTest, FormsMadeInAClass) {
  std::unique_ptr<TOMFormAddr> made = CreateClassForm(*OMGlobal()->TypeByID(kStore), "", ftReport, fkList);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->IDT, kStore);
  // The address is the caller's copy, and the form is one of the class's forms at once.
  TOMForm* form = OMGlobal()->FormByAddr(*made);
  ASSERT_NE(form, nullptr);
  // Compares the two pointers, not the contents, through the common base type. Were they the same
  // object, the caller's pointer would destroy the form's own address.
  EXPECT_NE(static_cast<TCustomValue*>(made.get()), form->GetAddr());
  EXPECT_EQ(FindClassForm(*TOMTypeAddr::CreateFor(kStore), ftReport, fkList), form);
  EXPECT_EQ(GetEntityCaption(made.get()), "Списковый отчет класса \"Склад\"");
  std::unique_ptr<TOMFormAddr> named = CreateClassForm(*OMGlobal()->TypeByID(kStore), "Остатки", ftClass, fkObject);
  // Two forms made in one class must get distinct addresses, otherwise the first caption and the
  // second could not be told apart.
  EXPECT_FALSE(named->Equals(*made));
  EXPECT_EQ(GetEntityCaption(named.get()), "Остатки");
}

// A string atom's descendant counts as a string.
class TAtomLongText : public TAtomString {
public:
  static TAtomClass Class() { return AtomClassOf<TAtomLongText>(); }
  // Overridden together with the static Class(), so that an instance reports the descendant's
  // class and not the one inherited from TAtomString. AtomClassKind must then walk up to the
  // ancestor to arrive at 1.
  TAtomClass ClassType() const override { return Class(); }
};

TEST_F(MetaServicesTest, AtomClassKinds) {
  struct Case {
    TAtomClass cls;
    // 1 for strings, 2 for floats, 3 for dates, times and events, and 0 for the rest, including no
    // class at all.
    int32_t kind;
  };
  const Case cases[] = {
      {TAtomString::Class(), 1}, {TAtomLongText::Class(), 1}, {TAtomFloat::Class(), 2},
      {TAtomDate::Class(), 3},   {TAtomTime::Class(), 3},     {TAtomEvent::Class(), 3},
      {TAtomLogic::Class(), 0},  {TAtomIndex::Class(), 0},    {nullptr, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AtomClassKind(c.cls), c.kind) << (c.cls == nullptr ? "nil" : c.cls->ClassName());
  EXPECT_EQ(TypeAtomClassKind(nullptr), 0);
  // A bare type outside the model is enough, as only its atom class is looked at.
  TType typed;
  typed.AtomClass = TAtomDate::Class();
  EXPECT_EQ(TypeAtomClassKind(&typed), 3);
  EXPECT_EQ(TypeAtomClassKind(T(kFirm)), 0);  // a class has no atom class
}

TEST_F(MetaServicesTest, ReadOptionsOfOutgoingFunctionals) {
  struct Case {
    // A set bit switches its property off: 0x80 and 0x20 clear the first two fields, and 0x08
    // turns the interval into a simple value. 0xA8 is exactly these three, so it reads like 0xFF,
    // while 0x57 has none of them and reads like 0x00.
    uint8_t options;
    TValuePhysicRec read;
  };
  // Only bits 0x80, 0x20 and 0x08 count, each when it is clear.
  const Case cases[] = {
      {0x00, {1, 1, vmInside, vcInterval}},
      {0x80, {0, 1, vmInside, vcInterval}},
      {0x20, {1, 0, vmInside, vcInterval}},
      {0x08, {1, 1, vmInside, vcSimple}},
      {0xA8, {0, 0, vmInside, vcSimple}},
      {0x57, {1, 1, vmInside, vcInterval}},
      {0xFF, {0, 0, vmInside, vcSimple}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OutFuncFlagsToReadOptions(c.options), PackValuePhysic(c.read)) << int(c.options);
  // The loop compares with PackValuePhysic and would not notice if the packing itself changed.
  // This line pins the packed number, 0x94.
  EXPECT_EQ(OutFuncFlagsToReadOptions(0x00), 0x80 | 0x10 | 0x04);
}

}  // namespace
}  // namespace qx
