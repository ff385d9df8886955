// The data tree: a scenario entity that shows the objects of a form's data sources as a tree.
// What it shows is a tree of item definitions the designer builds: a fixed text node
// (TDPTreeItemLabel) or the objects of one data source (TDPTreeItemDSList), each level nested under
// the one above, with node fields (TDPTextField, TDPImageField) that put a value source's value of
// each object into the node's columns.
//
// In design mode the tree shows the definitions themselves, fully expanded. In run mode each node
// list a data-source list fills has its own group (TDSListGroup, attached to the list, which owns
// it): a copy of the definition's template source whose links are fixed to the masters' current
// objects when the list is first filled, listing all its rows in one page, and copies of the
// definition's fields bound to that copy. A list waits for its template source's first selection
// (the definition is armed then); child lists fill when their node is first expanded and again on
// every expansion; a new page of a group's copy rebuilds its list, reusing nodes by object address
// (they move, their child lists stay), so expanded subtrees and the selection survive. The selected
// node's object becomes the current object of the definitions' template sources from the top down
// (command 10), so the form's other entities follow it. With CheckChilds a 10 ms timer probes
// childless expandable nodes (expands and collapses them) until their children are known; a group
// waiting for its page is filling and is never probed, so a pending reply is not asked for again.
//
// The copies are made through the session like the entity's own sources, but they are neither kept
// among the entity's own sources nor put into the form's directory: those are stored with the form
// and offered to the designer, and a copy belongs to its node list alone.
//
// Stored form (named values after those of TScenarioEntity): the published properties, "Options"
// (only with a root: the root's item record) and "Columns" (only with columns: field i the record
// of column i, "Width" INT and "Text" the text container's stored properties). An item record is
// {1: STR class name, 2: the definition's named values, 3: the child records}; a definition writes
// "Items" (field i {1: STR the field's class name, 2: its named values}); a label "Text"; a
// data-source list "DSIndex", "DeleteEnabled" and, when not default, "FormLoadOpts". A field writes
// "DataPart" ({1: STR the kind's class name, 2: the value source's record}) when it has one; a text
// field "Template" (when not empty), "HideZeroValue" (when true) and "TextOpts". Definition and
// field classes are found in the program's class registry, value sources in DataPartClasses, each
// restricted to its base: an unknown name raises the registry's error and the part read so far is
// freed.
//
// Ownership: the entity owns the root definition and the columns; a definition owns its children
// and its fields; a field its value source; a data-source list its form-load options, its open
// form caller and its groups list; each group is owned by the node list it fills, and owns its
// copy of the source, its field copies and its connections. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "controls/widgets/tree.h"
#include "foundation/cells/blob.h"
#include "foundation/components/component_saver.h"
#include "runtime/client/placed_entity.h"

namespace qx {

class TClDataSource;
class TCustomDataPart;
class TCustomValue;
class TDPTreeCustom;
class TDPTreeItemCustom;
class TDSListGroup;
class TDSListGroups;
class TFormLoadOptions;
class TQXCustomDialog;
class TQXPopupMenu;
class TSCModalFormCaller;
class TTimer;

// --- node fields ---

// One value source shown in a node column.
class TDPItemField : public TCoreComponent {
  QX_CLASS(TDPItemField, TCoreComponent)

public:
  explicit TDPItemField(TComponent* owner);
  ~TDPItemField() override;

  TCustomDataPart* DataPart() const { return data_part_.get(); }
  // When different: the old part is freed; a new one gets the field's source and session, reads
  // from a row of its source's page (not the current one, as a grid column's) and is initialized.
  void SetDataPart(std::unique_ptr<TCustomDataPart> part);
  TClDataSource* DataSource() const { return data_source_; }
  // When different, passed on to the value source.
  void SetDataSource(TClDataSource* source);
  TClientSession* Session() const { return session_; }
  void SetSession(TClientSession* session);

  // A copy of the same class assigned from the field (nil for nil); the copy has no source.
  static std::unique_ptr<TDPItemField> CloneField(const TDPItemField* field);

