/*
 * Keeps paths and data addresses as one block of 8-byte little-endian entries, and adds atoms for
 * raw bytes and for handles of run-time objects. In the block the root entries come first and the
 * steps follow, so step getters and setters turn a 1-based index into an entry number through
 * StepEntry or LastEntry before they touch bytes. The block's size and count_ have to change
 * together; Resize, InsertStep and the raw-data loader of addresses each see to that. Comparisons
 * answer 0, 1 or 2, so results are tested against kEqual and not against zero. The free routines
 * at the end read, compare and clone such atoms through pointers that may be null.
 */
#include "model/atoms/atoms_path.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "model/atoms/atom_registry.h"
#include "model/atoms/atoms_internal.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/sysutils.h"

namespace qx {

static_assert(sizeof(TAtomDataAddr) <= TAtomValue::kBlockSize &&
                  sizeof(TAtomExternal) <= TAtomValue::kBlockSize &&
                  sizeof(TAtomObjectRef) <= TAtomValue::kBlockSize &&
                  sizeof(TAtomPath) <= TAtomValue::kBlockSize,
              "an atom kind must fit its recycled block");

namespace {

using namespace atoms_internal;

constexpr int32_t kEntrySize = 8;

[[noreturn]] void RaiseStepIndex(int32_t index) { RaiseErrorFmt("Индекс шага вне диапазона: %d", index); }

}  // namespace

// --- TPathBytes ---

void TPathBytes::Reserve(size_t n) {
  // Capacity is not given back: after a shrink the old bytes stay allocated behind size_, which is
  // why growing has to zero them again.
  if (n <= capacity_) return;
  // Growth happens only when capacity_ is below n, so this limit also keeps the doubled capacity
  // within 32 bits.
  if (n > UINT32_MAX / 2) RaiseError("n <= UINT32_MAX / 2");
  // From the 8 inline bytes, a request for 16 gives 16; the next one, for 24, gives 32. Steps
  // added one by one therefore do not reallocate each time.
  const size_t capacity = std::max(n, static_cast<size_t>(capacity_) * 2);
  // The new bytes are left uninitialised. Whoever calls Reserve must fill what lies past size_
  // before the size covers it.
  auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  // data() still answers the old storage here, inline or heap, so the copy has to come before
  // heap_ is replaced.
  std::memcpy(grown.get(), data(), size_);
  heap_ = std::move(grown);
  capacity_ = static_cast<uint32_t>(capacity);
}

void TPathBytes::Assign(size_t n) {
  Reserve(n);
  size_ = static_cast<uint32_t>(n);
  if (n > 0) std::memset(data(), 0, n);
}

void TPathBytes::Resize(size_t n) {
  Reserve(n);
  // Needed even when no memory is allocated: going from 3 steps to 1 and back to 3 would otherwise
  // bring the old steps 2 and 3 back.
  if (n > size_) std::memset(data() + size_, 0, n - size_);
  size_ = static_cast<uint32_t>(n);
}

// The offset must not exceed size_, or the unsigned tail length wraps around. The source bytes
// must lie outside this block, because Reserve may free the storage and the move shifts it.
void TPathBytes::Insert(size_t offset, const uint8_t* bytes, size_t count) {
  Reserve(size_ + count);
  // Fetched after Reserve, which may have moved the block from inline to heap storage.
  uint8_t* p = data();
  // The ranges overlap, hence memmove: putting 8 bytes at offset 0 of 16 shifts all 16 up by 8.
  std::memmove(p + offset + count, p + offset, size_ - offset);
  std::memcpy(p + offset, bytes, count);
  size_ += static_cast<uint32_t>(count);
}

// --- TAtomCustomPath ---

TAtomCustomPath::TAtomCustomPath(int32_t root_entries) : root_entries_(root_entries) {
  // An address gets 8 zero bytes at once, so its entry 0 can be read from the start; a path begins
  // with an empty block.
  block_.Assign(static_cast<size_t>(root_entries_) * kEntrySize);
}

// Does not check the entry number. Callers come through StepEntry or LastEntry, loop within
// count_, or ask for the root of an address.
TAtomStep TAtomCustomPath::Entry(int32_t e) const {
  const uint8_t* p = block_.data() + static_cast<size_t>(e) * kEntrySize;
  return {GetLE32(p), static_cast<int32_t>(GetLE32(p + 4))};
}

void TAtomCustomPath::PutEntry(int32_t e, const TAtomStep& step) {
  uint8_t* p = block_.data() + static_cast<size_t>(e) * kEntrySize;
  PutLE32(p, step.IDA);
  PutLE32(p + 4, static_cast<uint32_t>(step.Element));
}

int32_t TAtomCustomPath::StepEntry(int32_t index) const {
  if (index < 1 || index > count_) RaiseStepIndex(index);
  // Step 1 is entry 0 in a path and entry 1 in a data address.
  return root_entries_ + index - 1;
}

int32_t TAtomCustomPath::LastEntry() const {
  // Without steps an address gives 1 + 0 - 1 = 0, its root, while a path gives -1 and raises with
  // index 0.
  const int32_t e = root_entries_ + count_ - 1;
  if (e < 0) RaiseStepIndex(0);
  return e;
}

void TAtomCustomPath::Resize(int32_t n) {
  // The block goes first: if it raises, count_ still matches the old bytes. A negative n must be
  // refused by the caller, as SetCount does.
  block_.Resize(static_cast<size_t>(root_entries_ + n) * kEntrySize);
  count_ = n;
}

void TAtomCustomPath::GetLastStep(TAtomStep& step) const { step = Entry(LastEntry()); }
int32_t TAtomCustomPath::LastElement() const { return Entry(LastEntry()).Element; }
uint32_t TAtomCustomPath::LastAttr() const { return Entry(LastEntry()).IDA; }
void TAtomCustomPath::GetStep(int32_t index, TAtomStep& step) const { step = Entry(StepEntry(index)); }
TAtomStep TAtomCustomPath::Step(int32_t index) const { return Entry(StepEntry(index)); }
int32_t TAtomCustomPath::StepElement(int32_t index) const { return Entry(StepEntry(index)).Element; }
uint32_t TAtomCustomPath::StepAttr(int32_t index) const { return Entry(StepEntry(index)).IDA; }

// Overwrites the entry in place and leaves the null flag alone, unlike AddStep.
void TAtomCustomPath::SetLastStep(const TAtomStep& step) { PutEntry(LastEntry(), step); }

void TAtomCustomPath::SetLastElement(int32_t element) {
  const int32_t e = LastEntry();
  PutEntry(e, {Entry(e).IDA, element});
}

void TAtomCustomPath::SetLastAttr(uint32_t ida) {
  const int32_t e = LastEntry();
  PutEntry(e, {ida, Entry(e).Element});
}

void TAtomCustomPath::SetCount(int32_t n) {
  if (n < 0) RaiseStepIndex(n);
  Resize(n);
  // A count of 0 leaves the flag as it was, so emptying a path does not by itself make it null or
  // not null.
  if (n > 0) SetNullFlag(false);
}

void TAtomCustomPath::SetStep(int32_t index, const TAtomStep& step) { PutEntry(StepEntry(index), step); }

void TAtomCustomPath::SetStepElement(int32_t index, int32_t element) {
  const int32_t e = StepEntry(index);
  PutEntry(e, {Entry(e).IDA, element});
}

void TAtomCustomPath::SetStepAttr(int32_t index, uint32_t ida) {
  const int32_t e = StepEntry(index);
  PutEntry(e, {ida, Entry(e).Element});
}

void TAtomCustomPath::AddStep(const TAtomStep& step) {
  Resize(count_ + 1);
  // count_ already includes the new step, so this is the last entry, which Resize has just zeroed.
  PutEntry(root_entries_ + count_ - 1, step);
  SetNullFlag(false);
}

void TAtomCustomPath::ReservedStep(int32_t) { RaiseError("empty"); }

void TAtomCustomPath::InsertStep(int32_t index, const TAtomStep& step) {
  // StepEntry cannot serve here, because StepCount + 1 is allowed and means appending.
  if (index < 1 || index > count_ + 1) RaiseStepIndex(index);
  const size_t at = static_cast<size_t>(root_entries_ + index - 1) * kEntrySize;
  // Encoded in a local buffer, which keeps the source outside the block that Insert may move.
  uint8_t entry[kEntrySize];
  PutLE32(entry, step.IDA);
  PutLE32(entry + 4, static_cast<uint32_t>(step.Element));
  block_.Insert(at, entry, kEntrySize);
  ++count_;
  SetNullFlag(false);
}

std::string TAtomCustomPath::PathText() const {
  if (count_ == 0) return {};
  std::string text = "/";
  // Starts behind the root entries, so the text of an address's path leaves out its object and
  // root tag.
  for (int32_t e = root_entries_; e < root_entries_ + count_; ++e) {
    const TAtomStep s = Entry(e);
    text += Format("%u.%d/", s.IDA, s.Element);
  }
  return text;
}

int TAtomCustomPath::CompareSteps(const TAtomCustomPath& other) const {
  // The count decides before any content: a single step 900.1 sorts below the two steps 1.1 and
  // 1.2.
  if (const int r = Order(count_, other.count_); r != kEqual) return r;
  for (int32_t i = 0; i < count_; ++i) {
    const TAtomStep a = Entry(root_entries_ + i);
    const TAtomStep b = other.Entry(other.root_entries_ + i);
    if (const int r = Order(a.IDA, b.IDA); r != kEqual) return r;
    // As an unsigned number, element -1 becomes 4294967295 and sorts after every element from 0
    // up.
    if (const int r = Order(static_cast<uint32_t>(a.Element), static_cast<uint32_t>(b.Element)); r != kEqual)
      return r;
  }
  return kEqual;
}

// --- TAtomPath ---

std::unique_ptr<TAtomPath> TAtomPath::CreateFromArrays(std::span<const uint32_t> id_as,
                                                       std::span<const int32_t> elements) {
  // Reports the first place without an element: 3 IDAs with 2 elements raise index 3. Surplus
  // elements are ignored.
  if (elements.size() < id_as.size()) RaiseStepIndex(static_cast<int32_t>(elements.size()) + 1);
  auto path = std::make_unique<TAtomPath>();
  for (size_t i = 0; i < id_as.size(); ++i) path->AddStepOf(id_as[i], elements[i]);
  return path;
}

int TAtomPath::CompareData(const TAtomValue& other) const {
  // The cast is unchecked, so the other atom must already be known to be a path.
  return CompareSteps(static_cast<const TAtomPath&>(other));
}

void TAtomPath::SetRawData(const uint8_t* data, int32_t size) {
  if (data == nullptr || size <= 0) {
    Resize(0);
    return;
  }
  // An incomplete last entry is dropped: 20 bytes give 2 steps and the last 4 bytes are ignored.
  const int32_t n = size / kEntrySize;
  Resize(n);
  // The block is kept in the stored format, so loading needs no decoding. The null flag is left to
  // the caller.
  if (n > 0) std::memcpy(block_.data(), data, static_cast<size_t>(n) * kEntrySize);
}

void TAtomPath::SetText(std::string_view) { RaiseError("TAtomPath.LoadStr ... не реализована"); }

// --- TAtomDataAddr ---

std::unique_ptr<TAtomDataAddr> TAtomDataAddr::CreateFor(uint32_t object_id) {
  auto addr = std::make_unique<TAtomDataAddr>();
  addr->SetObjectID(object_id);
  return addr;
}

void TAtomDataAddr::SetObjectID(uint32_t object_id) {
  // An entry is written whole, so the present root tag is read and put back with the new object.
  PutEntry(0, {object_id, RootTag()});
  SetNullFlag(false);
}

void TAtomDataAddr::SetRootTag(int32_t tag) {
  PutEntry(0, {ObjectID(), tag});
  SetNullFlag(false);
}

int TAtomDataAddr::CompareData(const TAtomValue& other) const {
  const auto& o = static_cast<const TAtomDataAddr&>(other);
  // CompareSteps skips root entries, so both halves of the root have to be compared here.
  if (const int r = Order(ObjectID(), o.ObjectID()); r != kEqual) return r;
  if (const int r = Order(static_cast<uint32_t>(RootTag()), static_cast<uint32_t>(o.RootTag())); r != kEqual)
    return r;
  return CompareSteps(o);
}

void TAtomDataAddr::SetRawData(const uint8_t* data, int32_t size) {
  if (data == nullptr || size <= 0) {
    const int32_t tag = RootTag();
    Resize(0);
    PutEntry(0, {0, tag});
    return;
  }
  // Whole entries only; a short block fills the root as far as it goes and leaves the rest zero.
  const int32_t n = std::max<int32_t>(0, (size - kEntrySize) / kEntrySize);
  // Assign zeroes everything first, so no earlier step or tag survives. With size 20, n is 1 and
  // 16 bytes are copied; with size 6, n is 0 and the last 2 bytes of the root stay zero.
  block_.Assign(static_cast<size_t>(1 + n) * kEntrySize);
  count_ = n;
  std::memcpy(block_.data(), data, std::min<size_t>(static_cast<size_t>(size), block_.size()));
}

std::string TAtomDataAddr::GetText() const {
  if (RootTag() != 0) return Format("%u %s [%d]", ObjectID(), PathText(), RootTag());
  return Format("%u %s", ObjectID(), PathText());
}

void TAtomDataAddr::SetText(std::string_view) { RaiseError("Empty"); }

void TAtomDataAddr::InsertStep(int32_t, const TAtomStep&) { RaiseError("empty"); }

// --- TAtomExternal ---

void TAtomExternal::SetBytes(const void* data, int32_t size) {
  if (size > 0 && data != nullptr) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.assign(p, p + size);
  } else {
    bytes_.clear();
  }
  // Cleared for an empty block too: no bytes is a value here, distinct from null. SetRawData, in
  // contrast, does not touch the flag.
  SetNullFlag(false);
}

