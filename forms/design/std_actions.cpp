/*
 * Provides six design commands as actions of one plug-in, and a mapper that decides which of them
 * the current entity is offered. The plug-in builds the actions in its constructor, hands them to
 * the session when that starts, and publishes itself through a global pointer that the mapper
 * reads. A command runs through MarkCurrent first, which finds the current entity and records the
 * coming change on the session; a nil result ends the command. Deletion works on a watched copy of
 * the selection, because freeing one entity may free others in it.
 */
#include "forms/design/std_actions.h"

#include <algorithm>
#include <memory>

#include "controls/core/desktop.h"
#include "controls/core/image_panel.h"
#include "controls/core/panel.h"
#include "controls/core/qx_object.h"
#include "controls/core/scroll_panel.h"
#include "controls/dialogs/message_box.h"
#include "controls/grid/grid_control.h"
#include "forms/design/decorations.h"
#include "forms/design/visual_editor.h"
#include "platform/exceptions.h"
#include "platform/ui/messages.h"
#include "runtime/core/class_registries.h"

namespace qx {

const char kDeleteQuestion[] = "Внимание! Сейчас произойдет удаление нескольких компонентов!\r Продолжить ?";

namespace {

// Set at the end of the plug-in's constructor and cleared by its destructor; the mapper must
// expect nil.
TStdScenarioActionsPlugin* g_std_actions_plugin = nullptr;

// Design kinds as bits of an action's EntityKinds.
constexpr uint8_t kKindsVisualProps = 1u << 1 | 1u << 2 | 1u << 3;
// Bit n stands for design kind n, so kinds 2 and 3 give 4 + 8 = 12.
constexpr uint8_t kKindsOrder = 1u << 2 | 1u << 3;
constexpr uint8_t kKindsDelete = 1u << 1 | 1u << 2 | 1u << 3 | 1u << 4;
constexpr uint8_t kKindsFormDesigner = 1u << 2;

const char kVisualPropsCaption[] = "Визуальные свойства";
const char kOrderCaption[] = "Изменение порядка";
const char kDeleteCaption[] = "Удаление";
const char kEditTextCaption[] = "Редакция текста";
const char kCreateLabelCaption[] = "Создание метки";

// The overlay caption editor of an image panel.
constexpr uint8_t kOverlayEditMode = 2;

// The entity's visual as a panel; another visual, or none, is the invalid-cast error.
TQXCustomPanel* PanelOf(const TScenarioEntity* entity) {
  // The cast also yields nil for an entity without a visual, so both cases end in the same error.
  auto* panel = dynamic_cast<TQXCustomPanel*>(entity->GetVisual());
  if (panel == nullptr) RaiseInvalidCast();
  return panel;
}

// Whether the Del key (or the menu) is meant for the selection: a selected visual has the
// keyboard focus, or is a windowless element that never has it.
bool SelectionHasFocus(const TScenarioSelection& selection) {
  TScenarioSelection::TIterator it;
  selection.BeginIteration(it, 0);
  while (selection.Next(it)) {
    // An entity without a visual passes both casts as nil and is simply skipped.
    TObject* visual = it.Entity->GetVisual();
    if (dynamic_cast<TQXObject*>(visual) != nullptr) return true;
    if (auto* panel = dynamic_cast<TQXCustomPanel*>(visual); panel != nullptr && panel->Focused()) return true;
  }
  return false;
}

// The entities of a delete, watched: one freed with another (a selected child of a selected
// parent) is not deleted a second time.
class TDeleteList : public TComponent {
public:
  explicit TDeleteList(const TScenarioSelection& selection) : TComponent(nullptr) {
    TScenarioSelection::TIterator it;
    selection.BeginIteration(it, 0);
    while (selection.Next(it)) {
      // An entity met twice is kept once, so it gets one free notification and one slot to clear.
      if (std::find(entities_.begin(), entities_.end(), it.Entity) != entities_.end()) continue;
      entities_.push_back(it.Entity);
      FreeNotification(it.Entity);
    }
  }
  ~TDeleteList() override {
    // Slots are still filled here when the user declined the question; those entities live on and
    // must not notify a destroyed list.
    for (TScenarioEntity* entity : entities_)
      if (entity != nullptr) RemoveFreeNotification(entity);
  }
  // The selected entities plus their direct children.
  int32_t ComponentCount() const {
    int32_t count = 0;
    // A single selected entity with one child counts 1 + 1 = 2, which is enough for the question
    // in DeleteSelected. Grandchildren are not counted.
    for (const TScenarioEntity* entity : entities_) count += 1 + entity->GetChildCount();
    return count;
  }
  // From the last selected to the first, each still there.
  void DeleteAll() {
    // The loop holds references into the vector, which is sound because Notification only clears
    // slots and never adds or removes any.
    for (TScenarioEntity*& entity : entities_) {
      if (entity == nullptr) continue;
      TScenarioEntity* going = entity;
      // The entity is taken off the watch and its slot emptied before Delete, so neither the
      // notification nor the destructor touches it again. Other entities that go along with it
      // have their slots cleared by Notification and are skipped when the loop reaches them.
      RemoveFreeNotification(going);
      entity = nullptr;
      going->Delete();
    }
  }

protected:
  void Notification(TComponent* component, TComponentOperation operation) override {
    TComponent::Notification(component, operation);
    // Insertions are reported here too and must leave the list alone.
    if (operation != opRemove) return;
    for (TScenarioEntity*& entity : entities_)
      if (entity == component) entity = nullptr;
  }

private:
  std::vector<TScenarioEntity*> entities_;
};

}  // namespace

std::vector<TObject*> SelectedVisuals(const TScenarioSelection& selection) {
  std::vector<TObject*> visuals;
  // Skips nil entities, entities without a visual and visuals already listed. The search is
  // linear, which suits the size of a selection made by hand.
  auto add = [&visuals](const TScenarioEntity* entity) {
    TObject* visual = entity != nullptr ? entity->GetVisual() : nullptr;
    if (visual != nullptr && std::find(visuals.begin(), visuals.end(), visual) == visuals.end())
      visuals.push_back(visual);
  };
  // The current entity goes first because the visual editor's pages show the values of the first
  // control that fits them. Its second appearance among the items is dropped by the duplicate
  // check.
  add(selection.Current());
  for (const TScenarioEntity* entity : selection.Items()) add(entity);
  return visuals;
}

// --- TStdScenarioActionsPlugin ---

TStdScenarioActionsPlugin::TStdScenarioActionsPlugin(TCustomApplication* application)
    : TCoreClientPlugin(application) {
  SetCaption("Стандартные действия со сценарными сущностями");
  Category = "Системные";
  // The handlers passed to this helper capture the plug-in itself, so the actions must not fire
  // after it is gone.
  auto make = [this](TShortCut shortcut, TNotifyEvent handler, const char* image, const char* caption,
                     const char* name, uint8_t kinds) {
    return TDesignAction::CreateAction(this, shortcut, std::move(handler), image, caption, caption, name, kinds);
  };
  visual_props_ = make(scNone, [this](TObject*) { EditVisualProps(); }, "design", "Визуальные свойства", "VisualProps",
                       kKindsVisualProps);
  move_to_top_ = make(scNone, [this](TObject*) { MoveCurrent(true); }, "up", "Переместить наверх", "MoveToTop",
                      kKindsOrder);
  move_to_bottom_ = make(scNone, [this](TObject*) { MoveCurrent(false); }, "down", "Переместить вниз",
                         "MoveToBottom", kKindsOrder);
  // The one action here with a shortcut. Del also arrives while the user works in other controls,
  // hence the focus check in DeleteSelected.
  delete_ = make(VK_DELETE, [this](TObject*) { DeleteSelected(); }, "cancel", "Удалить", "DeleteAction", kKindsDelete);
  edit_text_ = make(scNone, [this](TObject*) { EditText(); }, "edit", "Редактировать текст", "EditTextAction",
                    kKindsFormDesigner);
  create_label_ = make(scNone, [this](TObject*) { CreateLabel(); }, "font::::new", "Создать метку",
                       "CreateLabelAction", kKindsFormDesigner);
  g_std_actions_plugin = this;
}

TStdScenarioActionsPlugin::~TStdScenarioActionsPlugin() {
  Destroying();
  // Cleared only if it still points here, so destroying an older instance does not unregister a
  // newer one.
  if (g_std_actions_plugin == this) g_std_actions_plugin = nullptr;
}

TStdScenarioActionsPlugin* TStdScenarioActionsPlugin::Current() { return g_std_actions_plugin; }

TClientSession* TStdScenarioActionsPlugin::Session() const {
  // Nil when there is no session or when it is not a client session; the callers test for both at
  // once.
  return dynamic_cast<TClientSession*>(Application()->Session());
}

void TStdScenarioActionsPlugin::SessionStarted() {
  TClientSession* session = Session();
  if (session == nullptr) return;
  session->AddActions({visual_props_, move_to_top_, move_to_bottom_, delete_, edit_text_, create_label_});
}

TScenarioEntity* TStdScenarioActionsPlugin::MarkCurrent(const std::string& caption) const {
  TClientSession* session = Session();
  TScenarioSelection* selection = session != nullptr ? session->Selection() : nullptr;
  TScenarioEntity* current = selection != nullptr ? selection->Current() : nullptr;
  // A non-nil current entity implies a session and a selection, so this call needs no test of its
  // own. The commands rely on the same fact when they use Session() after a non-nil result.
  if (current != nullptr) session->MarkChange(current, caption);
  return current;
}

void TStdScenarioActionsPlugin::EditVisualProps() {
  TScenarioEntity* current = MarkCurrent(kVisualPropsCaption);
  if (current == nullptr) return;
  // Declared before the editor, so the list is destroyed after it. When no selected entity has a
  // visual the list is empty and Edit raises an error.
  const TVisualControls visuals = SelectedVisuals(*Session()->Selection());
  auto editor = std::make_unique<TQXVisualEditor>(nullptr);
  editor->SetParent(Session()->DesktopPanel());
  editor->SetTarget(current->GetVisual());
  // Edit runs modally and returns when the window is closed; the editor is freed at the end of
  // this method.
  editor->Edit(visuals);
}

void TStdScenarioActionsPlugin::MoveCurrent(bool to_top) {
  TScenarioEntity* current = MarkCurrent(kOrderCaption);
  if (current == nullptr) return;
  // Taken before the index changes, so the invalid-cast error leaves the child order as it was.
  TQXCustomPanel* panel = PanelOf(current);
  if (to_top) {
    // With five children the last index is 4; an entity without a parent gets 0. The child order
    // and the stacking order of the panels are changed together to keep them in step.
    const int last = current->Parent() != nullptr ? current->Parent()->GetChildCount() - 1 : 0;
    current->SetChildIndex(last);
    panel->BringToFront();
  } else {
    current->SetChildIndex(0);
    panel->SendToBack();
  }
}

void TStdScenarioActionsPlugin::DeleteSelected() {
  TScenarioEntity* current = MarkCurrent(kDeleteCaption);
  if (current == nullptr) return;
  TScenarioSelection& selection = *Session()->Selection();
  // The test comes before the question, so a Del meant for another control does not bring up the
  // dialog.
  if (!SelectionHasFocus(selection)) return;
  // The list watches the entities from before the question on, so one freed while the dialog is
  // open is left out of DeleteAll.
  TDeleteList going(selection);
  if (going.ComponentCount() >= 2 && !Confirm(kDeleteCaption, kDeleteQuestion)) return;
  going.DeleteAll();
}

void TStdScenarioActionsPlugin::EditText() {
  TScenarioEntity* current = MarkCurrent(kEditTextCaption);
  if (current == nullptr) return;
  TQXCustomPanel* panel = PanelOf(current);
  // A panel that is neither an image panel nor a grid column has no caption editor here, and the
  // command ends without an error.
  if (auto* image_panel = dynamic_cast<TQXCustomImagePanel*>(panel))
    image_panel->StartTextEdit(kOverlayEditMode);
  else if (auto* column = dynamic_cast<TGridColumn*>(panel))
    column->EditCaption();
}

TDecorLabel* TStdScenarioActionsPlugin::CreateLabel() {
  TScenarioEntity* current = MarkCurrent(kCreateLabelCaption);
  if (current == nullptr) return nullptr;
  std::string caption;
  current->GetCaption(caption);
  TDecorLabel* label = CreateLabelFor(current, caption, kLabelAbove);
  label->FocusVisual();
  return label;
}

// --- TStdActionsMapper ---

void TStdActionsMapper::MapActions() {
  TCustomActionMapper::MapActions();
  TStdScenarioActionsPlugin* plugin = TStdScenarioActionsPlugin::Current();
  // The selection goes before the forms while a session ends.
  TScenarioSelection* selection = Session != nullptr ? Session->Selection() : nullptr;
  // Once this is non-nil, Session is known to be set, which the DesignDesktop test below depends
  // on.
  TScenarioEntity* current = selection != nullptr ? selection->Current() : nullptr;
  if (plugin == nullptr || current == nullptr) return;
  // The commands for every entity of their design kinds.
  const int kind = TCustomScenarioEntity::GetEntityDesignKind(current);
  for (TDesignAction* action : {plugin->VisualPropsAction(), plugin->DeleteAction(), plugin->CreateLabelAction()})
    if (action->OfferedFor(kind)) OfferAction(action);
  // Decided by the entity's class, while the order commands below are decided by the class of its
  // visual.
  if (dynamic_cast<TDecorEntity*>(current) != nullptr) OfferAction(plugin->EditTextAction());
  TObject* visual = current->GetVisual();
  if (visual != nullptr && !Session->DesignDesktop() &&
      (dynamic_cast<TQXCustomImagePanel*>(visual) != nullptr || dynamic_cast<TQXScrollPanel*>(visual) != nullptr)) {
    OfferAction(plugin->MoveToTopAction());
    OfferAction(plugin->MoveToBottomAction());
  }
}

void StdActionsInitialize() {
  // The plug-in and the mapper are registered separately; while no plug-in exists the mapper
  // offers nothing beyond its base class.
  RegisterPluginClass<TStdScenarioActionsPlugin>();
  ActionMapperClasses()->RegisterClasses({TStdActionsMapper::StaticClass()});
}

}  // namespace qx
