/*
 * Reads single facts out of a stored list: its size, an end element or key, the value found by a
 * key, or the position of a key. Calculate fetches the list, moves its cursor with Locate, First,
 * Last or SetPosition, and copies out what stands under it, so the cursor is shared working state
 * and is not restored. The key readers all end in Lookup, steered by the bits of Flags(); the
 * month and year variants first replace the far date. The position readers share one Calculate and
 * differ in PositionOf. Selection by a list instead tests an address against an end of a list
 * given as parameter.
 */
#include "engine/outgoing/list_out_funcs.h"

#include "engine/outgoing/out_results.h"
#include "foundation/cells/errors.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/float_engine.h"
#include "model/atoms/time_engine.h"
#include "model/declared/decl_attrs.h"
#include "model/values/list_values.h"
#include "platform/exceptions.h"

namespace qx {

namespace te = time_engine;

namespace {

// Takes nil as well, so callers can pass StoredList's answer unchecked. The cursor moves below
// rely on this test having passed.
bool HasElements(const TListVal* list) { return list != nullptr && list->Count() > 0; }

// The far parameter's atom; nil when there is none or it is null (an empty key).
const TAtomValue* KeyOf(const TOutExec& exec) {
  // A missing parameter and a null atom come out alike, so callers have one case of an empty key
  // to handle. The pointer belongs to exec.FarRef and dies when that is replaced.
  const TAtomValue* key = ValAtom(TValRef::Val(exec.FarRef.get()));
  return key == nullptr || key->IsNull() ? nullptr : key;
}

// Compare does not follow the usual negative, zero, positive scheme: 1 means equal, and 0, as
// tested in Lookup, means that the first is less.
bool KeysEqual(const TAtomValue* a, const TAtomValue* b) { return TAtomValue::Compare(a, b) == 1; }

// The element under the cursor: a copy of its value, with a copy of its key when asked.
std::unique_ptr<TOutResult> Element(const TListVal& list, bool with_key) {
  // The cursor must already stand on an element. The key travels in OldRef, next to the value in
  // ValueRef, and stays unset when it is not asked for.
  auto result = std::make_unique<TOutResult>();
  result->ValueRef = std::make_unique<TValRef>(list.CurrentValueCopy(true));
  if (with_key) result->OldRef = std::make_unique<TValRef>(list.NewKeyVal(true));
  return result;
}

int32_t KeyIDT(const TOutgoingFunc& func) { return func.KeyType() == nullptr ? 0 : func.KeyType()->IDT; }

// The list readers' common declaration.
void ReaderDecl(TOutFuncDecl& decl, TClass cls, const char* caption, const char* sign, uint8_t allows_multi) {
  // Runs after the inherited FillDecl, whose settings it overrides.
  Captioned(decl, cls, caption, sign);
  decl.NoOldValue = 1;
  decl.AllowsMulti = allows_multi;
}

// The month (year) of a copy of the far date: its first day, moved on by one month (year) when asked.
// The copy becomes the far parameter, so that the caller's value stays as it was.
void MoveKeyDate(TOutExec& exec, te::Etn unit, bool next) {
  // 2006.12.11 becomes 2006.12.01 for the month and 2006.01.01 for the year; with next set, both
  // give 2007.01.01.
  const TCustomVal* far_value = TValRef::Val(exec.FarRef.get());
  if (far_value == nullptr) return;
  std::unique_ptr<TCustomVal> copy = far_value->Clone(true);
  auto* date = dynamic_cast<TAtomDate*>(ValAtom(copy.get()));
  // A far value that is not a date, or is null, leaves the parameter untouched, and the lookup
  // goes on with it as it was given.
  if (date == nullptr || date->IsNull()) return;
  te::TPackedDate packed = date->PackedDate();
  // The day is set to 1 before the shift, so that the move by a month never starts from a day the
  // next month lacks, such as 31 January.
  packed.Day = 1;
  if (unit == te::etnYear) packed.Month = 1;
  if (next) {
    int status = 0;
    packed = te::ShiftDate(packed, unit, false, status, 1);
  }
  date->SetPackedDate(packed);
  // Replacing FarRef releases this function's hold on the old value, so far_value must not be used
  // after this line. KeyOf reads the new date from here.
  exec.FarRef = std::make_unique<TValRef>(std::move(copy));
}

}  // namespace

// The Custom classes are left out: they are bases that hold the shared code, and their Flags or
// PositionOf ends in AbstractError. A new reader has to be added here to be found through the
// manager.
void PlugListOutFuncs(TFuncManager& manager) {
  for (TClass cls : {
           TOutFunc_ListElementCount::StaticClass(),
           TOutFunc_ListElementCountMoreZero::StaticClass(),
           TOutFunc_ValBySmalleKey::StaticClass(),
           TOutFunc_ValByEqualOrSmalleKey::StaticClass(),
           TOutFunc_ValBySmalleKey_LastByNil::StaticClass(),
           TOutFunc_ValByEqualOrSmalleKey_LastByNil::StaticClass(),
           TOutFunc_SelByListLast::StaticClass(),
           TOutFunc_SelByListFirst::StaticClass(),
           TOutFunc_LastListKey::StaticClass(),
           TOutFunc_ValByEqualKey::StaticClass(),
           TOutFunc_FAR::StaticClass(),
           TOutFunc_ListLastElement::StaticClass(),
           TOutFunc_ListFirstElement::StaticClass(),
           TOutFunc_ValBySmalleKeyMonth::StaticClass(),
           TOutFunc_ValBySmalleEqualKeyMonth::StaticClass(),
           TOutFunc_ValBySmalleKeyYear::StaticClass(),
           TOutFunc_ValBySmalleEqualKeyYear::StaticClass(),
           TOutFunc_ListElementPosByKey::StaticClass(),
           TOutFunc_ListElementPosByMoreEqualKey::StaticClass(),
           TOutFunc_ListElementPosByMoreKey::StaticClass(),
           TOutFunc_FirtsListKey::StaticClass(),
       })
    manager.PlugFuncClass(fkOutgoing, cls);
}

// --- simple readers ---

void TOutFunc_ListElementCount::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  ReaderDecl(decl, StaticClass(), "Количество элементов в списке", "Count", 0);
}

