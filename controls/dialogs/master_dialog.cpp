/*
 * Runs a wizard on top of the property dialog: a banner and a page control fill the page panel,
 * and Back and Next join the button row. Moves in both directions end in ShowPage, which swaps the
 * page and then refreshes the banner and the actions. The history holds the pages left by Next,
 * and Back takes them off again. The page order comes from GetNextPage, not from the order in
 * which pages were added.
 */
#include "controls/dialogs/master_dialog.h"

namespace qx {
namespace {

// Text style 74: centred vertically, left-aligned, wrapped.
constexpr uint32_t kMasterBannerTextStyle = 74;
constexpr TColor kBannerFill = static_cast<TColor>(14706728);

}  // namespace

TQXMasterDialog::TQXMasterDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Мастер");
  GetIconContainer()->SetImageName("new");
  back_action_ = TQXAction::CreateCategorized(this, "", "Назад", "Предыдущая страница", "left",
                                              [this](TObject*) { GoBack(); });
  next_action_ = TQXAction::CreateCategorized(this, "", "Вперед", "Следующая страница", "right",
                                              [this](TObject*) { GoNext(); });
  next_or_finish_action_ = TQXAction::CreateCategorized(this, "", "Далее", "Далее", "right", [this](TObject*) {
    // Ok runs only when the Next action's Execute answers false, so this one action can both
    // advance and finish.
    if (!next_action_->Execute()) OkAction()->Execute();
  });

  OpenLayout(PagePanel(), lkColumn, 0, 0);
  banner_ = CreateLabel("Мастер", "new", TTextStyle::FromBits(kLabelStyleRight));
  banner_->Image()->SetStyle(9);
  banner_->Image()->SetMargin(4);
  banner_->SetTextAlign(itaLeft);
  banner_->SetOption(poFullRepaint, true);
  banner_->SetItemHeight(40);
  banner_->Constraints()->SetMinHeight(40);
  banner_->SetVertSizeMode(1);
  banner_->Text()->SetTextStyle(TTextStyle::FromBits(kMasterBannerTextStyle));
  banner_->Text()->SetBorders({4, 4, 4, 4});
  banner_->Font()->SetStyle(TFontStyles{fsBold});
  banner_->Font()->SetColor(clWhite);
  // The white text stands on the library's common highlight fill.
  banner_->SetColor(kBannerFill);
  banner_->SetFrameWidth(0);
  banner_->SetDoubleBuffered(true);
  CreateSpacer(0);
  page_control_ = CreateInLayout<TQXPageControl>();

  // The buttons must go into the dialog's button row, so that layout is made current first. Layout
  // indexes 0 and 1 then move Back and Next to its front.
  SetCurrentLayout(ButtonLayout());
  back_button_ = CreateButton(1, "", "", nullptr, "", 0);
  back_button_->SetAction(back_action_);
  back_button_->SetLayoutIndex(0);
  next_button_ = CreateButton(1, "", "", nullptr, "", 0);
  next_button_->SetAction(next_action_);
  next_button_->SetLayoutIndex(1);
  // Leaves the client layout current for code that runs next, such as a descendant's constructor.
  SetCurrentLayout(ClientLayout());
}

TQXMasterPage* TQXMasterDialog::AddPage(const std::string& caption, const std::string& image_address) {
  auto* page = new TQXMasterPage(this);
  page->Caption = caption;
  page->ImageName = image_address;
  AddExistingPage(page);
  return page;
}

void TQXMasterDialog::AddExistingPage(TQXMasterPage* page) {
  page->SetParent(page_control_);
  page->NextAction = next_action_;
  // The page control would show its first page on its own: it shows the current page only.
  page_control_->SetActivePage(current_page_);
}

// The current page is pushed before GetNextPage is asked, so a descendant already finds it in
// History() while CurrentPage() still names it. Going from A to B leaves the history as [A]; Back
// then pops A, and B is not recorded.
void TQXMasterDialog::GoNext() {
  if (current_page_ != nullptr) history_.push_back(current_page_);
  ShowPage(GetNextPage());
}

void TQXMasterDialog::GoBack() {
  if (history_.empty()) return;
  TQXMasterPage* page = history_.back();
  history_.pop_back();
  ShowPage(page);
}

// During PageLeave and PageEnter, CurrentPage() still answers the old page. UpdateState must come
// after the assignment, because GetNextPage may depend on the current page.
void TQXMasterDialog::ShowPage(TQXMasterPage* page) {
  if (current_page_ != nullptr) current_page_->PageLeave();
  if (page != nullptr) page->PageEnter();
  page_control_->SetActivePage(page);
  current_page_ = page;
  UpdateState();
}

void TQXMasterDialog::UpdateState() {
  UpdateButtons();
  if (current_page_ == nullptr) return;
  banner_->Image()->SetImageName(current_page_->ImageName);
  banner_->Text()->SetText(current_page_->Caption);
}

void TQXMasterDialog::UpdateButtons() {
  // GetNextPage is called here merely to see whether a page follows, so an override should not
  // change state. On the first of two pages both actions show and Back is disabled; on a sole page
  // both are hidden.
  TQXMasterPage* next = GetNextPage();
  const bool shown = next != nullptr || !history_.empty();
  next_action_->SetVisible(shown);
  back_action_->SetVisible(shown);
  next_action_->SetEnabled(next != nullptr);
  back_action_->SetEnabled(!history_.empty());
}

void TQXMasterDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  UpdateButtons();
  // Enters the first page through the normal Next path. On the first showing there is no current
  // page, so nothing goes into the history and Back stays disabled.
  next_action_->Execute();
}

}  // namespace qx
