/*
 * Tests TDataList, a list stored as a tree of nodes in a session, first by fixed tables of cases
 * and then against plain vectors that undergo the same operations. The fixture owns one service
 * and one session. Tests build a list through ListOf or by positioning and inserting, then check
 * it from outside through its position and current key, and from inside by reading the node blobs.
 * TreeChecker walks a whole tree and collects every breach of the layout, and Reference models
 * positions, moves and searches for the random run. DamagedListTest writes nodes by hand whose
 * counts or children are wrong, to pin down what the list raises and what state it is left in.
 * Expected positions often rest on how appending fills leaves: a leaf that reaches 32 elements
 * becomes two of 16.
 */
#include "storage/data_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "platform/files.h"
#include "storage/tests/memory_obj_service.h"

namespace qx {
namespace {

int KeyOf(PCell cell) { return CellToInt(cell); }

// A search cell that lives to the end of the full expression: Find leaves its cells to the caller.
class Tmp {
public:
  explicit Tmp(PCell cell) : holder_(cell) {}
  // The pointer is good only while this Tmp exists. Passing Int(5) straight to Find works because
  // the temporary outlives the call, but a PCell variable initialised from Int(5) would dangle
  // from the next statement on.
  operator PCell() const { return holder_.get(); }

private:
  TCellHolder holder_;
};
// IntCell makes a fresh cell on each call. Handing it to a Tmp frees it after the search, whereas
// cells given to Insert are passed bare and are not freed by the tests.
Tmp Int(int value) { return Tmp(IntCell(value)); }
Tmp Str(const char* text) { return Tmp(StrCell(text)); }

// A blob owned by a test, passed on as the blob itself.
class Blob : public TObjHolder {
public:
  using TObjHolder::TObjHolder;
  operator PObj() const { return get(); }
};

// What a test expects at the position: the element's key, or the end.
std::optional<int> CurrentInt(TDataList& list) {
  // A null key stands for the end of the list only. A list that has no position raises from
  // CurrentKey instead, so that state comes out of here as an exception and never as nullopt.
  PCell key = list.CurrentKey();
  if (key == nullptr) return std::nullopt;
  return CellToInt(key);
}

// Reads the running totals stored in one node. In a leaf of 16 they are 1 to 16; in an inner node
// over two such leaves they are 16 and 32, so the last one is the size of the whole subtree.
std::vector<int> CumCounts(PObj node) {
  std::vector<int> counts;
  for (int32_t i = 0; i < ListNodeCount(node); ++i) counts.push_back(ListNodeCumCount(node, i));
  return counts;
}

// In an inner node the key of element i is the last key found under child i, so a root over leaves
// 1..16 and 17..32 yields 16 and 32.
std::vector<int> NodeKeys(PObj node) {
  std::vector<int> keys;
  for (int32_t i = 0; i < ListNodeCount(node); ++i) {
    TListElement e;
    ReadListElement(node, i, lpKey, e);
    keys.push_back(CellToInt(e.Key));
  }
  return keys;
}

// Both ends are included, so Range(1, 31) has 31 values. A start above the end gives an empty
// vector.
std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// The message and kind of what a call raises.
struct Raised {
  std::string message;
  bool list_error = false;
  bool qx_error = false;
};

// Runs the call and reports what came out, so that a table of cases can compare text and class in
// one place. Only Exception and classes derived from it are caught; anything else leaves the
// function and fails the test.
Raised RaisedBy(const std::function<void()>& call) {
  Raised r;
  try {
    call();
    // Reached only when the call returned normally. The text differs from every message the tests
    // expect, so a call that wrongly succeeds shows up as a mismatch and not as an empty string.
    r.message = "(no exception)";
  } catch (const Exception& e) {
    r.message = e.Message();
    // The reference is to the base class, so the real class is asked for by dynamic_cast, which
    // gives null instead of throwing when applied to a pointer.
    r.list_error = dynamic_cast<const EQXList*>(&e) != nullptr;
    r.qx_error = dynamic_cast<const EQXException*>(&e) != nullptr;
  }
  return r;
}

// One element of the whole tree, read by walking it.
struct Elem {
  int key;
  int data;
  // Compares key and data together. Data tell apart elements with equal keys, so comparing two
  // sequences of Elem also checks the order within a run of equal keys.
  bool operator==(const Elem&) const = default;
};

// Walks a list's tree and checks every node against the layout and the invariants; the elements
// come out in order.
class TreeChecker {
public:
  // The session is borrowed and must outlive the checker.
  explicit TreeChecker(TMemoryWriteState* session) : session_(session) {}

  // Elements, faults, the node count and the leaf depth add up over calls and are not reset here,
  // so use a fresh checker for each tree and each check. The total and last key of the root have
  // nothing above them to be compared with and are dropped.
  void Check(TIDO root) {
    int32_t total = 0;
    PCell last = nullptr;
    Walk(root, 0, true, total, last);
  }

  std::vector<Elem> elements;
  std::vector<std::string> faults;
  // Counts the nodes reached from the root. Set against the nodes visible in the session, it
  // reveals one that was cut off from the tree but not deleted; that works only when the session
  // holds a single list.
  int nodes = 0;

private:
  void Fault(TIDO ido, const std::string& what) { faults.push_back("node " + std::to_string(ido) + ": " + what); }

  // Goes depth first and returns two facts about the subtree through total and last: how many
  // elements it holds and its last key. The parent checks its own element against them. For leaves
  // of 16 and 16 the parent sums 16, then 32, and expects just these counts. A missing node
  // returns before setting either, leaving the caller's 0 and null, so the parent normally reports
  // a fault as well.
  void Walk(TIDO ido, int depth, bool is_root, int32_t& total, PCell& last) {
    PObj node = session_->View(ido);
    if (node == nullptr) return Fault(ido, "missing");
    ++nodes;
    if (CustomObjGetID(node) != ido) Fault(ido, "word 0 is not its IDO");
    const int32_t n = ListNodeCount(node);
    if (n > kListNodeMaxCount) Fault(ido, "more than 31 elements");
    // Only the root may be empty, and then it must be a leaf: that is the form of an empty list.
    // Below the root a node that loses its last element has to disappear.
    if (n == 0 && !is_root) Fault(ido, "empty below the root");
    if (n == 0 && !ListNodeIsLeaf(node)) Fault(ido, "empty inner node");
    total = 0;
    last = nullptr;
    if (ListNodeIsLeaf(node)) {
      // The first leaf reached sets the depth for the tree, and every later leaf must match it.
      // The initial -1 cannot be a real depth, so it marks that no leaf was seen yet.
      if (leaf_depth_ < 0) leaf_depth_ = depth;
      if (leaf_depth_ != depth) Fault(ido, "leaf at another depth");
      for (int32_t i = 0; i < n; ++i) {
        TListElement e;
        ReadListElement(node, i, lpAll, e);
        // In a leaf an element counts for one, so the running total of element i must be i + 1.
        if (e.Count != i + 1) Fault(ido, "leaf count " + std::to_string(i));
        elements.push_back({CellToInt(e.Key), CellToInt(e.Data)});
        last = e.Key;
      }
      total = n;
      return;
    }
    for (int32_t i = 0; i < n; ++i) {
      TListElement e;
      ReadListElement(node, i, lpAll, e);
      int32_t child_total = 0;
      PCell child_last = nullptr;
      // The data cell of an inner element holds the IDO of the child as an integer. The child gets
      // totals of its own, because Walk resets those it is given.
      Walk(static_cast<TIDO>(CellToInt(e.Data)), depth + 1, false, child_total, child_last);
      total += child_total;
      if (e.Count != total) Fault(ido, "cumulative count of element " + std::to_string(i));
      // Searches choose a child by these keys, so a stale one would lead them into the wrong
      // subtree while the elements themselves still read correctly in order.
      if (!CellEqual(e.Key, child_last)) Fault(ido, "key of element " + std::to_string(i) + " is not its subtree's last");
      last = e.Key;
    }
  }

  TMemoryWriteState* session_;
  int leaf_depth_ = -1;
};

class DataListTest : public ::testing::Test {
protected:
  // Sessions made here share the one service, which is how a test can commit in one session and
  // read the result back in the next.
  std::unique_ptr<TMemoryWriteState> NewSession() { return std::make_unique<TMemoryWriteState>(&service_); }

  // A list of the keys appended in order; the data of element i is i.
  std::unique_ptr<TDataList> ListOf(const std::vector<int>& keys) {
    auto list = TDataList::CreateNew(session_.get());
    for (size_t i = 0; i < keys.size(); ++i) {
      // An insertion leaves the position on the new element, so the next one would go in front of
      // it. Moving to Count() first makes every insertion an append and keeps the keys in the
      // order given.
      list->SetPosition(list->Count());
      list->Insert(IntCell(keys[i]), IntCell(static_cast<int32_t>(i)));
    }
    return list;
  }

  // Gives null when the session has no such node, which the tests use to see that a node was
  // deleted. After changing the list, ask for the node again instead of relying on an older
  // pointer.
  PObj Node(TIDO ido) { return session_->View(ido); }

  // Reads the list from its start and leaves it standing at the end, so the previous position is
  // lost.
  std::vector<int> Keys(TDataList& list) {
    std::vector<int> keys;
    // An empty list has no current key, and the loop reads a key before it first tests whether it
    // can move.
    if (list.Count() == 0) return keys;
    list.SetPosition(0);
    // MoveBy(1) answers 1 while it arrives on an element. From the last element it goes to the end
    // and answers 0, which stops the loop after every key was read once.
    do keys.push_back(KeyOf(list.CurrentKey()));
    while (list.MoveBy(1) == 1);
    return keys;
  }

