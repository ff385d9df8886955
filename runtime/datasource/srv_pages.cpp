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
#include "runtime/dataread/data_formula.h"
#include "runtime/dataread/ref_choice.h"
#include "runtime/dataread/seance.h"
#include "runtime/datasource/srv_data_source.h"
#include "storage/obj_service.h"

namespace qx {

namespace {

// The tuple of the object as the page carries it: packed.
PCell PackedTuple(TCortegeReader& reader, TStructVal& value) {
  if (reader.Query() == nullptr) return nullptr;
  PObj tuple = reader.ReadTuple(value);
  ObjPack(tuple);
  return tuple;
}

TOMAttr* OMAttrOf(const TOMAttrAddr* addr) {
  return IsValidAddr(addr) && OMGlobal() != nullptr ? OMGlobal()->AttrByAddr(*addr) : nullptr;
}

// The declared attribute an address ends in; nil when there is none.
TAttr* DeclOf(const TOMAttrAddr* addr) {
  if (!IsValidAddr(addr)) return nullptr;
  const std::vector<TAttrPathItem> items = AttrPathItems(*addr);
  return items.empty() ? nullptr : items.back().Attr;
}

std::unique_ptr<TOMDObjAddr> AddrCopy(const TAtomDataAddr& addr) {
  return TOMDObjAddr::CreateWithDataAddr(CloneDataAddr(&addr));
}

uint32_t IdoOf(const TOMDObjAddr* addr) {
  return addr != nullptr && addr->HeldDataAddr() != nullptr ? addr->HeldDataAddr()->ObjectID() : 0;
}

// A reference of one value that names an object of another class (a relation's direct end).
bool IsDirectRef(const TAttr* attr) {
  return attr != nullptr && TMetaConstructor::IsRelationAttr(attr) && TMetaConstructor::RelationDirection(attr) == 0 &&
         !attr->IsMulti();
}

// The same object (the root tag and the steps too).
bool SameAddr(const TOMDObjAddr* a, const TOMDObjAddr* b) {
  if (a == nullptr || b == nullptr || a->HeldDataAddr() == nullptr || b->HeldDataAddr() == nullptr) return false;
  return a->HeldDataAddr()->CompareData(*b->HeldDataAddr()) == 0;
}

bool IsComparison(const TCustomFormulaItem* item) {
  if (item == nullptr || item->Op == nullptr) return false;
  const int32_t code = item->Op->Opcode;
  return code == afoGreater || code == afoLess || code == afoGreaterEqual || code == afoLessEqual;
}

int32_t Mirrored(int32_t code) {
  switch (code) {
    case afoGreater: return afoLess;
    case afoLess: return afoGreater;
    case afoGreaterEqual: return afoLessEqual;
    default: return afoGreaterEqual;
  }
}

std::atomic<int32_t> page_seq{0};

}  // namespace

// --- helpers ---

uint32_t TSrvDataSource::ObjectStamp(uint32_t ido) const {
  if (ido == 0) return 0;
  uint8_t header[kObjHeaderSize];
  if (!ReadStoredHeader(CurrentState(), ido, header)) return 0;
  return StoredHeaderStamp(header);
}

std::unique_ptr<TDSFilter> TSrvDataSource::NewFilter() {
  auto filter = std::make_unique<TDSFilter>();
  filter->SetClassAddr(ClassAddr() != nullptr ? ClassAddr()->Clone() : nullptr);
  filter->Vars = Vars();
  filter->Owner = this;
  filter->ReadValue = [this](const TOMAddr& addr, int32_t out_func) { return FilterValue(addr, out_func); };
  return filter;
}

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
  result = TFoundList();
  TDSLink* link = ActiveMasterLink();
  TOMAttr* master_ref = link != nullptr ? OMAttrOf(link->MasterRefAddr()) : nullptr;
  if (master_ref == nullptr || !master_ref->IsBackward()) {
    link = nullptr;
    for (int i = 0; i < MasterLinks().Count() && link == nullptr; ++i) {
      TOMAttr* attr = OMAttrOf(MasterLinks().Link(i)->MasterRefAddr());
      if (attr != nullptr && attr->Decl->IsMulti()) link = MasterLinks().Link(i);
    }
  }
  if (link == nullptr && IsValidAddr(ClassAddr())) {
    // The super object's list of every object of the class.
    TType* own = TypeByIDOrNil(ClassAddr()->IDT);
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
  if (ActiveMasterLink() != link) SetActiveMasterLink(link);
  const auto* key = dynamic_cast<const TOMDObjAddr*>(link->GetMasterKey());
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
    if (sort_key != nullptr && (parts & kListSortKeyPath) != 0) result.SortKeyPath = OMAddrToAtomPath(*sort_key);
    if ((parts & kListSortKeyAttr) != 0) result.SortKeyAttr = std::move(sort_key);
    if ((parts & kListPath) != 0) result.Path = std::move(path);
    if ((parts & kListLink) != 0) result.Link = link;
  } catch (...) {
    result = TFoundList();
    throw;
  }
}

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
  if (auto* list = dynamic_cast<TListVal*>(base_value.get())) list->Release();
  return has_elements;
}

void TSrvDataSource::OpenList(bool position) {
  RequireList();
  if (open_count_ == 0) {
    if (list_ != nullptr) RaiseError("Список уже открыт!");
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
        owner_stamp_ = ObjectStamp(list_owner_->ObjectID());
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
        list_ = nullptr;
        list_holder_.reset();
        owner_value_.reset();
        throw;
      }
    }
  }
  ++open_count_;
  if (open_count_ != 1 || list_ == nullptr) return;
  try {
    if (position) {
      Lock();
      try {
        if (direction_ < 0 && list_->Count() > 0) list_->Last();
        PositionAtCurrent();
      } catch (const std::exception&) {
        // The list stays where it is.
      }
      Unlock();
    }
    NarrowRange();
  } catch (...) {
    CloseList();
    throw;
  }
}

