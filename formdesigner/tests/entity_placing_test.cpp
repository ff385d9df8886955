// Placing attributes as entities: which views suit an attribute and in which order, what each view
// makes (a field with its value source, a class panel, a grid, a report table with its three
// panels, a text list, each over its own source linked through the attribute), the refusals and
// errors, the command on the form with several attributes at once, and what the mapper offers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formdesigner/placing/value_source_page.h"
#include "formdesigner/tests/place_fixture.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/data_fields.h"
#include "forms/fields/ref_fields.h"
#include "foundation/cells/errors.h"
#include "model/declared/functional_base.h"
#include "reports/controls/report_item.h"
#include "runtime/datasource/data_source.h"

namespace qx::test {
namespace {

using Names = std::vector<std::string>;

// A view of the tests: accepts everything, placeable anywhere, of a fixed priority.
class TFixedView : public TPlaceAttrView {
public:
  // The caption is all that tells one of these views from another, since the ordering test
  // compares captions alone.
  TFixedView(std::string caption, int32_t priority) : caption_(std::move(caption)), priority_(priority) {}
  void GetCaption(std::string& text) override { text = caption_; }
  void GetImageName(std::string& text) override { text.clear(); }
  bool AcceptsValue(const TFieldValueInfo&) override { return true; }
  bool CanPlaceIn(TCustomScenarioEntity*) override { return true; }
  // Makes nothing: the ordering test asks which views apply and in what order, and creates no
  // entity through them.
  TScenarioEntity* CreateEntity(const TPlaceAttrParams&) override { return nullptr; }
  // A smaller number puts the view earlier in the result.
  int32_t GetPriority() override { return priority_; }

private:
  std::string caption_;
  int32_t priority_;
};

class EntityPlacingTest : public PlaceFixture {};

// Turns the outcome of a call into text, so that a test can compare the exact message and a
// missing error shows up as a readable mismatch instead of ending the test. An exception not
// derived from std::exception passes through and fails the test by itself.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  // Reached when the call returned normally; tests that expect an error of whatever text compare
  // against this marker.
  return "<none>";
}

// Each attribute is tried on the form of its own class. The whole list of captions is compared, so
// a view too many, a missing one and a wrong order all fail.
TEST_F(EntityPlacingTest, EachAttributeGetsTheViewsThatSuitItByPriority) {
  TDesignForm* client_form = OpenForm(*client_form_addr_);
  TDesignForm* firm_form = OpenForm(*firm_form_addr_);
  TPlaceViews views = StandardPlaceViews();
  struct TCase {
    const char* cls;
    const char* attr;
    // 0 means the attribute as a whole, a positive number picks one element of an array attribute.
    int32_t elem;
    TCustomScenarioEntity* target;
    Names expected;
  };
  // The phone is an array, so it is asked for by element 2 and then suits a text field like a
  // plain string. The reference swaps the text field for a class button and adds the class panel;
  // the backward end, being a list, gets the grid on top of these.
  const TCase cases[] = {
      {"Клиент", "Имя", 0, client_form, {"Текстовое поле", "Кнопка действия"}},
      {"Клиент", "Родился", 0, client_form, {"Текстовое поле", "Кнопка действия"}},
      {"Клиент", "Телефон", 2, client_form, {"Текстовое поле", "Кнопка действия"}},
      {"Клиент", "Фирма", 0, client_form, {"Кнопка класса", "Кнопка действия", "Панель класса"}},
      {"Фирма", "Клиенты", 0, firm_form, {"Кнопка класса", "Кнопка действия", "Панель класса", "Таблица"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + "." + c.attr);
    EXPECT_EQ(Captions(ApplicableViews(views, Attr(c.cls, c.attr), c.elem, c.target, 0)), c.expected);
  }
}

// Views that tie must not swap places, or the first view, which is the one several attributes are
// placed with, would depend on the sort.
TEST_F(EntityPlacingTest, ViewsOfEqualPriorityKeepTheOrderTheyWereListedIn) {
  TDesignForm* form = OpenForm(*client_form_addr_);
  TPlaceViews views;
  // The first pair is spelled out to give the braced list its element type; the other braces
  // convert to it. The captions are out of alphabetical order by priority, so neither the listing
  // order nor a sort by caption would pass.
  for (auto [caption, priority] : {std::pair{"b", 2}, {"a", 1}, {"c", 2}, {"d", 0}, {"e", 2}, {"f", 1}})
    views.push_back(std::make_unique<TFixedView>(caption, priority));
  // Priority 0 gives d, priority 1 gives a and f, priority 2 gives b, c and e, each group in the
  // order it was added.
  EXPECT_EQ(Captions(ApplicableViews(views, Attr("Клиент", "Имя"), 0, form, 0)), (Names{"d", "a", "f", "b", "c", "e"}));
}

// Covers the edges of the element number: an element asked of a single value, an array asked for
// as a whole, and one element of it. The last check is a reference, whose value information must
// still carry an atom class.
TEST_F(EntityPlacingTest, AnElementOfANonArrayAndAnAttributeWithoutAnAtomClass) {
  TDesignForm* form = OpenForm(*client_form_addr_);
  TPlaceViews views = StandardPlaceViews();
  // Asking for element 1 of a single value raises an error; an empty list of views would hide the
  // wrong request.
  EXPECT_EQ(ErrorOf([&] { ApplicableViews(views, Attr("Клиент", "Имя"), 1, form, 0); }), kElementOfNonArrayError);
  // The whole array is no single value: no text field shows it.
  EXPECT_EQ(Captions(ApplicableViews(views, Attr("Клиент", "Телефон"), 0, form, 0)), (Names{"Кнопка действия"}));
  // The same attribute that suits no text field as a whole is described here by its element 3, and
  // the 0x80 bit of Physic has to be clear for it.
  const TFieldValueInfo element = AttrValueInfo(Attr("Клиент", "Телефон"), 3, 0);
  EXPECT_EQ(element.Physic & 0x80, 0) << "one element is one value";
  // For a reference the atom class is expected to be the general class one.
  EXPECT_EQ(AttrValueInfo(Attr("Клиент", "Фирма"), 0, 0).AtomClass, TAtomDataAddr::Class());
}

// The view is called directly, without the wizard, so what is checked is the field as CreateEntity
// hands it back: parent, source, value source and visual.
TEST_F(EntityPlacingTest, AFieldGetsItsValueSourceAndOnlyADateSelectsTheDate) {
  TDesignForm* form = OpenForm(*client_form_addr_);
  struct TCase {
    const char* attr;
    bool select_date;
  };
  // The date comes first and the string and the sum after it, so the switch must depend on the
  // attribute and not simply stay on.
  const TCase cases[] = {{"Родился", true}, {"Имя", false}, {"Сумма", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.attr);
    // The address belongs to this iteration and params borrows it by raw pointer; it is gone when
    // the iteration ends, while the field stays on the form.
    std::unique_ptr<TOMAttrAddr> addr = AttrAddr("Клиент", c.attr);
    // One view class serves several field classes: the class to create is given here, and the
    // reference test passes TDRefButton to the same view.
    TDFView view(TDEditField::StaticClass());
    TPlaceAttrParams params;
    params.DataSource = form->DataSource();
    params.Parent = form;
    params.AttrAddr = addr.get();
    auto* field = dynamic_cast<TDEditField*>(view.CreateEntity(params));
    // The cast also checks the class made. A fatal check is needed because the lines below use the
    // pointer.
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->Parent(), form);
    EXPECT_EQ(field->DataSource(), form->DataSource());
    auto* part = dynamic_cast<TDPAttr*>(field->DataPart());
    ASSERT_NE(part, nullptr);
    // Together with the next check this shows a real copy: equal in content but another object. A
    // part that kept the caller's pointer would point at freed memory after this iteration.
    EXPECT_TRUE(TOMTreeManager::SameAddr(part->AttrAddr(), addr.get()));
    EXPECT_NE(part->AttrAddr(), addr.get()) << "a copy";
    // The action has to exist for each attribute, as its result is used unchecked; what differs is
    // whether it is selected, which is expected for the birth date alone.
    EXPECT_EQ(part->Action("SelectDate")->Selected(), c.select_date);
    EXPECT_NE(field->GetVisual(), nullptr);
  }
}

// The same parameters are used twice, first without a refined class and then with one, so the
// difference between the two buttons comes from RefinedClass alone.
TEST_F(EntityPlacingTest, AReferenceFieldTakesTheRefinedClass) {
  TDesignForm* form = OpenForm(*client_form_addr_);
  std::unique_ptr<TOMAttrAddr> addr = AttrAddr("Клиент", "Фирма");
  TDFView view(TDRefButton::StaticClass());
  TPlaceAttrParams params;
  params.DataSource = form->DataSource();
  params.Parent = form;
  params.AttrAddr = addr.get();
  auto* plain = dynamic_cast<TDRefButton*>(view.CreateEntity(params));
  ASSERT_NE(plain, nullptr);
  // Without a refinement the button stores no class of its own.
  EXPECT_EQ(plain->SuccTypeAddr(), nullptr);
  params.RefinedClass = Class("Банк");
  auto* refined = dynamic_cast<TDRefButton*>(view.CreateEntity(params));
  ASSERT_NE(refined, nullptr);
  ASSERT_NE(refined->SuccTypeAddr(), nullptr);
  // Types are compared by their IDT, because the button may hold an address object of its own.
  EXPECT_EQ(refined->SuccTypeAddr()->IDT, model_.Type("Банк")->IDT);
}

// Runs the class panel and the grid through the same checks, since both must build a source of
// their own and tie it to the form's source.
TEST_F(EntityPlacingTest, PanelsAndGridsGetAnOwnSourceLinkedThroughTheAttribute) {
  TDesignForm* client_form = OpenForm(*client_form_addr_);
  TDesignForm* firm_form = OpenForm(*firm_form_addr_);
  struct TCase {
    const char* name;
    TDesignForm* form;
    const char* attr;
    // Null leaves the class the attribute itself refers to.
    TOMType* refined;
    // A function and not a view pointer, so that each row can name the view object it uses.
    std::function<TScenarioEntity*(const TPlaceAttrParams&)> create;
    const char* entity_class;
    const char* source_class;
    bool is_list;
  };
  // Both views are declared before the table because its lambdas hold them by reference.
  TDFClassPanel panel;
  TDFGrid grid;
  const TCase cases[] = {
      {"panel over a reference", client_form, "Фирма", nullptr,
       [&](const TPlaceAttrParams& p) { return panel.CreateEntity(p); }, "TDecorPanel", "Фирма", false},
      {"panel over a refined reference", client_form, "Фирма", Class("Банк"),
       [&](const TPlaceAttrParams& p) { return panel.CreateEntity(p); }, "TDecorPanel", "Банк", false},
      {"panel over a backward end", firm_form, "Клиенты", nullptr,
       [&](const TPlaceAttrParams& p) { return panel.CreateEntity(p); }, "TDecorPanel", "Клиент", true},
      {"grid over a list", firm_form, "Клиенты", nullptr,
       [&](const TPlaceAttrParams& p) { return grid.CreateEntity(p); }, "TDGrid", "Клиент", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The address needs the class that owns the attribute, which follows from the form in the row.
    const char* owner = c.form == client_form ? "Клиент" : "Фирма";
    std::unique_ptr<TOMAttrAddr> addr = AttrAddr(owner, c.attr);
    TPlaceAttrParams params;
    params.DataSource = c.form->DataSource();
    params.Parent = c.form;
    params.AttrAddr = addr.get();
    params.RefinedClass = c.refined;
    TScenarioEntity* entity = c.create(params);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->ClassName(), c.entity_class);
    EXPECT_EQ(entity->Parent(), c.form);
    TCustomDataSource* source = entity->DataSource();
    ASSERT_NE(source, nullptr);
    // An own source is required: sharing the form's would show the form's object instead of the
    // one the attribute leads to.
    EXPECT_NE(source, c.form->DataSource());
    // The refined class wins over the declared one: the reference to "Фирма" refined by "Банк"
    // gives a source of "Банк", the unrefined one a source of "Фирма".
    EXPECT_EQ(source->ClassAddr()->IDT, model_.Type(c.source_class)->IDT);
    // Whether the source is a list follows the attribute and not the view: the panel over a
    // reference gets a single object, the same panel over the backward end gets a list.
    EXPECT_EQ(source->IsList(), c.is_list);
    // Fatal, because the link is taken by index right after it.
    ASSERT_EQ(source->MasterLinks().Count(), 1);
    TDSLink* link = source->MasterLinks().Link(0);
    EXPECT_TRUE(link->IsStatic());
    // The link's master is the form's source, which is how the new source follows the form's
    // object.
    EXPECT_EQ(link->Master(), c.form->DataSource());
    EXPECT_NE(entity->GetVisual(), nullptr);
    // The source is one of the form's directory.
    std::unique_ptr<TDSList> listed = c.form->GetDataSources(false);
    // Entities of earlier rows stay on the shared forms and so do their sources, so the source is
    // looked up by pointer instead of counting.
    bool found = false;
    for (int i = 0; i < listed->Count(); ++i) found = found || listed->GetSource(i) == source;
    EXPECT_TRUE(found);
  }
}

// Builds the table on a report page placed in the form: the parent is the page, while the source
// still comes from the form.
TEST_F(EntityPlacingTest, AReportTableHasExactlyAHeaderALineAndAFooter) {
  TDesignForm* form = OpenForm(*firm_form_addr_);
  auto* page = static_cast<TReportPage*>(PlaceChildEntity(TReportPage::StaticClass(), form, nullptr));
  TPlaceViews views = StandardPlaceViews();
  // On a report page the same attribute that offers four views on the form offers the report table
  // alone.
  EXPECT_EQ(Captions(ApplicableViews(views, Attr("Фирма", "Клиенты"), 0, page, 0)), (Names{"Отчетная таблица"}));
  std::unique_ptr<TOMAttrAddr> addr = AttrAddr("Фирма", "Клиенты");
  TPlaceAttrParams params;
  params.DataSource = form->DataSource();
  params.Parent = page;
  params.AttrAddr = addr.get();
  // The view is a temporary that ends with this statement; the table belongs to the page and lives
  // on.
  auto* table = dynamic_cast<TReportTable*>(TDFReportGrid().CreateEntity(params));
  ASSERT_NE(table, nullptr);
  const TRect bounds = table->Item()->BoundsRect();
  // The height is the sum of the three panels checked below, 3 times 50.
  EXPECT_EQ(bounds.Bottom - bounds.Top, 150);
  EXPECT_EQ(bounds.Top, 0) << "the top-left corner kept";
  // An exact count, so that panels present from the start and panels added by the view cannot add
  // up to more than three; it also makes the indexes of the loop valid.
  ASSERT_EQ(table->GetChildCount(), 3);
  // The order of the children matters as well as their types: header, then line, then footer.
  const TReportPanelType types[] = {rptHeader, rptLine, rptFooter};
  for (int i = 0; i < 3; ++i) {
    auto* panel = dynamic_cast<TReportPanel*>(table->GetChild(i));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->PanelType(), types[i]);
    const TRect r = panel->Item()->BoundsRect();
    EXPECT_EQ(r.Bottom - r.Top, 50) << i;
  }
  ASSERT_NE(table->DataSource(), nullptr);
  EXPECT_TRUE(table->DataSource()->IsList());
  // The table lists the class at the other end of the attribute, not the firm that owns it.
  EXPECT_EQ(table->DataSource()->ClassAddr()->IDT, model_.Type("Клиент")->IDT);
  // Inside the table's data line a list goes again.
  EXPECT_EQ(Captions(ApplicableViews(views, Attr("Фирма", "Клиенты"), 0, table->FindPanel(rptLine), 0)),
            (Names{"Отчетная таблица"}));
}

