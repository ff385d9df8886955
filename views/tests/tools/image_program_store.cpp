// The store of the image field's run of the real program (image_program_test.sh), made by the
// designer's side of a test session, as the program's designer cannot make such a form yet. Not a
// test of its own: the script runs it in its folder.
//
// MakeImageProgramStore.InFolder (QX_IMAGE_STORE=<folder>): a class "Товар" with a name and a
// picture "Фото" of the image type, a good "Альфа" without a picture, and a desktop of the
// Superclass captioned "Товары" over a list of the goods: a grid of their names and an image field
// on the chosen good's "Фото" with the limits 200 x 100; the model applied to the store and the
// forms given to the users' scenario; the whole working folder copied to <folder>.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "forms/design/design_forms.h"
#include "forms/design/grid.h"
#include "forms/design/grid_columns.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/program_store.h"
#include "platform/ui/test_support.h"
#include "views/media/image_field.h"

namespace qx::test {
namespace {

class MakeImageProgramStore : public DesignerFieldsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    GridInitialize();
    DPImageInitialize();
  }
};

TEST_F(MakeImageProgramStore, InFolder) {
  const char* folder = std::getenv("QX_IMAGE_STORE");
  ASSERT_NE(folder, nullptr) << "QX_IMAGE_STORE names no folder";
  TModelTables tables;
  tables.Classes = {{"Товар"}};
  tables.Attrs = {{"Товар", "Имя", "строка"}, {"Товар", "Фото", kImageTypeName}};
  StartWithModel(tables, {{"a", "Товар", {{"Имя", "Альфа"}}}});
  const int32_t good = model_.Type("Товар")->IDT;
  std::unique_ptr<TOMFormAddr> desktop_addr =
      NewFormOf(OMGlobal()->SuperclassType()->Decl->IDT, "Товары", ftDesktop, fkObject);
  Session()->SetDesignMode(true);
  auto* desktop = Load<TDesignDesktop>(*desktop_addr);
  ASSERT_NE(desktop, nullptr);
  auto* goods = AddListSource(*desktop, good, "Товары");
  ASSERT_NE(goods, nullptr);
  auto* grid = Place<TDGrid>(desktop, false);
  grid->SetDataSource(goods);
  auto* names = Place<TDGridEdit>(grid);
  names->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr::CreateFor(good, model_.IDA("Товар", "Имя"), 0)));
  names->UpdateView();
  grid->ShowVisual();
  grid->GridCtrl()->SetBounds(20, 20, 300, 100);
  auto* photo = Place<TDImage>(desktop, false);
  photo->SetDataSource(goods);
  photo->SetMaxWidth(200);
  photo->SetMaxHeight(100);
  photo->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr::CreateFor(good, model_.IDA("Товар", "Фото"), 0)));
  photo->ShowVisual();
  photo->Control()->SetBounds(20, 140, 300, 200);
  std::filesystem::create_directories(TestOutputDir());
  EXPECT_TRUE(SaveWindowScreenshot(desktop->DesktopPanel(), TestOutputDir() + "/image_program_desktop.png"));
  TCustomScenarioEntity::FreeEntity(desktop);
  Session()->SetDesignMode(false);
  ASSERT_TRUE(PublishWithoutStandIn(*app_, folder)) << "no start desktop";
}

}  // namespace
}  // namespace qx::test