  // --- virtual operations, in slot order ---
  // "DataPart" when there is one.
  virtual void SaveTo(TObjMaker& maker);
  virtual void LoadFrom(TObjMaker& maker);
  // The caption in the designer's field list.
  virtual void GetCaption(std::string& text) { text.clear(); }
  // Puts the value of the page's row into the node's column; nothing in the base.
  virtual void ShowValue(int32_t column, int32_t row, TQXCustomTreeItem* node);
  // The field's own dialog (the caller's); none in the base.
  virtual std::unique_ptr<TQXCustomDialog> CreatePropDialog() { return nullptr; }
  // A clone of the other's value source.
  virtual void AssignField(const TDPItemField& source);

private:
  void BindPart();

  std::unique_ptr<TCustomDataPart> data_part_;
  TClDataSource* data_source_ = nullptr;
  TClientSession* session_ = nullptr;
};

// The text of a value through a template.
class TDPTextField : public TDPItemField {
  QX_CLASS(TDPTextField, TDPItemField)

public:
  // Text options: margins 4 all round, vertically centred with an ellipsis.
  explicit TDPTextField(TComponent* owner);
  ~TDPTextField() override;

  const std::string& Template() const { return template_; }
  void SetTemplate(const std::string& value) { template_ = value; }
  bool HideZeroValue() const { return hide_zero_value_; }
  void SetHideZeroValue(bool value) { hide_zero_value_ = value; }
  TQXTextContainer& TextOpts() const { return *text_opts_; }

  void SaveTo(TObjMaker& maker) override;
  void LoadFrom(TObjMaker& maker) override;
  // "Текст "<address text>"", or "Текстовое поле" without a value source.
  void GetCaption(std::string& text) override;
  // Without a value source nothing. Else the column's value of the node is set up from the text
  // options (style, a font of its own copied from theirs, margins) and gets the value source's
  // text at the row through the template; with HideZeroValue an empty value (nil, null or zero)
  // leaves the text empty. A text the template refuses shows as it is.
  void ShowValue(int32_t column, int32_t row, TQXCustomTreeItem* node) override;
  // A TDPTextFieldPropDialog (tree_design.h).
  std::unique_ptr<TQXCustomDialog> CreatePropDialog() override;
  void AssignField(const TDPItemField& source) override;

private:
  std::string template_;
  bool hide_zero_value_ = false;
  std::unique_ptr<TQXTextContainer> text_opts_;
};

// An image field: stored, read and listed; it shows nothing in a node and has no dialog.
class TDPImageField : public TDPItemField {
  QX_CLASS(TDPImageField, TDPItemField)

public:
  explicit TDPImageField(TComponent* owner) : TDPItemField(owner) {}
  // "Картинка "<address text>"", or "Картинка".
  void GetCaption(std::string& text) override;
};

// --- the bookkeeping of data nodes ---

// The owned object of a data node: the group whose list holds it and its object's address.
class TDSListItemRec : public TObject {
public:
  TDSListItemRec() = default;
  // Leaves its group.
  ~TDSListItemRec() override;
  TDSListItemRec(const TDSListItemRec&) = delete;
  TDSListItemRec& operator=(const TDSListItemRec&) = delete;

  TDSListGroup* Group() const { return group_; }
  // Leaves the old group's records and joins the new one's.
  void SetGroup(TDSListGroup* group);
  const TCustomValue* Value() const { return value_.get(); }
  void SetValue(std::unique_ptr<TCustomValue> value);

private:
  TDSListGroup* group_ = nullptr;
  std::unique_ptr<TCustomValue> value_;
};

// One filled node list of a data-source list: owned by the list (its attached object).
class TDSListGroup : public TObject {
public:
  TDSListGroup();
  // Detaches every record that still names it, leaves its groups list, frees the connections,
  // the field copies and the source copy.
  ~TDSListGroup() override;
  TDSListGroup(const TDSListGroup&) = delete;
  TDSListGroup& operator=(const TDSListGroup&) = delete;

