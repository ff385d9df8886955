#include "forms/fields/script_text_panel.h"

#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "controls/dialogs/prop_dialogs.h"
#include "controls/widgets/popup_menu.h"
#include "forms/fields/script_dialogs.h"
#include "foundation/system/system_queries.h"
#include "metaedit/persist/attr_paths.h"
#include "metaedit/persist/entity_captions.h"
#include "model/declared/functional_base.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "runtime/client/client_app.h"
#include "script/core/contexts.h"
#include "script/parser/parser.h"

namespace qx {

namespace {

constexpr TColor kErrorLineBackground = RGB(255, 0, 0);
constexpr TColor kErrorLineText = RGB(255, 255, 255);
// White blended with blue at 10 of 256.
constexpr TColor kCaretLineColor = RGB(245, 245, 254);
constexpr uint16_t kF1 = VK_F1;
constexpr uint16_t kF3 = VK_F1 + 2;
constexpr uint16_t kF9 = VK_F1 + 8;

bool IsHelpWordChar(char32_t ch) { return (ch >= U'0' && ch <= U':') || ch > 64; }

// Where the dialogs of the panel open.
TWinControl* DialogParent() {
  TClientApplication* app = ClientApplication();
  return app != nullptr && app->GetMainPanel() != nullptr ? static_cast<TWinControl*>(app->GetMainPanel()) : MainWindow();
}

template <class T>
std::unique_ptr<T> MakeDialog() {
  std::unique_ptr<T> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new T(nullptr));
  }
  dialog->SetParent(DialogParent());
  return dialog;
}

TReplaceAction AskReplaceInBox(TScriptTextPanel* panel) {
  std::unique_ptr<TQXMessageBox> box;
  {
    TLayoutScope scope;
    box.reset(new TQXMessageBox(nullptr));
  }
  box->SetParent(DialogParent());
  box->SetTarget(panel);
  box->GetCaptionContainer()->SetText("Замена");
  box->ImagePanel()->Image()->SetImageName("res>help");
  box->TextPanel()->Text()->SetText("Что делать?");
  box->SetButtons(kDialogOk | kDialogYes | kDialogNo | kDialogCancel);
  box->OkButton()->Text()->SetText("Заменить");
  box->YesButton()->Text()->SetText("Заменить все");
  box->NoButton()->Text()->SetText("Пропустить");
  box->CancelButton()->Text()->SetText("Отменить");
  const int32_t result = box->ShowModal();
  box.reset();
  panel->Editor()->SetFocus();
  switch (result) {
    case mrCancel: return rpaCancel;
    case mrYes: return rpaReplaceAll;
    case mrNo: return rpaSkip;
    default: return rpaReplace;
  }
}

}  // namespace

TScriptTextPanel::TScriptTextPanel(TComponent* owner) : TQXCustomPanel(owner) {
  SetFrame(fsSunken);
  editor_ = new TTextEditor(this);
  editor_->SetParent(this);
  editor_->SetAlign(alClient);
  editor_->SetEditorFont("Courier New", 10);
  editor_->SetTabWidth(2);
  editor_->SetCurrentLineColor(kCaretLineColor);
  editor_->SetHighlighter(&line_highlighter_);
  editor_->OnKeyDown = [this](uint16_t key, TShiftState shift) { return EditorKeyDown(key, shift); };
  editor_->OnClick = [this] { MarkError(0); };
  editor_->OnMouseUp = [this](TMouseButton button, TShiftState shift, TPoint p) { EditorMouseUp(button, shift, p); };
  editor_->OnReplacePrompt = [this](const std::string&) { return AskReplace(); };
  AskReplace = [this] { return AskReplaceInBox(this); };

  auto action = [this](const std::string& caption, const std::string& image, TShortCut shortcut, TNotifyEvent run) {
    return TQXAction::CreateWithShortCut(this, caption, image, shortcut, std::move(run));
  };
  insert_attr_path_action_ = action("Вставить путь к значению (атрибут)", "attribute",
                                    ShortCut('A', TShiftState{ssCtrl, ssAlt}), [this](TObject*) { InsertAttrPath(); });
  insert_out_func_action_ = action("Вставить выходной функционал", "function", ShortCut('F', TShiftState{ssCtrl, ssAlt}),
                                   [this](TObject*) { InsertOutFunc(); });
  insert_class_action_ = action("Вставить класс", "classes", ShortCut('T', TShiftState{ssCtrl, ssAlt}),
                                [this](TObject*) { InsertClass(); });
  check_syntax_action_ = action("Проверить синтаксис", "res>ok", ShortCut(kF9, {}), [this](TObject*) { CheckSyntax(); });
  function_help_action_ = action("Помощь по функциям", "res>help", ShortCut(kF1, {}), [this](TObject*) { ShowFunctionHelp(); });
  search_action_ = action("Поиск", "view", ShortCut('S', TShiftState{ssCtrl}), [this](TObject*) { SearchReplace(false); });
  replace_action_ = action("Заменить", "view", ShortCut('R', TShiftState{ssCtrl}), [this](TObject*) { SearchReplace(true); });
  search_next_action_ = action("Искать дальше", "", ShortCut(kF3, {}), [this](TObject*) { SearchNext(); });

  popup_menu_ = new TQXPopupMenu(this);
  for (TQXAction* a : {insert_attr_path_action_, insert_out_func_action_, insert_class_action_, check_syntax_action_})
    TQXMenuItem::CreateForAction(popup_menu_, a);
  TQXMenuItem::CreateSeparator(popup_menu_);
  for (TQXAction* a : {search_action_, replace_action_, search_next_action_}) TQXMenuItem::CreateForAction(popup_menu_, a);
  TQXMenuItem::CreateSeparator(popup_menu_);
  TQXMenuItem::CreateForAction(popup_menu_, function_help_action_);
}

