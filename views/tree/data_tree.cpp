/*
 * Turns a stored tree of item definitions into the nodes of a tree control: a label gives one
 * fixed node, a data-source list one node for each row of a page. In run mode a visual list filled
 * by a data-source definition owns a group with its own copy of the definition's source, whose
 * link keys are fixed when the copy is made. Expanding a node first moves the definitions' sources
 * along the node's path, then fills its child lists; the copy's selection-changed signal rebuilds
 * the nodes. Nodes point at their definitions, so they are freed before them. A timer probes
 * collapsed nodes to drop expand marks with nothing behind them.
 */
#include "views/tree/data_tree.h"

#include <climits>
#include <deque>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "controls/dialogs/message_box.h"
#include "controls/images/qx_image.h"
#include "controls/widgets/popup_menu.h"
#include "forms/core/entity_icons.h"
#include "forms/design/modal_form_caller.h"
#include "forms/fields/data_part.h"
#include "foundation/cells/cells.h"
#include "foundation/components/class_list.h"
#include "foundation/components/component_saver.h"
#include "metaedit/persist/form_load_options.h"
#include "model/atoms/atoms.h"
#include "model/om/om_entities.h"
#include "platform/format.h"
#include "platform/scope_close.h"
#include "platform/ui/timers.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx {

namespace {

// Names of the values in the saved form. Saving and loading share each constant, so a changed text
// makes values saved under the former one unfindable, and they then load as if they had not been
// written.
const char kOptionsValue[] = "Options";
const char kColumnsValue[] = "Columns";
const char kItemsValue[] = "Items";
const char kDataPartValue[] = "DataPart";
const char kTextValue[] = "Text";
const char kWidthValue[] = "Width";
const char kTemplateValue[] = "Template";
const char kHideZeroValue[] = "HideZeroValue";
const char kTextOptsValue[] = "TextOpts";
const char kDSIndexValue[] = "DSIndex";
const char kDeleteEnabledValue[] = "DeleteEnabled";
const char kFormLoadOptsValue[] = "FormLoadOpts";

// Interval of the check timer. The handler switches the timer off at each tick and on again while
// a probe found work, so this is the pause between two probes.
constexpr uint32_t kCheckInterval = 10;

// A static inside a function is made at its first use, so a class can be registered from another
// unit's start-up code whatever order the statics are built in.
std::map<TClass, TTreeItemClassFunctions>& ItemClassFunctions() {
  static std::map<TClass, TTreeItemClassFunctions> functions;
  return functions;
}

// The operations of the nearest registered class from cls up; the base's when none is.
TTreeItemClassFunctions FunctionsOf(TClass cls) {
  // A class derived from a registered one without a registration of its own gets the operations of
  // that ancestor. When nothing matches, the result has empty pointers, which CanCreateUnderOf,
  // CaptionOf and IconNameOf test before calling.
  for (TClass c = cls; c != nullptr; c = c->ClassParent()) {
    auto it = ItemClassFunctions().find(c);
    if (it != ItemClassFunctions().end()) return it->second;
  }
  return {};
}

TClassList& Registry() {
  TClassList* registry = GlobalClassList();
  // Callers use the returned reference at once, so a missing registry ends here with an error and
  // not in a null access later.
  if (registry == nullptr) RaiseError("реестр классов не создан");
  return *registry;
}

// Frees every node of the list.
void ClearNodes(TQXTreeItemList* list) {
  // Deleting a node takes it out of its list, and that ends the loop. Starting from the last one
  // leaves the positions of the others alone.
  if (list == nullptr) return;
  while (list->Count() > 0) delete list->GetItem(list->Count() - 1);
}

// Puts placed[i] at position i of the list and the list's other nodes after them in their order,
// in one sort: moving the nodes one by one would cost the list's length per move. A tree that
// sorts its lists (OnCompare) sorts this one again, as it does after any move.
void ArrangeNodes(TQXCustomTree* tree, TQXTreeItemList* list, const std::vector<TQXCustomTreeItem*>& placed) {
  // The nodes of placed must already be in the list, since positions up to placed.size() are read
  // from it. With the list A, B, X and placed A, B the front is right and no sort is needed; with
  // A, B, C and placed C, A the ranks are C 0, A 1, B 2, which gives C, A, B.
  bool in_order = true;
  for (size_t i = 0; i < placed.size() && in_order; ++i) in_order = list->GetItem(static_cast<int32_t>(i)) == placed[i];
  if (!in_order) {
    std::unordered_map<const TQXCustomTreeItem*, size_t> rank;
    rank.reserve(placed.size());
    for (size_t i = 0; i < placed.size(); ++i) rank.emplace(placed[i], i);
    // Nodes outside placed share the rank placed.size(): they compare equal to one another and
    // greater than each placed node.
    auto rank_of = [&rank, &placed](const TQXCustomTreeItem* node) {
      auto it = rank.find(node);
      return it != rank.end() ? it->second : placed.size();
    };
    // The tree's own comparer is replaced just for this block and is back in place for the test
    // after it.
    TValueScope<decltype(tree->OnCompare)> own(tree->OnCompare, [&rank_of](TQXCustomTreeItem* a, TQXCustomTreeItem* b) {
      const size_t ra = rank_of(a), rb = rank_of(b);
      return ra < rb ? -1 : ra > rb ? 1 : 0;
    });
    list->Sort(true);
  }
  // This runs even when the placement was already right, so a node's final position can differ
  // from its row number. RebuildGroupNodes therefore addresses nodes through placed and not by
  // their index in the list.
  if (tree->OnCompare) list->Sort(true);
}

// Null for a null node and for a node whose entity is not an item definition, so callers can test
// one result.
TDPTreeItemCustom* DefinitionOf(const TQXCustomTreeItem* node) {
  return node != nullptr ? dynamic_cast<TDPTreeItemCustom*>(node->Entity()) : nullptr;
}

// Row nodes made in run mode carry a record; label nodes and the single design-time node of a list
// do not, and give null here.
TDSListItemRec* RecordOf(const TQXCustomTreeItem* node) {
  return node != nullptr ? dynamic_cast<TDSListItemRec*>(node->OwnedObject()) : nullptr;
}

// The key under which equal object addresses meet: the bytes of the data address (value equality
// of two object addresses is that of their data addresses).
std::string AddressKey(const TOMDObjAddr* addr) {
  // A null address and one without data both give the empty key, so an equal key does not prove
  // equal values; RebuildGroupNodes compares the values once more. The length is passed explicitly
  // because the bytes may contain zeros.
  const TAtomDataAddr* data = addr != nullptr ? addr->HeldDataAddr() : nullptr;
  if (data == nullptr || data->DataSize() == 0) return std::string();
  return std::string(reinterpret_cast<const char*>(data->DataPointer()), static_cast<size_t>(data->DataSize()));
}

}  // namespace

// The blob holds the class name in cell 1 and the part's own values in cell 2, which
// LoadDataPartBlob reads back. The inner block closes the level of cell 2 before the object is
// extracted.
TCellHolder SaveDataPartBlob(TCustomDataPart& part) {
  TObjMaker blob = TObjMaker::CreateNew();
  blob.PutStr(1, part.ClassName());
  {
    TMakerLevel record(blob, 2);
    part.SaveToMaker(blob);
  }
  return TCellHolder(blob.ExtractObj(true));
}

// The class is looked up by its stored name among the data part kinds. The part is returned with
// Loading still set: SetDataPart clears it once the part is bound. A blob with the name alone
// gives a part with its initial values.
std::unique_ptr<TCustomDataPart> LoadDataPartBlob(TObjMaker& view) {
  TClassList* kinds = DataPartClasses();
  const std::string name = view.GetStr(1);
  if (kinds == nullptr) RaiseErrorFmt("Класс \"%s\" не зарегистрирован", name);
  std::unique_ptr<TCustomDataPart> part = TCustomDataPart::CreateOfClass(kinds->FindClass(name, TCustomDataPart::StaticClass()));
  part->Loading = true;
  if (view.Count(0) >= 2) {
    TMakerLevel record(view, 2);
    part->LoadFromMaker(view);
  }
  return part;
}

// --- TDPItemField ---

TDPItemField::TDPItemField(TComponent* owner) : TCoreComponent(owner) {}

TDPItemField::~TDPItemField() {
  Destroying();
  data_part_.reset();
}

// Passes the field's session and source to the part. Either may still be null at this point;
// SetSession and SetDataSource pass on later changes.
void TDPItemField::BindPart() {
  if (data_part_ == nullptr) return;
  data_part_->Session = session_;
  data_part_->SetDataSource(data_source_);
}

