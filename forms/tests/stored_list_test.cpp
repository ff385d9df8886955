// Stored lists: saving, loading and cloning, with a small item kind of the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "forms/core/stored_list.h"
#include "foundation/cells/errors.h"

namespace qx::test {
namespace {

// Saves the text as field 1 and the weight as field 2, and loading must use the same numbers. The
// text "сбой" makes loading fail on purpose.
class TNoteItem : public TStoredListItem {
public:
  std::string Text;
  int32_t Weight = 0;

  std::unique_ptr<TStoredListItem> CreateSame() const override { return std::make_unique<TNoteItem>(); }
  void SaveTo(TObjMaker& maker) const override {
    maker.PutStr(1, Text);
    maker.PutInt(2, Weight);
  }
  void LoadFrom(TObjMaker& maker) override {
    Text = maker.GetStr(1);
    Weight = maker.GetInt(2);
    // Raised after both fields are filled, so the failed item still shows its text and weight in
    // the last test.
    if (Text == "сбой") RaiseError("Сбой чтения");
  }
  // The cast to a reference throws std::bad_cast for an item of another class, before anything is
  // changed.
  void Assign(const TStoredListItem& source) override {
    const auto& note = dynamic_cast<const TNoteItem&>(source);
    Text = note.Text;
    Weight = note.Weight;
  }
};

class TNotes : public TStoredList {
public:
  std::unique_ptr<TStoredList> CreateSame() const override { return std::make_unique<TNotes>(); }
  std::unique_ptr<TStoredListItem> CreateItem() const override { return std::make_unique<TNoteItem>(); }
  // The unchecked cast holds because CreateItem and AddNote make TNoteItem objects; adding another
  // item class would break it.
  TNoteItem* Note(int32_t index) const { return static_cast<TNoteItem*>(Item(index)); }
  void AddNote(const std::string& text, int32_t weight) {
    auto note = std::make_unique<TNoteItem>();
    note->Text = text;
    note->Weight = weight;
    Add(std::move(note));
  }
};

// Gives text:weight pairs joined by commas, such as "а:1,б:2", so one comparison covers content
// and order.
std::string Texts(const TNotes& notes) {
  std::string text;
  for (int32_t i = 0; i < notes.Count(); ++i)
    text += (i > 0 ? "," : "") + notes.Note(i)->Text + ":" + std::to_string(notes.Note(i)->Weight);
  return text;
}

TEST(StoredListTest, SavedListsLoadBackInOrderAndAnEmptyOneStoresNoFields) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int32_t>> notes;
    const char* loaded;
  } cases[] = {
      {"empty", {}, ""},
      {"one", {{"альфа", 1}}, "альфа:1"},
      {"three in order", {{"в", 3}, {"а", 1}, {"б", 2}}, "в:3,а:1,б:2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TNotes notes;
    for (const auto& [text, weight] : c.notes) notes.AddNote(text, weight);
    PObj blob = notes.SaveToBlob();
    TObjMaker record = TObjMaker::CreateOn(blob, true);
    EXPECT_EQ(record.Count(0), static_cast<int32_t>(c.notes.size())) << "one field per item, nothing else";
    TNotes loaded;
    // An item already present shows that loading replaces the old content: it must be gone even
    // when the stored list is empty.
    loaded.AddNote("старое", 9);
    loaded.LoadFromMaker(record);
    EXPECT_EQ(Texts(loaded), c.loaded);
  }
}

TEST(StoredListTest, ClonesAreDistinctEqualItemsAndNilClonesNil) {
  EXPECT_EQ(TStoredList::CloneList(nullptr), nullptr);
  EXPECT_EQ(TStoredList::CloneItem(nullptr), nullptr);
  TNotes notes;
  notes.AddNote("а", 1);
  notes.AddNote("б", 2);
  std::unique_ptr<TStoredList> clone = TStoredList::CloneList(&notes);
  auto* copy = dynamic_cast<TNotes*>(clone.get());
  ASSERT_NE(copy, nullptr) << "of the list's own class";
  EXPECT_EQ(Texts(*copy), "а:1,б:2");
  // Equal texts alone would also hold for shared items, so the pointers are compared too.
  for (int32_t i = 0; i < notes.Count(); ++i) EXPECT_NE(copy->Item(i), notes.Item(i));
  copy->Note(0)->Text = "в";
  EXPECT_EQ(notes.Note(0)->Text, "а") << "the source untouched";
  // Remove frees only the item asked for.
  notes.Remove(notes.Item(0));
  EXPECT_EQ(Texts(notes), "б:2");
}

// Of the three stored items the second fails: the first is complete, the failed one stays in the
// list, and the third is not read. The maker must be back at level 0 even though the reading ended
// in an exception.
TEST(StoredListTest, AnItemThatFailsToLoadStopsTheReadingAndStaysWithThoseBefore) {
  TNotes notes;
  notes.AddNote("а", 1);
  notes.AddNote("сбой", 2);
  notes.AddNote("в", 3);
  PObj blob = notes.SaveToBlob();
  TObjMaker record = TObjMaker::CreateOn(blob, true);
  TNotes loaded;
  EXPECT_THROW(loaded.LoadFromMaker(record), Exception);
  EXPECT_EQ(Texts(loaded), "а:1,сбой:2");
  EXPECT_EQ(record.LevelCount(), 0) << "the maker left the field";
}

}  // namespace
}  // namespace qx::test
