// The script editor over a script button's files in a designer session: the text page (colours as
// the tokenizer gives them, the syntax check and its error line, function help, insertions, search
// and replace), its dialogs, and the editor's file tree and open files (lazy folders, one page per
// path, paste, apply, the names of new files and folders).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controls/core/actions.h"
#include "controls/dialogs/input_dialog.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tabs.h"
#include "controls/widgets/tree.h"
#include "forms/core/entity_icons.h"
#include "forms/core/tree_managers.h"
#include "forms/design/script_button.h"
#include "forms/fields/script_dialogs.h"
#include "forms/fields/script_editor.h"
#include "forms/tests/value_sources_support.h"
#include "foundation/cells/cells.h"
#include "foundation/system/system_queries.h"
#include "model/declared/functional_base.h"
#include "platform/codepage.h"
#include "platform/string_list.h"
#include "platform/tests/test_support.h"
#include "platform/ui/test_support.h"
#include "script/core/contexts.h"
#include "script/modules/virtual_fs.h"
#include "script/parser/parser.h"

namespace qx::test {
namespace {

// Windows numbers the function keys consecutively, so F3 is VK_F1 + 2 (112 + 2 = 114) and F9 is
// VK_F1 + 8 (120).
constexpr uint16_t kF1 = VK_F1;
constexpr uint16_t kF3 = VK_F1 + 2;
constexpr uint16_t kF9 = VK_F1 + 8;

// The in-memory store that counts reads and listings and refuses to write the paths named.
class TProbeFiles : public TVFSCustom {
public:
  // Counts the call before passing it on. The tree test reads this number to prove that a folder
  // already expanded isn't listed a second time.
  void List(std::string_view path, TStringList& names) override {
    ++Lists;
    inner.List(path, names);
  }
  bool IsFolder(std::string_view path) override { return inner.IsFolder(path); }
  void CreateFolder(std::string_view path) override { inner.CreateFolder(path); }
  void Delete(std::string_view path) override { inner.Delete(path); }
  bool FileExists(std::string_view path) override { return inner.FileExists(path); }
  void WriteFile(std::string_view path, const PCell data) override {
    // Matched against the path exactly as the caller passes it, so an entry has to be spelled as
    // the root hands it over, with the leading backslash ("\\lib\\a.qxl"). The error is raised
    // before the inner store is touched, so the old content stays.
    if (Refused.count(std::string(path)) != 0) RaiseError("запись запрещена");
    inner.WriteFile(path, data);
  }
  TCellHolder ReadFile(std::string_view path) override {
    ++Reads;
    return inner.ReadFile(path);
  }
  // Test-side access that goes straight to the inner store: it ignores Refused, and the matching
  // Read below leaves Reads alone. The counters therefore show only what the editor did.
  void Write(const std::string& path, const std::string& text) {
    TCellHolder cell(StrCell(text));
    inner.WriteFile(path, cell.get());
  }
  std::string Read(const std::string& path) { return CellToStr(inner.ReadFile(path).get()); }

  TVFSLocal inner;
  std::set<std::string> Refused;
  int Reads = 0;
  int Lists = 0;
};

// Every test starts from one class with two attributes, a list form in design mode carrying a
// script button, and a root with the single drive "local". The editor itself is made only when a
// test first asks for it through Editor().
class ScriptEditorTest : public ValueSourcesFixture {
protected:
  void SetUp() override {
    ValueSourcesFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Товар"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}, {"Товар", "Цена", "Число"}};
    StartWithModel(tables, {});
    Session()->SetDesignMode(true);
    list_ = NewFormOf(model_.Type("Товар")->IDT, "Товары", ftClass, fkList);
    form_ = Load<TDesignForm>(*list_);
    button_ = Place<TDScriptButton>(form_);
    // The drive's starting content: at the top main.qxl, lib and empty, three entries; inside lib
    // just a.qxl with the text "1". Several tests rely on these counts and on that text, so a new
    // entry here changes their expected numbers.
    files_.Write("main.qxl", "");
    files_.inner.CreateFolder("lib");
    files_.Write("lib\\a.qxl", "1");
    files_.inner.CreateFolder("empty");
    root_.AddDrive("local", &files_);
    errors_.clear();
    // Exceptions that reach the application, such as those raised while a key is handled, land in
    // errors_ and not in a display. Errors from methods called directly by a test don't come this
    // way; Run catches those.
    Application->OnException = [this](TObject*, const Exception& e) { errors_.push_back(e.Message()); };
  }
  void TearDown() override {
    // The editor goes first: it sits on the main form and was given the button's script context
    // and the address of root_, so it must not outlive the form freed below or the application
    // closed by the base class.
    editor_.reset();
    // The handler captures this fixture and would be left with a dead pointer after the test.
    Application->OnException = nullptr;
    SetMessageBoxResponder(nullptr);
    TCustomScenarioEntity::FreeEntity(form_);
    ValueSourcesFixture::TearDown();
  }

