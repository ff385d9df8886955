// Session settings: one running choice of a reference value along a route of forms, made of two
// components joined by a connection of their own on the session's transport: TClientSetting on the
// client half and TServerSetting on the server half, both numbered by the identifier that the client
// session gave the pair. Each half's connection is named after its class and the identifier
// ("TClientSetting3", "TServerSetting3"), so the peer's name follows from its own.
//
// The setting protocol between the halves (C call, P post; the peer may be across the network, so
// every slot, level and length it names is checked before it is used):
//   client to server
//    1 P  1 INT slot of Source, 2 route blob or absent, 3 address cell RefAttr, 4 address cell of a
//         search attribute or absent, 5 atom cell of a search value or absent            Start
//    2 P  -   the client half is going away: the server half frees itself
//    8 P  1 INT step (0 choose, 1 down or choose, 2 back, 3 down, 4 up)                 Step
//    9 P  -   the server answers 3 without fields (cancel)
//   10 C  -   reply 1 a one-byte data cell: 1 the current level's object may be chosen, 4 always,
//             8 a step down is possible, 16 a step up is possible
//   server to client
//    3 P  1 address cell of the chosen object or absent, 2 address cell of the reference or absent
//    4 C  1 address cell of a class, 2 INT level   the level's form opened or found; reply 1 INT
//             slot of the client source that lists the class
//    6 C  1 INT slot   the level's source no longer fits its class; reply empty
//    7 P  1 visibility array cell (8-byte records: INT32 slot or 0, a visible byte, 3 zero bytes),
//         2 INT slot of the current level's source                                   ShowLevels
//
// Main thread only, in the transport handlers of the two sessions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/components/signals.h"
#include "runtime/client/setting_options.h"
#include "runtime/core/app_base.h"
#include "runtime/core/runtime_types.h"
#include "runtime/transport/transport.h"

namespace qx {

class TClDataSource;
class TCustomDataSource;
class TCustomScenarioEntity;
class TDSGroup;
class TDSList;
class TSrvDataSource;

class TCustomSetting : public TCoreComponent {
  QX_CLASS(TCustomSetting, TCoreComponent)

public:
  explicit TCustomSetting(TComponent* owner);
  // Frees Connection (its name leaves the transport).
  ~TCustomSetting() override;

  // The identifier shared by the pair.
  int32_t SettingId() const { return setting_id_; }
  // When different: the connection dropped, the identifier changed, the connection made again.
  void SetSettingId(int32_t id);
  // Not owned.
  TCustomTransport* Transport() const { return transport_; }
  // When different: stores it and calls TransportChanged (old, new).
  void SetTransport(TCustomTransport* transport);
  // The session's group of data sources; not owned.
  TDSGroup* Group = nullptr;
  // Owned; nil without a transport.
  TTransportConnection* Connection() const { return connection_.get(); }

  // The name of the peer's connection; empty here.
  virtual std::string PeerName() const { return std::string(); }
  // Frees Connection; with a new transport makes one on it, own name the class name followed by the
  // identifier in decimal, peer PeerName, handler HandleMessage. A name already taken on the
  // transport raises and leaves the setting without a connection.
  virtual void TransportChanged(TCustomTransport* old_transport, TCustomTransport* new_transport);
  // A command of the peer; reply is nil for a post. Empty here.
  virtual void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply);

private:
  int32_t setting_id_ = 0;
  TCustomTransport* transport_ = nullptr;
  std::unique_ptr<TTransportConnection> connection_;
};

// The setting commands.
enum TSettingCommand : int32_t {
  scStart = 1,
  scClientFreed = 2,
  scFinished = 3,
  scOpenLevel = 4,
  scRetireSource = 6,
  scShowLevels = 7,
  scStep = 8,
  scCancel = 9,
  scFlags = 10,
};

// The bits of the flags byte (command 10).
constexpr uint8_t kSettingCanChoose = 1;
constexpr uint8_t kSettingAlways = 4;
constexpr uint8_t kSettingCanDown = 8;
constexpr uint8_t kSettingCanUp = 16;

// The entity states of EntitySignal.
enum TSettingEntityState : int32_t { sesCurrent = 0, sesShown = 1, sesHidden = 2, sesClosed = 3 };