  // Declared before session_ because the initialiser of session_ already takes its address.
  // Members are destroyed in reverse order, so the session also goes first at the end.
  TMemoryObjService service_;
  std::unique_ptr<TMemoryWriteState> session_{NewSession()};
};

// --- Shape of the tree ---

TEST_F(DataListTest, NewListIsOneEmptyLeafRoot) {
  auto list = TDataList::CreateNew(session_.get());
  EXPECT_TRUE(list->IsOpen());
  EXPECT_EQ(list->Count(), 0);
  // In an empty list position 0 is already the end, which is why there is neither a current key
  // nor current data.
  EXPECT_EQ(list->Position(), 0);
  EXPECT_EQ(list->CurrentKey(), nullptr);
  EXPECT_EQ(list->CurrentData(), nullptr);
  EXPECT_EQ(list->RootIDO(), 0x7FFFFFFFu);
  PObj root = Node(list->RootIDO());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(CellDataSize(ObjInfoCell(root)), kListNodeInfoSize);
  EXPECT_EQ(CustomObjGetID(root), list->RootIDO());
  EXPECT_TRUE(ListNodeIsLeaf(root));
  EXPECT_EQ(ListNodeCount(root), 0);
  EXPECT_EQ(session_->Visible(kIDOList).size(), 1u);
}

// One leaf holds up to 31 elements. The 32nd moves the elements into two new leaves, and the old
// root node turns into their parent under its own IDO; callers open a list by that IDO, so it must
// survive the growth.
TEST_F(DataListTest, ThirtyTwoInsertionsSplitTheLeafUnderARootThatKeepsItsIDO) {
  auto list = ListOf(Range(1, 31));
  const TIDO root_ido = list->RootIDO();
  EXPECT_TRUE(ListNodeIsLeaf(Node(root_ido)));
  EXPECT_EQ(ListNodeCount(Node(root_ido)), 31);

  list->SetPosition(31);
  list->Insert(IntCell(32), IntCell(31));

  EXPECT_EQ(list->RootIDO(), root_ido);
  PObj root = Node(root_ido);
  EXPECT_EQ(CustomObjGetID(root), root_ido);
  EXPECT_FALSE(ListNodeIsLeaf(root));
  EXPECT_EQ(CumCounts(root), (std::vector<int>{16, 32}));
  EXPECT_EQ(NodeKeys(root), (std::vector<int>{16, 32}));
  for (int half = 0; half < 2; ++half) {
    // Both children are new nodes with IDOs of their own. If a child reused the IDO of the root,
    // the tree would refer to itself.
    const TIDO child = ListNodeChild(root, half);
    EXPECT_EQ(IDOKind(child), kIDOList);
    EXPECT_NE(child, root_ido);
    PObj leaf = Node(child);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(CustomObjGetID(leaf), child);
    EXPECT_TRUE(ListNodeIsLeaf(leaf));
    // Counts start again at 1 in each leaf, while keys run on: half 0 holds 1 to 16 and half 1
    // holds 17 to 32.
    EXPECT_EQ(CumCounts(leaf), Range(1, 16));
    EXPECT_EQ(NodeKeys(leaf), Range(half * 16 + 1, half * 16 + 16));
  }
  EXPECT_EQ(list->Count(), 32);
  EXPECT_EQ(list->Position(), 31);
  EXPECT_EQ(KeyOf(list->CurrentKey()), 32);
  EXPECT_EQ(list->PathLength(), 2);
  EXPECT_EQ(Keys(*list), Range(1, 32));
}

TEST_F(DataListTest, OnlyThePathIsHeldOpen) {
  // Taken as a base before the list exists, so the last check compares against what was open
  // already and does not need it to be zero.
  const int32_t accesses = LiveAccessCount();
  {
    auto list = ListOf(Range(1, 2000));
    // 2000 appends give 125 leaves of 16. One node can refer to at most 31 children, so a level of
    // inner nodes stands between the root and the leaves.
    EXPECT_EQ(list->PathLength(), 3);
    // The counter covers every open list of the program, and here there is only one. A node left
    // open by a split, a deletion or a search would make it exceed the path.
    EXPECT_EQ(OpenListNodeCount(), list->PathLength());
    list->SetPosition(700);
    list->DeleteCurrent();
    list->Find(kFindFirstEqual, Int(5));
    EXPECT_EQ(OpenListNodeCount(), list->PathLength());
  }
  EXPECT_EQ(OpenListNodeCount(), 0);
  EXPECT_EQ(LiveAccessCount(), accesses);
}

// --- Find ---

// Appending splits the last leaf 16/16 whenever it reaches 32: 49 keys make leaves of positions
// 0-15, 16-31 and 32-48. The run of 500s (positions 14-17) straddles the first boundary; 3100 ends
// the second leaf.
std::vector<int> RepeatedKeys() {
  std::vector<int> keys;
  // Gives 0 to 130 by tens, then 500 four times, then 1800 to 4800 by hundreds. ListOf appends
  // without sorting, so the keys must already be in rising order for a search to work.
  for (int i = 0; i < 49; ++i) keys.push_back(i < 14 ? i * 10 : i < 18 ? 500 : i * 100);
  return keys;
}

TEST_F(DataListTest, FindModesOverRepeatedKeysAcrossLeaves) {
  const std::vector<int> keys = RepeatedKeys();
  auto list = ListOf(keys);
  PObj root = Node(list->RootIDO());
  // The positions below are chosen around these leaf borders. If the split were to change, this
  // stops the test at once instead of letting the cases pass without crossing a leaf.
  ASSERT_EQ(CumCounts(root), (std::vector<int>{16, 32, 49}));

  // The result says whether the key is present, in every mode, and not whether the position fits
  // the mode's name. So a search for the first key greater than 500 gives true at 18, and one for
  // 135 gives false although it finds 14.
  struct Case {
    int mode;
    int key;
    // A present key takes its first or last occurrence, or the neighbour before or after the run.
    // The last smaller element of a key with nothing before it is clamped to 0, so position 0
    // alone does not prove that a smaller key exists.
    int position;
    bool result;
  } cases[] = {
      {kFindFirstEqual, 500, 14, true},    {kFindLastEqual, 500, 17, true},
      {kFindFirstGreater, 500, 18, true},  {kFindLastLess, 500, 13, true},
      // Keys all smaller: the end.
      {kFindFirstEqual, 9999, 49, false},  {kFindLastEqual, 9999, 49, false},
      {kFindLastLess, 9999, 48, false},    {kFindFirstGreater, 9999, 49, false},
      // Keys all greater: the start.
      {kFindFirstEqual, -5, 0, false},     {kFindLastEqual, -5, 0, false},
      {kFindLastLess, -5, 0, false},       {kFindFirstGreater, -5, 0, false},
      // A key between two present ones.
      {kFindFirstEqual, 135, 14, false},   {kFindLastEqual, 135, 13, false},
      {kFindLastLess, 135, 13, false},     {kFindFirstGreater, 135, 14, false},
      // The last key of a leaf whose successor starts the next leaf.
      {kFindLastEqual, 3100, 31, true},    {kFindFirstGreater, 3100, 32, true},
      {kFindFirstEqual, 3100, 31, true},   {kFindLastLess, 3100, 30, true},
      {kFindLastEqual, 4800, 48, true},    {kFindFirstGreater, 4800, 49, true},
      {kFindFirstEqual, 0, 0, true},       {kFindLastLess, 0, 0, true},
  };
  for (const Case& c : cases) {
    // Starting from the same unrelated place keeps a case from passing merely because the one
    // before it left the list in the right position.
    list->SetPosition(5);
    EXPECT_EQ(list->Find(c.mode, Int(c.key)), c.result) << "mode " << c.mode << " key " << c.key;
    EXPECT_EQ(list->Position(), c.position) << "mode " << c.mode << " key " << c.key;
    std::optional<int> expected;
    // Position 49 is the end, where no element is current, so the expectation stays empty.
    if (c.position < 49) expected = keys[c.position];
    EXPECT_EQ(CurrentInt(*list), expected) << "mode " << c.mode << " key " << c.key;
  }

  list->SetPosition(5);
  // Values outside the four modes, 0 to 3, are not an error: the search answers false and leaves
  // the list where it stood.
  EXPECT_FALSE(list->Find(4, Int(500)));
  EXPECT_FALSE(list->Find(-1, Int(500)));
  EXPECT_EQ(list->Position(), 5);
}

TEST_F(DataListTest, FindByKeyAndData) {
  auto list = ListOf(RepeatedKeys());  // the data of element i is i

  // Looks for the data within the run of equal keys and then applies the mode as a step from the
  // match. Data 16 under key 500 is found at 16; the last smaller mode steps back to 15 and the
  // first greater one on to 17. Unlike a search by key alone, these steps may stay inside the run.
  struct Case {
    int mode;
    int key;
    int data;
    int position;
    bool result;
  } cases[] = {
      {kFindFirstEqual, 500, 16, 16, true},  {kFindLastEqual, 500, 16, 16, true},
      {kFindLastLess, 500, 16, 15, true},    {kFindFirstGreater, 500, 16, 17, true},
      {kFindFirstEqual, 500, 14, 14, true},  {kFindLastLess, 500, 14, 13, true},
      {kFindFirstGreater, 4800, 48, 49, true},
      // Data not among the equal keys: the search stops after them.
      {kFindFirstEqual, 500, 3, 18, false},  {kFindFirstEqual, 4800, 3, 49, false},
      // A missing key: the nil cells at the end must not pass for a zero key and data.
      {kFindFirstEqual, 0, 0, 0, true},      {kFindFirstEqual, 9999, 0, 49, false},
  };
  for (const Case& c : cases) {
    list->SetPosition(5);
    EXPECT_EQ(list->Find(c.mode, Int(c.key), Int(c.data)), c.result) << c.key << "/" << c.data;
    EXPECT_EQ(list->Position(), c.position) << c.key << "/" << c.data;
  }

  // The owner's data comparison is used when set.
  list->DataCompare = [](const PCell cell, const PCell data) { return CellToInt(cell) == CellToInt(data) + 1; };
  // Also fixes the order of the arguments: the stored cell comes first, the searched one second.
  // Stored 17 equals 16 + 1, so position 17 matches; with the arguments swapped, stored 15 would
  // match and the position would be 15.
  EXPECT_TRUE(list->Find(kFindFirstEqual, Int(500), Int(16)));
  EXPECT_EQ(list->Position(), 17);
}

TEST_F(DataListTest, KeysCompareByCellCompareOrTheOwnersComparison) {
  // STR keys order by their code page 1251 bytes: b (62) < ё (B8) < а (E0) < я (FF), which is not
  // their UTF-8 order.
  auto list = TDataList::CreateNew(session_.get());
  for (const char* text : {"я", "ё", "b", "а"}) {
    // Searching for the first greater key before inserting is what keeps a list sorted. Insert
    // puts the cell at the current position without regard to its key.
    list->Find(kFindFirstGreater, Str(text));
    list->Insert(StrCell(text), nullptr);
  }
  std::vector<std::string> texts;
  list->SetPosition(0);
  do texts.push_back(CellToStr(list->CurrentKey()));
  while (list->MoveBy(1) == 1);
  EXPECT_EQ(texts, (std::vector<std::string>{"b", "ё", "а", "я"}));
  EXPECT_TRUE(list->Find(kFindFirstEqual, Str("а")));
  EXPECT_EQ(list->Position(), 2);

  auto reversed = TDataList::CreateNew(session_.get());
  // Swapping the arguments turns the order round for searches. It is set before the first
  // insertion, since keys already placed in another order would not be found reliably.
  reversed->KeyCompare = [](const PCell a, const PCell b) { return CellCompare(b, a); };
  for (int k = 1; k <= 40; ++k) {
    reversed->Find(kFindFirstGreater, Int(k));
    reversed->Insert(IntCell(k), nullptr);
  }
  std::vector<int> descending = Range(1, 40);
  std::reverse(descending.begin(), descending.end());
  EXPECT_EQ(Keys(*reversed), descending);
  // The keys stand as 40, 39 and so on down to 1, so key 7 is at 40 - 7 = 33.
  EXPECT_TRUE(reversed->Find(kFindFirstEqual, Int(7)));
  EXPECT_EQ(reversed->Position(), 33);
}

TEST(TextCellOrder, BytesUnsignedAShorterTextFirstNilBeforeAll) {
  struct Case {
    std::optional<std::string> a, b;  // code page 1251 bytes; none: a nil cell
    // The comparison must return exactly -1, 0 or 1, since the test checks the value and not only
    // its sign. A pair such as 7F and 80 comes out wrong if bytes are compared as signed
    // characters.
    int order;
  } cases[] = {
      {"a", "b", -1},       {"b", "a", 1},         {"ab", "ab", 0},
      {"a", "ab", -1},      {"ab", "a", 1},        {"", "a", -1},
      {"\xE0", "z", 1},     {"\x7F", "\x80", -1},  {"z\xFF", "z\x01", 1},
      {std::nullopt, "", -1}, {"", std::nullopt, 1}, {std::nullopt, std::nullopt, 0},
      // Past the first eight bytes, and a first byte that outweighs the seven after it.
      {"abcdefgh\xE0", "abcdefgh\x7F", 1}, {"abcdefgX", "abcdefgY", -1},
      {"\xFF" "aaaaaaa", "\x01" "zzzzzzz", 1}, {"abcdefgh", "abcdefghi", -1},
      // Long texts.
      {std::string(40, 'a') + "b", std::string(40, 'a') + "a", 1}, {std::string(40, 'a'), std::string(41, 'a'), -1},
  };
  for (const Case& c : cases) {
    // A nil cell is a null pointer and stays distinct from a cell with an empty text: nil sorts
    // before the empty text, and two nils are equal.
    TCellHolder a(c.a ? StrCellRaw(*c.a) : nullptr);
    TCellHolder b(c.b ? StrCellRaw(*c.b) : nullptr);
    EXPECT_EQ(CompareTextCells(a.get(), b.get()), c.order) << c.a.value_or("nil") << " / " << c.b.value_or("nil");
  }
}

TEST_F(DataListTest, TextKeysComparedInPlaceFindWhatTheirByteOrderGives) {
  // Texts over bytes on both sides of 0x80, repeated ones and prefixes of others among them, some
  // longer than a word of eight bytes, in a list of three levels.
  const std::string letters = std::string("ab\x01\x7F") + "\x80\xE0\xFF";
  // The literals are broken before ab and ba because a hex escape takes in every hex digit that
  // follows, and a and b are such digits. The two long stems are eight bytes each, so texts built
  // on the same one differ only after the first eight bytes.
  const std::string stems[] = {"", "b", "a\xE0\x01\xFF\x80\x7F" "ab", "a\xE0\x01\xFF\x80\x7F" "ba"};
  // The fixed seed makes the generator yield the same keys on every run, so a failing case can be
  // repeated.
  std::mt19937 random(7);
  auto text = [&] {
    std::string t(random() % 4, ' ');
    for (char& c : t) c = letters[random() % letters.size()];
    return stems[random() % 4] + t;
  };
  auto list = TDataList::CreateNew(session_.get());
  // Set while the list is still empty, so that the insertions are placed by the same comparison
  // that the searches below rely on.
  list->KeyKind = lkTextBytes;
  std::vector<std::string> sorted;
  for (int i = 0; i < 900; ++i) {
    const std::string key = text();
    list->Find(kFindFirstGreater, Tmp(StrCellRaw(key)));
    list->Insert(StrCellRaw(key), IntCell(i));
    // std::string compares its characters as unsigned bytes, which makes the sorted vector an
    // independent model of the wanted order. upper_bound puts a repeated key after its equals,
    // just as the search above does for the list.
    sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), key), key);
  }
  ASSERT_GE(list->PathLength(), 3);
  const int n = static_cast<int>(sorted.size());
  std::vector<std::string> probes = sorted;
  // The byte 40 occurs neither in the letters nor in the stems, so these probes are certain to be
  // absent from the list.
  for (int i = 0; i < 200; ++i) probes.push_back(text() + "\x40");
  for (const std::string& probe : probes) {
    const int lower = static_cast<int>(std::lower_bound(sorted.begin(), sorted.end(), probe) - sorted.begin());
    const int upper = static_cast<int>(std::upper_bound(sorted.begin(), sorted.end(), probe) - sorted.begin());
    const bool present = upper > lower;
    // With lower and upper as the borders of the equal run, the last equal element is upper - 1.
    // For an absent key this mode gives the element before the gap, but only if the key falls
    // between two elements: smaller than all gives 0, and greater than all gives n, not n - 1.
    struct Case {
      int mode;
      int position;
    } cases[] = {
        {kFindFirstEqual, lower},
        {kFindLastEqual, present || (upper > 0 && upper < n) ? upper - 1 : upper},
        {kFindLastLess, std::max(lower - 1, 0)},
        {kFindFirstGreater, upper},
    };
    for (const Case& c : cases) {
      list->SetPosition(n / 2);
      EXPECT_EQ(list->Find(c.mode, Tmp(StrCellRaw(probe))), present) << "mode " << c.mode;
      // Asserted, not merely expected, because the following lines compare the key at this
      // position and the rest of the probes would only repeat the same failure.
      ASSERT_EQ(list->Position(), c.position) << "mode " << c.mode;
      const std::string at = c.position < n ? sorted[c.position] : "(end)";
      EXPECT_EQ(list->CurrentKey() == nullptr ? "(end)" : CellToStrRaw(list->CurrentKey()), at) << "mode " << c.mode;
    }
  }
}

