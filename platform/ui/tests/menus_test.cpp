// The popup-menu window: items measured and painted through their callbacks, the selection by
// mouse and keys, sub-menus, grayed and disabled items, the outside click, and the chosen click
// delivered after Popup has returned.
#include "platform/ui/menus.h"

#include "platform/ui/tests/ui_fixture.h"
#include "platform/ui/ui_internal.h"

namespace qx::testing {
namespace {

class MenusTest : public UITest {
protected:
  void SetUp() override {
    UITest::SetUp();
    form->Show();
    menu = std::make_unique<TPopupMenu>(nullptr);
  }
  void TearDown() override {
    SetPopupMenuShownHandler(nullptr);
    menu.reset();
    UITest::TearDown();
  }

  TMenuItem* Add(TMenuItem* parent, const std::string& caption) {
    auto* item = new TMenuItem(menu.get());
    item->SetCaption(caption);
    item->OnClick = [this, caption](TObject*) { clicks.push_back(caption); };
    parent->Add(item);
    return item;
  }

  // Opens the menu at (300, 200), lets drive() work the open menu and answers what was clicked
  // before and after the posted messages ran.
  std::pair<TLog, TLog> Run(const std::function<void(TCustomControl*)>& drive) {
    SetPopupMenuShownHandler([&](TCustomControl* window) {
      EXPECT_TRUE(menu->IsOpen());
      drive(window);
      // A failed step must not leave the loop waiting.
      if (menu->IsOpen()) {
        ADD_FAILURE() << "the menu is still open";
        menu->CloseMenu();
      }
    });
    menu->Popup(300, 200);
    TLog before = clicks;
    Application->ProcessMessages();
    EXPECT_FALSE(menu->IsOpen());
    EXPECT_TRUE(OpenPopupMenuWindows().empty());
    return {before, clicks};
  }

