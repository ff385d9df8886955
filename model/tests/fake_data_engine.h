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

struct TEngineCall {
  std::string Name;
  std::string Args;
  friend bool operator==(const TEngineCall&, const TEngineCall&) = default;
  friend std::ostream& operator<<(std::ostream& os, const TEngineCall& call) {
    return os << call.Name << "(" << call.Args << ")";
  }
};

inline std::string Hex(const void* Data, int32_t Size) {
  std::string text = Format("%d:", Size);
  const auto* bytes = static_cast<const uint8_t*>(Data);
  for (int32_t i = 0; Data != nullptr && i < Size; ++i) text += Format("%.2x", static_cast<int>(bytes[i]));
  return text;
}

inline std::string AtomArg(const TAtomValue* Atom) {
  if (Atom == nullptr) return "nil";
  return Atom->ClassName() + (Atom->IsNull() ? "(null)" : "(" + Hex(Atom->RawData(), Atom->RawSize()) + ")");
}

class TFakeDataEngine : public IDataEngine {
public:
  TFakeDataEngine() { SetDataEngine(this); }
  ~TFakeDataEngine() override { SetDataEngine(nullptr); }
  TFakeDataEngine(const TFakeDataEngine&) = delete;
  TFakeDataEngine& operator=(const TFakeDataEngine&) = delete;

  std::vector<TEngineCall> Calls;
  // The answer of every call that tells whether something happened.
  bool Answer = true;
  // What CreateObject and CreateFragment give when no IDO is prescribed.
  TIDO NewIDO = 500;

  void ExecuteAction(TCustomTransactionAction& action, uint8_t flags) override {
    Record("ExecuteAction", action.ClassName() + " " + std::to_string(flags));
    action.Execute();
  }
  void ExecutePendingActions(TSessionBlock&) override { Record("ExecutePendingActions", ""); }
  void CountEffectiveStart() override { Record("CountEffectiveStart", ""); }

  bool SetCurrentObject(const TAtomDataAddr* Address) override {
    return Record("SetCurrentObject", AtomArg(Address));
  }
  void SetAtomValue(const TAtomPath* Path, const void* Data, int32_t Size, int32_t OutFunc, bool& Changed) override {
    Changed = Record("SetAtomValue", AtomArg(Path) + " " + Hex(Data, Size) + " " + std::to_string(OutFunc));
  }
  void SetAtomValueOf(const TAtomDataAddr* Address, const TAtomPath* Path, const void* Data, int32_t Size,
                      bool& Changed) override {
    Changed = Record("SetAtomValueOf", AtomArg(Address) + " " + AtomArg(Path) + " " + Hex(Data, Size));
  }
  void ListInsert(const TAtomPath* Path, const void* Key, int32_t KeySize, const void* Data, int32_t DataSize) override {
    Record("ListInsert", AtomArg(Path) + " " + Hex(Key, KeySize) + " " + Hex(Data, DataSize));
  }
  void ListDelete(const TAtomPath* Path, const void* Key, int32_t KeySize, const void* Data, int32_t DataSize) override {
    Record("ListDelete", AtomArg(Path) + " " + Hex(Key, KeySize) + " " + Hex(Data, DataSize));
  }
  bool RecalcPath(const TAtomPath* Path) override { return Record("RecalcPath", AtomArg(Path)); }
  bool RecalcOf(const TAtomDataAddr* Address, const TAtomPath* Path) override {
    return Record("RecalcOf", AtomArg(Address) + " " + AtomArg(Path));
  }
  void RecalcAlongPath(const TAtomDataAddr* Address, const TAtomPath* Path, int32_t IDT) override {
    Record("RecalcAlongPath", AtomArg(Address) + " " + AtomArg(Path) + " " + std::to_string(IDT));
  }
  void ClearAlongPath(const TAtomDataAddr* Address, const TAtomPath* Path, int32_t IDT) override {
    Record("ClearAlongPath", AtomArg(Address) + " " + AtomArg(Path) + " " + std::to_string(IDT));
  }
  bool ClearValue(const TAtomPath* Path, int32_t Mode) override {
    return Record("ClearValue", AtomArg(Path) + " " + std::to_string(Mode));
  }
  bool FillIfEmpty(const TAtomDataAddr* Address, const TAtomPath* Path) override {
    return Record("FillIfEmpty", AtomArg(Address) + " " + AtomArg(Path));
  }
  bool BlinkValue(const TAtomDataAddr* Address, const TAtomPath* Path) override {
    return Record("BlinkValue", AtomArg(Address) + " " + AtomArg(Path));
  }
  TIDO CreateObject(int32_t IDT, TIDO IDO) override {
    Record("CreateObject", std::to_string(IDT) + " " + std::to_string(IDO));
    return IDO != 0 ? IDO : NewIDO;
  }
  TIDO CreateFragment(int32_t IDT, TIDO Parent, TIDO IDO) override {
    Record("CreateFragment", std::to_string(IDT) + " " + std::to_string(Parent) + " " + std::to_string(IDO));
    return IDO != 0 ? IDO : NewIDO;
  }
  void DeleteObject(const TAtomDataAddr* Address, bool Optional) override {
    Record("DeleteObject", AtomArg(Address) + (Optional ? " optional" : ""));
  }
  void RestoreObject(const TAtomDataAddr* Address) override { Record("RestoreObject", AtomArg(Address)); }
  void DestroyObject(const TAtomDataAddr* Address) override { Record("DestroyObject", AtomArg(Address)); }
  void SetObjectState(const TAtomDataAddr* Address, uint8_t State) override {
    Record("SetObjectState", AtomArg(Address) + " " + std::to_string(State));
  }
  void SetRefState(int32_t IDA, int32_t Element, TDataState State) override {
    Record("SetRefState", Format("%d %d %d", IDA, Element, static_cast<int>(State)));
  }
  void ClearValueQuietly(int32_t IDA, int32_t Element, const TAtomValue* Data, const TAtomValue* Key) override {
    Record("ClearValueQuietly", Format("%d %d ", IDA, Element) + AtomArg(Data) + " " + AtomArg(Key));
  }
  void InitObject(TStructVal* Value) override { Record("InitObject", Format("%p", static_cast<const void*>(Value))); }
  void ReLateFill(const TAtomDataAddr* Address) override { Record("ReLateFill", AtomArg(Address)); }
  void Disappear(TIDO IDO, TCustomTransactionAction* Action) override {
    Record("Disappear", std::to_string(IDO) + " " + (Action == nullptr ? std::string("nil") : Action->ClassName()));
  }
  void ClosePeriod(const TAtomEvent* From, const TAtomEvent* Till) override {
    Record("ClosePeriod", AtomArg(From) + " " + AtomArg(Till));
    RaiseError("пусто");
  }
  std::unique_ptr<TCustomVal> EvaluateOutFunc(TStructVal&, int32_t ida, const TCustomVal*, const TCustomVal*,
                                              int32_t func_id, int32_t element) override {
    Record("EvaluateOutFunc", Format("%d %d %d", ida, func_id, element));
    return nullptr;
  }

private:
  bool Record(const char* Name, std::string Args) {
    Calls.push_back({Name, std::move(Args)});
    return Answer;
  }
};

}  // namespace qx::testing
