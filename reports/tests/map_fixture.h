// The fixture of the object map's tests: a local designer session over goods with a name and a
// logical flag, a template form holding the four element kinds (stored in design mode and loaded
// back by the map), and a map field on the goods' list form whose value source holds the packet in
// memory.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "forms/design/design_forms.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/form_session.h"
#include "model/atoms/atoms_path.h"
#include "model/values/values.h"
#include "reports/map/map_kinds.h"
#include "reports/map/object_map.h"
#include "reports/tests/map_template.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/tests/model_tables.h"
#include "views/map/direct_selection.h"
#include "views/map/list_data_reader.h"
#include "views/tests/external_value_probe.h"

namespace qx::test {

using TMapProbe = TExternalProbe;

// The designer's session with the map's units: the list data reader, the direct selection, the
// element kinds and the map field.
class MapUnitsFixture : public DesignerFieldsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    ListDataReaderInitialize();
    DirectSelectionInitialize();
    DPMapExtInitialize();
    DPMapInitialize();
  }
  void TearDown() override {
    DesignerFieldsFixture::TearDown();
    ListDataReaderFinalize();
  }
};

class MapFixture : public MapUnitsFixture {
protected:
  void SetUp() override {
    MapUnitsFixture::SetUp();
    RegisterDataPartClass<TMapProbe>();
    TModelTables tables;
    tables.Classes = {{"Товар"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}, {"Товар", "Есть", "Логика"}};
    StartWithModel(tables, {{"a", "Товар", {{"Имя", "Альфа"}, {"Есть", "true"}}},
                            {"b", "Товар", {{"Имя", "Бета"}, {"Есть", "false"}}},
                            {"c", "Товар", {{"Имя", "Гамма"}}}});
    list_form_ = NewFormOf(model_.Type("Товар")->IDT, "Список", ftClass, fkList);
    template_form_ = NewForm("Шаблон карты");
    MakeTemplate();
  }

  // The four kinds, named and with pictures, stored on the template form in design mode.
  void MakeTemplate() {
    Session()->SetDesignMode(true);
    auto* form = Load<TDesignForm>(*template_form_);
    ASSERT_NE(form, nullptr);
    PutMapKinds(form, model_);
    TCustomScenarioEntity::FreeEntity(form);
  }

  TDesignForm* ListForm() {
    auto* form = Load<TDesignForm>(*list_form_);
    dynamic_cast<TClDataSource*>(form->DataSource())->SetPageSize(20);
    form->StartData();
    return form;
  }
  // A map on the list form in run mode, with the template and a value source in memory.
  TDMap* PlaceMap(TDesignForm* form) {
    auto* map = Place<TDMap>(form, false);
    auto part = std::make_unique<TMapProbe>(nullptr);
    part->ValueClass = TAtomExternal::Class();
    map->SetDataPart(std::move(part));
    map->Props().SetTemplateForm(template_form_->Clone());
    map->ShowVisual();
    map->Control()->SetBounds(0, 0, 500, 400);
    return map;
  }
  TDMap* RunMap() {
    Session()->SetDesignMode(false);
    return PlaceMap(ListForm());
  }
  static TMapProbe* Probe(TDMap* map) { return dynamic_cast<TMapProbe*>(map->DataPart()); }
  template <class T>
  static T* KindOf(TDMap* map) {
    for (TCustomDMapAttr* kind : map->Props().Kinds())
      if (auto* k = dynamic_cast<T*>(kind); k != nullptr && k->ClassType() == T::StaticClass()) return k;
    return nullptr;
  }
  std::unique_ptr<TOMDObjAddr> ObjectOf(const std::string& key) const {
    auto object = TOMDObjAddr::CreateWithDataAddr(model_.Address(key));
    object->TypeID = model_.Type("Товар")->IDT;
    return object;
  }
  static TDMapViewCustom* Element(TDMap* map, int32_t index) {
    return dynamic_cast<TDMapViewCustom*>((*map->Control()->Items())[index]);
  }
  void AnswerBoxLater(int32_t result) {
    box_.Result = result;
    later_->Run([this] { box_.Answer(); });
  }

  std::unique_ptr<TOMFormAddr> list_form_;
  std::unique_ptr<TOMFormAddr> template_form_;
  TBoxAnswer box_;
};

}  // namespace qx::test
