// The dialogs of element placement on object maps: the element-kind dialog with the kinds of the
// map's template form, and the placement parameters' dialog.
//
// Main thread only.
#pragma once

#include <vector>

#include "controls/dialogs/dialogs.h"
#include "controls/widgets/tree.h"

namespace qx {

class TCustomDMapAttr;
class TDMap;
class TDMapProps;
class TQXCheckBox;
class TQXSpinEdit;
struct TPutElemParams;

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

}  // namespace qx
