// Data lists: ordered sequences of (key, data) cell pairs of any length. A list is not one blob
// but a B+-tree of list objects (list IDOs) kept in a write or temporary session of the object
// service; every node also carries cumulative element counts, so the list is searched by key and
// positioned by element number while only the nodes on one root-to-leaf path are open.
//
// Node layout (one stored object, blob kind 100, 160 info bytes = 40 little-endian int32 words):
//   word 0      the node's own IDO
//   words 1-6   0 (the service keeps its header fields there)
//   word 7      -1 for a leaf, 0 for an inner node
//   words 8-39  cumulative counts: word 8 + i is the number of list elements in elements 0..i
//               (word 39 only while a node holds 32 elements, just before it is split)
// The root NODE of the blob holds one element per slot (element i in slot i + 1); an element is a
// NODE of two slots: key and data cell in a leaf; in an inner node a copy of the last key of the
// child's subtree and an INT cell with the child's IDO.
//
// A list object keeps its path, its count and what it learnt of its nodes between calls. Every
// list object open on one list in a session shares a count of the changes made through any of
// them (the session's ListChanges): one that finds the count moved since its own last change reads
// the list afresh, at the position it had, before it does anything else.
//
// Invariants kept by every change: a node holds at most 31 elements at rest; the root keeps its
// IDO for the life of the list; only the root may be empty (then it is a leaf); an inner key is
// always a copy of the last key of its child's subtree.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "foundation/containers/containers.h"
#include "foundation/system/recycled_blocks.h"
#include "platform/exceptions.h"
#include "platform/object.h"
#include "storage/obj_service.h"

namespace qx {

// The list's own error class.
class EQXList : public Exception {
public:
  using Exception::Exception;
};

// Three-way key order like CellCompare: negative when the first key is less than the second.
using TListKeyCompare = std::function<int(const PCell a, const PCell b)>;
// Data equality: the element's data cell against the data searched for.
using TListDataCompare = std::function<bool(const PCell data_cell, const PCell data)>;

// Key kinds a list can be told of (TDataList::KeyKind): the search in a node compares a known
// kind in place, without a call through KeyCompare for every key it meets.
constexpr uint8_t lkCells = 0;      // KeyCompare when set, else CellCompare
constexpr uint8_t lkTextBytes = 1;  // CompareTextCells

// The order of texts kept as the data of cells: unsigned bytes, a text that begins the other
// first; a nil cell, or one without data, holds the empty text, and a nil cell comes before any
// other.
int CompareTextCells(const PCell a, const PCell b);

// --- Nodes ---

constexpr int32_t kListNodeInfoSize = 160;
constexpr int32_t kListNodeMaxCount = 31;  // a node that reaches 32 elements is split
constexpr int32_t kListNodeLeafWord = 7;
constexpr int32_t kListNodeCountWord = 8;

// Parts of an element for ReadListElement and WriteListElement.
constexpr uint8_t lpKey = 1;
constexpr uint8_t lpData = 2;
constexpr uint8_t lpCount = 4;
constexpr uint8_t lpAll = lpKey | lpData | lpCount;

struct TListElement {
  PCell Key = nullptr;
  PCell Data = nullptr;
  int32_t Count = 0;  // cumulative
};

// An empty node of the IDO (the caller owns the blob).
PObj NewListNode(TIDO ido, bool leaf);
int32_t ListNodeCount(const PObj node);
// Cuts or widens the node to count elements (new ones empty).
void ListNodeSetCount(PObj node, int32_t count);
bool ListNodeIsLeaf(const PObj node);
void ListNodeSetLeaf(PObj node, bool leaf);
// Cumulative count of element index (0-based, 0..31).
int32_t ListNodeCumCount(const PObj node, int32_t index);
void ListNodeSetCumCount(PObj node, int32_t index, int32_t count);
// The elements' total: the cumulative count of the last element, 0 for an empty node.
int32_t ListNodeTotal(const PObj node);
// The child IDO of an inner node's element.
TIDO ListNodeChild(const PObj node, int32_t index);

// The cells are the node's own (not copies); parts not asked for are left as they are.
void ReadListElement(const PObj node, int32_t index, uint8_t parts, TListElement& element);
// Writes the asked parts of element index. With take_over the node takes the cells of those parts,
// and frees them when the write fails; otherwise it stores copies. A write-protected node raises
// "Объект защищен от записи".
void WriteListElement(PObj node, int32_t index, uint8_t parts, const TListElement& element, bool take_over);
// An empty element at index (0..count), the cumulative counts moving with their elements.
void InsertListElement(PObj node, int32_t index);
void RemoveListElement(PObj node, int32_t index);
// Moves the upper count div 2 elements into the empty node dest, their cumulative counts made
// relative to it; answers how many elements stayed.
int32_t SplitListNode(PObj node, PObj dest);

// Binary search over one node: by key (kind 0), by data (kind 1, refused) or by cumulative count
// (kind 2; the key is an int32_t*).
constexpr uint8_t lfKey = 0;
constexpr uint8_t lfData = 1;
constexpr uint8_t lfCount = 2;

class TListLeafFind : public TCustomBinaryFind {
public:
  TListLeafFind(PObj node, uint8_t kind, const TListKeyCompare* compare);
  int Compare(const void* key, int index) override;
  int Count() override { return count_; }

