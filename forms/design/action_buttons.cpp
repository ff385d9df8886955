/*
 * Turns a click on a form's button into an action on the bound data source, and lets a designer
 * place and set up such buttons. A click goes to HandleClick, which in run mode puts the
 * notifier's messages around the virtual Execute; subclasses supply the action, the look and the
 * rule for being enabled. UpdateEnabled runs again when the mode or the source's state changes.
 * The property pages work on the button's own notifier and form options through pointers.
 * TActionButtonsPlugin creates the placing actions, the mapper offers them for a fitting
 * selection, and PlaceActionButton builds the button.
 */
#include "forms/design/action_buttons.h"

#include "controls/core/image_container.h"
#include "controls/core/image_panel.h"
#include "controls/core/text_container.h"
#include "controls/dialogs/layout_builder.h"
#include "forms/core/entity_placer.h"
#include "forms/design/form_select.h"
#include "forms/design/modal_form_caller.h"
#include "forms/design/script_button.h"
#include "forms/fields/designer_pages.h"
#include "forms/fields/notifier_pages.h"
#include "foundation/components/component_saver.h"
#include "foundation/text/string_tools.h"
#include "metaedit/persist/form_load_options.h"
#include "model/declared/declaration.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "platform/format.h"
#include "runtime/client/client_session.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/records/om_value.h"