  TClDataSource* Source() const { return source_.get(); }
  // Frees the old copy; connects the copy's destroying signal, after which the group forgets it.
  void SetSource(std::unique_ptr<TClDataSource> source);
  TDSListGroups* Groups() const { return groups_; }
  void SetGroups(TDSListGroups* groups);
  TQXTreeItemList* NodeList() const { return node_list_; }
  void SetNodeList(TQXTreeItemList* list) { node_list_ = list; }
  const std::vector<std::unique_ptr<TDPItemField>>& Fields() const { return fields_; }
  void AddField(std::unique_ptr<TDPItemField> field) { fields_.push_back(std::move(field)); }
  TSignalConnections& Connections() const { return *connections_; }
  // The records of the nodes it made that are still alive, in no order.
  const std::vector<TDSListItemRec*>& Records() const { return records_; }
  // The group's own copies of named values (kept for the Gantt tree's bands); owned.
  std::unordered_map<std::string, std::unique_ptr<TObject>>& Values() { return values_; }

  // Set when the group asks its copy for a page, cleared by the page (RebuildGroupNodes) or by a
  // failed request: a filling group's node is not probed.
  bool Filling = false;

  // The copy's destroying signal.
  void SourceDestroying(TObject* sender, intptr_t param);

private:
  friend class TDSListItemRec;

  std::unique_ptr<TClDataSource> source_;
  TDSListGroups* groups_ = nullptr;
  TQXTreeItemList* node_list_ = nullptr;
  std::vector<std::unique_ptr<TDPItemField>> fields_;
  std::unique_ptr<TSignalConnections> connections_;
  std::vector<TDSListItemRec*> records_;
  std::unordered_map<std::string, std::unique_ptr<TObject>> values_;
};

// The groups of one data-source list; owns none of them.
class TDSListGroups : public TObject {
public:
  TDSListGroups() = default;
  // Each group forgets it.
  ~TDSListGroups() override;
  TDSListGroups(const TDSListGroups&) = delete;
  TDSListGroups& operator=(const TDSListGroups&) = delete;

  int32_t Count() const { return static_cast<int32_t>(groups_.size()); }
  TDSListGroup* Group(int32_t index) const { return groups_.at(static_cast<size_t>(index)); }
  void Add(TDSListGroup* group);
  void Remove(TDSListGroup* group);
  // The group whose copy is the source; nil when none.
  TDSListGroup* FindBySource(const TClDataSource* source) const;

private:
  std::vector<TDSListGroup*> groups_;
};

// --- item definitions ---

class TDPTreeItemCustom : public TCoreComponent {
  QX_CLASS(TDPTreeItemCustom, TCoreComponent)

public:
  explicit TDPTreeItemCustom(TComponent* owner);
  // The children, then the fields.
  ~TDPTreeItemCustom() override;

  // --- children and fields (0-based) ---
  int32_t ChildCount() const { return static_cast<int32_t>(children_.size()); }
  TDPTreeItemCustom* GetChild(int32_t index) const { return children_.at(static_cast<size_t>(index)).get(); }
  TDPTreeItemCustom* ParentItem() const { return parent_; }
  // Appends and becomes the child's parent.
  void AddChild(std::unique_ptr<TDPTreeItemCustom> child);
  // Takes the child out without freeing it; nil when it is not a child.
  std::unique_ptr<TDPTreeItemCustom> ExtractChild(TDPTreeItemCustom* child);
  int32_t FieldCount() const { return static_cast<int32_t>(fields_.size()); }
  TDPItemField* GetField(int32_t index) const { return fields_.at(static_cast<size_t>(index)).get(); }
  // Appends, then Refresh.
  void AddField(std::unique_ptr<TDPItemField> field);
  // Frees the field.
  void RemoveField(TDPItemField* field);
  TDPTreeCustom* Entity() const { return entity_; }
  // When different: stored, then EntityChanged.
  void SetEntity(TDPTreeCustom* entity);
  // With an entity: every field gets its session.
  void BindFields();
  // A new definition of the same class assigned from this one, with clones of the children.
  std::unique_ptr<TDPTreeItemCustom> Clone() const;
  // The root first, depth first.
  void ForEach(const std::function<void(TDPTreeItemCustom&)>& action);

