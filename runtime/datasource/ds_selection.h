// Selections and pages: the visible part of a source's list as its server half sends it to its
// client half, one raw cell in THE PAGE FORMAT below, and the scroll map that tells which rows of a
// new page are new after a scroll.
//
// The page format (little-endian; a cell field is int32 L then the L bytes of the whole cell,
// header included, L = 0 for nil):
//    1 int32 Seq            2 byte Filtered      3 int32 CurrentRow    4 int32 RowCount
//    5 int32 AbsIndex       6 int32 TotalCount   7 byte Rights         8 int32 ModifyMode
//    9 byte NavFlags       10 cell field ListSortAttr (value cell of an attribute address)
//   11 int32 ActiveMasterLink                    12 byte 1 when a scroll map follows, else 0
//   13 only with a map: int32 Pos, int32 Delta, int32 N, N bytes New (0 or 1)
//   14 int32 R, the number of row entries (at least RowCount)
//   15 R row entries: cell field Cortege, cell field Address (value cell of a data-object address);
//      int32 0 (a non-zero value is followed by an int32 count and that many such object entries,
//      the nested objects); int32 V, then V cell fields, the row's values 1..V
//   16 cell field EditRights, one packed object blob, or nil
//
// A page comes from the peer: every count and length is checked against the bytes left before
// anything is made for it, RowCount must not exceed R, and every cell read is checked to be what
// it must be (blobs validated, value cells of their class). A page that ends early or fails a check
// raises the stream's read error ("Stream read error") or the cell's own error; the selection then
// holds what was read so far.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/cells/cells.h"
#include "foundation/components/obj_maker.h"
#include "model/om/om_addresses.h"
#include "runtime/cell_streams.h"

namespace qx {

class TAttrSelectionContext;

// Bits of a page's Rights.
constexpr uint8_t kRightCreate = 1;
constexpr uint8_t kRightModify = 2;
constexpr uint8_t kRightDelete = 4;
// Bits of a page's NavFlags (bits 2 and 3 only for list sources).
constexpr uint8_t kNavBefore = 1;
constexpr uint8_t kNavAfter = 2;
constexpr uint8_t kNavCanBack = 4;
constexpr uint8_t kNavCanForward = 8;

// Which rows of a new page are new after a scroll. Row r maps to old row r below Pos; from Pos on,
// with Delta > 0 (the page moved back, Delta rows inserted at Pos) rows Pos .. Pos + Delta - 1 are
// new and the others map to r - Delta; with Delta <= 0 (the page moved forward) rows from
// Count + Delta on are new and the others map to r - Delta.
class TDSScrollMap : public TObject {
public:
  int32_t Pos = 0;
  int32_t Delta = 0;
  // One entry per row: the row has no old counterpart (the server also marks the new current row).
  std::vector<bool> New;

  int32_t Count() const { return static_cast<int32_t>(New.size()); }
  // The old row, or -1 for a new one.
  int32_t MapRow(int32_t row) const;
  // False beyond the entries.
  bool IsNew(int32_t row) const;
  // A row beyond the entries raises the list index error.
  void MarkNew(int32_t row);
  // Stores both and recomputes every entry as MapRow (r) < 0.
  void SetShift(int32_t pos, int32_t delta);
  // Resizes; added entries are new. A negative count empties.
  void SetCount(int32_t count);
};

// One object of a row: its packed column values (read with the cortege reader) and its address.
class TDSSelectionObj : public TObject {
public:
  TDSSelectionObj() = default;
  TDSSelectionObj(const TDSSelectionObj&) = delete;
  TDSSelectionObj& operator=(const TDSSelectionObj&) = delete;

  PCell Cortege() const { return cortege_.get(); }
  // Takes the cell over (nil allowed).
  void SetCortege(PCell cell) { cortege_.reset(cell); }
  std::unique_ptr<TOMDObjAddr> Address;

private:
  TCellHolder cortege_;
};

class TDSSelectionRow : public TObject {
public:
  TDSSelectionRow() : Main(std::make_unique<TDSSelectionObj>()) {}
  TDSSelectionRow(const TDSSelectionRow&) = delete;
  TDSSelectionRow& operator=(const TDSSelectionRow&) = delete;

