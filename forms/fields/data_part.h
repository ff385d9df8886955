// Value sources: what a form's input/output field asks for the value it shows and hands the value
// the user entered to. A value source knows where its value lives (an attribute of the data
// source's current object, a variable, a formula ...) and how a change is written back; the field
// owns exactly one and wires its events (data_field.h).
//
// TCustomDataPart is the base: a cached value made by CreateValue and re-read by RefreshValue,
// written back by ApplyValue inside a modification of the data source that BeginModification opens
// when none is open, its actions (TDPAction) for the field's buttons and menus, and its stored
// record. TDPCustomText adds the input/output template and text entry that completes a partial
// date or time from the value it replaces.
//
// The kinds register in DataPartClasses (class_registries.h) through RegisterDataPartClass, which
// also keeps each kind's class functions (GetKindCaption, GetPropPanelClass): a kind declares a
// static member of the same name to change one, and inherits its parent's otherwise.
//
// Errors: "Не допустима модификация" (a value written outside run mode), "Сортировка запрещена",
// "TDPAction.Name не заполнено", "TDPAction.Name при загрузке не совпало с родным". They reach the
// caller; ApplyValue keeps the value being applied.
//
// Ownership: the value source owns its value, its action list and its actions (components). The
// data source, session, owning field and anchor control are references. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/core/actions.h"
#include "foundation/components/obj_maker.h"
#include "model/atoms/atoms.h"
#include "model/values/values.h"
#include "runtime/core/app_base.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx {

class TClientSession;
class TControl;
class TEditableDataFieldCustom;
class TType;

// Stored by name.
enum TDPEditMode : uint8_t { dpemAuto, dpemAlwaysOff, dpemAlwaysOn };

// What a field might show: the value-physics byte, the atom class and the declared type.
struct TFieldValueInfo {
  uint8_t Physic = 0;
  TAtomClass AtomClass = nullptr;
  TType* ValueType = nullptr;
};

// An action a value source offers its field (select, clear, recalculate, pick a date ...).
class TDPAction : public TQXAction {
  QX_CLASS(TDPAction, TQXAction)

public:
  explicit TDPAction(TComponent* owner) : TQXAction(owner) {}

  // Published: the field shows the action beside its editor or in its drop-down menu.
  bool Selected() const { return selected_; }
  void SetSelected(bool value) { selected_ = value; }
  // The action ends after its execute call returns (reported through ActionFinished); the field
  // disables its form meanwhile.
  bool Deferred = false;

  // Name, Tag, Category and Selected; "TDPAction.Name не заполнено" without a name.
  virtual void SaveTo(TObjMaker& maker);
  // "TDPAction.Name при загрузке не совпало с родным" when the record names another action.
  virtual void LoadFrom(TObjMaker& maker);

  static void DeclareProperties(TPropertyDeclarer<TDPAction>& d);

private:
  bool selected_ = false;
};

class TCustomDataPart : public TCoreComponent {
  QX_CLASS(TCustomDataPart, TCoreComponent)

public:
  // CurrentRow and AutoModify set, an empty action list; kinds add their actions here.
  explicit TCustomDataPart(TComponent* owner);
  // The value first, then the component with its actions.
  ~TCustomDataPart() override;

  // --- what the owning field sets ---
  TClientSession* Session = nullptr;
  std::function<void(TDPAction* action, bool success)> OnActionFinished;
  std::function<void(TDPAction* action)> OnActionStarted;
  std::function<void()> OnValueChanged;
  std::function<void()> OnStateChanged;
  std::function<void()> OnEditRequest;
  std::function<void()> OnEditDone;
  // The owning field's class function AcceptsValue.
  std::function<bool(const TFieldValueInfo& info)> AcceptsValueOf;
  // Set while the field loads the value source: setters skip their side effects.
  bool Loading = false;
  TEditableDataFieldCustom* OwnerField = nullptr;
  // Where selection dialogs open (a grid's cell editor); may be nil.
  TControl* AnchorControl = nullptr;
  // Writing a value opens a modification when none is open.
  bool AutoModify = true;
  // The atom class of the value, set by kinds when their address changes.
  TAtomClass ValueClass = nullptr;
  // What Enter or a click in a read-only editor runs: one of Actions, or nil.
  TDPAction* DefaultAction = nullptr;

  TClDataSource* DataSource() const { return data_source_; }
  // DataSourceChanged with the old source when it differs.
  void SetDataSource(TClDataSource* source);
  int32_t Row() const { return row_; }
  // Invalidate when it changes.
  void SetRow(int32_t row);
  bool CurrentRow() const { return current_row_; }
  void SetCurrentRow(bool value) { current_row_ = value; }
  bool ListMode() const { return list_mode_; }
  // ListModeChanged when it changes.
  void SetListMode(bool value);
  TDPEditMode EditMode() const { return edit_mode_; }
  // EditModeChanged when it changes.
  void SetEditMode(TDPEditMode value);
  TQXActionList* Actions() const { return actions_; }
  // Nil until first asked for through GetValue or EnsureValue.
  TAtomVal* Value() const { return value_.get(); }

