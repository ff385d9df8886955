// The page of the forms of a class in a local designer session over a personal store: goods with a
// card, a report and a list (the card and the list the class's defaults), and services below the
// goods that inherit the three and override the report. The groups and their order, the captions
// with the inherited and overridden marks, the default marks, the actions a selection offers, the
// creation dialog preset with the group's type, deleting the last form of a group, and opening a
// form in run mode; the actions a form's kind and origin offer and the pop-up menu, the default
// forms, overriding and cancelling it, exporting and importing through the page, the creation
// dialog's remembered choice, and what a refused or failed Apply leaves.
#include "forms/design/form_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/actions.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tree_items.h"
#include "forms/design/form_dialogs.h"
#include "forms/design/grid.h"
#include "forms/tests/designer_fixture.h"
#include "metaedit/persist/form_export.h"
#include "model/forms/form_keys.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/ui/canvas.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/menus.h"
#include "platform/ui/test_support.h"

namespace qx::test {
namespace {

// Drives the page of a class's forms against one small model and compares what the page shows, as
// plain text, with the expected lines. SetUp builds the classes, forms, defaults and one override.
// A test then gets a filled page from PageOf, chooses a node with Select, executes an action and
// reads the result back through Shown, Offered or MenuText. Modal dialogs block the action that
// opens them, so their answers are queued through later_ beforehand; file dialogs and message
// boxes are answered by responders. Node positions are tree indexes, so they depend on which
// groups and forms exist at that moment.
class FormListTest : public DesignerFormsFixture {
protected:
  // A list form opened in the designer gets a grid, which its stored resource then holds.
  void RegisterPlugins() override {
    // The base's plug-ins are registered first, then the field classes and the grid. TearDown
    // undoes the field classes after the base has been torn down, the reverse of this order.
    DesignerFormsFixture::RegisterPlugins();
    EditableFieldClassesInitialize();
    GridInitialize();
  }
  void SetUp() override {
    DesignerFormsFixture::SetUp();
    TModelTables tables;
    // The second name in a row is the parent class, so Услуга inherits the forms of Товар. Склад
    // stands alone and gets no forms here, which makes it the empty case for the tests below.
    tables.Classes = {{"Товар"}, {"Услуга", "Товар"}, {"Склад"}};
    StartWithModel(tables, {});
    const int32_t goods = model_.Type("Товар")->IDT;
    card_ = NewFormOf(goods, "Карточка", ftClass, fkObject);
    report_ = NewFormOf(goods, "Отчет", ftReport, fkObject);
    list_ = NewFormOf(goods, "Список", ftClass, fkList);
    // The current declaration is loaded before the slots are changed and applied afterwards. The
    // card takes two slots, new and edit, and the list takes one. The fourth slot, for choosing an
    // object, stays unset, so no form starts with the "view" mark: the goods' page shows
    // "[new,edit]" and "[scroll]".
    std::unique_ptr<TTypeModifier> defaults = TTypeModifier::CreateFor(*TOMTypeAddr::CreateFor(goods));
    defaults->Load();
    defaults->Decl.NewFormGUID = card_->FormGUID;
    defaults->Decl.EditFormGUID = card_->FormGUID;
    defaults->Decl.ListFormGUID = list_->FormGUID;
    defaults->Apply();
    // An override is addressed by the same form GUID under the subclass's IDT, so the clone
    // changes the class and nothing else. It is made before any page is loaded; the services' page
    // therefore has an overridden report from the start, beside an inherited card and list.
    std::unique_ptr<TOMFormAddr> inherited = report_->Clone();
    inherited->IDT = model_.Type("Услуга")->IDT;
    TFormModifier::CreateFor(*inherited)->Override();
    // Opening a form from the page is refused outside design mode, so the tests start with it
    // switched on.
    Session()->SetDesignMode(true);
    SetFileDialogResponder(nullptr);
    SetMessageBoxResponder(nullptr);
  }
  void TearDown() override {
    // Responders hold references to this object and to locals of the test that set them, so they
    // are removed before either can go away.
    SetFileDialogResponder(nullptr);
    SetMessageBoxResponder(nullptr);
    DesignerFormsFixture::TearDown();
    EditableFieldClassesFinalize();
  }
  // The page has no owner and belongs to the returned pointer. The class has to be set before
  // LoadValues, which fills the tree for it. No parent is given here: tests that need the page on
  // screen attach it to the main form and show it themselves.
  std::unique_ptr<TOMFormListPanel> PageOf(const std::string& cls) {
    auto page = std::make_unique<TOMFormListPanel>(nullptr);
    SetFormListClass(*page, TOMTypeAddr::CreateFor(model_.Type(cls)->IDT));
    page->SetBounds(0, 0, 500, 300);
    page->LoadValues();
    return page;
  }
  // "group: item [marks], item …" per group, in tree order.
  static std::vector<std::string> Shown(TOMFormListPanel& page) {
    std::vector<std::string> groups;
    TQXTreeItemList* items = page.Tree()->Items();
    for (int32_t g = 0; g < items->Count(); ++g) {
      auto* group = dynamic_cast<TQXTreeItem*>(items->GetItem(g));
      std::string text = group->Caption() + ":";
      for (int32_t i = 0; i < group->GetChildCount(); ++i) {
        auto* item = dynamic_cast<TQXTreeItem*>(group->Children()->GetItem(i));
        text += " " + item->Caption();
        std::string marks;
        // Columns 1 to 4 carry the default marks, read from left to right, so the names come out
        // in the order new, edit, scroll, view. A form that fills two slots has an image in two
        // columns, as the card does with "[new,edit]".
        for (int32_t column = 1; column <= 4; ++column) {
          auto* value = dynamic_cast<TQXItemValue*>(item->GetValue(column));
          // A missing value, a value without images and an image with an empty name all count as
          // no mark.
          if (value != nullptr && value->ImageCount() > 0 && !value->GetImageContainer(0)->ImageName().empty())
            marks += (marks.empty() ? "" : ",") + value->GetImageContainer(0)->ImageName();
        }
        if (!marks.empty()) text += " [" + marks + "]";
      }
      groups.push_back(text);
    }
    return groups;
  }
  // An item of -1 selects the group itself. Indexes are positions in the tree as it stands now and
  // are not checked, so they must be chosen again after a change that adds or removes nodes.
  static void Select(TOMFormListPanel& page, int32_t group, int32_t item) {
    TQXCustomTreeItem* chosen = page.Tree()->Items()->GetItem(group);
    if (item >= 0) chosen = chosen->Children()->GetItem(item);
    page.Tree()->SetSelected(chosen);
  }

