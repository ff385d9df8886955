/*
 * Presents a tree of candidate routes as a tree of value sources, lists the outgoing functionals
 * of the selected source, and hands back the route the user picked. The first show restores the
 * settings; a show then scans if a scanner was given, and builds the items from the resulting
 * route tree. Later changes of view, filter, type or mode remake the items from that same tree
 * without scanning; only opening a placeholder scans again, one level deeper. Items hold plain
 * pointers into the route tree, so a node may be deleted only together with the items that show
 * it.
 */
#include "modeldesigner/dialogs/route_tree_dialog.h"

#include <functional>
#include <vector>

#include "controls/core/actions.h"
#include "controls/core/image_container.h"
#include "controls/core/text_container.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/core/layout.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "engine/functionals/outgoing_base.h"
#include "forms/core/entity_icons.h"
#include "foundation/cells/cells.h"
#include "foundation/registry/app_config.h"
#include "foundation/startup/long_job.h"
#include "foundation/text/text_masks.h"
#include "metaedit/persist/attr_paths.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "modeldesigner/dialogs/dialog_support.h"
#include "modeldesigner/dialogs/route_scanner.h"
#include "platform/regexpr.h"
#include "platform/scope_close.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

constexpr char kStoreName[] = "TOMRouteTreeDialog";
constexpr char kScanJobId[] = "37A8ACA7-F39A-47CF-A228-C88E200A7911";
constexpr char kRebuildJobId[] = "DFFE6BFF-7E59-49D5-8074-FB644A7D8183";
constexpr char kPlaceholder[] = "nil";

// An item of either tree: the route-tree node it shows, and for unit items the type its
// attribute belongs to and the type its children's attributes belong to.
class TRouteItem : public TQXTreeItem {
public:
  // Filters remove only kUnit items. kGroup items are headings that gather several routes, a
  // kPlaceholderItem marks a level not scanned yet, and kFunction items fill the function list.
  enum TKind : uint8_t { kUnit, kGroup, kPlaceholderItem, kFunction };
  TRouteItem(TObject* parent, const std::string& caption, const std::string& image, TKind kind, TMetaRouteTree* node)
      : TQXTreeItem(parent, caption, image), Kind(kind), Node(node) {}
  TKind Kind;
  // Not owned. A group keeps the node of the route that first created it, while a step item is
  // moved to the latest equal node.
  TMetaRouteTree* Node;
  int32_t TypeIDT = 0;
  int32_t ChildTypeIDT = 0;
};

// Nil in gives nil out, so callers may pass the current selection unchecked.
TRouteItem* AsRouteItem(TQXCustomTreeItem* item) { return dynamic_cast<TRouteItem*>(item); }

// Depth markers are route ends too, so a caller that needs a real attribute must also test IDA
// against 0.
const TLastMetaRouteUnit* EndUnit(const TMetaRouteTree& node) {
  return dynamic_cast<const TLastMetaRouteUnit*>(node.Unit());
}
const TInterimMetaRouteUnit* StepUnit(const TMetaRouteTree& node) {
  return dynamic_cast<const TInterimMetaRouteUnit*>(node.Unit());
}

// A depth marker gives 0, which AttrOf turns into nil; AddNodes recognises markers that way.
int32_t UnitIDA(const TMetaRouteTree& node) {
  if (const TLastMetaRouteUnit* end = EndUnit(node)) return end->IDA;
  if (const TInterimMetaRouteUnit* step = StepUnit(node)) return step->IDA;
  return 0;
}
int32_t UnitElement(const TMetaRouteTree& node) {
  if (const TLastMetaRouteUnit* end = EndUnit(node)) return end->Element;
  if (const TInterimMetaRouteUnit* step = StepUnit(node)) return step->GetNumber;
  return 0;
}

// The tests run in this order because IsHole and ByID may be asked only for an IDA already known
// to be in range.
TAttr* AttrOf(TType* type, int32_t ida) {
  if (type == nullptr || ida == 0 || !type->IDAInRange(ida) || type->Attrs->IsHole(ida)) return nullptr;
  return type->Attrs->ByID(ida);
}

// The type a unit leads into: a step's narrower class, else the attribute's value type.
TType* UnitValueType(const TMetaRouteTree& node, TAttr* attr) {
  const TInterimMetaRouteUnit* step = StepUnit(node);
  // A GetType that names no known type is no error: the attribute's own value type is used
  // instead.
  if (step != nullptr && step->GetType != 0)
    if (TType* narrower = TypeByIDOrNil(step->GetType)) return narrower;
  return attr != nullptr ? attr->ValueType() : nullptr;
}

