/*
 * Decides which program receives a finished report file and starts it. QuickPrintFile finds the
 * plug-in, whose OpenFile rereads the rules file, looks for a matching rule while the mode is on,
 * and otherwise falls back to a fixed list of extensions. The rules object wraps an object maker:
 * loading and parsing fill it, and the getters enter one rule's record at a time. The dialog and
 * the plug-in share no rules object; they meet only in the file, so a save takes effect at the
 * next file opened.
 */
#include "reports/text/quick_print.h"

#include <utility>

#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "runtime/client/client_app.h"

namespace qx {

namespace {

constexpr const char* kSettingsFileName = "QuickPrintSettings.qxo";
constexpr int32_t kExtensionField = 1;
constexpr int32_t kProgramField = 2;
constexpr int32_t kParamsField = 3;

// Changes only the bytes A to Z, so the bytes of non-ASCII UTF-8 letters pass through and such
// letters still compare by case.
std::string LowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lowered;
}

// The types the desktop opens without a rule.
bool OpenedWithoutRule(std::string_view extension) {
  const std::string lowered = LowerAscii(extension);
  return lowered == ".doc" || lowered == ".html" || lowered == ".xls" || lowered == ".txt";
}

[[noreturn]] void RaiseFormatError(std::string_view format) {
  throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

}  // namespace

std::string GetQuickPrintSettingsFileName() { return PathCombine(GetStartupDir(), kSettingsFileName); }

// --- TDPQuickPrintSettings ---

TDPQuickPrintSettings::TDPQuickPrintSettings() : maker_(std::make_unique<TObjMaker>(ObjNew(0), true)) {}

TDPQuickPrintSettings::~TDPQuickPrintSettings() = default;

void TDPQuickPrintSettings::AddRule(std::string_view extension, std::string_view program, std::string_view params) {
  // Count() is evaluated before the level is entered, so it counts the root's rules: with two
  // rules present the new one becomes field 3. The level object has to live until the last PutStr,
  // since the three fields belong to the rule's record and not to the root.
  TMakerLevel level(*maker_, Count() + 1);
  maker_->PutStr(kExtensionField, extension);
  maker_->PutStr(kProgramField, program);
  maker_->PutStr(kParamsField, params);
}

void TDPQuickPrintSettings::Clear() { maker_ = std::make_unique<TObjMaker>(ObjNew(0), true); }

int TDPQuickPrintSettings::Count() const { return maker_->Count(0); }

std::string TDPQuickPrintSettings::GetExtension(int index) const {
  TMakerLevel level(*maker_, index);
  return maker_->GetStr(kExtensionField);
}

std::string TDPQuickPrintSettings::GetProgram(int index) const {
  TMakerLevel level(*maker_, index);
  return maker_->GetStr(kProgramField);
}

std::string TDPQuickPrintSettings::GetParams(int index) const {
  TMakerLevel level(*maker_, index);
  return maker_->GetStr(kParamsField);
}

// Scans from rule 1 upwards, so of two rules for the same extension the earlier one wins. On a
// miss index is set to 0, which is no valid rule number.
bool TDPQuickPrintSettings::FindExtension(std::string_view extension, int& index) const {
  const std::string wanted = LowerAscii(extension);
  const int count = Count();
  for (int i = 1; i <= count; ++i) {
    if (LowerAscii(GetExtension(i)) == wanted) {
      index = i;
      return true;
    }
  }
  index = 0;
  return false;
}

void TDPQuickPrintSettings::ParseText(std::string_view text) {
  Clear();
  // These are views into text, not copies, so text has to stay unchanged until the last AddRule
  // below.
  std::vector<std::string_view> lines;
  size_t start = 0;
  // For "a", CR LF, CR LF, "b" the starts are 0, 3 and 5 and the lines "a", "" and "b". When the
  // text ends in a line break, start reaches size() and the loop stops without adding an empty
  // line.
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // Steps over CR LF as one break; the bounds test comes before the look at the next character
    // because a lone CR may be the last one.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  for (size_t i = 0; i < lines.size(); i += 3) {
    auto line = [&](size_t k) { return i + k < lines.size() ? lines[i + k] : std::string_view(); };
    AddRule(line(0), line(1), line(2));
  }
}

