// The popup-menu window: items measured and painted through their callbacks, the selection by
// mouse and keys, sub-menus, grayed and disabled items, the outside click, and the chosen click
// delivered after Popup has returned.
#include "platform/ui/menus.h"

#include "platform/ui/tests/ui_fixture.h"
#include "platform/ui/ui_internal.h"

namespace qx::testing {
namespace {

// Each item records its caption when clicked, so a test states its outcome as a list of captions.
// Popup does not return while the menu is open, so the steps that work it run from the shown
// handler.
class MenusTest : public UITest {
protected:
  void SetUp() override {
    UITest::SetUp();
    form->Show();
    menu = std::make_unique<TPopupMenu>(nullptr);
  }
  // The handler goes first because it refers to locals of a test that has ended. The menu and its
  // items are freed before the form and the rest of the inherited fixture.
  void TearDown() override {
    SetPopupMenuShownHandler(nullptr);
    menu.reset();
    UITest::TearDown();
  }

  // The menu owns every item made here, whatever its depth, so the pointer returned is not the
  // caller's to free. The parent decides the level: menu->Items() for the top one, another item
  // for its sub-menu.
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
    // Set before Popup, which gives control back only after the menu has closed. Capturing by
    // reference works because drive and the locals outlive that call.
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
    // A copy from before the queue runs. A click delivered too early, while Popup was still on the
    // stack, would show up in it.
    TLog before = clicks;
    Application->ProcessMessages();
    EXPECT_FALSE(menu->IsOpen());
    EXPECT_TRUE(OpenPopupMenuWindows().empty());
    return {before, clicks};
  }

  // Halves round down, which still lies within the row: {2, 2, 122, 27} gives (62, 14).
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
    // Asked for while the menu is open, since the rectangle is that of the item in this window.
    const TPoint p = Centre(PopupMenuItemRect(window, second));
    SendMouse(window, maMove, p);
    // Moving over an item is enough to select it; the click afterwards chooses it.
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
    // Selects the usable item first, so that the empty selection after the separator is a real
    // change and not the state the menu opened in.
    SendMouse(window, maMove, Centre(PopupMenuItemRect(window, menu->Items()->Items(0))));
    SendMouse(window, maMove, Centre(PopupMenuItemRect(window, menu->Items()->Items(1))));
    EXPECT_EQ(PopupMenuSelected(window), nullptr);  // a separator takes no selection
    // The separator, the grayed and the disabled item in turn: a click on them neither chooses nor
    // closes.
    for (int i = 1; i < 4; ++i) {
      SendMouse(window, maClick, Centre(PopupMenuItemRect(window, menu->Items()->Items(i))));
      EXPECT_TRUE(menu->IsOpen()) << i;
    }
    // None of the clicks closed the menu, so it has to be closed here or Run would report it as
    // still open.
    SendKey(VK_ESCAPE);
  });
  EXPECT_TRUE(after.empty());
}