  // The editor on the main window over the probe files, loaded and shown.
  TScriptEditor* Editor() {
    // Made once per test and then reused. The file system, the context and the class are assigned
    // before LoadValues, which fills the editor from them; loading already lists the drive once,
    // which the listing counts include.
    if (editor_ == nullptr) {
      editor_ = std::make_unique<TScriptEditor>(nullptr);
      editor_->SetParent(app_->MainForm());
      editor_->SetBounds(0, 0, 900, 600);
      editor_->FileSystem = &root_;
      editor_->Context = button_->ScriptContext();
      editor_->ClassId = model_.Type("Товар")->IDT;
      editor_->LoadValues();
      Application->ProcessMessages();
    }
    return editor_.get();
  }
  TScriptTextPanel* OpenPage(const std::string& path, const std::string& text) {
    // Drops the seven characters of "local:\", so "local:\main.qxl" is written as "main.qxl"; the
    // path must begin with that drive. Writing comes before opening because a file already open is
    // shown again without being read, and new text would not appear.
    files_.Write(path.substr(std::string("local:\\").size()), text);
    Editor()->OpenFile(path);
    TScriptTextPanel* page = Editor()->CurrentPage();
    // An EXPECT, since ASSERT can't be used in a function that returns a value. A failure is
    // reported here, but the null page is still returned.
    EXPECT_NE(page, nullptr);
    Application->ProcessMessages();
    return page;
  }
  // The file tree's item of a path; nil when not shown.
  TQXCustomTreeItem* TreeItem(const std::string& path) {
    // Walks all items from the first one with GetNext and compares full paths exactly, case
    // included. Items below a folder exist only once it has been expanded, so a test expands the
    // parents before looking for a child.
    TQXTree* tree = Editor()->FileTree();
    for (TQXCustomTreeItem* item = tree->Items()->Count() > 0 ? tree->Items()->GetItem(0) : nullptr; item != nullptr;
         item = item->GetNext())
      if (Editor()->ItemPath(item) == path) return item;
    return nullptr;
  }
  void SelectInTree(const std::string& path) {
    TQXCustomTreeItem* item = TreeItem(path);
    // ASSERT leaves only this helper; the calling test goes on with the earlier selection.
    ASSERT_NE(item, nullptr) << path;
    Editor()->FileTree()->ClearSelection();
    Editor()->FileTree()->SetSelected(item);
  }
  // The key goes to the control that has the focus, so callers focus the page's editor first.
  // Messages are processed before returning, so the effect can be checked at once.
  void Key(uint16_t vk, TShiftState shift = {}, const std::string& text = "") {
    SendKey(vk, shift, text);
    Application->ProcessMessages();
  }
  // Runs fn; the next modal dialog of the class is answered by answer from inside its loop.
  template <class T>
  bool Answering(const std::function<void(T*)>& answer, const std::function<void()>& fn) {
    bool answered = false;
    // Queued before fn runs because fn blocks inside the dialog's modal loop; that loop is what
    // runs the call. If no dialog of class T is found, answer isn't called and the result is
    // false.
    QueueCall([&] {
      if (app_ == nullptr) return;
      T* dialog = FindModal<T>(app_->MainForm());
      if (dialog == nullptr) return;
      answered = true;
      answer(dialog);
    });
    fn();
    return answered;
  }
  // The text of the exception fn raises, or an empty string when it raises none; tests compare
  // with "" to state success.
  std::string Run(const std::function<void()>& fn) { return RaisedText<Exception>(fn); }

