/*
 * Implements a form field whose value is a diagram: a page of elements whose kinds come from a
 * separately loaded template form. The value holds one serialized cell, the packet; showing it
 * clears the page, walks the packet, builds a view for each element whose GUID matches a panel
 * kind, then reads the bound data of the views in one go. Saving serializes the page into a new
 * value. Views point at kinds that live in the template, so the page is emptied when a template
 * goes. Editing happens in a layout mode that drives the actions, the menu and the mouse options.
 */
#include "reports/map/object_map.h"

#include <cstring>
#include <filesystem>
#include <utility>

#include "controls/core/actions.h"
#include "controls/dialogs/message_box.h"
#include "controls/images/qx_image.h"
#include "controls/widgets/popup_menu.h"
#include "forms/core/form_entity.h"
#include "forms/fields/data_fields.h"
#include "foundation/cells/errors.h"
#include "foundation/components/class_list.h"
#include "foundation/components/component_saver.h"
#include "foundation/files/syslog.h"
#include "metaedit/persist/entity_captions.h"
#include "metaedit/persist/form_load_options.h"
#include "model/atoms/atoms_path.h"
#include "model/atoms/value_cells.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "model/values/values.h"
#include "platform/sysutils.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/forms.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/client/session_settings.h"
#include "runtime/client/setting_options.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"
#include "forms/design/visual_editor.h"
#include "reports/map/map_cells.h"
#include "reports/map/map_dialogs.h"
#include "reports/map/map_kinds.h"
#include "views/map/direct_selection.h"
#include "views/map/list_data_reader.h"

