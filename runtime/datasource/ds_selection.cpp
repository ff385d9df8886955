#include "runtime/datasource/ds_selection.h"

#include <algorithm>
#include <span>
#include <utility>

#include "foundation/cells/blob.h"
#include "metaedit/persist/attr_paths.h"
#include "platform/exceptions.h"
#include "runtime/datasource/ds_columns.h"
#include "runtime/records/distributed_maker.h"

namespace qx {

namespace {

// The fewest bytes a row entry takes: two empty cell fields, the nested flag and the value count.
constexpr int64_t kMinRowEntryBytes = 16;
// The fewest bytes of a nested object entry and of a cell field.
constexpr int64_t kMinObjectEntryBytes = 8;
constexpr int64_t kMinCellFieldBytes = 4;

int64_t BytesLeft(TCellReadStream& stream) {
  const int64_t left = stream.Size() - stream.Position();
  return left > 0 ? left : 0;
}

// A count from the page: not negative, and each counted item fits into the bytes left.
int32_t ReadCount(TCellReadStream& stream, int64_t min_item_bytes) {
  const int32_t count = stream.ReadInt();
  // Dividing the bytes left avoids the overflow that count * min_item_bytes could give. With 40
  // bytes left and 16 per item, 40 / 16 = 2, so a count of 3 raises.
  if (count < 0 || count > BytesLeft(stream) / min_item_bytes) RaiseStreamReadError();
  return count;
}

// A cell field holding an object blob: validated before anything reads it as one.
PObj ReadBlobField(TCellReadStream& stream) {
  // The holder frees the cell if validation raises; only a cell that passed is released to the
  // caller. A nil field stays nil.
  TCellHolder cell(stream.ReadCell());
  if (cell.get() != nullptr) ObjValidate(cell.get());
  return cell.release();
}

void WriteValueField(TCellWriteStream& stream, const TCustomValue* value) {
  stream.WriteCell(TCustomValue::ToCell(value).get());
}

void WriteObject(TCellWriteStream& stream, const TDSSelectionObj* obj) {
  // A missing object still writes both fields, so the reader needs no flag for it. The cortege
  // stays with its object.
  stream.WriteCell(obj != nullptr ? obj->Cortege() : nullptr);
  WriteValueField(stream, obj != nullptr ? obj->Address.get() : nullptr);
}

void ReadObject(TCellReadStream& stream, TDSSelectionObj& obj) {
  obj.SetCortege(ReadBlobField(stream));
  TCellHolder address(stream.ReadCell());
  obj.Address = ValueFromCellAs<TOMDObjAddr>(address.get());
}

}  // namespace

// --- TDSScrollMap ---

int32_t TDSScrollMap::MapRow(int32_t row) const {
  // Pos and Delta come from the peer: the sums are taken wide.
  const int64_t r = row;
  // With Pos 2 and Delta 3, row 1 stays 1, rows 2 to 4 give -1 and row 5 gives 2. With Pos 0,
  // Delta -3 and 10 entries, row 6 gives 9 and rows 7 to 9 give -1.
  if (r < Pos) return row;
  const int64_t mapped = r - Delta;
  if (Delta > 0) {
    if (r < static_cast<int64_t>(Pos) + Delta) return -1;
  } else if (r >= static_cast<int64_t>(Count()) + Delta) {
    return -1;
  }
  if (mapped < 0 || mapped > INT32_MAX) return -1;
  return static_cast<int32_t>(mapped);
}

bool TDSScrollMap::IsNew(int32_t row) const { return row >= 0 && row < Count() && New[static_cast<size_t>(row)]; }

void TDSScrollMap::MarkNew(int32_t row) {
  // Only the flag changes: MapRow may still name an old row for a row marked here.
  if (row < 0 || row >= Count()) RaiseListIndexError(row);
  New[static_cast<size_t>(row)] = true;
}

void TDSScrollMap::SetShift(int32_t pos, int32_t delta) {
  Pos = pos;
  Delta = delta;
  // Each flag is overwritten, so marks from MarkNew are lost: size the map first, then set the
  // shift, then mark rows.
  for (int32_t r = 0; r < Count(); ++r) New[static_cast<size_t>(r)] = MapRow(r) < 0;
}

void TDSScrollMap::SetCount(int32_t count) { New.resize(static_cast<size_t>(std::max(count, 0)), true); }

// --- TDSSelectionRow ---

TDSSelectionObj* TDSSelectionRow::FindOrAddNested(const TOMDObjAddr& addr) {
  if (Nested == nullptr) Nested = std::make_unique<std::vector<std::unique_ptr<TDSSelectionObj>>>();
  for (auto& obj : *Nested)
    if (CustomValuesEqual(obj->Address.get(), &addr)) return obj.get();
  auto obj = std::make_unique<TDSSelectionObj>();
  obj->Address = addr.Clone();
  // Rows hold their nested objects by pointer, so the returned address stays valid when the vector
  // grows.
  Nested->push_back(std::move(obj));
  return Nested->back().get();
}

PCell TDSSelectionRow::GetValue(int32_t index) const { return Values != nullptr ? Values->GetCell(index) : nullptr; }

void TDSSelectionRow::SetValue(int32_t index, PCell cell) {
  // Held at once, so that the cell is freed if making the record raises.
  TCellHolder holder(cell);
  if (Values == nullptr) Values = std::make_unique<TObjMaker>(ObjNew(0), true);
  Values->PutCell(index, holder.release());
}

// --- TDSSelection ---

TDSSelection::~TDSSelection() = default;

TDSSelectionRow* TDSSelection::CurrentRowObj() const {
  // The limit is the number of entries, not RowCount; ReadPage stores CurrentRow unchecked, so
  // this test is what keeps the index in range.
  if (CurrentRow < 0 || CurrentRow >= RowEntryCount()) return nullptr;
  return rows_[static_cast<size_t>(CurrentRow)].get();
}

TDSSelectionRow* TDSSelection::Row(int32_t index) {
  if (index < 0) RaiseListIndexError(index);
  if (index >= RowEntryCount()) SetRowEntryCount(index + 1);
  auto& row = rows_[static_cast<size_t>(index)];
  if (row == nullptr) row = std::make_unique<TDSSelectionRow>();
  return row.get();
}

void TDSSelection::SetRowEntryCount(int32_t count) {
  const size_t old = rows_.size();
  // Shrinking destroys the rows cut off, and with them the pointers Row gave out for them.
  rows_.resize(static_cast<size_t>(std::max(count, 0)));
  for (size_t i = old; i < rows_.size(); ++i) rows_[i] = std::make_unique<TDSSelectionRow>();
}

void TDSSelection::WritePage(TCellWriteStream& stream) const {
  stream.WriteInt(Seq);
  stream.WriteBool(Filtered);
  stream.WriteInt(CurrentRow);
  stream.WriteInt(RowCount);
  stream.WriteInt(AbsIndex);
  stream.WriteInt(TotalCount);
  stream.WriteByte(Rights);
  stream.WriteInt(ModifyMode);
  stream.WriteByte(NavFlags);
  WriteValueField(stream, list_sort_attr_.get());
  stream.WriteInt(ActiveMasterLink);
  if (scroll_map_ != nullptr) {
    stream.WriteByte(1);
    stream.WriteInt(scroll_map_->Pos);
    stream.WriteInt(scroll_map_->Delta);
    stream.WriteInt(scroll_map_->Count());
    // std::vector<bool> has no byte array to write from, so the flags are first spread to one byte
    // per row.
    std::vector<uint8_t> flags(scroll_map_->New.begin(), scroll_map_->New.end());
    stream.WriteBuf(flags.data(), static_cast<int32_t>(flags.size()));
  } else {
    stream.WriteByte(0);
  }
  // Never fewer entries than meaningful rows: missing ones go as empty rows.
  const int32_t entries = std::max(RowEntryCount(), std::max(RowCount, 0));
  stream.WriteInt(entries);
  for (int32_t i = 0; i < entries; ++i) {
    const TDSSelectionRow* row = i < RowEntryCount() ? rows_[static_cast<size_t>(i)].get() : nullptr;
    WriteObject(stream, row != nullptr ? row->Main.get() : nullptr);
    stream.WriteInt(0);  // nested objects are never sent
    const int32_t values = row != nullptr && row->Values != nullptr ? row->Values->Count(0) : 0;
    stream.WriteInt(values);
    // Empty fields go out as nil cells, so value v keeps its place.
    for (int32_t v = 1; v <= values; ++v) stream.WriteCell(row->Values->GetCell(v));
  }
  if (edit_rights_ != nullptr && edit_rights_->Obj() != nullptr) {
    PCell packed = ObjCopy(edit_rights_->Obj());
    stream.WriteCellFree(packed);
  } else {
    stream.WriteCell(nullptr);
  }
}

void TDSSelection::ReadPage(TCellReadStream& stream) {
  Seq = stream.ReadInt();
  Filtered = stream.ReadByte() != 0;
  CurrentRow = stream.ReadInt();
  RowCount = stream.ReadInt();
  AbsIndex = stream.ReadInt();
  TotalCount = stream.ReadInt();
  Rights = stream.ReadByte();
  // Sent as int32 but kept as one byte: only the low 8 bits remain.
  ModifyMode = static_cast<uint8_t>(stream.ReadInt());
  NavFlags = stream.ReadByte();
  {
    TCellHolder sort_attr(stream.ReadCell());
    SetListSortAttr(ValueFromCellAs<TOMAttrAddr>(sort_attr.get()));
  }
  ActiveMasterLink = stream.ReadInt();
  if (stream.ReadByte() != 0) {
    auto map = std::make_unique<TDSScrollMap>();
    map->Pos = stream.ReadInt();
    map->Delta = stream.ReadInt();
    const int32_t count = ReadCount(stream, 1);
    std::vector<uint8_t> flags(static_cast<size_t>(count));
    stream.ReadBuf(flags.data(), count);
    map->New.assign(flags.begin(), flags.end());
    SetScrollMap(std::move(map));
  } else {
    // A selection that is read into again must not keep the map of its former page.
    SetScrollMap(nullptr);
  }
  const int32_t entries = ReadCount(stream, kMinRowEntryBytes);
  if (RowCount < 0 || RowCount > entries) RaiseStreamReadError();
  SetRowEntryCount(entries);
  for (int32_t i = 0; i < entries; ++i) {
    TDSSelectionRow* row = Row(i);
    ReadObject(stream, *row->Main);
    if (stream.ReadInt() != 0) {
      const int32_t nested = ReadCount(stream, kMinObjectEntryBytes);
      auto objects = std::make_unique<std::vector<std::unique_ptr<TDSSelectionObj>>>();
      for (int32_t k = 0; k < nested; ++k) {
        auto obj = std::make_unique<TDSSelectionObj>();
        ReadObject(stream, *obj);
        // An object joins the list only after it was read whole.
        objects->push_back(std::move(obj));
      }
      row->Nested = std::move(objects);
    }
    // Nil cells are skipped below, so without this reset a reused row would show the old value in
    // their place.
    row->Values.reset();
    const int32_t values = ReadCount(stream, kMinCellFieldBytes);
    for (int32_t v = 1; v <= values; ++v) {
      TCellHolder cell(stream.ReadCell());
      // A value is a leaf: a record's slots would name places in the blob that made it.
      if (cell.get() != nullptr && CellType(cell.get()) == ctNode) RaiseStreamReadError();
      if (cell.get() != nullptr) row->SetValue(v, cell.release());
    }
  }
  PObj rights = ReadBlobField(stream);
  if (rights != nullptr) {
    edit_rights_ = std::make_unique<TObjMaker>(rights, true);
  } else {
    edit_rights_.reset();
  }
}

std::vector<int32_t> EditRightRoute(const TAttrSelectionContext& column) {
  const TOMAttrAddr* addr = column.EditRefAddr();
  if (!IsValidAddr(addr)) return {};
  std::vector<int32_t> route = AttrAddrRoute(*addr, column.OutFunc());
  // An index below 1 names no place in a record: such a column has no mark.
  if (std::any_of(route.begin(), route.end(), [](int32_t index) { return index < 1; })) return {};
  return route;
}

void TDSSelection::SetEditRight(const TAttrSelectionContext& column, bool allowed) {
  const std::vector<int32_t> route = EditRightRoute(column);
  if (route.empty()) return;
  if (edit_rights_ == nullptr) {
    // No mark already means no permission, so a refusal needs no record.
    if (!allowed) return;
    edit_rights_ = std::make_unique<TObjMaker>(ObjNew(0), true);
  }
  TObjMaker& rights = *edit_rights_;
  // A route 3, 5, 2 enters 3 and 5 and puts the mark in field 2; a route of one place has an empty
  // head.
  const std::span<const int32_t> head(route.data(), route.size() - 1);
  rights.EnterRoute(head, true);
  try {
    if (allowed) {
      rights.PutBool(route.back(), true);
    } else if (rights.GetCell(route.back()) != nullptr) {
      rights.Delete(route.back(), false);
    }
  } catch (...) {
    // The level is left on failure too, or the next call would start its route from inside this
    // one.
    rights.LeaveLevel();
    throw;
  }
  rights.LeaveLevel();
}

bool TDSSelection::CanEdit(const TAttrSelectionContext& column) const {
  if (edit_rights_ == nullptr || edit_rights_->Obj() == nullptr) return false;
  const std::vector<int32_t> route = EditRightRoute(column);
  if (route.empty()) return false;
  TRouteHolder path(MakeRoute(route.data(), static_cast<int>(route.size())));
  PCell cell = ObjGet(edit_rights_->Obj(), path.get());
  // A missing cell, a cell of another type and a stored false all mean no; the type is tested
  // before the value is read.
  return cell != nullptr && CellType(cell) == ctBool && CellToBool(cell);
}

}  // namespace qx
