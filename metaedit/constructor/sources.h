// Value sources: what feeds one parameter of one functional of an attribute, a chain of sockets
// that starts at the attribute's incoming main (or constant) socket. TCustomSource is the virtual
// entity of one source, addressed by the socket it feeds; each kind of source builds its sockets
// in Build, which Write runs inside the structure alteration's brackets (activity lock, new-socket
// batch, one conglomerate) so that the chain is made and numbered as one piece.
//
// The kinds of source: a connection along meta routes (connections.h), a constant source
// functional (constructor::TSourceFunc), the two connections of a direct reference (TDirect) and
// the grouping of a direct reference (its own unit, which gives SourceForSocket its class).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metaedit/constructor/meta_core.h"
#include "metaedit/constructor/virtual_meta.h"
#include "model/declared/decl_attrs.h"
#include "model/editing/meta_addr.h"
#include "model/meta/meta_routes.h"
#include "platform/classes.h"

namespace qx {

class TFuncProps;
class TInParam;
class TVSocket;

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

  // A bound copy of the source class (TCustomSource or below) on a copy of the address; read
  // when asked.
  static std::unique_ptr<TCustomSource> CreateForSocket(TClass cls, const TSocketAddr& addr, bool read_now);

  // Creates the sockets of the source.
  virtual void Build() = 0;
  // Extra text for the description; empty here.
  virtual std::string GetDetails() const { return {}; }
  // Whether a bound source can be rebuilt in place; false here.
  virtual bool SupportsModify() const { return false; }
  // Whether a bound source may be deleted and made anew; true here.
  virtual bool SupportsRecreate() const { return true; }

  // Target and FuncKind from the live socket; "Сокет не найден" when it is gone.
  void Refresh() override;
  // Build inside the brackets; a built socket that cannot be active raises "попытка построить
  // несовместимый источник данных" (a fed functional whose class is not built yet is not judged);
  // then the socket's activity is recalculated in the target's
  // class and its direct children.
  void Write() override;
  // The fed socket marked deleted, with the chain behind it.
  void DeleteEntity() override;
  // The base text, then " Цель: %s(%d).%s(%d)" with the target's type and attribute, then a blank
  // and the details when there are any.
  void GetDescription(std::string& text) const override;
  // A bound source that cannot be rebuilt in place is deleted and made anew (IsNew set, no
  // address), or, when it cannot be made anew either, refused with "Попытка удалить источник, не
  // поддерживающий пересоздание. " and its description. Then Check, Write, AfterApply.
  void Apply() override;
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
  std::string GetDetails() const override { return GetStdDetails(); }
  virtual std::string GetStdDetails() const { return {}; }

  // The target attribute's functional of kind FuncKind; nil for none.
  TFunctional* FeedingFunc() const;
  // That functional's description of parameter ParamNo; nil when it has none.
  const TInParam* FeedingParam() const;
};

// The two connections of a direct reference: the direct one, which feeds parameter 2 of the
// target's functional along Route, and the derived back connection ("FAR_RULE"), which feeds
// parameter 4 of the main functional of the route's first step that is no embedding, along the
// target attribute to the opposite end of the route's end attribute: what may be chosen there is
// what the chosen reference leads back to. A bound direct source is never modified in place; it is
// made anew.
class TDirect : public TCustomSource {
  QX_CLASS(TDirect, TCustomSource)

public:
  std::unique_ptr<TMetaRoute> Route;

  // The base fields and the route read back from the fed socket's link 0.
  void Refresh() override;
  // New: both connections, the direct one's socket becoming the source's; bound: "модификация не
  // поддерживается". A route without a step that is no embedding raises "цель для построения
  // производного FAR_RULE соединения не найдена".
  void Build() override;

private:
  void BuildFarRule();
};

namespace constructor {

// A constant source: a constant socket holding a source functional, whose value feeds the
// parameter. (The data engine's source functional base class has the same name; this one is the
// constructor's entity for the socket holding it.)
class TSourceFunc : public TCustomStdSource {
  QX_CLASS(TSourceFunc, TCustomStdSource)

public:
  TSourceFunc();
  ~TSourceFunc() override;

  // The source functional's position among the source functionals and its property values.
  TFuncProps& Func() const { return *func_; }
  // The functional's position, with the declared default value of each of its properties in order.
  void SetFuncIndex(int32_t index);

