/*
 * Provides a form button that recalculates attributes in data sources, together with its designer
 * plugin, property page and edit dialog. The button holds a list of options, each with a kind, a
 * source's directory index and an attribute address; Execute runs them in list order and then
 * reloads the session's source group. In the designer, the page edits its own copy of that list
 * and hands a clone to the button in ApplyChanges, while the dialog fills in one option at a time
 * through EditRecalcOption. The plugin publishes itself through a global pointer, from which the
 * action mapper takes the placing action. RecalcInitialize registers the classes that make all
 * this reachable.
 */
#include "forms/design/recalc_button.h"

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/entity_icons.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "foundation/files/syslog.h"
#include "foundation/startup/long_job.h"
#include "metaedit/persist/entity_captions.h"
#include "model/atoms/value_cells.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/data_source.h"

namespace qx {

namespace {

// Loading and saving both look the blob up by this name, so changing it would make options in
// stored forms unreachable.
const char kOptionsValue[] = "Options";
const char kRecalcJobId[] = "E09DE380C5AF4781BAEDD66D3A74CD76";
// Design kind 2 (the form designer).
constexpr uint8_t kFormDesignerKinds = 1u << 2;

TRecalcPlugin* g_recalc_plugin = nullptr;

const TSysLog& RecalcLog() {
  // Created on first use rather than during static initialisation.
  static const TSysLog log("DP_Recalc");
  return log;
}

// The source's name, else the caption of its class.
std::string SourceCaption(const TCustomDataSource& source) {
  if (!source.Name().empty()) return source.Name();
  // A source with neither a name nor a valid class gives an empty caption, yet it still gets its
  // entry in the dialog's list.
  return IsValidAddr(source.ClassAddr()) ? GetEntityCaption(source.ClassAddr()) : std::string();
}

void SetColumn(TQXTreeItem* item, int32_t column, const std::string& text, std::unique_ptr<TQXImage> icon) {
  // The cast is unchecked, so the column's value has to be a TQXItemValue. A null icon leaves the
  // column's image as it was.
  auto* value = static_cast<TQXItemValue*>(item->GetValue(column));
  value->GetTextContainer()->SetText(text);
  if (icon != nullptr) value->GetImageContainer(0)->SetImage(std::move(icon));
}

}  // namespace

// Used for the page's rows and the dialog's kind box. The box is filled by a loop from 0 to 2, so
// a new kind has to be added there too; a kind unknown here shows as empty text.
std::string RecalcKindName(uint8_t kind) {
  switch (kind) {
    case 0:
      return "Реинициализация";
    case 1:
      return "Пересчет одиночного значния";
    case 2:
      return "Пересчет списка значений";
    default:
      return "";
  }
}

// --- TRecalcOption ---

void TRecalcOption::SaveTo(TObjMaker& maker) const {
  maker.PutInt(1, Kind);
  maker.PutInt(2, DirectoryIndex);
  // Slot 3 is left out when there is no attribute, and LoadFrom then leaves AttrAddr null. The
  // slot numbers have to match between the two methods.
  if (AttrAddr != nullptr) maker.PutCell(3, AttrAddr->ToCell().release());
}

void TRecalcOption::LoadFrom(TObjMaker& maker) {
  Kind = static_cast<uint8_t>(maker.GetInt(1));
  DirectoryIndex = maker.GetInt(2);
  // Cleared first, so an option that is loaded over does not keep its old address when slot 3 is
  // absent.
  AttrAddr.reset();
  if (PCell cell = maker.GetCell(3)) {
    std::unique_ptr<TCustomValue> value = CreateValueFromCell(cell);
    auto* attr = dynamic_cast<TOMAttrAddr*>(value.get());
    if (attr == nullptr) RaiseError("Адрес атрибута некорректный");
    // Ownership is given up after the type check has passed. On a wrong type the value still
    // belongs to the smart pointer and is freed as the error leaves the method.
    value.release();
    AttrAddr.reset(attr);
  }
}

void TRecalcOption::Assign(const TStoredListItem& source) {
  // The cast is to a reference, so an item of another type throws std::bad_cast instead of being
  // copied in part.
  const auto& option = dynamic_cast<const TRecalcOption&>(source);
  Kind = option.Kind;
  DirectoryIndex = option.DirectoryIndex;
  // The address is cloned, so the two options can be changed or freed independently.
  AttrAddr = option.AttrAddr != nullptr ? option.AttrAddr->Clone() : nullptr;
}

// --- TRecalcButton ---

TRecalcButton::TRecalcButton(TComponent* owner) : TDActionButton(owner) {}

TRecalcButton::~TRecalcButton() = default;

void TRecalcButton::CreateVisual() {
  TDActionButton::CreateVisual();
  SetLook("Пересчет", "calc::::apply");
}

void TRecalcButton::Execute() {
  TDActionButton::Execute();
  TClientSession* session = GetSession();
  // The base action has already run by this point; outside run mode, or without options, nothing
  // further happens.
  if (session == nullptr || !session->RunMode() || options_ == nullptr) return;
  TLongJob job(kRecalcJobId, "Пересчёт", 2, 0, 0);
  TDSDirectory* directory = GetDSDirectory();
  for (int32_t i = 0; i < options_->Count(); ++i) {
    TRecalcOption* option = options_->Option(i);
    // An option without a valid attribute raises, which ends the whole run before the remaining
    // options and the final reload. A missing source, in contrast, is logged and skipped.
    if (!IsValidAddr(option->AttrAddr.get())) RaiseError("Адрес атрибута некорректный");
    auto* source = directory != nullptr ? dynamic_cast<TClDataSource*>(directory->Source(option->DirectoryIndex)) : nullptr;
    if (source == nullptr) {
      RecalcLog().Write("В настройках назначен отсутствующий источник данных");
      continue;
    }
    // An edit in progress is ended first, so Recalc does not start on a source that is still being
    // modified.
    if (source->IsModifying()) source->EndModify(true, false);
    source->Recalc(option->Kind, *option->AttrAddr);
  }
  // One reload after the loop serves all the options, so it is not repeated for each of them.
  if (session->GetDSGroup() != nullptr) session->GetDSGroup()->ReloadAll();
}

void TRecalcButton::LoadFromMaker(TObjMaker& maker) {
  TDActionButton::LoadFromMaker(maker);
  // Without the named value, options_ stays as it is: null for a new button, in which case Execute
  // recalculates nothing and SaveToMaker writes no blob.
  if (PCell blob = TComponentSaver::ReadNamedValue(maker, kOptionsValue)) {
    if (options_ == nullptr) options_ = std::make_unique<TRecalcOptions>();
    options_->LoadFromBlob(blob);
  }
}

void TRecalcButton::SaveToMaker(TObjMaker& maker) {
  TDActionButton::SaveToMaker(maker);
  if (options_ != nullptr) TComponentSaver::WriteNamedValue(maker, kOptionsValue, options_->SaveToBlob());
}

void TRecalcButton::ListPropPanels(std::vector<TClass>& panels) {
  TDActionButton::ListPropPanels(panels);
  panels.push_back(TRecalcPropPanel::StaticClass());
}

// --- TRecalcPlugin ---

TRecalcPlugin::TRecalcPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Перерасчет");
  Description = "Предоставляет возможность перерасчета";
  Category = "Дизайн";
  ImageName = "button";
  place_action_ = TDesignAction::CreateAction(
      this, 0,
      [this](TObject*) {
        // The session is looked up when the action runs, not when the plugin is constructed.
        PlaceActionButton(dynamic_cast<TClientSession*>(Application()->Session()), TRecalcButton::StaticClass());
      },
      "calc::::apply", "", "Перерасчет", "PlaceRecalcButton", kFormDesignerKinds);
  g_recalc_plugin = this;
}