namespace qx {

namespace {

const char kNotifierValue[] = "ValueChangeNotifier";
constexpr int kSubjectLength = 100;

bool SameMessage(const TSNMessage& a, const TSNMessage& b) {
  return a.Kind == b.Kind && a.Caption == b.Caption && a.Text == b.Text;
}

TOMType* TypeOfCurrent(TClDataSource* source) {
  const TOMDObjAddr* current = source != nullptr ? source->GetCurrentObject() : nullptr;
  if (current == nullptr || OMGlobal() == nullptr) return nullptr;
  // The address's own type ID is preferred; only when it is 0 is the model asked about the object
  // behind the held data address.
  if (current->TypeID != 0) return OMGlobal()->TypeByID(current->TypeID);
  return current->HeldDataAddr() != nullptr ? OMGlobal()->TypeOfObject(*current->HeldDataAddr()) : nullptr;
}

}  // namespace

std::string CurrentObjectName(TClDataSource* source) {
  TOMType* type = TypeOfCurrent(source);
  const TAttr* caption = type != nullptr ? CaptionAttrOf(type->Decl) : nullptr;
  // No type, no caption attribute and, further down, no value all end in an empty name rather than
  // an error.
  if (caption == nullptr) return {};
  TOMAttrAddr addr;
  addr.IDT = type->Decl->IDT;
  addr.IDA = caption->IDA;
  std::unique_ptr<TOMValue> value = source->QueryValue(addr, 0, source->GetCurrentObject());
  if (value == nullptr || value->Value() == nullptr) return {};
  std::string shortened;
  ShortenText(value->Value()->GetText(), kSubjectLength, 1, shortened);
  return shortened;
}

// --- TDActionButton ---

TDActionButton::TDActionButton(TComponent* owner)
    : TScenarioEntity(owner), notifier_(std::make_unique<TScenarioNotifier>()) {}

TDActionButton::~TDActionButton() {
  Destroying();
  notifier_.reset();
}

TClDataSource* TDActionButton::Source() const { return dynamic_cast<TClDataSource*>(DataSource()); }

void TDActionButton::CreateVisual() {
  TScenarioEntity::CreateVisual();
  button_ = new TQXButton(this);
  button_->SetVisible(false);
  button_->SetOption(3, true);
  button_->SetOption(5, true);
  button_->SetOption(7, true);
  button_->Image()->SetStyle(9);
  // A button being loaded gets no start bounds here, so the default size applies to new ones only.
  if (!IsLoading()) button_->SetBounds(0, 0, 70, 25);
  button_->SetParent(GetParentContainer());
  // The left button (or a key) clicks it: the panel reports right clicks too, and a right click
  // opens the design menu, never the button's action.
  button_->Properties()->OnClick = [this](TObject*, const TClickInfo& info) {
    if (info.Button == mbLeft) HandleClick();
  };
  SetVisual(button_);
  UpdateEnabled();
}

void TDActionButton::DestroyVisual() {
  TQXButton* button = button_;
  // Cleared before the inherited call, so UpdateEnabled, HintChanged and SetLook find no button if
  // they run during it. The control itself is deleted last, through the local copy, after the
  // inherited teardown.
  button_ = nullptr;
  TScenarioEntity::DestroyVisual();
  delete button;
}

void TDActionButton::SetLook(const std::string& caption, const std::string& image) {
  if (button_ == nullptr) return;
  button_->Text()->SetText(caption);
  button_->Image()->SetImageName(image);
}

void TDActionButton::BindNotifier() { notifier_->Target = button_; }

void TDActionButton::HandleClick() {
  // The mode is read once, so the after-message is paired with the before-message even if Execute
  // changes the mode.
  const bool run = InRunMode();
  if (run) {
    // Bound at each click, since overrides also set the subject here and the current object may
    // differ from the last click's.
    BindNotifier();
    if (!notifier_->NotifyBefore()) return;
  }
  // Reached in design mode as well, without messages; an action that must not run there checks
  // InRunMode itself, as TDDeleteButton does.
  Execute();
  if (run) notifier_->NotifyAfter();
}

void TDActionButton::UpdateEnabled() {
  // The short circuit leaves EnabledInRunMode uncalled in design mode, so its overrides need to
  // answer for run mode only.
  if (button_ != nullptr) button_->SetEnabled(!InRunMode() || EnabledInRunMode());
}

void TDActionButton::AfterLoad() {
  TScenarioEntity::AfterLoad();
  // HintChanged does not touch the control while the entity is loading, so the loaded hint is
  // brought to it here.
  HintChanged();
}

void TDActionButton::HintChanged() {
  TScenarioEntity::HintChanged();
  if (IsLoading() || button_ == nullptr) return;
  std::string hint;
  GetHint(hint);
  button_->SetHint(hint);
  button_->SetShowHint(!hint.empty());
}

void TDActionButton::GetDesignHint(std::string& text) {
  TScenarioEntity::GetDesignHint(text);
  text = Format("%s\rПодпись: %s", {text, button_ != nullptr ? button_->Text()->Text() : std::string()});
}

void TDActionButton::ListPropPanels(std::vector<TClass>& panels) {
  TScenarioEntity::ListPropPanels(panels);
  AddDesignerPage(panels, DesignerPageClasses().Common);
  panels.push_back(TABNotifyPropPanel::StaticClass());
}

void TDActionButton::ModeChanged() {
  TScenarioEntity::ModeChanged();
  UpdateEnabled();
}

void TDActionButton::SourceStateChanged() {
  TScenarioEntity::SourceStateChanged();
  UpdateEnabled();
}

void TDActionButton::LoadFromMaker(TObjMaker& maker) {
  TScenarioEntity::LoadFromMaker(maker);
  if (PCell record = TComponentSaver::ReadNamedValue(maker, kNotifierValue)) notifier_->LoadFrom(record);
}

void TDActionButton::SaveToMaker(TObjMaker& maker) {
  TScenarioEntity::SaveToMaker(maker);
  if (!notifier_->IsEmpty()) TComponentSaver::WriteNamedValue(maker, kNotifierValue, notifier_->SaveTo().release());
}

// --- TDModalFormButton ---

TDModalFormButton::TDModalFormButton(TComponent* owner) : TDActionButton(owner), caller_(new TSCModalFormCaller(this)) {
  caller_->Entity = this;
  // The form it opened is over: the button has the focus again.
  caller_->OnResult = [this](TSCModalFormCaller*, bool) {
    // The visual may be gone or unable to take the focus by the time the form closes, hence both
    // checks.
    if (TQXButton* button = Button(); button != nullptr && button->CanFocus()) button->SetFocus();
  };
}

TDModalFormButton::~TDModalFormButton() {
  Destroying();
  form_options_.reset();
}

void TDModalFormButton::EnsureFormOptions() {
  // Existing options are kept. Without a source or its class none can be made, so FormOptions may
  // still be nullptr after this call.
  if (form_options_ != nullptr || Source() == nullptr || Source()->ClassAddr() == nullptr) return;
  form_options_ = TFormLoadOptions::CreateForClass(*Source()->ClassAddr());
}

void TDModalFormButton::Execute() {
  TDActionButton::Execute();
  // The caller holds a plain pointer to options that DataSourceChanged and LoadFromMaker may
  // replace, so everything is handed over afresh before each run.
  caller_->Options = form_options_.get();
  caller_->Modal = modal_;
  caller_->Source = Source();
  caller_->Execute();
}

void TDModalFormButton::DataSourceChanged(TCustomDataSource* old_source) {
  TDActionButton::DataSourceChanged(old_source);
  caller_->Source = Source();
  if (form_options_ == nullptr) return;
  const TOMTypeAddr* options_class = form_options_->ClassAddr();
  const TOMTypeAddr* source_class = Source() != nullptr ? Source()->ClassAddr() : nullptr;
  // Options survive only a change to a source of an equal class. With either class unknown, as
  // when the source is removed, they are dropped too, and the forms page makes new ones when it is
  // next loaded with a usable source.
  if (options_class == nullptr || source_class == nullptr || !options_class->Equals(*source_class)) form_options_.reset();
}

void TDModalFormButton::LoadFromMaker(TObjMaker& maker) {
  TDActionButton::LoadFromMaker(maker);
  if (std::unique_ptr<TFormLoadOptions> options = ReadFormOptionsValue(maker)) form_options_ = std::move(options);
}

void TDModalFormButton::SaveToMaker(TObjMaker& maker) {
  TDActionButton::SaveToMaker(maker);
  WriteFormOptionsValue(maker, form_options_.get());
}

void TDModalFormButton::ListPropPanels(std::vector<TClass>& panels) {
  panels.push_back(TButtonsFormPanel::StaticClass());
  TDActionButton::ListPropPanels(panels);
}

void TDModalFormButton::DeclareProperties(TPropertyDeclarer<TDModalFormButton>& d) {
  d.Boolean("Modal", &TDModalFormButton::Modal, &TDModalFormButton::SetModal, true);
}

// --- the standard buttons ---

void TDCreateButton::CreateVisual() {
  TDModalFormButton::CreateVisual();
  // Set by the four buttons whose EnabledInRunMode reads the source; "Ок" and "Отмена" keep the
  // base's answer and leave it out.
  SetOptions(Options() | OptTrackSource);
  SetLook("Создать", "new");
  Caller()->Mode = 0;
  UpdateEnabled();
}

bool TDCreateButton::EnabledInRunMode() { return Source() != nullptr && Source()->CanCreate(); }

void TDModifyButton::CreateVisual() {
  TDModalFormButton::CreateVisual();
  SetOptions(Options() | OptTrackSource);
  SetLook("Изменить", "view");
  Caller()->Mode = 1;
  UpdateEnabled();
}

bool TDModifyButton::EnabledInRunMode() {
  TClDataSource* source = Source();
  if (source == nullptr || source->GetCurrentObject() == nullptr || !source->GetCurrentObject()->IsValid()) return false;
  // Without options nothing more restricts the button. With them the type of the current object
  // decides, not the class of the source: a known type must be allowed, while an object whose type
  // cannot be found is let through.
  if (FormOptions() == nullptr) return true;
  TOMType* type = TypeOfCurrent(source);
  return type == nullptr || FormOptions()->IsAllowed(type->Address(), 1);
}

void TDModifyButton::BindNotifier() {
  TDModalFormButton::BindNotifier();
  Notifier().Subject = CurrentObjectName(Source());
}

// The # marks the place of the subject that BindNotifier sets: for an object named Счёт 5 the user
// reads Удаляется "Счёт 5".
TSNMessage TDDeleteButton::DefaultQuestion() { return {8, "Удаление", "Удаляется \"#\".\r\nПродолжить?"}; }

void TDDeleteButton::CreateVisual() {
  TDActionButton::CreateVisual();
  SetOptions(Options() | OptTrackSource);
  SetLook("Удалить", "cancel");
  // Counterpart of SaveToMaker, which leaves the default question out. A question emptied on
  // purpose also turns back into the default when the visual is next created.
  if (Notifier().Before.IsEmpty()) Notifier().Before = DefaultQuestion();
  UpdateEnabled();
}

bool TDDeleteButton::EnabledInRunMode() { return Source() != nullptr && Source()->CanDelete(); }

void TDDeleteButton::BindNotifier() {
  TDActionButton::BindNotifier();
  Notifier().Subject = CurrentObjectName(Source());
}

void TDDeleteButton::Execute() {
  TClDataSource* source = Source();
  if (!InRunMode() || source == nullptr) return;
  if (source->IsModifying()) source->EndModify(true, false);
  source->DeleteCurrent();
  TCustomScenarioEntity* form = GetDirectoryOwner();
  // Only a form that stands on this very source and shows a single object is finished, since its
  // object is gone. A list's form stays open, and so does a form whose button deletes from another
  // source.
  if (form != nullptr && form->DataSource() == source && !source->IsList()) source->FinishForm(0);
}

void TDDeleteButton::SaveToMaker(TObjMaker& maker) {
  if (!SameMessage(Notifier().Before, DefaultQuestion())) {
    TDActionButton::SaveToMaker(maker);
    return;
  }
  // The default is emptied for the time of the save. The inherited SaveToMaker writes a record
  // unless the notifier is empty, so without an after-message nothing is written at all; with one,
  // the record carries an empty before-message.
  Notifier().Before = TSNMessage();
  try {
    TDActionButton::SaveToMaker(maker);
  } catch (...) {
    // A failed save must not leave the live button deleting without its question.
    Notifier().Before = DefaultQuestion();
    throw;
  }
  Notifier().Before = DefaultQuestion();
}

void TDOkButton::CreateVisual() {
  TDActionButton::CreateVisual();
  SetLook("Ок", "ok");
}

void TDOkButton::Execute() {
  // FinishForm gets 0 from "Ок", 1 from "Применить" and 2 from "Отмена"; the delete button passes
  // 0 as well.
  if (Source() != nullptr) Source()->FinishForm(0);
}

void TDApplyButton::CreateVisual() {
  TDActionButton::CreateVisual();
  SetOptions(Options() | OptTrackSource);
  SetLook("Применить", "apply");
  UpdateEnabled();
}

bool TDApplyButton::EnabledInRunMode() { return Source() != nullptr && Source()->IsModifying(); }

void TDApplyButton::Execute() {
  if (Source() != nullptr) Source()->FinishForm(1);
}

void TDCancelButton::CreateVisual() {
  TDActionButton::CreateVisual();
  SetLook("Отмена", "cancel");
}

void TDCancelButton::Execute() {
  if (Source() != nullptr) Source()->FinishForm(2);
}

// --- the property pages ---

TABNotifyPropPanel::TABNotifyPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 0);
  notifier_page_ = CreateInLayout<TScenarioNotifierPropPanel>();
  Caption = notifier_page_->Caption;
  ImageName = notifier_page_->ImageName;
}