TScriptTextPanel::~TScriptTextPanel() {
  // The help window outlives no panel: it is freed with it.
  if (help_panel_ != nullptr) {
    TComponent* dialog = help_panel_->Owner();
    help_panel_->RemoveFreeNotification(this);
    help_panel_ = nullptr;
    delete dialog;
  }
}

void TScriptTextPanel::Notification(TComponent* component, TComponentOperation operation) {
  TQXCustomPanel::Notification(component, operation);
  if (operation != opRemove || component != help_panel_) return;
  help_panel_ = nullptr;
  if (!Destroying() && editor_->CanFocus()) editor_->SetFocus();
}

void TScriptTextPanel::Dispatch(TMessage& message) {
  // Tab and the arrows stay with the text: no panel above moves the focus on them.
  if (message.Msg == CM_CHILDKEY) {
    const auto key = static_cast<uint16_t>(message.WParam);
    if (key == VK_TAB || (key >= VK_LEFT && key <= VK_DOWN)) {
      message.Result = 0;
      return;
    }
  }
  TQXCustomPanel::Dispatch(message);
}

void TScriptTextPanel::SetText(const std::string& text) { editor_->SetText(text); }
std::string TScriptTextPanel::GetText() const { return editor_->Text(); }
void TScriptTextPanel::SetClassAddr(std::unique_ptr<TOMTypeAddr> addr) { class_addr_ = std::move(addr); }

TObject* TScriptTextPanel::TargetOf(TQXAction* action) {
  return action->Target() != nullptr ? static_cast<TObject*>(action) : static_cast<TObject*>(this);
}

bool TScriptTextPanel::EditorKeyDown(uint16_t key, TShiftState shift) {
  // The panel's own commands first, whatever the session binds the same keys to.
  const TShortCut shortcut = ShortCut(key, shift);
  bool taken = false;
  for (TQXAction* a : {insert_attr_path_action_, insert_out_func_action_, insert_class_action_, check_syntax_action_,
                       function_help_action_, search_action_, replace_action_, search_next_action_})
    if (!taken && shortcut != scNone && a->HasShortCut(shortcut)) {
      MarkError(0);
      a->Execute();
      taken = true;
    }
  if (taken) return true;
  MarkError(0);
  if (key == VK_APPS) {
    const TPoint p = editor_->CaretScreenPos();
    popup_menu_->Popup(p.X, p.Y);
    return true;
  }
  // A command key the text does not edit with goes on to the panels above (the session's).
  const bool editing = shift.Contains(ssCtrl) && !shift.Contains(ssAlt) &&
                       (key == 'A' || key == 'C' || key == 'V' || key == 'X' || key == 'Z' || key == 'Y');
  const bool command = (key >= VK_F1 && key <= VK_F1 + 23) || shift.Contains(ssAlt) || shift.Contains(ssCtrl);
  if (command && !editing) {
    uint16_t k = key;
    for (auto* p = static_cast<TQXCustomPanel*>(this); k != 0 && p != nullptr; p = dynamic_cast<TQXCustomPanel*>(p->Parent()))
      p->HandleShortCut(k, shift);
    return k == 0;
  }
  return false;
}

void TScriptTextPanel::EditorMouseUp(TMouseButton button, TShiftState shift, TPoint client_point) {
  if (button != mbRight || shift.Contains(ssShift) || shift.Contains(ssCtrl) || shift.Contains(ssAlt)) return;
  editor_->SetFocus();
  editor_->SetCaretAtPoint(client_point);
  const TPoint p = editor_->ClientToScreen(client_point);
  popup_menu_->Popup(p.X, p.Y);
}

