/*
 * Pins the texts that transaction errors build from a message and whatever context they hold:
 * object address, attribute, list element, domain text or key. The fixture supplies one attribute
 * with a declared type, and expected strings are put together from AsText and FullName, so the
 * tests fix the order and separators of the parts and not the wording inside them. Context may
 * come through the constructor, through setters in a handler on the way up, or in a batch between
 * BeginUpdate and EndUpdate, where the texts wait for Refresh.
 */
#include "model/values/transact_errors.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/atoms/atoms_path.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"

namespace qx {
namespace {

// A new address for each call, handed over with its ownership. Two calls with the same ido must
// give the same text, as one copy goes into the error and another serves the comparison.
std::unique_ptr<TAtomDataAddr> Addr(uint32_t ido) {
  auto addr = TAtomDataAddr::CreateFor(ido);
  addr->AddStepOf(3, 1);
  return addr;
}

// An attribute "Артикул" of declared type "Товар".
class TransactErrorsTest : public ::testing::Test {
protected:
  void SetUp() override {
    type_.Name = "Товар";
    attr_.Name = "Артикул";
    attr_.SetAType(&type_);
    // Taken last, because the string is a copy and would not follow a later change of the name or
    // type.
    full_name_ = attr_.FullName();
  }

  TType type_;
  TAttr attr_;
  std::string full_name_;
};

TEST_F(TransactErrorsTest, DetailsCarryTheContextThatIsSet) {
  struct TCase {
    bool WithAddress;
    bool WithAttr;
    int32_t Element;
    std::string Details;
  };
  const std::string addr = Addr(5)->AsText();
  // An element number shows only next to an attribute: with 4 and no attribute the text stays
  // bare, and 0 adds nothing.
  const std::vector<TCase> cases = {
      {false, false, 0, "сбой"},
      {false, false, 4, "сбой"},
      {true, false, 0, "сбой / объект = " + addr},
      {false, true, 0, "сбой / атрибут = " + full_name_},
      {false, true, 2, "сбой / атрибут = " + full_name_ + " / элемент = 2"},
      {true, true, 2, "сбой / объект = " + addr + " / атрибут = " + full_name_ + " / элемент = 2"},
  };
  for (const TCase& c : cases) {
    ETransactError error("сбой", true, c.Element, c.WithAttr ? &attr_ : nullptr, c.WithAddress ? Addr(5) : nullptr);
    EXPECT_EQ(error.Message(), "сбой");
    EXPECT_EQ(error.Details(), c.Details);
    EXPECT_TRUE(error.Quiet);
  }
  EXPECT_NE(addr, "");
}

TEST_F(TransactErrorsTest, ContextAddedWhileTheErrorPasses) {
  try {
    try {
      throw ETransactError("сбой");
    } catch (ETransactError& e) {
      // Caught by non-const reference and passed on with a bare throw, so the outer handler gets
      // this same object with its additions.
      e.SetAttr(&attr_);
      e.SetElement(3);
      e.SetAddress(Addr(8));
      throw;
    }
  } catch (const ETransactError& e) {
    EXPECT_EQ(e.Details(), "сбой / объект = " + Addr(8)->AsText() + " / атрибут = " + full_name_ + " / элемент = 3");
    EXPECT_EQ(e.Address()->ObjectID(), 8u);
  }
  // A copy owns its own address.
  ETransactError original("сбой", false, 0, nullptr, Addr(9));
  ETransactError copy(original);
  original.SetAddress(nullptr);
  ASSERT_NE(copy.Address(), nullptr);
  EXPECT_EQ(copy.Address()->ObjectID(), 9u);
}

TEST_F(TransactErrorsTest, BatchedChangesRebuildOnRefresh) {
  ETransactError error("сбой");
  error.BeginUpdate();
  EXPECT_TRUE(error.IsUpdating());
  error.SetText("другой");
  error.SetAttr(&attr_);
  EXPECT_EQ(error.Message(), "сбой");
  EXPECT_EQ(error.Details(), "сбой");
  error.Refresh();  // still updating: nothing
  EXPECT_EQ(error.Message(), "сбой");
  // EndUpdate lifts the hold but rebuilds nothing; the old text stays until Refresh is called.
  error.EndUpdate();
  EXPECT_EQ(error.Message(), "сбой");
  error.Refresh();
  EXPECT_EQ(error.Message(), "другой");
  EXPECT_EQ(error.Details(), "другой / атрибут = " + full_name_);
  EXPECT_FALSE(error.IsUpdating());

  // Freed while updating: its atoms go, nothing is rebuilt.
  auto pending = std::make_unique<TTR_List_Unique_Violation>(TAtomString::CreateFrom("X"), true,
                                                             TAtomString::CreateFrom("d"));
  pending->BeginUpdate();
  pending->SetAddress(Addr(1));
  pending.reset();
}

TEST_F(TransactErrorsTest, ADomainErrorEndsWithTheDomainText) {
  // The constructor's string becomes the tail of Details, after the attribute, while Message keeps
  // its fixed wording.
  ETransactValueDomain error("ожидается дата", false, 0, &attr_);
  EXPECT_EQ(error.Message(), "Несоответствие типа значения сужению домена атрибута");
  EXPECT_EQ(error.Details(),
            "Несоответствие типа значения сужению домена атрибута / атрибут = " + full_name_ + " / ожидается дата");
  error.SetDomainText("другое");
  EXPECT_EQ(error.Details().substr(error.Details().size() - std::string(" / другое").size()), " / другое");
}

TEST_F(TransactErrorsTest, AUniqueKeyViolationNamesTheTypeAndKeyOnceItKnowsTheAttribute) {
  TTR_List_Unique_Violation error(TAtomString::CreateFrom("X"), true, TAtomString::CreateFrom("d"));
  EXPECT_EQ(error.Message(), "Повтор значения");
  EXPECT_EQ(error.Details(), "Повтор значения");
  EXPECT_TRUE(error.Quiet);
  error.SetAttr(&attr_);
  EXPECT_EQ(error.Message(), "Объект [Товар] со значением [X] уже существует");
  EXPECT_EQ(error.Text(), error.Message());
  EXPECT_EQ(error.Details(), "Объект [Товар] со значением [X] уже существует / атрибут = " + full_name_);
  error.SetKey(TAtomString::CreateFrom("Y"));
  EXPECT_EQ(error.Message(), "Объект [Товар] со значением [Y] уже существует");
  // Both the attribute and the key are needed: without a key the general wording returns, though
  // the attribute is still set.
  error.SetKey(nullptr);
  EXPECT_EQ(error.Message(), "Повтор значения");

  TTR_List_Unique_Violation thrown(TAtomString::CreateFrom("Z"), true, TAtomString::CreateFrom("d"));
  try {
    // Throwing this named object copies it, so the key and data have to reach the handler through
    // the copy.
    throw thrown;
  } catch (TTR_List_Unique_Violation& e) {
    e.SetAttr(&attr_);
    EXPECT_EQ(e.Message(), "Объект [Товар] со значением [Z] уже существует");
    EXPECT_EQ(e.Data()->GetText(), "d");
  }
}

}  // namespace
}  // namespace qx