bool TABNotifyPropPanel::LoadValues() {
  auto* button = dynamic_cast<TDActionButton*>(Entity());
  // Points the page at the button's own notifier, not at a copy. It is set at each load because
  // the entity may have changed; an entity that is no TDActionButton gives the page nullptr.
  notifier_page_->Notifier = button != nullptr ? &button->Notifier() : nullptr;
  return notifier_page_->LoadValues();
}

bool TABNotifyPropPanel::ApplyChanges() { return notifier_page_->ApplyChanges(); }

TButtonsFormPanel::TButtonsFormPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Формы";
  ImageName = "forms";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  options_page_ = CreateInLayout<TFormLoadOptPanel>();
  modal_box_ = CreateCheckBox("Показывать форму модально", nullptr);
}

bool TButtonsFormPanel::LoadValues() {
  auto* button = dynamic_cast<TDModalFormButton*>(Entity());
  if (button == nullptr) return true;
  // Showing the page is enough to give the button options, which SaveToMaker then passes on for
  // storing and TDModifyButton takes into account when it enables itself.
  button->EnsureFormOptions();
  options_page_->Options = button->FormOptions();
  switch (button->GetFormOptionsMode()) {
    case 1:
      options_page_->Purposes = kPurposeCreate;
      break;
    case 2:
      options_page_->Purposes = kPurposeModify;
      break;
    default:
      options_page_->Purposes = kPurposeCreate | kPurposeModify | kPurposeList | kPurposeSelect;
  }
  if (!options_page_->LoadValues()) return false;
  modal_box_->SetChecked(button->Modal());
  return true;
}

