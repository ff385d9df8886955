// The links of sockets and the walks along their chains, the activity of source sockets (the mark
// byte of their slots) and the queries over sockets.
//
// A chain runs along the get links from a consumer's socket through the transports of relation
// steps to the socket at its source; the set links run back. Every walk is bounded: a finite chain
// meets each socket once (the step from a socket depends on the socket alone, and on the type only
// until the first get transport fixes it), so a walk longer than the declaration's socket slots
// runs round a loop, which only a damaged image holds.
#include <algorithm>
#include <memory>
#include <string>

#include "engine/functionals/incoming_base.h"
#include "engine/functionals/outgoing_base.h"
#include "engine/functionals/source_funcs.h"
#include "foundation/cells/errors.h"
#include "metaedit/alteration/struct_alteration.h"
#include "model/atoms/atoms_path.h"
#include "model/atoms/value_physic.h"
#include "model/values/modifiers.h"
#include "platform/classes.h"

namespace qx {

namespace {

// The socket slots of the declaration: every socket is in one of them at least.
int32_t CountSocketSlots() {
  const TDeclaration* d = MDecl();
  if (d == nullptr) return 0;
  int32_t count = 0;
  for (int32_t idt = 1; idt <= d->Types->Count(); ++idt) {
    const TType* type = d->TypeByID(idt);
    if (type == nullptr) continue;
    for (int32_t ida = 1; ida <= type->Attrs->Count(); ++ida) {
      const uint8_t state = type->Attrs->StateOf(ida);
      const TAttr* attr = type->Attrs->ByID(ida);
      if (attr != nullptr && (state == amrsBase || state == amrsRedefined)) count += attr->SocketCount();
    }
  }
  return count;
}

// Counts the steps of one walk and raises the algorithm error once they outnumber the socket
// slots. The slots are counted only when a walk grows past a length no sound chain reaches.
class TChainGuard {
public:
  explicit TChainGuard(const char* walk) : walk_(walk) {}
  void Step() {
    if (++steps_ <= kShortChain) return;
    if (limit_ < 0) limit_ = std::max(CountSocketSlots(), kShortChain);
    if (steps_ > limit_) RaiseAlgorithmError(std::string("цепочка сокетов замкнута в кольцо (") + walk_ + ")");
  }

private:
  static constexpr int32_t kShortChain = 64;
  const char* walk_;
  int32_t steps_ = 0;
  int32_t limit_ = -1;
};

bool HasUOrR(const TSocket* socket) { return socket->Flag(kSocketUBit) || socket->Flag(kSocketRBit); }

// The last socket along the get links (the socket itself when it has none).
const TSocket* LastOfGetChain(const TSocket* socket, const char* walk) {
  TChainGuard guard(walk);
  while (socket->GetS != nullptr) {
    guard.Step();
    socket = socket->GetS;
  }
  return socket;
}

// The sockets strictly between a socket and the end of its get (set) chain all have (none has)
// the flag.
bool InnerGetSocketsAllHave(const TSocket* socket, int bit) {
  TChainGuard guard("CanActivate");
  for (const TSocket* s = socket->GetS; s != nullptr && s->GetS != nullptr; s = s->GetS) {
    guard.Step();
    if (!s->Flag(bit)) return false;
  }
  return true;
}

bool InnerSetSocketsNoneHas(const TSocket* socket, int bit) {
  TChainGuard guard("CanActivate");
  for (const TSocket* s = socket->SetS; s != nullptr && s->SetS != nullptr; s = s->SetS) {
    guard.Step();
    if (s->Flag(bit)) return false;
  }
  return true;
}

// The parameter Index of the incoming functional; nil when its declaration has none.
const TInParam* ParamOf(const TIncomingFunc& func, int32_t index) {
  const TInFuncDecl* decl = func.InDecl();
  if (decl == nullptr || index < 1 || index > decl->Params.Count()) return nullptr;
  return decl->Params.GetItem(index);
}

int32_t ElementOf(const TSocket* socket) { return socket != nullptr ? socket->Element : 0; }

}  // namespace

// --- queries ---

bool TMetaStructAlteration::IsSourceSocket(const TSocket* socket) {
  return socket != nullptr && (socket->Kind == skMain || socket->Kind == skConstant) && socket->Vector == svIn;
}

bool TMetaStructAlteration::IsInnerClassRef(const TAttr* attr) {
  const TType* value_type = attr != nullptr ? attr->ValueType() : nullptr;
  return value_type != nullptr && value_type->IsClass() && !attr->IsOutside();
}

TSocket* TMetaStructAlteration::SocketByIDs(int32_t idt, int32_t ida, int32_t ids) {
  return SocketOfAttr(AttrOfType(ModelTypeOrNil(idt), ida), ids);
}

bool TMetaStructAlteration::PhysicAllowed(uint8_t physic, uint8_t mask) {
  if ((mask & 64) != 0) return false;
  switch (PhysicMultiplicity(physic)) {
    case 0:
      if ((mask & 32) == 0) return false;
      break;
    case 1:
    case 2:
      if ((mask & 16) == 0) return false;
      break;
    default:
      RaiseCaseError("Phys_Get_Element(AValPhys)");
  }
  return PhysicComplexity(physic) == vcInterval ? (mask & 4) != 0 : (mask & 8) != 0;
}

int32_t TMetaStructAlteration::MaxLinkedElementCount(const TAttr* attr, const TSocket* socket) {
  if (socket == nullptr) return 0;
  const auto count = [](const TAttr* a, const TSocket* s) {
    return a != nullptr && s != nullptr && s->Flag(kSocketWholeArrayBit) ? a->ElementCount : 0;
  };
  // From a link on along the get links; each socket is counted with the attribute that holds it.
  const auto chain = [&](const TAttr* a, const TSocket* s, bool with_set_links, const TAttr*& last_attr,
                         const TSocket*& last) {
    TChainGuard guard("MaxLinkedElementCount");
    int32_t top = 0;
    for (; s != nullptr; a = s->GetA, s = s->GetS) {
      guard.Step();
      top = std::max(top, count(a, s));
      if (with_set_links) top = std::max(top, count(s->SetA, s->SetS));
      last_attr = a;
      last = s;
    }
    return top;
  };
  const TAttr* last_attr = attr;
  const TSocket* last = socket;
  const TAttr* unused_attr = nullptr;
  const TSocket* unused = nullptr;
  int32_t top = count(attr, socket);
  top = std::max(top, chain(socket->GetA, socket->GetS, true, last_attr, last));
  top = std::max(top, chain(socket->GetCtxA, socket->GetCtxS, false, unused_attr, unused));
  top = std::max(top, chain(last->GetCtxA, last->GetCtxS, false, unused_attr, unused));
  return top;
}

bool TMetaStructAlteration::SocketMatchesEmbedPath(TType* type, TType* owner, const TAtomPath* path, int32_t ids,
                                                   int32_t ida) {
  if (path == nullptr || path->StepCount() == 0) RaiseError("(not assigned(AEmbed)) or (AEmbed.Len = 0)");
  const TSocket* socket = SocketOfAttr(AttrOfType(owner, ida), ids);
  if (socket == nullptr || socket->IsOut()) return false;
  switch (socket->Kind) {
    case skMain:
      break;
    case skParam:
    case skTrpGet:
    case skTrpSet:
    case skConstant:
      return false;
    default:
      RaiseCaseError("Socket.Kind");
  }
  const TSocket* first = nullptr;
  const TSocket* current = socket;
  for (int32_t step = 1; step <= path->StepCount(); ++step) {
    const TSocket* next = current->GetS;
    if (next == nullptr || !next->IsTransit()) return false;
    if (DeclEntityID(current->GetA) != static_cast<int32_t>(path->StepAttr(step))) return false;
    const TSocket* far = next->GetS;
    if (far == nullptr || far->SetS == nullptr || far->SetS->Element != path->StepElement(step)) return false;
    if (first == nullptr) first = next;
    current = next;
  }
  return first->SocketType == nullptr || (type != nullptr && type->ISA(first->SocketType));
}

// --- links and chains ---

namespace {

// One step along the get link (Get) or the set link: the transport of that direction leaves the
// type for its restriction type, else for its attribute's value type.
bool LinkStep(bool get, int32_t idt, int32_t ida, int32_t ids, int32_t& next_idt, int32_t& next_ida,
              int32_t& next_ids) {
  const TAttr* attr = AttrOfType(ModelTypeOrNil(idt), ida);
  const TSocket* socket = SocketOfAttr(attr, ids);
  if (socket == nullptr) return false;
  const TSocket* next = get ? socket->GetS : socket->SetS;
  if (next == nullptr) return false;
  if (socket->Kind > skConstant) RaiseCaseError("Socket.Kind");
  next_ida = DeclEntityID(get ? socket->GetA : socket->SetA);
  next_ids = next->IDS;
  next_idt = idt;
  if (socket->Kind == (get ? skTrpGet : skTrpSet)) {
    const TType* to = socket->SocketType;
    if (to == nullptr) to = attr->ValueType();
    next_idt = DeclEntityID(to);
  }
  return true;
}

void FollowChain(bool get, int32_t idt, int32_t ida, int32_t ids, int32_t& end_idt, int32_t& end_ida,
                 int32_t& end_ids) {
  TChainGuard guard(get ? "FollowGetChain" : "FollowSetChain");
  end_idt = idt;
  end_ida = ida;
  end_ids = ids;
  for (int32_t t = 0, a = 0, s = 0; LinkStep(get, end_idt, end_ida, end_ids, t, a, s);) {
    guard.Step();
    end_idt = t;
    end_ida = a;
    end_ids = s;
  }
}

}  // namespace

bool TMetaStructAlteration::GetStep(int32_t idt, int32_t ida, int32_t ids, int32_t& next_idt, int32_t& next_ida,
                                    int32_t& next_ids) {
  return LinkStep(true, idt, ida, ids, next_idt, next_ida, next_ids);
}

bool TMetaStructAlteration::SetStep(int32_t idt, int32_t ida, int32_t ids, int32_t& next_idt, int32_t& next_ida,
                                    int32_t& next_ids) {
  return LinkStep(false, idt, ida, ids, next_idt, next_ida, next_ids);
}

void TMetaStructAlteration::FollowGetChain(int32_t idt, int32_t ida, int32_t ids, int32_t& end_idt, int32_t& end_ida,
                                           int32_t& end_ids) {
  FollowChain(true, idt, ida, ids, end_idt, end_ida, end_ids);
}

void TMetaStructAlteration::FollowSetChain(int32_t idt, int32_t ida, int32_t ids, int32_t& end_idt, int32_t& end_ida,
                                           int32_t& end_ids) {
  FollowChain(false, idt, ida, ids, end_idt, end_ida, end_ids);
}

TSocket* TMetaStructAlteration::GetChainEnd(int32_t idt, const TSocket* socket, TType*& type, TAttr*& attr) {
  type = ModelTypeOrNil(idt);
  attr = nullptr;
  if (socket == nullptr || socket->GetA == nullptr || socket->GetS == nullptr) return nullptr;
  int32_t end_idt = 0;
  int32_t end_ida = 0;
  int32_t end_ids = 0;
  FollowGetChain(idt, socket->GetA->IDA, socket->GetS->IDS, end_idt, end_ida, end_ids);
  type = ModelTypeOrNil(end_idt);
  attr = AttrOfType(type, end_ida);
  return SocketOfAttr(attr, end_ids);
}

void TMetaStructAlteration::SetChainEnd(int32_t idt, int32_t ida, int32_t ids, TSocket*& socket, TAttr*& attr,
                                        TType*& type) {
  int32_t end_idt = 0;
  int32_t end_ida = 0;
  int32_t end_ids = 0;
  FollowSetChain(idt, ida, ids, end_idt, end_ida, end_ids);
  type = ModelTypeOrNil(end_idt);
  attr = AttrOfType(type, end_ida);
  socket = SocketOfAttr(attr, end_ids);
}

int32_t TMetaStructAlteration::ChainDirection(const TSocket* socket) {
  if (socket == nullptr || socket->IsConstant()) return 2;
  const TSocket* last = socket;
  bool marked = false;
  {
    TChainGuard guard("ChainDirection");
    for (const TSocket* s = socket; s != nullptr; s = s->GetS) {
      guard.Step();
      if (s->IsTransit() && HasUOrR(s)) marked = true;
      last = s;
    }
  }
  if (last->Flag(kSocketSBit)) return 0;
  if (marked) return 1;
  TChainGuard guard("ChainDirection");
  for (const TSocket* s = last->SetS; s != nullptr; s = s->SetS) {
    guard.Step();
    if (s->IsTransit() && HasUOrR(s)) return 1;
  }
  return 2;
}

bool TMetaStructAlteration::ChainHasMultiAttr(const TSocket* socket) {
  TChainGuard guard("ChainHasMultiAttr");
  for (const TSocket* s = socket; s != nullptr && s->GetS != nullptr; s = s->GetS) {
    guard.Step();
    if (s->GetS->IsTransit() && s->GetA != nullptr && s->GetA->IsMulti()) return true;
  }
  return false;
}

bool TMetaStructAlteration::ChainHasFlag0(const TSocket* socket) {
  TChainGuard guard("ChainHasFlag0");
  for (const TSocket* s = socket; s != nullptr; s = s->GetS) {
    guard.Step();
    if (s->Flag(kSocketWholeArrayBit)) return true;
  }
  return false;
}

// --- activity ---

void TMetaStructAlteration::RecalcSocketActivityNow(TType* type, int32_t ida, int32_t ids) {
  const TAttr* attr = AttrOfType(type, ida);
  const TSocket* socket = SocketOfAttr(attr, ids);
  if (socket == nullptr || socket->Code2 == 4 || !IsSourceSocket(socket)) return;
  // A type that shares its parent's attribute shares the marks with it, and they are the parent's to
  // set: ShouldBeActive answers true for such a type, so a copy made here would switch on a source
  // the parent switched off.
  if (type->Attrs->StateOf(ida) == amrsInherited) return;
  const bool active = ShouldBeActive(type, ida, ids);
  if (active == (attr->Sockets->MarksOf(ids) == 0)) return;
  OwnAttr(type, ida)->Sockets->SetMarks(ids, active ? 0 : 1);
}

void TMetaStructAlteration::RecalcSocketActivityTree(TType* type, int32_t ida, int32_t ids) {
  RecalcSocketActivity(type, ida, ids);
  for (TType* child = nullptr; NextChildType(type, child);) RecalcSocketActivity(child, ida, ids);
}

bool TMetaStructAlteration::ShouldBeActive(TType* type, int32_t ida, int32_t ids) {
  const TAttr* attr = AttrOfType(type, ida);
  const TSocket* socket = SocketOfAttr(attr, ids);
  if (socket == nullptr) return false;
  const bool base_socket = attr->Sockets->StateOf(ids) == srsBase;
  if (base_socket && type->Attrs->StateOf(ida) == amrsInherited) return true;
  const auto* func = dynamic_cast<const TIncomingFunc*>(attr->FunctionalOfKind(socket->Code2));
  if (func == nullptr) return false;
  if (!base_socket) {
    // A redefinition feeds the socket into a functional of the line of its origin's.
    const TType* origin = type->SocketDefiningType(ida, ids);
    const TAttr* origin_attr = AttrOfType(origin, ida);
    const TFunctional* origin_func = origin_attr != nullptr ? origin_attr->FunctionalOfKind(socket->Code2) : nullptr;
    if (origin_func == nullptr || !ObjectInheritsFrom(func, ClassTypeOf(origin_func))) return false;
  }
  if (!CanActivate(type, ida, ids)) return false;
  const TInParam* param = ParamOf(*func, socket->Code1);
  if (param->ParamMulti != 0) return true;
  for (int32_t other = 1; other <= attr->SocketCount(); ++other) {
    if (other == ids || attr->Sockets->MarksOf(other) != 0) continue;
    const TSocket* s = attr->Sockets->ByID(other);
    if (s == nullptr || s->Deleted || !s->IsMain() || !s->IsIn() || s->Code1 != socket->Code1 ||
        s->Code2 != socket->Code2)
      continue;
    if (!SourcesIndependent(type, ida, ids, other)) return false;
  }
  return true;
}

bool TMetaStructAlteration::CanActivate(TType* type, int32_t ida, int32_t ids) {
  const TAttr* attr = AttrOfType(type, ida);
  const TSocket* socket = SocketOfAttr(attr, ids);
  if (socket == nullptr) return false;
  TType* end_type = nullptr;
  TAttr* end_attr = nullptr;
  const TSocket* end = GetChainEnd(type->IDT, socket, end_type, end_attr);
  if (socket->Code2 == 4) {
    // The parameter number names an attribute by its declaration entity number.
    const auto* named = dynamic_cast<const TAttr*>(Decl().EntityByUID(static_cast<uint32_t>(socket->Code1)));
    return end_attr != nullptr && named != nullptr && TypesRelated(end_attr->ValueType(), named->ValueType());
  }
  const auto* func = dynamic_cast<const TIncomingFunc*>(attr->FunctionalOfKind(socket->Code2));
  const TInParam* param = func != nullptr ? ParamOf(*func, socket->Code1) : nullptr;
  if (param == nullptr) return false;
  const int32_t index = socket->Code1;
  const bool constant = socket->IsConstant();
  const auto* out = end != nullptr && !constant ? dynamic_cast<const TOutgoingFunc*>(end->OutFunc()) : nullptr;
  const TOutFuncDecl* out_decl = out != nullptr ? out->OutDecl() : nullptr;

  // 1. What the chain delivers.
  uint8_t delivered = 0;
  if (!socket->IsMain()) {
    const auto* source = dynamic_cast<const TSourceFunc*>(socket->SrcFunc());
    if (source == nullptr) return false;
    delivered = RepresentationFlags(source->ResultPhysic());
  } else if (out != nullptr) {
    delivered = out->ResultShapes();
  } else if (end_attr != nullptr) {
    delivered = RepresentationFlags(end_attr->Physic);
  } else {
    return false;
  }
  // 2. A reverse, iterative through a list on the way.
  const bool through_list = ChainHasMultiAttr(socket);
  if (socket->Flag(kSocketReverseBit) && (param->ParamOpt4 == 0 || (through_list && param->ParamOpt5 == 0)))
    return false;
  // 3. Several values where the parameter takes one.
  if (param->ParamMulti == 0) {
    if (through_list) return false;
    if (ChainHasFlag0(socket) && !(attr->PhysicFlag() && socket->Element == 0)) return false;
  }
  // 4. The link permissions: one that is missing binds the chain to the matching flag. A list on the
  // way into a parameter of several values is exempt: the connection's activity rule marks a list
  // step on its set side, and the wave brings each member's value over it (a sum over the lines).
  const int32_t direction = ChainDirection(socket);
  if ((direction == 0 || direction == 1) && !constant && !(through_list && param->ParamMulti != 0)) {
    const TSocket* last = LastOfGetChain(socket, "CanActivate");
    for (const auto& [granted, bit] : {std::pair{param->ParamOpt1, kSocketUBit}, std::pair{param->ParamOpt2, kSocketRBit}})
      if (granted == 0 && (!InnerGetSocketsAllHave(socket, bit) || !InnerSetSocketsNoneHas(last, bit))) return false;
  }
  // 5. The parameter's code, or the source's veto.
  if (direction == 1) {
    if (!func->ParamFlagA(index)) return false;
  } else if (direction == 0 && param->ParamOpt3 == 0 && out_decl != nullptr && out_decl->NoOldValue != 0) {
    return false;
  }
  // 6. The value type.
  if (!constant) {
    const TType* given = out != nullptr ? out->ResultType() : end_attr != nullptr ? end_attr->ValueType() : nullptr;
    const TType* wanted = func->ParamType(index);
    if (given == nullptr || wanted == nullptr) return false;
    if (wanted->IsClass() ? !TypesRelated(given, wanted) : !given->ISA(wanted)) return false;
  }
  // 7. The value flags and the list answer.
  if (!ShapesFit(delivered, func->ParamShapes(index))) return false;
  return func->ParamMode(index) != 1 || (!constant && out_decl != nullptr && out_decl->AllowsMulti != 0);
}

void TMetaStructAlteration::SetSocketActive(TType* type, int32_t ida, bool log, bool inactive, int32_t ids) {
  const TAttr* attr = AttrOfType(type, ida);
  if (!IsSourceSocket(SocketOfAttr(attr, ids))) {
    if (log) MetaStructAlterationLog().Write("сокет не является началом источника данных");
    return;
  }
  const uint8_t wanted = inactive ? 1 : 0;
  if (attr->Sockets->MarksOf(ids) == wanted) return;
  if (!inactive && !ShouldBeActive(type, ida, ids)) {
    if (log) MetaStructAlterationLog().Write("источник не может быть активирован");
    return;
  }
  CheckAlteration();
  OwnAttr(type, ida)->Sockets->SetMarks(ids, wanted);
  SetSocketActiveBelow(type, ida, inactive, ids);
}

void TMetaStructAlteration::SetSocketActiveBelow(TType* type, int32_t ida, bool inactive, int32_t ids) {
  const TAttr* shared = AttrOfType(type, ida);
  for (TType* child = nullptr; NextChildType(type, child);) {
    if (AttrOfType(child, ida) == shared)
      SetSocketActiveBelow(child, ida, inactive, ids);
    else
      SetSocketActive(child, ida, false, inactive, ids);
  }
}

bool TMetaStructAlteration::SourcesIndependent(TType* type, int32_t ida, int32_t ids1, int32_t ids2) {
  if (ids1 == ids2) RaiseError("AIDS1 = AIDS2");
  const TAttr* attr = AttrOfType(type, ida);
  const TSocket* s1 = SocketOfAttr(attr, ids1);
  const TSocket* s2 = SocketOfAttr(attr, ids2);
  if (!IsSourceSocket(s1)) RaiseError("not SocketIsSource(Socket1)");
  if (!IsSourceSocket(s2)) RaiseError("not SocketIsSource(Socket2)");
  if (attr->PhysicFlag() && s1->Element != s2->Element) return true;
  if (s1->IsConstant() || s2->IsConstant()) return false;
  TChainGuard guard("SourcesIndependent");
  for (const TSocket *c1 = s1, *c2 = s2;;) {
    guard.Step();
    if (c1->GetS == nullptr)
      RaiseAlgorithmError("выход из функции должен быть осуществлен до данной точки");
    const TSocket* n1 = c1->GetS;
    const TSocket* n2 = c2->GetS;
    if (n2 == nullptr || !n1->IsTransit() || !n2->IsTransit()) return false;
    if (n1->SocketType != nullptr && n2->SocketType != nullptr && !TypesRelated(n1->SocketType, n2->SocketType))
      return true;
    const TSocket* far1 = n1->GetS;
    const TSocket* far2 = n2->GetS;
    if (far1 == nullptr || far2 == nullptr || !IsInnerClassRef(far1->SetA) || !IsInnerClassRef(far2->SetA))
      return false;
    if (DeclEntityID(c1->GetA) != DeclEntityID(c2->GetA) || ElementOf(far1->SetS) != ElementOf(far2->SetS))
      return true;
    c1 = n1;
    c2 = n2;
  }
}

}  // namespace qx
