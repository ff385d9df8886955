#include "forms/fields/script_editor.h"

#include <exception>
#include <memory>

#include "controls/core/actions.h"
#include "controls/dialogs/input_dialog.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tabs.h"
#include "controls/widgets/tree.h"
#include "forms/fields/script_text_panel.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/startup/long_job.h"
#include "foundation/system/system_queries.h"
#include "foundation/text/string_tools.h"
#include "model/om/om_addresses.h"
#include "platform/format.h"
#include "platform/regexpr.h"
#include "platform/string_list.h"
#include "platform/ui/forms.h"
#include "script/modules/virtual_fs.h"

namespace qx {

namespace {

constexpr const char* kScanJobId = "C9FA9D209FCE453EAB262CB191DEFA53";
constexpr const char* kPasteJobId = "40D9FA377ACF4AEAA64008B08D4339BC";

// Where a command's dialog opens: next to the control the command was run from, else the editor.
TComponent* TargetOf(TQXAction* action, TComponent* editor) { return action->Target() != nullptr ? action : editor; }

// The name part of a path: what follows its last backslash.
std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A text with a drive part: a word, a colon and a backslash at its start, any case.
bool HasDrivePart(const std::string& text) { return TRegExpr("(?i)^\\w+:\\\\").Exec(text); }

// A script path's folder and a name joined with one backslash.
std::string JoinScriptPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

}  // namespace

TScriptEditor::TScriptEditor(TComponent* owner) : TQXPropPanelCustom(owner) {
  open_action_ = TQXAction::CreateCategorized(this, "", "Открыть файл", "", "fileopen", [this](TObject*) { OpenSelected(); });
  new_folder_action_ =
      TQXAction::CreateCategorized(this, "", "Создать папку", "", "res>folder::::add", [this](TObject*) { NewFolder(); });
  new_file_action_ = TQXAction::CreateCategorized(this, "", "Создать файл", "", "list:new", [this](TObject*) { NewFile(); });
  delete_action_ = TQXAction::CreateCategorized(this, "", "Удалить", "", "res>cancel", [this](TObject*) { DeleteItem(); });
  copy_action_ = TQXAction::CreateCategorized(this, "", "Скопировать", "", "editcopy", [this](TObject*) { CopyPath(); });
  paste_action_ = TQXAction::CreateCategorized(this, "", "Вставить", "", "editpaste", [this](TObject*) { PasteFile(); });

  TLayoutScope scope;
  OpenLayout(this, lkRow, 0, 0);
  tabs_ = CreateInLayout<TQXTabControl>();
  // The lists keep their width (the splitter moves it); the text takes the rest.
  tabs_->SetItemWidth(220);
  tabs_->SetHorzSizeMode(2);
  {
    TLayoutGuard guard;
    OpenLayout(static_cast<TQXCustomPanel*>(tabs_->AddTab("", "edit")->GetPage()), lkColumn, 0, 0);
    open_list_ = CreateTree(true, "", 4);
  }
  {
    TLayoutGuard guard;
    OpenLayout(static_cast<TQXCustomPanel*>(tabs_->AddTab("", "res>folder")->GetPage()), lkColumn, 0, 0);
    file_tree_ = CreateTree(false, "", 4);
  }
  StoredControls().push_back(CreateSpacer(1));
  pages_ = CreateInLayout<TQXPageControl>();
  pages_->SetItemWidth(600);
  no_file_label_ = CreateLabel("Файл не выбран", "", TTextStyle::FromBits(kLabelStyleLeft));
  no_file_label_->SetParent(pages_);

  open_list_->OnSelectionChanged = [this](TObject*) { ShowSelectedPage(); };
  file_tree_->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  file_tree_->OnExpanding = [this](TQXCustomTreeItem* item, bool&) {
    if (item->GetHasChildren() && item->GetChildCount() == 0) FillFolder(item);
  };
  file_tree_->DblClickAction = open_action_;
  file_tree_->EnterAction = open_action_;
  tree_menu_ = new TQXPopupMenu(this);
  for (TQXAction* action : {open_action_, new_folder_action_, new_file_action_, delete_action_})
    TQXMenuItem::CreateForAction(tree_menu_, action);
  TQXMenuItem::CreateSeparator(tree_menu_);
  TQXMenuItem::CreateForAction(tree_menu_, copy_action_);
  TQXMenuItem::CreateForAction(tree_menu_, paste_action_);
  TQXTree* tree = file_tree_;
  TQXPopupMenu* menu = tree_menu_;
  file_tree_->OnMouseUp = [tree, menu](TObject*, TMouseButton button, TShiftState, int x, int y) {
    if (button != mbRight) return;
    const TPoint p = tree->ClientToScreen({x, y});
    menu->Popup(p.X, p.Y);
  };
  UpdateActions();
  ShowSelectedPage();
}

std::string TScriptEditor::ItemPath(const TQXCustomTreeItem* item) const {
  std::string path;
  for (auto* step = const_cast<TQXCustomTreeItem*>(item); step != nullptr; step = step->GetParentItem()) {
    const std::string text = static_cast<TQXTreeItem*>(step)->Caption();
    path = path.empty() ? text : JoinScriptPath(text, path);
  }
  return path;
}

void TScriptEditor::SetItemText(TQXCustomTreeItem* item, const std::string& name) {
  auto* tree_item = static_cast<TQXTreeItem*>(item);
  tree_item->GetTextContainer()->SetText(name);
  tree_item->GetImageContainer()->SetImageName(FileSystem->IsFolder(ItemPath(item)) ? "res>folder" : "list");
}

void TScriptEditor::FillFolder(TQXCustomTreeItem* item) {
  if (FileSystem == nullptr) return;
  TLongJob job(kScanJobId, "Сканирование каталога", kJobIndeterminate, 0, 0);
  TStringList names;
  FileSystem->List(item != nullptr ? ItemPath(item) : std::string(), names);
  for (int i = 0; i < names.Count(); ++i) {
    auto* child = new TQXTreeItem(item != nullptr ? static_cast<TObject*>(item) : file_tree_, names[i], "");
    SetItemText(child, names[i]);
    const std::string path = ItemPath(child);
    if (FileSystem->IsFolder(path) && VFSFolderHasEntries(*FileSystem, path)) child->SetHasChildren(true);
  }
}

void TScriptEditor::UpdateActions() {
  TQXCustomTreeItem* selected = file_tree_->GetSelected();
  const bool below_top = selected != nullptr && selected->GetParentItem() != nullptr;
  open_action_->SetEnabled(below_top && FileSystem != nullptr && !FileSystem->IsFolder(ItemPath(selected)));
  new_folder_action_->SetEnabled(selected != nullptr);
  new_file_action_->SetEnabled(selected != nullptr);
  delete_action_->SetEnabled(below_top);
}

void TScriptEditor::ShowSelectedPage() {
  TQXCustomTreeItem* selected = open_list_->GetSelected();
  current_ = nullptr;
  for (const TOpenFile& file : open_)
    if (file.item == selected) current_ = file.page;
  pages_->SetActivePage(current_ != nullptr ? static_cast<TControl*>(current_) : no_file_label_);
  UpdateActions();
}

void TScriptEditor::OpenFile(std::string_view path) {
  TOpenFile* open = nullptr;
  for (TOpenFile& file : open_)
    if (file.path == path) open = &file;
  if (open == nullptr) {
    if (FileSystem == nullptr || !FileSystem->FileExists(path)) return;
    const std::string text = CellToStr(FileSystem->ReadFile(path).get());
    TScriptTextPanel* page = nullptr;
    {
      TLayoutScope scope;
      page = new TScriptTextPanel(pages_);
    }
    page->SetParent(pages_);
    page->SetAlign(alClient);
    page->SetClassAddr(TOMTypeAddr::CreateFor(ClassId));
    page->Context = Context;
    page->SetText(text);
    auto* item = new TQXTreeItem(open_list_, std::string(path), "list");
    open_.push_back({std::string(path), item, page});
    open = &open_.back();
  }
  open_list_->ClearSelection();
  open_list_->SetSelected(open->item);
  tabs_->SetTabIndex(0);
  if (current_ != nullptr && current_->Editor()->CanFocus()) current_->Editor()->SetFocus();
}

void TScriptEditor::CloseFile(std::string_view path) {
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->path != path) continue;
    TOpenFile file = *it;
    open_.erase(it);
    delete file.item;
    delete file.page;
    ShowSelectedPage();
    return;
  }
}

