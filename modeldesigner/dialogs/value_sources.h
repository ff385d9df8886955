// The designer's value sources: thin wrappers over the metadata constructor's source entities
// (TConnection, constructor::TSourceFunc, TDirect, TGrouping), through which the source dialogs,
// the functional and sorting pages and the embedding page create or read a source, describe it in
// one line, offer the candidate routes for each of its route slots (built by the route scanner)
// and apply or delete it inside a structure alteration. The unit logs to "omSourceManager".
//
//   TVSourceCustom <- TVCustomStdSource <- TVconnectionSource <- TVSourceRoute
//                                       <- TVSourceFunc
//                  <- TVSourceGrouping, TVSourceDirect
//
// A wrapper owns the entity it makes or reads and frees it with itself; it is made by a dialog or
// page for one edit. A new entity becomes part of the model only through ApplySource. Main thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metaedit/constructor/connections.h"
#include "metaedit/constructor/groupings.h"
#include "metaedit/constructor/sources.h"
#include "modeldesigner/dialogs/route_scanner.h"
#include "platform/classes.h"

namespace qx {

class TSorting;
class TSysLog;
class TIncomingFunc;

// The log channel "omSourceManager".
const TSysLog& SourceManagerLog();

// The text of a route from a type ("[nil]" for none), as the metadata constructor writes it.
std::string MetaRouteText(TType* type, const TMetaRoute* route);

class TVSourceCustom : public TObject {
public:
  TVSourceCustom() = default;
  ~TVSourceCustom() override;
  TVSourceCustom(const TVSourceCustom&) = delete;
  TVSourceCustom& operator=(const TVSourceCustom&) = delete;

  // Slot 0: the one-line description.
  virtual void GetText(std::string& text) const = 0;
  std::string Text() const {
    std::string text;
    GetText(text);
    return text;
  }
  // Slot 1: the class of the constructor entity the wrapper makes.
  virtual TClass EntityClass() const = 0;
  // Slot 3: a new entity of EntityClass (IsNew set) for the element address and the functional kind
  // it feeds (1..3), replacing any entity held.
  virtual void CreateNew(const TElemAddr& addr, uint8_t func_kind);
  // Slot 4: the entity of EntityClass read from the existing socket; not new.
  virtual void CreateFromSocket(const TSocketAddr& socket);
  // Slot 5: inside a structure alteration (saved on success, dropped on an error), raises
  // "Попытка уделения несозданного источника" for a new entity, else removes the stored source.
  virtual void Delete();

  // Opens a structure alteration, applies the entity (check, write, after-apply) and closes the
  // alteration with saving; on an error closes it without saving and passes the error on.
  static void ApplySource(TVSourceCustom& source);

  // Nil before CreateNew or CreateFromSocket.
  TCustomSource* Entity() const { return entity_.get(); }
  // The socket that carries the source; nil while new.
  const TSocketAddr* SocketAddr() const;
  bool IsNew() const;
  const TElemAddr* ElemAddr() const;
  // The entity is a standard source (one parameter of one functional).
  bool StdSource() const;
  // 0 for a source that is no standard one.
  int32_t ParamIndex() const;
  // The class of the element address; nil when it does not resolve.
  TType* SourceClass() const;
  TAttr* SourceAttr() const;

protected:
  // "Источник не создан" without an entity.
  TCustomSource& RequireEntity() const;

  std::unique_ptr<TCustomSource> entity_;
};

class TVCustomStdSource : public TVSourceCustom {
public:
  // Slot 6: CreateNew, then the entity's parameter index.
  virtual void CreateStd(const TElemAddr& addr, int32_t param_index, uint8_t func_kind);
  TCustomStdSource& StdEntity() const { return static_cast<TCustomStdSource&>(RequireEntity()); }
};

// A connection: also sets the array-main flag when the attribute has elements and the element is 0.
class TVconnectionSource : public TVCustomStdSource {
public:
  void GetText(std::string& text) const override;
  TClass EntityClass() const override { return TConnection::StaticClass(); }
  void CreateStd(const TElemAddr& addr, int32_t param_index, uint8_t func_kind) override;
  TConnection& Connection() const { return static_cast<TConnection&>(RequireEntity()); }
};

// A constant or other source functional.
class TVSourceFunc : public TVCustomStdSource {
public:
  // "внешний источник " and the caption of the source functional's declaration, or
  // "[Функция не определена]" when no index is set; for a source read from the model with an
  // index set, " ... " and the text of the functional bound to the socket follow.
  void GetText(std::string& text) const override;
  TClass EntityClass() const override { return constructor::TSourceFunc::StaticClass(); }