  PObj Node;
  uint8_t Kind;
  const TListKeyCompare* KeyCompare;  // nil: CellCompare

private:
  int32_t count_;
  PCell elements_;  // the NODE of the node's elements, resolved once per search
};

// Search mode 1: the first element not less than the key (or whose cumulative count is not less
// than the number); mode 2: the place after the last element not greater than the key. An empty
// node gives false and index -1; a place past the last element is -1 too. The result tells whether
// an equal element was met. By data: "Недопустимая операция !!!!" unless the node is empty.
bool FindInNode(PObj node, uint8_t kind, uint8_t mode, const void* key, int32_t& index,
                const TListKeyCompare* compare = nullptr);

// Nodes of lists opened at this moment, over all lists of the process.
int32_t OpenListNodeCount();

// One level of a list's path: the opened node and the element index taken in it.
class TDLPathStep : public TObject {
public:
  explicit TDLPathStep(TCustomWriteState2* session) : Session(session) {}
  ~TDLPathStep() override { ReleaseNode(); }
  // Every search opens a list and a step per level of it: their memory is recycled by the thread.
  static constexpr std::size_t kBlockSize = 96;
  static void* operator new(std::size_t size) { return TRecycledBlocks<kBlockSize>::Take(size); }
  static void operator delete(void* block, std::size_t size) { TRecycledBlocks<kBlockSize>::Give(block, size); }
  TDLPathStep(const TDLPathStep&) = delete;
  TDLPathStep& operator=(const TDLPathStep&) = delete;

  // Releases the node held and opens the node of ido ("Вместо списка получен объект 1" for an
  // object IDO). Opening the node already held changes nothing.
  void SetNode(TIDO ido);
  void ReleaseNode();
  // Makes the node writable in the session (once per opening) and answers it.
  PObj Modify();
  PObj Node() const { return node_; }
  bool Modifying() const { return modifying_; }
  TIDO IDO() const { return ido_; }

  TCustomWriteState2* const Session;
  TObjAccessHolder Access;
  int32_t Index = 0;
  // What the list found out about the node and keeps while the node's shape holds: its number
  // of elements (-1: not known) and the key cell of element KeyAt, which appends write over in
  // place when they copy their key up the path. Forgotten whenever the node is opened, made
  // writable or reshaped.
  int32_t Size = -1;
  PCell KeyCell = nullptr;
  int32_t KeyAt = -1;
  void ForgetShape() {
    Size = -1;
    KeyCell = nullptr;
    KeyAt = -1;
  }

private:
  PObj node_ = nullptr;
  TIDO ido_ = 0;
  bool modifying_ = false;
};

// Deletes the node of ido and every node below it in the session. An object IDO raises
// "Вместо списка получен объект".
void DeleteListTree(TCustomWriteState2* session, TIDO ido);

// --- The list ---

// Find modes.
constexpr int32_t kFindFirstEqual = 0;
constexpr int32_t kFindLastEqual = 1;
constexpr int32_t kFindLastLess = 2;
constexpr int32_t kFindFirstGreater = 3;

class TDataList : public TObject {
public:
  TDataList() = default;
  // Destroying an open list closes it.
  ~TDataList() override;
  TDataList(const TDataList&) = delete;
  TDataList& operator=(const TDataList&) = delete;

  static std::unique_ptr<TDataList> CreateNew(TCustomWriteState2* session);
  static std::unique_ptr<TDataList> CreateOpen(TCustomWriteState2* session, TIDO root_id, int32_t position = 0);

  // A new list: an empty leaf root under a new list IDO.
  void OpenNew(TCustomWriteState2* session);
  // Opens the list at the position (at most the count), building the path to it; below 0 with the
  // root read and no position, for a Find that places the list (every call that needs a position
  // raises until one is set).
  void Open(TCustomWriteState2* session, TIDO root_id, int32_t position = 0);
  bool IsOpen() const { return session_ != nullptr && root_ != 0; }
  void Close();
  // Deletes every node in the session, then closes.
  void DeleteAll();

  // Modes: 0 the first element with an equal key, 1 the last one, 2 the last element with a
  // smaller key, 3 the first element with a greater key. With data too, the element with an equal
  // key and equal data (modes 2 and 3 then step one back or on). Data alone is refused unless the
  // list is empty. The result tells whether an equal key (and data) exists; any other mode
  // answers false.
  bool Find(int32_t mode, const PCell key, const PCell data = nullptr);