  std::unique_ptr<TOMFormAddr> list_;
  TDesignForm* form_ = nullptr;
  TDScriptButton* button_ = nullptr;
  // Declared before root_, which holds its address: members are destroyed in reverse order, so the
  // store outlives the root.
  TProbeFiles files_;
  TVFSRoot root_;
  std::unique_ptr<TScriptEditor> editor_;
  std::vector<std::string> errors_;
};

// --- the text page ---

TEST_F(ScriptEditorTest, ThePageShowsTheTokenizersColoursLineByLine) {
  // Chosen so that constructs cross line ends: the "(*" of the first line closes in the second,
  // and the "%{" of the second closes in the third. A line coloured without the state of the one
  // before would differ. The letters outside ASCII and the emoji check that span positions agree
  // for multi-byte characters.
  const std::vector<std::string> lines = {
      "while x do (* начало",
      "  всё ещё комментарий *) \"строка\" %{1.2",
      "3} // Ж \U0001F600 if",
      "Цена := \"\U0001F600\" + abc1; WHILE %{я}",
      "",
  };
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\n" : "") + lines[i];
  TScriptTextPanel* page = OpenPage("local:\\main.qxl", text);
  // The same lines through the tokenizer alone, each from the range the line before left.
  TSynQXLSyn syntax;
  TQXLLineHighlighter highlighter(syntax);
  // Zero is the state at the start of a text; each call returns the state in which the next line
  // begins.
  int32_t range = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<TTextSpan> expected;
    range = highlighter.HighlightLine(lines[i], range, expected);
    // LineSpans counts lines from 1, the vector from 0.
    EXPECT_EQ(page->Editor()->LineSpans(static_cast<int32_t>(i) + 1), expected) << lines[i];
  }
  // Two empty span lists would also compare equal, so one line is checked to have colours at all.
  EXPECT_FALSE(page->Editor()->LineSpans(2).empty());
}

TEST_F(ScriptEditorTest, ASyntaxErrorMarksItsLineUntilAClickOrAKey) {
  TScriptTextPanel* page = OpenPage("local:\\main.qxl", "1;\n2 + ;\n3");
  // The parser's own position of the error, on the line the mark shows.
  int32_t position = 0;
  // Parses the same text directly, with the same context, to get a position that doesn't depend on
  // the page. If the parser raised nothing, position would stay 0 and the ASSERT below would stop
  // the test.
  try {
    TContext context(button_->ScriptContext());
    TFunctionParser parser;
    parser.Parse(&context, page->GetText());
  } catch (const EParse& e) {
    position = e.Position;
  }
  ASSERT_GT(position, 0);
  struct TCase {
    const char* name;
    std::function<void()> clear;
  };
  const std::vector<TCase> cases = {
      {"a click", [&] { SendMouse(page->Editor(), maClick, {80, 5}); }},
      {"a key", [&] { Key(VK_END); }},
  };
  for (const auto& c : cases) {
    EXPECT_NE(Run([&] { page->CheckSyntax(); }), "") << c.name;
    EXPECT_EQ(page->ErrorLine(), page->Editor()->IndexToLineCol(position - 1).Y) << c.name;
    EXPECT_EQ(page->ErrorLine(), 2) << c.name;
    EXPECT_EQ(page->Editor()->SpecialLine(), 2) << c.name;
    c.clear();
    EXPECT_EQ(page->ErrorLine(), 0) << c.name;
    EXPECT_EQ(page->Editor()->SpecialLine(), 0) << c.name;
  }
  // F9 on the editor runs the check as well; on good text it says so.
  page->SetText("1;\n2 + 2;\n3");
  page->Editor()->SetFocus();
  // By key, the check's exception isn't caught by Run but goes to the application's handler, so
  // errors_ is what tells success from failure here.
  Key(kF9);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(page->ErrorLine(), 0);
  ASSERT_NE(NotificationWindow(), nullptr);
  EXPECT_EQ(NotificationWindow()->MessagePanel()->Text()->Text(), "Синтаксис корректен");
  page->SetText("1 +");
  Key(kF9);
  EXPECT_EQ(errors_.size(), 1u) << "the parser's error reaches the error display";
  EXPECT_EQ(page->ErrorLine(), 1);
}

TEST_F(ScriptEditorTest, FunctionHelpFindsTheWordAtTheCaret) {
  TScriptTextPanel* page = OpenPage("local:\\main.qxl", "x := SYSTEM::BLOCK(1, 2, 3);  ;");
  struct TCase {
    const char* name;
    int32_t caret;
    std::string word;
  };
  // Caret indexes lie between characters, counted from 0. "SYSTEM::BLOCK" takes 5 to 17, so 9 is
  // inside it and 18 is right behind its last letter, where the word still counts. Characters 28
  // and 29 are both blanks, so caret 29 touches no word.
  const std::vector<TCase> cases = {
      {"inside a qualified name", 9, "SYSTEM::BLOCK"},
      {"at its end", 18, "SYSTEM::BLOCK"},
      {"between two blanks", 29, ""},
      {"at the start", 0, "x"},
  };
  for (const auto& c : cases) {
    page->Editor()->SetCaretIndex(c.caret);
    EXPECT_EQ(page->WordAtCaret(), c.word) << c.name;
  }
  page->Editor()->SetFocus();
  page->Editor()->SetCaretIndex(29);
  Key(kF1);
  TFuncHelpPanel* help = page->HelpPanel();
  ASSERT_NE(help, nullptr);
  ASSERT_GT(help->Tree()->Items()->Count(), 0) << "the modules are listed";
  EXPECT_EQ(help->Tree()->GetSelected(), help->Tree()->Items()->GetItem(0)) << "the empty word: the first module";
  EXPECT_EQ(help->DescriptionMemo()->Text()->Text(), "") << "a module has no description";
  // A second F1 moves the selection in the same window.
  page->Editor()->SetFocus();
  page->Editor()->SetCaretIndex(9);
  Key(kF1);
  EXPECT_EQ(page->HelpPanel(), help);
  TQXCustomTreeItem* selected = help->Tree()->GetSelected();
  ASSERT_NE(selected, nullptr);
  // rfind with start 0 equal to 0 is a "begins with" test. Column 1 holds the function with its
  // parameters, column 2 its description; the memo shows both with an empty line between.
  EXPECT_EQ(TFuncHelpPanel::ItemText(selected, 1).rfind("SYSTEM::BLOCK( ", 0), 0u) << TFuncHelpPanel::ItemText(selected, 1);
  EXPECT_TRUE(selected->GetParentItem()->Expanded());
  EXPECT_EQ(help->DescriptionMemo()->Text()->Text(),
            TFuncHelpPanel::ItemText(selected, 1) + "\r\n\r\n" + TFuncHelpPanel::ItemText(selected, 2));
  // Closing the window: the page forgets it; F1 makes a new one.
  delete help->Owner();
  // Deleting the owner destroyed the panel with it, so help is a dead pointer from here on; the
  // page has to answer null and not hand it out again.
  EXPECT_EQ(page->HelpPanel(), nullptr);
}

// The replacement contains the searched text, so the replacing has to go on behind what it
// inserted or it would never end. Two matches in "a b a" give four, and the repeat by F3 turns
// those four into eight.
TEST_F(ScriptEditorTest, ReplaceAllWithoutThePromptIsRepeatedByF3) {
  TScriptTextPanel* page = OpenPage("local:\\main.qxl", "a b a");
  page->Editor()->SetFocus();
  page->Editor()->SetCaretIndex(0);
  // Any prompt fails the test; the cancel answer then stops the replacing.
  page->AskReplace = [] {
    ADD_FAILURE() << "asked";
    return rpaCancel;
  };
  EXPECT_TRUE(Answering<TSearchReplaceDialog>(
      [](TSearchReplaceDialog* dialog) {
        EXPECT_EQ(dialog->GetCaptionContainer()->Text(), "Замена");
        dialog->SearchCombo()->Text()->SetText("a");
        dialog->ReplaceCombo()->Text()->SetText("a a");
        dialog->OptionBox(3)->SetChecked(true);   // replace all
        dialog->OptionBox(4)->SetChecked(false);  // no prompt
        dialog->SetModalResult(1);
      },
      [&] { Key('R', {ssCtrl}); }));
  EXPECT_EQ(page->GetText(), "a a b a a");
  // ssoReplace has no box of its own and comes from the dialog's replace mode; ssoReplaceAll comes
  // from box 3.
  EXPECT_EQ(page->SearchOptions(), ssoReplace | ssoReplaceAll);
  // Back to the start, so that the repeat covers the same ground as the first run.
  page->Editor()->SetCaretIndex(0);
  Key(kF3);
  EXPECT_EQ(page->GetText(), "a a a a b a a a a");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ScriptEditorTest, TheRightButtonAndTheMenuKeyOpenThePagesMenu) {
  TScriptTextPanel* page = OpenPage("local:\\main.qxl", "первая строка\nвторая строка");
  int shown = 0;
  int32_t caret_line = 0;
  // Called while the menu is open, so the caret line is the one the user would see under the menu.
  // The Escape closes the menu again; without it the menu would stay open and hold up the test.
  SetPopupMenuShownHandler([&](TCustomControl*) {
    ++shown;
    caret_line = page->Editor()->CaretLineCol().Y;
    SendKey(VK_ESCAPE);
  });
  struct TCase {
    const char* name;
    std::function<void()> act;
    int shown;
    int32_t caret_line;  // where the caret stood when the menu opened
  };
  const std::vector<TCase> cases = {
      // The right button moves the caret to the second line first.
      {"right button", [&] { SendMouse(page->Editor(), maClick, {120, 25}, {}, mbRight); }, 1, 2},
      {"right button with Ctrl", [&] { SendMouse(page->Editor(), maClick, {120, 25}, {ssCtrl}, mbRight); }, 0, 0},
      {"the menu key", [&] { Key(VK_APPS); }, 1, 1},
  };
  for (const auto& c : cases) {
    shown = 0;
    caret_line = 0;
    page->Editor()->SetFocus();
    page->Editor()->SetCaretIndex(0);
    c.act();
    Application->ProcessMessages();
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_EQ(caret_line, c.caret_line) << c.name;
  }
  // The handler refers to locals of this test and has to be taken away before they go out of
  // scope.
  SetPopupMenuShownHandler(nullptr);
  // The menu's commands in the order of the page.
  std::vector<std::string> captions;
  for (int i = 0; i < page->PopupMenu()->Items()->Count(); ++i) {
    auto* item = dynamic_cast<TQXMenuItem*>(page->PopupMenu()->Items()->Items(i));
    captions.push_back(item == nullptr || item->IsSeparator() ? "-" : item->CaptionBox()->Text());
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"Вставить путь к значению (атрибут)", "Вставить выходной функционал",
                                                "Вставить класс", "Проверить синтаксис", "-", "Поиск", "Заменить",
                                                "Искать дальше", "-", "Помощь по функциям"}));
}