// --- Moving ---

TEST_F(DataListTest, MoveByStopsAtEitherEnd) {
  auto list = ListOf(Range(0, 39));  // key = position; leaves of 16 and 24
  struct Case {
    int start;
    int delta;
    // The answer is the signed distance between elements, and reaching the end is not counted as a
    // step. From 2 by 50 the last element, 39, is 37 away, yet the position becomes 40. From 39 by
    // 1 the answer is 0 although the position did change. The extreme deltas check that start plus
    // delta does not overflow.
    int answer;
    int position;
  } cases[] = {
      {39, 1, 0, 40},   {2, -5, -2, 0},   {2, 50, 37, 40},  {40, 1, 0, 40},
      {40, -1, -1, 39}, {0, -1, 0, 0},    {7, 0, 0, 7},     {10, 25, 25, 35},
      {35, -30, -30, 5}, {15, 1, 1, 16},  {16, -1, -1, 15}, {40, -40, -40, 0},
      {3, INT_MAX, 36, 40}, {3, INT_MIN, -3, 0},
  };
  for (const Case& c : cases) {
    list->SetPosition(c.start);
    EXPECT_EQ(list->MoveBy(c.delta), c.answer) << c.start << " by " << c.delta;
    EXPECT_EQ(list->Position(), c.position) << c.start << " by " << c.delta;
    std::optional<int> expected;
    if (c.position < 40) expected = c.position;
    EXPECT_EQ(CurrentInt(*list), expected) << c.start << " by " << c.delta;
  }

  // This variant never rests at the end but stops on the last element. Even a delta of 0 moves a
  // list that stands at the end: from 40 it goes to 39 and answers -1.
  struct Clamped {
    int start;
    int delta;
    int answer;
    int position;
  } clamped[] = {{39, 5, 0, 39}, {2, -5, -2, 0}, {5, 3, 3, 8}, {40, 0, -1, 39}};
  for (const Clamped& c : clamped) {
    list->SetPosition(c.start);
    EXPECT_EQ(list->MoveByClamped(c.delta), c.answer) << c.start << " by " << c.delta;
    EXPECT_EQ(list->Position(), c.position) << c.start << " by " << c.delta;
  }

  auto empty = TDataList::CreateNew(session_.get());
  // With no elements the start and the end coincide, so a move in either direction goes nowhere.
  EXPECT_EQ(empty->MoveBy(1), 0);
  EXPECT_EQ(empty->MoveBy(-1), 0);
  EXPECT_EQ(empty->Position(), 0);
}

