// The fixture of the designer tools' tests: a local designer session over a personal store with
// the design forms, the standard fields over attributes, the decorations, the visual editor, the
// standard commands, the entity clipboard and the edit chain; a model of goods with a name and a
// price; object forms of goods to lay out; and a runner of steps inside modal loops.
#pragma once

#include <memory>
#include <string>

#include "admin/edit_order.h"
#include "admin/entity_clipboard.h"
#include "forms/design/decorations.h"
#include "forms/design/visual_editor.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/data_fields.h"
#include "forms/tests/designer_fixture.h"
#include "platform/ui/forms.h"

namespace qx::test {

class DesignerToolsFixture : public DesignerFormsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFormsFixture::RegisterPlugins();
    DecorationsInitialize();
    VisualEditorInitialize();
    DataPartClassesInitialize();
    EditableFieldClassesInitialize();
    DataFieldsInitialize();
    AttrPartInitialize();
    EntityClipboardInitialize();
    EditOrderInitialize();
  }
  void SetUp() override {
    DesignerFormsFixture::SetUp();
    Clipboard().Clear();
    TModelTables tables;
    tables.Classes = {{"Товар"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}, {"Товар", "Цена", "строка"}};
    StartWithModel(tables, {});
    Session()->SetDesignMode(true);
  }
  void TearDown() override {
    Clipboard().Clear();
    EditableFieldClassesFinalize();
    DataPartClassesFinalize();
    VisualEditorFinalize();
    DecorationsFinalize();
    DesignerFormsFixture::TearDown();
  }

  std::unique_ptr<TOMAttrAddr> Attr(const std::string& name) {
    return TOMAttrAddr::CreateFor(model_.Type("Товар")->IDT, model_.IDA("Товар", name), 0);
  }
  std::unique_ptr<TOMFormAddr> NewCard(const std::string& name) {
    return NewFormOf(model_.Type("Товар")->IDT, name, ftClass, fkObject);
  }
  TDesignForm* Open(const TOMFormAddr& addr) {
    TDesignForm* form = Load<TDesignForm>(addr);
    if (form != nullptr) {
      form->Window()->SetBounds(20, 20, 500, 360);
      form->ShowVisual();
      form->Window()->Show();
    }
    return form;
  }
  // An edit field over the attribute at the bounds, in the parent (a form or a panel).
  TDEditField* AddField(TCustomScenarioEntity* parent, const std::string& attr, const TRect& bounds) {
    auto* field = Place<TDEditField>(parent, false);
    field->SetDataPart(TDPAttr::CreateFor(Attr(attr)));
    field->ShowVisual();
    field->Control()->SetBoundsRect(bounds);
    return field;
  }
  template <class T>
  T* AddDecoration(TCustomScenarioEntity* parent, const TRect& bounds) {
    auto* decoration = Place<T>(parent);
    decoration->Control()->SetBoundsRect(bounds);
    return decoration;
  }
  // The entities selected in that order, the first becoming current, the actions updated.
  void Select(std::initializer_list<TScenarioEntity*> entities, TPoint placing = {0, 0}) {
    while (Session()->Selection()->Items().size() > 0) Session()->Selection()->Remove(Session()->Selection()->Items().back());
    for (TScenarioEntity* entity : entities) Session()->Selection()->Add(entity);
    Session()->Selection()->ClickPosition2 = placing;
    Session()->UpdateContextActions();
    Application->ProcessMessages();
  }
  TEntityClipboardPlugin* Clip() const {
    return dynamic_cast<TEntityClipboardPlugin*>(app_->FindPlugin(TEntityClipboardPlugin::StaticClass()));
  }
  TEditOrderPlugin* Chain() const {
    return dynamic_cast<TEditOrderPlugin*>(app_->FindPlugin(TEditOrderPlugin::StaticClass()));
  }
  static TRect Bounds(TCustomScenarioEntity* entity) { return entity->Control()->GetBoundsRect(); }
  template <class T>
  static std::vector<T*> ChildrenOf(TCustomScenarioEntity* parent) {
    std::vector<T*> found;
    for (int32_t i = 0; i < parent->GetChildCount(); ++i)
      if (auto* child = dynamic_cast<T*>(parent->GetChild(i))) found.push_back(child);
    return found;
  }
};

}  // namespace qx::test
