// Pictures of the front internal window (Ctrl+P, "Снимок активной формы"), and their option page.
//
// TScreenShotPlugin takes the front form of the form manager ("Нет активной формы" without one),
// cuts its screen rectangle out of the program's own windows (CaptureOwnRect: other programs'
// windows are never read, so what covers the form is in the picture only when it is this
// program's), and, as its settings say, puts the picture on the clipboard, into a file, both
// (clipboard first) or nowhere without a word. Files are named after the caption (ShotFileName)
// in "FileDir", or the start-up folder when it is empty; a stored folder that begins with a drive
// letter (the default "c:\temp") has no place here and stands for the temporary folder
// (ShotFolder). With "FileShow" the file opens through OpenDocumentAndWait.
//
// Settings, configuration store "TScreenShotPlugin" (defaults first, then every stored key):
//   "StoreDest"   FLAGS, 1 byte: bit 0 the clipboard, bit 1 a file        default 1
//   "FileDir"     STR                                                     default "c:\temp"
//   "FileShow"    BOOL                                                    default true
//   "FileType"    INT: 0 BMP, 1 JPEG, 2 PNG                               default 0
//   "JPEGQuality" INT                                                     default 75
//
// TScreenShotPropPanel "Снимок текущей формы" edits them on the application options; the page
// reaches the one plug-in through ScreenShotPlugin(). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/client/app_options.h"
#include "runtime/core/plugins.h"

namespace qx {

class TBitmap;
class TQXAction;
class TQXCheckBox;
class TQXData;
class TQXGroupBox;
class TQXRadioButton;
class TQXSpinEdit;

struct TScreenShotSettings {
  uint8_t StoreDest = 1;
  std::string FileDir = "c:\\temp";
  bool FileShow = true;
  int32_t FileType = 0;
  int32_t JPEGQuality = 75;
};

// The caption with each of " * / : < > ? \ | as "_", then "." and "bmp", "jpg" or "png" by the
// file type (another type: "bmp").
std::string ShotFileName(std::string_view caption, int32_t file_type);
// The folder the files go to: the start-up folder for an empty one, the temporary folder for one
// that begins with a drive letter, else the folder itself.
std::string ShotFolder(const std::string& file_dir);

class TScreenShotPlugin : public TCoreClientPlugin {
  QX_CLASS(TScreenShotPlugin, TCoreClientPlugin)

public:
  // The settings loaded, the action among the application's actions; the global reference set.
  explicit TScreenShotPlugin(TCustomApplication* application);
  ~TScreenShotPlugin() override;

  TScreenShotSettings Settings;
  TQXAction* ShotAction() const { return action_; }

  void LoadSettings();
  // Every key written.
  void SaveSettings();

  // The action's handler. Answers the file written, empty when none.
  std::string TakeShot();
  // The picture's way out, for a picture already taken: the clipboard (with its notification),
  // then the file (with its notification and the opener). Answers the file written, or empty.
  std::string StoreShot(const TBitmap& picture, const std::string& caption);

private:
  TQXAction* action_;
};

// The living plug-in, nil when none.
TScreenShotPlugin* ScreenShotPlugin();

class TScreenShotPropPanel : public TAppOptPropPanelCustom {
  QX_CLASS(TScreenShotPropPanel, TAppOptPropPanelCustom)

public:
  explicit TScreenShotPropPanel(TComponent* owner);

  TQXCheckBox* ClipboardCheck() const { return clipboard_; }
  TQXCheckBox* FileCheck() const { return file_; }
  TQXRadioButton* TypeRadio(int32_t file_type) const { return types_[file_type]; }
  TQXData* FolderField() const { return folder_; }
  TQXSpinEdit* QualityEdit() const { return quality_; }
  TQXCheckBox* ShowCheck() const { return show_; }

  // The file's controls enabled with the file check box, the quality only for JPEG besides.
  void UpdateEnabling();
  // From the plug-in's settings; nothing without the plug-in.
  bool LoadValues() override;
  // Into the settings (other bits of "StoreDest" kept, the type unchanged when no radio button
  // is checked), then SaveSettings.
  bool ApplyChanges() override;

private:
  void ChooseFolder();

  TQXCheckBox* clipboard_;
  TQXCheckBox* file_;
  TQXGroupBox* file_box_;
  TQXRadioButton* types_[3];
  TQXData* folder_;
  TQXSpinEdit* quality_;
  TQXCheckBox* show_;
};

// The unit: the plug-in and the page registered.
void ScreenShotInitialize();

}  // namespace qx
