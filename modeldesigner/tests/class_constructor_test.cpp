// The class constructor over the designer's model: forms of classes made and opened from their
// fields, the place button and its signal, what "Разместить..." makes on the desktop and on a
// form, what the analyser counts, the refused rename, the actions the mapper offers, the colours
// of attribute fields, a failure after the field was made, and the picture of a desktop and a form.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/desktop.h"
#include "controls/core/image_panel.h"
#include "controls/core/internal_form.h"
#include "controls/core/text_container.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/entity_icons.h"
#include "forms/core/tree_managers.h"
#include "forms/core/type_combos.h"
#include "forms/design/decorations.h"
#include "forms/design/std_actions.h"
#include "foundation/components/signals.h"
#include "engine/functionals/param_sockets.h"
#include "foundation/graphics/colors.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/persist/entity_captions.h"
#include "model/forms/form_decls.h"
#include "model/om/om_entities.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "modeldesigner/constructor/dp_constructor.h"
#include "modeldesigner/dialogs/attr_dialogs.h"
#include "modeldesigner/dialogs/class_dialogs.h"
#include "modeldesigner/dialogs/dialog_support.h"
#include "modeldesigner/dialogs/model_change.h"
#include "modeldesigner/dialogs/relation_dialogs.h"
#include "modeldesigner/dialogs/trigger_pages.h"
#include "modeldesigner/tests/scanner_support.h"
#include "platform/ui/test_support.h"

namespace qx::test {
namespace {

using Names = std::vector<std::string>;

// Counts the emissions of a signal.
class TEmissions : public TObject {
public:
  // Both arguments, the sender and the number, are ignored, so a test can check how often the
  // signal fired but not what it carried.
  void Hear(TObject*, intptr_t) { ++Count; }
  int Count = 0;
};

// The designer's model with a computed string: Сотрудник."Название фирмы" reads Фирма.Название.
TModelTables ConstructorTables() {
  // The second row refers to the attribute of the first by type and name, so both go into the same
  // set of tables before the model is started from them.
  TModelTables t = DesignerModelTables();
  t.Attrs.push_back({"Сотрудник", "Название фирмы", "строка"});
  t.Directs.push_back({"Сотрудник", "Название фирмы", {"Фирма", "Название"}});
  return t;
}

// Starts the designer's model with the constructor registered and keeps its plugin and desktop at
// hand. A typical test opens a form with OpenForm, puts fields on it with AddField or through a
// dialog answered in advance, calls Select and then runs one of the plugin's actions. The answer
// has to be set before the action, because the dialog is opened and closed inside that call.
class ClassConstructorTest : public DesignerModelFixture {
protected:
  void RegisterPlugins() override {
    ConstructorInitialize();
    DecorationsInitialize();
    StdActionsInitialize();
  }
  void SetUp() override {
    DesignerModelFixture::SetUp();
    // The plugin and the desktop are looked up after this call because they belong to the started
    // session. Both lookups are fatal assertions: when one fails in SetUp, gtest skips the test
    // body, so the tests use the two pointers without checking them again.
    StartModel(ConstructorTables());
    plugin_ = TConstructorPlugin::Current();
    ASSERT_NE(plugin_, nullptr);
    desktop_ = dynamic_cast<TConstructDesktop*>(Session()->StartEntity());
    ASSERT_NE(desktop_, nullptr);
  }
  // The dialog runner is reset first because it lives outside the fixture. A step may hold
  // references to locals of the test body, such as the owners vector in the relation test, and
  // those are already gone here.
  void TearDown() override {
    SetDesignerDialogRunner(nullptr);
    DecorationsFinalize();
    DesignerModelFixture::TearDown();
  }

