// A local designer session in design mode for the tests of the report entities: the design forms,
// the report controls and entities, and a stand-in for the report plug-in that loads forms of type
// "report" as report forms. Entities are placed as the designer places them; a report tree is
// described as text (classes, panel and decoration types, page geometry, the look of every item)
// so that two trees compare as strings.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "forms/design/design_forms.h"
#include "forms/tests/form_session.h"
#include "reports/controls/report_adapter.h"
#include "reports/controls/report_item.h"
#include "reports/controls/report_label.h"
#include "reports/controls/report_page.h"
#include "reports/graphic/report_entities.h"
#include "reports/graphic/report_form_entity.h"

namespace qx::test {

// Stands in for the report plug-in: forms of type "report" load as report forms, blank ones
// owned by the session; every other form is left alone.
class TReportFormStandIn : public TCustomFormPlugin {
  QX_CLASS(TReportFormStandIn, TCustomFormPlugin)

public:
  explicit TReportFormStandIn(TCustomApplication* app) : TCustomFormPlugin(app) {}
  TCustomFormEntity* CreateFormEntity() override {
    return static_cast<TCustomFormEntity*>(
        TCustomScenarioEntity::CreateEntity(TReportForm::StaticClass(), ClientSession()));
  }
  void LoadFormEntity() override {
    const auto* addr = dynamic_cast<const TOMFormAddr*>(LoadParams()->ObjectAddr());
    TOMForm* form = addr != nullptr ? OMGlobal()->FormByAddr(*addr) : nullptr;
    if (form != nullptr && form->Decl()->FormType == ftReport) TCustomFormPlugin::LoadFormEntity();
  }
};

// Tells when a watched component is freed.
class TFreeWatch : public TComponent {
public:
  TFreeWatch() : TComponent(nullptr) {}
  void Watch(TComponent* component) { component->FreeNotification(this); }
  bool WasFreed(const TComponent* component) const {
    for (const TComponent* c : Freed)
      if (c == component) return true;
    return false;
  }
  std::vector<TComponent*> Freed;

protected:
  void Notification(TComponent* component, TComponentOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation == opRemove) Freed.push_back(component);
  }
};

class ReportSessionFixture : public FormSessionFixture {
protected:
  void RegisterPlugins() override {
    DesignFormsInitialize();
    RegisterPluginClass<TConstructDesktopStandIn>();
    RegisterPluginClass<TReportFormStandIn>();
    ReportControlsInitialize();
    ReportEntitiesInitialize();
  }
  void SetUp() override {
    FormSessionFixture::SetUp();
    StartDesigner();
    Session()->SetDesignMode(true);
  }
  void TearDown() override {
    ReportEntitiesFinalize();
    ReportControlsFinalize();
    FormSessionFixture::TearDown();
  }

  // A new entity of the class in parent, prepared, activated and shown, as the designer places it.
  template <class T>
  T* Put(TScenarioEntity* parent, const std::function<void(T*)>& prepare = nullptr) {
    return static_cast<T*>(PlaceChildEntity(T::StaticClass(), parent, [&](TCustomScenarioEntity* entity) {
      if (prepare) prepare(static_cast<T*>(entity));
    }));
  }
  TReportPanel* PutPanel(TScenarioEntity* parent, TReportPanelType type) {
    return Put<TReportPanel>(parent, [type](TReportPanel* panel) { panel->SetPanelType(type); });
  }
  TReportDecor* PutDecor(TScenarioEntity* parent, TDecorType type) {
    return Put<TReportDecor>(parent, [type](TReportDecor* decor) { decor->SetDecorType(type); });
  }
  // The decoration's text as the designer types it: set and marked as set, so that it is stored.
  static void TypeText(TReportDecor* decor, const std::string& text) {
    TQXTextContainer* container = decor->Label()->Text();
    container->SetText(text);
    container->SetModifyFlags(static_cast<uint8_t>(container->ModifyFlags() | kTextModifyText));
  }
  // A table as the design action leaves it: with its data line.
  TReportTable* PutTable(TScenarioEntity* parent) {
    auto* table = Put<TReportTable>(parent);
    table->AddPanel(rptLine);
    return table;
  }

  // The tree as text: classes, page geometry, panel and decoration types, texts, colours, bounds.
  static std::string DescribeTree(TCustomScenarioEntity* entity) {
    std::string text = entity->ClassName();
    if (auto* page = dynamic_cast<TReportPage*>(entity)) {
      const TSize size = page->PageControl()->PageSize();
      text += "(" + std::to_string(page->PrintDate()) + "," + std::to_string(page->PageControl()->Orientation()) + "," +
              std::to_string(size.cx) + "x" + std::to_string(size.cy) + "," +
              FormatRectText(page->PageControl()->PrintSpace()) + ")";
    }
    if (auto* panel = dynamic_cast<TReportPanel*>(entity)) text += "(" + std::to_string(panel->PanelType()) + ")";
    if (auto* decor = dynamic_cast<TReportDecor*>(entity)) {
      // A label stores its text's style with a text only.
      const TQXTextContainer* label_text = decor->Label()->Text();
      text += "(" + std::to_string(decor->DecorType()) + "," + label_text->Text() + "," +
              (label_text->Text().empty() ? std::string() : std::to_string(label_text->TextStyle().Bits())) + "," +
              std::to_string(decor->Label()->FrameColor()) + ")";
    }
    if (auto* item = dynamic_cast<TReportItem*>(entity)) {
      const TRect r = item->Item()->BoundsRect();
      text += "[" + FormatRectText(r) + (item->Item()->HasGrowingContent ? " growing" : "") + "]";
    }
    std::string children;
    for (int i = 0; i < entity->GetChildCount(); ++i) children += (i > 0 ? " " : "") + DescribeTree(entity->GetChild(i));
    return children.empty() ? text : text + "{" + children + "}";
  }
};

}  // namespace qx::test
