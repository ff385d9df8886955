/*
 * Checks the change notifications, ownership and loading state of TQXObject, and the same property
 * interface on a real panel. Changes go through the object returned by Properties(), and their
 * effects are read from a call log, from counters or from the panel itself. Only the panel test
 * starts the UI and builds a form; the others work on bare objects.
 */
#include <gtest/gtest.h>

#include "controls/core/panel.h"
#include "controls/core/qx_object.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"

namespace qx {
namespace {

// A windowless element that logs the calls of its properties.
class TLoggedObject : public TQXObject {
public:
  std::vector<std::string> log;
  bool fail_load = false;
  bool loading_seen = false;
  void PropertiesChanging(int32_t code) override { log.push_back("changing " + std::to_string(code)); }
  void PropertiesChanged(int32_t code) override { log.push_back("changed " + std::to_string(code)); }
  void LoadFromRecord(TObjMaker&) override {
    // The flag is sampled in the middle of a load, since the caller can see it only before and
    // after.
    loading_seen = Loading();
    if (fail_load) RaiseError("сбой");
  }
};

struct TCountedObject : TObject {
  // The counter belongs to the test and must outlive the object, whose destructor increments it.
  int* frees;
  explicit TCountedObject(int* f) : frees(f) {}
  ~TCountedObject() override { ++*frees; }
};

TEST(QXObjectTest, VisibilityAndParentReportOnlyChanges) {
  TLoggedObject object;
  TQXProperties* props = object.Properties();
  EXPECT_TRUE(props->GetVisible());
  props->SetVisible(false);
  EXPECT_FALSE(props->GetVisible());
  EXPECT_EQ(object.log, (std::vector<std::string>{"changing 3", "changed 3"}));
  // Setting the value it already has must log nothing, so the size stays at 2.
  props->SetVisible(false);
  EXPECT_EQ(object.log.size(), 2u);

  TLoggedObject parent;
  props->SetParent(&parent);
  EXPECT_EQ(props->Parent(), &parent);
  EXPECT_EQ(object.log.size(), 4u);
  EXPECT_EQ(object.log[2], "changing 0");
  props->SetParent(&parent);
  EXPECT_EQ(object.log.size(), 4u);
  EXPECT_EQ(props->GetIndex(), 0);
}

TEST(QXObjectTest, DestroyFiresOnDestroyOnceAndFreesTheOwnedObject) {
  int fired = 0, frees = 0;
  TObject* sender = nullptr;
  auto* object = new TLoggedObject;
  object->Properties()->OnDestroy = [&](TObject* s) {
    ++fired;
    sender = s;
  };
  object->SetOwnedObject(new TCountedObject(&frees));
  // Replacing the owned object frees the earlier one, so frees becomes 1 here and 2 once the owner
  // is deleted.
  object->SetOwnedObject(new TCountedObject(&frees));
  EXPECT_EQ(frees, 1);
  TObject* held = object->OwnedObject();
  // Passing the object already held is refused, and the object stays owned and alive.
  EXPECT_THROW(object->SetOwnedObject(held), EQXException);
  EXPECT_EQ(object->OwnedObject(), held);
  delete object;
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(sender, object);
  EXPECT_EQ(frees, 2);

  TLoggedObject other;
  other.SetOwnedObject(new TCountedObject(&frees));
  other.SetOwnedObject(nullptr);
  EXPECT_EQ(frees, 3);
}

TEST(QXObjectTest, LoadClearsTheLoadingFlagEvenWhenItFails) {
  TLoggedObject object;
  TObjMaker bag = TObjMaker::CreateNew();
  object.Load(bag);
  EXPECT_TRUE(object.loading_seen);
  EXPECT_FALSE(object.Loading());
  object.fail_load = true;
  // The exception must reach the caller, yet the loading flag has to be cleared on that path too.
  EXPECT_THROW(object.Load(bag), EQXException);
  EXPECT_FALSE(object.Loading());
}

TEST(QXObjectTest, PanelPropertiesDriveThePanel) {
  StartUIForTests();
  std::unique_ptr<TForm> form(new TForm(nullptr));
  auto* other = new TQXCustomPanel(form.get());
  other->SetParent(form.get());
  auto* panel = new TQXCustomPanel(form.get());
  TQXProperties* props = panel->Properties();
  // The logical parent becomes the window parent.
  props->SetParent(form.get());
  EXPECT_EQ(panel->Parent(), form.get());
  auto* third = new TQXCustomPanel(form.get());
  third->SetParent(form.get());
  // The form holds other, panel and third in that order, so the expected 2 and 3 count from one.
  EXPECT_EQ(third->Properties()->GetIndex(), 3);
  EXPECT_EQ(panel->Properties()->GetIndex(), 2);
  props->SetVisible(false);
  EXPECT_FALSE(panel->Visible());
  EXPECT_FALSE(props->GetVisible());
  // Records go through the panel's own persistence.
  panel->SetFrameWidth(4);
  TObjMaker bag = TObjMaker::CreateNew();
  props->SaveToRecord(bag);
  EXPECT_EQ(CellToInt(TComponentSaver(bag).ReadValue("FrameWidth")), 4);
  int destroyed = 0;
  // Only a call whose sender is the panel itself adds to the counter.
  props->OnDestroy = [&](TObject* s) { destroyed += s == panel; };
  delete panel;
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace qx
