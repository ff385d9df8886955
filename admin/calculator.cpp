#include "admin/calculator.h"

#include <algorithm>
#include <cmath>

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/edit.h"
#include "foundation/cells/errors.h"
#include "platform/format.h"
#include "platform/sysutils.h"
#include "platform/ui/forms.h"
#include "platform/ui/key_strokes.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/core/app_signals.h"

namespace qx {

namespace {

const char kCalcCaption[] = "Калькулятор";
const char kCalcImage[] = "calc";
const char kCalcCategory[] = "Системные";

double Checked(double value) {
  if (!std::isfinite(value)) RaiseError("Ошибка вычисления");
  return value;
}

// Ctrl down, V down, V up, Ctrl up on whatever has the focus by then.
void PasteIntoFocus(TObject*) { SynthesizeKeyStroke('V', {ssCtrl}, "\x16"); }

}  // namespace

// --- TFloatFormula ---

TFloatFormula::TFloatFormula() {
  AddOperator("+%", 1, 2, ffoAddPercent);
  AddOperator("-%", 1, 2, ffoSubPercent);
  AddOperator("+", 1, 0, ffoAdd);
  AddOperator("-", 1, 0, ffoSub);
  AddOperator("*", 1, 1, ffoMul);
  AddOperator("/", 1, 1, ffoDiv);
  AddOperator("^", 1, 2, ffoPower);
  AddOperator("%", 1, 2, ffoPercent);
}

std::unique_ptr<TCustomFormulaItem> TFloatFormula::NewItem() const { return std::make_unique<TFloatItem>(); }

double TFloatFormula::Evaluate() {
  if (Root() == nullptr) return 0;
  Calculate();
  return static_cast<TFloatItem*>(Root())->Value;
}

void TFloatFormula::ComputeItem(TCustomFormulaItem& item) {
  auto& node = static_cast<TFloatItem&>(item);
  if (!node.IsOperator) {
    node.Value = Checked(static_cast<double>(StrToFloat(node.Text, FormatSettings())));
    return;
  }
  const double a = static_cast<TFloatItem*>(node.Left())->Value;
  const double b = static_cast<TFloatItem*>(node.Right())->Value;
  double value = 0;
  switch (node.Op->Opcode) {
    case ffoAdd: value = a + b; break;
    case ffoSub: value = a - b; break;
    case ffoMul: value = a * b; break;
    case ffoDiv:
      if (b == 0) RaiseError("Деление на ноль");
      value = a / b;
      break;
    case ffoPower:
      // Through the logarithm, as the window promises: only a positive base has one.
      if (a <= 0) RaiseError("Ошибка вычисления");
      value = std::exp(std::log(a) * b);
      break;
    case ffoPercent: value = a * b / 100; break;
    case ffoAddPercent: value = a + a * b / 100; break;
    case ffoSubPercent: value = a - a * b / 100; break;
    default: RaiseError("Ошибка вычисления");
  }
  node.Value = Checked(value);
}

std::string FormatCalcResult(double value) { return Format("%g", value); }

// --- TQXCalcDialog ---

TQXCalcDialog::TQXCalcDialog(TComponent* owner) : TQXPropDialog(owner), formula_(std::make_unique<TFloatFormula>()) {
  GetCaptionContainer()->SetText(kCalcCaption);
  GetIconContainer()->SetImageName(kCalcImage);
  SetPosition(2);
  SetButtons(kDialogOk);
  OkAction()->SetImageName("down2");
  OkAction()->SetCaption("Вставить (Ctrl+Enter)");
  TLayoutScope scope;
  OpenLayout(PagePanel(), lkColumn, 0, 4);
  expression_ = CreateEdit("Выражение", 1);
  expression_->OnChange = [this](TObject*) { ExpressionChanged(); };
  result_ = CreateEdit("Результат", 1);
  result_->SetOption(poReadOnly, true);
  OpenSubLayout(lkRow, 0, 4);
  CreateLabel("Допустимые операции:", "res>help", TTextStyle::FromBits(kLabelStyleLeft));
  TQXImagePanel* operations =
      CreateLabel("() +  -  *  /  ^  %  +%  -%", "", TTextStyle::FromBits(kLabelStyleLeft));
  operations->Font()->SetStyle(TFontStyles{fsBold});
  FitToMinSize();
}

// The edits outlive this part of the dialog (the form frees its children): one changed while the
// form goes must not call back into it.
TQXCalcDialog::~TQXCalcDialog() { expression_->OnChange = nullptr; }

void TQXCalcDialog::ExpressionChanged() {
  const std::string text = expression_->Text()->Text();
  try {
    if (text != formula_->Text()) formula_->SetText(text);
    result_->SetTextSilently(FormatCalcResult(formula_->Evaluate()));
  } catch (const std::exception&) {
    // A text that is no expression yet: the user is still typing.
    result_->SetTextSilently("");
  }
}

void TQXCalcDialog::SetPasteTarget(TWinControl* control) {
  if (paste_target_ == control) return;
  if (paste_target_ != nullptr) paste_target_->RemoveFreeNotification(this);
  paste_target_ = control;
  if (paste_target_ != nullptr) paste_target_->FreeNotification(this);
}

void TQXCalcDialog::Notification(TComponent* component, TComponentOperation operation) {
  TQXPropDialog::Notification(component, operation);
  if (operation == opRemove && component == paste_target_) paste_target_ = nullptr;
}

bool TQXCalcDialog::Apply() {
  if (!TQXPropDialog::Apply()) return false;
  Clipboard().SetAsText(result_->Text()->Text());
  // The window that gave the focus away does not get it back by itself when this one closes: the
  // plug-in hands it back before the paste.
  if (auto* plugin = dynamic_cast<TCalcPlugin*>(Owner())) {
    plugin->PasteInto(paste_target_);
  } else {
    TDeferredCall paste;
    paste.Code = &PasteIntoFocus;
    AppSignals()->PostCall(paste);
  }
  return true;
}

void TQXCalcDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  FocusControl(expression_);
}

