/*
 * Edits one value source that the opener has put into Source. Each dialog runs the same cycle: the
 * constructor lays out the controls, BeforeShow fills them from Source and raises without it, and
 * Apply passes the source to TVSourceCustom::ApplySource inside a TModelChangeScope. In the route
 * dialogs a chosen route is moved into Source and everything shown is redrawn from there, so
 * Source, not the fields, holds the current state. The closures of open parameters work
 * differently: they are written to the model at the click, in change scopes of their own, without
 * waiting for Apply.
 */
#include "modeldesigner/dialogs/source_dialogs.h"

#include <algorithm>
#include <utility>

#include "controls/core/image_container.h"
#include "controls/core/text_container.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "engine/functionals/incoming_base.h"
#include "engine/functionals/outgoing_base.h"
#include "forms/core/entity_icons.h"
#include "forms/fields/script_editor.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "metaedit/alteration/decl_props.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/persist/entity_captions.h"
#include "model/atoms/atoms.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "modeldesigner/dialogs/dialog_support.h"
#include "modeldesigner/dialogs/model_change.h"
#include "modeldesigner/dialogs/route_scanner.h"
#include "modeldesigner/dialogs/route_tree_dialog.h"
#include "modeldesigner/dialogs/value_sources.h"
#include "platform/regexpr.h"
#include "script/exec/script_exec.h"
#include "script/modules/virtual_fs.h"

namespace qx {

const char* const kConstScriptPath = "\\main.qxl";

namespace {

constexpr char kLocalDrive[] = "local";

// BeforeShow writes the constant under this name, the editor opens it and Apply reads it back. The
// drive part must equal the name given to AddDrive, or the file system cannot find the file.
std::string LocalScriptPath() { return std::string(kLocalDrive) + ":" + kConstScriptPath; }

// Function indices start at 1, so 0 and negative values mean no declaration here. With 5
// registered output functions index 5 is looked up and 6 gives nil. The cast also gives nil when
// the item is of another class, so callers test only the result.
const TOutFuncDecl* OutDeclAt(int32_t index) {
  if (index <= 0 || index > FuncManager().Count(fkOutgoing)) return nullptr;
  return dynamic_cast<const TOutFuncDecl*>(FuncManager().OutgoingDecls().GetItem(index));
}

void SetFieldLabel(TQXData& field, const std::string& caption) {
  if (TQXImagePanel* label = GetControlLabel(&field)) label->Text()->SetText(caption);
}

// Resolves the address kept in a field to the attribute's declaration anew on each call. A nil
// record, a record without an address and an address that no longer resolves all end as nil.
TAttr* ParamAttr(const TParamRec* param) {
  TOMAttr* attr = param != nullptr && param->Addr() != nullptr ? OMGlobal()->AttrByAddr(*param->Addr()) : nullptr;
  return attr != nullptr ? attr->Decl : nullptr;
}

}  // namespace

bool IsScriptParamCaption(std::string_view caption) {
  TRegExpr expression("(?i)скрипт|script");
  return expression.Exec(caption);
}

void ShowRouteInField(TQXData& field, TType* type, const TMetaRoute* route) {
  field.Text()->SetText(MetaRouteText(type, route));
  // The field gets its own copy because the source's route is replaced by later choices; a shared
  // pointer would then point to a freed route.
  field.SetOwnedObject(TMetaRoute::Clone(route).release());
}

// --- TOMConstSourceDialog ---

TOMConstSourceDialog::TOMConstSourceDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Константа");
  GetIconContainer()->SetImageName("const");
  StoreState = true;
  {
    TLayoutGuard guard;
    OpenLayout(PagePanel(), lkColumn, 5, 4);
    // The memo and the script editor are both created here, since the parameter is not known until
    // Source is set; BeforeShow hides the one that does not fit.
    value_memo_ = CreateMemo(true, "Значение константы", 1);
    editor_ = CreateLabelledControl<TScriptEditor>("Скрипт", 1);
    PushLayout();
    OpenSubLayout(lkRow, 0, 4);
    element_combo_ = CreateComboBox("Элемент", 1, nullptr);
    complex_combo_ = CreateComboBox("Комплекс", 1, nullptr);
    PopLayout();
  }
  SetBounds(Left(), Top(), 420, 300);
}

