// Values read along attribute addresses, below a stored object and below a structure value: the
// address's steps lead through references to the object whose final attribute (at its element) the
// data engine evaluates. The engine of the test answers "<object>:<IDA>.<element>=<stored text>"
// for the attribute it is asked for.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "metaedit/persist/attr_paths.h"
#include "model/atoms/value_physic.h"
#include "model/om/om_addresses.h"
#include "model/om/om_qactions.h"
#include "model/tests/om_fixture.h"
#include "platform/format.h"

namespace qx {
namespace {

using testing::kDocName;
using testing::kDocRef;

// Builds a chain of three objects of one class, start_ to near_ to far_, and reads an attribute at
// the end of addresses of varying length. The same address is followed from a stored object by
// ReadValueAtAddr and from a structure value by ReadValueAtAttrAddr, and both must agree. The
// engine below puts the object, attribute and element it was asked for into its answer, so the
// text shows where the walk ended.
class TAnsweringEngine : public testing::TOMDataEngine {
public:
  std::unique_ptr<TCustomVal> EvaluateOutFunc(TStructVal& value, int32_t ida, const TCustomVal*, const TCustomVal*,
                                              int32_t func_id, int32_t element) override {
    if (func_id != 0) RaiseError("не тот функционал");
    // The stored text is read at element 0 whatever element was asked for; the requested one
    // appears only before the equals sign. So element 3 of start_ gives ":5.3=первый" although the
    // text was stored at 0.
    std::string text = Format("%d:%d.%d=", value.ObjectID(), ida, element) + ValText(value.ReadAttr(ida, 0).get());
    return std::make_unique<TAtomVal>(TAtomString::CreateFrom(text));
  }
};

class AttrValueReadingTest : public testing::TOMFixture {
protected:
  void SetUp() override {
    TOMFixture::SetUp();
    UseDataEngine<TAnsweringEngine>();
    // Built from the far end, because a reference needs the identifier of an object that already
    // exists. The attribute setters name no object: they write to the one created last, so each
    // stays under its own CreateOf.
    InModify([&] {
      far_ = CreateOf(doc_->IDT);
      SetAttrString(kDocName, 0, "дальний");
      near_ = CreateOf(doc_->IDT);
      SetAttrString(kDocName, 0, "ближний");
      SetAttrRef(kDocRef, 0, far_);
      start_ = CreateOf(doc_->IDT);
      SetAttrString(kDocName, 0, "первый");
      SetAttrRef(kDocRef, 0, near_);
    });
  }
  // Each step follows kDocRef at element 0, so steps is the number of references crossed before
  // the final attribute is read; 0 reads the starting object itself.
  std::unique_ptr<TOMAttrAddr> Addr(int32_t steps, int32_t ida, int32_t elem) const {
    auto addr = TOMAttrAddr::CreateFor(doc_->IDT, ida, elem);
    for (int32_t i = 0; i < steps; ++i) addr->AddStep(kDocRef, 0);
    return addr;
  }
  static std::string Shown(const std::unique_ptr<TCustomVal>& value) { return value == nullptr ? "nil" : value->GetText(); }

  TIDO far_ = 0;
  TIDO near_ = 0;
  TIDO start_ = 0;
};

TEST_F(AttrValueReadingTest, ValuesAlongTheAddress) {
  const std::string start = std::to_string(start_);
  const std::string near = std::to_string(near_);
  const std::string far = std::to_string(far_);
  struct Case {
    TIDO object;
    int32_t steps;
    int32_t elem;
    std::string expected;
  };
  // From start_, one step reaches near_ and two reach far_. A third finds no reference there and
  // gives nil, not an error, as does one step from far_.
  const Case cases[] = {
      {start_, 0, 0, start + ":5.0=первый"},
      {start_, 0, 3, start + ":5.3=первый"},
      {start_, 1, 0, near + ":5.0=ближний"},
      {start_, 2, 2, far + ":5.2=дальний"},
      {near_, 1, 0, far + ":5.0=дальний"},
      // The far object refers to nothing: no structure to read in.
      {far_, 1, 0, "nil"},
      {start_, 3, 0, "nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("%d via %d steps", c.object, c.steps));
    std::unique_ptr<TOMAttrAddr> addr = Addr(c.steps, kDocName, c.elem);
    const std::string at_addr = InRead<std::string>([&] {
      return Shown(ReadValueAtAddr(*TOMDObjAddr::CreateForObject(static_cast<uint32_t>(c.object)), *addr));
    });
    EXPECT_EQ(at_addr, c.expected);
    const std::string at_value = InRead<std::string>([&] {
      std::unique_ptr<TStructVal> value = TStructVal::CreateByID(c.object);
      return Shown(ReadValueAtAttrAddr(*value, *addr));
    });
    EXPECT_EQ(at_value, c.expected);
  }
}

TEST_F(AttrValueReadingTest, AnAttributeTheClassLacks) {
  std::unique_ptr<TOMAttrAddr> addr = Addr(1, 40, 0);
  // One step leads to near_, whose class has no attribute 40. The message is caught inside the
  // lambda to become its result; if nothing were raised, the empty string would fail the
  // comparison.
  const std::string error = InRead<std::string>([&] {
    try {
      ReadValueAtAddr(*TOMDObjAddr::CreateForObject(static_cast<uint32_t>(start_)), *addr);
    } catch (const EQXException& e) {
      return e.Message();
    }
    return std::string();
  });
  EXPECT_EQ(error, "Attr = nil");
}

}  // namespace
}  // namespace qx
