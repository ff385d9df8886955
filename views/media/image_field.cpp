#include "views/media/image_field.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <utility>

#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "controls/images/image_import.h"
#include "controls/images/qx_image.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/spin_edit.h"
#include "controls/widgets/tool_bar.h"
#include "forms/fields/data_fields.h"
#include "foundation/cells/errors.h"
#include "foundation/components/class_list.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "model/atoms/atoms_path.h"
#include "model/om/om_global.h"
#include "model/values/values.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/ui/controls.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/forms.h"
#include "platform/ui/timers.h"
#include "runtime/core/class_registries.h"

namespace qx {

namespace {

const TSysLog& ImageLog() {
  static const TSysLog log("DP_Image");
  return log;
}

// Nearest integer, halves to even.
int32_t RoundEven(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

// A window of the field made inside its own layout scope, without an owner.
template <class T, class... TArgs>
std::unique_ptr<T> MakeImageWindow(TArgs... args) {
  TLayoutScope scope;
  return std::unique_ptr<T>(new T(nullptr, args...));
}

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// --- taking pictures in ---

TCropRect CropToAspect(int32_t width, int32_t height, int32_t max_width, int32_t max_height) {
  TCropRect r{0, 0, width, height};
  if (max_width <= 0 || max_height <= 0 || width <= 0 || height <= 0) return r;
  const double x = static_cast<double>(max_width) / max_height;
  if (height >= RoundEven(width / x)) {
    r.Width = width;
    r.Height = RoundEven(width / x);
  } else {
    r.Width = RoundEven(x * height);
    r.Height = height;
  }
  r.Width = std::max(1, std::min(r.Width, width));
  r.Height = std::max(1, std::min(r.Height, height));
  r.Left = (width - r.Width) / 2;
  r.Top = (height - r.Height) / 2;
  return r;
}

void LimitSize(int32_t width, int32_t height, int32_t max_width, int32_t max_height, int32_t& new_width,
               int32_t& new_height) {
  new_width = width;
  new_height = height;
  if (max_width > 0 && max_height > 0) {
    if (max_width < width) {
      new_width = max_width;
      new_height = max_height;
    }
  } else if (max_width > 0 && width > max_width) {
    new_width = max_width;
    new_height = std::max(1, RoundEven(static_cast<double>(height) * max_width / width));
  } else if (max_height > 0 && height > max_height) {
    new_height = max_height;
    new_width = std::max(1, RoundEven(static_cast<double>(width) * max_height / height));
  }
}

std::unique_ptr<TQXBitmap> TakeInPicture(const TPictureData& picture, int32_t max_width, int32_t max_height) {
  const bool limit = max_width != 0 || max_height != 0;
  std::unique_ptr<TQXBitmap> bitmap;
  const TCropRect crop = CropToAspect(picture.Width, picture.Height, max_width, max_height);
  if (limit && (crop.Width != picture.Width || crop.Height != picture.Height)) {
    TPictureData cut;
    cut.HasAlpha = picture.HasAlpha;
    cut.SetSize(crop.Width, crop.Height);
    for (int32_t y = 0; y < crop.Height; ++y)
      std::memcpy(cut.Row(y), picture.Row(crop.Top + y) + static_cast<size_t>(crop.Left) * 4,
                  static_cast<size_t>(crop.Width) * 4);
    bitmap = TQXImageImport::MakeBitmapCell(cut, 1, true);
  } else {
    bitmap = TQXImageImport::MakeBitmapCell(picture, 1, true);
  }
  if (!limit) return bitmap;
  int32_t new_width = 0, new_height = 0;
  LimitSize(bitmap->Header.Width, bitmap->Header.Height, max_width, max_height, new_width, new_height);
  if (new_width == bitmap->Header.Width && new_height == bitmap->Header.Height) return bitmap;
  // Resample answers nil below 2 pixels: such a picture is kept as it is.
  if (auto resampled = bitmap->Resample(0, new_width, new_height)) return resampled;
  return bitmap;
}

std::unique_ptr<TPictureData> LoadPictureFile(const std::string& file_name) {
  TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
  return TQXImageImport::LoadPicture(TQXImageImport::FormatOfFile(file_name), file);
}

// --- the type ---

TType* ImageType() { return MDecl() != nullptr ? MDecl()->Types->FindByGUID(kImageTypeGUID) : nullptr; }

void TImageTypePlugin::Execute(int32_t mode) {
  TType* parent = MDecl() != nullptr ? MDecl()->Types->FindByGUID(sysguid::kExternalData) : nullptr;
  EnsureAtomicType(mode != 0, kImageTypeName, parent, kImageTypeGUID);
}

// --- the folder watch ---

TImageFolderWatch::TImageFolderWatch(TClock clock) : clock_(clock ? std::move(clock) : TClock(&SteadyMs)) {}

std::vector<std::string> TImageFolderWatch::ListPictures(const std::string& folder) {
  std::vector<std::string> names;
  for (const char* mask : {"*.jpg", "*.bmp", "*.png"}) {
    TStringList list;
    FindFilesByMask(PathCombine(folder, mask), true, list);
    for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
  }
  return names;
}

void TImageFolderWatch::Start(const std::string& folder) {
  folder_ = folder;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) RaiseLastOSError(error.value());
  known_.clear();
  for (const std::string& name : ListPictures(folder)) known_.insert(name);
  candidate_ = {};
}

std::string TImageFolderWatch::Poll() {
  const int64_t now = clock_();
  if (candidate_.Name.empty()) {
    for (const std::string& name : ListPictures(folder_))
      if (known_.count(name) == 0) {
        candidate_ = {name, -1, 0, now};
        break;
      }
    if (candidate_.Name.empty()) return {};
  }
  struct stat info {};
  const bool exists = ::stat(candidate_.Name.c_str(), &info) == 0;
  const int64_t size = exists ? static_cast<int64_t>(info.st_size) : -1;
  const int64_t changed = exists ? static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec : 0;
  bool readable = false;
  if (exists)
    if (FILE* f = std::fopen(candidate_.Name.c_str(), "rb")) {
      readable = true;
      std::fclose(f);
    }
  // Complete: seen before with the same size and time of change, not empty.
  if (readable && size > 0 && size == candidate_.Size && changed == candidate_.Changed) {
    std::string taken = candidate_.Name;
    known_.insert(taken);
    candidate_ = {};
    return taken;
  }
  if (now - candidate_.SeenAt >= kReadyTimeoutMs) {
    ImageLog().Write("Файл не готов: " + candidate_.Name);
    known_.insert(candidate_.Name);
    candidate_ = {};
    return {};
  }
  candidate_.Size = size;
  candidate_.Changed = changed;
  return {};
}

// --- the control ---

TImageCtrl::TImageCtrl(TComponent* owner) : TQXImagePanel(owner) {
  SetFrame(fsSunken);
  SetFrameWidth(1);
}

// --- the field ---

TDImage::TDImage(TComponent* owner) : TEditableDataFieldCustom(owner) {
  struct TSpec {
    const char* Caption;
    const char* Image;
  };
  static const TSpec kSpecs[iaCount] = {{"Загрузить из файла", "fileopen"}, {"Просмотр", "view"},
                                        {"Захват из папки", "folder::::types\\clock"},
                                        {"Захват с камеры", "camera_unmount"}, {"Очистить", "eraser"},
                                        {"Сохранить как ...", "filesave"}};
  const TNotifyEvent handlers[iaCount] = {
      [this](TObject*) { LoadAction(); },   [this](TObject*) { ViewAction(); },
      [this](TObject*) { FolderAction(); }, [this](TObject*) { CameraAction(); },
      [this](TObject*) { ClearAction(); },  [this](TObject*) { SaveAsAction(); }};
  for (int i = 0; i < iaCount; ++i)
    actions_[i] = TQXAction::CreateWithShortCut(this, kSpecs[i].Caption, kSpecs[i].Image, 0, handlers[i]);
  menu_ = new TQXPopupMenu(this);
}

TDImage::~TDImage() { watch_.reset(); }

void TDImage::SetUseCapture(bool value) {
  use_capture_ = value;
  if (!value && Watching()) StopCapture();
  if (actions_[iaFolder] != nullptr) actions_[iaFolder]->SetVisible(value && InRunMode() && CanEditValue());
}

TQXImage* TDImage::Picture() const {
  if (control_ == nullptr) return nullptr;
  TQXImage* image = control_->Image()->Image();
  return image != nullptr && !image->IsEmpty() ? image : nullptr;
}

bool TDImage::AcceptsValue(TClass, const TFieldValueInfo& info) {
  return IsPlainValue(info) && info.ValueType != nullptr && ImageType() != nullptr &&
         info.ValueType->ISA(ImageType());
}

bool TDImage::CanPlaceIn(TClass, TCustomScenarioEntity* parent) { return IsFormDesignerContainer(parent); }

void TDImage::CreateVisual() {
  TEditableDataFieldCustom::CreateVisual();
  control_ = new TImageCtrl(this);
  PrepareFieldControl(control_, this, 100, 100);
  control_->Image()->SetStyle(9);
  control_->Image()->SetMargin(5);
  control_->SetDoubleBuffered(true);
  control_->OnMouseDown = [this](TObject*, TMouseButton button, TShiftState, int x, int y) {
    if (button == mbRight && InRunMode()) {
      const TPoint p = control_->ClientToScreen({x, y});
      menu_->Popup(p.X, p.Y);
      return;
    }
    ControlClicked(button);
  };
  SetVisual(control_);
  BuildMenu();
  UpdateDesignLook();
}

void TDImage::DestroyVisual() {
  StopCapture();
  std::unique_ptr<TImageCtrl> control(std::exchange(control_, nullptr));
  indicator_ = nullptr;
  TEditableDataFieldCustom::DestroyVisual();
}

void TDImage::BuildMenu() {
  while (menu_->Items()->Count() > 0) delete menu_->Items()->Items(menu_->Items()->Count() - 1);
  for (TImageAction which : {iaCamera, iaLoad, iaFolder}) TQXMenuItem::CreateForAction(menu_, actions_[which]);
  TQXMenuItem::CreateSeparator(menu_);
  for (TImageAction which : {iaView, iaClear, iaSaveAs}) TQXMenuItem::CreateForAction(menu_, actions_[which]);
}

void TDImage::AttachDataPart() {
  TEditableDataFieldCustom::AttachDataPart();
  BuildMenu();
  UpdateActions();
}

bool TDImage::CanEditValue() { return DataPart() != nullptr && DataPart()->IsEditable(); }

void TDImage::UpdateActions() {
  const bool editable = CanEditValue();
  actions_[iaLoad]->SetVisible(editable);
  actions_[iaFolder]->SetVisible(editable && use_capture_);
  actions_[iaCamera]->SetVisible(editable);
  actions_[iaClear]->SetVisible(editable);
  actions_[iaSaveAs]->SetVisible(Picture() != nullptr);
  actions_[iaView]->SetVisible(true);
}

std::unique_ptr<TQXImage> ImageFromExternal(const TAtomExternal& external) {
  // The bytes come from the store: the cell's own header must state exactly their size.
  if (external.Size() < 4) RaiseError("Несовпадение размера данных");
  TCellHolder cell(CellCreate(0, nullptr, external.Size() - 4));
  std::memcpy(cell.get(), external.Data(), static_cast<size_t>(external.Size()));
  if (CellSize(cell.get()) != external.Size()) RaiseError("Несовпадение размера данных");
  auto image = std::make_unique<TQXImage>();
  image->AddPart().SetSourceCell(cell.get());
  // Decoding now: a damaged cell raises here, not while painting.
  if (image->FirstPart().SourceBitmap() == nullptr) RaiseError("Ошибка при загрузке изображения");
  return image;
}

void TDImage::ShowValue() {
  if (DataPart() == nullptr || control_ == nullptr) return;
  TAtomVal* value = DataPart()->GetValue();
  TAtomValue* atom = value != nullptr ? value->Atom() : nullptr;
  auto* external = dynamic_cast<TAtomExternal*>(atom);
  if (atom != nullptr && external == nullptr) RaiseInvalidCast();
  if (external != nullptr && external->Size() > 0) {
    try {
      control_->Image()->SetImage(ImageFromExternal(*external));
    } catch (const std::exception&) {
      ImageLog().Write("Ошибка при загрузке изображения");
      control_->Image()->SetImage(nullptr);
    }
  } else {
    control_->Image()->SetImage(nullptr);
  }
  UpdateActions();
}

void TDImage::UpdateDesignLook() {
  if (control_ == nullptr) return;
  if (InRunMode()) {
    control_->Image()->SetImage(nullptr);
    control_->SetOption(poNoBackground, false);
  } else {
    StopCapture();
    control_->Image()->SetImageName("image");
    control_->SetOption(poNoBackground, true);
  }
}

void TDImage::UpdateView() {
  TEditableDataFieldCustom::UpdateView();
  UpdateDesignLook();
}

void TDImage::ModeChanged() {
  TEditableDataFieldCustom::ModeChanged();
  UpdateDesignLook();
  if (InRunMode()) ShowValue();
  actions_[iaFolder]->SetVisible(InRunMode() && use_capture_ && CanEditValue());
}

void TDImage::ListPropPanels(std::vector<TClass>& panels) {
  TEditableDataFieldCustom::ListPropPanels(panels);
  panels.push_back(TDImagePropPanel::StaticClass());
}

void TDImage::StoreCell(const PCell cell) {
  if (DataPart() == nullptr) return;
  auto external = std::make_unique<TAtomExternal>();
  if (cell != nullptr) external->SetBytes(cell, CellSize(cell));
  else external->SetBytes(nullptr, 0);
  auto value = std::make_unique<TAtomVal>(std::move(external));
  DataPart()->BeginModification();
  DataPart()->ReplaceValue(std::move(value));
  ShowValue();
}

void TDImage::TakeIn(const TPictureData& picture) {
  std::unique_ptr<TQXBitmap> bitmap = TakeInPicture(picture, max_width_, max_height_);
  TCellHolder cell(bitmap->SaveToCell());
  StoreCell(cell.get());
}

void TDImage::LoadFromFile(const std::string& file_name) {
  std::unique_ptr<TPictureData> picture = LoadPictureFile(file_name);
  TakeIn(*picture);
}

void TDImage::LoadAction() {
  if (!CanEditValue()) return;
  TOpenPictureDialog dialog;
  dialog.Title = "Загрузка изображения из файла";
  dialog.Filter = "Изображения (jpg, png, bmp, ico)|*.jpg;*.png;*.bmp;*.ico|Все файлы (*.*)|*.*";
  if (dialog.Execute()) LoadFromFile(dialog.FileName);
}

TWinControl* TDImage::DialogParent() const {
  TWinControl* form = control_ != nullptr ? FindParentForm(control_) : nullptr;
  if (form != nullptr && form->Parent() != nullptr) return form->Parent();
  if (control_ != nullptr && control_->Parent() != nullptr) return control_->Parent();
  return nullptr;
}

void TDImage::ViewAction() {
  TQXImage* image = Picture();
  if (image == nullptr) return;
  std::unique_ptr<TImageViewForm> form = MakeImageWindow<TImageViewForm>();
  form->SetParent(DialogParent());
  form->SetTarget(control_);
  form->SetPicture(*image);
  ImageFormRunner()(*form);
}

void TDImage::ClearAction() {
  if (!CanEditValue()) return;
  if (!Confirm("Очистка изображения", "Вы уверены ?", control_)) return;
  StoreCell(nullptr);
}

void TDImage::SaveAsAction() {
  TQXImage* image = Picture();
  if (image == nullptr) return;
  TSaveDialog dialog;
  dialog.Title = "Сохранение изображения";
  dialog.Filter = "BMP|*.bmp|PNG|*.png|JPG|*.jpg";
  if (!dialog.Execute()) return;
  ExportImageToFile(*image, dialog.FileName, 100);
  NotifyInfo(dialog.FileName, "Файл сохранен");
}

void TDImage::FolderAction() {
  if (!InRunMode() || !use_capture_ || !CanEditValue()) return;
  if (Watching()) StopCapture();
  else StartCapture();
}

void TDImage::ControlClicked(TMouseButton button) {
  if (button != mbLeft || !InRunMode()) return;
  FolderAction();
}

void TDImage::StartCapture() {
  if (!use_capture_ || Watching() || control_ == nullptr) return;
  std::string folder = QXGlobalInfo().ImageCaptureFolder();
  folder = folder.empty() ? std::filesystem::current_path().string()
                          : std::filesystem::absolute(std::filesystem::path(folder)).string();
  auto watch = std::make_unique<TImageFolderWatch>();
  watch->Start(folder);
  watch_ = std::move(watch);
  timer_ = new TTimer(this);
  timer_->SetInterval(kFolderInterval);
  timer_->SetOnTimer([this](TObject*) { CaptureTick(); });
  timer_->SetEnabled(true);
  if (indicator_ == nullptr) {
    indicator_ = new TQXLabel(control_);
    indicator_->SetParent(control_);
    indicator_->SetBounds(2, 2, 20, 20);
    indicator_->Image()->SetImageName("folder::::types\\clock");
    indicator_->Image()->SetStyle(0);
    indicator_->OnMouseDown = [this](TObject*, TMouseButton button, TShiftState, int, int) { ControlClicked(button); };
  }
  indicator_->TQXCustomPanel::SetVisible(true);
}

void TDImage::StopCapture() {
  watch_.reset();
  delete timer_;
  timer_ = nullptr;
  if (indicator_ != nullptr) indicator_->TQXCustomPanel::SetVisible(false);
}

void TDImage::CaptureTick() {
  if (!Watching()) return;
  const std::string taken = watch_->Poll();
  if (taken.empty()) return;
  StopCapture();
  LoadFromFile(taken);
}

void TDImage::CameraAction() {
  if (!CanEditValue()) return;
  std::unique_ptr<TImageCamCaptureDialog> dialog = MakeImageWindow<TImageCamCaptureDialog>(max_width_, max_height_);
  dialog->Open();
  dialog->SetParent(DialogParent());
  dialog->SetTarget(control_);
  if (ImageFormRunner()(*dialog) != 1) return;
  TQXBitmap* result = dialog->Capture().Result();
  if (result == nullptr) return;
  TCellHolder cell(result->SaveToCell());
  StoreCell(cell.get());
}

// --- the camera ---

namespace {

std::unique_ptr<IVideoCapture>& Camera() {
  static std::unique_ptr<IVideoCapture> camera;
  return camera;
}

}  // namespace

std::string& TImageCamCapture::RememberedFormat() {
  static std::string text;
  return text;
}

void TImageCamCapture::FreeCamera() { Camera().reset(); }

TImageCamCapture::TImageCamCapture(int32_t max_width, int32_t max_height)
    : max_width_(max_width), max_height_(max_height) {}

TImageCamCapture::~TImageCamCapture() {
  if (Camera() == nullptr) return;
  try {
    Camera()->StopPreview();
  } catch (const std::exception&) {
  }
  Camera()->OnFrame = nullptr;
}

void TImageCamCapture::Open() {
  if (Camera() == nullptr) {
    std::unique_ptr<IVideoCapture> camera = CreateVideoCapture();
    if (!camera->HasDevices()) RaiseError("Камера не подключена!\r Установите драйвера и подключите камеру.");
    Camera() = std::move(camera);
  }
  Camera()->OnFrame = [this](const TVideoFrame& frame) { Grabbed(frame); };
}

void TImageCamCapture::BeforeShow(TWinControl* preview) {
  IVideoCapture* camera = Camera().get();
  preview_ = preview;
  if (camera == nullptr) return;
  const size_t devices = camera->Devices().size();
  if (devices == 0) return;
  if (device_ < 0 || static_cast<size_t>(device_) >= devices) device_ = 0;
  camera->SelectDevice(device_);
  const std::vector<TVideoFormat> formats = camera->Formats();
  const int32_t chosen = ChooseVideoFormat(formats, RememberedFormat());
  if (chosen >= 0) {
    camera->SelectFormat(chosen);
    RememberedFormat() = VideoFormatText(formats[static_cast<size_t>(chosen)]);
    if (preview != nullptr) preview->SetBounds(preview->Left(), preview->Top(), formats[chosen].Width, formats[chosen].Height);
  }
  camera->StartPreview(preview);
}

std::vector<std::string> TImageCamCapture::Devices() const {
  return Camera() != nullptr ? Camera()->Devices() : std::vector<std::string>{};
}

void TImageCamCapture::SetDevice(int32_t index) {
  if (Camera() == nullptr || index < 0 || static_cast<size_t>(index) >= Camera()->Devices().size()) return;
  Camera()->StopPreview();
  device_ = index;
  BeforeShow(preview_);
}

std::vector<TVideoSetting> TImageCamCapture::ImageSettings() const {
  return Camera() != nullptr ? Camera()->ImageSettings() : std::vector<TVideoSetting>{};
}

void TImageCamCapture::SetImageSetting(const std::string& name, double value) {
  if (Camera() != nullptr) Camera()->SetImageSetting(name, value);
}

void TImageCamCapture::Grab() {
  IVideoCapture* camera = Camera().get();
  if (waiting_ || camera == nullptr) RaiseError("Не удалось захватить изображение");
  result_.reset();
  if (!camera->GrabFrame()) RaiseError("Не удалось захватить изображение");
  waiting_ = true;
  const int64_t start = SteadyMs();
  while (result_ == nullptr && SteadyMs() - start < kGrabWaitMs) {
    Application->ProcessMessages();
    if (result_ == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  waiting_ = false;
  if (result_ == nullptr) RaiseError("Не удалось захватить изображение (2)");
}

void TImageCamCapture::Grabbed(const TVideoFrame& frame) {
  if (frame.Width <= 0 || frame.Height <= 0 ||
      frame.Pixels.size() != static_cast<size_t>(frame.Width) * static_cast<size_t>(frame.Height) * 4)
    return;
  TPictureData picture;
  picture.SetSize(frame.Width, frame.Height);
  picture.Pixels = frame.Pixels;
  result_ = TakeInPicture(picture, max_width_, max_height_);
}

// --- the windows ---

std::function<int32_t(TQXCustomForm& form)>& ImageFormRunner() {
  static std::function<int32_t(TQXCustomForm & form)> runner = [](TQXCustomForm& form) { return form.ShowModal(); };
  return runner;
}

TImageViewForm::TImageViewForm(TComponent* owner) : TQXStoredForm(owner) {
  GetCaptionContainer()->SetText("Просмотр изображения");
  GetIconContainer()->SetImageName("view");
  SetOption(poSizable, true);
  Behaviour |= kFormEscapeCloses;
  SetColor(clWhite);
  SetBounds(Left(), Top(), 400, 300);
  panel_ = new TQXImagePanel(this);
  panel_->SetParent(ClientPanel());
  panel_->SetFrame(fsSunken);
  panel_->SetFrameWidth(1);
  panel_->SetColor(clWhite);
  panel_->Image()->SetStyle(9);
  panel_->Image()->SetMargin(5);
  panel_->SetDoubleBuffered(true);
  panel_->SetAlignClient(true);
}

void TImageViewForm::SetPicture(const TQXImage& image) { panel_->Image()->SetImage(image.Clone()); }

TDImagePropPanel::TDImagePropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Изображение";
  ImageName = "image";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 5);
  use_capture_ = CreateCheckBox("Использовать захват изображения из папки", nullptr);
  TLayoutGuard group;
  CreateGroupBox("Максимальный размер изображения и пропорция", 1);
  OpenSubLayout(lkRow, 0, 5);
  width_ = CreateSpinEdit("Ширина", 0);
  height_ = CreateSpinEdit("Высота", 0);
  for (TQXSpinEdit* edit : {width_, height_}) {
    edit->MinValue = 0;
    edit->MaxValue = 10000;
    edit->Increment = 10;
    edit->SetDecimals(0);
  }
}

bool TDImagePropPanel::LoadValues() {
  auto* field = dynamic_cast<TDImage*>(Entity());
  if (field == nullptr) return true;
  use_capture_->SetChecked(field->UseCapture());
  width_->SetValue(field->MaxWidth());
  height_->SetValue(field->MaxHeight());
  return true;
}

bool TDImagePropPanel::ApplyChanges() {
  auto* field = dynamic_cast<TDImage*>(Entity());
  if (field == nullptr) return true;
  const auto whole = [](TQXSpinEdit* edit) {
    return static_cast<int32_t>(std::lround(std::clamp(edit->Value(), edit->MinValue, edit->MaxValue)));
  };
  field->SetUseCapture(use_capture_->Checked());
  field->SetMaxWidth(whole(width_));
  field->SetMaxHeight(whole(height_));
  return true;
}

TCapPropDialog::TCapPropDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Выбор устройства захвата");
  GetIconContainer()->SetImageName("view");
  SetButtons(kDialogOk | kDialogCancel);
  TLayoutGuard guard;
  OpenLayout(PagePanel(), lkColumn, 5, 5);
  devices_ = CreateComboBox("Устройство", 0, nullptr);
  SetBounds(Left(), Top(), 360, 140);
}

void TCapPropDialog::SetDevices(const std::vector<std::string>& names, int32_t selected) {
  devices_->Clear();
  for (size_t i = 0; i < names.size(); ++i) devices_->AddItem(names[i], "", static_cast<int64_t>(i));
  if (selected >= 0 && static_cast<size_t>(selected) < names.size()) devices_->SetItemIndex(selected);
}

int32_t TCapPropDialog::Selected() const { return devices_->GetItemIndex(); }

TImageCamCaptureDialog::TImageCamCaptureDialog(TComponent* owner, int32_t max_width, int32_t max_height)
    : TQXPropDialog(owner), capture_(max_width, max_height) {
  GetCaptionContainer()->SetText("Захват с камеры");
  GetIconContainer()->SetImageName("camera_unmount");
  SetButtons(kDialogOk | kDialogCancel);
  device_action_ = TQXAction::CreateWithShortCut(this, "Выбор устройства захвата", "view", 0,
                                                 [this](TObject*) { ChooseDevice(); });
  settings_action_ = TQXAction::CreateWithShortCut(this, "Настройка изображения", "configure", 0,
                                                   [this](TObject*) { ShowSettings(); });
  TLayoutGuard guard;
  OpenLayout(PagePanel(), lkColumn, 0, 5);
  TQXToolBar* bar = CreateToolBar(0, 1, -1);
  bar->AddAction(settings_action_);
  preview_ = CreateInLayout<TQXPanel>();
  preview_->SetFrame(fsSunken);
  preview_->SetFrameWidth(1);
  preview_->SetBounds(0, 0, 320, 240);
}

void TImageCamCaptureDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  capture_.BeforeShow(preview_);
  preview_size_ = {preview_->Width(), preview_->Height()};
  FitPreview();
}

