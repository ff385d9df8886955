/*
 * Attaches help references to forms and buttons and opens them through ShowHelp. TUserHelpPlugin
 * hears of the session's loaded forms, gives each active one a TUserHelpFormPlugin, and on a mode
 * change walks the shared list of live form plug-ins to refresh their actions. The settings dialog
 * and the button's property page both edit through TUserHelpPropPanel, which works on a copy in
 * Values: the holder of the reference fills Values before the page loads and takes them back after
 * the changes are applied. UserHelpInitialize registers the classes that make this available.
 */
#include "admin/user_help_form.h"

#include <algorithm>

#include "admin/user_help.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "foundation/cells/cells.h"
#include "foundation/registry/app_config.h"
#include "platform/files.h"
#include "platform/string_list.h"
#include "platform/sysutils.h"
#include "platform/ui/file_dialogs.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/core/class_registries.h"
#include "runtime/core/runtime_types.h"

namespace qx {

namespace {

// Names the form plug-in's stored record and is also how FormLoaded recognises a form that already
// has one. With another name, records saved earlier would not be found.
const char kPluginName[] = "UserHelp";
const char kHistoryStore[] = "TUserHelpPropPanel";
const char kHistoryValue[] = "FileCombo";

// Built on first use. The list holds plain pointers it does not own: the form plug-in's
// constructor adds its own, the destructor takes it out.
std::vector<TUserHelpFormPlugin*>& LivePlugins() {
  static std::vector<TUserHelpFormPlugin*> plugins;
  return plugins;
}

}  // namespace

// --- TUserHelpPropPanel ---

TUserHelpPropPanel::TUserHelpPropPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Настройка файла помощи";
  ImageName = "res>help";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 4, 4);
  // Saves the column, so that after the row with the combo box and its button PopLayout lets the
  // remaining fields stack below.
  PushLayout();
  OpenSubLayout(lkRow, 0, 4);
  file_combo_ = CreateComboBox("Файл помощи (используйте \"#1\"-\"#n\" для файлов, заданных по умолчанию в ini-файле)", 1,
                               [this](TObject*) { ShowCommandLine(); });
  // Editable, since "#1" or a path absent from the history must be typed in.
  file_combo_->SetEditable(true);
  TQXButton* choose = CreateButton(3, "", "view", [this](TObject*) { ChooseFile(); }, "", 0);
  choose->SetHint("Выбрать файл");
  PopLayout();
  anchor_edit_ = CreateEdit("Закладка (якорь)", 1);
  anchor_edit_->OnChange = [this](TObject*) { ShowCommandLine(); };
  browser_check_ = CreateCheckBox("Режим браузера", [this](TObject*) { ShowCommandLine(); });
  command_edit_ = CreateEdit("Строка запуска", 1);
  // Read-only because the text is derived from the three fields above and rebuilt whenever one of
  // them changes.
  command_edit_->SetOption(poReadOnly, true);
  // A dialog button, which fits its caption (a flat 25 by 25 one would show its image alone).
  test_button_ = CreateButton(1, "Проверка загрузки файла", "view", [this](TObject*) { TestOpen(); }, "", 0);
}

// Fills the fields from Values, so the holder must set Values first. The history affects the
// drop-down rows alone: the file shown comes from Values.FileName even when the history lacks it.
// Blank lines in the stored text make no rows.
bool TUserHelpPropPanel::LoadValues() {
  TConfigStore store(kHistoryStore);
  TStringList history;
  if (PCell text = store.ReadValue(kHistoryValue)) history.SetText(CellToStr(text));
  std::vector<std::string> items;
  for (int i = 0; i < history.Count(); ++i)
    if (!history[i].empty()) items.push_back(history[i]);
  file_combo_->Clear();
  file_combo_->AddItemsFromStrings(items);
  file_combo_->Text()->SetText(Values.FileName);
  anchor_edit_->SetTextSilently(Values.Anchor);
  browser_check_->SetChecked(Values.BrowserMode);
  // Built explicitly once all three fields hold their new values, as the line depends on each of
  // them.
  ShowCommandLine();
  return true;
}

// RememberFileName comes first so that the current name is already among the combo's items when
// these are written to the store, one name a line.
bool TUserHelpPropPanel::ApplyChanges() {
  RememberFileName();
  Values.FileName = Trim(file_combo_->GetText());
  Values.Anchor = Trim(anchor_edit_->Text()->Text());
  Values.BrowserMode = browser_check_->Checked();
  std::vector<std::string> items;
  file_combo_->GetItemsAsStrings(items);
  TStringList history;
  for (const std::string& item : items) history.Add(item);
  TConfigStore store(kHistoryStore);
  store.WriteValue(kHistoryValue, StrCell(history.Text()));
  return true;
}