// The text report is the third kind of target for the same list attribute: form, report page and
// text page each offer their own list view.
TEST_F(EntityPlacingTest, ATextReportTakesAVerticalList) {
  TDesignForm* form = OpenForm(*firm_form_addr_);
  auto* text_page = static_cast<TTextPageStandIn*>(PlaceChildEntity(TTextPageStandIn::StaticClass(), form, nullptr));
  TPlaceViews views = StandardPlaceViews();
  EXPECT_EQ(Captions(ApplicableViews(views, Attr("Фирма", "Клиенты"), 0, text_page, 0)), (Names{"Вертикальный список"}));
  std::unique_ptr<TOMAttrAddr> addr = AttrAddr("Фирма", "Клиенты");
  TPlaceAttrParams params;
  params.DataSource = form->DataSource();
  params.Parent = text_page;
  params.AttrAddr = addr.get();
  auto* list = dynamic_cast<TRepTextList*>(TDFRepTextVertTable().CreateEntity(params));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Parent(), text_page);
  EXPECT_EQ(list->GetContainerKind(), 3);
  ASSERT_NE(list->DataSource(), nullptr);
  EXPECT_TRUE(list->DataSource()->IsList());
  // As with the grid, the new source hangs on the form's source, although the parent is the page.
  EXPECT_EQ(list->DataSource()->MasterLinks().Link(0)->Master(), form->DataSource());
  // A registered class: a stored text report names it.
  TCustomScenarioEntity* by_name = TCustomScenarioEntity::CreateEntity("TRepTextList", nullptr);
  // Creating by name yields the base type, so the cast proves that the name leads to the right
  // class.
  EXPECT_NE(dynamic_cast<TRepTextList*>(by_name), nullptr);
  // Made without an owner, so the test has to free it.
  TCustomScenarioEntity::FreeEntity(by_name);
}

