/*
 * Turns a picture file into an animated bitmap cell under the user's control, and shows running
 * figures on the image caches in a second window. In the import dialog LoadPictureFile decodes the
 * file into Picture, PictureChanged fits the scroll area and the Ok action to it, and Apply packs
 * Picture and the chosen settings into Cell. FrameCount and SideBySide are the state the preview
 * and the result share; their setters clamp the count, repaint and write the values back to the
 * controls. The statistics form builds one panel per cache and refreshes both from a timer.
 */
#include "controls/imagelib/image_import_dialog.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "controls/core/image_container.h"
#include "controls/images/image_import.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/timers.h"

namespace qx {

// The lines bounding the frames, both outer edges included, so a count of n gives n + 1 lines. The
// step is a whole number of pixels: a width of 100 in 3 frames gives offsets 0, 33, 66 and 99,
// leaving one pixel past the last line. A count above the divided side gives no lines, since the
// step would be 0.
std::vector<TDivisionLine> DivisionLines(int32_t left, int32_t top, int32_t width, int32_t height, int32_t frame_count,
                                         bool side_by_side) {
  std::vector<TDivisionLine> lines;
  if (frame_count < 1 || frame_count > std::max(side_by_side ? width : height, 1)) return lines;
  for (int32_t k = 0; k <= frame_count; ++k) {
    if (side_by_side) {
      const int32_t x = left + k * (width / frame_count);
      lines.push_back({{x, top}, {x, top + height}});
    } else {
      const int32_t y = top + k * (height / frame_count);
      lines.push_back({{left, y}, {left + width, y}});
    }
  }
  return lines;
}

// Any text yields a count from 1 to the limit: "0", "-5" and "abc" give 1, and twenty nines give
// the limit. A limit below 1 is raised to 1 so that the clamp's bounds stay in order.
int32_t FrameCountOfText(const std::string& text, int32_t limit) {
  int64_t value = 0;
  if (!TryStrToInt64(text, value)) {
    // Digits past 64 bits are still a count, and more than any picture holds.
    const bool digits =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? std::max(limit, 1) : 1;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(value, 1, std::max(limit, 1)));
}

// --- the extended import ---

TQXImageImportDialog::TQXImageImportDialog(TComponent* owner) : TQXCustomDialog(owner) {
  GetCaptionContainer()->SetText("Расширенный импорт изображения");
  PushLayout();
  TQXLayout* row = OpenSubLayout(lkRow, -1, -1);
  ClientLayout()->MoveItem(row, 0);
  ScrollBox = CreateInLayout<TQXScrollBox>();
  // Its width is the row's stored size for it; the spacer beside it moves that size.
  ScrollBox->SetBounds(0, 0, 400, 400);
  ScrollBox->SetItemSize({400, 400});
  ScrollBox->SetHorzSizeMode(2);
  TQXScrollBoxPanel* box = ScrollBox->BoxPanel();
  box->SetColor(clWhite);
  box->SetDoubleBuffered(true);
  box->SetBounds(0, 0, 400, 400);
  // The panel fills the view and grows to the picture's size: only a larger picture scrolls.
  box->SetHorzSizeMode(0);
  box->SetVertSizeMode(0);
  PreviewBox = new TQXPaintBox(box);
  PreviewBox->SetParent(box);
  PreviewBox->SetAlignClient(true);
  PreviewBox->SetColor(clWhite);
  PreviewBox->OnPaint = [this](TObject*, TCanvas& canvas) { PaintPreview(canvas); };
  CreateSpacer(1);
  PushLayout();
  TQXLayout* column = OpenSubLayout(lkColumn, 0, -1);
  column->SetHorzSizeMode(1);
  NameField = CreateDataField("res>folder", "Изображение", 1, [this](TObject*) { ChooseFile(); });
  NameField->Constraints()->SetMinWidth(200);
  CreateGroupBox("Характеристики", 8 | 1);
  TransparencyBox = CreateCheckBox("прозрачность", [this](TObject*) { PreviewBox->Invalidate(); });
  PopLayout();
  CreateGroupBox("Деление", 8 | 1);
  // The test of Checked keeps a change that clears this button from choosing its direction.
  HorizontalButton = CreateRadioButton("горизонтально", [this](TObject*) {
    if (HorizontalButton->Checked()) SetSideBySide(true);
  });
  VerticalButton = CreateRadioButton("вертикально", [this](TObject*) {
    if (VerticalButton->Checked()) SetSideBySide(false);
  });
  FrameCountEdit = CreateEdit("Кол. кадров", 0);
  FrameCountEdit->Text()->OnEditEnd = [this](TObject*, uint8_t& flags) {
    if (flags & 2) SetFrameCount(FrameCountOfText(FrameCountEdit->Text()->Text(), FrameLimit()));
  };
  PopLayout();
  CreateGroupBox("Анимация", 8 | 1);
  AnimationBox = CreateComboBox("Тип", 0, nullptr);
  // Each item carries its animation constant as data; Apply stores that data and not the item's
  // position, so the items can be reordered freely.
  AnimationBox->AddItem("Нет", "", kAnimationNone);
  AnimationBox->AddItem("Прямая", "", kAnimationForward);
  AnimationBox->AddItem("Реверсивная", "", kAnimationBackAndForth);
  AnimationBox->SetItemIndex(0);
  FPSEdit = CreateEdit("FPS", 0);
  FPSEdit->Text()->SetText("5");
  PopLayout();
  PopLayout();
  Header()->MaximizeButton()->SetVisible(true);
  SetBounds(Left(), Top(), 640, Height());
  FitHeightToMinSize();
  OkAction()->SetEnabled(false);
}

// The handler captures this dialog and paints from Picture, which is destroyed before the base
// class's destructor runs; a paint arriving after that must not reach it.
TQXImageImportDialog::~TQXImageImportDialog() { PreviewBox->OnPaint = nullptr; }

void TQXImageImportDialog::BeforeShow() {
  TQXCustomDialog::BeforeShow();
  PictureChanged();
  UpdateControls();
}

void TQXImageImportDialog::ChooseFile() {
  TOpenPictureDialog open;
  open.Title = "Импорт изображения";
  open.Filter = "Все изображения (*.ico;*.bmp; *.jpg; *.png)|*.ICO;*.BMP;*.JPG;*.JPEG;*.PNG|Все файлы (*.*)|*.*";
  if (open.Execute()) LoadPictureFile(open.FileName);
}

// The new picture is decoded into a local first, so an exception while opening or decoding leaves
// the previous Picture and the controls as they were. The inner block closes the file before
// anything else is changed.
void TQXImageImportDialog::LoadPictureFile(const std::string& file_name) {
  std::unique_ptr<TPictureData> picture;
  {
    TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
    picture = TQXImageImport::LoadPicture(TQXImageImport::FormatOfFile(file_name), file);
  }
  Picture = std::move(picture);
  NameField->Text()->SetText(ExtractFileBaseName(file_name));
  TransparencyBox->SetChecked(Picture->HasAlpha);
  PictureChanged();
}

// Must run after every change of Picture. The picture's size becomes the box's minimum size, or 0
// by 0 without a picture, and Ok follows whether there is one.
void TQXImageImportDialog::PictureChanged() {
  const int32_t width = Picture ? Picture->Width : 0;
  const int32_t height = Picture ? Picture->Height : 0;
  TQXScrollBoxPanel* box = ScrollBox->BoxPanel();
  box->Constraints()->SetMinWidth(width);
  box->Constraints()->SetMinHeight(height);
  box->ConstraintsChanged();
  ScrollBox->PositionBox();
  OkAction()->SetEnabled(Picture != nullptr);
  PreviewBox->Invalidate();
  // A count typed for no picture or a larger one.
  SetFrameCount(FrameCount);
}

void TQXImageImportDialog::UpdateControls() {
  HorizontalButton->SetChecked(SideBySide);
  VerticalButton->SetChecked(!SideBySide);
  FrameCountEdit->Text()->SetText(std::to_string(FrameCount));
}

void TQXImageImportDialog::SetSideBySide(bool value) {
  // Also ends the round trip through the radio buttons: UpdateControls checks them from
  // SideBySide, so a handler run by that finds the value already set.
  if (value == SideBySide) return;
  SideBySide = value;
  PreviewBox->Invalidate();
  // A strip that was wide enough for the count may not be as high.
  SetFrameCount(FrameCount);
}

// Frames are at least one pixel along the divided side, so its length is the limit. Without a
// picture any positive count is kept until one is loaded.
int32_t TQXImageImportDialog::FrameLimit() const {
  if (!Picture) return std::numeric_limits<int32_t>::max();
  return std::max(SideBySide ? Picture->Width : Picture->Height, 1);
}

// For a 64 by 16 picture with 32 frames side by side, switching the direction lowers the limit to
// 16 and the count with it.
void TQXImageImportDialog::SetFrameCount(int32_t value) {
  value = std::clamp(value, 1, FrameLimit());
  if (value != FrameCount) {
    FrameCount = value;
    PreviewBox->Invalidate();
  }
  // Needed even when the count is unchanged: "abc" typed over a count of 1 gives 1 again, and the
  // edit must still be rewritten.
  UpdateControls();
}

// Centres the picture in the preview box: 100 pixels in a width of 400 start at 150.
TPoint TQXImageImportDialog::PictureOrigin() const {
  if (!Picture) return {0, 0};
  const TRect r = PreviewBox->GetClientRect();
  return {r.Left + (r.Right - r.Left - Picture->Width) / 2, r.Top + (r.Bottom - r.Top - Picture->Height) / 2};
}

void TQXImageImportDialog::PaintPreview(TCanvas& canvas) {
  if (!Picture) return;
  const TPoint at = PictureOrigin();
  const int32_t width = Picture->Width, height = Picture->Height;
  // A copy, because the loop below overwrites every fourth byte, the alpha, with 255 while Apply
  // still needs the original pixels.
  std::vector<uint8_t> pixels = Picture->Pixels;
  if (!TransparencyBox->Checked()) {
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  }
  TCanvasImageTarget target(canvas);
  target.WritePixels(at.X, at.Y, width, height, pixels.data(), width * 4);
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(clBlack);
  // The frame lies one pixel outside the picture and covers none of it.
  canvas.FrameRect({at.X - 1, at.Y - 1, at.X + width + 1, at.Y + height + 1});
  canvas.Pen()->SetStyle(psSolid);
  canvas.Pen()->SetWidth(1);
  canvas.Pen()->SetColor(clRed);
  // Drawn last, over the pixels and the frame; when the count divides the side evenly, the last
  // line falls on the black frame.
  for (const TDivisionLine& line : DivisionLines(at.X, at.Y, width, height, FrameCount, SideBySide)) {
    canvas.MoveTo(line.From.X, line.From.Y);
    canvas.LineTo(line.To.X, line.To.Y);
  }
}

bool TQXImageImportDialog::Apply() {
  if (!TQXCustomDialog::Apply()) return false;
  // Ok stays disabled until a picture is loaded; no bitmap is built from a missing one.
  if (!Picture) RaiseError("Изображение не выбрано");
  ImageName = NameField->Text()->Text();
  const int32_t fps = StrToInt(FPSEdit->Text()->Text());
  // The animation's timer runs at the least common multiple of its pictures' rates: a rate past a
  // hundred frames a second is no animation and would overflow that multiple.
  if (fps < 1 || fps > kMaxFPS) RaiseError("Частота кадров (FPS) должна быть от 1 до 100");
  auto bitmap = TQXImageImport::MakeBitmapCell(*Picture, FrameCount, SideBySide);
  if (TransparencyBox->Checked()) bitmap->Header.Flags |= kBitmapAlpha;
  bitmap->Header.FPS = fps;
  bitmap->Header.Animation = static_cast<uint8_t>(AnimationBox->GetSelectedData());
  // Reached only after all checks have passed, so a refused picture or rate leaves Cell as it was.
  Cell = bitmap->SaveToCell();
  return true;
}

// --- statistics ---

TCacheInfoPanel::TCacheInfoPanel(TComponent* owner) : TQXGroupBox(owner) {}

// Call once before UpdateInfo, which writes to the edits created here. The cache is only
// referenced and must outlive the panel's updates.
void TCacheInfoPanel::Build(const std::string& caption, TCustomCache* cache) {
  CaptionText()->SetText(caption);
  Cache = cache;
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 5, -1);
  ObjectsEdit = CreateEdit("Объекты", 0);
  OpenEdit = CreateEdit("Открыто", 0);
  MemoryEdit = CreateEdit("Память (байт)", 0);
  for (TQXEdit* edit : {ObjectsEdit, OpenEdit, MemoryEdit}) edit->EditOnFocus = false;
}

