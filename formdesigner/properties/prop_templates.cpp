#include "formdesigner/properties/prop_templates.h"

#include <algorithm>

#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "platform/exceptions.h"
#include "runtime/client/client_app.h"

namespace qx {

namespace {

constexpr int32_t kValueIdField = 1;
constexpr int32_t kValueCellField = 2;
constexpr int32_t kValueActiveField = 3;
constexpr int32_t kSetValuesField = 1;
constexpr int32_t kSetNameField = 2;

constexpr const char* kLogChannel = "TemplateProp";

TPropTemplatePlugin* g_template_plugin = nullptr;

bool IsTemplateProp(const TComPropCustom* prop) { return dynamic_cast<const TCPropTemplate*>(prop) != nullptr; }

// A list item that carries a value or a template.
class TCarrierItem : public TQXTreeItem {
public:
  TCarrierItem(TObject* parent, const std::string& caption, TObject* carried)
      : TQXTreeItem(parent, caption, ""), Carried(carried) {}
  TObject* const Carried;
};

TObject* CarriedBy(TQXCustomTreeItem* item) {
  auto* carrier = dynamic_cast<TCarrierItem*>(item);
  return carrier != nullptr ? carrier->Carried : nullptr;
}

// A dialog made without owner on the application's main panel, placed next to the target, run
// modally and freed; answers whether it was confirmed.
bool RunDialog(std::unique_ptr<TQXCustomDialog> dialog, TObject* target) {
  if (TClientApplication* app = ClientApplication(); app != nullptr && app->GetMainPanel() != nullptr)
    dialog->SetParent(app->GetMainPanel());
  dialog->SetTarget(target);
  return dialog->ShowModal() == 1;
}

void AddMenuAction(TQXPopupMenu* menu, TQXAction* action) {
  auto* item = new TQXMenuItem(menu);
  item->SetAction(action);
  menu->Items()->Add(item);
}

}  // namespace

// --- TComValues ---

void TComValues::Assign(const TComValues& source) {
  if (&source == this) return;
  Name = source.Name;
  values_.clear();
  for (const auto& value : source.values_) {
    auto copy = std::make_unique<TPropValue>();
    copy->Id = value->Id;
    copy->Value.reset(CellClone(value->Value.get()));
    copy->Active = value->Active;
    values_.push_back(std::move(copy));
  }
}

std::unique_ptr<TComValues> TComValues::Clone(const TComValues* source) {
  if (source == nullptr) return nullptr;
  auto copy = std::make_unique<TComValues>();
  copy->Assign(*source);
  return copy;
}

void TComValues::AddFromProp(const TComPropCustom& prop) {
  auto value = std::make_unique<TPropValue>();
  value->Id = prop.Id;
  value->Value = prop.SaveValue();
  values_.push_back(std::move(value));
}

TPropValue* TComValues::Find(const std::string& id) const {
  for (const auto& value : values_)
    if (value->Id == id) return value.get();
  return nullptr;
}

void TComValues::LoadFrom(TObjMaker& maker) {
  std::vector<std::unique_ptr<TPropValue>> loaded;
  {
    TMakerLevel level(maker, kSetValuesField);
    const int32_t count = maker.Count(0);
    for (int32_t i = 1; i <= count; ++i) {
      TMakerLevel item(maker, i);
      auto value = std::make_unique<TPropValue>();
      value->Id = maker.GetStr(kValueIdField);
      value->Value.reset(CellClone(maker.GetCell(kValueCellField)));
      value->Active = maker.GetBool(kValueActiveField);
      loaded.push_back(std::move(value));
    }
  }
  std::string name = maker.GetStr(kSetNameField);
  values_ = std::move(loaded);
  Name = std::move(name);
}

void TComValues::SaveTo(TObjMaker& maker) const {
  {
    TMakerLevel level(maker, kSetValuesField);
    for (size_t i = 0; i < values_.size(); ++i) {
      TMakerLevel item(maker, static_cast<int32_t>(i + 1));
      maker.PutStr(kValueIdField, values_[i]->Id);
      maker.PutCell(kValueCellField, CellClone(values_[i]->Value.get()));
      maker.PutBool(kValueActiveField, values_[i]->Active);
    }
  }
  maker.PutStr(kSetNameField, Name);
}

bool TComValues::MatchesTemplate(const TComValues& templ, const TComValues& values) {
  for (const auto& value : templ.values_) {
    if (!value->Active) continue;
    const TPropValue* other = values.Find(value->Id);
    if (other == nullptr || !CellEqual(other->Value.get(), value->Value.get())) return false;
  }
  return true;
}

// --- TTemplateList ---

void TTemplateList::Assign(const TTemplateList& source) {
  if (&source == this) return;
  std::vector<std::unique_ptr<TComValues>> copies;
  for (int i = 0; i < source.Count(); ++i) copies.push_back(TComValues::Clone(source.GetTemplate(i)));
  Clear();
  for (auto& copy : copies) Add(copy.release());
}

void TTemplateList::LoadFromCell(const PCell cell) {
  if (cell == nullptr) RaiseError("Список шаблонов пуст");
  TCellHolder unpacked(CellType(cell) == ctPacked ? CellUnpack(cell) : CellClone(cell));
  ObjValidate(unpacked.get());
  TObjMaker maker(unpacked.get(), false);
  std::vector<std::unique_ptr<TComValues>> loaded;
  const int32_t count = maker.Count(0);
  for (int32_t i = 1; i <= count; ++i) {
    TMakerLevel item(maker, i);
    auto values = std::make_unique<TComValues>();
    values->LoadFrom(maker);
    loaded.push_back(std::move(values));
  }
  Clear();
  for (auto& values : loaded) Add(values.release());
}

TCellHolder TTemplateList::SaveToCell() const {
  TObjMaker maker = TObjMaker::CreateNew();
  for (int i = 0; i < Count(); ++i) {
    TMakerLevel item(maker, i + 1);
    GetTemplate(i)->SaveTo(maker);
  }
  return TCellHolder(maker.ExtractObj(true));
}

// --- TCPropTemplate ---

void TCPropTemplate::SetValue(std::unique_ptr<TComValues> values) {
  values_ = std::move(values);
  NotifyEditors();
}

TTBPropEditor* TCPropTemplate::CreateToolbarEditor() { return new TTemplateTBEditor(); }

void TCPropTemplate::AssignFrom(const TComPropCustom& source) {
  const auto* same = dynamic_cast<const TCPropTemplate*>(&source);
  if (same == nullptr) RaiseInvalidCast();
  SetValue(TComValues::Clone(same->values_.get()));
}

TCellHolder TCPropTemplate::SaveValue() const {
  TObjMaker maker = TObjMaker::CreateNew();
  if (values_ != nullptr) values_->SaveTo(maker);
  return TCellHolder(maker.ExtractObj(true));
}

void TCPropTemplate::LoadValue(const PCell cell) {
  if (cell == nullptr) {
    SetValue(nullptr);
    return;
  }
  TCellHolder unpacked(CellType(cell) == ctPacked ? CellUnpack(cell) : CellClone(cell));
  ObjValidate(unpacked.get());
  TObjMaker maker(unpacked.get(), false);
  auto values = std::make_unique<TComValues>();
  values->LoadFrom(maker);
  SetValue(std::move(values));
}

// --- TTemplatePropAdapter ---

TTemplatePropAdapter::TTemplatePropAdapter() {
  AddProp(TComPropCustom::CreateNamed<TCPropTemplate>(kTemplatePropId, kTemplatePropCaption, "", "Общие"));
}

void TTemplatePropAdapter::ReadProp(TComPropCustom* prop) {
  auto* templ = dynamic_cast<TCPropTemplate*>(prop);
  if (templ == nullptr || PropMan() == nullptr) return;
  auto values = std::make_unique<TComValues>();
  std::unique_ptr<TPropList> props = PropMan()->PropsForComponent(Component());
  for (int32_t i = 0; i < props->Count(); ++i) {
    TComPropCustom* other = props->PropAt(i);
    if (IsTemplateProp(other)) continue;
    other->Read();
    values->AddFromProp(*other);
  }
  props.reset();
  templ->SetValue(std::move(values));
}

void TTemplatePropAdapter::WriteProp(TComPropCustom* prop) {
  auto* templ = dynamic_cast<TCPropTemplate*>(prop);
  if (templ == nullptr || templ->Values() == nullptr || PropMan() == nullptr) return;
  // The set may be replaced while the values go in: work on a copy.
  std::unique_ptr<TComValues> values = TComValues::Clone(templ->Values());
  std::unique_ptr<TPropList> props = PropMan()->PropsForComponent(Component());
  for (int32_t i = 0; i < props->Count(); ++i) {
    TComPropCustom* other = props->PropAt(i);
    if (IsTemplateProp(other)) continue;
    const TPropValue* value = values->Find(other->Id);
    if (value == nullptr || !value->Active) continue;
    other->LoadValue(value->Value.get());
    other->Changed();
  }
}

// --- TTemplateTBEditor ---

TTemplateTBEditor::TTemplateTBEditor() : connections_(TSignalConnections::CreateFor(this)) {
  combo_ = new TQXComboBox(this);
  combo_->Constraints()->SetMinWidth(200);
  combo_->SetBounds(0, 0, 200, 25);
  combo_->SetHint(kTemplatePropCaption);
  combo_->OnChange = [this](TObject*) { ItemChosen(); };
  TQXButton* button = combo_->AddButton(1, combo_->RightButtonCount());
  button->Image()->SetImageName("edit");
  button->SetHint("Редактирование шаблонов");
  menu_ = new TQXPopupMenu(this);
  add_action_ = TQXAction::CreateCategorized(this, "", "Добавить шаблон", "Добавить шаблон", "add",
                                            [this](TObject*) { AddTemplate(); });
  edit_list_action_ = TQXAction::CreateCategorized(this, "", "Редактировать список шаблонов",
                                                   "Редактировать список шаблонов", "configure",
                                                   [this](TObject*) { EditTemplates(); });
  AddMenuAction(menu_, add_action_);
  AddMenuAction(menu_, edit_list_action_);
  button->OnClick = [this, button](TObject*) {
    const TRect r = button->GetScreenRect();
    menu_->Popup(r.Left, r.Bottom);
  };
  if (TPropTemplatePlugin* plugin = PropTemplatePlugin())
    connections_->Connect(plugin->TemplatesChangedSignal(), SignalMethod<&TTemplateTBEditor::TemplatesChanged>(this));
  FillItems();
}

TTemplateTBEditor::~TTemplateTBEditor() { combo_->OnChange = nullptr; }

TControl* TTemplateTBEditor::GetControl() { return combo_; }

TCPropTemplate* TTemplateTBEditor::Template() const { return dynamic_cast<TCPropTemplate*>(Prop()); }

void TTemplateTBEditor::FillItems() {
  filling_ = true;
  struct TEnd {
    bool& flag;
    ~TEnd() { flag = false; }
  } end{filling_};
  combo_->Clear();
  combo_->AddItem(kNoTemplateCaption, "", 0);
  if (TPropTemplatePlugin* plugin = PropTemplatePlugin())
    for (int i = 0; i < plugin->Templates().Count(); ++i) {
      TComValues* templ = plugin->Templates().GetTemplate(i);
      combo_->AddItem(templ->Name, "", static_cast<int64_t>(reinterpret_cast<intptr_t>(templ)));
    }
}

void TTemplateTBEditor::TemplatesChanged(TObject*, intptr_t) {
  FillItems();
  UpdateFromProp();
}

void TTemplateTBEditor::UpdateFromProp() {
  filling_ = true;
  struct TEnd {
    bool& flag;
    ~TEnd() { flag = false; }
  } end{filling_};
  TCPropTemplate* prop = Template();
  TQXTreeItemList* items = combo_->GetItems();
  TQXCustomTreeItem* chosen = items->Count() > 0 ? items->GetItem(0) : nullptr;
  if (prop != nullptr && prop->Values() != nullptr)
    for (int32_t i = 1; i < items->Count(); ++i) {
      auto* item = static_cast<TQXComboItem*>(items->GetItem(i));
      auto* templ = reinterpret_cast<TComValues*>(static_cast<intptr_t>(item->Data));
      if (templ != nullptr && TComValues::MatchesTemplate(*templ, *prop->Values())) {
        chosen = item;
        break;
      }
    }
  combo_->SetSelected(chosen);
}

void TTemplateTBEditor::UpdateEnabled() { combo_->SetEnabled(IsPropEnabled()); }

void TTemplateTBEditor::ItemChosen() {
  if (filling_) return;
  TCPropTemplate* prop = Template();
  const int64_t data = combo_->GetSelectedData();
  if (prop == nullptr || data == 0) return;
  prop->SetValue(TComValues::Clone(reinterpret_cast<TComValues*>(static_cast<intptr_t>(data))));
  PropChanged();
}

void TTemplateTBEditor::AddTemplate() {
  TPropTemplatePlugin* plugin = PropTemplatePlugin();
  TCPropTemplate* prop = Template();
  if (plugin == nullptr) return;
  std::unique_ptr<TComValues> copy = TComValues::Clone(prop != nullptr ? prop->Values() : nullptr);
  if (copy == nullptr) copy = std::make_unique<TComValues>();
  auto dialog = std::make_unique<TTemplateEditDialog>(nullptr);
  dialog->Values = copy.get();
  if (!RunDialog(std::move(dialog), combo_->GetRightButton(combo_->RightButtonCount() - 1))) return;
  plugin->Templates().Add(copy.release());
  plugin->NotifyTemplatesChanged();
}

void TTemplateTBEditor::EditTemplates() {
  TPropTemplatePlugin* plugin = PropTemplatePlugin();
  TCPropTemplate* prop = Template();
  if (plugin == nullptr) return;
  TTemplateList copy;
  copy.Assign(plugin->Templates());
  auto dialog = std::make_unique<TTemplListDialog>(nullptr);
  dialog->Templates = &copy;
  dialog->StartValues = prop != nullptr ? prop->Values() : nullptr;
  if (!RunDialog(std::move(dialog), combo_->GetRightButton(combo_->RightButtonCount() - 1))) return;
  plugin->Templates().Assign(copy);
  plugin->NotifyTemplatesChanged();
}

// --- TTemplateEditDialog ---

TTemplateEditDialog::TTemplateEditDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Редакция шаблона");
  GetIconContainer()->SetImageName("edit");
  StoreState = true;
  Spacer()->SetVisible(false);
  choose_action_ = TQXAction::CreateCategorized(this, "", "Выбрать свойство", "Выбрать свойство", "right",
                                               [this](TObject*) { Choose(); });
  unchoose_action_ = TQXAction::CreateCategorized(this, "", "Отменить выбор", "Отменить выбор", "left",
                                                 [this](TObject*) { Unchoose(); });
  TLayoutGuard guard;
  OpenLayout(PagePanel(), lkColumn, 0, 4);
  name_edit_ = CreateEdit("Название шаблона", 1);
  TQXLayout* row = OpenSubLayout(lkRow, 0, 0);
  available_ = CreateTree(true, "Доступные свойства", 1);
  TQXSpacer* divider = CreateSpacer(1);
  StoredControls().push_back(divider);
  OpenSubLayout(lkRow, 0, 4);
  TQXToolBar* bar = CreateToolBar(1, 0, 0);
  bar->AddAction(choose_action_);
  bar->AddAction(unchoose_action_);
  chosen_ = CreateTree(true, "Выбранные свойства", 1);
  (void)row;
  available_->DblClickAction = choose_action_;
  chosen_->DblClickAction = unchoose_action_;
  available_->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  chosen_->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  SetBounds(0, 0, 520, 400);
}

