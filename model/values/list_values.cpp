#include "model/values/list_values.h"

#include <cstring>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "model/declared/declaration.h"
#include "model/values/dobj_ref.h"
#include "model/values/session_context.h"
#include "model/values/transact_errors.h"
#include "platform/format.h"
#include "storage/data_lists.h"

namespace qx {

namespace {

std::string Trimmed(std::string_view text) {
  size_t from = 0;
  size_t to = text.size();
  while (from < to && static_cast<unsigned char>(text[from]) <= ' ') ++from;
  while (to > from && static_cast<unsigned char>(text[to - 1]) <= ' ') --to;
  return std::string(text.substr(from, to - from));
}

}  // namespace

// --- TListVal ---

bool TListVal::Next(bool stop_at_last) {
  if (!stop_at_last && Count() > 0 && Position() == Count() - 1) {
    SetPosition(Count());
    return true;
  }
  return MoveBy(1) == 1;
}

std::unique_ptr<TAtomValue> TListVal::NewValueAtom(bool copy_current) const {
  const TAtomValue* current = copy_current ? CurrentValue() : nullptr;
  return ValueEngine().NewAtom(static_cast<TType*>(Entity), Complex, TAtomValue::DataSize(current),
                               TAtomValue::DataPointer(current));
}

std::unique_ptr<TAtomValue> TListVal::NewKeyAtom(bool copy_current) const {
  if (IsKeyless()) return nullptr;
  const TAtomValue* current = copy_current ? CurrentKey() : nullptr;
  return ValueEngine().NewAtom(KeyType, KeyComplex, TAtomValue::DataSize(current), TAtomValue::DataPointer(current));
}

std::unique_ptr<TAtomVal> TListVal::CurrentValueCopy(bool copy_current) const {
  auto value = std::make_unique<TAtomVal>(NewValueAtom(copy_current));
  value->Entity = Entity;
  value->Method = Method;
  value->Complex = Complex;
  return value;
}

std::unique_ptr<TAtomVal> TListVal::NewKeyVal(bool copy_current) const {
  auto value = std::make_unique<TAtomVal>(NewKeyAtom(copy_current));
  value->Entity = KeyType;
  value->Method = Method;
  value->Complex = KeyComplex;
  return value;
}

std::unique_ptr<TAtomVal> TListVal::WrapValue(TAtomValue* atom, bool take) const {
  auto value = std::make_unique<TAtomVal>(atom, take);
  value->Entity = Entity;
  value->Method = Method;
  value->Complex = Complex;
  return value;
}

void TListVal::DeleteByKey(const TAtomValue* key, const TAtomValue* value, bool must_exist) {
  if (!Locate(0, key, value) && must_exist) RaiseError("элемент не найден");
  DeleteCurrent();
}

std::string TListVal::GetText() const {
  auto& self = const_cast<TListVal&>(*this);  // the cursor comes back where it was
  std::string text = Format("Count=%d", Count());
  if (Count() == 0) return text;
  self.PushPosition();
  try {
    self.First();
    for (int32_t i = 0; i < Count(); ++i) {
      const TAtomValue* key = CurrentKey();
      const TAtomValue* value = CurrentValue();
      text += "\r\n" + Format("%s  /  %s", key == nullptr ? std::string("[nil]") : key->GetText(),
                              value == nullptr ? std::string() : value->GetText());
      self.MoveBy(1);
    }
  } catch (...) {
    self.PopPosition();
    throw;
  }
  self.PopPosition();
  return text;
}

void TListVal::SetText(std::string_view text) {
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    from = end + 1;
    if (line.empty() && end == text.size()) break;
    const size_t tab = line.find('\t');
    std::unique_ptr<TAtomValue> value = NewValueAtom(false);
    value->SetText(Trimmed(line.substr(0, tab)));
    std::unique_ptr<TAtomValue> key = NewKeyAtom(false);
    if (key != nullptr) key->SetText(tab == std::string_view::npos ? std::string() : Trimmed(line.substr(tab + 1)));
    Add(key.get(), value.get());
  }
}

void TListVal::SetNull() {
  while (Count() > 0) {
    First();
    DeleteCurrent();
  }
}

