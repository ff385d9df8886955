// The server half's list access, filters, cursor, windows and pages, and the group's page writing.
#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <optional>

#include "engine/data/data_engine.h"
#include "engine/functionals/func_services.h"
#include "engine/functionals/outgoing_base.h"
#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/sortings.h"
#include "metaedit/persist/attr_paths.h"
#include "model/declared/declaration.h"
#include "model/om/om_data_reader.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "model/om/om_vars.h"
#include "model/session/transaction_engine.h"
#include "model/transactions/actions.h"
#include "model/values/list_values.h"
#include "model/values/session_context.h"
#include "model/values/values.h"
#include "platform/scope_close.h"
#include "runtime/dataread/data_formula.h"
#include "runtime/dataread/ref_choice.h"
#include "runtime/dataread/seance.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/datasource/srv_helpers.h"
#include "storage/obj_service.h"

namespace qx {

using namespace srv_detail;

namespace {

// Equality and the other operators do not count here, so NarrowRange leaves them in the filter to
// be tested element by element. A null item gives false, which covers an operand without a parent.
bool IsComparison(const TCustomFormulaItem* item) {
  if (item == nullptr || item->Op == nullptr) return false;
  const int32_t code = item->Op->Opcode;
  return code == afoGreater || code == afoLess || code == afoGreaterEqual || code == afoLessEqual;
}

// Turns a comparison round for a key that stands on its right side: 5 < key is read as key > 5.
// The default stands for afoLessEqual, so the caller must have passed the item through
// IsComparison first.
int32_t Mirrored(int32_t code) {
  switch (code) {
    case afoGreater: return afoLess;
    case afoLess: return afoGreater;
    case afoGreaterEqual: return afoLessEqual;
    default: return afoGreaterEqual;
  }
}

// One counter for the groups of the whole process. It is incremented before use, so the first
// number handed out is 1.
std::atomic<int32_t> page_seq{0};

}  // namespace

// --- helpers ---

uint32_t TSrvDataSource::ObjectStamp(uint32_t ido) const {
  // The result 0 means that no stamp is known: no object, or a stored header that could not be
  // read. RefreshIfChanged relies on this and does not compare rows recorded with 0.
  if (ido == 0) return 0;
  uint8_t header[kObjHeaderSize];
  if (!ReadStoredHeader(CurrentState(), ido, header)) return 0;
  return StoredHeaderStamp(header);
}

// The filter keeps a raw pointer to this source and a callback that captures it, so it must not
// outlive the source. The callback evaluates operands through FilterValue, against the object
// bound in FilterObject at that moment.
std::unique_ptr<TDSFilter> TSrvDataSource::NewFilter() {
  auto filter = std::make_unique<TDSFilter>();
  filter->SetClassAddr(ClassAddr() != nullptr ? ClassAddr()->Clone() : nullptr);
  filter->Vars = Vars();
  filter->Owner = this;
  filter->ReadValue = [this](const TOMAddr& addr, int32_t out_func) { return FilterValue(addr, out_func); };
  return filter;
}

// The formula is loaded on first use and kept. It is stored after LoadFromRecord has succeeded, so
// a load that throws leaves the member null and the next call tries again.
TDSFilter& TSrvDataSource::UserFilter() {
  if (user_filter_formula_ == nullptr) {
    std::unique_ptr<TDSFilter> filter = NewFilter();
    filter->LoadFromRecord(Maker().GetCell(dsfUserFilter));
    user_filter_formula_ = std::move(filter);
  }
  return *user_filter_formula_;
}

// --- finding and opening the list ---

void TSrvDataSource::FindList(const TOMAttrAddr* key_attr, TFoundList& result, uint32_t parts) {
  // The list is looked for in three places in turn: the active master link when its reference is
  // backward, then the first master link with a multi-valued reference, then the super object's
  // list of the class. If none of them gives a link, the call raises an error.
  result = TFoundList();
  TDSLink* link = ActiveMasterLink();
  TOMAttr* master_ref = link != nullptr ? AttrOf(link->MasterRefAddr()) : nullptr;
  if (master_ref == nullptr || !master_ref->IsBackward()) {
    link = nullptr;
    for (int i = 0; i < MasterLinks().Count() && link == nullptr; ++i) {
      TOMAttr* attr = AttrOf(MasterLinks().Link(i)->MasterRefAddr());
      if (attr != nullptr && attr->Decl->IsMulti()) link = MasterLinks().Link(i);
    }
  }
  if (link == nullptr && IsValidAddr(ClassAddr())) {
    // The super object's list of every object of the class.
    TType* own = TypeByIDOrNil(ClassAddr()->IDT);
    // The link to the super object is put together from both ends: the class's own reference to it
    // becomes the slave side, the opposite attribute the master side, and the super object's
    // address the key.
    TAttr* super_ref = own != nullptr ? own->SuperObjectAttr() : nullptr;
    if (super_ref != nullptr) {
      TType* opposite_type = nullptr;
      TAttr* opposite = RequireMetaConstructor().GetOppositeAttr(own, super_ref->IDA, opposite_type);
      link = NewLink();
      auto master_addr = TOMAttrAddr::CreateFor(opposite_type->IDT, opposite->IDA, 0);
      auto slave_addr = TOMAttrAddr::CreateFor(own->IDT, super_ref->IDA, 0);
      link->SetMasterRefAddr(master_addr.get());
      link->SetSlaveRefAddr(slave_addr.get());
      link->SetMasterKey(TOMDObjAddr::CreateWithDataAddr(FuncServices().SuperObjectAddr()));
    }
  }
  if (link == nullptr) RaiseError("Не удалось получить список объектов");
  // The link chosen becomes the active one even when its key turns out to be invalid below, so the
  // next search starts from it.
  if (ActiveMasterLink() != link) SetActiveMasterLink(link);
  const auto* key = dynamic_cast<const TOMDObjAddr*>(link->GetMasterKey());
  // Without a master object there is no owner to read a list from. The caller gets at most the
  // link, OpenList then leaves list_ null, and since list_owner_ stays null too, the next opening
  // searches again.
  if (!IsValidAddr(key)) {
    if ((parts & kListLink) != 0) result.Link = link;
    return;
  }
  try {
    const TOMAttrAddr* ref_addr = link->MasterRefAddr();
    TAttr* ref_decl = DeclOf(ref_addr);
    std::unique_ptr<TAtomPath> path;
    std::unique_ptr<TOMAttrAddr> sort_key;
    const TOMAttrAddr* filter_key = sorting_props_->FilterKey();
    // A requested sort key or a filter key calls for a separate sorting attribute of the owner,
    // which then replaces the plain reference as the path of the list.
    if (IsValidAddr(key_attr) || IsValidAddr(filter_key)) {
      TType* owner_type = ref_addr != nullptr ? TypeByIDOrNil(ref_addr->IDT) : nullptr;
      TAttr* key_decl = DeclOf(key_attr);
      TAttr* filter_decl = DeclOf(filter_key);
      TAttr* sorting = nullptr;
      if (owner_type != nullptr && ref_decl != nullptr && (key_decl != nullptr || filter_decl != nullptr))
        sorting = FindSortingAttr(owner_type, ref_decl, filter_decl, key_decl);
      if (sorting != nullptr) {
        path = std::make_unique<TAtomPath>();
        path->AddStepOf(static_cast<uint32_t>(sorting->IDA), 0);
        if (IsValidAddr(key_attr)) sort_key = std::unique_ptr<TOMAttrAddr>(key_attr->Clone());
      } else if (IsValidAddr(filter_key)) {
        RaiseErrorFmt("Не удалось получить список с заданным фильтром по \"%s\"",
                      filter_decl != nullptr ? filter_decl->FullName() : filter_key->AsText());
      }
    }
    if (path == nullptr) path = OMAddrToAtomPath(*ref_addr);
    if (sort_key == nullptr && ref_decl != nullptr && ref_decl->AType != nullptr) {
      // The key of the listed objects the list itself is ordered by, when it has one.
      TType* owner_type = TypeByIDOrNil(ref_addr->IDT);
      const int32_t key_ida = owner_type != nullptr ? ListKeyAttr(owner_type, ref_decl->IDA) : 0;
      if (key_ida != 0) sort_key = TOMAttrAddr::CreateFor(ref_decl->AType->IDT, key_ida, 0);
    }
    if ((parts & kListOwner) != 0) result.Owner = CloneDataAddr(key->HeldDataAddr());
    // The path is derived from sort_key before the next line moves the key away, so these two
    // steps cannot change places.
    if (sort_key != nullptr && (parts & kListSortKeyPath) != 0) result.SortKeyPath = OMAddrToAtomPath(*sort_key);
    if ((parts & kListSortKeyAttr) != 0) result.SortKeyAttr = std::move(sort_key);
    if ((parts & kListPath) != 0) result.Path = std::move(path);
    if ((parts & kListLink) != 0) result.Link = link;
  } catch (...) {
    // Parts already handed over are dropped, so a failed search never leaves the caller an owner
    // without its path.
    result = TFoundList();
    throw;
  }
}

// Tells whether the list to open is a sorting not built yet although its base list has elements.
// An empty base list needs no build, because the empty sorting already matches it. Paths of more
// than one step are not considered.
bool TSrvDataSource::SortingNeedsBuild(TStructVal& owner) {
  if (list_path_ == nullptr || list_path_->StepCount() != 1) return false;
  TType* type = owner.Type();
  const int32_t ida = static_cast<int32_t>(list_path_->StepAttr(1));
  TAttr* attr = type != nullptr ? owner.AttrByID(ida) : nullptr;
  if (attr == nullptr || !TMetaConstructor::IsSortingAttr(attr)) return false;
  // No value yet: the cell is absent (0) or holds none (2), as a new owner's list that was never built.
  const uint8_t state = owner.AttrValueState(ida, list_path_->StepElement(1));
  if (state != 0 && state != 2) return false;
  TAttr* base = RequireMetaConstructor().GetBackAttr(type, ida);
  if (base == nullptr) return false;
  std::unique_ptr<TCustomVal> base_value = owner.ReadAttr(base->IDA, 0);
  const auto* base_list = dynamic_cast<const TListVal*>(base_value.get());
  const bool has_elements = base_list != nullptr && base_list->Count() > 0;
  // The base list was read for its count alone. It is released here, before base_value destroys it
  // at the end of the function.
  if (auto* list = dynamic_cast<TListVal*>(base_value.get())) list->Release();
  return has_elements;
}

// Openings nest: the first one finds and reads the list, places it and narrows its range, and the
// inner ones just raise the count. A nested call therefore ignores its position argument and
// leaves the list where it stands.
void TSrvDataSource::OpenList(bool position) {
  RequireList();
  if (open_count_ == 0) {
    if (list_ != nullptr) RaiseError("Список уже открыт!");
    // The owner, path and sort key are kept between openings and searched for again when
    // list_owner_ is null. The owner is assigned first, after FindList has returned without an
    // error.
    if (list_owner_ == nullptr) {
      TFoundList found;
      FindList(SortingAttr(), found, kListAllParts);
      list_owner_ = std::move(found.Owner);
      list_path_ = std::move(found.Path);
      sort_key_path_ = std::move(found.SortKeyPath);
      list_link_ = found.Link;
      Selection().SetListSortAttr(std::move(found.SortKeyAttr));
    }
    if (list_owner_ != nullptr && list_owner_->ObjectID() != 0 && list_path_ != nullptr) {
      if (owner_value_ != nullptr) RaiseError("FObjListPnt <> nil");
      try {
        owner_value_ = TStructVal::CreateFor(*list_owner_);
        // The stamps of the owner and of an outer list are taken again at each first opening.
        // RefreshIfChanged opens the list for this effect and compares the values before and
        // after.
        owner_stamp_ = ObjectStamp(list_owner_->ObjectID());
        // The build needs a write block, so it is queued here while reading goes on with the list
        // as it is. Joining the pending sources gets this source another page. Once lists_built_
        // is set, nothing more is queued from here.
        if (!lists_built_ && SortingNeedsBuild(*owner_value_)) {
          QueueBuild(*list_owner_, *list_path_);
          if (TDSSrvGroup* group = SrvGroup()) group->JoinPending(this);
        }
        if (list_path_->StepCount() == 1) {
          list_holder_ = owner_value_->ReadAttr(static_cast<int32_t>(list_path_->StepAttr(1)), list_path_->StepElement(1));
        } else {
          list_holder_ = ReadPathValue(*owner_value_, *list_path_, 0, nullptr, nullptr);
        }
        list_ = dynamic_cast<TListVal*>(list_holder_.get());
        const auto* outer = dynamic_cast<const TOuterListVal*>(list_);
        list_stamp_ = outer != nullptr ? ObjectStamp(outer->ListID) : 0;
      } catch (...) {
        // list_ points into list_holder_, so it is cleared first. The count has not been raised
        // yet, so a failed read leaves the source as closed as before.
        list_ = nullptr;
        list_holder_.reset();
        owner_value_.reset();
        throw;
      }
    }
  }
  // Counted even when there is no list, because the caller's CloseList has to match this call in
  // that case as well.
  ++open_count_;
  if (open_count_ != 1 || list_ == nullptr) return;
  try {
    if (position) {
      Lock();
      try {
        // A reversed view begins at the last element. That place stands when there is no valid
        // current object to look for.
        if (direction_ < 0 && list_->Count() > 0) list_->Last();
        PositionAtCurrent();
      } catch (const std::exception&) {
        // The list stays where it is.
      }
      Unlock();
    }
    NarrowRange();
  } catch (...) {
    // The count is already raised at this point, so CloseList takes it back and drops the list.
    // TOpenListBlock depends on this: when its constructor throws, its destructor does not run.
    CloseList();
    throw;
  }
}

void TSrvDataSource::CloseList() {
  RequireList();
  if (open_count_ <= 0) RaiseError("Список не был открыт");
  if (--open_count_ > 0) return;
  // The range holds for one opening. NarrowRange switched off the comparisons that the range stood
  // in for, so the filter is enabled again from its root before the positions lose their meaning.
  if ((filter_kinds_ & kFilterRange) != 0) {
    filter_kinds_ &= ~kFilterRange;
    if (user_filter_formula_ != nullptr && user_filter_formula_->Root() != nullptr)
      static_cast<TDataFormulaItem*>(user_filter_formula_->Root())->SetEnabled(true);
  }
  // The order runs from the inside out: the list is released while it still exists, then its
  // holder goes, and the owner value it was read from goes last.
  if (list_ != nullptr) list_->Release();
  list_ = nullptr;
  list_holder_.reset();
  owner_value_.reset();
}

TOpenListBlock::TOpenListBlock(TSrvDataSource& source, bool position)
    : source_(source), exceptions_(ExceptionsInFlight()) {
  source_.OpenList(position);
}

// The destructor may throw, so a failure of CloseList on a normal exit can reach the caller. The
// count of exceptions taken at construction tells an unwinding exit apart, where a second
// exception would end the program and the error is logged instead.
TOpenListBlock::~TOpenListBlock() noexcept(false) {
  CloseOnScopeExit(
      exceptions_, [this] { source_.CloseList(); },
      [](const std::exception& e) { ServerDSLog().WriteFmt("CloseList при выходе по ошибке: %s", e.what()); });
}

void TSrvDataSource::PositionAtCurrent() {
  const TOMDObjAddr* current = CurrentObject();
  if (!IsValidAddr(current) || Locate(current, pages_.PlaceOf(*current))) return;
  const int32_t rows = static_cast<int32_t>(pages_.PageObjects().size());
  if (rows == 0 || pages_.LastSelection() == nullptr) return;
  const int32_t cursor = pages_.LastSelection()->CurrentRow;
  for (int32_t distance = 1; distance < rows; ++distance) {
    for (const int32_t row : {cursor + distance, cursor - distance}) {
      if (row < 0 || row >= rows) continue;
      const TSelectionRecord& record = pages_.PageObjects()[static_cast<size_t>(row)];
      if (IsValidAddr(record.Object.get()) && Locate(record.Object.get(), record.Place)) return;
    }
  }
}

TListVersion TSrvDataSource::ListVersion() const {
  TListVersion version;
  if (list_ == nullptr || owner_stamp_ == 0 || list_owner_ == nullptr) return version;
  version.Owner = list_owner_->ObjectID();
  version.OwnerStamp = owner_stamp_;
  version.ListStamp = list_stamp_;
  version.Count = list_->Count();
  return version;
}

bool TSrvDataSource::Locate(const TOMDObjAddr* addr, int32_t place) {
  if (!IsValidAddr(addr) || list_ == nullptr) return false;
  // The list the place was taken in still stands: the element there is checked, which is far
  // cheaper than the key search below.
  if (place >= 0 && place < list_->Count() && pages_.PlacesHold()) {
    list_->SetPosition(place);
    const TAtomDataAddr* element = ElementAddr();
    if (element != nullptr && element->Equals(addr->HeldDataAddr())) return true;
  }
  std::unique_ptr<TCustomVal> key;
  if (sort_key_path_ != nullptr) {
    std::unique_ptr<TStructVal> object = TStructVal::CreateFor(*addr->HeldDataAddr());
    key = ReadPathValue(*object, *sort_key_path_, 0, nullptr, nullptr);
  }
  const bool found = list_->Locate(0, ValAtom(key.get()), addr->HeldDataAddr());
  if (!found) list_->SetPosition(0);
  return found;
}

// The result belongs to the list's current element. Callers that move the list and still need the
// address take a copy with AddrCopy first. It is null when the list is closed or stands off its
// elements.
const TAtomDataAddr* TSrvDataSource::ElementAddr() const {
  if (list_ == nullptr || !list_->OnElement()) return nullptr;
  return dynamic_cast<const TAtomDataAddr*>(list_->CurrentValue());
}

// The range is half open: with range_low_ 1 and range_high_ 3, positions 1 and 2 are inside.
// Without kFilterRange any element is in range.
bool TSrvDataSource::InRange() const {
  if (list_ == nullptr || !list_->OnElement()) return false;
  if ((filter_kinds_ & kFilterRange) == 0) return true;
  const int32_t position = list_->Position();
  return position >= range_low_ && position < range_high_;
}

// Here dir is a direction in the view, and direction_ turns it into one of the list: a step
// forward in a reversed view goes back in the list. A step cut short by the end of the list gives
// false, which ends the callers' loops.
bool TSrvDataSource::StepList(int32_t dir) {
  if (list_ == nullptr || list_->Count() == 0) return false;
  const int32_t step = dir * direction_;
  return list_->MoveBy(step) == step;
}

bool TSrvDataSource::AcceptsElement(bool filters) {
  const TAtomDataAddr* element = ElementAddr();
  if (element == nullptr) return false;
  if (!filters) return true;
  // The object under modification passes whatever the filters say, so its row stays while its
  // values do not meet them. Step tests InRange separately, before this exception can apply.
  if (modification_.Object() != nullptr && modification_.Object()->HeldDataAddr() != nullptr &&
      modification_.Object()->HeldDataAddr()->ObjectID() == element->ObjectID())
    return true;
  std::unique_ptr<TStructVal> value = TStructVal::CreateFor(*element);
  return Accepts(*value);
}

// Turns the user filter's bounds on the sort key into a range of list positions, so that these
// comparisons need no reading of each object. With keys 10, 20, 30, 40 and the filter key >= 20
// and key < 40, low becomes 1, high becomes 2, and the range is stored as 1 to 3, its end
// excluded.
void TSrvDataSource::NarrowRange() {
  // A range found by an earlier opening is found again.
  if ((filter_kinds_ & kFilterRange) != 0) filter_kinds_ &= ~kFilterRange;
  // Positions follow the keys in a list ordered by a key, so without a sort key path there is
  // nothing to narrow and the whole filter is tested on each object.
  if (!FiltersActive() || (filter_kinds_ & kFilterUser) == 0 || sort_key_path_ == nullptr || list_ == nullptr ||
      list_->Count() == 0 || !IsValidAddr(ClassAddr()))
    return;
  TDSFilter& filter = UserFilter();
  auto* root = static_cast<TDataFormulaItem*>(filter.Root());
  if (root == nullptr) return;
  const int32_t count = list_->Count();
  const std::unique_ptr<TOMAttrAddr> key = AtomPathToAttrAddr(ClassAddr()->IDT, *sort_key_path_);
  int32_t low = 0;
  int32_t high = count - 1;
  const int32_t remembered = list_->Position();
  bool counted = false;
  auto restore = [&] {
    // The searches below move the list, so the earlier position is put back, drawn into the range
    // when it lies outside: position 0 with low 1 and high 2 becomes 1. In an empty range it goes
    // to low, cut to the last element.
    if (low != high || counted) list_->SetPosition(std::max(std::min(std::clamp(remembered, low, std::max(low, high)), count - 1), 0));
  };
  try {
    std::vector<TCustomFormulaItem*> items{root};
    while (!items.empty()) {
      TCustomFormulaItem* item = items.back();
      items.pop_back();
      if (item->Left() != nullptr) items.push_back(item->Left());
      if (item->Right() != nullptr) items.push_back(item->Right());
      auto* operand = dynamic_cast<TDataFormulaItem*>(item);
      if (operand == nullptr || operand->IsOperator || operand->Addr() == nullptr) continue;
      const auto* addr = dynamic_cast<const TOMAttrAddr*>(operand->Addr());
      TCustomFormulaItem* comparison = item->Parent();
      // The operand must be the very attribute the list is ordered by; positions say nothing about
      // bounds on other attributes.
      if (addr == nullptr || !addr->Equals(*key) || !IsComparison(comparison)) continue;
      // A bound may cut the list just when the whole formula requires it. Under an "or", an object
      // beyond the bound could still pass by the other branch, so any operator other than "and" on
      // the way up rules the comparison out.
      bool under_and = true;
      for (TCustomFormulaItem* up = comparison->Parent(); up != nullptr; up = up->Parent())
        under_and = under_and && up->Op != nullptr && up->Op->Opcode == afoAnd;
      if (!under_and) continue;
      int32_t code = comparison->Op->Opcode;
      TCustomFormulaItem* other_item = comparison->Left();
      // The code is brought to the form with the key on the left, and other_item becomes the side
      // that holds the bound.
      if (comparison->Right() == item) {
        code = Mirrored(code);
      } else {
        other_item = comparison->Right();
      }
      auto* other = dynamic_cast<TDataFormulaItem*>(other_item);
      if (other == nullptr) continue;
      if (other->Addr() != nullptr) {
        std::unique_ptr<TStructVal> current;
        if (const TAtomDataAddr* element = ElementAddr()) current = TStructVal::CreateFor(*element);
        FilterObject = current.get();
        other->SetValue(FilterValue(*other->Addr(), other->OutFunc));
        // FilterObject points to the local value current, so it is cleared before that value is
        // destroyed. The catch below does the same when FilterValue throws.
        FilterObject = nullptr;
      }
      const TAtomValue* bound = other->Value();
      if (bound == nullptr) continue;
      const bool lower = code == afoGreater || code == afoGreaterEqual;
      // Each comparison has its own way of searching, since a strict bound must leave out the
      // elements equal to it and a non-strict one must keep them. A lower bound uses the place
      // found as the first position of the range, an upper bound as the last.
      const int32_t mode = code == afoGreater ? 3 : code == afoLess ? 2 : code == afoGreaterEqual ? 0 : 1;
      list_->Locate(mode, bound, nullptr);
      int32_t position = list_->Position();
      // Several bounds intersect: the largest lower position and the smallest upper one win. If
      // they cross, low ends above high and InRange accepts no position.
      if (lower) {
        low = std::max(low, position);
      } else {
        // The place found holds the last key inside the bound unless every key lies beyond it: a
        // list stands at 0 then too, so the first key itself tells.
        if (position >= count) position = count - 1;
        if (position == 0) {
          list_->SetPosition(0);
          // With keys 10 and 20 and the bound key < 5, the first key fails the test, so position
          // becomes -1, high becomes -1 and range_high_ becomes 0: the range is empty.
          if (!TAtomValue::CompareOp(list_->CurrentKey(), code == afoLess ? coLess : coLessEqual, bound)) position = -1;
        }
        high = std::min(high, position);
      }
      // The range now answers for this comparison, so it is switched off in the formula until
      // CloseList or a later narrowing enables the filter again.
      static_cast<TDataFormulaItem*>(comparison)->SetEnabled(false);
      counted = true;
    }
  } catch (...) {
    FilterObject = nullptr;
    restore();
    throw;
  }
  if (counted) {
    filter_kinds_ |= kFilterRange;
    range_low_ = low;
    range_high_ = high + 1;
  } else {
    root->SetEnabled(true);
  }
  restore();
}

// Owner and path are copied, so a queued build does not depend on the list staying open. The two
// vectors run in parallel: entry i of one belongs to entry i of the other, and both must grow and
// shrink together.
void TSrvDataSource::QueueBuild(const TAtomDataAddr& owner, const TAtomPath& path) {
  queued_owners_.push_back(CloneDataAddr(&owner));
  auto copy = std::make_unique<TAtomPath>();
  for (int32_t i = 1; i <= path.StepCount(); ++i) copy->AddStep(path.Step(i));
  queued_paths_.push_back(std::move(copy));
}

void TSrvDataSource::RunQueuedBuilds() {
  if (queued_owners_.empty()) return;
  TModifyBlock write = WriteBlock();
  while (!queued_owners_.empty()) {
    TActionRecalc2 action;
    action.SetObject(std::move(queued_owners_.front()));
    action.SetPath(std::move(queued_paths_.front()));
    // The entry leaves both queues before it is executed, so a build that fails is not tried
    // again, while those behind it stay queued.
    queued_owners_.erase(queued_owners_.begin());
    queued_paths_.erase(queued_paths_.begin());
    // Nothing recomputed (no functional computes the list) counts as refused.
    if (!TransactionEngine()->ExecuteAction(action) || action.NotJournalled) RaiseError("Список не удалось построить");
    lists_built_ = true;
  }
}

// The current row's reader gets a wider query than the other rows' reader. The flag is cleared
// last, so if building a query throws, the next call repeats both.
void TSrvDataSource::UpdateReaders() {
  if (!readers_stale_) return;
  current_row_reader_->SetQuery(BuildQuery(1 | 2, ListLink()));
  row_reader_->SetQuery(BuildQuery(2, ListLink()));
  readers_stale_ = false;
}

// Gives each variable that refers to a global one its starting value: with InitMode 1 from the
// nearest master found depth first, otherwise or failing that from the global variables. A
// variable for which neither has a value keeps its own.
void TSrvDataSource::ResolveVariables() {
  TSCVarList* vars = Vars();
  if (vars != nullptr && OMGlobal() != nullptr) {
    for (int32_t i = 0; i < vars->Count(); ++i) {
      TOMVarAddr* addr = vars->AddrAt(i);
      if (addr == nullptr) continue;
      auto* ref = dynamic_cast<TOMRefVar*>(OMGlobal()->VarByAddr(*addr));
      if (ref == nullptr || ref->GlobalVarID == 0) continue;
      const std::unique_ptr<TOMVarAddr> target = TOMVarAddr::CreateFor(ref->GlobalVarID);
      TOMValue* value = nullptr;
      if (ref->InitMode == 1) {
        // Depth first through the masters.
        std::vector<TCustomDataSource*> seen{this};
        std::function<TOMValue*(TCustomDataSource*)> find = [&](TCustomDataSource* source) -> TOMValue* {
          for (int l = 0; l < source->MasterLinks().Count(); ++l) {
            TCustomDataSource* master = source->MasterLinks().Link(l)->Master();
            // Masters already visited are skipped, this source among them from the start, so links
            // that form a ring do not recurse without end.
            if (master == nullptr || std::find(seen.begin(), seen.end(), master) != seen.end()) continue;
            seen.push_back(master);
            if (master->Vars() != nullptr && master->Vars()->Contains(target.get())) return master->Vars()->GetValue(target.get());
            if (TOMValue* found = find(master)) return found;
          }
          return nullptr;
        };
        value = find(this);
      }
      if (value == nullptr && GlobalVars() != nullptr && GlobalVars()->Contains(target.get()))
        value = GlobalVars()->GetValue(target.get());
      if (value != nullptr) SetVarValue(*addr, *value);
    }
    vars->Flush();
  }
  vars_resolved_ = true;
}

// --- filters ---

bool TSrvDataSource::Accepts(TStructVal& object) {
  FiltersActive();
  // Puts the previous FilterObject back on every way out, early returns and exceptions included,
  // so a filter that runs inside another leaves the outer one its object.
  struct TBind {
    TStructVal*& slot;
    TStructVal* before;
    ~TBind() { slot = before; }
  } bind{FilterObject, FilterObject};
  FilterObject = &object;
  // The range is judged by the place where the list stands, not by the object passed in. While a
  // range is set, the object must therefore be the list's current element.
  if ((filter_kinds_ & kFilterRange) != 0 && list_ != nullptr && !InRange()) return false;
  if ((filter_kinds_ & kFilterType) != 0) {
    TType* type = object.Type();
    if (type == nullptr || filter_type_ == nullptr || !type->ISA(filter_type_)) return false;
  } else if ((filter_kinds_ & kFilterTag) != 0) {
    // Consulted when no type filter is set: the root tag of the object's address must match the
    // element of the slave reference. An object without an address, or a source without a list
    // link, is refused.
    const TDSLink* link = ListLink();
    const TAtomDataAddr* addr = object.Address();
    if (link == nullptr || addr == nullptr || addr->RootTag() != link->SlaveRefAddr()->Elem) return false;
  }
  if (UserFilterUsed() && !UserFilter().Matches()) return false;
  for (const auto& filter : source_filters_) {
    if (filter == nullptr) continue;
    TType* type = object.Type();
    TType* filter_class = filter->ClassAddr() != nullptr ? TypeByIDOrNil(filter->ClassAddr()->IDT) : nullptr;
    // A source filter made for a class also narrows the type: an object of another class is
    // refused before the formula runs on it.
    if (type == nullptr || (filter_class != nullptr && !type->ISA(filter_class))) return false;
    if (!filter->Matches()) return false;
  }
  if ((filter_kinds_ & kFilterOutside) != 0) {
    // The handlers get a pointer to a local query and answer by changing Accept, so they have to
    // finish before Emit returns. With no objection, the initial true stands.
    TOutsideFilterQuery query{&object, true};
    outside_filter_signal_->Emit(reinterpret_cast<intptr_t>(&query));
    return query.Accept;
  }
  return true;
}

bool TSrvDataSource::Accepts(const TAtomDataAddr& object) {
  std::unique_ptr<TStructVal> value = TStructVal::CreateFor(object);
  return Accepts(*value);
}

// --- the cursor ---

void TSrvDataSource::Move(int32_t kind, int32_t amount, bool keep_rows) {
  if (ModifyMode() != dmtNone) RaiseError("Перемещение при модификации недопустимо");
  switch (kind) {
    case 0: pages_.MoveBy(amount, keep_rows); break;
    case 1: {
      const TDSSelection* page = pages_.LastSelection();
      // A move by pages is a move by rows: -2 pages of 10 rows move by -20. The product is taken
      // in 64 bits because the amount comes from outside, and before the first page it is 0.
      pages_.MoveBy(int64_t{amount} * (page != nullptr ? page->RowCount : 0), keep_rows);
      break;
    }
    case 2: pages_.MoveToEnd(amount > 0); break;
    case 3: pages_.ScrollBy(amount); break;
    default: break;
  }
}

int32_t TSrvDataSource::ClampToList(int64_t n) const {
  // Amounts come from the peer; a step beyond the list's count only reaches its end.
  const int64_t limit = list_ != nullptr ? list_->Count() : 0;
  // The result depends on the open list: with 40 elements, 1000000 becomes 40, and with no list
  // any amount becomes 0. The bound also keeps std::abs in Step away from the smallest int32_t,
  // whose absolute value does not fit.
  return static_cast<int32_t>(std::clamp(n, -limit, limit));
}

void TSrvDataSource::Step(TStepRequest& request) {
  TOpenListBlock list(*this, false);
  {
    if (!Locate(request.Start, request.Start != nullptr ? pages_.PlaceOf(*request.Start) : -1))
      RaiseError("Не удалось спозиционироваться на объекте");
    const bool filters = FiltersActive();
    const int32_t amount = ClampToList(request.Amount);
    const int32_t dir = amount < 0 ? -1 : 1;
    int32_t steps = 0;
    std::unique_ptr<TOMDObjAddr> last;
    while (steps < std::abs(amount) && StepList(dir)) {
      if (!InRange() || !AcceptsElement(filters)) continue;
      ++steps;
      if ((request.Flags & kStepResult) != 0) last = AddrCopy(*ElementAddr());
    }
    if ((request.Flags & kStepResult) != 0) request.Result = std::move(last);
    if ((request.Flags & kStepCount) != 0) request.Amount = dir * steps;
  }
}

// --- pages ---

bool TSrvDataSource::CanBuildPage() const { return !IsLocked() && IsValidAddr(ClassAddr()); }

// --- report pages ---

void TSrvDataSource::WriteReportPage(const TOMDObjAddr& object, TCachedReader& cache) {
  TDSSelection& page = Selection();
  TDSSelectionRow& row = *page.Row(0);
  std::unique_ptr<TOMDObjAddr> addr = object.Clone();
  addr->TypeID = OMGlobal()->ObjectTypeID(*addr->HeldDataAddr());
  std::unique_ptr<TStructVal> value = TStructVal::CreateFor(*addr->HeldDataAddr());
  row.Values.reset();
  cache.Clear();
  ComputeColumns(*addr->HeldDataAddr(), cache, row);
  current_row_reader_->CurrentElem = pages_.SideOf(*addr);
  row.Main->SetCortege(PackedTuple(*current_row_reader_, *value).release());
  row.Main->Address = std::move(addr);
  TCellWriteStream stream;
  page.WritePage(stream);
  TCellHolder cell = stream.ToCell();
  if (Connection() != nullptr) Connection()->Post(dscReportPage, {cell.release()});
}

void TSrvDataSource::SendReportPages() {
  if (!vars_resolved_) ResolveVariables();
  reporting_ = true;
  TReadBlock read = ReadBlock();
  // The report numbers with counters of its own (a nested report with its own again): the
  // session's are set aside for it and restored at its end, before the read block ends.
  struct TReportEnd {
    TSessionContext* context;
    bool& reporting;
    ~TReportEnd() {
      if (context != nullptr) context->PopNumIncs();
      reporting = false;
    }
  } report_end{ThreadContext(), reporting_};
  if (report_end.context != nullptr) report_end.context->PushNumIncs();
  pages_.StartReport();
  TCachedReader cache;
  if (IsList()) {
    {
      TOpenListBlock list(*this, false);
      UpdateReaders();
      const bool filters = FiltersActive();
      if (list_ != nullptr && list_->Count() > 0) {
        // List order, whatever the view's direction.
        do {
          const TAtomDataAddr* element = ElementAddr();
          // In a do-while loop, continue goes on to the condition, so the list still moves to the
          // next element and the loop cannot stand still.
          if (element == nullptr) continue;
          std::unique_ptr<TOMDObjAddr> object = AddrCopy(*element);
          if (filters && !AcceptsElement(true)) continue;
          // The row is written before the object becomes current, so in the stream the master's
          // row comes ahead of whatever its slaves send on following it.
          WriteReportPage(*object, cache);
          ClearCurrentObject();
          SetCurrentObject(std::move(object));
        } while (list_->MoveBy(1) == 1);
      }
    }
    // A report page without a cell marks the end of a list's rows, and it is sent for an empty
    // list as well.
    if (Connection() != nullptr) Connection()->Post(dscReportPage, {});
  } else {
    UpdateReaders();
    ClearCurrentObject();
    // The object its links give (the current one was just cleared: a slave follows each
    // object of its master's report).
    std::unique_ptr<TOMDObjAddr> object = pages_.SingleObjectByLinks();
    if (object == nullptr) {
      // With no object to show, an empty address becomes current and the slaves are notified, so
      // they do not keep the object of an earlier master row.
      SetCurrentObject(TOMDObjAddr::CreateWithDataAddr(std::make_unique<TAtomDataAddr>()));
      NotifySlaves();
      if (Connection() != nullptr) Connection()->Post(dscReportPage, {});
    } else {
      // WriteReportPage sets the type on its own clone alone, so the object about to become
      // current needs it set here.
      object->TypeID = OMGlobal()->ObjectTypeID(*object->HeldDataAddr());
      WriteReportPage(*object, cache);
      SetCurrentObject(std::move(object));
    }
  }
}

// --- change detection ---

void TSrvDataSource::RefreshIfChanged() {
  if (ModifyMode() != dmtNone) return;
  bool changed = false;
  {
    TReadBlock read = ReadBlock();
    // With filters active the source counts as changed at once: an edit of an object may bring it
    // into the list or take it out without altering the stamps compared below.
    changed = FiltersActive();
    // An open list would not have its stamps taken again by another OpenList, so this comparison
    // is made when it is closed. A stamp of 0 before the opening gives nothing to compare with and
    // counts as changed.
    if (!changed && IsList() && open_count_ == 0) {
      const uint32_t before = list_owner_ != nullptr ? CompareStamp() : 0;
      OpenList(false);
      const uint32_t after = CompareStamp();
      CloseList();
      changed = before == 0 || before != after;
    }
    for (size_t i = 0; !changed && i < pages_.PageObjects().size(); ++i) {
      const TSelectionRecord& record = pages_.PageObjects()[i];
      const uint32_t ido = ObjectOf(record.Object.get());
      // A row whose object can no longer be read gives the stamp 0, which differs from the
      // recorded one and so counts as a change.
      if (ido != 0 && record.Stamp != 0 && ObjectStamp(ido) != record.Stamp) changed = true;
    }
  }
  if (!changed) return;
  if (TDSSrvGroup* group = SrvGroup()) group->JoinPending(this);
}

// --- the group's pages ---

int32_t TDSSrvGroup::NextPageSeq() { return ++page_seq; }

TCellHolder TDSSrvGroup::WritePages(bool flag) {
  TCellWriteStream stream;
  {
    TValueScope<TCellWriteStream*> filling(page_stream_, &stream);
    while (!pending_.empty()) {
      auto* source = static_cast<TSrvDataSource*>(pending_.front());
      pending_.erase(pending_.begin());
      // A slot travels only together with its page.
      if (!source->CanBuildPage()) continue;
      stream.WriteInt(source->SlotIndex());
      source->BuildPage(flag);
    }
  }
  return stream.ToCell();
}

}  // namespace qx
