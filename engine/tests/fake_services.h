// A stand-in for the data engine's services to the functionals, for the engine's tests: the
// sources of each parameter are a list of values the test gives, every announced list change is
// recorded with the modifier's kind, data and key, and the system addresses are fixed.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/functionals/func_services.h"
#include "engine/functionals/incoming_base.h"
#include "engine/functionals/outgoing_base.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/tests/standard_types.h"
#include "model/values/session_context.h"

namespace qx::test {

class TFakeFuncServices : public IFuncServices {
public:
  TFakeFuncServices() { SetFuncServices(this); }
  ~TFakeFuncServices() override { SetFuncServices(nullptr); }

  // The source values of a parameter, in socket order, and the keys that go with them in a walk.
  std::map<int32_t, std::vector<std::unique_ptr<TCustomVal>>> Sources;
  std::map<int32_t, std::vector<std::unique_ptr<TCustomVal>>> Keys;
  // Which source values of a parameter come through a strong socket (none when not given).
  std::map<int32_t, std::vector<bool>> Strong;
  // How often each parameter was read or walked.
  std::map<int32_t, int> Reads;
  // "insert:<key>/<data>" or "delete:<key>/<data>" per announced change; "contribution " in front
  // while the modifier announces a contribution.
  std::vector<std::string> Announced;
  // What ParamSourceAttr answers per parameter (nil when not given).
  std::map<int32_t, TAttr*> SourceAttrs;
  // Context pairs PushContextValues pushes: (key, value text) for a string value.
  std::vector<std::pair<const void*, std::string>> ContextPairs;
  int32_t PushCalls = 0;
  TType* UserType = nullptr;
  uint32_t SuperObjectIDO = 1;
  int32_t VarsIDA = 9;
  int32_t Version = 0;
  // What the checks of values and addresses against an attribute answer.
  bool Fits = true;

  void AddSource(int32_t param, std::unique_ptr<TCustomVal> value) { Sources[param].push_back(std::move(value)); }

  std::unique_ptr<TCustomVal> ReadParam(TIncomingFunc& Func, TStructVal*, TAttr*, int32_t ParamIndex,
                                        TIncomingImpulse*, int32_t) override {
    ++Reads[ParamIndex];
    TParamAccumRec rec;
    rec.ParamIndex = ParamIndex;
    for (const auto& value : Sources[ParamIndex]) {
      rec.Current = value.get();
      Func.AccumulateParam(rec);
    }
    return std::move(rec.Accumulated);
  }
  std::unique_ptr<TGetParamState> BeginParamWalk(TIncomingFunc&, TStructVal*, uint8_t, TIncomingImpulse*,
                                                 int32_t ParamIndex, int32_t, TAttr*) override {
    ++Reads[ParamIndex];
    return std::make_unique<TWalk>(Sources[ParamIndex], Keys[ParamIndex], Strong[ParamIndex]);
  }
  // What ParamSourceAttr answers for each parameter (reached on the object itself).
  TAttr* ParamSourceAttr(TIDO, TAttr*, std::unique_ptr<TAtomDataAddr>& ref, uint8_t, int32_t param_index, int32_t) override {
    ref.reset();
    auto it = SourceAttrs.find(param_index);
    return it == SourceAttrs.end() ? nullptr : it->second;
  }
  bool ValueFitsAttr(TAttr*, const TCustomVal*, uint8_t) override { return Fits; }
  bool AddrFitsAttr(TAttr*, const TAtomValue*, uint8_t) override { return Fits; }
  void AnnounceListChange(TFullInExec& Exec) override { Record(Exec.ListModifier()); }
  void AnnounceReverseListChange(TOutReverseExec& Exec) override { Record(Exec.ListModifier()); }
  int32_t PushContextValues(TStructVal&, TAttr&, int32_t) override {
    ++PushCalls;
    TSessionContext* context = ThreadContext();
    for (const auto& [key, text] : ContextPairs) {
      auto value = std::make_unique<TAtomVal>(TAtomString::CreateFrom(text));
      context->CloseCtxStack().Push(key, std::move(value));
    }
    return static_cast<int32_t>(ContextPairs.size());
  }
  TType* UserRefType() override { return UserType; }
  std::unique_ptr<TAtomDataAddr> SuperObjectAddr() override { return TAtomDataAddr::CreateFor(SuperObjectIDO); }
  int32_t UserVarsIDA() override { return VarsIDA; }
  // Queued actions are kept in order.
  std::vector<std::unique_ptr<TOMDataAction>> Queued;
  void AddAction(std::unique_ptr<TOMDataAction> action) override { Queued.push_back(std::move(action)); }
  struct TRecalc {
    TStructVal* Obj;
    TAttr* Attr;
    int32_t Element;
  };
  std::vector<TRecalc> Recalcs;
  bool RecalcAttr(TStructVal& obj, TAttr& attr, int32_t element) override {
    Recalcs.push_back({&obj, &attr, element});
    return true;
  }
  int32_t DataVersion() override { return Version; }

private:
  // The walk over a parameter's sources as the data engine's: a nil source is a step with no value.
  class TWalk : public TGetParamState {
  public:
    TWalk(const std::vector<std::unique_ptr<TCustomVal>>& values, const std::vector<std::unique_ptr<TCustomVal>>& keys,
          const std::vector<bool>& strong)
        : values_(values), keys_(keys), strong_(strong) {}
    bool Next() override {
      Value = nullptr;
      Second = nullptr;
      if (next_ >= values_.size()) return false;
      current_ = next_++;
      Value = values_[current_].get();
      if (current_ < keys_.size()) Second = keys_[current_].get();
      return true;
    }
    bool IsActiveSource() const override { return current_ < strong_.size() && strong_[current_]; }
    void Finish() override {}

  private:
    const std::vector<std::unique_ptr<TCustomVal>>& values_;
    const std::vector<std::unique_ptr<TCustomVal>>& keys_;
    const std::vector<bool>& strong_;
    size_t next_ = 0;
    size_t current_ = 0;
  };

  void Record(const TListModifier* modifier) {
    if (modifier == nullptr) {
      Announced.push_back("no list modifier");
      return;
    }
    const std::string kind = modifier->Kind == lmkInsert ? "insert" : modifier->Kind == lmkDelete ? "delete" : "none";
    const std::string key = modifier->Key() == nullptr ? "-" : modifier->Key()->GetText();
    const std::string data = modifier->Data() == nullptr ? "-" : modifier->Data()->GetText();
    Announced.push_back((modifier->Announcement != 0 ? "contribution " : "") + kind + ":" + key + "/" + data);
  }
};

// The standard types as the global declaration, for the test's life.
class TStandardDeclaration {
public:
  TStandardDeclaration() {
    BuildStandardTypes(decl_);
    SetMDecl(&decl_);
  }
  ~TStandardDeclaration() { SetMDecl(nullptr); }
  TDeclaration& Decl() { return decl_; }
  TType* Type(int32_t IDT) { return decl_.TypeByID(IDT); }

private:
  TDeclaration decl_;
};

}  // namespace qx::test