// Takes ownership of the part and brings it to the active state; null just drops the old part.
void TDPItemField::SetDataPart(std::unique_ptr<TCustomDataPart> part) {
  if (part.get() == data_part_.get()) {
    // Both pointers own the same object here, so the argument has to let go, or the field's part
    // would be freed on return.
    part.release();
    return;
  }
  data_part_ = std::move(part);
  if (data_part_ == nullptr) return;
  BindPart();
  // A row of its source's page, as a grid column's value source reads.
  data_part_->SetListMode(true);
  // The row is named by SetRow in ShowValue and does not follow the source's current row.
  data_part_->SetCurrentRow(false);
  // A part from LoadDataPartBlob arrives with Loading set. It ends here, after the session, source
  // and row mode are in place and before the part is initialized.
  data_part_->Loading = false;
  data_part_->Initialize();
  data_part_->Activate();
}

// The field does not own the source. Null is a normal value: HandleSourceDestroying passes it on
// so that no field keeps a pointer to a dying source.
void TDPItemField::SetDataSource(TClDataSource* source) {
  if (source == data_source_) return;
  data_source_ = source;
  if (data_part_ != nullptr) data_part_->SetDataSource(source);
}

void TDPItemField::SetSession(TClientSession* session) {
  session_ = session;
  if (data_part_ != nullptr) data_part_->Session = session;
}

// Creates an object of the field's actual class without an owner, then lets the virtual
// AssignField copy the state, so derived fields keep their own settings.
std::unique_ptr<TDPItemField> TDPItemField::CloneField(const TDPItemField* field) {
  if (field == nullptr) return nullptr;
  std::unique_ptr<TDPItemField> copy(static_cast<TDPItemField*>(ClassTypeOf(field)->Create(nullptr)));
  copy->AssignField(*field);
  return copy;
}

// The session comes first so that the cloned part is bound to it before it is activated. The data
// source is not copied: FillNodes gives a clone the group's source, and a definition's fields get
// theirs from BindFieldsToSource.
void TDPItemField::AssignField(const TDPItemField& source) {
  SetSession(source.session_);
  SetDataPart(TCustomDataPart::CloneDataPart(source.data_part_.get()));
}

void TDPItemField::SaveTo(TObjMaker& maker) {
  if (data_part_ == nullptr) return;
  TComponentSaver::WriteNamedValue(maker, kDataPartValue, SaveDataPartBlob(*data_part_).release());
}

void TDPItemField::LoadFrom(TObjMaker& maker) {
  WithBlobValue(maker, kDataPartValue, [this](TObjMaker& view) { SetDataPart(LoadDataPartBlob(view)); });
}

void TDPItemField::ShowValue(int32_t, int32_t, TQXCustomTreeItem*) {}

// --- TDPTextField ---

TDPTextField::TDPTextField(TComponent* owner) : TDPItemField(owner), text_opts_(std::make_unique<TQXTextContainer>()) {
  text_opts_->SetBorders({4, 4, 4, 4});
  text_opts_->SetTextStyle({tsVertAlignCenter, tsEllipsis});
  text_opts_->SetModifyFlags(kTextModifyStyle | kTextModifyBorders);
}

TDPTextField::~TDPTextField() = default;

void TDPTextField::SaveTo(TObjMaker& maker) {
  TDPItemField::SaveTo(maker);
  // The template and the zero flag are written when they differ from their initial values; on
  // loading, an absent value leaves the member as it was.
  if (!template_.empty()) TComponentSaver::WriteNamedValue(maker, kTemplateValue, StrCell(template_));
  if (hide_zero_value_) TComponentSaver::WriteNamedValue(maker, kHideZeroValue, BoolCell(true));
  if (PCell opts = text_opts_->SaveToCell()) TComponentSaver::WriteNamedValue(maker, kTextOptsValue, opts);
}

void TDPTextField::LoadFrom(TObjMaker& maker) {
  TDPItemField::LoadFrom(maker);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kTemplateValue)) template_ = CellToStr(cell);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kHideZeroValue)) hide_zero_value_ = CellToBool(cell, false);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kTextOptsValue)) text_opts_->LoadFromCell(cell);
}

void TDPTextField::GetCaption(std::string& text) {
  if (DataPart() == nullptr) {
    text = "Текстовое поле";
    return;
  }
  std::string address;
  DataPart()->GetAddressText(address);
  text = Format("Текст \"%s\"", address);
}

// One part serves all rows of its source, so it is moved to the row before anything is read from
// it. A node without a text value in that column, for instance when there are more fields than
// columns, is left alone.
void TDPTextField::ShowValue(int32_t column, int32_t row, TQXCustomTreeItem* node) {
  TCustomDataPart* part = DataPart();
  auto* value = node != nullptr ? dynamic_cast<TQXItemValue*>(node->GetValue(column)) : nullptr;
  if (part == nullptr || value == nullptr) return;
  part->SetCurrentRow(false);
  part->SetRow(row);
  TQXTextContainer* cell = value->GetTextContainer();
  cell->BeginUpdate();
  cell->SetTextStyle(text_opts_->TextStyle());
  if (text_opts_->Font() != nullptr) {
    // The cell's own font, a copy of the field's.
    if (cell->Font() == nullptr) {
      auto font = std::make_unique<TQXTextContainer>();
      font->Assign(text_opts_.get());
      cell->Assign(font.get());
    } else {
      cell->Font()->Assign(text_opts_->Font());
    }
  }
  cell->SetBorders(text_opts_->Borders());
  TAtomVal* atom = part->GetValue();
  // With hiding on, a missing or empty value clears the template along with the text, so the fixed
  // characters of a template do not remain in an otherwise blank cell.
  if (hide_zero_value_ && (atom == nullptr || TAtomValue::IsEmpty(atom->Atom()))) {
    cell->SetInputTemplate("");
    cell->SetText("");
  } else {
    std::string text;
    part->GetText(text);
    cell->SetInputTemplate(template_);
    // A text that the template refuses is shown plain. Without this catch one unfit value would
    // stop the filling of the remaining rows.
    try {
      cell->SetTextByTemplate(text);
    } catch (const Exception&) {
      cell->SetInputTemplate("");
      cell->SetText(text);
    }
  }
  cell->EndUpdate(true);
}

// A source of another field class gives just what the base copies, the session and the data part;
// the text settings then stay as they are.
void TDPTextField::AssignField(const TDPItemField& source) {
  TDPItemField::AssignField(source);
  if (const auto* text = dynamic_cast<const TDPTextField*>(&source)) {
    template_ = text->template_;
    hide_zero_value_ = text->hide_zero_value_;
    text_opts_->Assign(text->text_opts_.get());
    text_opts_->SetModifyFlags(text->text_opts_->ModifyFlags());
  }
}

void TDPImageField::GetCaption(std::string& text) {
  if (DataPart() == nullptr) {
    text = "Картинка";
    return;
  }
  std::string address;
  DataPart()->GetAddressText(address);
  text = Format("Картинка \"%s\"", address);
}

// --- records and groups ---

TDSListItemRec::~TDSListItemRec() { SetGroup(nullptr); }

// Keeps both directions in step: the record names its group and the group lists the record once.
// The record's destructor passes null, so a freed node leaves no pointer in the group.
void TDSListItemRec::SetGroup(TDSListGroup* group) {
  if (group == group_) return;
  if (group_ != nullptr) std::erase(group_->records_, this);
  group_ = group;
  if (group_ != nullptr) group_->records_.push_back(this);
}

void TDSListItemRec::SetValue(std::unique_ptr<TCustomValue> value) { value_ = std::move(value); }

TDSListGroup::TDSListGroup() : connections_(std::unique_ptr<TSignalConnections>(TSignalConnections::CreateFor(this))) {}

// The records are swapped out first, because SetGroup(nullptr) erases from records_ and would
// upset a loop over it. The connections are cut before the source is freed, so its destroying
// signal does not come back here, and the fields go before the source they read from.
TDSListGroup::~TDSListGroup() {
  std::vector<TDSListItemRec*> records;
  records.swap(records_);
  for (TDSListItemRec* record : records) record->SetGroup(nullptr);
  if (groups_ != nullptr) groups_->Remove(this);
  connections_->DisconnectAll();
  fields_.clear();
  values_.clear();
  source_.reset();
}

void TDSListGroup::SetSource(std::unique_ptr<TClDataSource> source) {
  // The old source is unhooked before the assignment frees it; otherwise its destroying signal
  // would reach SourceDestroying in the middle of the exchange.
  if (source_ != nullptr) connections_->Disconnect(&source_->OnDestroying());
  source_ = std::move(source);
  if (source_ != nullptr)
    connections_->Connect(&source_->OnDestroying(), SignalMethod<&TDSListGroup::SourceDestroying>(this));
}

