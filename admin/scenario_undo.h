// Undo and redo of form edits in a designer session. Nothing records single edits: the whole form
// (the form entity with everything placed on it, as TClientSession::SaveEntityTree writes it) is
// taken as a snapshot every 5 seconds in design mode, when a form is loaded, when the session
// switches mode and just before each undo or redo; a snapshot whose MD5 digest equals the current
// one's is not stored again. Restoring reloads the same form entity in place
// (TClientSession::LoadEntityTree over its freed children).
//
// Each form (its class, GUID and the configuration it was loaded from) has its own series. The
// snapshots live in one structured-storage file named by "Common\UndoFile" (default
// "scenarioundo.stg" in the start-up folder), made anew at the start of every designer session and
// deleted at its end; memory keeps only each snapshot's description and digest. A key's items:
//   \<ConfId>\<IDT>\<GUID hex>\count       INT cell: the number of snapshots
//   \<ConfId>\<IDT>\<GUID hex>\current     INT cell: the 1-based current snapshot, 0 none
//   \<ConfId>\<IDT>\<GUID hex>\descr\<i>   packed record, field 1 STR: the snapshot's time text
//   \<ConfId>\<IDT>\<GUID hex>\res\<i>     the packed form record of snapshot i (0-based)
// "count" and "current" are written when the session ends. A record read back is checked whole
// (ReadSnapshotRecord) before anything of the form is freed: a damaged one is logged and skipped.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "foundation/cells/blob.h"
#include "foundation/identifiers/md5.h"
#include "platform/guid.h"
#include "runtime/client/client_session.h"
#include "runtime/core/plugins.h"
#include "runtime/core/runtime_types.h"

namespace qx {

class IGpStructuredStorage;
class TCustomFormEntity;
class TFormSnapList;
class TFormSnaps;
class TFormUndoSnap;
class TSignalConnections;
class TTimer;

// The key of one form's series.
struct TFSFormAddr {
  int32_t IDT = 0;
  TGUID FormGUID{};
  std::string ConfId;
  bool operator<(const TFSFormAddr& other) const;
};

TFSFormAddr MakeFormSnapAddr(int32_t idt, const TGUID& form_guid, const std::string& conf_id);

// The packed record at the top of data when it is an entity record a form can be reloaded from:
// the blob's offsets and sizes, every nested blob, the shape of every entity record (class name,
// properties, visual, children) and the size of every typed cell are checked; a record whose root
// class is not expected_class fails too. Raises "Снимок формы поврежден: ..." otherwise.
void CheckSnapshotRecord(const PCell data, const std::string& expected_class);

// A snapshot of the entity's tree as it is now: its packed record, the description and the MD5
// digest of the whole record cell.
std::unique_ptr<TFormUndoSnap> MakeFormSnapshot(TClientSession& session, TCustomScenarioEntity* entity,
                                               const std::string& descr);

// The series on disk.
class TFormSnapStoreCustom : public TObject {
public:
  virtual int32_t GetCount(const TFSFormAddr& addr) = 0;
  virtual void SetCount(const TFSFormAddr& addr, int32_t count) = 0;
  virtual int32_t GetCurrent(const TFSFormAddr& addr) = 0;
  virtual void SetCurrent(const TFSFormAddr& addr, int32_t current) = 0;
  // The description record of snapshot index (0-based); nil when none is stored.
  virtual PObj ReadDescr(const TFSFormAddr& addr, int32_t index) = 0;
  virtual void WriteDescr(const TFSFormAddr& addr, int32_t index, const PObj record) = 0;
  // The stored bytes of snapshot index as one cell, not checked beyond its header; nil when none.
  virtual PCell ReadRes(const TFSFormAddr& addr, int32_t index) = 0;
  virtual void WriteRes(const TFSFormAddr& addr, int32_t index, const PCell cell) = 0;
};

// The series in one structured-storage file, every value a whole cell in a file of its own.
class TFormSnapGPSSStore : public TFormSnapStoreCustom {
public:
  // Opens the file for reading and writing (others denied writing), or creates it.
  explicit TFormSnapGPSSStore(const std::string& file_name);
  ~TFormSnapGPSSStore() override;