  // The type is looked up by its present name on each call and nothing is cached. After a rename
  // the old name no longer leads to the type, so a test that renames must keep the id beforehand.
  TOMType* Type(const std::string& name) { return OMGlobal()->TypeByID(IDT(name)); }
  TOMAttr* Attr(const std::string& type, const std::string& name) {
    TOMType* t = Type(type);
    TOMAttr* attr = nullptr;
    // NextAttr moves the cursor on, starting from null, until it returns false, and the first
    // attribute with the name wins. A miss is recorded as a failure that does not stop the test,
    // and null is returned.
    while (t->NextAttr(attr))
      if (attr->Decl->Name == name) return attr;
    ADD_FAILURE() << "no attribute " << type << "." << name;
    return nullptr;
  }
  // The dialogs the code opens: BeforeShow, the step standing for the designer, then Apply
  // unless the step answers false (the designer cancelled).
  void Answer(std::function<bool(TQXCustomDialog&)> step) {
    // The runner holds its own copy of the step and stays in force until the next Answer or
    // TearDown, so one answer serves every dialog opened in between. BeforeShow comes before the
    // step so that the step finds the dialog prepared as for display. A step that returns false
    // skips Apply altogether.
    SetDesignerDialogRunner([step](TQXCustomDialog& dialog) {
      dialog.BeforeShow();
      if (!step(dialog)) return false;
      return dialog.Apply();
    });
  }
  // The place dialog's answer: the top items of these captions (all of them when empty), the
  // option "Как кнопка" or "Как панель".
  void AnswerPlace(const Names& captions, bool as_button) {
    Answer([captions, as_button](TQXCustomDialog& dialog) {
      // The cast to a reference throws std::bad_cast if some other dialog was opened, so a wrong
      // dialog can't be answered by mistake.
      auto& place = dynamic_cast<TOMPlaceEntityDialog&>(dialog);
      TQXCustomTree* tree = place.TreeManager()->Tree();
      TQXTreeItemList* top = tree->Items();
      bool first = true;
      for (int32_t i = 0; i < top->Count(); ++i) {
        auto* item = dynamic_cast<TQXTreeItem*>(top->GetItem(i));
        // An empty list lets every top item through. With {"Название"}, that single item becomes
        // the tree's selected item and is also marked; with several captions the first match in
        // tree order becomes the selected one and the rest are just marked.
        if (!captions.empty() && std::find(captions.begin(), captions.end(), item->Caption()) == captions.end()) continue;
        if (first) tree->SetSelected(item);
        item->SetItemSelected(true);
        first = false;
      }
      (as_button ? place.AsButtonButton() : place.AsPanelButton())->Press();
      return true;
    });
  }
  // The place dialog's answer on the desktop: the Superclass's attributes that reach these classes.
  void AnswerPlaceClasses(const Names& classes) {
    // Walks all items of the tree, not just the top ones, and goes from the item to its attribute
    // address, to the attribute, to the class the attribute leads to. The match is on the class
    // name because a test knows the class, not the name of the Superclass's attribute.
    Answer([classes](TQXCustomDialog& dialog) {
      TQXCustomTree* tree = dynamic_cast<TOMPlaceEntityDialog&>(dialog).TreeManager()->Tree();
      size_t chosen = 0;
      for (TQXCustomTreeItem* item : tree->AllItems()) {
        const auto* addr = dynamic_cast<const TOMAttrAddr*>(GetControlEntity(item));
        TOMAttr* attr = addr != nullptr ? OMGlobal()->AttrByAddr(*addr) : nullptr;
        // Items that stand for no attribute, and attributes without a value type, have no class to
        // compare and are passed over.
        if (attr == nullptr || attr->ValueType == nullptr) continue;
        if (std::find(classes.begin(), classes.end(), attr->ValueType->Decl->Name) == classes.end()) continue;
        if (chosen++ == 0) tree->SetSelected(item);
        item->SetItemSelected(true);
      }
      // Any count other than the one asked for is answered as a cancel. If two classes are asked
      // for and one is missing, 1 differs from 2 and nothing is applied; a class reached by two
      // attributes would make it 3 and cancel as well.
      return chosen == classes.size();
    });
  }
  // The actions work from the session's selection, so this is called just before them. The given
  // point goes into ClickPosition2, while ClickPosition1 is reset to the same value each time, so
  // no position from an earlier step is carried over.
  void Select(TScenarioEntity* entity, TPoint point = {0, 0}) {
    Session()->Selection()->SetCurrent(entity);
    Session()->Selection()->ClickPosition2 = point;
    Session()->Selection()->ClickPosition1 = {100, 100};
  }
  // Messages are processed between opening and looking up, so that work queued by the opening is
  // done before the form is searched for. The result is null when no form of the class is open,
  // which callers assert on.
  TConstructForm* OpenForm(const std::string& name) {
    plugin_->OpenClassForm(*Type(name)->Address(), nullptr);
    Application->ProcessMessages();
    return FormOf(name);
  }
  // Forms are matched by the id of their class and not by the caption, so the text in a window's
  // header has no influence. The cast passes over forms of other kinds, and the first match is
  // returned.
  TConstructForm* FormOf(const std::string& name) {
    for (int32_t i = 0; i < Session()->FormCount(); ++i)
      if (auto* form = dynamic_cast<TConstructForm*>(Session()->GetForm(i));
          form != nullptr && form->GetTypeAddr() != nullptr && form->GetTypeAddr()->IDT == IDT(name))
        return form;
    return nullptr;
  }
  // Builds a field step by step without the place dialog, for tests that need an exact kind of
  // field at an exact spot. Parent, address and session are set before Activate, and the bounds
  // are set on the control after it. Since no dialog or plugin action takes part, a test that
  // depends on the place button must refresh it itself.
  template <class T>
  T* AddField(TScenarioEntity* parent, TOMAttr* attr, const TRect& bounds = {10, 10, 110, 30}) {
    auto* field = static_cast<T*>(TCustomScenarioEntity::CreateEntity(T::StaticClass(), parent));
    field->SetParent(parent);
    // The field takes ownership of the address it is given, so it gets a clone and the model's
    // attribute keeps its own. That also lets a test swap a field's address later without touching
    // the model.
    field->SetAttrAddr(attr->Address()->Clone());
    field->SetSession(Session());
    field->Activate();
    field->Control()->SetBoundsRect(bounds);
    field->UpdateView();
    field->ShowVisual();
    return field;
  }
  // The children come back in the parent's own order, which the tests that compare whole lists
  // rely on. The cast accepts derived classes: asking for TConstructCustomField yields attributes,
  // references and panels together, while decoration labels are left out.
  template <class T>
  static std::vector<T*> ChildrenOf(TCustomScenarioEntity* entity) {
    std::vector<T*> found;
    for (int i = 0; i < entity->GetChildCount(); ++i)
      if (auto* child = dynamic_cast<T*>(entity->GetChild(i))) found.push_back(child);
    return found;
  }
  // A field whose address leads to no attribute gives "?", so a comparison of lists shows the odd
  // entry instead of crashing on a null pointer.
  static std::string FieldName(TConstructCustomField* field) {
    TOMAttr* attr = field->Attr();
    return attr != nullptr ? attr->Decl->Name : std::string("?");
  }
  // "Код" of the class, a string kept in storage mode 1.
  void AddStoredAttr(const std::string& type) {
    // The scope covers both steps, making the attribute and changing its storage, and closes when
    // the function returns. The new attribute is in the model as soon as CreateNew returns, which
    // is why its address can be used on the next line; the storage mode needs a second object and
    // Apply.
    TModelChangeScope change;
    std::unique_ptr<TVAttr> made = TVAttr::CreateNew(IDT(type), true, 0, kIDTString, 0, "Код");
    std::unique_ptr<TVAttr> edit = TVAttr::CreateFromAddr(*made->Attr(), true);
    edit->Props().Store = 1;
    edit->Apply();
  }
  // The source of Сотрудник."Название фирмы" emits on a set: the engine counts the value as
  // computed, taking no input.
  void MakeNameComputed() {
    // Follows each main input socket of the attribute to the end of its route and sets the flag
    // there, on the source, not on the attribute. A socket whose route has no end is skipped. The
    // colour test confirms the effect by checking that CanEdit has become false.
    TSocket* socket = nullptr;
    while (Attr("Сотрудник", "Название фирмы")->Decl->NextSocket(socket, 0xFF))
      if (socket->IsIn() && socket->IsMain())
        if (TSocket* end = RouteEnd(socket)) end->SetFlag(kSockEmitOnSet, true);
  }
  bool Offered(const std::string& name) {
    // Visibility is worked out from the current selection, so it has to be refreshed here;
    // otherwise the answer would belong to whatever was selected before.
    Session()->UpdateContextActions();
    return plugin_->ActionByName(name)->Visible();
  }