// --- TCalcPlugin ---

TCalcPlugin::TCalcPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption(kCalcCaption);
  Description = kCalcCaption;
  Category = kCalcCategory;
  ImageName = kCalcImage;
  action_ = TQXAction::CreateCategorized(this, kCalcCategory, kCalcCaption, kCalcCaption, kCalcImage,
                                         [this](TObject*) { Execute(); });
  action_->SetShortCut(ShortCut('C', {ssCtrl, ssAlt}));
  if (auto* client = dynamic_cast<TClientApplication*>(application)) client->AddActions({action_});
}

void TCalcPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  // A designer's Ctrl+Alt+C opens the statistics window.
  action_->SetEnabled(session == nullptr || !session->IsDesigner());
  if (session != nullptr && !session->IsDesigner() && session->ToolbarEmulator() != nullptr)
    session->ToolbarEmulator()->AddAction(action_);
}

void TCalcPlugin::SessionStopped() {
  TCoreClientPlugin::SessionStopped();
  action_->SetEnabled(true);
}

TCalcPlugin::~TCalcPlugin() {
  if (AppSignals() != nullptr) AppSignals()->Revoke(this);
  for (TWinControl* target : paste_targets_)
    if (target != nullptr) target->RemoveFreeNotification(this);
}

TQXCalcDialog* TCalcPlugin::Execute() {
  TWinControl* focused = FindControl(GetFocus());
  TQXCalcDialog* dialog;
  {
    TLayoutScope scope;
    dialog = new TQXCalcDialog(this);
  }
  dialog->SetPasteTarget(focused);
  dialog->SetParent(MainWindow());
  // Ctrl+Alt+C reaches the action through the desktop's main panel, which holds no place to stand
  // next to (its anchor would put the window's corner in the middle of the screen): from the
  // keyboard the window stays centred; from a tool or a menu item it opens beside it.
  auto* client = dynamic_cast<TClientApplication*>(Application());
  TObject* invoker = action_->Target();
  if (invoker != nullptr && (client == nullptr || invoker != client->GetMainPanel())) dialog->SetTarget(invoker);
  dialog->TQXCustomPanel::SetVisible(true);
  // Shown without a modal loop, the window does not take the keyboard by itself.
  dialog->FocusPanel(dialog->ExpressionEdit());
  return dialog;
}

void TCalcPlugin::PasteInto(TWinControl* control) {
  if (control != nullptr) control->FreeNotification(this);
  paste_targets_.push_back(control);
  AppSignals()->PostCall(DeferredMethod<&TCalcPlugin::PasteNext>(this));
}

void TCalcPlugin::PasteNext() {
  if (paste_targets_.empty()) return;
  TWinControl* target = paste_targets_.front();
  paste_targets_.erase(paste_targets_.begin());
  if (target != nullptr) {
    if (std::find(paste_targets_.begin(), paste_targets_.end(), target) == paste_targets_.end())
      target->RemoveFreeNotification(this);
    if (target->CanFocus()) target->SetFocus();
  }
  PasteIntoFocus(nullptr);
}

void TCalcPlugin::Notification(TComponent* component, TComponentOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation != opRemove) return;
  for (TWinControl*& target : paste_targets_)
    if (target == component) target = nullptr;
}

void CalcInitialize() { RegisterPluginClass<TCalcPlugin>(); }

}  // namespace qx
