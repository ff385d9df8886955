// The embedding page over the designer's model with an embedding of several elements: the
// elements offered, the interface attributes and their sources per element, the sources set
// through the page's own steps, the refusal to clear a stored source, and the page's picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/widgets/combo_box.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_icons.h"
#include "metaedit/alteration/struct_alteration.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "modeldesigner/dialogs/embed_page.h"
#include "modeldesigner/dialogs/value_sources.h"
#include "modeldesigner/tests/scanner_support.h"
#include "platform/ui/test_support.h"

namespace qx::test {
namespace {

// The designer's model whose embedding Фирма.Адрес has the given number of elements, and whose
// Адрес shows Улица, Дом and Индекс (two elements) in the connection dialog.
TModelTables EmbeddingTables(int32_t elements) {
  TModelTables t = DesignerModelTables();
  for (TRelationRow& row : t.Relations)
    if (row.Kind == rkEmbedding) row.Elements = elements;
  t.Attrs.push_back({"Адрес", "Дом", "Число"});
  t.Attrs.push_back({"Адрес", "Индекс", "строка", PhysicSingle, 2, {"Старый", "Новый"}});
  t.Attrs.push_back({"Адрес", "Примечание", "строка"});
  t.Attrs.push_back({"Фирма", "Оборот", "Число"});
  return t;
}

class EmbedPageTest : public DesignerModelFixture {
protected:
  void Start(int32_t elements) {
    StartModel(EmbeddingTables(elements));
    for (const char* name : {"Улица", "Дом", "Индекс"}) model_.Attr("Адрес", name)->EVisibility = 1;
    panel_ = new TOMEmbedPropPanel(app_->MainForm());
    panel_->SetParent(app_->MainForm());
    panel_->SetBounds(0, 0, 460, 320);
    panel_->SetAttrAddr(TOMAttrAddr::CreateFor(IDT("Фирма"), model_.IDA("Фирма", "Адрес"), 0));
    ASSERT_TRUE(panel_->LoadValues());
  }
  // The captions of the tree, children indented, each with its source after " = ".
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (TQXCustomTreeItem* item : panel_->Tree()->AllItems()) {
      auto* tree_item = dynamic_cast<TQXTreeItem*>(item);
      std::string caption = static_cast<TQXItemValue*>(tree_item->GetValue(0))->GetTextContainer()->Text();
      if (item->GetParentItem() != nullptr) caption = "  " + caption;
      rows.push_back(caption + " = " + TOMEmbedPropPanel::SourceText(item));
    }
    return rows;
  }
  TQXCustomTreeItem* ItemOf(const char* attr, int32_t element) {
    auto addr = TOMAttrAddr::CreateFor(IDT("Адрес"), model_.IDA("Адрес", attr), element);
    return FindTreeItemOfEntity(*panel_->Tree(), addr.get());
  }
  // The source of the attribute element through the page: the candidate route through the
  // embedding to Фирма's attribute.
  void SetSource(const char* attr, int32_t element, const char* firm_attr) {
    panel_->Tree()->SetSelected(ItemOf(attr, element));
    std::unique_ptr<TVSourceRoute> source = panel_->NewSourceForSelected();
    ASSERT_NE(source, nullptr);
    std::unique_ptr<TMetaRouteTree> tree = panel_->CandidateRoutes(*source);
    ASSERT_NE(tree, nullptr);
    const TMetaRouteTree* node = FindEnd(*tree, model_.IDA("Фирма", firm_attr));
    ASSERT_NE(node, nullptr) << firm_attr;
    panel_->ApplyChosenRoute(*source, *node);
  }
  static const TMetaRouteTree* FindEnd(const TMetaRouteTree& node, int32_t ida) {
    for (int32_t i = 1; i <= node.ChildCount(); ++i) {
      const TMetaRouteTree* child = node.Child(i);
      const auto* end = dynamic_cast<const TLastMetaRouteUnit*>(child->Unit());
      if (end != nullptr && node.Unit() != nullptr && end->IDA == ida && end->OutFunc == AtomEqual()) return child;
      if (end == nullptr)
        if (const TMetaRouteTree* found = FindEnd(*child, ida)) return found;
    }
    return nullptr;
  }

