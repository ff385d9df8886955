/*
 * Reads and writes the cells of an object blob through a current route, a list of field numbers
 * that starts as a copy of the base route. Enter and Leave move the route by recorded levels,
 * while the field methods lengthen it through FieldScope for one call; field 0 therefore means the
 * cell at the route itself. A cell passed to PutCell belongs to the maker from then on, and
 * OwnsObj decides whether the blob is freed with the maker. TChildRecords caches makers attached
 * to single items of a field. They borrow the blob pointer, so Changed and Pack drop them.
 */
#include "foundation/components/obj_maker.h"

#include <algorithm>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "platform/exceptions.h"

namespace qx {

namespace {

const char* const kLogChannel = "ObjectMaker";

// A copied leaf of CopyTo: its route below the copied field and its clone.
struct TCopiedLeaf {
  std::vector<int32_t> route;
  TCellHolder cell;
};

}  // namespace

// Lengthens the current route by one field for the length of a call and cuts it back on every way
// out. Field 0 leaves the route as it is.
class TObjMaker::FieldScope {
public:
  // Const readers lengthen the route too, hence the cast. Two threads must therefore not use one
  // maker at the same time, not even for reading.
  FieldScope(const TObjMaker& maker, int32_t index) : maker_(const_cast<TObjMaker&>(maker)) {
    len_ = RouteLen(maker_.route_);
    if (index != 0 && maker_.route_ != nullptr) RouteAdd(maker_.route_, index);
  }
  FieldScope(const TObjMaker& maker, const PRoute route) : maker_(const_cast<TObjMaker&>(maker)) {
    len_ = RouteLen(maker_.route_);
    if (maker_.route_ != nullptr) RouteAppend(maker_.route_, route);
  }
  // Shortening never moves the route.
  ~FieldScope() { RouteCut(maker_.route_, RouteLen(maker_.route_) - len_); }
  FieldScope(const FieldScope&) = delete;
  FieldScope& operator=(const FieldScope&) = delete;

