// The reference button and icon on a list form of goods in a local designer session over a
// personal store: goods refer to their passport (a single reference whose back end is the
// passport's own single reference to the goods), to a label (a class without forms) and are listed
// by deliveries (a list reference). What the kind of a reference decides, when the button is
// enabled, which class a held object opens, the form it opens (creating a new object tied back to
// the current goods, the passport of the current goods, modally or not), the missing form in both
// modes, the page of the forms, the stored record, and the forms of a class that "ShowFormsAction"
// shows.
#include "forms/fields/ref_fields.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "controls/core/control_interface.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/design/form_list.h"
#include "forms/design/form_select.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/data_fields.h"
#include "forms/tests/designer_fixture.h"
#include "metaedit/persist/entity_captions.h"
#include "metaedit/persist/form_load_options.h"
#include "model/atoms/atom_registry.h"
#include "model/om/om_entities.h"
#include "model/values/values.h"
#include "platform/exceptions.h"
#include "platform/ui/test_support.h"
#include "runtime/client/design_menus.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/records/om_value.h"
#include "platform/tests/test_support.h"

namespace qx::test {
namespace {

// Builds the model and its rows anew for each test. The goods differ in what their passport
// reference holds: t1 nothing, t2 a plain passport, t3 an object of the passport's subclass. Tests
// pick a state by choosing the current goods.
class RefFieldsTest : public DesignerFieldsFixture {
protected:
  void SetUp() override {
    DesignerFieldsFixture::SetUp();
    TModelTables tables;
    // A second name is the parent class. "Документ" stands outside the passport's line, which the
    // test of a held object that is no descendant depends on.
    tables.Classes = {{"Товар"},    {"Паспорт"}, {"Загранпаспорт", "Паспорт"}, {"Ярлык"},
                      {"Поставка"}, {"Документ"}, {"Акт", "Документ"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}, {"Паспорт", "Номер", "строка"}, {"Поставка", "Номер", "строка"}};
    // A row reads class, attribute, target class, attribute back. The last one has no rkSingle,
    // and its back end "Поставки" is the list reference that tests place on the goods.
    tables.Relations = {{"Товар", "Паспорт", "Паспорт", "Товар", rkSingle, true},
                        {"Товар", "Ярлык", "Ярлык", "Товар", rkSingle, true},
                        {"Поставка", "Товар", "Товар", "Поставки"}};
    // A value such as "@p1" names another row by its key, so t2 refers to p1 and y1, and t3 to g1.
    StartWithModel(tables, {{"p1", "Паспорт", {{"Номер", "П-1"}}},
                            {"g1", "Загранпаспорт", {{"Номер", "З-1"}}},
                            {"y1", "Ярлык"},
                            {"t1", "Товар", {{"Имя", "Альфа"}}},
                            {"t2", "Товар", {{"Имя", "Бета"}, {"Паспорт", "@p1"}, {"Ярлык", "@y1"}}},
                            {"t3", "Товар", {{"Имя", "Гамма"}, {"Паспорт", "@g1"}}}});
    // Only the goods and the passport get forms here. The label must stay without one, or the test
    // of a class without forms would find a form in run mode.
    goods_ = NewFormOf(model_.Type("Товар")->IDT, "Товары", ftClass, fkList);
    passport_ = NewFormOf(model_.Type("Паспорт")->IDT, "Карточка паспорта", ftClass, fkObject);
  }
  // The caller owns the address. Where a test dereferences the result inside a call, the temporary
  // lives until the end of that full expression, so it must not be kept as a reference beyond it.
  std::unique_ptr<TOMAttrAddr> AttrOf(const std::string& cls, const std::string& name) {
    return TOMAttrAddr::CreateFor(model_.Type(cls)->IDT, model_.IDA(cls, name), 0);
  }
  // Gives null for a data source of another type, and the helpers below use the result unchecked,
  // so pass only forms that run over a TClDataSource.
  static TClDataSource* Source(TCustomScenarioEntity* form) { return dynamic_cast<TClDataSource*>(form->DataSource()); }
  // The goods' list form with its rows read, standing on the goods.
  TDesignForm* OpenGoods(const std::string& current) {
    auto* form = Load<TDesignForm>(*goods_);
    // Set before the data starts; a page of 20 has room for the three goods, so each can be made
    // current without paging.
    Source(form)->SetPageSize(20);
    form->StartData();
    Stand(form, current);
    return form;
  }
  void Stand(TDesignForm* form, const std::string& key) {
    Source(form)->SetCurrent(TOMDObjAddr::CreateForObject(model_.Object(key)).get());
    // Lets queued work that follows the change of the current row run before a test looks at the
    // field.
    Application->ProcessMessages();
  }
  // A field of the kind on the form over the attribute, its column read.
  template <class T = TDRefButton>
  T* PlaceRef(TDesignForm* form, const std::string& cls, const std::string& attr) {
    // The form's data is already running when the field arrives. The attribute is therefore
    // assigned first, then the field is shown, and the refresh rereads the source with the new
    // column included.
    auto* field = Place<T>(form, false);
    field->SetDataPart(TDPAttr::CreateFor(AttrOf(cls, attr)));
    field->ShowVisual();
    Source(form)->Refresh();
    Application->ProcessMessages();
    return field;
  }
  // The key of the object the source's current object refers to at the attribute.
  std::string KeyAt(TClDataSource* source, const TOMAttrAddr& attr) {
    // Unwraps value, atom and address in turn. No value, an atom that is not an address, or a zero
    // address all end in an empty string, so a test compares keys without null checks. The local
    // pointer keeps the value alive while the key is read.
    std::unique_ptr<TOMValue> value = source->QueryValue(attr, 0, nullptr);
    const auto* atom = value != nullptr ? dynamic_cast<const TAtomVal*>(value->Value()) : nullptr;
    const auto* addr = atom != nullptr ? dynamic_cast<const TAtomDataAddr*>(atom->Atom()) : nullptr;
    return addr != nullptr && !addr->IsZero() ? model_.KeyOf(addr) : "";
  }
  // Tests load forms by these addresses and also use passport_ to find the card that a field has
  // opened.
  std::unique_ptr<TOMFormAddr> goods_;
  std::unique_ptr<TOMFormAddr> passport_;
};

TEST_F(RefFieldsTest, TheButtonGoesOnFormsTheIconOnDesktopsBothOverReferences) {
  Session()->SetDesignMode(true);
  TDesignForm* goods = OpenGoods("t1");
  auto* desktop = Load<TDesignDesktop>(*NewFormOf(model_.Type("Товар")->IDT, "Стол", ftDesktop, fkObject));
  ASSERT_NE(desktop, nullptr);
  // Crosses both kinds of field with both kinds of parent, so a rule that accepted everything or
  // refused everything would fail two rows.
  struct Case {
    const char* what;
    TClass kind;
    TCustomScenarioEntity* parent;
    bool placed;
  } cases[] = {
      {"a button on a form", TDRefButton::StaticClass(), goods, true},
      {"a button on a desktop", TDRefButton::StaticClass(), desktop, false},
      {"an icon on a form", TDRefIcon::StaticClass(), goods, false},
      {"an icon on a desktop", TDRefIcon::StaticClass(), desktop, true},
  };
  // Only the atom class is filled in, since the value's type alone separates the accepted
  // reference from the refused string.
  TFieldValueInfo reference;
  reference.AtomClass = TAtomDataAddr::Class();
  TFieldValueInfo text;
  text.AtomClass = TAtomString::Class();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TEditableDataFieldCustom::CanPlaceInOf(c.kind, c.parent), c.placed);
    EXPECT_TRUE(TEditableDataFieldCustom::AcceptsValueOf(c.kind, reference));
    EXPECT_FALSE(TEditableDataFieldCustom::AcceptsValueOf(c.kind, text));
  }
  // The icon is placed on a form although CanPlaceInOf has just answered false for that pair: the
  // check is a question put to the class, and Place here creates the field all the same.
  auto* icon = PlaceRef<TDRefIcon>(goods, "Товар", "Паспорт");
  EXPECT_TRUE(icon->Button()->GetOption(poTransparent));
  EXPECT_EQ(icon->Button()->Width(), 40);
  std::string caption;
  icon->GetCaption(caption);
  EXPECT_EQ(caption, "Паспорт") << "the target class's caption";
  EXPECT_EQ(PlaceRef<TDRefButton>(goods, "Товар", "Паспорт")->Button()->Width(), 30);
}