TTemplateEditDialog::~TTemplateEditDialog() { SaveStateOnce(); }

std::string TTemplateEditDialog::CaptionOf(const TPropValue& value) const {
  const TComPropCustom* prop = all_props_ != nullptr ? all_props_->FindProp(value.Id) : nullptr;
  return prop != nullptr ? prop->GetDisplayCaption() : value.Id;
}

void TTemplateEditDialog::AddItem(TQXTree* list, TPropValue* value) {
  auto* item = new TCarrierItem(list, CaptionOf(*value), value);
  (void)item;
}

void TTemplateEditDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  if (all_props_ == nullptr && PropMan() != nullptr) all_props_ = PropMan()->AllProps();
  for (TQXTree* list : {available_, chosen_}) {
    list->BeginUpdate();
    while (list->Items()->Count() > 0) delete list->Items()->GetItem(list->Items()->Count() - 1);
  }
  if (Values != nullptr) {
    for (int32_t i = 0; i < Values->Count(); ++i) {
      TPropValue* value = Values->ValueAt(i);
      AddItem(value->Active ? chosen_ : available_, value);
    }
    name_edit_->Text()->SetText(Values->Name);
  }
  for (TQXTree* list : {available_, chosen_}) list->EndUpdate();
  UpdateActions();
}

