/*
 * Turns an image panel's in-place text editing into an edit control and an overlay for captions.
 * Text changes arrive from the text container, run through the virtual Change and end in OnChange.
 * EditorMessage holds plain Enter and Escape back from the in-place editor so that KeyDown can
 * decide what they accept, cancel or pass on. The caption editor adds a life cycle: Load copies
 * the edited text, Change marks it dirty, Accept runs Commit and then CloseEditor. One shared
 * pointer holds the open caption editor; the constructor sets it, closing clears it, and the panel
 * hooks read it.
 */
#include "controls/widgets/edit.h"

#include "foundation/text/string_tools.h"
#include "platform/codepage.h"
#include "platform/ui/forms.h"

namespace qx {

namespace {

// The shift set of a mouse click also holds the pressed button, so the three keys are tested one
// by one instead of comparing with an empty set.
bool NoShiftKeys(TShiftState shift) {
  return !shift.Contains(ssShift) && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt);
}

constexpr char32_t kPasswordChar = U'\u25CF';

// Returns a reference so that callers can both read and replace the pointer; nil means no caption
// editor is open.
TQXCaptionEditor*& OpenEditor() {
  static TQXCaptionEditor* editor = nullptr;
  return editor;
}

}  // namespace

TNotificationHook& NotificationHook() {
  static TNotificationHook hook;
  return hook;
}

// --- TQXEdit ---

TQXEdit::TQXEdit(TComponent* owner) : TQXImagePanel(owner) {
  AlwaysSplit = true;
  SetTabStop(true);
  SetFrame(fsSunken);
  SetVertSizeMode(1);
  SetDoubleBuffered(true);
  SetOptions(Options() | (1u << poFullRepaint) | (1u << poFocusable));
  SetSkinKind(1);
  Text()->SetBorders({4, 0, 4, 0});
  Text()->SetTextStyle({tsVertAlignCenter, tsHorizAlignLeft});
  // Goes through the virtual Change, so the caption editor's override sees the changes too.
  Text()->OnTextChanged = [this](TObject*) { Change(); };
  EditMode = 1;
  Constraints()->SetMinHeight(21);
  SetColor(clWhite);
  copy_action_ = TQXAction::CreateWithShortCut(this, "Скопировать", "editcopy", ShortCut('C', {ssCtrl}),
                                               [this](TObject*) { CopyText(); });
  copy_action_->AddShortCut(ShortCut(VK_INSERT, {ssCtrl}));
  paste_action_ = TQXAction::CreateWithShortCut(this, "Вставить", "editpaste", ShortCut('V', {ssCtrl}),
                                                [this](TObject*) { PasteText(); });
  paste_action_->AddShortCut(ShortCut(VK_INSERT, {ssShift}));
}

TQXEdit::~TQXEdit() {
  TControl::Destroying();
  // The container belongs to the base panel and outlives this body. Its handler captures this, so
  // it is removed before it could call Change on a half-destroyed edit.
  if (Text() != nullptr) Text()->OnTextChanged = nullptr;
}

void TQXEdit::SetPassword(bool value) {
  password_ = value;
  // Only the display is masked. The container keeps the real text, which is why copying and saving
  // test password_ themselves.
  Text()->MaskChar = value ? kPasswordChar : 0;
  Text()->Changed();
}

void TQXEdit::Change() {
  if (OnChange) OnChange(this);
}

// Only OnChange is muted. Change still runs, so a silent set still marks a caption editor's text
// as changed. A handler assigned to OnChange during the call is overwritten by the saved one.
void TQXEdit::SetTextSilently(const std::string& text) {
  TNotifyEvent saved = std::move(OnChange);
  // A moved-from handler need not be empty, so it is cleared explicitly.
  OnChange = nullptr;
  struct TRestore {
    TQXEdit* edit;
    TNotifyEvent& saved;
    ~TRestore() { edit->OnChange = std::move(saved); }
  } restore{this, saved};
  Text()->SetText(text);
}

