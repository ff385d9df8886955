// The derived properties of the declaration that the data engine reads on every value change, the
// system entities found by GUID and the consistency check of the model. Three walks over every
// type, attribute and socket: the first settles what each entity knows of itself and its
// neighbours, the second what needs the first's marks (groupings, sources across relations,
// reverse readiness, element counts spread along chains) and gathers the consistency check, the
// third binds the functionals and gives the sockets their element mode. The first walk steps
// through the model's slot tables and records what it walked; the other two follow the record.
#include <algorithm>
#include <exception>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/functionals/incoming_base.h"
#include "engine/functionals/outgoing_base.h"
#include "engine/incoming/additive_analytic.h"
#include "engine/incoming/ref_in_funcs.h"
#include "foundation/cells/errors.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/groupings.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/sortings.h"
#include "model/values/values.h"

namespace qx {

namespace {

// The incoming functionals that announce this behaviour bit go into their type's before-modify
// list, which the data engine runs before each change of an object of the type.
constexpr uint8_t kBeforeModifyOption = 2;
constexpr int32_t kBeforeModifyList = 2;
constexpr int32_t kGroupingParam = 5;
constexpr uint8_t kInactiveMark = 1;

bool Inherited(const TType* type, const TAttr* attr) { return type->Attrs->StateOf(attr->IDA) == amrsInherited; }
bool InheritedSocket(const TAttr* attr, const TSocket* socket) {
  return attr->Sockets->StateOf(socket->IDS) == srsInherited;
}
bool Inactive(const TAttr* attr, const TSocket* socket) {
  return attr != nullptr && socket != nullptr && (attr->Sockets->MarksOf(socket->IDS) & kInactiveMark) != 0;
}

// The functional of the kind that the socket feeds as an incoming one; nil for none.
TIncomingFunc* FedFunc(const TAttr* attr, const TSocket* socket) {
  if (attr == nullptr || socket == nullptr || socket->Code2 < 1 || socket->Code2 > 3) return nullptr;
  return dynamic_cast<TIncomingFunc*>(attr->FunctionalOfKind(socket->Code2));
}

// The declaration of the fed parameter; nil when the functional declares none there.
const TInParam* FedParam(const TIncomingFunc* func, int32_t param_no) {
  const TInFuncDecl* decl = func == nullptr ? nullptr : func->InDecl();
  if (decl == nullptr || param_no < 1 || param_no > decl->Params.Count()) return nullptr;
  return decl->Params.GetItem(param_no);
}

bool Flag(const TSocket* socket, int bit) { return socket != nullptr && socket->Flag(bit); }

// By the class itself rather than by its name, which would be demangled anew for every attribute
// of the check; a placeholder of a class the registry lacks answers with the name it was stored
// under, as StoredFuncClassName does.
bool IsAdditiveAnalytic(const TAttr* attr) {
  const TFunctional* func = attr == nullptr ? nullptr : attr->CalcFunc();
  if (func == nullptr) return false;
  const auto* fx = dynamic_cast<const TFuncEx*>(func);
  if (fx != nullptr && fx->IsPlaceholder()) return fx->StoredClassName == "TInFunc_AdditiveAnalytic";
  return typeid(*func) == typeid(TInFunc_AdditiveAnalytic);
}

// The last socket of the get chain from the socket's link 0 on, with its attribute; nil when the
// socket has no link 0.
TSocket* SourceEnd(int32_t idt, const TSocket* socket, TAttr*& attr) {
  TType* type = nullptr;
  return TMetaStructAlteration::GetChainEnd(idt, socket, type, attr);
}

// The last socket of the set chain from the socket, with its attribute.
TSocket* ConsumerEnd(int32_t idt, const TAttr* attr, const TSocket* socket, TAttr*& end_attr) {
  TSocket* end = nullptr;
  TType* end_type = nullptr;
  TMetaStructAlteration::SetChainEnd(idt, attr->IDA, socket->IDS, end, end_attr, end_type);
  return end;
}

// The walk of the pass, recorded by the first walk over the model and followed by the two after
// it: each own attribute (live, not inherited) in walk order with its live sockets, and for each
// own socket the ends of its chains, each found on first use. Stepping through the model's slot
// tables again reads types, slot records and holes spread all over the heap; on a large model
// each of those reads is a cache miss, and so is each step along a chain. The walks between
// record and replay change no slot and no link, so the record is what a new walk would find.
struct TWalkSocket {
  TSocket* socket = nullptr;
  bool own = false;  // not in an inherited slot
  bool consumer_known = false;
  bool source_known = false;
  TSocket* consumer = nullptr;
  TAttr* consumer_attr = nullptr;
  TSocket* source = nullptr;
  TAttr* source_attr = nullptr;
};

struct TWalkAttr {
  TType* type = nullptr;
  TAttr* attr = nullptr;
  size_t first = 0;  // its sockets in TPassWalk::Sockets
  size_t count = 0;
};

struct TPassWalk {
  std::vector<TWalkAttr> Attrs;
  std::vector<TWalkSocket> Sockets;

