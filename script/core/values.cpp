#include "script/core/values.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <tuple>
#include <typeinfo>

#include "foundation/cells/errors.h"
#include "model/values/list_values.h"
#include "model/values/values.h"
#include "platform/ansi_text.h"
#include "platform/exceptions.h"
#include "platform/extended.h"
#include "platform/format.h"
#include "script/core/call_plan.h"
#include "script/core/contexts.h"

namespace qx {

// ---------------------------------------------------------------------------------------------
// Types

void SetValueType(TValuePhys& type, uint8_t kind, std::string_view class_name) {
  type.Kind = kind;
  type.ClassName.assign(class_name);
}

void SetAnyType(TValuePhys& type) { SetValueType(type, TValuePhys::kAny, {}); }
void SetNoType(TValuePhys& type) { SetValueType(type, 0, {}); }

// Kinds are compared as bit sets, class names only when both sides give one. A given type of kind
// 0 therefore fails against a required kind other than 0, and a list of element class "var" fails
// where a specific element class is required.
bool ValueTypeFits(const TValuePhys& required, const TValuePhys& given) {
  if (required.Kind == 0) return true;
  if ((required.Kind & given.Kind) == 0) return false;
  if (!required.ClassName.empty() && !given.ClassName.empty()) return required.ClassName == given.ClassName;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Block slabs

namespace {

// Relaxed order is enough here: the number is a tally, and no other data is published through it.
std::atomic<size_t> slab_count{0};

}  // namespace

TBlockSlab* TBlockSlab::New() {
  // The slab starts at a multiple of its own size, so rounding an address inside it down to that
  // multiple gives the slab's start.
  void* memory = std::aligned_alloc(kBytes, kBytes);
  if (memory == nullptr) throw std::bad_alloc();
  slab_count.fetch_add(1, std::memory_order_relaxed);
  return new (memory) TBlockSlab;
}

void TBlockSlab::Free(TBlockSlab* slab) {
  // The object was built by placement new in memory from aligned_alloc, so it is destroyed by hand
  // and given back with std::free. A delete would not match.
  slab->~TBlockSlab();
  std::free(slab);
  slab_count.fetch_sub(1, std::memory_order_relaxed);
}

size_t TBlockSlab::Count() { return slab_count.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------------------------
// TValue

void TValue::CheckWritable() const {
  if (IsConst != 0) RaiseException("Недопустимо изменение константного значения");
}

TValuePtr<> CloneValue(const TValue* value) { return value == nullptr ? nullptr : value->Clone(); }

// The answer for a nil value is "<nil>", and a value whose own text is empty shows its class name,
// so listings keep a visible mark for it.
std::string ValueText(const TValue* value) {
  if (value == nullptr) return "<nil>";
  std::string text;
  value->AsText(text);
  if (text.empty()) text = value->ClassName();
  return text;
}

namespace {

// The cast is there because AsAtomValue is not const; nothing is changed through it. The value
// must not be nil, which the callers below test first.
const TValueAtomCustom& AsAtomValue(const TValue* value) {
  const TValueAtomCustom* atom_value = const_cast<TValue*>(value)->AsAtomValue();
  if (atom_value == nullptr) RaiseInvalidCast();
  return *atom_value;
}

}  // namespace

std::string ScriptValueText(const TValue* value) {
  if (value == nullptr) return {};
  const TAtomValue* atom = AsAtomValue(value).GetAtom();
  return atom == nullptr ? std::string() : atom->GetText();
}

// Nil and an atom value without atom count as 0, but an atom of another class raises the
// invalid-cast error. ScriptValueText differs in that it takes the text of whatever atom it finds.
Extended ScriptValueFloat(const TValue* value) {
  if (value == nullptr) return 0;
  const TAtomValue* atom = AsAtomValue(value).GetAtom();
  if (atom == nullptr) return 0;
  const auto* number = AtomAs<TAtomFloat>(atom);
  if (number == nullptr) RaiseInvalidCast();
  return number->Value();
}

int32_t ScriptValueInt(const TValue* value) {
  const Extended x = ScriptValueFloat(value);
  // Out-of-range numbers are clamped before the cast: 3000000000 gives 2147483647, while 12.9 is
  // in range and is truncated to 12. NaN fails both comparisons and so goes on to the last line.
  if (x >= static_cast<Extended>(INT32_MAX)) return INT32_MAX;
  if (x <= static_cast<Extended>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(TruncToInt64(x));  // NaN raises there
}

bool ScriptValueLogic(const TValue* value) {
  if (value == nullptr) return false;
  const TAtomValue* atom = AsAtomValue(value).GetAtom();
  if (atom == nullptr) return false;
  const auto* logic = AtomAs<TAtomLogic>(atom);
  if (logic == nullptr) RaiseInvalidCast();
  return logic->Value();
}

// ---------------------------------------------------------------------------------------------
// Atom values

void TValueAtomCustom::AsText(std::string& text) const {
  const TAtomValue* atom = GetAtom();
  text = atom == nullptr ? "OMVal=nil" : TAtomValue::DebugText(atom);
}

// The caller gets another reference to this same object, not a copy, so whoever means to change
// the result must Clone it first.
TValuePtr<> TValueAtomCustom::Evaluate(TContext*) { return TValuePtr<>::Share(this); }

namespace {

// The atom's class name (ClassName), worked out once per class: the parser asks for it at every
// argument it checks.
std::string_view AtomClassName(const TAtomValue& atom) {
  // One table per thread needs no lock. The view handed out points into it, and adding another
  // class may move the strings, so the view must be copied before the next call, as SetValueType
  // does at once.
  thread_local std::vector<std::pair<const std::type_info*, std::string>> names;
  const std::type_info& type = typeid(atom);
  for (const auto& [known, name] : names)
    if (*known == type) return name;
  names.emplace_back(&type, atom.ClassName());
  return names.back().second;
}

}  // namespace

void TValueAtomCustom::GetType(TContext*, TValuePhys& type) {
  const TAtomValue* atom = GetAtom();
  // Without an atom the class name stays empty, which ValueTypeFits accepts for whatever atom
  // class is required.
  SetValueType(type, TValuePhys::kAtom, atom == nullptr ? std::string_view() : AtomClassName(*atom));
}

TValuePtr<> TValueAtom::Clone() const { return MakeValue<TValueAtom>(TAtomValue::Clone(Atom.get())); }

TValuePtr<> NewFloatValue(Extended value) {
  auto result = MakeValue<TValueAtomIn<TAtomFloat>>();
  result->Atom.SetValue(value);
  return result;
}

TValuePtr<> NewLogicValue(bool value) {
  auto result = MakeValue<TValueAtomIn<TAtomLogic>>();
  result->Atom.SetValue(value);
  return result;
}

TValuePtr<> NewStringValue(std::string_view utf8) {
  auto result = MakeValue<TValueAtomIn<TAtomString>>();
  result->Atom.SetValue(utf8);
  return result;
}

TValuePtr<> NewStringValueRaw(std::string_view cp1251) {
  auto result = MakeValue<TValueAtomIn<TAtomString>>();
  result->Atom.SetValue({});
  result->Atom.SetRawData(reinterpret_cast<const uint8_t*>(cp1251.data()), static_cast<int32_t>(cp1251.size()));
  return result;
}

TAtomValue* TValueAtomOM::GetAtom() const {
  // The atom is looked up at each call and not kept, so the value follows what the held object has
  // at that moment. A missing holder, or an object that is not a TCustomVal, hands ValAtom a null
  // pointer.
  return ValAtom(dynamic_cast<const TCustomVal*>(Holder == nullptr ? nullptr : Holder->GetObject()));
}

// The copy is a plain TValueAtom with its own atom, cut loose from the held object.
TValuePtr<> TValueAtomOM::Clone() const { return MakeValue<TValueAtom>(TAtomValue::Clone(GetAtom())); }

// ---------------------------------------------------------------------------------------------
// Lists

void TValueListCustom::AsText(std::string& text) const {
  std::string elements;
  // CreateIterator is not const. For a TValueListOM the walk also moves the position of the
  // underlying TListVal, so taking the text disturbs a walk that is under way there.
  auto* self = const_cast<TValueListCustom*>(this);
  std::unique_ptr<TValueListIteratorCustom> it = self->CreateIterator();
  bool first = true;
  while (it->MoveNext()) {
    if (!first) elements += "; ";
    first = false;
    elements += ValueText(it->Current());
  }
  text = Format("<%s: %s>", ClassName(), elements);
}

TValuePtr<> TValueListCustom::Evaluate(TContext*) { return TValuePtr<>::Share(this); }

namespace {

// Asks for the values `depth` steps below the value (a call's arguments, a simple list's elements;
// an array of them kept apart from its owner is a step of its own), reading only the steps above,
// which asks made earlier have brought in. Reads at most `budget` values; writes nothing.
void AskBelow(const TValue* value, int depth, int& budget) {
  if (value == nullptr || --budget < 0) return;
  if (depth == 0) {
    // What freeing a call reads spans up to three lines of its block.
    const char* bytes = reinterpret_cast<const char*>(value);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 64);
    __builtin_prefetch(bytes + 127);
    return;
  }
  if (value->Inline == TValue::kCall) {
    const TParams& params = static_cast<const TValueFunction*>(value)->Params;
    int below = depth - 1;
    if (const void* apart = params.EntriesApart()) {
      if (depth == 1) {
        __builtin_prefetch(apart);
        return;
      }
      --below;
    }
    for (int32_t i = 0; i < params.Count(); ++i) AskBelow(params.ValueAt(i), below, budget);
  } else if (value->Inline == TValue::kSimpleList) {
    const std::vector<TValue*>& items = static_cast<const TValueListSimple*>(value)->Items();
    if (items.empty()) return;
    if (depth == 1) {
      __builtin_prefetch(items.data());
      return;
    }
    for (TValue* item : items) AskBelow(item, depth - 2, budget);
  }
}

}  // namespace

TValueListSimple::~TValueListSimple() {
  // A long list (the statements of a script) is freed element by element, each a tree whose
  // values lie far apart in memory: waiting for each step down in turn is what freeing would
  // spend its time on. The elements ahead are asked for step by step, deeper the nearer they come:
  // while element i is freed, element i + kSpacing * (kSteps - k) has its values k steps below its
  // top asked for, reading the steps above, which the asks of the elements before brought in.
  constexpr size_t kSpacing = 2;
  constexpr int kSteps = 8;
  constexpr int kBudget = 48;
  const size_t n = items_.size();
  if (n > kSpacing * kSteps) {
    for (size_t i = 0; i < n; ++i) {
      for (int k = 0; k < kSteps; ++k) {
        const size_t ahead = i + kSpacing * static_cast<size_t>(kSteps - k);
        if (ahead >= n) continue;
        int budget = kBudget;
        AskBelow(items_[ahead], k, budget);
      }
      TValue::Release(items_[i]);
    }
    return;
  }
  constexpr size_t kAhead = 4;
  for (size_t i = 0; i < std::min(n, kAhead); ++i) __builtin_prefetch(items_[i]);
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(items_[i + kAhead]);
    TValue::Release(items_[i]);
  }
}

void TValueListSimple::CheckIndex(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
}

TValue* TValueListSimple::Item(int32_t index) {
  CheckIndex(index);
  // The pointer is borrowed: no reference is added, so it holds only as long as the list or
  // someone else keeps the element.
  return items_[static_cast<size_t>(index)];
}

std::unique_ptr<TValueListIteratorCustom> TValueListSimple::CreateIterator() {
  return std::make_unique<TValueListIteratorSimple>(this);
}

void TValueListSimple::Add(TValuePtr<> value) {
  CheckWritable();
  items_.push_back(value.Detach());
  // A new element can change the common class, for example from one atom class to "var", so
  // GetType has to work it out again.
  elem_class_known_ = false;
  elem_class_name_.clear();
}

void TValueListSimple::Delete(int32_t index) {
  CheckWritable();
  CheckIndex(index);
  // The element leaves the list before its reference is dropped, so the list never points at a
  // value that is being freed.
  TValue* item = items_[static_cast<size_t>(index)];
  items_.erase(items_.begin() + index);
  TValue::Release(item);
}

void TValueListSimple::Insert(int32_t index, TValuePtr<> value) {
  CheckWritable();
  if (items_.empty()) index = 0;  // into a list that never held an element: an Add
  // An index equal to Count() is allowed and appends: with 3 elements, 0 to 3 are valid. An empty
  // list takes whatever index it is given as 0.
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  items_.insert(items_.begin() + index, value.get());
  // The reference is given up only after the insertion has succeeded; if the vector cannot grow,
  // value still owns it and frees it.
  value.Detach();
  elem_class_known_ = false;
  elem_class_name_.clear();
}

TValuePtr<> TValueListSimple::Clone() const {
  auto copy = MakeValue<TValueListSimple>();
  // With the room reserved, push_back cannot fail after Detach has given up the cloned element's
  // reference.
  copy->items_.reserve(items_.size());
  for (const TValue* item : items_) copy->items_.push_back(CloneValue(item).Detach());
  return copy;
}

void TValueListSimple::GetType(TContext* context, TValuePhys& type) {
  // The element class is worked out once and kept. Elements of one class give that class name, a
  // mixture gives "var", and nil elements are passed over. An empty list gives an empty name,
  // which puts no constraint on the element class.
  if (!elem_class_known_) {
    std::string name;
    for (TValue* item : items_) {
      if (item == nullptr) continue;
      TValuePhys item_type;
      item->GetType(context, item_type);
      if (name.empty()) {
        name = item_type.ClassName;
      } else if (item_type.ClassName != name) {
        name = "var";
      }
      if (name == "var") break;
    }
    elem_class_name_ = name;
    elem_class_known_ = true;
  }
  SetValueType(type, TValuePhys::kList, elem_class_name_);
}

TValueListIteratorSimple::TValueListIteratorSimple(TValueListSimple* list)
    : list_(TValuePtr<TValueListSimple>::Share(list)) {}

TValue* TValueListIteratorSimple::Current() {
  // The length is read again at each call, so an element index is checked against the list as it
  // is now, even when the list changed during the walk.
  if (index_ < 0 || index_ >= list_->Count()) RaiseException("Список пуст или достигнут его конец");
  return list_->items_[static_cast<size_t>(index_)];
}

bool TValueListIteratorSimple::MoveNext() {
  ++index_;
  return index_ < list_->Count();
}

// ---------------------------------------------------------------------------------------------
// Model lists

TValueListOM::TValueListOM(std::unique_ptr<TSharedObj> holder) : Holder(std::move(holder)) {
  // A missing holder or an object of another class leaves list_val_ null, and the value then
  // behaves as an empty list: Count answers 0 and iterators end at once.
  list_val_ = dynamic_cast<TListVal*>(Holder == nullptr ? nullptr : Holder->GetObject());
  if (list_val_ != nullptr) {
    // A sample atom is made just to learn the element class name, so the type is known even while
    // the list is empty.
    std::unique_ptr<TAtomValue> sample = list_val_->NewValueAtom(false);
    if (sample != nullptr) elem_class_ = sample->ClassName();
  }
}

TValueListOM::~TValueListOM() = default;

int32_t TValueListOM::Count() const { return list_val_ == nullptr ? 0 : list_val_->Count(); }

TValue* TValueListOM::Item(int32_t index) {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  // This moves the list's own position, which iterators over the same list use too. With a null
  // list_val_ the index check above has already raised, since Count is 0.
  list_val_->SetPosition(index);
  // The list value keeps the element it hands out, and the next call of Item replaces it; a caller
  // that needs it longer must take a reference.
  item_ = MakeValue<TValueAtom>(TAtomValue::Clone(list_val_->CurrentValue()));
  return item_.get();
}

std::unique_ptr<TValueListIteratorCustom> TValueListOM::CreateIterator() {
  // The iterator gets the bare TListVal pointer and no reference to this value, so the held object
  // must be kept alive for the length of the walk.
  return std::make_unique<TValueListIteratorOM>(list_val_);
}

void TValueListOM::Add(TValuePtr<>) { RaiseException("Запрещено добавление в списки OM"); }
void TValueListOM::Insert(int32_t, TValuePtr<>) { RaiseException("Запрещено добавление в списки OM"); }
void TValueListOM::Delete(int32_t) { RaiseException("Запрещено удаление из списков OM напрямую"); }

TValuePtr<> TValueListOM::Clone() const {
  // The copy is a TValueListSimple, so it accepts Add, Insert and Delete, which this class
  // refuses.
  auto copy = MakeValue<TValueListSimple>();
  TValueListIteratorOM it(list_val_);
  while (it.MoveNext()) copy->Add(CloneValue(it.Current()));
  return copy;
}

void TValueListOM::GetType(TContext*, TValuePhys& type) { SetValueType(type, TValuePhys::kList, elem_class_); }

TValue* TValueListIteratorOM::Current() {
  // The element is cloned when first asked for and kept until the next MoveNext, so repeated calls
  // answer the same object and skipped elements cost no copy.
  if (current_ == nullptr) {
    if (list_val_ == nullptr || !list_val_->OnElement()) RaiseException("Список пуст или достигнут его конец");
    current_ = MakeValue<TValueAtom>(TAtomValue::Clone(list_val_->CurrentValue()));
  }
  return current_.get();
}

bool TValueListIteratorOM::MoveNext() {
  current_.reset();
  if (list_val_ == nullptr) return false;
  // The first step goes to position 0 instead of calling Next, which would pass over the first
  // element.
  if (!started_) {
    started_ = true;
    if (list_val_->Count() == 0) return false;
    list_val_->SetPosition(0);
    return true;
  }
  const int32_t before = list_val_->Position();
  // A step counts only when the position really changed. If Next answered true while staying on
  // the last element, a loop over MoveNext would otherwise never end.
  return list_val_->Next(true) && list_val_->Position() != before;
}

// ---------------------------------------------------------------------------------------------
// Arguments

TParams::~TParams() {
  // Only what owns something is read: a tree is freed node by node.
  NoteEdit();
  FreeItems();
}

std::atomic<uint64_t> tree_edits{1};

void TParams::NoteEdit() {
  // Arguments not marked as planned leave the shared edit count alone, so building or freeing an
  // ordinary tree does not make plans elsewhere look outdated.
  if (planned_) NoteTreeEdit();
}

void TParams::FreeItems() {
  // The values are asked for before the first is freed, so that the next one is at hand when the
  // first one's subtree is done.
  TItem* items = Items();
  const size_t count = count_;
  for (size_t i = 0; i < count; ++i) __builtin_prefetch(items[i].value);
  // Each pointer is cleared before its value is released, so no entry refers to a value whose
  // subtree is being freed.
  for (size_t i = 0; i < count; ++i) TValue::Release(std::exchange(items[i].value, nullptr));
  if (more_ != nullptr) {
    FreeMore(std::exchange(more_, nullptr), more_room_);
    more_room_ = 0;
  } else {
    // The inline entries outlive this call, so their names are emptied by hand; those of the
    // larger array are destroyed with it in FreeMore.
    for (size_t i = 0; i < count; ++i) items[i].name.Assign({});
  }
  count_ = 0;
}

void TParams::Clear() {
  NoteEdit();
  Kept.reset();
  KeptBy = nullptr;
  // bound_ holds borrowed pointers to argument values. Without its key they no longer count as
  // bound, which must be so before the values are freed.
  bound_key_ = nullptr;
  FreeItems();
}

TParams::TItem* TParams::NewItems(size_t room) {
  // One size comes from the block cache, others from operator new. FreeMore chooses by the same
  // test, so it must be given exactly the room the array was made with.
  void* memory = room == kFirstMore ? TBlockCache<kFirstMore * sizeof(TItem)>::Take()
                                    : ::operator new(room * sizeof(TItem));
  auto* items = static_cast<TItem*>(memory);
  // All entries are constructed, used or not, so that later code can assign to them; FreeMore
  // accordingly destroys the full room and not just count_ entries.
  for (size_t i = 0; i < room; ++i) new (items + i) TItem();
  return items;
}

void TParams::FreeMore(TItem* items, size_t room) {
  for (size_t i = 0; i < room; ++i) items[i].~TItem();
  if (room == kFirstMore) TBlockCache<kFirstMore * sizeof(TItem)>::Give(items);
  else ::operator delete(items);
}

void TParams::MakeRoom() {
  if (more_ == nullptr) {
    TItem* items = NewItems(kFirstMore);
    for (size_t i = 0; i < count_; ++i) {
      items[i].name = std::move(first_[i].name);
      items[i].value = std::exchange(first_[i].value, nullptr);
    }
    more_ = items;
    more_room_ = kFirstMore;
    return;
  }
  // The room is kept in 16 bits. 16384 can still double to 32768, but 32768 is above 65535 / 2 and
  // is refused, as 65536 would wrap to 0.
  if (more_room_ > UINT16_MAX / 2) throw std::bad_alloc();
  const size_t room = 2 * size_t{more_room_};
  TItem* items = NewItems(room);
  for (size_t i = 0; i < count_; ++i) {
    items[i].name = std::move(more_[i].name);
    // The reference moves along with the bare pointer. FreeMore does not release values, so the
    // old array can go without touching them.
    items[i].value = more_[i].value;
  }
  FreeMore(more_, more_room_);
  more_ = items;
  more_room_ = static_cast<uint16_t>(room);
}

namespace {

// Whether the name is of Latin capitals and digits only, as the parser makes them: such names sort
// the same by their bytes as by AnsiCompareStr (digits before letters, letters in alphabet order,
// a prefix first), an order that needs no collation tables.
bool PlainName(std::string_view name) {
  // The unsigned casts turn each range test into one comparison, as characters below the range
  // wrap to large numbers. 'B' is 18 past '0' but 1 past 'A', so it is plain; '_' is 47 and 30
  // past them, so it is not.
  for (char c : name)
    if (static_cast<unsigned char>(c - '0') > 9 && static_cast<unsigned char>(c - 'A') > 25) return false;
  return true;
}

// AnsiCompareStr of an entry's name and a name whose plainness the caller has found.
int NameOrder(std::string_view entry, std::string_view name, bool name_plain) {
  if (!name_plain || !PlainName(entry)) return AnsiCompareStr(entry, name);
  // Byte by byte: the names are short, shorter than a library call takes.
  const size_t n = std::min(entry.size(), name.size());
  // The first differing byte decides, else the shorter name comes first: "P1" is before "P10", and
  // "P10" is before "P2".
  for (size_t i = 0; i < n; ++i)
    if (entry[i] != name[i]) return static_cast<unsigned char>(entry[i]) < static_cast<unsigned char>(name[i]) ? -1 : 1;
  return entry.size() < name.size() ? -1 : entry.size() > name.size() ? 1 : 0;
}

}  // namespace

void TParams::Put(std::string_view name, TValuePtr<> value) {
  NoteEdit();
  if (Kept != nullptr) Kept.reset();
  KeptBy = nullptr;
  bound_key_ = nullptr;
  TItem* items = Items();
  // The place of the name; the entries are few, and most names come after all of them (the
  // parser puts a call's arguments in their order), so the last one is asked first.
  size_t index = count_;
  if (count_ != 0) {
    const bool plain = PlainName(name);
    // With entries A and C, putting D finds the last one smaller and appends. Putting C finds it
    // equal and replaces its value. Putting B finds it greater and searches the entries before it,
    // which gives index 1.
    const int before_last = NameOrder(items[count_ - 1].name.View(), name, plain);
    if (before_last >= 0) {
      index = count_ - 1;
      if (before_last > 0) {
        index = static_cast<size_t>(std::lower_bound(items, items + count_ - 1, name,
                                                     [plain](const TItem& entry, std::string_view key) {
                                                       return NameOrder(entry.name.View(), key, plain) < 0;
                                                     }) -
                                    items);
      }
      // Equality is decided by SameName, not by the sort order, so a name that merely collates the
      // same gets an entry of its own.
      if (SameName(items[index].name.View(), name)) {
        // The new value is in place before the old one is released, so freeing the old subtree
        // cannot leave the entry pointing at it.
        TValue* old = std::exchange(items[index].value, value.Detach());
        TValue::Release(old);
        return;
      }
    }
  }
  // What may fail is done first (a long name's block, a larger array), so that a failure leaves
  // the entries as they were.
  TShortText<8> key;
  const bool in_place = TShortText<8>::FitsInPlace(name.size());
  if (!in_place) key.Assign(name);
  if (Full()) MakeRoom();
  // MakeRoom may have moved the entries to another array, which makes the earlier pointer invalid.
  items = Items();
  // Moving from the end backwards frees each place before it is written, so no entry is
  // overwritten.
  for (size_t i = count_; i > index; --i) {
    items[i].name = std::move(items[i - 1].name);
    items[i].value = items[i - 1].value;
  }
  if (in_place) items[index].name.Assign(name);
  else items[index].name = std::move(key);
  items[index].value = value.Detach();
  ++count_;
}

// No search and no added reference: the caller must supply the reference and bring names in sorted
// order without duplicates, or the binary search in Put would go wrong.
void TParams::Append(std::string_view name, TValue* value) {
  TShortText<8> key;
  key.Assign(name);
  if (Full()) MakeRoom();
  TItem& item = Items()[count_];
  item.name = std::move(key);
  item.value = value;
  ++count_;
}

TValue* TParams::Find(std::string_view name) const {
  const TItem* items = Items();
  for (size_t i = 0; i < count_; ++i)
    if (SameName(items[i].name.View(), name)) return items[i].value;
  // Null can also mean that the argument is there with a nil value; the two cases look the same to
  // the caller.
  return nullptr;
}

void TParams::BindNow(std::span<const std::string_view> names) const {
  if (names.size() > kMaxBound) RaiseAlgorithmError("names.size() <= TParams::kMaxBound");
  // Slots beyond the given names are set to null, so nothing of an earlier binding stays in them.
  for (size_t i = 0; i < kMaxBound; ++i) bound_[i] = i < names.size() ? Find(names[i]) : nullptr;
  // The key is the address of the name array, not its contents, so an array used for binding must
  // stay in place and unchanged.
  bound_key_ = names.data();
}

void TParams::Assign(const TParams& source) {
  // Assigning to itself has to stop here, because Clear would free the very entries about to be
  // copied.
  if (&source == this) return;
  Clear();
  const TItem* items = source.Items();
  for (size_t i = 0; i < source.count_; ++i) {
    // The reference is taken once the entry stands.
    Append(items[i].name.View(), items[i].value);
    TValue::AddRef(items[i].value);
  }
}

void TParams::MoveFrom(TParams& source) {
  if (&source == this) return;
  Clear();
  // Inline entries are part of the source object and must be moved one by one, while a larger
  // array simply changes hands.
  if (source.more_ == nullptr) {
    for (size_t i = 0; i < source.count_; ++i) {
      first_[i].name = std::move(source.first_[i].name);
      first_[i].value = std::exchange(source.first_[i].value, nullptr);
    }
  } else {
    more_ = std::exchange(source.more_, nullptr);
    more_room_ = std::exchange(source.more_room_, 0);
  }
  // The source's count is zeroed before its Clear, which then releases no values and just drops
  // the source's kept and bound state.
  count_ = std::exchange(source.count_, 0);
  source.Clear();
}

void TParams::GetText(std::string& text) const {
  text.clear();
  const TItem* items = Items();
  for (size_t i = 0; i < count_; ++i) {
    if (!text.empty()) text += ", ";
    text += items[i].name.View();
    text += ':';
    text += ValueText(items[i].value);
  }
}

// ---------------------------------------------------------------------------------------------
// Calls

void TValueFunction::AsText(std::string& text) const {
  std::string args;
  Params.GetText(args);
  text.assign(Name());
  text += '(';
  text += args;
  text += ')';
}

TValuePtr<> TValueFunction::Clone() const {
  auto copy = MakeValue<TValueFunction>();
  copy->SetName(Name());
  // The arguments are shared, not cloned: both calls refer to the same value nodes, though putting
  // an argument into one leaves the other's list as it was.
  copy->Params.Assign(Params);
  return copy;
}

namespace {

// Counting down in the destructor keeps the depth right when an exception leaves the call.
class TCallNesting {
public:
  TCallNesting() { ++call_nesting; }
  ~TCallNesting() { --call_nesting; }
  TCallNesting(const TCallNesting&) = delete;
  TCallNesting& operator=(const TCallNesting&) = delete;
};

}  // namespace

thread_local int32_t call_nesting = 0;
thread_local int64_t steps_left = INT64_MAX;

void RaiseStepsSpent() {
  steps_left = 0;
  throw TStepsSpent{};
}

namespace {

// Installed by a module as its contexts are made, possibly on several threads at once.
std::atomic<TPlanMaker> plan_maker{nullptr};

}  // namespace

void SetPlanMaker(TPlanMaker maker) { plan_maker = maker; }

TPlanMaker PlanMaker() { return plan_maker; }

void RethrowAsCall(int32_t end_pos) {
  try {
    throw;
  } catch (const EScriptHidden&) {
    throw;
  } catch (EScript& e) {
    // The error itself goes on, so that a module's own kind of script error stays what it is.
    if (e.Position == 0) e.Position = end_pos;
    throw;
  } catch (const Exception&) {
    throw EScript(kScriptInternalError, end_pos);
  }
}

const char* const kScriptInternalError = "Внутренняя ошибка скрипта";

TValueFunction::TValueFunction() {
  // TryNumber, TryTruth and TryPeek test this mark and then cast statically to TValueFunction, so
  // no unrelated class may carry it.
  Inline = kCall;
  decl_key_.Assign(kDeclKeyPrefix);
}
TValueFunction::~TValueFunction() = default;

TValuePtr<> TValueFunction::Evaluate(TContext* context) {
  if (FindPlan(context)) return Plan->Run(this, context);
  return EvaluateUnplanned(context);
}

void TValueFunction::NotePlanRun(TContext* context) {
  // A plan in the middle of a run must not be replaced, since assigning Plan would drop the one
  // being executed.
  if (Plan != nullptr && Plan->Running()) return;
  // The first run in a context is merely noted and the second one makes the plan, unless the
  // declaration asks for it at once. A call run a single time thus costs no planning.
  if (!plan_seen_.Again(context)) {
    TFunctionDecl* decl = ResolveDecl(context);
    if (decl == nullptr || !decl->PlanAtOnce) return;
  }
  const TPlanMaker maker = PlanMaker();
  if (maker == nullptr) return;
  Plan = maker(this, context);
  // Refusals are counted so that FindPlan stops asking after kMaxPlanRefusals of them.
  if (Plan == nullptr) ++plan_refusals_;
}

bool TSeenTwice::Again(const TContext* context) {
  // True only when the previous call saw the same context with no change since. Serial 7 with 2
  // changes answers false, then true; after another item is stored there it answers false once
  // more. Two contexts taking turns never answer true.
  const bool again = serial_ == context->Serial() && changes_ == context->Changes();
  serial_ = context->Serial();
  changes_ = context->Changes();
  return again;
}

bool TValueFunction::FindPlan(TContext* context) {
  if (Plan != nullptr && Plan->Fits(context)) return true;
  if (plan_refusals_ >= kMaxPlanRefusals || PlanMaker() == nullptr) return false;
  NotePlanRun(context);
  // Checked again because NotePlanRun may have left an old plan in place that does not suit this
  // context.
  return Plan != nullptr && Plan->Fits(context);
}

int TValueFunction::PlanNumber(TContext* context, int32_t depth_left, bool only_new, Extended& number) {
  // Three answers: -1 for no plan, 0 for a plan that cannot tell the number, 1 for a number given.
  // TryNumber goes on to the declaration's quick run only after -1.
  if (!FindPlan(context)) return -1;
  return Plan->Number(context, depth_left, only_new, number) ? 1 : 0;
}

int TValueFunction::PlanTruth(TContext* context, int32_t depth_left, bool& truth) {
  if (!FindPlan(context)) return -1;
  return Plan->Truth(context, depth_left, truth) ? 1 : 0;
}

TValuePtr<> TValueFunction::EvaluateUnplanned(TContext* context) {
  // The node may be the last reference of a tree that a call replaces while it runs (a function
  // redefined from its own argument): keep it for the time of the call.
  TValuePtr<> keep = TValuePtr<>::Share(this);
  const int32_t end_pos = EndPos;
  try {
    TCallNesting nesting;
    // The count already includes this call, so exactly kMaxCallNesting nested calls are allowed.
    // The error has no position yet and gets this call's end from the handler below.
    if (call_nesting > kMaxCallNesting)
      throw EScript("Превышен максимальный уровень вложенности контекстов исполнения");
    const TSharedObj* holder = ResolveHolder(context);
    // ResolveHolder has just set this together with the holder, so the two belong to the same
    // lookup.
    TFunctionDecl* decl = found_decl_;
    if (decl == nullptr) RaiseException(Format("Использование не объявленной Функции \"%s\"", Name()));
    // The call may replace the declaration's items (a function redefined while it runs).
    TSharedObj::TPin pin(holder);
    return decl->Execute(context, Params);
  } catch (...) {
    RethrowAsCall(end_pos);
  }
}

void TValueFunction::FindHolder(const TContext* start, uint64_t epoch) {
  const TSharedObj* holder = FindFunctionHolder(start, TContext::TKey(DeclKey(), decl_key_hash_));
  // A miss is stored with serial 0, so the next ResolveHolder searches again instead of keeping
  // the nil answer.
  found_serial_ = holder == nullptr ? 0 : start->Serial();
  // The epoch was read before the search began, so a change made after that reading leaves this
  // result outdated rather than wrongly current.
  found_epoch_ = epoch;
  found_holder_ = holder;
  found_decl_ = DeclOf(holder);
}

void TValueFunction::MakeDeclKey() {
  decl_key_hash_ = TContext::TKey::Hash(DeclKey());
  decl_key_hashed_ = true;
  // The holder found under the former name must not be used for the new one, so the next lookup is
  // made to search.
  found_serial_ = 0;
}

void TValueFunction::GetType(TContext* context, TValuePhys& type) {
  // The type comes from the declaration without running the call, and the declaration is looked up
  // afresh, not taken from the one kept for evaluation.
  TFunctionDecl* decl = FindFunction(context, Name());
  if (decl == nullptr) RaiseException(Format("Использование не объявленной Функции \"%s\"", Name()));
  decl->GetResultType(context, Params, type);
}

}  // namespace qx
