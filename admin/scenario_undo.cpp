/*
 * Keeps a history of design states for each form and moves the front form through it. In a
 * designer's session outside run mode the plug-in serialises the front form on a timer, on form
 * loads and on mode changes, and adds the record to that form's series when its digest differs
 * from the current snapshot's. Records and descriptions go to a structured storage file, while
 * memory keeps the digests and the position. Undo, redo and the list dialog read a record back,
 * check its structure and reload the form from it. The file lasts as long as the session.
 * Positions count from 1, slots from 0.
 */
#include "admin/scenario_undo.h"

#include <array>
#include <utility>

#include "controls/core/desktop.h"
#include "controls/core/panel.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/form_entity.h"
#include "foundation/cells/errors.h"
#include "foundation/components/signals.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/registry/app_config.h"
#include "foundation/startup/long_job.h"
#include "metaedit/persist/structured_storage.h"
#include "model/om/om_addresses.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/scope_close.h"
#include "platform/sysutils.h"
#include "platform/ui/messages.h"
#include "platform/ui/timers.h"
#include "runtime/client/client_app.h"
#include "runtime/core/app_signals.h"
#include "runtime/core/class_registries.h"

namespace qx {

namespace {

const char kLogChannel[] = "DP_ScenarioUndo";
const char kCategory[] = "Дизайн";
const char kDamaged[] = "Снимок формы поврежден: ";

// Design kinds 1 to 4 as bits of an action's EntityKinds; the list only in the form designer.
constexpr uint8_t kUndoKinds = 1u << 1 | 1u << 2 | 1u << 3 | 1u << 4;
// Bit 2 alone, value 4. kUndoKinds is 2 + 4 + 8 + 16 = 30, so undo and redo work in this kind too.
constexpr uint8_t kListKinds = 1u << 2;

constexpr uint32_t kSnapshotInterval = 5000;
// The dialog polls instead of being told of new snapshots, so a new one can take about a second to
// appear in an open list.
constexpr uint32_t kListInterval = 1000;

// Deeper records than this are not taken from the file: a loader walks them recursively.
constexpr int kMaxDepth = 200;

const TSysLog& Log() {
  static const TSysLog log(kLogChannel);
  return log;
}

// Throws, so the checks below need no result: a check that returns has passed.
[[noreturn]] void Damaged(const std::string& what) { RaiseError(kDamaged + what); }

// The cells of a record as their readers take them; a nested blob is checked whole in its turn.
void CheckCells(TObjMaker& maker, int depth);

// An integer must have its exact size, while the other sizes are minimums that keep a reader from
// running past the cell's end. Types not listed pass unchecked.
void CheckLeaf(const PCell cell, int depth) {
  const int32_t size = CellSize(cell);
  switch (CellType(cell)) {
    case ctBool:
      if (size < 5) Damaged("логическая ячейка короче значения");
      break;
    case ctInt:
      if (size != 8) Damaged("целая ячейка неверного размера");
      break;
    case ctFloat:
      if (size < 15) Damaged("вещественная ячейка короче значения");
      break;
    case ctGUID:
      if (size < 20) Damaged("ячейка GUID короче значения");
      break;
    case ctObject: {
      // The nested object is validated before a maker walks it, because the walk relies on the
      // object's inner structure being sound.
      ObjValidate(cell);
      TObjMaker nested(cell, false);
      // Passing depth + 1 makes nested objects and nodes share one limit, so alternating between
      // the two cannot get round kMaxDepth.
      CheckCells(nested, depth + 1);
      break;
    }
    default:
      break;
  }
}

// Walks the children of the maker's present place, numbered from 1. Absent cells are skipped.
// TMakerLevel enters a child node and leaves it at the end of its scope, so the loop goes on at
// the same level.
void CheckCells(TObjMaker& maker, int depth) {
  if (depth > kMaxDepth) Damaged("слишком глубокая вложенность");
  const int32_t count = maker.Count(0);
  for (int32_t i = 1; i <= count; ++i) {
    if (maker.IsNode(i)) {
      TMakerLevel level(maker, i);
      CheckCells(maker, depth + 1);
    } else if (PCell cell = maker.GetCell(i)) {
      CheckLeaf(cell, depth);
    }
  }
}

// An entity record at the maker's place: 1 STR class name, 2 and 3 records when present, 4 a list
// of entity records when present.
void CheckEntityRecord(TObjMaker& maker, int depth, const std::string* expected_class) {
  if (depth > kMaxDepth) Damaged("слишком глубокая вложенность");
  PCell name = maker.GetCell(1);
  if (CellType(name) != ctStr) Damaged("нет имени класса сущности");
  // The type was tested just above, so the name can be read as a string here.
  if (expected_class != nullptr && CellToStr(name) != *expected_class)
    Damaged("снимок другого класса сущности");
  for (int32_t field : {2, 3, 4})
    if (maker.GetCell(field) != nullptr && !maker.IsNode(field)) Damaged("неверная структура записи сущности");
  if (maker.GetCell(4) == nullptr) return;
  TMakerLevel children(maker, 4);
  const int32_t count = maker.Count(0);
  for (int32_t i = 1; i <= count; ++i) {
    if (!maker.IsNode(i)) Damaged("неверная запись дочерней сущности");
    TMakerLevel child(maker, i);
    CheckEntityRecord(maker, depth + 1, nullptr);
  }
}

TClientSession* ClientSessionOf(const TCustomApplication* application) {
  return application != nullptr ? dynamic_cast<TClientSession*>(application->Session()) : nullptr;
}

// The key of the entity's series. The object-model form of the address has the same class and
// GUID as the address itself, so both ways give one key.
TFSFormAddr KeyOf(const TCustomFormEntity& entity) {
  const TOMFormAddr* addr = entity.FormAddr();
  return MakeFormSnapAddr(addr->IDT, addr->FormGUID, entity.ConfigurationGUID());
}

bool HasValidAddr(const TCustomFormEntity* entity) { return entity != nullptr && IsValidAddr(entity->FormAddr()); }

}  // namespace

// Orders the keys of the series map: configuration, then IDT, then the bytes of the GUID. Two
// addresses that tie on all three share one series, so a new field in the address must join this
// order if it is to separate series.
bool TFSFormAddr::operator<(const TFSFormAddr& other) const {
  if (ConfId != other.ConfId) return ConfId < other.ConfId;
  if (IDT != other.IDT) return IDT < other.IDT;
  return FormGUID.ToBytes() < other.FormGUID.ToBytes();
}

TFSFormAddr MakeFormSnapAddr(int32_t idt, const TGUID& form_guid, const std::string& conf_id) {
  TFSFormAddr addr;
  addr.IDT = idt;
  addr.FormGUID = form_guid;
  addr.ConfId = conf_id;
  return addr;
}

std::unique_ptr<TFormUndoSnap> MakeFormSnapshot(TClientSession& session, TCustomScenarioEntity* entity,
                                               const std::string& descr) {
  // The snapshot owns the extracted record. The digest covers the record's whole serialised
  // length, so two snapshots match only when saving the form gave the same bytes; a change in how
  // an entity is saved counts as a change of the form.
  auto snap = std::make_unique<TFormUndoSnap>();
  {
    TObjMaker maker = TObjMaker::CreateNew();
    session.SaveEntityTree(maker, entity, 0);
    snap->Data.reset(maker.ExtractObj(true));
  }
  snap->Descr = descr;
  snap->Digest = MD5Buffer(snap->Data.get(), static_cast<size_t>(CellSize(snap->Data.get())));
  return snap;
}

// The order matters: null and type first, then the object's own structure, and only then the
// makers that walk it. The entity layout is checked before the single cells. Throws on the first
// mismatch and changes nothing.
void CheckSnapshotRecord(const PCell data, const std::string& expected_class) {
  if (data == nullptr) Damaged("нет данных");
  if (CellType(data) != ctObject) Damaged("это не запись формы");
  ObjValidate(data);
  TObjMaker maker(data, false);
  if (ObjRoot(data) == nullptr || !maker.IsNode(0)) Damaged("нет записи сущности");
  CheckEntityRecord(maker, 0, &expected_class);
  CheckCells(maker, 0);
}

// --- TFormSnapGPSSStore ---

TFormSnapGPSSStore::TFormSnapGPSSStore(const std::string& file_name) : storage_(CreateStructuredStorage()) {
  storage_->Initialize(file_name, FileExists(file_name) ? kStgOpenMode : kStgCreateMode);
}

TFormSnapGPSSStore::~TFormSnapGPSSStore() = default;

std::string TFormSnapGPSSStore::ItemPath(const TFSFormAddr& addr, const std::string& item, int32_t index) {
  // A form always comes from a configuration; an empty identifier would make an empty folder name.
  const std::string conf = addr.ConfId.empty() ? "_" : addr.ConfId;
  std::string path = "\\" + conf + "\\" + std::to_string(addr.IDT) + "\\" + GUIDToHex(addr.FormGUID) + "\\" + item;
  if (index >= 0) path += "\\" + std::to_string(index);
  return path;
}

// The caller owns the cell returned. A missing file and an empty one both give null, which the
// readers of "count" and "current" turn into 0, so a form not seen before starts with an empty
// series.
PCell TFormSnapGPSSStore::ReadCell(const std::string& path) {
  if (!storage_->FileExists(path)) return nullptr;
  std::unique_ptr<TStream> stream = storage_->OpenFile(path, fmOpenRead);
  if (stream->Size() == 0) return nullptr;
  return CellLoadFromStream(*stream);
}

void TFormSnapGPSSStore::WriteCell(const std::string& path, const PCell cell) {
  // Opening never cuts a file: the old value goes first, so a shorter one leaves no tail.
  storage_->Delete(path);
  std::unique_ptr<TStream> stream = storage_->OpenFile(path, kStgCreateMode);
  CellSaveToStream(cell, *stream);
}

int32_t TFormSnapGPSSStore::GetCount(const TFSFormAddr& addr) {
  TCellHolder cell(ReadCell(ItemPath(addr, "count")));
  return cell.get() != nullptr ? CellToInt(cell.get()) : 0;
}

void TFormSnapGPSSStore::SetCount(const TFSFormAddr& addr, int32_t count) {
  TCellHolder cell(IntCell(count));
  WriteCell(ItemPath(addr, "count"), cell.get());
}

int32_t TFormSnapGPSSStore::GetCurrent(const TFSFormAddr& addr) {
  TCellHolder cell(ReadCell(ItemPath(addr, "current")));
  return cell.get() != nullptr ? CellToInt(cell.get()) : 0;
}

void TFormSnapGPSSStore::SetCurrent(const TFSFormAddr& addr, int32_t current) {
  TCellHolder cell(IntCell(current));
  WriteCell(ItemPath(addr, "current"), cell.get());
}

// A description that is missing, of another type or damaged gives null and not an exception, so
// the list can still show the snapshot with an empty text. The caller owns the record.
PObj TFormSnapGPSSStore::ReadDescr(const TFSFormAddr& addr, int32_t index) {
  TCellHolder cell(ReadCell(ItemPath(addr, "descr", index)));
  if (CellType(cell.get()) != ctObject) return nullptr;
  try {
    ObjValidate(cell.get());
  } catch (const std::exception& e) {
    Log().Write(e.what());
    return nullptr;
  }
  return cell.release();
}

void TFormSnapGPSSStore::WriteDescr(const TFSFormAddr& addr, int32_t index, const PObj record) {
  WriteCell(ItemPath(addr, "descr", index), record);
}

// The record is returned as read; its structure is checked in RestoreSnapshot, before the form is
// touched.
PCell TFormSnapGPSSStore::ReadRes(const TFSFormAddr& addr, int32_t index) {
  return ReadCell(ItemPath(addr, "res", index));
}

void TFormSnapGPSSStore::WriteRes(const TFSFormAddr& addr, int32_t index, const PCell cell) {
  WriteCell(ItemPath(addr, "res", index), cell);
}

// --- TFormUndoSnap ---

PCell TFormUndoSnap::ReadData() const {
  // Before Add the record is still in memory and a copy is returned; afterwards it is read from
  // the store by the snapshot's present slot. Either way the caller owns the result. Null means no
  // record, or a snapshot that is in no list.
  if (Data.get() != nullptr) return ObjCopy(Data.get());
  if (list_ == nullptr) return nullptr;
  const int32_t index = list_->IndexOf(this);
  return index >= 0 ? list_->Store()->ReadRes(list_->Addr(), index) : nullptr;
}

PObj TFormUndoSnap::DescrRecord() const {
  TObjMaker maker = TObjMaker::CreateNew();
  // Field 1 holds the description; GetSnap reads the same field, so the two must change together.
  maker.PutStr(1, Descr);
  return maker.ExtractObj(true);
}

// --- TFormSnapList ---

TFormSnapList::TFormSnapList(TFormSnapStoreCustom* store, const TFSFormAddr& addr) : addr_(addr), store_(store) {
  Current = store_->GetCurrent(addr_);
  const int32_t count = store_->GetCount(addr_);
  // The slots start empty and are filled by GetSnap on demand. A negative count is taken as zero,
  // since the cast to size_t would turn it into a huge size.
  snaps_.resize(static_cast<size_t>(count > 0 ? count : 0));
}

// Current counts from 1: 3 means slot 2, and 0 means no snapshot yet. The result is also null for
// a slot that GetSnap has not filled, and TakeSnapshot then adds a snapshot without comparing.
TFormUndoSnap* TFormSnapList::CurrentSnap() const {
  if (Current <= 0 || Current > Count()) return nullptr;
  return snaps_[static_cast<size_t>(Current - 1)].get();
}

// index counts from 0. The first request builds the snapshot from its stored description; the
// record itself stays in the store and the digest is not computed. The list keeps ownership.
TFormUndoSnap* TFormSnapList::GetSnap(int32_t index) {
  if (index < 0 || index >= Count()) return nullptr;
  std::unique_ptr<TFormUndoSnap>& slot = snaps_[static_cast<size_t>(index)];
  if (slot == nullptr) {
    auto snap = std::make_unique<TFormUndoSnap>();
    TObjHolder record(store_->ReadDescr(addr_, index));
    if (record.get() != nullptr) {
      TObjMaker maker(record.get(), false);
      maker.GetStr(1, snap->Descr);
    }
    // The link back to the list is what lets ReadData find the slot and the store.
    snap->list_ = this;
    slot = std::move(snap);
  }
  return slot.get();
}

void TFormSnapList::Add(std::unique_ptr<TFormUndoSnap> snap) {
  // The new snapshot goes right after the current one and what followed is dropped, so a change
  // made after an undo ends the redo. With five snapshots and Current 3, slot 3 is written, the
  // series shrinks to four and Current becomes 4.
  const int32_t index = Current < 0 ? 0 : Current;
  // Written before it joins the list: a failed write leaves the series as it was.
  {
    TObjHolder descr(snap->DescrRecord());
    store_->WriteDescr(addr_, index, descr.get());
  }
  store_->WriteRes(addr_, index, snap->Data.get());
  // The record can be large and is now in the store, so memory lets go of it; the digest stays for
  // the next comparison.
  snap->Data.reset();
  snap->list_ = this;
  snaps_.resize(static_cast<size_t>(index) + 1);
  snaps_[static_cast<size_t>(index)] = std::move(snap);
  Current = index + 1;
}

// Compares pointers, not contents: two snapshots with equal descriptions are still different
// steps.
int32_t TFormSnapList::IndexOf(const TFormUndoSnap* snap) const {
  for (size_t i = 0; i < snaps_.size(); ++i)
    if (snaps_[i].get() == snap) return static_cast<int32_t>(i);
  return -1;
}

// --- TFormSnaps ---

TFormSnaps::TFormSnaps(const std::string& file_name)
    : file_name_(file_name), store_(std::make_unique<TFormSnapGPSSStore>(file_name)) {}

TFormSnaps::~TFormSnaps() {
  for (auto& [addr, list] : lists_) {
    // One series that cannot be written is logged and the next still gets its turn; an exception
    // leaving a destructor would end the program.
    try {
      store_->SetCurrent(addr, list->Current);
      store_->SetCount(addr, list->Count());
    } catch (const std::exception& e) {
      Log().Write(e.what());
    }
  }
  // The lists hold a plain pointer to the store, so they go first.
  lists_.clear();
  store_.reset();
}

TFormSnapList* TFormSnaps::GetList(const TFSFormAddr& addr) {
  // The lookup makes an empty entry for a new address, which the next line fills. The list belongs
  // to the map and its pointer holds until this object is destroyed.
  std::unique_ptr<TFormSnapList>& list = lists_[addr];
  if (list == nullptr) list = std::make_unique<TFormSnapList>(store_.get(), addr);
  return list.get();
}

// --- TSnapListDialog ---

TSnapListDialog::TSnapListDialog(TComponent* owner) : TQXCustomListDialog(owner) {
  GetCaptionContainer()->SetText("Список отмены");
  GetIconContainer()->SetImageName("scroll:arrows\\reference");
  SetWidth(200);
  SetButtons(0);
  ToolBar()->SetVisible(false);
  TQXTree* tree = Tree();
  tree->SetListStyle();
  tree->SetStriped(true);
  go_ = TQXAction::CreateWithShortCut(this, "Перейти к снимку", "execution", scNone, [this](TObject*) {
    TQXCustomTreeItem* item = Tree()->GetSelected();
    if (item != nullptr) JumpTo(Tree()->Items()->IndexOf(item));
  });
  tree->DblClickAction = go_;
  tree->EnterAction = go_;
  tree->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  timer_ = new TTimer(this);
  timer_->SetInterval(kListInterval);
  timer_->SetOnTimer([this](TObject*) { Refresh(); });
  timer_->SetEnabled(true);
  UpdateActions();
}

TSnapListDialog::~TSnapListDialog() {
  // Stopped first, so that no tick calls Refresh on a dialog being taken apart.
  timer_->SetEnabled(false);
  SaveStateOnce();
}

// Looked up anew on each call and not kept, because the plug-in frees the series when the session
// stops while the dialog may still be open. Null when there is nothing to show.
TFormSnapList* TSnapListDialog::List() const {
  auto* plugin = ClientApplication() != nullptr
                     ? dynamic_cast<TScenarioUndoPlugin*>(ClientApplication()->FindPlugin(TScenarioUndoPlugin::StaticClass()))
                     : nullptr;
  // The series live with the session: after it ended the list shows nothing.
  if (plugin == nullptr || plugin->Snaps() == nullptr || !HasValidAddr(entity_)) return nullptr;
  return plugin->Snaps()->GetList(KeyOf(*entity_));
}

void TSnapListDialog::Refresh() {
  TFormSnapList* list = List();
  const int32_t count = list != nullptr ? list->Count() : 0;
  TQXTree* tree = Tree();
  TQXTreeItemList* items = tree->Items();
  TUpdateScope update(tree);
  // Checking one radio item can uncheck another whose handler from the last refresh is still
  // attached. The flag makes ItemChanged ignore that; without it a refresh could load a snapshot
  // by itself.
  TValueScope<bool> refreshing(refreshing_, true);
  while (items->Count() > count) delete items->GetItem(items->Count() - 1);
  while (items->Count() < count) new TQXRadioItem(tree);
  // Handlers are detached while texts and checks are set, and attached again in a second pass once
  // the checks have settled. Current 2 checks the item at index 1.
  for (int32_t i = 0; i < count; ++i) {
    auto* item = static_cast<TQXRadioItem*>(items->GetItem(i));
    item->OnChange = nullptr;
    TFormUndoSnap* snap = list->GetSnap(i);
    item->GetTextContainer()->SetText(snap != nullptr ? snap->Descr : "");
    item->GroupIndex = 1;
    item->SetChecked(i + 1 == list->Current);
  }
  for (int32_t i = 0; i < count; ++i)
    static_cast<TQXRadioItem*>(items->GetItem(i))->OnChange = [this](TObject* sender) { ItemChanged(sender); };
}

void TSnapListDialog::ItemChanged(TObject* sender) {
  auto* item = dynamic_cast<TQXRadioItem*>(sender);
  // The item losing its check reports a change as well; only the one gaining it is a choice.
  if (refreshing_ || item == nullptr || !item->Checked()) return;
  JumpTo(Tree()->Items()->IndexOf(item));
}

void TSnapListDialog::JumpTo(int32_t index) {
  TFormSnapList* list = List();
  auto* plugin = ClientApplication() != nullptr
                     ? dynamic_cast<TScenarioUndoPlugin*>(ClientApplication()->FindPlugin(TScenarioUndoPlugin::StaticClass()))
                     : nullptr;
  if (list == nullptr || plugin == nullptr || index < 0 || index >= list->Count()) return;
  {
    TLongJob job("9677F339667B4406BA3E6C43CEFBE511", "Загрузка снимка", 2, 0, 0);
    TFormUndoSnap* snap = list->GetSnap(index);
    TCellHolder data(snap->ReadData());
    // With no record stored the position still moves, as in Step. If the record is refused,
    // Current keeps its value and the Refresh below puts the check back on the old item.
    if (data.get() == nullptr) {
      list->Current = index + 1;
    } else if (plugin->RestoreSnapshot(entity_, data.get())) {
      list->Current = index + 1;
      plugin->MatchRestored(snap, entity_);
    }
  }
  Refresh();
}

void TSnapListDialog::UpdateActions() { go_->SetEnabled(Tree()->GetSelected() != nullptr); }

void TSnapListDialog::BeforeShow() {
  TQXCustomListDialog::BeforeShow();
  Refresh();
  // Runs after Refresh, which creates the items. Selecting the checked one places the user at the
  // current snapshot and gives go_ something to act on.
  TQXTreeItemList* items = Tree()->Items();
  for (int32_t i = 0; i < items->Count(); ++i)
    if (static_cast<TQXRadioItem*>(items->GetItem(i))->Checked()) Tree()->SetSelected(items->GetItem(i));
  UpdateActions();
  FocusControl(Tree());
}

// --- TScenarioUndoPlugin ---

TScenarioUndoPlugin::TScenarioUndoPlugin(TCustomApplication* application)
    : TCoreClientPlugin(application), session_connections_(TSignalConnections::CreateFor(this)) {
  SetCaption("Undo/Redo в сценарии");
  Description = "Отмена действий в сценарии";
  Category = kCategory;
  ImageName = "arrows\\reference";
  // Undo and redo run from the loop: presses that come before it runs make one call.
  undo_ = TDesignAction::CreateAction(
      this, ShortCut('Z', {ssCtrl}),
      [this](TObject*) { GetClientApp()->PostCallOnce(DeferredMethod<&TScenarioUndoPlugin::Undo>(this)); },
      "arrows\\reference", "Отмена последнего действия пользователя", "Отменить", "UndoAction", kUndoKinds);
  redo_ = TDesignAction::CreateAction(
      this, ShortCut('Z', {ssCtrl, ssShift}),
      [this](TObject*) { GetClientApp()->PostCallOnce(DeferredMethod<&TScenarioUndoPlugin::Redo>(this)); },
      "arrows\\place", "Возврат последнего действия пользователя", "Вернуть", "RedoAction", kUndoKinds);
  // Unlike undo and redo, this one runs straight from the key press and is not posted to the loop.
  show_list_ = TDesignAction::CreateAction(this, ShortCut('U', {ssCtrl}), [this](TObject*) { ShowUndoList(); },
                                           "scroll:arrows\\reference", "Список действий для отмены", "Список отмены",
                                           "ShowUndoListAction", kListKinds);
  for (TDesignAction* action : {undo_, redo_, show_list_}) action->SetCategory(kCategory);
  if (TClientApplication* app = GetClientApp()) app->AddActions({undo_, redo_, show_list_});
  timer_ = new TTimer(this);
  timer_->SetEnabled(false);
  timer_->SetInterval(kSnapshotInterval);
  timer_->SetOnTimer([this](TObject* sender) { HandleTimer(sender); });
  UpdateActions();
}

TScenarioUndoPlugin::~TScenarioUndoPlugin() {
  if (AppSignals() != nullptr) AppSignals()->Revoke(this);
  // Does the work again only if the session did not stop in the ordinary way; SessionStopped
  // leaves snaps_ null.
  if (snaps_ != nullptr) {
    const std::string file_name = snaps_->FileName();
    snaps_.reset();
    if (FileExists(file_name)) DeleteFile(file_name);
  }
}

TClientSession* TScenarioUndoPlugin::DesignerSession() const {
  TClientSession* session = ClientSessionOf(Application());
  return session != nullptr && session->IsDesigner() ? session : nullptr;
}

void TScenarioUndoPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  TClientSession* session = DesignerSession();
  if (session == nullptr) return;
  const std::string file_name =
      ExpandStartupPath(ACValueAsStr(GetConfigValue("Common", "UndoFile"), "scenarioundo.stg"));
  // A file left from an earlier run is removed, so the series start empty and old snapshots are
  // not offered for undo. Sessions that are not a designer's have returned above and get no store,
  // signals or timer.
  if (FileExists(file_name)) DeleteFile(file_name);
  snaps_ = std::make_unique<TFormSnaps>(file_name);
  session_connections_->Connect(session->FormLoadedSignal(), SignalMethod<&TScenarioUndoPlugin::HandleFormLoaded>(this));
  timer_->SetEnabled(true);
  session_connections_->Connect(session->ModeChangedSignal(), SignalMethod<&TScenarioUndoPlugin::HandleModeChanged>(this));
  UpdateActions();
}

