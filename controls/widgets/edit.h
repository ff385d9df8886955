// The single-line edit and the overlay caption editor.
//
// TQXEdit is an image panel whose text container edits itself in place: with edit on focus
// (the default) it is in editing whenever it has the focus. It carries a copy and a paste action
// (also reachable through its own shortcuts and a small popup menu) and fires OnChange for every
// change of its text. A password edit shows one mask character per character, never copies its
// text anywhere and never saves it.
//
// TQXCaptionEditor is an edit in a top-level tool window laid over a panel's caption (in-place
// edit mode 2 of image panels): it copies the caption's text, style and font, grows with the text
// and writes the text back when accepted. At most one is open; opening another accepts the first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "controls/core/actions.h"
#include "controls/core/image_panel.h"
#include "controls/widgets/popup_menu.h"

namespace qx {

// A non-modal notification (text, caption); the dialogs install it. Empty: nothing is shown.
using TNotificationHook = std::function<void(const std::string& text, const std::string& caption)>;
TNotificationHook& NotificationHook();

class TQXEdit : public TQXImagePanel {
  QX_CLASS(TQXEdit, TQXImagePanel)

public:
  explicit TQXEdit(TComponent* owner);
  ~TQXEdit() override;

  TNotifyEvent OnChange;
  // The edit is in editing whenever it has the focus.
  bool EditOnFocus = true;
  // The right button opens the copy/paste popup, except on an edit selected by the designer in
  // design mode: there the right button belongs to the designer's menu.
  bool PopupOnRightClick = true;

  TQXAction* CopyAction() const { return copy_action_; }
  TQXAction* PasteAction() const { return paste_action_; }
  // Nil until the popup is first shown.
  TQXPopupMenu* Popup() const { return popup_; }

  bool Password() const { return password_; }
  void SetPassword(bool value);

  // The text is set without OnChange (restored also when setting fails).
  void SetTextSilently(const std::string& text);
  void SetTextByTemplateSilently(const std::string& value);
  void ShowPopup(TPoint screen_point);
  // Copy is visible while there is something to copy (never in a password edit); paste unless
  // the edit is read-only.
  void UpdateActions();
  // The selected text, or without a selection the whole text, goes to the clipboard.
  void CopyText();
  // The clipboard text is typed at the caret, character by character.
  void PasteText();

  virtual void Change();

  void FocusChanged() override;
  void DoClick(const TClickInfo& info) override;
  void EditorMessage(TMessage& message) override;
  void HandleShortCut(uint16_t& key, TShiftState shift) override;
  void SaveToRecord(TObjMaker& record) override;

protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;

private:
  TQXAction* copy_action_ = nullptr;
  TQXAction* paste_action_ = nullptr;
  TQXPopupMenu* popup_ = nullptr;
  bool password_ = false;
};

class TQXCaptionEditor : public TQXEdit {
  QX_CLASS(TQXCaptionEditor, TQXEdit)

public:
  // An open caption editor is accepted first; this one becomes the open one.
  explicit TQXCaptionEditor(TComponent* owner);
  ~TQXCaptionEditor() override;

  TControl* EditedObject() const { return edited_object_; }
  void SetEditedObject(TControl* object);
  TQXTextContainer* EditedText() const { return edited_text_; }
  void SetEditedText(TQXTextContainer* text);
  // The edited text, else the edited object's text when it is an image panel, else nil.
  TQXTextContainer* GetEditedText() const;

  TNotifyEvent OnClose;
  bool Closing() const { return closing_; }
  bool TextChangedSinceLoad() const { return changed_; }
  // Set while OnClose runs when the editor closes because the focus went elsewhere.
  bool ClosedByFocusLoss() const { return closed_by_focus_loss_; }
  bool GrowToFit = true;
  bool PopupWindow = true;
  bool WriteBack = true;

  void Load();
  void Commit();
  // Once: cancels editing, fires OnClose, gives the edited object the focus back (unless the focus
  // went elsewhere) and releases the editor.
  void CloseEditor();
  // Commit and close; errors are swallowed.
  void Accept();

  void Change() override;
  TSize GetContentExtent() override;
  void EditDone(uint8_t& flags) override;
  void WndProc(TMessage& message) override;

protected:
  void CreateParams(TCreateParams& params) override;

private:
  TControl* edited_object_ = nullptr;
  TQXTextContainer* edited_text_ = nullptr;
  std::unique_ptr<TFont> edit_font_;
  bool closing_ = false;
  bool changed_ = false;
  bool closed_by_focus_loss_ = false;
};

// The open caption editor, nil when none.
TQXCaptionEditor* CaptionEditor();
// A caption editor over the panel's inner rectangle for the text (the panel's caption), focused;
// answers whether editing started.
bool OpenCaptionEditor(TQXCustomPanel* panel, TQXTextContainer* text);

// Fills the image panels' caption-edit hooks; the finalization frees an open editor.
void CaptionEditorInitialize();
void CaptionEditorFinalize();

}  // namespace qx
