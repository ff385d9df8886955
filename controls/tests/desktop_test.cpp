// The form manager, the desktop and its painters, the main window and the control interface.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "controls/controls_units.h"
#include "controls/core/control_interface.h"
#include "controls/core/main_form.h"
#include "controls/core/size_editor.h"
#include "controls/images/qx_bitmap.h"
#include "controls/tests/form_fixture.h"
#include "foundation/cells/errors.h"
#include "foundation/registry/app_config.h"
#include "foundation/registry/qx_registry.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace qx {
namespace {

// Drives real forms on a desktop and compares the order, signals, pixels and bounds that come out.
// The recorder is the sink for the form manager's change signal: DesktopTest connects it in SetUp,
// and the list tests compare its pairs of form and code with the manager's list. The painter tests
// grab window pixels, and the control interface tests set a value through the wrapper and read it
// from the object behind. MainFormTest sets up the controls itself, with a private startup folder
// and fixed screen metrics, since the main window reads its configuration and keeps its bounds
// there. Messages are pumped before checks on posted work such as painting and closing.
class TChangeRecorder : public TObject {
public:
  std::vector<std::pair<TQXCustomForm*, int32_t>> seen;
  // The signal passes its argument as an integer that holds the address of a change record. The
  // form and the code are copied out at once, so the list does not depend on how long that record
  // lives.
  void Changed(TObject*, intptr_t param) {
    auto* change = reinterpret_cast<TFormManagerChange*>(param);
    seen.emplace_back(change->Form, change->Code);
  }
};

class DesktopTest : public DesktopFixture {
protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    FormManager().ChangeSignal()->Connect(SignalMethod<&TChangeRecorder::Changed>(&recorder));
  }
  void TearDown() override {
    // Disconnects before the base fixture takes the forms down, so their removal is not recorded
    // and no connection is left pointing at a recorder that dies with the test.
    FormManager().ChangeSignal()->Disconnect(SignalMethod<&TChangeRecorder::Changed>(&recorder));
    DesktopFixture::TearDown();
  }
  // A snapshot of the manager's list by index. Index 0 is the front form, so the result reads
  // front to back.
  std::vector<TQXCustomForm*> List() {
    std::vector<TQXCustomForm*> list;
    for (int32_t i = 0; i < FormManager().Count(); ++i) list.push_back(FormManager().GetForm(i));
    return list;
  }
  TChangeRecorder recorder;
};

using TSeen = std::vector<std::pair<TQXCustomForm*, int32_t>>;

TEST_F(DesktopTest, ActivationOrdersTheListFrontToBackAndSignalsEachMove) {
  auto* a = MakeForm<TQXForm>({0, 0, 200, 150}, false);
  auto* b = MakeForm<TQXForm>({50, 50, 250, 200}, false);
  auto* c = MakeForm<TQXForm>({90, 90, 290, 240}, false);
  // The flag is set before the form is first activated, so that the later activation of c finds it
  // and keeps c out of the list.
  c->Behaviour |= kFormNoListFront;
  FormManager().SetActiveForm(a);
  FormManager().SetActiveForm(b);
  // Activating the form that is active already is no change. Four calls therefore leave three
  // entries in the recorder: a, b, a.
  FormManager().SetActiveForm(b);
  FormManager().SetActiveForm(a);
  // The desktop is a form too: it entered the list when it took the focus.
  EXPECT_EQ(List(), (std::vector<TQXCustomForm*>{a, b, desktop}));
  EXPECT_EQ(recorder.seen, (TSeen{{a, 1}, {b, 1}, {a, 1}}));
  // Active, but never in the list.
  FormManager().SetActiveForm(c);
  EXPECT_EQ(FormManager().ActiveForm(), c);
  EXPECT_EQ(List(), (std::vector<TQXCustomForm*>{a, b, desktop}));
  recorder.seen.clear();
  // The form was active but never listed, so taking it out sends no signal. The recorder was
  // cleared just before to make that visible.
  FormManager().RemoveForm(c);
  EXPECT_TRUE(recorder.seen.empty());
}

