// The class creation dialog, the type dialog and the task combo over the designer's model: each
// kind's class, kind 3's name attribute and key, the proposed names, the rows shown per kind, the
// linked classes' triggers, the refused creations that leave the model as it was, the type
// dialog's name check, and the dialog's picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/text_container.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/tree_managers.h"
#include "forms/core/type_combos.h"
#include "foundation/registry/app_config.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/type_editing.h"
#include "controls/core/actions.h"
#include "controls/widgets/tree.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "modeldesigner/dialogs/class_dialogs.h"
#include "modeldesigner/dialogs/model_change.h"
#include "modeldesigner/tests/scanner_support.h"
#include "platform/ui/test_support.h"

namespace qx::test {
namespace {

// Takes each dialog through the steps a form would: construct it, set its kind or address, call
// BeforeShow, edit the controls, call Apply. The result is then read from the model itself through
// MDecl and OMGlobal, not from the dialog's controls. A refusal arrives as an exception, which the
// Apply helper turns into text, so success is the empty string. Many tests end by checking that
// ChangeDepth is back to 0, which shows that no change was left open, and the refusal tests also
// compare the whole model text before and after.
class ClassDialogsTest : public DesignerModelFixture {
protected:
  void SetUp() override {
    DesignerModelFixture::SetUp();
    // Runs again for each test, which the proposed names rely on: more than one test expects
    // "Класс 1" to be free.
    StartModel();
  }

  // D must be constructible from a null pointer. The returned pointer owns the dialog, so in a
  // loop each pass destroys its own.
  template <class D>
  std::unique_ptr<D> NewDialog() {
    std::unique_ptr<D> dialog;
    {
      // The inner block closes the layout scope before the parent is set, so only the construction
      // runs under it.
      TLayoutScope scope;
      dialog.reset(new D(nullptr));
    }
    dialog->SetParent(app_->GetMainPanel());
    return dialog;
  }
  // The kind and the context are set before BeforeShow, because the tests read the caption and the
  // proposed name, which depend on them, right after it. A context of 0 leaves the address unset.
  std::unique_ptr<TOMClassCreateDialog> NewCreateDialog(int32_t kind, int32_t context_idt) {
    auto dialog = NewDialog<TOMClassCreateDialog>();
    dialog->CreateKind = kind;
    if (context_idt != 0) dialog->SetContextTypeAddr(TOMTypeAddr::CreateFor(context_idt));
    dialog->BeforeShow();
    return dialog;
  }
  // Looks the class up by its id in the current model. The result is null when the dialog created
  // nothing, so callers assert before using it.
  static TType* CreatedType(const TOMClassCreateDialog& dialog) {
    return dialog.CreatedTypeAddr() != nullptr ? MDecl()->Types->ByID(dialog.CreatedTypeAddr()->IDT) : nullptr;
  }
  // Returns the exception's message, or an empty string when nothing was thrown, so one comparison
  // covers both the outcome and the wording of a refusal.
  static std::string Apply(TQXCustomDialog& dialog) {
    try {
      dialog.Apply();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(ClassDialogsTest, AClassWithItsNameAttributeAsObjectName) {
  auto dialog = NewCreateDialog(3, kIDTSuperclass);
  EXPECT_EQ(dialog->GetCaptionContainer()->Text(), "Создание класса");
  // The standard root "Класс" holds the noun: the first free number is proposed.
  EXPECT_EQ(dialog->NameEdit()->Text()->Text(), "Класс 1");
  EXPECT_EQ(dialog->AttrNameEdit()->Text()->Text(), "Наименование");
  // Asserted, not expected, because the next line dereferences the address.
  ASSERT_NE(GetSelectedTypeAddr(*dialog->AttrTypeCombo()), nullptr);
  EXPECT_EQ(GetSelectedTypeAddr(*dialog->AttrTypeCombo())->IDT, kIDTString);
  // The box is offered at once, but its rows stay hidden until it is checked.
  EXPECT_TRUE(dialog->NameAttrBox()->Visible());
  EXPECT_FALSE(dialog->NameAttrGroup()->Visible());
  dialog->NameAttrBox()->SetChecked(true);
  // Called directly, so the visibility check does not depend on SetChecked reaching a handler.
  dialog->UpdateNameAttrRows();
  EXPECT_TRUE(dialog->NameAttrGroup()->Visible());
  dialog->TaskCombo()->Text()->SetText("Склад");
  EXPECT_EQ(Apply(*dialog), "");
  TType* type = CreatedType(*dialog);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->Name, "Класс 1");
  // The dialog was opened on the Superclass, yet the new class descends from the standard class.
  EXPECT_EQ(type->Ancestors.First()->IDT, kIDTStandardClass);
  EXPECT_EQ(type->Task, "Склад");
  TAttr* name = type->FindAttrByName("Наименование");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->AType->IDT, kIDTString);
  EXPECT_EQ(name->Physic, 0);
  EXPECT_EQ(type->NameAttr, name);
  // The key box was left unchecked, so the attribute serves as the object name without becoming
  // the primary key.
  EXPECT_EQ(type->PrimaryAttr, nullptr);
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);

