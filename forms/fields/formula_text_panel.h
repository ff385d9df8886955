// The text editor of a formula over a data source: one multi-line text in which attribute values
// and variables are written as the data-value formula's markers ("%{path}", "%{path|n}",
// "${name}", built by OperandText so that "{", "|", "}" and the backslash are escaped). The host
// sets the data source the formula reads from and gets and sets the text.
//
// Two commands on the vertical tool bar right of the text append a marker to the end of the text,
// wherever the caret stands: "Вставить атрибут" (an attribute of the source's class, optionally read
// through an outgoing functional; a source without a valid class raises "В источнике данных не
// указан класс" and nothing is inserted) and "Вставить переменную" (one of the source's variables,
// chosen in "Выбор переменной").
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/panel.h"
#include "model/om/om_addresses.h"

namespace qx {

class TClDataSource;
class TOMCustomVar;
class TQXAction;
class TQXMemo;

class TFormulaTextPanel : public TQXCustomPanel {
  QX_CLASS(TFormulaTextPanel, TQXCustomPanel)

public:
  explicit TFormulaTextPanel(TComponent* owner);

  // Set by the host; not owned.
  TClDataSource* DataSource = nullptr;

  TQXMemo* TextEdit() const { return text_edit_; }
  std::string GetText() const;
  void SetText(const std::string& text);

  TQXAction* InsertAttrAction() const { return insert_attr_action_; }
  TQXAction* InsertVarAction() const { return insert_var_action_; }

  // The attribute choice over the class (the panel is the anchor): true on Ok, with the chosen
  // attribute (nil: none) and outgoing functional (0: the attribute's own value). By default the
  // dialog "Выбор атрибута" (TSelectAttrAndFuncDialog) next to the command (the panel when run from code).
  using TChooseAttr = std::function<bool(TFormulaTextPanel& panel, const TOMTypeAddr& class_addr,
                                         std::unique_ptr<TOMAttrAddr>& attr, int32_t& out_func)>;
  TChooseAttr ChooseAttr;
  // The variable choice among the source's variables: the chosen one, nil on Cancel. By default
  // the plain selection dialog "Выбор переменной" next to the panel.
  using TChooseVar = std::function<TOMCustomVar*(TFormulaTextPanel& panel, const std::vector<TOMCustomVar*>& vars)>;
  TChooseVar ChooseVar;

  // Appends the marker of the address (attribute or variable; nil or invalid: nothing) to the end.
  void AppendMarker(const TOMAddr* addr, int32_t out_func);
  // The two commands.
  void InsertAttr();
  void InsertVar();

private:
  TQXMemo* text_edit_ = nullptr;
  TQXAction* insert_attr_action_ = nullptr;
  TQXAction* insert_var_action_ = nullptr;
};

}  // namespace qx