  // --- virtual operations, in slot order ---
  virtual void SaveTo(TObjMaker& maker);
  virtual void LoadFrom(TObjMaker& maker);
  virtual void Refresh() { BindFields(); }
  virtual void AddMenuItems(TQXPopupMenu&) {}
  virtual void AddActions(TQXActionList&) {}
  virtual void SelectionChanged(TQXCustomTreeItem*) {}
  virtual void EntityChanged() {
    if (entity_ != nullptr) BindFields();
  }
  virtual TClDataSource* GetDataSource() const { return nullptr; }
  virtual void FillNodes(TQXTreeItemList*) {}
  virtual void UpdateNode(TQXCustomTreeItem*) {}
  bool HasChildItems() const { return !children_.empty(); }
  virtual void SyncNode(TQXCustomTreeItem*) {}
  // The definition's dialog next to anchor; true when confirmed.
  virtual bool EditProperties(TControl*) { return false; }
  virtual TQXCustomAction* GetDefaultAction() { return nullptr; }
  // The entity and clones of the other's fields; descendants add their own values.
  virtual void AssignItem(const TDPTreeItemCustom& source);

  // --- class operations: a class declares its own of these names, or inherits its parent's ---
  // True in the base.
  static bool CanCreateUnder(TClass, const TDPTreeItemCustom*) { return true; }
  // The class name in the base.
  static void GetCaption(TClass self, std::string& text) { text = ClassNameOf(self); }
  // "object" in the base.
  static void GetIconName(TClass, std::string& text) { text = "object"; }
  // The operations of a class, through its registration (the nearest registered ancestor's).
  static bool CanCreateUnderOf(TClass cls, const TDPTreeItemCustom* parent);
  static void CaptionOf(TClass cls, std::string& text);
  static void IconNameOf(TClass cls, std::string& text);

private:
  std::vector<std::unique_ptr<TDPTreeItemCustom>> children_;
  std::vector<std::unique_ptr<TDPItemField>> fields_;
  TDPTreeItemCustom* parent_ = nullptr;
  TDPTreeCustom* entity_ = nullptr;
};

class TDPTreeItemRoot : public TDPTreeItemCustom {
  QX_CLASS(TDPTreeItemRoot, TDPTreeItemCustom)

public:
  explicit TDPTreeItemRoot(TComponent* owner) : TDPTreeItemCustom(owner) {}
};

class TDPTreeItemLabel : public TDPTreeItemCustom {
  QX_CLASS(TDPTreeItemLabel, TDPTreeItemCustom)

public:
  explicit TDPTreeItemLabel(TComponent* owner) : TDPTreeItemCustom(owner) {}

  const std::string& Text() const { return text_; }
  void SetText(const std::string& value) { text_ = value; }

  void SaveTo(TObjMaker& maker) override;
  void LoadFrom(TObjMaker& maker) override;
  // One node with the text, unless the list already holds one of this definition.
  void FillNodes(TQXTreeItemList* list) override;
  void UpdateNode(TQXCustomTreeItem* node) override;
  // TDPLabelPropDialog (tree_design.h).
  bool EditProperties(TControl* anchor) override;
  void AssignItem(const TDPTreeItemCustom& source) override;

  static void GetCaption(TClass, std::string& text) { text = "Текстовая метка"; }
  static void GetIconName(TClass, std::string& text) { text = "caption"; }

private:
  std::string text_;
};

class TDPTreeItemDSListCustom : public TDPTreeItemCustom {
  QX_CLASS(TDPTreeItemDSListCustom, TDPTreeItemCustom)

public:
  // The four actions, hidden until a selection shows them.
  explicit TDPTreeItemDSListCustom(TComponent* owner);
  // The options, the open caller and the groups list first.
  ~TDPTreeItemDSListCustom() override;

