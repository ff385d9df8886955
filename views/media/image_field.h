// The image field (unit "DP_Image"): a field of data_field.h over an attribute of the image type,
// whose value is an external atom holding one bitmap cell (the whole cell, header included; an atom
// without bytes is no picture). In run mode the user loads a picture file, watches a folder and
// takes the first new picture written there, views the picture in a window, clears it or saves it
// to a file. Pictures taken in are cut to the proportion of the limits and shrunk to them.
//
// Every picture comes from outside: a file that does not hold what its kind states raises the image
// readers' error, a file of another kind "Формат изображения пока не поддерживается"; the value
// stays as it was in both cases.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controls/core/image_panel.h"
#include "controls/dialogs/dialogs.h"
#include "controls/images/picture_files.h"
#include "controls/images/qx_bitmap.h"
#include "forms/fields/data_field.h"
#include "model/om/om_startup.h"
#include "platform/ui/video_capture.h"

namespace qx {

class TAtomExternal;
class TQXAction;
class TQXPopupMenu;
class TQXImage;
class TQXCheckBox;
class TQXComboBox;
class TQXLabel;
class TQXSpinEdit;
class TTimer;

// The image type "Изображение" and the type it is made below ("Внешние данные").
inline constexpr char kImageTypeGUID[] = "{B6F54013-2306-41F4-BE61-3C22E4DEB694}";
inline constexpr char kImageTypeName[] = "Изображение";

// The part of a picture that is kept: its left and top edge and its size.
struct TCropRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
};

// The centre cut of a width x height picture to the proportion max_width : max_height, each
// division or product rounded to the nearest integer, halves to even. Without a limit (both 0) or
// with one side 0 nothing is cut: a proportion needs both sides.
TCropRect CropToAspect(int32_t width, int32_t height, int32_t max_width, int32_t max_height);
// The size a width x height picture is shrunk to under the limits; never larger than it is. Both
// limits: exactly the limits when the picture is wider than max_width (after the cut it has their
// proportion). One side 0: scaled in proportion until the other side fits (rounded, at least 1).
void LimitSize(int32_t width, int32_t height, int32_t max_width, int32_t max_height, int32_t& new_width,
               int32_t& new_height);
// A picture taken in: cut to the proportion when a limit is set, made a one-frame bitmap cell
// picture, shrunk when larger than the limit. A photograph larger than a cell holds is kept only
// shrunk: its cell is refused when written (qx_bitmap.h).
std::unique_ptr<TQXBitmap> TakeInPicture(const TPictureData& picture, int32_t max_width, int32_t max_height);
// The picture of a file: its kind from the extension, "Формат изображения пока не поддерживается"
// for other kinds; the file is read whole (at most kMaxPictureFileBytes).
std::unique_ptr<TPictureData> LoadPictureFile(const std::string& file_name);

// The picture stored in an image value's bytes (one whole bitmap cell), decoded at once. Bytes
// whose cell header does not state exactly their size raise "Несовпадение размера данных", a
// picture that does not decode "Ошибка при загрузке изображения".
std::unique_ptr<TQXImage> ImageFromExternal(const TAtomExternal& external);

// The image type of the global declaration; nil until the plug-in found or made it.
TType* ImageType();

// Finds the image type, or makes it below "Внешние данные" in mode 0.
class TImageTypePlugin : public TCustomTypePlugin {
public:
  void Execute(int32_t mode) override;
};

// The watched folder: the pictures ("*.jpg", then "*.bmp", then "*.png", subfolders included)
// present when watching starts are ignored; each Poll looks for the first one that is not. A file
// is taken only when it is complete: its size and time of change the same over two polls and the
// file open for reading. One not complete within kReadyTimeoutMs of being seen is logged on
// "DP_Image" as not ready and left; watching goes on.
class TImageFolderWatch {
public:
  static constexpr int64_t kReadyTimeoutMs = 30000;
  // Milliseconds of a steady clock; tests give their own.
  using TClock = std::function<int64_t()>;

  explicit TImageFolderWatch(TClock clock = nullptr);
  // Creates the folder when missing (the platform's input/output error when it cannot) and takes
  // the snapshot.
  void Start(const std::string& folder);
  const std::string& Folder() const { return folder_; }
  // The full name of a new complete picture (no longer watched for), or empty.
  std::string Poll();
  // The pictures of the folder in the order they are looked at.
  static std::vector<std::string> ListPictures(const std::string& folder);

private:
  struct TCandidate {
    std::string Name;
    int64_t Size = -1;
    int64_t Changed = 0;
    int64_t SeenAt = 0;
  };

  TClock clock_;
  std::string folder_;
  std::set<std::string> known_;
  TCandidate candidate_;
};

// The field's control: an image panel with a sunken frame of width 1.
class TImageCtrl : public TQXImagePanel {
  QX_CLASS(TImageCtrl, TQXImagePanel)

public:
  explicit TImageCtrl(TComponent* owner);
};

