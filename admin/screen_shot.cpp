/*
 * Turns the front form into a bitmap and sends it to the clipboard, a file or both, and gives the
 * user a page to set this up. A shot runs in one direction: TakeShot finds the form and captures
 * its rectangle, StoreShot reads the settings and hands the bitmap to the encoder and the
 * file-name helpers. Plug-in and page share one Settings object, reached through a global pointer
 * that the constructor sets and the destructor clears. The page copies the settings into its
 * controls in LoadValues and back in ApplyChanges, which also saves them, so the next shot uses
 * them without a reload.
 */
#include "admin/screen_shot.h"

#include <cctype>
#include <cmath>

#include "controls/core/actions.h"
#include "controls/core/desktop.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/notification.h"
#include "controls/images/picture_files.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/registry/app_config.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/ui_hooks.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/forms.h"
#include "platform/ui/window_capture.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"

namespace qx {

namespace {

constexpr char kStore[] = "TScreenShotPlugin";
constexpr char kCategory[] = "Системные";
constexpr char kImage[] = "photo";
constexpr char kActionName[] = "A0D9D910E51384D8EAEB331DB41510AC3";
// Bits of StoreDest, tested one by one, so 3 means both targets and 0 neither.
constexpr uint8_t kToClipboard = 1;
constexpr uint8_t kToFile = 2;
// Both a FileType value and the index of its radio button in types_; the two numberings must stay
// equal.
constexpr int32_t kJPEG = 1;

TScreenShotPlugin* g_plugin = nullptr;

// The bitmap's 32-bit rows as an opaque picture.
TPictureData PictureOf(const TBitmap& bitmap) {
  TPictureData picture;
  picture.SetSize(bitmap.Width(), bitmap.Height());
  for (int32_t y = 0; y < picture.Height; ++y) {
    const uint8_t* from = bitmap.ScanLine(y);
    uint8_t* to = picture.Row(y);
    for (int32_t x = 0; x < picture.Width; ++x) {
      to[4 * x] = from[4 * x];
      to[4 * x + 1] = from[4 * x + 1];
      to[4 * x + 2] = from[4 * x + 2];
      // The bitmap's own fourth byte is ignored: a fixed 255 makes each pixel opaque whatever the
      // capture left there.
      to[4 * x + 3] = 255;
    }
  }
  return picture;
}

// The default branch covers 0 and every unknown type, matching the "bmp" fallback of ShotFileName,
// so contents and extension agree. Change both together. The quality matters to JPEG alone.
std::string EncodeShot(const TBitmap& bitmap, int32_t file_type, int32_t quality) {
  const TPictureData picture = PictureOf(bitmap);
  switch (file_type) {
    case 1: return WriteJPEG(picture, quality);
    case 2: return WritePNG(picture);
    default: return WriteBMP(picture);
  }
}

}  // namespace

// Works on the caption only, so the dot and extension are never altered: "a/b: c" with type 1
// gives "a_b_ c.jpg". An empty caption gives just the extension, such as ".bmp".
std::string ShotFileName(std::string_view caption, int32_t file_type) {
  std::string name(caption);
  for (char& c : name)
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
  static const char* const kExtensions[] = {"bmp", "jpg", "png"};
  return name + "." + kExtensions[file_type >= 0 && file_type <= 2 ? file_type : 0];
}

std::string ShotFolder(const std::string& file_dir) {
  if (file_dir.empty()) return StartupDir();
  // Two characters are enough to count as a drive, so "c:" and "c:\temp" both lead to the
  // temporary folder, while "1:\x" is returned as it is. The cast is needed because isalpha is
  // undefined for negative char values.
  const bool drive = file_dir.size() >= 2 && file_dir[1] == ':' &&
                     std::isalpha(static_cast<unsigned char>(file_dir[0])) != 0;
  return drive ? GetTempDir() : file_dir;
}

// --- TScreenShotPlugin ---

TScreenShotPlugin::TScreenShotPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Снимок формы");
  Description = "Делает снимок активной формы по горячей клавише.";
  Category = kCategory;
  ImageName = kImage;
  action_ = TQXAction::CreateNamed(this, kActionName, kCategory, "Снимок активной формы", "Снимок активной формы",
                                   kImage, [this](TObject*) { TakeShot(); });
  action_->SetShortCut(ShortCut('P', {ssCtrl}));
  // Under any other kind of application the action still exists but is not added to a list here.
  if (auto* client = dynamic_cast<TClientApplication*>(application)) client->AddActions({action_});
  LoadSettings();
  g_plugin = this;
}

