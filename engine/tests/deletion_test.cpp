// Deleting and restoring data objects: what each delete trigger queues (and what it does not send
// back to the deletion that reached the object), the cascade through real actions with the trash,
// hidden references shown again on restore, the restore triggers for referenced objects that are gone
// or deleted, destroying, data states and the disappearance of an object with its lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/data_engine.h"
#include "engine/data/route_access.h"
#include "engine/functionals/func_registry.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/tests/engine_fixture.h"
#include "foundation/tests/test_support.h"
#include "model/om/om_startup.h"
#include "model/om/om_trash.h"
#include "model/transactions/actions.h"
#include "model/values/list_values.h"
#include "model/values/store_methods.h"
#include "model/values/transact_errors.h"

namespace qx {
namespace test {
namespace {

// A deletion that runs the test's body while it is on the action stack.
class TReachingDeletion : public TActionDObjDeleteEx {
public:
  std::function<void()> Body;
  void Execute() override { Body(); }
};

class DeletionTest : public TEngineFixture {
protected:
  void SetUp() override {
    TType* root = model_.Root();
    TEngineModel::AddAttr(root, "Объект", root, PhysicOutside);  // IDA 3
    super_ = model_.Std(kIDTSuperclass);
    for (TAttr* system : {root->TypeAttr(), root->DeletedAttr(), root->ObjectAttr()})
      TEngineModel::AddAttr(super_, system->Name, system->AType, system->Physic);
    TEngineModel::AddAttr(super_, "_____dobjtrash", root, PhysicMulti2Outside)->GUID = sysguid::kTrash;
    order_ = model_.AddType("Заказ", tkcClass, root);
    line_ = model_.AddType("Строка", tkcClass, root);
    lines_ = TEngineModel::AddAttr(order_, "Строки", line_, MakeValuePhysic(0, 1, vmOutside, vcSimple));
    ref_ = TEngineModel::AddAttr(order_, "Ссылка", line_, PhysicOutside);
    back_ = TEngineModel::AddAttr(line_, "Заказ", order_, PhysicOutside);
    lines_->PairedAttr = back_;
    back_->PairedAttr = lines_;
    TEngineFixture::SetUp();
    FuncManagerInitialize();
    OutFuncSimplestInitialize();
    // The system object holds the trash.
    TStructVal::CreateNew(super_, 1)->WriteAttr(1, 0, Number(super_->IDT).get());
    trash_ = std::make_unique<TDObjTrash>();
  }
  void TearDown() override {
    trash_.reset();
    TEngineFixture::TearDown();
  }

  // An order referring to the lines (list) and to one of them (single), each line naming the order.
  struct TOrder {
    TIDO Order = 0;
    std::vector<TIDO> Lines;
  };
  TOrder MakeOrder(int line_count) {
    TOrder made;
    std::unique_ptr<TStructVal> order = NewObject(order_);
    made.Order = order->ObjectID();
    for (int i = 0; i < line_count; ++i) {
      std::unique_ptr<TStructVal> line = NewObject(line_);
      line->WriteAttr(back_->IDA, 0, Ref(made.Order).get());
      made.Lines.push_back(line->ObjectID());
    }
    order->WriteAttr(lines_->IDA, 0, References(made.Lines, line_).get());
    if (line_count > 0) order->WriteAttr(ref_->IDA, 0, Ref(made.Lines[0]).get());
    return made;
  }
  static std::unique_ptr<TAtomVal> Ref(TIDO ido) { return std::make_unique<TAtomVal>(TAtomDataAddr::CreateFor(ido)); }
  template <class A>
  void Run(TIDO ido) {
    A action;
    action.SetAddress(TAtomDataAddr::CreateFor(ido));
    DE().Execute(action, 0);
  }
  static bool Deleted(TIDO ido) { return TStructVal::CreateByID(ido)->IsDeleted(); }
  static uint8_t HeaderByte(TIDO ido, int32_t at) {
    uint8_t header[kObjHeaderSize];
    TStructVal::CreateByID(ido)->ReadObjectHeader(header);
    return header[at];
  }
  // "deleted cascade in-trash destroyed".
  static std::string Header(TIDO ido) {
    std::string text;
    for (int32_t at : {kObjHdrDeleted, kObjHdrDeletedByCascade, kObjHdrInTrash, kObjHdrDestroyed})
      text += std::to_string(HeaderByte(ido, at));
    return text;
  }
  int32_t TrashCount() {
    trash_->Open();
    const int32_t count = trash_->Count();
    trash_->Close();
    return count;
  }
  bool Hidden(TIDO ido, TAttr* attr, int32_t element = 0) {
    std::unique_ptr<TStructVal> obj = TStructVal::CreateByID(ido);
    return StoreOf(*attr).GetFlag8(*obj, attr->IDA, element);
  }