TRecalcPlugin::~TRecalcPlugin() {
  Destroying();
  // The pointer is cleared only while it still refers to this plugin, so destroying an older
  // instance does not unpublish a newer one.
  if (g_recalc_plugin == this) g_recalc_plugin = nullptr;
}

TRecalcPlugin* TRecalcPlugin::Current() { return g_recalc_plugin; }

void TRecalcPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  if (auto* session = dynamic_cast<TClientSession*>(Application()->Session())) session->AddAction(place_action_);
}

void TRecalcActionMapper::MapActions() {
  TCustomActionMapper::MapActions();
  TRecalcPlugin* plugin = TRecalcPlugin::Current();
  // Current() is null while no plugin instance exists, so the action is then not offered.
  if (plugin != nullptr && OffersPlaceActions(Session)) OfferAction(plugin->PlaceAction());
}

// --- TRecalcPropPanel ---

TRecalcPropPanel::TRecalcPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Пересчёт";
  ImageName = "calc::::apply";
  add_action_ = TQXAction::CreateCategorized(this, "", "Добавить пересчет", "", "add", [this](TObject*) { AddOption(); });
  delete_action_ =
      TQXAction::CreateCategorized(this, "", "Удалить пересчет", "", "delete", [this](TObject*) { DeleteOption(); });
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  TQXToolBar* bar = CreateToolBar(0, 2, -1);
  bar->AddAction(add_action_);
  bar->AddAction(delete_action_);
  tree_ = CreateTree(true, "", 0);
  // The order of these captions fixes the column numbers AddRow uses: kind is 0, source 1,
  // attribute 2 and value type 3.
  for (const char* caption : {"Тип перерасчета", "Источник данных", "Атрибут", "Тип значения атрибута"})
    tree_->AddColumn(caption, "", 100);
  auto* menu = new TQXPopupMenu(this);
  TQXMenuItem::CreateForAction(menu, add_action_);
  TQXMenuItem::CreateForAction(menu, delete_action_);
  tree_->Properties()->OnClick = [menu](TObject*, const TClickInfo& info) {
    if (info.Button == mbRight) menu->Popup(info.ScreenPoint.X, info.ScreenPoint.Y);
  };
  tree_->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  UpdateActions();
}

