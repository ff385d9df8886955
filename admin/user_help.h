// The users' help documents: a designer names a document (any file: an HTML page, a text) for a
// form or a help button; users open it with the program the desktop associates with it.
//
// A help reference is a file name, an optional anchor and a browser-mode flag. A name "#N" (digits
// only) stands for the file the configuration names under common\helpfileN; any other name is the
// file itself, a relative one taken against the start-up folder. The opener ("xdg-open", looked
// up on PATH) is started with the document as its one argument, never through a shell: in browser
// mode a file URL ("file://" and the absolute path, then "#" and the anchor), path and anchor
// percent-encoded; otherwise the absolute path (a plain path cannot carry an anchor). A help file
// the system would run (one with an execute bit) is refused: help files are documents.
//
// Main thread only.
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

namespace qx {

// The program help documents open with, looked up on PATH.
inline constexpr char kHelpOpener[] = "xdg-open";

// "#N": the configuration's common\helpfileN (empty when absent); any other name as it is.
std::string ResolveHelpFile(const std::string& name);
// The file made absolute against the start-up folder.
std::string AbsoluteHelpFile(const std::string& file);
// Every byte outside the unreserved characters (letters, digits, "-._~") and the kept ones as
// "%XX" (upper-case hex).
std::string PercentEncode(std::string_view text, std::string_view kept);
// What the opener receives for the file: the file URL in browser mode, else the absolute path.
std::string HelpDocumentReference(const std::string& file, const std::string& anchor, bool browser_mode);
// The line the settings page shows under "Строка запуска": the opener and its quoted argument;
// empty for an empty file name. A display text only: nothing ever runs it.
std::string HelpCommandLine(const std::string& file, const std::string& anchor, bool browser_mode);

// Starts the opener for an existing help file and answers its pid (the caller reaps it). Raises
// "Файл \"%s\" не найден" (the name as passed) when the absolute file does not exist, and
// "Файл \"%s\" является программой и не открывается как инструкция" for a file with an execute bit.
pid_t OpenHelpFile(const std::string& file, const std::string& anchor, bool browser_mode);
// The resolved file opened (its opener reaped in the background); nothing for an empty name.
void ShowHelp(const std::string& name, const std::string& anchor, bool browser_mode);

}  // namespace qx
