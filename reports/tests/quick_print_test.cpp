// Quick print: the rules, their text and file, the mode stack, and what a produced file is handed to
// (a real program started with its words, or the desktop's opener), over the plug-in of a client
// application.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/small_widgets.h"
#include "forms/tests/form_session.h"
#include "foundation/cells/blob.h"
#include "foundation/files/file_utils.h"
#include "platform/exceptions.h"
#include "reports/tests/written_files.h"
#include "reports/text/quick_print.h"

namespace qx::test {
namespace {

namespace fs = std::filesystem;

// The lines a started stub wrote: its working folder first, then one argument a line; "<none>" when
// it wrote nothing within 10 s.
std::string WaitForLines(const std::string& path) { return WaitForFile(path); }

// The record is written under a ".tmp" name and then renamed with mv, so a test that polls for the
// record never reads a half-written one. Execute permission has to be set because the stub is
// started as a program of its own. Without arguments the record holds just the working folder.
void WriteScript(const std::string& path, const std::string& record) {
  std::ofstream(path, std::ios::trunc) << "#!/bin/sh\n"
                                          "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '"
                                       << record << ".tmp'\nmv '" << record << ".tmp' '" << record << "'\n";
  ::chmod(path.c_str(), 0755);
}

// Gives each test a folder with two recording stubs, one found as the desktop's opener and one
// named by the rules as a printer. The folder names contain blanks and a semicolon, so a path that
// was split or read by a shell on its way to a stub would show up in the record.
class QuickPrintTest : public FormSessionFixture {
protected:
  void RegisterPlugins() override {
    FormSessionFixture::RegisterPlugins();
    QuickPrintInitialize();
  }
  void SetUp() override {
    FormSessionFixture::SetUp();
    root_ = ExcludeTrailingPathDelimiter(StartupDir()) + "/quick print";
    fs::remove_all(root_);
    fs::create_directories(root_ + "/bin");
    fs::create_directories(root_ + "/out; dir");
    // The rules file lies in the start-up folder, outside root_, so clearing root_ does not remove
    // it. A leftover would give a test rules that it did not write.
    fs::remove(GetQuickPrintSettingsFileName());
    // The desktop's opener is a stub on PATH that records what it was given.
    WriteScript(root_ + "/bin/xdg-open", root_ + "/opener.txt");
    // Unlike the opener, this stub is named in the rules by its full path, so it does not depend
    // on PATH.
    WriteScript(root_ + "/bin/printer.sh", root_ + "/printer.txt");
    const char* path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "";
    // The stub folder goes first, so that its xdg-open is found before an installed one. The old
    // value stays behind it because the stub scripts still need mv from the system.
    setenv("PATH", (root_ + "/bin:" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the old PATH has to be put back or later
    // tests would look for programs in a deleted folder.
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove(GetQuickPrintSettingsFileName());
    fs::remove_all(root_);
    FormSessionFixture::TearDown();
  }
  // A gtest ASSERT cannot be used in a function that returns a value, so a missing plug-in is
  // recorded here and a null pointer is still returned. A caller that must stop at that point
  // needs its own ASSERT.
  TDPQuickPrint* Plugin() {
    TDPQuickPrint* plugin = FindQuickPrint();
    EXPECT_NE(plugin, nullptr);
    return plugin;
  }
  // A produced file in the output folder.
  std::string Produce(const std::string& name) {
    const std::string path = root_ + "/out; dir/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is handed to quick print.
    std::ofstream(path) << "report";
    return path;
  }
  // Replaces the rules on disk, not those of a live object. A test can therefore call this between
  // two hand-overs, and the next one works with the new rules.
  void SaveRules(const std::string& text) {
    TDPQuickPrintSettings settings;
    settings.ParseText(text);
    settings.SaveToFile(GetQuickPrintSettingsFileName());
  }
  std::string Printer() const { return root_ + "/bin/printer.sh"; }
  std::string Folder() const { return root_ + "/out; dir"; }

  std::string root_;
  std::string old_path_;
};

TEST_F(QuickPrintTest, ThePluginsTextsAndItsSettingsAction) {
  TDPQuickPrint* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->Caption(), "Быстрая печать");
  EXPECT_EQ(plugin->Description, "Настройка быстрой печати");
  EXPECT_EQ(plugin->Category, "Системные");
  EXPECT_EQ(plugin->ImageName, "printer");
  EXPECT_EQ(plugin->Action()->Caption(), "Быстрая печать");
  EXPECT_EQ(plugin->Action()->Hint(), "Настройка быстрой печати");
  EXPECT_EQ(plugin->Action()->Category(), "Системные");
  EXPECT_EQ(plugin->Action()->ImageName(), "printer");
  EXPECT_FALSE(plugin->Mode());
  // SaveRules, SetUp and TearDown all use this path, so the check also pins down where the
  // fixture's own files go.
  EXPECT_EQ(GetQuickPrintSettingsFileName(), PathCombine(GetStartupDir(), "QuickPrintSettings.qxo"));
}

// What a produced file is handed to, by the mode and the rules.
TEST_F(QuickPrintTest, AProducedFileGoesToTheRulesProgramOrToTheDesktopsOpener) {
  // One row is one hand-over. The answer tells whether something was started, and the two patterns
  // tell which stub ran and with which words.
  struct Case {
    const char* name;
    bool mode;
    std::string rules;  // the rules' text; empty: no rules file
    const char* file;
    bool answer;
    const char* opener;   // what the opener was given: "" nothing, "*" the file's full path
    const char* printer;  // what the printer was given, the file's full path as "*"
  };
  const std::string printer = Printer();
  const Case cases[] = {
      {"no rules, mode off, a text file: the opener", false, "", "отчет.txt", true, "*", ""},
      {"the four types in any case", false, "", "a.HtMl", true, "*", ""},
      {"another type: nothing", false, "", "отчет.pln", false, "", ""},
      {"no extension: nothing", false, "", "report", false, "", ""},
      {"mode off: rules do not count", false, ".txt\n" + printer + "\n-p %s\n", "a.txt", true, "*", ""},
      {"mode on, rule in capitals, option and name", true, ".TXT\n" + printer + "\n-p %s\n", "a.txt", true, "", "-p\n*"},
      {"mode on, a rule's empty program: the opener", true, ".txt\n\n-p %s\n", "a.txt", true, "*", ""},
      {"mode on, no rule for the type: the four only", true, ".doc\n" + printer + "\n%s\n", "a.xls", true, "*", ""},
      {"mode on, a rule for another type", true, ".pln\n" + printer + "\n%s\n", "a.pln", true, "", "*"},
      {"the first matching rule wins", true, ".log\n" + printer + "\nfirst %s\n.LOG\n" + printer + "\nsecond\n", "x.log",
       true, "", "first\n*"},
      {"an empty extension line: a file without one", true, "\n" + printer + "\n%s\n", "README", true, "", "*"},
      {"an empty extension line: not a file with one", true, "\n" + printer + "\n%s\n", "a.pln", false, "", ""},
      {"a format without %s and with %%", true, ".txt\n" + printer + "\n100%% \"two words\"\n", "a.txt", true, "",
       "100%\ntwo words"},
      {"blanks, quotes and ; in the name: one argument", true, ".txt\n" + printer + "\n%s\n",
       "my \"q\" 'x'; rm -rf $(touch pwned).txt", true, "", "*"},
      {"the name inside a word", true, ".txt\n" + printer + "\n--file=%s\n", "a b.txt", true, "", "--file=*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rules and records of the previous row must go first. An old record would end the wait at
    // once and be compared as if this row had written it.
    fs::remove(GetQuickPrintSettingsFileName());
    fs::remove(root_ + "/opener.txt");
    fs::remove(root_ + "/printer.txt");
    if (!c.rules.empty()) SaveRules(c.rules);
    TDPQuickPrint* plugin = Plugin();
    // The mode is pushed for this one call and popped before the records are checked, so a failed
    // expectation cannot carry it over to the next row.
    plugin->PushMode(c.mode);
    const std::string file = Produce(c.file);
    EXPECT_EQ(QuickPrintFile(file), c.answer);
    plugin->PopMode();
    // Builds the full record from a row's pattern. For "-p\n*" and a.txt it gives the output
    // folder, then "-p", then the full path of a.txt, each on its own line. The first line also
    // checks that the program is started in the folder of the produced file.
    auto expected = [&](const std::string& pattern) {
      if (pattern.empty()) return std::string("<none>");
      std::string text = pattern;
      if (size_t star = text.find('*'); star != std::string::npos) text.replace(star, 1, file);
      return Folder() + "\n" + text + "\n";
    };
    EXPECT_EQ(std::string(c.opener).empty() ? std::string("<none>") : WaitForLines(root_ + "/opener.txt"),
              expected(c.opener));
    EXPECT_EQ(std::string(c.printer).empty() ? std::string("<none>") : WaitForLines(root_ + "/printer.txt"),
              expected(c.printer));
    // Nothing else was started (by now a wrong start would have written).
    if (std::string(c.opener).empty()) {
      EXPECT_FALSE(fs::exists(root_ + "/opener.txt"));
    }
    if (std::string(c.printer).empty()) {
      EXPECT_FALSE(fs::exists(root_ + "/printer.txt"));
    }
    // One row's file name contains $(touch pwned). Had a shell evaluated the name, this file would
    // now stand in the working folder.
    EXPECT_FALSE(fs::exists(Folder() + "/pwned"));
  }
}

TEST_F(QuickPrintTest, FailuresRaiseTheSystemsFormatOrLoadersError) {
  TDPQuickPrint* plugin = Plugin();
  plugin->PushMode(true);
  const std::string file = Produce("a.txt");
  // The rule itself is well formed, so the error comes from starting the program and has to reach
  // the caller of OpenFile.
  SaveRules(".txt\n" + root_ + "/bin/no-such-program\n%s\n");
  EXPECT_THROW(plugin->OpenFile(file), EOSError);
  SaveRules(".txt\n" + Printer() + "\n%d\n");
  // Caught by hand instead of with EXPECT_THROW, because the text of the message is compared as
  // well.
  try {
    plugin->OpenFile(file);
    ADD_FAILURE() << "no format error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Format '%d' invalid or incompatible with argument");
  }
  // Overwrites the rules file with bytes that are no object file. The load error is passed on, not
  // treated as an empty set of rules, which would have sent a.txt to the opener.
  std::ofstream(GetQuickPrintSettingsFileName(), std::ios::binary | std::ios::trunc) << "not an object file at all";
  EXPECT_THROW(plugin->OpenFile(file), Exception);
  // The three errors above left the pushed mode in place, so this single pop brings back the
  // initial one.
  plugin->PopMode();
  EXPECT_FALSE(plugin->Mode());
}

// The words a rule's format gives for one name.
TEST(QuickPrintArgumentsTest, TheFormatIsSplitOnceAndTheNameSubstitutedPlainly) {
  // The format is split into words before the name goes in, so blanks and quotes of the name never
  // make new words, and a "%s" inside the name is not replaced again. Quotes in the format group
  // words: "-o out file" in quotes followed by %s gives two words. There is a single argument,
  // hence the error for a second %s.
  struct Case {
    const char* format;
    const char* name;
    std::vector<std::string> words;  // empty with error: the format error
    bool error;
  };
  const Case cases[] = {
      {"", "/a b/c.txt", {}, false},
      {"%s", "/a b/c.txt", {"/a b/c.txt"}, false},
      {"-p %s", "/f", {"-p", "/f"}, false},
      {"\"-o out file\" %s", "/f", {"-o out file", "/f"}, false},
      {"%s", "/x/\"q\" ; $(rm) %s %%.txt", {"/x/\"q\" ; $(rm) %s %%.txt"}, false},
      {"100%% -n", "/f", {"100%", "-n"}, false},
      {"pre%spost", "/f", {"pre/fpost"}, false},
      {"%S", "/f", {"/f"}, false},
      {"%d", "/f", {}, true},
      {"%s %s", "/f", {}, true},
      {"50%", "/f", {}, true},
      {"%5s", "/f", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    if (c.error) {
      // Errors have their own flag because an empty word list is also a valid result: an empty
      // format gives no words and no error.
      EXPECT_THROW(QuickPrintArguments(c.format, c.name), EConvertError);
    } else {
      EXPECT_EQ(QuickPrintArguments(c.format, c.name), c.words);
    }
  }
}

// A push saves the current mode and sets the new one. Starting from false, push(true) saves false
// and push(false) saves true; the first pop then gives true and the second gives false with an
// empty stack.
TEST_F(QuickPrintTest, TheModeStackGivesEachCallerItsModeBack) {
  TDPQuickPrint* plugin = Plugin();
  plugin->PushMode(true);
  plugin->PushMode(false);
  plugin->PopMode();
  EXPECT_TRUE(plugin->Mode());
  plugin->PopMode();
  EXPECT_FALSE(plugin->Mode());
  EXPECT_TRUE(plugin->ModeStack().empty());
  // A pop without a push leaves mode and stack as they are, and the stack stays usable.
  plugin->PopMode();
  EXPECT_FALSE(plugin->Mode());
  EXPECT_TRUE(plugin->ModeStack().empty());
  PushQuickPrintMode(true);
  EXPECT_TRUE(plugin->Mode());
  // The stack holds the mode that was in force before the push, here false, and not the pushed
  // one. This also shows that the free functions work on the same plug-in object.
  EXPECT_EQ(plugin->ModeStack(), std::vector<bool>{false});
  PopQuickPrintMode();
  EXPECT_FALSE(plugin->Mode());
}

// The text form of the rules: lines three at a time, taken as they are.
TEST(QuickPrintSettingsTest, TextIsTakenThreeLinesARule) {
  // CR, LF and CR LF all end a line, and a last rule that is cut short is filled up with empty
  // lines. ".txt\rlpr\r\r.doc" has four lines and so gives two rules, the second with empty
  // program and parameters.
  struct Case {
    const char* text;
    const char* rules;  // ext|program|params per rule, "; " between
    const char* as_text;
  };
  const Case cases[] = {
      {"", "", ""},
      {".txt\r\nlpr", ".txt|lpr|", ".txt\r\nlpr\r\n\r\n"},
      {".txt\nlpr\n-P x %s\n", ".txt|lpr|-P x %s", ".txt\r\nlpr\r\n-P x %s\r\n"},
      {".txt\rlpr\r\r.doc", ".txt|lpr|; .doc||", ".txt\r\nlpr\r\n\r\n.doc\r\n\r\n\r\n"},
      {"\n\n\n", "||", "\r\n\r\n\r\n"},
      {" .txt \r\n\r\n  ", " .txt ||  ", " .txt \r\n\r\n  \r\n"},
      {"a\r\n\r\nb\r\nc", "a||b; c||", "a\r\n\r\nb\r\nc\r\n\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TDPQuickPrintSettings settings;
    // This rule must be gone after ParseText, which replaces the rules instead of adding to them.
    settings.AddRule(".old", "x", "y");
    settings.ParseText(c.text);
    std::string rules;
    // Rules are numbered from 1 to Count(), not from 0.
    for (int i = 1; i <= settings.Count(); ++i)
      rules += (i > 1 ? "; " : "") + settings.GetExtension(i) + "|" + settings.GetProgram(i) + "|" + settings.GetParams(i);
    EXPECT_EQ(rules, c.rules);
    EXPECT_EQ(settings.AsText(), c.as_text);
    // The text form has to survive its own round trip, since the settings dialog shows AsText and
    // parses it again on saving.
    TDPQuickPrintSettings again;
    again.ParseText(settings.AsText());
    EXPECT_EQ(again.AsText(), c.as_text);
  }
  TDPQuickPrintSettings settings;
  // Eight lines make three rules: ".TXT" with program A, ".Txt" with program B, and an empty
  // extension with program C. A search for ".txt" therefore fits two rules and must return the
  // first.
  settings.ParseText(".TXT\nA\n\n.Txt\nB\n\n\nC\n");
  int index = -1;
  EXPECT_TRUE(settings.FindExtension(".txt", index));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(settings.FindExtension("", index));
  EXPECT_EQ(index, 3);
  // The whole extension is compared; a mere beginning of one does not match.
  EXPECT_FALSE(settings.FindExtension(".tx", index));
  // Only ASCII letters are lowered.
  settings.ParseText(".ТХТ\nA\n");
  EXPECT_FALSE(settings.FindExtension(".тхт", index));
  EXPECT_TRUE(settings.FindExtension(".ТХТ", index));
}

TEST_F(QuickPrintTest, TheRulesFileIsWrittenWholeAndReadBack) {
  // The folder "new folder" does not exist yet, so saving has to create it.
  const std::string file = root_ + "/new folder/rules.qxo";
  TDPQuickPrintSettings settings;
  settings.ParseText(".txt\nlpr\n-o %s\n.doc\n");
  settings.SaveToFile(file);
  TDPQuickPrintSettings loaded;
  // A rule already held must disappear on loading, otherwise the count and text below would
  // include it.
  loaded.AddRule("stale", "", "");
  loaded.LoadFromFile(file);
  EXPECT_EQ(loaded.AsText(), ".txt\r\nlpr\r\n-o %s\r\n.doc\r\n\r\n\r\n");
  // The file is an object file whose root record holds the rules.
  TObjHolder obj(ObjLoadFromFile(file));
  TObjMaker maker(obj.get(), false);
  EXPECT_EQ(maker.Count(0), 2);
  {
    TMakerLevel rule(maker, 1);
    // Within a rule's record, field 3 holds the parameter format.
    EXPECT_EQ(maker.GetStr(3), "-o %s");
  }
  settings.ParseText(".pln\nview\n");
  // The second text is shorter than the first. Reading back exactly one rule shows that nothing of
  // the longer content was left in the file.
  settings.SaveToFile(file);
  loaded.LoadFromFile(file);
  EXPECT_EQ(loaded.AsText(), ".pln\r\nview\r\n\r\n");
  // A missing file means no rules and is no error, while an unreadable one raises. In that second
  // case the rules held before must remain, as the "a, b, c" rule shows.
  loaded.LoadFromFile(root_ + "/missing.qxo");
  EXPECT_EQ(loaded.Count(), 0);
  std::ofstream(root_ + "/broken.qxo", std::ios::binary) << "junk";
  loaded.ParseText("a\nb\nc");
  EXPECT_THROW(loaded.LoadFromFile(root_ + "/broken.qxo"), Exception);
  EXPECT_EQ(loaded.AsText(), "a\r\nb\r\nc\r\n");
}

// The settings dialog: filled from the rules file, "Сохранить" writes the editor's text, "Закрыть"
// closes without saving.
TEST_F(QuickPrintTest, TheSettingsDialogEditsTheRulesFileAsText) {
  SaveRules(".txt\nlpr\n%s\n");
  // Declared outside the block so that the dialog outlives the layout scope, which is needed only
  // while its controls are built.
  std::unique_ptr<TDPQuickPrintDialog> owned;
  {
    TLayoutScope scope;
    owned = std::make_unique<TDPQuickPrintDialog>(nullptr);
  }
  TDPQuickPrintDialog& dialog = *owned;
  EXPECT_EQ(dialog.GetCaptionContainer()->Text(), "Настройки быстрой печати");
  EXPECT_EQ(dialog.SaveAction()->Caption(), "Сохранить");
  EXPECT_EQ(dialog.SaveAction()->Hint(), "Сохранить");
  EXPECT_EQ(dialog.SaveAction()->ImageName(), "res>apply");
  EXPECT_EQ(dialog.Buttons(), kDialogOk);
  EXPECT_EQ(dialog.OkButton()->Text()->Text(), "Закрыть");
  dialog.LoadRules();
  EXPECT_EQ(dialog.Editor()->Text()->Text(), ".txt\r\nlpr\r\n%s\r\n");
  // Two lines: one rule with an empty parameter format.
  dialog.Editor()->SetTextSilently(".pln\r\nview");
  // Saving goes through the action, so what is checked is the file the action wrote, read into a
  // fresh settings object.
  dialog.SaveAction()->Execute();
  TDPQuickPrintSettings saved;
  saved.LoadFromFile(GetQuickPrintSettingsFileName());
  ASSERT_EQ(saved.Count(), 1);
  EXPECT_EQ(saved.GetExtension(1), ".pln");
  EXPECT_EQ(saved.GetProgram(1), "view");
  EXPECT_EQ(saved.GetParams(1), "");
  // Without a rules file the editor is empty.
  fs::remove(GetQuickPrintSettingsFileName());
  // Loading again must clear the ".pln" text still in the editor, not keep it because there is
  // nothing to read.
  dialog.LoadRules();
  EXPECT_EQ(dialog.Editor()->Text()->Text(), "");
}

}  // namespace
}  // namespace qx::test
