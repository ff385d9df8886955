// The system's context menus: an owner-drawn popup menu whose items draw a picture column, a
// caption and a shortcut text into an off-screen bitmap of the item's size. Selected commands are
// painted with the item skin; header items (a bold white caption with a dark outline on the
// "menuheader" picture) and separators are disabled items. Items are made by short constructors
// (a click handler with a picture, an action, a header, a separator) and follow their action
// through a menu action link.
//
// The class library's caption of an item stays empty ("-" for a separator): the text shown is the
// caption container's, and a caption container holding exactly "-" makes the item a separator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/core/actions.h"
#include "controls/core/image_container.h"
#include "controls/core/text_container.h"
#include "platform/ui/menus.h"

namespace qx {

class TQXImage;

class TQXPopupMenu : public TPopupMenu {
  QX_CLASS(TQXPopupMenu, TPopupMenu)

public:
  // Owner-drawn from the start.
  explicit TQXPopupMenu(TComponent* owner);

  // The one item, through all levels, that is visible, enabled (no header, no separator) and has
  // an action or a click handler; nil when there is none or more than one.
  TMenuItem* SingleCommandItem() const;
};

// Item kind bits.
constexpr uint8_t kMenuItemHeader = 1;
constexpr uint8_t kMenuItemSeparator = 2;

class TQXMenuItem : public TMenuItem {
  QX_CLASS(TQXMenuItem, TMenuItem)

public:
  explicit TQXMenuItem(TComponent* owner);
  ~TQXMenuItem() override;

  // The parent is a menu (the item joins its top level) or a menu item (the item joins its
  // sub-items); the item belongs to the parent's menu. Anything else raises
  // "Передан неверный родитель". The image becomes the item's; an empty caption is not set.
  static TQXMenuItem* CreateItem(TComponent* parent, std::unique_ptr<TQXImage> image, const std::string& caption,
                                 TNotifyEvent on_click);
  static TQXMenuItem* CreateWithImage(TComponent* parent, const std::string& image_address, const std::string& caption,
                                      TNotifyEvent on_click);
  static TQXMenuItem* CreateForAction(TComponent* parent, TBasicAction* action);
  static TQXMenuItem* CreateHeader(TComponent* parent, const std::string& caption);
  static TQXMenuItem* CreateSeparator(TComponent* parent);

  TQXImageContainer* ImageBox() const { return image_box_.get(); }
  TQXTextContainer* CaptionBox() const { return caption_box_.get(); }
  TQXTextContainer* ShortCutBox() const { return shortcut_box_.get(); }
  int32_t ImageWidth() const { return image_width_; }
  uint8_t Kind() const { return kind_; }
  TColor TextColour() const { return text_colour_; }
  bool IsHeader() const { return is_header_; }
  void SetHeader(bool value);
  bool IsSeparator() const { return (kind_ & kMenuItemSeparator) != 0; }

  // The caption container changed: the separator bit, enabled and the class library's caption.
  void CaptionChanged();
  // Enabled exactly when neither a header nor a separator.
  void UpdateEnabled();

  void MeasureItem(TCanvas& canvas, int& width, int& height) override;
  void AdvancedDrawItem(TCanvas& canvas, const TRect& rect, TOwnerDrawState state, bool top_level) override;
  void ActionChange(TBasicAction* sender, bool check_defaults) override;

protected:
  std::unique_ptr<TMenuActionLink> CreateActionLink() override;

private:
  static TQXMenuItem* Attach(TComponent* parent, TQXMenuItem* item);
  void DrawItem(TCanvas& canvas, const TRect& r, bool disabled, bool selected);

  std::unique_ptr<TQXImageContainer> image_box_;
  std::unique_ptr<TFont> caption_font_;
  std::unique_ptr<TQXTextContainer> caption_box_;
  std::unique_ptr<TQXTextContainer> shortcut_box_;
  int32_t image_width_ = 30;
  uint8_t kind_ = 0;
  TColor text_colour_ = clWhite;
  bool is_header_ = false;
};

// Shows the action on a TQXMenuItem: the caption in its caption container, the image address in its
// image container.
class TQXMenuActionLink : public TQXCustomMenuActionLink {
  QX_CLASS(TQXMenuActionLink, TQXCustomMenuActionLink)

public:
  using TQXCustomMenuActionLink::TQXCustomMenuActionLink;
  void SetCaption(const std::string& value) override;
  void SetImageName(const std::string& value) override;
};

}  // namespace qx
