/*
 * Builds the dialogs for creating a class, for creating or editing a value type and for editing a
 * class's properties, plus the page that lists types. Each dialog fills its controls in BeforeShow
 * and leaves the model alone until Apply, which checks the name first and then writes everything
 * inside one TModelChangeScope block, so an exception on the way cancels the whole step. Results
 * are handed out as addresses, assigned after that block has closed. The type page runs the type
 * dialog modally and refills its tree from the changed model afterwards.
 */
#include "modeldesigner/dialogs/class_dialogs.h"

#include "controls/core/actions.h"
#include "controls/core/text_container.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/template_field.h"
#include "controls/imagelib/image_selector.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/entity_icons.h"
#include "forms/core/tree_managers.h"
#include "forms/core/type_combos.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/registry/app_config.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/relations.h"
#include "metaedit/constructor/type_editing.h"
#include "metaedit/persist/attr_paths.h"
#include "metaedit/persist/entity_captions.h"
#include "model/declared/declaration.h"
#include "model/om/om_entities.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "modeldesigner/dialogs/dialog_support.h"
#include "modeldesigner/dialogs/model_change.h"
#include "platform/ui/forms.h"

namespace qx {

namespace {

// LoadState and SaveState of the creation dialog share these keys. Renaming one makes values
// stored under the old name go unread, and the control then keeps its default.
constexpr char kNameAttrKey[] = "NameAttr";
constexpr char kNameAttrNameKey[] = "NameAttrName";
constexpr char kNameAttrTypeKey[] = "NameAttrType";
constexpr char kNameAttrKeyKey[] = "NameAttrKey";
constexpr char kTaskKey[] = "Task";
constexpr TColor kIconBackground = 14737632;
// Deletion triggers of a linked class's relation: the new class's end unlinks one side, the
// context class's end deletes the objects by the reference and leaves them linked.
constexpr uint8_t kLinkedClassTrigger = 5;
constexpr uint8_t kContextClassTrigger = 2;

// IDs run from 1 to Types->Count(), so 0, a negative number or one past the end gives nil instead
// of reaching ByID, as does having no declaration at all. Callers use this to test whether an
// address still names a type.
TType* TypeOrNil(int32_t idt) {
  TDeclaration* decl = MDecl();
  return decl != nullptr && idt >= 1 && idt <= decl->Types->Count() ? decl->Types->ByID(idt) : nullptr;
}

// Needs a loaded declaration: unlike TypeOrNil it uses MDecl() without testing it.
std::string UniqueTypeName(const std::string& base) {
  std::string name;
  MDecl()->Types->UniqueTypeName(base, nullptr, name);
  return name;
}

// Works on an attribute that already exists in the declaration, found by class and attribute key,
// and applies the edit at once. CreateLinkedClass calls it once for each end of the new relation.
void SetDeleteTrigger(int32_t idt, int32_t ida, uint8_t trigger) {
  std::unique_ptr<TVAttr> edit = TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(idt, ida), true);
  edit->Props().DelTrigger = trigger;
  edit->Apply();
}

// An empty selector yields a null cell, which the Apply methods pass to SetIcon as it is.
PCell IconCell(const TQXImageSelector& selector) {
  std::unique_ptr<TQXImage> image = selector.GetImage();
  return image != nullptr && !image->IsEmpty() ? image->SaveToCell() : nullptr;
}

// Fills the selector from the entity. The image stays null when the lookup throws, and
// SetImage(nullptr) then clears an icon left from an earlier call, so a missing icon never stops a
// dialog from opening.
void ShowIconOf(TQXImageSelector& selector, const TObject* entity) {
  std::unique_ptr<TQXImage> icon;
  try {
    icon = GetEntityIcon(entity);
  } catch (const std::exception&) {
    // An entity without an icon leaves the selector empty.
  }
  selector.SetImage(icon.get());
}

// "Икона": a square selector on the light grey background.
TQXImageSelector* CreateIconSelector() {
  auto* selector = CreateLabelledControl<TQXImageSelector>("Икона", 0);
  selector->SetColor(kIconBackground);
  selector->SetHorzSizeMode(0);
  selector->SetVertSizeMode(0);
  selector->SetItemSize({40, 40});
  return selector;
}

// The template kind of a type's values: 1 string, 2 number, 3 date, time or event, 0 none.
uint8_t TemplateKindOf(const TType* type) {
  // ISA also accepts descendants, so a user type derived from the numeric type gives 2 just as the
  // numeric type does. Nil and types outside the listed families give 0.
  if (type == nullptr) return 0;
  if (type->ISA(TypeOrNil(kIDTString))) return 1;
  if (type->ISA(TypeOrNil(kIDTNumeric))) return 2;
  for (int32_t idt : {kIDTDate, kIDTTime, kIDTEvent})
    if (type->ISA(TypeOrNil(idt))) return 3;
  return 0;
}

}  // namespace

