// Owner-drawn popup menus: separators and headers made from captions, measuring with and without a
// shortcut, items bound to actions, the single command of a menu, the wrong parent, and an open
// menu drawn into a picture.
#include <gtest/gtest.h>

#include <map>

#include "controls/images/image_manager.h"
#include "controls/images/qx_bitmap.h"
#include "controls/widgets/popup_menu.h"
#include "foundation/cells/errors.h"
#include "platform/byte_order.h"
#include "controls/tests/memory_image_store.h"
#include "platform/ui/test_support.h"

namespace qx {
namespace {

// Store 2 held in memory: a gradient "menuheader" and a small square "idea".
std::unique_ptr<TImageCustomStore> MenuPictures() {
  auto store = std::make_unique<testing::TMemoryImageStore>();
  // x runs from 0 to 199 and y from 0 to 27, so bits 16 to 23 go from 60 to 168 and bits 8 to 15
  // from 40 to 89, with the lowest byte fixed at 90. The picture holds no white, which the drawing
  // test relies on when it samples the header.
  store->Put("menuheader", 200, 28, 1, [](int, int x, int y) {
    return 0xFF000000u | static_cast<uint32_t>(60 + y * 4) << 16 | static_cast<uint32_t>(40 + x / 4) << 8 | 90;
  });
  store->Put("idea", 16, 16, 1, [](int, int, int) { return 0xFF20C020u; });
  return store;
}

class PopupMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartUIForTests();
    ImageManInitialize();
    ImageMan()->RegisterStore(MenuPictures(), 2);
    menu_ = std::make_unique<TQXPopupMenu>(nullptr);
  }
  // The handler goes first because it captures locals of a test body that has already returned.
  // The menu must be closed by then, and it is destroyed before the remaining messages are pumped;
  // the image manager is finalized last.
  void TearDown() override {
    SetPopupMenuShownHandler(nullptr);
    EXPECT_FALSE(menu_->IsOpen());
    menu_.reset();
    Application->ProcessMessages();
    ImageManFinalize();
  }

  TSize Measure(TQXMenuItem& item) {
    TBitmap canvas_owner(10, 10);
    // Both start at -1, so a dimension that MeasureItem leaves unset cannot pass for a measured
    // zero, as in the separator's width.
    int w = -1, h = -1;
    item.MeasureItem(*canvas_owner.Canvas(), w, h);
    return {w, h};
  }

  TNotifyEvent Record(const std::string& what) {
    // The text is captured by value, but clicks_ is reached through this, so the handler must not
    // run after the fixture is gone.
    return [this, what](TObject*) { clicks_.push_back(what); };
  }

  std::unique_ptr<TQXPopupMenu> menu_;
  std::vector<std::string> clicks_;
};

TEST_F(PopupMenuTest, DashCaptionMakesASeparatorAndTextMakesItACommandAgain) {
  TQXMenuItem* item = TQXMenuItem::CreateItem(menu_.get(), nullptr, "-", nullptr);
  EXPECT_TRUE(item->IsSeparator());
  EXPECT_FALSE(item->Enabled());
  EXPECT_EQ(item->Caption(), "-");
  EXPECT_EQ(Measure(*item), (TSize{0, 3}));
  // The text goes in through the caption container and not through the item, and that alone turns
  // the separator back into an enabled command.
  item->CaptionBox()->SetText("Открыть");
  EXPECT_FALSE(item->IsSeparator());
  EXPECT_TRUE(item->Enabled());
  EXPECT_EQ(item->Caption(), "");  // the caption container shows the text
  EXPECT_GE(Measure(*item).cy, 30);
  EXPECT_EQ(TQXMenuItem::CreateSeparator(menu_.get())->Kind(), kMenuItemSeparator);
}