  TOMEmbedPropPanel* panel_ = nullptr;  // owned by the main window
};

TEST_F(EmbedPageTest, AnEmbeddingOfTwoElementsIsSetUpOneElementAtATime) {
  Start(2);
  TQXComboBox* combo = panel_->ElementCombo();
  ASSERT_EQ(combo->GetItems()->Count(), 2);
  EXPECT_TRUE(combo->Visible());
  EXPECT_EQ(dynamic_cast<TQXComboItem*>(combo->SelectedItem())->Data, 1);
  ASSERT_NE(panel_->ConnectionPath(), nullptr);
  EXPECT_EQ(static_cast<int32_t>(panel_->ConnectionPath()->StepAttr(1)), model_.IDA("Адрес", "Владелец"));
  EXPECT_EQ(panel_->ConnectionPath()->StepElement(1), 1);
  // The interface attributes only, an attribute with elements holding one item per element.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Улица = ", "Дом = ", "Индекс = ", "  Старый = ", "  Новый = "}));
  EXPECT_FALSE(panel_->ClearAction()->Enabled());
  EXPECT_TRUE(panel_->ChooseAction()->Enabled());

  SetSource("Улица", 0, "Название");
  const std::string name = GetEntityCaption(TOMAttrAddr::CreateFor(IDT("Фирма"), model_.IDA("Фирма", "Название"), 0).get());
  EXPECT_EQ(Rows()[0], "Улица = " + name);
  EXPECT_TRUE(panel_->ClearAction()->Enabled());

  // The second element: the tree shows that element's sources only.
  combo->SetItemIndex(1);
  EXPECT_EQ(panel_->ConnectionPath()->StepElement(1), 2);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Улица = ", "Дом = ", "Индекс = ", "  Старый = ", "  Новый = "}));
  SetSource("Дом", 0, "Оборот");
  const std::string turnover = GetEntityCaption(TOMAttrAddr::CreateFor(IDT("Фирма"), model_.IDA("Фирма", "Оборот"), 0).get());
  EXPECT_EQ(Rows()[1], "Дом = " + turnover);
  EXPECT_EQ(Rows()[0], "Улица = ");
  combo->SetItemIndex(0);
  EXPECT_EQ(Rows()[0], "Улица = " + name);
  EXPECT_EQ(Rows()[1], "Дом = ");
}

TEST_F(EmbedPageTest, TheCandidatesLeadThroughTheEmbeddingIntoItsOwnClass) {
  Start(2);
  panel_->Tree()->SetSelected(ItemOf("Улица", 0));
  std::unique_ptr<TVSourceRoute> source = panel_->NewSourceForSelected();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->ParamIndex(), 1);
  EXPECT_EQ(source->Entity()->FuncKind, 2);
  std::unique_ptr<TMetaRouteTree> tree = panel_->CandidateRoutes(*source);
  ASSERT_NE(tree, nullptr);
  ASSERT_GT(tree->ChildCount(), 0);
  const int32_t owner = model_.IDA("Адрес", "Владелец");
  for (int32_t i = 1; i <= tree->ChildCount(); ++i) {
    // Minimum depth 2: no route ends in the embedded class itself; every step goes through the
    // embedding's back end to the element set up.
    const auto* step = dynamic_cast<const TInterimMetaRouteUnit*>(tree->Child(i)->Unit());
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->IDA, owner);
    EXPECT_EQ(step->SetNumber, 1);
    EXPECT_TRUE(step->GetType == 0 || step->GetType == IDT("Фирма"));
  }
}