// --- the task combo ---

TOMClassTaskCombo::TOMClassTaskCombo(TComponent* owner) : TQXComboBox(owner) { SetEditable(true); }

// Adds to what the combo already holds, so callers clear it first. Each task appears once, in the
// order its first class is met: classes with tasks A, B, A give the rows A, B. Deleted classes and
// empty tasks add nothing.
void FillTaskCombo(TQXComboBox& combo) {
  for (TOMType* type = nullptr; OMGlobal()->NextType(type);) {
    if (type->IsDeleted() || type->Decl->Task.empty()) continue;
    const std::string& task = type->Decl->Task;
    bool listed = false;
    // The loop stops as soon as the task is found, since its condition also tests listed.
    for (int32_t i = 0; i < combo.GetItems()->Count() && !listed; ++i) {
      auto* item = dynamic_cast<TQXTreeItem*>(combo.GetItems()->GetItem(i));
      listed = item != nullptr && item->GetFirstValue()->GetTextContainer()->Text() == task;
    }
    if (!listed) combo.AddItem(task, "", 0);
  }
}

// --- creation routines ---

TClassKindTexts ClassKindTexts(int32_t kind) {
  switch (kind) {
    case 2:
      return {"наследника", "Наследник"};
    case 3:
      return {"класса", "Класс"};
    case 4:
      return {"настройки", "Настройка"};
    case 5:
      return {"роли", "Роль"};
    case 6:
      return {"унитарного класса", "Класс"};
    case 7:
      return {"передаточного класса", "Класс"};
    default:
      return {};
  }
}

// The class exists once CreateNew returns, so no Apply follows and the live type can be returned
// straight away. The edit object dies here, while callers go on using the returned type. Call it
// only inside a model change.
TType* CreateSubclass(const TType& context, const std::string& name) {
  std::unique_ptr<TVType> edit = TVType::CreateNew(name, true, 0, &context, tkcClass);
  return edit->LiveType();
}

TType* CreateTopClass(const TType& context, const std::string& name) {
  // The context only has to be the superclass; the new class is derived from the standard class,
  // not from the context.
  if (context.IDT != kIDTSuperclass) RaiseError("ParentType только суперкласс");
  return CreateSubclass(*TypeOrNil(kIDTStandardClass), name);
}

TType* CreateRoleClass(const TType& /*context*/, const std::string& /*name*/) { RaiseError("Не реализовано"); }

// The context is the other side of a relation here, not the parent: the new class descends from
// the standard class. The class comes first because the relation needs its IDT, and the triggers
// come last because they are set on ends that the relation creates. A failure in any step relies
// on the caller's model change to take back the earlier ones.
TType* CreateLinkedClass(const TType& context, const std::string& name, uint8_t relation_kind) {
  TType* created = CreateSubclass(*TypeOrNil(kIDTStandardClass), name);
  TMetaConstructor& constructor = RequireMetaConstructor();
  std::unique_ptr<TRelation> relation =
      constructor.CreateRelation(true, created->IDT, 0, 0, 0, 0, 1, 0, relation_kind, "", "", context.IDT);
  const int32_t own_end = relation->BaseAttr->AttrKey();
  // A result of 0 means there is no opposite end, in which case only the new class's own end
  // receives a trigger.
  const int32_t counterpart = constructor.CounterpartIDA(created->IDT, own_end);
  SetDeleteTrigger(created->IDT, own_end, kLinkedClassTrigger);
  if (counterpart != 0) SetDeleteTrigger(context.IDT, counterpart, kContextClassTrigger);
  return created;
}

// --- TOMClassCreateDialog ---

