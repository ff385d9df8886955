// Socket editing: TVSocket, the virtual entity of one socket of an attribute (a main socket through
// which a functional parameter receives its value, a transport socket of a relation step, or a
// constant socket). The sources build their sockets through it and check before they do, so it has
// no rules of its own. Beside it, the constructor's reverse operations and the socket's one-line
// text (sockets.cpp): a reverse socket is the one through which an edited computed value is written
// back to its source.
#pragma once

#include <cstdint>
#include <memory>

#include "metaedit/alteration/decl_props.h"
#include "metaedit/constructor/virtual_meta.h"
#include "model/editing/meta_addr.h"

namespace qx {

class TVSocket : public TVirtualMeta {
  QX_CLASS(TVSocket, TVirtualMeta)

public:
  // An empty copy with a fresh snapshot.
  TVSocket();
  ~TVSocket() override;

  // A bound copy of the socket; with ReadNow the snapshot is read at once.
  static std::unique_ptr<TVSocket> CreateFromAddr(const TSocketAddr& addr, bool read_now);
  // A new copy of a socket of the attribute, with a fresh snapshot.
  static std::unique_ptr<TVSocket> CreateNew(const TAttrAddr& attr);

  // Takes the address (a copy), reads the snapshot when asked and clears IsNew.
  void Bind(const TSocketAddr& addr, bool read_now);
  const TSocketAddr* SocketAddr() const { return socket_addr_.get(); }
  // The attribute a new socket goes to.
  const TAttrAddr* AttrAddr() const { return attr_addr_.get(); }
  TSocketProps& Props() const { return *props_; }
  // The socket the address designates now; nil while new.
  TSocket* LiveSocket() const;

  void Refresh() override;
  // New: a socket slot one above every slot the attribute has in its type and the descendants;
  // bound: the snapshot stored into it (only a base slot may change).
  void Write() override;
  // The socket marked deleted.
  void DeleteEntity() override;

private:
  std::unique_ptr<TSocketProps> props_;
  std::unique_ptr<TSocketAddr> socket_addr_;
  std::unique_ptr<TAttrAddr> attr_addr_;
};

}  // namespace qx
