/*
 * Checks structure values against stored objects: how they are read, written, walked, copied and
 * turned into text. The fixture builds a declaration with a nested type and a class, makes it the
 * current one and opens a modify session; the tests then write attributes by number and read them
 * back, often through a second value made from the object's identifier or address. Several tests
 * alter the shared declaration for a while to switch a rule on. The last two tests work one level
 * lower and compare two routes through the storage method, expecting the same states, flags and
 * bytes from both.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/tests/session_fixture.h"
#include "model/tests/standard_types.h"
#include "model/values/list_values.h"
#include "model/values/modifiers.h"
#include "model/values/store_methods.h"
#include "model/values/transact_errors.h"
#include "model/values/values.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

using testing::TSessionFixture;

// Attributes of the test types.
constexpr int32_t kType = 1;     // the IDT, every type
constexpr int32_t kDeleted = 2;  // every type
// Numbers are counted within a type, so 3 means X in a Part and Name in a Doc. They follow the
// order of the AddAttr calls in SetUp; adding or moving an attribute there shifts the constants
// after it.
constexpr int32_t kX = 3;        // Part: a string
constexpr int32_t kName = 3;     // Doc: a string
constexpr int32_t kPart = 4;     // Doc: a nested Part
constexpr int32_t kRef = 5;      // Doc: a reference to a Doc
constexpr int32_t kItems = 6;    // Doc: an inner list of strings keyed by numbers
constexpr int32_t kSlots = 7;    // Doc: three string elements

// A declaration of the standard types, a nested structure type Part and a class Doc, and stored
// objects of it in an open modify session.
class StructValuesTest : public TSessionFixture {
protected:
  // The order matters: the standard types come first because the attributes below take their value
  // types from them, and the session is opened last, when the declaration is complete.
  void SetUp() override {
    TSessionFixture::SetUp();
    test::BuildStandardTypes(decl_);
    SetMDecl(&decl_);
    TType* root = decl_.TypeByID(kIDTClassRoot);
    // The root gets its two attributes before Doc is made, since a new type takes over its
    // parent's attribute slots at that moment. This is what puts Doc's own first attribute at 3.
    AddAttr(root, "Тип", Std(15), PhysicSingle);
    AddAttr(root, "Удален", Std(4), PhysicSingle);
    // Part has no parent to inherit from, so it declares the same two leading attributes itself
    // and its X also lands at 3.
    part_ = AddType("Part", tkcStructure, nullptr);
    AddAttr(part_, "Тип", Std(15), PhysicSingle);
    AddAttr(part_, "Удален", Std(4), PhysicSingle);
    AddAttr(part_, "X", Std(10), PhysicSingle);
    doc_ = AddType("Doc", tkcClass, root);
    AddAttr(doc_, "Name", Std(10), PhysicSingle);
    AddAttr(doc_, "Part", part_, PhysicSingle);
    // Doc refers to its own class, which lets one type serve as source, target, parent and child.
    // The attribute is kept because some tests give it an inverse.
    ref_ = AddAttr(doc_, "Ref", doc_, PhysicOutside);
    TAttr* items = AddAttr(doc_, "Items", Std(10), PhysicMulti1);
    items->KeyType = Std(15);
    // Makes a second entry with the same key an error; the list test reads this back as Unique.
    items->SetFlag(kAttrKeyUnique, true);
    TAttr* slots = AddAttr(doc_, "Slots", Std(10), MakeValuePhysic(1, 0, vmInside, vcSimple));
    // The declared length. The number of elements an object really stores may be smaller, as the
    // list and array test shows with 2 of 3.
    slots->ElementCount = 3;
    engine_->BeginModify();
  }
  // The current declaration is a pointer to a member of this fixture, so it is cleared before the
  // fixture goes away.
  void TearDown() override {
    SetMDecl(nullptr);
    TSessionFixture::TearDown();
  }

  TType* Std(int32_t idt) { return decl_.TypeByID(idt); }
  TType* AddType(const std::string& name, uint8_t kind, TType* parent) {
    return test::AddTestType(decl_, name, kind, parent);
  }
  static TAttr* AddAttr(TType* type, const std::string& name, TType* value_type, uint8_t physic) {
    return test::AddTestAttr(type, name, value_type, physic);
  }

  static std::unique_ptr<TAtomVal> Number(double x) { return std::make_unique<TAtomVal>(TAtomFloat::CreateFrom(x)); }
  static std::unique_ptr<TAtomVal> Text(const std::string& text) {
    return std::make_unique<TAtomVal>(TAtomString::CreateFrom(text));
  }
  // Builds the address step by step in the order given: steps {{kPart, 0}} on object N read as "N
  // /4.0/". A tag of 0 means that no root tag is set at all.
  static std::unique_ptr<TAtomVal> Address(TIDO ido, std::vector<TAtomStep> steps = {}, int32_t tag = 0) {
    auto address = TAtomDataAddr::CreateFor(ido);
    for (const TAtomStep& step : steps) address->AddStep(step);
    if (tag != 0) address->SetRootTag(tag);
    return std::make_unique<TAtomVal>(std::move(address));
  }
  // A Part of its own with the text in X.
  std::unique_ptr<TStructVal> BlankPart(const std::string& x) {
    std::unique_ptr<TStructVal> part = TStructVal::CreateBlank(nullptr, part_);
    // The type number is stored as ordinary data. A value opened later from the identifier alone
    // learns its Entity from this cell, so a test object without it could not be recognised.
    part->WriteAttr(kType, 0, Number(part_->IDT).get());
    part->WriteAttr(kX, 0, Text(x).get());
    return part;
  }
  // A new Doc with its name, and a nested Part when part is not empty.
  std::unique_ptr<TStructVal> NewDoc(const std::string& name, const std::string& part = {}) {
    std::unique_ptr<TStructVal> doc = TStructVal::CreateNew(doc_, 0);
    doc->WriteAttr(kType, 0, Number(doc_->IDT).get());
    doc->WriteAttr(kName, 0, Text(name).get());
    // With an empty part the attribute stays without data, not with an empty Part. The tests of
    // steps that lead nowhere depend on that difference.
    if (!part.empty()) doc->WriteAttr(kPart, 0, BlankPart(part).get());
    return doc;
  }
  // A null result becomes "<nil>", so it can't be mistaken for a value whose text is empty.
  static std::string Read(TStructVal& value, int32_t ida, int32_t element = 0) {
    std::unique_ptr<TCustomVal> read = value.ReadAttr(ida, element);
    return read == nullptr ? "<nil>" : read->GetText();
  }

  // Holds the types and attributes that the raw pointers below refer to; those pointers are
  // borrowed and are never freed here.
  TDeclaration decl_;
  TType* part_ = nullptr;
  TType* doc_ = nullptr;
  TAttr* ref_ = nullptr;
};

TEST_F(StructValuesTest, ValuesAreReadAndWrittenThroughTheStoredData) {
  std::unique_ptr<TStructVal> doc = NewDoc("первый", "p");
  const TIDO ido = doc->ObjectID();
  // The writing value is dropped first, so what follows must come from the stored object and not
  // from anything the first value kept.
  doc.reset();

  std::unique_ptr<TStructVal> read = TStructVal::CreateByID(ido);
  EXPECT_EQ(read->Entity, doc_);  // from IDA 1
  EXPECT_EQ(Read(*read, kName), "первый");
  EXPECT_EQ(read->AttrValueState(kName, 0), dkData);
  // Nothing was ever written to Ref, which is the state dkNone; a value written as null has the
  // state dkNull instead.
  EXPECT_EQ(read->AttrValueState(kRef, 0), dkNone);
  EXPECT_TRUE(read->IsAttrEmpty(kRef, 0));
  EXPECT_FALSE(read->IsDeleted());
  std::unique_ptr<TCustomVal> part = read->ReadAttr(kPart, 0);
  auto* nested = dynamic_cast<TStructVal*>(part.get());
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->Entity, part_);
  // The nested value is addressed through its holder: the object's identifier, then attribute 4,
  // element 0.
  EXPECT_EQ(nested->Address()->GetText(), std::to_string(ido) + " /4.0/");
  EXPECT_EQ(Read(*nested, kX), "p");
  // A value that stands on a whole object has no owner; only a nested one leads back to a holder.
  EXPECT_EQ(read->OwnerValue(), nullptr);
  // Absent values read as null atoms; the nested part gives its own text.
  EXPECT_EQ(read->GetText(), "/" + std::to_string(doc_->IDT) + "/false/первый//" + std::to_string(part_->IDT) +
                                 "/false/p/0 /Count=0/[не реализовано]");
}

TEST_F(StructValuesTest, DescendFollowsNestedStructuresAndReferences) {
  std::unique_ptr<TStructVal> target = NewDoc("цель", "внутри");
  std::unique_ptr<TStructVal> source = NewDoc("источник");
  // A reference into the nested structure of another object.
  source->WriteAttr(kRef, 0, Address(target->ObjectID(), {{kPart, 0}}).get());

  // Descend moves the value it is called on, so the walk is done on a copy and the source can be
  // checked afterwards.
  std::unique_ptr<TStructVal> walk = source->Copy();
  // One step is enough to reach the Part: the reference holds a full address, object and inner
  // step, and the walk lands where that address ends.
  walk->Descend(kRef, 0);
  EXPECT_EQ(walk->Entity, part_);
  EXPECT_EQ(walk->Address()->GetText(), std::to_string(target->ObjectID()) + " /4.0/");
  EXPECT_EQ(Read(*walk, kX), "внутри");
  EXPECT_TRUE(walk->IsNested());
  // The owner is the object that contains the Part, here the target. The source, from which the
  // walk came by reference, plays no role in it.
  std::unique_ptr<TStructVal> owner = walk->OwnerValue();
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(owner->ObjectID(), target->ObjectID());
  EXPECT_EQ(Read(*owner, kName), "цель");
  // The source stays where it was.
  EXPECT_EQ(source->Address()->StepCount(), 0);
  EXPECT_EQ(Read(*source, kName), "источник");

  // A one-step path does not move the value.
  auto path = std::make_unique<TAtomPath>();
  path->AddStepOf(kName, 2);
  int32_t element = -1;
  // The last step is not followed, it is only handed back as an attribute and an element. With a
  // single step there is nothing before it to walk, so the value stays in place.
  EXPECT_EQ(source->ResolvePath(*path, element), source->AttrByID(kName));
  EXPECT_EQ(element, 2);
  EXPECT_EQ(source->Address()->StepCount(), 0);
  // Puts the reference in front, which makes the path Ref.0 followed by 3.2.
  path->InsertStepOf(1, kRef, 0);
  TAttr* last = nullptr;
  // The steps before the last are walked on a copy, which ends in the nested Part. The final
  // number 3 is therefore looked up in Part and gives its X, not the Name of a Doc.
  std::unique_ptr<TStructVal> resolved = source->ResolvedCopy(*path, last, element);
  EXPECT_EQ(resolved->Entity, part_);
  EXPECT_EQ(last, part_->Attrs->ByID(kName));
}

// Separates two outcomes of a failed walk: TryStructValFor answers false and clears the value when
// a step finds nothing, while Descend raises an error for the same step.
TEST_F(StructValuesTest, StepsThatLeadNowhere) {
  std::unique_ptr<TStructVal> bare = NewDoc("без части");
  std::unique_ptr<TStructVal> pointer = NewDoc("указатель");
  pointer->WriteAttr(kRef, 0, Address(bare->ObjectID()).get());
  std::unique_ptr<TStructVal> full = NewDoc("с частью", "есть");
  std::unique_ptr<TStructVal> dangling = NewDoc("висячая");
  // A well-formed reference to an identifier under which this test stores no object.
  dangling->WriteAttr(kRef, 0, Address(kIDOObjectLimit - 5).get());

  struct TCase {
    const char* Name;
    TIDO IDO;
    std::vector<TAtomStep> Steps;
    bool Found;
    std::string Name2;  // the name read where the value ends, or X of a nested part
  };
  const std::vector<TCase> cases = {
      {"reference", pointer->ObjectID(), {{kRef, 0}}, true, "без части"},
      {"reference, then an absent part", pointer->ObjectID(), {{kRef, 0}, {kPart, 0}}, false, ""},
      {"an absent reference", bare->ObjectID(), {{kRef, 0}}, false, ""},
      {"a present part", full->ObjectID(), {{kPart, 0}}, true, "есть"},
      {"a reference to no stored object", dangling->ObjectID(), {{kRef, 0}}, false, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto address = TAtomDataAddr::CreateFor(c.IDO);
    for (const TAtomStep& step : c.Steps) address->AddStep(step);
    // Starts from a value that is not null, so the null expected after a failure proves that the
    // call cleared it.
    std::unique_ptr<TStructVal> value = std::make_unique<TStructVal>();
    EXPECT_EQ(TryStructValFor(*address, value), c.Found);
    if (!c.Found) {
      EXPECT_EQ(value, nullptr);
      continue;
    }
    ASSERT_NE(value, nullptr);
    // Both constants are 3; the choice only states which type's attribute is meant.
    EXPECT_EQ(Read(*value, value->Entity == part_ ? kX : kName), c.Name2);
  }

  EXPECT_EQ(ErrorText([&] { bare->Copy()->Descend(kPart, 0); }), "обращение к отсутствующему объекту");
  EXPECT_EQ(ErrorText([&] { bare->Copy()->Descend(kRef, 0); }), "обращение к отсутствующему объекту");
  auto nowhere = TAtomDataAddr::CreateFor(kIDOObjectLimit - 5);
  std::unique_ptr<TStructVal> none;
  // The false answer covers the steps, not the starting point: if the address's own object does
  // not exist, even the Try form throws.
  EXPECT_THROW(TryStructValFor(*nowhere, none), Exception);  // the address's own object
  EXPECT_EQ(ErrorText([&] { TStructVal().Descend(kPart, 0); }), "нет объекта данных");
  // Asking for an object at a string attribute is an error, while an attribute number the type
  // does not have, such as 99, is simply answered with false.
  EXPECT_EQ(ErrorText([&] { bare->HasObjectAt(kName, 0); }), "IF ... ELSE ...: NewVal is ...");
  EXPECT_FALSE(bare->HasObjectAt(99, 0));
  auto two = std::make_unique<TAtomPath>();
  two->AddStepOf(kPart, 0);
  // The path has one step and the call asks to cross two, so the length is checked before anything
  // is walked.
  EXPECT_EQ(ErrorText([&] { bare->Copy()->DescendPath(*two, 2); }), "Path.Len < CrossLen");
  // A list's identifier names no object.
  TOuterListVal list;
  list.Entity = Std(10);
  list.Add(nullptr, TAtomString::CreateFrom("x").get());
  EXPECT_EQ(ErrorText([&] { TStructVal::CreateByID(list.ListID); }), "Вместо объекта получен список");
}

TEST_F(StructValuesTest, APendingModifierStandsForTheValue) {
  std::unique_ptr<TStructVal> doc = NewDoc("строится");
  // The running modification builds the nested part.
  auto modifier = std::make_unique<TSingleModifier>(nullptr, nullptr, BlankPart("новая"));
  // The cell will hold this handle, not a pointer. The modifier still belongs to the test, so it
  // must stay alive for as long as it is registered.
  const uint32_t handle = ThreadContext()->RegisterModifier(modifier.get());
  doc->WriteAttrCell(kPart, 0, dkModifier, handle);
  EXPECT_EQ(doc->AttrValueState(kPart, 0), dkModifier);
  EXPECT_EQ(doc->AttrModifier(kPart, 0), modifier.get());
  // No Part was ever stored in this Doc, so the text can only come from the value the modifier
  // carries.
  std::unique_ptr<TStructVal> walk = doc->DescendCopy(kPart, 0);
  EXPECT_EQ(Read(*walk, kX), "новая");

  // Three attributes, the second being modified.
  std::unique_ptr<TStructVal> part = BlankPart("третий");
  // Marks the middle attribute of three. The text of the whole value then shows a placeholder for
  // that one and still goes on to the next, here X.
  part->WriteAttrCell(kDeleted, 0, dkModifier, handle);
  EXPECT_EQ(part->GetText(), "/" + std::to_string(part_->IDT) + "/МОДИФИКАТОР/третий");

  // A modifier of another kind is refused.
  auto other = std::make_unique<TSingleModifier>(nullptr, nullptr, Text("не структура"));
  // This one is a TSingleModifier as well; it differs in its value, a text where descending needs
  // a structure.
  const uint32_t other_handle = ThreadContext()->RegisterModifier(other.get());
  doc->WriteAttrCell(kPart, 0, dkModifier, other_handle);
  EXPECT_EQ(ErrorText([&] { doc->DescendCopy(kPart, 0); }), "Алгоритмическая ошибка ... not (Modifier is TSingleModifier)");
  // Both handles are withdrawn before the modifiers are destroyed at the end of the test, since
  // the context was given plain pointers to them.
  ThreadContext()->UnregisterModifier(handle);
  ThreadContext()->UnregisterModifier(other_handle);
}

TEST_F(StructValuesTest, ListsAndArraysOfAnObject) {
  std::unique_ptr<TStructVal> doc = NewDoc("списки");
  TInnerListVal items;
  items.Entity = Std(10);
  items.KeyType = Std(15);
  // The entries go in with key 2 before key 1, yet the text further down lists 1, 2, 3: the order
  // comes from the keys, not from the calls.
  items.Add(TAtomFloat::CreateFrom(2).get(), TAtomString::CreateFrom("два").get());
  items.Add(TAtomFloat::CreateFrom(1).get(), TAtomString::CreateFrom("один").get());
  doc->WriteAttr(kItems, 0, &items);

  std::unique_ptr<TCustomVal> read = doc->ReadAttr(kItems, 0);
  auto* list = dynamic_cast<TInnerListVal*>(read.get());
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->Unique);
  EXPECT_EQ(list->KeyType, Std(15));
  // The list read stands on the object's data: adding to it changes the object.
  list->Add(TAtomFloat::CreateFrom(3).get(), TAtomString::CreateFrom("три").get());
  // Key 1 is already taken and the attribute is declared unique. The refused entry leaves no
  // trace, as the text checked below still counts three.
  EXPECT_THROW(list->Add(TAtomFloat::CreateFrom(1).get(), TAtomString::CreateFrom("ещё").get()),
               TTR_List_Unique_Violation);
  // Source and destination are the same stored data here, so the write must not clear the old list
  // before it has read the new one.
  doc->WriteAttr(kItems, 0, list);  // written back onto itself: nothing lost
  EXPECT_EQ(Read(*doc, kItems), "Count=3\r\n1  /  один\r\n2  /  два\r\n3  /  три");

  doc->WriteAttr(kSlots, 1, Text("a").get());
  doc->WriteAttr(kSlots, 2, Text("b").get());
  // Element 0 stands for the whole array, while 1 and up name single elements. Two were written,
  // so Count is 2 although the declaration allows 3.
  std::unique_ptr<TCustomVal> slots = doc->ReadAttr(kSlots, 0);
  auto* array = dynamic_cast<TArrayVal*>(slots.get());
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->Count(), 2);
  EXPECT_EQ(array->ElementCount, 3);
  EXPECT_EQ(array->Item(2)->GetText(), "b");
  EXPECT_EQ(Read(*doc, kSlots, 1), "a");
}

TEST_F(StructValuesTest, AReferenceCarriesNoRootTagWhenItsInverseHoldsMany) {
  std::unique_ptr<TStructVal> target = NewDoc("цель");
  std::unique_ptr<TStructVal> doc = NewDoc("ссылка");
  std::unique_ptr<TAtomVal> tagged = Address(target->ObjectID(), {}, 2);
  doc->WriteAttr(kRef, 0, tagged.get());  // no inverse: the tag stays
  EXPECT_EQ(Read(*doc, kRef), std::to_string(target->ObjectID()) + "  [2]");
  // Pairs Ref with Items, which holds many values. From now on a write to Ref drops the root tag
  // and logs a message, where the same write just before kept the tag.
  ref_->PairedAttr = doc_->Attrs->ByID(kItems);
  doc->WriteAttr(kRef, 0, tagged.get());
  EXPECT_EQ(Read(*doc, kRef), std::to_string(target->ObjectID()) + " ");
  // The tag is removed from what gets stored, not from the atom passed in, so a caller may use its
  // value again.
  EXPECT_EQ(static_cast<TAtomDataAddr*>(tagged->Atom())->RootTag(), 2);  // the caller's value is its own
  ref_->PairedAttr = nullptr;
  const std::vector<std::string> log = LogTexts("ValueEngine");
  // Exactly one entry: the first write, made without an inverse, logged nothing.
  ASSERT_EQ(log.size(), 1u);
  // The search starts and must match at position 0, so this is a test for the beginning of the
  // message; the rest is left open.
  EXPECT_EQ(log[0].rfind("Значение содержит лишнюю реляцию !!! Doc ", 0), 0u) << log[0];
}

TEST_F(StructValuesTest, ShallowCopiesShareTheObjectAndDeepCopiesOwnTheirData) {
  std::unique_ptr<TStructVal> doc = NewDoc("оригинал", "p");
  std::unique_ptr<TStructVal> shallow = doc->Copy();
  // The deep copy is taken before the shallow one writes, which is why it still shows the old name
  // below.
  std::unique_ptr<TCustomVal> deep_value = doc->Clone(true);
  auto& deep = static_cast<TStructVal&>(*deep_value);
  shallow->WriteAttr(kName, 0, Text("через копию").get());
  EXPECT_EQ(Read(*doc, kName), "через копию");
  EXPECT_EQ(Read(deep, kName), "оригинал");
  deep.WriteAttr(kName, 0, Text("своё").get());
  EXPECT_EQ(Read(*doc, kName), "через копию");
  // Separate data does not mean a separate identity: the deep copy keeps the identifier of the
  // object it was made from.
  EXPECT_EQ(deep.Address()->ObjectID(), doc->ObjectID());

  // Saved into another object's place and read back as a nested value.
  std::unique_ptr<TStructVal> holder = NewDoc("держатель");
  std::unique_ptr<TCustomVal> part = doc->ReadAttr(kPart, 0);
  // The value written stands on another object's data, so the write has to copy the content. The
  // read through the holder's address confirms it arrived.
  holder->WriteAttr(kPart, 0, part.get());
  std::unique_ptr<TStructVal> again = TStructVal::CreateFromVal(*Address(holder->ObjectID(), {{kPart, 0}}));
  EXPECT_EQ(again->Entity, part_);
  EXPECT_EQ(Read(*again, kX), "p");
  // Points the existing value at another place. It was nested and of type Part; afterwards it
  // stands on a whole Doc, and number 3 reads Name instead of X.
  again->SetAddr(*TAtomDataAddr::CreateFor(doc->ObjectID()));
  EXPECT_EQ(Read(*again, kName), "через копию");
  EXPECT_FALSE(again->IsNested());
}

TEST_F(StructValuesTest, DisplayTextAndHierarchy) {
  std::unique_ptr<TStructVal> parent = NewDoc("верх");
  std::unique_ptr<TStructVal> child = NewDoc("низ");
  child->WriteAttr(kRef, 0, Address(parent->ObjectID()).get());
  EXPECT_EQ(child->DisplayText(), "низ");  // no name attribute declared: its string attribute
  TType* root = decl_.TypeByID(kIDTClassRoot);
  // Set on the root only, yet it decides the text of a Doc: the name attribute is looked for up
  // the chain of parents. The text becomes the type number, because that is what attribute 1
  // holds.
  root->NameAttr = root->Attrs->ByID(kType);  // the class root's, which Doc inherits
  EXPECT_EQ(child->DisplayText(), std::to_string(doc_->IDT));
  root->NameAttr = nullptr;
  EXPECT_FALSE(child->HasHierarchy());
  // Without a hierarchy attribute nothing counts as a top, even an object that refers to no
  // parent.
  EXPECT_FALSE(child->IsHierarchyTop());

  TAttr* name = doc_->Attrs->ByID(kName);
  doc_->NameAttr = name;
  // Ref now leads to the parent and its inverse, Items, holds the children. The child has a Ref
  // and is not a top; the parent has none and is one.
  doc_->HierarchyAttr = ref_;
  ref_->PairedAttr = doc_->Attrs->ByID(kItems);
  EXPECT_EQ(child->DisplayText(), "низ");
  EXPECT_FALSE(child->IsHierarchyTop());
  EXPECT_TRUE(parent->IsHierarchyTop());
  // The child's reference was written before the two attributes were paired, and nothing has been
  // put into the parent's own Items.
  EXPECT_TRUE(parent->HierChildrenEmpty());
  name->Store = 3;  // a method that is not there: the text says so
  EXPECT_EQ(child->DisplayText(), "<error>");
  name->Store = 0;
  doc_->NameAttr = nullptr;
  doc_->HierarchyAttr = nullptr;
  ref_->PairedAttr = nullptr;
}

TEST_F(StructValuesTest, StateBitsOfAValue) {
  std::unique_ptr<TStructVal> doc = NewDoc("флаги");
  doc->SetAttrFlag2(kName, 0, true);
  doc->SetAttrFlag3(kName, 0, true);
  EXPECT_TRUE(doc->AttrFlag2(kName, 0));
  EXPECT_TRUE(doc->AttrFlag3(kName, 0));
  EXPECT_EQ(doc->AttrValueState(kName, 0), dkData);
  // Changes the state alone. The two flags set above share the cell's state with it and must
  // survive, just as clearing one flag must leave the other and the state as they are.
  doc->SetAttrValueState(kName, 0, dkNull);
  EXPECT_TRUE(doc->AttrFlag2(kName, 0));  // each setter changes only its own bits
  doc->SetAttrFlag2(kName, 0, false);
  EXPECT_FALSE(doc->AttrFlag2(kName, 0));
  EXPECT_TRUE(doc->AttrFlag3(kName, 0));
  EXPECT_EQ(doc->AttrValueState(kName, 0), dkNull);
  // An attribute stored by another mode needs its method installed.
  doc_->Attrs->ByID(kName)->Store = 1;
  // The mode is taken from the attribute at each read, so changing the declaration affects an
  // object that is already open.
  EXPECT_EQ(ErrorText([&] { doc->ReadAttr(kName, 0); }), "Способ хранения 1 не подключен");
  doc_->Attrs->ByID(kName)->Store = 5;
  // Mode 5 fails in another way than mode 1, with a list error instead of the message that the
  // method is not connected.
  EXPECT_THROW(doc->ReadAttr(kName, 0), EListError);
  doc_->Attrs->ByID(kName)->Store = 0;
}

// The standard method's one-visit reads and swaps against the base's step-by-step ones, which the
// other storage modes use: the same answers, and the cell put back from the kept bytes is the old one.
class TStepByStepStore : public TStoreStd {
public:
  // The qualified call goes past the version in TStoreStd to the general one in TStoreFunctional.
  // The other overrides do the same, so the two stores differ only in these operations and keep
  // cells in the same way.
  uint8_t GetStateAndFlag8(TStructVal& obj, int32_t ida, int32_t element) override {
    return TStoreFunctional::GetStateAndFlag8(obj, ida, element);
  }
  uint8_t ReplaceData(TStructVal& obj, int32_t ida, int32_t element, const void* data, int32_t size, uint8_t kind,
                      TCellBytes& saved) override {
    return TStoreFunctional::ReplaceData(obj, ida, element, data, size, kind, saved);
  }
  uint8_t ReadValueAndState(TStructVal& obj, int32_t ida, int32_t element,
                            std::unique_ptr<TCustomVal>& value) override {
    return TStoreFunctional::ReadValueAndState(obj, ida, element, value);
  }
};

// The value read with the state is the one ReadValue gives: text, class and shape fields.
void ExpectSameRead(const TCustomVal* read, const TCustomVal* direct) {
  // A failed ASSERT leaves only this helper, not the test that called it. That is enough to
  // protect the lines below from a null pointer.
  ASSERT_NE(read, nullptr);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(read->ClassName(), direct->ClassName());
  EXPECT_EQ(ValText(read), ValText(direct));
  EXPECT_EQ(read->Entity, direct->Entity);
  EXPECT_EQ(read->Method, direct->Method);
  EXPECT_EQ(read->Complex, direct->Complex);
  EXPECT_EQ(read->IsEmpty(), direct->IsEmpty());
}

TEST_F(StructValuesTest, ACellSwappedInOneVisitAnswersAsStepByStepAndGoesBack) {
  struct TCase {
    const char* Name;
    std::function<void(TStructVal&)> Prepare;
    uint8_t StateAndFlag8;
    std::string Text;
    // The object read afresh from a packed copy of its blob, whose cells lie in its own block.
    bool Packed = false;
  };
  const std::string long_text(40, 'z');  // longer than the kept bytes' inline room
  const std::vector<TCase> cases = {
      {"a short text", [](TStructVal& doc) { doc.WriteAttr(kName, 0, Text("ab").get()); }, dkData, "ab"},
      {"a long text", [&](TStructVal& doc) { doc.WriteAttr(kName, 0, Text(long_text).get()); }, dkData, long_text},
      {"a null value", [](TStructVal& doc) { doc.WriteAttr(kName, 0, nullptr); }, dkNull, ""},
      {"a hidden value",
       [](TStructVal& doc) {
         doc.WriteAttr(kName, 0, Text("скрыт").get());
         // Flag 8 is kept beside the kind of data, so the combined answer for this case is dkData
         // with kDataRefStateBit added.
         StoreOf(*doc.AttrByID(kName)).SetFlag8(doc, kName, true, 0);
       },
       dkData | kDataRefStateBit, "скрыт"},
      {"a long text in the packed block", [&](TStructVal& doc) { doc.WriteAttr(kName, 0, Text(long_text).get()); },
       dkData, long_text, true},
  };
  TStoreStd one_visit;
  TStepByStepStore step_by_step;
  const uint8_t handle[4] = {7, 0, 0, 0};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (TStoreFunctional* store : {static_cast<TStoreFunctional*>(&one_visit), static_cast<TStoreFunctional*>(&step_by_step)}) {
      // Made anew for each store, because the swap below changes the object.
      std::unique_ptr<TStructVal> doc = NewDoc("");
      c.Prepare(*doc);
      if (c.Packed) {
        doc = TStructVal::CreateWithPoint(nullptr, doc_, std::make_unique<HDSPPtr>(ObjCopy(doc->Point()->Blob()), true));
        int32_t size = 0;
        // Confirms that the cell really lies inside the object's own block; otherwise this case
        // would only repeat the long text one.
        ASSERT_TRUE(ObjOwnsPtr(doc->Point()->Blob(), doc->AttrRawCell(kName, 0, size)));
      }
      EXPECT_EQ(store->GetStateAndFlag8(*doc, kName, 0), c.StateAndFlag8);
      std::unique_ptr<TCustomVal> read;
      EXPECT_EQ(store->ReadValueAndState(*doc, kName, 0, read), c.StateAndFlag8);
      ExpectSameRead(read.get(), doc->ReadAttr(kName, 0).get());
      TCellBytes saved;
      // Returns the kind of the old data without flag 8, hence DataKind around the expected value,
      // and keeps the old bytes in saved.
      EXPECT_EQ(store->ReplaceData(*doc, kName, 0, handle, 4, dkModifier, saved), DataKind(c.StateAndFlag8));
      EXPECT_EQ(doc->AttrValueState(kName, 0), dkModifier);
      // A pending modifier's cell gives its state and no value.
      read = Text("stale");
      // The flag outlives the swap: a hidden value now answers kDataRefStateBit with dkModifier.
      // The stale text put in beforehand shows that the result is cleared, not merely left alone.
      EXPECT_EQ(store->ReadValueAndState(*doc, kName, 0, read), (c.StateAndFlag8 & kDataRefStateBit) | dkModifier);
      EXPECT_EQ(read, nullptr);
      int32_t size = 0;
      const uint8_t* cell = doc->AttrRawCell(kName, 0, size);
      ASSERT_EQ(size, 4);
      EXPECT_EQ(cell[0], 7);
      // Puts the old bytes back with their kind only. Flag 8 is not passed, so it has to come from
      // the cell itself, and the next check fails if the swap or this write lost it.
      store->WriteData(*doc, kName, 0, saved.Data(), saved.Size(), DataKind(c.StateAndFlag8));
      EXPECT_EQ(store->GetStateAndFlag8(*doc, kName, 0), c.StateAndFlag8);
      EXPECT_EQ(ValText(doc->ReadAttr(kName, 0).get()), c.Text);
    }
  }
  // A place with no cell at all: nothing is kept, and putting "nothing" back leaves no data.
  std::unique_ptr<TStructVal> doc = NewDoc("");
  for (TStoreFunctional* store : {static_cast<TStoreFunctional*>(&one_visit), static_cast<TStoreFunctional*>(&step_by_step)}) {
    std::unique_ptr<TCustomVal> read;
    // The state is dkNone but a value object is still returned, an empty one of the attribute's
    // type, the same as ReadAttr gives.
    EXPECT_EQ(store->ReadValueAndState(*doc, kRef, 0, read), dkNone);
    ExpectSameRead(read.get(), doc->ReadAttr(kRef, 0).get());
  }
  TCellBytes saved;
  // Runs after both stores have read the place, since it fills the cell and the place would no
  // longer be absent.
  EXPECT_EQ(one_visit.ReplaceData(*doc, kRef, 0, handle, 4, dkModifier, saved), dkNone);
  EXPECT_EQ(saved.Size(), 0);
  EXPECT_EQ(saved.Data(), nullptr);
}

// A change's value written over the cell that names its modifier: the same cell, state, flags and
// value as a plain write gives, wherever the cell lies and whatever it names.
TEST_F(StructValuesTest, AValueWrittenOverItsModifiersCellEndsAsAPlainWrite) {
  struct TCase {
    const char* Name;
    std::string Before;          // the stored text the modifier attaches over
    // Borrowed from the arrays in the test body, which outlive the list of cases.
    const uint8_t* AttachedBy;   // the handle bytes the cell names
    std::function<std::unique_ptr<TCustomVal>()> Value;
    bool Packed = false;         // the object read afresh from a packed copy of its blob
  };
  // The handle 7 as four bytes, lowest first, matching the number passed to WriteValueOverModifier
  // below; the other array names 8 and does not match.
  const uint8_t ours[4] = {7, 0, 0, 0};
  const uint8_t other[4] = {8, 0, 0, 0};
  const std::string long_text(40, 'z');
  const std::vector<TCase> cases = {
      {"a text over its own modifier", "старое значение", ours, [] { return Text("новое"); }},
      {"a text longer than the cell's block", "ab", ours, [&] { return Text(long_text); }},
      {"an empty text", "старое значение", ours, [] { return Text(""); }},
      {"nil", "старое значение", ours, [] { return std::unique_ptr<TCustomVal>(); }},
      {"a cell naming another modifier", "старое значение", other, [] { return Text("новое"); }},
      {"a cell in the packed block", "старое значение", ours, [] { return Text("новое"); }, true},
  };
  TStoreStd store;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Builds the same starting state each time: stored text, flag 8 set, then the handle written
    // over it. Packing comes before the handle, so in that case the swap meets a cell inside the
    // packed block.
    auto prepare = [&] {
      std::unique_ptr<TStructVal> doc = NewDoc(c.Before);
      StoreOf(*doc->AttrByID(kName)).SetFlag8(*doc, kName, true, 0);
      if (c.Packed)
        doc = TStructVal::CreateWithPoint(nullptr, doc_, std::make_unique<HDSPPtr>(ObjCopy(doc->Point()->Blob()), true));
      TCellBytes saved;
      store.ReplaceData(*doc, kName, 0, c.AttachedBy, 4, dkModifier, saved);
      return doc;
    };
    // Two equal objects, one for each way of writing, so that neither result can influence the
    // other.
    std::unique_ptr<TStructVal> over = prepare();
    std::unique_ptr<TStructVal> plain = prepare();
    std::unique_ptr<TCustomVal> value = c.Value();
    // The last argument is the handle the caller expects in the cell. Where the cell names 8
    // instead, the outcome must still be that of a plain write.
    store.WriteValueOverModifier(*over, kName, 0, value.get(), 7);
    store.WriteValue(*plain, kName, 0, value.get(), 0);
    EXPECT_EQ(store.GetStateAndFlag8(*over, kName, 0), store.GetStateAndFlag8(*plain, kName, 0));
    EXPECT_EQ(Read(*over, kName), Read(*plain, kName));
    int32_t over_size = 0;
    int32_t plain_size = 0;
    const uint8_t* over_bytes = over->AttrRawCell(kName, 0, over_size);
    const uint8_t* plain_bytes = plain->AttrRawCell(kName, 0, plain_size);
    ASSERT_EQ(over_size, plain_size);
    // With an empty text or nil there may be no bytes to point at, so the comparison runs only
    // when the common size is above zero.
    if (over_size > 0) {
      EXPECT_EQ(std::memcmp(over_bytes, plain_bytes, static_cast<size_t>(over_size)), 0);
    }
    // Equal cells do not prove that the rest of the blob is intact, so its structure is validated
    // too, on a copy that the holder releases.
    TObjHolder copy(ObjCopy(over->Point()->Blob()));
    EXPECT_NO_THROW(ObjValidate(copy.get()));
  }
}

}  // namespace
}  // namespace qx