TEST_F(MenusTest, PressOutsideClosesWithoutChoice) {
  Add(menu->Items(), "Команда");
  auto [before, after] = Run([&](TCustomControl*) {
    // The menu holds the capture: the press on the form reaches it and lies outside.
    SendMouse(form.get(), maDown, {5, 5});
    // The press itself closes the menu, without waiting for the release.
    EXPECT_FALSE(menu->IsOpen());
  });
  // The release is sent once the menu is gone, to give the press its pair.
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
    // A failed ASSERT leaves just this lambda. Run then finds the menu open, reports it and closes
    // it, so the test does not hang.
    ASSERT_EQ(OpenPopupMenuWindows().size(), 2u);
    // Windows are listed from the outermost level inwards. The sub-menu overlaps its parent by 2
    // pixels: a menu 100 wide at x = 300 has it at 398.
    TCustomControl* sub = OpenPopupMenuWindows()[1];
    // The sub-menu stands at the right of its item.
    EXPECT_EQ(sub->ClientToScreen({0, 0}).X, window->ClientToScreen({0, 0}).X + window->Width() - 2);
    EXPECT_EQ(PopupMenuSelected(sub)->Caption(), "Вложенный 1");
    // Left closes the sub-menu alone, and the outer level keeps its selection, so Enter below can
    // open the same one again.
    SendKey(VK_LEFT);
    EXPECT_EQ(OpenPopupMenuWindows().size(), 1u);
    SendKey(VK_RETURN);  // Enter on an item with sub-items opens them
    ASSERT_EQ(OpenPopupMenuWindows().size(), 2u);
    // Opening by key has selected the first nested item, so one step down reaches the second.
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
    // The sub-menu is expected as soon as the pointer is over the item, with no time passing in
    // between.
    ASSERT_EQ(OpenPopupMenuWindows().size(), 2u);
    TCustomControl* sub = OpenPopupMenuWindows()[1];
    // Moving onto another item of the outer level closes the sub-menu.
    SendMouse(window, maMove, Centre(PopupMenuItemRect(window, menu->Items()->Items(1))));
    EXPECT_EQ(OpenPopupMenuWindows().size(), 1u);
    SendMouse(window, maMove, Centre(PopupMenuItemRect(window, more)));
    // The first sub-menu window was closed by the move away, so the old pointer must not be used;
    // the last in the list is the new one.
    sub = OpenPopupMenuWindows().back();
    // Mouse input reaches the outer window (the capture); the point lies in the sub-menu.
    const TPoint in_sub = sub->ClientToScreen(Centre(PopupMenuItemRect(sub, more->Items(0))));
    // The nested item's centre goes from the sub-menu to the screen and from there to the outer
    // window, whose bounds it lies outside. The menu has to find the level under the point by
    // itself.
    SendMouse(window, maClick, window->ScreenToClient(in_sub));
  });
  EXPECT_EQ(after, (TLog{"Вложенный"}));
}

TEST_F(MenusTest, OwnerDrawnItemsAreMeasuredAndPaintedByTheirCallbacks) {
  menu->SetOwnerDraw(true);
  std::vector<std::pair<std::string, bool>> drawn;
  for (const char* caption : {"a", "b"}) {
    TMenuItem* item = Add(menu->Items(), caption);
    // The callback answers through w and h. The captions are string literals, so the captured
    // pointer stays valid for as long as the items live.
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
    // The widest item sets the width of all rows: 120 from "a", though "b" asks for 80. With a
    // border of 2 on each side the rows run from 2 to 27 and from 27 to 52, and the window is 120
    // + 4 by 50 + 4.
    EXPECT_EQ(PopupMenuItemRect(window, menu->Items()->Items(0)), (TRect{2, 2, 122, 27}));
    EXPECT_EQ(PopupMenuItemRect(window, menu->Items()->Items(1)), (TRect{2, 27, 122, 52}));
    EXPECT_EQ(window->Width(), 124);
    EXPECT_EQ(window->Height(), 54);
    SendKey(VK_DOWN);
    SendKey(VK_DOWN);
    // Drops what was painted before the selection reached "b", so the final check counts just the
    // painting that follows.
    drawn.clear();
    TBitmap pixels;
    ASSERT_TRUE(GrabWindowPixels(window, pixels));
    // y = 40 lies in the second row, which is selected, and y = 10 in the first.
    EXPECT_EQ(pixels.Canvas()->Pixel(50, 40), clRed);
    EXPECT_EQ(pixels.Canvas()->Pixel(50, 10), clYellow);
    SendKey(VK_ESCAPE);
  });
  // Searched for rather than compared as a whole, because how often the window repaints is not
  // fixed.
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), std::make_pair(std::string("b"), true)), drawn.end());
}

