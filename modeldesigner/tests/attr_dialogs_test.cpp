// The attribute list page and the attribute creation dialog over the designer's model: what the
// page lists by its flags, a refresh that keeps items, the proposed names, the ValuePhysic bytes
// of both modes, the storage modes, the refused creations that leave the model as it was, and the
// dialog's picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/actions.h"
#include "controls/core/text_container.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/type_combos.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "modeldesigner/dialogs/attr_dialogs.h"
#include "modeldesigner/dialogs/model_change.h"
#include "modeldesigner/tests/scanner_support.h"
#include "platform/ui/test_support.h"

namespace qx::test {
namespace {

// The designer's model with a descendant of Фирма.
TModelTables TablesWithBranch() {
  TModelTables t = DesignerModelTables();
  t.Classes.push_back({"Филиал", "Фирма"});
  return t;
}

// Starts the model with the extra class for each test. The helpers drive the page and the dialogs
// through their public methods, without showing a window; just the picture test calls Show.
class AttrDialogsTest : public DesignerModelFixture {
protected:
  void SetUp() override {
    DesignerModelFixture::SetUp();
    StartModel(TablesWithBranch());
  }

  TOMAttrListPanel* NewPanel(uint8_t flags, const char* type) {
    // Created with the main form as owner; the tests use the raw pointer and never delete it.
    auto* panel = new TOMAttrListPanel(app_->MainForm());
    panel->SetParent(app_->MainForm());
    panel->SetBounds(0, 0, 560, 300);
    // Flags and class are set before LoadValues, which fills the page from them. With a null type
    // the page gets no class address at all.
    panel->ShowFlags = flags;
    if (type != nullptr) panel->SetTypeAddr(TOMTypeAddr::CreateFor(IDT(type)));
    panel->LoadValues();
    return panel;
  }
  // Column 0 of every item, with column 1 after " | " when the tree has columns.
  static std::vector<std::string> Rows(TOMAttrListPanel& panel) {
    std::vector<std::string> rows;
    for (int32_t i = 0; i < panel.Tree()->Items()->Count(); ++i) {
      auto* item = static_cast<TQXTreeItem*>(panel.Tree()->Items()->GetItem(i));
      std::string row = static_cast<TQXItemValue*>(item->GetValue(0))->GetTextContainer()->Text();
      if (panel.Tree()->ColumnCount() > 1) {
        auto* extra = static_cast<TQXItemValue*>(item->GetValue(1));
        // Appends the text of column 1 and the name of its first image, parted by a space, as in
        // "Город(Город) | <rkSingle-[кратн:1]> directref".
        row += " | " + extra->GetTextContainer()->Text() + " " + extra->GetImageContainer(0)->ImageName();
      }
      rows.push_back(row);
    }
    return rows;
  }
  // Opens a creation dialog as far as BeforeShow. The string type is chosen only if BeforeShow
  // left none, so a test that does not care about the type can still Apply, while a type
  // remembered from an earlier dialog stays selected.
  std::unique_ptr<TOMAttrCreateDialog> NewCreateDialog(const char* owner) {
    std::unique_ptr<TOMAttrCreateDialog> dialog;
    {
      // The scope spans the construction alone; the pointer is declared outside the block so that
      // the dialog outlives it.
      TLayoutScope scope;
      dialog.reset(new TOMAttrCreateDialog(nullptr));
    }
    dialog->SetParent(app_->GetMainPanel());
    dialog->SetOwnerType(TOMTypeAddr::CreateFor(IDT(owner)));
    dialog->BeforeShow();
    if (GetSelectedTypeAddr(*dialog->TypeCombo()) == nullptr) ChooseType(*dialog, kIDTString);
    return dialog;
  }
  // The temporary address is freed when the statement ends, so later checks read the choice back
  // through GetSelectedTypeAddr.
  static void ChooseType(TOMAttrCreateDialog& dialog, int32_t idt) {
    SelectTypeAddr(*dialog.TypeCombo(), TOMTypeAddr::CreateFor(idt).get());
  }
  // Finds the attribute by its address at each call instead of keeping a pointer, because a
  // declaration may be reloaded between two calls. Gives nil as long as the dialog has created
  // nothing.
  TAttr* Created(const TOMAttrCreateDialog& dialog) {
    return dialog.AttrAddr() != nullptr ? OMGlobal()->AttrByAddr(*dialog.AttrAddr())->Decl : nullptr;
  }
};

TEST_F(AttrDialogsTest, APageWithoutAClassIsEmptyAndCannotCreate) {
  // The same flags list six attributes for Фирма in the next test, so the empty tree here comes
  // from the missing class and not from the flags.
  TOMAttrListPanel* panel = NewPanel(7, nullptr);
  EXPECT_EQ(panel->Tree()->Items()->Count(), 0);
  EXPECT_FALSE(panel->CreateAttrAction()->Enabled());
  EXPECT_EQ(panel->SelectedAttr(), nullptr);
}

TEST_F(AttrDialogsTest, TheFlagsChooseTheAttributesAndTheActions) {
  struct Case {
    uint8_t flags;
    std::vector<std::string> rows;
    bool create_attr_visible;
    bool relation_props_visible;
  };
  // Every class holds the system attributes "Тип", "Удален", "Объект" and the reference to its
  // super-object; unnamed relation ends are captioned by their value type.
  const std::vector<Case> cases = {
      // Plain attributes: no relation ends, no sorting attribute.
      {7, {"Тип", "Удален", "Объект", "Название", "Телефоны", "Квартал"}, true, false},
      // Relation ends only, each with its kind and multiplicity and the end's image.
      {27,
       {"Суперкласс(суперобъект) | <rkSingle-[кратн:1]> directref", "Город(Город) | <rkSingle-[кратн:1]> directref",
        "Адрес(Адрес) | <rkEmbedding-[кратн:1]> directref", "Сотрудник(Сотрудники) | <rkSingle-[кратн:1]> backref"},
       false,
       true},
      // The class-properties page: every attribute, no relation column.
      {15,
       {"Тип", "Удален", "Объект", "Суперкласс(суперобъект)", "Название", "Телефоны", "Квартал", "Город(Город)",
        "Адрес(Адрес)", "Сотрудник(Сотрудники)"},
       true,
       true},
  };
  for (const Case& c : cases) {
    // The cast makes the trace print a number; a uint8_t would be streamed as a character.
    SCOPED_TRACE(static_cast<int>(c.flags));
    TOMAttrListPanel* panel = NewPanel(c.flags, "Фирма");
    const std::vector<std::string> rows = Rows(*panel);
    // Order counts as well as content. Flags 15 give ten rows, the six of flags 7 and the four of
    // flags 27 without their second column, interleaved: "Суперкласс(суперобъект)" stands between
    // "Объект" and "Название".
    EXPECT_EQ(rows, c.rows);
    // Follows from the equality above, but names the offending row when it fails.
    for (const std::string& row : rows) EXPECT_EQ(row.find("По имени"), std::string::npos) << row;
    EXPECT_EQ(panel->CreateAttrAction()->Visible(), c.create_attr_visible);
    EXPECT_EQ(panel->RelationPropsAction()->Visible(), c.relation_props_visible);
    EXPECT_TRUE(panel->CreateAttrAction()->Enabled());
    // Nothing has been selected on the fresh page, so there is nothing to delete.
    EXPECT_FALSE(panel->DeleteAttrAction()->Enabled());
  }
}

TEST_F(AttrDialogsTest, ARefreshKeepsTheItemsAndTheSelectionAndAddsTheNewAttributeAtTheEnd) {
  TOMAttrListPanel* panel = NewPanel(7, "Фирма");
  auto phones = TOMAttrAddr::CreateFor(IDT("Фирма"), model_.IDA("Фирма", "Телефоны"), 0);
  // Kept as a pointer, to be compared by identity after the refresh.
  TQXCustomTreeItem* item = panel->ItemOf(*phones);
  ASSERT_NE(item, nullptr);
  panel->Tree()->SetSelected(item);
  const int32_t count = panel->Tree()->Items()->Count();
  std::unique_ptr<TOMAttrCreateDialog> dialog = NewCreateDialog("Фирма");
  // Creates a string attribute under the proposed name "Атрибут"; the page learns of it through
  // the Refresh below.
  ASSERT_TRUE(dialog->Apply());
  panel->Refresh();
  // The same object, not merely an equal row: a refresh that rebuilt the tree would fail here and
  // lose the selection with it.
  EXPECT_EQ(panel->ItemOf(*phones), item);
  EXPECT_EQ(panel->Tree()->GetSelected(), item);
  ASSERT_EQ(panel->Tree()->Items()->Count(), count + 1);
  EXPECT_EQ(Rows(*panel).back(), "Атрибут");
  // Moves the selection from "Телефоны" to the new attribute, which is therefore the one
  // DeleteSelected removes.
  panel->AttrCreated(*dialog->AttrAddr());
  EXPECT_EQ(panel->SelectedAttr()->Decl, Created(*dialog));
  // Deleted inside a model change: the item goes, the others stay.
  panel->DeleteSelected();
  EXPECT_EQ(panel->Tree()->Items()->Count(), count);
  EXPECT_EQ(panel->ItemOf(*phones), item);
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
}

TEST_F(AttrDialogsTest, TheProposedNameIsFreeInTheClassAndItsDescendants) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> taken;  // class, name
    const char* proposed;
  };
  // A proposal has to avoid names taken in descendants too. In the last case "Атрибут" is taken in
  // Фирма and "Атрибут 1" in its descendant Филиал, so the first free name is "Атрибут 2".
  const std::vector<Case> cases = {
      {{}, "Атрибут"},
      {{{"Фирма", "Атрибут"}}, "Атрибут 1"},
      {{{"Фирма", "Атрибут"}, {"Филиал", "Атрибут 1"}}, "Атрибут 2"},
  };
  for (const Case& c : cases) {
    for (const auto& [type, name] : c.taken) {
      // One change per attribute, closed at the end of the iteration, so no change is open when
      // the dialog works out its proposal.
      TModelChangeScope change;
      TVAttr::CreateNew(IDT(type), true, 0, kIDTString, 0, name);
    }
    std::unique_ptr<TOMAttrCreateDialog> dialog = NewCreateDialog("Фирма");
    EXPECT_EQ(dialog->NameEdit()->Text()->Text(), c.proposed);
    // The names are taken away again because the next case starts from its own list: the second
    // and the third both create "Атрибут" in Фирма. The dialog itself was never applied and added
    // nothing.
    for (const auto& [type, name] : c.taken) {
      TModelChangeScope change;
      OMGlobal()->TypeByID(IDT(type))->AttrByID(model_.Type(type)->FindAttrByName(name)->IDA)->Delete();
    }
  }
}

