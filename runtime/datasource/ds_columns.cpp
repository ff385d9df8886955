/*
 * Keeps what a data source knows about its attributes: the columns it selects, the per-attribute
 * options and the sorting settings, each able to write itself into a record and read itself back.
 * Setters raise Changed flags, on the column itself or on the set that owns an option or sorting
 * entry, so a holder can tell whether there is something new to store. A column and its list point
 * at each other, and the code that moves, removes or frees a column keeps both sides in step. When
 * the listed class changes, stored attribute addresses are retargeted to it.
 */
#include "runtime/datasource/ds_columns.h"

#include <utility>

#include "foundation/cells/errors.h"
#include "metaedit/persist/addr_convert.h"
#include "metaedit/persist/attr_paths.h"
#include "model/atoms/atom_registry.h"
#include "runtime/datasource/data_source.h"

namespace qx {

namespace {

// A field of a record as the value class T; nil for an empty field.
template <class T>
std::unique_ptr<T> FieldValue(const TObjMaker& record, int32_t index) {
  return ValueFromCellAs<T>(record.GetCell(index));
}

// A nil value writes nothing, so the field stays absent in a new entry and reads back as nil. The
// cell made here passes to the record.
void PutValueField(TObjMaker& record, int32_t index, const TCustomValue* value) {
  if (value != nullptr) record.PutCell(index, TCustomValue::ToCell(value).release());
}

bool SameValue(const TCustomValue* a, const TCustomValue* b) { return CustomValuesEqual(a, b); }

template <class T>
std::unique_ptr<T> CopyAddr(const T* addr) {
  return addr != nullptr ? addr->Clone() : nullptr;
}

}  // namespace

// --- TAttrSelectionContext ---

TAttrSelectionContext::TAttrSelectionContext(TCustomDataSource* source, std::unique_ptr<TOMAttrAddr> attr_addr)
    : attr_addr_(std::move(attr_addr)) {
  SetSource(source);
}

TAttrSelectionContext::~TAttrSelectionContext() {
  // A list that releases the column has already let it go; one that still holds it loses it here.
  if (list_ != nullptr) {
    TASCList* list = list_;
    const int place = list->IndexOf(this);
    list_ = nullptr;
    if (place >= 0) list->Detach(place);
  }
}

// The cached path is derived from the address, so it is dropped with the old one and GetPath
// builds it again on demand. Setting an equal address keeps both the cache and the Changed flag as
// they were.
void TAttrSelectionContext::SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr) {
  if (SameValue(attr_addr_.get(), addr.get())) return;
  attr_addr_ = std::move(addr);
  path_.reset();
  Changed = true;
}

void TAttrSelectionContext::SetKind(uint8_t kind) {
  if (kind_ == kind) return;
  kind_ = kind;
  Changed = true;
}

void TAttrSelectionContext::SetOutFunc(int32_t out_func) {
  if (out_func_ == out_func) return;
  out_func_ = out_func;
  Changed = true;
}

// Parameter values are not compared: only nil over nil counts as no change, so storing an equal
// value still marks the column.
void TAttrSelectionContext::SetOutFuncNearParam(std::unique_ptr<TOMValue> value) {
  if (near_param_ == nullptr && value == nullptr) return;
  near_param_ = std::move(value);
  Changed = true;
}

void TAttrSelectionContext::SetOutFuncFarParam(std::unique_ptr<TOMValue> value) {
  if (far_param_ == nullptr && value == nullptr) return;
  far_param_ = std::move(value);
  Changed = true;
}

void TAttrSelectionContext::SetEditRefAddr(std::unique_ptr<TOMAttrAddr> addr) {
  if (SameValue(edit_ref_addr_.get(), addr.get())) return;
  edit_ref_addr_ = std::move(addr);
  Changed = true;
}

void TAttrSelectionContext::SetNestedAddr(std::unique_ptr<TOMDObjAddr> addr) {
  if (SameValue(nested_addr_.get(), addr.get())) return;
  nested_addr_ = std::move(addr);
  Changed = true;
}

