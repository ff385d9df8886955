// The field base: its named values, the value source's wiring and loading flag, the caption and
// hint, the kinds that suit a value, the linked label, and the edit chain with the auto-applied
// modifications after the last field (against recording server halves of a local start).
#include "forms/fields/data_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/widgets/small_widgets.h"
#include "forms/fields/notifier_pages.h"
#include "forms/tests/fields_support.h"
#include "foundation/components/component_saver.h"
#include "platform/format.h"
#include "runtime/cell_streams.h"
#include "runtime/core/app_signals.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/tests/app_routing.h"

namespace qx {
namespace {

using fields_test::TOtherPart;
using fields_test::TTestField;
using fields_test::TTestPart;

// A kind for float values that may stand only in a parent of TTestField.
class TNumberField : public TEditableDataFieldCustom {
  QX_CLASS(TNumberField, TEditableDataFieldCustom)

public:
  explicit TNumberField(TComponent* owner) : TEditableDataFieldCustom(owner) {}
  // Takes strings as TTestField does, and floats, which TTestField refuses. A string therefore has
  // two candidate kinds and a float only this one, and the table of applicable kinds relies on
  // that.
  static bool AcceptsValue(TClass, const TFieldValueInfo& info) {
    return info.AtomClass == TAtomFloat::Class() || info.AtomClass == TAtomString::Class();
  }
  // The cast also yields nil for a nil parent, so the kind refuses to stand without a parent.
  static bool CanPlaceIn(TClass, TCustomScenarioEntity* parent) { return dynamic_cast<TTestField*>(parent) != nullptr; }
  // Lower than TTestField's 2, and the expected lists put this kind first.
  static int32_t GetPlacePriority(TClass) { return 1; }
};

// Keeps the parentless entities a test makes in roots_ and frees them before the session of the
// base fixture ends. A test may stop at a failed ASSERT and still leave nothing behind.
class DataFieldTest : public fields_test::FieldsFixture {
protected:
  void TearDown() override {
    FreeRoots();
    // The hooks are global and the label test installs lambdas over its own local vectors, so
    // empty hooks are put back before another test runs.
    SetLinkedLabelHooks({});
    FieldsFixture::TearDown();
  }
  // Clearing the list makes a second call harmless. EditChainTest::TearDown depends on that: it
  // frees the forms early and then runs this fixture's TearDown, which calls this again.
  void FreeRoots() {
    for (TCustomScenarioEntity* root : roots_) TCustomScenarioEntity::FreeEntity(root);
    roots_.clear();
  }
  // Only parentless fields belong here. A field made with MakeField(form) is not listed, since it
  // hangs under a form that is.
  TTestField* Root() {
    TTestField* root = MakeField();
    roots_.push_back(root);
    return root;
  }
  // The part gets no owner component because the unique_ptr, and later the field that takes it,
  // owns it.
  static std::unique_ptr<TTestPart> NewPart() { return std::make_unique<TTestPart>(nullptr); }
  // The names of the named values the field stores beyond the inherited ones.
  static std::string StoredNames(TObjMaker& maker) {
    // Joins the names found in a fixed order with single spaces, so a case compares one string: a
    // part without a notice gives "DataPartClass DataPart", and nothing stored gives "".
    std::string names;
    for (const char* name : {"DataPartClass", "DataPart", "ValueChangeNotifier"})
      if (TComponentSaver::ReadNamedValue(maker, name) != nullptr) names += std::string(names.empty() ? "" : " ") + name;
    return names;
  }