TEST_F(ScriptEditorTest, InsertionsGoThroughTheClipboardAndStayThere) {
  TScriptTextPanel* page = OpenPage("local:\\main.qxl", "x := ;");
  const int32_t idt = model_.Type("Товар")->IDT;
  // Index 5 is just before the semicolon of "x := ;", so the insertion lands between the blank and
  // the semicolon.
  page->Editor()->SetCaretIndex(5);
  EXPECT_TRUE(Answering<TSelectTypeDialog>(
      [&](TSelectTypeDialog* dialog) {
        // The type is found in the dialog's tree by an address built from its id, not by its
        // caption.
        std::unique_ptr<TOMTypeAddr> addr = TOMTypeAddr::CreateFor(idt);
        TQXCustomTreeItem* item = FindTreeItemOfEntity(*dialog->TypeTree(), addr.get());
        ASSERT_NE(item, nullptr);
        dialog->TypeTree()->SetSelected(item);
        EXPECT_TRUE(dialog->OkAction()->Enabled());
        dialog->SetModalResult(1);
      },
      [&] { page->InsertClass(); }));
  const std::string inserted = "(*Товар*)" + std::to_string(idt);
  EXPECT_EQ(page->GetText(), "x := " + inserted + ";");
  // The inserted text is left on the clipboard; the test fixes this as intended behaviour.
  EXPECT_EQ(Clipboard().AsText(), inserted);
  // Cancelled: nothing changes.
  EXPECT_TRUE(Answering<TSelectTypeDialog>([](TSelectTypeDialog* dialog) { dialog->SetModalResult(2); },
                                           [&] { page->InsertClass(); }));
  EXPECT_EQ(page->GetText(), "x := " + inserted + ";");

  // An attribute: a comment naming it and its path literal, which the tokenizer colours as a path.
  page->SetText("");
  EXPECT_TRUE(Answering<TSelectAttrPathDialog>(
      [&](TSelectAttrPathDialog* dialog) {
        // OK follows the selection: off with nothing selected, off on a class node, on only once
        // an attribute is selected.
        EXPECT_FALSE(dialog->OkAction()->Enabled()) << "nothing selected";
        std::unique_ptr<TOMTypeAddr> cls = TOMTypeAddr::CreateFor(idt);
        dialog->TreeManager()->SelectValue(cls.get());
        EXPECT_FALSE(dialog->OkAction()->Enabled()) << "a class node";
        std::unique_ptr<TOMAttrAddr> attr = Attr("Товар", "Имя");
        dialog->TreeManager()->SelectValue(attr.get());
        EXPECT_TRUE(dialog->OkAction()->Enabled()) << "an attribute";
        dialog->SetModalResult(1);
      },
      [&] { page->InsertAttrPath(); }));
  const std::string text = page->GetText();
  EXPECT_EQ(text.rfind("(*", 0), 0u) << text;
  EXPECT_NE(text.find("*)%{"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '}') << text;
  const std::vector<TTextSpan> spans = page->Editor()->LineSpans(1);
  // One span for the comment with the name, one for the path literal; more would mean the literal
  // was split, fewer that it wasn't recognised.
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[1].Style, page->Syntax().PathAttri.Style);
}