void TScenarioUndoPlugin::SessionStopped() {
  TCoreClientPlugin::SessionStopped();
  // The timer and the signals are cut off before the series are freed, so no snapshot is begun
  // during the shutdown.
  timer_->SetEnabled(false);
  session_connections_->DisconnectAll();
  if (snaps_ != nullptr) {
    // The name is copied because snaps_ owns it, and the reset comes before the deletion because
    // it writes the last positions and releases the storage.
    const std::string file_name = snaps_->FileName();
    snaps_.reset();
    if (FileExists(file_name)) DeleteFile(file_name);
  }
  UpdateActions();
}

void TScenarioUndoPlugin::UpdateActions() {
  TClientSession* session = ClientSessionOf(Application());
  const bool enabled = session != nullptr && !session->RunMode() && session->IsDesigner();
  for (TDesignAction* action : {undo_, redo_, show_list_}) action->SetEnabled(enabled);
}

TCustomFormEntity* TScenarioUndoPlugin::FrontFormEntity() const {
  // Form 0 of the form manager counts as the front one. Null when no form is open or when that
  // form's entity is not a form entity.
  if (FormManager().Count() == 0) return nullptr;
  return dynamic_cast<TCustomFormEntity*>(TCustomScenarioEntity::FindEntityByComponent(FormManager().GetForm(0)));
}

