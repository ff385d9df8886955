// Combo boxes: data fields whose main button opens a drop-down panel.
//
// TQXCtlPopupPanel is the drop-down: a top-level popup that holds the mouse capture while open,
// opens below its anchor (above it when below would pass the bottom of the work area) and closes
// on a mouse release outside itself or when it loses the capture. While open it routes the mouse
// itself: each message goes to the deepest visible window under the pointer (or to the one a
// press captured, until the release), in that window's coordinates. Its first child gets the
// keyboard and looks focused without having the focus.
//
// TQXComboBox drops down a list-style tree of top-level TQXComboItems (a caption, an image and an
// integer datum) and keeps the chosen one: the item under the pointer is highlighted, a click
// chooses. Typing opens a caption editor over the combo box whose text searches the list; Enter
// there chooses the item found. TQXComboButton is a plain button with the same
// drop-down. TQXStoredTextComboBox remembers the texts entered in it in the configuration store
// section "Combo_" + ComboId, key "Items", newest first, at most eleven.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/widgets/data_field.h"
#include "controls/widgets/tree.h"

namespace qx {

class TQXCaptionEditor;

class TQXCtlPopupPanel : public TQXCustomPanel {
  QX_CLASS(TQXCtlPopupPanel, TQXCustomPanel)

public:
  explicit TQXCtlPopupPanel(TComponent* owner);
  ~TQXCtlPopupPanel() override;

  TControl* CapturedControl() const { return captured_; }
  TWinControl* FirstChild() const { return first_child_; }
  TQXNotifyEvent OnClose;
  std::function<void(TObject* sender, TSize& size)> OnGetSize;

  // Parents the panel to the anchor's parent, sizes it (at least the anchor's width), places it
  // below the anchor or, when that passes the work area's bottom, above it; shows it and takes
  // the mouse capture.
  void DropDown(TControl* anchor);
  // Hides the panel, releases the capture and fires OnClose. Nothing when already closed.
  void Close();
  bool IsOpen() const { return open_; }
  // False once the panel is being destroyed (its parent may free it before its owner does).
  std::shared_ptr<bool> AliveToken() const { return alive_; }
  // The panel's current size, which OnGetSize may change.
  TSize GetPreferredSize();
  // A mouse release at a screen point: outside the client area it closes the panel.
  void MouseReleasedAt(TPoint screen_point);

  // Mouse messages go to the control under the pointer (or the one a press captured), in its
  // client coordinates; keyboard messages to the first child, then to the panel.
  void WndProc(TMessage& message) override;
  void Dispatch(TMessage& message) override;

protected:
  void CreateParams(TCreateParams& params) override;
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  // False when no descendant is under the pointer and nothing is captured.
  bool RouteMouse(TMessage& message);
  TControl* captured_ = nullptr;
  TWinControl* first_child_ = nullptr;
  bool open_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class TQXCustomComboBox : public TQXCustomData {
  QX_CLASS(TQXCustomComboBox, TQXCustomData)

public:
  explicit TQXCustomComboBox(TComponent* owner);
  ~TQXCustomComboBox() override;

  TQXCtlPopupPanel* DropPanel() const { return drop_panel_; }
  bool DropOnClick() const { return drop_on_click_; }
  void SetDropOnClick(bool value);
  TQXNotifyEvent OnDropDown;

  virtual void DropDown();
  virtual void DropDownClosed() {}
  // Base: width 0, height half the work area.
  virtual void GetDropSize(TSize& size);
  void ButtonClick() override;

  void CloseDropDown();
  bool IsDropped() const;
  bool PanelAlive() const { return *panel_alive_; }

  void Dispatch(TMessage& message) override;

protected:
  // Whether leaving the combo box keeps the drop-down open (the focus went to its own editor).
  virtual bool KeepsDropDown() const { return false; }
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void DoExit() override;

private:
  void PanelClosed();
  TQXCtlPopupPanel* drop_panel_ = nullptr;
  std::shared_ptr<bool> panel_alive_;
  bool drop_on_click_ = true;
};

// A combo box item: the tree item with an integer datum.
class TQXComboItem : public TQXTreeItem {
public:
  TQXComboItem(TObject* parent, const std::string& caption, const std::string& image_address, int64_t data)
      : TQXTreeItem(parent, caption, image_address), Data(data) {}
  int64_t Data = 0;
};

class TQXComboBox : public TQXCustomComboBox {
  QX_CLASS(TQXComboBox, TQXCustomComboBox)

public:
  explicit TQXComboBox(TComponent* owner);
  ~TQXComboBox() override;