TEST_F(MenusTest, MenuAndSubMenuStayOnTheScreen) {
  SetScreenMetrics({0, 0, 800, 600}, {0, 0, 800, 600});
  TMenuItem* more = Add(menu->Items(), "Ещё");
  Add(more, "Вложенный");
  // Run is not used because it opens the menu at (300, 200), where there is room on every side.
  SetPopupMenuShownHandler([&](TCustomControl* window) {
    const TPoint o = window->ClientToScreen({0, 0});
    // Opened at (790, 590) the menu would run off the screen, so it is moved back until its right
    // and bottom edges meet the screen's.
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
    // Escape closes one level at a time: first the sub-menu, then the menu.
    SendKey(VK_ESCAPE);
    EXPECT_EQ(OpenPopupMenuWindows().size(), 1u);
    SendKey(VK_ESCAPE);
    if (menu->IsOpen()) menu->CloseMenu();
  });
  menu->Popup(790, 590);
  // The small screen must not carry over into later tests.
  ResetScreenMetrics();
  EXPECT_FALSE(menu->IsOpen());
}

// A short and a long menu in a work area below a panel: where the window opens and what of its
// list it shows (40 items are far taller than the work area's 520).
TEST_F(MenusTest, MenuKeepsToTheWorkAreaAndScrollsWhenTallerThanIt) {
  struct Case {
    const char* name;
    int items;
    TPoint at;
    TPoint origin;       // expected top-left corner
    bool last_shown;     // the last item is in view once opened
  } cases[] = {
      {"fits below the point", 5, {300, 100}, {300, 100}, true},
      {"moved up to the work area's bottom", 5, {300, 550}, {300, 0}, true},
      {"moved down below a panel at the top", 5, {300, 10}, {300, 40}, true},
      {"taller than the work area scrolls", 40, {300, 300}, {300, 40}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetScreenMetrics({0, 0, 800, 600}, {0, 40, 800, 560});
    menu = std::make_unique<TPopupMenu>(nullptr);
    for (int i = 0; i < c.items; ++i) Add(menu->Items(), "Команда " + std::to_string(i + 1));
    TMenuItem* first = menu->Items()->Items(0);
    TMenuItem* last = menu->Items()->Items(c.items - 1);
    SetPopupMenuShownHandler([&](TCustomControl* window) {
      const TPoint o = window->ClientToScreen({0, 0});
      TPoint expected = c.origin;
      if (expected.Y == 0) expected.Y = 560 - window->Height();
      EXPECT_EQ(o, expected);
      EXPECT_LE(o.Y + window->Height(), 560);
      EXPECT_GE(o.Y, 40);
      EXPECT_EQ(PopupMenuItemRect(window, first).Top, 2 + (c.last_shown ? 0 : 16));
      const TRect end = PopupMenuItemRect(window, last);
      EXPECT_EQ(end.Bottom > end.Top, c.last_shown);
      if (c.last_shown) {
        EXPECT_EQ(end.Bottom, window->Height() - 2);
      }
      SendKey(VK_ESCAPE);
    });
    menu->Popup(c.at.X, c.at.Y);
    ResetScreenMetrics();
    EXPECT_FALSE(menu->IsOpen());
  }
}

class LongMenuTest : public MenusTest {
protected:
  void SetUp() override {
    MenusTest::SetUp();
    SetScreenMetrics({0, 0, 800, 600}, {0, 0, 800, 600});
    for (int i = 0; i < 40; ++i) Add(menu->Items(), i == 20 ? "-" : "Команда " + std::to_string(i + 1));
  }
  void TearDown() override {
    ResetScreenMetrics();
    MenusTest::TearDown();
  }
  TMenuItem* Item(int i) { return menu->Items()->Items(i); }
  // The item is wholly in view, between the scroll bands (as high as the first item shows when
  // the menu opens).
  bool WhollyShown(TCustomControl* window, TMenuItem* item) {
    if (row_height == 0) {
      const TRect first = PopupMenuItemRect(window, Item(0));
      row_height = first.Bottom - first.Top;
    }
    const TRect r = PopupMenuItemRect(window, item);
    return r.Bottom - r.Top == row_height && r.Top >= 18 && r.Bottom <= window->Height() - 18;
  }
  int row_height = 0;
};

// The keys bring the selection into view: End and Up from the top reach the last item, Home the
// first, Down walks past the bottom edge, and Enter chooses what the keys reached.
TEST_F(LongMenuTest, KeysBringTheSelectedItemIntoView) {
  auto [before, after] = Run([&](TCustomControl* window) {
    EXPECT_EQ(window->Height(), 600);
    EXPECT_TRUE(WhollyShown(window, Item(0)));
    EXPECT_FALSE(WhollyShown(window, Item(39)));
    SendKey(VK_END);
    EXPECT_EQ(PopupMenuSelected(window), Item(39));
    EXPECT_TRUE(WhollyShown(window, Item(39)));
    EXPECT_EQ(PopupMenuItemRect(window, Item(39)).Bottom, 600 - 18);
    EXPECT_FALSE(WhollyShown(window, Item(0)));
    SendKey(VK_HOME);
    EXPECT_EQ(PopupMenuSelected(window), Item(0));
    EXPECT_EQ(PopupMenuItemRect(window, Item(0)).Top, 18);
    SendKey(VK_UP);  // from the first round to the last
    EXPECT_EQ(PopupMenuSelected(window), Item(39));
    EXPECT_TRUE(WhollyShown(window, Item(39)));
    SendKey(VK_HOME);
    for (int i = 0; i < 38; ++i) {  // 39 items take the selection
      SendKey(VK_DOWN);
      TMenuItem* selected = PopupMenuSelected(window);
      ASSERT_NE(selected, nullptr);
      EXPECT_NE(selected, Item(20)) << "the separator took the selection";
      EXPECT_TRUE(WhollyShown(window, selected)) << selected->Caption();
    }
    EXPECT_EQ(PopupMenuSelected(window), Item(39));
    SendKey(VK_UP);
    SendKey(VK_RETURN);
  });
  EXPECT_EQ(after, (TLog{"Команда 39"}));  // the item above the last
}

// The wheel moves the list a row a notch, both ways and no further than its ends; a click then
// hits the row shown under the pointer.
TEST_F(LongMenuTest, TheWheelScrollsAndClicksHitTheRowsShown) {
  auto [before, after] = Run([&](TCustomControl* window) {
    const TPoint middle{60, 300};
    EXPECT_TRUE(WhollyShown(window, Item(0)));
    TMenuItem* under = PopupMenuItemAt(window, middle);
    ASSERT_NE(under, nullptr);
    const int at = menu->Items()->IndexOf(under);
    SendMouse(window, maWheel, middle, {}, mbLeft, -120);
    EXPECT_EQ(PopupMenuItemAt(window, middle), Item(at + 1));
    SendMouse(window, maWheel, middle, {}, mbLeft, -60);  // half a notch waits for the other half
    EXPECT_EQ(PopupMenuItemAt(window, middle), Item(at + 1));
    SendMouse(window, maWheel, middle, {}, mbLeft, -60);
    EXPECT_EQ(PopupMenuItemAt(window, middle), Item(at + 2));
    SendMouse(window, maWheel, middle, {}, mbLeft, 240);
    EXPECT_EQ(PopupMenuItemAt(window, middle), Item(at));
    SendMouse(window, maWheel, middle, {}, mbLeft, -120 * 60);  // past the end: the last row at the bottom
    EXPECT_TRUE(WhollyShown(window, Item(39)));
    EXPECT_EQ(PopupMenuItemRect(window, Item(39)).Bottom, 600 - 18);
    SendMouse(window, maWheel, middle, {}, mbLeft, 120 * 60);
    EXPECT_EQ(PopupMenuItemRect(window, Item(0)).Top, 18);
    SendMouse(window, maWheel, middle, {}, mbLeft, -120 * 60);
    const TRect last = PopupMenuItemRect(window, Item(39));
    const TPoint p{(last.Left + last.Right) / 2, (last.Top + last.Bottom) / 2};
    SendMouse(window, maMove, p);
    EXPECT_EQ(PopupMenuSelected(window), Item(39));
    SendMouse(window, maClick, p);
  });
  EXPECT_EQ(after, (TLog{"Команда 40"}));
}

// The scroll bands: a press moves the list a row, the pointer resting on a band keeps it moving
// until it leaves, and neither a press nor a release there closes the menu.
TEST_F(LongMenuTest, TheScrollBandsMoveTheList) {
  TUITestClock clock;
  Run([&](TCustomControl* window) {
    const TPoint lower{60, window->Height() - 10}, upper{60, 10};
    const TPoint middle{60, 300};
    TMenuItem* under = PopupMenuItemAt(window, middle);
    const int at = menu->Items()->IndexOf(under);
    EXPECT_EQ(PopupMenuItemAt(window, lower), nullptr);
    SendMouse(window, maClick, lower);
    EXPECT_TRUE(menu->IsOpen());
    EXPECT_EQ(PopupMenuItemAt(window, middle), Item(at + 1));
    SendMouse(window, maMove, lower);
    clock.Advance(85);
    EXPECT_EQ(PopupMenuItemAt(window, middle), Item(at + 2));
    clock.Advance(85 * 3);
    EXPECT_EQ(PopupMenuItemAt(window, middle), Item(at + 5));
    SendMouse(window, maMove, middle);
    clock.Advance(85 * 3);
    EXPECT_EQ(PopupMenuItemAt(window, middle), Item(at + 5)) << "the list moved with the pointer off the band";
    SendMouse(window, maMove, upper);
    clock.Advance(85 * 100);
    EXPECT_EQ(PopupMenuItemRect(window, Item(0)).Top, 18);
    SendKey(VK_ESCAPE);
  });
  EXPECT_TRUE(clicks.empty());
}

// A picture of a long menu scrolled half way, for the eye: both bands with their arrows, the rows
// between them.
TEST_F(LongMenuTest, Picture) {
  Run([&](TCustomControl* window) {
    SendKey(VK_HOME);
    for (int i = 0; i < 30; ++i) SendKey(VK_DOWN);
    EXPECT_TRUE(SaveWindowScreenshot(window, TestOutputDir() + "/long_menu_scrolled.png"));
    SendKey(VK_ESCAPE);
  });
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
  // Run would deliver the posted click itself. The item has to be deleted between the return of
  // Popup and the message loop, so the steps are written out here.
  SetPopupMenuShownHandler([&](TCustomControl* window) {
    SendMouse(window, maClick, Centre(PopupMenuItemRect(window, item)));
  });
  menu->Popup(300, 200);
  // At this point the click is already chosen and waiting in the queue. Its delivery must notice
  // that the item has gone and not reach into freed memory.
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
  // Declared after the action and so destroyed before it, which ends the link while the action
  // still exists.
  TMenuItem item(nullptr);
  item.SetAction(&action);
  EXPECT_EQ(item.Caption(), "Печать");
  EXPECT_EQ(item.ShortCut(), ShortCut('P', {ssCtrl}));
  // Changed after the link was made: the item has to follow later changes and not just take the
  // values once.
  action.SetEnabled(false);
  EXPECT_FALSE(item.Enabled());
  action.SetEnabled(true);
  // The item has no OnClick of its own; the click goes through to the action's OnExecute.
  item.Click();
  EXPECT_EQ(runs, 1);
}

// The modifiers come out as Shift, Ctrl, Alt in that order, and a shortcut of 0 gives an empty
// text.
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
  // b hangs under a and not directly under the menu, so the answer is found by going up through
  // its parents.
  EXPECT_EQ(b->GetParentMenu(), menu.get());
  // An item has one parent at a time: b is already under a and has to be removed there before it
  // can be added elsewhere.
  EXPECT_THROW(menu->Items()->Add(b), EMenuError);
  delete b;  // leaves its parent and its owner
  EXPECT_EQ(a->Count(), 0);
  menu.reset();  // ASan catches a second free
}

}  // namespace
}  // namespace qx::testing
