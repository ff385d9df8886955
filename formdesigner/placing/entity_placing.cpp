/*
 * Places object-model attributes as entities on a form, a report page or a text report.
 * PlaceExecute finds a data source for the selected entity, runs the wizard, picks a view for an
 * attribute, lets the view build the entity and hands that to a placer. ApplicableViews filters
 * views by the value shape from AttrValueInfo and by the target's design and container kind. Field
 * views bind straight to the chosen source, while panels, grids, report tables and text lists go
 * through PlaceListEntity and get a source of their own linked to it. The action mapper reaches
 * the plug-in through the global pointer that its constructor sets.
 */
#include "formdesigner/placing/entity_placing.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/core/desktop.h"
#include "controls/dialogs/layout_builder.h"
#include "engine/functionals/outgoing_base.h"
#include "formdesigner/placing/entity_prop_dialog.h"
#include "formdesigner/placing/place_wizard.h"
#include "forms/core/entity_placer.h"
#include "forms/design/decorations.h"
#include "forms/design/grid.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/data_field.h"
#include "forms/fields/ref_fields.h"
#include "foundation/cells/errors.h"
#include "metaedit/persist/entity_captions.h"
#include "model/atoms/atoms_path.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "model/values/values.h"
#include "controls/dialogs/message_box.h"
#include "reports/graphic/report_entities.h"
#include "reports/text/text_list.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/data_source.h"

