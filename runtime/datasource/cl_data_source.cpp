/*
 * Keeps the client half of a data source: local settings (columns, filters, sorting, variables)
 * are gathered here, sent to the server half as numbered commands, and answered with selection
 * pages from which column values are read. Settings travel in Flush; pages return through the
 * group's RefreshSources, which serves several sources with one call and then lets
 * SelectionChanged announce each page. Commands that move or edit generally end the slaves'
 * modifications first, call the server, then refresh. Pushed and report pages arrive separately
 * through HandleMessage, report pages waiting in a queue until WaitReportPage takes them up. Both
 * halves name sources by slot and links by index, so these positions must agree on the two sides.
 */
#include "runtime/datasource/cl_data_source.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "controls/dialogs/notification.h"
#include "foundation/cells/errors.h"
#include "foundation/components/class_list.h"
#include "foundation/components/component_saver.h"
#include "foundation/components/tree_stream.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "foundation/startup/long_job.h"
#include "metaedit/persist/entity_captions.h"
#include "model/atoms/atom_registry.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "platform/clock.h"
#include "platform/ui/forms.h"
#include "runtime/cell_streams.h"
#include "runtime/dataread/data_formula.h"
#include "script/exec/value_streams.h"

namespace qx {

namespace {

constexpr int32_t kPushPage = 3;
// The source posts this command to itself over the loop-back connection, yet HandleMessage handles
// it in the same switch as the server's commands, so the number must differ from all of theirs.
constexpr int32_t kDeferredRefresh = 16;
// These names are keys in saved component data, so renaming one loses the property from data
// already saved. SaveToMaker writes the first two; the third is only read.
constexpr char kUserFilterValue[] = "UserFilter";
constexpr char kSortingPropsValue[] = "SortingProps";
constexpr char kDefSortingAttrValue[] = "DefSortingAttrAddr";
constexpr char kPagesJobId[] = "8A991882-4678-43E1-8581-9303BBA5008E";
// How long the report wait sleeps between two rounds of the message loop.
constexpr uint32_t kReportWaitSlice = 5;

// The sequence number of the last page pushed to any client source.
int32_t g_last_pushed_seq = 0;

// A value cell of the address (nil for nil), held until a message takes it.
TCellHolder AddrCell(const TCustomValue* addr) { return TCustomValue::ToCell(addr); }

// Receivers of a signal fired while the source goes away must not let an error out.
void EmitQuietly(TSignal& signal, intptr_t param) {
  try {
    signal.Emit(param);
  } catch (const std::exception& e) {
    ClientDSLog().Write(e.what());
  }
}

// Gives nil for a nil source as well as for one of another class, so walks over links and slots
// need just one test.
TClDataSource* ClientOf(TCustomDataSource* source) { return dynamic_cast<TClDataSource*>(source); }

}  // namespace

const TSysLog& ClientDSLog() {
  static const TSysLog log("SC_ClientDS");
  return log;
}

// --- TClDataSource ---

TClDataSource::TClDataSource(TComponent* owner)
    : TCustomDataSource(owner),
      selection_(std::make_unique<TDSSelection>()),
      sorting_props_(std::make_unique<TDSSortingProps>()) {
  ASCList().OwnKind = okNone;
  on_selection_changed_ = new TSignal(this);
  on_modify_ending_ = new TSignal(this);
  on_moving_ = new TSignal(this);
  on_form_result_ = new TSignal(this);
  on_destroying_ = new TSignal(this);
  on_required_missing_ = new TSignal(this);
  on_auto_apply_close_ = new TSignal(this);
  on_class_changed_ = new TSignal(this);
  on_destroyed_ = new TSignal(this);
  // A negative setting becomes 0, because the cast to unsigned would turn -1 into a wait of some
  // 4.29 billion milliseconds. With 0, WaitReportPage gives up once a tick has passed without a
  // page.
  ReportTimeout = static_cast<uint32_t>(std::max<int32_t>(0, QXGlobalInfo().NetworkTimeout()));
}

// The first signal goes out while the connection, readers and filters still exist, so its
// receivers can still use the source. The loop-back connection names this object as its receiver
// and is closed before the second signal. The filters are plain pointers, so clearing the list
// frees none of them.
TClDataSource::~TClDataSource() {
  EmitQuietly(*on_destroying_, 0);
  loop_back_connection_.reset();
  EmitQuietly(*on_destroyed_, 0);
  reader_.reset();
  row_reader_.reset();
  filters_.clear();
  report_queue_.clear();
  sorting_props_.reset();
}

// Reads the current row, RowReader the other rows. The query is set by FlushColumns or, if that
// has not happened yet, by ReadColumnValueAt.
TCortegeReader& TClDataSource::Reader() {
  if (reader_ == nullptr) reader_ = std::make_unique<TCortegeReader>();
  return *reader_;
}

TCortegeReader& TClDataSource::RowReader() {
  if (row_reader_ == nullptr) row_reader_ = std::make_unique<TCortegeReader>();
  return *row_reader_;
}

TDSClGroup* TClDataSource::GetGroup() const { return dynamic_cast<TDSClGroup*>(Group()); }

// The peer is found by its registered name at run time; without a class list the answer is nil.
TClass TClDataSource::PeerClass() const {
  TClassList* classes = GlobalClassList();
  return classes != nullptr ? classes->FindClass("TSrvDataSource") : nullptr;
}

// Raises instead of returning nil, so commands use the result untested. Methods that must also
// work unconnected, such as NewLink and DeleteLink, test Connection() themselves.
TTransportConnection& TClDataSource::Channel() const {
  if (Connection() == nullptr) RaiseError("Источник данных не подключен к серверу");
  return *Connection();
}

// Makes a working copy only: the lasting form of the user filter is the record in the
// dsfUserFilter cell. Callers fill this object from the record or from text, and must save it back
// for a change to stay.
std::unique_ptr<TDSFilter> TClDataSource::NewUserFilter() const {
  auto filter = std::make_unique<TDSFilter>();
  filter->SetClassAddr(ClassAddr() != nullptr ? ClassAddr()->Clone() : nullptr);
  filter->Vars = Vars();
  return filter;
}

// --- overrides ---

void TClDataSource::Rebind() {
  TCustomDataSource::Rebind();
  const TOMTypeAddr* class_addr = ClassAddr();
  if (class_addr == nullptr) return;
  // The record is unpacked, bound to the present class and written back only when Retarget reports
  // a change, so an unaffected filter leaves the cell untouched.
  if (const PCell record = Maker().GetCell(dsfUserFilter)) {
    std::unique_ptr<TDSFilter> filter = NewUserFilter();
    filter->LoadFromRecord(record);
    if (filter->Retarget()) Maker().PutCell(dsfUserFilter, filter->SaveToRecord());
  }
  sorting_props_->Retarget(*class_addr);
}

void TClDataSource::ClassChanged() {
  TCustomDataSource::ClassChanged();
  on_class_changed_->Emit(0);
  // While loading, the filter and sorting may not have been read yet: LoadFromMaker takes them
  // after the inherited part. RefreshLinks rebinds as well.
  if (!Loading) Rebind();
}

void TClDataSource::RefreshLinks() {
  TCustomDataSource::RefreshLinks();
  Rebind();
}

TDSLink* TClDataSource::NewLink() {
  // The server half is told of the new link so that link positions match on both sides; DeleteLink
  // later names a link by its index alone.
  if (Connection() != nullptr) Connection()->PostNoArgs(dscNewLink);
  return TCustomDataSource::NewLink();
}

void TClDataSource::HandleMessage(int32_t command, TObjMaker& params, TObjMaker* /*reply*/) {
  switch (command) {
    case kPushPage: {
      ReadSelection(params.GetCell(1), false);
      // The sequence is shared by all client sources, not counted per source. A page out of order
      // is only logged and still shown: after page 12, page 11 writes the warning and becomes the
      // new last number.
      if (selection_->Seq < g_last_pushed_seq) ClientDSLog().Write("Внимание! Нарушение чередования выборок.");
      g_last_pushed_seq = selection_->Seq;
      SelectionChanged();
      break;
    }
    case dscError:
      // Only a running user interface has the window to show it in.
      if (Application != nullptr) NotifyError(params.GetStr(1), "Сервер :");
      break;
    case kDeferredRefresh:
      Refresh(false);
      // Refresh brings no page while the source is held, and then SelectionChanged does not clear
      // the flag. Without this line RequestRefresh would stay blocked from then on.
      RefreshPending = false;
      break;
    case dscReportPage:
      // The page is cloned to outlive the message and waits for WaitReportPage. A nil cell is
      // queued too, as the mark that the report has ended.
      report_queue_.emplace_back(CellClone(params.GetCell(1)));
      break;
    default:
      break;
  }
}

void TClDataSource::SaveToMaker(TObjMaker& bag) {
  TCustomDataSource::SaveToMaker(bag);
  if (const PCell filter = Maker().GetCell(dsfUserFilter))
    TComponentSaver::WriteNamedValue(bag, kUserFilterValue, CellClone(filter));
  TObjMaker props = TObjMaker::CreateNew();
  sorting_props_->SaveToRecord(props);
  TComponentSaver::WriteNamedValue(bag, kSortingPropsValue, props.ExtractObj(true));
}

void TClDataSource::LoadFromMaker(TObjMaker& bag) {
  TCustomDataSource::LoadFromMaker(bag);
  if (const PCell filter = TComponentSaver::ReadNamedValue(bag, kUserFilterValue)) {
    ObjValidate(filter);
    Maker().PutCell(dsfUserFilter, CellClone(filter));
  }
  if (const PCell props = TComponentSaver::ReadNamedValue(bag, kSortingPropsValue)) {
    ObjValidate(props);
    TObjMaker view(props, false);
    sorting_props_->LoadFromRecord(view);
  }
  // A default sorting attribute stored on its own is applied after the sorting properties, so it
  // wins over the one they contain.
  if (const PCell attr = TComponentSaver::ReadNamedValue(bag, kDefSortingAttrValue))
    sorting_props_->SetDefaultSortAttr(ValueFromCellAs<TOMAttrAddr>(attr));
  // The loaded properties reach the server half with the next flush.
  sorting_props_->Changed = true;
}

void TClDataSource::Assign(const TPersistent* source) {
  TUpdateHold hold(Maker());
  TCustomDataSource::Assign(source);
  const auto* other = dynamic_cast<const TClDataSource*>(source);
  if (other == nullptr) return;
  AutoApplyMode = other->AutoApplyMode;
  DefInvertList = other->DefInvertList;
  const PCell filter = other->Maker().GetCell(dsfUserFilter);
  // Nil is stored when the other source has no user filter, so that this source's former filter
  // does not survive the assignment. Otherwise each source gets its own clone.
  Maker().PutCell(dsfUserFilter, filter != nullptr ? CellClone(filter) : nullptr);
  sorting_props_->Assign(other->SortingProps());
  sorting_props_->Changed = true;
}

// Runs after each new page is read. The mode in the page replaces the local one, and a page
// without a modification also drops the Modified mark. All fields are set before the signal, so
// receivers already see the new state and version number.
void TClDataSource::SelectionChanged() {
  RefreshPending = false;
  ModifyMode = selection_->ModifyMode;
  if (ModifyMode == 0) Modified = false;
  ++SelectionVersion;
  on_selection_changed_->Emit(0);
}

void TClDataSource::ReadSelection(const PCell cell, bool report_page) {
  TCellReadStream stream;
  stream.SetCell(cell);
  selection_->ReadPage(stream);
  selection_->IsReportPage = report_page;
}

// --- commands ---

void TClDataSource::FlushColumns() {
  // Sends the column list only if it changed, then rebuilds the queries of both readers, since a
  // reader finds a value in a tuple through a query built from the columns.
  TASCList& columns = ASCList();
  if (!columns.IsChanged()) return;
  TObjMaker record = TObjMaker::CreateNew();
  {
    TMakerLevel level(record, 1);
    columns.SaveToRecord(record);
  }
  Channel().Post(dscColumns, {&record});
  columns.SetAllChanged(false);
  TDSLink* link = GetActiveMasterLink();
  Reader().SetQuery(BuildQuery(1 | 2, link));
  RowReader().SetQuery(BuildQuery(2, link));
}

void TClDataSource::SetColumnValue(const TAttrSelectionContext& column, TCellHolder value_cell, bool direct,
                                   bool plain) {
  EndSlavesModify();
  // The call names the column by its index, which means the same column on the server only after
  // the current list has been sent.
  FlushColumns();
  Channel().Call(dscSetColumnValue, {column.Index, value_cell.release(), direct, plain});
  Modified = true;
}

void TClDataSource::DeleteLink(TDSLink* link) {
  // The index is taken before the local removal, because the server half still has the link at
  // that position. A link that is not among the masters is ignored.
  const int index = MasterLinks().IndexOf(link);
  if (index < 0) return;
  MasterLinks().Delete(index);
  if (Connection() != nullptr) Connection()->Post(dscDeleteLink, {static_cast<int32_t>(index)});
}

void TClDataSource::Move(int32_t kind, int32_t amount) {
  EndSlavesModify();
  // Stays true only when no modification had to be applied just before the move, as an applied
  // change can make the rows on hand outdated. ApplyModify is used rather than EndModify, so that
  // one page is fetched, after the move.
  bool keep_rows = true;
  if (IsModifying()) {
    // ApplyModify checks the required fields itself before command 9.
    ApplyModify(true, false);
    keep_rows = false;
  }
  on_moving_->Emit(0);
  Channel().Call(dscMove, {kind, amount, keep_rows});
  Refresh();
}

void TClDataSource::BeginModify(uint8_t mode, const TOMTypeAddr* entity_type) {
  // The own checks come before the slaves' and masters' modifications are ended, so that a refused
  // begin sends nothing.
  if (IsModifying()) RaiseError("Модификации уже идет");
  if (mode == 1 && !HasObjects()) RaiseError("Нет объекта для модификации");
  EndSlavesModify();
  // The masters' pending changes are applied before this source's settings are flushed and its
  // modification begins, so the server starts from their applied state.
  if (ForceMasterModifyApply()) ApplyMastersModify();
  Modified = false;
  Flush();
  Channel().Call(dscBeginModify, {static_cast<int32_t>(mode), AddrCell(entity_type).release()});
  // Set here because Refresh does nothing while the source is held. When a page does come,
  // SelectionChanged takes the mode from it.
  ModifyMode = mode;
  Refresh();
}

// The required fields are checked before the signal and the command, so a refused apply leaves the
// modification running and receivers hear nothing of an ending. Cancelling skips the check. The
// signal carries 1 for apply and 0 for cancel, and goes out before the server ends the
// modification.
void TClDataSource::ApplyModify(bool apply, bool close) {
  if (!IsModifying()) RaiseError("Модификации не было");
  if (apply) CheckRequired();
  on_modify_ending_->Emit(apply ? 1 : 0);
  Channel().Call(dscEndModify, {apply, close});
  ModifyMode = 0;
  Modified = false;
  if (apply && AutoApplyMode == aamApplyAndClose) {
    bool close_form = false;
    // Receivers get the address of a local flag and set it to true to ask for closing. The address
    // is valid only during the signal and must not be kept.
    on_auto_apply_close_->Emit(reinterpret_cast<intptr_t>(&close_form));
    if (close_form) CloseRequested = true;
  }
}

void TClDataSource::EndModify(bool apply, bool close) {
  ApplyModify(apply, close);
  // After an apply in the apply-and-close mode no page is requested here; each other ending,
  // cancelling included, refreshes.
  if (!(apply && AutoApplyMode == aamApplyAndClose)) Refresh();
}

void TClDataSource::SetCurrent(const TOMDObjAddr* addr) {
  EndSlavesModify();
  // A nil or invalid address sends no command, but the page is still fetched again.
  if (addr != nullptr && addr->IsValid()) Channel().Call(dscSetCurrent, {AddrCell(addr).release()});
  Refresh();
}

void TClDataSource::DeleteCurrent() {
  EndSlavesModify();
  Channel().CallNoArgs(dscDelete);
  Refresh();
}

bool TClDataSource::Search(const TOMAttrAddr& attr, const std::string& text) {
  // The answer is copied out of the reply before Refresh, because the next call reuses the reply.
  const bool found = Channel().Call(dscSearch, {AddrCell(&attr).release(), text}).GetBool(1);
  Refresh();
  return found;
}

void TClDataSource::SetValue(const TOMAttrAddr& attr, TCellHolder value_cell, bool no_mark, int32_t out_func) {
  EndSlavesModify();
  Channel().Call(dscSetValue, {AddrCell(&attr).release(), value_cell.release(), no_mark, out_func});
  if (!no_mark) Modified = true;
}

// The server returns the first empty required field, or nil when there is none, so several empty
// fields are reported one at a time.
void TClDataSource::CheckRequired() {
  const std::unique_ptr<TOMAttrAddr> missing =
      ValueFromCellAs<TOMAttrAddr>(Channel().CallNoArgs(dscFirstEmptyRequired).GetCell(1));
  if (missing == nullptr) return;
  // The receivers borrow the address, which is freed when the error below leaves the method; one
  // that needs it later must clone it.
  on_required_missing_->Emit(reinterpret_cast<intptr_t>(missing.get()));
  RaiseErrorFmt("Применение невозможно:\rПоле \"%s\" не заполнено", GetEntityCaption(missing.get()));
}

void TClDataSource::ClearValue(const TOMAttrAddr& attr) {
  EndSlavesModify();
  FlushColumns();
  Channel().Call(dscClearValue, {AddrCell(&attr).release(), true});
  Modified = true;
}

void TClDataSource::Recalc(int32_t kind, const TOMAttrAddr& attr) {
  if (IsModifying()) RaiseError("Завершите модификацию перед пересчетом");
  Channel().Call(dscRecalc, {kind, AddrCell(&attr).release()});
}

void TClDataSource::RequestReport() {
  // The slaves' settings are sent too, since their pages accompany the report. The request is only
  // posted: pages arrive later as dscReportPage messages and are collected by RequestReportPage.
  FlushAll();
  Channel().PostNoArgs(dscReportPages);
}

std::unique_ptr<TOMValue> TClDataSource::QueryValue(const TOMAttrAddr& attr, int32_t out_func,
                                                    const TOMDObjAddr* object) {
  // Both cells are made before either is released to the message, so an error while making the
  // second still frees the first.
  TCellHolder attr_cell = AddrCell(&attr);
  TCellHolder object_cell = AddrCell(object);
  TObjMaker& reply = Channel().Call(dscReadValue, {attr_cell.release(), out_func, object_cell.release()});
  std::unique_ptr<TOMValue> value = ValueFromCellAs<TOMValue>(reply.GetCell(1));
  if (value != nullptr) value->GetValue();
  return value;
}

TOMType* TClDataSource::QueryObjectType(const TOMAttrAddr& addr, const TOMDObjAddr* object) {
  // The object's type identifier: system attribute 1 of "Класс", one step past the attribute.
  std::unique_ptr<TOMAttrAddr> type_attr = addr.Clone();
  // The attribute asked about becomes a step of the path and the final attribute is replaced:
  // attribute 25 with element 0 turns into step (25, 0) followed by attribute 1 with element 0.
  // The caller's address is not changed, as this is a clone.
  type_attr->AddStep(addr.IDA, addr.Elem);
  type_attr->IDA = 1;
  type_attr->Elem = 0;
  const std::unique_ptr<TOMValue> value = QueryValue(*type_attr, 0, object);
  const TAtomValue* atom = value != nullptr ? ValAtom(value->Value()) : nullptr;
  if (atom == nullptr || atom->IsNull() || OMGlobal() == nullptr) return nullptr;
  // The identifier arrives as a floating number and is rounded, not cut: 41.9999 gives 42, where a
  // plain cast would give 41.
  return OMGlobal()->TypeByID(static_cast<int32_t>(std::lround(static_cast<double>(atom->AsFloat()))));
}

std::unique_ptr<TStrTreeRead> TClDataSource::DescribeState() {
  const PCell data = Channel().CallNoArgs(dscDescribeState).GetCell(1);
  auto tree = std::make_unique<TStrTreeRead>();
  // The data is cloned because the tree is handed to the caller and outlives the reply.
  tree->SetData(CellClone(data));
  return tree;
}

void TClDataSource::SetLinkMasterObject(TDSLink* link, const TOMDObjAddr* addr) {
  // The masters are searched first, then the slaves. The flag sent with the zero-based index tells
  // the server which of the two lists it counts in. A nil or foreign link raises before anything
  // is sent.
  int index = MasterLinks().IndexOf(link);
  const bool master_side = index >= 0;
  if (!master_side) index = SlaveLinks().IndexOf(link);
  if (link == nullptr || index < 0) RaiseError("Связь не относится к этому источнику");
  Channel().Call(dscMasterKey, {master_side, static_cast<int32_t>(index), AddrCell(addr).release()});
}

bool TClDataSource::HasPendingNew() { return Channel().CallNoArgs(dscHasPendingNew).GetBool(1); }

TValuePtr<> TClDataSource::RunScript(const std::string& text, TValue* param) {
  TCellHolder blob(ScriptValueToBlob(param));
  return ScriptValueFromBlob(Channel().Call(dscRunScript, {text, blob.release()}).GetCell(1));
}

// --- pages ---

void TClDataSource::Refresh(bool with_slaves) {
  if (HoldCount > 0) return;
  if (TDSClGroup* group = GetGroup()) group->RefreshSource(this, with_slaves);
}

void TClDataSource::RequestRefresh() {
  // Requests made before the posted message arrives are merged: three calls in a row post one
  // message and cause one refresh. The request is silently dropped while the source is held or has
  // no loop-back connection.
  if (HoldCount > 0 || RefreshPending || loop_back_connection_ == nullptr) return;
  RefreshPending = true;
  loop_back_connection_->PostNoArgs(kDeferredRefresh);
}

// The address belongs to the current page and may go with the next one, so clone it to keep it
// across a refresh.
const TOMDObjAddr* TClDataSource::GetCurrentObject() const {
  if (!HasObjects()) return nullptr;
  const TDSSelectionRow* row = selection_->CurrentRowObj();
  return row != nullptr ? row->Main->Address.get() : nullptr;
}

TDSLink* TClDataSource::GetActiveMasterLink() const {
  TDSMasterLinkList& links = const_cast<TClDataSource*>(this)->MasterLinks();
  const int32_t index = selection_->ActiveMasterLink;
  // The number in the page counts from 1: 1 means Link(0), while 0 or a number above the count
  // means no active link.
  if (index < 1 || index > links.Count()) return nullptr;
  return links.Link(index - 1);
}

void TClDataSource::ReadColumnValue(TAttrSelectionContext& column, TCustomVal& value) {
  ReadColumnValueAt(column, selection_->CurrentRow, value);
}

// Finds the row's tuple, picks the reader whose query matches that row and lets it decode the
// column. Whatever is missing on the way, be it object, row, type, path, tuple or field, gives an
// empty value, not an error.
void TClDataSource::ReadColumnValueAt(TAttrSelectionContext& column, int32_t row, TCustomVal& value) {
  TOMType* type = GetActualType();
  const TAtomPath* path = column.GetPath();
  if (!HasObjects() || row < 0 || row >= selection_->RowCount || row >= selection_->RowEntryCount() ||
      type == nullptr || path == nullptr) {
    value.Clear();
    return;
  }
  TDSSelectionRow* entry = selection_->Row(row);
  // A column with a nested address is read from the tuple of that nested object in the row, the
  // others from the row's main object.
  TDSSelectionObj* object =
      column.NestedAddr() != nullptr ? entry->FindOrAddNested(*column.NestedAddr()) : entry->Main.get();
  if (object->Cortege() == nullptr) {
    value.Clear();
    return;
  }
  // The current row carries the columns of both kinds, the others only those read for every row.
  TCortegeReader& reader = row == selection_->CurrentRow ? Reader() : RowReader();
  // No column flush has set the queries yet. Both readers are given theirs, so that moving from
  // the current row to another finds a matching pair.
  if (reader.Query() == nullptr) {
    TDSLink* link = GetActiveMasterLink();
    Reader().SetQuery(BuildQuery(1 | 2, link));
    RowReader().SetQuery(BuildQuery(2, link));
  }
  // A column added since the page was read (its list not flushed yet) has no field in the page's
  // tuples: it reads empty until the next page, which the flush of the columns brings.
  if (!reader.Query()->HasFunc(*path, column.OutFunc(), column.ParamKey())) {
    value.Clear();
    return;
  }
  reader.SetResult(object->Cortege());
  try {
    reader.ReadValue(type->Decl, value, column.ParamKey(), column.OutFunc(), *path);
  } catch (...) {
    // A failed read must detach the tuple too, or the reader would keep a pointer into a page that
    // may be replaced.
    reader.SetResult(nullptr);
    throw;
  }
  // The page owns the cortege and may go with the next page.
  reader.SetResult(nullptr);
}

void TClDataSource::ReadRowValue(const TAttrSelectionContext& column, TAtomValue& value) {
  // Takes the cell stored in the page row under the column's index, without the tuple and query
  // that ReadColumnValue goes through.
  const TDSSelectionRow* row = HasObjects() ? selection_->CurrentRowObj() : nullptr;
  const PCell cell = row != nullptr ? row->GetValue(column.Index) : nullptr;
  if (cell == nullptr) {
    value.Clear();
    return;
  }
  const std::unique_ptr<TAtomValue> atom = CellToAtomValue(cell);
  value.Assign(atom.get());
}

// The cell returned still belongs to the page. A column index below 1 or a row outside the page
// gives nil.
PCell TClDataSource::ReadRowCell(const TAttrSelectionContext& column, int32_t row) const {
  if (column.Index <= 0 || row < 0 || row >= selection_->RowCount || row >= selection_->RowEntryCount()) return nullptr;
  return selection_->Row(row)->GetValue(column.Index);
}

// --- report pages ---

bool TClDataSource::WaitReportPage() {
  // The time is counted anew for each page, not for the whole report.
  const uint64_t start = GetTickCount64();
  while (report_queue_.empty()) {
    if (Application == nullptr || Application->Terminated()) return false;
    // Report pages enter the queue through HandleMessage, so the wait has to run the message loop
    // itself. The queue is tested again right after, so a page that has just come is neither
    // delayed by the sleep nor lost to the time limit.
    Application->ProcessMessages();
    if (!report_queue_.empty()) break;
    if (Application->Terminated()) return false;
    if (GetTickCount64() - start > ReportTimeout) {
      ClientDSLog().Write("Время ожидания отчетного ответа истекло");
      return false;
    }
    Sleep(kReportWaitSlice);
  }
  // The page is only looked at here and stays in the queue; RequestReportPage removes it, the nil
  // end mark included. A time-out or a closing application leaves ReportFlags as they were.
  const PCell page = report_queue_.front().get();
  if (page == nullptr) {
    ReportFlags = static_cast<uint8_t>((ReportFlags & ~kReportGotPage) | kReportEnded);
    return false;
  }
  ReadSelection(page, true);
  SelectionChanged();
  ReportFlags = static_cast<uint8_t>((ReportFlags | kReportGotPage) & ~kReportEnded);
  return true;
}

bool TClDataSource::RequestReportPage() {
  // With the skip bit set, the answer repeats the outcome of the earlier wait: nothing is waited
  // for or removed from the queue, and the bit is cleared so that it works once.
  const bool skipped = (ReportFlags & kReportSkipWait) != 0;
  const bool answer = skipped ? (ReportFlags & kReportGotPage) != 0 : WaitReportPage();
  if (skipped) {
    ReportFlags = static_cast<uint8_t>(ReportFlags & ~kReportSkipWait);
  } else if (!report_queue_.empty()) {
    // The queue is still empty after a time-out, hence the test before removing.
    report_queue_.pop_front();
  }
  if (answer && !skipped) {
    // Single-object slaves follow each report object.
    for (int i = 0; i < SlaveLinks().Count(); ++i) {
      TClDataSource* slave = ClientOf(SlaveLinks().Link(i)->Slave());
      if (slave != nullptr && !slave->IsList()) slave->RequestReportPage();
    }
  }
  return answer;
}

// --- filters ---

std::string TClDataSource::GetUserFilterText() {
  std::unique_ptr<TDSFilter> filter = NewUserFilter();
  filter->LoadFromRecord(Maker().GetCell(dsfUserFilter));
  return filter->AsText();
}

void TClDataSource::SetUserFilterText(const std::string& text) {
  std::unique_ptr<TDSFilter> filter = NewUserFilter();
  filter->SetText(text);
  Maker().PutCell(dsfUserFilter, filter->SaveToRecord());
}

void TClDataSource::AddFilter(TDSFilter* filter) {
  // A filter's position is its identity on the server: place n is cell n + 1. Removal therefore
  // leaves a nil place instead of shifting the rest, and the first such place is reused. With A,
  // B, C in cells 1 to 3, removing B empties cell 2, and a filter added next goes there while C
  // keeps cell 3.
  auto free_place = std::find(filters_.begin(), filters_.end(), nullptr);
  if (free_place != filters_.end()) {
    *free_place = filter;
  } else {
    filters_.push_back(filter);
  }
  UpdateFilter(filter);
}

void TClDataSource::UpdateFilter(TDSFilter* filter) {
  const auto place = std::find(filters_.begin(), filters_.end(), filter);
  // Nil needs its own test because the search finds it whenever a place has been vacated.
  if (filter == nullptr || place == filters_.end()) return;
  TMakerLevel level(Maker(), dsfFilters);
  Maker().PutCell(static_cast<int32_t>(place - filters_.begin()) + 1, filter->SaveToRecord());
}

void TClDataSource::RemoveFilter(TDSFilter* filter) {
  const auto place = std::find(filters_.begin(), filters_.end(), filter);
  if (filter == nullptr || place == filters_.end()) return;
  {
    TMakerLevel level(Maker(), dsfFilters);
    Maker().PutCell(static_cast<int32_t>(place - filters_.begin()) + 1, nullptr);
  }
  *place = nullptr;
}

// --- modifications across links ---

void TClDataSource::FinishForm(int32_t kind) {
  EndSlavesModify();
  if (IsModifying()) {
    // Kinds 0 and 1 apply and the others cancel, while 0 and 2 close the form: 0 applies and
    // closes, 1 applies and stays, 2 cancels and closes. If ending the modification fails, the
    // closing mark is taken back and the result signal is not sent.
    const bool closing = kind == 0 || kind == 2;
    if (closing) SetClosing(true);
    try {
      EndModify(kind < 2, false);
    } catch (...) {
      // The form stays open with its modification: the server half must build its pages again.
      if (closing) SetClosing(false);
      throw;
    }
  }
  on_form_result_->Emit(kind);
}

void TClDataSource::Flush() {
  TUpdateHold hold(Maker());
  if (GlobalVars() != nullptr) GlobalVars()->Flush();
  Vars()->Flush();
  // FirstFlush is cleared by RefreshSources, not here, so the default direction is set again by
  // each flush until the source takes part in a refresh.
  if (FirstFlush) SetInverted(DefInvertList);
  FlushAttrOptions();
  FlushColumns();
  if (sorting_props_->Changed) {
    TObjMaker record = TObjMaker::CreateNew();
    sorting_props_->SaveToRecord(record);
    Maker().PutCell(dsfSortingProps, record.ExtractObj(true));
    sorting_props_->Changed = false;
  }
  // The default applies only while no valid sorting attribute is set, so a chosen sorting is not
  // overridden.
  if (sorting_props_->DefaultSortAttr() != nullptr && !IsValidAddr(SortingAttr()))
    SetSortingAttr(sorting_props_->DefaultSortAttr()->Clone());
}

void TClDataSource::ForEachSlave(const std::function<void(TClDataSource&)>& action,
                                 std::vector<const TClDataSource*>& seen) {
  for (int i = 0; i < SlaveLinks().Count(); ++i) {
    TClDataSource* slave = ClientOf(SlaveLinks().Link(i)->Slave());
    // The list of visited sources keeps a circle of links from looping and a slave reached by two
    // ways from being handled twice. The caller puts the starting source in it.
    if (slave == nullptr || std::find(seen.begin(), seen.end(), slave) != seen.end()) continue;
    seen.push_back(slave);
    action(*slave);
    slave->ForEachSlave(action, seen);
  }
}

void TClDataSource::FlushAll() {
  Flush();
  std::vector<const TClDataSource*> seen{this};
  ForEachSlave([](TClDataSource& slave) { slave.Flush(); }, seen);
}

// Applies, not cancels, each modification found below this source. An empty required field in a
// slave therefore raises here and stops the caller's command.
void TClDataSource::EndSlavesModify() {
  // Blocked links are passed over with everything behind them; links may run in a circle.
  std::vector<const TClDataSource*> seen{this};
  std::function<void(TClDataSource&)> walk = [&](TClDataSource& source) {
    for (int i = 0; i < source.SlaveLinks().Count(); ++i) {
      TDSLink* link = source.SlaveLinks().Link(i);
      TClDataSource* slave = ClientOf(link->Slave());
      // A slave behind a blocked link is not marked as visited, so it is still ended if an open
      // link also leads to it.
      if (link->Blocked() || slave == nullptr || std::find(seen.begin(), seen.end(), slave) != seen.end()) continue;
      seen.push_back(slave);
      if (slave->IsModifying()) slave->EndModify(true, false);
      walk(*slave);
    }
  };
  walk(*this);
}

// Only direct masters are looked at, and a link from the source to itself is passed over.
void TClDataSource::ApplyMastersModify() {
  for (int i = 0; i < MasterLinks().Count(); ++i) {
    TClDataSource* master = ClientOf(MasterLinks().Link(i)->Master());
    if (master != nullptr && master != this && master->IsModifying()) master->EndModify(true, false);
  }
}

void TClDataSource::SetLoopBack(TCustomTransport* transport) {
  // The old connection is closed before the transport changes. With nil none is made, and
  // RequestRefresh then does nothing.
  loop_back_connection_.reset();
  loop_back_ = transport;
  if (transport != nullptr)
    loop_back_connection_ = TTransportConnection::CreateForObject(
        transport, MessageHandler<&TCustomDataSource::HandleMessage>(this), this);
}

// --- TDSList ---

std::unique_ptr<TDSList> TDSList::CreateFromArray(const TDSArray& array) {
  auto list = std::make_unique<TDSList>();
  // Slots count from 1 and may be empty; empty ones are left out of the list.
  for (int32_t i = 1; i <= array.Count(); ++i)
    if (TCustomDataSource* source = array.Source(i)) list->Add(source);
  return list;
}

// --- TDSClGroup ---

TDSClGroup::TDSClGroup(TComponent* owner) : TDSGroup(owner) {}

TDSClGroup::~TDSClGroup() = default;

TClDataSource* TDSClGroup::AddSource() {
  // Freed again when the server half cannot make its own; the group owns it from then on.
  std::unique_ptr<TClDataSource> source(
      static_cast<TClDataSource*>(TDSGroup::AddSource(TClDataSource::StaticClass(), 0)));
  // The server makes its half under the same slot number, which later pairs pages and dgcFree with
  // this source.
  if (GroupConnection() != nullptr) GroupConnection()->Call(dgcCreate, {source->SlotIndex()});
  return source.release();
}

void TDSClGroup::SourceRemoved(TCustomDataSource* source) {
  // The slot is read before the inherited removal, which may clear it. The server is told to free
  // the slot only if this source really occupied it, so another source's half is not dropped.
  const int32_t slot = source->SlotIndex();
  const bool in_slot = Source(slot) == source;
  TDSGroup::SourceRemoved(source);
  // Refreshes may be nested, each with its own list of sources still to be announced. The source
  // leaves all of them, so none calls SelectionChanged on a freed object.
  for (TDSList* announcing : announcing_) announcing->Remove(source);
  if (!in_slot || GroupConnection() == nullptr) return;
  try {
    GroupConnection()->Call(dgcFree, {slot});
  } catch (const std::exception&) {
    // The server half may be gone already.
  }
}

void TDSClGroup::TransportChanged() {
  TDSGroup::TransportChanged();
  if (Transport() == nullptr) {
    // Without a group connection refreshes return at once and no commands are sent for the slots.
    SetGroupConnection(nullptr);
    return;
  }
  SetGroupConnection(std::make_unique<TTransportConnection>(
      Transport(), MessageHandler<&TDSClGroup::HandleGroupMessage>(this), "SrvDSGroup", "ClDSGroup"));
}

void TDSClGroup::RefreshSource(TClDataSource* source, bool with_slaves) {
  TDSList list;
  list.Add(source);
  RefreshSources(&list, with_slaves);
}

void TDSClGroup::RefreshAll() {
  const std::unique_ptr<TDSList> list = TDSList::CreateFromArray(Slots());
  RefreshSources(list.get(), false);
}

void TDSClGroup::ReloadAll() {
  // The server half is told to refresh first, so the pages requested next are built after it.
  if (GroupConnection() != nullptr) GroupConnection()->CallNoArgs(dgcRefresh);
  RefreshAll();
}

bool TDSClGroup::HasModifying() const {
  for (int32_t slot = 1; slot <= Count(); ++slot) {
    const TClDataSource* source = ClientOf(Source(slot));
    if (source != nullptr && source->IsModifying()) return true;
  }
  return false;
}

void TDSClGroup::RefreshSources(const TDSList* list, bool with_slaves) {
  if (GroupConnection() == nullptr) return;
  TLongJob job(kPagesJobId, "Формирование выборки", 2, 0, 0);
  std::vector<TCustomDataSource*> ordered;
  // A held slave is left out together with everything reachable only through it. The test against
  // the sources already gathered also ends a circle of links.
  std::function<void(TClDataSource&)> add_slaves = [&](TClDataSource& source) {
    for (int i = 0; i < source.SlaveLinks().Count(); ++i) {
      TClDataSource* slave = ClientOf(source.SlaveLinks().Link(i)->Slave());
      if (slave == nullptr || slave->HoldCount > 0 ||
          std::find(ordered.begin(), ordered.end(), slave) != ordered.end())
        continue;
      InsertOrdered(ordered, slave);
      add_slaves(*slave);
    }
  };
  for (int i = 0; i < TDSList::CountOf(list); ++i) {
    TClDataSource* source = ClientOf(list->GetSource(i));
    if (source == nullptr || source->HoldCount > 0) continue;
    InsertOrdered(ordered, source);
    if (with_slaves) add_slaves(*source);
  }
  if (ordered.empty()) return;
  // This is a pass of its own because ending a modification can make calls and refresh pages
  // itself; all of that must be over before settings are flushed and pages requested.
  for (TCustomDataSource* source : ordered) ClientOf(source)->EndSlavesModify();
  for (TCustomDataSource* source : ordered) {
    TClDataSource* client = ClientOf(source);
    // With slaves, those taken into the list flush in their own turn. Without them, FlushAll still
    // sends the settings of the whole tree below, though only the listed sources get pages.
    if (with_slaves) {
      client->Flush();
    } else {
      client->FlushAll();
    }
    client->FirstFlush = false;
  }
  TObjMaker record = TObjMaker::CreateNew();
  {
    TMakerLevel slots(record, 1);
    // The slot numbers are stored in the order of the list: slots 4 and 2 become cell 1 = 4 and
    // cell 2 = 2.
    for (size_t i = 0; i < ordered.size(); ++i) record.PutInt(static_cast<int32_t>(i + 1), ordered[i]->SlotIndex());
  }
  // The reply cursor serves the next call, and announcing may make calls: the pages are kept.
  const TCellHolder pages(CellClone(GroupConnection()->Call(dgcPages, {&record, with_slaves}).GetCell(1)));

  TDSList announcing;
  // The registered pointer is to a local list, so it has to be taken off on the error path as well
  // as at the end. Nested refreshes add and remove theirs in stack order.
  announcing_.push_back(&announcing);
  try {
    TCellReadStream stream;
    stream.SetCell(pages.get());
    // The data is a run of pairs, a slot number followed by its page. Even a page nobody wants
    // must be read in full, or the next slot number would be taken from the middle of it.
    while (stream.Position() < stream.Size()) {
      const int32_t slot = stream.ReadInt();
      TClDataSource* source = ClientOf(Source(slot));
      if (source == nullptr) {
        // A source freed meanwhile: its page is read past.
        TDSSelection unused;
        unused.ReadPage(stream);
        continue;
      }
      source->Selection().ReadPage(stream);
      source->Selection().IsReportPage = false;
      announcing.Add(source);
    }
    // Announcing starts only when all pages are read, so a receiver finds each source of this
    // refresh up to date. Each source is taken off the list before its signal, as receivers may
    // free sources and SourceRemoved then shortens the list.
    while (announcing.Count() > 0) {
      TClDataSource* source = ClientOf(announcing.GetSource(0));
      announcing.Delete(0);
      source->SelectionChanged();
    }
  } catch (...) {
    announcing_.pop_back();
    throw;
  }
  announcing_.pop_back();
}

void DataSourceClassesInitialize() {
  if (TClassList* classes = GlobalClassList()) classes->RegisterClasses({TClDataSource::StaticClass()});
}

}  // namespace qx
