// The client half of a data source and the client session's group of them. A form's entities read
// their values from the source's last page and change the data only by asking the server half over
// the source's command connection (the commands of srv_data_source.h). The client keeps the
// modification state the pages report, defers refreshes until after the current message (command
// 16 on its own loop-back connection), and asks for the pages of a source and its slaves in one
// group call.
//
// The client's own checks raise before anything is sent: "Модификации уже идет", "Нет объекта для
// модификации", "Модификации не было", "Завершите модификацию перед пересчетом", "Связь не
// относится к этому источнику". An error of a call comes back in its reply and is raised here; the
// client state changed before the call stays, and the next page sets ModifyMode again (the server's
// state wins). Errors of posts come back as command 14 and are only shown.
//
// Pushed to the client (on the command connection, or 16 on the loop-back one):
//    3  1 a page cell           the page, checked for its sequence number
//   14  1 STR the error text    the notification window under "Сервер :"
//   16  -                       the deferred refresh
//   21  1 a report page cell, or none for the end of the report      queued for RequestReportPage
//
// Main thread only. RequestReportPage handles the application's messages while it waits, so the
// pushes and user actions run re-entrantly during the wait.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/components/signals.h"
#include "runtime/datasource/data_source.h"
#include "runtime/datasource/ds_selection.h"
#include "runtime/datasource/srv_data_source.h"
#include "script/core/values.h"

namespace qx {

class TCortegeReader;
class TDSClGroup;
class TDSFilter;
class TStrTreeRead;

enum TAutoApplyMode : uint8_t { aamOff, aamApply, aamApplyAndClose };

// Bits of TClDataSource::ReportFlags.
constexpr uint8_t kReportGotPage = 1;
constexpr uint8_t kReportEnded = 2;
constexpr uint8_t kReportSkipWait = 4;

// The log channel "SC_ClientDS".
const TSysLog& ClientDSLog();

class TClDataSource : public TCustomDataSource {
  QX_CLASS(TClDataSource, TCustomDataSource)

public:
  // The column list stops owning its columns (the entities own them); the nine signals, the
  // selection and the sorting properties are made; ReportTimeout is read from common\NetworkTimeout.
  explicit TClDataSource(TComponent* owner);
  // OnDestroying, the loop-back connection freed, OnDestroyed, then the rest.
  ~TClDataSource() override;

  // --- signals (owned) ---
  TSignal& OnSelectionChanged() const { return *on_selection_changed_; }
  // With the Apply flag, just before command 9.
  TSignal& OnModifyEnding() const { return *on_modify_ending_; }
  // Just before command 7.
  TSignal& OnMoving() const { return *on_moving_; }
  // With the finishing kind (0 OK, 1 apply, 2 cancel).
  TSignal& OnFormResult() const { return *on_form_result_; }
  TSignal& OnDestroying() const { return *on_destroying_; }
  // With the attribute address (a const TOMAttrAddr*) before the required-field message is raised.
  TSignal& OnRequiredMissing() const { return *on_required_missing_; }
  // With the address of a bool (false) after an applying end in aamApplyAndClose; a receiver sets it
  // to close the form.
  TSignal& OnAutoApplyClose() const { return *on_auto_apply_close_; }
  TSignal& OnClassChanged() const { return *on_class_changed_; }
  TSignal& OnDestroyed() const { return *on_destroyed_; }

  // --- state ---
  bool FirstFlush = true;
  bool RefreshPending = false;
  int32_t HoldCount = 0;
  int32_t SelectionVersion = 0;
  TAutoApplyMode AutoApplyMode = aamOff;
  uint8_t ModifyMode = 0;
  bool Modified = false;
  bool DefInvertList = false;
  uint8_t ReportFlags = 0;
  uint32_t ReportTimeout = 20000;
  bool CloseRequested = false;

  TDSSelection& Selection() const { return *selection_; }
  TDSSortingProps& SortingProps() const { return *sorting_props_; }
  // Made on first use.
  TCortegeReader& Reader();
  // The reader of the rows other than the current one, made on first use.
  TCortegeReader& RowReader();
  // Report pages received and not yet shown; a nil entry marks the end of the report.
  const std::deque<TCellHolder>& ReportQueue() const { return report_queue_; }
  // Position i is entry i + 1 of record field 13; nil positions are free. Not owned.
  const std::vector<TDSFilter*>& Filters() const { return filters_; }
  TCustomTransport* LoopBack() const { return loop_back_; }
  TTransportConnection* LoopBackConnection() const { return loop_back_connection_.get(); }
  // The client session's group; nil outside one.
  TDSClGroup* GetGroup() const;

