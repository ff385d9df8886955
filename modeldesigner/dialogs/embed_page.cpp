/*
 * Shows the attributes of an embedded object's type in a tree, with the source that feeds each one
 * through the connection, and lets the user pick a source from a tree of routes. LoadValues sets
 * up the element choice, then BuildPath, FillTree and UpdateActions run in that order, as they do
 * again when another element is chosen. The connection path is the shared state: rows are matched
 * against it and the route scan receives it, so it must be current before either. A choice runs
 * from NewSourceForSelected through CandidateRoutes and the dialog to ApplyChosenRoute, which
 * writes the model and redraws the row.
 */
#include "modeldesigner/dialogs/embed_page.h"

#include "controls/core/actions.h"
#include "controls/core/text_container.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "engine/functionals/incoming_base.h"
#include "engine/incoming/ref_in_funcs.h"
#include "forms/core/entity_icons.h"
#include "foundation/cells/errors.h"
#include "metaedit/alteration/decl_props.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/persist/entity_captions.h"
#include "model/declared/functional_base.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "modeldesigner/dialogs/dialog_support.h"
#include "modeldesigner/dialogs/model_change.h"
#include "modeldesigner/dialogs/route_scanner.h"
#include "modeldesigner/dialogs/route_tree_dialog.h"
#include "modeldesigner/dialogs/value_sources.h"
#include "platform/ui/forms.h"
#include "platform/ui/messages.h"

namespace qx {

namespace {

constexpr char kClearRefused[] =
    "Сейчас нельзя удалять уже созданные источники.\rНадо придумать как блокировать источники в карте подключений.";

// Value 1 is the source column, value 0 the attribute column. An item of another class, or nil,
// gives nil, which callers have to check.
TQXItemValue* SourceValue(TQXCustomTreeItem* item) {
  auto* tree_item = dynamic_cast<TQXTreeItem*>(item);
  return tree_item != nullptr ? static_cast<TQXItemValue*>(tree_item->GetValue(1)) : nullptr;
}

}  // namespace

// The actions come first because the tool bar, the menu and the tree's handlers all use them. The
// closing UpdateActions needs the tree as well; with nothing selected yet it disables both
// actions.
TOMEmbedPropPanel::TOMEmbedPropPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Настройка подключения";
  ImageName = "create_interface";
  choose_action_ = TQXAction::CreateCategorized(this, "", "Выбрать источник значения", "", "view",
                                                [this](TObject*) { ChooseSource(); });
  clear_action_ = TQXAction::CreateCategorized(this, "", "Очистить источник значения", "", "res>cancel", [this](TObject*) {
    ClearSockets();
    ShowSource(dynamic_cast<TQXTreeItem*>(tree_->GetSelected()));
    UpdateActions();
  });
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  // The path holds the chosen element, so it is rebuilt before the rows look up their sources.
  element_combo_ = CreateComboBox("Элемент подключения", 0, [this](TObject*) {
    BuildPath();
    FillTree();
    UpdateActions();
  });
  TQXToolBar* bar = CreateToolBar(0, 2, -1);
  bar->AddAction(choose_action_);
  bar->AddAction(clear_action_);
  tree_ = CreateTree(false, "", 0);
  tree_->AddColumn("Атрибут", "attribute", 200);
  tree_->AddColumn("Источник", "arrows\\move_left", 200);
  tree_->SetStriped(true);
  tree_->SetShowLines(true);
  menu_ = new TQXPopupMenu(this);
  TQXMenuItem::CreateForAction(menu_, choose_action_);
  TQXMenuItem::CreateForAction(menu_, clear_action_);
  tree_->Properties()->OnClick = [this](TObject*, const TClickInfo& info) {
    if (info.Button == mbRight) menu_->Popup(info.ScreenPoint.X, info.ScreenPoint.Y);
  };
  tree_->Properties()->OnDblClick = [this](TObject*, const TClickInfo&) { choose_action_->Execute(); };
  tree_->Properties()->OnKeyDown = [this](TObject*, uint16_t& key, TShiftState) {
    if (key == VK_RETURN) choose_action_->Execute();
  };
  tree_->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  UpdateActions();
}

TOMEmbedPropPanel::~TOMEmbedPropPanel() = default;

TOMAttr* TOMEmbedPropPanel::EmbeddingAttr() const {
  return attr_addr_ != nullptr ? OMGlobal()->AttrByAddr(*attr_addr_) : nullptr;
}

// An element fixed in the address wins over the combo, which LoadValues hides in that case. 0
// means that no element is chosen.
int32_t TOMEmbedPropPanel::SelectedElement() const {
  if (attr_addr_ != nullptr && attr_addr_->Elem != 0) return attr_addr_->Elem;
  auto* item = dynamic_cast<TQXComboItem*>(element_combo_->SelectedItem());
  return item != nullptr ? static_cast<int32_t>(item->Data) : 0;
}

