// The object map's field: its packet written and read back (by the value and through a layout
// file), damaged packets, the page size, the layout mode's question and the action rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/actions.h"
#include "foundation/components/component_saver.h"
#include "foundation/tests/test_support.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "controls/widgets/spin_edit.h"
#include "reports/map/map_dialogs.h"
#include "reports/tests/map_fixture.h"

namespace qx::test {
namespace {

namespace fs = std::filesystem;

// The named values of a packet's root record, in their order.
std::vector<std::string> PacketNames(const std::string& bytes) {
  // The string holds a whole cell, its first 4 bytes included, while CellCreate is given the
  // length without them. The copy then overwrites the cell from its very start, so the bytes must
  // number at least 4.
  TCellHolder cell(CellCreate(0, nullptr, static_cast<int32_t>(bytes.size()) - 4));
  std::memcpy(cell.get(), bytes.data(), bytes.size());
  // The bytes came from outside the cell functions, so the record is validated before a maker
  // walks through it.
  ObjValidate(cell.get());
  TObjMaker maker(cell.get(), false);
  std::vector<std::string> names;
  // The named values begin at position 2 of the record, and each is a nested record with its name
  // at position 1.
  for (int32_t i = 2; i <= maker.Count(0); ++i) {
    maker.Enter(i);
    names.push_back(maker.GetStr(1));
    // Without going back up, the next Enter would look inside this value and not in the root
    // record.
    maker.LeaveLevel();
  }
  return names;
}

// A packet built by hand: the named values given, each a cell the record takes.
std::string Packet(const std::vector<std::pair<std::string, PCell>>& values) {
  TObjMaker maker = TObjMaker::CreateNew();
  for (const auto& [name, cell] : values) TComponentSaver::WriteNamedValue(maker, name, cell);
  TObjHolder blob(maker.ExtractObj(true));
  // The string takes its own copy of the cell's bytes while the holder still keeps the cell alive.
  return std::string(reinterpret_cast<const char*>(blob.get()), static_cast<size_t>(CellSize(blob.get())));
}

// Builds the list of elements as a packet stores it, but with nothing except the kind's GUID in
// each. An empty list gives a record with no entries. The cell is not held here: the caller passes
// it to Packet, whose record takes it.
PCell ChildsCell(const std::vector<std::string>& guids) {
  TObjMaker maker = TObjMaker::CreateNew();
  for (size_t i = 0; i < guids.size(); ++i) {
    // Positions in a record count from 1, so the first GUID goes to position 1.
    maker.Enter(static_cast<int32_t>(i + 1));
    TComponentSaver::WriteNamedValue(maker, "GUID", StrCell(guids[i]));
    maker.LeaveLevel();
  }
  return maker.ExtractObj(true);
}

using ObjectMapTest = MapFixture;

TEST_F(ObjectMapTest, ANewPageWritesAnEmptyBackgroundNoElementsAndItsSize) {
  TDMap* map = RunMap();
  map->SaveState();
  // The comparison includes the order, so a renamed, added or moved value in the packet fails
  // here.
  EXPECT_EQ(PacketNames(Probe(map)->Bytes()), (std::vector<std::string>{"bkgrnd", "childs", "height", "width"}));
  EXPECT_EQ(Probe(map)->Applies, 1);
  // Read back: the same size, an empty background, nothing on the page.
  map->SetMapSize(900, 700);
  // The size was changed to 900 by 700 just before, so the 100 by 100 found afterwards can only
  // come from the packet.
  map->LoadLayout();
  EXPECT_EQ(map->GetMapSize().cx, 100);
  EXPECT_EQ(map->GetMapSize().cy, 100);
  ASSERT_NE(map->Control()->Background(), nullptr);
  // An empty background is still written, so after loading there is an image object with nothing
  // in it and not a null pointer.
  EXPECT_TRUE(map->Control()->Background()->IsEmpty());
  EXPECT_EQ(map->Control()->GetItemCount(), 0);
  EXPECT_FALSE(map->IsLayoutChanged());
}

TEST_F(ObjectMapTest, PacketsWithoutPartsOrWithDamageLeaveAnEmptyPage) {
  TDMap* map = RunMap();
  const std::string guid = KindOf<TTextDMapAttr>(map)->GuidText();
  ASSERT_FALSE(guid.empty()) << "the kind got its GUID when the template was stored";
  // The complete packet serves twice: whole, as the case that must load two elements, and without
  // its last 9 bytes, as a damaged one.
  const std::string whole = Packet({{"bkgrnd", SolidPictureCell(4, 4, 1, 2, 3)},
                                    {"childs", ChildsCell({guid, guid})},
                                    {"width", IntCell(400)},
                                    {"height", IntCell(300)}});
  // The cases separate three outcomes. An empty value keeps the page's size, a readable packet
  // sets what it holds, and a damaged one throws. A packet without a size ends at the smallest
  // page, 50 by 47. In the case with an unknown kind, two GUIDs are listed and one element
  // appears.
  struct TCase {
    const char* What;
    std::string Bytes;
    int32_t Width, Height;  // the page after the load (the size it had: 600 x 500)
    bool Background;  // the page has a background image after the load
    int32_t Elements;
    const char* Error;  // empty: no error
  } cases[] = {
      {"no bytes", "", 600, 500, false, 0, ""},
      {"the whole packet", whole, 400, 300, true, 2, ""},
      {"no childs: size only, the background not taken",
       Packet({{"bkgrnd", SolidPictureCell(4, 4, 1, 2, 3)}, {"width", IntCell(400)}, {"height", IntCell(300)}}), 400, 300,
       false, 0, ""},
      {"an unknown kind is skipped", Packet({{"childs", ChildsCell({"{00000000-0000-0000-0000-000000000001}", guid})},
                                             {"width", IntCell(400)}, {"height", IntCell(300)}}),
       400, 300, false, 1, ""},
      {"the size missing", Packet({{"childs", ChildsCell({})}}), 50, 47, false, 0, ""},
      {"cut short", whole.substr(0, whole.size() - 9), 600, 500, false, 0, "Несовпадение размера данных"},
      {"three bytes", "abc", 600, 500, false, 0, "Несовпадение размера данных"},
      {"a width of another type", Packet({{"childs", ChildsCell({})}, {"width", StrCell("400")}}), 600, 500, false, 0,
       "Несовпадение типов"},
      {"childs of another type", Packet({{"childs", IntCell(1)}, {"width", IntCell(400)}}), 600, 500, false, 0,
       "Несовпадение типов"},
      {"a background that is no image", Packet({{"bkgrnd", IntCell(5)}, {"childs", ChildsCell({guid})}}), 50, 47, false, 0,
       "Ячейка не является ресурсом изображения"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case starts from a page with a size of its own, a background image and one element. A
    // load that forgot to clear the old content would therefore show up even where the packet
    // brings nothing.
    map->SetMapSize(600, 500);
    map->Control()->SetBackground(std::make_unique<TQXImage>());
    map->CreateView(KindOf<TTextDMapAttr>(map));
    Probe(map)->SetBytes(c.Bytes);
    std::string error;
    try {
      map->LoadLayout();
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.Error);
    // The size is compared only after a load that did not throw. The background and the number of
    // elements are checked in both situations.
    if (error.empty()) {
      EXPECT_EQ(map->GetMapSize().cx, c.Width);
      EXPECT_EQ(map->GetMapSize().cy, c.Height);
    }
    EXPECT_EQ(map->Control()->Background() != nullptr, c.Background);
    EXPECT_EQ(map->Control()->GetItemCount(), c.Elements);
  }
}

// The page is written once and then restored by two routes, from the value and from a file. The
// same check runs after both, so the two routes have to give the same page.
TEST_F(ObjectMapTest, ElementsComeBackInTheirOrderFromTheValueAndFromALayoutFile) {
  TDMap* map = RunMap();
  map->SetMapSize(2000, 1500);
  map->Control()->SetBackground(TQXImage::CreateFromCell(TCellHolder(SolidPictureCell(8, 8, 250, 240, 200)).get()));
  // The data value kind stands at both ends, so elements of one kind must still keep their
  // separate places and objects.
  TCustomPanelDMapAttr* kinds[] = {KindOf<TDataValueDMapAttr>(map), KindOf<TTextDMapAttr>(map),
                                   KindOf<TLogicPicDMapAttr>(map), KindOf<TPictureDMapAttr>(map),
                                   KindOf<TDataValueDMapAttr>(map)};
  const char* bound[] = {"a", nullptr, "b", nullptr, "c"};
  for (size_t i = 0; i < std::size(kinds); ++i) {
    ASSERT_NE(kinds[i], nullptr);
    TDMapViewCustom* view = map->CreateView(kinds[i]);
    // Each element is 100 wide and starts 120 after the one before, so its left edge shows its
    // place in the order: the third stands at 240.
    view->SetPageBounds({static_cast<int32_t>(i) * 120, 40, static_cast<int32_t>(i) * 120 + 100, 90});
    if (bound[i] != nullptr) view->Binding(1)->SetObject(ObjectOf(bound[i]));
  }
  Element(map, 1)->Text()->SetText("подпись");
  Element(map, 1)->Text()->SetModifyFlags(kTextModifyText);
  map->SaveState();
  // These bytes are the measure for everything that follows: loading must not change them, and the
  // file must repeat them.
  const std::string written = Probe(map)->Bytes();

  // A failed ASSERT inside the lambda leaves only the lambda, and the test goes on with the lines
  // after the call.
  auto check = [&](const char* how) {
    SCOPED_TRACE(how);
    ASSERT_EQ(map->Control()->GetItemCount(), static_cast<int32_t>(std::size(kinds)));
    for (size_t i = 0; i < std::size(kinds); ++i) {
      TDMapViewCustom* view = Element(map, static_cast<int32_t>(i));
      // The kinds are compared by address: a loaded element has to refer to the map's own kind and
      // not to a copy of it.
      EXPECT_EQ(view->Kind(), kinds[i]) << i;
      EXPECT_EQ(view->BoundsRect().Left, static_cast<int32_t>(i) * 120) << i;
      if (bound[i] != nullptr) {
        ASSERT_NE(view->Binding(1)->Object(), nullptr) << i;
        EXPECT_EQ(view->Binding(1)->Object()->HeldDataAddr()->ObjectID(), model_.Object(bound[i])) << i;
      }
    }
    EXPECT_EQ(Element(map, 1)->Text()->Text(), "подпись");
    EXPECT_EQ(map->GetMapSize().cx, 2000);
    ASSERT_NE(map->Control()->Background(), nullptr);
    EXPECT_FALSE(map->Control()->Background()->IsEmpty());
    EXPECT_EQ(Probe(map)->Bytes(), written);
  };
  map->Revert();
  check("the value");
  // The test makes no ReadValues call of its own, so the text shows that going back to the value
  // also reads the bound objects.
  EXPECT_EQ(Element(map, 0)->Text()->Text(), "Альфа") << "the values were read after the load";

  // The process number in the name keeps test programs running side by side from writing to the
  // same file.
  const fs::path file = fs::temp_directory_path() / ("qx_map_" + std::to_string(::getpid()) + ".qxs");
  map->SaveFile(file.string());
  // The value and the page are emptied first, so what the check finds next can only have come from
  // the file.
  Probe(map)->SetBytes("");
  map->ShowValue();
  EXPECT_EQ(map->Control()->GetItemCount(), 0);
  map->LoadFile(file.string());
  check("the layout file");
  {
    // The stream is closed at the end of this block, before the file is removed.
    std::ifstream in(file, std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, written) << "the file holds exactly the packet's cell";
  }
  fs::remove(file);
}

TEST_F(ObjectMapTest, AFileThatIsNoMapPacketLeavesTheValue) {
  TDMap* map = RunMap();
  map->SaveState();
  const std::string kept = Probe(map)->Bytes();
  const fs::path file = fs::temp_directory_path() / ("qx_map_not_" + std::to_string(::getpid()) + ".qxs");
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before LoadFile opens it.
  auto write = [&](const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; };
  TObjMaker record = TObjMaker::CreateNew();
  record.PutInt(1, 5);  // a record, but no named-value bag
  TObjHolder blob(record.ExtractObj(true));
  const std::string plain_record(reinterpret_cast<const char*>(blob.get()), static_cast<size_t>(CellSize(blob.get())));
  // A well-formed cell that holds a string and no record at all, so being a valid cell is not
  // enough to be accepted.
  TCellHolder text(StrCell("Метасхема"));
  const std::string str_cell(reinterpret_cast<const char*>(text.get()), static_cast<size_t>(CellSize(text.get())));
  for (const std::string& bytes : {std::string("\x10\x00\x00\x64schemes"), str_cell, plain_record}) {
    write(bytes);
    // The refusal must come before the value is touched, which the comparison with the kept bytes
    // then confirms.
    EXPECT_THROW(map->LoadFile(file.string()), std::exception);
    EXPECT_EQ(Probe(map)->Bytes(), kept);
  }
  fs::remove(file);
}

TEST_F(ObjectMapTest, TheSizeIsRaisedToTwentyPixels) {
  TDMap* map = RunMap();
  // 20 pixels at 0.4 and 0.42666 pixels a page unit.
  struct TCase {
    // The smallest width is 20 / 0.4 = 50 and the smallest height 20 / 0.42666 = 46.9, rounded to
    // 47. So 49 and 46 are raised, 51 and 48 stay, and zero or negative sizes are treated like any
    // other small ones.
    int32_t Width, Height, WantWidth, WantHeight;
  } cases[] = {{0, 0, 50, 47}, {-5, 10, 50, 47}, {49, 46, 50, 47}, {51, 48, 51, 48}, {3000, 2000, 3000, 2000}};
  for (const TCase& c : cases) {
    map->SetMapSize(c.Width, c.Height);
    EXPECT_EQ(map->GetMapSize().cx, c.WantWidth) << c.Width;
    EXPECT_EQ(map->GetMapSize().cy, c.WantHeight) << c.Height;
    // The printable area has to follow the corrected width and not the one asked for.
    EXPECT_EQ(map->Control()->PrintSpace().Right, c.WantWidth);
  }
}

// Each answer is tried on a page with one unsaved element. Cancel stays in the layout with the
// element there and the value as it was, No goes back to the stored page without it, and Yes keeps
// it and changes the value.
TEST_F(ObjectMapTest, FinishingTheLayoutAsksAndCancelKeepsTheUnsavedPage) {
  TDMap* map = RunMap();
  map->SaveState();
  const std::string saved = Probe(map)->Bytes();
  struct TCase {
    int32_t Answer;
    bool LayoutAfter;
    int32_t ElementsAfter;
    bool Stored;
  } cases[] = {{mrCancel, true, 1, false}, {mrNo, false, 0, false}, {mrYes, false, 1, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Answer);
    // The value is put back before each case, since an answer of Yes changes it and the next case
    // would otherwise start with an element already on the page.
    Probe(map)->SetBytes(saved);
    map->ShowValue();
    map->StartLayout();
    ASSERT_TRUE(map->LayoutMode());
    map->CreateView(KindOf<TTextDMapAttr>(map));
    // The answer is prepared in advance because FinishLayout asks its question before it returns.
    AnswerBoxLater(c.Answer);
    map->FinishLayout();
    EXPECT_EQ(box_.Caption, "Завершение компоновки");
    EXPECT_EQ(box_.Text, "Сохранить изменения ?");
    EXPECT_EQ(map->LayoutMode(), c.LayoutAfter);
    EXPECT_EQ(map->Control()->GetItemCount(), c.ElementsAfter);
    EXPECT_EQ(Probe(map)->Bytes() != saved, c.Stored);
    // Cancel leaves the map in layout mode. Finishing once more with No ends it, so that the next
    // case can start a layout of its own.
    if (map->LayoutMode()) {
      AnswerBoxLater(mrNo);
      map->FinishLayout();
    }
  }
}

TEST_F(ObjectMapTest, TheActionsFollowTheModeAndTheMenu) {
  TDMap* map = RunMap();
  // The visible actions are collected by rising number and compared with the list as it stands, so
  // a list has to name its actions in the order of the enumeration.
  auto shown = [&](std::initializer_list<TDMap::TMapAction> list) {
    std::vector<int> visible;
    for (int i = 0; i < TDMap::maCount; ++i)
      if (map->Action(static_cast<TDMap::TMapAction>(i))->Visible()) visible.push_back(i);
    return visible == std::vector<int>(list.begin(), list.end());
  };
  EXPECT_TRUE(shown({TDMap::maStart}));
  EXPECT_TRUE(map->Control()->Options() & kPageNoMouseEditing);
  // The page is stored first, so the menu below meets a page with no changes and has no reason to
  // offer saving or going back.
  map->SaveState();
  map->StartLayout();
  EXPECT_TRUE(shown({TDMap::maAdd, TDMap::maDelete, TDMap::maSaveState, TDMap::maRevert, TDMap::maVisual, TDMap::maFinish,
                     TDMap::maSchemeProps, TDMap::maSaveFile, TDMap::maLoadFile}));
  EXPECT_TRUE(map->Control()->Options() & kPageGrid);
  EXPECT_FALSE(map->Control()->Options() & kPageNoMouseEditing);
  // The menu on an unchanged page with nothing selected.
  map->MenuOpening();
  // Opening the menu applies a narrower rule than starting the layout: with no selection there is
  // no deleting, and the start action appears beside the finishing one.
  EXPECT_TRUE(shown({TDMap::maAdd, TDMap::maFinish, TDMap::maStart, TDMap::maSchemeProps, TDMap::maSaveFile, TDMap::maLoadFile}));
  // Delete then does nothing until the action rule runs again.
  TDMapViewCustom* view = map->CreateView(KindOf<TTextDMapAttr>(map));
  // Selecting an element does not bring the delete action back by itself. It was hidden when the
  // menu opened, and the key obeys that state, so the element survives the first press and goes
  // with the second.
  view->SetSelected(true);
  map->KeyReleased(TDMap::kDeleteKey);
  EXPECT_EQ(map->Control()->GetItemCount(), 1);
  map->MenuOpening();
  map->KeyReleased(TDMap::kDeleteKey);
  EXPECT_EQ(map->Control()->GetItemCount(), 0);
  // A changed page offers saving and going back.
  map->CreateView(KindOf<TTextDMapAttr>(map));
  map->MenuOpening();
  EXPECT_TRUE(map->Action(TDMap::maSaveState)->Visible());
  EXPECT_TRUE(map->Action(TDMap::maRevert)->Visible());
  // A value source that refuses editing offers no layout.
  AnswerBoxLater(mrNo);
  map->FinishLayout();
  Probe(map)->Modifiable = false;
  // The changed permission is not noticed by itself; the actions follow it once the rule runs
  // again.
  map->UpdateActions();
  EXPECT_TRUE(shown({}));
}

TEST_F(ObjectMapTest, TheMapTypeAndTheFieldsKind) {
  TType* type = MapType();
  ASSERT_NE(type, nullptr) << "made at the model's start";
  EXPECT_EQ(type->Name, "Схема");
  // The same description is offered twice with only the value type exchanged. The map's own type
  // is accepted and the general external data type is refused, so the atom class alone does not
  // decide.
  TFieldValueInfo info;
  info.AtomClass = TAtomExternal::Class();
  info.ValueType = type;
  EXPECT_TRUE(TDMap::AcceptsValue(TDMap::StaticClass(), info));
  info.ValueType = MDecl()->Types->FindByGUID(sysguid::kExternalData);
  EXPECT_FALSE(TDMap::AcceptsValue(TDMap::StaticClass(), info));
  const int32_t types = MDecl()->Types->Count();
  // The type was already made when the model started. Running the plugin again must find it and
  // add no second one, so the number of types stays the same.
  TMapTypePlugin().Execute(0);
  EXPECT_EQ(MDecl()->Types->Count(), types);
}

TEST_F(ObjectMapTest, TheTemplateIsStoredWithTheField) {
  TDMap* map = RunMap();
  TObjMaker record = TObjMaker::CreateNew();
  map->SaveToMaker(record);
  // The copy is a second map on the same form, filled only from the record, so its template cannot
  // have come from the first map.
  auto* copy = Place<TDMap>(map->Parent(), false);
  copy->LoadFromMaker(record);
  ASSERT_NE(copy->Props().TemplateForm(), nullptr);
  EXPECT_TRUE(copy->Props().TemplateForm()->Equals(*template_form_));
  EXPECT_EQ(copy->Props().Kinds().size(), 4u);
  // The kind is looked up in the copy by a GUID taken from the original. Stored elements name
  // their kinds this way, so GUIDs have to survive saving and loading.
  EXPECT_EQ(copy->Props().FindKind(KindOf<TPictureDMapAttr>(map)->GuidText())->GetDisplayName(), "Картинка");
  EXPECT_EQ(copy->Props().FindKind(""), nullptr);
}

TEST_F(ObjectMapTest, TheSchemePropertiesSetTheSizeInPixelsAndTheBackground) {
  TDMap* map = RunMap();
  map->SetMapSize(1000, 750);  // 400 x 320 pixels
  struct TCase {
    const char* What;
    bool Ok;
    bool Clear;
    int32_t Width, Height;  // pixels typed
    int32_t WantWidth, WantHeight;
    bool Background;
  } cases[] = {{"cancelled", false, true, 10, 10, 1000, 750, true},  // a size of 1000 x 750 kept
               {"a new size", true, false, 200, 128, 500, 300, true},
               {"cleared", true, true, 200, 128, 500, 300, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    map->SetMapSize(1000, 750);
    map->Control()->SetBackground(TQXImage::CreateFromCell(TCellHolder(SolidPictureCell(8, 8, 9, 9, 9)).get()));
    // The runner plays the user: it loads the panel, types a size, clears the background if the
    // case wants it, applies, and answers for the dialog. The panel is applied in the cancelled
    // case too, so the map itself must change only when the answer is true.
    MapDialogRunner() = [&](TQXCustomDialog& dialog) {
      auto* panel = dynamic_cast<TDMapUserPropPanel*>(static_cast<TQXPropHostDialog&>(dialog).PropPanel());
      EXPECT_EQ(dialog.Name(), "TDMapUserPropsDialog");
      if (panel == nullptr) return false;
      panel->LoadValues();
      EXPECT_NEAR(panel->WidthEdit()->Value(), 400, 1);
      EXPECT_NE(panel->Image(), nullptr) << "a copy of the background";
      EXPECT_TRUE(panel->ClearAction()->Enabled());
      // The added 0.7 must be dropped. If 200.7 were converted as it is, the width would come to
      // about 502 and not 500.
      panel->WidthEdit()->SetValue(c.Width + 0.7);
      panel->HeightEdit()->SetValue(c.Height);
      // Clearing has to come before ApplyChanges, which takes over the panel's state as it is at
      // that moment.
      if (c.Clear) panel->ClearAction()->Execute();
      panel->ApplyChanges();
      return c.Ok;
    };
    EXPECT_EQ(EditSchemeProperties(*map), c.Ok);
    EXPECT_EQ(map->GetMapSize().cx, c.WantWidth);
    EXPECT_EQ(map->GetMapSize().cy, c.WantHeight);
    EXPECT_EQ(map->Control()->Background() != nullptr, c.Background);
  }
  // The runner used above refers to locals of this test, so it must not outlive them.
  MapDialogRunner() = [](TQXCustomDialog& dialog) { return dialog.Execute(); };
}

TEST_F(ObjectMapTest, TheFieldsPageEditsACopyOfTheTemplate) {
  TDMap* map = RunMap();
  auto* page = new TDMapPropPanel(nullptr);
  // The page is made without an owner, so this pointer deletes it at the end of the test.
  std::unique_ptr<TDMapPropPanel> owned(page);
  // The page needs its map before LoadValues can take anything from it.
  page->SetEntity(map);
  page->LoadValues();
  ASSERT_NE(page->Props()->TemplateForm(), nullptr);
  EXPECT_TRUE(page->Props()->TemplateForm()->Equals(*template_form_));
  // Only the page's copy loses its template here. The map follows at ApplyChanges, and its kinds
  // go with the template they were read from.
  page->SetTemplate(nullptr);
  EXPECT_EQ(map->Props().Kinds().size(), 4u) << "the map keeps its template until the page applies";
  page->ApplyChanges();
  EXPECT_EQ(map->Props().TemplateForm(), nullptr);
  EXPECT_TRUE(map->Props().Kinds().empty());
  std::vector<TClass> panels;
  map->ListPropPanels(panels);
  // The map's own page is expected behind the others in the list, so a page added after it would
  // fail this check.
  EXPECT_EQ(panels.back(), TDMapPropPanel::StaticClass());
}

}  // namespace
}  // namespace qx::test