void TImageCamCaptureDialog::FitPreview() {
  // The layout gives the preview what the dialog leaves it: the dialog grows or shrinks by the
  // difference, once it is laid out.
  if (!Showing() || preview_size_.cx <= 0) return;
  const int32_t dw = preview_size_.cx - preview_->Width(), dh = preview_size_.cy - preview_->Height();
  if (dw != 0 || dh != 0) SetBounds(Left(), Top(), Width() + dw, Height() + dh);
}

void TImageCamCaptureDialog::ShowingChanged() {
  TQXPropDialog::ShowingChanged();
  FitPreview();
}

bool TImageCamCaptureDialog::Apply() {
  capture_.Grab();
  return true;
}

void TImageCamCaptureDialog::ChooseDevice() {
  std::unique_ptr<TCapPropDialog> dialog = MakeImageWindow<TCapPropDialog>();
  dialog->SetParent(Parent());
  dialog->SetTarget(preview_);
  dialog->SetDevices(capture_.Devices(), capture_.Device());
  if (ImageFormRunner()(*dialog) != 1) return;
  if (dialog->Selected() < 0 || dialog->Selected() == capture_.Device()) return;
  capture_.SetDevice(dialog->Selected());
  preview_size_ = {preview_->Width(), preview_->Height()};
  FitPreview();
}