std::string TDPQuickPrintSettings::AsText() const {
  std::string text;
  const int count = Count();
  // The break after the last field matches ParseText, which opens no line after it, so fields
  // without line breaks come back as the same rules.
  for (int i = 1; i <= count; ++i) text += GetExtension(i) + "\r\n" + GetProgram(i) + "\r\n" + GetParams(i) + "\r\n";
  return text;
}

void TDPQuickPrintSettings::LoadFromFile(const std::string& file_name) {
  if (!FileExists(file_name)) {
    Clear();
    return;
  }
  // Loaded before maker_ is replaced, so an error thrown here leaves the previous rules in place.
  PObj obj = ObjLoadFromFile(file_name);
  maker_ = std::make_unique<TObjMaker>(obj != nullptr ? obj : ObjNew(0), true);
}

void TDPQuickPrintSettings::SaveToFile(const std::string& file_name) const {
  const std::string folder = ExtractFilePath(file_name);
  if (!folder.empty() && !DirectoryExists(folder) && !ForceDirectories(folder))
    RaiseErrorFmt("Не удалось создать папку \"%s\"", folder);
  ObjSaveToFile(maker_->Obj(), file_name, true);
}

// --- the rule's words ---

std::vector<std::string> QuickPrintArguments(std::string_view params_format, std::string_view file_name) {
  // Splitting happens before the name is filled in, so blanks or quotes in the name cannot create
  // further words.
  std::vector<std::string> words = SplitCommandLine(params_format);
  // Declared outside the loop over words: one "%s" is allowed in the whole format, not one per
  // word.
  bool name_used = false;
  for (std::string& word : words) {
    std::string filled;
    for (size_t i = 0; i < word.size(); ++i) {
      if (word[i] != '%') {
        filled += word[i];
        continue;
      }
      // A "%" at the end of a word gives '\0' here, which matches no specifier and so ends in the
      // format error.
      const char next = i + 1 < word.size() ? word[i + 1] : '\0';
      if (next == '%') {
        filled += '%';
      } else if ((next == 's' || next == 'S') && !name_used) {
        filled += file_name;
        name_used = true;
      } else {
        RaiseFormatError(params_format);
      }
      // Skips the specifier character, and the loop's own step skips the "%". With the name "/r/a
      // b.txt", the word "-f%s" becomes "-f/r/a b.txt", and "50%%" becomes "50%".
      ++i;
    }
    word = std::move(filled);
  }
  return words;
}

// --- TDPQuickPrint ---

TDPQuickPrint::TDPQuickPrint(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Быстрая печать");
  Description = "Настройка быстрой печати";
  Category = "Системные";
  ImageName = "printer";
  action_ = TQXAction::CreateCategorized(this, Category, Caption(), Description, ImageName,
                                         [](TObject*) { ShowQuickPrintSettings(); });
  if (auto* client = dynamic_cast<TClientApplication*>(application)) client->AddActions({action_});
}

TDPQuickPrint::~TDPQuickPrint() = default;

// Pushes and pops have to be paired. From off, PushMode(true) and then PushMode(false) leave the
// stack at off, on; the first PopMode turns the mode on again and the second turns it off.
void TDPQuickPrint::PushMode(bool value) {
  mode_stack_.push_back(mode_);
  mode_ = value;
}

void TDPQuickPrint::PopMode() {
  if (mode_stack_.empty()) return;
  mode_ = mode_stack_.back();
  mode_stack_.pop_back();
}