void TAttrSelectionContext::SetScriptText(const std::string& text) {
  if (script_text_ == text) return;
  script_text_ = text;
  Changed = true;
}

void TAttrSelectionContext::SetSource(TCustomDataSource* source) {
  // The same source is not enough to stop here: TASCList::Notify clears list_ but leaves source_,
  // and a column in that state must be able to join the list of its source again.
  if (source_ == source && (source == nullptr || list_ == &source->ASCList())) return;
  if (list_ != nullptr) {
    TASCList* old = list_;
    const int place = old->IndexOf(this);
    // With list_ already nil, Notify does not recognise the column as its own and leaves it alone,
    // which is why Index is reset here by hand.
    list_ = nullptr;
    Index = 0;
    // The column changes lists: the old one only gives up its place.
    if (place >= 0) old->Detach(place);
    old->Changed = true;
  }
  // AddContext sets only list_ and Index, so the source has to be stored here.
  source_ = source;
  if (source != nullptr) source->ASCList().AddContext(this);
}

// Built on first use and kept until the address changes. With an invalid or nil address the result
// is nil and nothing is cached, so the next call tries again.
const TAtomPath* TAttrSelectionContext::GetPath() {
  if (path_ == nullptr && IsValidAddr(attr_addr_.get())) path_ = OMAddrToAtomPath(*attr_addr_);
  return path_.get();
}

// Columns without parameters share key 0. One with a parameter is told apart by its 1-based Index,
// so a column at place 2 of its list gives key 3.
intptr_t TAttrSelectionContext::ParamKey() const {
  if (near_param_ == nullptr && far_param_ == nullptr) return 0;
  return Index;
}

void TAttrSelectionContext::LoadFromRecord(const TObjMaker& record) {
  // Everything is read before anything changes: a damaged record leaves the column as it was.
  const int32_t kind = record.GetInt(1);
  const int32_t index = record.GetInt(2);
  const int32_t out_func = record.GetInt(3);
  auto attr_addr = FieldValue<TOMAttrAddr>(record, 4);
  auto edit_ref = FieldValue<TOMAttrAddr>(record, 5);
  auto near_param = FieldValue<TOMValue>(record, 6);
  auto far_param = FieldValue<TOMValue>(record, 7);
  auto nested = FieldValue<TOMDObjAddr>(record, 8);
  const std::string script = record.GetStr(9);
  // The kind is stored in one byte; without this check 256 would silently become kind 0.
  if (kind < 0 || kind > 255) RaiseErrorFmt("Недопустимый вид колонки: %d", kind);
  SetKind(static_cast<uint8_t>(kind));
  // Index is stored directly and does not mark the column, while the setters around it raise
  // Changed when they see a difference.
  Index = index;
  SetOutFunc(out_func);
  SetAttrAddr(std::move(attr_addr));
  SetEditRefAddr(std::move(edit_ref));
  SetOutFuncNearParam(std::move(near_param));
  SetOutFuncFarParam(std::move(far_param));
  SetNestedAddr(std::move(nested));
  SetScriptText(script);
}

void TAttrSelectionContext::SaveToRecord(TObjMaker& record) const {
  record.PutInt(1, kind_);
  record.PutInt(2, Index);
  record.PutInt(3, out_func_);
  PutValueField(record, 4, attr_addr_.get());
  PutValueField(record, 5, edit_ref_addr_.get());
  PutValueField(record, 6, near_param_.get());
  PutValueField(record, 7, far_param_.get());
  PutValueField(record, 8, nested_addr_.get());
  if (!script_text_.empty()) record.PutStr(9, script_text_);
}

// --- TASCList ---

TASCList::~TASCList() {
  // The columns are unlinked before Clear, so one that outlives the list keeps no pointer to it,
  // and one freed by it does not reach back into it from its destructor. Clear has to run here
  // too: in the base destructor the Notify override would no longer be called.
  for (int i = 0; i < Count(); ++i) {
    TAttrSelectionContext* column = Item(i);
    if (column == nullptr) continue;
    column->Index = 0;
    column->source_ = nullptr;
    column->list_ = nullptr;
  }
  Clear();
}