// Every row has valid parameters apart from OutFunc, so the refusal can come from nothing else.
// Besides the message, the parent's children and the form's sources must be as they were.
TEST_F(EntityPlacingTest, AListViewWithAnOutgoingFunctionalIsRefusedAndLeavesNothing) {
  TDesignForm* form = OpenForm(*firm_form_addr_);
  auto* page = static_cast<TReportPage*>(PlaceChildEntity(TReportPage::StaticClass(), form, nullptr));
  auto* text_page = static_cast<TTextPageStandIn*>(PlaceChildEntity(TTextPageStandIn::StaticClass(), form, nullptr));
  TDFClassPanel panel;
  TDFGrid grid;
  TDFReportGrid report_grid;
  TDFRepTextVertTable text_list;
  struct TCase {
    TPlaceAttrView* view;
    TScenarioEntity* parent;
    const char* error;
  };
  // The panel has its own message; the grid, the report table and the text list share one.
  const TCase cases[] = {{&panel, form, kPanelOutFuncRefusal},
                         {&grid, form, kGridOutFuncRefusal},
                         {&report_grid, page, kGridOutFuncRefusal},
                         {&text_list, text_page, kGridOutFuncRefusal}};
  std::unique_ptr<TOMAttrAddr> addr = AttrAddr("Фирма", "Клиенты");
  // Counted once before the loop and compared once after it, so a source left behind by whichever
  // view shows up.
  const int32_t sources = form->GetDataSources(false)->Count();
  for (const TCase& c : cases) {
    std::string caption;
    c.view->GetCaption(caption);
    SCOPED_TRACE(caption);
    // Counted for each parent: the form already holds the two pages, so its count does not start
    // at zero.
    const int32_t children = c.parent->GetChildCount();
    TPlaceAttrParams params;
    params.DataSource = form->DataSource();
    params.Parent = c.parent;
    params.AttrAddr = addr.get();
    // A nonzero value is what makes the views refuse.
    params.OutFunc = 1;
    EXPECT_EQ(ErrorOf([&] { c.view->CreateEntity(params); }), c.error);
    EXPECT_EQ(c.parent->GetChildCount(), children);
  }
  EXPECT_EQ(form->GetDataSources(false)->Count(), sources);
  // The loop compares with the constants and would pass whatever they said, so their wording is
  // fixed here letter by letter.
  EXPECT_EQ(std::string(kPanelOutFuncRefusal), "Создание панели с поддержкой функии выхода пока не поддерживается");
  EXPECT_EQ(std::string(kGridOutFuncRefusal), "Создание таблицы с поддержкой функии выхода пока не поддерживается");
}