// Finds the model entity through the same IDT and IDA as the declaration. Nil is an expected
// answer, and callers then do without its caption and icon.
TOMAttr* OMAttrOf(TType* type, int32_t ida) {
  TOMType* om_type = type != nullptr ? OMGlobal()->TypeByID(type->IDT) : nullptr;
  return om_type != nullptr ? om_type->AttrByID(ida) : nullptr;
}

void SetTypeIcon(TQXTreeItem& item, TType* type) {
  if (TOMType* om_type = type != nullptr ? OMGlobal()->TypeByID(type->IDT) : nullptr)
    item.GetImageContainer()->SetImage(TypeIcon(*om_type));
}

// The value type takes part in an object hierarchy: a structure or class with a hierarchy attribute.
bool IsHierarchyType(const TType* type) { return type != nullptr && type->IsStructured() && type->HierarchyAttr != nullptr; }

// Positions are 1-based; 0, as held by a depth marker, and positions beyond the registry give nil.
const TOutFuncDecl* OutDecl(int32_t index) {
  if (index <= 0 || index > FuncManager().Count(fkOutgoing)) return nullptr;
  return dynamic_cast<const TOutFuncDecl*>(FuncManager().OutgoingDecls().GetItem(index));
}

// The test against 0 keeps a depth marker from matching, whatever the equality lookup returns.
bool IsEqualityOut(int32_t index) {
  return index != 0 && (index == FuncManager().EqualityFuncIndex(false, false) ||
                        index == FuncManager().EqualityFuncIndex(true, false));
}

TQXTreeItemList* ChildItems(TObject* parent) { return ChildListOf(parent); }

// Searches direct children only. The caption is the identity of a group, so the prefixes such as
// {A} and {H} keep different groupings of one attribute apart.
TQXCustomTreeItem* FindGroup(TObject* parent, const std::string& caption) {
  TQXTreeItemList* list = ChildItems(parent);
  for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
    TRouteItem* item = AsRouteItem(list->GetItem(i));
    if (item != nullptr && item->Kind == TRouteItem::kGroup && item->Caption() == caption) return item;
  }
  return nullptr;
}

// An existing group is returned unchanged: node and icon_type count only for the route that
// creates it.
TQXCustomTreeItem* FindOrMakeGroup(TObject* parent, const std::string& caption, TMetaRouteTree* node, TType* icon_type) {
  if (TQXCustomTreeItem* found = FindGroup(parent, caption)) return found;
  auto* item = new TRouteItem(parent, caption, "", TRouteItem::kGroup, node);
  SetTypeIcon(*item, icon_type);
  return item;
}

// Relies on a deleted item leaving its parent's list; otherwise the loop would not end.
void FreeChildItems(TQXCustomTreeItem* item) {
  TQXTreeItemList* list = item->Children();
  while (list != nullptr && list->Count() > 0) delete list->GetItem(list->Count() - 1);
}

bool BoolSetting(TConfigStore& store, const char* key) {
  PCell cell = store.ReadValue(key);
  return cell != nullptr && CellToBool(cell, false);
}

}  // namespace

// Maps the data value of the type combo to an IDT, for example choice 3 (numbers) to 14. Choices 0
// and 1 give 0: the first means no filter, and ApplyFilters resolves the second through the
// scanner's TargetType.
int32_t RouteTypeFilterIDT(int64_t choice) {
  switch (choice) {
    case 2: return kIDTString;
    case 3: return 14;
    case 4: return 4;
    case 5: return 11;
    case 6: return 12;
    default: return 0;
  }
}