// What the client's signals carry (a pointer to one of these is the parameter).
struct TSettingResult {
  const TOMDObjAddr* Object = nullptr;
  const TOMAttrAddr* RefAttr = nullptr;
};
struct TSettingSourceState {
  TCustomDataSource* Source = nullptr;
  bool IsCurrent = false;
};
struct TSettingEntityEvent {
  int32_t State = 0;
  TCustomScenarioEntity* Entity = nullptr;
};

// A level's visibility as command 7 carries it.
struct TDSVisibleRecord {
  int32_t Slot = 0;
  bool Visible = false;
};
// The records as one cell (type 0, 8 bytes a record); nil for none.
TCellHolder VisibleArrayCell(const std::vector<TDSVisibleRecord>& records);
// "Повреждён массив видимости уровней" for a cell that is not whole records.
std::vector<TDSVisibleRecord> VisibleArrayFromCell(const PCell cell);

// A source of a form the client half opened, with that form's entity.
struct TCSDSRecord {
  TCustomDataSource* Source = nullptr;
  TCustomScenarioEntity* Entity = nullptr;
};

class TCSDSList {
public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // 0-based, unchecked.
  const TCSDSRecord& Item(int32_t index) const { return items_[static_cast<size_t>(index)]; }
  void Add(const TCSDSRecord& record) { items_.push_back(record); }
  // The first record whose source's class address equals it; nil when none.
  const TCSDSRecord* FindByClass(const TOMTypeAddr& class_addr) const;
  // 0-based; -1 when none.
  int32_t IndexOfSource(const TCustomDataSource* source) const;
  const TCSDSRecord* RecordOf(const TCustomDataSource* source) const;
  // Every record of the entity, last to first.
  void RemoveEntity(const TCustomScenarioEntity* entity);
  void Clear() { items_.clear(); }

private:
  std::vector<TCSDSRecord> items_;
};

// The client half: opens the forms of the route through OnLoadForm, shows and hides them as the
// server half says, and reports the chosen object.
class TClientSetting : public TCustomSetting {
  QX_CLASS(TClientSetting, TCustomSetting)

public:
  // The three signals.
  explicit TClientSetting(TComponent* owner);
  // Every entity of Records hears EntitySignal with state 3 (closed) and its records go, command 2
  // is posted; then the rest.
  ~TClientSetting() override;

  // "TServerSetting" followed by the identifier.
  std::string PeerName() const override;
  void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply) override;

  // The client source whose current object gets the reference; not owned.
  TClDataSource* Source() const { return source_; }
  void SetSource(TClDataSource* source) { source_ = source; }
  const TOMAttrAddr* RefAttr() const { return ref_attr_.get(); }
  void SetRefAttr(std::unique_ptr<TOMAttrAddr> addr) { ref_attr_ = std::move(addr); }
  const TSettingOptions* Options() const { return options_.get(); }
  void SetOptions(std::unique_ptr<TSettingOptions> options) { options_ = std::move(options); }
  // Loads a form as an entity: the client session's form loader.
  std::function<void(TFormLoadParams& params)> OnLoadForm;
  const TCSDSList& Records() const { return records_; }
  // nil when the choice was cancelled, else a TSettingResult.
  TSignal& FinishedSignal() const { return *finished_signal_; }
  // A TSettingSourceState.
  TSignal& SourceSignal() const { return *source_signal_; }
  // A TSettingEntityEvent.
  TSignal& EntitySignal() const { return *entity_signal_; }
  // The control next to which forms open; not owned, nil allowed.
  TComponent* Anchor = nullptr;
  TClDataSource* CurrentSource() const { return current_source_; }
  // The flags the server answered last.
  uint8_t Flags = 0;

  // Command 1; the search attribute and value go only when the address is valid and the value
  // not empty.
  void Start(const TOMAttrAddr* search_attr, const TAtomValue* search_value);
  // Command 8.
  void SendStep(int32_t step);
  // Command 9.
  void Cancel();
  // Asks command 10, keeps the byte in Flags and answers its bit number bit.
  bool GetFlag(int32_t bit);

  // Command 4: the slot of the client source that lists the class at the level.
  int32_t OpenLevel(const TOMTypeAddr& class_addr, int32_t level);
  // Command 7.
  void ShowLevels(const std::vector<TDSVisibleRecord>& records, int32_t current_slot);