namespace qx {

// These arrays have external linkage because the header declares them extern; a const array at
// namespace scope would otherwise be private to this unit.
const char kNoDataSourceError[] = "Нет источника данных";
const char kNoFittingViewError[] = "Не удалось найти поле ввода/вывода подходящего типа";
const char kElementOfNonArrayError[] = "IDE <> 0 and Struct <> vsArray";
// Spelt as the designers have always seen them.
const char kPanelOutFuncRefusal[] = "Создание панели с поддержкой функии выхода пока не поддерживается";
const char kGridOutFuncRefusal[] = "Создание таблицы с поддержкой функии выхода пока не поддерживается";

namespace {

// Set by the plug-in's constructor and cleared by its destructor. If a second plug-in is made, the
// later one takes the place.
TDesignOMEntityPlugin* g_placing_plugin = nullptr;

// Form designer, report page, text report.
constexpr uint8_t kPlacingKinds = 1u << 2 | 1u << 3 | 1u << 4;
// Top bit of an attribute's Physic byte, set for an array. It lies outside the bits that
// IsMultiValued reads.
constexpr uint8_t kArrayBit = 0x80;
constexpr int32_t kReportTableHeight = 150;
constexpr int32_t kReportPanelHeight = 50;

// Bits 4-6 of a value representation: 1 or 2 is a list.
bool IsMultiValued(const TFieldValueInfo& info) {
  // The shift is done before the mask. 0x25 gives 0x25 >> 4 = 2 and 2 & 7 = 2, a list; 0x80 gives
  // 8 & 7 = 0, so the array bit alone does not make a list.
  const int kind = info.Physic >> 4 & 7;
  return kind == 1 || kind == 2;
}

// The design kind must match exactly, while either of the two container kinds will do. With (2, 1,
// 2) a target of design kind 2 and container kind 2 passes, and one of container kind 3 fails. A
// nil target fails before it is asked for its kind.
bool PlaceableIn(TCustomScenarioEntity* target, int design_kind, int kind_a, int kind_b) {
  if (target == nullptr || TCustomScenarioEntity::GetEntityDesignKind(target) != design_kind) return false;
  const int kind = target->GetContainerKind();
  return kind == kind_a || kind == kind_b;
}

// The entity of cls made with the parent as owner and made its child, in the parent's session.
TScenarioEntity* NewChild(TClass cls, TScenarioEntity* parent) {
  auto* entity = static_cast<TScenarioEntity*>(TCustomScenarioEntity::CreateEntity(cls, parent));
  // The holder keeps the entity while parent and session are set, so an exception in either call
  // leaves nothing behind. After release() the caller has to free the entity if a later step
  // fails.
  TEntityHolder held(entity);
  entity->SetParentEntity(parent);
  entity->SetSession(parent->GetSession());
  held.release();
  return entity;
}

// The class an own source of a placed attribute shows: the refined class, else the attribute's
// value type.
std::unique_ptr<TOMTypeAddr> SourceClassOf(const TPlaceAttrParams& params) {
  // The refined class wins even when the attribute has a value type. The address is cloned because
  // the caller takes ownership of the result. The result is nil when there is no refined class and
  // the attribute is unknown or has no value type.
  if (params.RefinedClass != nullptr) return params.RefinedClass->Address()->Clone();
  TOMAttr* attr = params.AttrAddr != nullptr ? OMGlobal()->AttrByAddr(*params.AttrAddr) : nullptr;
  if (attr == nullptr || attr->ValueType == nullptr) return nullptr;
  return attr->ValueType->Address()->Clone();
}

// The source's class, list flag and static link to the placing's source through the attribute.
void SetUpOwnSource(TCustomDataSource& source, const TPlaceAttrParams& params, bool is_list) {
  source.SetClassAddr(SourceClassOf(params));
  source.SetIsList(is_list);
  // The class and the list flag are already in place when the link is made.
  source.AddLink(params.DataSource, params.AttrAddr, true);
}

// A list entity over an own source made by source_owner (nil: the entity itself): made, set up by
// make_visual, given its source. A failure frees the entity and the source.
template <class TSetUp>
TScenarioEntity* PlaceListEntity(TClass cls, const TPlaceAttrParams& params, bool is_list, bool visual_first,
                                 TSetUp set_up) {
  TScenarioEntity* entity = NewChild(cls, params.Parent);
  TCustomDataSource* source = nullptr;
  try {
    // visual_first chooses whether the entity is activated before or after it gets its source: the
    // report table and the text list pass true, the panel and the grid false. Either way set_up
    // runs last, on an activated entity with its source set.
    if (visual_first) entity->Activate();
    // A grid asks its directory owner to make the source, and falls back to itself if it has none.
    // The classes are compared for identity, so a class derived from TDGrid would make its source
    // itself.
    TCustomScenarioEntity* owner = cls == TDGrid::StaticClass() ? entity->GetDirectoryOwner() : entity;
    if (owner == nullptr) owner = entity;
    source = owner->AddDataSource(true);
    if (source == nullptr) RaiseError(kNoDataSourceError);
    SetUpOwnSource(*source, params, is_list);
    entity->SetDataSource(source);
    if (!visual_first) entity->Activate();
    set_up(entity);
  } catch (...) {
    // The grid's source belongs to its directory owner: it goes with the grid.
    TCustomScenarioEntity::FreeEntity(entity);
    delete source;
    throw;
  }
  return entity;
}

// The list is built on first use, so a unit that registers during start-up does not depend on the
// initialization order of this one. Entries keep their registration order, which is the order
// NewPlacedAttrPart tries them in.
std::vector<std::pair<std::string, TClass>>& PlacedAttrParts() {
  static std::vector<std::pair<std::string, TClass>> parts;
  return parts;
}

// The value source of the class registered for the attribute's value type, else a TDPAttr.
std::unique_ptr<TDPAttr> NewPlacedAttrPart(TOMAttr* attr) {
  // A nil attribute, value type or model is no error here: the search is skipped and the plain
  // TDPAttr at the end is returned.
  TType* type = attr != nullptr && attr->ValueType != nullptr ? attr->ValueType->Decl : nullptr;
  if (type != nullptr && MDecl() != nullptr)
    for (const auto& [guid, part_class] : PlacedAttrParts()) {
      TType* registered = MDecl()->Types->FindByGUID(guid);
      // The GUID is looked up in the current model at each call, so an entry whose type the model
      // lacks is passed over. ISA also accepts types below the registered one, and the first
      // usable match ends the search: a part registered for a base type hides one registered later
      // for a type below it.
      if (registered == nullptr || !type->ISA(registered)) continue;
      std::unique_ptr<TCustomDataPart> part = TCustomDataPart::CreateOfClass(part_class);
      // A created part that is no TDPAttr is destroyed with its pointer and the search goes on.
      // Otherwise release() moves ownership to the returned pointer, and the test just made is
      // what allows the static_cast.
      if (dynamic_cast<TDPAttr*>(part.get()) != nullptr) return std::unique_ptr<TDPAttr>(static_cast<TDPAttr*>(part.release()));
    }
  return std::make_unique<TDPAttr>(nullptr);
}

// False for a nil type, without a model, and in a model that has no date type, so the caller needs
// no checks of its own.
bool IsDateType(TType* type) {
  TType* date = type != nullptr && MDecl() != nullptr ? MDecl()->Types->DateType() : nullptr;
  return date != nullptr && type->ISA(date);
}

}  // namespace

void RegisterPlacedAttrPart(const std::string& type_guid, TClass part_class) {
  for (auto& [guid, registered] : PlacedAttrParts())
    if (guid == type_guid) {
      // Replacing the class in place keeps the entry's position, so a repeated registration does
      // not change which of two matching types is tried first.
      registered = part_class;
      return;
    }
  PlacedAttrParts().emplace_back(type_guid, part_class);
}

// --- TDFView ---

void TDFView::GetCaption(std::string& text) { TEditableDataFieldCustom::FieldKindCaptionOf(field_class_, text); }

void TDFView::GetImageName(std::string& text) { TEditableDataFieldCustom::FieldIconNameOf(field_class_, text); }

// No field exists yet when a view is being considered, just its class. The questions therefore go
// to static functions that take the class, and nothing has to be created to get an answer.
bool TDFView::AcceptsValue(const TFieldValueInfo& info) {
  return TEditableDataFieldCustom::AcceptsValueOf(field_class_, info);
}

bool TDFView::CanPlaceIn(TCustomScenarioEntity* target) {
  return TEditableDataFieldCustom::CanPlaceInOf(field_class_, target);
}

int32_t TDFView::GetPriority() { return TEditableDataFieldCustom::PlacePriorityOf(field_class_); }

// Binds the field to params.DataSource itself instead of making a source, and passes an outgoing
// functional on to the value source where the list kinds refuse it. AttrAddr must be set. The
// attribute it leads to may be nil; the field then gets a plain TDPAttr.
TScenarioEntity* TDFView::CreateEntity(const TPlaceAttrParams& params) {
  auto* field = static_cast<TEditableDataFieldCustom*>(NewChild(field_class_, params.Parent));
  // Covers the steps up to and including Activate(): an error in one of them frees the field. The
  // value source has its own owner until it is moved into the field.
  TEntityHolder held(field);
  TOMAttr* attr = OMGlobal()->AttrByAddr(*params.AttrAddr);
  std::unique_ptr<TDPAttr> part = NewPlacedAttrPart(attr);
  part->SetAttrAddr(params.AttrAddr->Clone());
  // A value source without a "SelectDate" action is left as it is.
  if (attr != nullptr && attr->ValueType != nullptr && IsDateType(attr->ValueType->Decl))
    if (TDPAction* select_date = part->Action("SelectDate")) select_date->SetSelected(true);
  // Address, action and functional have to be set by now, because the next line moves the part
  // into the field and leaves this pointer empty.
  part->SetOutFunc(params.OutFunc);
  field->SetDataPart(std::move(part));
  // Fields other than reference buttons fail the cast and ignore the refined class.
  if (auto* ref = dynamic_cast<TDCustomRefButton*>(field); ref != nullptr && params.RefinedClass != nullptr)
    ref->SetSuccTypeAddr(params.RefinedClass->Address()->Clone());
  field->SetDataSource(params.DataSource);
  field->Activate();
  held.release();
  return field;
}

// --- the list kinds ---

bool TDFClassPanel::AcceptsValue(const TFieldValueInfo& info) { return info.AtomClass == TAtomDataAddr::Class(); }
bool TDFClassPanel::CanPlaceIn(TCustomScenarioEntity* target) { return PlaceableIn(target, 2, 1, 2); }

TScenarioEntity* TDFClassPanel::CreateEntity(const TPlaceAttrParams& params) {
  // Refused before anything is created, so there is nothing to undo.
  if (params.OutFunc != 0) RaiseError(kPanelOutFuncRefusal);
  TOMAttr* attr = params.AttrAddr != nullptr ? OMGlobal()->AttrByAddr(*params.AttrAddr) : nullptr;
  // An attribute that cannot be found counts as not backward, and its panel then gets a source
  // that is not a list.
  const bool backward = attr != nullptr && attr->IsBackward();
  return PlaceListEntity(TDecorPanel::StaticClass(), params, backward, false, [](TScenarioEntity*) {});
}

// Looks at the shape alone, so a list of numbers and a list of references are treated alike.
// Values without an atom class are dropped earlier, in ApplicableViews.
bool TDFGrid::AcceptsValue(const TFieldValueInfo& info) { return IsMultiValued(info); }
bool TDFGrid::CanPlaceIn(TCustomScenarioEntity* target) { return PlaceableIn(target, 2, 1, 2); }

TScenarioEntity* TDFGrid::CreateEntity(const TPlaceAttrParams& params) {
  if (params.OutFunc != 0) RaiseError(kGridOutFuncRefusal);
  // The first flag makes the source a list, in keeping with AcceptsValue, which takes nothing
  // else. The second puts activation off until the source is set.
  return PlaceListEntity(TDGrid::StaticClass(), params, true, false, [](TScenarioEntity*) {});
}

bool TDFReportGrid::AcceptsValue(const TFieldValueInfo& info) { return IsMultiValued(info); }
bool TDFReportGrid::CanPlaceIn(TCustomScenarioEntity* target) { return PlaceableIn(target, 3, 2, 3); }

TScenarioEntity* TDFReportGrid::CreateEntity(const TPlaceAttrParams& params) {
  if (params.OutFunc != 0) RaiseError(kGridOutFuncRefusal);
  auto set_height = [](TReportItem* item, int32_t height) {
    TRect r = item->Item()->BoundsRect();
    // Moves the bottom edge and keeps the other three: a table with Top 40 ends at 40 + 150 = 190.
    r.Bottom = r.Top + height;
    item->Item()->SetBoundsRect(r);
  };
  // The table is already activated and bound when this runs. Its panels are added in the order
  // header, line, footer, and their 3 * 50 fill the table's height of 150. Capturing by reference
  // works because PlaceListEntity calls the function before it returns.
  return PlaceListEntity(TReportTable::StaticClass(), params, true, true, [&](TScenarioEntity* entity) {
    auto* table = static_cast<TReportTable*>(entity);
    set_height(table, kReportTableHeight);
    for (TReportPanelType type : {rptHeader, rptLine, rptFooter}) set_height(table->AddPanel(type), kReportPanelHeight);
  });
}

bool TDFRepTextVertTable::AcceptsValue(const TFieldValueInfo& info) { return IsMultiValued(info); }
bool TDFRepTextVertTable::CanPlaceIn(TCustomScenarioEntity* target) { return PlaceableIn(target, 4, 2, 3); }

TScenarioEntity* TDFRepTextVertTable::CreateEntity(const TPlaceAttrParams& params) {
  if (params.OutFunc != 0) RaiseError(kGridOutFuncRefusal);
  return PlaceListEntity(TRepTextList::StaticClass(), params, true, true, [](TScenarioEntity*) {});
}

// --- choosing views ---

TFieldValueInfo AttrValueInfo(TOMAttr* attr, int32_t element_index, int32_t out_func) {
  TFieldValueInfo info;
  // The empty info has a nil AtomClass, which ApplicableViews answers with an empty list.
  if (attr == nullptr) return info;
  // A relation is a data address whatever its value type says, and that is the class TDFClassPanel
  // tests for.
  TAtomClass atom_class = nullptr;
  if (attr->IsRelation())
    atom_class = TAtomDataAddr::Class();
  else if (attr->ValueType != nullptr)
    atom_class = ValueEngine().AtomClassOf(attr->ValueType->Decl->IDT);
  uint8_t physic = attr->Decl->Physic;
  if (element_index != 0) {
    if ((physic & kArrayBit) == 0) RaiseError(kElementOfNonArrayError);
    // Clears the top bit and keeps the rest, so 0x83 becomes 0x03. The cast is needed because &
    // works on int.
    physic = static_cast<uint8_t>(physic & ~kArrayBit);
  }
  if (out_func != 0) {
    // The functional decides both class and shape, so its answers replace what was worked out
    // above. If the index yields no outgoing functional or one without a result type, the atom
    // class becomes nil and no view will apply.
    std::unique_ptr<TFunctional> func = FuncManager().CreateFunc(fkOutgoing, out_func, 0, attr->Decl);
    const auto* outgoing = dynamic_cast<const TOutgoingFunc*>(func.get());
    TType* result = outgoing != nullptr ? outgoing->ResultType() : nullptr;
    atom_class = result != nullptr ? ValueEngine().AtomClassOf(result->IDT) : nullptr;
    if (outgoing != nullptr) physic = OutFuncFlagsToReadOptions(outgoing->ResultShapes());
  }
  info.Physic = physic;
  info.AtomClass = atom_class;
  // Stays the attribute's own type even with a functional, whose effect shows in AtomClass and
  // Physic.
  info.ValueType = attr->ValueType != nullptr ? attr->ValueType->Decl : nullptr;
  return info;
}

// The front of the result is the preferred view, which PlaceExecute relies on when several
// attributes are placed. Views listed with priorities 2, 1, 2 come back as second, first, third.
// The pointers are valid as long as views lives.
std::vector<TPlaceAttrView*> ApplicableViews(const TPlaceViews& views, TOMAttr* attr, int32_t element_index,
                                             TCustomScenarioEntity* target, int32_t out_func) {
  std::vector<TPlaceAttrView*> result;
  const TFieldValueInfo info = AttrValueInfo(attr, element_index, out_func);
  if (info.AtomClass == nullptr) return result;
  for (const std::unique_ptr<TPlaceAttrView>& view : views)
    if (view->AcceptsValue(info) && view->CanPlaceIn(target)) result.push_back(view.get());
  // Stable: views of one priority stay in the order they were listed.
  std::stable_sort(result.begin(), result.end(),
                   [](TPlaceAttrView* a, TPlaceAttrView* b) { return a->GetPriority() < b->GetPriority(); });
  return result;
}

TPlaceViews StandardPlaceViews() {
  TPlaceViews views;
  // The order of this list settles ties in priority, so a field of priority 2 comes before the
  // class panel. Without a registry the list holds just the four kinds added below.
  if (TClassList* registry = EditableFieldClasses())
    for (int i = 0; i < registry->Count(); ++i) views.push_back(std::make_unique<TDFView>(registry->GetClass(i)));
  views.push_back(std::make_unique<TDFClassPanel>());
  views.push_back(std::make_unique<TDFGrid>());
  views.push_back(std::make_unique<TDFReportGrid>());
  views.push_back(std::make_unique<TDFRepTextVertTable>());
  return views;
}

// --- TDesignOMEntityPlugin ---

TDesignOMEntityPlugin::TDesignOMEntityPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Компоненты объектной модели");
  Description = "Предоставляет набор компонентов объектной модели, таких какатрибуты, ссылки, классовые панели";
  Category = "Дизайн";
  ImageName = "classes";
  // The callbacks capture this, so the actions must not fire once the plug-in is gone. The list of
  // new entities that PlaceExecute returns is dropped here; it serves direct callers.
  place_action_ = TDesignAction::CreateAction(
      this, 0, [this](TObject*) { PlaceExecute(); }, "place", "Разместить сущность", "Разместить сущность",
      "PlaceAction", kPlacingKinds);
  se_props_action_ = TDesignAction::CreateAction(
      this, 0, [this](TObject*) { SEPropsExecute(); }, "field_props", "Свойства сущности", "Свойства сущности",
      "SEPropsAction", kPlacingKinds);
  // Both functions are called without a test, so a replacement must be callable: an empty
  // std::function throws.
  RunWizard = [](TOMDesignPlaceEntityDialog& wizard) { return wizard.Execute(); };
  RunPropDialog = [](TSEPropDialog& dialog) { return dialog.Execute(); };
  g_placing_plugin = this;
}

