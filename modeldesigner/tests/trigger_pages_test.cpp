// The trigger page, the analytic attribute dialog and the outgoing-connections page over the
// designer's model: the trigger values each kind and end allows with their defaults, a written and
// a refused trigger, the source and key candidates of an analytic, the routes dropped by the
// totalizing flag, the key of a list source, the analytic attributes made plain and totalizing,
// refusals that change nothing, and the outgoing sockets listed.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controls/core/text_container.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/relations.h"
#include "model/declared/functional_base.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "foundation/tests/test_support.h"
#include "modeldesigner/dialogs/attr_dialogs.h"
#include "modeldesigner/dialogs/model_change.h"
#include "modeldesigner/dialogs/trigger_pages.h"
#include "modeldesigner/tests/source_dialogs_support.h"

namespace qx::test {
namespace {

using Values = std::vector<int64_t>;

// Pages and dialogs are driven directly, through their combos, routes and Apply. The base SetUp
// calls the virtual Tables, so the override below decides which model is started. NewPage and
// Analytic return objects already loaded, and Candidate turns a readable label such as
// "Сотрудники/Оклад" into the route a user would pick.
class TriggerPagesTest : public SourceDialogFixture {
protected:
  // Сотрудник has a number, a salary and a keyed list of phones beside its name.
  TModelTables Tables() const override {
    // Built on the plain designer tables and not on SourceDialogTables, so the additions made
    // there are absent. A further atom added to Сотрудник would break the exact key set expected
    // in the candidates test.
    TModelTables t = DesignerModelTables();
    t.Attrs.push_back({"Сотрудник", "Табельный", "Число"});
    t.Attrs.push_back({"Сотрудник", "Оклад", "Число"});
    t.Attrs.push_back({"Сотрудник", "Телефоны", "строка", PhysicMulti2});
    return t;
  }
  void SetUp() override {
    SourceDialogFixture::SetUp();
    // The key is written straight into the declaration once the model is running.
    // AListSourceNeedsNoKeyAndLendsItsKeyType expects exactly this type and this complexity on the
    // attribute it makes.
    model_.Attr("Сотрудник", "Телефоны")->KeyType = model_.Type("Город");
    model_.Attr("Сотрудник", "Телефоны")->KeyComplex = 1;
  }
  // The address must be set before LoadValues, which reads that attribute. Callers get a bare
  // pointer and do not delete it. The load is checked with EXPECT because a gtest ASSERT cannot be
  // used in a function that returns a value.
  template <class P>
  P* NewPage(int32_t idt, int32_t ida) {
    P* page;
    {
      // Covers the construction alone: the inner block ends the scope before the page gets its
      // parent, bounds and address.
      TLayoutScope scope;
      page = new P(app_->MainForm());
    }
    page->SetParent(app_->MainForm());
    page->SetBounds(0, 0, 460, 240);
    page->SetAttrAddr(TOMAttrAddr::CreateFor(idt, ida, 0));
    EXPECT_TRUE(page->LoadValues());
    return page;
  }
  // Keeps the order of the rows, so comparing with an expected list also catches a wrong order or
  // a repeated value.
  static Values Data(const TQXComboBox& combo) {
    Values data;
    for (int32_t i = 0; i < combo.GetItems()->Count(); ++i)
      data.push_back(static_cast<TQXComboItem*>(combo.GetItems()->GetItem(i))->Data);
    return data;
  }
  // Answers -1 when nothing is selected, since 0 is itself a trigger value and could not be told
  // from a missing choice.
  static int64_t Selected(const TQXComboBox& combo) {
    return combo.SelectedItem() != nullptr ? combo.GetSelectedData() : -1;
  }
  // The owner type goes in before BeforeShow. The flag is set here, ahead of any route, because
  // changing it later drops the routes already chosen.
  std::unique_ptr<TOMAnalyticCreate> Analytic(bool totalizing) {
    std::unique_ptr<TOMAnalyticCreate> dialog = NewDialog<TOMAnalyticCreate>();
    dialog->SetOwnerType(TOMTypeAddr::CreateFor(IDT("Фирма")));
    dialog->BeforeShow();
    dialog->TotalizingBox()->SetChecked(totalizing);
    return dialog;
  }
  // The route of the candidate whose label (CollectRoutes of scanner_support.h) is the one given.
  static std::unique_ptr<TMetaRoute> Candidate(const TMetaRouteTree& tree, TType* start, const std::string& label) {
    // Gives null when no leaf carries the label, so tests that need the route assert it after
    // setting it. The found node points into the tree, which must stay alive during the call.
    const TMetaRouteTree* found = FindLeaf(tree, start, "", label);
    return found != nullptr ? RouteOfTreeNode(*found) : nullptr;
  }
  // Depth-first search that rebuilds labels on the way down. For "Сотрудники/Оклад" from Фирма,
  // the step Сотрудники turns the prefix into "Сотрудники/" and the type into Сотрудник, and the
  // leaf Оклад completes the label. The type must follow the steps, because attribute ids are
  // looked up within it.
  static const TMetaRouteTree* FindLeaf(const TMetaRouteTree& node, TType* type, const std::string& prefix,
                                        const std::string& label) {
    // Children are numbered from 1 to ChildCount inclusive.
    for (int32_t i = 1; i <= node.ChildCount(); ++i) {
      const TMetaRouteTree& child = *node.Child(i);
      if (const auto* end = dynamic_cast<const TLastMetaRouteUnit*>(child.Unit())) {
        if (end->IDA != 0 && prefix + AttrLabel(type->Attrs->ByID(end->IDA)) == label) return &child;
        // A leaf that does not match ends here. Going on would treat it as an inner step, and the
        // cast below would give null.
        continue;
      }
      const auto* step = dynamic_cast<const TInterimMetaRouteUnit*>(child.Unit());
      const TAttr* attr = type->Attrs->ByID(step->IDA);
      // A type named by the step itself takes precedence; 0 means that the attribute's own type is
      // entered.
      TType* into = step->GetType != 0 ? TypeByIDOrNil(step->GetType) : attr->AType;
      if (const TMetaRouteTree* found = FindLeaf(child, into, prefix + AttrLabel(attr) + "/", label)) return found;
    }
    return nullptr;
  }
  static int32_t InFunc(const char* name) { return FuncManager().IndexOfClassName(name, fkIncoming); }
  // The live incoming main sockets of the attribute that feed its calculation.
  static int CalcSources(const TAttr* attr) {
    int count = 0;
    for (int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
      // An id within the count may have no socket, or one marked deleted, so both are passed over
      // before the kind and direction are looked at.
      const TSocket* s = attr->Sockets->ByID(ids);
      if (s != nullptr && !s->Deleted && s->Kind == skMain && s->Vector == svIn && s->Code2 == 2) ++count;
    }
    return count;
  }
};

TEST_F(TriggerPagesTest, EachKindAndEndOffersItsAllowedTriggersWithTheNewRelationsDefaults) {
  struct End {
    Values del, deleted, absent;
    int64_t del_default, deleted_default, absent_default;
  };
  struct Case {
    uint8_t kind;
    End direct, backward;
  };
  const Values all5 = {0, 1, 2, 3, 4, 5}, no2 = {0, 1, 3, 4, 5}, to4 = {0, 1, 2, 3, 4}, to3 = {0, 1, 2, 3};
  // Each end lists the values offered on deletion, for a deleted object and for an absent one,
  // then the three defaults in the same order. For the direct end of rkSingle, deletion offers 0,
  // 1, 3, 4, 5 with 5 selected, a deleted object 0 to 3 with 2 selected, and an absent one 1 and 2
  // with 2 selected.
  const std::vector<Case> cases = {
      {rkSingle, {no2, to3, {1, 2}, 5, 2, 2}, {to4, to3, {1, 2}, 3, 2, 2}},
      {rkEmbedding, {{1, 2}, {3}, {1, 2}, 2, 3, 2}, {{0, 1, 2}, {0, 3}, {1}, 0, 0, 1}},
      {rkAccordance, {all5, {0, 1, 3}, {1}, 5, 3, 1}, {all5, to3, {1, 2}, 3, 3, 2}},
      {rkChain, {all5, to3, {1, 2}, 4, 2, 2}, {all5, to3, {1, 2}, 4, 2, 2}},
      {rkChaotic, {all5, to3, {1, 2}, 5, 2, 2}, {all5, to3, {1, 2}, 5, 2, 2}},
      {rkEnumeration, {no2, to3, {1, 2}, 5, 2, 2}, {to4, to3, {1, 2}, 3, 2, 2}},
      {rkInternal, {no2, to3, {1, 2}, 5, 2, 2}, {to4, to3, {1, 2}, 2, 3, 2}},
      {rkTransfer, {no2, to3, {1, 2}, 5, 2, 2}, {to4, to3, {1, 2}, 3, 2, 2}},
      {rkSingleInv, {{0, 3}, {0}, {0}, 0, 0, 0}, {{0, 3}, {0}, {0}, 0, 0, 0}},
  };
  // The relations of earlier cases stay in the same model, so both ends are taken from the
  // relation just made and not looked up by name.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // A new relation of the kind from Проект (to itself for the internal one) to Товар.
    std::unique_ptr<TRelation> relation = TVirtualMeta::CreateWithState<TRelation>(true);
    relation->Class1 = TTypeAddr::CreateFromKey(IDT("Проект"));
    relation->Class2 = TTypeAddr::CreateFromKey(IDT(c.kind == rkInternal ? "Проект" : "Товар"));
    relation->Kind = c.kind;
    {
      // The block closes the change before the new attributes are read.
      TModelChangeScope change;
      relation->Apply();
    }
    TAttr* direct = relation->LiveBaseAttr();
    TType* back_type = nullptr;
    // The call also fills back_type, the type that owns the backward attribute; the backward
    // address below needs it.
    TAttr* backward = RequireMetaConstructor().GetOppositeAttr(model_.Type("Проект"), direct->IDA, back_type);
    const std::pair<const End*, std::pair<int32_t, int32_t>> ends[] = {
        {&c.direct, {IDT("Проект"), direct->IDA}}, {&c.backward, {back_type->IDT, backward->IDA}}};
    for (const auto& [expected, addr] : ends) {
      SCOPED_TRACE(expected == &c.direct ? "direct" : "backward");
      auto* page = NewPage<TOMAttrTriggersPanel>(addr.first, addr.second);
      EXPECT_EQ(Data(*page->Combo(atDelete)), expected->del);
      EXPECT_EQ(Data(*page->Combo(atRestoreDeleted)), expected->deleted);
      EXPECT_EQ(Data(*page->Combo(atRestoreDestroyed)), expected->absent);
      EXPECT_EQ(Selected(*page->Combo(atDelete)), expected->del_default);
      EXPECT_EQ(Selected(*page->Combo(atRestoreDeleted)), expected->deleted_default);
      EXPECT_EQ(Selected(*page->Combo(atRestoreDestroyed)), expected->absent_default);
    }
  }
}

TEST_F(TriggerPagesTest, TheChosenTriggersAreWrittenAndARefusedOneChangesNothing) {
  const int32_t firm = IDT("Фирма"), ida = model_.IDA("Фирма", "Город");
  auto* page = NewPage<TOMAttrTriggersPanel>(firm, ida);
  EXPECT_EQ(page->Combo(atDelete)->GetItems()->Count(), 5);
  EXPECT_EQ(static_cast<TQXTreeItem*>(page->Combo(atDelete)->GetItems()->GetItem(2))->Caption(),
            "Ограничение удаление при наличии значения в ссылке");
  // SelectByData takes the trigger value and not the row number: in a list 0, 1, 3, 4, 5 the value
  // 4 stands at index 3.
  page->Combo(atDelete)->SelectByData(4);
  page->Combo(atRestoreDeleted)->SelectByData(1);
  page->Combo(atRestoreDestroyed)->SelectByData(1);
  ASSERT_TRUE(page->ApplyChanges());
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  const TAttr* attr = model_.Attr("Фирма", "Город");
  EXPECT_EQ(attr->DelTrigger, 4);
  EXPECT_EQ(attr->RstrDelTrgr, 1);
  EXPECT_EQ(attr->RstrLackTrgr, 1);
  // An absent object allows only 1 and 2: a combo left without a choice writes 0, which the
  // constructor refuses, and the change is cancelled whole.
  page->Combo(atDelete)->SelectByData(0);
  page->Combo(atRestoreDestroyed)->SetSelected(nullptr);
  const std::string before = ModelText();
  EXPECT_ANY_THROW(page->ApplyChanges());
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  EXPECT_EQ(ModelText(), before);
  // The delete trigger had been set to 0 in the same refused change. That it is still 4 shows that
  // no part of the change was kept.
  EXPECT_EQ(model_.Attr("Фирма", "Город")->DelTrigger, 4);
}

TEST_F(TriggerPagesTest, TheAnalyticsCandidatesFollowTheTotalizingFlag) {
  TType* firm = model_.Type("Фирма");
  // A multiset keeps repeats, so a count of exactly 1 also proves that a route is not offered
  // twice.
  const std::multiset<std::string> plain = Routes(*Analytic(false)->SourceCandidates(), firm);
  const std::multiset<std::string> totals = Routes(*Analytic(true)->SourceCandidates(), firm);
  // One step through a list of the class: its atoms, and the lists of the element class.
  for (const char* route : {"Сотрудники/Имя", "Сотрудники/Табельный", "Сотрудники/Телефоны"})
    EXPECT_EQ(plain.count(route), 1u) << route;
  // Not offered are the firm's own attribute, a route through a single reference, and the list's
  // objects themselves.
  for (const char* route : {"Название", "Город/Название", "Сотрудники/Объект"}) EXPECT_EQ(plain.count(route), 0u) << route;
  // Totalizing: numbers only.
  for (const char* route : {"Сотрудники/Табельный", "Сотрудники/Оклад"}) EXPECT_EQ(totals.count(route), 1u) << route;
  EXPECT_EQ(totals.count("Сотрудники/Имя"), 0u);

  std::unique_ptr<TOMAnalyticCreate> dialog = Analytic(false);
  // No key before a source.
  EXPECT_ANY_THROW(dialog->KeyClick());
  dialog->SetSourceRoute(Candidate(*dialog->SourceCandidates(), firm, "Сотрудники/Оклад"));
  ASSERT_NE(dialog->SourceRoute(), nullptr);
  // The key: the atoms of Сотрудник but the system ones and the source itself.
  std::multiset<std::string> keys;
  // Labels containing '#' are left out before the comparison, which makes it exact for the rest.
  // Оклад is missing as the chosen source, and the list Телефоны is not offered as a key either.
  for (const std::string& key : Routes(*dialog->KeyCandidates(), model_.Type("Сотрудник")))
    if (key.find('#') == std::string::npos) keys.insert(key);
  EXPECT_EQ(keys, (std::multiset<std::string>{"Имя", "Табельный"}));
  dialog->SetKeyRoute(Candidate(*dialog->KeyCandidates(), model_.Type("Сотрудник"), "Табельный"));
  EXPECT_FALSE(dialog->SourceField()->Text()->Text().empty());
  EXPECT_FALSE(dialog->KeyField()->Text()->Text().empty());
  // The flag changed after both routes were chosen: both dropped, both fields empty.
  dialog->TotalizingBox()->SetChecked(true);
  EXPECT_EQ(dialog->SourceRoute(), nullptr);
  EXPECT_EQ(dialog->KeyRoute(), nullptr);
  EXPECT_EQ(dialog->SourceField()->Text()->Text(), "");
  EXPECT_EQ(dialog->KeyField()->Text()->Text(), "");
}

TEST_F(TriggerPagesTest, AListSourceNeedsNoKeyAndLendsItsKeyType) {
  std::unique_ptr<TOMAnalyticCreate> dialog = Analytic(false);
  dialog->SetSourceRoute(Candidate(*dialog->SourceCandidates(), model_.Type("Фирма"), "Сотрудники/Телефоны"));
  ASSERT_NE(dialog->SourceRoute(), nullptr);
  int opened = 0;
  Answer([&](TQXCustomDialog&) {
    ++opened;
    return false;
  });
  // The log may already hold lines of this channel, so the test counts them first and then expects
  // exactly one more.
  const size_t logged = SysLogChannelLines(LogFile(), kAttrDialogsLog).size();
  dialog->KeyClick();
  EXPECT_EQ(opened, 0) << "no key dialog";
  const std::vector<std::string> lines = SysLogChannelLines(LogFile(), kAttrDialogsLog);
  ASSERT_EQ(lines.size(), logged + 1);
  EXPECT_EQ(lines.back(), "ключ не нужен");
  // No key route is set before Apply, which must succeed all the same: the key type and complexity
  // come from the phone list, the value type from its elements.
  dialog->NameEdit()->Text()->SetText("Все телефоны");
  ASSERT_TRUE(dialog->Apply());
  ASSERT_NE(dialog->AttrAddr(), nullptr);
  const TAttr* made = OMGlobal()->AttrByAddr(*dialog->AttrAddr())->Decl;
  EXPECT_EQ(made->KeyType, model_.Type("Город"));
  EXPECT_EQ(made->KeyComplex, 1);
  EXPECT_EQ(made->ValueType(), model_.Type("строка"));
}

TEST_F(TriggerPagesTest, AnAnalyticIsAnOuterListComputedFromItsSource) {
  struct Case {
    bool totalizing;
    const char* func;
  };
  // Both analytics are made in one model, under different names, from the same source and key. The
  // flag alone decides which functional computes them.
  const std::vector<Case> cases = {{false, "TInFunc_ListOfValues"}, {true, "TInFunc_AdditiveAnalytic"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.func);
    std::unique_ptr<TOMAnalyticCreate> dialog = Analytic(c.totalizing);
    dialog->NameEdit()->Text()->SetText(c.totalizing ? "Оклады" : "Суммы");
    dialog->SetSourceRoute(Candidate(*dialog->SourceCandidates(), model_.Type("Фирма"), "Сотрудники/Оклад"));
    // The key comes second, as its candidates depend on the source already chosen.
    dialog->SetKeyRoute(Candidate(*dialog->KeyCandidates(), model_.Type("Сотрудник"), "Табельный"));
    ASSERT_NE(dialog->KeyRoute(), nullptr);
    ASSERT_TRUE(dialog->Apply());
    EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
    ASSERT_NE(dialog->AttrAddr(), nullptr);
    EXPECT_EQ(dialog->AttrAddr()->IDT, IDT("Фирма"));
    const TAttr* made = OMGlobal()->AttrByAddr(*dialog->AttrAddr())->Decl;
    EXPECT_EQ(made->Name, c.totalizing ? "Оклады" : "Суммы");
    EXPECT_EQ(made->Physic, PackValuePhysic(0, 2, 0, 0));
    EXPECT_EQ(made->ValueType(), model_.Type("Число"));
    EXPECT_EQ(made->KeyType, model_.Type("Число")) << "the key's type";
    ASSERT_NE(made->CalcFunc(), nullptr);
    EXPECT_EQ(made->CalcFunc()->ClassName(), c.func);
    EXPECT_EQ(CalcSources(made), 1) << "its source connected";
  }
  // Run once after the loop, so the check covers the model with both analytics in it.
  bool issues = false;
  RequireMetaConstructor().CheckConsistency(false, issues);
  EXPECT_FALSE(issues);
}

TEST_F(TriggerPagesTest, AnAnalyticWithoutItsRoutesIsRefusedAndChangesNothing) {
  struct Case {
    const char* what;
    const char* source;
    bool key;
  };
  // The second case sets a source and still fails: Оклад holds a single value and has no key to
  // lend, unlike the keyed list Телефоны, which is accepted without a key route.
  const std::vector<Case> cases = {
      {"no source", nullptr, false},
      {"a single-valued source without a key", "Сотрудники/Оклад", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TOMAnalyticCreate> dialog = Analytic(false);
    dialog->NameEdit()->Text()->SetText("Аналитика");
    if (c.source != nullptr) dialog->SetSourceRoute(Candidate(*dialog->SourceCandidates(), model_.Type("Фирма"), c.source));
    const std::string before = ModelText();
    EXPECT_ANY_THROW(dialog->Apply());
    EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
    EXPECT_EQ(ModelText(), before);
    // The address stays null after a refusal, so it tells whether an attribute was made.
    EXPECT_EQ(dialog->AttrAddr(), nullptr);
  }
}

TEST_F(TriggerPagesTest, TheOutgoingSocketsPageListsOnlyOutgoingSockets) {
  // A plain attribute nothing reads from: an empty list.
  auto* empty = NewPage<TOMAttrOutSocketsPanel>(IDT("Фирма"), model_.IDA("Фирма", "Квартал"));
  EXPECT_EQ(empty->Tree()->Items()->Count(), 0);
  // The list end of a relation feeds its counterpart: its outgoing sockets only.
  const TAttr* end = model_.Attr("Сотрудник", "Фирма");
  int outgoing = 0;
  // The expected number is counted from the declaration itself, independently of the page. Sockets
  // are numbered from 1, the page's rows from 0.
  for (int32_t ids = 1; ids <= end->SocketCount(); ++ids)
    if (const TSocket* s = end->Sockets->ByID(ids); s != nullptr && !s->Deleted && s->Vector == svOut) ++outgoing;
  // With no outgoing socket an empty page would pass the comparison below without showing
  // anything.
  ASSERT_GT(outgoing, 0);
  auto* page = NewPage<TOMAttrOutSocketsPanel>(IDT("Сотрудник"), end->IDA);
  ASSERT_EQ(page->Tree()->Items()->Count(), outgoing);
  for (int32_t i = 0; i < page->Tree()->Items()->Count(); ++i) {
    const std::string row = Caption(page->Tree()->Items()->GetItem(i));
    EXPECT_NE(row.find("->"), std::string::npos) << row;
    EXPECT_EQ(row.find("<-"), std::string::npos) << row;
  }
}

}  // namespace
}  // namespace qx::test