  int32_t GetCount(const TFSFormAddr& addr) override;
  void SetCount(const TFSFormAddr& addr, int32_t count) override;
  int32_t GetCurrent(const TFSFormAddr& addr) override;
  void SetCurrent(const TFSFormAddr& addr, int32_t current) override;
  PObj ReadDescr(const TFSFormAddr& addr, int32_t index) override;
  void WriteDescr(const TFSFormAddr& addr, int32_t index, const PObj record) override;
  PCell ReadRes(const TFSFormAddr& addr, int32_t index) override;
  void WriteRes(const TFSFormAddr& addr, int32_t index, const PCell cell) override;

  // The path of an item of the key; with index >= 0 the index follows as one more level.
  static std::string ItemPath(const TFSFormAddr& addr, const std::string& item, int32_t index = -1);
  IGpStructuredStorage& Storage() const { return *storage_; }

private:
  PCell ReadCell(const std::string& path);
  void WriteCell(const std::string& path, const PCell cell);

  std::shared_ptr<IGpStructuredStorage> storage_;
};

// One snapshot: its description, its digest and, only between taking and storing it, its record.
class TFormUndoSnap : public TObject {
public:
  std::string Descr;
  TObjHolder Data;
  TMD5Digest Digest{};
  // The record read back from the list's store; nil when the snapshot is in no list or has no data.
  PCell ReadData() const;
  // A new packed record whose field 1 is Descr.
  PObj DescrRecord() const;

private:
  friend class TFormSnapList;
  TFormSnapList* list_ = nullptr;
};

// The series of one form.
class TFormSnapList : public TObject {
public:
  // Current and the number of slots as the store holds them; every slot empty.
  TFormSnapList(TFormSnapStoreCustom* store, const TFSFormAddr& addr);

  const TFSFormAddr& Addr() const { return addr_; }
  int32_t Current = 0;
  int32_t Count() const { return static_cast<int32_t>(snaps_.size()); }
  // The snapshot of slot Current - 1 when it is in memory; nil otherwise.
  TFormUndoSnap* CurrentSnap() const;
  // The snapshot of the slot, made from the stored description when the slot is empty.
  TFormUndoSnap* GetSnap(int32_t index);
  // Stores the snapshot in slot Current (its record written, then dropped from memory), moves
  // Current on by one and drops every later slot: the redo series ends there.
  void Add(std::unique_ptr<TFormUndoSnap> snap);
  // The slot of the snapshot; -1 when it is not in this list.
  int32_t IndexOf(const TFormUndoSnap* snap) const;
  TFormSnapStoreCustom* Store() const { return store_; }

private:
  TFSFormAddr addr_;
  std::vector<std::unique_ptr<TFormUndoSnap>> snaps_;
  TFormSnapStoreCustom* store_;
};

// Every series of a session over its store.
class TFormSnaps : public TObject {
public:
  explicit TFormSnaps(const std::string& file_name);
  // Each list writes back "current", then "count" (an error of the first skips the second; errors
  // are swallowed); then the store closes.
  ~TFormSnaps() override;

  const std::string& FileName() const { return file_name_; }
  TFormSnapStoreCustom* Store() const { return store_.get(); }
  // The list of the key, made on first use.
  TFormSnapList* GetList(const TFSFormAddr& addr);

private:
  std::string file_name_;
  std::unique_ptr<TFormSnapStoreCustom> store_;
  std::map<TFSFormAddr, std::unique_ptr<TFormSnapList>> lists_;
};

// The undo list of one form: one radio item per snapshot, the current one checked; choosing an
// item jumps to its snapshot. The series come from the plug-in each time: after the session ended
// the list is empty.
class TSnapListDialog : public TQXCustomListDialog {
  QX_CLASS(TSnapListDialog, TQXCustomListDialog)

public:
  explicit TSnapListDialog(TComponent* owner);
  ~TSnapListDialog() override;

