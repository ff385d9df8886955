// The value-source page of an input field inside its property dialog: the kinds offered and the
// current one, the change of kind answered both ways, the kind's own page and its life across
// Apply, the switch of the source's actions, and a picture of the dialog on that page.
#include "formdesigner/placing/value_source_page.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/widgets/combo_box.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tabs.h"
#include "controls/widgets/tree_items.h"
#include "formdesigner/tests/entity_prop_dialog_fixture.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/calc_source.h"
#include "forms/fields/data_field.h"
#include "forms/fields/data_part.h"
#include "forms/fields/data_part_pages.h"
#include "runtime/core/class_registries.h"

namespace qx::test {
namespace {

// Drives the value-source page through the property dialog of a placed input field and compares
// what the page shows with the field's data part. SetUp gives the field an attribute source before
// the dialog is built, so the page loads with a kind already chosen. The tests act through the
// page's own controls, while box_ answers the question about the change of kind and counts how
// often it was shown. page_ points into dialog_, so it is of no use once the dialog is reset.
class ValueSourcePageTest : public EntityPropDialogFixture {
protected:
  void RegisterPlugins() override {
    // The base registers first, then the list kind is added; the tests expect the kind box to
    // offer it after the attribute kind.
    EntityPropDialogFixture::RegisterPlugins();
    ListValuePartInitialize();
  }
  void SetUp() override {
    EntityPropDialogFixture::SetUp();
    field_ = Place<TDEditField>(form_);
    std::unique_ptr<TCustomDataPart> part = TCustomDataPart::CreateOfClass(TDPAttr::StaticClass());
    // The cast holds because the part was asked for by this very class. The address is set while
    // the test still owns the part, before the field takes it over.
    static_cast<TDPAttr*>(part.get())
        ->SetAttrAddr(TOMAttrAddr::CreateFor(model_.Type("Товар")->IDT, model_.IDA("Товар", "Имя"), 0));
    field_->SetDataPart(std::move(part));
    dialog_ = DialogOf(field_);
    // Prepares the dialog without making it visible; only the picture test shows it.
    dialog_->BeforeShow();
    page_ = PageOf<TSEDataPartPropPanel>(*dialog_);
    // A fatal failure in SetUp keeps the test body from running, so the tests use page_ without
    // checking it again.
    ASSERT_NE(page_, nullptr);
  }
  void TearDown() override {
    // The dialog works on field_, which stands on the base fixture's form, so it goes before the
    // base takes down what it holds.
    dialog_.reset();
    EntityPropDialogFixture::TearDown();
  }

  // Looks the part up at each call and gives null once the field's source is of another kind.
  TDPAttr* Attr() const { return dynamic_cast<TDPAttr*>(field_->DataPart()); }
  // The kind box's choice of the kind with the caption, the question answered (6 Yes, 7 No).
  void ChooseKind(const std::string& caption, int32_t answer) {
    box_.Result = answer;
    // Queued before the index changes, because the change itself raises the question and the
    // callers check its outcome as soon as ChooseKind returns.
    later_->Run([this] { box_.Answer(); });
    TQXComboBox* box = page_->KindBox();
    for (int32_t i = 0; i < box->GetItems()->Count(); ++i)
      if (auto* item = dynamic_cast<TQXTreeItem*>(box->GetItems()->GetItem(i)); item->Caption() == caption) {
        box->SetItemIndex(i);
        return;
      }
    ADD_FAILURE() << "no kind " << caption;
  }
  std::string ShownKind() const { return page_->KindBox()->Text()->Text(); }
  // Per action row: the mark's image and the caption.
  std::vector<std::string> ActionRows() const {
    // Reads what the tree holds, mark in column 0 and caption in column 1, joined as "checkbox#1
    // caption" so that the rows compare directly with RowsOf.
    std::vector<std::string> rows;
    TQXTree* tree = page_->ActionTree();
    for (int32_t i = 0; i < tree->Items()->Count(); ++i) {
      TQXCustomTreeItem* item = tree->Items()->GetItem(i);
      auto* mark = dynamic_cast<TQXItemValue*>(item->GetValue(0));
      auto* caption = dynamic_cast<TQXItemValue*>(item->GetValue(1));
      rows.push_back(mark->GetImageContainer(0)->ImageName() + " " + caption->GetTextContainer()->Text());
    }
    return rows;
  }
  static std::vector<std::string> RowsOf(TCustomDataPart* part) {
    // The expected rows, built from the part itself in the format of ActionRows; comparing the two
    // checks order, captions and marks at once.
    std::vector<std::string> rows;
    for (int32_t i = 0; i < part->Actions()->Count(); ++i) {
      auto* action = dynamic_cast<TDPAction*>(part->Actions()->GetAction(i));
      rows.push_back(std::string(action->Selected() ? "checkbox#1" : "checkbox#0") + " " + action->Caption());
    }
    return rows;
  }
  // Controls hosted by the "Свойства" tab.
  int32_t PropsTabControls() const { return page_->PropsTab()->ControlCount(); }