TEST_F(RefFieldsTest, TheKindOfTheReferenceDecidesWhatTheFieldAndItsPageOffer) {
  Session()->SetDesignMode(true);
  TDesignForm* goods = OpenGoods("t1");
  struct Case {
    const char* attr;
    // The expected exception text; an empty string means that nothing is raised.
    const char* raised;  // by IsSingleRef; "" for a reference
    bool single, creatable;
    const char* page_error;
    uint8_t mode;
    uint8_t purposes;
  } cases[] = {
      {"Паспорт", "", true, true, "", 3, kPurposeCreate | kPurposeModify},
      {"Поставки", "", false, false, "", 4, kPurposeCreate | kPurposeModify | kPurposeList | kPurposeSelect},
      {"Имя", "Неподдерживаемый тип ссылки", false, false, "Неизвестный тип ссылки", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    auto* field = PlaceRef(goods, "Товар", c.attr);
    bool single = false;
    // When IsSingleRef raises, the assignment never happens and single keeps its initial false,
    // which is what the row for "Имя" expects.
    EXPECT_EQ(RaisedText<Exception>([&] { single = field->IsSingleRef(); }), c.raised);
    EXPECT_EQ(single, c.single);
    EXPECT_EQ(field->IsCreatable(), c.creatable);
    auto page = std::make_unique<TRefFormPanel>(nullptr);
    page->SetEntity(field);
    EXPECT_EQ(RaisedText<Exception>([&] { page->LoadValues(); }), c.page_error);
    // A plain string attribute ends here, because its page did not load. The mode and purposes in
    // its row are never compared.
    if (*c.page_error != 0) continue;
    EXPECT_EQ(page->OptionsMode(), c.mode);
    EXPECT_EQ(page->CreateBox()->Visible(), c.creatable) << "the create box only for a creatable attribute";
    auto* options = dynamic_cast<TFormLoadOptPanel*>(page->OptionsPage());
    ASSERT_NE(options, nullptr) << "the form designer's options page";
    EXPECT_EQ(options->Purposes, c.purposes);
    ASSERT_NE(field->FormOptions(), nullptr) << "options made for the class";
    // Compares pointers: the options page has to edit the field's own options object, not a copy
    // of it.
    EXPECT_EQ(options->Options, field->FormOptions());
  }
}

TEST_F(RefFieldsTest, ThePageSetsCreationAndModalOpening) {
  Session()->SetDesignMode(true);
  TDesignForm* goods = OpenGoods("t1");
  auto* field = PlaceRef(goods, "Товар", "Паспорт");
  auto page = std::make_unique<TRefFormPanel>(nullptr);
  page->SetEntity(field);
  ASSERT_TRUE(page->LoadValues());
  EXPECT_FALSE(page->CreateBox()->Checked());
  EXPECT_FALSE(page->ModalBox()->Checked());
  page->CreateBox()->SetChecked(true);
  page->ModalBox()->SetChecked(true);
  // The boxes are changed on the page first, and the field is read only after this call has
  // carried them over.
  ASSERT_TRUE(page->ApplyChanges());
  EXPECT_TRUE(field->CanCreate());
  EXPECT_TRUE(field->ModalMode());
  ASSERT_NE(field->FormOptions(), nullptr);
  ASSERT_NE(field->FormOptions()->ClassAddr(), nullptr);
  EXPECT_EQ(field->FormOptions()->ClassAddr()->IDT, model_.Type("Паспорт")->IDT) << "options of the target class";
}

// In run mode an empty single reference disables the button unless creation is allowed; design
// mode, a held object or a list reference enables it. The second and third rows differ only in
// can_create, so they isolate that flag.
TEST_F(RefFieldsTest, TheButtonIsEnabledByRowsValueAndCreation) {
  struct Case {
    const char* what;
    bool design;
    const char* current;
    const char* attr;
    bool can_create;
    bool enabled;
  } cases[] = {
      {"design mode, an empty reference", true, "t1", "Паспорт", false, true},
      {"an empty reference", false, "t1", "Паспорт", false, false},
      {"an empty reference that may be created", false, "t1", "Паспорт", true, true},
      {"a reference held", false, "t2", "Паспорт", false, true},
      {"a list reference", false, "t1", "Поставки", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The mode is set before the form is loaded, so form and field start in the mode under test.
    Session()->SetDesignMode(c.design);
    TDesignForm* goods = OpenGoods(c.current);
    auto* field = PlaceRef(goods, "Товар", c.attr);
    // Comes after the row was read, and no refresh follows, so the enabled state has to reflect
    // the flag without one.
    field->SetCanCreate(c.can_create);
    EXPECT_EQ(field->Button()->Enabled(), c.enabled);
    TCustomScenarioEntity::FreeEntity(goods);
  }
}

TEST_F(RefFieldsTest, AnEmptyReferenceWithCanCreateBeginsANewObjectTiedBackToTheCurrentOne) {
  Session()->SetDesignMode(false);
  TDesignForm* goods = OpenGoods("t1");
  auto* field = PlaceRef(goods, "Товар", "Паспорт");
  field->SetCanCreate(true);
  // Both conditions hold here: t1 has no passport, and creation is allowed on the field.
  ASSERT_TRUE(field->WillCreate());
  EXPECT_EQ(field->Purpose(), 0);
  field->OpenForm();
  Application->ProcessMessages();
  // The card is looked up among the open forms by address, once the queued messages have been
  // handled.
  auto* card = dynamic_cast<TDesignObjectForm*>(FindOpenFormEntity(*passport_));
  ASSERT_NE(card, nullptr) << "the passport's form opened";
  TClDataSource* source = Source(card);
  EXPECT_TRUE(source->IsModifying());
  EXPECT_TRUE(source->HasPendingNew()) << "a new object";
  source->SetValue(*AttrOf("Паспорт", "Номер"), TCellHolder(AtomValueToCell(TAtomString::CreateFrom("П-7").get())), false, 0);
  // Read before the modification ends: the tie to t1 is already on the unsaved object, and nothing
  // in the test enters it by hand.
  EXPECT_EQ(KeyAt(source, *AttrOf("Паспорт", "Товар")), "t1") << "its backward reference on the current goods";
  source->EndModify(true, false);
  Application->ProcessMessages();
  // Applied: the new passport is stored with its number and its goods.
  EXPECT_FALSE(source->IsModifying());
  // Once applied, the source must still stand on the new object. Its number and goods are then
  // queried again, to show that both outlived the end of the modification.
  const TOMDObjAddr* made = source->GetCurrentObject();
  ASSERT_NE(made, nullptr);
  ASSERT_NE(made->HeldDataAddr(), nullptr);
  EXPECT_EQ(model_.KeyOf(made->HeldDataAddr()).substr(0, 1), "#") << "a new object, none of the rows written";
  EXPECT_EQ(KeyAt(source, *AttrOf("Паспорт", "Товар")), "t1");
  std::unique_ptr<TOMValue> number = source->QueryValue(*AttrOf("Паспорт", "Номер"), 0, nullptr);
  ASSERT_NE(number, nullptr);
  ASSERT_NE(number->Value(), nullptr);
  EXPECT_EQ(number->Value()->GetText(), "П-7");
}

TEST_F(RefFieldsTest, AHeldReferenceOpensItsObjectAndAModalFormHoldsTheCallerUntilItGoes) {
  Session()->SetDesignMode(false);
  TDesignForm* goods = OpenGoods("t2");
  auto* field = PlaceRef(goods, "Товар", "Паспорт");
  field->SetModalMode(true);
  // The call returns while the modal form is still open. Waiting is expressed by the disabled
  // window of the calling form, which is why the checks below can run at all.
  field->OpenForm();
  Application->ProcessMessages();
  auto* card = dynamic_cast<TDesignObjectForm*>(FindOpenFormEntity(*passport_));
  ASSERT_NE(card, nullptr);
  const TOMDObjAddr* shown = Source(card)->GetCurrentObject();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(model_.KeyOf(shown->HeldDataAddr()), "p1") << "the goods' passport";
  // A held reference shows its object without starting a modification, unlike the creating case
  // above.
  EXPECT_FALSE(Source(card)->IsModifying());
  EXPECT_EQ(field->ModalForm(), card);
  EXPECT_FALSE(goods->Window()->Enabled()) << "the calling form waits";
  // After the card is freed the field must forget it, or ModalForm would return a dangling
  // pointer, and the caller's window must be released.
  TCustomScenarioEntity::FreeEntity(card);
  Application->ProcessMessages();
  EXPECT_EQ(field->ModalForm(), nullptr);
  EXPECT_TRUE(goods->Window()->Enabled()) << "enabled again once the form went";
}

// Only the left button opens the reference's form: a right click (the design menu's button)
// opens nothing.
TEST_F(RefFieldsTest, ARightClickOnTheButtonOpensNoForm) {
  Session()->SetDesignMode(false);
  // The left click acts as the control: it uses the same position as the right one, so a miss of
  // the button cannot pass for a correctly ignored click.
  for (const TMouseButton mouse : {mbRight, mbLeft}) {
    SCOPED_TRACE(mouse == mbLeft ? "left" : "right");
    TDesignForm* goods = OpenGoods("t2");
    auto* field = PlaceRef(goods, "Товар", "Паспорт");
    field->Button()->SetBounds(10, 10, 70, 25);
    Application->ProcessMessages();
    SendMouse(field->Button(), maClick, {5, 5}, {}, mouse);
    Application->ProcessMessages();
    TCustomScenarioEntity* card = FindOpenFormEntity(*passport_);
    EXPECT_EQ(card != nullptr, mouse == mbLeft);
    // The card goes before the goods form that opened it, and neither stays open past its own
    // pass.
    if (card != nullptr) TCustomScenarioEntity::FreeEntity(card);
    TCustomScenarioEntity::FreeEntity(goods);
    Application->ProcessMessages();
  }
}

TEST_F(RefFieldsTest, AHeldObjectOfASubclassDecidesTheClassUnlessItIsNoDescendant) {
  Session()->SetDesignMode(false);
  struct Case {
    const char* current;
    // The class set on the field by SetSuccTypeAddr. With "Документ" set, t3 holds a
    // "Загранпаспорт", which does not descend from it, so TargetClass raises instead of choosing
    // either class.
    const char* succ;  // "" none
    const char* target;
    const char* error;
  } cases[] = {
      {"t2", "", "Паспорт", ""},
      {"t3", "", "Загранпаспорт", ""},
      {"t3", "Документ", "",
       "По ссылке \"Паспорт(Паспорт)\" лежит объект класса \"Загранпаспорт\" не наследник класса ссылки \"Документ\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " " + c.succ);
    TDesignForm* goods = OpenGoods(c.current);
    auto* field = PlaceRef(goods, "Товар", "Паспорт");
    if (*c.succ != 0) field->SetSuccTypeAddr(TOMTypeAddr::CreateFor(model_.Type(c.succ)->IDT));
    // Stays null when TargetClass raises, and the caption compared below is then empty.
    TOMType* target = nullptr;
    EXPECT_EQ(RaisedText<Exception>([&] { target = field->TargetClass(); }), c.error);
    EXPECT_EQ(target != nullptr ? GetEntityCaption(target) : std::string(), c.target);
    TCustomScenarioEntity::FreeEntity(goods);
  }
}

TEST_F(RefFieldsTest, AClassWithoutFormsRaisesInRunModeAndGetsANewFormInDesignMode) {
  // Run mode has to come first: the design pass creates a form for the label class, and a later
  // run-mode pass would find that form and raise nothing.
  for (bool design : {false, true}) {
    SCOPED_TRACE(design ? "design mode" : "run mode");
    Session()->SetDesignMode(design);
    TDesignForm* goods = OpenGoods("t2");
    auto* field = PlaceRef(goods, "Товар", "Ярлык");
    const std::string error = RaisedText<Exception>([&] { field->OpenForm(); });
    Application->ProcessMessages();
    // The new form's address is not known beforehand, so it is searched for by class, type and
    // kind. The result also shows that run mode created nothing.
    TOMForm* made = FindClassForm(*TOMTypeAddr::CreateFor(model_.Type("Ярлык")->IDT), ftClass, fkObject);
    if (design) {
      EXPECT_EQ(error, "");
      ASSERT_NE(made, nullptr) << "an object form of the class";
      EXPECT_NE(dynamic_cast<TDesignObjectForm*>(FindOpenFormEntity(*made->Address())), nullptr) << "and opened";
    } else {
      EXPECT_EQ(error, "Форма не назначена и не найдено ни одной доступной у класса");
      EXPECT_EQ(made, nullptr);
    }
    TCustomScenarioEntity::FreeEntity(goods);
  }
}

TEST_F(RefFieldsTest, TheFieldKeepsItsClassCreationModeAndFormsWithTheForm) {
  Session()->SetDesignMode(true);
  TDesignForm* goods = OpenGoods("t1");
  auto* field = PlaceRef<TDRefButton>(goods, "Товар", "Паспорт");
  field->SetSuccTypeAddr(TOMTypeAddr::CreateFor(model_.Type("Загранпаспорт")->IDT));
  field->SetCanCreate(true);
  field->SetModalMode(true);
  // Has to precede the next line, which dereferences the options without a check.
  field->EnsureFormOptions();
  // The options receive a clone, so the fixture keeps its own address for the comparison after
  // reloading.
  field->FormOptions()->RoleForms().SetForm(1, passport_->Clone());
  // No save is called between freeing the form and loading it again, so the field's changes must
  // have been kept by the time the form is gone. The old field pointer is not used after this.
  TCustomScenarioEntity::FreeEntity(goods);
  goods = Load<TDesignForm>(*goods_);
  TDRefButton* loaded = nullptr;
  // The reloaded form has new entities, so the field is found by type; the test placed just one
  // button on this form.
  for (int32_t i = 0; i < goods->GetChildCount() && loaded == nullptr; ++i)
    loaded = dynamic_cast<TDRefButton*>(goods->GetChild(i));
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->CanCreate());
  EXPECT_TRUE(loaded->ModalMode());
  ASSERT_NE(loaded->SuccTypeAddr(), nullptr);
  EXPECT_EQ(loaded->SuccTypeAddr()->IDT, model_.Type("Загранпаспорт")->IDT);
  ASSERT_NE(loaded->FormOptions(), nullptr);
  const TOMFormAddr* chosen = loaded->FormOptions()->RoleForms().GetForm(1);
  ASSERT_NE(chosen, nullptr);
  // Compares by value, as the loaded address is a different object from the fixture's.
  EXPECT_TRUE(chosen->Equals(*passport_));
}

TEST_F(RefFieldsTest, ShowFormsActionListsTheFormsOfTheFieldsClass) {
  Session()->SetDesignMode(true);
  TDesignForm* goods = OpenGoods("t1");
  auto* field = PlaceRef(goods, "Товар", "Паспорт");
  auto* edit = Place<TDEditField>(goods, false);
  std::unique_ptr<TCustomActionMapper> mapper =
      TCustomActionMapper::CreateFor(TDataFieldsActionMapper::StaticClass(), Session());
  auto* action = dynamic_cast<TQXCustomAction*>(Session()->Actions()->FindByName("ShowFormsAction"));
  ASSERT_NE(action, nullptr);
  for (auto [selected, shown] : {std::pair<TScenarioEntity*, bool>{field, true}, {edit, false}}) {
    // The field comes first and shows the action. Without clearing, that entry could remain and
    // make the edit field's expected false fail.
    Session()->ContextActions()->Clear();
    Session()->Selection()->SetCurrent(selected);
    mapper->MapActions();
    EXPECT_EQ(Session()->ContextActions()->IsShown(action), shown);
  }
  Session()->Selection()->SetCurrent(field);
  // The mapper was called directly above; here the session maps the actions for the selection
  // itself, and the action must be visible before it is executed.
  Session()->UpdateContextActions();
  ASSERT_TRUE(action->Visible());
  action->Execute();
  Application->ProcessMessages();
  // Looked up among the field's own components, which proves the ownership as well as the opening.
  // The dialog is not modal, so Execute has returned and the test can examine it.
  auto* dialog = dynamic_cast<TQXPropHostDialog*>(field->FindComponent("ClassFormListDialog"));
  ASSERT_NE(dialog, nullptr) << "owned by the field";
  EXPECT_TRUE(dialog->Visible());
  EXPECT_FALSE(dialog->Modal());
  EXPECT_EQ(dialog->GetCaptionContainer()->Text(), "Список форм класса \"Паспорт\"");
  auto* page = dynamic_cast<TOMFormListPanel*>(dialog->PropPanel());
  ASSERT_NE(page, nullptr);
  // One group with one form: the goods' list form belongs to another class and must not appear.
  ASSERT_EQ(page->Tree()->Items()->Count(), 1);
  auto* group = dynamic_cast<TQXTreeItem*>(page->Tree()->Items()->GetItem(0));
  EXPECT_EQ(group->Caption(), "Формы данных");
  ASSERT_EQ(group->GetChildCount(), 1);
  EXPECT_EQ(dynamic_cast<TQXTreeItem*>(group->Children()->GetItem(0))->Caption(), "Карточка паспорта");
  std::filesystem::create_directories(TestOutputDir());
  SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/ref_field_class_forms.png");
  // Clears the selection so that it does not still point at the field when the fixture is torn
  // down.
  Session()->Selection()->SetCurrent(nullptr);
}

}  // namespace
}  // namespace qx::test
