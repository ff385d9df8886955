// The image field on a list form of a local designer session: the picture stored as an external
// atom and shown, damaged bytes logged, a refused file leaving the value, the actions by the value
// source's editing, the clear question, folder capture by the field, the view window, the property
// page, the camera dialog over a stand-in camera, the type plug-in's errors, the pictures the field
// names and a picture of a form with a field and the view window.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "controls/core/image_panel.h"
#include "controls/images/default_pictures.h"
#include "controls/images/image_import.h"
#include "controls/images/qx_image.h"
#include "controls/tests/form_fixture.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/spin_edit.h"
#include "forms/design/design_forms.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/form_session.h"
#include "foundation/files/syslog.h"
#include "foundation/tests/test_support.h"
#include "model/atoms/atoms_path.h"
#include "model/om/om_global.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"
#include "platform/ui/test_support.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/tests/model_tables.h"
#include "views/media/image_field.h"
#include "views/tests/external_value_probe.h"
#include "views/tests/stand_in_camera.h"

namespace qx::test {
namespace {

namespace fs = std::filesystem;

using TImageProbe = TExternalProbe;

// Each colour byte is scaled to the picture's own size, so pictures of different sizes differ in
// content too. Since x stays below width the value stays below 255: at width 40 the last column
// gets 39 * 255 / 40 = 248. A width or height of 0 skips the loop body, so nothing divides by
// zero.
TPictureData Ramp(int32_t width, int32_t height) {
  TPictureData p;
  p.SetSize(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* px = p.Row(y) + static_cast<size_t>(x) * 4;
      px[0] = static_cast<uint8_t>(x * 255 / width);
      px[1] = static_cast<uint8_t>(y * 255 / height);
      // The two remaining bytes are constant; 255 in the last one makes each pixel opaque.
      px[2] = 200;
      px[3] = 255;
    }
  return p;
}

// Fixture with a one-class model and one stored object, a list form address to load from, a
// private temporary folder and hooks for the message box, the camera and the form runner. The
// hooks are process-wide, so whatever a test replaces has to be put back in TearDown.
class ImageFieldTest : public DesignerFieldsFixture {
protected:
  // The field's registration runs after the base plug-ins. The type plug-in test expects the image
  // type to exist once the model has started, which depends on this call.
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    DPImageInitialize();
  }
  void SetUp() override {
    // Taken before anything that can fail, because some tests move the working folder and TearDown
    // has to return to this one.
    old_dir_ = fs::current_path();
    DesignerFieldsFixture::SetUp();
    RegisterDataPartClass<TImageProbe>();
    TModelTables tables;
    tables.Classes = {{"Товар"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}};
    // The model must be running before NewFormOf, which needs the IDT of the class made here.
    StartWithModel(tables, {{"a", "Товар", {{"Имя", "Альфа"}}}});
    list_form_ = NewFormOf(model_.Type("Товар")->IDT, "Список", ftClass, fkList);
    // The process id and the test's name keep parallel runs apart, for example
    // qx_image_form_4711_ClearAsksFirst for process 4711.
    dir_ = fs::temp_directory_path() / ("qx_image_form_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so leftovers under the same name are removed; an old
    // picture there would upset the folder capture test.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Runners set by the tests capture their local variables by reference, so one left in place
    // would point at a stack frame that is gone.
    ImageFormRunner() = saved_runner_;
    TImageCamCapture::FreeCamera();
    // The remembered format outlives a dialog and would steer the format choice of the next test.
    TImageCamCapture::RememberedFormat().clear();
    // The factory made by UseCamera holds this fixture's pointer and must not outlive it.
    SetVideoCaptureFactory(nullptr);
    // The working folder is left before dir_ is deleted, since two tests make dir_ the working
    // folder. The path is empty if SetUp did not get as far as reading it.
    if (!old_dir_.empty()) fs::current_path(old_dir_);
    fs::remove_all(dir_);
    DesignerFieldsFixture::TearDown();
  }
  // Loads the form and starts its data. The page size is set first, so the first load already uses
  // it. Tests that place several fields keep the returned form instead of calling this again.
  TDesignForm* ListForm() {
    auto* form = Load<TDesignForm>(*list_form_);
    dynamic_cast<TClDataSource*>(form->DataSource())->SetPageSize(20);
    form->StartData();
    return form;
  }
  // Puts a field on the form with a probe as its data part, so a test can read the stored bytes
  // and count the applies. The probe is set up completely before the field takes ownership of it,
  // and ShowVisual comes last so that the control is built with its value source in place.
  TDImage* PlaceImage(TDesignForm* form, bool modifiable = true) {
    auto* field = Place<TDImage>(form, false);
    auto part = std::make_unique<TImageProbe>(nullptr);
    part->Modifiable = modifiable;
    part->ValueClass = TAtomExternal::Class();
    field->SetDataPart(std::move(part));
    field->ShowVisual();
    return field;
  }
  // Null if the field's data part is not a probe; fields from PlaceImage have one.
  static TImageProbe* Probe(TDImage* field) { return dynamic_cast<TImageProbe*>(field->DataPart()); }
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::string& bytes) const {
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the caller goes on. Binary mode keeps the picture bytes free of line-end translation.
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
  }
  // Queues the answer to a message box that is not open yet. It has to be called before the action
  // that asks, because that action does not return until the box is answered.
  void AnswerBoxLater(int32_t result) {
    box_.Result = result;
    later_->Run([this] { box_.Answer(); });
  }
  static bool Shown(TQXAction* action) { return action->Visible(); }