void TDSListGroup::SourceDestroying(TObject* sender, intptr_t) {
  if (source_ != nullptr && sender == source_.get()) {
    // Freed by someone else: only forgotten.
    connections_->Disconnect(&source_->OnDestroying());
    // The object is already in its destructor, so release() drops the pointer where reset() would
    // delete it a second time. From then on Source() is null and FillNodes returns without
    // refreshing.
    source_.release();
  }
}

// Registration works from the group's side: Add and Remove change just the list of groups, while
// groups_ in the group is set here.
void TDSListGroup::SetGroups(TDSListGroups* groups) {
  if (groups == groups_) return;
  if (groups_ != nullptr) groups_->Remove(this);
  groups_ = groups;
  if (groups_ != nullptr) groups_->Add(this);
}

// The groups are detached and not freed, since the visual lists own them. The swap keeps
// SetGroups(nullptr), which calls Remove, from changing the vector being walked.
TDSListGroups::~TDSListGroups() {
  std::vector<TDSListGroup*> groups;
  groups.swap(groups_);
  for (TDSListGroup* group : groups) group->SetGroups(nullptr);
}

void TDSListGroups::Add(TDSListGroup* group) {
  if (std::find(groups_.begin(), groups_.end(), group) == groups_.end()) groups_.push_back(group);
}

void TDSListGroups::Remove(TDSListGroup* group) { std::erase(groups_, group); }

// Finds the group a signal belongs to when the signal brings just the source. A null source
// matches nothing, although a group that lost its source also returns null.
TDSListGroup* TDSListGroups::FindBySource(const TClDataSource* source) const {
  for (TDSListGroup* group : groups_)
    if (source != nullptr && group->Source() == source) return group;
  return nullptr;
}

// --- TDPTreeItemCustom ---

TDPTreeItemCustom::TDPTreeItemCustom(TComponent* owner) : TCoreComponent(owner) {}

TDPTreeItemCustom::~TDPTreeItemCustom() {
  Destroying();
  children_.clear();
  fields_.clear();
}

// The child gets its parent here but not its entity; TDPTreeCustom::ItemsChanged hands the entity
// to the whole tree of definitions.
void TDPTreeItemCustom::AddChild(std::unique_ptr<TDPTreeItemCustom> child) {
  if (child == nullptr) return;
  child->parent_ = this;
  children_.push_back(std::move(child));
}

// Looks among the direct children and gives ownership back to the caller, or null when the item is
// not one of them.
std::unique_ptr<TDPTreeItemCustom> TDPTreeItemCustom::ExtractChild(TDPTreeItemCustom* child) {
  for (auto it = children_.begin(); it != children_.end(); ++it)
    if (it->get() == child) {
      std::unique_ptr<TDPTreeItemCustom> taken = std::move(*it);
      children_.erase(it);
      taken->parent_ = nullptr;
      return taken;
    }
  return nullptr;
}

void TDPTreeItemCustom::AddField(std::unique_ptr<TDPItemField> field) {
  if (field == nullptr) return;
  fields_.push_back(std::move(field));
  // Lets the definition bind the new field; a data-source list gives it its source in its own
  // Refresh.
  Refresh();
}

void TDPTreeItemCustom::RemoveField(TDPItemField* field) {
  std::erase_if(fields_, [field](const auto& f) { return f.get() == field; });
}

void TDPTreeItemCustom::SetEntity(TDPTreeCustom* entity) {
  if (entity == entity_) return;
  entity_ = entity;
  EntityChanged();
}

void TDPTreeItemCustom::BindFields() {
  if (entity_ == nullptr) return;
  for (const auto& field : fields_) field->SetSession(entity_->GetSession());
}

// Copies the whole branch: AssignItem takes the item's own state and fields, and the children are
// cloned one by one. The topmost copy has no parent until someone adds it to one.
std::unique_ptr<TDPTreeItemCustom> TDPTreeItemCustom::Clone() const {
  std::unique_ptr<TDPTreeItemCustom> copy(static_cast<TDPTreeItemCustom*>(ClassTypeOf(this)->Create(nullptr)));
  copy->AssignItem(*this);
  for (const auto& child : children_) copy->AddChild(child->Clone());
  return copy;
}

// Visits an item before its children, from first to last, which also fixes the order of menu items
// and actions. The action must not add or remove children of an item being walked.
void TDPTreeItemCustom::ForEach(const std::function<void(TDPTreeItemCustom&)>& action) {
  action(*this);
  for (const auto& child : children_) child->ForEach(action);
}

void TDPTreeItemCustom::AssignItem(const TDPTreeItemCustom& source) {
  SetEntity(source.entity_);
  fields_.clear();
  // Each definition owns its fields, so they are cloned and not shared; the entity pointer above
  // is shared.
  for (const auto& field : source.fields_) fields_.push_back(TDPItemField::CloneField(field.get()));
  Refresh();
}

// Writes one entry for each field, counted from 1, with the class name in cell 1 and the field's
// values in cell 2. A definition without fields writes an empty list.
void TDPTreeItemCustom::SaveTo(TObjMaker& maker) {
  TObjMaker items = TObjMaker::CreateNew();
  for (size_t i = 0; i < fields_.size(); ++i) {
    TMakerLevel field(items, static_cast<int32_t>(i + 1));
    items.PutStr(1, fields_[i]->ClassName());
    TMakerLevel record(items, 2);
    fields_[i]->SaveTo(items);
  }
  TComponentSaver::WriteNamedValue(maker, kItemsValue, items.ExtractObj(true));
}

void TDPTreeItemCustom::LoadFrom(TObjMaker& maker) {
  WithBlobValue(maker, kItemsValue, [this](TObjMaker& view) {
    for (int32_t i = 1; i <= view.Count(0); ++i) {
      TMakerLevel entry(view, i);
      // The class is found by its stored name, so the field classes must be registered before a
      // tree is loaded.
      std::unique_ptr<TDPItemField> field = Registry().NewObject<TDPItemField>(view.GetStr(1));
      {
        TMakerLevel record(view, 2);
        field->LoadFrom(view);
      }
      fields_.push_back(std::move(field));
    }
  });
  // One call after the loop binds all the loaded fields together.
  Refresh();
}

// Answers for a class without having an object of it, so virtual methods cannot be used: the
// nearest registered ancestor's function is called, and the base's when there is none.
bool TDPTreeItemCustom::CanCreateUnderOf(TClass cls, const TDPTreeItemCustom* parent) {
  const TTreeItemClassFunctions functions = FunctionsOf(cls);
  return functions.CanCreateUnder != nullptr ? functions.CanCreateUnder(cls, parent) : CanCreateUnder(cls, parent);
}

void TDPTreeItemCustom::CaptionOf(TClass cls, std::string& text) {
  const TTreeItemClassFunctions functions = FunctionsOf(cls);
  if (functions.GetCaption != nullptr)
    functions.GetCaption(cls, text);
  else
    GetCaption(cls, text);
}

void TDPTreeItemCustom::IconNameOf(TClass cls, std::string& text) {
  const TTreeItemClassFunctions functions = FunctionsOf(cls);
  if (functions.GetIconName != nullptr)
    functions.GetIconName(cls, text);
  else
    GetIconName(cls, text);
}

// Enters the class in two places: the class registry, from which ReadItemTree creates items by
// name, and the map of class functions. Registering the same class again replaces its functions.
void RegisterTreeItemClass(TClass cls, const TTreeItemClassFunctions& functions) {
  Registry().RegisterClass(cls);
  ItemClassFunctions()[cls] = functions;
}

// Reads the class name from cell 1, the values from cell 2 and, if present, the children from cell
// 3, each child in the same form. A root with one list is thus name, values, and a third cell
// whose entry 1 holds the list's name and values.
std::unique_ptr<TDPTreeItemCustom> ReadItemTree(TObjMaker& maker) {
  std::unique_ptr<TDPTreeItemCustom> item = Registry().NewObject<TDPTreeItemCustom>(maker.GetStr(1));
  {
    TMakerLevel record(maker, 2);
    item->LoadFrom(maker);
  }
  if (maker.Count(0) >= 3) {
    TMakerLevel children(maker, 3);
    for (int32_t i = 1; i <= maker.Count(0); ++i) {
      TMakerLevel child(maker, i);
      item->AddChild(ReadItemTree(maker));
    }
  }
  return item;
}

