/*
 * Runs the page where an attribute's incoming function is chosen and its parameters are fed by
 * sources. The combo holds the chosen function, and the tree is built from it: parameter rows,
 * under element rows for an array attribute, with the connected sockets below. FuncStored links
 * the two halves: picking a function clears it, which hides the socket rows, and WriteFunc puts
 * the choice into the model and sets it again. Adding a source or opening its properties writes
 * the function first, so a dialog works against what the model holds. Model changes remake the
 * attribute and socket wrappers, so the page keeps addresses and numeric keys and looks the
 * objects up again when needed.
 */
#include "modeldesigner/dialogs/in_func_page.h"

#include <utility>
#include <vector>

#include "controls/core/actions.h"
#include "controls/core/image_container.h"
#include "controls/core/text_container.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "engine/functionals/incoming_base.h"
#include "engine/incoming/ref_in_funcs.h"
#include "forms/core/entity_icons.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/persist/entity_captions.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "modeldesigner/dialogs/dialog_support.h"
#include "modeldesigner/dialogs/model_change.h"
#include "modeldesigner/dialogs/source_dialogs.h"
#include "modeldesigner/dialogs/value_sources.h"
#include "platform/scope_close.h"
#include "platform/ui/forms.h"

namespace qx {

namespace {

constexpr char kNoFunction[] = "[Нет функции]";
constexpr char kReverseImage[] = "arrows\\move_right";
// Counted in bytes, not letters; the "..." comes on top, so a cut caption can reach 103 bytes.
constexpr size_t kCaptionLimit = 100;

// The rows of the parameter tree.
class TElementRow : public TQXTreeItem {
public:
  // Element 0 is the row with the empty caption; the named elements start at 1.
  TElementRow(TObject* parent, const std::string& caption, int32_t element)
      : TQXTreeItem(parent, caption, "attr_store_mode#0"), Element(element) {}
  int32_t Element;
};

class TParamRow : public TQXTreeItem {
public:
  // Param is the 1-based position in the function's declaration, so 0 is free to mean "not a
  // parameter row" in ItemParam.
  TParamRow(TObject* parent, const std::string& caption, int32_t param, int32_t element)
      : TQXTreeItem(parent, caption, "metric"), Param(param), Element(element) {}
  int32_t Param;
  int32_t Element;
};

// Holds the socket's three keys and not a pointer, because a model change remakes the wrappers
// while the row stays in the tree. ItemSocket turns the keys back into a live socket.
class TSocketRow : public TQXTreeItem {
public:
  TSocketRow(TObject* parent, int32_t idt, int32_t ida, int32_t ids)
      : TQXTreeItem(parent, "", ""), IDT(idt), IDA(ida), IDS(ids) {}
  int32_t IDT, IDA, IDS;
};

// The caption cut to its limit with "..." at the end, every line break a blank.
std::string SocketCaption(std::string caption) {
  for (char& ch : caption)
    if (ch == '\r' || ch == '\n') ch = ' ';
  // Sixty Cyrillic letters take 120 bytes and are cut at byte 100, leaving 50 letters. With one
  // Latin letter in front, byte 100 is the second half of a letter, so the cut steps back to 99
  // and no broken character is left.
  if (caption.size() <= kCaptionLimit) return caption;
  // Cut on a character boundary of the UTF-8 text.
  size_t cut = kCaptionLimit;
  while (cut > 0 && (static_cast<unsigned char>(caption[cut]) & 0xC0) == 0x80) --cut;
  return caption.substr(0, cut) + "...";
}

// kSockReverse is a bit number, not a mask, hence the shift before the test.
bool IsReversed(const TSocket& socket) { return ((socket.SockFlags >> kSockReverse) & 1) != 0; }

// Registry indexes run from 1 to Count inclusive. Index 0, the "no function" entry, and numbers
// out of range give null, so callers need no range check of their own.
const TInFuncDecl* InDeclAt(int32_t index) {
  if (index <= 0 || index > FuncManager().Count(fkIncoming)) return nullptr;
  return dynamic_cast<const TInFuncDecl*>(FuncManager().IncomingDecls().GetItem(index));
}

template <class D>
std::unique_ptr<D> NewSourceDialog(TControl* page) {
  std::unique_ptr<D> dialog;
  {
    // The layout scope covers the dialog's constructor alone and is closed before the parent and
    // target are set.
    TLayoutScope scope;
    dialog.reset(new D(nullptr));
  }
  if (TWinControl* parent = DialogParentFor(page)) dialog->SetParent(parent);
  dialog->SetTarget(page);
  return dialog;
}

}  // namespace

TOMInFuncPropPanel::TOMInFuncPropPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Функционал";
  ImageName = "function";
  // The page's messages go through this member. A question returns the user's answer; a plain
  // notice returns true, so its result carries no decision.
  Ask = [this](const std::string& caption, const std::string& text, bool question) {
    if (question) return Confirm(caption, text, this);
    ShowInfo(caption, text, 0);
    return true;
  };
  const auto make = [this](const char* caption, const char* image, TNotifyEvent handler) {
    return TQXAction::CreateCategorized(this, "", caption, caption, image, std::move(handler));
  };
  add_route_ = make("Добавить источник значения", "move_left::::new", [this](TObject*) { AddSource(isValueSource); });
  add_const_ = make("Добавить константу", "const::::new", [this](TObject*) { AddSource(isConstant); });
  add_direct_ = make("Добавить ссылочную зависимость", "ref16::::new", [this](TObject*) { AddSource(isReference); });
  add_grouping_ = make("Добавить группировку", "create_grouping::::new", [this](TObject*) { AddSource(isGrouping); });
  set_reverse_ = make("Установить реверс", "arrows\\move_right", [this](TObject*) { ReverseExecute(true); });
  cancel_reverse_ =
      make("Отменить реверс", "arrows\\move_right::::res>cancel", [this](TObject*) { ReverseExecute(false); });
  props_ = make("Свойства", "view", [this](TObject*) { PropsExecute(); });
  delete_ = make("Удалить", "res>cancel", [this](TObject*) { DeleteExecute(); });
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  CreateGroupBox("Функция", 8 | 4 | 1)->SetVertSizeMode(1);
  func_combo_ = CreateComboBox("", 0, [this](TObject*) { FuncChanged(); });
  description_ = CreateMemo(false, "Описание", 1);
  description_->SetBounds(description_->Left(), description_->Top(), description_->Width(), 40);
  PopLayout();
  CreateGroupBox("Параметры", 8 | 4 | 1)->SetVertSizeMode(0);
  tree_ = CreateTree(false, "", 4);
  tree_->SetVertSizeMode(0);
  tree_->DblClickAction = props_;
  tree_->EnterAction = props_;
  tree_->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  PopLayout();
  menu_ = new TQXPopupMenu(this);
  // The menu is built from the same action objects whose visibility UpdateActions sets, so it
  // needs no state of its own.
  for (TQXAction* action : {add_route_, add_const_, add_direct_, add_grouping_, set_reverse_, cancel_reverse_, props_})
    TQXMenuItem::CreateForAction(menu_, action);
  TQXMenuItem::CreateSeparator(menu_);
  TQXMenuItem::CreateForAction(menu_, delete_);
  tree_->Properties()->OnClick = [this](TObject*, const TClickInfo& info) {
    if (info.Button == mbRight) menu_->Popup(info.ScreenPoint.X, info.ScreenPoint.Y);
  };
  UpdateActions();
}