TType* TOutFunc_ListElementCount::ResultType() const { return TypeByIDOrNil(kOutIDTNumber); }

std::unique_ptr<TOutResult> TOutFunc_ListElementCount::Calculate(TOutExec& exec) {
  const TListVal* list = StoredList(exec);
  std::unique_ptr<TCustomVal> value = NewSingleValue(ResultType());
  // A missing list counts as 0, so this reader always answers a number, while the element and key
  // readers answer no value for the same case.
  SetValFloat(value.get(), list == nullptr ? 0 : list->Count());
  return Holding(std::move(value));
}

void TOutFunc_ListElementCountMoreZero::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  ReaderDecl(decl, StaticClass(), "Количество элементов в списке больше нуля", "Count > 0", 0);
}

TType* TOutFunc_ListElementCountMoreZero::ResultType() const { return TypeByIDOrNil(kIDTLogic); }

std::unique_ptr<TOutResult> TOutFunc_ListElementCountMoreZero::Calculate(TOutExec& exec) {
  std::unique_ptr<TCustomVal> value = NewSingleValue(ResultType());
  // Missing and empty lists both give false rather than no value.
  SetValLogic(value.get(), HasElements(StoredList(exec)));
  return Holding(std::move(value));
}

void TOutFunc_ListLastElement::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  ReaderDecl(decl, StaticClass(), "Последний элемент списка", "Last", 1);
}

uint8_t TOutFunc_ListLastElement::ResultShapes() const { return ShapesByComplexity(Physic()); }