  // The captions of the page's visible actions, in a fixed order.
  static std::vector<std::string> Offered(TOMFormListPanel& page) {
    // Expected lists rely on this order: create, properties, edit, delete, export, import, the
    // four defaults, override, cancel override. Captions are read at the time of the call because
    // those of creating and importing change with the selection. Cancelling comes last, which lets
    // a test look at back() alone.
    std::vector<TQXAction*> actions = {page.CreateAction(), page.PropsAction(), page.EditAction(), page.DeleteAction(),
                                       page.ExportAction(), page.ImportAction()};
    for (int32_t purpose = 0; purpose < 4; ++purpose) actions.push_back(page.DefaultAction(purpose));
    actions.push_back(page.OverrideAction());
    actions.push_back(page.CancelOverrideAction());
    std::vector<std::string> offered;
    for (TQXAction* action : actions)
      if (action->Visible()) offered.push_back(action->Caption());
    return offered;
  }
  // The menu's captions, a submenu's in braces after its own.
  static std::string MenuText(TMenuItem* root) {
    // Visibility is not looked at, unlike in Offered, so the text describes the whole menu
    // whatever is selected. Submenus are handled by recursion and separators become "-".
    std::string text;
    for (int32_t i = 0; i < root->Count(); ++i) {
      auto* item = dynamic_cast<TQXMenuItem*>(root->Items(i));
      if (!text.empty()) text += ", ";
      text += item->IsSeparator() ? "-" : item->CaptionBox()->Text();
      if (item->Count() > 0) text += " {" + MenuText(item) + "}";
    }
    return text;
  }
  // The entry of the kind that the class's own declaration holds in the current configuration.
  static bool HasOwnEntry(TFormEntryKind kind, int32_t idt, const TGUID& guid) {
    IFormConfigurations* conf = OMGlobal()->FormConfManager();
    // The key combines this class's own key with the form's GUID, and the lookup names the current
    // configuration. A form that the class merely inherits therefore gives false, although the
    // page lists it. The IDT must belong to an existing type, since the result of TypeByID is used
    // unchecked.
    TCellHolder entry(conf->ReadEntry(kind, TFormResKey{OMGlobal()->TypeByID(idt)->Key, guid}, conf->CurrentGUID()));
    return entry.get() != nullptr;
  }
  // The next file dialog chooses the path; the request it saw is kept.
  void AnswerFile(const std::string& path) {
    // The path is captured by value because the dialog opens after this method has returned. The
    // request goes to a member so that the test can check its title and filter once the dialog is
    // over; returning true means a file was chosen.
    SetFileDialogResponder([this, path](const TFileDialogRequest& request, std::vector<std::string>& paths) {
      asked_ = request;
      paths.push_back(path);
      return true;
    });
  }
  static std::string OutFile(const std::string& name) {
    return (std::filesystem::absolute(TestOutputDir()) / name).string();
  }