int TAtomExternal::CompareData(const TAtomValue& other) const {
  const auto& o = static_cast<const TAtomExternal&>(other);
  if (bytes_.size() != o.bytes_.size()) return Order(bytes_.size(), o.bytes_.size());
  return bytes_ == o.bytes_ ? kEqual : kGreater;
}

void TAtomExternal::SetRawData(const uint8_t* data, int32_t size) {
  if (data == nullptr || size <= 0) {
    bytes_.clear();
    return;
  }
  bytes_.assign(data, data + size);
}

std::string TAtomExternal::GetText() const { return "External Val"; }

void TAtomExternal::SetText(std::string_view) { RaiseError("Empty"); }

// --- TAtomObjectRef ---

std::unique_ptr<TAtomObjectRef> TAtomObjectRef::CreateFrom(const TObject* object) {
  auto ref = std::make_unique<TAtomObjectRef>();
  ref->SetValue(object);
  return ref;
}

void TAtomObjectRef::SetValue(const TObject* object) {
  if (object == nullptr) {
    handle_ = 0;
    return;
  }
  // Looked up into a local first, so an unregistered object raises while the old reference is
  // still in place.
  const int32_t handle = TObjectHandles::HandleOf(object);
  if (handle == 0) RaiseError("Объект не зарегистрирован в таблице ссылок");
  handle_ = handle;
}