  std::vector<TCustomScenarioEntity*> roots_;
};

TEST_F(DataFieldTest, AFieldStoresItsValueSourceAndANotifierOnlyWhenThereIsSomething) {
  struct TCase {
    const char* name;
    bool with_part;
    bool with_notice;
    const char* stored;
  };
  // The first case sets a notice but no part, which shows that a notifier alone is not stored. The
  // second has a part and an untouched notifier, which is left out.
  const TCase cases[] = {
      {"no value source: none of the three", false, true, ""},
      {"an empty notifier is left out", true, false, "DataPartClass DataPart"},
      {"all three", true, true, "DataPartClass DataPart ValueChangeNotifier"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTestField* field = Root();
    if (c.with_part) {
      // A class other than the usual TTestPart and a non-default edit mode: the loaded part can
      // match only if both its class and its own settings came from the maker.
      auto part = std::make_unique<TOtherPart>(nullptr);
      part->SetEditMode(dpemAlwaysOff);
      field->SetDataPart(std::move(part));
    }
    if (c.with_notice) field->Notifier().After = {4, "Готово", "# сохранено"};
    field->SetForceUpdateAfterEdit(true);
    TObjMaker maker = TObjMaker::CreateNew();
    // The two save calls write into one maker, and the load below reads it back with the matching
    // two calls in the same order.
    TComponentSaver::SaveTo(*field, maker);
    field->SaveToMaker(maker);
    EXPECT_EQ(StoredNames(maker), c.stored);

    TTestField* loaded = Root();
    TComponentSaver::LoadFrom(*loaded, maker);
    loaded->LoadFromMaker(maker);
    EXPECT_TRUE(loaded->ForceUpdateAfterEdit());
    // Without a part the checks below have nothing to look at, so the case ends here after making
    // sure that the notice set before saving did not come back.
    if (!c.with_part) {
      EXPECT_EQ(loaded->DataPart(), nullptr);
      EXPECT_TRUE(loaded->Notifier().IsEmpty());
      continue;
    }
    ASSERT_NE(loaded->DataPart(), nullptr);
    EXPECT_EQ(loaded->DataPart()->ClassType(), TOtherPart::StaticClass());
    EXPECT_EQ(loaded->DataPart()->EditMode(), dpemAlwaysOff);
    EXPECT_EQ(loaded->DataPart()->OwnerField, loaded);
    // LoadFromMaker leaves the part in its loading state. AfterLoad, which this test does not
    // call, is what ends it.
    EXPECT_TRUE(loaded->DataPart()->Loading);
    EXPECT_EQ(loaded->Notifier().After.Text, c.with_notice ? "# сохранено" : "");
  }
}

TEST_F(DataFieldTest, WithoutAValueSourceClassTheStoredValueSourceAndNotifierAreIgnored) {
  TTestField* field = Root();
  field->SetDataPart(NewPart());
  field->Notifier().Before = {7, "Вопрос", "Продолжить?"};
  TObjMaker maker = TObjMaker::CreateNew();
  field->SaveToMaker(maker);
  // DataPart and ValueChangeNotifier stay in the maker. Only the class name goes, and the load
  // must then skip both of the others.
  TComponentSaver::RemoveNamedValue(maker, "DataPartClass");
  TTestField* loaded = Root();
  loaded->LoadFromMaker(maker);
  EXPECT_EQ(loaded->DataPart(), nullptr);
  EXPECT_TRUE(loaded->Notifier().IsEmpty());

  // An unknown class is the registry's error.
  TComponentSaver::WriteNamedValue(maker, "DataPartClass", StrCell("TDPGone"));
  // Root() lists the new field in roots_ before LoadFromMaker throws, so the field is still freed
  // in TearDown.
  try {
    Root()->LoadFromMaker(maker);
    ADD_FAILURE() << "loaded an unknown value source";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Класс \"TDPGone\" не зарегистрирован");
  }
}

TEST_F(DataFieldTest, ALoadingFieldIgnoresStateChangesUntilItsLoadEnds) {
  TTestField* field = Root();
  TObjMaker maker = TObjMaker::CreateNew();
  field->SetDataPart(NewPart());
  field->SaveToMaker(maker);

  TTestField* loaded = Root();
  // The loading state is set by hand here, standing in for what a load of a whole entity tree does
  // around its entities.
  loaded->SetState(loaded->State() | StLoading);
  loaded->LoadFromMaker(maker);
  TTestPart* part = loaded->Part();
  ASSERT_NE(part, nullptr);
  // Counts are compared with this starting value because wiring and loading the part may already
  // have updated the state.
  const int updates = loaded->StateUpdates;
  part->DoStateChanged();
  EXPECT_EQ(loaded->StateUpdates, updates);
  // The field's own loading bit is cleared first and AfterLoad follows. That call drops the part's
  // Loading flag and initializes the part exactly once, after which state changes reach the field.
  loaded->SetState(loaded->State() & ~StLoading);
  loaded->AfterLoad();
  EXPECT_FALSE(part->Loading);
  EXPECT_EQ(part->Initializations, 1);
  part->DoStateChanged();
  EXPECT_EQ(loaded->StateUpdates, updates + 1);
}

TEST_F(DataFieldTest, TheValueSourceIsWiredToTheField) {
  TTestField* field = Root();
  std::unique_ptr<TTestPart> owned = NewPart();
  // The raw pointer is kept because SetDataPart takes the unique_ptr, and the part is still needed
  // to fire its notifications.
  TTestPart* part = owned.get();
  field->SetDataPart(std::move(owned));
  EXPECT_EQ(part->Session, session_.get());
  part->DoChanged();
  EXPECT_EQ(field->Shows, 1);
  // The request reaches the field as an edit with reason 1, which is told apart from reason 2 of a
  // move along the edit chain.
  part->RequestEdit();
  EXPECT_EQ(field->Edits, 1);
  EXPECT_EQ(field->EditReason, 1);
  TFieldValueInfo info;
  info.AtomClass = TAtomFloat::Class();
  // The wired part refuses a float and accepts a string, in line with the kind of the field it
  // stands in.
  EXPECT_FALSE(part->AcceptsValue(info));
  info.AtomClass = TAtomString::Class();
  EXPECT_TRUE(part->AcceptsValue(info));

  // The same value source again: nothing happens.
  const int detaches = field->Detaches;
  // This second unique_ptr holds a pointer the field already owns. The setter has to recognise it
  // and let go of the argument without deleting it, or the field would be left with a freed part.
  field->SetDataPart(std::unique_ptr<TCustomDataPart>(part));
  EXPECT_EQ(field->Detaches, detaches);
  EXPECT_EQ(field->DataPart(), part);
  // A new one on an active field: the old one detached and freed, the new one activated.
  field->Activate();
  std::unique_ptr<TTestPart> next = NewPart();
  TTestPart* next_part = next.get();
  field->SetDataPart(std::move(next));
  // From here on the variable part points to a freed object, so the rest of the test uses
  // next_part only.
  EXPECT_EQ(field->Detaches, detaches + 1);
  EXPECT_EQ(next_part->Activations, 1);
  // Not editable: no editing begins.
  next_part->SetEditMode(dpemAlwaysOff);
  EXPECT_FALSE(field->IsEditable());
  // The count stays at the 1 left by RequestEdit above, so the refused call did not reach the
  // field's editing at all.
  field->BeginEditing(2);
  EXPECT_EQ(field->Edits, 1);
}

TEST_F(DataFieldTest, CaptionAndHintComeFromTheValueSource) {
  TTestField* field = Root();
  std::string text;
  field->GetCaption(text);
  EXPECT_EQ(text, "Поле ввода/вывода");
  field->SetDataPart(NewPart());
  field->GetCaption(text);
  EXPECT_EQ(text, "Адрес");
  field->GetDesignHint(text);
  // The hint has two lines parted by a carriage return: the field's class, then the class of the
  // value source.
  EXPECT_EQ(text, "« TTestField »\rПолучатель: TTestPart");
  std::vector<TClass> pages;
  field->ListPropPanels(pages);
  // The order counts too: the field's general page comes before the notification page.
  EXPECT_EQ(pages, (std::vector<TClass>{TDataFieldPropPanel::StaticClass(), TDataFieldNotifyPropPanel::StaticClass()}));
}

TEST_F(DataFieldTest, ApplicableKindsAreThoseThatAcceptTheValueAndFitTheParent) {
  RegisterEditableFieldClass<TNumberField>();
  TTestField* parent = Root();
  // A plain scenario entity is no TTestField, so TNumberField::CanPlaceIn refuses it. It is listed
  // in roots_ to be freed with the others.
  TScenarioEntity* other_parent = static_cast<TScenarioEntity*>(
      TCustomScenarioEntity::CreateEntity(TScenarioEntity::StaticClass(), nullptr));
  roots_.push_back(other_parent);
  struct TCase {
    TAtomClass value;
    TCustomScenarioEntity* parent;
    std::vector<TClass> kinds;
  };
  // Both conditions must hold. For a float under other_parent, TNumberField takes the value but
  // not the place and TTestField takes the place but not the value, so the list is empty. A string
  // under parent passes both kinds, with priority 1 before 2.
  const TCase cases[] = {
      {TAtomString::Class(), parent, {TNumberField::StaticClass(), TTestField::StaticClass()}},
      {TAtomString::Class(), other_parent, {TTestField::StaticClass()}},
      {TAtomFloat::Class(), parent, {TNumberField::StaticClass()}},
      {TAtomFloat::Class(), other_parent, {}},
  };
  for (const TCase& c : cases) {
    TFieldValueInfo info;
    info.AtomClass = c.value;
    EXPECT_EQ(*TEditableDataFieldCustom::ListApplicableFieldKinds(info, c.parent), c.kinds);
  }
  EXPECT_EQ(TEditableDataFieldCustom::PlacePriorityOf(TNumberField::StaticClass()), 1);
  EXPECT_EQ(TEditableDataFieldCustom::PlacePriorityOf(TTestField::StaticClass()), 2);
  std::string caption;
  // TNumberField declares no caption of its own and is shown under its class name.
  TEditableDataFieldCustom::FieldKindCaptionOf(TNumberField::StaticClass(), caption);
  EXPECT_EQ(caption, "TNumberField");
}

TEST_F(DataFieldTest, TheLinkedLabelIsMadeOnceAndFollowsTheCaption) {
  std::vector<std::string> made, texts;
  // The first hook stands for making a label and records text and position as one string, such as
  // "Адрес@0". The second records the texts sent to an existing label. Neither makes an entity, so
  // the test links its own label further down.
  SetLinkedLabelHooks({[&](TScenarioEntity&, const std::string& text, int32_t position) {
                         made.push_back(text + "@" + std::to_string(position));
                       },
                       [&](TCustomScenarioEntity&, const std::string& text) { texts.push_back(text); }});
  TTestField* form = Root();
  TTestField* field = MakeField(form);
  // While the field is loading, the request for a label is ignored. The list checked below
  // therefore holds one entry, from the second call, and not two.
  field->SetState(field->State() | StLoading);
  field->CreateLinkedLabel(1);
  field->SetState(field->State() & ~StLoading);
  field->CreateLinkedLabel(1);
  EXPECT_EQ(made, std::vector<std::string>{"Поле ввода/вывода@1"});
  // The decorations' label follows the field.
  TTestField* label = MakeField(form);
  label->Link().LinkTo(field);
  // The field must have its master ID before the label can take the same number as its slave ID.
  field->Link().EnsureMasterID();
  label->Link().SetSlaveID(field->Link().MasterID());
  // The field now has a linked label, so asking again, even for another position, makes no second
  // one.
  field->CreateLinkedLabel(0);
  EXPECT_EQ(made.size(), 1u);
  // Setting the part changes the caption from the default text to the part's "Адрес", and that one
  // change is passed to the label once.
  field->SetDataPart(NewPart());
  EXPECT_EQ(texts, std::vector<std::string>{"Адрес"});
}

TEST_F(DataFieldTest, AFieldInAnEntityTreeComesBackWithItsValueSourceReadyAndItsNotifier) {
  TTestField* form = Root();
  TTestField* field = MakeField(form);
  auto part = std::make_unique<TTestPart>(nullptr);
  // The template and the selected "Select" action differ from a fresh part. "Clear" stays
  // unselected, so a load that simply selected everything would be noticed.
  part->SetTemplate("999");
  part->Action("Select")->SetSelected(true);
  field->SetDataPart(std::move(part));
  field->Notifier().Before = {8, "Изменение", "Изменить #?"};
  TObjMaker maker = TObjMaker::CreateNew();
  session_->SaveEntityTree(maker, form, 0);

  // Starts as true so that the later check passes only if LoadEntityTree itself reports success.
  bool failed = true;
  TCustomScenarioEntity* loaded_form = session_->LoadEntityTree(maker, nullptr, failed, 0, nullptr, nullptr);
  ASSERT_NE(loaded_form, nullptr);
  // Listed only after the nil check, and before the other checks, so the loaded tree is freed even
  // if one of them ends the test.
  roots_.push_back(loaded_form);
  EXPECT_FALSE(failed);
  ASSERT_EQ(loaded_form->GetChildCount(), 1);
  auto* loaded = dynamic_cast<TTestField*>(loaded_form->GetChild(0));
  ASSERT_NE(loaded, nullptr);
  TTestPart* loaded_part = loaded->Part();
  ASSERT_NE(loaded_part, nullptr);
  // No AfterLoad is called here: the tree load itself has to end the loading state and initialize
  // the part once.
  EXPECT_FALSE(loaded_part->Loading);
  EXPECT_EQ(loaded_part->Initializations, 1);
  EXPECT_EQ(loaded_part->Template(), "999");
  EXPECT_TRUE(loaded_part->Action("Select")->Selected());
  EXPECT_FALSE(loaded_part->Action("Clear")->Selected());
  EXPECT_EQ(loaded->Notifier().Before.Text, "Изменить #?");
  // The tree's visuals exist: the value source was told.
  EXPECT_EQ(loaded_part->Activations, 1);
}

TEST_F(DataFieldTest, TheFieldsPagesEditItsFlagAndItsNotifier) {
  TTestField* field = Root();
  field->Notifier().After = {2, "Внимание", "#"};
  TDataFieldPropPanel page(nullptr);
  EXPECT_EQ(page.Caption, "Свойства поля ввода/вывода");
  // The page works in steps: it gets its entity, loads the values into its controls, is edited,
  // and writes to the field only in ApplyChanges.
  page.SetEntity(field);
  page.LoadValues();
  EXPECT_FALSE(page.ForceUpdateBox()->Checked());
  page.ForceUpdateBox()->SetChecked(true);
  page.ApplyChanges();
  EXPECT_TRUE(field->ForceUpdateAfterEdit());

  TDataFieldNotifyPropPanel notify(nullptr);
  EXPECT_EQ(notify.Caption, "Настройка оповещения пользователя");
  EXPECT_EQ(notify.ImageName, "bell");
  notify.SetEntity(field);
  notify.LoadValues();
  EXPECT_EQ(notify.NotifierPage()->AfterPage()->CaptionEdit()->Text()->Text(), "Внимание");
  notify.NotifierPage()->AfterPage()->CaptionEdit()->SetTextSilently("Готово");
  notify.ApplyChanges();
  EXPECT_EQ(field->Notifier().After.Caption, "Готово");
  // Only the caption was edited. The kind set at the start must survive, so applying the page may
  // not reset what the user left alone.
  EXPECT_EQ(field->Notifier().After.Kind, 2);
}

// --- the edit chain against recording server halves ---

// The server halves of a local start: every command a slot receives is recorded as
// "<slot>:<command>"; group calls get empty pages.
class TRecordingServer : public TObject {
public:
  explicit TRecordingServer(TCustomTransport& transport) : transport_(transport) {
    transport_.RegisterHandler("SrvDSGroup", MessageHandler<&TRecordingServer::Group>(this));
  }
  // The handlers are bound to this object, so each slot's handler and the group's are removed
  // here. The transport must therefore outlive the recorder.
  ~TRecordingServer() override {
    for (int32_t slot : slots_) transport_.UnregisterHandler(Format("TSrvDataSource%d", slot));
    transport_.UnregisterHandler("SrvDSGroup");
  }
  void Group(int32_t command, TObjMaker& params, TObjMaker* reply) {
    // A source announces its slot number in the first parameter. Slot 2, for example, gets a
    // handler named "TSrvDataSource2" and is remembered for the destructor.
    if (command == dgcCreate) {
      const int32_t slot = params.GetInt(1);
      slots_.push_back(slot);
      transport_.RegisterHandler(Format("TSrvDataSource%d", slot), MessageHandler<&TRecordingServer::Half>(this));
      return;
    }
    // Other group commands, and page requests that expect no reply, are passed over without an
    // entry in the log.
    if (command != dgcPages || reply == nullptr) return;
    TCellWriteStream stream;
    // The slot numbers lie one level down in the parameters, so Count and GetInt below work on
    // that level.
    TMakerLevel slots(params, 1);
    // One entry per call, not per slot: a request for slots 1 and 2 is logged as "102 1 2", which
    // lets a test tell one joint refresh from two separate ones.
    std::string call = "102";
    for (int32_t i = 1; i <= params.Count(0); ++i) call += " " + std::to_string(params.GetInt(i));
    Log.push_back(call);
    // Each slot number is followed by its page in the same order as requested. A page has one row
    // with one entry, enough for the source to have an object, and a number one higher than the
    // page before, whatever the slot.
    for (int32_t i = 1; i <= params.Count(0); ++i) {
      TDSSelection page;
      page.Seq = ++seq_;
      page.RowCount = 1;
      page.SetRowEntryCount(1);
      page.ModifyMode = modify_mode_;
      stream.WriteInt(params.GetInt(i));
      page.WritePage(stream);
    }
    // The stream's cell is released into the reply, which holds it from then on.
    reply->PutCell(1, stream.ToCell().release());
  }
  void Half(int32_t command, TObjMaker& params, TObjMaker*) {
    // The entry is the command number alone, without the slot, so tests count begun and ended
    // modifications over all sources together.
    Log.push_back(std::to_string(command));
    // The pages follow the modification as a server's do.
    if (command == dscBeginModify) modify_mode_ = static_cast<uint8_t>(params.GetInt(1));
    if (command == dscEndModify) modify_mode_ = 0;
  }

