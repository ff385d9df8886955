// The link rules of data sources over a small model: the references offered for an object and a
// list link, relations expanded per element, addresses collected once, the masters a directory
// offers, the list relations of a class and the classes that link to one.
#include "formdesigner/placing/ds_link_rules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "forms/tests/form_session.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {
namespace {

using Names = std::vector<std::string>;

// Tests ask the rules about classes taken from OMGlobal(), so SetUp builds the model before any
// test can call Class or Source. Sources are handed out as raw pointers and owned by owned_; it is
// declared after model_, so they are destroyed before the model.
class DSLinkRulesTest : public FormSessionFixture {
protected:
  void SetUp() override {
    FormSessionFixture::SetUp();
    StartDesigner();
    TModelTables t;
    t.Classes = {{"Фирма"}, {"Сотрудник"}, {"Адрес"}, {"Город"}, {"Маршрут"}, {"Склад"}};
    t.Attrs = {{"Фирма", "Название", "строка"}, {"Сотрудник", "Имя", "строка"}, {"Склад", "Место", "Город"},
               {"Склад", "Копия", "Город"}};
    // A row gives a class, its attribute, the class it leads to and the back-end attribute there:
    // Сотрудник.Фирма leads to one firm, and Фирма.Сотрудники is the other end, a list. The
    // expected texts of the tests are built from these names, so a renamed end changes them too.
    t.Relations = {{"Сотрудник", "Фирма", "Фирма", "Сотрудники"},
                   {"Фирма", "Адрес", "Адрес", "Владелец", rkEmbedding, true},
                   {"Фирма", "Город", "Город", "Фирмы"},
                   {"Маршрут", "Путь", "Город", "Маршруты", rkTransfer, false, 3}};
    t.Sortings = {{"Фирма", "По имени", "Сотрудники", "Имя"}};
    model_.Build(t, {});
    // The tables make transfers of two elements; the route's relation is widened to three, and the
    // copy of the store's place is given relation role 2.
    for (const char* end : {"Маршрут.Путь", "Город.Маршруты"}) {
      const std::string text = end;
      const size_t dot = text.find('.');
      TAttr* attr = model_.Attr(text.substr(0, dot), text.substr(dot + 1));
      // The element count sits in the low byte of X1: the mask clears those eight bits, the OR
      // puts 3 there and the higher bits stay. Both ends get the same count, since the cases
      // expect elements 1 to 3 from Маршрут.Путь and from Город.Маршруты alike.
      attr->X1 = (attr->X1 & ~int64_t{0xFF}) | 3;
    }
    TAttr* copy = model_.Attr("Склад", "Копия");
    // The role takes bits 24 to 31. The constants are int64_t because 0xFF shifted by 24 does not
    // fit a 32-bit int, and the inverted mask must also keep the upper half of X1.
    copy->X1 = (copy->X1 & ~(int64_t{0xFF} << 24)) | (int64_t{2} << 24);
  }
  TOMType* Class(const std::string& name) { return OMGlobal()->TypeByID(model_.Type(name)->IDT); }
  // "Class.attr" or "Class.attr:n" for each address.
  Names Texts(const TAttrAddrList& list) {
    Names names;
    for (const auto& addr : list) {
      // The class name printed is that of the type owning the attribute, which is not read from
      // the address itself. Element 0 means no element and gets no suffix.
      TOMAttr* attr = OMGlobal()->TypeByID(addr->IDT)->AttrByID(addr->IDA);
      std::string text = attr->OwnerType->Decl->Name + "." + attr->Decl->Name;
      if (addr->Elem != 0) text += ":" + std::to_string(addr->Elem);
      names.push_back(text);
    }
    return names;
  }
  // A null cls leaves the source without a class address. The caller must not delete the result:
  // the fixture owns it.
  TClDataSource* Source(const std::string& name, const char* cls, bool is_list) {
    auto* source = new TClDataSource(nullptr);
    source->SetName(name);
    if (cls != nullptr) source->SetClassAddr(TOMTypeAddr::CreateFor(model_.Type(cls)->IDT));
    source->SetIsList(is_list);
    owned_.emplace_back(source);
    return source;
  }