// Here the failure comes from linking, not from an early refusal, so the grid and its source have
// to be taken back. Neither the child count nor the source count may change.
TEST_F(EntityPlacingTest, AFailedLinkFreesTheHalfBuiltGridAndItsSource) {
  TDesignForm* form = OpenForm(*firm_form_addr_);
  const int32_t sources = form->GetDataSources(false)->Count();
  std::unique_ptr<TOMAttrAddr> addr = AttrAddr("Фирма", "Клиенты");
  TPlaceAttrParams params;
  params.DataSource = nullptr;  // the link has no master
  params.Parent = form;
  params.AttrAddr = addr.get();
  // Any error will do; what counts is the state of the form afterwards.
  EXPECT_NE(ErrorOf([&] { TDFGrid().CreateEntity(params); }), "<none>");
  EXPECT_EQ(form->GetChildCount(), 0);
  EXPECT_EQ(form->GetDataSources(false)->Count(), sources);
}

// Goes through the whole command: the wizard's answer, one entity for each selected attribute, and
// their layout on the form.
TEST_F(EntityPlacingTest, SeveralAttributesEachGetTheirFirstViewLaidOutFromTheClickPoint) {
  TDesignForm* form = OpenForm(*client_form_addr_);
  std::unique_ptr<TOMAttrAddr> name = AttrAddr("Клиент", "Имя");
  std::unique_ptr<TOMAttrAddr> born = AttrAddr("Клиент", "Родился");
  std::unique_ptr<TOMAttrAddr> firm = AttrAddr("Клиент", "Фирма");
  // An element address, to see that the element number comes through the wizard into the placed
  // field.
  std::unique_ptr<TOMAttrAddr> phone = AttrAddr("Клиент", "Телефон", 2);
  // This callback answers in the user's place while the wizard runs; returning true accepts it.
  answer_ = [&](TOMDesignPlaceEntityDialog& wizard) {
    Select(wizard, {name.get(), born.get(), firm.get(), phone.get()});
    EXPECT_EQ(wizard.EntityTree()->GetSelectionCount(), 4);
    // With several attributes selected there is no common list of views to choose from, yet OK
    // stays enabled, because each attribute takes its own first view.
    EXPECT_TRUE(ListCaptions(wizard.FieldTypeList()).empty());
    EXPECT_TRUE(wizard.OkAction()->Enabled());
    return true;
  };
  // 23 and 31 are primes, so a click there lies off the design grid unless the step happens to be
  // 1 or that very number.
  std::vector<TScenarioEntity*> placed = PlaceOn(form, {23, 31});
  // Fatal, since entities 0 to 3 are used by index below.
  ASSERT_EQ(placed.size(), 4u);
  // In the order of selection: text fields for the name and the birth date, a class button for the
  // reference and a text field for the phone's element.
  const char* classes[] = {"TDEditField", "TDEditField", "TDRefButton", "TDEditField"};
  for (size_t i = 0; i < placed.size(); ++i) {
    EXPECT_EQ(placed[i]->ClassName(), classes[i]) << i;
    EXPECT_EQ(placed[i]->Parent(), form);
    EXPECT_TRUE(static_cast<TControl*>(placed[i]->GetVisual())->Visible()) << i;
  }
  // A row from the click point snapped to the grid, each the next one step further right.
  const TRect first = placed[0]->Control()->GetBoundsRect();
  const TRect second = placed[1]->Control()->GetBoundsRect();
  EXPECT_EQ(first.Top, second.Top);
  // The gap between neighbours is one grid step, counted from the right edge of the first, so
  // fields of different widths do not overlap.
  EXPECT_EQ(second.Left, first.Right + kDesignGridStep);
  EXPECT_EQ(first.Left % kDesignGridStep, 0);
  const auto* phone_part = dynamic_cast<TDPAttr*>(static_cast<TEditableDataFieldCustom*>(placed[3])->DataPart());
  ASSERT_NE(phone_part, nullptr);
  // Losing the number would leave 0, the whole array, which no text field can show.
  EXPECT_EQ(phone_part->AttrAddr()->Elem, 2);
}