void TRecalcPropPanel::UpdateActions() {
  add_action_->SetEnabled(true);
  delete_action_->SetEnabled(tree_->GetSelected() != nullptr);
}

void TRecalcPropPanel::AddRow(TRecalcOption* option) {
  auto* item = new TQXTreeItem(tree_, RecalcKindName(option->Kind), "");
  // A source or attribute that cannot be found leaves its columns blank. The row is still added,
  // so the user can see such an option and delete it.
  if (TCustomDataSource* source = directory_ != nullptr ? directory_->Source(option->DirectoryIndex) : nullptr)
    SetColumn(item, 1, SourceCaption(*source), GetEntityIcon(source));
  TOMAttr* attr = IsValidAddr(option->AttrAddr.get()) ? OMGlobal()->AttrByAddr(*option->AttrAddr) : nullptr;
  if (attr != nullptr) {
    SetColumn(item, 2, GetEntityCaption(option->AttrAddr.get()), GetEntityIcon(option->AttrAddr.get()));
    if (attr->ValueType != nullptr)
      SetColumn(item, 3, GetEntityCaption(attr->ValueType), GetEntityIcon(attr->ValueType));
  }
  // Pairs the tree item with a plain pointer into options_, which owns the option. Any change to
  // one list has to be matched in the other.
  rows_.push_back({item, option});
}

bool TRecalcPropPanel::LoadValues() {
  auto* button = dynamic_cast<TRecalcButton*>(Entity());
  if (button == nullptr) return true;
  directory_ = button->GetDSDirectory();
  options_.Clear();
  // The page works on a copy, so edits do not reach the button until ApplyChanges.
  if (button->Options() != nullptr) options_.Assign(*button->Options());
  // Each deletion takes the last item out of the tree, until the count is 0. Meanwhile rows_ still
  // holds pointers to the options cleared above; the selection handler, which may run as items go,
  // reads the tree and not rows_.
  tree_->BeginUpdate();
  while (tree_->Items()->Count() > 0) delete tree_->Items()->GetItem(tree_->Items()->Count() - 1);
  rows_.clear();
  for (int32_t i = 0; i < options_.Count(); ++i) AddRow(options_.Option(i));
  tree_->EndUpdate();
  UpdateActions();
  return true;
}

