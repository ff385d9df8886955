// The server half of a data source and the server session's group of them. The server half owns
// everything that touches the object model for its source: it keeps the current object and the
// object under modification, and carries out every change the client half asks for, each change as
// one write transaction of the transaction engine for the user of the session's seance, run
// through the data engine and committed through the object service. A failure rolls the
// transaction back and reaches the client.
//
// Data-source commands (client half to server half on the slot's connection; C call, P post):
//    2 P  1 record: the column list               the columns reloaded; readers stale
//    4 C  1 INT column (1-based), 2 atom cell, 3 BOOL direct, 4 BOOL plain     SetColumnValue
//    5 P  -                                       a new master link at the end
//    6 P  1 INT master link (0-based)             that master link deleted
//    7 C  1 INT kind, 2 INT amount, 3 BOOL keep   Move
//    8 C  1 INT mode (1 edit, 2 new), 2 type address or none                    BeginModify
//    9 C  1 BOOL apply, 2 BOOL close (false when absent)                       EndModify
//   10 C  1 data-object address                   SetCurrent
//   11 C  -                                       DeleteCurrent, the others refreshed
//   12 C  -                                       reply 1 BOOL false
//   13 C  1 attribute address, 2 STR text         Search; reply 1 BOOL true
//   15 C  1 attribute address, 2 atom cell, 3 BOOL (unread), 4 INT outgoing functional  SetValue
//   17 C  -                                       reply empty (the required check is EndModify's)
//   18 C  1 attribute address, 2 BOOL (unread)    ClearValue
//   19 C  1 INT kind (0 blink, 1 recalculate, 2 the list path), 2 attribute address      Recalc
//   20 P  -                                       SendReportPages, posting 21 back
//   22 C  1 attribute address, 2 INT outgoing functional, 3 data-object address or none
//         reply 1 value cell of a TOMValue, absent without a value                ReadValue
//   23 C  -                                       reply 1 the state tree (TStrTreeWrite data)
//   24 C  1 BOOL set, 2 INT master link (0-based), 3 data-object address or none  master key
//   25 C  -                                       reply 1 BOOL: a new object waits for values
//   26 C  1 STR script, 2 script blob             RunScript; reply 1 script blob
//         (the parameter and the result as value streams; an absent field 2 is nil)
// Any other number is accepted and ignored. Posts back: 14 (1 STR the error of a failed post) and
// 21 (1 a report page; the message without it ends the report).
//
// Group commands ("ClDSGroup" to "SrvDSGroup", all calls): 100 (1 INT slot) makes the server half
// in the slot; 101 (1 INT slot) frees it; 102 (1 record of INT slots, 2 BOOL) builds the pages of
// the pending sources, reply 1 the pages; 104 every source re-checks whether it changed.
//
// The command frame around each data-source command: a source whose record says Closing is locked
// for the command (no page of it is built meanwhile); commands 4, 7, 8, 9, 10, 11, 13, 15 and 18
// first apply the slaves' open modifications; a failed post is posted back as 14, a failed call
// answers with the error; a session block the command left open is closed by force afterwards,
// with two lines on "SC_ServerDS".
//
// A peer across the network may name only objects the source shows it (RemotePeer): in commands 10,
// 22 and 24 an address must be the current or modified object, a row of the last page, a master key
// of the source's links or an element of its list (an object of the source's class whose reference
// back names the list's owner).
//
// The users' password is nobody's here (om_users.h): commands 4, 15 and 18 that would change it and
// 13 that would search by it fail with kSecretAttrRefused; 22, 23, the pages and the report pages
// read nothing of it. Scripts of a remote peer (26, the computed columns) run for the seance's
// user with no script file system (FILE fails with "Не удалось получить хранилище файлов"); those
// of a local start see its drives: the disk ("file") and the start-up folder ("work").
//
// Everything runs on the thread that dispatches the transport's messages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/components/signals.h"
#include "runtime/core/runtime_types.h"
#include "runtime/datasource/data_source.h"
#include "runtime/datasource/ds_selection.h"
#include "runtime/datasource/script_record.h"
#include "runtime/datasource/srv_modification.h"
#include "runtime/datasource/srv_page_builder.h"
#include "script/core/values.h"