protected:
  // A form of Records freed first (closed by the user, or with its owner) leaves the records, and
  // its sources the current and the new ones.
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  // The form for the class and the slot of its directory to use (0: by class).
  std::unique_ptr<TOMFormAddr> FormFor(const TOMTypeAddr& class_addr, int32_t& ds_index) const;
  bool BelongsToOtherChoice(const TCustomDataSource& source, const TOMFormAddr& form) const;
  TClDataSource* SourceInSlot(int32_t slot) const;

  TClDataSource* source_ = nullptr;
  std::unique_ptr<TOMAttrAddr> ref_attr_;
  std::unique_ptr<TSettingOptions> options_;
  TCSDSList records_;
  TSignal* finished_signal_ = nullptr;  // components owned by the setting
  TSignal* source_signal_ = nullptr;
  TSignal* entity_signal_ = nullptr;
  TClDataSource* current_source_ = nullptr;
  std::unique_ptr<TDSList> new_sources_;
  const TComponent* new_sources_entity_ = nullptr;  // the form new_sources_ belongs to
};

// The server half, made by the server session when the client session announces a setting: it
// runs the reference-value selector over the server halves of the levels' sources.
class TServerSetting : public TCustomSetting {
  QX_CLASS(TServerSetting, TCustomSetting)

public:
  explicit TServerSetting(TComponent* owner);
  ~TServerSetting() override;

  // "TClientSetting" followed by the identifier.
  std::string PeerName() const override;
  // Command 2 frees the setting as the handler's last act, or as the last act of the outermost of
  // its own handlers when it arrives inside one.
  void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply) override;

  TSettingExecRecs* ExecRecs() const { return exec_recs_.get(); }
  TSrvDataSource* Source() const { return source_; }
  const TOMAttrAddr* RefAttr() const { return ref_attr_.get(); }
  // The selector's first level is above 1: later steps of the route are the levels below.
  bool Forward() const { return forward_; }
  TSettingExecRec* Current() const { return current_; }
  IRefSelector* Selector() const { return selector_.get(); }

protected:
  // A level's source that goes away leaves its record (and Source leaves the setting).
  void Notification(TComponent* component, TComponentOperation operation) override;

public:

  // Command 1 from its parameters.
  void Start(TObjMaker& params);
  // Command 8.
  void Step(int32_t step);
  // Command 10.
  uint8_t ComputeFlags();

private:
  // The record of the selector's current level, brought up to date from the selector.
  TSettingExecRec* CurrentRec();
  void ShowCurrent() { ShowLevel(CurrentRec()); }
  void ShowLevel(TSettingExecRec* rec);
  void SendVisibility(TSettingExecRec* rec);
  void Search(const TOMAttrAddr& attr, const TAtomValue& value);
  void Choose();
  bool CanStepDown();
  bool CanStepUp();
  bool StepAvail(bool up);
  void StepMove(bool up);
  void PostFinished(const TOMDObjAddr* object, const TOMAttrAddr* ref_attr);
  void BindFilterHooks(TSettingExecRec& rec);
  // The receivers of a level's outside-filter signals.
  void FilterHook(TObject* sender, intptr_t param);
  void FilterNamesHook(TObject* sender, intptr_t param);
  // The server half in the slot of Group; "Источник данных %d не найден" for any other slot.
  TSrvDataSource* ServerSource(int32_t slot) const;
  // Source; raises once it is gone.
  TSrvDataSource& PrimeSource() const;

  std::unique_ptr<TSettingExecRecs> exec_recs_;
  TSrvDataSource* source_ = nullptr;
  std::unique_ptr<TOMAttrAddr> ref_attr_;
  bool forward_ = false;
  TSettingExecRec* current_ = nullptr;
  std::unique_ptr<IRefSelector> selector_;
  // Handlers of this setting on the stack, and the client's farewell that arrived meanwhile.
  int32_t busy_ = 0;
  bool free_pending_ = false;
};

}  // namespace qx
