// The data engine: every change of a stored attribute value happens inside a modification. A writer
// or an incoming functional opens one (BeginModify), puts the new value into its modifier, and
// commits it (EndModify): the limit of the attribute is checked, a wave runs over the attribute's
// outgoing sockets in five passes (wpUnset, wpResetNil, wpSet, wpUnsetNil, wpReset; the two nil
// passes only for a main key), and the value is written through the attribute's storage method.
// While the wave runs the value cell names the pending modifier, so readers along socket routes see
// the old or the new value by the pass and by whether their socket was served (route_access.h).
// The engine also executes transaction actions in the thread's session, in a nested block for an
// action with sub-actions or one that runs in its own block, and collects the executed actions.
//
// The receiving half lives in engine/impulses/: the wave hands parameter and main sockets on to the
// dependent objects (SendParamImpulse, SendMainSocket), a changed reference re-feeds the receivers
// behind it (RunTrigger), DeliverImpulse runs the receiving place, and the parameter walk gives a
// functional its sources' values; deletion and restore with their triggers live there too. Reverse
// execution and every write of a value (ReverseWrite, SetValue, Reverse) live in engine/reverse/.
//
// The engine is also what the functionals (IFuncServices) and the model facade (IOMEditability)
// ask; Install hands it to the three seams of the lower layers.
//
// Everything runs on the thread that owns the session; the engine keeps no state between calls but
// its statistics counters and takes no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/functionals/func_services.h"
#include "model/declared/decl_attrs.h"
#include "model/om/om_qactions.h"
#include "model/om/om_users.h"
#include "model/om/om_entities.h"
#include "model/values/session_context.h"
#include "model/transactions/actions.h"
#include "model/transactions/data_engine_intf.h"
#include "model/values/modifiers.h"
#include "foundation/system/recycled_blocks.h"
#include "model/values/store_methods.h"
#include "model/values/values.h"

namespace qx {

class TSysLog;
class TQXGlobalInfo;
class TSkipSource;
class TFullIncomingImpulse;
class TGetParamDataRec;
class TCalcIncomingFunc;
class TFullInExec;
class TOutgoingFunc;

// The GUID of the users' password attribute: its values never reach a log in clear (IsSecretAttr,
// model/om/om_users.h).
constexpr const char* kPasswordAttrGUID = kUserPasswordAttrGUID;

enum TEmitKind : uint8_t { ekUnset = 0, ekSet = 1, ekReset = 2 };

// Whether a value differs from the new value of the modifier pending under it: nil and an empty atom
// are equal, two atoms differ when they compare unequal or only one is empty, other values always
// differ.
bool PendingValuesDiffer(const TCustomVal* a, const TCustomVal* b);

// A modification record of one value of one object; freed by EndModify.
class TModifyCustom : public TObject {
public:
  // The log switches are the global settings' unless given (a nested record takes its outer one's).
  TModifyCustom(TStructVal* obj, TAttr* attr, int32_t element, TQXGlobalInfo* global_info = nullptr);
  ~TModifyCustom() override;
  // Every change of a value makes and frees a record: their memory is recycled by the thread.
  static constexpr std::size_t kBlockSize = 256;
  static void* operator new(std::size_t size) { return TRecycledBlocks<kBlockSize>::Take(size); }
  static void operator delete(void* block, std::size_t size) { TRecycledBlocks<kBlockSize>::Give(block, size); }
  TModifyCustom(const TModifyCustom&) = delete;
  TModifyCustom& operator=(const TModifyCustom&) = delete;

  TAttr* Attr;
  int32_t Element;
  TStructVal* Obj;  // not owned
  bool Attached = false;
  TModifier* PrevModifier = nullptr;  // the modifier pending on the cell when the record began
  TSessionContext* Session;
  // Whether the statistics count this record: fixed when it begins, since the record begins and
  // ends in the same block of the session (Block).
  bool Counting = false;
  TSessionBlock* Block = nullptr;
  // The log switches, found once when the record is made (the settings outlive every record).
  TQXGlobalInfo* GlobalInfo;

  // Makes the modifier (the one held before is freed).
  virtual void MakeModifier() = 0;
  // Writes the result into the object.
  virtual void Store() = 0;