  // Both pointers are borrowed: they are set in SetUp and the fixture doesn't free them.
  TConstructorPlugin* plugin_ = nullptr;
  TConstructDesktop* desktop_ = nullptr;
};

TEST_F(ClassConstructorTest, AClassOpenedFromAReferenceGetsOneFormAndTheSecondClickBringsItForward) {
  TConstructForm* firm = OpenForm("Фирма");
  ASSERT_NE(firm, nullptr);
  auto* city = AddField<TConstructRef>(firm, Attr("Фирма", "Город"));
  // This check gives the later one its meaning: since the model holds no constructor form for the
  // class yet, finding one after the click proves that the click made it.
  ASSERT_EQ(FindClassForm(*Type("Город")->Address(), ftConstruct, 0), nullptr) << "no constructor form yet";
  const int32_t forms = Session()->FormCount();
  city->MainClick();
  Application->ProcessMessages();
  TOMForm* made = FindClassForm(*Type("Город")->Address(), ftConstruct, 0);
  ASSERT_NE(made, nullptr) << "made as the class is opened";
  EXPECT_EQ(made->Decl()->FormType, ftConstruct);
  EXPECT_EQ(made->Decl()->FormKind, 1);
  TConstructForm* opened = FormOf("Город");
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->FormAddr()->Equals(*made->Address()));
  EXPECT_TRUE(opened->Window()->Visible());
  EXPECT_EQ(opened->Window()->GetCaptionContainer()->Text(), "Город");
  EXPECT_EQ(Session()->FormCount(), forms + 1);
  // The other window is raised first so that the second click has something to change. Without
  // this the opened form could already be in front and the last check would pass by itself.
  firm->Window()->BringToFront();
  city->MainClick();
  Application->ProcessMessages();
  EXPECT_EQ(Session()->FormCount(), forms + 1) << "no second window";
  EXPECT_EQ(FormOf("Город"), opened);
  // The parent's last child control is the topmost one, so the stacking order can be read from the
  // index.
  TWinControl* host = opened->Window()->Parent();
  EXPECT_EQ(host->Controls(host->ControlCount() - 1), opened->Window()) << "brought to the front";
}

// A right click on a field's button brings the design menu; only the left button opens the class.
TEST_F(ClassConstructorTest, OnlyTheLeftButtonOfAFieldsButtonOpensTheRelatedClass) {
  AnswerPlaceClasses({"Адрес"});
  Select(desktop_, {20, 20});
  ASSERT_NE(plugin_->PlaceExecute(), nullptr);
  std::vector<TConstructClass*> classes = ChildrenOf<TConstructClass>(desktop_);
  ASSERT_EQ(classes.size(), 1u);
  TConstructForm* firm = OpenForm("Фирма");
  ASSERT_NE(firm, nullptr);
  auto* city = AddField<TConstructRef>(firm, Attr("Фирма", "Город"));
  struct Case {
    const char* what;
    TWinControl* button;
    const char* opens;
  } cases[] = {
      {"class button", classes[0]->Button(), "Адрес"},
      {"reference", city->Button(), "Город"},
  };
  int menus = 0;
  // The handler closes the menu as soon as it is counted, so the left click that follows doesn't
  // meet an open menu. SetPopupMenuShownHandler is given a lambda that refers to the local
  // counter.
  SetPopupMenuShownHandler([&](TCustomControl*) {
    ++menus;
    Session()->DesignMenu(1)->CloseMenu();
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.button->Showing());
    // The count is compared with its value before the click and not with a fixed number, so each
    // case stands on its own whatever the earlier ones added.
    const int menus_before = menus;
    SendMouse(c.button, maClick, {10, 10}, {}, mbRight);
    Application->ProcessMessages();
    EXPECT_EQ(menus, menus_before + 1) << "the right button brings the design menu";
    EXPECT_EQ(FormOf(c.opens), nullptr) << "the right button opens nothing";
    SendMouse(c.button, maClick, {10, 10}, {}, mbLeft);
    Application->ProcessMessages();
    if (FormOf(c.opens) == nullptr) {
      // A design-mode click that only selected the button; the next one reaches it.
      SendMouse(c.button, maClick, {10, 10}, {}, mbLeft);
      Application->ProcessMessages();
    }
    EXPECT_NE(FormOf(c.opens), nullptr) << "the left button opens the class";
  }
  // The handler refers to a local counter, so it is removed before that counter goes out of scope.
  SetPopupMenuShownHandler(nullptr);
}

TEST_F(ClassConstructorTest, PlacingEveryAttributeHidesThePlaceButtonAndTellsEveryOpenForm) {
  TEmissions emissions;
  // Counting starts here, and the number is followed through the test: 1 after placing on Адрес,
  // still 1 after an attribute is created, 2 after placing on Город. The listener is a local
  // object, so it is disconnected at the end, while the plugin lives on.
  plugin_->Changed()->Connect(SignalMethod<&TEmissions::Hear>(&emissions));
  TConstructForm* address = OpenForm("Адрес");
  ASSERT_NE(address, nullptr);
  EXPECT_TRUE(address->PlaceButton()->Visible()) << "Улица and Владелец are not shown";

  // An empty list chooses every attribute the dialog offers, and the panel option applies to
  // relations only: the string Улица still becomes a plain attribute field, while Владелец becomes
  // a class panel.
  AnswerPlace({}, false);
  Select(address);
  ASSERT_NE(plugin_->PlaceExecute(), nullptr);
  EXPECT_EQ(emissions.Count, 1);
  EXPECT_FALSE(address->PlaceButton()->Visible()) << "every attribute is shown";
  Names kinds;
  for (auto* field : ChildrenOf<TConstructCustomField>(address)) kinds.push_back(field->ClassName() + ":" + FieldName(field));
  EXPECT_EQ(kinds, (Names{"TConstructAttr:Улица", "TConstructClassPanel:Владелец"}));

  // "Создать атрибут" places its field and emits nothing.
  Answer([](TQXCustomDialog& dialog) {
    auto& create = dynamic_cast<TOMAttrCreateDialog&>(dialog);
    create.NameEdit()->Text()->SetText("Дом");
    SelectTypeAddr(*create.TypeCombo(), TOMTypeAddr::CreateFor(kIDTString).get());
    return true;
  });
  Select(address, {200, 100});
  TConstructCustomField* made = plugin_->CreateAttrExecute();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ClassName(), "TConstructAttr");
  EXPECT_EQ(made->Parent(), address);
  EXPECT_EQ(FieldName(made), "Дом");
  EXPECT_EQ(made->Control()->GetBoundsRect().Left % kDesignGridStep, 0) << "on the grid";
  EXPECT_EQ(dynamic_cast<TConstructAttr*>(made)->Field()->Text()->Text(), "Дом");
  EXPECT_EQ(emissions.Count, 1);
  // The new attribute already has its field on the form, so nothing is left to place and the
  // button stays hidden.
  EXPECT_FALSE(address->PlaceButton()->Visible());

