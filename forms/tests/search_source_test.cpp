// The search value source on the forms of a local designer session over a personal store: its
// value and editability by its attribute, the list positioned by an applied text (a mask too), the
// refusal on a single-object source, the stored attribute, the page, and the designer's place
// action with its mapper.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "controls/widgets/data_field.h"
#include "forms/design/decorations.h"
#include "forms/design/grid.h"
#include "forms/fields/data_fields.h"
#include "forms/fields/search_source.h"
#include "forms/tests/value_sources_support.h"
#include "metaedit/persist/entity_captions.h"
#include "platform/tests/test_support.h"
#include "runtime/client/design_menus.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_selection.h"

namespace qx::test {
namespace {

// Товар (Имя) with three objects; a list form and an object form of it.
class SearchSourceTest : public ValueSourcesFixture {
protected:
  // The base fixture registers its plugins first, then the decorations are added, because the
  // place action test puts a TDecorPanel on a form.
  void RegisterPlugins() override {
    ValueSourcesFixture::RegisterPlugins();
    DecorationsInitialize();
  }
  // The base fixture is torn down while the decorations are still registered; they are finalized
  // last.
  void TearDown() override {
    ValueSourcesFixture::TearDown();
    DecorationsFinalize();
  }
  void SetUp() override {
    ValueSourcesFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Товар"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}};
    StartWithModel(tables, {{"a", "Товар", {{"Имя", "Альфа"}}},
                            {"b", "Товар", {{"Имя", "Бета"}}},
                            {"c", "Товар", {{"Имя", "Гамма"}}}});
    // The two forms differ in their kind: fkList gives a source with rows to position, fkObject a
    // source of one object, on which a search must be refused.
    list_ = NewFormOf(model_.Type("Товар")->IDT, "Товары", ftClass, fkList);
    card_ = NewFormOf(model_.Type("Товар")->IDT, "Товар", ftClass, fkObject);
  }
  // Each call makes a new address owned by the caller, so one can be handed over to a data part or
  // a page while another serves for comparison.
  std::unique_ptr<TOMAttrAddr> NameAttr() { return Attr("Товар", "Имя"); }
  TDesignForm* Open(const TOMFormAddr& addr) { return Load<TDesignForm>(addr); }
  // A search field by the name on the form.
  TDEditField* SearchField(TDesignForm* form) {
    auto* field = Place<TDEditField>(form, false);
    // The new data part takes over the address. The running tests call this before Start, so the
    // form starts with the search source already in place.
    field->SetDataPart(TDPSearch::CreateFor(NameAttr()));
    field->ShowVisual();
    return field;
  }
  std::string CurrentName(TDesignForm* form) { return CurrentText(form, *NameAttr()); }
  // Returns the message of the exception that applying the text raises, or an empty string when it
  // raises none, so one helper checks both success and refusal.
  static std::string Typed(TEditableDataFieldCustom* field, const std::string& text) {
    return RaisedText<Exception>([&] { field->DataPart()->SetText(text); });
  }

  // The entity alone in the selection (nil: nothing selected).
  void Select(TScenarioEntity* entity) {
    // The loop takes the front item afresh each time until none is left, so no iterator is held
    // over a list that shrinks.
    TScenarioSelection* selection = Session()->Selection();
    while (!selection->Items().empty()) selection->Remove(selection->Items().front());
    selection->SetCurrent(nullptr);
    selection->Add(entity);
  }