void TQXEdit::SetTextByTemplateSilently(const std::string& value) {
  TNotifyEvent saved = std::move(OnChange);
  OnChange = nullptr;
  struct TRestore {
    TQXEdit* edit;
    TNotifyEvent& saved;
    ~TRestore() { edit->OnChange = std::move(saved); }
  } restore{this, saved};
  Text()->SetTextByTemplate(value);
}

// Visibility also gates the shortcuts, so this runs before the popup opens and before
// HandleShortCut matches a key.
void TQXEdit::UpdateActions() {
  std::string selected = Text()->GetSelectedText();
  if (selected.empty()) selected = Text()->Text();
  copy_action_->SetVisible(!password_ && !selected.empty());
  paste_action_->SetVisible(!GetOption(poReadOnly));
}

void TQXEdit::ShowPopup(TPoint screen_point) {
  if (popup_ == nullptr) {
    popup_ = new TQXPopupMenu(this);
    TQXMenuItem::CreateForAction(popup_, copy_action_);
    TQXMenuItem::CreateForAction(popup_, paste_action_);
  }
  UpdateActions();
  popup_->Popup(screen_point.X, screen_point.Y);
}

void TQXEdit::CopyText() {
  // Tested again here because CopyText can be called without going through the action's
  // visibility.
  if (password_) return;
  std::string text = Text()->GetSelectedText();
  if (text.empty()) text = Text()->Text();
  Clipboard().SetAsText(text);
  if (NotificationHook()) {
    std::string shown;
    ShortenText(text, 100, 1, shown);
    NotificationHook()(shown, "Скопировано в буфер обмена");
  }
}

void TQXEdit::PasteText() {
  const std::string text = Clipboard().AsText();
  if (text.empty()) return;
  if (!Text()->IsEditing() && !StartTextEdit(1)) return;
  // Utf8Decode moves pos past the character it reads, which ends the loop. A letter of two bytes
  // gives one PostChar, not two.
  size_t pos = 0;
  while (pos < text.size()) PostChar(Utf8Decode(text, pos));
}

void TQXEdit::FocusChanged() {
  TQXImagePanel::FocusChanged();
  if (Destroying() || !GetState(psHasFocus)) return;
  if (EditOnFocus && !GetOption(poReadOnly)) StartTextEdit(1);
}

void TQXEdit::DoClick(const TClickInfo& info) {
  TQXImagePanel::DoClick(info);
  // The click's listeners have run: the designer's menu has been shown and chosen from, and a
  // second menu of the edit would hold the pointer over what that choice opened.
  if (DesignMode() && GetOption(poDesignSelect)) return;
  if (PopupOnRightClick && info.Button == mbRight && NoShiftKeys(info.Shift)) ShowPopup(info.ScreenPoint);
}

void TQXEdit::EditorMessage(TMessage& message) {
  if (message.Msg == WM_KEYDOWN) {
    const auto key = static_cast<uint16_t>(message.WParam);
    // Escape is withheld with or without shift keys, Enter only without them, so Ctrl+Enter still
    // reaches the in-place editor.
    if ((key == VK_RETURN && NoShiftKeys(KeyDataToShiftState(message.LParam))) || key == VK_ESCAPE) return;
  }
  TQXImagePanel::EditorMessage(message);
}

void TQXEdit::HandleShortCut(uint16_t& key, TShiftState shift) {
  const TShortCut shortcut = ShortCut(key, shift);
  if (shortcut != scNone) {
    UpdateActions();
    for (TQXAction* action : {copy_action_, paste_action_}) {
      if (action->Enabled() && action->Visible() && action->HasShortCut(shortcut)) {
        action->Execute();
        // Zero marks the key as used up. A copy key in a password edit finds its action hidden and
        // goes on to the inherited handling.
        key = 0;
        return;
      }
    }
  }
  TQXImagePanel::HandleShortCut(key, shift);
}