namespace qx {

class TCachedReader;
class TContext;
class TCortegeReader;
class TCustomTransactionAction;
class TListVal;
class TModifyBlock;
class TReadBlock;
class TDSFilter;
class TDSSrvGroup;
class TSCSeance;
class TStructVal;
class TTransactionEngine;

// The data-source commands and the posts back.
enum TDSCommand : int32_t {
  dscColumns = 2,
  dscSetColumnValue = 4,
  dscNewLink = 5,
  dscDeleteLink = 6,
  dscMove = 7,
  dscBeginModify = 8,
  dscEndModify = 9,
  dscSetCurrent = 10,
  dscDelete = 11,
  dscCanUndo = 12,
  dscSearch = 13,
  dscError = 14,
  dscSetValue = 15,
  dscFirstEmptyRequired = 17,
  dscClearValue = 18,
  dscRecalc = 19,
  dscReportPages = 20,
  dscReportPage = 21,
  dscReadValue = 22,
  dscDescribeState = 23,
  dscMasterKey = 24,
  dscHasPendingNew = 25,
  dscRunScript = 26,
};

// The group commands.
enum TDSGroupCommand : int32_t {
  dgcCreate = 100,
  dgcFree = 101,
  dgcPages = 102,
  dgcRefresh = 104,
};

// The kinds of filtering in force (TSrvDataSource::FiltersActive), combined.
constexpr uint32_t kFilterUser = 1;     // the user filter of the record
constexpr uint32_t kFilterSource = 2;   // data-source filters
constexpr uint32_t kFilterOutside = 4;  // a receiver of OutsideFilterSignal
constexpr uint32_t kFilterType = 8;     // listed objects must be of the source's class
constexpr uint32_t kFilterTag = 16;     // their root tag must be the list link's element
constexpr uint32_t kFilterRange = 32;   // a range of positions located by the sort key

// The parts of TSrvDataSource::FindList, combined.
constexpr uint32_t kListOwner = 1;
constexpr uint32_t kListPath = 2;
constexpr uint32_t kListSortKeyPath = 4;
constexpr uint32_t kListSortKeyAttr = 8;
constexpr uint32_t kListLink = 16;
constexpr uint32_t kListAllParts = 31;

// What FindList found; each part only when asked for. The link is not owned.
struct TFoundList {
  std::unique_ptr<TAtomDataAddr> Owner;
  std::unique_ptr<TAtomPath> Path;
  std::unique_ptr<TAtomPath> SortKeyPath;
  std::unique_ptr<TOMAttrAddr> SortKeyAttr;
  TDSLink* Link = nullptr;
};

// TSrvDataSource::Step: from Start (not owned), Amount accepted objects in view order (the sign
// the direction). Flag 1: Result the last counted element; flag 2: Amount becomes the signed
// number of steps made.
constexpr uint32_t kStepResult = 1;
constexpr uint32_t kStepCount = 2;
struct TStepRequest {
  uint32_t Flags = 0;
  int32_t Amount = 0;
  const TOMDObjAddr* Start = nullptr;
  std::unique_ptr<TOMDObjAddr> Result;
};

// What an outside filter's receivers are asked for each object tested (the parameter of
// OutsideFilterSignal is its address): they clear Accept to refuse the object.
struct TOutsideFilterQuery {
  TStructVal* Object = nullptr;
  bool Accept = true;
};

// The log channel "SC_ServerDS".
const TSysLog& ServerDSLog();

class TSrvDataSource : public TCustomDataSource {
  QX_CLASS(TSrvDataSource, TCustomDataSource)

public:
  // Both readers, the filters, the two signals and the sorting properties.
  explicit TSrvDataSource(TComponent* owner);
  // Raises the lock and cancels an open modification first.
  ~TSrvDataSource() override;

  // --- overrides ---
  // The class registered as "TClDataSource".
  TClass PeerClass() const override;
  void FieldChanged(const PRoute route) override;
  // The command frame around the data-source commands of the table above.
  void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply) override;
  void MasterObjectChanged(TDSLink* link) override;
  // A list source forgets its list.
  void LinkMasterAssigned(TDSLink* link) override;
  // The object under modification when there is one, else the current object.
  const TOMDObjAddr* CurrentObject() const override;

  // The group's seance; nil outside a server group.
  TSCSeance* Seance() const;
  TDSSrvGroup* SrvGroup() const;

