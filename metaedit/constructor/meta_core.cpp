/*
 * Answers questions about reference attributes by reading their relation descriptor and walking
 * their sockets. The path runs from an attribute to its main reference socket, through that
 * socket's links to the opposite attribute and, for GetBackAttr, through the same search once more
 * from the other side. RequireAttr turns a failed lookup into an error, so the code after it works
 * on a non-null attribute. The family queries first collect a type with its descendants and then
 * take a maximum over them.
 */
#include "metaedit/constructor/meta_core.h"

#include <algorithm>
#include <vector>

#include "foundation/cells/errors.h"
#include "model/om/om_startup.h"

namespace qx {

namespace {

bool IsObjectLink(const TAttr* attr) { return attr != nullptr && attr->IsObjectAttr(); }

// The socket's candidacy as the main reference socket of the attribute. On the direct end the get
// step of the attribute's own back connection (present when both ends are connected) also leads to
// an "Объект" attribute, but back to the attribute itself, which is never its own counterpart.
bool IsMainRefCandidate(const TSocket* socket, const TAttr* attr, bool backward) {
  if (backward) {
    if (!socket->IsMain() || !socket->IsIn()) return false;
    const TSocket* fetch = socket->LinkSocket(0);
    return fetch != nullptr && IsObjectLink(fetch->LinkAttr(0));
  }
  // A null link-1 attribute passes the inequality but fails IsRelationAttr, because RelationBytes
  // gives zeros for null and role 0 is not a relation end.
  return socket->IsTransit() && IsObjectLink(socket->LinkAttr(0)) && socket->LinkAttr(1) != attr &&
         TMetaCore::IsRelationAttr(socket->LinkAttr(1));
}

void CollectFamily(TType* type, std::vector<TType*>& family) {
  // The test comes before the recursion, so a type reached through two parents is listed once:
  // with A over B and C, and D under both, the order is A, B, D, C when B comes first.
  if (std::find(family.begin(), family.end(), type) != family.end()) return;
  family.push_back(type);
  for (TType* child = nullptr; NextChildType(type, child);) CollectFamily(child, family);
}

int32_t FamilyMax(TType* type, int32_t (TType::*count)() const) {
  // Starting at 0 makes 0 the lower bound; family counts of 4, 9 and 6 give 9.
  int32_t most = 0;
  for (const TType* t : TMetaCore::TypeFamily(type)) most = std::max(most, (t->*count)());
  return most;
}

}  // namespace

const TSysLog& MetaConstructorLog() {
  static const TSysLog log("omMetaConstructor");
  return log;
}

TMetaStructAlteration& StructAlteration() {
  auto* alteration = dynamic_cast<TMetaStructAlteration*>(MetaAlteration());
  // The cast also yields null when the installed object is of another class, so this one test
  // covers both cases.
  if (alteration == nullptr) RaiseError("сессии изменения метаданных не подключены");
  return *alteration;
}

std::array<uint8_t, 4> TMetaCore::RelationBytes(const TAttr* attr) {
  if (attr == nullptr) return {};
  // The mask drops the upper half of X1. A descriptor of 0x01010302 splits into multiplicity 2,
  // kind 3, direction 1 and role 1, lowest byte first.
  const auto descriptor = static_cast<uint32_t>(attr->X1 & 0xFFFFFFFF);
  return {static_cast<uint8_t>(descriptor), static_cast<uint8_t>(descriptor >> 8),
          static_cast<uint8_t>(descriptor >> 16), static_cast<uint8_t>(descriptor >> 24)};
}

bool TMetaCore::IsReferenceAttr(const TAttr* attr) {
  if (attr == nullptr) return false;
  return attr->PairedAttr != nullptr || (attr->X1 & 0xFFFFFFFF) != 0;
}

TAttr* TMetaCore::RequireAttr(const TType* type, int32_t ida) {
  TAttr* attr = AttrOfType(type, ida);
  if (attr == nullptr) RaiseError("Атрибут не найден");
  return attr;
}

TSocket* TMetaCore::MainRefSocket(const TType* type, int32_t ida) {
  const TAttr* attr = RequireAttr(type, ida);
  if (!IsReferenceAttr(attr)) RaiseError("атрибут не является ссылочным");
  const bool backward = RelationDirection(attr) != 0;
  TSocket* first = nullptr;
  TSocket* socket = nullptr;
  while (attr->NextSocket(socket, 0)) {
    if (!IsMainRefCandidate(socket, attr, backward)) continue;
    // A candidate in a base slot ends the search even if an earlier one was remembered: candidates
    // in an inherited and then a base slot give the second, two inherited ones give the first.
    if (attr->Sockets->StateOf(socket->IDS) == srsBase) return socket;
    if (first == nullptr) first = socket;
  }
  return first;
}

int32_t TMetaCore::OppositeAttrID(const TType* type, int32_t ida) {
  const TAttr* attr = RequireAttr(type, ida);
  if (!IsReferenceAttr(attr)) RaiseError("атрибут не является ссылочным");
  const TSocket* main = MainRefSocket(type, ida);
  if (main == nullptr) return 0;
  const TAttr* opposite = nullptr;
  if (RelationDirection(attr) != 0) {
    // Target socket -> get step -> the "Объект" end, whose set side is the counterpart.
    const TSocket* step = main->LinkSocket(0);
    const TSocket* end = step == nullptr ? nullptr : step->LinkSocket(0);
    opposite = end == nullptr ? nullptr : end->LinkAttr(1);
  } else {
    // On this side IsMainRefCandidate has already required link 1 to be a relation attribute other
    // than the starting one.
    opposite = main->LinkAttr(1);
  }
  return opposite == nullptr ? 0 : opposite->IDA;
}

int32_t TMetaCore::OppositeAttrIDByIDT(int32_t idt, int32_t ida) {
  return OppositeAttrID(ModelTypeOrNil(idt), ida);
}

int32_t TMetaCore::OppositeAttrIDByAddr(const TAttrAddr& addr) {
  return OppositeAttrID(addr.ResolveType(), addr.AttrKey());
}

TAttr* TMetaCore::GetOppositeAttr(const TType* type, int32_t ida, TType*& opposite_type) {
  // Cleared first and set only on success, so a caller that catches the error finds null here and
  // not a stale type.
  opposite_type = nullptr;
  const int32_t opposite_ida = OppositeAttrID(type, ida);
  TType* value_type = RequireAttr(type, ida)->ValueType();
  TAttr* opposite = opposite_ida == 0 ? nullptr : AttrOfType(value_type, opposite_ida);
  if (opposite == nullptr) RaiseError("Оппозитный атрибут не получен");
  opposite_type = value_type;
  return opposite;
}

bool TMetaCore::HasHierarchyAttr(const TType* type, TAttr*& attr, TAttr*& other) {
  attr = other = nullptr;
  if (type == nullptr) return false;
  for (TAttr* a = nullptr; type->NextAttr(a);) {
    if (!IsRelationAttr(a) || !IsHierarchyAttr(a)) continue;
    attr = a;
    // Role 1 makes the descriptor non-zero, so an attribute that got this far counts as a
    // reference and OppositeAttrID cannot raise its non-reference error.
    const int32_t opposite_ida = OppositeAttrID(type, a->IDA);
    other = opposite_ida == 0 ? nullptr : AttrOfType(a->ValueType(), opposite_ida);
    return true;
  }
  return false;
}

TAttr* TMetaCore::GetOppositeAttrByAddr(const TAttrAddr& addr) {
  TType* opposite_type = nullptr;
  return GetOppositeAttr(addr.ResolveType(), addr.AttrKey(), opposite_type);
}

TAttr* TMetaCore::GetBackAttr(const TType* type, int32_t ida) {
  TType* opposite_type = nullptr;
  const TAttr* opposite = GetOppositeAttr(type, ida, opposite_type);
  // The second hop starts in the counterpart's type, but its answer is looked up in the starting
  // type. Unlike GetOppositeAttr, a failed last lookup is handed back to the caller and not
  // raised.
  return AttrOfType(type, OppositeAttrID(opposite_type, opposite->IDA));
}

TType* TMetaCore::RequireType(int32_t idt) {
  TType* type = ModelTypeOrNil(idt);
  if (type == nullptr) RaiseError("Тип не найден");
  return type;
}

std::vector<TType*> TMetaCore::TypeFamily(TType* type) {
  std::vector<TType*> family;
  CollectFamily(type, family);
  return family;
}

int32_t TMetaCore::FamilyAttrCount(TType* type) { return FamilyMax(type, &TType::AttrCount); }
int32_t TMetaCore::FamilyResourceCount(TType* type) { return FamilyMax(type, &TType::ResourceCount); }

}  // namespace qx