void TTemplateEditDialog::UpdateActions() {
  choose_action_->SetEnabled(available_->GetSelected() != nullptr);
  unchoose_action_->SetEnabled(chosen_->GetSelected() != nullptr);
}

void TTemplateEditDialog::Move(TQXTree* from, TQXTree* to, bool active) {
  TQXCustomTreeItem* item = from->GetSelected();
  auto* value = dynamic_cast<TPropValue*>(CarriedBy(item));
  if (value == nullptr) return;
  delete item;
  auto* moved = new TCarrierItem(to, CaptionOf(*value), value);
  to->SetSelected(moved);
  value->Active = active;
  UpdateActions();
}

void TTemplateEditDialog::Choose() { Move(available_, chosen_, true); }

void TTemplateEditDialog::Unchoose() { Move(chosen_, available_, false); }

bool TTemplateEditDialog::Apply() {
  if (Values != nullptr) Values->Name = name_edit_->Text()->Text();
  return true;
}

// --- TTemplListDialog ---

TTemplListDialog::TTemplListDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Список шаблонов");
  GetIconContainer()->SetImageName("configure");
  StoreState = true;
  Spacer()->SetVisible(false);
  create_action_ = TQXAction::CreateCategorized(this, "", "Создать шаблон", "Создать шаблон", "add",
                                               [this](TObject*) { CreateTemplate(); });
  change_action_ = TQXAction::CreateCategorized(this, "", "Изменить шаблон", "Изменить шаблон", "edit",
                                               [this](TObject*) { ChangeTemplate(); });
  delete_action_ = TQXAction::CreateCategorized(this, "", "Удалить шаблон", "Удалить шаблон", "delete",
                                               [this](TObject*) { DeleteTemplate(); });
  TLayoutGuard guard;
  OpenLayout(PagePanel(), lkColumn, 0, 4);
  TQXToolBar* bar = CreateToolBar(0, 0, 0);
  menu_ = new TQXPopupMenu(this);
  for (TQXAction* action : {create_action_, change_action_, delete_action_}) {
    bar->AddAction(action);
    AddMenuAction(menu_, action);
  }
  tree_ = CreateTree(true, "", 0);
  tree_->ClickSignal()->Connect(SignalMethod<&TTemplListDialog::TreeClicked>(this));
  tree_->DblClickAction = change_action_;
  tree_->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  SetBounds(0, 0, 360, 400);
}

