/*
 * Implements the link between a form field and its data: a part lazily creates a value, shows it
 * through handlers and writes user edits back to a data source. Reading goes through GetValue,
 * which refreshes the value; writing goes through ReplaceValue or SetText into Commit, which runs
 * ApplyValue and then reports the finished edit. ApplyValue depends on BeginModification, which
 * refuses work outside run mode. Parts and their actions are stored in object records, and copying
 * a part is done by saving and loading such a record. The text variant completes partly typed
 * dates and times from the value held before.
 */
#include "forms/fields/data_part.h"

#include <utility>

#include "forms/fields/class_functions.h"
#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/components/class_list.h"
#include "foundation/components/component_saver.h"
#include "foundation/text/text_scanner.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/time_engine.h"
#include "platform/codepage.h"
#include "runtime/client/client_session.h"
#include "runtime/core/class_registries.h"

namespace qx {

namespace {

constexpr const char* kActionsValue = "Actions";

// A function-local static is built on first use, so registrations may run during static
// initialisation, whatever order the units come in.
TClassFunctionTable<TDataPartClassFunctions>& ClassFunctions() {
  static TClassFunctionTable<TDataPartClassFunctions> functions;
  return functions;
}

// The base's for a class without registered functions.
TDataPartClassFunctions FunctionsOf(TClass cls) {
  // The table is asked first; the fallback pair below still receives the asked class as its self
  // argument, so the base caption function yields that class's own name.
  if (const TDataPartClassFunctions* found = ClassFunctions().Find(cls)) return *found;
  return {&TCustomDataPart::GetKindCaption, &TCustomDataPart::GetPropPanelClass};
}

}  // namespace

// The registry is checked before either step, so a failed registration leaves no entry in the
// function table.
void RegisterDataPartClass(TClass cls, const TDataPartClassFunctions& functions) {
  TClassList* registry = DataPartClasses();
  if (registry == nullptr) RaiseAlgorithmError("DataPartClasses");
  registry->RegisterClass(cls);
  ClassFunctions().Register(cls, functions);
}

// --- TDPAction ---

void TDPAction::SaveTo(TObjMaker& maker) {
  // An action without a name could not be found again, since LoadFromMaker matches stored records
  // to actions by name.
  if (Name().empty()) RaiseError("TDPAction.Name не заполнено");
  TComponentSaver::SaveTo(*this, maker);
}

void TDPAction::LoadFrom(TObjMaker& maker) {
  // The name is compared before anything is loaded: a record of another action would rename this
  // one first (or clash with the sibling of that name) and leave it half loaded.
  PCell stored_name = TComponentSaver::ReadNamedValue(maker, "Name");
  // A record that has no name passes this check and is loaded; only a differing name is refused.
  if (stored_name != nullptr && CellToStr(stored_name) != Name())
    RaiseError("TDPAction.Name при загрузке не совпало с родным");
  TComponentSaver::LoadFrom(*this, maker);
}

void TDPAction::DeclareProperties(TPropertyDeclarer<TDPAction>& d) {
  d.String("Category", &TDPAction::Category, &TDPAction::SetCategory);
  d.Boolean("Selected", &TDPAction::Selected, &TDPAction::SetSelected);
}

// --- TCustomDataPart ---

TCustomDataPart::TCustomDataPart(TComponent* owner) : TCoreComponent(owner) {
  actions_ = new TQXActionList(this);
}

// The free notification is withdrawn so that the source, which may outlive the part, no longer
// refers to it.
TCustomDataPart::~TCustomDataPart() {
  value_.reset();
  if (data_source_ != nullptr) RemoveFreeNotification(data_source_);
}

// The field already holds the new source when DataSourceChanged runs, so overrides read the new
// one from the field and get the old one as the argument. Either may be null. Setting the same
// source again does nothing.
void TCustomDataPart::SetDataSource(TClDataSource* source) {
  if (source == data_source_) return;
  TClDataSource* old_source = data_source_;
  if (old_source != nullptr) RemoveFreeNotification(old_source);
  data_source_ = source;
  if (source != nullptr) FreeNotification(source);
  DataSourceChanged(old_source);
}

void TCustomDataPart::SetRow(int32_t row) {
  if (row == row_) return;
  row_ = row;
  Invalidate();
}

void TCustomDataPart::SetListMode(bool value) {
  if (value == list_mode_) return;
  list_mode_ = value;
  ListModeChanged();
}

void TCustomDataPart::SetEditMode(TDPEditMode value) {
  if (value == edit_mode_) return;
  edit_mode_ = value;
  EditModeChanged();
}

// The value is created on first use and refreshed on each call, so edits made to it but not
// committed may be overwritten by the next call. The part keeps ownership of the returned pointer,
// which is null when CreateValue yields nothing.
TAtomVal* TCustomDataPart::GetValue() {
  if (value_ == nullptr) value_ = CreateValue();
  if (value_ != nullptr) RefreshValue();
  return value_.get();
}

// Unlike GetValue this does not refresh, which suits callers about to overwrite the content.
void TCustomDataPart::EnsureValue() {
  if (value_ == nullptr) value_ = CreateValue();
}

void TCustomDataPart::ReplaceValue(std::unique_ptr<TAtomVal> value) {
  value_ = std::move(value);
  Commit();
}

// Leaves the slot empty, so the next EnsureValue or GetValue creates a fresh value.
std::unique_ptr<TAtomVal> TCustomDataPart::TakeValue() { return std::move(value_); }

// The order matters: when ApplyValue raises, OnEditDone is not called and listeners never hear of
// an edit that was not applied.
void TCustomDataPart::Commit() {
  ApplyValue();
  if (OnEditDone) OnEditDone();
}

// Raises without a session or outside run mode, even when there is no data source. A modification
// is begun only if AutoModify is set and the source is not already modifying, so several edits in
// a row share one modification.
void TCustomDataPart::BeginModification() {
  if (Session == nullptr || !Session->RunMode()) RaiseError("Не допустима модификация");
  if (AutoModify && data_source_ != nullptr && !data_source_->IsModifying()) data_source_->BeginModify(1, nullptr);
}

// Only dpemAlwaysOff is singled out here; in the other modes CanModify decides.
bool TCustomDataPart::IsEditable() { return edit_mode_ != dpemAlwaysOff && CanModify(); }

void TCustomDataPart::RequestEdit() {
  if (OnEditRequest) OnEditRequest();
}

// With no handler installed, any value is accepted.
bool TCustomDataPart::AcceptsValue(const TFieldValueInfo& info) const {
  return AcceptsValueOf ? AcceptsValueOf(info) : true;
}

// Copies by way of a stored record, so just what SaveToMaker writes is carried over; the data
// source, row and handlers stay as they were. A source of another kind, or null, is ignored.
void TCustomDataPart::Assign(const TPersistent* source) {
  auto* part = dynamic_cast<const TCustomDataPart*>(source);
  if (part == nullptr) return;
  TObjMaker record = TObjMaker::CreateNew();
  // Saving changes nothing of the source; the stored record is its only product.
  const_cast<TCustomDataPart*>(part)->SaveToMaker(record);
  LoadFromMaker(record);
}

std::unique_ptr<TCustomDataPart> TCustomDataPart::CloneDataPart(const TCustomDataPart* part) {
  if (part == nullptr) return nullptr;
  std::unique_ptr<TCustomDataPart> copy = CreateOfClass(part->ClassType());
  copy->Assign(part);
  return copy;
}

// The class is checked before the cast, because the static_cast below relies on it descending from
// this one. The part is made without an owner, so the returned pointer is its sole owner.
std::unique_ptr<TCustomDataPart> TCustomDataPart::CreateOfClass(TClass cls) {
  if (cls == nullptr || !cls->InheritsFrom(StaticClass()))
    RaiseErrorFmt("Класс \"%s\" не зарегистрирован", ClassNameOf(cls));
  return std::unique_ptr<TCustomDataPart>(static_cast<TCustomDataPart*>(cls->Create(nullptr)));
}

void TCustomDataPart::GetKindCaption(TClass self, std::string& text) { text = ClassNameOf(self); }

TClass TCustomDataPart::GetPropPanelClass(TClass) { return nullptr; }

void TCustomDataPart::KindCaptionOf(TClass cls, std::string& text) { FunctionsOf(cls).GetKindCaption(cls, text); }

TClass TCustomDataPart::PropPanelClassOf(TClass cls) { return FunctionsOf(cls).GetPropPanelClass(cls); }

void TCustomDataPart::Sort(bool) { RaiseError("Сортировка запрещена"); }

void TCustomDataPart::ApplyValue() {
  // The value is out of its slot while the modification begins, so a GetValue call arriving
  // meanwhile cannot refresh over the user's input; it would get a newly created value instead.
  std::unique_ptr<TAtomVal> applied = std::move(value_);
  struct TPutBack {
    std::unique_ptr<TAtomVal>& slot;
    std::unique_ptr<TAtomVal>& applied;
    ~TPutBack() { slot = std::move(applied); }
  } put_back{value_, applied};
  // The destructor of put_back restores the input both on return and when this raises, dropping
  // whatever was created in the slot meanwhile.
  BeginModification();
}

void TCustomDataPart::DataSourceChanged(TClDataSource*) {
  TSignalConnections* connections = GetConnections();
  if (connections == nullptr) return;
  // Disconnecting by method rather than by source removes the link to the former source without
  // needing it, and prevents a double connection when this runs again.
  connections->DisconnectMethod(SignalMethod<&TCustomDataPart::HandleSourceClassChanged>(this));
  if (data_source_ != nullptr)
    connections->Connect(&data_source_->OnClassChanged(),
                         SignalMethod<&TCustomDataPart::HandleSourceClassChanged>(this));
}

void TCustomDataPart::ActionStarted(TDPAction* action) {
  if (OnActionStarted) OnActionStarted(action);
}

void TCustomDataPart::ActionFinished(TDPAction* action, bool success) {
  if (OnActionFinished) OnActionFinished(action, success);
}

void TCustomDataPart::DoChanged() {
  if (OnValueChanged) OnValueChanged();
}

void TCustomDataPart::DoStateChanged() {
  if (OnStateChanged) OnStateChanged();
}

void TCustomDataPart::SaveToMaker(TObjMaker& maker) {
  TComponentSaver::SaveTo(*this, maker);
  TObjMaker actions = TObjMaker::CreateNew();
  for (int32_t i = 0; i < actions_->Count(); ++i) {
    auto* action = dynamic_cast<TDPAction*>(actions_->GetAction(i));
    if (action == nullptr) continue;
    // Records are numbered from 1 by position in the action list: the action at index 0 goes to
    // level 1, index 1 to level 2.
    TMakerLevel item(actions, i + 1);
    action->SaveTo(actions);
  }
  TComponentSaver::WriteNamedValue(maker, kActionsValue, actions.ExtractObj(true));
}

// Loading creates no actions: those to be restored must already be in the list. Records with an
// unknown or absent name are skipped, and actions that no record names keep their state.
void TCustomDataPart::LoadFromMaker(TObjMaker& maker) {
  TComponentSaver::LoadFrom(*this, maker);
  PCell stored = TComponentSaver::ReadNamedValue(maker, kActionsValue);
  if (stored == nullptr) return;
  ObjValidate(stored);
  TObjMaker actions(stored, false);
  const int32_t count = actions.Count(0);
  for (int32_t i = 1; i <= count; ++i) {
    TMakerLevel item(actions, i);
    PCell name = TComponentSaver::ReadNamedValue(actions, "Name");
    if (name == nullptr) continue;
    auto* action = dynamic_cast<TDPAction*>(actions_->FindByName(CellToStr(name)));
    if (action != nullptr) action->LoadFrom(actions);
  }
}

void TCustomDataPart::GetTargetCaption(std::string& text) { text = ClassName(); }

void TCustomDataPart::HandleSourceClassChanged(TObject*, intptr_t) { SourceClassChanged(); }

void TCustomDataPart::Notification(TComponent* component, TComponentOperation operation) {
  TCoreComponent::Notification(component, operation);
  // The source is being destroyed, so the pointer is cleared directly, without DataSourceChanged
  // and its work on the signal connections.
  if (operation == opRemove && component == data_source_) data_source_ = nullptr;
}

void TCustomDataPart::DeclareProperties(TPropertyDeclarer<TCustomDataPart>& d) {
  d.Enumeration("EditMode", &TCustomDataPart::EditMode, &TCustomDataPart::SetEditMode,
                {"dpemAuto", "dpemAlwaysOff", "dpemAlwaysOn"});
}

// --- TDPCustomText ---

void TDPCustomText::SetTemplate(const std::string& value) {
  if (value == template_) return;
  template_ = value;
  DoStateChanged();
}

std::string ShownValueText(const TAtomVal* value) {
  if (value == nullptr) return "";
  const TAtomValue* atom = value->Atom();
  const TAtomClass cls = atom != nullptr ? atom->ClassType() : nullptr;
  // The comparison is by exact class, so descendants of these atom classes count as ordinary
  // values. The null test on the next line is reached only for a calendar class, which implies
  // that atom is not null.
  const bool calendar = cls == TAtomDate::Class() || cls == TAtomTime::Class() || cls == TAtomEvent::Class();
  return calendar && atom->IsNull() ? std::string() : value->GetText();
}

void TDPCustomText::GetText(std::string& text) { text = ShownValueText(GetValue()); }

// Does nothing when no value can be created. Date, time and event text is merged with the old
// value first; other text is set as typed. Text that cannot be converted raises before Commit, so
// the data source is not touched.
void TDPCustomText::SetText(const std::string& text) {
  EnsureValue();
  if (Value() == nullptr) return;
  const TAtomValue* atom = Value()->Atom();
  const TAtomClass cls = atom != nullptr ? atom->ClassType() : nullptr;
  if (cls == TAtomDate::Class() || cls == TAtomTime::Class() || cls == TAtomEvent::Class()) {
    // The old value goes in every case; the fresh one takes the completed text.
    std::unique_ptr<TAtomVal> old_value = TakeValue();
    EnsureValue();
    if (Value() == nullptr) return;
    Value()->SetText(CompleteDateTimeText(text, old_value->Atom()));
  } else {
    Value()->SetText(text);
  }
  Commit();
}

void TDPCustomText::DeclareProperties(TPropertyDeclarer<TDPCustomText>& d) {
  d.String("Template", &TDPCustomText::Template, &TDPCustomText::SetTemplate);
}

// --- date and time completion ---

std::string CompleteDateTimeText(const std::string& text, const TAtomValue* old_atom) {
  using namespace time_engine;
  // With no old value, or one lacking a date or a time, parts the text omits take the initial
  // contents of these records.
  TPackedDate old_date{};
  TPackedTime old_time{};
  if (old_atom != nullptr && !old_atom->IsNull()) {
    const TAtomClass cls = old_atom->ClassType();
    if (cls == TAtomDate::Class()) {
      old_date = static_cast<const TAtomDate*>(old_atom)->PackedDate();
    } else if (cls == TAtomTime::Class()) {
      old_time = static_cast<const TAtomTime*>(old_atom)->PackedTime();
    } else if (cls == TAtomEvent::Class()) {
      const TEventRec event = static_cast<const TAtomEvent*>(old_atom)->EventRecord();
      old_date = event.Date;
      old_time = event.Time();
    }
  }
  // The time engine reads the parts; which of them the text gives follows from the separators of
  // what it read: a date "d[.m[.[cc]yy]]" (the century only before a one- or two-digit year), a
  // time "h[:m[:s]]". A part written "#" is not given either.
  TQXParser parser(text);
  auto read_since = [&](int from) {
    // Parser positions are converted to byte offsets because substr counts bytes, which differ
    // from characters in UTF-8 text.
    const size_t begin = Utf8Offset(parser.Text(), static_cast<size_t>(from));
    const size_t end = Utf8Offset(parser.Text(), static_cast<size_t>(parser.Pos()));
    return parser.Text().substr(begin, end - begin);
  };
  const int date_from = parser.Pos();
  TPackedDate date{};
  const bool has_date = ScanDate(parser, date);
  const std::string date_read = has_date ? read_since(date_from) : std::string();
  parser.SkipSpaces();
  const int time_from = parser.Pos();
  TPackedTime time{};
  const bool has_time = ScanTime(parser, time);
  const std::string time_read = has_time ? read_since(time_from) : std::string();
  if (!has_date && !has_time) RaiseError("Ошибка перевода");

  auto complete = [](uint8_t& part, bool given, uint8_t old_part) {
    if (!given || part == kNotGiven) part = old_part;
  };
  const size_t first_dot = date_read.find('.');
  const size_t second_dot = first_dot == std::string::npos ? first_dot : date_read.find('.', first_dot + 1);
  bool century_given = false;
  if (second_dot != std::string::npos) {
    const std::string year = date_read.substr(second_dot + 1);
    // Finds where the year proper starts; digits before it are the century. "2024" gives split 3,
    // then 2 as the character before is a digit, so the century is given. "24" gives 1, then 0, so
    // it is not. "20#" stays at 2, since "#" stands alone for the year.
    size_t split = year.size() - 1;
    if (year.back() != '#' && split > 0 && year[split - 1] >= '0' && year[split - 1] <= '9') --split;
    century_given = split > 0;
  }
  // With an old value of 12.07.2023 09:30:15, a date part "5.3" and a time part "14", day and
  // month become 5 and 3, year and century stay 23 and 20, the hour becomes 14, and 30 and 15 are
  // kept.
  complete(date.Day, has_date, old_date.Day);
  complete(date.Month, first_dot != std::string::npos, old_date.Month);
  complete(date.Year, second_dot != std::string::npos, old_date.Year);
  complete(date.Century, century_given, old_date.Century);
  const size_t first_colon = time_read.find(':');
  const size_t second_colon = first_colon == std::string::npos ? first_colon : time_read.find(':', first_colon + 1);
  complete(time.Hour, has_time, old_time.Hour);
  complete(time.Minute, first_colon != std::string::npos, old_time.Minute);
  complete(time.Second, second_colon != std::string::npos, old_time.Second);
  // Both halves are written whatever the old atom's class.
  return DateToText(date) + " " + TimeToText(time);
}

}  // namespace qx