  // The modifier, made on first request.
  TModifier* GetModifier();
  TModifier* Modifier() const { return modifier_.get(); }
  bool HasModifier() const { return modifier_ != nullptr; }
  bool HasPrevModifier() const { return PrevModifier != nullptr; }
  // A fresh modifier when one exists already.
  void PrepareModifier();
  void SetModifier(std::unique_ptr<TModifier> modifier);
  // Whether the value changes: the modifier's own answer, or against the previous modifier's new
  // value when the record sits over one.
  bool Changed();
  // Writes the modifier's handle into the value cell (not for storage mode 1); a second modifier
  // over a pending one raises "попытка записи второго модификатора... ".
  void AttachToValue();
  // Puts the cell's bytes from before AttachToValue back while the cell still names the modifier: a
  // failed modification leaves the value as it was.
  void DetachFromValue();

protected:
  // The handle the cell names while the record is attached (0 before its first attachment).
  uint32_t Handle() const { return handle_; }

private:
  std::unique_ptr<TModifier> modifier_;
  uint32_t handle_ = 0;
  uint8_t saved_kind_ = 0;
  TCellBytes saved_data_;
};

// A change of the value.
class TModify : public TModifyCustom {
public:
  using TModifyCustom::TModifyCustom;
  void MakeModifier() override;
  // An outer list's modifier that never attached is written only when its list changed; otherwise
  // the modifier's new value through the storage method, over the cell that names the modifier
  // while attached.
  void Store() override;
};

// A change of the value's data state.
class TStateModify : public TModifyCustom {
public:
  using TModifyCustom::TModifyCustom;
  TDataState NewState = dsNormal;
  void MakeModifier() override;
  void Store() override;
  void SetNewState(TDataState state);
  TDataState OldState();
};

enum TModifyClass : uint8_t { mcValue = 0, mcState = 1 };

// What the wave handed on, while recording is on (tests): one text per call.
//   "param <IDS> <phase> <value text>"   "main <IDS> el=<receiver element>"   "trigger <IDS> <phase>"
//   "reverse <IDA>"
using TWaveRecord = std::vector<std::string>;

// The one receiver a reverse write's wave must not feed again: the object being reversed, the
// socket of the source (IDS) and the element.
class TSkipSource : public TObject {
public:
  TSkipSource(TStructVal* obj, int32_t ids, int32_t element) : Obj(obj), IDS(ids), Element(element) {}
  TStructVal* Obj;  // not owned
  int32_t IDS;
  int32_t Element;
};

// What one main socket of a changed attribute hands on (SendMainSocket). Per receiver element (the
// given one, or those of the socket's wave kind) the transfer functional derives the old and new
// values (or the current one outside wpSet) for every reader of the socket's route, which gets them
// as an impulse; the skip source's receiver gets nothing.
struct TMainSocketSend {
  TStructVal* Obj = nullptr;  // the object whose value changed, or that a parameter's route reached
  TAttr* Attr = nullptr;      // the attribute that owns the socket
  TSocket* Socket = nullptr;  // the main socket
  TWavePhase Phase = wpSet;
  int32_t Element = 0;          // the changed value's element
  int32_t RecvElement = 0;      // one receiver element; 0: those of the socket's wave kind
  int32_t ListElementMode = 0;  // not 0: the element-wise wave of a list change
  TModifier* Modifier = nullptr;      // the pending change; nil when a parameter reached the socket
  TSkipSource* SkipSource = nullptr;  // the one receiver a reverse write must not feed again
  // Borrowed stand-ins for the socket's near routes outside wpSet (nil: read along the route).
  const TValRef* NearValue = nullptr;
  const TValRef* Near2Value = nullptr;
};

class TDataEngine : public TObject,
                    public IDataEngine,
                    public IFuncServices,
                    public IOMEditability,
                    public IMetaDataObjects {
public:
  // Makes the addresses of the reserved objects 1 to 3 and publishes the first.
  TDataEngine();
  // Leaves every seam it was installed in.
  ~TDataEngine() override;
  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // Installs the engine as the data layer's engine, the functionals' services, the facade's
  // editability answer, the metadata actions' maker of data objects and the batch recalculation's
  // collector.
  void Install();

  std::atomic<int32_t> ActionCount{0};
  std::atomic<int32_t> CreatedCount{0};
  void SetActionCount(int32_t n) { ActionCount.store(n); }
  void SetCreatedCount(int32_t n) { CreatedCount.store(n); }
  // Statistics are counted outside temporary states only.
  static bool CountingEnabled();
  // RaiseError "пусто".
  virtual void Reserved();

  const TAtomDataAddr& SystemAddr() const { return *system_addr_; }
  const TAtomDataAddr& MetaAddr() const { return *meta_addr_; }
  const TAtomDataAddr& ThirdAddr() const { return *third_addr_; }

  // --- modifications ---
  std::unique_ptr<TModifyCustom> BeginModify(TStructVal* obj, TAttr* attr, TModifyClass modify_class,
                                             int32_t element);
  // Ends and frees the record. out_changed (optional) receives whether the value changed while it
  // still holds false. Every failure frees the record and passes on, the value unchanged.
  void EndModify(std::unique_ptr<TModifyCustom>& modify, bool commit, bool* out_changed = nullptr,
                 TSkipSource* skip_source = nullptr, bool run_reverse = false);
  void RunWave(TModifyCustom& modify, int32_t list_element_mode, TSkipSource* skip_source);
  std::unique_ptr<TModifier> CreateModifier(TStructVal& obj, TAttr& attr, TModifier*& prev_modifier,
                                            uint8_t state_mode, int32_t element);
  // The same without an engine (the records make their modifiers with it). State mode 1 makes a
  // value-state modifier and raises over a pending modifier.
  static std::unique_ptr<TModifier> CreateModifierFor(TStructVal& obj, TAttr& attr, TModifier*& prev_modifier,
                                                      uint8_t state_mode, int32_t element);
  bool Emits(TModifyCustom& modify, TSocket& socket, TEmitKind kind, int32_t list_element_mode);
  static int32_t ChooseWaveKind(const TSocket& socket);
  static int32_t SocketElement(const TSocket& socket, int32_t element);
  // The receiver elements of a socket by its wave kind: every element 1..TargetElemCount, the
  // modification's element, or element 0.
  static std::vector<int32_t> ReceiverElements(const TSocket& socket, int32_t element);
  // serve(receiver) for each of those elements in order, without making their list.
  template <class Serve>
  static void ForEachReceiver(const TSocket& socket, int32_t element, Serve&& serve);

  // --- limits (the receiving half keeps the rest of this) ---
  void CheckLimitValue(TStructVal& obj, TAttr& attr, TModifier& modifier, int32_t element);
  [[noreturn]] static void RaiseLimitError(TStructVal& obj, TAttr& attr, const std::string& text);

  // --- the reference domain of new values (engine/impulses/value_domain.cpp) ---
  // At commit, for an attribute whose value type is a class and whose new value is no list:
  // ValueFitsAttr of the object's own attribute, raising.
  void CheckValueRef(TModifyCustom& modify);
  // Not the type attribute, not the reference to the super object, value type a class.
  static bool IsRefAttr(const TAttr& attr);
  // True for a non-reference attribute or nil; a structure value by its type, an atom value by its
  // address; another value raises "AValue is ...".
  static bool ValueFitsAttr(TAttr& attr, const TCustomVal* value, bool silent);
  // Code "код 1" outside the value type, "код 2" outside every allowed class (when the attribute
  // lists any), "код 3" inside an excluded class: false when silent, else ETransactValueDomain.
  static bool TypeFitsAttr(TAttr& attr, TType* type, bool silent);
  // True for nil or an address of object 0; else TypeFitsAttr of the referenced object's type.
  static bool AddrFitsAttr(TAttr& attr, const TAtomValue* atom, bool silent);

  // --- impulses to the incoming functionals (engine/impulses/impulses.cpp) ---
  // Runs the receiving place of the impulse's socket: nothing through a socket switched off in the
  // attribute or (socket flag 7) over a pending modifier; the restriction checks its condition; the
  // initialisation runs only for a value not there yet; the calculation runs in a modification
  // (incrementally unless the value is missing or the storage mode is 1) and commits it. The timing
  // line of debug\LogInFuncCalcTime is written when the run took longer than configured.
  void DeliverImpulse(TStructVal& obj, TAttr& attr, TFullIncomingImpulse& impulse, int32_t element);
  // An impulse of the phase (a copy of the value as its source value) through the socket.
  void SendEventImpulse(TStructVal& obj, TAttr& attr, const TValRef* value_ref, TSocket& socket, TWavePhase phase,
                        int32_t element);
  // True while the value is not there (state 0 or 2); for list attributes the functional's
  // NeedsRecalc.
  bool NeedsFullCalc(TStructVal& obj, TAttr& attr, int32_t param_index, uint8_t place, int32_t element);
  // Runs the initialisation functional in full mode and commits (the object creation's fuller form
  // comes with it).
  virtual void InitAttrValue(TStructVal& obj, TAttr& attr, TIncomingImpulse* impulse, int32_t element);

  // --- the wave's handing on (engine/impulses/wave_send.cpp) ---
  // A parameter socket of the changed attribute: the socket's transfer functional derives the value
  // once per receiver element, and every object reading it along the socket's route gets it, as an
  // event impulse or, where the route goes on through a main socket, as that socket's near value.
  virtual void SendParamImpulse(TModifyCustom& modify, std::unique_ptr<TValRef> value_ref, TSocket& socket,
                                TWavePhase phase);
  // A main socket of the changed attribute (the record says which, and what changed): a
  // TMainSocketSender (engine/impulses/wave_send.h) serves every receiver element.
  virtual void SendMainSocket(const TMainSocketSend& send);
  // A transit socket of a changed reference: in wpUnset the receivers behind the socket lose the
  // values the old reference led to, in wpReset they get those the new one leads to (a hidden value
  // re-feeds nothing; the nil passes of a single value carry none).
  virtual void RunTrigger(TModifyCustom& modify, TWavePhase phase, TSocket& socket);
  // The wave records what it hands on only while set (tests).
  bool RecordWave = false;
  TWaveRecord WaveCalls;
  // Called once per receiver element of a main socket before it is served (tests, benchmarks).
  std::function<void(TModifyCustom& modify, TSocket& socket, int32_t recv_element)> OnMainSocket;
  // Called in the wpSet pass with the record whose modifier is pending (tests).
  std::function<void(TModifyCustom& modify, TSocket& socket)> OnSetPass;

  // --- the parameter walk (engine/data/param_walk.cpp) ---
  // A walk over the values of one parameter of func: every live svIn main or constant socket of
  // attr that feeds func's place and the parameter, in IDS order (only the impulse's socket when
  // only_impulse_socket); the impulse's own value for its socket, the values along the route for the
  // others.
  std::unique_ptr<TGetParamDataRec> BeginDataWalk(TIncomingFunc& func, TStructVal* obj, bool only_impulse_socket,
                                                  TIncomingImpulse* impulse, int32_t param_index, int32_t element,
                                                  TAttr* attr);
  // True with the record's Value and Second set (borrowed until the next call).
  bool NextParamValue(TGetParamDataRec& rec);
  // The constant socket's source functional computing the parameter's type.
  std::unique_ptr<TCustomVal> ConstantValue(TStructVal* obj, TSocket& socket, int32_t param_index, TIncomingFunc& func);

  // --- readiness and recalculation (engine/impulses/recalc.cpp) ---
  // Whether some source of the place is there to compute from (with obj, actual).
  bool CanCompute(TStructVal* obj, TAttr& attr, uint8_t place, int32_t element);
  // Whether a computed value may be set by hand: true without a calculation, when a qualifying
  // source socket (one that triggers the calculation; for kinds 0 and 1 an active source) is a
  // reverse one, or when none qualifies.
  bool IsEditable(TStructVal* obj, TAttr& attr, int32_t kind, int32_t element);
  // Whether the socket's route reaches a source now (the transit link's value, the nested object's
  // chain of references).
  bool Source_isActual(TStructVal& obj, TSocket& socket, int32_t element);
  // Runs the place's functional in full over a new modification and commits it; a single stored
  // value computed without an impulse is cleared first when it changes, so the wave carries the
  // whole change.
  void RecalcPlace(TStructVal& obj, TAttr& attr, bool check_first, TIncomingImpulse* impulse, uint8_t place,
                   TCalcIncomingFunc& func, int32_t element);
  // Recomputes the value (every element for element 0 of an attribute with elements); false when
  // there is nothing to compute it with.
  bool RecalcAttr(TStructVal& obj, TAttr& attr, int32_t element) override;
  // The value the calculation (else the initialisation) would give, without storing it; nil when
  // neither can compute.
  std::unique_ptr<TCustomVal> EvaluatePlace(TStructVal& obj, TAttr& attr, int32_t element);

  // --- reverse execution and writing values (engine/reverse/reverse.cpp) ---
  // Writes through out_func's ReverseExecute with the impulse and commits with reverse execution on.
  void ReverseWrite(TStructVal& obj, TAttr& attr, bool* out_changed, TSkipSource* skip_source,
                    TReverseImpulse& impulse, TOutgoingFunc& out_func, int32_t element,
                    const TValRef* near_value = nullptr, const TValRef* far_value = nullptr, uint8_t out_flags = 0);
  // Writes an atom value (atom, or the raw bytes when atom is nil) through the outgoing functional
  // at func_index (0: the attribute's equality).
  void SetValue(TStructVal& obj, TAttr& attr, bool* out_changed, int32_t func_index, int32_t size, const void* data,
                const TAtomValue* atom, int32_t element);
  void SetStructValue(TStructVal& obj, TAttr& attr, bool* out_changed, int32_t func_index, TCustomVal* value,
                      int32_t element);
  // Resolves the path from the session's transaction object (or from the object of obj_addr).
  void SetValueAtPath(const TAtomCustomPath& path, const void* data, bool* out_changed, int32_t func_index,
                      int32_t size);
  void SetValueAtObjPath(const TAtomDataAddr& obj_addr, const TAtomCustomPath& path, bool* out_changed,
                         int32_t func_index, int32_t size, const void* data);
  // After a committed change of a computed value: the value its reverse socket's parameter must
  // take is written into that parameter's sources.
  void Reverse(TModifyCustom& modify, bool* out_changed);
  // The reverse socket of the attribute for the element: an element-bound one wins; nil for none.
  static TSocket* ReverseSocketOf(const TAttr& attr, int32_t element);

  // --- object creation, initialisation and system values (engine/data/object_creation.cpp) ---
  // A new data object of the type (IDO 0: a new identifier) with every value slot made and every
  // attribute initialised; on a failure the half-made value is freed and the failure passes on.
  std::unique_ptr<TStructVal> CreateObject(TType& type, TIDO ido);
  // The session's transaction object, which then owns the value.
  void SetTransactObject(std::unique_ptr<TStructVal> obj);
  // InitAttr of every live attribute of the object's type, in IDA order.
  void InitObject(TStructVal& obj, bool late_only);
  // InitAttrValue for elements 1..N of an attribute with elements, else for element 0.
  void InitAttr(TStructVal& obj, TAttr& attr, bool late_only);
  // The initial value of one stored value that still needs a calculation: unless late_only the type,
  // an embedded object, the super-object reference, the calculation, the initialisation or the
  // object's own address; then, for an automatically created reference, a deferred fill.
  void InitAttrValue(TStructVal& obj, TAttr& attr, bool late_only, TIncomingImpulse* impulse, int32_t element);
  // Every stored value of the object that is no embedded structure and has state 0 gets state 2.
  void EnsureValueSlots(TStructVal& obj);
  // Creates an object of type IDT and puts its address at the path of the object (nothing while
  // the journal is replayed); the three actions are collected.
  void CreateAndLink(const TAtomDataAddr& obj_addr, const TAtomCustomPath& path, int32_t idt);
  // Splits a vertex of an object hierarchy: the new object takes the parent's place under its
  // superior and the parent hangs under it; answers the new object's identifier.
  TIDO CreatePartition(int32_t idt, const TAtomDataAddr& parent_addr, TIDO ido);
  // The reserved objects of a new database (1, 2, 3) and the metadata image in object 2.
  void NewMetaObjects(const void* image, int32_t size) override;
  // Initialises the system object's automatically created class references with inverses.
  void OnNewMeta() override;
  // The system object's data version, truncated; 0 without the attribute.
  int32_t DataVersion() override;
  std::unique_ptr<TStructVal> SystemObject();
  TIDO InternalDataObjectID();
  std::unique_ptr<TStructVal> InternalDataObject();
  // The type whose IDT is the rounded number; nil for 0.
  static TType* TypeOfNumber(Extended value);

  // --- deletion, restore and data states (engine/impulses/deletion.cpp) ---
  // The deleted flag (IDA 2) set to true or false through the standard functional.
  void MarkDeleted(TStructVal& obj);
  void MarkRestored(TStructVal& obj);
  // What the object-state action runs after the deleted flag changed. Deleting: per reference
  // attribute by its delete trigger, the referenced objects are deleted (1; 2 with the link back),
  // the relation broken (4), the values hidden (5), nothing (0, 3); the object goes into the trash.
  // Restoring: references to objects that are gone are cleared or refused and deleted referenced
  // objects handled by the restore triggers, hidden values shown again; the object leaves the trash
  // ("попытка восстановления уничтоженного объекта" for a destroyed one). Everything a trigger does
  // is an action queued after the running one, first of them making the object current.
  void ApplyObjectState(const TAtomDataAddr& address, bool deleting);
  void DeleteOrRestore(TStructVal& obj, bool deleting);
  // The reference is the one whose deletion with link reached this object: nothing goes back to it.
  bool IsExcludedTarget(const TAttr& attr, const TAtomDataAddr& target);
  // Nothing when the value is in that state already; else a state modification (its wave reaches the
  // transit sockets only), then a recalculation the value waits for.
  void SetValueState(TStructVal& obj, TAttr& attr, TDataState state, int32_t element);
  // On the session's transaction object.
  void SetValueStateHere(int32_t ida, int32_t element, TDataState state);
  // Deletes the element (key, value) of a list, or nulls another value, of the session's transaction
  // object and writes it back directly: no modification, no wave.
  void ClearValue(int32_t ida, int32_t element, const TAtomValue* key, const TAtomValue* value);
  // Erases a stand-alone object's stored data and every stored list it holds, taking it out of the
  // trash when it is there; nothing for an object that is gone already.
  void DisappearObject(TIDO ido, TCustomTransactionAction* action);

  // --- the recalculation queue and path operations (engine/data/recalc_queue.cpp) ---
  // The values the path reaches from the start object (only objects of type IDT at the last step
  // when IDT is not 0), in the order of the walk.
  std::unique_ptr<TRecalcQueue> CollectRecalcElems(const TAtomDataAddr& start, const TAtomPath& path, int32_t idt);
  // False when the value may not be set by hand or has no value; else writes an empty value.
  bool ClearIfEditable(TStructVal& obj, TAttr& attr, int32_t kind, int32_t element);
  // ClearIfEditable of the value the path names from the transaction object.
  bool ClearAtPath(const TAtomCustomPath& path, int32_t kind);
  // Debugging entry points, not called in normal runs: the value's object, attribute and debug text
  // on the log; the evaluation of the value, discarded. Each logs a failure instead of raising.
  void DumpValue(TIDO obj_id, int32_t ida, int32_t element);
  void EvaluateAndDiscard(TIDO obj_id, int32_t ida, int32_t element);

  // --- IFuncServices ---
  std::unique_ptr<TCustomVal> ReadParam(TIncomingFunc& func, TStructVal* obj, TAttr* attr, int32_t param_index,
                                        TIncomingImpulse* impulse, int32_t bit) override;
  std::unique_ptr<TGetParamState> BeginParamWalk(TIncomingFunc& func, TStructVal* obj, uint8_t flag,
                                                 TIncomingImpulse* impulse, int32_t param_index, int32_t bit,
                                                 TAttr* attr) override;
  TAttr* ParamSourceAttr(TIDO obj_id, TAttr* attr, std::unique_ptr<TAtomDataAddr>& ref, uint8_t in_func_kind,
                         int32_t param_index, int32_t bit) override;
  bool ValueFitsAttr(TAttr* attr, const TCustomVal* value, uint8_t flag) override;
  bool AddrFitsAttr(TAttr* attr, const TAtomValue* atom, uint8_t flag) override;
  // Marks the list changed, checks the restriction and runs the element-wise wave when the
  // attribute has element-wise sockets; nothing for an evaluation that must not store.
  void AnnounceListChange(TFullInExec& exec) override;
  void AnnounceReverseListChange(TOutReverseExec& exec) override;
  // The values of the sockets that feed place 4, pushed onto the session's context stack.
  int32_t PushContextValues(TStructVal& obj, TAttr& attr, int32_t element) override;
  // The users class and its local-variables attribute, found by their GUIDs (nil and 0 without them).
  TType* UserRefType() override;
  std::unique_ptr<TAtomDataAddr> SuperObjectAddr() override;
  int32_t UserVarsIDA() override;

  // --- IOMEditability: for no particular object ---
  bool IsEditable(TAttr* attr, int32_t kind, int32_t element) override;

  // --- actions ---
  void ExecuteAction(TCustomTransactionAction& action, uint8_t flags) override { Execute(action, flags); }
  void Execute(TOMDataAction& action, uint8_t flags);
  // Queues the action on the running action's level: it runs after the current one.
  void AddAction(std::unique_ptr<TOMDataAction> action) override;
  void ExecutePendingActions(TSessionBlock& block) override;
  // The deleted flag of the record's object changed: files or cancels a TActionNewObjState.
  void AddObjectStateChangeAction(TModifyCustom& modify);

  // --- logs ---
  // Writes the failure of the record to "omDataEngine"; never raises.
  void LogModifyFailure(TModifyCustom& modify);
  // "<prefix><indent><address>: <type>.<attribute>: <modifier text>[ Предыдущий модификатор: …]".
  static std::string RecordText(TModifyCustom& modify, const char* prefix);
  // The modifier's text for the logs; values of the password attribute read "***".
  static std::string ModifierText(const TModifier* modifier, const TAttr* attr);

  // --- the rest of the data layer's operations, built with their own parts ---
  void CountEffectiveStart() override;
  bool SetCurrentObject(const TAtomDataAddr* address) override;
  void SetAtomValue(const TAtomPath* path, const void* data, int32_t size, int32_t out_func, bool& changed) override;
  void SetAtomValueOf(const TAtomDataAddr* address, const TAtomPath* path, const void* data, int32_t size,
                      bool& changed) override;
  void ListInsert(const TAtomPath* path, const void* key, int32_t key_size, const void* data,
                  int32_t data_size) override;
  void ListDelete(const TAtomPath* path, const void* key, int32_t key_size, const void* data,
                  int32_t data_size) override;
  bool RecalcPath(const TAtomPath* path) override;
  bool RecalcOf(const TAtomDataAddr* address, const TAtomPath* path) override;
  void RecalcAlongPath(const TAtomDataAddr* address, const TAtomPath* path, int32_t idt) override;
  void ClearAlongPath(const TAtomDataAddr* address, const TAtomPath* path, int32_t idt) override;
  bool ClearValue(const TAtomPath* path, int32_t mode) override;
  bool FillIfEmpty(const TAtomDataAddr* address, const TAtomPath* path) override;
  bool BlinkValue(const TAtomDataAddr* address, const TAtomPath* path) override;
  TIDO CreateObject(int32_t idt, TIDO ido) override;
  TIDO CreateFragment(int32_t idt, TIDO parent, TIDO ido) override;
  void DeleteObject(const TAtomDataAddr* address, bool optional) override;
  void RestoreObject(const TAtomDataAddr* address) override;
  void DestroyObject(const TAtomDataAddr* address) override;
  void SetObjectState(const TAtomDataAddr* address, uint8_t state) override;
  void SetRefState(int32_t ida, int32_t element, TDataState state) override;
  void ClearValueQuietly(int32_t ida, int32_t element, const TAtomValue* data, const TAtomValue* key) override;
  void InitObject(TStructVal* value) override;
  void ReLateFill(const TAtomDataAddr* address) override;
  void Disappear(TIDO ido, TCustomTransactionAction* action) override;
  void ClosePeriod(const TAtomEvent* from, const TAtomEvent* till) override;
  std::unique_ptr<TCustomVal> EvaluateOutFunc(TStructVal& value, int32_t ida, const TCustomVal* far_value,
                                              const TCustomVal* near_value, int32_t func_id,
                                              int32_t element) override;

private:
  // The kind of the wave's modifier, asked once per wave and only when a socket needs it (the
  // modifier does not change while the wave runs).
  struct TWaveModifier {
    explicit TWaveModifier(TModifier& m) : Modifier(m) {}
    TModifier& Modifier;
    TListModifier* List();
    bool IsState();

  private:
    void Resolve();
    bool known_ = false;
    TListModifier* list_ = nullptr;
    bool state_ = false;
  };
  // The sockets of the changed attribute that can emit in some pass of the wave, in IDS order, with
  // the emit kinds (bit 1 << kind) each answers to: what does not change while the wave runs is asked
  // once, and the passes walk this list instead of the attribute's slots.
  class TWaveSockets {
  public:
    void Add(TSocket* socket, uint8_t kinds) {
      if (count_ < kInline)
        inline_[count_] = {socket, kinds};
      else
        more_.push_back({socket, kinds});
      ++count_;
      all_kinds_ = static_cast<uint8_t>(all_kinds_ | kinds);
    }
    int32_t Count() const { return count_; }
    TSocket& Socket(int32_t i) const { return *At(i).Socket; }
    bool EmitsOn(int32_t i, TEmitKind kind) const { return (At(i).Kinds & (1u << kind)) != 0; }
    // Whether any socket answers to the kind.
    bool Any(TEmitKind kind) const { return (all_kinds_ & (1u << kind)) != 0; }

  private:
    struct TEntry {
      TSocket* Socket;
      uint8_t Kinds;
    };
    const TEntry& At(int32_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }
    static constexpr int32_t kInline = 4;
    TEntry inline_[kInline];
    std::vector<TEntry> more_;
    int32_t count_ = 0;
    uint8_t all_kinds_ = 0;
  };
  // The kinds the socket can emit on in this wave, by everything but the modifier's request state
  // (EmitsNow).
  static uint8_t EmitKinds(const TModifyCustom& modify, const TSocket& socket, int32_t list_element_mode,
                           TWaveModifier& m);
  // The part of the emit test that a functional may change while the wave runs.
  static bool EmitsNow(const TSocket& socket, const TModifier& m);
  void RunPass(TModifyCustom& modify, TWaveModifier& m, const TWaveSockets& sockets, TWavePhase phase,
               TEmitKind kind, int32_t list_element_mode, TSkipSource* skip_source);
  bool Emits(TModifyCustom& modify, TSocket& socket, TEmitKind kind, int32_t list_element_mode, TWaveModifier& m);
  void CommitRecord(TModifyCustom& modify, bool* out_changed, TSkipSource* skip_source, bool run_reverse);
  // The before-modify functionals of the object's type, told of the change. Out of CommitRecord, whose
  // frame every level of a nested wave carries.
  [[gnu::noinline]] static void RunBeforeModify(TStructVal& obj, TAttr& attr);
  // The reverse execution after a committed computed value (Reverse), out of CommitRecord as well.
  [[gnu::noinline]] void RunReverse(TModifyCustom& modify, bool* out_changed);
  // The delete and restore triggers' parts.
  void BreakRelation(TStructVal& obj, TAttr& attr);
  void BreakRelationTo(TStructVal& obj, TAttr& attr, int32_t element, const TAtomDataAddr& target);
  void RestoreRefs(TStructVal& obj, TAttr& attr);
  void UnhideValues(TStructVal& obj, TAttr& attr);
  // One receiver element of a transit socket's re-feed.
  void TriggerElem(TModifyCustom& modify, TWavePhase phase, TSocket& socket, TCustomVal* value, int32_t receiver);

  bool installed_editability_ = false;
  std::unique_ptr<TAtomDataAddr> system_addr_;
  std::unique_ptr<TAtomDataAddr> meta_addr_;
  std::unique_ptr<TAtomDataAddr> third_addr_;
};

template <class Serve>
void TDataEngine::ForEachReceiver(const TSocket& socket, int32_t element, Serve&& serve) {
  switch (ChooseWaveKind(socket)) {
    case 0:
      for (int32_t i = 1; i <= socket.TargetElemCount; ++i) serve(i);
      break;
    case 1:
      serve(element);
      break;
    case 2:
      serve(0);
      break;
    default:
      RaiseCaseError("WaveKind");
  }
}

// The address of the system object while an engine exists; nil otherwise.
const TAtomDataAddr* SystemObjectAddr();

// A modification record for the length of a scope: BeginModify when made; a record still open when
// the scope is left, however it is left, is ended without commit. Commit ends it with commit (a
// failure frees the record and is raised). An end without commit that fails while an exception
// leaves the scope is logged, and the first exception passes on.
class TModifyScope {
public:
  TModifyScope(TDataEngine& engine, TStructVal* obj, TAttr* attr, TModifyClass modify_class, int32_t element);
  ~TModifyScope() noexcept(false);
  TModifyScope(const TModifyScope&) = delete;
  TModifyScope& operator=(const TModifyScope&) = delete;

  // The open record (nil once it is ended).
  TModifyCustom* get() const { return modify_.get(); }
  TModifyCustom* operator->() const { return modify_.get(); }
  TModifyCustom& operator*() const { return *modify_; }
  // EndModify with commit; the arguments as there.
  void Commit(bool* out_changed = nullptr, TSkipSource* skip_source = nullptr, bool run_reverse = false);

private:
  TDataEngine& engine_;
  std::unique_ptr<TModifyCustom> modify_;
  int exceptions_ = 0;
};

}  // namespace qx
