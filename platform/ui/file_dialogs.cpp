/*
 * Turns "description|patterns" filter texts into Qt name filters, runs the open, save and folder
 * dialogs, and matches file names against the same patterns. Each Execute, like SelectDirectory,
 * puts its inputs into a TFileDialogRequest, gets a list of paths from either the installed
 * responder or a Qt dialog, and copies the result out only when that list has an entry. The
 * responder is one process-wide function that all these dialogs share, so it has to be set before
 * the dialog that it should answer. The save dialog goes back to the filter text afterwards to
 * complete a name that has no dot.
 */
#include "platform/ui/file_dialogs.h"

#include <algorithm>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QString>
#include <QStringList>

#include "platform/ansi_text.h"
#include "platform/files.h"
#include "platform/ui/ui_internal.h"

namespace qx {

namespace {

// Holds the single shared responder, created empty on the first call. The reference lets
// SetFileDialogResponder replace it in place; an empty function tests false, which sends callers
// to the Qt dialog.
std::function<bool(const TFileDialogRequest&, std::vector<std::string>&)>& Responder() {
  static std::function<bool(const TFileDialogRequest&, std::vector<std::string>&)> responder;
  return responder;
}

// Empty parts are kept and the result has at least one part, even for empty text. Filter entries
// are found by position, so dropping an empty part would shift later descriptions into pattern
// places: "A||B|*.b" gives "A", "", "B", "*.b".
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Matches the whole name, case-sensitively, so callers lower both sides first. A star tries each
// remaining tail of the name: for "*.ico" and "a.b.ico" the tail ".b.ico" fails at "b", and the
// later tail ".ico" succeeds.
bool Match(const char* pattern, const char* name) {
  for (; *pattern != '\0'; ++pattern, ++name) {
    if (*pattern == '*') {
      while (pattern[1] == '*') ++pattern;
      for (const char* rest = name;; ++rest) {
        if (Match(pattern + 1, rest)) return true;
        // Tested after the recursive call, so that a star can also stand for nothing at the end of
        // the name.
        if (*rest == '\0') return false;
      }
    }
    // Has to come before the "?" test, or "?" would accept the terminator and the loop would step
    // past the end of the name.
    if (*name == '\0') return false;
    if (*pattern != '?' && *pattern != *name) return false;
  }
  return *name == '\0';
}

QStringList QtFilters(const std::string& filter) {
  QStringList filters;
  for (const std::string& f : WindowSystemFilters(filter)) filters << QString::fromStdString(f);
  return filters;
}

}  // namespace

// Qt matches name filters with the file system's case: each Latin letter of a pattern becomes a
// set of both cases ("*.PNG" -> "*.[pP][nN][gG]"), so "a.Png" is offered as well.
std::vector<std::string> WindowSystemFilters(const std::string& filter) {
  std::vector<std::string> filters;
  const std::vector<std::string> parts = Split(filter, '|');
  // Even parts are descriptions and odd parts their patterns; a last description without patterns
  // is left out.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::vector<std::string> seen;
    std::string patterns;
    for (const std::string& p : FilterPatterns(filter, static_cast<int>(i / 2))) {
      std::string blind;
      for (const char c : p) {
        const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // Digits, dots and wildcards pass through unchanged: "*.mp3" becomes "*.[mM][pP]3".
        if (lower >= 'a' && lower <= 'z') {
          blind += {'[', lower, static_cast<char>(lower - 'a' + 'A'), ']'};
        } else {
          blind += c;
        }
      }
      // Patterns differing only in case are equal by now, so "*.ico;*.ICO" yields one entry.
      if (std::find(seen.begin(), seen.end(), blind) != seen.end()) continue;
      seen.push_back(blind);
      patterns += (patterns.empty() ? "" : " ") + blind;
    }
    std::string description;
    // Qt reads the patterns from the parentheses, so those in the description must go: "Icons
    // (*.ico)" becomes "Icons *.ico" before the real group is appended.
    for (const char c : parts[i])
      if (c != '(' && c != ')') description += c;
    filters.push_back(description + " (" + patterns + ")");
  }
  return filters;
}

std::vector<std::string> FilterPatterns(const std::string& filter, int index) {
  const std::vector<std::string> parts = Split(filter, '|');
  // Entry 0 has its patterns in part 1, entry 1 in part 3. An index outside the filter gives an
  // empty list.
  const size_t at = static_cast<size_t>(index) * 2 + 1;
  std::vector<std::string> patterns;
  if (index < 0 || at >= parts.size()) return patterns;
  for (const std::string& p : Split(parts[at], ';')) {
    const std::string t = Trim(p);
    if (!t.empty()) patterns.push_back(t);
  }
  return patterns;
}

