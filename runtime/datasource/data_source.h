// Data sources: the common base of the two halves of every source (the client half serves a form's
// entities, the server half reads the object model and builds pages), the group of numbered slots
// in which a session keeps its sources, the links that make one source follow the current object
// of another, and the slot arrays that number the sources of a group and of a form.
//
// The two halves of a source sit in the same slot n of their sessions' groups and meet through
// three names on the session's transport, each formed from the own class name and the peer's:
//   the settings record  Format("%sMaker%d", class, n)   (the field table below)
//   the variables' record Format("%sVars%d", class, n)
//   the command connection Format("%s%d", class, n)
//
// The settings record (an absent field reads as nil, false or 0):
//    1 STR  Name                 2 value cell ClassAddr (never with a path)   3 BOOL IsList
//    4 INT  PageSize             5 record: entry k is the record of one master link (below)
//    6 (not used)                7 BOOL Closing        8 object blob UserFilter
//    9 BOOL UserFilterUsed      10 BOOL DependModify  11 BOOL ForceMasterModifyApply
//   12 value cell SortingAttr   13 record of filters  14 INT ActiveMasterLink (1-based; 0 none)
//   15 object blob AttrOptions  16 object blob SortingProps                 17 BOOL Inverted
//   18 INT  ActualClassId
// A link's record is a child cursor over entry k of field 5 (k the first empty entry when the link
// got its slave; entries are never emptied, so a deleted link's entry is not reused):
//    1 value cell MasterRefAddr  2 value cell SlaveRefAddr  4 BOOL Blocked  5 BOOL Owner
//    6 INT MasterSlot (0 unbound)  7 INT DynamicLevel
// Either half binds a link's master from field 6, set locally or arriving from the peer, so both
// halves always link the sources of the same slots. Fields from the peer are checked against these
// tables before the record takes them.
//
// Everything runs on the main thread; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/components/obj_maker.h"
#include "foundation/containers/containers.h"
#include "metaedit/persist/entity_captions.h"
#include "model/atoms/value_cells.h"
#include "model/om/om_addresses.h"
#include "model/om/om_data_reader.h"
#include "runtime/core/app_base.h"
#include "runtime/datasource/ds_columns.h"
#include "runtime/records/distributed_maker.h"
#include "runtime/records/var_list.h"
#include "runtime/transport/transport.h"

namespace qx {

class TCustomDataSource;
class TDSGroup;
class TDSLink;
class TOMType;
class TSysLog;

// Fields of a source's settings record.
enum TDSRecordField : int32_t {
  dsfName = 1,
  dsfClassAddr = 2,
  dsfIsList = 3,
  dsfPageSize = 4,
  dsfLinks = 5,
  dsfClosing = 7,
  dsfUserFilter = 8,
  dsfUserFilterUsed = 9,
  dsfDependModify = 10,
  dsfForceMasterModifyApply = 11,
  dsfSortingAttr = 12,
  dsfFilters = 13,
  dsfActiveMasterLink = 14,
  dsfAttrOptions = 15,
  dsfSortingProps = 16,
  dsfInverted = 17,
  dsfActualClassId = 18,
};

// Fields of a link's record.
enum TDSLinkField : int32_t {
  lfMasterRefAddr = 1,
  lfSlaveRefAddr = 2,
  lfBlocked = 4,
  lfOwner = 5,
  lfMasterSlot = 6,
  lfDynamicLevel = 7,
};

// The highest slot of a group and index of a form directory. An array grows to the index it is
// given, so an index from a damaged configuration or from the peer must not reach it unbounded.
constexpr int32_t kMaxDSIndex = 16384;

// Sources by 1-based position, nil for a free slot; owns them only when OwnsSources is set.
class TDSArray : public TObject {
public:
  TDSArray() = default;
  ~TDSArray() override;
  TDSArray(const TDSArray&) = delete;
  TDSArray& operator=(const TDSArray&) = delete;

  int32_t Count() const { return items_.Count(); }
  // nil for 0 or beyond Count.
  TCustomDataSource* Source(int32_t index) const;
  // The first free position, else Count + 1.
  int32_t FirstFree() const;
  // Grows the list to index, stores (an owning array frees the source it replaces), then OnChange.
  // An index below 1 raises the list index error; one above kMaxDSIndex raises
  // "Индекс источника данных %d вне допустимых пределов".
  void Put(int32_t index, TCustomDataSource* source);
  bool OwnsSources() const { return items_.OwnKind == okObject; }
  void SetOwnsSources(bool value) { items_.OwnKind = value ? okObject : okNone; }