class TDImage : public TEditableDataFieldCustom {
  QX_CLASS(TDImage, TEditableDataFieldCustom)

public:
  static constexpr uint32_t kFolderInterval = 500;
  enum TImageAction : int32_t { iaLoad, iaView, iaFolder, iaCamera, iaClear, iaSaveAs, iaCount };

  explicit TDImage(TComponent* owner);
  ~TDImage() override;

  // --- published ---
  bool UseCapture() const { return use_capture_; }
  void SetUseCapture(bool value);
  int32_t MaxWidth() const { return max_width_; }
  void SetMaxWidth(int32_t value) { max_width_ = value; }
  int32_t MaxHeight() const { return max_height_; }
  void SetMaxHeight(int32_t value) { max_height_ = value; }

  TImageCtrl* Control() const { return control_; }
  TQXPopupMenu* Menu() const { return menu_; }
  TQXAction* Action(TImageAction which) const { return actions_[which]; }
  // The control's image, nil without one.
  TQXImage* Picture() const;

  // Reads, takes in and stores the picture of the file; the value unchanged on any error.
  void LoadFromFile(const std::string& file_name);
  // Takes the picture in and stores it.
  void TakeIn(const TPictureData& picture);
  // A new external value holding a copy of the cell (nil: no picture) to the value source.
  void StoreCell(const PCell cell);

  // --- the actions ---
  // The windows the actions open go into the parent of the field's form, next to the control.
  TWinControl* DialogParent() const;
  void LoadAction();
  void ViewAction();
  void ClearAction();
  void SaveAsAction();
  void FolderAction();
  // The camera: a frame taken in with the field's limits and stored.
  void CameraAction();

  // Folder capture: run mode and UseCapture only; toggles.
  bool Watching() const { return watch_ != nullptr; }
  void StartCapture();
  void StopCapture();
  // One tick of the folder timer.
  void CaptureTick();
  TQXLabel* Indicator() const { return indicator_; }
  TImageFolderWatch* Watch() const { return watch_.get(); }
  // A left click on the control or the indicator in run mode: the folder-capture action.
  void ControlClicked(TMouseButton button);

  // --- overrides ---
  void CreateVisual() override;
  void DestroyVisual() override;
  void AttachDataPart() override;
  void ShowValue() override;
  void UpdateView() override;
  void ModeChanged() override;
  void GetKindCaption(std::string& text) override { text = "Изображение"; }
  void ListPropPanels(std::vector<TClass>& panels) override;

  // Load, folder and camera capture and clear only when the value source allows editing; save as
  // only with a picture; view always.
  void UpdateActions();

  static bool AcceptsValue(TClass self, const TFieldValueInfo& info);
  static bool CanPlaceIn(TClass self, TCustomScenarioEntity* parent);
  static void GetFieldKindCaption(TClass, std::string& text) { text = "Изображение"; }
  static void GetFieldIconName(TClass, std::string& text) { text = "image"; }
  static int32_t GetPlacePriority(TClass) { return 0; }

  static void DeclareProperties(TPropertyDeclarer<TDImage>& d);

private:
  void BuildMenu();
  void UpdateDesignLook();
  bool CanEditValue();

  bool use_capture_ = false;
  int32_t max_width_ = 0;
  int32_t max_height_ = 0;
  TImageCtrl* control_ = nullptr;
  TQXPopupMenu* menu_ = nullptr;
  TQXAction* actions_[iaCount] = {};
  std::unique_ptr<TImageFolderWatch> watch_;
  TTimer* timer_ = nullptr;
  TQXLabel* indicator_ = nullptr;
};

// The camera's part of the capture dialog: the process-wide camera, the device and format choice
// and the grab.
class TImageCamCapture {
public:
  static constexpr int32_t kGrabWaitMs = 3000;
  TImageCamCapture(int32_t max_width, int32_t max_height);
  ~TImageCamCapture();
  TImageCamCapture(const TImageCamCapture&) = delete;
  TImageCamCapture& operator=(const TImageCamCapture&) = delete;

  // The first dialog makes the camera; without a device "Камера не подключена!\r Установите
  // драйвера и подключите камеру." and the camera is freed, so the next dialog tries again.
  void Open();
  // The chosen device (the first of a fresh dialog) and its format (the remembered text's, else
  // the best); the preview started. Nothing without a device.
  void BeforeShow(TWinControl* preview);
  // The names of the camera's devices; none before Open.
  std::vector<std::string> Devices() const;
  int32_t Device() const { return device_; }
  // Another device: its format chosen again and the preview restarted in the same window.
  void SetDevice(int32_t index);
  // The image settings the camera offers; one changed by its name.
  std::vector<TVideoSetting> ImageSettings() const;
  void SetImageSetting(const std::string& name, double value);
  // Asks for a frame and waits for it, processing messages: "Не удалось захватить изображение"
  // when refused, "Не удалось захватить изображение (2)" after kGrabWaitMs without one. A grab
  // asked for while one waits is refused the same way.
  void Grab();
  // The frame taken in; nil before a grab succeeded.
  TQXBitmap* Result() const { return result_.get(); }
  std::unique_ptr<TQXBitmap> TakeResult() { return std::move(result_); }
  // The remembered format text (process-wide).
  static std::string& RememberedFormat();
  // Frees the process-wide camera (the unit's finalization and tests).
  static void FreeCamera();

private:
  void Grabbed(const TVideoFrame& frame);

