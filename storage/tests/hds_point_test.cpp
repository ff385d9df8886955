/*
 * Tests a point, which is a blob together with a route to one place in it. Calls work on the
 * current place, and their At forms step down by one or two indexes and come back, even after an
 * error. Enter and Leave move the route in pairs, while clones and child points share the blob
 * with routes of their own. The copy tests compare whole trees as text, and the last test covers
 * the headers of stored transactions and objects.
 */
#include "storage/hds_point.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"

namespace qx {
namespace {

// A fresh empty blob under a point that owns it.
std::unique_ptr<HDSPPtr> EmptyPoint() { return HDSPPtr::CreateEmpty(true); }

// Turns an answer into text, so that no data and empty data stay apart: nil with size 0 gives
// "<nil 0>", a value of no bytes gives "". The size starts at -1 to show that the call sets it.
std::string DataAt(THDSPoint& p, int32_t i1, int32_t i2 = 0) {
  int32_t size = -1;
  const uint8_t* data = p.ReadDataAt(i1, i2, size);
  return data == nullptr ? "<nil " + std::to_string(size) + ">" : std::string(reinterpret_cast<const char*>(data), size);
}

// The cell kinds found along a blob, as "route=info:data" lines, for whole-tree comparisons.
void Describe(PObj blob, PRoute& route, std::string& out) {
  PCell cell = ObjGet(blob, route);
  // An empty slot prints nothing. It shows only in the slot count of the container above it.
  if (cell == nullptr) return;
  if (CellType(cell) != ctNode) {
    out += RouteToStr(route) + "=" + std::to_string(CellType(cell)) + ":" +
           std::string(reinterpret_cast<const char*>(CellData(cell)), CellDataSize(cell)) + " ";
    return;
  }
  out += RouteToStr(route) + "[" + std::to_string(NodeCount(cell)) + "] ";
  // Slots are numbered from 1. The one route is lengthened for each child and cut back afterwards,
  // so the caller finds it unchanged.
  for (int32_t i = 1; i <= NodeCount(cell); ++i) {
    RouteAdd(route, i);
    Describe(blob, route, out);
    RouteCut(route, 1);
  }
}

std::string Tree(THDSPoint& p) {
  std::string out;
  // Works on a copy, since the walk changes the route it is given and the point's own must stay
  // put.
  PRoute route = RouteCopy(p.Route());
  Describe(p.Blob(), route, out);
  RouteFree(route);
  return out;
}

// An empty blob answers 0 for counts and infos, also for places that do not exist, and asking does
// not create them.
TEST(HDSPointTest, NewPointOfAnEmptyBlob) {
  auto p = EmptyPoint();
  EXPECT_EQ(RouteLen(p->Route()), 0);
  EXPECT_EQ(p->Count(), 0);
  EXPECT_EQ(p->Info(), 0);
  EXPECT_EQ(p->CountAt(3, 2), 0);
  EXPECT_EQ(p->InfoAt(1), 0);
  EXPECT_EQ(RouteLen(p->Route()), 0);  // At forms come back
}

// Writing to slot 3 of a container with one slot widens it to three and leaves slot 2 empty.
TEST(HDSPointTest, WriteDataAtWidensTheContainer) {
  auto p = EmptyPoint();
  p->WriteDataAt(1, "a", 1);
  EXPECT_EQ(p->Count(), 1);
  p->WriteDataAt(3, "ccc", 3);
  EXPECT_EQ(p->Count(), 3);
  EXPECT_EQ(p->InfoAt(2), 0);
  EXPECT_EQ(DataAt(*p, 2), "<nil 0>");
  EXPECT_EQ(DataAt(*p, 1), "a");
  EXPECT_EQ(DataAt(*p, 3), "ccc");
  EXPECT_EQ(p->InfoAt(3), 0);  // a value first written with WriteData is a raw cell

  // Slot 2 turns from empty into a container, which gets four slots because the value goes to its
  // fourth.
  p->WriteDataAt(2, 4, nullptr, 2);  // nil data: zero-filled
  EXPECT_EQ(p->CountAt(2), 4);
  EXPECT_EQ(DataAt(*p, 2, 4), std::string(2, '\0'));
}

// The info byte holds the kind in bits 0-1, a flag in bit 2, the reference state in bit 3 and the
// recalculation flag in bit 4; higher bits are dropped, so 0xE1 is kept as 0x01. Data of the null
// kind is never handed out, even when bytes were written.
TEST(HDSPointTest, InfoByteRules) {
  // Each case prepares slot 1 and names the info, kind and data that a point reads there.
  struct Case {
    const char* name;
    std::function<void(THDSPoint&)> prepare;
    uint8_t info;
    const char* data;  // nil: ReadData answers nil and 0
  } cases[] = {
      {"no cell", [](THDSPoint&) {}, 0, nullptr},
      {"container", [](THDSPoint& p) { p.WriteDataAt(1, 1, "x", 1); }, 1, nullptr},
      {"raw cell", [](THDSPoint& p) { p.WriteDataAt(1, "v", 1); }, 0, "v"},
      {"value with data", [](THDSPoint& p) { p.WriteDataKindAt(1, "v", dkData, 1); }, 1, "v"},
      {"kind 1 without data", [](THDSPoint& p) { p.WriteDataKindAt(1, nullptr, dkData, 0); }, 1, nullptr},
      {"null value with bytes", [](THDSPoint& p) { p.WriteDataKindAt(1, "zz", dkNull, 2); }, 2, nullptr},
      {"modifier reference", [](THDSPoint& p) { p.WriteDataKindAt(1, "\1\2\3\4", dkModifier, 4); }, 3, "\1\2\3\4"},
      {"set info on an empty place", [](THDSPoint& p) { p.SetInfoAt(1, 0x1D); }, 0x1D, nullptr},
      {"set info drops bits 5-7", [](THDSPoint& p) { p.SetInfoAt(1, 0xE1); }, 0x01, nullptr},
      {"flags keep the data",
       [](THDSPoint& p) {
         // Kind 1 with the three flags set one by one: 1 + 4 + 8 + 16 = 0x1D. The data stays in
         // place.
         p.WriteDataKindAt(1, "d", dkData, 1);
         p.SetInfoBit2At(1, 0, true);
         p.SetRefStateAt(1, 0, dsHidden);
         p.SetRecalcNeededAt(1, 0, true);
       },
       0x1D, "d"},
      {"write kind keeps bits 2-4",
       [](THDSPoint& p) {
         p.WriteDataKindAt(1, "old", dkData, 3);
         p.SetInfoAt(1, 0x1D);
         // Replaces the two kind bits only: 0x1D loses kind 1 and takes kind 2, which gives 0x1E.
         p.WriteDataKindAt(1, nullptr, dkNull, 0);
       },
       0x1E, nullptr},
      {"write data keeps the whole info",
       [](THDSPoint& p) {
         p.SetInfoAt(1, 0x0E);
         // The info 0x0E stays as it was. Its kind is 2, so the new bytes are written but reading
         // still answers nil.
         p.WriteDataAt(1, "new", 3);
       },
       0x0E, nullptr},
      {"set kind replaces only the kind",
       [](THDSPoint& p) {
         p.WriteDataKindAt(1, "k", dkData, 1);
         p.SetInfoAt(1, 0x15);
         // 0x15 is kind 1 with bits 2 and 4. Kind 3 in place of 1 gives 0x17, and the bytes are
         // kept.
         p.SetKindAt(1, 0, dkModifier);
       },
       0x17, "k"},
      {"write info puts the given byte over a cell of other flags",
       [](THDSPoint& p) {
         p.WriteDataKindAt(1, "old", dkData, 3);
         p.SetInfoAt(1, 0x15);
         p.Enter(1);
         // Unlike the kind and data writes, this one merges nothing: flags 0x14 of the old cell
         // are gone and 0x0B stands as given.
         p.WriteDataInfo("w", 1, 0x0B);
         p.Leave();
       },
       0x0B, "w"},
      {"flags cleared again",
       [](THDSPoint& p) {
         // Clearing takes off 4, 8 and 16 in turn, so 0x1D ends as 0x01, the bare kind.
         p.SetInfoAt(1, 0x1D);
         p.SetInfoBit2At(1, 0, false);
         p.SetRefStateAt(1, 0, dsNormal);
         p.SetRecalcNeededAt(1, 0, false);
       },
       0x01, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = EmptyPoint();
    c.prepare(*p);
    uint8_t info = p->InfoAt(1);
    EXPECT_EQ(info, c.info);
    EXPECT_EQ(p->KindAt(1), c.info & 3);
    EXPECT_EQ(p->InfoBit2At(1, 0), (c.info & 4) != 0);
    EXPECT_EQ(p->RefStateAt(1, 0), (c.info & 8) != 0 ? dsHidden : dsNormal);
    EXPECT_EQ(p->RecalcNeededAt(1, 0), (c.info & 16) != 0);
    EXPECT_EQ(DataAt(*p, 1), c.data == nullptr ? "<nil 0>" : std::string(c.data));
    // The one look-up of both answers as the two separate ones.
    p->Enter(1);
    int32_t size = -1;
    // Starts at 0xFF, which no case expects, so an info that was never set would be noticed.
    uint8_t both_info = 0xFF;
    const uint8_t* data = p->ReadDataInfo(size, both_info);
    p->Leave();
    EXPECT_EQ(both_info, c.info);
    EXPECT_EQ(data == nullptr ? "<nil " + std::to_string(size) + ">"
                              : std::string(reinterpret_cast<const char*>(data), size),
              c.data == nullptr ? "<nil 0>" : std::string(c.data));
    EXPECT_EQ(RouteLen(p->Route()), 0);
  }
}

// The same bit rules on a plain byte: 2 + 4 = 0x06, then 8 and 16 make 0x1E. Kind 7 is cut to 3
// and gives 0x1F, and clearing bit 2 leaves 0x1B.
TEST(HDSPointTest, InfoByteHelpers) {
  uint8_t info = MakeDataInfo(dkNull, true);
  EXPECT_EQ(info, 0x06);
  SetDataRefState(info, dsHidden);
  SetDataRecalcNeeded(info, true);
  EXPECT_EQ(info, 0x1E);
  SetDataKind(info, 7);  // only two bits
  EXPECT_EQ(info, 0x1F);
  SetDataBit2(info, false);
  EXPECT_EQ(info, 0x1B);
  EXPECT_EQ(DataKind(info), dkModifier);
  EXPECT_EQ(KindOfData(true), dkData);
  EXPECT_EQ(KindOfData(false), dkNull);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(DataInfoConstants[k], k);

  // Without a point the info comes from the cell itself: none gives 0, a container 1, and any
  // other cell its type byte.
  TCellHolder node(NodeCreate(2));
  TCellHolder raw(CellCreate(0x13, "x", 1));
  EXPECT_EQ(CellDataInfo(nullptr), 0);
  EXPECT_EQ(CellDataInfo(node.get()), 1);
  EXPECT_EQ(CellDataInfo(raw.get()), 0x13);
  EXPECT_EQ(CellDataKind(raw.get()), 3);
}

// A container has no info byte of its own to set, so the call is refused. On a read-only blob each
// kind of change is refused, and afterwards route and data are as before.
TEST(HDSPointTest, SetInfoRefusesAContainerAndAReadOnlyBlob) {
  auto p = EmptyPoint();
  p->WriteDataAt(1, 1, "x", 1);
  EXPECT_THROW(p->SetInfoAt(1, 2), EQXException);
  EXPECT_EQ(p->CountAt(1), 1);  // the container is untouched

  p->WriteDataAt(2, "y", 1);
  ObjSetReadOnly(p->Blob(), true);
  EXPECT_ANY_THROW(p->SetInfoAt(2, 2));
  EXPECT_ANY_THROW(p->WriteDataAt(2, "z", 1));
  EXPECT_ANY_THROW(p->RemoveAt(1));
  EXPECT_EQ(RouteLen(p->Route()), 0);  // the At forms came back after the failures
  // Makes the blob writable again, so that the checks and the freeing at the end work on an
  // ordinary blob.
  ObjSetReadOnly(p->Blob(), false);
  EXPECT_EQ(p->InfoAt(2), 0);
  EXPECT_EQ(DataAt(*p, 2), "y");
}

// Enter saves the route's length and Leave returns to the last one saved, so a step of two indexes
// is undone in one go. Without a saved length Leave throws.
TEST(HDSPointTest, RouteHandling) {
  auto p = EmptyPoint();
  // A second index of 0 adds no step, so this goes one level down, while the next Enter goes two.
  p->Enter(2, 0);
  p->Enter(3, 4);
  EXPECT_EQ(RouteToStr(p->Route()), "2.3.4");
  p->WriteData("q", 1);
  p->Leave();
  EXPECT_EQ(RouteToStr(p->Route()), "2");
  EXPECT_EQ(p->CountAt(3), 4);
  p->Leave();
  EXPECT_EQ(RouteLen(p->Route()), 0);
  EXPECT_THROW(p->Leave(), EQXException);

  PRoute route = MakeRoute({2, 3, 4});
  p->Enter(1);
  // The point takes the route over and sets the caller's variable to null, so the caller must not
  // free it.
  p->MoveTo(route);
  EXPECT_EQ(route, nullptr);
  // Index 0 means the current place itself.
  EXPECT_EQ(DataAt(*p, 0), "q");
  EXPECT_THROW(p->Leave(), EQXException);  // MoveTo dropped the saved lengths
  p->ToRoot();
  EXPECT_EQ(p->Count(), 2);

  p->Enter(2, 3);
  // Removing slot 1 shifts the later ones down: the container shrinks from four slots to three and
  // "q" moves from slot 4 to 3.
  p->RemoveAt(1);  // closes the gap
  EXPECT_EQ(p->Count(), 3);
  EXPECT_EQ(DataAt(*p, 3), "q");
  p->Leave();
}

// One point owns the blob and the others only look into it. Destroying clones and child points
// must leave the blob alone, and ownership can be taken out of one point and given to another.
TEST(HDSPointTest, ClonesAndChildPointsNeverFreeTheBlob) {
  auto p = EmptyPoint();
  p->WriteDataAt(1, 2, "in", 2);
  p->Enter(1);
  {
    std::unique_ptr<THDSPoint> clone = p->Clone();
    std::unique_ptr<THDSPoint> child = p->ChildPoint(2);
    // A first index of 0 is skipped, so this names the same place as the child point made with 2
    // alone.
    std::unique_ptr<THDSPoint> grand = p->ChildPoint(0, 2);
    EXPECT_EQ(clone->Blob(), p->Blob());
    EXPECT_EQ(RouteToStr(clone->Route()), "1");
    EXPECT_EQ(RouteToStr(child->Route()), "1.2");
    EXPECT_EQ(RouteToStr(grand->Route()), "1.2");
    EXPECT_FALSE(static_cast<HDSPPtr&>(*clone).OwnsBlob);
    EXPECT_THROW(clone->Leave(), EQXException);  // no saved lengths
    child->WriteData("ch", 2);  // moving or writing through a child never moves the parent
  }
  EXPECT_EQ(RouteToStr(p->Route()), "1");
  EXPECT_EQ(DataAt(*p, 2), "ch");

  // Takes the blob out of the point. Destroying the point then frees nothing, and the pointer is
  // ours to pass on.
  PObj blob = p->ExtractBlob();
  EXPECT_EQ(p->Blob(), nullptr);
  p.reset();
  HDSPPtr again(blob, true);  // now owned here, freed once at the end
  again.SetBlob(blob);        // the same blob again is kept, not freed
  EXPECT_EQ(DataAt(again, 1, 2), "ch");
}

// Copies the cells that hold values and rebuilds just the containers needed to reach them. A value
// of no bytes still counts as a value, while a container with only empty slots is left out.
TEST(HDSPointTest, CopyCellTreeCopiesValuesOnly) {
  auto src = EmptyPoint();
  src->WriteDataKindAt(1, "a", dkData, 1);
  src->WriteDataAt(2, 3, "b", 1);  // slot 2 has empty slots 1 and 2
  src->Enter(3, 2);
  src->WriteDataAt(5, nullptr, 0);  // a NODE of five slots holding one empty-data value
  src->Leave();
  src->Enter(4);
  src->WriteDataAt(2, "x", 1);
  src->RemoveAt(2);  // a container whose slots are all empty
  src->Leave();
  // Makes sure that slot 4 is still a container, now with one empty slot. Otherwise the copy would
  // leave it out for the wrong reason.
  ASSERT_EQ(src->CountAt(4), 1);

  auto dst = EmptyPoint();
  PRoute from = MakeRoute({});
  PRoute to = MakeRoute({7});
  CopyCellTree(src->Blob(), dst->Blob(), from, to);
  // Both routes are lengthened during the copy and have to come back as they were given.
  EXPECT_EQ(RouteToStr(from), "");
  EXPECT_EQ(RouteToStr(to), "7");
  EXPECT_EQ(Tree(*dst), "[7] 7[3] 7.1=1:a 7.2[3] 7.2.3=0:b 7.3[2] 7.3.2[5] 7.3.2.5=0: ");
  RouteFree(from);
  RouteFree(to);

  // A container with only empty slots writes nothing.
  auto empty_dst = EmptyPoint();
  PRoute four = MakeRoute({4});
  PRoute one = MakeRoute({1});
  CopyCellTree(src->Blob(), empty_dst->Blob(), four, one);
  EXPECT_EQ(empty_dst->Count(), 0);
  EXPECT_EQ(ObjRoot(empty_dst->Blob()), nullptr);
  RouteFree(four);
  RouteFree(one);
}

// The destination place is emptied first, so nothing of it mixes with the copy: the five slots
// under slot 2 shrink to the two of the source.
TEST(HDSPointTest, CopyPointIntoReplacesTheDestination) {
  auto src = EmptyPoint();
  src->WriteDataAt(1, "a", 1);
  src->WriteDataAt(2, 1, "b", 1);

  struct Case {
    const char* name;
    // Index pairs follow the At forms, with 0 for no further step. The last case copies twice: the
    // root first becomes a plain value, then a container again.
    std::function<void(THDSPoint& src, THDSPoint& dst)> copy;
    const char* tree;
  } cases[] = {
      {"whole into a slot", [](THDSPoint& s, THDSPoint& d) { CopyIntoChild(s, d, 2, 0); },
       "[2] 1=0:old 2[2] 2.1=0:a 2.2[1] 2.2.1=0:b "},
      {"a child into the root", [](THDSPoint& s, THDSPoint& d) { CopyChildInto(s, d, 2, 0); }, "[1] 1=0:b "},
      {"a value into a slot", [](THDSPoint& s, THDSPoint& d) { CopyChildInto(s, d, 1, 0), CopyIntoChild(s, d, 1, 0); },
       "[1] 1[2] 1.1=0:a 1.2[1] 1.2.1=0:b "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dst = EmptyPoint();
    dst->WriteDataAt(1, "old", 3);
    dst->WriteDataAt(2, 5, "gone", 4);
    c.copy(*src, *dst);
    EXPECT_EQ(Tree(*dst), c.tree);
  }
  EXPECT_EQ(Tree(*src), "[2] 1=0:a 2[1] 2.1=0:b ");  // the source is never changed
}

TEST(HDSPointTest, CopyPointIntoWithinOneBlob) {
  // Copying a place onto itself or onto its own ancestor keeps the data instead of emptying it first.
  auto p = EmptyPoint();
  p->WriteDataAt(1, 1, "a", 1);
  p->WriteDataAt(1, 2, "b", 1);
  auto inner = p->ChildPoint(1, 2);
  auto outer = p->ChildPoint(1);
  // Emptying the destination first would destroy the source here, as they are the same place.
  CopyPointInto(*outer, *outer);
  EXPECT_EQ(Tree(*p), "[1] 1[2] 1.1=0:a 1.2=0:b ");
  // The source lies inside the destination, so it has to be saved before slot 1 is replaced by it.
  CopyPointInto(*inner, *outer);
  EXPECT_EQ(Tree(*p), "[1] 1=0:b ");

  // Into its own descendant: the copy is of the source as it stands after the place is emptied.
  p->WriteDataAt(1, "x", 1);
  p->WriteDataAt(2, "y", 1);
  auto root = p->Clone();
  auto second = p->ChildPoint(2);
  // Slot 2 is emptied before the root is copied into it. The copy therefore contains slot 1 alone,
  // without "y" and without a copy of itself.
  CopyPointInto(*root, *second);
  EXPECT_EQ(Tree(*p), "[2] 1=0:x 2[1] 2.1=0:x ");
}

// A new transaction has a zeroed header and no lists. A list comes into being with its first
// entry, and until then it reads as a count of 0.
TEST(HDSPointTest, StoredTransaction) {
  auto t = HDSPPtr::CreateTransaction(true);
  EXPECT_EQ(CellType(t->Blob()), kStoredObjKind);
  TTransactionHeaderRec header;
  t->ReadTransactionHeader(header);
  EXPECT_EQ(header.ID, 0);
  EXPECT_EQ(header.FirstAction, 0);
  EXPECT_EQ(header.UserValue, 0);
  EXPECT_EQ(header.Time, 0.0);

  // A list that never received an entry has no cell; the first entry goes to slot 1.
  EXPECT_EQ(t->CountAt(kTransJournalList), 0);
  EXPECT_EQ(t->InfoAt(kTransJournalList), 0);
  t->Enter(kTransJournalList);
  // The next free slot is the count plus one. For a list that does not exist yet the count is 0,
  // so the first entry lands in slot 1.
  int32_t slot = t->Count() + 1;
  uint8_t entry_header[kActionHeaderSize];
  PutLE32(entry_header, 3);
  PutLE32(entry_header + 4, 0);
  t->WriteDataAt(slot, kActionHeaderSlot, entry_header, kActionHeaderSize);
  t->Leave();
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(t->CountAt(kTransJournalList), 1);
  EXPECT_EQ(t->CountAt(kTransDeferredList), 0);
  EXPECT_EQ(t->Count(), 1);  // the deferred list is still absent

  TTransactionHeaderRec set{17, 101, 0x3FFFFFFE, 45123.5};
  EncodeTransactionHeader(set, t->TransactionHeader());
  // Three 32-bit numbers with the low byte first, then the time as an 8-byte double: 0x3FFFFFFE is
  // stored as FE FF FF 3F. The layout is compared byte by byte because stored blobs depend on it.
  const uint8_t expected[20] = {17, 0, 0, 0, 101, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0x3F, 0, 0, 0, 0, 0x70, 0x08, 0xE6, 0x40};
  EXPECT_EQ(std::memcmp(ObjInfoData(t->Blob()), expected, 20), 0);
  t->ReadTransactionHeader(header);
  EXPECT_EQ(header.ID, 17);
  EXPECT_EQ(header.FirstAction, 101);
  EXPECT_EQ(header.UserValue, 0x3FFFFFFE);
  EXPECT_EQ(header.Time, 45123.5);
  EXPECT_EQ(TransactionBlobID(t->Blob()), 17);

  // A data object's header through a point.
  HDSPPtr object(CustomObjCreate(), true);
  // Writes through the pointer into the blob's own header; the copy read below must then show the
  // 99.
  PutLE32(object.ObjectHeader() + kObjHdrLastAction, 99);
  uint8_t copy[kObjHeaderSize];
  object.ReadObjectHeader(copy);
  EXPECT_EQ(GetLE32(copy + kObjHdrLastAction), 99u);
  EXPECT_THROW(t->ObjectHeader(), EQXException);  // 20 bytes are not a stored-object header
}

}  // namespace
}  // namespace qx