// Answers false, leaving the controls untouched, when there is no embedding attribute to show.
bool TOMEmbedPropPanel::LoadValues() {
  TOMAttr* attr = EmbeddingAttr();
  if (attr == nullptr) return false;
  const bool one_element = attr_addr_->Elem != 0;
  element_combo_->SetVisible(!one_element);
  if (TQXImagePanel* label = GetControlLabel(element_combo_)) label->SetVisible(!one_element);
  if (!one_element) {
    // The relation's multiplicity; an embedding of several elements counts them.
    const int32_t count = std::max<int32_t>(attr->RelationMultiplicity(), attr->Decl->ElementCount);
    // Each item's data is its element number, which SelectedElement reads back. Numbering starts
    // at 1 because 0 stands for no element: multiplicity 1 with an ElementCount of 3 gives the
    // items 1, 2 and 3.
    element_combo_->Clear();
    for (int32_t element = 1; element <= count; ++element)
      element_combo_->AddItem(attr->Decl->ElementName(element), "", element);
    // Has to come before BuildPath, which takes the element from the selected item.
    element_combo_->SelectFirst();
  }
  BuildPath();
  FillTree();
  UpdateActions();
  return true;
}

// The path is a single step over the opposite attribute with the selected element. Without an
// opposite attribute it stays empty, and IsConnectionSocket then rejects every socket, so the rows
// show no source.
void TOMEmbedPropPanel::BuildPath() {
  TOMAttr* attr = EmbeddingAttr();
  TOMAttr* opposite = attr != nullptr ? attr->OppositeAttr() : nullptr;
  connection_path_ = std::make_unique<TAtomPath>();
  if (opposite != nullptr) connection_path_->AddStepOf(static_cast<uint32_t>(opposite->ID()), SelectedElement());
}

// The row takes its icon and caption from the attribute but is bound to an address, because only
// the address carries the element. ShowSource comes last since it reads that binding. Element 0
// makes the row of the attribute itself.
TQXTreeItem* TOMEmbedPropPanel::AddAttrItem(TObject* parent, TOMAttr* attr, int32_t element) {
  auto* item = new TQXTreeItem(parent, "", "");
  std::unique_ptr<TOMAttrAddr> addr = TOMAttrAddr::CreateFor(attr->OwnerType->Decl->IDT, attr->ID(), element);
  SetControlEntity(item, attr, kEntityIcon | kEntityCaption);
  SetControlEntity(item, addr.get(), kEntityBind);
  if (element != 0) static_cast<TQXItemValue*>(item->GetValue(0))->GetTextContainer()->SetText(attr->Decl->ElementName(element));
  ShowSource(item);
  return item;
}

// Rebuilds all rows. The clearing loop relies on a deleted item leaving the list, so index 0 is
// the next one each time. Without an embedded type the tree stays empty.
void TOMEmbedPropPanel::FillTree() {
  TQXTreeItemList* items = tree_->Items();
  while (items->Count() > 0) delete items->GetItem(0);
  TOMAttr* embedding = EmbeddingAttr();
  TOMType* embedded = embedding != nullptr ? embedding->ValueType : nullptr;
  if (embedded == nullptr) return;
  for (TOMAttr* attr = nullptr; embedded->NextAttr(attr);) {
    // Read-only and system attributes and those with zero EVisibility get no row.
    if (attr->IsReadOnly() || attr->IsSystem() || attr->Decl->EVisibility == 0) continue;
    TQXTreeItem* item = AddAttrItem(tree_, attr, 0);
    // Element rows hang below the attribute's own row: an ElementCount of 2 adds children for
    // elements 1 and 2, and 0 adds none.
    for (int32_t element = 1; element <= attr->Decl->ElementCount; ++element) AddAttrItem(item, attr, element);
  }
  tree_->FullExpand();
  if (items->Count() > 0) tree_->SetSelected(items->GetItem(0));
}

const TOMAttrAddr* TOMEmbedPropPanel::ItemAddr(TQXCustomTreeItem* item) const {
  return item != nullptr ? dynamic_cast<const TOMAttrAddr*>(GetControlEntity(item)) : nullptr;
}