  int32_t DSIndex() const { return ds_index_; }
  void SetDSIndex(int32_t value) { ds_index_ = value; }
  bool DeleteEnabled() const { return delete_enabled_; }
  void SetDeleteEnabled(bool value) { delete_enabled_ = value; }
  TClDataSource* Source() const { return source_; }
  TQXAction* NewAction() const { return new_action_; }
  TQXAction* EditAction() const { return edit_action_; }
  TQXAction* DeleteAction() const { return delete_action_; }
  TQXAction* PropertiesAction() const { return properties_action_; }
  TFormLoadOptions* FormLoadOpts() const { return form_load_opts_.get(); }
  void SetFormLoadOpts(std::unique_ptr<TFormLoadOptions> options);
  // Made for the template source's class on first use; nil without a source with a class.
  TFormLoadOptions* GetFormLoadOpts();
  TSCModalFormCaller* Caller() const { return caller_; }
  TDSListGroups* Groups() const { return groups_.get(); }
  bool Armed() const { return armed_; }
  TQXTreeItemList* LastList() const { return last_list_; }

  // --- the template source ---
  // Without a bound source: the source at DSIndex of the entity's directory (none for 0 or beyond).
  void ResolveSource();
  // Leaves the old source's signals, binds the new one, copies its directory index into DSIndex
  // (0 for none), then SourceChanged.
  void SetSource(TClDataSource* source);
  // The copy of the template for a new group: its settings, and each link in which the template is
  // the slave again with the same reference addresses, its master object fixed to the current
  // object of the template's master (command 24). A failure frees the copy and passes on.
  std::unique_ptr<TClDataSource> CloneSourceForGroup();

  // --- filling ---
  void FillNodes(TQXTreeItemList* list) override;
  // A group's copy has a new page: its list is rebuilt from the page's rows.
  void RebuildGroupNodes(TObject* sender, intptr_t param);
  // The template source's selection changed: the first arms the list and fills the last list.
  void HandleSourceSelection(TObject* sender, intptr_t param);
  // The template source went away.
  void HandleSourceDestroying(TObject* sender, intptr_t param);
  void SyncNode(TQXCustomTreeItem* node) override;
  void UpdateNode(TQXCustomTreeItem* node) override;
  void UpdateActions(TDPTreeItemCustom* selected_item);
  TQXCustomAction* GetDefaultAction() override;

  // --- actions ---
  void NewObject();
  void EditObject();
  void DeleteObject();
  void ShowProperties();
  // The caller's end: handed to the application's deferred free.
  void ReleaseCaller(TSCModalFormCaller* caller, bool applied);

  // --- overrides ---
  void SaveTo(TObjMaker& maker) override;
  void LoadFrom(TObjMaker& maker) override;
  void Refresh() override;
  void AddMenuItems(TQXPopupMenu& menu) override;
  void AddActions(TQXActionList& list) override;
  void SelectionChanged(TQXCustomTreeItem* node) override;
  TClDataSource* GetDataSource() const override { return source_; }
  // TDPDSListPropDialog (tree_design.h).
  bool EditProperties(TControl* anchor) override;
  void AssignItem(const TDPTreeItemCustom& source) override;

  // --- new virtual operations ---
  // An empty node under a tree or a node.
  virtual TQXCustomTreeItem* CreateNode(TObject* parent) = 0;
  virtual void NodeFilled(TQXCustomTreeItem*, int32_t) {}
  // The fields follow the template source; New reads "Создать "<source>"".
  virtual void SourceChanged();
  virtual void GroupCreated(TDSListGroup*) {}

  // "Список объектов", "scroll"; only under a definition without children.
  static bool CanCreateUnder(TClass, const TDPTreeItemCustom* parent);
  static void GetCaption(TClass, std::string& text) { text = "Список объектов"; }
  static void GetIconName(TClass, std::string& text) { text = "scroll"; }

private:
  void BindFieldsToSource();
  void RunCaller(uint8_t mode);
  // "Список объектов", or "Список "<source>"".
  std::string ListCaption();
  bool InRunMode() const;