TOMRouteTreeDialog::TOMRouteTreeDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Выбор источника");
  GetIconContainer()->SetImageName("view");
  StoreState = true;
  const auto view = [this](TQXAction*& slot, const char* caption, const char* image) {
    slot = TQXAction::CreateCategorized(this, "", caption, caption, image, nullptr);
    TQXAction* action = slot;
    // The handler outlives this helper call, so it captures the action pointer by value rather
    // than the slot reference.
    action->OnExecute = [this, action](TObject*) { ViewClick(action); };
  };
  view(own_, "Свои", "attribute");
  view(forward_, "По унитарной ссылке", "ref16");
  view(backward_, "По списковой ссылке", "scroll");
  view(all_, "Все варианты", "scroll::::res>ok");
  all_funcs_ = TQXAction::CreateCategorized(this, "", "Все функции", "Все функции", "function", [this](TObject*) {
    if (Loading) return;
    // The check must be flipped before RefreshFuncs, which reads it to decide which functionals
    // are listed.
    all_funcs_->SetChecked(!all_funcs_->Checked());
    SaveSettings();
    RefreshFuncs();
    ShowDescription();
    SelectFirstSourceIfNone();
  });
  descendants_ = TQXAction::CreateCategorized(this, "", "Наследники", "Наследники", "up2", nullptr);
  descendants_->SetChecked(true);
  descendants_->SetVisible(false);
  {
    TLayoutGuard guard;
    OpenLayout(PagePanel(), lkRow, 5, 4);
    // Each PushLayout remembers the current layout and its PopLayout returns to it, so the pairs
    // must balance. The outer row holds the source column, a spacer and the function column.
    PushLayout();
    OpenSubLayout(lkColumn, 0, 4);
    TQXToolBar* bar = CreateToolBar(0, 2, -1);
    for (TQXAction* action : {own_, forward_, backward_, all_}) bar->AddAction(action);
    source_tree_ = CreateTree(false, "Источники значения", 1);
    if (source_tree_->Layout() != nullptr) source_tree_->Layout()->SetVertSizeMode(0);
    source_tree_->DblClickAction = OkAction();
    source_tree_->EnterAction = OkAction();
    source_tree_->OnSelectionChanged = [this](TObject*) { RefreshFuncs(); };
    // The tree grows on demand: opening a step that holds only a placeholder fetches its next
    // level first.
    source_tree_->OnExpanding = [this](TQXCustomTreeItem* item, bool& expanded) {
      if (expanded) ExpandPlaceholder(item);
    };
    PushLayout();
    OpenSubLayout(lkRow, 0, 4)->SetVertSizeMode(1);
    filter_ = CreateDataField("filter", "Строковый фильтр", 1, [this](TObject*) {
      if (Loading) return;
      SaveSettings();
      Rebuild();
    });
    mode_combo_ = CreateComboBox("Режим", 1, nullptr);
    // The data value is what counts, not the caption: 0 is mode A for ModeA() and is also what the
    // "Mode" setting stores.
    mode_combo_->AddItem("A", "", 0);
    mode_combo_->AddItem("B", "", 1);
    mode_combo_->SelectFirst();
    PopLayout();
    type_combo_ = CreateComboBox("Выбрать тип", 1, nullptr);
    if (type_combo_->Layout() != nullptr) type_combo_->Layout()->SetVertSizeMode(1);
    // The names, the icon types and the cases of RouteTypeFilterIDT share one order, so a new
    // choice must be added in all three. Index 4, for example, is the logical type in the names,
    // IDT 4 in the icons and IDT 4 in the filter. The first two icon types serve only as icons.
    const char* type_names[] = {"Все", "Целевой", "Строки", "Числа", "Логика", "Даты", "Время"};
    const int32_t icon_types[] = {2, 9, kIDTString, 14, 4, 11, 12};
    for (int64_t i = 0; i < 7; ++i) {
      TQXComboItem* item = type_combo_->AddItem(type_names[i], "", i);
      if (TOMType* type = OMGlobal() != nullptr ? OMGlobal()->TypeByID(icon_types[i]) : nullptr)
        item->GetImageContainer()->SetImage(TypeIcon(*type));
    }
    type_combo_->SelectFirst();
    PopLayout();
    TQXSpacer* spacer = CreateSpacer(1);
    StoredControls().push_back(spacer);
    PushLayout();
    OpenSubLayout(lkColumn, 0, 4);
    TQXToolBar* func_bar = CreateToolBar(0, 2, -1);
    func_bar->AddAction(all_funcs_);
    func_list_ = CreateTree(true, "Функция выхода", 1);
    if (func_list_->Layout() != nullptr) func_list_->Layout()->SetVertSizeMode(0);
    func_list_->SetStriped(true);
    func_list_->DblClickAction = OkAction();
    func_list_->EnterAction = OkAction();
    func_list_->OnSelectionChanged = [this](TObject*) {
      ShowDescription();
      UpdateOk();
    };
    TQXSpacer* right_spacer = CreateSpacer(1);
    StoredControls().push_back(right_spacer);
    description_ = CreateMemo(false, "Описание", 1);
    PopLayout();
  }
  // Attached to the combos only after all controls exist, so the SelectFirst calls above cannot
  // start a rebuild.
  const auto rebuild = [this](TObject*) {
    if (Loading) return;
    SaveSettings();
    Rebuild();
  };
  mode_combo_->OnChange = rebuild;
  type_combo_->OnChange = rebuild;
  SetBounds(Left(), Top(), 640, 460);
  FocusControl(source_tree_);
}

// Saving happens here because the members of this class are still alive; in a base destructor they
// would already be gone.
TOMRouteTreeDialog::~TOMRouteTreeDialog() { SaveStateOnce(); }