void TImageCamCaptureDialog::ShowSettings() {
  if (capture_.ImageSettings().empty()) {
    ShowInfo("Настройка изображения", "Камера не предлагает настроек изображения");
    return;
  }
  std::unique_ptr<TCapImageSettingsDialog> dialog = MakeImageWindow<TCapImageSettingsDialog>(&capture_);
  dialog->SetParent(Parent());
  dialog->SetTarget(preview_);
  ImageFormRunner()(*dialog);
}

TCapImageSettingsDialog::TCapImageSettingsDialog(TComponent* owner, TImageCamCapture* capture)
    : TQXPropDialog(owner), capture_(capture), settings_(capture->ImageSettings()) {
  GetCaptionContainer()->SetText("Настройка изображения");
  GetIconContainer()->SetImageName("configure");
  SetButtons(kDialogOk | kDialogApply | kDialogCancel);
  TLayoutGuard guard;
  OpenLayout(PagePanel(), lkColumn, 5, 5);
  for (const TVideoSetting& setting : settings_) {
    TQXSpinEdit* edit = CreateSpinEdit(setting.Name, 0);
    const double range = setting.Max - setting.Min;
    edit->MinValue = setting.Min;
    edit->MaxValue = setting.Max;
    // Wide ranges (temperature, sensitivity) in whole steps, narrow ones in hundredths.
    edit->SetDecimals(range >= 100 ? 0 : 2);
    edit->Increment = range >= 100 ? std::max(1.0, std::round(range / 100)) : std::max(0.01, range / 100);
    edit->SetValue(setting.Value);
    edits_.push_back(edit);
  }
  SetBounds(Left(), Top(), 320, 80 + 30 * static_cast<int32_t>(settings_.size()));
}

bool TCapImageSettingsDialog::Apply() {
  for (size_t i = 0; i < settings_.size(); ++i) {
    const double value = std::clamp(edits_[i]->Value(), settings_[i].Min, settings_[i].Max);
    if (value == settings_[i].Value) continue;
    capture_->SetImageSetting(settings_[i].Name, value);
    settings_[i].Value = value;
  }
  return true;
}

void TDImage::DeclareProperties(TPropertyDeclarer<TDImage>& d) {
  d.Boolean("UseCapture", &TDImage::UseCapture, &TDImage::SetUseCapture, false);
  d.Integer("MaxWidth", &TDImage::MaxWidth, &TDImage::SetMaxWidth, 0);
  d.Integer("MaxHeight", &TDImage::MaxHeight, &TDImage::SetMaxHeight, 0);
}

void DPImageInitialize() {
  EntityClasses()->RegisterClass(TDImage::StaticClass());
  RegisterEditableFieldClass<TDImage>();
  RegisterTypePlugin("TImageTypePlugin",
                     [] { return std::unique_ptr<TCustomTypePlugin>(std::make_unique<TImageTypePlugin>()); });
}

void DPImageFinalize() { TImageCamCapture::FreeCamera(); }

}  // namespace qx
