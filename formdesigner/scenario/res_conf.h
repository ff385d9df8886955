// The designer's form configurations: the tree of configurations of the scenario's form store
// (metaedit/persist/form_conf_manager.h), its editor window and the two context actions that copy
// an open form into the current configuration or remove it from there.
//
// TResConfPlugin ("Конфигурации форм") puts the editor on a designer's tool bars and the two
// actions into every session's list; TActionResConfMapper offers them for the form of the
// selection's current entity: "Добавить в конфигурацию: <current>" when the form was loaded from
// another configuration than the current one, else "Удалить из конфигурации: <current>" unless the
// current one is the base. Both close the form (saving it where it was loaded from), change the
// store and open the form again (OpenConfForm).
//
// TResConfDialog lists the tree with the current configuration marked, creates configurations
// (through the properties dialog TConfProps: Cancel leaves tree and store as they were), edits their
// properties, deletes them with their subtrees, makes one current (the shown desktop is looked up
// again: the same form, else the first desktop of its type, else the first user desktop, else the
// first constructor desktop; "Не найдено ни одного рабочего стола для показа" when none), and starts
// synchronisation and group copy where their windows are installed. Deleting a subtree that holds
// the current configuration makes the deleted one's parent current and shows a desktop again.
//
// TConfSelectDialog chooses a configuration other than the current one.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_clear.h"
#include "model/forms/form_keys.h"
#include "model/om/om_addresses.h"
#include "runtime/client/client_session.h"
#include "runtime/core/plugins.h"

namespace qx {

class TConfProps;
class TCustomFormEntity;
class TDesignAction;
class TFRConfiguration;
class TFRConfManager;
class TQXCustomTreeItem;
class TQXPopupMenu;

// The scenario's form-configuration manager; nil when the object model has none of that kind.
TFRConfManager* FormConfManager();
// Forms are never copied into the current configuration: the forms open there would save over the
// copies. Raises "Нельзя копировать формы в активную конфигурацию. ..." for it.
void RefuseCurrentTarget(const TFRConfiguration& target);

class TFormConfsTree : public TQXTree {
  QX_CLASS(TFormConfsTree, TQXTree)

public:
  explicit TFormConfsTree(TComponent* owner) : TQXTree(owner) {}
  // The current configuration's item carries "res>ok".
  bool ShowCurrent = false;
  // The configuration an item shows (not owned); nil for none.
  static TFRConfiguration* ConfigurationOf(TQXCustomTreeItem* item);
  TFRConfiguration* SelectedConfiguration() const { return ConfigurationOf(GetSelected()); }
};

// The base configuration and below it every descendant, depth first in child order, each shown;
// the first item selected when none is; everything expanded.
void FillConfigurationTree(TFormConfsTree* tree);
// Caption the configuration's Name; with ShowCurrent "res>ok" on the current one, no image else.
void ShowConfigurationItem(TFormConfsTree* tree, TQXCustomTreeItem* item);
// The first item in tree order showing the configuration; nil when none.
TQXCustomTreeItem* FindConfigurationItem(TFormConfsTree* tree, const TFRConfiguration* configuration);
// A new item for the configuration under parent (a tree or an item), shown.
TQXCustomTreeItem* AddConfigurationItem(TFormConfsTree* tree, TObject* parent, TFRConfiguration* configuration);

// The form loaded through the session; a desktop (type 3 or 4) becomes the session's start entity.
// "Форма не загружена" when none came.
TCustomFormEntity* OpenConfForm(TClientSession& session, const TOMFormAddr& address);
// A design form through its own close (it saves as on every close); any other form entity freed.
void CloseFormEntity(TCustomFormEntity* form);

class TConfSelectDialog : public TQXPropDialog {
  QX_CLASS(TConfSelectDialog, TQXPropDialog)

public:
  explicit TConfSelectDialog(TComponent* owner);
  ~TConfSelectDialog() override;

  TFormConfsTree* ConfTree() const { return tree_; }
  TFRConfiguration* SelectedConfiguration() const { return tree_->SelectedConfiguration(); }
  void BeforeShow() override;
  // Ok only for a selected configuration that is not the current one.
  void UpdateActions();

private:
  TFormConfsTree* tree_;
};

class TResConfDialog : public TQXStoredForm {
  QX_CLASS(TResConfDialog, TQXStoredForm)

public:
  explicit TResConfDialog(TComponent* owner);
  ~TResConfDialog() override;

