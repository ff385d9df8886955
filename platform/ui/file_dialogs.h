// The window system's file dialogs: choosing files (pictures among them) to open and choosing a
// folder. Filters
// are the class library's texts "description|pattern;pattern|…"; patterns match names without
// regard to case (Windows patterns such as "*.ICO" also find "a.ico" here). Tests answer the
// dialogs through a responder instead of showing them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qx {

class TWinControl;

struct TFileDialogRequest {
  bool Folder = false;  // a folder choice, else files to open
  std::string Title;
  std::string Filter;
  bool MultiSelect = false;
  bool MustExist = true;    // only an existing file may be chosen
  std::string FileName;     // proposed
  bool Save = false;        // a file to save to: any name, an existing one only after a prompt
};

// Options of TOpenDialog.
constexpr uint32_t kOpenFileMustExist = 1;
constexpr uint32_t kOpenEnableSizing = 2;

// Opens one file; Execute is false when the user cancels. FileName proposes a name and holds the
// chosen full path after Execute.
class TOpenDialog {
public:
  std::string Title;
  std::string Filter;
  std::string FileName;
  uint32_t Options = kOpenFileMustExist | kOpenEnableSizing;
  bool Execute();
};

// Chooses a file to save to; Execute is false when the user cancels. A name chosen without an
// extension gets the first pattern's extension of the filter entry chosen (the first with a
// responder). Overwriting an existing file is asked first.
class TSaveDialog {
public:
  std::string Title;
  std::string Filter;
  std::string FileName;
  bool Execute();
};

// Opens picture files; Execute is false when the user cancels.
class TOpenPictureDialog {
public:
  std::string Title;
  std::string Filter;
  bool AllowMultiSelect = false;
  // The chosen files (full paths) after Execute; FileName is the first.
  std::vector<std::string> Files;
  std::string FileName;
  bool Execute();
};

// The new-style folder dialog owned by the window (nil: the application's); false on cancel.
bool SelectDirectory(const std::string& title, TWinControl* owner, std::string& directory);

// The filter as the window system's dialog gets it: "description (p1 p2 …)" for each entry, the
// description without its brackets and each pattern blind to the case of Latin letters
// ("*.PNG" -> "*.[pP][nN][gG]"), since that dialog matches with the file system's case.
std::vector<std::string> WindowSystemFilters(const std::string& filter);
// The patterns of the filter's entry at index (0-based), as given.
std::vector<std::string> FilterPatterns(const std::string& filter, int index);
// The name (without folder) matches one of the patterns ("*" any run, "?" one character), case
// ignored.
bool MatchesFilterPatterns(const std::string& file_name, const std::vector<std::string>& patterns);

// The file dialog of the window system that shows (the modal one): its title and the text of its
// file name line. False while none shows.
bool ShownFileDialog(std::string& title, std::string& name);

// Answers the dialogs instead of showing them: true with the chosen paths, false for cancel. Nil:
// show them.
void SetFileDialogResponder(std::function<bool(const TFileDialogRequest& request, std::vector<std::string>& paths)> responder);

}  // namespace qx
