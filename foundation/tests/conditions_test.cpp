/*
 * Tests a list of conditions joined by AND or OR: how it evaluates, how it prints itself and how
 * it copies another list. A stub with a fixed answer counts how often it is asked, which shows
 * where evaluation stops. A list is itself a condition, so one list can be an item of another.
 * Items are numbered from 1 and can be negated as they are added.
 */
#include "foundation/text/conditions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/cells/errors.h"

namespace qx {
namespace {

// A condition with a fixed answer and a name, counting how often it was asked.
class Fixed : public TCndCustom {
public:
  Fixed() = default;
  // The counter belongs to the test and must outlive this condition and its copies, since Assign
  // copies the pointer. Null turns counting off.
  Fixed(std::string name, bool value, int* calls = nullptr) : name_(std::move(name)), value_(value), calls_(calls) {}

  bool Check(TObject*) override {
    if (calls_) ++*calls_;
    return value_;
  }
  void ToText(std::string& text) const override { text = name_; }
  void Assign(const TCndCustom& source) override {
    TCndCustom::Assign(source);
    if (auto* f = dynamic_cast<const Fixed*>(&source)) {
      name_ = f->name_;
      value_ = f->value_;
      calls_ = f->calls_;
    }
  }
  // Returns a blank object without name or counter. Assign then fills it, so a full copy takes
  // both calls.
  std::unique_ptr<TCndCustom> NewOfSameClass() const override { return std::make_unique<Fixed>(); }

private:
  std::string name_;
  bool value_ = false;
  int* calls_ = nullptr;
};

TEST(CndList, Evaluation) {
  struct Case {
    uint8_t operation;
    std::vector<std::pair<bool, bool>> items;  // value, negated
    bool expected;
    int asked;  // items evaluated before the answer was known
  };
  // An empty list is true, even for OR. AND stops at the first false and OR at the first true,
  // both judged after negation: a negated false followed by true under AND needs both items.
  const Case cases[] = {
      {cndAnd, {}, true, 0},
      {cndOr, {}, true, 0},
      {cndAnd, {{true, false}, {true, false}}, true, 2},
      {cndAnd, {{false, false}, {true, false}}, false, 1},
      {cndOr, {{true, false}, {false, false}}, true, 1},
      {cndOr, {{false, false}, {false, false}}, false, 2},
      {cndAnd, {{false, true}, {true, false}}, true, 2},  // a negated item inverts
      {cndOr, {{true, true}, {true, true}}, false, 2},
  };
  for (const auto& c : cases) {
    TCndList list(c.operation);
    int calls = 0;
    for (const auto& [value, negated] : c.items) list.Add(std::make_unique<Fixed>("x", value, &calls), negated);
    EXPECT_EQ(list.Check(nullptr), c.expected);
    EXPECT_EQ(calls, c.asked);
  }
}

TEST(CndList, MissingItemsAndBadOperation) {
  TCndList list(cndAnd);
  EXPECT_EQ(list.Add(nullptr), 1);
  EXPECT_TRUE(list.Check(nullptr));  // a missing item counts as true
  std::string text;
  list.ToText(text);
  EXPECT_EQ(text, "([nil])");
  // The setter takes a value that is neither AND nor OR, and the error comes only when Check uses
  // it.
  list.SetOperation(2);
  try {
    list.Check(nullptr);
    ADD_FAILURE();
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), "CASE OUT OF RANGE: Operation");
  }
}

TEST(CndList, Text) {
  std::string text;
  TCndList never_used(cndAnd);
  never_used.ToText(text);
  EXPECT_EQ(text, "(nil)");
  // An empty list gives the range 1 to 0, so a loop over it does not run.
  EXPECT_EQ(never_used.LowIndex(), 1);
  EXPECT_EQ(never_used.HighIndex(), 0);

  TCndList list(cndAnd);
  list.Add(std::make_unique<Fixed>("a", true));
  list.Add(std::make_unique<Fixed>("b", true));
  list.ToText(text);
  EXPECT_EQ(text, "([a] AND [b])");

  auto inner = std::make_unique<TCndList>(cndOr);
  inner->Add(std::make_unique<Fixed>("c", true), true);
  inner->Add(std::make_unique<Fixed>("d", true));
  list.Add(std::move(inner), true);
  list.ToText(text);
  EXPECT_EQ(text, "([a] AND [b] AND [NOT ([NOT c] OR [d])])");

  TCndCustom* item = list.Items(3);
  std::string item_text;
  // Gives the item's text with its NOT but without the square brackets that the list puts around
  // it.
  TCndList::ItemText(item, item_text);
  EXPECT_EQ(item_text, "NOT ([NOT c] OR [d])");
}

TEST(CndList, AssignAppendsCopies) {
  int calls = 0;
  TCndList source(cndOr);
  source.Negated = true;
  source.Add(std::make_unique<Fixed>("a", false, &calls), true);
  source.Add(std::make_unique<Fixed>("b", false, &calls));
  TCndList target(cndAnd);
  target.Add(std::make_unique<Fixed>("z", true));
  // Items are added to those present, 1 + 2 = 3, while the operation and the negation are
  // replaced. The old item z is therefore joined by OR afterwards.
  target.Assign(source);
  EXPECT_EQ(target.HighIndex(), 3);
  EXPECT_TRUE(target.Negated);
  EXPECT_EQ(target.Operation, cndOr);
  std::string text;
  target.ToText(text);
  EXPECT_EQ(text, "([z] OR [NOT a] OR [b])");
  EXPECT_NE(target.Items(2), source.Items(1));  // copies, not shared items
  // Assigning a list to itself appends one copy of each item and ends.
  source.Assign(source);
  // Two items become four. The upper bound must be fixed before copying, because one read again
  // after each addition would keep moving ahead.
  EXPECT_EQ(source.HighIndex(), 4);
}

}  // namespace
}  // namespace qx