  // The next dialog proposes the next free name.
  auto next = NewCreateDialog(3, kIDTSuperclass);
  // "Класс 1" was taken by the creation above, so the number moves on to 2.
  EXPECT_EQ(next->NameEdit()->Text()->Text(), "Класс 2");
  // A date type proposes "Дата"; another type leaves the name alone.
  SelectTypeAddr(*next->AttrTypeCombo(), TOMTypeAddr::CreateFor(kIDTDate).get());
  // The handler is called by hand, so the check does not rest on SelectTypeAddr raising the event.
  next->AttrTypeCombo()->OnChange(next->AttrTypeCombo());
  EXPECT_EQ(next->AttrNameEdit()->Text()->Text(), "Дата");
  SelectTypeAddr(*next->AttrTypeCombo(), TOMTypeAddr::CreateFor(kIDTNumber).get());
  next->AttrTypeCombo()->OnChange(next->AttrTypeCombo());
  // Switching from date to number does not undo the earlier proposal.
  EXPECT_EQ(next->AttrNameEdit()->Text()->Text(), "Дата");
}

TEST_F(ClassDialogsTest, APrimaryKeyKeysTheListsOfTheClassObjects) {
  auto dialog = NewCreateDialog(3, kIDTSuperclass);
  dialog->NameEdit()->Text()->SetText("Склад товаров");
  dialog->NameAttrBox()->SetChecked(true);
  // The key is the name attribute itself, so both boxes are checked.
  dialog->KeyBox()->SetChecked(true);
  ASSERT_EQ(Apply(*dialog), "");
  TType* type = CreatedType(*dialog);
  ASSERT_NE(type, nullptr);
  TAttr* name = type->FindAttrByName("Наименование");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(type->PrimaryAttr, name);
  EXPECT_EQ(type->NameAttr, type->PrimaryAttr);
  // The Superclass's list of the class's objects is keyed by the name: its key type is the name's
  // value type, and its back connection takes the name as its source parameter.
  TType* superclass = MDecl()->Types->ByID(kIDTSuperclass);
  const TAttr* list = nullptr;
  // NextAttr starts from null and steps through the attributes until it returns false. The list
  // sought is the multi-valued attribute whose value type is the new class.
  for (TAttr* attr = nullptr; superclass->NextAttr(attr);)
    if (attr->IsMulti() && attr->ValueType() == type) list = attr;
  ASSERT_NE(list, nullptr);
  // The key type is held as an address, so it is resolved to a type before the pointers are
  // compared.
  EXPECT_EQ(TTypeAddr::ResolveType(
                TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(kIDTSuperclass, list->IDA), true)->Props().KeyType()),
            name->ValueType());
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  EXPECT_EQ(GetMetaStructAlteration()->AlterationDeep(), 0);
}

TEST_F(ClassDialogsTest, OnlyKindThreeShowsTheAttributeControls) {
  {
    // The stored setting makes every dialog below open with the box checked. A hidden group then
    // comes from the kind, not from an unchecked box. The block closes the store before the first
    // dialog reads it.
    TConfigStore store("TOMClassCreateDialog");
    store.WriteValue("NameAttr", BoolCell(true));
  }
  struct Case {
    int32_t kind;
    const char* caption;
    const char* name;
    bool shown;
  };
  // Only "Класс" is already taken as a bare name and needs a number. Nothing is applied in the
  // loop, so "Класс 1" stays free for kinds 3, 6 and 7 alike.
  const std::vector<Case> cases = {
      {2, "Создание наследника", "Наследник", false}, {3, "Создание класса", "Класс 1", true},
      {4, "Создание настройки", "Настройка", false},  {6, "Создание унитарного класса", "Класс 1", false},
      {7, "Создание передаточного класса", "Класс 1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto dialog = NewCreateDialog(c.kind, IDT("Фирма"));
    EXPECT_EQ(dialog->GetCaptionContainer()->Text(), c.caption);
    EXPECT_EQ(dialog->NameEdit()->Text()->Text(), c.name);
    // The stored state is loaded for the kinds that hide the box too.
    EXPECT_TRUE(dialog->NameAttrBox()->Checked());
    EXPECT_EQ(dialog->NameAttrBox()->Visible(), c.shown);
    EXPECT_EQ(dialog->NameAttrGroup()->Visible(), c.shown);
  }
}

TEST_F(ClassDialogsTest, EachKindCreatesItsClass) {
  struct Case {
    int32_t kind;
    const char* name;
    int32_t parent_idt;  // 0: the context class
  };
  // All four dialogs open on Фирма, but only kind 2 inherits from it; the others go below a fixed
  // root. The classes pile up in one model, so each case has its own name.
  const std::vector<Case> cases = {
      {2, "Филиал", 0},
      {4, "Параметры", kIDTClassRoot},
      {6, "Паспорт", kIDTStandardClass},
      {7, "Перевозка", kIDTStandardClass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto dialog = NewCreateDialog(c.kind, IDT("Фирма"));
    dialog->NameEdit()->Text()->SetText(c.name);
    ASSERT_EQ(Apply(*dialog), "");
    TType* type = CreatedType(*dialog);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->Name, c.name);
    EXPECT_TRUE(type->IsClass());
    EXPECT_EQ(type->Ancestors.First()->IDT, c.parent_idt != 0 ? c.parent_idt : IDT("Фирма"));
    EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  }
}

TEST_F(ClassDialogsTest, ALinkedClassReferencesItsContextWithTheDeletionTriggers) {
  struct Case {
    int32_t kind;
    uint8_t relation_kind;
  };
  // The proposed names are kept. The first pass leaves its class in the model, so the second
  // dialog has to propose another free name for its Apply to succeed.
  for (const Case& c : std::vector<Case>{{6, rkSingle}, {7, rkTransfer}}) {
    SCOPED_TRACE(c.kind);
    auto dialog = NewCreateDialog(c.kind, IDT("Фирма"));
    ASSERT_EQ(Apply(*dialog), "");
    TType* type = CreatedType(*dialog);
    ASSERT_NE(type, nullptr);
    TOMAttr* link = OMGlobal()->TypeByID(type->IDT)->FindLinkAttrTo(OMGlobal()->TypeByID(IDT("Фирма")));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->IsRelation());
    EXPECT_EQ(link->RelKind(), c.relation_kind);
    EXPECT_EQ(link->Decl->DelTrigger, 5);
    // The link has two ends with different triggers: 5 on the new class's attribute and 2 on the
    // one in Фирма. The counterpart's id is checked against 0 before it is used for the lookup.
    const int32_t counterpart = RequireMetaConstructor().CounterpartIDA(type->IDT, link->ID());
    ASSERT_NE(counterpart, 0);
    EXPECT_EQ(model_.Type("Фирма")->Attrs->ByID(counterpart)->DelTrigger, 2);
  }
}

TEST_F(ClassDialogsTest, ARefusedCreationLeavesTheModelAsItWas) {
  struct Case {
    int32_t kind;
    int32_t context_idt;
    const char* name;
    const char* error;
  };
  const int32_t firm = IDT("Фирма");
  // The first three cases fail on the kind or its context, the last two on the name. "Фирма" is
  // refused because the model already has a class of that name.
  const std::vector<Case> cases = {
      {3, firm, "Новый", "ParentType только суперкласс"},
      {5, kIDTSuperclass, "Роль", "Не реализовано"},
      {9, kIDTSuperclass, "Новый", "Неверное действие для создания класса"},
      {3, kIDTSuperclass, "", "Имя не может быть пустым"},
      {3, kIDTSuperclass, "Фирма", "Имя не уникально"},
  };
  for (const Case& c : cases) {
    // Traced by message, since kind 3 occurs three times.
    SCOPED_TRACE(c.error);
    auto dialog = NewCreateDialog(c.kind, c.context_idt);
    dialog->NameEdit()->Text()->SetText(c.name);
    dialog->NameAttrBox()->SetChecked(true);
    // Taken after the controls are filled, so a difference could come only from Apply.
    const std::string before = ModelText();
    EXPECT_EQ(Apply(*dialog), c.error);
    EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
    EXPECT_EQ(GetMetaStructAlteration()->AlterationDeep(), 0);
    EXPECT_EQ(ModelText(), before);
    EXPECT_EQ(dialog->CreatedTypeAddr(), nullptr);
  }
}

TEST_F(ClassDialogsTest, AFailureAfterTheClassIsMadeTakesTheClassAway) {
  // A name attribute without a value type is refused after the class exists.
  auto dialog = NewCreateDialog(3, kIDTSuperclass);
  dialog->NameEdit()->Text()->SetText("Новый");
  dialog->NameAttrBox()->SetChecked(true);
  // A null address clears the selection, leaving the attribute with a name but no type.
  SelectTypeAddr(*dialog->AttrTypeCombo(), nullptr);
  const std::string before = ModelText();
  EXPECT_EQ(Apply(*dialog), "Не указан тип данных атрибута");
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  EXPECT_EQ(ModelText(), before);
  // The class had already been made when the error came, so its absence shows that the whole
  // change was undone.
  EXPECT_EQ(MDecl()->Types->FindByName("Новый"), nullptr);
  EXPECT_EQ(dialog->CreatedTypeAddr(), nullptr);
}

TEST_F(ClassDialogsTest, ATaskUsedByManyClassesIsListedOnce) {
  for (const char* name : {"Фирма", "Сотрудник", "Адрес"}) {
    // Declared before the edit, so the edit is destroyed first and the change closes last in each
    // pass.
    TModelChangeScope change;
    std::unique_ptr<TVType> edit = TVType::CreateForIDT(IDT(name), true);
    edit->Props().Task = std::string(name) == "Адрес" ? "Справочники" : "Кадры";
    edit->Apply();
  }
  TOMClassTaskCombo combo(nullptr);
  // Present before the fill and also the task of two classes, "Кадры" has three chances to appear,
  // yet must be listed once.
  combo.AddItem("Кадры", "", 0);
  FillTaskCombo(combo);
  std::vector<std::string> items;
  combo.GetItemsAsStrings(items);
  EXPECT_EQ(items, (std::vector<std::string>{"Кадры", "Справочники"}));
  EXPECT_TRUE(combo.Editable());
}

TEST_F(ClassDialogsTest, TheTypeDialogChecksUniquenessOnlyWhenCreating) {
  // Editing keeps the name without a uniqueness check.
  auto edit = NewDialog<TOMTypeDialog>();
  // Setting the type's own address selects editing; the second dialog gets a parent address
  // instead and creates.
  edit->SetTypeAddr(TOMTypeAddr::CreateFor(kIDTNumber));
  edit->BeforeShow();
  EXPECT_EQ(edit->GetCaptionContainer()->Text(), "Свойства типа");
  EXPECT_EQ(edit->NameEdit()->Text()->Text(), "Число");
  EXPECT_TRUE(edit->ExactnessCombo()->Visible());
  // "Число" is already held by this very type, so a uniqueness check here would refuse the
  // unchanged name.
  EXPECT_EQ(Apply(*edit), "");
  EXPECT_EQ(MDecl()->Types->ByID(kIDTNumber)->Name, "Число");

  // Creating below "строка": a free name proposed; a taken name refused, nothing made.
  auto create = NewDialog<TOMTypeDialog>();
  create->SetParentAddr(TOMTypeAddr::CreateFor(kIDTString));
  create->BeforeShow();
  EXPECT_EQ(create->GetCaptionContainer()->Text(), "Создание нового типа");
  EXPECT_EQ(create->NameEdit()->Text()->Text(), "строка 1");
  EXPECT_FALSE(create->ExactnessCombo()->Visible());
  create->NameEdit()->Text()->SetText("Число");
  const std::string before = ModelText();
  EXPECT_EQ(Apply(*create), "Имя не уникально");
  EXPECT_EQ(ModelText(), before);
  // The address stays null after the refusal, so the same dialog can create on the next Apply.
  EXPECT_EQ(create->TypeAddr(), nullptr);
  create->NameEdit()->Text()->SetText("Артикул");
  EXPECT_EQ(Apply(*create), "");
  ASSERT_NE(create->TypeAddr(), nullptr);
  TType* made = MDecl()->Types->ByID(create->TypeAddr()->IDT);
  EXPECT_EQ(made->Name, "Артикул");
  EXPECT_EQ(made->Ancestors.First()->IDT, kIDTString);
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
}

TEST_F(ClassDialogsTest, TheClassPropertiesOfferPlainNonLogicAttributesAndApplyInOneChange) {
  {
    TModelChangeScope change;
    // "Годен" is left out of the candidates for its logic type, and "Метки" for the 0x20 that sets
    // it apart from "Артикул". "Тип" was in the class before.
    TVAttr::CreateNew(IDT("Товар"), true, 0, kIDTLogic, 0, "Годен");
    TVAttr::CreateNew(IDT("Товар"), true, 0, kIDTString, 0, "Артикул");
    TVAttr::CreateNew(IDT("Товар"), true, 0, kIDTString, 0x20, "Метки");
  }
  std::vector<std::string> names;
  for (TOMAttr* attr : ClassNameCandidates(*OMGlobal()->TypeByID(IDT("Товар")))) names.push_back(attr->Decl->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Тип", "Артикул"}));

  const int32_t goods = IDT("Товар");
  // Both ids are taken before the rename, after which "Товар" no longer finds the class.
  const int32_t article = model_.Type("Товар")->FindAttrByName("Артикул")->IDA;
  auto dialog = NewDialog<TOMClassPropsDialog>();
  dialog->SetTypeAddr(TOMTypeAddr::CreateFor(goods));
  dialog->BeforeShow();
  EXPECT_EQ(dialog->NameEdit()->Text()->Text(), "Товар");
  EXPECT_EQ(dialog->AttrPage()->ShowFlags, 15);
  EXPECT_GT(dialog->AttrPage()->Tree()->Items()->Count(), 0);
  dialog->NameEdit()->Text()->SetText("Изделие");
  dialog->TaskCombo()->Text()->SetText("Склад");
  dialog->SetObjectNameAttr(TOMAttrAddr::CreateFor(goods, article, 0));
  EXPECT_EQ(Apply(*dialog), "");
  const TType* type = MDecl()->Types->ByID(goods);
  EXPECT_EQ(type->Name, "Изделие");
  EXPECT_EQ(type->Task, "Склад");
  ASSERT_NE(type->NameAttr, nullptr);
  EXPECT_EQ(type->NameAttr->Name, "Артикул");
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);

  // An empty name is refused before any change.
  dialog->NameEdit()->Text()->SetText("");
  // The first Apply has already changed the model, so the comparison needs a new snapshot.
  const std::string before = ModelText();
  EXPECT_EQ(Apply(*dialog), "Имя не может быть пустым");
  EXPECT_EQ(ModelText(), before);
}

TEST_F(ClassDialogsTest, TheTypeListOffersItsActionsWithASelectionAndDeletesInOneChange) {
  {
    // The change closes before the panel loads, so the new type is in the list.
    TModelChangeScope change;
    TVType::CreateNew("Артикул", true, 0, MDecl()->Types->ByID(kIDTString), tkcUnbounded);
  }
  // The main form owns the panel, so the test does not delete it.
  auto* panel = new TOMTypeListPanel(app_->MainForm());
  panel->SetParent(app_->MainForm());
  panel->SetBounds(0, 0, 400, 300);
  ASSERT_TRUE(panel->LoadValues());
  EXPECT_GT(panel->Tree()->Items()->Count(), 0);
  for (TQXAction* action : {panel->CreateTypeAction(), panel->DeleteTypeAction(), panel->TypePropsAction()})
    EXPECT_FALSE(action->Enabled());
  // The id is kept because the type is gone after the deletion, and the final check still needs
  // it.
  const int32_t idt = MDecl()->Types->FindByName("Артикул")->IDT;
  panel->TreeManager()->SelectType(TOMTypeAddr::CreateFor(idt).get());
  panel->UpdateActions();
  for (TQXAction* action : {panel->CreateTypeAction(), panel->DeleteTypeAction(), panel->TypePropsAction()})
    EXPECT_TRUE(action->Enabled());
  panel->DeleteSelected();
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  EXPECT_EQ(MDecl()->Types->FindByName("Артикул"), nullptr);
  const TOMTypeAddr* selected = panel->TreeManager()->GetSelectedTypeAddr();
  // The tree may select nothing or another type after the deletion; only the deleted id is ruled
  // out.
  EXPECT_TRUE(selected == nullptr || selected->IDT != idt);
}

TEST_F(ClassDialogsTest, TheCreationDialogOfAClass) {
  auto dialog = NewCreateDialog(3, kIDTSuperclass);
  dialog->Show();
  dialog->NameAttrBox()->SetChecked(true);
  dialog->UpdateNameAttrRows();
  dialog->KeyBox()->SetChecked(true);
  dialog->TaskCombo()->Text()->SetText("Склад");
  // Lets pending messages, painting among them, run before the picture is taken.
  Application->ProcessMessages();
  // Checks only that the picture was saved, not what it shows.
  EXPECT_TRUE(SaveWindowScreenshot(dialog.get(), TestOutputDir() + "/class_create_dialog.png"));
  dialog->Hide();
}



}  // namespace
}  // namespace qx::test
