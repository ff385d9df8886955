// A local designer session over a personal store in a private folder, for the tests of form
// entities: the form kinds of form_kinds.h, per-form plug-ins with one setting, stored forms of
// the Superclass, and their resources written as trees of field texts.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "controls/docking/docking.h"
#include "forms/core/form_entity.h"
#include "forms/tests/form_kinds.h"
#include "foundation/cells/blob.h"
#include "foundation/components/component_saver.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "metaedit/persist/form_conf_manager.h"
#include "metaedit/persist/form_res_files.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/files.h"
#include "platform/ui/test_support.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/core/app_signals.h"
#include "runtime/core/class_registries.h"
#include "runtime/starter/data_starter.h"
#include "runtime/tests/client_units.h"
#include "runtime/tests/data_units_env.h"
#include "runtime/tests/local_data_env.h"

namespace qx::test {

// A per-form plug-in with one stored setting ("Value"; nothing stored while empty).
class TCoreTestFormSettings : public TFormPlugin {
public:
  explicit TCoreTestFormSettings(std::string name) : TFormPlugin(std::move(name)) {}
  std::string Value;
  int Loads = 0;
  void LoadSettings(TComponentSaver& saver) override {
    ++Loads;
    Value = CellToStr(saver.ReadValue("Value"));
  }
  void SaveSettings(TComponentSaver& saver) override {
    if (!Value.empty()) saver.WriteValue("Value", StrCell(Value));
  }
};

// Answers the next message box from inside its modal loop: posted before the box opens.
struct TBoxAnswer : TObject {
  void Answer() {
    TWinControl* panel = MainWindow();
    for (int i = 0; panel != nullptr && i < panel->ControlCount(); ++i)
      if (auto* box = dynamic_cast<TQXMessageBox*>(panel->Controls(i)); box != nullptr && box->Modal()) {
        ++Shown;
        Caption = box->GetCaptionContainer()->Text();
        Text = box->TextPanel()->Text()->Text();
        box->SetModalResult(Result);
      }
  }
  int32_t Result = 0;
  int Shown = 0;
  std::string Caption;
  std::string Text;
};


class FormSessionFixture : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    ASSERT_TRUE(units_.Start());
    data_.Start(LogFile());
    EntityClasses()->RegisterClasses({TCoreTestForm::StaticClass(), TCoreTestField::StaticClass()});
    RegisterPlugins();
    Application->SetTitle("Quorvantis");
    TCoreTestFormPlugin::Blanks = 0;
    app_ = std::make_unique<TClientApplication>(nullptr);
    app_->Run();
    app_->MainForm()->SetBounds(0, 0, 1000, 700);
    app_->MainForm()->Show();
    Application->ProcessMessages();
  }
  void TearDown() override {
    if (app_ != nullptr && app_->GetSession() != nullptr) app_->EndSession();
    app_.reset();
    if (NotificationWindow() != nullptr) NotificationWindow()->HideWindow();
    Application->ProcessMessages();
    data_.Stop();
    units_.Stop();
  }
  virtual void RegisterPlugins() { RegisterPluginClass<TCoreTestFormPlugin>(); }

  static std::string LogFile() { return StartupDir() + "test.log"; }
  static std::string LogText() {
    std::ifstream in(LogFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void StartDesigner() {
    TUserLoginInfo login;
    login.UserName = "designer";
    login.Password = kDesignerPassword;
    login.UserKind = 2;
    app_->StartSession(true, login);
    Application->ProcessMessages();
  }
  // A user's session (kind 1) of the same store, after the running one ended.
  void StartUser() {
    if (app_->GetSession() != nullptr) app_->EndSession();
    Application->ProcessMessages();
    TUserLoginInfo login;
    login.UserName = "designer";
    login.Password = kDesignerPassword;
    login.UserKind = 1;
    app_->StartSession(true, login);
    Application->ProcessMessages();
  }
  TClientSession* Session() const { return static_cast<TClientSession*>(app_->GetSession()); }
  // A new entity of the class placed in the form (or another entity) and bound to its source, as
  // the designer places one; shown unless asked not to.
  template <class T>
  T* Place(TCustomScenarioEntity* form, bool show = true) {
    auto* entity = static_cast<T*>(TCustomScenarioEntity::CreateEntity(T::StaticClass(), form));
    entity->SetParent(form);
    entity->SetSession(Session());
    entity->SetDataSource(form->DataSource());
    entity->Activate();
    if (show) entity->ShowVisual();
    return entity;
  }

  // A new form of the class without a resource.
  static std::unique_ptr<TOMFormAddr> NewFormOf(int32_t idt, const std::string& name, uint8_t form_type,
                                                uint8_t purpose) {
    std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew();
    modifier->IDT = idt;
    modifier->Decl.Name = name;
    modifier->Decl.FormType = form_type;
    modifier->Decl.FormKind = purpose;
    modifier->Apply();
    return modifier->Address()->Clone();
  }
  // A new object form (or another type) of the Superclass without a resource.
  static std::unique_ptr<TOMFormAddr> NewForm(const std::string& name, uint8_t form_type = ftClass) {
    return NewFormOf(OMGlobal()->SuperclassType()->Decl->IDT, name, form_type, fkObject);
  }
  static TOMForm* ModelForm(const TOMFormAddr& addr) { return OMGlobal()->FormByAddr(addr); }

  // A form's resource: a TCoreTestForm with one field per text, packed as type 17; a text
  // "?" stands for a field of a class no one registered.
  static PCell TreeResource(const std::vector<std::string>& texts) {
    TObjMaker maker = TObjMaker::CreateNew();
    maker.PutStr(1, "TCoreTestForm");
    for (size_t i = 0; i < texts.size(); ++i) {
      TMakerLevel child(maker, 4);
      TMakerLevel item(maker, static_cast<int32_t>(i + 1));
      maker.PutStr(1, texts[i] == "?" ? "TNoSuchEntity" : "TCoreTestField");
      TMakerLevel properties(maker, 2);
      TComponentSaver::WriteNamedValue(maker, "Text", StrCell(texts[i]));
    }
    TObjHolder tree(maker.ExtractObj(true));
    return CellPack(tree.get(), ctPacked);
  }
  // The field texts of a resource cell, as TreeText gives them for an entity.
  static std::string ResourceText(PCell resource) {
    if (resource == nullptr) return "<none>";
    TCellHolder tree(CellType(resource) == ctPacked ? CellUnpack(resource) : CellClone(resource));
    ObjValidate(tree.get());
    TObjMaker maker(tree.get(), false);
    std::string text = maker.GetStr(1) + ":";
    TMakerLevel children(maker, 4);
    for (int32_t i = 1; i <= maker.Count(0); ++i) {
      TMakerLevel item(maker, i);
      TMakerLevel properties(maker, 2);
      text += " " + CellToStr(TComponentSaver::ReadNamedValue(maker, "Text"));
    }
    return text;
  }
  static std::string TreeText(TCustomScenarioEntity* root) {
    std::string text = std::string(root->ClassName()) + ":";
    for (int i = 0; i < root->GetChildCount(); ++i)
      if (auto* field = dynamic_cast<TCoreTestField*>(root->GetChild(i))) text += " " + field->GetText();
    return text;
  }
  // The stored resource's tree text.
  static std::string StoredText(const TOMFormAddr& addr) {
    TCellHolder stored(ModelForm(addr)->ResourceStream());
    return ResourceText(stored.get());
  }
  static std::string FileText(const TOMFormAddr& addr) {
    TCellHolder file(LoadFormResFile(addr.FormGUID));
    return ResourceText(file.get());
  }

  // The form loaded through the session's form plug-ins, as an entity of T; nil when it is none.
  template <class T = TCoreTestForm>
  T* Load(const TOMFormAddr& addr) {
    TFormLoadParams params;
    params.SetObjectAddr(addr.Clone());
    Session()->LoadForm(params);
    return dynamic_cast<T*>(params.Entity);
  }
  // Adds a field of the text to the form.
  static TCoreTestField* AddField(TCustomFormEntity* form, const std::string& text) {
    auto* field = static_cast<TCoreTestField*>(TCustomScenarioEntity::CreateEntity(TCoreTestField::StaticClass(), form));
    field->SetParent(form);
    field->SetText(text);
    field->Activate();
    return field;
  }

  std::unique_ptr<TClientApplication> app_;

private:
  TClientUnitsForTests units_;
  TLocalDataEnv data_;
};

}  // namespace qx::test