  // An attribute the form does not show yet appears through another tool: the button follows
  // only when "Разместить..." elsewhere emits the change.
  {
    // The braces end the change before the next check, so the button is tested against a model
    // that already contains the attribute.
    TModelChangeScope change;
    TVAttr::CreateNew(IDT("Адрес"), true, 0, kIDTString, 0, "Индекс");
  }
  EXPECT_FALSE(address->PlaceButton()->Visible());
  TConstructForm* city = OpenForm("Город");
  ASSERT_NE(city, nullptr);
  AnswerPlace({"Название"}, true);
  Select(city);
  ASSERT_NE(plugin_->PlaceExecute(), nullptr);
  // One placing gives one emission. The form of Адрес hears it although the placing was done on
  // Город, looks at its attributes again and finds Индекс without a field.
  EXPECT_EQ(emissions.Count, 2);
  EXPECT_TRUE(address->PlaceButton()->Visible());
  plugin_->Changed()->Disconnect(SignalMethod<&TEmissions::Hear>(&emissions));
}

TEST_F(ClassConstructorTest, PlacingMakesClassButtonsOnTheDesktopAndReferencesOrPanelsOnAForm) {
  struct Case {
    const char* where;
    bool as_button;
    // Each entry is the field's class name, a colon and the attribute's name. On the desktop the
    // name part is left empty, because there the attributes belong to the Superclass and the
    // labels are checked instead.
    Names expected;
  };
  const Case cases[] = {
      {"desktop", true, {"TConstructClass:", "TConstructClass:"}},
      {"Фирма", true, {"TConstructAttr:Название", "TConstructRef:Город", "TConstructRef:Адрес"}},
      {"Фирма", false, {"TConstructAttr:Название", "TConstructClassPanel:Город", "TConstructClassPanel:Адрес"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.where) + (c.as_button ? " as buttons" : " as panels"));
    const bool on_desktop = std::string(c.where) == "desktop";
    // The cast gives the conditional a common type, since a desktop pointer and a form pointer
    // don't convert to each other.
    TScenarioEntity* target = on_desktop ? static_cast<TScenarioEntity*>(desktop_) : OpenForm(c.where);
    ASSERT_NE(target, nullptr);
    if (!on_desktop) AnswerPlace({"Название", "Город_Город", "Адрес_Адрес"}, c.as_button);
    if (on_desktop) {
      // The Superclass reaches each class through an attribute of its own: chosen by the class.
      AnswerPlaceClasses({"Фирма", "Город"});
    }
    Select(target, {10, 10});
    ASSERT_NE(plugin_->PlaceExecute(), nullptr);
    Names made;
    std::vector<TConstructCustomField*> fields = ChildrenOf<TConstructCustomField>(target);
    for (auto* field : fields)
      made.push_back(field->ClassName() + ":" + (on_desktop ? std::string() : FieldName(field)));
    EXPECT_EQ(made, c.expected);
    if (on_desktop) {
      Names labels;
      for (auto* field : fields) {
        ASSERT_EQ(field->Link().Count(), 1) << "a label below the button";
        auto* label = dynamic_cast<TDecorLabel*>(field->Link().GetItem(0));
        ASSERT_NE(label, nullptr);
        labels.push_back(label->Panel()->Text()->Text());
        EXPECT_GE(label->Control()->GetBoundsRect().Top, field->Control()->GetBoundsRect().Bottom);
        EXPECT_EQ(label->Panel()->Text()->Font()->Color(), clWhite);
      }
      // Sorted because the test is about which labels exist, not the order in which the classes
      // were placed.
      std::sort(labels.begin(), labels.end());
      EXPECT_EQ(labels, (Names{"Город", "Фирма"}));
    }
    // Both Фирма cases use the same open form, so its fields are removed before the next case;
    // otherwise the second list would also contain the references of the first. The loop runs over
    // a copied list, so freeing children doesn't disturb it.
    for (auto* field : fields) TCustomScenarioEntity::FreeEntity(field);
  }
}

