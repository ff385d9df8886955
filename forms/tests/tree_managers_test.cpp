// The object-model tree managers over the designer's model in a local designer session: which
// items each filter word gives, the roots, element items, disabled and flipped addresses, the
// class mode, the refill that keeps what is still there, and the class hierarchy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_icons.h"
#include "forms/core/tree_managers.h"
#include "forms/tests/designer_model.h"
#include "forms/tests/tree_texts.h"
#include "forms/tests/form_session.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"

namespace qx::test {
namespace {

class TreeManagersTest : public FormSessionFixture {
protected:
  void SetUp() override {
    FormSessionFixture::SetUp();
    StartDesigner();
    model_.Build(DesignerModelTables(), {});
    tree_ = new TQXTree(app_->MainForm());
    tree_->SetParent(app_->MainForm());
    tree_->SetBounds(0, 0, 300, 400);
    manager_ = new TOMTreeManager(app_->MainForm());
    manager_->SetTree(tree_);
  }

  std::unique_ptr<TOMTypeAddr> ClassAddr(const std::string& name) {
    return OMGlobal()->TypeByID(model_.Type(name)->IDT)->Address()->Clone();
  }
  std::unique_ptr<TOMAttrAddr> AttrAddr(const std::string& type, const std::string& name) {
    return OMGlobal()->TypeByID(model_.Type(type)->IDT)->AttrByID(model_.IDA(type, name))->Address()->Clone();
  }
  // The manager over the class (nil: every type) under the word, refilled.
  void Fill(const char* root, uint32_t flags) {
    manager_->Flags = flags;
    manager_->SetRootAddr(root != nullptr ? std::unique_ptr<TCustomValue>(ClassAddr(root)) : nullptr);
    manager_->Refill(nullptr);
  }
  // A fresh tree: a refill keeps the places of the items it finds.
  void Clear() {
    while (Top()->Count() > 0) delete Top()->GetItem(0);
  }
  static const TOMAttrAddr* AttrOf(TQXCustomTreeItem* item) {
    return dynamic_cast<const TOMAttrAddr*>(GetControlEntity(item));
  }
  TQXTreeItemList* Top() const { return tree_->Items(); }