// The history lives in the combo's items until ApplyChanges stores it, so a name picked in a page
// that is then cancelled is not kept. With items b, a, c and the text "a" the list becomes a, b,
// c. An empty text leaves the list alone.
void TUserHelpPropPanel::RememberFileName() {
  const std::string text = file_combo_->GetText();
  if (text.empty()) return;
  std::vector<std::string> items;
  file_combo_->GetItemsAsStrings(items);
  // Removing equal entries before the insert keeps a name from appearing twice. The comparison is
  // exact, so names differing in letter case stay separate.
  std::erase(items, text);
  items.insert(items.begin(), text);
  file_combo_->Clear();
  file_combo_->AddItemsFromStrings(items);
  // The text was copied at the start and is put back here, so the field does not depend on what
  // clearing and refilling the list leaves in it.
  file_combo_->Text()->SetText(text);
}

// "#N" is resolved before display, so the designer sees the configured file itself. A number the
// configuration does not know resolves to an empty name and shows an empty line.
void TUserHelpPropPanel::ShowCommandLine() {
  command_edit_->SetTextSilently(HelpCommandLine(ResolveHelpFile(Trim(file_combo_->GetText())),
                                                 Trim(anchor_edit_->Text()->Text()), browser_check_->Checked()));
}

// Works from the fields rather than Values, so a reference can be tried before it is applied. The
// name goes unresolved, as ShowHelp resolves "#N" itself.
void TUserHelpPropPanel::TestOpen() {
  ShowHelp(Trim(file_combo_->GetText()), Trim(anchor_edit_->Text()->Text()), browser_check_->Checked());
}

void TUserHelpPropPanel::ChooseFile() {
  TOpenDialog dialog;
  dialog.Filter = "Все файлы (*.*)|*.*";
  // A relative name is made absolute so the dialog starts from the file that would be opened; an
  // empty one gives the start-up folder. Cancelling the dialog changes neither text nor history.
  const std::string current = AbsoluteHelpFile(Trim(file_combo_->GetText()));
  dialog.FileName = current;
  if (!dialog.Execute()) return;
  file_combo_->Text()->SetText(dialog.FileName);
  RememberFileName();
  ShowCommandLine();
}

// --- TUserHelpFormPlugin ---

TUserHelpFormPlugin::TUserHelpFormPlugin(TClientSession* session)
    : TFormPlugin(kPluginName), session_(session), holder_(std::make_unique<TComponent>(nullptr)) {
  // The handlers capture this. holder_ is a member and owns the actions and the menu, so they go
  // when the plug-in goes and cannot call it afterwards.
  header_action_ = TQXAction::CreateCategorized(holder_.get(), "", "", "Инструкция", "whatsthis",
                                                [this](TObject*) { HeaderExecute(); });
  help_action_ = TQXAction::CreateCategorized(holder_.get(), "", "Инструкция", "Инструкция", "res>help",
                                              [this](TObject*) { ShowFormHelp(); });
  help_action_->SetShortCut(ShortCut(VK_F1, {}));
  settings_action_ = TQXAction::CreateCategorized(holder_.get(), "", "Настройка инструкции", "Настройка инструкции",
                                                  "configure", [this](TObject*) { EditSettings(); });
  menu_ = new TQXPopupMenu(holder_.get());
  TQXMenuItem::CreateForAction(menu_, help_action_);
  TQXMenuItem::CreateForAction(menu_, settings_action_);
  LivePlugins().push_back(this);
}

// Without this, the next ModeChanged would call UpdateVisibility on a destroyed plug-in.
TUserHelpFormPlugin::~TUserHelpFormPlugin() { std::erase(LivePlugins(), this); }

const std::vector<TUserHelpFormPlugin*>& TUserHelpFormPlugin::Live() { return LivePlugins(); }

// A missing value leaves the field as it was, so a record without "BrowserMode" keeps the default,
// true.
void TUserHelpFormPlugin::LoadSettings(TComponentSaver& saver) {
  if (PCell cell = saver.ReadValue("FileName")) Reference.FileName = CellToStr(cell);
  if (PCell cell = saver.ReadValue("Anchor")) Reference.Anchor = CellToStr(cell);
  if (PCell cell = saver.ReadValue("BrowserMode")) Reference.BrowserMode = CellToBool(cell, true);
}

void TUserHelpFormPlugin::SaveSettings(TComponentSaver& saver) {
  // The file name decides for the whole record: an anchor or a browser mode set without a file is
  // not saved.
  if (Reference.FileName.empty()) return;
  saver.WriteValue("FileName", StrCell(Reference.FileName));
  if (!Reference.Anchor.empty()) saver.WriteValue("Anchor", StrCell(Reference.Anchor));
  saver.WriteValue("BrowserMode", BoolCell(Reference.BrowserMode));
}