void TListVal::CopyHeader(const TCustomVal& source) {
  TUnitaryVal::CopyHeader(source);
  if (auto* from = dynamic_cast<const TListVal*>(&source)) {
    KeyType = from->KeyType;
    KeyComplex = from->KeyComplex;
    Unique = from->Unique;
  }
}

void TListVal::CheckUniqueAdd(const TAtomValue* key, const TAtomValue* value) {
  if (!Unique || key == nullptr || key->IsNull() || !ContainsKey(key)) return;
  if (QXGlobalInfo().Replaying.load() == 0)
    throw TTR_List_Unique_Violation(TAtomValue::Clone(key), true, TAtomValue::Clone(value));
  ValueEngineLog().Write(Format("нарушение униакльности списка... key=%s val=%s", key->GetText(),
                                value == nullptr ? std::string() : value->GetText()));
}

void TListVal::AddElementsOf(const TListVal& source) {
  auto& from = const_cast<TListVal&>(source);  // its cursor comes back where it was
  const int32_t count = from.Count();
  if (count == 0) return;
  from.PushPosition();
  try {
    const bool backwards = from.IsKeyless();
    from.SetPosition(backwards ? count - 1 : 0);
    for (int32_t i = 0; i < count; ++i) {
      Add(from.CurrentKey(), from.CurrentValue());
      from.MoveBy(backwards ? -1 : 1);
    }
  } catch (...) {
    from.PopPosition();
    throw;
  }
  from.PopPosition();
}

PCell AtomToCell(const TAtomValue* atom) {
  if (atom == nullptr) return nullptr;
  return CellCreate(ctNone, atom->DataPointer(), atom->DataSize());
}

PCell AtomToCellOrEmpty(const TAtomValue* atom) {
  return atom == nullptr ? CellCreate(ctNone, nullptr, 0) : AtomToCell(atom);
}

// --- TListValEx ---

const TAtomValue* TListValEx::CachedValue(int32_t position, const uint8_t* data, int32_t size) const {
  if (value_atom_ == nullptr) {
    value_atom_ = NewValueAtom(false);
    value_at_ = -1;
  }
  if (value_at_ != position) {
    value_atom_->SetData(data, size);
    value_at_ = position;
  }
  return value_atom_.get();
}

const TAtomValue* TListValEx::CachedKey(int32_t position, const uint8_t* data, int32_t size) const {
  if (key_atom_ == nullptr) {
    key_atom_ = NewKeyAtom(false);
    key_at_ = -1;
    if (key_atom_ == nullptr) return nullptr;
  }
  if (key_at_ != position) {
    key_atom_->SetData(data, size);
    key_at_ = position;
  }
  return key_atom_.get();
}

// --- TInnerListVal ---

namespace {

constexpr int32_t kKeySlot = 1;
constexpr int32_t kValueSlot = 2;

// Moves the cell at (from, slot) to (to, slot); a missing cell leaves an empty one.
void MoveElementCell(THDSPoint& point, int32_t from, int32_t to, int32_t slot) {
  const uint8_t kind = point.KindAt(from, slot);
  if (kind == dkNone && point.KindAt(to, slot) == dkNone) return;
  int32_t size = 0;
  const uint8_t* data = point.ReadDataAt(from, slot, size);
  const std::vector<uint8_t> bytes(data, data + size);  // the write may move the blob
  point.WriteDataKindAt(to, slot, bytes.data(), kind == dkNone ? dkNull : kind, size);
}

void WriteAtomCell(THDSPoint& point, int32_t element, int32_t slot, const TAtomValue* atom) {
  const int32_t size = TAtomValue::DataSize(atom);
  point.WriteDataKindAt(element, slot, TAtomValue::DataPointer(atom), KindOfData(size > 0), size);
}

}  // namespace

TInnerListVal::TInnerListVal() : point_(HDSPPtr::CreateEmpty(true)) {}

TInnerListVal::TInnerListVal(std::unique_ptr<THDSPoint>& point, bool take) {
  point_ = take ? std::move(point) : point->Clone();
}

TInnerListVal::~TInnerListVal() = default;

THDSPoint& TInnerListVal::RequirePoint() {
  if (point_ == nullptr) point_ = HDSPPtr::CreateEmpty(true);
  return *point_;
}