TOMInFuncPropPanel::~TOMInFuncPropPanel() = default;

// Looks the attribute up by address on each call. Don't keep the result across a model change;
// call this again afterwards.
TOMAttr* TOMInFuncPropPanel::Attr() const {
  return attr_addr_ != nullptr ? OMGlobal()->AttrByAddr(*attr_addr_) : nullptr;
}

bool TOMInFuncPropPanel::IsArray() const {
  TOMAttr* attr = Attr();
  return attr != nullptr && attr->Decl->PhysicFlag();
}

// No selection and the "no function" entry both give 0, so callers treat them alike.
int32_t TOMInFuncPropPanel::ChosenIndex() const {
  return func_combo_->SelectedItem() != nullptr ? static_cast<int32_t>(func_combo_->GetSelectedData()) : 0;
}

// Tells whether the function is given and not open to choice. It depends on FuncKind: for kind 2,
// single-valued relations and system attributes; for kind 1, the attributes with ID 1 to 3; for
// other kinds, none.
bool TOMInFuncPropPanel::FuncFixed() const {
  TOMAttr* attr = Attr();
  if (attr == nullptr) return false;
  if (FuncKind == 2) return (attr->IsRelation() && !attr->Decl->IsMulti()) || attr->IsSystem();
  if (FuncKind == 1) return attr->ID() >= 1 && attr->ID() <= 3;
  return false;
}

