/*
 * Keeps a list of variable addresses and values in step with a replicated record that both halves
 * hold. Local edits change the slot array and the list of changed slots, and reach the peer when
 * Flush writes the values and that list and releases the batch. On the way in, CheckField vets a
 * field, FieldReceived updates the slot, and BatchReceived announces the slots named in field 1.
 * Values are made lazily: until GetValue is called, a slot's value may exist solely as a cell in
 * the record. A slot keeps its number while it is in use, because both halves name variables by
 * it.
 */
#include "runtime/records/var_list.h"

#include <algorithm>
#include <utility>

#include "foundation/cells/errors.h"
#include "model/declared/declaration.h"
#include "model/om/om_global.h"
#include "model/om/om_vars.h"
#include "platform/ansi_text.h"
#include "platform/byte_order.h"

namespace qx {

namespace {

[[noreturn]] void RaiseIndexError() { RaiseError("Индекс выходит за пределы массива"); }

// Slot 0 owns fields 2 and 3, slot 1 fields 4 and 5. The highest slot is (16384 - 3) / 2 = 8190,
// whose value field is 16383; slot 8191 would need field 16385, past the bound.
int32_t AddrField(int32_t slot) { return 2 * slot + 2; }
int32_t ValueField(int32_t slot) { return 2 * slot + 3; }
// The slot of an address or value field (2 and above).
int32_t SlotOfField(int32_t field) { return (field - 2) / 2; }

// The size is tested before byte 0 is read, since an empty value cell has no class byte.
bool IsValueCellOf(const PCell cell, uint8_t class_code) {
  return CellType(cell) == ctValue && CellDataSize(cell) >= 1 && CellData(cell)[0] == class_code;
}

}  // namespace

// Yields null for a null address, without a model, and for a variable that is not a TOMCustomVar,
// so callers can pass a free slot's address directly.
TOMCustomVar* SCVarOf(const TOMVarAddr* addr) {
  if (addr == nullptr || OMGlobal() == nullptr) return nullptr;
  return dynamic_cast<TOMCustomVar*>(OMGlobal()->VarByAddr(*addr));
}

TSCVarList::TSCVarList(TComponent* owner)
    : TComponent(owner), on_changed_(std::make_unique<TSignal>(nullptr)), maker_(std::make_unique<TDistributedMaker>()) {
  // The maker owns the record object made on the next line. The handlers below capture this, so
  // the maker must not outlive the list.
  maker_->OwnsObj = true;
  maker_->NewObj(ctObject, 0, false);
  maker_->OnCheckField = [this](int32_t* route, const PCell cell) { CheckField(route, cell); };
  maker_->OnFieldChanged = [this](int32_t* route) { FieldReceived(route); };
  maker_->OnChanged = [this](TObject*) { BatchReceived(); };
  // Changes collect into one pending batch until Flush.
  maker_->BeginUpdate();
}

TSCVarList::~TSCVarList() {
  // The maker goes first because its handlers use the slots and the signal of this list.
  maker_.reset();
  on_changed_.reset();
}

int32_t TSCVarList::IndexOf(const TOMVarAddr* addr) const {
  if (addr == nullptr) return -1;
  // Compares addresses by value, so a caller may ask with its own copy. Free slots are passed
  // over.
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Addr != nullptr && CustomValuesEqual(items_[i].Addr.get(), addr)) return static_cast<int32_t>(i);
  return -1;
}

int32_t TSCVarList::SlotOf(const TOMVarAddr* addr) const {
  const int32_t slot = IndexOf(addr);
  if (slot < 0) RaiseIndexError();
  return slot;
}

TOMVarAddr* TSCVarList::AddrAt(int32_t slot) const {
  if (slot < 0 || slot >= Count()) return nullptr;
  return items_[static_cast<size_t>(slot)].Addr.get();
}

// May reallocate items_, so a TSlot reference taken earlier must not be used after it. The address
// and value objects are held by pointer and stay where they are.
TSCVarList::TSlot& TSCVarList::Grow(int32_t slot) {
  if (slot >= Count()) items_.resize(static_cast<size_t>(slot) + 1);
  return items_[static_cast<size_t>(slot)];
}

void TSCVarList::Add(std::unique_ptr<TOMVarAddr> addr) {
  int32_t slot = 0;
  while (slot < Count() && items_[static_cast<size_t>(slot)].Addr != nullptr) ++slot;
  // Raised before Grow, so a full list is left unchanged. The address must not be null, as it is
  // turned into a cell below.
  if (slot > kMaxVarSlot) RaiseError("Слишком много переменных");
  TSlot& item = Grow(slot);
  item.Addr = std::move(addr);
  item.Value.reset();
  maker_->PutCell(AddrField(slot), item.Addr->ToCell().release());
  MarkChanged(slot);
}

