// What the tests of value sources, notifiers and fields share: the client units, the value-source
// and field-kind registries and a client session; a desktop that message boxes open on, with a way
// to answer the next box from inside its modal loop; a value source and a field kind for tests.
// The data units are the program's (data_units_env.h), started once.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "controls/core/desktop.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "controls/tests/form_fixture.h"
#include "forms/fields/data_field.h"
#include "forms/fields/data_part.h"
#include "foundation/components/class_list.h"
#include "model/atoms/atoms_time.h"
#include "model/om/om_global.h"
#include "platform/ui/test_support.h"
#include "runtime/client/client_session.h"
#include "runtime/core/class_registries.h"
#include "runtime/tests/client_units.h"
#include "runtime/tests/data_units_env.h"

namespace qx::fields_test {

// A value source whose value is a new atom of ValueKind (none: CreateValue gives nil); it counts
// its calls and offers the actions "Select" and "Clear".
class TTestPart : public TDPCustomText {
  QX_CLASS(TTestPart, TDPCustomText)

public:
  explicit TTestPart(TComponent* owner) : TDPCustomText(owner) {
    for (const char* name : {"Select", "Clear"}) {
      auto* action = new TDPAction(this);
      action->SetName(name);
      Actions()->AddAction(action);
    }
  }
  TAtomClass ValueKind = TAtomString::Class();
  bool Modifiable = true;
  std::string Address = "Адрес";
  int Refreshes = 0, Applies = 0, Invalidates = 0, EditModeChanges = 0, ListModeChanges = 0, Activations = 0,
      Initializations = 0, SourceChanges = 0;
  std::unique_ptr<TAtomVal> CreateValue() override {
    if (ValueKind == nullptr) return nullptr;
    return std::make_unique<TAtomVal>(ValueKind->Create());
  }
  // Set: what a refresh reads into the value.
  std::string ServerText;
  void RefreshValue() override {
    ++Refreshes;
    if (!ServerText.empty() && Value() != nullptr) Value()->SetText(ServerText);
  }
  void ApplyValue() override {
    ++Applies;
    TDPCustomText::ApplyValue();
  }
  bool CanModify() override { return Modifiable; }
  void Invalidate() override { ++Invalidates; }
  void EditModeChanged() override { ++EditModeChanges; }
  void ListModeChanged() override { ++ListModeChanges; }
  void Activate() override { ++Activations; }
  void Initialize() override { ++Initializations; }
  void SourceClassChanged() override { ++SourceChanges; }
  void GetAddressText(std::string& text) override { text = Address; }
  TDPAction* Action(const char* name) const { return dynamic_cast<TDPAction*>(Actions()->FindByName(name)); }

  static void GetKindCaption(TClass, std::string& text) { text = "Проверочный"; }
};

// A second kind that keeps its parent's caption.
class TOtherPart : public TTestPart {
  QX_CLASS(TOtherPart, TTestPart)

public:
  explicit TOtherPart(TComponent* owner) : TTestPart(owner) {}
};

// A field kind that accepts string values and counts what the base asks of it.
class TTestField : public TEditableDataFieldCustom {
  QX_CLASS(TTestField, TEditableDataFieldCustom)

public:
  explicit TTestField(TComponent* owner) : TEditableDataFieldCustom(owner) {}
  int Shows = 0, StateUpdates = 0, Edits = 0, Detaches = 0;
  void ShowValue() override { ++Shows; }
  void UpdateControlState() override {
    ++StateUpdates;
    TEditableDataFieldCustom::UpdateControlState();
  }
  void BeginEdit() override { ++Edits; }
  void DetachDataPart() override { ++Detaches; }
  TTestPart* Part() const { return dynamic_cast<TTestPart*>(DataPart()); }

  static bool AcceptsValue(TClass, const TFieldValueInfo& info) { return info.AtomClass == TAtomString::Class(); }
  static bool CanPlaceIn(TClass, TCustomScenarioEntity*) { return true; }
};

class FieldsFixture : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    ASSERT_TRUE(units_.Start());
    // The data units once for the program (the other tests of this program share them).
    test::EnsureDataUnits();
    DataPartClassesInitialize();
    EditableFieldClassesInitialize();
    EntityClasses()->RegisterClass(TTestField::StaticClass());
    RegisterDataPartClass<TTestPart>();
    RegisterDataPartClass<TOtherPart>();
    RegisterEditableFieldClass<TTestField>();
    host_.reset(new TForm(nullptr));
    host_->SetBounds(0, 0, 800, 600);
    host_->SetBorderStyle(bsNone);
    desktop_ = new TQXDesktopPanel(host_.get());
    desktop_->SetBounds(0, 0, 800, 600);
    desktop_->SetParent(host_.get());
    desktop_->TQXCustomPanel::SetVisible(true);
    later_ = new TLater(host_.get());
    later_->SetBounds(0, 0, 1, 1);
    later_->SetParent(host_.get());
    host_->Show();
    SetMainWindow(desktop_);
    Application->ProcessMessages();
    session_ = std::make_unique<TClientSession>(nullptr);
    session_->LoginInfo.UserName = "designer";
    session_->LoginInfo.UserKind = 2;
  }
  void TearDown() override {
    session_.reset();
    if (NotificationWindow() != nullptr) NotificationWindow()->HideWindow();
    SetMainWindow(nullptr);
    host_.reset();
    Application->ProcessMessages();
    EditableFieldClassesFinalize();
    DataPartClassesFinalize();
    OMGlobalFinalize();
    units_.Stop();
  }

  // The message box waiting for an answer; nil when none.
  TQXMessageBox* OpenBox() const {
    for (int i = 0; i < desktop_->ControlCount(); ++i)
      if (auto* box = dynamic_cast<TQXMessageBox*>(desktop_->Controls(i));
          box != nullptr && box->Modal() && box->ModalResult() == 0)
        return box;
    return nullptr;
  }
  // Runs answer on the box that the next modal loop shows (nil when none is open by then); only
  // for calls that do show one.
  void AnswerNextBox(std::function<void(TQXMessageBox* box)> answer) {
    later_->Run([this, answer] { answer(OpenBox()); });
  }
  static void Press(TQXButton* button) { SendMouse(button, maClick, {5, 5}); }

  template <class T = TTestField>
  T* MakeField(TCustomScenarioEntity* parent = nullptr) {
    auto* field = static_cast<T*>(TCustomScenarioEntity::CreateEntity(T::StaticClass(), parent));
    if (parent != nullptr) field->SetParent(parent);
    field->SetSession(session_.get());
    return field;
  }

  std::unique_ptr<TClientSession> session_;
  TQXDesktopPanel* desktop_ = nullptr;

private:
  TClientUnitsForTests units_;
  std::unique_ptr<TForm> host_;
  TLater* later_ = nullptr;
};

}  // namespace qx::fields_test
