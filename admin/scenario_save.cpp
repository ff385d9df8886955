/*
 * Wires two client plug-ins to the running application. The first moves its action ahead of others
 * with the same shortcut, then recomputes the action's state whenever the session changes mode or
 * loads a form, and its handler copies the metadata file or raises an error. The second turns a
 * timer's polls of the save state into showing or hiding one picture. Both are built with the
 * application but come to life in SessionStarted, since the session is not consulted before that.
 */
#include "admin/scenario_save.h"

#include "admin/tools/designer_actions.h"
#include "controls/core/actions.h"
#include "controls/core/image_panel.h"
#include "controls/core/main_form.h"
#include "controls/dialogs/notification.h"
#include "foundation/cells/errors.h"
#include "model/editing/alteration_intf.h"
#include "model/om/meta_manager.h"
#include "platform/format.h"
#include "platform/ui_hooks.h"
#include "platform/ui/timers.h"
#include "foundation/components/signals.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"

namespace qx {

namespace {

constexpr int32_t kIndicatorSize = 20;
constexpr uint32_t kIndicatorInterval = 250;
// Bits 8 and 14 of the panel options.
constexpr uint32_t kIndicatorOptions = 16640;
constexpr uint16_t kIndicatorImageStyle = 9;

}  // namespace

// --- TScenarioSavePlugin ---

TScenarioSavePlugin::TScenarioSavePlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Выгрузка объекта сценария");
  Description = "Выгрузка объекта сценария";
  Category = "Системные";
  ImageName = "filesave";
  const TShortCut keys = ShortCut('S', {ssCtrl, ssAlt});
  action_ = NewDesignerAction(*this, keys, [this](TObject*) { Execute(); });
  // Before any other action of the key (the schemes'), which answers while this one is disabled.
  if (auto* client = dynamic_cast<TClientApplication*>(application)) {
    // The loop ends at the first other action holding the key: standing before that one puts
    // action_ before the later ones too, and the list must not be walked on once it has changed.
    TQXActionList* list = client->GetActionList();
    for (int32_t i = 0; i < list->Count(); ++i)
      if (list->GetAction(i) != action_ && list->GetAction(i)->HasShortCut(keys)) {
        list->InsertAction(i, action_);
        break;
      }
  }
}

void TScenarioSavePlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  // Off the designer's tool bar: its first-start layout stays as it is.
  OfferToDesigner(*this, action_, false);
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  if (session == nullptr || !session->IsDesigner()) return;
  // The signals report later changes only, so UpdateEnabled is also called once below for the
  // state the session starts in.
  session->ModeChangedSignal()->Connect(SignalMethod<&TScenarioSavePlugin::SessionChanged>(this));
  session->FormLoadedSignal()->Connect(SignalMethod<&TScenarioSavePlugin::SessionChanged>(this));
  UpdateEnabled();
}

void TScenarioSavePlugin::SessionChanged(TObject*, intptr_t) { UpdateEnabled(); }

void TScenarioSavePlugin::UpdateEnabled() {
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  action_->SetEnabled(session != nullptr && session->IsDesigner() && !session->DesignDesktop());
}

void TScenarioSavePlugin::Execute() {
  TMetaManager* manager = GlobalMetaManager();
  // A missing manager and a manager in another mode end in the same message, since neither has a
  // local file to copy.
  if (manager == nullptr || manager->Mode() != armLocal)
    RaiseError("Файл метаданных для сервера не сформирован: программа запущена не локально");
  if (!manager->PublishLocalAsAuto())
    RaiseErrorFmt("Файл метаданных для сервера не сформирован: не удалось скопировать %s в %s", kMetaLocalFile,
                  kMetaAutoFile);
  UINotifyInfo(Format("Файл метаданных для сервера сформирован: %s. Сценарий можно взять из файла scenario.qxr",
                    kMetaAutoFile),
             "Выгрузка файла сценария");
}

// --- TSaveIndicatorPlugin ---

TSaveIndicatorPlugin::TSaveIndicatorPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  // Created disabled: polling waits for SessionStarted, which knows whether the start is local.
  timer_ = new TTimer(this);
  timer_->SetEnabled(false);
  timer_->SetInterval(kIndicatorInterval);
  timer_->SetOnTimer([this](TObject*) {
    IMetaAlteration* alteration = MetaAlteration();
    Tick(alteration != nullptr && alteration->IsSaving());
  });
  auto* client = dynamic_cast<TClientApplication*>(application);
  TMainPanel* panel = client != nullptr ? client->GetMainPanel() : nullptr;
  // Without a main panel indicator_ stays null and Tick returns at once, even if the timer runs.
  if (panel == nullptr) return;
  indicator_ = new TQXImagePanel(this);
  indicator_->SetVisible(false);
  indicator_->Image()->SetImageName("filesave");
  indicator_->Image()->SetStyle(kIndicatorImageStyle);
  indicator_->SetOptions(kIndicatorOptions);
  indicator_->SetParent(panel);
}

void TSaveIndicatorPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  timer_->SetEnabled(Application()->IsLocal());
}

void TSaveIndicatorPlugin::Tick(bool saving) {
  // Acts only on a change of state, so repeated polls during one save neither move the picture nor
  // raise it again.
  if (indicator_ == nullptr || saving == indicator_->Visible()) return;
  if (!saving) {
    indicator_->SetVisible(false);
    return;
  }
  TWinControl* panel = indicator_->Parent();
  // The left edge is the panel's width less the picture's: a panel 1000 wide puts it at 980, at
  // the top.
  indicator_->SetBounds(panel->Width() - kIndicatorSize, 0, kIndicatorSize, kIndicatorSize);
  indicator_->SetVisible(true);
  indicator_->BringToFront();
}

// --- units ---

void ScenarioSaveInitialize() { RegisterPluginClass<TScenarioSavePlugin>(); }
void SaveIndicatorInitialize() { RegisterPluginClass<TSaveIndicatorPlugin>(); }

}  // namespace qx