  // --- the value ---
  // Made by CreateValue when missing, then RefreshValue when there is one; nil when CreateValue
  // gives nil. Every read of the value goes through here.
  TAtomVal* GetValue();
  // CreateValue when missing, without refreshing.
  void EnsureValue();
  // Frees the value, takes this one, Commit.
  void ReplaceValue(std::unique_ptr<TAtomVal> value);
  // ApplyValue, then OnEditDone.
  void Commit();
  // "Не допустима модификация" unless the session is in run mode; then, with AutoModify, a
  // modification of the current object unless one is open.
  void BeginModification();
  // False for dpemAlwaysOff, else CanModify (dpemAlwaysOn as dpemAuto).
  bool IsEditable();
  void RequestEdit();
  // True when no owning class is set.
  bool AcceptsValue(const TFieldValueInfo& info) const;
  // From another value source through its stored record; other sources are ignored.
  void Assign(const TPersistent* source) override;
  // A new value source of the part's class, without owner, assigned from it; nil for nil.
  static std::unique_ptr<TCustomDataPart> CloneDataPart(const TCustomDataPart* part);
  // A new value source of the class (a kind of DataPartClasses or any descendant of this class),
  // without owner; another class raises the registry's not-registered error.
  static std::unique_ptr<TCustomDataPart> CreateOfClass(TClass cls);

  // --- class functions, through the class's registration (the nearest registered ancestor) ---
  // The class name in the base.
  static void GetKindCaption(TClass self, std::string& text);
  // Nil in the base.
  static TClass GetPropPanelClass(TClass self);
  static void KindCaptionOf(TClass cls, std::string& text);
  static TClass PropPanelClassOf(TClass cls);

  // --- virtual operations, in slot order ---
  virtual bool IsSorted() { return false; }
  virtual bool CanSort() { return false; }
  // "Сортировка запрещена".
  virtual void Sort(bool apply);
  virtual bool CanModify() { return false; }
  virtual bool AllowsTextInput() { return false; }
  virtual std::unique_ptr<TAtomVal> CreateValue() = 0;
  virtual void GetText(std::string& text) { text.clear(); }
  virtual void SetText(const std::string&) {}
  virtual void RefreshValue() {}
  // Takes the value aside around BeginModification: a refresh caused by opening the modification
  // cannot overwrite the value being applied.
  virtual void ApplyValue();
  virtual void GetAddressText(std::string& text) { text.clear(); }
  virtual void ListModeChanged() {}
  // Follows the new source's class-changed signal (and no other).
  virtual void DataSourceChanged(TClDataSource* old_source);
  virtual void ActionStarted(TDPAction* action);
  virtual void ActionFinished(TDPAction* action, bool success);
  virtual void DoChanged();
  virtual void Invalidate() {}
  virtual void DoStateChanged();
  virtual void EditModeChanged() {}
  virtual void SourceClassChanged() {}
  virtual void Initialize() {}
  virtual void GetKindDescription(std::string& text) { text.clear(); }
  // The published properties, then "Actions": one sub-record per action, 1-based.
  virtual void SaveToMaker(TObjMaker& maker);
  // The published properties, then the actions named in "Actions"; names the kind no longer has
  // are skipped.
  virtual void LoadFromMaker(TObjMaker& maker);
  virtual void Activate() {}
  virtual void GetTemplate(std::string& text) { text.clear(); }
  virtual void UpdateActions() {}
  virtual bool CanSearch() { return false; }
  virtual bool Search(const std::string&) { return false; }
  virtual bool HasFilter() { return false; }
  virtual void ClearFilter() {}
  // The class name in the base.
  virtual void GetTargetCaption(std::string& text);
  virtual void ModeChanged() { UpdateActions(); }
  virtual void UpdateView() { UpdateActions(); }

  // The data source's class-changed signal.
  void HandleSourceClassChanged(TObject* sender, intptr_t param);

  static void DeclareProperties(TPropertyDeclarer<TCustomDataPart>& d);

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;
  // Hands the value over; there is none afterwards.
  std::unique_ptr<TAtomVal> TakeValue();

private:
  int32_t row_ = 0;
  TClDataSource* data_source_ = nullptr;
  bool current_row_ = true;
  bool list_mode_ = false;
  TQXActionList* actions_;
  TDPEditMode edit_mode_ = dpemAuto;
  std::unique_ptr<TAtomVal> value_;
};

// The text a field or a cell shows for the value: the value's text; empty for nil and for a null
// date, time or event, whose day and second numbers 0 would read as a set instant ("1.1.1").
std::string ShownValueText(const TAtomVal* value);

// A value source whose value has a text form and an input/output template.
class TDPCustomText : public TCustomDataPart {
  QX_CLASS(TDPCustomText, TCustomDataPart)

public:
  explicit TDPCustomText(TComponent* owner) : TCustomDataPart(owner) {}

  // Published.
  const std::string& Template() const { return template_; }
  // DoStateChanged when it changes.
  void SetTemplate(const std::string& value);

  // The atom's own text; empty without a value.
  void GetText(std::string& text) override;
  // Parses the text into the value (a date, time or event completed from the value it replaces)
  // and commits it; nothing without a value.
  void SetText(const std::string& text) override;
  void GetTemplate(std::string& text) override { text = template_; }

  static void DeclareProperties(TPropertyDeclarer<TDPCustomText>& d);

private:
  std::string template_;
};

// The text of a date, time or event completed from the old atom (nil: all components zero): the
// components the text leaves unset (or writes "#") take the old atom's, a date atom supplying the
// four date components, a time atom the three time components, an event atom all seven. Formatted
// as the date part, a blank and the time part. A text with neither a date nor a time raises
// "Ошибка перевода".
std::string CompleteDateTimeText(const std::string& text, const TAtomValue* old_atom);

// The class functions a kind declares, kept with its registration.
struct TDataPartClassFunctions {
  void (*GetKindCaption)(TClass self, std::string& text) = nullptr;
  TClass (*GetPropPanelClass)(TClass self) = nullptr;
};

// Registers the class in DataPartClasses with the functions, under the registry's rules.
void RegisterDataPartClass(TClass cls, const TDataPartClassFunctions& functions);
template <class T>
void RegisterDataPartClass() {
  RegisterDataPartClass(T::StaticClass(), {&T::GetKindCaption, &T::GetPropPanelClass});
}

}  // namespace qx