  void SetEntity(TCustomFormEntity* entity) { entity_ = entity; }
  TQXAction* GoAction() const { return go_; }
  TTimer* Timer() const { return timer_; }

  // One item per slot, item i checked exactly when i + 1 = Current; the items' handlers are
  // attached after their state is set, so a refresh jumps nowhere.
  void Refresh();
  // Restores snapshot index (0-based) and makes it current; no snapshot of the present state first.
  void JumpTo(int32_t index);
  void BeforeShow() override;

private:
  TFormSnapList* List() const;
  void ItemChanged(TObject* sender);
  void UpdateActions();

  TCustomFormEntity* entity_ = nullptr;
  TQXAction* go_;
  TTimer* timer_;
  bool refreshing_ = false;
};

class TScenarioUndoPlugin : public TCoreClientPlugin {
  QX_CLASS(TScenarioUndoPlugin, TCoreClientPlugin)

public:
  explicit TScenarioUndoPlugin(TCustomApplication* application);
  ~TScenarioUndoPlugin() override;

  TDesignAction* UndoAction() const { return undo_; }
  TDesignAction* RedoAction() const { return redo_; }
  TDesignAction* ShowUndoListAction() const { return show_list_; }
  TTimer* Timer() const { return timer_; }
  // Nil outside a designer session.
  TFormSnaps* Snaps() const { return snaps_.get(); }

  // A designer's session: the file made anew, the timer running, the form-loaded and mode-changed
  // signals heard. Any other session: nothing.
  void SessionStarted() override;
  // The timer stopped, the series written back and their file deleted.
  void SessionStopped() override;
  // Enabled exactly in a designer's session in design mode.
  void UpdateActions();

  // The entity of the front internal form when it is a form entity; nil otherwise (a dialog).
  TCustomFormEntity* FrontFormEntity() const;
  // The front form's series; nil without a front form entity with a valid form address.
  TFormSnapList* FrontList() const;
  // Nothing in run mode; else TakeSnapshot with the time of now.
  void TakeSnapshotNow();
  void TakeSnapshot(const std::string& descr);
  // One step back or forward in the front form's series; nothing at either end.
  void Undo();
  void Redo();
  void ShowUndoList();
  // Reloads the entity in place from data; false, with the form left as it was, when the data is
  // missing or fails CheckSnapshotRecord (logged).
  bool RestoreSnapshot(TCustomFormEntity* entity, const PCell data);
  // The restored snapshot takes the digest of the form as the reload left it: a load renumbers
  // the edit order, and a form that differs from its record only by that has not been edited.
  void MatchRestored(TFormUndoSnap* snap, TCustomFormEntity* entity) const;

private:
  TClientSession* DesignerSession() const;
  void Step(int32_t delta, const char* job_id, const char* caption);
  void HandleTimer(TObject* sender);
  void HandleFormLoaded(TObject* sender, intptr_t param);
  void HandleModeChanged(TObject* sender, intptr_t param);

  TDesignAction* undo_;
  TDesignAction* redo_;
  TDesignAction* show_list_;
  TTimer* timer_;
  TSignalConnections* session_connections_;
  std::unique_ptr<TFormSnaps> snaps_;
};

// Offers nothing of its own.
class TScenarioUndoActionMapper : public TCustomActionMapper {
  QX_CLASS(TScenarioUndoActionMapper, TCustomActionMapper)

public:
  explicit TScenarioUndoActionMapper(TComponent* owner) : TCustomActionMapper(owner) {}
};

// The unit "DP_ScenarioUndo": the plug-in and the mapper.
void ScenarioUndoInitialize();

}  // namespace qx
