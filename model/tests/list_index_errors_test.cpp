// The model's lists addressed from 1 report an index outside 1..Count as the class library's list
// under them would: "List index out of bounds (N)" with N = index - 1.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "foundation/tests/test_support.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/editing/meta_addr.h"
#include "model/meta/meta_routes.h"
#include "model/transactions/transaction.h"

namespace qx {
namespace {

TEST(ListIndexErrors, ListsAddressedFromOneReportTheIndexBelowTheirs) {
  TTypeList types;
  types.Add(nullptr);
  TMetaPath path;
  path.AddStep(1, 2);
  TOMDataActionList actions;
  TMetaRouteTree tree;
  TFuncDelcList decls;
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"type list past the end", [&] { types.Items(2); }, "List index out of bounds (1)"},
      {"type list at 0", [&] { types.Items(0); }, "List index out of bounds (-1)"},
      {"meta path past the end", [&] { path.Items(2); }, "List index out of bounds (1)"},
      {"meta path at 0", [&] { path.Items(0); }, "List index out of bounds (-1)"},
      {"empty action list", [&] { actions.Items(1); }, "List index out of bounds (0)"},
      {"extract from an empty action list", [&] { actions.Extract(3); }, "List index out of bounds (2)"},
      {"child of a leaf", [&] { tree.Child(1); }, "List index out of bounds (0)"},
      {"empty declaration list", [&] { decls.GetItem(1); }, "List index out of bounds (0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf<EListError>(c.call), c.message) << c.what;
  EXPECT_EQ(types.Items(1), nullptr);  // inside the bounds
}

}  // namespace
}  // namespace qx