TEST_F(DataListTest, SavedPositionsComeBackClampedToTheList) {
  auto list = ListOf(Range(0, 39));
  list->SetPosition(20);
  // Saved positions form a stack: 20 and then 3 go in, so 3 comes back first whatever moves were
  // made in between.
  list->SavePath();
  list->SetPosition(3);
  list->SavePath();
  list->MoveBy(10);
  list->RestorePath();
  EXPECT_EQ(list->Position(), 3);
  EXPECT_EQ(CurrentInt(*list), 3);
  list->RestorePath();
  EXPECT_EQ(list->Position(), 20);
  EXPECT_EQ(CurrentInt(*list), 20);

  // Nodes on the saved path may be gone by the time it comes back.
  list->SetPosition(39);
  list->SavePath();
  for (int i = 0; i < 30; ++i) {
    list->SetPosition(0);
    list->DeleteCurrent();
  }
  list->RestorePath();
  // 30 deletions leave 10 elements, so the saved 39 is cut down to 10. That is the end and not an
  // element, hence no current key until the step back.
  EXPECT_EQ(list->Position(), 10);
  EXPECT_EQ(list->CurrentKey(), nullptr);
  list->MoveBy(-1);
  EXPECT_EQ(CurrentInt(*list), 39);
}

// --- Deleting ---

TEST_F(DataListTest, DeletingTheOnlyElementOfALeafDeletesTheLeaf) {
  auto list = ListOf(Range(1, 32));  // leaves 1..16 and 17..32
  PObj root = Node(list->RootIDO());
  const TIDO first = ListNodeChild(root, 0);
  const TIDO second = ListNodeChild(root, 1);
  // Deleting from the front removes keys 1 to 15. The leaf is not merged with its neighbour while
  // it still has an element, so a single 16 remains under an unchanged parent key.
  for (int i = 0; i < 15; ++i) {
    list->SetPosition(0);
    list->DeleteCurrent();
  }
  ASSERT_EQ(NodeKeys(Node(first)), (std::vector<int>{16}));
  ASSERT_EQ(CumCounts(Node(list->RootIDO())), (std::vector<int>{1, 17}));

  list->SetPosition(0);
  list->DeleteCurrent();
  EXPECT_EQ(Node(first), nullptr);
  // Read afresh, as the deletion changed the root. Its remaining element has moved to index 0 and
  // its running total has fallen from 17 to 16.
  root = Node(list->RootIDO());
  EXPECT_EQ(ListNodeCount(root), 1);
  EXPECT_EQ(ListNodeChild(root, 0), second);
  EXPECT_EQ(CumCounts(root), (std::vector<int>{16}));
  EXPECT_EQ(NodeKeys(root), (std::vector<int>{32}));
  EXPECT_EQ(list->Count(), 16);
  // A deletion leaves the position on the element that follows, here the first of the next leaf.
  // The loop below depends on this, as it deletes again and again without setting a position.
  EXPECT_EQ(list->Position(), 0);
  EXPECT_EQ(CurrentInt(*list), 17);

  // Emptying the last leaf leaves an empty leaf root under the same IDO, ready for more.
  const TIDO root_ido = list->RootIDO();
  while (list->Count() > 0) list->DeleteCurrent();
  EXPECT_EQ(Node(second), nullptr);
  EXPECT_EQ(list->RootIDO(), root_ido);
  EXPECT_TRUE(ListNodeIsLeaf(Node(root_ido)));
  EXPECT_EQ(ListNodeCount(Node(root_ido)), 0);
  EXPECT_EQ(session_->Visible(kIDOList).size(), 1u);
  EXPECT_EQ(list->Position(), 0);
  list->Insert(IntCell(7), IntCell(70));
  EXPECT_EQ(Keys(*list), (std::vector<int>{7}));
}

TEST_F(DataListTest, DeletingTheLastElementOfALeafUpdatesTheParentsKey) {
  struct Case {
    int position;
    std::vector<int> root_keys;
    std::vector<int> root_counts;
    // The position stays the same number unless it would fall behind the last element. After
    // deleting at 31 only 31 elements are left, so it becomes 30.
    int next_position;
    std::optional<int> next_key;
  } cases[] = {
      {15, {15, 32}, {15, 31}, 15, 17},  // last of the first leaf
      {31, {16, 31}, {16, 31}, 30, 31},  // last of the list: the position stays on an element
      {3, {16, 32}, {15, 31}, 3, 5},     // inside a leaf: only the counts change
  };
  for (const Case& c : cases) {
    auto list = ListOf(Range(1, 32));
    list->SetPosition(c.position);
    list->DeleteCurrent();
    PObj root = Node(list->RootIDO());
    EXPECT_EQ(NodeKeys(root), c.root_keys) << c.position;
    EXPECT_EQ(CumCounts(root), c.root_counts) << c.position;
    EXPECT_EQ(list->Position(), c.next_position) << c.position;
    EXPECT_EQ(CurrentInt(*list), c.next_key) << c.position;
    list->DeleteAll();
  }
}

// --- Sessions ---

TEST_F(DataListTest, ListsLiveInTheirSession) {
  TIDO root = 0;
  {
    // The list is confined to this block so that it is gone before the session whose nodes it uses
    // is committed and freed.
    auto list = ListOf(Range(1, 100));
    root = list->RootIDO();
  }
  const size_t nodes = session_->Visible(kIDOList).size();
  EXPECT_GT(nodes, 1u);
  CommitAndFree(session_);
  EXPECT_EQ(service_.committed.size(), nodes);

  session_ = NewSession();
  {
    auto list = TDataList::CreateOpen(session_.get(), root);
    EXPECT_EQ(list->Count(), 100);
    EXPECT_EQ(Keys(*list), Range(1, 100));
    list->SetPosition(50);
    list->Insert(IntCell(0), IntCell(0));  // changes copies of the session only
    list->DeleteAll();
    // DeleteAll removes the root too, so there is nothing left to work on and the list closes
    // itself.
    EXPECT_FALSE(list->IsOpen());
    EXPECT_TRUE(session_->Visible(kIDOList).empty());
  }
  // Drops the insertion and the deletions of this session. Opening the same root then shows the
  // committed 100 elements again, which proves that the changes never reached them.
  session_->ResetModifications();
  {
    auto list = TDataList::CreateOpen(session_.get(), root);
    EXPECT_EQ(Keys(*list), Range(1, 100));
  }

  // A temporary session holds lists as well.
  std::unique_ptr<TTempState2> temp(service_.NewTempState());
  TIDO temp_root = 0;
  {
    auto list = TDataList::CreateNew(temp.get());
    // Keys come in falling order, so each search answers position 0 and each insertion goes to the
    // front, the opposite of the appends used elsewhere.
    for (int k = 40; k >= 1; --k) {
      list->Find(kFindFirstGreater, Int(k));
      list->Insert(IntCell(k), nullptr);
    }
    temp_root = list->RootIDO();
    EXPECT_NE(temp_root, root);
  }
  // Declared after temp, the list is destroyed before the session it reads from.
  auto list = TDataList::CreateOpen(temp.get(), temp_root);
  EXPECT_EQ(Keys(*list), Range(1, 40));
}

// --- Errors ---

TEST_F(DataListTest, ErrorTexts) {
  // Never opened, this object serves the cases that need a list without a session. It differs from
  // a list that was open and then closed, as the last checks show.
  TDataList closed;
  auto open = ListOf({1, 2, 3});
  auto empty = TDataList::CreateNew(session_.get());
  Blob protected_node(NewListNode(MakeIDO(kIDOList, 999), true));
  ObjSetReadOnly(protected_node, true);
  Blob one(NewListNode(MakeIDO(kIDOList, 998), true));
  // Gives the node one element, so the search cases on it fail because of their mode or field and
  // not because the node is empty.
  InsertListElement(one, 0);

  struct Case {
    const char* what;
    // The calls run in table order in the loop below and share the same lists. None of them may
    // change a list in a way that a later case does not expect; the position left behind by one is
    // set again where it matters.
    std::function<void()> call;
    bool list_error;  // EQXList, else EQXException
    const char* message;
  } cases[] = {
      {"Close", [&] { closed.Close(); }, true, "Список не открыт"},
      {"DeleteAll", [&] { closed.DeleteAll(); }, true, "Список не открыт"},
      {"SetPosition", [&] { closed.SetPosition(1); }, true, "Список не открыт"},
      {"MoveBy", [&] { closed.MoveBy(1); }, true, "Список не открыт"},
      {"Insert", [&] { closed.Insert(IntCell(1), StrCell("freed on failure")); }, true, "Список не открыт"},
      {"DeleteCurrent", [&] { closed.DeleteCurrent(); }, true, "Список не открыт"},
      {"Find", [&] { closed.Find(0, Int(1)); }, true, "Список не открыт"},
      {"SavePath", [&] { closed.SavePath(); }, true, "Список не открыт"},
      {"OpenNew when open", [&] { open->OpenNew(session_.get()); }, true, "Сначала закройте старый список"},
      {"Open when open", [&] { open->Open(session_.get(), open->RootIDO()); }, true, "Сначала закройте старый список"},
      {"SetPosition(-1)", [&] { open->SetPosition(-1); }, true, "Позиция выходит за допустимый диапазон"},
      {"SetPosition(count + 1)", [&] { open->SetPosition(4); }, true, "Позиция выходит за допустимый диапазон"},
      {"DeleteCurrent on empty", [&] { empty->DeleteCurrent(); }, true, "Удалять уже нечего"},
      {"DeleteCurrent at the end", [&] { open->SetPosition(3); open->DeleteCurrent(); }, true, "Неверная позиция"},
      {"Find without key and data", [&] { open->Find(0, nullptr, nullptr); }, true,
       "Необходимо передать хотя бы один параметр для поиска!"},
      {"key search mode 0", [&] { int32_t i; PCell k = IntCell(1); TCellHolder h(k); FindInNode(one, lfKey, 0, &k, i); },
       true, "Error find mode for FindPos"},
      {"Find by data", [&] { open->Find(0, nullptr, Int(1)); }, false, "Недопустимая операция !!!!"},
      {"finder by data", [&] { TListLeafFind f(one, lfData, nullptr); f.Compare(nullptr, 0); }, false,
       "по данным бинарный поиск не возможен"},
      {"Open an object", [&] { TDataList l; l.Open(session_.get(), 5); }, false, "Вместо списка получен объект 1"},
      {"DeleteListTree of an object", [&] { DeleteListTree(session_.get(), 5); }, false, "Вместо списка получен объект"},
      {"write a protected node",
       [&] { WriteListElement(protected_node, 0, lpAll, TListElement{IntCell(1), IntCell(2), 1}, true); }, false,
       "Объект защищен от записи"},
      {"RestorePath with nothing saved", [&] { open->RestorePath(); }, true, "Нет сохраненной позиции списка"},
  };
  for (const Case& c : cases) {
    Raised r = RaisedBy(c.call);
    EXPECT_EQ(r.message, c.message) << c.what;
    // Looks only at the flag for the class the case names, so the text and the class are both
    // pinned for every row.
    EXPECT_EQ(c.list_error ? r.list_error : r.qx_error, true) << c.what;
  }
  // Never opened, the list has no position yet; once closed it reads as an empty one.
  EXPECT_EQ(RaisedBy([&] { closed.CurrentKey(); }).message, "Неверная позиция в списке");
  open->Close();
  EXPECT_EQ(open->CurrentKey(), nullptr);
  EXPECT_EQ(open->Position(), 0);
  EXPECT_EQ(open->Count(), 0);
}