  std::vector<std::string> Log;

private:
  TCustomTransport& transport_;
  std::vector<int32_t> slots_;
  int32_t seq_ = 0;
  // One mode for all slots: after a begin on one source the pages of every source carry it until
  // the next end.
  uint8_t modify_mode_ = 0;
};

class EditChainTest : public DataFieldTest {
protected:
  void SetUp() override {
    DataFieldTest::SetUp();
    // The local start's routing makes the hub of its own and listens to it: the units' hub goes
    // first, so that its end does not unhook the new one.
    AppSignalsFinalize();
    // The recorder registers its handlers with the Core of the local start, so that is made first.
    // The session's group is then switched to the same transport.
    local_ = std::make_unique<test::TLocalStart>();
    server_ = std::make_unique<TRecordingServer>(local_->Core);
    // The session's own group, which the fields refresh through.
    group_ = session_->GetDSGroup();
    group_->SetTransport(&local_->Core);
  }
  void TearDown() override {
    // The settings records' posts reach the server side while it is still there; the forms go
    // before the sources in their directories.
    Application->ProcessMessages();
    // The order matters: forms go while their sources live, sources while the transport is set,
    // and the recorder removes its handlers while Core still exists. The signals hub given up in
    // SetUp is made again before the base TearDown needs it.
    FreeRoots();
    sources_.clear();
    group_->SetTransport(nullptr);
    server_.reset();
    local_.reset();
    AppSignalsInitialize();
    DataFieldTest::TearDown();
  }
  // A client source in the form's directory slot, modifying or not, with its auto-apply mode.
  TClDataSource* AddSource(TCustomScenarioEntity* form, bool modifying, TAutoApplyMode mode) {
    // The group creates the source but sources_ owns it. The form's directory below gets only the
    // pointer.
    sources_.emplace_back(group_->AddSource());
    TClDataSource* source = sources_.back().get();
    source->SetLoopBack(&local_->LoopBack);
    // Directory slots count from 1, so the first source added to an empty directory goes to slot
    // 1.
    form->Directory()->Put(form->Directory()->Count() + 1, source);
    // The mode is set directly and not through a begin command, so a source can count as modifying
    // without anything in the recorder's log.
    source->ModifyMode = modifying ? 1 : 0;
    source->AutoApplyMode = mode;
    return source;
  }
  // With modifiable false the field is still an edit stop with a part. That flag is the only
  // difference the chain can go by when it passes the field over.
  TTestField* EditableField(TCustomScenarioEntity* form, bool modifiable = true) {
    TTestField* field = MakeField(form);
    field->SetDataPart(NewPart());
    field->Part()->Modifiable = modifiable;
    field->SetEditStop(true);
    return field;
  }

