/*
 * Keeps lists of elements, with or without keys, in two ways behind one cursor interface. The
 * shared base does text conversion, bulk copying and the unique-key check through the virtual
 * cursor calls. The inner list stores its elements in a blob under a store point; it may put
 * additions aside, and Flush later merges them and settles the cursor. The outer list holds only
 * the number of a separately stored list, opens it on first use and orders its cells through typed
 * atoms. The atoms returned for the current element are cached by position, so a change of
 * elements has to invalidate them.
 */
#include "model/values/list_values.h"

#include <algorithm>

#include "foundation/cells/blob.h"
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

// Strips bytes of value 32 and below from both ends, so tabs and other control characters go as
// well as spaces. The unsigned cast keeps bytes above 127 from comparing as negative and being
// stripped too.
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
  // MoveBy stops at the last element, so the step past the end has to be made here. With three
  // elements and the cursor at 2, the cursor goes to 3 and the result is true; with stop_at_last
  // the same call returns false.
  if (!stop_at_last && Count() > 0 && Position() == Count() - 1) {
    SetPosition(Count());
    return true;
  }
  return MoveBy(1) == 1;
}

std::unique_ptr<TAtomValue> TListVal::NewValueAtom(bool copy_current) const {
  // With no copy wanted, a null atom goes to the static DataSize and DataPointer, so the empty and
  // the copied atom are made by the same call.
  const TAtomValue* current = copy_current ? CurrentValue() : nullptr;
  return ValueEngine().NewAtom(static_cast<TType*>(Entity), Complex, TAtomValue::DataSize(current),
                               TAtomValue::DataPointer(current));
}

std::unique_ptr<TAtomValue> TListVal::NewKeyAtom(bool copy_current) const {
  // The null result is how SetText and CachedKey learn that the list has no keys.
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
  // The position is restored on both ways out, because GetText is const to its callers and a
  // failing atom must not leave their cursor moved.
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
  // The condition admits from == size so that the end of the text is looked at once more. For
  // "a\n" the second round finds an empty rest and stops without adding an element, while an empty
  // line between two others does add one. Elements already in the list stay.
  while (from <= text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    from = end + 1;
    if (line.empty() && end == text.size()) break;
    // The value stands before the tab and the key after it. With no tab, tab is npos and substr
    // takes the whole line as the value; a keyed list then gets a key set from empty text.
    const size_t tab = line.find('\t');
    std::unique_ptr<TAtomValue> value = NewValueAtom(false);
    value->SetText(Trimmed(line.substr(0, tab)));
    std::unique_ptr<TAtomValue> key = NewKeyAtom(false);
    if (key != nullptr) key->SetText(tab == std::string_view::npos ? std::string() : Trimmed(line.substr(tab + 1)));
    Add(key.get(), value.get());
  }
}

