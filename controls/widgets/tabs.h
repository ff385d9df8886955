// Tabs and pages. A tab control is a panel whose children are tabs (TQXTab) and pages (any other
// control), sorted into two lists as they are inserted; a strip of tabs stands above the page
// area, and the page at the active tab's position is the one visible page. The page control is
// the same control without the strip, switched in code.
//
// Indexes are not checked: callers pass positions of existing tabs and pages. While the update
// lock is above 0 page visibility is left alone; the last EndUpdate brings it in line.
//
// TQXTab is an image panel: its caption and picture are the image panel's Text() and Image().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/image_panel.h"
#include "controls/core/panel.h"

namespace qx {

class TQXTabControl;

class TQXTab : public TQXImagePanel {
  QX_CLASS(TQXTab, TQXImagePanel)

public:
  explicit TQXTab(TComponent* owner);

  bool Selected() const { return selected_; }
  void SetSelected(bool value) { selected_ = value; }

  // The parent when it is a tab control, else nil.
  TQXTabControl* GetTabControl() const;
  // The position in the parent's tab list, -1 when none.
  int32_t GetIndex() const;
  bool IsActive() const;
  // The page at the tab's position; nil when there is none.
  TControl* GetPage() const;
  void MakeActive();

  // The image panel's extent and 8 pixels more in width.
  TSize GetContentExtent() override;
  void SaveToRecord(TObjMaker& record) override;
  void LoadFromRecord(TObjMaker& record) override;
  void FocusChanged() override;

protected:
  void PaintBackground(TCanvas& canvas) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;

private:
  bool selected_ = false;
};

class TQXTabControl : public TQXCustomPanel {
  QX_CLASS(TQXTabControl, TQXCustomPanel)

public:
  explicit TQXTabControl(TComponent* owner);
  ~TQXTabControl() override;

  // A tab with the caption and picture and a page for it (visible when the tab is the active one).
  TQXTab* AddTab(const std::string& caption, const std::string& image_address);

  int32_t GetTabCount() const;
  TQXTab* GetTab(int32_t index) const { return tabs_[static_cast<size_t>(index)]; }
  int32_t GetPageCount() const { return static_cast<int32_t>(pages_.size()); }
  TControl* GetPage(int32_t index) const { return pages_[static_cast<size_t>(index)]; }
  TQXTab* GetActiveTab() const;
  TControl* GetActivePage() const;
  int32_t IndexOfPage(const TControl* page) const;
  int32_t IndexOfTab(const TQXTab* tab) const;

  int32_t TabIndex() const { return tab_index_; }
  void SetTabIndex(int32_t index);
  void SetActiveTab(TQXTab* tab);
  void SetActivePage(TControl* page);
  // Moves the page, and the tab at its position, to the new index in both lists.
  void MovePage(TControl* page, int32_t new_index);
  void BeginUpdate() { ++update_lock_; }
  void EndUpdate();
  int32_t UpdateLock() const { return update_lock_; }

  bool AutoCreateTabs() const { return auto_create_tabs_; }
  void SetAutoCreateTabs(bool value) { auto_create_tabs_ = value; }
  bool ShowTabs() const { return show_tabs_; }
  void SetShowTabs(bool value);
  // The height of the strip: the tallest tab + 2 with tabs shown, else 0.
  int32_t StripHeight() const;
  const TRect& TabsRect() const { return tabs_rect_; }
  const TRect& PagesRect() const { return pages_rect_; }

  TRect GetInnerRect() override;
  TSize GetContentExtent() override;
  void Dispatch(TMessage& message) override;

  std::function<void(TObject* sender, TControl* inserted)> OnControlInserted;
  TNotifyEvent OnChange;

protected:
  void AlignControls(TControl* control, TRect& rect) override;
  void PaintBackground(TCanvas& canvas) override;
  void PaintFrame(TCanvas& canvas) override;

private:
  friend class TQXTab;
  void ControlChange(TControl* control, bool inserting);
  void RefreshTabLook(TQXTab* tab);
  void UpdatePages();
  void ComputeRects();

  int32_t update_lock_ = 0;
  std::vector<TQXTab*> tabs_;
  std::vector<TControl*> pages_;
  TRect tabs_rect_{};
  TRect pages_rect_{};
  int32_t tab_index_ = -1;
  bool auto_create_tabs_ = false;
  bool show_tabs_ = true;
};

class TQXPageControl : public TQXTabControl {
  QX_CLASS(TQXPageControl, TQXTabControl)

public:
  explicit TQXPageControl(TComponent* owner);
};

}  // namespace qx
