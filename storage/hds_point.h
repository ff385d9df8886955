// Store points: a cursor into a tree of cells (an object blob and a route of 1-based slot numbers).
// The object model reads and writes every stored value through a point: single cells, the number
// of children of a container, a one-byte info with each value cell, child points, and subtree
// copies between blobs. This unit also fixes the stored form of a transaction, the record the
// object service writes to the journal and re-execution reads back.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/route.h"
#include "platform/object.h"
#include "storage/obj_service.h"

namespace qx {

// --- The value info byte ---
//
// A value cell reached through a point carries its info in the cell's type byte: bits 0-1 the
// kind, bit 2 a free flag, bit 3 the data state, bit 4 "recalculation needed", bits 5-7 zero.
// A place without a cell has info 0, a container (NODE) info 1.

constexpr uint8_t dkNone = 0;      // no cell
constexpr uint8_t dkData = 1;      // a value with data
constexpr uint8_t dkNull = 2;      // set and empty: no data
constexpr uint8_t dkModifier = 3;  // 4-byte reference to the change record of the current session

constexpr uint8_t kDataKindMask = 0x03;
constexpr uint8_t kDataBit2 = 0x04;
constexpr uint8_t kDataRefStateBit = 0x08;
constexpr uint8_t kDataRecalcBit = 0x10;
constexpr uint8_t kDataInfoMask = 0x1F;

enum TDataState : uint8_t { dsNormal = 0, dsHidden = 1 };

// The info bytes of the four kinds without flags.
inline constexpr uint8_t DataInfoConstants[4] = {0, 1, 2, 3};

inline uint8_t DataKind(uint8_t info) { return info & kDataKindMask; }
inline bool DataBit2(uint8_t info) { return (info & kDataBit2) != 0; }
inline TDataState DataRefState(uint8_t info) { return (info & kDataRefStateBit) != 0 ? dsHidden : dsNormal; }
inline bool DataRecalcNeeded(uint8_t info) { return (info & kDataRecalcBit) != 0; }
inline void SetDataKind(uint8_t& info, uint8_t kind) {
  info = static_cast<uint8_t>((info & ~kDataKindMask) | (kind & kDataKindMask));
}
inline void SetDataBit2(uint8_t& info, bool bit) {
  info = static_cast<uint8_t>(bit ? info | kDataBit2 : info & ~kDataBit2);
}
inline void SetDataRefState(uint8_t& info, TDataState state) {
  info = static_cast<uint8_t>(state == dsHidden ? info | kDataRefStateBit : info & ~kDataRefStateBit);
}
inline void SetDataRecalcNeeded(uint8_t& info, bool bit) {
  info = static_cast<uint8_t>(bit ? info | kDataRecalcBit : info & ~kDataRecalcBit);
}
inline uint8_t MakeDataInfo(uint8_t kind, bool bit2) {
  uint8_t info = kind & kDataKindMask;
  SetDataBit2(info, bit2);
  return info;
}
// The kind of a datum about to be written.
inline uint8_t KindOfData(bool has_data) { return has_data ? dkData : dkNull; }

// 0 for nil, 1 for a container, else the type byte.
uint8_t CellDataInfo(const PCell cell);
inline uint8_t CellDataKind(const PCell cell) { return DataKind(CellDataInfo(cell)); }

// --- The stored transaction ---
//
// A blob of kind 100 whose 20-byte header holds the ID (the version of the write session it ran
// in; 0 in memory, stamped by PutTransaction), the number of its first journalled action, the
// session user value and the time. Under the root a NODE: slot 1 the journalled actions in
// execution order, slot 2 the deferred actions of the outermost block. An action list is a NODE of
// entries appended at Count + 1; an entry is a NODE of up to three slots: the 8-byte header (class
// index, previous action number), the action's data, the list of its sub-actions.

constexpr int32_t kTransHdrID = 0;
constexpr int32_t kTransHdrFirstAction = 4;
constexpr int32_t kTransHdrUserValue = 8;
constexpr int32_t kTransHdrTime = 12;

constexpr int32_t kTransJournalList = 1;
constexpr int32_t kTransDeferredList = 2;
constexpr int32_t kActionHeaderSlot = 1;
constexpr int32_t kActionDataSlot = 2;
constexpr int32_t kActionSubListSlot = 3;
constexpr int32_t kActionHeaderSize = 8;  // int32 class index, int32 previous action number

struct TTransactionHeaderRec {
  int32_t ID = 0;
  int32_t FirstAction = 0;
  int32_t UserValue = 0;
  double Time = 0;  // days since 1899-12-30
};

TTransactionHeaderRec DecodeTransactionHeader(const uint8_t* header);
void EncodeTransactionHeader(const TTransactionHeaderRec& rec, uint8_t* header);

// --- Points ---

// A place in a blob. A point is used by one thread at a time; its route is its own. The At forms
// descend and return on the same point, so they allocate no child point.
class THDSPoint : public TObject {
public:
  THDSPoint();
  ~THDSPoint() override;
  THDSPoint(const THDSPoint&) = delete;
  THDSPoint& operator=(const THDSPoint&) = delete;