std::unique_ptr<TOutResult> TOutFunc_ListLastElement::Calculate(TOutExec& exec) {
  TListVal* list = StoredList(exec);
  if (!HasElements(list)) return Holding(nullptr);
  // Positions count from 0: a list of 5 elements is set to 4. The count is at least 1 here, so the
  // position cannot become -1.
  list->SetPosition(list->Count() - 1);
  return Element(*list, true);
}

void TOutFunc_ListFirstElement::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  ReaderDecl(decl, StaticClass(), "Первый элемент списка", "1st", 1);
}

uint8_t TOutFunc_ListFirstElement::ResultShapes() const { return ShapesByComplexity(Physic()); }

std::unique_ptr<TOutResult> TOutFunc_ListFirstElement::Calculate(TOutExec& exec) {
  TListVal* list = StoredList(exec);
  if (!HasElements(list)) return Holding(nullptr);
  list->First();
  return Element(*list, true);
}

void TOutFunc_LastListKey::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  ReaderDecl(decl, StaticClass(), "Значение последнего ключа", "Last Key", 0);
}

uint8_t TOutFunc_LastListKey::ResultShapes() const { return ShapesByComplexity(Physic()); }

std::unique_ptr<TOutResult> TOutFunc_LastListKey::Calculate(TOutExec& exec) {
  TListVal* list = StoredList(exec);
  if (!HasElements(list)) return Holding(nullptr);
  list->Last();
  // The key is answered as the result's main value here, not beside an element's value as in the
  // first and last element readers.
  return Holding(list->NewKeyVal(true));
}

void TOutFunc_FirtsListKey::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  ReaderDecl(decl, StaticClass(), "Значение первого ключа", "First Key", 0);
}

uint8_t TOutFunc_FirtsListKey::ResultShapes() const { return ShapesByComplexity(Physic()); }

std::unique_ptr<TOutResult> TOutFunc_FirtsListKey::Calculate(TOutExec& exec) {
  TListVal* list = StoredList(exec);
  if (!HasElements(list)) return Holding(nullptr);
  list->First();
  return Holding(list->NewKeyVal(true));
}

// --- values by key ---

void TOutFunc_ValByKeyCustom::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  // The class and the texts are wiped so that nothing of the base's own description remains.
  // Descendants must call this first and set their texts afterwards, or they would be erased.
  decl.FuncClass = nullptr;
  decl.Caption.clear();
  decl.Description.clear();
  decl.Sign.clear();
  decl.NoOldValue = 1;
  decl.FarParam = 2;
  decl.FarCaption = "ключ";
}

uint8_t TOutFunc_ValByKeyCustom::ResultShapes() const { return ShapesByComplexity(Physic()); }

void TOutFunc_ValByKeyCustom::FarParamInfo(int32_t, TOutParamInfo& info) const {
  // The parameter takes the type of the list's own keys, or type id 0 when the list declares no
  // key type.
  Pair(info, *this, KeyIDT(*this), 168);
}

// Each concrete reader has to supply its bits: kEqual accepts the key itself, kSmaller the nearest
// key below it, kLastForEmpty the last element for an empty key. AbstractError must not return, as
// there is no value to give back.
uint8_t TOutFunc_ValByKeyCustom::Flags() const { AbstractError(); }

std::unique_ptr<TOutResult> TOutFunc_ValByKeyCustom::Calculate(TOutExec& exec) { return Lookup(exec, Flags(), 0); }