bool TButtonsFormPanel::ApplyChanges() {
  auto* button = dynamic_cast<TDModalFormButton*>(Entity());
  if (button == nullptr) return true;
  // The options page goes first: if it refuses, Modal keeps its old value and the failure is
  // passed on.
  if (!options_page_->ApplyChanges()) return false;
  button->SetModal(modal_box_->Checked());
  return true;
}

// --- TActionButtonsPlugin ---

namespace {

// Set by the plug-in's constructor and cleared by its destructor; TActionButtonsMapper reaches the
// place actions through it.
TActionButtonsPlugin* g_buttons_plugin = nullptr;
// Design kind 2 (the form designer).
constexpr uint8_t kFormDesignerKinds = 1u << 2;

}  // namespace

TActionButtonsPlugin::TActionButtonsPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Функциональные кнопки");
  Description = "Предоставляет набор функциональных кнопок";
  Category = "Дизайн";
  ImageName = "button";
  struct TPlace {
    const char* name;
    const char* caption;
    const char* image;
    TClass cls;
  };
  // The order here is the order of PlaceAction's indexes, and so the order in which the mapper
  // offers the actions. Each class has to derive from TDActionButton, as PlaceActionButton casts
  // without a check.
  const TPlace places[] = {
      {"PlaceOkButtonAction", "Кнопка \"Ок\"", "button:ok", TDOkButton::StaticClass()},
      {"PlaceCancelButtonAction", "Кнопка \"Отмена\"", "button:cancel", TDCancelButton::StaticClass()},
      {"PlaceApplyButtonAction", "Кнопка \"Применить\"", "button:apply", TDApplyButton::StaticClass()},
      {"PlaceCreateButtonAction", "Кнопка \"Создать\"", "button:new", TDCreateButton::StaticClass()},
      {"PlaceModifyButtonAction", "Кнопка \"Изменить\"", "button:view", TDModifyButton::StaticClass()},
      {"PlaceDeleteButtonAction", "Кнопка \"Удалить\"", "button:cancel", TDDeleteButton::StaticClass()},
      {"PlaceScriptButtonAction", "Кнопка \"Скрипт\"", "button:execution", TDScriptButton::StaticClass()},
  };
  for (const TPlace& place : places) {
    // A copy for the lambda to capture: it runs when the action is triggered, after the table and
    // the loop are gone.
    const TClass cls = place.cls;
    TDesignAction* action = TDesignAction::CreateAction(
        this, 0, [this, cls](TObject*) { PlaceButton(cls); }, place.image, "", place.caption, place.name,
        kFormDesignerKinds);
    place_actions_.emplace_back(action, cls);
  }
  g_buttons_plugin = this;
}