  // --- overrides ---
  TClass PeerClass() const override;
  void Rebind() override;
  void ClassChanged() override;
  void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply) override;
  void SaveToMaker(TObjMaker& bag) override;
  void LoadFromMaker(TObjMaker& bag) override;
  void RefreshLinks() override;
  // Command 5 posted, then the link made here.
  TDSLink* NewLink() override;
  // With the record held: the base, and from another client source AutoApplyMode, DefInvertList,
  // a copy of the user filter and of the sorting properties.
  void Assign(const TPersistent* source) override;
  // After a new page: RefreshPending false, ModifyMode from the page (Modified false for 0),
  // SelectionVersion + 1, OnSelectionChanged.
  virtual void SelectionChanged();

  // --- commands to the server half ---
  // Command 2 only when the column list changed; the reader's query rebuilt.
  void FlushColumns();
  // The cells of these commands are handed over to the command.
  void SetColumnValue(const TAttrSelectionContext& column, TCellHolder value_cell, bool direct, bool plain);
  // Deleted (freed) here first, then command 6 with its former index.
  void DeleteLink(TDSLink* link);
  // An open modification is applied first (no close) and the keep-rows flag goes false.
  void Move(int32_t kind, int32_t amount);
  void BeginModify(uint8_t mode, const TOMTypeAddr* entity_type);
  void ApplyModify(bool apply, bool close);
  // ApplyModify, then Refresh, except after an apply in aamApplyAndClose.
  void EndModify(bool apply, bool close);
  // Command 10 only for a valid address; refreshes in either case.
  void SetCurrent(const TOMDObjAddr* addr);
  void DeleteCurrent();
  bool Search(const TOMAttrAddr& attr, const std::string& text);
  void SetValue(const TOMAttrAddr& attr, TCellHolder value_cell, bool no_mark, int32_t out_func);
  // Command 17; an attribute in the reply fires OnRequiredMissing and raises "Применение
  // невозможно:\rПоле \"%s\" не заполнено".
  void CheckRequired();
  void ClearValue(const TOMAttrAddr& attr);
  void Recalc(int32_t kind, const TOMAttrAddr& attr);
  // FlushAll, then command 20 posted.
  void RequestReport();
  // A new value (the caller's), nil when the reply has none.
  std::unique_ptr<TOMValue> QueryValue(const TOMAttrAddr& attr, int32_t out_func, const TOMDObjAddr* object);
  // The type of the object reached at addr; nil without an answer.
  TOMType* QueryObjectType(const TOMAttrAddr& addr, const TOMDObjAddr* object);
  // The caller owns the tree.
  std::unique_ptr<TStrTreeRead> DescribeState();
  void SetLinkMasterObject(TDSLink* link, const TOMDObjAddr* addr);
  bool HasPendingNew();
  // The caller owns the result (nil when the script gives none).
  TValuePtr<> RunScript(const std::string& text, TValue* param);

  // --- pages ---
  // Unless held: the group asks for the page and, with with_slaves, the slaves' pages, in whose
  // call single-object slaves take their master's new object. The commands refresh with their
  // slaves; the deferred refresh (16) without.
  void Refresh(bool with_slaves = true);
  // Unless held or already pending: command 16 on the loop-back connection.
  void RequestRefresh();
  void BeginUpdate() { ++HoldCount; }
  void EndUpdate() { --HoldCount; }
  bool IsModifying() const { return ModifyMode != 0; }
  bool HasObjects() const { return selection_->RowCount > 0; }
  // The main object of the current row; nil without objects.
  const TOMDObjAddr* GetCurrentObject() const;
  bool CanCreate() const { return (selection_->Rights & kRightCreate) != 0; }
  bool CanModify() const { return (selection_->Rights & kRightModify) != 0; }
  bool CanDelete() const { return (selection_->Rights & kRightDelete) != 0; }
  // Named by the page; nil for 0 or beyond MasterLinks.
  TDSLink* GetActiveMasterLink() const;
  // The column's value in the current row into value; cleared without objects, and for a column
  // added since the page was read (the page has no field of it yet).
  void ReadColumnValue(TAttrSelectionContext& column, TCustomVal& value);
  // The same at a row of the page (0-based); cleared without objects or beyond the rows. Rows other
  // than the current one carry only the columns read for every row (another column reads empty).
  void ReadColumnValueAt(TAttrSelectionContext& column, int32_t row, TCustomVal& value);
  // The row value numbered by the column's index in the current row; cleared when absent.
  void ReadRowValue(const TAttrSelectionContext& column, TAtomValue& value);
  // The row value numbered by the column's index at a row of the page (0-based), still the page's;
  // nil without objects, beyond the rows or when the row has none.
  PCell ReadRowCell(const TAttrSelectionContext& column, int32_t row) const;

  // --- report pages ---
  bool RequestReportPage();
  void SkipNextReportWait() { ReportFlags |= kReportSkipWait; }

