/*
 * Shows a picture and a caption in one panel, edits the caption in place, and builds push and
 * toggle buttons on top of that. A change in either container goes through ContentChanged, which
 * settles the size, splits the inner rectangle again, invalidates the affected part and emits a
 * signal; PaintFrame repeats the split before it draws. Code that alters the image style or the
 * font just to measure or paint detaches the change handler first, so it does not enter that path.
 * While the caption is edited inside the panel, the editor sees window messages before the panel
 * does. Buttons keep the pressed state in down_ and mirror it in the skin state, from which
 * SkinStateChanged derives the look.
 */
#include "controls/core/image_panel.h"

#include <algorithm>

#include "controls/core/internal_form.h"
#include "foundation/components/component_saver.h"
#include "foundation/graphics/colors.h"
#include "platform/ui/graphics.h"

namespace qx {

namespace {

bool Meets(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

bool NoShift(TShiftState shift) {
  return !shift.Contains(ssShift) && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt);
}

// Sets image style bit 3 (proportional) for a scope while both parts are shown, with the image
// container's change event detached, and restores it unless it was already set.
class TProportionalScope {
public:
  TProportionalScope(TQXImageContainer* image, bool active) : image_(image) {
    // When the bit is already set, set_ stays false and the destructor touches neither the style
    // nor the handler.
    if (!active || (image_->Style() & (1u << icProportional))) return;
    saved_ = std::move(image_->OnChange);
    image_->OnChange = nullptr;
    image_->SetStyle(static_cast<uint16_t>(image_->Style() | (1u << icProportional)));
    set_ = true;
  }
  ~TProportionalScope() {
    if (!set_) return;
    // The style goes back while the handler is still detached; the other order would report a
    // content change for a temporary setting.
    image_->SetStyle(static_cast<uint16_t>(image_->Style() & ~(1u << icProportional)));
    image_->OnChange = std::move(saved_);
  }
  TProportionalScope(const TProportionalScope&) = delete;
  TProportionalScope& operator=(const TProportionalScope&) = delete;

private:
  TQXImageContainer* image_;
  TNotifyEvent saved_;
  bool set_ = false;
};

// Goes through SetStyle, so callers that only change the look detach OnChange beforehand.
void SetStyleBit(TQXImageContainer* image, uint8_t bit, bool on) {
  const uint16_t style = on ? static_cast<uint16_t>(image->Style() | (1u << bit))
                            : static_cast<uint16_t>(image->Style() & ~(1u << bit));
  image->SetStyle(style);
}

}  // namespace

// The hooks are created on first use and start empty, so each one is tested before it is called.
TImagePanelHooks& ImagePanelHooks() {
  static TImagePanelHooks hooks;
  return hooks;
}

// --- action links ---

TQXActionLink::TQXActionLink(TObject* client)
    : TQXCustomActionLink(client), panel_(dynamic_cast<TQXCustomImagePanel*>(client)) {}

// panel_ is null when the client is not an image panel, and the setters then do nothing. The
// caption is kept twice, as the control's caption and as the drawn text, and both must be written.
void TQXActionLink::SetCaption(const std::string& value) {
  if (panel_ != nullptr) {
    panel_->SetCaption(value);
    panel_->Text()->SetText(value);
  }
}

void TQXActionLink::SetHint(const std::string& value) {
  if (panel_ == nullptr) return;
  panel_->SetHint(value);
  // An empty hint also switches hint display off.
  panel_->SetShowHint(!value.empty());
}

void TQXActionLink::SetEnabled(bool value) {
  if (panel_ != nullptr) panel_->SetEnabled(value);
}

void TQXActionLink::SetVisible(bool value) {
  if (panel_ != nullptr) panel_->SetVisible(value);
}

void TQXActionLink::SetImageName(const std::string& address) {
  if (panel_ != nullptr) panel_->Image()->SetImageName(address);
}

void TQXActionLink::SetImage(TQXImage* image) {
  // The container takes ownership of what it gets, so it receives a clone and the caller keeps its
  // own image. Null is passed on as no image.
  if (panel_ != nullptr) panel_->Image()->SetImage(image != nullptr ? image->Clone() : nullptr);
}

void TQXButtonActionLink::SetChecked(bool value) {
  if (auto* button = dynamic_cast<TQXCustomButton*>(Panel())) {
    // Sticky is set for an unchecked action too, and before SetDown, because SkinStateChanged
    // treats sticky buttons differently.
    button->SetSticky(true);
    button->SetDown(value);
  }
}

// --- TQXCustomImagePanel ---

TQXCustomImagePanel::TQXCustomImagePanel(TComponent* owner) : TQXCustomPanel(owner) {
  content_signal_ = new TSignal(this);
  image_signal_ = new TSignal(this);
  text_signal_ = new TSignal(this);
  image_ = std::make_unique<TQXImageContainer>();
  text_ = std::make_unique<TQXTextContainer>();
  // The handlers use both containers and the signals, so they are attached only once all of those
  // exist; the text setters below may already trigger them.
  image_->OnChange = [this](TObject*) { ContentChanged(image_.get()); };
  image_->OnImageChanged = [this](TObject*) { ImageChanged(); };
  text_->OnChange = [this](TObject*) { ContentChanged(text_.get()); };
  text_->OnEditEnd = [this](TObject*, uint8_t& flags) { EditDone(flags); };
  text_->SetFont(Font());
  text_->SetTextStyle({tsVertAlignCenter, tsHorizAlignCenter});
  text_->SetBorders({4, 0, 4, 0});
}

TQXCustomImagePanel::~TQXCustomImagePanel() {
  TControl::Destroying();
  // The link holds a pointer to the panel and the timer's callback captures it, so both go before
  // the containers.
  action_link_.reset();
  animation_timer_.reset();
  if (text_ != nullptr) {
    // With the handlers gone, cancelling the edit cannot reach EditDone or ContentChanged in a
    // panel that is being torn down.
    text_->OnChange = nullptr;
    text_->OnEditEnd = nullptr;
    if (text_->IsEditing()) text_->CancelEdit();
  }
  if (image_ != nullptr) {
    image_->OnChange = nullptr;
    image_->OnImageChanged = nullptr;
  }
  text_.reset();
  image_.reset();
}

void TQXCustomImagePanel::SetTextAlign(TIPTextAlign align) {
  text_align_ = align;
  UpdateRects();
  Invalidate();
}

void TQXCustomImagePanel::ContentChanged(TQXCustomContainer* container) {
  if (Destroying()) return;
  // The size is settled before the split, because the rectangles are cut from the inner rectangle.
  // The signal comes last, so listeners read rectangles that are already up to date.
  DoAutoSize();
  if (HandleAllocated()) ReapplySizeRules();
  UpdateRects();
  if (HandleAllocated()) InvalidateArea(container == image_.get() ? image_rect_ : text_rect_);
  (container == image_.get() ? content_signal_ : text_signal_)->Emit(0);
}

void TQXCustomImagePanel::ImageChanged() {
  if (Destroying()) return;
  // A new picture may be animated or still, so the timer is reconsidered before listeners hear of
  // the change.
  UpdateAnimation();
  image_signal_->Emit(0);
}

void TQXCustomImagePanel::UpdateRects() {
  const TRect in = GetInnerRect();
  image_rect_ = in;
  text_rect_ = in;
  // With only one part present, both rectangles stay equal to the whole inner rectangle and the
  // present part gets all the room.
  if (!AlwaysSplit && (image_->IsEmpty() || text_->IsEmpty())) return;
  const int32_t w = image_->GetPreferredSize(0, in.Bottom - in.Top).cx;
  // The alignment names the side of the text, so itaRight puts the picture on the left. In an
  // inner rectangle 0..100 with a picture 20 wide, the image gets 0..20 and the text 20..100. A
  // picture 150 wide is cut at 100 and leaves the text no width. Alignments other than left and
  // right keep both rectangles whole.
  if (text_align_ == itaRight) {
    image_rect_.Right = std::min(in.Left + w, in.Right);
    text_rect_.Left = image_rect_.Right;
  } else if (text_align_ == itaLeft) {
    image_rect_.Left = std::max(in.Right - w, in.Left);
    text_rect_.Right = image_rect_.Left;
  }
}

TSize TQXCustomImagePanel::MeasureImage() {
  if (image_->IsEmpty()) return {0, 0};
  const TRect in = GetInnerRect();
  // A picture that stands alone or is not fitted asks for its own size on both axes.
  if (text_->IsEmpty() || !(image_->Style() & (1u << icFit))) return image_->GetPreferredSize(0, 0);
  // A fitted picture beside text takes its width from the panel's height and reports 0 for the
  // height, so that it does not hold the panel at its current height. The case below does the same
  // with the axes swapped.
  if (text_align_ == itaLeft || text_align_ == itaRight) return {image_->GetPreferredSize(0, Height()).cx, 0};
  (void)in;
  return {0, image_->GetPreferredSize(Width(), 0).cy};
}

TSize TQXCustomImagePanel::GetContentExtent() {
  const bool both = !image_->IsEmpty() && !text_->IsEmpty();
  TSize image_size;
  {
    // The block ends before the text is measured, so the temporary style lasts only for
    // MeasureImage. Measuring must not count as a content change, hence the scope's detached
    // handler.
    TProportionalScope scope(image_.get(), both);
    image_size = MeasureImage();
  }
  TSize text_size{0, 0};
  if (!text_->IsEmpty()) {
    const TRect in = GetInnerRect();
    // The text is measured in what the picture leaves. The right edge never falls left of the left
    // one: an inner rectangle 0..100 with a picture 120 wide gives 120..120, not a negative width.
    const TRect r{in.Left + image_size.cx, in.Top, std::max(in.Right, in.Left + image_size.cx), in.Bottom};
    text_size = text_->GetPreferredSize(*Canvas(), r);
  }
  TSize combined;
  // Side by side, widths add and the larger height counts; stacked, it is the reverse. An image of
  // 20x16 with text of 60x14 gives 80x16 here and 60x30 in the other branch.
  if (text_align_ == itaLeft || text_align_ == itaRight)
    combined = {image_size.cx + text_size.cx, std::max(image_size.cy, text_size.cy)};
  else
    combined = {std::max(image_size.cx, text_size.cx), image_size.cy + text_size.cy};
  const TSize base = TQXCustomPanel::GetContentExtent();
  // The base class's extent is a lower bound on each axis.
  return {std::max(combined.cx, base.cx), std::max(combined.cy, base.cy)};
}

void TQXCustomImagePanel::PaintFrame(TCanvas& canvas) {
  TQXCustomPanel::PaintFrame(canvas);
  if (Destroying()) return;
  // The split is recomputed on each paint, so drawing does not depend on an earlier
  // ContentChanged.
  UpdateRects();
  const TRect clip = canvas.ClipRect();
  canvas.Brush()->SetStyle(bsClear);
  const bool disabled = (SkinState() & kSkinDisabled) != 0;
  if (Meets(image_rect_, clip)) {
    TProportionalScope scope(image_.get(), !text_->IsEmpty());
    // If the scope above is in effect, OnChange is already null and this saves that null. Locals
    // are destroyed in reverse order, so TRestore puts the null back first and the scope then
    // returns the real handler. Swapping the two declarations would break this.
    const TNotifyEvent saved = image_->OnChange;
    image_->OnChange = nullptr;
    struct TRestore {
      TQXImageContainer* image;
      const TNotifyEvent& saved;
      int32_t margin;
      ~TRestore() {
        // The margin is reset while the handler is still detached, also when drawing throws.
        image->SetMargin(margin);
        image->OnChange = saved;
      }
    } restore{image_.get(), saved, image_->Margin()};
    // These style bits are not restored afterwards; the translucent one is worked out again at
    // each paint of the image.
    SetStyleBit(image_.get(), icTranslucent, disabled);
    if (GetOption(poTransparent)) {
      SetStyleBit(image_.get(), icSelected, GetState(psHasFocus));
      // The zero margin holds for this drawing only; TRestore brings the real one back.
      image_->SetMargin(0);
    }
    image_->Draw(canvas, image_rect_);
  }
  if (Meets(text_rect_, clip)) {
    TFont* font = Font();
    const TColor old_colour = font->Color();
    auto saved = font->OnChange;
    if (disabled) {
      // The font belongs to the panel, so dimming its colour for one paint must not be reported as
      // a font change.
      font->OnChange = nullptr;
      font->SetColor(static_cast<TColor>(BlendColors(ColorToRGB(old_colour), ColorToRGB(Color()), 128)));
    }
    struct TRestore {
      TFont* font;
      TColor colour;
      decltype(font->OnChange)& saved;
      bool active;
      ~TRestore() {
        // An enabled panel never altered the font, so there is nothing to undo.
        if (!active) return;
        font->SetColor(colour);
        font->OnChange = std::move(saved);
      }
    } restore{font, old_colour, saved, disabled};
    text_->Draw(canvas, text_rect_);
  }
}

void TQXCustomImagePanel::UpdateAnimation() {
  // A hidden panel returns before the timer is touched, so an existing timer keeps its state.
  if (!Visible()) return;
  TQXImage* image = image_->Image();
  if (image == nullptr || image->IsEmpty() || !image->IsAnimated()) {
    animation_timer_.reset();
    return;
  }
  if (animation_timer_ == nullptr) {
    animation_timer_ = std::make_unique<TTimer>(nullptr);
    animation_timer_->SetOnTimer([this](TObject*) { AnimationTick(); });
  }
  // A rate below 1 counts as 1, which avoids division by zero, and the interval is at least 1 ms:
  // rate 25 gives 40 ms, rate 2000 would give 0 and becomes 1.
  const int32_t rate = std::max(image->GetAnimationRate(), 1);
  animation_timer_->SetInterval(static_cast<uint32_t>(std::max(1000 / rate, 1)));
  animation_timer_->SetEnabled(true);
}

void TQXCustomImagePanel::AnimationTick() {
  // The image is fetched anew at each tick, since it may have been replaced or removed after the
  // timer started.
  TQXImage* image = image_->Image();
  if (image == nullptr || image->IsEmpty()) return;
  image->Animate();
  Invalidate();
}

bool TQXCustomImagePanel::IsEditing() {
  // An edit counts whether it runs in the text container or in the overlay editor; without the
  // overlay hook only the first can be true.
  if (text_->IsEditing()) return true;
  return ImagePanelHooks().CaptionEditorEditing && ImagePanelHooks().CaptionEditorEditing(this);
}

bool TQXCustomImagePanel::StartTextEdit(uint8_t mode) {
  // starting_edit_ blocks re-entry: OnBeforeEdit or the focus change below may run code that asks
  // for an edit again. The guard clears it on every way out, including an exception.
  if (starting_edit_ || IsEditing() || !GetOption(poFocusable)) return false;
  starting_edit_ = true;
  struct TGuard {
    bool& flag;
    ~TGuard() { flag = false; }
  } guard{starting_edit_};
  if (OnBeforeEdit) OnBeforeEdit(this);
  bool started = false;
  if (mode == 1) {
    // Focus must come first, because FocusChanged accepts a running edit whenever the panel does
    // not have it.
    if (!Focused()) SetFocus();
    TTextOwnerInfo& info = text_->GetOwnerInfo();
    info.Canvas = Canvas();
    info.Window = Handle();
    // The editor asks for its rectangle through this callback, so a panel that is resized or
    // realigned during the edit supplies the current one.
    info.OnGetDrawRect = [this](TObject*, TRect& r) {
      UpdateRects();
      r = text_rect_;
    };
    text_->BeginEdit();
    if (SelectAllOnEdit) text_->SelectAll();
    // Success is read back from the container, so EditStarted runs only for an edit that is really
    // open.
    started = text_->IsEditing();
  } else if (mode == 2) {
    started = ImagePanelHooks().BeginCaptionEdit && ImagePanelHooks().BeginCaptionEdit(this, text_.get());
  }
  if (started) EditStarted();
  return started;
}

void TQXCustomImagePanel::EditDone(uint8_t& flags) {
  // The text is marked as modified before OnEditDone runs, so a handler that alters flags does not
  // affect the mark.
  if (flags & 2) text_->SetModifyFlags(static_cast<uint8_t>(text_->ModifyFlags() | kTextModifyText));
  if (OnEditDone) OnEditDone(this, flags);
}

void TQXCustomImagePanel::EditStarted() {
  if (OnEditStart) OnEditStart(this);
}

void TQXCustomImagePanel::EditorMessage(TMessage& m) {
  switch (m.Msg) {
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE: {
      TTextEditMessage em{m.Msg, m.WParam, m.LParam, {}, 0};
      // A key message carries its modifier data in LParam, a mouse message in WParam. WM_CHAR has
      // neither, so Shift stays empty for it.
      if (m.Msg == WM_KEYDOWN) em.Shift = KeyDataToShiftState(m.LParam);
      else if (m.Msg != WM_CHAR) em.Shift = KeysToShiftState(static_cast<uint32_t>(m.WParam));
      text_->HandleEditMessage(em);
      // WndProc reads this result: nonzero means the editor used the message and the panel does
      // not see it.
      m.Result = em.Result;
      break;
    }
    default:
      break;
  }
}

void TQXCustomImagePanel::FocusChanged() {
  TQXCustomPanel::FocusChanged();
  // Losing the focus keeps the typed text rather than discarding it, except during destruction.
  if (!Destroying() && !GetState(psHasFocus) && text_->IsEditing()) text_->AcceptEdit();
}

void TQXCustomImagePanel::WndProc(TMessage& m) {
  // text_ is null once the destructor has freed it, and messages may still arrive then.
  // CM_CHILDKEY is left to Dispatch, which decides which keys the editor keeps.
  if (text_ != nullptr && text_->IsEditing() && m.Msg != CM_CHILDKEY) {
    EditorMessage(m);
    if (m.Result != 0) return;
  }
  TQXCustomPanel::WndProc(m);
}

void TQXCustomImagePanel::Dispatch(TMessage& m) {
  if (m.Msg == CM_CHILDKEY && text_->IsEditing()) {
    const auto key = static_cast<uint16_t>(m.WParam);
    // Left and right stay with the editor in any text, up and down only in multi-line text. Other
    // keys, such as Tab, go on to the base class.
    const bool keep = key == VK_LEFT || key == VK_RIGHT ||
                      ((key == VK_UP || key == VK_DOWN) && text_->TextStyle().Contains(tsMultiline));
    if (keep) return;  // the editor gets it as a key, not the form as a focus move
  }
  TQXCustomPanel::Dispatch(m);
}

void TQXCustomImagePanel::KeyPress(char32_t& key) {
  TQXCustomPanel::KeyPress(key);
  // Control characters such as Backspace (8) do not open the editor, and neither does a key the
  // base class has set to 0.
  if (key <= 31 || EditMode == 0 || GetOption(poReadOnly)) return;
  // The character is copied before key is cleared, then sent again to the open editor; otherwise
  // the keystroke that started the edit would be lost.
  const char32_t ch = key;
  if (!StartTextEdit(EditMode)) return;
  key = 0;
  if (EditMode == 1)
    PostChar(ch);
  else if (ImagePanelHooks().PostToCaptionEditor)
    ImagePanelHooks().PostToCaptionEditor(ch);
}

void TQXCustomImagePanel::KeyDown(uint16_t& key, TShiftState shift) {
  if (key == VK_RETURN && NoShift(shift) && EditMode != 0 && !GetOption(poReadOnly) && !IsEditing()) {
    // Enter also produces a carriage return character after the key message. It is registered
    // before the edit starts so that it does not end up in the text, and cleared below if no edit
    // starts, so that a later one is not lost.
    text_->SwallowedChar = U'\r';
    if (StartTextEdit(EditMode)) {
      key = 0;
      return;
    }
    text_->SwallowedChar = 0;
  }
  TQXCustomPanel::KeyDown(key, shift);
}

void TQXCustomImagePanel::DoDblClick(const TClickInfo& info) {
  TQXCustomPanel::DoDblClick(info);
  if (EditMode != 0 && !GetOption(poReadOnly)) StartTextEdit(EditMode);
}

void TQXCustomImagePanel::SaveToRecord(TObjMaker& record) {
  TQXCustomPanel::SaveToRecord(record);
  TComponentSaver saver(record);
  // A container that returns no cell writes no value.
  if (PersistedParts & 2)
    if (PCell cell = text_->SaveToCell()) saver.WriteValue("Text", cell);
  if (PersistedParts & 1)
    if (PCell cell = image_->SaveToCell()) saver.WriteValue("Image", cell);
}

void TQXCustomImagePanel::LoadFromRecord(TObjMaker& record) {
  TComponentSaver saver(record);
  // A value missing from the record leaves that container as it is. The contents are loaded before
  // the base class, so its loading runs with them in place.
  if (PersistedParts & 2)
    if (PCell cell = saver.ReadValue("Text")) text_->LoadFromCell(cell);
  if (PersistedParts & 1)
    if (PCell cell = saver.ReadValue("Image")) image_->LoadFromCell(cell);
  TQXCustomPanel::LoadFromRecord(record);
}

TBasicAction* TQXCustomImagePanel::Action() const { return action_link_ != nullptr ? action_link_->Action() : nullptr; }

void TQXCustomImagePanel::SetAction(TBasicAction* action) {
  if (action == nullptr) {
    // Unbinding drops only the link; the caption, hint and image already copied stay on the panel.
    action_link_.reset();
    return;
  }
  // One link is created through the virtual factory and reused for later actions. ActionChange
  // then copies the action's current values.
  if (action_link_ == nullptr) action_link_ = CreateActionLink();
  action_link_->SetAction(action);
  ActionChange(action);
}

std::unique_ptr<TQXActionLink> TQXCustomImagePanel::CreateActionLink() { return std::make_unique<TQXActionLink>(this); }

void TQXCustomImagePanel::ActionChange(TBasicAction* action) {
  auto* custom = dynamic_cast<TCustomAction*>(action);
  // Only a TCustomAction has these properties; other actions are bound without changing the panel.
  // The image name needs the narrower TQXCustomAction.
  if (custom == nullptr) return;
  SetCaption(custom->Caption());
  text_->SetText(custom->Caption());
  SetHint(custom->Hint());
  SetShowHint(!custom->Hint().empty());
  if (auto* qx_action = dynamic_cast<TQXCustomAction*>(action)) image_->SetImageName(qx_action->ImageName());
  SetEnabled(custom->Enabled());
}

// --- TQXImagePanel ---

void TQXImagePanel::DeclareProperties(TPropertyDeclarer<TQXImagePanel>& d) {
  d.Enumeration("Frame", &TQXImagePanel::Frame, &TQXImagePanel::SetFrame,
                {"fsSolid", "fsDot", "fsDash", "fsLongDash", "fsDashDot", "fsRaised", "fsSunken"}, fsSolid);
  d.Integer("FrameColor1", &TQXImagePanel::FrameColor1, &TQXImagePanel::SetFrameColor1, 0);
  d.Integer("FrameColor2", &TQXImagePanel::FrameColor2, &TQXImagePanel::SetFrameColor2, 0xFFFFFF);
  d.Integer("FrameWidth", &TQXImagePanel::FrameWidth, &TQXImagePanel::SetFrameWidth, 0);
  d.Set("Sides", &TQXImagePanel::Sides, &TQXImagePanel::SetSides, {"fsLeft", "fsTop", "fsRight", "fsBottom"},
        kAllSides.Bits());
  // The names stand in the order of TIPTextAlign, and the default equals the initial value of
  // text_align_; a change to either has to be made in both places.
  d.Enumeration("TextAlign", &TQXImagePanel::TextAlign, &TQXImagePanel::SetTextAlign,
                {"itaLeft", "itaTop", "itaRight", "itaBottom"}, itaRight);
  // Image and Text have no setter because the panel owns its containers: their properties can
  // change, but the objects cannot be replaced.
  d.Class("Image", &TQXImagePanel::Image, nullptr);
  d.Class("Text", &TQXImagePanel::Text, nullptr);
  d.Boolean("Transparent", &TQXImagePanel::Transparent, &TQXImagePanel::SetTransparent, false);
  d.Method("OnMouseDown", [](const TQXImagePanel& p) { return p.OnMouseDown; },
           [](TQXImagePanel& p, const TMouseEvent& e) { p.OnMouseDown = e; });
  d.Method("OnMouseMove", [](const TQXImagePanel& p) { return p.OnMouseMove; },
           [](TQXImagePanel& p, const TMouseMoveEvent& e) { p.OnMouseMove = e; });
  d.Method("OnMouseUp", [](const TQXImagePanel& p) { return p.OnMouseUp; },
           [](TQXImagePanel& p, const TMouseEvent& e) { p.OnMouseUp = e; });
  d.Class("Font", &TQXImagePanel::Font, &TQXImagePanel::SetFont);
}

// --- TQXLabel ---

TQXLabel::TQXLabel(TComponent* owner) : TQXImagePanel(owner) {
  // Adds to the existing style instead of replacing it, so the centring set by the base
  // constructor remains.
  TTextStyle style = Text()->TextStyle();
  style.Include(tsMultiline);
  style.Include(tsWordWrap);
  Text()->SetTextStyle(style);
}

// --- TQXCustomButton ---

TQXCustomButton::TQXCustomButton(TComponent* owner) : TQXCustomImagePanel(owner) {
  SetSkinKind(2);
  SetFrame(fsSolid);
  SetFrameWidth(0);
  Image()->SetMargin(1);
  SetDoubleBuffered(true);
  Cursor()->SetName("hand");
  // The bits are added to the options the base class has already set. poFocusable is also a
  // condition for StartTextEdit.
  SetOptions(Options() | (1u << poHotTrack) | (1u << poFullRepaint) | (1u << poFocusable));
  SetColor(static_cast<TColor>(14737632));
  SetTabStop(true);
}

TQXCustomButton::~TQXCustomButton() {
  TControl::Destroying();
  // The timer's callback captures the button, so it must not outlive it.
  repeat_timer_.reset();
}

void TQXCustomButton::SetDown(bool value) {
  // Setting the same value again does not repeat OnDownChanged.
  if (down_ == value) return;
  // down_ changes before the skin state because SkinStateChanged reads it.
  down_ = value;
  SetSkinState(value ? SkinState() | kSkinSelected : SkinState() & static_cast<uint8_t>(~kSkinSelected));
  if (OnDownChanged) OnDownChanged(this);
}

void TQXCustomButton::SetFlat(bool value) {
  if (flat_ == value) return;
  flat_ = value;
  UpdateSkinKind();
}

void TQXCustomButton::SetParent(TWinControl* parent) {
  TQXCustomImagePanel::SetParent(parent);
  // Joining a group turns sticky on; leaving it does not turn it off again.
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(parent); panel != nullptr && panel->GetOption(poButtonGroup))
    sticky_ = true;
}