void TSrvDataSource::CloseList() {
  RequireList();
  if (open_count_ <= 0) RaiseError("Список не был открыт");
  if (--open_count_ > 0) return;
  if ((filter_kinds_ & kFilterRange) != 0) {
    filter_kinds_ &= ~kFilterRange;
    if (user_filter_formula_ != nullptr && user_filter_formula_->Root() != nullptr)
      static_cast<TDataFormulaItem*>(user_filter_formula_->Root())->SetEnabled(true);
  }
  if (list_ != nullptr) list_->Release();
  list_ = nullptr;
  list_holder_.reset();
  owner_value_.reset();
}

TOpenListBlock::TOpenListBlock(TSrvDataSource& source, bool position)
    : source_(source), exceptions_(std::uncaught_exceptions()) {
  source_.OpenList(position);
}

TOpenListBlock::~TOpenListBlock() noexcept(false) {
  if (std::uncaught_exceptions() <= exceptions_) {
    source_.CloseList();
    return;
  }
  try {
    source_.CloseList();
  } catch (const std::exception& e) {
    ServerDSLog().WriteFmt("CloseList при выходе по ошибке: %s", e.what());
  }
}

void TSrvDataSource::PositionAtCurrent() {
  const TOMDObjAddr* current = CurrentObject();
  if (!IsValidAddr(current) || Locate(current)) return;
  const int32_t rows = static_cast<int32_t>(page_objects_.size());
  if (rows == 0 || selection_ == nullptr) return;
  const int32_t cursor = selection_->CurrentRow;
  for (int32_t distance = 1; distance < rows; ++distance) {
    for (const int32_t row : {cursor + distance, cursor - distance}) {
      if (row < 0 || row >= rows) continue;
      if (IsValidAddr(page_objects_[static_cast<size_t>(row)].Object.get()) &&
          Locate(page_objects_[static_cast<size_t>(row)].Object.get()))
        return;
    }
  }
}

bool TSrvDataSource::Locate(const TOMDObjAddr* addr) {
  if (!IsValidAddr(addr) || list_ == nullptr) return false;
  std::unique_ptr<TCustomVal> key;
  if (sort_key_path_ != nullptr) {
    std::unique_ptr<TStructVal> object = TStructVal::CreateFor(*addr->HeldDataAddr());
    key = ReadPathValue(*object, *sort_key_path_, 0, nullptr, nullptr);
  }
  const bool found = list_->Locate(0, ValAtom(key.get()), addr->HeldDataAddr());
  if (!found) list_->SetPosition(0);
  return found;
}

const TAtomDataAddr* TSrvDataSource::ElementAddr() const {
  if (list_ == nullptr || !list_->OnElement()) return nullptr;
  return dynamic_cast<const TAtomDataAddr*>(list_->CurrentValue());
}

bool TSrvDataSource::InRange() const {
  if (list_ == nullptr || !list_->OnElement()) return false;
  if ((filter_kinds_ & kFilterRange) == 0) return true;
  const int32_t position = list_->Position();
  return position >= range_low_ && position < range_high_;
}

bool TSrvDataSource::StepList(int32_t dir) {
  if (list_ == nullptr || list_->Count() == 0) return false;
  const int32_t step = dir * direction_;
  return list_->MoveBy(step) == step;
}

bool TSrvDataSource::AcceptsElement(bool filters) {
  const TAtomDataAddr* element = ElementAddr();
  if (element == nullptr) return false;
  if (!filters) return true;
  if (modified_object_ != nullptr && modified_object_->HeldDataAddr() != nullptr &&
      modified_object_->HeldDataAddr()->ObjectID() == element->ObjectID())
    return true;
  std::unique_ptr<TStructVal> value = TStructVal::CreateFor(*element);
  return Accepts(*value);
}

void TSrvDataSource::NarrowRange() {
  // A range found by an earlier opening is found again.
  if ((filter_kinds_ & kFilterRange) != 0) filter_kinds_ &= ~kFilterRange;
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
      if (addr == nullptr || !addr->Equals(*key) || !IsComparison(comparison)) continue;
      bool under_and = true;
      for (TCustomFormulaItem* up = comparison->Parent(); up != nullptr; up = up->Parent())
        under_and = under_and && up->Op != nullptr && up->Op->Opcode == afoAnd;
      if (!under_and) continue;
      int32_t code = comparison->Op->Opcode;
      TCustomFormulaItem* other_item = comparison->Left();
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
        FilterObject = nullptr;
      }
      const TAtomValue* bound = other->Value();
      if (bound == nullptr) continue;
      const bool lower = code == afoGreater || code == afoGreaterEqual;
      const int32_t mode = code == afoGreater ? 3 : code == afoLess ? 2 : code == afoGreaterEqual ? 0 : 1;
      list_->Locate(mode, bound, nullptr);
      int32_t position = list_->Position();
      if (lower) {
        low = std::max(low, position);
      } else {
        // The place found holds the last key inside the bound unless every key lies beyond it: a
        // list stands at 0 then too, so the first key itself tells.
        if (position >= count) position = count - 1;
        if (position == 0) {
          list_->SetPosition(0);
          if (!TAtomValue::CompareOp(list_->CurrentKey(), code == afoLess ? coLess : coLessEqual, bound)) position = -1;
        }
        high = std::min(high, position);
      }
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
    queued_owners_.erase(queued_owners_.begin());
    queued_paths_.erase(queued_paths_.begin());
    // Nothing recomputed (no functional computes the list) counts as refused.
    if (!TransactionEngine()->ExecuteAction(action) || action.NotJournalled) RaiseError("Список не удалось построить");
    lists_built_ = true;
  }
}