TEST_F(ScriptEditorTest, TheFunctionalPickerListsEveryOutgoingFunctionalWithoutTheAttributeBox) {
  // The list of declarations counts from 1 and the tree items from 0, which explains the i - 1 in
  // the comparison below.
  const TFuncDelcList& all = FuncManager().OutgoingDecls();
  ASSERT_GT(all.Count(), 0);
  TScriptTextPanel* page = OpenPage("local:\\main.qxl", "");
  EXPECT_TRUE(Answering<TSelectOutFuncDialog>(
      [&](TSelectOutFuncDialog* dialog) {
        EXPECT_FALSE(dialog->ShowAttrBox()->Checked());
        EXPECT_FALSE(dialog->AttrPartShown());
        ASSERT_EQ(dialog->FuncList()->Items()->Count(), all.Count());
        for (int32_t i = 1; i <= all.Count(); ++i)
          EXPECT_EQ(static_cast<TQXTreeItem*>(dialog->FuncList()->Items()->GetItem(i - 1))->Caption(), all.GetItem(i)->Caption);
        // The box set without an attribute chosen: still every functional.
        dialog->ShowAttrBox()->SetChecked(true);
        EXPECT_TRUE(dialog->AttrPartShown());
        EXPECT_EQ(dialog->FuncList()->Items()->Count(), all.Count());
        // Nothing has been selected by the test, yet the memo describes the first functional: the
        // picker starts on its first row, and that is also what OK inserts at the end.
        TFuncDecl* first = all.GetItem(1);
        EXPECT_EQ(dialog->DescriptionMemo()->Text()->Text(),
                  first->Caption + ", " + first->Sign + "\r\n\r\n" + first->Description);
        dialog->ShowAttrBox()->SetChecked(false);
        dialog->SetModalResult(1);
      },
      [&] { page->InsertOutFunc(); }));
  TFuncDecl* first = all.GetItem(1);
  // The comment carries the functional's Sign, or its Caption when the Sign is empty, followed by
  // its registration index: Sign "S" with index 7 would give "(*S*)7".
  EXPECT_EQ(page->GetText(), "(*" + (first->Sign.empty() ? first->Caption : first->Sign) + "*)" + std::to_string(first->RegIndex));
}