  int32_t ds_index_ = 0;
  TClDataSource* source_ = nullptr;
  TQXAction* new_action_ = nullptr;  // components owned by the definition
  TQXAction* edit_action_ = nullptr;
  TQXAction* delete_action_ = nullptr;
  TQXAction* properties_action_ = nullptr;
  bool delete_enabled_ = false;
  std::unique_ptr<TFormLoadOptions> form_load_opts_;
  TSCModalFormCaller* caller_ = nullptr;  // owned as a component while a form is open
  std::unique_ptr<TDSListGroups> groups_;
  bool armed_ = false;
  TQXTreeItemList* last_list_ = nullptr;
};

class TDPTreeItemDSList : public TDPTreeItemDSListCustom {
  QX_CLASS(TDPTreeItemDSList, TDPTreeItemDSListCustom)

public:
  explicit TDPTreeItemDSList(TComponent* owner) : TDPTreeItemDSListCustom(owner) {}
  // A plain TQXTreeItem.
  TQXCustomTreeItem* CreateNode(TObject* parent) override;
};

// The class operations of a definition class, kept with its registration.
struct TTreeItemClassFunctions {
  bool (*CanCreateUnder)(TClass self, const TDPTreeItemCustom* parent) = nullptr;
  void (*GetCaption)(TClass self, std::string& text) = nullptr;
  void (*GetIconName)(TClass self, std::string& text) = nullptr;
};
// Registers the class in the program's class registry with its operations.
void RegisterTreeItemClass(TClass cls, const TTreeItemClassFunctions& functions);
template <class T>
void RegisterTreeItemClass() {
  RegisterTreeItemClass(T::StaticClass(), {&T::CanCreateUnder, &T::GetCaption, &T::GetIconName});
}

// The named value's packed blob read as a maker; nothing when absent.
template <class F>
void WithBlobValue(TObjMaker& maker, const char* name, F&& read) {
  PCell cell = TComponentSaver::ReadNamedValue(maker, name);
  if (cell == nullptr) return;
  ObjValidate(cell);
  TObjMaker view(cell, false);
  read(view);
}

// A value source's stored blob {1: STR class name, 2: its record}; the caller owns the cell.
TCellHolder SaveDataPartBlob(TCustomDataPart& part);
// The value source of such a blob (Loading set), its class found in DataPartClasses: an unknown
// name raises the registry's error.
std::unique_ptr<TCustomDataPart> LoadDataPartBlob(TObjMaker& view);

// The item record at the maker's current place: its definition with its children. The caller
// owns it.
std::unique_ptr<TDPTreeItemCustom> ReadItemTree(TObjMaker& maker);
void WriteItemTree(TObjMaker& maker, const TDPTreeItemCustom& item);

// --- columns ---

class TDPTreeColumn : public TObject {
public:
  // Text style: vertically centred, left, with an ellipsis.
  TDPTreeColumn();
  ~TDPTreeColumn() override;

  TQXTextContainer& Text() const { return *text_; }
  int32_t Width = 100;

  // "Width" and "Text" when present.
  void LoadFrom(TObjMaker& maker);
  void SaveTo(TObjMaker& maker) const;

private:
  std::unique_ptr<TQXTextContainer> text_;
};

class TDPTreeColumns : public TObject {
public:
  int32_t Count() const { return static_cast<int32_t>(columns_.size()); }
  TDPTreeColumn* Column(int32_t index) const { return columns_.at(static_cast<size_t>(index)).get(); }
  void Add(std::unique_ptr<TDPTreeColumn> column) { columns_.push_back(std::move(column)); }
  void Remove(TDPTreeColumn* column);
  void Clear() { columns_.clear(); }
  // Clears, then one column per field of the blob.
  void LoadFromCell(const PCell cell);
  // A new packed blob (the caller's).
  TCellHolder SaveToCell() const;

private:
  std::vector<std::unique_ptr<TDPTreeColumn>> columns_;
};

// --- the entity ---

class TDPTreeCustom : public TScenarioEntity {
  QX_CLASS(TDPTreeCustom, TScenarioEntity)

public:
  // The popup menu, the columns, the check timer (10 ms, off), Indent 24.
  explicit TDPTreeCustom(TComponent* owner);
  // The root definition and the columns.
  ~TDPTreeCustom() override;