void TOMInFuncPropPanel::FillFuncCombo() {
  func_combo_->Clear();
  func_combo_->SetEnabled(true);
  TOMAttr* attr = Attr();
  if (attr == nullptr) return;
  // A fixed function leaves one entry in the combo, so the user has nothing else to pick.
  if (FuncFixed()) {
    const int32_t index = FuncRegIndex(attr->Decl->CalcFunc());
    if (const TInFuncDecl* decl = InDeclAt(index)) {
      func_combo_->AddItem(decl->Caption, decl->Identifier, index);
    } else {
      func_combo_->AddItem(kNoFunction, "", 0);
    }
    return;
  }
  func_combo_->AddItem(kNoFunction, "", 0);
  TInFuncDeclList decls = RequireMetaConstructor().ApplicableInFuncs(attr->Decl->Physic, attr->Decl->ValueType(), FuncKind == 3);
  for (int32_t i = 1; i <= decls.Count(); ++i) {
    const TInFuncDecl* decl = decls.GetItem(i);
    // The entry's data is the registry index, not the position in the filtered list; ChosenIndex,
    // InDeclAt and CreateFunc all rely on that.
    func_combo_->AddItem(decl->Caption, decl->Identifier, decl->RegIndex);
  }
}

bool TOMInFuncPropPanel::LoadValues() {
  TOMAttr* attr = Attr();
  if (attr == nullptr) return false;
  // Must be set before BuildParams, since AddParamRows adds socket rows only while the shown
  // function is the stored one.
  FuncStored = true;
  // The combo's handler is detached while it is filled and shows what the model holds.
  {
    // If the handler ran during filling, FuncChanged would clear FuncStored: the sockets would be
    // hidden and ApplyChanges would write a function the user never picked.
    TValueScope<decltype(func_combo_->OnChange)> handler(func_combo_->OnChange, nullptr);
    FillFuncCombo();
    const int32_t index = FuncRegIndex(attr->Decl->FunctionalOfKind(FuncKind));
    // When the stored function is not among the entries, the first one is shown. FuncStored stays
    // true, so this fallback is not written to the model unless the user makes a choice.
    if (func_combo_->SelectByData(index) == nullptr && func_combo_->GetItems()->Count() > 0)
      func_combo_->SetItemIndex(0);
  }
  ShowDescription();
  BuildParams();
  UpdateActions();
  tree_->FullExpand();
  return true;
}

// Nothing is written to the model here. The tree shows the new function's parameters without
// sockets, as the attribute's existing sockets belong to the function still stored.
void TOMInFuncPropPanel::FuncChanged() {
  FuncStored = false;
  ShowDescription();
  BuildParams();
  UpdateActions();
  tree_->FullExpand();
}

void TOMInFuncPropPanel::ShowDescription() {
  const TInFuncDecl* decl = InDeclAt(ChosenIndex());
  description_->SetEnabled(decl != nullptr);
  description_->Text()->SetText(decl != nullptr ? decl->Description : std::string());
}

// Rebuilds the whole tree from the combo's choice. Row pointers taken earlier, the selected one
// included, are invalid afterwards.
void TOMInFuncPropPanel::BuildParams() {
  tree_->BeginUpdate();
  // Deleting a row takes it out of the list, which is what ends the loop; going from the end
  // avoids shifting the remaining rows.
  TQXTreeItemList* items = tree_->Items();
  while (items->Count() > 0) delete items->GetItem(items->Count() - 1);
  const int32_t index = ChosenIndex();
  TOMAttr* attr = Attr();
  // A temporary functional, made to ask which parameters apply and freed on return. Rows may copy
  // numbers and captions from it but must not point to it.
  std::unique_ptr<TFunctional> made =
      index != 0 && attr != nullptr ? FuncManager().CreateFunc(fkIncoming, index, FuncKind, attr->Decl) : nullptr;
  const auto* func = dynamic_cast<const TIncomingFunc*>(made.get());
  tree_->SetEnabled(func != nullptr);
  if (func != nullptr) {
    if (IsArray()) {
      // The bound is inclusive because element 0 comes before the named ones: an ElementCount of 3
      // gives four rows, 0 to 3.
      for (int32_t element = 0; element <= attr->Decl->ElementCount; ++element) {
        auto* row = new TElementRow(tree_, element == 0 ? std::string() : attr->Decl->ElementName(element), element);
        AddParamRows(row, *func, element);
      }
    } else {
      AddParamRows(tree_, *func, 0);
    }
  }
  tree_->EndUpdate();
}

