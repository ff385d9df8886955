/*
 * Implements the commands of the scheme editor and the registry that lists them. The editor's
 * parameters carry the root element, the selection, the store and the manager: CanExecute judges
 * the selection, and Execute relies on that judgement when it casts or reads the selected element.
 * Most commands that add to the scheme ask a dialog or a file chooser first, then have the manager
 * create an element, note it as placed and hand it over to the tree. Saving and loading share
 * helpers that keep the store's folder and the root's text in step. Commands that edit the model
 * itself first demand a designer session.
 */
#include "modeldesigner/schemes/scheme_actions.h"

#include "controls/core/desktop.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/form_entity.h"
#include "forms/core/tree_managers.h"
#include "foundation/cells/errors.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/persist/entity_captions.h"
#include "model/atoms/value_cells.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/forms/form_decls.h"
#include "model/om/om_addresses.h"
#include "model/om/om_forms.h"
#include "modeldesigner/constructor/construct_entities.h"
#include "modeldesigner/constructor/dp_constructor.h"
#include "modeldesigner/dialogs/attr_dialogs.h"
#include "modeldesigner/dialogs/class_dialogs.h"
#include "modeldesigner/dialogs/dialog_support.h"
#include "modeldesigner/schemes/scheme_store.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/ui/file_dialogs.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"

