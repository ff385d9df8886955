// Scheme documents: new elements, the ".qxs" node layout written and read back, damaged files
// refused without a read past their bytes, deletion with relation partners, and the captions the
// declaration gives.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "model/tests/standard_types.h"
#include "modeldesigner/schemes/scheme_document.h"
#include "modeldesigner/schemes/scheme_store.h"
#include "platform/files.h"

namespace qx {
namespace {

using TElement = TQXSchemeElementCustom;

// Builds one small scheme tree in a fixture, saves it to a keeper, then checks either the raw
// values by index or a second tree loaded into a fresh element. Raw values are read and written at
// the keeper's current node, and a TKeeperChild moves that position down one level for as long as
// it is in scope. Child numbers start at 1 and follow the order in which the fixture places its
// elements, so reordering that setup shifts the numbers and counts used in the tests.
std::string ValueBytes(TCustomIndexKeeper& keeper, int32_t index) {
  std::string bytes(static_cast<size_t>(keeper.ValueSize(index)), '\0');
  if (!bytes.empty()) keeper.ReadBytes(index, bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

// Writes at whatever node the keeper currently stands on. The length comes from the string and not
// from a terminator, so values holding zero bytes go in whole.
void PutBytes(TCustomIndexKeeper& keeper, int32_t index, const std::string& bytes) {
  keeper.WriteBytes(index, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The raw pointer is taken before the move, because afterwards the unique_ptr is empty and the
// tree owns the element. With a null parent the element becomes a direct child of root. A null
// result from PlaceElement is what counts as success here.
TElement* Place(const TQxschemeManager& manager, TElement& root, std::unique_ptr<TElement> element,
                TElement* parent = nullptr) {
  TElement* placed = element.get();
  EXPECT_EQ(manager.PlaceElement(root, std::move(element), parent), nullptr);
  return placed;
}

// Two class boxes joined by a relation, an attribute box, a text box without text, two scheme
// references (one without a name), blobs on two elements.
class SchemeDocumentTest : public ::testing::Test {
protected:
  // Gives root five direct children in the order a_, b_, text_, ref_, empty_ref_. attr_ and begin_
  // sit under a_ and end_ sits under b_, which makes eight descendants in all.
  void SetUp() override {
    root_ = manager_.NewSchemeElement("Схема А");
    a_ = Place(manager_, *root_, manager_.NewClassElement(40));
    a_->SetText("Документ");
    // The length is passed explicitly because the third byte is zero; the blob must come back with
    // all 4 bytes.
    a_->SetBlob(CellCreate(ctNone, "\x01\x02\x00\x03", 4));
    b_ = Place(manager_, *root_, manager_.NewClassElement(41));
    attr_ = Place(manager_, *root_, manager_.NewAttrElement(40, 7), a_);
    static_cast<TQXSchemeEntityAttr*>(attr_->Entity())->ElemNo = 2;
    text_ = Place(manager_, *root_, manager_.NewTextElement());
    text_->SetText("");
    ref_ = Place(manager_, *root_, manager_.NewSchemeRefElement("Склад и учёт"));
    ref_->SetBlob(CellCreate(ctNone, "x", 1));
    empty_ref_ = Place(manager_, *root_, manager_.NewSchemeRefElement(""));
    std::unique_ptr<TElement> end;
    // One call makes both ends of the relation: the first is returned, the second comes out
    // through the last argument. They are then placed under different class boxes, so each end has
    // to find its partner by id across the tree.
    std::unique_ptr<TElement> begin = manager_.NewRelationPoints(40, 9, 1, end);
    begin_ = Place(manager_, *root_, std::move(begin), a_);
    end_ = Place(manager_, *root_, std::move(end), b_);
  }

  void Save(TCustomIndexKeeper& keeper) { root_->SaveToKeeper(nullptr, keeper); }

  TQxschemeManager manager_;
  std::unique_ptr<TElement> root_;
  // Borrowed pointers into the tree that root_ owns. Once DeleteElement has removed an element,
  // its pointer here dangles, so a test copies the id beforehand if it still needs it.
  TElement* a_ = nullptr;
  TElement* b_ = nullptr;
  TElement* attr_ = nullptr;
  TElement* text_ = nullptr;
  TElement* ref_ = nullptr;
  TElement* empty_ref_ = nullptr;
  TElement* begin_ = nullptr;
  TElement* end_ = nullptr;
};

// Compares two trees node by node and recurses in child order, so a change in sibling order counts
// as a difference. It returns void because the ASSERT macros need that; a failed ASSERT leaves
// only the current call, and the callers go on with the remaining siblings.
void ExpectSameTree(const TElement& want, const TElement& got) {
  SCOPED_TRACE(want.Text() + " " + want.Id());
  EXPECT_EQ(got.Id(), want.Id());
  EXPECT_EQ(got.Text(), want.Text());
  // Has to stop this node on a mismatch: the casts of got's entity below are dereferenced
  // unchecked and rely on equal kinds having the same entity type.
  ASSERT_EQ(got.Kind(), want.Kind());
  EXPECT_EQ(got.ParentId(), want.ParentId());
  EXPECT_EQ(CellDataSize(got.Blob()), CellDataSize(want.Blob()));
  if (want.Blob() != nullptr && got.Blob() != nullptr) {
    EXPECT_EQ(std::string(reinterpret_cast<char*>(CellData(got.Blob())), CellDataSize(got.Blob())),
              std::string(reinterpret_cast<char*>(CellData(want.Blob())), CellDataSize(want.Blob())));
  }
  // The data comparison above runs only when both blobs exist; this line catches the case where
  // just one side has a blob.
  EXPECT_EQ(want.Blob() == nullptr, got.Blob() == nullptr);
  if (auto* w = dynamic_cast<TQXSchemeEntityClass*>(want.Entity())) {
    EXPECT_EQ(dynamic_cast<TQXSchemeEntityClass*>(got.Entity())->ClassId, w->ClassId);
  }
  if (auto* w = dynamic_cast<TQXSchemeEntityAttr*>(want.Entity())) {
    auto* g = dynamic_cast<TQXSchemeEntityAttr*>(got.Entity());
    EXPECT_EQ(std::tie(g->ClassId, g->AttrId, g->ElemNo), std::tie(w->ClassId, w->AttrId, w->ElemNo));
  }
  if (auto* w = dynamic_cast<TQXSchemeEntitySchemeRef*>(want.Entity())) {
    EXPECT_EQ(dynamic_cast<TQXSchemeEntitySchemeRef*>(got.Entity())->SchemeName, w->SchemeName);
  }
  if (auto* w = dynamic_cast<TQXSchemeEntityRelationPoint*>(want.Entity())) {
    auto* g = dynamic_cast<TQXSchemeEntityRelationPoint*>(got.Entity());
    EXPECT_EQ(std::tie(g->PartnerId, g->ClassId, g->AttrId, g->ElemNo),
              std::tie(w->PartnerId, w->ClassId, w->AttrId, w->ElemNo));
  }
  ASSERT_EQ(got.ChildCount(), want.ChildCount());
  for (int32_t i = 1; i <= want.ChildCount(); ++i) {
    // The parent pointer is rebuilt by loading, so it is checked against the loaded tree itself
    // and not against the original.
    EXPECT_EQ(got.GetChild(i)->Parent(), &got);
    ExpectSameTree(*want.GetChild(i), *got.GetChild(i));
  }
}

// The expected 38 characters are the 36 of a hyphenated GUID plus the two braces.
TEST(SchemeElementTest, NewElementsHaveBracedGuidIdsThatNeverRepeat) {
  TQxschemeManager manager;
  std::unique_ptr<TElement> first = manager.NewElement(skRect);
  std::unique_ptr<TElement> second = manager.NewElement(skRect);
  for (const TElement* e : {first.get(), second.get()}) {
    EXPECT_EQ(e->Id().size(), 38u);
    EXPECT_EQ(e->Id().front(), '{');
    EXPECT_EQ(e->Id().back(), '}');
    EXPECT_EQ(e->Parent(), nullptr);
    EXPECT_EQ(e->Text(), "");
  }
  EXPECT_NE(first->Id(), second->Id());
}

TEST_F(SchemeDocumentTest, ASavedDocumentLoadsBackWhole) {
  auto keeper = NewContainerKeeper();
  Save(*keeper);
  TElement loaded;
  loaded.LoadFromKeeper(nullptr, *keeper);
  ExpectSameTree(*root_, loaded);
  // Literal expectations next to the tree comparison: they pin the text itself, where the
  // comparison only shows that both trees agree.
  EXPECT_EQ(loaded.GetChild(1)->Text(), "Документ");
  EXPECT_EQ(dynamic_cast<TQXSchemeEntitySchemeRef*>(loaded.FindById(ref_->Id())->Entity())->SchemeName, "Склад и учёт");
  EXPECT_EQ(loaded.DescendantCount(), root_->DescendantCount());
}

TEST_F(SchemeDocumentTest, TheFileHoldsTheNodeValuesAsLaidOut) {
  auto keeper = NewContainerKeeper();
  Save(*keeper);
  const std::string root_id = SchemeShortStringBytes(root_->Id());
  // A short string takes 39 bytes: one length byte, here 38, then the 38 characters of the id. The
  // ASSERT guards the indexing on the next line.
  ASSERT_EQ(root_id.size(), 39u);
  EXPECT_EQ(root_id[0], 38);
  EXPECT_EQ(ValueBytes(*keeper, 1), root_id);
  // Seven characters give seven bytes, one per letter, whereas the UTF-8 literal given to the
  // fixture takes two bytes for each Cyrillic letter.
  EXPECT_EQ(ValueBytes(*keeper, 2), "\xD1\xF5\xE5\xEC\xE0 \xC0") << "the name in code page 1251";
  EXPECT_EQ(ValueBytes(*keeper, 4), std::string(1, '\x01'));
  EXPECT_EQ(ValueBytes(*keeper, 7), std::string(39, '\0')) << "a root's parent id: a zero length byte";
  EXPECT_EQ(keeper->ChildCount(2), 5);
  {
    // The enclosing braces matter: when this object goes out of scope the keeper is back at the
    // root node, from which the next block counts its children.
    TKeeperChild a(*keeper, 2, 1);
    EXPECT_EQ(ValueBytes(*keeper, 7), root_id) << "a child's value 7: the parent's 39-byte id";
    EXPECT_EQ(ValueBytes(*keeper, 5), std::string("\x01\x02\x00\x03", 4));
    TKeeperChild entity(*keeper, 1, 1);
    EXPECT_EQ(ValueBytes(*keeper, 1), std::string("\x28\0\0\0", 4)) << "ClassId 40, little-endian";
  }
  {
    TKeeperChild text(*keeper, 2, 3);
    EXPECT_FALSE(keeper->HasValue(2)) << "no value 2 for an empty text";
    EXPECT_TRUE(keeper->HasValue(5));
    EXPECT_EQ(keeper->ValueSize(5), 0) << "an empty value 5 without a blob";
  }
  {
    TKeeperChild empty_ref(*keeper, 2, 5);  // children: a, b, text, ref, empty ref
    TKeeperChild entity(*keeper, 1, 1);
    EXPECT_FALSE(keeper->HasValue(1)) << "no scheme name written when empty";
  }
}

// Each case changes the saved file, then loads it into a fresh element.
TEST_F(SchemeDocumentTest, DamagedFilesLoadSafelyOrAreRefused) {
  struct Case {
    const char* name;
    std::function<void(TCustomIndexKeeper&)> damage;
    const char* error;  // empty: loads, parent ids from the tree
  };
  const std::string foreign = SchemeShortStringBytes("{00000000-0000-0000-0000-000000000000}");
  // Keeps the true 39-byte size of the value and falsifies only the length byte, so a reader that
  // believed it would run 161 bytes past the 39 stored ones, since 1 + 200 are claimed.
  std::string id_200 = SchemeShortStringBytes(a_->Id());
  id_200[0] = static_cast<char>(200);
  // Damage to value 7 is tolerated because the parent id is taken from the tree position, while a
  // damaged own id, partner id or kind is refused. The lengths are chosen to overrun: 0x14 claims
  // 20 characters where 5 follow, and 0x27 claims 39 where 38 follow.
  const Case cases[] = {
      {"value 7 shorter than 39 bytes", [](TCustomIndexKeeper& k) { TKeeperChild c(k, 2, 1); PutBytes(k, 7, std::string("\x26{abc", 5)); }, ""},
      {"value 7 naming another parent", [&](TCustomIndexKeeper& k) { TKeeperChild c(k, 2, 1); PutBytes(k, 7, foreign); }, ""},
      {"value 7 with length byte 200", [&](TCustomIndexKeeper& k) { TKeeperChild c(k, 2, 2); PutBytes(k, 7, id_200); }, ""},
      {"id length byte 200", [&](TCustomIndexKeeper& k) { TKeeperChild c(k, 2, 1); PutBytes(k, 1, id_200); }, "Повреждённый файл схемы"},
      {"id longer than its value", [](TCustomIndexKeeper& k) { TKeeperChild c(k, 2, 1); PutBytes(k, 1, std::string("\x14{0123", 6)); }, "Повреждённый файл схемы"},
      {"partner id length byte 39", [](TCustomIndexKeeper& k) {
         // Steps from the root to a_, then to its second child begin_ (attr_ is the first), then
         // into that node's entity, whose value 1 holds the partner id.
         TKeeperChild a(k, 2, 1); TKeeperChild p(k, 2, 2); TKeeperChild e(k, 1, 1);
         PutBytes(k, 1, std::string(1, '\x27') + std::string(38, 'x')); }, "Повреждённый файл схемы"},
      {"kind 5", [](TCustomIndexKeeper& k) { TKeeperChild c(k, 2, 2); PutBytes(k, 4, "\x05"); }, "Не реализовано"},
      {"kind 200", [](TCustomIndexKeeper& k) { TKeeperChild c(k, 2, 2); PutBytes(k, 4, "\xC8"); }, "Не реализовано"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto keeper = NewContainerKeeper();
    Save(*keeper);
    c.damage(*keeper);
    TElement loaded;
    if (*c.error != '\0') {
      try {
        loaded.LoadFromKeeper(nullptr, *keeper);
        ADD_FAILURE() << "loaded";
      } catch (const EQXException& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
      continue;
    }
    // Not wrapped in a try block, so an exception fails the test. The comparison includes
    // ParentId, which shows that the bad value 7 did not reach the loaded elements.
    loaded.LoadFromKeeper(nullptr, *keeper);
    ExpectSameTree(*root_, loaded);
  }
}

TEST_F(SchemeDocumentTest, ANodeWithoutKindAndAFileNestedTooDeepAreRefused) {
  auto keeper = NewContainerKeeper();
  // The node gets an id and nothing else, so the missing kind is the only reason left for refusing
  // it.
  PutBytes(*keeper, 1, SchemeShortStringBytes("{root}"));
  TElement no_kind;
  EXPECT_THROW(no_kind.LoadFromKeeper(nullptr, *keeper), EQXException);

  auto deep = NewContainerKeeper();
  std::unique_ptr<TElement> top = manager_.NewSchemeElement("deep");
  TElement* at = top.get();
  // Each new element becomes the parent of the next, giving a single chain that ends
  // kSchemeMaxDepth + 2 levels below the root. Saving such a chain goes through; the limit is
  // enforced on loading.
  for (int32_t i = 0; i < kSchemeMaxDepth + 2; ++i) at = Place(manager_, *top, manager_.NewTextElement(), at);
  top->SaveToKeeper(nullptr, *deep);
  TElement loaded;
  try {
    loaded.LoadFromKeeper(nullptr, *deep);
    ADD_FAILURE() << "loaded";
  } catch (const EQXException& e) {
    EXPECT_NE(std::string(e.what()).find("вложенность"), std::string::npos) << e.what();
  }
}

TEST_F(SchemeDocumentTest, OnlyANamedRootWritesTheKeeperToTheStore) {
  auto keeper = NewContainerKeeper();
  root_->SetText("");
  try {
    Save(*keeper);
    ADD_FAILURE() << "saved";
  } catch (const EQXException& e) {
    EXPECT_STREQ(e.what(), "Имя не назначено");
  }
  // A kind-1 element below the root is saved as a node, never as a file of its own name.
  root_->SetText("Схема А");
  std::unique_ptr<TElement> inner = manager_.NewElement(skScheme);
  // The text is a file path on purpose: if saving treated this inner element as a document of its
  // own, a file would appear there. The check needs the path to be free before the test starts.
  inner->SetText("/tmp/qx-scheme-must-not-exist.qxs");
  root_->AddChild(std::move(inner));
  auto second = NewContainerKeeper();
  EXPECT_NO_THROW(Save(*second));
  EXPECT_FALSE(FileExists("/tmp/qx-scheme-must-not-exist.qxs"));
}

TEST_F(SchemeDocumentTest, DeletingAClassBoxTakesTheOtherEndOfItsRelation) {
  // Copied now because end_ is destroyed together with a_'s subtree, although it lives under b_.
  // The four elements that go are a_, attr_, begin_ and end_.
  const std::string end_id = end_->Id();
  const int32_t before = root_->DescendantCount();
  manager_.DeleteElement(*root_, a_);  // holds the attribute box and the begin point
  EXPECT_EQ(root_->FindById(end_id), nullptr);
  EXPECT_EQ(b_->ChildCount(), 0);
  EXPECT_EQ(root_->DescendantCount(), before - 4);
  EXPECT_THROW(manager_.DeleteElement(*root_, root_.get()), EQXException);
}

TEST_F(SchemeDocumentTest, PointsNamingThemselvesOrEachOtherInOneBoxAreDeletedOnce) {
  // Damaged files: a point that is its own partner, and two partners under one class box.
  auto* self = static_cast<TQXSchemeEntityCutomPoint*>(begin_->Entity());
  // With the point as its own partner, following PartnerId leads back to the element already being
  // deleted. Only attr_ is then left under a_, and end_ stays in the tree naming a partner that no
  // longer exists.
  self->PartnerId = begin_->Id();
  manager_.DeleteElement(*root_, begin_);
  EXPECT_EQ(a_->ChildCount(), 1);
  std::unique_ptr<TElement> end;
  std::unique_ptr<TElement> begin = manager_.NewRelationPoints(41, 1, 0, end);
  Place(manager_, *root_, std::move(begin), b_);
  Place(manager_, *root_, std::move(end), b_);
  const std::string end_id = end_->Id();
  // b_ now holds three points: end_, whose partner is gone, and a new pair whose ends name each
  // other. Removing the box must cope with both, and leaves a_, text_, ref_ and empty_ref_ under
  // the root.
  manager_.DeleteElement(*root_, b_);
  EXPECT_EQ(root_->FindById(end_id), nullptr);
  EXPECT_EQ(root_->ChildCount(), 4);
}

TEST_F(SchemeDocumentTest, CollectChildrenTakesDirectChildrenOfTheKindsLessTheExcluded) {
  const std::vector<TElement*> boxes = root_->CollectChildren({skClass}, {a_});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], b_);
  const std::vector<TElement*> all = root_->CollectChildren({skClass, skRect, skSchemeRef}, {});
  // Two class boxes, the text box, which is of kind skRect, and two scheme references.
  EXPECT_EQ(all.size(), 5u);
  EXPECT_TRUE(a_->CollectChildren({skRelationPoint2}, {}).empty()) << "grandchildren are not visited";
}

TEST(SchemeEntityTest, CaptionsAndRelationEndsComeFromTheDeclaration) {
  TDeclaration decl;
  test::BuildStandardTypes(decl);
  // Captions are looked up through this global pointer, not through an argument. decl is a local
  // object, so the pointer is reset to null at the end of the test, before decl is destroyed.
  SetMDecl(&decl);
  TType* root = decl.TypeByID(kIDTClassRoot);
  TType* doc = test::AddTestType(decl, "Документ", tkcClass, root);
  TType* line = test::AddTestType(decl, "Строка", tkcClass, root);
  TAttr* lines = test::AddTestAttr(doc, "Строки", line, 0);
  TAttr* owner = test::AddTestAttr(line, "Документ", doc, 0);
  // The pairing is what lets the relation's far end find its attribute: lines has type line, so
  // the end point gets class line and the paired attribute owner.
  lines->PairedAttr = owner;
  lines->ElementNames.Add("первый");
  lines->ElementNames.Add("второй");
  TQxschemeManager manager;
  EXPECT_EQ(manager.NewClassElement(doc->IDT)->Text(), "Документ");
  EXPECT_EQ(manager.NewAttrElement(doc->IDT, lines->IDA)->Text(), lines->FullName());
  TQXSchemeEntityAttr attr;
  attr.ClassId = doc->IDT;
  attr.AttrId = lines->IDA;
  // Element names count from zero, so ElemNo 1 selects the second name added and the caption
  // becomes the attribute's full name, a dot and that name.
  attr.ElemNo = 1;
  EXPECT_EQ(attr.GetCaption(), lines->FullName() + ".второй");
  attr.AttrId = 9999;
  EXPECT_EQ(attr.GetCaption(), "") << "an attribute the model does not have";
  EXPECT_EQ(manager.NewClassElement(9999)->Text(), "");
  std::unique_ptr<TElement> end;
  std::unique_ptr<TElement> begin = manager.NewRelationPoints(doc->IDT, lines->IDA, 3, end);
  auto* b = static_cast<TQXSchemeEntityRelationPoint*>(begin->Entity());
  auto* e = static_cast<TQXSchemeEntityRelationPoint*>(end->Entity());
  EXPECT_EQ(std::tie(b->ClassId, b->AttrId, b->ElemNo), std::tie(doc->IDT, lines->IDA, e->ElemNo));
  EXPECT_EQ(e->ClassId, line->IDT);
  EXPECT_EQ(e->AttrId, owner->IDA);
  EXPECT_EQ(b->PartnerId, end->Id());
  EXPECT_EQ(e->PartnerId, begin->Id());
  EXPECT_EQ(begin->Kind(), skRelationPoint1);
  EXPECT_EQ(end->Kind(), skRelationPoint2);
  SetMDecl(nullptr);
}

}  // namespace
}  // namespace qx
