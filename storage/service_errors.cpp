/*
 * Reports engine failures as a log line followed by an exception, and loads the engine's
 * parameters with range checks. ServiceError and ServiceMessage both log first and then raise
 * through RaiseService, which picks the exception class from the hidden flag.
 * TServiceParameters::Load reports through ServiceError too, so the first value out of range ends
 * the load.
 */
#include "storage/service_errors.h"

#include "foundation/registry/app_config.h"
#include "foundation/startup/exception_log.h"
#include "foundation/files/syslog.h"
#include "platform/format.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

constexpr std::string_view kChannel = "ControlAccess";

[[noreturn]] void RaiseService(const std::string& text, int32_t code, bool hidden, bool critical) {
  // The class matters as well as the flag: ServiceErrorsInitialize registers the class
  // EQXServiceHidden with the exception log, which knows nothing of the Hidden field.
  if (hidden) throw EQXServiceHidden(text, code, hidden, critical);
  throw EQXService(text, code, hidden, critical);
}

}  // namespace

void ServiceErrorsInitialize() { DebugIgnoreClass<EQXServiceHidden>(); }

void ServiceError(const TObject*, const std::string& text, int32_t code, bool do_raise, bool hidden,
                  bool critical) {
  if (!hidden) TSysLog::WriteTo(kChannel, "Error #" + IntToStr(code) + " : " + text);
  if (do_raise) RaiseService(text, code, hidden, critical);
}

void ServiceMessage(const TObject*, const std::string& text, bool do_raise, bool hidden) {
  if (!hidden) TSysLog::WriteTo(kChannel, "Error or Info : " + text);
  if (do_raise) RaiseService(text, kSvcErrRule, hidden, true);
}

// --- TServiceParameters ---

void TServiceParameters::Load() {
  // Cleared first and set only after the last read, so a throw on the way leaves it false, with
  // the parameters read so far already replaced.
  Loaded = false;
  auto read = [&](std::string_view section, std::string_view key, int64_t def, int64_t min,
                  int64_t max) -> int64_t {
    std::string text = ACValueAsStr(GetConfigValue(section, key), "");
    int64_t value = text.empty() ? def : StrToInt(text);
    // Defaults pass through the same range test as configured values.
    if (value < min || value > max) {
      std::string name = std::string(section) + "\\" + std::string(key);
      ServiceError(this,
                   "Error during initializing parameters = Error " + name + ". Value must be  " + IntToStr(min) +
                       ".." + IntToStr(max),
                   kSvcErrParameter);
    }
    return value;
  };
  CATableSize = static_cast<uint32_t>(read("SESSION", "SES_CATABLESIZE", 0xFFFFF, 1, 0xFFFFF));
  SessionCount = static_cast<uint16_t>(read("SESSION", "SES_SESSIONCOUNT", 10, 5, 200));
  WaitGetObject = static_cast<uint32_t>(read("SESSION", "WAIT_GETOBJECT", 1000, 100, 100000));
  WaitOpenSession = static_cast<uint32_t>(read("SESSION", "WAIT_OPENSESSION", 1000, 100, 100000));
  WaitCloseTS = static_cast<uint32_t>(read("SESSION", "WAIT_CLOSETS", 10000, 1, 600000));
  CHSize = static_cast<uint32_t>(read("CACHE", "CH_SIZE", 0x100000, 1, 0x40000000));
  // The upper bound is the CHSize read just above, so the order of these two lines matters. With
  // CH_SIZE at 0x4000 the default 0x8000 is out of range, and this key must then be set as well.
  CHStaticObjMaxSize = static_cast<uint32_t>(read("CACHE", "CH_STATICOBJMAXSIZE", 0x8000, 1, CHSize));
  WMQueueSize = static_cast<uint16_t>(read("WM", "WM_QUEUESIZE", 0xFFFE, 100, 0xFFFE));
  Loaded = true;
}

}  // namespace qx
