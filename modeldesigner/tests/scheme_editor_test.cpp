// The scheme editor on a report page: a new editor's page and history, opening schemes (missing,
// damaged and crafted files leave the document as it was or save where it was opened), actions
// that reload or place, arrows following their class boxes, the context menu, and a picture of a
// small scheme.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "controls/widgets/combo_box.h"
#include "controls/widgets/popup_menu.h"
#include "foundation/cells/errors.h"
#include "modeldesigner/schemes/scheme_c2d_editor.h"
#include "platform/files.h"
#include "platform/ui/canvas.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "controls/core/image_panel.h"
#include "controls/dialogs/prop_dialogs.h"
#include "reports/graphic/report_entities.h"
#include "controls/images/image_manager.h"

namespace qx {
namespace {

// Stand-ins named as the editor knows the file actions; ClassName() gives these names without
// the namespaces.
class TQxschActionSave : public TQxschAction {
public:
  // Agrees whatever is selected, so the two classes derived below are never turned down for their
  // selection either.
  bool CanExecute(const TQxschActionParams&) override { return true; }
  void Execute(TQxschActionParams&) override { ++Runs; }
  // Kept in this base for all three file actions, so a test can cast any of them to this type and
  // read its own count.
  int Runs = 0;
};
class TQxschActionSaveAs : public TQxschActionSave {};
class TQxschActionOpen : public TQxschActionSave {};

// Places a text box at the click point (under the selected element).
class TPlaceTextAction : public TQxschAction {
public:
  // Zero or one selected element is accepted, two or more refused, because the text has a single
  // parent: the selected element or, with nothing selected, the root.
  bool CanExecute(const TQxschActionParams& params) override { return params.SelectedCount() <= 1; }
  void Execute(TQxschActionParams& params) override {
    auto element = params.Manager->NewTextElement();
    // Has to come before the move below, which leaves element null. Moving the unique_ptr doesn't
    // move the object, so the reference recorded here still names the placed element.
    params.AddPlaced(*element);
    params.Manager->PlaceElement(*params.Root, std::move(element), params.FirstSelected());
  }
  // Marks this as the action DefaultActionExecute picks. TReloadAction lacks the override, which
  // is how the F3 test tells the two apart.
  bool IsDefaultAction() override { return true; }
};

// Changes nothing and asks for a rebuild.
class TReloadAction : public TQxschAction {
public:
  bool CanExecute(const TQxschActionParams&) override { return true; }
  // Only sets a request on the parameters; the rebuild is done by the editor once Execute has
  // returned.
  void Execute(TQxschActionParams& params) override { params.SetReload(); }
};

using TElement = TQXSchemeElementCustom;

// Each test gets an empty folder, a form with a host panel, and an editor already rebuilt and
// shown. Place changes only the element tree, so a test calls Rebuild before it asks ItemOf for an
// item of what it placed.
class SchemeEditorTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    ClearSchemeActions();  // each test registers its own
    ImageManInitialize();
    folder_ = MakePrivateTempDir("qxscheme");
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetBounds(0, 0, 1000, 760);
    form_->SetBorderStyle(bsNone);
    // The form is passed as the owner, so the panel is never deleted by the fixture and must not
    // be used after form_ is reset.
    host_ = new TQXPanel(form_.get());
    host_->SetParent(form_.get());
    host_->SetBounds(0, 0, 1000, 760);
    // The qualified name calls TQXCustomPanel's own SetVisible, with no virtual dispatch to a
    // derived version.
    host_->TQXCustomPanel::SetVisible(true);
    auto store = std::make_unique<TQxschemeStdStore>();
    // The folder is set while the local pointer still holds the store; after the move below it is
    // reached through editor_->Store().
    store->SetFolder(folder_);
    editor_ = std::make_unique<TQxschemeC2dEditor>(host_, std::make_unique<TQxschemeManager>(), std::move(store));
    editor_->Rebuild();
    form_->Show();
    // Lets the messages queued by showing the form run, so a test starts with a window that has
    // settled.
    Application->ProcessMessages();
  }
  void TearDown() override {
    // The editor was built on host_, which belongs to the form, so it is destroyed while that
    // panel still exists. Swapping these two resets would destroy the panel under a live editor.
    editor_.reset();
    form_.reset();
    // Runs what the closing form left in the queue before the actions and images are taken away.
    Application->ProcessMessages();
    ClearSchemeActions();
    ImageManFinalize();
    // With an error code remove_all reports a failure instead of throwing, so a folder that can't
    // be removed doesn't fail the test.
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  const TQxschemeManager& Manager() { return *editor_->Manager(); }
  // Hands the element to the document and returns a borrowed pointer to the same object, taken
  // before the move empties the unique_ptr. A null parent puts it directly under the root. The
  // pointer is good only while the document keeps that element.
  TElement* Place(std::unique_ptr<TElement> element, TElement* parent = nullptr) {
    TElement* placed = element.get();
    Manager().PlaceElement(*editor_->Root(), std::move(element), parent);
    return placed;
  }
  // A document written to the store's folder under name.
  void WriteScheme(const std::string& name, const std::function<void(TElement&)>& fill) {
    // The name given to the root is also the file's name: SaveToKeeper gets no other, and tests
    // open the result by it. The tree built here is separate from the editor's document and dies
    // on return, leaving just the file.
    std::unique_ptr<TElement> root = Manager().NewSchemeElement(name);
    fill(*root);
    auto keeper = editor_->Store()->NewKeeper();
    root->SaveToKeeper(editor_->Store(), *keeper);
  }
  // Gives null both when the element has no item yet and when its item is not a TQXReportItem, so
  // a test that depends on the item asserts it first.
  TQXReportItem* ItemOf(const TElement* element) {
    return dynamic_cast<TQXReportItem*>(editor_->ItemOf(element));
  }

  std::string folder_;
  std::unique_ptr<TForm> form_;
  // Not owned here; it lives as long as form_.
  TQXPanel* host_ = nullptr;
  // Declared after form_ because members are destroyed in reverse order: the editor still goes
  // before the form if TearDown has not reset them.
  std::unique_ptr<TQxschemeC2dEditor> editor_;
};

TEST_F(SchemeEditorTest, ANewEditorShowsAnEmptyLandscapePageAtThreeQuarters) {
  EXPECT_EQ(editor_->GetSchemeName(), "Новая схема");
  EXPECT_TRUE(editor_->Root()->IsScheme());
  EXPECT_DOUBLE_EQ(editor_->Page()->Zoom(), 0.75);
  EXPECT_EQ(editor_->ZoomCombo()->GetText(), "75%");
  // Wider than high, so landscape. The print space below leaves margins of 40 at the left and
  // right (2980 - 2940) and 50 at the top and bottom (2100 - 2050).
  EXPECT_EQ(editor_->Page()->PageSize().cx, 2980);
  EXPECT_EQ(editor_->Page()->PageSize().cy, 2100);
  EXPECT_EQ(editor_->Page()->PrintSpace(), (TRect{40, 50, 2940, 2050}));
  EXPECT_EQ(editor_->Page()->GetItemCount(), 0);
  // The history starts with an entry for the new scheme, not empty, and its names are numbered
  // from 1.
  ASSERT_EQ(editor_->Navigation().Count(), 1);
  EXPECT_EQ(editor_->Navigation().Name(1), "Новая схема");
  // The tag is an integer that carries the root's address, so it has to follow the root whenever
  // the document is replaced.
  EXPECT_EQ(reinterpret_cast<TElement*>(editor_->Page()->Tag()), editor_->Root()) << "the page's tag holds the root";
  EXPECT_EQ(editor_->ElementOf(editor_->Page()), editor_->Root());
}

TEST_F(SchemeEditorTest, OpeningTheSameSchemeAgainAddsNoHistoryEntry) {
  WriteScheme("A.qxs", [](TElement&) {});
  WriteScheme("B.qxs", [](TElement&) {});
  struct Case {
    std::vector<std::string> opened;
    int32_t added;
  };
  // Only a repeat right after itself is dropped: A, A adds one entry, while A, B, A adds three,
  // since A is then no longer the current one.
  const Case cases[] = {{{"A.qxs", "A.qxs"}, 1}, {{"A.qxs", "B.qxs", "A.qxs"}, 3}};
  for (const Case& c : cases) {
    // The form owns the host, so it outlives the local editor, which is destroyed at the end of
    // each pass.
    auto* host = new TQXPanel(form_.get());
    host->SetParent(form_.get());
    TQxschemeC2dEditor editor(host, std::make_unique<TQxschemeManager>(), std::make_unique<TQxschemeStdStore>());
    editor.Store()->SetFolder(folder_);
    for (const std::string& name : c.opened) editor.OpenScheme(name);
    // The 1 is the new scheme's own entry, so the cases end with 2 and 4 entries. The current
    // entry must be the last one, numbered from 1 like the names.
    EXPECT_EQ(editor.Navigation().Count(), 1 + c.added);
    EXPECT_EQ(editor.Navigation().Current(), editor.Navigation().Count());
  }
}

TEST_F(SchemeEditorTest, AFailedOpenLeavesTheDocumentAsItWas) {
  // Placed but never saved, so finding it again proves that the document in memory was not
  // replaced.
  TElement* box = Place(Manager().NewClassElement(5));
  // Copied, so the lookup after a failed open does not have to read it from the box.
  const std::string box_id = box->Id();
  struct Case {
    const char* name;
    const char* error;
  };
  const Case cases[] = {{"missing.qxs", "Нет такой схемы: missing.qxs"}, {"notascheme.qxs", "Повреждённый файл схемы"}};
  // Written as a valid file first; a single byte is then changed, so that byte is the reason for
  // the refusal.
  WriteScheme("notascheme.qxs", [](TElement&) {});
  {
    auto keeper = editor_->Store()->LoadScheme("notascheme.qxs");
    keeper->WriteBytes(4, "\x03", 1);  // the root a class box
    editor_->Store()->SaveScheme("notascheme.qxs", *keeper);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      editor_->OpenScheme(c.name);
      ADD_FAILURE() << "opened";
    } catch (const EQXException& e) {
      // Searches for the text inside the message, so words put around it by the code that reports
      // the error don't matter.
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    EXPECT_EQ(editor_->GetSchemeName(), "Новая схема");
    // Compares addresses: the very same box must still be there, not an equal one loaded afresh.
    EXPECT_EQ(editor_->Root()->FindById(box_id), box);
    EXPECT_EQ(editor_->Navigation().Count(), 1);
  }
}

TEST_F(SchemeEditorTest, ADamagedFileNeverReplacesTheDocument) {
  Place(Manager().NewClassElement(5));
  WriteScheme("bad.qxs", [this](TElement& root) {
    Manager().PlaceElement(root, Manager().NewTextElement(), nullptr);
  });
  // The text box's id gets a length byte past its buffer.
  auto keeper = editor_->Store()->LoadScheme("bad.qxs");
  {
    // While child is alive, writes through keeper go to the first entry of collection 2, the text
    // box. The block ends before SaveScheme, so the keeper is back at its root when it is saved.
    TKeeperChild child(*keeper, 2, 1);
    std::string id = SchemeShortStringBytes("{x}");
    // The text has three characters but its length byte now claims 200. The cast is explicit
    // because 200 doesn't fit a signed char.
    id[0] = static_cast<char>(200);
    keeper->WriteBytes(1, id.data(), static_cast<int32_t>(id.size()));
  }
  editor_->Store()->SaveScheme("bad.qxs", *keeper);
  // The damage sits in a child, not in the root, so the load fails part-way through the tree. The
  // document must be replaced only after the whole file has been read.
  EXPECT_THROW(editor_->LoadScheme("bad.qxs"), EQXException);
  EXPECT_EQ(editor_->GetSchemeName(), "Новая схема");
  EXPECT_EQ(editor_->Root()->ChildCount(), 1);
}

TEST_F(SchemeEditorTest, ARootTextNamingAnotherFolderIsSavedUnderTheOpenedName) {
  const std::string elsewhere = MakePrivateTempDir("qxelsewhere");
  // An absolute path outside the store's folder. The store reads absolute names as they stand, as
  // SchemeStoreTest shows, so a root text like this could decide where the file goes.
  const std::string target = elsewhere + "/victim.qxs";
  WriteScheme("crafted.qxs", [](TElement&) {});
  {
    auto keeper = editor_->Store()->LoadScheme("crafted.qxs");
    // Field 2 holds the root's text, which names the scheme when it is saved.
    keeper->WriteBytes(2, target.data(), static_cast<int32_t>(target.size()));
    editor_->Store()->SaveScheme("crafted.qxs", *keeper);
  }
  editor_->OpenScheme("crafted.qxs");
  // Opening replaces the text read from the file with the name that was asked for; the save below
  // depends on it.
  EXPECT_EQ(editor_->GetSchemeName(), "crafted.qxs");
  auto keeper = editor_->Store()->NewKeeper();
  editor_->Root()->SaveToKeeper(editor_->Store(), *keeper);
  // Both checks are needed: nothing at the path the file named, and the scheme still in the folder
  // it was opened from.
  EXPECT_FALSE(FileExists(target));
  EXPECT_TRUE(FileExists(folder_ + "/crafted.qxs"));
  std::error_code ec;
  std::filesystem::remove_all(elsewhere, ec);
}

TEST_F(SchemeEditorTest, AReloadRecreatesEveryItemFromItsBlobAndOtherActionsOnlyAddItems) {
  RegisterSchemeAction<TPlaceTextAction>("Разместить текст", "");
  RegisterSchemeAction<TReloadAction>("Перезагрузить", "");
  TElement* box = Place(Manager().NewClassElement(5));
  // Place touched only the element tree; the box gets its item on the page here.
  editor_->Rebuild();
  TQXReportItem* box_item = ItemOf(box);
  ASSERT_NE(box_item, nullptr);
  box_item->SetBoundsRect({300, 400, 800, 700});  // the user moved it

  // Set before the action runs, since the text's position is taken from it.
  editor_->ClickPoint = {120, 130, 0};
  // Fills Actions() with what can run now. The order is that of registration: index 0 places a
  // text, index 1 reloads.
  editor_->RefreshActions();
  ASSERT_EQ(editor_->Actions().size(), 2u);
  editor_->ExecuteAction(editor_->Actions()[0]);
  EXPECT_EQ(ItemOf(box), box_item) << "a placing action keeps the items there are";
  ASSERT_EQ(editor_->Root()->ChildCount(), 2);
  // Children are numbered from 1: the class box is 1 and the text just placed is 2.
  TQXReportItem* text_item = ItemOf(editor_->Root()->GetChild(2));
  ASSERT_NE(text_item, nullptr);
  // 120 + 200 = 320 and 130 + 50 = 180, so the new item is 200 by 50 with its top left corner at
  // the click point.
  EXPECT_EQ(text_item->BoundsRect(), (TRect{120, 130, 320, 180})) << "at the click point, the entity's size";
  ASSERT_NE(box->Blob(), nullptr) << "states saved before the action";

  editor_->ExecuteAction(editor_->Actions()[1]);
  // Looked up again because the reload made new items; box_item must not be used from here on.
  TQXReportItem* rebuilt = ItemOf(box);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->BoundsRect(), (TRect{300, 400, 800, 700})) << "the state came back from the blob";
  EXPECT_EQ(editor_->Page()->GetItemCount(), 2);
}