TOMClassCreateDialog::TOMClassCreateDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetIconContainer()->SetImageName("new");
  StoreState = true;
  {
    TLayoutGuard guard;
    OpenLayout(PagePanel(), lkColumn, 5, 4);
    name_edit_ = CreateEdit("Имя", 0);
    // Records typing by the user so that BeforeShow does not replace it with a proposed name.
    // Proposed texts go in through SetTextSilently.
    name_edit_->OnChange = [this](TObject*) { name_edited_ = true; };
    icon_ = CreateIconSelector();
    name_attr_box_ = CreateCheckBox("Создать атрибут", [this](TObject*) { UpdateNameAttrRows(); });
    // The group box opens a nested layout: the name, type and key controls below land inside it
    // and are hidden with it, until PopLayout returns to the column for the task combo.
    name_attr_group_ = CreateGroupBox("", 8 | 1);
    attr_name_edit_ = CreateEdit("Имя", 0);
    attr_type_combo_ = CreateLabelledControl<TOMTypesCombo>("Тип", 0);
    attr_type_combo_->OnChange = [this](TObject*) { AttrTypeChanged(); };
    key_box_ = CreateCheckBox("Основной ключ", nullptr);
    PopLayout();
    task_combo_ = CreateLabelledControl<TOMClassTaskCombo>("Задача", 0);
  }
  SetBounds(Left(), Top(), 300, 300);
  FocusControl(name_edit_);
}

// The state is saved here and not left to the base destructor, because by then virtual calls no
// longer reach this class's SaveState.
TOMClassCreateDialog::~TOMClassCreateDialog() { SaveStateOnce(); }

// The check box is offered for kind 3 alone, and the group needs both that kind and a checked box.
// A box restored as checked from the stored state therefore shows nothing for other kinds, and
// Apply tests the same two conditions. The height is fitted last, after both visibilities are
// settled.
void TOMClassCreateDialog::UpdateNameAttrRows() {
  const bool kind3 = CreateKind == 3;
  name_attr_box_->SetVisible(kind3);
  name_attr_group_->SetVisible(kind3 && name_attr_box_->Checked());
  FitHeightToMinSize();
}

// Proposes an attribute name to match the type, replacing the present text. String types count
// with their descendants, while the date must be exactly kIDTDate; for other types the name stays
// as it is.
void TOMClassCreateDialog::AttrTypeChanged() {
  const TOMTypeAddr* addr = GetSelectedTypeAddr(*attr_type_combo_);
  const TType* type = addr != nullptr ? TypeOrNil(addr->IDT) : nullptr;
  if (type == nullptr) return;
  if (type->ISA(TypeOrNil(kIDTString)))
    attr_name_edit_->SetTextSilently("Наименование");
  else if (type->IDT == kIDTDate)
    attr_name_edit_->SetTextSilently("Дата");
}

void TOMClassCreateDialog::BeforeShow() {
  // An unknown kind gives null texts. Both uses test for that, since building a string from a null
  // pointer is undefined.
  const TClassKindTexts texts = ClassKindTexts(CreateKind);
  GetCaptionContainer()->SetText(std::string("Создание ") + (texts.Genitive != nullptr ? texts.Genitive : ""));
  task_combo_->Clear();
  FillTaskCombo(*task_combo_);
  // The combo must hold its types before one can be selected in it, either by LoadState or by the
  // default further down.
  attr_type_combo_->Refill();
  TQXPropDialog::BeforeShow();
  // Comes after the base call so that a task given by the caller wins over text already in the
  // combo.
  if (!InitialTask.empty()) task_combo_->Text()->SetText(InitialTask);
  // The icon shown here is also the one Apply stores: if the user leaves it alone, a descendant
  // gets its parent's icon and the other kinds get that of the standard class.
  if (CreateKind == 2 && context_ != nullptr)
    ShowIconOf(*icon_, context_.get());
  else
    ShowIconOf(*icon_, TOMTypeAddr::CreateFor(kIDTStandardClass).get());
  if (!name_edited_ && texts.Noun != nullptr) {
    name_edit_->SetTextSilently(UniqueTypeName(texts.Noun));
    name_edited_ = false;
  }
  // These defaults fill gaps only: a name or type already present is kept.
  if (attr_name_edit_->Text()->Text().empty()) attr_name_edit_->SetTextSilently("Наименование");
  if (GetSelectedTypeAddr(*attr_type_combo_) == nullptr)
    SelectTypeAddr(*attr_type_combo_, TOMTypeAddr::CreateFor(kIDTString).get());
  UpdateNameAttrRows();
}