TActionButtonsPlugin::~TActionButtonsPlugin() {
  Destroying();
  // If a newer plug-in has taken the place, its pointer is left alone.
  if (g_buttons_plugin == this) g_buttons_plugin = nullptr;
}

TActionButtonsPlugin* TActionButtonsPlugin::Current() { return g_buttons_plugin; }

void TActionButtonsPlugin::SessionStarted() {
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  if (session == nullptr) return;
  for (const auto& [action, cls] : place_actions_) session->AddAction(action);
}

TDActionButton* TActionButtonsPlugin::PlaceButton(TClass button_class) {
  return PlaceActionButton(dynamic_cast<TClientSession*>(Application()->Session()), button_class);
}

TDActionButton* PlaceActionButton(TClientSession* session, TClass button_class) {
  TScenarioEntity* selected = session != nullptr ? session->Selection()->Current() : nullptr;
  if (selected == nullptr) return nullptr;
  TCustomDataSource* source = selected->DataSource();
  if (source == nullptr) {
    // Tried only when the selected entity has no source; if this list is empty as well, the button
    // is placed without one.
    std::unique_ptr<TDSList> own = selected->GetDataSources(true);
    source = own->Count() > 0 ? own->GetSource(0) : nullptr;
  }
  auto* button = static_cast<TDActionButton*>(TCustomScenarioEntity::CreateEntity(button_class, selected));
  // Frees the button if a later step throws, which is why release waits until ShowVisual has
  // returned.
  TEntityHolder held(button);
  button->SetParent(selected);
  button->SetSession(session);
  button->SetDataSource(source);
  button->Activate();
  TEntityPlacer::PlaceEntity(button, session->Selection()->ClickPosition2, -1);
  button->ShowVisual();
  held.release();
  return button;
}

