/*
 * Implements the concrete fields of a form: a text editor, a combo box, a check box and a button
 * that runs an action of the value source, with the editor's property page, the plugin and the
 * action mapper that serve them in the designer. CreateVisual makes a control and connects its
 * events, AttachDataPart fits it to the value source, and ShowValue brings the value to the
 * screen. In the other direction a user's change goes through the notifier's NotifyBefore, then
 * the value source's SetText, then NotifyAfter. Controls come and go while the field lives, so
 * most methods return at once when the control pointer is null. The combo box and the check box
 * share a pattern: a showing_ flag marks changes made by code, so that these are not written back
 * as the user's. DataFieldsInitialize registers the classes and has to run before the registries
 * can offer them.
 */
#include "forms/fields/data_fields.h"

#include "controls/core/image_container.h"
#include "controls/core/image_panel.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/template_field.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "forms/fields/ref_fields.h"
#include "foundation/components/class_list.h"
#include "foundation/graphics/colors.h"
#include "model/atoms/atoms_time.h"
#include "model/declared/declaration.h"
#include "platform/exceptions.h"
#include "platform/ui/graphics.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/core/app_signals.h"
#include "runtime/core/class_registries.h"
#include "script/masks/template_masks.h"

namespace qx {

namespace {

constexpr const char* kErrorText = "###";
// Weight of red in the error mark's colour, of 256.
constexpr int kErrorBlend = 40;

// The attribute value source (or a kind of it), known here by its class name: it lives above the
// fields' base.
template <class T>
T* TakeControl(T*& control) {
  // The member is already null when the caller goes on, so code reached during the teardown sees a
  // field without a control, while the returned pointer keeps the object alive until its new owner
  // frees it.
  T* taken = control;
  control = nullptr;
  return taken;
}

// Walks up the ancestors, so a descendant of the named class counts too. The part must not be
// null; AttachDataPart tests that before it calls.
bool IsAttrSource(const TCustomDataPart* part) {
  for (TClass cls = part->ClassType(); cls != nullptr; cls = cls->ClassParent())
    if (ClassNameOf(cls) == "TDPAttr") return true;
  return false;
}

}  // namespace

// The shared setup of a field's control. It is hidden before it gets its parent, so it does not
// appear there half prepared. The width and height passed in are defaults for a newly placed
// field; while the field is loading the bounds are left alone.
void PrepareFieldControl(TQXCustomPanel* control, TCustomScenarioEntity* entity, int32_t width, int32_t height) {
  control->SetVisible(false);
  control->SetOption(poSizeEditor, true);
  control->SetOption(poDesignSelect, true);
  control->SetOption(poFullRepaint, true);
  if (!entity->IsLoading()) control->SetBounds(0, 0, width, height);
  control->SetParent(entity->GetParentContainer());
}

// Copies nothing while the field is loading, which is why the AfterLoad methods call HintChanged
// once more. An empty hint also switches the showing of hints off.
void CopyFieldHint(TScenarioEntity* entity, TQXCustomPanel* control) {
  if (control == nullptr || entity->IsLoading()) return;
  std::string hint;
  entity->GetHint(hint);
  control->SetHint(hint);
  control->SetShowHint(!hint.empty());
}

// Passes when no bit above the lowest two is set: Physic 0 to 3 are plain, 4 and above are not.
bool IsPlainValue(const TFieldValueInfo& info) { return (info.Physic & 0xFC) == 0; }

// The shared CanPlaceIn rule of the kinds here: the parent must belong to design kind 2 and be a
// container of kind 1 or 2. A null parent is refused before it is asked anything.
bool IsFormDesignerContainer(TCustomScenarioEntity* parent) {
  if (parent == nullptr || TCustomScenarioEntity::GetEntityDesignKind(parent) != 2) return false;
  const int container = parent->GetContainerKind();
  return container == 1 || container == 2;
}

// --- TDEditField ---

TDEditField::TDEditField(TComponent* owner) : TEditableDataFieldCustom(owner) {
  // Adds the source tracking option to those the base set; assigning OptTrackSource alone would
  // drop the others.
  SetOptions(Options() | OptTrackSource);
  SetEditStop(true);
}

TDEditField::~TDEditField() {
  if (AppSignals() != nullptr) AppSignals()->Revoke(this);
}

// Besides strings, numbers, dates, times and events, a value is taken when its type descends from
// the declaration's blob type. Without a loaded declaration, or without a value type, that second
// test fails and the answer is no.
bool TDEditField::AcceptsValue(TClass, const TFieldValueInfo& info) {
  const TAtomClass cls = info.AtomClass;
  if (!IsPlainValue(info)) return false;
  if (cls == TAtomString::Class() || cls == TAtomFloat::Class() || cls == TAtomDate::Class() ||
      cls == TAtomTime::Class() || cls == TAtomEvent::Class())
    return true;
  TType* document = MDecl() != nullptr ? MDecl()->Types->BlobType() : nullptr;
  return document != nullptr && info.ValueType != nullptr && info.ValueType->ISA(document);
}

bool TDEditField::CanPlaceIn(TClass, TCustomScenarioEntity* parent) { return IsFormDesignerContainer(parent); }

void TDEditField::SetTemplate(const std::string& value) {
  if (value == template_) return;
  template_ = value;
  ApplyTemplate();
}

// Goes through ApplyTemplate because the editor's SelectAllOnEdit is worked out there from this
// flag and the template together.
void TDEditField::SetDenyAutoSelect(bool value) {
  deny_auto_select_ = value;
  ApplyTemplate();
}

void TDEditField::SetShowPopupMenu(bool value) {
  show_popup_menu_ = value;
  UpdateEditorState();
}

void TDEditField::CreateVisual() {
  TEditableDataFieldCustom::CreateVisual();
  editor_ = new TQXData(this);
  PrepareFieldControl(editor_, this, 100, 20);
  editor_->OnKeyDown = [this](TObject*, uint16_t& key, TShiftState) { EditorKeyDown(key); };
  editor_->OnEditStart = [this](TObject*) { EditStart(); };
  editor_->OnBeforeEdit = [this](TObject*) { BeforeEdit(); };
  editor_->OnEditDone = [this](TObject*, uint8_t& flags) { EditDone(flags); };
  SetVisual(editor_);
  // The value source may have been attached before the editor existed, when ApplyTemplate had
  // nothing to set, so the hooks are applied again now. Hooking twice is harmless: it assigns the
  // same handlers.
  HookDataPart();
  CreateLinkedLabel(1);
  UpdateEditorState();
}

// The local owner frees the editor when this method returns, so after the base's DestroyVisual has
// run. The popup menu was made with the editor as its owner and goes with it, hence the pointer is
// dropped here and BuildActionMenu makes a new one later.
void TDEditField::DestroyVisual() {
  // The entity lets go of the control first.
  std::unique_ptr<TQXData> editor(TakeControl(editor_));
  popup_ = nullptr;
  TEditableDataFieldCustom::DestroyVisual();
}

void TDEditField::AfterLoad() {
  TEditableDataFieldCustom::AfterLoad();
  if (editor_ != nullptr) {
    // Brings the multiline style in line with word wrap, whatever pair was loaded: wrapping on
    // gives a multiline editor, wrapping off a single line one.
    TTextStyle style = editor_->Text()->TextStyle();
    if (style.Contains(tsWordWrap))
      style.Include(tsMultiline);
    else
      style.Exclude(tsMultiline);
    editor_->Text()->SetTextStyle(style);
  }
  HintChanged();
}

void TDEditField::HookDataPart() {
  ApplyTemplate();
  if (DataPart() == nullptr) return;
  DataPart()->OnActionStarted = [this](TDPAction* action) { HandleActionStarted(action); };
  DataPart()->OnActionFinished = [this](TDPAction* action, bool success) { HandleActionFinished(action, success); };
}

// The field's own template comes first, then the value source's, then "*" when both are empty.
// Selecting all text on entry is switched off for a date template, even when DenyAutoSelect is
// false.
void TDEditField::ApplyTemplate() {
  if (editor_ == nullptr) return;
  std::string tmpl = template_;
  if (tmpl.empty() && DataPart() != nullptr) DataPart()->GetTemplate(tmpl);
  editor_->Text()->SetInputTemplate(tmpl.empty() ? "*" : tmpl);
  const bool date_template = !tmpl.empty() && TemplateKind(tmpl) == kTemplateDate;
  editor_->SelectAllOnEdit = !date_template && !deny_auto_select_;
}

void TDEditField::AttachDataPart() {
  TEditableDataFieldCustom::AttachDataPart();
  // Follows the base call, which gives the value source its data source and session. Only the two
  // action events are set here; the others are the base's.
  HookDataPart();
  TCustomDataPart* part = DataPart();
  // A date attribute hides its zero (an unset date) from the start.
  if (part != nullptr && !IsLoading() && !part->Loading && IsAttrSource(part) && part->ValueClass == TAtomDate::Class())
    hide_zero_value_ = true;
  UpdateEditorState();
}

// A missing value source and a missing value both count as empty, so HideZeroValue blanks the
// editor for them as well.
bool TDEditField::ValueEmpty() {
  if (DataPart() == nullptr) return true;
  TAtomVal* value = DataPart()->GetValue();
  return value == nullptr || value->IsEmpty();
}

bool TDEditField::RunEditable() { return InRunMode() && DataPart() != nullptr && DataPart()->IsEditable(); }

// A saved_color_ of -1 means no colour is kept. Calling this without an error mark therefore
// changes nothing, and callers need not test first.
void TDEditField::RestoreColor() {
  if (saved_color_ >= 0 && editor_ != nullptr) editor_->SetColor(static_cast<TColor>(saved_color_));
  saved_color_ = -1;
}

void TDEditField::ShowErrorMark() {
  if (editor_ == nullptr) return;
  editor_->SetTextSilently(kErrorText);
  // Only the first mark saves the colour. A second failure in a row finds the editor already
  // reddened, and saving that colour would make the red permanent and deepen it with each failure.
  // A white editor comes out with green and blue at about 215.
  if (saved_color_ < 0) {
    saved_color_ = static_cast<int64_t>(editor_->Color());
    editor_->SetColor(static_cast<TColor>(BlendColors(ColorToRGB(editor_->Color()), clRed, kErrorBlend)));
  }
  error_mark_ = true;
}

// Nothing is shown in design mode. With HideZeroValue an empty value leaves the editor blank,
// unless it is being edited, when the user needs the template's text to type into.
void TDEditField::ShowValue() {
  if (editor_ == nullptr || !InRunMode()) return;
  try {
    const bool show = !hide_zero_value_ || editor_->IsEditing() || !ValueEmpty();
    if (show) {
      std::string text;
      if (DataPart() != nullptr) DataPart()->GetText(text);
      // The mark and its colour go only after the text has been read and set. If either step
      // throws, the catch below marks the field again and the colour saved earlier is still there
      // to return to.
      editor_->SetTextByTemplateSilently(text);
      error_mark_ = false;
      RestoreColor();
    } else {
      editor_->SetTextSilently("");
    }
  } catch (const Exception&) {
    ShowErrorMark();
  }
  UpdateEditorState();
}

// Recomputes the editor's options and its right-hand buttons from the mode, the value source and
// its actions. It can be called at any time and is, after most changes of state.
void TDEditField::UpdateEditorState() {
  if (editor_ == nullptr) return;
  const bool run = InRunMode();
  const bool editable = RunEditable();
  TCustomDataPart* part = DataPart();
  // The part is not tested for null because RunEditable is true only when there is one, and the &&
  // stops before the call otherwise.
  editor_->SetOption(poReadOnly, !(editable && part->AllowsTextInput()));
  // In design mode the editor stays focusable though it is read-only; in run mode it takes the
  // focus only when its value can be edited.
  editor_->SetOption(poFocusable, editable || !run);
  // Buttons are reused, and the ones no longer needed hidden: an action's own click may come here.
  int32_t used = 0;
  // Gives the button at position used, making it if there is none yet, and moves the counter on. A
  // button may come back from its last use with an action or a handler on it, so the callers set
  // both.
  auto next_button = [this, &used]() {
    TQXButton* button = editor_->GetRightButton(used);
    if (button == nullptr) button = editor_->AddButton(1, used);
    ++used;
    button->Image()->SetStyle(9);
    button->TQXCustomPanel::SetVisible(true);
    return button;
  };
  if (part != nullptr && show_popup_menu_) {
    TQXButton* button = next_button();
    button->SetAction(nullptr);
    button->Image()->SetImageName("res>ctl_combo_down");
    button->SetHint("Выпадающее меню с действиями");
    button->SetShowHint(true);
    button->OnClick = [this](TObject*) { ShowActionMenu(); };
  } else if (part != nullptr) {
    TQXActionList* actions = part->Actions();
    for (int32_t i = 0; i < actions->Count(); ++i) {
      auto* action = dynamic_cast<TDPAction*>(actions->GetAction(i));
      // A button needs an action that is visible and selected. BuildActionMenu filters
      // differently: it takes the selected and enabled ones and does not look at Visible.
      if (action == nullptr || !action->Visible() || !action->Selected()) continue;
      TQXButton* button = next_button();
      button->OnClick = nullptr;
      button->SetAction(action);
    }
  }
  // Hides what is left over. If three actions had buttons and one remains, button 0 was reused
  // above, and buttons 1 and 2 lose their action and handler here before they are hidden.
  for (int32_t i = used; i < editor_->RightButtonCount(); ++i) {
    if (TQXButton* button = editor_->GetRightButton(i)) {
      button->SetAction(nullptr);
      button->OnClick = nullptr;
      button->TQXCustomPanel::SetVisible(false);
    }
  }
}

TQXPopupMenu* TDEditField::BuildActionMenu() {
  if (popup_ == nullptr) popup_ = new TQXPopupMenu(editor_ != nullptr ? static_cast<TComponent*>(editor_) : this);
  // The menu object is kept between openings and its items are rebuilt, so each opening shows the
  // actions as they are selected and enabled at that moment.
  popup_->Items()->Clear();
  if (DataPart() == nullptr) return popup_;
  TQXActionList* actions = DataPart()->Actions();
  for (int32_t i = 0; i < actions->Count(); ++i) {
    auto* action = dynamic_cast<TDPAction*>(actions->GetAction(i));
    if (action != nullptr && action->Selected() && action->Enabled()) TQXMenuItem::CreateForAction(popup_, action);
  }
  return popup_;
}

void TDEditField::ShowActionMenu() {
  if (editor_ == nullptr) return;
  TQXButton* button = editor_->GetRightButton(0);
  TQXPopupMenu* menu = BuildActionMenu();
  // The menu drops from the first right-hand button, or from the editor itself when it has none.
  TControl* anchor = button != nullptr ? static_cast<TControl*>(button) : editor_;
  const TPoint below = anchor->ClientToScreen({0, anchor->Height()});
  menu->Popup(below.X, below.Y);
}

// Enter runs the default action only where text cannot be typed; with text input the key is left
// to the editor. Setting enter_ lets HandleActionFinished move to the next field once a deferred
// action succeeds.
void TDEditField::EditorKeyDown(uint16_t& key) {
  if (key != VK_RETURN || DataPart() == nullptr) return;
  TDPAction* action = DataPart()->DefaultAction;
  if (DataPart()->AllowsTextInput() || action == nullptr) return;
  enter_ = true;
  action->ExecuteFor(editor_);
}

// Text editing starts when the source takes typed text or has no default action. Otherwise the
// reason decides: reached through the edit chain (2) the field only takes the focus and waits for
// Enter, while for another reason the action runs at once. Without that difference, passing along
// the chain would run the action of each such field.
void TDEditField::BeginEdit() {
  if (editor_ == nullptr || DataPart() == nullptr) return;
  TDPAction* action = DataPart()->DefaultAction;
  if (action == nullptr || DataPart()->AllowsTextInput()) {
    editor_->SetFocus();
    editor_->StartTextEdit(1);
  } else if (EditReason == 2) {
    editor_->SetFocus();
  } else {
    action->ExecuteFor(editor_);
  }
}

void TDEditField::EditStart() {
  // The modification is opened before the user types, so that a change made by EditDone has one to
  // go into.
  if (DataPart() != nullptr) DataPart()->BeginModification();
  enter_ = false;
}

// Prepares the text before editing starts. A hidden empty value is written out in its template
// form, and the error mark is removed so that the user does not edit "###" as if it were the
// value.
void TDEditField::BeforeEdit() {
  if (editor_ == nullptr) return;
  if (hide_zero_value_ && DataPart() != nullptr && ValueEmpty()) {
    std::string text;
    DataPart()->GetText(text);
    editor_->SetTextByTemplateSilently(text);
  }
  if (error_mark_) {
    editor_->SetTextSilently("");
    error_mark_ = false;
    RestoreColor();
    restore_mark_ = true;
  }
}

void TDEditField::EditDone(uint8_t flags) {
  const bool restore = restore_mark_;
  restore_mark_ = false;
  struct TMarkBack {
    TDEditField* field;
    bool restore;
    ~TMarkBack() {
      if (!restore) return;
      field->ApplyTemplate();
      field->ShowErrorMark();
    }
  } mark_back{this, restore};
  TCustomDataPart* part = DataPart();
  if (part == nullptr || editor_ == nullptr) return;
  std::string subject;
  part->GetAddressText(subject);
  // The notifier holds its subject and target between calls, so both are set before NotifyBefore;
  // NotifyAfter then speaks of the same pair.
  Notifier().Subject = subject;
  Notifier().Target = editor_;
  // A refusal ends the method before the value source is touched and before editing moves on.
  if (!Notifier().NotifyBefore()) return;
  enter_ = (flags & 4) != 0;
  // Bits 1 and 4 together, or bit 2 alone, write the text. So flags 5 write and move on, 2 writes
  // and stays, 4 moves on without writing, and 1 does neither.
  if (((flags & 1) != 0 && enter_) || (flags & 2) != 0) part->SetText(editor_->Text()->GetValueByTemplate());
  if (hide_zero_value_ && ValueEmpty()) editor_->SetTextSilently("");
  Notifier().NotifyAfter();
  if ((flags & 4) == 0) return;
  TClDataSource* source = part->DataSource();
  // Writing the value may lead to the data source being asked to close. Editing then stays here,
  // since EditNext could go on to apply sources at the end of the chain.
  if (source != nullptr && source->CloseRequested) return;
  EditNext();
}

// A deferred action finishes later, so the form's control is disabled for the time between and
// HandleActionFinished enables it again. The two tests of Deferred must stay alike, or a form
// could remain disabled.
void TDEditField::HandleActionStarted(TDPAction* action) {
  if (action == nullptr || !action->Deferred) return;
  TCustomScenarioEntity* form = GetDirectoryOwner();
  if (form != nullptr && form->Control() != nullptr) form->Control()->SetEnabled(false);
}

void TDEditField::HandleActionFinished(TDPAction* action, bool success) {
  if (action != nullptr && action->Deferred) {
    TCustomScenarioEntity* form = GetDirectoryOwner();
    if (form != nullptr && form->Control() != nullptr) form->Control()->SetEnabled(true);
    // The focus is set after the form is enabled, because a control inside a disabled window
    // cannot take it.
    if (editor_ != nullptr) editor_->SetFocus();
    // Editing moves on only if the default action succeeded and was started by Enter; the same
    // action run by a click leaves the user in this field. The move is posted, so it runs after
    // this handler has returned to the action.
    if (DataPart() != nullptr && action == DataPart()->DefaultAction && success && enter_) {
      if (TClientSession* session = GetSession())
        session->GetApplication()->PostCall(DeferredMethod<&TDEditField::PostedEditNext>(this));
    }
  }
  // Cleared for every finished action, deferred or not, so that an Enter pressed for one action
  // does not carry over to a later one.
  enter_ = false;
}

void TDEditField::PostedEditNext() { EditNext(); }

void TDEditField::UpdateControlState() {
  // The template may come from the value source, so it is fetched and applied again along with the
  // hooks.
  TEditableDataFieldCustom::UpdateControlState();
  HookDataPart();
}

// The mark and its colour belong to a value shown in run mode, so both are dropped on a change of
// mode, and the text is emptied on entering design mode.
void TDEditField::ModeChanged() {
  TEditableDataFieldCustom::ModeChanged();
  error_mark_ = false;
  RestoreColor();
  if (editor_ != nullptr && !InRunMode()) editor_->SetTextSilently("");
  UpdateEditorState();
}

void TDEditField::UpdateView() {
  TEditableDataFieldCustom::UpdateView();
  UpdateEditorState();
}

void TDEditField::HintChanged() {
  TEditableDataFieldCustom::HintChanged();
  CopyFieldHint(this, editor_);
}

void TDEditField::SaveToMaker(TObjMaker& maker) {
  // The red of the error mark is no colour of the editor's (the editor's record follows the
  // field's).
  RestoreColor();
  TEditableDataFieldCustom::SaveToMaker(maker);
}

// Replaces the base's page in place with the editor's, which descends from it, so the page order
// is kept and the base page's settings remain available.
void TDEditField::ListPropPanels(std::vector<TClass>& panels) {
  TEditableDataFieldCustom::ListPropPanels(panels);
  for (TClass& page : panels)
    if (page == TDataFieldPropPanel::StaticClass()) page = TDEditPropPanel::StaticClass();
}

void TDEditField::DeclareProperties(TPropertyDeclarer<TDEditField>& d) {
  d.String("Template", &TDEditField::Template, &TDEditField::SetTemplate);
  d.Boolean("HideZeroValue", &TDEditField::HideZeroValue, &TDEditField::SetHideZeroValue);
  d.Boolean("DenyAutoSelect", &TDEditField::DenyAutoSelect, &TDEditField::SetDenyAutoSelect, false);
  d.Boolean("ShowPopupMenu", &TDEditField::ShowPopupMenu, &TDEditField::SetShowPopupMenu, false);
}

// --- TDComboField ---

TDComboField::~TDComboField() = default;

// The class is tested for null before its value list is asked for; any other atom class with a
// list of values fits.
bool TDComboField::AcceptsValue(TClass, const TFieldValueInfo& info) {
  // A logic value is the check box's.
  return IsPlainValue(info) && info.AtomClass != nullptr && info.AtomClass != TAtomLogic::Class() &&
         info.AtomClass->ValueList() != nullptr;
}

bool TDComboField::CanPlaceIn(TClass, TCustomScenarioEntity* parent) { return IsFormDesignerContainer(parent); }

void TDComboField::CreateVisual() {
  TEditableDataFieldCustom::CreateVisual();
  combo_ = new TQXComboBox(this);
  PrepareFieldControl(combo_, this, 100, 25);
  // The user can pick an item but not type, so the chosen index is enough to find the text to
  // write.
  combo_->SetEditable(false);
  combo_->OnChange = [this](TObject*) {
    if (!showing_) ItemChosen();
  };
  SetVisual(combo_);
  CreateLinkedLabel(1);
  FillItems();
}

void TDComboField::DestroyVisual() {
  // The entity lets go of the control first.
  std::unique_ptr<TQXComboBox> combo(TakeControl(combo_));
  TEditableDataFieldCustom::DestroyVisual();
}

void TDComboField::AttachDataPart() {
  TEditableDataFieldCustom::AttachDataPart();
  FillItems();
}

// Fills the list from the enumeration of the source's value class. Item i carries the number i and
// its text is kept in item_texts_[i], which ShowValue and ItemChosen rely on. The list is left
// with nothing selected; showing the value is ShowValue's work.
void TDComboField::FillItems() {
  if (combo_ == nullptr) return;
  showing_ = true;
  // Clears the flag on the early return and on an exception too. If it stayed set, OnChange would
  // ignore every later choice of the user.
  struct TEnd {
    bool& flag;
    ~TEnd() { flag = false; }
  } end{showing_};
  combo_->SetItemIndex(-1);
  combo_->Clear();
  item_texts_.clear();
  TCustomDataPart* part = DataPart();
  if (part == nullptr) {
    combo_->SetOption(poReadOnly, true);
    return;
  }
  const TAtomValue* atom = nullptr;
  // NextEnumValue starts from a null atom and steps it forward until there are no more. After the
  // first item is added the size is 1, so its number is 0.
  while (part->ValueClass != nullptr && NextEnumValue(part->ValueClass, atom)) {
    item_texts_.push_back(atom->GetText());
    combo_->AddItem(item_texts_.back(), "", static_cast<int64_t>(item_texts_.size() - 1));
  }
  combo_->SetOption(poReadOnly, !part->IsEditable());
}

// Selects the item whose atom equals the value held. No value, a null atom or an atom outside the
// enumeration leaves -1, an empty box.
void TDComboField::ShowValue() {
  if (combo_ == nullptr) return;
  showing_ = true;
  struct TEnd {
    bool& flag;
    ~TEnd() { flag = false; }
  } end{showing_};
  int32_t index = -1;
  TAtomVal* value = DataPart() != nullptr ? DataPart()->GetValue() : nullptr;
  const TAtomValue* held = value != nullptr ? value->Atom() : nullptr;
  if (held != nullptr && !held->IsNull()) {
    // Equal to the enumeration's atom of the same place (item i is the i-th value).
    const TAtomValue* atom = nullptr;
    int32_t i = 0;
    // The index is also held to the number of filled items, so an enumeration longer than the list
    // cannot select an item that is not there.
    while (NextEnumValue(DataPart()->ValueClass, atom) && i < static_cast<int32_t>(item_texts_.size())) {
      // The classes are compared first, so IsEqual is asked only between atoms of one class.
      if (atom->ClassType() == held->ClassType() && atom->IsEqual(*held)) {
        index = i;
        break;
      }
      ++i;
    }
  }
  combo_->SetItemIndex(index);
}

// Handles a choice made by the user; changes made under showing_ do not get here. The index is
// checked because -1 means that nothing is selected.
void TDComboField::ItemChosen() {
  if (combo_ == nullptr || DataPart() == nullptr || !InRunMode()) return;
  const int32_t index = combo_->GetItemIndex();
  if (index < 0 || index >= static_cast<int32_t>(item_texts_.size())) return;
  std::string subject;
  DataPart()->GetAddressText(subject);
  Notifier().Subject = subject;
  Notifier().Target = combo_;
  if (!Notifier().NotifyBefore()) {
    // The box already displays the refused choice, so the held value is selected again.
    ShowValue();
    return;
  }
  DataPart()->SetText(item_texts_[static_cast<size_t>(index)]);
  Notifier().NotifyAfter();
}

void TDComboField::ModeChanged() {
  TEditableDataFieldCustom::ModeChanged();
  if (combo_ != nullptr && !InRunMode()) {
    showing_ = true;
    combo_->SetItemIndex(-1);
    showing_ = false;
  }
}

// --- TDCheckField ---

TDCheckField::~TDCheckField() = default;

bool TDCheckField::AcceptsValue(TClass, const TFieldValueInfo& info) {
  return IsPlainValue(info) && info.AtomClass == TAtomLogic::Class();
}

bool TDCheckField::CanPlaceIn(TClass, TCustomScenarioEntity* parent) { return IsFormDesignerContainer(parent); }

void TDCheckField::CreateVisual() {
  TEditableDataFieldCustom::CreateVisual();
  check_ = new TQXCheckBox(this);
  PrepareFieldControl(check_, this, 100, 20);
  // The box's picture goes with the form.
  check_->PersistedParts = static_cast<uint8_t>(check_->PersistedParts | 1);
  // One change is spread over two events: OnChanging asks the notifier and can refuse before the
  // box turns, and OnClick then writes the value and sends the message after it.
  check_->OnChanging = [this](TObject*, bool& allow) { allow = AllowChange(); };
  check_->OnClick = [this](TObject*) { Clicked(); };
  SetVisual(check_);
  UpdateCaption();
  UpdateCheckState();
}

void TDCheckField::DestroyVisual() {
  // The entity lets go of the control first.
  std::unique_ptr<TQXCheckBox> check(TakeControl(check_));
  TEditableDataFieldCustom::DestroyVisual();
}

void TDCheckField::AfterLoad() {
  TEditableDataFieldCustom::AfterLoad();
  HintChanged();
}

void TDCheckField::AttachDataPart() {
  TEditableDataFieldCustom::AttachDataPart();
  UpdateCaption();
  UpdateCheckState();
}

void TDCheckField::UpdateCaption() {
  if (check_ == nullptr) return;
  std::string caption;
  // Without a value source the box gets an empty text, not the placeholder that GetCaption would
  // give.
  if (DataPart() != nullptr) GetCaption(caption);
  check_->Text()->SetText(caption);
}

// Refuses in design mode, so a click there cannot turn the box. In run mode the notifier's answer
// decides.
bool TDCheckField::AllowChange() {
  if (!InRunMode() || check_ == nullptr) return false;
  std::string subject;
  if (DataPart() != nullptr) DataPart()->GetAddressText(subject);
  Notifier().Target = check_;
  Notifier().Subject = subject;
  return Notifier().NotifyBefore();
}

void TDCheckField::Clicked() {
  // A read-only box did not change: nothing to write.
  if (showing_ || check_ == nullptr || !InRunMode() || DataPart() == nullptr || check_->GetOption(poReadOnly)) return;
  DataPart()->SetText(check_->Checked() ? "true" : "false");
  Notifier().NotifyAfter();
}

void TDCheckField::ShowValue() {
  if (check_ == nullptr) return;
  bool checked = false;
  if (DataPart() != nullptr && InRunMode()) {
    TAtomVal* value = DataPart()->GetValue();
    const TAtomValue* atom = value != nullptr ? value->Atom() : nullptr;
    // No value shows as unchecked.
    checked = atom != nullptr && !atom->IsNull() && atom->ClassType() == TAtomLogic::Class() && !atom->IsZero();
  }
  // The flag keeps Clicked from writing the shown value back to the source as if the user had
  // changed it.
  showing_ = true;
  check_->SetChecked(checked);
  showing_ = false;
}

// In design mode the box is unchecked and read-only but can take the focus. In run mode with a
// value source both options follow its IsEditable; without one the box is read-only and focusable.
void TDCheckField::UpdateCheckState() {
  if (check_ == nullptr) return;
  if (!InRunMode()) {
    showing_ = true;
    check_->SetChecked(false);
    showing_ = false;
    check_->SetOption(poReadOnly, true);
    check_->SetOption(poFocusable, true);
  } else if (DataPart() != nullptr) {
    const bool editable = DataPart()->IsEditable();
    check_->SetOption(poReadOnly, !editable);
    check_->SetOption(poFocusable, editable);
  } else {
    check_->SetOption(poReadOnly, true);
    check_->SetOption(poFocusable, true);
  }
}

void TDCheckField::ModeChanged() {
  TEditableDataFieldCustom::ModeChanged();
  UpdateCheckState();
  if (InRunMode()) ShowValue();
}

void TDCheckField::HintChanged() {
  TEditableDataFieldCustom::HintChanged();
  CopyFieldHint(this, check_);
}

TQXImage* TDCheckField::GetIcon() {
  // Made at the first request and kept. The returned image belongs to the container, so it lives
  // no longer than the field.
  if (icon_ == nullptr) {
    icon_ = std::make_unique<TQXImageContainer>();
    icon_->SetImageName("checkbox");
  }
  return icon_->Image();
}

// --- TFieldActionButton ---

TFieldActionButton::~TFieldActionButton() = default;

bool TFieldActionButton::CanPlaceIn(TClass, TCustomScenarioEntity* parent) { return IsFormDesignerContainer(parent); }

void TFieldActionButton::CreateVisual() {
  TEditableDataFieldCustom::CreateVisual();
  button_ = new TQXButton(this);
  PrepareFieldControl(button_, this, 30, 30);
  button_->Image()->SetStyle(9);
  button_->OnClick = [this](TObject*) { Clicked(); };
  SetVisual(button_);
  UpdateView();
}

void TFieldActionButton::DestroyVisual() {
  // The entity lets go of the control first.
  std::unique_ptr<TQXButton> button(TakeControl(button_));
  TEditableDataFieldCustom::DestroyVisual();
}

void TFieldActionButton::AttachDataPart() {
  TEditableDataFieldCustom::AttachDataPart();
  PickAction();
}

void TFieldActionButton::ModeChanged() {
  TEditableDataFieldCustom::ModeChanged();
  PickAction();
}

void TFieldActionButton::UpdateView() {
  TEditableDataFieldCustom::UpdateView();
  PickAction();
}

// Takes the first selected action of the value source and dresses the button with it. It runs on
// attaching, on a change of mode and on each update of the view, so the button follows the
// action's state.
void TFieldActionButton::PickAction() {
  if (DataPart() != nullptr) {
    TQXActionList* actions = DataPart()->Actions();
    for (int32_t i = 0; i < actions->Count(); ++i) {
      auto* action = dynamic_cast<TDPAction*>(actions->GetAction(i));
      if (action != nullptr && action->Selected()) {
        action_ = action;
        break;
      }
    }
  }
  if (button_ == nullptr) return;
  if (action_ != nullptr) {
    // The action's image and caption are used only while the button's own modify flag for that
    // part is clear; otherwise the button's own stay.
    if ((button_->Image()->ModifyFlags() & kImageModifyImage) == 0) button_->Image()->SetImageName(action_->ImageName());
    if ((button_->Text()->ModifyFlags() & kTextModifyText) == 0) button_->Text()->SetText(action_->Caption());
  }
  // In design mode the button is enabled even without an action. In run mode it needs one that is
  // both enabled and visible.
  button_->SetEnabled(!InRunMode() || (action_ != nullptr && action_->Enabled() && action_->Visible()));
  std::string hint = UserHint();
  // The user's hint comes first. The action's caption stands in only when the button shows no
  // text, where it would otherwise say the same thing twice.
  if (hint.empty() && action_ != nullptr && button_->Text()->Text().empty()) hint = action_->Caption();
  button_->SetHint(hint);
  button_->SetShowHint(!hint.empty());
}

void TFieldActionButton::Clicked() {
  // Asks the action again, since its state may have changed after PickAction last set the button.
  if (!InRunMode() || action_ == nullptr || !action_->Enabled() || !action_->Visible()) return;
  action_->ExecuteFor(button_);
}

// --- TDEditPropPanel ---

TDEditPropPanel::TDEditPropPanel(TComponent* owner) : TDataFieldPropPanel(owner) {
  Caption = "Редактор";
  ImageName = "attribute";
  TLayoutScope scope;
  SetCurrentLayout(OwnLayout());
  template_box_ = CreateLabelledControl<TTemplateField>("Шаблон", 1);
  hide_zero_box_ = CreateCheckBox("Скрыть нулевые значения", nullptr);
  auto_select_box_ = CreateCheckBox("Автовыделение текста при фокусировке", nullptr);
  popup_menu_box_ = CreateCheckBox("Показ выпадающего меню с действиями вместо кнопок", nullptr);
}

// Events share the date kind with dates and times. Any other class, and null for a field without a
// value source, gives the string kind.
uint8_t TemplateKindOfClass(TAtomClass cls) {
  if (cls == TAtomFloat::Class()) return kTemplateNumber;
  if (cls == TAtomDate::Class() || cls == TAtomTime::Class() || cls == TAtomEvent::Class()) return kTemplateDate;
  return kTemplateString;
}

bool TDEditPropPanel::LoadValues() {
  if (!TDataFieldPropPanel::LoadValues()) return false;
  TDEditField* field = Field();
  // A page without an edit field has nothing to load and still counts as loaded.
  if (field == nullptr) return true;
  TCustomDataPart* part = field->DataPart();
  template_box_->SetKind(TemplateKindOfClass(part != nullptr ? part->ValueClass : nullptr));
  // The value source's template is passed separately as the inherited one: it is what
  // ApplyTemplate uses while the field's own is empty.
  std::string inherited;
  if (part != nullptr) part->GetTemplate(inherited);
  template_box_->SetInheritedTemplate(inherited);
  template_box_->SetTemplate(field->Template());
  hide_zero_box_->SetChecked(field->HideZeroValue());
  // The box states the opposite of the stored flag: checked means DenyAutoSelect is false.
  // ApplyChanges turns it round again.
  auto_select_box_->SetChecked(!field->DenyAutoSelect());
  popup_menu_box_->SetChecked(field->ShowPopupMenu());
  return true;
}

bool TDEditPropPanel::ApplyChanges() {
  if (!TDataFieldPropPanel::ApplyChanges()) return false;
  TDEditField* field = Field();
  if (field == nullptr) return true;
  field->SetTemplate(template_box_->GetTemplate());
  field->SetHideZeroValue(hide_zero_box_->Checked());
  field->SetDenyAutoSelect(!auto_select_box_->Checked());
  field->SetShowPopupMenu(popup_menu_box_->Checked());
  return true;
}

// --- TDataFieldsPlugin ---

namespace {

TDataFieldsPlugin* g_fields_plugin = nullptr;
// Design kind 2 (the form designer).
constexpr uint8_t kFormDesignerKinds = 1u << 2;

}  // namespace

TDataFieldsPlugin::TDataFieldsPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Стандартные поля ввода вывода");
  Category = "Дизайн";
  show_forms_action_ = TDesignAction::CreateAction(
      this, 0, [this](TObject*) { ShowForms(); }, "forms", "", "Показать формы класса", "ShowFormsAction",
      kFormDesignerKinds);
  // Makes this instance the one Current() returns; a plugin created later takes its place.
  g_fields_plugin = this;
}

