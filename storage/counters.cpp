/*
 * Keeps atomic counters that can start from a settings text and be saved when destroyed, and
 * renders a tree of named values as text. A group asks its items for their text and refreshes them
 * through virtual calls, so a group nested in another is walked recursively. The tree hangs under
 * one static group, and items belong to the group they are added to.
 */
#include "storage/counters.h"

#include "foundation/cells/cells.h"
#include "platform/format.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

namespace qx {

// --- TCounter ---

TCounter::TCounter(uint8_t flags, std::string section, TCounterSettingsReader* reader, int32_t initial,
                   std::string name)
    : name_(std::move(name)), section_(std::move(section)), flags_(flags), value_(initial) {
  if ((flags_ & cfLoadOnCreate) != 0 && reader != nullptr) {
    int32_t stored;
    if (TryStrToInt(reader->ReadString(section_, name_, ""), stored)) value_.store(stored);
  }
}

std::string TCounter::AsText() const { return Format("%s = %d", name_, Value()); }

// The pointer is taken by value, so the counter is freed on return, even when the writer throws; a
// null counter writes nothing.
void TCounter::DestroySaving(std::unique_ptr<TCounter> counter, TCounterSettingsWriter& writer) {
  if (counter && (counter->flags_ & cfSaveOnDestroy) != 0)
    writer.WriteString(counter->section_, counter->name_, IntToStr(counter->Value()));
}

void TCounter::DestroySavingToFile(std::unique_ptr<TCounter> counter, const std::string& file_name,
                                   int64_t offset) {
  if (!counter || (counter->flags_ & cfSaveOnDestroy) == 0) return;
  TFileStream file(file_name, fmOpenWrite);
  if (file.Seek(offset, soBeginning) != offset) return;
  uint8_t bytes[4];
  // A fixed byte order keeps the stored form independent of the machine: 258 is written as 2, 1,
  // 0, 0.
  PutLE32(bytes, static_cast<uint32_t>(counter->Value()));
  file.Write(bytes, 4);
}

std::unique_ptr<TCounter> NewCounter(const std::string& name, const std::string& section, int32_t initial) {
  return std::make_unique<TCounter>(0, section, nullptr, initial, name);
}

// --- Traced values ---

void TTracedValue::SetName(const std::string&) {}

// Clears instead of leaving the string alone: the group reuses one buffer, which would otherwise
// still hold the previous item's text.
void TTracedValue::GetName(std::string& name) const { name.clear(); }

void TTracedValue::GetText(std::string& text) const { text.clear(); }

void TIntegerTracedValue::GetText(std::string& text) const { text = IntToStr(Value); }

void TTracedValueGroup::GetText(std::string& text) const {
  text.clear();
  std::string part;
  for (int i = 1; i <= Count(); ++i) {
    TTracedValue* item = Item(i);
    // Name and text are joined without a separator: an integer item named "Reads " with value 7
    // gives "Reads 7" and the line end.
    item->GetName(part);
    text += part;
    item->GetText(part);
    text += part;
    text += "\r\n";
  }
}

void TTracedValueGroup::Refresh() {
  for (int i = 1; i <= Count(); ++i) Item(i)->Refresh();
}

void TTracedValueGroup::Add(TTracedValue* item) { items_.Add(item); }

// The group owns the new item; the returned pointer is for updating Value and is valid until the
// item is removed.
TIntegerTracedValue* TTracedValueGroup::AddInteger(const std::string& name, int32_t value) {
  auto* item = new TIntegerTracedValue(name, value);
  Add(item);
  return item;
}

void TTracedValueGroup::Remove(TTracedValue* item) { items_.Remove(item); }

TTracedValue* TTracedValueGroup::Item(int index) const {
  return ItemAs<TTracedValue>(items_.GetItem(index));
}

TTracedValueGroup& GlobalTracedValues() {
  // A local static is constructed once, on the first call, even when several threads arrive
  // together.
  static TTracedValueGroup group("Глобальная группа");
  return group;
}

}  // namespace qx