TEST_F(PopupMenuTest, HeaderIsGreyedAndCannotBeChosen) {
  TQXMenuItem* header = TQXMenuItem::CreateHeader(menu_.get(), "Заголовок");
  TQXMenuItem::CreateItem(menu_.get(), nullptr, "Команда", Record("Команда"));
  EXPECT_TRUE(header->IsHeader());
  EXPECT_FALSE(header->Enabled());
  EXPECT_TRUE(header->Grayed());
  EXPECT_EQ(header->Kind(), kMenuItemHeader);
  EXPECT_EQ(header->ImageWidth(), 0);
  // 14737632 is 0xE0E0E0, a light grey with three equal bytes.
  EXPECT_EQ(header->TextColour(), 14737632);
  EXPECT_TRUE(header->CaptionBox()->Font()->Style().Contains(fsBold));
  EXPECT_EQ(header->ImageBox()->ImageName(), "menuheader");
  EXPECT_GE(Measure(*header).cy, 28);  // at least the picture's height
  // The click lands on the centre of the header and must leave the menu open. Escape comes next,
  // and CloseMenu covers the case where it has not closed the menu, since TearDown expects a
  // closed one.
  SetPopupMenuShownHandler([&](TCustomControl* window) {
    const TRect r = PopupMenuItemRect(window, header);
    SendMouse(window, maClick, {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
    EXPECT_TRUE(menu_->IsOpen());
    SendKey(VK_ESCAPE);
    if (menu_->IsOpen()) menu_->CloseMenu();
  });
  menu_->Popup(100, 100);
  // A chosen command reaches its handler only when the loop runs, so the messages are pumped
  // before the list is checked. Without this step the list would be empty even if the header had
  // been accepted.
  Application->ProcessMessages();
  EXPECT_TRUE(clicks_.empty());
}

TEST_F(PopupMenuTest, ActionItemShowsTheShortcutOnlyWhenThereIsOne) {
  TQXAction* plain = TQXAction::CreateWithShortCut(menu_.get(), "Обновить", "idea", 0, nullptr);
  // VK_F1 + 4 is the code of F5, the text expected below; the 0 given to the other action means no
  // shortcut.
  TQXAction* keyed = TQXAction::CreateWithShortCut(menu_.get(), "Обновить", "idea", ShortCut(VK_F1 + 4, {}), nullptr);
  TQXMenuItem* a = TQXMenuItem::CreateForAction(menu_.get(), plain);
  TQXMenuItem* b = TQXMenuItem::CreateForAction(menu_.get(), keyed);
  EXPECT_EQ(a->CaptionBox()->Text(), "Обновить");
  EXPECT_EQ(a->ShortCutBox()->Text(), "");
  EXPECT_EQ(b->ShortCutBox()->Text(), "F5");
  EXPECT_EQ(a->ImageBox()->ImageName(), "idea");
  TBitmap canvas_owner(10, 10);
  TCanvas& c = *canvas_owner.Canvas();
  // The widths must be taken with the caption's own font, or they would not match what the item
  // measures.
  SelectObject(&c, a->CaptionBox()->Font());
  const int caption_width = c.TextWidth("Обновить") + 16;
  // The width is the caption text plus 16, plus 30 more. A shortcut adds its own text width and
  // another 16: with a 60-pixel caption and a 14-pixel "F5" the two items would be 106 and 136
  // wide.
  EXPECT_EQ(Measure(*a).cx, caption_width + 30);
  EXPECT_EQ(Measure(*b).cx, caption_width + 30 + c.TextWidth("F5") + 16);
  // The item follows the action.
  keyed->SetCaption("Перечитать");
  keyed->SetEnabled(false);
  EXPECT_EQ(b->CaptionBox()->Text(), "Перечитать");
  EXPECT_FALSE(b->Enabled());
  keyed->SetImageName("res>ok");
  EXPECT_EQ(b->ImageBox()->ImageName(), "res>ok");
}

// An item counts when it is visible, enabled and has a handler, at whatever depth; two such items
// give no single command. In "n>c" item 0 has no handler and becomes the parent of item 1, which
// is the answer. In "c>i" the only child is invisible, so item 0 still counts as a command.
TEST_F(PopupMenuTest, SingleCommandItemCountsThroughAllLevels) {
  struct Case {
    const char* layout;  // one letter an item: c command, s separator, h header, i invisible, d disabled,
                         // n no handler, > the next items go into the sub-menu of the last item
    int single;          // index of the single command in creation order, -1 none
  } cases[] = {
      {"shc", 2},  {"cidsn", 0}, {"", -1},   {"cc", -1},  {"n>c", 1},
      {"n>cc", -1}, {"c>i", 0},   {"ddd", -1}, {"hsn>nd", -1},
  };
  for (const auto& c : cases) {
    TQXPopupMenu menu(nullptr);
    std::vector<TQXMenuItem*> made;
    TComponent* parent = &menu;
    for (const char* p = c.layout; *p != 0; ++p) {
      // The marker creates nothing and takes no index. It needs an item before it, because back()
      // on an empty vector is undefined.
      if (*p == '>') {
        parent = made.back();
        continue;
      }
      TQXMenuItem* item = nullptr;
      switch (*p) {
        case 's': item = TQXMenuItem::CreateSeparator(parent); break;
        case 'h': item = TQXMenuItem::CreateHeader(parent, "З"); break;
        case 'n': item = TQXMenuItem::CreateItem(parent, nullptr, "Н", nullptr); break;
        // Letters c, i and d all get a handler here, so i and d are ruled out by the flags set
        // below and not by a missing handler.
        default: item = TQXMenuItem::CreateItem(parent, nullptr, "К", [](TObject*) {}); break;
      }
      if (*p == 'i') item->SetVisible(false);
      if (*p == 'd') item->SetEnabled(false);
      made.push_back(item);
    }
    EXPECT_EQ(menu.SingleCommandItem(), c.single < 0 ? nullptr : made[static_cast<size_t>(c.single)]) << c.layout;
  }
}

TEST_F(PopupMenuTest, WrongParentIsAnErrorThatIsShown) {
  TForm form(nullptr);
  std::vector<std::string> shown;
  SetMessageBoxResponder([&](const std::string& text, const std::string&, uint32_t) {
    shown.push_back(text);
    return IDOK;
  });
  const auto saved = Application->OnException;
  // With no OnException handler the application shows the error itself, and the responder answers
  // that message box and records its text. Both hooks are put back before the locals they use go
  // away.
  Application->OnException = nullptr;
  try {
    TQXMenuItem::CreateItem(&form, nullptr, "Пункт", nullptr);
    ADD_FAILURE() << "no error";
  } catch (const EAbort&) {
    ADD_FAILURE() << "a silent abort";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), "Передан неверный родитель");
    EXPECT_FALSE(e.Quiet);
    // The call gets no exception object, so it has to stay inside the catch block, where the
    // exception is still the current one.
    Application->HandleException(nullptr);
  }
  Application->OnException = saved;
  SetMessageBoxResponder(nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{"Передан неверный родитель"}));
  // The failed creation must not leave a half-made item owned by the form.
  EXPECT_EQ(form.ComponentCount(), 0);
}

