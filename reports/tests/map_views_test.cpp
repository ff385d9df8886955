// The object map's elements: placement on the grid, the values read in one request and shown by
// the attribute and logic views, pressing and releasing, hovering, binding placed elements to
// chosen objects, the placement parameters in the configuration store and opening a bound object.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/text_container.h"
#include "foundation/registry/app_config.h"
#include "platform/font.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "reports/map/map_dialogs.h"
#include "reports/tests/map_fixture.h"

namespace qx::test {
namespace {

using MapViewsTest = MapFixture;

// Neighbouring elements stand 20 + 5 = 25 apart both ways. With three to a row, element 4 goes
// back to x 100 and down to y 75. A CountX of 0 gives the same single column as 1.
TEST(MapPlacement, ElementsFillRowsOfCountXFromTheReleasePoint) {
  struct TCase {
    int32_t CountX;
    std::vector<TPoint> Want;
  } cases[] = {{3, {{100, 50}, {125, 50}, {150, 50}, {100, 75}, {125, 75}}},
               {0, {{100, 50}, {100, 75}, {100, 100}}},
               {1, {{100, 50}, {100, 75}}}};
  for (const TCase& c : cases) {
    TPutElemParams params;
    params.CountX = c.CountX;
    params.Width = 20;
    params.SpaceX = 5;
    params.Height = 20;
    params.SpaceY = 5;
    params.CountY = 1;  // takes no part
    for (size_t i = 0; i < c.Want.size(); ++i) {
      // Elements are numbered from 1, so index 0 asks for element 1, whose corner is the release
      // point itself.
      const TRect r = params.PlaceRect({100, 50}, static_cast<int32_t>(i + 1));
      EXPECT_EQ(r.Left, c.Want[i].X) << c.CountX << " element " << i + 1;
      EXPECT_EQ(r.Top, c.Want[i].Y) << c.CountX << " element " << i + 1;
      EXPECT_EQ(r.Right - r.Left, 20);
      EXPECT_EQ(r.Bottom - r.Top, 20);
    }
  }
}

TEST_F(MapViewsTest, APlacedElementLiesInItsGridCellOnThePage) {
  TDMap* map = RunMap();
  map->PutParams() = TPutElemParams{3, 10, 20, 5, 20, 5, false};
  map->SetLastRelease({100, 50});
  map->PlaceKind(KindOf<TTextDMapAttr>(map));
  ASSERT_EQ(map->Control()->GetItemCount(), 1) << "a text kind places one element";
  EXPECT_EQ(map->Selection(), nullptr) << "and starts no choice";
  EXPECT_TRUE(map->PendingPoints().empty());
  TDMapViewCustom* view = Element(map, 0);
  // The view's bounds are in page units and the release point is in the control's pixels, so they
  // can be compared only after conversion. The tolerance of one pixel takes up the rounding
  // between the two scales.
  const TRect on_screen = map->Control()->PageRectToClient(view->BoundsRect());
  EXPECT_NEAR(on_screen.Left, 100, 1);
  EXPECT_NEAR(on_screen.Top, 50, 1);
  EXPECT_NEAR(on_screen.Right - on_screen.Left, 20, 1);
  map->PlaceKind(KindOf<TPictureDMapAttr>(map));
  EXPECT_EQ(map->Control()->GetItemCount(), 2);
  EXPECT_EQ(map->Selection(), nullptr);
  EXPECT_FALSE(Element(map, 1)->HasBindings());
}

// A text kind nobody retyped gives its elements the look its template panel shows: "Текст",
// centred.
TEST_F(MapViewsTest, ATextElementShowsItsKindsDefaultText) {
  TDMap* map = RunMap();
  map->SetLastRelease({100, 50});
  map->PlaceKind(KindOf<TTextDMapAttr>(map));
  ASSERT_EQ(map->Control()->GetItemCount(), 1);
  auto* label = dynamic_cast<TDMapLabelView*>(Element(map, 0));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Text()->Text(), "Текст");
  EXPECT_TRUE(label->Text()->TextStyle().Contains(tsHorizAlignCenter));
  EXPECT_TRUE(label->Text()->TextStyle().Contains(tsWordWrap));
}

// All views are bound first and then read together by one ReadValues call, so a view without an
// object must not disturb its neighbours. A missing address and a null address both end as a
// question mark that cannot be clicked.
TEST_F(MapViewsTest, AttributeViewsShowTheValueReadOrAQuestionMark) {
  TDMap* map = RunMap();
  TDataValueDMapAttr* kind = KindOf<TDataValueDMapAttr>(map);
  struct TCase {
    const char* What;
    std::function<std::unique_ptr<TOMDObjAddr>()> Object;
    const char* Text;
    bool Clickable;
  } cases[] = {
      {"unbound", [] { return nullptr; }, "?", false},
      {"a null object", [] { return std::make_unique<TOMDObjAddr>(); }, "?", false},
      {"bound", [&] { return ObjectOf("b"); }, "Бета", true},
  };
  for (const TCase& c : cases) {
    TDMapViewCustom* view = map->CreateView(kind);
    view->Binding(1)->SetObject(c.Object());
  }
  map->ReadValues();
  // The views were created in the order of the cases, so an element's index is also its case's
  // index.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].What);
    TDMapViewCustom* view = Element(map, static_cast<int32_t>(i));
    EXPECT_EQ(view->Text()->Text(), cases[i].Text);
    EXPECT_EQ(view->IsClickable(), cases[i].Clickable);
  }
}

