// The object map's element kinds: their GUID made once, their names in captions, their records,
// the data binding's reference attribute, the properties dialog and the design actions with their
// mapper.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/widgets/small_widgets.h"
#include "reports/map/map_actions.h"
#include "reports/map/map_dialogs.h"
#include "reports/tests/map_fixture.h"
#include "runtime/client/design_menus.h"
#include "runtime/client/setting_options.h"

namespace qx::test {
namespace {

class MapKindsTest : public MapFixture {
protected:
  // The last test asks for the current design actions plug-in, so its unit is registered here on
  // top of the map's own.
  void RegisterPlugins() override {
    MapFixture::RegisterPlugins();
    DPMapActionsInitialize();
  }
  // The runner and the hooks outlive a test, and the tests put lambdas there that capture their
  // locals by reference. They are reset here so that the next test cannot call into a stack frame
  // that is gone.
  void TearDown() override {
    MapDialogRunner() = [](TQXCustomDialog& dialog) { return dialog.Execute(); };
    MapConstructorHooks() = {};
    MapFixture::TearDown();
  }
  // Makes the entity the only selected one. Items are taken from the front until none is left,
  // because removing changes the list being walked.
  void Select(TScenarioEntity* entity) {
    TScenarioSelection* selection = Session()->Selection();
    while (!selection->Items().empty()) selection->Remove(selection->Items().front());
    selection->SetCurrent(nullptr);
    selection->Add(entity);
  }
};

TEST_F(MapKindsTest, AKindKeepsTheGuidOfItsFirstSave) {
  TTextDMapAttr kind(nullptr);
  EXPECT_EQ(kind.GuidText(), "");
  TObjMaker first = TObjMaker::CreateNew();
  kind.SaveToMaker(first);
  const std::string guid = kind.GuidText();
  // Thirty-two hex digits, four hyphens and two braces make 38 characters.
  EXPECT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), '{');
  TObjMaker second = TObjMaker::CreateNew();
  kind.SaveToMaker(second);
  // A second save must not make a new GUID: the elements of stored maps find their kind by this
  // text, and an element whose kind is not found is skipped.
  EXPECT_EQ(kind.GuidText(), guid);
  TTextDMapAttr loaded(nullptr);
  loaded.LoadFromMaker(second);
  EXPECT_EQ(loaded.GuidText(), guid);
  // Two new kinds never share one.
  TTextDMapAttr other(nullptr);
  // The GUID can also be made without saving the kind.
  other.EnsureGuid();
  EXPECT_NE(other.GuidText(), guid);
}

TEST_F(MapKindsTest, AKindWithoutANameIsListedAsSuch) {
  TPictureDMapAttr kind(nullptr);
  EXPECT_EQ(kind.GetDisplayName(), "[Название не задано]");
  std::string caption;
  kind.GetCaption(caption);
  EXPECT_EQ(caption, "[Название не задано]");
  kind.NameProperty().Text = "Склад";
  EXPECT_EQ(kind.GetDisplayName(), "Склад");
  // The kind dialog lists the template's kinds by name, in their order.
  TDMap* map = RunMap();
  // The name is cleared before the tree is filled, as the captions are compared right after the
  // filling.
  KindOf<TTextDMapAttr>(map)->NameProperty().Text = "";
  std::unique_ptr<TDMapSelectElemKindDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TDMapSelectElemKindDialog(nullptr));
  }
  dialog->Tree()->Fill(map->Props());
  std::vector<std::string> captions;
  for (int32_t i = 0; i < dialog->Tree()->Items()->Count(); ++i)
    captions.push_back(static_cast<TQXTreeItem*>(dialog->Tree()->Items()->GetItem(i))->Caption());
  // The order is that of the template's children and not alphabetical; an unnamed kind keeps its
  // place.
  EXPECT_EQ(captions, (std::vector<std::string>{"[Название не задано]", "Картинка", "Имя товара", "Флажок"}));
  EXPECT_EQ(dialog->Tree()->SelectedKind(), KindOf<TTextDMapAttr>(map)) << "the first is selected";
}

