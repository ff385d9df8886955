// The schemes window's actions over the designer's model: their registration, when each applies,
// the context menu, deleting with and without the question, saving and loading, following scheme
// references (and refusing crafted ones), placing classes, attributes and relations from the
// dialogs, the model-changing actions of a user's session, cancelled dialogs, the constructor
// form, and a picture of the menu over a class box.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/image_panel.h"
#include "controls/core/text_container.h"
#include "controls/dialogs/message_box.h"
#include "controls/images/image_manager.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/entity_icons.h"
#include "forms/core/tree_managers.h"
#include "forms/core/type_combos.h"
#include "foundation/cells/errors.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/persist/entity_captions.h"
#include "model/forms/form_decls.h"
#include "model/om/om_entities.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "modeldesigner/constructor/dp_constructor.h"
#include "modeldesigner/dialogs/attr_dialogs.h"
#include "modeldesigner/dialogs/class_dialogs.h"
#include "modeldesigner/dialogs/dialog_support.h"
#include "modeldesigner/schemes/dp_om_schemes.h"
#include "modeldesigner/schemes/scheme_c2d_editor.h"
#include "modeldesigner/tests/scanner_support.h"
#include "platform/files.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/menus.h"
#include "platform/ui/test_support.h"

namespace qx::test {
namespace {

using TElement = TQXSchemeElementCustom;
using Names = std::vector<std::string>;

// Lets folders be compared whether or not they end in a slash: "/tmp/a//" becomes "/tmp/a". The
// size test keeps a lone "/" as it is and stops the loop on an empty string before back() is
// called.
std::string Trimmed(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Holds a scheme editor on a panel of the main form, with a store in a private folder. Tests put
// elements straight into the document with Place, call Rebuild so that the page gets items for
// them, choose some with Select, and start an action by its class name with Run. Dialogs are
// answered by handlers that must be installed before the action runs. Results are read back as
// text through DocumentText and ModelText, so one comparison covers a whole document or model.
class SchemeActionsTest : public DesignerModelFixture {
protected:
  // Adds the constructor's registrations to those of the base fixture; the constructor form test
  // opens a form of that kind.
  void RegisterPlugins() override {
    FormSessionFixture::RegisterPlugins();
    ConstructorInitialize();
  }
  // The action list is cleared and registered anew, so each test starts from the same list in the
  // same order, whatever ran before it.
  void SetUp() override {
    DesignerModelFixture::SetUp();
    StartModel();
    ClearSchemeActions();
    RegisterSchemeActions();
    // A new folder for each test. FolderFiles can therefore take an empty folder as proof that
    // nothing was saved.
    folder_ = MakePrivateTempDir("qxschemeact");
    host_ = new TQXPanel(app_->MainForm());
    host_->SetParent(app_->MainForm());
    host_->SetBounds(0, 0, 1000, 700);
    // The qualified name picks the base panel's SetVisible and bypasses any override.
    host_->TQXCustomPanel::SetVisible(true);
    auto store = std::make_unique<TQxschemeStdStore>();
    store->SetFolder(folder_);
    // The store is moved into the editor, so its folder is set beforehand; afterwards the tests
    // reach it through the editor's Store().
    editor_ = std::make_unique<TQxschemeC2dEditor>(host_, std::make_unique<TQxschemeManager>(), std::move(store));
    editor_->Rebuild();
    Application->ProcessMessages();
  }
  // The handlers go first because they are global and their lambdas capture this fixture or a
  // test's locals. The editor is destroyed before the panel it was built on, and the base fixture,
  // which owns the session, comes last. Removing the folder with an error code keeps a failed
  // clean-up from throwing.
  void TearDown() override {
    SetDesignerDialogRunner(nullptr);
    SetFileDialogResponder(nullptr);
    SetPopupMenuShownHandler(nullptr);
    editor_.reset();
    delete host_;
    ClearSchemeActions();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    DesignerModelFixture::TearDown();
  }

  const TQxschemeManager& Manager() { return *editor_->Manager(); }
  TElement* Root() { return editor_->Root(); }
  // The raw pointer is taken before the element is moved away; from then on the document owns it.
  // A null parent puts the element directly below the root. The page doesn't follow by itself, so
  // tests call Rebuild before they select what they placed.
  TElement* Place(std::unique_ptr<TElement> element, TElement* parent = nullptr) {
    TElement* placed = element.get();
    Manager().PlaceElement(*Root(), std::move(element), parent);
    return placed;
  }
  TElement* PlaceClass(const std::string& name) { return Place(Manager().NewClassElement(IDT(name))); }
  TType* Decl(const std::string& name) { return MDecl()->TypeByID(IDT(name)); }
  TAttr* AttrDecl(const std::string& type, const std::string& name) {
    TAttr* attr = Decl(type)->FindAttrByName(name);
    EXPECT_NE(attr, nullptr) << type << "." << name;
    return attr;
  }
  // The page items of the elements selected, in this order, as the user selects them.
  void Select(const std::vector<TElement*>& elements) {
    // The old selection is dropped first, so the result is exactly the list given. Order counts: a
    // relation takes the first and the second class from it, and a text box selected before a
    // class is a different case for the actions.
    editor_->Page()->ClearSelection();
    for (TElement* element : elements) {
      auto* item = dynamic_cast<TQXReportItem*>(editor_->ItemOf(element));
      ASSERT_NE(item, nullptr);
      item->SetSelected(true);
    }
    // Setting items selected changes the page; this call makes the editor take the selection over.
    editor_->SelectionChanged();
  }
  // Runs the executable action of that class over the current selection; false when it does not
  // apply now.
  bool Run(const std::string& class_name) {
    // Which actions apply depends on the selection, so they are refreshed before the lookup, and
    // an action that doesn't apply isn't found. Exceptions from the action pass through to the
    // caller, which RunError relies on.
    editor_->RefreshActions();
    TQxschAction* action = editor_->FindActionNamed(class_name);
    if (action == nullptr) return false;
    editor_->ExecuteAction(action);
    return true;
  }
  // The dialogs the actions open: BeforeShow, the step standing for the designer, then Apply
  // unless the step answers false (the designer cancelled).
  void Answer(std::function<bool(TQXCustomDialog&)> step) {
    // The step is captured by value because the runner outlives this call: it stays installed
    // until another Answer or TearDown replaces it. Returning false before Apply is what the
    // action sees as a cancelled dialog.
    SetDesignerDialogRunner([this, step](TQXCustomDialog& dialog) {
      ++dialogs_;
      dialog.BeforeShow();
      if (!step(dialog)) return false;
      return dialog.Apply();
    });
  }
  // The file dialogs answered with the path (an empty one: cancelled).
  void AnswerFile(const std::string& path) {
    // The request is counted and its filter kept even when the answer is "cancelled". The path is
    // handed over as given, without a check that it exists, so tests can also name missing files.
    SetFileDialogResponder([this, path](const TFileDialogRequest& request, std::vector<std::string>& paths) {
      ++file_dialogs_;
      last_filter_ = request.Filter;
      if (path.empty()) return false;
      paths = {path};
      return true;
    });
  }
  // The place dialog's answer: the attributes of these names among the tree's items.
  void AnswerPlace(const Names& attrs) {
    // Stands for a designer marking attributes in the tree. The cast to a reference throws if the
    // action opens some other dialog.
    Answer([attrs](TQXCustomDialog& dialog) {
      TQXCustomTree* tree = dynamic_cast<TOMPlaceEntityDialog&>(dialog).TreeManager()->Tree();
      size_t chosen = 0;
      for (TQXCustomTreeItem* item : tree->AllItems()) {
        const auto* addr = dynamic_cast<const TOMAttrAddr*>(GetControlEntity(item));
        TOMAttr* attr = addr != nullptr ? OMGlobal()->AttrByAddr(*addr) : nullptr;
        // Items that stand for something other than an attribute give a null here and are skipped
        // along with the attributes not asked for.
        if (attr == nullptr || std::find(attrs.begin(), attrs.end(), attr->Decl->Name) == attrs.end()) continue;
        // The first match also becomes the tree's current item; each match, the first included, is
        // then marked as selected.
        if (chosen++ == 0) tree->SetSelected(item);
        item->SetItemSelected(true);
      }
      // For {"Название", "Телефоны"} exactly two items must have matched. With one missing, or a
      // name found twice, the step answers false and the dialog counts as cancelled, so the test
      // fails on the missing boxes.
      return chosen == attrs.size();
    });
  }
  // The document as text: one line per element below the root, indented by depth, with its kind
  // and what it shows.
  static std::string DocumentText(const TElement& element, int depth = 0) {
    // Children are numbered from 1, and the element passed in isn't printed itself. A class box
    // holding one attribute gives "3 Фирма\n  4 Название\n": kind, then text, two spaces deeper
    // per level. Relation points add "class.attribute" numbers; as their text is empty, two spaces
    // stand before them.
    std::string text;
    for (int32_t i = 1; i <= element.ChildCount(); ++i) {
      const TElement* child = element.GetChild(i);
      text += std::string(static_cast<size_t>(depth) * 2, ' ') + std::to_string(child->Kind()) + " " + child->Text();
      if (const auto* point = dynamic_cast<const TQXSchemeEntityRelationPoint*>(child->Entity()))
        text += " " + std::to_string(point->ClassId) + "." + std::to_string(point->AttrId);
      text += "\n" + DocumentText(*child, depth + 1);
    }
    return text;
  }
  // A scheme in the store's folder holding one text box of that text.
  void WriteScheme(const std::string& name, const std::string& text) {
    // Builds a separate scheme and saves it through the editor's store. The document open in the
    // editor isn't touched.
    std::unique_ptr<TElement> root = Manager().NewSchemeElement(name);
    std::unique_ptr<TElement> box = Manager().NewTextElement();
    box->SetText(text);
    Manager().PlaceElement(*root, std::move(box), nullptr);
    auto keeper = editor_->Store()->NewKeeper();
    root->SaveToKeeper(editor_->Store(), *keeper);
  }
  std::vector<std::string> FolderFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    // The order in which a directory is listed is unspecified, so the names are sorted before they
    // are compared.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> MenuCaptions() {
    // Reads the menu as it was last filled; MenuPopup has to be called first for a new selection.
    std::vector<std::string> captions;
    for (int i = 0; i < editor_->Menu()->Items()->Count(); ++i)
      captions.push_back(static_cast<TQXCustomAction*>(editor_->Menu()->Items()->Items(i)->Action())->Caption());
    return captions;
  }
  std::string RunError(const std::string& class_name) {
    // Gives the message of the exception the action threw, or an empty string when it ran through.
    // An action that doesn't apply is reported as a failure on its own, so it can't pass for one
    // that ran without an error.
    try {
      EXPECT_TRUE(Run(class_name)) << class_name << " does not apply";
    } catch (const EQXException& e) {
      return e.what();
    }
    return "";
  }

  std::string folder_;
  // A raw pointer, deleted in TearDown once the editor on it is gone.
  TQXPanel* host_ = nullptr;
  std::unique_ptr<TQxschemeC2dEditor> editor_;
  // Raised by the runner that Answer installs. Tests set it to zero before a case to learn whether
  // the action opened a dialog at all.
  int dialogs_ = 0;
  int file_dialogs_ = 0;
  std::string last_filter_;
};

TEST_F(SchemeActionsTest, TheSeventeenActionsAreRegisteredOnceInTheirOrder) {
  struct Row {
    const char* name;
    const char* caption;
    const char* group;
    bool f3;
  };
  // The rows stand in order of registration, which is also the order in which the context menu
  // lists the actions. The names are compared letter by letter, as other tests look actions up by
  // them.
  const Row rows[] = {
      {"TQxschActionPutClass", "Разместить класс", "Сущности ОМ", false},
      {"TQxschActionSave", "Сохранить", "Main", false},
      {"TQxschActionOpen", "Загрузить", "Main", false},
      {"TQxschActionSaveAs", "Сохранить как", "Main", false},
      {"TQxschActionClassPropperties", "Свойства класса", "Сущности ОМ", false},
      {"TQxschActionClassConstructorForm", "Конструкторская форма", "Сущности ОМ", true},
      {"TQxschActionPutAttr", "Разместить атрибут", "Сущности ОМ", false},
      {"TQxschActionPutText", "Разместить текст", "", false},
      {"TQxschActionDeleteSelection", "Удалить", "", false},
      {"TQxschActionAttrPropperties", "Свойства атрибута", "", true},
      {"TQxschActionPutSchemeRef", "Разместить ссылку на схему", "", false},
      {"TQxschActionSchemeRefGo", "Перейти", "", true},
      {"TQxschActionMakeClass", "Создать класс", "", false},
      {"TQxschActionMakeClassOffspring", "Создать наследника", "", false},
      {"TQxschActionMakeAttr", "Создать атрибут", "", false},
      {"TQxschActionPutRelation", "Разместить отношение", "", false},
      {"TQxschActionShowAllClassRelation", "Выложить все отношения класса", "", false},
  };
  RegisterSchemeActions();  // a second start-up adds nothing
  // Must stop the test on a difference: the loop below uses the row number as the action number,
  // and actions count from 1, hence i + 1.
  ASSERT_EQ(SchemeActionCount(), static_cast<int32_t>(std::size(rows)));
  for (size_t i = 0; i < std::size(rows); ++i) {
    TQxschAction* action = GetSchemeAction(static_cast<int32_t>(i + 1));
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(action->Name, rows[i].name);
    EXPECT_EQ(action->Caption, rows[i].caption);
    EXPECT_EQ(action->Group, rows[i].group);
    // Marks the actions that F3 may run. The three of them apply to a single class, attribute and
    // reference respectively, so no selection leaves F3 with two candidates.
    EXPECT_EQ(action->IsDefaultAction(), rows[i].f3);
    // Apart from these two, every registered action derives from TQxschActionSaveCustom. The cast
    // gives null for exactly the direct ones, so both sides are true or false together.
    const bool direct = action->Name == "TQxschActionPutClass" || action->Name == "TQxschActionOpen";
    EXPECT_EQ(dynamic_cast<TQxschActionSaveCustom*>(action) == nullptr, direct);
  }
}

TEST_F(SchemeActionsTest, EachActionAppliesToTheSelectionShapesOfItsRule) {
  TElement* firm = PlaceClass("Фирма");
  TElement* name = Place(Manager().NewAttrElement(IDT("Фирма"), AttrDecl("Фирма", "Название")->IDA), firm);
  TElement* ref = Place(Manager().NewSchemeRefElement("Склад.qxs"));
  TElement* text = Place(Manager().NewTextElement());
  TElement* worker = PlaceClass("Сотрудник");
  // The last two shapes hold two elements each and differ in what was selected first.
  // TQxschActionPutRelation has ".....+.": it applies to two classes, but not when the first
  // element is a text box.
  const std::vector<std::pair<const char*, std::vector<TElement*>>> shapes = {
      {"none", {}},        {"class", {firm}},           {"attribute", {name}},       {"reference", {ref}},
      {"text", {text}},    {"two, class first", {firm, worker}}, {"two, text first", {text, firm}}};
  // One letter per shape, in the order above: + applies, . does not.
  const std::vector<std::pair<const char*, const char*>> rules = {
      {"TQxschActionPutClass", "+......"},
      {"TQxschActionSave", "+++++++"},
      {"TQxschActionOpen", "+++++++"},
      {"TQxschActionSaveAs", "+++++++"},
      {"TQxschActionClassPropperties", ".+....."},
      {"TQxschActionClassConstructorForm", ".+....."},
      {"TQxschActionPutAttr", ".+....."},
      {"TQxschActionPutText", "+++.+.."},
      {"TQxschActionDeleteSelection", ".++++++"},
      {"TQxschActionAttrPropperties", "..+...."},
      {"TQxschActionPutSchemeRef", "+++.+.."},
      {"TQxschActionSchemeRefGo", "...+..."},
      {"TQxschActionMakeClass", "+......"},
      {"TQxschActionMakeClassOffspring", ".+....."},
      {"TQxschActionMakeAttr", ".+....."},
      {"TQxschActionPutRelation", ".....+."},
      {"TQxschActionShowAllClassRelation", ".+....."},
  };
  editor_->Rebuild();
  ASSERT_EQ(rules.size(), static_cast<size_t>(SchemeActionCount()));
  std::vector<std::string> got(rules.size());
  for (const auto& shape : shapes) {
    Select(shape.second);
    // Checks that the selection really took hold; otherwise the letters gathered below would
    // describe another shape.
    ASSERT_EQ(editor_->Selection().Count(), static_cast<int32_t>(shape.second.size())) << shape.first;
    editor_->RefreshActions();
    for (size_t i = 0; i < rules.size(); ++i)
      got[i] += editor_->FindActionNamed(rules[i].first) != nullptr ? '+' : '.';
  }
  for (size_t i = 0; i < rules.size(); ++i) EXPECT_EQ(got[i], rules[i].second) << rules[i].first;
  // A scheme without a name is saved by "Сохранить" only, never "as" another file.
  Root()->SetText("");
  // Selects nothing, a shape for which both save actions applied while the scheme still had its
  // name. The empty name is thus the one thing that changed.
  Select({});
  editor_->RefreshActions();
  EXPECT_EQ(editor_->FindActionNamed("TQxschActionSaveAs"), nullptr);
  EXPECT_NE(editor_->FindActionNamed("TQxschActionSave"), nullptr);
}

TEST_F(SchemeActionsTest, TheContextMenuOffersWhatAppliesAndThePageOrItemProperties) {
  TElement* firm = PlaceClass("Фирма");
  editor_->Rebuild();
  // Fills the menu for the current selection without showing it. Saving and loading apply here as
  // well, by the rules tested above, yet the expected menus leave them out. The last entry changes
  // with the selection, from the page's properties to the item's.
  editor_->MenuPopup({400, 400});
  EXPECT_EQ(MenuCaptions(), (Names{"Разместить класс", "Разместить текст", "Разместить ссылку на схему",
                                   "Создать класс", "Свойства страницы"}));
  Select({firm});
  editor_->MenuPopup({100, 100});
  EXPECT_EQ(MenuCaptions(),
            (Names{"Свойства класса", "Конструкторская форма", "Разместить атрибут", "Разместить текст", "Удалить",
                   "Разместить ссылку на схему", "Создать наследника", "Создать атрибут",
                   "Выложить все отношения класса", "Визуальные свойства"}));
}

TEST_F(SchemeActionsTest, ARightClickOpensTheMenuAndAnEntryRunsItsAction) {
  int shown = 0;
  // Runs once the popup window is up. It looks the entry up by caption, since its position depends
  // on which actions apply.
  SetPopupMenuShownHandler([&](TCustomControl* window) {
    ++shown;
    TMenuItem* entry = nullptr;
    for (int i = 0; i < editor_->Menu()->Items()->Count(); ++i) {
      TMenuItem* item = editor_->Menu()->Items()->Items(i);
      if (static_cast<TQXCustomAction*>(item->Action())->Caption() == "Разместить текст") entry = item;
    }
    ASSERT_NE(entry, nullptr);
    const TRect r = PopupMenuItemRect(window, entry);
    // The pointer is moved to the middle of the entry before the click, as a real mouse would get
    // there.
    SendMouse(static_cast<TWinControl*>(window), maMove, {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
    SendMouse(static_cast<TWinControl*>(window), maClick, {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  });
  SendMouse(editor_->Page()->ClientPanel(), maClick, {300, 300}, {}, mbRight);
  Application->ProcessMessages();
  EXPECT_EQ(shown, 1);
  // "2 Text" is a text box with its initial text, directly below the root because nothing was
  // selected.
  EXPECT_EQ(DocumentText(*Root()), "2 Text\n");
}

TEST_F(SchemeActionsTest, DeletingMoreThanOneElementAsksFirst) {
  struct Case {
    const char* name;
    bool text_only;  // a single text box, else a class box holding two attribute boxes
    int32_t answer;
    const char* question;  // "" when none is asked
    bool deleted;
  };
  // The number in the question counts the box with everything inside it: one class box plus two
  // attribute boxes makes 3. The single text box counts 1, and no question is asked.
  const Case cases[] = {
      {"class box, yes", false, mrYes, "Удалить 3 элементов схемы?", true},
      {"class box, no", false, mrNo, "Удалить 3 элементов схемы?", false},
      {"text box", true, mrYes, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Root()->ClearChildren();
    TElement* target = nullptr;
    if (c.text_only) {
      target = Place(Manager().NewTextElement());
    } else {
      target = PlaceClass("Фирма");
      for (const char* attr : {"Название", "Телефоны"})
        Place(Manager().NewAttrElement(IDT("Фирма"), AttrDecl("Фирма", attr)->IDA), target);
    }
    TElement* kept = Place(Manager().NewTextElement());
    // The id is copied because a deleted element leaves target dangling. The lookup afterwards
    // goes by id and doesn't touch the old pointer.
    const std::string target_id = target->Id();
    editor_->Rebuild();
    Select({target});
    TBoxAnswer answer;
    answer.Result = c.answer;
    // The message box holds up Run until it is answered, so the answer is queued before the action
    // starts. When no box appears, the ProcessMessages below still runs the queued call while
    // answer is in scope, and Shown stays 0.
    app_->PostCall(DeferredMethod<&TBoxAnswer::Answer>(&answer));
    ASSERT_TRUE(Run("TQxschActionDeleteSelection"));
    Application->ProcessMessages();
    EXPECT_EQ(answer.Shown, c.question[0] != '\0' ? 1 : 0);
    if (answer.Shown != 0) {
      EXPECT_EQ(answer.Text, c.question);
      EXPECT_EQ(answer.Caption, "Удаление");
    }
    EXPECT_EQ(Root()->FindById(target_id) == nullptr, c.deleted);
    EXPECT_EQ(Root()->FindById(kept->Id()), kept);
    // Items are counted at the top level, so attribute boxes inside a class box don't add to the
    // number.
    EXPECT_EQ(editor_->Page()->GetItemCount(), Root()->ChildCount()) << "the page shows the document";
  }
}

TEST_F(SchemeActionsTest, SavingNamesTheSchemeByTheFileAndAddsTheExtension) {
  const std::string other = MakePrivateTempDir("qxschemeother");
  struct Case {
    std::string file_name;
    std::string root_text;
    std::string folder;
    std::string error;
  };
  // The cases build on each other. A name without an extension gets ".qxs", while "Учёт.old" keeps
  // its own. A path moves the store to its folder, and the last case still expects that folder.
  // There the empty name has reached the root's text by the time the error is thrown, but no file
  // is written.
  const Case cases[] = {
      {"Учёт", "Учёт.qxs", folder_, ""},
      {"Учёт.old", "Учёт.old", folder_, ""},
      {other + "/Склад", "Склад.qxs", other, ""},
      {"", "", other, "Имя не назначено"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    TQxschActionParams params;
    // Stands for an empty selection. The params hold just a pointer to it, so it has to live as
    // long as they do.
    TQXSchemeElementRefs none;
    params.Root = Root();
    params.Selection = &none;
    params.Manager = editor_->Manager();
    params.Store = editor_->Store();
    try {
      TQxschActionSaveCustom::SaveSchemeAs(params, c.file_name);
      EXPECT_EQ(c.error, "");
    } catch (const EQXException& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      // Needed beside the search above: an empty expected message is found in any text, so an
      // exception where none was due would slip through there.
      EXPECT_NE(c.error, "");
    }
    EXPECT_EQ(Root()->Text(), c.root_text);
    EXPECT_EQ(Trimmed(editor_->Store()->GetFolder()), Trimmed(c.folder));
    if (c.error.empty()) {
      EXPECT_TRUE(FileExists(c.folder + "/" + c.root_text));
    }
  }
  EXPECT_FALSE(FileExists(other + "/.qxs")) << "an empty name writes no file";
  std::error_code ec;
  std::filesystem::remove_all(other, ec);
}

TEST_F(SchemeActionsTest, SaveAsWritesTheChosenFileAndTheWindowCaptionFollowsWithinASecond) {
  TUITestClock clock;
  std::unique_ptr<TOMSchemesDialog> window;
  {
    TLayoutScope scope;
    window = std::make_unique<TOMSchemesDialog>(nullptr);
  }
  window->SetParent(app_->MainForm());
  TQxschemeC2dEditor* editor = window->Editor();
  // The window has an editor and a store of its own, apart from the fixture's, so the private
  // folder is set once more.
  editor->Store()->SetFolder(folder_);
  AnswerFile(folder_ + "/Поставки");
  editor->SaveAsExecute();
  EXPECT_EQ(file_dialogs_, 1);
  EXPECT_EQ(last_filter_, "Quorvantis scheme (*.qxs)|*.qxs|All Files (*.*)|*.*");
  EXPECT_EQ(editor->GetSchemeName(), "Поставки.qxs");
  EXPECT_EQ(FolderFiles(), (Names{"Поставки.qxs"}));
  // The caption isn't checked straight after saving. It follows with time, which the test clock
  // moves on by a full second without waiting.
  clock.Advance(1000);
  EXPECT_EQ(window->GetCaptionContainer()->Text(), "Метасхема: Поставки.qxs");
  // The window was created without an owner and has the main form as its parent; it is destroyed
  // while that form still exists.
  window.reset();
}

TEST_F(SchemeActionsTest, OpeningAFileReadsItIntoTheDocumentUnderItsOwnName) {
  WriteScheme("Склад.qxs", "на складе");
  const std::string elsewhere = MakePrivateTempDir("qxschemeopen");
  // The copy still holds the name "Склад.qxs" inside, while the file is called "Копия.qxs". That
  // makes the two possible sources of the scheme's name distinguishable.
  std::filesystem::copy_file(folder_ + "/Склад.qxs", elsewhere + "/Копия.qxs");
  // Gives the document something to lose: after opening, the class box must be gone and just the
  // text box from the file left.
  PlaceClass("Фирма");
  AnswerFile(elsewhere + "/Копия.qxs");
  editor_->OpenExecute();
  EXPECT_EQ(editor_->GetSchemeName(), "Копия.qxs") << "the file's name, not the one it holds";
  EXPECT_EQ(Trimmed(editor_->Store()->GetFolder()), Trimmed(elsewhere));
  EXPECT_EQ(DocumentText(*Root()), "2 на складе\n");
  EXPECT_EQ(editor_->Page()->GetItemCount(), 1);
  // Navigation entries count from 1, so Count() is the latest one.
  EXPECT_EQ(editor_->Navigation().Name(editor_->Navigation().Count()), "Копия.qxs");
  // A missing or damaged file leaves the document as it is.
  {
    std::ofstream damaged(elsewhere + "/Битая.qxs", std::ios::binary);
    damaged << "not a scheme";
  }
  const std::string before = DocumentText(*Root());
  // The second text is part of the expected message. For the damaged file it is empty, which asks
  // for no more than an EQXException of some wording.
  const std::pair<const char*, const char*> failures[] = {{"Нет.qxs", "Нет такой схемы: "}, {"Битая.qxs", ""}};
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.first);
    AnswerFile(elsewhere + "/" + failure.first);
    try {
      editor_->OpenExecute();
      ADD_FAILURE() << "opened";
    } catch (const EQXException& e) {
      EXPECT_NE(std::string(e.what()).find(failure.second), std::string::npos) << e.what();
      if (failure.second[0] != '\0') {
        EXPECT_NE(std::string(e.what()).find(failure.first), std::string::npos);
      }
    }
    EXPECT_EQ(DocumentText(*Root()), before);
    EXPECT_EQ(editor_->GetSchemeName(), "Копия.qxs");
  }
  std::error_code ec;
  std::filesystem::remove_all(elsewhere, ec);
}

TEST_F(SchemeActionsTest, FollowingAReferenceSavesTheSchemeAndLoadsTheReferencedOne) {
  WriteScheme("Склад.qxs", "на складе");
  // The current scheme needs a name, as following the reference saves it under that name first.
  Root()->SetText("Учёт.qxs");
  TElement* ref = Place(Manager().NewSchemeRefElement("Склад.qxs"));
  editor_->Rebuild();
  Select({ref});
  editor_->DefaultActionExecute();  // F3
  EXPECT_EQ(editor_->GetSchemeName(), "Склад.qxs");
  EXPECT_EQ(DocumentText(*Root()), "2 на складе\n");
  // Both files are there after one jump: the referenced scheme written at the start and the
  // current one, saved before its document was replaced. Without that save the reference box would
  // be lost.
  EXPECT_EQ(FolderFiles(), (Names{"Склад.qxs", "Учёт.qxs"}));
  ASSERT_GE(editor_->Navigation().Count(), 2);
  EXPECT_EQ(editor_->Navigation().Name(editor_->Navigation().Count()), "Склад.qxs");
  // And back through a reference placed in the second scheme.
  AnswerFile(folder_ + "/Учёт.qxs");
  Select({});
  ASSERT_TRUE(Run("TQxschActionPutSchemeRef"));
  // The new box is the last child of the root. It can be selected without a Rebuild, since the
  // action has already made its page item.
  TElement* back = Root()->GetChild(Root()->ChildCount());
  Select({back});
  ASSERT_TRUE(Run("TQxschActionSchemeRefGo"));
  EXPECT_EQ(editor_->GetSchemeName(), "Учёт.qxs");
  // The first scheme comes back with its reference box, which shows that the jump had saved the
  // content and not merely the name.
  EXPECT_EQ(DocumentText(*Root()), "6 Переход: Склад.qxs\n");
}

TEST_F(SchemeActionsTest, AReferenceKeepsTheFirst38CharactersOfTheFileName) {
  const std::string long_name = "Очень длинное имя схемы учёта товаров на складах.qxs";
  ASSERT_GT(long_name.size(), 38u);
  struct Case {
    std::string file;
    std::string kept;
  };
  // The limit counts characters, not bytes. The kept text has 32 letters and 6 spaces, the last
  // one trailing: 38 characters, but 70 bytes in UTF-8. Longer names lose their extension with the
  // rest. The paths needn't exist, as just the file name is taken from them.
  const Case cases[] = {{"/tmp/" + long_name, "Очень длинное имя схемы учёта товаров "}, {"/tmp/Склад.qxs", "Склад.qxs"}};
  const std::string folder = editor_->Store()->GetFolder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Root()->ClearChildren();
    editor_->Rebuild();
    AnswerFile(c.file);
    ASSERT_TRUE(Run("TQxschActionPutSchemeRef"));
    ASSERT_EQ(Root()->ChildCount(), 1);
    const auto* entity = dynamic_cast<const TQXSchemeEntitySchemeRef*>(Root()->GetChild(1)->Entity());
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->SchemeName, c.kept);
    EXPECT_EQ(editor_->Store()->GetFolder(), folder) << "the store's folder stays";
  }
}

TEST_F(SchemeActionsTest, AReferenceOutsideTheStoresFolderIsRefusedBeforeAnythingIsReadOrWritten) {
  const std::string elsewhere = MakePrivateTempDir("qxschemeref");
  // The target is written through the store, copied to the other folder and then removed from the
  // store's own. A file really exists outside, so a refusal can't be explained by a missing
  // target.
  WriteScheme("Цель.qxs", "цель");
  std::filesystem::copy_file(folder_ + "/Цель.qxs", elsewhere + "/Цель.qxs");
  std::filesystem::remove(folder_ + "/Цель.qxs");
  Root()->SetText("Текущая.qxs");
  struct Case {
    std::string name;
    const char* error;
  };
  // A backslash, a step up to the parent folder, an absolute path and a drive prefix are refused
  // for the name itself. The last name is well formed, and there the error is about the file that
  // isn't found.
  const Case cases[] = {
      {"..\\x.qxs", "Недопустимое имя схемы: ..\\x.qxs"},
      {"../" + std::filesystem::path(elsewhere).filename().string() + "/Цель.qxs", "Недопустимое имя схемы: "},
      {elsewhere + "/Цель.qxs", "Недопустимое имя схемы: "},
      {"C:Цель.qxs", "Недопустимое имя схемы: "},
      {"Нет.qxs", "Нет такой схемы: Нет.qxs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Root()->ClearChildren();
    TElement* ref = Place(Manager().NewSchemeRefElement(""));
    static_cast<TQXSchemeEntitySchemeRef*>(ref->Entity())->SchemeName = c.name;  // as a crafted file holds it
    editor_->Rebuild();
    Select({ref});
    EXPECT_NE(RunError("TQxschActionSchemeRefGo").find(c.error), std::string::npos);
    EXPECT_EQ(editor_->GetSchemeName(), "Текущая.qxs");
    EXPECT_EQ(Root()->ChildCount(), 1);
    EXPECT_EQ(Root()->GetChild(1), ref) << "the document is unchanged";
    // Following a valid reference saves the current scheme first. An empty folder here shows that
    // the name and the file are checked before that save, for the missing file too.
    EXPECT_TRUE(FolderFiles().empty()) << "the current scheme is not saved";
  }
  EXPECT_TRUE(FileExists(elsewhere + "/Цель.qxs"));
  std::error_code ec;
  std::filesystem::remove_all(elsewhere, ec);
}

TEST_F(SchemeActionsTest, PlacingAClassAttributesAndTextFromTheirDialogs) {
  Answer([this](TQXCustomDialog& dialog) {
    // Over the desktop the user sees, where the schemes window is: never under it.
    EXPECT_EQ(dialog.Parent(), Session()->StartEntity()->GetVisual());
    auto& select = dynamic_cast<TQXTypeHierarchySelectDialog&>(dialog);
    std::unique_ptr<TOMTypeAddr> firm = TOMTypeAddr::CreateFor(IDT("Фирма"));
    select.SelectType(firm.get());
    // Answers false if the class couldn't be selected, which cancels the dialog and leaves the
    // root without a child for the check below.
    return select.GetSelectedTypeAddr() != nullptr;
  });
  // Stands for the spot of the right click; the new box must have its left edge at 300.
  editor_->ClickPoint = {300, 200, 0};
  ASSERT_TRUE(Run("TQxschActionPutClass"));
  ASSERT_EQ(Root()->ChildCount(), 1);
  TElement* firm = Root()->GetChild(1);
  EXPECT_EQ(DocumentText(*Root()), "3 Фирма\n");
  EXPECT_EQ(dynamic_cast<TQXReportItem*>(editor_->ItemOf(firm))->BoundsRect().Left, 300) << "at the click point";
  Select({firm});
  AnswerPlace({"Название", "Телефоны"});
  ASSERT_TRUE(Run("TQxschActionPutAttr"));
  // With the class box selected, the text box lands inside it, one level deeper, and not on the
  // page itself.
  Select({firm});
  ASSERT_TRUE(Run("TQxschActionPutText"));
  EXPECT_EQ(DocumentText(*Root()), "3 Фирма\n  4 Название\n  4 Телефоны\n  2 Text\n");
  // No Rebuild has been called since the actions ran, so they must have made the page items
  // themselves.
  for (int32_t i = 1; i <= firm->ChildCount(); ++i) EXPECT_NE(editor_->ItemOf(firm->GetChild(i)), nullptr);
}

TEST_F(SchemeActionsTest, ARelationsBeginPointIsAlwaysOnItsDirectSide) {
  TAttr* forward = AttrDecl("Сотрудник", "Фирма");
  TAttr* backward = AttrDecl("Фирма", "Сотрудники");
  // Fixes what the cases below rest on: Сотрудник.Фирма is the direct side, with direction 0, and
  // Фирма.Сотрудники the reverse one.
  ASSERT_EQ(TMetaConstructor::RelationDirection(forward), 0);
  ASSERT_NE(TMetaConstructor::RelationDirection(backward), 0);
  struct Case {
    const char* first;
    const char* second;
    const char* attr;
    bool begin_in_first;
  };
  // The same relation, chosen from either end. With Фирма selected first, the attribute picked is
  // the reverse one, and the begin point must still go to the second box, Сотрудник.
  const Case cases[] = {{"Сотрудник", "Фирма", "Фирма", true}, {"Фирма", "Сотрудник", "Сотрудники", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    Root()->ClearChildren();
    TElement* first = PlaceClass(c.first);
    TElement* second = PlaceClass(c.second);
    editor_->Rebuild();
    Select({first, second});
    AnswerPlace({c.attr});
    ASSERT_TRUE(Run("TQxschActionPutRelation"));
    ASSERT_EQ(first->ChildCount(), 1);
    ASSERT_EQ(second->ChildCount(), 1);
    TElement* begin = c.begin_in_first ? first->GetChild(1) : second->GetChild(1);
    TElement* end = c.begin_in_first ? second->GetChild(1) : first->GetChild(1);
    EXPECT_EQ(begin->Kind(), skRelationPoint1);
    EXPECT_EQ(end->Kind(), skRelationPoint2);
    const auto* b = static_cast<const TQXSchemeEntityRelationPoint*>(begin->Entity());
    const auto* e = static_cast<const TQXSchemeEntityRelationPoint*>(end->Entity());
    EXPECT_EQ(b->ClassId, IDT("Сотрудник"));
    EXPECT_EQ(b->AttrId, forward->IDA);
    EXPECT_EQ(e->ClassId, IDT("Фирма"));
    EXPECT_EQ(e->AttrId, backward->IDA);
    // The begin point's item carries the arrow, so it is the one asked for it.
    auto* item = dynamic_cast<TQXReportItemArrowBegin*>(editor_->ItemOf(begin));
    ASSERT_NE(item, nullptr);
    EXPECT_NE(item->Arrow(), nullptr) << "the arrow is drawn at once";
  }
}

TEST_F(SchemeActionsTest, AllRelationsOfAClassArePlacedOnceEach) {
  TElement* firm = PlaceClass("Фирма");
  PlaceClass("Сотрудник");
  PlaceClass("Город");
  PlaceClass("Товар");     // no relation to Фирма
  PlaceClass("Фирма");     // the same class is left out
  Place(Manager().NewTextElement());
  editor_->Rebuild();
  Select({firm});
  ASSERT_TRUE(Run("TQxschActionShowAllClassRelation"));
  // Kept for the second run, which must recognise the relations already shown instead of adding
  // their points again.
  const std::string once = DocumentText(*Root());
  const std::string firm_id = std::to_string(IDT("Фирма"));
  const std::string worker_id = std::to_string(IDT("Сотрудник"));
  const std::string city_id = std::to_string(IDT("Город"));
  const auto ida = [this](const char* type, const char* attr) { return std::to_string(AttrDecl(type, attr)->IDA); };
  // Kind 7 is a begin point and 8 an end point. Фирма.Город is direct, so its 7 stands in Фирма
  // and the 8 in Город; for Сотрудники it is the other way round. Товар and the second Фирма box
  // stay empty.
  EXPECT_EQ(once, "3 Фирма\n"
                  "  8  " + firm_id + "." + ida("Фирма", "Сотрудники") + "\n"
                  "  7  " + firm_id + "." + ida("Фирма", "Город") + "\n"
                  "3 Сотрудник\n"
                  "  7  " + worker_id + "." + ida("Сотрудник", "Фирма") + "\n"
                  "3 Город\n"
                  "  8  " + city_id + "." + ida("Город", "Фирмы") + "\n"
                  "3 Товар\n"
                  "3 Фирма\n"
                  "2 Text\n");
  Select({firm});
  ASSERT_TRUE(Run("TQxschActionShowAllClassRelation"));
  EXPECT_EQ(DocumentText(*Root()), once) << "nothing added the second time";
}

TEST_F(SchemeActionsTest, ClassesAndAttributesMadeFromTheSchemeJoinTheModelAndTheScheme) {
  Answer([](TQXCustomDialog& dialog) {
    dynamic_cast<TOMClassCreateDialog&>(dialog).NameEdit()->Text()->SetText("Склад товаров");
    return true;
  });
  ASSERT_TRUE(Run("TQxschActionMakeClass"));
  TType* made = MDecl()->Types->FindByName("Склад товаров");
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(Root()->ChildCount(), 1);
  TElement* box = Root()->GetChild(1);
  EXPECT_EQ(DocumentText(*Root()), "3 Склад товаров\n");
  Select({box});
  Answer([](TQXCustomDialog& dialog) {
    dynamic_cast<TOMClassCreateDialog&>(dialog).NameEdit()->Text()->SetText("Холодный склад");
    return true;
  });
  // The box of the subclass is placed beside that of its parent class, as the text at the end of
  // the test shows, although the parent's box was selected.
  ASSERT_TRUE(Run("TQxschActionMakeClassOffspring"));
  TType* offspring = MDecl()->Types->FindByName("Холодный склад");
  ASSERT_NE(offspring, nullptr);
  ASSERT_EQ(offspring->Ancestors.Count(), 1);
  EXPECT_EQ(offspring->Ancestors.Items(1), made) << "a subclass of the selected box's class";
  // Selects the first class again, so the attribute goes to it and not to the subclass just made.
  Select({box});
  Answer([](TQXCustomDialog& dialog) {
    auto& create = dynamic_cast<TOMAttrCreateDialog&>(dialog);
    create.NameEdit()->Text()->SetText("Адрес склада");
    // The address is a temporary that lives until the end of this statement, long enough for the
    // call.
    SelectTypeAddr(*create.TypeCombo(), TOMTypeAddr::CreateFor(kIDTString).get());
    return true;
  });
  ASSERT_TRUE(Run("TQxschActionMakeAttr"));
  EXPECT_NE(made->FindAttrByName("Адрес склада"), nullptr);
  EXPECT_EQ(DocumentText(*Root()), "3 Склад товаров\n  4 Адрес склада\n3 Холодный склад\n");
  // Three model changes have been made by now; the depth must be back at zero after them.
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
}

TEST_F(SchemeActionsTest, ACancelledDialogChangesNothing) {
  TElement* firm = PlaceClass("Фирма");
  TElement* worker = PlaceClass("Сотрудник");
  TElement* name = Place(Manager().NewAttrElement(IDT("Фирма"), AttrDecl("Фирма", "Название")->IDA), firm);
  editor_->Rebuild();
  // Every dialog is opened and then cancelled, as the step answers false; the empty path does the
  // same for file dialogs.
  Answer([](TQXCustomDialog&) { return false; });
  AnswerFile("");
  const std::string model = ModelText();
  const std::string document = DocumentText(*Root());
  struct Case {
    const char* action;
    std::vector<TElement*> selection;
    bool file_dialog;
  };
  const Case cases[] = {
      {"TQxschActionPutClass", {}, false},          {"TQxschActionMakeClass", {}, false},
      {"TQxschActionClassPropperties", {firm}, false}, {"TQxschActionPutAttr", {firm}, false},
      {"TQxschActionMakeClassOffspring", {firm}, false}, {"TQxschActionMakeAttr", {firm}, false},
      {"TQxschActionPutRelation", {firm, worker}, false}, {"TQxschActionPutSchemeRef", {}, true},
      {"TQxschActionOpen", {}, true},               {"TQxschActionSaveAs", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    dialogs_ = file_dialogs_ = 0;
    Select(c.selection);
    ASSERT_TRUE(Run(c.action));
    // Exactly one dialog must have appeared. Without this check an action that did nothing at all
    // would pass as cancelled.
    EXPECT_EQ(c.file_dialog ? file_dialogs_ : dialogs_, 1);
    EXPECT_EQ(DocumentText(*Root()), document);
    EXPECT_EQ(ModelText(), model);
    EXPECT_EQ(editor_->GetSchemeName(), "Новая схема");
    EXPECT_TRUE(FolderFiles().empty());
  }
  // The attribute dialog shows without waiting; its Cancel closes it unapplied.
  Select({name});
  ASSERT_TRUE(Run("TQxschActionAttrPropperties"));
  TOMAttrPropDialog* shown = nullptr;
  // This dialog doesn't go through the runner that Answer installed, so it is looked for among the
  // controls of the window's parent.
  TWinControl* parent = SchemesWindowParent();
  for (int i = 0; parent != nullptr && i < parent->ControlCount(); ++i)
    if (auto* dialog = dynamic_cast<TOMAttrPropDialog*>(parent->Controls(i))) shown = dialog;
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(shown->AttrAddr(), nullptr);
  EXPECT_EQ(shown->AttrAddr()->IDA, AttrDecl("Фирма", "Название")->IDA);
  EXPECT_EQ(shown->NameEdit()->Text()->Text(), "Название");
  // A changed name is left in the field, so an applied dialog would show up as a difference in
  // ModelText.
  shown->NameEdit()->Text()->SetText("Наименование");
  shown->CancelAction()->Execute();
  Application->ProcessMessages();
  EXPECT_EQ(ModelText(), model);
}

TEST_F(SchemeActionsTest, TheModelChangingActionsRunOnlyInADesignersSession) {
  TElement* firm = PlaceClass("Фирма");
  TElement* name = Place(Manager().NewAttrElement(IDT("Фирма"), AttrDecl("Фирма", "Название")->IDA), firm);
  editor_->Rebuild();
  // The boxes are placed while the fixture's designer session is still on; from here on the
  // session is a user's.
  StartUser();
  ASSERT_NE(Session(), nullptr);
  ASSERT_FALSE(Session()->IsDesigner());
  Answer([](TQXCustomDialog& dialog) {
    // Would confirm a class dialog with a valid name. If an action got as far as its dialog, the
    // model would change and the comparison below would fail.
    if (auto* create = dynamic_cast<TOMClassCreateDialog*>(&dialog)) create->NameEdit()->Text()->SetText("Чужой");
    return true;
  });
  const std::string model = ModelText();
  const std::string document = DocumentText(*Root());
  const std::pair<const char*, std::vector<TElement*>> cases[] = {
      {"TQxschActionMakeClass", {}},          {"TQxschActionMakeClassOffspring", {firm}},
      {"TQxschActionMakeAttr", {firm}},       {"TQxschActionClassPropperties", {firm}},
      {"TQxschActionAttrPropperties", {name}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    dialogs_ = 0;
    Select(c.second);
    EXPECT_EQ(RunError(c.first), "Изменять модель может только разработчик");
    // The refusal has to come before the dialog, not on its OK.
    EXPECT_EQ(dialogs_, 0);
    EXPECT_EQ(ModelText(), model);
    EXPECT_EQ(DocumentText(*Root()), document);
  }
}

TEST_F(SchemeActionsTest, TheConstructorFormOfAClassOpensOnceOrIsMissed) {
  TElement* firm = PlaceClass("Фирма");
  editor_->Rebuild();
  Select({firm});
  // At this point the class has no form at all, so the action ends with a message.
  EXPECT_EQ(RunError("TQxschActionClassConstructorForm"), "Форма не назначена и не найдено ни одной доступной у класса");
  TOMType* type = OMGlobal()->TypeByID(IDT("Фирма"));
  CreateClassForm(*type, "", ftConstruct, 2);
  // Counts the session's open constructor forms for Фирма. Forms of other kinds, or without a type
  // address, are passed over before the address is read.
  auto open_forms = [this] {
    int count = 0;
    for (int32_t i = 0; i < Session()->FormCount(); ++i)
      if (auto* form = dynamic_cast<TConstructForm*>(Session()->GetForm(i));
          form != nullptr && form->GetTypeAddr() != nullptr && form->GetTypeAddr()->IDT == IDT("Фирма"))
        ++count;
    return count;
  };
  // The first round opens the form; the second must find it open, so the count stays at 1 instead
  // of rising to 2.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    Select({firm});
    editor_->DefaultActionExecute();  // F3
    Application->ProcessMessages();
    EXPECT_EQ(open_forms(), 1) << "a form of any purpose, opened once";
  }
}

TEST_F(SchemeActionsTest, APictureOfTheContextMenuOverAClassBox) {
  TElement* firm = PlaceClass("Фирма");
  for (const char* attr : {"Название", "Телефоны"})
    Place(Manager().NewAttrElement(IDT("Фирма"), AttrDecl("Фирма", attr)->IDA), firm);
  editor_->Rebuild();
  dynamic_cast<TQXReportItem*>(editor_->ItemOf(firm))->SetBoundsRect({60, 60, 560, 360});
  // Places the two attribute boxes one below the other: i = 1 gives top 40 and bottom 100, i = 2
  // gives 120 and 180, a gap of 20 between them.
  for (int32_t i = 1; i <= 2; ++i)
    dynamic_cast<TQXReportItem*>(editor_->ItemOf(firm->GetChild(i)))->SetBoundsRect({20, 40 + 80 * (i - 1), 320, 100 + 80 * (i - 1)});
  Select({firm});
  Application->ProcessMessages();
  TBitmap page;
  // Taken before the menu opens. The menu is a window of its own, so its pixels are grabbed
  // separately and drawn over this picture.
  ASSERT_TRUE(GrabWindowPixels(editor_->Page()->ClientPanel(), page));
  const TRect box = editor_->Page()->GetItemScreenRect(dynamic_cast<TQXReportItem*>(editor_->ItemOf(firm)));
  const TPoint at = editor_->Page()->ClientPanel()->ClientToScreen({box.Left + 100, box.Top + 60});
  const TPoint page_origin = editor_->Page()->ClientPanel()->ClientToScreen({0, 0});
  int shown = 0;
  SetPopupMenuShownHandler([&](TCustomControl* window) {
    ++shown;
    TBitmap menu;
    EXPECT_TRUE(GrabWindowPixels(window, menu));
    const TPoint menu_at = window->ClientToScreen({0, 0});
    // Both origins are in screen coordinates; their difference is the menu's place within the page
    // picture.
    page.Canvas()->Draw(menu_at.X - page_origin.X, menu_at.Y - page_origin.Y, menu);
    // Closes the menu once its picture is taken, so that the test can go on.
    SendKey(VK_ESCAPE);
  });
  // The same point in two systems: MenuPopup fills the menu for a point in the page's client
  // coordinates, while Popup shows it at screen coordinates.
  editor_->MenuPopup(editor_->Page()->ClientPanel()->ScreenToClient(at));
  editor_->Menu()->Popup(at.X, at.Y);
  Application->ProcessMessages();
  EXPECT_EQ(shown, 1);
  ASSERT_TRUE(page.SaveToPngFile(TestOutputDir() + "/scheme_actions_menu.png"));
  EXPECT_EQ(MenuCaptions().front(), "Свойства класса");
}

}  // namespace
}  // namespace qx::test
