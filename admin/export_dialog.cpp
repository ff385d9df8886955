/*
 * Edits an export scheme, a set of classes with their attributes, and runs the export it
 * describes. The scheme object holds the data; the tree, the element name edit and the folder
 * field are views that Refresh brings up to date. Tree items keep 1-based class and attribute
 * indexes, with 0 for none, so they must be rebuilt whenever the scheme changes shape. Editing
 * commands read the selection, change the scheme, refresh, and where something was added select
 * it. A run checks the scheme, has the plug-in feed a table writer, and reports the files.
 */
#include "admin/export_dialog.h"

#include "admin/data_export.h"
#include "admin/import_dialog.h"
#include "admin/tools/plugin_support.h"
#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "metaedit/persist/attr_paths.h"
#include "model/declared/declaration.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/ui/file_dialogs.h"
#include "runtime/client/client_app.h"

namespace qx {

namespace {

constexpr const char* kSchemeFilter = "Схемы экспорта данных (*.sde)|*.sde|Все файлы (*.*)|*.*";

// A tree item of a class record (attr 0) or of one of its attribute records.
class TSchemeItem : public TQXTreeItem {
public:
  // The indexes are fixed for the item's life; class 2 itself is (2, 0) and its third attribute
  // (2, 3).
  TSchemeItem(TObject* parent, const std::string& caption, const std::string& image, int32_t cls, int32_t attr)
      : TQXTreeItem(parent, caption, image), Class(cls), Attr(attr) {}
  const int32_t Class;
  const int32_t Attr;
};

// Falls back to the type number when the model does not know the type, and to 0 when the record
// has no address, so a scheme from another model can still be listed.
std::string ClassCaption(TEDSClass& cls) {
  TOMTypeAddr* addr = cls.ClassAddr();
  TType* type = addr != nullptr ? TypeByIDOrNil(addr->IDT) : nullptr;
  return type != nullptr ? type->Name : Format("<класс %d>", addr != nullptr ? addr->IDT : 0);
}

std::string AttrCaption(TEDSAttr& attr) {
  TOMAttrAddr* addr = attr.Attr();
  return addr != nullptr ? AttrAddrToText(*addr) : std::string("<атрибут>");
}

// ChooseEntity, when set, replaces the model chooser, so a choice can be supplied without a
// window. A nil root leaves the choice unrestricted by class; AddAttr passes the class.
std::unique_ptr<TOMAddr> Choose(TWinControl* parent, const std::string& caption, const TOMTypeAddr* root) {
  if (TQXExportDataDialog::ChooseEntity) return TQXExportDataDialog::ChooseEntity(caption, root);
  return ChooseInModel(parent, caption, root);
}

}  // namespace

// An empty list gets a sentence of its own. Otherwise there is one line per file, with its row
// count and the number of characters replaced.
std::string ExportReportText(const std::vector<TExportedFile>& files) {
  if (files.empty()) return "Ни одного файла не записано: у классов нет объектов.";
  std::string text = "Записаны файлы:";
  for (const TExportedFile& file : files)
    text += Format("\n%s: строк %d, заменено символов TAB, CR и LF: %d", file.Path, file.Rows,
                   static_cast<int32_t>(file.ReplacedChars));
  return text;
}

TQXExportDataDialog::TQXExportDataDialog(TComponent* owner, TAppExportPlugin* plugin)
    : TQXCustomDialog(owner), plugin_(plugin), scheme_(std::make_unique<TExportDataScheme>()) {
  GetIconContainer()->SetImageName("base::::up2");
  StoreState = true;
  SetBounds(0, 0, 480, 460);
  SetButtons(kDialogOk);
  OkAction()->SetCaption("Закрыть");
  TQXImagePanel* page = CreateLabel("Укажите экспортируемые значения", "", TTextStyle::FromBits(kLabelStyleLeft));
  page->SetVertSizeMode(1);
  TQXToolBar* bar = CreateToolBar(0, 0, -1);
  struct TItem {
    const char* caption;
    const char* image;
    const char* name;
    std::function<void()> run;
    bool spacer_after;
  };
  // The names are keys: UpdateActions looks actions up by them and uses the result unchecked, so
  // renaming one here means renaming it there.
  const TItem items[] = {
      {"Новое задание", "list:new", "New", [this] { NewScheme(); }, false},
      {"Открыть задание", "fileopen", "Open", [this] { OpenScheme(); }, false},
      {"Сохранить задание", "filesave", "Save", [this] { SaveScheme(); }, true},
      {"Добавить класс", "classes:add", "Add", [this] { AddClass(); }, false},
      {"Добавить атрибут", "attribute:add", "AddAttr", [this] { AddAttr(); }, false},
      {"Автозаполнение", "execution", "Auto", [this] { AutoFill(); }, false},
      {"Удалить", "delete", "Del", [this] { DeleteSelected(); }, true},
      {"Запуск процесса экспорта", "res>ok", "Start", [this] { Start(); }, false},
  };
  for (const TItem& item : items) {
    TQXAction* action = TQXAction::CreateCategorized(this, "", item.caption, item.caption, item.image,
                                                     [run = item.run](TObject*) { run(); });
    action->SetName(item.name);
    bar->AddAction(action);
    if (item.spacer_after) bar->AddSeparator();
    actions_.push_back(action);
  }
  element_edit_ = CreateEdit("Имя элемента для экспорта", 1);
  // Typing goes straight into the scheme. Text that comes from the scheme is set with
  // SetTextSilently instead.
  element_edit_->OnChange = [this](TObject*) { SetElementName(element_edit_->Text()->Text()); };
  tree_ = CreateTree(false, "", 4);
  tree_->Constraints()->SetMinHeight(150);
  tree_->OnSelectionChanged = [this](TObject*) {
    int32_t cls = 0, attr = 0;
    Selection(cls, attr);
    std::string name;
    // Attribute 0 means the class record itself, so the edit shows the class's element name then,
    // and the attribute's otherwise.
    if (cls != 0) name = attr == 0 ? scheme_->Class(cls)->ElementName() : scheme_->Class(cls)->Attr(attr)->ElementName();
    element_edit_->SetTextSilently(name);
    element_edit_->SetEnabled(cls != 0);
    UpdateActions();
  };
  folder_field_ = CreateDataField("view", "каталог экспорта", 0, [this](TObject*) { ChooseFolder(); });
  progress_ = CreateProgressBar(0, "", 4);
  // Must stay last, since it touches the tree, the edit, the folder field and the actions.
  Refresh();
}

TQXExportDataDialog::~TQXExportDataDialog() = default;

// Nil for an unknown name.
TQXAction* TQXExportDataDialog::Action(const std::string& name) const {
  for (TQXAction* action : actions_)
    if (action->Name() == name) return action;
  return nullptr;
}

// Gives (0, 0) when nothing is selected; an attribute index above 0 always comes with its class
// index.
void TQXExportDataDialog::Selection(int32_t& class_index, int32_t& attr_index) const {
  auto* item = dynamic_cast<TSchemeItem*>(tree_->GetSelected());
  class_index = item != nullptr ? item->Class : 0;
  attr_index = item != nullptr ? item->Attr : 0;
}

// No item has class 0, so (0, 0), like any pair not in the tree, clears the selection.
void TQXExportDataDialog::Select(int32_t class_index, int32_t attr_index) {
  for (TQXCustomTreeItem* item : tree_->AllItems())
    if (auto* scheme_item = dynamic_cast<TSchemeItem*>(item);
        scheme_item != nullptr && scheme_item->Class == class_index && scheme_item->Attr == attr_index) {
      // The class row is opened first so that the selected attribute is not hidden in a collapsed
      // branch.
      if (attr_index != 0 && scheme_item->GetParentItem() != nullptr) scheme_item->GetParentItem()->SetExpanded(true);
      tree_->SetSelected(item);
      return;
    }
  tree_->ClearSelection();
}

void TQXExportDataDialog::Refresh() {
  GetCaptionContainer()->SetText(Format("%s - Экспорт данных", ExtractFileBaseName(file_name_)));
  int32_t selected_class = 0, selected_attr = 0;
  // Read before the items go, because the indexes live in them; the selection is then cleared so
  // that it does not point at a deleted item.
  Selection(selected_class, selected_attr);
  tree_->BeginUpdate();
  tree_->ClearSelection();
  while (tree_->Items()->Count() > 0) delete tree_->Items()->GetItem(tree_->Items()->Count() - 1);
  for (int32_t i = 1; i <= scheme_->ClassCount(); ++i) {
    TEDSClass& cls = *scheme_->Class(i);
    auto* item = new TSchemeItem(tree_, ClassCaption(cls), "classes", i, 0);
    for (int32_t j = 1; j <= cls.AttrCount(); ++j) new TSchemeItem(item, AttrCaption(*cls.Attr(j)), "attribute", i, j);
  }
  tree_->EndUpdate();
  folder_field_->Text()->SetText(scheme_->Folder());
  // Indexes past the end fall back: with class 2 selected and attribute 5 of only 4 left, the
  // class row is selected; with class 2 of only 1 left, nothing is.
  if (selected_class > scheme_->ClassCount()) selected_class = 0;
  if (selected_class != 0 && selected_attr > scheme_->Class(selected_class)->AttrCount()) selected_attr = 0;
  Select(selected_class, selected_attr);
  // With nothing selected there is no name to edit, so the edit is emptied and locked here
  // explicitly.
  if (tree_->GetSelected() == nullptr) {
    element_edit_->SetTextSilently("");
    element_edit_->SetEnabled(false);
  }
  UpdateActions();
}

void TQXExportDataDialog::UpdateActions() {
  int32_t cls = 0, attr = 0;
  Selection(cls, attr);
  Action("New")->SetEnabled(!running_);
  Action("Open")->SetEnabled(!running_);
  Action("Start")->SetEnabled(!running_);
  Action("AddAttr")->SetEnabled(cls != 0 && attr == 0);
  // Enabled for a class row and for no selection at all, the two cases AutoFill handles.
  Action("Auto")->SetEnabled(attr == 0);
  Action("Del")->SetEnabled(cls != 0);
}

void TQXExportDataDialog::NewScheme() {
  scheme_->Clear();
  file_name_ = "Новое задание.sde";
  // Cleared before Refresh, which would otherwise carry the old indexes over to an unrelated
  // record of the new scheme.
  tree_->ClearSelection();
  Refresh();
}

// An empty path asks the user, and cancelling changes nothing; a given path skips the dialog.
void TQXExportDataDialog::OpenScheme(const std::string& path) {
  std::string file = path;
  if (file.empty()) {
    TOpenDialog dialog;
    dialog.Title = "Открытие схемы экспорта данных";
    dialog.Filter = kSchemeFilter;
    if (!dialog.Execute()) return;
    file = dialog.FileName;
  }
  scheme_->LoadFromFile(file);
  // Set only after loading returns, so a load that throws leaves the previous name in place.
  file_name_ = file;
  tree_->ClearSelection();
  Refresh();
}

void TQXExportDataDialog::SaveScheme(const std::string& path) {
  std::string file = path;
  if (file.empty()) {
    TSaveDialog dialog;
    dialog.Title = "Сохранение схемы экспорта данных";
    dialog.Filter = kSchemeFilter;
    dialog.FileName = file_name_;
    if (!dialog.Execute()) return;
    file = dialog.FileName;
  }
  // A name without an extension gets one: "tasks" is saved as "tasks.sde", while "tasks.txt" is
  // kept.
  if (ExtractFileExt(file).empty()) file += ".sde";
  scheme_->SaveToFile(file);
  // The name is taken over only after a successful save; Refresh then puts it in the caption.
  file_name_ = file;
  Refresh();
}

void TQXExportDataDialog::AddClass() {
  std::unique_ptr<TOMAddr> chosen = Choose(this, "Добавление класса", nullptr);
  auto* addr = dynamic_cast<TOMTypeAddr*>(chosen.get());
  // Turns away a cancelled choice, an attribute address, and the standard types, whose numbers go
  // up to kStandardTypeCount.
  if (addr == nullptr || dynamic_cast<TOMAttrAddr*>(chosen.get()) != nullptr || addr->IDT <= kStandardTypeCount) return;
  TType* type = TypeByIDOrNil(addr->IDT);
  const int32_t index = scheme_->AddClass(*addr, type != nullptr ? type->Name : std::string());
  Refresh();
  // Refresh has restored the earlier selection, so the new class is selected after it, ready for
  // its attributes to be added.
  Select(index, 0);
}

void TQXExportDataDialog::AddAttr() {
  int32_t cls = 0, attr = 0;
  Selection(cls, attr);
  // The button is disabled in this state, but the method can also be called directly, so the rule
  // is enforced here too.
  if (cls == 0 || attr != 0) RaiseError("Необходимо указать класс");
  TOMTypeAddr* class_addr = scheme_->Class(cls)->ClassAddr();
  if (class_addr == nullptr) RaiseError("Необходимо указать класс");
  std::unique_ptr<TOMAddr> chosen = Choose(this, "Добавление атрибута", class_addr);
  auto* addr = dynamic_cast<TOMAttrAddr*>(chosen.get());
  if (addr == nullptr) return;
  const int32_t index = scheme_->Class(cls)->AddAttr(*addr, AttrAddrToText(*addr));
  Refresh();
  Select(cls, index);
}

void TQXExportDataDialog::AutoFill() {
  int32_t cls = 0, attr = 0;
  Selection(cls, attr);
  // An attribute row has nothing to fill. With a class selected only its attributes are filled;
  // with no selection the classes of the whole scheme are.
  if (attr != 0) return;
  if (cls != 0) {
    AutoFillClassAttrs(*scheme_->Class(cls));
    Refresh();
    Select(cls, 0);
    if (tree_->GetSelected() != nullptr) tree_->GetSelected()->SetExpanded(true);
    return;
  }
  AutoFillClasses(*scheme_);
  Refresh();
  if (scheme_->ClassCount() > 0) Select(1, 0);
}

void TQXExportDataDialog::DeleteSelected() {
  int32_t cls = 0, attr = 0;
  Selection(cls, attr);
  if (cls == 0) return;
  // The deleted record's index would otherwise pass to its successor: after removing class 2 of 3,
  // Refresh would select the former class 3.
  tree_->ClearSelection();
  if (attr == 0)
    scheme_->DeleteClass(cls);
  else
    scheme_->Class(cls)->DeleteAttr(attr);
  Refresh();
}

void TQXExportDataDialog::SetElementName(const std::string& name) {
  int32_t cls = 0, attr = 0;
  Selection(cls, attr);
  if (cls == 0) return;
  if (attr == 0)
    scheme_->Class(cls)->SetElementName(name);
  else
    scheme_->Class(cls)->Attr(attr)->SetElementName(name);
  // When called from the edit's own OnChange the texts already match and the edit is left alone; a
  // call from elsewhere brings it up to date.
  if (element_edit_->Text()->Text() != name) element_edit_->SetTextSilently(name);
}

void TQXExportDataDialog::ChooseFolder() {
  // The dialog starts in the scheme's folder, or in the start-up folder when none is set;
  // cancelling leaves the scheme as it was.
  std::string folder = scheme_->Folder().empty() ? StartupDir() : scheme_->Folder();
  if (!SelectDirectory("Папка для экспорта таблиц", this, folder)) return;
  scheme_->SetFolder(folder);
  folder_field_->Text()->SetText(folder);
}

std::vector<TExportedFile> TQXExportDataDialog::Start() {
  // Runs before anything is changed, so a scheme that fails the check leaves the buttons and the
  // progress bar untouched.
  CheckExportScheme(*scheme_);
  TExportTableWriter writer(*scheme_);
  running_ = true;
  UpdateActions();
  progress_->SetMax(scheme_->ClassCount());
  progress_->SetPosition(0);
  writer.OnClassBegun = [this](int32_t class_index) { progress_->SetPosition(class_index); };
  // Restores the dialog on every way out, including an exception. It is declared after the writer
  // and so destroyed before it, while the reference is still valid.
  struct TDone {
    TQXExportDataDialog* self;
    TExportTableWriter& writer;
    ~TDone() {
      try {
        // Finishes the writer when the export threw. After a normal run this is a second call, so
        // Finish has to tolerate being repeated.
        writer.Finish();
      } catch (...) {
        // The export's own error is the one reported.
      }
      self->running_ = false;
      self->UpdateActions();
    }
  } done{this, writer};
  plugin_->Export(scheme_->Obj(), writer);
  // Called here as well as in the guard so that an error in finishing reaches the caller instead
  // of being swallowed there.
  writer.Finish();
  progress_->SetPosition(scheme_->ClassCount());
  // Taken after Finish, when the writer is done with the files.
  const std::vector<TExportedFile> files = writer.Files();
  const std::string text = ExportReportText(files);
  // Report, when set, receives the text in place of the message box. The run still counts as
  // running until the function returns.
  if (Report)
    Report(text);
  else
    ShowInfo("Экспорт данных", text);
  return files;
}

void OpenExportDialog(TAppExportPlugin& plugin) {
  std::unique_ptr<TQXExportDataDialog> dialog;
  {
    TLayoutScope scope;
    // No owner is given: the unique_ptr destroys the dialog once Execute returns. The plug-in is
    // held by plain pointer and has to outlive it.
    dialog = std::make_unique<TQXExportDataDialog>(nullptr, &plugin);
  }
  dialog->SetParent(ToolWindowParent());
  dialog->Execute();
}

}  // namespace qx