// Missing flags read as false, while a missing text or type leaves its control untouched. The type
// is stored as its bare IDT and turned back into an address here.
void TOMClassCreateDialog::LoadState(TConfigStore& store) {
  TQXPropDialog::LoadState(store);
  name_attr_box_->SetChecked(CellToBool(store.ReadValue(kNameAttrKey), false));
  if (PCell name = store.ReadValue(kNameAttrNameKey)) attr_name_edit_->SetTextSilently(CellToStr(name));
  if (PCell type = store.ReadValue(kNameAttrTypeKey))
    SelectTypeAddr(*attr_type_combo_, TOMTypeAddr::CreateFor(CellToInt(type)).get());
  key_box_->SetChecked(CellToBool(store.ReadValue(kNameAttrKeyKey), false));
  if (PCell task = store.ReadValue(kTaskKey)) task_combo_->Text()->SetText(CellToStr(task));
}

void TOMClassCreateDialog::SaveState(TConfigStore& store) {
  TQXPropDialog::SaveState(store);
  store.WriteValue(kNameAttrKey, BoolCell(name_attr_box_->Checked()));
  store.WriteValue(kNameAttrNameKey, StrCell(attr_name_edit_->Text()->Text()));
  if (const TOMTypeAddr* type = GetSelectedTypeAddr(*attr_type_combo_))
    store.WriteValue(kNameAttrTypeKey, IntCell(type->IDT));
  store.WriteValue(kNameAttrKeyKey, BoolCell(key_box_->Checked()));
  store.WriteValue(kTaskKey, StrCell(task_combo_->GetText()));
}

// The name is checked before the change is opened, so a rejected name costs no rollback. The
// created class is then worked on by its IDT, in the order class, attribute, class properties.
bool TOMClassCreateDialog::Apply() {
  const std::string name = name_edit_->Text()->Text();
  OMGlobal()->CheckTypeName(name, false);
  const TType* context = context_ != nullptr ? TypeOrNil(context_->IDT) : nullptr;
  std::unique_ptr<TOMTypeAddr> created;
  {
    TModelChangeScope change;
    // This test is what allows the cases below to dereference context. Only kind 4 may go without
    // one, as it passes nothing but the name.
    if (context == nullptr && CreateKind != 4) RaiseError("Не указан класс создания");
    TType* type = nullptr;
    switch (CreateKind) {
      case 2:
        type = CreateSubclass(*context, name);
        break;
      case 3:
        type = CreateTopClass(*context, name);
        break;
      case 4:
        type = RequireMetaConstructor().CreateSettingsClass(name);
        break;
      case 5:
        type = CreateRoleClass(*context, name);
        break;
      case 6:
        type = CreateLinkedClass(*context, name, rkSingle);
        break;
      case 7:
        type = CreateLinkedClass(*context, name, rkTransfer);
        break;
      default:
        RaiseError("Неверное действие для создания класса");
    }
    const int32_t idt = type->IDT;
    // Stays 0 when no attribute is made, and 0 then leaves both NameAttr and PrimaryAttr alone.
    // The key box alone has no effect.
    int32_t name_attr = 0;
    if (CreateKind == 3 && name_attr_box_->Checked()) {
      // A name attribute has a value type: the constructor would make one without.
      const TOMTypeAddr* value_type = GetSelectedTypeAddr(*attr_type_combo_);
      if (value_type == nullptr || TypeOrNil(value_type->IDT) == nullptr) RaiseError("Не указан тип данных атрибута");
      std::unique_ptr<TVAttr> attr =
          TVAttr::CreateNew(idt, true, 0, value_type->IDT, 0, attr_name_edit_->Text()->Text());
      name_attr = attr->Attr()->AttrKey();
    }
    // A second edit of the new class, made after the attribute because it stores that attribute's
    // key. If the attribute gets key 7 and the key box is checked, NameAttr and PrimaryAttr both
    // become 7.
    std::unique_ptr<TVType> edit = TVType::CreateForIDT(idt, true);
    edit->Props().Task = task_combo_->GetText();
    edit->Props().SetIcon(IconCell(*icon_));
    if (name_attr != 0) {
      edit->Props().NameAttr = name_attr;
      if (key_box_->Checked()) edit->Props().PrimaryAttr = name_attr;
    }
    edit->Apply();
    created = TOMTypeAddr::CreateFor(idt);
    if (CreateKind == 2)
      if (TOMForm* form = FindClassForm(*created, 5, 0)) form->SetOverridden(true);
  }
  // Kept only once the change is saved: a cancelled change leaves no address of a vanished class.
  created_ = std::move(created);
  return true;
}