TScreenShotPlugin::~TScreenShotPlugin() {
  // The check keeps a newer instance registered when an older one is destroyed after it.
  if (g_plugin == this) g_plugin = nullptr;
}

TScreenShotPlugin* ScreenShotPlugin() { return g_plugin; }

void TScreenShotPlugin::LoadSettings() {
  // Starting from fresh defaults means a key absent from the store gets its default, not the value
  // left from an earlier load.
  Settings = TScreenShotSettings();
  TConfigStore store(kStore);
  // A one-byte flag set; a value of another kind keeps the default.
  if (PCell cell = store.ReadValue("StoreDest"); cell != nullptr && CellType(cell) == ctFlags && CellDataSize(cell) >= 1)
    Settings.StoreDest = CellData(cell)[0];
  if (PCell cell = store.ReadValue("FileDir")) Settings.FileDir = CellToStr(cell);
  if (PCell cell = store.ReadValue("FileShow")) Settings.FileShow = CellToBool(cell, true);
  // The number is taken without a range check; the code that uses it copes with values outside 0
  // to 2.
  if (PCell cell = store.ReadValue("FileType")) Settings.FileType = CellToInt(cell);
  if (PCell cell = store.ReadValue("JPEGQuality")) Settings.JPEGQuality = CellToInt(cell);
}

void TScreenShotPlugin::SaveSettings() {
  TConfigStore store(kStore);
  store.WriteValue("StoreDest", FlagsCell(&Settings.StoreDest, 1));
  store.WriteValue("FileDir", StrCell(Settings.FileDir));
  store.WriteValue("FileShow", BoolCell(Settings.FileShow));
  store.WriteValue("FileType", IntCell(Settings.FileType));
  store.WriteValue("JPEGQuality", IntCell(Settings.JPEGQuality));
}

std::string TScreenShotPlugin::TakeShot() {
  TQXFormManager& forms = FormManager();
  if (forms.Count() == 0) RaiseError("Нет активной формы");
  TQXCustomForm* form = forms.GetForm(0);
  const std::string caption = form->GetCaptionContainer()->Text();
  // Left and Top of a parented form are relative to its parent, so the parent converts them to
  // screen coordinates. With origin (100, 50) and a form of 800 by 600 the captured rectangle is
  // (100, 50, 900, 650).
  const TPoint origin = form->Parent() != nullptr ? form->Parent()->ClientToScreen({form->Left(), form->Top()})
                                                  : form->ClientOrigin();
  TBitmap picture;
  if (!CaptureOwnRect({origin.X, origin.Y, origin.X + form->Width(), origin.Y + form->Height()}, picture))
    RaiseError("Нет активной формы");
  return StoreShot(picture, caption);
}

// The clipboard comes first, so an error while creating the folder or writing the file leaves the
// picture already copied there.
std::string TScreenShotPlugin::StoreShot(const TBitmap& picture, const std::string& caption) {
  if ((Settings.StoreDest & kToClipboard) != 0) {
    Clipboard().SetAsBitmap(picture);
    ShowNotification(caption, "Сделан снимок формы в буфер обмена", kImage);
  }
  if ((Settings.StoreDest & kToFile) == 0) return {};
  const std::string folder = ShotFolder(Settings.FileDir);
  if (!DirectoryExists(folder) && !ForceDirectories(folder))
    RaiseErrorFmt("Не удалось создать папку %s", folder);
  const std::string file =
      UniqueFileName(PathCombine(folder, ShotFileName(caption, Settings.FileType)), false);
  WriteFileAtomic(file, EncodeShot(picture, Settings.FileType, Settings.JPEGQuality));
  UINotifyInfo(file, "Снимок формы сохранен в файл");
  // The file is complete by now: if opening it fails, the error replaces the returned name but the
  // file stays on disk.
  if (Settings.FileShow && !OpenDocumentAndWait(file)) RaiseErrorFmt("Не удалось открыть файл %s", file);
  return file;
}

// --- TScreenShotPropPanel ---

