/*
 * Shows the signs of a model analysis as a two-level tree and lets the user run their fixes.
 * Showing the dialog calls Refresh, picking a leaf calls SelectionChanged, and a fix button calls
 * RunFix, which queues the next Refresh. Leaves hold bare pointers into the analyser's list, so
 * the tree has to be emptied before each new run. The plug-in at the end builds the dialog and
 * runs it modally.
 */
#include "admin/tools/model_analysis_dialog.h"

#include "admin/tools/designer_actions.h"
#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "platform/scope_close.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/core/app_signals.h"

namespace qx {
namespace {

// A leaf of the tree: its sign belongs to the analyser's list.
class TSignItem : public TQXTreeItem {
public:
  TSignItem(TObject* parent, TOMSign* sign) : TQXTreeItem(parent, sign->GetSubject(), ""), Sign(sign) {}
  TOMSign* const Sign;
};

}  // namespace

std::string SignLevelImage(const std::string& level) {
  if (level == "info") return "res>info";
  if (level == "hint") return "res>help";
  if (level == "warn") return "res>warning";
  return "list";
}

TOMAnalyzeDialog::TOMAnalyzeDialog(TComponent* owner)
    : TQXCustomDialog(owner), analyser_(std::make_unique<TOmAnalyser>()) {
  GetCaptionContainer()->SetText("Метаданные...");
  SetButtons(kDialogOk);
  SetBounds(Left(), Top(), 800, 600);
  // The nesting is a row with the tree and a column, and in that column the memo above a row for
  // the buttons. The three PopLayout calls at the end match the three PushLayout calls.
  PushLayout();
  OpenSubLayout(lkRow, 0, -1);
  tree_ = CreateTree(false, "", 4);
  tree_->Constraints()->SetMinWidth(350);
  tree_->Constraints()->SetMaxWidth(350);
  tree_->OnSelectionChanged = [this](TObject*) { SelectionChanged(); };
  PushLayout();
  // The text and its buttons take the width the tree leaves.
  OpenSubLayout(lkColumn, 0, -1)->SetWidth(420);
  description_ = CreateMemo(false, "", 4);
  description_->SetHint("описание");
  PushLayout();
  buttons_layout_ = OpenSubLayout(lkRow, 0, -1);
  // The buttons keep their own size below the text, which takes the height.
  buttons_layout_->SetVertSizeMode(1);
  PopLayout();
  PopLayout();
  PopLayout();
}

TOMAnalyzeDialog::~TOMAnalyzeDialog() {
  if (AppSignals() != nullptr) AppSignals()->Revoke(this);
}

TOMSign* TOMAnalyzeDialog::SignOf(TQXCustomTreeItem* item) {
  auto* leaf = dynamic_cast<TSignItem*>(item);
  return leaf != nullptr ? leaf->Sign : nullptr;
}

void TOMAnalyzeDialog::Refresh() {
  // The items keep signs of the list the run replaces: the tree goes first.
  TUpdateScope update(tree_, [this](TQXTree& tree) {
    // Runs as the scope ends: with the old items gone, SelectionChanged empties the text and
    // removes buttons made for a sign of the previous run.
    tree.EndUpdate();
    SelectionChanged();
  });
  tree_->ClearSelection();
  while (tree_->Items()->Count() > 0) delete tree_->Items()->GetItem(tree_->Items()->Count() - 1);
  analyser_->Run();
  TOMSignList& signs = analyser_->Signs();
  for (int32_t i = 1; i <= signs.Count(); ++i) {
    TOMSign* sign = signs.Item(i);
    const std::string caption = sign->GetCaption();
    TQXCustomTreeItem* group = nullptr;
    // Groups are matched by caption alone. For signs captioned A, B, A the third one finds group A
    // at index 0, so two groups remain.
    for (int32_t g = 0; g < tree_->Items()->Count() && group == nullptr; ++g) {
      auto* top = static_cast<TQXTreeItem*>(tree_->Items()->GetItem(g));
      if (top->Caption() == caption) group = top;
    }
    if (group == nullptr) group = new TQXTreeItem(tree_, caption, SignLevelImage(sign->GetLevel()));
    new TSignItem(group, sign);
  }
}

void TOMAnalyzeDialog::BeforeShow() {
  TQXCustomDialog::BeforeShow();
  Refresh();
}

void TOMAnalyzeDialog::SelectionChanged() {
  TOMSign* sign = SignOf(tree_->GetSelected());
  description_->Text()->SetText(sign != nullptr ? sign->GetDescription() : std::string());
  for (TQXButton* button : fix_buttons_) delete button;
  fix_buttons_.clear();
  if (sign == nullptr) return;
  TLayoutScope scope;
  SetCurrentLayout(buttons_layout_);
  for (int32_t i = 1; i <= sign->Actions().Count(); ++i) {
    const TOMSignAction action = sign->Actions().Item(i);
    // The handler captures the action's number, not the sign, so RunFix looks the sign up from the
    // selection at the moment of the click.
    fix_buttons_.push_back(
        CreateButton(1, action.Caption, "execution", [this, id = action.ActionID](TObject*) { RunFix(id); }, "", 4));
  }
}

void TOMAnalyzeDialog::RunFix(int32_t action_id) {
  TOMSign* sign = SignOf(tree_->GetSelected());
  if (sign == nullptr) return;
  sign->Fix(action_id);
  // Posted, not called directly: Refresh ends in SelectionChanged, which deletes the very button
  // whose click handler is still running here.
  if (TClientApplication* app = ClientApplication()) app->PostCall(DeferredMethod<&TOMAnalyzeDialog::Refresh>(this));
}

TOMAnalizePlugin::TOMAnalizePlugin(TCustomApplication* application) : TCoreCustomPlugin(application) {
  SetCaption("Анализ модели");
  Description = "Анализ модели";
  Category = "Системные";
  ImageName = "edit";
  action_ = NewDesignerAction(*this, ShortCut('W', {ssCtrl, ssAlt}), [this](TObject*) { Execute(); });
}

void TOMAnalizePlugin::SessionStarted() {
  TCoreCustomPlugin::SessionStarted();
  OfferToDesigner(*this, action_);
}

void TOMAnalizePlugin::Execute() {
  TClientApplication* app = ClientApplication();
  std::unique_ptr<TOMAnalyzeDialog> dialog;
  {
    // The scope covers construction only and has ended before the modal loop starts;
    // SelectionChanged opens its own scope when it makes buttons.
    TLayoutScope scope;
    dialog = std::make_unique<TOMAnalyzeDialog>(nullptr);
  }
  if (app != nullptr && app->GetMainPanel() != nullptr) dialog->SetParent(app->GetMainPanel());
  dialog->ShowModal();
}

void OMAnalizePluginInitialize() { RegisterPluginClass<TOMAnalizePlugin>(); }

}  // namespace qx