// --- TOMTypeDialog ---

TOMTypeDialog::TOMTypeDialog(TComponent* owner) : TQXPropDialog(owner) {
  {
    TLayoutGuard guard;
    OpenLayout(PagePanel(), lkColumn, 5, 4);
    name_edit_ = CreateEdit("Имя", 0);
    icon_ = CreateIconSelector();
    exactness_ = CreateLabelledControl<TExactnessCombo>("Точность", 0);
    parent_field_ = CreateDataField("", "Предок", 0, nullptr);
    template_ = CreateLabelledControl<TTemplateField>("Шаблон", 0);
  }
  SetBounds(Left(), Top(), 320, 220);
  FocusControl(name_edit_);
}

TOMTypeDialog::~TOMTypeDialog() = default;

// Serves both modes. When editing, the values come from the type itself and parent is its first
// ancestor; when creating, they come from the chosen parent, whose precision, icon and template
// become the starting values of the new type.
void TOMTypeDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  const bool editing = Editing();
  GetCaptionContainer()->SetText(editing ? "Свойства типа" : "Создание нового типа");
  GetIconContainer()->SetImageName(editing ? "unit::::view" : "unit::::new");
  const TType* type = editing ? TypeOrNil(type_addr_->IDT) : nullptr;
  const TType* parent = editing ? (type != nullptr ? type->Ancestors.First() : nullptr)
                                : (parent_addr_ != nullptr ? TypeOrNil(parent_addr_->IDT) : nullptr);
  const TType* shown = editing ? type : parent;
  // With no type to show, the fields stay unfilled, and a creation without a parent is then
  // refused in Apply.
  if (shown == nullptr) return;
  name_edit_->SetTextSilently(editing ? type->Name : UniqueTypeName(parent->Name));
  // The order matters: the combo is told its type, then filled, and only then can an entry be
  // selected.
  exactness_->TypeID = shown->IDT;
  exactness_->Fill();
  exactness_->SelectExactness(shown->Exactness);
  ShowIconOf(*icon_, TOMTypeAddr::CreateFor(shown->IDT).get());
  if (parent != nullptr) SetControlEntity(parent_field_, TOMTypeAddr::CreateFor(parent->IDT).get(), kEntityIcon | kEntityCaption);
  // Precision is offered for atomic types other than strings: a numeric type shows the row, a
  // string type or its descendant hides it. Apply reads the same visibility, so hiding the row
  // also keeps the combo's value from being written.
  const bool atomic_not_string = shown->ISA(TypeOrNil(kIDTAtomic)) && !shown->ISA(TypeOrNil(kIDTString));
  exactness_->SetVisible(atomic_not_string);
  if (TQXImagePanel* label = GetControlLabel(exactness_)) label->SetVisible(atomic_not_string);
  template_->SetKind(TemplateKindOf(shown));
  template_->SetInheritedTemplate("");
  template_->SetTemplate(shown->IOMask);
  FitHeightToMinSize();
}

bool TOMTypeDialog::Apply() {
  const bool editing = Editing();
  const std::string name = name_edit_->Text()->Text();
  OMGlobal()->CheckTypeName(name, editing);
  // Declared outside the block so that the address outlives the change and reaches type_addr_ only
  // once the change has closed.
  std::unique_ptr<TOMTypeAddr> created;
  {
    TModelChangeScope change;
    std::unique_ptr<TVType> edit;
    if (editing) {
      edit = TVType::CreateForIDT(type_addr_->IDT, true);
    } else {
      const TType* parent = parent_addr_ != nullptr ? TypeOrNil(parent_addr_->IDT) : nullptr;
      if (parent == nullptr) RaiseError("Не указан предок типа");
      // The new type begins with its parent's precision and kind; the edits below then overwrite
      // what the dialog shows.
      edit = TVType::CreateNew(name, false, parent->Exactness, parent, parent->Kind);
    }
    edit->Props().name = name;
    // A hidden precision row keeps the type's (or the parent's) own precision.
    if (exactness_->Visible()) edit->Props().Exactness = static_cast<int16_t>(exactness_->GetExactness());
    edit->Props().SetIcon(IconCell(*icon_));
    edit->Props().IOMask = template_->GetTemplate();
    edit->Apply();
    if (!editing && edit->LiveType() != nullptr) created = TOMTypeAddr::CreateFor(edit->LiveType()->IDT);
  }
  // After a creation the dialog's address names the new type, which lets the type page select it.
  // After editing it is unchanged.
  if (created != nullptr) type_addr_ = std::move(created);
  return true;
}