int32_t TInnerListVal::Count() const { return point_ == nullptr ? 0 : point_->Count(); }

const TAtomValue* TInnerListVal::CurrentValue() const {
  if (point_ == nullptr || position_ < 0 || position_ >= Count()) return nullptr;
  int32_t size = 0;
  const uint8_t* data = point_->ReadDataAt(position_ + 1, kValueSlot, size);
  return CachedValue(position_, data, size);
}

const TAtomValue* TInnerListVal::CurrentKey() const {
  if (point_ == nullptr || IsKeyless() || position_ < 0 || position_ >= Count()) return nullptr;
  int32_t size = 0;
  const uint8_t* data = point_->ReadDataAt(position_ + 1, kKeySlot, size);
  return CachedKey(position_, data, size);
}

void TInnerListVal::SetPosition(int32_t position) {
  if (position < 0 || position > Count()) RaiseError("невозможно установить заданную позицию");
  position_ = position;
}

const TAtomValue* TInnerListVal::ValueAt(int32_t position) {
  if (point_ == nullptr || position < 0) return TListVal::ValueAt(position);
  position_ = position;
  int32_t size = 0;
  const uint8_t* data = point_->ReadDataAt(position_ + 1, kValueSlot, size);
  return CachedValue(position_, data, size);
}

bool TInnerListVal::Matches(int32_t position, uint8_t operation, const TAtomValue* key, const TAtomValue* value) {
  position_ = position;
  if (key == nullptr && value == nullptr) return false;
  if (key != nullptr && !TAtomValue::CompareOp(CurrentKey(), operation, key)) return false;
  if (value != nullptr && !TAtomValue::Equals(CurrentValue(), value)) return false;
  return true;
}

bool TInnerListVal::Locate(int32_t mode, const TAtomValue* key, const TAtomValue* value) {
  const int32_t count = Count();
  // A keyless list has no keys to test.
  if (IsKeyless()) key = nullptr;
  switch (mode) {
    case 0:
      for (int32_t i = 0; i < count; ++i)
        if (Matches(i, coEqual, key, value)) return true;
      return false;
    case 1: {
      int32_t found = -1;
      for (int32_t i = 0; i < count; ++i)
        if (Matches(i, coEqual, key, value)) found = i;
      if (found < 0) return false;
      position_ = found;
      return true;
    }
    case 2: {
      int32_t found = 0;
      for (int32_t i = 0; i < count; ++i)
        if (Matches(i, coLess, key, value)) found = i;
      position_ = found;
      return false;
    }
    case 3: {
      int32_t found = 0;
      for (int32_t i = 0; i < count; ++i)
        if (Matches(i, coLessEqual, key, value)) found = i + 1;
      position_ = found;
      return false;
    }
    default:
      RaiseCaseError("Mode");
  }
}

void TInnerListVal::Add(const TAtomValue* key, const TAtomValue* value) {
  CheckUniqueAdd(key, value);
  InvalidateCaches();
  THDSPoint& point = RequirePoint();
  const int32_t count = Count();
  int32_t at = 0;
  if (count > 0) {
    Locate(3, key, nullptr);
    at = position_;
  }
  if (IsKeyless()) key = nullptr;
  for (int32_t i = count; i > at; --i) {
    MoveElementCell(point, i, i + 1, kKeySlot);
    MoveElementCell(point, i, i + 1, kValueSlot);
  }
  // The place keeps no key of the element that moved on.
  if (key != nullptr || point.KindAt(at + 1, kKeySlot) != dkNone) WriteAtomCell(point, at + 1, kKeySlot, key);
  WriteAtomCell(point, at + 1, kValueSlot, value);
  // Locate above filled the caches from elements that have moved since.
  InvalidateCaches();
  position_ = at;
}

void TInnerListVal::DeleteCurrent() {
  InvalidateCaches();
  if (point_ == nullptr || position_ < 0 || position_ >= Count()) RaiseError("невозможно установить заданную позицию");
  point_->RemoveAt(position_ + 1);
}

int32_t TInnerListVal::MoveBy(int32_t n) {
  const int32_t count = Count();
  if (count == 0) return 0;
  const int32_t old = position_;
  int64_t target = static_cast<int64_t>(position_) + n;
  if (target < 0) target = 0;
  if (target > count - 1) target = count - 1;
  SetPosition(static_cast<int32_t>(target));
  return position_ - old;
}

