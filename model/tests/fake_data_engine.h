// A data engine that records each call as its name and a canonical text of its arguments (atoms by
// class, null flag and raw bytes; raw data as hex), so that two runs of an action can be compared
// call for call. It installs itself for its lifetime.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "model/atoms/atoms_path.h"
#include "model/atoms/atoms_time.h"
#include "model/transactions/data_engine_intf.h"
#include "model/values/values.h"
#include "model/transactions/transaction.h"
#include "platform/format.h"

namespace qx::testing {

// Equality compares both strings exactly, so two runs match only when names, arguments and, in a
// vector of calls, order all agree. The stream operator lets gtest print a mismatch as Name(Args).
struct TEngineCall {
  std::string Name;
  std::string Args;
  friend bool operator==(const TEngineCall&, const TEngineCall&) = default;
  friend std::ostream& operator<<(std::ostream& os, const TEngineCall& call) {
    return os << call.Name << "(" << call.Args << ")";
  }
};

// The size comes first, so a null pointer with a size still leaves a trace: bytes 01 ff give
// "2:01ff", while null with size 2 gives "2:". Null with size 0 and an empty buffer both read
// "0:".
inline std::string Hex(const void* data, int32_t size) {
  std::string text = Format("%d:", size);
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (int32_t i = 0; data != nullptr && i < size; ++i) text += Format("%.2x", static_cast<int>(bytes[i]));
  return text;
}

// Gives three distinct forms: "nil" for no atom, "Class(null)" for an atom whose null flag is set,
// and "Class(2:01ff)" for one with data. The raw bytes of a null atom are left out, so they cannot
// make two runs differ.
inline std::string AtomArg(const TAtomValue* atom) {
  if (atom == nullptr) return "nil";
  return atom->ClassName() + (atom->IsNull() ? "(null)" : "(" + Hex(atom->RawData(), atom->RawSize()) + ")");
}

// Overrides only record and answer, except ExecuteAction, which also runs the action, and
// ClosePeriod, which also raises an error. The engine is registered by address, so copying is
// deleted. The destructor installs nullptr, not the engine that was there before, so lifetimes
// must not be nested.
class TFakeDataEngine : public IDataEngine {
public:
  TFakeDataEngine() { SetDataEngine(this); }
  ~TFakeDataEngine() override { SetDataEngine(nullptr); }
  TFakeDataEngine(const TFakeDataEngine&) = delete;
  TFakeDataEngine& operator=(const TFakeDataEngine&) = delete;

  // Calls stand in the order they were made. Tests may clear the list between two runs to compare
  // each run separately.
  std::vector<TEngineCall> Calls;
  // The answer of every call that tells whether something happened.
  bool Answer = true;
  // What CreateObject and CreateFragment give when no IDO is prescribed.
  TIDO NewIDO = 500;

  // The record is made before Execute, so the calls an action makes appear after the action
  // itself.
  void ExecuteAction(TCustomTransactionAction& action, uint8_t flags) override {
    Record("ExecuteAction", action.ClassName() + " " + std::to_string(flags));
    action.Execute();
  }
  void ExecutePendingActions(TSessionBlock&) override { Record("ExecutePendingActions", ""); }
  void CountEffectiveStart() override { Record("CountEffectiveStart", ""); }