// Tries an equal key first and a smaller one second, as far as the flags allow. With keys 10, 20,
// 20, 30 and both bits set, key 20 answers the first 20, key 25 the second 20, and key 5 nothing.
// A relation number other than 0 narrows the equal keys to addresses with that root tag; it does
// not filter the smaller key. The cursor stays where the search ended.
std::unique_ptr<TOutResult> TOutFunc_ValByKeyCustom::Lookup(TOutExec& exec, uint8_t flags, int32_t relation_no) {
  TListVal* list = StoredList(exec);
  if (!HasElements(list)) return Holding(nullptr);
  const TAtomValue* key = KeyOf(exec);
  if (key == nullptr) {
    // An empty key is settled here, before Locate, which needs a real key to compare with.
    if ((flags & kLastForEmpty) == 0) return Holding(nullptr);
    list->Last();
    return Element(*list, false);
  }
  // One search: mode 2 stands on the last element below the key (an inner list on its first
  // element when there is none, a stored list off the elements); the elements of the key follow it.
  list->Locate(2, key, nullptr);
  // OnElement is asked first because a stored list may stand off its elements, where there is no
  // key to read. The comparison is needed too: an inner list stands on its first element even if
  // that key is not below.
  const bool has_below = list->OnElement() && TAtomValue::Compare(list->CurrentKey(), key) == 0;
  // Remembered because the walk over the equal keys moves the cursor away from this element.
  const int32_t below = has_below ? list->Position() : -1;
  if ((flags & kEqual) != 0) {
    // Equal keys begin right after the last smaller one. If nothing is smaller they can begin only
    // at the first element, which exists since the list is not empty; the comma expression moves
    // there and yields true. MoveBy answering other than 1 means the end was reached.
    bool on_key = has_below ? list->MoveBy(1) == 1 : (list->First(), true);
    on_key = on_key && KeysEqual(list->CurrentKey(), key);
    // Among the elements of the key, the first that names an object of the relation.
    while (on_key && relation_no != 0) {
      // A value that is not a data address counts as tag 0 and is passed over, since relation_no
      // is not 0 inside this loop.
      const auto* address = dynamic_cast<const TAtomDataAddr*>(list->CurrentValue());
      if ((address == nullptr ? 0 : address->RootTag()) == relation_no) break;
      // The step comes before the key test, and the loop ends at the first differing key or at the
      // end of the list.
      on_key = list->MoveBy(1) == 1 && KeysEqual(list->CurrentKey(), key);
    }
    if (on_key) return Element(*list, false);
  }
  if ((flags & kSmaller) != 0 && has_below) {
    // Brings the cursor back to the remembered element. For keys 10, 20, 20, 30 and key 25, below
    // is 2 and the failed equal test left the cursor on 3, so one step back is enough. A walk
    // through several equal keys without a matching relation ends further on and needs
    // SetPosition. Without kEqual the cursor has not moved.
    if (list->Position() == below + 1)
      list->MoveBy(-1);
    else if (list->Position() != below)
      list->SetPosition(below);
    return Element(*list, false);
  }
  return Holding(nullptr);
}

void TOutFunc_ValBySmalleKey::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  // Set after the inherited call, which clears the texts. The search itself is the inherited
  // Calculate, so the readers of this group differ by their Flags().
  Captioned(decl, StaticClass(), "значение с меньшим ключом");
}

void TOutFunc_ValByEqualOrSmalleKey::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  Captioned(decl, StaticClass(), "значение с равным или меньшим ключом");
}

void TOutFunc_ValBySmalleKey_LastByNil::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  Captioned(decl, StaticClass(),
            "значение с равным ключом, при пустом ключе берется последний элемент списка");
}

void TOutFunc_ValByEqualOrSmalleKey_LastByNil::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  Captioned(decl, StaticClass(),
            "значение с равным или меньшим ключом, при пустом ключе берется последний элемент списка");
}

void TOutFunc_ValByEqualKey::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  Captioned(decl, StaticClass(), "значение с равным ключом");
}