TTemplListDialog::~TTemplListDialog() { SaveStateOnce(); }

void TTemplListDialog::TreeClicked(TObject*, intptr_t param) {
  const auto* info = reinterpret_cast<const TClickInfo*>(param);
  if (info == nullptr || info->Button != mbRight) return;
  menu_->Popup(info->ScreenPoint.X, info->ScreenPoint.Y);
}

TComValues* TTemplListDialog::SelectedTemplate() const {
  return dynamic_cast<TComValues*>(CarriedBy(tree_->GetSelected()));
}

void TTemplListDialog::UpdateActions() {
  const bool selected = SelectedTemplate() != nullptr;
  create_action_->SetEnabled(true);
  change_action_->SetEnabled(selected);
  delete_action_->SetEnabled(selected);
}

void TTemplListDialog::Fill() {
  tree_->BeginUpdate();
  while (tree_->Items()->Count() > 0) delete tree_->Items()->GetItem(tree_->Items()->Count() - 1);
  if (Templates != nullptr)
    for (int i = 0; i < Templates->Count(); ++i) {
      TComValues* templ = Templates->GetTemplate(i);
      new TCarrierItem(tree_, templ->Name, templ);
    }
  tree_->EndUpdate();
}

void TTemplListDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  Fill();
  UpdateActions();
}