void TASCList::Notify(void* item, TListNotification action) {
  Changed = true;
  // A column that leaves the list by any way no longer refers to it (before an owning list frees
  // it).
  if (action != lnAdded && item != nullptr) {
    auto* column = ItemAs<TAttrSelectionContext>(item);
    // A column that has already joined another list, or was unlinked by its caller, must not have
    // its new state wiped by the old list.
    if (column->list_ == this) {
      column->list_ = nullptr;
      column->Index = 0;
    }
  }
  TObjList::Notify(item, action);
}

// Either the list's own flag or that of a single column is enough, since column setters mark only
// the column and never the list.
bool TASCList::IsChanged() const {
  if (Changed) return true;
  for (int i = 0; i < Count(); ++i) {
    const TAttrSelectionContext* column = Item(i);
    if (column != nullptr && column->Changed) return true;
  }
  return false;
}

void TASCList::AddContext(TAttrSelectionContext* column) {
  // The first empty place is reused before the list grows. With places A, nil, C a new column
  // takes place 1 and gets Index 2, while A and C keep 1 and 3.
  int place = IndexOf(nullptr);
  if (place < 0) {
    place = Add(column);
  } else {
    Put(place, column);
  }
  column->list_ = this;
  column->Index = place + 1;
  Changed = true;
}

void TASCList::RemoveContext(TAttrSelectionContext* column) {
  const int place = IndexOf(column);
  if (place < 0) return;
  // The links are cut first because an owning list frees the column during Put, after which it
  // must not be touched. The place stays behind as nil, so the other columns keep their Index.
  column->Index = 0;
  column->list_ = nullptr;
  column->source_ = nullptr;
  // An owning list frees the column here.
  Put(place, nullptr);
  Changed = true;
}

void TASCList::SetAllChanged(bool value) {
  Changed = value;
  for (int i = 0; i < Count(); ++i)
    if (TAttrSelectionContext* column = Item(i)) column->Changed = value;
}

void TASCList::SaveToRecord(TObjMaker& record) const {
  for (int i = 0; i < Count(); ++i) {
    const TAttrSelectionContext* column = Item(i);
    if (column == nullptr) continue;
    // The entry number is the place plus one, and empty places are skipped: columns at places 0
    // and 2 go to entries 1 and 3, and loading restores the same gap.
    TMakerLevel level(record, i + 1);
    column->SaveToRecord(record);
  }
}

void TASCList::LoadFromRecord(const TObjMaker& record, TCustomDataSource* source) {
  // RemoveContext is needed before Clear because Notify does not reset source_; a column that
  // survives the removal would otherwise still name its old source.
  for (int i = Count() - 1; i >= 0; --i)
    if (TAttrSelectionContext* column = Item(i)) RemoveContext(column);
  Clear();
  // The record is read through a cursor of its own: the caller's stays where it stands.
  TObjMaker cursor(record.Obj(), false);
  cursor.SetBaseRoute(record.CurrentRoute());
  // Going from the highest entry down, EnsureCount grows the list to its full length at the first
  // filled entry, and later entries fall into places that already exist.
  for (int32_t i = cursor.Count(0); i >= 1; --i) {
    if (cursor.GetCell(i) == nullptr) continue;
    // Created without a source so that the constructor does not enter it into a list; AddContext
    // would choose the first free place instead of the one the entry number gives.
    auto column = std::make_unique<TAttrSelectionContext>(nullptr, nullptr);
    {
      TMakerLevel level(cursor, i);
      column->LoadFromRecord(cursor);
    }
    EnsureCount(i);
    TAttrSelectionContext* added = column.release();
    Put(i - 1, added);
    added->list_ = this;
    added->source_ = source;
    // The entry number overrides the Index read from field 2, so Index and place agree even if the
    // record says otherwise.
    added->Index = i;
  }
  Changed = true;
}