void TAtomObjectRef::SetHandle(int32_t handle) {
  // Handle 0 means no object and passes without a lookup.
  if (handle != 0 && !TObjectHandles::IsRegistered(handle))
    RaiseErrorFmt("Неизвестная ссылка на объект: %d", handle);
  handle_ = handle;
}

int TAtomObjectRef::CompareData(const TAtomValue& other) const {
  return Order(handle_, static_cast<const TAtomObjectRef&>(other).handle_);
}

const uint8_t* TAtomObjectRef::RawData() const {
  // Encoded anew on each call into the atom's own buffer, so the pointer lives as long as the atom
  // and a later call rewrites the bytes.
  PutLE32(raw_, static_cast<uint32_t>(handle_));
  return raw_;
}

void TAtomObjectRef::SetRawData(const uint8_t* data, int32_t size) {
  if (data == nullptr) {
    handle_ = 0;
    return;
  }
  if (size != 4) RaiseError("передан некорректный размер данных");
  SetHandle(static_cast<int32_t>(GetLE32(data)));
}

std::string TAtomObjectRef::GetText() const { return IntToStr(handle_); }

void TAtomObjectRef::SetText(std::string_view text) {
  if (text.empty()) {
    Clear();
    return;
  }
  SetHandle(StrToInt(text));
  // Reached only when the handle was accepted; a refused text leaves both the reference and the
  // flag unchanged.
  SetNullFlag(false);
}

