// Walks every value cell inside a form resource (in nested records and in object blobs kept in
// fields), so that the form export, the conversion of old configurations and the form dialogs can
// collect or rewrite the addresses a form refers to.
#pragma once

#include <functional>

#include "foundation/components/obj_maker.h"
#include "model/atoms/value_cells.h"

namespace qx {

// Called with the value re-created from the cell (freed after the call), the caller's context and
// a replacement that starts as nil: when the visitor sets it, the cell takes the value cell's place
// (the walk owns it from then on); EmptyFieldCell() as the replacement empties the field.
using TValueCellVisitor = std::function<void(TCustomValue& value, TObject* context, PCell& replacement)>;

// The replacement that removes a value: an empty raw cell (the caller's until handed over).
PCell EmptyFieldCell();
// An empty raw cell: no type, no data.
bool IsEmptyFieldCell(const PCell cell);

// Visiting never changes the blob: replacements are dropped. A packed blob (cell type 17) is
// walked in a temporary unpacked copy. Every blob (the nested ones too) is validated before it is
// walked: a damaged one raises the blob check's error ("Объект поврежден: ...").
void VisitValueCells(const PCell blob, TObject* context, const TValueCellVisitor& visitor);
// A rewritten copy (the caller owns it): packed again when the source was packed.
TCellHolder RewriteValueCells(const PCell blob, TObject* context, const TValueCellVisitor& visitor);

// The fields of the maker's current record in order: value cells go to the visitor, object blobs
// and nested records are walked. Value cells of no registered class (route cells share the type)
// are skipped.
void WalkValueCells(TObjMaker& maker, TObject* context, const TValueCellVisitor& visitor, bool rewriting);
// new_blob nil: visiting; else rewriting into a new blob.
void WalkBlobValueCells(const PCell blob, TObject* context, const TValueCellVisitor& visitor, PCell* new_blob);

}  // namespace qx
