// The base of the data engines the model tests make: it installs itself while it lives and raises
// "not implemented" for every operation a test does not give it; actions and their counting are the
// test's own.
#pragma once

#include <cstdint>

#include "foundation/cells/errors.h"
#include "model/transactions/data_engine_intf.h"
#include "model/values/values.h"

namespace qx::testing {

// A test engine derives from this class and overrides just the operations its test expects, so an
// unplanned call ends in an error instead of passing unnoticed with a made-up result.
class TUnbuiltDataEngine : public IDataEngine {
public:
  // The engine is installed before the derived part is constructed. Tests should keep one engine
  // alive at a time, because a second one simply replaces the first.
  TUnbuiltDataEngine() { SetDataEngine(this); }
  // Sets the engine to null and does not bring back an earlier one, so after this no engine is
  // installed until another is constructed.
  ~TUnbuiltDataEngine() override { SetDataEngine(nullptr); }
  // A copy would not install itself, as the copy constructor would not run the body above, yet its
  // destructor would still uninstall the engine in use.
  TUnbuiltDataEngine(const TUnbuiltDataEngine&) = delete;
  TUnbuiltDataEngine& operator=(const TUnbuiltDataEngine&) = delete;

  // Functions with a result have no return statement after the call, so RaiseNotImplemented must
  // leave by an exception and not come back.
  bool SetCurrentObject(const TAtomDataAddr*) override { RaiseNotImplemented(); }
  void SetAtomValue(const TAtomPath*, const void*, int32_t, int32_t, bool&) override { RaiseNotImplemented(); }
  void SetAtomValueOf(const TAtomDataAddr*, const TAtomPath*, const void*, int32_t, bool&) override { RaiseNotImplemented(); }
  void ListInsert(const TAtomPath*, const void*, int32_t, const void*, int32_t) override { RaiseNotImplemented(); }
  void ListDelete(const TAtomPath*, const void*, int32_t, const void*, int32_t) override { RaiseNotImplemented(); }
  bool RecalcPath(const TAtomPath*) override { RaiseNotImplemented(); }
  bool RecalcOf(const TAtomDataAddr*, const TAtomPath*) override { RaiseNotImplemented(); }
  void RecalcAlongPath(const TAtomDataAddr*, const TAtomPath*, int32_t) override { RaiseNotImplemented(); }
  void ClearAlongPath(const TAtomDataAddr*, const TAtomPath*, int32_t) override { RaiseNotImplemented(); }
  bool ClearValue(const TAtomPath*, int32_t) override { RaiseNotImplemented(); }
  bool FillIfEmpty(const TAtomDataAddr*, const TAtomPath*) override { RaiseNotImplemented(); }
  bool BlinkValue(const TAtomDataAddr*, const TAtomPath*) override { RaiseNotImplemented(); }
  // Raising is clearer than returning 0, which a caller could go on to use as an object number.
  TIDO CreateObject(int32_t, TIDO) override { RaiseNotImplemented(); }
  TIDO CreateFragment(int32_t, TIDO, TIDO) override { RaiseNotImplemented(); }
  void DeleteObject(const TAtomDataAddr*, bool) override { RaiseNotImplemented(); }
  void RestoreObject(const TAtomDataAddr*) override { RaiseNotImplemented(); }
  void DestroyObject(const TAtomDataAddr*) override { RaiseNotImplemented(); }
  void SetObjectState(const TAtomDataAddr*, uint8_t) override { RaiseNotImplemented(); }
  void SetRefState(int32_t, int32_t, TDataState) override { RaiseNotImplemented(); }
  void ClearValueQuietly(int32_t, int32_t, const TAtomValue*, const TAtomValue*) override { RaiseNotImplemented(); }
  void InitObject(TStructVal*) override { RaiseNotImplemented(); }
  void ReLateFill(const TAtomDataAddr*) override { RaiseNotImplemented(); }
  void Disappear(TIDO, TCustomTransactionAction*) override { RaiseNotImplemented(); }
  void ClosePeriod(const TAtomEvent*, const TAtomEvent*) override { RaiseNotImplemented(); }
  std::unique_ptr<TCustomVal> EvaluateOutFunc(TStructVal&, int32_t, const TCustomVal*, const TCustomVal*, int32_t,
                                              int32_t) override {
    RaiseNotImplemented();
  }
};

}  // namespace qx::testing