  // --- blocks of the transaction engine, for the seance's user ---
  void BeginRead();
  void EndRead();
  // A read block for the length of the caller's scope (TReadBlock).
  TReadBlock ReadBlock();
  // A write block for the length of the caller's scope (TModifyBlock): the outermost one commits
  // when the scope is left normally and rolls back when an exception leaves it.
  TModifyBlock WriteBlock();
  // The action after a set-current-object action for CurrentObject, in one write transaction; a
  // refused action (the engine rolled it back) raises "Транзакция не исполнена" inside the block.
  // A transaction error is also logged on "SC_ServerDS: транзакционная ошибка: ". "Текущий объект
  // не определен" without a current object.
  void ApplyAction(TCustomTransactionAction& action);

  // --- page holding ---
  void Lock() { ++lock_count_; }
  // "Лишний вызов" below zero (the count stays 0).
  void Unlock();
  bool IsLocked() const { return lock_count_ > 0; }
  // Lock / Unlock here and, depth first, on every slave source of the slave links (each source
  // once: links may run in a circle).
  void LockTree();
  void UnlockTree();
  // Each slave link in order that is not Blocked and has a slave: the slave's own slaves first,
  // then its open modification applied (EndModify(true, false)); a source already in the walk is
  // passed over.
  void ApplySlaveModifications();

  // --- modification (TSrvModification) ---
  TSrvModification& Modification() { return modification_; }
  const TSrvModification& Modification() const { return modification_; }
  TDSModifyType ModifyMode() const { return modification_.Mode(); }
  const TOMDObjAddr* ModifiedObject() const { return modification_.Object(); }
  // A new object made by this source that waits for its values; nil when none.
  const TAtomDataAddr* PendingNew() const { return modification_.PendingNew(); }
  void BeginModify(TDSModifyType mode, const TOMTypeAddr* type_addr) { modification_.BeginModify(mode, type_addr); }
  void EndModify(bool apply, bool close) { modification_.EndModify(apply, close); }

  // --- changes ---
  void SetValue(const TOMAttrAddr& attr, const TAtomValue* value, bool counted, int32_t out_func) {
    modification_.SetValue(attr, value, counted, out_func);
  }
  // Command 4: column number (1-based) of the column list, the value as the column attribute's
  // atom. Without direct an open modification is needed ("Не активен режим модификации").
  void SetColumnValue(int32_t column, const PCell atom_cell, bool direct, bool plain);
  void ClearValue(const TOMAttrAddr& attr);
  // Deletes the current object ("Текущий объект не определен" without one; "Суперобъект не может
  // быть удален" for the super object, which a source of the Superclass shows; "Объект не может
  // быть удален" when refused); the next current object is the row after the cursor row of the last
  // page (the row before it from the last row) of a list source, else none.
  void DeleteCurrent(bool refresh_others);
  // Kind 0 blink, 1 recalculate, 2 recalculate the list path (kind 1 on a single source).
  void Recalc(int32_t kind, const TOMAttrAddr& attr);

  // --- current object and reading ---
  // A valid address becomes the current object, centred in the next page; nil or invalid: nothing.
  void SetCurrent(const TOMDObjAddr* addr);
  void Search(const TOMAttrAddr& attr, const std::string& text);
  // The value at attr below object (CurrentObject when nil) read through the data engine with the
  // outgoing functional (0: the attribute's own), as a transfer value; nil for no value.
  std::unique_ptr<TOMValue> ReadValue(const TOMAttrAddr& attr, int32_t out_func, const TOMDObjAddr* object);
  // The state tree of command 23.
  TCellHolder DescribeState();

