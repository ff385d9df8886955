/*
 * Drives a progress bar and optional counters from the caller's own loop. SetTotal and SetDone
 * pass through SetProgress, which updates the bar and then calls Refresh; with details on, Refresh
 * rewrites the counters at a limited rate and handles pending messages. The bar itself holds the
 * done and total values, and the counters and the speed are read back from it.
 */
#include "controls/dialogs/progress_dialog.h"

#include <algorithm>

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "foundation/text/numbers.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/ui/forms.h"
#include "platform/sysutils.h"

namespace qx {

TQXProgressDialog::TQXProgressDialog(TComponent* owner) : TQXForm(owner) {
  TLayoutScope scope;
  TQXLayout* column = OpenLayout(this, lkColumn, -1, -1);
  counters_row_ = OpenSubLayout(lkRow, 0, -1);
  auto counter = [](const char* caption) {
    auto* value = CreateLabelledControl<TQXLabel>(caption, 0);
    value->Text()->SetTextStyle(TTextStyle::FromBits(10));
    GetControlLabel(value)->Text()->SetTextStyle(TTextStyle::FromBits(34));
    value->TQXCustomPanel::SetVisible(true);
    GetControlLabel(value)->TQXCustomPanel::SetVisible(true);
    return value;
  };
  total_label_ = counter("Всего :");
  done_label_ = counter("Сделано :");
  speed_label_ = counter("Скорость (оп/сек) :");
  counters_row_->SetVisible(false);  // until the first detailed refresh
  // Back to the column, so that the bar goes under the counters and not into their row.
  SetCurrentLayout(column);
  progress_bar_ = CreateInLayout<TQXProgressBar>();
  progress_bar_->TQXCustomPanel::SetVisible(true);
  FitHeightToMinSize();
  Header()->IconButton()->SetVisible(false);
  Header()->CloseButton()->SetVisible(false);
}

// Covers a dialog deleted while it still shows. Once this destructor has finished, a virtual
// ShowingChanged call no longer reaches this class, so the block has to be lifted here.
TQXProgressDialog::~TQXProgressDialog() { UnblockSiblings(); }

TQXProgressDialog* TQXProgressDialog::CreateWithCaption(const std::string& caption) {
  auto* dialog = new TQXProgressDialog(nullptr);
  dialog->GetCaptionContainer()->SetText(caption);
  dialog->SetParent(MainWindow());
  dialog->SetPosition(2);
  dialog->TQXCustomPanel::SetVisible(true);
  // Paints now, because the caller's loop may not get back to the message queue for some time.
  dialog->Repaint();
  return dialog;
}

void TQXProgressDialog::ShowingChanged() {
  TQXForm::ShowingChanged();
  // The caller's loop handles input while the window shows: the forms beside it must not take it.
  if (Showing() && Visible())
    BlockSiblings();
  else
    UnblockSiblings();
}

void TQXProgressDialog::SetShowDetails(bool value) {
  if (show_details_ == value) return;
  show_details_ = value;
  Refresh();
}

void TQXProgressDialog::SetProgress(int32_t done, int32_t total) {
  // The maximum is set first, so the position is set against the new range. A total of 200 gives a
  // maximum of 199, which the zero-based index of the last item reaches.
  progress_bar_->SetMax(std::max(total - 1, 0));
  progress_bar_->SetPosition(done);
  Refresh();
}

void TQXProgressDialog::SetTotal(int32_t total) {
  total = std::max(total, 0);
  if (total != GetTotal()) SetProgress(GetDone(), total);
}

void TQXProgressDialog::SetDone(int32_t done) {
  // An unchanged count also skips Refresh, and with it the handling of messages.
  if (done != GetDone()) SetProgress(done, GetTotal());
}

void TQXProgressDialog::Refresh() {
  if (!show_details_) return;
  const uint32_t now = GetTickCount();
  // The first call passes whatever the clock says. After that, with an interval of 100, a call 100
  // ms later is skipped and one 101 ms later goes through.
  if (refreshed_ && TickDiff(last_refresh_, now) <= RefreshInterval) return;
  refreshed_ = true;
  // Stored before messages are handled below, so a nested Refresh from a message handler returns
  // at once while the interval lasts.
  last_refresh_ = now;
  UpdateSpeed();
  if (!counters_row_->GetVisible()) {
    counters_row_->SetVisible(true);
    // The window was fitted without the row: it grows by it, or the bar would be cut.
    FitHeightToMinSize();
  }
  // The total itself, not the bar's maximum (total - 1).
  total_label_->Text()->SetText(IntToStr(GetTotal()));
  done_label_->Text()->SetText(IntToStr(GetDone()));
  speed_label_->Text()->SetText(Format("%2.2f", {speed_}));
  Application->ProcessMessages();
}

// Gives the average since the first call, not the current rate: 150 operations in 3000 ms are 150
// / 3.0 = 50 per second. Zero elapsed time gives 0 instead of a division by zero.
void TQXProgressDialog::UpdateSpeed() {
  const uint32_t now = GetTickCount();
  if (!started_) {
    started_ = true;
    start_tick_ = now;
  }
  const uint32_t elapsed = TickDiff(start_tick_, now);
  speed_ = elapsed > 0 ? GetDone() / (elapsed / 1000.0) : 0.0;
}

void TQXProgressDialog::BeforeShow() {
  TQXForm::BeforeShow();
  Refresh();
  // Called directly because Refresh returns early with details off, and the clock has to start in
  // that case too.
  UpdateSpeed();
}

}  // namespace qx
