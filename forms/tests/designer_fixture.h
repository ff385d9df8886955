// The fixture of the tests of the designer's form components: a local designer session over a
// personal store with the design forms, the action buttons, the standard commands and the
// constructor desktop's stand-in, a model built from tables, and a runner of steps inside modal
// loops.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/tests/form_fixture.h"
#include "controls/widgets/edit.h"
#include "forms/design/action_buttons.h"
#include "forms/design/design_forms.h"
#include "forms/design/form_list.h"
#include "forms/design/std_actions.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/data_fields.h"
#include "forms/tests/form_kinds.h"
#include "forms/tests/form_session.h"
#include "model/values/values.h"
#include "platform/ui/test_support.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {

// The modal dialog of the class inside the window, depth first; nil when none shows.
template <class T>
T* FindModal(TWinControl* root) {
  for (int i = 0; root != nullptr && i < root->ControlCount(); ++i) {
    auto* child = dynamic_cast<TWinControl*>(root->Controls(i));
    if (auto* dialog = dynamic_cast<T*>(child); dialog != nullptr && dialog->Modal()) return dialog;
    if (T* inner = FindModal<T>(child)) return inner;
  }
  return nullptr;
}

class DesignerFormsFixture : public FormSessionFixture {
protected:
  void RegisterPlugins() override {
    DesignFormsInitialize();
    ActionButtonsInitialize();
    StdActionsInitialize();
    RegisterPluginClass<TConstructDesktopStandIn>();
  }
  // The designer's session over the model of the tables and objects.
  void StartWithModel(const TModelTables& tables, const std::vector<TObjectRow>& objects) {
    StartDesigner();
    model_.Build(tables, objects);
    later_ = new TLater(app_->MainForm());
    later_->SetBounds(0, 0, 1, 1);
    later_->SetParent(app_->MainForm());
  }
  // The first child entity of the form (or another entity) that is a T; nil when none is.
  template <class T>
  static T* Child(TCustomScenarioEntity* form) {
    for (int32_t i = 0; i < form->GetChildCount(); ++i)
      if (auto* child = dynamic_cast<T*>(form->GetChild(i))) return child;
    return nullptr;
  }

  TModelFixture model_;
  TLater* later_ = nullptr;  // owned by the main window
};

// The same session with the kinds' registries, the standard and reference fields over the
// attribute value source, and the form list's hooks.
class DesignerFieldsFixture : public DesignerFormsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFormsFixture::RegisterPlugins();
    DataPartClassesInitialize();
    EditableFieldClassesInitialize();
    DataFieldsInitialize();
    AttrPartInitialize();
    FormListInitialize();
  }
  void TearDown() override {
    FormListFinalize();
    EditableFieldClassesFinalize();
    DataPartClassesFinalize();
    DesignerFormsFixture::TearDown();
  }
  // The user clicks into the field, types the text key by key (each character as its layout types
  // it) and presses Enter.
  static void TypeInto(TDEditField* field, const std::string& text) {
    field->Editor()->SetFocus();
    Application->ProcessMessages();
    for (size_t i = 0; i < text.size();) {
      const auto lead = static_cast<uint8_t>(text[i]);
      const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      const std::string typed = text.substr(i, length);
      const bool digit = typed[0] >= '0' && typed[0] <= '9';
      SendKey(digit ? static_cast<uint16_t>(typed[0]) : 'A', {}, typed);
      // A user's keys come through the message loop one after another.
      Application->ProcessMessages();
      i += length;
    }
    EXPECT_EQ(field->Editor()->Text()->Text(), text) << "typed as it was keyed";
    SendKey(VK_RETURN, {}, "\r");
    Application->ProcessMessages();
  }
  // The attribute's value as the store holds it, read on its own.
  std::string StoredValue(const std::string& key, const std::string& cls, const std::string& attr) {
    TReadBlock read;
    std::unique_ptr<TCustomVal> value = TStructVal::CreateByID(model_.Object(key))->ReadAttr(model_.IDA(cls, attr), 0);
    return value != nullptr ? value->GetText() : "<none>";
  }
};

}  // namespace qx::test
