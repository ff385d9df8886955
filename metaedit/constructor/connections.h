// Connections: the value source that feeds a functional parameter with a value fetched along a
// meta route, from the target object across relation steps to an end attribute, through an
// outgoing functional. TConnection turns its routes into chains of transport sockets that the data
// engine follows: per step a get socket on the step attribute and, when the step comes back through
// a back attribute, a set socket there; then the end socket on the end attribute.
//
// The marks a chain carries: the end socket of the main route has S when the connection is active
// (Activity 0); the first ActiveSteps steps of a route carry U and R on their get sockets, the
// other steps on their set sockets, while the connection is not passive (Activity below 2).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metaedit/constructor/sources.h"
#include "model/meta/meta_routes.h"

namespace qx {

class TConnection : public TCustomStdSource {
  QX_CLASS(TConnection, TCustomStdSource)

public:
  // The route of the target parameter (link 2 of the target socket); nil for none.
  std::unique_ptr<TMetaRoute> TargetParamRoute;
  // The main route from the target to the source attribute (link 0 of the target socket).
  std::unique_ptr<TMetaRoute> SourceRoute;
  // The route of the source parameter (link 2 of the source socket); nil for none.
  std::unique_ptr<TMetaRoute> SourceParamRoute;
  // Flag bit 7 of the target socket: both ends of the relation are connected.
  bool PairMark = false;
  // 0 active, 1 partly active, 2 passive.
  uint8_t Activity = 0;
  // A second source parameter (link 3 of the source socket); nil for none. Not read back.
  std::unique_ptr<TMetaRoute> SecondParamRoute;

  // The fed socket's fields and pair mark, its routes read back from the chains (the target
  // parameter's from link 2, the source parameter's from the source socket's link 2; the second
  // source parameter's, on link 3, is not read back) and the activity the chain shows.
  void Refresh() override;
  // "Источник значения(ий) не задан" without a source route; then AdjustActivity.
  void Check() override;
  // The rules the routes must keep against the end functional's declaration, then the inherited
  // write, which builds.
  void Write() override;
  // The target socket (new, or the bound one rewritten), the main chain, the target parameter's
  // chain, then the two source parameters' chains on the source socket. A bound connection's
  // chains keep their sockets: each step must be the one the chain holds, else
  // "Неподдерживаемая модификация соединения.".
  void Build() override;
  // A bound connection is rebuilt in place when its chains hold its routes (the main route's end
  // functional may change), the second parameter included, and only a base reference connection
  // has a source parameter.
  bool SupportsModify() const override;
  // Unless it is the base reference connection.
  bool SupportsRecreate() const override { return !IsBaseRefConnection(); }
  // " базовое ссылочное соединение" for the base reference connection.
  std::string GetStdDetails() const override;
  // The target attribute holds references to a class, and the fed socket is its main reference
  // socket.
  bool IsBaseRefConnection() const;
  // The attribute at the end of the source route, resolved from the target class, and the class it
  // is in; nil (and a nil class) without a source route or when the route names no attribute.
  TAttr* SourceAttr(TType*& source_class) const;
  // The attribute at the end of the source parameter's route, resolved from the source class, and
  // its class; nil without such a route.
  TAttr* SourceParamAttr(TType*& param_class) const;
  // A new instance of the source route's outgoing functional for the source attribute; with none in
  // the route, the standard equality (TOutFunc_ListEqual for a list, TOutFunc_AtomEqual otherwise).
  // Nil without a source attribute.
  std::unique_ptr<TFunctional> OutFunc() const;

  // The automatic activity rule: a connection feeding no functional or a dynamic attribute, or a
  // passive parameter, is passive (its chain then carries no U or R marks); an additive analytic
  // fed from another reads it through the additive analytic outgoing functional; one single-step
  // value copy or aggregate across a relation attribute gets the active-step count of that step: 1
  // for a single whose opposite is a list, 0 for a list; a detalization whose first parameter
  // carries the detalization mark is at most partly active; a step attribute that is neither a
  // single value nor a list (an array) is logged and left as it is. Changed tells whether anything
  // changed.
  void AdjustActivity(bool& changed);

private:
  struct TChainEnd;
  void CheckRoutes() const;
  // The sockets of Route hung on link Slot (0 main, 2 and 3 parameters) of socket (IDT, IDA, IDS),
  // reusing the sockets of the chain already there; the end socket's IDS. No route: the chain there
  // is deleted and 0 answered.
  int32_t BuildChain(const TMetaRoute* route, int32_t idt, int32_t ida, int32_t ids, bool end_active,
                     bool steps_active, int slot, bool p_u, bool p_r);
};

// The class name the functional is stored under (a placeholder's too); empty for nil.
std::string StoredFuncName(const TFunctional* func);

}  // namespace qx