  // --- list access ---
  // "DS должен быть списковым" unless IsList.
  void RequireList() const;
  // Forgets the list found (owner, paths, stamps); the readers are rebuilt before the next page.
  void ResetList();
  // The master link through which the list is reached (one of MasterLinks, or the source's own
  // link to the super object's list of its class); nil once that link is gone.
  TDSLink* ListLink();
  void SetListLink(TDSLink* link) { list_link_ = link; }
  const TAtomDataAddr* ListOwner() const { return list_owner_.get(); }
  const TAtomPath* ListPath() const { return list_path_.get(); }
  const TAtomPath* SortKeyPath() const { return sort_key_path_.get(); }
  // The parts of the list asked for (kList… bits): see the .cpp. No usable link raises
  // "Не удалось получить список объектов"; a FilterKey that no sorting matches raises "Не удалось
  // получить список с заданным фильтром по \"%s\"". On an error nothing of the result stays.
  void FindList(const TOMAttrAddr* key_attr, TFoundList& result, uint32_t parts);
  // Opens the list (nested opens count) in the caller's read block. At the first level the list is
  // found when it is not yet, read from its owner, with position set to the current object (an
  // inverted list first to its end; errors of this positioning are ignored), then narrowed to the
  // key range of the user filter. "Список уже открыт!" and "FObjListPnt <> nil" for stale state.
  void OpenList(bool position);
  // "Список не был открыт" without an open level; the last close frees the list and its owner's
  // value and switches the comparisons the key range stood for back on.
  void CloseList();
  // The open list; nil while closed or when the owner holds none.
  TListVal* ListValue() const { return list_; }
  int32_t OpenCount() const { return open_count_; }
  // Positions the open list at the object: its sort key and address located; when not found the
  // position is 0. Nothing without an open list or a valid address. A place the object held on
  // the last page (TSrvPageBuilder::PlaceOf; -1: none) is tried first while that page's list
  // version holds, and taken when the object stands there.
  bool Locate(const TOMDObjAddr* addr, int32_t place = -1);
  // The open list's version (see TListVersion); one that never holds without an open list or
  // without the owner's stamp.
  TListVersion ListVersion() const;
  // The key range in list positions [low, high) while kFilterRange is in force.
  int32_t RangeLow() const { return range_low_; }
  int32_t RangeHigh() const { return range_high_; }
  // Rebuilds the column readers when stale.
  void UpdateReaders();
  TCortegeReader& CurrentRowReader() const { return *current_row_reader_; }
  TCortegeReader& RowReader() const { return *row_reader_; }
  // The reference variables of Vars take the values they refer to, once before the first page or
  // report.
  void ResolveVariables();
  bool VarsResolved() const { return vars_resolved_; }
  // The owner's sorted list at the path is built by the store before the next page.
  void QueueBuild(const TAtomDataAddr& owner, const TAtomPath& path);
  // One write transaction of a recalculation of each queued list in order; "Список не удалось
  // построить" when one is refused or the store has nothing to compute it with (the transaction is
  // rolled back). A list built for a page is not queued again while that page is built, so that a
  // list the build leaves without a value cannot keep its source pending for ever.
  void RunQueuedBuilds();
  int32_t QueuedBuildCount() const { return static_cast<int32_t>(queued_owners_.size()); }

  // --- filters ---
  // The filter kinds in force are determined again on next use.
  void ResetFilterKinds();
  bool FilterKindsKnown() const { return filter_kinds_known_; }
  // The data-source filters of record field 13, entry i at index i - 1 (nil where none).
  const std::vector<std::unique_ptr<TDSFilter>>& SourceFilters() const { return source_filters_; }
  TDSFilter* UserFilterFormula() const { return user_filter_formula_.get(); }
  // The user filter formula, made from the record's UserFilter when missing.
  TDSFilter& UserFilter();
  TDSSortingProps& SortingProps() const { return *sorting_props_; }
  // Determines the kinds of filtering in force when not known (none for a single source); true
  // when any is.
  bool FiltersActive();
  uint32_t FilterKinds() const { return filter_kinds_; }
  // Whether the filters take the object: the key range (while the list is open, by its
  // position), the type or tag restriction, the user filter, the data-source filters, the outside
  // filter, in this order; the first refusal answers false.
  bool Accepts(TStructVal& object);
  // The same for the object an address names.
  bool Accepts(const TAtomDataAddr& object);
  // Asked for the names of the outside filters (the receivers add them to the TStringList whose
  // address is the parameter).
  TSignal& OutsideFilterNames() const { return *outside_filter_names_; }
  // Asked for each object tested when connected; the parameter is the address of a
  // TOutsideFilterQuery whose Accept the receivers may clear.
  TSignal& OutsideFilterSignal() const { return *outside_filter_signal_; }
  // The value callback of the filter formulas: the attribute of the object under test, or the
  // variable's value from Vars; nil otherwise.
  std::unique_ptr<TAtomValue> FilterValue(const TOMAddr& addr, int32_t out_func);
  // The object the filters read; not owned.
  TStructVal* FilterObject = nullptr;

  // --- the cursor and the window ---
  // Command 7: kind 0 rows, 1 pages, 2 an end (amount > 0: the last), 3 scroll; "Перемещение при
  // модификации недопустимо" during a modification.
  void Move(int32_t kind, int32_t amount, bool keep_rows);
  // Steps over accepted objects (all without filters) from the start object, in view order; see
  // TStepRequest. "Не удалось спозиционироваться на объекте" when the start is not in the list.
  void Step(TStepRequest& request);