  TModelFixture model_;
  std::vector<std::unique_ptr<TClDataSource>> owned_;
};

TEST_F(DSLinkRulesTest, TheReferencesOfferedForAnObjectAndAListLink) {
  // The kind of link decides which end qualifies. Фирма to Сотрудник has only the list
  // Фирма.Сотрудники, so it gives one reference for a list link and none for an object link; the
  // opposite direction is the mirror image. A relation with elements gives one reference per
  // element.
  struct Case {
    const char* master;
    const char* slave;
    bool for_list;
    Names refs;
  } cases[] = {
      {"Сотрудник", "Фирма", false, {"Сотрудник.Фирма"}},
      {"Фирма", "Сотрудник", true, {"Фирма.Сотрудники"}},
      {"Фирма", "Сотрудник", false, {}},
      {"Сотрудник", "Фирма", true, {}},
      {"Фирма", "Адрес", false, {"Фирма.Адрес:1"}},
      {"Маршрут", "Город", false, {"Маршрут.Путь:1", "Маршрут.Путь:2", "Маршрут.Путь:3"}},
      {"Склад", "Город", false, {"Склад.Место"}},  // the copy of role 2 skipped
      {"Город", "Маршрут", true, {"Город.Маршруты:1", "Город.Маршруты:2", "Город.Маршруты:3"}},
      {"Сотрудник", "Город", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.master) + " -> " + c.slave + (c.for_list ? " list" : " object"));
    TAttrAddrList list;
    CollectLinkRefs(Class(c.master), Class(c.slave), c.for_list, list);
    EXPECT_EQ(Texts(list), c.refs);
    CollectLinkRefs(Class(c.master), Class(c.slave), c.for_list, list);
    EXPECT_EQ(Texts(list), c.refs) << "collected again: nothing offered twice";
  }
  TAttrAddrList list;
  // With element 2 already in the list, collecting keeps it in front and appends 1 and 3.
  // Addresses are therefore told apart by element as well as by attribute.
  list.push_back(TOMAttrAddr::CreateFor(model_.Type("Маршрут")->IDT, model_.IDA("Маршрут", "Путь"), 2));
  CollectLinkRefs(Class("Маршрут"), Class("Город"), false, list);
  EXPECT_EQ(Texts(list), (Names{"Маршрут.Путь:2", "Маршрут.Путь:1", "Маршрут.Путь:3"}));
  // A null master adds nothing and leaves the collected three in place.
  CollectLinkRefs(nullptr, Class("Город"), false, list);
  EXPECT_EQ(list.size(), 3u);
}