TEST_F(DesktopTest, ClosingTheActiveFormActivatesTheOneBehind) {
  auto* a = MakeForm<TQXForm>({0, 0, 200, 150});
  auto* b = MakeForm<TQXForm>({50, 50, 250, 200});
  auto* c = MakeForm<TQXForm>({90, 90, 290, 240});
  Application->ProcessMessages();
  // Focus goes to a and then to c, passing over b. When c closes, the next form is the one used
  // last, a, and not b, although b was created after it.
  a->SetFocus();
  c->SetFocus();
  ASSERT_EQ(FormManager().ActiveForm(), c);
  ASSERT_EQ(List().front(), c);
  // Drops what the set-up recorded, so the entries checked below come from the closing alone.
  recorder.seen.clear();
  c->Close();
  Application->ProcessMessages();
  EXPECT_EQ(FormManager().ActiveForm(), a);
  EXPECT_TRUE(a->Active());
  EXPECT_FALSE(b->Active());
  EXPECT_EQ(List().front(), a);
  ASSERT_FALSE(recorder.seen.empty());
  // Code 0 reports a form that leaves, code 1 one that becomes active. The entry for c leaving has
  // to be the last one recorded.
  EXPECT_EQ(recorder.seen.back(), std::make_pair(static_cast<TQXCustomForm*>(c), 0));
}

TEST_F(DesktopTest, TheProgramsActivationFollowsToTheActiveForm) {
  auto* a = MakeForm<TQXForm>({0, 0, 200, 150});
  Application->ProcessMessages();
  ASSERT_TRUE(a->Active());
  // Losing the program's activation takes the active state from the form and the focused look from
  // its header. The manager must still know the form afterwards, because the return of the
  // activation names none.
  FormManager().SetApplicationActive(false);
  EXPECT_FALSE(a->Active());
  EXPECT_FALSE(a->Header()->SkinState() & kSkinFocused);
  FormManager().SetApplicationActive(true);
  EXPECT_TRUE(a->Active());
  EXPECT_EQ(FormManager().ActiveForm(), a);
}

TEST_F(DesktopTest, TheDesktopNeverShowsTheDisabledLookAndTakesOnePainter) {
  desktop->SetEnabled(false);
  EXPECT_FALSE(desktop->SkinState() & kSkinDisabled);
  desktop->SetEnabled(true);
  TDesktopPainterImage first, second;
  // Clearing comes first because a painter is accepted only while none is set. Assigning null is
  // allowed and is what makes the next assignment legal.
  desktop->SetPainter(nullptr);
  desktop->SetPainter(&first);
  try {
    desktop->SetPainter(&second);
    FAIL() << "no exception";
  } catch (const EQXException& e) {
    EXPECT_STREQ(e.what(), "Нельзя переназначить Painter");
  }
  // The refused call must leave the first painter in place.
  EXPECT_EQ(desktop->Painter(), &first);
  EXPECT_EQ(desktop->GetContentExtent(), (TSize{0, 0}));
}

// Grabs the whole control anew on each call, so a caller sees the current state once messages are
// pumped. The mask drops the top byte and leaves a 24-bit colour with red in the lowest byte:
// 0x0000FF is pure red.
uint32_t PixelAt(TWinControl* control, int x, int y) {
  TBitmap shot;
  EXPECT_TRUE(GrabWindowPixels(control, shot));
  return shot.Canvas()->Pixel(x, y) & 0xFFFFFF;
}

TEST_F(DesktopTest, APainterRepaintsEveryDesktopConnectedToIt) {
  TDesktopPainterImage painter;
  // Two equal colours give a flat fill, so the probes near the top (y 10) and near the bottom (y
  // 590) must match exactly.
  painter.SetColor1(0x204060);
  painter.SetColor2(0x204060);
  auto* second = new TQXDesktopPanel(host.get());
  // The second desktop covers only the corner up to 100, 100 of the first. Probes of the first one
  // use x = 400 to stay clear of it.
  second->SetBounds(0, 0, 100, 100);
  second->SetParent(desktop);
  second->TQXCustomPanel::SetVisible(true);
  desktop->SetPainter(&painter);
  second->SetPainter(&painter);
  Application->ProcessMessages();
  EXPECT_EQ(PixelAt(desktop, 400, 10), 0x204060u);
  EXPECT_EQ(PixelAt(desktop, 400, 590), 0x204060u);
  EXPECT_EQ(PixelAt(second, 50, 50), 0x204060u);
  // Nothing here invalidates a window. Both desktops change colour only if the painter's own
  // change signal reaches each of them.
  painter.SetColor1(0x0000FF);
  painter.SetColor2(0x0000FF);
  Application->ProcessMessages();
  EXPECT_EQ(PixelAt(desktop, 400, 300), 0x0000FFu);
  EXPECT_EQ(PixelAt(second, 50, 50), 0x0000FFu);
  // Two colours make a vertical gradient from the first at the top.
  painter.SetColor2(0xFF0000);
  Application->ProcessMessages();
  EXPECT_EQ(PixelAt(desktop, 400, 0), 0x0000FFu);
  EXPECT_NE(PixelAt(desktop, 400, 300), 0x0000FFu);
}