TEST_F(EntityPlacingTest, ACancelledWizardChangesNothingAndATargetWithoutSourceIsRefused) {
  TDesignForm* form = OpenForm(*client_form_addr_);
  // With no answer set the wizard ends as cancelled. It still runs, which the counter below
  // confirms.
  answer_ = nullptr;
  EXPECT_TRUE(PlaceOn(form).empty());
  EXPECT_EQ(wizards_run_, 1);
  EXPECT_EQ(form->GetChildCount(), 0);
  // A panel of its own, in no form and without sources.
  auto* lone = static_cast<TDecorPanel*>(TCustomScenarioEntity::CreateEntity(TDecorPanel::StaticClass(), nullptr));
  // The panel has no form above it, so its session is set by hand.
  lone->SetSession(Session());
  EXPECT_EQ(ErrorOf([&] { PlaceOn(lone); }), kNoDataSourceError);
  // The counter still stands at 1 from the cancelled run, so the refusal came before a second
  // wizard was opened.
  EXPECT_EQ(wizards_run_, 1) << "no wizard without a source";
  TCustomScenarioEntity::FreeEntity(lone);
}

// Checks the captions, the registered names and, for three kinds of selection, which of the three
// commands are visible.
TEST_F(EntityPlacingTest, TheMapperOffersPlacingThePropertiesAndTheDecorationPanel) {
  TDesignForm* form = OpenForm(*client_form_addr_);
  std::unique_ptr<TOMAttrAddr> name = AttrAddr("Клиент", "Имя");
  TPlaceAttrParams params;
  params.DataSource = form->DataSource();
  params.Parent = form;
  params.AttrAddr = name.get();
  // A placed field is needed as a selection that has property pages but takes no entities inside
  // it.
  TScenarioEntity* field = TDFView(TDEditField::StaticClass()).CreateEntity(params);
  EXPECT_EQ(plugin_->PlaceAction()->Caption(), "Разместить сущность");
  // Bits 2, 3 and 4 together, 4 + 8 + 16 = 28; the shifts bind before the bitwise or.
  EXPECT_EQ(plugin_->PlaceAction()->EntityKinds, 1u << 2 | 1u << 3 | 1u << 4);
  EXPECT_EQ(plugin_->SEPropsAction()->Caption(), "Свойства сущности");
  // The same object is expected under the name, not merely an action with that name.
  EXPECT_EQ(Session()->Actions()->FindByName("PlaceAction"), plugin_->PlaceAction());
  EXPECT_EQ(Session()->Actions()->FindByName("SEPropsAction"), plugin_->SEPropsAction());
  auto* lone = static_cast<TDecorPanel*>(TCustomScenarioEntity::CreateEntity(TDecorPanel::StaticClass(), nullptr));
  lone->SetSession(Session());
  struct TCase {
    const char* name;
    TScenarioEntity* entity;
    bool place;
    bool props;
    bool panel;
  };
  // The form has sources and takes all three commands. The lone panel is of a placeable kind, but
  // without sources it is offered none.
  const TCase cases[] = {
      {"the form", form, true, true, true},
      {"a field: nothing inside, property pages", field, false, true, false},
      {"a panel without sources", lone, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Visibility is read after the selection is set, the context actions are updated and the
    // pending messages have run, in this order.
    Session()->Selection()->SetCurrent(c.entity);
    Session()->UpdateContextActions();
    Application->ProcessMessages();
    EXPECT_EQ(plugin_->PlaceAction()->Visible(), c.place);
    EXPECT_EQ(plugin_->SEPropsAction()->Visible(), c.props);
    EXPECT_EQ(TDecorEntityPlugin::Current()->CreatePanelAction()->Visible(), c.panel);
  }
  // The lone panel was selected last, so the selection is cleared before the panel is freed;
  // otherwise it would keep a pointer to a dead object.
  Session()->Selection()->SetCurrent(nullptr);
  TCustomScenarioEntity::FreeEntity(lone);
}

// Places a field through the wizard, then runs the property command on it twice, once cancelled
// and once accepted.
TEST_F(EntityPlacingTest, ThePropertyCommandOpensTheEntitysDialogBesideItAndOkApplies) {
  TDesignForm* form = OpenForm(*client_form_addr_);
  std::unique_ptr<TOMAttrAddr> name = AttrAddr("Клиент", "Имя");
  answer_ = [&](TOMDesignPlaceEntityDialog& wizard) {
    Select(wizard, {name.get()});
    return true;
  };
  std::vector<TScenarioEntity*> placed = PlaceOn(form);
  ASSERT_EQ(placed.size(), 1u);
  auto* field = dynamic_cast<TDEditField*>(placed[0]);
  ASSERT_NE(field, nullptr);
  // The command works on the current selection, so the field is selected and the actions updated
  // before its state is read.
  Session()->Selection()->SetCurrent(field);
  Session()->UpdateContextActions();
  EXPECT_TRUE(plugin_->SEPropsAction()->Visible());
  EXPECT_TRUE(plugin_->SEPropsAction()->Enabled());
  struct TCase {
    const char* name;
    bool ok;
    const char* hint;
  };
  // The cancelled run comes first, while the hint is still empty; after the accepted run an
  // unwanted change could not be told from the kept text.
  const TCase cases[] = {{"cancelled", false, ""}, {"OK", true, "Как зовут клиента"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    // The callback replaces the dialog's modal run, and its result decides whether the command
    // counts as accepted.
    plugin_->RunPropDialog = [&](TSEPropDialog& dialog) {
      ++runs;
      EXPECT_EQ(dialog.Entity(), field);
      EXPECT_EQ(dialog.Target(), field->GetVisual()) << "beside the field";
      EXPECT_EQ(dialog.Position(), 5);
      // Called by hand because the dialog is not opened by a modal run here, and its pages are
      // read next.
      dialog.BeforeShow();
      TSEDSPropPanel* common = nullptr;
      for (TQXCustomTreeItem* item : dialog.PageControl()->Tree()->AllItems())
        if (auto* page = dynamic_cast<TSEDSPropPanel*>(TQXTreePageControl::ItemPage(item))) common = page;
      EXPECT_NE(common, nullptr) << "\"Общие свойства\"";
      // A fatal check cannot be used here: it returns without a value, and this lambda returns
      // bool.
      if (common == nullptr) return false;
      if (c.ok) {
        // Sized and shown just for the picture taken in the accepted run.
        dialog.SetBounds(20, 20, 600, 420);
        dialog.Show();
      }
      // Typed in both runs, so the cancelled one shows that text left in the edit does not reach
      // the field by itself.
      common->HintEdit()->Text()->SetText("Как зовут клиента");
      if (c.ok) {
        // The placed field's value source on its page.
        for (TQXCustomTreeItem* item : dialog.PageControl()->Tree()->AllItems())
          if (dynamic_cast<TSEDataPartPropPanel*>(TQXTreePageControl::ItemPage(item)) != nullptr)
            dialog.PageControl()->Tree()->SetSelected(item);
        PlaceFixture::Picture(&dialog, "place_field_prop_dialog.png");
      }
      // When cancelled, the left side is false and Apply is not called at all.
      return c.ok && dialog.Apply();
    };
    plugin_->SEPropsAction()->Execute();
    // Proves that the callback ran, since its own checks would otherwise be skipped silently.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(field->UserHint(), c.hint);
    // Accepting the dialog with the source untouched must keep the binding.
    EXPECT_EQ(field->DataSource(), form->DataSource());
  }
}

}  // namespace
}  // namespace qx::test