bool MatchesFilterPatterns(const std::string& file_name, const std::vector<std::string>& patterns) {
  const std::string name = AnsiLowerCase(ExtractFileName(file_name));
  for (const std::string& p : patterns) {
    // As on Windows, "*.*" also takes names without an extension.
    if (p == "*.*" || p == "*") return true;
    if (Match(AnsiLowerCase(p).c_str(), name.c_str())) return true;
  }
  return false;
}

void SetFileDialogResponder(std::function<bool(const TFileDialogRequest&, std::vector<std::string>&)> responder) {
  Responder() = std::move(responder);
}

bool ShownFileDialog(std::string& title, std::string& name) {
  // The cast gives null both when no modal widget is active and when it is another kind of widget;
  // title and name then stay untouched.
  auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  if (dialog == nullptr || !dialog->isVisible()) return false;
  title = dialog->windowTitle().toStdString();
  // Looks up the line edit by its object name inside Qt's own dialog; without such a child the
  // name comes back empty.
  auto* line = dialog->findChild<QLineEdit*>("fileNameEdit");
  name = line != nullptr ? line->text().toStdString() : std::string();
  return true;
}

namespace {

// The responder's answer, else the window system's dialog.
bool AskForFiles(const TFileDialogRequest& request, std::vector<std::string>& paths) {
  // A true answer without paths counts as a cancel, because callers take the first path unchecked.
  if (Responder()) return Responder()(request, paths) && !paths.empty();
  QFileDialog dialog(nullptr, QString::fromStdString(request.Title));
  if (request.MultiSelect)
    dialog.setFileMode(QFileDialog::ExistingFiles);
  else
    dialog.setFileMode(request.MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters(QtFilters(request.Filter));
  if (!request.FileName.empty()) dialog.selectFile(QString::fromStdString(request.FileName));
  if (dialog.exec() != QDialog::Accepted) return false;
  for (const QString& f : dialog.selectedFiles()) paths.push_back(f.toStdString());
  return !paths.empty();
}

}  // namespace

bool TOpenPictureDialog::Execute() {
  // Earlier results are cleared up front, so a cancel leaves both empty, whereas TOpenDialog keeps
  // its FileName on cancel.
  Files.clear();
  FileName.clear();
  TFileDialogRequest request{false, Title, Filter, AllowMultiSelect, true, ""};
  std::vector<std::string> paths;
  if (!AskForFiles(request, paths)) return false;
  Files = paths;
  FileName = Files.front();
  return true;
}

bool TOpenDialog::Execute() {
  TFileDialogRequest request{false, Title, Filter, false, (Options & kOpenFileMustExist) != 0, FileName};
  std::vector<std::string> paths;
  if (!AskForFiles(request, paths)) return false;
  FileName = paths.front();
  return true;
}

bool TSaveDialog::Execute() {
  TFileDialogRequest request{false, Title, Filter, false, false, FileName, true};
  std::vector<std::string> paths;
  int filter_index = 0;
  if (Responder()) {
    if (!Responder()(request, paths) || paths.empty()) return false;
  } else {
    QFileDialog dialog(nullptr, QString::fromStdString(Title));
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QStringList filters = QtFilters(Filter);
    dialog.setNameFilters(filters);
    if (!FileName.empty()) dialog.selectFile(QString::fromStdString(FileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    paths.push_back(dialog.selectedFiles().front().toStdString());
    // The position of the chosen filter equals its entry index in Filter, since both lists are
    // built in the same order. indexOf gives -1 for an unknown text, which falls back to entry 0.
    filter_index = std::max(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter())));
  }
  std::string name = paths.front();
  const std::string base = ExtractFileName(name);
  // Only the last path component is tested, so a dot in a folder name doesn't count. With "*.png"
  // first, "pic" becomes "pic.png", while "pic.v2" stays as it is; "*" and "*.*" add nothing.
  if (base.find('.') == std::string::npos) {
    const std::vector<std::string> patterns = FilterPatterns(Filter, filter_index);
    if (!patterns.empty() && patterns.front().rfind("*.", 0) == 0 && patterns.front() != "*.*")
      name += patterns.front().substr(1);
  }
  FileName = name;
  return true;
}

bool SelectDirectory(const std::string& title, TWinControl* /*owner*/, std::string& directory) {
  TFileDialogRequest request{true, title, "", false, true, ""};
  std::vector<std::string> paths;
  bool ok = false;
  if (Responder()) {
    ok = Responder()(request, paths);
  } else {
    // The incoming directory is where the dialog starts; an empty result means cancel, and
    // directory then keeps its value.
    const QString chosen = QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(title),
                                                             QString::fromStdString(directory));
    ok = !chosen.isEmpty();
    if (ok) paths.push_back(chosen.toStdString());
  }
  if (!ok || paths.empty()) return false;
  directory = paths.front();
  return true;
}

}  // namespace qx
