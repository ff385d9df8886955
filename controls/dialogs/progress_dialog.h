// The progress window of long operations: a non-modal internal form with a bar and, with
// ShowDetails, a row of counters (total, done, operations per second). The caller creates it with
// CreateWithCaption, updates it from its own loop and frees it.
//
// Refresh lets the application handle pending messages, so the user's input runs inside the
// caller's loop. While the window shows it blocks its sibling forms as a modal form does (they
// ignore the mouse and look disabled), so the user cannot close the form that runs the operation
// or start the operation again meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "controls/core/internal_form.h"
#include "controls/widgets/small_widgets.h"

namespace qx {

class TQXProgressDialog : public TQXForm {
  QX_CLASS(TQXProgressDialog, TQXForm)

public:
  explicit TQXProgressDialog(TComponent* owner);
  ~TQXProgressDialog() override;
  // Without owner, in the centre of the main window, shown and painted at once.
  static TQXProgressDialog* CreateWithCaption(const std::string& caption);

  TQXProgressBar* ProgressBar() const { return progress_bar_; }
  TQXLabel* TotalLabel() const { return total_label_; }
  TQXLabel* DoneLabel() const { return done_label_; }
  TQXLabel* SpeedLabel() const { return speed_label_; }
  // The row of the three counters.
  TQXLayout* CountersRow() const { return counters_row_; }
  uint32_t RefreshInterval = 100;
  double Speed() const { return speed_; }

  bool ShowDetails() const { return show_details_; }
  void SetShowDetails(bool value);
  // The bar runs from 0 to total - 1.
  void SetProgress(int32_t done, int32_t total);
  // The shape of a progress event; the sender is not looked at.
  void Progress(TObject* /*sender*/, int32_t done, int32_t total) { SetProgress(done, total); }
  int32_t GetTotal() const { return progress_bar_->Max() + 1; }
  int32_t GetDone() const { return progress_bar_->Position(); }
  // A negative total counts as 0.
  void SetTotal(int32_t total);
  void SetDone(int32_t done);

  void Refresh();
  void UpdateSpeed();

  void BeforeShow() override;
  void ShowingChanged() override;

private:
  TQXProgressBar* progress_bar_ = nullptr;
  bool show_details_ = false;
  TQXLabel* total_label_ = nullptr;
  TQXLabel* done_label_ = nullptr;
  TQXLabel* speed_label_ = nullptr;
  TQXLayout* counters_row_ = nullptr;
  bool started_ = false;
  uint32_t start_tick_ = 0;
  bool refreshed_ = false;
  uint32_t last_refresh_ = 0;
  double speed_ = 0;
};

}  // namespace qx
