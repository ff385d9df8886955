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
// MakeCardProgramStore.InFolder (QX_CARD_STORE=<folder>): the store of MakeFieldProgramStore with
// the firm's card too: an object form "Карточка фирмы" of the firms with a field of the name, which
// the desktop's modify button (under the fields, at 20,180) opens in a window of its own, with a
// header, beside the desktop (not modal).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "forms/design/action_buttons.h"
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

class MakeCardProgramStore : public FirmsStoreFixture {
protected:
  void AddToDesktop(TDesignDesktop* desktop, TCustomDataSource* firms) override {
    const int32_t firm = model_.Type("Фирма")->IDT;
    std::unique_ptr<TOMFormAddr> card_addr = NewFormOf(firm, "Карточка фирмы", ftClass, fkObject);
    auto* card = Load<TDesignForm>(*card_addr);
    ASSERT_NE(card, nullptr);
    auto* name = Place<TDEditField>(card, false);
    name->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr::CreateFor(firm, model_.IDA("Фирма", "Название"), 0)));
    name->ShowVisual();
    name->Editor()->SetBounds(10, 10, 180, 22);
    TCustomScenarioEntity::FreeEntity(card);
    auto* modify = Place<TDModifyButton>(desktop, false);
    modify->SetDataSource(firms);
    modify->SetModal(false);
    modify->ShowVisual();
    modify->Button()->SetBounds(20, 180, 95, 25);
  }
};

TEST_F(MakeCardProgramStore, InFolder) {
  const char* folder = std::getenv("QX_CARD_STORE");
  if (folder == nullptr) GTEST_SKIP() << "QX_CARD_STORE names no folder";
  MakeStore(folder, {2});
}

}  // namespace
}  // namespace qx::test