void TOMInFuncPropPanel::AddParamRows(TObject* parent, const TIncomingFunc& func, int32_t element) {
  const TInFuncDecl* decl = func.InDecl();
  if (decl == nullptr) return;
  TOMAttr* attr = Attr();
  for (int32_t param = 1; param <= decl->Params.Count(); ++param) {
    // Hidden parameters are skipped without renumbering: if the second of three is hidden, the
    // rows carry Param 1 and 3, which still match the sockets' Code1.
    if (InFuncHidesParam(func, param)) continue;
    auto* row = new TParamRow(parent, decl->Params.GetItem(param)->Name, param, element);
    if (!FuncStored || attr == nullptr) continue;
    // NextSocket starts from null and advances the pointer it is given until it returns false.
    for (TOMSocket* socket = nullptr; attr->NextSocket(socket);)
      if (SocketBelongs(*socket, param, element)) AddSocketRow(row, *socket);
  }
}

// A socket matches by function kind (Code2) and parameter number (Code1), and marked sockets are
// left out. The element is compared for array attributes alone; otherwise it is ignored.
bool TOMInFuncPropPanel::SocketBelongs(const TOMSocket& socket, int32_t param, int32_t element) const {
  const TSocket* decl = socket.Decl;
  if (decl->Code2 != FuncKind || decl->Code1 != param) return false;
  if (socket.OwnerAttr->Decl->Sockets->MarksOf(decl->IDS) != 0) return false;
  return !IsArray() || decl->Element == element;
}

TQXTreeItem* TOMInFuncPropPanel::AddSocketRow(TObject* parent, TOMSocket& socket) {
  auto* row = new TSocketRow(parent, socket.OwnerAttr->OwnerType->Decl->IDT, socket.OwnerAttr->ID(), socket.Decl->IDS);
  FillSocketItem(*row, socket);
  return row;
}

// Used for new rows and for refreshing old ones, so the second image is set in both cases: the
// empty name removes the arrow after a reverse is cancelled.
void TOMInFuncPropPanel::FillSocketItem(TQXTreeItem& item, TOMSocket& socket) const {
  std::unique_ptr<TOMSocketAddr> addr =
      TOMSocketAddr::CreateFor(socket.OwnerAttr->OwnerType->Decl->IDT, socket.OwnerAttr->ID(), socket.Decl->IDS);
  auto* value = static_cast<TQXItemValue*>(item.GetValue(0));
  value->GetTextContainer()->SetText(SocketCaption(GetEntityCaption(addr.get())));
  value->GetImageContainer(0)->SetImage(GetEntityIcon(addr.get()));
  value->GetImageContainer(1)->SetImageName(IsReversed(*socket.Decl) ? kReverseImage : "");
}

// Null for no selection, for a row of another type, and when the type, attribute or socket can no
// longer be found by its key.
TOMSocket* TOMInFuncPropPanel::ItemSocket(TQXCustomTreeItem* item) const {
  auto* row = dynamic_cast<TSocketRow*>(item);
  if (row == nullptr) return nullptr;
  TOMType* type = OMGlobal()->TypeByID(row->IDT);
  TOMAttr* attr = type != nullptr ? type->AttrByID(row->IDA) : nullptr;
  return attr != nullptr ? attr->SocketByID(row->IDS) : nullptr;
}

int32_t TOMInFuncPropPanel::ItemParam(TQXCustomTreeItem* item) {
  auto* row = dynamic_cast<TParamRow*>(item);
  return row != nullptr ? row->Param : 0;
}

int32_t TOMInFuncPropPanel::ItemElement(TQXCustomTreeItem* item) {
  if (auto* row = dynamic_cast<TParamRow*>(item)) return row->Element;
  if (auto* row = dynamic_cast<TElementRow*>(item)) return row->Element;
  return 0;
}