void TTemplListDialog::CreateTemplate() {
  if (Templates == nullptr) return;
  std::unique_ptr<TComValues> copy = TComValues::Clone(StartValues);
  if (copy == nullptr) copy = std::make_unique<TComValues>();
  auto dialog = std::make_unique<TTemplateEditDialog>(nullptr);
  dialog->Values = copy.get();
  if (!RunDialog(std::move(dialog), this)) return;
  TComValues* added = copy.release();
  Templates->Add(added);
  tree_->SetSelected(new TCarrierItem(tree_, added->Name, added));
  UpdateActions();
}

void TTemplListDialog::ChangeTemplate() {
  TQXCustomTreeItem* item = tree_->GetSelected();
  TComValues* templ = SelectedTemplate();
  if (templ == nullptr) return;
  std::unique_ptr<TComValues> copy = TComValues::Clone(templ);
  auto dialog = std::make_unique<TTemplateEditDialog>(nullptr);
  dialog->Values = copy.get();
  if (!RunDialog(std::move(dialog), this)) return;
  templ->Assign(*copy);
  static_cast<TQXTreeItem*>(item)->GetTextContainer()->SetText(templ->Name);
  tree_->InvalidateItem(item);
}

void TTemplListDialog::DeleteTemplate() {
  TQXCustomTreeItem* item = tree_->GetSelected();
  TComValues* templ = SelectedTemplate();
  if (templ == nullptr || Templates == nullptr) return;
  delete item;
  Templates->Remove(templ);
  UpdateActions();
}

