// The scenario conversion at session start over the forms folder as it finds it: an existing
// "extforms.stg" (part 0) and "Scenario.stg" (part 1), and old external form files (parts 2..7,
// named "x101.fr", "x102.fr", "x103.fr", "x9.fr", "form.fr" and "y101.fr" in that order). The forms
// of the class "Doc" (fuzz/doc_model.h) are the live ones that the files' numbers name. The
// conversion runs twice (the second finds nothing left to do), and the external store it leaves is
// read back configuration by configuration. A damaged file gives the conversion's error or is left
// for the next start, never a crash.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/doc_model.h"
#include "fuzz/fuzz_support.h"
#include "metaedit/persist/form_conf_store.h"
#include "metaedit/persist/scenario_convert.h"
#include "platform/files.h"
#include "platform/string_list.h"

using namespace qx;

namespace {

fuzz::TScratch g_scratch;

const char* const kFormFiles[] = {"x101.fr", "x102.fr", "x103.fr", "x9.fr", "form.fr", "y101.fr"};

void ReadStore(const std::string& path) {
  if (!FileExists(path)) return;
  TFRStoreGPSS store(path);
  TStringList names;
  store.ListConfigurations(names);
  for (int i = 0; i < names.Count() && i < 8; ++i) {
    fuzz::Guarded([&] {
      std::unique_ptr<TFRConfiguration> configuration = store.ReadConfiguration(names[i]);
      TCellHolder record(configuration->SaveToCell());
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::TDocModel model;
  const auto parts = fuzz::SplitParts(data, size, 8);
  const std::string& dir = g_scratch.Fresh();
  SetStartupDir(dir);
  ForceDirectories(dir + "Forms");
  if (!fuzz::Part(parts, 0).empty()) fuzz::WriteBytes(dir + "Forms/extforms.stg", fuzz::Part(parts, 0));
  if (!fuzz::Part(parts, 1).empty()) fuzz::WriteBytes(dir + "Scenario.stg", fuzz::Part(parts, 1));
  for (size_t i = 2; i < parts.size(); ++i) fuzz::WriteBytes(dir + "Forms/" + kFormFiles[i - 2], parts[i]);
  for (int round = 0; round < 2; ++round) fuzz::Guarded([] { RunScenarioConversion(false); });
  fuzz::Guarded([&] { ReadStore(dir + "Forms/extforms.stg"); });
  fuzz::Guarded([&] { ReadStore(dir + "Scenario.stg"); });
  SetStartupDir("");
  return 0;
}