TEST_F(ScriptEditorTest, TheSearchDialogsKeepTheirOptionsApart) {
  struct TCase {
    const char* name;
    bool replace;
    uint8_t set;       // the boxes checked, as option bits
    uint8_t expected;  // the options answered
  };
  const std::vector<TCase> cases = {
      {"search", false, ssoMatchCase | ssoWholeWord, ssoMatchCase | ssoWholeWord},
      {"replace", true, ssoSelectedOnly | ssoPrompt, ssoSelectedOnly | ssoPrompt | ssoReplace},
  };
  // In the order of the dialog's boxes: bits[i] belongs to OptionBox(i). ssoReplace is missing
  // because no box stands for it; the mode adds it, which is why the replace row expects one bit
  // more than it sets.
  const uint8_t bits[] = {ssoMatchCase, ssoWholeWord, ssoSelectedOnly, ssoReplaceAll, ssoPrompt};
  for (const auto& c : cases) {
    TSearchReplaceDialog dialog(nullptr);
    dialog.SetParent(app_->MainForm());
    dialog.ReplaceMode = c.replace;
    dialog.BeforeShow();
    EXPECT_EQ(dialog.ReplaceCombo()->Visible(), c.replace) << c.name;
    EXPECT_EQ(dialog.OptionBox(3)->Visible(), c.replace) << c.name;
    EXPECT_EQ(dialog.OptionBox(4)->Visible(), c.replace) << c.name;
    // Sets all five boxes, also the unchecked ones, so options stored earlier can't leak into the
    // result.
    for (int32_t i = 0; i < 5; ++i) dialog.OptionBox(i)->SetChecked((c.set & bits[i]) != 0);
    dialog.SearchCombo()->Text()->SetText("x");
    dialog.DoApply(false);
    EXPECT_EQ(dialog.Options, c.expected) << c.name;
  }
  // Each mode opens with its own stored options.
  for (const auto& c : cases) {
    // New dialogs, opened only after both modes have been applied. With one store for both, the
    // replace row, applied last, would have overwritten the search options and the first row would
    // fail.
    TSearchReplaceDialog dialog(nullptr);
    dialog.SetParent(app_->MainForm());
    dialog.ReplaceMode = c.replace;
    dialog.BeforeShow();
    EXPECT_EQ(dialog.Options, c.expected) << c.name;
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(dialog.OptionBox(i)->Checked(), (c.expected & bits[i]) != 0) << c.name << i;
  }
}

// --- the editor ---

TEST_F(ScriptEditorTest, OpenFileShowsAnOpenFileAgainAndReadsItOnce) {
  TScriptEditor* editor = Editor();
  files_.Write("main.qxl", "1");
  struct TCase {
    const char* path;
    int32_t open;
    int reads;
    int32_t shown;  // the index of the page shown, -1 for none
  };
  // A missing file changes nothing: no page, no read, the former page stays. "MAIN.qxl" is found
  // by the store although only main.qxl was written, but the editor compares paths exactly, so it
  // becomes a second page with its own read. The last row returns to page 0 without reading.
  const std::vector<TCase> cases = {
      {"local:\\main.qxl", 1, 1, 0},
      {"local:\\main.qxl", 1, 1, 0},
      {"local:\\нет.qxl", 1, 1, 0},
      {"local:\\MAIN.qxl", 2, 2, 1},
      {"local:\\main.qxl", 2, 2, 0},
  };
  for (const auto& c : cases) {
    editor->OpenFile(c.path);
    EXPECT_EQ(editor->OpenCount(), c.open) << c.path;
    EXPECT_EQ(files_.Reads, c.reads) << c.path;
    EXPECT_EQ(editor->CurrentPage(), editor->Page(c.shown)) << c.path;
    EXPECT_EQ(editor->Tabs()->TabIndex(), 0) << c.path;
  }
  EXPECT_EQ(editor->Page(0)->GetText(), "1");
  EXPECT_EQ(editor->Page(0)->ClassAddr()->IDT, model_.Type("Товар")->IDT);
  // Clearing the selection closes nothing; it only leaves no current page, and the label takes its
  // place.
  editor->OpenList()->ClearSelection();
  EXPECT_EQ(editor->CurrentPage(), nullptr);
  EXPECT_TRUE(editor->NoFileLabel()->Visible());
}

