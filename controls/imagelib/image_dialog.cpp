/*
 * Ties a tree of stores and folders to a picture list and an animated preview, and writes changes
 * back to the stores. Control runs one way: a new tree selection refills the list, a list change
 * rebuilds the preview and the button states, and a timer steps the preview's frames. The tree
 * selection is the shared state: the current store and path are worked out from it on each call,
 * so code that clears or moves the selection has to read them first. Before the dialog shows, the
 * tree is filled ahead of the list and the default selection.
 */
#include "controls/imagelib/image_dialog.h"

#include <algorithm>

#include "controls/core/image_container.h"
#include "controls/dialogs/input_dialog.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/progress_dialog.h"
#include "controls/images/image_import.h"
#include "controls/imagelib/image_import_dialog.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/registry/app_config.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/streams.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/timers.h"

namespace qx {

namespace {

// Joins without a leading backslash when the folder is a store root: an empty path and "cat" give
// "cat", while "icons" and "cat" give "icons\cat".
std::string JoinPath(const std::string& path, const std::string& name) { return path.empty() ? name : path + "\\" + name; }

// The picture's name without its folders.
std::string LastPiece(const std::string& name) {
  const size_t at = name.rfind('\\');
  return at == std::string::npos ? name : name.substr(at + 1);
}

}  // namespace

// The action test comes first because the sender may be the action itself rather than the control
// that was clicked. A null sender, or one that is neither an action nor a component, gives null.
TComponent* InvokerOf(TObject* sender) {
  auto* action = dynamic_cast<TBasicAction*>(sender);
  return action != nullptr ? action->ActionComponent() : dynamic_cast<TComponent*>(sender);
}

// --- folder items ---

TImageFolderItem::TImageFolderItem(TObject* parent, const std::string& caption, int32_t store)
    : TQXTreeItem(parent, caption, ""), Store(store) {}

// Climbs from the item to the root and puts each caption in front of what is gathered so far. The
// loop stops at the item without a parent, so the store's caption stays out: under a root "Main",
// the folder "old" inside "icons" gives "old", then "icons\old". Captions double as path parts, so
// a folder's caption must stay equal to its name in the store.
std::string TImageFolderItem::Path() {
  std::string path;
  for (TQXCustomTreeItem* item = this; item != nullptr && item->GetParentItem() != nullptr; item = item->GetParentItem()) {
    const std::string text = static_cast<TQXTreeItem*>(item)->Caption();
    path = path.empty() ? text : text + "\\" + path;
  }
  return path;
}

// Only the root's Store field counts. Folders below it are created with 0, so read the number
// through this method and not from the field of an arbitrary item.
int32_t TImageFolderItem::StoreIndex() {
  TQXCustomTreeItem* item = this;
  while (item->GetParentItem() != nullptr) item = item->GetParentItem();
  return static_cast<TImageFolderItem*>(item)->Store;
}

uint32_t PreviewInterval(int32_t frame_count, int32_t fps, uint8_t animation) {
  if (frame_count < 2) return 0;
  // Whole milliseconds per frame: 25 FPS gives 40. Above 1000 FPS the division yields 0, which
  // callers take as "no timer", so the result is held at 1 or more.
  if (fps > 0 && animation != kAnimationNone) return static_cast<uint32_t>(std::max(1000 / fps, 1));
  return 1000;
}

// Both frame and step belong to the caller and carry over between ticks; step matters only for the
// back-and-forth kind and should start at 1 or -1.
void StepPreview(int32_t frame_count, uint8_t animation, int32_t& frame, int32_t& step) {
  if (frame_count < 1) {
    frame = 0;
    return;
  }
  if (animation != kAnimationBackAndForth) {
    frame = (frame + 1) % frame_count;
    return;
  }
  // The direction turns on reaching an end, so an end frame is shown once per pass. With four
  // frames, starting at frame 0 and step 1, the ticks give 1, 2, 3, 2, 1, 0, 1. The upper end is
  // tested first, so a single frame stays at 0.
  frame += step;
  if (frame >= frame_count - 1) {
    frame = frame_count - 1;
    step = -step;
  } else if (frame <= 0) {
    frame = 0;
    step = -step;
  }
}

// Takes a store path such as "icons\cat.png" to "cat.qxi" in the given folder. Raises an error
// when no usable name is left, so callers get a full path or an exception.
std::string ExportFileName(const std::string& folder, const std::string& picture_name) {
  std::string base = LastPiece(picture_name);
  const size_t dot = base.rfind('.');
  // Only the last extension goes: "a.b.png" becomes "a.b". A dot in first place is kept, since
  // cutting there would leave an empty name. For ".." the cut leaves ".", which the check below
  // refuses.
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  base = ReplaceInvalidFileChars(base, '_');
  if (base.empty() || base == "." || base == "..") {
    RaiseErrorFmt("Недопустимое имя файла для изображения \"%s\"", picture_name);
  }
  return IncludeTrailingPathDelimiter(folder) + base + ".qxi";
}

// Raises an error on a bad name and returns quietly otherwise, so call it before the store or the
// tree is touched.
void CheckFolderName(const std::string& name) {
  if (name.empty()) RaiseError("Имя папки не может быть пустым");
  // A backslash separates path levels, so a name holding one would read as two nested folders.
  if (name.find('\\') != std::string::npos) RaiseError("Имя папки не может содержать \"\\\"");
}

// --- the dialog ---

TQXImageDialog::TQXImageDialog(TComponent* owner) : TQXCustomDialog(owner) {
  StoreState = true;
  // Turns a member handler into a callable that holds this dialog's pointer. The actions are
  // created with the dialog as their first argument and must not fire after it is gone.
  auto bind = [this](void (TQXImageDialog::*handler)(TObject*)) {
    return [this, handler](TObject* sender) { (this->*handler)(sender); };
  };
  SimpleImportAction = TQXAction::CreateCategorized(this, "Импорт", "Простой импорт", "Простой импорт", "image",
                                                    bind(&TQXImageDialog::SimpleImport));
  ImportAction = TQXAction::CreateCategorized(this, "Импорт", "Импорт", "Импорт", "image:::::idea", bind(&TQXImageDialog::Import));
  ExportAction = TQXAction::CreateCategorized(this, "Экспорт", "Экспорт", "Экспорт", "image:::::place", bind(&TQXImageDialog::Export));
  CreateFolderAction = TQXAction::CreateCategorized(this, "Папки", "Создать папку", "Создать папку", "folder:::::add",
                                                    bind(&TQXImageDialog::CreateFolder));
  DeleteFolderAction = TQXAction::CreateCategorized(this, "Папки", "Удалить папку", "Удалить папку", "folder:::::delete",
                                                    bind(&TQXImageDialog::DeleteFolder));
  DeleteImageAction = TQXAction::CreateCategorized(this, "Изображения", "Удалить изображение", "Удалить изображение",
                                                   "image:::::delete", bind(&TQXImageDialog::DeleteImage));
  StatisticsAction = TQXAction::CreateCategorized(this, "Статистика", "Показать статистику", "Статистика", "res>help",
                                                  bind(&TQXImageDialog::ShowStatistics));

  FolderMenu = new TQXPopupMenu(this);
  TQXMenuItem::CreateHeader(FolderMenu, "Папка");
  TQXMenuItem::CreateForAction(FolderMenu, CreateFolderAction);
  TQXMenuItem::CreateForAction(FolderMenu, DeleteFolderAction);
  TQXMenuItem::CreateSeparator(FolderMenu);
  TQXMenuItem::CreateForAction(FolderMenu, SimpleImportAction);
  TQXMenuItem::CreateForAction(FolderMenu, ImportAction);
  TQXMenuItem::CreateForAction(FolderMenu, ExportAction);
  ImageMenu = new TQXPopupMenu(this);
  TQXMenuItem::CreateHeader(ImageMenu, "Изображение");
  TQXMenuItem::CreateForAction(ImageMenu, DeleteImageAction);
  CopyItem = TQXMenuItem::CreateWithImage(ImageMenu, ":::image::image", "Скопировать", nullptr);
  ImageMenu->OnPopup = [this](TObject*) { ImageMenuPopup(); };

  GetCaptionContainer()->SetText("Изображения");
  GetIconContainer()->SetImageName("image");

  ToolBar = CreateToolBar(0, 0, -1);
  for (TQXAction* action : {SimpleImportAction, ImportAction, ExportAction, CreateFolderAction, DeleteFolderAction,
                            DeleteImageAction, StatisticsAction}) {
    ToolBar->AddAction(action);
  }

  // The layout calls nest and must stay balanced. The outer row holds a column with the tree, a
  // spacer and the preview panel; the first PopLayout leaves that column, so the second spacer and
  // the picture list land in the row beside it.
  PushLayout();
  OpenSubLayout(lkRow, 0, -1);
  PushLayout();
  OpenSubLayout(lkColumn, 0, -1);
  FolderTree = CreateTree(false, "", 0);
  FolderTree->SetStriped(true);
  FolderTree->Properties()->OnClick = [this](TObject*, const TClickInfo& info) {
    if (info.Button == mbRight) FolderMenu->Popup(info.ScreenPoint.X, info.ScreenPoint.Y);
  };
  // This link drives the rest of the window: a new folder first sets the folder actions and then
  // refills the list, which in turn refreshes the preview and the picture actions.
  FolderTree->OnSelectionChanged = [this](TObject*) {
    UpdateTreeActions();
    FillList();
  };
  TQXSpacer* spacer = CreateSpacer(1);
  StoredControls().push_back(spacer);
  auto* preview_panel = CreateInLayout<TQXPanel>();
  preview_panel->SetSkinKind(1);
  preview_panel->SetFrame(fsSunken);
  preview_panel->SetFrameWidth(1);
  preview_panel->SetColor(clWhite);
  preview_panel->SetDoubleBuffered(true);
  PreviewBox = new TQXPaintBox(preview_panel);
  PreviewBox->SetParent(preview_panel->GetChildHost());
  PreviewBox->SetAlignClient(true);
  PreviewBox->SetColor(clWhite);
  PreviewBox->OnPaint = [this](TObject*, TCanvas& canvas) { PaintPreview(canvas); };
  PopLayout();
  TQXSpacer* second = CreateSpacer(1);
  StoredControls().push_back(second);
  ImageList = CreateInLayout<TQXImageList>();
  ImageList->OnChange = [this](TObject*) {
    UpdatePreview();
    UpdateImageActions();
  };
  ImageList->OnDeleteKey = [this](TObject*) { DeleteImageAction->Execute(); };
  ImageList->OnConfirm = [this](TObject*) { OkAction()->Execute(); };
  ImageList->Properties()->OnClick = [this](TObject*, const TClickInfo& info) {
    if (info.Button == mbRight) ImageMenu->Popup(info.ScreenPoint.X, info.ScreenPoint.Y);
  };
  PopLayout();

  {
    TLayoutScope scope;
    // The status line is created inside the button row, so the current layout is switched for this
    // block only.
    SetCurrentLayout(ButtonLayout());
    StatusLine = CreateEdit("", 0);
    // In place of the stretching filler that opens the button row.
    if (auto* filler = dynamic_cast<TQXLayout*>(ButtonLayout()->GetItem(0).Item)) delete filler;
    ButtonLayout()->MoveItem(StatusLine, 0);
  }
  // The edit only displays text set by UpdatePreview; disabling it keeps the user from typing
  // there.
  StatusLine->SetEnabled(false);

  PreviewTimer = new TTimer(this);
  // Off until UpdatePreview finds a picture with at least two frames.
  PreviewTimer->SetEnabled(false);
  PreviewTimer->SetOnTimer([this](TObject*) { PreviewTick(); });
  Header()->MaximizeButton()->SetVisible(true);
  SetBounds(Left(), Top(), 640, 480);
}

TQXImageDialog::~TQXImageDialog() {
  // Must run first: SaveState reads the selected folder, its path and the selected picture from
  // controls that have to be intact.
  SaveStateOnce();
  if (PreviewTimer != nullptr) PreviewTimer->SetEnabled(false);
  // The handlers are cut because the list and the tree could still report changes while being torn
  // down, and those would reach the preview and the actions of a half-destroyed dialog.
  ImageList->OnChange = nullptr;
  FolderTree->OnSelectionChanged = nullptr;
  Preview.reset();
}

TImageFolderItem* TQXImageDialog::SelectedFolder() const {
  return static_cast<TImageFolderItem*>(FolderTree->GetSelected());
}

// Store numbers start at 1, so 0 stands for "no folder selected". SaveState writes that 0 too, and
// no root in the tree matches it on loading.
int32_t TQXImageDialog::CurrentStoreIndex() const {
  TImageFolderItem* item = SelectedFolder();
  return item != nullptr ? item->StoreIndex() : 0;
}

// Null when nothing is selected or when the number lies outside the present range of stores; every
// caller checks for it before acting.
TImageCustomStore* TQXImageDialog::CurrentStore() const {
  const int32_t index = CurrentStoreIndex();
  return index > 0 && index <= ImageMan()->StoreCount() ? ImageMan()->GetStore(index) : nullptr;
}

// An empty result means either a store root or no selection; callers that must tell these apart
// also check the folder or the store.
std::string TQXImageDialog::CurrentPath() const {
  TImageFolderItem* item = SelectedFolder();
  return item != nullptr ? item->Path() : "";
}

void TQXImageDialog::EnumFolders(TImageCustomStore& store, TImageFolderItem* parent, const std::string& path, int depth) {
  // Folders within folders end somewhere; a damaged store could claim no end.
  if (depth > 64) return;
  TImageItemEnumRec rec;
  store.EnumOpen(path, rec);
  // Names are gathered first and the enumeration is closed before going deeper, so a recursive
  // call never runs while its parent's enumeration is still open.
  std::vector<std::string> folders;
  try {
    while (store.EnumNext(rec)) {
      if (rec.IsFolder) folders.push_back(rec.Name);
    }
  } catch (...) {
    // Closes the enumeration on failure as well, then passes the error on to FillTree, which
    // catches it per store so that one bad store does not hide the others.
    store.EnumClose(rec);
    throw;
  }
  store.EnumClose(rec);
  for (const std::string& name : folders) {
    auto* item = new TImageFolderItem(parent, name, 0);
    EnumFolders(store, item, path + "\\" + name, depth + 1);
  }
}

void TQXImageDialog::FillTree() {
  FolderTree->BeginUpdate();
  TQXTreeItemList* roots = FolderTree->Items();
  while (roots->Count() > 0) delete roots->GetItem(roots->Count() - 1);
  for (int32_t index = 1; index <= ImageMan()->StoreCount(); ++index) {
    // A StoreFilter of 0 shows every store; another value keeps just the store with that number.
    // The root still gets its real number, so lookups work the same in both cases.
    if (StoreFilter != 0 && index != StoreFilter) continue;
    TImageCustomStore* store = ImageMan()->GetStore(index);
    if (store == nullptr) continue;
    auto* root = new TImageFolderItem(FolderTree, store->GetCaption(), index);
    try {
      EnumFolders(*store, root, "", 0);
    } catch (const std::exception&) {
      // A store that cannot be listed shows as an empty root.
    }
  }
  FolderTree->FullExpand();
  FolderTree->EndUpdate();
}

// Rebuilds the list from the store each time, so it also serves as the refresh after an import or
// a copy. With no folder or no store the list simply ends up empty.
void TQXImageDialog::FillList() {
  UpdateImageActions();
  ImageList->BeginUpdate();
  ImageList->Clear();
  TImageFolderItem* folder = SelectedFolder();
  TImageCustomStore* store = CurrentStore();
  if (folder != nullptr && store != nullptr) {
    const std::string path = folder->Path();
    const int32_t index = folder->StoreIndex();
    TImageItemEnumRec rec;
    try {
      store->EnumOpen(path, rec);
      while (store->EnumNext(rec)) {
        if (rec.IsFolder) continue;
        auto image = std::make_unique<TQXImage>();
        // The address holds the store number and the full path inside the store. Later actions
        // find the picture by this address and do not need the tree selection.
        image->AddPart().SetAddress(MakeImageAddress(index, JoinPath(path, rec.Name)));
        ImageList->AddImage(std::move(image));
      }
    } catch (const std::exception&) {
      // What could be listed stays.
    }
    store->EnumClose(rec);
  }
  ImageList->EndUpdate();
  // Called outright and not left to the list's change event, because the list may end up empty
  // with no change reported.
  UpdatePreview();
  UpdateImageActions();
}

void TQXImageDialog::UpdateTreeActions() {
  TImageFolderItem* folder = SelectedFolder();
  const bool any = folder != nullptr;
  for (TQXAction* action : {SimpleImportAction, ImportAction, ExportAction, CreateFolderAction}) action->SetEnabled(any);
  // A root stands for a whole store, so it cannot be deleted as a folder. The test for a selected
  // folder comes first and guards the IsRoot call.
  DeleteFolderAction->SetEnabled(any && !folder->IsRoot());
}

void TQXImageDialog::UpdateImageActions() {
  const bool picture = ImageList->SelectedItem() != nullptr;
  DeleteImageAction->SetEnabled(picture);
  // Ok means "take this picture", so it needs both a selected picture and a modal run; in browser
  // use it stays disabled whatever is selected.
  OkAction()->SetEnabled(picture && Modal());
}

// Drops the old picture and timer before looking at the selection, so with nothing selected the
// preview, the status text and the timer all end up cleared.
void TQXImageDialog::UpdatePreview() {
  Preview.reset();
  PreviewTimer->SetEnabled(false);
  PreviewFrame = 0;
  // A back-and-forth picture may have left the step at -1; the next one has to start forward from
  // frame 0.
  PreviewStep = 1;
  std::string status;
  if (TQXImageListItem* item = ImageList->SelectedItem()) {
    const TQXImageAddress address = item->Image->FirstPart().GetSource().Address;
    // A separate image object is built from the address, so the preview can change frames without
    // touching the list's own item.
    Preview = std::make_unique<TQXImage>();
    Preview->AddPart().SetAddress(address);
    const TQXBitmapHeader info = Preview->FirstPart().Info();
    const uint32_t interval = PreviewInterval(info.FrameCount, info.FPS, info.Animation);
    if (interval > 0) {
      PreviewTimer->SetInterval(interval);
      PreviewTimer->SetEnabled(true);
    }
    TImageCustomStore* store = ImageMan()->GetStore(address.Store);
    status = Format("%s>%s, %dx%d", {store != nullptr ? store->Prefix : std::string(), address.Name, info.Width, info.Height});
  }
  StatusLine->Text()->SetText(status);
  PreviewBox->Invalidate();
}

void TQXImageDialog::PreviewTick() {
  // DeleteImage drops the preview without stopping the timer, so a tick can arrive with no picture
  // to step.
  if (!Preview) return;
  const TQXBitmapHeader info = Preview->FirstPart().Info();
  StepPreview(info.FrameCount, info.Animation, PreviewFrame, PreviewStep);
  PreviewBox->Invalidate();
}

// Fits the picture into the box with its proportions kept, enlarging small ones too. A 200x100
// picture in a 110x110 box has 100x100 left inside the margins: the scale is 0.5, the size 100x50,
// and the picture is drawn at left 5, top 30.
void TQXImageDialog::PaintPreview(TCanvas& canvas) {
  if (!Preview) return;
  TRect r = PreviewBox->GetClientRect();
  r = {r.Left + 5, r.Top + 5, r.Right - 5, r.Bottom - 5};
  const TQXBitmapHeader info = Preview->FirstPart().Info();
  // Stays 0 when the picture reports no size, which avoids a division by zero and gives an empty
  // rectangle.
  double scale = 0;
  if (info.Width > 0 && info.Height > 0) {
    scale = std::min(static_cast<double>(r.Right - r.Left) / info.Width, static_cast<double>(r.Bottom - r.Top) / info.Height);
  }
  const int32_t width = static_cast<int32_t>(info.Width * scale);
  const int32_t height = static_cast<int32_t>(info.Height * scale);
  const int32_t left = r.Left + (r.Right - r.Left - width) / 2;
  const int32_t top = r.Top + (r.Bottom - r.Top - height) / 2;
  try {
    // The inner max keeps the upper bound from dropping below 0 when no frames are reported, since
    // std::clamp needs ordered bounds. If the frame cannot be set, the picture is still drawn.
    Preview->FirstPart().SetFrame(std::clamp(PreviewFrame, 0, std::max(info.FrameCount - 1, 0)));
  } catch (const std::exception&) {
  }
  TCanvasImageTarget target(canvas);
  Preview->DrawInRect(target, left, top, left + width, top + height);
  // A clear brush lets the frame number be written over the picture without a filled box behind
  // it.
  canvas.Brush()->SetStyle(bsClear);
  canvas.TextOut(5, 5, std::to_string(PreviewFrame));
}

void TQXImageDialog::BeforeShow() {
  // StoreFilter goes into the name and into FillTree, so it must be set before the dialog is
  // shown. Each filter value thereby gets a name, and so a stored state, of its own.
  SetName(Format("%s%d", {ClassName(), StoreFilter}));
  if (!Modal()) {
    OkAction()->SetVisible(false);
    OkAction()->SetEnabled(false);
    CancelAction()->SetCaption("Закрыть");
  }
  FillTree();
  UpdateTreeActions();
  FillList();
  // Picks the first root when nothing is selected, so the window does not open with an empty list
  // while there is a store to show.
  if (FolderTree->GetSelected() == nullptr && FolderTree->Items()->Count() > 0) {
    FolderTree->SetSelected(FolderTree->Items()->GetItem(0));
  }
  TQXCustomDialog::BeforeShow();
}

// Searches depth first and returns the first item whose store number and path both match, or null.
// The number is needed because two stores can hold the same path; an empty path finds the store's
// root.
TImageFolderItem* TQXImageDialog::FindFolder(TQXTreeItemList* items, int32_t store, const std::string& path) {
  if (items == nullptr) return nullptr;
  for (int32_t i = 0; i < items->Count(); ++i) {
    auto* item = static_cast<TImageFolderItem*>(items->GetItem(i));
    if (item->StoreIndex() == store && item->Path() == path) return item;
    if (TImageFolderItem* found = FindFolder(item->Children(), store, path)) return found;
  }
  return nullptr;
}

void TQXImageDialog::SaveState(TConfigStore& store) {
  TQXCustomDialog::SaveState(store);
  store.WriteValue("Store", IntCell(CurrentStoreIndex()));
  store.WriteValue("Path", StrCell(CurrentPath()));
  // This is a position in the list, not a name, so it has meaning only together with the folder
  // saved beside it.
  store.WriteValue("Image", IntCell(ImageList->Selected));
}

void TQXImageDialog::LoadState(TConfigStore& store) {
  TQXCustomDialog::LoadState(store);
  try {
    PCell store_cell = store.ReadValue("Store");
    // A missing value becomes -1 and skips the folder search.
    const int32_t index = store_cell != nullptr ? CellToInt(store_cell) : -1;
    PCell path_cell = store.ReadValue("Path");
    if (index >= 0 && path_cell != nullptr) {
      // The folder has to be selected before the picture: the selection change refills the list,
      // and the saved position is checked against that new count.
      if (TImageFolderItem* item = FindFolder(FolderTree->Items(), index, CellToStr(path_cell))) FolderTree->SetSelected(item);
    }
    if (PCell image = store.ReadValue("Image")) {
      const int32_t selected = CellToInt(image);
      if (selected >= 0 && selected < ImageList->Count()) ImageList->SetSelected(selected);
    }
  } catch (const std::exception&) {
    // A stored state that does not fit is passed over.
  }
}

void TQXImageDialog::ShowingChanged() {
  TQXCustomDialog::ShowingChanged();
  if (Showing() && Visible() && ImageList->CanFocus()) ChangeFocusedControl(ImageList, Active());
}

// --- actions ---

void TQXImageDialog::SimpleImport(TObject*) {
  TImageCustomStore* store = CurrentStore();
  if (store == nullptr) return;
  TOpenPictureDialog open;
  open.Title = "Импорт изображения";
  open.Filter = "Все изображения (*.ico; *.bmp; *.jpg; *.png; *.qxi)|*.ICO;*.BMP;*.JPG;*.JPEG;*.PNG;*.QXI|Все файлы (*.*)|*.*";
  open.AllowMultiSelect = true;
  if (!open.Execute()) return;
  // The target path is read once, before the loop, so all chosen files go to the same folder.
  const std::string path = CurrentPath();
  std::unique_ptr<TQXProgressDialog> progress(TQXProgressDialog::CreateWithCaption("Подождите..."));
  progress->SetTotal(static_cast<int32_t>(open.Files.size()));
  for (size_t i = 0; i < open.Files.size(); ++i) {
    progress->SetProgress(static_cast<int32_t>(i + 1), static_cast<int32_t>(open.Files.size()));
    // The try block sits inside the loop, so one bad file does not stop the remaining ones. The
    // picture is stored under the file's base name in the current folder.
    try {
      TCellHolder cell(TQXImageImport::LoadFromFile(open.Files[i]));
      store->WriteImage(cell.get(), JoinPath(path, ExtractFileBaseName(open.Files[i])));
    } catch (const std::exception&) {
      // A file that cannot be taken is skipped.
    }
  }
  progress.reset();
  FillList();
}

void TQXImageDialog::Import(TObject* sender) {
  TImageCustomStore* store = CurrentStore();
  if (store == nullptr) return;
  std::unique_ptr<TQXImageImportDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TQXImageImportDialog(nullptr));
  }
  dialog->SetParent(Parent());
  dialog->SetTarget(InvokerOf(sender));
  dialog->SetPosition(5);
  // Stops unless the dialog was confirmed and produced a picture. The dialog is held by a
  // unique_ptr, so its cell and name are used before it is destroyed at the end of this method.
  if (dialog->ShowModal() != 1 || dialog->GetCell() == nullptr) return;
  store->WriteImage(dialog->GetCell(), JoinPath(CurrentPath(), dialog->ImageName));
  FillList();
}

