// The one-line input dialog: a property dialog holding one edit. With input kind bit 0 the text
// must not be empty: Ok is enabled only while the edit holds text.
#pragma once

#include <cstdint>
#include <string>

#include "controls/dialogs/dialogs.h"

namespace qx {

constexpr uint8_t kInputNotEmpty = 1;

class TQXInputDialog : public TQXPropDialog {
  QX_CLASS(TQXInputDialog, TQXPropDialog)

public:
  explicit TQXInputDialog(TComponent* owner);

  TQXEdit* Edit() const { return edit_; }
  uint8_t InputKind() const { return input_kind_; }
  void SetInputKind(uint8_t kind);
  // The text the dialog shows when it opens, and the text accepted by Ok or Apply.
  std::string Text;

  bool Apply() override;
  void BeforeShow() override;

private:
  void UpdateOk();

  TQXEdit* edit_ = nullptr;
  uint8_t input_kind_ = 0;
};

// Runs the dialog modally; on Ok the text receives what was entered and the answer is true. The
// target (may be nil) is where the dialog opens next to.
bool ShowInputDialog(const std::string& caption, const std::string& initial_text, std::string& text,
                     TComponent* target = nullptr, uint8_t input_kind = 0);

}  // namespace qx
