// The small standard controls: check box and radio button, group box, spacer (a plain gap or a
// draggable splitter between two layout items), caption panel (a panel under a form-style caption
// strip), progress bar, memo and split button. Each is a thin descendant of the panel base or the
// image panel; what sets it apart is told at its class.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/core/image_panel.h"
#include "controls/core/internal_form.h"
#include "controls/core/scroll_panel.h"
#include "controls/widgets/edit.h"

namespace qx {

// A button showing frame 1 (checked) or 0 of its picture. A left or keyboard click toggles Checked
// unless the box is read-only or the change is refused.
class TQXCustomCheckBox : public TQXCustomButton {
  QX_CLASS(TQXCustomCheckBox, TQXCustomButton)

public:
  explicit TQXCustomCheckBox(TComponent* owner);
  bool Checked() const { return checked_; }
  virtual void SetChecked(bool value);
  TNotifyEvent OnChange;

  void DoClick(const TClickInfo& info) override;
  // The frame is drawn in the box's own colour: only its state shading shows.
  void PaintFrame(TCanvas& canvas) override;
  // The box keeps skin kind 0 whatever its hot or flat state.
  void UpdateSkinKind() override {}

protected:
  // Whether a click may toggle the box; false also suppresses the click event.
  virtual bool AllowChange() { return true; }

private:
  bool checked_ = false;
};

class TQXCheckBox : public TQXCustomCheckBox {
  QX_CLASS(TQXCheckBox, TQXCustomCheckBox)

public:
  explicit TQXCheckBox(TComponent* owner);
  std::function<void(TObject* sender, bool& allow)> OnChanging;

protected:
  bool AllowChange() override;
};

// Checking one unchecks every other radio button of the same parent; any mouse button checks.
class TQXRadioButton : public TQXCustomCheckBox {
  QX_CLASS(TQXRadioButton, TQXCustomCheckBox)

public:
  explicit TQXRadioButton(TComponent* owner);
  void SetChecked(bool value) override;
  void DoClick(const TClickInfo& info) override;
};

// A frame with a caption; a collapsible box toggles Expanded by a left click on its caption. A
// caption in the word-wrap style keeps the box no wider than its longest word and wraps at the
// box's width.
class TQXGroupBox : public TQXCustomPanel {
  QX_CLASS(TQXGroupBox, TQXCustomPanel)

public:
  explicit TQXGroupBox(TComponent* owner);
  ~TQXGroupBox() override;
  TQXTextContainer* CaptionText() const { return caption_.get(); }
  bool Collapsible = false;
  bool Expanded() const { return expanded_; }
  void SetExpanded(bool value);
  // Skin kind 11 (light) or 10.
  void SetLightStyle(bool value);

  TRect GetInnerRect() override;
  TSize GetContentExtent() override;
  void PaintFrame(TCanvas& canvas) override;
  void DoClick(const TClickInfo& info) override;

private:
  TSize CaptionExtent();
  TRect CaptionRect();

  std::unique_ptr<TQXTextContainer> caption_;
  bool expanded_ = false;
  uint8_t saved_vert_size_mode_ = 0;
};

// Style 0: a plain gap; any other style: a splitter that shares the room of its two neighbours in
// the layout by dragging. Visible only between two visible items of its layout.
class TQXSpacer : public TQXCustomPanel {
  QX_CLASS(TQXSpacer, TQXCustomPanel)

public:
  explicit TQXSpacer(TComponent* owner);
  uint8_t Style() const { return style_; }
  void SetStyle(uint8_t style);
  bool Dragging() const { return dragging_; }

  // Percent of the previous item in the pair (0 first, 100 last in the layout); these raise
  // "Не в лайауте!" outside a layout.
  float GetPosition() const;
  void SetPosition(float percent);
  // Hundredths of a percent, 0 to 10000.
  int32_t GetPositionInt() const;
  void SetPositionInt(int32_t hundredths);

  void LayoutChanged() override;

protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  void ApplyStyle();
  void UpdateOrientation();
  void UpdateVisibility();
  bool Horizontal() const;

  uint8_t style_ = 0;
  bool dragging_ = false;
  bool updating_ = false;
  TPoint drag_start_{};
  int32_t prev_start_ = 0;
  int32_t next_start_ = 0;
};

// A panel under a caption strip; controls added to it go to its client panel below the strip.
class TQXCaptionPanel : public TQXCustomPanel {
  QX_CLASS(TQXCaptionPanel, TQXCustomPanel)

public:
  explicit TQXCaptionPanel(TComponent* owner);
  TQXFormHeader* Header() const { return header_; }
  TQXClientPanel* ClientPanel() const { return client_; }
  std::string GetCaption() const;
  TWinControl* GetChildHost() override { return client_; }
  void SkinStateChanged(uint8_t changed) override;

private:
  TQXFormHeader* header_ = nullptr;
  TQXClientPanel* client_ = nullptr;
};

// Text modes: 0 none, 1 percent, 2 position, 3 none with a swinging block (the position drives the
// swing). A mode above 3 is refused with "case".
class TQXProgressBar : public TQXCustomImagePanel {
  QX_CLASS(TQXProgressBar, TQXCustomImagePanel)

public:
  explicit TQXProgressBar(TComponent* owner);
  int32_t Position() const { return position_; }
  void SetPosition(int32_t value);
  int32_t Max() const { return max_; }
  void SetMax(int32_t value);
  uint8_t TextMode() const { return text_mode_; }
  void SetTextMode(uint8_t value);
  uint8_t Orientation() const { return orientation_; }
  void SetOrientation(uint8_t value);
  TColor BarColor = static_cast<TColor>(14706728);
  int32_t FilledSize() const { return filled_size_; }

  // The part of the inner rectangle drawn as the bar.
  TRect GetBarRect();
  void UpdateBar();
  void PaintFrame(TCanvas& canvas) override;

private:
  int32_t position_ = 0;
  int32_t max_ = 10;
  uint8_t text_mode_ = 1;
  int32_t filled_size_ = 0;
  uint8_t orientation_ = 0;
};

// A multi-line, wrapping edit that stretches vertically.
class TQXMemo : public TQXEdit {
  QX_CLASS(TQXMemo, TQXEdit)

public:
  explicit TQXMemo(TComponent* owner);
};

// A button with a drop button in a square at its right.
class TQXSplittedButton : public TQXButton {
  QX_CLASS(TQXSplittedButton, TQXButton)

public:
  explicit TQXSplittedButton(TComponent* owner);
  TQXButton* DropButton() const { return drop_button_; }
  TRect GetInnerRect() override;

protected:
  void AlignControls(TControl* control, TRect& rect) override;

private:
  TQXButton* drop_button_ = nullptr;
};

}  // namespace qx