// --- TOMClassPropsDialog ---

std::vector<TOMAttr*> ClassNameCandidates(TOMType& type) {
  std::vector<TOMAttr*> out;
  const TType* logic = TypeOrNil(kIDTLogic);
  for (TOMAttr* attr = nullptr; type.NextAttr(attr);) {
    // Leaves out attributes with a nonzero Physic, those without a value type, and logical ones
    // including descendants of the logical type. The same list serves the choice of the object
    // name and of the main key.
    if (attr->Decl->Physic != 0 || attr->Decl->AType == nullptr || attr->Decl->AType->ISA(logic)) continue;
    out.push_back(attr);
  }
  return out;
}

TOMClassPropsDialog::TOMClassPropsDialog(TComponent* owner) : TQXTreePageDialog(owner) {
  GetCaptionContainer()->SetText("Свойства класса");
  GetIconContainer()->SetImageName("classes::::view");
  StoreState = true;
  TQXTreePageControl* pages = PageControl();
  {
    TLayoutGuard guard;
    OpenLayout(pages->AddPage("Основные", "object", nullptr), lkColumn, 5, 4);
    name_edit_ = CreateEdit("Имя", 0);
    CreateGroupBox("Иконка", 8 | 1);
    icon_ = CreateInLayout<TQXImageSelector>();
    icon_->SetColor(kIconBackground);
    PopLayout();
    task_combo_ = CreateLabelledControl<TOMClassTaskCombo>("Задача", 0);
  }
  {
    TLayoutGuard guard;
    OpenLayout(pages->AddPage("Дополнительно", "execution", nullptr), lkColumn, 5, 4);
    object_name_field_ = CreateDataField("view", "Имя объекта", 0, [this](TObject*) { ChooseObjectName(); });
    key_field_ = CreateDataField("view", "Основной ключ", 0, [this](TObject*) { ChooseKey(); });
    idt_edit_ = CreateEdit("IDT", 0);
    // For display only; Apply does not read it.
    idt_edit_->SetEnabled(false);
  }
  attr_page_ = pages->AddPageOfClass<TOMAttrListPanel>(nullptr, "");
  // 15 = 1 + 2 + 4 + 8 sets bits 0 to 3: both action groups and both sorts of attribute. Bit 4
  // stays clear, so the page has no column header and no relation column.
  attr_page_->ShowFlags = 15;
  SetBounds(Left(), Top(), 560, 360);
  FocusControl(name_edit_);
}

TOMClassPropsDialog::~TOMClassPropsDialog() { SaveStateOnce(); }

// Takes over the address and redraws the field for a non-null one. The model is not touched before
// Apply.
void TOMClassPropsDialog::SetObjectNameAttr(std::unique_ptr<TOMAttrAddr> addr) {
  object_name_ = std::move(addr);
  if (object_name_ != nullptr) SetControlEntity(object_name_field_, object_name_.get(), kEntityIcon | kEntityCaption);
}

void TOMClassPropsDialog::SetKeyAttr(std::unique_ptr<TOMAttrAddr> addr) {
  key_ = std::move(addr);
  if (key_ != nullptr) SetControlEntity(key_field_, key_.get(), kEntityIcon | kEntityCaption);
}

// Raises when the address is missing or names no type. The attribute page is given its class
// before the base call, so it already knows what to list when the dialog goes on to show its
// pages.
void TOMClassPropsDialog::BeforeShow() {
  const TType* type = type_addr_ != nullptr ? TypeOrNil(type_addr_->IDT) : nullptr;
  if (type == nullptr) RaiseError("Не указан класс");
  name_edit_->SetTextSilently(type->Name);
  ShowIconOf(*icon_, type_addr_.get());
  task_combo_->Clear();
  FillTaskCombo(*task_combo_);
  task_combo_->Text()->SetText(type->Task);
  idt_edit_->SetTextSilently(std::to_string(type->IDT));
  if (type->NameAttr != nullptr) SetObjectNameAttr(TOMAttrAddr::CreateFor(type->IDT, type->NameAttr->IDA, 0));
  if (type->PrimaryAttr != nullptr) SetKeyAttr(TOMAttrAddr::CreateFor(type->IDT, type->PrimaryAttr->IDA, 0));
  // A key once set cannot be chosen again.
  key_field_->SetShowButton(type->PrimaryAttr == nullptr);
  attr_page_->SetTypeAddr(TOMTypeAddr::CreateFor(type->IDT));
  TQXTreePageDialog::BeforeShow();
}