// --- TDSAttrOption ---

void TDSAttrOption::MarkOwner() {
  if (owner_ != nullptr) owner_->Changed = true;
}

void TDSAttrOption::SetMustInit(bool value) {
  must_init_ = value;
  MarkOwner();
}

void TDSAttrOption::SetDefaultValue(std::unique_ptr<TAtomValue> value) {
  default_value_ = std::move(value);
  MarkOwner();
}

void TDSAttrOption::SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr) {
  attr_addr_ = std::move(addr);
  MarkOwner();
}

void TDSAttrOption::SetNoLinkInit(bool value) {
  no_link_init_ = value;
  MarkOwner();
}

// The copy has no owner until it is added to a set, so changing it does not mark the set it was
// copied from.
std::unique_ptr<TDSAttrOption> TDSAttrOption::Clone() const {
  auto copy = std::make_unique<TDSAttrOption>();
  copy->must_init_ = must_init_;
  copy->default_value_ = TAtomValue::Clone(default_value_.get());
  copy->attr_addr_ = CopyAddr(attr_addr_.get());
  copy->no_link_init_ = no_link_init_;
  return copy;
}

void TDSAttrOption::LoadFromRecord(const TObjMaker& record) {
  // All fields are read into locals first, so an error while reading leaves the option unchanged.
  auto addr = FieldValue<TOMAttrAddr>(record, 1);
  const bool must_init = record.GetBool(2);
  auto default_value = CellToAtomValue(record.GetCell(3));
  const bool no_link_init = record.GetBool(4);
  attr_addr_ = std::move(addr);
  must_init_ = must_init;
  default_value_ = std::move(default_value);
  no_link_init_ = no_link_init;
  MarkOwner();
}

void TDSAttrOption::SaveToRecord(TObjMaker& record) const {
  PutValueField(record, 1, attr_addr_.get());
  record.PutBool(2, must_init_);
  if (default_value_ != nullptr) record.PutCell(3, AtomValueToCell(default_value_.get()).release());
  if (no_link_init_) record.PutBool(4, true);
}

// --- TDSAttrOptions ---

void TDSAttrOptions::Add(std::unique_ptr<TDSAttrOption> option) {
  option->owner_ = this;
  items_.Add(option.release());
  Changed = true;
}

void TDSAttrOptions::Remove(TDSAttrOption* option) {
  if (items_.Remove(option) >= 0) Changed = true;
}

// Addresses are compared by value and the first match wins; Add does not look for duplicates.
// Options with an invalid address are passed over. A set whose class is still 0 raises an error
// instead of returning nil.
TDSAttrOption* TDSAttrOptions::Find(const TOMAttrAddr& addr) const {
  if (class_id_ == 0) RaiseError("Класс не передан");
  for (int i = 0; i < Count(); ++i) {
    TDSAttrOption* option = Item(i);
    if (IsValidAddr(option->AttrAddr()) && CustomValuesEqual(option->AttrAddr(), &addr)) return option;
  }
  return nullptr;
}

void TDSAttrOptions::Assign(const TDSAttrOptions& other) {
  // Assigning a set to itself would empty it, because the list is cleared before the copying
  // starts.
  if (&other == this) return;
  items_.Clear();
  // The class is copied directly, without Retarget, since the copied addresses already belong with
  // it.
  class_id_ = other.class_id_;
  for (int i = 0; i < other.Count(); ++i) Add(other.Item(i)->Clone());
  Changed = true;
}

std::unique_ptr<TDSAttrOptions> TDSAttrOptions::Clone() const {
  auto copy = std::make_unique<TDSAttrOptions>();
  copy->Assign(*this);
  return copy;
}

