#include "platform/scope_close.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/exceptions.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

// Counts its updates; its EndUpdate can be made to fail.
class TUpdateTarget {
public:
  int Depth = 0;
  int Ends = 0;
  bool FailEnd = false;
  void BeginUpdate() { ++Depth; }
  void EndUpdate() {
    --Depth;
    ++Ends;
    if (FailEnd) RaiseException("перерисовка отказала");
  }
};

TEST(ScopeCloseTest, AnUpdateScopeEndsTheUpdateOnceHoweverItIsLeft) {
  struct Case {
    const char* name;
    bool raise, fail_end;
    const char* error;  // what the caller hears
  };
  const Case cases[] = {
      {"the end of the scope", false, false, ""},
      {"an exception", true, false, "отказ внутри"},
      {"a failing EndUpdate on a normal exit", false, true, "перерисовка отказала"},
      {"a failing EndUpdate while an exception leaves", true, true, "отказ внутри"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TUpdateTarget target;
    target.FailEnd = c.fail_end;
    EXPECT_EQ(RaisedText<Exception>([&] {
                TUpdateScope update(&target);
                EXPECT_EQ(target.Depth, 1);
                if (c.raise) RaiseException("отказ внутри");
              }),
              c.error);
    EXPECT_EQ(target.Depth, 0);
    EXPECT_EQ(target.Ends, 1);
    // An end of its own runs in EndUpdate's place, once, and so does the step after EndUpdate,
    // unless EndUpdate failed.
    TUpdateTarget own;
    own.FailEnd = c.fail_end;
    int steps_after = 0;
    EXPECT_EQ(RaisedText<Exception>([&] {
                TUpdateScope update(&own, [&](TUpdateTarget& t) {
                  t.EndUpdate();
                  ++steps_after;
                });
                EXPECT_EQ(own.Depth, 1);
                if (c.raise) RaiseException("отказ внутри");
              }),
              c.error);
    EXPECT_EQ(own.Depth, 0);
    EXPECT_EQ(own.Ends, 1);
    EXPECT_EQ(steps_after, c.fail_end ? 0 : 1);
  }
  // A nil target holds nothing.
  EXPECT_NO_THROW(TUpdateScope<TUpdateTarget> update(nullptr));
}

// An update scope made while another exception is already unwinding (in a destructor) still
// raises its own EndUpdate failure to whoever called that destructor's code.
TEST(ScopeCloseTest, AnUpdateScopeOpenedDuringUnwindingRaisesItsOwnFailure) {
  struct TCloser {
    std::string* heard;
    ~TCloser() {
      TUpdateTarget target;
      target.FailEnd = true;
      *heard = RaisedText<Exception>([&] { TUpdateScope update(&target); });
    }
  };
  std::string heard;
  EXPECT_EQ(RaisedText<Exception>([&] {
              TCloser closer{&heard};
              RaiseException("первый отказ");
            }),
            "первый отказ");
  EXPECT_EQ(heard, "перерисовка отказала");
}

TEST(ScopeCloseTest, AValueScopeGivesTheOldValueBackHoweverItIsLeft) {
  int level = 1;
  {
    TValueScope<int> outer(level, 2);
    EXPECT_EQ(RaisedText<Exception>([&] {
                TValueScope<int> inner(level, 3);
                EXPECT_EQ(level, 3);
                RaiseException("отказ внутри");
              }),
              "отказ внутри");
    EXPECT_EQ(level, 2);
  }
  EXPECT_EQ(level, 1);
}

}  // namespace
}  // namespace qx