namespace qx {

namespace {

// The standard class type: what "Создать класс" derives from.
constexpr int32_t kStandardClassIDT = 31;

// Built on first use, so registration does not depend on the initialization order of other static
// objects. It owns the actions.
std::vector<std::unique_ptr<TQxschAction>>& Registry() {
  static std::vector<std::unique_ptr<TQxschAction>> actions;
  return actions;
}

bool OneOfKind(const TQxschActionParams& params, uint8_t kind) {
  if (params.SelectedCount() != 1) return false;
  TQXSchemeElementCustom* element = params.FirstSelected();
  return element != nullptr && element->Kind() == kind;
}

bool OneClass(const TQxschActionParams& params) { return OneOfKind(params, skClass); }

// At most one element selected, and no scheme reference.
bool AtMostOneButReference(const TQxschActionParams& params) {
  if (params.SelectedCount() > 1) return false;
  TQXSchemeElementCustom* element = params.FirstSelected();
  return element == nullptr || element->Kind() != skSchemeRef;
}

// Answers 0 for no element and for an element whose entity is not a class, so callers get a number
// in every case.
int32_t ClassIdOf(const TQXSchemeElementCustom* element) {
  const auto* entity = element == nullptr ? nullptr : dynamic_cast<const TQXSchemeEntityClass*>(element->Entity());
  return entity == nullptr ? 0 : entity->ClassId;
}

TWinControl* DialogParent() { return SchemesWindowParent(); }

// The dialog has no owning component: the returned pointer alone frees it, which suits dialogs
// that are run to their end inside one Execute. A dialog that outlives the call needs an owner
// instead, as in TQxschActionAttrPropperties.
template <class D>
std::unique_ptr<D> NewDialog() {
  std::unique_ptr<D> dialog;
  {
    TLayoutScope scope;
    dialog = std::make_unique<D>(nullptr);
  }
  dialog->SetParent(DialogParent());
  return dialog;
}

// The model changes only in a designer's session, whatever way the window was reached.
void RequireDesigner() {
  // Having no session is refused just like a session without designer rights. Raising, rather than
  // returning, stops the calling action before it opens a dialog.
  TClientSession* session = CurrentClientSession();
  if (session == nullptr || !session->IsDesigner()) RaiseError("Изменять модель может только разработчик");
}

// A scheme file chosen to open; false when the user cancelled.
bool ChooseSchemeFile(std::string& file_name) {
  TOpenDialog dialog;
  dialog.Filter = kSchemeFileFilter;
  if (!dialog.Execute()) return false;
  file_name = dialog.FileName;
  return true;
}

// "/data/schemes//" becomes "/data/schemes", while the root folder "/" is kept because the loop
// stops at one character.
std::string WithoutTrailingSeparator(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The attribute addresses chosen in the place dialog over the class, at the scenario selection's
// point; false when the user cancelled.
struct TChosenAttr {
  int32_t IDA = 0;
  int32_t Elem = 0;
};
bool ChoosePlacedAttrs(int32_t class_id, std::vector<TChosenAttr>& chosen) {
  TClientSession* session = CurrentClientSession();
  // The dialog receives a pointer to the analyzer's address list, so the analyzer is declared
  // first and is destroyed after the dialog.
  TPlaceAnalyzer analyzer(session != nullptr ? session->Selection()->Current() : nullptr);
  auto dialog = NewDialog<TOMPlaceEntityDialog>();
  dialog->SetTypeAddr(TOMTypeAddr::CreateFor(class_id));
  dialog->SetClassMode(true);
  dialog->SetPlacedAddrs(&analyzer.PlacedAddrs());
  if (session != nullptr && dialog->Parent() != nullptr) {
    // The click position is in screen coordinates, while bounds are relative to the parent, so it
    // is converted first. Without a session or a parent the dialog keeps its own bounds.
    const TPoint at = dialog->Parent()->ScreenToClient(session->Selection()->ClickPosition1);
    dialog->SetBounds(at.X, at.Y, dialog->Width(), dialog->Height());
  }
  dialog->SetPosition(4);
  if (!RunDesignerDialog(*dialog)) return false;
  const TValueList& addrs = dialog->GetSelectedAddrs();
  // Selected addresses that are not attribute addresses are passed over, so the result may be
  // empty even after the user agreed; callers then place nothing.
  for (int32_t i = 0; i < addrs.Count(); ++i)
    if (const auto* addr = dynamic_cast<const TOMAttrAddr*>(addrs.Items(i))) chosen.push_back({addr->IDA, addr->Elem});
  return true;
}

}  // namespace

// Nil both without an application and when its session is not a client session. Callers have to
// test the answer.
TClientSession* CurrentClientSession() {
  TClientApplication* app = ClientApplication();
  return app == nullptr ? nullptr : dynamic_cast<TClientSession*>(app->GetSession());
}

// Windows open inside the start entity's visual when there is one. With no session, no start
// entity or no window control as its visual, the main window is the parent.
TWinControl* SchemesWindowParent() {
  TClientSession* session = CurrentClientSession();
  TScenarioEntity* desktop = session == nullptr ? nullptr : session->StartEntity();
  auto* visual = desktop == nullptr ? nullptr : dynamic_cast<TWinControl*>(desktop->GetVisual());
  return visual != nullptr ? visual : MainWindow();
}

// --- parameters and registry ---

TQXSchemeElementCustom* TQxschActionParams::SelectedElement(int32_t index) const {
  // Selection indexes start at 1. The element is searched by id on each call, so callers must
  // expect nil for an id that the tree no longer has.
  return Root == nullptr ? nullptr : Root->FindById(Selection->Id(index));
}

TQXSchemeElementCustom* TQxschActionParams::PlacedElement(int32_t index) const {
  return Root == nullptr ? nullptr : Root->FindById(Placed.Id(index));
}

// Each selected element counts itself and its descendants: a class box with 3 descendants gives 4.
// An id that finds no element adds nothing.
int32_t TQxschActionParams::DeleteCount() const {
  int32_t count = 0;
  for (int32_t i = 1; i <= SelectedCount(); ++i)
    if (const TQXSchemeElementCustom* element = SelectedElement(i)) count += 1 + element->DescendantCount();
  return count;
}

// The registry name comes from the action's class name, and RegisterSchemeActions recognizes an
// earlier registration by it. Registration order fixes the index by which GetSchemeAction finds
// the action.
void RegisterSchemeAction(std::unique_ptr<TQxschAction> action, const std::string& caption, const std::string& group) {
  action->Name = action->ClassName();
  action->Caption = caption;
  action->Group = group;
  Registry().push_back(std::move(action));
}

// Destroys the actions, so pointers obtained from GetSchemeAction must not be used afterwards.
// RegisterSchemeActions can then fill the registry again.
void ClearSchemeActions() { Registry().clear(); }

int32_t SchemeActionCount() { return static_cast<int32_t>(Registry().size()); }

// The index runs from 1 to SchemeActionCount: 1 answers the vector's entry 0, and 0 or count + 1
// raises the list index error. The registry keeps ownership of the answer.
TQxschAction* GetSchemeAction(int32_t index) {
  if (index < 1 || index > SchemeActionCount()) RaiseListIndexError(index);
  return Registry()[static_cast<size_t>(index - 1)].get();
}

// --- shared steps ---

void TQxschActionSaveCustom::PutClassElement(TQxschActionParams& params, int32_t class_id) {
  std::unique_ptr<TQXSchemeElementCustom> element = params.Manager->NewClassElement(class_id);
  // The element is noted while this pointer still holds it; the next line moves it into the tree
  // and leaves the pointer empty.
  params.AddPlaced(*element);
  params.Manager->PlaceElement(*params.Root, std::move(element), nullptr);
}

void TQxschActionSaveCustom::PutAttrElement(TQxschActionParams& params, int32_t class_id, int32_t attr_id) {
  std::unique_ptr<TQXSchemeElementCustom> element = params.Manager->NewAttrElement(class_id, attr_id);
  params.AddPlaced(*element);
  // The selected element goes along as the one to place under; for an attribute this is the class
  // box that CanExecute required.
  params.Manager->PlaceElement(*params.Root, std::move(element), params.FirstSelected());
}

// A path "/data/a/plan" sets the store's folder to "/data/a" and saves "plan.qxs". A bare name
// leaves the folder as it is, and a name that already has an extension keeps it.
void TQxschActionSaveCustom::SaveSchemeAs(TQxschActionParams& params, const std::string& file_name) {
  std::string name = file_name;
  const std::string folder = ExtractFilePath(file_name);
  if (!folder.empty()) {
    params.Store->SetFolder(WithoutTrailingSeparator(folder));
    name = ExtractFileName(file_name);
  }
  // An empty name stays empty: the save refuses it ("Имя не назначено") rather than writing ".qxs".
  if (!name.empty() && ExtractFileExt(name).empty()) name += ".qxs";
  // The root is renamed before it is written, so the saved scheme and the open document carry the
  // same name.
  params.Root->SetText(name);
  std::unique_ptr<TContainerIndexKeeper> keeper = params.Store->NewKeeper();
  params.Root->SaveToKeeper(params.Store, *keeper);
}

void TQxschActionSaveCustom::LoadSchemeFile(TQxschActionParams& params, const std::string& name) {
  if (!params.Store->SchemeExists(name)) RaiseError("Нет такой схемы: " + name);
  std::unique_ptr<TContainerIndexKeeper> keeper = params.Store->LoadScheme(name);
  {
    // Read whole once aside: a damaged file raises before the document is touched.
    TQXSchemeElementCustom trial;
    // The same keeper is read twice, first into this throwaway element and then into the real
    // root. A file that raises, or whose root is no scheme, leaves the open document as it was.
    trial.LoadFromKeeper(params.Store, *keeper);
    if (!trial.IsScheme()) RaiseError("Повреждённый файл схемы: в корне не схема");
  }
  params.Root->LoadFromKeeper(params.Store, *keeper);
  // The name it was opened under, never the one the file holds: a later save writes this file.
  params.Root->SetText(ExtractFileName(name));
  params.SetReload();
}

// Places the two ends of one relation, begin under first and end under second. An attribute with a
// nonzero relation direction is replaced by its paired attribute, and the two boxes change places
// with it.
void TQxschActionSaveCustom::PutRelationPoints(TQxschActionParams& params, TQXSchemeElementCustom* first,
                                               TQXSchemeElementCustom* second, int32_t class_id, int32_t attr_id,
                                               int32_t elem_no) {
  if (TAttr* attr = SchemeAttrDecl(class_id, attr_id); attr != nullptr && TMetaConstructor::RelationDirection(attr) != 0) {
    std::swap(first, second);
    // Say attribute 7 of class 40 has a nonzero direction, value type 52 and paired attribute 3.
    // The relation is then recorded as class 52, attribute 3, and begins at the box that came in
    // as second. A missing value type or pair gives 0 for that number.
    TType* value_type = attr->ValueType();
    class_id = value_type != nullptr ? value_type->IDT : 0;
    attr_id = attr->PairedAttr != nullptr ? attr->PairedAttr->IDA : 0;
  }
  // NewRelationPoints returns the beginning and hands the other end back through this argument.
  // Both are noted before either is moved into the tree.
  std::unique_ptr<TQXSchemeElementCustom> end;
  std::unique_ptr<TQXSchemeElementCustom> begin = params.Manager->NewRelationPoints(class_id, attr_id, elem_no, end);
  params.AddPlaced(*begin);
  params.AddPlaced(*end);
  params.Manager->PlaceElement(*params.Root, std::move(begin), first);
  params.Manager->PlaceElement(*params.Root, std::move(end), second);
}

// --- the actions ---

bool TQxschActionPutClass::CanExecute(const TQxschActionParams& params) {
  return params.Root != nullptr && params.SelectedCount() == 0;
}

void TQxschActionPutClass::Execute(TQxschActionParams& params) {
  auto dialog = NewDialog<TQXTypeHierarchySelectDialog>();
  dialog->SetPosition(1);
  // The type tree is filled before the dialog runs, since the user picks from it.
  dialog->TreeManager()->Refill(nullptr);
  if (!RunDesignerDialog(*dialog)) return;
  // Agreeing without a selected type places nothing.
  if (const TOMTypeAddr* addr = dialog->GetSelectedTypeAddr()) TQxschActionSaveCustom::PutClassElement(params, addr->IDT);
}

bool TQxschActionSave::CanExecute(const TQxschActionParams&) { return true; }

// After a load the root's text is a bare file name, so this writes into the store's current
// folder.
void TQxschActionSave::Execute(TQxschActionParams& params) { SaveSchemeAs(params, params.Root->Text()); }

bool TQxschActionOpen::CanExecute(const TQxschActionParams&) { return true; }

void TQxschActionOpen::Execute(TQxschActionParams& params) {
  std::string file_name;
  if (!ChooseSchemeFile(file_name)) return;
  // The store moves to the chosen file's folder because loading leaves only the bare name in the
  // root. A later save finds the right place through the store.
  params.Store->SetFolder(WithoutTrailingSeparator(ExtractFilePath(file_name)));
  TQxschActionSaveCustom::LoadSchemeFile(params, file_name);
}

bool TQxschActionSaveAs::CanExecute(const TQxschActionParams& params) {
  return params.Root != nullptr && !params.Root->Text().empty();
}

void TQxschActionSaveAs::Execute(TQxschActionParams& params) {
  TSaveDialog dialog;
  dialog.Filter = kSchemeFileFilter;
  dialog.FileName = params.Root->Text();
  // The name may come back with a path; SaveSchemeAs splits it and moves the store to that folder.
  if (dialog.Execute()) SaveSchemeAs(params, dialog.FileName);
}

bool TQxschActionClassPropperties::CanExecute(const TQxschActionParams& params) { return OneClass(params); }

void TQxschActionClassPropperties::Execute(TQxschActionParams& params) {
  RequireDesigner();
  auto dialog = NewDialog<TOMClassPropsDialog>();
  dialog->SetTypeAddr(TOMTypeAddr::CreateFor(ClassIdOf(params.FirstSelected())));
  dialog->SetTarget(params.Target);
  dialog->SetPosition(5);
  RunDesignerDialog(*dialog);
}

bool TQxschActionClassConstructorForm::CanExecute(const TQxschActionParams& params) { return OneClass(params); }

void TQxschActionClassConstructorForm::Execute(TQxschActionParams& params) {
  std::unique_ptr<TOMTypeAddr> class_addr = TOMTypeAddr::CreateFor(ClassIdOf(params.FirstSelected()));
  // The class's constructor form is looked up while class_addr is still held here; the address is
  // moved into the load parameters further down.
  TOMForm* form = FindClassForm(*class_addr, ftConstruct, 0);
  if (form == nullptr) RaiseError("Форма не назначена и не найдено ни одной доступной у класса");
  // A form that is already open is brought forward instead of being loaded a second time.
  if (ActivateOpenForm(*form->Address())) return;
  TClientSession* session = CurrentClientSession();
  if (session == nullptr) return;
  TConstructLoadParams load;
  load.TypeAddr = std::move(class_addr);
  load.SetObjectAddr(form->Address()->Clone());
  // The start entity owns the loaded form when there is one, otherwise the session does. The
  // constructor plug-in creates its desktop under this owner.
  load.Owner = session->StartEntity() != nullptr ? static_cast<TComponent*>(session->StartEntity()) : session;
  load.Button = dynamic_cast<TComponent*>(params.Target);
  session->LoadForm(load);
}

bool TQxschActionPutAttr::CanExecute(const TQxschActionParams& params) { return OneClass(params); }

void TQxschActionPutAttr::Execute(TQxschActionParams& params) {
  const int32_t class_id = ClassIdOf(params.FirstSelected());
  std::vector<TChosenAttr> chosen;
  if (!ChoosePlacedAttrs(class_id, chosen)) return;
  // One element is placed for each chosen attribute, all under the same class box. The element
  // number of the choice is not used here, unlike in TQxschActionPutRelation.
  for (const TChosenAttr& attr : chosen) PutAttrElement(params, class_id, attr.IDA);
}

bool TQxschActionPutText::CanExecute(const TQxschActionParams& params) { return AtMostOneButReference(params); }

void TQxschActionPutText::Execute(TQxschActionParams& params) {
  std::unique_ptr<TQXSchemeElementCustom> element = params.Manager->NewTextElement();
  params.AddPlaced(*element);
  params.Manager->PlaceElement(*params.Root, std::move(element), params.FirstSelected());
}

bool TQxschActionDeleteSelection::CanExecute(const TQxschActionParams& params) { return params.SelectedCount() >= 1; }

void TQxschActionDeleteSelection::Execute(TQxschActionParams& params) {
  // The question is asked by the number of elements that would go, not by the number selected: one
  // box with 2 descendants counts 3 and asks, a single element without descendants is deleted at
  // once.
  const int32_t count = params.DeleteCount();
  if (count > 1 &&
      !Confirm("Удаление", "Удалить " + std::to_string(count) + " элементов схемы?", dynamic_cast<TComponent*>(params.Target)))
    return;
  // Elements are searched again by id in each round, not collected beforehand. A selected child
  // that went with its selected parent is then not found and is skipped, where a kept pointer
  // would dangle.
  for (int32_t i = 1; i <= params.SelectedCount(); ++i)
    if (TQXSchemeElementCustom* element = params.SelectedElement(i)) params.Manager->DeleteElement(*params.Root, element);
  params.SetReload();
}

bool TQxschActionAttrPropperties::CanExecute(const TQxschActionParams& params) { return OneOfKind(params, skAttr); }

void TQxschActionAttrPropperties::Execute(TQxschActionParams& params) {
  RequireDesigner();
  // The static cast rests on CanExecute, which lets only a single element of kind skAttr through.
  const auto* entity = static_cast<const TQXSchemeEntityAttr*>(params.FirstSelected()->Entity());
  TWinControl* parent = DialogParent();
  TOMAttrPropDialog* dialog = nullptr;
  {
    TLayoutScope scope;
    // Owned by the window it opens in; closing it frees it.
    dialog = new TOMAttrPropDialog(parent);
  }
  dialog->SetParent(parent);
  dialog->SetTarget(params.Target);
  dialog->SetPosition(5);
  dialog->SetAttrAddr(TOMAttrAddr::CreateFor(entity->ClassId, entity->AttrId, 0));
  // Shown without waiting, so Execute returns while the window is still open. This is why the
  // dialog belongs to its parent window and not to a local pointer.
  dialog->TQXCustomPanel::SetVisible(true);
}

bool TQxschActionPutSchemeRef::CanExecute(const TQxschActionParams& params) { return AtMostOneButReference(params); }

void TQxschActionPutSchemeRef::Execute(TQxschActionParams& params) {
  std::string file_name;
  if (!ChooseSchemeFile(file_name)) return;
  std::unique_ptr<TQXSchemeElementCustom> element = params.Manager->NewSchemeRefElement(ExtractFileName(file_name));
  params.AddPlaced(*element);
  params.Manager->PlaceElement(*params.Root, std::move(element), params.FirstSelected());
}

bool TQxschActionSchemeRefGo::CanExecute(const TQxschActionParams& params) { return OneOfKind(params, skSchemeRef); }

void TQxschActionSchemeRefGo::Execute(TQxschActionParams& params) {
  // The name is copied out of the entity because loading the new scheme replaces the tree that the
  // entity belongs to.
  const std::string name = static_cast<const TQXSchemeEntitySchemeRef*>(params.FirstSelected()->Entity())->SchemeName;
  // The name comes from a file: only a scheme of the store's own folder is followed, and nothing
  // is saved before the reference is known to lead somewhere.
  if (!IsBareSchemeName(name)) RaiseError("Недопустимое имя схемы: " + name);
  if (!params.Store->SchemeExists(name)) RaiseError("Нет такой схемы: " + name);
  // The current scheme is written before its tree is replaced, otherwise unsaved edits would be
  // lost. If saving raises, as it does for a document without a name, the load is not reached.
  SaveSchemeAs(params, params.Root->Text());
  LoadSchemeFile(params, name);
  params.SetReload();
}

bool TQxschActionMakeClass::CanExecute(const TQxschActionParams& params) { return params.SelectedCount() == 0; }

void TQxschActionMakeClass::Execute(TQxschActionParams& params) {
  RequireDesigner();
  MakeSubclass(params, kStandardClassIDT);
}

// Creates a class in the context of the given one and puts its box on the scheme.
// TQxschActionMakeClass passes the standard class, TQxschActionMakeClassOffspring the selected
// one.
void TQxschActionMakeClass::MakeSubclass(TQxschActionParams& params, int32_t context_class) {
  auto dialog = NewDialog<TOMClassCreateDialog>();
  dialog->CreateKind = 2;
  dialog->SetContextTypeAddr(TOMTypeAddr::CreateFor(context_class));
  // A cancelled dialog and one that ended without a created class are treated alike: the scheme
  // stays unchanged.
  if (!RunDesignerDialog(*dialog) || dialog->CreatedTypeAddr() == nullptr) return;
  PutClassElement(params, dialog->CreatedTypeAddr()->IDT);
}

bool TQxschActionMakeClassOffspring::CanExecute(const TQxschActionParams& params) { return OneClass(params); }

void TQxschActionMakeClassOffspring::Execute(TQxschActionParams& params) {
  RequireDesigner();
  MakeSubclass(params, ClassIdOf(params.FirstSelected()));
}

bool TQxschActionMakeAttr::CanExecute(const TQxschActionParams& params) { return OneClass(params); }

void TQxschActionMakeAttr::Execute(TQxschActionParams& params) {
  RequireDesigner();
  const int32_t class_id = ClassIdOf(params.FirstSelected());
  auto dialog = NewDialog<TOMAttrCreateDialog>();
  dialog->SetPosition(1);
  dialog->SetOwnerType(TOMTypeAddr::CreateFor(class_id));
  // The attribute's box is added only once the dialog reports an address, since its number comes
  // from there.
  if (!RunDesignerDialog(*dialog) || dialog->AttrAddr() == nullptr) return;
  PutAttrElement(params, class_id, dialog->AttrAddr()->IDA);
}

bool TQxschActionPutRelation::CanExecute(const TQxschActionParams& params) {
  if (params.SelectedCount() != 2) return false;
  TQXSchemeElementCustom* first = params.FirstSelected();
  // The first selected element must be a class because the attributes offered for the relation are
  // taken from it.
  return first != nullptr && first->Kind() == skClass;
}

void TQxschActionPutRelation::Execute(TQxschActionParams& params) {
  const int32_t class_id = ClassIdOf(params.FirstSelected());
  std::vector<TChosenAttr> chosen;
  if (!ChoosePlacedAttrs(class_id, chosen)) return;
  // Each chosen attribute gets its own pair of points between the same two boxes, and its element
  // number is passed on.
  for (const TChosenAttr& attr : chosen)
    PutRelationPoints(params, params.FirstSelected(), params.SecondSelected(), class_id, attr.IDA, attr.Elem);
}

bool TQxschActionShowAllClassRelation::CanExecute(const TQxschActionParams& params) { return OneClass(params); }

// Works from the other boxes: for each class on the scheme it looks for relation attributes that
// point to the selected class, and draws the relation through their paired attribute, unless the
// selected box already shows it.
void TQxschActionShowAllClassRelation::Execute(TQxschActionParams& params) {
  TQXSchemeElementCustom* box = params.FirstSelected();
  const int32_t class_id = ClassIdOf(box);
  TType* own = SchemeClassDecl(class_id);
  if (own == nullptr || own->Attrs == nullptr) return;
  // The selected box itself is excluded from the search, and its existing relation points are
  // gathered before any new one is placed.
  const std::vector<TQXSchemeElementCustom*> others = params.Root->CollectChildren({skClass}, {box});
  const std::vector<TQXSchemeElementCustom*> points = box->CollectChildren({skRelationPoint1, skRelationPoint2}, {});
  // A relation counts as shown when a point in the box names this class and the paired attribute.
  // Points that record another class do not match.
  auto shown = [&](const TAttr* counterpart) {
    for (const TQXSchemeElementCustom* point : points) {
      const auto* entity = dynamic_cast<const TQXSchemeEntityRelationPoint*>(point->Entity());
      if (entity != nullptr && entity->ClassId == class_id && entity->AttrId == counterpart->IDA) return true;
    }
    return false;
  };
  for (TQXSchemeElementCustom* other : others) {
    TType* type = SchemeClassDecl(ClassIdOf(other));
    // Boxes whose class does not resolve or has no attributes are skipped, and so is a second box
    // of the selected class.
    if (type == nullptr || type == own || type->Attrs == nullptr) continue;
    TAttr* attr = nullptr;
    // Starting from nil, NextAttr steps through the attributes until it answers false.
    while (type->NextAttr(attr)) {
      if (!TMetaConstructor::IsRelationAttr(attr) || type->Attrs->StateOf(attr->IDA) != 0) continue;
      if (attr->ValueType() != own) continue;
      const TAttr* counterpart = attr->PairedAttr;
      // The range test stands before the state lookup, so StateOf is asked only about numbers that
      // belong to the selected class.
      if (counterpart == nullptr || !own->IDAInRange(counterpart->IDA) || own->Attrs->StateOf(counterpart->IDA) != 0)
        continue;
      if (shown(counterpart)) continue;
      // With class 40 selected, attribute 3 of class 52 that has value type 40 and is paired with
      // attribute 7 is passed on as class 40, attribute 7, element 0. PutRelationPoints may still
      // turn the direction round.
      PutRelationPoints(params, box, other, class_id, counterpart->IDA, 0);
    }
  }
}

void RegisterSchemeActions() {
  // One known name stands for the whole set: if it is present, the call returns, so repeated
  // start-up calls do not list the actions twice.
  for (int32_t i = 1; i <= SchemeActionCount(); ++i)
    if (GetSchemeAction(i)->Name == "TQxschActionPutClass") return;
  RegisterSchemeAction<TQxschActionPutClass>("Разместить класс", "Сущности ОМ");
  RegisterSchemeAction<TQxschActionSave>("Сохранить", "Main");
  RegisterSchemeAction<TQxschActionOpen>("Загрузить", "Main");
  RegisterSchemeAction<TQxschActionSaveAs>("Сохранить как", "Main");
  RegisterSchemeAction<TQxschActionClassPropperties>("Свойства класса", "Сущности ОМ");
  RegisterSchemeAction<TQxschActionClassConstructorForm>("Конструкторская форма", "Сущности ОМ");
  RegisterSchemeAction<TQxschActionPutAttr>("Разместить атрибут", "Сущности ОМ");
  RegisterSchemeAction<TQxschActionPutText>("Разместить текст", "");
  RegisterSchemeAction<TQxschActionDeleteSelection>("Удалить", "");
  RegisterSchemeAction<TQxschActionAttrPropperties>("Свойства атрибута", "");
  RegisterSchemeAction<TQxschActionPutSchemeRef>("Разместить ссылку на схему", "");
  RegisterSchemeAction<TQxschActionSchemeRefGo>("Перейти", "");
  RegisterSchemeAction<TQxschActionMakeClass>("Создать класс", "");
  RegisterSchemeAction<TQxschActionMakeClassOffspring>("Создать наследника", "");
  RegisterSchemeAction<TQxschActionMakeAttr>("Создать атрибут", "");
  RegisterSchemeAction<TQxschActionPutRelation>("Разместить отношение", "");
  RegisterSchemeAction<TQxschActionShowAllClassRelation>("Выложить все отношения класса", "");
}

}  // namespace qx
