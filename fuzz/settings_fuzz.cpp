// Settings texts from outside: the ini parser (with and without quote stripping) read through, and
// an ini file loaded as a configuration source with its values converted by the accessors.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/registry/app_config.h"
#include "fuzz/fuzz_support.h"

using namespace qx;

namespace {

fuzz::TScratch g_scratch;

void ReadThrough(const TIniText& ini) {
  int reads = 0;
  for (const std::string& section : ini.ReadSections()) {
    for (const std::string& key : ini.ReadSection(section)) {
      if (++reads > 100000) return;
      (void)ini.ReadString(section, key, "");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::Guarded([&] {
    TIniText ini;
    ini.SetText(text);
    ReadThrough(ini);
  });
  fuzz::Guarded([&] {
    const std::string file = g_scratch.Fresh() + "config.ini";
    fuzz::WriteBytes(file, std::string(text));
    TAppConfig config;
    config.AddSource(std::make_unique<TACSourceIniFile>(file, 3));
    config.Load();
    for (const char* name : {"common\\appname", "common\\NetworkPort", "object_service\\CanMultiCut", "a\\b"}) {
      const TACValue& value = config.GetValue(name);
      fuzz::Guarded([&] { (void)ACValueAsBool(value, false); });
      fuzz::Guarded([&] { (void)ACValueAsInt(value, 0); });
      fuzz::Guarded([&] { (void)ACValueAsStr(value, ""); });
    }
  });
  return 0;
}
