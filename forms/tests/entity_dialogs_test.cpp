// The entity selection dialogs and the type and precision combos over the designer's model in a
// local designer session: what each offers, when Ok can be pressed, what it answers and who owns
// that answer, the stored placement option, and pictures of the entity dialog and the types combo.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/entity_icons.h"
#include "forms/core/tree_managers.h"
#include "forms/core/type_combos.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/designer_model.h"
#include "forms/tests/tree_texts.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx::test {
namespace {

// Drives the dialogs from inside their own modal loops: a step is queued on later_, the dialog is
// executed, and the step then inspects or operates the widgets, copies what it saw into locals and
// ends the loop. The expectations mostly run after Execute returns, on those locals and on the
// dialog's answer. Names go through model_ to ids and from there to the live types and attributes
// of OMGlobal, so SetUp builds the model before a test looks anything up. The combos are placed on
// the main form instead and need no loop.
class EntityDialogsTest : public FormSessionFixture {
protected:
  void SetUp() override {
    FormSessionFixture::SetUp();
    StartDesigner();
    model_.Build(DesignerModelTables(), {});
    later_ = new TLater(app_->MainForm());
    later_->SetBounds(0, 0, 1, 1);
    later_->SetParent(app_->MainForm());
  }

  template <class D>
  std::unique_ptr<D> NewDialog() {
    // Only the construction is inside the layout scope; it closes before the dialog gets its
    // parent. The dialog has no owner component, so the returned holder is the one that frees it,
    // and a test must keep what the dialog points to alive longer than this holder.
    std::unique_ptr<D> dialog;
    {
      TLayoutScope scope;
      dialog.reset(new D(nullptr));
    }
    dialog->SetParent(app_->GetMainPanel());
    return dialog;
  }
  // A types combo on the main form over the basic types, focused and dropped down.
  TOMTypesCombo* DroppedTypesCombo() {
    // Owned by the main form, so the callers do not delete it. The order matters: the items are
    // filled before the list drops, the focus is set before it as well, and the messages are
    // pumped last so that a caller finds the drop-down settled.
    auto* combo = new TOMTypesCombo(app_->MainForm());
    combo->SetParent(app_->MainForm());
    combo->SetBounds(20, 20, 220, 24);
    combo->Refill();
    combo->SetFocus();
    combo->DropDown();
    Application->ProcessMessages();
    return combo;
  }
  // Executes the dialog; inside its modal loop the step runs, then Ok (confirm) or Cancel.
  template <class D>
  bool Run(D& dialog, std::function<void()> step, bool confirm = true) {
    // Queued before Execute, because Execute does not return until the modal loop ends. The step
    // is captured by value and the dialog by reference; the dialog outlives the call since Run
    // waits for it.
    later_->Run([&dialog, step, confirm] {
      if (step) step();
      // A disabled Ok ends the dialog with result 2, the same as a cancel, so the loop cannot hang
      // waiting for it. A test that asked to confirm then gets false from Run, which is how the
      // case with nothing offered is told from the others.
      if (confirm && dialog.OkAction()->Enabled())
        dialog.OkAction()->Execute();
      else
        dialog.SetModalResult(2);
    });
    return dialog.Execute();
  }

  // The name must be declared in the model: the result of the lookup is dereferenced at once.
  TOMType* Type(const std::string& name) { return OMGlobal()->TypeByID(model_.Type(name)->IDT); }
  // A clone, not the attribute's own address, so a test may set Elem on it to build an expected
  // value without changing the model.
  std::unique_ptr<TOMAttrAddr> AttrAddr(const std::string& type, const std::string& name) {
    return Type(type)->AttrByID(model_.IDA(type, name))->Address()->Clone();
  }

