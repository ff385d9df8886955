/*
 * Checks the tree of scenario entities through small test subclasses: edit orders, visuals, master
 * and slave links, data sources, and storing and reading back. The test entities enter and leave a
 * global set as they are constructed and destroyed, so a test can ask whether a pointer still
 * stands for a living object without touching it. The fixture registers the test classes, places
 * entities as a designer would and keeps the parentless ones in a list that it frees at the end. A
 * tree is written to a maker record by one recursive helper and read back by another, after which
 * the loading bits are cleared and the after-load step runs. The teardown then demands that no
 * entity is left and that none died holding a reference to one already gone.
 */
#include "runtime/scenario/scenario_entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "controls/core/panel.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/components/class_list.h"
#include "foundation/components/component_saver.h"
#include "model/om/om_global.h"
#include "model/tests/standard_types.h"
#include "platform/ui/test_support.h"
#include "runtime/core/class_registries.h"
#include "runtime/tests/records_support.h"
#include "runtime/tests/unit_scopes.h"

namespace qx {
namespace {

// Every test entity alive, so that a test can tell what was freed and whether a survivor still
// points at something gone.
std::set<const TObject*> g_alive;
// Counts finished runs of the test destructor. Set back before each test, and again for each tree
// in the test that frees in every order.
int g_freed = 0;
// SetUp leaves this one as it is, so a test that compares it must zero it first.
int g_before_destruction = 0;
// Entities that, while going away, still pointed at a parent or master already gone.
int g_dangling = 0;
// Read when a visual is about to be created, so a test has to set it before it places or loads
// entities. SetUp puts it back to false.
bool g_with_visuals = false;

// Declared ahead of its definition because the destructor below needs it.
bool Alive(const TObject* entity);

class TTestEntity : public TCustomScenarioEntity {
  QX_CLASS(TTestEntity, TCustomScenarioEntity)

public:
  explicit TTestEntity(TComponent* owner) : TCustomScenarioEntity(owner) { g_alive.insert(this); }
  // The entity leaves the set first, so from here on it counts as gone for its children and
  // slaves, although its base part still exists and Parent() and Link() can be read.
  ~TTestEntity() override {
    g_alive.erase(this);
    // A parent still in its own destructor may free its children; one past it must be forgotten
    // (reading a freed one is ASan's to report).
    if (Parent() != nullptr && !Alive(Parent()) && !Parent()->ComponentState().Contains(csDestroying))
      ++g_dangling;
    // Unlike the parent there is no allowance for a master in the middle of its own destructor: a
    // master that frees its slaves must have cleared their Master() before their destructors run,
    // or each one counts as dangling.
    if (Link().Master() != nullptr && !Alive(Link().Master())) ++g_dangling;
    ++g_freed;
  }

  bool Editable = true;
  int DesignKind = 0;
  int EditOrderChanges = 0;

  void BeforeDestruction() override { ++g_before_destruction; }
  bool IsEditable() const override { return Editable; }
  int GetDesignKind() const override { return DesignKind; }
  void EditOrderChanged() override {
    ++EditOrderChanges;
    TCustomScenarioEntity::EditOrderChanged();
  }
  // The concrete type matters to the tracking test, which casts the result of AddDataSource to
  // TClDataSource.
  TCustomDataSource* CreateDataSource() override { return new TClDataSource(nullptr); }
  void CreateVisual() override {
    if (!g_with_visuals) return;
    // Owned by the entity, placed in the parent's visual: a parent's visual that goes first takes
    // it along, and the entity must hear of that.
    auto* panel = new TQXCustomPanel(this);
    panel->SetParent(GetParentContainer());
    panel->SetBounds(0, 0, 100, 20);
    SetVisual(panel);
  }
  // The panel is deleted before the base call. With visuals switched off Panel() is null and the
  // delete does nothing.
  void DestroyVisual() override {
    delete Panel();
    TCustomScenarioEntity::DestroyVisual();
  }
  TQXCustomPanel* Panel() const { return dynamic_cast<TQXCustomPanel*>(GetVisual()); }
};

class TTestLabel : public TTestEntity {
  QX_CLASS(TTestLabel, TTestEntity)

public:
  // Set in the constructor, so the label is already non-editable when it joins a parent. It still
  // gets an edit order, but later siblings do not count it when they take theirs, and it stays out
  // of the edit chain.
  explicit TTestLabel(TComponent* owner) : TTestEntity(owner) { Editable = false; }
};

class TTestForm : public TTestEntity {
  QX_CLASS(TTestForm, TTestEntity)

public:
  // Carries what makes an entity a form to the code under test: the StForm bit, by which
  // descendants find their owner form, a design kind of 2 that they take over, and a directory
  // whose slots hold the data sources.
  explicit TTestForm(TComponent* owner) : TTestEntity(owner) {
    SetState(State() | StForm);
    DesignKind = 2;
    Editable = false;
    ShowAfterLoad = false;
    SetDirectory(std::make_unique<TDSDirectory>());
  }
};

// Only looks the address up and does not follow it, so it may be asked about an entity already
// freed, as long as no new one has been created at the same address since.
bool Alive(const TObject* entity) { return g_alive.count(entity) != 0; }

class ScenarioEntityTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  test::TTestClassList class_list_;
  // The members below are constructed before this runs and destroyed after TearDown, so the value
  // classes and the standard model are in place for the whole life of the entities.
  void SetUp() override {
    OMGlobalInitialize();
    ClientClassesInitialize();
    EntityClasses()->RegisterClasses(
        {TTestEntity::StaticClass(), TTestLabel::StaticClass(), TTestForm::StaticClass()});
    g_with_visuals = false;
    g_freed = 0;
    g_dangling = 0;
  }
  // The roots go before the registries are finalized, and freeing a root takes its descendants
  // along. The checks come after that, so an entity made without a parent and kept out of roots_
  // shows up here as a leak.
  void TearDown() override {
    for (TCustomScenarioEntity* root : roots_) TCustomScenarioEntity::FreeEntity(root);
    roots_.clear();
    EXPECT_TRUE(g_alive.empty());
    EXPECT_EQ(g_dangling, 0);
    // Emptied even after a failed check, so that a leak in one test does not fail the next ones as
    // well.
    g_alive.clear();
    ClientClassesFinalize();
    OMGlobalFinalize();
  }