// A one-colour picture of a size, as an image.
std::unique_ptr<TQXImage> PlainPicture(int32_t width, int32_t height, uint8_t blue, uint8_t green, uint8_t red) {
  // The size goes into the header before AllocPixels, which takes no arguments and has only the
  // header to go by.
  TQXBitmap bitmap;
  bitmap.Header.Width = width;
  bitmap.Header.Height = height;
  bitmap.AllocPixels();
  uint8_t* p = bitmap.FramePixels(0);
  // Four bytes a pixel in the order blue, green, red, alpha. A 4 by 3 picture has 12 pixels, so
  // the last one starts at byte 44. The count is 64-bit so that a large width times height does
  // not overflow.
  for (int64_t i = 0; i < int64_t{width} * height; ++i) {
    p[i * 4] = blue;
    p[i * 4 + 1] = green;
    p[i * 4 + 2] = red;
    p[i * 4 + 3] = 255;
  }
  TCellHolder cell(bitmap.SaveToCell());
  auto image = std::make_unique<TQXImage>();
  image->FirstPart().SetSourceCell(cell.get());
  return image;
}

TEST_F(DesktopTest, PictureModesCoverOrFitTheScreenFromItsTopLeftCorner) {
  // The work area ends at y = 90 while the screen ends at 100. A probe at y = 90 is thus just
  // below the work area and shows that the picture is laid out over the whole screen.
  SetScreenMetrics({0, 0, 200, 100}, {0, 0, 200, 90});
  struct TCase {
    uint8_t mode;
    TPoint picture_at;  // a point that shows the picture
    TPoint colour_at;   // a point that shows the background colour
  } cases[] = {
      {2, {190, 90}, {-1, -1}},  // at its own size: its right half is cut off
      {1, {190, 40}, {100, 75}},  // at half its size: the lower half keeps the colours
      {0, {190, 90}, {-1, -1}},
  };
  // The picture is 400 by 100 on a screen of 200 by 100. Fitting it takes the smaller of 200/400
  // and 100/100, so mode 1 draws it 200 by 50: y = 40 is inside the picture and y = 75 is
  // background.
  for (const TCase& c : cases) {
    TDesktopPainterImage painter;
    painter.SetColor1(0x000000);
    painter.SetColor2(0x000000);
    painter.SetImage(PlainPicture(400, 100, 0, 0, 255));
    painter.PictureMode = c.mode;
    TBitmap out(200, 100, pf24bit);
    painter.Paint(*out.Canvas(), {0, 0, 200, 100});
    ASSERT_NE(painter.CachedBitmap(), nullptr);
    // The cached bitmap is as wide as the screen, 200, and not as wide as the picture, 400.
    EXPECT_EQ(painter.CachedBitmap()->Width(), 200);
    // Red, give or take what resampling does to a plain picture.
    const uint32_t shown = out.Canvas()->Pixel(c.picture_at.X, c.picture_at.Y) & 0xFFFFFF;
    EXPECT_GE(shown & 0xFF, 240u) << int(c.mode);
    EXPECT_LE(shown >> 8, 0x0A0Au) << int(c.mode);
    // A negative X marks a mode in which the picture leaves no background to probe.
    if (c.colour_at.X >= 0) {
      EXPECT_EQ(out.Canvas()->Pixel(c.colour_at.X, c.colour_at.Y) & 0xFFFFFF, 0u) << int(c.mode);
    }
  }
}