// In run mode without a file all three actions are hidden; with a file, help and header show. In
// design mode header and settings show even without a file, or the first file could not be set
// from the form. A null session counts as run mode.
void TUserHelpFormPlugin::UpdateVisibility() {
  const bool design = session_ != nullptr && !session_->RunMode();
  const bool has_file = !Reference.FileName.empty();
  help_action_->SetVisible(has_file);
  settings_action_->SetVisible(design);
  header_action_->SetVisible(design || has_file);
}

void TUserHelpFormPlugin::ShowFormHelp() { ShowHelp(Reference.FileName, Reference.Anchor, Reference.BrowserMode); }

void TUserHelpFormPlugin::HeaderExecute() {
  // The same reading of a null session as in UpdateVisibility: the click opens the document. In
  // design mode the menu pops up at the mouse pointer instead.
  if (session_ == nullptr || session_->RunMode()) {
    help_action_->Execute();
    return;
  }
  TPoint point{};
  GetCursorPos(point);
  menu_->Popup(point.X, point.Y);
}

void TUserHelpFormPlugin::EditSettings() {
  // The inner block ends the layout scope before the page is created, because the page's
  // constructor opens a scope of its own.
  std::unique_ptr<TQXPropHostDialog> dialog;
  {
    TLayoutScope scope;
    dialog = std::make_unique<TQXPropHostDialog>(nullptr);
  }
  // The dialog is the page's owner, so page stays valid after Execute returns, until dialog goes
  // out of scope at the end of the method.
  auto* page = new TUserHelpPropPanel(dialog.get());
  page->Values = Reference;
  dialog->SetPropPanel(page);
  TClientApplication* app = session_ != nullptr ? session_->GetApplication() : nullptr;
  TWinControl* parent = app != nullptr && app->GetMainPanel() != nullptr ? app->GetMainPanel() : MainWindow();
  dialog->SetParent(parent);
  dialog->SetTarget(settings_action_->Target());
  // The page edited a copy, so cancelling leaves Reference untouched. After a confirmed edit the
  // file name may have appeared or gone, hence the refresh of the actions.
  if (!dialog->Execute()) return;
  Reference = page->Values;
  UpdateVisibility();
}

// --- TUserHelpButton ---

TUserHelpButton::TUserHelpButton(TComponent* owner) : TDActionButton(owner) {}

void TUserHelpButton::Execute() {
  TDActionButton::Execute();
  ShowHelp(Reference.FileName, Reference.Anchor, Reference.BrowserMode);
}

void TUserHelpButton::CreateVisual() {
  TDActionButton::CreateVisual();
  SetLook("", "res>help");
  // Changes the size to 40 by 40 and keeps the position. The inherited call may leave no visual
  // button, hence the check.
  if (Button() != nullptr) Button()->SetBounds(Button()->Left(), Button()->Top(), 40, 40);
}

// The inherited part is read first. Values absent from the record leave the reference's defaults
// in place.
void TUserHelpButton::LoadFromMaker(TObjMaker& maker) {
  TDActionButton::LoadFromMaker(maker);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, "FileName")) Reference.FileName = CellToStr(cell);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, "Anchor")) Reference.Anchor = CellToStr(cell);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, "BrowserMode")) Reference.BrowserMode = CellToBool(cell, true);
}

// Unlike the form plug-in's SaveSettings, this writes all three values even when the file name is
// empty.
void TUserHelpButton::SaveToMaker(TObjMaker& maker) {
  TDActionButton::SaveToMaker(maker);
  TComponentSaver::WriteNamedValue(maker, "FileName", StrCell(Reference.FileName));
  TComponentSaver::WriteNamedValue(maker, "Anchor", StrCell(Reference.Anchor));
  TComponentSaver::WriteNamedValue(maker, "BrowserMode", BoolCell(Reference.BrowserMode));
}

void TUserHelpButton::ListPropPanels(std::vector<TClass>& panels) {
  TDActionButton::ListPropPanels(panels);
  // Inserted at the front after the inherited call has filled the list, which puts the help page
  // first.
  panels.insert(panels.begin(), TUserHelpButtonPropPanel::StaticClass());
}

// --- TUserHelpButtonPropPanel ---

TUserHelpButtonPropPanel::TUserHelpButtonPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 0);
  // The page is the same one the form's settings dialog uses; its caption and image are taken over
  // so that both places look alike.
  page_ = CreateInLayout<TUserHelpPropPanel>();
  Caption = page_->Caption;
  ImageName = page_->ImageName;
}

