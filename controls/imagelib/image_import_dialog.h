// The extended import, which cuts one picture into the frames of an animation and sets its
// transparency, animation kind and speed before it becomes a bitmap cell; and the statistics
// window, which shows the state of the image manager's two caches once a second.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/dialogs/dialogs.h"
#include "controls/images/image_manager.h"
#include "controls/images/picture_files.h"
#include "controls/imagelib/image_list.h"

namespace qx {

class TTimer;

// The division's lines over a picture at (left, top): side by side frame_count + 1 vertical lines
// at left + k x (width div frame_count), stacked the same as horizontal lines. Each line is given
// as its two ends. A count outside 1 up to the width (or height) being cut draws none.
struct TDivisionLine {
  TPoint From, To;
};
std::vector<TDivisionLine> DivisionLines(int32_t left, int32_t top, int32_t width, int32_t height, int32_t frame_count,
                                         bool side_by_side);
// The frame count a typed text gives, held to 1 up to limit (the width or height being cut; at
// least 1): 1 for no number, limit for digits past 64 bits.
int32_t FrameCountOfText(const std::string& text, int32_t limit);

class TQXImageImportDialog : public TQXCustomDialog {
  QX_CLASS(TQXImageImportDialog, TQXCustomDialog)

public:
  explicit TQXImageImportDialog(TComponent* owner);
  ~TQXImageImportDialog() override;

  // The cell made by Ok (owned by the dialog); nil before.
  PCell GetCell() const { return Cell.get(); }

  // Loads the picture of the file by its extension; an error leaves the previous picture.
  void LoadPictureFile(const std::string& file_name);
  void SetSideBySide(bool value);
  // Held to 1 up to FrameLimit.
  void SetFrameCount(int32_t value);
  // The most frames the picture gives in the chosen direction: its width side by side, else its
  // height (at least 1); without a picture no limit yet, a picture's load holds the count to it.
  int32_t FrameLimit() const;
  // The preview's picture is drawn at this point of the paint box.
  TPoint PictureOrigin() const;

  bool Apply() override;
  void BeforeShow() override;

  TQXScrollBox* ScrollBox = nullptr;
  TQXPaintBox* PreviewBox = nullptr;
  std::unique_ptr<TPictureData> Picture;
  TQXData* NameField = nullptr;
  int32_t FrameCount = 3;
  bool SideBySide = true;
  TQXRadioButton* HorizontalButton = nullptr;
  TQXRadioButton* VerticalButton = nullptr;
  TQXEdit* FrameCountEdit = nullptr;
  TQXCheckBox* TransparencyBox = nullptr;
  TCellHolder Cell;
  std::string ImageName;
  TQXComboBox* AnimationBox = nullptr;
  TQXEdit* FPSEdit = nullptr;

private:
  void ChooseFile();
  void PictureChanged();
  void PaintPreview(TCanvas& canvas);
  void UpdateControls();
};

class TCacheInfoPanel : public TQXGroupBox {
  QX_CLASS(TCacheInfoPanel, TQXGroupBox)

public:
  explicit TCacheInfoPanel(TComponent* owner);
  // Builds the three edits inside the box (the current layout stays).
  void Build(const std::string& caption, TCustomCache* cache);
  void UpdateInfo();

  TQXEdit* ObjectsEdit = nullptr;
  TQXEdit* OpenEdit = nullptr;
  TQXEdit* MemoryEdit = nullptr;
  TCustomCache* Cache = nullptr;  // not owned
};

class TQXImageStateDialog : public TQXForm {
  QX_CLASS(TQXImageStateDialog, TQXForm)

public:
  explicit TQXImageStateDialog(TComponent* owner);
  void Tick();

  TCacheInfoPanel* SourcePanel = nullptr;
  TCacheInfoPanel* ModifyPanel = nullptr;
  TQXEdit* LiveEdit = nullptr;
  TTimer* Timer = nullptr;
};

}  // namespace qx
