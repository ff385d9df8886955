// Help documents on forms: the form plug-in "UserHelp" that keeps a form's help reference with the
// form and offers F1 and a header button, the page that edits a reference, and the desktop
// plug-in that attaches the form plug-in to every form a session loads.
//
// The form plug-in's record under the form's "Plugins" entry "UserHelp":
//   "FileName"    STR   the file or "#N" (user_help.h); nothing at all is written while empty
//   "Anchor"      STR   written only when not empty
//   "BrowserMode" BOOL
// Loading takes each value present.
//
// What a form shows: "Инструкция" (F1) while a file name is set; "Настройка инструкции" in design
// mode only; the header button in design mode (a menu of both), or in run mode while a file name
// is set (it opens the document). Recomputed when the plug-in joins, after the settings dialog and
// on every mode change of the session.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/prop_dialogs.h"
#include "forms/core/form_entity.h"
#include "forms/design/action_buttons.h"
#include "runtime/client/client_session.h"
#include "runtime/client/placed_entity.h"
#include "runtime/core/plugins.h"

namespace qx {

class TClientSession;
class TQXCheckBox;
class TQXComboBox;
class TQXEdit;
class TQXPopupMenu;

// A help reference as a page edits it.
struct THelpReference {
  std::string FileName;
  std::string Anchor;
  bool BrowserMode = true;
};

class TUserHelpPropPanel : public TQXPropPanelCustom {
  QX_CLASS(TUserHelpPropPanel, TQXPropPanelCustom)

public:
  explicit TUserHelpPropPanel(TComponent* owner);

  // The values the page loads from and applies to.
  THelpReference Values;

  TQXComboBox* FileCombo() const { return file_combo_; }
  TQXEdit* AnchorEdit() const { return anchor_edit_; }
  TQXCheckBox* BrowserCheck() const { return browser_check_; }
  TQXEdit* CommandLineEdit() const { return command_edit_; }
  // "Проверка загрузки файла".
  TQXButton* TestButton() const { return test_button_; }

  // The history from the store section "TUserHelpPropPanel" (value "FileCombo", one name a line),
  // then the fields from Values and the opener's line.
  bool LoadValues() override;
  // Values from the trimmed texts and the check box; the history stored back.
  bool ApplyChanges() override;

  // The combo's text moved (or added) to the top of its history.
  void RememberFileName();
  // "Строка запуска" from the current fields.
  void ShowCommandLine();
  // The document of the current fields opened.
  void TestOpen();

private:
  void ChooseFile();

  TQXComboBox* file_combo_;
  TQXEdit* anchor_edit_;
  TQXCheckBox* browser_check_;
  TQXEdit* command_edit_;
  TQXButton* test_button_;
};

class TUserHelpFormPlugin : public TFormPlugin {
public:
  explicit TUserHelpFormPlugin(TClientSession* session);
  ~TUserHelpFormPlugin() override;

  THelpReference Reference;

  TQXAction* HeaderAction() const { return header_action_; }
  TQXAction* HelpAction() const { return help_action_; }
  TQXAction* SettingsAction() const { return settings_action_; }
  TQXPopupMenu* Menu() const { return menu_; }

  void LoadSettings(TComponentSaver& saver) override;
  void SaveSettings(TComponentSaver& saver) override;

  // The three actions shown or hidden for the session's mode and the reference.
  void UpdateVisibility();
  // The form's document opened.
  void ShowFormHelp();
  // The settings page in a modal dialog on the main panel; confirmed, the reference takes its
  // values.
  void EditSettings();

  // The live plug-ins of every form.
  static const std::vector<TUserHelpFormPlugin*>& Live();

private:
  void HeaderExecute();

  TClientSession* session_;
  std::unique_ptr<TComponent> holder_;  // owns the actions and the menu
  TQXAction* header_action_;
  TQXAction* help_action_;
  TQXAction* settings_action_;
  TQXPopupMenu* menu_;
};

// A help button placed on a form: pressing it opens its document. A 40 by 40 button showing
// "res>help"; its reference is stored with the entity ("FileName", "Anchor", "BrowserMode").
class TUserHelpButton : public TDActionButton {
  QX_CLASS(TUserHelpButton, TDActionButton)

public:
  explicit TUserHelpButton(TComponent* owner);

  THelpReference Reference;

  void Execute() override;
  void CreateVisual() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  // The help page first, then the inherited ones.
  void ListPropPanels(std::vector<TClass>& panels) override;
};

// The button's first property page: the help page over the button's reference.
class TUserHelpButtonPropPanel : public TSEPropPanel {
  QX_CLASS(TUserHelpButtonPropPanel, TSEPropPanel)

public:
  explicit TUserHelpButtonPropPanel(TComponent* owner);

  TUserHelpPropPanel* Page() const { return page_; }

  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TUserHelpPropPanel* page_;
};

class TUserHelpPlugin : public TCoreClientPlugin {
  QX_CLASS(TUserHelpPlugin, TCoreClientPlugin)

public:
  explicit TUserHelpPlugin(TCustomApplication* application);

  // "PlaceHelpButtonAction": a help button at the selection's placing point.
  TDesignAction* PlaceAction() const { return place_action_; }

  // The place action joins the session's; the plug-in follows the session's loaded forms and its
  // mode changes.
  void SessionStarted() override;

private:
  TDesignAction* place_action_;

  void FormLoaded(TObject* sender, intptr_t param);
  void ModeChanged(TObject* sender, intptr_t param);
};

class TUserHelpActionMapper : public TCustomActionMapper {
  QX_CLASS(TUserHelpActionMapper, TCustomActionMapper)

public:
  explicit TUserHelpActionMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  // The place action for a form designer's selection on a desktop or a form (never in a grid).
  void MapActions() override;
};

// The unit "DP_UserHelp": the plug-in, the mapper and the button's entity class.
void UserHelpInitialize();

}  // namespace qx