// Takes ownership. With a scanner, each show replaces the route tree by a fresh scan; without one,
// the tree set beforehand is shown and placeholders cannot be opened.
void TOMRouteTreeDialog::SetScanner(std::unique_ptr<TRouteScaner> scanner) { scanner_ = std::move(scanner); }

// Mode A scans two levels at once, keeps only standard functionals, shows no placeholders and
// prunes steps that lead nowhere. Mode B scans one level and leaves placeholders to open.
bool TOMRouteTreeDialog::ModeA() const { return mode_combo_->GetSelectedData() == 0; }

TType* TOMRouteTreeDialog::StartType() const { return TypeByIDOrNil(StartClass); }

TMetaRouteTree* TOMRouteTreeDialog::ItemNode(TQXCustomTreeItem* item) {
  TRouteItem* route_item = AsRouteItem(item);
  return route_item != nullptr ? route_item->Node : nullptr;
}

bool TOMRouteTreeDialog::IsPlaceholder(TQXCustomTreeItem* item) {
  TRouteItem* route_item = AsRouteItem(item);
  return route_item != nullptr && route_item->Kind == TRouteItem::kPlaceholderItem;
}

// The keys must match those read in BeforeShow. The filter text and the chosen type are not among
// the values written here.
void TOMRouteTreeDialog::SaveSettings() {
  TConfigStore store(kStoreName);
  store.WriteValue("ShowOwnCheck", BoolCell(own_->Checked()));
  store.WriteValue("ShowFrwdCheck", BoolCell(forward_->Checked()));
  store.WriteValue("ShowBkwdCheck", BoolCell(backward_->Checked()));
  store.WriteValue("ShowAllCheck", BoolCell(all_->Checked()));
  store.WriteValue("ShowFuncsCheck", BoolCell(all_funcs_->Checked()));
  store.WriteValue("ShowMSTCheck", BoolCell(descendants_->Checked()));
  store.WriteValue("Mode", IntCell(mode_combo_->GetSelectedData()));
}

void TOMRouteTreeDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  TLongJob job(kScanJobId, "Сканирование источников", kJobIndeterminate, 0, 0);
  // Runs on the first show only. Loading stays true while the controls are being set, so their
  // handlers neither save half-restored settings nor rebuild before there is a tree.
  if (Loading) {
    TConfigStore store(kStoreName);
    own_->SetChecked(BoolSetting(store, "ShowOwnCheck"));
    forward_->SetChecked(BoolSetting(store, "ShowFrwdCheck"));
    backward_->SetChecked(BoolSetting(store, "ShowBkwdCheck"));
    all_->SetChecked(BoolSetting(store, "ShowAllCheck"));
    all_funcs_->SetChecked(BoolSetting(store, "ShowFuncsCheck"));
    PCell mode = store.ReadValue("Mode");
    // A stored mode the combo does not offer falls back to its first item, mode A.
    if (mode_combo_->SelectByData(mode != nullptr ? CellToInt(mode) : 0) == nullptr) mode_combo_->SelectFirst();
    Loading = false;
  }
  if (scanner_ != nullptr) {
    // Depends on the mode restored above. Depth 1 covers the start class alone, so in mode B its
    // steps end in depth markers, which become placeholders; depth 2 also covers the classes
    // directly behind those steps.
    scanner_->MaxDepth = ModeA() ? 2 : 1;
    route_tree_ = scanner_->ScanTree();
  }
  BuildTree(nullptr, nullptr, nullptr);
  UpdateOk();
  RefreshFuncs();
  ShowDescription();
}

void TOMRouteTreeDialog::ViewClick(TQXAction* action) {
  if (Loading) return;
  // The four views exclude each other. Clearing all before setting the clicked one also keeps a
  // view checked when it is clicked again.
  for (TQXAction* view : {own_, forward_, backward_, all_}) view->SetChecked(false);
  action->SetChecked(true);
  SaveSettings();
  Rebuild();
}

// The first item may be a group, for which RefreshFuncs lists no functionals.
void TOMRouteTreeDialog::SelectFirstSourceIfNone() {
  if (source_tree_->GetSelected() == nullptr && source_tree_->Items()->Count() > 0)
    source_tree_->SetSelected(source_tree_->Items()->GetItem(0));
}

// Items removed by an earlier filter come back here, since filtering deletes items and never
// route-tree nodes.
void TOMRouteTreeDialog::Rebuild() {
  TLongJob job(kRebuildJobId, "Изменение отображения функционалов", kJobIndeterminate, 0, 0);
  BuildTree(nullptr, nullptr, nullptr);
  RefreshFuncs();
  ShowDescription();
  SelectFirstSourceIfNone();
}