TEST_F(DesktopTest, APainterSurvivesACellAndLoadingTellsNoOne) {
  TDesktopPainterImage painter;
  painter.SetColor1(0x112233);
  painter.SetImage(PlainPicture(4, 3, 1, 2, 3));
  TCellHolder cell(painter.SaveToCell());
  TDesktopPainterImage loaded;
  int changes = 0;
  // Counts change signals for the painter that is loaded. The count lives outside the object and
  // is reached through a pointer set before connecting.
  struct TCounter : TObject {
    int* n;
    void Changed(TObject*, intptr_t) { ++*n; }
  } counter;
  counter.n = &changes;
  loaded.ChangeSignal()->Connect(SignalMethod<&TCounter::Changed>(&counter));
  loaded.LoadFromCell(cell.get());
  // Loading replaces the colours and the picture without a signal, so connected desktops are not
  // told. Code that loads a painter in use has to see to the repaint itself.
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(loaded.Color1(), static_cast<TColor>(0x112233));
  EXPECT_EQ(loaded.Color2(), painter.Color2());
  ASSERT_NE(loaded.Image(), nullptr);
  int32_t w = 0, h = 0;
  loaded.Image()->GetSize(w, h);
  EXPECT_EQ(TPoint(w, h), TPoint(4, 3));
  TDesktopPainterImage copy;
  copy.Assign(loaded);
  EXPECT_EQ(copy.Color1(), loaded.Color1());
  // Assign gives the copy a picture object of its own. Two painters sharing one would both own it.
  EXPECT_NE(copy.Image(), loaded.Image());
  // The counter is declared after the painter and so is destroyed before it. Without this line the
  // signal would hold a dead receiver for a moment.
  loaded.ChangeSignal()->Disconnect(SignalMethod<&TCounter::Changed>(&counter));
}

// --- the control interface ---

TEST_F(DesktopTest, ControlInterfaceOverPanelsAndWindowlessObjects) {
  auto* form = MakeForm<TQXForm>({10, 20, 310, 220});
  // An object without a window still answers some calls: its bounds are empty and its bounds
  // signal is null. The calls that need a window raise an exception instead.
  TQXObject object;
  TControlInterface on_object(&object);
  EXPECT_EQ(on_object.GetBoundsRect(), (TRect{0, 0, 0, 0}));
  EXPECT_EQ(on_object.GetBoundsSignal(), nullptr);
  // Each lambda has a type of its own, and a braced list in a range loop needs one common type,
  // hence the explicit std::function around every call.
  for (auto call : {std::function<void()>([&] { on_object.GetInnerRect(); }),
                    std::function<void()>([&] { on_object.IsEditing(); }),
                    std::function<void()>([&] { on_object.SetEditing(true); }),
                    std::function<void()>([&] { on_object.BeginEdit(); })}) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const EQXException& e) {
      EXPECT_STREQ(e.what(), "Не поддерживается");
    }
  }
  TObject entity;
  on_object.SetEntity(&entity);
  EXPECT_EQ(on_object.GetEntity(), &entity);
  // Without a window the visibility goes into the object's properties, where it is read back.
  on_object.SetVisible(false);
  EXPECT_FALSE(object.Properties()->GetVisible());

  TControlInterface on_form(form);
  EXPECT_EQ(on_form.GetBoundsRect(), form->BoundsRect());
  on_form.SetBoundsRect({30, 40, 330, 240});
  EXPECT_EQ(form->BoundsRect(), (TRect{30, 40, 330, 240}));
  Application->ProcessMessages();
  // The wrapper splits a form in two: the inner rectangle and the click signal belong to its
  // client panel, the bounds and the bounds signal to the form itself.
  EXPECT_EQ(on_form.GetInnerRect(), form->ClientPanel()->GetInnerRect());
  EXPECT_EQ(on_form.GetClickSignal(), form->ClientPanel()->ClickSignal());
  EXPECT_EQ(on_form.GetBoundsSignal(), form->BoundsSignal());
  on_form.SetEntity(&entity);
  // The entity is kept as a plain address in the form's Tag. A form wrapped this way cannot use
  // Tag for anything else, and the tag does not own the entity.
  EXPECT_EQ(reinterpret_cast<TObject*>(form->Tag()), &entity);
  on_form.SetHint("подсказка");
  // Setting a hint through the wrapper also switches on its display; the form was not asked
  // separately.
  EXPECT_TRUE(form->ShowHint());
  EXPECT_EQ(form->Hint(), "подсказка");
}