  std::unique_ptr<TOMFormAddr> list_, card_;
};

TEST_F(SearchSourceTest, WithoutAnAttributeThereIsNoValueAndNoEditing) {
  auto none = TDPSearch::CreateFor(nullptr);
  EXPECT_FALSE(none->CanModify());
  EXPECT_EQ(none->GetValue(), nullptr);
  auto by_name = TDPSearch::CreateFor(NameAttr());
  EXPECT_TRUE(by_name->CanModify());
  // The checks below dereference the value, so a null one has to end the test here.
  ASSERT_NE(by_name->GetValue(), nullptr);
  EXPECT_EQ(by_name->GetValue()->Atom()->ClassType(), TAtomString::Class());
  EXPECT_EQ(by_name->GetValue()->GetText(), "");
  std::string text;
  by_name->GetAddressText(text);
  EXPECT_EQ(text, "Поиск по \"" + GetEntityCaption(NameAttr().get()) + "\"");
  // The same source is asked again, which shows that editability follows the current address and
  // is not settled at creation.
  by_name->SetAttrAddr(nullptr);
  EXPECT_FALSE(by_name->CanModify()) << "the address taken away";
}

TEST_F(SearchSourceTest, AnAppliedTextPositionsTheListAndASingleSourceRefuses) {
  Session()->SetDesignMode(false);
  TDesignForm* list = Open(*list_);
  TDEditField* field = SearchField(list);
  Start(list);
  // Each case expects another row than the case before it, so a search that leaves the cursor
  // where it was fails. The masks match one name each: "Аль*" only Альфа by its beginning, "*мм*"
  // only Гамма by its middle.
  struct Case {
    const char* text;
    const char* current;
  } cases[] = {{"Гамма", "Гамма"}, {"Бета", "Бета"}, {"Аль*", "Альфа"}, {"*мм*", "Гамма"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Typed(field, c.text), "");
    // Pending messages are handled before the current row is read, so work that the search has
    // queued is done by then.
    Application->ProcessMessages();
    EXPECT_EQ(CurrentName(list), c.current);
    EXPECT_FALSE(Source(list)->IsModifying()) << "a search opens no modification";
  }
  TCustomScenarioEntity::FreeEntity(list);

  TDesignForm* card = Open(*card_);
  TDEditField* card_field = SearchField(card);
  Start(card);
  // Бета is the name of an existing object, so the refusal comes from the kind of the source and
  // not from a failed match.
  EXPECT_EQ(Typed(card_field, "Бета"), "Источник данных не списковый. Поиск не возможен.");
  TCustomScenarioEntity::FreeEntity(card);
}

TEST_F(SearchSourceTest, TheAttributeIsKeptWithTheFormAndEditedOnThePage) {
  Session()->SetDesignMode(true);
  TDesignForm* list = Open(*list_);
  TDEditField* field = SearchField(list);
  auto* search = static_cast<TDPSearch*>(field->DataPart());
  TDPSearchPropPanel page(nullptr);
  page.SetDataPart(search);
  ASSERT_NE(page.ChosenAttr(), nullptr);
  EXPECT_TRUE(page.ChosenAttr()->Equals(*NameAttr()));
  EXPECT_EQ(page.AttrField()->Text()->Text(), GetEntityCaption(NameAttr().get()));
  // The choice is cleared and applied before it is set again. The attribute found after reopening
  // the form therefore comes from the page and not from SearchField.
  page.SetChosenAttr(nullptr);
  page.ApplyChanges();
  EXPECT_EQ(search->AttrAddr(), nullptr) << "applying takes the page's choice";
  page.SetChosenAttr(NameAttr());
  page.ApplyChanges();
  ASSERT_NE(search->AttrAddr(), nullptr);
  EXPECT_NE(search->AttrAddr(), page.ChosenAttr()) << "a copy";
  TCustomScenarioEntity::FreeEntity(list);

  // The field and its data part went with the first form, so both are looked up again on the
  // reopened one. The data part's type is now checked by dynamic_cast, since it was restored with
  // the form and not set by the test.
  list = Open(*list_);
  auto* edit = Child<TDEditField>(list);
  ASSERT_NE(edit, nullptr);
  auto* loaded = dynamic_cast<TDPSearch*>(edit->DataPart());
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(loaded->AttrAddr(), nullptr);
  EXPECT_TRUE(loaded->AttrAddr()->Equals(*NameAttr()));
  TCustomScenarioEntity::FreeEntity(list);
}

TEST_F(SearchSourceTest, ThePlaceActionMakesAnUnboundSearchFieldWhereTheMapperOffersIt) {
  Session()->SetDesignMode(true);
  TDesignForm* list = Open(*list_);
  TObjectSearcherPlugin* plugin = TObjectSearcherPlugin::Current();
  ASSERT_NE(plugin, nullptr);
  // PlaceSearch has no parameters: it finds its target through the session's selection, so the
  // form must be selected first.
  Select(list);
  TDEditField* placed = plugin->PlaceSearch();
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->Parent(), list);
  EXPECT_EQ(placed->DataSource(), list->DataSource());
  auto* search = dynamic_cast<TDPSearch*>(placed->DataPart());
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->AttrAddr(), nullptr) << "the designer chooses the attribute on the page";

  auto* panel = Place<TDecorPanel>(list);
  auto* grid = Child<TDGrid>(list);
  ASSERT_NE(grid, nullptr);
  std::unique_ptr<TCustomActionMapper> mapper =
      TCustomActionMapper::CreateFor(TSearchActionMapper::StaticClass(), Session());
  // The last case repeats the first with only the desktop flag changed, so the flag alone accounts
  // for the different answer.
  struct Case {
    const char* what;
    TScenarioEntity* selected;
    bool design_desktop;
    bool offered;
  } cases[] = {
      {"a design form", list, false, true},
      {"a decoration panel", panel, false, true},
      {"a grid", grid, false, false},
      {"a field", placed, false, false},
      {"a form while a desktop forces the design mode", list, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session()->SetDesignDesktop(c.design_desktop);
    // Actions shown for the previous case are dropped first; otherwise the one offered for the
    // panel could still be there when the grid is checked. The flag and the selection are set
    // before MapActions, which reads the session's state.
    Session()->ContextActions()->Clear();
    Select(c.selected);
    mapper->MapActions();
    EXPECT_EQ(Session()->ContextActions()->IsShown(plugin->PlaceSearchAction()), c.offered);
  }
  // The last case leaves the flag on, so it is reset before the form is freed.
  Session()->SetDesignDesktop(false);
  // Nothing selected while the form goes: the field's size editor, freed with it, asks the mappers
  // about the selection.
  Select(nullptr);
  TCustomScenarioEntity::FreeEntity(list);
}

}  // namespace
}  // namespace qx::test