void WriteItemTree(TObjMaker& maker, const TDPTreeItemCustom& item) {
  maker.PutStr(1, item.ClassName());
  {
    TMakerLevel record(maker, 2);
    // SaveTo is not const, though writing is meant to leave the item as it is, hence the cast.
    const_cast<TDPTreeItemCustom&>(item).SaveTo(maker);
  }
  // A leaf has no third cell, which is why the reader counts the cells before it opens that level.
  if (item.ChildCount() == 0) return;
  TMakerLevel children(maker, 3);
  for (int32_t i = 0; i < item.ChildCount(); ++i) {
    TMakerLevel child(maker, i + 1);
    WriteItemTree(maker, *item.GetChild(i));
  }
}

// --- TDPTreeItemLabel ---

void TDPTreeItemLabel::SaveTo(TObjMaker& maker) {
  TDPTreeItemCustom::SaveTo(maker);
  TComponentSaver::WriteNamedValue(maker, kTextValue, StrCell(text_));
}

void TDPTreeItemLabel::LoadFrom(TObjMaker& maker) {
  TDPTreeItemCustom::LoadFrom(maker);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kTextValue)) text_ = CellToStr(cell);
}

void TDPTreeItemLabel::FillNodes(TQXTreeItemList* list) {
  if (list == nullptr) return;
  // A node's lists are filled again each time it is expanded, so a label that already has its node
  // here must not add another.
  for (int32_t i = 0; i < list->Count(); ++i)
    if (DefinitionOf(list->GetItem(i)) == this) return;
  // The node joins the list through the owner it is given, and is freed with the list's nodes by
  // ClearNodes.
  auto* node = new TQXTreeItem(list->Owner(), text_, "");
  node->SetEntity(this);
  node->SetHasChildren(HasChildItems());
}

void TDPTreeItemLabel::UpdateNode(TQXCustomTreeItem* node) {
  if (auto* item = dynamic_cast<TQXTreeItem*>(node)) item->GetTextContainer()->SetText(text_);
}

void TDPTreeItemLabel::AssignItem(const TDPTreeItemCustom& source) {
  TDPTreeItemCustom::AssignItem(source);
  if (const auto* label = dynamic_cast<const TDPTreeItemLabel*>(&source)) text_ = label->text_;
}

// --- TDPTreeItemDSListCustom ---

TDPTreeItemDSListCustom::TDPTreeItemDSListCustom(TComponent* owner) : TDPTreeItemCustom(owner) {
  new_action_ = TQXAction::CreateWithShortCut(this, "Создать", "new", ShortCut(VK_INSERT, {}), [this](TObject*) { NewObject(); });
  edit_action_ = TQXAction::CreateWithShortCut(this, "Изменить", "edit", ShortCut(VK_RETURN, {}), [this](TObject*) { EditObject(); });
  delete_action_ = TQXAction::CreateWithShortCut(this, "Удалить", "res>cancel", ShortCut(VK_DELETE, {}), [this](TObject*) { DeleteObject(); });
  properties_action_ = TQXAction::CreateWithShortCut(this, "Свойства", "view", 0, [this](TObject*) { ShowProperties(); });
  // These three depend on the selection and appear through UpdateActions, which works in run mode.
  // The properties action is not hidden: it is the default action at design time.
  for (TQXAction* action : {new_action_, edit_action_, delete_action_}) action->SetVisible(false);
}

TDPTreeItemDSListCustom::~TDPTreeItemDSListCustom() {
  Destroying();
  form_load_opts_.reset();
  delete caller_;
  caller_ = nullptr;
  // Detaches the groups that visual lists still own, so none of them keeps a pointer into this
  // definition.
  groups_.reset();
}

bool TDPTreeItemDSListCustom::InRunMode() const { return Entity() != nullptr && Entity()->InRunMode(); }

void TDPTreeItemDSListCustom::SetFormLoadOpts(std::unique_ptr<TFormLoadOptions> options) { form_load_opts_ = std::move(options); }

// Options are made on first demand from the source's class and then kept, so later calls return
// the same object. The result is null while neither options nor a source with a class exist.
TFormLoadOptions* TDPTreeItemDSListCustom::GetFormLoadOpts() {
  if (form_load_opts_ == nullptr && source_ != nullptr && source_->ClassAddr() != nullptr)
    form_load_opts_ = TFormLoadOptions::CreateForClass(*source_->ClassAddr());
  return form_load_opts_.get();
}

// A loaded definition knows just an index, so the source is looked up when it is first needed.
// Index 0 means that no source was chosen, and a source already bound is kept.
void TDPTreeItemDSListCustom::ResolveSource() {
  if (source_ != nullptr || Entity() == nullptr || ds_index_ == 0) return;
  TDSDirectory* directory = Entity()->GetDSDirectory();
  SetSource(directory != nullptr ? dynamic_cast<TClDataSource*>(directory->Source(ds_index_)) : nullptr);
}

// The old source's signals are cut before the pointer changes, as the handlers compare or use
// source_. The source belongs to the directory's side and is not freed here.
void TDPTreeItemDSListCustom::SetSource(TClDataSource* source) {
  TSignalConnections* connections = GetConnections();
  if (source_ != nullptr && connections != nullptr) {
    connections->Disconnect(&source_->OnSelectionChanged());
    connections->Disconnect(&source_->OnDestroying());
  }
  source_ = source;
  if (source_ != nullptr && connections != nullptr) {
    connections->Connect(&source_->OnSelectionChanged(), SignalMethod<&TDPTreeItemDSListCustom::HandleSourceSelection>(this));
    connections->Connect(&source_->OnDestroying(), SignalMethod<&TDPTreeItemDSListCustom::HandleSourceDestroying>(this));
  }
  // The index follows the source: binding a source that stands at index 3 stores 3, and that
  // number is what SaveTo writes.
  ds_index_ = source_ != nullptr ? source_->DirectoryIndex() : 0;
  SourceChanged();
}

void TDPTreeItemDSListCustom::HandleSourceDestroying(TObject* sender, intptr_t) {
  if (sender != source_) return;
  // The index stays: the definition binds again when the form has the source anew.
  const int32_t index = ds_index_;
  if (TSignalConnections* connections = GetConnections()) {
    connections->Disconnect(&source_->OnSelectionChanged());
    connections->Disconnect(&source_->OnDestroying());
  }
  // Cleared before the fields are bound again, because BindFieldsToSource passes on whatever
  // source_ holds; the fields receive null.
  source_ = nullptr;
  BindFieldsToSource();
  ds_index_ = index;
}

std::string TDPTreeItemDSListCustom::ListCaption() {
  if (source_ == nullptr) return "Список объектов";
  std::string caption;
  source_->GetCaption(caption);
  return Format("Список \"%s\"", caption);
}

void TDPTreeItemDSListCustom::SourceChanged() {
  BindFieldsToSource();
  if (source_ != nullptr) {
    std::string caption;
    GetEntityCaption(source_, caption);
    new_action_->SetCaption(Format("Создать \"%s\"", caption));
  } else {
    new_action_->SetCaption("Создать");
  }
}

void TDPTreeItemDSListCustom::BindFieldsToSource() {
  for (int32_t i = 0; i < FieldCount(); ++i) GetField(i)->SetDataSource(source_);
}

void TDPTreeItemDSListCustom::Refresh() {
  TDPTreeItemCustom::Refresh();
  BindFieldsToSource();
}

// Makes the source that fills one visual list. It gives the template's settings to a new source
// and freezes the master keys at their present values, so the masters must already stand on the
// node's path when it is called; HandleExpanding sees to that with SyncPath.
std::unique_ptr<TClDataSource> TDPTreeItemDSListCustom::CloneSourceForGroup() {
  TDPTreeCustom* entity = Entity();
  if (entity == nullptr || source_ == nullptr) RaiseError("Сущность не принадлежит сеансу");
  // Made as the entity makes its sources (through its session), kept by the group alone.
  std::unique_ptr<TClDataSource> copy(dynamic_cast<TClDataSource*>(entity->CreateDataSource()));
  if (copy == nullptr) RaiseError("Сущность не принадлежит сеансу");
  copy->Assign(source_);
  for (int32_t i = 0; i < source_->MasterLinks().Count(); ++i) {
    TDSLink* template_link = source_->MasterLinks().Link(i);
    // The copy's link has no master source: its key stays where it is set, whatever the master
    // shows later.
    TDSLink* link = copy->NewLink();
    link->SetMasterRefAddr(template_link->MasterRefAddr());
    link->SetSlaveRefAddr(template_link->SlaveRefAddr());
    const TCustomDataSource* master = template_link->Master();
    const auto* client_master = dynamic_cast<const TClDataSource*>(master);
    const TOMDObjAddr* key = client_master != nullptr ? client_master->GetCurrentObject()
                             : master != nullptr      ? master->CurrentObject()
                                                      : nullptr;
    // With the master on object 7 the link keeps 7, even after the master moves on to 9, so lists
    // under different parents can be refreshed independently. A link without a master gets a null
    // key.
    copy->SetLinkMasterObject(link, key);
  }
  return copy;
}

