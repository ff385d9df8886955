// The fixture of the designer's typed properties of placed entities: a local designer session over
// a personal store with the design forms, the fields over the attribute value source, the grid, the
// decorations, the report entities and the data-source properties dialog; the property manager
// with the look, template, hide-zero and data-source adapters and the property-editor plug-in; an
// object form of goods with a second source of goods, and a report form of goods with one page.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/message_box.h"
#include "formdesigner/placing/ds_props_dialog.h"
#include "formdesigner/properties/ds_select_prop.h"
#include "formdesigner/properties/io_template_prop.h"
#include "formdesigner/properties/prop_editor_plugin.h"
#include "formdesigner/properties/visual_props.h"
#include "formdesigner/tests/selection_support.h"
#include "forms/design/decorations.h"
#include "forms/design/grid.h"
#include "forms/design/grid_columns.h"
#include "forms/tests/designer_fixture.h"
#include "platform/ui/test_support.h"
#include "reports/graphic/report_fields.h"
#include "reports/tests/report_session.h"

namespace qx::test {

// A label placed in the class constructor.
class TConstructorLabel : public TDecorLabel {
  QX_CLASS(TConstructorLabel, TDecorLabel)

public:
  explicit TConstructorLabel(TComponent* owner) : TDecorLabel(owner) {}
  int GetDesignKind() const override { return 1; }
};

class DesignerPropsFixture : public DesignerFieldsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    GridInitialize();
    DecorationsInitialize();
    RegisterPluginClass<TReportFormStandIn>();
    ReportControlsInitialize();
    ReportEntitiesInitialize();
    ReportFieldsInitialize();
    DSPropsDialogInitialize();
    PropManInitialize();
    VisualPropsInitialize();
    IOTemplPropInitialize();
    HideZeroPropInitialize();
    DSSelectPropInitialize();
    PropEditorPluginInitialize();
  }
  void SetUp() override {
    DesignerFieldsFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Товар"}};
    tables.Attrs = {{"Товар", "Имя", "строка"},
                    {"Товар", "Код", "строка"},
                    {"Товар", "Описание", "строка"},
                    {"Товар", "Цена", "Число"}};
    StartWithModel(tables, {});
    Session()->SetDesignMode(true);
    card_ = NewFormOf(model_.Type("Товар")->IDT, "Карточка", ftClass, fkObject);
    form_ = Load<TDesignForm>(*card_);
    ASSERT_NE(form_, nullptr);
    form_->Window()->SetBounds(420, 20, 400, 300);
    form_->ShowVisual();
    form_->Window()->Show();
    others_ = form_->AddDataSource(true);
    others_->SetName("Другие товары");
    others_->SetClassAddr(TOMTypeAddr::CreateFor(model_.Type("Товар")->IDT));
    others_->SetIsList(true);
    std::filesystem::create_directories(TestOutputDir());
    Application->ProcessMessages();
  }
  void TearDown() override {
    props_.reset();
    DSPropsDialogFinalize();
    ReportEntitiesFinalize();
    ReportControlsFinalize();
    DesignerFieldsFixture::TearDown();
    DecorationsFinalize();
    PropManFinalize();
  }

  std::unique_ptr<TOMAttrAddr> AttrOf(const std::string& name) {
    return TOMAttrAddr::CreateFor(model_.Type("Товар")->IDT, model_.IDA("Товар", name), 0);
  }
  // A field of the class on the form (or in another entity) over the attribute ("": no value
  // source).
  template <class T>
  T* FieldOver(TCustomScenarioEntity* parent, const std::string& attr) {
    auto* field = Place<T>(parent, false);
    if (!attr.empty()) field->SetDataPart(TDPAttr::CreateFor(AttrOf(attr)));
    field->ShowVisual();
    return field;
  }
  // A report form of goods with one page 1000 by 1000.
  TReportPage* ReportPage() {
    auto* report = Load<TReportForm>(*NewFormOf(model_.Type("Товар")->IDT, "Отчёт", ftReport, fkList));
    if (report == nullptr) return nullptr;
    TReportPage* page = report->AddReportPage();
    page->PageControl()->SetPageSize(1000, 1000);
    return page;
  }
  template <class T>
  T* Put(TScenarioEntity* parent, const std::function<void(T*)>& prepare = nullptr) {
    return static_cast<T*>(PlaceChildEntity(T::StaticClass(), parent, [&](TCustomScenarioEntity* entity) {
      if (prepare) prepare(static_cast<T*>(entity));
    }));
  }
  TReportDecor* PutText(TScenarioEntity* parent) {
    return Put<TReportDecor>(parent, [](TReportDecor* decor) { decor->SetDecorType(dtText); });
  }

  TPropEditorPlugin* Plugin() const { return PropEditorPlugin(); }
  TPropEditorPanel* Page() const { return Plugin()->Bind() != nullptr ? Plugin()->Bind()->Page() : nullptr; }
  void Select(std::initializer_list<TScenarioEntity*> entities) { SelectEntities(Session(), entities); }
  // The property of the Id the component's own list offers, read; nil when it offers none. The
  // list lives until the next call.
  template <class P = TComPropCustom>
  P* PropOf(TObject* component, const std::string& id) {
    props_ = PropMan()->PropsForComponent(component);
    TComPropCustom* prop = props_->FindProp(id);
    if (prop != nullptr) prop->Read();
    return dynamic_cast<P*>(prop);
  }
  // Writes the property's current value into its component, as an editor does.
  static void Write(TComPropCustom* prop) { prop->Changed(); }
  // Answers the next message box from inside its modal loop with the result, keeping its caption
  // and text ("" when none opened).
  void AnswerBox(int32_t result) {
    later_->Run([this, result] {
      auto* box = FindModal<TQXMessageBox>(MainWindow());
      if (box == nullptr) return;
      asked_ = box->GetCaptionContainer()->Text() + "|" + box->TextPanel()->Text()->Text();
      box->SetModalResult(result);
    });
  }

  std::unique_ptr<TOMFormAddr> card_;
  TDesignForm* form_ = nullptr;
  TCustomDataSource* others_ = nullptr;
  std::unique_ptr<TPropList> props_;
  std::string asked_;
};

}  // namespace qx::test