// A flat button has kind 0 at rest and takes kind 2 while hot, like an ordinary one.
void TQXCustomButton::UpdateSkinKind() { SetSkinKind(flat_ && !(SkinState() & kSkinHot) ? 0 : 2); }

void TQXCustomButton::Press() {
  if (GetOption(poReadOnly)) return;
  // In a group a press only selects: pressing the down button leaves it down, and auto-repeat is
  // not started.
  if (auto* parent = dynamic_cast<TQXCustomPanel*>(Parent()); parent != nullptr && parent->GetOption(poButtonGroup)) {
    SelectDownButton(parent, this);
    return;
  }
  // A sticky button toggles, any other goes down until it is released.
  SetDown(sticky_ ? !down_ : true);
  if (AutoRepeat) {
    repeat_timer_ = std::make_unique<TTimer>(nullptr);
    repeat_timer_->SetInterval(250);
    repeat_timer_->SetOnTimer([this](TObject*) { RepeatTick(); });
  }
}

void TQXCustomButton::RepeatTick() {
  if (repeat_timer_ == nullptr) return;
  // The longer first delay applies once: with the default interval, clicks come after 250, 300 and
  // 350 ms. They reuse the click_info_ stored by MouseDown.
  repeat_timer_->SetInterval(RepeatInterval);
  DoClick(click_info_);
}