  // The stand-in camera the next dialog makes; nil: none.
  void UseCamera(std::vector<std::string> devices) {
    // A camera already open would be reused by the next dialog, so it is freed first to make the
    // new factory run.
    TImageCamCapture::FreeCamera();
    // The device list is captured by value because the factory runs later, when the argument is
    // gone. An empty list still makes a camera, one that offers no devices.
    SetVideoCaptureFactory([this, devices] {
      auto camera = std::make_unique<TStandInCamera>();
      camera->DeviceNames = devices;
      camera->FormatList = {{320, 240, 24, "RGB24"}, {640, 480, 24, "RGB24"}};
      camera->Next.Width = 400;
      camera->Next.Height = 400;
      // Four bytes per pixel, 640000 in all; a frame whose pixels do not fill its width and height
      // is refused by the grab.
      camera->Next.Pixels.assign(400 * 400 * 4, 120);
      // A borrowed pointer for looking inside the camera; ownership goes out with the return
      // value.
      camera_ = camera.get();
      return std::unique_ptr<IVideoCapture>(std::move(camera));
    });
  }

  std::unique_ptr<TOMFormAddr> list_form_;
  fs::path dir_, old_dir_;
  TBoxAnswer box_;
  // Not owned, and dangling once FreeCamera has run, until the factory makes the next camera.
  TStandInCamera* camera_ = nullptr;
  // Copied when the fixture is constructed, before a test can replace the runner.
  std::function<int32_t(TQXCustomForm&)> saved_runner_ = ImageFormRunner();
};

// Follows one picture from file to stored bytes to screen. With limits of 200 x 100 the 1000 x
// 1000 source is cut to its middle 1000 x 500, starting at row 250, and then shrunk to 200 x 100.
TEST_F(ImageFieldTest, APictureIsStoredAsOneBitmapCellAndShown) {
  Session()->SetDesignMode(false);
  TDImage* field = PlaceImage(ListForm());
  EXPECT_EQ(field->Picture(), nullptr);
  EXPECT_FALSE(Shown(field->Action(TDImage::iaSaveAs)));
  field->SetMaxWidth(200);
  field->SetMaxHeight(100);
  Write("big.png", WritePNG(Ramp(1000, 1000)));
  field->LoadFromFile(PathOf("big.png"));
  const std::string stored = Probe(field)->Bytes();
  // Guards the subtraction below: fewer than four bytes would give a negative cell length.
  ASSERT_GE(stored.size(), 4u);
  // The stored bytes are a whole cell including its four leading bytes, while CellCreate takes the
  // length without them. The copy then overwrites the new cell from its start.
  TCellHolder cell(CellCreate(0, nullptr, static_cast<int32_t>(stored.size()) - 4));
  std::memcpy(cell.get(), stored.data(), stored.size());
  auto bitmap = TQXBitmap::CreateFromCell(cell.get());
  EXPECT_EQ(bitmap->Header.Width, 200);
  EXPECT_EQ(bitmap->Header.Height, 100);
  // One load must reach the value source as one change.
  EXPECT_EQ(Probe(field)->Applies, 1);
  ASSERT_NE(field->Picture(), nullptr);
  int32_t w = 0, h = 0;
  field->Picture()->GetSize(w, h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  EXPECT_TRUE(Shown(field->Action(TDImage::iaSaveAs)));
}

// Covers both ways bad data can arrive: a file the user picks, which must raise and leave the old
// value, and bytes already in the store, which must be logged without raising.
TEST_F(ImageFieldTest, BadFilesAndBadBytesNeverReplaceOrCrash) {
  Session()->SetDesignMode(false);
  TDImage* field = PlaceImage(ListForm());
  Write("good.bmp", WriteBMP(Ramp(40, 30)));
  field->LoadFromFile(PathOf("good.bmp"));
  // The good value serves twice: as what each refused file must leave behind, and as raw material
  // for the damaged cells.
  const std::string before = Probe(field)->Bytes();
  ASSERT_FALSE(before.empty());
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::string Error;  // empty: any reader's error
  } cases[] = {
      {"notes.txt", "text", "Формат изображения пока не поддерживается"},
      {"cut.png", WritePNG(Ramp(40, 30)).substr(0, 60), ""},
      {"zero.jpg", "", ""},
  };
  // The cut PNG keeps its signature and header chunk, 8 + 25 = 33 of the 60 bytes, so its kind is
  // recognised and the failure comes from the data after them. The empty .jpg has no content to
  // recognise.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Write(c.Name, c.Bytes);
    std::string error;
    try {
      field->LoadFromFile(PathOf(c.Name));
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (c.Error.empty())
      EXPECT_FALSE(error.empty());
    else
      EXPECT_EQ(error, c.Error);
    EXPECT_EQ(Probe(field)->Bytes(), before) << "the value stays as it was";
  }

  // Bytes in the store that are no whole bitmap cell: logged, no picture shown.
  const std::string damaged[] = {"xy", before.substr(0, before.size() / 2), std::string(before.size(), '\x04')};
  // The three values fail in different ways: two bytes are less than the four a cell begins with,
  // half a cell starts correctly but ends early, and the last has the right length with
  // meaningless content.
  for (const std::string& bytes : damaged) {
    // Writes into the atom behind the field's back, so ShowValue has to be called by hand to make
    // the field read it.
    Probe(field)->Atom()->SetBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    const size_t logged = SysLogChannelLines(LogFile(), "DP_Image").size();
    field->ShowValue();
    // In the first round the good picture was still showing, so this also proves that a stale
    // picture is dropped.
    EXPECT_EQ(field->Picture(), nullptr);
    EXPECT_EQ(SysLogChannelLines(LogFile(), "DP_Image").size(), logged + 1);
    EXPECT_EQ(SysLogChannelLines(LogFile(), "DP_Image").back(), "Ошибка при загрузке изображения");
  }
}

// Load, camera and clear depend on the value being modifiable, folder capture needs UseCapture as
// well, and view stays visible in each case, even without a picture.
TEST_F(ImageFieldTest, EditingActionsFollowTheValueSource) {
  Session()->SetDesignMode(false);
  TDesignForm* form = ListForm();
  struct TCase {
    bool Modifiable, UseCapture;
    bool Load, Folder, Camera, Clear;
  } cases[] = {{true, false, true, false, true, true}, {true, true, true, true, true, true},
               {false, true, false, false, false, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Modifiable << c.UseCapture);
    // A fresh field for each case, so no action state carries over from the one before.
    TDImage* field = PlaceImage(form, c.Modifiable);
    field->SetUseCapture(c.UseCapture);
    field->UpdateActions();
    EXPECT_EQ(Shown(field->Action(TDImage::iaLoad)), c.Load);
    EXPECT_EQ(Shown(field->Action(TDImage::iaFolder)), c.Folder);
    EXPECT_EQ(Shown(field->Action(TDImage::iaCamera)), c.Camera);
    EXPECT_EQ(Shown(field->Action(TDImage::iaClear)), c.Clear);
    EXPECT_TRUE(Shown(field->Action(TDImage::iaView)));
  }
  // The menu: camera, load, folder, a separator, view, clear, save as.
  TDImage* field = PlaceImage(form);
  // The folder item is listed although this field has UseCapture off: an action that is not
  // visible still has its item in the menu.
  std::vector<std::string> items;
  for (int i = 0; i < field->Menu()->Items()->Count(); ++i) {
    auto* item = dynamic_cast<TQXMenuItem*>(field->Menu()->Items()->Items(i));
    items.push_back(item->IsSeparator() ? "-" : item->CaptionBox()->Text());
  }
  EXPECT_EQ(items, (std::vector<std::string>{"Захват с камеры", "Загрузить из файла", "Захват из папки", "-",
                                             "Просмотр", "Очистить", "Сохранить как ..."}));
}

// The same action is run twice on one picture: the answer No must leave bytes and picture alone,
// and Yes must empty both.
TEST_F(ImageFieldTest, ClearAsksFirst) {
  Session()->SetDesignMode(false);
  TDImage* field = PlaceImage(ListForm());
  Write("a.png", WritePNG(Ramp(20, 20)));
  field->LoadFromFile(PathOf("a.png"));
  const std::string before = Probe(field)->Bytes();
  AnswerBoxLater(mrNo);
  field->ClearAction();
  EXPECT_EQ(box_.Caption, "Очистка изображения");
  EXPECT_EQ(box_.Text, "Вы уверены ?");
  EXPECT_EQ(Probe(field)->Bytes(), before);
  EXPECT_NE(field->Picture(), nullptr);
  AnswerBoxLater(mrYes);
  field->ClearAction();
  EXPECT_EQ(Probe(field)->Bytes(), "");
  EXPECT_EQ(field->Picture(), nullptr);
}

// CaptureTick is called directly, so the test does not wait for a timer. A new file needs two
// ticks: one to notice it and one to find it unchanged.
TEST_F(ImageFieldTest, FolderCaptureOnlyWithUseCaptureAndTakesTheFirstNewPicture) {
  Session()->SetDesignMode(false);
  TDImage* field = PlaceImage(ListForm());
  fs::current_path(dir_);  // the default capture folder is the working folder
  Write("there.jpg", WriteJPEG(Ramp(30, 30), 90));
  // Without UseCapture neither the action nor a click starts watching.
  field->FolderAction();
  field->ControlClicked(mbLeft);
  EXPECT_FALSE(field->Watching());
  field->SetUseCapture(true);
  field->ControlClicked(mbRight);
  EXPECT_FALSE(field->Watching());
  field->ControlClicked(mbLeft);
  ASSERT_TRUE(field->Watching());
  ASSERT_NE(field->Indicator(), nullptr);
  EXPECT_TRUE(field->Indicator()->Visible());
  // Two ticks, because one would not be enough to take the old picture even if it were wrongly
  // counted as new.
  field->CaptureTick();
  field->CaptureTick();
  EXPECT_TRUE(field->Watching()) << "the picture that was there is ignored";
  EXPECT_EQ(Probe(field)->Bytes(), "");
  Write("new.png", WritePNG(Ramp(64, 48)));
  field->CaptureTick();
  field->CaptureTick();
  EXPECT_FALSE(field->Watching());
  EXPECT_FALSE(field->Indicator()->Visible());
  ASSERT_NE(field->Picture(), nullptr);
  int32_t w = 0, h = 0;
  field->Picture()->GetSize(w, h);
  // The width tells the pictures apart: 64 is new.png, while there.jpg is 30 wide.
  EXPECT_EQ(w, 64);
  // A second click starts again; a third stops.
  field->ControlClicked(mbLeft);
  EXPECT_TRUE(field->Watching());
  field->ControlClicked(mbLeft);
  EXPECT_FALSE(field->Watching());
  // In design mode a click does nothing.
  Session()->SetDesignMode(true);
  field->ControlClicked(mbLeft);
  EXPECT_FALSE(field->Watching());
}

// The replaced runner stands where the window would run and inspects it while it exists. The
// window must hold its own image, because it goes away while the field goes on showing its
// picture.
TEST_F(ImageFieldTest, TheViewWindowShowsItsOwnCopyNextToTheField) {
  Session()->SetDesignMode(false);
  TDImage* field = PlaceImage(ListForm());
  int runs = 0;
  ImageFormRunner() = [&](TQXCustomForm& form) {
    ++runs;
    auto* view = dynamic_cast<TImageViewForm*>(&form);
    EXPECT_NE(view, nullptr);
    // A fatal assertion cannot be used in a lambda that returns a value, so the null case is
    // reported by EXPECT and then left by hand.
    if (view == nullptr) return 0;
    EXPECT_EQ(view->GetCaptionContainer()->Text(), "Просмотр изображения");
    EXPECT_EQ(view->Parent(), field->DialogParent());
    EXPECT_NE(view->Parent(), nullptr);
    EXPECT_EQ(view->Target(), field->Control());
    TQXImage* shown = view->Panel()->Image()->Image();
    EXPECT_NE(shown, nullptr);
    if (shown == nullptr) return 0;
    EXPECT_NE(shown, field->Picture()) << "a copy, not the field's own image";
    int32_t w = 0, h = 0;
    shown->GetSize(w, h);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 36);
    return 2;
  };
  field->ViewAction();
  EXPECT_EQ(runs, 0) << "nothing to view without a picture";
  Write("a.png", WritePNG(Ramp(48, 36)));
  field->LoadFromFile(PathOf("a.png"));
  field->ViewAction();
  EXPECT_EQ(runs, 1);
  ASSERT_NE(field->Picture(), nullptr) << "the field keeps its picture when the window goes";
}

