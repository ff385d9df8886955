/*
 * Edits the delete and restore triggers of an attribute, creates an analytic attribute from a
 * source route and a key route, and lists an attribute's outgoing sockets. The trigger page and
 * the socket list resolve their address again on each use and leave the model alone when the
 * attribute is gone. In the creation dialog the source comes first: it fixes the class where the
 * key route starts and whether a key is needed at all, so a new source drops the key. Apply
 * creates the attribute and then connects its value source, both in one model change.
 */
#include "modeldesigner/dialogs/trigger_pages.h"

#include "controls/core/text_container.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree_items.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/atoms/value_physic.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "modeldesigner/dialogs/attr_dialogs.h"
#include "modeldesigner/dialogs/dialog_support.h"
#include "modeldesigner/dialogs/model_change.h"
#include "modeldesigner/dialogs/route_scanner.h"
#include "modeldesigner/dialogs/route_tree_dialog.h"
#include "modeldesigner/dialogs/value_sources.h"
#include "platform/scope_close.h"

namespace qx {

namespace {

constexpr int32_t kSystemIDAs[] = {1, 2, 3, 4};
constexpr char kNoSource[] = "Сперва необходимо указать источник";

// Returns a reference so that ApplyChanges can assign through it. Any value other than the two
// tested falls to RstrLackTrgr, which is how atRestoreDestroyed gets there. TriggerOf must keep
// the same mapping, or the page would load one trigger and store another.
uint8_t& TriggerField(TAttrProps& props, int trigger) {
  return trigger == atDelete ? props.DelTrigger : trigger == atRestoreDeleted ? props.RstrDelTrgr : props.RstrLackTrgr;
}

uint8_t TriggerOf(const TAttr& attr, int trigger) {
  return trigger == atDelete ? attr.DelTrigger : trigger == atRestoreDeleted ? attr.RstrDelTrgr : attr.RstrLackTrgr;
}

// The index is looked up by class name at each call, so the code does not depend on the order in
// which functions are registered.
int32_t OutFunc(const char* name) { return FuncManager().IndexOfClassName(name, fkOutgoing); }
int32_t InFunc(const char* name) { return FuncManager().IndexOfClassName(name, fkIncoming); }

void OnlyOutFunc(TRouteScaner& scanner, const char* name) {
  scanner.OutFuncs().Mode = ofmList;
  scanner.OutFuncs().Add(OutFunc(name));
}

}  // namespace

// --- TOMAttrTriggersPanel ---

TOMAttrTriggersPanel::TOMAttrTriggersPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Триггеры";
  ImageName = "res>cancel";
  TLayoutGuard guard;
  OpenLayout(this, lkColumn, 4, 4);
  combos_[atDelete] = CreateComboBox(std::string(TriggerCaption(atDelete)), 2, nullptr);
  TQXGroupBox* restore_box = CreateGroupBox("Триггера восстановления (варианты по состоянию объекта)", 8 | 4 | 1);
  // The caption is longer than the page is wide: it wraps instead of widening the box past it.
  TTextStyle caption_style = restore_box->CaptionText()->TextStyle();
  caption_style.Include(tsWordWrap);
  // TextStyle gave a copy, so the word wrap takes effect only when the style is set back.
  restore_box->CaptionText()->SetTextStyle(caption_style);
  combos_[atRestoreDeleted] = CreateComboBox(std::string(TriggerCaption(atRestoreDeleted)), 0, nullptr);
  combos_[atRestoreDestroyed] = CreateComboBox(std::string(TriggerCaption(atRestoreDestroyed)), 0, nullptr);
  PopLayout();
}

TOMAttrTriggersPanel::~TOMAttrTriggersPanel() = default;

bool TOMAttrTriggersPanel::LoadValues() {
  const TAttr* attr = LiveAttrDecl(attr_addr_.get());
  if (attr == nullptr) return true;
  const uint8_t kind = TMetaConstructor::RelationKind(attr);
  const uint8_t direction = TMetaConstructor::RelationDirection(attr);
  // The trigger constants serve as loop values and as indices into combos_, so they must stay
  // consecutive from atDelete to atRestoreDestroyed.
  for (int trigger = atDelete; trigger <= atRestoreDestroyed; ++trigger) {
    const auto which = static_cast<TAttrTrigger>(trigger);
    TQXComboBox* combo = combos_[trigger];
    combo->Clear();
    const TTriggerRule rule = TriggerRule(kind, direction, which);
    const std::vector<std::string_view>& texts = TriggerValueTexts(which);
    // Bit n of the mask allows value n. A mask of 5 (binary 101) offers the texts 0 and 2; the
    // second item then still carries 2 as its data, so the list position is never taken for the
    // value.
    for (size_t value = 0; value < texts.size(); ++value)
      if ((rule.Mask >> value & 1) != 0) combo->AddItem(std::string(texts[value]), "", static_cast<int64_t>(value));
    // A stored value that the mask does not allow has no item to select; ApplyChanges then writes
    // 0 for that trigger.
    combo->SelectByData(TriggerOf(*attr, trigger));
  }
  return true;
}

