/*
 * Keeps the program's internal forms in front-to-back order and paints the background of the panel
 * that hosts them. The form manager holds bare form pointers, so a form has to be taken out with
 * RemoveForm before it dies. Painter setters end in Changed, which emits the painter's signal; the
 * desktop panel answers by invalidating itself, and the next paint rebuilds the painter's cached
 * bitmap. Start-up makes the manager before the hooks are installed, and the finalization runs the
 * same steps backwards.
 */
#include "controls/core/desktop.h"

#include <algorithm>
#include <cmath>

#include "controls/core/drag_drop.h"
#include "controls/core/skins.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "platform/ui/forms.h"

namespace qx {

namespace {

// Filled on first use by FormManager and emptied by DesktopFinalize; a FormManager call after that
// would make a new manager with an empty list.
std::unique_ptr<TQXFormManager>& ManagerSlot() {
  static std::unique_ptr<TQXFormManager> manager;
  return manager;
}

}  // namespace

// --- TQXFormManager ---

TQXFormManager::TQXFormManager() : signal_(std::make_unique<TSignal>(nullptr)) {}

TQXFormManager::~TQXFormManager() = default;

TQXFormManager& FormManager() {
  auto& slot = ManagerSlot();
  if (slot == nullptr) slot = std::make_unique<TQXFormManager>();
  return *slot;
}

// The change record lives on this stack frame, so a listener must copy what it needs and not keep
// the pointer.
void TQXFormManager::Signal(TQXCustomForm* form, int32_t code) {
  TFormManagerChange change{form, code};
  signal_->Emit(reinterpret_cast<intptr_t>(&change));
}

// Erasing first keeps each form in the list once: with A, B, C, bringing C gives C, A, B, and a
// form not yet listed simply enters at 0. The signal goes out even when the form was in front
// already.
void TQXFormManager::BringToFront(TQXCustomForm* form) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
  forms_.insert(forms_.begin(), form);
  Signal(form, 1);
}

void TQXFormManager::SetActiveForm(TQXCustomForm* form) {
  if (form == active_form_) return;
  active_form_ = form;
  // The active pointer is already set here, so listeners of code 1 see the new ActiveForm. A form
  // with kFormNoListFront becomes active without entering the list; nil leaves the order alone.
  if (form != nullptr && !(form->Behaviour & kFormNoListFront)) BringToFront(form);
}

void TQXFormManager::RemoveForm(TQXCustomForm* form) {
  auto it = std::find(forms_.begin(), forms_.end(), form);
  if (it == forms_.end()) {
    // A form can be active without being listed (kFormNoListFront), so the pointer is cleared here
    // too, but with no signal and no move of the focus.
    if (active_form_ == form) active_form_ = nullptr;
    return;
  }
  forms_.erase(it);
  if (active_form_ == form) active_form_ = nullptr;
  // The form is out of the list by now and cannot be picked again. Code 0 follows the focus
  // change, so its listeners find the focus already handed on.
  FocusFrontForm();
  Signal(form, 0);
}

void TQXFormManager::SetApplicationActive(bool value) {
  if (value == application_active_) return;
  application_active_ = value;
  // The active form is only told; active_form_ stays, so the same form is activated again when the
  // program returns.
  if (active_form_ != nullptr) active_form_->SetActive(value);
}

void TQXFormManager::FocusFrontForm() {
  // Walks a copy and checks membership again, so calls into a form may change the list without
  // breaking the loop or reaching a form that has left.
  const std::vector<TQXCustomForm*> forms = forms_;
  for (TQXCustomForm* form : forms) {
    if (std::find(forms_.begin(), forms_.end(), form) == forms_.end()) continue;
    if (!form->CanFocus()) continue;
    form->SetFocus();
    return;
  }
}

// --- painters ---

TDesktopPainterCustom::TDesktopPainterCustom() : signal_(std::make_unique<TSignal>(nullptr)) {}

TDesktopPainterCustom::~TDesktopPainterCustom() = default;

void TDesktopPainterCustom::Changed() { signal_->Emit(0); }

void TDesktopPainterCustom::LoadFromCell(const PCell cell) {
  if (cell == nullptr) return;
  TObjMaker maker = TObjMaker::CreateOn(cell, false);
  LoadFromRecord(maker);
}

TCellHolder TDesktopPainterCustom::SaveToCell() {
  TObjMaker maker = TObjMaker::CreateNew();
  SaveToRecord(maker);
  return TCellHolder(maker.ExtractObj(true));
}

TDesktopPainterImage::TDesktopPainterImage() = default;

TDesktopPainterImage::~TDesktopPainterImage() = default;

void TDesktopPainterImage::SetColor1(TColor colour) {
  if (colour == color1_) return;
  color1_ = colour;
  Changed();
}

void TDesktopPainterImage::SetColor2(TColor colour) {
  if (colour == color2_) return;
  color2_ = colour;
  Changed();
}

void TDesktopPainterImage::SetImage(std::unique_ptr<TQXImage> image) {
  image_ = std::move(image);
  Changed();
}

void TDesktopPainterImage::Changed() {
  TDesktopPainterCustom::Changed();
  bitmap_.reset();
}

// A painter of another class is ignored. The picture is cloned because each painter owns its own,
// and SetImage signals even when both have none.
void TDesktopPainterImage::Assign(const TDesktopPainterCustom& source) {
  auto* other = dynamic_cast<const TDesktopPainterImage*>(&source);
  if (other == nullptr) return;
  SetColor1(other->color1_);
  SetColor2(other->color2_);
  SetImage(other->image_ != nullptr ? other->image_->Clone() : nullptr);
}

