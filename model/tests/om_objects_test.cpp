// The facade's questions about stored objects, and an attribute's editability as the data engine
// answers it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/om/om_global.h"
#include "model/tests/session_fixture.h"
#include "model/tests/standard_types.h"
#include "model/values/values.h"
#include "platform/exceptions.h"

namespace qx {
namespace {

using testing::TSessionFixture;

// These numbers follow the order of the AddAttr calls in SetUp, which passes no identifiers. Doc
// gets 1 and 2 from the root class, so its own first attribute is 3. Adding an attribute ahead of
// these means changing the constants.
constexpr int32_t kType = 1;  // every type: its IDT
constexpr int32_t kX = 3;     // Part: a string
constexpr int32_t kName = 3;  // Doc: a string
constexpr int32_t kPart = 4;  // Doc: a nested Part

// Standard types, a nested structure type Part and a class Doc, the facade over them and an open
// modify session to store objects in.
class OMObjectsTest : public TSessionFixture {
protected:
  // The declaration is made current and filled before the facade is initialised over it. The
  // modify session opened last stays open, because the test bodies store their objects through
  // NewDoc.
  void SetUp() override {
    TSessionFixture::SetUp();
    test::BuildStandardTypes(decl_);
    SetMDecl(&decl_);
    TType* root = decl_.TypeByID(kIDTClassRoot);
    AddAttr(root, "Тип", Std(15), PhysicSingle);
    AddAttr(root, "Удален", Std(4), PhysicSingle);
    // Part has no parent to inherit from, so it declares the two leading attributes itself. That
    // is what puts X at 3.
    part_ = AddType("Part", tkcStructure, nullptr);
    AddAttr(part_, "Тип", Std(15), PhysicSingle);
    AddAttr(part_, "Удален", Std(4), PhysicSingle);
    AddAttr(part_, "X", Std(10), PhysicSingle);
    doc_ = AddType("Doc", tkcClass, root);
    AddAttr(doc_, "Name", Std(10), PhysicSingle);
    AddAttr(doc_, "Part", part_, PhysicSingle);
    OMGlobalInitialize();
    global_ = OMGlobal();
    engine_->BeginModify();
  }
  // Undoes SetUp while decl_ still exists. Clearing the editability engine here also covers a test
  // that an ASSERT ends early, since the engine it registered is a local of that test.
  void TearDown() override {
    SetOMEditability(nullptr);
    OMGlobalFinalize();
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
  static std::unique_ptr<TAtomVal> Text(const std::string& text) {
    return std::make_unique<TAtomVal>(TAtomString::CreateFrom(text));
  }
  static std::unique_ptr<TAtomVal> Number(double x) { return std::make_unique<TAtomVal>(TAtomFloat::CreateFrom(x)); }
  // A stored Doc with its name, and a nested Part when part is not empty.
  TIDO NewDoc(const std::string& name, const std::string& part = {}) {
    std::unique_ptr<TStructVal> doc = TStructVal::CreateNew(doc_, 0);
    // The type is stored as a number: the IDT goes in as a float atom under attribute 1.
    doc->WriteAttr(kType, 0, Number(doc_->IDT).get());
    doc->WriteAttr(kName, 0, Text(name).get());
    if (!part.empty()) {
      // The nested value is filled before the Doc receives it. It stays owned by this pointer, and
      // WriteAttr gets only the raw one.
      std::unique_ptr<TStructVal> nested = TStructVal::CreateBlank(nullptr, part_);
      nested->WriteAttr(kType, 0, Number(part_->IDT).get());
      nested->WriteAttr(kX, 0, Text(part).get());
      doc->WriteAttr(kPart, 0, nested.get());
    }
    // The value goes away on return, so tests reach the object by its identifier alone.
    return doc->ObjectID();
  }
  // With no steps the address means the object itself. The step {kPart, 0} leads on to element 0
  // of its Part attribute.
  static std::unique_ptr<TAtomDataAddr> Address(TIDO ido, std::vector<TAtomStep> steps = {}) {
    auto address = TAtomDataAddr::CreateFor(ido);
    for (const TAtomStep& step : steps) address->AddStep(step);
    return address;
  }

  TDeclaration decl_;
  TType* part_ = nullptr;
  TType* doc_ = nullptr;
  TOMGlobal* global_ = nullptr;
};

TEST_F(OMObjectsTest, StoredObjectsAnswerTheirTypeAndText) {
  const TIDO plain = NewDoc("первый");
  const TIDO with_part = NewDoc("второй", "деталь");

  struct TCase {
    const char* Name;
    TIDO IDO;
    std::vector<TAtomStep> Steps;
    TType* Type;
    std::string Contains;  // a piece of the object's text
  };
  const std::vector<TCase> cases = {
      {"an object", plain, {}, doc_, "первый"},
      {"another object of the type", with_part, {}, doc_, "второй"},
      {"a nested structure", with_part, {{kPart, 0}}, part_, "деталь"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto address = Address(c.IDO, c.Steps);
    EXPECT_EQ(global_->ObjectTypeID(*address), c.Type->IDT);
    TOMType* type = global_->TypeOfObject(*address);
    ASSERT_NE(type, nullptr);
    // Compares pointers, so asking by object and asking by type must give the very same wrapper.
    EXPECT_EQ(type, global_->TypeByID(c.Type->IDT));  // the cached wrapper
    EXPECT_EQ(type->Decl, c.Type);
    // Starts with old content to show that ObjectText replaces the string and does not append to
    // it.
    std::string text = "старый";
    global_->ObjectText(*address, text);
    // A search backwards from position 0 can match only at the start, so 0 means that the text
    // begins with a slash.
    EXPECT_EQ(text.rfind('/', 0), 0u) << text;
    EXPECT_NE(text.find(c.Contains), std::string::npos) << text;
    EXPECT_EQ(text.find("старый"), std::string::npos) << text;
  }
  // The objects are only read.
  EXPECT_EQ(TStructVal::CreateByID(plain)->Type(), doc_);
}

TEST_F(OMObjectsTest, AnObjectThatIsNotThereRaises) {
  // An identifier just under the object limit, far from those given to the few objects a test
  // makes.
  auto nowhere = Address(kIDOObjectLimit - 5);
  std::string text = "прежний";
  EXPECT_THROW(global_->ObjectTypeID(*nowhere), Exception);
  EXPECT_THROW(global_->TypeOfObject(*nowhere), Exception);
  EXPECT_THROW(global_->ObjectText(*nowhere, text), Exception);
  // The caller's string must keep its content when the call raises.
  EXPECT_EQ(text, "прежний");
}

// Records what it is asked and answers from a list of refused attributes.
class FakeEditability : public IOMEditability {
public:
  bool IsEditable(TAttr* attr, int32_t kind, int32_t element) override {
    // The question is recorded before the answer is chosen, so refused attributes are recorded
    // too. The three lists grow together, and one index describes one question.
    asked.push_back(attr);
    kinds.push_back(kind);
    elements.push_back(element);
    for (TAttr* r : refused)
      if (r == attr) return false;
    return true;
  }
  std::vector<TAttr*> refused, asked;
  std::vector<int32_t> kinds, elements;
};

TEST_F(OMObjectsTest, CanEditAsksTheRegisteredEngine) {
  FakeEditability engine;
  engine.refused.push_back(doc_->Attrs->ByID(kName));
  struct TCase {
    const char* Name;
    bool Registered;
    int32_t IDA;
    bool CanEdit;
  };
  // The first two rows show the default: with no engine registered an attribute is editable, even
  // one that the engine would refuse.
  const std::vector<TCase> cases = {
      {"nothing registered, a refused attribute", false, kName, true},
      {"nothing registered, another attribute", false, kPart, true},
      {"registered, a refused attribute", true, kName, false},
      {"registered, an editable attribute", true, kPart, true},
  };
  TOMType* doc = global_->TypeByID(doc_->IDT);
  ASSERT_NE(doc, nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Emptied for each case, so the comparisons below prove exactly one question per CanEdit call.
    engine.asked.clear();
    engine.kinds.clear();
    engine.elements.clear();
    SetOMEditability(c.Registered ? &engine : nullptr);
    TOMAttr* attr = doc->AttrByID(c.IDA);
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(attr->CanEdit(), c.CanEdit);
    if (c.Registered) {
      // The engine is asked about the declared attribute, not the facade's wrapper, with kind 0
      // and element 0.
      EXPECT_EQ(engine.asked, std::vector<TAttr*>{attr->Decl});
      EXPECT_EQ(engine.kinds, std::vector<int32_t>{0});
      EXPECT_EQ(engine.elements, std::vector<int32_t>{0});
    } else {
      EXPECT_TRUE(engine.asked.empty());
    }
  }
  // The engine is a local, so its pointer must be withdrawn before the test returns.
  SetOMEditability(nullptr);
}

}  // namespace
}  // namespace qx