TEST_F(ClassConstructorTest, TheAnalyserNeverCountsSystemAttributesSuperclassRelationsSortingsOrClassPanelContents) {
  TConstructForm* firm = OpenForm("Фирма");
  ASSERT_NE(firm, nullptr);
  auto* panel = AddField<TConstructClassPanel>(firm, Attr("Фирма", "Адрес"), {10, 100, 210, 200});
  // Inside the panel: the panel's class Адрес, not the form's.
  auto* inner = AddField<TConstructAttr>(panel, Attr("Фирма", "Название"));
  for (const char* name : {"Телефоны", "Квартал", "Город", "Сотрудники"}) AddField<TConstructAttr>(firm, Attr("Фирма", name));
  TPlaceAnalyzer analyzer(firm);
  EXPECT_TRUE(analyzer.HasUnplaced()) << "Название inside the panel does not count for the form";
  // The five are the panel's own attribute Адрес and the four added in the loop. The field inside
  // the panel would be a sixth if the search went into panels.
  EXPECT_EQ(analyzer.PlacedAddrs().size(), 5u);

  // A text-only copy of the address never matches.
  auto* text_only = AddField<TConstructAttr>(firm, Attr("Фирма", "Название"));
  // The address is cloned, marked and handed back, so the field differs from a proper one in this
  // single flag. Название therefore still counts as unplaced, although a field on the form carries
  // its address.
  std::unique_ptr<TOMAttrAddr> text = text_only->AttrAddr()->Clone();
  text->IsText = true;
  text_only->SetAttrAddr(std::move(text));
  analyzer.Analyse();
  EXPECT_TRUE(analyzer.HasUnplaced());

  text_only->SetAttrAddr(Attr("Фирма", "Название")->Address()->Clone());
  // The analyser keeps the result of its last run, so it has to be run again after a field
  // changes.
  analyzer.Analyse();
  EXPECT_FALSE(analyzer.HasUnplaced()) << "IDA 1-3, the Superclass relation and the sorting are never unplaced";
  TOMAttr* sorting = Attr("Фирма", "По имени");
  EXPECT_TRUE(sorting->IsRelationRole2());
  EXPECT_FALSE(IsPlaceableAttr(*sorting));
  EXPECT_FALSE(IsPlaceableAttr(*Type("Фирма")->SuperObjectAttr()));
  EXPECT_FALSE(IsPlaceableAttr(*Type("Фирма")->AttrByID(2)));

  // The class of each entity.
  struct Case {
    TScenarioEntity* entity;
    int32_t idt;
  };
  // The class comes from the nearest holder going outwards, starting with the entity itself: a
  // panel answers with the class it shows, not the class of the form it lies on, and a field
  // inside it gives that same class.
  const Case cases[] = {{desktop_, kIDTSuperclass}, {firm, IDT("Фирма")}, {panel, IDT("Адрес")}, {inner, IDT("Адрес")}};
  for (const Case& c : cases) {
    std::unique_ptr<TOMTypeAddr> addr = TPlaceAnalyzer::FindClassAddr(c.entity);
    ASSERT_NE(addr, nullptr);
    EXPECT_EQ(addr->IDT, c.idt) << c.entity->ClassName();
  }
  EXPECT_EQ(TPlaceAnalyzer::FindClassAddr(nullptr), nullptr);
  TPlaceAnalyzer panel_analyzer(panel);
  EXPECT_TRUE(panel_analyzer.HasUnplaced()) << "Улица is not in the panel";
  EXPECT_FALSE(panel->PlaceButton() == nullptr);
}