void TQXImageDialog::Export(TObject*) {
  std::string folder;
  if (!SelectDirectory("Укажите папку для выгрузки икон", MainWindow(), folder)) return;
  // Exports the whole list shown, not just the selected picture. Unlike the simple import, an
  // error here ends the loop and reaches the caller; files already written stay.
  for (int32_t i = 0; i < ImageList->Count(); ++i) {
    const TQXImageAddress address = ImageList->GetItem(i)->Image->FirstPart().GetSource().Address;
    TImageCustomStore* store = ImageMan()->GetStore(address.Store);
    if (store == nullptr) continue;
    const std::string file_name = ExportFileName(folder, address.Name);
    // The picture is read before the file is created, so a failed read leaves no empty file
    // behind.
    TCellHolder cell(store->ReadImage(address.Name));
    TFileStream file(file_name, fmCreate);
    CellSaveToStream(cell.get(), file);
  }
}

void TQXImageDialog::CreateFolder(TObject* sender) {
  TImageFolderItem* parent = SelectedFolder();
  TImageCustomStore* store = CurrentStore();
  if (parent == nullptr || store == nullptr) return;
  std::string name;
  if (!ShowInputDialog("Введите название папки", "", name, InvokerOf(sender))) return;
  CheckFolderName(name);
  // The store comes first: if it raises an error, no tree item appears for a folder that does not
  // exist.
  store->CreateFolder(JoinPath(parent->Path(), name));
  auto* item = new TImageFolderItem(parent, name, 0);
  parent->SetExpanded(true);
  FolderTree->SetSelected(item);
}

