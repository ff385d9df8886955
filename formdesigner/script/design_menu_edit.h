// The designer menu editor: the option page "Настройка меню конструктора" with one tab per design
// menu kind (1 "Конструктор", 2 "Исполнение" (the form designer's), 3 "Отчёт", 4 "Текстовый отчёт"),
// each a TDesignMenuEditPanel that edits that kind's menu tree over the session's designer actions.
//
// Loading a menu: the stored entries are placed in their order and nesting; an entry of an action
// the session no longer has, or one not offered for this kind, is dropped with everything nested
// under it; the actions of the kind that the stored tree does not mention follow at the end of the
// top level, in the action list's order. Applying writes the tree back: an action's entry keeps a
// caption or an icon only where it differs from the action's own, a submenu or separator always.
//
// Nothing reaches the session before the page applies: then a copy of the working configuration
// goes to TClientSession::SetDesignMenuConfig, which stores it with the session's layout. The page
// is offered only in a designer's session.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/prop_dialogs.h"
#include "runtime/client/app_options.h"
#include "runtime/client/design_menus.h"

namespace qx {

class TDesignAction;
class TQXAction;
class TQXActionList;
class TQXCustomTreeItem;
class TQXEdit;
class TQXImageSelector;
class TQXPopupMenu;
class TQXTabControl;
class TQXTree;

// The image address of a composite image made of stored pictures (each part in one of the places
// an address gives its parts), the inverse of TQXImage::CreateFromAddress; empty when a part has
// no stored picture or lies elsewhere.
std::string ImageAddressText(TQXImage& image, int32_t default_store);

class TDesignMenuEditPanel : public TQXPropPanelCustom {
  QX_CLASS(TDesignMenuEditPanel, TQXPropPanelCustom)

public:
  explicit TDesignMenuEditPanel(TComponent* owner);
  ~TDesignMenuEditPanel() override;

  int32_t Kind() const { return kind_; }
  // The kind and the tab caption (Caption) that goes with it.
  void SetKind(int32_t kind);
  // The session's action list the menu draws its actions from; not owned.
  TQXActionList* Actions = nullptr;
  const TDesignMenuItem* MenuItem() const { return root_.get(); }
  // Takes the root over (nil: no stored tree), freeing the previous one.
  void SetMenuItem(std::unique_ptr<TDesignMenuItem> item);

  bool LoadValues() override;
  // A new root built from the tree replaces the old one.
  bool ApplyChanges() override;

  // --- editing the selected item ---
  void MoveUp();
  void MoveDown();
  void Nest();
  // Only an unbound item (a submenu or separator): its entries take its place, in order.
  void DeleteSelected();
  void InsertSeparator();
  // Only an item bound to an action: the action's own caption and image again.
  void RestoreDefault();
  void UpdateActions();
  // The edit and the image selector show the selected item (cleared and disabled without one).
  void SelectionChanged();

  // The action an item is bound to; nil for a submenu, a separator or none.
  static TDesignAction* ItemAction(TQXCustomTreeItem* item);
  static std::string ItemText(TQXCustomTreeItem* item);
  static std::string ItemImage(TQXCustomTreeItem* item);
  // The text and the image address the selected item shows, as typing into the edit and choosing
  // an image set them.
  void SetSelectedText(const std::string& text);
  void SetSelectedImage(const std::string& image_address);

  TQXTree* Tree() const { return tree_; }
  TQXEdit* TextEdit() const { return text_edit_; }
  TQXImageSelector* ImageSelector() const { return image_selector_; }
  TQXPopupMenu* TreeMenu() const { return menu_; }
  TQXAction* UpAction() const { return up_; }
  TQXAction* DownAction() const { return down_; }
  TQXAction* NestAction() const { return nest_; }
  TQXAction* DeleteAction() const { return delete_; }
  TQXAction* SeparatorAction() const { return separator_; }
  TQXAction* DefaultAction() const { return default_; }

private:
  void AddItems(TObject* parent, const TDesignMenuItem& tree, std::vector<TDesignAction*>& unplaced);
  void SaveItems(TQXCustomTreeItem* first, TDesignMenuItem& target) const;
  void Reselect(TQXCustomTreeItem* item);
  void ImageChosen();

  int32_t kind_ = 0;
  std::unique_ptr<TDesignMenuItem> root_;
  TQXTree* tree_ = nullptr;
  TQXEdit* text_edit_ = nullptr;
  TQXImageSelector* image_selector_ = nullptr;
  TQXPopupMenu* menu_ = nullptr;
  TQXAction* up_ = nullptr;
  TQXAction* down_ = nullptr;
  TQXAction* nest_ = nullptr;
  TQXAction* delete_ = nullptr;
  TQXAction* separator_ = nullptr;
  TQXAction* default_ = nullptr;
};

class TDesignMenuEditPropPanel : public TAppOptPropPanelCustom {
  QX_CLASS(TDesignMenuEditPropPanel, TAppOptPropPanelCustom)

public:
  // The tabs of kinds 1 to 4; with a client session, a copy of its configuration and its actions.
  explicit TDesignMenuEditPropPanel(TComponent* owner);
  ~TDesignMenuEditPropPanel() override;

  // Only in a designer's session.
  static bool IsAvailable();

  bool LoadValues() override;
  // Every menu page applied into the working configuration, a copy of which goes to the session.
  bool ApplyChanges() override;

  TQXTabControl* Tabs() const { return tabs_; }
  // Kind 1 .. 4.
  TDesignMenuEditPanel* MenuPage(int32_t kind) const { return pages_.at(static_cast<size_t>(kind - 1)); }
  const TDesignMenuConfig* WorkingConfig() const { return config_.get(); }

private:
  TQXTabControl* tabs_ = nullptr;
  std::vector<TDesignMenuEditPanel*> pages_;
  std::unique_ptr<TDesignMenuConfig> config_;
  TQXActionList* actions_ = nullptr;
};

// The unit's start-up: the page registered among the application's option pages.
void DesignMenuEditInitialize();

}  // namespace qx
