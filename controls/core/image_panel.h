// Image panels, labels and buttons. TQXCustomImagePanel shows an image container and a text
// container side by side (the base of labels, buttons, edits, tabs and most widgets): it splits its
// inner rectangle between them, measures its content from both, paints both, animates an animated
// picture and edits its caption in place. TQXCustomButton adds pressing, the down state, sticky
// (toggle) buttons, auto-repeat, a modal result for the internal form around it, the flat look and
// actions.
//
// Auto-repeat: a press starts a timer of 250 ms; each tick sets the interval to the repeat interval
// (50 ms by default) and clicks again, until the mouse button is released.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/core/actions.h"
#include "controls/core/image_container.h"
#include "controls/core/panel.h"
#include "controls/core/text_container.h"
#include "platform/ui/timers.h"

namespace qx {

enum TIPTextAlign : uint8_t { itaLeft, itaTop, itaRight, itaBottom };

class TQXCustomImagePanel;

// The link of image panels to an action: caption, hint, enabled, visible and image follow it.
class TQXActionLink : public TQXCustomActionLink {
  QX_CLASS(TQXActionLink, TQXCustomActionLink)

public:
  explicit TQXActionLink(TObject* client);
  void SetCaption(const std::string& value) override;
  void SetHint(const std::string& value) override;
  void SetEnabled(bool value) override;
  void SetVisible(bool value) override;
  void SetImageName(const std::string& address) override;
  void SetImage(TQXImage* image) override;

protected:
  TQXCustomImagePanel* Panel() const { return panel_; }

private:
  TQXCustomImagePanel* panel_;
};

// A checked action makes its button sticky and down.
class TQXButtonActionLink : public TQXActionLink {
  QX_CLASS(TQXButtonActionLink, TQXActionLink)

public:
  using TQXActionLink::TQXActionLink;
  void SetChecked(bool value) override;
};

// Starts the overlay caption editor over a panel for its text container; answers whether editing
// started. Installed by the caption editor's unit; without it edit mode 2 starts nothing.
struct TImagePanelHooks {
  std::function<bool(TQXCustomImagePanel* panel, TQXTextContainer* text)> BeginCaptionEdit;
  std::function<bool(TQXCustomImagePanel* panel)> CaptionEditorEditing;
  std::function<void(char32_t ch)> PostToCaptionEditor;
};
TImagePanelHooks& ImagePanelHooks();

class TQXCustomImagePanel : public TQXCustomPanel {
  QX_CLASS(TQXCustomImagePanel, TQXCustomPanel)

public:
  explicit TQXCustomImagePanel(TComponent* owner);
  ~TQXCustomImagePanel() override;

  TQXImageContainer* Image() const { return image_.get(); }
  TQXTextContainer* Text() const { return text_.get(); }
  TIPTextAlign TextAlign() const { return text_align_; }
  void SetTextAlign(TIPTextAlign align);
  // Bit 0: the image is saved and loaded, bit 1: the text.
  uint8_t PersistedParts = 3;
  // 0 none, 1 the text container edits inside the panel, 2 the overlay caption editor.
  uint8_t EditMode = 0;
  bool SelectAllOnEdit = true;
  // The image strip is kept even when the image or the text is empty.
  bool AlwaysSplit = false;

  const TRect& ImageRect() const { return image_rect_; }
  const TRect& TextRect() const { return text_rect_; }
  TSignal* ContentSignal() const { return content_signal_; }
  TSignal* ImageSignal() const { return image_signal_; }
  TSignal* TextSignal() const { return text_signal_; }
  TTimer* AnimationTimer() const { return animation_timer_.get(); }

  void ContentChanged(TQXCustomContainer* container);
  void ImageChanged();
  void UpdateRects();
  void UpdateAnimation();
  bool StartTextEdit(uint8_t mode);
  bool IsEditing();

  // The action bound to the panel (nil: none); the panel follows its properties.
  TBasicAction* Action() const;
  void SetAction(TBasicAction* action);

  // --- virtual operations ---
  virtual void EditDone(uint8_t& flags);
  virtual void EditStarted();
  virtual void EditorMessage(TMessage& message);
  virtual void ActionChange(TBasicAction* action);

  TSize GetContentExtent() override;
  void PaintFrame(TCanvas& canvas) override;
  void SaveToRecord(TObjMaker& record) override;
  void LoadFromRecord(TObjMaker& record) override;
  void FocusChanged() override;
  void WndProc(TMessage& message) override;
  void Dispatch(TMessage& message) override;

  std::function<void(TObject* sender, uint8_t& flags)> OnEditDone;
  TNotifyEvent OnEditStart;
  TNotifyEvent OnBeforeEdit;

protected:
  virtual std::unique_ptr<TQXActionLink> CreateActionLink();
  void KeyPress(char32_t& key) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void DoDblClick(const TClickInfo& info) override;

private:
  // The image's size for the current content (Algorithms: content size).
  TSize MeasureImage();
  void AnimationTick();