TOMConstSourceDialog::~TOMConstSourceDialog() {
  // Saved while the members of this class still exist and before the script file system is torn
  // down; in the base destructor they would already be gone.
  SaveStateOnce();
  // The root names the drive: it goes first, the context last.
  root_.reset();
  local_.reset();
  context_.reset();
}

void TOMConstSourceDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  if (Source == nullptr) RaiseError("Источник не создан");
  TIncomingFunc* func = Source->InFunc();
  const int32_t param = Source->ParamIndex();
  // Without a function or a parameter index the shapes are 0, which leaves both combos below
  // empty.
  const uint8_t shapes = func != nullptr && param > 0 ? func->ParamShapes(param) : 0;
  std::string caption;
  // Parameters are counted from 1, and the range is tested before GetItem. An index outside it
  // leaves the caption empty, and the dialog falls back to the plain memo.
  if (func != nullptr && func->InDecl() != nullptr && param > 0 && param <= func->InDecl()->Params.Count())
    caption = func->InDecl()->Params.GetItem(param)->Name;
  script_mode_ = IsScriptParamCaption(caption);
  // A missing constant is shown as empty text here; it becomes an error only in Apply.
  TAtomValue* constant = Source->FuncProps().Values(1);
  const std::string text = constant != nullptr ? constant->GetText() : std::string();
  if (!script_mode_) {
    value_memo_->Text()->SetText(text);
    ShowRow(editor_, false);
  } else {
    // The order matters: the drive must be mounted before the file is written, and the file must
    // exist before the editor opens it.
    context_ = CreateScriptContext();
    local_ = std::make_unique<TVFSLocal>();
    root_ = std::make_unique<TVFSRoot>();
    root_->AddDrive(kLocalDrive, local_.get());
    editor_->ClassId = Source->ElemAddr() != nullptr ? Source->ElemAddr()->TypeKey() : 0;
    // The editor receives bare pointers; the dialog stays the owner of the file system and the
    // context.
    editor_->FileSystem = root_.get();
    editor_->Context = context_.get();
    {
      // The constant's text becomes the content of the file. From here on the editor works on that
      // file, and the constant itself stays unchanged until Apply.
      TCellHolder content(StrCell(text));
      root_->WriteFile(LocalScriptPath(), content.get());
    }
    editor_->LoadValues();
    editor_->OpenFile(LocalScriptPath());
    ShowRow(value_memo_, false);
    ShowRow(element_combo_, false);
    ShowRow(complex_combo_, false);
  }
  element_combo_->Clear();
  // Each shape bit offers one item: 32 and 16 for the element, 8 and 4 for the complexity. Shapes
  // of 52 (32 + 16 + 4) list both element items but only "Интервальный" as the complexity.
  if ((shapes & 32) != 0) element_combo_->AddItem("Одиночный", "attr_store_mode#0", 0);
  if ((shapes & 16) != 0) element_combo_->AddItem("Список", "attr_store_mode#2", 1);
  complex_combo_->Clear();
  if ((shapes & 8) != 0) complex_combo_->AddItem("Простой", "", 0);
  if ((shapes & 4) != 0) complex_combo_->AddItem("Интервальный", "", 1);
  // With no matching bit a combo has no items, so there is nothing to select.
  if (element_combo_->GetItems()->Count() > 0) element_combo_->SelectFirst();
  if (complex_combo_->GetItems()->Count() > 0) complex_combo_->SelectFirst();
}

bool TOMConstSourceDialog::Apply() {
  if (Source == nullptr) RaiseError("Источник не создан");
  // Runs before the scope opens, so an error from the editor starts no model change, and before
  // ReadFile, which takes whatever the file holds at that moment.
  if (script_mode_) editor_->ApplyChanges();
  TModelChangeScope change;
  std::string text;
  if (script_mode_) {
    TCellHolder content = root_->ReadFile(LocalScriptPath());
    text = CellToStr(content.get());
  } else {
    text = value_memo_->Text()->Text();
  }
  TAtomValue* constant = Source->FuncProps().Values(1);
  // Raised inside the scope, before the source is applied. An error from SetText below likewise
  // leaves before ApplySource is reached.
  if (constant == nullptr) RaiseError("Константа не определена");
  constant->SetText(text);
  TVSourceCustom::ApplySource(*Source);
  return true;
}