bool TOMAttrTriggersPanel::ApplyChanges() {
  const TAttr* attr = LiveAttrDecl(attr_addr_.get());
  if (attr == nullptr) return true;
  TModelChangeScope change;
  std::unique_ptr<TVAttr> edit = TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(attr_addr_->IDT, attr->IDA), true);
  for (int trigger = atDelete; trigger <= atRestoreDestroyed; ++trigger) {
    TQXComboBox* combo = combos_[trigger];
    TriggerField(edit->Props(), trigger) =
        combo->SelectedItem() != nullptr ? static_cast<uint8_t>(combo->GetSelectedData()) : 0;
  }
  // The three values are gathered in the edit's properties first and reach the attribute together
  // through this call.
  edit->Apply();
  return true;
}

// --- TOMAnalyticCreate ---

TOMAnalyticCreate::TOMAnalyticCreate(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Создать аналитический атрибут");
  GetIconContainer()->SetImageName("func_analytic_equal");
  StoreState = true;
  {
    TLayoutGuard guard;
    OpenLayout(PagePanel(), lkColumn, 5, 4);
    name_edit_ = CreateEdit("Имя", 1);
    totalizing_ = CreateCheckBox("Тотализационная аналитика", [this](TObject*) { TotalizingClick(); });
    source_field_ = CreateDataField("view", "Источник", 1, [this](TObject*) { SourceClick(); });
    // The text only displays a route; a route enters through the button, never by typing.
    source_field_->SetOption(poReadOnly, true);
    key_field_ = CreateDataField("view", "Ключ", 1, [this](TObject*) { KeyClick(); });
    key_field_->SetOption(poReadOnly, true);
  }
  SetBounds(Left(), Top(), 420, 240);
  FocusControl(name_edit_);
}

TOMAnalyticCreate::~TOMAnalyticCreate() { SaveStateOnce(); }

// Resolves the class anew on each call. No address, an invalid one, no global model, an unknown
// class and a deleted class all give nil, so callers have one case to test.
TType* TOMAnalyticCreate::Owner() const {
  if (owner_type_ == nullptr || !owner_type_->IsValid() || OMGlobal() == nullptr) return nullptr;
  TOMType* type = OMGlobal()->TypeByAddr(*owner_type_);
  return type != nullptr && !type->IsDeleted() ? type->Decl : nullptr;
}

TType* TOMAnalyticCreate::SourceEnd(TAttr*& source_attr) const {
  // Cleared first, so a caller never sees an old attribute when the method returns early.
  source_attr = nullptr;
  TType* owner = Owner();
  if (owner == nullptr || source_route_ == nullptr) return nullptr;
  return RequireMetaConstructor().ResolveRoute(owner, *source_route_, source_attr);
}

void TOMAnalyticCreate::SetSourceRoute(std::unique_ptr<TMetaRoute> route) {
  source_route_ = std::move(route);
  // The key route starts at the class where the source route ends, so a key chosen for the old
  // source may not exist from the new one.
  key_route_.reset();
  ShowRoutes();
}

void TOMAnalyticCreate::SetKeyRoute(std::unique_ptr<TMetaRoute> route) {
  key_route_ = std::move(route);
  ShowRoutes();
}

// Describes one of the two searches that SourceCandidates merges: the first for single values, the
// second for lists. It reads owner_type_ untested, so the caller must have checked Owner first.
std::unique_ptr<TRouteScaner> TOMAnalyticCreate::SourceScanner(bool first) const {
  const bool totalizing = totalizing_->Checked();
  auto scanner = std::make_unique<TRouteScaner>();
  scanner->StartType = owner_type_->IDT;
  // Only the first search narrows the target to numbers when totalizing; the list search keeps all
  // atoms and differs by its output function instead.
  scanner->TargetType = first && totalizing ? kIDTNumeric : kIDTAtomic;
  scanner->AcceptedShapes = first ? 168 : 152;
  // Equal limits accept routes of exactly two steps; the key search below uses one step in the
  // same way.
  scanner->MinDepth = 2;
  scanner->MaxDepth = 2;
  scanner->AllowLists = true;
  scanner->NeedListDecl = true;
  scanner->AllowParamFuncs = first;
  scanner->StartElemFlag = false;
  scanner->NoSubtypes = false;
  if (first) {
    OnlyOutFunc(*scanner, "TOutFunc_AtomEqualContext");
  } else {
    OnlyOutFunc(*scanner, totalizing ? "TOutFunc_AdditiveAnalytic" : "TOutFunc_ListEqual");
  }
  scanner->AddCondition(sckDescend, std::make_unique<TOMC_AttrIsList>(), 0, false);
  // The list search goes without this condition; KeyCandidates puts the same four IDs into its own
  // list.
  if (first) scanner->AddCondition(sckEndAttr, TOMC_AttrIDA::CreateFromArray(kSystemIDAs), 0, true);
  return scanner;
}

