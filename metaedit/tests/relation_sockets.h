// For tests that need relations the metadata constructor can answer for: the sockets a relation's
// back connection and a sorting's connection leave in the declaration, built by hand on attributes
// that already carry their relation descriptors (RelationDescriptor of om_startup.h). The sockets
// are owned by the attributes they are put on.
#pragma once

#include <cstdint>
#include <memory>

#include "model/declared/decl_attrs.h"

namespace qx::testing {

// A new base socket on the attribute.
inline TSocket* AddTestSocket(TAttr* on, uint8_t kind, uint8_t vector) {
  auto* socket = new TSocket;
  socket->Kind = kind;
  socket->Vector = vector;
  on->Sockets->AddSlot(srsBase, socket);
  return socket;
}

// Link 0 get, 1 set, 2 first and 3 second parameter.
inline void LinkTestSocket(TSocket* socket, int slot, TAttr* attr, TSocket* to) {
  switch (slot) {
    case 0: socket->GetA = attr, socket->GetS = to; break;
    case 1: socket->SetA = attr, socket->SetS = to; break;
    case 2: socket->GetCtxA = attr, socket->GetCtxS = to; break;
    default: socket->GetCtxA2 = attr, socket->GetCtxS2 = to; break;
  }
}

// The chain of a connection through one step: the target socket on the target attribute, the get
// step through the step attribute, the set step on the relation's direct end and the end socket on
// the "Объект" attribute (IDA 3) of the class the step leads to. Answers the end socket.
inline TSocket* AddTestChain(TAttr* target_attr, TAttr* step_attr, TAttr* direct, TAttr* object_attr) {
  TSocket* target = AddTestSocket(target_attr, skMain, svIn);
  TSocket* get = AddTestSocket(step_attr, skTrpGet, svOut);
  TSocket* set = AddTestSocket(direct, skTrpSet, svOut);
  TSocket* end = AddTestSocket(object_attr, skMain, svOut);
  LinkTestSocket(target, 0, step_attr, get);
  LinkTestSocket(get, 1, target_attr, target);
  LinkTestSocket(get, 0, object_attr, end);
  LinkTestSocket(set, 1, target_attr, target);
  LinkTestSocket(set, 0, object_attr, end);
  LinkTestSocket(end, 1, direct, set);
  return end;
}

// The back connection of a relation's second attribute (back) whose counterpart is direct: with it
// each end finds the other.
inline void AddTestBackConnection(TAttr* direct, TAttr* back, TAttr* object_attr) {
  AddTestChain(back, back, direct, object_attr);
}

// A sorting's connection over the base list, with the key (or the locker) attribute on link 2 of
// the end, whose outgoing functional decides which of the two it is.
inline void AddTestSortingConnection(TAttr* sort, TAttr* base_list, TAttr* direct, TAttr* object_attr,
                                     std::unique_ptr<TFunctional> out_func, TAttr* param, int32_t list_element = 0) {
  TSocket* end = AddTestChain(sort, base_list, direct, object_attr);
  end->SetS->Element = list_element;
  end->SetOutFunc(std::move(out_func));
  LinkTestSocket(end, 2, param, AddTestSocket(param, skParam, svOut));
}

}  // namespace qx::testing
