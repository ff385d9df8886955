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
  // The route of the second source parameter (link 3 of the source socket); nil for none.
  std::unique_ptr<TMetaRoute> SourceParamRoute2;
  // Flag bit 7 of the target socket: both ends of the relation are connected.
  bool PairMark = false;
  // 0 active, 1 partly active, 2 passive.
  uint8_t Activity = 0;

  // The fed socket's fields, its routes read back from the chains (the target parameter's from
  // link 2, the source parameters' from the source socket's links 2 and 3) and the activity the
  // chain shows.
  void Refresh() override;
  // "Источник значения(ий) не задан" without a source route; then AdjustActivity.
  void Check() override;
  // The rules the routes must keep against the end functional's declaration, then the inherited
  // write, which builds.
  void Write() override;
  // New: the target socket, the main chain, the target parameter's chain, then the source
  // parameters' chains on the source socket. Bound: the main chain is kept when its steps are those
  // of the source route (else "Неподдерживаемая модификация соединения."), its end takes the
  // route's functional and the source parameter's chain is made anew; a target parameter is not
  // rebuilt.
  void Build() override;

  // The automatic activity rule: a connection feeding no functional or a dynamic attribute is
  // passive (its chain then carries no U or R marks); one single-step value copy or aggregate
  // across a relation attribute gets the active-step count of that step: 1 for a single whose
  // opposite is a list, 0 for a list. Changed tells whether anything changed.
  void AdjustActivity(bool& changed);

private:
  struct TChainEnd;
  void CheckRoutes() const;
  void Rebuild();
  // The sockets of Route hung on link Slot (0 main, 2 parameter) of socket (IDT, IDA, IDS); the end
  // socket's IDS.
  int32_t BuildChain(const TMetaRoute& route, int32_t idt, int32_t ida, int32_t ids, bool end_active,
                     bool steps_active, int slot);
};

}  // namespace qx
