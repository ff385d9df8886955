// The choice of the class of a new object in a local designer session: when a question is needed,
// what the dialog offers, which item it opens on, and what Cancel answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/images/qx_image.h"
#include "controls/tests/form_fixture.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_icons.h"
#include "forms/core/successor_dialog.h"
#include "forms/tests/form_session.h"
#include "model/om/om_entities.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {
namespace {

// Товар: Еда (Хлеб, Молоко), Одежда; Короб: Ящик; Узел: Ветвь (Лист); Камень.
class SuccessorDialogTest : public FormSessionFixture {
protected:
  void SetUp() override {
    FormSessionFixture::SetUp();
    StartDesigner();
    TModelTables tables;
    tables.Classes = {{"Товар"}, {"Еда", "Товар"},   {"Хлеб", "Еда"},  {"Молоко", "Еда"}, {"Одежда", "Товар"},
                      {"Короб"}, {"Ящик", "Короб"}, {"Узел"},          {"Ветвь", "Узел"}, {"Лист", "Ветвь"},
                      {"Камень"}};
    model_.Build(tables, {});
    later_ = new TLater(app_->MainForm());
    later_->SetBounds(0, 0, 1, 1);
    later_->SetParent(app_->MainForm());
  }
  TOMType* Type(const std::string& name) { return OMGlobal()->TypeByID(model_.Type(name)->IDT); }
  std::unique_ptr<TOMTypeAddr> Addr(const std::string& name) {
    return std::unique_ptr<TOMTypeAddr>(static_cast<TOMTypeAddr*>(Type(name)->Address()->Clone().release()));
  }
  static std::string Name(TOMType* type) { return type != nullptr ? type->Decl->Name : "<nil>"; }
  // The running successor dialog; nil when none runs.
  static TQuerySuccessorDialog* Running() {
    TWinControl* window = MainWindow();
    for (int i = 0; window != nullptr && i < window->ControlCount(); ++i)
      if (auto* dialog = dynamic_cast<TQuerySuccessorDialog*>(window->Controls(i)); dialog != nullptr && dialog->Modal())
        return dialog;
    return nullptr;
  }
  // The dialog's items and selection as "a b [c]", then its end with the result (1 Ok, 2 Cancel),
  // choosing the named item first when given.
  void AnswerLater(int32_t result, const std::string& choose = {}) {
    later_->Run([this, result, choose] {
      TQuerySuccessorDialog* dialog = Running();
      if (dialog == nullptr) return;
      shown_.clear();
      TQXTree* tree = dialog->Tree();
      for (int32_t i = 0; i < tree->Items()->Count(); ++i) {
        auto* item = static_cast<TQXTreeItem*>(tree->Items()->GetItem(i));
        const bool selected = tree->GetSelected() == item;
        shown_ += (shown_.empty() ? "" : " ") + (selected ? "[" + item->Caption() + "]" : item->Caption());
        if (item->Caption() == choose) tree->SetSelected(item);
      }
      if (result == 1)
        dialog->OkAction()->Execute();
      else
        dialog->SetModalResult(result);
    });
  }

