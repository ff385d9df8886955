/*
 * Gives each setting a typed getter that names its section, key and default and asks the
 * application configuration for the text. Most getters repeat the lookup on each call, while the
 * four debug logging ones remember their first answer in atomics. Several paths are built from
 * other settings, so changing one key can move more than one folder. The one shared object is made
 * on first use under its own mutex.
 */
#include "foundation/registry/global_info.h"

#include <memory>
#include <mutex>

#include "foundation/registry/app_config.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "platform/files.h"
#include "platform/regexpr.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

std::mutex g_info_mutex;
std::unique_ptr<TQXGlobalInfo> g_info;

// The default covers a missing key only. Text that ParseBoolText does not know raises, and the
// exception passes through the getter to its caller; Int behaves the same way for text that is no
// number.
bool Bool(std::string_view section, std::string_view key, bool def) {
  return ACValueAsBool(GetConfigValue(section, key), def);
}
int32_t Int(std::string_view section, std::string_view key, int32_t def) {
  return ACValueAsInt(GetConfigValue(section, key), def);
}
// A key present with empty text gives an empty string, not def: "path=" under [blobs] hands
// ExpandStartupPath an empty string instead of "blobs".
std::string Str(std::string_view section, std::string_view key, std::string_view def = {}) {
  return ACValueAsStr(GetConfigValue(section, key), def);
}

// Two threads may both run the reader on first use; that does no harm, as both store what the same
// configuration answers. The release store of the flag paired with the acquire load makes the
// value visible to whoever sees the flag set. If the reader raises, the flag stays false and the
// next call tries again.
template <class T, class Read>
T Cached(std::atomic<bool>& read, std::atomic<T>& value, Read reader) {
  if (!read.load(std::memory_order_acquire)) {
    value.store(reader(), std::memory_order_relaxed);
    read.store(true, std::memory_order_release);
  }
  return value.load(std::memory_order_relaxed);
}

}  // namespace

std::string TQXGlobalInfo::DataFolderName() { return ExpandStartupPath("qxs"); }
// Section and key are matched by their exact letters apart from case, so changing a name in these
// getters makes existing ini files silently fall back to the default.
int32_t TQXGlobalInfo::ArchiveDeep() { return Int("object_service", "ArchiveDeep", 5); }
std::string TQXGlobalInfo::BlobsPath() { return ExpandStartupPath(Str("blobs", "path", "blobs")); }
int32_t TQXGlobalInfo::ErrorsFilesLimit() { return Int("clearing", "errorsfileslimit", 200); }
// 3145728 is 3 * 1024 * 1024 and the default of LogFilesSizeTrunc is 2 * 1024 * 1024, which leaves
// 1048576 between them. Configured values are not checked against each other.
int32_t TQXGlobalInfo::LogFilesSizeMax() { return Int("clearing", "logfilessizemax", 3145728); }
int32_t TQXGlobalInfo::LogFilesSizeTrunc() { return Int("clearing", "logfilessizetrunc", 2097152); }

void TQXGlobalInfo::DisplaySize(int32_t& width, int32_t& height) {
  // The anchors demand the whole text: "640x480" gives 640 and 480, while "640 x 480" takes the
  // fallback and writes a log line on each call. A missing key is no error, because the default
  // text matches the pattern.
  TRegExpr expression("^(\\d+)x(\\d+)$");
  if (expression.Exec(Str("common", "DisplaySize", "320x240"))) {
    width = StrToInt(expression.Match(1));
    height = StrToInt(expression.Match(2));
    return;
  }
  width = 320;
  height = 240;
  TSysLog::WriteTo("qxGlobal", "Ошибка в синтаксисе [Common] DisplaySize в конфигурационном файле");
}

std::string TQXGlobalInfo::ImageCaptureFolder() { return Str("common", "ImageCaptureFolder"); }
bool TQXGlobalInfo::CanMultiCut() { return Bool("object_service", "CanMultiCut", false); }

// After the first call this costs two atomic loads instead of a mutex and a name lookup. A value
// once read is kept even when the configuration is loaded anew.
bool TQXGlobalInfo::LogDataModify() {
  return Cached(log_data_modify_.read, log_data_modify_.value, [] { return Bool("debug", "LogDataModify", false); });
}
bool TQXGlobalInfo::LogListDataModify() {
  return Cached(log_list_data_modify_.read, log_list_data_modify_.value,
                [] { return Bool("debug", "LogListDataModify", false); });
}
bool TQXGlobalInfo::LogModifyBegin() {
  return Cached(log_modify_begin_.read, log_modify_begin_.value, [] { return Bool("debug", "LogModifyBegin", false); });
}
int32_t TQXGlobalInfo::LogInFuncCalcTime() {
  return Cached(log_in_func_calc_time_.read, log_in_func_calc_time_.value,
                [] { return Int("debug", "LogInFuncCalcTime", 0); });
}