  TDEditField* field_ = nullptr;
  std::unique_ptr<TSEPropDialog> dialog_;
  TSEDataPartPropPanel* page_ = nullptr;
  TBoxAnswer box_;
};

TEST_F(ValueSourcePageTest, TheFieldListsThePageAndItShowsTheRegisteredKindsTheCurrentOneItsPageAndActions) {
  EXPECT_EQ(PageClasses(*dialog_),
            (std::vector<TClass>{TDEditPropPanel::StaticClass(), TSEDataPartPropPanel::StaticClass(),
                                 TSEDSPropPanel::StaticClass(), TDataFieldNotifyPropPanel::StaticClass()}));
  EXPECT_EQ(page_->Caption, "Метод получения данных");
  std::vector<std::string> kinds;
  for (int32_t i = 0; i < DataPartClasses()->Count(); ++i) {
    std::string caption;
    TCustomDataPart::KindCaptionOf(DataPartClasses()->GetClass(i), caption);
    kinds.push_back(caption);
  }
  std::vector<std::string> offered;
  for (int32_t i = 0; i < page_->KindBox()->GetItems()->Count(); ++i)
    offered.push_back(dynamic_cast<TQXTreeItem*>(page_->KindBox()->GetItems()->GetItem(i))->Caption());
  // The first comparison ties the box to the registry's order, the second pins the registry's
  // content, so a kind newly registered for this fixture must be added to the literal list.
  EXPECT_EQ(offered, kinds);
  EXPECT_EQ(offered, (std::vector<std::string>{"Атрибут", "Значение из списка"}));
  EXPECT_EQ(ShownKind(), "Атрибут");
  ASSERT_NE(dynamic_cast<TDPAttrPropPanel*>(page_->InnerPage()), nullptr);
  EXPECT_EQ(page_->InnerPage()->DataPart(), Attr());
  EXPECT_EQ(ActionRows(), RowsOf(Attr()));
  EXPECT_GT(ActionRows().size(), 1u);
  EXPECT_FALSE(page_->ToggleAction()->Enabled()) << "no action selected";
  EXPECT_EQ(box_.Shown, 0) << "loading asks nothing";
}

TEST_F(ValueSourcePageTest, ChangingTheKindAsksAndNoKeepsTheSourceWhileYesReplacesItAtOnce) {
  TDPAttr* old_part = Attr();
  // Gives the old source a setting to recognise, so that after No its content is checked as well
  // as its pointer.
  old_part->SetEditMode(dpemAlwaysOff);
  const std::vector<std::string> old_rows = ActionRows();
  struct Case {
    const char* name;
    int32_t answer;
    bool replaced;
  } cases[] = {{"No", 7, false}, {"Yes", 6, true}};
  // No has to come first: it leaves the old source in place for Yes to replace, and old_part is
  // compared only while that source still lives.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter runs on through the whole test, so each case checks a step of one: 0 to 1 for
    // No, 1 to 2 for Yes.
    const int asked = box_.Shown;
    ChooseKind("Значение из списка", c.answer);
    EXPECT_EQ(box_.Shown, asked + 1);
    EXPECT_EQ(box_.Caption, "Изменение");
    EXPECT_EQ(box_.Text, "Изменение типа получателя приведет \rк потере настроек текущего.\r\rПродолжить ?");
    if (!c.replaced) {
      EXPECT_EQ(field_->DataPart(), old_part);
      EXPECT_EQ(Attr()->EditMode(), dpemAlwaysOff) << "the old settings kept";
      EXPECT_EQ(ShownKind(), "Атрибут");
      EXPECT_EQ(page_->InnerPage()->DataPart(), old_part);
      EXPECT_EQ(ActionRows(), old_rows);
    } else {
      auto* fresh = dynamic_cast<TDPListValue*>(field_->DataPart());
      ASSERT_NE(fresh, nullptr);
      // The test sets no data source on the new part, so the change of kind must have supplied the
      // form's own.
      EXPECT_EQ(fresh->DataSource(), form_->DataSource());
      EXPECT_EQ(ShownKind(), "Значение из списка");
      // A kind without a page leaves "Свойства" empty; the list shows the new source's actions.
      EXPECT_EQ(page_->InnerPage(), nullptr);
      EXPECT_EQ(PropsTabControls(), 0);
      EXPECT_EQ(ActionRows(), RowsOf(fresh));
    }
  }
  // The dialog left without applying does not bring the old source back.
  dialog_.reset();
  // The replacement happened on answering Yes, without Apply. Only field_ is read here, since
  // page_ went with the dialog.
  EXPECT_NE(dynamic_cast<TDPListValue*>(field_->DataPart()), nullptr);
}

TEST_F(ValueSourcePageTest, ToggleFlipsTheSelectedActionAtOnce) {
  TQXTree* tree = page_->ActionTree();
  ASSERT_GT(tree->Items()->Count(), 1);
  auto* action = dynamic_cast<TDPAction*>(Attr()->Actions()->GetAction(1));
  const bool before = action->Selected();
  tree->SetSelected(tree->Items()->GetItem(1));
  EXPECT_TRUE(page_->ToggleAction()->Enabled());
  // Two runs cover both directions whatever the action starts with: a selected one goes to false,
  // then back to true.
  for (bool expected : {!before, before}) {
    page_->ToggleAction()->Execute();
    EXPECT_EQ(action->Selected(), expected);
    EXPECT_EQ(ActionRows(), RowsOf(Attr()));
  }
  tree->SetSelected(nullptr);
  EXPECT_FALSE(page_->ToggleAction()->Enabled());
}

TEST_F(ValueSourcePageTest, ApplyingAppliesTheKindsPageAndFreesItUntilThePageLoadsAgain) {
  ASSERT_NE(page_->InnerPage(), nullptr);
  EXPECT_EQ(PropsTabControls(), 1);
  auto* attr_page = dynamic_cast<TDPAttrPropPanel*>(page_->InnerPage());
  ASSERT_NE(attr_page, nullptr);
  // With editing and selecting both disallowed, the page is expected to write dpemAlwaysOff.
  attr_page->AllowEditBox()->SetChecked(false);
  attr_page->AllowSelectBox()->SetChecked(false);
  ASSERT_TRUE(dialog_->Apply());
  EXPECT_EQ(Attr()->EditMode(), dpemAlwaysOff) << "the kind's page applied";
  EXPECT_EQ(page_->InnerPage(), nullptr);
  EXPECT_EQ(PropsTabControls(), 0);
  // Apply freed the page behind attr_page, so the new one is fetched through InnerPage() again. It
  // must show the applied mode, not the boxes' starting state.
  page_->LoadValues();
  ASSERT_NE(page_->InnerPage(), nullptr);
  EXPECT_EQ(page_->InnerPage()->DataPart(), Attr());
  EXPECT_FALSE(dynamic_cast<TDPAttrPropPanel*>(page_->InnerPage())->AllowEditBox()->Checked());
}

TEST_F(ValueSourcePageTest, PictureOfTheInputFieldsDialogOnTheValueSourcePage) {
  dialog_->SetBounds(20, 20, 640, 460);
  dialog_->SetVisible(true);
  TQXTreePageControl* pages = dialog_->PageControl();
  // The page is chosen in the tree first, then ShowCurrentPage brings the selected one up.
  pages->Tree()->SetSelected(TQXTreePageControl::PageItem(page_));
  pages->ShowCurrentPage();
  Picture(dialog_.get(), "entity_prop_value_source.png");
  page_->Tabs()->SetTabIndex(1);
  // A row is selected so that the picture shows the toggle action enabled.
  page_->ActionTree()->SetSelected(page_->ActionTree()->Items()->GetItem(0));
  Picture(dialog_.get(), "entity_prop_value_source_actions.png");
  pages->Tree()->SetSelected(TQXTreePageControl::PageItem(PageOf<TSEDSPropPanel>(*dialog_)));
  pages->ShowCurrentPage();
  Picture(dialog_.get(), "entity_prop_common.png");
}

}  // namespace
}  // namespace qx::test
