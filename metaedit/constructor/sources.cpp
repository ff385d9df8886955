#include "metaedit/constructor/sources.h"

#include "foundation/cells/errors.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/declared/functional_base.h"

namespace qx {

TType* TCustomSource::TargetType() const { return TTypeAddr::ResolveType(Target.get()); }

TAttr* TCustomSource::TargetAttr() const { return Target == nullptr ? nullptr : Target->ResolveAttr(); }

TSocket* TCustomSource::LiveSocket() const { return SocketAddr == nullptr ? nullptr : SocketAddr->ResolveSocket(); }

int32_t TCustomSource::ExistingConglomerate() const {
  const TSocket* socket = LiveSocket();
  return socket == nullptr ? 0 : static_cast<int32_t>(socket->Revision);
}

void TCustomSource::Refresh() {
  const TSocket* socket = LiveSocket();
  if (socket == nullptr) RaiseError("Сокет не найден");
  Target = TElemAddr::Create(SocketAddr->TypeKey(), SocketAddr->AttrKey(), socket->Element);
  FuncKind = socket->Code2;
}

void TCustomSource::Write() {
  TMetaStructAlteration& alt = StructAlteration();
  alt.LockActivity();
  alt.BeginNewSockets();
  alt.BeginConglomerate(ExistingConglomerate());
  try {
    Build();
  } catch (...) {
    alt.EndConglomerate();
    alt.EndNewSockets();
    alt.UnlockActivity();
    throw;
  }
  alt.EndConglomerate();
  alt.EndNewSockets();
  alt.UnlockActivity();
  TType* type = TMetaConstructor::RequireType(SocketAddr->TypeKey());
  // A functional whose class is not built yet declares no parameters to judge the chain by.
  const auto* fed = dynamic_cast<const TFuncEx*>(AttrOfType(type, SocketAddr->AttrKey())->FunctionalOfKind(FuncKind));
  const bool judged = fed == nullptr || !fed->IsPlaceholder();
  if (judged && !alt.CanActivate(type, SocketAddr->AttrKey(), SocketAddr->SocketKey()))
    RaiseError("попытка построить несовместимый источник данных");
  alt.RecalcSocketActivityTree(type, SocketAddr->AttrKey(), SocketAddr->SocketKey());
}

void TCustomSource::DeleteEntity() {
  if (SocketAddr == nullptr) RaiseError("Сокет не найден");
  StructAlteration().DeleteSocket(TMetaConstructor::RequireType(SocketAddr->TypeKey()), SocketAddr->AttrKey(), false,
                                  SocketAddr->SocketKey());
}

void TCustomStdSource::Refresh() {
  TCustomSource::Refresh();
  const TSocket* socket = LiveSocket();
  ParamNo = socket->Code1;
  AllElements = socket->Flag(kSocketWholeArrayBit);
}

}  // namespace qx