  // Called with the array after every slot assignment, also when a slot is cleared.
  std::function<void(TDSArray* sender)> OnChange;

protected:
  TObjList items_;
};

// The sources of one form by DirectoryIndex.
class TDSDirectory : public TDSArray {
public:
  TDSDirectory() = default;
  // Only clears the Directory field of the sources in it.
  ~TDSDirectory() override;

  // The first source in index order whose class is the type (descendants false) or whose class is
  // an ancestor-or-same of the type (descendants true); nil when none.
  TCustomDataSource* FindByClass(const TOMTypeAddr& type_addr, bool descendants) const;
};

class TDSLinkList : public TObjList {
public:
  explicit TDSLinkList(uint8_t own_kind) : TObjList(own_kind) {}
  TDSLink* Link(int index) const { return ItemAs<TDSLink>(Get(index)); }
  // The first link whose master or slave is the source, -1 when none.
  int IndexOfSource(const TCustomDataSource* source) const;
};

// The links in which a source is the master: deleting one unbinds it from the master (Master nil)
// and leaves it in its slave.
class TDSSlaveLinkList : public TDSLinkList {
public:
  TDSSlaveLinkList() : TDSLinkList(okNone) {}
  ~TDSSlaveLinkList() override;

protected:
  void Notify(void* item, TListNotification action) override;
};

// The links in which a source is the slave: the list owns them and frees a deleted one.
class TDSMasterLinkList : public TDSLinkList {
public:
  TDSMasterLinkList() : TDSLinkList(okObject) {}
  ~TDSMasterLinkList() override;
};

// A slave source's dependence on the current object of its master, through a pair of reference
// attributes (MasterRefAddr on the master's side, its opposite SlaveRefAddr on the slave's) or, with
// neither, through the class relation of the two sources.
class TDSLink : public TPersistent {
  QX_CLASS(TDSLink, TPersistent)

public:
  TDSLink();
  // Master nil, Slave nil, then the record and the key go.
  ~TDSLink() override;
  TDSLink(const TDSLink&) = delete;
  TDSLink& operator=(const TDSLink&) = delete;

  TCustomDataSource* Master() const { return master_; }
  TCustomDataSource* Slave() const { return slave_; }
  TDistributedMaker& Maker() const { return *maker_; }

  // When different: leaves the old master's SlaveLinks, joins the new one's, then the slave hears
  // LinkMasterAssigned.
  void SetMaster(TCustomDataSource* master);
  // When different: the old slave loses the link (the record view cleared, out of its MasterLinks);
  // the new one gets it at the end of its MasterLinks and the record views the first empty entry of
  // its field 5.
  void SetSlave(TCustomDataSource* slave);

  // --- published ---
  uint32_t StaticMasterIndex() const { return static_master_index_; }
  // Resolves the master when the value changes.
  void SetStaticMasterIndex(uint32_t index);
  // The record's addresses (nil when unset); the setters copy the value into the record.
  const TOMAttrAddr* MasterRefAddr() const;
  void SetMasterRefAddr(const TOMAttrAddr* addr);
  const TOMAttrAddr* SlaveRefAddr() const;
  void SetSlaveRefAddr(const TOMAttrAddr* addr);
  bool Blocked() const { return maker_->GetBool(lfBlocked); }
  void SetBlocked(bool value) { maker_->PutBool(lfBlocked, value); }
  bool Owner() const { return maker_->GetBool(lfOwner); }
  void SetOwner(bool value) { maker_->PutBool(lfOwner, value); }
  int32_t MasterSlot() const { return maker_->GetInt(lfMasterSlot); }
  int32_t DynamicLevel() const { return maker_->GetInt(lfDynamicLevel); }
  void SetDynamicLevel(int32_t level) { maker_->PutInt(lfDynamicLevel, level); }

  // When different from field 6: writes it and binds the master from it.
  void SetMasterSlot(int32_t slot);
  // With a static index, a slave registered in a directory and a source at that index there: the
  // master slot becomes that source's slot.
  void ResolveStatic();
  // ResolveStatic when static and field 6 is still 0.
  void RefreshStatic();
  bool IsStatic() const { return static_master_index_ != 0; }
  bool IsSameClassLink() const;
  bool IsBackwardMasterRef() const;
  // "динамическая", "владеющая", "активная", as they apply, joined with ", ".
  std::string KindsText() const;