void TOutFunc_ValBySmalleKeyMonth::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  Captioned(decl, StaticClass(), "текущее значение предыдущего месяца");
}
void TOutFunc_ValBySmalleKeyMonth::FarParamInfo(int32_t, TOutParamInfo& info) const {
  // Asks for a date whatever the list's key type is, because MoveKeyDate works on dates only.
  Pair(info, *this, kIDTDate, 168);
}
std::unique_ptr<TOutResult> TOutFunc_ValBySmalleKeyMonth::Calculate(TOutExec& exec) {
  // Must come before Lookup, which takes its key from the replaced FarRef. 2006.12.11 searches
  // with 2006.12.01, the start of the same month.
  MoveKeyDate(exec, te::etnMonth, false);
  return Lookup(exec, Flags(), 0);
}

void TOutFunc_ValBySmalleEqualKeyMonth::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  Captioned(decl, StaticClass(), "текущее значение месяца");
}
void TOutFunc_ValBySmalleEqualKeyMonth::FarParamInfo(int32_t, TOutParamInfo& info) const {
  Pair(info, *this, kIDTDate, 168);
}
std::unique_ptr<TOutResult> TOutFunc_ValBySmalleEqualKeyMonth::Calculate(TOutExec& exec) {
  // The bound is the start of the following month: 2006.12.11 searches with 2007.01.01, so
  // elements dated later in December lie below it as well.
  MoveKeyDate(exec, te::etnMonth, true);
  return Lookup(exec, Flags(), 0);
}

void TOutFunc_ValBySmalleKeyYear::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  Captioned(decl, StaticClass(), "текущее значение предыдущего года");
}
void TOutFunc_ValBySmalleKeyYear::FarParamInfo(int32_t, TOutParamInfo& info) const {
  Pair(info, *this, kIDTDate, 168);
}
std::unique_ptr<TOutResult> TOutFunc_ValBySmalleKeyYear::Calculate(TOutExec& exec) {
  // 2006.12.11 searches with 2006.01.01, so the elements below the bound belong to earlier years.
  MoveKeyDate(exec, te::etnYear, false);
  return Lookup(exec, Flags(), 0);
}

void TOutFunc_ValBySmalleEqualKeyYear::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  Captioned(decl, StaticClass(), "текущее значение года");
}
void TOutFunc_ValBySmalleEqualKeyYear::FarParamInfo(int32_t, TOutParamInfo& info) const {
  Pair(info, *this, kIDTDate, 168);
}
std::unique_ptr<TOutResult> TOutFunc_ValBySmalleEqualKeyYear::Calculate(TOutExec& exec) {
  // 2006.12.11 searches with 2007.01.01, so everything dated within 2006 lies below the bound.
  MoveKeyDate(exec, te::etnYear, true);
  return Lookup(exec, Flags(), 0);
}

// --- FAR ---

void TOutFunc_FAR::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  Captioned(decl, StaticClass(), "FAR (значение с равным ключом)");
}

std::unique_ptr<TOutResult> TOutFunc_FAR::Calculate(TOutExec& exec) {
  // Leaves before Lookup, so an empty key gives no value here even if the flags hold
  // kLastForEmpty.
  if (KeyOf(exec) == nullptr) return Holding(nullptr);
  // An unset property means 0, which switches the relation filter off. The property is kept as an
  // atom and rounded to a whole number on each read.
  const int32_t relation_no = relation_no_ == nullptr ? 0 : RoundToInt(relation_no_->AsFloat());
  std::unique_ptr<TOutResult> result = Lookup(exec, Flags(), relation_no);
  const TListVal* list = StoredList(exec);
  // When Lookup brought no value, the answer is taken from the list at the place where the search
  // left its cursor. A change to the cursor moves in Lookup can therefore change this answer too.
  // The list is tested again because Lookup also answers no value when there is none.
  if (TValRef::Val(result->ValueRef.get()) == nullptr && list != nullptr)
    result->ValueRef = std::make_unique<TValRef>(list->CurrentValueCopy(false));
  return result;
}

// The functional keeps ownership; the pointer is valid until the property is next set, and is nil
// before it is first set.
TAtomValue* TOutFunc_FAR::GetProperty(int32_t index) const {
  if (index != 1) RaiseCaseError("index");
  return relation_no_.get();
}

