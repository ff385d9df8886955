/*
 * Checks how form declarations, per-type form sets and form history are stored in blobs and read
 * back. Each test writes a record with ToBlob, looks at the raw fields through a TObjMaker where
 * the layout matters, and loads the blob into another record. Target records often hold old values
 * first, so that the tests see what loading overwrites, clears or keeps.
 */
#include "model/forms/form_decls.h"

#include <gtest/gtest.h>

#include "foundation/components/obj_maker.h"

namespace qx {
namespace {

// The GUIDs differ in D1 only, which is enough to tell them apart.
TGUID G(uint8_t n) {
  TGUID g;
  g.D1 = n;
  return g;
}

TEST(FormDeclsTest, DeclarationFields) {
  TFormDecl decl;
  decl.GUID = G(7);
  decl.Name = "Карточка";
  decl.FormType = ftReport;
  decl.FormKind = fkList;
  decl.CreateTime = 45000.25;
  // The holder owns the blob; the maker is created on it with false and only reads, so the holder
  // must outlive it.
  TCellHolder blob(decl.ToBlob());
  TObjMaker maker = TObjMaker::CreateOn(blob.get(), false);
  // The deleted flag is stored even when it is false.
  EXPECT_EQ(CellType(maker.GetCell(1)), ctBool);
  EXPECT_FALSE(maker.GetBool(1));
  EXPECT_EQ(maker.GetInt(4), 2);
  EXPECT_EQ(maker.GetInt(5), 2);
  EXPECT_EQ(CellType(maker.GetCell(2)), ctGUID);
  EXPECT_EQ(CellType(maker.GetCell(6)), ctFloat);
  TFormDecl back;
  back.LoadFromBlob(blob.get());
  EXPECT_EQ(back.GUID, decl.GUID);
  EXPECT_EQ(back.Name, "Карточка");
  EXPECT_EQ(back.CreateTime, 45000.25);
  EXPECT_FALSE(back.Deleted);

  decl.Deleted = true;
  TCellHolder deleted(decl.ToBlob());
  TObjMaker deleted_maker = TObjMaker::CreateOn(deleted.get(), false);
  EXPECT_TRUE(deleted_maker.GetBool(1));

  // Absent fields: the GUID stays, the rest falls back.
  TCellHolder empty(TObjMaker::CreateNew().ExtractObj(false));
  // The target still holds the values loaded above, so the fallbacks are visible.
  back.LoadFromBlob(empty.get());
  EXPECT_EQ(back.GUID, G(7));
  EXPECT_EQ(back.Name, "");
  EXPECT_EQ(back.CreateTime, 0.0);
}

TEST(FormDeclsTest, TypeDeclarationMergeAndCopyOwn) {
  TFormTypeDecl parent{G(1), G(2), G(3), G(4), 0};
  TFormTypeDecl child;
  child.EditFormGUID = G(9);
  child.MergeFromParent(parent);
  EXPECT_EQ(child.NewFormGUID, G(1));
  EXPECT_EQ(child.EditFormGUID, G(9));
  EXPECT_EQ(child.ListFormGUID, G(3));
  EXPECT_EQ(child.ViewFormGUID, G(4));
  // The flags mark what came from the parent: 13 is 1 + 4 + 8 for the new, list and view forms.
  // Bit 2 is missing because the child has its own edit form.
  EXPECT_EQ(child.InheritedFlags, 13);
  TFormTypeDecl own;
  // Copies only GUIDs that are not marked as inherited, so just the edit form arrives.
  own.CopyOwn(child);
  EXPECT_EQ(own.EditFormGUID, G(9));
  EXPECT_EQ(own.NewFormGUID, GUID_NULL);
  EXPECT_EQ(own.ListFormGUID, GUID_NULL);

  TFormTypeDecl empty;
  TCellHolder blob(empty.ToBlob());
  TObjMaker maker = TObjMaker::CreateOn(blob.get(), false);
  EXPECT_EQ(maker.FieldCount(0), 0);
  // Starting from a filled record shows that loading an empty blob clears all of it.
  TFormTypeDecl back = parent;
  back.LoadFromBlob(blob.get());
  EXPECT_TRUE(back.IsEmpty());

  TCellHolder full(child.ToBlob());
  TFormTypeDecl read;
  read.LoadFromBlob(full.get());
  EXPECT_EQ(read.ListFormGUID, G(3));
  // After loading, an inherited GUID can no longer be told from an own one.
  EXPECT_EQ(read.InheritedFlags, 0);  // not stored
}

TEST(FormDeclsTest, HistoryRoundTrip) {
  TFormHistory history;
  history.Items.push_back({45000.5, "ivanov", 17});
  history.Items.push_back({45001.0, "петров", -3});
  TCellHolder blob(history.ToBlob());
  TFormHistory back;
  // Loading must replace the list, not append to it, or the count would be 3.
  back.Items.push_back({1, "stale", 1});
  back.LoadFromBlob(blob.get());
  ASSERT_EQ(back.Count(), 2);
  EXPECT_TRUE(SameHistoryRec(back.Items[0], history.Items[0]));
  EXPECT_TRUE(SameHistoryRec(back.Items[1], history.Items[1]));
  EXPECT_FALSE(SameHistoryRec(back.Items[0], back.Items[1]));
}

}  // namespace
}  // namespace qx