TEST_F(PopupMenuTest, OpenMenuIsDrawnByItsItems) {
  TQXMenuItem* header = TQXMenuItem::CreateHeader(menu_.get(), "Изображения");
  TQXAction* action = TQXAction::CreateWithShortCut(menu_.get(), "Вставить", "idea", ShortCut('V', {ssCtrl}), nullptr);
  action->OnExecute = Record("Вставить");
  TQXMenuItem* with_image = TQXMenuItem::CreateForAction(menu_.get(), action);
  TQXMenuItem::CreateSeparator(menu_.get());
  TQXMenuItem* chosen = TQXMenuItem::CreateWithImage(menu_.get(), "res>ok", "Применить", Record("Применить"));
  TQXMenuItem::CreateItem(menu_.get(), nullptr, "Без картинки", Record("Без картинки"));
  bool saved = false;
  // The move comes before the grab so that the picture contains a selected item.
  SetPopupMenuShownHandler([&](TCustomControl* window) {
    const TRect r = PopupMenuItemRect(window, chosen);
    SendMouse(window, maMove, {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
    EXPECT_EQ(PopupMenuSelected(window), chosen);
    TBitmap pixels;
    // Without pixels the samples below mean nothing; the menu is closed before the early return so
    // that it does not stay open.
    if (!GrabWindowPixels(window, pixels)) {
      ADD_FAILURE() << "no pixels";
      menu_->CloseMenu();
      return;
    }
    saved = pixels.SaveToPngFile(TestOutputDir() + "/popup_menu.png");
    // The selected item: the selection colour inside its frame; the others on white.
    const TColor inside = pixels.Canvas()->Pixel(r.Right - 6, r.Top + 3);
    // Little red and much blue identify the selection colour without tying the test to one exact
    // shade.
    EXPECT_LT(GetRValue(inside), 0x60);
    EXPECT_GT(GetBValue(inside), 0xA0);
    const TRect other = PopupMenuItemRect(window, with_image);
    EXPECT_EQ(pixels.Canvas()->Pixel(other.Right - 2, other.Top + 1), clWhite);
    // The header shows its picture (no white, no grey behind the caption's start).
    const TRect hr = PopupMenuItemRect(window, header);
    EXPECT_NE(pixels.Canvas()->Pixel(hr.Right - 3, hr.Bottom - 2), clWhite);
    // The click only queues the command, so clicks_ is still empty when Popup returns.
    SendMouse(window, maClick, {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
    if (menu_->IsOpen()) menu_->CloseMenu();
  });
  menu_->Popup(120, 80);
  EXPECT_TRUE(clicks_.empty());  // the click comes once the loop gets to it
  Application->ProcessMessages();
  EXPECT_EQ(clicks_, (std::vector<std::string>{"Применить"}));
  // The flag is set inside the shown handler, so it also proves that the handler ran and got its
  // pixels.
  EXPECT_TRUE(saved);
}

}  // namespace
}  // namespace qx