  std::unique_ptr<TOMFormAddr> card_;
  std::unique_ptr<TOMFormAddr> report_;
  std::unique_ptr<TOMFormAddr> list_;
  TFileDialogRequest asked_;
};

// Groups exist only where the class has forms of that type, so Склад gives an empty list and not
// two empty groups. The services' page lists the same three forms as the goods' page, but with
// origin marks in the captions and without default marks.
TEST_F(FormListTest, TheFormsShowByTypeWithTheirOriginAndDefaultMarks) {
  struct Case {
    const char* cls;
    std::vector<std::string> shown;
  } cases[] = {
      {"Товар", {"Формы данных: Карточка [new,edit] Список [scroll]", "Отчетные: Отчет"}},
      {"Услуга",
       // The goods' defaults are the goods' own.
       {"Формы данных: Карточка (унаследована) Список (унаследована)",
        "Отчетные: Отчет (переопределена)"}},
      {"Склад", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    std::unique_ptr<TOMFormListPanel> page = PageOf(c.cls);
    EXPECT_EQ(Shown(*page), c.shown);
  }
}

// The create caption follows the group of the selected node, whether that node is the group or a
// form inside it, and falls back to the general caption with nothing selected. Actions on a form
// need a form: for a group SelectedFormAddr is null and they are hidden.
TEST_F(FormListTest, TheSelectionDecidesTheActionsAndTheCreateCaption) {
  std::unique_ptr<TOMFormListPanel> empty = PageOf("Склад");
  EXPECT_TRUE(empty->CreateAction()->Visible()) << "a class without forms can get one";
  EXPECT_FALSE(empty->EditAction()->Visible());
  EXPECT_EQ(empty->CreateAction()->Caption(), "Создать форму");

  std::unique_ptr<TOMFormListPanel> page = PageOf("Товар");
  struct Case {
    const char* what;
    int32_t group, item;  // item -1: the group itself
    const char* create;
    bool form_actions;
  } cases[] = {
      {"the data forms' group", 0, -1, "Создать дизайнерскую форму", false},
      {"a data form", 0, 1, "Создать дизайнерскую форму", true},
      {"the reports' group", 1, -1, "Создать отчетную форму", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Select(*page, c.group, c.item);
    EXPECT_EQ(page->CreateAction()->Caption(), c.create);
    for (TQXAction* action : {page->EditAction(), page->PropsAction(), page->DeleteAction()})
      EXPECT_EQ(action->Visible(), c.form_actions) << action->Caption();
    EXPECT_EQ(page->SelectedFormAddr() != nullptr, c.form_actions);
  }
}

TEST_F(FormListTest, CreatingPresetsTheGroupsTypeAndListsTheNewForm) {
  std::unique_ptr<TOMFormListPanel> page = PageOf("Товар");
  page->SetParent(app_->MainForm());
  page->Show();
  Select(*page, 1, -1);
  uint8_t preset = 0;
  // Execute on the create action does not return until the dialog is closed, so the answer is
  // queued first. The locals captured by reference outlive it for the same reason.
  later_->Run([&] {
    auto* dialog = FindModal<TFormCreateDialog>(MainWindow());
    ASSERT_NE(dialog, nullptr);
    // The preset is read while the dialog still exists and checked after it has closed. With the
    // reports' group selected it must be ftReport, and the new form then lands in that group
    // without the type being chosen by hand.
    preset = dialog->PresetType;
    dialog->NameEdit()->Text()->SetText("Отчет за месяц");
    dialog->OkAction()->Execute();
  });
  page->CreateAction()->Execute();
  EXPECT_EQ(preset, ftReport);
  EXPECT_EQ(Shown(*page), (std::vector<std::string>{"Формы данных: Карточка [new,edit] Список [scroll]",
                                                    "Отчетные: Отчет Отчет за месяц"}));
}

TEST_F(FormListTest, DeletingTheLastFormOfAGroupRemovesTheGroup) {
  std::unique_ptr<TOMFormListPanel> page = PageOf("Товар");
  Select(*page, 1, 0);
  page->DeleteAction()->Execute();
  EXPECT_EQ(Shown(*page), (std::vector<std::string>{"Формы данных: Карточка [new,edit] Список [scroll]"}));
  // A deleted form may be gone from the model or still be there with the deleted mark; both count
  // as deleted.
  EXPECT_TRUE(OMGlobal()->FormByAddr(*report_) == nullptr || OMGlobal()->FormByAddr(*report_)->IsDeleted());
}

TEST_F(FormListTest, EditingOpensTheFormInDesignModeOnly) {
  std::unique_ptr<TOMFormListPanel> page = PageOf("Товар");
  Select(*page, 0, 0);
  // The mode changes after the page is filled and the card selected, so the same page and
  // selection are first refused and then accepted. Between the two attempts no form may be left
  // open by the refusal.
  Session()->SetDesignMode(false);
  std::string error;
  try {
    page->EditForm();
  } catch (const Exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "Нельзя открывать форму при исполнении. \rПерейдите в режим редакции");
  EXPECT_EQ(FindOpenFormEntity(*card_), nullptr);
  Session()->SetDesignMode(true);
  page->EditForm();
  EXPECT_NE(dynamic_cast<TDesignObjectForm*>(FindOpenFormEntity(*card_)), nullptr);
}

TEST_F(FormListTest, TheSelectedFormsKindAndOriginDecideItsActions) {
  const std::string create = "Создать форму", data_create = "Создать дизайнерскую форму";
  const std::string props = "Свойства формы", edit = "Редакция формы", remove = "Удалить форму",
                    exporting = "Экспорт формы", into = "Импорт ресурса в указанную форму";
  // Object forms offer the defaults for creating and modifying, list forms those for listing and
  // choosing, and reports none. Overriding is offered for an inherited form and cancelling for an
  // overridden one, never both. The import caption changes once a form is selected, because the
  // file then replaces that form's resource instead of declaring a new form.
  struct Case {
    const char* what;
    const char* cls;
    int32_t group, item;  // group -1: nothing selected; item -1: the group itself
    std::vector<std::string> offered;
  } cases[] = {
      {"a class without forms", "Склад", -1, -1, {create, "Импорт формы"}},
      {"nothing selected", "Товар", -1, -1, {create, "Импорт формы"}},
      {"a group", "Товар", 0, -1, {data_create, "Импорт формы"}},
      {"an object data form", "Товар", 0, 0,
       {data_create, props, edit, remove, exporting, into, "Создание объекта", "Модификация объекта"}},
      {"a list data form", "Товар", 0, 1,
       {data_create, props, edit, remove, exporting, into, "Список объектов", "Выбор объекта"}},
      {"a report", "Товар", 1, 0, {"Создать отчетную форму", props, edit, remove, exporting, into}},
      {"an inherited object form", "Услуга", 0, 0,
       {data_create, props, edit, remove, exporting, into, "Создание объекта", "Модификация объекта",
        "Переопределить форму"}},
      {"an overridden report", "Услуга", 1, 0,
       {"Создать отчетную форму", props, edit, remove, exporting, into, "Отменить переопределение формы"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new page, so a group of -1 really means that nothing has been selected.
    std::unique_ptr<TOMFormListPanel> page = PageOf(c.cls);
    if (c.group >= 0) Select(*page, c.group, c.item);
    EXPECT_EQ(Offered(*page), c.offered);
  }
}

TEST_F(FormListTest, TheToolBarAndThePopupMenuHoldTheActionsInOrder) {
  std::unique_ptr<TOMFormListPanel> page = PageOf("Услуга");
  // Nothing is selected here, yet the menu text contains the form actions, the override and its
  // cancelling, since MenuText includes hidden entries too.
  EXPECT_EQ(MenuText(page->PopupMenu()->Items()),
            "Создать форму, Свойства формы, Редакция формы, Переопределить форму, "
            "Отменить переопределение формы, -, Формы по умолчанию {Создание объекта, Модификация объекта, "
            "Список объектов, Выбор объекта}, -, Экспорт формы, Импорт формы, -, Удалить форму");
  std::vector<std::string> bar;
  // A control that is not a button with an action is shown as "|", which stands for the gaps
  // between the tool bar's groups. Overriding, exporting and importing have no button there and
  // are reached through the menu.
  for (int32_t i = 0; i < page->ToolBar()->ControlCount(); ++i) {
    auto* button = dynamic_cast<TQXButton*>(page->ToolBar()->Controls(i));
    auto* action = button != nullptr ? dynamic_cast<TQXAction*>(button->Action()) : nullptr;
    bar.push_back(action != nullptr ? action->Caption() : "|");
  }
  EXPECT_EQ(bar, (std::vector<std::string>{"Создать форму", "Свойства формы", "Редакция формы", "|",
                                           "Создание объекта", "Модификация объекта", "Список объектов",
                                           "Выбор объекта", "|", "Удалить форму"}));
  // The right button over the tree opens the menu.
  page->SetParent(app_->MainForm());
  page->Show();
  Application->ProcessMessages();
  int shown = 0;
  // Escape is sent from inside the handler because nothing else in the test would dismiss the
  // menu. The handler is removed before the counter it refers to goes out of scope.
  SetPopupMenuShownHandler([&](TCustomControl*) {
    ++shown;
    SendKey(VK_ESCAPE);
  });
  SendMouse(page->Tree(), maClick, {30, 10}, {}, mbRight);
  Application->ProcessMessages();
  SetPopupMenuShownHandler(nullptr);
  EXPECT_EQ(shown, 1);
}

TEST_F(FormListTest, ADefaultFormIsWrittenForTheClassAndItsMarkMoves) {
  std::unique_ptr<TOMFormListPanel> page = PageOf("Товар");
  // This form is made after the page was filled, so the page learns of it through RefreshList. It
  // lands at index 2, behind the card and the list, and the caption check below guards that
  // position.
  std::unique_ptr<TOMFormAddr> second = NewFormOf(model_.Type("Товар")->IDT, "Реестр", ftClass, fkList);
  page->RefreshList();
  Select(*page, 0, 2);
  ASSERT_EQ(dynamic_cast<TQXTreeItem*>(page->Tree()->GetSelected())->Caption(), "Реестр");
  // Purposes 2 and 3 are the slots for listing and for choosing. A slot holds one form, so
  // "scroll" leaves Список when Реестр takes it, while "view" was free and simply appears.
  page->DefaultAction(2)->Execute();
  page->DefaultAction(3)->Execute();
  EXPECT_EQ(Shown(*page), (std::vector<std::string>{"Формы данных: Карточка [new,edit] Список Реестр [scroll,view]",
                                                    "Отчетные: Отчет"}));
  EXPECT_EQ(dynamic_cast<TQXTreeItem*>(page->Tree()->GetSelected())->Caption(), "Реестр")
      << "the refill keeps the items and the selection";
  TOMType* goods = OMGlobal()->TypeByID(model_.Type("Товар")->IDT);
  ASSERT_NE(goods->ListForm(), nullptr);
  EXPECT_EQ(goods->ListForm()->FormGUID, second->FormGUID);
  EXPECT_EQ(goods->NewForm()->FormGUID, card_->FormGUID) << "the other slots stay";

  // An inherited form becomes the subclass's own default; the ancestor keeps its own.
  std::unique_ptr<TOMFormListPanel> services = PageOf("Услуга");
  // A form keeps its GUID in the subclass, so after this both classes' edit slots hold the card's
  // GUID, each in its own declaration.
  Select(*services, 0, 0);
  services->DefaultAction(1)->Execute();
  EXPECT_EQ(OMGlobal()->TypeByID(model_.Type("Услуга")->IDT)->EditForm()->FormGUID, card_->FormGUID);
  EXPECT_EQ(goods->EditForm()->FormGUID, card_->FormGUID);
}

TEST_F(FormListTest, OverridingCopiesTheEntriesAndCancellingRemovesThem) {
  // A resource is stored first so that overriding has a resource entry to copy as well as a
  // declaration.
  ModelForm(*card_)->SaveResource(TreeResource({"поле"}));
  const int32_t services_idt = model_.Type("Услуга")->IDT;
  std::unique_ptr<TOMFormListPanel> page = PageOf("Услуга");
  Select(*page, 0, 0);
  page->OverrideAction()->Execute();
  EXPECT_EQ(Shown(*page)[0], "Формы данных: Карточка (переопределена) Список (унаследована)");
  for (TFormEntryKind kind : {fekDecl, fekRes})
    EXPECT_TRUE(HasOwnEntry(kind, services_idt, card_->FormGUID)) << FormEntryKindText(kind);
  // The form is selected again because the override has changed the list.
  Select(*page, 0, 0);
  EXPECT_EQ(Offered(*page).back(), "Отменить переопределение формы");
  page->CancelOverrideAction()->Execute();
  EXPECT_EQ(Shown(*page)[0], "Формы данных: Карточка (унаследована) Список (унаследована)");
  // The history entry is checked here and not after overriding: cancelling must leave none of the
  // three kinds under the subclass, whether or not a history had been written.
  for (TFormEntryKind kind : {fekDecl, fekRes, fekHistory})
    EXPECT_FALSE(HasOwnEntry(kind, services_idt, card_->FormGUID)) << FormEntryKindText(kind);
  EXPECT_TRUE(HasOwnEntry(fekRes, model_.Type("Товар")->IDT, card_->FormGUID)) << "the ancestor's form stays";
}

TEST_F(FormListTest, ImportingReplacesTheSelectedFormsResourceOrDeclaresANewForm) {
  // The card is exported with one text and then given another, so the text of a resource later
  // tells whether it came from the file or from the store.
  ModelForm(*card_)->SaveResource(TreeResource({"из файла"}));
  const std::string file = OutFile("page_card.qxf");
  ExportForm(*card_, file);
  ModelForm(*card_)->SaveResource(TreeResource({"другое"}));
  std::unique_ptr<TOMFormListPanel> page = PageOf("Товар");
  int asked = 0;
  int32_t answer = mrNo;
  // The file holds a data form and the target is a report, which is what raises this question. The
  // answer is captured by reference, so each case can change it without setting a new responder.
  SetMessageBoxResponder([&](const std::string& text, const std::string&, uint32_t) {
    ++asked;
    EXPECT_EQ(text, "Не совпадают типы импортируемой и существующей форм.\rПродолжить ?");
    return answer;
  });
  struct Case {
    // The cases build on one another. The first leaves the report without a resource, the second
    // stores the file's resource in it, and the third must leave that as it is while adding a
    // second Карточка. The new form has no existing form to differ from, so no question is asked,
    // and it carries no default marks.
    const char* what;
    int32_t group, item;  // group -1: nothing selected
    int32_t answer;
    const char* title;
    int asked;
    std::vector<std::string> shown;
    const char* report;  // the report's stored resource afterwards
  } cases[] = {
      {"into a report, answered No", 1, 0, mrNo, "Укажите файл формы для импорта ресурса", 1,
       {"Формы данных: Карточка [new,edit] Список [scroll]", "Отчетные: Отчет"}, "<none>"},
      {"into a report, answered Yes", 1, 0, mrYes, "Укажите файл формы для импорта ресурса", 1,
       {"Формы данных: Карточка [new,edit] Список [scroll]", "Отчетные: Отчет"}, "TCoreTestForm: из файла"},
      {"without a selection", -1, -1, mrNo, "Укажите файл формы для импорта", 0,
       {"Формы данных: Карточка [new,edit] Список [scroll] Карточка", "Отчетные: Отчет"}, "TCoreTestForm: из файла"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asked = 0;
    answer = c.answer;
    page->RefreshList();
    if (c.group >= 0) Select(*page, c.group, c.item);
    AnswerFile(file);
    try {
      page->ImportAction()->Execute();
    } catch (const EAbort&) {
      // No ends the import silently
    }
    // The member asked_ holds the file dialog's request, while the local asked counts the message
    // boxes.
    EXPECT_EQ(asked_.Title, c.title);
    EXPECT_EQ(asked_.Filter, "Формы (*.qxf)|*.qxf|Все Файлы|*.*");
    EXPECT_TRUE(asked_.MustExist);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(Shown(*page), c.shown);
    EXPECT_EQ(StoredText(*report_), c.report);
  }
  EXPECT_EQ(StoredText(*card_), "TCoreTestForm: другое") << "only the chosen form takes the file";
}

TEST_F(FormListTest, TheExportDialogProposesASafeNameAndAddsTheExtension) {
  // The new name contains a colon and a slash, which cannot stand in a Windows file name. Each
  // becomes an underscore and the space stays, so "Итоги: месяц/год" is proposed as "Итоги_
  // месяц_год.qxf".
  std::unique_ptr<TFormModifier> rename = TFormModifier::CreateFor(*report_);
  rename->Decl.Name = "Итоги: месяц/год";
  rename->Apply();
  std::unique_ptr<TOMFormListPanel> page = PageOf("Товар");
  page->SetParent(app_->MainForm());
  page->Show();
  Select(*page, 1, 0);
  const std::string file = OutFile("page_export");
  // A file left by an earlier run would satisfy the existence check below, so it is deleted first.
  DeleteFile(file + ".qxf");
  std::string proposed;
  later_->Run([&] {
    auto* dialog = FindModal<TFormExportDialog>(MainWindow());
    ASSERT_NE(dialog, nullptr);
    proposed = dialog->FileField()->Text()->Text();
    // The path is entered without an extension; the file must still appear with ".qxf" added.
    dialog->FileField()->Text()->SetText(file);
    dialog->OkAction()->Execute();
  });
  page->ExportAction()->Execute();
  EXPECT_EQ(proposed, "Итоги_ месяц_год.qxf");
  ASSERT_TRUE(FileExists(file + ".qxf"));
  // Only the proposed file name is altered. The form inside the file keeps its name with the colon
  // and the slash.
  EXPECT_EQ(ReadExportedForm(file + ".qxf").Name, "Итоги: месяц/год");
}

TEST_F(FormListTest, TheCreationDialogRemembersTheLastTypeAndKindAndAPresetWins) {
  std::unique_ptr<TOMFormListPanel> page = PageOf("Товар");
  page->SetParent(app_->MainForm());
  page->Show();
  // The rounds depend on their order: the first chooses a list desktop, the second must find both
  // choices again, and the third shows that the group presets the type but not the kind, which is
  // still the remembered one. What the first round finds is not checked, so its expectations are
  // null.
  struct Round {
    const char* what;
    int32_t group;  // -1: nothing selected
    const char* type_shown;
    const char* kind_shown;
  } rounds[] = {
      {"first, choosing a list desktop", -1, nullptr, nullptr},
      {"again without a preset", -1, "Рабочий стол", "Списковая"},
      {"with the data forms' group selected", 0, "Форма данных", "Списковая"},
  };
  int n = 0;
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.what);
    // A node still selected from the previous round could preset the type and hide the remembered
    // one.
    page->Tree()->ClearSelection();
    if (r.group >= 0) Select(*page, r.group, -1);
    std::string type, kind;
    later_->Run([&] {
      auto* dialog = FindModal<TFormCreateDialog>(MainWindow());
      ASSERT_NE(dialog, nullptr);
      type = dialog->TypeBox()->SelectedItem() != nullptr ? dialog->TypeBox()->Text()->Text() : "";
      kind = dialog->KindBox()->SelectedItem() != nullptr ? dialog->KindBox()->Text()->Text() : "";
      if (n == 0) {
        dialog->TypeBox()->SelectByData(ftDesktop);
        dialog->KindBox()->SelectByData(fkList);
      }
      // The counter keeps the names of the created forms apart and also marks the first round,
      // where the choice is made.
      dialog->NameEdit()->Text()->SetText("Новая " + std::to_string(n));
      dialog->OkAction()->Execute();
    });
    page->CreateAction()->Execute();
    if (r.type_shown != nullptr) {
      EXPECT_EQ(type, r.type_shown);
      EXPECT_EQ(kind, r.kind_shown);
    }
    ++n;
  }
}

// Ok that is refused (the question answered No) or fails keeps the dialog open and writes nothing.
TEST_F(FormListTest, ARefusedOrFailedRenameKeepsTheDialogOpenWithNothingWritten) {
  const int32_t services_idt = model_.Type("Услуга")->IDT;
  // This is the card as the services see it: the form exists there by inheritance, but the class
  // has no declaration of its own. Renaming it would need an override, hence the question in the
  // first case.
  std::unique_ptr<TOMFormAddr> inherited = card_->Clone();
  inherited->IDT = services_idt;
  TBoxAnswer box;
  box.Result = mrNo;
  // The card's GUID under a class that has no such form.
  std::unique_ptr<TOMFormAddr> stray = card_->Clone();
  stray->IDT = model_.Type("Склад")->IDT;
  struct Case {
    const char* what;
    const TOMFormAddr* form;
    int asked;
    const char* error;  // "" for the silent end
  } cases[] = {
      {"the override refused", inherited.get(), 1, ""},
      {"a form the class does not hold", stray.get(), 0, "Форма не найдена"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box.Shown = 0;
    auto dialog = std::make_unique<TOMFormPropsDialog>(nullptr);
    dialog->SetParent(app_->MainForm());
    dialog->SetFormAddr(c.form->Clone());
    bool open_after = false;
    // The starting value differs from both expected outcomes, so an Ok that simply succeeds is not
    // mistaken for a silent abort, which sets an empty text.
    std::string error = "none";
    later_->Run([&] {
      dialog->NameEdit()->Text()->SetText("Новое имя");
      // The answer to the question is queued from within the first callback, just before Ok,
      // because the question box blocks Ok in turn. In the second case no box comes up and the
      // count has to stay at 0.
      later_->Run([&] { box.Answer(); });
      try {
        dialog->OkAction()->Execute();
      } catch (const EAbort&) {
        error = "";
      } catch (const Exception& e) {
        error = e.what();
      }
      // The state is taken before Cancel, while a dialog that stayed open is still modal with a
      // result of 0. Cancel then closes it, which lets the outer Execute return false.
      open_after = dialog->Modal() && dialog->ModalResult() == 0;
      dialog->CancelAction()->Execute();
    });
    EXPECT_FALSE(dialog->Execute());
    EXPECT_EQ(box.Shown, c.asked);
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(open_after);
    EXPECT_FALSE(HasOwnEntry(fekDecl, services_idt, card_->FormGUID)) << "no half-written declaration";
    EXPECT_FALSE(HasOwnEntry(fekDecl, stray->IDT, card_->FormGUID));
    ASSERT_NE(ModelForm(*inherited), nullptr);
    // The inherited form must still be inherited and the goods' card must keep its name, so the
    // refused name has reached neither class.
    EXPECT_TRUE(ModelForm(*inherited)->IsInherited());
    EXPECT_EQ(ModelForm(*card_)->Decl()->Name, "Карточка");
  }
}

// The designer's road: a list form made on the page, the default for listing, exported, deleted,
// imported back as a new form with the same declaration and resource, opened in the designer and
// made the default again.
TEST_F(FormListTest, AListFormGoesOutToAFileAndComesBackAsANewForm) {
  std::unique_ptr<TOMFormListPanel> page = PageOf("Склад");
  page->SetParent(app_->MainForm());
  page->Show();
  const int32_t stores_idt = model_.Type("Склад")->IDT;
  later_->Run([&] {
    auto* dialog = FindModal<TFormCreateDialog>(MainWindow());
    ASSERT_NE(dialog, nullptr);
    dialog->NameEdit()->Text()->SetText("Склады");
    // Type and kind are chosen explicitly, because the class has no forms and so no group that
    // could preset the type.
    dialog->TypeBox()->SelectByData(ftClass);
    dialog->KindBox()->SelectByData(fkList);
    dialog->OkAction()->Execute();
  });
  page->CreateAction()->Execute();
  ASSERT_EQ(Shown(*page), (std::vector<std::string>{"Формы данных: Склады"}));
  Select(*page, 0, 0);
  // The address is copied because it is compared with the imported form's after this form has been
  // deleted.
  std::unique_ptr<TOMFormAddr> made = page->SelectedFormAddr()->Clone();
  // Opened in the designer, the new list form gets its grid and keeps it.
  page->EditAction()->Execute();
  auto* designed = dynamic_cast<TDesignListForm*>(FindOpenFormEntity(*made));
  ASSERT_NE(designed, nullptr);
  // The grid exists only in the open form until it is stored. Storing it now puts it into the
  // resource that is exported later, and the child count is kept for comparison with the form that
  // comes back.
  designed->StoreResource();
  const int32_t children = designed->GetChildCount();
  ASSERT_GT(children, 0);
  TCellHolder stored(ModelForm(*made)->ResourceStream());
  ASSERT_NE(stored.get(), nullptr);
  TCustomScenarioEntity::FreeEntity(designed);
  page->DefaultAction(2)->Execute();
  EXPECT_EQ(Shown(*page), (std::vector<std::string>{"Формы данных: Склады [scroll]"}));

  const std::string file = OutFile("stores_list");
  DeleteFile(file + ".qxf");
  later_->Run([&] {
    auto* dialog = FindModal<TFormExportDialog>(MainWindow());
    ASSERT_NE(dialog, nullptr);
    dialog->FileField()->Text()->SetText(file);
    dialog->OkAction()->Execute();
  });
  page->ExportAction()->Execute();
  ASSERT_TRUE(FileExists(file + ".qxf"));

  // Склад had this one form, so its group goes too and the page is back to what an empty class
  // offers, although the deleted form had been the default for listing.
  page->DeleteAction()->Execute();
  EXPECT_EQ(Shown(*page), (std::vector<std::string>{}));
  EXPECT_EQ(Offered(*page), (std::vector<std::string>{"Создать форму", "Импорт формы"}));

  AnswerFile(file + ".qxf");
  page->ImportAction()->Execute();
  ASSERT_EQ(Shown(*page), (std::vector<std::string>{"Формы данных: Склады"})) << "a new form is no default";
  Select(*page, 0, 0);
  std::unique_ptr<TOMFormAddr> back = page->SelectedFormAddr()->Clone();
  // Importing without a selection declares a form with a GUID of its own, so the default held by
  // the deleted form does not pass to it and has to be set again below.
  EXPECT_FALSE(back->FormGUID == made->FormGUID) << "a new form";
  const TFormDecl* decl = ModelForm(*back)->Decl();
  EXPECT_EQ(decl->Name, "Склады");
  EXPECT_EQ(decl->FormType, ftClass);
  EXPECT_EQ(decl->FormKind, fkList);
  TCellHolder imported(ModelForm(*back)->ResourceStream());
  ASSERT_NE(imported.get(), nullptr);

  page->EditAction()->Execute();
  // The cast checks that the imported kind still leads to the list designer, and the child count
  // that the grid came back with the resource.
  auto* reopened = dynamic_cast<TDesignListForm*>(FindOpenFormEntity(*back));
  ASSERT_NE(reopened, nullptr) << "opened through LoadForm";
  EXPECT_EQ(reopened->GetChildCount(), children) << "the exported resource";
  page->DefaultAction(2)->Execute();
  EXPECT_EQ(Shown(*page), (std::vector<std::string>{"Формы данных: Склады [scroll]"}));
  EXPECT_EQ(OMGlobal()->TypeByID(stores_idt)->ListForm()->FormGUID, back->FormGUID);
}

// The page as a designer sees it, with the pop-up menu open over it.
TEST_F(FormListTest, ThePageWithItsMenuIsDrawn) {
  const int32_t goods = model_.Type("Товар")->IDT;
  // These three add a group each to the data forms and the reports, which makes the five groups
  // expected below. They are declared for the goods and reach the services' page by inheritance.
  NewFormOf(goods, "Стол", ftDesktop, fkObject);
  NewFormOf(goods, "Стол конструктора", ftConstructDesktop, fkObject);
  NewFormOf(goods, "Мастер", ftConstruct, fkObject);
  std::unique_ptr<TOMFormListPanel> page = PageOf("Услуга");
  page->SetParent(app_->MainForm());
  page->SetBounds(0, 0, 660, 400);
  page->Show();
  ASSERT_EQ(page->Tree()->Items()->Count(), 5);
  // The inherited card becomes the services' own default for creating and modifying.
  Select(*page, 0, 0);
  page->DefaultAction(0)->Execute();
  page->DefaultAction(1)->Execute();
  // Pending messages are handled first so that the page is painted with the new marks before its
  // pixels are taken.
  Application->ProcessMessages();
  TBitmap picture;
  ASSERT_TRUE(GrabWindowPixels(page.get(), picture));
  bool grabbed = false;
  SetPopupMenuShownHandler([&](TCustomControl* window) {
    TBitmap menu;
    if (GrabWindowPixels(window, menu)) {
      // The menu is a window of its own and is missing from the page's pixels. Its top left corner
      // is converted to screen coordinates and then to the page's, and the menu's picture is drawn
      // there.
      const TPoint at = page->ScreenToClient(window->ClientToScreen({0, 0}));
      picture.Canvas()->Draw(at.X, at.Y, menu);
      grabbed = true;
    }
    // Escape is sent even when the grab failed, since the menu would otherwise stay open.
    SendKey(VK_ESCAPE);
  });
  const TPoint at = page->Tree()->ClientToScreen({340, 40});
  page->PopupMenu()->Popup(at.X, at.Y);
  SetPopupMenuShownHandler(nullptr);
  EXPECT_TRUE(grabbed);
  // The picture is not compared with a reference; the test checks that both windows could be
  // grabbed and the file written.
  EXPECT_TRUE(picture.SaveToPngFile((std::filesystem::path(TestOutputDir()) / "form_list_page.png").string()));
}

}  // namespace
}  // namespace qx::test