// --- TOMRouteSourceDialog ---

TOMRouteSourceDialog::TOMRouteSourceDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Источник значения");
  GetIconContainer()->SetImageName("move_left");
  StoreState = true;
  {
    TLayoutGuard guard;
    OpenLayout(PagePanel(), lkColumn, 5, 4);
    // The three buttons share ChooseRoute and differ only in the slot they pass.
    source_field_ = CreateDataField("view", "Источник значения", 1, [this](TObject*) { ChooseRoute(kRouteMain); });
    near_field_ = CreateDataField("view", "Ближний параметр", 1, [this](TObject*) { ChooseRoute(kRouteNear); });
    far_field_ = CreateDataField("view", "Дальний параметр", 1, [this](TObject*) { ChooseRoute(kRouteFar); });
    activity_combo_ = CreateComboBox("Активность", 1, nullptr);
    // The item data is the activity value itself: ShowRoutes selects the item by it and Apply
    // casts it back, so the numbers must stay equal to those the source uses.
    activity_combo_->AddItem("Активный источник", "", 0);
    activity_combo_->AddItem("Полуактивный источник", "", 1);
    activity_combo_->AddItem("Неактивный источник", "", 2);
    activity_combo_->SelectFirst();
    open_box_ = CreateGroupBox("Открытые параметры", 8 | 4 | 1);
    // Taken while the group box's layout is still current. BuildOpenParams later adds its fields
    // through it; after PopLayout the current layout would be the page's column.
    open_layout_ = CurrentLayout();
    PopLayout();
  }
  // Hidden until BuildOpenParams finds at least one open parameter.
  open_box_->SetVisible(false);
  SetBounds(Left(), Top(), 480, 260);
}

TOMRouteSourceDialog::~TOMRouteSourceDialog() { SaveStateOnce(); }

// The near route starts at the class where the main route ends, while the main and far routes
// start at the source class. A nil result makes ChooseRoute return without opening a dialog.
TType* TOMRouteSourceDialog::NearStart() const { return Source != nullptr ? Source->MainRouteEnd() : nullptr; }

void TOMRouteSourceDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  if (Source == nullptr) RaiseError("Источник не создан");
  ShowRoutes();
  BuildOpenParams();
  // Comes last because the rows shown and the number of open parameter fields decide the height
  // needed.
  FitHeight();
}

void TOMRouteSourceDialog::ShowRoutes() {
  TType* type = Source->SourceClass();
  ShowRouteInField(*source_field_, type, Source->MainRoute());
  const TMetaRoute* main = Source->MainRoute();
  // The function at the end of the main route decides which parameter rows exist. Without a route,
  // or with a function index of 0, there is no declaration and both rows are hidden.
  const TOutFuncDecl* decl = main != nullptr ? OutDeclAt(main->Last.OutFunc) : nullptr;
  const bool near = decl != nullptr && decl->NearParam != 0;
  const bool far = decl != nullptr && decl->FarParam != 0;
  ShowRow(near_field_, near);
  ShowRow(far_field_, far);
  if (near) {
    SetFieldLabel(*near_field_, decl->NearCaption);
    ShowRouteInField(*near_field_, NearStart(), Source->NearRoute());
  }
  if (far) {
    SetFieldLabel(*far_field_, decl->FarCaption);
    ShowRouteInField(*far_field_, type, Source->FarRoute());
  }
  // An activity that matches none of the items 0, 1 and 2 is shown as the first one, and Apply
  // then stores 0.
  if (activity_combo_->SelectByData(Source->GetActivity()) == nullptr) activity_combo_->SelectFirst();
}