  int32_t max_width_;
  int32_t max_height_;
  int32_t device_ = 0;
  TWinControl* preview_ = nullptr;
  bool waiting_ = false;
  std::unique_ptr<TQXBitmap> result_;
};

// Runs the field's modal windows (the view window, the camera dialog and its device list) and
// answers their modal result; by default ShowModal. Tests answer them.
std::function<int32_t(TQXCustomForm& form)>& ImageFormRunner();

// "Просмотр изображения": a copy of a picture in an image panel that fills the form.
class TImageViewForm : public TQXStoredForm {
  QX_CLASS(TImageViewForm, TQXStoredForm)

public:
  explicit TImageViewForm(TComponent* owner);
  TQXImagePanel* Panel() const { return panel_; }
  // The panel shows its own copy.
  void SetPicture(const TQXImage& image);

private:
  TQXImagePanel* panel_ = nullptr;
};

// The field's page "Изображение": folder capture and the limits (0 to 10000 in steps of 10).
class TDImagePropPanel : public TSEPropPanel {
  QX_CLASS(TDImagePropPanel, TSEPropPanel)

public:
  explicit TDImagePropPanel(TComponent* owner);
  TQXCheckBox* UseCaptureBox() const { return use_capture_; }
  TQXSpinEdit* WidthEdit() const { return width_; }
  TQXSpinEdit* HeightEdit() const { return height_; }
  bool LoadValues() override;
  // The limits rounded to whole pixels.
  bool ApplyChanges() override;

private:
  TQXCheckBox* use_capture_ = nullptr;
  TQXSpinEdit* width_ = nullptr;
  TQXSpinEdit* height_ = nullptr;
};

// "Выбор устройства захвата": the camera's devices, one of them chosen.
class TCapPropDialog : public TQXPropDialog {
  QX_CLASS(TCapPropDialog, TQXPropDialog)

public:
  explicit TCapPropDialog(TComponent* owner);
  void SetDevices(const std::vector<std::string>& names, int32_t selected);
  // -1 without a choice.
  int32_t Selected() const;
  TQXComboBox* DeviceBox() const { return devices_; }

private:
  TQXComboBox* devices_ = nullptr;
};

// "Настройка изображения": a spin edit for each image setting the camera offers, in its range;
// Apply changes the settings whose value was edited.
class TCapImageSettingsDialog : public TQXPropDialog {
  QX_CLASS(TCapImageSettingsDialog, TQXPropDialog)

public:
  TCapImageSettingsDialog(TComponent* owner, TImageCamCapture* capture);
  const std::vector<TQXSpinEdit*>& Edits() const { return edits_; }
  bool Apply() override;

private:
  TImageCamCapture* capture_;
  std::vector<TVideoSetting> settings_;
  std::vector<TQXSpinEdit*> edits_;
};

// "Захват с камеры": the preview of the camera in a sunken panel; Ok grabs a frame, which is taken
// in with the field's limits and becomes the dialog's result. Errors of the grab keep it open.
class TImageCamCaptureDialog : public TQXPropDialog {
  QX_CLASS(TImageCamCaptureDialog, TQXPropDialog)

public:
  TImageCamCaptureDialog(TComponent* owner, int32_t max_width, int32_t max_height);
  // The camera made or reused: "Камера не подключена!..." when there is none, and then the dialog
  // is not to be shown.
  void Open() { capture_.Open(); }
  TImageCamCapture& Capture() { return capture_; }
  TQXPanel* PreviewPanel() const { return preview_; }
  TQXAction* DeviceAction() const { return device_action_; }
  TQXAction* SettingsAction() const { return settings_action_; }
  // The device list; on Ok the chosen device's preview.
  void ChooseDevice();
  // The camera's image settings (TCapImageSettingsDialog), or that it offers none.
  void ShowSettings();

  void BeforeShow() override;
  bool Apply() override;
  void ShowingChanged() override;

private:
  void FitPreview();

  TImageCamCapture capture_;
  TSize preview_size_{};
  TQXPanel* preview_ = nullptr;
  TQXAction* device_action_ = nullptr;
  TQXAction* settings_action_ = nullptr;
};

// Registers the field, its kind and the type plug-in.
void DPImageInitialize();
// Frees the camera.
void DPImageFinalize();

}  // namespace qx