// Decides whether a socket feeds this row through the current connection: it must fit the element,
// carry no marks, be a main incoming socket and match the embedding path.
bool TOMEmbedPropPanel::IsConnectionSocket(const TOMSocket& socket, int32_t element) const {
  TOMAttr* embedding = EmbeddingAttr();
  if (embedding == nullptr || connection_path_ == nullptr || connection_path_->StepCount() == 0) return false;
  const TAttr* attr = socket.OwnerAttr->Decl;
  const TSocket* decl = socket.Decl;
  // For an attribute with elements, row 0 accepts only sockets of element 0 and row 2 only those
  // of element 2. The element is ignored only on row 0 of an attribute without elements.
  if ((AttrHasElements(attr) || element != 0) && decl->Element != element) return false;
  if (attr->Sockets->MarksOf(decl->IDS) != 0) return false;
  if (!decl->IsMain() || !decl->IsIn()) return false;
  return GetMetaStructAlteration()->SocketMatchesEmbedPath(embedding->OwnerType->Decl, socket.OwnerAttr->OwnerType->Decl,
                                                           connection_path_.get(), decl->IDS, attr->IDA);
}

std::vector<TOMSocket*> TOMEmbedPropPanel::ConnectionSockets(const TOMAttrAddr& addr) const {
  std::vector<TOMSocket*> sockets;
  TOMAttr* attr = OMGlobal()->AttrByAddr(addr);
  if (attr == nullptr) return sockets;
  for (TOMSocket* socket = nullptr; attr->NextSocket(socket);)
    if (IsConnectionSocket(*socket, addr.Elem)) sockets.push_back(socket);
  return sockets;
}

// Text and image are blanked before the lookups, so each later early return leaves an empty source
// cell instead of a stale one. UpdateActions judges by this text.
void TOMEmbedPropPanel::ShowSource(TQXTreeItem* item) {
  TQXItemValue* value = SourceValue(item);
  const TOMAttrAddr* addr = ItemAddr(item);
  if (value == nullptr) return;
  value->GetTextContainer()->SetText("");
  value->GetImageContainer(0)->SetImage(nullptr);
  if (addr == nullptr) return;
  std::vector<TOMSocket*> sockets = ConnectionSockets(*addr);
  if (sockets.empty()) return;
  // Only the first matching socket is displayed, even if several match.
  TOMSocket& socket = *sockets.front();
  TType* source_type = nullptr;
  TAttr* source_attr = nullptr;
  // The source is the far end of the socket's chain. If either its class or its attribute is not
  // found, the cell stays blank.
  TMetaStructAlteration::GetChainEnd(socket.OwnerAttr->OwnerType->Decl->IDT, socket.Decl, source_type, source_attr);
  if (source_type == nullptr || source_attr == nullptr) return;
  std::unique_ptr<TOMAttrAddr> source = TOMAttrAddr::CreateFor(source_type->IDT, source_attr->IDA, socket.Decl->Element);
  value->GetTextContainer()->SetText(GetEntityCaption(source.get()));
  value->GetImageContainer(0)->SetImage(GetEntityIcon(source.get()));
}

// Clearing depends on the displayed text rather than on the model, so ShowSource must have run for
// the row before this. Choosing needs only a row bound to an address.
void TOMEmbedPropPanel::UpdateActions() {
  TQXCustomTreeItem* selected = tree_->GetSelected();
  clear_action_->SetEnabled(selected != nullptr && !SourceText(selected).empty());
  choose_action_->SetEnabled(ItemAddr(selected) != nullptr);
}

std::string TOMEmbedPropPanel::SourceText(TQXCustomTreeItem* item) {
  TQXItemValue* value = SourceValue(item);
  return value != nullptr ? value->GetTextContainer()->Text() : std::string();
}

void TOMEmbedPropPanel::ClearSockets() {
  const TOMAttrAddr* addr = ItemAddr(tree_->GetSelected());
  if (addr == nullptr) return;
  TModelChangeScope change;
  // Every socket the model lists is a stored one, and those may not be deleted here yet.
  if (!ConnectionSockets(*addr).empty()) RaiseError(kClearRefused);
}

// Prepares an unsaved source for the selected row, or nil when the row names no attribute. The
// parameter is 2 for a relation whose function is TInFunc_Direct, 0 for other relations and 1 for
// plain attributes.
std::unique_ptr<TVSourceRoute> TOMEmbedPropPanel::NewSourceForSelected() {
  const TOMAttrAddr* addr = ItemAddr(tree_->GetSelected());
  TOMAttr* attr = addr != nullptr ? OMGlobal()->AttrByAddr(*addr) : nullptr;
  if (attr == nullptr) return nullptr;
  int32_t param = 1;
  if (attr->IsRelation()) {
    param = ClassTypeOf(attr->Decl->CalcFunc()) == TInFunc_Direct::StaticClass() ? 2 : 0;
  } else {
    const int32_t standard = FuncManager().StdIncomingIndex(attr->Decl->IsMulti());
    // A plain attribute whose function lacks the standard incoming index gets it here, in a model
    // change of its own. That happens before the route dialog opens and apart from the change in
    // ApplyChosenRoute.
    if (!FuncHasRegIndex(standard, attr->Decl->CalcFunc())) {
      TModelChangeScope change;
      std::unique_ptr<TVAttr> edit = TVAttr::CreateFromAddr(*attr->ToStableAddr(), true);
      edit->Props().SetFuncIndex(2, standard);
      edit->Apply();
    }
  }
  auto source = std::make_unique<TVSourceRoute>();
  source->CreateStd(*TElemAddr::Create(addr->IDT, addr->IDA, addr->Elem), param, 2);
  return source;
}