TEST_F(ScriptEditorTest, TheFileTreeIsListedFolderByFolderOnce) {
  TScriptEditor* editor = Editor();
  EXPECT_EQ(files_.Lists, 1) << "the drives come from the root; whether the drive has entries";
  ASSERT_EQ(editor->FileTree()->Items()->Count(), 1);
  TQXCustomTreeItem* drive = TreeItem("local:");
  ASSERT_NE(drive, nullptr);
  EXPECT_TRUE(drive->GetHasChildren());
  drive->SetExpanded(true);
  // Four listings in all: one from loading, one for the drive's own entries, and one each for lib
  // and empty to decide on their expand buttons. main.qxl is a file and costs none.
  EXPECT_EQ(files_.Lists, 1 + 1 + 2) << "the drive, and whether each of its folders has entries";
  EXPECT_TRUE(TreeItem("local:\\lib")->GetHasChildren());
  EXPECT_FALSE(TreeItem("local:\\empty")->GetHasChildren()) << "an empty folder has no expand button";
  TreeItem("local:\\lib")->SetExpanded(true);
  const int lists = files_.Lists;
  TreeItem("local:\\lib")->SetExpanded(false);
  TreeItem("local:\\lib")->SetExpanded(true);
  EXPECT_EQ(files_.Lists, lists) << "not listed again";
  ASSERT_NE(TreeItem("local:\\lib\\a.qxl"), nullptr);

  struct TCase {
    const char* path;
    bool open, create, remove;
  };
  // A drive can't be opened or deleted, a folder can't be opened. New files and folders are
  // allowed even with a file selected.
  const std::vector<TCase> cases = {
      {"local:", false, true, false},
      {"local:\\lib", false, true, true},
      {"local:\\lib\\a.qxl", true, true, true},
  };
  for (const auto& c : cases) {
    SelectInTree(c.path);
    EXPECT_EQ(editor->OpenAction()->Enabled(), c.open) << c.path;
    EXPECT_EQ(editor->NewFileAction()->Enabled(), c.create) << c.path;
    EXPECT_EQ(editor->NewFolderAction()->Enabled(), c.create) << c.path;
    EXPECT_EQ(editor->DeleteAction()->Enabled(), c.remove) << c.path;
  }
  // The default action opens the file.
  editor->OpenAction()->Execute();
  ASSERT_EQ(editor->OpenCount(), 1);
  EXPECT_EQ(editor->OpenPath(0), "local:\\lib\\a.qxl");
}

TEST_F(ScriptEditorTest, PasteNeedsAFolderAndAPathWithADrive) {
  TScriptEditor* editor = Editor();
  TreeItem("local:")->SetExpanded(true);
  struct TCase {
    const char* name;
    std::string clipboard;
    std::string selected;
    std::string error;
  };
  // Each row breaks one condition. The first has a good path on the clipboard and fails by its
  // selection alone; the others select a folder and fail by the path.
  const std::vector<TCase> cases = {
      {"a file selected", "local:\\main.qxl", "local:\\main.qxl", "Для вставки щелкните по папке."},
      {"no drive part", "main.qxl", "local:\\lib", "В буфере обмена некорректное имя файла"},
      {"a missing file", "local:\\нет.qxl", "local:\\lib", "Файл не найден \"local:\\нет.qxl\""},
      {"a folder", "local:\\lib", "local:\\empty", "Каталоги копировать не умею. Проси аффтара."},
      // The drive part may be of any case; the root knows its drives by their exact names.
      {"a drive of another case", "LOCAL:\\main.qxl", "local:\\empty", "Ошибка в имени пути"},
  };
  for (const auto& c : cases) {
    SelectInTree(c.selected);
    SetClipboardText(c.clipboard);
    EXPECT_EQ(Run([&] { editor->PasteFile(); }), c.error) << c.name;
  }
  files_.Write("main.qxl", "основной");
  // The folder "empty" is still selected from the last row, so the copy goes there, and the tree
  // then selects the new file.
  SetClipboardText("local:\\main.qxl");
  EXPECT_EQ(Run([&] { editor->PasteFile(); }), "");
  EXPECT_EQ(files_.Read("empty\\main.qxl"), "основной");
  EXPECT_EQ(editor->ItemPath(editor->FileTree()->GetSelected()), "local:\\empty\\main.qxl");
}

TEST_F(ScriptEditorTest, ApplyWritesEveryFileItCan) {
  TScriptEditor* editor = Editor();
  files_.Write("lib\\b.qxl", "");
  editor->OpenFile("local:\\lib\\a.qxl");
  editor->OpenFile("local:\\lib\\b.qxl");
  editor->Page(0)->SetText("первый");
  editor->Page(1)->SetText("второй");
  // With the leading backslash, as the root passes a path on to its drive. Only the first of the
  // two files is refused, so the second shows that saving goes on after a failure.
  files_.Refused = {"\\lib\\a.qxl"};
  // Every box answered from inside its loop, each answer queueing the next one's.
  std::vector<std::string> boxes;
  // Requeues itself only after answering a box and stops when it finds none. It is captured by
  // reference, so it has to live as long as a queued call may still run.
  std::function<void()> answer_box = [&] {
    if (app_ == nullptr) return;
    auto* box = FindModal<TQXMessageBox>(app_->MainForm());
    if (box == nullptr) return;
    boxes.push_back(box->TextPanel()->Text()->Text());
    box->SetModalResult(1);
    QueueCall(answer_box);
  };
  QueueCall(answer_box);
  // True although one file could not be saved: the failure is reported in a box and doesn't fail
  // the whole apply.
  EXPECT_TRUE(editor->ApplyChanges());
  EXPECT_EQ(boxes, std::vector<std::string>{"Не удалось сохранить \"local:\\lib\\a.qxl\""});
  EXPECT_EQ(files_.Read("lib\\a.qxl"), "1");
  EXPECT_EQ(files_.Read("lib\\b.qxl"), "второй");
  // Answering the last box queued one more call; it is run here, while answer_box and boxes still
  // exist.
  ProcessQueuedCalls();
}