  TModelFixture model_;
  TQXTree* tree_ = nullptr;            // owned by the main window
  TOMTreeManager* manager_ = nullptr;  // owned by the main window
};

TEST_F(TreeManagersTest, EachFilterWordListsExactlyTheAttributesItAdmits) {
  struct Case {
    uint32_t flags;
    const char* root;
    Names items;
  } cases[] = {
      // Superclass links, plain, direct and backward ends, direct embeddings; no read-only sorting.
      {17148, "Фирма", {"Суперкласс_суперобъект", "Название", "Телефоны", "Квартал", "Город_Город", "Адрес_Адрес", "Сотрудник_Сотрудники"}},
      // The same without the Superclass link.
      {17144, "Фирма", {"Название", "Телефоны", "Квартал", "Город_Город", "Адрес_Адрес", "Сотрудник_Сотрудники"}},
      // A backward embedding end: only with 256, which 17400 holds and 17144 does not.
      {17400, "Адрес", {"Улица", "Фирма_Владелец"}},
      {17144, "Адрес", {"Улица"}},
      // Direct ends only, embeddings among them.
      {578000, "Фирма", {"Город_Город", "Адрес_Адрес"}},
      // Plain attributes and single-valued relation ends; no embedding without 128.
      {655944, "Фирма", {"Название", "Телефоны", "Квартал", "Город_Город"}},
      // Direct and backward ends without embeddings.
      {790640, "Фирма", {"Город_Город", "Сотрудник_Сотрудники"}},
      // A word of no effective bit: nothing.
      {65536, "Фирма", {}},
      // Read-only and sorting attributes.
      {2048 | 2, "Фирма", {"[U] Сотрудник_По имени"}},
      {2048, "Фирма", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + " " + c.root);
    Clear();
    Fill(c.root, c.flags);
    EXPECT_EQ(Captions(Top()), c.items);
  }
}

TEST_F(TreeManagersTest, ANilRootListsEveryTypeATypeRootOnlyItsAttributes) {
  Fill(nullptr, 17148);
  ASSERT_EQ(Top()->Count(), OMGlobal()->TypeCount());
  for (int32_t i = 0; i < Top()->Count(); ++i) {
    const auto* type_addr = dynamic_cast<const TOMTypeAddr*>(GetControlEntity(Top()->GetItem(i)));
    ASSERT_NE(type_addr, nullptr);
    EXPECT_EQ(AttrOf(Top()->GetItem(i)), nullptr);
    EXPECT_EQ(type_addr->IDT, i + 1) << "in the model's order";
  }
  EXPECT_EQ(Caption(Top()->GetItem(model_.Type("Маршрут")->IDT - 1)), "Маршрут");
  EXPECT_EQ(Caption(Top()->GetItem(kIDTString - 1)), "строка");
  // Below a class: its attributes, addressed from the class.
  TQXCustomTreeItem* firm = Top()->GetItem(model_.Type("Фирма")->IDT - 1);
  EXPECT_TRUE(firm->GetHasChildren());
  firm->SetExpanded(true);
  ASSERT_NE(Item(firm->Children(), "Название"), nullptr);
  EXPECT_TRUE(AttrOf(Item(firm->Children(), "Название"))->Equals(*AttrAddr("Фирма", "Название")));

  // Selecting by entity or address: the item that shows it, else no selection.
  manager_->SelectValue(OMGlobal()->TypeByID(model_.Type("Город")->IDT));
  ASSERT_NE(manager_->GetSelectedValue(), nullptr);
  EXPECT_TRUE(manager_->GetSelectedValue()->Equals(*ClassAddr("Город")));
  manager_->SelectValue(AttrAddr("Маршрут", "Путь").get());
  EXPECT_EQ(manager_->GetSelectedValue(), nullptr) << "not loaded: its class was never opened";

  Fill("Фирма", 17148);
  ASSERT_GT(Top()->Count(), 0);
  for (int32_t i = 0; i < Top()->Count(); ++i) EXPECT_NE(AttrOf(Top()->GetItem(i)), nullptr) << Caption(Top()->GetItem(i));
}

// An attribute root shows what lies below it; the caller's filter refuses addresses after the
// built-in checks; value 1 adds the relation's kind, elements and multiplicity to its caption.
TEST_F(TreeManagersTest, AnAttributeRootTheCallersFilterAndTheDebugCaptions) {
  manager_->Flags = 17148;
  manager_->SetRootAddr(AttrAddr("Маршрут", "Путь"));
  manager_->Refill(nullptr);
  EXPECT_EQ(Captions(Top()), (Names{"<1>", "<2>"}));

  manager_->OnFilterAddr = [this](const TCustomValue* addr) {
    const auto* attr_addr = dynamic_cast<const TOMAttrAddr*>(addr);
    return attr_addr == nullptr || attr_addr->IDA != model_.IDA("Фирма", "Телефоны");
  };
  Clear();
  Fill("Фирма", 17144 | 1);
  manager_->OnFilterAddr = nullptr;
  EXPECT_EQ(Captions(Top()), (Names{"Название", "Квартал", "Город_Город <rkSingle-[level:0 SVC:0 кратн:1]>",
                                     "Адрес_Адрес <rkEmbedding-[level:0 SVC:0 кратн:1]>",
                                     "Сотрудник_Сотрудники <rkSingle-[level:0 SVC:0 кратн:1]>"}));
  Clear();
  Fill("Маршрут", 17148 | 1);
  EXPECT_EQ(Caption(Item(Top(), "Город_Путь <rkTransfer-[level:0 SVC:2 кратн:2]>")),
            "Город_Путь <rkTransfer-[level:0 SVC:2 кратн:2]>");
}

TEST_F(TreeManagersTest, AnAttributeWithElementsExpandsIntoTheNamedElementsUnlessItsElementsAreRefused) {
  Fill("Фирма", 17148);
  TQXCustomTreeItem* quarter = Item(Top(), "Квартал");
  ASSERT_NE(quarter, nullptr);
  EXPECT_TRUE(quarter->GetHasChildren());
  quarter->SetExpanded(true);
  EXPECT_EQ(Captions(quarter->Children()), (Names{"Первый", "Второй", "Третий"}));
  for (int32_t i = 0; i < quarter->GetChildCount(); ++i) {
    const TOMAttrAddr* element = AttrOf(quarter->Children()->GetItem(i));
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->Elem, i + 1);
    EXPECT_EQ(element->IDA, model_.IDA("Фирма", "Квартал"));
    EXPECT_EQ(element->StepCount(), 0);
    EXPECT_FALSE(quarter->Children()->GetItem(i)->GetHasChildren()) << "a number has no attributes";
  }

