// The fixture of the calculator's, the search source's and the script button's tests and of their
// end-to-end run: the designer's session with the value sources' and field kinds' registries, the
// standard fields, the attribute source, the grid and the units under test, and the small steps
// their tests share (a form's source and its start, a child of a kind, an attribute's value read
// on the server).
#pragma once

#include <memory>
#include <string>

#include "forms/design/grid.h"
#include "forms/design/script_button.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/calc_source.h"
#include "forms/fields/data_fields.h"
#include "forms/fields/search_source.h"
#include "forms/tests/designer_fixture.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx::test {

class ValueSourcesFixture : public DesignerFieldsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    GridInitialize();
    CalcPartInitialize();
    ListValuePartInitialize();
    SearchPartInitialize();
    ScriptButtonInitialize();
  }

  static TClDataSource* Source(TCustomScenarioEntity* form) { return dynamic_cast<TClDataSource*>(form->DataSource()); }
  // The form's rows read.
  static void Start(TDesignForm* form) {
    Source(form)->SetPageSize(20);
    form->StartData();
    Application->ProcessMessages();
  }
  // The first child of the kind; nil when none.
  template <class T>
  static T* Child(TCustomScenarioEntity* parent) {
    for (int32_t i = 0; i < parent->GetChildCount(); ++i)
      if (auto* child = dynamic_cast<T*>(parent->GetChild(i))) return child;
    return nullptr;
  }
  std::unique_ptr<TOMAttrAddr> Attr(const std::string& cls, const std::string& name) {
    return TOMAttrAddr::CreateFor(model_.Type(cls)->IDT, model_.IDA(cls, name), 0);
  }
  // The attribute's text in the form's current object, read on the server; empty without one.
  static std::string CurrentText(TCustomScenarioEntity* form, const TOMAttrAddr& attr) {
    std::unique_ptr<TOMValue> value = Source(form)->QueryValue(attr, 0, nullptr);
    return value != nullptr && value->Value() != nullptr ? value->Value()->GetText() : "";
  }
};

}  // namespace qx::test
