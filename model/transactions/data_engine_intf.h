// What the object model calls of the data engine: the changes that the transaction actions make,
// each run by the engine as a modification wave over the attribute functionals, and the phases of
// such a wave. The engine lives in a higher subsystem; it implements IDataEngine and installs its
// one instance with SetDataEngine when the data layer starts, so the model never includes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/cells/errors.h"
#include "storage/hds_point.h"
#include "storage/obj_service.h"

namespace qx {

class TAtomDataAddr;
class TAtomPath;
class TAtomEvent;
class TAtomValue;
class TStructVal;
class TCustomVal;
class TCustomTransactionAction;
class TSessionBlock;

// Flags of ExecuteAction: file a copy of the executed action in the session's collect list, and do
// not make that copy (the transaction engine journals the action itself).
constexpr uint8_t kExecCollect = 1;
constexpr uint8_t kExecNoCopy = 2;

// The phases of a modification wave.
enum TWavePhase : uint8_t { wpUnset = 0, wpResetNil = 1, wpSet = 2, wpUnsetNil = 3, wpReset = 4 };
constexpr uint8_t kLastWavePhase = wpReset;

// "wpUnset" … "wpReset"; "?" outside the enumeration.
inline const char* WavePhaseName(uint8_t phase) {
  static const char* const names[] = {"wpUnset", "wpResetNil", "wpSet", "wpUnsetNil", "wpReset"};
  return phase <= kLastWavePhase ? names[phase] : "?";
}

// Paths are relative to the session's current transaction object unless an address names the
// object. Raw data are the atom bytes of the value (or of a list element's key and data).
class IDataEngine {
public:
  virtual ~IDataEngine() = default;

  // Runs one action in the thread's session (the transaction engine's only way to execute).
  virtual void ExecuteAction(TCustomTransactionAction& action, uint8_t flags) = 0;
  // Runs the block's deferred actions first to last, removing each after it ran.
  virtual void ExecutePendingActions(TSessionBlock& block) = 0;
  // Counts an effective start of the program (the third outermost modify session since start).
  virtual void CountEffectiveStart() = 0;

  // False when the current transaction object already has the address; else makes it current.
  virtual bool SetCurrentObject(const TAtomDataAddr* address) = 0;
  // Enters the value through the outgoing functional OutFunc (0 none).
  virtual void SetAtomValue(const TAtomPath* path, const void* data, int32_t size, int32_t out_func,
                            bool& changed) = 0;
  virtual void SetAtomValueOf(const TAtomDataAddr* address, const TAtomPath* path, const void* data,
                              int32_t size, bool& changed) = 0;
  virtual void ListInsert(const TAtomPath* path, const void* key, int32_t key_size, const void* data,
                          int32_t data_size) = 0;
  virtual void ListDelete(const TAtomPath* path, const void* key, int32_t key_size, const void* data,
                          int32_t data_size) = 0;
  // True when something was recomputed.
  virtual bool RecalcPath(const TAtomPath* path) = 0;
  virtual bool RecalcOf(const TAtomDataAddr* address, const TAtomPath* path) = 0;
  // For every object reached along the path (only those of type IDT when IDT is not 0).
  virtual void RecalcAlongPath(const TAtomDataAddr* address, const TAtomPath* path, int32_t idt) = 0;
  virtual void ClearAlongPath(const TAtomDataAddr* address, const TAtomPath* path, int32_t idt) = 0;
  // Mode 2 an ordinary clear, 0 a clear from a scenario; true when cleared.
  virtual bool ClearValue(const TAtomPath* path, int32_t mode) = 0;
  // True when the value was absent or null and got filled.
  virtual bool FillIfEmpty(const TAtomDataAddr* address, const TAtomPath* path) = 0;
  // Saves the value, clears it and writes it back; true when done.
  virtual bool BlinkValue(const TAtomDataAddr* address, const TAtomPath* path) = 0;
  // With the given IDO when not 0; the new object becomes the current transaction object.
  virtual TIDO CreateObject(int32_t idt, TIDO ido) = 0;
  virtual TIDO CreateFragment(int32_t idt, TIDO parent, TIDO ido) = 0;
  virtual void DeleteObject(const TAtomDataAddr* address, bool optional) = 0;
  virtual void RestoreObject(const TAtomDataAddr* address) = 0;
  virtual void DestroyObject(const TAtomDataAddr* address) = 0;
  // State 1 runs the delete triggers, 0 the restore triggers.
  virtual void SetObjectState(const TAtomDataAddr* address, uint8_t state) = 0;
  virtual void SetRefState(int32_t ida, int32_t element, TDataState state) = 0;
  virtual void ClearValueQuietly(int32_t ida, int32_t element, const TAtomValue* data, const TAtomValue* key) = 0;
  virtual void InitObject(TStructVal* value) = 0;
  virtual void ReLateFill(const TAtomDataAddr* address) = 0;
  virtual void Disappear(TIDO ido, TCustomTransactionAction* action) = 0;
  virtual void ClosePeriod(const TAtomEvent* from, const TAtomEvent* till) = 0;
  // What the outgoing functional func_id (0: the attribute's default) derives from attribute IDA of
  // the value at the element, with the far and near parameters (borrowed, nil allowed); the
  // caller's. Nil when it derives nothing; a failing computation raises.
  virtual std::unique_ptr<TCustomVal> EvaluateOutFunc(TStructVal& value, int32_t ida, const TCustomVal* far_value,
                                                      const TCustomVal* near_value, int32_t func_id,
                                                      int32_t element) = 0;
};

namespace data_engine_detail {
inline std::atomic<IDataEngine*> installed{nullptr};
}

// The engine stays the caller's; nil uninstalls it. Installed once when the data layer starts.
inline void SetDataEngine(IDataEngine* engine) { data_engine_detail::installed.store(engine); }
inline bool HasDataEngine() { return data_engine_detail::installed.load() != nullptr; }
// The installed engine; without one raises "Ядро данных не подключено".
inline IDataEngine& DataEngine() {
  IDataEngine* engine = data_engine_detail::installed.load();
  if (engine == nullptr) RaiseError("Ядро данных не подключено");
  return *engine;
}

}  // namespace qx
