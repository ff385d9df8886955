// The dialogs of element placement on object maps: the element-kind dialog with the kinds of the
// map's template form, and the placement parameters' dialog.
//
// Main thread only.
#pragma once

#include <functional>
#include <vector>

#include <memory>
#include <string>

#include "controls/dialogs/dialogs.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/prop_dialogs.h"
#include "controls/widgets/tree.h"
#include "runtime/client/placed_entity.h"

namespace qx {

class TCustomDMapAttr;
class TDMap;
class TDMapProps;
class TQXAction;
class TQXCheckBox;
class TQXImage;
class TQXImagePanel;
class TOMFormAddr;
class TQXSpinEdit;
struct TPutElemParams;

// A new dialog of the class, the caller's current layout kept.
template <class T>
std::unique_ptr<T> NewMapDialog() {
  TLayoutScope scope;
  return std::unique_ptr<T>(new T(nullptr));
}

// The main panel of the client application (the main window without one): the parent of the
// map's dialogs.
TWinControl* MapDialogParent();

// The kinds of a template, in child order, as list items captioned by name with their icons. The
// selected item's position is selected again after a refill, else the first item.
class TDMapElemTree : public TQXTree {
  QX_CLASS(TDMapElemTree, TQXTree)

public:
  explicit TDMapElemTree(TComponent* owner) : TQXTree(owner) {}
  void Fill(const TDMapProps& props);
  // Nil when nothing is selected.
  TCustomDMapAttr* SelectedKind() const;

private:
  std::vector<std::pair<TQXCustomTreeItem*, TCustomDMapAttr*>> kinds_;
};

class TDMapSelectElemKindDialog : public TQXCustomDialog {
  QX_CLASS(TDMapSelectElemKindDialog, TQXCustomDialog)

public:
  explicit TDMapSelectElemKindDialog(TComponent* owner);
  TDMapElemTree* Tree() const { return tree_; }
  // The placement parameters the options button edits (nil: the button does nothing).
  TPutElemParams* Params = nullptr;
  void BeforeShow() override;

private:
  void UpdateOk();
  TDMapElemTree* tree_ = nullptr;
};

class TPutElemOptionsDialog : public TQXPropDialog {
  QX_CLASS(TPutElemOptionsDialog, TQXPropDialog)

public:
  explicit TPutElemOptionsDialog(TComponent* owner);
  TPutElemParams* Params = nullptr;
  void BeforeShow() override;
  // The spin values truncated to whole numbers.
  bool Apply() override;

  TQXSpinEdit* WidthEdit() const { return edits_[0]; }

private:
  // Width, height, space X, space Y, count X, count Y.
  TQXSpinEdit* edits_[6] = {};
  TQXCheckBox* use_y_ = nullptr;
};

// The scheme's own properties: its size in whole pixels and its background image.
class TDMapUserPropPanel : public TQXPropPanelCustom {
  QX_CLASS(TDMapUserPropPanel, TQXPropPanelCustom)

public:
  explicit TDMapUserPropPanel(TComponent* owner);
  ~TDMapUserPropPanel() override;
  TQXSpinEdit* WidthEdit() const { return width_; }
  TQXSpinEdit* HeightEdit() const { return height_; }
  TQXImagePanel* ImagePanel() const { return image_panel_; }
  TQXAction* LoadAction() const { return load_action_; }
  TQXAction* ClearAction() const { return clear_action_; }

  int32_t PixelWidth = 0;
  int32_t PixelHeight = 0;
  // The image shown; nil when cleared.
  TQXImage* Image() const { return image_.get(); }
  void SetImage(std::unique_ptr<TQXImage> image);
  std::unique_ptr<TQXImage> TakeImage() { return std::move(image_); }
  // A picture file read through the image import.
  void LoadImageFile(const std::string& file_name);

  bool LoadValues() override;
  // The spin values truncated to whole pixels.
  bool ApplyChanges() override;

private:
  void ShowImage();

  TQXSpinEdit* width_ = nullptr;
  TQXSpinEdit* height_ = nullptr;
  TQXImagePanel* image_panel_ = nullptr;
  TQXAction* load_action_ = nullptr;
  TQXAction* clear_action_ = nullptr;
  std::unique_ptr<TQXImage> image_;
};

// "Свойства схемы": the size in pixels and a copy of the background; on OK the size goes back in
// page units and the background becomes the panel's image (nil when cleared).
bool EditSchemeProperties(TDMap& map);

// The field's page: the template form, chosen among the forms of the map type.
class TDMapPropPanel : public TSEPropPanel {
  QX_CLASS(TDMapPropPanel, TSEPropPanel)

public:
  explicit TDMapPropPanel(TComponent* owner);
  ~TDMapPropPanel() override;
  TDMapProps* Props() const { return props_.get(); }
  // Sets the page's template (a copy of the address).
  void SetTemplate(const TOMFormAddr* addr);
  // "Шаблон": the forms of the map type in a selection dialog.
  void ChooseTemplate();
  // "Открыть ресурс": the template form loaded through the session.
  void OpenTemplate();
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  void ShowTemplate();
  std::unique_ptr<TDMapProps> props_;
  class TQXData* template_field_ = nullptr;
};

// Runs the map's and its kinds' dialogs; tests answer them. By default Execute.
std::function<bool(TQXCustomDialog& dialog)>& MapDialogRunner();

}  // namespace qx