void TScriptEditor::OpenSelected() {
  if (TQXCustomTreeItem* selected = file_tree_->GetSelected()) OpenFile(ItemPath(selected));
}

void TScriptEditor::CheckNewName(const std::string& name) {
  // One path component: the drive cannot be left, nor the selected folder.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/:") != std::string::npos)
    RaiseErrorFmt("Недопустимое имя \"%s\"", name);
}

void TScriptEditor::AddCreatedChild(const std::string& name) {
  TQXCustomTreeItem* selected = file_tree_->GetSelected();
  // The first expansion lists the folder, the new entry among its names.
  const bool listed = selected->GetChildCount() > 0 || !selected->GetHasChildren();
  selected->SetHasChildren(true);
  selected->SetExpanded(true);
  if (selected->GetChildCount() == 0 && !listed) FillFolder(selected);
  TQXCustomTreeItem* child = nullptr;
  for (int32_t i = 0; i < selected->GetChildCount(); ++i) {
    auto* existing = static_cast<TQXTreeItem*>(selected->Children()->GetItem(i));
    if (existing->Caption() == name) child = existing;
  }
  if (child == nullptr) {
    child = new TQXTreeItem(selected, name, "");
    SetItemText(child, name);
  }
  child->ExpandParents();
  file_tree_->ClearSelection();
  file_tree_->SetSelected(child);
}