void TSCVarList::Remove(const TOMVarAddr* addr) {
  // The slot is looked up before anything is freed: addr may be the slot's own object, which no
  // longer exists once the slot is emptied.
  const int32_t slot = SlotOf(addr);
  maker_->PutCell(AddrField(slot), nullptr);
  maker_->PutCell(ValueField(slot), nullptr);
  // The slot is emptied, not erased, so later variables keep their numbers and Add can reuse it.
  // It is not added to the changed slots; the cleared fields themselves carry the removal.
  items_[static_cast<size_t>(slot)] = TSlot();
  dirty_ = true;
}

TOMValue* TSCVarList::GetValue(const TOMVarAddr* addr) {
  TSlot& item = items_[static_cast<size_t>(SlotOf(addr))];
  if (item.Value == nullptr) {
    // Type 0 and physics 0 stand when the model has no such variable or its type has no
    // declaration.
    int32_t type_id = 0;
    uint8_t physics = 0;
    if (TOMCustomVar* var = SCVarOf(item.Addr.get())) {
      if (TOMType* type = var->GetVarType(); type != nullptr && type->Decl != nullptr) type_id = type->Decl->IDT;
      physics = var->GetValPhys();
    }
    auto value = std::make_unique<TOMValue>(type_id, physics);
    // Picks up a value that was received or loaded before anyone asked for it. Edits to the
    // returned object stay out of the record until the slot is marked changed and Flush runs.
    if (const PCell cell = maker_->GetCell(ValueField(SlotOf(addr)))) value->LoadFromCell(cell);
    item.Value = std::move(value);
  }
  return item.Value.get();
}

void TSCVarList::SetChanged(const TOMVarAddr* addr) {
  MarkChanged(SlotOf(addr));
  on_changed_->EmitTo(this, nullptr, reinterpret_cast<intptr_t>(addr));
}

void TSCVarList::MarkChanged(int32_t slot) {
  // Erasing first keeps a slot from being listed twice and puts it last: with 3, 5 pending,
  // marking 3 again gives 5, 3.
  std::erase(changed_slots_, slot);
  changed_slots_.push_back(slot);
  dirty_ = true;
}

void TSCVarList::Flush() {
  if (!dirty_) return;
  dirty_ = false;
  // Four bytes per slot, so three changed slots make a 12-byte cell. After a lone Remove the cell
  // is empty but still replaces the previous batch's list, which would otherwise be announced
  // again.
  TCellHolder slots(CellCreate(ctNone, nullptr, static_cast<int32_t>(changed_slots_.size() * 4)));
  for (size_t i = 0; i < changed_slots_.size(); ++i)
    PutLE32(CellData(slots.get()) + i * 4, static_cast<uint32_t>(changed_slots_[i]));
  maker_->PutCell(1, slots.release());
  for (int32_t slot : changed_slots_) {
    if (slot < 0 || slot >= Count()) continue;  // marked by number, never filled
    const TSlot& item = items_[static_cast<size_t>(slot)];
    // A slot without a value object has nothing newer than the record, so its value field is left
    // as it stands.
    if (item.Value != nullptr) maker_->PutCell(ValueField(slot), item.Value->ToCell().release());
  }
  changed_slots_.clear();
  // The replication stays held for the next batch.
  maker_->Flush();
}

TOMVarAddr* TSCVarList::FindByName(std::string_view name) const {
  for (const TSlot& item : items_) {
    TOMCustomVar* var = SCVarOf(item.Addr.get());
    if (var != nullptr && UnicodeSameText(var->GetName(), name)) return item.Addr.get();
  }
  return nullptr;
}

TOMVarAddr* TSCVarList::FindRefTo(const TOMVarAddr* addr) const {
  if (addr == nullptr) return nullptr;
  for (const TSlot& item : items_) {
    const auto* ref = dynamic_cast<TOMRefVar*>(SCVarOf(item.Addr.get()));
    if (ref == nullptr) continue;
    // Prefers the key of the resolved variable and falls back to the stored number while the
    // reference is unresolved.
    const int32_t target = ref->GlobalVar != nullptr ? ref->GlobalVar->Key : ref->GlobalVarID;
    if (target == addr->VarID) return item.Addr.get();
  }
  return nullptr;
}

std::unique_ptr<TValueList> TSCVarList::CopyAddrs() const {
  auto list = std::make_unique<TValueList>();
  // Free slots are copied as null so that entry i of the copy still matches slot i.
  for (const TSlot& item : items_) list->Add(item.Addr == nullptr ? nullptr : item.Addr->Clone().release());
  return list;
}

void TSCVarList::SaveToRecord(TObjMaker& record) const {
  for (int32_t slot = Count() - 1; slot >= 0; --slot) {
    const TSlot& item = items_[static_cast<size_t>(slot)];
    if (item.Addr == nullptr) continue;
    record.PutCell(AddrField(slot), item.Addr->ToCell().release());
    const auto* global = dynamic_cast<TOMGlobalVar*>(SCVarOf(item.Addr.get()));
    if (global == nullptr || !global->SaveValue()) continue;
    // The value object may hold edits not flushed yet, so it comes before the record's cell.
    TCellHolder value = item.Value != nullptr ? item.Value->ToCell() : TCellHolder(CellClone(maker_->GetCell(ValueField(slot))));
    // The saved form puts the value before the address: slot 0 uses fields 1 and 2, slot 1 fields
    // 3 and 4, unlike the replicated layout.
    if (value.get() != nullptr) record.PutCell(2 * slot + 1, value.release());
  }
}