  // The cached copy of the master's current object; computed first when not yet valid.
  const TCustomValue* GetMasterKey();
  // A copy of the master's CurrentObject when the slave modifies in its master's context
  // (DependModify), else of its plain current object; nil when it has none. Nothing without a
  // master.
  void UpdateMasterKey();
  // The key as given (nil: none), counted as computed.
  void SetMasterKey(std::unique_ptr<TCustomValue> key) {
    master_key_ = std::move(key);
    key_valid_ = true;
  }
  bool KeyValid() const { return key_valid_; }

  // The published properties and the record's addresses in a configuration bag, and back.
  void SaveToBag(TObjMaker& bag) const;
  void LoadFromBag(TObjMaker& bag);

  static void DeclareProperties(TPropertyDeclarer<TDSLink>& d);

private:
  friend class TDSSlaveLinkList;
  // A field of the link's record arrived from the peer.
  void FieldReceived(const PRoute route);
  // Master := the source in that slot of the slave's group.
  void BindMasterFromSlot();

  TCustomDataSource* master_ = nullptr;
  TCustomDataSource* slave_ = nullptr;
  std::unique_ptr<TDistributedMaker> maker_;
  uint32_t static_master_index_ = 0;
  std::unique_ptr<TCustomValue> master_key_;
  bool key_valid_ = false;
};

// The common base of the two halves of a data source.
class TCustomDataSource : public TCoreComponent, public IEntityDataSource {
  QX_CLASS(TCustomDataSource, TCoreComponent)

public:
  // The record (with its own blob), both link lists, the column list, Vars and AttrOptions;
  // ForceMasterModifyApply true.
  explicit TCustomDataSource(TComponent* owner);
  ~TCustomDataSource() override;
  TCustomDataSource(const TCustomDataSource&) = delete;
  TCustomDataSource& operator=(const TCustomDataSource&) = delete;

  int32_t SlotIndex() const { return slot_index_; }
  TDSGroup* Group() const { return group_; }
  TDistributedMaker& Maker() const { return *maker_; }
  TDSSlaveLinkList& SlaveLinks() { return slave_links_; }
  TDSMasterLinkList& MasterLinks() { return master_links_; }
  TASCList& ASCList() const { return *asc_list_; }
  TSCVarList* Vars() const { return vars_; }
  TSCVarList* GlobalVars() const { return global_vars_; }
  void SetGlobalVars(TSCVarList* vars) { global_vars_ = vars; }
  TTransportConnection* Connection() const { return connection_.get(); }
  TDSAttrOptions& AttrOptions() const { return *attr_options_; }
  // Mirrors the owning entity's loading state.
  bool Loading = false;

  // --- published ---
  // Record field 1; hides the component name (a source's name is any text).
  std::string Name() const { return maker_->GetStr(dsfName); }
  void SetName(const std::string& name) override;
  // The listed class, cached by the record; nil when unset.
  const TOMTypeAddr* ClassAddr() const;
  // Takes the address over; its value is copied into the record and the object freed.
  void SetClassAddr(std::unique_ptr<TOMTypeAddr> addr);
  bool DeleteProtect() const { return delete_protect_; }
  void SetDeleteProtect(bool value) { delete_protect_ = value; }
  bool IsList() const { return maker_->GetBool(dsfIsList); }
  void SetIsList(bool value) { maker_->PutBool(dsfIsList, value); }
  bool UserFilterUsed() const { return maker_->GetBool(dsfUserFilterUsed); }
  void SetUserFilterUsed(bool value) { maker_->PutBool(dsfUserFilterUsed, value); }
  bool DependModify() const { return maker_->GetBool(dsfDependModify); }
  void SetDependModify(bool value) { maker_->PutBool(dsfDependModify, value); }
  bool ForceMasterModifyApply() const { return maker_->GetBool(dsfForceMasterModifyApply); }
  void SetForceMasterModifyApply(bool value) { maker_->PutBool(dsfForceMasterModifyApply, value); }

  // --- other record fields ---
  int32_t PageSize() const { return maker_->GetInt(dsfPageSize); }
  void SetPageSize(int32_t value) { maker_->PutInt(dsfPageSize, value); }
  bool Closing() const { return maker_->GetBool(dsfClosing); }
  void SetClosing(bool value) { maker_->PutBool(dsfClosing, value); }
  const TOMAttrAddr* SortingAttr() const;
  void SetSortingAttr(std::unique_ptr<TOMAttrAddr> addr);
  // nil for a stored 0 and for an index beyond MasterLinks.
  TDSLink* ActiveMasterLink() const;
  void SetActiveMasterLink(TDSLink* link);
  bool Inverted() const { return maker_->GetBool(dsfInverted); }
  void SetInverted(bool value) { maker_->PutBool(dsfInverted, value); }
  int32_t ActualClassId() const { return maker_->GetInt(dsfActualClassId); }
  void SetActualClassId(int32_t value) { maker_->PutInt(dsfActualClassId, value); }