// Object "a" gets Picture, "b" gets Picture2, and "c" gets PictureEmpty, the same as a view with
// no object. Being bound is therefore not enough to be clickable: "c" has an object but no flag
// value to show.
TEST_F(MapViewsTest, LogicViewsPickTheirPictureByTheValue) {
  TDMap* map = RunMap();
  TLogicPicDMapAttr* kind = KindOf<TLogicPicDMapAttr>(map);
  struct TCase {
    const char* Key;
    PCell Want;
    bool Clickable;
  } cases[] = {{"a", kind->Picture().Cell(), true},
               {"b", kind->Picture2().Cell(), true},
               {"c", kind->PictureEmpty().Cell(), false},
               {nullptr, kind->PictureEmpty().Cell(), false}};
  for (const TCase& c : cases) {
    TDMapViewCustom* view = map->CreateView(kind);
    if (c.Key != nullptr) view->Binding(1)->SetObject(ObjectOf(c.Key));
  }
  map->ReadValues();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Key != nullptr ? cases[i].Key : "unbound");
    TDMapViewCustom* view = Element(map, static_cast<int32_t>(i));
    ASSERT_NE(view->Image()->Image(), nullptr);
    // The view's image is saved again into a cell owned by the holder, so it is compared with the
    // kind's picture through CellEqual and not by pointer.
    TCellHolder shown(view->Image()->Image()->SaveToCell());
    EXPECT_TRUE(CellEqual(shown.get(), cases[i].Want));
    EXPECT_EQ(view->IsClickable(), cases[i].Clickable);
    EXPECT_EQ(view->Text()->Text(), "");
  }
}

// An item that counts its activations.
class TCountingItem : public TDMapItem {
public:
  int Activations = 0;
  // The override only counts, so the cases below observe the mouse handling of the base class
  // without any further effect of an activation.
  void Activate() override { ++Activations; }
};