void TOMRouteSourceDialog::ChooseRoute(int slot) {
  if (Source == nullptr) return;
  TType* type = slot == kRouteNear ? NearStart() : Source->SourceClass();
  if (type == nullptr) return;
  // The scanner only describes the search for this slot; a nil one means there is nothing to
  // offer, and the click ends quietly.
  std::unique_ptr<TRouteScaner> scanner = Source->GetScanner(slot, 1, 1, nullptr);
  if (scanner == nullptr) return;
  TQXData* field = slot == kRouteMain ? source_field_ : slot == kRouteNear ? near_field_ : far_field_;
  std::string caption = "Выбор источника значения";
  if (slot != kRouteMain) {
    TQXImagePanel* label = GetControlLabel(field);
    // The label text was set by ShowRoutes from the function's declaration, so the dialog title
    // names the parameter as the row does.
    caption = "Выбор параметра \"" + (label != nullptr ? label->Text()->Text() : std::string()) + "\"";
  }
  std::unique_ptr<TMetaRoute> route = ChooseRouteFromTree(Parent(), field, caption, type->IDT, std::move(scanner), nullptr);
  if (route == nullptr) return;
  Source->SetRoute(slot, std::move(route));
  // All rows are redrawn, not only the chosen one: a new main route can end in another function
  // and so show, hide or rename the near and far rows.
  ShowRoutes();
  FitHeight();
}

void TOMRouteSourceDialog::FitHeight() { FitHeightToMinSize(); }

bool TOMRouteSourceDialog::Apply() {
  if (Source == nullptr) RaiseError("Источник не создан");
  TModelChangeScope change;
  // The routes are in the source already; the activity is the one value still held only by a
  // control.
  Source->SetActivity(static_cast<uint8_t>(activity_combo_->GetSelectedData()));
  TVSourceCustom::ApplySource(*Source);
  return true;
}

const TParamRec* TOMRouteSourceDialog::FieldParam(const TQXData& field) const {
  return dynamic_cast<const TParamRec*>(field.OwnedObject());
}

void TOMRouteSourceDialog::BuildOpenParams() {
  // Hidden first, so that each early return below leaves the box hidden.
  open_box_->SetVisible(false);
  const TElemAddr* addr = Source->ElemAddr();
  if (addr == nullptr) return;
  // The open parameters are looked up by attribute and element alone, so an address that goes
  // through path steps is refused before anything is collected.
  if (TMetaPath::Count(addr->Path()) != 0) RaiseError("Path.Len <> 0");
  TType* type = Source->SourceClass();
  TAttr* attr = Source->SourceAttr();
  if (type == nullptr || attr == nullptr) return;
  TAddrList list;
  RequireMetaConstructor().CollectOpenContexts(type, attr->IDA, false, list, addr->Element());
  for (TQXData* field : open_fields_) {
    // The label is found through its field, so it has to be freed before the field is.
    if (TQXImagePanel* label = GetControlLabel(field)) delete label;
    delete field;
  }
  open_fields_.clear();
  {
    TLayoutGuard guard;
    // Continues the layout kept by the constructor, which places the new fields inside the group
    // box.
    SetCurrentLayout(open_layout_);
    for (int32_t i = 1; i <= list.Count(); ++i) {
      const TSocketAddr& item = list.Items(i);
      TQXData* field = CreateDataField("view", " ", 1, nullptr);
      // Set after creation because the handler captures the field's own pointer, which does not
      // exist while CreateDataField runs.
      field->OnButtonClick = [this, field](TObject*) { OpenParamClick(*field); };
      auto param = std::make_unique<TParamRec>();
      param->SetAddr(TOMAttrAddr::CreateFor(item.TypeKey(), item.AttrKey(), 0));
      if (TQXImagePanel* label = GetControlLabel(field)) {
        std::unique_ptr<TOMAttrAddr> shown = TOMAttrAddr::CreateFor(item.TypeKey(), item.AttrKey(), 0);
        SetControlEntity(label, shown.get(), kEntityIcon | kEntityCaption);
      }
      // Must come before ShowClosure, which finds the parameter through the record the field owns;
      // without it the field would show as not closed.
      field->SetOwnedObject(param.release());
      open_fields_.push_back(field);
      ShowClosure(*field);
    }
  }
  open_box_->SetVisible(list.Count() > 0);
}