TEST_F(AttrDialogsTest, TheValuePhysicOfBothModes) {
  struct Case {
    bool extended;
    int64_t simple;  // "Структура значения"
    int64_t structure, element, method;
    bool interval;
    int32_t type;
    uint8_t physic;
  };
  // The byte is a sum of independent parts. In the fourth case structure 1 gives 0x80, element 1
  // gives 0x10, method 1 gives 0x08 and the interval box 0x04, together 0x9C.
  const std::vector<Case> cases = {
      {false, 0, 0, 0, 0, false, kIDTString, 0x00},
      {false, 1, 0, 0, 0, false, kIDTString, 0x80},  // "Массив": the structure bit alone
      {false, 2, 0, 0, 0, false, kIDTString, 0x20},  // "Список": element 2 alone
      {true, 0, 1, 1, 1, true, kIDTNumber, 0x80 | 0x10 | 0x08 | 0x04},
      {true, 2, 0, 2, 0, false, kIDTString, 0x20},  // the simple choice is not used
      {true, 0, 0, 0, 1, false, kIDTString, 0x08},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.extended << c.simple << c.structure << c.element << c.method << c.interval);
    std::unique_ptr<TOMAttrCreateDialog> dialog = NewCreateDialog("Товар");
    // Set in each case, also to false, because a dialog opens with the state left by the previous
    // one.
    dialog->ExtendedBox()->SetChecked(c.extended);
    // The click handler is called by hand after the box is set; the two visibility checks below
    // look at its effect.
    dialog->ExtendedClick();
    EXPECT_EQ(dialog->PhysicGroup()->Visible(), c.extended);
    EXPECT_EQ(dialog->StructureCombo()->Visible(), !c.extended);
    dialog->StructureCombo()->SelectByData(c.simple);
    dialog->PhysicStructureCombo()->SelectByData(c.structure);
    dialog->PhysicElementCombo()->SelectByData(c.element);
    dialog->PhysicMethodCombo()->SelectByData(c.method);
    dialog->IntervalBox()->SetChecked(c.interval);
    // Chosen explicitly for the same reason as the mode: after the number case the next dialog
    // would otherwise come up with a number type.
    ChooseType(*dialog, c.type);
    // The name is left as proposed. Attributes of earlier cases stay in Товар, so each dialog has
    // to propose another free name for this to succeed.
    ASSERT_TRUE(dialog->Apply());
    TAttr* attr = Created(*dialog);
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(attr->Physic, c.physic);
    EXPECT_EQ(attr->AType->IDT, c.type);
  }
}

