// The thumbnail grid of the image library and the paint box its previews draw in.
//
// TQXImageList: a scroll panel of cells CellWidth x CellHeight, item k in column k mod Columns and
// row k div Columns, Columns = client width div CellWidth (at least 1). The vertical range is
// rows x CellHeight, shown only when the client is lower. Arrows move the selection, a press (or a
// move with the left button) selects the item under the pointer, gaining the focus with nothing
// selected selects the first item. A resize posts WM_USER to the list itself, whose handler
// recomputes the range and repaints when the column count changed. Bulk updates (BeginUpdate /
// EndUpdate) compute no range and repaint nothing until the last end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "controls/core/scroll_panel.h"
#include "controls/images/qx_image.h"

namespace qx {

class TQXImageList;

// A panel that leaves its painting to OnPaint.
class TQXPaintBox : public TQXCustomPanel {
  QX_CLASS(TQXPaintBox, TQXCustomPanel)

public:
  explicit TQXPaintBox(TComponent* owner);
  std::function<void(TObject* sender, TCanvas& canvas)> OnPaint;

protected:
  void PaintBackground(TCanvas& canvas) override;
};

class TQXImageListItem : public TObject {
public:
  // Appends itself to the list (which owns it from then on) and refreshes the list.
  explicit TQXImageListItem(TQXImageList* list);
  ~TQXImageListItem() override;

  TQXImageList* List;
  std::unique_ptr<TQXImage> Image;
};

// The grid's arithmetic, apart from any window.
struct TImageGridLayout {
  int32_t Columns = 1;
  int32_t Rows = 0;
  int32_t Height = 0;
};
TImageGridLayout ImageGridLayout(int32_t count, int32_t client_width, int32_t cell_width, int32_t cell_height);

class TQXImageList : public TQXCustomScrollPanel {
  QX_CLASS(TQXImageList, TQXCustomScrollPanel)

public:
  explicit TQXImageList(TComponent* owner);
  ~TQXImageList() override;

  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  TQXImageListItem* GetItem(int32_t index) const { return Items.at(static_cast<size_t>(index)).get(); }
  // Nil when Selected is outside the items.
  TQXImageListItem* SelectedItem() const;
  int32_t GetSelected() const { return Selected; }
  void SetSelected(int32_t index);
  void Clear();
  void RemoveItem(TQXImageListItem* item);
  void BeginUpdate();
  void EndUpdate();
  // The item under a point of the client panel; -1 for none.
  int32_t ItemAt(TPoint point);
  // The cell of item k in the client panel.
  TRect CellRect(int32_t index);
  // A new item of the image at the end (the list owns it).
  TQXImageListItem* AddImage(std::unique_ptr<TQXImage> image);
  // Called by a new item.
  void ItemAdded(TQXImageListItem* item);

  std::vector<std::unique_ptr<TQXImageListItem>> Items;
  int32_t CellWidth = 40;
  int32_t CellHeight = 40;
  int32_t Columns = 1;
  int32_t Selected = -1;
  TNotifyEvent OnChange;
  int32_t UpdateCount = 0;
  // The Delete key; a double click or a typed character.
  TNotifyEvent OnDeleteKey;
  TNotifyEvent OnConfirm;

  void PaintContent(TCanvas& canvas) override;
  void UpdateScrollBars() override;
  void ClientResized() override;
  void ShowingChanged() override;
  void ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position) override;
  void FocusChanged() override;
  void Dispatch(TMessage& message) override;
  void DoDblClick(const TClickInfo& info) override;

protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char32_t& key) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;

private:
  int32_t ScrollPos() const;
  void InvalidateCell(int32_t index);
  TPoint ToClient(int x, int y);
};

}  // namespace qx