bool TQXGlobalInfo::ClearSocketErrors() { return Bool("debug", "ClearSocketErrors", false); }
bool TQXGlobalInfo::ClearTrans() { return Bool("object_service", "ClearTrans", false); }
std::string TQXGlobalInfo::LogInitAddr() { return Str("common", "LogInitAddr", "127.0.0.1:10000"); }
std::string TQXGlobalInfo::MetaPath() { return ExpandStartupPath(Str("meta", "path", "meta")); }
bool TQXGlobalInfo::DoSocketOptimization() { return Bool("meta", "DoSocketOptimization", false); }
int32_t TQXGlobalInfo::NetworkPort() { return Int("common", "NetworkPort", 11000); }
int32_t TQXGlobalInfo::NetworkTimeout() { return Int("common", "NetworkTimeout", 20000); }
int32_t TQXGlobalInfo::CellTryCount() { return Int("object_service", "CellTryCount", 3); }
int32_t TQXGlobalInfo::CellTryPause() { return Int("object_service", "CellTryPause", 400); }
// Fixed, unlike CellTryCount: no configuration key changes it.
int32_t TQXGlobalInfo::StateTryCount() { return 3; }
bool TQXGlobalInfo::ConvertPersonalToQXS2007() { return Bool("object_service", "ConvertPersonalToQXS2007", false); }
int32_t TQXGlobalInfo::Priority() { return Int("common", "Priority", 0); }
bool TQXGlobalInfo::ReassemblySimpleStore() { return Bool("object_service", "ReassemblySimpleStore", false); }
int32_t TQXGlobalInfo::ReportFilesCount() { return Int("reperts", "filescount", 5); }
int32_t TQXGlobalInfo::RollBackPointFrequency() { return Int("common", "RollBackPointFrequency", 2000); }
std::string TQXGlobalInfo::ScenarioPath() { return Str("scenario", "path"); }
std::string TQXGlobalInfo::MetaBackUpDir() { return Str("meta", "BackUpDir"); }
int32_t TQXGlobalInfo::SimpleStoreKind() { return Int("object_service", "SimpleStoreKind", 1); }
std::string TQXGlobalInfo::TransactionsFile() { return Str("meta", "TransactionsFile"); }
int32_t TQXGlobalInfo::ClastersByBank() { return Int("standart_store", "clastersbybank", 262144); }
int32_t TQXGlobalInfo::ClasterSize() { return Int("standart_store", "clastersize", 64); }
int32_t TQXGlobalInfo::PointsLimit() { return Int("standart_store", "pointslimit", 20); }
int32_t TQXGlobalInfo::PointsLimit2() { return Int("standart_store", "pointslimit2", 100); }

std::string TQXGlobalInfo::FullJournalPath() {
  // "fulljournalpath" wins and "rollback2path" is asked only when it is missing or empty. With
  // neither set the empty string is returned unexpanded, so a caller can tell that no path was
  // configured.
  std::string path = Str("standart_store", "fulljournalpath");
  if (path.empty()) path = Str("standart_store", "rollback2path");
  return path.empty() ? path : ExpandStartupPath(path);
}

std::string TQXGlobalInfo::RollBackPath() {
  std::string path = Str("standart_store", "rollbackpath");
  // Defaults to a sibling of the work folder: "/data/WorkArea/" loses its last delimiter, its
  // parent is "/data/", and the result is "/data/RollBack". Without removing the delimiter,
  // ExtractFilePath would return the work folder itself and RollBack would land inside it.
  if (path.empty()) path = PathCombine(ExtractFilePath(ExcludeTrailingPathDelimiter(WorkPath())), "RollBack");
  return ExpandStartupPath(path);
}

// RollBackPath builds its default on this, so setting "workpath" moves the rollback folder too
// unless "rollbackpath" is set.
std::string TQXGlobalInfo::WorkPath() {
  std::string path = Str("standart_store", "workpath");
  return path.empty() ? PathCombine(DataFolderName(), "WorkArea") : ExpandStartupPath(path);
}

bool TQXGlobalInfo::TrashAutoClear() { return Bool("objtrash", "autoclear", false); }
int32_t TQXGlobalInfo::TrashClearMinimum() { return Int("objtrash", "clearminimum", 200); }
int32_t TQXGlobalInfo::TrashKeepMinimum() { return Int("objtrash", "keepminimum", 1000); }
// The key is the user name with "password" joined on: "operator" reads "operatorpassword" under
// [users]. Lookup ignores case, so names differing only in case share one entry. An empty result
// means a missing key or one without text.
std::string TQXGlobalInfo::BuiltInUserPassword(std::string_view user_name) {
  return Str("users", std::string(user_name) + "password");
}
std::string TQXGlobalInfo::PasswordHashLimits() { return Str("users", "PasswordHashLimits", "interactive"); }
bool TQXGlobalInfo::Personal() { return Bool("object_service", "Personal", false); }
std::string TQXGlobalInfo::ServerUpdatePath() {
  return ExpandStartupPath(Str("meta", "ServerUpdatePath", "Client\\Update\\meta"));
}

// The mutex makes concurrent first callers share one object. The reference outlives the lock and
// stays good until DoneGlobalInfo.
TQXGlobalInfo& QXGlobalInfo() {
  std::lock_guard<std::mutex> lock(g_info_mutex);
  if (!g_info) g_info = std::make_unique<TQXGlobalInfo>();
  return *g_info;
}

void InitGlobalInfo() { QXGlobalInfo(); }

// References from QXGlobalInfo must no longer be in use here; a later call makes a new object.
void DoneGlobalInfo() {
  std::lock_guard<std::mutex> lock(g_info_mutex);
  g_info.reset();
}

}  // namespace qx