TEST_F(SchemeEditorTest, ArrowsFollowAMovedClassBoxAndPointsAreNeverSized) {
  TElement* a = Place(Manager().NewClassElement(5));
  TElement* b = Place(Manager().NewClassElement(6));
  std::unique_ptr<TElement> end;
  // One call makes both ends of the relation: the begin point is returned and the end point comes
  // back through the last argument. Each is placed under its own class box.
  std::unique_ptr<TElement> begin = Manager().NewRelationPoints(5, 1, 0, end);
  TElement* begin_element = Place(std::move(begin), a);
  TElement* end_element = Place(std::move(end), b);
  editor_->Rebuild();
  ItemOf(b)->SetBoundsRect({1000, 1000, 1500, 1300});
  auto* start = dynamic_cast<TQXReportItemArrowBegin*>(ItemOf(begin_element));
  auto* finish = dynamic_cast<TQXReportItemArrowEnd*>(ItemOf(end_element));
  ASSERT_NE(start, nullptr);
  ASSERT_NE(finish, nullptr);
  // No handles on any side: the user can move a point but not size it.
  EXPECT_EQ(start->HandleSides(), 0);
  // Relative to the class box that holds the point, as the arrow's rectangles below show.
  EXPECT_EQ(start->BoundsRect(), (TRect{20, 20, 80, 80}));
  EXPECT_EQ(start->FrameStyle(), fsDot);
  // Setting the bounds of b directly did not tell its points, so the end point is told here and
  // the arrow is brought up to date.
  finish->PositionChanged();
  ASSERT_NE(start->Arrow(), nullptr);
  EXPECT_EQ(start->Arrow()->EndPoint(), finish);
  // The arrow is in page coordinates and spans both points. The first box is at the page's corner,
  // so its point covers 20 to 80; the end point covers 1000 + 20 to 1000 + 80. Together that is 20
  // to 1080 both ways.
  EXPECT_EQ(start->Arrow()->BoundsRect(), (TRect{20, 20, 1080, 1080}));
  // The user drags the first box: the page hands the new rectangle through the hook.
  ItemOf(a)->SetPageBounds({200, 100, 700, 400});
  EXPECT_EQ(ItemOf(a)->BoundsRect(), (TRect{200, 100, 700, 400}));
  // No PositionChanged call this time: moving the box through the hook is enough. The begin point
  // now starts at 200 + 20 and 100 + 20, and the other end hasn't moved.
  EXPECT_EQ(start->Arrow()->BoundsRect(), (TRect{220, 120, 1080, 1080}));
}

