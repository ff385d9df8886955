/*
 * Picks out, among an attribute's sockets, those that feed one parameter of a place, and follows a
 * socket's GetS links to the far end of its route.
 */
#include "engine/functionals/param_sockets.h"

#include "model/declared/decl_attrs.h"

namespace qx {

bool IsParamSocketOf(const TSocket& socket, uint8_t place, int32_t param_index) {
  return socket.Kind == skMain && socket.Vector == svIn && socket.Code1 == param_index && socket.Code2 == place;
}

bool NextParamSocket(uint8_t place, TSocket*& socket, int32_t param_index, int32_t element, const TAttr& attr) {
  while (attr.NextSocket(socket, 0xFF)) {
    if (!IsParamSocketOf(*socket, place, param_index)) continue;
    if (socket->Element == 0 || socket->Element == element) return true;
  }
  return false;
}

TSocket* RouteEnd(TSocket* socket) {
  while (socket != nullptr && socket->GetS != nullptr) socket = socket->GetS;
  return socket;
}

// GetA is read before each step, so it trails the last link: on a route of links a, b, c the
// answer is b's GetA with c's Element.
TAttr* RouteSourceAttr(TSocket& socket, int32_t& out_element) {
  TAttr* far_attr = socket.GetA;
  TSocket* last = &socket;
  while (last->GetS != nullptr) {
    far_attr = last->GetA;
    last = last->GetS;
  }
  out_element = last->Element;
  return far_attr;
}

}  // namespace qx
