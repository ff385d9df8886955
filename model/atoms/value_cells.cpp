#include "model/atoms/value_cells.h"

#include "foundation/cells/errors.h"

namespace qx {

namespace {

// Built on first use, so classes can be registered during static initialisation whatever the order
// of the units.
std::vector<TValueClass>& Registry() {
  static std::vector<TValueClass> classes;
  return classes;
}

[[noreturn]] void RaiseTypeMismatch() { RaiseError("Несовпадение типов"); }
[[noreturn]] void RaiseSizeMismatch() { RaiseError("Несовпадение размера данных"); }

// The class code of a value cell; raises when the cell is none.
uint8_t CellClassCode(const PCell cell) {
  if (cell == nullptr || CellType(cell) != ctValue || CellDataSize(cell) < 1) RaiseTypeMismatch();
  return CellData(cell)[0];
}

}  // namespace

std::unique_ptr<TCustomValue> TValueMeta::CreateFromCell(const PCell cell) const {
  std::unique_ptr<TCustomValue> value = Create();
  value->LoadFromCell(cell);
  return value;
}

void TCustomValue::LoadFromCell(const PCell cell) {
  if (CellClassCode(cell) != ClassCode()) RaiseTypeMismatch();
  const uint8_t* place = CellData(cell) + 1;
  const uint8_t* end = CellData(cell) + CellDataSize(cell);
  ReadData(place, end);
  // Raised after ReadData has run, so the object already holds what was read.
  if (place != end) RaiseSizeMismatch();
}

TCellHolder TCustomValue::ToCell(const TCustomValue* value) {
  if (value == nullptr) return TCellHolder();
  const int32_t size = value->DataSize();
  if (size < 0 || size >= kMaxCellSize - 5) RaiseSizeMismatch();
  TCellHolder cell(CellCreate(ctValue, nullptr, size + 1));
  uint8_t* data = CellData(cell.get());
  data[0] = value->ClassCode();
  uint8_t* place = data + 1;
  value->WriteData(place);
  if (place != data + 1 + size) RaiseAlgorithmError("WriteData не совпадает с DataSize");
  return cell;
}

std::unique_ptr<TCustomValue> TCustomValue::Clone(const TCustomValue* value) {
  if (value == nullptr) return nullptr;
  std::unique_ptr<TCustomValue> copy = value->ClassType()->Create();
  copy->Assign(*value);
  return copy;
}

void TCustomValue::CheckRead(const uint8_t* place, const uint8_t* end, size_t count) {
  if (place > end || static_cast<size_t>(end - place) < count) RaiseSizeMismatch();
}

void RegisterValueClasses(std::initializer_list<TValueClass> classes) {
  for (TValueClass cls : classes)
    if (cls) Registry().push_back(cls);
}

TValueClass FindValueClass(uint8_t code) {
  for (TValueClass cls : Registry())
    if (cls->ClassCode() == code) return cls;
  return nullptr;
}

TValueClass ValueClassOfCell(const PCell cell) {
  // The cell type is not tested here, unlike in CellClassCode; the caller must know that it holds
  // a value cell.
  if (cell == nullptr || CellDataSize(cell) < 1) return nullptr;
  return FindValueClass(CellData(cell)[0]);
}

std::unique_ptr<TCustomValue> CreateValueFromCell(const PCell cell) {
  if (cell == nullptr) return nullptr;
  const uint8_t code = CellClassCode(cell);
  TValueClass cls = FindValueClass(code);
  if (cls == nullptr) RaiseErrorFmt("Неизвестный код класса значения: %d", int{code});
  return cls->CreateFromCell(cell);
}

std::vector<TValueClass> RegisteredValueClasses() { return Registry(); }

void ClearValueClasses() { Registry().clear(); }

bool CustomValuesEqual(const TCustomValue* a, const TCustomValue* b) {
  if (a == nullptr || b == nullptr) return a == b;
  // Comparing addresses is enough, since ValueClassOf keeps one static reference per class.
  if (a->ClassType() != b->ClassType()) return false;
  return a->Equals(*b);
}

bool CustomValueIsEmpty(const TCustomValue* v) { return v == nullptr || v->IsEmpty(); }

std::string CustomValueText(const TCustomValue* v) { return v ? v->AsText() : "[nil]"; }

}  // namespace qx