TEST_F(ClassConstructorTest, ARenameTheModelRefusesPutsTheOldCaptionBackWithoutAMessage) {
  TConstructForm* firm = OpenForm("Фирма");
  ASSERT_NE(firm, nullptr);
  auto* panel = AddField<TConstructClassPanel>(firm, Attr("Фирма", "Город"), {10, 100, 210, 200});
  // The whole model is kept as text, so the later comparison catches any trace of the refused
  // renames and not just a changed name.
  const std::string model = ModelText();
  // The designer types another type's name over the window's caption and presses Enter.
  TQXFormHeader* header = firm->Window()->Header();
  TQXTextContainer* caption = header->GetText(0);
  header->StartCaptionEdit();
  ASSERT_TRUE(caption->IsEditing());
  caption->InsertText("Город");
  header->EndCaptionEdit();
  Application->ProcessMessages();
  EXPECT_EQ(caption->Text(), "Фирма");
  EXPECT_EQ(Type("Фирма")->Decl->Name, "Фирма");
  // The same refusal for a panel, called directly without typing. The name belongs to another
  // type, so the caption returns to Город, the class the panel shows.
  panel->CaptionEdited("Фирма");
  EXPECT_EQ(panel->Panel()->GetCaption(), "Город");
  EXPECT_EQ(ModelText(), model);
  // A refused rename must also close the change it opened; a depth above zero would mean that it
  // is still open.
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  EXPECT_EQ(NotificationWindow() == nullptr || !NotificationWindow()->Visible(), true);

  // An accepted rename follows in the model and the caption.
  const int32_t idt = IDT("Фирма");
  // The id was read beforehand, because the type can no longer be found under its old name after
  // this call.
  firm->CaptionEdited("Предприятие");
  EXPECT_EQ(OMGlobal()->TypeByID(idt)->Decl->Name, "Предприятие");
  EXPECT_EQ(caption->Text(), "Предприятие");
}

TEST_F(ClassConstructorTest, TheMapperOffersTheActionsOfTheSelectedEntity) {
  TConstructForm* firm = OpenForm("Фирма");
  TConstructForm* department = OpenForm("Отдел");
  ASSERT_NE(firm, nullptr);
  ASSERT_NE(department, nullptr);
  auto* city = AddField<TConstructRef>(firm, Attr("Фирма", "Город"));
  // Leads to the Superclass instead of a user class, which is what separates the two reference
  // cases below: a subclass can be made from the first but not from this one.
  auto* super_ref = AddField<TConstructRef>(firm, Type("Фирма")->SuperObjectAttr(), {10, 40, 110, 70});
  auto* name = AddField<TConstructAttr>(firm, Attr("Фирма", "Название"), {10, 80, 110, 100});
  struct Case {
    const char* what;
    TScenarioEntity* entity;
    Names offered;
    Names not_offered;
  };
  const Case cases[] = {
      {"desktop", desktop_, {"CreateClass", "ClassProps", "CreateClassDefaults"}, {"CreateAttr", "AttrProps", "CreateSuccessorClass"}},
      {"a class without an internal relation", firm,
       {"CreateAttr", "CreateAnalytic", "CreateChild", "CreateChild2", "CreateSingleRel", "CreateTransRel", "CreateEnumRel",
        "CreateEmbeddingRel", "CreateAccordanceRel", "CreateInternalRel", "ClassProps", "PlaceConstruct"},
       {"CreateClass", "CreateClassDefaults", "AttrProps"}},
      {"a class with an internal relation", department, {"CreateAttr", "CreateSingleRel"}, {"CreateInternalRel"}},
      {"a reference to a user class", city, {"CreateSuccessorClass", "AttrProps", "ClassProps"}, {"CreateAttr", "CreateClass"}},
      {"a reference to the Superclass", super_ref, {"AttrProps"}, {"CreateSuccessorClass"}},
      {"an attribute", name, {"AttrProps"}, {"ClassProps", "CreateSuccessorClass", "CreateAttr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Select(c.entity);
    for (const std::string& action : c.offered) EXPECT_TRUE(Offered(action)) << action;
    for (const std::string& action : c.not_offered) EXPECT_FALSE(Offered(action)) << action;
  }
  // The standard delete command only while every selected entity is a constructor field.
  Select(name);
  // Done by hand because this action belongs to the standard plugin, while Offered asks the
  // constructor's plugin.
  Session()->UpdateContextActions();
  EXPECT_TRUE(TStdScenarioActionsPlugin::Current()->DeleteAction()->Visible());
  Select(firm);
  Session()->UpdateContextActions();
  EXPECT_FALSE(TStdScenarioActionsPlugin::Current()->DeleteAction()->Visible());
}

TEST_F(ClassConstructorTest, ARelationMadeThroughItsActionIsPlacedAsAReference) {
  TConstructForm* goods = OpenForm("Товар");
  ASSERT_NE(goods, nullptr);
  struct Case {
    uint8_t kind;
    const char* target;
    const char* value_type;
  };
  // The third value is the class the new reference leads to. For the internal relation it is Товар
  // itself although Склад was chosen in the dialog, so the chosen target and the related class
  // must not be mixed up.
  const Case cases[] = {{rkSingle, "Склад", "Склад"}, {rkInternal, "Склад", "Товар"}};
  int32_t left = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const int32_t target = IDT(c.target);
    Answer([target](TQXCustomDialog& dialog) {
      dynamic_cast<TOMRelationCreateDialog&>(dialog).TargetCombo()->SelectByData(target);
      return true;
    });
    Select(goods, {left, 200});
    left += 120;
    TConstructCustomField* made = plugin_->CreateRelation(c.kind);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ClassName(), "TConstructRef");
    EXPECT_EQ(made->Parent(), goods);
    ASSERT_NE(made->Attr(), nullptr);
    EXPECT_EQ(made->Attr()->OwnerType, Type("Товар"));
    EXPECT_EQ(made->Attr()->RelKind(), c.kind);
    ASSERT_NE(made->RelatedClass(), nullptr);
    EXPECT_EQ(made->RelatedClass()->Decl->Name, c.value_type);
    EXPECT_EQ(dynamic_cast<TConstructRef*>(made)->Button()->Text()->Text(), GetEntityCaption(made->Attr()));
  }
  // The class has its internal relation now.
  Select(goods);
  EXPECT_FALSE(Offered("CreateInternalRel"));
  EXPECT_TRUE(Offered("CreateSingleRel"));
  // Cancelled, the relation and the analytic dialogs alike: nothing made; each was opened for
  // the form's class.
  std::vector<int32_t> owners;
  // One answer covers both dialogs below: it notes which class each was opened for and then
  // cancels. The two casts are tried in turn, so a dialog of another type would add nothing and
  // the final list would come out too short.
  Answer([&owners](TQXCustomDialog& dialog) {
    if (auto* relation = dynamic_cast<TOMRelationCreateDialog*>(&dialog)) owners.push_back(relation->OwnerType()->IDT);
    if (auto* analytic = dynamic_cast<TOMAnalyticCreate*>(&dialog)) owners.push_back(analytic->OwnerType()->IDT);
    return false;
  });
  const int children = goods->GetChildCount();
  EXPECT_EQ(plugin_->CreateRelation(rkSingle), nullptr);
  EXPECT_EQ(plugin_->CreateAnalyticExecute(), nullptr);
  EXPECT_EQ(goods->GetChildCount(), children);
  EXPECT_EQ(owners, (std::vector<int32_t>{IDT("Товар"), IDT("Товар")}));
}

