// The relation dialogs over the designer's model: the kinds offered, the relation page in edit and
// creation modes, the create dialog's looks and relations by kind, the sortings buttons, the
// redefined reference, refusals that leave the model as it was with no change open, and the
// create dialog's picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/image_container.h"
#include "controls/core/text_container.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/entity_icons.h"
#include "forms/core/type_combos.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/relations.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "controls/core/actions.h"
#include "controls/dialogs/tree_page_dialog.h"
#include "modeldesigner/dialogs/attr_dialogs.h"
#include "modeldesigner/dialogs/model_change.h"
#include "modeldesigner/dialogs/relation_dialogs.h"
#include "modeldesigner/dialogs/sorting_pages.h"
#include "modeldesigner/dialogs/trigger_pages.h"
#include "modeldesigner/tests/source_dialogs_support.h"
#include "platform/ui/test_support.h"

namespace qx::test {
namespace {

using Names = std::vector<std::string>;

// Prepares the relation page and the dialogs around it over the designer's model and reads back
// both sides. EditPage opens an existing relation by one of its ends, CreationPage starts from an
// owner class alone, CreateDialog and AttrDialog prepare a dialog without showing it. Tests that
// run a nested dialog register an Answer first, since the dialog is answered inside the call that
// opens it. Results are then read from the model, through Made and Counterpart among others, and
// the change depth must be back at 0 after an apply, refused or not.
class RelationDialogsTest : public SourceDialogFixture {
protected:
  // The designer's model with a descendant of Фирма; Адрес shows Улица in the connection dialog.
  TModelTables Tables() const override {
    TModelTables t = DesignerModelTables();
    t.Classes.push_back({"Филиал", "Фирма"});
    return t;
  }
  void SetUp() override {
    SourceDialogFixture::SetUp();
    model_.Attr("Адрес", "Улица")->EVisibility = 1;
  }
  // The page is owned by the main form, so the tests do not delete it and may open several one
  // after another.
  TOMRelationPropPanel* NewPage() {
    TOMRelationPropPanel* page;
    {
      TLayoutScope scope;
      page = new TOMRelationPropPanel(app_->MainForm());
    }
    page->SetParent(app_->MainForm());
    page->SetBounds(0, 0, 600, 200);
    return page;
  }
  TOMRelationPropPanel* EditPage(const char* type, const char* attr) {
    TOMRelationPropPanel* page = NewPage();
    // An attribute's address opens the page on an existing relation, an owner class alone on a new
    // one; either is given before LoadValues reads it.
    page->SetAttrAddr(TOMAttrAddr::CreateFor(IDT(type), model_.IDA(type, attr), 0));
    EXPECT_TRUE(page->LoadValues());
    return page;
  }
  TOMRelationPropPanel* CreationPage(const char* type) {
    TOMRelationPropPanel* page = NewPage();
    page->SetOwnerType(TOMTypeAddr::CreateFor(IDT(type)));
    EXPECT_TRUE(page->LoadValues());
    return page;
  }
  std::unique_ptr<TOMRelationCreateDialog> CreateDialog(uint8_t kind, const char* owner) {
    std::unique_ptr<TOMRelationCreateDialog> dialog = NewDialog<TOMRelationCreateDialog>();
    // Kind and owner are set before BeforeShow, which is called by hand so that captions, combos
    // and visibility can be checked without a window on screen.
    dialog->RelKind = kind;
    dialog->SetOwnerType(TOMTypeAddr::CreateFor(IDT(owner)));
    dialog->BeforeShow();
    return dialog;
  }
  static Names ComboTexts(const TQXComboBox& combo) {
    Names texts;
    combo.GetItemsAsStrings(texts);
    return texts;
  }
  static std::vector<int64_t> ComboData(const TQXComboBox& combo) {
    std::vector<int64_t> data;
    for (int32_t i = 0; i < combo.GetItems()->Count(); ++i)
      data.push_back(static_cast<TQXComboItem*>(combo.GetItems()->GetItem(i))->Data);
    return data;
  }
  static std::string LabelOf(TQXCustomPanel* control) {
    TQXImagePanel* label = GetControlLabel(control);
    return label != nullptr ? label->Text()->Text() : std::string();
  }
  // A null address gives null, so a creation that failed ends in the caller's assertion and not in
  // a crash.
  TAttr* Made(const TOMAttrAddr* addr) {
    return addr != nullptr ? OMGlobal()->AttrByAddr(*addr)->Decl : nullptr;
  }
  std::unique_ptr<TOMAttrPropDialog> AttrDialog(const char* type, const char* attr) {
    std::unique_ptr<TOMAttrPropDialog> dialog = NewDialog<TOMAttrPropDialog>();
    dialog->SetAttrAddr(TOMAttrAddr::CreateFor(IDT(type), model_.IDA(type, attr), 0));
    dialog->BeforeShow();
    return dialog;
  }
  // The counterpart of a relation end.
  static TAttr* Counterpart(TType* type, TAttr* end) {
    // Filled by the lookup but not needed here; callers want the opposite end only.
    TType* opposite_type = nullptr;
    return RequireMetaConstructor().GetOppositeAttr(type, end->IDA, opposite_type);
  }
};

TEST_F(RelationDialogsTest, TheKindComboOffersTheSevenCreatableKindsAndOnlyWhileCreating) {
  TOMRelationPropPanel* creating = CreationPage("Фирма");
  EXPECT_EQ(ComboTexts(*creating->KindCombo()),
            (Names{"Унитарное", "Вложение", "Соответствие", "Хаотичное", "Перечисление", "Внутренее / детализационное",
                   "Передаточное"}));
  // The stored kinds skip 4: seven entries, numbered 1 to 3 and 5 to 8, in the order of the
  // captions above.
  EXPECT_EQ(ComboData(*creating->KindCombo()), (std::vector<int64_t>{1, 2, 3, 5, 6, 7, 8}));
  EXPECT_EQ(creating->KindCombo()->GetSelectedData(), rkSingle);
  EXPECT_TRUE(creating->KindCombo()->DropDownEnabled());
  EXPECT_TRUE(creating->ClassField(1)->ShowButton());
  EXPECT_EQ(creating->MultiplicityEdit()->Text()->Text(), "1");
  EXPECT_EQ(creating->DirectionImage()->Image()->ImageName(), "vector_active_right");

  struct Case {
    const char* type;
    const char* attr;
    uint8_t kind;
    const char* image;
  };
  // Город.Фирмы is the list end of a single relation: the kind is the same as from the other end,
  // while the arrow turns left because the opened end is the one shown first.
  const std::vector<Case> cases = {
      {"Договор", "Город", rkEnumeration, "vector_active_right"},
      {"Город", "Фирмы", rkSingle, "vector_active_left"},
      {"Отдел", "Родитель", rkInternal, "vector_active_right"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "." + c.attr);
    TOMRelationPropPanel* editing = EditPage(c.type, c.attr);
    EXPECT_FALSE(editing->CreationMode());
    EXPECT_EQ(editing->KindCombo()->GetSelectedData(), c.kind);
    EXPECT_FALSE(editing->KindCombo()->DropDownEnabled()) << "the kind cannot change";
    EXPECT_FALSE(editing->ClassField(1)->ShowButton());
    EXPECT_EQ(editing->NameEdit(0)->Text()->Text(), c.attr);
    EXPECT_EQ(editing->DirectionImage()->Image()->ImageName(), c.image);
  }
}

TEST_F(RelationDialogsTest, EditingWritesNamesAndMultiplicityAndIgnoresAnotherSecondClass) {
  TOMRelationPropPanel* page = EditPage("Договор", "Город");
  EXPECT_EQ(page->NameEdit(1)->Text()->Text(), "Договоры");
  // A second class put into the field anyway is ignored.
  SetControlEntity(page->ClassField(1), OMGlobal()->TypeByID(IDT("Товар")), kEntityIcon | kEntityCaption | kEntityBind);
  // Both names and the multiplicity go into one apply; the checks then find the end by its new
  // name in Договор and reach the counterpart from it, so a rename on one side only would show.
  page->NameEdit(0)->Text()->SetText("Города");
  page->NameEdit(1)->Text()->SetText("Контракты");
  page->MultiplicityEdit()->Text()->SetText("3");
  ASSERT_TRUE(page->ApplyChanges());
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  TAttr* end = model_.Type("Договор")->Attrs->ByID(model_.IDA("Договор", "Города"));
  ASSERT_NE(end, nullptr);
  // Still Город, although the class field was given Товар before the apply.
  EXPECT_EQ(end->ValueType(), model_.Type("Город"));
  EXPECT_EQ(TMetaConstructor::RelationMultiplicity(end), 3);
  EXPECT_EQ(TMetaConstructor::RelationKind(end), rkEnumeration);
  EXPECT_EQ(Counterpart(model_.Type("Договор"), end)->Name, "Контракты");
}

TEST_F(RelationDialogsTest, EditingLeavesANameThePageDidNotChange) {
  // The attribute properties dialog writes the end's name before its pages apply: the relation
  // page must not put back the name it loaded.
  TOMRelationPropPanel* page = EditPage("Фирма", "Город");
  {
    // The page above has loaded the name Город already; this renames the end behind it, and the
    // change is closed before the page applies.
    TModelChangeScope change;
    std::unique_ptr<TVAttr> edit =
        TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(IDT("Фирма"), model_.IDA("Фирма", "Город")), true);
    edit->Props().Name = "Место";
    edit->Apply();
  }
  const int32_t ida = model_.IDA("Фирма", "Место");
  ASSERT_NE(ida, 0);
  // Only the counterpart's name is edited. Name 0 in the page is left as it was loaded, Город, so
  // the apply must leave Место in the model.
  page->NameEdit(1)->Text()->SetText("Компании");
  ASSERT_TRUE(page->ApplyChanges());
  TAttr* end = model_.Type("Фирма")->Attrs->ByID(ida);
  EXPECT_EQ(end->Name, "Место");
  EXPECT_EQ(Counterpart(model_.Type("Фирма"), end)->Name, "Компании");
}

TEST_F(RelationDialogsTest, CreatingMakesARelationOfTheChosenKindAndClassThenWritesItAgain) {
  TOMRelationPropPanel* page = CreationPage("Фирма");
  EXPECT_TRUE(page->CreationMode());
  EXPECT_EQ(page->ClassField(0)->Text()->Text(), "Фирма");
  // The target through the selection dialog: every class below "Класс", the user classes among
  // them.
  Names offered;
  Answer([&](TQXCustomDialog& dialog) {
    // A cast to a reference throws on a dialog of another class, so a wrong dialog does not go
    // unnoticed.
    auto& select = dynamic_cast<TOMSelectDialog&>(dialog);
    for (TQXCustomTreeItem* item : select.Tree()->AllItems()) {
      offered.push_back(Caption(item));
      // The selection is set on the way through; the walk goes on, so offered holds the whole tree
      // and not just the entries before Товар.
      if (Caption(item) == "Товар") select.Tree()->SetSelected(item);
    }
    return true;
  });
  page->SelectTargetClass();
  for (const char* name : {"Фирма", "Товар", "Маршрут", "Филиал"})
    EXPECT_NE(std::find(offered.begin(), offered.end(), name), offered.end()) << name;
  EXPECT_EQ(std::find(offered.begin(), offered.end(), "Класс"), offered.end()) << "not the root itself";
  EXPECT_EQ(std::find(offered.begin(), offered.end(), "строка"), offered.end());
  EXPECT_EQ(page->ClassField(1)->Text()->Text(), "Товар");
  page->KindCombo()->SelectByData(rkChaotic);
  page->NameEdit(0)->Text()->SetText("Ассортимент");
  page->NameEdit(1)->Text()->SetText("Продавцы");
  ASSERT_TRUE(page->ApplyChanges());
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  const int32_t ida = model_.IDA("Фирма", "Ассортимент");
  ASSERT_NE(ida, 0);
  // The pointer is kept over the second apply: the same end must be rewritten, with only its
  // counterpart's name changing.
  TAttr* end = model_.Type("Фирма")->Attrs->ByID(ida);
  EXPECT_EQ(TMetaConstructor::RelationKind(end), rkChaotic);
  EXPECT_EQ(end->ValueType(), model_.Type("Товар"));
  EXPECT_EQ(Counterpart(model_.Type("Фирма"), end)->Name, "Продавцы");
  // The same relation, no longer new, is written again by a later apply.
  EXPECT_FALSE(page->CreationMode());
  // Taken before the second apply; a page still in creation mode would add another attribute to
  // Фирма and raise it.
  const int32_t slots = model_.Type("Фирма")->AttrCount();
  page->NameEdit(1)->Text()->SetText("Поставщики");
  ASSERT_TRUE(page->ApplyChanges());
  EXPECT_EQ(model_.Type("Фирма")->AttrCount(), slots) << "no second relation";
  EXPECT_EQ(Counterpart(model_.Type("Фирма"), end)->Name, "Поставщики");
}

TEST_F(RelationDialogsTest, ARefusedApplyLeavesTheModelAsItWasAndNoChangeOpen) {
  struct Case {
    const char* what;
    bool editing;
    const char* multiplicity;
    bool target;
  };
  const std::vector<Case> cases = {
      {"creation, multiplicity not a number", false, "два", true},
      {"creation without a second class", false, "1", false},
      {"edit, multiplicity not a number", true, "x", true},
      {"edit, a single relation's multiplicity", true, "2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TOMRelationPropPanel* page = c.editing ? EditPage("Фирма", "Город") : CreationPage("Фирма");
    // An edited relation has its second class already, so the field is filled only for a creation
    // that is meant to have one; the second case leaves it empty, which is the refusal it tests.
    if (!c.editing && c.target)
      SetControlEntity(page->ClassField(1), OMGlobal()->TypeByID(IDT("Товар")), kEntityIcon | kEntityCaption | kEntityBind);
    page->NameEdit(0)->Text()->SetText("Новое имя");
    page->MultiplicityEdit()->Text()->SetText(c.multiplicity);
    // Taken after the fields are filled, right before the apply: what must not change is the
    // model, not the page.
    const std::string before = ModelText();
    // The edit with multiplicity 2 is refused because of the relation's kind, not the text: 2 is a
    // number, but Фирма.Город is a single relation.
    EXPECT_ANY_THROW(page->ApplyChanges());
    EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
    EXPECT_EQ(ModelText(), before);
    // The page drops its relation and reads it anew.
    EXPECT_EQ(page->CreationMode(), !c.editing);
  }
}

TEST_F(RelationDialogsTest, TheSortingsButtonsShowOnlyForTheListEndsOfAnExistingRelation) {
  struct Case {
    const char* type;
    const char* attr;  // nil: creation mode
    bool first;
    bool second;
  };
  // A button goes with the end that holds a list. Сотрудник.Фирма refers to one firm and its
  // counterpart Сотрудники is the list, so the second button shows; opened from Фирма.Сотрудники
  // the same relation shows the first.
  const std::vector<Case> cases = {
      {"Фирма", nullptr, false, false},
      {"Сотрудник", "Фирма", false, true},
      {"Фирма", "Сотрудники", true, false},
      {"Фирма", "Город", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "." + (c.attr != nullptr ? c.attr : "(new)"));
    TOMRelationPropPanel* page = c.attr != nullptr ? EditPage(c.type, c.attr) : CreationPage(c.type);
    EXPECT_EQ(page->SortingsButton(0)->Visible(), c.first);
    EXPECT_EQ(page->SortingsButton(1)->Visible(), c.second);
  }
  // The second button lists the sortings of the counterpart in the value type.
  TOMRelationPropPanel* page = EditPage("Сотрудник", "Фирма");
  Names listed;
  std::string host_name;
  Answer([&](TQXCustomDialog& dialog) {
    host_name = dialog.Name();
    auto& host = dynamic_cast<TQXPropHostDialog&>(dialog);
    auto* sortings = dynamic_cast<TOMSortingsPanel*>(host.PropPanel());
    EXPECT_NE(sortings, nullptr);
    // An ASSERT cannot be used in a lambda that returns a value, so the failure is recorded above
    // and the handler leaves before using the null pointer.
    if (sortings == nullptr) return false;
    sortings->LoadValues();
    for (int32_t i = 0; i < sortings->Tree()->Items()->Count(); ++i)
      listed.push_back(Caption(sortings->Tree()->Items()->GetItem(i)));
    return false;
  });
  // Index 1 is the second button, whose end Фирма.Сотрудники is not the one the page was opened
  // on.
  page->SortingsClick(1);
  EXPECT_EQ(host_name, "TOMSortingsPanel");
  EXPECT_EQ(listed, (Names{"По имени"}));
}

TEST_F(RelationDialogsTest, TheCreateDialogLooksByItsKind) {
  struct Case {
    uint8_t kind;
    const char* caption;
    const char* image;
    bool target;
    bool multiplicity;
    bool question;
    const char* target_caption;
  };
  // An internal relation asks a question and has no target, and only an embedding and an
  // enumeration ask for a multiplicity. The chaotic kind, which the relation page offers, has no
  // case here.
  const std::vector<Case> cases = {
      {rkSingle, "Создание унитарного отношения", "create_ref1", true, false, false, "Целевой класс"},
      {rkEmbedding, "Создание вложения", "connect_interface", true, true, false, "Класс, который вкладываем"},
      {rkAccordance, "Создание отношения соответствия", "create_peer_to_peer", true, false, false, "Целевой класс"},
      {rkEnumeration, "Создание перечислимого отношения", "create_ref3", true, true, false, "Целевой класс"},
      {rkInternal, "Создание внутреннего отношения", "internal_ref", false, false, true, nullptr},
      {rkTransfer, "Создание передаточного отношения", "create_ref2", true, false, false, "Целевой класс"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    std::unique_ptr<TOMRelationCreateDialog> dialog = CreateDialog(c.kind, "Проект");
    EXPECT_EQ(dialog->GetCaptionContainer()->Text(), c.caption);
    EXPECT_EQ(dialog->GetIconContainer()->ImageName(), c.image);
    EXPECT_EQ(dialog->TargetCombo()->Visible(), c.target);
    EXPECT_EQ(dialog->MultiplicityEdit()->Visible(), c.multiplicity);
    EXPECT_EQ(dialog->QuestionLabel()->Visible(), c.question);
    if (c.target_caption != nullptr) {
      EXPECT_EQ(LabelOf(dialog->TargetCombo()), c.target_caption);
    }
    // Holds for the hidden field as well, so kinds that do not ask for a multiplicity start from
    // 1.
    EXPECT_EQ(dialog->MultiplicityEdit()->Text()->Text(), "1");
  }
  // Every user class is a target; an embedding offers only the class with an interface attribute.
  std::unique_ptr<TOMRelationCreateDialog> single = CreateDialog(rkSingle, "Проект");
  const Names targets = ComboTexts(*single->TargetCombo());
  EXPECT_EQ(std::find(targets.begin(), targets.end(), "строка"), targets.end());
  for (const char* name : {"Фирма", "Адрес", "Маршрут", "Филиал"})
    EXPECT_NE(std::find(targets.begin(), targets.end(), name), targets.end()) << name;
  // The whole list is compared, which also proves that nothing else is offered; the dialog is a
  // temporary and lives until ComboTexts has copied the texts.
  EXPECT_EQ(ComboTexts(*CreateDialog(rkEmbedding, "Проект")->TargetCombo()), (Names{"Адрес"}));
}

TEST_F(RelationDialogsTest, TheCreateDialogMakesARelationOfEachKindInTheOwnerClass) {
  struct Case {
    uint8_t kind;
    const char* target;
    const char* multiplicity;
    const char* value_type;
    uint8_t stored_multiplicity;
  };
  // The internal relation joins Проект with itself, whatever the target combo shows; a transfer
  // always stores multiplicity 2.
  const std::vector<Case> cases = {
      {rkSingle, "Товар", "1", "Товар", 1},        {rkEmbedding, "Адрес", "2", "Адрес", 2},
      {rkAccordance, "Цвет", "1", "Цвет", 1},      {rkEnumeration, "Город", "3", "Город", 3},
      {rkInternal, "Товар", "1", "Проект", 1},     {rkTransfer, "Маршрут", "1", "Маршрут", 2},
  };
  // The cases share one model, so each pass adds one more relation to Проект; no name is entered,
  // which leaves naming the new ends to the code under test.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    std::unique_ptr<TOMRelationCreateDialog> dialog = CreateDialog(c.kind, "Проект");
    dialog->TargetCombo()->SelectByData(IDT(c.target));
    dialog->MultiplicityEdit()->Text()->SetText(c.multiplicity);
    ASSERT_TRUE(dialog->Apply());
    EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
    TAttr* made = Made(dialog->AttrAddr());
    ASSERT_NE(made, nullptr);
    // The address the dialog gives is that of the end in the owner class, with direction 0, and
    // not of the counterpart in the target.
    EXPECT_EQ(dialog->AttrAddr()->IDT, IDT("Проект"));
    EXPECT_EQ(TMetaConstructor::RelationKind(made), c.kind);
    EXPECT_EQ(TMetaConstructor::RelationDirection(made), 0);
    EXPECT_EQ(made->ValueType(), model_.Type(c.value_type));
    EXPECT_EQ(TMetaConstructor::RelationMultiplicity(made), c.stored_multiplicity);
  }
}

TEST_F(RelationDialogsTest, ARefusedCreationKeepsNoAddressAndNoChange) {
  struct Case {
    const char* what;
    const char* target;
    const char* multiplicity;
  };
  const std::vector<Case> cases = {
      {"no target class", nullptr, "1"},
      {"multiplicity not a number", "Город", "много"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TOMRelationCreateDialog> dialog = CreateDialog(rkEnumeration, "Проект");
    // Clears whatever the dialog has preselected, so the first case really has no target; the
    // second selects Город again and fails on the multiplicity alone.
    dialog->TargetCombo()->SetSelected(nullptr);
    if (c.target != nullptr) dialog->TargetCombo()->SelectByData(IDT(c.target));
    dialog->MultiplicityEdit()->Text()->SetText(c.multiplicity);
    const std::string before = ModelText();
    EXPECT_ANY_THROW(dialog->Apply());
    EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
    EXPECT_EQ(ModelText(), before);
    // An address kept after the throw would point at a relation the model does not have.
    EXPECT_EQ(dialog->AttrAddr(), nullptr);
  }
}

TEST_F(RelationDialogsTest, ARedefinedReferenceRefersToTheChosenDescendant) {
  auto* page = new TOMRedefineRefPanel(app_->MainForm());
  page->SetParent(app_->MainForm());
  page->SetAttrAddr(TOMAttrAddr::CreateFor(IDT("Сотрудник"), model_.IDA("Сотрудник", "Фирма"), 0));
  ASSERT_TRUE(page->LoadValues());
  EXPECT_EQ(page->BaseClassField()->Text()->Text(), "Фирма");
  Names offered;
  for (TQXCustomTreeItem* item : page->ClassCombo()->Tree()->AllItems()) offered.push_back(Caption(item));
  // The declared class itself is offered first, then Филиал, which Tables adds; without that class
  // there would be no descendant to choose.
  EXPECT_EQ(offered, (Names{"Фирма", "Филиал"}));
  ASSERT_NE(GetSelectedTypeAddr(*page->ClassCombo()), nullptr);
  EXPECT_EQ(GetSelectedTypeAddr(*page->ClassCombo())->IDT, IDT("Фирма"));
  // Nothing chosen: the attribute keeps its type.
  page->ClassCombo()->SetSelected(nullptr);
  const std::string before = ModelText();
  ASSERT_TRUE(page->ApplyChanges());
  EXPECT_EQ(ModelText(), before);
  SelectTypeAddr(*page->ClassCombo(), TOMTypeAddr::CreateFor(IDT("Филиал")).get());
  ASSERT_TRUE(page->ApplyChanges());
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  TAttr* attr = model_.Attr("Сотрудник", "Фирма");
  // ValueType follows the redefinition and AType keeps the declaration, so the next load can still
  // show Фирма as the base.
  EXPECT_EQ(attr->ValueType(), model_.Type("Филиал"));
  EXPECT_EQ(attr->AType, model_.Type("Фирма")) << "the declared type stays";
  // Loaded again, the declared type is the base and the descendant is chosen.
  ASSERT_TRUE(page->LoadValues());
  EXPECT_EQ(page->BaseClassField()->Text()->Text(), "Фирма");
  EXPECT_EQ(GetSelectedTypeAddr(*page->ClassCombo())->IDT, IDT("Филиал"));
}

TEST_F(RelationDialogsTest, TheCreateDialogsPicture) {
  std::unique_ptr<TOMRelationCreateDialog> dialog = CreateDialog(rkEnumeration, "Проект");
  dialog->TargetCombo()->SelectByData(IDT("Город"));
  dialog->Show();
  EXPECT_TRUE(SaveWindowScreenshot(dialog.get(), TestOutputDir() + "/relation_create_dialog.png"));
  TOMRelationPropPanel* page = EditPage("Проект", "Участник");
  EXPECT_TRUE(SaveWindowScreenshot(page, TestOutputDir() + "/relation_page.png"));
}

TEST_F(RelationDialogsTest, TheAttributeDialogShowsTheRelationPagesByTheEnd) {
  struct Case {
    const char* type;
    const char* attr;
    bool relation;  // the relation and trigger pages
    bool redefine;
    bool sortings;
    bool embed;
  };
  // A plain attribute has none of these pages. Relation and trigger pages come together for the
  // relation ends here; a list end adds sortings, a reference to Фирма, which has a descendant,
  // adds the redefinition, and an embedded Адрес adds its own page.
  const std::vector<Case> cases = {
      {"Фирма", "Название", false, false, false, false},
      {"Фирма", "Город", true, false, false, false},
      {"Фирма", "Сотрудники", true, false, true, false},
      {"Сотрудник", "Фирма", true, true, false, false},
      {"Фирма", "Адрес", true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "." + c.attr);
    std::unique_ptr<TOMAttrPropDialog> dialog = AttrDialog(c.type, c.attr);
    TQXTreePageControl* pages = dialog->PageControl();
    EXPECT_EQ(pages->IsPageVisible(dialog->RelationPage()), c.relation);
    EXPECT_EQ(pages->IsPageVisible(dialog->TriggersPage()), c.relation);
    EXPECT_EQ(pages->IsPageVisible(dialog->RedefinePage()), c.redefine);
    EXPECT_EQ(pages->IsPageVisible(dialog->SortingsPage()), c.sortings);
    EXPECT_EQ(pages->IsPageVisible(reinterpret_cast<TQXCustomPanel*>(dialog->EmbedPage())), c.embed);
    EXPECT_TRUE(pages->IsPageVisible(dialog->OutSocketsPage()));
    if (c.relation) {
      EXPECT_EQ(dialog->RelationPage()->NameEdit(0)->Text()->Text(), c.attr);
      EXPECT_GT(dialog->TriggersPage()->Combo(atDelete)->GetItems()->Count(), 0);
    }
    if (c.sortings) {
      // The sorting is the one of Фирма.Сотрудники that the sortings button lists as По имени.
      EXPECT_EQ(dialog->SortingsPage()->Tree()->Items()->Count(), 1);
    }
  }
}

TEST_F(RelationDialogsTest, TheAttributeDialogAppliesItsRelationPagesInOneChange) {
  std::unique_ptr<TOMAttrPropDialog> dialog = AttrDialog("Фирма", "Город");
  // The general page renames the end, the relation page its counterpart, the trigger page the
  // deletion.
  dialog->NameEdit()->Text()->SetText("Место");
  dialog->RelationPage()->NameEdit(1)->Text()->SetText("Компании");
  dialog->TriggersPage()->Combo(atDelete)->SelectByData(1);
  // The three pages write to the same relation within this one call. The relation page loaded the
  // end as Город and must not undo the general page's Место, as in the test of the unchanged name
  // above.
  ASSERT_TRUE(dialog->Apply());
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  TAttr* end = model_.Type("Фирма")->Attrs->ByID(model_.IDA("Фирма", "Место"));
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->DelTrigger, 1);
  EXPECT_EQ(Counterpart(model_.Type("Фирма"), end)->Name, "Компании");

  // A trigger the constructor refuses cancels the whole dialog's change, the new name too.
  std::unique_ptr<TOMAttrPropDialog> refused = AttrDialog("Фирма", "Место");
  refused->NameEdit()->Text()->SetText("Другое");
  // A new name alone is applied without trouble above; the cleared combo is what makes this apply
  // throw.
  refused->TriggersPage()->Combo(atRestoreDestroyed)->SetSelected(nullptr);
  const std::string before = ModelText();
  EXPECT_ANY_THROW(refused->Apply());
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  EXPECT_EQ(ModelText(), before);
}

TEST_F(RelationDialogsTest, TheAttributeListCreatesAndEditsRelationsThroughTheRelationPage) {
  auto* list = new TOMAttrListPanel(app_->MainForm());
  list->SetParent(app_->MainForm());
  list->ShowFlags = 27;
  list->SetTypeAddr(TOMTypeAddr::CreateFor(IDT("Товар")));
  list->LoadValues();
  EXPECT_TRUE(list->CreateRelationAction()->Enabled());
  EXPECT_FALSE(list->RelationPropsAction()->Enabled()) << "nothing selected";
  std::string host_name, caption;
  Answer([&](TQXCustomDialog& dialog) {
    host_name = dialog.Name();
    auto* page = dynamic_cast<TOMRelationPropPanel*>(dynamic_cast<TQXPropHostDialog&>(dialog).PropPanel());
    EXPECT_NE(page, nullptr);
    if (page == nullptr) return false;
    caption = page->Caption;
    // The handler stands in for the running dialog, so it loads the page itself before filling it.
    page->LoadValues();
    page->KindCombo()->SelectByData(rkEnumeration);
    SetControlEntity(page->ClassField(1), OMGlobal()->TypeByID(IDT("Склад")), kEntityIcon | kEntityCaption | kEntityBind);
    page->NameEdit(0)->Text()->SetText("Склады");
    page->NameEdit(1)->Text()->SetText("Товары склада");
    // The handler applies the page and passes the result on as the designer's answer, so the list
    // sees a confirmed dialog.
    return page->ApplyChanges();
  });
  list->CreateRelationAction()->Execute();
  EXPECT_EQ(host_name, "TOMRelationPropPanel");
  EXPECT_EQ(caption, "Создание нового отношения");
  const int32_t ida = model_.IDA("Товар", "Склады");
  ASSERT_NE(ida, 0);
  EXPECT_EQ(TMetaConstructor::RelationKind(model_.Type("Товар")->Attrs->ByID(ida)), rkEnumeration);
  // Looked up by the new address without loading the list by hand, so the action itself must have
  // refreshed it.
  TQXCustomTreeItem* item = list->ItemOf(*TOMAttrAddr::CreateFor(IDT("Товар"), ida, 0));
  ASSERT_NE(item, nullptr) << "listed after the refresh";
  list->Tree()->SetSelected(item);
  EXPECT_TRUE(list->RelationPropsAction()->Enabled());
  bool edit_mode = false;
  Answer([&](TQXCustomDialog& dialog) {
    auto* page = dynamic_cast<TOMRelationPropPanel*>(dynamic_cast<TQXPropHostDialog&>(dialog).PropPanel());
    if (page == nullptr) return false;
    page->LoadValues();
    edit_mode = !page->CreationMode();
    // Answered with a refusal: the mode is all that is wanted, and the relation stays as created.
    return false;
  });
  list->RelationPropsAction()->Execute();
  EXPECT_TRUE(edit_mode);
}

TEST_F(RelationDialogsTest, TheAttributeDialogOfARelationEndsPicture) {
  std::unique_ptr<TOMAttrPropDialog> dialog = AttrDialog("Фирма", "Сотрудники");
  dialog->Show();
  TQXTreePageControl* pages = dialog->PageControl();
  // Each picture takes the same steps: select the page's row, show the page, then let the pending
  // messages through so that the page is drawn before it is saved.
  pages->Tree()->SetSelected(TQXTreePageControl::PageItem(dialog->RelationPage()));
  pages->ShowCurrentPage();
  Application->ProcessMessages();
  EXPECT_TRUE(SaveWindowScreenshot(dialog.get(), TestOutputDir() + "/attr_dialog_relation_page.png"));
  pages->Tree()->SetSelected(TQXTreePageControl::PageItem(dialog->TriggersPage()));
  pages->ShowCurrentPage();
  Application->ProcessMessages();
  EXPECT_TRUE(SaveWindowScreenshot(dialog.get(), TestOutputDir() + "/attr_dialog_triggers_page.png"));
  pages->Tree()->SetSelected(TQXTreePageControl::PageItem(dialog->SortingsPage()));
  pages->ShowCurrentPage();
  Application->ProcessMessages();
  EXPECT_TRUE(SaveWindowScreenshot(dialog.get(), TestOutputDir() + "/attr_dialog_sortings_page.png"));
  dialog->Hide();
}

// The first shown control inside the page (at any depth) that leaves the page's client area;
// empty when every one fits.
std::string FirstOutside(TWinControl* page) {
  // Everything is compared in screen coordinates, since a nested control's Left and Top count from
  // its own parent. With the page's corner at 100, 50 and a client area of 400 by 300, area is
  // 100, 50, 500, 350.
  const TPoint origin = page->ClientToScreen({0, 0});
  const TRect area{origin.X, origin.Y, origin.X + page->ClientWidth(), origin.Y + page->ClientHeight()};
  // A stack in place of recursion: the last window pushed is searched first, so the control
  // returned is the first found in that order and not the topmost on the page.
  std::vector<TWinControl*> parents{page};
  while (!parents.empty()) {
    TWinControl* parent = parents.back();
    parents.pop_back();
    for (int i = 0; i < parent->ControlCount(); ++i) {
      TControl* control = parent->Controls(i);
      // A hidden control is skipped together with all it holds, since it is never pushed.
      if (!control->Showing()) continue;
      const TPoint at = parent->ClientToScreen({control->Left(), control->Top()});
      // Touching an edge still fits, leaving it by a pixel does not. In the area above, a control
      // at 480 of width 20 ends at 500 and passes; with width 21 it ends at 501 and is returned.
      if (at.X < area.Left || at.Y < area.Top || at.X + control->Width() > area.Right ||
          at.Y + control->Height() > area.Bottom)
        return control->ClassName() + " at " + std::to_string(at.X - area.Left) + "," +
               std::to_string(at.Y - area.Top) + " width " + std::to_string(control->Width()) + " in a page of " +
               std::to_string(area.Right - area.Left);
      // Only windowed controls can hold others. Their children are measured against the page as
      // well, not against this inner window.
      if (auto* inner = dynamic_cast<TWinControl*>(control)) parents.push_back(inner);
    }
  }
  return {};
}

TEST_F(RelationDialogsTest, EveryControlOfTheRelationEndsPagesFitsThePageAtTheDialogsSize) {
  std::unique_ptr<TOMAttrPropDialog> dialog = AttrDialog("Фирма", "Сотрудники");
  dialog->Show();
  TQXTreePageControl* pages = dialog->PageControl();
  struct TCase {
    const char* What;
    TQXCustomPanel* Page;
  };
  // Фирма.Сотрудники is a list end, so all four pages are visible for it, the sortings page
  // included.
  const TCase cases[] = {
      {"relation", dialog->RelationPage()},
      {"triggers", dialog->TriggersPage()},
      {"sortings", dialog->SortingsPage()},
      {"outgoing connections", dialog->OutSocketsPage()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    pages->Tree()->SetSelected(TQXTreePageControl::PageItem(c.Page));
    pages->ShowCurrentPage();
    Application->ProcessMessages();
    // Without this a page that stayed hidden would pass: FirstOutside skips controls that are not
    // showing and would return an empty string.
    ASSERT_TRUE(c.Page->Showing());
    // The whole text is compared, so a failure names the control, its place and the page's width.
    EXPECT_EQ(FirstOutside(c.Page), "");
  }
  dialog->Hide();
}

}  // namespace
}  // namespace qx::test