// At design time the definition shows itself as one node named after its source. In run mode it
// asks for the rows, and RebuildGroupNodes makes the nodes when the page arrives. Calling it again
// for the same list reuses the group and its source and just refreshes them.
void TDPTreeItemDSListCustom::FillNodes(TQXTreeItemList* list) {
  if (list == nullptr) return;
  ResolveSource();
  TDPTreeCustom* entity = Entity();
  if (!InRunMode()) {
    armed_ = false;
    last_list_ = nullptr;
    groups_.reset();
    ClearNodes(list);
    list->SetOwnedObject(nullptr);
    auto* node = new TQXTreeItem(list->Owner(), ListCaption(), "list");
    if (source_ != nullptr)
      if (std::unique_ptr<TQXImage> icon = GetEntityIcon(source_)) node->GetImageContainer()->SetImage(std::move(icon));
    node->SetEntity(this);
    node->SetHasChildren(HasChildItems());
    return;
  }
  // Remembered even when nothing can be filled yet, so that the first selection signal of the
  // template source can fill this list later.
  last_list_ = list;
  if (!armed_ || source_ == nullptr) return;
  if (groups_ == nullptr) groups_ = std::make_unique<TDSListGroups>();
  auto* group = dynamic_cast<TDSListGroup*>(list->OwnedObject());
  if (group == nullptr) {
    auto made = std::make_unique<TDSListGroup>();
    group = made.get();
    // The list owns the group before the source is cloned, so the group is not lost if cloning
    // raises an error.
    list->SetOwnedObject(made.release());
    group->SetGroups(groups_.get());
    group->SetNodeList(list);
    group->SetSource(CloneSourceForGroup());
    // The definition's connection: it goes with the copy's signal when the group frees the copy.
    if (TSignalConnections* connections = GetConnections())
      connections->Connect(&group->Source()->OnSelectionChanged(), SignalMethod<&TDPTreeItemDSListCustom::RebuildGroupNodes>(this));
    // A field reads through one source, so each group needs its own clones bound to its copy; the
    // definition's fields stay on the template source.
    for (int32_t i = 0; i < FieldCount(); ++i) {
      std::unique_ptr<TDPItemField> field = TDPItemField::CloneField(GetField(i));
      field->SetDataSource(group->Source());
      group->AddField(std::move(field));
    }
    GroupCreated(group);
  }
  TClDataSource* copy = group->Source();
  if (copy == nullptr) return;
  // The list is read whole, in one page, as the rebuild frees nodes that the page does not list.
  copy->SetPageSize(INT_MAX);
  // Set before the refresh, because the rebuild that clears it may run inside that call. While it
  // is set, ProbeList passes the node by.
  group->Filling = true;
  try {
    copy->Refresh(false);
  } catch (...) {
    // Without this a failed refresh would leave the list marked as waiting, and ProbeList would go
    // on skipping its node.
    group->Filling = false;
    throw;
  }
  // Picks the first node if the page is already here. If it comes later, RebuildGroupNodes selects
  // the first node it makes.
  if (entity != nullptr) entity->SelectFirstIfPending();
}

// The template's first signal opens the definition for filling. Later ones, such as those caused
// by SyncNode moving the current object, must not rebuild the list, so they end at the flag, which
// returning to design time clears.
void TDPTreeItemDSListCustom::HandleSourceSelection(TObject*, intptr_t) {
  if (armed_) return;
  armed_ = true;
  if (last_list_ != nullptr) FillNodes(last_list_);
}

// Fits the nodes of one list to the page its copy has just read. Nodes whose object is still
// listed are kept, with their children and expanded state; new rows get new nodes, and the rest
// are freed. With old nodes A, B, C and a page C, D, node C is reused, D is made, the order
// becomes C, D, A, B, and then A and B go.
void TDPTreeItemDSListCustom::RebuildGroupNodes(TObject* sender, intptr_t) {
  TDSListGroup* group = groups_ != nullptr ? groups_->FindBySource(dynamic_cast<TClDataSource*>(sender)) : nullptr;
  if (group == nullptr || group->NodeList() == nullptr) return;
  group->Filling = false;
  TQXTreeItemList* list = group->NodeList();
  TQXCustomTree* tree = TreeOf(list);
  TClDataSource* copy = group->Source();
  TDSSelection& page = copy->Selection();
  // The rows' object addresses in row order (the page's own).
  std::vector<const TOMDObjAddr*> rows;
  // The page may announce more rows than it holds entries for: a count of 10 with 4 entries gives
  // 4 rows.
  const int32_t row_count = std::min(page.RowCount, page.RowEntryCount());
  rows.reserve(static_cast<size_t>(std::max(row_count, 0)));
  for (int32_t r = 0; r < row_count; ++r) rows.push_back(page.Row(r)->Main->Address.get());

  {
    // Holds back repainting through all the moves and deletions below; the block ends before the
    // check timer is started.
    TUpdateScope update(tree);
    // The old nodes, by object address in list order: what is not taken again is freed.
    std::vector<TQXCustomTreeItem*> old_nodes;
    old_nodes.reserve(static_cast<size_t>(list->Count()));
    // A queue for each address, because the same object may stand in several rows: two equal rows
    // then take two different nodes, in their old order.
    std::unordered_map<std::string, std::deque<TQXCustomTreeItem*>> by_address;
    for (int32_t i = 0; i < list->Count(); ++i) {
      TQXCustomTreeItem* node = list->GetItem(i);
      old_nodes.push_back(node);
      if (TDSListItemRec* record = RecordOf(node))
        by_address[AddressKey(dynamic_cast<const TOMDObjAddr*>(record->Value()))].push_back(node);
    }
    std::unordered_set<const TQXCustomTreeItem*> taken;
    // Remembered before anything moves, together with its position, to find a neighbour if the
    // selected node disappears.
    TQXCustomTreeItem* selected = tree->GetSelected();
    int32_t selected_index = -1;
    for (size_t i = 0; i < old_nodes.size(); ++i)
      if (old_nodes[i] == selected) selected_index = static_cast<int32_t>(i);
    // The row's node for each row: found among the old nodes or made (at the list's end).
    std::vector<TQXCustomTreeItem*> placed;
    placed.reserve(rows.size());
    TQXCustomTreeItem* first_created = nullptr;
    for (const TOMDObjAddr* addr : rows) {
      TQXCustomTreeItem* node = nullptr;
      // The first node not yet taken that shows the address: the nodes before row r are those this
      // pass placed, so this is the search from r onward.
      auto it = by_address.find(AddressKey(addr));
      if (it != by_address.end()) {
        while (!it->second.empty() && node == nullptr) {
          TQXCustomTreeItem* candidate = it->second.front();
          // Taken out of the queue whether it fits or not, so one node cannot serve two rows.
          it->second.pop_front();
          if (CustomValuesEqual(RecordOf(candidate)->Value(), addr)) node = candidate;
        }
      }
      if (node == nullptr) {
        // The address is not shown yet, so a node is made, tied to this definition and to the
        // group by its record.
        node = CreateNode(list->Owner());
        node->SetEntity(this);
        auto record = std::make_unique<TDSListItemRec>();
        record->SetGroup(group);
        // The address belongs to the page, which the next refresh replaces, so the record keeps a
        // copy of its own.
        record->SetValue(addr != nullptr ? addr->Clone() : nullptr);
        node->SetOwnedObject(record.release());
        node->SetHasChildren(HasChildItems());
        if (first_created == nullptr) first_created = node;
      }
      taken.insert(node);
      placed.push_back(node);
    }
    // Node r at position r, the old nodes not taken after them in their order.
    ArrangeNodes(tree, list, placed);
    // Values are read by row number but written to placed[r], which stays right when the tree's
    // own comparer has put the nodes in another order. Kept nodes are filled again too, since
    // their values may have changed.
    for (size_t r = 0; r < placed.size(); ++r) {
      int32_t column = 0;
      for (const auto& field : group->Fields()) field->ShowValue(column++, static_cast<int32_t>(r), placed[r]);
      NodeFilled(placed[r], static_cast<int32_t>(r));
    }
    // An empty page takes the expand mark off the parent node. At the top level the list's owner
    // is not a node, and nothing happens.
    if (rows.empty())
      if (auto* owner = dynamic_cast<TQXCustomTreeItem*>(list->Owner())) owner->SetHasChildren(false);
    bool selected_left = false;
    for (TQXCustomTreeItem* node : old_nodes)
      if (node == selected && taken.count(node) == 0) selected_left = true;
    // The selection is moved just when the selected node is about to be freed; a kept node stays
    // selected wherever it went.
    if (!selected_left) selected_index = -1;
    for (TQXCustomTreeItem* node : old_nodes)
      if (taken.count(node) == 0) delete node;
    // Selects what now stands at the old position, or the last node: with position 2 selected and
    // 2 nodes left, min(2, 1) gives node 1.
    if (selected_index >= 0 && list->Count() > 0)
      tree->SetSelected(list->GetItem(std::min(selected_index, list->Count() - 1)));
    if (first_created != nullptr && tree->GetSelected() == nullptr) tree->SetSelected(first_created);
  }
  // New nodes may carry expand marks that nobody has checked, so the probing starts again.
  if (Entity() != nullptr) Entity()->StartCheckTimer();
}