// Tests the form of the text only. A text may pass here and still raise in SetText because its
// handle is not registered.
bool TAtomObjectRef::CanParse(std::string_view text) { return TAtomFloat::CanParse(text); }

void TAtomObjectRef::AssignData(const TAtomValue& source) {
  // Copied without asking the handle table, so a reference whose object has gone can still be
  // copied.
  handle_ = static_cast<const TAtomObjectRef&>(source).handle_;
}

// --- Free routines ---

uint32_t FirstStepAttr(const TAtomCustomPath* path) {
  // A result of 0 does not tell a missing step from a step whose IDA is 0.
  return path == nullptr || path->StepCount() == 0 ? 0 : path->StepAttr(1);
}

int32_t FirstStepElement(const TAtomCustomPath* path) {
  return path == nullptr || path->StepCount() == 0 ? 0 : path->StepElement(1);
}

bool SameDataAddress(const TAtomDataAddr* a, const TAtomDataAddr* b) {
  if (TAtomValue::Equals(a, b)) return true;
  // Comes after Equals, so a pair of nulls gets whatever answer Equals gives; one null alone is
  // different from an address.
  if (a == nullptr || b == nullptr) return false;
  // Addresses that differ only in root tag, say 0 and 2, fail Equals but count as the same from
  // here on.
  if (a->ObjectID() != b->ObjectID() || a->StepCount() != b->StepCount()) return false;
  for (int32_t i = 1; i <= a->StepCount(); ++i)
    if (a->Step(i) != b->Step(i)) return false;
  return true;
}