  static TPoint Centre(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

  std::unique_ptr<TPopupMenu> menu;
  TLog clicks;
};

TEST_F(MenusTest, ClickChoosesAndTheClickRunsAfterPopupReturned) {
  Add(menu->Items(), "Открыть");
  Add(menu->Items(), "Сохранить");
  auto [before, after] = Run([&](TCustomControl* window) {
    EXPECT_EQ(window->ClientToScreen({0, 0}), (TPoint{300, 200}));
    TMenuItem* second = menu->Items()->Items(1);
    const TPoint p = Centre(PopupMenuItemRect(window, second));
    SendMouse(window, maMove, p);
    EXPECT_EQ(PopupMenuSelected(window), second);
    EXPECT_EQ(PopupMenuItemAt(window, p), second);
    SendMouse(window, maClick, p);
  });
  EXPECT_TRUE(before.empty());
  EXPECT_EQ(after, (TLog{"Сохранить"}));
}

TEST_F(MenusTest, GrayedDisabledAndSeparatorItemsAreNotChosen) {
  Add(menu->Items(), "Команда");
  Add(menu->Items(), "-");
  Add(menu->Items(), "Серый")->SetGrayed(true);
  Add(menu->Items(), "Выключен")->SetEnabled(false);
  auto [before, after] = Run([&](TCustomControl* window) {
    SendMouse(window, maMove, Centre(PopupMenuItemRect(window, menu->Items()->Items(0))));
    SendMouse(window, maMove, Centre(PopupMenuItemRect(window, menu->Items()->Items(1))));
    EXPECT_EQ(PopupMenuSelected(window), nullptr);  // a separator takes no selection
    for (int i = 1; i < 4; ++i) {
      SendMouse(window, maClick, Centre(PopupMenuItemRect(window, menu->Items()->Items(i))));
      EXPECT_TRUE(menu->IsOpen()) << i;
    }
    SendKey(VK_ESCAPE);
  });
  EXPECT_TRUE(after.empty());
}

TEST_F(MenusTest, PressOutsideClosesWithoutChoice) {
  Add(menu->Items(), "Команда");
  auto [before, after] = Run([&](TCustomControl*) {
    // The menu holds the capture: the press on the form reaches it and lies outside.
    SendMouse(form.get(), maDown, {5, 5});
    EXPECT_FALSE(menu->IsOpen());
  });
  SendMouse(form.get(), maUp, {5, 5});
  EXPECT_TRUE(after.empty());
}

TEST_F(MenusTest, KeysMoveOverSeparatorsAndIntoSubMenus) {
  Add(menu->Items(), "Первый");
  Add(menu->Items(), "-");
  TMenuItem* more = Add(menu->Items(), "Ещё");
  Add(more, "Вложенный 1");
  Add(more, "Вложенный 2");
  auto [before, after] = Run([&](TCustomControl* window) {
    SendKey(VK_DOWN);
    EXPECT_EQ(PopupMenuSelected(window)->Caption(), "Первый");
    SendKey(VK_DOWN);  // over the separator
    EXPECT_EQ(PopupMenuSelected(window), more);
    SendKey(VK_RIGHT);
    ASSERT_EQ(OpenPopupMenuWindows().size(), 2u);
    TCustomControl* sub = OpenPopupMenuWindows()[1];
    // The sub-menu stands at the right of its item.
    EXPECT_EQ(sub->ClientToScreen({0, 0}).X, window->ClientToScreen({0, 0}).X + window->Width() - 2);
    EXPECT_EQ(PopupMenuSelected(sub)->Caption(), "Вложенный 1");
    SendKey(VK_LEFT);
    EXPECT_EQ(OpenPopupMenuWindows().size(), 1u);
    SendKey(VK_RETURN);  // Enter on an item with sub-items opens them
    ASSERT_EQ(OpenPopupMenuWindows().size(), 2u);
    SendKey(VK_DOWN);
    SendKey(VK_RETURN);
  });
  EXPECT_EQ(after, (TLog{"Вложенный 2"}));
}

TEST_F(MenusTest, HoverOpensSubMenuAndClickInsideItChooses) {
  TMenuItem* more = Add(menu->Items(), "Ещё");
  Add(more, "Вложенный");
  Add(menu->Items(), "Последний");
  auto [before, after] = Run([&](TCustomControl* window) {
    SendMouse(window, maMove, Centre(PopupMenuItemRect(window, more)));
    ASSERT_EQ(OpenPopupMenuWindows().size(), 2u);
    TCustomControl* sub = OpenPopupMenuWindows()[1];
    // Moving onto another item of the outer level closes the sub-menu.
    SendMouse(window, maMove, Centre(PopupMenuItemRect(window, menu->Items()->Items(1))));
    EXPECT_EQ(OpenPopupMenuWindows().size(), 1u);
    SendMouse(window, maMove, Centre(PopupMenuItemRect(window, more)));
    sub = OpenPopupMenuWindows().back();
    // Mouse input reaches the outer window (the capture); the point lies in the sub-menu.
    const TPoint in_sub = sub->ClientToScreen(Centre(PopupMenuItemRect(sub, more->Items(0))));
    SendMouse(window, maClick, window->ScreenToClient(in_sub));
  });
  EXPECT_EQ(after, (TLog{"Вложенный"}));
}

TEST_F(MenusTest, OwnerDrawnItemsAreMeasuredAndPaintedByTheirCallbacks) {
  menu->SetOwnerDraw(true);
  std::vector<std::pair<std::string, bool>> drawn;
  for (const char* caption : {"a", "b"}) {
    TMenuItem* item = Add(menu->Items(), caption);
    item->OnMeasureItem = [caption](TObject*, TCanvas&, int& w, int& h) {
      w = caption[0] == 'a' ? 120 : 80;
      h = 25;
    };
    item->OnAdvancedDrawItem = [&drawn, caption](TObject*, TCanvas& c, const TRect& r, TOwnerDrawState state) {
      drawn.push_back({caption, state.Contains(odSelected)});
      c.Brush()->SetColor(state.Contains(odSelected) ? clRed : clYellow);
      c.FillRect(r);
    };
  }
  Run([&](TCustomControl* window) {
    EXPECT_EQ(PopupMenuItemRect(window, menu->Items()->Items(0)), (TRect{2, 2, 122, 27}));
    EXPECT_EQ(PopupMenuItemRect(window, menu->Items()->Items(1)), (TRect{2, 27, 122, 52}));
    EXPECT_EQ(window->Width(), 124);
    EXPECT_EQ(window->Height(), 54);
    SendKey(VK_DOWN);
    SendKey(VK_DOWN);
    drawn.clear();
    TBitmap pixels;
    ASSERT_TRUE(GrabWindowPixels(window, pixels));
    EXPECT_EQ(pixels.Canvas()->Pixel(50, 40), clRed);
    EXPECT_EQ(pixels.Canvas()->Pixel(50, 10), clYellow);
    SendKey(VK_ESCAPE);
  });
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), std::make_pair(std::string("b"), true)), drawn.end());
}

