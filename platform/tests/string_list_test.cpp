/*
 * Checks a string list through its public calls: delimited text, lines, code page files, name and
 * value pairs, sorted order, index checks, owned objects and custom sorting. Many tests are tables
 * whose cases load the list with Fill or a Set call and compare what Items copies out. Several
 * tables reuse one list, so a load has to replace the former content completely. Settings such as
 * sorting, case and duplicate mode change how later calls behave, so the order of setup counts.
 */
#include "platform/string_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

using Strings = std::vector<std::string>;

Strings Items(const TStringList& list) {
  Strings out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

// Goes through Add, so on a sorted list the items land in collation order and the duplicate mode
// applies. Settings of the list are left as they are.
void Fill(TStringList& list, const Strings& items) {
  list.Clear();
  for (const auto& s : items) list.Add(s);
}

class TempDir {
public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so it needs this writable string; path_ takes
    // its own copy before the template goes.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qx-strlist-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

TEST(StringList, CommaTextWritesAndReadsBack) {
  struct Case {
    Strings items;
    std::string text;
  };
  // Items with the separator, a quote or a blank are quoted, and inner quotes are doubled. A lone
  // empty item needs quotes because an empty text means no items at all; next to a comma it can
  // stay bare, as in "a,".
  const Case cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b", "c"}, "a,b,c"},
      {{"a b", "c"}, "\"a b\",c"},
      {{"x,y"}, "\"x,y\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"tab\there"}, "\"tab\there\""},
      {{"a", "", "b"}, "a,,b"},
      {{"a", ""}, "a,"},
      {{"", "a"}, ",a"},
      {{"", ""}, ","},
      {{"привет", "мир дом"}, "привет,\"мир дом\""},
  };
  TStringList list;
  for (const auto& c : cases) {
    // Each case runs both ways: items to text, then that text back into the same items.
    Fill(list, c.items);
    EXPECT_EQ(list.CommaText(), c.text);
    list.SetCommaText(c.text);
    EXPECT_EQ(Items(list), c.items) << c.text;
  }
}

TEST(StringList, CommaTextParsing) {
  struct Case {
    std::string text;
    Strings items;
  };
  // A closing quote ends the item, so the z after "x,y" starts a new one, and an unclosed quote
  // takes the rest of the text. A blank after the last comma suppresses the empty item that "a,"
  // alone would give.
  const Case cases[] = {
      {"a b,c", {"a", "b", "c"}},            // blanks outside quotes split too
      {"  a , b  ", {"a", "b"}},
      {"\"x,y\"z", {"x,y", "z"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"unclosed, text", {"unclosed, text"}},
      {"a, ", {"a"}},
      {",,", {"", "", ""}},
      {"\"\"", {""}},
  };
  TStringList list;
  for (const auto& c : cases) {
    list.SetCommaText(c.text);
    EXPECT_EQ(Items(list), c.items) << c.text;
  }
}

TEST(StringList, DelimitedTextUsesItsOwnCharacters) {
  TStringList list;
  list.SetDelimiter(';');
  list.SetQuoteChar('\'');
  Fill(list, {"a;b", "c d", "e,f", "it's"});
  // Here ';' and the apostrophe are special and the comma is plain, so "e,f" stays bare while the
  // apostrophe in "it's" is doubled inside quotes.
  EXPECT_EQ(list.DelimitedText(), "'a;b';'c d';e,f;'it''s'");
  EXPECT_EQ(list.CommaText(), "a;b,\"c d\",\"e,f\",it's");  // comma text keeps its own rules
  list.SetDelimitedText("'x;y';z;e,f");
  EXPECT_EQ(Items(list), (Strings{"x;y", "z", "e,f"}));
}

TEST(StringList, TextSplitsMixedLineEnds) {
  struct Case {
    std::string text;
    Strings items;
  };
  // CR LF, a lone LF and a lone CR each end one line, but LF CR counts as two ends and gives an
  // empty item between. An end at the very end opens no further line: "x" plus LF is one item.
  const Case cases[] = {
      {"", {}},
      {"a\r\nb\nc\rd\r\n\r\ne", {"a", "b", "c", "d", "", "e"}},
      {"x\n", {"x"}},
      {"\n", {""}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\n\nb", {"a", "", "b"}},
  };
  TStringList list;
  for (const auto& c : cases) {
    list.SetText(c.text);
    EXPECT_EQ(Items(list), c.items);
  }
  // Writing puts CR LF after each item, the last one too, so the empty middle item shows up as a
  // bare CR LF.
  Fill(list, {"a", "", "б"});
  EXPECT_EQ(list.Text(), "a\r\n\r\nб\r\n");
  list.Clear();
  EXPECT_EQ(list.Text(), "");
}

TEST(StringList, NamesAndValues) {
  TStringList list;
  // The first separator splits the line, so the name Key has the value "a=b". "plain" has no
  // separator, hence an empty name, and a search for it as a name finds nothing.
  list.SetText("Path=C:\\x\nplain\nKey=a=b\nEmpty=");
  EXPECT_EQ(list.Names(0), "Path");
  EXPECT_EQ(list.ValueFromIndex(0), "C:\\x");
  EXPECT_EQ(list.Names(1), "");
  EXPECT_EQ(list.ValueFromIndex(1), "");  // no separator: no value
  EXPECT_EQ(list.Values("key"), "a=b");   // names compare case-insensitively
  EXPECT_EQ(list.IndexOfName("EMPTY"), 3);
  EXPECT_EQ(list.Values("missing"), "");
  EXPECT_EQ(list.IndexOfName("plain"), -1);

  // The line keeps its index 2 but takes the spelling passed in, so "Key" becomes "KEY".
  list.SetValue("KEY", "new");  // replaced in place
  EXPECT_EQ(list[2], "KEY=new");
  list.SetValue("Имя", "Значение");  // appended
  EXPECT_EQ(list[4], "Имя=Значение");
  EXPECT_EQ(list.Values("имя"), "Значение");
  // An empty value removes the whole line and later ones move up. A line like "Empty=" can
  // therefore come from text but not from SetValue.
  list.SetValue("path", "");  // deleted
  EXPECT_EQ(list.IndexOfName("Path"), -1);
  EXPECT_EQ(Items(list), (Strings{"plain", "KEY=new", "Empty=", "Имя=Значение"}));
  list.SetValue("nothing", "");  // deleting a missing name changes nothing
  EXPECT_EQ(list.Count(), 4);

  // Four lines are left, so the new pair lands at index 4, joined by the new separator.
  list.SetNameValueSeparator(':');
  list.SetValue("host", "local");
  EXPECT_EQ(list[4], "host:local");
  EXPECT_EQ(list.Values("HOST"), "local");
}

TEST(StringList, ValuesOnSortedListMoveTheLine) {
  TStringList list;
  list.SetSorted(true);
  // Its address serves as an opaque pointer to recognise later; this list does not own objects, so
  // nothing tries to free it.
  int object = 0;
  list.AddObject("b=1", static_cast<void*>(&object));
  list.Add("c=3");
  // Put is refused on a sorted list, yet SetValue has to work there and keep the object with its
  // line. After "a=0" goes in front, "b=2" stands at index 1 with the object still attached.
  list.SetValue("b", "2");
  list.SetValue("a", "0");
  EXPECT_EQ(Items(list), (Strings{"a=0", "b=2", "c=3"}));
  EXPECT_EQ(list.Objects(1), &object);
}

TEST(StringList, SortedListFollowsTheCollation) {
  TStringList list;
  list.SetSorted(true);
  for (const char* s : {"яблоко", "Apple", "арбуз", "1", "_x", "Ёж", "еж", "co-op", "coop"}) list.Add(s);
  // Plain byte order would differ: "1" before "_x", "co-op" before "coop", and "Ёж" ahead of
  // "арбуз".
  EXPECT_EQ(Items(list), (Strings{"_x", "1", "Apple", "coop", "co-op", "арбуз", "еж", "Ёж", "яблоко"}));
  int index = -1;
  EXPECT_TRUE(list.Find("APPLE", index));
  EXPECT_EQ(index, 2);
  // On a miss Find still sets the index, to the place where the string would go: right after
  // "арбуз" at 5, so 6. IndexOf answers -1 instead.
  EXPECT_FALSE(list.Find("банан", index));
  EXPECT_EQ(index, 6);
  EXPECT_EQ(list.IndexOf("ЯБЛОКО"), 8);
  EXPECT_EQ(list.IndexOf("груша"), -1);
  // Insert and Put name a position themselves, which could break the order, so both are refused;
  // Add picks the place.
  EXPECT_EQ(ErrorText<EStringListError>([&] { list.Insert(0, "x"); }), "Operation not allowed on sorted list");
  EXPECT_EQ(ErrorText<EStringListError>([&] { list.Put(0, "x"); }), "Operation not allowed on sorted list");
}

TEST(StringList, SortedInsertWithDuplicateModes) {
  struct Case {
    TDuplicates mode;
    bool case_sensitive;
    Strings expected;
    int index_of_repeat;  // what Add("b") answers the second time, -1 when it raises
  };
  const Case cases[] = {
      {dupIgnore, false, {"a", "b", "c"}, 1},
      {dupAccept, false, {"a", "B", "b", "c"}, 1},  // a repeat goes before its equals
      {dupError, false, {"a", "b", "c"}, -1},
      {dupIgnore, true, {"a", "b", "B", "c"}, 1},   // "B" is no repeat when case counts
  };
  for (const auto& c : cases) {
    TStringList list;
    list.SetSorted(true);
    list.SetCaseSensitive(c.case_sensitive);
    list.SetDuplicates(c.mode);
    // Added in reverse, so the expected a, b, c also proves that Add sorts.
    list.Add("c");
    list.Add("b");
    list.Add("a");
    // With case counted, "B" is a string of its own that sorts right after "b", so the repeat
    // tried below has to be "b" itself.
    if (c.case_sensitive) list.Add("B");
    if (c.index_of_repeat < 0) {
      EXPECT_EQ(ErrorText<EStringListError>([&] { list.Add("B"); }), "String list does not allow duplicates");
    } else if (c.case_sensitive) {
      EXPECT_EQ(list.Add("b"), c.index_of_repeat);
    } else {
      // Both modes answer 1 for different reasons: dupIgnore gives the index of the "b" already
      // there, dupAccept the place where "B" was just inserted.
      EXPECT_EQ(list.Add("B"), c.index_of_repeat);
    }
    EXPECT_EQ(Items(list), c.expected);
  }
}

TEST(StringList, IndexErrors) {
  TStringList list;
  Fill(list, {"a", "b"});
  // With two items the valid indexes are 0 and 1, while Insert also takes 2, the count. The
  // message names the offending index, as in Exchange, where 0 is fine and 7 is reported.
  EXPECT_EQ(ErrorText<EStringListError>([&] { list.Get(2); }), "List index out of bounds (2)");
  EXPECT_EQ(ErrorText<EStringListError>([&] { list.Delete(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(ErrorText<EStringListError>([&] { list.Insert(3, "x"); }), "List index out of bounds (3)");
  EXPECT_EQ(ErrorText<EStringListError>([&] { list.Objects(5); }), "List index out of bounds (5)");
  EXPECT_EQ(ErrorText<EStringListError>([&] { list.Exchange(0, 7); }), "List index out of bounds (7)");
  list.Insert(2, "c");  // at the end is allowed
  EXPECT_EQ(Items(list), (Strings{"a", "b", "c"}));
}

TEST(StringList, EditingUnsortedList) {
  TStringList list;
  Fill(list, {"one", "two", "three"});
  // Step by step: one, one-and-half, two, three; the delete drops "one"; Put turns index 2 into
  // "drei"; the exchange swaps the two ends.
  list.Insert(1, "one-and-half");
  list.Delete(0);
  list.Put(2, "drei");
  list.Exchange(0, 2);
  EXPECT_EQ(Items(list), (Strings{"drei", "two", "one-and-half"}));
  EXPECT_EQ(list.IndexOf("TWO"), 1);
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf("TWO"), -1);
  list.Sort();
  EXPECT_EQ(Items(list), (Strings{"drei", "one-and-half", "two"}));
  list.SetSorted(true);  // from now on in order
  list.Add("a");
  EXPECT_EQ(list[0], "a");
}

// Counts its own destruction in a variable of the test, which must outlive the object. The virtual
// destructor lets a list delete it through TObject.
struct Counted : TObject {
  explicit Counted(int& deaths) : deaths_(deaths) {}
  ~Counted() override { ++deaths_; }
  int& deaths_;
};

TEST(StringList, OwnedObjectsAreFreedWithTheirStrings) {
  int deaths = 0;
  {
    // The argument makes the list own its objects. Deaths run: Delete 1, replacement 2, Clear 4
    // because the null entry frees nothing, and 5 when the list itself goes.
    TStringList list(true);
    list.AddObject("a", new Counted(deaths));
    list.AddObject("b", new Counted(deaths));
    list.AddObject("c", new Counted(deaths));
    list.AddObject("d", nullptr);
    list.Delete(0);
    EXPECT_EQ(deaths, 1);
    list.PutObject(0, new Counted(deaths));  // the replaced one goes
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(list.IndexOfObject(static_cast<TObject*>(list.Objects(1))), 1);
    list.Clear();
    EXPECT_EQ(deaths, 4);
    list.AddObject("e", new Counted(deaths));
  }
  EXPECT_EQ(deaths, 5);

  // Lives on the stack, so a list that deleted it would be an error; the count has to stay at 5
  // after the list is gone.
  Counted kept(deaths);
  {
    TStringList list;  // not owning
    list.AddObject("x", &kept);
    // The cast goes through TObject first because a void pointer taken straight from the derived
    // type need not hold the same address.
    EXPECT_EQ(list.Objects(0), static_cast<void*>(static_cast<TObject*>(&kept)));
  }
  EXPECT_EQ(deaths, 5);
}

TEST(StringList, CustomSortByIndex) {
  TStringList list;
  Fill(list, {"ccc", "a", "bb", "dddd", ""});
  // The callback gets indexes and reads the strings from the list itself. The casts to int matter:
  // an unsigned 1 - 3 would wrap to a huge value instead of going negative.
  list.CustomSort([](TStringList* l, int i, int j) {
    return static_cast<int>(l->Get(i).size()) - static_cast<int>(l->Get(j).size());
  });
  EXPECT_EQ(Items(list), (Strings{"", "a", "bb", "ccc", "dddd"}));

  // Many repeats and a shuffled start: the result must be the ordered multiset.
  std::mt19937 rng(7);
  Strings many;
  for (int i = 0; i < 500; ++i) many.push_back(std::to_string(rng() % 50));
  Fill(list, many);
  list.CustomSort([](TStringList* l, int i, int j) { return std::stoi(l->Get(i)) - std::stoi(l->Get(j)); });
  std::sort(many.begin(), many.end(), [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
  EXPECT_EQ(Items(list), many);

  TStringList sorted;
  sorted.SetSorted(true);
  Fill(sorted, {"b", "a"});
  sorted.CustomSort([](TStringList*, int i, int j) { return j - i; });  // a sorted list keeps its order
  EXPECT_EQ(Items(sorted), (Strings{"a", "b"}));
}

TEST(StringList, AssignAndAddStrings) {
  TStringList source;
  int object = 0;
  source.AddObject("x", static_cast<void*>(&object));
  source.Add("y");
  source.SetDelimiter(';');
  TStringList copy;
  copy.Add("old");
  copy.Assign(source);
  EXPECT_EQ(Items(copy), (Strings{"x", "y"}));
  EXPECT_EQ(copy.Objects(0), &object);
  EXPECT_EQ(copy.Delimiter(), ';');
  // Assigning a list to itself must not clear it before copying.
  copy.Assign(copy);
  EXPECT_EQ(copy.Count(), 2);
  // The number of items to add must be settled beforehand; a loop up to the live count would chase
  // its own additions.
  copy.AddStrings(copy);
  EXPECT_EQ(Items(copy), (Strings{"x", "y", "x", "y"}));
}

TEST(StringList, FilesHoldCodePage1251) {
  TempDir dir;
  const std::string path = dir.File("lines.txt");
  {
    std::ofstream out(path, std::ios::binary);
    // The three lines end in CR LF, LF and CR in turn, so the load must handle mixed ends as well
    // as the code page.
    out << "\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xA8\xEB\xEA\xE0\nplain\r";  // "Привет", "Ёлка", "plain"
  }
  TStringList list;
  list.LoadFromFile(path);
  EXPECT_EQ(Items(list), (Strings{"Привет", "Ёлка", "plain"}));

  // The code page has a byte for the number sign but none for the last character, which is saved
  // as "?". The save also turns the mixed line ends into CR LF.
  list.Add("№ 5 日");
  list.SaveToFile(dir.File("out.txt"));
  std::ifstream in(dir.File("out.txt"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xA8\xEB\xEA\xE0\r\nplain\r\n\xB9 5 ?\r\n");

  const std::string missing = dir.File("missing.txt");
  const std::string message = ErrorText<EFOpenError>([&] { list.LoadFromFile(missing); });
  // Only the start of the message is checked, since a system reason may follow it.
  EXPECT_NE(message.find("Не удалось открыть файл \"" + missing + "\""), std::string::npos) << message;
  EXPECT_EQ(list.Count(), 4);  // a failed load keeps the list
  EXPECT_THROW(list.SaveToFile(dir.File("no/such/folder.txt")), EFCreateError);
}

}  // namespace
}  // namespace qx
