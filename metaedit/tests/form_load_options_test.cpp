// Form load options: the tree that mirrors the class hierarchy, the form an object of each class
// gets, forbidden roles, the stored blob and the tree brought in line with a changed model. The
// hierarchy: Документ with Счет (with СчетНДС) and Акт below it; Склад beside them.
#include "metaedit/persist/form_load_options.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/components/component_saver.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/tests/test_support.h"
#include "metaedit/tests/hand_built_model.h"

namespace qx {
namespace {


enum : int32_t { kString = 1, kRoot, kDoc, kInvoice, kVatInvoice, kAct, kStore };

std::unique_ptr<TOMFormAddr> Form(int32_t idt, uint32_t number) {
  TGUID guid{};
  guid.D1 = number;
  return TOMFormAddr::CreateFor(idt, guid);
}

std::unique_ptr<TOMTypeAddr> Class(int32_t idt) { return TOMTypeAddr::CreateFor(idt); }

// The classes of the nodes, depth first, with "(" and ")" around each node's children.
std::string Shape(const TFormLoadOptions& node) {
  std::string text = node.ClassAddr() == nullptr ? "?" : std::to_string(node.ClassAddr()->IDT);
  if (node.ChildCount() == 0) return text;
  text += "(";
  for (int32_t i = 0; i < node.ChildCount(); ++i) text += (i == 0 ? "" : " ") + Shape(*node.Children(i));
  return text + ")";
}

// "-" unset, "x" forbidden, else the chosen form's number, for roles 0-4.
std::string Roles(const TClassSpecForms& forms) {
  std::string text;
  for (int32_t role = 0; role < kFormRoleCount; ++role) {
    if (!text.empty()) text += " ";
    if (!forms.IsSet(role))
      text += "-";
    else if (!forms.IsAllowed(role))
      text += "x";
    else
      text += std::to_string(forms.GetForm(role)->FormGUID.D1);
  }
  return text;
}

class FormLoadOptionsTest : public testing::HandBuiltModelTest {
protected:
  void SetUp() override {
    HandBuiltModelTest::SetUp();
    Type("Строка", tkcAtomic);
    TType* root = Type("Класс", tkcClass);
    TType* doc = Type("Документ", tkcClass, root);
    TType* invoice = Type("Счет", tkcClass, doc);
    Type("СчетНДС", tkcClass, invoice);
    Type("Акт", tkcClass, doc);
    Type("Склад", tkcClass, root);
  }
  TFormLoadOptions& Node(TFormLoadOptions& tree, int32_t idt) {
    TFormLoadOptions* node = tree.FindNode(Class(idt).get());
    EXPECT_NE(node, nullptr) << idt;
    return *node;
  }
};

TEST_F(FormLoadOptionsTest, ATreeForTheClassAndItsDescendants) {
  std::unique_ptr<TFormLoadOptions> tree = TFormLoadOptions::CreateForClass(*Class(kDoc));
  EXPECT_EQ(Shape(*tree), "3(4(5) 6)");
  EXPECT_TRUE(tree->IsDefault());
  for (int32_t role = 0; role < kFormRoleCount; ++role) {
    EXPECT_TRUE(tree->IsAllowed(Class(kStore).get(), role)) << "a class outside the tree";
    EXPECT_TRUE(tree->IsAllowed(Class(kVatInvoice).get(), role));
    EXPECT_EQ(tree->FindForm(*Class(kVatInvoice), role), nullptr);
  }
  // An address that is not valid gets no children.
  EXPECT_EQ(Shape(*TFormLoadOptions::CreateForClass(*Class(0))), "0");
  EXPECT_EQ(RaisedText([&] { tree->RoleForms().IsAllowed(5); }), "CASE OUT OF RANGE: Role");
}

TEST_F(FormLoadOptionsTest, TheMostDerivedChoiceWins) {
  std::unique_ptr<TFormLoadOptions> tree = TFormLoadOptions::CreateForClass(*Class(kDoc));
  Node(*tree, kDoc).RoleForms().SetForm(1, Form(kDoc, 10));
  Node(*tree, kInvoice).RoleForms().SetForm(1, Form(kInvoice, 20));
  // Forbidding a role chooses no form: the class above still gives its own.
  Node(*tree, kVatInvoice).RoleForms().SetAllowed(1, false);
  EXPECT_FALSE(tree->IsDefault());
  struct Case {
    int32_t idt;
    int32_t role;
    uint32_t form;  // 0: none
  };
  const Case cases[] = {
      {kInvoice, 1, 20}, {kVatInvoice, 1, 20}, {kDoc, 1, 10}, {kAct, 1, 10},
      {kStore, 1, 0},    {kRoot, 1, 0},        {kInvoice, 0, 0},
  };
  for (const Case& c : cases) {
    const TOMFormAddr* form = tree->FindForm(*Class(c.idt), c.role);
    EXPECT_EQ(form == nullptr ? 0u : form->FormGUID.D1, c.form) << c.idt << "/" << c.role;
  }
  EXPECT_FALSE(tree->IsAllowed(Class(kVatInvoice).get(), 1));
  EXPECT_TRUE(tree->IsAllowed(Class(kInvoice).get(), 1));
}

TEST_F(FormLoadOptionsTest, ForbiddingAndAllowingARole) {
  TClassSpecForms forms;
  forms.SetForm(2, Form(kDoc, 7));
  forms.SetAllowed(2, true);  // already allowed: the choice stays
  EXPECT_EQ(Roles(forms), "- - 7 - -");
  forms.SetAllowed(2, false);
  EXPECT_EQ(Roles(forms), "- - x - -");
  EXPECT_EQ(forms.GetForm(2), nullptr);
  forms.SetAllowed(2, true);
  EXPECT_EQ(Roles(forms), "- - - - -");
  // The forbidden mark is the empty form address itself.
  forms.SetForm(4, TOMFormAddr::CreateFor(0, GUID_NULL));
  EXPECT_FALSE(forms.IsAllowed(4));
}

TEST_F(FormLoadOptionsTest, EveryRoleStoredAndLoaded) {
  std::unique_ptr<TFormLoadOptions> tree = TFormLoadOptions::CreateForClass(*Class(kDoc));
  TClassSpecForms& invoice = Node(*tree, kInvoice).RoleForms();
  invoice.SetForm(0, Form(kInvoice, 1));
  invoice.SetAllowed(1, false);
  invoice.SetForm(3, Form(kInvoice, 3));
  invoice.SetForm(4, Form(kInvoice, 4));
  Node(*tree, kAct).RoleForms().SetAllowed(4, false);
  TObjHolder blob(tree->SaveToBlob());

  // The layout: the class address as the named value "ClassAddr" of field 1, role r in field 2.(r + 1),
  // the children in field 3.
  TObjMaker maker(blob.get(), false);
  {
    TMakerLevel children(maker, 3);
    TMakerLevel first(maker, 1);
    {
      TMakerLevel named(maker, 1);
      TCellHolder expected(Class(kInvoice)->ToCell());
      EXPECT_TRUE(CellEqual(TComponentSaver::ReadNamedValue(maker, "ClassAddr"), expected.get()));
    }
    TMakerLevel roles(maker, 2);
    EXPECT_EQ(maker.GetCell(3), nullptr);  // role 2 unset
    TCellHolder role4(Form(kInvoice, 4)->ToCell());
    EXPECT_TRUE(CellEqual(maker.GetCell(5), role4.get()));
  }

  TFormLoadOptions loaded;
  loaded.LoadFromBlob(blob.get());
  EXPECT_EQ(Shape(loaded), "3(4(5) 6)");
  EXPECT_EQ(Roles(Node(loaded, kInvoice).RoleForms()), "1 x - 3 4");
  EXPECT_EQ(Roles(Node(loaded, kAct).RoleForms()), "- - - - x");
  EXPECT_EQ(Roles(Node(loaded, kDoc).RoleForms()), "- - - - -");
  TObjHolder again(loaded.SaveToBlob());
  EXPECT_EQ(CellBytes(again.get()), CellBytes(blob.get()));

  EXPECT_EQ(TFormLoadOptions::Clone(nullptr), nullptr);
  std::unique_ptr<TFormLoadOptions> clone = TFormLoadOptions::Clone(tree.get());
  Node(*tree, kInvoice).RoleForms().Clear();
  EXPECT_EQ(Roles(Node(*clone, kInvoice).RoleForms()), "1 x - 3 4");
}

TEST_F(FormLoadOptionsTest, TheTreeFollowsTheChangedModel) {
  std::unique_ptr<TFormLoadOptions> tree = TFormLoadOptions::CreateForClass(*Class(kDoc));
  Node(*tree, kVatInvoice).RoleForms().SetForm(1, Form(kVatInvoice, 5));
  Node(*tree, kAct).RoleForms().SetForm(1, Form(kAct, 6));
  TObjHolder blob(tree->SaveToBlob());

  T(kAct)->Deleted = true;
  TType* waybill = Type("Накладная", tkcClass, T(kDoc));
  Type("НакладнаяВозврат", tkcClass, waybill);
  TFormLoadOptions loaded;
  loaded.LoadFromBlob(blob.get());
  // The deleted class's node is gone; the new class has a default node, after the others.
  EXPECT_EQ(Shape(loaded), "3(4(5) 8(9))");
  EXPECT_EQ(Roles(Node(loaded, kVatInvoice).RoleForms()), "- 5 - - -");
  EXPECT_TRUE(Node(loaded, waybill->IDT).RoleForms().GetForm(1) == nullptr);

  // A child without a class is dropped too.
  TFormLoadOptions bare;
  bare.SetClassAddr(Class(kInvoice));
  bare.AddChild(std::make_unique<TFormLoadOptions>());
  bare.Normalize();
  EXPECT_EQ(Shape(bare), "4(5)");
}

TEST_F(FormLoadOptionsTest, ForbiddenClassesInTreeOrder) {
  std::unique_ptr<TFormLoadOptions> tree = TFormLoadOptions::CreateForClass(*Class(kDoc));
  for (int32_t idt : {kAct, kVatInvoice, kDoc}) Node(*tree, idt).RoleForms().SetAllowed(2, false);
  Node(*tree, kInvoice).RoleForms().SetAllowed(3, false);
  std::unique_ptr<TValueList> forbidden = tree->ForbiddenClasses(2);
  std::vector<int32_t> classes;
  for (int32_t i = 0; i < forbidden->Count(); ++i) classes.push_back(static_cast<TOMTypeAddr*>(forbidden->Items(i))->IDT);
  EXPECT_EQ(classes, (std::vector<int32_t>{kDoc, kVatInvoice, kAct}));
  EXPECT_EQ(tree->ForbiddenClasses(0)->Count(), 0);
}

TEST_F(FormLoadOptionsTest, BlobsThatAreNoOptions) {
  // A tree deeper than any class hierarchy.
  TObjMaker deep = TObjMaker::CreateNew();
  for (int32_t level = 0; level <= kFormOptionsMaxDepth; ++level) deep.Enter(3), deep.Enter(1);
  deep.PutInt(2, 1);
  TObjHolder deep_blob(deep.ExtractObj(true));
  // A role slot that holds another kind of address.
  TObjMaker wrong = TObjMaker::CreateNew();
  {
    TMakerLevel roles(wrong, 2);
    wrong.PutCell(1, Class(kDoc)->ToCell().release());
  }
  TObjHolder wrong_blob(wrong.ExtractObj(true));

  std::unique_ptr<TFormLoadOptions> tree = TFormLoadOptions::CreateForClass(*Class(kDoc));
  Node(*tree, kAct).RoleForms().SetForm(0, Form(kAct, 1));
  EXPECT_EQ(RaisedText([&] { tree->LoadFromBlob(deep_blob.get()); }), "Слишком глубокое дерево настроек форм");
  EXPECT_EQ(RaisedText([&] { tree->LoadFromBlob(wrong_blob.get()); }), "Несовпадение типов");
  // A failed load leaves the tree as it was.
  EXPECT_EQ(Shape(*tree), "3(4(5) 6)");
  EXPECT_EQ(Roles(Node(*tree, kAct).RoleForms()), "1 - - - -");
}

}  // namespace
}  // namespace qx