void TCacheInfoPanel::UpdateInfo() {
  if (Cache == nullptr) return;
  ObjectsEdit->Text()->SetText(std::to_string(Cache->ItemCount()));
  OpenEdit->Text()->SetText(std::to_string(Cache->LockCount()));
  MemoryEdit->Text()->SetText(std::to_string(Cache->MemorySize()));
}

TQXImageStateDialog::TQXImageStateDialog(TComponent* owner) : TQXForm(owner) {
  GetIconContainer()->SetImageName("res>help");
  GetCaptionContainer()->SetText("Статистика изображений");
  SetOption(poSizable, true);
  {
    TLayoutScope scope;
    OpenLayout(this, lkColumn, -1, -1);
    OpenSubLayout(lkRow, 0, -1);
    SourcePanel = CreateInLayout<TCacheInfoPanel>();
    SourcePanel->Build("КЭШ источников", &ImageMan()->GetSourceCache());
    ModifyPanel = CreateInLayout<TCacheInfoPanel>();
    ModifyPanel->Build("КЭШ модификаций", &ImageMan()->GetModifyCache());
    PopLayout();
    LiveEdit = CreateEdit("Открыто в данный момент", 0);
    LiveEdit->EditOnFocus = false;
  }
  FitToMinSize();
  Timer = new TTimer(this);
  Timer->SetOnTimer([this](TObject*) { Tick(); });
  // Fills in the figures at once, without waiting for the timer; the panels and LiveEdit must
  // exist by now.
  Tick();
}

void TQXImageStateDialog::Tick() {
  LiveEdit->Text()->SetText(std::to_string(ImageMan()->LiveImages));
  SourcePanel->UpdateInfo();
  ModifyPanel->UpdateInfo();
}

}  // namespace qx
