// Internal forms. Every form, dialog and tool window of the system is a panel living inside another
// panel (normally the desktop panel of the main window), not a top-level window. TQXCustomForm
// keeps an active state with its own focused control, a placement rule applied when it is shown, a
// modal loop, a modal result, close handling, shortcuts, maximizing inside its parent and
// persistence. TQXForm adds the window dress: a raised frame, a header with icon, caption texts and
// close/maximize/minimize buttons, and a client panel. TQXSimpleForm is a frameless form with an
// on-demand caption and icon (the base of the desktop panel).
//
// Modal loops. ShowModal raises the disabled count of every sibling panel by one for the time of
// its loop (the siblings ignore the mouse and show the disabled look) and lowers it again however
// the loop ends; a sibling freed meanwhile leaves the list through its destroy handler. It never
// uses the window system's modality, which would block the whole main window.
//
// Placement rules: 0 none, 1 screen centre, 2 parent centre, 3 at the mouse cursor, 4 own position,
// 5 at the target. Rules 3 to 5 fit the form into the parent's client: past the right (bottom) edge
// it opens to the left of (above) the point; then the left (top) edge and afterwards the right
// (bottom) edge bound it, so the right edge wins for a form wider than its parent.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/actions.h"
#include "controls/core/image_panel.h"

namespace qx {

// Behaviour flag bits.
constexpr uint8_t kFormNoListFront = 1;     // the form manager never moves the form to the front
constexpr uint8_t kFormKeyPreview = 2;      // the form's key handling sees its child panels' keys
constexpr uint8_t kFormNoZFront = 4;        // activation does not bring it to the front of its siblings
constexpr uint8_t kFormEscapeCloses = 8;    // Escape closes the form with modal result 2

// State flag bits.
constexpr uint8_t kFormModal = 1;
constexpr uint8_t kFormMaximized = 2;
constexpr uint8_t kFormShownOnce = 4;

// Modal result of Apply: runs ModalResultChanging and never stays.
constexpr int32_t kModalApply = 20;

struct TFormNormalState {
  TRect Bounds{};
  TFrameStyle Frame = fsSolid;
  int32_t FrameWidth = 0;
};

class TQXCustomForm : public TQXCustomPanel {
  QX_CLASS(TQXCustomForm, TQXCustomPanel)

public:
  explicit TQXCustomForm(TComponent* owner);
  ~TQXCustomForm() override;

  TWinControl* FocusedControl() const { return focused_control_; }
  bool Active() const { return active_; }
  uint8_t Position() const { return position_; }
  void SetPosition(uint8_t rule);
  uint8_t Behaviour = 0;
  uint8_t StateFlags() const { return state_flags_; }
  bool Modal() const { return state_flags_ & kFormModal; }
  bool Maximized() const { return state_flags_ & kFormMaximized; }
  int32_t ModalResult() const { return modal_result_; }
  void SetModalResult(int32_t value);
  TObject* Target() const { return target_; }
  void SetTarget(TObject* target);
  // The sibling panels the running modal loop (or a window blocking like one) disabled.
  const std::vector<TQXCustomPanel*>& ModalSiblings() const { return modal_siblings_; }
  // The panel leaves every sibling list that raised its disabled count, and gets the count back
  // (a window that must stay usable whatever form runs modally).
  static void ReleaseModalBlock(TQXCustomPanel* panel);
  // Actions whose shortcuts the form handles (made on first use).
  TQXActionList* ActionList();
  bool HasActions() const { return action_list_ != nullptr && action_list_->Count() > 0; }
  void AddShortCutActions(std::initializer_list<TQXCustomAction*> actions);