  // Refused: a number attribute then has nothing below it, a reference of two elements shows its
  // value type's attributes, each addressed through the reference.
  std::unique_ptr<TOMAttrAddr> quarter_addr = AttrAddr("Фирма", "Квартал");
  std::unique_ptr<TOMAttrAddr> path_addr = AttrAddr("Маршрут", "Путь");
  const std::vector<const TOMAttrAddr*> refused = {quarter_addr.get(), path_addr.get()};
  manager_->NoElementAttrs = &refused;
  Fill("Фирма", 17148);
  EXPECT_FALSE(Item(Top(), "Квартал")->GetHasChildren());
  Fill("Маршрут", 17148 | 4096);
  TQXCustomTreeItem* path = Item(Top(), "Город_Путь");
  ASSERT_NE(path, nullptr);
  path->SetExpanded(true);
  EXPECT_EQ(Captions(path->Children()), (Names{"Суперкласс_суперобъект", "Название", "Фирма_Фирмы", "Договор_Договоры", "Маршрут_Маршруты", "Склад_Склады"}));
  const TOMAttrAddr* name = AttrOf(Item(path->Children(), "Название"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->IDT, model_.Type("Маршрут")->IDT);
  ASSERT_EQ(name->StepCount(), 1);
  EXPECT_EQ(name->Step(1).IDA, model_.IDA("Маршрут", "Путь"));
  EXPECT_EQ(name->IDA, model_.IDA("Город", "Название"));
  EXPECT_EQ(OMGlobal()->AttrByAddr(*name)->Decl->Name, "Название");
  manager_->NoElementAttrs = nullptr;
}

TEST_F(TreeManagersTest, AFlippedReferenceBeginsWithElementMinusOneReportedAsElementZero) {
  std::unique_ptr<TOMAttrAddr> path_addr = AttrAddr("Маршрут", "Путь");
  struct Case {
    bool flipped;
    Names items;
    std::vector<int32_t> elements;
  } cases[] = {
      {false, {"<1>", "<2>"}, {1, 2}},
      {true, {kFlipElementCaption, "<1>", "<2>"}, {-1, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flipped);
    const std::vector<const TOMAttrAddr*> flips = {path_addr.get()};
    manager_->FlipElementAddrs = c.flipped ? &flips : nullptr;
    Clear();
    Fill("Маршрут", 17148);
    TQXCustomTreeItem* path = Item(Top(), "Город_Путь");
    ASSERT_NE(path, nullptr);
    path->SetExpanded(true);
    EXPECT_EQ(Captions(path->Children()), c.items);
    std::vector<int32_t> elements;
    for (int32_t i = 0; i < path->GetChildCount(); ++i) elements.push_back(AttrOf(path->Children()->GetItem(i))->Elem);
    EXPECT_EQ(elements, c.elements);
    // The first element chosen: the item keeps its element, the selection copy says 0 for -1.
    tree_->SetSelected(path->Children()->GetItem(0));
    const TValueList& selected = manager_->GetSelectedAddrs();
    ASSERT_EQ(selected.Count(), 1);
    const auto* copy = dynamic_cast<const TOMAttrAddr*>(selected.Items(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Elem, c.flipped ? 0 : 1);
    EXPECT_EQ(AttrOf(path->Children()->GetItem(0))->Elem, c.elements[0]);
    EXPECT_NE(static_cast<const TCustomValue*>(copy), GetControlEntity(path->Children()->GetItem(0)));
    manager_->FlipElementAddrs = nullptr;
  }
}

TEST_F(TreeManagersTest, ADisabledAddressIsShownOnlyToReachWhatLiesBelowIt) {
  std::unique_ptr<TOMAttrAddr> quarter_addr = AttrAddr("Фирма", "Квартал");
  std::unique_ptr<TOMAttrAddr> name_addr = AttrAddr("Фирма", "Название");
  const std::vector<const TCustomValue*> disabled = {quarter_addr.get(), name_addr.get()};
  manager_->DisabledAddrs = &disabled;
  // Without element items the number attribute has nothing below it: not shown at all.
  Fill("Фирма", 17148 & ~64u);
  EXPECT_EQ(Item(Top(), "Квартал"), nullptr);
  EXPECT_EQ(Item(Top(), "Название"), nullptr);
  ASSERT_NE(Item(Top(), "Телефоны"), nullptr);
  EXPECT_FALSE(Item(Top(), "Телефоны")->GetUnselectable());
  // With them: shown disabled, expandable, its elements enabled.
  Fill("Фирма", 17148);
  EXPECT_EQ(Item(Top(), "Название"), nullptr);
  TQXCustomTreeItem* quarter = Item(Top(), "Квартал");
  ASSERT_NE(quarter, nullptr);
  EXPECT_TRUE(quarter->GetUnselectable());
  EXPECT_TRUE(quarter->GetHasChildren());
  tree_->SetSelected(quarter);
  EXPECT_EQ(manager_->GetSelectedValue(), nullptr) << "a disabled item cannot be selected";
  quarter->SetExpanded(true);
  ASSERT_EQ(quarter->GetChildCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_FALSE(quarter->Children()->GetItem(i)->GetUnselectable());
  manager_->DisabledAddrs = nullptr;
}

TEST_F(TreeManagersTest, InClassModeNoAttributeExpandsAndAnAddressIsSelectedOnce) {
  Fill("Фирма", 17400);
  ASSERT_NE(Item(Top(), "Город_Город"), nullptr);
  EXPECT_TRUE(Item(Top(), "Город_Город")->GetHasChildren()) << "a single reference expands outside class mode";
  manager_->ClassMode = true;
  Fill("Фирма", 17400);
  ASSERT_GT(Top()->Count(), 0);
  for (int32_t i = 0; i < Top()->Count(); ++i) EXPECT_FALSE(Top()->GetItem(i)->GetHasChildren()) << Caption(Top()->GetItem(i));
  TQXCustomTreeItem* city = Item(Top(), "Город_Город");
  TQXCustomTreeItem* name = Item(Top(), "Название");
  tree_->SetSelected(city);
  struct Case {
    TQXCustomTreeItem* item;
    bool allowed;
  } cases[] = {{city, false}, {name, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Caption(c.item));
    bool allow = true;
    manager_->CanSelectItem(c.item, allow);
    EXPECT_EQ(allow, c.allowed);
  }
  // Outside class mode nothing is refused.
  manager_->ClassMode = false;
  bool allow = true;
  manager_->CanSelectItem(city, allow);
  EXPECT_TRUE(allow);
}

// Deleting an attribute and refilling frees exactly its item: every other item is the same object
// in the same place, open items stay open, the selection stays.
TEST_F(TreeManagersTest, ARefillAfterADeletionRemovesExactlyThatItemAndKeepsTheRest) {
  struct Case {
    const char* what;
    const char* root;  // nil: every type, the class opened
  } cases[] = {{"class root", "Фирма"}, {"every type", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh attribute to delete each time.
    TModelTables extra;
    extra.Attrs = {{"Фирма", "Лишний", "строка"}};
    model_.Declare(extra);
    Fill(c.root, 17148);
    TQXTreeItemList* level = Top();
    if (c.root == nullptr) {
      TQXCustomTreeItem* firm = Top()->GetItem(model_.Type("Фирма")->IDT - 1);
      firm->SetExpanded(true);
      level = firm->Children();
    }
    TQXCustomTreeItem* quarter = Item(level, "Квартал");
    quarter->SetExpanded(true);
    TQXCustomTreeItem* element = quarter->Children()->GetItem(1);
    tree_->SetSelected(Item(level, "Город_Город"));
    std::vector<TQXCustomTreeItem*> before;
    for (int32_t i = 0; i < level->Count(); ++i)
      if (Caption(level->GetItem(i)) != "Лишний") before.push_back(level->GetItem(i));
    ASSERT_EQ(before.size() + 1, static_cast<size_t>(level->Count()));
    const int32_t top_count = Top()->Count();
    TQXCustomTreeItem* first_top = Top()->GetItem(0);

    OMGlobal()->BeginChange();
    OMGlobal()->DeleteEntity(AttrAddr("Фирма", "Лишний").get());
    OMGlobal()->EndChange();
    manager_->Refill(nullptr);

    std::vector<TQXCustomTreeItem*> after;
    for (int32_t i = 0; i < level->Count(); ++i) after.push_back(level->GetItem(i));
    EXPECT_EQ(after, before);
    EXPECT_EQ(Item(level, "Лишний"), nullptr);
    EXPECT_EQ(Top()->Count(), c.root == nullptr ? top_count : top_count - 1);
    EXPECT_EQ(Top()->GetItem(0), first_top);
    EXPECT_TRUE(quarter->Expanded());
    EXPECT_EQ(quarter->Children()->GetItem(1), element);
    ASSERT_NE(tree_->GetSelected(), nullptr);
    EXPECT_EQ(Caption(tree_->GetSelected()), "Город_Город");
  }
}

TEST_F(TreeManagersTest, ARefillWithoutATreeIsRefused) {
  TOMTreeManager attrs(nullptr);
  TOMTypeHierarchyTreeManager types(nullptr);
  for (TCustomTreeManager* manager : std::vector<TCustomTreeManager*>{&attrs, &types}) {
    SCOPED_TRACE(manager->ClassName());
    try {
      manager->Refill(nullptr);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Не указано дерево");
    }
  }
  // A tree freed before its manager is forgotten.
  auto* tree = new TQXTree(nullptr);
  attrs.SetTree(tree);
  delete tree;
  EXPECT_EQ(attrs.Tree(), nullptr);
  // A manager freed before its tree leaves it no event of its own; an item of no address that
  // the caller put there does not expand into the model.
  auto manager = std::make_unique<TOMTreeManager>(nullptr);
  manager->SetTree(tree_);
  manager->Flags = 17148;
  manager->Refill(nullptr);
  auto* own = new TQXTreeItem(tree_, "свой", "");
  own->SetHasChildren(true);
  own->SetExpanded(true);
  EXPECT_EQ(own->GetChildCount(), 0);
  manager.reset();
  EXPECT_FALSE(tree_->OnExpanding);
  EXPECT_FALSE(tree_->OnSelecting);
  tree_->Items()->GetItem(0)->SetExpanded(true);
}

TEST_F(TreeManagersTest, TheHierarchyShowsTheDescendantsOfItsRootToTheFullDepth) {
  TOMTypeHierarchyTreeManager types(nullptr);
  types.SetTree(tree_);
  types.Refill(nullptr);
  // The designer's start-up model adds classes of its own beside the standard ones.
  EXPECT_EQ(Captions(Top()), (Names{"Суперкласс", "Стандартный класс", "_____InternalData"}));
  TQXCustomTreeItem* standard = Top()->GetItem(1);
  EXPECT_EQ(Captions(standard->Children()), (Names{"_____Users", "Локальные переменные", "Фирма", "Сотрудник", "Адрес", "Город", "Товар", "Цвет",
                                                      "Поставка", "Склад", "Проект", "Договор", "Отдел", "Маршрут"}));

  // Refused types go with their subtrees; what stays keeps its items.
  TQXCustomTreeItem* firm = standard->Children()->GetItem(2);
  types.OnFilterType = [](TOMType* type) { return type->Decl->Name != "Суперкласс" && type->Decl->Name != "Сотрудник"; };
  types.Refill(nullptr);
  EXPECT_EQ(Captions(Top()), (Names{"Стандартный класс", "_____InternalData"}));
  EXPECT_EQ(Top()->GetItem(0), standard);
  EXPECT_EQ(standard->Children()->GetItem(2), firm);
  EXPECT_EQ(Item(standard->Children(), "Сотрудник"), nullptr);

  // The root itself on top.
  types.ShowRoot = true;
  types.OnFilterType = nullptr;
  types.Refill(nullptr);
  ASSERT_EQ(Captions(Top()), (Names{"Класс"}));
  EXPECT_EQ(Captions(Top()->GetItem(0)->Children()), (Names{"Суперкласс", "Стандартный класс", "_____InternalData"}));

  // Selecting a type opens its ancestors; an address no item shows clears the selection.
  std::unique_ptr<TOMTypeAddr> route = ClassAddr("Маршрут");
  types.SelectType(route.get());
  ASSERT_NE(types.GetSelectedTypeAddr(), nullptr);
  EXPECT_TRUE(types.GetSelectedTypeAddr()->Equals(*route));
  EXPECT_TRUE(tree_->GetSelected()->IsReachable());
  std::unique_ptr<TOMTypeAddr> text = TOMTypeAddr::CreateFor(kIDTString);
  types.SelectType(text.get());
  EXPECT_EQ(types.GetSelectedTypeAddr(), nullptr);
}

}  // namespace
}  // namespace qx::test