bool TDPQuickPrint::OpenFile(const std::string& produced_name) {
  // Made a full name first, because the program is given the file's folder to run in and gets this
  // name as an argument.
  const std::string file_name = ExpandFileName(produced_name);
  const std::string extension = ExtractFileExt(file_name);
  TDPQuickPrintSettings settings;
  settings.LoadFromFile(GetQuickPrintSettingsFileName());
  TFileExecuter executer;
  executer.Folder = ExtractFilePath(file_name);
  int index = 0;
  // The mode is tested first, so while it is off no rule is looked up; index is used only after a
  // successful find.
  if (mode_ && settings.FindExtension(extension, index)) {
    executer.FileName = settings.GetProgram(index);
    // A rule with an empty program counts as no rule: its parameter format is not parsed, so a bad
    // one raises nothing, and the file may still go to the desktop below.
    if (!executer.FileName.empty()) executer.Arguments = QuickPrintArguments(settings.GetParams(index), file_name);
  }
  // An empty FileName means that no rule supplied a program; a program taken from a rule is not
  // replaced here.
  if (executer.FileName.empty() && OpenedWithoutRule(extension)) {
    executer.FileName = file_name;
    executer.Arguments = std::vector<std::string>();
  }
  if (executer.FileName.empty()) return false;
  executer.Execute();
  return true;
}

// --- TDPQuickPrintDialog ---

TDPQuickPrintDialog::TDPQuickPrintDialog(TComponent* owner) : TQXCustomDialog(owner) {
  GetCaptionContainer()->SetText("Настройки быстрой печати");
  GetIconContainer()->SetImageName("printer");
  // Remembered because the tool bar and the editor are created next; the buttons are then set with
  // this layout current again.
  TQXLayout* client = CurrentLayout();
  save_action_ = TQXAction::CreateCategorized(this, "", "Сохранить", "Сохранить", "res>apply",
                                              [this](TObject*) { SaveRules(); });
  TQXToolBar* bar = CreateToolBar(0, 0, -1);
  bar->AddAction(save_action_);
  editor_ = CreateMemo(true, "", 0);
  SetCurrentLayout(client);
  SetButtons(kDialogOk);
  OkButton()->Text()->SetText("Закрыть");
  SetFocusedControl(editor_);
}

void TDPQuickPrintDialog::LoadRules() {
  TDPQuickPrintSettings settings;
  settings.LoadFromFile(GetQuickPrintSettingsFileName());
  editor_->SetTextSilently(settings.AsText());
}

void TDPQuickPrintDialog::SaveRules() {
  TDPQuickPrintSettings settings;
  // Parsed into a fresh object, so rules deleted from the editor's text also disappear from the
  // file.
  settings.ParseText(editor_->Text()->Text());
  settings.SaveToFile(GetQuickPrintSettingsFileName());
}

void ShowQuickPrintSettings() {
  TClientApplication* app = ClientApplication();
  std::unique_ptr<TDPQuickPrintDialog> dialog;
  {
    // Covers only the construction, where the dialog switches layouts; it has ended before the
    // dialog gets its parent and is shown.
    TLayoutScope scope;
    dialog = std::make_unique<TDPQuickPrintDialog>(nullptr);
  }
  if (app != nullptr) dialog->SetParent(app->GetMainPanel());
  dialog->LoadRules();
  dialog->ShowModal();
}

// --- the plug-in's routines ---

TDPQuickPrint* FindQuickPrint() {
  TClientApplication* app = ClientApplication();
  // A null result from FindPlugin stays null through the cast, so callers need to test only this
  // one pointer.
  return app != nullptr ? dynamic_cast<TDPQuickPrint*>(app->FindPlugin(TDPQuickPrint::StaticClass())) : nullptr;
}

bool QuickPrintFile(const std::string& file_name) {
  TDPQuickPrint* plugin = FindQuickPrint();
  return plugin != nullptr && plugin->OpenFile(file_name);
}

void PushQuickPrintMode(bool mode) {
  if (TDPQuickPrint* plugin = FindQuickPrint()) plugin->PushMode(mode);
}

void PopQuickPrintMode() {
  if (TDPQuickPrint* plugin = FindQuickPrint()) plugin->PopMode();
}

void QuickPrintInitialize() { RegisterPluginClass<TDPQuickPrint>(); }

}  // namespace qx
