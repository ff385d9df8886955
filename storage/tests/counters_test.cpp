/*
 * Covers the named counters and the tree of traced values that reports such figures as text.
 * Counters are checked for wrapping, for a start value taken from settings, for saving when they
 * are destroyed, and for updates from several threads. A map stands in for the settings store on
 * both the reading and the writing side. The traced value tests build a small group tree with a
 * probe inside, which shows when refreshes reach it and when its owner destroys it.
 */
#include "storage/counters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace qx {
namespace {

static_assert(std::atomic<int32_t>::is_always_lock_free, "counters must not take a lock");

// Keeps settings under "section/name" and hands back the caller's default for an absent key, so
// the tests can fill in and inspect the values directly.
class MapSettings : public TCounterSettingsReader, public TCounterSettingsWriter {
public:
  std::string ReadString(const std::string& section, const std::string& name, const std::string& def) override {
    auto it = values.find(section + "/" + name);
    return it == values.end() ? def : it->second;
  }
  void WriteString(const std::string& section, const std::string& name, const std::string& value) override {
    values[section + "/" + name] = value;
  }
  std::map<std::string, std::string> values;
};

TEST(CounterTest, AsTextGivesNameAndValue) {
  auto counter = NewCounter("Write Operation Count", "WriteManager", 0);
  for (int i = 0; i < 5; ++i) counter->Add(1);
  EXPECT_EQ(counter->AsText(), "Write Operation Count = 5");
  counter->Sub(7);
  EXPECT_EQ(counter->AsText(), "Write Operation Count = -2");
  counter->SetValue(2147483647);
  counter->Add(1);  // wraps as the 32-bit interlocked add does
  // Written as a difference because 2147483648 does not fit an int, so its negation would not be
  // an int literal.
  EXPECT_EQ(counter->Value(), -2147483647 - 1);
}

TEST(CounterTest, StartValueFromTheSettings) {
  // The text has to be a whole number: "12x" falls back to 40 just as "abc" and an empty text do.
  // Without the flag the stored 17 is not used at all.
  struct Case {
    uint8_t flags;
    const char* stored;  // nil: absent
    int32_t expected;
  } cases[] = {
      {cfLoadOnCreate, "17", 17},
      {cfLoadOnCreate, "-3", -3},
      {cfLoadOnCreate, "abc", 40},
      {cfLoadOnCreate, "", 40},
      {cfLoadOnCreate, "12x", 40},
      {cfLoadOnCreate, nullptr, 40},
      {0, "17", 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored == nullptr ? "absent" : c.stored);
    MapSettings settings;
    if (c.stored != nullptr) settings.values["Кэш/Счетчик"] = c.stored;
    TCounter counter(c.flags, "Кэш", &settings, 40, "Счетчик");
    EXPECT_EQ(counter.Value(), c.expected);
  }
}

TEST(CounterTest, SavingDestructorsWriteOnlyWithTheFlag) {
  MapSettings settings;
  auto saved = std::make_unique<TCounter>(cfSaveOnDestroy, "S", nullptr, 12, "a");
  // The counter is handed over for good and is destroyed by the call. Only "a" carries the save
  // flag, so "b" must leave no entry.
  TCounter::DestroySaving(std::move(saved), settings);
  TCounter::DestroySaving(std::make_unique<TCounter>(0, "S", nullptr, 13, "b"), settings);
  EXPECT_EQ(settings.values, (std::map<std::string, std::string>{{"S/a", "12"}}));

  std::string dir = MakePrivateTempDir("counters");
  std::string file = dir + "values.bin";
  {
    std::ofstream out(file, std::ios::binary);
    out << std::string(8, '\0');
  }
  // Four bytes, low byte first, go to offset 2 and leave the rest of the 8-byte file alone. The
  // second counter has no flag; had it been written, offset 0 would hold FF bytes.
  TCounter::DestroySavingToFile(std::make_unique<TCounter>(cfSaveOnDestroy, "S", nullptr, 0x01020304, "c"), file, 2);
  TCounter::DestroySavingToFile(std::make_unique<TCounter>(0, "S", nullptr, -1, "d"), file, 0);
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The length is given because the text starts with zero bytes and would otherwise end at once.
  EXPECT_EQ(bytes, std::string("\0\0\x04\x03\x02\x01\0\0", 8));
  std::filesystem::remove_all(dir);
}

TEST(CounterTest, ConcurrentUpdatesLoseNothing) {
  auto counter = NewCounter("Обращений", "Тест", 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&counter, t] {
      for (int i = 0; i < 50000; ++i) {
        counter->Add(3);
        if (t % 2 == 0) counter->Sub(1);
      }
    });
  for (std::thread& t : threads) t.join();
  // 1200000 added by eight threads less 200000 taken off by the four even ones gives 1000000.
  EXPECT_EQ(counter->Value(), 8 * 50000 * 3 - 4 * 50000);
}

// A value that notes its refreshes and its destruction.
class ProbeValue : public TNamedTracedValue {
public:
  // The pointers lead to locals of the test, which lets it see the destruction after the object
  // itself is gone. Those locals must outlive the value.
  ProbeValue(std::string name, int* refreshes, bool* destroyed)
      : TNamedTracedValue(std::move(name)), refreshes_(refreshes), destroyed_(destroyed) {}
  ~ProbeValue() override { *destroyed_ = true; }
  void GetText(std::string& text) const override { text = "~"; }
  void Refresh() override { ++*refreshes_; }

private:
  int* refreshes_;
  bool* destroyed_;
};

TEST(TracedValueTest, GroupsListRefreshAndOwnTheirItems) {
  int refreshes = 0;
  bool destroyed = false;
  TTracedValueGroup root("Сервис данных");
  // The returned pointer is for setting the value; the group keeps ownership, so the test deletes
  // nothing.
  TIntegerTracedValue* reads = root.AddInteger("Состояний чтения", 0);
  auto* sub = new TTracedValueGroup("Cache");
  root.Add(sub);
  auto* probe = new ProbeValue("probe", &refreshes, &destroyed);
  sub->Add(probe);
  reads->Value = 3;

  ASSERT_EQ(root.Count(), 2);
  // Items are numbered from 1.
  EXPECT_EQ(root.Item(1), reads);
  EXPECT_EQ(root.Item(2)->Name(), "Cache");
  EXPECT_EQ(sub->Text(), "probe~\r\n");
  // Each item gives its name, its text and a line break. The nested group's text already ends in a
  // break, hence the two at the end.
  EXPECT_EQ(root.Text(), "Состояний чтения3\r\nCacheprobe~\r\n\r\n");

  root.Refresh();
  root.Refresh();
  EXPECT_EQ(refreshes, 2);

  sub->Remove(probe);
  // Remove destroys the item, so probe dangles from here on.
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(sub->Count(), 0);
}

TEST(TracedValueTest, GlobalGroup) {
  TTracedValueGroup& global = GlobalTracedValues();
  EXPECT_EQ(global.Name(), "Глобальная группа");
  EXPECT_EQ(&global, &GlobalTracedValues());
}

}  // namespace
}  // namespace qx