// Nodes written by hand, as a damaged store would hand them out.
class DamagedListTest : public DataListTest {
protected:
  // Stores the counts exactly as given, right or wrong. There must be at least as many counts as
  // keys, because the loop runs over the keys and indexes the counts without a check.
  TIDO PutLeaf(const std::vector<int>& keys, const std::vector<int>& counts) {
    const TIDO ido = session_->NewIDO(kIDOList);
    TObjHolder node(NewListNode(ido, true));
    ListNodeSetCount(node.get(), static_cast<int32_t>(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i)
      WriteListElement(node.get(), static_cast<int32_t>(i), lpAll, TListElement{IntCell(keys[i]), IntCell(0), counts[i]}, true);
    session_->ObjPut(ido, node.get());
    return ido;
  }

  // A child is a pair of its last key and its IDO, and the counts are running totals. Children may
  // be any IDO, even one that is no list, since nothing is looked up while writing.
  TIDO PutInner(const std::vector<std::pair<int, TIDO>>& children, const std::vector<int>& counts) {
    const TIDO ido = session_->NewIDO(kIDOList);
    TObjHolder node(NewListNode(ido, false));
    ListNodeSetCount(node.get(), static_cast<int32_t>(children.size()));
    for (size_t i = 0; i < children.size(); ++i)
      WriteListElement(node.get(), static_cast<int32_t>(i), lpAll,
                       TListElement{IntCell(children[i].first), IntCell(static_cast<int32_t>(children[i].second)), counts[i]},
                       true);
    session_->ObjPut(ido, node.get());
    return ido;
  }
};

TEST_F(DamagedListTest, AChildThatIsAnObjectDropsThePath) {
  const TIDO leaf = PutLeaf({1, 2}, {1, 2});
  // The second child has an IDO that does not belong to a list node. Opening still succeeds
  // because the path goes to the first child only, and the count of 4 comes from the root's last
  // total.
  const TIDO root = PutInner({{2, leaf}, {9, 5}}, {2, 4});
  auto list = TDataList::CreateOpen(session_.get(), root);
  EXPECT_EQ(list->Count(), 4);
  EXPECT_EQ(CurrentInt(*list), 1);

  // The rows depend on their order. The first leads into the second child, as position 3 lies past
  // the first total of 2, and loses the path there; the remaining ones show how each call behaves
  // on a list left without a position.
  struct Case {
    const char* what;
    std::function<void()> call;
    bool list_error;
    const char* message;
  } cases[] = {
      {"SetPosition into the object", [&] { list->SetPosition(3); }, false, "Вместо списка получен объект 1"},
      {"MoveBy", [&] { list->MoveBy(1); }, true, "Сначала выставьте позицию"},
      {"Insert", [&] { list->Insert(IntCell(3), StrCell("freed on failure")); }, true, "Позиция для вставки не выставлена"},
      {"CurrentKey", [&] { list->CurrentKey(); }, true, "Неверная позиция в списке"},
      {"DeleteCurrent", [&] { list->DeleteCurrent(); }, true, "Неверная позиция"},
  };
  for (const Case& c : cases) {
    Raised r = RaisedBy(c.call);
    EXPECT_EQ(r.message, c.message) << c.what;
    EXPECT_EQ(c.list_error ? r.list_error : r.qx_error, true) << c.what;
  }
  EXPECT_EQ(list->Position(), -1);
  EXPECT_EQ(list->PathLength(), 0);

  // A new position gives a working path again.
  list->SetPosition(1);
  EXPECT_EQ(CurrentInt(*list), 2);

  // Deleting the tree has to visit every child, so here the bad one cannot be avoided.
  Raised r = RaisedBy([&] { list->DeleteAll(); });
  EXPECT_EQ(r.message, "Вместо списка получен объект");
  EXPECT_TRUE(r.qx_error);
}

TEST_F(DamagedListTest, CountsThatDisagreeWithTheElementsAreCaught) {
  // Each node is sound in itself; the root claims more elements than its second child holds.
  const TIDO left = PutLeaf({1, 2}, {1, 2});
  const TIDO right = PutLeaf({3}, {1});
  auto list = TDataList::CreateOpen(session_.get(), PutInner({{2, left}, {3, right}}, {2, 9}));
  EXPECT_EQ(list->Count(), 9);
  // Position 5 falls into the second child, since the root's totals are 2 and 9, as the fourth
  // element there. That leaf has only one, so the position worked out from the path does not agree
  // with the one asked for.
  Raised r = RaisedBy([&] { list->MoveBy(5); });
  EXPECT_EQ(r.message, "GetPositionByPath <> FPosition");
  EXPECT_TRUE(r.qx_error);
  r = RaisedBy([&] { list->SetPosition(6); });
  EXPECT_EQ(r.message, "GetPositionByPath <> FPosition");
  EXPECT_EQ(list->Position(), -1);
  // Position 2 is the one element that the second child really holds, so it can be reached in
  // spite of the wrong total.
  list->SetPosition(2);
  EXPECT_EQ(CurrentInt(*list), 3);

  for (TIDO missing : {MakeIDO(kIDOList, 5000)}) {
    TDataList l;
    r = RaisedBy([&] { l.Open(session_.get(), missing); });
    EXPECT_EQ(r.message, "Узел списка " + std::to_string(missing) + " не найден");
    EXPECT_FALSE(l.IsOpen());
  }
}

TEST_F(DamagedListTest, ANodeWhoseCountsDisagreeWithItsOwnElementsIsRefusedWhenRead) {
  const TIDO leaf = PutLeaf({1, 2}, {1, 2});
  // Shows the rule for one node on its own: a leaf must count 1, 2, 3 and so on, and an inner node
  // must start above zero and rise with each element. Totals of 2 and 2 would mean a second child
  // with nothing in it.
  struct Case {
    const char* what;
    // A function and not an IDO, so that each node is written only when its case runs.
    std::function<TIDO()> root;
  } cases[] = {
      {"leaf counting more than its elements", [&] { return PutLeaf({1, 2, 3}, {1, 2, 9}); }},
      {"leaf counting 0", [&] { return PutLeaf({1, 2}, {0, 1}); }},
      {"leaf near the top of the range", [&] { return PutLeaf({1}, {INT32_MAX}); }},
      {"inner node with an empty child", [&] { return PutInner({{2, leaf}, {2, leaf}}, {2, 2}); }},
      {"inner node counting down", [&] { return PutInner({{2, leaf}, {2, leaf}}, {INT32_MAX, 3}); }},
      {"inner node with a negative count", [&] { return PutInner({{2, leaf}}, {-1}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TIDO root = c.root();
    TDataList list;
    Raised r = RaisedBy([&] { list.Open(session_.get(), root); });
    EXPECT_EQ(r.message, "Узел списка " + std::to_string(root) + " поврежден");
    // A refused root leaves the object closed, so it is not half open on a node that failed its
    // check.
    EXPECT_FALSE(list.IsOpen());
  }
  // A child is checked when the path reaches it.
  const TIDO bad_child = PutLeaf({1, 2}, {1, 5});
  // The root's total of 2 is sound in itself. Opening at the first element goes down into the
  // child, and the message therefore names the child's IDO and not the root's.
  const TIDO over = PutInner({{2, bad_child}}, {2});
  Raised r = RaisedBy([&] { TDataList::CreateOpen(session_.get(), over); });
  EXPECT_EQ(r.message, "Узел списка " + std::to_string(bad_child) + " поврежден");
}

TEST_F(DamagedListTest, CountsAtTheTopOfTheRangeStopAnInsertBeforeTheyOverflow) {
  // The second insertion comes after the first, so the list knows the path's nodes: at the leaf's
  // end that is an append, which must check the counts as any insertion does.
  struct Case {
    const char* what;
    // The position of the insertion that still fits, bringing the total from one below the maximum
    // to the maximum itself. The other position belongs to the one that must be refused: after two
    // elements plus one, 3 is again the end of the leaf.
    int32_t first;
    int32_t second;
  } cases[] = {
      {"before the first element", 0, 0},
      {"at the leaf's end", 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TIDO leaf = PutLeaf({1, 2}, {1, 2});
    // The root claims far more elements than the leaf holds. That brings the total to the edge of
    // its range without building a list of that size.
    const TIDO root = PutInner({{2, leaf}}, {INT32_MAX - 1});
    auto list = TDataList::CreateOpen(session_.get(), root);
    EXPECT_EQ(list->Count(), INT32_MAX - 1);
    list->SetPosition(c.first);
    list->Insert(IntCell(0), IntCell(0));
    EXPECT_EQ(list->Count(), INT32_MAX);
    list->SetPosition(c.second);
    Raised r = RaisedBy([&] { list->Insert(IntCell(0), IntCell(0)); });
    EXPECT_EQ(r.message, "Узел списка " + std::to_string(root) + " поврежден");
    EXPECT_EQ(list->Count(), INT32_MAX);
    // The leaf has its two elements and the first insertion. A fourth would mean that the leaf was
    // changed before the root's total was checked, leaving the two in disagreement.
    EXPECT_EQ(ListNodeCount(Node(leaf)), 3);
    EXPECT_EQ(ListNodeTotal(Node(root)), INT32_MAX);
  }
}

TEST_F(DataListTest, SearchByDataIsLoggedAndRefused) {
  const std::string dir = MakePrivateTempDir("datalists");
  // Ends any logging that is already running before the log is sent to a file of this test.
  SysLogShutdown();
  SysLogInit(kSysLogToFile, dir + "lists.log", "");
  auto list = TDataList::CreateNew(session_.get());
  // On an empty list the search is logged but only answers false. Once there is an element, the
  // same call is logged and raises, so two lines are expected.
  EXPECT_FALSE(list->Find(kFindFirstEqual, nullptr, Int(1)));
  list->Insert(IntCell(1), IntCell(1));
  Raised r = RaisedBy([&] { list->Find(kFindFirstEqual, nullptr, Int(1)); });
  // The log is shut down before the file is read, so that the lines written so far can be counted.
  SysLogShutdown();
  EXPECT_EQ(r.message, "Недопустимая операция !!!!");

  std::ifstream in(dir + "lists.log");
  std::stringstream text;
  text << in.rdbuf();
  const std::string line = "DataLists: Внимание! Поиск по данным в списке.";
  size_t lines = 0;
  for (size_t at = text.str().find(line); at != std::string::npos; at = text.str().find(line, at + 1)) ++lines;
  EXPECT_EQ(lines, 2u) << text.str();
  std::filesystem::remove_all(dir);
}

// --- Against a reference ---

// A plain vector that does what the list does, element by element.
struct Reference {
  std::vector<Elem> items;
  // Runs from 0 to Count() inclusive, the last value being the end, as in the list.
  int position = 0;
  std::vector<int> saved;

  int Count() const { return static_cast<int>(items.size()); }
  // First index whose key is not less than the given one; Upper gives the first whose key is
  // greater. Together they bound the run of equal keys and coincide when the key is absent. The
  // two lambdas take their arguments in opposite orders because the standard algorithms call them
  // that way.
  int Lower(int key) const {
    return static_cast<int>(std::lower_bound(items.begin(), items.end(), key, [](const Elem& e, int k) { return e.key < k; }) -
                            items.begin());
  }
  int Upper(int key) const {
    return static_cast<int>(std::upper_bound(items.begin(), items.end(), key, [](int k, const Elem& e) { return k < e.key; }) -
                            items.begin());
  }
  // Works in 64 bits so that position plus delta cannot overflow, whatever delta is passed.
  int MoveBy(int64_t delta) {
    if (delta == 0) return 0;
    const int64_t old = position;
    const int64_t target = old + delta;
    if (target < 0) {
      position = 0;
      return static_cast<int>(-old);
    }
    if (target > Count() - 1) {
      position = Count();
      // The end is not counted as a step, so the distance is measured to the last element. From
      // the end itself, or in an empty vector, that would be -1, which the maximum turns into 0.
      return static_cast<int>(std::max<int64_t>(0, Count() - 1 - old));
    }
    position = static_cast<int>(target);
    return static_cast<int>(delta);
  }
  bool Find(int mode, int key) {
    const int lower = Lower(key), upper = Upper(key);
    const bool equal = lower < upper;
    switch (mode) {
      case kFindFirstEqual: position = lower; break;
      // For an absent key this gives the element before the gap if the key lies between two
      // elements. Smaller than all of them it gives 0, and greater than all it gives Count().
      case kFindLastEqual: position = upper > 0 && (upper < Count() || equal) ? upper - 1 : upper; break;
      case kFindLastLess: position = std::max(lower - 1, 0); break;
      default: position = upper; break;
    }
    return equal;
  }
  bool Find(int mode, int key, int data) {
    for (int i = Lower(key); i < Upper(key); ++i) {
      if (items[i].data != data) continue;
      position = i;
      // Goes through MoveBy so that the step stops at the borders: before the first element it
      // stays at 0, and after the last it reaches the end.
      if (mode == kFindLastLess) MoveBy(-1);
      if (mode == kFindFirstGreater) MoveBy(1);
      return true;
    }
    position = Upper(key);
    return false;
  }
};

TEST_F(DataListTest, RandomOperationsAgreeWithAReferenceList) {
  std::mt19937 random(16016);
  auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  auto list = TDataList::CreateNew(session_.get());
  const TIDO root = list->RootIDO();
  Reference ref;
  // Every inserted element gets a number of its own, so two elements with the same key can be told
  // apart and a mistake in their order is noticed.
  int next_data = 0;
  int max_depth = 0;

  // Inner keys and counts go stale without showing at once, so the whole tree is checked now and then.
  auto check_tree = [&](int step) {
    TreeChecker tree(session_.get());
    tree.Check(root);
    EXPECT_EQ(tree.faults, std::vector<std::string>{}) << "step " << step;
    EXPECT_TRUE(tree.elements == ref.items) << "step " << step;
    // The session holds this list alone, so a greater number of visible nodes means that some were
    // dropped from the tree without being deleted.
    EXPECT_EQ(tree.nodes, static_cast<int>(session_->Visible(kIDOList).size())) << "step " << step;
    // An assertion that returns early is not possible in a lambda with a result, so the verdict is
    // passed back and the caller asserts on it.
    return tree.faults.empty() && tree.elements == ref.items;
  };

  for (int step = 0; step < 20000; ++step) {
    const int op = pick(0, 99);
    // The last item has the greatest key because insertions are placed by search and appends never
    // go below it.
    const int max_key = ref.Count() > 0 ? ref.items.back().key : 0;
    std::string what;
    if (op < 45) {
      // With only a thousand values and far more insertions, runs of equal keys build up and
      // spread over several leaves.
      const int key = pick(0, 999);
      what = "insert " + std::to_string(key);
      list->Find(kFindFirstGreater, Int(key));
      ref.Find(kFindFirstGreater, key);
      ASSERT_EQ(list->Position(), ref.position) << what;
      list->Insert(IntCell(key), IntCell(next_data));
      ref.items.insert(ref.items.begin() + ref.position, Elem{key, next_data});
      ++next_data;
    } else if (op < 50) {
      // Appending with a new greatest key changes the last key of every subtree on the right edge.
      const int key = max_key + pick(0, 3);
      what = "append " + std::to_string(key);
      list->SetPosition(list->Count());
      list->Insert(IntCell(key), IntCell(next_data));
      ref.items.push_back(Elem{key, next_data});
      ref.position = ref.Count() - 1;
      ++next_data;
    } else if (op < 65) {
      // Nothing to delete, and nothing has changed, so the checks after the operation are skipped
      // for this step as well.
      if (ref.Count() == 0) continue;
      // Every fifth deletion takes the last element, whose key ends subtrees on every level.
      const int at = op < 62 ? pick(0, ref.Count() - 1) : ref.Count() - 1;
      what = "delete at " + std::to_string(at);
      list->SetPosition(at);
      list->DeleteCurrent();
      ref.items.erase(ref.items.begin() + at);
      ref.position = std::clamp(at, 0, std::max(ref.Count() - 1, 0));
    } else if (op < 75) {
      const int at = pick(0, ref.Count());
      what = "position " + std::to_string(at);
      list->SetPosition(at);
      ref.position = at;
    } else if (op < 85) {
      // Nine moves in ten stay near, within a few leaves. The rest jump far, and often past either
      // end.
      const int delta = pick(0, 9) == 0 ? pick(-100000, 100000) : pick(-40, 40);
      what = "move by " + std::to_string(delta);
      ASSERT_EQ(list->MoveBy(delta), ref.MoveBy(delta)) << what;
    } else if (op < 94) {
      // The range reaches from below every stored key to above the greatest, so searches that fall
      // off both ends occur too.
      const int mode = pick(0, 3), key = pick(-1, max_key + 1);
      what = "find " + std::to_string(mode) + " " + std::to_string(key);
      ASSERT_EQ(list->Find(mode, Int(key)), ref.Find(mode, key)) << what;
    } else if (op < 98) {
      if (ref.Count() == 0) continue;
      const Elem e = ref.items[pick(0, ref.Count() - 1)];
      const int mode = pick(0, 3);
      // No element has data -1, so one search in four finds the key but not the data and must stop
      // after the equal run.
      const int data = pick(0, 3) == 0 ? -1 : e.data;
      what = "find with data " + std::to_string(mode) + " " + std::to_string(e.key) + "/" + std::to_string(data);
      ASSERT_EQ(list->Find(mode, Int(e.key), Int(data)), ref.Find(mode, e.key, data)) << what;
    } else if (op == 98) {
      what = "save";
      list->SavePath();
      ref.saved.push_back(ref.position);
    } else {
      if (ref.saved.empty()) continue;
      what = "restore";
      list->RestorePath();
      // Clamped to Count(), not Count() - 1, because a position at the end can be saved and
      // restored. After a deletion the upper limit is one less, as the position there stays on an
      // element.
      ref.position = std::clamp(ref.saved.back(), 0, ref.Count());
      ref.saved.pop_back();
    }

    ASSERT_EQ(list->Count(), ref.Count()) << "step " << step << ": " << what;
    ASSERT_EQ(list->Position(), ref.position) << "step " << step << ": " << what;
    if (ref.position < ref.Count()) {
      ASSERT_EQ(KeyOf(list->CurrentKey()), ref.items[ref.position].key) << "step " << step << ": " << what;
      ASSERT_EQ(CellToInt(list->CurrentData()), ref.items[ref.position].data) << "step " << step << ": " << what;
    } else {
      ASSERT_EQ(list->CurrentKey(), nullptr) << "step " << step << ": " << what;
    }
    // Checked after every operation, so a node left open is reported with the operation that
    // caused it.
    ASSERT_EQ(OpenListNodeCount(), list->PathLength()) << "step " << step << ": " << what;
    max_depth = std::max(max_depth, list->PathLength());
    if (step % 1000 == 999) {
      ASSERT_TRUE(check_tree(step));
    }
  }
  // Makes sure the run really built three levels; with fewer, changes that pass through inner
  // nodes below the root would go untested.
  EXPECT_GE(max_depth, 3);
  EXPECT_EQ(list->RootIDO(), root);
  check_tree(20000);

  list->DeleteAll();
  EXPECT_TRUE(session_->Visible(kIDOList).empty());
}

// Split halves are written as whole blocks: every node must hold the very bytes of the same node
// written element by element, whatever the sizes of its keys and whether its data are missing.
TEST_F(DataListTest, SplitNodesHoldTheBytesOfTheSameNodeWrittenElementByElement) {
  auto list = TDataList::CreateNew(session_.get());
  std::mt19937 random(2161);
  // Appends (splits at every level, keys copied up the right edge over keys of the same and of
  // other sizes) and insertions at random places.
  std::vector<std::string> keys;
  for (int i = 0; i < 1200; ++i) {
    // Lengths from 1 to 9 give key cells of differing sizes. The keys are in no order, which does
    // no harm as this test works by position and never searches.
    const std::string key(1 + random() % 9, static_cast<char>('a' + i % 26));
    const int32_t at = i % 3 == 0 ? static_cast<int32_t>(random() % (list->Count() + 1)) : list->Count();
    list->SetPosition(at);
    // Every fifth element has no data, so split halves contain elements with the data missing as
    // well as present.
    list->Insert(StrCell(key), i % 5 == 0 ? nullptr : IntCell(i));
    keys.insert(keys.begin() + at, key);
  }
  ASSERT_GE(list->PathLength(), 3);
  std::vector<std::string> listed;
  list->SetPosition(0);
  do listed.push_back(CellToStr(list->CurrentKey()));
  while (list->MoveBy(1) == 1);
  EXPECT_EQ(listed, keys);

  for (const auto& [ido, node] : session_->Visible(kIDOList)) {
    // The new node has the same IDO and the same kind, leaf or inner, since both are part of the
    // bytes being compared.
    TObjHolder rebuilt(NewListNode(ido, ListNodeIsLeaf(node)));
    const int32_t n = ListNodeCount(node);
    ListNodeSetCount(rebuilt.get(), n);
    for (int32_t i = 0; i < n; ++i) {
      TListElement e;
      ReadListElement(node, i, lpAll, e);
      WriteListElement(rebuilt.get(), i, lpAll, e, false);
    }
    TObjHolder ours(ObjCopy(node));
    TObjHolder theirs(ObjCopy(rebuilt.get()));
    ObjValidate(ours.get());
    // Has to stop the test on a difference, because the comparison below reads as many bytes from
    // both blobs as the first one has.
    ASSERT_EQ(ObjSize(ours.get()), ObjSize(theirs.get())) << "node " << ido;
    EXPECT_EQ(std::memcmp(ours.get(), theirs.get(), static_cast<size_t>(ObjSize(ours.get()))), 0) << "node " << ido;
  }
}

// Positioning keeps the levels whose subtree holds the new position, the end of the list included:
// whatever the path held before, the element designated, a step back and an insertion there land
// where a path built from the root would.
TEST_F(DataListTest, PositioningFromAnyPlaceReachesTheSameElement) {
  std::vector<int> keys = Range(0, 999);
  auto list = ListOf(keys);
  ASSERT_EQ(list->PathLength(), 3);
  struct Case {
    int32_t from;
    int32_t to;
  };
  const Case cases[] = {
      {0, 1000},   {500, 1000}, {999, 1000}, {1000, 999}, {1000, 0},  {15, 16},
      {16, 15},    {0, 999},    {999, 0},    {511, 512},  {512, 1000}, {1000, 1000},
  };
  // These keys lie above the original 0 to 999, so an inserted element cannot be mistaken for one
  // that was there before.
  int next = 5000;
  for (const Case& c : cases) {
    list->SetPosition(c.from);
    list->SetPosition(c.to);
    EXPECT_EQ(list->Position(), c.to) << c.from << " -> " << c.to;
    EXPECT_EQ(list->PathLength(), 3) << c.from << " -> " << c.to;
    // Each case inserts an element, so the list grows as the table proceeds. Position 1000 is the
    // end only in the first case; in later ones it holds an element.
    if (c.to < list->Count()) {
      EXPECT_EQ(KeyOf(list->CurrentKey()), keys[c.to]) << c.from << " -> " << c.to;
    } else {
      EXPECT_EQ(list->CurrentKey(), nullptr) << c.from << " -> " << c.to;
    }
    list->Insert(IntCell(next), IntCell(next));
    // Mirrors the insertion in the vector at the same index. The number is raised only here, after
    // the list was given the same value as key and data.
    keys.insert(keys.begin() + c.to, next++);
    EXPECT_EQ(KeyOf(list->CurrentKey()), keys[c.to]);
    if (c.to > 0) {
      // A step back from an inserted element goes through the path that the insertion left behind,
      // which may have to cross into the leaf before.
      EXPECT_EQ(list->MoveBy(-1), -1);
      EXPECT_EQ(KeyOf(list->CurrentKey()), keys[c.to - 1]) << c.from << " -> " << c.to;
    }
  }
  TreeChecker tree(session_.get());
  tree.Check(list->RootIDO());
  EXPECT_EQ(tree.faults, std::vector<std::string>{});
  EXPECT_EQ(Keys(*list), keys);
}

// Appends copy their key into every node of the right edge, over the key cell found the time
// before: whatever changed the edge in between (a deletion, an insertion that is no append, a
// search elsewhere, another list, keys of another size), the inner keys stay the last keys of
// their subtrees and the counts add up.
TEST_F(DataListTest, AppendsAfterOtherChangesKeepTheRightEdgesKeysAndCounts) {
  // INT keys of 4 or 8 data bytes: the same order, cells of two sizes.
  auto key_cell = [](int value, bool wide) {
    // The upper four bytes stay zero, so the wide and narrow forms of a value are equal only while
    // it is not negative. The keys here start at 0 and rise.
    uint8_t data[8] = {};
    PutLE32(data, static_cast<uint32_t>(value));
    return CellCreate(ctInt, data, wide ? 8 : 4);
  };
  struct Case {
    const char* name;
    // Changes the list and the vector of expected keys in the same way; a step that only moves the
    // list leaves the vector alone.
    std::function<void(TDataList& list, std::vector<int>& keys)> between;
    bool wide_keys;  // the appends alternate the key sizes
  };
  const Case cases[] = {
      {"nothing", [](TDataList&, std::vector<int>&) {}, false},
      {"keys of two sizes", [](TDataList&, std::vector<int>&) {}, true},
      {"the last element deleted",
       [](TDataList& list, std::vector<int>& keys) {
         list.SetPosition(list.Count() - 1);
         list.DeleteCurrent();
         keys.pop_back();
       },
       true},
      {"the last leaf emptied",
       [](TDataList& list, std::vector<int>& keys) {
         // 700 appends leave 12 elements in the last leaf.
         for (int i = 0; i < 12; ++i) {
           list.SetPosition(list.Count() - 1);
           list.DeleteCurrent();
           keys.pop_back();
         }
       },
       false},
      {"the first of the last leaf deleted",
       [](TDataList& list, std::vector<int>& keys) {
         list.SetPosition(list.Count() - 5);
         list.DeleteCurrent();
         keys.erase(keys.end() - 5);
       },
       true},
      {"an insertion inside the last leaf",
       [&key_cell](TDataList& list, std::vector<int>& keys) {
         list.SetPosition(list.Count() - 1);
         // The copy goes in front of the last element, so the greatest key does not change but the
         // counts on the right edge do. It is wide while the keys around it are narrow.
         list.Insert(key_cell(keys.back(), true), IntCell(0));
         keys.insert(keys.end() - 1, keys.back());
       },
       false},
      {"a search at the start",
       [](TDataList& list, std::vector<int>&) { EXPECT_TRUE(list.Find(kFindFirstEqual, Int(0))); }, true},
      {"the path saved and restored",
       [](TDataList& list, std::vector<int>&) {
         list.SavePath();
         list.SetPosition(3);
         list.RestorePath();
       },
       false},
  };
  for (const Case& c : cases) {
    auto list = TDataList::CreateNew(session_.get());
    auto other = TDataList::CreateNew(session_.get());
    std::vector<int> keys;
    // Extends both lists one element at a time in turn, so anything kept about the right edge of
    // one list is put to the test by the other. Wide keys fall on odd steps, so neighbouring
    // appends differ in size.
    auto append = [&](int count, bool wide) {
      for (int i = 0; i < count; ++i) {
        const int key = keys.empty() ? 0 : keys.back() + 1;
        list->SetPosition(list->Count());
        list->Insert(key_cell(key, wide && i % 2 == 1), IntCell(0));
        keys.push_back(key);
        // A second list of the session grows beside it.
        other->SetPosition(other->Count());
        other->Insert(IntCell(key), nullptr);
      }
    };
    append(700, c.wide_keys);
    ASSERT_EQ(list->PathLength(), 3) << c.name;
    c.between(*list, keys);
    // Checked after the first append (a fault shows at once, later splits may hide it) and after
    // the splits of many more.
    for (int run : {1, 299}) {
      append(run, c.wide_keys);
      // The whole tree is walked, as stale keys or totals in inner nodes may not show when
      // elements are merely read in order. The node count is not used, because the session also
      // holds the other list.
      TreeChecker tree(session_.get());
      tree.Check(list->RootIDO());
      EXPECT_EQ(tree.faults, std::vector<std::string>{}) << c.name << ", " << run;
      std::vector<int> listed;
      for (const Elem& e : tree.elements) listed.push_back(e.key);
      EXPECT_EQ(listed, keys) << c.name << ", " << run;
      EXPECT_EQ(list->Count(), static_cast<int32_t>(keys.size())) << c.name << ", " << run;
    }
    TreeChecker other_tree(session_.get());
    other_tree.Check(other->RootIDO());
    EXPECT_EQ(other_tree.faults, std::vector<std::string>{}) << c.name;
    // 700 appends, then 1, then 299. The step in between touches only the first list, so the
    // second one always ends at 1000.
    EXPECT_EQ(other_tree.elements.size(), 1000u) << c.name;
    list->DeleteAll();
    other->DeleteAll();
  }
}

// Two list objects open on one list in one session: each sees what the other changed, whatever it
// remembered of the nodes, its path and its count before.
// A list opened without a position holds only its root open: a call that needs a position raises
// until a search or SetPosition gives one, and a search then builds the path to its key alone.
TEST_F(DataListTest, AListOpenedWithoutAPositionIsPlacedByItsSearch) {
  std::vector<int> keys;
  // Element i has key 2i, so each odd number is known to be absent: 700 is found at 350, and a
  // search for 701 stops at 351 on key 702.
  for (int key = 0; key < 700; ++key) keys.push_back(2 * key);
  // The list object dies at the end of this statement, but its nodes remain in the session and can
  // be opened by the root's IDO.
  const TIDO root = ListOf(keys)->RootIDO();

  struct Case {
    const char* what;
    std::function<void(TDataList&)> call;
    const char* message;  // nil: the call gives the list a position
    int32_t position;
    std::optional<int> current;
  };
  const Case cases[] = {
      {"Insert", [](TDataList& l) { l.Insert(IntCell(1), IntCell(1)); }, "Позиция для вставки не выставлена", -1, {}},
      {"MoveBy", [](TDataList& l) { l.MoveBy(1); }, "Сначала выставьте позицию", -1, {}},
      {"MoveByClamped", [](TDataList& l) { l.MoveByClamped(-3); }, "Сначала выставьте позицию", -1, {}},
      {"CurrentKey", [](TDataList& l) { l.CurrentKey(); }, "Неверная позиция в списке", -1, {}},
      {"DeleteCurrent", [](TDataList& l) { l.DeleteCurrent(); }, "Неверная позиция", -1, {}},
      {"ReplaceCurrentData", [](TDataList& l) { l.ReplaceCurrentData(IntCell(5)); }, "Неверная позиция", -1, {}},
      {"Find of a present key", [](TDataList& l) { EXPECT_TRUE(l.Find(kFindFirstEqual, Int(700))); }, nullptr, 350, 700},
      {"Find of an absent key", [](TDataList& l) { EXPECT_FALSE(l.Find(kFindFirstEqual, Int(701))); }, nullptr, 351, 702},
      {"Find of the last equal key", [](TDataList& l) { EXPECT_TRUE(l.Find(kFindLastEqual, Int(0))); }, nullptr, 0, 0},
      {"Find past every key", [](TDataList& l) { EXPECT_FALSE(l.Find(kFindFirstGreater, Int(5000))); }, nullptr, 700, {}},
      {"SetPosition", [](TDataList& l) { l.SetPosition(10); }, nullptr, 10, 20},
      {"SetPosition to the end", [](TDataList& l) { l.SetPosition(700); }, nullptr, 700, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The third argument is the starting position, and -1 asks for none. Only the root is open
    // then, so the path has length 1, yet the count is known because the root carries the total.
    auto list = TDataList::CreateOpen(session_.get(), root, -1);
    EXPECT_EQ(list->Count(), 700);
    EXPECT_EQ(list->Position(), -1);
    EXPECT_EQ(list->PathLength(), 1);
    EXPECT_EQ(OpenListNodeCount(), 1);
    if (c.message != nullptr) {
      Raised r = RaisedBy([&] { c.call(*list); });
      EXPECT_EQ(r.message, c.message);
      EXPECT_EQ(list->Position(), -1);
      EXPECT_EQ(list->Count(), 700);
      // A position given afterwards works as on any list.
      list->SetPosition(699);
      EXPECT_EQ(CurrentInt(*list), 1398);
    } else {
      c.call(*list);
      EXPECT_EQ(list->Position(), c.position);
      EXPECT_EQ(CurrentInt(*list), c.current);
      EXPECT_EQ(OpenListNodeCount(), list->PathLength());
      list->MoveByClamped(-1);
      // The step back gives the element before the position found, or the first one when the list
      // already stood there. From the end, 700, it is element 699.
      EXPECT_EQ(CurrentInt(*list), keys[static_cast<size_t>(std::max(0, std::min(c.position, 700) - 1))]);
    }
  }
  // Opened at a position, the list stands there (the end at most).
  for (const auto& [at, position] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {500, 500}, {900, 700}}) {
    auto list = TDataList::CreateOpen(session_.get(), root, at);
    EXPECT_EQ(list->Position(), position) << at;
    std::optional<int> expected;
    if (position < 700) expected = keys[static_cast<size_t>(position)];
    EXPECT_EQ(CurrentInt(*list), expected) << at;
  }
  // Another list object's change found while no position is set leaves it unset.
  auto list = TDataList::CreateOpen(session_.get(), root, -1);
  auto other = TDataList::CreateOpen(session_.get(), root);
  other->SetPosition(other->Count());
  other->Insert(IntCell(5000), IntCell(0));
  // The count follows the other object's append although this one has no position, and reading it
  // does not give it one.
  EXPECT_EQ(list->Count(), 701);
  EXPECT_EQ(list->Position(), -1);
  EXPECT_TRUE(list->Find(kFindFirstEqual, Int(5000)));
  EXPECT_EQ(list->Position(), 700);
  // Each object holds its own path open, even where both paths run through the same nodes, so the
  // counter shows the sum.
  EXPECT_EQ(OpenListNodeCount(), list->PathLength() + other->PathLength());
}

TEST_F(DataListTest, ListObjectsOnOneListSeeEachOthersChanges) {
  struct Case {
    const char* name;
    // Works through the second object only and records the result in keys, which the first object
    // is then measured against.
    std::function<void(TDataList& other, std::vector<int>& keys)> change;
  };
  const Case cases[] = {
      {"appends that split the right edge",
       [](TDataList& other, std::vector<int>& keys) {
         for (int i = 0; i < 300; ++i) {
           const int key = keys.back() + 1;
           other.SetPosition(other.Count());
           other.Insert(IntCell(key), IntCell(0));
           keys.push_back(key);
         }
       }},
      {"the last leaf emptied",
       [](TDataList& other, std::vector<int>& keys) {
         // After 700 appends the last leaf holds 28 elements, so 40 deletions empty it and take 12
         // from the leaf before. The first object's path still pointed into the emptied leaf.
         for (int i = 0; i < 40; ++i) {
           other.SetPosition(other.Count() - 1);
           other.DeleteCurrent();
           keys.pop_back();
         }
       }},
      {"deletions at the start",
       [](TDataList& other, std::vector<int>& keys) {
         for (int i = 0; i < 40; ++i) {
           other.SetPosition(0);
           other.DeleteCurrent();
           keys.erase(keys.begin());
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = TDataList::CreateNew(session_.get());
    std::vector<int> keys;
    for (int key = 0; key < 700; ++key) {
      list->SetPosition(list->Count());
      list->Insert(IntCell(key), IntCell(0));
      keys.push_back(key);
    }
    auto other = TDataList::CreateOpen(session_.get(), list->RootIDO());
    c.change(*other, keys);
    // The first object goes on appending where it left off, and reads what is there now.
    EXPECT_EQ(list->Count(), static_cast<int32_t>(keys.size()));
    list->SetPosition(list->Count());
    list->Insert(IntCell(keys.back() + 1), IntCell(0));
    keys.push_back(keys.back() + 1);
    list->SetPosition(10);
    EXPECT_EQ(CellToInt(list->CurrentKey()), keys[10]);
    TreeChecker tree(session_.get());
    tree.Check(list->RootIDO());
    EXPECT_EQ(tree.faults, std::vector<std::string>{});
    std::vector<int> listed;
    for (const Elem& e : tree.elements) listed.push_back(e.key);
    EXPECT_EQ(listed, keys);
    // This time the first object made the change and the second must notice it, so the check works
    // in both directions.
    EXPECT_EQ(other->Count(), static_cast<int32_t>(keys.size()));
    // Closed before the tree is deleted, so that no second object is left standing on nodes that
    // are about to go.
    other->Close();
    list->DeleteAll();
  }
  // A list another object deleted is not read through what this one remembered of it.
  auto list = TDataList::CreateNew(session_.get());
  // No position is set between the insertions, so each element goes in front of the one before and
  // the keys end up falling from 99 to 0.
  for (int key = 0; key < 100; ++key) list->Insert(IntCell(key), nullptr);
  // A temporary object deletes the whole tree and is gone after this statement, while the first
  // object still has its path and count from before.
  TDataList::CreateOpen(session_.get(), list->RootIDO())->DeleteAll();
  // Only that it raises is fixed here, not the class or the text.
  EXPECT_ANY_THROW(list->Insert(IntCell(1000), nullptr));
}

}  // namespace
}  // namespace qx