bool TOMRouteTreeDialog::IsNodeShown(const TMetaRouteTree& node) const {
  const TLastMetaRouteUnit* end = EndUnit(node);
  const TInterimMetaRouteUnit* step = StepUnit(node);
  // Depth markers pass this test: their IDA is 0 and they name no functional.
  if (ModeA() && end != nullptr && end->IDA != 0 && !FuncManager().IsStandardOutFunc(end->OutFunc)) return false;
  const bool all = all_->Checked();
  // The view buttons restrict the first level only; deeper nodes appear or vanish with the step
  // above them.
  const bool top_level = node.Parent() != nullptr && node.Parent()->IsTop();
  if (top_level && end != nullptr && !(own_->Checked() || all)) return false;
  if (top_level && step != nullptr) {
    // A top-level step belongs to the start class, so its IDA is looked up there. An attribute
    // that cannot be found counts as single-valued and falls under the forward view.
    TAttr* attr = AttrOf(StartType(), step->IDA);
    const bool multi = attr != nullptr && attr->IsMulti();
    if (!multi && !(forward_->Checked() || all)) return false;
    if (multi && !(backward_->Checked() || all)) return false;
  }
  if (all_funcs_->Checked() || end == nullptr || end->IDA == 0) return true;
  const TMetaRouteTree* parent = node.Parent();
  // With "all functions" off, a route end is shown if some sibling for the same attribute and
  // element uses an equality functional. Given ends (attribute 7, element 0, equality), (7, 0,
  // other) and (7, 2, other), the first two are shown and the third is hidden.
  for (int32_t i = 1; parent != nullptr && i <= parent->ChildCount(); ++i) {
    const TLastMetaRouteUnit* sibling = EndUnit(*parent->Child(i));
    if (sibling != nullptr && sibling->IDA == end->IDA && sibling->Element == end->Element &&
        IsEqualityOut(sibling->OutFunc))
      return true;
  }
  return false;
}

// Without an item, the whole tree is remade and node and type are ignored. With one, the node is
// added below it, and type must be the class that node's attribute belongs to.
void TOMRouteTreeDialog::BuildTree(TQXCustomTreeItem* item, TMetaRouteTree* node, TType* type) {
  TUpdateScope update(source_tree_);
  if (item == nullptr) {
    TQXTreeItemList* items = source_tree_->Items();
    while (items->Count() > 0) delete items->GetItem(items->Count() - 1);
    if (route_tree_ != nullptr) AddNodes(nullptr, route_tree_.get(), StartType());
    ApplyFilters(nullptr);
  } else {
    AddNodes(item, node, type);
    ApplyFilters(item);
  }
  // Must follow the filters, because they delete route ends and may leave steps with nothing below
  // them.
  if (ModeA()) Prune(nullptr);
}

// Places one node in its group, merges it with an equal item if there is one, and recurses into a
// step's children. The type parameter goes along because an IDA has meaning only within its class;
// for the children it becomes the class the step leads into.
void TOMRouteTreeDialog::AddNodes(TQXCustomTreeItem* parent, TMetaRouteTree* node, TType* type) {
  TObject* holder = parent != nullptr ? static_cast<TObject*>(parent) : source_tree_;
  if (node->IsTop()) {
    // Route-tree children count from 1, tree items from 0.
    for (int32_t i = 1; i <= node->ChildCount(); ++i) AddNodes(parent, node->Child(i), type);
    return;
  }
  // Returning before the recursion hides everything below a hidden step as well.
  if (!IsNodeShown(*node)) return;
  TQXCustomTreeItem* group = GroupItemFor(parent, node, type);
  TObject* group_holder = group != nullptr ? static_cast<TObject*>(group) : source_tree_;
  const int32_t ida = UnitIDA(*node);
  TRouteItem* item = nullptr;
  TQXTreeItemList* siblings = ChildItems(group_holder);
  for (int32_t i = 0; siblings != nullptr && i < siblings->Count() && item == nullptr; ++i) {
    TRouteItem* candidate = AsRouteItem(siblings->GetItem(i));
    // Groups carry a node too, so they are ruled out by kind; a route must merge with a unit or
    // placeholder, never with a heading.
    if (candidate != nullptr && candidate->Kind != TRouteItem::kGroup && candidate->Node != nullptr &&
        RouteUnitsEqual(candidate->Node->Unit(), node->Unit(), true))
      item = candidate;
  }
  TAttr* attr = AttrOf(type, ida);
  if (item == nullptr) {
    if (attr != nullptr) {
      std::string caption;
      const int32_t element = UnitElement(*node);
      const TInterimMetaRouteUnit* step = StepUnit(*node);
      // A step into a narrower class is captioned with that class, which tells apart steps that
      // pass through the same attribute into different descendants.
      if (step != nullptr && step->GetType != 0 && TypeByIDOrNil(step->GetType) != nullptr) {
        caption = TypeByIDOrNil(step->GetType)->Name;
      } else if (TOMAttr* om_attr = OMAttrOf(type, ida)) {
        caption = AttrElementCaption(*om_attr, element);
      } else {
        caption = attr->FullName();
      }
      // Element 2 gives "<2> " before the caption, and the whole array gives "<0> ". The text
      // filter sees this prefix too.
      if (AttrHasElements(attr)) caption = "<" + std::to_string(element) + "> " + caption;
      item = new TRouteItem(group_holder, caption, "", TRouteItem::kUnit, node);
      if (TOMAttr* om_attr = OMAttrOf(type, ida)) SetControlEntity(item, om_attr, kEntityIcon);
      // ApplyFilters needs this to find the attribute again from the IDA in the node.
      item->TypeIDT = type->IDT;
    } else if (!ModeA()) {
      item = new TRouteItem(group_holder, kPlaceholder, "", TRouteItem::kPlaceholderItem, node);
    } else {
      return;
    }
  }
  if (StepUnit(*node) != nullptr) {
    // When an equal item was found, the children of both steps end up under it, and the item now
    // refers to the later node.
    item->Node = node;
    TType* next = UnitValueType(*node, attr);
    item->ChildTypeIDT = next != nullptr ? next->IDT : 0;
    for (int32_t i = 1; i <= node->ChildCount(); ++i) AddNodes(item, node->Child(i), next);
  }
  (void)holder;
}