// Takes the atom over and frees the former one. Nil is accepted and reads as relation 0 in
// Calculate. The index is not looked at, unlike in the getter.
void TOutFunc_FAR::SetPropertyObject(int32_t, std::unique_ptr<TAtomValue> value) { relation_no_ = std::move(value); }

void TOutFunc_FAR::GetPropertyName(int32_t index, std::string& text) const {
  if (index != 1) RaiseCaseError("index");
  text = "№ реляции";
}

// Describes the permitted values as text; the setter does not test against it.
void TOutFunc_FAR::GetPropertyDomain(int32_t, std::string& text) const { text = "0 OR 1 OR 2"; }

std::unique_ptr<TAtomValue> TOutFunc_FAR::DefaultProperty(int32_t index) const {
  if (index != 1) RaiseCaseError("index");
  return TAtomFloat::CreateFrom(0);
}

// --- positions ---

void TOutFunc_ListElementPosCustom::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  // Descendants call this and then put their own class, caption and sign over these.
  decl.FuncClass = StaticClass();
  decl.Caption = "CUSTOM Позиция элемента в списке с заданым ключом";
  decl.Description = decl.Caption;
  decl.Sign = "Custom Pos";
  decl.NoOldValue = 1;
  decl.FarParam = 2;
  decl.FarCaption = "Ключ";
}

TType* TOutFunc_ListElementPosCustom::ResultType() const { return TypeByIDOrNil(kOutIDTNumber); }

void TOutFunc_ListElementPosCustom::FarParamInfo(int32_t, TOutParamInfo& info) const {
  Pair(info, *this, KeyIDT(*this), 168);
}

// Contract for descendants: answer a position counted from 0, or a negative number when no element
// fits. They may move the list's cursor.
int32_t TOutFunc_ListElementPosCustom::PositionOf(TListVal&, const TAtomValue&) { AbstractError(); }

std::unique_ptr<TOutResult> TOutFunc_ListElementPosCustom::Calculate(TOutExec& exec) {
  TListVal* list = StoredList(exec);
  const TAtomValue* key = KeyOf(exec);
  // PositionOf takes references, so both the list and the key have to be proven present here.
  if (!HasElements(list) || key == nullptr) return Holding(nullptr);
  const int32_t position = PositionOf(*list, *key);
  if (position < 0) return Holding(nullptr);
  std::unique_ptr<TCustomVal> value = NewSingleValue(ResultType());
  // Positions are shown counted from 1: the first element, 0 inside, is answered as 1. No match is
  // answered as no value, not as 0.
  SetValFloat(value.get(), position + 1);
  return Holding(std::move(value));
}

namespace {

// The first element of a key greater than the key (mode 3: the place after the last key not
// greater); -1 when every key is not greater.
int32_t FirstGreater(TListVal& list, const TAtomValue& key) {
  // With keys 10, 20, 20, 30, key 20 leads to position 3, the element 30. Key 30 leads to position
  // 4, equal to the count and so past the end, which becomes -1.
  list.Locate(3, &key, nullptr);
  return list.Position() < list.Count() ? list.Position() : -1;
}

}  // namespace

void TOutFunc_ListElementPosByKey::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ListElementPosCustom::FillDecl(decl);
  decl.FuncClass = StaticClass();
  decl.Caption = "Позиция элемента в списке с заданым ключом";
  decl.Description = decl.Caption;
  decl.Sign = "Pos";
}

int32_t TOutFunc_ListElementPosByKey::PositionOf(TListVal& list, const TAtomValue& key) {
  return list.Locate(0, &key, nullptr) ? list.Position() : -1;
}

void TOutFunc_ListElementPosByMoreEqualKey::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ListElementPosCustom::FillDecl(decl);
  decl.FuncClass = StaticClass();
  decl.Caption = "Позиция элемента в списке с большим или равным ключом";
  decl.Description = decl.Caption;
  decl.Sign = "Pos";
}

