// The route tree dialog "Выбор источника": the candidate routes from a start class as a tree, the
// output functions available at the chosen route end, and the view filters. The opener sets the
// start class and either a ready route tree or a scanner (the tree is then scanned when the dialog
// shows); on OK ChosenNode is the route end whose output function was chosen, a node of RouteTree,
// so the opener reads the route before freeing the dialog.
//
// Items of the source tree: route ends and steps (the attribute's caption, an array's element
// prefixed "<n> "), grouping items "{A}: ", "{H}: ", "{H}{A}: " and "{HAE}<n>: ", and in mode "B"
// the placeholder "nil" for a level not scanned yet, expanded by a one-level scan. Mode "A" scans
// two levels and drops every branch without a route end. The string filter keeps the route ends
// whose captions begin with the mask (case-blind, Cyrillic too); the type filter those whose
// value type descends from the chosen type.
//
// Without a scanner "Целевой" counts as "Все" and placeholders stay unexpanded.
//
// The view settings live in the configuration store "TOMRouteTreeDialog". Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/dialogs/dialogs.h"
#include "model/meta/meta_routes.h"

namespace qx {

class TQXAction;
class TQXComboBox;
class TQXCustomTreeItem;
class TQXData;
class TQXMemo;
class TQXSpacer;
class TQXTree;
class TRouteScaner;
class TType;

// Data of the "Выбрать тип" items: the standard type each stands for (0 none).
int32_t RouteTypeFilterIDT(int64_t choice);

class TOMRouteTreeDialog : public TQXPropDialog {
  QX_CLASS(TOMRouteTreeDialog, TQXPropDialog)

public:
  explicit TOMRouteTreeDialog(TComponent* owner);
  ~TOMRouteTreeDialog() override;

  int32_t StartClass = 0;
  TMetaRouteTree* RouteTree() const { return route_tree_.get(); }
  void SetRouteTree(std::unique_ptr<TMetaRouteTree> tree) { route_tree_ = std::move(tree); }
  TRouteScaner* Scanner() const { return scanner_.get(); }
  void SetScanner(std::unique_ptr<TRouteScaner> scanner);
  // The result of Apply; nil before.
  const TMetaRouteTree* ChosenNode() const { return chosen_node_; }
  // Set until BeforeShow has read the settings; the handlers do nothing meanwhile.
  bool Loading = true;

  // The settings read once, the tree scanned (with a scanner: two levels in mode "A", one in "B"),
  // built and filtered, the function list and description refreshed; a long job meanwhile.
  void BeforeShow() override;
  bool Apply() override;

  // Everything rebuilt from RouteTree with the current view, under a long job.
  void Rebuild();
  void SaveSettings();
  // The view rules for one node below the root.
  bool IsNodeShown(const TMetaRouteTree& node) const;
  // Without an item the whole tree; with one, the node's subtree into it with the type the
  // node's attributes belong to.
  void BuildTree(TQXCustomTreeItem* item, TMetaRouteTree* node, TType* type);
  // A "nil" placeholder under the item replaced by a one-level scan from the type its node reaches;
  // nothing without a scanner or placeholder.
  void ExpandPlaceholder(TQXCustomTreeItem* item);
  void RefreshFuncs();
  void ShowDescription();
  void UpdateOk();

  // Clicking one of the four view actions.
  void ViewClick(TQXAction* action);

  // The node an item of either tree shows; nil for none.
  static TMetaRouteTree* ItemNode(TQXCustomTreeItem* item);
  // The item is the "nil" placeholder.
  static bool IsPlaceholder(TQXCustomTreeItem* item);

  TQXAction* OwnAction() const { return own_; }
  TQXAction* ForwardAction() const { return forward_; }
  TQXAction* BackwardAction() const { return backward_; }
  TQXAction* AllAction() const { return all_; }
  TQXAction* AllFuncsAction() const { return all_funcs_; }
  TQXAction* DescendantsAction() const { return descendants_; }
  TQXTree* SourceTree() const { return source_tree_; }
  TQXData* FilterField() const { return filter_; }
  TQXComboBox* ModeCombo() const { return mode_combo_; }
  TQXComboBox* TypeCombo() const { return type_combo_; }
  TQXTree* FuncList() const { return func_list_; }
  TQXMemo* DescriptionMemo() const { return description_; }

private:
  bool ModeA() const;
  TType* StartType() const;
  void AddNodes(TQXCustomTreeItem* parent, TMetaRouteTree* node, TType* type);
  TQXCustomTreeItem* GroupItemFor(TQXCustomTreeItem* parent, TMetaRouteTree* node, TType* type);
  void ApplyFilters(TQXCustomTreeItem* item);
  // True when the item was freed.
  bool Prune(TQXCustomTreeItem* item);
  void SelectFirstSourceIfNone();

  std::unique_ptr<TMetaRouteTree> route_tree_;
  std::unique_ptr<TRouteScaner> scanner_;
  const TMetaRouteTree* chosen_node_ = nullptr;
  TQXAction* own_ = nullptr;
  TQXAction* forward_ = nullptr;
  TQXAction* backward_ = nullptr;
  TQXAction* all_ = nullptr;
  TQXAction* all_funcs_ = nullptr;
  TQXAction* descendants_ = nullptr;
  TQXTree* source_tree_ = nullptr;
  TQXData* filter_ = nullptr;
  TQXComboBox* mode_combo_ = nullptr;
  TQXComboBox* type_combo_ = nullptr;
  TQXTree* func_list_ = nullptr;
  TQXMemo* description_ = nullptr;
};

// A route tree dialog made without owner, parented to Parent and placed next to the invoking
// control, over a scanner or a ready tree, run through the designer's dialog runner; answers the
// chosen node's route, nil when the designer cancelled.
std::unique_ptr<TMetaRoute> ChooseRouteFromTree(TWinControl* parent, TControl* target, const std::string& caption,
                                                int32_t start_class, std::unique_ptr<TRouteScaner> scanner,
                                                std::unique_ptr<TMetaRouteTree> tree);

}  // namespace qx
