// Value sources: what feeds one parameter of one functional of an attribute, a chain of sockets
// that starts at the attribute's incoming main (or constant) socket. TCustomSource is the virtual
// entity of one source, addressed by the socket it feeds; each kind of source builds its sockets
// in Build, which Write runs inside the structure alteration's brackets (activity lock, new-socket
// batch, one conglomerate) so that the chain is made and numbered as one piece.
#pragma once

#include <cstdint>
#include <memory>

#include "metaedit/constructor/virtual_meta.h"
#include "model/declared/decl_attrs.h"
#include "model/editing/meta_addr.h"

namespace qx {

class TCustomSource : public TVirtualMeta {
  QX_CLASS(TCustomSource, TVirtualMeta)

public:
  // The fed element (type, attribute, element).
  std::unique_ptr<TElemAddr> Target;
  // The fed functional of the target: 1 initialization, 2 main, 3 limiting, 4 none.
  uint8_t FuncKind = 2;
  // The socket that carries the source; set by Build; nil while new.
  std::unique_ptr<TSocketAddr> SocketAddr;
  // Whether Write judges the built socket: refuses one that cannot be active and recalculates its
  // activity. The constructor clears it for the back connections of the relations it makes: they
  // are the model's own chains, built active, which the data engine follows as they are.
  bool JudgeCompatibility = true;

  TType* TargetType() const;
  TAttr* TargetAttr() const;
  // The socket SocketAddr designates now; nil while new.
  TSocket* LiveSocket() const;
  // The socket's conglomerate number; 0 while new.
  int32_t ExistingConglomerate() const;

  // Creates the sockets of the source.
  virtual void Build() = 0;

  // Target and FuncKind from the live socket; "Сокет не найден" when it is gone.
  void Refresh() override;
  // Build inside the brackets; a built socket that cannot be active raises "попытка построить
  // несовместимый источник данных" (a fed functional whose class is not built yet is not judged);
  // then the socket's activity is recalculated in the target's
  // class and its direct children.
  void Write() override;
  // The fed socket marked deleted, with the chain behind it.
  void DeleteEntity() override;
};

class TCustomStdSource : public TCustomSource {
  QX_CLASS(TCustomStdSource, TCustomSource)

public:
  // Flag bit 0 of the fed socket: it serves every element of an array attribute.
  bool AllElements = false;
  // The fed parameter of the functional, 1-based.
  int32_t ParamNo = 1;

  // Adds ParamNo and AllElements.
  void Refresh() override;
};

}  // namespace qx