TFormSnapList* TScenarioUndoPlugin::FrontList() const {
  TCustomFormEntity* entity = FrontFormEntity();
  if (snaps_ == nullptr || !HasValidAddr(entity)) return nullptr;
  return snaps_->GetList(KeyOf(*entity));
}

// Does nothing in run mode, so what a running form does to itself does not enter the history. The
// description is the time of day, which is what the list shows.
void TScenarioUndoPlugin::TakeSnapshotNow() {
  TClientSession* session = DesignerSession();
  if (session == nullptr || session->RunMode()) return;
  TakeSnapshot(FormatDateTime(FormatSettings().LongTimeFormat, NowDateTime()));
}

void TScenarioUndoPlugin::TakeSnapshot(const std::string& descr) {
  TClientSession* session = DesignerSession();
  TCustomFormEntity* entity = FrontFormEntity();
  if (session == nullptr || snaps_ == nullptr || !HasValidAddr(entity)) return;
  std::unique_ptr<TFormUndoSnap> snap = MakeFormSnapshot(*session, entity, descr);
  TFormSnapList* list = snaps_->GetList(KeyOf(*entity));
  TFormUndoSnap* current = list->CurrentSnap();
  // The timer comes here every five seconds; this comparison keeps an unchanged form from filling
  // the series and from cutting off the redo steps.
  if (current != nullptr && MD5Equal(current->Digest, snap->Digest)) return;
  list->Add(std::move(snap));
}