// The item measures 100 by 50. A release at {100, 50} is its far corner and still activates, while
// 101 across or -1 down is already outside.
TEST_F(MapViewsTest, APressedItemMovesAndOnlyAReleaseInsideActivatesIt) {
  TDMap* map = RunMap();
  struct TCase {
    const char* What;
    uint8_t Cursor;
    TMouseButton Button;
    TPoint Release;  // item coordinates
    bool Pressed;
    int Activations;
  } cases[] = {
      {"inside", 2, mbLeft, {10, 10}, true, 1},
      {"on the edge", 2, mbLeft, {100, 50}, true, 1},
      {"outside", 2, mbLeft, {101, 10}, true, 0},
      {"above", 2, mbLeft, {10, -1}, true, 0},
      {"not clickable", 0, mbLeft, {10, 10}, false, 0},
      {"the right button", 2, mbRight, {10, 10}, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto* item = new TCountingItem();
    item->Properties()->SetParent(map->Control());
    item->SetBoundsRect({200, 100, 300, 150});
    item->SetCursorKind(c.Cursor);
    // The press lands at 10, 10 in each case, inside the item, so only the cursor kind, the button
    // and the release point decide the outcome.
    item->MouseDown(c.Button, {}, 10, 10);
    EXPECT_EQ(item->Pressed(), c.Pressed);
    // A press that is taken shifts the item by 3, from 200 to 203. One that is refused must leave
    // it where it was.
    EXPECT_EQ(item->BoundsRect().Left, c.Pressed ? 203 : 200);
    item->MouseUp(c.Button, {}, c.Release.X, c.Release.Y);
    EXPECT_FALSE(item->Pressed());
    // The shift has to be undone wherever the button goes up, or presses released outside would
    // move the item a little further each time.
    EXPECT_EQ(item->BoundsRect().Left, 200) << "moved back";
    EXPECT_EQ(item->BoundsRect().Bottom, 150);
    EXPECT_EQ(item->Activations, c.Activations);
    delete item;
  }
}

TEST_F(MapViewsTest, HoverFollowsTheDataElements) {
  TDMap* map = RunMap();
  TDMapViewCustom* value = map->CreateView(KindOf<TDataValueDMapAttr>(map));
  value->SetPageBounds({100, 100, 300, 200});
  TDMapViewCustom* text = map->CreateView(KindOf<TTextDMapAttr>(map));
  text->SetPageBounds({400, 100, 600, 200});
  TMapCtrl* page = map->Control();
  // HoverAt takes the control's pixels while the bounds are page units. The centre is used so that
  // rounding cannot push the point over an element's edge.
  auto at = [&](TDMapViewCustom* view) {
    const TRect r = page->PageRectToClient(view->BoundsRect());
    return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  };
  page->HoverAt(at(value));
  EXPECT_EQ(page->HoverItem(), value);
  EXPECT_TRUE(value->Hover());
  EXPECT_TRUE(value->Text()->Font()->Style().Contains(fsUnderline));
  page->HoverAt(at(text));
  EXPECT_EQ(page->HoverItem(), value) << "a label that does not hover leaves it";
  // At about 0.43 pixels a page unit both elements end near pixel 85, so a point 380 down lies on
  // neither. Empty page clears the hover that the label left alone.
  page->HoverAt({2, 380});
  EXPECT_EQ(page->HoverItem(), nullptr);
  EXPECT_FALSE(value->Hover());
  EXPECT_FALSE(value->Text()->Font()->Style().Contains(fsUnderline));
  // The element is hovered again so that it is deleted while the page still refers to it. Without
  // clearing that reference the page would keep a dangling pointer.
  page->HoverAt(at(value));
  delete value;
  EXPECT_EQ(page->HoverItem(), nullptr) << "a hovered element that goes leaves no hover";
}

// PlaceKind puts down one waiting element. Each chosen object binds it and puts down the next, and
// a null ends the run. Here two objects give two bound elements and one waiting, three in all, and
// the null brings them back to two.
TEST_F(MapViewsTest, ChosenObjectsBindElementsRowByRowAndTheEndRemovesTheWaitingOne) {
  TDMap* map = RunMap();
  map->PutParams() = TPutElemParams{2, 10, 30, 0, 20, 0, false};
  map->SetLastRelease({10, 10});
  map->PlaceKind(KindOf<TDataValueDMapAttr>(map));
  ASSERT_EQ(map->PendingPoints().size(), 1u);
  // The address lives only until the end of this statement, so the raw pointer must not be kept by
  // the map beyond the call.
  map->OnSelectionResult(ObjectOf("a").get());
  map->OnSelectionResult(ObjectOf("c").get());
  ASSERT_EQ(map->Control()->GetItemCount(), 3) << "one waiting for the next object";
  EXPECT_EQ(map->PlacementCounter(), 3);
  map->OnSelectionResult(nullptr);
  ASSERT_EQ(map->Control()->GetItemCount(), 2);
  EXPECT_TRUE(map->PendingPoints().empty());
  const char* texts[] = {"Альфа", "Гамма"};
  for (int32_t i = 0; i < 2; ++i) {
    // The test does not call ReadValues here: a bound element must get its text as part of the
    // choice.
    EXPECT_EQ(Element(map, i)->Text()->Text(), texts[i]);
    const TRect r = map->Control()->PageRectToClient(Element(map, i)->BoundsRect());
    // Elements 30 wide with no gap stand at 10 and 40.
    EXPECT_NEAR(r.Left, 10 + i * 30, 1);
  }
  // Ending before any choice keeps the first element, unbound.
  map->PlaceKind(KindOf<TDataValueDMapAttr>(map));
  // Two elements are left from the first run, and the one kept here makes three.
  map->OnSelectionResult(nullptr);
  EXPECT_EQ(map->Control()->GetItemCount(), 3);
  // A waiting element deleted before the object comes binds nothing.
  map->PlaceKind(KindOf<TDataValueDMapAttr>(map));
  // Index 3 is the waiting element, after the three that were kept. The map must notice the
  // deletion, or the next object would be bound to a freed view.
  delete Element(map, 3);
  map->OnSelectionResult(ObjectOf("b").get());
  map->OnSelectionResult(nullptr);
  EXPECT_EQ(map->Control()->GetItemCount(), 3);
}

TEST_F(MapViewsTest, AChoiceMustStartAtTheSuperObject) {
  TDMap* map = RunMap();
  // This address starts at an attribute of the goods, so the map has to refuse it before any
  // choice opens.
  const auto not_super = TOMAttrAddr::CreateFor(model_.Type("Товар")->IDT, model_.IDA("Товар", "Имя"), 0);
  std::string error;
  try {
    map->SelectObject(*not_super, nullptr);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // The text stays empty when nothing is thrown, so this one comparison catches both a missing
  // exception and a wrong message.
  EXPECT_EQ(error, "ожидался выбор с суперобъекта");
}

TEST_F(MapViewsTest, TheKindDialogOpensBesideTheMapsControl) {
  TDMap* map = RunMap();
  map->StartLayout();
  int dialogs = 0;
  // The replacement runs in place of a modal dialog, which would wait for a user. It refers to
  // this test's locals, so the usual runner has to be put back before they go out of scope.
  MapDialogRunner() = [&](TQXCustomDialog& dialog) {
    ++dialogs;
    EXPECT_EQ(dialog.Target(), map->Control());
    TPoint at{};
    EXPECT_NO_THROW(at = GetTargetScreenPoint(dialog.Target())) << "a modal dialog places itself by its target";
    EXPECT_EQ(at, map->Control()->ClientToScreen(map->Control()->GetAnchorPoint()));
    // False reports the dialog as cancelled, and AddElement must then leave the page as it was.
    return false;
  };
  map->AddElement();
  MapDialogRunner() = [](TQXCustomDialog& dialog) { return dialog.Execute(); };
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(map->Control()->GetItemCount(), 0) << "cancelled: nothing placed";
}

TEST_F(MapViewsTest, PlacementParametersComeBackFromTheStoreWithZerosReplaced) {
  {
    // The store object is gone before Load runs. The two zeros must come back as 20 and 10, while
    // the 7 is an ordinary value and must pass unchanged.
    TConfigStore store("TPutElemParams");
    store.WriteValue("Width", IntCell(0));
    store.WriteValue("CountX", IntCell(0));
    store.WriteValue("SpaceX", IntCell(7));
    store.WriteValue("CBUseY", BoolCell(true));
  }
  TPutElemParams params;
  params.Load();
  EXPECT_EQ(params.Width, 20);
  EXPECT_EQ(params.CountX, 10);
  EXPECT_EQ(params.SpaceX, 7);
  EXPECT_TRUE(params.UseY);
  params.Height = 33;
  params.Store();
  // A fresh object is loaded, so the 33 can only have come through the store.
  TPutElemParams again;
  again.Load();
  EXPECT_EQ(again.Height, 33);
  EXPECT_EQ(again.SpaceX, 7);
}

TEST_F(MapViewsTest, ActivatingABoundValueOpensItsObjectsForm) {
  // The form has to exist before the activation looks for it, and this variable holds it until the
  // test ends.
  const auto object_form = NewFormOf(model_.Type("Товар")->IDT, "Товар", ftClass, fkObject);
  TDMap* map = RunMap();
  TDMapViewCustom* view = map->CreateView(KindOf<TDataValueDMapAttr>(map));
  view->Binding(1)->SetObject(ObjectOf("b"));
  map->ReadValues();
  // The count is taken with the map already running, so the difference is the object's form alone,
  // and that form is the session's last one.
  const int32_t before = Session()->FormCount();
  view->Activate();
  ASSERT_EQ(Session()->FormCount(), before + 1);
  TCustomScenarioEntity* form = Session()->GetForm(Session()->FormCount() - 1);
  ASSERT_NE(form, nullptr);
  auto* source = dynamic_cast<TClDataSource*>(form->DataSource());
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->GetCurrentObject(), nullptr);
  EXPECT_EQ(source->GetCurrentObject()->HeldDataAddr()->ObjectID(), model_.Object("b"));
}

// The checks ask only that both screenshots can be saved; what the pictures look like is not
// compared.
TEST_F(MapViewsTest, PictureOfAMapWithEveryKindOneHoveredAndInLayout) {
  TDMap* map = RunMap();
  TMapCtrl* page = map->Control();
  // The control placed below ends at 630 across and 430 down, so a window of 700 by 520 leaves
  // room for all of it.
  if (auto* form = dynamic_cast<TDesignForm*>(map->Parent()); form != nullptr && form->Window() != nullptr)
    form->Window()->SetBounds(0, 0, 700, 520);
  page->SetBounds(10, 10, 620, 420);
  // At 0.4 and 0.42666 pixels a page unit this is about 600 by 405 pixels, which fits the
  // control's 620 by 420.
  map->SetMapSize(1500, 950);
  // A pale gradient background.
  {
    TPictureData picture;
    picture.SetSize(64, 40);
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        uint8_t* px = picture.Row(y) + static_cast<size_t>(x) * 4;
        // The bytes of a pixel go blue, green, red, alpha. Blue falls from 255 to 192 across the
        // row, and green rises from 235 to 235 + 39 / 3 = 248 down the picture.
        px[0] = static_cast<uint8_t>(255 - x);
        px[1] = static_cast<uint8_t>(235 + y / 3);
        px[2] = 225;
        px[3] = 255;
      }
    std::unique_ptr<TQXBitmap> bitmap = TQXImageImport::MakeBitmapCell(picture, 1, true);
    TCellHolder cell(bitmap->SaveToCell());
    auto image = std::make_unique<TQXImage>();
    image->AddPart().SetSourceCell(cell.get());
    page->SetBackground(std::move(image));
  }
  struct TPlace {
    TCustomPanelDMapAttr* Kind;
    TRect Bounds;
    const char* Key;
  } places[] = {{KindOf<TTextDMapAttr>(map), {50, 40, 700, 130}, nullptr},
                {KindOf<TPictureDMapAttr>(map), {50, 200, 250, 400}, nullptr},
                {KindOf<TDataValueDMapAttr>(map), {350, 200, 800, 290}, "a"},
                {KindOf<TDataValueDMapAttr>(map), {350, 320, 800, 410}, "b"},
                {KindOf<TLogicPicDMapAttr>(map), {900, 200, 1050, 350}, "a"},
                {KindOf<TLogicPicDMapAttr>(map), {1100, 200, 1250, 350}, "b"},
                {KindOf<TLogicPicDMapAttr>(map), {1300, 200, 1450, 350}, "c"}};
  // The order of the places fixes the indexes used below: 0 is the label, 2 and 3 are the values
  // of "a" and "b", and 5 is the flag of "b".
  for (const TPlace& p : places) {
    TDMapViewCustom* view = map->CreateView(p.Kind);
    view->SetPageBounds(p.Bounds);
    if (p.Key != nullptr) view->Binding(1)->SetObject(ObjectOf(p.Key));
  }
  Element(map, 0)->Text()->SetText("Склад № 1");
  map->ReadValues();
  const std::string out = TestOutputDir();
  Application->ProcessMessages();
  const TRect hovered = page->PageRectToClient(Element(map, 2)->BoundsRect());
  page->HoverAt({(hovered.Left + hovered.Right) / 2, (hovered.Top + hovered.Bottom) / 2});
  // Messages are processed once more so that the hovered look can be drawn before the screenshot
  // is taken.
  Application->ProcessMessages();
  EXPECT_TRUE(SaveWindowScreenshot(page, out + "/object_map_run.png"));
  map->StartLayout();
  Element(map, 3)->SetSelected(true);
  Element(map, 5)->SetSelected(true);
  Application->ProcessMessages();
  EXPECT_TRUE(SaveWindowScreenshot(page, out + "/object_map_layout.png"));
}

}  // namespace
}  // namespace qx::test