  // The modal result; 0 at once when this form's loop already runs.
  int32_t ShowModal();
  // Every form whose modal loop runs gets modal result 2 (Cancel), so that the loops end once the
  // message being handled returns; true when any loop ran. What would free the windows the loops
  // run over (the session's end) waits for them this way instead of freeing a dialog under its loop.
  static bool CancelModalLoops();
  void Close();
  void ApplyPosition();
  void SetActive(bool value);
  void FocusForm();
  void SetFocusedControl(TWinControl* control) { focused_control_ = control; }
  void ChangeFocusedControl(TWinControl* control, bool focus_now);
  void FocusControl(TWinControl* control);
  void FocusPanel(TQXCustomPanel* panel);
  void EnsureFocusedControl();
  void Maximize();
  void Restore();
  TRect GetNormalBounds() const;
  // Raises "Невидимое или заблокированное окно не может принять фокус" when hidden or disabled.
  void SetFocus() override;
  void SetEnabled(bool value) override;
  void SaveToRecord(TObjMaker& record) override;
  void LoadFromRecord(TObjMaker& record) override;

  // --- virtual operations ---
  virtual void ActiveChanged();
  virtual void FocusedControlChanged() {}
  virtual void ModalResultChanging(int32_t&) {}
  virtual TQXImageContainer* GetIconContainer() = 0;
  virtual TQXTextContainer* GetCaptionContainer() = 0;
  virtual void BeforeShow() {}
  virtual void CanClose(bool& allow);
  virtual bool Execute() { return ShowModal() == 1; }

  std::function<void(TObject* sender, bool& allow)> OnCloseQuery;

  void ShowingChanged() override;
  void Dispatch(TMessage& message) override;
  // The panel is going away or can no longer take the focus.
  void PanelNotice(TQXCustomPanel* panel, TPanelFormNotice notice);

protected:
  void VisibleChanging() override;
  void DoEnter() override;
  void DoExit() override;
  // Raise (once) and lower the disabled count of every sibling panel, as the modal loop does; a
  // window that runs its caller's message loop while it shows blocks its siblings the same way.
  void BlockSiblings();
  void UnblockSiblings();

private:
  void ModalSiblingGone(TObject* sender, intptr_t param);
  void EndModalState();
  // The manager's active form is active and lies inside this one.
  bool HoldsActiveForm() const;

  TWinControl* focused_control_ = nullptr;
  bool active_ = false;
  uint8_t position_ = 0;
  uint8_t state_flags_ = 0;
  int32_t modal_result_ = 0;
  TObject* target_ = nullptr;
  std::vector<TQXCustomPanel*> modal_siblings_;
  std::unique_ptr<TQXActionList> action_list_;
  std::unique_ptr<TFormNormalState> normal_state_;
  bool was_showing_ = false;
  bool entering_ = false;
};

// A header text: a text container that owns its font.
class TQXHeaderTextContainer : public TQXTextContainer {
  QX_CLASS(TQXHeaderTextContainer, TQXTextContainer)

public:
  TQXHeaderTextContainer();
  ~TQXHeaderTextContainer() override;
  TFont* OwnFont() const { return font_.get(); }

private:
  std::unique_ptr<TFont> font_;
};

class TQXFormHeader : public TQXCustomPanel {
  QX_CLASS(TQXFormHeader, TQXCustomPanel)

public:
  explicit TQXFormHeader(TComponent* owner);
  ~TQXFormHeader() override;

  TQXButton* IconButton() const { return icon_button_; }
  TQXButton* CloseButton() const { return close_button_; }
  TQXButton* MinimizeButton() const { return minimize_button_; }
  TQXButton* MaximizeButton() const { return maximize_button_; }
  TQXButton* AddButton(const std::string& image_address, const std::string& hint);
  TQXHeaderTextContainer* AddText();
  int32_t TextCount() const { return static_cast<int32_t>(texts_.size()); }
  TQXHeaderTextContainer* GetText(int32_t index) const { return texts_.at(static_cast<size_t>(index)).get(); }
  TQXHeaderTextContainer* TextAt(TPoint p) const;
  TRect GetTextRect(const TQXTextContainer* text) const;
  const TRect& IconRect() const { return icon_rect_; }
  TQXTextContainer* HotText() const { return hot_text_; }
  void StartCaptionEdit();
  void EndCaptionEdit();

