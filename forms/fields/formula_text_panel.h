// The text editor of a formula over a data source: one multi-line text in which attribute values
// and variables are written as the data-value formula's markers ("%{path}", "${name}"). The host
// sets the data source the formula reads from and gets and sets the text.
//
// Main thread only.
#pragma once

#include <string>

#include "controls/core/panel.h"

namespace qx {

class TClDataSource;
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

private:
  TQXMemo* text_edit_ = nullptr;
};

}  // namespace qx
