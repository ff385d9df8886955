// The embedding page "Настройка подключения" of an embedding attribute's property dialog: the
// embedded class's interface attributes (those shown in the connection dialog), each with the
// source that feeds it through this embedding, and the actions that choose or clear that source.
// An embedding of several elements is set up one element at a time, chosen in "Элемент
// подключения".
//
// "Выбрать источник значения" offers the candidate routes in the route tree dialog (a ready tree:
// the dialog has no scanner, so "Целевой" counts as "Все"); the steps around the dialog (the new
// source, its candidate routes, applying the chosen route) are the page's own operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/prop_dialogs.h"
#include "model/atoms/atoms_path.h"
#include "model/meta/meta_routes.h"
#include "model/om/om_addresses.h"

namespace qx {

class TQXAction;
class TQXComboBox;
class TQXCustomTreeItem;
class TQXPopupMenu;
class TQXTree;
class TQXTreeItem;
class TOMAttr;
class TOMType;
class TOMSocket;
class TVSourceRoute;

class TOMEmbedPropPanel : public TQXPropPanelCustom {
  QX_CLASS(TOMEmbedPropPanel, TQXPropPanelCustom)

public:
  explicit TOMEmbedPropPanel(TComponent* owner);
  ~TOMEmbedPropPanel() override;

  // The embedding attribute, with or without an element; owned.
  const TOMAttrAddr* AttrAddr() const { return attr_addr_.get(); }
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr) { attr_addr_ = std::move(addr); }
  // One step: the opposite attribute's key and the element set up; nil before BuildPath.
  const TAtomPath* ConnectionPath() const { return connection_path_.get(); }

  // With an element in the address the element row is hidden; otherwise the combo gets the
  // elements 1..multiplicity (caption the element's name, data its number), the first selected.
  // Then BuildPath, FillTree, UpdateActions.
  bool LoadValues() override;
  void BuildPath();
  // The live interface attributes of the embedded class that are neither read-only nor system
  // ones, each with its source; an attribute with elements gets one child item per element.
  // Everything expanded, the first item selected.
  void FillTree();
  // The socket belongs to the element, is not marked, is an incoming main socket, and its source
  // arrives through ConnectionPath from the embedding's class.
  bool IsConnectionSocket(const TOMSocket& socket, int32_t element) const;
  // The connection sockets of the attribute element, in socket order.
  std::vector<TOMSocket*> ConnectionSockets(const TOMAttrAddr& addr) const;
  // The item's first connection socket's source attribute (its icon and caption with the
  // socket's element) in "Источник"; cleared when there is none.
  void ShowSource(TQXTreeItem* item);
  void UpdateActions();
  // Inside a model change: the connection sockets of the selected attribute and element are
  // deleted; a socket already stored in the model is refused ("Сейчас нельзя удалять уже
  // созданные источники. ...") and the change cancelled.
  void ClearSockets();

  // "Выбрать источник значения": the candidates in the route tree dialog, the chosen route applied.
  void ChooseSource();
  // The steps of "Выбрать источник значения" around the route tree dialog. A new route source for
  // the selected attribute and element (the attribute given the standard incoming functional
  // first when it needs one), feeding its calculation.
  std::unique_ptr<TVSourceRoute> NewSourceForSelected();
  // The candidate main routes of the source (depth 2, minimum depth 2, through ConnectionPath),
  // the first-level steps filtered (FilterRouteTree); nil without candidates.
  std::unique_ptr<TMetaRouteTree> CandidateRoutes(const TVSourceRoute& source) const;
  // Among the first-level steps: with the embedding attribute in its class's own slots, every step
  // whose narrower class is not that class is removed, otherwise every step with a narrower
  // class; route ends stay.
  void FilterRouteTree(TMetaRouteTree& tree) const;
  // The route to the node becomes the source's main route, every step of it active; inside a model
  // change the old sockets are cleared and the source applied; the item's source shown anew.
  void ApplyChosenRoute(TVSourceRoute& source, const TMetaRouteTree& node);

  TQXAction* ChooseAction() const { return choose_action_; }
  TQXAction* ClearAction() const { return clear_action_; }
  TQXComboBox* ElementCombo() const { return element_combo_; }
  TQXTree* Tree() const { return tree_; }
  // The "Источник" text of an item.
  static std::string SourceText(TQXCustomTreeItem* item);

private:
  TOMAttr* EmbeddingAttr() const;
  int32_t SelectedElement() const;
  // The attribute and element the item shows; nil for no item.
  const TOMAttrAddr* ItemAddr(TQXCustomTreeItem* item) const;
  TQXTreeItem* AddAttrItem(TObject* parent, TOMAttr* attr, int32_t element);

  std::unique_ptr<TOMAttrAddr> attr_addr_;
  std::unique_ptr<TAtomPath> connection_path_;
  TQXAction* choose_action_ = nullptr;
  TQXAction* clear_action_ = nullptr;
  TQXComboBox* element_combo_ = nullptr;
  TQXTree* tree_ = nullptr;
  TQXPopupMenu* menu_ = nullptr;
};

}  // namespace qx