  std::unique_ptr<test::TLocalStart> local_;
  std::unique_ptr<TRecordingServer> server_;
  TDSClGroup* group_ = nullptr;
  std::vector<std::unique_ptr<TClDataSource>> sources_;
};

TEST_F(EditChainTest, AfterTheLastFieldExactlyTheAutoApplyingModificationsAreApplied) {
  TTestField* form = Root();
  form->SetDirectory(std::make_unique<TDSDirectory>());
  TTestField* first = EditableField(form);
  TTestField* passed_over = EditableField(form, false);
  TTestField* last = EditableField(form);
  // A modification is applied only if it is open and its mode is not aamOff. The last slot repeats
  // the first, which shows that the walk goes on past the two slots that are left alone.
  const struct {
    bool modifying;
    TAutoApplyMode mode;
    bool applied;
  } slots[] = {{true, aamApply, true},   {true, aamApplyAndClose, true}, {true, aamOff, false},
               {false, aamApply, false}, {true, aamApply, true}};
  std::vector<TClDataSource*> sources;
  for (const auto& s : slots) sources.push_back(AddSource(form, s.modifying, s.mode));
  server_->Log.clear();

  // From the first field editing moves past the field that cannot change to the last one.
  first->EditNext();
  EXPECT_EQ(passed_over->Edits, 0);
  EXPECT_EQ(last->Edits, 1);
  EXPECT_EQ(last->EditReason, 2);
  EXPECT_TRUE(server_->Log.empty());
  // As long as another field follows, moving on applies nothing.
  for (size_t i = 0; i < sources.size(); ++i) EXPECT_TRUE(sources[i]->IsModifying() == slots[i].modifying) << i;

  last->EditNext();
  for (size_t i = 0; i < sources.size(); ++i)
    EXPECT_EQ(sources[i]->IsModifying(), slots[i].modifying && !slots[i].applied) << i;
  // One end command each for slots 1, 2 and 5. Slot 3 keeps its modification open and slot 4 had
  // none to end.
  EXPECT_EQ(std::count(server_->Log.begin(), server_->Log.end(), std::to_string(dscEndModify)), 3);
}

TEST_F(EditChainTest, WithoutAutoModifyTheLastFieldAppliesNothing) {
  TTestField* form = Root();
  form->SetDirectory(std::make_unique<TDSDirectory>());
  TTestField* last = EditableField(form);
  // The source would apply itself by its mode, so this switch on the last field's part is all that
  // holds it back.
  last->Part()->AutoModify = false;
  TClDataSource* source = AddSource(form, true, aamApply);
  server_->Log.clear();
  last->EditNext();
  EXPECT_TRUE(source->IsModifying());
  EXPECT_TRUE(server_->Log.empty());
}


TEST_F(EditChainTest, EditingOpensAModificationAndARefreshMeanwhileCannotOverwriteTheAppliedValue) {
  session_->SetDesignMode(false);
  TTestField* form = Root();
  form->SetDirectory(std::make_unique<TDSDirectory>());
  TClDataSource* source = AddSource(form, false, aamOff);
  // The recorder answers with a page of one row. Without an object in the source there would be
  // nothing to open a modification on.
  source->Refresh();
  ASSERT_TRUE(source->HasObjects());
  TTestField* field = EditableField(form);
  field->SetDataSource(source);
  TTestPart* part = field->Part();
  ASSERT_EQ(part->DataSource(), source);
  server_->Log.clear();

  field->BeginEditing(1);
  EXPECT_TRUE(source->IsModifying());
  EXPECT_EQ(std::count(server_->Log.begin(), server_->Log.end(), std::to_string(dscBeginModify)), 1);
  EXPECT_EQ(field->Edits, 1);
  // Ends the modification opened by BeginEditing, so that SetText below has to open one again. The
  // page that comes with it is what triggers the re-read.
  source->EndModify(false, false);

  // A kind that re-reads on every new page (as one following its source does) while the value is
  // being applied: the applied value stays.
  struct TRereader : TObject {
    TTestPart* part;
    void Heard(TObject*, intptr_t) { part->GetValue(); }
  } rereader;
  rereader.part = part;
  source->OnSelectionChanged().Connect(SignalMethod<&TRereader::Heard>(&rereader));
  // The re-read would bring this text. If it replaced the value being applied, the last check
  // would find it in place of "новое".
  part->ServerText = "с сервера";
  const int refreshes_before = part->Refreshes;
  part->SetText("новое");
  // rereader is a local object, so it is disconnected before it goes out of scope and the source
  // can signal it no more.
  source->OnSelectionChanged().DisconnectObject(&rereader);
  EXPECT_TRUE(source->IsModifying());
  EXPECT_EQ(part->Refreshes, refreshes_before + 1);  // the re-read ran, on a value of its own
  ASSERT_NE(part->Value(), nullptr);
  EXPECT_EQ(part->Value()->GetText(), "новое");
}


TEST_F(EditChainTest, AForcedUpdateRefreshesEverySourceOfTheFormInOneCall) {
  session_->SetDesignMode(false);
  TTestField* form = Root();
  form->SetDirectory(std::make_unique<TDSDirectory>());
  AddSource(form, false, aamOff);
  AddSource(form, false, aamOff);
  TTestField* field = EditableField(form);
  struct TCase {
    bool forced;
    std::vector<std::string> calls;
  };
  // The field has no data source of its own here. The forced update still covers both slots of the
  // form's directory, in one call.
  const TCase cases[] = {{false, {}}, {true, {"102 1 2"}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.forced);
    field->SetForceUpdateAfterEdit(c.forced);
    server_->Log.clear();
    // The second round sets the same text again, and the forced refresh still has to happen.
    field->Part()->SetText("значение");
    EXPECT_EQ(server_->Log, c.calls);
  }
}

TEST_F(EditChainTest, AValueSourceForgetsADataSourceThatGoesFirst) {
  TTestField* form = Root();
  form->SetDirectory(std::make_unique<TDSDirectory>());
  TClDataSource* source = AddSource(form, false, aamOff);
  TTestField* field = EditableField(form);
  field->SetDataSource(source);
  ASSERT_EQ(field->Part()->DataSource(), source);
  // The directory holds pointers to the sources, so it goes first. Destroying the source after it
  // must clear the part's pointer to it.
  form->SetDirectory(nullptr);
  sources_.clear();
  EXPECT_EQ(field->Part()->DataSource(), nullptr);
  field->Part()->Modifiable = true;
  field->BeginEditing(1);  // no source to open a modification on
  EXPECT_EQ(field->Edits, 1);
}

}  // namespace
}  // namespace qx