// Returns nil when the class is gone, the dialog is cancelled or the selection is not an
// attribute, so callers keep the earlier choice in all of these cases.
std::unique_ptr<TOMAttrAddr> TOMClassPropsDialog::ChooseCandidate(const std::string& caption) {
  TOMType* type = type_addr_ != nullptr ? OMGlobal()->TypeByAddr(*type_addr_) : nullptr;
  if (type == nullptr) return nullptr;
  std::vector<TOMAttr*> attrs = ClassNameCandidates(*type);
  // A separate vector, because a vector of TOMAttr* does not convert to one of TOMEntity*. The
  // dialog gets only a pointer to it, and declaring it before the dialog makes it outlive the
  // dialog.
  std::vector<TOMEntity*> items(attrs.begin(), attrs.end());
  std::unique_ptr<TOMSelectDialog> dialog(new TOMSelectDialog(nullptr));
  dialog->SetParent(Parent());
  dialog->GetCaptionContainer()->SetText(caption);
  dialog->Items = &items;
  if (!dialog->Execute()) return nullptr;
  const auto* chosen = dynamic_cast<const TOMAttrAddr*>(dialog->GetSelectedValue());
  // A new address is built because the selected one is reached through the dialog, which is
  // destroyed on return.
  return chosen != nullptr ? TOMAttrAddr::CreateFor(chosen->IDT, chosen->IDA, 0) : nullptr;
}

void TOMClassPropsDialog::ChooseObjectName() {
  if (std::unique_ptr<TOMAttrAddr> chosen = ChooseCandidate("Выбор имени объекта")) SetObjectNameAttr(std::move(chosen));
}

// The warning comes before the list opens, and refusing it changes nothing. The choice is only
// remembered; the key is written in Apply, after a second question.
void TOMClassPropsDialog::ChooseKey() {
  if (!Confirm("Выбор основного ключа",
               "Внимание! Выбор ключа при уже\r\nсуществующем списке данных приведет к ошибке.\r\nПодумайте 10 раз "
               "перед тем как продолжить.\r\n\r\nПродолжить?",
               this))
    return;
  if (std::unique_ptr<TOMAttrAddr> chosen = ChooseCandidate("Выбор основного ключа")) SetKeyAttr(std::move(chosen));
}

bool TOMClassPropsDialog::Apply() {
  const TType* type = type_addr_ != nullptr ? TypeOrNil(type_addr_->IDT) : nullptr;
  if (type == nullptr) RaiseError("Не указан класс");
  // Worked out once, for the question below and for the write. An address that no longer finds its
  // attribute counts as no key.
  const bool key_valid = key_ != nullptr && OMGlobal()->AttrByAddr(*key_) != nullptr;
  // Asked only when the class has no key yet. It comes before the model change, so a refusal
  // returns false with nothing to undo.
  if (key_valid && type->PrimaryAttr == nullptr &&
      !Confirm("Выбор основного ключа",
               "Сейчас произойдет применение выбранного\r\nвами основного ключа \"" + AttrAddrToText(*key_) +
                   "\".\r\nДальнейшее изменение его невозможно.\r\nЕсли в данных уже есть список объектов этого "
                   "класса,\r\nэто приведет к ошибке.\r\n\r\nПродолжить ?",
               this))
    return false;
  const std::string name = name_edit_->Text()->Text();
  OMGlobal()->CheckTypeName(name, true);
  // The number is copied before the edit, so nothing after it depends on the type pointer read
  // above.
  const int32_t idt = type->IDT;
  {
    TModelChangeScope change;
    std::unique_ptr<TVType> edit = TVType::CreateForIDT(idt, true);
    edit->Props().name = name;
    edit->Props().SetIcon(IconCell(*icon_));
    edit->Props().Task = task_combo_->GetText();
    // An unset or stale address is written as 0, which leaves the class without an object name;
    // the key is treated the same way below.
    const bool name_valid = object_name_ != nullptr && OMGlobal()->AttrByAddr(*object_name_) != nullptr;
    edit->Props().NameAttr = name_valid ? object_name_->IDA : 0;
    edit->Props().PrimaryAttr = key_valid ? key_->IDA : 0;
    edit->Apply();
  }
  // Runs after the change has closed, on a wrapper looked up by IDT, so that it binds to the class
  // as saved.
  if (TOMType* wrapper = OMGlobal()->TypeByID(idt)) wrapper->Rebind();
  return true;
}