TEST_F(DSLinkRulesTest, TheMastersADirectoryOffers) {
  TDSArray directory;
  TClDataSource* firm = Source("Фирмы", "Фирма", true);
  TClDataSource* staff = Source("Люди", "Сотрудник", true);
  TClDataSource* no_class = Source("Пусто", nullptr, false);
  TClDataSource* city = Source("Город", "Город", false);
  TClDataSource* route = Source("Маршрут", "Маршрут", false);
  // Index 3 stays empty, so collecting has to step over a gap as well as over a source without a
  // class; neither may show up among the masters.
  directory.Put(1, firm);
  directory.Put(2, staff);
  directory.Put(4, no_class);
  directory.Put(5, city);
  directory.Put(6, route);
  // The sources named Ф are not in the directory, so firm, of the same class, is expected for
  // them. In the first case staff is the asking source and drops out. The null source lifts the
  // choice between object and list link.
  struct Case {
    const char* what;
    const char* cls;
    TClDataSource* source;
    std::vector<TClDataSource*> masters;
  } cases[] = {
      {"a list of employees: the firm through its back end, itself left out", "Сотрудник", staff, {firm}},
      {"an object of a firm: through the employee's reference", "Фирма", Source("Ф", "Фирма", false), {firm, staff}},
      {"a list of firms: the city through its back end", "Фирма", Source("Ф", "Фирма", true), {firm, city}},
      {"a city without a source: either kind of link", "Город", nullptr, {firm, city, route}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TCustomDataSource*> masters;
    CollectPossibleMasters(Class(c.cls), &directory, c.source, masters);
    // The range constructor turns the pointers into base-class pointers, as the two vector types
    // do not convert. The comparison includes order, which is that of the directory indexes.
    EXPECT_EQ(masters, std::vector<TCustomDataSource*>(c.masters.begin(), c.masters.end()));
  }
}

TEST_F(DSLinkRulesTest, ListRelationsAndLinkingClasses) {
  EXPECT_TRUE(HasListRelation(Class("Сотрудник"))) << "the firm's back end is a list";
  EXPECT_TRUE(HasListRelation(Class("Адрес"))) << "its super-object reference, whose back end is a list";
  EXPECT_FALSE(HasListRelation(nullptr));
  std::vector<TOMType*> linking;
  // Фирма links through Фирма.Город and Маршрут through Путь, which has three elements but names
  // its class once.
  GetLinkingClasses(Class("Город"), linking);
  Names names;
  for (TOMType* type : linking) names.push_back(type->Decl->Name);
  EXPECT_EQ(names, (Names{"Суперкласс", "Фирма", "Маршрут"})) << "a plain reference (Склад.Место) links nothing";
}

TEST_F(DSLinkRulesTest, AChangedLinkReferenceGivesMatchingMasterAndSlaveReferences) {
  TClDataSource* city = Source("Город", "Город", false);
  TClDataSource* routes = Source("Маршруты", "Маршрут", true);
  auto addr = [this](const char* cls, const char* name, int32_t elem) {
    return TOMAttrAddr::CreateFor(model_.Type(cls)->IDT, model_.IDA(cls, name), elem);
  };
  TDSLink* link = routes->AddLink(city, addr("Город", "Маршруты", 1).get(), true);
  ASSERT_NE(link, nullptr);
  // The cases run in sequence on one link, so each starts from the references the previous one
  // left, and the last must clear both. The third leads to Фирма though the slave source is of
  // Маршрут: the slave reference follows the relation, not the source's class.
  struct Case {
    const char* what;
    std::unique_ptr<TOMAttrAddr> ref;
    Names slave;
  } cases[] = {
      {"the second element", addr("Город", "Маршруты", 2), {"Маршрут.Путь:2"}},
      {"the third element", addr("Город", "Маршруты", 3), {"Маршрут.Путь:3"}},
      {"a reference of no element", addr("Город", "Фирмы", 0), {"Фирма.Город"}},
      {"no reference", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLinkRef(*link, c.ref.get());
    TAttrAddrList slave;
    if (link->SlaveRefAddr() != nullptr) slave.push_back(link->SlaveRefAddr()->Clone());
    EXPECT_EQ(Texts(slave), c.slave);
    if (c.ref == nullptr) {
      EXPECT_EQ(link->MasterRefAddr(), nullptr);
    } else {
      ASSERT_NE(link->MasterRefAddr(), nullptr);
      EXPECT_TRUE(link->MasterRefAddr()->Equals(*c.ref));
    }
  }
}

TEST_F(DSLinkRulesTest, TheCreationStateFollowsTheClassTheMasterAndTheReference) {
  // Type is -1 for unset, 0 for an object, 1 for a list. A reference found between master and
  // class dictates the type, overriding the earlier one: 0 becomes 1 for employees under a firm, 1
  // becomes 0 for a city under a route. Without a reference only an unset type changes, to a list.
  struct Case {
    const char* what;
    const char* master;
    const char* cls;
    int32_t type_before;
    Names ref;
    int32_t type;
    bool ref_enabled;
    bool type_choosable;
  } cases[] = {
      {"no class: type unset, nothing to choose", nullptr, nullptr, 0, {}, -1, false, false},
      {"a class without a master: an unset type becomes a list", nullptr, "Фирма", -1, {}, 1, true, true},
      {"an object type stays", nullptr, "Фирма", 0, {}, 0, true, true},
      {"a firm under an employee: its single reference, an object", "Сотрудник", "Фирма", -1, {"Сотрудник.Фирма"}, 0,
       true, false},
      {"employees under a firm: the back end, a list", "Фирма", "Сотрудник", 0, {"Фирма.Сотрудники"}, 1, true, false},
      {"a city under a route: the first element", "Маршрут", "Город", 1, {"Маршрут.Путь:1"}, 0, true, false},
      {"no reference links them", "Сотрудник", "Город", -1, {}, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDSCreateState state;
    state.Type = c.type_before;
    std::unique_ptr<TOMTypeAddr> cls = c.cls != nullptr ? TOMTypeAddr::CreateFor(model_.Type(c.cls)->IDT) : nullptr;
    UpdateDSCreateState(c.master != nullptr ? Class(c.master) : nullptr, cls.get(), state);
    TAttrAddrList ref;
    if (state.Ref != nullptr) ref.push_back(state.Ref->Clone());
    EXPECT_EQ(Texts(ref), c.ref);
    EXPECT_EQ(state.Type, c.type);
    EXPECT_EQ(state.RefEnabled, c.ref_enabled);
    EXPECT_EQ(state.TypeChoosable, c.type_choosable);
  }
}

}  // namespace
}  // namespace qx::test