  // The attribute's incoming functional of the source's functional kind; nil for none.
  TIncomingFunc* InFunc() const;
  TFuncProps& FuncProps() const { return Func().Func(); }
  // The position in the registry's source list, with the declared defaults of its properties.
  void SetFuncIndex(int32_t index) { Func().SetFuncIndex(index); }
  constructor::TSourceFunc& Func() const { return static_cast<constructor::TSourceFunc&>(RequireEntity()); }
};

// Route destinations of a connection.
constexpr int kRouteMain = 0;
constexpr int kRouteNear = 1;
constexpr int kRouteNear2 = 2;
constexpr int kRouteFar = 3;

// A connection reading a value along routes.
class TVSourceRoute : public TVconnectionSource {
public:
  TMetaRoute* MainRoute() const { return Connection().SourceRoute.get(); }
  TMetaRoute* NearRoute() const { return Connection().SourceParamRoute.get(); }
  TMetaRoute* FarRoute() const { return Connection().TargetParamRoute.get(); }
  // Destination 0 the main route, 1 the near-parameter route, 3 the far-parameter route (taking
  // the route); any other the case error "ADestination" (the route is freed).
  void SetRoute(int destination, std::unique_ptr<TMetaRoute> route);
  // The route from the tree's top to the node.
  void SetRouteFromTree(int destination, const TMetaRouteTree& node);
  uint8_t GetActivity() const { return Connection().Activity; }
  void SetActivity(uint8_t activity) { Connection().Activity = activity; }
  // The type where the main route ends, walked from the source's class; nil without a main route.
  TType* MainRouteEnd() const;
  // ConnectionScanner for this source; nil where it logs why there are no candidates.
  std::unique_ptr<TRouteScaner> GetScanner(int destination, int32_t depth, int32_t min_depth,
                                           const TAtomCustomPath* path) const;
  // The scanned tree of GetScanner (the scanner freed); nil without a scanner.
  std::unique_ptr<TMetaRouteTree> GetRouteTree(int destination, int32_t depth, int32_t min_depth,
                                               const TAtomCustomPath* path) const;
  // "Src:" and the main route's text from the source's class; " /tgtp:" and the far route's text
  // from the source's class when there is one; " /srcp:" and the near route's text from the type
  // where the main route ends when there is one.
  void GetText(std::string& text) const override;
};

class TVSourceGrouping : public TVSourceCustom {
public:
  TClass EntityClass() const override { return TGrouping::StaticClass(); }
  // Also sets both creation flags of the grouping.
  void CreateNew(const TElemAddr& addr, uint8_t func_kind) override;
  TGrouping& Grouping() const { return static_cast<TGrouping&>(RequireEntity()); }

  std::unique_ptr<TRouteScaner> GetSourceScanner(int32_t depth, const TAtomCustomPath* path) const;
  std::unique_ptr<TMetaRouteTree> GetKeyRouteTree(int32_t depth, const TAtomCustomPath* path) const;
  // "Grouping: %s key=%s" (the source and key routes' texts from the source's class), then with
  // the first creation flag set "[CAN CREATE]" when the second is set and "[CREATION LOCKED]" when
  // not, or with the first clear "[CAN CREATE = %s]" with the creation route's text.
  void GetText(std::string& text) const override;
};

class TVSourceDirect : public TVSourceCustom {
public:
  TClass EntityClass() const override { return TDirect::StaticClass(); }
  TDirect& Direct() const { return static_cast<TDirect&>(RequireEntity()); }
  std::unique_ptr<TRouteScaner> GetScanner(int32_t depth, const TAtomCustomPath* path) const;
  // "direct: " and the dependency route's text from the source's class.
  void GetText(std::string& text) const override;
};

// --- the candidate-route builders ---
// Each makes a scanner set for one kind of source: minimum depth 1, the list and whole-array
// switches off and every outgoing functional a candidate unless said otherwise; the conditions of
// one kind must all hold. The builders that answer a tree run the scanner and free it.

// Keys of a sorting: from the value type of the sorting's attribute to any type, shapes 172, only
// through embeddings, no route ending at a whole array.
std::unique_ptr<TRouteScaner> SortingKeyScanner(const TSorting& sorting, int32_t depth);
std::unique_ptr<TMetaRouteTree> SortingKeyRouteTree(const TSorting& sorting, int32_t depth);
// Filters of a sorting: the same to logical values, shapes 168.
std::unique_ptr<TRouteScaner> SortingFilterScanner(const TSorting& sorting, int32_t depth);
std::unique_ptr<TMetaRouteTree> SortingFilterRouteTree(const TSorting& sorting, int32_t depth);
std::unique_ptr<TRouteScaner> DirectScanner(const TDirect& direct, int32_t depth, const TAtomCustomPath* path);
std::unique_ptr<TRouteScaner> GroupingSourceScanner(const TGrouping& grouping, int32_t depth,
                                                    const TAtomCustomPath* path);
// Raises "источник значения не определен" without the grouping's source route.
std::unique_ptr<TRouteScaner> GroupingKeyScanner(const TGrouping& grouping, int32_t depth,
                                                 const TAtomCustomPath* path);
std::unique_ptr<TMetaRouteTree> GroupingKeyRouteTree(const TGrouping& grouping, int32_t depth,
                                                     const TAtomCustomPath* path);
// Closing an open parameter of the class: depth 1, no descendant classes, only the atom equality.
std::unique_ptr<TRouteScaner> OpenParamScanner(TType* type, bool array_main, const TAttr& param_attr);
std::unique_ptr<TMetaRouteTree> OpenParamRouteTree(TType* type, bool array_main, const TAttr& param_attr);
// The scanner of a connection's route slot (0 main, 1 near, 2 second near, 3 far); nil, with a
// line in the "omSourceManager" log, where the slot has no candidates: no main route, or an
// outgoing functional at its end that declares no such parameter. Another destination raises the
// case error "ADestination".
std::unique_ptr<TRouteScaner> ConnectionScanner(const TConnection& connection, int destination, int32_t depth,
                                                int32_t min_depth, const TAtomCustomPath* path);

}  // namespace qx