bool TRecalcPropPanel::ApplyChanges() {
  auto* button = dynamic_cast<TRecalcButton*>(Entity());
  if (button == nullptr) return true;
  // The button gets a clone, so the page can go on editing its own list after applying. The
  // downcast relies on the clone having the same list type as options_.
  std::unique_ptr<TStoredList> copy = TStoredList::CloneList(&options_);
  button->SetOptions(std::unique_ptr<TRecalcOptions>(static_cast<TRecalcOptions*>(copy.release())));
  return true;
}

void TRecalcPropPanel::AddOption() {
  auto* button = dynamic_cast<TRecalcButton*>(Entity());
  if (button == nullptr) return;
  auto option = std::make_unique<TRecalcOption>();
  // A new option starts with the button's own data source, which the dialog then preselects.
  if (TCustomDataSource* own = button->DataSource()) option->DirectoryIndex = own->DirectoryIndex();
  // If the dialog is cancelled, the option is freed here and neither the list nor the tree has
  // changed.
  if (!EditRecalcOption(*option, button)) return;
  // The plain pointer is taken before the move, which leaves option null.
  TRecalcOption* added = option.get();
  options_.Add(std::move(option));
  AddRow(added);
  tree_->SetSelected(rows_.back().first);
  UpdateActions();
}

void TRecalcPropPanel::DeleteOption() {
  TQXCustomTreeItem* selected = tree_->GetSelected();
  for (auto row = rows_.begin(); row != rows_.end(); ++row) {
    if (row->first != selected) continue;
    // The option is removed while the row entry still holds its pointer, and the tree item is
    // deleted last. Erasing invalidates the iterator, so the loop has to stop after this. With
    // nothing selected no row matches and nothing is deleted.
    options_.Remove(row->second);
    rows_.erase(row);
    delete selected;
    break;
  }
  UpdateActions();
}

// --- TRecalcOptionDialog ---

TRecalcOptionDialog::TRecalcOptionDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Перерасчет");
  GetIconContainer()->SetImageName("calc::::apply");
  // Remembered so that the dialog's own layout can be made current again once the page's fields
  // are built.
  TQXLayout* client = CurrentLayout();
  OpenLayout(PagePanel(), lkColumn, -1, 4);
  kind_box_ = CreateComboBox("Тип перерасчета", 1, [this](TObject*) {
    // A change by the user drops the chosen attribute and so disables OK. The loading_ test keeps
    // BeforeShow from losing the option's attribute while it fills the boxes.
    if (!loading_) SetChosenAttr(nullptr);
  });
  // Each entry's data is the kind number itself, which BeforeShow selects by and Apply reads back.
  for (uint8_t kind = 0; kind <= 2; ++kind) kind_box_->AddItem(RecalcKindName(kind), "", kind);
  source_box_ = CreateComboBox("Источник данных", 1, [this](TObject*) {
    if (!loading_) SetChosenAttr(nullptr);
  });
  attr_field_ = CreateDataField("view", "Атрибут", 1, [this](TObject*) { ChooseAttr(); });
  attr_field_->SetOption(poReadOnly, true);
  SetCurrentLayout(client);
  FitHeightToMinSize();
}

TCustomDataSource* TRecalcOptionDialog::SelectedSource() const {
  TDSDirectory* directory = Button != nullptr ? Button->GetDSDirectory() : nullptr;
  if (directory == nullptr || source_box_->SelectedItem() == nullptr) return nullptr;
  // The entry's data is the source's directory index, not its position in the box.
  return directory->Source(static_cast<int32_t>(source_box_->GetSelectedData()));
}