// Moves the template source to the object this node shows, which makes edits, deletions and the
// keys of new child lists refer to it. Nodes without a record are passed by, and an object that is
// already current causes no call.
void TDPTreeItemDSListCustom::SyncNode(TQXCustomTreeItem* node) {
  if (!InRunMode()) return;
  TDSListItemRec* record = RecordOf(node);
  if (record == nullptr || record->Value() == nullptr) return;
  ResolveSource();
  if (source_ == nullptr) return;
  const auto* value = dynamic_cast<const TOMDObjAddr*>(record->Value());
  if (value == nullptr || CustomValuesEqual(source_->GetCurrentObject(), value)) return;
  // The template source just follows one object; the rows of the lists come from the groups'
  // copies.
  source_->SetPageSize(1);
  source_->SetCurrent(value);
}

void TDPTreeItemDSListCustom::UpdateNode(TQXCustomTreeItem* node) {
  ResolveSource();
  if (auto* item = dynamic_cast<TQXTreeItem*>(node)) item->GetTextContainer()->SetText(ListCaption());
}

// Decides which actions fit the selection. The sources must already stand on the selected node's
// path, because the object and its type are read from the template source.
void TDPTreeItemDSListCustom::UpdateActions(TDPTreeItemCustom* selected_item) {
  if (!InRunMode()) return;
  ResolveSource();
  TFormLoadOptions* options = GetFormLoadOpts();
  if (options != nullptr && source_ != nullptr) {
    // Owns the address made below, so that cls stays valid for the checks that follow. The type of
    // the current object replaces the declared class of the source, since it may be a narrower
    // one.
    std::unique_ptr<TOMTypeAddr> object_class;
    const TOMTypeAddr* cls = source_->ClassAddr();
    if (source_->HasObjects() && IsValidAddr(cls)) {
      if (TOMType* type = source_->GetActualType()) {
        object_class = TOMTypeAddr::CreateFor(type->Decl->IDT);
        cls = object_class.get();
      }
    }
    // Creating is offered one level below the selection or, with nothing selected, for a list
    // directly under the root. With customers over orders, a selected customer offers a new order,
    // and no selection offers a new customer.
    const bool under_selected = selected_item != nullptr && selected_item->ChildCount() == 1 && selected_item->GetChild(0) == this;
    const bool top_level = selected_item == nullptr && ParentItem() != nullptr && ParentItem()->ParentItem() == nullptr;
    new_action_->SetVisible(options->IsAllowed(cls, 0) && (under_selected || top_level));
    edit_action_->SetVisible(selected_item == this && options->IsAllowed(cls, 1) && source_->HasObjects());
  } else {
    new_action_->SetVisible(false);
    edit_action_->SetVisible(false);
  }
  delete_action_->SetVisible(delete_enabled_ && selected_item == this);
}

TQXCustomAction* TDPTreeItemDSListCustom::GetDefaultAction() { return InRunMode() ? edit_action_ : properties_action_; }

// Opens the object's form, for creation with mode 0 and for editing with mode 1. While one caller
// is still active a further call does nothing.
void TDPTreeItemDSListCustom::RunCaller(uint8_t mode) {
  if (caller_ != nullptr) return;
  TDPTreeCustom* entity = Entity();
  ResolveSource();
  auto* caller = new TSCModalFormCaller(nullptr);
  caller_ = caller;
  try {
    caller->Source = source_;
    caller->Entity = entity;
    // Creation makes the options if there are none; editing passes what is there, which may be
    // null.
    caller->Options = mode == 0 ? GetFormLoadOpts() : form_load_opts_.get();
    caller->Modal = true;
    caller->Mode = mode;
    caller->PlaceControl = entity != nullptr ? entity->TreeControl() : nullptr;
    caller->OnResult = [this](TSCModalFormCaller* c, bool applied) { ReleaseCaller(c, applied); };
    caller->Execute();
  } catch (...) {
    // OnResult may already have released the caller before the error came; caller_ then differs,
    // and deleting here would free it twice.
    if (caller_ == caller) {
      caller_ = nullptr;
      delete caller;
    }
    throw;
  }
}

// Runs inside the caller's own callback, so the client application is asked to free it later. The
// pointer is cleared first, which allows the next form to open, and a caller that is not the
// current one is ignored.
void TDPTreeItemDSListCustom::ReleaseCaller(TSCModalFormCaller* caller, bool) {
  if (caller == nullptr || caller != caller_) return;
  caller_ = nullptr;
  if (TClientApplication* app = ClientApplication())
    app->DeferFree(caller);
  else
    delete caller;
}

void TDPTreeItemDSListCustom::NewObject() { RunCaller(0); }

void TDPTreeItemDSListCustom::EditObject() { RunCaller(1); }

void TDPTreeItemDSListCustom::DeleteObject() {
  ResolveSource();
  if (source_ == nullptr) return;
  if (!Confirm("Удаление", "Продолжить ?")) return;
  // Deletes the template source's current object, which SyncPath set to the selected node's when
  // the selection changed.
  source_->DeleteCurrent();
}

void TDPTreeItemDSListCustom::ShowProperties() { EditProperties(Entity() != nullptr ? Entity()->TreeControl() : nullptr); }

void TDPTreeItemDSListCustom::AddMenuItems(TQXPopupMenu& menu) {
  TQXMenuItem* first = TQXMenuItem::CreateForAction(&menu, new_action_);
  // The new item is already in the menu and is moved to the front. With lists A and B the menu
  // becomes create B, create A, edit A, delete A, edit B, delete B.
  menu.Items()->Remove(first);
  menu.Items()->Insert(0, first);
  TQXMenuItem::CreateForAction(&menu, edit_action_);
  TQXMenuItem::CreateForAction(&menu, delete_action_);
}

void TDPTreeItemDSListCustom::AddActions(TQXActionList& list) { list.AddActions({new_action_, edit_action_, delete_action_}); }

void TDPTreeItemDSListCustom::SelectionChanged(TQXCustomTreeItem* node) { UpdateActions(DefinitionOf(node)); }

void TDPTreeItemDSListCustom::SaveTo(TObjMaker& maker) {
  TDPTreeItemCustom::SaveTo(maker);
  TComponentSaver::WriteNamedValue(maker, kDSIndexValue, IntCell(ds_index_));
  TComponentSaver::WriteNamedValue(maker, kDeleteEnabledValue, BoolCell(delete_enabled_));
  // Options that GetFormLoadOpts made by itself and that still hold the defaults are not written.
  if (form_load_opts_ != nullptr && !form_load_opts_->IsDefault())
    TComponentSaver::WriteNamedValue(maker, kFormLoadOptsValue, form_load_opts_->SaveToBlob());
}

void TDPTreeItemDSListCustom::LoadFrom(TObjMaker& maker) {
  TDPTreeItemCustom::LoadFrom(maker);
  // Just the number is loaded; ResolveSource turns it into a source when one is first needed.
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kDSIndexValue)) ds_index_ = CellToInt(cell);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kDeleteEnabledValue)) delete_enabled_ = CellToBool(cell, false);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kFormLoadOptsValue)) {
    auto options = std::make_unique<TFormLoadOptions>();
    options->LoadFromBlob(cell);
    form_load_opts_ = std::move(options);
  }
}

// Copies the index and not the bound source, so a copy looks its source up in its own entity's
// directory. The options are cloned because each definition owns its own.
void TDPTreeItemDSListCustom::AssignItem(const TDPTreeItemCustom& source) {
  TDPTreeItemCustom::AssignItem(source);
  if (const auto* list = dynamic_cast<const TDPTreeItemDSListCustom*>(&source)) {
    ds_index_ = list->ds_index_;
    form_load_opts_ = TFormLoadOptions::Clone(list->form_load_opts_.get());
    delete_enabled_ = list->delete_enabled_;
  }
}