void TQXCustomButton::DoClick(const TClickInfo& info) {
  TQXCustomImagePanel::DoClick(info);
  // Checked after the base class has handled the click, because a handler may have changed the
  // modal result or begun destroying the button. 0 means the button closes nothing.
  if (modal_result_ == 0 || Destroying()) return;
  if (auto* form = dynamic_cast<TQXCustomForm*>(FindParentForm(this))) form->SetModalResult(modal_result_);
}

TRect TQXCustomButton::GetInnerRect() {
  if (flat_) return GetClientRect();
  return TQXCustomImagePanel::GetInnerRect();
}

std::unique_ptr<TQXActionLink> TQXCustomButton::CreateActionLink() {
  return std::make_unique<TQXButtonActionLink>(this);
}

void TQXCustomButton::ActionChange(TBasicAction* action) {
  TQXCustomImagePanel::ActionChange(action);
  // An unchecked action leaves the sticky and down state alone.
  if (auto* custom = dynamic_cast<TCustomAction*>(action); custom != nullptr && custom->Checked()) {
    sticky_ = true;
    SetDown(true);
  }
}

bool TQXCustomButton::PointerInside() {
  // Uses the position of the last message, converted to client coordinates; without a window or a
  // position the pointer counts as outside.
  TPoint p;
  if (!HandleAllocated() || !GetMessagePos(p)) return false;
  p = ScreenToClient(p);
  const TRect r = GetClientRect();
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

void TQXCustomButton::SkinStateChanged(uint8_t changed) {
  if (changed & kSkinHot) UpdateSkinKind();
  if (sticky_) {
    const uint8_t s = SkinState();
    // A sticky button that is down keeps the hot look even without the pointer. This return and
    // the next rely on the nested SetSkinState coming back here with the corrected state to do the
    // rest, so the base class is not called for the intermediate one.
    if (down_ && !(s & kSkinHot)) {
      SetSkinState(s | kSkinHot);
      return;
    }
    // Drops the hot look of a button that went up while the pointer was elsewhere. Example:
    // pressing button B of a group raises A, whose selected bit changes with the pointer over B,
    // so A stops looking hot.
    if (!down_ && (s & kSkinHot) && (changed & kSkinSelected) && !PointerInside()) {
      SetSkinState(s & static_cast<uint8_t>(~kSkinHot));
      return;
    }
  }
  const uint8_t s = SkinState();
  if (Image() != nullptr) {
    const TNotifyEvent saved = Image()->OnChange;
    // Pressed and hot are looks, not content, so they must not trigger resizing through
    // ContentChanged.
    Image()->OnChange = nullptr;
    SetStyleBit(Image(), icPressed, (s & kSkinSelected) != 0);
    SetStyleBit(Image(), icHot, (s & kSkinHot) != 0);
    Image()->OnChange = saved;
  }
  if (Text() != nullptr) {
    TTextStyle style = Text()->TextStyle();
    if (s & kSkinSelected) style.Include(tsActive);
    else style.Exclude(tsActive);
    Text()->SetTextStyle(style);
  }
  TQXCustomImagePanel::SkinStateChanged(changed);
}

void TQXCustomButton::OptionsChanged(uint32_t changed) {
  TQXCustomImagePanel::OptionsChanged(changed);
  // The cursor is touched only when the read-only bit changes, so another cursor name survives
  // other option changes.
  if (changed & (1u << poReadOnly)) Cursor()->SetName(GetOption(poReadOnly) ? "arrow" : "hand");
}

void TQXCustomButton::KeyDown(uint16_t& key, TShiftState shift) {
  if (Enabled() && NoShift(shift)) {
    if (key == VK_SPACE) {
      // Space only presses here; the click follows in KeyUp, as with the mouse.
      Press();
      key = 0;
      return;
    }
    // Enter clicks at once without the down state. Clearing key and returning also means an
    // enabled button does not open its caption editor on a plain Enter.
    if (key == VK_RETURN) {
      TClickInfo info;
      info.Panel = this;
      DoClick(info);
      key = 0;
      return;
    }
  }
  TQXCustomImagePanel::KeyDown(key, shift);
}

void TQXCustomButton::KeyUp(uint16_t& key, TShiftState shift) {
  if (Enabled() && key == VK_SPACE) {
    // The button goes up before the click, so click handlers see it released; a sticky one keeps
    // what Press gave it.
    if (!sticky_) SetDown(false);
    TClickInfo info;
    info.Panel = this;
    info.Shift = shift;
    DoClick(info);
    key = 0;
    return;
  }
  TQXCustomImagePanel::KeyUp(key, shift);
}

void TQXCustomButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    // Filled before Press, because the repeat timer started there clicks with this data.
    click_info_ = {};
    click_info_.Panel = this;
    click_info_.Button = button;
    click_info_.Shift = shift;
    click_info_.Point = {x, y};
    click_info_.ScreenPoint = ClientToScreen({x, y});
    Press();
  }
  TQXCustomImagePanel::MouseDown(button, shift, x, y);
}

