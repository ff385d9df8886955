// Small models for the data engine's tests and benchmarks: the standard types, a class "Док" with
// the system attributes (IDA 1 type, IDA 2 deleted flag) and whatever attributes and sockets a test
// adds, with the run-time bytes the metadata constructor would compute (main key, socket targets,
// element-wise list sockets, filters) set by hand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/data_engine.h"
#include "model/atoms/value_physic.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/values/list_values.h"
#include "model/tests/standard_types.h"

namespace qx::test {

// What a socket emits on and how the wave reaches its receivers.
struct TSocketSpec {
  uint8_t Kind = skMain;
  uint8_t Vector = svOut;
  bool OnUnset = false;
  bool OnSet = false;
  bool OnReset = false;
  int32_t Element = 0;
  bool SameElement = false;
  bool ListElemWise = false;
  bool NoEmit = false;
  bool TargetHasElements = false;
  int32_t TargetElemCount = 0;
};

class TEngineModel {
public:
  TEngineModel() {
    BuildStandardTypes(decl_);
    root_ = decl_.TypeByID(kIDTClassRoot);
    AddAttr(root_, "Тип", Std(kIDTNumber));
    AddAttr(root_, "Удален", Std(kIDTLogic));
    doc_ = AddType("Док", tkcClass, root_);
  }
  TEngineModel(const TEngineModel&) = delete;
  TEngineModel& operator=(const TEngineModel&) = delete;

  TDeclaration& Decl() { return decl_; }
  TType* Std(int32_t idt) { return decl_.TypeByID(idt); }
  TType* Doc() const { return doc_; }
  TType* Root() const { return root_; }

  TType* AddType(const std::string& name, uint8_t kind, TType* parent) {
    return test::AddTestType(decl_, name, kind, parent);
  }
  static TAttr* AddAttr(TType* type, const std::string& name, TType* value_type, uint8_t physic = PhysicSingle,
                        uint8_t store = 0) {
    return test::AddTestAttr(type, name, value_type, physic, store);
  }
  static TSocket* AddSocket(TAttr* attr, const TSocketSpec& spec) {
    auto* socket = new TSocket;
    socket->Kind = spec.Kind;
    socket->Vector = spec.Vector;
    socket->Element = spec.Element;
    socket->SetFlag(kSockEmitOnUnset, spec.OnUnset);
    socket->SetFlag(kSockEmitOnSet, spec.OnSet);
    socket->SetFlag(kSockEmitOnReset, spec.OnReset);
    socket->SetFlag(kSockSameElement, spec.SameElement);
    socket->ListElemWise = spec.ListElemWise;
    socket->NoEmit = spec.NoEmit;
    socket->TargetHasElements = spec.TargetHasElements;
    socket->TargetElemCount = spec.TargetElemCount;
    attr->Sockets->AddSlot(srsBase, socket);
    return socket;
  }
  // A main socket emitting in wpSet; a parameter or transit socket emitting on unset and reset.
  static TSocket* AddMain(TAttr* attr) { return AddSocket(attr, {.Kind = skMain, .OnSet = true}); }
  static TSocket* AddParam(TAttr* attr) {
    return AddSocket(attr, {.Kind = skParam, .OnUnset = true, .OnReset = true});
  }
  static TSocket* AddTrigger(TAttr* attr) {
    return AddSocket(attr, {.Kind = skTrpGet, .OnUnset = true, .OnReset = true});
  }
  // A calculation reading other objects: the reader's socket of parameter 1 of place 2 of total goes
  // over forward (the reader's references) to source on the objects referred to; a change of source
  // comes back over back (the objects' references to their readers). Answers the reader's socket.
  static TSocket* AddCrossRoute(TAttr* total, TAttr* forward, TAttr* source, TAttr* back) {
    TSocket* out = AddMain(source);
    TSocket* link = AddSocket(forward, {.Kind = skTrpGet, .Vector = svIn});
    link->GetS = out;
    link->GetA = source;
    TSocket* in = AddSocket(total, {.Kind = skMain, .Vector = svIn});
    in->Code1 = 1;
    in->Code2 = 2;
    in->GetS = link;
    in->GetA = forward;
    TSocket* back_link = AddSocket(back, {.Kind = skTrpSet});
    back_link->SetS = in;
    back_link->SetA = total;
    out->SetS = back_link;
    out->SetA = back;
    return in;
  }

private:
  TDeclaration decl_;
  TType* root_ = nullptr;
  TType* doc_ = nullptr;
};

inline std::unique_ptr<TAtomVal> Number(double x) { return std::make_unique<TAtomVal>(TAtomFloat::CreateFrom(x)); }
inline std::unique_ptr<TAtomVal> Text(const std::string& text) {
  return std::make_unique<TAtomVal>(TAtomString::CreateFrom(text));
}
inline std::unique_ptr<TAtomVal> Logic(bool truth) { return std::make_unique<TAtomVal>(TAtomLogic::CreateFrom(truth)); }

// The objects a list attribute of the stored object refers to, in the list's order; inside a block.
inline std::vector<TIDO> Listed(TIDO ido, const TAttr& attr) {
  std::unique_ptr<TCustomVal> read = TStructVal::CreateByID(ido)->ReadAttr(attr.IDA, 0);
  auto* list = dynamic_cast<TListVal*>(read.get());
  std::vector<TIDO> entries;
  for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
    list->SetPosition(i);
    entries.push_back(static_cast<const TAtomDataAddr*>(list->CurrentValue())->ObjectID());
  }
  if (list != nullptr) list->Release();
  return entries;
}

}  // namespace qx::test