// A list may be created just where there is no other child. UpdateActions relies on the same shape
// when it asks for a parent with exactly one child.
bool TDPTreeItemDSListCustom::CanCreateUnder(TClass, const TDPTreeItemCustom* parent) {
  return parent == nullptr || parent->ChildCount() == 0;
}

TQXCustomTreeItem* TDPTreeItemDSList::CreateNode(TObject* parent) { return new TQXTreeItem(parent, "", ""); }

// --- columns ---

TDPTreeColumn::TDPTreeColumn() : text_(std::make_unique<TQXTextContainer>()) {
  text_->SetTextStyle({tsVertAlignCenter, tsHorizAlignLeft, tsEllipsis});
}

TDPTreeColumn::~TDPTreeColumn() = default;

void TDPTreeColumn::LoadFrom(TObjMaker& maker) {
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kWidthValue)) Width = CellToInt(cell);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kTextValue)) text_->LoadFromCell(cell);
}

void TDPTreeColumn::SaveTo(TObjMaker& maker) const {
  TComponentSaver::WriteNamedValue(maker, kWidthValue, IntCell(Width));
  if (PCell cell = text_->SaveToCell()) TComponentSaver::WriteNamedValue(maker, kTextValue, cell);
}

void TDPTreeColumns::Remove(TDPTreeColumn* column) {
  std::erase_if(columns_, [column](const auto& c) { return c.get() == column; });
}

// Replaces the present columns; a null cell leaves none. The cell is validated before it is read.
void TDPTreeColumns::LoadFromCell(const PCell cell) {
  columns_.clear();
  if (cell == nullptr) return;
  ObjValidate(cell);
  TObjMaker view(cell, false);
  for (int32_t i = 1; i <= view.Count(0); ++i) {
    TMakerLevel record(view, i);
    auto column = std::make_unique<TDPTreeColumn>();
    column->LoadFrom(view);
    columns_.push_back(std::move(column));
  }
}

TCellHolder TDPTreeColumns::SaveToCell() const {
  TObjMaker maker = TObjMaker::CreateNew();
  for (size_t i = 0; i < columns_.size(); ++i) {
    TMakerLevel record(maker, static_cast<int32_t>(i + 1));
    columns_[i]->SaveTo(maker);
  }
  return TCellHolder(maker.ExtractObj(true));
}

// --- TDPTreeCustom ---

TDPTreeCustom::TDPTreeCustom(TComponent* owner)
    : TScenarioEntity(owner), columns_(std::make_unique<TDPTreeColumns>()) {
  popup_menu_ = new TQXPopupMenu(this);
  check_timer_ = new TTimer(this);
  check_timer_->SetEnabled(false);
  check_timer_->SetInterval(kCheckInterval);
  check_timer_->SetOnTimer([this](TObject*) { HandleCheckTimer(); });
  // No control exists yet, so this just stores the value.
  SetIndent(24);
}

// The timer is stopped first so that it cannot probe a tree being taken apart. The nodes go before
// the root, because they and their groups refer to its definitions.
TDPTreeCustom::~TDPTreeCustom() {
  Destroying();
  check_timer_->SetEnabled(false);
  ReleaseNodes();
  root_.reset();
  columns_.reset();
}

// Stores a changed option and passes the whole set to the control. While loading or without a
// control the value is just kept, and AfterLoad or VisualCreated applies it later.
template <class T>
void TDPTreeCustom::SetVisualOption(T& field, T value) {
  if (value == field) return;
  field = value;
  ApplyVisualOptions();
}

void TDPTreeCustom::SetColumnsHeight(int32_t value) { SetVisualOption(columns_height_, value); }
void TDPTreeCustom::SetColumnsVisible(bool value) { SetVisualOption(columns_visible_, value); }
void TDPTreeCustom::SetItemHeight(int32_t value) { SetVisualOption(item_height_, value); }
void TDPTreeCustom::SetShowLines(bool value) { SetVisualOption(show_lines_, value); }
void TDPTreeCustom::SetShowGrayRows(bool value) { SetVisualOption(show_gray_rows_, value); }
void TDPTreeCustom::SetIndent(int32_t value) { SetVisualOption(indent_, value); }
void TDPTreeCustom::SetSelectLine(bool value) { SetVisualOption(select_line_, value); }

void TDPTreeCustom::ReleaseNodes() {
  if (tree_ == nullptr) return;
  ClearNodes(tree_->Items());
  // The top list carries a group of its own, which clearing the nodes does not touch; the lists
  // further down go with their nodes.
  tree_->Items()->SetOwnedObject(nullptr);
}

void TDPTreeCustom::SetRootItem(std::unique_ptr<TDPTreeItemCustom> root) {
  // The nodes name the old definitions: they go first.
  ReleaseNodes();
  root_ = std::move(root);
  ItemsChanged();
}

void TDPTreeCustom::Notification(TComponent* component, TComponentOperation operation) {
  TScenarioEntity::Notification(component, operation);
  if (operation != opRemove || component == nullptr || component != tree_) return;
  // The control was freed by its owner: the pointer is dropped and the timer stopped, so no later
  // call reaches it.
  tree_ = nullptr;
  if (check_timer_ != nullptr) check_timer_->SetEnabled(false);
}

// Moves the handlers from the old control to the new one. They capture this entity, so the old
// control must lose them, as it may live longer. Null just detaches.
void TDPTreeCustom::SetTreeControl(TQXCustomTree* tree) {
  if (tree_ != nullptr) {
    tree_->OnExpanding = nullptr;
    tree_->OnSelectionChanged = nullptr;
    tree_->OnDblClick = nullptr;
    tree_->OnMouseUp = nullptr;
    tree_->RemoveFreeNotification(this);
  }
  tree_ = tree;
  if (tree_ == nullptr) return;
  // The control may be owned by another (the Gantt chart's row holds it): its going is heard here
  // whoever frees it.
  tree_->FreeNotification(this);
  tree_->OnExpanding = [this](TQXCustomTreeItem* node, bool& expanded) { HandleExpanding(node, expanded); };
  tree_->OnSelectionChanged = [this](TObject*) { HandleSelectionChange(); };
  tree_->OnDblClick = [this](TObject*) { HandleDblClick(); };
  tree_->OnMouseUp = [this](TObject*, TMouseButton button, TShiftState, int x, int y) {
    if (button == mbRight && tree_ != nullptr) {
      const TPoint at = tree_->ClientToScreen({x, y});
      HandleRightClick(at.X, at.Y);
    }
  };
}

void TDPTreeCustom::ItemsChanged() {
  // Definitions need the entity for their mode, session and sources, so it is handed out before
  // the tree is rebuilt.
  if (root_ != nullptr) root_->ForEach([this](TDPTreeItemCustom& item) { item.SetEntity(this); });
  if (!IsLoading()) RebuildTree();
}

void TDPTreeCustom::ApplyVisualOptions() {
  if (IsLoading() || tree_ == nullptr) return;
  tree_->SetHeaderHeight(columns_height_);
  tree_->SetColumnsVisible(columns_visible_);
  tree_->SetStriped(show_gray_rows_);
  tree_->SetShowLines(show_lines_);
  // The tree's rows are as high as its picture size at least.
  tree_->SetImageSize(item_height_);
  tree_->SetRowSelect(select_line_);
  tree_->SetIndent(indent_);
}

// Builds columns, top nodes, menu and actions anew from the definitions. The root itself has no
// node: its children fill the top list, and deeper lists are filled when their node is expanded.
void TDPTreeCustom::RebuildTree() {
  if (tree_ == nullptr) return;
  TUpdateScope update(tree_);
  tree_->ClearColumns();
  for (int32_t i = 0; i < columns_->Count(); ++i) {
    TDPTreeColumn* column = columns_->Column(i);
    TQXTreeColumn* made = tree_->AddColumn("", "", column->Width);
    made->Caption()->Assign(&column->Text());
  }
  ClearNodes(tree_->Items());
  tree_->Items()->SetOwnedObject(nullptr);
  popup_menu_->Items()->Clear();
  if (root_ != nullptr) {
    for (int32_t i = 0; i < root_->ChildCount(); ++i) root_->GetChild(i)->FillNodes(tree_->Items());
    TQXActionList* actions = tree_->GetActionList();
    actions->Clear();
    root_->ForEach([&](TDPTreeItemCustom& item) {
      item.AddMenuItems(*popup_menu_);
      item.AddActions(*actions);
    });
    // At design time the whole definition is shown: expanding goes through HandleExpanding, which
    // fills each level in turn.
    if (!InRunMode()) tree_->FullExpand();
  }
  select_first_pending_ = true;
}

