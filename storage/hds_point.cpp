/*
 * Reads and changes cells of a blob through a point, which pairs the blob with a route that the
 * point owns. Writes first call Modify, then ask for the blob and its current info byte, then
 * build a cell and hand it to the tree at the route. The At forms lengthen the route for one call
 * and cut it back through THDSEnter, so Enter and Leave must pair like brackets. Subtree copies
 * walk two routes in step, and go through a temporary blob when source and destination overlap.
 */
#include "storage/hds_point.h"

#include <bit>
#include <cstring>

#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"

namespace qx {

// A container reports 1, the same byte as a plain value with data, so callers that must tell them
// apart test the cell with IsNodeCell. A value's byte comes back whole: 0x09 is kind 1 with the
// hidden flag.
uint8_t CellDataInfo(const PCell cell) {
  if (cell == nullptr) return dkNone;
  uint8_t type = CellType(cell);
  return type == ctNode ? dkData : type;
}

// --- Transaction header ---

TTransactionHeaderRec DecodeTransactionHeader(const uint8_t* header) {
  TTransactionHeaderRec rec;
  rec.ID = static_cast<int32_t>(GetLE32(header + kTransHdrID));
  rec.FirstAction = static_cast<int32_t>(GetLE32(header + kTransHdrFirstAction));
  rec.UserValue = static_cast<int32_t>(GetLE32(header + kTransHdrUserValue));
  // The time is the bit pattern of a double in two little-endian halves, low half at 12 and high
  // half at 16, which ends the header at byte 20. The high half is widened before the shift,
  // because shifting a 32-bit value by 32 is undefined.
  uint64_t bits = GetLE32(header + kTransHdrTime) | (static_cast<uint64_t>(GetLE32(header + kTransHdrTime + 4)) << 32);
  rec.Time = std::bit_cast<double>(bits);
  return rec;
}

void EncodeTransactionHeader(const TTransactionHeaderRec& rec, uint8_t* header) {
  PutLE32(header + kTransHdrID, static_cast<uint32_t>(rec.ID));
  PutLE32(header + kTransHdrFirstAction, static_cast<uint32_t>(rec.FirstAction));
  PutLE32(header + kTransHdrUserValue, static_cast<uint32_t>(rec.UserValue));
  uint64_t bits = std::bit_cast<uint64_t>(rec.Time);
  PutLE32(header + kTransHdrTime, static_cast<uint32_t>(bits));
  PutLE32(header + kTransHdrTime + 4, static_cast<uint32_t>(bits >> 32));
}

// --- THDSPoint ---

namespace {

bool IsNodeCell(const PCell cell) { return cell != nullptr && CellType(cell) == ctNode; }

// Puts a new cell at the route; the cell is freed when the put fails.
void PutNewCell(PObj blob, const PRoute route, PCell cell) {
  TCellHolder holder(cell);
  ObjPut(blob, route, cell);
  // Released only once ObjPut has returned: from then on the tree holds the cell, and the holder
  // freeing it too would leave a dangling cell in the blob.
  holder.release();
}

}  // namespace

THDSPoint::THDSPoint() : route_(RouteAlloc(0)) {}

THDSPoint::~THDSPoint() { RouteFree(route_); }

// The pointer returned is writable, so Modify comes first, and Blob is asked afterwards because an
// override may switch to another blob. ReadObjectHeader is the way to look without modifying.
uint8_t* THDSPoint::ObjectHeader() {
  Modify();
  return CustomObjHeader(Blob());
}

uint8_t* THDSPoint::TransactionHeader() {
  Modify();
  return qx::TransactionHeader(Blob());
}

THDSPoint* THDSPoint::Modify() { return this; }

std::unique_ptr<THDSPoint> THDSPoint::Clone() const {
  std::unique_ptr<THDSPoint> point(NewPoint());
  // SetRoute takes ownership, so the clone needs its own copy; a shared route would be freed by
  // both destructors.
  point->SetRoute(RouteCopy(route_));
  return point;
}

std::unique_ptr<THDSPoint> THDSPoint::ChildPoint(int32_t index1, int32_t index2) const {
  std::unique_ptr<THDSPoint> point(NewPoint());
  // The child's route is made once with room for the indexes it adds, not copied and then grown
  // (every attribute read makes one).
  point->SetRoute(RouteAlloc(RouteLen(route_) + (index1 != 0 ? 1 : 0) + (index2 != 0 ? 1 : 0)));
  // An index of 0 means "no level here" and is skipped: from a route of length 3, indexes (5, 0)
  // give length 4, and (0, 7) appends just the 7.
  RouteAppend(point->route_, route_);
  if (index1 != 0) RouteAdd(point->route_, index1);
  if (index2 != 0) RouteAdd(point->route_, index2);
  return point;
}

void THDSPoint::WriteData(const void* data, int32_t size) {
  Modify();
  // Info is read after Modify, from the blob about to be written. At an empty place it is 0, so
  // the new cell has kind 0 even with data; ReadDataInfo still returns that data, since it holds
  // back only kind 2.
  PCell cell = CellCreate(Info(), data, size);
  PutNewCell(Blob(), route_, cell);
}

void THDSPoint::WriteDataKind(const void* data, int32_t size, uint8_t kind) {
  Modify();
  uint8_t info = Info();
  // For example, a hidden null value 0x0A written with kind 1 becomes 0x09: the kind changes and
  // the hidden flag stays.
  SetDataKind(info, kind);
  PCell cell = CellCreate(info, data, size);
  PutNewCell(Blob(), route_, cell);
}

// The byte goes into the cell as given, without the mask that SetInfo applies, so the caller must
// pass bits 5-7 clear.
void THDSPoint::WriteDataInfo(const void* data, int32_t size, uint8_t info) {
  Modify();
  PCell cell = CellCreate(info, data, size);
  PutNewCell(Blob(), route_, cell);
}

void THDSPoint::SetInfo(uint8_t info) {
  Modify();
  // Bits 5-7 are never set: a type byte of a container or a blob would make the tree walk the
  // cell's data as offsets.
  info &= kDataInfoMask;
  PCell cell = ObjGet(Blob(), route_);
  if (cell == nullptr) {
    WriteData(nullptr, 0);
    // Looked up again because WriteData has just put a new cell there; the earlier lookup gave
    // nil.
    cell = ObjGet(Blob(), route_);
  } else if (IsNodeCell(cell)) {
    RaiseError("Нельзя задать информацию значения контейнеру: " + RouteToStr(route_));
  }
  ObjCheckWrite(Blob());
  CellSetType(cell, info);
}

// --- route ---

void THDSPoint::Enter(int32_t index1, int32_t index2) {
  // The length before the descent is saved, not the number of indexes, so Leave can undo zero, one
  // or two steps alike. From length 2, Enter(4, 0) saves 2 and makes 3, and Leave cuts 3 - 2 = 1.
  saved_lengths_.push_back(RouteLen(route_));
  if (index1 != 0) RouteAdd(route_, index1);
  if (index2 != 0) RouteAdd(route_, index2);
}

void THDSPoint::Leave() {
  if (saved_lengths_.empty()) RaiseAlgorithmError("THDSPoint.Leave без Enter");
  int len = saved_lengths_.back();
  saved_lengths_.pop_back();
  RouteCut(route_, RouteLen(route_) - len);
}

void THDSPoint::SetRoute(PRoute route) {
  // Without this test, setting the point's own route again would free it and keep the dangling
  // pointer. A nil route becomes an empty one, so route_ is not left nil.
  if (route == route_) return;
  RouteFree(route_);
  route_ = route != nullptr ? route : RouteAlloc(0);
}

void THDSPoint::ToRoot() {
  // The saved lengths belong to the old route. An Enter still open at this point can't be left
  // afterwards: Leave would find nothing saved and raise.
  saved_lengths_.clear();
  saved_lengths_.shrink_to_fit();
  SetRoute(RouteAlloc(0));
}

// The route passed must not be the point's own, because ToRoot frees that one before the new one
// is taken.
void THDSPoint::MoveTo(PRoute& route) {
  ToRoot();
  SetRoute(route);
  route = nullptr;
}

// --- reading and writing ---

int32_t THDSPoint::Count() { return ObjCount(Blob(), route_); }

int32_t THDSPoint::CountAt(int32_t index1, int32_t index2) {
  THDSEnter at(*this, index1, index2);
  return Count();
}

uint8_t THDSPoint::Info() { return CellDataInfo(ObjGet(Blob(), route_)); }

uint8_t THDSPoint::InfoAt(int32_t index1, int32_t index2) {
  THDSEnter at(*this, index1, index2);
  return Info();
}

const uint8_t* THDSPoint::ReadData(int32_t& size) {
  uint8_t info = 0;
  return ReadDataInfo(size, info);
}

const uint8_t* THDSPoint::ReadDataInfo(int32_t& size, uint8_t& info) {
  size = 0;
  PCell cell = ObjGet(Blob(), route_);
  // Set before the early return, so a nil result can still be told apart: 0 for no cell, 1 for a
  // container, kind 2 for a null value.
  info = CellDataInfo(cell);
  if (cell == nullptr || IsNodeCell(cell) || DataKind(info) == dkNull) return nullptr;
  size = CellDataSize(cell);
  return size > 0 ? CellData(cell) : nullptr;
}

// The result points into the cell, not into the route, so it stays usable after the point has
// returned to its place.
const uint8_t* THDSPoint::ReadDataAt(int32_t index1, int32_t index2, int32_t& size) {
  THDSEnter at(*this, index1, index2);
  return ReadData(size);
}

void THDSPoint::WriteDataAt(int32_t index1, const void* data, int32_t size) { WriteDataAt(index1, 0, data, size); }

void THDSPoint::WriteDataAt(int32_t index1, int32_t index2, const void* data, int32_t size) {
  THDSEnter at(*this, index1, index2);
  WriteData(data, size);
}

void THDSPoint::WriteDataKindAt(int32_t index1, const void* data, uint8_t kind, int32_t size) {
  WriteDataKindAt(index1, 0, data, kind, size);
}

void THDSPoint::WriteDataKindAt(int32_t index1, int32_t index2, const void* data, uint8_t kind, int32_t size) {
  THDSEnter at(*this, index1, index2);
  WriteDataKind(data, size, kind);
}

void THDSPoint::SetInfoAt(int32_t index1, uint8_t info) { SetInfoAt(index1, 0, info); }

void THDSPoint::SetInfoAt(int32_t index1, int32_t index2, uint8_t info) {
  THDSEnter at(*this, index1, index2);
  SetInfo(info);
}

void THDSPoint::SetKind(uint8_t kind) {
  uint8_t info = Info();
  SetDataKind(info, kind);
  SetInfo(info);
}

void THDSPoint::SetKindAt(int32_t index1, int32_t index2, uint8_t kind) {
  THDSEnter at(*this, index1, index2);
  SetKind(kind);
}

// At an empty place the info read is 0 and SetInfoAt then makes an empty cell, even when the bit
// is being cleared. On a container SetInfo raises. The two setters below behave the same way.
void THDSPoint::SetInfoBit2At(int32_t index1, int32_t index2, bool bit) {
  uint8_t info = InfoAt(index1, index2);
  SetDataBit2(info, bit);
  SetInfoAt(index1, index2, info);
}

void THDSPoint::SetRefStateAt(int32_t index1, int32_t index2, TDataState state) {
  uint8_t info = InfoAt(index1, index2);
  SetDataRefState(info, state);
  SetInfoAt(index1, index2, info);
}

void THDSPoint::SetRecalcNeededAt(int32_t index1, int32_t index2, bool bit) {
  uint8_t info = InfoAt(index1, index2);
  SetDataRecalcNeeded(info, bit);
  SetInfoAt(index1, index2, info);
}

// A removal changes the data as much as a write does.
void THDSPoint::Remove() {
  Modify();
  ObjRemove(Blob(), route_);
}

// Index 0 enters nothing, so RemoveAt(0) removes the cell at the point's own place.
void THDSPoint::RemoveAt(int32_t index) {
  THDSEnter at(*this, index, 0);
  Remove();
}

void THDSPoint::ReadTransactionHeader(TTransactionHeaderRec& header) {
  header = DecodeTransactionHeader(qx::TransactionHeader(Blob()));
}

void THDSPoint::ReadObjectHeader(void* dest) { std::memcpy(dest, CustomObjHeader(Blob()), kObjHeaderSize); }

// --- HDSPPtr ---

HDSPPtr::HDSPPtr(PObj blob, bool owns_blob) : OwnsBlob(owns_blob), blob_(blob) {}

std::unique_ptr<HDSPPtr> HDSPPtr::CreateEmpty(bool owns_blob) {
  PObj blob = ObjNew(0);
  return std::make_unique<HDSPPtr>(blob, owns_blob);
}

std::unique_ptr<HDSPPtr> HDSPPtr::CreateTransaction(bool owns_blob) {
  PObj blob = TransactionCreate(nullptr);
  return std::make_unique<HDSPPtr>(blob, owns_blob);
}

// The call is qualified because virtual dispatch no longer reaches derived classes in a
// destructor. After ExtractBlob the held blob is already nil and nothing is freed.
HDSPPtr::~HDSPPtr() { HDSPPtr::SetBlob(nullptr); }

void HDSPPtr::SetBlob(PObj blob) {
  if (blob == blob_) return;  // freeing it first would leave the point on a freed blob
  if (OwnsBlob) ObjFree(blob_);
  blob_ = blob;
}

// OwnsBlob is left unchanged, so a blob set later is again freed by the point if the flag is set.
PObj HDSPPtr::ExtractBlob() {
  PObj blob = blob_;
  blob_ = nullptr;
  return blob;
}

// --- Copying ---

void CopyCellTree(const PObj source, PObj dest, PRoute& source_route, PRoute& dest_route) {
  PCell cell = ObjGet(source, source_route);
  if (cell == nullptr) return;
  if (!IsNodeCell(cell)) {
    PutNewCell(dest, dest_route, CellClone(cell));
    return;
  }
  // Without recursion: a deep tree from outside must not exhaust the stack. Cells are looked up by
  // route at every step, since a write into the same blob may move them.
  struct Level {
    int32_t count;
    int32_t index;
  };
  const int source_len = RouteLen(source_route);
  const int dest_len = RouteLen(dest_route);
  // Each level holds a container's slot count and the last slot visited, 0 before the first.
  // Inside the loop each route is longer than at the start by the number of levels, and its last
  // number is the top level's slot.
  std::vector<Level> levels{{NodeCount(cell), 0}};
  try {
    RouteAdd(source_route, 1);
    RouteAdd(dest_route, 1);
    while (!levels.empty()) {
      Level& level = levels.back();
      // Also true at once for an empty container, which is why none is made in the destination.
      // With a value in slot 1 and a container in slot 2 holding one value, the puts go to 1 and
      // 2.1 below the destination.
      if (level.index == level.count) {
        levels.pop_back();
        RouteCut(source_route, 1);
        RouteCut(dest_route, 1);
        continue;
      }
      ++level.index;
      RouteSetLast(source_route, level.index);
      RouteSetLast(dest_route, level.index);
      PCell child = ObjGet(source, source_route);
      if (child == nullptr) continue;
      if (IsNodeCell(child)) {
        // The push may move the vector's elements, so the reference level must not be used after
        // it.
        levels.push_back({NodeCount(child), 0});
        RouteAdd(source_route, 1);
        RouteAdd(dest_route, 1);
      } else {
        PutNewCell(dest, dest_route, CellClone(child));
      }
    }
  } catch (...) {
    // A failure can come between the two RouteAdd calls, so each route is cut to its own starting
    // length.
    source_route = RouteSetLen(source_route, source_len);
    dest_route = RouteSetLen(dest_route, dest_len);
    throw;
  }
}

namespace {

// CopyCellTree between routes it may move, freeing both copies in any case.
void CopyBetween(const PObj source, const PRoute from, PObj dest, const PRoute to) {
  PRoute source_route = RouteCopy(from);
  PRoute dest_route = RouteCopy(to);
  try {
    CopyCellTree(source, dest, source_route, dest_route);
  } catch (...) {
    RouteFree(source_route);
    RouteFree(dest_route);
    throw;
  }
  RouteFree(source_route);
  RouteFree(dest_route);
}

}  // namespace

void CopyPointInto(THDSPoint& source, THDSPoint& dest) {
  // Modify runs before either blob is fetched, since it may change which blob the points see, and
  // the overlap test compares those pointers.
  dest.Modify();
  PObj dest_blob = dest.Blob();
  const PObj source_blob = source.Blob();
  bool overlap = source_blob == dest_blob && dest_blob != nullptr &&
                 (RouteIsPrefix(dest.Route(), source.Route()) || RouteIsPrefix(source.Route(), dest.Route()));
  if (!overlap) {
    // The place is emptied even if the source has no cell, so copying from a missing place leaves
    // the destination empty.
    ObjDelete(dest_blob, dest.Route());
    CopyBetween(source_blob, source.Route(), dest_blob, dest.Route());
    return;
  }
  // The two places share a subtree: copy through a blob of its own, taken before the emptying when
  // the source lies under the destination (the emptying would free it), after it otherwise.
  TObjHolder snapshot(ObjNew(0));
  PRoute root = RouteAlloc(0);
  try {
    // Equal routes count as inside. With source 2 and destination 2.1 it is false: 2.1 is emptied
    // first, so its old content does not enter the snapshot and get copied below itself.
    bool source_inside = RouteIsPrefix(dest.Route(), source.Route());
    if (source_inside) CopyBetween(source_blob, source.Route(), snapshot.get(), root);
    ObjDelete(dest_blob, dest.Route());
    if (!source_inside) CopyBetween(source_blob, source.Route(), snapshot.get(), root);
    CopyBetween(snapshot.get(), root, dest_blob, dest.Route());
  } catch (...) {
    RouteFree(root);
    throw;
  }
  RouteFree(root);
}

void CopyChildInto(THDSPoint& source, THDSPoint& dest, int32_t index1, int32_t index2) {
  std::unique_ptr<THDSPoint> child = source.ChildPoint(index1, index2);
  CopyPointInto(*child, dest);
}

// Modify is called on the child point, not on dest, whose own route does not move.
void CopyIntoChild(THDSPoint& source, THDSPoint& dest, int32_t index1, int32_t index2) {
  std::unique_ptr<THDSPoint> child = dest.ChildPoint(index1, index2);
  CopyPointInto(source, *child);
}

}  // namespace qx