// Ends quietly when no source can be prepared, no scanner exists, or the dialog is cancelled or
// confirmed without a node.
void TOMEmbedPropPanel::ChooseSource() {
  std::unique_ptr<TVSourceRoute> source = NewSourceForSelected();
  if (source == nullptr) return;
  std::unique_ptr<TMetaRouteTree> tree = CandidateRoutes(*source);
  if (tree == nullptr) return;
  std::unique_ptr<TOMRouteTreeDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TOMRouteTreeDialog(nullptr));
  }
  if (TWinControl* parent = DialogParentFor(this)) dialog->SetParent(parent);
  dialog->SetTarget(tree_);
  dialog->GetCaptionContainer()->SetText("Выбор источника значения");
  dialog->StartClass = source->ElemAddr()->TypeKey();
  dialog->SetRouteTree(std::move(tree));
  if (!RunDesignerDialog(*dialog) || dialog->ChosenNode() == nullptr) return;
  // The chosen node is obtained from the dialog, which therefore has to live until the route has
  // been applied.
  ApplyChosenRoute(*source, *dialog->ChosenNode());
}

std::unique_ptr<TMetaRouteTree> TOMEmbedPropPanel::CandidateRoutes(const TVSourceRoute& source) const {
  std::unique_ptr<TRouteScaner> scanner = source.GetScanner(kRouteMain, 2, 2, connection_path_.get());
  if (scanner == nullptr) return nullptr;
  std::unique_ptr<TMetaRouteTree> tree = scanner->ScanTree();
  FilterRouteTree(*tree);
  return tree;
}

// Prunes only the top level of the tree, that is, the first steps out of the embedded type.
// Children that are no metadata step over one of that type's own attributes are kept.
void TOMEmbedPropPanel::FilterRouteTree(TMetaRouteTree& tree) const {
  TOMAttr* embedding = EmbeddingAttr();
  if (embedding == nullptr) return;
  TType* own_class = embedding->OwnerType->Decl;
  TType* start = embedding->ValueType != nullptr ? embedding->ValueType->Decl : nullptr;
  // True when the embedding attribute occupies a place in the owner class's own attribute range;
  // it selects the rule used in the loop.
  const bool has_slot = own_class->IDAInRange(embedding->ID()) && !own_class->Attrs->IsHole(embedding->ID());
  // Counts down from the last 1-based child so that a deletion shifts only children already
  // examined: removing child 3 of 4 moves the old fourth to 3, and the loop goes on with 2.
  for (int32_t i = tree.ChildCount(); i >= 1; --i) {
    const auto* step = dynamic_cast<const TInterimMetaRouteUnit*>(tree.Child(i)->Unit());
    if (step == nullptr || start == nullptr || !start->IDAInRange(step->IDA)) continue;
    // The class the step leads into: its narrower class, else the step attribute's declared type.
    const TAttr* step_attr = start->Attrs->ByID(step->IDA);
    const int32_t into = step->GetType != 0 ? step->GetType : DeclEntityID(step_attr->AType);
    // With a slot, only steps leading exactly into the owner class stay: for owner class 40, a
    // step into 40 is kept and one narrowed to 52 is deleted. Without a slot the target does not
    // matter, and every narrowed step goes.
    if (has_slot ? into != own_class->IDT : step->GetType != 0) tree.DeleteChild(i);
  }
}

void TOMEmbedPropPanel::ApplyChosenRoute(TVSourceRoute& source, const TMetaRouteTree& node) {
  // The route is filled first because the step count below is read from its path; a route of three
  // steps gets ActiveSteps 3.
  source.SetRouteFromTree(kRouteMain, node);
  // The embedded object follows its owner: every step of the route carries the activity marks on
  // its get side, else the parameter refuses the chain as one that cannot be active.
  source.MainRoute()->ActiveSteps = source.MainRoute()->Path.Count();
  {
    TModelChangeScope change;
    // Runs before the new source is written, so a row that still has connection sockets raises
    // here and ApplySource is not reached.
    ClearSockets();
    TVSourceCustom::ApplySource(source);
  }
  // Redrawn after the change scope has closed, and before UpdateActions, which reads the new text.
  ShowSource(dynamic_cast<TQXTreeItem*>(tree_->GetSelected()));
  UpdateActions();
}

}  // namespace qx