  // The blob's info seen as the 32-byte stored-object or the 20-byte transaction header.
  virtual uint8_t* ObjectHeader();
  virtual uint8_t* TransactionHeader();
  virtual void SetBlob(PObj blob) = 0;
  virtual PObj Blob() const = 0;
  // Makes the data writable before a change; a point over a stored object begins modifying its
  // access here. The base does nothing.
  virtual THDSPoint* Modify();
  // A new point of the same class at a copy of the route, without saved lengths.
  virtual std::unique_ptr<THDSPoint> Clone() const;
  // A clone with the non-zero indexes appended.
  virtual std::unique_ptr<THDSPoint> ChildPoint(int32_t index1, int32_t index2 = 0) const;
  // Replaces the cell at the place by one of the place's current info byte and the size bytes
  // (zeros when data is nil); the containers on the way are made or widened.
  virtual void WriteData(const void* data, int32_t size);
  // The same with the kind bits replaced; bits 2-4 of the old cell survive.
  virtual void WriteDataKind(const void* data, int32_t size, uint8_t kind);
  // Replaces the cell at the place by one of the given info byte and the size bytes, for a caller
  // that read the old info already (ReadDataInfo).
  void WriteDataInfo(const void* data, int32_t size, uint8_t info);
  // Stores the info as the cell's type byte (an empty cell is made first at an empty place).
  // Bits 5-7 are dropped; a container refuses.
  virtual void SetInfo(uint8_t info);

  // --- route ---
  void Enter(int32_t index1, int32_t index2 = 0);
  void Leave();
  // The point takes the route.
  void SetRoute(PRoute route);
  void ToRoot();
  // ToRoot, then takes the caller's route; the caller's variable becomes nil.
  void MoveTo(PRoute& route);
  PRoute Route() const { return route_; }

  // --- reading and writing ---
  int32_t Count();
  int32_t CountAt(int32_t index1, int32_t index2 = 0);
  uint8_t Info();
  uint8_t InfoAt(int32_t index1, int32_t index2 = 0);
  uint8_t Kind() { return DataKind(Info()); }
  uint8_t KindAt(int32_t index1, int32_t index2 = 0) { return DataKind(InfoAt(index1, index2)); }
  bool InfoBit2At(int32_t index1, int32_t index2) { return DataBit2(InfoAt(index1, index2)); }
  TDataState RefStateAt(int32_t index1, int32_t index2) { return DataRefState(InfoAt(index1, index2)); }
  bool RecalcNeededAt(int32_t index1, int32_t index2) { return DataRecalcNeeded(InfoAt(index1, index2)); }
  // The data of the cell and its size; nil and 0 without a cell, for a null value (kind 2), for a
  // cell without data and for a container. Valid until the cell is replaced.
  const uint8_t* ReadData(int32_t& size);
  // ReadData and Info of the same cell, found once.
  const uint8_t* ReadDataInfo(int32_t& size, uint8_t& info);
  const uint8_t* ReadDataAt(int32_t index1, int32_t index2, int32_t& size);
  void WriteDataAt(int32_t index1, const void* data, int32_t size);
  void WriteDataAt(int32_t index1, int32_t index2, const void* data, int32_t size);
  void WriteDataKindAt(int32_t index1, const void* data, uint8_t kind, int32_t size);
  void WriteDataKindAt(int32_t index1, int32_t index2, const void* data, uint8_t kind, int32_t size);
  void SetInfoAt(int32_t index1, uint8_t info);
  void SetInfoAt(int32_t index1, int32_t index2, uint8_t info);
  void SetKind(uint8_t kind);
  void SetKindAt(int32_t index1, int32_t index2, uint8_t kind);
  void SetInfoBit2At(int32_t index1, int32_t index2, bool bit);
  void SetRefStateAt(int32_t index1, int32_t index2, TDataState state);
  void SetRecalcNeededAt(int32_t index1, int32_t index2, bool bit);
  // Frees the cell at the place and closes the gap in its container.
  void Remove();
  void RemoveAt(int32_t index);
  void ReadTransactionHeader(TTransactionHeaderRec& header);
  // Copies the 32 header bytes.
  void ReadObjectHeader(void* dest);

protected:
  // A new point of the same class over the same data that does not own it, at the root.
  virtual THDSPoint* NewPoint() const = 0;

private:
  PRoute route_;
  std::vector<int32_t> saved_lengths_;
};

// Enters (index1, index2) on the point when made and leaves it when the scope is left, however it
// is left.
class THDSEnter {
public:
  THDSEnter(THDSPoint& point, int32_t index1, int32_t index2 = 0) : point_(point) { point_.Enter(index1, index2); }
  ~THDSEnter() { point_.Leave(); }
  THDSEnter(const THDSEnter&) = delete;
  THDSEnter& operator=(const THDSEnter&) = delete;
  THDSPoint& operator*() const { return point_; }

private:
  THDSPoint& point_;
};

// A point over a blob of its own (or one it only looks at).
class HDSPPtr : public THDSPoint {
public:
  HDSPPtr(PObj blob, bool owns_blob);
  // Over a new empty blob.
  static std::unique_ptr<HDSPPtr> CreateEmpty(bool owns_blob);
  // Over a new transaction blob with a zeroed header.
  static std::unique_ptr<HDSPPtr> CreateTransaction(bool owns_blob);
  ~HDSPPtr() override;

  // Frees the held blob when owned, then holds the new one; the ownership flag stays.
  void SetBlob(PObj blob) override;
  PObj Blob() const override { return blob_; }
  // Hands the blob over; the point no longer frees it.
  PObj ExtractBlob();

  bool OwnsBlob;

protected:
  THDSPoint* NewPoint() const override { return new HDSPPtr(blob_, false); }

private:
  PObj blob_;
};

// --- Copying ---

// Copies the subtree under the source place to the destination place. Only value cells are copied:
// the destination gets containers only where the source has a value below them. The routes come
// back as they were (they may have moved).
void CopyCellTree(const PObj source, PObj dest, PRoute& source_route, PRoute& dest_route);
// Empties the destination's place and copies the source's subtree there.
void CopyPointInto(THDSPoint& source, THDSPoint& dest);
void CopyChildInto(THDSPoint& source, THDSPoint& dest, int32_t index1, int32_t index2);
void CopyIntoChild(THDSPoint& source, THDSPoint& dest, int32_t index1, int32_t index2);

}  // namespace qx