  TFormConfsTree* ConfTree() const { return tree_; }
  TQXAction* NewAction() const { return new_; }
  TQXAction* EditAction() const { return edit_; }
  TQXAction* DeleteAction() const { return delete_; }
  TQXAction* MakeCurrentAction() const { return make_current_; }
  TQXAction* SyncAction() const { return sync_; }
  TQXAction* GroupCopyAction() const { return group_copy_; }
  TQXPopupMenu* TreeMenu() const { return menu_; }
  // The properties windows opened for editing and still open.
  const std::vector<TConfProps*>& PropsWindows() const { return props_; }

  // The stored bounds, the tree filled, the actions updated.
  void BeforeShow() override;
  // With a selected configuration C: new, edit, synchronise always; delete unless C is the base or
  // the current one; make current unless C is current; group copy only for the current one. No
  // selection: all disabled.
  void UpdateActions();

  void NewConfiguration();
  void EditProperties();
  void RemoveConfiguration();
  void MakeCurrent();
  // The chosen target refused when it is the current configuration ("Нельзя копировать формы в
  // активную конфигурацию. ..."), else the synchronisation window opened.
  void StartSync();
  void StartGroupCopy();
  // After the current configuration changed: the tree shown again and a desktop shown (the steps
  // of MakeCurrent after the switch), with the desktop remembered before it.
  void ShowDesktopAfterSwitch(std::unique_ptr<TOMFormAddr> shown, uint8_t shown_type);

  // The questions and the modal dialogs; tests replace them.
  std::function<bool(const std::string& caption, const std::string& text)> Ask;
  // Runs the new configuration's properties modally; true on Ok.
  std::function<bool(TConfProps& props)> RunNewProps;
  // Runs the choice modally; true on Ok.
  std::function<bool(TConfSelectDialog& dialog)> RunSelect;
  // The synchronisation and group-copy windows (their units install them); the actions are hidden
  // while unset.
  static inline std::function<void(TResConfDialog& editor, const std::string& source_guid,
                                   const std::string& target_guid)>
      OpenSync;
  static inline std::function<void(TResConfDialog& editor)> OpenGroupCopy;

  // The session whose desktop a switch shows again; not owned.
  TClientSession* Session = nullptr;

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  void ShowAllItems();
  void TreeClicked(TObject* sender, intptr_t param);

  TFormConfsTree* tree_;
  TQXAction* new_;
  TQXAction* edit_;
  TQXAction* delete_;
  TQXAction* make_current_;
  TQXAction* sync_;
  TQXAction* group_copy_;
  TQXPopupMenu* menu_;
  std::vector<TConfProps*> props_;
};

class TResConfPlugin : public TCoreClientPlugin {
  QX_CLASS(TResConfPlugin, TCoreClientPlugin)

public:
  explicit TResConfPlugin(TCustomApplication* application);

  TQXAction* EditorAction() const { return editor_; }
  TDesignAction* AddAction() const { return add_; }
  TDesignAction* RemoveAction() const { return remove_; }
  TResConfDialog* Editor() const { return editor_window_; }

  void SessionStarted() override;
  // The editor owned by the plug-in, next to the action, shown without waiting; one at a time.
  void ShowEditor();
  // The form of the selection copied with its history into the current configuration and opened
  // again; nothing without agreement.
  void AddFormToConfiguration();
  // The form's entries removed from the current configuration; the form opened again from an
  // ancestor, else the warning that there is none.
  void RemoveFormFromConfiguration();

  // The question; tests replace it.
  std::function<bool(const std::string& caption, const std::string& text)> Ask;

  // The form entity of the session's current entity (a report page stands for its parent): the
  // entity itself or its nearest form ancestor; nil when none.
  static TCustomFormEntity* SelectedFormOf(TClientSession& session);

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  struct TClosedForm {
    TClientSession* Session = nullptr;
    TFRConfManager* Manager = nullptr;
    std::string ConfGUID;  // the configuration it was loaded from
    std::unique_ptr<TOMFormAddr> Address;
    TFormResKey Key;
  };
  TClientSession* Session() const;
  // After the question (%s: the current configuration's Name) agreed: the selection's form closed,
  // with what it was loaded from; false when nothing was closed.
  bool CloseSelectedForm(const char* caption, const char* question, TClosedForm& closed);

  TQXAction* editor_;
  TDesignAction* add_;
  TDesignAction* remove_;
  TResConfDialog* editor_window_ = nullptr;
};

class TActionResConfMapper : public TCustomActionMapper {
  QX_CLASS(TActionResConfMapper, TCustomActionMapper)

public:
  explicit TActionResConfMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  void MapActions() override;
};

// The unit "OMFormDialogs": the plug-in and the mapper registered.
void ResConfInitialize();

}  // namespace qx