  // --- published ---
  int32_t ColumnsHeight() const { return columns_height_; }
  void SetColumnsHeight(int32_t value);
  bool ColumnsVisible() const { return columns_visible_; }
  void SetColumnsVisible(bool value);
  int32_t ItemHeight() const { return item_height_; }
  void SetItemHeight(int32_t value);
  bool ShowLines() const { return show_lines_; }
  void SetShowLines(bool value);
  bool ShowGrayRows() const { return show_gray_rows_; }
  void SetShowGrayRows(bool value);
  int32_t Indent() const { return indent_; }
  void SetIndent(int32_t value);
  bool SelectLine() const { return select_line_; }
  void SetSelectLine(bool value);
  bool CheckChilds() const { return check_childs_; }
  void SetCheckChilds(bool value) { check_childs_ = value; }

  TDPTreeItemCustom* RootItem() const { return root_.get(); }
  // Frees the old root, then ItemsChanged.
  void SetRootItem(std::unique_ptr<TDPTreeItemCustom> root);
  TQXCustomTree* TreeControl() const { return tree_; }
  // Binds the control's expanding, selection and double-click events (nil unbinds).
  void SetTreeControl(TQXCustomTree* tree);
  TDPTreeColumns& Columns() const { return *columns_; }
  TQXPopupMenu* PopupMenu() const { return popup_menu_; }
  TTimer* CheckTimer() const { return check_timer_; }
  bool SelectFirstPending() const { return select_first_pending_; }
  bool PopupAttached() const { return popup_attached_; }

  // --- filling and following ---
  // The nodes and the top-level list's group freed while the control is whole (freeing a group's
  // copy asks the server half, whose wait handles the window's messages).
  void ReleaseNodes();
  void RebuildTree();
  // SetEntity of every definition, then RebuildTree unless loading.
  void ItemsChanged();
  // The published look onto the control (unless loading); descendants add their own.
  virtual void ApplyVisualOptions();
  virtual void StartCheckTimer();
  void SelectFirstIfPending();
  void SyncPath(TQXCustomTreeItem* node);
  void NotifySelection();
  // The control's events. A node expanded has its path synced and its children filled; then the
  // lists' current objects follow the selected node again.
  void HandleExpanding(TQXCustomTreeItem* node, bool& expanded);
  void HandleSelectionChange();
  void HandleDblClick();
  // The popup menu at the screen point in run mode.
  void HandleRightClick(int32_t x, int32_t y);
  // The probe of childless nodes.
  void HandleCheckTimer();

  // --- overrides ---
  void VisualCreated() override;
  void AfterLoad() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  void ModeChanged() override;
  void ListPropPanels(std::vector<TClass>& panels) override;

  static void DeclareProperties(TPropertyDeclarer<TDPTreeCustom>& d);

protected:
  // A control freed by its parent window (a desktop frees its panel before its entities) took
  // the nodes with it: the entity forgets it.
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  // Stores a changed value, then ApplyVisualOptions.
  template <class T>
  void SetVisualOption(T& field, T value);
  // One walk of a list; true when a node was probed.
  bool ProbeList(TQXTreeItemList* list);

  std::unique_ptr<TDPTreeItemCustom> root_;
  TQXCustomTree* tree_ = nullptr;
  TQXPopupMenu* popup_menu_ = nullptr;  // components owned by the entity
  std::unique_ptr<TDPTreeColumns> columns_;
  int32_t columns_height_ = 20;
  bool columns_visible_ = false;
  bool show_gray_rows_ = false;
  bool show_lines_ = true;
  int32_t item_height_ = 24;
  int32_t indent_ = 0;
  bool select_line_ = false;
  bool select_first_pending_ = false;
  TTimer* check_timer_ = nullptr;
  bool check_childs_ = false;
  bool popup_attached_ = false;
};

// The unit "TreeCustom": the definition and field classes in the program's class registry.
void TreeCustomInitialize();
void TreeCustomFinalize();

}  // namespace qx
