// The stored list of property templates, as the configuration store hands it to the session's
// start: a whole cell of any type. A list that cannot be read raises and leaves the loaded list
// as it was; one that loads is stored again byte for byte the same, and a set without active
// values matches every template's values.
#include <cstdint>
#include <cstdlib>

#include "formdesigner/properties/prop_templates.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "fuzz/fuzz_support.h"
#include "platform/byte_order.h"

using namespace qx;

namespace {

std::string CellText(PCell cell) {
  TCellHolder holder(cell);
  return CellToHex(holder.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > static_cast<size_t>(kMaxCellSize) || (GetLE32(data) & 0xFFFFFF) != size) return 0;
  TCellHolder cell(CellCreate(data[3], data + 4, static_cast<int32_t>(size - 4)));
  TTemplateList list;
  auto* kept = new TComValues;
  kept->Name = "до чтения";
  list.Add(kept);
  const std::string before = CellText(list.SaveToCell().release());
  try {
    list.LoadFromCell(cell.get());
  } catch (const Exception&) {
    if (CellText(list.SaveToCell().release()) != before) std::abort();
    return 0;
  }
  TCellHolder saved(list.SaveToCell());
  TTemplateList again;
  again.LoadFromCell(saved.get());
  if (CellText(again.SaveToCell().release()) != CellToHex(saved.get())) std::abort();
  const TComValues none;
  for (int i = 0; i < again.Count(); ++i) {
    const TComValues* templ = again.GetTemplate(i);
    if (!TComValues::MatchesTemplate(none, *templ)) std::abort();
  }
  return 0;
}