// Returns the item under which the node belongs, creating groups as needed. Without a grouping
// that is the parent itself, and nil stands for the top level of the tree.
TQXCustomTreeItem* TOMRouteTreeDialog::GroupItemFor(TQXCustomTreeItem* parent, TMetaRouteTree* node, TType* type) {
  TAttr* attr = AttrOf(type, UnitIDA(*node));
  if (attr == nullptr) return parent;
  TType* value_type = UnitValueType(*node, attr);
  TObject* holder = parent != nullptr ? static_cast<TObject*>(parent) : source_tree_;
  const bool array = AttrHasElements(attr);
  const bool hierarchy = IsHierarchyType(value_type) && attr->IDA != 1 && attr->IDA != 3;
  const std::string full_name = attr->FullName();
  // An array of hierarchical values gets two levels, one for the attribute and one for the
  // element. Element 2 goes under "{H}{A}: name" and then "{HAE}<2>: element name"; element 0 gets
  // the batch access caption instead of an element name.
  if (array && hierarchy) {
    TQXCustomTreeItem* hierarchy_array = FindOrMakeGroup(holder, "{H}{A}: " + full_name, node, value_type);
    const int32_t element = UnitElement(*node);
    std::string caption = "{HAE}<" + std::to_string(element) + ">: ";
    caption += element == 0 ? std::string("пакетный доступ") : attr->ElementName(element);
    return FindOrMakeGroup(hierarchy_array, caption, node, value_type);
  }
  if (array) holder = FindOrMakeGroup(holder, "{A}: " + full_name, node, value_type);
  // Only steps are gathered under {H}; a route end on the same attribute stays directly under the
  // holder.
  if (StepUnit(*node) != nullptr && hierarchy) holder = FindOrMakeGroup(holder, "{H}: " + full_name, node, value_type);
  // If no group was made at the top level, holder is still the tree control, and the cast turns it
  // into the nil that callers expect.
  return dynamic_cast<TQXCustomTreeItem*>(holder);
}