TEST_F(SchemeEditorTest, TheContextMenuNeverOffersSavingOrOpening) {
  // The order of registration matters below, as GetSchemeAction counts from 1: save is 1, open 2,
  // the text 3 and save as 4.
  RegisterSchemeAction<TQxschActionSave>("Сохранить", "Main");
  RegisterSchemeAction<TQxschActionOpen>("Загрузить", "Main");
  RegisterSchemeAction<TPlaceTextAction>("Разместить текст", "");
  RegisterSchemeAction<TQxschActionSaveAs>("Сохранить как", "Main");
  editor_->MenuPopup({100, 100});
  std::vector<std::string> captions;
  for (int i = 0; i < editor_->Menu()->Items()->Count(); ++i) captions.push_back(static_cast<TQXCustomAction*>(editor_->Menu()->Items()->Items(i)->Action())->Caption());
  // Of the four registered actions only the placing one remains; the page's properties are the
  // editor's own entry and come last.
  EXPECT_EQ(captions, (std::vector<std::string>{"Разместить текст", "Свойства страницы"}));
  // The tool bar's save runs the save action.
  editor_->SaveExecute();
  EXPECT_EQ(static_cast<TQxschActionSave*>(GetSchemeAction(1))->Runs, 1);
  editor_->OpenExecute();
  EXPECT_EQ(static_cast<TQxschActionSave*>(GetSchemeAction(2))->Runs, 1);
}