TEST_F(ClassConstructorTest, AClassIsMadeOnTheDesktopAndASubclassBelowTheReferenceItWasMadeFrom) {
  Answer([](TQXCustomDialog& dialog) {
    dynamic_cast<TOMClassCreateDialog&>(dialog).NameEdit()->Text()->SetText("Склад товаров");
    return true;
  });
  Select(desktop_, {100, 100});
  TConstructCustomField* made = plugin_->CreateClassExecute(3);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ClassName(), "TConstructClass");
  EXPECT_EQ(made->Parent(), desktop_);
  ASSERT_NE(made->RelatedClass(), nullptr);
  EXPECT_EQ(made->RelatedClass()->Decl->Name, "Склад товаров");
  // A class button on the desktop is a field like the others: its attribute belongs to the
  // Superclass, and the new class is what that attribute leads to.
  EXPECT_TRUE(made->Attr()->OwnerType->Decl->IsSuperclass()) << "the Superclass's attribute that reaches the class";
  ASSERT_EQ(made->Link().Count(), 1);
  EXPECT_EQ(dynamic_cast<TDecorLabel*>(made->Link().GetItem(0))->Panel()->Text()->Text(), "Склад товаров");

  TConstructForm* firm = OpenForm("Фирма");
  ASSERT_NE(firm, nullptr);
  auto* city = AddField<TConstructRef>(firm, Attr("Фирма", "Город"), {40, 40, 140, 70});
  Answer([](TQXCustomDialog& dialog) {
    dynamic_cast<TOMClassCreateDialog&>(dialog).NameEdit()->Text()->SetText("Столица");
    return true;
  });
  Select(city, {300, 300});
  TConstructCustomField* subclass = plugin_->CreateClassExecute(2);
  ASSERT_NE(subclass, nullptr);
  EXPECT_EQ(subclass->ClassName(), "TConstructRef");
  EXPECT_EQ(subclass->Parent(), firm) << "beside the reference, on its form";
  const TType* made_type = MDecl()->Types->FindByName("Столица");
  ASSERT_NE(made_type, nullptr);
  EXPECT_TRUE(made_type->ISA(Type("Город")->Decl));
  ASSERT_NE(subclass->RelatedClass(), nullptr);
  EXPECT_EQ(subclass->RelatedClass()->Decl, made_type);
  const TRect r = subclass->Control()->GetBoundsRect();
  // The reference stands at (40, 40), so the new one is expected near (60, 100) and not at the
  // click point (300, 300). Snapping to the grid moves a coordinate by at most half a step, and
  // the extra 1 allows for rounding.
  EXPECT_LE(std::abs(r.Left - 60), kDesignGridStep / 2 + 1) << "(left + 20, top + 60) of the reference, on the grid";
  EXPECT_LE(std::abs(r.Top - 100), kDesignGridStep / 2 + 1);
  EXPECT_EQ(Session()->Selection()->Current() == firm || Session()->Selection()->Current() == subclass, true);
}