void TOMRouteTreeDialog::ApplyFilters(TQXCustomTreeItem* item) {
  std::string mask(Trim(filter_->Text()->Text()));
  std::unique_ptr<TRegExpr> expression;
  // An empty mask and "*" let everything through, so no expression is built.
  if (!mask.empty() && mask != "*") {
    std::string text;
    MaskToRegExpr(mask, text);
    expression = std::make_unique<TRegExpr>(text);
  }
  const int64_t type_choice = type_combo_->GetSelectedData();
  TType* wanted = nullptr;
  // Without a scanner there is no target type, and this choice then filters nothing.
  if (type_choice == 1) {
    wanted = scanner_ != nullptr ? TypeByIDOrNil(scanner_->TargetType) : nullptr;
  } else if (type_choice >= 2) {
    wanted = TypeByIDOrNil(RouteTypeFilterIDT(type_choice));
  }
  if (expression == nullptr && wanted == nullptr) return;
  // Children before their parent, last to first.
  std::vector<TQXCustomTreeItem*> order;
  // The items are collected before any is deleted, since deleting while walking would change the
  // lists being read. Children come first, so no pointer still to be visited can belong to an item
  // already freed with its parent.
  const std::function<void(TObject*)> collect = [&](TObject* parent) {
    TQXTreeItemList* list = ChildItems(parent);
    for (int32_t i = list != nullptr ? list->Count() - 1 : -1; i >= 0; --i) {
      TQXCustomTreeItem* child = list->GetItem(i);
      collect(child);
      order.push_back(child);
    }
  };
  collect(item != nullptr ? static_cast<TObject*>(item) : source_tree_);
  for (TQXCustomTreeItem* candidate : order) {
    TRouteItem* route_item = AsRouteItem(candidate);
    if (route_item == nullptr || route_item->Kind != TRouteItem::kUnit || route_item->Node == nullptr) continue;
    const TLastMetaRouteUnit* end = EndUnit(*route_item->Node);
    // Steps stay even if all their route ends go; only Prune, in mode A, removes them.
    if (end == nullptr) continue;
    bool keep = expression == nullptr || expression->Exec(route_item->Caption());
    if (keep && wanted != nullptr) {
      TAttr* attr = AttrOf(TypeByIDOrNil(route_item->TypeIDT), end->IDA);
      keep = attr != nullptr && attr->ValueType() != nullptr && attr->ValueType()->ISA(wanted);
    }
    if (!keep) delete candidate;
  }
}

// Works from the leaves up and returns true when it deleted the item, after which the caller must
// not touch it. Under a group, a step whose route ends were filtered out is a leaf: it is deleted,
// and the group follows because all its children are gone.
bool TOMRouteTreeDialog::Prune(TQXCustomTreeItem* item) {
  TQXTreeItemList* list = ChildItems(item != nullptr ? static_cast<TObject*>(item) : source_tree_);
  if (list != nullptr && list->Count() > 0) {
    bool all_freed = true;
    // Counting down keeps the remaining indexes valid while Prune deletes entries from this list.
    for (int32_t i = list->Count() - 1; i >= 0; --i)
      if (!Prune(list->GetItem(i))) all_freed = false;
    if (item != nullptr && all_freed) {
      delete item;
      return true;
    }
    return false;
  }
  if (item == nullptr) return false;
  TMetaRouteTree* node = ItemNode(item);
  TRouteItem* route_item = AsRouteItem(item);
  const bool shows_step = route_item != nullptr && route_item->Kind == TRouteItem::kUnit && node != nullptr &&
                          StepUnit(*node) != nullptr;
  // Among leaves only step units are deleted; route ends, placeholders and groups that were
  // already empty stay.
  if (shows_step) {
    delete item;
    return true;
  }
  return false;
}

void TOMRouteTreeDialog::ExpandPlaceholder(TQXCustomTreeItem* item) {
  TRouteItem* route_item = AsRouteItem(item);
  if (route_item == nullptr || scanner_ == nullptr || route_item->Node == nullptr) return;
  // A level is fetched only while the placeholder is the sole child, so opening the item again
  // does not rescan once real children have replaced it.
  if (item->GetChildCount() != 1 || !IsPlaceholder(item->Children()->GetItem(0))) return;
  TType* reached = TypeByIDOrNil(route_item->ChildTypeIDT);
  if (reached == nullptr) return;
  const int32_t max_depth = scanner_->MaxDepth;
  const int32_t min_depth = scanner_->MinDepth;
  // The path restricts steps by their depth from the original start class. This scan starts
  // elsewhere at depth 1, so the path is set aside and the scan runs unrestricted.
  std::unique_ptr<TAtomCustomPath> path = std::move(scanner_->Path);
  // One level yields the reached class's own route ends and its steps, whose depth markers become
  // the next placeholders.
  scanner_->MaxDepth = 1;
  scanner_->MinDepth = 1;
  scanner_->StartType = reached->IDT;
  std::unique_ptr<TMetaRouteTree> level;
  try {
    level = scanner_->ScanTree();
  } catch (...) {
    // The scanner is shared by later expansions, so its fields are put back on failure too. Node
    // and items are still untouched here, so the placeholder can be opened again.
    scanner_->MaxDepth = max_depth;
    scanner_->MinDepth = min_depth;
    scanner_->Path = std::move(path);
    scanner_->StartType = StartClass;
    throw;
  }
  scanner_->MaxDepth = max_depth;
  scanner_->MinDepth = min_depth;
  scanner_->Path = std::move(path);
  scanner_->StartType = StartClass;
  // The old children, including the depth marker, are replaced by clones: the scanned level is
  // freed on return, while the items need nodes that live as long as the route tree.
  TMetaRouteTree* node = route_item->Node;
  while (node->ChildCount() > 0) node->DeleteLast();
  for (int32_t i = 1; level != nullptr && i <= level->ChildCount(); ++i)
    node->AddChild(TMetaRouteTree::Clone(*level->Child(i)));
  // Must come before BuildTree: the placeholder's node has just been deleted, and AddNodes
  // compares new nodes with those of the existing sibling items.
  FreeChildItems(item);
  for (int32_t i = 1; i <= node->ChildCount(); ++i) BuildTree(item, node->Child(i), reached);
}