// --- TOMTypeListPanel ---

TOMTypeListPanel::TOMTypeListPanel(TComponent* owner) : TQXListPropPanel(owner) {
  create_type_ = TQXAction::CreateCategorized(this, "", "Создать тип", "Создать новый тип", "unit::::add",
                                              [this](TObject*) { RunTypeDialog(true); });
  delete_type_ = TQXAction::CreateCategorized(this, "", "Удалить тип", "Удалить тип", "unit::::delete",
                                              [this](TObject*) { DeleteSelected(); });
  type_props_ = TQXAction::CreateCategorized(this, "", "Свойства типа", "Свойства типа", "view",
                                             [this](TObject*) { RunTypeDialog(false); });
  ToolBar()->AddAction(create_type_);
  ToolBar()->AddAction(type_props_);
  ToolBar()->AddSeparator();
  ToolBar()->AddAction(delete_type_);
  menu_ = new TQXPopupMenu(this);
  for (TQXAction* action : {create_type_, type_props_, delete_type_}) TQXMenuItem::CreateForAction(menu_, action);
  // Only the right button opens the menu, at the screen position of the click.
  Tree()->Properties()->OnClick = [this](TObject*, const TClickInfo& info) {
    if (info.Button == mbRight) menu_->Popup(info.ScreenPoint.X, info.ScreenPoint.Y);
  };
  Tree()->DblClickAction = type_props_;
  Tree()->EnterAction = type_props_;
  // Keeps the actions in step with the selection; LoadValues, RunTypeDialog and DeleteSelected
  // also call UpdateActions themselves after refilling the tree.
  Tree()->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  manager_ = new TOMTypeHierarchyTreeManager(this);
  manager_->SetTree(Tree());
}

// The tree is rooted at the atomic type, but the root itself is hidden, so only its descendants
// are listed. Both settings have to precede Refill, and expanding needs the filled tree.
bool TOMTypeListPanel::LoadValues() {
  manager_->SetRoot(TOMTypeAddr::CreateFor(kIDTAtomic));
  manager_->ShowRoot = false;
  manager_->Refill();
  Tree()->FullExpand();
  UpdateActions();
  return true;
}

// Creation needs a selection too, because the selected type becomes the parent of the new one.
void TOMTypeListPanel::UpdateActions() {
  const bool selected = manager_->GetSelectedTypeAddr() != nullptr;
  for (TQXAction* action : {create_type_, delete_type_, type_props_}) action->SetEnabled(selected);
}

// One routine for both actions: with create the selected type is passed as the parent, otherwise
// as the type to edit. A cancelled dialog leaves the tree as it was.
void TOMTypeListPanel::RunTypeDialog(bool create) {
  const TOMTypeAddr* selected = manager_->GetSelectedTypeAddr();
  if (selected == nullptr) return;
  std::unique_ptr<TOMTypeDialog> dialog(new TOMTypeDialog(nullptr));
  if (TWinControl* parent = DialogParentFor(this)) dialog->SetParent(parent);
  if (create)
    dialog->SetParentAddr(TOMTypeAddr::CreateFor(selected->IDT));
  else
    dialog->SetTypeAddr(TOMTypeAddr::CreateFor(selected->IDT));
  if (!dialog->Execute()) return;
  // Refilling comes first, since a newly created type has no row to select until then. The
  // selection goes to the new type or back to the edited one.
  manager_->Refill();
  if (dialog->TypeAddr() != nullptr) manager_->SelectType(dialog->TypeAddr());
  UpdateActions();
}

void TOMTypeListPanel::DeleteSelected() {
  const TOMTypeAddr* selected = manager_->GetSelectedTypeAddr();
  if (selected == nullptr) return;
  // Only the number is carried into the deletion, so nothing later relies on the manager's
  // selected address. The inner block closes the change before the tree is refilled.
  const int32_t idt = selected->IDT;
  {
    TModelChangeScope change;
    OMGlobal()->TypeByID(idt)->Delete();
  }
  manager_->Refill();
  UpdateActions();
}

}  // namespace qx