  TModelFixture model_;
  TLater* later_ = nullptr;  // owned by the main window
  std::string shown_;
};

TEST_F(SuccessorDialogTest, NoQuestionWhenAtMostOneClassCanBeOffered) {
  std::unique_ptr<TOMTypeAddr> leaf = Addr("Лист");
  std::unique_ptr<TOMTypeAddr> hleb = Addr("Хлеб"), moloko = Addr("Молоко"), odezhda = Addr("Одежда"),
                               eda = Addr("Еда");
  const std::vector<const TOMTypeAddr*> only_leaf = {leaf.get()};
  const std::vector<const TOMTypeAddr*> every_good = {hleb.get(), moloko.get(), odezhda.get(), eda.get()};
  struct Case {
    const char* what;
    const char* type;
    const std::vector<const TOMTypeAddr*>* excluded;
    const char* answer;
  } cases[] = {
      {"no descendants", "Камень", nullptr, "Камень"},
      {"one descendant", "Короб", nullptr, "Ящик"},
      {"one allowed descendant, an intermediate one", "Узел", &only_leaf, "Ветвь"},
      {"every descendant excluded", "Товар", &every_good, "Товар"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Name(ChooseSuccessor(nullptr, Type(c.type), c.excluded)), c.answer);
    EXPECT_EQ(Running(), nullptr);
  }
}

TEST_F(SuccessorDialogTest, TheDialogOffersLeavesOnlyAndOpensOnTheLastChoiceWhileItIsOffered) {
  // First time: the leaves in depth-first order, the first selected; Молоко chosen.
  AnswerLater(1, "Молоко");
  EXPECT_EQ(Name(ChooseSuccessor(nullptr, Type("Товар"), nullptr)), "Молоко");
  EXPECT_EQ(shown_, "[Хлеб] Молоко Одежда") << "intermediate Еда is never offered";
  // Next time it opens on Молоко.
  AnswerLater(1);
  EXPECT_EQ(Name(ChooseSuccessor(nullptr, Type("Товар"), nullptr)), "Молоко");
  EXPECT_EQ(shown_, "Хлеб [Молоко] Одежда");
  // Молоко excluded: the first item again.
  std::unique_ptr<TOMTypeAddr> moloko = Addr("Молоко");
  const std::vector<const TOMTypeAddr*> excluded = {moloko.get()};
  AnswerLater(1);
  EXPECT_EQ(Name(ChooseSuccessor(nullptr, Type("Товар"), &excluded)), "Хлеб");
  EXPECT_EQ(shown_, "[Хлеб] Одежда");
}

// Each item shows its class's icon, the caption the base class's icon marked as new, and the
// tree's menu holds the one command "Выбрать".
TEST_F(SuccessorDialogTest, ItemsAndTheCaptionShowIconsAndTheTreeHasItsMenu) {
  int32_t item_parts = -1, caption_parts = -1, menu_items = -1;
  bool menu_runs_ok = false;
  later_->Run([&] {
    TQuerySuccessorDialog* dialog = Running();
    if (dialog == nullptr) return;
    auto* item = static_cast<TQXTreeItem*>(dialog->Tree()->Items()->GetItem(0));
    TQXImage* image = item->GetImageContainer() != nullptr ? item->GetImageContainer()->Image() : nullptr;
    item_parts = image != nullptr ? image->PartCount() : 0;
    TQXImage* caption = dialog->GetIconContainer()->Image();
    caption_parts = caption != nullptr ? caption->PartCount() : 0;
    menu_items = dialog->TreeMenu()->Items()->Count();
    menu_runs_ok = menu_items == 1 && dialog->TreeMenu()->Items()->Items(0)->Action() == dialog->OkAction();
    dialog->SetModalResult(2);
  });
  EXPECT_EQ(ChooseSuccessor(nullptr, Type("Товар"), nullptr), nullptr);
  const int32_t class_icon = TypeIcon(*Type("Хлеб"))->PartCount();
  EXPECT_EQ(item_parts, class_icon) << "the leaf's own icon";
  EXPECT_EQ(caption_parts, TypeIcon(*Type("Товар"))->PartCount() + 1) << "the base class's icon and the mark";
  EXPECT_EQ(menu_items, 1);
  EXPECT_TRUE(menu_runs_ok);
}

TEST_F(SuccessorDialogTest, CancelOrClosingAnswersNil) {
  for (int32_t result : {2, 3}) {
    SCOPED_TRACE(result);
    AnswerLater(result);
    EXPECT_EQ(ChooseSuccessor(nullptr, Type("Товар"), nullptr), nullptr);
    EXPECT_EQ(Running(), nullptr);
  }
}

}  // namespace
}  // namespace qx::test