void TSrvDataSource::UpdateReaders() {
  if (!readers_stale_) return;
  current_row_reader_->SetQuery(BuildQuery(1 | 2, ListLink()));
  row_reader_->SetQuery(BuildQuery(2, ListLink()));
  readers_stale_ = false;
}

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
  struct TBind {
    TStructVal*& slot;
    TStructVal* before;
    ~TBind() { slot = before; }
  } bind{FilterObject, FilterObject};
  FilterObject = &object;
  if ((filter_kinds_ & kFilterRange) != 0 && list_ != nullptr && !InRange()) return false;
  if ((filter_kinds_ & kFilterType) != 0) {
    TType* type = object.Type();
    if (type == nullptr || filter_type_ == nullptr || !type->ISA(filter_type_)) return false;
  } else if ((filter_kinds_ & kFilterTag) != 0) {
    const TDSLink* link = ListLink();
    const TAtomDataAddr* addr = object.Address();
    if (link == nullptr || addr == nullptr || addr->RootTag() != link->SlaveRefAddr()->Elem) return false;
  }
  if (UserFilterUsed() && !UserFilter().Matches()) return false;
  for (const auto& filter : source_filters_) {
    if (filter == nullptr) continue;
    TType* type = object.Type();
    TType* filter_class = filter->ClassAddr() != nullptr ? TypeByIDOrNil(filter->ClassAddr()->IDT) : nullptr;
    if (type == nullptr || (filter_class != nullptr && !type->ISA(filter_class))) return false;
    if (!filter->Matches()) return false;
  }
  if ((filter_kinds_ & kFilterOutside) != 0) {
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

// --- the window ---

struct TSrvDataSource::TWindow {
  std::deque<std::unique_ptr<TOMDObjAddr>> rows;
  int32_t wanted = 0;
};

void TSrvDataSource::OfferRow(TWindow& window, int32_t dir, bool filters) {
  if (!AcceptsElement(filters)) return;
  std::unique_ptr<TOMDObjAddr> row = AddrCopy(*ElementAddr());
  if (dir < 0) {
    window.rows.push_front(std::move(row));
  } else {
    window.rows.push_back(std::move(row));
  }
  --window.wanted;
}

void TSrvDataSource::MarkEnd(int32_t side) {
  page_flags_ &= static_cast<uint8_t>(~side);
  page_flags_known_ |= static_cast<uint8_t>(side);
}

void TSrvDataSource::DetermineMore(TWindow&, int32_t side, bool filters) {
  if (!filters || (page_flags_known_ & side) != 0) return;
  const int32_t dir = side == kNavBefore ? -1 : 1;
  bool found = false;
  while (!found && StepList(dir) && InRange()) found = AcceptsElement(true);
  if (found) {
    page_flags_ |= static_cast<uint8_t>(side);
  } else {
    page_flags_ &= static_cast<uint8_t>(~side);
  }
  page_flags_known_ |= static_cast<uint8_t>(side);
}

void TSrvDataSource::CentredWindow(TWindow& window, bool filters) {
  TDSSelection& page = Selection();
  const int32_t cursor = std::max(page.CurrentRow, 0);
  const int32_t size = page.RowCount;
  const int32_t saved = list_->Position();
  // Back from the current object.
  window.wanted = cursor;
  while (window.wanted > 0) {
    if (!StepList(-1) || !InRange()) {
      MarkEnd(kNavBefore);
      break;
    }
    OfferRow(window, -1, filters);
  }
  const int32_t remembered = list_->Position();
  DetermineMore(window, kNavBefore, filters);
  list_->SetPosition(saved);
  int32_t before = cursor - window.wanted;
  // The current object and on.
  window.wanted = size - before;
  bool more = InRange();
  while (more && window.wanted > 0) {
    OfferRow(window, 1, filters);
    if (window.wanted > 0) more = StepList(1) && InRange();
  }
  if (!more) MarkEnd(kNavAfter);
  DetermineMore(window, kNavAfter, filters);
  // The rest of the page from before the first row.
  if (window.wanted > 0 && (page_flags_ & kNavBefore) != 0) {
    list_->SetPosition(remembered);
    while (window.wanted > 0) {
      if (!StepList(-1) || !InRange()) {
        MarkEnd(kNavBefore);
        break;
      }
      const int32_t had = window.wanted;
      OfferRow(window, -1, filters);
      if (window.wanted < had) ++before;
    }
    DetermineMore(window, kNavBefore, filters);
  }
  page.RowCount = static_cast<int32_t>(window.rows.size());
  page.CurrentRow = std::max(std::min(before, page.RowCount - 1), 0);
}

bool TSrvDataSource::ScrollWindow(TWindow& window, bool filters) {
  TDSSelection& page = Selection();
  TDSScrollMap& map = *page.ScrollMap();
  for (int32_t r = 0; r < map.Count(); ++r) {
    const int32_t old = map.MapRow(r);
    if (old < 0 || old >= static_cast<int32_t>(page_objects_.size())) continue;
    std::unique_ptr<TOMDObjAddr>& object = page_objects_[static_cast<size_t>(old)].Object;
    if (object != nullptr) window.rows.push_back(std::move(object));
  }
  if (window.rows.empty()) return false;
  const int32_t shift = map.Delta;
  const int32_t dir = shift > 0 ? -1 : 1;
  if (shift != 0) {
    Locate(dir < 0 ? window.rows.front().get() : window.rows.back().get());
    window.wanted = std::abs(shift);
    while (window.wanted > 0) {
      if (!StepList(dir) || !InRange()) {
        MarkEnd(dir < 0 ? kNavBefore : kNavAfter);
        break;
      }
      OfferRow(window, dir, filters);
    }
    DetermineMore(window, dir < 0 ? kNavBefore : kNavAfter, filters);
    const int32_t other = dir < 0 ? kNavAfter : kNavBefore;
    if (filters && (page_flags_known_ & other) == 0 && (page_flags_ & other) != 0) {
      Locate(dir < 0 ? window.rows.back().get() : window.rows.front().get());
      DetermineMore(window, other, filters);
    }
  } else if (filters) {
    Locate(window.rows.front().get());
    DetermineMore(window, kNavBefore, filters);
    Locate(window.rows.back().get());
    DetermineMore(window, kNavAfter, filters);
  }
  page.RowCount = static_cast<int32_t>(window.rows.size());
  page.CurrentRow = std::max(std::min(page.CurrentRow, page.RowCount - 1), 0);
  return true;
}

std::vector<std::unique_ptr<TOMDObjAddr>> TSrvDataSource::ListPageObjects() {
  std::vector<std::unique_ptr<TOMDObjAddr>> result;
  TDSSelection& page = Selection();
  OpenList(true);
  try {
    const bool filters = FiltersActive();
    if (!filters) page_flags_ |= kNavBefore | kNavAfter;
    if (list_ == nullptr || list_->Count() == 0) {
      page.CurrentRow = page.RowCount = page.TotalCount = page.AbsIndex = 0;
      page_flags_ = 0;
    } else {
      const int32_t count = list_->Count();
      page.TotalCount = count;
      page.AbsIndex = direction_ < 0 ? count - list_->Position() - 1 : list_->Position();
      TWindow window;
      if (page.ScrollMap() == nullptr || !ScrollWindow(window, filters)) CentredWindow(window, filters);
      if (!filters) {
        page_flags_ = static_cast<uint8_t>(page_flags_ & ~(kNavBefore | kNavAfter));
        if (page.AbsIndex != 0) page_flags_ |= kNavBefore;
        if (page.RowCount + page.AbsIndex - page.CurrentRow < page.TotalCount) page_flags_ |= kNavAfter;
      }
      for (auto& row : window.rows) result.push_back(std::move(row));
    }
  } catch (...) {
    CloseList();
    throw;
  }
  CloseList();
  return result;
}

bool TSrvDataSource::MasterPermits(TCustomDataSource* master, std::vector<TCustomDataSource*>& seen) {
  if (master == nullptr || !master->DependModify()) return true;
  if (std::find(seen.begin(), seen.end(), master) != seen.end()) return true;
  seen.push_back(master);
  for (int i = 0; i < master->MasterLinks().Count(); ++i) {
    TCustomDataSource* up = master->MasterLinks().Link(i)->Master();
    if (up == nullptr) continue;
    auto* server = dynamic_cast<TSrvDataSource*>(up);
    if (server != nullptr && server->ModifyMode() == dmtNew) return false;
    if (!MasterPermits(up, seen)) return false;
  }
  return true;
}

std::vector<std::unique_ptr<TOMDObjAddr>> TSrvDataSource::SingleObject(bool flag) {
  std::unique_ptr<TOMDObjAddr> found;
  const TOMDObjAddr* current = CurrentObject();
  if (!flag || single_keeps_current_ || modify_mode_ != dmtNone) {
    if (IsValidAddr(current)) found = current->Clone();
  } else {
    found = SingleObjectByLinks();
    if (found == nullptr && IsValidAddr(current)) found = current->Clone();
  }
  std::vector<std::unique_ptr<TOMDObjAddr>> result;
  if (found != nullptr) {
    found->TypeID = OMGlobal()->ObjectTypeID(*found->HeldDataAddr());
    result.push_back(std::move(found));
  }
  return result;
}

std::unique_ptr<TOMDObjAddr> TSrvDataSource::SingleObjectByLinks() {
  std::unique_ptr<TOMDObjAddr> found;
  TType* own = IsValidAddr(ClassAddr()) ? TypeByIDOrNil(ClassAddr()->IDT) : nullptr;
  if (own != nullptr && own->IsSuperclass()) {
    found = TOMDObjAddr::CreateWithDataAddr(FuncServices().SuperObjectAddr());
  } else {
    for (int i = 0; i < MasterLinks().Count() && found == nullptr; ++i) {
      TDSLink* link = MasterLinks().Link(i);
      const auto* key = dynamic_cast<const TOMDObjAddr*>(link->GetMasterKey());
      if (!IsValidAddr(key)) continue;
      const TOMAttrAddr* ref = link->MasterRefAddr();
      if (link->IsSameClassLink() && !IsValidAddr(ref)) {
        TType* type = OMGlobal()->TypeOfObject(*key->HeldDataAddr()) != nullptr
                          ? OMGlobal()->TypeOfObject(*key->HeldDataAddr())->Decl
                          : nullptr;
        if (type != nullptr && own != nullptr && type->ISA(own)) found = key->Clone();
        continue;
      }
      TAttr* decl = DeclOf(ref);
      std::vector<TCustomDataSource*> seen;
      if (decl == nullptr || decl->IsMulti() || !MasterPermits(link->Master(), seen)) continue;
      if ((decl->Physic & 8) == 0) {
        // An embedded structure: the nested point of the master.
        std::unique_ptr<TAtomDataAddr> nested = CloneDataAddr(key->HeldDataAddr());
        std::unique_ptr<TAtomPath> steps = OMAddrToAtomPath(*ref);
        for (int32_t s = 1; s <= steps->StepCount(); ++s) nested->AddStep(steps->Step(s));
        found = TOMDObjAddr::CreateWithDataAddr(std::move(nested));
      } else {
        std::unique_ptr<TStructVal> master_value = TStructVal::CreateFor(*key->HeldDataAddr());
        std::unique_ptr<TCustomVal> value = ReadPathValue(*master_value, *OMAddrToAtomPath(*ref), 0, nullptr, nullptr);
        const auto* target = dynamic_cast<const TAtomDataAddr*>(ValAtom(value.get()));
        if (target == nullptr || target->ObjectID() == 0) continue;
        TOMType* type = OMGlobal()->TypeOfObject(*target);
        if (type != nullptr && own != nullptr && type->Decl->ISA(own)) found = AddrCopy(*target);
      }
    }
  }
  return found;
}

// --- the cursor ---

void TSrvDataSource::InListRead(bool position, const std::function<void()>& body) {
  TReadBlock read = ReadBlock();
  TOpenListBlock list(*this, position);
  body();
}

void TSrvDataSource::Move(int32_t kind, int32_t amount, bool keep_rows) {
  if (modify_mode_ != dmtNone) RaiseError("Перемещение при модификации недопустимо");
  switch (kind) {
    case 0: MoveBy(amount, keep_rows); break;
    case 1: MoveBy(int64_t{amount} * (selection_ != nullptr ? selection_->RowCount : 0), keep_rows); break;
    case 2: MoveToEnd(amount > 0); break;
    case 3: ScrollBy(amount); break;
    default: break;
  }
}

int32_t TSrvDataSource::ClampToList(int64_t n) const {
  // Amounts come from the peer; a step beyond the list's count only reaches its end.
  const int64_t limit = list_ != nullptr ? list_->Count() : 0;
  return static_cast<int32_t>(std::clamp(n, -limit, limit));
}

std::unique_ptr<TOMDObjAddr> TSrvDataSource::StepFrom(const TOMDObjAddr* start, int64_t wide_n, int32_t& stepped) {
  stepped = 0;
  if (list_ == nullptr) return nullptr;
  Locate(start);
  const bool filters = FiltersActive();
  std::unique_ptr<TOMDObjAddr> last;
  const int32_t n = ClampToList(wide_n);
  const int32_t dir = n < 0 ? -1 : 1;
  for (int32_t i = 0; i < std::abs(n); ++i) {
    if (!StepList(dir)) break;
    if (!InRange() || !AcceptsElement(filters)) continue;
    last = AddrCopy(*ElementAddr());
    ++stepped;
  }
  if (last == nullptr && IsValidAddr(start)) last = start->Clone();
  return last;
}

void TSrvDataSource::MoveBy(int64_t delta, bool keep_rows) {
  if (selection_ == nullptr) return;
  TDSSelection& page = *selection_;
  page.SetScrollMap(keep_rows ? std::make_unique<TDSScrollMap>() : nullptr);
  TReadBlock read = ReadBlock();
  std::optional<TOpenListBlock> list;
  {
    const int32_t rows = std::min(page.RowCount, static_cast<int32_t>(page_objects_.size()));
    const int64_t target = page.CurrentRow + delta;
    int32_t stepped = 0;
    std::unique_ptr<TOMDObjAddr> object;
    if (target < 0) {
      if (rows > 0) {
        list.emplace(*this, false);
        object = StepFrom(page_objects_.front().Object.get(), target, stepped);
      }
      page_flags_ |= kNavAfter;
      page_flags_known_ &= static_cast<uint8_t>(~kNavBefore);
    } else if (target < rows) {
      if (const TOMDObjAddr* row = page_objects_[static_cast<size_t>(target)].Object.get()) object = row->Clone();
    } else {
      if (rows > 0) {
        list.emplace(*this, false);
        object = StepFrom(page_objects_[static_cast<size_t>(rows - 1)].Object.get(), target - rows + 1, stepped);
        stepped = -stepped;
      }
      page_flags_ |= kNavBefore;
      page_flags_known_ &= static_cast<uint8_t>(~kNavAfter);
    }
    page.CurrentRow = rows > 0 ? static_cast<int32_t>(std::clamp<int64_t>(target, 0, rows - 1)) : 0;
    if (TDSScrollMap* map = page.ScrollMap()) {
      map->SetCount(rows);
      map->SetShift(0, stepped);
      if (rows > 0) map->MarkNew(page.CurrentRow);
    }
    if (object != nullptr) SetCurrentObject(std::move(object));
    cursor_moved_ = true;
  }
}

void TSrvDataSource::MoveToEnd(bool to_end) {
  InListRead(false, [&] {
    std::unique_ptr<TOMDObjAddr> object;
    bool have_object = false;
    if (list_ != nullptr && list_->Count() > 0) {
      const bool last = to_end == (direction_ > 0);
      if (last) {
        list_->Last();
      } else {
        list_->First();
      }
      const bool filters = FiltersActive();
      const int32_t back = to_end ? -1 : 1;
      bool found = InRange() && AcceptsElement(filters);
      while (!found && StepList(back)) found = InRange() && AcceptsElement(filters);
      if (found) object = AddrCopy(*ElementAddr());
      have_object = true;
      page_flags_ |= kNavBefore | kNavAfter;
      if (to_end) {
        page_flags_ &= static_cast<uint8_t>(~kNavAfter);
        page_flags_known_ &= static_cast<uint8_t>(~kNavBefore);
      } else {
        page_flags_ &= static_cast<uint8_t>(~kNavBefore);
        page_flags_known_ &= static_cast<uint8_t>(~kNavAfter);
      }
      cursor_moved_ = true;
    }
    if (have_object) {
      if (object != nullptr) {
        SetCurrentObject(std::move(object));
      } else {
        SetCurrentObject(nullptr);
      }
    }
  });
}

void TSrvDataSource::ScrollBy(int32_t amount) {
  if (amount == 0 || selection_ == nullptr) return;
  TDSSelection& page = *selection_;
  page.SetScrollMap(std::make_unique<TDSScrollMap>());
  InListRead(true, [&] {
    const int32_t rows = std::min(page.RowCount, static_cast<int32_t>(page_objects_.size()));
    const int32_t cursor = page.CurrentRow;
    int32_t scrolled = 0;
    // No rows to scroll: the last page is of an empty list, or of another one.
    if (rows == 0) {
      page.SetScrollMap(nullptr);
      return;
    }
    const int32_t n = ClampToList(amount);
    if (FiltersActive()) {
      TStepRequest request;
      request.Flags = kStepCount;
      request.Amount = n;
      request.Start = page_objects_[static_cast<size_t>(n <= 0 ? 0 : rows - 1)].Object.get();
      Step(request);
      const int32_t s = request.Amount;
      const int32_t side = n < 0 ? kNavBefore : kNavAfter;
      const int32_t other = n < 0 ? kNavAfter : kNavBefore;
      if (std::abs(s) < std::abs(n)) MarkEnd(side);
      if (s != 0) {
        page_flags_ |= static_cast<uint8_t>(other);
        page_flags_known_ |= static_cast<uint8_t>(other);
      }
      if (s == 0) {
        page.SetScrollMap(nullptr);
        return;
      }
      const int32_t moved = cursor - s;
      if (moved < 0) {
        std::unique_ptr<TOMDObjAddr> object = ObjectAtOffset(-(cursor - s));
        page.CurrentRow = 0;
        SetCurrentObject(std::move(object));
      } else if (moved > rows - 1) {
        std::unique_ptr<TOMDObjAddr> object = ObjectAtOffset(rows - (cursor - s) - 1);
        page.CurrentRow = rows - 1;
        SetCurrentObject(std::move(object));
      } else {
        page.CurrentRow = moved;
        SetCurrentObject(nullptr);
      }
      scrolled = s;
    } else if (list_ != nullptr && list_->Count() > 0) {
      const int32_t total = list_->Count();
      int32_t p = direction_ < 0 ? total - list_->Position() - 1 : list_->Position();
      const int32_t old_first = p - cursor;
      const int32_t first =
          static_cast<int32_t>(std::clamp<int64_t>(int64_t{p} + n - cursor, 0, std::max(total - rows, 0)));
      p = std::clamp(p, first, first + std::max(rows, 1) - 1);
      page.CurrentRow = p - first;
      list_->SetPosition(direction_ < 0 ? total - p - 1 : p);
      SetCurrentObject(AddrCopy(*ElementAddr()));
      scrolled = first - old_first;
    }
    TDSScrollMap& map = *page.ScrollMap();
    map.SetCount(rows);
    map.SetShift(0, -scrolled);
    if (rows > 0) map.MarkNew(std::clamp(cursor, 0, rows - 1));
    cursor_moved_ = true;
  });
}

void TSrvDataSource::Step(TStepRequest& request) {
  OpenList(false);
  try {
    if (!Locate(request.Start)) RaiseError("Не удалось спозиционироваться на объекте");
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
  } catch (...) {
    CloseList();
    throw;
  }
  CloseList();
}

std::unique_ptr<TOMDObjAddr> TSrvDataSource::ObjectAtOffset(int32_t offset) {
  const int32_t cursor = selection_ != nullptr ? selection_->CurrentRow : 0;
  const int32_t rows = selection_ != nullptr ? std::min(selection_->RowCount, static_cast<int32_t>(page_objects_.size())) : 0;
  const int32_t target = cursor + offset;
  TStepRequest request;
  request.Flags = kStepResult | kStepCount;
  if (rows > 0) {
    if (target >= 0 && target < rows) {
      const TOMDObjAddr* row = page_objects_[static_cast<size_t>(target)].Object.get();
      return row != nullptr ? row->Clone() : nullptr;
    }
    if (target < 0) {
      request.Start = page_objects_.front().Object.get();
      request.Amount = offset + cursor;
    } else {
      request.Start = page_objects_[static_cast<size_t>(rows - 1)].Object.get();
      request.Amount = offset + cursor - rows + 1;
    }
  } else {
    request.Start = CurrentObject();
    request.Amount = offset;
  }
  Step(request);
  return std::move(request.Result);
}

// --- pages ---

bool TSrvDataSource::CanBuildPage() const { return !IsLocked() && IsValidAddr(ClassAddr()); }

namespace {

// Whether the rows of a list reached through the link are read on the side their root tag names:
// its slave reference is a transfer reference of element 0.
bool ReadsBySide(const TDSLink* link) {
  const TOMAttrAddr* slave_ref = link != nullptr ? link->SlaveRefAddr() : nullptr;
  if (!IsValidAddr(slave_ref) || slave_ref->Elem != 0) return false;
  TAttr* decl = DeclOf(slave_ref);
  return decl != nullptr && TMetaConstructor::RelationKind(decl) == rkTransfer;
}

int32_t SideOfRow(bool by_side, const TOMDObjAddr& addr) {
  if (!by_side) return 0;
  return 3 - (addr.HeldDataAddr() != nullptr ? addr.HeldDataAddr()->RootTag() : 0);
}

}  // namespace

int32_t TSrvDataSource::SideOf(const TOMDObjAddr& addr) const { return SideOfRow(ReadsBySide(list_link_), addr); }

void TSrvDataSource::PlaceNewObject(std::vector<std::unique_ptr<TOMDObjAddr>>& rows, std::unique_ptr<TOMDObjAddr>& first) {
  TDSSelection& page = Selection();
  TAtomDataAddr& modified = modified_object_->DataAddr();
  bool removed = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TAtomDataAddr* row = rows[i]->HeldDataAddr();
    if (row == nullptr) continue;
    modified.SetRootTag(row->RootTag());
    if (row->CompareData(modified) != 0) continue;
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
    if (static_cast<int32_t>(i) < page.CurrentRow) --page.CurrentRow;
    removed = true;
    break;
  }
  if (!removed && page.RowCount < PageSize()) ++page.RowCount;
  modified.SetRootTag(0);
  std::unique_ptr<TOMDObjAddr> copy = modified_object_->Clone();
  if (rows.empty()) {
    rows.push_back(std::move(copy));
    page.CurrentRow = 0;
  } else {
    const int32_t cursor = std::clamp(page.CurrentRow, 0, static_cast<int32_t>(rows.size()) - 1);
    rows.insert(rows.begin() + cursor + 1, std::move(copy));
    if (static_cast<int32_t>(rows.size()) > page.RowCount) {
      rows.erase(rows.begin());
      page.CurrentRow = cursor;
    } else {
      page.CurrentRow = cursor + 1;
    }
  }
  if (first != nullptr && SameAddr(first.get(), modified_object_.get())) first.reset();
  page.RowCount = std::max(page.RowCount, 1);
}