void TDPTreeCustom::StartCheckTimer() {
  if (InRunMode() && check_childs_) check_timer_->SetEnabled(true);
}

// Works once after each rebuild, so later refreshes do not bring the selection back to the top. An
// existing selection is kept.
void TDPTreeCustom::SelectFirstIfPending() {
  if (!select_first_pending_ || tree_ == nullptr) return;
  select_first_pending_ = false;
  if (tree_->GetSelected() == nullptr && tree_->Items()->Count() > 0) tree_->SetSelected(tree_->Items()->GetItem(0));
}

void TDPTreeCustom::SyncPath(TQXCustomTreeItem* node) {
  if (node == nullptr) return;
  // Parents go first, because a detail source depends on its master's current object: for order 12
  // of customer 7 the customers move to 7 before the orders move to 12.
  if (TQXCustomTreeItem* parent = node->GetParentItem()) SyncPath(parent);
  if (TDPTreeItemCustom* definition = DefinitionOf(node)) definition->SyncNode(node);
}

void TDPTreeCustom::NotifySelection() {
  if (root_ == nullptr) return;
  TQXCustomTreeItem* selected = tree_ != nullptr ? tree_->GetSelected() : nullptr;
  // Each definition is told, not just the selected one, because the others have to hide their
  // actions.
  root_->ForEach([selected](TDPTreeItemCustom& item) { item.SelectionChanged(selected); });
}

void TDPTreeCustom::HandleExpanding(TQXCustomTreeItem* node, bool& expanded) {
  if (!expanded || node == nullptr) return;
  // Must precede the filling: a new group takes its link keys from the masters' current objects.
  SyncPath(node);
  TDPTreeItemCustom* definition = DefinitionOf(node);
  if (definition != nullptr)
    for (int32_t i = 0; i < definition->ChildCount(); ++i) definition->GetChild(i)->FillNodes(node->EnsureChildList());
  if (check_childs_) StartCheckTimer();
  // Filling moved the lists' current objects to the expanded node's path (its children's copies
  // keep their keys): they go back to the selected node's, which edits and actions act on.
  if (tree_ != nullptr)
    if (TQXCustomTreeItem* selected = tree_->GetSelected(); selected != nullptr && selected != node) SyncPath(selected);
}

// The sources move before the definitions are told, since UpdateActions reads the current object
// from them.
void TDPTreeCustom::HandleSelectionChange() {
  if (tree_ != nullptr)
    if (TQXCustomTreeItem* selected = tree_->GetSelected()) SyncPath(selected);
  NotifySelection();
}

void TDPTreeCustom::HandleDblClick() {
  TQXCustomTreeItem* selected = tree_ != nullptr ? tree_->GetSelected() : nullptr;
  if (selected == nullptr) return;
  // The default action works on the sources' current objects, so they are put on the selected node
  // first.
  SyncPath(selected);
  if (TDPTreeItemCustom* definition = DefinitionOf(selected))
    if (TQXCustomAction* action = definition->GetDefaultAction()) action->Execute();
}

void TDPTreeCustom::HandleRightClick(int32_t x, int32_t y) {
  if (!popup_attached_ || !InRunMode()) return;
  popup_menu_->SetPopupComponent(tree_);
  popup_menu_->Popup(x, y);
}

// Looks for collapsed nodes with an expand mark but no children, and fills one of them by opening
// and closing it. An empty page then removes its mark. Expanded nodes are searched inside. The
// result tells whether anything was probed, and so whether another tick is worthwhile.
bool TDPTreeCustom::ProbeList(TQXTreeItemList* list) {
  bool probed = false;
  for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
    TQXCustomTreeItem* node = list->GetItem(i);
    if (node->Expanded()) {
      // The call stands before the "or" so that it runs even when an earlier branch was already
      // probed.
      probed = ProbeList(node->Children()) || probed;
      continue;
    }
    if (!node->GetHasChildren() || node->GetChildCount() > 0) continue;
    // A node whose list waits for its page is asked again only by the page.
    const TQXTreeItemList* children = node->Children();
    const auto* group = children != nullptr ? dynamic_cast<const TDSListGroup*>(children->OwnedObject()) : nullptr;
    // When just such nodes remain, the result is false and the timer stops; the arriving page
    // starts it again through RebuildGroupNodes.
    if (group != nullptr && group->Filling) continue;
    {
      TUpdateScope update(tree_);
      // Opening calls HandleExpanding, which fills the child lists; the update scope keeps the
      // brief change off the screen.
      node->SetExpanded(true);
      node->SetExpanded(false);
    }
    // One probe in each list per tick; the remaining nodes wait for the next, so a long list does
    // not send all its requests at once.
    return true;
  }
  return probed;
}

void TDPTreeCustom::HandleCheckTimer() {
  // Switched off before the work and on again just after a successful probe, so the ticking ends
  // by itself when no node is left to ask.
  check_timer_->SetEnabled(false);
  if (!InRunMode() || tree_ == nullptr) return;
  if (ProbeList(tree_->Items())) check_timer_->SetEnabled(true);
}

void TDPTreeCustom::VisualCreated() {
  TScenarioEntity::VisualCreated();
  ApplyVisualOptions();
}

void TDPTreeCustom::AfterLoad() {
  TScenarioEntity::AfterLoad();
  ApplyVisualOptions();
}

void TDPTreeCustom::LoadFromMaker(TObjMaker& maker) {
  TScenarioEntity::LoadFromMaker(maker);
  if (PCell options = TComponentSaver::ReadNamedValue(maker, kOptionsValue)) {
    ObjValidate(options);
    TObjMaker view(options, false);
    SetRootItem(ReadItemTree(view));
  }
  if (PCell columns = TComponentSaver::ReadNamedValue(maker, kColumnsValue)) columns_->LoadFromCell(columns);
}

void TDPTreeCustom::SaveToMaker(TObjMaker& maker) {
  TScenarioEntity::SaveToMaker(maker);
  // An entity without a root or without columns leaves the value out, and loading then keeps what
  // the entity has.
  if (root_ != nullptr) {
    TObjMaker options = TObjMaker::CreateNew();
    WriteItemTree(options, *root_);
    TComponentSaver::WriteNamedValue(maker, kOptionsValue, options.ExtractObj(true));
  }
  if (columns_->Count() > 0) TComponentSaver::WriteNamedValue(maker, kColumnsValue, columns_->SaveToCell().release());
}

void TDPTreeCustom::ModeChanged() {
  TScenarioEntity::ModeChanged();
  // The nodes of the two modes differ, a single one for each list against one for each row, so
  // they are rebuilt before the definitions hear of the selection.
  RebuildTree();
  if (InRunMode()) {
    popup_attached_ = true;
    NotifySelection();
    if (check_childs_) StartCheckTimer();
  } else {
    popup_attached_ = false;
    check_timer_->SetEnabled(false);
  }
}

void TDPTreeCustom::DeclareProperties(TPropertyDeclarer<TDPTreeCustom>& d) {
  d.Integer("ColumnsHeight", &TDPTreeCustom::ColumnsHeight, &TDPTreeCustom::SetColumnsHeight);
  d.Boolean("ColumnsVisible", &TDPTreeCustom::ColumnsVisible, &TDPTreeCustom::SetColumnsVisible);
  d.Integer("ItemHeight", &TDPTreeCustom::ItemHeight, &TDPTreeCustom::SetItemHeight);
  d.Boolean("ShowLines", &TDPTreeCustom::ShowLines, &TDPTreeCustom::SetShowLines);
  d.Boolean("ShowGrayRows", &TDPTreeCustom::ShowGrayRows, &TDPTreeCustom::SetShowGrayRows);
  d.Integer("Indent", &TDPTreeCustom::Indent, &TDPTreeCustom::SetIndent);
  d.Boolean("SelectLine", &TDPTreeCustom::SelectLine, &TDPTreeCustom::SetSelectLine);
  d.Boolean("CheckChilds", &TDPTreeCustom::CheckChilds, &TDPTreeCustom::SetCheckChilds, false);
}

// Needs the global class list to exist and must run before a saved tree is read, since items and
// fields are created by class name. The field classes have no class functions, so they go to the
// registry alone.
void TreeCustomInitialize() {
  RegisterTreeItemClass<TDPTreeItemRoot>();
  RegisterTreeItemClass<TDPTreeItemLabel>();
  RegisterTreeItemClass<TDPTreeItemDSList>();
  Registry().RegisterClasses({TDPTextField::StaticClass(), TDPImageField::StaticClass()});
}

// Empties just the map of class functions; the entries in the class registry stay with the
// registry.
void TreeCustomFinalize() { ItemClassFunctions().clear(); }

}  // namespace qx
