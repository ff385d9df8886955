// The choice of the class of a new object. When the class to create has descendants, the user
// picks one of its leaf descendants in a small list dialog; a class with no descendant to offer, or
// with exactly one, needs no question. The dialog remembers the last chosen class in its store
// ("ClassAddr", a value cell) and opens on it while it is still offered.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "model/om/om_addresses.h"

namespace qx {

class TOMType;
class TQXPopupMenu;

class TQuerySuccessorDialog : public TQXCustomListDialog {
  QX_CLASS(TQuerySuccessorDialog, TQXCustomListDialog)

public:
  // No caption, no header extras, no button row; the state stored; Ok is "Выбрать" on Enter and
  // on a double click, enabled exactly while an item is selected; 300 by 200, the tree focused.
  explicit TQuerySuccessorDialog(TComponent* owner);
  // The state written while the dialog is whole (its own part stores the choice).
  ~TQuerySuccessorDialog() override;

  // The class whose descendants are offered (owned).
  std::unique_ptr<TOMTypeAddr> BaseClassAddr;
  // The chosen class after Ok; held by the items, nil before.
  const TOMTypeAddr* ChosenClassAddr = nullptr;
  // Classes not offered (not owned); nil offers every leaf.
  const std::vector<const TOMTypeAddr*>* ExcludedClasses = nullptr;

  // One item per leaf descendant of the base class that is not excluded, depth first; the first
  // selected when nothing is.
  void Fill();
  // The class of the selected item; nil when none.
  const TOMTypeAddr* Selected() const;
  // The tree's menu (the right button): its one item runs Ok.
  TQXPopupMenu* TreeMenu() const { return menu_; }

protected:
  // The caption from the base class, the list filled, the stored choice, the height from the
  // content (at most 0.8 of the work area).
  void BeforeShow() override;
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;
  bool Apply() override;

private:
  void UpdateOk();
  void AddLeaves(TOMType* type);

  std::vector<std::unique_ptr<TOMTypeAddr>> addresses_;  // by item index
  TQXPopupMenu* menu_ = nullptr;                          // owned component: the tree's menu
};

// The class to create for type: the type itself without descendants or when none may be offered,
// the one descendant that may, else the user's choice in the dialog shown next to place (nil when
// cancelled). Excluded classes (nil: none) are never answered but a descendant.
TOMType* ChooseSuccessor(TComponent* place, TOMType* type, const std::vector<const TOMTypeAddr*>* excluded);

}  // namespace qx