void TSrvDataSource::ReadRow(int32_t index, TDSSelectionRow& row, TOMDObjAddr& addr, TCortegeReader& reader,
                             TCachedReader& cache, int32_t side) {
  TSelectionRecord& record = page_objects_[static_cast<size_t>(index)];
  std::unique_ptr<TStructVal> value = TStructVal::CreateFor(*addr.HeldDataAddr());
  record.Stamp = ObjectStamp(addr.HeldDataAddr()->ObjectID());
  // The object's type as ObjectTypeID finds it, from the value made for it.
  TType* type = value->Type();
  addr.TypeID = type == nullptr ? 0 : type->IDT;
  row.Main->Address = addr.Clone();
  row.Values.reset();
  cache.Clear();
  ComputeColumns(*addr.HeldDataAddr(), cache, row);
  reader.CurrentElem = side;
  row.Main->SetCortege(PackedTuple(reader, *value));
}

bool TSrvDataSource::BuildPage(bool flag) {
  if (!CanBuildPage()) return false;
  if (!cursor_moved_) page_flags_known_ = 0;
  cursor_moved_ = false;
  if (!vars_resolved_) ResolveVariables();
  struct TBuilt {
    bool& built;
    ~TBuilt() { built = false; }
  } built_for_page{lists_built_};
  RunQueuedBuilds();
  std::unique_ptr<TOMDObjAddr> first;
  {
    TReadBlock read = ReadBlock();
    TDSSelection& page = Selection();
    std::vector<std::unique_ptr<TOMDObjAddr>> rows;
    if (IsList()) {
      const int32_t size = PageSize();
      page.RowCount = size;
      page.CurrentRow = size < 1 ? 0 : std::clamp(page.CurrentRow, 0, size - 1);
      rows = ListPageObjects();
    } else {
      // The first page of a source without an object (a form just opened over its master) finds
      // it through the links whatever the call asked: else nothing would ever show it.
      rows = SingleObject(flag || (!page_built_ && !IsValidAddr(CurrentObject())));
      page_built_ = true;
      page.TotalCount = 1;
      page.AbsIndex = 0;
    }
    page.RowCount = static_cast<int32_t>(rows.size());
    if (!rows.empty()) {
      const int32_t cursor = std::clamp(page.CurrentRow, 0, page.RowCount - 1);
      if (rows[static_cast<size_t>(cursor)] != nullptr) first = rows[static_cast<size_t>(cursor)]->Clone();
    }
    if (modify_mode_ == dmtNew && modified_object_ != nullptr) {
      PlaceNewObject(rows, first);
    }
    rows.resize(static_cast<size_t>(std::max(page.RowCount, 0)));
    page.SetRowEntryCount(page.RowCount);
    // Rows the scroll keeps already sit in the client's page: their old records went into the rows.
    // A kept row's stamp is that of its old row, which a shift moved.
    std::vector<uint32_t> old_stamps;
    old_stamps.reserve(page_objects_.size());
    for (const TSelectionRecord& record : page_objects_) old_stamps.push_back(record.Stamp);
    page_objects_.resize(rows.size());
    UpdateReaders();
    TCachedReader cache;
    TDSScrollMap* map = page.ScrollMap();
    const bool by_side = ReadsBySide(list_link_);
    for (int32_t i = 0; i < page.RowCount; ++i) {
      TSelectionRecord& record = page_objects_[static_cast<size_t>(i)];
      const bool kept = map != nullptr && !map->IsNew(i) && i != page.CurrentRow;
      const int32_t old_row = kept ? map->MapRow(i) : -1;
      const uint32_t kept_stamp =
          old_row >= 0 && old_row < static_cast<int32_t>(old_stamps.size()) ? old_stamps[static_cast<size_t>(old_row)] : 0;
      record.Object.reset();
      record.Stamp = 0;
      TDSSelectionRow& row = *page.Row(i);
      std::unique_ptr<TOMDObjAddr>& addr = rows[static_cast<size_t>(i)];
      if (addr == nullptr || !addr->IsValid()) {
        row.Main->Address.reset();
        row.Main->SetCortege(nullptr);
        row.Values.reset();
      } else if (kept) {
        // The client has the row already: only its address travels.
        record.Stamp = kept_stamp;
        row.Main->Address = addr->Clone();
        row.Main->SetCortege(nullptr);
        row.Values.reset();
      } else {
        TCortegeReader& reader = i == page.CurrentRow ? *current_row_reader_ : *row_reader_;
        ReadRow(i, row, *addr, reader, cache, SideOfRow(by_side, *addr));
      }
      record.Object = std::move(addr);
    }
    TDSLink* link = ListLink();
    page.ActiveMasterLink = link != nullptr ? MasterLinks().IndexOf(link) + 1 : 0;
    page.ModifyMode = static_cast<uint8_t>(modify_mode_);
    page.Filtered = FiltersActive();
    if (IsList()) {
      page_flags_ &= static_cast<uint8_t>(~(kNavCanBack | kNavCanForward));
      if (page.CurrentRow > 0 || (page_flags_ & kNavBefore) != 0) page_flags_ |= kNavCanBack;
      if (page.CurrentRow < page.RowCount - 1 || (page_flags_ & kNavAfter) != 0) page_flags_ |= kNavCanForward;
    }
    page.NavFlags = page_flags_;
    UpdateAllowedActions(first != nullptr && first->IsValid());
    UpdateColumnFlags(IsValidAddr(modified_object_.get()) ? modified_object_.get() : first.get());
    page.Seq = TDSSrvGroup::NextPageSeq();
    TDSSrvGroup* group = SrvGroup();
    if (group != nullptr && group->PageStream() != nullptr) page.WritePage(*group->PageStream());
  }
  const bool had_current = IsValidAddr(CurrentObjectAddr());
  // A page of a list with objects that asks for no rows (its view shows none yet) leaves the
  // current object where it is: the page that follows is built around it again.
  const bool keeps_current =
      first == nullptr && had_current && IsList() && PageSize() < 1 && Selection().TotalCount > 0;
  if (first == nullptr && !had_current) {
    SetCurrentObject(nullptr);
    NotifySlaves();
  } else if (!keeps_current) {
    SetCurrentObject(std::move(first));
  }
  Selection().SetScrollMap(nullptr);
  return true;
}