TEST_F(ClassConstructorTest, AnAttributeFieldIsColouredByItsStorageModeAndWhetherItTakesInput) {
  TConstructForm* employee = OpenForm("Сотрудник");
  ASSERT_NE(employee, nullptr);
  // Both changes to the model are made before the fields, since a field takes its colour, picture
  // and hint from the attribute as it is when the field is shown.
  AddStoredAttr("Сотрудник");
  MakeNameComputed();
  struct Case {
    const char* attr;
    uint32_t blended_with;
    bool accepts_input;
  };
  const Case cases[] = {
      {"Код", 0x00FFFF, true},
      {"Имя", 0x00FF00, true},
      {"Название фирмы", 0x0000FF, false},
  };
  int32_t top = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    TOMAttr* attr = Attr("Сотрудник", c.attr);
    // Checks the preparation first: if the computed attribute still took input, the colours below
    // would be compared for the wrong situation.
    ASSERT_EQ(attr->CanEdit(), c.accepts_input);
    auto* field = AddField<TConstructAttr>(employee, attr, {10, top, 110, top + 20});
    // The fields are 20 high and start at 10, 40 and 70, so they don't overlap.
    top += 30;
    TQXButton* button = field->Field()->GetButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(button->Color()), BlendColors(0xE0E0E0, c.blended_with, 50));
    EXPECT_EQ(field->Field()->Text()->Text(), GetEntityCaption(attr));
    if (c.accepts_input) {
      EXPECT_EQ(button->Image()->ImageName(), "edit");
      EXPECT_EQ(button->Hint(), "Доступен ввод пользователя.\nНажмите для выбора функционала.");
    } else {
      // The functional's own picture and description.
      EXPECT_NE(button->Image()->ImageName(), "edit");
      EXPECT_NE(button->Hint(), "Доступен ввод пользователя.\nНажмите для выбора функционала.");
    }
  }
}

TEST_F(ClassConstructorTest, AFailureAfterTheFieldWasMadeFreesItAndReachesTheCaller) {
  TConstructForm* firm = OpenForm("Фирма");
  ASSERT_NE(firm, nullptr);
  // A class panel not shown yet: a field made in it has nowhere to be placed.
  auto* panel = static_cast<TConstructClassPanel*>(TCustomScenarioEntity::CreateEntity(TConstructClassPanel::StaticClass(), firm));
  // Just the parent and the address are set; the session, Activate and ShowVisual steps of
  // AddField are left out on purpose, as this is what makes the placing fail.
  panel->SetParent(firm);
  panel->SetAttrAddr(Attr("Фирма", "Адрес")->Address()->Clone());
  struct Case {
    const char* what;
    const char* name;
  };
  // The two cases fail at different stages: the empty name is refused when the dialog is applied,
  // while Подъезд is accepted and the error comes later, when the finished field has to be placed.
  const Case cases[] = {{"the dialog refuses", ""}, {"the placing fails", "Подъезд"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.name;
    Answer([name](TQXCustomDialog& dialog) {
      auto& create = dynamic_cast<TOMAttrCreateDialog&>(dialog);
      create.NameEdit()->Text()->SetText(name);
      SelectTypeAddr(*create.TypeCombo(), TOMTypeAddr::CreateFor(kIDTString).get());
      return true;
    });
    Select(panel);
    const int components = firm->ComponentCount();
    std::string error;
    // The message is kept in a string so that the checks after the block run in either case. If
    // the action returns normally the string stays empty and the first check fails.
    try {
      plugin_->CreateAttrExecute();
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_FALSE(error.empty()) << "the error reaches the caller";
    EXPECT_EQ(panel->GetChildCount(), 0);
    // The two counts complement each other: the first would show a field still attached to the
    // panel, this one a field detached from it but still owned by the form.
    EXPECT_EQ(firm->ComponentCount(), components) << "the field is gone";
  }
  TCustomScenarioEntity::FreeEntity(panel);
}

TEST_F(ClassConstructorTest, TheDesktopWithThreeClassesAndAClassForm) {
  AnswerPlaceClasses({"Фирма", "Город", "Адрес"});
  Select(desktop_, {20, 20});
  ASSERT_NE(plugin_->PlaceExecute(), nullptr);
  std::vector<TConstructClass*> classes = ChildrenOf<TConstructClass>(desktop_);
  ASSERT_EQ(classes.size(), 3u);
  TConstructClass* firm_button = nullptr;
  for (auto* c : classes)
    if (c->GetDisplayName() == "Фирма") firm_button = c;
  ASSERT_NE(firm_button, nullptr);
  // The form of Фирма is opened through its desktop button, so the path from a placed class to its
  // form is covered here as well.
  firm_button->Click();
  Application->ProcessMessages();
  ASSERT_NE(FormOf("Фирма"), nullptr);
  FormOf("Фирма")->Window()->SetBounds(20, 200, 200, 120);
  TConstructForm* employee = OpenForm("Сотрудник");
  ASSERT_NE(employee, nullptr);
  employee->Window()->SetBounds(260, 40, 480, 360);
  AddStoredAttr("Сотрудник");
  MakeNameComputed();
  AddField<TConstructAttr>(employee, Attr("Сотрудник", "Имя"), {10, 10, 110, 30});
  AddField<TConstructAttr>(employee, Attr("Сотрудник", "Код"), {10, 40, 110, 60});
  AddField<TConstructAttr>(employee, Attr("Сотрудник", "Название фирмы"), {10, 70, 110, 90});
  AddField<TConstructRef>(employee, Attr("Сотрудник", "Фирма"), {130, 10, 230, 40});
  auto* panel = AddField<TConstructClassPanel>(employee, Attr("Сотрудник", "Проекты"), {130, 60, 330, 160});
  AddField<TConstructAttr>(panel, Type("Проект")->AttrByID(1), {10, 10, 110, 30});
  // The fields were added by hand and no change was signalled, so the button is brought up to date
  // before the picture is taken.
  employee->UpdatePlaceButton();
  Application->ProcessMessages();
  // The picture is written to the output directory and not compared with anything; what this test
  // verifies are the assertions on the way here.
  SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/class_constructor.png");
}

}  // namespace
}  // namespace qx::test