void TQXImageDialog::DeleteFolder(TObject*) {
  TImageFolderItem* folder = SelectedFolder();
  TImageCustomStore* store = CurrentStore();
  if (folder == nullptr || folder->IsRoot() || store == nullptr) return;
  const std::string path = folder->Path();
  // The store and the path were taken above because both depend on the selection cleared here.
  // Clearing it also keeps the tree from pointing at an item about to be deleted; the item goes
  // only after the store has deleted the folder.
  FolderTree->ClearSelection();
  store->DeleteFolder(path);
  delete folder;
  UpdateTreeActions();
}

void TQXImageDialog::DeleteImage(TObject*) {
  TQXImageListItem* item = ImageList->SelectedItem();
  if (item == nullptr) return;
  const TQXImageAddress address = item->Image->FirstPart().GetSource().Address;
  TImageCustomStore* store = ImageMan()->GetStore(address.Store);
  if (store == nullptr) return;
  // The preview holds the picture open; the store refuses to delete an open picture.
  Preview.reset();
  store->Delete(address.Name);
  ImageList->RemoveItem(item);
  // Removing the only picture leaves the selection at -1 without a change to tell of; the
  // preview and the actions must not go on showing the deleted picture.
  if (ImageList->Selected < 0) {
    UpdatePreview();
    UpdateImageActions();
  }
}