void TDSAttrOptions::LoadFromRecord(const TObjMaker& record) {
  TObjMaker cursor(record.Obj(), false);
  cursor.SetBaseRoute(record.CurrentRoute());
  // Read whole before the list changes, so that a damaged record leaves the options as they were.
  TObjList loaded{okObject};
  for (int32_t i = 1; i <= cursor.Count(0); ++i) {
    // An empty entry still yields a default option, so later options keep their order and
    // position.
    auto option = std::make_unique<TDSAttrOption>();
    if (cursor.GetCell(i) != nullptr) {
      TMakerLevel level(cursor, i);
      option->LoadFromRecord(cursor);
    }
    loaded.Add(option.release());
  }
  items_.Clear();
  while (loaded.Count() > 0) {
    auto* option = ItemAs<TDSAttrOption>(loaded.ExtractAt(0));
    option->owner_ = this;
    items_.Add(option);
  }
  // Cleared before Retarget, so after a load the flag is set only if fitting the addresses to the
  // class replaced or removed something.
  Changed = false;
  Retarget();
}

void TDSAttrOptions::SaveToRecord(TObjMaker& record) const {
  for (int i = 0; i < Count(); ++i) {
    TMakerLevel level(record, i + 1);
    Item(i)->SaveToRecord(record);
  }
}

void TDSAttrOptions::SetClass(int32_t class_id) {
  if (class_id_ == class_id) return;
  class_id_ = class_id;
  Retarget();
}

void TDSAttrOptions::Retarget() {
  const std::unique_ptr<TOMTypeAddr> type_addr = TOMTypeAddr::CreateFor(class_id_);
  // Runs from the end because Delete shifts the later options down: after deleting index 1 of
  // three, the former index 2 sits at 1 and has already been handled.
  for (int i = Count() - 1; i >= 0; --i) {
    TDSAttrOption* option = Item(i);
    if (!IsValidAddr(option->AttrAddr())) continue;
    std::unique_ptr<TOMAttrAddr> retargeted = RetargetAttrAddr(*option->AttrAddr(), *type_addr);
    // No result means there is nothing to replace, and the option keeps its present address.
    if (retargeted == nullptr) continue;
    if (retargeted->StepCount() > 0) {
      // The class reaches the attribute only through a path: the option no longer applies.
      items_.Delete(i);
    } else {
      option->attr_addr_ = std::move(retargeted);
    }
    Changed = true;
  }
}

// --- TDSAttrProp, TDSSortingProps ---

void TDSAttrProp::SetAllowed(bool value) {
  if (allowed_ == value) return;
  allowed_ = value;
  if (Owner != nullptr) Owner->Changed = true;
}

void TDSSortingProps::SetAllowDynamic(bool value) {
  if (allow_dynamic_ == value) return;
  allow_dynamic_ = value;
  Changed = true;
}

void TDSSortingProps::SetFilterKey(std::unique_ptr<TOMAttrAddr> addr) {
  filter_key_ = std::move(addr);
  Changed = true;
}

void TDSSortingProps::SetDefaultSortAttr(std::unique_ptr<TOMAttrAddr> addr) {
  default_sort_attr_ = std::move(addr);
  Changed = true;
}

void TDSSortingProps::Assign(const TDSSortingProps& other) {
  if (&other == this) return;
  Clear();
  filter_key_ = CopyAddr(other.filter_key_.get());
  default_sort_attr_ = CopyAddr(other.default_sort_attr_.get());
  allow_dynamic_ = other.allow_dynamic_;
  for (int i = 0; i < other.AttrCount(); ++i) {
    const TDSAttrProp* source = other.Attr(i);
    // FindOrAdd dereferences nothing nil here as long as each entry has an address, which both
    // FindOrAdd and LoadFromRecord see to. Repeated addresses merge into one entry, and the last
    // Allowed value stays.
    TDSAttrProp* prop = FindOrAdd(*source->AttrAddr);
    prop->allowed_ = source->Allowed();
  }
  Changed = true;
}

std::unique_ptr<TDSSortingProps> TDSSortingProps::Clone() const {
  auto copy = std::make_unique<TDSSortingProps>();
  copy->Assign(*this);
  return copy;
}