void TScenarioUndoPlugin::Step(int32_t delta, const char* job_id, const char* caption) {
  TClientSession* session = DesignerSession();
  TCustomFormEntity* entity = FrontFormEntity();
  if (session == nullptr || session->RunMode() || snaps_ == nullptr || !HasValidAddr(entity)) return;
  TLongJob job(job_id, caption, 2, 0, 0);
  // Unsaved edits become a snapshot first, so undo can be undone. With three snapshots, Current 3
  // and a fresh edit, this adds the fourth; undo then restores slot 4 - 2 = 2, the third snapshot,
  // and Current becomes 3. Redo would take slot 3, the edit.
  TakeSnapshotNow();
  TFormSnapList* list = snaps_->GetList(KeyOf(*entity));
  const int32_t index = delta < 0 ? list->Current - 2 : list->Current;
  // Covers both ends: undo at the first snapshot gives 1 - 2 = -1, and redo at the last gives an
  // index equal to Count.
  if (index < 0 || index >= list->Count()) return;
  TFormUndoSnap* snap = list->GetSnap(index);
  TCellHolder data(snap->ReadData());
  // A snapshot without data restores nothing and still counts as a step; a damaged one is no step.
  if (data.get() == nullptr) {
    list->Current += delta;
  } else if (RestoreSnapshot(entity, data.get())) {
    list->Current += delta;
    MatchRestored(snap, entity);
  }
}

