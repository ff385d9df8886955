/*
 * Edits sockets through TVSocket, a detached copy of a socket's properties, and manages the
 * reverse flag on top of it. A copy is either bound to an existing socket or new for an attribute;
 * IsNew decides whether Write creates a slot or overwrites the stored properties. AssignReverse
 * asks CanAssignReverse for permission and FindReverseSocket for the present holder, then changes
 * flags through bound copies inside a saved session. SocketText only reads, giving a one-line
 * description of a socket and its chain's far end.
 */
#include "metaedit/constructor/sockets.h"

#include <string>

#include "engine/functionals/incoming_base.h"
#include "engine/functionals/outgoing_base.h"
#include "foundation/cells/errors.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/meta_constructor.h"
#include "platform/format.h"

namespace qx {

// The properties exist from the start, because Refresh and Write dereference them without a test.
TVSocket::TVSocket() : props_(std::make_unique<TSocketProps>()) {}
TVSocket::~TVSocket() = default;

std::unique_ptr<TVSocket> TVSocket::CreateFromAddr(const TSocketAddr& addr, bool read_now) {
  auto copy = std::make_unique<TVSocket>();
  copy->Bind(addr, read_now);
  return copy;
}

// Only the attribute is known at this point. The socket address stays null until Write gets one
// from the constructor, so LiveSocket gives null before that.
std::unique_ptr<TVSocket> TVSocket::CreateNew(const TAttrAddr& attr) {
  auto copy = std::make_unique<TVSocket>();
  copy->IsNew = true;
  copy->attr_addr_ = TAttrAddr::CreateFromKeys(attr.TypeKey(), attr.AttrKey());
  return copy;
}

void TVSocket::Bind(const TSocketAddr& addr, bool read_now) {
  socket_addr_ = TSocketAddr::Create(addr.TypeKey(), addr.AttrKey(), addr.SocketKey());
  attr_addr_ = TAttrAddr::CreateFromKeys(addr.TypeKey(), addr.AttrKey());
  if (read_now) Refresh();
  // From here on Write updates the addressed socket instead of creating another.
  IsNew = false;
}

TSocket* TVSocket::LiveSocket() const { return socket_addr_ == nullptr ? nullptr : socket_addr_->ResolveSocket(); }

void TVSocket::Refresh() {
  const TSocket* socket = LiveSocket();
  // Raised for a copy that has no address yet as well as for an address that no longer resolves.
  if (socket == nullptr) RaiseError("Сокет не найден");
  props_->Capture(*socket);
}

void TVSocket::Write() {
  if (IsNew) {
    // CreateSocketSlot chooses the number, and keeping the returned address lets LiveSocket find
    // the new socket afterwards.
    socket_addr_ = RequireMetaConstructor().CreateSocketSlot(attr_addr_->TypeKey(), attr_addr_->AttrKey(), *props_);
    return;
  }
  StructAlteration().SetSocketProps(socket_addr_->TypeKey(), socket_addr_->AttrKey(), socket_addr_->SocketKey(),
                                    *props_);
}

void TVSocket::DeleteEntity() {
  if (LiveSocket() == nullptr) RaiseError("Сокет не найден");
  StructAlteration().DeleteSocket(TMetaConstructor::RequireType(socket_addr_->TypeKey()), socket_addr_->AttrKey(),
                                  false, socket_addr_->SocketKey());
}

// --- the constructor's socket operations ---

namespace {

TSocket* RequireSocket(const TType* type, int32_t ida, int32_t ids) {
  TSocket* socket = SocketOfAttr(AttrOfType(type, ida), ids);
  if (socket == nullptr) RaiseError("Сокет не найден");
  return socket;
}

// The reverse flag of the socket set or cleared through a bound copy.
void ApplyReverse(int32_t idt, int32_t ida, int32_t ids, bool reverse) {
  // The copy must be read first: Write stores the whole property set, so an unread copy would
  // overwrite the socket's other properties with defaults.
  std::unique_ptr<TVSocket> copy = TVSocket::CreateFromAddr(*TSocketAddr::Create(idt, ida, ids), true);
  copy->Props().Reverse = reverse;
  copy->Apply();
}

}  // namespace

std::unique_ptr<TSocketAddr> TMetaConstructor::CreateSocketSlot(int32_t idt, int32_t ida, const TSocketProps& props) {
  TType* type = RequireType(idt);
  // Called for its check alone, before a number is worked out for the attribute.
  RequireAttr(type, ida);
  TMetaStructAlteration& alt = StructAlteration();
  // The new number is one above the attribute's maximum: if MaxSocketCount gives 3, the socket
  // becomes 4.
  return alt.CreateSocket(idt, ida, alt.MaxSocketCount(type, ida) + 1, props);
}

void TMetaConstructor::StoreSocket(int32_t idt, int32_t ida, const TSocketProps& props, int32_t ids) {
  // The result is dropped; the call is there to raise an error when the socket does not exist.
  RequireSocket(RequireType(idt), ida, ids);
  StructAlteration().SetSocketProps(idt, ida, ids, props);
}

// Tests run from the socket itself to its parameter and then to the far end of its chain, and the
// first failure decides the reason. On success the reason is left untouched. A missing socket
// raises an error instead of returning false.
bool TMetaConstructor::CanAssignReverse(int32_t idt, int32_t ida, std::string& reason, int32_t ids) {
  TType* type = RequireType(idt);
  const TAttr* attr = RequireAttr(type, ida);
  const TSocket* socket = RequireSocket(type, ida, ids);
  const auto refuse = [&reason](const char* text) {
    reason = text;
    return false;
  };
  if (socket->Kind != skMain || socket->Vector != svIn) return refuse("только для входящего main сокета");
  if (socket->Code2 != 2) return refuse("только для Calc функции");
  const auto* func = dynamic_cast<const TIncomingFunc*>(attr->FunctionalOfKind(2));
  const auto* decl = func == nullptr ? nullptr : dynamic_cast<const TInFuncDecl*>(func->Decl);
  // Parameter numbers start at 1, so with three parameters a Code1 of 0 or 4 gives null. That
  // null, like a failed cast above, ends in the refusal below.
  const TInParam* param =
      decl != nullptr && socket->Code1 >= 1 && socket->Code1 <= decl->Params.Count() ? decl->Params.GetItem(socket->Code1)
                                                                                     : nullptr;
  if (param == nullptr || param->ParamOpt4 == 0) return refuse("параметр не может отработать реверс");
  TType* end_type = nullptr;
  TAttr* end_attr = nullptr;
  const TSocket* end = StructAlteration().GetChainEnd(idt, socket, end_type, end_attr);
  // A chain with no end, or an end without a suitable outgoing functional, falls through as null
  // and is refused with the same message.
  const auto* out = end == nullptr ? nullptr : dynamic_cast<const TOutgoingFunc*>(end->OutFunc());
  const TOutFuncDecl* out_decl = out == nullptr ? nullptr : out->OutDecl();
  if (out_decl == nullptr || out_decl->AcceptsReverse == 0)
    return refuse("исходящий функционал не может принять реверс");
  // A chain through a multi attribute asks more of the parameter: ParamOpt5 in addition to
  // ParamOpt4.
  if (TMetaStructAlteration::ChainHasMultiAttr(socket) && param->ParamOpt5 == 0)
    return refuse("путь к источнику идет через списковый транспорт, но параметр не поддерживает итеративный реверс");
  return true;
}

TSocket* TMetaConstructor::FindReverseSocket(const TAttr* attr, int32_t element) {
  if (attr == nullptr) return nullptr;
  TSocket* found = nullptr;
  TSocket* socket = nullptr;
  // The walk starts from null, and NextSocket moves the pointer on at each turn.
  while (attr->NextSocket(socket, 0)) {
    if (socket->Deleted || !socket->Flag(kSocketReverseBit)) continue;
    // An element-0 socket matches whatever element is asked for; any other must match exactly.
    // Asking for 3 accepts sockets of elements 0 and 3 and skips one of element 2.
    if (socket->Element != 0 && socket->Element != element) continue;
    found = socket;
    // When PhysicFlag is set, an element-0 match is only provisional: the search goes on for a
    // socket of the exact element, which wins. If there is none, the last element-0 match is
    // returned. Without PhysicFlag the first match ends the search.
    if (socket->Element != 0 || !attr->PhysicFlag()) break;
  }
  return found;
}

void TMetaConstructor::AssignReverse(int32_t idt, int32_t ida, int32_t ids) {
  TType* type = RequireType(idt);
  const TAttr* attr = RequireAttr(type, ida);
  const TSocket* socket = RequireSocket(type, ida, ids);
  // A socket that already has the flag, or may not have it, is only logged; no session is opened
  // and no error raised.
  if (socket->Flag(kSocketReverseBit)) {
    MetaConstructorLog().Write("сокет уже реверсный");
    return;
  }
  std::string reason;
  if (!CanAssignReverse(idt, ida, reason, ids)) {
    MetaConstructorLog().Write("реверс не может быть назначен сокету ... " + reason);
    return;
  }
  // Copied before the session starts, so the code inside does not read the socket while its
  // properties are being rewritten.
  const int32_t element = socket->Element;
  InSavedSession([&](TMetaStructAlteration&) {
    // An array's element-0 sockets serve every element: they keep their flag beside the socket of
    // one element, and several of them may carry it.
    const TSocket* other = FindReverseSocket(attr, element);
    // The old holder is cleared before the new one is set. If socket 2 of a plain attribute has
    // the flag and socket 5 is to get it, 2 is cleared first and then 5 is marked.
    if (other != nullptr && !(other->Element == 0 && attr->PhysicFlag())) ApplyReverse(idt, ida, other->IDS, false);
    ApplyReverse(idt, ida, ids, true);
  });
}

void TMetaConstructor::ClearReverse(int32_t idt, int32_t ida, int32_t ids) {
  const TSocket* socket = RequireSocket(RequireType(idt), ida, ids);
  if (!socket->Flag(kSocketReverseBit)) {
    MetaConstructorLog().Write("сокет не обладает признаком реверса");
    return;
  }
  InSavedSession([&](TMetaStructAlteration&) { ApplyReverse(idt, ida, ids, false); });
}

void TMetaConstructor::SocketText(int32_t idt, int32_t ida, std::string& text, int32_t ids) {
  TType* type = RequireType(idt);
  const TSocket* socket = RequireSocket(type, ida, ids);
  const char* kind = nullptr;
  switch (socket->Kind) {
    case skMain:
      kind = "основн";
      break;
    case skParam:
      kind = "контекст";
      break;
    case skTrpGet:
    case skTrpSet:
      kind = "трансп";
      break;
    case skConstant:
      // A constant has no direction or far end to show, so the text is complete here.
      text = "конст";
      return;
    default:
      RaiseCaseError("Socket.Kind");
  }
  std::string flags;
  if (socket->Flag(kSocketSBit)) flags += "S";
  if (socket->Flag(kSocketUBit)) flags += "U";
  if (socket->Flag(kSocketRBit)) flags += "R";
  const char* vector = socket->Vector == svOut ? "->" : socket->Vector == svIn ? "<-" : "?";
  std::string far;
  TSocket* end = nullptr;
  TAttr* end_attr = nullptr;
  TType* end_type = nullptr;
  StructAlteration().SetChainEnd(idt, ida, ids, end, end_attr, end_type);
  // Unless socket, attribute and type were all found, the far part stays empty and the rest of the
  // line is still written.
  if (end != nullptr && end_attr != nullptr && end_type != nullptr)
    far = Format("соединение к: [%s.%s.%d] ", end_type->Name, end_attr->FullName(), end->Element);
  text = Format("%2d %s %s %s %s", socket->Element, std::string(kind), flags, std::string(vector), far);
  if (socket->Deleted) text = "[DELETED]! " + text;
}

}  // namespace qx