void TSCVarList::LoadFromRecord(TObjMaker& record) {
  items_.clear();
  changed_slots_.clear();
  // The last address sits in field 2n, so a count of 6 gives slots 2, 1 and 0. Going down, the
  // first Grow sizes the array, and the slots are marked in the order 2, 1, 0.
  const int32_t n = record.Count(0) / 2;
  if (n - 1 > kMaxVarSlot) RaiseError("Слишком много переменных");
  for (int32_t slot = n - 1; slot >= 0; --slot) {
    const PCell addr_cell = record.GetCell(AddrField(slot));
    if (addr_cell == nullptr) continue;
    auto addr = std::make_unique<TOMVarAddr>();
    addr->LoadFromCell(addr_cell);
    Grow(slot).Addr = std::move(addr);
    maker_->PutCell(AddrField(slot), CellClone(addr_cell));
    // The value goes into the record alone; GetValue builds the object from it later.
    if (const PCell value_cell = record.GetCell(2 * slot + 1)) maker_->PutCell(ValueField(slot), CellClone(value_cell));
    MarkChanged(slot);
  }
}

void TSCVarList::LoadUserValues(TObject*) {}

// --- receiving ---

void TSCVarList::CheckField(int32_t* route, const PCell cell) {
  // The fields of this record are plain cells, so a longer route would point inside something that
  // has no inner fields.
  if (RouteLen(route) != 1) maker_->RaiseDamaged("поле переменных вне записи");
  const int32_t field = route[0];
  if (field == 1) {
    if (cell == nullptr) return;
    const int32_t size = CellDataSize(cell);
    if (CellType(cell) != ctNone || size % 4 != 0) maker_->RaiseDamaged("список слотов поврежден");
    for (int32_t at = 0; at < size; at += 4) {
      const auto slot = static_cast<int32_t>(GetLE32(CellData(cell) + at));
      if (slot < 0 || slot > kMaxVarSlot) maker_->RaiseDamaged("недопустимый слот " + std::to_string(slot));
    }
    return;
  }
  // Also a cleared field: receiving it grows the slots up to it.
  if (SlotOfField(field) > kMaxVarSlot) maker_->RaiseDamaged("поле " + std::to_string(field) + " за последним слотом");
  if (cell == nullptr) return;
  if (field % 2 == 0) {
    // A throwaway object takes the read, so a bad address is refused without touching the slot.
    TOMVarAddr probe;
    try {
      probe.LoadFromCell(cell);
    } catch (const Exception& e) {
      maker_->RaiseDamaged("адрес переменной в поле " + std::to_string(field) + ": " + e.what());
    }
    return;
  }
  if (!IsValueCellOf(cell, TOMValue::ClassCode()))
    maker_->RaiseDamaged("значение переменной в поле " + std::to_string(field) + " не того класса");
  // Read as GetValue will read it, so that a damaged value is refused here and not met later.
  TOMValue probe;
  try {
    probe.LoadFromCell(cell);
  } catch (const Exception& e) {
    maker_->RaiseDamaged("значение переменной в поле " + std::to_string(field) + ": " + e.what());
  }
}

void TSCVarList::FieldReceived(int32_t* route) {
  const int32_t field = route[0];
  if (field < 2) return;
  TSlot& item = Grow(SlotOfField(field));
  // Odd fields from 3 up are values: field 7 belongs to slot (7 - 2) / 2 = 2, as does its address
  // field 6.
  if (field % 2 == 1) {
    // The next GetValue reads the new value from the record.
    item.Value.reset();
    return;
  }
  const PCell cell = maker_->GetCell(field);
  if (cell == nullptr) {
    item = TSlot();
    return;
  }
  // An existing address object is reloaded in place, so pointers to it from AddrAt remain valid.
  if (item.Addr == nullptr) item.Addr = std::make_unique<TOMVarAddr>();
  item.Addr->LoadFromCell(cell);
}

void TSCVarList::BatchReceived() {
  // Read first: a listener may change the record.
  const PCell cell = maker_->GetCell(1);
  std::vector<int32_t> slots;
  for (int32_t at = 0; at + 4 <= CellDataSize(cell); at += 4)
    slots.push_back(static_cast<int32_t>(GetLE32(CellData(cell) + at)));
  // The address is looked up anew on each pass, so a slot freed in this batch or by an earlier
  // listener is skipped.
  for (int32_t slot : slots)
    if (TOMVarAddr* addr = AddrAt(slot)) on_changed_->EmitTo(this, nullptr, reinterpret_cast<intptr_t>(addr));
}

}  // namespace qx
