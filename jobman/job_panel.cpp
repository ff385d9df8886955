/*
 * Shows one job as a caption, the elapsed seconds, a progress bar and two buttons for pausing and
 * cancelling. The panel remembers the job's Id rather than a pointer, and each Refresh looks the
 * job up again and redraws from its current fields. The buttons work through actions that send a
 * job control command with that Id through the callback given to the constructor. The job list is
 * held by reference and must outlive the panel's use of it.
 */
#include "jobman/job_panel.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "foundation/startup/long_job.h"
#include "foundation/text/numbers.h"
#include "jobman/job_list.h"
#include "platform/clock.h"
#include "platform/format.h"

namespace qx::jobman {

namespace {

constexpr int32_t kButtonSize = 25;
constexpr int32_t kDefaultDurationMs = 5000;
constexpr int32_t kIndeterminateMax = std::numeric_limits<int32_t>::max();
constexpr uint8_t kBarPercent = 1;
constexpr uint8_t kBarSwingingBlock = 3;

TQXLayout* OpenSub(TQXLayout* parent, TLayoutKind kind, int32_t margin, int32_t spacing) {
  TQXLayout* layout = TQXLayout::CreateIn(parent, false, kind);
  layout->SetMargin(margin);
  layout->SetSpacing(spacing);
  return layout;
}

TQXLabel* AddLabel(TQXCustomPanel* parent, TQXLayout* layout, TTextStyle style) {
  auto* label = new TQXLabel(parent);
  label->SetFrameWidth(0);
  label->SetParentColor(true);
  label->Text()->SetText(" ");
  label->Text()->SetTextStyle(style);
  label->SetParent(parent);
  label->SetLayout(layout);
  label->TQXCustomPanel::SetVisible(true);
  return label;
}

}  // namespace

// The action is optional. With one, the button shows only the picture, and its meaning is left to
// the hint.
TQXButton* AddFlatButton(TQXCustomPanel* parent, TQXLayout* layout, TQXAction* action) {
  auto* button = new TQXButton(parent);
  button->SetBounds(0, 0, kButtonSize, kButtonSize);
  button->SetHorzSizeMode(2);
  button->SetVertSizeMode(2);
  button->SetFlat(true);
  button->SetParentColor(true);
  button->SetOption(poFocusable, false);
  button->Image()->SetStyle(9);
  button->Image()->SetMargin(3);
  button->SetParent(parent);
  button->SetLayout(layout);
  button->TQXCustomPanel::SetVisible(true);
  if (action != nullptr) {
    button->SetAction(action);
    button->Text()->SetText("");
    button->SetShowHint(true);
  }
  return button;
}

TJobPanel::TJobPanel(TComponent* owner, TLongJobs& jobs, TSendCommand send)
    : TQXPanel(owner), jobs_(jobs), send_(std::move(send)) {
  SetFrameWidth(0);
  SetParentColor(true);
  SetVertSizeMode(1);
  TQXLayout* column = TQXLayout::CreateIn(this, true, lkColumn);
  column->SetMargin(0);
  column->SetSpacing(0);

  // The actions are made before the buttons below, which are bound to them on creation.
  pause_ = TQXAction::CreateCategorized(this, "", "Пауза", "Пауза", "res>img_pause", [this](TObject*) { TogglePause(); });
  cancel_ = TQXAction::CreateCategorized(this, "", "Отменить", "Отменить", "res>img_cancel", [this](TObject*) { Cancel(); });

  TQXLayout* first = OpenSub(column, lkRow, 0, 0);
  caption_ = AddLabel(this, first, {tsVertAlignCenter, tsHorizAlignLeft, tsEllipsis});
  caption_->Text()->SetBorders({4, 4, 4, 4});
  TFontStyles bold = caption_->Font()->Style();
  bold.Include(fsBold);
  caption_->Font()->SetStyle(bold);
  caption_->SetHorzSizeMode(0);
  elapsed_ = AddLabel(this, first, {tsVertAlignCenter, tsHorizAlignLeft});
  elapsed_->SetHorzSizeMode(1);

  TQXLayout* second = OpenSub(column, lkRow, 0, 4);
  bar_ = new TQXProgressBar(this);
  bar_->Constraints()->SetMinHeight(20);
  bar_->SetParent(this);
  bar_->SetLayout(second);
  bar_->TQXCustomPanel::SetVisible(true);
  pause_button_ = AddFlatButton(this, second, pause_);
  cancel_button_ = AddFlatButton(this, second, cancel_);
  column->EndUpdate(1);
}

// Looked up anew each time, since a removed job is freed; the result is nullptr once the Id has
// left the list.
TLongJob* TJobPanel::FindJob() const { return jobs_.FindById(JobId); }

void TJobPanel::SetJob(TLongJob* job) {
  // A null job leaves the panel on the job it had.
  if (job == nullptr) return;
  JobId = job->Id;
  UpdateFromJob(job);
}

void TJobPanel::UpdateFromJob(TLongJob* job) {
  // Refresh comes through here each time, so the caption is set only when it differs.
  if (caption_->Text()->Text() != job->Caption) caption_->Text()->SetText(job->Caption);
  UpdateButtons(job);
}

void TJobPanel::UpdateButtons(TLongJob* job) {
  pause_->SetVisible((job->Flags & kJobCanPause) != 0);
  cancel_->SetVisible((job->Flags & kJobCanCancel) != 0);
}

void TJobPanel::Refresh() {
  TLongJob* job = FindJob();
  if (job == nullptr) return;
  UpdateFromJob(job);  // the record under JobId may be a new one
  const uint32_t elapsed = TickDiff(job->StartTick, GetTickCount());
  switch (job->Kind) {
    case kJobCounted:
      // A job without a maximum shows an empty bar with "0 %", not the bar's full one.
      bar_->SetTextMode(kBarPercent);
      // Without a maximum the range becomes 0 to 1 with the position held at 0.
      bar_->SetMax(job->Max > 0 ? job->Max : 1);
      bar_->SetPosition(job->Max > 0 ? job->Position : 0);
      break;
    case kJobTimed: {
      // With no earlier run to go by, the bar assumes 5000 ms.
      const int32_t duration = job->LastDuration > 0 ? job->LastDuration : kDefaultDurationMs;
      bar_->SetTextMode(kBarPercent);
      bar_->SetMax(duration);
      // A run longer than expected stays at the full bar: 7000 ms against 5000 gives 5000. The
      // minimum is taken unsigned, before the cast, so a very large elapsed time cannot turn
      // negative.
      bar_->SetPosition(static_cast<int32_t>(std::min<uint32_t>(elapsed, static_cast<uint32_t>(duration))));
      break;
    }
    case kJobIndeterminate:
      // The block swings from side to side as the position steps on.
      bar_->SetTextMode(kBarSwingingBlock);
      bar_->SetMax(kIndeterminateMax);
      // Each Refresh moves one step, so the speed of the block follows how often Refresh is
      // called. At the maximum the position returns to 0 instead of overflowing.
      bar_->SetPosition(bar_->Position() == kIndeterminateMax ? 0 : bar_->Position() + 1);
      break;
    default:
      break;
  }
  // Whole seconds, rounded down: 1999 ms shows as 1.
  elapsed_->Text()->SetText(Format("%d сек", {static_cast<int64_t>(elapsed / 1000)}));
}

void TJobPanel::TogglePause() {
  // Paused still holds the old state until the last line, and the command, picture and hint are
  // all chosen from it. Pausing sends kJobPause and turns the button into a resume one.
  send_(kCmdJobControl, {JobId, Paused ? kJobResume : kJobPause});
  pause_->SetImageName(Paused ? "res>img_pause" : "res>img_play");
  pause_->SetHint(Paused ? "Пауза" : "Продолжить");
  Paused = !Paused;
}

void TJobPanel::Cancel() {
  // A paused job is resumed first, so the receiver gets kJobResume and then kJobCancel, and Paused
  // is false afterwards.
  if (Paused) TogglePause();
  send_(kCmdJobControl, {JobId, kJobCancel});
  cancel_->SetEnabled(false);
}

}  // namespace qx::jobman