  // --- virtual operations, in slot order ---
  // Retargets each master link's slave reference, each slave link's master reference and
  // SortingAttr to ClassAddr; an address is replaced only when the retargeting yields one.
  virtual void Rebind();
  // "Недопустим адрес класса с путем" for a class address with a path; else AttrOptions get the
  // class (0 for an invalid address) and retarget.
  virtual void ClassChanged();
  // The class of the peer half; nil here.
  virtual TClass PeerClass() const { return nullptr; }
  // A field of the record was changed by the peer: field 2 calls ClassChanged; field 15 reloads
  // AttrOptions from the field and clears their changed flag.
  virtual void FieldChanged(const PRoute route);
  // The command connection's handler; empty here.
  virtual void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply);
  virtual void MasterObjectChanged(TDSLink* link);
  virtual void LinkMasterAssigned(TDSLink* link);
  // Each slave link, the last first: its key is recomputed, then its slave hears
  // MasterObjectChanged; the thread's session context is saved before and restored after each,
  // also on an error.
  virtual void NotifySlaves();
  // The named extra values of the configuration: "Vars", "DirectoryIndex", "AttrOptions".
  virtual void SaveToMaker(TObjMaker& bag);
  virtual void LoadFromMaker(TObjMaker& bag);
  // Names and binds the record, the variables' record and the connection for the slot.
  virtual void BindTransport();
  // Every master link resolves its static master.
  virtual void RefreshLinks();
  // A new link whose slave is this source.
  virtual TDSLink* NewLink();
  // The current object address (the edited object while the client half modifies).
  virtual const TOMDObjAddr* CurrentObject() const { return current_object_addr_.get(); }

  // --- operations ---
  // Under one batch of the record: Name, ClassAddr, DeleteProtect, IsList, UserFilterUsed,
  // DependModify, ForceMasterModifyApply and the attribute options; other kinds are ignored.
  void Assign(const TPersistent* source) override;
  // Name, or the caption of the class when Name is empty and the class exists.
  void GetCaption(std::string& text) const override;
  void GetDescription(std::string& text) const;
  const TOMDObjAddr* CurrentObjectAddr() const { return current_object_addr_.get(); }
  // Takes the address over; NotifySlaves when it designates another stored object.
  void SetCurrentObject(std::unique_ptr<TOMDObjAddr> addr);
  // Frees the current object without telling anyone.
  void ClearCurrentObject() { current_object_addr_.reset(); }
  // The image cell of the class (the declaration keeps it); nil for an invalid class or one
  // without an image.
  PCell GetClassImage() const;
  // The type of ActualClassId when set, else of ClassAddr; nil when none.
  TOMType* GetActualType() const;
  TDSArray* Directory() const { return directory_; }
  int32_t DirectoryIndex() const { return directory_index_; }
  void SetDirectory(TDSArray* directory);
  // An index below 0 or above kMaxDSIndex raises "Индекс источника данных %d вне допустимых
  // пределов" before anything changes.
  void SetDirectoryIndex(int32_t index);
  // The variable's value: from GlobalVars for a global variable of the model, else from Vars. The
  // address must be in that list. A global variable without GlobalVars raises
  // "Глобальные переменные сессии не заданы".
  TOMValue* GetVarValue(const TOMVarAddr& addr);
  // Stores the value in the variable of that list and marks it changed, so that it is replicated.
  void SetVarValue(const TOMVarAddr& addr, const TOMValue& value);
  // Writes the attribute options into field 15 when they changed, and clears their flag.
  void FlushAttrOptions();
  // Takes the options over and marks them changed.
  void SetAttrOptions(std::unique_ptr<TDSAttrOptions> options);
  bool HasNoStaticMasters() const;
  // A new list of copies of the slave references of the master links that read their master's key
  // along their own reference (a relation of kind 8 at element 0), in link order.
  std::unique_ptr<TValueList> GetMasterLinkRefs() const;
  // The cortege query of the columns whose kind is in kinds (bit k: kind k, so kinds above 7 are
  // never read), in list order: each column that exists, has no nested address, has a valid
  // address and whose attribute's relation kind is not 2 asks for its outgoing functional at its
  // path with copies of its parameters, keyed by ParamKey.
  std::unique_ptr<TCQuery> BuildQuery(uint8_t kinds, const TDSLink* link) const;
  // A link to master: through ref_addr (its opposite on this side when it is a relation end) or by
  // class relation; static through the master's directory index, else through its slot. nil when
  // the attribute is deleted; without a master when the classes are unrelated (both logged).
  // "MasterDS = nil" for no master.
  TDSLink* AddLink(TCustomDataSource* master, const TOMAttrAddr* ref_addr, bool is_static);
  // Builds the dynamic links of a newly placed source to master (see the .cpp).
  void BuildLinksTo(TCustomDataSource* master, const TOMAttrAddr* attr_addr);
  // The form-configuration image: entry 1 the extra values and published properties, entry 2 one
  // entry per master link with a static master, each the link's properties.
  void SaveWithLinks(TObjMaker& bag);
  void LoadWithLinks(TObjMaker& bag);