std::unique_ptr<TMetaRouteTree> TOMAnalyticCreate::SourceCandidates() const {
  if (Owner() == nullptr) return nullptr;
  std::unique_ptr<TMetaRouteTree> tree = SourceScanner(true)->ScanTree();
  std::unique_ptr<TMetaRouteTree> lists = SourceScanner(false)->ScanTree();
  // Either tree may be nil. With both present the list routes are merged into the first tree,
  // which is the one returned.
  if (tree == nullptr) return lists;
  if (lists != nullptr) TMetaRouteTree::Merge(*tree, *lists);
  return tree;
}

std::unique_ptr<TMetaRouteTree> TOMAnalyticCreate::KeyCandidates() const {
  TAttr* source_attr = nullptr;
  TType* end = SourceEnd(source_attr);
  if (end == nullptr) RaiseError(kNoSource);
  auto scanner = std::make_unique<TRouteScaner>();
  scanner->StartType = end->IDT;
  scanner->TargetType = kIDTAtomic;
  scanner->AcceptedShapes = 168;
  scanner->MinDepth = 1;
  scanner->MaxDepth = 1;
  scanner->NoSubtypes = true;
  scanner->AllowLists = false;
  scanner->NeedListDecl = false;
  scanner->AllowParamFuncs = false;
  scanner->StartElemFlag = false;
  OnlyOutFunc(*scanner, "TOutFunc_AtomEqual");
  // Besides the IDs 1 to 4 the source's own attribute is listed, so the value being analysed is
  // not offered as its key. With a source attribute of ID 12 the list is 1, 2, 3, 4, 12.
  const int32_t excluded[] = {1, 2, 3, 4, source_attr != nullptr ? source_attr->IDA : 0};
  scanner->AddCondition(sckEndAttr, TOMC_AttrIDA::CreateFromArray(excluded), 0, true);
  return scanner->ScanTree();
}

void TOMAnalyticCreate::SourceClick() {
  TType* owner = Owner();
  if (owner == nullptr) return;
  std::unique_ptr<TMetaRoute> route =
      ChooseRouteFromTree(Parent(), source_field_, "Выбор источника значения", owner->IDT, nullptr, SourceCandidates());
  if (route != nullptr) SetSourceRoute(std::move(route));
}

void TOMAnalyticCreate::KeyClick() {
  if (source_route_ == nullptr) RaiseError(kNoSource);
  TAttr* source_attr = nullptr;
  TType* end = SourceEnd(source_attr);
  // A list source brings its own key type, which Apply takes over, so no dialog opens and only a
  // log line is written.
  if (source_attr != nullptr && source_attr->IsMulti()) {
    TSysLog::WriteTo(kAttrDialogsLog, "ключ не нужен");
    return;
  }
  // The route is set but no longer resolves from the class, so there is no class to start the key
  // from.
  if (end == nullptr) return;
  std::unique_ptr<TMetaRoute> route =
      ChooseRouteFromTree(Parent(), key_field_, "Выбор ключа", end->IDT, nullptr, KeyCandidates());
  if (route != nullptr) SetKeyRoute(std::move(route));
}

void TOMAnalyticCreate::TotalizingClick() {
  // The box changes the target type and the output functions of the source search, so a route
  // chosen under the other setting may not be a candidate any more. The key depends on the source
  // and goes with it.
  source_route_.reset();
  key_route_.reset();
  ShowRoutes();
}

void TOMAnalyticCreate::ShowRoutes() {
  TMetaConstructor* constructor = GetMetaConstructor();
  TAttr* source_attr = nullptr;
  TType* end = SourceEnd(source_attr);
  source_field_->Text()->SetText(source_route_ != nullptr ? constructor->RouteText(Owner(), source_route_.get())
                                                          : std::string());
  // The key's text is built from the source's end class; when that does not resolve, the field
  // stays empty even if a key route is held.
  key_field_->Text()->SetText(key_route_ != nullptr && end != nullptr ? constructor->RouteText(end, key_route_.get())
                                                                      : std::string());
}