  // --- pages (TSrvPageBuilder) ---
  TSrvPageBuilder& Pages() { return pages_; }
  const TSrvPageBuilder& Pages() const { return pages_; }
  // Neither locked nor without a valid class.
  bool CanBuildPage() const;
  bool BuildPage(bool flag) { return pages_.BuildPage(flag); }
  TDSSelection& Selection() { return pages_.Selection(); }
  bool ReadersStale() const { return readers_stale_; }
  int32_t Direction() const { return direction_; }
  bool Reporting() const { return reporting_; }
  // Command 20: a report page (command 21) per accepted object of the list, or for the one object
  // of a single-object source, then command 21 without a page after a list or without an object.
  void SendReportPages();
  // Every other source of the group re-checks whether it changed.
  void RefreshOthers();
  // Outside a modification, in a read block: the source joins the group's pending sources when
  // filters are in force, when its list's stamp (the list's own, else its owner's) moved since the
  // list was last opened, or when an object of the last page has another stamp than its row.
  void RefreshIfChanged();

  // --- scripts ---
  // A new context (the caller's) below the source's script context, in which the DB functions
  // read the object through the reader, and __CUROBJECT holds a copy of the object. Both stay the
  // caller's and must outlive the context.
  std::unique_ptr<TContext> RowContext(const TAtomDataAddr& object, TCachedReader& reader);
  // Command 26: the text run in the row context of the current object with PARAM := param; the
  // result (nil when the script gives none). A text that does not parse raises the parser's error.
  TValuePtr<> RunScript(const std::string& text, TValue* param);
  // The values of the computed columns of one row (value i + 1 for the column at index i); a
  // column that fails shows "### ошибка вычисления".
  void ComputeColumns(const TAtomDataAddr& object, TCachedReader& reader, TDSSelectionRow& row);
  // The parsed scripts of the computed columns, entry i for the column at index i (nil entries).
  const std::vector<std::unique_ptr<TScriptRecord>>& ColumnScripts() const { return column_scripts_; }
  TContext* ScriptContext() const { return script_context_.get(); }

private:
  friend class TSrvModification;
  friend class TSrvPageBuilder;
  friend class TSrvCommands;

  // The commands of the table, without the frame.
  void RunCommand(int32_t command, TObjMaker& params, TObjMaker* reply);
  // The address a remote peer names must be one the source shows it.
  void CheckPeerAddress(const TOMDObjAddr& addr);
  // kSecretAttrRefused when the attribute, below the object a change goes to, is the users'
  // password.
  void RefuseSecretChange(const TOMAttrAddr& attr);
  bool ShowsObject(const TOMDObjAddr& addr);
  TTransactionEngine& Engine() const;
  // The seance's user; "Сеанс источника данных не задан" without a seance.
  int32_t SeanceUser() const;
  // The actions in one write transaction; a false result of any raises refused (when given).
  void RunWriteTransaction(std::initializer_list<TCustomTransactionAction*> actions, const char* refused);
  // Every slave link's key recomputed and its slave told.
  void TellSlavesOfMaster();
  void LoadSourceFilter(int32_t entry);
  // --- list access and pages (srv_pages.cpp) ---
  std::unique_ptr<TDSFilter> NewFilter();
  // The list positioned at the current object, or near the rows of the last page.
  void PositionAtCurrent();
  void NarrowRange();
  bool InRange() const;
  // The list element as a data address (nil off the elements).
  const TAtomDataAddr* ElementAddr() const;
  // Whether the filters take the element the list stands on (all without filters).
  bool AcceptsElement(bool filters);
  // One step of the list in view order (dir +1 forward); false at an end.
  bool StepList(int32_t dir);
  bool SortingNeedsBuild(TStructVal& owner);
  uint32_t ObjectStamp(uint32_t ido) const;
  uint32_t CompareStamp() const { return list_stamp_ != 0 ? list_stamp_ : owner_stamp_; }
  // A step amount of the peer within ±(the open list's count); 0 without an open list.
  int32_t ClampToList(int64_t n) const;
  void WriteReportPage(const TOMDObjAddr& object, TCachedReader& cache);