  TType* super_ = nullptr;
  TType* order_ = nullptr;
  TType* line_ = nullptr;
  TAttr* lines_ = nullptr;
  TAttr* ref_ = nullptr;
  TAttr* back_ = nullptr;
  std::unique_ptr<TDObjTrash> trash_;
};

// What the state action of a deleted order queues, by the delete trigger of its references; the
// deletion comes from line 1's deletion with link through the order's list, so nothing goes back to
// line 1.
TEST_F(DeletionTest, EachDeleteTriggerQueuesItsActionsAndNothingBackToTheDeletionThatCame) {
  struct TCase {
    uint8_t ListTrigger;
    uint8_t RefTrigger;
    std::vector<std::string> Queued;  // after the first, the one that makes the order current
  };
  const std::string list_ida = std::to_string(lines_->IDA);
  const std::string ref_ida = std::to_string(ref_->IDA);
  const std::string back_ida = std::to_string(back_->IDA);
  const std::vector<TCase> cases = {
      {0, 0, {}},
      {3, 3, {}},
      {1, 0, {"del: L2 ", "del: L3 "}},
      {2, 0, {"[SYSTEM] удалить: L2  owner=O  ida=" + back_ida, "[SYSTEM] удалить: L3  owner=O  ida=" + back_ida}},
      // Line 1 is the excluded one for the list only: the single reference is another attribute.
      {0, 1, {"del: L1 "}},
      {0, 4, {"set: path=/" + ref_ida + ".0/ size=0 outfunc=0"}},
      {0, 5, {"[SYSTEM]состояние ссылки: ida=" + ref_ida + " ide=0 state=1"}},
      {5, 0, {"[SYSTEM]состояние ссылки: ida=" + list_ida + " ide=0 state=1"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.ListTrigger) << "/" << int(c.RefTrigger));
    lines_->DelTrigger = c.ListTrigger;
    ref_->DelTrigger = c.RefTrigger;
    const TOrder o = MakeOrder(3);
    auto name = [&](std::string text) {
      auto replace = [&](const std::string& from, const std::string& to) {
        for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
      };
      for (size_t i = 0; i < o.Lines.size(); ++i) replace(std::to_string(o.Lines[i]) + " ", "L" + std::to_string(i + 1) + " ");
      replace(std::to_string(o.Order) + " ", "O ");
      return text;
    };
    std::vector<std::string> queued;
    TReachingDeletion reaching;
    reaching.OwnerIDA = lines_->IDA;
    reaching.SetOwner(TAtomDataAddr::CreateFor(o.Lines[0]));
    reaching.Body = [&] {
      DE().DeleteOrRestore(*TStructVal::CreateByID(o.Order), true);
      TOMDataActionList* queue = ThreadContext()->Block()->ActionStack().TopDeferred();
      ASSERT_GE(queue->Count(), 1);
      EXPECT_EQ(name(queue->Items(1)->DebugText()), "сurr: obj=O ");
      for (int32_t i = 2; i <= queue->Count(); ++i) {
        std::string text = queue->Items(i)->DebugText();
        if (auto* linked = dynamic_cast<TActionDObjDeleteEx*>(queue->Items(i)))
          text += " owner=" + linked->Owner()->GetText() + " ida=" + std::to_string(linked->OwnerIDA);
        queued.push_back(name(text));
      }
      queue->Clear();  // what the queued actions do is the other tests' business
    };
    DE().Execute(reaching, 0);
    std::sort(queued.begin(), queued.end());  // in the order of the list, which orders by address
    EXPECT_EQ(queued, c.Queued);
    EXPECT_EQ(Header(o.Order), "1010");  // marked deleted and put into the trash
  }
}

// The deletion goes on through the lines by real actions; only the order was deleted directly. A
// restore whose list trigger restores deleted objects brings them all back out of the trash.
TEST_F(DeletionTest, ADeletionCascadesThroughTheListAndARestoreBringsEverythingBack) {
  lines_->DelTrigger = 1;
  lines_->RstrDelTrgr = 3;
  const TOrder o = MakeOrder(2);
  Run<TActionDObjDelete>(o.Order);
  EXPECT_TRUE(Deleted(o.Order));
  EXPECT_EQ(Header(o.Order), "1010");
  for (TIDO line : o.Lines) {
    EXPECT_TRUE(Deleted(line));
    EXPECT_EQ(Header(line), "1110");
  }
  EXPECT_EQ(TrashCount(), 3);

  Run<TActionDObjRestore>(o.Order);
  for (TIDO ido : {o.Order, o.Lines[0], o.Lines[1]}) {
    EXPECT_FALSE(Deleted(ido)) << ido;
    EXPECT_EQ(Header(ido), "0000") << ido;
  }
  EXPECT_EQ(TrashCount(), 0);
}

// A one-sided unlink hides the reference values: a transit socket no longer sees them, the value
// itself stays. Restoring shows them again; setting a state the value has already waves nothing.
TEST_F(DeletionTest, AnUnlinkHidesTheReferencesAndARestoreShowsThemAgain) {
  ref_->DelTrigger = 5;
  TSocket* trigger = TEngineModel::AddTrigger(ref_);
  const TOrder o = MakeOrder(1);
  DE().WaveCalls.clear();
  Run<TActionDObjDelete>(o.Order);
  EXPECT_TRUE(Hidden(o.Order, ref_));
  EXPECT_FALSE(Deleted(o.Lines[0]));
  std::unique_ptr<TStructVal> order = TStructVal::CreateByID(o.Order);
  EXPECT_EQ(ReadAttrValue(*order, *ref_, nullptr, trigger, 0), nullptr);
  EXPECT_EQ(Read(*order, ref_), std::to_string(o.Lines[0]) + " ");
  // The state change waved through the transit socket, in both passes.
  const std::string unset = "trigger " + std::to_string(trigger->IDS) + " wpUnset";
  const std::string reset = "trigger " + std::to_string(trigger->IDS) + " wpReset";
  EXPECT_EQ(std::count(DE().WaveCalls.begin(), DE().WaveCalls.end(), unset), 1);
  EXPECT_EQ(std::count(DE().WaveCalls.begin(), DE().WaveCalls.end(), reset), 1);

  DE().WaveCalls.clear();
  DE().SetValueState(*order, *ref_, dsHidden, 0);
  EXPECT_TRUE(DE().WaveCalls.empty());

  Run<TActionDObjRestore>(o.Order);
  EXPECT_FALSE(Hidden(o.Order, ref_));
  EXPECT_EQ(ReadAttrValue(*TStructVal::CreateByID(o.Order), *ref_, nullptr, trigger, 0)->GetText(),
            std::to_string(o.Lines[0]) + " ");
}

// A restore meets a referenced line that was destroyed: the lack trigger decides.
TEST_F(DeletionTest, TheLackTriggerDecidesARestoreThatMeetsADestroyedReference) {
  struct TCase {
    uint8_t Trigger;
    std::string Error;
  };
  const std::vector<TCase> cases = {
      {2, "no error"},
      {0,
       "объект по ссылке уничтожен, заданный триггер (Nothing) не обеспечивает ссылочной целостности => "
       "восстановление прервано"},
      {1, "объект по ссылке уничтожен => восстановление прервано в соответствии с триггером"},
      {3,
       "объект по ссылке уничтожен, заданный триггер (Restore) некорректен впринципе для данной ситуации => "
       "восстановление прервано"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Trigger));
    ref_->RstrLackTrgr = c.Trigger;
    lines_->RstrLackTrgr = c.Trigger;
    const TOrder o = MakeOrder(1);
    Run<TActionDObjDelete>(o.Order);
    Run<TActionDObjDestroy>(o.Lines[0]);
    EXPECT_EQ(ErrorOf([&] { Run<TActionDObjRestore>(o.Order); }), c.Error);
    if (c.Trigger != 2) continue;
    EXPECT_FALSE(Deleted(o.Order));
    std::unique_ptr<TStructVal> order = TStructVal::CreateByID(o.Order);
    EXPECT_TRUE(order->IsAttrEmpty(ref_->IDA, 0));
    EXPECT_TRUE(order->IsAttrEmpty(lines_->IDA, 0));  // the list lost its element
  }
}

// A restore meets a referenced line that is deleted: the delete-restore trigger decides.
TEST_F(DeletionTest, TheDeletedTriggerDecidesARestoreThatMeetsADeletedReference) {
  struct TCase {
    uint8_t Trigger;
    std::string Error;
    bool LineRestored;
    bool RefKept;
  };
  const std::vector<TCase> cases = {
      {0, "no error", false, true},
      {1, "объект по ссылке удален, восстановление прервано в соответствии с триггером", false, true},
      {2, "no error", false, false},
      {3, "no error", true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Trigger));
    ref_->RstrDelTrgr = c.Trigger;
    const TOrder o = MakeOrder(1);
    Run<TActionDObjDelete>(o.Lines[0]);
    Run<TActionDObjDelete>(o.Order);
    EXPECT_EQ(ErrorOf([&] { Run<TActionDObjRestore>(o.Order); }), c.Error);
    if (c.Trigger == 1) continue;
    EXPECT_FALSE(Deleted(o.Order));
    EXPECT_EQ(Deleted(o.Lines[0]), !c.LineRestored);
    EXPECT_EQ(!TStructVal::CreateByID(o.Order)->IsAttrEmpty(ref_->IDA, 0), c.RefKept);
  }
}

TEST_F(DeletionTest, ADestroyedObjectCannotBeRestoredAndDestroyingItAgainDoesNothing) {
  const TOrder o = MakeOrder(0);
  Run<TActionDObjDestroy>(o.Order);
  EXPECT_TRUE(Deleted(o.Order));
  // Destroyed after it went into the trash (its state action runs after the destruction).
  EXPECT_EQ(Header(o.Order), "1011");
  ETransactError* raised = nullptr;
  try {
    Run<TActionDObjRestore>(o.Order);
  } catch (ETransactError& e) {
    raised = &e;
    EXPECT_EQ(e.Text(), "попытка восстановления уничтоженного объекта");
    EXPECT_TRUE(e.Quiet);
    EXPECT_EQ(e.Attr(), order_->DeletedAttr());
    EXPECT_EQ(e.Address()->ObjectID(), o.Order);
  }
  EXPECT_NE(raised, nullptr);
  const int32_t trash = TrashCount();
  EXPECT_EQ(ErrorOf([&] { Run<TActionDObjDestroy>(o.Order); }), "no error");
  EXPECT_EQ(TrashCount(), trash);
  EXPECT_EQ(Header(o.Order), "1011");
}

// Breaking the relation of a list clears the other side's reference to the object.
TEST_F(DeletionTest, BreakingAListRelationClearsTheOtherSidesReference) {
  lines_->DelTrigger = 4;
  const TOrder o = MakeOrder(2);
  Run<TActionDObjDelete>(o.Order);
  for (TIDO line : o.Lines) {
    EXPECT_FALSE(Deleted(line));
    EXPECT_TRUE(TStructVal::CreateByID(line)->IsAttrEmpty(back_->IDA, 0)) << line;
  }
}

// A disappearing object takes its stored lists with it; an object already gone is left alone.
TEST_F(DeletionTest, ADisappearingObjectTakesItsStoredListsWithIt) {
  TAttr* stored = TEngineModel::AddAttr(order_, "Архив", line_, PhysicMulti2Outside);
  const TOrder o = MakeOrder(1);
  std::unique_ptr<TStructVal> order = TStructVal::CreateByID(o.Order);
  std::unique_ptr<TCustomVal> read = order->ReadAttr(stored->IDA, 0);
  auto* list = dynamic_cast<TOuterListVal*>(read.get());
  ASSERT_NE(list, nullptr);
  list->Add(nullptr, TAtomDataAddr::CreateFor(o.Lines[0]).get());
  order->WriteAttr(stored->IDA, 0, list);
  const TIDO list_id = list->ListID;
  list->Release();
  ASSERT_NE(list_id, 0u);
  order.reset();

  TDisappearObj disappear;
  disappear.IDO = static_cast<int32_t>(o.Order);
  DE().Execute(disappear, 0);
  EXPECT_EQ(CurrentState().GetObject(o.Order)->Obj(), nullptr);
  EXPECT_EQ(CurrentState().GetObject(list_id)->Obj(), nullptr);
  EXPECT_NE(CurrentState().GetObject(o.Lines[0])->Obj(), nullptr);
  EXPECT_EQ(ErrorOf([&] { DE().Execute(disappear, 0); }), "no error");
}

}  // namespace
}  // namespace test
}  // namespace qx