namespace {

template <class T>
std::unique_ptr<T> CloneAs(const TAtomValue* atom) {
  if (atom == nullptr) return nullptr;
  // Tested on the source before cloning, which is what lets the static_cast below go unchecked.
  // Classes derived from T pass as well, so CloneCustomPath takes both paths and addresses.
  if (dynamic_cast<const T*>(atom) == nullptr) RaiseInvalidCast();
  std::unique_ptr<TAtomValue> copy = atom->Clone();
  return std::unique_ptr<T>(static_cast<T*>(copy.release()));
}

}  // namespace

std::unique_ptr<TAtomDataAddr> CloneDataAddr(const TAtomValue* atom) { return CloneAs<TAtomDataAddr>(atom); }
std::unique_ptr<TAtomPath> ClonePath(const TAtomValue* atom) { return CloneAs<TAtomPath>(atom); }
std::unique_ptr<TAtomCustomPath> CloneCustomPath(const TAtomValue* atom) {
  return CloneAs<TAtomCustomPath>(atom);
}

void AtomsPathInitialize() {
  static std::once_flag once;
  // If a registration throws, the flag stays unset and the next call tries again.
  std::call_once(once, [] {
    TAtomClassRegistry& registry = AtomClassRegistry();
    const std::pair<TAtomClass, int32_t> numbers[] = {
        {TAtomPath::Class(), 8}, {TAtomDataAddr::Class(), 9}, {TAtomExternal::Class(), 10}};
    // A number that already maps to its class is skipped, so it is not registered twice.
    for (const auto& [cls, number] : numbers)
      if (registry.ClassOf(number) != cls) registry.RegisterAtomClass(cls, number);
  });
}

}  // namespace qx