  TModelFixture model_;
  TLater* later_ = nullptr;  // owned by the main window
};

TEST_F(EntityDialogsTest, TheSelectDialogOffersTheCallersEntitiesAndOkNeedsOne) {
  struct Case {
    const char* what;
    std::vector<TOMEntity*> items;
    Names shown;
  } cases[] = {
      {"nothing offered", {}, {}},
      {"a class, an attribute, a type",
       {Type("Город"), Type("Фирма")->AttrByID(model_.IDA("Фирма", "Название")), OMGlobal()->TypeByID(kIDTString)},
       {"Город", "Название", "строка"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto dialog = NewDialog<TOMSelectDialog>();
    // The dialog gets a pointer to the case's own vector. The table is declared outside the loop
    // and the dialog inside it, so the vector is still there when the dialog goes.
    dialog->Items = &c.items;
    Names shown;
    // Starts as the opposite of what the empty case expects, so a step that never ran fails there;
    // in the other case the empty list of captions gives it away.
    bool ok_enabled = true;
    std::unique_ptr<TCustomValue> chosen_in_loop;
    const bool confirmed = Run(*dialog, [&] {
      shown = Captions(dialog->Tree()->Items());
      ok_enabled = dialog->OkAction()->Enabled();
    });
    EXPECT_EQ(dialog->GetCaptionContainer()->Text(), "Выбор");
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(ok_enabled, !c.items.empty());
    EXPECT_EQ(confirmed, !c.items.empty());
    if (!c.items.empty()) {
      ASSERT_NE(dialog->GetSelectedValue(), nullptr);
      // Nobody selects an item in the step, so this is the dialog's own initial choice. It is
      // compared by value with the address of the first entity offered.
      EXPECT_TRUE(dialog->GetSelectedValue()->Equals(*c.items[0]->GetAddr())) << "the first item selected";
    } else {
      EXPECT_EQ(dialog->GetSelectedValue(), nullptr);
    }
  }
}

// The attribute of three elements is shown but cannot be chosen; each of its elements can.
TEST_F(EntityDialogsTest, TheEntityDialogOffersTheElementsOfAnArrayAttributeNotTheAttribute) {
  auto dialog = NewDialog<TOMSelectEntityDialog>();
  dialog->TreeManager()->SetRootAddr(Type("Фирма")->Address()->Clone());
  // Each flag starts as the opposite of the expected value. If the attribute is not found the step
  // returns early, and the checks below fail on these values instead of passing by accident.
  struct Seen {
    bool attr_enabled = true;
    Names elements;
    std::vector<bool> elements_enabled;
    bool ok_on_attr = true;
    bool ok_on_element = false;
  } seen;
  ASSERT_TRUE(Run(*dialog, [&] {
    TQXTree* tree = dialog->Tree();
    TQXCustomTreeItem* quarter = Item(tree->Items(), "Квартал");
    if (quarter == nullptr) return;
    seen.attr_enabled = !quarter->GetUnselectable();
    tree->SetSelected(quarter);
    seen.ok_on_attr = dialog->OkAction()->Enabled();
    // Must come before the children are read: the elements are collected when the item opens.
    quarter->SetExpanded(true);
    seen.elements = Captions(quarter->Children());
    for (int32_t i = 0; i < quarter->GetChildCount(); ++i)
      seen.elements_enabled.push_back(!quarter->Children()->GetItem(i)->GetUnselectable());
    // The last selection made in the step is the one Run confirms with Ok. Elements are numbered
    // from 1 while child items are indexed from 0, so this second child, at index 1, gives Elem 2
    // in the answer.
    tree->SetSelected(Item(quarter->Children(), "Второй"));
    seen.ok_on_element = dialog->OkAction()->Enabled();
  }));
  EXPECT_EQ(dialog->GetCaptionContainer()->Text(), "Выбор сущности");
  EXPECT_EQ(dialog->TreeManager()->Flags, 17148u);
  EXPECT_FALSE(seen.attr_enabled);
  EXPECT_FALSE(seen.ok_on_attr);
  EXPECT_EQ(seen.elements, (Names{"Первый", "Второй", "Третий"}));
  EXPECT_EQ(seen.elements_enabled, (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(seen.ok_on_element);
  const auto* chosen = dynamic_cast<const TOMAttrAddr*>(dialog->GetSelectedAddr());
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->IDA, model_.IDA("Фирма", "Квартал"));
  EXPECT_EQ(chosen->Elem, 2);
  // The answer is the item's own address.
  EXPECT_EQ(static_cast<const TCustomValue*>(chosen), GetControlEntity(dialog->Tree()->GetSelected()));

  struct AddrCase {
    const char* what;
    std::unique_ptr<TCustomValue> addr;
    bool enabled;
  } cases[] = {
      {"a class", Type("Фирма")->Address()->Clone(), true},
      {"a plain attribute", AttrAddr("Фирма", "Название"), true},
      {"an attribute of elements as a whole", AttrAddr("Фирма", "Квартал"), false},
      {"nil", nullptr, false},
  };
  for (const AddrCase& c : cases) EXPECT_EQ(TOMSelectEntityDialog::IsAddrEnabled(c.addr.get()), c.enabled) << c.what;
}

// ChooseAttribute answers a copy of its own: freeing it with the caller's holder after the dialog
// and its items are gone is neither a use after free nor a double free under the sanitizer.
TEST_F(EntityDialogsTest, ChooseAttributeHandsTheCallerACopyThatOutlivesTheDialog) {
  // Kept only to compare pointers after the call. The item it belonged to is gone by then, so it
  // must not be dereferenced.
  const TCustomValue* item_addr = nullptr;
  // Run cannot be used here because ChooseAttribute creates and executes the dialog itself. The
  // step has to be queued first and then find the dialog among the modal ones.
  later_->Run([&] {
    auto* dialog = FindModal<TOMSelectEntityDialog>(app_->MainForm());
    if (dialog == nullptr) return;
    TQXCustomTreeItem* quarter = Item(dialog->Tree()->Items(), "Квартал");
    quarter->SetExpanded(true);
    // Index 2 is the third child, hence the expected address below with Elem 3.
    dialog->Tree()->SetSelected(quarter->Children()->GetItem(2));
    item_addr = dialog->GetSelectedAddr();
    dialog->OkAction()->Execute();
  });
  std::unique_ptr<TOMAttrAddr> chosen = ChooseAttribute(nullptr, *Type("Фирма")->Address());
  ASSERT_NE(chosen, nullptr);
  EXPECT_NE(static_cast<const TCustomValue*>(chosen.get()), item_addr);
  std::unique_ptr<TOMAttrAddr> third = AttrAddr("Фирма", "Квартал");
  third->Elem = 3;
  EXPECT_TRUE(chosen->Equals(*third));
  EXPECT_EQ(OMGlobal()->AttrByAddr(*chosen)->Decl->Name, "Квартал");
  chosen.reset();
  // Cancelled: nothing.
  later_->Run([&] {
    if (auto* dialog = FindModal<TOMSelectEntityDialog>(app_->MainForm())) dialog->SetModalResult(2);
  });
  EXPECT_EQ(ChooseAttribute(nullptr, *Type("Фирма")->Address()), nullptr);
}

// By keys alone: down to the array attribute, Right opens it (its elements are collected then),
// down to its second element, Enter confirms.
TEST_F(EntityDialogsTest, AnElementIsChosenByKeysThroughTheLazilyFilledTree) {
  later_->Run([&] {
    auto* dialog = FindModal<TOMSelectEntityDialog>(app_->MainForm());
    if (dialog == nullptr) return;
    for (uint16_t key : {VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_DOWN, VK_RETURN}) {
      uint16_t pressed = key;
      dialog->Tree()->HandleKey(pressed, {});
    }
    // Enter did not end it: give up.
    if (dialog->ModalResult() == 0) dialog->SetModalResult(2);
  });
  std::unique_ptr<TOMAttrAddr> chosen = ChooseAttribute(nullptr, *Type("Фирма")->Address());
  ASSERT_NE(chosen, nullptr);
  std::unique_ptr<TOMAttrAddr> second = AttrAddr("Фирма", "Квартал");
  second->Elem = 2;
  EXPECT_TRUE(chosen->Equals(*second)) << chosen->AsText();
}

TEST_F(EntityDialogsTest, ThePlaceDialogInClassModeOffersTheUnplacedAttributesAndKeepsTheOption) {
  std::unique_ptr<TOMAttrAddr> name = AttrAddr("Фирма", "Название");
  std::unique_ptr<TOMAttrAddr> quarter = AttrAddr("Фирма", "Квартал");
  // Holds bare pointers to the two addresses above, which therefore have to outlive both openings.
  // Of the six attributes the class shows when nothing is marked as placed, these two drop out and
  // four remain.
  const std::vector<const TCustomValue*> placed = {name.get(), quarter.get()};
  // The defaults are the opposite of what the first opening expects, so they cannot stand in for
  // real observations there.
  struct Seen {
    bool source_row = true;
    Names items;
    bool any_expandable = true;
    bool as_button = false;
    bool as_panel = true;
  };
  // Makes a new dialog each time, so anything the second opening remembers comes from the stored
  // option and not from the object. It returns the placement the dialog answers after Ok; chosen
  // may be null when the caller does not want the names.
  auto open = [&](bool press_panel, Seen& seen, std::vector<std::string>* chosen) {
    auto dialog = NewDialog<TOMPlaceEntityDialog>();
    dialog->SetTypeAddr(Type("Фирма")->Address()->Clone());
    dialog->SetClassMode(true);
    dialog->SetPlacedAddrs(&placed);
    const bool confirmed = Run(*dialog, [&] {
      seen.source_row = dialog->SourceGroup()->Visible();
      TQXTreeItemList* top = dialog->TreeManager()->Tree()->Items();
      seen.items = Captions(top);
      seen.any_expandable = false;
      for (int32_t i = 0; i < top->Count(); ++i) seen.any_expandable |= top->GetItem(i)->GetHasChildren();
      // Read before the panel button is pressed, so it shows the state the dialog opened with. In
      // the first opening that is a button, although the same opening ends by answering a panel.
      seen.as_button = dialog->AsButtonButton()->Down();
      seen.as_panel = dialog->AsPanelButton()->Down();
      TQXCustomTree* tree = dialog->TreeManager()->Tree();
      tree->SetSelected(Item(top, "Телефоны"));
      // Adds to the selection made on the line before instead of replacing it, which makes the
      // dialog answer two addresses. The caption differs from the attribute's declared name: this
      // row is found as "Город_Город" and comes back as "Город".
      Item(top, "Город_Город")->SetItemSelected(true);
      if (press_panel) dialog->AsPanelButton()->Press();
    });
    EXPECT_TRUE(confirmed);
    for (int i = 0; chosen != nullptr && i < dialog->GetSelectedAddrs().Count(); ++i)
      chosen->push_back(OMGlobal()->AttrByAddr(*static_cast<const TOMAttrAddr*>(dialog->GetSelectedAddrs().Items(i)))->Decl->Name);
    return dialog->GetAsButton();
  };
  Seen first, second;
  std::vector<std::string> chosen;
  EXPECT_FALSE(open(true, first, &chosen));
  EXPECT_FALSE(first.source_row);
  EXPECT_EQ(first.items, (Names{"Телефоны", "Город_Город", "Адрес_Адрес", "Сотрудник_Сотрудники"}));
  EXPECT_FALSE(first.any_expandable);
  EXPECT_TRUE(first.as_button) << "never changed: as a button";
  EXPECT_FALSE(first.as_panel);
  EXPECT_EQ(chosen, (Names{"Телефоны", "Город"}));
  // The choice of the panel is kept for the user.
  EXPECT_FALSE(open(false, second, nullptr));
  EXPECT_FALSE(second.as_button);
  EXPECT_TRUE(second.as_panel);
}

// In class mode, with the source row hidden, the tree of attributes takes the room the dialog has
// (it was squeezed to nothing above the placing options, so no row could be chosen).
TEST_F(EntityDialogsTest, ThePlaceDialogsTreeFillsTheDialogInClassMode) {
  auto dialog = NewDialog<TOMPlaceEntityDialog>();
  dialog->SetTypeAddr(Type("Фирма")->Address()->Clone());
  dialog->SetClassMode(true);
  int32_t tree_height = 0;
  int32_t dialog_height = 0;
  bool rows_shown = false;
  Run(*dialog, [&] {
    TQXCustomTree* tree = dialog->TreeManager()->Tree();
    tree_height = tree->Height();
    dialog_height = dialog->Height();
    TQXCustomTreeItem* first = tree->Items()->GetItem(0);
    const TRect row = tree->GetItemRect(first);
    // Two conditions, since a row can have a rectangle and still be out of reach: its bottom must
    // lie within the items area, and a point two pixels inside its corner must lead back to the
    // same item.
    rows_shown = row.Bottom <= tree->GetItemsRect().Bottom && tree->ItemAt({row.Left + 2, row.Top + 2}) == first;
  }, false);
  EXPECT_GT(tree_height, dialog_height / 2);
  EXPECT_TRUE(rows_shown);
}

// Outside class mode the tree shows the class of the source chosen in the dialog's combo.
TEST_F(EntityDialogsTest, ThePlaceDialogOutsideClassModeFollowsTheChosenSource) {
  // The sources and their list are declared before the dialog, which keeps only pointers to them,
  // so they are destroyed after it.
  TCustomDataSource firms(nullptr), routes(nullptr);
  firms.SetClassAddr(Type("Фирма")->Address()->Clone());
  routes.SetClassAddr(Type("Маршрут")->Address()->Clone());
  TDSList sources;
  sources.Add(&firms);
  sources.Add(&routes);
  auto dialog = NewDialog<TOMPlaceEntityDialog>();
  dialog->DataSources = &sources;
  struct Seen {
    bool source_row = false;
    int32_t source_items = 0;
    Names first, second;
  } seen;
  Run(*dialog, [&] {
    seen.source_row = dialog->SourceGroup()->Visible();
    seen.source_items = dialog->SourceBox()->GetItems()->Count();
    seen.first = Captions(dialog->TreeManager()->Tree()->Items());
    // The first list was read without choosing a source, so it belongs to index 0, the source
    // added first. Index 1 is the second, and the tree is read again at once, without pumping
    // messages, so the change must refill it directly.
    dialog->SourceBox()->SetItemIndex(1);
    seen.second = Captions(dialog->TreeManager()->Tree()->Items());
  }, false);
  EXPECT_TRUE(seen.source_row);
  EXPECT_EQ(seen.source_items, 2);
  EXPECT_EQ(seen.first, (Names{"Название", "Телефоны", "Квартал", "Город_Город", "Адрес_Адрес", "Сотрудник_Сотрудники"}));
  EXPECT_EQ(seen.second, (Names{"Город_Путь"}));
}

TEST_F(EntityDialogsTest, TheTypesComboOffersTheBasicTypesOrEveryTypeBelowTheTwoRoots) {
  auto* combo = new TOMTypesCombo(app_->MainForm());
  combo->SetParent(app_->MainForm());
  combo->Refill();
  EXPECT_EQ(Captions(combo->GetItems()), (Names{"строка", "Логика", "Дата", "Число"}));
  TQXCustomTreeItem* number = Item(combo->GetItems(), "Число");
  EXPECT_TRUE(number->Expanded());
  EXPECT_EQ(Captions(number->Children()), (Names{"Временные дискреты"}));
  SelectTypeAddr(*combo, OMGlobal()->TypeByID(kIDTString)->Address());
  ASSERT_NE(GetSelectedTypeAddr(*combo), nullptr);
  EXPECT_EQ(GetSelectedTypeAddr(*combo)->IDT, kIDTString);

  combo->AllTypesBox()->SetChecked(true);
  // The handler is called by hand, so the switch to all types does not rest on SetChecked raising
  // the event.
  combo->AllTypesBox()->OnChange(combo->AllTypesBox());
  EXPECT_EQ(GetSelectedTypeAddr(*combo), nullptr) << "the check box clears the choice";
  EXPECT_EQ(Captions(combo->GetItems()),
            (Names{"Перечисления", "Неограниченные", "Внешние данные", "Суперкласс", "Стандартный класс", "_____InternalData"}));
  // Checks the whole tree, not just its top level: the roots' children stand at the top and
  // neither root may appear lower down.
  for (TQXCustomTreeItem* item : combo->Tree()->AllItems()) {
    const auto* addr = dynamic_cast<const TOMTypeAddr*>(GetControlEntity(item));
    ASSERT_NE(addr, nullptr);
    EXPECT_NE(addr->IDT, 2) << "no item for the atomic root";
    EXPECT_NE(addr->IDT, kIDTClassRoot) << "no item for the class root";
  }
  EXPECT_NE(FindTreeItemOfEntity(*combo->Tree(), Type("Маршрут")), nullptr);
  // GetDropSize changes the size in place: the proposed height of 600 comes back as 200. The width
  // is not checked.
  TSize size{300, 600};
  combo->GetDropSize(size);
  EXPECT_EQ(size.cy, 200);
}

// A click on "Показать все типы" in the open drop-down of the focused combo keeps it open, now
// over every type, where the keys of a quick search still go.
TEST_F(EntityDialogsTest, AClickOnTheAllTypesBoxKeepsTheDropDownOpen) {
  TOMTypesCombo* combo = DroppedTypesCombo();
  ASSERT_TRUE(combo->IsDropped());
  TQXCheckBox* box = combo->AllTypesBox();
  // The click is sent to the drop panel, not to the box, so the middle of the box is taken to
  // screen coordinates and from there to the panel's own.
  const TPoint centre = combo->DropPanel()->ScreenToClient(box->ClientToScreen({box->Width() / 2, box->Height() / 2}));
  SendMouse(combo->DropPanel(), maClick, centre);
  Application->ProcessMessages();
  EXPECT_TRUE(box->Checked());
  EXPECT_TRUE(combo->IsDropped());
  // The key codes are accompanied by the Cyrillic text they type, "мар" in all, which matches
  // "Маршрут" regardless of case. That class is not among the basic types, so finding it also
  // shows that the list was switched.
  SendKey('V', {}, "м");
  SendKey('F', {}, "а");
  SendKey('H', {}, "р");
  Application->ProcessMessages();
  ASSERT_NE(combo->Tree()->FirstSelected(), nullptr) << "the keys of a quick search still reach the list";
  EXPECT_EQ(static_cast<TQXTreeItem*>(combo->Tree()->FirstSelected())->Caption(), "Маршрут") << "a type of every type's list";
  combo->CloseDropDown();
}

TEST_F(EntityDialogsTest, TheExactnessComboOffersThePrecisionsOfTheTypesKind) {
  // Captions and values run in parallel. For 13 they go from seconds (6) to centuries (0); 11 has
  // the last four of these and 12 the first three. For 15 the value is the number of decimal
  // places: 2 gives "0,01", 0 gives "1", -3 gives "1000", and 10 stands for no limit.
  struct Case {
    int32_t idt;
    Names captions;
    std::vector<int64_t> values;
  } cases[] = {
      {13, {"До секунды", "До минуты", "До часа", "До дня", "До месяца", "До года", "До столетия"}, {6, 5, 4, 3, 2, 1, 0}},
      {11, {"До дня", "До месяца", "До года", "До столетия"}, {3, 2, 1, 0}},
      {12, {"До секунды", "До минуты", "До часа"}, {6, 5, 4}},
      {15,
       {"Без ограничения", "0,0001", "0,001", "0,01", "0,1", "1", "10", "100", "1000"},
       {10, 4, 3, 2, 1, 0, -1, -2, -3}},
      {kIDTString, {}, {}},
  };
  auto* combo = new TExactnessCombo(app_->MainForm());
  combo->SetParent(app_->MainForm());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idt);
    // One combo serves all cases, so the kind is set before each Fill, and Fill has to drop the
    // previous items together with the previous choice.
    combo->TypeID = c.idt;
    combo->Fill();
    EXPECT_EQ(Captions(combo->GetItems()), c.captions);
    std::vector<int64_t> values;
    for (int32_t i = 0; i < combo->GetItems()->Count(); ++i)
      values.push_back(static_cast<TQXComboItem*>(combo->GetItems()->GetItem(i))->Data);
    EXPECT_EQ(values, c.values);
    // Zero is ambiguous: it answers an empty choice and is also a real precision. The selection
    // below therefore uses the second value of each list, which is 5, 2, 5 or 4 and never 0.
    EXPECT_EQ(combo->GetExactness(), 0) << "nothing chosen";
    if (c.values.size() > 1) {
      combo->SelectExactness(static_cast<int32_t>(c.values[1]));
      EXPECT_EQ(combo->GetExactness(), c.values[1]);
      EXPECT_EQ(combo->GetText(), c.captions[1]);
    }
  }
}

TEST_F(EntityDialogsTest, TheHierarchyComboAndDialogChooseAClassOfTheHierarchy) {
  auto* combo = new TQXTypeHierarchyCombo(app_->MainForm());
  combo->SetParent(app_->MainForm());
  combo->TreeManager()->SetRoot(Type("Город")->Address()->Clone());
  // Set before the refill; with it the root class itself is the single top item and its subclasses
  // hang below.
  combo->TreeManager()->ShowRoot = true;
  combo->Refill();
  EXPECT_EQ(Captions(combo->GetItems()), (Names{"Город"}));
  SelectTypeAddr(*combo, Type("Город")->Address());
  // A new subclass: the refill shows it, opened, and the choice stays.
  TModelTables extra;
  extra.Classes = {{"Малый город", "Город"}};
  model_.Declare(extra);
  combo->Refill();
  // Taken from the list after the refill, not kept from before it.
  TQXCustomTreeItem* city = combo->GetItems()->GetItem(0);
  EXPECT_TRUE(city->Expanded());
  EXPECT_EQ(Captions(city->Children()), (Names{"Малый город"}));
  ASSERT_NE(GetSelectedTypeAddr(*combo), nullptr);
  EXPECT_EQ(GetSelectedTypeAddr(*combo)->IDT, model_.Type("Город")->IDT);

  auto dialog = NewDialog<TQXTypeHierarchySelectDialog>();
  std::unique_ptr<TOMTypeAddr> small = Type("Малый город")->Address()->Clone();
  // Selected before the dialog is executed, and the step only reads Ok, so the enabled button and
  // the answer both come from this preset choice. The class lies below its parent, whose item must
  // be open for it to be reachable.
  dialog->SelectType(small.get());
  bool ok_enabled = false;
  ASSERT_TRUE(Run(*dialog, [&] { ok_enabled = dialog->OkAction()->Enabled(); }));
  EXPECT_EQ(dialog->GetCaptionContainer()->Text(), "Выбор класса");
  EXPECT_TRUE(ok_enabled);
  ASSERT_NE(dialog->GetSelectedTypeAddr(), nullptr);
  EXPECT_TRUE(dialog->GetSelectedTypeAddr()->Equals(*small));
  EXPECT_TRUE(dialog->Tree()->GetSelected()->IsReachable()) << "its ancestors opened";
}

// Pictures: the entity dialog with the array attribute opened into its elements, one of them
// chosen; the types combo dropped down with the basic types.
TEST_F(EntityDialogsTest, PicturesOfTheEntityDialogAndTheTypesCombo) {
  auto dialog = NewDialog<TOMSelectEntityDialog>();
  dialog->TreeManager()->SetRootAddr(Type("Фирма")->Address()->Clone());
  dialog->SetBounds(10, 10, 320, 420);
  // Shown without a modal loop, so that it lays out and paints before the grab.
  dialog->TQXCustomPanel::SetVisible(true);
  Application->ProcessMessages();
  TQXCustomTreeItem* quarter = Item(dialog->Tree()->Items(), "Квартал");
  ASSERT_NE(quarter, nullptr);
  quarter->SetExpanded(true);
  dialog->Tree()->SetSelected(quarter->Children()->GetItem(1));
  Application->ProcessMessages();
  EXPECT_TRUE(dialog->OkAction()->Enabled());
  EXPECT_TRUE(SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/entity_select_dialog.png"));
  // Hidden before the combo opens, so the dialog is out of the way for the second picture; the
  // object itself lives to the end of the test.
  dialog->TQXCustomPanel::SetVisible(false);

  TOMTypesCombo* combo = DroppedTypesCombo();
  EXPECT_TRUE(combo->IsDropped());
  EXPECT_TRUE(SaveWindowScreenshot(combo->DropPanel(), TestOutputDir() + "/types_combo.png"));
  combo->CloseDropDown();
}

}  // namespace
}  // namespace qx::test