TEST_F(MenusTest, MenuAndSubMenuStayOnTheScreen) {
  SetScreenMetrics({0, 0, 800, 600}, {0, 0, 800, 600});
  TMenuItem* more = Add(menu->Items(), "Ещё");
  Add(more, "Вложенный");
  SetPopupMenuShownHandler([&](TCustomControl* window) {
    const TPoint o = window->ClientToScreen({0, 0});
    EXPECT_EQ(o.X, 800 - window->Width());
    EXPECT_EQ(o.Y, 600 - window->Height());
    SendKey(VK_RIGHT);  // nothing selected: nothing opens
    EXPECT_EQ(OpenPopupMenuWindows().size(), 1u);
    SendKey(VK_DOWN);
    SendKey(VK_RIGHT);
    if (OpenPopupMenuWindows().size() == 2) {
      // No room at the right: the sub-menu opens to the left of its menu.
      TCustomControl* sub = OpenPopupMenuWindows()[1];
      EXPECT_EQ(sub->ClientToScreen({0, 0}).X + sub->Width(), o.X + 2);
    } else {
      ADD_FAILURE() << "no sub-menu";
    }
    SendKey(VK_ESCAPE);
    EXPECT_EQ(OpenPopupMenuWindows().size(), 1u);
    SendKey(VK_ESCAPE);
    if (menu->IsOpen()) menu->CloseMenu();
  });
  menu->Popup(790, 590);
  ResetScreenMetrics();
  EXPECT_FALSE(menu->IsOpen());
}

// The window system reports the window at the screen's corner, as a window manager does while it
// frames a new window; the pointer is at the screen point on the window's rows.
void ReportAtCornerAndPoint(TCustomControl* window, TMouseAction action, TPoint screen_point) {
  ui_internal::WindowSetGeometry(window->WindowImpl(), {0, 0, window->Width(), window->Height()});
  SendMouse(window, action, screen_point);
}

TEST_F(MenusTest, RowsAreHitWhereTheyOpenedWhileTheWindowSystemReportsTheWindowElsewhere) {
  Add(menu->Items(), "Открыть");
  TMenuItem* more = Add(menu->Items(), "Ещё");
  TMenuItem* inner = Add(more, "Вложенный");
  auto [before, after] = Run([&](TCustomControl* window) {
    const TPoint origin = window->ClientToScreen({0, 0});
    EXPECT_EQ(origin, (TPoint{300, 200}));
    const TPoint row = Centre(PopupMenuItemRect(window, more));
    ReportAtCornerAndPoint(window, maMove, {origin.X + row.X, origin.Y + row.Y});
    EXPECT_EQ(PopupMenuSelected(window), more);
    ASSERT_EQ(OpenPopupMenuWindows().size(), 2u) << "hovering the item opened no sub-menu";
    TCustomControl* sub = OpenPopupMenuWindows()[1];
    const TPoint sub_origin = sub->ClientToScreen({0, 0});
    EXPECT_GT(sub_origin.X, origin.X);
    const TPoint sub_row = Centre(PopupMenuItemRect(sub, inner));
    const TPoint at{sub_origin.X + sub_row.X, sub_origin.Y + sub_row.Y};
    ReportAtCornerAndPoint(sub, maMove, at);
    ReportAtCornerAndPoint(sub, maClick, at);
  });
  EXPECT_TRUE(before.empty());
  EXPECT_EQ(after, (TLog{"Вложенный"}));
}

