#include "model/transactions/transaction.h"

#include "foundation/cells/errors.h"
#include "platform/byte_order.h"
#include "platform/format.h"

namespace qx {

namespace {

void PutInt32(uint8_t* dest, int32_t value) { PutLE32(dest, static_cast<uint32_t>(value)); }
int32_t GetInt32(const uint8_t* src) { return static_cast<int32_t>(GetLE32(src)); }

}  // namespace

// --- Reading action fields back ---

std::unique_ptr<TAtomValue> LoadAtom(THDSPoint& Point, TAtomClass AtomClass, int32_t Index1, int32_t Index2) {
  int32_t size = 0;
  const uint8_t* data = Point.ReadDataAt(Index1, Index2, size);
  return AtomClass->CreateWithData(data, size);
}

void WriteInt32At(THDSPoint& Point, int32_t Index, int32_t Value) {
  uint8_t bytes[4];
  PutInt32(bytes, Value);
  Point.WriteDataAt(Index, bytes, 4);
}

int32_t ReadInt32At(THDSPoint& Point, int32_t Index1, int32_t Index2) {
  int32_t size = 0;
  const uint8_t* data = Point.ReadDataAt(Index1, Index2, size);
  if (data == nullptr || size != 4) RaiseDamagedJournal(Format("поле %d не содержит 4 байт", Index1));
  return GetInt32(data);
}

void RaiseDamagedJournal(const std::string& What) { RaiseError("Запись журнала транзакций повреждена: " + What); }

// --- Actions ---

TOMDataAction::TOMDataAction() = default;
TOMDataAction::~TOMDataAction() = default;

std::string TOMDataAction::DebugText() const { return "нет описания"; }

void TOMDataAction::CopyFrom(const TOMDataAction& Source, int32_t Mode) {
  if (Mode == kCloneModeNone) RaiseError("данный тип клонирования не поддерживается");
  StateByte = Source.StateByte;
}

void TOMDataAction::Reset() { StateByte = false; }

std::unique_ptr<TOMDataAction> TOMDataAction::Clone(int32_t Mode) const {
  std::unique_ptr<TOMDataAction> copy = ClassType()->Create();
  copy->CopyFrom(*this, Mode);
  return copy;
}

TOMDataActionList& TOMDataAction::SubActions() {
  if (sub_actions_ == nullptr) sub_actions_ = std::make_unique<TOMDataActionList>();
  return *sub_actions_;
}

int32_t TOMDataAction::SubActionCount() const { return sub_actions_ == nullptr ? 0 : sub_actions_->Count(); }

void TOMDataAction::SetSubActions(std::unique_ptr<TOMDataActionList> List) { sub_actions_ = std::move(List); }

std::unique_ptr<TOMDataActionList> TOMDataAction::ExtractSubActions() { return std::move(sub_actions_); }

void TOMDataAction::ResetAndExecute() {
  Reset();
  Execute();
}

void TCustomTransactionAction::CopyFrom(const TOMDataAction& Source, int32_t Mode) {
  TOMDataAction::CopyFrom(Source, Mode);
  if (auto* source = dynamic_cast<const TCustomTransactionAction*>(&Source)) {
    NotJournalled = source->NotJournalled;
    Recorded = source->Recorded;
  }
}

void TCustomTransactionAction::SaveToPoint(THDSPoint&) const {}

void TCustomTransactionAction::LoadFromPoint(THDSPoint&) {}

// --- In-memory lists ---

TOMDataActionList::~TOMDataActionList() = default;

int32_t TOMDataActionList::Add(std::unique_ptr<TOMDataAction> Action) {
  items_.push_back(std::move(Action));
  return Count();
}

TOMDataAction* TOMDataActionList::Items(int32_t Index) const {
  if (Index < 1 || Index > Count()) RaiseListIndexError(Index - 1);
  return items_[Index - 1].get();
}

std::unique_ptr<TOMDataAction> TOMDataActionList::Extract(int32_t Index) {
  if (Index < 1 || Index > Count()) RaiseListIndexError(Index - 1);
  std::unique_ptr<TOMDataAction> action = std::move(items_[Index - 1]);
  items_.erase(items_.begin() + (Index - 1));
  return action;
}

void TOMDataActionList::Delete(int32_t Index) { Extract(Index); }

void TOMDataActionList::Clear() { items_.clear(); }

void TOMDataActionList::TakeAll(std::unique_ptr<TOMDataActionList> Other) {
  if (Other == nullptr || Other.get() == this) return;
  for (auto& action : Other->items_) items_.push_back(std::move(action));
}

TDataActionStack::~TDataActionStack() = default;

void TDataActionStack::Push(TOMDataAction* Action) { levels_.push_back({Action, std::make_unique<TOMDataActionList>()}); }

TOMDataAction* TDataActionStack::Pop() {
  if (levels_.empty()) RaiseError("Стек действий пуст");
  TOMDataAction* action = levels_.back().Action;
  levels_.pop_back();
  return action;
}

TOMDataAction* TDataActionStack::Top() const { return levels_.empty() ? nullptr : levels_.back().Action; }

TOMDataActionList* TDataActionStack::TopDeferred() const {
  return levels_.empty() ? nullptr : levels_.back().Deferred.get();
}

void TDataActionStack::Defer(std::unique_ptr<TOMDataAction> Action) {
  if (levels_.empty()) RaiseError("Стек действий пуст");
  levels_.back().Deferred->Add(std::move(Action));
}

// --- The registry ---

int32_t TTransactionActionList::Add(TOMDataActionClass Class) {
  classes_.push_back(Class);
  return Count();
}

TOMDataActionClass TTransactionActionList::Items(int32_t Index) const {
  return Index >= 1 && Index <= Count() ? classes_[Index - 1] : nullptr;
}

int32_t TTransactionActionList::IndexOf(TOMDataActionClass Class) const {
  if (Class == nullptr) return 0;
  for (int32_t i = 0; i < Count(); ++i)
    if (classes_[i] == Class) return i + 1;
  return 0;
}

namespace {
std::unique_ptr<TTransactionActionList> registry;
}

TTransactionActionList* TransactionActionRegistry() { return registry.get(); }

TTransactionActionList& NewTransactionActionRegistry() {
  if (registry == nullptr)
    registry = std::make_unique<TTransactionActionList>();
  else
    registry->Clear();
  return *registry;
}

void FreeTransactionActionRegistry() { registry.reset(); }

// --- TActionList ---

TActionList::TActionList(THDSPoint* Point, bool OwnsPoint) : point_(Point) {
  if (OwnsPoint) owned_.reset(Point);
}

TActionList::TActionList(std::unique_ptr<THDSPoint> Point) : point_(Point.get()), owned_(std::move(Point)) {}

TActionList::~TActionList() = default;

void TActionList::SetPoint(std::unique_ptr<THDSPoint> Point) {
  owned_ = std::move(Point);
  point_ = owned_.get();
}

int32_t TActionList::Count() { return point_->Count(); }

int32_t TActionList::Add(int32_t ClassIndex, int32_t PrevActionNumber) {
  const int32_t index = Count() + 1;
  uint8_t header[kActionHeaderSize];
  PutInt32(header, ClassIndex);
  PutInt32(header + 4, PrevActionNumber);
  point_->WriteDataAt(index, kActionHeaderSlot, header, kActionHeaderSize);
  return index;
}

void TActionList::EntryHeader(int32_t Index, TActionEntryHeader& Header) {
  int32_t size = 0;
  const uint8_t* data = point_->ReadDataAt(Index, kActionHeaderSlot, size);
  if (data == nullptr || size != kActionHeaderSize)
    RaiseDamagedJournal(Format("нет заголовка действия %d", Index));
  Header.ClassIndex = GetInt32(data);
  Header.PrevActionNumber = GetInt32(data + 4);
}

std::unique_ptr<THDSPoint> TActionList::EntryDataPoint(int32_t Index) { return point_->ChildPoint(Index, kActionDataSlot); }

bool TActionList::HasSubActions(int32_t Index) { return point_->CountAt(Index, kActionSubListSlot) != 0; }

std::unique_ptr<TActionList> TActionList::SubActionList(int32_t Index) {
  return std::make_unique<TActionList>(point_->ChildPoint(Index, kActionSubListSlot));
}

// --- TTransaction ---

TTransaction::TTransaction(std::unique_ptr<HDSPPtr> Point) : point_(std::move(Point)) { MakeLists(); }

std::unique_ptr<TTransaction> TTransaction::CreateFromBlob(PObj Blob, bool OwnsBlob) {
  auto point = std::make_unique<HDSPPtr>(Blob, OwnsBlob);
  point->TransactionHeader();  // refuses a blob without a transaction header
  return std::make_unique<TTransaction>(std::move(point));
}

std::unique_ptr<TTransaction> TTransaction::CreateNew(int32_t FirstActionNumber, double Time) {
  std::unique_ptr<HDSPPtr> point = HDSPPtr::CreateTransaction(true);
  uint8_t* header = point->TransactionHeader();
  TTransactionHeaderRec rec = DecodeTransactionHeader(header);
  rec.FirstAction = FirstActionNumber;
  rec.Time = Time;
  EncodeTransactionHeader(rec, header);
  return std::make_unique<TTransaction>(std::move(point));
}

TTransaction::~TTransaction() = default;

void TTransaction::MakeLists() {
  actions_ = std::make_unique<TActionList>(point_->ChildPoint(kTransJournalList));
  deferred_ = std::make_unique<TActionList>(point_->ChildPoint(kTransDeferredList));
}

void TTransaction::SetUserValue(int32_t Value) {
  uint8_t* header = point_->TransactionHeader();
  TTransactionHeaderRec rec = DecodeTransactionHeader(header);
  rec.UserValue = Value;
  EncodeTransactionHeader(rec, header);
}

int32_t TTransaction::FirstActionNumber() { return DecodeTransactionHeader(point_->TransactionHeader()).FirstAction; }

int32_t TTransaction::UserValue() { return DecodeTransactionHeader(point_->TransactionHeader()).UserValue; }

double TTransaction::Time() { return DecodeTransactionHeader(point_->TransactionHeader()).Time; }

void TTransaction::ReadHeader(TTransactionHeaderRec& Header) { point_->ReadTransactionHeader(Header); }

std::unique_ptr<HDSPPtr> TTransaction::ExtractPoint() {
  FreeLists();
  return std::move(point_);
}

void TTransaction::FreeLists() {
  actions_.reset();
  deferred_.reset();
}

}  // namespace qx
