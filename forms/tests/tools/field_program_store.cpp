// The store of the placed field's run of the real program (field_program_test.sh), made by the
// designer's side of a test session, as the program's designer cannot make such a form yet: its
// desktops offer no form to design. Not a test of its own: the script runs it in its folder.
//
// MakeFieldProgramStore.InFolder (QX_FIELD_STORE=<folder>): the firms' store (firms_store.h) with
// a field on the element "Второй" of the chosen firm's "Квартал", copied to <folder>.
// QX_FIELD_ELEMENT=1 or 3 puts the field on the element "Первый" or "Третий" instead, for a run in
// which the designer chooses "Второй".
// MakeFieldProgramStore.WithThreeFieldsInFolder (QX_THREE_FIELDS_STORE=<folder>): the same with a
// field on each of the three elements.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "forms/tests/firms_store.h"

namespace qx::test {
namespace {

class MakeFieldProgramStore : public FirmsStoreFixture {};

TEST_F(MakeFieldProgramStore, InFolder) {
  const char* folder = std::getenv("QX_FIELD_STORE");
  ASSERT_NE(folder, nullptr) << "QX_FIELD_STORE names no folder";
  const char* element_text = std::getenv("QX_FIELD_ELEMENT");
  const int32_t element = element_text != nullptr ? std::atoi(element_text) : 2;
  ASSERT_TRUE(element >= 1 && element <= 3) << "QX_FIELD_ELEMENT names no element of Квартал: " << element_text;
  MakeStore(folder, {element});
}

// QX_THREE_FIELDS_STORE=<folder>: the same desktop with a field on each of the three elements
// (110, 220, 330), for the run that changes the look of several fields at once.
TEST_F(MakeFieldProgramStore, WithThreeFieldsInFolder) {
  const char* folder = std::getenv("QX_THREE_FIELDS_STORE");
  if (folder == nullptr) GTEST_SKIP() << "QX_THREE_FIELDS_STORE names no folder";
  MakeStore(folder, {1, 2, 3});
}

}  // namespace
}  // namespace qx::test