  // As the designer places an entity: made with the parent as owner, joined, activated, shown.
  template <class T>
  T* Place(TCustomScenarioEntity* parent) {
    auto* entity = static_cast<T*>(TCustomScenarioEntity::CreateEntity(T::StaticClass(), parent));
    // Only parentless entities are listed. Those with a parent go with it, and listing them too
    // would free them twice.
    if (parent == nullptr) roots_.push_back(entity);
    entity->SetParent(parent);
    entity->Activate();
    entity->ShowVisual();
    return entity;
  }
  // A parent with children of the given editability, in that order.
  TTestEntity* ParentWith(const std::vector<bool>& editable) {
    TTestEntity* parent = Place<TTestEntity>(nullptr);
    for (bool e : editable) {
      auto* child = static_cast<TTestEntity*>(TCustomScenarioEntity::CreateEntity(TTestEntity::StaticClass(), parent));
      // Has to precede SetParent, because joining gives the order and looks at editability. With
      // {true, false, true} the children end up with 1, 0 and 2.
      child->Editable = e;
      child->SetParent(parent);
    }
    return parent;
  }
  // The values stand in child order, not sorted, so {3, 2, 1} means that the first child comes
  // last in editing.
  static std::vector<int32_t> Orders(const TCustomScenarioEntity* parent) {
    std::vector<int32_t> orders;
    for (int i = 0; i < parent->GetChildCount(); ++i) orders.push_back(parent->GetChild(i)->EditOrder());
    return orders;
  }
  // The stored record of a tree as the session writes it: 1 the class name, 2 the published
  // properties and the named values, 3 the visual's bounds, 4 the children.
  static void SaveTree(TObjMaker& maker, TCustomScenarioEntity* entity, bool transfer) {
    // Kept to be put back at the end, so that saving with the transfer bit leaves the entity in
    // the state it had.
    const uint8_t state = entity->State();
    if (transfer) entity->SetState(state | StTransfer);
    maker.PutStr(1, entity->ClassName());
    {
      // A maker level holds for its scope: inside the braces the numbers address cells of cell 2,
      // and leaving them returns to the entity's own cells. Both savers write into this same
      // level.
      TMakerLevel properties(maker, 2);
      TComponentSaver::SaveTo(*entity, maker);
      entity->SaveToMaker(maker);
    }
    // An entity without a panel gets no cell 3, and one without children no cell 4. The reader
    // tests for both cells before it goes down into them.
    if (auto* panel = dynamic_cast<TQXCustomPanel*>(entity->GetVisual())) {
      TMakerLevel visual(maker, 3);
      const TRect r = panel->BoundsRect();
      maker.PutInt(1, r.Left);
      maker.PutInt(2, r.Top);
      maker.PutInt(3, r.Right);
      maker.PutInt(4, r.Bottom);
    }
    if (entity->GetChildCount() > 0) {
      TMakerLevel children(maker, 4);
      for (int i = 0; i < entity->GetChildCount(); ++i) {
        // Children are numbered from 1, which the loop in ReadEntity relies on.
        TMakerLevel child(maker, i + 1);
        SaveTree(maker, entity->GetChild(i), transfer);
      }
    }
    entity->SetState(state);
  }
  // Read back in the session's two passes: the loading bits cleared, then AfterLoad, children first.
  TCustomScenarioEntity* LoadTree(TObjMaker& maker, TCustomScenarioEntity* parent, bool transfer) {
    TCustomScenarioEntity* root = ReadEntity(maker, parent, transfer);
    // An entity read into an existing parent belongs to that parent and is freed with it.
    if (parent == nullptr) roots_.push_back(root);
    // The whole tree loses its loading bits before the first AfterLoad, so none of those calls
    // meets a relative still marked as loading.
    ClearLoading(root);
    RunAfterLoad(root);
    return root;
  }
  static TCustomScenarioEntity* ReadEntity(TObjMaker& maker, TCustomScenarioEntity* parent, bool transfer) {
    TCustomScenarioEntity* entity = TCustomScenarioEntity::CreateEntity(maker.GetStr(1), parent);
    if (transfer) entity->SetState(entity->State() | StTransfer);
    // Set before the properties are read and kept until ClearLoading: with this bit on,
    // SetEditOrder takes a value without swapping it with a sibling, so stored orders arrive as
    // they were written.
    entity->SetState(entity->State() | StLoading);
    entity->SetParent(parent);
    {
      TMakerLevel properties(maker, 2);
      TComponentSaver::LoadFrom(*entity, maker);
      entity->LoadFromMaker(maker);
    }
    // Comes before the bounds are read, because the panel exists only once the entity has been
    // activated.
    entity->Activate();
    auto* panel = dynamic_cast<TQXCustomPanel*>(entity->GetVisual());
    if (panel != nullptr && maker.GetCell(3) != nullptr) {
      TMakerLevel visual(maker, 3);
      panel->SetBoundsRect({maker.GetInt(1), maker.GetInt(2), maker.GetInt(3), maker.GetInt(4)});
    }
    if (maker.GetCell(4) != nullptr) {
      TMakerLevel children(maker, 4);
      for (int32_t i = 1; i <= maker.Count(0); ++i) {
        TMakerLevel child(maker, i);
        ReadEntity(maker, entity, transfer);
      }
    }
    // Only the transfer bit goes here. The loading bit stays until the whole tree has been read.
    entity->SetState(entity->State() & ~StTransfer);
    return entity;
  }
  static void ClearLoading(TCustomScenarioEntity* entity) {
    for (int i = 0; i < entity->GetChildCount(); ++i) ClearLoading(entity->GetChild(i));
    entity->SetState(entity->State() & ~StLoading);
  }
  static void RunAfterLoad(TCustomScenarioEntity* entity) {
    for (int i = 0; i < entity->GetChildCount(); ++i) RunAfterLoad(entity->GetChild(i));
    entity->AfterLoad();
  }
  TType* AddClass(const std::string& name) {
    return test::AddTestType(model_.Decl(), name, tkcClass, model_.Decl().TypeByID(kIDTStandardClass));
  }
  // An own source of the form, in the slot after its last.
  static TCustomDataSource* AddSource(TCustomScenarioEntity* form, const std::string& name, const TType* type,
                                      bool is_list) {
    TCustomDataSource* source = form->AddDataSource(true);
    source->SetName(name);
    // With a null type the source keeps no class address, which one of the pasting cases needs.
    if (type != nullptr) source->SetClassAddr(TOMTypeAddr::CreateFor(type->IDT));
    source->SetIsList(is_list);
    return source;
  }