void TQXCustomButton::MouseMove(TShiftState shift, int x, int y) {
  TQXCustomImagePanel::MouseMove(shift, x, y);
  if (GetState(psLeftDown) && TrackMouse && !sticky_ && down_) {
    const TRect r = GetClientRect();
    const bool inside = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
    // Only the skin bit follows the pointer. down_ stays true, so moving back inside restores the
    // look and OnDownChanged does not fire.
    SetSkinState(inside ? SkinState() | kSkinSelected : SkinState() & static_cast<uint8_t>(~kSkinSelected));
  }
}

void TQXCustomButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // Releasing any mouse button ends auto-repeat.
  repeat_timer_.reset();
  if (button == mbLeft && !sticky_) {
    // Written directly rather than through SetDown, so a normal release does not raise
    // OnDownChanged.
    down_ = false;
    SetSkinState(SkinState() & static_cast<uint8_t>(~kSkinSelected));
  }
  TQXCustomImagePanel::MouseUp(button, shift, x, y);
}

void TQXCustomButton::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_CAPTURECHANGED:
      TQXCustomImagePanel::Dispatch(m);
      // Raises a button that loses the mouse capture without a MouseUp. After a normal release
      // down_ is already false and SetDown does nothing.
      if (!sticky_) SetDown(false);
      return;
    case WM_QX_DRAGOVER:
      m.Result = 1;
      return;
    default:
      TQXCustomImagePanel::Dispatch(m);
      return;
  }
}

