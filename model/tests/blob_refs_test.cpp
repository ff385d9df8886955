/*
 * Checks that a blob number put into an external atom comes back unchanged, and that a null
 * pointer, an empty value or a freshly created external atom reads as 0.
 */
#include "model/values/blob_refs.h"

#include <gtest/gtest.h>

#include "model/atoms/atoms.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

TEST(BlobRefsTest, TheBlobNumberTravelsInAnExternalAtom) {
  TAtomVal value(ExternalFromBlobID(1234567));
  EXPECT_EQ(BlobIDFromValue(&value), 1234567);
  EXPECT_EQ(BlobIDFromValue(nullptr), 0);
  TAtomVal empty;
  EXPECT_EQ(BlobIDFromValue(&empty), 0);
  TAtomVal null_external(TAtomExternal::Class()->Create());
  EXPECT_EQ(BlobIDFromValue(&null_external), 0);
  auto text = TAtomString::Class()->Create();
  text->SetText("не внешний");
  TAtomVal other(std::move(text));
  // A string atom is not read as 0 but raises EInvalidCast.
  EXPECT_NE(ErrorText<EInvalidCast>([&] { BlobIDFromValue(&other); }), "<no error>");
}

}  // namespace
}  // namespace qx