void TOMRouteTreeDialog::RefreshFuncs() {
  func_list_->BeginUpdate();
  TQXTreeItemList* items = func_list_->Items();
  while (items->Count() > 0) delete items->GetItem(items->Count() - 1);
  TMetaRouteTree* node = ItemNode(source_tree_->GetSelected());
  const TLastMetaRouteUnit* end = node != nullptr ? EndUnit(*node) : nullptr;
  TRouteItem* selected = AsRouteItem(source_tree_->GetSelected());
  if (end != nullptr && end->IDA != 0 && node->Parent() != nullptr && selected->Kind == TRouteItem::kUnit) {
    const TMetaRouteTree* parent = node->Parent();
    // Route ends for one attribute and element differ in their functional, so the siblings of the
    // selected end supply the list. With ends (7, 0, f1), (7, 0, f2) and (7, 1, f1), selecting the
    // first lists f1 and f2.
    for (int32_t i = 1; i <= parent->ChildCount(); ++i) {
      TMetaRouteTree* sibling = parent->Child(i);
      const TLastMetaRouteUnit* other = EndUnit(*sibling);
      if (other == nullptr || other->IDA != end->IDA || other->Element != end->Element) continue;
      if (!all_funcs_->Checked() && !FuncManager().IsStandardOutFunc(other->OutFunc)) continue;
      const TOutFuncDecl* decl = OutDecl(other->OutFunc);
      if (decl == nullptr) continue;
      // The item carries the sibling's node, not the selected source's, so choosing a functional
      // also chooses the exact route end.
      new TRouteItem(func_list_, decl->Caption, decl->Identifier, TRouteItem::kFunction, sibling);
    }
  }
  func_list_->EndUpdate();
  // Preselecting the first functional makes OK available as soon as a source has any.
  if (func_list_->GetSelected() == nullptr && items->Count() > 0) func_list_->SetSelected(items->GetItem(0));
  ShowDescription();
  UpdateOk();
}

// Any gap in the chain, be it no selection, no route end or an unknown functional, clears and
// disables the description.
void TOMRouteTreeDialog::ShowDescription() {
  TMetaRouteTree* node = ItemNode(func_list_->GetSelected());
  const TLastMetaRouteUnit* end = node != nullptr ? EndUnit(*node) : nullptr;
  const TOutFuncDecl* decl = end != nullptr ? OutDecl(end->OutFunc) : nullptr;
  description_->SetEnabled(decl != nullptr);
  description_->Text()->SetText(decl != nullptr ? decl->Description : std::string());
}

void TOMRouteTreeDialog::UpdateOk() { OkAction()->SetEnabled(func_list_->GetSelected() != nullptr); }

// Takes the node from the function list, because the source item stands for the attribute and not
// for one particular functional.
bool TOMRouteTreeDialog::Apply() {
  chosen_node_ = ItemNode(func_list_->GetSelected());
  return true;
}

// Returns nil when the dialog is cancelled or no functional was chosen. The scanner and the tree
// pass to the dialog; if both are given, the scan made on showing replaces the tree.
std::unique_ptr<TMetaRoute> ChooseRouteFromTree(TWinControl* parent, TControl* target, const std::string& caption,
                                                int32_t start_class, std::unique_ptr<TRouteScaner> scanner,
                                                std::unique_ptr<TMetaRouteTree> tree) {
  std::unique_ptr<TOMRouteTreeDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TOMRouteTreeDialog(nullptr));
  }
  dialog->SetParent(parent);
  dialog->SetTarget(target);
  if (!caption.empty()) dialog->GetCaptionContainer()->SetText(caption);
  dialog->StartClass = start_class;
  if (scanner != nullptr) dialog->SetScanner(std::move(scanner));
  if (tree != nullptr) dialog->SetRouteTree(std::move(tree));
  if (!RunDesignerDialog(*dialog) || dialog->ChosenNode() == nullptr) return nullptr;
  // The chosen node belongs to the dialog's route tree, so the route has to be built while the
  // dialog still exists.
  return RouteOfTreeNode(*dialog->ChosenNode());
}

}  // namespace qx