  std::unique_ptr<TQXImageContainer> image_;
  std::unique_ptr<TQXTextContainer> text_;
  TRect image_rect_{};
  TRect text_rect_{};
  TIPTextAlign text_align_ = itaRight;
  std::unique_ptr<TTimer> animation_timer_;
  bool starting_edit_ = false;
  TSignal* content_signal_ = nullptr;
  TSignal* image_signal_ = nullptr;
  TSignal* text_signal_ = nullptr;
  std::unique_ptr<TQXActionLink> action_link_;
};

class TQXImagePanel : public TQXCustomImagePanel {
  QX_CLASS(TQXImagePanel, TQXCustomImagePanel)

public:
  explicit TQXImagePanel(TComponent* owner) : TQXCustomImagePanel(owner) {}
  // Published: Frame, FrameColor1, FrameColor2, FrameWidth, Sides, TextAlign, Image, Text,
  // Transparent, OnMouseDown, OnMouseMove, OnMouseUp, Font.
  static void DeclareProperties(TPropertyDeclarer<TQXImagePanel>& d);
};

// Multi-line, wrapped text.
class TQXLabel : public TQXImagePanel {
  QX_CLASS(TQXLabel, TQXImagePanel)

public:
  explicit TQXLabel(TComponent* owner);
};

// A label used as a plain client panel.
class TQXPanel : public TQXLabel {
  QX_CLASS(TQXPanel, TQXLabel)

public:
  explicit TQXPanel(TComponent* owner) : TQXLabel(owner) {}
};

class TQXCustomButton : public TQXCustomImagePanel {
  QX_CLASS(TQXCustomButton, TQXCustomImagePanel)

public:
  explicit TQXCustomButton(TComponent* owner);
  ~TQXCustomButton() override;

  bool Down() const { return down_; }
  void SetDown(bool value);
  // While the mouse button is held, the down look follows whether the pointer is inside.
  bool TrackMouse = true;
  bool Sticky() const { return sticky_; }
  void SetSticky(bool value) { sticky_ = value; }
  int32_t ModalResult() const { return modal_result_; }
  void SetModalResult(int32_t value) { modal_result_ = value; }
  bool Flat() const { return flat_; }
  void SetFlat(bool value);
  uint32_t RepeatInterval = 50;
  bool AutoRepeat = false;
  TTimer* RepeatTimer() const { return repeat_timer_.get(); }

  virtual void Press();
  virtual void UpdateSkinKind();

  void DoClick(const TClickInfo& info) override;
  TRect GetInnerRect() override;
  void ActionChange(TBasicAction* action) override;
  void SkinStateChanged(uint8_t changed) override;
  void OptionsChanged(uint32_t changed) override;
  void Dispatch(TMessage& message) override;
  // A button put into a button group becomes sticky.
  void SetParent(TWinControl* parent) override;

  TNotifyEvent OnDownChanged;

protected:
  std::unique_ptr<TQXActionLink> CreateActionLink() override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyUp(uint16_t& key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  void RepeatTick();
  bool PointerInside();

  bool down_ = false;
  bool sticky_ = false;
  int32_t modal_result_ = 0;
  bool flat_ = false;
  std::unique_ptr<TTimer> repeat_timer_;
  TClickInfo click_info_;
};

class TQXButton : public TQXCustomButton {
  QX_CLASS(TQXButton, TQXCustomButton)

public:
  explicit TQXButton(TComponent* owner) : TQXCustomButton(owner) {}
};

// The thumb of a scroll bar: a button that asks for no space of its own.
class TQXThumbButton : public TQXButton {
  QX_CLASS(TQXThumbButton, TQXButton)

public:
  explicit TQXThumbButton(TComponent* owner) : TQXButton(owner) {}
  TSize GetContentExtent() override { return {0, 0}; }
};

// Button groups (a container with poButtonGroup): the down button is the first button child that is
// down. Selecting another one puts the old one up and the new one (nil: none) down, then runs the
// container's DownButtonChanged; nothing changes when it is the down button already.
TQXCustomButton* FindDownButton(TWinControl* container);
void SelectDownButton(TWinControl* container, TQXCustomButton* button);
// The position of the down button among the button children (only buttons counted), -1 when none
// is down.
int32_t GetDownButtonIndex(TWinControl* container);
// The button child at that position (only buttons counted) becomes the down button.
void SetDownButtonIndex(TWinControl* container, int32_t index);

// The unit's start-up: a click on a panel bound to an action runs the action for the panel.
void ImagePanelsInitialize();
void ImagePanelsFinalize();

}  // namespace qx