  PRoute route() const { return maker_.route_; }

private:
  TObjMaker& maker_;
  int len_;
};

// --- construction ---

TObjMaker::TObjMaker() : base_(EmptyRoute()) { route_ = RouteCopy(base_); }

TObjMaker::TObjMaker(PObj obj, bool owns_obj) : TObjMaker() {
  obj_ = obj;
  OwnsObj = owns_obj;
}

TObjMaker::~TObjMaker() {
  // Child makers point into this maker's blob, so they go before it is freed.
  children_.reset();
  FreeObj();
  RouteFree(route_);
  RouteFree(base_);
}

TObjMaker TObjMaker::CreateNew() { return TObjMaker(ObjNew(0), true); }

TObjMaker TObjMaker::CreateWith(bool make_obj, uint8_t obj_kind, bool owns_obj) {
  return TObjMaker(make_obj ? ObjCreate(obj_kind, 0) : nullptr, owns_obj);
}

std::unique_ptr<TObjMaker> TObjMaker::CreateFrom(TObjMakerClass cls, TObjMaker* maker, int32_t index,
                                                 int32_t alt_index) {
  std::unique_ptr<TObjMaker> child(cls());
  child->Attach(maker, index, alt_index);
  return child;
}

// A borrowed blob is merely forgotten; obj_ is nil afterwards in both cases.
void TObjMaker::FreeObj() {
  if (OwnsObj) ObjFree(obj_);
  obj_ = nullptr;
}

// --- blob and routes ---

void TObjMaker::SetObj(PObj obj) {
  // Setting the same blob again keeps the routes and the cached children.
  if (obj == obj_) return;
  FreeObj();
  obj_ = obj;
  SetBaseRoute(nullptr);
  Changed();
}

void TObjMaker::SetObjRoute(PObj obj, const PRoute base_route, bool free_old) {
  // With free_old the earlier blob is freed even when OwnsObj is false. Clearing obj_ keeps SetObj
  // from freeing it a second time, and lets a non-nil blob that is passed in again still count as
  // a change. Without free_old, SetObj goes by OwnsObj.
  if (free_old) {
    if (obj_ != obj) ObjFree(obj_);
    obj_ = nullptr;
  }
  SetObj(obj);
  // Comes after SetObj, which resets the base route. A Changed called from there still sees the
  // empty one.
  SetBaseRoute(base_route);
}

void TObjMaker::NewObj(uint8_t obj_kind, int32_t info_size, bool free_old) {
  SetObjRoute(ObjCreate(obj_kind, info_size), nullptr, free_old);
}

// The caller gets the blob whatever OwnsObj says, and this maker no longer refers to it. The
// routes stay as they are.
PObj TObjMaker::ExtractObj(bool pack) {
  if (pack && obj_ != nullptr) ObjPack(obj_);
  PObj obj = obj_;
  obj_ = nullptr;
  Changed();
  return obj;
}

void TObjMaker::PackObj() {
  if (obj_ != nullptr) Pack();
}

void TObjMaker::SetBaseRoute(const PRoute route) {
  // Both copies are made before the old routes are freed, so the argument may be one of this
  // maker's own routes. The current route returns to the new base.
  PRoute base = (route == nullptr || RouteLen(route) == 0) ? EmptyRoute() : RouteCopy(route);
  PRoute current = RouteCopy(base);
  RouteFree(base_);
  RouteFree(route_);
  base_ = base;
  route_ = current;
}

void TObjMaker::SetRoute(const PRoute route) {
  if (route != nullptr && route_ != nullptr && RouteEqual(route, route_)) return;
  PRoute copy = RouteCopy(route);
  RouteFree(route_);
  route_ = copy;
}

// Looks at the base route, so the answer does not depend on the levels entered.
bool TObjMaker::IsEmpty() const { return ObjGet(obj_, base_) == nullptr; }

void TObjMaker::LoadFromFile(const std::string& file_name) { SetObj(ObjLoadFromFile(file_name)); }

void TObjMaker::SaveToFile(const std::string& file_name) const { ObjSaveToFile(obj_, file_name); }

// --- levels ---

void TObjMaker::PushLevel() { levels_.push_back(RouteLen(route_)); }

void TObjMaker::Down(int32_t index) {
  if (index != 0) RouteAdd(route_, index);
}

// Enter(0) adds no field but still records a level, so each successful Enter needs its own Leave.
// When adding the field fails, the level is taken back and no Leave is due.
void TObjMaker::Enter(int32_t index) {
  PushLevel();
  try {
    Down(index);
  } catch (...) {
    levels_.pop_back();
    throw;
  }
}

// Records at most one level for the whole path, so a single Leave undoes it. With push false
// nothing is recorded and the longer route remains until an outer level is left. A failure halfway
// cuts off the fields already added.
void TObjMaker::EnterRoute(std::span<const int32_t> indexes, bool push) {
  int len = RouteLen(route_);
  if (push) PushLevel();
  try {
    for (int32_t index : indexes) Down(index);
  } catch (...) {
    if (route_ != nullptr) route_ = RouteSetLen(route_, len);
    if (push) levels_.pop_back();
    throw;
  }
}

void TObjMaker::Leave(int levels) {
  if (levels <= 0) return;
  if (levels > static_cast<int>(levels_.size())) RaiseListIndexError(static_cast<int>(levels_.size()) - levels);
  // Each level holds the route length from before it was entered. With recorded lengths 0, 1, 2
  // and a route of 3 fields, Leave(2) takes the 1, cuts the route to one field and keeps only the
  // level with length 0.
  int len = levels_[levels_.size() - static_cast<size_t>(levels)];
  levels_.resize(levels_.size() - static_cast<size_t>(levels));
  if (route_ != nullptr) route_ = RouteSetLen(route_, len);
}

// --- reading fields ---

PCell TObjMaker::GetCell(int32_t index) const {
  if (obj_ == nullptr || route_ == nullptr) return nullptr;
  FieldScope scope(*this, index);
  return ObjGet(obj_, scope.route());
}

PCell TObjMaker::GetCellAt(const PRoute route) const {
  if (obj_ == nullptr || route_ == nullptr) return nullptr;
  FieldScope scope(*this, route);
  return ObjGet(obj_, scope.route());
}

int32_t TObjMaker::Count(int32_t index) const {
  PCell cell = GetCell(index);
  // A leaf counts as 0, just like a record without slots; IsNode tells them apart.
  return CellType(cell) == ctNode ? NodeCount(cell) : 0;
}

bool TObjMaker::IsNode(int32_t index) const {
  PCell cell = GetCell(index);
  return cell != nullptr && CellType(cell) == ctNode;
}

int32_t TObjMaker::GetInt(int32_t index) const { return CellToInt(GetCell(index)); }

void* TObjMaker::GetPtr(int32_t index) const { return CellToPtr(GetCell(index)); }

bool TObjMaker::GetBool(int32_t index) const { return CellToBool(GetCell(index), false); }

double TObjMaker::GetFloat(int32_t index) const { return static_cast<double>(CellToFloat(GetCell(index), 0)); }

void TObjMaker::GetStr(int32_t index, std::string& s) const { CellToStr(GetCell(index), s); }

std::string TObjMaker::GetStr(int32_t index) const { return CellToStr(GetCell(index)); }

// --- writing fields ---

void TObjMaker::PutCell(int32_t index, PCell cell) {
  TCellHolder holder(cell);  // freed unless the blob took it
  if (obj_ == nullptr || route_ == nullptr) RaiseError("Нет объекта для записи");
  FieldScope scope(*this, index);
  ObjPut(obj_, scope.route(), cell);
  // Let go only after ObjPut has returned, so a raise on any earlier line frees the cell here.
  // Callers must not free it themselves after a failure.
  holder.release();
}

void TObjMaker::PutInt(int32_t index, int32_t i) { PutCell(index, IntCell(i)); }

void TObjMaker::PutPtr(int32_t index, const void* p) { PutCell(index, PtrCell(p)); }

void TObjMaker::PutBool(int32_t index, bool b) { PutCell(index, BoolCell(b)); }

void TObjMaker::PutFloat(int32_t index, double x) { PutCell(index, FloatCell(0xFF, static_cast<long double>(x))); }

void TObjMaker::PutStr(int32_t index, std::string_view s) { PutCell(index, StrCell(s)); }

void TObjMaker::Insert(int32_t pos, PCell cell) {
  TCellHolder holder(cell);
  if (pos == NO_INDEX) RaiseError("Pos = NO_INDEX");
  // Past the last slot there is nothing to shift: with 3 slots, Insert(5, cell) is a plain write
  // to field 5. A current cell that is no NODE counts 0 slots, so every pos from 1 up takes this
  // way.
  if (pos > Count(0)) {
    PutCell(pos, holder.release());
    return;
  }
  if (obj_ == nullptr || route_ == nullptr) RaiseError("Нет объекта для записи");
  ObjInsert(obj_, route_, pos);
  // For a nil cell the newly opened slot is the whole result; WriteNamedValue uses it so.
  if (cell != nullptr) PutCell(pos, holder.release());
}

// Index 0 deletes the cell at the current route itself. Cached child makers are not touched here;
// DeleteField and DeleteChild see to them.
void TObjMaker::Delete(int32_t index, bool shift) {
  if (obj_ == nullptr || route_ == nullptr) return;
  FieldScope scope(*this, index);
  if (shift) {
    ObjRemove(obj_, scope.route());
  } else {
    ObjDelete(obj_, scope.route());
  }
}

void TObjMaker::DeleteField(int32_t index) {
  Delete(index, false);
  if (children_) children_->ClearField(index);
}

void TObjMaker::DeleteChild(int32_t index, int32_t item, bool keep_slot) {
  {
    TMakerLevel level(*this, index);
    Delete(item, !keep_slot);
  }
  if (children_) {
    children_->ClearItem(index, item, keep_slot);
    // The rest of the field's makers go as well, because their base routes hold fixed item
    // numbers: once item 2 is removed with a shift, the maker made for item 3 would no longer
    // stand on its old record.
    children_->ClearField(index);
  }
}

namespace {

// Clones every leaf below the cell at route (a NODE's slots in order) with its route below it.
void SnapshotTree(const PObj obj, PRoute& route, std::vector<int32_t>& below, std::vector<TCopiedLeaf>& out) {
  PCell cell = ObjGet(obj, route);
  if (cell == nullptr) return;
  // Only leaves are recorded, so empty slots and NODEs without any leaf do not appear in a copy.
  // The clone is needed because the cell itself belongs to the blob.
  if (CellType(cell) != ctNode) {
    out.push_back({below, TCellHolder(CellClone(cell))});
    return;
  }
  int32_t n = NodeCount(cell);
  int len = RouteLen(route);
  for (int32_t i = 1; i <= n; ++i) {
    RouteAdd(route, i);
    below.push_back(i);
    SnapshotTree(obj, route, below, out);
    below.pop_back();
    // Cut back by length and assigned anew, since adding fields may have moved the route. The
    // caller holds the same reference and so frees the right block after an error.
    route = RouteSetLen(route, len);
  }
}

}  // namespace

void TObjMaker::CopyTo(int32_t src_index, TObjMaker& dest, int32_t dest_index) const {
  dest.Delete(dest_index, false);
  if (obj_ == nullptr || route_ == nullptr) return;

  // The source is read whole before anything is written, so a destination inside the same blob
  // (even inside the source) cannot change what is copied.
  std::vector<TCopiedLeaf> leaves;
  // The walk lengthens a private copy, so an error in it cannot leave this maker's route changed.
  PRoute src = RouteCopy(route_);
  std::vector<int32_t> below;
  try {
    if (src_index != 0) RouteAdd(src, src_index);
    SnapshotTree(obj_, src, below, leaves);
  } catch (...) {
    RouteFree(src);
    throw;
  }
  RouteFree(src);

  FieldScope scope(dest, dest_index);
  int len = RouteLen(dest.route_);
  try {
    for (TCopiedLeaf& leaf : leaves) {
      // The leaf's route continues the destination's: a leaf found at 2, 1 below the source and
      // copied to field 5 lands at 5, 2, 1. A source that is itself a leaf has an empty route and
      // lands on the field itself.
      for (int32_t r : leaf.route) RouteAdd(dest.route_, r);
      if (dest.obj_ == nullptr) RaiseError("Нет объекта для записи");
      ObjPut(dest.obj_, dest.route_, leaf.cell.get());
      // The blob has the clone now. When ObjPut raises, the holder in leaves still frees it, and
      // leaves written before stay in the destination.
      leaf.cell.release();
      dest.route_ = RouteSetLen(dest.route_, len);
    }
  } catch (...) {
    dest.route_ = RouteSetLen(dest.route_, len);
    throw;
  }
}

void TObjMaker::PutValues(int32_t index, std::span<const TMakerValue> values) {
  // All values are checked before the first write, so an unsupported one leaves the record
  // unchanged.
  for (const TMakerValue& v : values)
    if (!v.Holdable()) RaiseError("Неподдерживаемый тип параметра");
  std::unique_ptr<TMakerLevel> level;
  if (index != 0) level = std::make_unique<TMakerLevel>(*this, index);
  int32_t field = 0;
  for (const TMakerValue& v : values) {
    // A value that writes nothing still uses up its number, so the third value always belongs to
    // field 3. Fields beyond the last value keep their contents.
    ++field;
    switch (v.kind()) {
      case TMakerValue::Kind::Integer:
        PutInt(field, static_cast<int32_t>(v.AsInt()));
        break;
      case TMakerValue::Kind::Boolean:
        PutBool(field, v.AsInt() != 0);
        break;
      case TMakerValue::Kind::String:
        PutStr(field, v.AsString());
        break;
      case TMakerValue::Kind::Pointer:
        // The pointer is taken as a cell and handed over to the blob.
        PutCell(field, v.AsCell());
        break;
      case TMakerValue::Kind::Object:
        if (auto* maker = dynamic_cast<TObjMaker*>(v.AsObject())) maker->CopyTo(0, *this, field);
        break;
      default:
        break;
    }
  }
}

std::unique_ptr<TIndexList> TObjMaker::GetIndexList(int32_t index) const {
  try {
    auto list = std::make_unique<TIndexList>();
    // Counted before the scope opens; inside it the same index would be looked up one level too
    // deep.
    int32_t n = Count(index);
    FieldScope scope(*this, index);
    for (int32_t i = 1; i <= n; ++i) list->Add(GetPtr(i));
    return list;
  } catch (const std::exception&) {
    return nullptr;
  }
}

void TObjMaker::PutIndexList(int32_t index, const TIndexList& list) {
  // Without this, a shorter list would keep the tail of a longer older one: 3 items written over 5
  // would leave the old fields 4 and 5. An empty list stores no field at all and is read back as
  // an empty list, not as nil.
  Delete(index, false);
  if (list.Count() == 0) return;
  TMakerLevel level(*this, index);
  for (int i = 1; i <= list.Count(); ++i) PutPtr(i, list.GetItem(i));
}

TChildRecords& TObjMaker::GetChildren() {
  if (!children_) children_ = std::make_unique<TChildRecords>(*this);
  return *children_;
}

// --- virtual operations ---

void TObjMaker::Changed() { ResetChildren(); }

void TObjMaker::Pack() {
  ObjPack(obj_);
  // Child makers took their own copy of the blob pointer in Attach, so they are made again after
  // packing.
  ResetChildren();
}

void TObjMaker::ChildCreated(int32_t, TObjMaker*) {}

void TObjMaker::Attach(TObjMaker* maker, int32_t index, int32_t alt_index) {
  if (maker == nullptr) RaiseError("Не передан Maker");
  // The level lasts until Attach returns, so the parent's route includes the field while
  // SetBaseRoute copies it. When both indexes are 0, the child stands on the parent's current
  // cell.
  TMakerLevel level(*maker, index != 0 ? index : alt_index);
  SetObj(maker->obj_);
  SetBaseRoute(maker->route_);
  // Set last: SetObj still needs the old flag to free a blob this maker owned before, and from
  // here on the blob is the parent's to free.
  OwnsObj = false;
}

void TObjMaker::Clear() {
  FreeObj();
  RouteFree(base_);
  RouteFree(route_);
  base_ = EmptyRoute();
  Changed();
}

void TObjMaker::Show(bool copy_first) {
  // Shows the whole blob, whereas the copy below holds just the cell at the current route.
  if (!copy_first) {
    ObjShowInShell(obj_, true);
    return;
  }
  TObjMaker copy = CreateNew();
  try {
    CopyTo(0, copy, 0);
  } catch (const std::exception&) {
    return;  // a debugging aid never disturbs its caller
  }
  ObjShowInShell(copy.Obj(), true);
}

void TObjMaker::ResetChildren() {
  if (children_) children_->Reset();
}

// --- TChildRecords ---

void TChildRecords::SetClass(int32_t field_index, TObjMakerClass cls) {
  int i = IndexOfField(field_index);
  if (i >= 0) {
    classes_[static_cast<size_t>(i)].second = cls;
  } else {
    classes_.emplace_back(field_index, cls);
  }
}

int TChildRecords::IndexOfField(int32_t field_index) const {
  for (size_t i = 0; i < classes_.size(); ++i)
    if (classes_[i].first == field_index) return static_cast<int>(i);
  return -1;
}

TObjMakerClass TChildRecords::ClassOf(int32_t field_index) const {
  int i = IndexOfField(field_index);
  return i >= 0 ? classes_[static_cast<size_t>(i)].second : nullptr;
}

TObjList* TChildRecords::FieldList(int32_t field_index) const {
  if (field_index < 0) return nullptr;
  return ItemAs<TObjList>(children_.ItemOrNil(field_index));
}

// Answers the cached maker of an item or makes it on first use. Items count from 1 and list slots
// from 0, so item 3 is kept in slot 2. With the parent at route 4, Get(2, 3) attaches the child at
// 4, 2, 3, and a cached child keeps the route it was made with. The pointer is good until the
// field or the whole cache is cleared.
TObjMaker* TChildRecords::Get(int32_t field_index, int32_t item) {
  TObjList* list = FieldList(field_index);
  if (list == nullptr) {
    list = new TObjList(okObject);
    children_.PutAt(field_index, list);
  }
  list->EnsureCount(item);
  if (void* cached = list->Get(item - 1)) return static_cast<TObjMaker*>(ItemAs<TObject>(cached));

  std::unique_ptr<TObjMaker> child;
  {
    TMakerLevel level(maker_, field_index);
    TObjMakerClass cls = ClassOf(field_index);
    // The slot is still nil at this point, so Get can succeed later, once SetClass has named a
    // class.
    if (cls == nullptr) RaiseError("Не задан класс для свойства");
    child = TObjMaker::CreateFrom(cls, &maker_, item, 0);
  }
  TObjMaker* result = child.get();
  list->Put(item - 1, child.release());
  // Called when the child is already cached and the parent's route is restored, so an override
  // sees both in their final state.
  maker_.ChildCreated(field_index, result);
  return result;
}

void TChildRecords::Reset() { children_.Clear(); }

void TChildRecords::ClearItem(int32_t field_index, int32_t item, bool keep_slot) {
  TObjList* list = FieldList(field_index);
  if (list == nullptr || item < 1 || list->Count() < item) return;
  if (keep_slot) {
    list->Put(item - 1, nullptr);
  } else {
    // Later makers move down one slot, in step with the shifted items, but their base routes keep
    // the old numbers; DeleteChild therefore clears the field next.
    list->Delete(item - 1);
  }
  TSysLog::WriteTo(kLogChannel, "TChildRecords.Clear... метода БЫЛ рассинхронизирован с Get методом");
}

void TChildRecords::ClearField(int32_t field_index) {
  // Put is reached only for a field that already has a list, so clearing an unused field does
  // nothing.
  if (FieldList(field_index) != nullptr) children_.Put(field_index, nullptr);
}

}  // namespace qx