bool TOMAnalyticCreate::Apply() {
  TType* owner = Owner();
  if (owner == nullptr) RaiseError("Не указан класс");
  TAttr* source_attr = nullptr;
  TType* end = SourceEnd(source_attr);
  if (end == nullptr || source_attr == nullptr) RaiseError(kNoSource);
  TAttr* key_attr = nullptr;
  const bool list_source = source_attr->IsMulti();
  // Checked before the change opens, so missing input starts no model change. A key route that is
  // absent and one that does not resolve both leave key_attr nil and give the same error.
  if (!list_source) {
    if (key_route_ != nullptr) RequireMetaConstructor().ResolveRoute(end, *key_route_, key_attr);
    if (key_attr == nullptr) RaiseError("Сперва необходимо указать ключ");
  }
  const bool totalizing = totalizing_->Checked();
  std::unique_ptr<TOMAttrAddr> made;
  {
    TModelChangeScope change;
    std::unique_ptr<TVAttr> attr =
        TVAttr::CreateNew(owner->IDT, false, source_attr->Exactness, DeclEntityID(source_attr->ValueType()),
                          PackValuePhysic(0, 2, 0, 0), name_edit_->Text()->Text());
    TAttrProps& props = attr->Props();
    // A list source passes on its own key type and complexity; for a single-valued source both
    // come from the chosen key attribute.
    const TType* key_type = list_source ? source_attr->KeyType : key_attr->ValueType();
    props.SetKeyType(key_type != nullptr ? TTypeAddr::CreateFromKey(key_type->IDT) : nullptr);
    props.KeyComplex = list_source ? source_attr->KeyComplex : PhysicComplexity(key_attr->Physic);
    props.SetFuncIndex(2, InFunc(totalizing ? "TInFunc_AdditiveAnalytic" : "TInFunc_ListOfValues"));
    // The attribute must be applied before its source can be built: the socket address below uses
    // the attribute key that exists only from here on.
    attr->Apply();
    const TAttrAddr& created = *attr->Attr();
    TVSourceRoute source;
    source.CreateStd(*TElemAddr::Create(created.TypeKey(), created.AttrKey(), 0), 1, 2);
    // Copies are passed so that the dialog keeps its routes; after a failed Apply they are still
    // there for another try.
    source.SetRoute(kRouteMain, TMetaRoute::Clone(source_route_.get()));
    // The step through the list is left unmarked by the constructor's activity rule for
    // aggregates, which the compatibility judgement would then refuse as a chain that cannot be
    // active; the analytic reads along the list as a relation's own back connection does, unjudged.
    source.Connection().JudgeCompatibility = false;
    // Only a single-valued source reads its key through the near parameter; a list already holds
    // its keys.
    if (!list_source) source.SetRoute(kRouteNear, TMetaRoute::Clone(key_route_.get()));
    source.SetActivity(0);
    TVSourceCustom::ApplySource(source);
    made = TOMAttrAddr::CreateFor(created.TypeKey(), created.AttrKey(), 0);
  }
  // Kept only once the change has ended: a cancelled change leaves no attribute to name.
  attr_addr_ = std::move(made);
  return true;
}

// --- TOMAttrOutSocketsPanel ---

TOMAttrOutSocketsPanel::TOMAttrOutSocketsPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Список исходящих соединений из атрибута";
  ImageName = "link1";
  TLayoutGuard guard;
  OpenLayout(this, lkColumn, 4, 4);
  tree_ = CreateTree(true, "", 4);
}

TOMAttrOutSocketsPanel::~TOMAttrOutSocketsPanel() = default;

bool TOMAttrOutSocketsPanel::LoadValues() {
  Refresh();
  return true;
}

void TOMAttrOutSocketsPanel::Refresh() {
  // Covers both the clearing and the refill. The loop deletes from the last item back and ends
  // only because a deleted item leaves the tree's list.
  TUpdateScope update(tree_);
  while (tree_->Items()->Count() > 0) delete tree_->Items()->GetItem(tree_->Items()->Count() - 1);
  // Tested after the clearing, so an attribute that is gone leaves an empty list instead of its
  // old sockets.
  if (const TAttr* attr = LiveAttrDecl(attr_addr_.get())) {
    for (int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
      const TSocket* socket = attr->Sockets->ByID(ids);
      // Socket IDs run from 1 and may have gaps, hence the nil test. Deleted sockets and those
      // that are not outgoing are passed over.
      if (socket == nullptr || socket->Deleted || socket->Vector != svOut) continue;
      std::string text;
      RequireMetaConstructor().SocketText(attr_addr_->IDT, attr->IDA, text, ids);
      // The tree given as the first argument takes the item in; the next Refresh deletes it from
      // there.
      new TQXTreeItem(tree_, text, "");
    }
  }
}

}  // namespace qx
