// The fixture of the object map's tests: a local designer session over goods with a name and a
// logical flag, a template form holding the four element kinds (stored in design mode and loaded
// back by the map), and a map field on the goods' list form whose value source holds the packet in
// memory.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "controls/images/image_import.h"
#include "controls/images/qx_bitmap.h"
#include "controls/images/qx_image.h"
#include "forms/design/design_forms.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/form_session.h"
#include "metaedit/persist/form_load_options.h"
#include "model/atoms/atoms_path.h"
#include "model/values/values.h"
#include "reports/map/map_kinds.h"
#include "reports/map/object_map.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/tests/model_tables.h"
#include "views/map/direct_selection.h"
#include "views/map/list_data_reader.h"
#include "views/tests/external_value_probe.h"

namespace qx::test {

using TMapProbe = TExternalProbe;

// An image cell of a solid picture.
inline PCell SolidPictureCell(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b) {
  TPictureData picture;
  picture.SetSize(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* px = picture.Row(y) + static_cast<size_t>(x) * 4;
      px[0] = b;
      px[1] = g;
      px[2] = r;
      px[3] = 255;
    }
  std::unique_ptr<TQXBitmap> bitmap = TQXImageImport::MakeBitmapCell(picture, 1, true);
  TCellHolder bitmap_cell(bitmap->SaveToCell());
  TQXImage image;
  image.AddPart().SetSourceCell(bitmap_cell.get());
  return image.SaveToCell();
}

class MapFixture : public DesignerFieldsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    ListDataReaderInitialize();
    DirectSelectionInitialize();
    DPMapExtInitialize();
    DPMapInitialize();
  }
  void SetUp() override {
    DesignerFieldsFixture::SetUp();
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
  void TearDown() override {
    DesignerFieldsFixture::TearDown();
    ListDataReaderFinalize();
  }

  // The four kinds, named and with pictures, stored on the template form in design mode.
  void MakeTemplate() {
    Session()->SetDesignMode(true);
    auto* form = Load<TDesignForm>(*template_form_);
    ASSERT_NE(form, nullptr);
    auto* text = Place<TTextDMapAttr>(form);
    text->NameProperty().Text = "Надпись";
    auto* picture = Place<TPictureDMapAttr>(form);
    picture->NameProperty().Text = "Картинка";
    picture->Picture().TakeCell(SolidPictureCell(16, 16, 40, 90, 200));
    auto* value = Place<TDataValueDMapAttr>(form);
    value->NameProperty().Text = "Имя товара";
    value->DataValue().ChooseDisplayed(*TOMAttrAddr::CreateFor(model_.Type("Товар")->IDT, model_.IDA("Товар", "Имя"), 0), 0,
                                       false);
    value->DataValue().SetForms(TFormLoadOptions::CreateForClass(*TOMTypeAddr::CreateFor(model_.Type("Товар")->IDT)));
    auto* logic = Place<TLogicPicDMapAttr>(form);
    logic->NameProperty().Text = "Флажок";
    logic->DataValue().ChooseDisplayed(*TOMAttrAddr::CreateFor(model_.Type("Товар")->IDT, model_.IDA("Товар", "Есть"), 0), 0,
                                       false);
    logic->Picture().TakeCell(SolidPictureCell(16, 16, 0, 170, 0));
    logic->Picture2().TakeCell(SolidPictureCell(16, 16, 200, 0, 0));
    logic->PictureEmpty().TakeCell(SolidPictureCell(16, 16, 128, 128, 128));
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
