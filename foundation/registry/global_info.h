// TQXGlobalInfo: the one place that knows the documented configuration keys, their sections, types
// and defaults. Every subsystem asks it instead of naming keys itself. Getters read the (in-memory)
// configuration on every call, except the four debug switches, which are read once per process.
// Paths are expanded against the start-up folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cells/blob.h"
#include "platform/object.h"

namespace qx {

class TQXGlobalInfo : public TObject {
public:
  std::string DataFolderName();          // "qxs", expanded
  int32_t ArchiveDeep();                 // object_service\ArchiveDeep, 5
  std::string BlobsPath();               // blobs\path, "blobs", expanded
  int32_t ErrorsFilesLimit();            // clearing\errorsfileslimit, 200
  int32_t LogFilesSizeMax();             // clearing\logfilessizemax, 3145728
  int32_t LogFilesSizeTrunc();           // clearing\logfilessizetrunc, 2097152
  // common\DisplaySize "<width>x<height>", 320x240; a text of another form gives 320x240 and a
  // line on the log channel "qxGlobal".
  void DisplaySize(int32_t& width, int32_t& height);
  std::string ImageCaptureFolder();      // common\ImageCaptureFolder, ""
  bool CanMultiCut();                    // object_service\CanMultiCut, false
  bool LogDataModify();                  // debug\LogDataModify, false, read once
  bool LogListDataModify();              // debug\LogListDataModify, false, read once
  bool LogModifyBegin();                 // debug\LogModifyBegin, false, read once
  bool ClearSocketErrors();              // debug\ClearSocketErrors, false
  bool ClearTrans();                     // object_service\ClearTrans, false
  int32_t LogInFuncCalcTime();           // debug\LogInFuncCalcTime, 0, read once
  std::string LogInitAddr();             // common\LogInitAddr, "127.0.0.1:10000"
  std::string MetaPath();                // meta\path, "meta", expanded
  bool DoSocketOptimization();           // meta\DoSocketOptimization, false
  int32_t NetworkPort();                 // common\NetworkPort, 11000
  int32_t NetworkTimeout();              // common\NetworkTimeout, 20000 ms
  int32_t CellTryCount();                // object_service\CellTryCount, 3
  int32_t CellTryPause();                // object_service\CellTryPause, 400 ms
  int32_t StateTryCount();               // 3, no key
  bool ConvertPersonalToQXS2007();       // object_service\ConvertPersonalToQXS2007, false
  int32_t Priority();                    // common\Priority, 0
  bool ReassemblySimpleStore();          // object_service\ReassemblySimpleStore, false
  int32_t ReportFilesCount();            // reperts\filescount, 5
  int32_t RollBackPointFrequency();      // common\RollBackPointFrequency, 2000
  std::string ScenarioPath();            // scenario\path, ""
  std::string MetaBackUpDir();           // meta\BackUpDir, ""
  int32_t SimpleStoreKind();             // object_service\SimpleStoreKind, 1
  std::string TransactionsFile();        // meta\TransactionsFile, ""
  int32_t ClastersByBank();              // standart_store\clastersbybank, 262144
  int32_t ClasterSize();                 // standart_store\clastersize, 64
  int32_t PointsLimit();                 // standart_store\pointslimit, 20
  int32_t PointsLimit2();                // standart_store\pointslimit2, 100
  // standart_store\fulljournalpath, else rollback2path; "" when both are empty (no full journal).
  std::string FullJournalPath();
  // standart_store\rollbackpath; when empty, the folder holding WorkPath joined with "RollBack".
  std::string RollBackPath();
  // standart_store\workpath; when empty, DataFolderName joined with "WorkArea".
  std::string WorkPath();
  bool TrashAutoClear();                 // objtrash\autoclear, false
  int32_t TrashClearMinimum();           // objtrash\clearminimum, 200
  int32_t TrashKeepMinimum();            // objtrash\keepminimum, 1000
  bool Personal();                       // object_service\Personal, false
  std::string ServerUpdatePath();        // meta\ServerUpdatePath, "Client\Update\meta", expanded
  // users\<name>password: the password a built-in user gets when the users are first created, "".
  std::string BuiltInUserPassword(std::string_view user_name);
  // users\PasswordHashLimits: the cost of new password hashes, "interactive" (the default) or
  // "min" (the cheapest the hash allows, for tests only).
  std::string PasswordHashLimits();

  // 1 while the data start re-executes the stored journal ("Переисполнение транзакций"), else 0;
  // cleared also when the re-execution fails. The data start sets ReplayStream (not owned) to the
  // stored transaction before each re-execution.
  std::atomic<uint8_t> Replaying{0};
  std::atomic<PObj> ReplayStream{nullptr};

private:
  // A value read once; another thread may read the key at the same time, with the same result.
  template <class T>
  struct TCached {
    std::atomic<bool> read{false};
    std::atomic<T> value{};
  };

  TCached<bool> log_data_modify_;
  TCached<bool> log_list_data_modify_;
  TCached<bool> log_modify_begin_;
  TCached<int32_t> log_in_func_calc_time_;
};

// The global instance (made on first use when the unit's initialization has not made it).
TQXGlobalInfo& QXGlobalInfo();
// The unit's initialization and finalization.
void InitGlobalInfo();
void DoneGlobalInfo();

}  // namespace qx
