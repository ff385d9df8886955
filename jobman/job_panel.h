// One job in the job window: its caption, the seconds it has run, a progress bar and, where the job
// allows them, a pause and a cancel button. A panel keeps only its job's Id and finds the job in the
// form's list on every refresh, so a job removed and added again under the same Id between two
// ticks shows through the panel it already has.
//
// Progress: a counted job shows Position of Max as a percentage (a Max of 0 or less as an empty
// bar, "0 %"); a timed job fills its bar over the duration of its previous run (5 s when none is
// stored) and then stays full; an indeterminate job shows the bar's swinging block without text.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "controls/core/image_panel.h"
#include "controls/widgets/small_widgets.h"
#include "foundation/components/obj_maker.h"

namespace qx::jobman {

class TLongJob;
class TLongJobs;

// A flat 25 x 25 button in its parent's colour that takes no focus, in the layout; bound to the
// action when one is given (then it shows only the action's picture).
TQXButton* AddFlatButton(TQXCustomPanel* parent, TQXLayout* layout, TQXAction* action = nullptr);

class TJobPanel : public TQXPanel {
  QX_CLASS(TJobPanel, TQXPanel)

public:
  // Sends a command with its values back to the program that owns the jobs.
  using TSendCommand = std::function<void(int32_t command, std::initializer_list<TMakerValue> values)>;
  // A panel among the owner's jobs; its buttons send their commands through send.
  TJobPanel(TComponent* owner, TLongJobs& jobs, TSendCommand send);

  std::string JobId;
  // The user has paused the job from this panel.
  bool Paused = false;

  // Binds the panel to the job (its Id) and shows the job's caption and buttons.
  void SetJob(TLongJob* job);
  // The job of JobId in the form's list, nullptr when none.
  TLongJob* FindJob() const;
  void UpdateFromJob(TLongJob* job);
  void UpdateButtons(TLongJob* job);
  void Refresh();
  // Sends pause or resume; the picture and hint change only after a successful send.
  void TogglePause();
  // Resumes a paused job first, then sends cancel and disables the cancel button.
  void Cancel();

  TQXLabel* CaptionLabel() const { return caption_; }
  TQXLabel* ElapsedLabel() const { return elapsed_; }
  TQXProgressBar* ProgressBar() const { return bar_; }
  TQXAction* PauseAction() const { return pause_; }
  TQXAction* CancelAction() const { return cancel_; }
  TQXButton* PauseButton() const { return pause_button_; }
  TQXButton* CancelButton() const { return cancel_button_; }

private:
  TLongJobs& jobs_;
  TSendCommand send_;
  TQXLabel* caption_ = nullptr;
  TQXLabel* elapsed_ = nullptr;
  TQXProgressBar* bar_ = nullptr;
  TQXAction* pause_ = nullptr;
  TQXAction* cancel_ = nullptr;
  TQXButton* pause_button_ = nullptr;
  TQXButton* cancel_button_ = nullptr;
};

}  // namespace qx::jobman