TEST_F(AttrDialogsTest, TheCreationChecksTheTextsAsTypedAndOpensNoChange) {
  // A false in type or structure clears that choice before Apply, so each case breaks exactly one
  // condition and the expected message is unambiguous.
  struct Case {
    const char* name;
    bool type;
    bool structure;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"", true, true, "Не указано имя атрибута"},
      {"Вес", false, true, "Не указан тип данных атрибута"},
      {"Вес", true, false, "Не указана структура значения"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::unique_ptr<TOMAttrCreateDialog> dialog = NewCreateDialog("Товар");
    dialog->NameEdit()->Text()->SetText(c.name);
    // Undoes the type that NewCreateDialog made sure of.
    if (!c.type) SelectTypeAddr(*dialog->TypeCombo(), nullptr);
    if (!c.structure) dialog->StructureCombo()->SetSelected(nullptr);
    // Taken after the dialog is open and filled in, so the comparison covers Apply alone.
    const std::string before = ModelText();
    std::string error;
    // Caught by hand because the message is compared. If Apply does not raise, error stays empty
    // and the comparison below fails.
    try {
      dialog->Apply();
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
    EXPECT_EQ(GetMetaStructAlteration()->AlterationDeep(), 0);
    EXPECT_EQ(ModelText(), before);
    EXPECT_EQ(dialog->AttrAddr(), nullptr);
  }
  // Blanks are a name.
  std::unique_ptr<TOMAttrCreateDialog> dialog = NewCreateDialog("Товар");
  dialog->NameEdit()->Text()->SetText("  ");
  EXPECT_TRUE(dialog->Apply());
}

// A user variable is possible in a settings class but not in an ordinary one, and the storage list
// reflects that: three entries for Товар, four for the settings class. Choosing the extra entry
// must leave an attribute that the constructor recognises as a user variable.
TEST_F(AttrDialogsTest, SharingBetweenUsersMakesAUserVariableOfASettingsClassOnly) {
  TType* settings = nullptr;
  {
    // Closed before the dialogs open, so the creation below runs in a change of its own.
    TModelChangeScope change;
    settings = RequireMetaConstructor().CreateSettingsClass("Настройки");
  }
  ASSERT_NE(settings, nullptr);
  auto texts = [](TQXComboBox& combo) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < combo.GetItems()->Count(); ++i)
      out.push_back(static_cast<TQXTreeItem*>(combo.GetItems()->GetItem(i))->GetFirstValue()->GetTextContainer()->Text());
    return out;
  };
  std::unique_ptr<TOMAttrCreateDialog> plain = NewCreateDialog("Товар");
  EXPECT_EQ(texts(*plain->StoreModeCombo()),
            (std::vector<std::string>{"Стандартный", "Динамически вычисляемое", "Открытый параметр"}));
  EXPECT_EQ(plain->StoreModeCombo()->GetSelectedData(), 0);

  std::unique_ptr<TOMAttrCreateDialog> dialog;
  {
    TLayoutScope scope;
    // Repeats the steps of NewCreateDialog, which takes a class name, with the id of the class
    // just created.
    dialog.reset(new TOMAttrCreateDialog(nullptr));
  }
  dialog->SetParent(app_->GetMainPanel());
  dialog->SetOwnerType(TOMTypeAddr::CreateFor(settings->IDT));
  dialog->BeforeShow();
  ChooseType(*dialog, kIDTString);
  EXPECT_EQ(texts(*dialog->StoreModeCombo()), (std::vector<std::string>{"Стандартный", "Динамически вычисляемое",
                                                                         "Разделяется между пользователями",
                                                                         "Открытый параметр"}));
  // 3 is the data of the entry "Разделяется между пользователями".
  dialog->StoreModeCombo()->SelectByData(3);
  ASSERT_TRUE(dialog->Apply());
  TAttr* attr = Created(*dialog);
  ASSERT_NE(attr, nullptr);
  // The dialog writes no 3: the byte is what the constructor gives a user variable.
  EXPECT_NE(attr->Store, 3);
  EXPECT_TRUE(RequireMetaConstructor().IsUserVariable(settings, attr->IDA));
}

