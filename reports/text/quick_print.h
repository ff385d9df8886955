// Quick print: what happens to a file a text report has just written. Normally the desktop opens it
// with the program it associates with its type ("xdg-open"), so the user sees it. While quick print
// is on, a user-editable table of rules may name, per file extension, a program and its parameters
// (a command that prints the file at once, say); that program is started instead. Quick print is on
// only while a caller switched it on: report buttons push their mode for the length of one report
// and pop it afterwards, so nested runs give the caller's mode back.
//
// The rules live in the object file "QuickPrintSettings.qxo" in the start-up folder: rule i is the
// record in field i of the root, its fields 1 the extension with its dot (may be empty), 2 the
// program, 3 the parameter format. They are read on every quick print and written whole on every
// save; nothing holds them in between. The settings dialog edits them as text, three lines a rule.
//
// A rule's parameters are never handed to a shell: the format is split into words once by the
// system's command-line rules, "%s" in a word becomes the file's full name and "%%" a percent sign,
// by plain substitution; the program gets exactly those words. A file name with blanks, quotes or
// shell characters stays one argument.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "foundation/components/obj_maker.h"
#include "runtime/core/plugins.h"

namespace qx {

class TQXAction;
class TQXMemo;

// The rules file: "QuickPrintSettings.qxo" joined to the start-up folder.
std::string GetQuickPrintSettingsFileName();

// The rules in one object maker over a new empty object.
class TDPQuickPrintSettings : public TObject {
public:
  TDPQuickPrintSettings();
  ~TDPQuickPrintSettings() override;

  // Appends a rule as field Count + 1 of the root record.
  void AddRule(std::string_view extension, std::string_view program, std::string_view params);
  void Clear();
  int Count() const;
  // Fields 1, 2 and 3 of rule index (1-based); a missing field reads empty, a field of another cell
  // type raises the maker's reader error.
  std::string GetExtension(int index) const;
  std::string GetProgram(int index) const;
  std::string GetParams(int index) const;
  // The first rule whose extension equals the given one with ASCII letters lowered on both sides;
  // index is 1-based. An empty extension line matches only an empty extension.
  bool FindExtension(std::string_view extension, int& index) const;

  // Clears the rules; the text's lines (split at CR, LF or CR LF, taken as they are, empty ones
  // counting) three at a time as extension, program and parameter format; a short last group gets
  // empty lines. A line break at the very end opens no further line.
  void ParseText(std::string_view text);
  // Every rule's three fields as lines, each ended by CR LF.
  std::string AsText() const;

  // Loads the object file when it exists (an empty one gives no rules), otherwise leaves no rules;
  // a file that is no valid object file raises the loader's error and leaves the rules as they were.
  void LoadFromFile(const std::string& file_name);
  // Makes the file's folder when needed and writes the object file whole (replaced at once).
  void SaveToFile(const std::string& file_name) const;

private:
  std::unique_ptr<TObjMaker> maker_;
};

// The words a rule's program gets: the parameter format split by SplitCommandLine, then in each
// word "%s" replaced by file_name and "%%" by "%". A format without "%s" is used unchanged. Any
// other specifier, a lone "%" at a word's end, or a second "%s" raises the platform's format error
// (EConvertError "Format '<format>' invalid or incompatible with argument"), as one string
// argument cannot serve them.
std::vector<std::string> QuickPrintArguments(std::string_view params_format, std::string_view file_name);

// The quick-print plug-in, one per client application: the settings action and the mode with its
// stack of saved modes.
class TDPQuickPrint : public TCoreClientPlugin {
  QX_CLASS(TDPQuickPrint, TCoreClientPlugin)

public:
  // "Быстрая печать" (category "Системные", image "printer"); the action is added to the client
  // application's actions when the application is the client one.
  explicit TDPQuickPrint(TCustomApplication* application);
  ~TDPQuickPrint() override;

  TQXAction* Action() const { return action_; }
  bool Mode() const { return mode_; }
  // The saved modes, the last pushed last.
  const std::vector<bool>& ModeStack() const { return mode_stack_; }

  // Saves the current mode and makes value current.
  void PushMode(bool value);
  // The last saved mode becomes current and leaves the stack; with nothing saved mode and stack
  // stay as they are.
  void PopMode();

  // Hands the file (its full name) on: with the mode on and a rule of its extension naming a
  // program, that program with the rule's words (QuickPrintArguments), in the file's folder;
  // otherwise a file of type ".doc", ".html", ".xls" or ".txt" (any case) goes to the desktop's
  // opener. Not waited for; true when something was started, false (and nothing done) otherwise.
  // A failed start raises EOSError with the system's message; a broken rules file its loader error.
  bool OpenFile(const std::string& file_name);

private:
  TQXAction* action_ = nullptr;  // owned as a component
  bool mode_ = false;
  std::vector<bool> mode_stack_;
};

// "Настройки быстрой печати": the rules as text in an editor, "Сохранить" on the tool bar; the Ok
// button reads "Закрыть" and closes without saving; no Cancel.
class TDPQuickPrintDialog : public TQXCustomDialog {
  QX_CLASS(TDPQuickPrintDialog, TQXCustomDialog)

public:
  explicit TDPQuickPrintDialog(TComponent* owner);

  TQXMemo* Editor() const { return editor_; }
  TQXAction* SaveAction() const { return save_action_; }
  // The editor gets the text form of the rules file; empty when there is none.
  void LoadRules();
  // The editor's text parsed into new rules and written to the rules file, replacing it whole.
  void SaveRules();

private:
  TQXMemo* editor_ = nullptr;
  TQXAction* save_action_ = nullptr;
};

// The settings dialog on the client application's main panel, filled, shown modally and freed.
void ShowQuickPrintSettings();

// The client application's quick-print plug-in; nil without one.
TDPQuickPrint* FindQuickPrint();
// TDPQuickPrint::OpenFile of the plug-in; false without one.
bool QuickPrintFile(const std::string& file_name);
// PushMode / PopMode of the plug-in; nothing without one.
void PushQuickPrintMode(bool mode);
void PopQuickPrintMode();

// The unit's start-up: registers the plug-in class.
void QuickPrintInitialize();

}  // namespace qx
