// The fixture of the property tools' tests: a local designer session over a personal store with
// the design forms and the decorations, the property manager with a look adapter over the panels
// of placed entities (left, width, background colour, frame width) and the template adapter, the
// property-editor and template plug-ins, and an object form of goods with three panels on it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controls/core/panel.h"
#include "formdesigner/properties/prop_editor_plugin.h"
#include "formdesigner/properties/prop_templates.h"
#include "formdesigner/tests/selection_support.h"
#include "forms/design/decorations.h"
#include "forms/design/std_props.h"
#include "forms/tests/designer_fixture.h"
#include "runtime/client/session_toolbars.h"

namespace qx::test {

// Gives the tests three panels whose look is read and written through properties with fixed Ids.
// PanelOf finds the panel behind an entity, TTestLookAdapter moves values between it and the
// properties, and the fixture registers that adapter before the template and editor plug-ins are
// set up. Tests then select entities, place tools on a bar or capture values with Snapshot. The
// plug-in and window accessors look their object up on each call, because sessions and windows end
// and start again within a test.
inline const char* const kLeftId = "0F000000000000000000000000000001";
inline const char* const kWidthId = "0F000000000000000000000000000003";
inline const char* const kBackId = "0F000000000000000000000000000010";
inline const char* const kFrameWidthId = "0F000000000000000000000000000020";

// Gives nullptr for a null component, for one that is no scenario entity and for an entity whose
// visual is not a panel; dynamic_cast passes null through, so callers need a single check.
inline TQXCustomPanel* PanelOf(TObject* component) {
  auto* entity = dynamic_cast<TScenarioEntity*>(component);
  return entity != nullptr ? dynamic_cast<TQXCustomPanel*>(entity->GetVisual()) : nullptr;
}

// The look of an entity's panel.
class TTestLookAdapter : public TComPropAdapter {
  QX_CLASS(TTestLookAdapter, TComPropAdapter)

public:
  TTestLookAdapter() {
    // The class created here for an Id must agree with the static_cast for it in ReadProp and
    // WriteProp, which nothing checks at run time. A backslash in the category nests it, as in
    // "Визуальные\Размер".
    AddProps({TComPropCustom::CreateNamed<TCPropInteger>(kLeftId, "%01 Слева", "", "Визуальные\\Размер"),
              TComPropCustom::CreateNamed<TCPropInteger>(kWidthId, "%03 Ширина", "", "Визуальные\\Размер"),
              TComPropCustom::CreateNamed<TCPropColor>(kBackId, "Цвет фона", "", "Визуальные"),
              TComPropCustom::CreateNamed<TCPropInteger>(kFrameWidthId, "Толщина рамки", "", "Визуальные\\Рамка")});
  }
  static bool Supports(TObject* c) { return PanelOf(c) != nullptr; }
  void ReadProp(TComPropCustom* prop) override {
    TQXCustomPanel* panel = PanelOf(Component());
    // Without a panel the property keeps the value it had.
    if (panel == nullptr) return;
    if (prop->Id == kLeftId) static_cast<TCPropInteger*>(prop)->SetValue(panel->Left());
    if (prop->Id == kWidthId) static_cast<TCPropInteger*>(prop)->SetValue(panel->Width());
    if (prop->Id == kBackId) static_cast<TCPropColor*>(prop)->SetValue(panel->Color());
    if (prop->Id == kFrameWidthId) static_cast<TCPropInteger*>(prop)->SetValue(panel->FrameWidth());
  }
  void WriteProp(TComPropCustom* prop) override {
    TQXCustomPanel* panel = PanelOf(Component());
    if (panel == nullptr) return;
    // Counted once a panel is found and before the Id is looked at, so a write that changes
    // nothing counts too.
    ++Writes;
    if (prop->Id == kLeftId) panel->SetLeft(static_cast<TCPropInteger*>(prop)->Value);
    if (prop->Id == kWidthId) panel->SetWidth(static_cast<TCPropInteger*>(prop)->Value);
    if (prop->Id == kBackId) panel->SetColor(static_cast<TCPropColor*>(prop)->Value);
    if (prop->Id == kFrameWidthId) panel->SetFrameWidth(static_cast<TCPropInteger*>(prop)->Value);
  }
  // Shared by all adapter objects and not reset by the fixture; a test sets it to zero before it
  // counts.
  static inline int Writes = 0;
};

class PropToolsFixture : public DesignerFormsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFormsFixture::RegisterPlugins();
    DecorationsInitialize();
    PropManInitialize();
    // Needs the manager that PropManInitialize set up.
    PropMan()->RegisterAdapter<TTestLookAdapter>();
    PropTemplatesInitialize();
    PropEditorPluginInitialize();
  }
  void SetUp() override {
    DesignerFormsFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Товар"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}};
    StartWithModel(tables, {});
    Session()->SetDesignMode(true);
    form_ = Load<TDesignForm>(*NewFormOf(model_.Type("Товар")->IDT, "Карточка", ftClass, fkObject));
    ASSERT_NE(form_, nullptr);
    form_->Window()->SetBounds(420, 20, 400, 300);
    form_->ShowVisual();
    form_->Window()->Show();
    for (int32_t i = 0; i < 3; ++i) {
      auto* panel = Place<TDecorPanel>(form_);
      // The left edges are 10, 70 and 130, so each panel has its own left value while the sizes
      // are equal. Tests rely on this, for example on 70 for panel 1.
      panel->Control()->SetBoundsRect({10 + 60 * i, 10, 60 + 60 * i, 60});
      panels_.push_back(panel);
    }
    Application->ProcessMessages();
  }
  void TearDown() override {
    // The base goes first here, just as it comes first in RegisterPlugins, so the finalizers run
    // after its teardown.
    DesignerFormsFixture::TearDown();
    DecorationsFinalize();
    PropManFinalize();
  }

  TPropEditorPlugin* Plugin() const { return PropEditorPlugin(); }
  TPropTemplatePlugin* Templates() const { return PropTemplatePlugin(); }
  // An empty list clears the selection.
  void Select(std::initializer_list<TScenarioEntity*> entities) { SelectEntities(Session(), entities); }
  // The tool of the Id placed on the session's first bar; the link of that placement.
  TToolLink* PlaceTool(const std::string& id) {
    TPropTool* tool = Plugin()->FindTool(id);
    // An unknown Id gives nullptr. EditorOf calls into the link without a check, so pass it only a
    // link that was really placed.
    if (tool == nullptr) return nullptr;
    TSCToolbar* bar = Session()->ToolbarManager()->GetToolbar(0);
    bar->Show();
    TToolLink* link = TToolLink::CreateFor(tool, bar);
    link->CreateControl();
    Application->ProcessMessages();
    return link;
  }
  template <class E>
  static E* EditorOf(TToolLink* link) {
    return dynamic_cast<E*>(link->Extra());
  }
  // Null while no window is open, both before the first F11 and after a close.
  TQXPropHostDialog* Window() const { return Plugin()->Bind() != nullptr ? Plugin()->Bind()->Dialog() : nullptr; }
  TPropEditorPanel* Page() const { return Plugin()->Bind() != nullptr ? Plugin()->Bind()->Page() : nullptr; }
  // The windows of the class on the main panel.
  template <class T>
  int32_t WindowsOf() const {
    int32_t n = 0;
    TWinControl* main = app_->GetMainPanel();
    // Looks at direct children of the main panel only; without a main panel the count is 0.
    for (int i = 0; main != nullptr && i < main->ControlCount(); ++i)
      if (dynamic_cast<T*>(main->Controls(i)) != nullptr) ++n;
    return n;
  }
  // A set of the panel's current values with the Ids given active, named.
  static std::unique_ptr<TComValues> Snapshot(TObject* component, const std::string& name,
                                              const std::vector<std::string>& active) {
    auto values = std::make_unique<TComValues>();
    std::unique_ptr<TPropList> props = PropMan()->PropsForComponent(component);
    for (int32_t i = 0; i < props->Count(); ++i) {
      TComPropCustom* prop = props->PropAt(i);
      // The template property is left out, so a template never contains another template.
      if (dynamic_cast<TCPropTemplate*>(prop) != nullptr) continue;
      // Read fetches the current value from the component and must come before AddFromProp takes
      // it over.
      prop->Read();
      values->AddFromProp(*prop);
    }
    // Find is used unchecked, so each Id given must be one the component offers.
    for (const std::string& id : active) values->Find(id)->Active = true;
    values->Name = name;
    return values;
  }

  TDesignForm* form_ = nullptr;
  // In order of creation, so the index matches the position from left to right. The fixture does
  // not delete them.
  std::vector<TDecorPanel*> panels_;
};

}  // namespace qx::test