void TListVal::SetNull() {
  // The cursor is set to the first element on each round, so the loop does not depend on where a
  // deletion leaves it.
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
  // Null keys are exempt, so a unique list may hold several elements without a key.
  if (!Unique || key == nullptr || key->IsNull() || !ContainsKey(key)) return;
  // While Replaying is nonzero a duplicate is only logged and the caller goes on to add it;
  // otherwise the addition ends here. The exception gets clones because it can outlive the atoms
  // of the caller.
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
    // A keyless inner list puts each new element first, so the source is walked from its end: A,
    // B, C is added as C, B, A and ends as A, B, C. A keyed source is walked forwards, which keeps
    // elements of equal keys in their order.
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

// An absent key becomes a cell without bytes rather than no cell, so a keyed list has a key cell
// to search with and insert. The caller owns the new cell.
PCell AtomToCellOrEmpty(const TAtomValue* atom) {
  return atom == nullptr ? CellCreate(ctNone, nullptr, 0) : AtomToCell(atom);
}

// --- TListValEx ---

const TAtomValue* TListValEx::CachedValue(int32_t position, const uint8_t* data, int32_t size) const {
  // One atom serves all reads of values, so the returned pointer shows other contents once another
  // position is read. It is refilled only when the position differs; a change of data at the same
  // position goes unseen unless the caches are invalidated.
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
    // A keyless list has no key atom, and the null must be returned before SetData is reached.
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

// Cells are addressed by element and slot numbers that start at 1, while list positions start at
// 0. Hence the + 1 wherever a position is handed to the store point.
constexpr int32_t kKeySlot = 1;
constexpr int32_t kValueSlot = 2;

// A cell's kind and bytes, read to be written at another place.
struct TElementCell {
  uint8_t Kind = dkNone;
  std::vector<uint8_t> Bytes;
};

TElementCell ReadElementCell(THDSPoint& point, int32_t element, int32_t slot) {
  TElementCell cell;
  cell.Kind = point.KindAt(element, slot);
  int32_t size = 0;
  const uint8_t* data = point.ReadDataAt(element, slot, size);
  // The bytes are copied out so that they survive later writes to the same blob, which the
  // shifting and merging code below makes before it uses them.
  if (size > 0) cell.Bytes.assign(data, data + size);
  return cell;
}

// Writes the cell at (element, slot); a missing cell leaves an empty one where a cell stood, and
// nothing where none did.
void WriteElementCell(THDSPoint& point, int32_t element, int32_t slot, uint8_t kind, const std::vector<uint8_t>& bytes) {
  if (kind == dkNone && point.KindAt(element, slot) == dkNone) return;
  point.WriteDataKindAt(element, slot, bytes.data(), kind == dkNone ? dkNull : kind, static_cast<int32_t>(bytes.size()));
}

std::vector<uint8_t> AtomBytes(const TAtomValue* atom) {
  const int32_t size = TAtomValue::DataSize(atom);
  const uint8_t* data = static_cast<const uint8_t*>(TAtomValue::DataPointer(atom));
  return size > 0 ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
}

}  // namespace

// Elements are ordered by key and not by address, so MayHoldKey can look up an equal key with an
// element that was never inserted.
bool TInnerListVal::TPendingOrder::operator()(const TPendingElement* a, const TPendingElement* b) const {
  return TAtomValue::CompareOp(a->KeyAtom.get(), coLess, b->KeyAtom.get());
}

TInnerListVal::TInnerListVal() : point_(HDSPPtr::CreateEmpty(true)) {}

TInnerListVal::TInnerListVal(std::unique_ptr<THDSPoint>& point, bool take) {
  point_ = take ? std::move(point) : point->Clone();
}

TInnerListVal::~TInnerListVal() = default;

THDSPoint& TInnerListVal::RequirePoint() {
  if (point_ == nullptr) point_ = HDSPPtr::CreateEmpty(true);
  return *point_;
}

// Whoever receives the raw point may change the elements through it. Pending additions are
// therefore written first, and the knowledge about the key order is dropped so that the next keyed
// addition checks it again.
THDSPoint* TInnerListVal::Point() const {
  Flush();
  keys_in_order_ = -1;
  return point_.get();
}

// Additions may wait only when the list is the root of a blob that its own point owns. A list
// inside another blob, or in one held elsewhere, is written at once, so a reader of that blob
// needs no Flush to find the new element.
bool TInnerListVal::KeepsAddsAside() const {
  const auto* own = dynamic_cast<const HDSPPtr*>(point_.get());
  return own != nullptr && own->OwnsBlob && RouteLen(own->Route()) == 0;
}

void TInnerListVal::Forget() {
  // The order holds bare pointers to elements that pending_ owns, so it is emptied before they are
  // freed.
  pending_order_.clear();
  pending_.clear();
  keys_in_order_ = -1;
  // The key type may be another by the next use.
  for (auto& atom : scratch_keys_) atom.reset();
}

// Pending elements are counted without being written, so asking for the count does not force a
// merge.
int32_t TInnerListVal::Count() const {
  return (point_ == nullptr ? 0 : point_->Count()) + static_cast<int32_t>(pending_.size());
}

int32_t TInnerListVal::Position() const {
  // Flush also moves the cursor to the element added last, whose place is unknown while it waits;
  // the position read before it would be stale.
  Flush();
  return position_;
}

const TAtomValue* TInnerListVal::CurrentValue() const {
  Flush();
  // The cursor may stand at -1, when the list was never walked, or at Count(), past the end. Both
  // give null rather than an error.
  if (point_ == nullptr || position_ < 0 || position_ >= Count()) return nullptr;
  int32_t size = 0;
  const uint8_t* data = point_->ReadDataAt(position_ + 1, kValueSlot, size);
  return CachedValue(position_, data, size);
}

const TAtomValue* TInnerListVal::CurrentKey() const {
  Flush();
  if (point_ == nullptr || IsKeyless() || position_ < 0 || position_ >= Count()) return nullptr;
  int32_t size = 0;
  const uint8_t* data = point_->ReadDataAt(position_ + 1, kKeySlot, size);
  return CachedKey(position_, data, size);
}

void TInnerListVal::SetPosition(int32_t position) {
  Flush();
  // Count() itself is accepted as the place past the end. The unset position -1 is not, which is
  // why PopPosition restores it directly.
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

// Moves the cursor as a side effect, because CurrentKey and CurrentValue read at it; callers must
// set it again if they want another place. The operation has the element's key on its left, so
// coMore asks for elements with a greater key. The value is tested for equality whatever the
// operation is.
bool TInnerListVal::Matches(int32_t position, uint8_t operation, const TAtomValue* key, const TAtomValue* value) {
  position_ = position;
  if (key == nullptr && value == nullptr) return false;
  if (key != nullptr && !TAtomValue::CompareOp(CurrentKey(), operation, key)) return false;
  if (value != nullptr && !TAtomValue::Equals(CurrentValue(), value)) return false;
  return true;
}

// Modes 0 and 1 search for the first and the last equal element and report success. Modes 2 and 3
// only place the cursor, on the last smaller key or just behind the last key not greater, and
// return false even when such a key exists.
bool TInnerListVal::Locate(int32_t mode, const TAtomValue* key, const TAtomValue* value) {
  Flush();
  const int32_t count = Count();
  // A keyless list has no keys to test.
  if (IsKeyless()) key = nullptr;
  // A key sought alone that the list does not hold: the list stands where an outer list's search
  // leaves it, at the place the key would take (the keys are in order): mode 0 before the first
  // greater key (past the end when there is none), mode 1 on the last smaller one (0 when there is
  // none, past the end when every key is smaller).
  auto first_greater = [&]() {
    for (int32_t i = 0; i < count; ++i)
      if (Matches(i, coMore, key, nullptr)) return i;
    return count;
  };
  switch (mode) {
    case 0:
      // Matches has already put the cursor on the element, so a hit needs no further placing.
      for (int32_t i = 0; i < count; ++i)
        if (Matches(i, coEqual, key, value)) return true;
      if (key != nullptr && value == nullptr) position_ = first_greater();
      return false;
    case 1: {
      int32_t found = -1;
      // The walk does not stop at a hit, since a later equal element must win. It leaves the
      // cursor on the last element tested, so the found place is set afterwards.
      for (int32_t i = 0; i < count; ++i)
        if (Matches(i, coEqual, key, value)) found = i;
      if (found < 0) {
        if (key != nullptr && value == nullptr) {
          const int32_t place = first_greater();
          // With keys 10, 20, 30, seeking 25 gives place 2 and the cursor goes to 1, on key 20.
          // Seeking 5 leaves it at 0 and seeking 40 at 3, past the end.
          position_ = place > 0 && place < count ? place - 1 : place;
        }
        return false;
      }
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
      // With keys 10, 20, 20, 30, seeking 20 ends at 3, behind both equal keys, which is where Add
      // inserts. The full walk also gives a definite place when the keys are out of order.
      for (int32_t i = 0; i < count; ++i)
        if (Matches(i, coLessEqual, key, value)) found = i + 1;
      position_ = found;
      return false;
    }
    default:
      RaiseCaseError("Mode");
  }
}

// Reads a key straight from the blob, leaving the cursor, the caches and the pending elements
// alone, so Flush can use it while it works. To compare two keys, pass a different which for each:
// a second read with the same one overwrites the first. The list must have keys.
const TAtomValue* TInnerListVal::WrittenKey(int32_t position, int which) const {
  std::unique_ptr<TAtomValue>& atom = scratch_keys_[which];
  if (atom == nullptr) atom = NewKeyAtom(false);
  int32_t size = 0;
  const uint8_t* data = point_->ReadDataAt(position + 1, kKeySlot, size);
  atom->SetData(data, size);
  return atom.get();
}

bool TInnerListVal::KeysInOrder() const {
  // The field has three states: -1 unknown, 0 out of order, 1 in order. The full scan of
  // neighbouring pairs runs only from the unknown state; equal neighbours count as ordered.
  if (keys_in_order_ < 0) {
    keys_in_order_ = 1;
    const int32_t count = point_ == nullptr ? 0 : point_->Count();
    for (int32_t i = 1; i < count && keys_in_order_ == 1; ++i)
      if (TAtomValue::CompareOp(WrittenKey(i - 1, 0), coMore, WrittenKey(i, 1))) keys_in_order_ = 0;
  }
  return keys_in_order_ == 1;
}

// Halves the range, so the written keys must be in order. With keys 10, 20, 20, 30 and key 20 the
// result is 3, the place behind the equals, and with or_equal it is 1, the first of them. The
// count is returned when no key qualifies.
int32_t TInnerListVal::FirstWrittenAbove(const TAtomValue* key, bool or_equal) const {
  int32_t low = 0;
  int32_t high = point_ == nullptr ? 0 : point_->Count();
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (TAtomValue::CompareOp(WrittenKey(middle, 0), or_equal ? coMoreEqual : coMore, key))
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

// False means the key is surely absent, from a halving search of the written keys and a lookup
// among the pending ones. True may be a false alarm, as when the keys are out of order; the caller
// then pays for the full check.
bool TInnerListVal::MayHoldKey(const TPendingElement& element) const {
  if (!KeysInOrder()) return true;
  const int32_t at = FirstWrittenAbove(element.KeyAtom.get(), true);
  const int32_t written = point_ == nullptr ? 0 : point_->Count();
  if (at < written && TAtomValue::CompareOp(WrittenKey(at, 0), coEqual, element.KeyAtom.get())) return true;
  return pending_order_.find(&element) != pending_order_.end();
}

void TInnerListVal::InsertNow(int32_t at, const TPendingElement& element) {
  THDSPoint& point = RequirePoint();
  const int32_t count = point.Count();
  if (at < count) {
    if (RouteLen(point.Route()) > 0) {
      // Under a parent the container takes an empty slot at the place: the elements from there
      // move on whole.
      point.Modify();
      ObjInsert(point.Blob(), point.Route(), at + 1);
    } else {
      // The shift runs from the end so that a cell is read before it is overwritten. With three
      // elements and at = 1, element 3 goes to 4 and element 2 to 3, which frees element 2.
      for (int32_t i = count; i > at; --i) {
        for (int32_t slot : {kKeySlot, kValueSlot}) {
          const TElementCell cell = ReadElementCell(point, i, slot);
          WriteElementCell(point, i + 1, slot, cell.Kind, cell.Bytes);
        }
      }
    }
  }
  WriteElementCell(point, at + 1, kKeySlot, element.HasKey ? KindOfData(!element.Key.empty()) : dkNone, element.Key);
  WriteElementCell(point, at + 1, kValueSlot, KindOfData(!element.Value.empty()), element.Value);
}

// Chooses between three outcomes: write at the end, put aside for Flush, or insert in the middle
// at once. An element without a key goes first, and one with a key goes behind its equals. When
// the element is put aside, the cursor is settled only by the next Flush.
void TInnerListVal::Add(const TAtomValue* key, const TAtomValue* value) {
  InvalidateCaches();
  if (IsKeyless()) key = nullptr;
  // The element keeps copies of the bytes, so it may wait in pending_ after the caller's atoms are
  // gone.
  auto element = std::make_unique<TPendingElement>();
  element->HasKey = key != nullptr;
  element->Key = AtomBytes(key);
  element->Value = AtomBytes(value);
  if (key != nullptr) {
    // The key is rebuilt in the list's own key type, so that pending and written keys are compared
    // as atoms of one type.
    element->KeyAtom = ValueEngine().NewAtom(KeyType, KeyComplex, TAtomValue::DataSize(key), TAtomValue::DataPointer(key));
    // A key of another atom class raises here, as a comparison with the elements would.
    if (Count() > 0) (void)TAtomValue::Compare(element->KeyAtom.get(), key);
    // A duplicate found takes the walk of the unique-key check, which raises or logs it.
    if (Unique && !key->IsNull() && MayHoldKey(*element)) {
      Flush();
      CheckUniqueAdd(key, value);
    }
  }
  RequirePoint();
  const int32_t written = point_->Count();
  if (key == nullptr) {
    // The first place.
    if (IsKeyless() && KeepsAddsAside()) {
      pending_.push_back(std::move(element));
      return;
    }
    Flush();
    InsertNow(0, *element);
    position_ = 0;
    // Only the first pair can have broken an order that held before, so the rest is not scanned
    // again. An unknown state stays unknown.
    if (!IsKeyless() && keys_in_order_ == 1 && Count() > 1 &&
        TAtomValue::CompareOp(WrittenKey(0, 0), coMore, WrittenKey(1, 1)))
      keys_in_order_ = 0;
    return;
  }
  if (!KeysInOrder()) {
    // After the last element of a key not greater, found by the walk.
    Flush();
    if (Count() > 0) Locate(3, key, nullptr);
    const int32_t at = Count() > 0 ? position_ : 0;
    // Locate has filled the caches again during its walk, and the insertion below shifts elements,
    // so a cached position could then show the wrong element.
    InvalidateCaches();
    InsertNow(at, *element);
    position_ = at;
    return;
  }
  // In order at the end: written there at once.
  if (pending_.empty() && (written == 0 || !TAtomValue::CompareOp(WrittenKey(written - 1, 0), coMore, key))) {
    // This path is taken only with nothing pending. Otherwise even a key that belongs at the end
    // joins the waiting elements, so that Flush can leave the cursor on the one added last.
    InsertNow(written, *element);
    position_ = written;
    return;
  }
  if (KeepsAddsAside()) {
    // The set supplies the key order and pending_ owns the element and keeps the order of
    // addition. Many out-of-order additions then cost one shift of the written elements instead of
    // one each.
    pending_order_.insert(element.get());
    pending_.push_back(std::move(element));
    return;
  }
  const int32_t at = FirstWrittenAbove(key, false);
  InsertNow(at, *element);
  position_ = at;
}

void TInnerListVal::Flush() const {
  if (pending_.empty()) return;
  // Add makes sure of a point before it puts anything aside, so the point exists whenever elements
  // are pending.
  THDSPoint& point = *point_;
  const int32_t written = point.Count();
  // The pending elements in their final order, each with the number of written elements before
  // it; the numbers grow along the order.
  std::vector<const TPendingElement*> order;
  std::vector<int32_t> before;
  order.reserve(pending_.size());
  before.reserve(pending_.size());
  if (IsKeyless()) {
    // Each one first: the last added leads.
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
      order.push_back(it->get());
      before.push_back(0);
    }
  } else {
    for (const TPendingElement* element : pending_order_) {
      order.push_back(element);
      // The count includes written elements with an equal key, so a pending one lands behind them,
      // just as a direct insertion would.
      before.push_back(FirstWrittenAbove(element->KeyAtom.get(), false));
    }
  }
  // The written elements from the first place taken on move behind the new ones.
  const int32_t from = before.front();
  // The tail is read completely before anything is written, because the merge starts writing at
  // the very place where the tail begins.
  std::vector<std::pair<TElementCell, TElementCell>> moving;
  moving.reserve(static_cast<size_t>(written - from));
  for (int32_t i = from; i < written; ++i)
    moving.emplace_back(ReadElementCell(point, i + 1, kKeySlot), ReadElementCell(point, i + 1, kValueSlot));
  const TPendingElement* last = pending_.back().get();
  size_t next = 0;
  int32_t old = from;
  // Written 10, 20, 30, 40 with pending 15 and 35 gives before = 1, 3 and from = 1. The loop
  // writes 15, 20, 30, 35, 40 from position 1 on. No count in before exceeds written, so once the
  // old elements run out the first branch takes the rest.
  for (int32_t place = from; next < order.size() || old < written; ++place) {
    if (next < order.size() && before[next] <= old) {
      const TPendingElement& element = *order[next++];
      WriteElementCell(point, place + 1, kKeySlot, element.HasKey ? KindOfData(!element.Key.empty()) : dkNone,
                       element.Key);
      WriteElementCell(point, place + 1, kValueSlot, KindOfData(!element.Value.empty()), element.Value);
      if (&element == last) position_ = place;
    } else {
      const auto& [key, value] = moving[static_cast<size_t>(old++ - from)];
      WriteElementCell(point, place + 1, kKeySlot, key.Kind, key.Bytes);
      WriteElementCell(point, place + 1, kValueSlot, value.Kind, value.Bytes);
    }
  }
  pending_order_.clear();
  pending_.clear();
  InvalidateCaches();
}

void TInnerListVal::DeleteCurrent() {
  Flush();
  InvalidateCaches();
  if (point_ == nullptr || position_ < 0 || position_ >= Count()) RaiseError("невозможно установить заданную позицию");
  // The cursor keeps its number, so it then stands on the element that followed, or past the end
  // after the last one was deleted.
  point_->RemoveAt(position_ + 1);
}

void TInnerListVal::SetCurrentValue(const TAtomValue* value) {
  Flush();
  InvalidateCaches();
  if (point_ == nullptr || position_ < 0 || position_ >= Count()) RaiseError("невозможно установить заданную позицию");
  const std::vector<uint8_t> bytes = AtomBytes(value);
  WriteElementCell(*point_, position_ + 1, kValueSlot, KindOfData(!bytes.empty()), bytes);
}

int32_t TInnerListVal::MoveBy(int32_t n) {
  Flush();
  const int32_t count = Count();
  if (count == 0) return 0;
  const int32_t old = position_;
  // The sum is made in 64 bits so that a large step cannot overflow before it is clamped. With
  // five elements and the cursor at 3, a step of 4 ends at 4 and returns 1, the distance really
  // moved.
  int64_t target = static_cast<int64_t>(position_) + n;
  if (target < 0) target = 0;
  if (target > count - 1) target = count - 1;
  SetPosition(static_cast<int32_t>(target));
  return position_ - old;
}

void TInnerListVal::First() {
  Flush();
  if (Count() == 0) RaiseError("Count = 0");
  position_ = 0;
}

void TInnerListVal::Last() {
  Flush();
  if (Count() == 0) RaiseError("Count = 0");
  position_ = Count() - 1;
}

void TInnerListVal::PushPosition() {
  // The saved number must refer to the merged order; otherwise a later Flush would shift the
  // elements under it.
  Flush();
  positions_.push_back(position_);
}

void TInnerListVal::PopPosition() {
  Flush();
  if (positions_.empty()) RaiseError("невозможно установить заданную позицию");
  const int32_t position = positions_.back();
  // The entry is taken off the stack before SetPosition, which raises if the list has since become
  // too short. The stack stays paired even then.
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
  // Pending additions belong to the former contents and are dropped unwritten. The saved positions
  // go below for the same reason.
  Forget();
  point_ = take ? std::move(point) : point->Clone();
  position_ = -1;
  positions_.clear();
}

void TInnerListVal::SaveTo(THDSPoint& point) const {
  // The target blob must receive the pending elements too, and the test for an identical place is
  // right only once they have been written.
  Flush();
  // A list read from the place it is written to holds its elements there already.
  if (point_ != nullptr && point_->Blob() == point.Blob() && RouteEqual(point_->Route(), point.Route())) return;
  if (point_ != nullptr)
    CopyPointInto(*point_, point);
  else
    CopyPointInto(*HDSPPtr::CreateEmpty(true), point);
}

void TInnerListVal::AssignFrom(const TCustomVal& source, bool deep) {
  // The header is taken even from a source that is not a list; in that case the elements stay as
  // they are.
  CopyHeader(source);
  InvalidateCaches();
  if (&source == this) return;
  auto* from = dynamic_cast<const TListVal*>(&source);
  if (from == nullptr) return;
  Forget();
  point_ = HDSPPtr::CreateEmpty(true);
  position_ = -1;
  positions_.clear();
  (void)deep;
  // The fresh point owns its blob, so out-of-order additions are gathered and the Flush below
  // writes them in one merge. The elements pass through Add, so the copied Unique setting applies
  // to them.
  AddElementsOf(*from);
  Flush();
  position_ = Count() == 0 ? -1 : 0;
}

void TInnerListVal::Clear() {
  InvalidateCaches();
  Forget();
  // Lets go of the point without deleting elements through it, unlike SetNull. A later addition
  // makes a new empty point.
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
  // The block answers whether its state is writable, without a cast across the session classes
  // for every list opened.
  if (ThreadContext()->IsWriteState()) return static_cast<TCustomWriteState2&>(state);
  // The same temporary state is used again, since a list created in it can be opened only there.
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

// Returns null while there is no list number, which callers treat as an empty list. open_at counts
// only for the call that really opens the list.
TDataList* TOuterListVal::DataList(int32_t open_at) const {
  if (list_ == nullptr && ListID != 0) {
    list_ = TDataList::CreateOpen(&ListState(read_state_), ListID, open_at);
    // The comparers capture this, so the opened list must not outlive this value.
    list_->KeyCompare = [this](const PCell a, const PCell b) { return CompareItems(a, b); };
    list_->DataCompare = [this](const PCell a, const PCell b) { return EqualItems(a, b); };
    // The list's nodes then compare text keys in place.
    if (TextOrder()) list_->KeyKind = lkTextBytes;
  }
  return list_.get();
}

// Atoms 0 and 1 are for values, 2 and 3 for keys: a pair of each, so that both sides of a
// comparison exist together. They are refilled on each call instead of being made anew.
TAtomValue& TOuterListVal::CompareAtom(int which, const PCell cell) const {
  std::unique_ptr<TAtomValue>& atom = compare_atoms_[which];
  if (atom == nullptr) {
    const bool by_key = which >= 2;
    atom = by_key ? NewKeyAtom(false) : NewValueAtom(false);
  }
  atom->SetData(CellData(cell), CellDataSize(cell));
  return *atom;
}

bool TOuterListVal::TextOrder() const {
  // A keyless list is ordered by its values, so their type decides; otherwise the key type does.
  const int base = IsKeyless() ? 0 : 2;
  std::unique_ptr<TAtomValue>& order = compare_atoms_[base];
  if (order == nullptr) order = base >= 2 ? NewKeyAtom(false) : NewValueAtom(false);
  return order != nullptr && order->ClassType() == TAtomString::Class();
}

int TOuterListVal::CompareItems(const PCell a, const PCell b) const {
  // Both atoms are of the order's class: a string order needs neither of them set, string atoms
  // set from the cells' data ordering as their bytes do.
  if (TextOrder()) return CompareTextCells(a, b);
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  const int base = IsKeyless() ? 0 : 2;
  const int c = TAtomValue::Compare(&CompareAtom(base, a), &CompareAtom(base + 1, b));
  // Compare reports equality as 1. Taking one away brings it to the scale used for the null cells
  // above: negative, zero, positive.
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
  // A keyless list stores the value as the key of its stored element, because that is what the
  // stored list sorts by.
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
  if (ListID == 0 && list_ == nullptr) return false;
  TCellHolder key_cell(SearchKeyCell(key, value));
  // For a keyless list the value is already the key cell, so there is nothing further to match.
  // Both cells stay with their holders, as Find only reads them.
  TCellHolder data_cell(IsKeyless() ? nullptr : AtomToCell(value));
  // A search by key places the list: one it opens for it goes to no element first.
  const bool places = key_cell.get() != nullptr && mode >= kFindFirstEqual && mode <= kFindFirstGreater;
  TDataList* list = DataList(places ? -1 : 0);
  if (list == nullptr) return false;
  return list->Find(mode, key_cell.get(), data_cell.get());
}

void TOuterListVal::Add(const TAtomValue* key, const TAtomValue* value) {
  // The check runs before anything is created or changed, so a refused duplicate leaves the list
  // as it was. It must also precede the invalidation, because its search may fill the caches.
  CheckUniqueAdd(key, value);
  InvalidateCaches();
  if (ListID == 0) {
    // Release has to come before the creation: it drops read_state_, and a list newly made in that
    // temporary state would go with it.
    Release();
    ListID = TDataList::CreateNew(&ListState(read_state_))->RootIDO();
  }
  TDataList* list = DataList();
  TCellHolder key_cell(SearchKeyCell(key, value));
  list->Find(3, key_cell.get(), nullptr);
  // The data cell is made only after Find, so an error there leaves no unowned cell. Insert then
  // takes the key cell over from its holder.
  PCell data_cell = IsKeyless() ? nullptr : AtomToCell(value);
  list->Insert(key_cell.release(), data_cell);
}

void TOuterListVal::DeleteCurrent() {
  InvalidateCaches();
  if (TDataList* list = DataList()) list->DeleteCurrent();
}

void TOuterListVal::SetCurrentValue(const TAtomValue* value) {
  TDataList* list = DataList();
  if (list == nullptr || list->Position() < 0 || list->Position() >= list->Count())
    RaiseError("невозможно установить заданную позицию");
  InvalidateCaches();
  if (IsKeyless()) {
    // The value is the element's place.
    list->DeleteCurrent();
    // Changing the value changes the sort place, so the element is removed and added again where
    // the new value belongs.
    Add(nullptr, value);
    return;
  }
  list->ReplaceCurrentData(AtomToCell(value));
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
  // The opened list works in the state it was given, so it goes before the temporary state is
  // freed.
  list_.reset();
  read_state_.reset();
}

void TOuterListVal::LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) {
  std::unique_ptr<THDSPoint> own = take ? std::move(point) : point->Clone();
  Release();
  auto index = std::make_unique<TAtomIndex>();
  int32_t size = 0;
  // Only a place of kind dkData is read; another kind hands the atom no bytes. The elements are
  // not touched here, as the list is opened on first use.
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
  // The number is stored as four little-endian bytes whatever the platform. The zero number is
  // handled above and written as an empty place.
  PutLE32(bytes, ListID);
  point.WriteDataKind(bytes, 4, dkData);
}

void TOuterListVal::AssignFrom(const TCustomVal& source, bool deep) {
  CopyHeader(source);
  if (&source == this) return;
  Release();
  // These atoms were made for the former value and key types, and the header just copied may have
  // changed both.
  for (auto& atom : compare_atoms_) atom.reset();
  // Only the number is copied, so both values now refer to the same stored list and a change
  // through one is made to the elements of the other.
  if (auto* from = dynamic_cast<const TOuterListVal*>(&source)) ListID = from->ListID;
  (void)deep;
}

void TOuterListVal::Clear() {
  Release();
  // Only the reference is dropped; no element of the stored list is deleted. The next Add creates
  // a new list.
  ListID = 0;
}

}  // namespace qx