// Asks the constructor anew on each call, so the answer follows the closures made and deleted in
// this dialog. The result is empty when the class, the attribute or the parameter cannot be
// resolved.
std::vector<std::unique_ptr<TOMSocketAddr>> TOMRouteSourceDialog::ClosingSockets(const TQXData& field) const {
  std::vector<std::unique_ptr<TOMSocketAddr>> sockets;
  const TParamRec* param = FieldParam(field);
  TType* type = Source->SourceClass();
  TAttr* attr = Source->SourceAttr();
  const TAttr* param_attr = ParamAttr(param);
  if (type == nullptr || attr == nullptr || param_attr == nullptr) return sockets;
  TAddrList list;
  RequireMetaConstructor().ConstSocketsOfParam(type, attr->IDA, list, static_cast<int32_t>(param_attr->UID),
                                               Source->ElemAddr()->Element());
  for (int32_t i = 1; i <= list.Count(); ++i) sockets.push_back(TOMSocketAddr::CreateFromSocketAddr(list.Items(i)));
  return sockets;
}

void TOMRouteSourceDialog::ShowClosure(TQXData& field) {
  std::vector<std::unique_ptr<TOMSocketAddr>> sockets = ClosingSockets(field);
  if (sockets.empty()) {
    field.Text()->SetText("");
    field.Image()->SetImage(nullptr);
  } else {
    // Only the first socket is shown even if several close the parameter. The text also serves as
    // state: OpenParamClick takes a field with text as closed and one without as open.
    field.Text()->SetText(GetEntityCaption(sockets.front().get()));
    field.Image()->SetImage(GetEntityIcon(sockets.front().get()));
  }
  if (TQXButton* button = field.GetButton()) button->Image()->SetImageName(sockets.empty() ? "view" : "eraser");
}

void TOMRouteSourceDialog::ClearClosure(TQXData& field) {
  std::vector<std::unique_ptr<TOMSocketAddr>> sockets = ClosingSockets(field);
  {
    // The sockets were collected before the first deletion, and all of them go in one change. The
    // block ends the change before ShowClosure reads the model again.
    TModelChangeScope change;
    for (const std::unique_ptr<TOMSocketAddr>& socket : sockets)
      RequireMetaConstructor().DeleteSourceAt(*socket->ToSocketAddr());
  }
  ShowClosure(field);
}

void TOMRouteSourceDialog::OpenParamClick(TQXData& field) {
  if (!field.Text()->Text().empty()) {
    ClearClosure(field);
    return;
  }
  const TParamRec* param = FieldParam(field);
  TType* type = Source->SourceClass();
  TAttr* attr = Source->SourceAttr();
  TAttr* param_attr = ParamAttr(param);
  if (type == nullptr || attr == nullptr || param_attr == nullptr) return;
  const int32_t element = Source->ElemAddr()->Element();
  // True when the attribute has elements and the source stands for the attribute as a whole
  // (element 0); for element 3 of the same attribute it is false.
  const bool array_main = AttrHasElements(attr) && element == 0;
  // The candidates come as a ready tree here, so the scanner argument is nil.
  std::unique_ptr<TMetaRoute> route = ChooseRouteFromTree(Parent(), &field, "Закрытие открытого параметра значением", type->IDT,
                                                     nullptr, OpenParamRouteTree(type, array_main, *param_attr));
  if (route == nullptr) return;
  // Runs only after a route was chosen, so cancelling the dialog changes nothing. It removes
  // whatever still closes the parameter, in a change that ends before the next one opens.
  ClearClosure(field);
  {
    TModelChangeScope change;
    // ByID is asked only for an ID in range. A route end outside it gives nil, and end_single is
    // then false.
    TAttr* end_attr = type->IDAInRange(route->Last.IDA) ? type->Attrs->ByID(route->Last.IDA) : nullptr;
    const bool end_single = end_attr != nullptr && !end_attr->IsMulti();
    // The second argument is true only for a single-valued end attribute and element 0; the same
    // end with element 2 passes false.
    RequireMetaConstructor().CreateConstantContextConnection(
        type->IDT, end_single && element == 0, route->Last.OutFunc, route->Last.Element, route->Last.IDA, array_main,
        static_cast<int32_t>(param_attr->UID), element, attr->IDA);
  }
  ShowClosure(field);
}

// --- TOMDirectSourceDialog ---

TOMDirectSourceDialog::TOMDirectSourceDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Выбор ссылочной зависимости");
  GetIconContainer()->SetImageName("ref16::::new");
  StoreState = true;
  {
    TLayoutGuard guard;
    OpenLayout(PagePanel(), lkColumn, 5, 4);
    source_field_ = CreateDataField("view", "Источник", 1, [this](TObject*) { ChooseRoute(); });
  }
  SetBounds(Left(), Top(), 420, 120);
}

void TOMDirectSourceDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  if (Source == nullptr) RaiseError("Источник не создан");
  ShowRoute();
}

void TOMDirectSourceDialog::ShowRoute() {
  const TMetaRoute* route = Source->Direct().Route.get();
  ShowRouteInField(*source_field_, Source->SourceClass(), route);
  // Set on each redraw, so OK becomes available as soon as ChooseRoute has stored a route.
  OkAction()->SetEnabled(route != nullptr);
}

void TOMDirectSourceDialog::ChooseRoute() {
  TType* type = Source != nullptr ? Source->SourceClass() : nullptr;
  if (type == nullptr) return;
  std::unique_ptr<TMetaRoute> route = ChooseRouteFromTree(Parent(), source_field_, "Выбор источника значения", type->IDT,
                                                     Source->GetScanner(2, nullptr), nullptr);
  if (route == nullptr) return;
  // The old route is freed by the assignment; the field still owns its copy until ShowRoute
  // replaces it.
  Source->Direct().Route = std::move(route);
  ShowRoute();
}

bool TOMDirectSourceDialog::Apply() {
  if (Source == nullptr) RaiseError("Источник не создан");
  TModelChangeScope change;
  TVSourceCustom::ApplySource(*Source);
  return true;
}

// --- TOMGroupingSourceDialog ---

TOMGroupingSourceDialog::TOMGroupingSourceDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Группировочное соединение");
  GetIconContainer()->SetImageName("create_grouping");
  StoreState = true;
  {
    TLayoutGuard guard;
    OpenLayout(PagePanel(), lkColumn, 5, 4);
    source_field_ = CreateDataField("view", "Источник", 1, [this](TObject*) { ChooseSource(); });
    key_field_ = CreateDataField("view", "Ключ", 1, [this](TObject*) { ChooseKey(); });
    auto_create_ = CreateCheckBox("Автоматическое создание объекта", [this](TObject*) {
      // Stored at the click because ShowRoutes sets the box from the source after each route
      // choice; a tick kept only in the control would be lost there.
      if (Source != nullptr) Source->Grouping().AutoCreate = auto_create_->Checked();
    });
  }
  SetBounds(Left(), Top(), 420, 170);
}

void TOMGroupingSourceDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  if (Source == nullptr) RaiseError("Источник не создан");
  ShowRoutes();
}

void TOMGroupingSourceDialog::ShowRoutes() {
  TGrouping& grouping = Source->Grouping();
  TType* type = Source->SourceClass();
  ShowRouteInField(*source_field_, type, grouping.GroupRoute.get());
  ShowRouteInField(*key_field_, type, grouping.KeyRoute.get());
  auto_create_->SetChecked(grouping.AutoCreate);
  // The key route is not required for OK, only the group route is.
  OkAction()->SetEnabled(grouping.GroupRoute != nullptr);
}

void TOMGroupingSourceDialog::ChooseSource() {
  TType* type = Source != nullptr ? Source->SourceClass() : nullptr;
  if (type == nullptr) return;
  std::unique_ptr<TMetaRoute> route =
      ChooseRouteFromTree(Parent(), source_field_, "", type->IDT, Source->GetSourceScanner(2, nullptr), nullptr);
  if (route == nullptr) return;
  Source->Grouping().GroupRoute = std::move(route);
  ShowRoutes();
}

void TOMGroupingSourceDialog::ChooseKey() {
  TType* type = Source != nullptr ? Source->SourceClass() : nullptr;
  if (type == nullptr) return;
  // The key is offered from a tree the source builds itself, while ChooseSource passes a scanner;
  // each call fills one of the two arguments and leaves the other nil.
  std::unique_ptr<TMetaRoute> route =
      ChooseRouteFromTree(Parent(), key_field_, "", type->IDT, nullptr, Source->GetKeyRouteTree(3, nullptr));
  if (route == nullptr) return;
  Source->Grouping().KeyRoute = std::move(route);
  ShowRoutes();
}

bool TOMGroupingSourceDialog::Apply() {
  if (Source == nullptr) RaiseError("Источник не создан");
  TModelChangeScope change;
  TVSourceCustom::ApplySource(*Source);
  return true;
}

}  // namespace qx
