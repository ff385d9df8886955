/*
 * Turns a help reference into a running opener process. ShowHelp resolves the name, lets
 * OpenHelpFile check the file and start the opener, then hands the pid to ReapProcessLater.
 * HelpCommandLine builds its text through the same HelpDocumentReference as the launch, so the
 * settings page shows the argument the opener would get. No state is kept between calls.
 */
#include "admin/user_help.h"

#include <sys/stat.h>

#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/registry/app_config.h"
#include "platform/files.h"
#include "platform/process.h"

namespace qx {

std::string ResolveHelpFile(const std::string& name) {
  // A lone "#" and "#1a" count as file names. "#12" reads helpfile12, and the digits are kept as
  // typed: "#01" reads helpfile01.
  const bool numbered = name.size() > 1 && name.front() == '#' &&
                        name.find_first_not_of("0123456789", 1) == std::string::npos;
  if (!numbered) return name;
  return ACValueAsStr(GetConfigValue("common", "helpfile" + name.substr(1)), "");
}

std::string AbsoluteHelpFile(const std::string& file) {
  if (!file.empty() && file.front() == '/') return file;
  return IncludeTrailingPathDelimiter(StartupDir()) + file;
}

std::string PercentEncode(std::string_view text, std::string_view kept) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Unsigned, because a negative char would make the shift below index outside kHex. Byte 0xD0
    // gives 13 and 0, so "%D0".
    const auto byte = static_cast<unsigned char>(ch);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~' || kept.find(ch) != std::string_view::npos;
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::string HelpDocumentReference(const std::string& file, const std::string& anchor, bool browser_mode) {
  const std::string path = AbsoluteHelpFile(file);
  if (!browser_mode) return path;
  // The absolute path already begins with its "/": "file://" + "/home/..." gives three slashes.
  std::string url = "file://" + PercentEncode(path, "/");
  if (!anchor.empty()) url += "#" + PercentEncode(anchor, "");
  return url;
}

std::string HelpCommandLine(const std::string& file, const std::string& anchor, bool browser_mode) {
  if (file.empty()) return "";
  return std::string(kHelpOpener) + " \"" + HelpDocumentReference(file, anchor, browser_mode) + "\"";
}

pid_t OpenHelpFile(const std::string& file, const std::string& anchor, bool browser_mode) {
  const std::string path = AbsoluteHelpFile(file);
  struct stat info {};
  if (!FileExists(path) || ::stat(path.c_str(), &info) != 0) RaiseErrorFmt("Файл \"%s\" не найден", file);
  // stat follows links, so a link is judged by its target; one execute bit of the three is enough
  // to refuse.
  if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
    RaiseErrorFmt("Файл \"%s\" является программой и не открывается как инструкция", file);
  TSpawnOptions options;
  options.search_path = true;
  return SpawnProcess(kHelpOpener, {kHelpOpener, HelpDocumentReference(file, anchor, browser_mode)}, options);
}

void ShowHelp(const std::string& name, const std::string& anchor, bool browser_mode) {
  const std::string file = ResolveHelpFile(name);
  if (file.empty()) return;
  // The opener is not waited for here; reaping it later keeps it from staying a zombie.
  ReapProcessLater(OpenHelpFile(file, anchor, browser_mode));
}

}  // namespace qx