// Takes the digest from the form as it saves now, because a reloaded form need not save to the
// same bytes as the stored record, and a snapshot read from the store has no computed digest.
// Without this the next timer tick would see a change, add a snapshot and drop the redo steps.
void TScenarioUndoPlugin::MatchRestored(TFormUndoSnap* snap, TCustomFormEntity* entity) const {
  TClientSession* session = ClientSessionOf(Application());
  if (snap == nullptr || entity == nullptr || session == nullptr) return;
  snap->Digest = MakeFormSnapshot(*session, entity, "")->Digest;
}

void TScenarioUndoPlugin::Undo() { Step(-1, "409E3D1A72CC4BD19E81D2AB9634B70C", "Отмена последнего действия пользователя"); }

void TScenarioUndoPlugin::Redo() { Step(1, "9B809F6556B9414DB5F224D20AD499E3", "Возврат последнего действия пользователя"); }

void TScenarioUndoPlugin::ShowUndoList() {
  TClientSession* session = DesignerSession();
  TCustomFormEntity* entity = FrontFormEntity();
  if (session == nullptr || session->RunMode() || snaps_ == nullptr || !HasValidAddr(entity)) return;
  auto* visual = dynamic_cast<TControl*>(entity->GetVisual());
  TSnapListDialog* dialog;
  {
    TLayoutScope scope;
    dialog = new TSnapListDialog(entity);
  }
  TWinControl* form = visual != nullptr ? FindParentForm(visual) : nullptr;
  // The dialog goes beside the form, into the form's own parent, or into the main window when
  // there is no visual or its form has no parent.
  TWinControl* parent = form != nullptr && form->Parent() != nullptr ? form->Parent() : MainWindow();
  dialog->SetParent(parent);
  dialog->SetTarget(visual);
  // Set before Show, because BeforeShow refreshes the list and finds the series through the
  // entity.
  dialog->SetEntity(entity);
  dialog->Show();
}

