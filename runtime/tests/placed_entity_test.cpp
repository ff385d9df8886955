// Placed entities outside a session and the designer's selection: which entity is current after
// each add and remove, the iteration order, entities that go away while selected, posted changes
// that outlive the selection, in-place editing on other forms, the hints.
#include "runtime/client/placed_entity.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/panel.h"
#include "controls/core/size_editor.h"
#include "foundation/components/class_list.h"
#include "model/om/om_global.h"
#include "platform/ui/test_support.h"
#include "runtime/core/app_signals.h"
#include "runtime/core/class_registries.h"
#include "runtime/tests/unit_scopes.h"

namespace qx {
namespace {

// Checks a selection of entities: adding, removing and setting decide which one is current, freed
// entities drop out, and listeners hear of changes later, from the message loop. The fixture makes
// the entities without a session and keeps those without a parent in roots_, which TearDown frees
// after the selection. A test that frees a root itself must first erase it from roots_, or it
// would be freed twice. The counter of hint changes is shared by the entities of a test, so SetUp
// puts it back to 0.
int g_hint_changes = 0;

// Supplies a fixed kind caption, which the design hint is built from, and counts the calls of
// HintChanged in the shared counter.
class TPlacedTestEntity : public TScenarioEntity {
  QX_CLASS(TPlacedTestEntity, TScenarioEntity)

public:
  explicit TPlacedTestEntity(TComponent* owner) : TScenarioEntity(owner) {}
  void HintChanged() override { ++g_hint_changes; }
  void GetKindCaption(std::string& text) override { text = "Текстовое поле"; }
  // A panel in the parent's visual (none for a root).
  void CreateVisual() override {
    TScenarioEntity::CreateVisual();
    auto* panel = new TQXCustomPanel(this);
    panel->SetParent(GetParentContainer());
    panel->SetBounds(0, 0, 100, 20);
    // The panel has its parent and bounds by the time it becomes the entity's visual.
    SetVisual(panel);
  }
  // Null while there is no visual or when it is not a panel, so the editing test activates a field
  // before it uses the result.
  TQXCustomPanel* Panel() const { return dynamic_cast<TQXCustomPanel*>(GetVisual()); }
};

// Adds StForm to the state it already has, so the entity is a form from its construction on and
// other flags are kept.
class TPlacedTestForm : public TPlacedTestEntity {
  QX_CLASS(TPlacedTestForm, TPlacedTestEntity)

public:
  explicit TPlacedTestForm(TComponent* owner) : TPlacedTestEntity(owner) { SetState(State() | StForm); }
};

class PlacedEntityTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  test::TTestClassList class_list_;
  void SetUp() override {
    // The globals and the signals come first, because the selection posts its changes through
    // AppSignals.
    OMGlobalInitialize();
    AppSignalsInitialize();
    selection_ = std::make_unique<TScenarioSelection>(nullptr);
    g_hint_changes = 0;
  }
  void TearDown() override {
    // The selection goes before the entities, so it no longer follows their freeing. Calls still
    // posted are then run while AppSignals exists, and the globals are closed in the reverse order
    // of SetUp.
    selection_.reset();
    for (TCustomScenarioEntity* root : roots_) TCustomScenarioEntity::FreeEntity(root);
    roots_.clear();
    Application->ProcessMessages();
    AppSignalsFinalize();
    OMGlobalFinalize();
  }
  // Makes an entity of class T. One with a parent is attached to it and not listed; one without
  // goes into roots_, the only list TearDown frees from.
  template <class T = TPlacedTestEntity>
  T* Make(TCustomScenarioEntity* parent = nullptr) {
    auto* entity = static_cast<T*>(TCustomScenarioEntity::CreateEntity(T::StaticClass(), parent));
    if (parent != nullptr)
      entity->SetParent(parent);
    else
      roots_.push_back(entity);
    return entity;
  }
  // The selection as names: "a b c" for the items, "*b" for the current one.
  std::string Describe(const std::vector<TScenarioEntity*>& names) const {
    // Names go by position: index 0 is a, index 1 is b. Null gives "-", and an entity missing from
    // names gives "?", so an unexpected one shows up in the text.
    auto name_of = [&](const TScenarioEntity* e) -> std::string {
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == e) return std::string(1, static_cast<char>('a' + i));
      return e == nullptr ? "-" : "?";
    };
    std::string text;
    for (int32_t i = 0; i < selection_->Count(); ++i) text += name_of(selection_->GetItem(i)) + " ";
    return text + "*" + name_of(selection_->Current());
  }

  std::unique_ptr<TScenarioSelection> selection_;
  std::vector<TCustomScenarioEntity*> roots_;
};