void TSrvDataSource::UpdateAllowedActions(bool has_current) {
  TDSSelection& page = Selection();
  if (modify_mode_ != dmtNone) {
    page.Rights = modify_mode_ == dmtNew ? 0 : kRightDelete;
    return;
  }
  uint8_t rights = kRightCreate | kRightModify | kRightDelete;
  for (int i = 0; i < MasterLinks().Count(); ++i) {
    TDSLink* link = MasterLinks().Link(i);
    const TOMAttrAddr* slave_ref = link->SlaveRefAddr();
    if (!link->IsStatic() || !IsValidAddr(slave_ref) || !IsDirectRef(DeclOf(slave_ref))) continue;
    const TDSAttrOption* option = AttrOptions().Find(*slave_ref);
    const bool optional = option != nullptr && !option->MustInit();
    const auto* key = dynamic_cast<const TOMDObjAddr*>(link->GetMasterKey());
    const auto* master = dynamic_cast<TSrvDataSource*>(link->Master());
    const bool master_creates = ForceMasterModifyApply() && master != nullptr && master->ModifyMode() == dmtNew;
    if (optional || IsValidAddr(key) || master_creates) continue;
    rights = kRightModify | kRightDelete;
    break;
  }
  if (!has_current) rights &= static_cast<uint8_t>(~(kRightModify | kRightDelete));
  page.Rights = rights;
}

