// One page of the script editor: a QXL text in the text editor control, coloured by the QXL
// highlighter, with eight commands (also its own shortcuts, which win over the session's while the
// text has the focus) and a pop-up menu:
// - "Вставить путь к значению (атрибут)" Ctrl+Alt+A, "Вставить выходной функционал" Ctrl+Alt+F,
//   "Вставить класс" Ctrl+Alt+T: a picker next to the command; the choice is put on the clipboard
//   as "(*caption*)%{path}" or "(*caption*)number" and pasted at the caret (it stays there);
// - "Проверить синтаксис" F9: the parser in a context under Context; its error's line is painted
//   red with white text and the error raised again; a good text gives "Синтаксис корректен";
// - "Помощь по функциям" F1: one non-modal window "FuncHelpDialog" per panel listing the script
//   functions, its selection moved to the first text containing the word at the caret (digits,
//   ":" and every character above "@" are word characters);
// - "Поиск" Ctrl+S, "Заменить" Ctrl+R, "Искать дальше" F3: the search dialog, then the editor's
//   search with its options; F3 repeats the last one (a replace too). Before each replacement with
//   the prompt option the box "Что делать?" answers replace, replace all, skip or cancel.
// A click or any key clears the error line.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/core/panel.h"
#include "forms/fields/qxl_syntax.h"
#include "model/om/om_addresses.h"
#include "platform/ui/text_editor.h"

namespace qx {

class TContext;
class TFuncHelpPanel;
class TQXAction;
class TQXPopupMenu;

class TScriptTextPanel : public TQXCustomPanel {
  QX_CLASS(TScriptTextPanel, TQXCustomPanel)

public:
  explicit TScriptTextPanel(TComponent* owner);
  ~TScriptTextPanel() override;

  // The parent of the syntax check's context and the help's modules; not owned.
  TContext* Context = nullptr;

  void SetText(const std::string& text);
  std::string GetText() const;
  // The text as the script editor's hosts read and set a page's text: Text()->Text(),
  // Text()->SetText() and SetTextSilently.
  class TTextAccess {
  public:
    explicit TTextAccess(TScriptTextPanel& panel) : panel_(panel) {}
    std::string Text() const { return panel_.GetText(); }
    void SetText(const std::string& text) { panel_.SetText(text); }

  private:
    TScriptTextPanel& panel_;
  };
  TTextAccess* Text() { return &text_access_; }
  void SetTextSilently(const std::string& text) { SetText(text); }
  const TOMTypeAddr* ClassAddr() const { return class_addr_.get(); }
  // Taken over; the previous one is freed.
  void SetClassAddr(std::unique_ptr<TOMTypeAddr> addr);

  TTextEditor* Editor() const { return editor_; }
  TSynQXLSyn& Syntax() { return syntax_; }
  int32_t ErrorLine() const { return error_line_; }
  TFuncHelpPanel* HelpPanel() const { return help_panel_; }
  TQXPopupMenu* PopupMenu() const { return popup_menu_; }

  TQXAction* InsertAttrPathAction() const { return insert_attr_path_action_; }
  TQXAction* InsertOutFuncAction() const { return insert_out_func_action_; }
  TQXAction* InsertClassAction() const { return insert_class_action_; }
  TQXAction* CheckSyntaxAction() const { return check_syntax_action_; }
  TQXAction* FunctionHelpAction() const { return function_help_action_; }
  TQXAction* SearchAction() const { return search_action_; }
  TQXAction* ReplaceAction() const { return replace_action_; }
  TQXAction* SearchNextAction() const { return search_next_action_; }

  void CheckSyntax();
  void ShowFunctionHelp();
  void InsertAttrPath();
  void InsertOutFunc();
  void InsertClass();
  void SearchReplace(bool replace);
  void SearchNext();
  // A 1-based character position of the whole text; 0 or less clears the mark.
  void MarkError(int32_t position);
  // The word around the caret, as F1 takes it.
  std::string WordAtCaret() const;

  // The last search.
  uint8_t SearchOptions() const { return search_options_; }
  const std::string& SearchText() const { return search_text_; }

  // The answer before one replacement; by default the box "Что делать?".
  std::function<TReplaceAction()> AskReplace;

  void Dispatch(TMessage& message) override;
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  bool EditorKeyDown(uint16_t key, TShiftState shift);
  void EditorMouseUp(TMouseButton button, TShiftState shift, TPoint client_point);
  // The picker's text put on the clipboard and pasted at the caret.
  void PasteInsertion(const std::string& text);
  TObject* TargetOf(TQXAction* action);

  TTextAccess text_access_{*this};
  TSynQXLSyn syntax_;
  TQXLLineHighlighter line_highlighter_{syntax_};
  TTextEditor* editor_ = nullptr;
  std::unique_ptr<TOMTypeAddr> class_addr_;
  int32_t error_line_ = 0;
  TFuncHelpPanel* help_panel_ = nullptr;
  uint8_t search_options_ = 0;
  std::string search_text_;
  std::string replace_text_;
  TQXPopupMenu* popup_menu_ = nullptr;
  TQXAction* insert_attr_path_action_ = nullptr;
  TQXAction* insert_out_func_action_ = nullptr;
  TQXAction* insert_class_action_ = nullptr;
  TQXAction* check_syntax_action_ = nullptr;
  TQXAction* function_help_action_ = nullptr;
  TQXAction* search_action_ = nullptr;
  TQXAction* replace_action_ = nullptr;
  TQXAction* search_next_action_ = nullptr;
};

}  // namespace qx