// --- TPropTemplatePlugin ---

TPropTemplatePlugin::TPropTemplatePlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  g_template_plugin = this;
  SetCaption("Шаблоны свойств");
  templates_changed_ = new TSignal(this);
}

TPropTemplatePlugin::~TPropTemplatePlugin() {
  if (g_template_plugin == this) g_template_plugin = nullptr;
  templates_.Clear();
}

void TPropTemplatePlugin::NotifyTemplatesChanged() {
  keep_stored_ = false;
  templates_changed_->Emit(0);
}

void TPropTemplatePlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  keep_stored_ = false;
  try {
    TConfigStore store(kTemplatesStore);
    if (PCell stored = store.ReadValue(kTemplatesValue)) {
      templates_.Clear();
      templates_.LoadFromCell(stored);
    }
  } catch (const Exception& e) {
    // One damaged setting must not stop the designer's session: start without templates and keep
    // the stored value until templates are stored again.
    TSysLog::WriteTo(kLogChannel, "Список шаблонов не прочитан: " + e.Message());
    templates_.Clear();
    keep_stored_ = true;
  }
  templates_changed_->Emit(0);
}

void TPropTemplatePlugin::SessionStopped() {
  TCoreClientPlugin::SessionStopped();
  if (keep_stored_) return;
  TConfigStore store(kTemplatesStore);
  store.WriteValue(kTemplatesValue, templates_.SaveToCell().release());
}

TPropTemplatePlugin* PropTemplatePlugin() { return g_template_plugin; }

void PropTemplatesInitialize() {
  if (PropMan() != nullptr) PropMan()->RegisterAdapter<TTemplatePropAdapter>();
  RegisterPluginClass<TPropTemplatePlugin>();
}

}  // namespace qx