TEST_F(PlacedEntityTest, AddsAndRemovesMoveTheCurrentEntity) {
  struct TCase {
    const char* name;
    std::function<void(TScenarioSelection& s, const std::vector<TScenarioEntity*>& e)> steps;
    const char* expected;
  };
  // After adding a, b and c the current one is c; removing it makes a current, the first item and
  // not the neighbour b. Adding a, b and a again lists a twice but leaves b current. An entity
  // that was only set as current is counted and read as item 0 without being listed, which is why
  // removing it changes nothing.
  const std::vector<TCase> cases = {
      {"add with nothing selected", [](auto& s, auto& e) { s.Add(e[0]); }, "a *a"},
      {"a further new entity becomes current", [](auto& s, auto& e) { s.Add(e[0]); s.Add(e[1]); }, "a b *b"},
      {"adding a listed entity again keeps the current one",
       [](auto& s, auto& e) { s.Add(e[0]); s.Add(e[1]); s.Add(e[0]); }, "a b a *b"},
      {"remove the current: the first remaining",
       [](auto& s, auto& e) { s.Add(e[0]); s.Add(e[1]); s.Add(e[2]); s.Remove(e[2]); }, "a b *a"},
      {"remove the last one: nil and nothing counted", [](auto& s, auto& e) { s.Add(e[0]); s.Remove(e[0]); }, "*-"},
      {"only Current set: one counted, it is item 0", [](auto& s, auto& e) { s.SetCurrent(e[2]); }, "c *c"},
      {"a remove before any add changes nothing", [](auto& s, auto& e) { s.SetCurrent(e[1]); s.Remove(e[1]); }, "b *b"},
      {"nil is neither added nor removed", [](auto& s, auto& e) { s.Add(nullptr); s.Add(e[0]); s.Remove(nullptr); }, "a *a"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new selection; the entities of earlier cases stay in roots_ until
    // TearDown.
    selection_ = std::make_unique<TScenarioSelection>(nullptr);
    std::vector<TScenarioEntity*> entities = {Make(), Make(), Make()};
    c.steps(*selection_, entities);
    EXPECT_EQ(Describe(entities), c.expected);
  }
}

TEST_F(PlacedEntityTest, IterationRunsFromTheLastSelectedToTheFirst) {
  TScenarioSelection::TIterator it;
  selection_->BeginIteration(it, 7);
  EXPECT_FALSE(selection_->Next(it));
  std::vector<TScenarioEntity*> entities = {Make(), Make(), Make()};
  for (TScenarioEntity* e : entities) selection_->Add(e);
  selection_->BeginIteration(it, 7);
  std::vector<TScenarioEntity*> visited;
  while (selection_->Next(it)) visited.push_back(it.Entity);
  EXPECT_EQ(visited, (std::vector<TScenarioEntity*>{entities[2], entities[1], entities[0]}));
  // The flag given at the start is carried through unchanged. Entity is null again once Next has
  // returned false, so it can only be used inside the loop.
  EXPECT_EQ(it.Flag, 7);
  EXPECT_EQ(it.Entity, nullptr);
}

TEST_F(PlacedEntityTest, AnEntityThatGoesAwayLeavesTheSelection) {
  TPlacedTestEntity* a = Make();
  TPlacedTestEntity* b = Make();
  TPlacedTestEntity* c = Make();
  selection_->Add(a);
  selection_->Add(b);
  selection_->Add(c);
  // A listed entity that is not current: gone from the items.
  std::erase(roots_, a);
  TCustomScenarioEntity::FreeEntity(a);
  ASSERT_EQ(selection_->Count(), 2);
  EXPECT_EQ(selection_->GetItem(0), b);
  EXPECT_EQ(selection_->Current(), c);
  // The current one: gone from both.
  std::erase(roots_, c);
  TCustomScenarioEntity::FreeEntity(c);
  // Items is the list itself, whereas Count also gives 1 for a lone current entity that is not
  // listed.
  ASSERT_EQ(selection_->Items().size(), 1u);
  EXPECT_EQ(selection_->GetItem(0), b);
  // Remove would make the first remaining entity current; freeing the current one leaves none,
  // although b is still listed.
  EXPECT_EQ(selection_->Current(), nullptr);
  // A current entity set without being listed is watched as well.
  TPlacedTestEntity* d = Make();
  selection_->SetCurrent(d);
  std::erase(roots_, d);
  TCustomScenarioEntity::FreeEntity(d);
  EXPECT_EQ(selection_->Current(), nullptr);
}

TEST_F(PlacedEntityTest, ChangesArePostedOncePerChangeAndDroppedWithTheSelection) {
  int changes = 0;
  struct TCounter : TObject {
    int* count;
    void Changed(TObject*, intptr_t) { ++*count; }
  } counter;
  // Set before connecting, since Changed writes through this pointer.
  counter.count = &changes;
  selection_->ChangeSignal()->Connect(SignalMethod<&TCounter::Changed>(&counter));
  TPlacedTestEntity* a = Make();
  selection_->Add(a);
  selection_->Add(Make());
  selection_->Remove(a);
  EXPECT_EQ(changes, 0);  // later, from the loop
  Application->ProcessMessages();
  // Two adds and one remove are heard as three changes; they are not merged into one.
  EXPECT_EQ(changes, 3);
  // Posts of a selection that is gone before the loop reaches them do nothing (ASan watches).
  selection_->Add(a);
  // Kept as an address to ask AppSignals about; it must not be dereferenced after the reset below.
  const TObject* gone = selection_.get();
  // A single Add leaves two calls in flight, so this number is not the number of changes a
  // listener hears.
  EXPECT_EQ(AppSignals()->CallsInFlight(gone), 2);
  selection_.reset();
  // Freeing the selection does not take its posts back. The loop later removes them without
  // calling the counter, which stays at 3.
  EXPECT_EQ(AppSignals()->CallsInFlight(gone), 2);
  Application->ProcessMessages();
  EXPECT_EQ(AppSignals()->CallsInFlight(gone), 0);
  EXPECT_EQ(changes, 3);
}

TEST_F(PlacedEntityTest, SelectingOnAnotherFormStopsEditingOffTheLastOnesForm) {
  TPlacedTestForm* form1 = Make<TPlacedTestForm>();
  TPlacedTestForm* form2 = Make<TPlacedTestForm>();
  form1->Activate();
  form2->Activate();
  // Fields 0, 1 and 3 lie on form 1 and field 2 on form 2, so the last add is the one that returns
  // to form 1.
  std::vector<TPlacedTestEntity*> fields = {Make(form1), Make(form1), Make(form2), Make(form1)};
  // Editing is having a size editor; each field gets its own without clearing the others'.
  for (TPlacedTestEntity* field : fields) {
    field->Activate();
    field->Panel()->SetOption(poSizeEditor, true);
    field->Panel()->CreateSizeEditor(false);
  }
  // All four fields must be editing at the start, or a false further down would prove nothing
  // about the selection.
  ASSERT_EQ(SizeEditors().Count(), 4);
  // The last one selected lies on form 1: the field of form 2 stops editing, the others go on.
  for (TPlacedTestEntity* field : fields) selection_->Add(field);
  // The states are read after the loop has run, so that whatever the adds posted has taken effect.
  Application->ProcessMessages();
  std::vector<bool> editing;
  for (TPlacedTestEntity* field : fields) editing.push_back(field->Control()->IsEditing());
  EXPECT_EQ(editing, (std::vector<bool>{true, true, false, true}));
  // TearDown does not touch the size editors, so the test ends the editing and empties their list
  // itself.
  for (TPlacedTestEntity* field : fields) field->Control()->SetEditing(false);
  SizeEditors().Clear();
}

TEST_F(PlacedEntityTest, HintsWithoutASessionOrWithASource) {
  TPlacedTestEntity* entity = Make();
  std::string hint;
  entity->GetDesignHint(hint);
  EXPECT_EQ(hint, "« Текстовое поле »");
  auto source = std::make_unique<TClDataSource>(nullptr);
  source->SetName("Заказы");
  entity->SetDataSource(source.get());
  entity->GetDesignHint(hint);
  std::string caption;
  // The caption is taken from the source, so the check covers how the hint is put together and not
  // the caption's wording.
  source->GetCaption(caption);
  EXPECT_EQ(hint, "« Текстовое поле »\rИсточник данных: " + caption);
  // The source is freed at the end of this test but the entity only in TearDown, so the link is
  // cut while both exist.
  entity->SetDataSource(nullptr);

  entity->SetUserHint("подсказка");
  entity->SetUserHint("подсказка");
  // Setting the same text a second time does not call HintChanged.
  EXPECT_EQ(g_hint_changes, 1);
  entity->GetHint(hint);
  EXPECT_EQ(hint, "подсказка");
  // Outside a session an entity is in design mode: nothing clears its visual's hint.
  EXPECT_FALSE(entity->InRunMode());
  EXPECT_EQ(entity->GetSession(), nullptr);
}

TEST_F(PlacedEntityTest, ParentsAndChildrenOfAnotherClassAreRefusedByTheCheckedCasts) {
  auto* plain = TCustomScenarioEntity::CreateEntity(TCustomScenarioEntity::StaticClass(), nullptr);
  roots_.push_back(plain);
  TPlacedTestEntity* child = Make(plain);
  // The parent is a plain TCustomScenarioEntity, and GetParent raises instead of returning it as a
  // class it does not have.
  EXPECT_THROW(child->GetParent(), EInvalidCast);
  TPlacedTestEntity* root = Make();
  TPlacedTestEntity* inner = Make(root);
  auto* foreign = TCustomScenarioEntity::CreateEntity(TCustomScenarioEntity::StaticClass(), root);
  foreign->SetParent(root);
  EXPECT_EQ(inner->GetParent(), root);
  EXPECT_EQ(root->GetChild(0), inner);
  // Child 0 is inner and child 1 is foreign, in the order they were attached; the cast is checked
  // for the child asked for, so child 0 is still readable.
  EXPECT_THROW(root->GetChild(1), EInvalidCast);
  EXPECT_TRUE(inner->HasAncestor(root));
  EXPECT_FALSE(root->HasAncestor(inner));
  // The search starts at the entity itself: inner is found, not root, though both are of the
  // class.
  EXPECT_EQ(inner->FindParentOfClass(TPlacedTestEntity::StaticClass()), inner);
  // The search passes the plain parent without raising, unlike GetParent above, and gives null
  // when nothing up the chain matches.
  EXPECT_EQ(child->FindParentOfClass(TPlacedTestForm::StaticClass()), nullptr);
}

}  // namespace
}  // namespace qx
