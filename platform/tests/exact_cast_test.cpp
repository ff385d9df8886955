#include "platform/exact_cast.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

class TBase {
public:
  virtual ~TBase() = default;
};
class TMiddle : public TBase {};
class TLeaf : public TMiddle {};
class TOther : public TBase {};

// The answer is dynamic_cast's for every relation between the object's class and the target's,
// the exact class (taken without the walk) included.
TEST(ExactCast, AnswersAsDynamicCast) {
  TMiddle middle;
  TLeaf leaf;
  TOther other;
  struct TCase {
    const char* Name;
    TBase* Object;
  } cases[] = {{"exact class", &middle}, {"derived class", &leaf}, {"unrelated class", &other}, {"nil", nullptr}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ExactOrDynamicCast<TMiddle>(c.Object), dynamic_cast<TMiddle*>(c.Object));
    const TBase* constant = c.Object;
    EXPECT_EQ(ExactOrDynamicCast<const TMiddle>(constant), dynamic_cast<const TMiddle*>(constant));
  }
  EXPECT_EQ(ExactOrDynamicCast<TMiddle>(static_cast<TBase*>(&leaf)), static_cast<TMiddle*>(&leaf));
  EXPECT_EQ(ExactOrDynamicCast<TMiddle>(static_cast<TBase*>(&other)), nullptr);
}

}  // namespace
}  // namespace qx
