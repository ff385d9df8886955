// Text pasted into a scenario grid from the clipboard, as a row paste takes it: split at tabs into
// at most as many fields as the grid has columns from the current one (byte 0 of the input, 1 to
// 16), each field unescaped with bounds; then every field as a column of each standard atom kind
// takes it (a date or time completed from the old value first). The fields written back as a row
// read back to the same fields.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "forms/design/grid.h"
#include "forms/fields/data_part.h"
#include "fuzz/fuzz_support.h"
#include "model/atoms/atom_registry.h"
#include "model/atoms/atoms_time.h"
#include "model/values/values.h"

using namespace qx;

namespace {

// The kinds a column's value can have: logic, day of week, month, string, number, date, time, and
// the date with time.
std::vector<TAtomClass> ColumnKinds() {
  std::vector<TAtomClass> kinds;
  for (int32_t number = 1; number <= 7; ++number)
    if (TAtomClass cls = AtomClassByNumber(number)) kinds.push_back(cls);
  kinds.push_back(TAtomEvent::Class());
  return kinds;
}

void PasteInto(TAtomClass cls, const std::string& field, bool with_old) {
  fuzz::Guarded([&] {
    std::unique_ptr<TAtomValue> old_atom = cls->Create();
    if (with_old) old_atom->SetText(cls == TAtomEvent::Class() ? "01.02.2026 10:20:30" : "01.02.2026");
    TAtomVal value(cls->Create());
    const bool calendar = cls == TAtomDate::Class() || cls == TAtomTime::Class() || cls == TAtomEvent::Class();
    value.SetText(calendar ? CompleteDateTimeText(field, old_atom.get()) : field);
    (void)value.GetText();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::vector<TAtomClass> kinds = ColumnKinds();
  const size_t columns = 1 + (data[0] & 0x0F);
  const bool with_old = (data[0] & 0x10) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<std::string> fields = SplitRowText(text, columns);
  if (fields.size() > columns) std::abort();
  if (!text.empty() && fields.empty()) std::abort();
  // Written back as a row, the fields read the same.
  std::vector<std::string> escaped;
  for (const std::string& field : fields) escaped.push_back(EscapeRowField(field));
  if (SplitRowText(JoinRowFields(escaped), columns) != fields && !(fields.size() == 1 && fields[0].empty())) std::abort();
  for (const std::string& field : fields)
    for (TAtomClass cls : kinds) PasteInto(cls, field, with_old);
  return 0;
}