  // Adds Func, from the socket's source functional.
  void Refresh() override;
  // A new constant socket on the target (incoming, S clear) holding a copy of Func.
  void Build() override;

private:
  std::unique_ptr<TFuncProps> func_;
};

}  // namespace constructor
// One step of a transport chain as its sockets hold it.
struct TChainStep {
  std::unique_ptr<TInterimMetaRouteUnit> Unit;  // what the step is, as a route holds it
  std::unique_ptr<TSocketAddr> Get;             // its get transport
  std::unique_ptr<TSocketAddr> Set;             // its set transport; nil when it has none
  bool Active = false;                          // the get transport carries U or R
};

// The metadata constructor's routes of the sources: the routes that socket chains describe, the
// sources they carry, and the connections made from routes (connections.cpp).
class TMetaSourceRoutes : public virtual TMetaCore {
public:
    // The route the transport chain from the socket describes (IDS 0: nil): a step per get
  // transport, with the set socket the next socket's set link reaches, the active-step count
  // counting the get transports with U or R; the last unit from the first socket that is no get
  // transport. A broken chain raises "not NextGetStep".
  std::unique_ptr<TMetaRoute> RouteFromSocket(int32_t idt, int32_t ida, int32_t ids);
  // Step Count of the chain that starts at the get transport (IDT, IDA, IDS); a socket that is no
  // get transport met before raises the algorithm error "функция добралась до источника значения".
  TChainStep FollowChain(int32_t idt, int32_t ida, int32_t count, int32_t ids);
  // A bound copy of the socket the get chain from (IDT, IDA, IDS) ends at.
  std::unique_ptr<TVSocket> SourceSocketOf(int32_t idt, int32_t ida, int32_t ids);
  // The source the socket carries, read: a constant socket's source functional; for an incoming
  // main socket of TInFunc_Direct the grouping at parameter 5 and the direct source at 2; else a
  // connection. Another socket raises "сокет не является сокетом источника".
  std::unique_ptr<TCustomSource> SourceForSocket(const TSocketAddr& addr);
  // That source deleted, with its chains.
  void DeleteSourceAt(const TSocketAddr& addr);
  // The route hanging on link Slot (0 to 3) of the socket, which lies in the type of IDT; nil when
  // the link is empty.
  std::unique_ptr<TMetaRoute> RouteOnLink(int32_t idt, const TSocket& socket, int slot);
  // The type the route reaches from Type, each step moving to its get transition type or else to
  // the step attribute's value type; Attr its attribute the last unit names (nil when none).
  TType* ResolveRoute(TType* type, const TMetaRoute& route, TAttr*& attr);
  // Some step's attribute is not a reference attribute (an active connection may not pass it).
  bool RouteHasHalfLink(TType* type, const TMetaRoute& route);
  // "[nil]" for no route; else, for each step and then the last unit, the separator "  «-  " and
  // its text: the step attribute's full name with its elements, whole-array marks and transitions,
  // the end attribute's full name with its element, mark and the caption of an outgoing functional
  // other than the three standard equalities.
  std::string RouteText(TType* type, const TMetaRoute* route);

  // A new connection on the target element whose source route has no steps and ends at EndIDA of
  // the target's own class through EndFunc (a registry index; 0 none); the two routes become its
  // parameter routes. Applied and freed.
  void CreateConnection(uint8_t activity, int32_t target_idt, uint8_t func_kind,
                        std::unique_ptr<TMetaRoute> target_param_route, std::unique_ptr<TMetaRoute> source_param_route,
                        bool end_whole_array, int32_t end_func, int32_t end_element, int32_t end_ida,
                        bool all_elements, int32_t param_no, int32_t target_element, int32_t target_ida);
  // The same, passive (activity 2), feeding no functional (kind 4) and without parameter routes;
  // ParamNo then names the context attribute by its declaration entity number.
  void CreateConstantContextConnection(int32_t target_idt, bool end_whole_array, int32_t end_func,
                                       int32_t end_element, int32_t end_ida, bool all_elements, int32_t param_no,
                                       int32_t target_element, int32_t target_ida);

private:
  bool TakeChainStep(int32_t& idt, int32_t& ida, int32_t& ids, TChainStep& step);
};

}  // namespace qx