void TScriptEditor::NewFile() {
  TQXCustomTreeItem* selected = file_tree_->GetSelected();
  std::string name;
  if (selected == nullptr || FileSystem == nullptr || !ShowInputDialog("Укажите имя нового файла", "", name, TargetOf(new_file_action_, this)))
    return;
  CheckNewName(name);
  TCellHolder empty(StrCell(""));
  FileSystem->WriteFile(JoinScriptPath(ItemPath(selected), name), empty.get());
  AddCreatedChild(name);
}

void TScriptEditor::NewFolder() {
  TQXCustomTreeItem* selected = file_tree_->GetSelected();
  std::string name;
  if (selected == nullptr || FileSystem == nullptr || !ShowInputDialog("Укажите имя новой папки", "", name, TargetOf(new_folder_action_, this)))
    return;
  CheckNewName(name);
  FileSystem->CreateFolder(JoinScriptPath(ItemPath(selected), name));
  AddCreatedChild(name);
}

void TScriptEditor::DeleteItem() {
  TQXCustomTreeItem* selected = file_tree_->GetSelected();
  if (selected == nullptr || selected->GetParentItem() == nullptr || FileSystem == nullptr) return;
  const std::string path = ItemPath(selected);
  if (ShowMessageBox("res>help", "Удаление", Format("Удалить файл \"%s\" ?", path), kDialogYes | kDialogNo, TargetOf(delete_action_, this)) !=
      mrYes)
    return;
  CloseFile(path);
  FileSystem->Delete(path);
  delete selected;
  UpdateActions();
}

void TScriptEditor::CopyPath() {
  TQXCustomTreeItem* selected = file_tree_->GetSelected();
  if (selected == nullptr) return;
  const std::string path = ItemPath(selected);
  SetClipboardText(path);
  std::string shown;
  ShortenText(path, 100, 1, shown);
  NotifyInfo(shown, "Скопировано в буфер обмена");
}

void TScriptEditor::PasteFile() {
  TLongJob job(kPasteJobId, "Копирование файла", kJobIndeterminate, 0, 0);
  const std::string source = Clipboard().AsText();
  if (!HasDrivePart(source)) RaiseError("В буфере обмена некорректное имя файла");
  if (FileSystem == nullptr || !FileSystem->FileExists(source)) RaiseErrorFmt("Файл не найден \"%s\"", source);
  if (FileSystem->IsFolder(source)) RaiseError("Каталоги копировать не умею. Проси аффтара.");
  TQXCustomTreeItem* selected = file_tree_->GetSelected();
  if (selected == nullptr || !FileSystem->IsFolder(ItemPath(selected))) RaiseError("Для вставки щелкните по папке.");
  const std::string name = FileNamePart(source);
  TCellHolder content = FileSystem->ReadFile(source);
  FileSystem->WriteFile(JoinScriptPath(ItemPath(selected), name), content.get());
  AddCreatedChild(name);
}

bool TScriptEditor::LoadValues() {
  if (!TQXPropPanelCustom::LoadValues()) return false;
  if (file_tree_->Items()->Count() == 0) FillFolder(nullptr);
  ShowSelectedPage();
  return true;
}

bool TScriptEditor::ApplyChanges() {
  if (!TQXPropPanelCustom::ApplyChanges()) return false;
  if (FileSystem == nullptr) return true;
  for (const TOpenFile& file : open_) {
    try {
      TCellHolder cell(StrCell(file.page->GetText()));
      FileSystem->WriteFile(file.path, cell.get());
    } catch (const std::exception&) {
      ShowError(Format("Не удалось сохранить \"%s\"", file.path), "");
    }
  }
  return true;
}

}  // namespace qx
