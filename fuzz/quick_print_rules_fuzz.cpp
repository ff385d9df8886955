// The quick-print rules as a user edits and stores them: part 0 is the bytes of a rules file
// ("QuickPrintSettings.qxo"), part 1 an editor text, part 2 a produced file's name. The file is
// loaded and its rules read; the text is parsed, its text form must parse back to itself, the rules
// are written and loaded back unchanged; every rule's parameter format is turned into words.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/exceptions.h"
#include "reports/text/quick_print.h"

using namespace qx;

namespace {

void ReadRules(const TDPQuickPrintSettings& settings, const std::string& name) {
  for (int i = 1; i <= settings.Count() && i <= 64; ++i) {
    fuzz::Guarded([&] {
      int index = 0;
      (void)settings.FindExtension(settings.GetExtension(i), index);
      if (index < 1 || index > i) std::abort();
      (void)settings.GetProgram(i);
      (void)QuickPrintArguments(settings.GetParams(i), name);
    });
  }
  fuzz::Guarded([&] { (void)settings.AsText(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::TScratch scratch;
  const std::string& folder = scratch.Fresh();
  const auto parts = fuzz::SplitParts(data, size, 3);
  const std::string name = fuzz::Part(parts, 2);

  fuzz::WriteBytes(folder + "rules.qxo", fuzz::Part(parts, 0));
  TDPQuickPrintSettings loaded;
  fuzz::Guarded([&] { loaded.LoadFromFile(folder + "rules.qxo"); });
  ReadRules(loaded, name);

  TDPQuickPrintSettings parsed;
  parsed.ParseText(fuzz::Part(parts, 1));
  const std::string text = parsed.AsText();
  TDPQuickPrintSettings again;
  again.ParseText(text);
  if (again.AsText() != text) std::abort();
  parsed.SaveToFile(folder + "saved/rules.qxo");
  TDPQuickPrintSettings back;
  back.LoadFromFile(folder + "saved/rules.qxo");
  if (back.AsText() != text) std::abort();
  ReadRules(back, name);
  return 0;
}
