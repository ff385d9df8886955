// The dialogs over a form's data sources, driven as the designer drives them: the source list with
// its three commands (the creation dialog and the deletion question answered inside their modal
// loops), the creation dialog's choices of a class and a reference, the choice of one source, the
// creation and the properties of a link, and the sorting conflicts of a source. Pictures of the
// list and of the creation dialog go to the test output folder.
#include "formdesigner/placing/ds_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/message_box.h"
#include "controls/dialogs/prop_dialogs.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_dialog.h"
#include "forms/design/ds_list_tree.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/form_kinds.h"
#include "forms/tests/form_session.h"
#include "metaedit/constructor/sortings.h"
#include "modeldesigner/dialogs/sorting_pages.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "platform/ui/canvas.h"
#include "platform/ui/test_support.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {
namespace {

using Names = std::vector<std::string>;

// Tests of the dialogs over one form's data sources. A test adds sources to form_, creates a
// dialog with Shown, sets its inputs such as Entity or MasterSource, then calls Show, which fills
// it from them. Where a command opens a further modal dialog, the test queues the reply with
// Answer or AnswerSelect before running the command, then compares answered_ with the number of
// replies it expected.
class DSDialogsTest : public FormSessionFixture {
protected:
  void SetUp() override {
    FormSessionFixture::SetUp();
    StartDesigner();
    TModelTables t;
    t.Classes = {{"Фирма"}, {"Сотрудник"}, {"Город"}, {"Маршрут"}};
    t.Attrs = {{"Фирма", "Название", "строка"}, {"Сотрудник", "Имя", "строка"}, {"Сотрудник", "Должность", "строка"}};
    // Each relation names a class, its reference, the class referred to and the back end there:
    // Сотрудник.Фирма leads to a firm, and Фирма.Сотрудники leads back to its employees. The links
    // below are made through either end, so both names matter.
    t.Relations = {{"Сотрудник", "Фирма", "Фирма", "Сотрудники"},
                   {"Фирма", "Город", "Город", "Фирмы"},
                   {"Маршрут", "Путь", "Город", "Маршруты", rkTransfer, false, 3}};
    // The firm's list of employees has this one sorting, by Имя. The conflict tests depend on it:
    // an allowed sorting by Имя is covered for that list, one by Должность is not.
    t.Sortings = {{"Фирма", "По имени", "Сотрудники", "Имя"}};
    model_.Build(t, {});
    // The tables make transfers of two elements: the route's relation is widened to three.
    for (auto [cls, name] : {std::pair{"Маршрут", "Путь"}, std::pair{"Город", "Маршруты"}}) {
      TAttr* attr = model_.Attr(cls, name);
      // Just the low byte, which holds the number of elements, is replaced by 3; the higher bits
      // of X1 stay. Both ends of the relation get the same number, because the tests pick elements
      // 1 to 3 from the city's side and from the route's side.
      attr->X1 = (attr->X1 & ~int64_t{0xFF}) | 3;
    }
    // The fixture owns this form through a raw pointer and deletes it in TearDown. The sources
    // made by AddSource belong to the form's side, so tests keep plain pointers to them.
    form_ = new TCoreTestForm(nullptr);
    form_->SetSession(Session());
    form_->SetDirectory(std::make_unique<TDSDirectory>());
  }
  void TearDown() override {
    // The form goes before the base fixture is torn down, since it was given that fixture's
    // session. If SetUp stopped before making the form, the pointer is still null and the delete
    // does nothing.
    delete form_;
    FormSessionFixture::TearDown();
  }
  TOMType* Class(const std::string& name) { return OMGlobal()->TypeByID(model_.Type(name)->IDT); }
  // An elem of 0 means that no element is named; elements of a transfer count from 1, so the last
  // one of the route's relation is 3.
  std::unique_ptr<TOMAttrAddr> Ref(const char* cls, const char* name, int32_t elem = 0) {
    return TOMAttrAddr::CreateFor(model_.Type(cls)->IDT, model_.IDA(cls, name), elem);
  }
  // "Class.attr" or "Class.attr:n"; empty for nil.
  std::string Text(const TOMAttrAddr* addr) {
    if (addr == nullptr) return "";
    // The type and the attribute must exist in the model, as both results are used at once. The
    // class name in the text is that of the attribute's owner type, which need not be the type in
    // the address. Example: the second element of a city's routes gives "Город.Маршруты:2".
    TOMAttr* attr = OMGlobal()->TypeByID(addr->IDT)->AttrByID(addr->IDA);
    std::string text = attr->OwnerType->Decl->Name + "." + attr->Decl->Name;
    if (addr->Elem != 0) text += ":" + std::to_string(addr->Elem);
    return text;
  }
  TCustomDataSource* AddSource(const std::string& name, const char* cls, bool is_list) {
    TCustomDataSource* source = form_->AddDataSource(true);
    source->SetName(name);
    // A null cls leaves the source without a class, a state the list dialog has to show too.
    if (cls != nullptr) source->SetClassAddr(TOMTypeAddr::CreateFor(model_.Type(cls)->IDT));
    source->SetIsList(is_list);
    return source;
  }
  // The dialog shown without a modal loop on the main panel.
  template <class T>
  std::unique_ptr<T> Shown(int32_t width = 0, int32_t height = 0) {
    // The dialog has no owner component, so the returned pointer alone keeps it alive and it must
    // stay in scope while the test uses it. The layout scope ends before the parent is set. A
    // width of 0 keeps the dialog's own bounds.
    std::unique_ptr<T> dialog;
    {
      TLayoutScope scope;
      dialog.reset(new T(nullptr));
    }
    dialog->SetParent(app_->GetMainPanel());
    if (width > 0) dialog->SetBounds(20, 20, width, height);
    return dialog;
  }
  template <class T>
  void Show(T& dialog) {
    // BeforeShow is called by hand because no modal loop does it here. It reads the inputs set on
    // the dialog, so these must be in place first; calling Show again on the same dialog fills it
    // anew.
    dialog.BeforeShow();
    dialog.Show();
    Application->ProcessMessages();
  }
  // The next modal dialog of the class gets the step; counts the answers.
  template <class T>
  void Answer(std::function<void(T&)> step) {
    // The step has to be queued before the command that opens the dialog, because that command
    // returns only after its modal loop ends; the queued call runs inside the loop. The step is
    // copied into the call, but whatever it captures by reference must live until then. With no
    // modal dialog of class T found, the step is skipped and answered_ stays as it was, which the
    // test's count reveals.
    QueueCall([this, step] {
      T* dialog = FindModal<T>(app_->GetMainPanel());
      if (dialog == nullptr) return;
      // Counted before the step runs, so a step that queues and triggers a nested dialog adds to
      // the same total: the creation dialog and its class choice make 2.
      ++answered_;
      step(*dialog);
    });
  }
  // The next selection dialog of that name: its items' captions are recorded and the item of the
  // caption chosen (Cancel when empty or missing).
  void AnswerSelect(const std::string& name, const std::string& choice, Names* offered = nullptr) {
    // The name and the choice are copied, while offered is kept as a pointer and must outlive the
    // dialog. Captions are appended to it, so a list used twice would hold both sets.
    Answer<TOMSelectDialog>([name, choice, offered](TOMSelectDialog& dialog) {
      EXPECT_EQ(dialog.Name(), name);
      TQXCustomTreeItem* chosen = nullptr;
      for (int32_t i = 0; i < dialog.Tree()->Items()->Count(); ++i) {
        auto* item = static_cast<TQXTreeItem*>(dialog.Tree()->Items()->GetItem(i));
        if (offered != nullptr) offered->push_back(item->Caption());
        if (item->Caption() == choice) chosen = item;
      }
      if (chosen == nullptr) {
        // A caption that is not found still closes the dialog, with the Cancel result 2, so the
        // modal loop ends and the test goes on to its checks. Ok is 1.
        dialog.SetModalResult(2);
        return;
      }
      dialog.Tree()->ClearSelection();
      dialog.Tree()->SetSelected(chosen);
      dialog.SetModalResult(1);
    });
  }
  void Picture(TWinControl* window, const std::string& file) {
    Application->ProcessMessages();
    TBitmap picture;
    ASSERT_TRUE(GrabWindowPixels(window, picture));
    ASSERT_TRUE(picture.SaveToPngFile((std::filesystem::path(TestOutputDir()) / file).string()));
  }