  // The row's object; never nil.
  std::unique_ptr<TDSSelectionObj> Main;
  // Objects reached from the row's object through an object-valued path; nil until the first.
  std::unique_ptr<std::vector<std::unique_ptr<TDSSelectionObj>>> Nested;
  // The row's value cells from 1 (value i: the atom cell of the result of column i's script); nil
  // without values.
  std::unique_ptr<TObjMaker> Values;

  // The nested object with an equal address, else a new one with a copy of addr appended.
  TDSSelectionObj* FindOrAddNested(const TOMDObjAddr& addr);
  // The value cell (still the row's), nil without values or for an empty field.
  PCell GetValue(int32_t index) const;
  // Takes the cell over; the values are made on first use.
  void SetValue(int32_t index, PCell cell);
};

class TDSSelection : public TObject {
public:
  TDSSelection() = default;
  ~TDSSelection() override;
  TDSSelection(const TDSSelection&) = delete;
  TDSSelection& operator=(const TDSSelection&) = delete;

  bool Filtered = false;
  int32_t CurrentRow = 0;
  int32_t RowCount = 0;
  int32_t AbsIndex = 0;
  int32_t TotalCount = 0;
  uint8_t Rights = 0;
  uint8_t ModifyMode = 0;
  uint8_t NavFlags = 0;
  int32_t Seq = 0;
  int32_t ActiveMasterLink = 0;
  // Client only: the page came as a report answer, not as an ordinary page.
  bool IsReportPage = false;

  TDSScrollMap* ScrollMap() const { return scroll_map_.get(); }
  void SetScrollMap(std::unique_ptr<TDSScrollMap> map) { scroll_map_ = std::move(map); }
  const TOMAttrAddr* ListSortAttr() const { return list_sort_attr_.get(); }
  void SetListSortAttr(std::unique_ptr<TOMAttrAddr> addr) { list_sort_attr_ = std::move(addr); }
  // The per-column edit permissions of the current object; nil when none.
  TObjMaker* EditRights() const { return edit_rights_.get(); }

  // The row at CurrentRow, or nil when CurrentRow is not below the number of row entries.
  TDSSelectionRow* CurrentRowObj() const;
  int32_t RowEntryCount() const { return static_cast<int32_t>(rows_.size()); }
  // 0-based; grows the entries to index + 1 and makes an empty row where there is none. A negative
  // index raises the list index error.
  TDSSelectionRow* Row(int32_t index);
  // New entries are empty rows; fewer entries drop the last ones.
  void SetRowEntryCount(int32_t count);

  void WritePage(TCellWriteStream& stream) const;
  void ReadPage(TCellReadStream& stream);

  // Writes the mark of a column at its edit route (BOOL true), or removes it; the rights object is
  // made only for a true mark. A column without an edit attribute is left alone.
  void SetEditRight(const TAttrSelectionContext& column, bool allowed);
  // The mark; false without rights or for a column without an edit attribute.
  bool CanEdit(const TAttrSelectionContext& column) const;
  void ClearEditRights() { edit_rights_.reset(); }

private:
  std::vector<std::unique_ptr<TDSSelectionRow>> rows_;
  std::unique_ptr<TDSScrollMap> scroll_map_;
  std::unique_ptr<TOMAttrAddr> list_sort_attr_;
  std::unique_ptr<TObjMaker> edit_rights_;  // owns its blob
};

// The route of a column's mark in a page's edit rights: the route of its edit address with the
// column's outgoing functional in the last place (AttrAddrRoute). Empty for a column without a
// valid edit attribute, or whose route would name no place.
std::vector<int32_t> EditRightRoute(const TAttrSelectionContext& column);

}  // namespace qx
