// An ini file from outside, as the system's ini functions read and change it: every section and
// key named in the file is read as a string, a number and a date-time, a value is written (with line
// breaks and quotes, so it goes out escaped) and a key deleted, and the file is read again.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/files/ini_file.h"
#include "fuzz/fuzz_support.h"

using namespace qx;

namespace {

fuzz::TScratch g_scratch;

// The section names as a person sees them in the text: the bracketed lines.
std::vector<std::string> SectionNames(const std::string& text) {
  std::vector<std::string> names;
  size_t pos = 0;
  while (pos < text.size() && names.size() < 12) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const size_t open = line.find('[');
    const size_t close = line.find(']', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && close != std::string::npos) names.push_back(line.substr(open + 1, close - open - 1));
  }
  return names;
}

// Every read loads the whole file, as the system's ini functions do; reads stop after max_reads.
void ReadThrough(const TIniFile& ini, const std::vector<std::string>& sections, int max_reads) {
  int reads = 0;
  for (const std::string& section : sections) {
    if (++reads > max_reads) return;
    std::vector<std::string> keys;
    fuzz::Guarded([&] { keys = ini.ReadSection(section); });
    for (const std::string& key : keys) {
      if ((reads += 4) > max_reads) return;
      fuzz::Guarded([&] { (void)ini.ReadString(section, key, ""); });
      fuzz::Guarded([&] { (void)ini.ReadInteger(section, key, -1); });
      fuzz::Guarded([&] { (void)ini.ReadDateTime(section, key, 0); });
      fuzz::Guarded([&] { (void)ini.ValueExists(section, key); });
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string file = g_scratch.Fresh() + "Caption.ini";
  fuzz::WriteBytes(file, text);
  std::vector<std::string> sections = SectionNames(text);
  sections.push_back("main");
  // A long file gets fewer reads, so that an input costs about the same whatever its length.
  const int max_reads = static_cast<int>(std::clamp<size_t>((size_t{1} << 19) / std::max<size_t>(size, 1), 5, 48));
  TIniFile ini(file);
  ReadThrough(ini, sections, max_reads);
  // A value written reads back as it was, whatever the file held around it.
  const std::string value = "\"в кавычках\"\r\nи вторая строка \\";
  fuzz::Guarded([&] {
    ini.WriteString("main", "name", value);
    if (ini.ReadString("main", "name", "") != value) __builtin_trap();
  });
  fuzz::Guarded([&] { ini.WriteInteger(sections.front(), "checkout_user", 7); });
  fuzz::Guarded([&] { ini.WriteDateTime("Verion001", "time", 45000.5); });
  fuzz::Guarded([&] {
    const std::vector<std::string> keys = ini.ReadSection(sections.front());
    if (!keys.empty()) ini.DeleteKey(sections.front(), keys.front());
  });
  ReadThrough(ini, sections, max_reads);
  return 0;
}