namespace {

// Whether a value read through the outgoing functional of that registry number may be changed: no
// functional, or one whose declaration takes reverse execution.
bool OutFuncWritesBack(int32_t out_func) {
  if (out_func == 0) return true;
  const TFuncDelcList& decls = FuncManager().OutgoingDecls();
  if (out_func < 1 || out_func > decls.Count()) return false;
  const auto* decl = dynamic_cast<const TOutFuncDecl*>(decls.GetItem(out_func));
  return decl != nullptr && decl->AcceptsReverse != 0;
}

}  // namespace

void TSrvDataSource::UpdateColumnFlags(const TOMDObjAddr* object) {
  TDSSelection& page = Selection();
  page.ClearEditRights();
  if (!IsValidAddr(object)) return;
  for (int i = 0; i < ASCList().Count(); ++i) {
    TAttrSelectionContext* column = ASCList().Item(i);
    if (column == nullptr || !IsValidAddr(column->EditRefAddr())) continue;
    bool allowed = false;
    try {
      const TOMAttrAddr& edit = *column->EditRefAddr();
      TAttr* decl = DeclOf(&edit);
      std::unique_ptr<TAtomPath> path = OMAddrToAtomPath(edit);
      if (IsDirectRef(decl)) {
        allowed = column->OutFunc() == 0 && RefCanChoose(*object->HeldDataAddr(), *path);
      } else if (path->StepCount() > 0) {
        std::unique_ptr<TStructVal> value = TStructVal::CreateFor(*object->HeldDataAddr());
        const int32_t steps = path->StepCount();
        if (steps < 2 || value->PathExists(*path, steps - 1)) {
          TAttr* attr = nullptr;
          int32_t element = 0;
          std::unique_ptr<TStructVal> target = value->ResolvedCopy(*path, attr, element);
          // Read through an outgoing functional, the value is written back only through one that
          // takes reverse execution.
          allowed = target != nullptr && attr != nullptr && OutFuncWritesBack(column->OutFunc());
          auto* engine = HasDataEngine() ? dynamic_cast<TDataEngine*>(&DataEngine()) : nullptr;
          allowed = allowed && (engine == nullptr || engine->IsEditable(target.get(), *attr, 2, element));
        }
      }
    } catch (const std::exception&) {
      allowed = false;
    }
    page.SetEditRight(*column, allowed);
  }
}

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
  current_row_reader_->CurrentElem = SideOf(*addr);
  row.Main->SetCortege(PackedTuple(*current_row_reader_, *value));
  row.Main->Address = std::move(addr);
  TCellWriteStream stream;
  page.WritePage(stream);
  PCell cell = stream.ToCell();
  if (Connection() != nullptr) {
    Connection()->Post(dscReportPage, {cell});
  } else {
    CellFree(cell);
  }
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
  selection_ = std::make_unique<TDSSelection>();
  selection_->RowCount = 1;
  selection_->CurrentRow = 0;
  selection_->TotalCount = 1;
  selection_->AbsIndex = 0;
  selection_->SetRowEntryCount(1);
  page_objects_.clear();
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
          if (element == nullptr) continue;
          std::unique_ptr<TOMDObjAddr> object = AddrCopy(*element);
          if (filters && !AcceptsElement(true)) continue;
          WriteReportPage(*object, cache);
          ClearCurrentObject();
          SetCurrentObject(std::move(object));
        } while (list_->MoveBy(1) == 1);
      }
    }
    if (Connection() != nullptr) Connection()->Post(dscReportPage, {});
  } else {
    UpdateReaders();
    ClearCurrentObject();
    // The object its links give (the current one was just cleared: a slave follows each
    // object of its master's report).
    std::unique_ptr<TOMDObjAddr> object = SingleObjectByLinks();
    if (object == nullptr) {
      SetCurrentObject(TOMDObjAddr::CreateWithDataAddr(std::make_unique<TAtomDataAddr>()));
      NotifySlaves();
      if (Connection() != nullptr) Connection()->Post(dscReportPage, {});
    } else {
      object->TypeID = OMGlobal()->ObjectTypeID(*object->HeldDataAddr());
      WriteReportPage(*object, cache);
      SetCurrentObject(std::move(object));
    }
  }
}