TEST_F(DesktopTest, EditingAPanelThatIsSelectedAlreadyChangesNothing) {
  auto* form = MakeForm<TQXForm>({10, 20, 310, 220});
  TQXButton* buttons[2];
  for (int i = 0; i < 2; ++i) {
    buttons[i] = new TQXButton(host.get());
    buttons[i]->SetBounds(10 + 90 * i, 10, 80, 24);
    buttons[i]->SetOption(poSizeEditor, true);
    buttons[i]->SetParent(form->GetChildHost());
  }
  Application->ProcessMessages();
  TControlInterface first(buttons[0]), second(buttons[1]);
  // Outside design mode editing a panel only focuses it: no designer's handles.
  SetDesignMode(false);
  second.BeginEdit();
  EXPECT_EQ(buttons[1]->SizeEditor(), nullptr);
  SetDesignMode(true);
  second.SetEditing(true);
  first.SetEditing(true);
  EXPECT_TRUE(first.IsEditing());
  EXPECT_FALSE(second.IsEditing());  // a new selection clears the others
  second.BeginEdit();
  // The editor's address is remembered to tell a kept editor from one that was destroyed and
  // created again.
  TSizeEditor* editor = buttons[1]->SizeEditor();
  ASSERT_NE(editor, nullptr);
  // Passing false adds the first button to the selection without clearing it, so both are selected
  // now.
  buttons[0]->CreateSizeEditor(false);
  // The second button is selected already, so this must do nothing: its editor stays the same
  // object and the first button stays selected. On an unselected panel the same call clears the
  // others, as seen above.
  second.SetEditing(true);
  EXPECT_EQ(buttons[1]->SizeEditor(), editor);
  EXPECT_TRUE(first.IsEditing());
  second.SetEditing(false);
  EXPECT_FALSE(second.IsEditing());
  // The set of size editors and the design mode are shared by the whole program, so they are put
  // back before the next test.
  SizeEditors().Clear();
  SetDesignMode(false);
}

// --- the main window ---

class MainFormTest : public ::testing::Test {
protected:
  // Runs once for the suite, while SetUp and TearDown renew the images, controls, folder and
  // metrics for each test.
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    ImageManInitialize();
    ControlsInitialize();
    old_startup_ = StartupDir();
    dir_ = MakePrivateTempDir("qxmain");
    // The folder is switched first; then the open registry file and the loaded configuration are
    // dropped, so the next access starts from the private folder.
    SetStartupDir(dir_);
    CloseRegistryFile();
    DoneAppConfig();
    SetScreenMetrics({0, 0, 1024, 768}, {0, 0, 1024, 728});
  }
  void TearDown() override {
    Application->ProcessMessages();
    ResetScreenMetrics();
    // The registry file is closed before its folder is deleted, and the startup folder is restored
    // so that later tests do not point at a removed one.
    CloseRegistryFile();
    DoneAppConfig();
    SetStartupDir(old_startup_);
    std::filesystem::remove_all(dir_);
    ControlsFinalize();
    ImageManFinalize();
  }
  void Configure(const std::string& ini) {
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the loaded configuration is dropped on the next line. The folder and the name are
    // joined as they are, so dir_ has to end with a separator.
    std::ofstream(dir_ + "quorvantis.ini", std::ios::binary) << Utf8ToCp1251(ini);
    DoneAppConfig();
  }
  std::string old_startup_, dir_;
};

TEST_F(MainFormTest, FullScreenByDefaultFollowsTheWorkArea) {
  // No configuration file is written here, so this checks the default.
  std::unique_ptr<TQXMainForm> main(new TQXMainForm(nullptr));
  EXPECT_TRUE(main->FullScreen());
  main->Show();
  Application->ProcessMessages();
  EXPECT_EQ(main->BorderStyle(), bsNone);
  EXPECT_EQ(main->BoundsRect(), (TRect{0, 0, 1024, 728}));
  EXPECT_EQ(main->ClientPanel()->BoundsRect(), (TRect{0, 0, 1024, 728}));
  // Only the work area changes, its top moving from 0 to 30. The window must follow without being
  // shown again.
  SetScreenMetrics({0, 0, 1024, 768}, {0, 30, 1024, 768});
  Application->ProcessMessages();
  EXPECT_EQ(main->BoundsRect(), (TRect{0, 30, 1024, 768}));
  // Escape does not close the main window.
  SendKey(VK_ESCAPE);
  EXPECT_TRUE(main->Visible());
}