void TOMInFuncPropPanel::UpdateActions() {
  TQXCustomTreeItem* selected = tree_->GetSelected();
  const int32_t param = ItemParam(selected);
  // The result is a bit mask: 1 route, 2 constant, 4 grouping, 8 direct reference. A value of 5
  // shows the route and grouping actions and hides the other two. Without a parameter row it is 0
  // and all four are hidden.
  const uint8_t kinds = param != 0 ? TMetaConstructor::SourceKindsFor(ChosenIndex(), param) : 0;
  add_route_->SetVisible((kinds & 1) != 0);
  add_const_->SetVisible((kinds & 2) != 0);
  add_grouping_->SetVisible((kinds & 4) != 0);
  add_direct_->SetVisible((kinds & 8) != 0);
  TOMSocket* socket = ItemSocket(selected);
  const bool reversed = socket != nullptr && IsReversed(*socket->Decl);
  bool can_reverse = false;
  // The constructor is asked only about a socket not yet reversed, so the set and cancel actions
  // are never visible together. The reason text is not shown.
  if (socket != nullptr && !reversed) {
    std::string reason;
    can_reverse = RequireMetaConstructor().CanAssignReverse(socket->OwnerAttr->OwnerType->Decl->IDT,
                                                            socket->OwnerAttr->ID(), reason, socket->Decl->IDS);
  }
  set_reverse_->SetVisible(can_reverse);
  cancel_reverse_->SetVisible(reversed);
  props_->SetVisible(socket != nullptr);
  delete_->SetVisible(socket != nullptr);
}

// Does nothing when the choice is already stored, so callers may call it freely. Wrappers obtained
// before the call must be looked up again after it.
void TOMInFuncPropPanel::WriteFunc() {
  if (FuncStored) return;
  TOMAttr* attr = Attr();
  if (attr == nullptr) return;
  {
    TModelChangeScope change;
    std::unique_ptr<TVAttr> edit = TVAttr::CreateFromAddr(*attr->ToStableAddr(), true);
    edit->Props().SetFuncIndex(FuncKind, ChosenIndex());
    edit->Apply();
  }
  // Set after the change scope has closed; if writing throws, the choice still counts as
  // unwritten.
  FuncStored = true;
}

bool TOMInFuncPropPanel::ApplyChanges() {
  WriteFunc();
  return true;
}

void TOMInFuncPropPanel::AddSource(TInFuncSourceKind kind) {
  TQXCustomTreeItem* param_row = tree_->GetSelected();
  const int32_t param = ItemParam(param_row);
  if (param == 0) return;
  // The source is attached to a parameter of the stored function, so the choice has to be in the
  // model first. It stays written even if the dialog is then cancelled.
  WriteFunc();
  TOMAttr* attr = Attr();
  if (attr == nullptr) return;
  // A parameter row at the top level belongs to an attribute without element rows and gives
  // element 0; below an element row it carries that element's number.
  std::unique_ptr<TElemAddr> addr =
      TElemAddr::Create(attr->OwnerType->Decl->IDT, attr->ID(), param_row->GetParentItem() != nullptr ? ItemElement(param_row) : 0);
  std::unique_ptr<TVSourceCustom> source;
  bool confirmed = false;
  switch (kind) {
    case isValueSource: {
      auto route = std::make_unique<TVSourceRoute>();
      route->CreateStd(*addr, param, FuncKind);
      // The dialog gets a bare pointer to the source. Moving the unique_ptr into the outer
      // variable doesn't move the object, so the pointer stays valid, and the dialog is destroyed
      // at the end of the case, before the source.
      auto dialog = NewSourceDialog<TOMRouteSourceDialog>(this);
      dialog->Source = route.get();
      source = std::move(route);
      confirmed = RunDesignerDialog(*dialog);
      break;
    }
    case isConstant: {
      auto constant = std::make_unique<TVSourceFunc>();
      constant->CreateStd(*addr, param, FuncKind);
      // The source function is found by class name, so no registry index is fixed in the code.
      constant->SetFuncIndex(FuncManager().IndexOfClassName("TAtomConstSourceFunc", fkSource));
      auto dialog = NewSourceDialog<TOMConstSourceDialog>(this);
      dialog->Source = constant.get();
      source = std::move(constant);
      confirmed = RunDesignerDialog(*dialog);
      break;
    }
    case isReference: {
      auto direct = std::make_unique<TVSourceDirect>();
      direct->CreateNew(*addr, FuncKind);
      auto dialog = NewSourceDialog<TOMDirectSourceDialog>(this);
      dialog->Source = direct.get();
      source = std::move(direct);
      confirmed = RunDesignerDialog(*dialog);
      break;
    }
    case isGrouping: {
      auto grouping = std::make_unique<TVSourceGrouping>();
      grouping->CreateNew(*addr, FuncKind);
      auto dialog = NewSourceDialog<TOMGroupingSourceDialog>(this);
      dialog->Source = grouping.get();
      source = std::move(grouping);
      confirmed = RunDesignerDialog(*dialog);
      break;
    }
  }
  const TSocketAddr* socket_addr = confirmed ? source->SocketAddr() : nullptr;
  // The model change made the wrappers anew.
  attr = Attr();
  TOMSocket* socket = socket_addr != nullptr && attr != nullptr ? attr->SocketByID(socket_addr->SocketKey()) : nullptr;
  if (socket == nullptr) return;
  // Just the new row is added, so the rest of the tree keeps its rows and expansion.
  TQXTreeItem* row = AddSocketRow(param_row, *socket);
  row->ExpandParents();
  tree_->SetSelected(row);
}

