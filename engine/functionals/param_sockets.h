// The parameter sockets of an attribute and the routes that feed them, read from the declared model
// alone: what the data engine walks when it reads a parameter, and what a functional asks of its
// owner attribute when the metadata binds it.
#pragma once

#include <cstdint>

namespace qx {

class TAttr;
class TSocket;

// The socket feeds parameter param_index of the incoming place: an svIn socket of kind skMain whose
// Code2 is the place and Code1 the parameter.
bool IsParamSocketOf(const TSocket& socket, uint8_t place, int32_t param_index);
// The parameter sockets of an attribute: its live sockets that feed the place and parameter and
// whose element is 0 or the given one. NextParamSocket steps the cursor (nil starts) and answers
// false at the end.
bool NextParamSocket(uint8_t place, TSocket*& socket, int32_t param_index, int32_t element, const TAttr& attr);
// The last link reached by following the next links from the socket.
TSocket* RouteEnd(TSocket* socket);
// The attribute at the far end of the socket's route, with the element of the route's last link in
// out_element; the socket's own link attribute for a route of one link.
TAttr* RouteSourceAttr(TSocket& socket, int32_t& out_element);

}  // namespace qx