void TQXEdit::SaveToRecord(TObjMaker& record) {
  const uint8_t parts = PersistedParts;
  struct TRestore {
    uint8_t& parts;
    uint8_t saved;
    ~TRestore() { parts = saved; }
  } restore{PersistedParts, parts};
  // Leaves the text out of this one save, for example parts 3 become 1. The guard above puts the
  // old value back even when saving throws.
  if (password_) PersistedParts = static_cast<uint8_t>(parts & ~2u);
  TQXImagePanel::SaveToRecord(record);
}

// Without edit on focus, Enter and Escape simply end the editing. With it, they act only on
// changed text and then start editing again, to keep the edit in editing while focused. On
// unchanged text they fall through to the inherited handling, so a first Enter accepts and a
// second one passes on.
void TQXEdit::KeyDown(uint16_t& key, TShiftState shift) {
  TQXTextContainer* text = Text();
  const bool read_only = GetOption(poReadOnly);
  if (key == VK_RETURN && NoShiftKeys(shift) && text->IsEditing()) {
    if (!EditOnFocus) {
      uint8_t flags = 7;
      text->EndEdit(flags);
      key = 0;
      return;
    }
    if (text->EditChanged()) {
      text->AcceptEdit();
      if (!read_only) StartTextEdit(1);
      key = 0;
      return;
    }
  } else if (key == VK_ESCAPE && text->IsEditing()) {
    if (!EditOnFocus) {
      text->CancelEdit();
      key = 0;
      return;
    }
    if (text->EditChanged()) {
      text->CancelEdit();
      if (!read_only) StartTextEdit(1);
      key = 0;
      return;
    }
  } else if (key == VK_APPS) {
    const TRect r = GetScreenRect();
    ShowPopup({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
    key = 0;
    return;
  }
  TQXImagePanel::KeyDown(key, shift);
}

// --- TQXCaptionEditor ---

TQXCaptionEditor::TQXCaptionEditor(TComponent* owner) : TQXEdit(owner) {
  // The earlier editor is finished before the pointer is replaced, so it can still write back its
  // text.
  if (OpenEditor() != nullptr) OpenEditor()->Accept();
  OpenEditor() = this;
  SetFrame(fsSolid);
  SetFrameWidth(0);
  SetVertSizeMode(0);
  SetDoubleBuffered(true);
  Constraints()->SetMinHeight(0);
  SetBounds(Left(), Top(), Width(), 0);
  TTextStyle style = Text()->TextStyle();
  style.Include(tsMultiline);
  Text()->SetTextStyle(style);
}

TQXCaptionEditor::~TQXCaptionEditor() {
  TControl::Destroying();
  if (OpenEditor() == this) OpenEditor() = nullptr;
}

void TQXCaptionEditor::CreateParams(TCreateParams& params) {
  TQXEdit::CreateParams(params);
  if (PopupWindow) {
    // The style is replaced, not extended: a popup window must not keep the child style. The tool
    // window style keeps it off the taskbar.
    params.Style = WS_POPUP;
    params.ExStyle |= WS_EX_TOOLWINDOW;
  }
}

void TQXCaptionEditor::SetEditedObject(TControl* object) {
  if (edited_object_ == object) return;
  edited_object_ = object;
  Load();
}

void TQXCaptionEditor::SetEditedText(TQXTextContainer* text) {
  if (edited_text_ == text) return;
  edited_text_ = text;
  Load();
}

TQXTextContainer* TQXCaptionEditor::GetEditedText() const {
  if (edited_text_ != nullptr) return edited_text_;
  if (auto* panel = dynamic_cast<TQXCustomImagePanel*>(edited_object_)) return panel->Text();
  return nullptr;
}

void TQXCaptionEditor::Load() {
  TQXTextContainer* source = GetEditedText();
  TQXTextContainer* text = Text();
  text->BeginUpdate();
  struct TEnd {
    TQXTextContainer* text;
    ~TEnd() { text->EndUpdate(true); }
  } end{text};
  if (source != nullptr) {
    text->SetText(source->Text());
    TTextStyle style = source->TextStyle();
    // The copy is edited in black without a shadow, whatever colours the caption uses.
    style.Exclude(tsShadow);
    style.Include(tsMultiline);
    text->SetTextStyle(style);
    if (source->Font() != nullptr) {
      Font()->Assign(source->Font());
      Font()->SetColor(clBlack);
    }
    text->SetBorders(source->Borders());
  }
  changed_ = false;
}

// Does nothing for unchanged text. Pending typing is accepted first, because Text() is read for
// the write-back. With WriteBack off the change is dropped and still counts as handled.
void TQXCaptionEditor::Commit() {
  if (!changed_) return;
  if (Text()->IsEditing()) Text()->AcceptEdit();
  changed_ = false;
  TQXTextContainer* target = GetEditedText();
  if (WriteBack && target != nullptr) {
    target->SetText(Text()->Text());
    target->SetModifyFlags(static_cast<uint8_t>(target->ModifyFlags() | kTextModifyText));
  }
}

void TQXCaptionEditor::CloseEditor() {
  if (closing_) return;
  // Set first because the steps below lead back here: cancelling the edit can run EditDone, and
  // moving the focus sends WM_KILLFOCUS. Both then find the editor closing.
  closing_ = true;
  if (Text()->IsEditing()) Text()->CancelEdit();
  if (OnClose) OnClose(this);
  // Saved and reset only after OnClose, whose handler may ask ClosedByFocusLoss.
  const bool by_focus_loss = closed_by_focus_loss_;
  closed_by_focus_loss_ = false;
  if (OpenEditor() == this) OpenEditor() = nullptr;
  if (!by_focus_loss)
    if (auto* control = dynamic_cast<TWinControl*>(edited_object_); control != nullptr && control->CanFocus())
      control->SetFocus();
  // Not a plain delete, since closing can be reached from inside the editor's own message and
  // editing calls.
  Release();
}

void TQXCaptionEditor::Accept() {
  if (closing_) return;
  try {
    Commit();
    CloseEditor();
  } catch (const std::exception&) {
    // An editor that cannot write back just closes with its caption as it was.
  }
}

void TQXCaptionEditor::Change() {
  TQXEdit::Change();
  if (Parent() != nullptr && GrowToFit) {
    const TSize min = GetMinSize();
    // The editor grows but does not shrink: at 80 by 20 with a minimum of 120 by 18 it becomes 120
    // by 20.
    if (min.cx > Width() || min.cy > Height())
      SetBounds(Left(), Top(), std::max(Width(), min.cx), std::max(Height(), min.cy));
  }
  changed_ = true;
}

TSize TQXCaptionEditor::GetContentExtent() {
  TSize size = TQXEdit::GetContentExtent();
  if (!HandleAllocated()) return size;
  const TRect inner = GetInnerRect();
  TCanvas& canvas = *Canvas();
  const TSize text = Text()->GetPreferredSize(canvas, inner);
  size.cx = std::max(size.cx, text.cx);
  size.cy = std::max(size.cy, text.cy);
  return size;
}

void TQXCaptionEditor::EditDone(uint8_t& flags) {
  TQXEdit::EditDone(flags);
  if (EditOnFocus) return;
  // Bit 2 means accepted. Enter's flags 7 contain it, so the text is written back; without it the
  // editor closes and drops the text.
  if (flags & 2) Accept();
  else CloseEditor();
}

void TQXCaptionEditor::WndProc(TMessage& m) {
  if (m.Msg == WM_KEYDOWN && !closing_) {
    const auto key = static_cast<uint16_t>(m.WParam);
    const TShiftState shift = KeyDataToShiftState(m.LParam);
    const bool multiline = Text()->TextStyle().Contains(tsMultiline);
    if (key == VK_RETURN && shift.Contains(ssCtrl)) {
      if (!multiline) {
        // Taken before Accept, which closes the editor, because the key is still passed to the
        // edited object afterwards.
        TControl* target = edited_object_;
        if (Text()->IsEditing()) Accept();
        if (target != nullptr) m.Result = target->Perform(m.Msg, m.WParam, m.LParam);
        return;
      }
    } else if (key == VK_RETURN) {
      // Enter finishes for reason 7, accepted with "go on": the owner's done handler may move on
      // (a grid's cell editor to the next column); the done handling accepts or closes.
      const bool editing = Text()->IsEditing();
      // Remembered before EndEdit, which ends the editing. If the done handling has already closed
      // the editor, the Accept below returns at once.
      if (editing) {
        uint8_t flags = 7;
        Text()->EndEdit(flags);
      }
      if (editing || changed_) Accept();
      m.Result = 1;
      return;
    } else if (key == VK_ESCAPE) {
      CloseEditor();
      m.Result = 1;
      return;
    } else if ((key == VK_UP || key == VK_DOWN) && !multiline && edited_object_ != nullptr) {
      // There is no return here: the edited object gets the key and the editor then handles it as
      // well.
      edited_object_->Perform(m.Msg, m.WParam, m.LParam);
    }
  } else if (m.Msg == WM_KILLFOCUS && !closing_ && !Destroying()) {
    TQXEdit::WndProc(m);
    // The inherited handling may already have closed the editor, so the state is tested again. The
    // flag keeps CloseEditor from pulling the focus back.
    if (!closing_) {
      closed_by_focus_loss_ = true;
      Accept();
    }
    return;
  }
  TQXEdit::WndProc(m);
}

TQXCaptionEditor* CaptionEditor() { return OpenEditor(); }

bool OpenCaptionEditor(TQXCustomPanel* panel, TQXTextContainer* text) {
  auto* editor = new TQXCaptionEditor(panel);
  editor->SetEditedObject(panel);
  editor->SetEditedText(text);
  editor->SetParent(panel);
  const TRect inner = panel->GetInnerRect();
  // The editor is a top-level window, so its bounds are in screen coordinates.
  const TPoint origin = panel->ClientToScreen({inner.Left, inner.Top});
  editor->SetBounds(origin.X, origin.Y, inner.Right - inner.Left, inner.Bottom - inner.Top);
  editor->TQXCustomPanel::SetVisible(true);
  // Editing starts through FocusChanged, so the result below is meaningful only after this call.
  editor->SetFocus();
  return editor->Text()->IsEditing();
}

void CaptionEditorInitialize() {
  TImagePanelHooks& hooks = ImagePanelHooks();
  hooks.BeginCaptionEdit = [](TQXCustomImagePanel* panel, TQXTextContainer* text) {
    return OpenCaptionEditor(panel, text);
  };
  hooks.CaptionEditorEditing = [](TQXCustomImagePanel* panel) {
    TQXCaptionEditor* editor = OpenEditor();
    return editor != nullptr && !editor->Closing() && editor->EditedObject() == panel;
  };
  hooks.PostToCaptionEditor = [](char32_t ch) {
    if (TQXCaptionEditor* editor = OpenEditor()) editor->PostChar(ch);
  };
}

void CaptionEditorFinalize() {
  TImagePanelHooks& hooks = ImagePanelHooks();
  // The hooks go first so that no panel can open another editor. The one still open is deleted
  // without a write-back.
  hooks.BeginCaptionEdit = nullptr;
  hooks.CaptionEditorEditing = nullptr;
  hooks.PostToCaptionEditor = nullptr;
  if (TQXCaptionEditor* editor = OpenEditor()) {
    OpenEditor() = nullptr;
    delete editor;
  }
}

}  // namespace qx