void TInnerListVal::First() {
  if (Count() == 0) RaiseError("Count = 0");
  position_ = 0;
}

void TInnerListVal::Last() {
  if (Count() == 0) RaiseError("Count = 0");
  position_ = Count() - 1;
}

void TInnerListVal::PushPosition() { positions_.push_back(position_); }

void TInnerListVal::PopPosition() {
  if (positions_.empty()) RaiseError("невозможно установить заданную позицию");
  const int32_t position = positions_.back();
  positions_.pop_back();
  // The cursor of a list never walked is given back as it was.
  if (position == -1) {
    position_ = -1;
    return;
  }
  SetPosition(position);
}

void TInnerListVal::LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) {
  InvalidateCaches();
  point_ = take ? std::move(point) : point->Clone();
  position_ = -1;
  positions_.clear();
}

void TInnerListVal::SaveTo(THDSPoint& point) const {
  // A list read from the place it is written to holds its elements there already.
  if (point_ != nullptr && point_->Blob() == point.Blob() && RouteEqual(point_->Route(), point.Route())) return;
  if (point_ != nullptr)
    CopyPointInto(*point_, point);
  else
    CopyPointInto(*HDSPPtr::CreateEmpty(true), point);
}

void TInnerListVal::AssignFrom(const TCustomVal& source, bool deep) {
  CopyHeader(source);
  InvalidateCaches();
  if (&source == this) return;
  auto* from = dynamic_cast<const TListVal*>(&source);
  if (from == nullptr) return;
  point_ = HDSPPtr::CreateEmpty(true);
  position_ = -1;
  positions_.clear();
  (void)deep;
  AddElementsOf(*from);
  position_ = Count() == 0 ? -1 : 0;
}

void TInnerListVal::Clear() {
  InvalidateCaches();
  point_.reset();
  positions_.clear();
  position_ = -1;
}

// --- TOuterListVal ---

namespace {

// The current state when it is writable; else a temporary state kept in holder, made on first
// need and never applied.
TCustomWriteState2& ListState(std::unique_ptr<TState2>& holder) {
  TState2& state = CurrentState();
  if (auto* writable = dynamic_cast<TCustomWriteState2*>(&state)) return *writable;
  if (holder != nullptr) return static_cast<TCustomWriteState2&>(*holder);
  // The store nests no writable state in a read state: the temporary state stands on the store's
  // latest version.
  std::unique_ptr<TTempState2> temp = state.Service->NewTempState();
  TTempState2& made = *temp;
  holder = std::move(temp);
  return made;
}

}  // namespace

TOuterListVal::TOuterListVal() { Method = vmOutside; }

TOuterListVal::~TOuterListVal() = default;

TDataList* TOuterListVal::DataList() const {
  if (list_ == nullptr && ListID != 0) {
    list_ = TDataList::CreateOpen(&ListState(read_state_), ListID);
    list_->KeyCompare = [this](const PCell a, const PCell b) { return CompareItems(a, b); };
    list_->DataCompare = [this](const PCell a, const PCell b) { return EqualItems(a, b); };
  }
  return list_.get();
}

TAtomValue& TOuterListVal::CompareAtom(int which, const PCell cell) const {
  std::unique_ptr<TAtomValue>& atom = compare_atoms_[which];
  if (atom == nullptr) {
    const bool by_key = which >= 2;
    atom = by_key ? NewKeyAtom(false) : NewValueAtom(false);
  }
  atom->SetData(CellData(cell), CellDataSize(cell));
  return *atom;
}

int TOuterListVal::CompareItems(const PCell a, const PCell b) const {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  const int base = IsKeyless() ? 0 : 2;
  const int c = TAtomValue::Compare(&CompareAtom(base, a), &CompareAtom(base + 1, b));
  return c - 1;
}

bool TOuterListVal::EqualItems(const PCell a, const PCell b) const {
  if (a == nullptr && b == nullptr) return true;
  if (a == nullptr || b == nullptr) return false;
  return TAtomValue::Equals(&CompareAtom(0, a), &CompareAtom(1, b));
}

