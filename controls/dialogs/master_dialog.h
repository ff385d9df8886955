// The wizard: a property dialog that leads the user through pages with Back and Next, keeping a
// history of the pages visited. A descendant decides in GetNextPage which page comes after the
// current one (nil: none; the base always answers nil). Back and Next show while there is a page
// to go to either way; each is enabled only when it has a target. Showing the dialog enters the
// first page GetNextPage answers; Ok finishes (the descendant applies the result in Apply).
#pragma once

#include <string>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "controls/widgets/tabs.h"

namespace qx {

class TQXMasterPage : public TQXCustomPanel {
  QX_CLASS(TQXMasterPage, TQXCustomPanel)

public:
  explicit TQXMasterPage(TComponent* owner) : TQXCustomPanel(owner) {}

  std::string Caption = "Страница";
  std::string ImageName = "new";
  // The wizard's Next action, given when the page is added.
  TQXAction* NextAction = nullptr;

  virtual void PageEnter() {}
  virtual void PageLeave() {}
};

class TQXMasterDialog : public TQXPropDialog {
  QX_CLASS(TQXMasterDialog, TQXPropDialog)

public:
  explicit TQXMasterDialog(TComponent* owner);

  TQXImagePanel* Banner() const { return banner_; }
  // The pages left behind, the last visited last.
  const std::vector<TQXMasterPage*>& History() const { return history_; }
  TQXPageControl* PageControl() const { return page_control_; }
  TQXAction* BackAction() const { return back_action_; }
  TQXAction* NextAction() const { return next_action_; }
  TQXAction* NextOrFinishAction() const { return next_or_finish_action_; }
  TQXMasterPage* CurrentPage() const { return current_page_; }
  TQXButton* BackButton() const { return back_button_; }
  TQXButton* NextButton() const { return next_button_; }

  // A page owned by the dialog with the caption and picture, added to the page control.
  TQXMasterPage* AddPage(const std::string& caption, const std::string& image_address);
  void AddExistingPage(TQXMasterPage* page);
  // For descendants, after they change what GetNextPage would answer.
  void RefreshButtons() { UpdateButtons(); }

  virtual TQXMasterPage* GetNextPage() { return nullptr; }
  virtual void ShowPage(TQXMasterPage* page);
  virtual void UpdateState();

  void BeforeShow() override;

private:
  void GoNext();
  void GoBack();
  void UpdateButtons();

  TQXImagePanel* banner_ = nullptr;
  std::vector<TQXMasterPage*> history_;
  TQXPageControl* page_control_ = nullptr;
  TQXAction* back_action_ = nullptr;
  TQXAction* next_action_ = nullptr;
  TQXMasterPage* current_page_ = nullptr;
  TQXAction* next_or_finish_action_ = nullptr;
  TQXButton* back_button_ = nullptr;
  TQXButton* next_button_ = nullptr;
};

}  // namespace qx
