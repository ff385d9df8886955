// The local designer session of the standard fields' and the variable source's tests: the value
// sources' and field kinds' registries, the design forms, the standard fields and the variable
// source's unit, and list forms of the model's classes.
#pragma once

#include <memory>
#include <string>

#include "forms/design/design_forms.h"
#include "forms/fields/data_fields.h"
#include "forms/fields/var_source.h"
#include "forms/tests/form_session.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {

class FieldsFormFixture : public FormSessionFixture {
protected:
  void RegisterPlugins() override {
    DataPartClassesInitialize();
    EditableFieldClassesInitialize();
    DesignFormsInitialize();
    DataFieldsInitialize();
    VarsPartInitialize();
    RegisterPluginClass<TConstructDesktopStandIn>();
  }
  void TearDown() override {
    FormSessionFixture::TearDown();
    EditableFieldClassesFinalize();
    DataPartClassesFinalize();
  }
  // A new list form of the class.
  std::unique_ptr<TOMFormAddr> NewListForm(const std::string& cls) {
    return NewFormOf(model_.Type(cls)->IDT, "Список", ftClass, fkList);
  }
  // The form loaded; its rows are read only when asked.
  TDesignForm* OpenListForm(const TOMFormAddr& addr, bool start) {
    auto* form = Load<TDesignForm>(addr);
    dynamic_cast<TClDataSource*>(form->DataSource())->SetPageSize(20);
    if (start) form->StartData();
    return form;
  }

  TModelFixture model_;
};

}  // namespace qx::test