bool TUserHelpButtonPropPanel::LoadValues() {
  auto* button = dynamic_cast<TUserHelpButton*>(Entity());
  // Values must be set before the page loads, as the page fills its fields from them. For an
  // entity of another class the page loads the Values it already has.
  if (button != nullptr) page_->Values = button->Reference;
  return page_->LoadValues();
}

bool TUserHelpButtonPropPanel::ApplyChanges() {
  // The page first moves its fields into Values; the button takes them over after that succeeds,
  // so a refused page leaves the button's reference unchanged.
  if (!page_->ApplyChanges()) return false;
  if (auto* button = dynamic_cast<TUserHelpButton*>(Entity())) button->Reference = page_->Values;
  return true;
}

// --- TUserHelpPlugin ---

TUserHelpPlugin::TUserHelpPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Помощь пользователя");
  Description = "Предоставляет функциональность помощи по программе";
  Category = "Дизайн";
  ImageName = "res>help";
  // A mask with bit 2 set (value 4); MapActions below tests the design kind against the same 2, so
  // the two must change together.
  constexpr uint8_t kFormDesignerKinds = 1u << 2;
  place_action_ = TDesignAction::CreateAction(
      this, 0,
      [this](TObject*) {
        // The session is looked up at each click rather than captured here, since the constructor
        // runs before SessionStarted. When no button was placed, nothing takes the focus.
        if (TDActionButton* button = PlaceActionButton(dynamic_cast<TClientSession*>(Application()->Session()),
                                                       TUserHelpButton::StaticClass()))
          button->FocusVisual();
      },
      "button:res>help", "", "Кнопка \"Помощь\"", "PlaceHelpButtonAction", kFormDesignerKinds);
}

void TUserHelpPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  // For a session that is not a client session the place action is not added and no signal is
  // connected, so forms get no help plug-in.
  if (session == nullptr) return;
  session->AddAction(place_action_);
  GetConnections()->Connect(session->FormLoadedSignal(), SignalMethod<&TUserHelpPlugin::FormLoaded>(this));
  GetConnections()->Connect(session->ModeChangedSignal(), SignalMethod<&TUserHelpPlugin::ModeChanged>(this));
}

// param carries a pointer to TFormLoadParams. A null pointer, an entity that is not a form and a
// form without the StActive flag are passed over.
void TUserHelpPlugin::FormLoaded(TObject*, intptr_t param) {
  const auto* params = reinterpret_cast<const TFormLoadParams*>(param);
  auto* form = params != nullptr ? dynamic_cast<TCustomFormEntity*>(params->Entity) : nullptr;
  if (form == nullptr || (form->State() & StActive) == 0) return;
  // A form may already carry the plug-in when the signal arrives; a second one would add its
  // header button and F1 action twice.
  for (int i = 0; i < form->FormPluginCount(); ++i)
    if (form->GetFormPlugin(i)->Name() == kPluginName) return;
  auto* plugin = new TUserHelpFormPlugin(dynamic_cast<TClientSession*>(Application()->Session()));
  form->AddFormPlugin(plugin);
  // Runs before the actions are handed to the form, so they arrive already shown or hidden as the
  // mode and reference demand. The settings action is not added itself; it is reached through the
  // header button's menu.
  plugin->UpdateVisibility();
  form->AddFormAction(plugin->HeaderAction(), kFormActionHeader);
  form->AddFormAction(plugin->HelpAction(), kFormActionMenu);
}

void TUserHelpPlugin::ModeChanged(TObject*, intptr_t) {
  for (TUserHelpFormPlugin* plugin : TUserHelpFormPlugin::Live()) plugin->UpdateVisibility();
}

// --- TUserHelpActionMapper ---

void TUserHelpActionMapper::MapActions() {
  TCustomActionMapper::MapActions();
  // current can be non-null only if Session was, so Session is used below without another check.
  TScenarioSelection* selection = Session != nullptr ? Session->Selection() : nullptr;
  TScenarioEntity* current = selection != nullptr ? selection->Current() : nullptr;
  if (current == nullptr || TCustomScenarioEntity::GetEntityDesignKind(current) != 2) return;
  const int container = current->GetContainerKind();
  if (container != 1 && container != 2) return;
  // Looked up by class in the application on each call; where the plug-in is not present, no
  // action is offered.
  auto* plugin =
      dynamic_cast<TUserHelpPlugin*>(Session->GetApplication()->FindPlugin(TUserHelpPlugin::StaticClass()));
  if (plugin != nullptr) OfferAction(plugin->PlaceAction());
}

void UserHelpInitialize() {
  RegisterPluginClass<TUserHelpPlugin>();
  ActionMapperClasses()->RegisterClasses({TUserHelpActionMapper::StaticClass()});
  EntityClasses()->RegisterClasses({TUserHelpButton::StaticClass()});
}

}  // namespace qx