TDataFieldsPlugin::~TDataFieldsPlugin() {
  Destroying();
  // Clears the pointer only if it is still this instance, so destroying an older plugin does not
  // hide a newer one.
  if (g_fields_plugin == this) g_fields_plugin = nullptr;
}

TDataFieldsPlugin* TDataFieldsPlugin::Current() { return g_fields_plugin; }

// The action joins the session's list here, which is where MapActions later looks it up by the
// name "ShowFormsAction".
void TDataFieldsPlugin::SessionStarted() {
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  if (session != nullptr) session->AddAction(show_forms_action_);
}

void TDataFieldsPlugin::ShowForms() {
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  TScenarioSelection* selection = session != nullptr ? session->Selection() : nullptr;
  if (selection == nullptr || selection->Count() == 0) return;
  // Only a reference field has a target class.
  if (auto* field = dynamic_cast<TDCustomRefButton*>(selection->GetItem(0))) field->ShowClassForms();
}

// --- TDataFieldsActionMapper ---

void TDataFieldsActionMapper::MapActions() {
  TScenarioSelection* selection = Session != nullptr ? Session->Selection() : nullptr;
  if (selection == nullptr || selection->Count() == 0) return;
  TScenarioEntity* first = selection->GetItem(0);
  // The cast gives null for a name the session does not know, and the callers then offer nothing,
  // so an absent action is skipped quietly.
  auto session_action = [this](const char* name) {
    return dynamic_cast<TQXCustomAction*>(Session->Actions()->FindByName(name));
  };
  // The first selected entity decides what is offered. A check field on a form gets
  // "EditTextAction" and "CreateLabelAction"; a reference field gets "ShowFormsAction" as well.
  const bool reference = dynamic_cast<TDCustomRefButton*>(first) != nullptr;
  if (dynamic_cast<TDCheckField*>(first) != nullptr || reference)
    if (TQXCustomAction* action = session_action("EditTextAction")) OfferAction(action);
  if (reference)
    if (TQXCustomAction* action = session_action("ShowFormsAction")) OfferAction(action);
  if (dynamic_cast<TEditableDataFieldCustom*>(first) != nullptr && TCustomScenarioEntity::GetEntityDesignKind(first) == 2)
    if (TQXCustomAction* action = session_action("CreateLabelAction")) OfferAction(action);
}

void DataFieldsInitialize() {
  EntityClasses()->RegisterClasses({TDEditField::StaticClass(), TDComboField::StaticClass(),
                                    TDCheckField::StaticClass(), TFieldActionButton::StaticClass()});
  // The template overload takes the functions through the class, so a kind that does not declare a
  // caption, icon or priority function passes the base's. ListApplicableFieldKinds later reads
  // this registry to offer kinds for a value.
  RegisterEditableFieldClass<TDCheckField>();
  RegisterEditableFieldClass<TDComboField>();
  RegisterEditableFieldClass<TDEditField>();
  RegisterEditableFieldClass<TFieldActionButton>();
  RefFieldsInitialize();
  RegisterPluginClass<TDataFieldsPlugin>();
  ActionMapperClasses()->RegisterClasses({TDataFieldsActionMapper::StaticClass()});
}

}  // namespace qx