  std::unique_ptr<TCortegeReader> current_row_reader_;
  std::unique_ptr<TCortegeReader> row_reader_;
  std::unique_ptr<TAtomDataAddr> list_owner_;
  std::unique_ptr<TAtomPath> list_path_;
  std::unique_ptr<TAtomPath> sort_key_path_;
  TDSLink* list_link_ = nullptr;
  std::unique_ptr<TStructVal> owner_value_;
  std::unique_ptr<TCustomVal> list_holder_;  // the list value; list_ points into it
  TListVal* list_ = nullptr;
  int32_t open_count_ = 0;
  uint32_t owner_stamp_ = 0;
  uint32_t list_stamp_ = 0;
  TType* filter_type_ = nullptr;
  int32_t range_low_ = 0;
  int32_t range_high_ = 0;
  bool vars_resolved_ = false;
  bool lists_built_ = false;  // RunQueuedBuilds built lists for the page being built
  std::vector<std::unique_ptr<TAtomDataAddr>> queued_owners_;
  std::vector<std::unique_ptr<TAtomPath>> queued_paths_;
  // The script file system a local start's script context publishes (its root with the drives);
  // it outlives the context, which names it. None for a remote peer.
  std::unique_ptr<TObject> script_files_;
  std::unique_ptr<TContext> script_context_;
  std::vector<std::unique_ptr<TScriptRecord>> column_scripts_;
  int32_t lock_count_ = 0;
  std::unique_ptr<TDSFilter> user_filter_formula_;
  uint32_t filter_kinds_ = 0;
  bool filter_kinds_known_ = false;
  std::vector<std::unique_ptr<TDSFilter>> source_filters_;
  TSignal* outside_filter_signal_ = nullptr;  // components owned by the source
  TSignal* outside_filter_names_ = nullptr;
  bool reporting_ = false;
  std::unique_ptr<TDSSortingProps> sorting_props_;
  int32_t direction_ = 1;
  bool readers_stale_ = false;
  // A walk over the slave links is inside this source.
  bool walking_links_ = false;
  TSrvModification modification_{*this};
  TSrvPageBuilder pages_{*this};
};

// The source's list open (OpenList) for the length of a scope and closed (CloseList) however the
// scope is left; a failure to close while an exception leaves the scope is logged on "SC_ServerDS"
// and the first exception passes on.
class TOpenListBlock {
public:
  TOpenListBlock(TSrvDataSource& source, bool position);
  ~TOpenListBlock() noexcept(false);
  TOpenListBlock(const TOpenListBlock&) = delete;
  TOpenListBlock& operator=(const TOpenListBlock&) = delete;

private:
  TSrvDataSource& source_;
  int exceptions_ = 0;
};

// The server session's data sources by slot; its slots own them.
class TDSSrvGroup : public TDSGroup {
  QX_CLASS(TDSSrvGroup, TDSGroup)

public:
  explicit TDSSrvGroup(TComponent* owner);
  ~TDSSrvGroup() override;

  // The server session's seance, whose user every block of the sources is opened for; not owned.
  TSCSeance* Seance = nullptr;
  // The client half sits across the network: the addresses it names are checked and its scripts
  // get no file system (see above). The server session sets it from its transport (a server
  // build's TCP transport is remote; a local start's in-process one is not).
  bool RemotePeer = false;

  // The group connection "SrvDSGroup" to "ClDSGroup"; none without a transport.
  void TransportChanged() override;
  // The base, and the source leaves the pending sources.
  void SourceRemoved(TCustomDataSource* source) override;
  // Masters before their slaves.
  void JoinPending(TSrvDataSource* source);
  const std::vector<TCustomDataSource*>& PendingSources() const { return pending_; }
  // The group commands.
  void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply);
  // The pages of the pending sources into one cell: each built source's slot followed by its page,
  // in pending order, sources that join meanwhile included. A source that builds no page (locked,
  // or without a valid class) leaves nothing in the cell, so the cell stays (slot, page) pairs.
  TCellHolder WritePages(bool flag);
  // The stream WritePages fills; nil outside it.
  TCellWriteStream* PageStream() const { return page_stream_; }
  // The sequence number of the next page of the process (the first page gets 1).
  static int32_t NextPageSeq();

private:
  std::vector<TCustomDataSource*> pending_;
  TCellWriteStream* page_stream_ = nullptr;
};

// Registers TSrvDataSource in the program's class registry ("SC_ServerDS").
void SrvDataSourceClassesInitialize();

}  // namespace qx
