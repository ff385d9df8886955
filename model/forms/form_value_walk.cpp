/*
 * Visits the value cells of a blob recursively and, when rewriting, puts the visitor's
 * replacements into a copy. WalkBlobValueCells unpacks and validates one blob and sets a maker on
 * it. WalkValueCells goes through the fields of one record, staying on that maker for nested
 * records and calling WalkBlobValueCells again for object blobs.
 */
#include "model/forms/form_value_walk.h"

#include "foundation/cells/blob.h"

namespace qx {

PCell EmptyFieldCell() { return CellCreate(0, nullptr, 0); }

bool IsEmptyFieldCell(const PCell cell) { return cell != nullptr && CellType(cell) == 0 && CellDataSize(cell) == 0; }

void WalkValueCells(TObjMaker& maker, TObject* context, const TValueCellVisitor& visitor, bool rewriting) {
  const int32_t count = maker.FieldCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    const PCell cell = maker.GetCell(i);
    if (cell == nullptr) continue;
    switch (CellType(cell)) {
      case ctValue: {
        if (ValueClassOfCell(cell) == nullptr) break;
        std::unique_ptr<TCustomValue> value = CreateValueFromCell(cell);
        PCell replacement = nullptr;
        visitor(*value, context, replacement);
        if (replacement == nullptr) break;
        if (!rewriting) {
          CellFree(replacement);
        } else if (IsEmptyFieldCell(replacement)) {
          // The empty cell is only a marker: it is freed and the field is set to null.
          CellFree(replacement);
          maker.PutCell(i, nullptr);
        } else {
          maker.PutCell(i, replacement);
        }
        break;
      }
      case ctObject: {
        PCell rewritten = nullptr;
        WalkBlobValueCells(cell, context, visitor, rewriting ? &rewritten : nullptr);
        if (rewriting) maker.PutCell(i, rewritten);
        break;
      }
      case ctNode: {
        // The level lasts for this case block, so the loop goes on in the outer record after the
        // nested one.
        TMakerLevel level(maker, i);
        WalkValueCells(maker, context, visitor, rewriting);
        break;
      }
      default:
        break;
    }
  }
}

void WalkBlobValueCells(const PCell blob, TObject* context, const TValueCellVisitor& visitor, PCell* new_blob) {
  if (blob == nullptr) {
    if (new_blob != nullptr) *new_blob = nullptr;
    return;
  }
  const bool packed = CellType(blob) == ctPacked;
  // Resources come from files and old stores: each blob is checked (a nested one when the walk
  // reaches it) before anything walks it.
  TCellHolder unpacked(packed ? CellUnpack(blob) : nullptr);
  // For a packed blob this points into the holder, which is declared before the maker and so
  // outlives it when visiting.
  const PCell checked = packed ? unpacked.get() : blob;
  ObjValidate(checked);
  if (new_blob == nullptr) {
    TObjMaker maker = TObjMaker::CreateOn(checked, false);
    WalkValueCells(maker, context, visitor, false);
    return;
  }
  // The unpacked copy is already private and is handed over; a plain blob is copied first, so the
  // source stays unchanged.
  TObjMaker maker = TObjMaker::CreateOn(packed ? unpacked.release() : ObjCopy(blob), true);
  WalkValueCells(maker, context, visitor, true);
  // Packing makes a second cell, so the holder frees the unpacked one, also when CellPack throws.
  TCellHolder result(maker.ExtractObj(true));
  *new_blob = packed ? CellPack(result.get(), ctPacked) : result.release();
}

void VisitValueCells(const PCell blob, TObject* context, const TValueCellVisitor& visitor) {
  WalkBlobValueCells(blob, context, visitor, nullptr);
}

TCellHolder RewriteValueCells(const PCell blob, TObject* context, const TValueCellVisitor& visitor) {
  TCellHolder result;
  WalkBlobValueCells(blob, context, visitor, &result.ref());
  return result;
}

}  // namespace qx