void TDesktopPainterImage::SaveToRecord(TObjMaker& record) {
  TComponentSaver saver(record);
  saver.WriteValue("Color1", IntCell(static_cast<int32_t>(color1_)));
  saver.WriteValue("Color2", IntCell(static_cast<int32_t>(color2_)));
  if (image_ != nullptr) saver.WriteValue("Image", image_->SaveToCell());
}

// Writes the fields directly, so loading emits no change signal. A missing colour keeps its
// present value, while a missing picture means none, matching SaveToRecord, which leaves the key
// out.
void TDesktopPainterImage::LoadFromRecord(TObjMaker& record) {
  TComponentSaver saver(record);
  if (PCell c = saver.ReadValue("Color1")) color1_ = static_cast<TColor>(CellToInt(c));
  if (PCell c = saver.ReadValue("Color2")) color2_ = static_cast<TColor>(CellToInt(c));
  image_.reset();
  if (PCell c = saver.ReadValue("Image")) image_ = TQXImage::CreateFromCell(c);
  bitmap_.reset();
}

void TDesktopPainterImage::BuildBitmap() {
  const int32_t w = std::max(Screen().Width(), 1), h = std::max(Screen().Height(), 1);
  bitmap_ = std::make_unique<TBitmap>(w, h, pf24bit);
  TCanvas& canvas = *bitmap_->Canvas();
  // Compared after conversion to RGB, so two colour values that resolve to the same shade take the
  // plain fill.
  const uint32_t c1 = ColorToRGB(color1_), c2 = ColorToRGB(color2_);
  if (c1 == c2) {
    canvas.Brush()->SetColor(static_cast<TColor>(c1));
    canvas.FillRect({0, 0, w, h});
  } else {
    FillGradient(canvas, {0, 0, w, h}, c1, c2);
  }
  if (image_ == nullptr || image_->IsEmpty()) return;
  TCanvasImageTarget target(canvas);
  if (PictureMode == 0) {
    image_->DrawInRect(target, 0, 0, w, h);
    return;
  }
  int32_t pw = 0, ph = 0;
  image_->GetSize(pw, ph);
  if (pw <= 0 || ph <= 0) return;
  const double rx = static_cast<double>(w) / pw, ry = static_cast<double>(h) / ph;
  // An 800 x 600 picture on a 1920 x 1080 screen has ratios 2.4 and 1.8: mode 1 takes 1.8 and
  // draws 1440 x 1080, mode 2 takes 2.4 and draws 1920 x 1440, whose lower part falls outside the
  // bitmap.
  const double scale = PictureMode == 1 ? std::min(rx, ry) : std::max(rx, ry);
  const auto sw = static_cast<int32_t>(std::lround(pw * scale)), sh = static_cast<int32_t>(std::lround(ph * scale));
  image_->DrawInRect(target, 0, 0, sw, sh);
}

void TDesktopPainterImage::Paint(TCanvas& canvas, const TRect& r) {
  if (bitmap_ == nullptr) BuildBitmap();
  const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
  if (w <= 0 || h <= 0) return;
  // Source and target have the same size, so nothing is scaled, and the bitmap's top-left corner
  // always lands on that of r.
  canvas.CopyRect(r, *bitmap_->Canvas(), {0, 0, w, h});
}

// --- TQXDesktopPanel ---

TQXDesktopPanel::TQXDesktopPanel(TComponent* owner) : TQXSimpleForm(owner) {
  SetFrameWidth(0);
  SetColor(clGray);
  Behaviour |= kFormNoZFront;
  SetOption(poNoSaveBounds, true);
}

TQXDesktopPanel::~TQXDesktopPanel() { TControl::Destroying(); }

void TQXDesktopPanel::SetPainter(TDesktopPainterCustom* painter) {
  if (painter == nullptr) return;
  // Even the painter already set raises here. The panel does not free its painter, which therefore
  // has to outlive the panel's painting.
  if (painter_ != nullptr) RaiseError("Нельзя переназначить Painter");
  painter_ = painter;
  if (connections_ == nullptr) connections_ = TSignalConnections::CreateFor(this);
  connections_->Connect(painter->ChangeSignal(), SignalMethod<&TQXDesktopPanel::PainterChanged>(this));
  Invalidate();
}

void TQXDesktopPanel::PainterChanged(TObject*, intptr_t) { Invalidate(); }

void TQXDesktopPanel::PaintBackground(TCanvas& canvas) {
  if (painter_ != nullptr) painter_->Paint(canvas, GetInnerRect());
}

void TQXDesktopPanel::SetSkinState(uint8_t state) {
  // A state that would flip the disabled bit is dropped whole, together with its other bits; only
  // states that agree on that bit reach the base class.
  if ((state & kSkinDisabled) != (SkinState() & kSkinDisabled)) return;
  TQXSimpleForm::SetSkinState(state);
}

// --- the unit ---

void DesktopInitialize() {
  FormManager();
  InstallFormHooks();
  ImagePanelsInitialize();
  DragDropInitialize();
}

void DesktopFinalize() {
  // The manager goes last, so it still exists while the hooks are being removed.
  DragDropFinalize();
  ImagePanelsFinalize();
  RemoveFormHooks();
  ManagerSlot().reset();
}

}  // namespace qx