  // --- filters ---
  std::string GetUserFilterText();
  void SetUserFilterText(const std::string& text);
  void AddFilter(TDSFilter* filter);
  void UpdateFilter(TDSFilter* filter);
  void RemoveFilter(TDSFilter* filter);

  // --- modifications across links ---
  // The form's OK (0), apply (1) or cancel (2). When the end of the modification fails, Closing is
  // cleared again, so that the server half goes on building pages for the form that stays open.
  void FinishForm(int32_t kind);
  void Flush();
  // Flush here and, depth first, on every slave of the slave links.
  void FlushAll();
  void EndSlavesModify();
  void ApplyMastersModify();

  // Frees the old loop-back connection; with a transport, a new one named after the source.
  void SetLoopBack(TCustomTransport* transport);

private:
  TTransportConnection& Channel() const;
  // The page in cell into Selection (not yet announced).
  void ReadSelection(const PCell cell, bool report_page);
  bool WaitReportPage();
  // Each slave of the slave links, depth first, each source once (links may run in a circle).
  void ForEachSlave(const std::function<void(TClDataSource&)>& action, std::vector<const TClDataSource*>& seen);
  std::unique_ptr<TDSFilter> NewUserFilter() const;

  TSignal* on_selection_changed_ = nullptr;  // the signals are components owned by the source
  TSignal* on_modify_ending_ = nullptr;
  TSignal* on_moving_ = nullptr;
  TSignal* on_form_result_ = nullptr;
  TSignal* on_destroying_ = nullptr;
  TSignal* on_required_missing_ = nullptr;
  TSignal* on_auto_apply_close_ = nullptr;
  TSignal* on_class_changed_ = nullptr;
  TSignal* on_destroyed_ = nullptr;
  std::unique_ptr<TCortegeReader> reader_;
  std::unique_ptr<TCortegeReader> row_reader_;  // the rows other than the current one
  std::vector<TDSFilter*> filters_;
  TCustomTransport* loop_back_ = nullptr;
  std::unique_ptr<TTransportConnection> loop_back_connection_;
  std::unique_ptr<TDSSelection> selection_;
  // A report's whole answer can arrive before the first row is taken: taken from the front in
  // constant time.
  std::deque<TCellHolder> report_queue_;
  std::unique_ptr<TDSSortingProps> sorting_props_;
};

// A plain list of sources; owns them only when made so.
class TDSList : public TObjList {
public:
  explicit TDSList(bool owning = false) : TObjList(owning ? okObject : okNone) {}
  // The sources of the non-empty slots, in slot order.
  static std::unique_ptr<TDSList> CreateFromArray(const TDSArray& array);
  // 0 for nil.
  static int32_t CountOf(const TDSList* list) { return list != nullptr ? list->Count() : 0; }
  // 0-based.
  TCustomDataSource* GetSource(int index) const { return ItemAs<TCustomDataSource>(Get(index)); }
};

// The client session's sources by slot: it makes their server halves and asks for the pages of
// several sources in one call ("ClDSGroup" to "SrvDSGroup"). It handles no incoming group command.
class TDSClGroup : public TDSGroup {
  QX_CLASS(TDSClGroup, TDSGroup)

public:
  explicit TDSClGroup(TComponent* owner);
  ~TDSClGroup() override;

  // A client source in the first free slot and its server half (command 100); a failure of the
  // command frees the new source and raises again. The caller owns the source.
  TClDataSource* AddSource();
  using TDSGroup::AddSource;
  // The slot cleared, then command 101 with the slot (errors ignored).
  void SourceRemoved(TCustomDataSource* source) override;
  // The group connection "ClDSGroup" to "SrvDSGroup"; none without a transport.
  void TransportChanged() override;

  // One group call for the sources of list that are not held (with with_slaves their slaves too),
  // masters first; every page read is announced after all have been read.
  void RefreshSources(const TDSList* list, bool with_slaves);
  void RefreshSource(TClDataSource* source, bool with_slaves);
  void RefreshAll();
  // Command 104, then RefreshAll.
  void ReloadAll();
  bool HasModifying() const;
  // The sources whose new pages the innermost running RefreshSources announces; nil otherwise.
  TDSList* Announcing() const { return announcing_.empty() ? nullptr : announcing_.back(); }

private:
  // The client group answers no group command.
  void HandleGroupMessage(int32_t, TObjMaker&, TObjMaker*) {}

  // The lists of every RefreshSources running, the innermost last: announcing may refresh again
  // (a nested message loop, a slave's handler), and a source freed meanwhile leaves them all.
  std::vector<TDSList*> announcing_;
};

// Registers TClDataSource in the program's class registry ("SC_DataSource").
void DataSourceClassesInitialize();

}  // namespace qx
