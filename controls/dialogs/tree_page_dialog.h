// Tree-page dialogs: a tree of pages on the left and the selected page on the right, under a banner
// with the page's picture and caption. Each page is tied to one tree item: the item's entity is
// the page and the page's Tag is the item. A page whose item is hidden takes no part: it is not
// loaded, not applied and does not block Apply.
//
// TQXTreePageDialog loads every visible property page when shown, selects the first page and
// expands all items; with nested pages the tree switches from the plain-list look to lines and
// buttons. Apply first checks that every visible property page may apply ("Применение пока
// запрещено" otherwise, and nothing is applied), then runs their Apply actions in tree order.
#pragma once

#include <string>

#include "controls/dialogs/dialogs.h"
#include "controls/dialogs/prop_dialogs.h"

namespace qx {

class TQXTreePageControl : public TQXCustomPanel {
  QX_CLASS(TQXTreePageControl, TQXCustomPanel)

public:
  explicit TQXTreePageControl(TComponent* owner);

  TQXTree* Tree() const { return tree_; }
  TQXPanel* PagesPanel() const { return pages_panel_; }
  TQXLayout* PagesLayout() const { return pages_layout_; }
  TQXSpacer* Splitter() const { return splitter_; }
  TQXImagePanel* Banner() const { return banner_; }

  // A hidden plain page with a tree item under parent_item (nil: top level).
  TQXPanel* AddPage(const std::string& caption, const std::string& image_address, TQXCustomTreeItem* parent_item);
  // A hidden page of the class (a property page) owned by the control; a non-empty caption
  // replaces the page's Caption. The tree item shows the page's ImageName and Caption.
  TQXPropPanelCustom* AddPageOfClass(TClass page_class, TQXCustomTreeItem* parent_item, const std::string& caption);
  template <class T>
  T* AddPageOfClass(TQXCustomTreeItem* parent_item, const std::string& caption = "") {
    return static_cast<T*>(AddPageOfClass(T::StaticClass(), parent_item, caption));
  }

  // The page of the selected item, or nil.
  TQXCustomPanel* GetCurrentPage() const;
  bool IsPageVisible(TQXCustomPanel* page) const;
  void SetPageVisible(TQXCustomPanel* page, bool value);
  static TQXCustomTreeItem* PageItem(TQXCustomPanel* page);
  static TQXCustomPanel* ItemPage(TQXCustomTreeItem* item);
  void SelectFirstPage();

  void ShowCurrentPage();
  void UpdateBanner();

private:
  TQXCustomTreeItem* AddItem(TQXCustomPanel* page, const std::string& caption, const std::string& image_address,
                             TQXCustomTreeItem* parent_item);

  TQXTree* tree_ = nullptr;
  TQXPanel* pages_panel_ = nullptr;
  TQXLayout* pages_layout_ = nullptr;
  TQXSpacer* splitter_ = nullptr;
  TQXImagePanel* banner_ = nullptr;
};

class TQXTreePageDialog : public TQXPropDialog {
  QX_CLASS(TQXTreePageDialog, TQXPropDialog)

public:
  explicit TQXTreePageDialog(TComponent* owner);

  TQXTreePageControl* PageControl() const { return page_control_; }

  bool Apply() override;
  void BeforeShow() override;

private:
  TQXTreePageControl* page_control_ = nullptr;
};

}  // namespace qx