  bool MovesParent = true;
  bool ClicksWhileDisabled = false;
  std::function<void(TQXTextContainer* text)> OnTextClick;
  std::function<void(TQXTextContainer* text)> OnTextDblClick;

  TSize GetContentExtent() override;
  void PaintFrame(TCanvas& canvas) override;
  void SkinStateChanged(uint8_t changed) override;
  void DoClick(const TClickInfo& info) override;
  void DoDblClick(const TClickInfo& info) override;
  void WndProc(TMessage& message) override;
  void Dispatch(TMessage& message) override;
  void FocusChanged() override;

protected:
  void AlignControls(TControl* control, TRect& rect) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void DblClick() override;

private:
  void PlaceTexts();
  void SetHotText(TQXTextContainer* text);
  TQXHeaderTextContainer* EditingText() const;

  TRect icon_rect_{};
  std::vector<TRect> text_rects_;
  TQXButton* icon_button_ = nullptr;
  TQXButton* close_button_ = nullptr;
  TQXButton* minimize_button_ = nullptr;
  TQXButton* maximize_button_ = nullptr;
  std::vector<std::unique_ptr<TQXHeaderTextContainer>> texts_;
  TQXTextContainer* hot_text_ = nullptr;
  TQXLayout* caption_area_ = nullptr;
  TQXLayout* buttons_ = nullptr;
  // A left press that may become a move of the form.
  bool press_pending_ = false;
  TPoint press_screen_{};
};

class TQXFormClientPanel : public TQXCustomPanel {
  QX_CLASS(TQXFormClientPanel, TQXCustomPanel)

public:
  explicit TQXFormClientPanel(TComponent* owner) : TQXCustomPanel(owner) {}
};

class TQXForm : public TQXCustomForm {
  QX_CLASS(TQXForm, TQXCustomForm)

public:
  explicit TQXForm(TComponent* owner);
  ~TQXForm() override;

  TQXFormHeader* Header() const { return header_; }
  TQXFormClientPanel* ClientPanel() const { return client_; }
  const TRect& HeaderRect() const { return header_rect_; }

  TWinControl* GetChildHost() override;
  TRect GetInnerRect() override;
  void PaintBackground(TCanvas&) override {}
  TQXImageContainer* GetIconContainer() override;
  TQXTextContainer* GetCaptionContainer() override;
  TSize GetContentExtent() override;
  void ActiveChanged() override;
  void ShowingChanged() override;
  void SaveToRecord(TObjMaker& record) override;
  void LoadFromRecord(TObjMaker& record) override;
  void CursorChanged() override;
  void Dispatch(TMessage& message) override;

protected:
  void AlignControls(TControl* control, TRect& rect) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;

private:
  TQXFormClientPanel* client_ = nullptr;
  TRect client_rect_{};
  TQXFormHeader* header_ = nullptr;
  bool header_placed_ = false;
  TRect header_rect_{};
  bool loading_ = false;
};

class TQXSimpleForm : public TQXCustomForm {
  QX_CLASS(TQXSimpleForm, TQXCustomForm)

public:
  explicit TQXSimpleForm(TComponent* owner) : TQXCustomForm(owner) {}
  ~TQXSimpleForm() override;
  TQXImageContainer* GetIconContainer() override;
  TQXTextContainer* GetCaptionContainer() override;
  void SetSkinState(uint8_t state) override;

private:
  std::unique_ptr<TQXImageContainer> icon_;
  std::unique_ptr<TQXTextContainer> caption_;
};

// The nearest internal form among the control and its parents; nil when none.
TQXCustomForm* FindInternalForm(TControl* control);

// Links the panel layer to the internal forms (the panel hooks); the control library's unit
// start-up installs them, the finalization takes them back.
void InstallFormHooks();
void RemoveFormHooks();

}  // namespace qx