int32_t TOuterListVal::Count() const {
  TDataList* list = DataList();
  return list == nullptr ? 0 : list->Count();
}

const TAtomValue* TOuterListVal::CurrentValue() const {
  TDataList* list = DataList();
  if (list == nullptr || list->Position() < 0 || list->Position() >= list->Count()) return nullptr;
  const PCell cell = IsKeyless() ? list->CurrentKey() : list->CurrentData();
  return CachedValue(list->Position(), CellData(cell), CellDataSize(cell));
}

const TAtomValue* TOuterListVal::CurrentKey() const {
  TDataList* list = DataList();
  if (list == nullptr || IsKeyless() || list->Position() < 0 || list->Position() >= list->Count()) return nullptr;
  const PCell cell = list->CurrentKey();
  return CachedKey(list->Position(), CellData(cell), CellDataSize(cell));
}

int32_t TOuterListVal::Position() const {
  TDataList* list = DataList();
  return list == nullptr ? 0 : list->Position();
}

void TOuterListVal::SetPosition(int32_t position) {
  if (TDataList* list = DataList()) list->SetPosition(position);
}

PCell TOuterListVal::SearchKeyCell(const TAtomValue* key, const TAtomValue* value) const {
  return IsKeyless() ? AtomToCell(value) : AtomToCellOrEmpty(key);
}

bool TOuterListVal::Locate(int32_t mode, const TAtomValue* key, const TAtomValue* value) {
  TDataList* list = DataList();
  if (list == nullptr) return false;
  TCellHolder key_cell(SearchKeyCell(key, value));
  TCellHolder data_cell(IsKeyless() ? nullptr : AtomToCell(value));
  return list->Find(mode, key_cell.get(), data_cell.get());
}

void TOuterListVal::Add(const TAtomValue* key, const TAtomValue* value) {
  CheckUniqueAdd(key, value);
  InvalidateCaches();
  if (ListID == 0) {
    Release();
    ListID = TDataList::CreateNew(&ListState(read_state_))->RootIDO();
  }
  TDataList* list = DataList();
  TCellHolder key_cell(SearchKeyCell(key, value));
  list->Find(3, key_cell.get(), nullptr);
  PCell data_cell = IsKeyless() ? nullptr : AtomToCell(value);
  list->Insert(key_cell.release(), data_cell);
}

void TOuterListVal::DeleteCurrent() {
  InvalidateCaches();
  if (TDataList* list = DataList()) list->DeleteCurrent();
}

int32_t TOuterListVal::MoveBy(int32_t n) {
  TDataList* list = DataList();
  return list == nullptr ? 0 : list->MoveByClamped(n);
}

void TOuterListVal::First() { SetPosition(0); }

void TOuterListVal::Last() {
  if (DataList() != nullptr) SetPosition(Count() - 1);
}

void TOuterListVal::PushPosition() {
  if (TDataList* list = DataList()) list->SavePath();
}

void TOuterListVal::PopPosition() {
  if (TDataList* list = DataList()) list->RestorePath();
}

void TOuterListVal::Release() {
  InvalidateCaches();
  list_.reset();
  read_state_.reset();
}

void TOuterListVal::LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) {
  std::unique_ptr<THDSPoint> own = take ? std::move(point) : point->Clone();
  Release();
  auto index = std::make_unique<TAtomIndex>();
  int32_t size = 0;
  const uint8_t* data = own->Kind() == dkData ? own->ReadData(size) : nullptr;
  index->SetData(data, size);
  ListID = index->Value();
}

void TOuterListVal::SaveTo(THDSPoint& point) const {
  if (ListID == 0) {
    point.WriteDataKind(nullptr, 0, dkNull);
    return;
  }
  uint8_t bytes[4];
  PutLE32(bytes, ListID);
  point.WriteDataKind(bytes, 4, dkData);
}

void TOuterListVal::AssignFrom(const TCustomVal& source, bool deep) {
  CopyHeader(source);
  if (&source == this) return;
  Release();
  for (auto& atom : compare_atoms_) atom.reset();
  if (auto* from = dynamic_cast<const TOuterListVal*>(&source)) ListID = from->ListID;
  (void)deep;
}

void TOuterListVal::Clear() {
  Release();
  ListID = 0;
}

}  // namespace qx