void TScriptTextPanel::MarkError(int32_t position) {
  if (position > 0) {
    const TPoint line_col = editor_->IndexToLineCol(position - 1);
    error_line_ = line_col.Y;
    editor_->SetCaretIndex(position - 1);
    if (editor_->CanFocus()) editor_->SetFocus();
  } else {
    if (error_line_ == 0) return;
    error_line_ = 0;
  }
  editor_->SetSpecialLine(error_line_, kErrorLineBackground, kErrorLineText);
}

void TScriptTextPanel::CheckSyntax() {
  TFunctionParser parser;
  auto context = std::make_unique<TContext>(Context);
  try {
    parser.Parse(context.get(), GetText());
  } catch (const EParse& e) {
    MarkError(e.Position);
    throw;
  }
  NotifyInfo("Синтаксис корректен", "");
}

std::string TScriptTextPanel::WordAtCaret() const {
  const std::u32string chars = Utf8ToChars(editor_->Text());
  size_t begin = std::min(static_cast<size_t>(std::max(0, editor_->CaretIndex())), chars.size());
  size_t end = begin;
  while (begin > 0 && IsHelpWordChar(chars[begin - 1])) --begin;
  while (end < chars.size() && IsHelpWordChar(chars[end])) ++end;
  return CharsToUtf8(std::u32string_view(chars).substr(begin, end - begin));
}

void TScriptTextPanel::ShowFunctionHelp() {
  if (help_panel_ == nullptr) {
    auto dialog = MakeDialog<TQXPropHostDialog>();
    dialog->SetName("FuncHelpDialog");
    dialog->StoreState = true;
    dialog->SetTarget(TargetOf(function_help_action_));
    dialog->SetButtons(0);
    TFuncHelpPanel* page = nullptr;
    {
      TLayoutScope scope;
      page = new TFuncHelpPanel(dialog.get());
    }
    page->Context = Context;
    dialog->SetPropPanel(page);
    page->FreeNotification(this);
    help_panel_ = page;
    dialog.release()->Show();
  }
  help_panel_->Locate("*" + WordAtCaret());
}

void TScriptTextPanel::PasteInsertion(const std::string& text) {
  if (editor_->CanFocus()) editor_->SetFocus();
  SetClipboardText(text);
  editor_->PasteFromClipboard();
}

void TScriptTextPanel::InsertAttrPath() {
  auto dialog = MakeDialog<TSelectAttrPathDialog>();
  dialog->SetTarget(TargetOf(insert_attr_path_action_));
  dialog->SetStartClass(class_addr_ != nullptr ? class_addr_->Clone() : nullptr);
  if (!dialog->Execute() || dialog->Result() == nullptr) return;
  PasteInsertion(Format("(*%s*)%%{%s}", AttrAddrToText(*dialog->Result()), AttrAddrToPathText(*dialog->Result())));
}

void TScriptTextPanel::InsertOutFunc() {
  auto dialog = MakeDialog<TSelectOutFuncDialog>();
  dialog->SetTarget(TargetOf(insert_out_func_action_));
  dialog->SetStartClass(class_addr_ != nullptr ? class_addr_->Clone() : nullptr);
  if (!dialog->Execute() || dialog->Result() == 0) return;
  TFuncDecl* decl = FuncManager().OutgoingDecls().GetItem(dialog->Result());
  PasteInsertion(Format("(*%s*)%d", decl->Sign.empty() ? decl->Caption : decl->Sign, decl->RegIndex));
}

void TScriptTextPanel::InsertClass() {
  auto dialog = MakeDialog<TSelectTypeDialog>();
  dialog->SetTarget(TargetOf(insert_class_action_));
  dialog->SetStartClass(class_addr_ != nullptr ? class_addr_->Clone() : nullptr);
  if (!dialog->Execute() || dialog->Result() == nullptr) return;
  const int32_t idt = dialog->Result()->IDT;
  TOMType* type = OMGlobal() != nullptr ? OMGlobal()->TypeByID(idt) : nullptr;
  PasteInsertion(Format("(*%s*)%d", GetEntityCaption(type), idt));
}

void TScriptTextPanel::SearchReplace(bool replace) {
  auto dialog = MakeDialog<TSearchReplaceDialog>();
  dialog->SetTarget(TargetOf(replace ? replace_action_ : search_action_));
  dialog->ReplaceMode = replace;
  const bool confirmed = dialog->Execute();
  if (confirmed) {
    search_options_ = dialog->Options;
    search_text_ = dialog->SearchText;
    replace_text_ = dialog->ReplaceText;
  }
  dialog.reset();
  if (confirmed) editor_->SearchReplace(search_text_, replace_text_, search_options_);
  if (editor_->CanFocus()) editor_->SetFocus();
}

void TScriptTextPanel::SearchNext() {
  if (search_text_.empty()) return;
  editor_->SearchReplace(search_text_, replace_text_, search_options_);
}

}  // namespace qx