TScreenShotPropPanel::TScreenShotPropPanel(TComponent* owner) : TAppOptPropPanelCustom(owner) {
  Caption = "Снимок текущей формы";
  ImageName = kImage;
  TLayoutGuard guard;
  OpenLayout(this, lkColumn, 4, 4);
  clipboard_ = CreateCheckBox("Сохранять снимок в буфер обмена", nullptr);
  file_ = CreateCheckBox("Сохранять снимок в файл", [this](TObject*) { UpdateEnabling(); });
  PushLayout();
  file_box_ = CreateGroupBox("Сохранение в файл", 1);
  // The array position is the FileType value that ApplyChanges stores, so reordering these buttons
  // would change the meaning of saved settings. Each button refreshes the enabling because the
  // quality field depends on which one is checked.
  types_[0] = CreateRadioButton("BMP (Windows Bitmap)", [this](TObject*) { UpdateEnabling(); });
  types_[1] = CreateRadioButton("JPEG (Joint Picture Expert Group)", [this](TObject*) { UpdateEnabling(); });
  types_[2] = CreateRadioButton("PNG (Portable Network Graphics)", [this](TObject*) { UpdateEnabling(); });
  PushLayout();
  OpenSubLayout(lkRow, 0, 4);
  folder_ = CreateDataField("view", "Файл", 0, [this](TObject*) { ChooseFolder(); });
  quality_ = CreateSpinEdit("Качество изображения", 0);
  quality_->Increment = 10;
  quality_->MinValue = 0;
  quality_->MaxValue = 100;
  PopLayout();
  show_ = CreateCheckBox("Показать файл после сохранения", nullptr);
  PopLayout();
}

void TScreenShotPropPanel::UpdateEnabling() {
  const bool to_file = file_->Checked();
  for (TQXRadioButton* radio : types_) radio->SetEnabled(to_file);
  folder_->SetEnabled(to_file);
  show_->SetEnabled(to_file);
  quality_->SetEnabled(to_file && types_[kJPEG]->Checked());
}

bool TScreenShotPropPanel::LoadValues() {
  TAppOptPropPanelCustom::LoadValues();
  if (TScreenShotPlugin* plugin = ScreenShotPlugin()) {
    const TScreenShotSettings& settings = plugin->Settings;
    clipboard_->SetChecked((settings.StoreDest & kToClipboard) != 0);
    file_->SetChecked((settings.StoreDest & kToFile) != 0);
    folder_->Text()->SetText(settings.FileDir);
    show_->SetChecked(settings.FileShow);
    quality_->SetValueSilently(settings.JPEGQuality);
    // The range check protects the array index; for a stored type outside it no button is touched.
    if (settings.FileType >= 0 && settings.FileType <= 2) types_[settings.FileType]->SetChecked(true);
  }
  // Called explicitly so that the enabled state fits the loaded values without relying on the
  // check boxes' handlers, and also when there is no plug-in.
  UpdateEnabling();
  return true;
}

bool TScreenShotPropPanel::ApplyChanges() {
  TAppOptPropPanelCustom::ApplyChanges();
  TScreenShotPlugin* plugin = ScreenShotPlugin();
  if (plugin == nullptr) return true;
  TScreenShotSettings& settings = plugin->Settings;
  // Clears just the two known bits before setting them from the check boxes: a stored 5 with only
  // the file box checked becomes 4, then 6.
  uint8_t dest = settings.StoreDest & static_cast<uint8_t>(~(kToClipboard | kToFile));
  if (clipboard_->Checked()) dest |= kToClipboard;
  if (file_->Checked()) dest |= kToFile;
  settings.StoreDest = dest;
  settings.FileDir = folder_->Text()->Text();
  settings.FileShow = show_->Checked();
  // The spin edit's value is rounded to the nearest whole number, not cut off: 74.6 is stored as
  // 75.
  settings.JPEGQuality = static_cast<int32_t>(std::lround(quality_->Value()));
  for (int32_t i = 0; i < 3; ++i)
    if (types_[i]->Checked()) settings.FileType = i;
  plugin->SaveSettings();
  return true;
}

void TScreenShotPropPanel::ChooseFolder() {
  std::string folder = folder_->Text()->Text();
  // A folder that does not exist is not offered as the starting point. Only the local copy is
  // cleared, so the field keeps its text if the dialog is cancelled.
  if (!DirectoryExists(folder)) folder.clear();
  if (SelectDirectory("Укажите папку для сохранения снимков", this, folder)) folder_->Text()->SetText(folder);
}

// --- the unit ---

void ScreenShotInitialize() {
  // Neither constructor refers to the other class: the page looks for the plug-in only when it
  // loads or applies values.
  RegisterPluginClass<TScreenShotPlugin>();
  RegisterAppOptionPanelClass<TScreenShotPropPanel>();
}

}  // namespace qx