TDesignOMEntityPlugin::~TDesignOMEntityPlugin() {
  Destroying();
  // Compared first, so that destroying an older plug-in does not drop a newer one.
  if (g_placing_plugin == this) g_placing_plugin = nullptr;
}

TDesignOMEntityPlugin* TDesignOMEntityPlugin::Current() { return g_placing_plugin; }

void TDesignOMEntityPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  // A session of another class gets no actions.
  if (auto* session = dynamic_cast<TClientSession*>(Application()->Session()))
    session->AddActions({place_action_, se_props_action_});
}

// Nothing is marked or created until the wizard has been confirmed. Attributes are then placed one
// at a time, and an error in a later one leaves those already placed where they are.
std::vector<TScenarioEntity*> TDesignOMEntityPlugin::PlaceExecute() {
  std::vector<TScenarioEntity*> placed;
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  TScenarioEntity* target = session != nullptr ? session->Selection()->Current() : nullptr;
  if (target == nullptr) return placed;
  // The screen point positions the wizard on the desktop; the inner point is where the layout of
  // the new entities starts.
  const TPoint screen_point = session->Selection()->ClickPosition1;
  const TPoint inner_point = session->Selection()->ClickPosition2;
  // The target's source or its nearest ancestor's, else the first of its own list.
  TCustomDataSource* source = nullptr;
  for (TCustomScenarioEntity* e = target; e != nullptr && source == nullptr; e = e->Parent()) source = e->DataSource();
  if (source == nullptr) {
    std::unique_ptr<TDSList> own = target->GetDataSources(true);
    if (own->Count() > 0) source = own->GetSource(0);
  }
  if (source == nullptr) RaiseError(kNoDataSourceError);

  std::unique_ptr<TOMDesignPlaceEntityDialog> wizard;
  {
    // The block ends the layout scope once the dialog is built, so it does not reach over the
    // modal run below.
    TLayoutScope scope;
    wizard = std::make_unique<TOMDesignPlaceEntityDialog>(nullptr);
  }
  TWinControl* desktop = session->DesktopPanel() != nullptr ? static_cast<TWinControl*>(session->DesktopPanel()) : MainWindow();
  wizard->SetParent(desktop);
  // Without a desktop there is nothing to convert the point against, and the wizard keeps its own
  // bounds.
  if (desktop != nullptr) {
    const TPoint at = desktop->ScreenToClient(screen_point);
    wizard->SetBounds(at.X, at.Y, wizard->Width(), wizard->Height());
  }
  wizard->SetPosition(4);
  wizard->SetDSList(target->GetDataSources(false));
  wizard->DataSource = source;
  wizard->TargetEntity = target;
  // The wizard owns the views and ChosenView is one of them, so the wizard has to live until the
  // last entity is made.
  wizard->Views = StandardPlaceViews();
  if (!RunWizard(*wizard)) return placed;

  // Comes after the confirmation, so cancelling marks nothing, and before the first entity is
  // added.
  session->MarkChange(target, "Размещение сущности");
  TEntityPlacer placer;
  placer.X = inner_point.X;
  placer.Y = inner_point.Y;
  placer.PlatformEntity = target;
  // This vector owns the addresses for the whole loop; params.AttrAddr just borrows one at a time.
  std::vector<std::unique_ptr<TOMAttrAddr>> addrs = wizard->GetSelectedAddrs();
  TPlaceAttrParams params;
  params.DataSource = wizard->DataSource;
  params.Parent = target;
  params.RefinedClass = wizard->GetRefinedClass();
  params.OutFunc = wizard->OutFunc;
  for (const std::unique_ptr<TOMAttrAddr>& addr : addrs) {
    TPlaceAttrView* view = nullptr;
    // The view chosen in the wizard counts for a single attribute. With several, each gets the
    // front view of its own list, so one may become a field and the next a grid.
    if (addrs.size() == 1) {
      view = wizard->ChosenView;
    } else {
      std::vector<TPlaceAttrView*> views =
          ApplicableViews(wizard->Views, OMGlobal()->AttrByAddr(*addr), addr->Elem, target, 0);
      if (!views.empty()) view = views.front();
    }
    if (view == nullptr) RaiseError(kNoFittingViewError);
    params.AttrAddr = addr.get();
    TScenarioEntity* entity = view->CreateEntity(params);
    // CreateEntity cleans up after its own errors, but once it has returned, a failure in layout
    // or display must free the entity here. The last entity placed before it gets the focus, and
    // the error goes on to the caller.
    try {
      placer.Place(entity);
      entity->ShowVisual();
    } catch (...) {
      TCustomScenarioEntity::FreeEntity(entity);
      if (!placed.empty()) placed.back()->FocusVisual();
      throw;
    }
    placed.push_back(entity);
  }
  if (!placed.empty()) placed.back()->FocusVisual();
  return placed;
}