TEST_F(ScriptEditorTest, NewFilesAndFoldersTakeOneNameInsideTheSelectedFolder) {
  TScriptEditor* editor = Editor();
  TreeItem("local:")->SetExpanded(true);
  struct TCase {
    const char* name;
    bool folder;
    std::string typed;
    bool made;
  };
  const std::vector<TCase> cases = {
      {"a file", false, "new.qxl", true},
      {"a folder", true, "sub", true},
      {"a parent step", false, "..\\x", false},
      {"a sub-path", false, "a\\b", false},
      {"a slash", true, "a/b", false},
      {"the parent", true, "..", false},
      {"a drive", false, "c:x", false},
      {"nothing", false, "", false},
  };
  for (const auto& c : cases) {
    // Selected anew for each row, because a file or folder just made becomes the selected item.
    SelectInTree("local:\\lib");
    // A bad name is refused only after the dialog has been answered, by an exception that leaves
    // NewFile or NewFolder and passes through Answering to Run.
    const std::string error = Run([&] {
      Answering<TQXInputDialog>(
          [&](TQXInputDialog* dialog) {
            EXPECT_EQ(dialog->GetCaptionContainer()->Text(), c.folder ? "Укажите имя новой папки" : "Укажите имя нового файла");
            dialog->Edit()->Text()->SetText(c.typed);
            dialog->SetModalResult(1);
          },
          [&] { c.folder ? editor->NewFolder() : editor->NewFile(); });
    });
    EXPECT_EQ(error.empty(), c.made) << c.name << ": " << error;
    if (!c.made) {
      EXPECT_EQ(error, "Недопустимое имя \"" + c.typed + "\"") << c.name;
      continue;
    }
    // FileExists is true for folders too; the next line tells the two kinds apart.
    EXPECT_TRUE(files_.inner.FileExists("lib\\" + c.typed)) << c.name;
    EXPECT_EQ(files_.inner.IsFolder("lib\\" + c.typed), c.folder) << c.name;
    EXPECT_EQ(editor->ItemPath(editor->FileTree()->GetSelected()), "local:\\lib\\" + c.typed) << c.name;
  }
  TStringList names;
  files_.inner.List("lib", names);
  EXPECT_EQ(names.Count(), 3) << "a.qxl, new.qxl and sub only";
  TStringList top;
  files_.inner.List("", top);
  // Still main.qxl, lib and empty. Had "..\x" been accepted, a fourth entry would stand here.
  EXPECT_EQ(top.Count(), 3) << "nothing written above the folder";
}

TEST_F(ScriptEditorTest, DeleteClosesTheOpenFileFirst) {
  TScriptEditor* editor = Editor();
  TreeItem("local:")->SetExpanded(true);
  TreeItem("local:\\lib")->SetExpanded(true);
  editor->OpenFile("local:\\lib\\a.qxl");
  SelectInTree("local:\\lib\\a.qxl");
  std::string asked;
  const bool answered = Answering<TQXMessageBox>(
      [&](TQXMessageBox* box) {
        asked = box->TextPanel()->Text()->Text();
        // The deletion asks first and goes on with Yes. The page is then closed, the file removed
        // from the store and its item taken from the tree.
        box->SetModalResult(mrYes);
      },
      [&] { editor->DeleteItem(); });
  EXPECT_TRUE(answered);
  EXPECT_EQ(asked, "Удалить файл \"local:\\lib\\a.qxl\" ?");
  EXPECT_EQ(editor->OpenCount(), 0);
  EXPECT_FALSE(files_.inner.FileExists("lib\\a.qxl"));
  EXPECT_EQ(TreeItem("local:\\lib\\a.qxl"), nullptr);
}

TEST_F(ScriptEditorTest, Screenshot) {
  TScriptEditor* editor = Editor();
  // Written before lib is expanded, so that the listing made by the expansion includes it.
  files_.Write("lib\\b.qxl", "(* вспомогательный *)\nreturn 1;");
  TreeItem("local:")->SetExpanded(true);
  TreeItem("local:\\lib")->SetExpanded(true);
  editor->OpenFile("local:\\lib\\b.qxl");
  TScriptTextPanel* page = OpenPage("local:\\main.qxl",
                                    "(* Главный скрипт кнопки *)\n"
                                    "if $цена > 0 then\n"
                                    "  $x := ;\n"
                                    "$путь := %{1.2}; // путь к значению\n"
                                    "while $i < 3 do MESSAGE(\"Цена: \" + $цена);\n");
  // The check is meant to fail here: it leaves the error mark on the page for the picture.
  EXPECT_NE(Run([&] { page->CheckSyntax(); }), "");
  EXPECT_GT(page->ErrorLine(), 0);
  // The open files, then the file tree.
  Application->ProcessMessages();
  EXPECT_TRUE(SaveWindowScreenshot(editor, TestOutputDir() + "/script_editor_open_files.png"));
  // Tab 0 shows the open files, tab 1 the file tree. Messages are processed after the switch so
  // that the picture shows the new tab.
  editor->Tabs()->SetTabIndex(1);
  Application->ProcessMessages();
  EXPECT_TRUE(SaveWindowScreenshot(editor, TestOutputDir() + "/script_editor.png"));
}

}  // namespace
}  // namespace qx::test