  // Takes a root off the list without freeing it. A test that frees a root itself must call this,
  // or TearDown would free it a second time.
  void Forget(TCustomScenarioEntity* root) { roots_.erase(std::remove(roots_.begin(), roots_.end(), root), roots_.end()); }

  test::TValueClassesScope classes_;
  test::TStandardModelScope model_;
  std::vector<TCustomScenarioEntity*> roots_;
};

// --- the edit order ---

TEST_F(ScenarioEntityTest, EditOrderChangesFollowTheirRule) {
  struct Case {
    const char* name;
    std::vector<bool> editable;
    std::function<void(TTestEntity* parent)> act;
    std::vector<int32_t> expected;
  };
  auto child = [](TCustomScenarioEntity* parent, int i) { return static_cast<TTestEntity*>(parent->GetChild(i)); };
  const Case cases[] = {
      // Each joins with 1 + the largest editable order so far; a non-editable one adds nothing, so
      // the third's 2 is the second's, which takes the third's former 0 in the swap.
      {"attached", {true, false, true}, [](TTestEntity*) {}, {1, 0, 2}},
      {"sibling's value swaps", {true, true, true},
       [&](TTestEntity* p) { child(p, 0)->SetEditOrder(3); }, {3, 2, 1}},
      {"while loading taken unchanged", {true, true, true},
       [&](TTestEntity* p) {
         // The children hold 1 2 3. Because the first is loading, its new 3 is not swapped, and
         // two children hold 3 afterwards.
         child(p, 0)->SetState(StLoading);
         child(p, 0)->SetEditOrder(3);
       },
       {3, 2, 3}},
      {"loading then AfterLoad renumbers", {true, true, true},
       [&](TTestEntity* p) {
         // Loading turns 1 2 3 into 1 2 1. AfterLoad on the parent numbers them anew from 0, and
         // the tie goes to the earlier child: the first gets 0, the third 1, the second 2.
         child(p, 2)->SetState(StLoading);
         child(p, 2)->SetEditOrder(1);
         child(p, 2)->SetState(0);
         p->AfterLoad();
       },
       {0, 2, 1}},
      {"removed renumbers in former order", {true, true, true, true},
       [&](TTestEntity* p) {
         child(p, 3)->SetEditOrder(1);  // orders 4 2 3 1
         // That leaves 4 3 1, which is numbered from 0 by size and becomes 2 1 0.
         TCustomScenarioEntity::FreeEntity(child(p, 1));
       },
       {2, 1, 0}},
      {"attached after a removal", {true, true},
       [&](TTestEntity* p) {
         TCustomScenarioEntity::FreeEntity(child(p, 0));  // the other is 0
         // The newcomer takes 1 + 0 = 1, one above the renumbered sibling.
         TCustomScenarioEntity::CreateEntity(TTestEntity::StaticClass(), p)->SetParent(p);
       },
       {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestEntity* parent = ParentWith(c.editable);
    c.act(parent);
    EXPECT_EQ(Orders(parent), c.expected);
  }
}

TEST_F(ScenarioEntityTest, TheCurrentEditOrderChangesNothing) {
  TTestEntity* parent = ParentWith({true, true});
  auto* first = static_cast<TTestEntity*>(parent->GetChild(0));
  // Read after both children have joined, so that only a change caused by the next call could make
  // a difference.
  const int changes = first->EditOrderChanges;
  first->SetEditOrder(first->EditOrder());
  EXPECT_EQ(first->EditOrderChanges, changes);
  EXPECT_EQ(Orders(parent), (std::vector<int32_t>{1, 2}));
}

TEST_F(ScenarioEntityTest, TheEditChainWalksEditableChildrenBeforeTheirDescendants) {
  TTestEntity* root = ParentWith({true, false, true});
  auto* a = static_cast<TTestEntity*>(root->GetChild(0));
  auto* panel = static_cast<TTestEntity*>(root->GetChild(1));
  auto* b = static_cast<TTestEntity*>(root->GetChild(2));
  auto* inner = static_cast<TTestEntity*>(TCustomScenarioEntity::CreateEntity(TTestEntity::StaticClass(), panel));
  inner->SetParent(panel);
  b->SetEditOrder(0);  // b before a
  // Below b's 0 and a's 1, so the panel's turn comes first. Not being editable it is left out of
  // the chain itself, but its child inner takes that place, ahead of b, and so is also the first
  // edit stop.
  panel->SetEditOrder(-1);
  inner->SetEditStop(true);
  b->SetEditStop(true);
  EXPECT_EQ(root->GetEditChain(), (std::vector<TCustomScenarioEntity*>{inner, b, a}));
  EXPECT_EQ(root->GetFirstEditStop(), inner);
  EXPECT_EQ(root->GetChildrenInEditOrder(true), (std::vector<TCustomScenarioEntity*>{b, a}));
}

// --- the tree and the visual ---

TEST_F(ScenarioEntityTest, TreeAccessorsAcceptLoneEntitiesAndDesignKindsComeFromAbove) {
  TTestEntity* lone = Place<TTestEntity>(nullptr);
  // A lone entity answers with -1, null or an empty list. Both GetDataSources calls must return a
  // list object, not null, since Count() is called on it directly.
  EXPECT_EQ(lone->GetChildIndex(), -1);
  EXPECT_EQ(lone->GetChild(0), nullptr);
  EXPECT_EQ(TCustomScenarioEntity::GetOwnerForm(lone), nullptr);
  EXPECT_EQ(TCustomScenarioEntity::GetEntityDesignKind(lone), 0);
  EXPECT_EQ(lone->GetDataSources(true)->Count(), 0);
  EXPECT_EQ(lone->GetDataSources(false)->Count(), 0);

  TTestForm* form = Place<TTestForm>(nullptr);
  TTestEntity* panel = Place<TTestEntity>(form);
  // The panel and the field have design kind 0 themselves, so the 2 expected below can only come
  // from the form, two levels up.
  TTestEntity* field = Place<TTestEntity>(panel);
  EXPECT_EQ(TCustomScenarioEntity::GetOwnerForm(field), form);
  EXPECT_EQ(TCustomScenarioEntity::GetEntityDesignKind(field), 2);
  // No own sources on the way up: empty, though the form has a directory.
  EXPECT_EQ(field->GetDataSources(true)->Count(), 0);
}

TEST_F(ScenarioEntityTest, ChildrenChangesAreSignalledWithTheirReason) {
  TTestEntity* parent = ParentWith({true, true});
  struct TRecorder : TObject {
    std::vector<intptr_t> Reasons;
    void Heard(TObject*, intptr_t reason) { Reasons.push_back(reason); }
  } recorder;
  parent->ChangeSignal().Connect(SignalMethod<&TRecorder::Heard>(&recorder));
  parent->GetChild(1)->SetChildIndex(0);
  // This child already stands at 0, so nothing is signalled: three calls give only two reasons.
  parent->GetChild(0)->SetChildIndex(0);
  TCustomScenarioEntity::FreeEntity(parent->GetChild(0));
  // The recorder is local while the parent lives until TearDown, so it must be disconnected before
  // it goes out of scope.
  parent->ChangeSignal().DisconnectObject(&recorder);
  EXPECT_EQ(recorder.Reasons, (std::vector<intptr_t>{kChildMoved, kChildRemoved}));
}

TEST_F(ScenarioEntityTest, AVisualIsBoundOnce) {
  g_with_visuals = true;
  TTestEntity* form = Place<TTestForm>(nullptr);
  TTestEntity* field = Place<TTestEntity>(form);
  ASSERT_NE(field->Panel(), nullptr);
  EXPECT_EQ(field->Panel()->Parent(), form->Panel());
  EXPECT_EQ(TCustomScenarioEntity::FindEntityByComponent(field->Panel()), field);
  TQXCustomPanel other(nullptr);
  // Both the panel already bound and a foreign one are refused, so binding the same object again
  // is an error too and not a silent success.
  for (TObject* again : {static_cast<TObject*>(field->Panel()), static_cast<TObject*>(&other)}) {
    try {
      field->SetVisual(again);
      ADD_FAILURE() << "bound twice";
    } catch (const EQXException& e) {
      EXPECT_STREQ(e.what(), "Компонент уже назначен");
    }
  }
  EXPECT_EQ(field->GetVisual(), field->Panel());
  // Deactivated: the visual and the children go, the entity stays.
  const int owned = form->ComponentCount();
  form->Deactivate();
  EXPECT_EQ(form->GetVisual(), nullptr);
  // The two components gone are the form's own panel and the field, both owned by the form. The
  // field's panel belonged to the field and is not in this count.
  EXPECT_EQ(form->ComponentCount(), owned - 2);
  EXPECT_FALSE(Alive(field));
  EXPECT_EQ(form->State() & StActive, 0);
}

// --- linked entities ---

TEST_F(ScenarioEntityTest, ASlaveFollowsTheEdgeItStandsBy) {
  g_with_visuals = true;
  struct Case {
    const char* name;
    // The slave's side of the master decides which edge it follows. Right of it, the right edge
    // going from 200 to 230 shifts the slave by 30, from 210 to 240. Below it, the bottom going
    // from 120 to 140 shifts it by 20. Left of it, the left edge counts, so a master that only
    // widens leaves it in place.
    TRect slave;
    TRect moved_master;
    bool master_loading;
    TRect expected;
  };
  // The master stands at (100, 100, 200, 120).
  const Case cases[] = {
      {"right of, master widened", {210, 100, 260, 120}, {100, 100, 230, 120}, false, {240, 100, 290, 120}},
      {"at the right edge", {200, 100, 250, 120}, {110, 100, 200, 120}, false, {200, 100, 250, 120}},
      {"below, master taller", {100, 130, 200, 150}, {100, 100, 200, 140}, false, {100, 150, 200, 170}},
      {"left of, master moved", {20, 100, 90, 120}, {130, 90, 230, 110}, false, {50, 90, 120, 110}},
      {"left of, master widened only", {20, 100, 90, 120}, {100, 100, 260, 120}, false, {20, 100, 90, 120}},
      {"while the master loads", {210, 100, 260, 120}, {150, 150, 250, 170}, true, {210, 100, 260, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestForm* form = Place<TTestForm>(nullptr);
    TTestEntity* master = Place<TTestEntity>(form);
    TTestEntity* slave = Place<TTestLabel>(form);
    master->Panel()->SetBoundsRect({100, 100, 200, 120});
    slave->Panel()->SetBoundsRect(c.slave);
    // Linked once both panels stand at their starting places, so that only the later move of the
    // master can shift the slave.
    slave->Link().LinkTo(master);
    master->SetState(c.master_loading ? StLoading : 0);
    master->Panel()->SetBoundsRect(c.moved_master);
    EXPECT_EQ(slave->Panel()->BoundsRect(), c.expected);
    // The master takes its new bounds even while loading. Only the slave's following is suspended.
    EXPECT_EQ(master->VisualBounds(), c.moved_master);
    Forget(form);
    TCustomScenarioEntity::FreeEntity(form);
  }
}

TEST_F(ScenarioEntityTest, AMasterFreesItsCollectedSlavesAndASlaveFreedFirstOnlyLeaves) {
  struct Case {
    const char* name;
    bool collect;
    bool free_master;
    bool slave_alive;
  };
  const Case cases[] = {
      {"master freed after collecting", true, true, false},
      {"master freed before collecting", false, true, true},
      {"slave freed first", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestForm* form = Place<TTestForm>(nullptr);
    TTestEntity* master = Place<TTestEntity>(form);
    TTestEntity* other = Place<TTestEntity>(form);
    TTestEntity* slave = Place<TTestLabel>(form);
    slave->Link().LinkTo(master);
    // These queries are the only difference between the first two cases. A master asked for its
    // slaves has collected them and takes them along when freed, while one that was not asked
    // leaves the slave alive with a null Master().
    if (c.collect) {
      ASSERT_EQ(master->Link().Count(), 1);
      EXPECT_EQ(slave->Link().Master(), master);
    }
    TCustomScenarioEntity::FreeEntity(c.free_master ? master : slave);
    EXPECT_EQ(Alive(slave), c.slave_alive);
    if (!c.free_master) {
      EXPECT_EQ(master->Link().Count(), 0);
    }
    if (c.slave_alive) {
      EXPECT_EQ(slave->Link().Master(), nullptr);
    }
    EXPECT_TRUE(Alive(other));
    std::vector<TCustomScenarioEntity*> kids;
    for (int i = 0; i < form->GetChildCount(); ++i) kids.push_back(form->GetChild(i));
    // Only addresses are compared, so a child pointer left over from a freed entity would fail the
    // check without being followed.
    for (TCustomScenarioEntity* kid : kids) EXPECT_TRUE(Alive(kid));
    Forget(form);
    TCustomScenarioEntity::FreeEntity(form);
  }
}

// Every order of freeing the entities of a form with two fields and a label linked to the first,
// with and without visuals and with the link collected or not: each entity goes exactly once, and
// no survivor keeps a reference to one that went.
TEST_F(ScenarioEntityTest, FreeingInEveryOrderFreesEachOnceAndLeavesNoReference) {
  for (bool visuals : {false, true}) {
    for (bool collect : {false, true}) {
      // Positions in the list of entities below: 0 the form, 1 the first field, 2 the second
      // field, 3 the label. The sorted start lets next_permutation go through all 24 orders, which
      // makes 96 trees over the four settings.
      std::vector<int> order(4);
      std::iota(order.begin(), order.end(), 0);
      do {
        SCOPED_TRACE(testing::Message() << "visuals " << visuals << " collected " << collect << " order "
                                        << order[0] << order[1] << order[2] << order[3]);
        g_with_visuals = visuals;
        g_freed = 0;
        g_before_destruction = 0;
        TTestForm* form = Place<TTestForm>(nullptr);
        // Taken off the list at once, since the loop below frees the form in each order.
        Forget(form);
        TTestEntity* field = Place<TTestEntity>(form);
        TTestEntity* second = Place<TTestEntity>(form);
        TTestEntity* label = Place<TTestLabel>(form);
        label->Link().LinkTo(field);
        if (collect) {
          ASSERT_EQ(field->Link().Count(), 1);
        }
        const std::vector<TTestEntity*> all{form, field, second, label};
        for (int index : order) {
          TTestEntity* entity = all[static_cast<size_t>(index)];
          // An entity may already have gone with the form or with its master. In order 0123 the
          // form takes the other three along and the remaining steps free nothing.
          if (Alive(entity)) TCustomScenarioEntity::FreeEntity(entity);
          for (TTestEntity* e : all) {
            // The list keeps pointers to freed entities, so this check must precede any use of e.
            // No entity is created during the loop, so a freed address cannot come to life again.
            if (!Alive(e)) continue;
            EXPECT_TRUE(e->Parent() == nullptr || Alive(e->Parent()));
            for (int i = 0; i < e->GetChildCount(); ++i) EXPECT_TRUE(Alive(e->GetChild(i)));
            EXPECT_TRUE(e->Link().Master() == nullptr || Alive(e->Link().Master()));
            for (int i = 0; i < e->Link().Count(); ++i) EXPECT_TRUE(Alive(e->Link().GetItem(i)));
            if (visuals) {
              ASSERT_NE(e->GetVisual(), nullptr);
              EXPECT_EQ(TCustomScenarioEntity::FindEntityByComponent(e->GetVisual()), e);
            }
          }
        }
        // A smaller number means that an entity was left behind, a larger one that a destructor
        // ran twice. The second count shows that BeforeDestruction ran for each of them too.
        EXPECT_EQ(g_freed, 4);
        EXPECT_EQ(g_before_destruction, 4);
        EXPECT_TRUE(g_alive.empty());
      } while (std::next_permutation(order.begin(), order.end()));
    }
  }
}

// --- data sources ---

TEST_F(ScenarioEntityTest, OwnSourcesTakeTheNextSlotAndLeaveWhenFreed) {
  TTestForm* form = Place<TTestForm>(nullptr);
  TTestEntity* panel = Place<TTestEntity>(form);
  TTestEntity* field = Place<TTestEntity>(panel);
  TCustomDataSource* first = form->AddDataSource(true);
  TCustomDataSource* second = form->AddDataSource(true);
  // Slots start at 1, since a DSIndex of 0 stands for an entity without a source.
  EXPECT_EQ(first->DirectoryIndex(), 1);
  EXPECT_EQ(second->DirectoryIndex(), 2);
  EXPECT_EQ(field->GetDSDirectory(), form->Directory());
  auto own = field->GetDataSources(true);
  ASSERT_EQ(own->Count(), 2);
  EXPECT_EQ(own->GetSource(0), first);
  field->SetDataSource(second);
  EXPECT_EQ(field->DSIndex(), 2);
  EXPECT_EQ(TCustomScenarioEntity::GetEffectiveDataSource(field), second);
  // Having an effective source does not spread upwards: the field is bound, the panel around it is
  // not.
  EXPECT_EQ(TCustomScenarioEntity::GetEffectiveDataSource(panel), nullptr);
  // The loading bit reaches the bound source.
  field->SetState(StLoading);
  EXPECT_TRUE(second->Loading);
  field->SetState(0);
  EXPECT_FALSE(second->Loading);
  // Freed from outside: out of the own list and the binding, slot cleared.
  delete second;
  EXPECT_EQ(field->DataSource(), nullptr);
  EXPECT_EQ(field->DSIndex(), 0);
  EXPECT_EQ(form->OwnDataSources()->Count(), 1);
  auto all = field->GetDataSources(false);
  ASSERT_EQ(all->Count(), 1);
  EXPECT_EQ(all->GetSource(0), first);
}

TEST_F(ScenarioEntityTest, ATrackingEntityHearsItsSourceOnlyWhileTracking) {
  struct TTracker : TTestEntity {
    using TTestEntity::TTestEntity;
    int Heard = 0;
    void SourceStateChanged() override { ++Heard; }
  };
  TTestForm* form = Place<TTestForm>(nullptr);
  auto* source = static_cast<TClDataSource*>(form->AddDataSource(true));
  // A local without a parent and outside roots_: it is destroyed at the end of the test body,
  // before TearDown frees the form and checks that no entity is left.
  TTracker tracker(nullptr);
  tracker.SetOptions(OptTrackSource);
  tracker.SetDataSource(source);
  source->OnSelectionChanged().Emit(0);
  tracker.SetOptions(0);
  source->OnSelectionChanged().Emit(0);
  tracker.SetOptions(OptTrackSource);
  source->OnSelectionChanged().Emit(0);
  tracker.SetDataSource(nullptr);
  source->OnSelectionChanged().Emit(0);
  // Only the first and the third emit arrive. The second finds tracking switched off, the fourth
  // finds the source unbound.
  EXPECT_EQ(tracker.Heard, 2);
}

// A pasted entity finds its source in the target form by name, class and list flag.
TEST_F(ScenarioEntityTest, APastedEntityBindsTheFirstMatchingSourceOrNone) {
  TType* orders = AddClass("Заказы");
  TType* clients = AddClass("Клиенты");
  TTestForm* from = Place<TTestForm>(nullptr);
  TTestEntity* field = Place<TTestEntity>(from);
  field->SetDataSource(AddSource(from, "Список", orders, true));
  TObjMaker copied = TObjMaker::CreateNew();
  // Written once with the transfer bit and then read into a new target form for each case, so the
  // reading must leave the record as it was.
  SaveTree(copied, field, true);
  struct TSource {
    std::string name;
    TType* type;
    bool is_list;
  };
  struct Case {
    const char* name;
    std::vector<TSource> target;
    int expected_slot;  // 0: unbound
  };
  const Case cases[] = {
      {"another name", {{"список", orders, true}}, 0},
      {"another class", {{"Список", clients, true}}, 0},
      {"another list flag", {{"Список", orders, false}}, 0},
      {"several", {{"Прочее", orders, true}, {"Список", orders, true}, {"Список", orders, true}}, 2},
      {"no class", {{"Список", nullptr, true}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestForm* to = Place<TTestForm>(nullptr);
    // The sources have to be in the form before the paste, which looks for its match among them.
    // In the case with several, slot 1 has another name and slots 2 and 3 both match, so 2 is
    // expected. The first case differs only in the capital letter, so names are compared by case.
    for (const TSource& s : c.target) AddSource(to, s.name, s.type, s.is_list);
    TCustomScenarioEntity* pasted = LoadTree(copied, to, true);
    EXPECT_EQ(pasted->DataSource(), c.expected_slot == 0 ? nullptr : to->Directory()->Source(c.expected_slot));
    // The clipboard carries neither own sources nor slots nor links.
    EXPECT_EQ(pasted->OwnDataSources(), nullptr);
  }
}

// --- stored forms ---

TEST_F(ScenarioEntityTest, AFormSavedAndLoadedBackKeepsItsChainSourcesAndLinks) {
  g_with_visuals = true;
  // As the designer builds it.
  TTestForm* form = Place<TTestForm>(nullptr);
  TCustomDataSource* source = AddSource(form, "Заказы", nullptr, true);
  TTestEntity* first = Place<TTestEntity>(form);
  TTestEntity* second = Place<TTestEntity>(form);
  TTestEntity* label = Place<TTestLabel>(form);
  first->Panel()->SetBoundsRect({100, 10, 200, 30});
  second->Panel()->SetBoundsRect({100, 40, 200, 60});
  label->Panel()->SetBoundsRect({20, 10, 90, 30});
  label->Link().LinkTo(first);
  first->SetDataSource(source);
  second->SetDataSource(source);
  // The children joined with 1, 2 and 3. The second takes 1 and the first gets its former 2 in
  // exchange.
  second->SetEditOrder(first->EditOrder());  // second before first
  first->SetEditStop(true);
  const std::vector<TCustomScenarioEntity*> chain_before = form->GetEditChain();
  ASSERT_EQ(chain_before, (std::vector<TCustomScenarioEntity*>{second, first}));

  TObjMaker stored = TObjMaker::CreateNew();
  SaveTree(stored, form, false);
  Forget(form);
  TCustomScenarioEntity::FreeEntity(form);
  // With the original tree entirely gone, what is checked below can come only from the stored
  // record.
  ASSERT_TRUE(g_alive.empty());

  auto* loaded = dynamic_cast<TTestForm*>(LoadTree(stored, nullptr, false));
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->GetChildCount(), 3);
  auto* first2 = static_cast<TTestEntity*>(loaded->GetChild(0));
  auto* second2 = static_cast<TTestEntity*>(loaded->GetChild(1));
  auto* label2 = static_cast<TTestEntity*>(loaded->GetChild(2));
  EXPECT_EQ(dynamic_cast<TTestLabel*>(label2), label2);
  EXPECT_EQ(loaded->GetEditChain(), (std::vector<TCustomScenarioEntity*>{second2, first2}));
  EXPECT_EQ(loaded->GetFirstEditStop(), first2);
  // The stored orders 2, 1 and 3 are numbered anew from 0 after loading. The label has its place
  // in the numbering although it is not in the chain.
  EXPECT_EQ(Orders(loaded), (std::vector<int32_t>{1, 0, 2}));
  ASSERT_NE(loaded->OwnDataSources(), nullptr);
  ASSERT_EQ(loaded->OwnDataSources()->Count(), 1);
  TCustomDataSource* source2 = loaded->OwnDataSources()->GetSource(0);
  EXPECT_EQ(source2->Name(), "Заказы");
  EXPECT_EQ(loaded->Directory()->Source(1), source2);
  EXPECT_EQ(first2->DataSource(), source2);
  EXPECT_EQ(second2->DataSource(), source2);
  EXPECT_TRUE(first2->Panel()->Visible());
  // A loading entity passes the mark on to its bound source, so clearing the tree's loading bits
  // must have released the source as well.
  EXPECT_FALSE(source2->Loading);

  // The label, left of its field, follows the field's left edge.
  first2->Panel()->SetBoundsRect({130, 50, 260, 70});
  EXPECT_EQ(label2->Panel()->BoundsRect(), (TRect{50, 50, 120, 70}));
  EXPECT_EQ(first2->Link().Count(), 1);
  EXPECT_EQ(label2->Link().Master(), first2);
}

TEST_F(ScenarioEntityTest, EntitiesAreMadeOnlyFromRegisteredEntityClasses) {
  TCustomScenarioEntity* made = TCustomScenarioEntity::CreateEntity("TTestLabel", nullptr);
  // Made directly and not through Place, so it has to be listed here for TearDown to free it.
  roots_.push_back(made);
  EXPECT_EQ(made->ClassType(), TTestLabel::StaticClass());
  // The first name differs from a registered one only in the case of a letter, and the second is a
  // class of data sources, not of entities.
  for (const char* name : {"TTestlabel", "TClDataSource"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(TCustomScenarioEntity::CreateEntity(name, nullptr), Exception);
  }
}

}  // namespace
}  // namespace qx
