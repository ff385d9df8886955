// The image library: the image stores as a tree of stores and folders, the pictures of the chosen
// folder as a thumbnail grid with an animated preview, and the actions that import, export, make
// and delete folders, delete pictures and copy them between folders and stores. Run modally it is
// the picture chooser (GetPreview is the chosen picture); shown without waiting it is the browser,
// whose Ok is hidden and whose Cancel reads "Закрыть".
//
// Paths: a tree root is a store (its index kept in the item); the path of a folder item is the
// folder texts from the root down, joined by backslashes (empty for a root). The state is stored
// under the dialog's name "<class name><StoreFilter>": "Store", "Path" and "Image".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/dialogs/dialogs.h"
#include "controls/imagelib/image_list.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tree_items.h"

namespace qx {

class TTimer;

// A tree item of the library: a store root or a folder below one.
class TImageFolderItem : public TQXTreeItem {
public:
  TImageFolderItem(TObject* parent, const std::string& caption, int32_t store);
  int32_t Store = 0;
  bool IsRoot() const { return GetParentItem() == nullptr; }
  std::string Path();
  int32_t StoreIndex();
};

// The preview's timer interval: 0 (off) below two frames, 1000 / FPS with an FPS above 0 and an
// animation, else 1000.
uint32_t PreviewInterval(int32_t frame_count, int32_t fps, uint8_t animation);
// One preview tick: kinds 0 and 1 wrap around, kind 2 runs back and forth, held at the ends.
void StepPreview(int32_t frame_count, uint8_t animation, int32_t& frame, int32_t& step);
// The file an exported picture goes to: the name without folder and extension, with the
// characters a file name cannot hold replaced, in the folder; "." and ".." are refused.
std::string ExportFileName(const std::string& folder, const std::string& picture_name);
// "Имя папки не может быть пустым" / "Имя папки не может содержать \"\\\"".
void CheckFolderName(const std::string& name);
// The component that invoked an action (the action's component), or the sender itself: what a
// window opened by the action is placed next to.
TComponent* InvokerOf(TObject* sender);

class TQXImageDialog : public TQXCustomDialog {
  QX_CLASS(TQXImageDialog, TQXCustomDialog)

public:
  explicit TQXImageDialog(TComponent* owner);
  ~TQXImageDialog() override;

  // Owned by the dialog; nil without a picture.
  TQXImage* GetPreview() const { return Preview.get(); }

  TQXAction* SimpleImportAction = nullptr;
  TQXAction* ImportAction = nullptr;
  TQXAction* ExportAction = nullptr;
  TQXAction* CreateFolderAction = nullptr;
  TQXAction* DeleteFolderAction = nullptr;
  TQXAction* DeleteImageAction = nullptr;
  TQXAction* StatisticsAction = nullptr;
  TQXToolBar* ToolBar = nullptr;
  TQXImageList* ImageList = nullptr;
  TQXTree* FolderTree = nullptr;
  int32_t StoreFilter = 0;
  TQXPaintBox* PreviewBox = nullptr;
  std::unique_ptr<TQXImage> Preview;
  TQXEdit* StatusLine = nullptr;
  TQXPopupMenu* FolderMenu = nullptr;
  TQXPopupMenu* ImageMenu = nullptr;
  TQXMenuItem* CopyItem = nullptr;
  TTimer* PreviewTimer = nullptr;
  int32_t PreviewFrame = 0;
  int32_t PreviewStep = 1;

  TImageFolderItem* SelectedFolder() const;
  TImageCustomStore* CurrentStore() const;
  int32_t CurrentStoreIndex() const;
  std::string CurrentPath() const;

  void FillTree();
  void FillList();
  void UpdateTreeActions();
  void UpdateImageActions();
  void UpdatePreview();
  void PreviewTick();
  // Rebuilds "Скопировать" as the image menu opens.
  void ImageMenuPopup();
  void CopyHere(TImageFolderItem* folder);

  void BeforeShow() override;
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;
  void ShowingChanged() override;

private:
  void SimpleImport(TObject* sender);
  void Import(TObject* sender);
  void Export(TObject* sender);
  void CreateFolder(TObject* sender);
  void DeleteFolder(TObject* sender);
  void DeleteImage(TObject* sender);
  void ShowStatistics(TObject* sender);
  void PaintPreview(TCanvas& canvas);
  void AddCopyItems(TComponent* parent, TQXTreeItemList* items);
  TImageFolderItem* FindFolder(TQXTreeItemList* items, int32_t store, const std::string& path);
  void EnumFolders(TImageCustomStore& store, TImageFolderItem* parent, const std::string& path, int depth);
};

}  // namespace qx