// Choosing a displayed attribute derives the reference attribute from the path's last step, and
// the steps before it become the path of the reference. With the steps 11, 12 and 13 the reference
// is attribute 13, reached over 11 and 12; with the single step 11 it is attribute 11 with no
// path.
TEST_F(MapKindsTest, TheReferenceAttributeIsTheDisplayedOnesPathWithoutItsLastStep) {
  const int32_t super = OMGlobal()->SuperclassType()->Decl->IDT;
  struct TCase {
    const char* What;
    std::vector<TOMPathStep> Steps;
    bool Relation;
    bool Derived;
  } cases[] = {
      {"no path step", {}, false, false},
      {"a relation end", {{11, 0}}, true, false},
      {"one step", {{11, 2}}, false, true},
      {"three steps", {{11, 0}, {12, 3}, {13, 0}}, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto displayed = TOMAttrAddr::CreateFor(super, 40, 1);
    displayed->Steps = c.Steps;
    TDMapAttrDataValueProperty value;
    value.ChooseDisplayed(*displayed, 3, c.Relation);
    EXPECT_EQ(value.OutFunc, 3);
    EXPECT_TRUE(value.Addr().Equals(*displayed));
    // Without a step there is nothing to derive from, and a relation end gets no reference even
    // though it has a step. In both cases the selection setting stays nil too.
    if (!c.Derived) {
      EXPECT_EQ(value.Edit(), nullptr);
      EXPECT_EQ(value.Setting(), nullptr);
      continue;
    }
    ASSERT_NE(value.Edit(), nullptr);
    EXPECT_EQ(value.Edit()->IDT, super);
    EXPECT_EQ(value.Edit()->IDA, c.Steps.back().IDA);
    EXPECT_EQ(value.Edit()->Elem, c.Steps.back().Elem);
    EXPECT_EQ(value.Edit()->StepCount(), static_cast<int32_t>(c.Steps.size()) - 1);
    // Step counts from 1 while the vector counts from 0, hence the shift by one.
    for (int32_t n = 1; n < static_cast<int32_t>(c.Steps.size()); ++n) EXPECT_EQ(value.Edit()->Step(n).IDA, c.Steps[n - 1].IDA);
    ASSERT_NE(value.Setting(), nullptr);
    ASSERT_EQ(value.Setting()->Count(), 1);
    // The default selection setting comes with the reference: one option on that same attribute.
    EXPECT_TRUE(value.Setting()->GetOption(0)->AttrAddr()->Equals(*value.Edit()));
  }
}

TEST_F(MapKindsTest, WithoutAReferenceTheSelectionAndFormSettingsDoNothing) {
  int dialogs = 0;
  // The runner answers with OK, so a dialog that did open would be counted and its result could
  // also show up in the nil checks below.
  MapDialogRunner() = [&](TQXCustomDialog&) {
    ++dialogs;
    return true;
  };
  auto page = std::make_unique<TDMapAttrPropDataValuePanel>(nullptr);
  auto value = std::make_unique<TDMapAttrDataValueProperty>();
  // An address without path steps yields no reference attribute, which is the state both edit
  // commands have to cope with.
  value->ChooseDisplayed(*TOMAttrAddr::CreateFor(OMGlobal()->SuperclassType()->Decl->IDT, 40, 0), 0, false);
  page->SetProperty(std::move(value));
  page->LoadValues();
  EXPECT_EQ(page->Caption, "Значение данных");
  page->EditSetting();
  page->EditForms();
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(page->Value()->Setting(), nullptr);
  EXPECT_EQ(page->Value()->Forms(), nullptr);
  EXPECT_EQ(page->FuncLabel()->Text()->Text(), "[Функционал не задан]");
}

TEST_F(MapKindsTest, TheDataValueRecordKeepsWhatIsSet) {
  TDMapAttrDataValueProperty bare;
  bare.Addr().Assign(*TOMAttrAddr::CreateFor(model_.Type("Товар")->IDT, model_.IDA("Товар", "Имя"), 0));
  TDMapAttrDataValueProperty full;
  // The second value starts as a copy of the first, so the two cases differ in the out function
  // and the three optional parts, not in the address.
  full.Assign(bare);
  full.OutFunc = 2;
  full.SetEdit(TOMAttrAddr::CreateFor(OMGlobal()->SuperclassType()->Decl->IDT, 7, 0));
  // The default setting is built from the reference attribute, so SetEdit has to come first.
  full.SetSetting(DefaultSettingOptions(*full.Edit()));
  full.SetForms(TFormLoadOptions::CreateForClass(*TOMTypeAddr::CreateFor(model_.Type("Товар")->IDT)));
  struct TCase {
    const char* What;
    const TDMapAttrDataValueProperty& From;
    bool Parts;
  } cases[] = {{"without the three", bare, false}, {"with them", full, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TObjHolder record(c.From.SaveRecord());
    TDMapAttrDataValueProperty read;
    // Without this preset the first case could not tell a loader that clears a part absent from
    // the record from one that leaves the old part in place.
    read.SetEdit(TOMAttrAddr::CreateFor(1, 1, 0));  // replaced by what the record holds
    read.LoadRecord(record.get());
    EXPECT_TRUE(read.Addr().Equals(c.From.Addr()));
    EXPECT_EQ(read.OutFunc, c.From.OutFunc);
    EXPECT_EQ(read.Edit() != nullptr, c.Parts);
    EXPECT_EQ(read.Setting() != nullptr, c.Parts);
    EXPECT_EQ(read.Forms() != nullptr, c.Parts);
    if (c.Parts) {
      EXPECT_TRUE(read.Edit()->Equals(*c.From.Edit()));
    }
  }
  // A record with a value of the wrong type raises and leaves the parts as they were.
  TObjMaker damaged = TObjMaker::CreateNew();
  // The address is written as a plain string cell, a type the loader does not accept for this
  // value.
  TComponentSaver::WriteNamedValue(damaged, "Addr", StrCell("IDT=1"));
  TObjHolder record(damaged.ExtractObj(true));
  TDMapAttrDataValueProperty kept;
  kept.Assign(full);
  // The error has to come before the old reference is dropped, so that a caller who catches it
  // still has a usable value.
  EXPECT_THROW(kept.LoadRecord(record.get()), std::exception);
  EXPECT_NE(kept.Edit(), nullptr);
}

TEST_F(MapKindsTest, ThePropertiesDialogAppliesOnOkOnly) {
  TDMap* map = RunMap();
  TPictureDMapAttr* kind = KindOf<TPictureDMapAttr>(map);
  // A copy is taken because comparing the kind's cell with itself later would prove nothing.
  TCellHolder picture(CellClone(kind->Picture().Cell()));
  // The cancelled pass runs first, while the kind still has its stored name and an unset flag; the
  // accepted pass changes both.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    std::vector<std::string> pages;
    // Plays the user's part: it walks the pages in tree order, loads each one, edits the name and
    // the flag, and applies the page.
    MapDialogRunner() = [&](TQXCustomDialog& dialog) {
      auto& tree_dialog = static_cast<TDMapAttrPropsDialog&>(dialog);
      EXPECT_EQ(dialog.GetCaptionContainer()->Text(), "Свойства атрибута: " + kind->Name());
      for (int32_t i = 0; i < tree_dialog.PageControl()->Tree()->Items()->Count(); ++i) {
        auto* page = dynamic_cast<TDMapAttrPropCustomPanel*>(
            TQXTreePageControl::ItemPage(tree_dialog.PageControl()->Tree()->Items()->GetItem(i)));
        pages.push_back(page->Caption);
        page->LoadValues();
        // The caption is tested besides the class, so that no other text page gets the new name.
        if (auto* text = dynamic_cast<TDMapAttrPropTextPanel*>(page); text != nullptr && page->Caption == "Название")
          text->Memo()->Text()->SetText("Новое имя");
        if (auto* flag = dynamic_cast<TDMapAttrPropFlagPanel*>(page)) flag->Box()->SetChecked(true);
        // Pages are applied in the cancelled pass as well. That the kind stays unchanged then
        // shows that a page writes to the dialog's own values, which reach the kind on OK.
        page->ApplyChanges();
      }
      return ok;
    };
    EXPECT_EQ(EditKindProperties(nullptr, kind), ok);
    EXPECT_EQ(pages, (std::vector<std::string>{"Название", "GUID", "Изображение", "Растягивать"}))
        << "the visual record has no page";
    EXPECT_EQ(kind->NameProperty().Text, ok ? "Новое имя" : "Картинка");
    EXPECT_EQ(kind->Stretch().Flag, ok);
    // Applying a page that nobody edited must not lose or replace its value.
    EXPECT_TRUE(CellEqual(kind->Picture().Cell(), picture.get())) << "the picture page kept the picture";
  }
}

TEST_F(MapKindsTest, TheDesignActionsCreateKindsOnlyOnAFormOfTheMapType) {
  TDMapActionsPlugin* plugin = TDMapActionsPlugin::Current();
  ASSERT_NE(plugin, nullptr);
  Session()->SetDesignMode(true);
  TDesignForm* form = Load<TDesignForm>(*template_form_);
  ASSERT_NE(form, nullptr);
  int placed = 0;
  // The hook below captures this flag by reference, so each case can switch the class of the same
  // form without loading another.
  bool map_form = true;
  MapConstructorHooks().PlaceField = [&](TScenarioEntity*) { ++placed; };
  MapConstructorHooks().FindClassAddr = [&](TScenarioEntity*) {
    return TOMTypeAddr::CreateFor(map_form ? MapType()->IDT : model_.Type("Товар")->IDT);
  };
  // The new kind is created below the selected entity, so the form has to be selected before the
  // call.
  Select(form);
  TCustomDMapAttr* kind = plugin->CreateKind(TLogicPicDMapAttr::StaticClass());
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->Parent(), form);
  EXPECT_EQ(placed, 1);

  std::unique_ptr<TCustomActionMapper> mapper = TCustomActionMapper::CreateFor(TDMapActionsMapper::StaticClass(), Session());
  // Asks for the actions by name in a fixed order, so the result does not depend on the order in
  // which the mapper showed them.
  auto offered = [&]() {
    std::vector<std::string> names;
    for (const char* name : {"LabelForDMap", "ValueForDMap", "LogicPicForDMap", "PicForDMap", "DMapAttrProps"})
      if (Session()->ContextActions()->IsShown(plugin->ActionByName(name))) names.push_back(name);
    return names;
  };
  // On a form of the map type the four creating actions are offered, on a kind only its
  // properties, and on the same form with another class none.
  struct TCase {
    const char* What;
    TScenarioEntity* Selected;
    bool MapForm;
    std::vector<std::string> Offered;
  } cases[] = {
      {"the form", form, true, {"LabelForDMap", "ValueForDMap", "LogicPicForDMap", "PicForDMap"}},
      {"a kind", kind, true, {"DMapAttrProps"}},
      {"a form of another class", form, false, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    map_form = c.MapForm;
    // Clearing comes first, or actions shown for the previous case would still count in this one.
    Session()->ContextActions()->Clear();
    Select(c.Selected);
    // The mapper decides by the selection and the form's class, so both are set before it runs.
    mapper->MapActions();
    EXPECT_EQ(offered(), c.Offered);
  }
  // The properties action on an entity that is no kind.
  Select(form);
  EXPECT_THROW(plugin->EditSelectedKind(), std::exception);
  // The form leaves the selection before it is freed, so the session keeps no selected item that
  // points to it.
  Select(nullptr);
  TCustomScenarioEntity::FreeEntity(form);
}

}  // namespace
}  // namespace qx::test