bool TScenarioUndoPlugin::RestoreSnapshot(TCustomFormEntity* entity, const PCell data) {
  TClientSession* session = ClientSessionOf(Application());
  if (data == nullptr || entity == nullptr || session == nullptr) return false;
  try {
    // Must come before FreeChildren: a damaged record or one of another class is refused while the
    // form is still whole. The reason goes to the log and the caller sees false.
    CheckSnapshotRecord(data, entity->ClassName());
  } catch (const std::exception& e) {
    Log().Write(std::string("Снимок формы пропущен: ") + e.what());
    return false;
  }
  entity->FreeChildren();
  TObjMaker maker(data, false);
  bool failed = false;
  // A reload that fails in the form's own part frees the form (LoadEntityTree): nothing of it is
  // touched after a nil answer.
  if (session->LoadEntityTree(maker, entity, failed, 0, nullptr, nullptr) != nullptr && failed)
    entity->SetLoadErrors(true);
  return true;
}

void TScenarioUndoPlugin::HandleTimer(TObject*) { TakeSnapshotNow(); }

// Gives a newly loaded form its first snapshot, the state that the first undo returns to. It
// records the front form, whichever form sent the signal.
void TScenarioUndoPlugin::HandleFormLoaded(TObject*, intptr_t) { TakeSnapshotNow(); }

void TScenarioUndoPlugin::HandleModeChanged(TObject*, intptr_t) {
  TakeSnapshotNow();
  UpdateActions();
}

void ScenarioUndoInitialize() {
  RegisterPluginClass<TScenarioUndoPlugin>();
  ActionMapperClasses()->RegisterClasses({TScenarioUndoActionMapper::StaticClass()});
}

}  // namespace qx