// Each case goes from the controls to the field and back again, so both directions of the page are
// checked.
TEST_F(ImageFieldTest, ThePropertyPageShowsAndStoresTheSettings) {
  TDImage* field = PlaceImage(ListForm());
  std::vector<TClass> panels;
  field->ListPropPanels(panels);
  EXPECT_EQ(std::count(panels.begin(), panels.end(), TDImagePropPanel::StaticClass()), 1);

  TDImagePropPanel page(nullptr);
  EXPECT_EQ(page.Caption, "Изображение");
  page.SetEntity(field);
  struct TCase {
    bool UseCapture;
    double Width, Height;
    int32_t StoredWidth, StoredHeight;
  } cases[] = {
      {true, 200, 100, 200, 100},
      {false, 205.6, 99.4, 206, 99},  // whole pixels, rounded
      {true, 0, 0, 0, 0},
      {false, 10000, 10000, 10000, 10000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Width << " x " << c.Height);
    page.UseCaptureBox()->SetChecked(c.UseCapture);
    page.WidthEdit()->SetValue(c.Width);
    page.HeightEdit()->SetValue(c.Height);
    ASSERT_TRUE(page.ApplyChanges());
    EXPECT_EQ(field->UseCapture(), c.UseCapture);
    EXPECT_EQ(field->MaxWidth(), c.StoredWidth);
    EXPECT_EQ(field->MaxHeight(), c.StoredHeight);
    // The controls are spoiled before LoadValues; otherwise the checks below would pass on what
    // was typed earlier. A width of 1 is not stored by any case.
    page.WidthEdit()->SetValue(1);
    page.UseCaptureBox()->SetChecked(!c.UseCapture);
    ASSERT_TRUE(page.LoadValues());
    EXPECT_EQ(page.WidthEdit()->Value(), c.StoredWidth);
    EXPECT_EQ(page.HeightEdit()->Value(), c.StoredHeight);
    EXPECT_EQ(page.UseCaptureBox()->Checked(), c.UseCapture);
  }
  // A limit of 0 means no limit on that side, which is why the range starts there. The steps of 10
  // suit the mouse, and the lack of decimals matches the rounding to whole pixels.
  for (TQXSpinEdit* edit : {page.WidthEdit(), page.HeightEdit()}) {
    EXPECT_EQ(edit->MinValue, 0);
    EXPECT_EQ(edit->MaxValue, 10000);
    EXPECT_EQ(edit->Increment, 10);
    EXPECT_EQ(edit->Decimals(), 0);
  }
}