TEST_F(AttrDialogsTest, AFailingUserVariableStepCancelsTheWholeCreation) {
  // A class below "Стандартный класс" cannot hold a user variable: the attribute created before
  // that step goes with the cancelled change.
  std::unique_ptr<TOMAttrCreateDialog> dialog = NewCreateDialog("Товар");
  // The list for Товар does not offer this entry. Adding it by hand lets the dialog get as far as
  // the step that fails.
  dialog->StoreModeCombo()->AddItem("Разделяется между пользователями", "", 3);
  dialog->StoreModeCombo()->SelectByData(3);
  const std::string before = ModelText();
  EXPECT_THROW(dialog->Apply(), std::exception);
  // Both counters back at 0 show that the cancelled change was closed and not left open for the
  // next operation.
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  EXPECT_EQ(GetMetaStructAlteration()->AlterationDeep(), 0);
  EXPECT_EQ(ModelText(), before);
  EXPECT_EQ(dialog->AttrAddr(), nullptr);
  // "Атрибут" is the proposed name the dialog was applied with, so finding it would mean that the
  // first step survived the cancel.
  EXPECT_EQ(model_.Type("Товар")->FindAttrByName("Атрибут"), nullptr);
}

TEST_F(AttrDialogsTest, TheStoredStateComesBackInTheNextDialog) {
  {
    // This dialog is destroyed at the end of the block without Apply or a click, so the state is
    // remembered even when nothing is created.
    std::unique_ptr<TOMAttrCreateDialog> dialog = NewCreateDialog("Товар");
    dialog->ExtendedBox()->SetChecked(true);
    ChooseType(*dialog, kIDTDate);
  }
  // NewCreateDialog falls back to the string type only when none is selected, so a date found
  // below can only be the remembered one.
  std::unique_ptr<TOMAttrCreateDialog> dialog = NewCreateDialog("Товар");
  EXPECT_TRUE(dialog->ExtendedBox()->Checked());
  EXPECT_TRUE(dialog->PhysicGroup()->Visible());
  ASSERT_NE(GetSelectedTypeAddr(*dialog->TypeCombo()), nullptr);
  EXPECT_EQ(GetSelectedTypeAddr(*dialog->TypeCombo())->IDT, kIDTDate);
}