// A menu opened by a right click inside a modal form: its loop runs inside the form's, the chosen
// item runs there, and the form takes the next click.
TEST_F(MenusTest, MenuOpenedInsideAModalFormTakesTheMouseAndTheKeys) {
  struct Case {
    const char* name;
    bool keys;
  } cases[] = {{"mouse", false}, {"keys", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    menu = std::make_unique<TPopupMenu>(nullptr);
    clicks.clear();
    Add(menu->Items(), "Добавить источник значения");
    TMenuItem* constant = Add(menu->Items(), "Добавить константу");
    auto* dialog = new TForm(form.get());
    dialog->SetBounds(200, 150, 300, 200);
    auto* tree = new TProbe(dialog, &log, "tree");
    tree->SetBounds(10, 10, 200, 100);
    tree->SetParent(dialog);
    tree->Hook = [&](TMessage& m) {
      if (m.Msg == WM_USER + 1) {
        SendMouse(tree, maDown, {20, 20}, {}, mbRight);
        SendMouse(tree, maUp, {20, 20}, {}, mbRight);
      } else if (m.Msg == WM_RBUTTONUP) {
        const TPoint at = tree->ClientToScreen({LParamX(m.LParam), LParamY(m.LParam)});
        menu->Popup(at.X, at.Y);
      } else if (m.Msg == WM_LBUTTONDOWN) {
        dialog->SetModalResult(mrOk);
      }
      return false;
    };
    // After the chosen item has run, the form takes a click.
    constant->OnClick = [&](TObject*) {
      clicks.push_back("Добавить константу");
      SendMouse(tree, maClick, {30, 30});
    };
    SetPopupMenuShownHandler([&](TCustomControl* window) {
      EXPECT_EQ(Application->ModalLevel(), 1);
      if (c.keys) {
        SendKey(VK_DOWN);
        SendKey(VK_DOWN);
      } else {
        SendMouse(window, maMove, Centre(PopupMenuItemRect(window, constant)));
      }
      EXPECT_EQ(PopupMenuSelected(window), constant);
      if (c.keys)
        SendKey(VK_RETURN);
      else
        SendMouse(window, maClick, Centre(PopupMenuItemRect(window, constant)));
      if (menu->IsOpen()) {
        ADD_FAILURE() << "the menu is still open";
        menu->CloseMenu();
      }
    });
    dialog->OnShow = [&](TObject*) { PostMessage(tree->Handle(), WM_USER + 1, 0, 0); };
    EXPECT_EQ(dialog->ShowModal(), mrOk);
    EXPECT_EQ(clicks, (TLog{"Добавить константу"}));
    EXPECT_TRUE(OpenPopupMenuWindows().empty());
    EXPECT_EQ(Application->ModalLevel(), 0);
    EXPECT_TRUE(errors.empty());
    delete dialog;
  }
}

TEST_F(MenusTest, ItemFreedBeforeItsPostedClickRunsNothing) {
  TMenuItem* item = Add(menu->Items(), "Удаляемый");
  SetPopupMenuShownHandler([&](TCustomControl* window) {
    SendMouse(window, maClick, Centre(PopupMenuItemRect(window, item)));
  });
  menu->Popup(300, 200);
  delete item;
  Application->ProcessMessages();
  EXPECT_TRUE(clicks.empty());
}

TEST_F(MenusTest, ActionLinkFollowsTheAction) {
  TCustomAction action(nullptr);
  action.SetCaption("Печать");
  action.SetShortCut(ShortCut('P', {ssCtrl}));
  int runs = 0;
  action.OnExecute = [&](TObject*) { ++runs; };
  TMenuItem item(nullptr);
  item.SetAction(&action);
  EXPECT_EQ(item.Caption(), "Печать");
  EXPECT_EQ(item.ShortCut(), ShortCut('P', {ssCtrl}));
  action.SetEnabled(false);
  EXPECT_FALSE(item.Enabled());
  action.SetEnabled(true);
  item.Click();
  EXPECT_EQ(runs, 1);
}

TEST(ShortCutTextTest, NamesAsTheClassLibrary) {
  struct Case {
    TShortCut shortcut;
    const char* text;
  } cases[] = {
      {0, ""},
      {ShortCut('C', {ssCtrl}), "Ctrl+C"},
      {ShortCut(VK_F1 + 4, {ssShift}), "Shift+F5"},
      {ShortCut(VK_DELETE, {}), "Del"},
      {ShortCut('S', {ssShift, ssCtrl, ssAlt}), "Shift+Ctrl+Alt+S"},
      {ShortCut(VK_RETURN, {ssAlt}), "Alt+Enter"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortCutToText(c.shortcut), c.text) << c.shortcut;
}

TEST(MenuItemTreeTest, FreeingTheMenuFreesItsItemsOnce) {
  auto menu = std::make_unique<TPopupMenu>(nullptr);
  auto* a = new TMenuItem(menu.get());
  auto* b = new TMenuItem(menu.get());
  menu->Items()->Add(a);
  a->Add(b);
  EXPECT_EQ(b->GetParentMenu(), menu.get());
  EXPECT_THROW(menu->Items()->Add(b), EMenuError);
  delete b;  // leaves its parent and its owner
  EXPECT_EQ(a->Count(), 0);
  menu.reset();  // ASan catches a second free
}

}  // namespace
}  // namespace qx::testing