  bool SetCurrentObject(const TAtomDataAddr* address) override {
    return Record("SetCurrentObject", AtomArg(address));
  }
  // The out parameter is overwritten with Answer, whatever it held before. Set Answer to false to
  // play a write that changed nothing.
  void SetAtomValue(const TAtomPath* path, const void* data, int32_t size, int32_t out_func, bool& changed) override {
    changed = Record("SetAtomValue", AtomArg(path) + " " + Hex(data, size) + " " + std::to_string(out_func));
  }
  void SetAtomValueOf(const TAtomDataAddr* address, const TAtomPath* path, const void* data, int32_t size,
                      bool& changed) override {
    changed = Record("SetAtomValueOf", AtomArg(address) + " " + AtomArg(path) + " " + Hex(data, size));
  }
  void ListInsert(const TAtomPath* path, const void* key, int32_t key_size, const void* data, int32_t data_size) override {
    Record("ListInsert", AtomArg(path) + " " + Hex(key, key_size) + " " + Hex(data, data_size));
  }
  void ListDelete(const TAtomPath* path, const void* key, int32_t key_size, const void* data, int32_t data_size) override {
    Record("ListDelete", AtomArg(path) + " " + Hex(key, key_size) + " " + Hex(data, data_size));
  }
  bool RecalcPath(const TAtomPath* path) override { return Record("RecalcPath", AtomArg(path)); }
  bool RecalcOf(const TAtomDataAddr* address, const TAtomPath* path) override {
    return Record("RecalcOf", AtomArg(address) + " " + AtomArg(path));
  }
  void RecalcAlongPath(const TAtomDataAddr* address, const TAtomPath* path, int32_t idt) override {
    Record("RecalcAlongPath", AtomArg(address) + " " + AtomArg(path) + " " + std::to_string(idt));
  }
  void ClearAlongPath(const TAtomDataAddr* address, const TAtomPath* path, int32_t idt) override {
    Record("ClearAlongPath", AtomArg(address) + " " + AtomArg(path) + " " + std::to_string(idt));
  }
  bool ClearValue(const TAtomPath* path, int32_t mode) override {
    return Record("ClearValue", AtomArg(path) + " " + std::to_string(mode));
  }
  bool FillIfEmpty(const TAtomDataAddr* address, const TAtomPath* path) override {
    return Record("FillIfEmpty", AtomArg(address) + " " + AtomArg(path));
  }
  bool BlinkValue(const TAtomDataAddr* address, const TAtomPath* path) override {
    return Record("BlinkValue", AtomArg(address) + " " + AtomArg(path));
  }
  // A prescribed IDO is handed back as it is, and 0 means none is prescribed. NewIDO does not
  // advance, so two calls with ido 0 both give 500 unless the test changes it in between.
  TIDO CreateObject(int32_t idt, TIDO ido) override {
    Record("CreateObject", std::to_string(idt) + " " + std::to_string(ido));
    return ido != 0 ? ido : NewIDO;
  }
  TIDO CreateFragment(int32_t idt, TIDO parent, TIDO ido) override {
    Record("CreateFragment", std::to_string(idt) + " " + std::to_string(parent) + " " + std::to_string(ido));
    return ido != 0 ? ido : NewIDO;
  }
  // The suffix appears only for an optional delete, so the two kinds of call never compare equal.
  void DeleteObject(const TAtomDataAddr* address, bool optional) override {
    Record("DeleteObject", AtomArg(address) + (optional ? " optional" : ""));
  }
  void RestoreObject(const TAtomDataAddr* address) override { Record("RestoreObject", AtomArg(address)); }
  void DestroyObject(const TAtomDataAddr* address) override { Record("DestroyObject", AtomArg(address)); }
  void SetObjectState(const TAtomDataAddr* address, uint8_t state) override {
    Record("SetObjectState", AtomArg(address) + " " + std::to_string(state));
  }
  void SetRefState(int32_t ida, int32_t element, TDataState state) override {
    Record("SetRefState", Format("%d %d %d", ida, element, static_cast<int>(state)));
  }
  void ClearValueQuietly(int32_t ida, int32_t element, const TAtomValue* data, const TAtomValue* key) override {
    Record("ClearValueQuietly", Format("%d %d ", ida, element) + AtomArg(data) + " " + AtomArg(key));
  }
  // The address is recorded, not the content, so calls compare equal only when they were given the
  // same pointer.
  void InitObject(TStructVal* value) override { Record("InitObject", Format("%p", static_cast<const void*>(value))); }
  void ReLateFill(const TAtomDataAddr* address) override { Record("ReLateFill", AtomArg(address)); }
  // A call without an action is valid here and is written as "nil".
  void Disappear(TIDO ido, TCustomTransactionAction* action) override {
    Record("Disappear", std::to_string(ido) + " " + (action == nullptr ? std::string("nil") : action->ClassName()));
  }
  // The record comes before the error, so the attempt stays in Calls even though the caller gets
  // no normal return.
  void ClosePeriod(const TAtomEvent* from, const TAtomEvent* till) override {
    Record("ClosePeriod", AtomArg(from) + " " + AtomArg(till));
    RaiseError("пусто");
  }
  // Only the three numbers are recorded; the structure and the two values are ignored. The result
  // is a null pointer, so callers under test must cope with no value.
  std::unique_ptr<TCustomVal> EvaluateOutFunc(TStructVal&, int32_t ida, const TCustomVal*, const TCustomVal*,
                                              int32_t func_id, int32_t element) override {
    Record("EvaluateOutFunc", Format("%d %d %d", ida, func_id, element));
    return nullptr;
  }

private:
  // Returns Answer so that an override can record and reply in one expression. The void overrides
  // drop the result.
  bool Record(const char* name, std::string args) {
    Calls.push_back({name, std::move(args)});
    return Answer;
  }
};

}  // namespace qx::testing