// Element numbers stay fixed while the dialog is open and are given anew by position on saving. A
// gap left by a deletion shows as 1, 3 before Apply and as 1, 2 when the attribute is opened
// again.
TEST_F(AttrDialogsTest, TheElementsPageOfAnArrayKeepsTheNumbersAndSavesTheNamesInTreeOrder) {
  std::unique_ptr<TOMAttrCreateDialog> create = NewCreateDialog("Товар");
  create->NameEdit()->Text()->SetText("Размеры");
  // Data 1 is the array choice, the one that gives the attribute its elements page.
  create->StructureCombo()->SelectByData(1);
  ASSERT_TRUE(create->Apply());
  auto open = [&](const TOMAttrAddr& addr) {
    std::unique_ptr<TOMAttrPropDialog> dialog;
    {
      TLayoutScope scope;
      dialog.reset(new TOMAttrPropDialog(nullptr));
    }
    dialog->SetParent(app_->GetMainPanel());
    // The property dialog takes ownership of its address, so it gets a clone; the original still
    // belongs to the creation dialog, which is used again further down.
    dialog->SetAttrAddr(std::unique_ptr<TOMAttrAddr>(static_cast<TOMAttrAddr*>(addr.Clone().release())));
    dialog->BeforeShow();
    return dialog;
  };
  // A plain attribute has no element page.
  auto plain = open(*TOMAttrAddr::CreateFor(IDT("Фирма"), model_.IDA("Фирма", "Название"), 0));
  EXPECT_FALSE(plain->PageControl()->IsPageVisible(plain->ElementsPage()));
  EXPECT_FALSE(plain->PageControl()->IsPageVisible(reinterpret_cast<TQXPanel*>(plain->EmbedPage())));
  EXPECT_EQ(plain->PhysicTexts()[0], "Одно значение");

  auto dialog = open(*create->AttrAddr());
  ASSERT_TRUE(dialog->PageControl()->IsPageVisible(dialog->ElementsPage()));
  EXPECT_EQ(dialog->PhysicTexts()[0], "Массив значений");
  EXPECT_TRUE(dialog->ElementRows().empty());
  for (const char* name : {"Длина", "Ширина", "Высота"}) dialog->AddElement(name);
  // Items count from 0, so index 1 is "Ширина", the element numbered 2.
  dialog->ElementTree()->SetSelected(dialog->ElementTree()->Items()->GetItem(1));
  dialog->DeleteSelectedElement();
  EXPECT_EQ(dialog->ElementRows(), (std::vector<std::string>{"1 Длина", "3 Высота"}));
  // After the deletion index 1 is "Высота", still numbered 3; the rename changes its text and not
  // its place.
  dialog->ElementTree()->SetSelected(dialog->ElementTree()->Items()->GetItem(1));
  dialog->RenameSelectedElement("Глубина");
  ASSERT_TRUE(dialog->Apply());
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  TAttr* attr = Created(*create);
  // Counts the remaining elements, not the highest number seen: 2, although "Высота" was number 3.
  EXPECT_EQ(attr->ElementCount, 2);
  // A second dialog reads the names back from the model, which shows that they were saved and not
  // just held in the first dialog.
  auto again = open(*create->AttrAddr());
  EXPECT_EQ(again->ElementRows(), (std::vector<std::string>{"1 Длина", "2 Глубина"}));
}

