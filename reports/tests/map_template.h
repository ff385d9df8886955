// What the object map's tests, its program run's store and its benchmark lay on a map's template
// form: the four element kinds over goods ("Товар") with a name ("Имя") and a logical flag
// ("Есть"), and the solid pictures they show. Without the test framework, for the benchmark.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/images/image_import.h"
#include "controls/images/qx_bitmap.h"
#include "controls/images/qx_image.h"
#include "metaedit/persist/form_load_options.h"
#include "reports/graphic/report_entities.h"
#include "reports/map/map_kinds.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {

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

// The four kinds placed on the template form (loaded in design mode), in this order: "Надпись"
// (text), "Картинка" (a blue picture), "Имя товара" (the good's name, opening the good's forms) and
// "Флажок" (the good's flag: green for true, red for false, grey without a value).
inline void PutMapKinds(TScenarioEntity* form, const TModelFixture& model) {
  const int32_t goods = model.Type("Товар")->IDT;
  auto attr = [&](const char* name) { return TOMAttrAddr::CreateFor(goods, model.IDA("Товар", name), 0); };
  auto place = [&](TClass cls) { return PlaceChildEntity(cls, form); };
  auto* text = static_cast<TTextDMapAttr*>(place(TTextDMapAttr::StaticClass()));
  text->NameProperty().Text = "Надпись";
  auto* picture = static_cast<TPictureDMapAttr*>(place(TPictureDMapAttr::StaticClass()));
  picture->NameProperty().Text = "Картинка";
  picture->Picture().TakeCell(SolidPictureCell(16, 16, 40, 90, 200));
  auto* value = static_cast<TDataValueDMapAttr*>(place(TDataValueDMapAttr::StaticClass()));
  value->NameProperty().Text = "Имя товара";
  value->DataValue().ChooseDisplayed(*attr("Имя"), 0, false);
  value->DataValue().SetForms(TFormLoadOptions::CreateForClass(*TOMTypeAddr::CreateFor(goods)));
  auto* logic = static_cast<TLogicPicDMapAttr*>(place(TLogicPicDMapAttr::StaticClass()));
  logic->NameProperty().Text = "Флажок";
  logic->DataValue().ChooseDisplayed(*attr("Есть"), 0, false);
  logic->Picture().TakeCell(SolidPictureCell(16, 16, 0, 170, 0));
  logic->Picture2().TakeCell(SolidPictureCell(16, 16, 200, 0, 0));
  logic->PictureEmpty().TakeCell(SolidPictureCell(16, 16, 128, 128, 128));
}

}  // namespace qx::test