bool OffersPlaceActions(TClientSession* session) {
  TScenarioSelection* selection = session != nullptr ? session->Selection() : nullptr;
  if (selection == nullptr || selection->Count() == 0) return false;
  TScenarioEntity* first = selection->GetItem(0);
  const int container = first->GetContainerKind();
  return TCustomScenarioEntity::GetEntityDesignKind(first) == 2 && (container == 1 || container == 2);
}

void TActionButtonsMapper::MapActions() {
  TActionButtonsPlugin* plugin = TActionButtonsPlugin::Current();
  TScenarioSelection* selection = Session != nullptr ? Session->Selection() : nullptr;
  if (plugin == nullptr || selection == nullptr || selection->Count() == 0) return;
  // The two offers are independent: the second concerns a selected button, whether or not new
  // buttons can be placed in the selection.
  if (OffersPlaceActions(Session))
    for (int32_t i = 0; i < plugin->PlaceActionCount(); ++i) OfferAction(plugin->PlaceAction(i));
  // A button's caption is edited and labelled as a decoration's.
  if (dynamic_cast<TDActionButton*>(selection->GetItem(0)) != nullptr)
    for (const char* name : {"EditTextAction", "CreateLabelAction"})
      if (TQXCustomAction* action = Session->Actions()->FindByName(name)) OfferAction(action);
}

void ActionButtonsInitialize() {
  EntityClasses()->RegisterClasses({TDCreateButton::StaticClass(), TDModifyButton::StaticClass(),
                                    TDDeleteButton::StaticClass(), TDOkButton::StaticClass(),
                                    TDApplyButton::StaticClass(), TDCancelButton::StaticClass()});
  RegisterPluginClass<TActionButtonsPlugin>();
  ActionMapperClasses()->RegisterClasses({TActionButtonsMapper::StaticClass()});
}

}  // namespace qx