  void AddAttr(TType* type, TAttr* attr) { Attrs.push_back(TWalkAttr{type, attr, Sockets.size(), 0}); }
  // A socket of the attribute added last.
  TWalkSocket& AddSocket(TSocket* socket, bool own) {
    Sockets.push_back(TWalkSocket{});
    Sockets.back().socket = socket;
    Sockets.back().own = own;
    ++Attrs.back().count;
    return Sockets.back();
  }
  template <class F>
  void ForEachSocket(const TWalkAttr& a, F&& visit) {
    for (size_t i = a.first; i < a.first + a.count; ++i) visit(Sockets[i]);
  }

  static TSocket* Consumer(TWalkSocket& e, int32_t idt, const TAttr* attr, TAttr*& end_attr) {
    if (!e.consumer_known) {
      e.consumer = ConsumerEnd(idt, attr, e.socket, e.consumer_attr);
      e.consumer_known = true;
    }
    end_attr = e.consumer_attr;
    return e.consumer;
  }
  static TSocket* Source(TWalkSocket& e, int32_t idt, TAttr*& source_attr) {
    if (!e.source_known) {
      e.source = SourceEnd(idt, e.socket, e.source_attr);
      e.source_known = true;
    }
    source_attr = e.source_attr;
    return e.source;
  }
};

// The list-output mark of a socket of a list attribute; Ends, when given, holds its chain ends.
bool ListOutput(int32_t idt, const TAttr* attr, const TSocket* socket, TWalkSocket* ends) {
  if (socket->IsTransit()) return true;
  if (!socket->IsMain()) return false;
  TAttr* end_attr = nullptr;
  const TSocket* end = ends != nullptr ? TPassWalk::Consumer(*ends, idt, attr, end_attr)
                                       : ConsumerEnd(idt, attr, socket, end_attr);
  if (end == nullptr || Inactive(end_attr, end)) return false;
  const TInParam* param = FedParam(FedFunc(end_attr, end), end->Code1);
  if (param == nullptr || param->ParamList == 0) return false;
  if (socket->OutFunc() == nullptr) return true;
  const auto* out = dynamic_cast<const TOutgoingFunc*>(socket->OutFunc());
  const TOutFuncDecl* decl = out == nullptr ? nullptr : out->OutDecl();
  if (decl == nullptr) RaiseError("not assigned((Socket.OutFunc as TOutgoingFunc).Decl)");
  return decl->OutOption1 != 0;
}

// The element of the single array attribute across a relation step, seen from a get transport:
// the step's set socket is where the next socket's set link leads.
int32_t FarElement(const TSocket* socket) {
  if (!socket->IsTrpGet() || socket->GetS == nullptr) return 0;
  const TSocket* set = socket->GetS->SetS;
  const TAttr* across = socket->GetS->SetA;
  if (set == nullptr || !set->IsTrpSet() || across == nullptr || !across->IsSingle() || !across->PhysicFlag()) return 0;
  return set->Element;
}

void SpreadCount(TSocket* socket, int32_t count) {
  for (int guard = 0; socket != nullptr && guard < 256; ++guard, socket = socket->GetS)
    socket->TargetElemCount = std::max(socket->TargetElemCount, count);
}

// The model defects of one attribute that is not inherited, in the order the check reports them;
// for_each_socket(visit) calls visit with each live socket of the attribute in IDS order. Never
// raises.
template <class ForEachSocket>
void CheckAttr(const TType* type, const TAttr* attr, ForEachSocket&& for_each_socket,
               std::vector<std::string>& issues) {
  const auto issue = [&](const char* text) { issues.push_back(type->Name + "." + attr->FullName() + ": " + text); };
  const bool additive = IsAdditiveAnalytic(attr);
  if (additive && attr->KeyType == nullptr) issue("У аддитивной аналитики не задан ключ");
  for_each_socket([&](const TSocket* socket) {
    if (!socket->IsIn() || !socket->IsMain()) return;
    // The source end is walked to only where an issue depends on it. A broken chain is a defect
    // of its own: the check reports only what it can read, and a chain it cannot follow leaves
    // out the issues that need its end.
    const TSocket* source = nullptr;
    TAttr* source_attr = nullptr;
    bool source_read = false;
    if (attr->Store == 1 || additive) {
      try {
        source = SourceEnd(type->IDT, socket, source_attr);
        source_read = true;
      } catch (const std::exception&) {
      }
    }
    if (attr->Store == 4) issue("недопустимо входящее соединение у открытого контекста");
    if (source_read && attr->Store == 1 && Flag(source, kSocketSBit))
      issue("активный входящий источник у динамического атрибута");
    if (source_read && additive && source != nullptr && IsAdditiveAnalytic(source_attr) &&
        StoredFuncClassName(source->OutFunc()) != "TOutFunc_AdditiveAnalytic")
      issue("источник второго уровеня аддитивной аналитики построен некорректно");
    if ((attr->Store == 1 || attr->Store == 4) &&
        (socket->Flag(kSocketSBit) || socket->Flag(kSocketUBit) || socket->Flag(kSocketRBit)))
      issue("недопустимо исходящая активность (динамика или открытый контекст)");
  });
}

// The check's block on the constructor's log; nothing without issues.
void LogIssues(const std::vector<std::string>& issues) {
  if (issues.empty()) return;
  const TSysLog& log = MetaConstructorLog();
  log.Write("");
  log.Write(std::string(54, '+'));
  log.Write("ВНИМАНИЕ! Необходима/желательна корректировка метаданных ...");
  for (const std::string& line : issues) log.Write(line);
}

// The first pass's marks of a socket the attribute has of its own (not inherited).
void CacheOwnSocket(TType* type, TAttr* attr, TSocket* socket, TWalkSocket& ends, TFuncManager& funcs,
                    const TType* standard_class) {
  if (socket->IsOut() && (socket->IsMain() || socket->IsParam()) && socket->OutFunc() == nullptr)
    socket->SetOutFunc(funcs.CreateFunc(fkOutgoing, funcs.EqualityFuncIndex(attr->IsMulti(), false), 0, attr));
  socket->TargetElemCount = 0;
  socket->TargetHasElements = false;
  socket->SecondParam = false;
  const TSocket* main_link = socket->GetS;
  socket->SetStepMark =
      (socket->IsTrpSet() && socket->Flag(kSocketWholeArrayBit) && attr->IsSingle()) ||
      (socket->IsTrpGet() && TMetaConstructor::IsRelationList(attr) && TMetaConstructor::RelationMultiplicity(attr) > 1 &&
       TMetaConstructor::IsSortingAttr(socket->SetA) && main_link != nullptr && main_link->SetS != nullptr &&
       main_link->SetS->Element == 0);
  socket->FarElement = TMetaConstructor::IsRelationAttr(attr) ? FarElement(socket) : 0;
  socket->ReverseThroughList = socket->IsIn() && socket->IsMain() && socket->Flag(kSocketReverseBit) &&
                               TMetaStructAlteration::ChainHasMultiAttr(socket);
  socket->SuperObjectLink = type == standard_class && attr->IsSuperObjectRef() && socket->IDS == 1;
  if (socket->IsOut() && socket->IsMain()) {
    if (auto* out = dynamic_cast<TOutgoingFunc*>(socket->OutFunc())) {
      TAttr* end_attr = nullptr;
      const TSocket* consumer = TPassWalk::Consumer(ends, type->IDT, attr, end_attr);
      uint8_t bits = 0;
      if (socket->GetCtxS != nullptr) bits |= 1;
      if (socket->GetCtxS2 != nullptr) bits |= 2;
      if (consumer != nullptr && consumer->GetCtxS != nullptr) bits |= 4;
      out->OutFlags = static_cast<uint8_t>((out->OutFlags & ~7) | bits);
    }
  }
  socket->SourceActive = false;
  if (socket->IsIn() && !socket->IsConstant()) {
    TAttr* source_attr = nullptr;
    socket->SourceActive = Flag(TPassWalk::Source(ends, type->IDT, source_attr), kSocketSBit);
  }
}

// The grouping cache of an attribute computed by TInFunc_Direct: the group list, its element and
// key as the grouping at the main functional's grouping parameter names them (none without one).
void CacheDirectGrouping(TMetaConstructor& constructor, const TPassWalk& walk, const TWalkAttr& walked,
                         TInFunc_Direct& direct) {
  TType* type = walked.type;
  TAttr* attr = walked.attr;
  direct.GroupAttrID = 0;
  direct.GroupElement = 0;
  direct.GroupKeyAttrID = 0;
  direct.GroupPerElement = 0;
  direct.GroupSameElement = 0;
  for (size_t i = walked.first; i < walked.first + walked.count; ++i) {
    const TSocket* socket = walk.Sockets[i].socket;
    if (!socket->IsIn() || !socket->IsMain() || socket->Code1 != kGroupingParam || socket->GetS == nullptr)
      continue;
    std::unique_ptr<TGrouping> grouping =
        TGrouping::CreateFromSocket(*TSocketAddr::Create(type->IDT, attr->IDA, socket->IDS));
    TAttr* group_list = nullptr;
    const TType* group_class = grouping->GroupEnd(group_list);
    if (group_class == nullptr || !group_class->IsClass() || !group_list->IsMulti()) continue;
    direct.GroupAttrID = static_cast<uint16_t>(group_list->IDA);
    direct.GroupElement = grouping->GroupRoute->Last.Element;
    std::unique_ptr<TSorting> sorting = grouping->GroupSorting();
    const TSortingParam key = sorting == nullptr ? TSortingParam{} : sorting->Key();
    if (key.Attr != nullptr && TMetaConstructor::IsReferenceAttr(key.Attr)) {
      const int32_t opposite = constructor.OppositeAttrID(key.Type, key.Attr->IDA);
      direct.GroupKeyAttrID = static_cast<uint16_t>(opposite);
    }
    direct.GroupPerElement = grouping->KeyWholeArray() ? 1 : 0;
    direct.GroupSameElement = grouping->WholeArrayTarget() ? 1 : 0;
  }
}

// The second pass's marks of a socket: the source reached through the object attribute, and for a
// socket of the attribute's own the reverse readiness, the linked element counts spread along its
// links, the hierarchy source and whether an outgoing main socket emits.
void CacheSocketLinks(TType* type, TAttr* attr, TWalkSocket& ends) {
  TSocket* socket = ends.socket;
  if (socket->IsIn() && socket->IsMain()) {
    // As specified, a source whose main link comes from the attribute itself counts too.
    const TSocket* step = socket->GetS;
    if (step != nullptr && step->GetA != nullptr && step->GetA->IsObjectAttr() && step->SetS != nullptr &&
        step->SetS->SetStepMark)
      attr->SourceThroughObject = true;
  }
  if (!ends.own) return;
  if (socket->IsMain() && socket->GetCtxS2 != nullptr) socket->GetCtxS2->SecondParam = true;
  socket->ReverseReady = false;
  socket->HierarchySource = false;
  if (socket->IsIn() && socket->IsMain()) {
    TIncomingFunc* func = FedFunc(attr, socket);
    if (func != nullptr && dynamic_cast<TCalcIncomingFunc*>(func) != nullptr &&
        dynamic_cast<TLimitIncomingFunc*>(func) == nullptr) {
      const TInParam* param = FedParam(func, socket->Code1);
      TAttr* source_attr = nullptr;
      const TSocket* source = TPassWalk::Source(ends, type->IDT, source_attr);
      const auto* out = source == nullptr ? nullptr : dynamic_cast<const TOutgoingFunc*>(source->OutFunc());
      const TOutFuncDecl* out_decl = out == nullptr ? nullptr : out->OutDecl();
      socket->ReverseReady =
          param != nullptr && param->ParamOpt4 != 0 && out_decl != nullptr && out_decl->AcceptsReverse != 0;
    }
    const int32_t count = TMetaStructAlteration::MaxLinkedElementCount(attr, socket);
    socket->TargetElemCount = std::max(socket->TargetElemCount, count);
    if (count > 0) {
      SpreadCount(socket->GetS, count);
      SpreadCount(socket->GetCtxS, count);
      SpreadCount(socket->GetCtxS2, count);
    }
    socket->HierarchySource = socket->GetS != nullptr && socket->GetS->IsTransit() && socket->GetA != nullptr &&
                              socket->GetA->IsHierarchy;
  }
  if (socket->IsOut() && socket->IsMain() && socket->Flag(kSocketSBit)) {
    TAttr* end_attr = nullptr;
    const TSocket* end = TPassWalk::Consumer(ends, type->IDT, attr, end_attr);
    if (end != nullptr && Inactive(end_attr, end)) {
      socket->NoEmit = true;
    } else {
      const TIncomingFunc* func = FedFunc(end_attr, end);
      socket->NoEmit =
          func != nullptr && FedParam(func, end->Code1) != nullptr && !func->ParamTriggers(end->Code1);
    }
  } else {
    socket->NoEmit = false;
  }
}

}  // namespace

TAttr* TMetaConstructor::CachedOpposite(const TType* type, const TAttr* attr) {
  // The model's own one-ended references (the start-up's embedding of the users' local variables)
  // have no back connection to name a counterpart: they keep none. A counterpart the sockets name
  // but the model lacks is a broken model, which stops the pass.
  if (MainRefSocket(type, attr->IDA) == nullptr) return nullptr;
  TType* opposite_type = nullptr;
  return GetOppositeAttr(type, attr->IDA, opposite_type);
}

void TMetaConstructor::RecalcCachedProperties(bool mark_valid) {
  TDeclaration* decl = MDecl();
  if (decl == nullptr || decl->CachesReady) return;
  TTypes& types = *decl->Types;
  types.System.SystemClass16 = types.FindByGUID("{C5EC180E-A956-44DC-B9FE-FF3EDA9DEF60}");
  TFuncManager& funcs = FuncManager();
  TType* standard_class = types.StandardClassType();

  TPassWalk walk;
  std::vector<std::string> issues;
  // --- first pass ---
  for (TType* type = nullptr; decl->NextType(type);) {
    type->AtomClass = ValueEngine().AtomClassOf(type->IDT);
    type->HierarchyAttr = nullptr;
    type->ChildCount = 0;
    for (TType* child = nullptr; decl->NextChildType(type, child);) ++type->ChildCount;
    type->ClearIncomingFuncs();
    for (TAttr* attr = nullptr; type->NextAttr(attr);) {
      if (type->HierarchyAttr == nullptr && IsHierarchyAttr(attr) && RelationDirection(attr) == 0)
        type->HierarchyAttr = attr;
      for (uint8_t kind = 1; kind <= 3; ++kind) {
        auto* func = dynamic_cast<TIncomingFunc*>(attr->FunctionalOfKind(kind));
        if (func != nullptr && (func->Options() & kBeforeModifyOption) != 0)
          type->AddIncomingFunc(kBeforeModifyList, func);
      }
      if (Inherited(type, attr)) continue;
      walk.AddAttr(type, attr);
      attr->HasListElemSockets = false;
      attr->SourceThroughObject = false;
      attr->HasReverseSockets = false;
      attr->SetPairedAttr(IsRelationAttr(attr) ? CachedOpposite(type, attr) : nullptr);
      attr->IsHierarchy = IsHierarchyAttr(attr);
      attr->IsBackList = attr->IsMulti() && IsReferenceAttr(attr) && RelationDirection(attr) == 1;
      attr->IsMainKey = type->PrimaryAttr == attr;
      for (TSocket* socket = nullptr; attr->NextSocket(socket, 0);) {
        const bool own = !InheritedSocket(attr, socket);
        TWalkSocket* ends = &walk.AddSocket(socket, own);
        if (socket->Flag(kSocketReverseBit)) attr->HasReverseSockets = true;
        if (socket->IsOut() && attr->IsMulti()) {
          socket->ListElemWise = ListOutput(type->IDT, attr, socket, own ? ends : nullptr);
          if (socket->ListElemWise) attr->HasListElemSockets = true;
        } else {
          socket->ListElemWise = false;
        }
        if (own) CacheOwnSocket(type, attr, socket, *ends, funcs, standard_class);
      }
    }
  }

  // --- second pass ---
  for (const TWalkAttr& walked : walk.Attrs) {
    TType* type = walked.type;
    TAttr* attr = walked.attr;
    if (auto* direct = dynamic_cast<TInFunc_Direct*>(attr->CalcFunc())) CacheDirectGrouping(*this, walk, walked, *direct);
    walk.ForEachSocket(walked, [&](TWalkSocket& ends) { CacheSocketLinks(type, attr, ends); });
    // The consistency check of the end, gathered here while the attribute's sockets are still
    // in the cache: the walks before it change nothing the check reads.
    CheckAttr(
        type, attr,
        [&](auto&& visit) { walk.ForEachSocket(walked, [&](const TWalkSocket& e) { visit(e.socket); }); }, issues);
  }

  // --- third pass ---
  for (const TWalkAttr& walked : walk.Attrs) {
    for (uint8_t kind = 1; kind <= 3; ++kind)
      if (auto* func = dynamic_cast<TFuncEx*>(walked.attr->FunctionalOfKind(kind)))
        func->BindAttr(walked.type, walked.attr);
    walk.ForEachSocket(walked, [](TWalkSocket& e) {
      if (e.own) e.socket->TargetHasElements = e.socket->TargetElemCount > 0;
    });
  }

  FindSystemEntities();
  if (mark_valid) decl->CachesReady = true;
  LogIssues(issues);  // CheckConsistency(true), its issues gathered by the second walk
}

void TMetaConstructor::FindSystemEntities() {
  TDeclaration* decl = MDecl();
  if (decl == nullptr) return;
  TTypes& types = *decl->Types;
  TSystemEntities& s = types.System;
  const auto in = [](const TType* owner, const char* guid) -> TAttr* {
    return owner == nullptr ? nullptr : owner->FindAttrByGUID(guid);
  };
  TType* superclass = types.SuperclassType();
  s.UsersClass = types.FindByGUID("{EEFF6B86-A740-4C82-B4CE-B7D04E644032}");
  s.UserName = in(s.UsersClass, "{F5823C79-F64A-4F21-9BF6-30F0F4CF06EB}");
  s.UserPassword = in(s.UsersClass, "{169C5EE2-E754-4627-BFAA-C38835546F40}");
  s.UserAttr4 = in(s.UsersClass, "{933288D6-9EE0-461A-BBE8-1D90C23799A0}");
  s.DeletedObjectsTrash = in(superclass, "{E8E19616-FE21-442E-A2DD-0387C4F96712}");
  s.SuperclassAttr2 = in(superclass, "{BA3646FE-DD0F-40BF-B580-F85B9EC5AA4B}");
  s.LocalVarsClass = types.FindByGUID("{741162BB-3366-4247-BB31-4A8A34DE6A7C}");
  s.UserLocalVars = s.UsersClass != nullptr && s.LocalVarsClass != nullptr
                        ? in(s.UsersClass, "{27070BF3-5C2C-4D17-ADCC-1812BA9F392A}")
                        : nullptr;
  s.CurrentUser = in(superclass, "{445D15E0-EB5B-4602-BB8C-BE4CDEA23F10}");
  s.InternalDataClass = types.FindByGUID("{378AF85F-127F-438E-B388-60419E7F5BAF}");
  s.InternalID = in(s.InternalDataClass, "{A60C0900-B260-4E8E-8252-A7C1FBE8B91B}");
  s.InternalKeys = in(s.InternalDataClass, "{F6DE3836-DDD4-4333-97D6-C0D31A9D35FB}");
  s.InternalAttr3 = in(s.InternalDataClass, "{29753B7C-779B-4A1D-A108-70B0C7CC926A}");
  s.InternalAttr4 = in(s.InternalDataClass, "{C8F12884-0E92-4792-A573-D1249D4DE140}");
  s.SuperclassInternalData = in(superclass, "{FDA7BE1A-D91C-4AEC-B652-A935C811064D}");
  s.SystemClass16 = types.FindByGUID("{C5EC180E-A956-44DC-B9FE-FF3EDA9DEF60}");
}

void TMetaConstructor::CheckConsistency(bool write_log, bool& has_issues) {
  std::vector<std::string> issues;
  TDeclaration* decl = MDecl();
  for (TType* type = nullptr; decl != nullptr && decl->NextType(type);) {
    for (TAttr* attr = nullptr; type->NextAttr(attr);) {
      if (Inherited(type, attr)) continue;
      const auto each_socket = [attr](auto&& visit) {
        for (TSocket* socket = nullptr; attr->NextSocket(socket, 0);) visit(socket);
      };
      CheckAttr(type, attr, each_socket, issues);
    }
  }
  has_issues = !issues.empty();
  if (write_log) LogIssues(issues);
}

}  // namespace qx