// Goes from a user variable back to standard storage in two attempts on one dialog. The first is
// refused because of another field and must change nothing; the second succeeds with that field
// corrected.
TEST_F(AttrDialogsTest, TheStandardModeRevertsAUserVariableAndStoresZero) {
  TType* settings = nullptr;
  {
    TModelChangeScope change;
    settings = RequireMetaConstructor().CreateSettingsClass("Настройки");
  }
  std::unique_ptr<TOMAttrCreateDialog> create;
  {
    TLayoutScope scope;
    create.reset(new TOMAttrCreateDialog(nullptr));
  }
  create->SetParent(app_->GetMainPanel());
  create->SetOwnerType(TOMTypeAddr::CreateFor(settings->IDT));
  create->BeforeShow();
  ChooseType(*create, kIDTString);
  create->StoreModeCombo()->SelectByData(3);
  ASSERT_TRUE(create->Apply());
  // Only the numeric ids are carried on from here, since they stay valid when the declaration is
  // reloaded.
  const int32_t ida = Created(*create)->IDA;
  ASSERT_TRUE(RequireMetaConstructor().IsUserVariable(settings, ida));
  // A cancelled change reloads the declaration: the class is found anew after each change.
  const int32_t settings_idt = settings->IDT;
  auto live = [settings_idt] { return MDecl()->Types->ByID(settings_idt); };

  std::unique_ptr<TOMAttrPropDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TOMAttrPropDialog(nullptr));
  }
  dialog->SetParent(app_->GetMainPanel());
  dialog->SetAttrAddr(TOMAttrAddr::CreateFor(settings_idt, ida, 0));
  dialog->BeforeShow();
  // The sharing entry is selected although a user variable's Store byte is not 3, so the mode
  // shown cannot be a plain copy of that byte.
  EXPECT_EQ(dialog->StoreModeCombo()->GetSelectedData(), 3);
  // A precision that is no integer: refused, nothing changed.
  dialog->PrecisionEdit()->Text()->SetText("два");
  // A valid change of mode is pending together with the bad precision, so the checks below also
  // prove that the mode is not applied on its own.
  dialog->StoreModeCombo()->SelectByData(0);
  const std::string before = ModelText();
  EXPECT_THROW(dialog->Apply(), std::exception);
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  EXPECT_EQ(ModelText(), before);
  // Asked through live() because the settings pointer may be stale after the refused Apply.
  EXPECT_TRUE(RequireMetaConstructor().IsUserVariable(live(), ida));

  // The mode chosen before the refusal is still selected; correcting the precision is enough.
  dialog->PrecisionEdit()->Text()->SetText("0");
  ASSERT_TRUE(dialog->Apply());
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  EXPECT_FALSE(RequireMetaConstructor().IsUserVariable(live(), ida));
  // Reverting the user variable is one half, the Store byte of the standard mode the other.
  EXPECT_EQ(live()->Attrs->ByID(ida)->Store, 0);
}

TEST_F(AttrDialogsTest, TheCreationDialogInExtendedMode) {
  std::unique_ptr<TOMAttrCreateDialog> dialog = NewCreateDialog("Фирма");
  dialog->Show();
  dialog->ExtendedBox()->SetChecked(true);
  dialog->ExtendedClick();
  ChooseType(*dialog, kIDTString);
  // Lets queued window messages run, so that the switch to extended mode is laid out and painted
  // before the picture is taken.
  Application->ProcessMessages();
  // Checks that the picture could be written; its content is not compared with anything.
  EXPECT_TRUE(SaveWindowScreenshot(dialog.get(), TestOutputDir() + "/attr_create_dialog.png"));
  dialog->Hide();
}

}  // namespace
}  // namespace qx::test