  static void DeclareProperties(TPropertyDeclarer<TCustomDataSource>& d);

protected:
  // Set by the group that creates the source.
  friend class TDSGroup;
  friend class TDSDirectory;
  friend class TDSLink;
  void SetGroup(TDSGroup* group, int32_t slot_index) {
    group_ = group;
    slot_index_ = slot_index;
  }

private:
  // The record's field-received signal.
  void RecordFieldArrived(const PRoute route);
  // A field from the peer must have the record's shape (the table above): a field the record does
  // not have, or a cell of another kind (a value cell of another class, a blob that does not
  // validate), refuses the whole message before anything changes.
  void CheckArrivingField(const PRoute route, const PCell cell) const;
  void Unregister(TDSArray* directory);
  void Register(TDSArray* directory);
  // Register in directory_; a refused registration leaves the source in no directory.
  void RegisterOrForget();
  // The list that holds the variable.
  TSCVarList& VarListOf(const TOMVarAddr& addr) const;

  int32_t slot_index_ = 0;
  std::unique_ptr<TDistributedMaker> maker_;
  TDSSlaveLinkList slave_links_;
  TDSMasterLinkList master_links_;
  int32_t directory_index_ = 0;
  TDSArray* directory_ = nullptr;
  std::unique_ptr<TASCList> asc_list_;
  bool delete_protect_ = false;
  std::unique_ptr<TOMDObjAddr> current_object_addr_;
  TSCVarList* vars_ = nullptr;  // a component owned by the source
  TSCVarList* global_vars_ = nullptr;
  std::unique_ptr<TTransportConnection> connection_;
  std::unique_ptr<TDSAttrOptions> attr_options_;
  TDSGroup* group_ = nullptr;
};

// A session's numbered slots of sources, bound to the session's transport.
class TDSGroup : public TCoreComponent {
  QX_CLASS(TDSGroup, TCoreComponent)

public:
  explicit TDSGroup(TComponent* owner);
  ~TDSGroup() override;

  TCustomTransport* Transport() const { return transport_; }
  // Stores it, then TransportChanged.
  void SetTransport(TCustomTransport* transport);
  TTransportConnection* GroupConnection() const { return group_connection_.get(); }
  // Takes it over; the old one is freed.
  void SetGroupConnection(std::unique_ptr<TTransportConnection> connection);
  TDSArray& Slots() const { return *slots_; }
  int32_t Count() const { return slots_ ? slots_->Count() : 0; }
  // nil for 0 or beyond the count.
  TCustomDataSource* Source(int32_t index) const { return slots_ ? slots_->Source(index) : nullptr; }
  // A source of cls in the slot (0: the first free one): made without an owner, bound to the group
  // and the slot, put there and bound to the transport; freed again when any of it fails.
  // "Источник данных с заданным индексом уже зарегистрирован" for an occupied slot.
  TCustomDataSource* AddSource(TClass cls, int32_t index);
  // Puts source into list so that masters come before their slaves.
  static void InsertOrdered(std::vector<TCustomDataSource*>& list, TCustomDataSource* source);

  // Empty here; the halves replace the group connection.
  virtual void TransportChanged() {}
  // The source's slot is cleared without freeing it (unless the group itself is going away).
  virtual void SourceRemoved(TCustomDataSource* source);

private:
  TCustomTransport* transport_ = nullptr;
  std::unique_ptr<TTransportConnection> group_connection_;
  std::unique_ptr<TDSArray> slots_;
  bool destroying_ = false;
};

// The log channel "SC_DataSource".
const TSysLog& DataSourceLog();

}  // namespace qx