void TDesignOMEntityPlugin::SEPropsExecute() {
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  TScenarioEntity* entity = session != nullptr ? session->Selection()->Current() : nullptr;
  if (entity == nullptr) return;
  // The mark is set before the dialog opens, so it precedes whatever the pages write to the
  // entity.
  session->MarkChange(entity, "Свойства сущности");
  std::unique_ptr<TSEPropDialog> dialog;
  {
    TLayoutScope scope;
    dialog = std::make_unique<TSEPropDialog>(nullptr);
  }
  TWinControl* desktop = session->DesktopPanel() != nullptr ? static_cast<TWinControl*>(session->DesktopPanel()) : MainWindow();
  dialog->SetParent(desktop);
  dialog->SetTarget(entity->GetVisual());
  // This call builds the dialog's pages, so it has to come before the dialog runs.
  dialog->SetEntity(entity);
  if (RunPropDialog(*dialog)) entity->UpdateView();
}

// --- TDOMEActionMapper ---

void TDOMEActionMapper::MapActions() {
  TCustomActionMapper::MapActions();
  TDesignOMEntityPlugin* plugin = TDesignOMEntityPlugin::Current();
  TScenarioSelection* selection = Session != nullptr ? Session->Selection() : nullptr;
  TScenarioEntity* entity = selection != nullptr ? selection->Current() : nullptr;
  if (plugin == nullptr || entity == nullptr) return;
  const int place_kind = entity->GetContainerKind();
  // Container kind 0 rules placing out, and so does an empty source list, since PlaceExecute
  // cannot work without a source.
  if (place_kind != 0 && entity->GetDataSources(false)->Count() > 0) OfferAction(plugin->PlaceAction());
  if (!TScenarioEntity::PropPanelsOf(entity)->empty()) OfferAction(plugin->SEPropsAction());
  // Independent of the test for placing: a container of kind 1 or 2 is offered the decoration
  // panel even when it has no data sources, provided the decorations plug-in exists.
  if (place_kind == 1 || place_kind == 2)
    if (TDecorEntityPlugin* decorations = TDecorEntityPlugin::Current()) OfferAction(decorations->CreatePanelAction());
}

// --- the unit ---

void EntityPlacingInitialize() {
  // The mapper asks for the plug-in each time it maps actions, so it copes with being registered
  // before an instance exists.
  RegisterPluginClass<TDesignOMEntityPlugin>();
  ActionMapperClasses()->RegisterClasses({TDOMEActionMapper::StaticClass()});
}

}  // namespace qx
