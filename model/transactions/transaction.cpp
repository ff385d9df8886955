/*
 * Implements the life of a data action from memory to stored journal and back. Actions are cloned
 * through their class reference and kept in owning lists or on a stack of executing actions. The
 * registry turns an action class into the number written in an entry header, and that number back
 * into a class. TActionList lays the entries out as slots under a storage point, and TTransaction
 * opens two such lists over children of one blob whose header it edits in place. Indexes are
 * 1-based throughout, and the registry must keep the same order between writing and reading.
 */
#include "model/transactions/transaction.h"

#include "foundation/cells/errors.h"
#include "platform/byte_order.h"
#include "platform/format.h"

namespace qx {

namespace {

// The casts keep the bit pattern, so a negative value survives the round trip: -1 is stored as FF
// FF FF FF and read back as -1.
void PutInt32(uint8_t* dest, int32_t value) { PutLE32(dest, static_cast<uint32_t>(value)); }
int32_t GetInt32(const uint8_t* src) { return static_cast<int32_t>(GetLE32(src)); }

}  // namespace

// --- Reading action fields back ---

std::unique_ptr<TAtomValue> LoadAtom(THDSPoint& point, TAtomClass atom_class, int32_t index1, int32_t index2) {
  int32_t size = 0;
  const uint8_t* data = point.ReadDataAt(index1, index2, size);
  return atom_class->CreateWithData(data, size);
}

void WriteInt32At(THDSPoint& point, int32_t index, int32_t value) {
  uint8_t bytes[4];
  PutInt32(bytes, value);
  point.WriteDataAt(index, bytes, 4);
}

int32_t ReadInt32At(THDSPoint& point, int32_t index1, int32_t index2) {
  int32_t size = 0;
  const uint8_t* data = point.ReadDataAt(index1, index2, size);
  // GetInt32 reads four bytes unconditionally, so the length is checked before the pointer is
  // used.
  if (data == nullptr || size != 4) RaiseDamagedJournal(Format("поле %d не содержит 4 байт", index1));
  return GetInt32(data);
}

void RaiseDamagedJournal(const std::string& what) { RaiseError("Запись журнала транзакций повреждена: " + what); }

// --- Actions ---

TOMDataAction::TOMDataAction() = default;
TOMDataAction::~TOMDataAction() = default;

std::string TOMDataAction::DebugText() const { return "нет описания"; }

void TOMDataAction::CopyFrom(const TOMDataAction& other, int32_t mode) {
  // Derived classes call this level first, so a refused mode raises before any of their own fields
  // have changed.
  if (mode == kCloneModeNone) RaiseError("данный тип клонирования не поддерживается");
  StateByte = other.StateByte;
}

void TOMDataAction::Reset() { StateByte = false; }

std::unique_ptr<TOMDataAction> TOMDataAction::Clone(int32_t mode) const {
  // ClassType and CopyFrom are both virtual, so the copy gets the dynamic class and all its fields
  // even through a base reference. If CopyFrom raises, the half-filled copy is freed here.
  std::unique_ptr<TOMDataAction> copy = ClassType()->Create();
  copy->CopyFrom(*this, mode);
  return copy;
}

TOMDataActionList& TOMDataAction::SubActions() {
  if (sub_actions_ == nullptr) sub_actions_ = std::make_unique<TOMDataActionList>();
  return *sub_actions_;
}

int32_t TOMDataAction::SubActionCount() const { return sub_actions_ == nullptr ? 0 : sub_actions_->Count(); }

void TOMDataAction::SetSubActions(std::unique_ptr<TOMDataActionList> list) { sub_actions_ = std::move(list); }

// Leaves the member null, so SubActionCount returns 0 again and the next SubActions call makes a
// fresh list.
std::unique_ptr<TOMDataActionList> TOMDataAction::ExtractSubActions() { return std::move(sub_actions_); }

void TOMDataAction::ResetAndExecute() {
  Reset();
  Execute();
}

void TCustomTransactionAction::CopyFrom(const TOMDataAction& other, int32_t mode) {
  TOMDataAction::CopyFrom(other, mode);
  // The cast fails for a source outside this branch of the hierarchy; both flags then keep their
  // present values, though StateByte has already been copied.
  if (auto* source = dynamic_cast<const TCustomTransactionAction*>(&other)) {
    NotJournalled = source->NotJournalled;
    Recorded = source->Recorded;
  }
}

void TCustomTransactionAction::SaveToPoint(THDSPoint&) const {}

void TCustomTransactionAction::LoadFromPoint(THDSPoint&) {}

// --- In-memory lists ---

TOMDataActionList::~TOMDataActionList() = default;

int32_t TOMDataActionList::Add(std::unique_ptr<TOMDataAction> action) {
  items_.push_back(std::move(action));
  return Count();
}

TOMDataAction* TOMDataActionList::Items(int32_t index) const {
  // The error carries the zero-based position: index 0 is reported as -1, and index 4 in a list of
  // three as 3.
  if (index < 1 || index > Count()) RaiseListIndexError(index - 1);
  return items_[index - 1].get();
}

std::unique_ptr<TOMDataAction> TOMDataActionList::Extract(int32_t index) {
  if (index < 1 || index > Count()) RaiseListIndexError(index - 1);
  // Ownership is moved out before the erase, which would otherwise destroy the action. Later
  // entries shift down by one, so an index held across this call names a different action.
  std::unique_ptr<TOMDataAction> action = std::move(items_[index - 1]);
  items_.erase(items_.begin() + (index - 1));
  return action;
}

// The returned owner is discarded, which destroys the action.
void TOMDataActionList::Delete(int32_t index) { Extract(index); }

void TOMDataActionList::Clear() { items_.clear(); }

void TOMDataActionList::TakeAll(std::unique_ptr<TOMDataActionList> other) {
  if (other == nullptr || other.get() == this) return;
  // Only the pointers move, so addresses of the actions stay valid; the source list is left with
  // nulls and is freed on return.
  for (auto& action : other->items_) items_.push_back(std::move(action));
}

TDataActionStack::~TDataActionStack() = default;

void TDataActionStack::Push(TOMDataAction* action) { levels_.push_back({action, std::make_unique<TOMDataActionList>()}); }

TOMDataAction* TDataActionStack::Pop() {
  if (levels_.empty()) RaiseError("Стек действий пуст");
  // Read before pop_back, which destroys the level together with any deferred actions still in it.
  // Actions that must survive have to be taken from TopDeferred before Pop.
  TOMDataAction* action = levels_.back().Action;
  levels_.pop_back();
  return action;
}

TOMDataAction* TDataActionStack::Top() const { return levels_.empty() ? nullptr : levels_.back().Action; }

TOMDataActionList* TDataActionStack::TopDeferred() const {
  return levels_.empty() ? nullptr : levels_.back().Deferred.get();
}

void TDataActionStack::Defer(std::unique_ptr<TOMDataAction> action) {
  // The action was passed by value, so it is freed when this raises.
  if (levels_.empty()) RaiseError("Стек действий пуст");
  levels_.back().Deferred->Add(std::move(action));
}

// --- The registry ---

int32_t TTransactionActionList::Add(TOMDataActionClass class_ref) {
  classes_.push_back(class_ref);
  return Count();
}

TOMDataActionClass TTransactionActionList::Items(int32_t index) const {
  return index >= 1 && index <= Count() ? classes_[index - 1] : nullptr;
}

// Position 0 is never used, which leaves it free to mean "not found". Add accepts duplicates, and
// the lowest position wins: a class at 2 and 5 gives 2.
int32_t TTransactionActionList::IndexOf(TOMDataActionClass class_ref) const {
  if (class_ref == nullptr) return 0;
  for (int32_t i = 0; i < Count(); ++i)
    if (classes_[i] == class_ref) return i + 1;
  return 0;
}

namespace {
std::unique_ptr<TTransactionActionList> registry;
}

TTransactionActionList* TransactionActionRegistry() { return registry.get(); }

// Clearing keeps the same object, so pointers obtained earlier stay valid while numbering restarts
// at 1.
TTransactionActionList& NewTransactionActionRegistry() {
  if (registry == nullptr)
    registry = std::make_unique<TTransactionActionList>();
  else
    registry->Clear();
  return *registry;
}

void FreeTransactionActionRegistry() { registry.reset(); }

// --- TActionList ---

TActionList::TActionList(THDSPoint* point, bool owns_point) : point_(point) {
  // A borrowed point is held only through point_ and must outlive the list.
  if (owns_point) owned_.reset(point);
}

// Members are initialised in declaration order, point_ before owned_, so get() runs before the
// move. Swapping the two declarations would leave point_ null.
TActionList::TActionList(std::unique_ptr<THDSPoint> point) : point_(point.get()), owned_(std::move(point)) {}

TActionList::~TActionList() = default;

void TActionList::SetPoint(std::unique_ptr<THDSPoint> point) {
  owned_ = std::move(point);
  point_ = owned_.get();
}

int32_t TActionList::Count() { return point_->Count(); }

int32_t TActionList::Add(int32_t class_index, int32_t prev_action_number) {
  // Writing the header is what brings the entry into being: in an empty list Count is 0 and the
  // entry becomes 1. Class 3 with previous action 7 is stored as 03 00 00 00 07 00 00 00.
  const int32_t index = Count() + 1;
  uint8_t header[kActionHeaderSize];
  PutInt32(header, class_index);
  PutInt32(header + 4, prev_action_number);
  point_->WriteDataAt(index, kActionHeaderSlot, header, kActionHeaderSize);
  return index;
}

void TActionList::EntryHeader(int32_t index, TActionEntryHeader& header) {
  int32_t size = 0;
  const uint8_t* data = point_->ReadDataAt(index, kActionHeaderSlot, size);
  if (data == nullptr || size != kActionHeaderSize)
    RaiseDamagedJournal(Format("нет заголовка действия %d", index));
  header.ClassIndex = GetInt32(data);
  header.PrevActionNumber = GetInt32(data + 4);
}

std::unique_ptr<THDSPoint> TActionList::EntryDataPoint(int32_t index) { return point_->ChildPoint(index, kActionDataSlot); }

bool TActionList::HasSubActions(int32_t index) { return point_->CountAt(index, kActionSubListSlot) != 0; }

std::unique_ptr<TActionList> TActionList::SubActionList(int32_t index) {
  return std::make_unique<TActionList>(point_->ChildPoint(index, kActionSubListSlot));
}

// --- TTransaction ---

TTransaction::TTransaction(std::unique_ptr<HDSPPtr> point) : point_(std::move(point)) { MakeLists(); }

std::unique_ptr<TTransaction> TTransaction::CreateFromBlob(PObj blob, bool owns_blob) {
  auto point = std::make_unique<HDSPPtr>(blob, owns_blob);
  point->TransactionHeader();  // refuses a blob without a transaction header
  return std::make_unique<TTransaction>(std::move(point));
}

std::unique_ptr<TTransaction> TTransaction::CreateNew(int32_t first_action_number, double time) {
  std::unique_ptr<HDSPPtr> point = HDSPPtr::CreateTransaction(true);
  uint8_t* header = point->TransactionHeader();
  // Decoding first keeps the header fields that CreateTransaction filled; only the two set below
  // change.
  TTransactionHeaderRec rec = DecodeTransactionHeader(header);
  rec.FirstAction = first_action_number;
  rec.Time = time;
  EncodeTransactionHeader(rec, header);
  return std::make_unique<TTransaction>(std::move(point));
}

TTransaction::~TTransaction() = default;

void TTransaction::MakeLists() {
  actions_ = std::make_unique<TActionList>(point_->ChildPoint(kTransJournalList));
  deferred_ = std::make_unique<TActionList>(point_->ChildPoint(kTransDeferredList));
}

void TTransaction::SetUserValue(int32_t value) {
  uint8_t* header = point_->TransactionHeader();
  TTransactionHeaderRec rec = DecodeTransactionHeader(header);
  rec.UserValue = value;
  EncodeTransactionHeader(rec, header);
}

int32_t TTransaction::FirstActionNumber() { return DecodeTransactionHeader(point_->TransactionHeader()).FirstAction; }

int32_t TTransaction::UserValue() { return DecodeTransactionHeader(point_->TransactionHeader()).UserValue; }

double TTransaction::Time() { return DecodeTransactionHeader(point_->TransactionHeader()).Time; }

void TTransaction::ReadHeader(TTransactionHeaderRec& header) { point_->ReadTransactionHeader(header); }

std::unique_ptr<HDSPPtr> TTransaction::ExtractPoint() {
  // The lists hold child points made from point_, so they go before the parent leaves. Afterwards
  // point_ is null and the header methods must not be called.
  FreeLists();
  return std::move(point_);
}

void TTransaction::FreeLists() {
  actions_.reset();
  deferred_.reset();
}

}  // namespace qx