int32_t TOutFunc_ListElementPosByMoreEqualKey::PositionOf(TListVal& list, const TAtomValue& key) {
  // The exact search goes first because FirstGreater skips equal keys. With keys 10, 20, 30, key
  // 20 ends up as position 2 for the reader, key 25 as 3, and key 35 as no value.
  if (list.Locate(0, &key, nullptr)) return list.Position();
  return FirstGreater(list, key);
}

void TOutFunc_ListElementPosByMoreKey::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ListElementPosCustom::FillDecl(decl);
  decl.FuncClass = StaticClass();
  decl.Caption = "Позиция элемента в списке с большим ключом";
  decl.Description = decl.Caption;
  decl.Sign = "Pos";
}

int32_t TOutFunc_ListElementPosByMoreKey::PositionOf(TListVal& list, const TAtomValue& key) {
  // Equal keys do not count: with keys 10, 20, 30, key 20 gives the reader 3, the place of 30.
  return FirstGreater(list, key);
}

// --- selection by a list ---

void TOutFunc_SelByListCustom::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  // The class and texts stay empty until a descendant fills them in after this call.
  decl.FuncClass = nullptr;
  decl.Caption.clear();
  decl.Description.clear();
  decl.Sign.clear();
  decl.NearParam = 2;
  decl.NearCaption = "адрес объекта";
  decl.FarParam = 2;
  decl.FarCaption = "список/сортировка";
}

uint8_t TOutFunc_SelByListCustom::ResultShapes() const { return ShapesByComplexity(Physic()); }

void TOutFunc_SelByListCustom::ParamInfo(int32_t, bool, TOutParamInfo& info) const {
  Pair(info, *this, kIDTClassRoot, 168);
}

void TOutFunc_SelByListCustom::FarParamInfo(int32_t, TOutParamInfo& info) const {
  Pair(info, *this, kIDTClassRoot, 152);
}

// Answers the whole stored value, or nothing, depending on whether the near address equals the
// last (which 0) or first (which 1) value of the far list. For a far list A, B, C and which 0, an
// object with address C gets its stored value and those with A or B get none. Another selector
// raises before anything is read.
std::unique_ptr<TOutResult> TOutFunc_SelByListCustom::Select(TOutExec& exec, int32_t which) {
  if (which != 0 && which != 1) RaiseCaseError("AKind");
  const TCustomVal* stored = StoredValue(exec);
  // A single value's atom; nil for a list or no value.
  const TAtomValue* near_address = ValAtom(TValRef::Val(exec.NearRef.get()));
  auto* far_list = dynamic_cast<TListVal*>(TValRef::Val(exec.FarRef.get()));
  // All three inputs are required. The far value may be of another kind than a list; the cast then
  // gives nil, which HasElements turns away.
  if (stored == nullptr || near_address == nullptr || near_address->IsNull() || !HasElements(far_list))
    return Holding(nullptr);
  // Moves the cursor of the caller's own list, as the far value is not copied first.
  if (which == 0)
    far_list->Last();
  else
    far_list->First();
  if (!TAtomValue::Equals(far_list->CurrentValue(), near_address)) return Holding(nullptr);
  // A clone is handed out, so the result owns its value and the stored one stays in place.
  return Holding(stored->Clone(true));
}

void TOutFunc_SelByListLast::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_SelByListCustom::FillDecl(decl);
  Captioned(decl, StaticClass(), "[НЕ ИСПОЛЬЗОВАТЬ] взятие последнего элемента по списку");
}

void TOutFunc_SelByListFirst::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_SelByListCustom::FillDecl(decl);
  Captioned(decl, StaticClass(), "[НЕ ИСПОЛЬЗОВАТЬ] взятие первого элемента по списку");
}

}  // namespace qx