namespace qx {

namespace {

// The log is a function-local static, so it is built on the first call and exists no matter which
// code writes to it first.
const TSysLog& MapLog() {
  static const TSysLog log("DP_Map");
  return log;
}

// The filter string is a row of caption and pattern pairs split by bars; both file dialogs use it.
constexpr const char* kLayoutFilter = "Схемы (*.qxs)|*.qxs|Все файлы|*.*";

}  // namespace

// --- the type ---

TType* MapType() { return MDecl() != nullptr ? MDecl()->Types->FindByGUID(kMapTypeGUID) : nullptr; }

void TMapTypePlugin::Execute(int32_t mode) {
  // The parent type is looked up by GUID and stays null while there is no metadata declaration.
  TType* parent = MDecl() != nullptr ? MDecl()->Types->FindByGUID(sysguid::kExternalData) : nullptr;
  EnsureAtomicType(mode != 0, kMapTypeName, parent, kMapTypeGUID);
}

// --- the packet ---

TCellHolder CheckedMapPacket(const uint8_t* data, int32_t size) {
  // An empty value is no error: the empty holder goes on to ReadMapPacket, which returns at once
  // on a null packet.
  if (size <= 0) return TCellHolder();
  // The first four bytes are the cell header, so anything shorter cannot even state its own size.
  if (size < 4) RaiseError("Несовпадение размера данных");
  // CellCreate takes the payload size without the header. For 20 incoming bytes it is asked for
  // 16, and the copy below then fills all 20, header included.
  TCellHolder cell(CellCreate(0, nullptr, size - 4));
  std::memcpy(cell.get(), data, static_cast<size_t>(size));
  // After the copy the header comes from the data, so CellSize now reports what the packet claims
  // about itself. A truncated or padded packet disagrees with the byte count and is refused before
  // its contents are walked.
  if (CellSize(cell.get()) != size) RaiseError("Несовпадение размера данных");
  if (CellType(cell.get()) != ctObject) RaiseError("Несовпадение типов");
  ObjValidate(cell.get());
  return cell;
}

// Walks a packet and reports what it finds through the handlers, so the same walk serves
// LoadLayout, which builds the page, and LoadFile, which passes empty handlers just to check the
// structure. The order is fixed: the size, then the background, then the elements by rising index.
void ReadMapPacket(const PCell packet, const TMapPacketHandlers& handlers) {
  if (packet == nullptr) return;
  TObjMaker bag(packet, false);
  if (!TComponentSaver::IsSortedBag(bag)) RaiseError("Несовпадение типов");
  PCell childs = MapValue(bag, "childs", ctObject);
  PCell width = MapValue(bag, "width", ctInt);
  PCell height = MapValue(bag, "height", ctInt);
  // A missing width or height is reported as 0; SetMapSize raises such a value to its minimum.
  handlers.Size(width != nullptr ? CellToInt(width) : 0, height != nullptr ? CellToInt(height) : 0);
  // Without a list of elements the walk ends here, and the background is not reported either.
  if (childs == nullptr) return;
  // This handler is called even when the packet has no background, so it has to accept a null
  // cell.
  handlers.Background(TComponentSaver::ReadNamedValue(bag, "bkgrnd"));
  ObjValidate(childs);
  TObjMaker elements(childs, false);
  const int32_t count = elements.Count(0);
  for (int32_t i = 1; i <= count; ++i) {
    if (!elements.IsNode(i)) RaiseError("Несовпадение типов");
    elements.Enter(i);
    PCell guid = MapValue(elements, "GUID", ctStr);
    // The handler gets the maker already positioned inside the element and must leave it at that
    // level, because LeaveLevel below steps back out by one. An element without a GUID is passed
    // over.
    if (guid != nullptr) handlers.Element(CellToStr(guid), elements);
    elements.LeaveLevel();
  }
}

// --- the template ---

class TDMapProps::TWatch : public TComponent {
public:
  explicit TWatch(TDMapProps& props) : TComponent(nullptr), props_(props) {}
  void Notification(TComponent* component, TComponentOperation operation) override {
    TComponent::Notification(component, operation);
    // Covers a template destroyed by someone other than FreeTemplate, which removes this
    // notification before it frees the entity itself.
    if (operation == opRemove && component == props_.template_entity_) props_.TemplateGone();
  }

private:
  TDMapProps& props_;
};

// The watch is a small component of its own because free notifications are delivered to
// components; it forwards the one that concerns the template.
TDMapProps::TDMapProps(TScenarioEntity* host) : host_(host), watch_(std::make_unique<TWatch>(*this)) {}

TDMapProps::~TDMapProps() { FreeTemplate(); }

// The entity is already being destroyed by its owner here, so the pointer is just dropped and not
// freed.
void TDMapProps::TemplateGone() {
  template_entity_ = nullptr;
  if (OnTemplateGone) OnTemplateGone();
}

// Lets go of the template in an order that matters. The pointer is cleared first, so nothing
// called from here can find the old entity; the notification is removed, so the watch does not
// report the same loss again; the callback runs while the entity still exists, so views are
// deleted before the kinds they refer to.
void TDMapProps::FreeTemplate() {
  TCustomScenarioEntity* entity = std::exchange(template_entity_, nullptr);
  if (entity == nullptr) return;
  watch_->RemoveFreeNotification(entity);
  if (OnTemplateGone) OnTemplateGone();
  TCustomScenarioEntity::FreeEntity(entity);
}

// Takes ownership of the address and loads the form behind it. The previous template is freed in
// every case, even when the new address is null or invalid. The address is kept even if nothing
// can be loaded, so SaveToMaker still writes it out.
void TDMapProps::SetTemplateForm(std::unique_ptr<TOMFormAddr> addr) {
  FreeTemplate();
  template_addr_ = std::move(addr);
  if (!IsValidAddr(template_addr_.get()) || host_ == nullptr) return;
  TClientSession* session = host_->GetSession();
  if (session == nullptr) return;
  TFormLoadParams params;
  params.SetObjectAddr(template_addr_->Clone());
  // The form is loaded as a source of kinds, not to be shown to the user.
  params.NoVisual = true;
  session->LoadForm(params);
  // If the load yields no entity of this class the pointer stays null, and Kinds then returns an
  // empty list.
  template_entity_ = dynamic_cast<TCustomScenarioEntity*>(params.Entity);
  if (template_entity_ != nullptr) watch_->FreeNotification(template_entity_);
}

// The list is gathered anew from the template's direct children on each call. Its pointers are
// borrowed and last no longer than the template.
std::vector<TCustomDMapAttr*> TDMapProps::Kinds() const {
  std::vector<TCustomDMapAttr*> kinds;
  if (template_entity_ == nullptr) return kinds;
  for (int i = 0; i < template_entity_->GetChildCount(); ++i)
    if (auto* kind = dynamic_cast<TCustomDMapAttr*>(template_entity_->GetChild(i))) kinds.push_back(kind);
  return kinds;
}

// A linear search in child order: the first match wins, and null means the template has no such
// kind.
TCustomDMapAttr* TDMapProps::FindKind(const std::string& guid) const {
  for (TCustomDMapAttr* kind : Kinds())
    if (kind->GuidText() == guid) return kind;
  return nullptr;
}

// The copy loads a template entity of its own from a cloned address instead of sharing this one,
// so either object can free its template without touching the other. It keeps the same host, whose
// session does the loading.
std::unique_ptr<TDMapProps> TDMapProps::Clone() const {
  auto copy = std::make_unique<TDMapProps>(host_);
  copy->SetTemplateForm(template_addr_ != nullptr ? template_addr_->Clone() : nullptr);
  return copy;
}

// --- the field ---

TDMap::TDMap(TComponent* owner) : TEditableDataFieldCustom(owner), props_(std::make_unique<TDMapProps>(this)) {
  // The views keep their kinds: a template that goes takes its elements off the page.
  props_->OnTemplateGone = [this] { ClearPage(); };
  put_params_.Load();
  struct TSpec {
    const char* Image;
    const char* Caption;
  };
  // This table and the handlers below are indexed by the same number, which is also the TMapAction
  // value used with actions_ elsewhere. Adding or moving an action means changing the enumeration
  // and both tables together.
  static const TSpec kSpecs[maCount] = {
      {"add", "Добавить элемент"},
      {"add", "New ByRect"},
      {"delete", "Удалить элемент"},
      {"filesave", "Сохранить состояние"},
      {"arrows\\reference", "Вернуться к сохранённому состоянию"},
      {"view", "Визуальные свойства"},
      {"view", "Выбрать данные"},
      {"res>ok", "Завершить компоновку и сохранить состояние"},
      {"edit", "Начать компоновку"},
      {"view", "Свойства схемы"},
      {"filesave", "Выгрузить схему в файл"},
      {"fileopen", "Загрузить схему из файла"}};
  const TNotifyEvent handlers[maCount] = {
      [this](TObject*) { AddElement(); },    [](TObject*) {},
      [this](TObject*) { DeleteSelected(); }, [this](TObject*) { SaveState(); },
      [this](TObject*) { Revert(); },        [this](TObject*) { EditVisualProperties(); },
      [](TObject*) {},                       [this](TObject*) { FinishLayout(); },
      [this](TObject*) { StartLayout(); },   [this](TObject*) { EditSchemeProperties(*this); },
      [this](TObject*) { SaveToFile(); },    [this](TObject*) { LoadFromFile(); }};
  for (int i = 0; i < maCount; ++i)
    actions_[i] = TQXAction::CreateWithShortCut(this, kSpecs[i].Caption, kSpecs[i].Image, 0, handlers[i]);
  // The menu is built after the actions because its items are bound to the entries of actions_.
  menu_ = new TQXPopupMenu(this);
  menu_->OnPopup = [this](TObject*) { MenuOpening(); };
  BuildMenu();
  UpdateActions();
}

TDMap::~TDMap() {
  // An exception leaving a destructor would end the program, so a failure to store the placement
  // settings is logged and swallowed.
  try {
    put_params_.Store();
  } catch (const std::exception& error) {
    MapLog().Write(error.what());
  }
  // Freeing the properties frees the template, which would call back into ClearPage; the callback
  // is cut first because this field is being torn down.
  props_->OnTemplateGone = nullptr;
  props_.reset();
  if (selection_ != nullptr) selection_->RemoveFreeNotification(this);
}

// Lists the commands in display order, which differs from the order of the enumeration. Visibility
// is not decided here but in UpdateActions and, at each popup, in MenuOpening.
void TDMap::BuildMenu() {
  TQXMenuItem::CreateHeader(menu_, "Действия");
  for (TMapAction which : {maStart, maAdd, maDelete, maVisual, maNewByRect, maSelectData})
    TQXMenuItem::CreateForAction(menu_, actions_[which]);
  TQXMenuItem::CreateSeparator(menu_);
  TQXMenuItem::CreateForAction(menu_, actions_[maSchemeProps]);
  TQXMenuItem* state = TQXMenuItem::CreateWithImage(menu_, "ksirtet", "Состояние", nullptr);
  TQXMenuItem::CreateForAction(state, actions_[maSaveFile]);
  TQXMenuItem::CreateForAction(state, actions_[maLoadFile]);
  TQXMenuItem::CreateSeparator(state);
  TQXMenuItem::CreateForAction(state, actions_[maSaveState]);
  TQXMenuItem::CreateForAction(state, actions_[maRevert]);
  TQXMenuItem::CreateSeparator(menu_);
  TQXMenuItem::CreateForAction(menu_, actions_[maFinish]);
}

// A value fits if its type is the map type or descends from it. While the map type is not
// registered, no value is accepted.
bool TDMap::AcceptsValue(TClass, const TFieldValueInfo& info) {
  return IsPlainValue(info) && info.ValueType != nullptr && MapType() != nullptr && info.ValueType->ISA(MapType());
}

bool TDMap::CanPlaceIn(TClass, TCustomScenarioEntity* parent) { return IsFormDesignerContainer(parent); }

void TDMap::CreateVisual() {
  TEditableDataFieldCustom::CreateVisual();
  control_ = new TMapCtrl(this);
  control_->SetVisible(false);
  for (TPanelOption option : {static_cast<TPanelOption>(3), static_cast<TPanelOption>(5), poFullRepaint})
    control_->SetOption(option, true);
  if (!control_->ArrangeSuppressed) {
    control_->SetBounds(0, 0, 100, 100);
    SetMapSize(100, 100);
  }
  control_->SetParent(GetParentContainer());
  control_->SetColor(clWhite);
  SetVisual(control_);
  // Mouse events arrive in the control's coordinates, while placement works in those of the inner
  // client panel; going through screen coordinates converts one to the other.
  auto to_client = [this](int x, int y) { return control_->ClientPanel()->ScreenToClient(control_->ClientToScreen({x, y})); };
  control_->OnMouseDown = [this, to_client](TObject*, TMouseButton button, TShiftState, int x, int y) {
    last_press_ = to_client(x, y);
    if (button == mbRight && InRunMode()) {
      const TPoint p = control_->ClientToScreen({x, y});
      // An element added from the menu is placed at last_release_, so the press that opens the
      // menu sets that point as well.
      last_release_ = last_press_;
      menu_->Popup(p.X, p.Y);
    }
  };
  control_->OnMouseUp = [this, to_client](TObject*, TMouseButton, TShiftState, int x, int y) {
    last_release_ = to_client(x, y);
  };
  control_->OnKeyUp = [this](TObject*, uint16_t& key, TShiftState) { KeyReleased(key); };
  layout_mode_ = false;
  UpdateActions();
  UpdateView();
}

void TDMap::DestroyVisual() {
  // control_ is nulled before the inherited teardown, so methods reached from it that test for a
  // null control return early. The control itself is deleted when the local pointer leaves scope,
  // after the inherited call.
  std::unique_ptr<TMapCtrl> control(std::exchange(control_, nullptr));
  TEditableDataFieldCustom::DestroyVisual();
}

void TDMap::DataSourceChanged(TCustomDataSource* old_source) {
  TEditableDataFieldCustom::DataSourceChanged(old_source);
  if (DataSource() != nullptr && DataSource()->PageSize() == 0) DataSource()->SetPageSize(1);
}

void TDMap::AttachDataPart() {
  TEditableDataFieldCustom::AttachDataPart();
  UpdateActions();
}

void TDMap::LoadFromMaker(TObjMaker& maker) {
  TEditableDataFieldCustom::LoadFromMaker(maker);
  PCell props = MapValue(maker, "Props", ctObject);
  if (props == nullptr) return;
  ObjValidate(props);
  TObjMaker record(props, false);
  // Slot 2 of the record holds the address of the template form, matching SaveToMaker. If it is
  // missing, the current template stays as it is.
  PCell addr = record.GetCell(2);
  if (addr == nullptr) return;
  std::unique_ptr<TCustomValue> value = CreateValueFromCell(addr);
  auto* form_addr = dynamic_cast<TOMFormAddr*>(value.get());
  if (form_addr == nullptr) RaiseError("Несовпадение типов");
  // Ownership is released after the type check, so a value of the wrong type is still freed by its
  // holder when the error is raised.
  value.release();
  props_->SetTemplateForm(std::unique_ptr<TOMFormAddr>(form_addr));
}

void TDMap::SaveToMaker(TObjMaker& maker) {
  TEditableDataFieldCustom::SaveToMaker(maker);
  // The record is written even without a template; it then has no slot 2, and loading stops there.
  TObjMaker record = TObjMaker::CreateNew();
  if (props_->TemplateForm() != nullptr) record.PutCell(2, props_->TemplateForm()->ToCell().release());
  TComponentSaver::WriteNamedValue(maker, "Props", record.ExtractObj(true));
}

// Derives the page options from the two modes. Mouse editing needs both run mode and layout mode,
// while the grid follows layout mode alone. Items take the mouse themselves only outside layout
// mode. It has to run again after any change of layout_mode_.
void TDMap::ApplyEditingRule() {
  if (control_ == nullptr) return;
  uint8_t options = control_->Options();
  const bool editing = InRunMode() && layout_mode_;
  options = editing ? static_cast<uint8_t>(options & ~kPageNoMouseEditing) : static_cast<uint8_t>(options | kPageNoMouseEditing);
  options = layout_mode_ ? static_cast<uint8_t>(options | kPageGrid) : static_cast<uint8_t>(options & ~kPageGrid);
  control_->SetOptions(options);
  for (int32_t i = 1; i <= control_->GetItemCount(); ++i)
    if (auto* item = dynamic_cast<TDMapItem*>((*control_->Items())[i - 1])) item->SetHandlesMouse(!layout_mode_);
  control_->Invalidate();
}

void TDMap::UpdateView() {
  TEditableDataFieldCustom::UpdateView();
  ApplyEditingRule();
}

void TDMap::ModeChanged() {
  TEditableDataFieldCustom::ModeChanged();
  ApplyEditingRule();
  UpdateActions();
}

bool TDMap::CanEditValue() { return DataPart() != nullptr && DataPart()->IsEditable(); }

// Starts from everything hidden and disabled, then opens what the mode allows: outside layout mode
// that is just the start action, and only if the value can be edited.
void TDMap::UpdateActions() {
  for (TQXAction* action : actions_) {
    action->SetVisible(false);
    action->SetEnabled(false);
  }
  if (!layout_mode_) {
    const bool editable = CanEditValue();
    actions_[maStart]->SetVisible(editable);
    actions_[maStart]->SetEnabled(editable);
    return;
  }
  for (TMapAction which : {maAdd, maDelete, maSaveState, maVisual, maRevert, maFinish, maSchemeProps, maSaveFile, maLoadFile}) {
    actions_[which]->SetVisible(true);
    actions_[which]->SetEnabled(true);
  }
}

// Narrows what UpdateActions allowed to what makes sense at this moment: deleting and visual
// properties need a selection, the scheme properties need none, and saving or reverting needs a
// changed layout.
void TDMap::MenuOpening() {
  if (!layout_mode_ || control_ == nullptr) return;
  actions_[maStart]->SetVisible(CanEditValue());
  const bool selected = control_->GetSelectedCount() > 0;
  actions_[maDelete]->SetVisible(selected);
  actions_[maVisual]->SetVisible(selected);
  bool bindings = false;
  for (int32_t i = 0; i < control_->GetSelectedCount(); ++i)
    if (auto* view = dynamic_cast<TDMapViewCustom*>(control_->GetSelected(i)); view != nullptr && view->HasBindings())
      bindings = true;
  actions_[maSelectData]->SetVisible(bindings);
  // This serializes the whole page to compare it, so the result is kept and used for both actions.
  const bool changed = IsLayoutChanged();
  actions_[maSaveState]->SetVisible(changed);
  actions_[maRevert]->SetVisible(changed);
  actions_[maSchemeProps]->SetVisible(!selected);
}

void TDMap::KeyReleased(uint16_t key) {
  if (key == kInsertKey) actions_[maAdd]->Execute();
  else if (key == kDeleteKey) actions_[maDelete]->Execute();
}

// --- the packet ---

TAtomExternal* TDMap::ValueExternal() {
  if (DataPart() == nullptr) return nullptr;
  TAtomVal* value = DataPart()->GetValue();
  TAtomValue* atom = value != nullptr ? value->Atom() : nullptr;
  auto* external = dynamic_cast<TAtomExternal*>(atom);
  if (atom != nullptr && external == nullptr) RaiseInvalidCast();
  return external;
}

// Serializes the page as it stands, without touching the stored value, which is why
// IsLayoutChanged can use it too. The names written here are the ones ReadMapPacket looks up, so
// the two must change together.
std::unique_ptr<TAtomVal> TDMap::SaveLayout() {
  TObjMaker childs = TObjMaker::CreateNew();
  if (control_ != nullptr)
    for (int32_t i = 1; i <= control_->GetItemCount(); ++i) {
      auto* view = dynamic_cast<TDMapViewCustom*>((*control_->Items())[i - 1]);
      if (view == nullptr) continue;
      childs.Enter(i);
      const std::string guid = view->Kind() != nullptr ? view->Kind()->GuidText() : std::string();
      TComponentSaver::WriteNamedValue(childs, "GUID", StrCell(guid));
      view->SaveValues(childs);
      childs.LeaveLevel();
    }
  TObjMaker bag = TObjMaker::CreateNew();
  TComponentSaver::WriteNamedValue(bag, "childs", childs.ExtractObj(true));
  const TSize size = GetMapSize();
  TComponentSaver::WriteNamedValue(bag, "width", IntCell(size.cx));
  TComponentSaver::WriteNamedValue(bag, "height", IntCell(size.cy));
  if (control_ != nullptr && control_->Background() != nullptr)
    TComponentSaver::WriteNamedValue(bag, "bkgrnd", control_->Background()->SaveToCell());
  TObjHolder packet(bag.ExtractObj(true));
  auto external = std::make_unique<TAtomExternal>();
  // The bytes are the complete cell with its header, the form CheckedMapPacket expects.
  external->SetBytes(packet.get(), CellSize(packet.get()));
  return std::make_unique<TAtomVal>(std::move(external));
}

void TDMap::ClearPage() {
  if (control_ == nullptr) return;
  // The hover item, the selection and the waiting bindings all point at items, so they are dropped
  // before the items are deleted. The loop below relies on an item taking itself out of the list
  // in its destructor.
  control_->SetHoverItem(nullptr);
  control_->ClearSelection();
  pending_.clear();
  while (control_->GetItemCount() > 0) delete (*control_->Items())[control_->GetItemCount() - 1];
  control_->SetBackground(nullptr);
}

void TDMap::LoadLayout() {
  if (control_ == nullptr) return;
  // Clearing comes first, so a missing or empty value shows an empty page and not the previous
  // layout.
  ClearPage();
  TAtomExternal* external = ValueExternal();
  if (external == nullptr || external->Size() == 0) return;
  TCellHolder packet = CheckedMapPacket(external->Data(), external->Size());
  try {
    ReadMapPacket(packet.get(), {[this](int32_t width, int32_t height) { SetMapSize(width, height); },
                                 [this](const PCell background) {
                                   // The image routines refuse a cell that is no image.
                                   if (background != nullptr) control_->SetBackground(TQXImage::CreateFromCell(background));
                                 },
                                 [this](const std::string& guid, TObjMaker& element) {
                                   // Kinds come from the current template, so it must be set
                                   // before the value is shown. An element whose kind is not
                                   // found, or is no panel kind, gets no view.
                                   auto* kind = dynamic_cast<TCustomPanelDMapAttr*>(props_->FindKind(guid));
                                   if (kind == nullptr) return;
                                   if (TDMapViewCustom* view = CreateView(kind)) view->LoadValues(element);
                                 }});
  } catch (...) {
    // A failure halfway would leave part of a layout on the page, so the page is emptied before
    // the error goes on.
    ClearPage();
    throw;
  }
}

void TDMap::SetMapSize(int32_t width, int32_t height) {
  if (control_ == nullptr) return;
  // The minimum is 20 client pixels measured in page units. Subtracting the page position of the
  // client origin removes the scroll offset: if the origin lies at 100 and the second point at
  // 120, the minimum is 20, and a requested width of 5 becomes 20.
  const TPoint minimum = control_->ClientToPage({20, 20});
  const TPoint origin = control_->ClientToPage({0, 0});
  width = std::max(width, minimum.X - origin.X);
  height = std::max(height, minimum.Y - origin.Y);
  control_->SetPageSize(width, height);
  control_->SetPrintSpace({0, 0, width, height});
}

TSize TDMap::GetMapSize() const { return control_ != nullptr ? control_->PageSize() : TSize{0, 0}; }

// Compares bytes, not meaning, so it depends on SaveLayout writing an untouched layout the same
// way each time. The static cast relies on SaveLayout wrapping a TAtomExternal.
bool TDMap::IsLayoutChanged() {
  std::unique_ptr<TAtomVal> now = SaveLayout();
  TAtomExternal* stored = ValueExternal();
  auto* written = static_cast<TAtomExternal*>(now->Atom());
  if (stored == nullptr) return written->Size() != 0;
  return stored->Size() != written->Size() ||
         (written->Size() > 0 && std::memcmp(stored->Data(), written->Data(), static_cast<size_t>(written->Size())) != 0);
}

void TDMap::ShowValue() {
  if (control_ == nullptr) return;
  try {
    LoadLayout();
  } catch (const std::exception& error) {
    // By now LoadLayout has left the page empty, so the repaint shows that state before the caller
    // gets the error.
    MapLog().Write(std::string("Ошибка загрузки схемы: ") + error.what());
    UpdateActions();
    control_->Invalidate();
    throw;
  }
  ReadValues();
  UpdateActions();
  control_->Invalidate();
}

void TDMap::StoreValue(std::unique_ptr<TAtomVal> value) {
  if (DataPart() == nullptr) return;
  // The modification is opened before the value is replaced. Without a data part the method has
  // already returned, and the new value is simply discarded.
  DataPart()->BeginModification();
  DataPart()->ReplaceValue(std::move(value));
}

// --- views ---

TDMapViewCustom* TDMap::CreateView(TCustomPanelDMapAttr* kind) {
  TDMapViewCustom* view = nullptr;
  if (dynamic_cast<TLogicPicDMapAttr*>(kind) != nullptr) view = new TDMapLogicPicView(kind);
  else if (dynamic_cast<TTextDMapAttr*>(kind) != nullptr) view = new TDMapLabelView(kind);
  else if (dynamic_cast<TPictureDMapAttr*>(kind) != nullptr) view = new TDMapPictureView(kind);
  else if (dynamic_cast<TDataValueDMapAttr*>(kind) != nullptr) view = new TDMapAttrView(kind);
  if (view == nullptr) {
    ShowInfo("выбран", "Пока не поддерживается");
    return nullptr;
  }
  view->SetMap(this);
  view->SetHandlesMouse(!layout_mode_);
  view->Properties()->SetParent(control_);
  return view;
}

void TDMap::PlaceView(TDMapViewCustom* view) {
  // The rectangle is worked out in client coordinates from the last release point and the number
  // of the element in the current series, then converted to page units.
  const TRect client = put_params_.PlaceRect(last_release_, placement_counter_);
  view->SetPageBounds(control_->ClientRectToPage(client));
}

// Works in two passes so that one read serves the whole page: each view adds its tasks to a shared
// reader, the plugin fills the reader, and then each view picks up its results.
void TDMap::ReadValues() {
  if (control_ == nullptr) return;
  TListDataReader reader(false);
  std::vector<TDMapViewCustom*> views;
  for (int32_t i = 1; i <= control_->GetItemCount(); ++i)
    if (auto* view = dynamic_cast<TDMapViewCustom*>((*control_->Items())[i - 1])) {
      view->AddTasks(reader);
      views.push_back(view);
    }
  // The plugin is needed only when there is something to read, so a page without bound data works
  // without it.
  if (reader.Count() > 0) {
    TDirectSelectionPlugin* plugin = TDirectSelectionPlugin::Instance();
    if (plugin == nullptr) RaiseError("Плагин прямой выборки не найден");
    plugin->Read(reader);
  }
  // Views are told even when nothing was read, so those without tasks get the call too.
  for (TDMapViewCustom* view : views) view->ValuesRead();
}

// Opens the form for the object bound at the point and moves that form's data source to the
// object. A form chosen in the property takes precedence over the default form of the class. With
// no valid object, session, class or form it does nothing.
void TDMap::OpenBoundObject(TDMapViewCustom* view, TSelObjInfo* point) {
  TDMapAttrDataValueProperty* property = point != nullptr ? point->Property() : nullptr;
  if (property == nullptr || property->Forms() == nullptr || point->Object() == nullptr || !point->Object()->IsValid())
    return;
  TClientSession* session = GetSession();
  const TOMTypeAddr* class_addr = property->Forms()->ClassAddr();
  if (session == nullptr || class_addr == nullptr) return;
  std::unique_ptr<TOMFormAddr> form_addr;
  if (const TOMFormAddr* chosen = property->Forms()->FindForm(*class_addr, 1)) form_addr = chosen->Clone();
  else if (TOMForm* form = FindDefaultClassForm(*class_addr, 1)) form_addr = form->Address()->Clone();
  if (form_addr == nullptr) return;
  // Outside run mode a form that is already open is brought forward, and no second one is loaded.
  if (!InRunMode() && ActivateOpenForm(*form_addr)) return;
  TFormLoadParams params;
  params.SetObjectAddr(std::move(form_addr));
  params.Button = nullptr;
  params.Owner = nullptr;
  (void)view;
  session->LoadForm(params);
  auto* form = dynamic_cast<TCustomScenarioEntity*>(params.Entity);
  if (form == nullptr) return;
  TDSDirectory* directory = form->GetDSDirectory();
  auto* source = directory != nullptr ? dynamic_cast<TClDataSource*>(directory->FindByClass(*class_addr, true)) : nullptr;
  if (source == nullptr) {
    TOMType* cls = OMGlobal()->TypeByAddr(*class_addr);
    RaiseError(Format("Источник данных типа \"%s\" в загружаемой форме не найден",
                      {cls != nullptr ? GetEntityCaption(cls) : std::string()}));
  }
  source->SetCurrent(point->Object());
}

// --- placement ---

void TDMap::AddElement() {
  if (control_ == nullptr || !InRunMode()) return;
  if (TCustomPanelDMapAttr* kind = ChooseElementKind(*this)) PlaceKind(kind);
}

void TDMap::PlaceKind(TCustomPanelDMapAttr* kind) {
  kind_placed_ = kind;
  // Starts a new series: 1 marks its first element, and OnSelectionResult raises the number for
  // each further one.
  placement_counter_ = 1;
  if (TDMapViewCustom* view = CreateView(kind)) {
    PlaceView(view);
    StartBinding(view);
  }
}

void TDMap::StartBinding(TDMapViewCustom* view) {
  // Only a view with exactly one binding leads straight into choosing an object; others stay where
  // they were placed.
  if (view->BindingCount() != 1) return;
  pending_ = {{view, 1}};
  TDMapAttrDataValueProperty* property = view->Binding(1)->Property();
  if (property == nullptr || property->Edit() == nullptr) return;
  SelectObject(*property->Edit(), property->Setting());
}

// Starts an object selection whose results arrive later in SelectionFinished. The reference must
// be an attribute of the superobject type, and the selection runs on the first data source of the
// session whose current object is of that type. If the field's own source has no objects, nothing
// starts.
void TDMap::SelectObject(const TOMAttrAddr& reference, const TSettingOptions* options) {
  auto* source = dynamic_cast<TClDataSource*>(DataSource());
  if (source == nullptr || !source->HasObjects()) return;
  TOMType* super = OMGlobal()->SuperclassType();
  if (super == nullptr || reference.IDT != super->Decl->IDT) RaiseError("ожидался выбор с суперобъекта");
  TClientSession* session = GetSession();
  TClDataSource* super_source = nullptr;
  if (session != nullptr && session->GetDSGroup() != nullptr)
    for (int32_t i = 1; i <= session->GetDSGroup()->Count() && super_source == nullptr; ++i) {
      auto* candidate = dynamic_cast<TClDataSource*>(session->GetDSGroup()->Source(i));
      const TOMDObjAddr* current = candidate != nullptr ? candidate->GetCurrentObject() : nullptr;
      if (current != nullptr && current->TypeID == super->Decl->IDT) super_source = candidate;
    }
  if (super_source == nullptr) RaiseError("Источник данных не получен");
  // One selection exists at a time, so an earlier one is disconnected and handed over for freeing
  // before the new one takes its place.
  ReleaseSelection();
  TClientSetting* setting = session->NewClientSetting();
  selection_ = setting;
  setting->FreeNotification(this);
  setting->SetSource(super_source);
  setting->SetRefAttr(reference.Clone());
  setting->Anchor = control_;
  setting->SetOptions(TSettingOptions::Clone(options));
  GetConnections()->Connect(&setting->FinishedSignal(), SignalMethod<&TDMap::SelectionFinished>(this));
  // Both the connection and this flag are set before Start, so a result is handled properly
  // however soon it comes.
  binding_started_ = true;
  setting->Start(nullptr, nullptr);
}

void TDMap::SelectionFinished(TObject*, intptr_t param) {
  const auto* result = reinterpret_cast<const TSettingResult*>(param);
  OnSelectionResult(result != nullptr ? result->Object : nullptr);
}

// Handles one result; null means the selection ended. Choosing A and then ending goes like this: A
// is bound to the first view, the counter becomes 2 and a second view of the same kind waits for
// an object; the null result then finds started false and the counter at 2, so the unused second
// view is deleted. Ending at once finds started true, and the first view stays on the page
// unbound.
void TDMap::OnSelectionResult(const TOMDObjAddr* object) {
  const bool started = std::exchange(binding_started_, false);
  // A waiting element the user deleted meanwhile waits no more.
  std::erase_if(pending_, [this](const TObjSelPoint& point) {
    return control_ == nullptr || control_->Items()->IndexOf(point.View) < 0;
  });
  if (object != nullptr) {
    for (const TObjSelPoint& point : pending_)
      point.View->Binding(point.Point)->SetObject(object->Clone());
    // The values are read before the next view is created, so the view still without an object
    // takes no part in this read.
    ReadValues();
    pending_.clear();
    ++placement_counter_;
    TDMapViewCustom* view = kind_placed_ != nullptr ? CreateView(kind_placed_) : nullptr;
    if (view == nullptr) {
      ReleaseSelection();
      return;
    }
    PlaceView(view);
    pending_ = {{view, 1}};
    return;
  }
  if (!started && placement_counter_ != 1)
    for (const TObjSelPoint& point : pending_) delete point.View;
  pending_.clear();
  ReleaseSelection();
}

// Can run inside the selection's own finished signal, through OnSelectionResult, so the object is
// not deleted here but passed to the application to be freed later. The pointer is cleared first,
// which makes a repeated call harmless.
void TDMap::ReleaseSelection() {
  TClientSetting* setting = std::exchange(selection_, nullptr);
  if (setting == nullptr) return;
  setting->RemoveFreeNotification(this);
  if (GetConnections() != nullptr) GetConnections()->Disconnect(&setting->FinishedSignal());
  TClientSession* session = GetSession();
  if (TClientApplication* app = session != nullptr ? session->GetApplication() : nullptr) app->DeferFree(setting);
}

void TDMap::Notification(TComponent* component, TComponentOperation operation) {
  TEditableDataFieldCustom::Notification(component, operation);
  // The selection may be destroyed elsewhere; the notification requested in SelectObject then
  // clears the pointer, so it never dangles.
  if (operation == opRemove && component == selection_) selection_ = nullptr;
}

// --- the actions ---

void TDMap::StartLayout() {
  if (layout_mode_) return;
  layout_mode_ = true;
  ApplyEditingRule();
  UpdateActions();
}

void TDMap::FinishLayout() {
  if (!layout_mode_) return;
  const int32_t answer = ShowMessageBox("res>help", "Завершение компоновки", "Сохранить изменения ?",
                                        kDialogYes | kDialogNo | kDialogCancel, control_);
  // Cancel, or closing the question in another way, leaves layout mode on and the changes in
  // place.
  if (answer != mrYes && answer != mrNo) return;
  if (answer == mrYes) SaveState();
  else Revert();
  // The mode ends after saving or reverting, so if that step throws, the user is still in layout
  // mode.
  layout_mode_ = false;
  ApplyEditingRule();
  UpdateActions();
}

void TDMap::SaveState() { StoreValue(SaveLayout()); }

void TDMap::DeleteSelected() {
  if (control_ == nullptr) return;
  const int32_t count = control_->GetSelectedCount();
  if (count == 0) return;
  if (count > 1 && !Confirm("Удаление нескольких элементов", Format("Удалить %d элемента(ов) ?", {count}), control_))
    return;
  // The selected items are copied out first, because the selection is cleared before they are
  // deleted and could no longer be walked.
  std::vector<TQXReportItem*> selected;
  for (int32_t i = 0; i < count; ++i) selected.push_back(control_->GetSelected(i));
  control_->ClearSelection();
  for (TQXReportItem* item : selected) delete item;
  control_->Invalidate();
}

void TDMap::EditVisualProperties() {
  if (control_ == nullptr || control_->GetSelectedCount() == 0) return;
  TVisualControls controls;
  for (int32_t i = 0; i < control_->GetSelectedCount(); ++i) controls.push_back(control_->GetSelected(i));
  std::unique_ptr<TQXVisualEditor> editor = NewMapDialog<TQXVisualEditor>();
  TWinControl* window = control_->Parent();
  // The editor is placed in the window two levels above the control when there is one, and
  // otherwise in the common dialog parent.
  editor->SetParent(window != nullptr && window->Parent() != nullptr ? window->Parent() : MapDialogParent());
  // The first selected item is the target, while Edit receives the whole selection.
  editor->SetTarget(controls.front());
  editor->Edit(controls);
  control_->Invalidate();
}

void TDMap::ListPropPanels(std::vector<TClass>& panels) {
  TEditableDataFieldCustom::ListPropPanels(panels);
  panels.push_back(TDMapPropPanel::StaticClass());
}

void TDMap::LoadFile(const std::string& file_name) {
  // A null cell leads to a value without bytes, which LoadLayout shows as an empty page.
  TCellHolder cell(CellLoadFromFile(file_name));
  auto external = std::make_unique<TAtomExternal>();
  if (cell.get() != nullptr) {
    // Read through once before the value takes it: a file that is no map packet (a scheme document
    // shares the extension) leaves the value as it was.
    TCellHolder packet = CheckedMapPacket(reinterpret_cast<const uint8_t*>(cell.get()), CellSize(cell.get()));
    ReadMapPacket(packet.get(), {[](int32_t, int32_t) {}, [](const PCell) {}, [](const std::string&, TObjMaker&) {}});
    external->SetBytes(cell.get(), CellSize(cell.get()));
  }
  StoreValue(std::make_unique<TAtomVal>(std::move(external)));
  ShowValue();
}

// Writes the stored value, not the page, so the caller has to store the current layout first, as
// SaveToFile does. The cell is rebuilt from the raw bytes as in CheckedMapPacket, with the header
// copied over and the size compared afterwards.
void TDMap::SaveFile(const std::string& file_name) {
  TAtomExternal* external = ValueExternal();
  if (external == nullptr || external->Size() < 4) RaiseError("Схема пуста");
  TCellHolder cell(CellCreate(0, nullptr, external->Size() - 4));
  std::memcpy(cell.get(), external->Data(), static_cast<size_t>(external->Size()));
  if (CellSize(cell.get()) != external->Size()) RaiseError("Несовпадение размера данных");
  CellSaveToFile(cell.get(), file_name);
}

void TDMap::LoadFromFile() {
  TOpenDialog dialog;
  dialog.Title = "Открытие схемы из файла";
  dialog.FileName = LastFileName;
  dialog.Filter = kLayoutFilter;
  dialog.Options = kOpenFileMustExist | kOpenEnableSizing;
  if (!dialog.Execute()) return;
  // The name is remembered once the dialog is accepted, so cancelling keeps the earlier one.
  // Loading and saving share it.
  LastFileName = dialog.FileName;
  LoadFile(dialog.FileName);
}

void TDMap::SaveToFile() {
  // SaveFile takes its data from the value, so the page is stored there first. This happens before
  // the dialog, so the value is updated even if the user cancels.
  SaveState();
  TSaveDialog dialog;
  dialog.Title = "Сохранение схемы в файл";
  dialog.FileName = LastFileName;
  dialog.Filter = kLayoutFilter;
  if (!dialog.Execute()) return;
  std::string name = dialog.FileName;
  // The extension is added only when there is none: plan becomes plan.qxs, while plan.txt keeps
  // its name.
  if (std::filesystem::path(name).extension().empty()) name += ".qxs";
  LastFileName = name;
  SaveFile(name);
}

// Registers the field with the entity classes and the editable fields, and the type plugin by name
// with a factory that builds a new instance on each call. The call to MapLog creates the log at
// this point.
void DPMapInitialize() {
  MapLog();
  EntityClasses()->RegisterClass(TDMap::StaticClass());
  RegisterEditableFieldClass<TDMap>();
  RegisterTypePlugin("TMapTypePlugin",
                     [] { return std::unique_ptr<TCustomTypePlugin>(std::make_unique<TMapTypePlugin>()); });
}

}  // namespace qx