  TQXTree* Tree() const { return tree_; }
  bool Editable() const { return editable_; }
  void SetEditable(bool value);
  bool DropDownEnabled() const { return drop_down_enabled_; }
  void SetDropDownEnabled(bool value);
  TQXCustomTreeItem* SelectedItem() const { return selected_; }
  TNotifyEvent OnChange;
  // The caption editor a typed search goes to while it is open, else nil.
  TQXCaptionEditor* SearchEditor() const { return search_editor_; }

  TQXComboItem* AddItem(const std::string& caption, const std::string& image_address, int64_t data);
  // No selection, then every item freed.
  void Clear();
  TQXTreeItemList* GetItems() const { return tree_->Items(); }
  // The first top-level item whose text equals text exactly, or nil.
  TQXCustomTreeItem* FindItemByText(const std::string& text) const;
  void AddItemsFromStrings(const std::vector<std::string>& strings);
  void GetItemsAsStrings(std::vector<std::string>& strings) const;

  void SetSelected(TQXCustomTreeItem* item);
  int32_t GetItemIndex() const;
  // -1 clears the selection; an index out of range raises.
  void SetItemIndex(int32_t index);
  void SelectFirst();
  int64_t GetSelectedData() const;
  TQXCustomTreeItem* SelectByData(int64_t value);
  std::string GetText() const { return Text()->Text(); }

  virtual void Choose();
  virtual void ItemChanged();
  virtual TQXCustomTreeItem* SelectByText(const std::string& text);

  void DropDown() override;
  void DropDownClosed() override;
  void GetDropSize(TSize& size) override;

protected:
  bool KeepsDropDown() const override { return search_editor_ != nullptr; }
  void KeyDown(uint16_t& key, TShiftState shift) override;
  // A printable character opens the search editor (and the drop-down) and is typed into it.
  void KeyPress(char32_t& key) override;
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  void ApplyEditable();
  void OpenSearchEditor();
  TQXTree* tree_ = nullptr;
  bool editable_ = false;
  bool drop_down_enabled_ = true;
  TQXCustomTreeItem* selected_ = nullptr;
  TQXCaptionEditor* search_editor_ = nullptr;
};

class TQXCustomComboButton : public TQXButton {
  QX_CLASS(TQXCustomComboButton, TQXButton)

public:
  explicit TQXCustomComboButton(TComponent* owner);
  ~TQXCustomComboButton() override;

  TQXCtlPopupPanel* DropPanel() const { return drop_panel_; }
  virtual void DropDownClosed() {}
  virtual void DropDown();
  void CloseDropDown();

protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  TQXCtlPopupPanel* drop_panel_ = nullptr;
  std::shared_ptr<bool> panel_alive_;
};

class TQXComboButton : public TQXCustomComboButton {
  QX_CLASS(TQXComboButton, TQXCustomComboButton)

public:
  using TQXCustomComboButton::TQXCustomComboButton;
};

class TQXStoredTextComboBox : public TQXComboBox {
  QX_CLASS(TQXStoredTextComboBox, TQXComboBox)

public:
  explicit TQXStoredTextComboBox(TComponent* owner);

  std::string ComboId;
  void LoadHistory();
  void SaveHistory();
  // The trimmed text, when not empty and not yet an item, becomes item 0.
  void RememberText(const std::string& text);

  void EditDone(uint8_t& flags) override;
};

}  // namespace qx