TEST_F(SchemeEditorTest, PagePropertiesEditTheEditorsPageAndLeaveItsSelectionHook) {
  TElement* box = Place(Manager().NewClassElement(5));
  editor_->Rebuild();
  bool ran = false;
  // Runs in place of showing the dialog, and its result is the dialog's answer. Any dialog but the
  // property host for this editor's page is answered with false, which leaves ran unset and fails
  // the test.
  editor_->DialogRunner = [&](TQXCustomDialog& dialog) {
    auto* host = dynamic_cast<TQXPropHostDialog*>(&dialog);
    auto* panel = host == nullptr ? nullptr : dynamic_cast<TReportPagePropPanel*>(host->PropPanel());
    if (panel == nullptr || panel->Page()->PageControl() != editor_->Page()) return false;
    ran = true;
    // Copies the page's settings into the sample page. The edits below go to that sample, and the
    // editor's page gets them only through ApplyChanges.
    panel->LoadValues();
    EXPECT_EQ(panel->SamplePage()->PageSize().cx, 2980);
    // Turns the sheet to portrait. The print space that follows keeps 100 on each side: 2100 -
    // 2000 and 2980 - 2880.
    panel->SamplePage()->SetPageSize(2100, 2980);
    panel->SamplePage()->SetPrintSpace({100, 100, 2000, 2880});
    return panel->ApplyChanges();
  };
  editor_->PagePropsExecute();
  EXPECT_TRUE(ran);
  EXPECT_EQ(editor_->Page()->PageSize().cx, 2100);
  EXPECT_EQ(editor_->Page()->PrintSpace(), (TRect{100, 100, 2000, 2880}));
  ASSERT_NE(ItemOf(box), nullptr) << "the page and its items outlive the temporary report page";
  // Selects the item itself, not through the editor, so the count below is right only if the
  // page's selection hook is still connected.
  ItemOf(box)->SetSelected(true);
  ASSERT_EQ(editor_->Selection().Count(), 1) << "the page still tells the editor of its selection";
  EXPECT_EQ(editor_->Selection().Id(1), box->Id());
}