  TModelFixture model_;
  TCoreTestForm* form_ = nullptr;
  // Replies given so far in the current step of a test. Tests set it to 0 before a command and
  // compare it afterwards.
  int answered_ = 0;
};

TEST_F(DSDialogsTest, TheListShowsEverySourceWithItsClassAndMastersAndNamesTheAddCommand) {
  TCustomDataSource* firms = AddSource("Фирмы", "Фирма", true);
  TCustomDataSource* staff = AddSource("Сотрудники", "Сотрудник", true);
  TCustomDataSource* city = AddSource("", "Город", false);
  TCustomDataSource* bare = AddSource("Без класса", nullptr, false);
  // The reference is named on the master's class and leads to the slave's: staff becomes a slave
  // of firms through Фирма.Сотрудники. The next link makes firms itself a slave of city, so one
  // source is both master and slave.
  ASSERT_NE(staff->AddLink(firms, Ref("Фирма", "Сотрудники").get(), true), nullptr);
  ASSERT_NE(firms->AddLink(city, Ref("Город", "Фирмы").get(), true), nullptr);
  auto dialog = Shown<TDSListDialog>(520, 260);
  dialog->Entity = form_;
  Show(*dialog);
  // The expected texts are the source's name, its class and its masters. The master column uses
  // the same fallback as the name column: firms shows "Город" for the unnamed city source.
  struct Case {
    TCustomDataSource* source;
    Names texts;
  } cases[] = {
      {firms, {"Фирмы", "Фирма", "Город"}},
      {staff, {"Сотрудники", "Сотрудник", "Фирмы"}},
      {city, {"Город", "Город", ""}},  // no name: captioned by its class
      {bare, {"Без класса", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(dialog->ItemTexts(c.source), c.texts);
  EXPECT_EQ(dialog->Tree()->Items()->Count(), 4);
  // This list keeps the box checked but hidden; the selection dialog further down shows it when it
  // works over a form.
  EXPECT_TRUE(dialog->ShowAllBox()->Checked());
  EXPECT_FALSE(dialog->ShowAllBox()->Visible());

  // The flag others stands for the deletion and properties commands, which need a selected source.
  // Adding stays enabled without one, and its caption then names no source.
  struct Selection {
    TCustomDataSource* selected;
    std::string add_caption;
    bool others;
  } selections[] = {
      {nullptr, "Добавить", false},
      {staff, "Добавить относительно \"Сотрудники\"", true},
      {city, "Добавить относительно \"Город\"", true},
  };
  for (const Selection& s : selections) {
    SCOPED_TRACE(s.add_caption);
    dialog->Tree()->ClearSelection();
    if (s.selected != nullptr) dialog->Tree()->SetSelected(dialog->ItemOf(s.selected));
    EXPECT_EQ(dialog->AddAction()->Caption(), s.add_caption);
    EXPECT_TRUE(dialog->AddAction()->Enabled());
    EXPECT_EQ(dialog->DeleteAction()->Enabled(), s.others);
    EXPECT_EQ(dialog->PropsAction()->Enabled(), s.others);
  }
  dialog->Tree()->SetSelected(dialog->ItemOf(staff));
  Picture(dialog.get(), "ds_list_dialog.png");
}

// One dialog serves all three cases, so sources made by earlier cases remain in the form. That is
// why the count before the command is read again in each case.
TEST_F(DSDialogsTest, AddingCreatesAnOwnSourceLinkedThroughTheChosenReferenceOrUnlinked) {
  TCustomDataSource* firms = AddSource("Фирмы", "Фирма", true);
  auto dialog = Shown<TDSListDialog>();
  dialog->Entity = form_;
  Show(*dialog);
  struct Case {
    const char* what;
    TCustomDataSource* master;
    const char* cls;  // chosen in the class dialog
    const char* name;
    bool ok;
    int32_t is_list;
    std::string ref;  // of the new link; empty: no link
  } cases[] = {
      {"cancelled: nothing made", nullptr, "Город", "Отменённый", false, 0, ""},
      {"without a master: an unlinked source", nullptr, "Город", "Города", true, 1, ""},
      {"employees of the selected firms: through its back end", firms, "Сотрудник", "Штат", true, 1,
       "Фирма.Сотрудники"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answered_ = 0;
    dialog->Tree()->ClearSelection();
    if (c.master != nullptr) dialog->Tree()->SetSelected(dialog->ItemOf(c.master));
    const int32_t before = form_->GetDSDirectory()->Count();
    // Two modal loops nest here. Execute opens the creation dialog, whose step queues the class
    // choice and calls ChooseClass, which opens the selection dialog inside it; the result set
    // last then closes the creation dialog. Capturing c by reference works because Execute returns
    // only after all this, within the same pass of the loop.
    Answer<TDSCreateDialog>([&](TDSCreateDialog& create) {
      EXPECT_EQ(create.MasterSource, c.master);
      EXPECT_EQ(create.RefField()->Visible(), c.master != nullptr) << "the reference row only with a master";
      EXPECT_EQ(create.MasterField()->Visible(), c.master != nullptr);
      create.NameEdit()->Text()->SetText(c.name);
      AnswerSelect("SelectClassForNewDSDialog", c.cls);
      create.ChooseClass();
      // The cancelled case has entered a name and a class as well, so it shows that the result
      // alone decides whether a source is made.
      create.SetModalResult(c.ok ? 1 : 2);
    });
    dialog->AddAction()->Execute();
    EXPECT_EQ(answered_, 2);
    TDSDirectory* directory = form_->GetDSDirectory();
    if (!c.ok) {
      EXPECT_EQ(directory->Count(), before);
      continue;
    }
    ASSERT_EQ(directory->Count(), before + 1);
    // Directory numbers start at 1 and a new source comes last, so the number equal to the count
    // is the one just made.
    TCustomDataSource* made = directory->Source(directory->Count());
    EXPECT_EQ(made->Name(), c.name);
    ASSERT_NE(made->ClassAddr(), nullptr);
    EXPECT_EQ(made->ClassAddr()->IDT, model_.Type(c.cls)->IDT);
    EXPECT_EQ(made->IsList(), c.is_list == 1);
    EXPECT_EQ(dialog->GetSelectedDS(), made) << "the new item is selected";
    if (c.ref.empty()) {
      EXPECT_EQ(made->MasterLinks().Count(), 0);
    } else {
      ASSERT_EQ(made->MasterLinks().Count(), 1);
      EXPECT_EQ(made->MasterLinks().Link(0)->Master(), c.master);
      // The step chose just a class. The reference was filled in by the creation dialog from the
      // master: firms with Сотрудник gives Фирма.Сотрудники.
      EXPECT_EQ(Text(made->MasterLinks().Link(0)->MasterRefAddr()), c.ref);
      EXPECT_EQ(dialog->ItemTexts(made).back(), "Фирмы");
    }
  }
}

TEST_F(DSDialogsTest, DeletingAsksFirstAndASlaveThenShowsItsLinkWithoutASource) {
  TCustomDataSource* firms = AddSource("Фирмы", "Фирма", true);
  TCustomDataSource* staff = AddSource("Сотрудники", "Сотрудник", true);
  ASSERT_NE(staff->AddLink(firms, Ref("Фирма", "Сотрудники").get(), true), nullptr);
  auto dialog = Shown<TDSListDialog>();
  dialog->Entity = form_;
  Show(*dialog);
  // No (7) comes before Yes (6): the first pass must leave firms in place for the second to
  // delete.
  for (int32_t result : {7, 6}) {
    SCOPED_TRACE(result == 6 ? "Yes" : "No");
    answered_ = 0;
    dialog->Tree()->ClearSelection();
    dialog->Tree()->SetSelected(dialog->ItemOf(firms));
    Answer<TQXMessageBox>([result](TQXMessageBox& box) {
      EXPECT_EQ(box.GetCaptionContainer()->Text(), "Удаление источника данных");
      box.SetModalResult(result);
    });
    dialog->DeleteAction()->Execute();
    EXPECT_EQ(answered_, 1);
    if (result == 7) {
      EXPECT_EQ(form_->GetDataSources(false)->Count(), 2) << "No changes nothing";
      EXPECT_EQ(dialog->Tree()->Items()->Count(), 2);
      EXPECT_EQ(dialog->GetSelectedDS(), firms);
    }
  }
  auto left = form_->GetDataSources(false);
  ASSERT_EQ(left->Count(), 1);
  EXPECT_EQ(left->GetSource(0), staff);
  EXPECT_EQ(dialog->Tree()->Items()->Count(), 1);
  // From here firms is used just as a key for the lookup, which finds no item.
  EXPECT_EQ(dialog->ItemOf(firms), nullptr);
  EXPECT_FALSE(dialog->DeleteAction()->Enabled());
  dialog->Tree()->SetSelected(dialog->ItemOf(staff));
  // Selecting staff makes the command available again. The question gets No, so staff stays and
  // its row can be checked after the dialog is filled again.
  Answer<TQXMessageBox>([](TQXMessageBox& box) { box.SetModalResult(7); });
  dialog->DeleteAction()->Execute();
  // Reopened, the slave's link has no master any more.
  Show(*dialog);
  EXPECT_EQ(dialog->ItemTexts(staff), (Names{"Сотрудники", "Сотрудник", "[нет источника]"}));
}

TEST_F(DSDialogsTest, ThePropertiesCommandRunsTheRegisteredEditorAndRedrawsTheItem) {
  TCustomDataSource* firms = AddSource("Фирмы", "Фирма", true);
  auto dialog = Shown<TDSListDialog>();
  dialog->Entity = form_;
  Show(*dialog);
  dialog->Tree()->SetSelected(dialog->ItemOf(firms));
  int edited = 0;
  // The editor is registered outside the dialog and captures a local counter by reference, so it
  // has to be unregistered before the test ends.
  SetDSPropsEditor([&](TCustomDataSource& source, TObject*, TWinControl*) {
    ++edited;
    source.SetName("Партнёры");
    return true;
  });
  // The tree's own enter action leads to the same properties command as the button: the counter
  // goes to 1, and the row shows the new name without the dialog being shown again.
  dialog->Tree()->EnterAction->Execute();
  SetDSPropsEditor(nullptr);
  EXPECT_EQ(edited, 1);
  EXPECT_EQ(dialog->ItemTexts(firms).front(), "Партнёры");
  dialog->PropsAction()->Execute();
  EXPECT_EQ(edited, 1) << "without an editor the command does nothing";
}

TEST_F(DSDialogsTest, TheCreationDialogOffersClassesAndReferencesByTheMaster) {
  TCustomDataSource* city = AddSource("Город", "Город", false);
  TCustomDataSource* route = AddSource("Маршрут", "Маршрут", false);
  // The expected type follows from the direction of the reference. From a city, Маршруты leads to
  // many routes, so the type is 1, a list; from a route, one element of Путь leads to one city, so
  // the type is 0. The same number is expected from the type box and from IsList.
  struct Case {
    const char* what;
    TCustomDataSource* master;
    const char* cls;
    Names classes_offered;  // among them
    std::string ref;        // shown after the class
    Names refs_offered;
    const char* ref_choice;
    std::string ref_after;
    int32_t type;
  } cases[] = {
      {"routes of a city: the back end's elements", city, "Маршрут", {"Фирма", "Маршрут"}, "Город.Маршруты:1",
       {"Маршрут(Маршруты):1", "Маршрут(Маршруты):2", "Маршрут(Маршруты):3"}, "Маршрут(Маршруты):2",
       "Город.Маршруты:2", 1},
      {"the city of a route: the transfer's elements", route, "Город", {"Город"}, "Маршрут.Путь:1",
       {"Город(Путь):1", "Город(Путь):2", "Город(Путь):3"}, "Город(Путь):3", "Маршрут.Путь:3", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto dialog = Shown<TDSCreateDialog>();
    dialog->MasterSource = c.master;
    Show(*dialog);
    EXPECT_EQ(dialog->MasterField()->Text()->Text(), c.master->Name());
    EXPECT_FALSE(dialog->RefField()->Enabled()) << "no class yet";
    EXPECT_EQ(dialog->TypeBox()->GetItemIndex(), -1);
    Names classes;
    answered_ = 0;
    AnswerSelect("SelectClassForNewDSDialog", c.cls, &classes);
    dialog->ChooseClass();
    // The offered classes are checked for membership only, while the references below are compared
    // as a whole list, order included.
    for (const std::string& name : c.classes_offered)
      EXPECT_NE(std::find(classes.begin(), classes.end(), name), classes.end()) << name;
    EXPECT_EQ(Text(dialog->RefAddr()), c.ref) << "the first reference shown";
    EXPECT_TRUE(dialog->RefField()->Enabled());
    Names refs;
    // The choice differs from the reference filled in by default: for the city, element 1 is
    // replaced by element 2, so an ignored choice would be noticed.
    AnswerSelect("SelectAttrForDSLink", c.ref_choice, &refs);
    dialog->ChooseRef();
    EXPECT_EQ(answered_, 2);
    EXPECT_EQ(refs, c.refs_offered);
    EXPECT_EQ(Text(dialog->RefAddr()), c.ref_after);
    EXPECT_EQ(dialog->TypeBox()->GetItemIndex(), c.type);
    EXPECT_FALSE(dialog->TypeBox()->DropDownEnabled()) << "a reference fixes the type";
    dialog->NameEdit()->Text()->SetText("Новый");
    // Apply is called directly, in place of the Ok of a modal run. The values are then read from
    // the dialog's public members: DSName, ClassAddr and IsList.
    ASSERT_TRUE(dialog->Apply());
    EXPECT_EQ(dialog->DSName, "Новый");
    ASSERT_NE(dialog->ClassAddr, nullptr);
    EXPECT_EQ(dialog->ClassAddr->IDT, model_.Type(c.cls)->IDT);
    EXPECT_EQ(dialog->IsList, c.type);
    // c refers to an element of the array, so comparing addresses picks out the first case and the
    // picture is taken once.
    if (&c == &cases[0]) Picture(dialog.get(), "ds_create_dialog.png");
  }
  // Without a master every user class is offered and none chosen leaves the class unset.
  auto dialog = Shown<TDSCreateDialog>();
  Show(*dialog);
  Names classes;
  // The empty choice matches no class caption, so the selection dialog is cancelled, yet the
  // captions offered are still recorded for the checks below.
  AnswerSelect("SelectClassForNewDSDialog", "", &classes);
  dialog->ChooseClass();
  for (const char* name : {"Фирма", "Сотрудник", "Город", "Маршрут"})
    EXPECT_NE(std::find(classes.begin(), classes.end(), name), classes.end()) << name;
  // A value type of the model such as строка is not offered as the class of a source.
  EXPECT_EQ(std::find(classes.begin(), classes.end(), "строка"), classes.end());
  ASSERT_TRUE(dialog->Apply());
  EXPECT_EQ(dialog->ClassAddr, nullptr) << "a missing class is not refused";
}

TEST_F(DSDialogsTest, TheSelectionDialogKeepsItsChoiceAcrossRefillsAndConfirmsOnlyWithOne) {
  TCustomDataSource* firms = AddSource("Фирмы", "Фирма", true);
  TCustomDataSource* staff = AddSource("Сотрудники", "Сотрудник", true);
  {
    // The dialog gets a plain pointer to the list. Declared before the dialog, the list is
    // destroyed after it.
    TDSList list;
    list.Add(staff);
    auto dialog = Shown<TDSSelectDialog>();
    dialog->List = &list;
    Show(*dialog);
    EXPECT_FALSE(dialog->ShowAllBox()->Visible()) << "hidden for the caller's list";
    EXPECT_EQ(dialog->GetSelectedDS(), staff) << "the first item selected";
    EXPECT_TRUE(dialog->OkAction()->Enabled());
    dialog->Tree()->ClearSelection();
    EXPECT_FALSE(dialog->OkAction()->Enabled());
  }
  {
    TDSList empty;
    auto dialog = Shown<TDSSelectDialog>();
    dialog->List = &empty;
    Show(*dialog);
    EXPECT_EQ(dialog->GetSelectedDS(), nullptr);
    EXPECT_FALSE(dialog->OkAction()->Enabled());
  }
  auto dialog = Shown<TDSSelectDialog>();
  dialog->Entity = form_;
  Show(*dialog);
  EXPECT_TRUE(dialog->ShowAllBox()->Visible());
  EXPECT_EQ(dialog->Tree()->SourceCount(), 2);
  dialog->Tree()->SelectDS(staff);
  // Changing the box fills the tree again. The form's two sources were both shown before, so the
  // count stays 2 and what is tested is that the selection finds its source among the new items.
  dialog->ShowAllBox()->SetChecked(true);
  EXPECT_EQ(dialog->GetSelectedDS(), staff) << "kept across the refill";
  EXPECT_EQ(dialog->Tree()->SourceCount(), 2);
  (void)firms;
}

TEST_F(DSDialogsTest, TheLinkCreationDialogStartsFromTheFirstPossibleMaster) {
  TCustomDataSource* firms = AddSource("Фирмы", "Фирма", true);
  TCustomDataSource* staff = AddSource("Сотрудники", "Сотрудник", true);
  TCustomDataSource* route = AddSource("Маршрут", "Маршрут", false);
  // The route has no possible master because its class is related to Город alone and this form has
  // no source of cities. With a preset master the dialog keeps it and picks no reference by
  // itself: the text is empty, though the reference field is enabled.
  struct Case {
    const char* what;
    TCustomDataSource* source;
    TCustomDataSource* preset;
    std::string caption;
    TCustomDataSource* master;
    std::string ref;
  } cases[] = {
      {"no possible master: both empty", route, nullptr, "Создание связи", nullptr, ""},
      {"employees: the firms through their back end", staff, nullptr, "Создание связи", firms, "Фирма.Сотрудники"},
      {"a master already set is changed", staff, firms, "Изменение связи", firms, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto dialog = Shown<TDSLinkCreateDialog>();
    dialog->Source = c.source;
    dialog->MasterSource = c.preset;
    Show(*dialog);
    EXPECT_EQ(dialog->GetCaptionContainer()->Text(), c.caption);
    EXPECT_EQ(dialog->MasterSource, c.master);
    EXPECT_EQ(Text(dialog->RefAddr.get()), c.ref);
    EXPECT_EQ(dialog->MasterField()->Text()->Text(), c.master != nullptr ? c.master->Name() : "");
    EXPECT_EQ(dialog->RefField()->Enabled(), c.master != nullptr);
  }
  // The master chosen again in the selection dialog over the possible masters.
  auto dialog = Shown<TDSLinkCreateDialog>();
  dialog->Source = staff;
  Show(*dialog);
  // The master found on opening is cleared first, so that the checks after ChooseMaster prove the
  // new choice and not the initial one.
  dialog->SetMaster(nullptr);
  EXPECT_FALSE(dialog->RefField()->Enabled());
  answered_ = 0;
  Answer<TDSSelectDialog>([&](TDSSelectDialog& select) {
    EXPECT_EQ(select.Tree()->SourceCount(), 1) << "only the firms can be masters";
    EXPECT_FALSE(select.ShowAllBox()->Visible());
    // Ok needs no explicit selection here, since the selection dialog starts with its first item
    // selected, which is the firms. Taking a master also fills in its first reference again.
    select.SetModalResult(1);
  });
  dialog->ChooseMaster();
  EXPECT_EQ(answered_, 1);
  EXPECT_EQ(dialog->MasterSource, firms);
  EXPECT_EQ(Text(dialog->RefAddr.get()), "Фирма.Сотрудники");
}

TEST_F(DSDialogsTest, AChangedLinkReferenceGivesMatchingMasterAndSlaveReferencesOnOkOnly) {
  TCustomDataSource* city = AddSource("Город", "Город", false);
  TCustomDataSource* routes = AddSource("Маршруты", "Маршрут", true);
  TDSLink* link = routes->AddLink(city, Ref("Город", "Маршруты", 1).get(), true);
  ASSERT_NE(link, nullptr);
  // The cases share one link and depend on their order: the cancelled one must leave element 1,
  // then Ok sets 3, then 2. Choosing element 3 of Город.Маршруты must also move the slave's side
  // to Маршрут.Путь:3.
  struct Case {
    const char* choice;
    bool ok;
    std::string master_ref;
    std::string slave_ref;  // empty: as the link was made
  } cases[] = {
      {"Маршрут(Маршруты):3", false, "Город.Маршруты:1", ""},
      {"Маршрут(Маршруты):3", true, "Город.Маршруты:3", "Маршрут.Путь:3"},
      {"Маршрут(Маршруты):2", true, "Город.Маршруты:2", "Маршрут.Путь:2"},
  };
  // Read before the loop, because the cancelled case is compared with the slave reference the link
  // got when it was made.
  const std::string made_slave_ref = Text(link->SlaveRefAddr());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.choice) + (c.ok ? " Ok" : " Cancel"));
    auto dialog = Shown<TDSLinkPropDialog>();
    dialog->Link = link;
    Show(*dialog);
    EXPECT_EQ(Text(dialog->RefAddr.get()), Text(link->MasterRefAddr()));
    Names offered;
    AnswerSelect("SelectAttrForDSLink", c.choice, &offered);
    // The choice changes the dialog's own RefAddr; the link follows on Apply. The Cancel case
    // therefore simply leaves Apply out.
    dialog->ChooseRef();
    EXPECT_EQ(offered, (Names{"Маршрут(Маршруты):1", "Маршрут(Маршруты):2", "Маршрут(Маршруты):3"}));
    if (c.ok) {
      ASSERT_TRUE(dialog->Apply());
    }
    EXPECT_EQ(Text(link->MasterRefAddr()), c.master_ref);
    EXPECT_EQ(Text(link->SlaveRefAddr()), c.slave_ref.empty() ? made_slave_ref : c.slave_ref);
  }
}

TEST_F(DSDialogsTest, SortingConflictsListTheAllowedSortingsTheReferencedListLacks) {
  // The dialogs hold a plain pointer to these properties, so they must outlive each dialog. They
  // are shared by the cases, and each case sets the dynamic flag and the filter key anew, a null
  // key removing the previous one.
  auto props = std::make_unique<TDSSortingProps>();
  for (const char* name : {"Имя", "Должность"}) props->FindOrAdd(*Ref("Сотрудник", name))->SetAllowed(true);
  // For the firm's list, Имя is covered by the sorting "По имени" and Должность is not, so the
  // first two cases list one attribute. With Должность as the filter key, "По имени" no longer
  // fits, having no such key, and both attributes are listed. They are then shown as missing
  // although dynamic sorting is allowed.
  struct Case {
    const char* what;
    bool allow_dynamic;
    const char* filter;
    Names attrs;
    std::string kind;
  } cases[] = {
      {"dynamic allowed, no filter key", true, nullptr, {"Должность"}, "Динамический"},
      {"no dynamic sorting", false, nullptr, {"Должность"}, "Отсутствует"},
      {"a filter key no sorting has", true, "Должность", {"Имя", "Должность"}, "Отсутствует"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    props->SetAllowDynamic(c.allow_dynamic);
    props->SetFilterKey(c.filter != nullptr ? Ref("Сотрудник", c.filter) : nullptr);
    auto dialog = Shown<TDSSortConflictDialog>();
    dialog->ClassAddr = TOMTypeAddr::CreateFor(model_.Type("Сотрудник")->IDT);
    dialog->SortingProps = props.get();
    std::vector<std::string> edited;
    dialog->EditSortings = [&](TDSSortConflictDialog&, const TOMAttrAddr& base_list) {
      edited.push_back(Text(&base_list));
      return true;
    };
    // Both callbacks write to the same list, which records their order as well as their arguments.
    // The filter key may be null and then gives an empty text, leaving a space at the end of the
    // record.
    dialog->CreateSorting = [&](TDSSortConflictDialog&, const TOMAttrAddr& base_list, const TOMAttrAddr& key,
                                const TOMAttrAddr* filter_key) {
      edited.push_back(Text(&base_list) + " " + Text(&key) + " " + Text(filter_key));
      return true;
    };
    Show(*dialog);
    TQXTree* tree = dialog->ConflictTree();
    ASSERT_EQ(tree->Items()->Count(), 2) << "the employee's direct references: its firm and its super-object";
    EXPECT_EQ(tree->GetSelected(), tree->Items()->GetItem(0)) << "the first item selected";
    TQXTreeItem* top = nullptr;
    TQXTreeItem* super = nullptr;
    for (int32_t i = 0; i < 2; ++i) {
      // The two top items are told apart by caption; whichever is not the firm's reference is
      // taken as the super-object's.
      auto* item = static_cast<TQXTreeItem*>(tree->Items()->GetItem(i));
      (item->Caption() == "Фирма(Фирма)" ? top : super) = item;
    }
    ASSERT_NE(top, nullptr);
    ASSERT_NE(super, nullptr);
    // Under a reference, each child is one missing sorting: its caption is the kind, column 1 the
    // attribute and column 2 the filter key.
    auto attrs_of = [](TQXTreeItem* parent) {
      Names names;
      for (int32_t i = 0; i < parent->GetChildCount(); ++i)
        names.push_back(static_cast<TQXItemValue*>(parent->Children()->GetItem(i)->GetValue(1))->GetTextContainer()->Text());
      return names;
    };
    EXPECT_EQ(attrs_of(top), c.attrs);
    EXPECT_EQ(attrs_of(super), (Names{"Имя", "Должность"})) << "no sorting over the super-object's list";
    for (size_t i = 0; i < c.attrs.size(); ++i) {
      auto* item = static_cast<TQXTreeItem*>(top->Children()->GetItem(static_cast<int32_t>(i)));
      EXPECT_EQ(item->Caption(), c.kind);
      EXPECT_EQ(static_cast<TQXItemValue*>(item->GetValue(2))->GetTextContainer()->Text(), c.filter ? c.filter : "");
    }
    tree->ClearSelection();
    tree->SetSelected(top);
    // The selected reference is the employee's end, Сотрудник.Фирма, while the callbacks receive
    // the opposite end, the list Фирма.Сотрудники whose sortings are at issue.
    EXPECT_EQ(dialog->SelectedRef(), Class("Сотрудник")->AttrByID(model_.IDA("Сотрудник", "Фирма")));
    // The commands exclude each other: a reference item allows editing its list of sortings, a
    // child allows creating the sorting it stands for.
    EXPECT_TRUE(dialog->EditSortingsAction()->Enabled());
    EXPECT_FALSE(dialog->CreateSortingAction()->Enabled());
    tree->EnterAction->Execute();
    // Refilled after the editor: the firm's reference is the second top item again.
    ASSERT_EQ(tree->Items()->Count(), 2);
    // The editor's run replaced the items, so the earlier pointers must not be used any more and
    // the reference is taken from the tree again.
    top = static_cast<TQXTreeItem*>(tree->Items()->GetItem(1));
    ASSERT_EQ(top->Caption(), "Фирма(Фирма)");
    tree->ClearSelection();
    tree->SetSelected(top->Children()->GetItem(0));
    EXPECT_FALSE(dialog->EditSortingsAction()->Enabled());
    EXPECT_TRUE(dialog->CreateSortingAction()->Enabled());
    dialog->CreateSortingAction()->Execute();
    // In the first case the records are "Фирма.Сотрудники" from the enter action, then
    // "Фирма.Сотрудники Сотрудник.Должность " from the creation command; the third case ends with
    // Сотрудник.Должность as its filter key.
    EXPECT_EQ(edited, (Names{"Фирма.Сотрудники", "Фирма.Сотрудники Сотрудник." + c.attrs[0] + " " +
                                                     (c.filter ? "Сотрудник." + std::string(c.filter) : "")}));
    dialog->CreateSorting = nullptr;
    dialog->Fill();
    EXPECT_FALSE(dialog->CreateSortingAction()->Enabled()) << "no editor, no command";
  }
}

// Unlike the test above, this one leaves the dialog's callbacks as they were constructed, so the
// commands open the model's real sorting pages and the change reaches the model.
TEST_F(DSDialogsTest, TheModelsSortingPagesRepairAConflict) {
  auto props = std::make_unique<TDSSortingProps>();
  props->FindOrAdd(*Ref("Сотрудник", "Должность"))->SetAllowed(true);
  auto dialog = Shown<TDSSortConflictDialog>();
  dialog->ClassAddr = TOMTypeAddr::CreateFor(model_.Type("Сотрудник")->IDT);
  dialog->SortingProps = props.get();
  Show(*dialog);
  TQXTree* tree = dialog->ConflictTree();
  // Looks the item up at each use instead of keeping a pointer, because running a command can fill
  // the tree again and replace its items.
  auto firm_ref = [&]() -> TQXCustomTreeItem* {
    for (int32_t i = 0; i < tree->Items()->Count(); ++i)
      if (static_cast<TQXTreeItem*>(tree->Items()->GetItem(i))->Caption() == "Фирма(Фирма)") return tree->Items()->GetItem(i);
    return nullptr;
  };
  ASSERT_NE(firm_ref(), nullptr);
  ASSERT_EQ(firm_ref()->GetChildCount(), 1);
  // The list of the firm's sortings over its employees: the one by name.
  tree->ClearSelection();
  tree->SetSelected(firm_ref());
  std::vector<std::string> listed;
  Answer<TQXPropHostDialog>([&](TQXPropHostDialog& host) {
    EXPECT_EQ(host.Name(), "TOMSortingsPanel");
    auto* page = dynamic_cast<TOMSortingsPanel*>(host.PropPanel());
    ASSERT_NE(page, nullptr);
    for (int32_t i = 0; i < page->Tree()->Items()->Count(); ++i)
      listed.push_back(static_cast<TQXTreeItem*>(page->Tree()->Items()->GetItem(i))->Caption());
    host.SetModalResult(2);
  });
  // Resetting after Answer is fine, as the queued step runs no earlier than the command below. The
  // counter is not reset again, so the second command brings it to 2.
  answered_ = 0;
  dialog->EditSortingsAction()->Execute();
  EXPECT_EQ(answered_, 1);
  EXPECT_EQ(listed, (Names{"По имени"}));
  // The missing sorting made by its page: the conflict is gone.
  tree->ClearSelection();
  tree->SetSelected(firm_ref()->Children()->GetItem(0));
  Answer<TQXPropHostDialog>([&](TQXPropHostDialog& host) {
    auto* page = dynamic_cast<TOMSortingPropPanel*>(host.PropPanel());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->NameEdit()->Text()->Text().empty()) << "a default name";
    page->NameEdit()->Text()->SetText("По должности");
    // The page's own Ok action is run here, not just a modal result set, so that the typed name is
    // applied and the sorting made.
    host.OkAction()->Execute();
  });
  dialog->CreateSortingAction()->Execute();
  EXPECT_EQ(answered_, 2);
  ASSERT_NE(firm_ref(), nullptr);
  EXPECT_EQ(firm_ref()->GetChildCount(), 0) << "the firm's list now has the sorting";
  // Looked up in the model's tables and not in the dialog, which shows that the sorting was really
  // stored, under the typed name and not the default one.
  TAttr* made = FindSortingAttr(model_.Type("Фирма"), model_.Attr("Фирма", "Сотрудники"), nullptr,
                                model_.Attr("Сотрудник", "Должность"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Name, "По должности");
}

}  // namespace
}  // namespace qx::test