void TQXImageDialog::ShowStatistics(TObject* sender) {
  TQXImageStateDialog* window = nullptr;
  {
    TLayoutScope scope;
    window = new TQXImageStateDialog(MainWindow());
  }
  window->SetParent(MainWindow());
  window->SetTarget(InvokerOf(sender));
  window->SetPosition(5);
  // Shown without waiting, unlike the import dialog, so this method returns while the window stays
  // open and must not delete it.
  window->TQXCustomPanel::SetVisible(true);
}

// Mirrors the folder tree as nested submenus, each opening with a "copy here" entry followed by
// its child folders. The entry is needed because a folder's own item only opens its submenu.
void TQXImageDialog::AddCopyItems(TComponent* parent, TQXTreeItemList* items) {
  if (items == nullptr) return;
  for (int32_t i = 0; i < items->Count(); ++i) {
    auto* folder = static_cast<TImageFolderItem*>(items->GetItem(i));
    TQXMenuItem* sub = TQXMenuItem::CreateWithImage(parent, "folder", folder->Caption(), nullptr);
    TQXMenuItem* here = TQXMenuItem::CreateWithImage(sub, "ok", "Копировать сюда", [this](TObject* sender) {
      auto* chosen = reinterpret_cast<TImageFolderItem*>(static_cast<TComponent*>(sender)->Tag());
      CopyHere(chosen);
    });
    // The tag carries a raw pointer to the tree item. It holds only while that item exists, which
    // is why the submenu is rebuilt at each opening and not kept in step with the tree.
    here->SetTag(reinterpret_cast<intptr_t>(folder));
    AddCopyItems(sub, folder->Children());
  }
}

void TQXImageDialog::ImageMenuPopup() {
  const bool picture = ImageList->SelectedItem() != nullptr;
  CopyItem->SetEnabled(picture);
  CopyItem->Clear();
  if (picture) AddCopyItems(CopyItem, FolderTree->Items());
}

// Copies the selected picture under its own name: "icons\cat" copied to the folder "old" becomes
// "old\cat", and copied to a root becomes "cat". The target may lie in another store.
void TQXImageDialog::CopyHere(TImageFolderItem* folder) {
  TQXImageListItem* item = ImageList->SelectedItem();
  TImageCustomStore* from = CurrentStore();
  if (item == nullptr || from == nullptr || folder == nullptr) return;
  const std::string name = LastPiece(item->Image->FirstPart().GetSource().Address.Name);
  TImageCustomStore* to = ImageMan()->GetStore(folder->StoreIndex());
  if (to == nullptr) return;
  TCellHolder cell(from->ReadImage(JoinPath(CurrentPath(), name)));
  to->WriteImage(cell.get(), JoinPath(folder->Path(), name));
  // The list changes only when the target is the folder on show; otherwise a refill would just
  // disturb the user's selection.
  if (folder == SelectedFolder()) FillList();
}

}  // namespace qx