  // The cells of the element at the position (the node's own, valid until the list changes or the
  // position moves); nil at the end.
  PCell CurrentKey();
  PCell CurrentData();

  int32_t Position() const { return position_; }
  // 0..Count; Count is the place after the last element.
  void SetPosition(int32_t position);
  // Moves by delta; answers the number of elements moved. Past the start it stops at 0; past the
  // last element it stops at the end (Count) and answers the steps to the last element.
  int32_t MoveBy(int32_t delta);
  // MoveBy, kept on an element: the target clamped to 0..Count - 1.
  int32_t MoveByClamped(int32_t delta);

  // Inserts the pair before the element at the position, which then designates the new element.
  // The list takes both cells, and frees them when the insertion fails.
  void Insert(PCell key, PCell data);
  void DeleteCurrent();
  // The data cell of the element at the position becomes data (the list takes it, and frees it when
  // the write fails); the key, the order and the counts stay, so only the leaf changes.
  void ReplaceCurrentData(PCell data);

  // Saves the position on a stack; RestorePath takes it back (clamped to the list as it is now).
  void SavePath();
  void RestorePath();

  int32_t Count() {
    if (IsOpen()) CatchUp();
    return count_;
  }
  TIDO RootIDO() const { return root_; }
  TCustomWriteState2* Session() const { return session_; }
  // The levels of the current path (0 when no path is built).
  int32_t PathLength() const { return static_cast<int32_t>(path_.size()); }

  TListKeyCompare KeyCompare;    // nil: CellCompare
  // lkTextBytes: the keys compare by CompareTextCells, and KeyCompare is not called.
  uint8_t KeyKind = lkCells;
  TListDataCompare DataCompare;  // nil: CellEqual

private:
  // Raises unless open; then catches up with changes other list objects made.
  void RequireOpen();
  // Every change counts itself before it touches a node.
  void NoteChange() { changes_seen_ = ++*changes_; }
  // Reads the list afresh, at the position it had, when another list object changed it; the check
  // is inlined, since every call of the list makes it.
  void CatchUp() {
    if (*changes_ != changes_seen_) ReadAfresh();
  }
  void ReadAfresh();
  // Opens the root, takes the list's count from it and builds the path to position (at most the
  // count; below 0: no position, the path only the root).
  void ReadRoot(int32_t position);
  // Forgets the list (path, position 0, count 0, root and session) without checks.
  void Forget();
  int CompareKeys(const PCell a, const PCell b) const;
  bool DataEqual(const PCell data_cell, const PCell data) const;
  TDLPathStep& Step(size_t level);
  void CutPath(size_t levels);
  void ReleasePath();
  void DropCurrent();
  void LoadCurrent();
  // Builds the path to position_ from the root.
  void BuildPath();
  // Moves a built path to target (0..count_), reopening only the levels below the lowest node
  // whose subtree holds the target.
  void MoveTo(int32_t target);
  // MoveTo beyond the leaf at hand.
  void MoveThroughTree(int32_t target);
  // From the node open at level, down to the element number target (1-based in that subtree).
  void DescendByCount(size_t level, int64_t target);
  // From the root to the key's place by search mode 1 or 2; sets position_.
  void DescendByKey(const PCell key, uint8_t mode);
  int64_t GetPositionByPath() const;
  void CheckPathPosition() const;
  // The key of the element before the path's place, nil at the start.
  PCell KeyBeforePath() const;
  bool FindByKey(int32_t mode, const PCell key);
  bool FindByData(const PCell data);
  // Insert's quick way for the pair appended at the end of a leaf that has room, on a sound path:
  // the leaf takes the pair, the one count of each level on the path's right edge grows and the
  // key goes up, through the element numbers and key cells the path steps keep. False (nothing
  // done, the cells still the holders') when it does not apply; a put that fails raises with the
  // cells still the holders'.
  bool AppendWithinLeaf(TCellHolder& key, TCellHolder& data);
  void SplitNode(size_t level);

  TIDO root_ = 0;
  TCustomWriteState2* session_ = nullptr;
  int32_t position_ = -1;
  int32_t count_ = 0;
  PCell current_key_ = nullptr;
  PCell current_data_ = nullptr;
  bool current_valid_ = false;
  // The path is known to add up to position_ (built, moved or descended and checked).
  bool path_sound_ = false;
  std::vector<std::unique_ptr<TDLPathStep>> path_;
  std::vector<int32_t> saved_;
  std::shared_ptr<uint64_t> changes_;  // the session's count for this list
  uint64_t changes_seen_ = 0;
};

}  // namespace qx