// --- change detection ---

void TSrvDataSource::RefreshIfChanged() {
  if (modify_mode_ != dmtNone) return;
  bool changed = false;
  {
    TReadBlock read = ReadBlock();
    changed = FiltersActive();
    if (!changed && IsList() && open_count_ == 0) {
      const uint32_t before = list_owner_ != nullptr ? CompareStamp() : 0;
      OpenList(false);
      const uint32_t after = CompareStamp();
      CloseList();
      changed = before == 0 || before != after;
    }
    for (size_t i = 0; !changed && i < page_objects_.size(); ++i) {
      const TSelectionRecord& record = page_objects_[i];
      const uint32_t ido = IdoOf(record.Object.get());
      if (ido != 0 && record.Stamp != 0 && ObjectStamp(ido) != record.Stamp) changed = true;
    }
  }
  if (!changed) return;
  if (TDSSrvGroup* group = SrvGroup()) group->JoinPending(this);
}

// --- the group's pages ---

int32_t TDSSrvGroup::NextPageSeq() { return ++page_seq; }

PCell TDSSrvGroup::WritePages(bool flag) {
  TCellWriteStream stream;
  page_stream_ = &stream;
  try {
    while (!pending_.empty()) {
      auto* source = static_cast<TSrvDataSource*>(pending_.front());
      pending_.erase(pending_.begin());
      // A slot travels only together with its page.
      if (!source->CanBuildPage()) continue;
      stream.WriteInt(source->SlotIndex());
      source->BuildPage(flag);
    }
  } catch (...) {
    page_stream_ = nullptr;
    throw;
  }
  page_stream_ = nullptr;
  return stream.ToCell();
}

}  // namespace qx