TEST_F(MainFormTest, WithoutFullScreenTheBoundsAreKeptPerUser) {
  // Has to come before the first form is created, since the setting decides its border and whether
  // its bounds are kept.
  Configure("[common]\r\nFullScreen=false\r\n");
  ASSERT_TRUE(OpenRegistryFile(dir_ + "qx.qxr"));
  {
    std::unique_ptr<TQXMainForm> main(new TQXMainForm(nullptr));
    main->SetBounds(40, 50, 640, 480);
    EXPECT_FALSE(main->FullScreen());
    main->Show();
    Application->ProcessMessages();
    EXPECT_EQ(main->BorderStyle(), bsSizeable);
    EXPECT_EQ(main->Position(), poDefault);
    // Position 70, 80 and size 500 by 400 give the rectangle 70, 80, 570, 480 expected below. It
    // is stored by the time the form is destroyed at the end of the block.
    main->SetBounds(70, 80, 500, 400);
  }
  {
    // No bounds are set on this form, so the ones it shows can only come from the registry file.
    std::unique_ptr<TQXMainForm> main(new TQXMainForm(nullptr));
    main->Show();
    Application->ProcessMessages();
    EXPECT_EQ(main->BoundsRect(), (TRect{70, 80, 570, 480}));
    main->SetWindowState(wsMaximized);
  }
  {
    std::unique_ptr<TQXMainForm> main(new TQXMainForm(nullptr));
    main->Show();
    Application->ProcessMessages();
    EXPECT_EQ(main->WindowState(), wsMaximized);
    // The form was maximised when it was destroyed, yet its normal bounds must have survived
    // beside that state.
    main->SetWindowState(wsNormal);
    EXPECT_EQ(main->BoundsRect(), (TRect{70, 80, 570, 480}));
  }
}

TEST_F(MainFormTest, ThePainterIsGivenOnceAndEscapeClosesOtherStdForms) {
  std::unique_ptr<TQXMainForm> main(new TQXMainForm(nullptr));
  TDesktopPainterImage first, second;
  main->SetDesktopPainter(&first);
  try {
    // The form's own setter and its client panel lead to the same painter, so a second one is
    // refused by this route too.
    main->GetClientPanel()->SetPainter(&second);
    FAIL() << "no exception";
  } catch (const EQXException& e) {
    EXPECT_STREQ(e.what(), "FPainter нельзя переназначить");
  }
  EXPECT_EQ(main->GetClientPanel()->Painter(), &first);

  std::unique_ptr<TQXStdForm> other(new TQXStdForm(nullptr));
  other->SetBounds(100, 100, 300, 200);
  auto* label = new TQXLabel(other.get());
  label->SetBounds(10, 10, 260, 150);
  label->SetParent(other->ClientPanel());
  other->Show();
  Application->ProcessMessages();
  // It cannot be made smaller than its client panel needs.
  TMinMaxInfo info;
  // The message carries the address of the record as its integer argument, and the form fills in
  // the smallest size it allows.
  other->Perform(WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
  EXPECT_EQ(info.ptMinTrackSize, TPoint(other->ClientPanel()->GetMinSize().cx, other->ClientPanel()->GetMinSize().cy));
  // The label starts at 10 and is 260 wide, so the client panel needs at least 270.
  EXPECT_GE(info.ptMinTrackSize.X, 270);
  other->SetFocus();
  SendKey(VK_ESCAPE);
  EXPECT_FALSE(other->Visible());
}

TEST_F(MainFormTest, ActivatingTheProgramGivesTheFocusBackToTheInternalForm) {
  std::unique_ptr<TQXMainForm> main(new TQXMainForm(nullptr));
  auto* desk = new TQXDesktopPanel(main.get());
  desk->SetParent(main->ClientPanel());
  desk->SetAlignClient(true);
  desk->TQXCustomPanel::SetVisible(true);
  auto* form = new TQXForm(main.get());
  form->SetBounds(50, 50, 300, 200);
  form->SetParent(desk);
  auto* button = new TQXButton(main.get());
  button->SetBounds(10, 10, 80, 24);
  button->SetParent(form->GetChildHost());
  form->TQXCustomPanel::SetVisible(true);
  main->Show();
  Application->ProcessMessages();
  ASSERT_TRUE(form->Active());
  ASSERT_TRUE(button->Focused());
  // Activates first, so that the next call is a real change whatever state the program was in.
  Application->SetActive(true);
  Application->SetActive(false);
  EXPECT_FALSE(form->Active());
  // Puts the focus on the main window itself. The activation then has to find the internal form
  // and the button inside it that held the focus before.
  main->SetFocus();
  Application->SetActive(true);
  EXPECT_TRUE(form->Active());
  EXPECT_TRUE(button->Focused());
}

}  // namespace
}  // namespace qx