TEST_F(SchemeEditorTest, F3RunsTheDefaultActionOfOneSelectedElement) {
  // Registered first, so running the text action shows that the choice depends on IsDefaultAction
  // and not on the order.
  RegisterSchemeAction<TReloadAction>("Перезагрузить", "");
  RegisterSchemeAction<TPlaceTextAction>("Разместить текст", "");
  TElement* box = Place(Manager().NewClassElement(5));
  editor_->Rebuild();
  editor_->DefaultActionExecute();
  EXPECT_EQ(box->ChildCount(), 0) << "nothing selected";
  ItemOf(box)->SetSelected(true);
  editor_->DefaultActionExecute();
  // FirstSelected is now the box, so the text becomes its child.
  EXPECT_EQ(box->ChildCount(), 1) << "a text placed under the selected box";
}

TEST_F(SchemeEditorTest, APictureOfFourClassesWithAttributesATextAReferenceAndThreeRelations) {
  editor_->ZoomCombo()->SetItemIndex(1);
  const TRect boxes[4] = {{100, 100, 700, 500}, {1400, 100, 2000, 500}, {100, 1100, 700, 1500}, {1400, 1100, 2000, 1500}};
  const char* names[4] = {"Документ", "Строка", "Контрагент", "Товар"};
  TElement* classes[4];
  for (int i = 0; i < 4; ++i) {
    // The classes are numbered 40 to 43; the attributes and relations below use the same numbers
    // to refer to them.
    classes[i] = Place(Manager().NewClassElement(40 + i));
    classes[i]->SetText(names[i]);
    for (int j = 0; j < 2; ++j) {
      TElement* attr = Place(Manager().NewAttrElement(40 + i, j + 1), classes[i]);
      attr->SetText(std::string(j == 0 ? "Наименование" : "Код"));
    }
  }
  TElement* text = Place(Manager().NewTextElement());
  text->SetText("Учёт товаров");
  TElement* ref = Place(Manager().NewSchemeRefElement("Склад.qxs"));
  // Indexes into classes: one relation to the right and two downwards.
  const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 3}};
  std::vector<std::pair<TElement*, TElement*>> points;
  for (const auto& pair : pairs) {
    std::unique_ptr<TElement> end;
    std::unique_ptr<TElement> begin = Manager().NewRelationPoints(40 + pair[0], 3, 0, end);
    points.emplace_back(Place(std::move(begin), classes[pair[0]]), Place(std::move(end), classes[pair[1]]));
  }
  editor_->Rebuild();
  for (int i = 0; i < 4; ++i) {
    ItemOf(classes[i])->SetBoundsRect(boxes[i]);
    // Attributes were placed before the relation points, so they are children 1 and 2 of each box.
    // Inside the box they take the rows 40 to 100 and 120 to 180.
    for (int j = 0; j < 2; ++j) ItemOf(classes[i]->GetChild(j + 1))->SetBoundsRect({20, 40 + 80 * j, 420, 100 + 80 * j});
  }
  ItemOf(text)->SetBoundsRect({800, 650, 1200, 750});
  ItemOf(ref)->SetBoundsRect({800, 850, 1300, 920});
  // Relative to the class box each point belongs to. The third relation begins in the box at 1400,
  // 100 and ends in the one at 1400, 1100, so its centres are 1950, 450 and 1950, 1150: a vertical
  // arrow pointing down.
  const TRect point_rects[3][2] = {{{520, 40, 580, 100}, {20, 320, 80, 380}},
                                   {{200, 320, 260, 380}, {200, 20, 260, 80}},
                                   {{520, 320, 580, 380}, {520, 20, 580, 80}}};
  // Both ends get their places before PositionChanged, so the arrow is worked out once from the
  // final rectangles.
  for (int k = 0; k < 3; ++k) {
    ItemOf(points[k].first)->SetBoundsRect(point_rects[k][0]);
    ItemOf(points[k].second)->SetBoundsRect(point_rects[k][1]);
    static_cast<TQXReportItemPoint*>(ItemOf(points[k].first))->PositionChanged();
  }
  // The items were moved directly, so a repaint is asked for and the queue is run before the
  // pixels are taken.
  editor_->Page()->ClientPanel()->Invalidate();
  Application->ProcessMessages();
  TBitmap pixels;
  ASSERT_TRUE(GrabWindowPixels(editor_->Page()->ClientPanel(), pixels));
  const std::string path = TestOutputDir() + "/scheme_editor.png";
  ASSERT_TRUE(pixels.SaveToPngFile(path));
  // The arrows are grey lines: the middle of the first relation (between the two upper boxes)
  // holds frame-grey pixels.
  auto* first = static_cast<TQXReportItemArrowBegin*>(ItemOf(points[0].first));
  ASSERT_NE(first->Arrow(), nullptr);
  const TRect a = editor_->Page()->GetItemScreenRect(first);
  const TRect b = editor_->Page()->GetItemScreenRect(ItemOf(points[0].second));
  // The average of the two points' centres, in the pixels of the grabbed panel.
  const int32_t mx = ((a.Left + a.Right) / 2 + (b.Left + b.Right) / 2) / 2;
  const int32_t my = ((a.Top + a.Bottom) / 2 + (b.Top + b.Bottom) / 2) / 2;
  // The search covers 9 by 9 pixels around the middle. The mask drops the top byte, and the grey
  // has equal parts, so the order of the colour channels doesn't matter.
  bool grey = false;
  // The begin point's dotted frame gives a dotted line: some pixel near the middle is on a dot.
  for (int32_t dy = -4; dy <= 4; ++dy)
    for (int32_t dx = -4; dx <= 4; ++dx) grey = grey || (pixels.Canvas()->Pixel(mx + dx, my + dy) & 0xFFFFFF) == 0x808080;
  EXPECT_TRUE(grey) << "an arrow through the middle of the first relation";
  // The head of the third relation (pointing down into the last box) is a filled triangle.
  const TRect tip_end = editor_->Page()->GetItemScreenRect(ItemOf(points[2].second));
  // The arrow ends at the centre of the end point and comes from above, so a pixel a little higher
  // lies within the head.
  const TPoint tip{(tip_end.Left + tip_end.Right) / 2, (tip_end.Top + tip_end.Bottom) / 2};
  EXPECT_EQ(pixels.Canvas()->Pixel(tip.X, tip.Y - 8) & 0xFFFFFF, 0x808080u) << "inside the head";
}

}  // namespace
}  // namespace qx
