// Groupings: the value source of parameter 5 of the direct reference functional (TInFunc_Direct).
// A grouping makes a reference attribute point to the group object, reached along a group route to
// a list of group objects, whose key matches the object's own key, and may create the group object
// automatically (parameter 6: a logic constant, a connection, or nothing for "on"). TGrouping
// builds the connection of parameter 5 (the group route, the key as its target parameter), the
// switch of parameter 6 and, when automatic creation is possible, the back connections that give a
// new group object its owner (C1) and its key (C2).
//
// TGroupingVersion_Zero reads a grouping of the older layout, whose key route was a separate
// connection on parameter 7; it cannot build, and ConvertVersionZeroGroupings turns each one into
// a TGrouping.
#pragma once

#include <cstdint>
#include <memory>

#include "metaedit/constructor/sources.h"
#include "model/meta/meta_routes.h"

namespace qx {

class TSorting;

class TGrouping : public TCustomSource {
  QX_CLASS(TGrouping, TCustomSource)

public:
  TGrouping();
  ~TGrouping() override;

  // A copy bound to the fed socket, read at once.
  static std::unique_ptr<TGrouping> CreateFromSocket(const TSocketAddr& socket);

  // The group key: the target-parameter route of the parameter-5 connection; nil for none.
  std::unique_ptr<TMetaRoute> KeyRoute;
  // From the target class to the group list.
  std::unique_ptr<TMetaRoute> GroupRoute;
  // Parameter 6 is a constant (or absent) rather than a connection.
  bool AutoCreateConst = true;
  // The constant's value; true when parameter 6 is absent.
  bool AutoCreate = true;
  // Parameter 6's route when it is a connection; nil otherwise.
  std::unique_ptr<TMetaRoute> AutoCreateRoute;

  // The IDS of the target attribute's incoming socket of parameter 6 with the same feeding kind and
  // element 0 or the target's element; 0 when none.
  int32_t AutoCreateSocket() const;
  // The target is element 0 of an array attribute.
  bool WholeArrayTarget() const;
  // With a key route: the whole-array mark of the last socket of the fed socket's link-2 chain.
  bool KeyWholeArray() const;
  // The class at the end of the group route and its end attribute A (the group list); nil, nil
  // when the route does not resolve.
  TType* GroupEnd(TAttr*& attr) const;
  // A bound sorting of A when A is a list (the caller frees it); nil otherwise.
  std::unique_ptr<TSorting> GroupSorting() const;
  // That sorting's key attribute; nil for none.
  TAttr* GroupKeyAttr() const;

  // The inherited refresh, the group route from the fed socket's link 0, the key route from its
  // link 2, and parameter 6 as it is.
  void Refresh() override;
  // New only ("пока модификация не допустима" for a bound one): the parameter-5 connection,
  // parameter 6 and, when automatic creation is possible, the back connections C1 and C2.
  void Build() override;

protected:
  // The key route as this layout keeps it: link 2 of the fed socket.
  virtual void RefreshKeyRoute(const TSocket& fed);
};

class TGroupingVersion_Zero : public TGrouping {
  QX_CLASS(TGroupingVersion_Zero, TGrouping)

public:
  static std::unique_ptr<TGroupingVersion_Zero> CreateFromSocket(const TSocketAddr& socket);
  // "старая версия, создание не поддерживается".
  void Build() override;

protected:
  // The route of the incoming socket of parameter 7 (link 0).
  void RefreshKeyRoute(const TSocket& fed) override;
};

// Every version-0 grouping of the model (the parameter-5 sockets of the live, single relation ends
// in their base or redefined state, not inherited, without a key on link 2) replaced by a
// TGrouping of the same target, feeding kind, routes and switch, in one saved session.
void ConvertVersionZeroGroupings();

}  // namespace qx