// --- button groups ---

TQXCustomButton* FindDownButton(TWinControl* container) {
  for (int i = 0; i < container->ControlCount(); ++i)
    if (auto* button = dynamic_cast<TQXCustomButton*>(container->Controls(i)); button != nullptr && button->Down())
      return button;
  return nullptr;
}

void SelectDownButton(TWinControl* container, TQXCustomButton* button) {
  TQXCustomButton* old = FindDownButton(container);
  // Also ends here when nothing is down and null is asked for, so DownButtonChanged does not run
  // without a change.
  if (old == button) return;
  // The old button goes up before the new one goes down, so OnDownChanged handlers do not find two
  // down.
  if (old != nullptr) old->SetDown(false);
  if (button != nullptr) button->SetDown(true);
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(container)) panel->DownButtonChanged();
}

int32_t GetDownButtonIndex(TWinControl* container) {
  int32_t n = 0;
  for (int i = 0; i < container->ControlCount(); ++i) {
    auto* button = dynamic_cast<TQXCustomButton*>(container->Controls(i));
    // Other children are skipped without counting: in the order label, button, down button the
    // answer is 1.
    if (button == nullptr) continue;
    if (button->Down()) return n;
    ++n;
  }
  return -1;
}

void SetDownButtonIndex(TWinControl* container, int32_t index) {
  int32_t n = 0;
  for (int i = 0; i < container->ControlCount(); ++i) {
    auto* button = dynamic_cast<TQXCustomButton*>(container->Controls(i));
    if (button == nullptr) continue;
    // The position is compared before it is advanced, so counting starts at 0. An index that
    // matches no button, including -1, leaves the current selection as it is.
    if (n++ == index) {
      SelectDownButton(container, button);
      return;
    }
  }
}

// --- unit ---

void ImagePanelsInitialize() {
  PanelHooks().ActionClick = [](TQXCustomPanel* panel, bool execute) {
    auto* image_panel = dynamic_cast<TQXCustomImagePanel*>(panel);
    // A call with execute false runs nothing, as does a panel without an action.
    if (image_panel == nullptr || !execute) return;
    // The narrower type is tried first because only it can be told which panel was clicked.
    if (auto* action = dynamic_cast<TQXCustomAction*>(image_panel->Action()))
      action->ExecuteFor(panel);
    else if (TBasicAction* basic = image_panel->Action())
      basic->Execute();
  };
}

// Clears the hook, so later clicks no longer reach this code.
void ImagePanelsFinalize() { PanelHooks().ActionClick = nullptr; }

}  // namespace qx