void TRecalcOptionDialog::SetChosenAttr(std::unique_ptr<TOMAttrAddr> attr) {
  // The dialog's changes of attr_ go through here, which keeps the field's text and the OK button
  // in step with it.
  attr_ = std::move(attr);
  attr_field_->Text()->SetText(attr_ != nullptr ? GetEntityCaption(attr_.get()) : std::string());
  UpdateOk();
}

void TRecalcOptionDialog::UpdateOk() { OkAction()->SetEnabled(IsValidAddr(attr_.get())); }

void TRecalcOptionDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  loading_ = true;
  source_box_->Clear();
  if (TDSDirectory* directory = Button != nullptr ? Button->GetDSDirectory() : nullptr) {
    std::unique_ptr<TDSList> sources = TDSList::CreateFromArray(*directory);
    for (int32_t i = 0; i < sources->Count(); ++i) {
      TCustomDataSource* source = sources->GetSource(i);
      source_box_->AddItem(SourceCaption(*source), "", source->DirectoryIndex());
    }
  }
  if (Option != nullptr) {
    source_box_->SelectByData(Option->DirectoryIndex);
    kind_box_->SelectByData(Option->Kind);
    SetChosenAttr(Option->AttrAddr != nullptr ? Option->AttrAddr->Clone() : nullptr);
  }
  loading_ = false;
  // Needed for the case without an Option, where SetChosenAttr was not called and the OK button
  // has not been set yet.
  UpdateOk();
}

void TRecalcOptionDialog::ChooseAttr() {
  TCustomDataSource* source = SelectedSource();
  // The attribute is picked from the source's class, so both have to be present before the chooser
  // opens.
  if (source == nullptr || !IsValidAddr(source->ClassAddr())) RaiseError("В источнике данных не назначен класс");
  // A null result keeps the attribute chosen earlier.
  if (std::unique_ptr<TOMAttrAddr> chosen = ChooseAttribute(attr_field_, *source->ClassAddr())) SetChosenAttr(std::move(chosen));
}

bool TRecalcOptionDialog::Apply() {
  if (!TQXPropDialog::Apply()) return false;
  TCustomDataSource* source = SelectedSource();
  // Checked before the first write, so a refused Apply leaves the option as it was. OK depends on
  // the attribute alone, which is why the source is tested again here.
  if (Option == nullptr || source == nullptr || !IsValidAddr(attr_.get())) return false;
  Option->DirectoryIndex = source->DirectoryIndex();
  Option->Kind = static_cast<uint8_t>(kind_box_->SelectedItem() != nullptr ? kind_box_->GetSelectedData() : 0);
  Option->AttrAddr = attr_->Clone();
  return true;
}

bool EditRecalcOption(TRecalcOption& option, TScenarioEntity* button) {
  std::unique_ptr<TRecalcOptionDialog> dialog;
  {
    // The dialog's constructor opens layouts of its own. The scope is confined to this block, so
    // it has ended before the dialog is shown.
    TLayoutScope scope;
    dialog.reset(new TRecalcOptionDialog(nullptr));
  }
  TClientApplication* app = ClientApplication();
  dialog->SetParent(app != nullptr && app->GetMainPanel() != nullptr ? app->GetMainPanel() : MainWindow());
  dialog->SetTarget(button != nullptr ? dynamic_cast<TComponent*>(button->GetVisual()) : nullptr);
  // Both pointers have to be set before Execute, since BeforeShow fills the boxes from them. The
  // dialog writes straight into the caller's option, and does so in Apply, so the option has to
  // outlive the call.
  dialog->Option = &option;
  dialog->Button = button;
  return dialog->Execute();
}

void RecalcInitialize() {
  RegisterPluginClass<TRecalcPlugin>();
  ActionMapperClasses()->RegisterClasses({TRecalcActionMapper::StaticClass()});
  EntityClasses()->RegisterClasses({TRecalcButton::StaticClass()});
}

}  // namespace qx