// Leaves allow_dynamic_ and Changed alone; Assign and LoadFromRecord set them afterwards.
void TDSSortingProps::Clear() {
  attrs_.reset();
  filter_key_.reset();
  default_sort_attr_.reset();
}

int TDSSortingProps::IndexOf(const TOMAttrAddr& addr) const {
  for (int i = 0; i < AttrCount(); ++i)
    if (CustomValuesEqual(Attr(i)->AttrAddr.get(), &addr)) return i;
  return -1;
}

// The returned entry belongs to this object and lives until Clear or a reload. Adding one does not
// raise Changed; a later SetAllowed that alters the value does.
TDSAttrProp* TDSSortingProps::FindOrAdd(const TOMAttrAddr& addr) {
  const int place = IndexOf(addr);
  if (place >= 0) return Attr(place);
  if (attrs_ == nullptr) attrs_ = std::make_unique<TObjList>(okObject);
  auto prop = std::make_unique<TDSAttrProp>();
  prop->Owner = this;
  prop->AttrAddr = addr.Clone();
  TDSAttrProp* added = prop.get();
  attrs_->Add(prop.release());
  return added;
}

void TDSSortingProps::LoadFromRecord(const TObjMaker& record) {
  TObjMaker cursor(record.Obj(), false);
  cursor.SetBaseRoute(record.CurrentRoute());
  auto default_sort = FieldValue<TOMAttrAddr>(cursor, 1);
  auto filter_key = FieldValue<TOMAttrAddr>(cursor, 2);
  const bool allow_dynamic = cursor.GetBool(3);
  auto attrs = std::make_unique<TObjList>(okObject);
  {
    TMakerLevel level(cursor, 4);
    for (int32_t i = 1; i <= cursor.Count(0); ++i) {
      if (cursor.GetCell(i) == nullptr) continue;
      TMakerLevel entry(cursor, i);
      auto addr = FieldValue<TOMAttrAddr>(cursor, 1);
      // Entries without an address are dropped and the rest close up: entries 1 and 3 become
      // positions 0 and 1, and are saved next time as 1 and 2.
      if (addr == nullptr) continue;
      auto prop = std::make_unique<TDSAttrProp>();
      prop->Owner = this;
      prop->AttrAddr = std::move(addr);
      prop->allowed_ = cursor.GetBool(2);
      attrs->Add(prop.release());
    }
  }
  // Only now are the old settings dropped, when the whole record has been read. The two setters
  // that follow also raise Changed, so a load leaves it set.
  Clear();
  SetDefaultSortAttr(std::move(default_sort));
  SetFilterKey(std::move(filter_key));
  allow_dynamic_ = allow_dynamic;
  attrs_ = std::move(attrs);
}

// Unlike the attribute options, an address that now runs through a path is kept, no entry is
// removed and Changed is not touched.
void TDSSortingProps::Retarget(const TOMTypeAddr& type_addr) {
  auto retarget = [&type_addr](std::unique_ptr<TOMAttrAddr>& addr) {
    if (addr == nullptr) return;
    if (std::unique_ptr<TOMAttrAddr> retargeted = RetargetAttrAddr(*addr, type_addr)) addr = std::move(retargeted);
  };
  retarget(filter_key_);
  retarget(default_sort_attr_);
  for (int i = 0; i < AttrCount(); ++i) retarget(Attr(i)->AttrAddr);
}

void TDSSortingProps::SaveToRecord(TObjMaker& record) const {
  PutValueField(record, 1, default_sort_attr_.get());
  PutValueField(record, 2, filter_key_.get());
  record.PutBool(3, allow_dynamic_);
  if (attrs_ == nullptr) return;
  TMakerLevel level(record, 4);
  for (int i = 0; i < AttrCount(); ++i) {
    const TDSAttrProp* prop = Attr(i);
    TMakerLevel entry(record, i + 1);
    PutValueField(record, 1, prop->AttrAddr.get());
    record.PutBool(2, prop->Allowed());
  }
}

}  // namespace qx