void TOMInFuncPropPanel::PropsExecute() {
  TOMSocket* socket = ItemSocket(tree_->GetSelected());
  if (socket == nullptr) return;
  if (socket->IsInherited() || socket->OwnerAttr->IsInherited()) {
    Ask("Изменение соединение",
        "Изменение унаследованного соединения невозможно.\rДоступно только в атрибуте базового класса", false);
    return;
  }
  // The address and kind are copied while the socket is still valid; the code below uses only
  // these copies.
  std::unique_ptr<TSocketAddr> addr = socket->ToStableAddr();
  const uint8_t kind = socket->Decl->Kind;
  // Writing makes the wrappers anew: the socket is not used after it.
  WriteFunc();
  bool confirmed = false;
  if (kind == skMain) {
    TVSourceRoute source;
    source.CreateFromSocket(*addr);
    auto dialog = NewSourceDialog<TOMRouteSourceDialog>(this);
    dialog->Source = &source;
    confirmed = RunDesignerDialog(*dialog);
  } else if (kind == skConstant) {
    TVSourceFunc source;
    source.CreateFromSocket(*addr);
    auto dialog = NewSourceDialog<TOMConstSourceDialog>(this);
    dialog->Source = &source;
    confirmed = RunDesignerDialog(*dialog);
  }
  // Reached unconfirmed when the dialog is cancelled, and also for socket kinds other than skMain
  // and skConstant, which open no dialog here.
  if (!confirmed) return;
  BuildParams();
  tree_->FullExpand();
}

void TOMInFuncPropPanel::DeleteExecute() {
  TQXCustomTreeItem* row = tree_->GetSelected();
  TOMSocket* socket = ItemSocket(row);
  if (socket == nullptr) return;
  {
    TModelChangeScope change;
    // The question is put for inherited sources only; a refusal returns with the row still in the
    // tree.
    if (socket->IsInherited() &&
        !Ask("Удаление источника", "Унаследованый источник - удаление невозможно.\r Деактивировать ?", true))
      return;
    socket->Delete();
  }
  // The row goes after the change scope has closed, and UpdateActions follows so that the actions
  // match the new selection.
  delete row;
  UpdateActions();
}

void TOMInFuncPropPanel::ReverseExecute(bool set) {
  TOMSocket* socket = ItemSocket(tree_->GetSelected());
  if (socket == nullptr) return;
  // The keys are copied first, and the socket pointer is not used once the change begins.
  const int32_t idt = socket->OwnerAttr->OwnerType->Decl->IDT;
  const int32_t ida = socket->OwnerAttr->ID();
  const int32_t ids = socket->Decl->IDS;
  {
    TModelChangeScope change;
    if (set) {
      RequireMetaConstructor().AssignReverse(idt, ida, ids);
    } else {
      RequireMetaConstructor().ClearReverse(idt, ida, ids);
    }
  }
  RefreshSocketItems();
  UpdateActions();
}

// Refills the socket rows in place, which keeps selection and expansion where BuildParams would
// lose them. A row whose socket is no longer found keeps its old text.
void TOMInFuncPropPanel::RefreshSocketItems() {
  for (TQXCustomTreeItem* item : tree_->AllItems()) {
    auto* row = dynamic_cast<TSocketRow*>(item);
    TOMSocket* socket = ItemSocket(item);
    if (row != nullptr && socket != nullptr) FillSocketItem(*row, *socket);
  }
}

}  // namespace qx