TEST_F(EmbedPageTest, AStoredSourceIsNotClearedAndTheModelStaysAsItWas) {
  Start(2);
  SetSource("Улица", 0, "Название");
  panel_->Tree()->SetSelected(ItemOf("Улица", 0));
  panel_->UpdateActions();
  ASSERT_TRUE(panel_->ClearAction()->Enabled());
  TAttr* street = OMGlobal()->TypeByID(IDT("Адрес"))->AttrByID(model_.IDA("Адрес", "Улица"))->Decl;
  const int32_t sockets = street->SocketCount();
  std::string error;
  try {
    panel_->ClearAction()->Execute();
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error,
            "Сейчас нельзя удалять уже созданные источники.\rНадо придумать как блокировать источники в карте подключений.");
  EXPECT_EQ(GetMetaStructAlteration()->AlterationDeep(), 0);
  street = OMGlobal()->TypeByID(IDT("Адрес"))->AttrByID(model_.IDA("Адрес", "Улица"))->Decl;
  EXPECT_EQ(street->SocketCount(), sockets);
  EXPECT_NE(TOMEmbedPropPanel::SourceText(ItemOf("Улица", 0)), "");
  // An attribute without a source has nothing to clear; choosing a second source where one is
  // stored is refused the same way.
  panel_->Tree()->SetSelected(ItemOf("Дом", 0));
  EXPECT_FALSE(panel_->ClearAction()->Enabled());
  panel_->Tree()->SetSelected(ItemOf("Улица", 0));
  std::unique_ptr<TVSourceRoute> source = panel_->NewSourceForSelected();
  std::unique_ptr<TMetaRouteTree> tree = panel_->CandidateRoutes(*source);
  EXPECT_THROW(panel_->ApplyChosenRoute(*source, *FindEnd(*tree, model_.IDA("Фирма", "Название"))), std::exception);
  EXPECT_EQ(GetMetaStructAlteration()->AlterationDeep(), 0);
}

TEST_F(EmbedPageTest, AStoredSourceIsReadBackFromItsSocketAndDeletedThroughIt) {
  Start(2);
  SetSource("Улица", 0, "Название");
  auto street = TOMAttrAddr::CreateFor(IDT("Адрес"), model_.IDA("Адрес", "Улица"), 0);
  std::vector<TOMSocket*> sockets = panel_->ConnectionSockets(*street);
  ASSERT_EQ(sockets.size(), 1u);
  TVSourceRoute stored;
  stored.CreateFromSocket(*sockets.front()->ToStableAddr());
  EXPECT_FALSE(stored.IsNew());
  ASSERT_NE(stored.MainRoute(), nullptr);
  EXPECT_EQ(stored.Text(), "Src:" + MetaRouteText(model_.Type("Адрес"), stored.MainRoute()));
  EXPECT_NE(stored.Text().find("Название"), std::string::npos);
  stored.Delete();
  EXPECT_EQ(GetMetaStructAlteration()->AlterationDeep(), 0);
  EXPECT_TRUE(panel_->ConnectionSockets(*street).empty());
  panel_->FillTree();
  EXPECT_EQ(Rows()[0], "Улица = ");
}

TEST_F(EmbedPageTest, AnElementAddressHidesTheElementRow) {
  Start(3);
  panel_->SetAttrAddr(TOMAttrAddr::CreateFor(IDT("Фирма"), model_.IDA("Фирма", "Адрес"), 3));
  ASSERT_TRUE(panel_->LoadValues());
  EXPECT_FALSE(panel_->ElementCombo()->Visible());
  EXPECT_EQ(panel_->ConnectionPath()->StepElement(1), 3);
  EXPECT_EQ(Rows().size(), 5u);
}

TEST_F(EmbedPageTest, ThePageOfAThreeElementEmbeddingWithTwoSources) {
  Start(3);
  EXPECT_EQ(panel_->ElementCombo()->GetItems()->Count(), 3);
  SetSource("Улица", 0, "Название");
  SetSource("Дом", 0, "Оборот");
  panel_->Tree()->SetSelected(ItemOf("Улица", 0));
  panel_->UpdateActions();
  EXPECT_TRUE(SaveWindowScreenshot(panel_, TestOutputDir() + "/embed_page.png"));
}

}  // namespace
}  // namespace qx::test