// Runs the whole camera path: open, preview, change of device, settings, grab, store. The limits
// turn the 400 x 400 frame into its middle 400 x 200 and then into 200 x 100.
TEST_F(ImageFieldTest, TheCameraDialogStoresTheGrabOrSaysWhyNot) {
  Session()->SetDesignMode(false);
  TDImage* field = PlaceImage(ListForm());
  field->SetMaxWidth(200);
  field->SetMaxHeight(100);
  const auto error_of = [](const std::function<void()>& run) {
    try {
      run();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string();
  };

  // No camera: the error, no dialog, the value as it was; a second try looks again.
  const std::string out = fs::absolute(TestOutputDir()).string();
  fs::create_directories(out);
  UseCamera({});
  int runs = 0;
  // Counts the call and returns 2; the count must stay 0, because the camera is opened before a
  // dialog is run.
  ImageFormRunner() = [&](TQXCustomForm&) { return ++runs, 2; };
  EXPECT_EQ(error_of([&] { field->CameraAction(); }),
            "Камера не подключена!\r Установите драйвера и подключите камеру.");
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(Probe(field)->Bytes(), "");
  camera_ = nullptr;  // freed with the failed try
  UseCamera({"Камера 1", "Камера 2"});

  // The dialog: the preview in its panel, another device chosen, the settings, then Ok or Cancel.
  struct TCase {
    const char* What;
    bool Deliver;
    std::vector<TVideoSetting> Settings;
    std::string Error;  // of Ok
    int32_t Result;
    bool Stored;
  } cases[] = {
      {"a frame", true, {}, "", 1, true},
      {"no frame", false, {{"Цветовая температура", 1000, 10000, 5000}, {"Выдержка", 0.001, 0.5, 0.02}},
       "Не удалось захватить изображение (2)", 2, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Empties the field, so the picture stored by the first case cannot hide a wrong result in the
    // second.
    field->StoreCell(nullptr);
    std::string settings_text;
    // One runner serves three windows. The camera dialog's device and settings actions open their
    // own windows through it, so it is entered again while the outer call is still running, and
    // the casts decide which window it has.
    ImageFormRunner() = [&](TQXCustomForm& form) {
      // The settings in their ranges; only the one edited is changed, within its range.
      if (auto* settings = dynamic_cast<TCapImageSettingsDialog*>(&form)) {
        EXPECT_EQ(settings->Edits().size(), 2u);
        if (settings->Edits().size() != 2) return 0;
        EXPECT_EQ(settings->Edits()[0]->Value(), 5000);
        EXPECT_EQ(settings->Edits()[1]->MaxValue, 0.5);
        // The range 0.001 to 0.5 needs decimals, unlike the pixel limits on the property page.
        EXPECT_EQ(settings->Edits()[1]->Decimals(), 2);
        settings->Edits()[1]->SetValue(0.25);
        settings->DoApply(false);
        return 1;
      }
      // The device list offers both; the second chosen restarts the preview with it.
      if (auto* devices = dynamic_cast<TCapPropDialog*>(&form)) {
        EXPECT_EQ(devices->DeviceBox()->GetItems()->Count(), 2);
        EXPECT_EQ(devices->Selected(), 0);
        devices->DeviceBox()->SetItemIndex(1);
        return 1;
      }
      auto* dialog = dynamic_cast<TImageCamCaptureDialog*>(&form);
      EXPECT_NE(dialog, nullptr);
      if (dialog == nullptr) return 0;
      EXPECT_EQ(dialog->GetCaptionContainer()->Text(), "Захват с камеры");
      EXPECT_EQ(dialog->Parent(), field->DialogParent());
      // The runner takes the place of the real modal run, so the step that starts the preview has
      // to be called here.
      dialog->BeforeShow();
      EXPECT_TRUE(camera_->Running);
      EXPECT_EQ(camera_->Window, dialog->PreviewPanel());
      // The camera is reused between the cases and the first one ends on device 1, so this also
      // shows that a new dialog begins with the first device.
      EXPECT_EQ(camera_->Device, 0);
      EXPECT_EQ(camera_->Selected, 1) << "the largest of the deepest";
      EXPECT_EQ(dialog->PreviewPanel()->Width(), 640);
      // The dialog is really shown in the first case alone, which is enough for the layout and the
      // screenshot.
      if (c.Settings.empty()) {
        dialog->Show();
        Application->ProcessMessages();
        EXPECT_EQ(dialog->PreviewPanel()->Width(), 640) << "the dialog fits the preview";
        EXPECT_EQ(dialog->PreviewPanel()->Height(), 480);
        EXPECT_TRUE(SaveWindowScreenshot(dialog, out + "/image_field_camera.png"));
      }
      dialog->DeviceAction()->Execute();
      EXPECT_EQ(camera_->Device, 1);
      EXPECT_TRUE(camera_->Running);
      // Set after the device change and before the settings action, which reads them to choose
      // between the settings window and a message.
      camera_->Settings = c.Settings;
      box_.Result = 1;
      // Without settings a message box opens and would wait for ever, so its answer is queued
      // first. With settings the runner handles the window, and a queued answer would have no box
      // to close.
      if (c.Settings.empty()) later_->Run([this] { box_.Answer(); });
      dialog->SettingsAction()->Execute();
      settings_text = box_.Text;
      camera_->Deliver = c.Deliver;
      // Ok grabs a frame before the dialog may close; with Deliver off the wait ends in the second
      // error.
      EXPECT_EQ(error_of([&] { dialog->DoApply(false); }), c.Error);
      return c.Result;
    };
    field->CameraAction();
    if (c.Settings.empty()) {
      EXPECT_EQ(settings_text, "Камера не предлагает настроек изображения");
    } else {
      EXPECT_EQ(camera_->SettingsSet, std::vector<std::string>{"Выдержка"}) << "only the one edited";
      // The exposure went from 0.02 to 0.25, the value typed in the settings window, so the edit
      // reached the camera itself.
      EXPECT_DOUBLE_EQ(camera_->Settings[1].Value, 0.25);
    }
    EXPECT_FALSE(camera_->Running) << "the preview stops with the dialog";
    if (!c.Stored) {
      EXPECT_EQ(Probe(field)->Bytes(), "");
      continue;
    }
    ASSERT_NE(field->Picture(), nullptr);
    int32_t w = 0, h = 0;
    field->Picture()->GetSize(w, h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
  }
}

// Every picture the field and its windows name is drawn (none shows blank).
TEST_F(ImageFieldTest, ThePicturesTheFieldNamesAreThere) {
  // The backslash is escaped in the source; the name looked up has a single one, between the group
  // and the picture.
  for (const char* name : {"fileopen", "view", "folder", "types\\clock", "camera_unmount", "eraser", "filesave",
                           "image", "configure"}) {
    const TCellHolder cell = DefaultPictureCell(name);
    EXPECT_NE(cell.get(), nullptr) << name;
  }
}

// The type plug-in finds the image type or makes it under the external-data type. The first half
// checks the type it made, the second half breaks its preconditions inside an alteration that is
// then cancelled.
TEST_F(ImageFieldTest, TheTypePluginMakesTheImageTypeOrSaysWhyNot) {
  TType* image = ImageType();
  ASSERT_NE(image, nullptr) << "made at the model's start";
  EXPECT_EQ(image->Name, "Изображение");
  TType* external = MDecl()->Types->FindByGUID(sysguid::kExternalData);
  ASSERT_NE(external, nullptr);
  EXPECT_TRUE(image->ISA(external));
  TFieldValueInfo info;
  info.AtomClass = TAtomExternal::Class();
  info.ValueType = image;
  EXPECT_TRUE(TDImage::AcceptsValue(TDImage::StaticClass(), info));
  // The field accepts the image type but not its ancestor, or it would be offered for values that
  // are not pictures.
  info.ValueType = external;
  EXPECT_FALSE(TDImage::AcceptsValue(TDImage::StaticClass(), info));

  // Found again without making a second.
  const int32_t types = MDecl()->Types->Count();
  TImageTypePlugin().Execute(0);
  EXPECT_EQ(MDecl()->Types->Count(), types);

  // The Break functions capture external by reference, so the second case works on the pointer
  // looked up again after the first rollback.
  struct TCase {
    const char* What;
    std::function<void()> Break;
    const char* Error;
  } cases[] = {
      {"no external-data type", [&] { external->GUID.clear(); }, "не удалось получить предка"},
      {"a class under its GUID",
       [&] {
         // The GUID is taken from its owner before the class gets it, so the lookup finds the
         // class and not the real ancestor.
         external->GUID.clear();
         model_.Type("Товар")->GUID = sysguid::kExternalData;
       },
       "передок не атомарный тип"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    MetaAlteration()->BeginAlteration();
    // Without this the plug-in would find the existing image type and finish before it looks for
    // the ancestor.
    ImageType()->GUID.clear();
    c.Break();
    std::string error;
    try {
      TImageTypePlugin().Execute(0);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.Error);
    // False cancels the alteration and restores the cleared GUIDs, which the next case and the
    // checks below rely on.
    MetaAlteration()->EndAlteration(false);
    external = MDecl()->Types->FindByGUID(sysguid::kExternalData);
    ASSERT_NE(ImageType(), nullptr) << "the cancelled alteration brought it back";
  }
}

// Makes two screenshots: the form with a watching field beside an empty one, and the same form
// with the view window over it.
TEST_F(ImageFieldTest, PictureOfAFormWithAnImageField) {
  Session()->SetDesignMode(false);
  TDesignForm* form = ListForm();
  TDImage* field = PlaceImage(form);
  const std::string out = fs::absolute(TestOutputDir()).string();  // before the working folder moves
  Write("a.png", WritePNG(Ramp(320, 200)));
  field->LoadFromFile(PathOf("a.png"));
  field->Control()->SetBounds(20, 20, 320, 220);
  // Moved before StartCapture, because the capture folder defaults to the working folder and the
  // watch should look into the test's own.
  fs::current_path(dir_);
  field->SetUseCapture(true);
  field->StartCapture();
  auto* empty = PlaceImage(form);
  empty->Control()->SetBounds(360, 20, 150, 150);
  Application->ProcessMessages();
  TWinControl* window = dynamic_cast<TWinControl*>(form->GetVisual());
  ASSERT_NE(window, nullptr);
  // The fields reach 20 + 320 = 340 and 360 + 150 = 510 across and 240 down, which fits in 560 x
  // 300 with room for the frame.
  window->SetBounds(window->Left(), window->Top(), 560, 300);  // both fields whole
  Application->ProcessMessages();
  EXPECT_TRUE(SaveWindowScreenshot(window, out + "/image_field.png"));
  // The view window over the form, shown as the action shows it.
  bool pictured = false;
  ImageFormRunner() = [&](TQXCustomForm& view) {
    view.Show();
    view.BeforeShow();
    Application->ProcessMessages();
    // The window's parent is DialogParent, so a picture of that parent shows the form and the
    // window together.
    pictured = SaveWindowScreenshot(field->DialogParent(), out + "/image_field_view.png");
    return 2;
  };
  field->ViewAction();
  EXPECT_TRUE(pictured);
  // Ends the watch before TearDown deletes the folder it looks into.
  field->StopCapture();
}

}  // namespace
}  // namespace qx::test
