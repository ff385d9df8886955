/*
 * Backs a designer property whose value is a pointer to a data source. TDSSelectAdapter reads the
 * entity's source into the property; the property notifies its editors, and they show it in a
 * TSelectDSCombo filled from the directory that the selected entities share. A user's choice goes
 * the other way: combo, DSSelectChosen, property, then PropChanged, with WriteProp binding the
 * entity to what the property then holds. The editors detach the combo's OnChange while they load
 * it, so that showing a value is not taken for a choice.
 */
#include "formdesigner/properties/ds_select_prop.h"

#include "controls/core/actions.h"
#include "controls/dialogs/message_box.h"
#include "controls/core/image_panel.h"
#include "formdesigner/placing/ds_dialogs.h"
#include "forms/core/entity_icons.h"
#include "platform/exceptions.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/client/placed_entity.h"
#include "runtime/datasource/data_source.h"

namespace qx {

namespace {

TClientSession* CurrentSession() {
  // Nil when there is no application, and also when its session is of another class.
  return ClientApplication() != nullptr ? dynamic_cast<TClientSession*>(ClientApplication()->Session()) : nullptr;
}

// The directory every selected entity of the session shares; nil when they share none.
TDSDirectory* SharedDirectory() {
  TClientSession* session = CurrentSession();
  if (session == nullptr || session->Selection() == nullptr) return nullptr;
  // The first entity sets the shared directory and the later ones must match it: directories A, A,
  // B give nil at the third entity. An empty selection never sets it and gives nil too.
  TDSDirectory* shared = nullptr;
  for (TScenarioEntity* entity : session->Selection()->Items()) {
    TDSDirectory* directory = entity->GetDSDirectory();
    if (directory == nullptr || (shared != nullptr && directory != shared)) return nullptr;
    shared = directory;
  }
  return shared;
}

}  // namespace

// Keeps the property's source and forgets it when the source is freed.
class TCPropDSSelect::TWatch : public TComponent {
public:
  TWatch() : TComponent(nullptr) {}
  // Takes back the notification request, so that a source outliving the property does not keep
  // this watcher on its list.
  ~TWatch() override { Watch(nullptr); }
  TCustomDataSource* Source() const { return source_; }
  void Watch(TCustomDataSource* source) {
    // The old source is released before source_ is overwritten, because afterwards its pointer is
    // lost. A nil source just ends the watch.
    if (source_ != nullptr) RemoveFreeNotification(source_);
    source_ = source;
    if (source_ != nullptr) FreeNotification(source_);
  }

protected:
  void Notification(TComponent* component, TComponentOperation operation) override {
    TComponent::Notification(component, operation);
    // The pointer is dropped without NotifyEditors, so an open combo is not refilled at this
    // moment.
    if (operation == opRemove && component == source_) source_ = nullptr;
  }

private:
  TCustomDataSource* source_ = nullptr;
};

// --- TCPropDSSelect ---

TCPropDSSelect::TCPropDSSelect() : watch_(std::make_unique<TWatch>()) {}

// Defined here because unique_ptr needs the complete TWatch to delete it, and the header only
// declares that class.
TCPropDSSelect::~TCPropDSSelect() = default;

TCustomDataSource* TCPropDSSelect::Source() const { return watch_->Source(); }

void TCPropDSSelect::SetSource(TCustomDataSource* source) {
  if (source == Source()) return;
  // The new source must be in place before the editors are notified, since their UpdateFromProp
  // reads it back through Source().
  watch_->Watch(source);
  NotifyEditors();
}

TListPropEditor* TCPropDSSelect::CreateListEditor() { return new TDSSelectListEditor(); }

TTBPropEditor* TCPropDSSelect::CreateToolbarEditor() { return new TDSSelectTBEditor(); }

void TCPropDSSelect::AssignFrom(const TComPropCustom& source) {
  const auto* same = dynamic_cast<const TCPropDSSelect*>(&source);
  if (same == nullptr) RaiseInvalidCast();
  SetSource(same->Source());
}

void TCPropDSSelect::EnabledChanged() {
  // Goes to the watcher directly, because SetSource would notify the editors.
  if (!Enabled()) watch_->Watch(nullptr);
  TComPropCustom::EnabledChanged();
}

// --- TSelectDSCombo ---

TSelectDSCombo::TSelectDSCombo(TComponent* owner) : TQXComboBox(owner) {
  SetEditable(false);
  props_action_ = TQXAction::CreateCategorized(this, "", "Свойства источника", "Свойства источника", "view",
                                               [this](TObject*) { ShowProps(); });
  // Starts disabled since nothing is selected yet; ShowSource and ItemChanged then keep it in step
  // with the selection.
  props_action_->SetEnabled(false);
  TQXButton* button = AddButton(1, RightButtonCount());
  button->SetAction(props_action_);
}

void TSelectDSCombo::AddSource(TCustomDataSource* source) {
  // Items and sources_ grow together, so an item's index is also its source's index. The item
  // takes the size before the push: with two sources present the third gets 2 and lands in
  // sources_[2].
  TQXComboItem* item = AddItem("", "", static_cast<int64_t>(sources_.size()));
  SetControlEntity(item, source, kEntityIcon | kEntityCaption);
  sources_.push_back(source);
}

void TSelectDSCombo::Fill() {
  // With the index at -1, GetSelectedSource gives nil while the items and sources_ are emptied one
  // after the other.
  SetItemIndex(-1);
  Clear();
  sources_.clear();
  // Slots count from 1 and may be empty, so a slot number does not give the item index: sources in
  // slots 1 and 3 with slot 2 empty become items 0 and 1.
  if (TDSDirectory* directory = SharedDirectory())
    for (int32_t slot = 1; slot <= directory->Count(); ++slot)
      if (TCustomDataSource* source = directory->Source(slot)) AddSource(source);
}

void TSelectDSCombo::ShowSource(TCustomDataSource* source) {
  Fill();
  if (source != nullptr) {
    int32_t index = -1;
    for (int32_t i = 0; i < SourceCount() && index < 0; ++i)
      if (sources_[static_cast<size_t>(i)] == source) index = i;
    // A source outside the directory goes to the end: after three listed sources it becomes item
    // 3. It stays only until the next Fill.
    if (index < 0) {
      AddSource(source);
      index = SourceCount() - 1;
    }
    SetItemIndex(index);
  }
  // Also covers a nil source, where Fill has left nothing selected and the button must go off.
  props_action_->SetEnabled(GetSelectedSource() != nullptr);
}

TCustomDataSource* TSelectDSCombo::GetSelectedSource() const {
  // The range check turns the index -1 of an empty selection into nil.
  const int32_t index = GetItemIndex();
  return index >= 0 && index < SourceCount() ? sources_[static_cast<size_t>(index)] : nullptr;
}

void TSelectDSCombo::ItemChanged() {
  TQXComboBox::ItemChanged();
  props_action_->SetEnabled(GetSelectedSource() != nullptr);
}

void TSelectDSCombo::ShowProps() {
  TCustomDataSource* source = GetSelectedSource();
  const TDSPropsEditor& editor = GetDSPropsEditor();
  // Without a registered dialog function the action does nothing, even with a source selected.
  if (source == nullptr || !editor) return;
  TClientSession* session = CurrentSession();
  TWinControl* parent = session != nullptr && session->DesktopPanel() != nullptr
                            ? static_cast<TQXCustomPanel*>(session->DesktopPanel())->GetChildHost()
                            : nullptr;
  editor(*source, props_action_, parent);
}

// --- editors ---

void DSSelectChosen(TComPropEditor& editor, TSelectDSCombo& combo) {
  auto* prop = dynamic_cast<TCPropDSSelect*>(editor.Prop());
  if (prop == nullptr) return;
  TCustomDataSource* chosen = combo.GetSelectedSource();
  TCustomDataSource* current = prop->Source();
  // Picking the item that is already current ends here, before the question.
  if (chosen == current) return;
  // The first source of an entity is taken without a question. Going from a source to none does
  // ask, as only current is tested.
  if (current != nullptr &&
      !Confirm("Смена источника данных", "Будут сброшены настройки атрибутов. Продолжить?", &combo)) {
    // The combo shows the source the entity keeps.
    TNotifyEvent handler = std::move(combo.OnChange);
    // The handler is set aside while ShowSource changes the selection, so that putting the old
    // source back does not start this function again.
    combo.OnChange = nullptr;
    combo.ShowSource(current);
    combo.OnChange = std::move(handler);
    // Leaves by an exception, so the property keeps its source and PropChanged is not reached. The
    // handler has to be back in the combo before this.
    Abort();
  }
  // The property takes the source before PropChanged, because WriteProp binds whatever the
  // property holds at that time.
  prop->SetSource(chosen);
  editor.PropChanged();
}

TDSSelectListEditor::TDSSelectListEditor() : combo_(new TSelectDSCombo(this)) {
  combo_->SetHeight(21);
  combo_->OnChange = [this](TObject*) { DSSelectChosen(*this, *combo_); };
}

TControl* TDSSelectListEditor::GetControl() { return combo_; }

void TDSSelectListEditor::UpdateFromProp() {
  auto* prop = dynamic_cast<TCPropDSSelect*>(Prop());
  if (prop == nullptr) return;
  // ShowSource moves the selection from code; with the handler attached that could count as the
  // user's choice and raise the question.
  combo_->OnChange = nullptr;
  combo_->ShowSource(prop->Source());
  combo_->OnChange = [this](TObject*) { DSSelectChosen(*this, *combo_); };
}

TDSSelectTBEditor::TDSSelectTBEditor() : combo_(new TSelectDSCombo(this)) {
  combo_->Constraints()->SetMinWidth(200);
  combo_->SetBounds(0, 0, 200, 25);
  combo_->SetHint("Источник данных");
  combo_->SetShowHint(true);
  Attach(true);
}

TControl* TDSSelectTBEditor::GetControl() { return combo_; }

void TDSSelectTBEditor::Attach(bool attach) {
  if (attach)
    combo_->OnChange = [this](TObject*) { DSSelectChosen(*this, *combo_); };
  else
    combo_->OnChange = nullptr;
}

void TDSSelectTBEditor::UpdateFromProp() {
  auto* prop = dynamic_cast<TCPropDSSelect*>(Prop());
  if (prop == nullptr) return;
  Attach(false);
  combo_->ShowSource(prop->Source());
  // For a disabled property the combo stays detached after the refresh.
  Attach(IsPropEnabled());
}

void TDSSelectTBEditor::UpdateEnabled() {
  const bool enabled = IsPropEnabled();
  combo_->SetEnabled(enabled);
  // Detaching comes before the index is cleared, otherwise the empty selection could be handled as
  // a choice of no source.
  Attach(enabled);
  if (!enabled) combo_->SetItemIndex(-1);
}

// --- TDSSelectAdapter ---

TDSSelectAdapter::TDSSelectAdapter()
    : prop_(TComPropCustom::CreateNamed<TCPropDSSelect>(kDSSelectPropId, "Источник данных", "", "Источники данных")) {
  AddProps({prop_});
}

bool TDSSelectAdapter::Supports(TObject* component) {
  auto* entity = dynamic_cast<TScenarioEntity*>(component);
  // Entities of design kind 1 are turned down, as is a component that is no TScenarioEntity.
  return entity != nullptr && TCustomScenarioEntity::GetEntityDesignKind(entity) != 1;
}

void TDSSelectAdapter::ReadProp(TComPropCustom* prop) {
  auto* entity = dynamic_cast<TScenarioEntity*>(Component());
  if (prop == prop_ && entity != nullptr) prop_->SetSource(entity->DataSource());
}

void TDSSelectAdapter::WriteProp(TComPropCustom* prop) {
  auto* entity = dynamic_cast<TScenarioEntity*>(Component());
  // An empty property returns here, so the entity keeps the source it has.
  if (prop != prop_ || entity == nullptr || prop_->Source() == nullptr) return;
  entity->SetDataSource(prop_->Source());
}

void DSSelectPropInitialize() {
  if (PropMan() != nullptr) PropMan()->RegisterAdapter<TDSSelectAdapter>();
}

}  // namespace qx
