// The data-source properties dialog over sources of goods and firms: its pages, the sortings it
// offers and writes back, the filter key, the attribute options, the links it shows, adds and
// deletes, and what Ok writes.
#include "formdesigner/placing/ds_props_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/actions.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "formdesigner/placing/ds_dialogs.h"
#include "formdesigner/script/var_list_panel.h"
#include "formdesigner/tests/ds_dialog_fixture.h"
#include "forms/fields/formula_text_panel.h"
#include "metaedit/persist/entity_captions.h"
#include "platform/ui/canvas.h"
#include "runtime/datasource/ds_columns.h"

namespace qx::test {
namespace {

using Names = std::vector<std::string>;

// The order matters beyond the captions: the picture test addresses pages by position, with the
// object list at index 2 and the links at index 4.
const Names kPages = {"Основные", "Дополнительные", "Список объектов", "Доп. настройка атрибутов",
                      "Зависимости", "Список переменных", "Фильтр"};

// Two list sources stand in one directory, firm_ at index 1 and goods_ at 2, and a test opens the
// dialog on one of them. Because goods_ lives through a whole test, loops over cases reset its
// settings before opening again.
class DSPropsDialogTest : public DSDialogFixture {
protected:
  void SetUp() override {
    DSDialogFixture::SetUp();
    // The hooks are one shared set that tests overwrite with lambdas capturing their locals by
    // reference. Putting the saved set back in TearDown keeps such a lambda from being called by a
    // later test.
    saved_hooks_ = DSPropsDialogHooks();
    firm_ = NewSource("Фирмы", "Фирма", true);
    goods_ = NewSource("Товары", "Товар", true);
    firm_->SetDirectoryIndex(1);
    firm_->SetDirectory(&directory_);
    goods_->SetDirectoryIndex(2);
    goods_->SetDirectory(&directory_);
  }
  void TearDown() override {
    // The dialog goes first because it holds a pointer to its source. The sources follow while the
    // directory they were attached to still exists, and the base fixture is torn down last.
    dialog_.reset();
    DSPropsDialogHooks() = saved_hooks_;
    owned_.clear();
    DSDialogFixture::TearDown();
  }
  // The dialog on the source, shown as the caller shows it.
  TDSPropsDialog* Open(TClDataSource* source) {
    // Opening again destroys the previous dialog, so a pointer returned earlier, or a handler such
    // as ChooseAttr set on it, is gone.
    dialog_.reset();
    {
      TLayoutScope scope;
      dialog_.reset(new TDSPropsDialog(nullptr));
    }
    dialog_->SetParent(app_->GetMainPanel());
    dialog_->SetBounds(20, 20, 640, 440);
    // The source is assigned before BeforeShow, which fills the pages from it. Tests read the
    // controls right after this call, without Show.
    dialog_->Source = source;
    dialog_->BeforeShow();
    return dialog_.get();
  }
  Names VisiblePages() {
    Names names;
    // Page visibility is read from the items of the page tree, so a page that exists but is hidden
    // does not count.
    for (TQXCustomTreeItem* item : std::vector<TQXCustomTreeItem*>(dialog_->PageControl()->Tree()->AllItems()))
      if (item->GetVisible()) names.push_back(static_cast<TQXTreeItem*>(item)->Caption());
    return names;
  }
  // "attr" for a not allowed sorting entry, "attr+" for an allowed one, in entry order.
  static Names Entries(const TDSSortingProps& sorting) {
    Names names;
    for (int i = 0; i < sorting.AttrCount(); ++i) {
      TDSAttrProp* prop = sorting.Attr(i);
      names.push_back(GetEntityCaption(prop->AttrAddr.get()) + (prop->Allowed() ? "+" : ""));
    }
    return names;
  }
  static std::string AddrText(const TOMAttrAddr* addr) { return addr != nullptr ? GetEntityCaption(addr) : "<none>"; }

  TDSArray directory_;
  TClDataSource* firm_ = nullptr;
  TClDataSource* goods_ = nullptr;
  std::unique_ptr<TDSPropsDialog> dialog_;
  TDSPropsDialogHooks saved_hooks_;
};

TEST_F(DSPropsDialogTest, SevenPagesInOrderAndTheObjectListOnlyForAList) {
  struct Case {
    bool is_list;
    Names pages;
  } cases[] = {
      {true, kPages},
      {false, {"Основные", "Дополнительные", "Доп. настройка атрибутов", "Зависимости", "Список переменных", "Фильтр"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.is_list ? "list" : "object");
    // The kind is set before opening, as the pages are chosen from the source's state at that
    // moment.
    goods_->SetIsList(c.is_list);
    Open(goods_);
    EXPECT_EQ(VisiblePages(), c.pages);
    EXPECT_EQ(dialog_->GetCaptionContainer()->Text(), "Свойства источника данных");
    EXPECT_EQ(dialog_->VarsPage()->Mode, kVarModeLocal);
    EXPECT_FALSE(dialog_->VarsPage()->CreateGlobalAction()->Visible());
    EXPECT_TRUE(dialog_->VarsPage()->AddGlobalAction()->Visible());
    // This compares pointers: the page works on the source's own variable list, while sortings and
    // attribute options are edited in a copy until Ok.
    EXPECT_EQ(dialog_->VarsPage()->VarList, goods_->Vars());
  }
}

TEST_F(DSPropsDialogTest, OkWritesBackTheSortingsOfAListWithAnEntryForEveryEligibleAttribute) {
  // For the list, the entry already present stays in front and the missing one is appended, giving
  // Цена+ then Имя. For the object source nothing is appended, so its single entry survives alone.
  struct Case {
    const char* what;
    bool is_list;
    Names entries;  // after Ok
  } cases[] = {
      // The flag (logic), the firm (a relation end) and the system attributes are not sortings.
      {"a list: the missing entry made, not allowed; the allowed one kept", true, {"Цена+", "Имя"}},
      {"an object source: written back unchanged", false, {"Цена+"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    goods_->SetIsList(c.is_list);
    // The previous case's Ok left entries on the same source; without clearing, the second case
    // would start with Имя already there.
    goods_->SortingProps().Clear();
    goods_->SortingProps().FindOrAdd(*AttrAddr("Товар", "Цена"))->SetAllowed(true);
    goods_->SortingProps().SetDefaultSortAttr(AttrAddr("Товар", "Цена"));
    goods_->SortingProps().SetAllowDynamic(false);
    Open(goods_);
    ASSERT_TRUE(dialog_->Apply());
    EXPECT_EQ(Entries(goods_->SortingProps()), c.entries);
    EXPECT_EQ(AddrText(goods_->SortingProps().DefaultSortAttr()), "Цена");
    EXPECT_FALSE(goods_->SortingProps().AllowDynamic());
  }
  // The dialog still open here is that of the last case, the object source.
  EXPECT_EQ(Column(dialog_->SortTree(), 1), Names{}) << "an object source offers no sortings";
  // The source now holds just the entry Цена+ left by the object case. The tree still offers Имя,
  // and first, so its rows come from the class and not from the stored entries.
  goods_->SetIsList(true);
  Open(goods_);
  EXPECT_EQ(Column(dialog_->SortTree(), 1), (Names{"Имя", "Цена"})) << "in the class's attribute order";
}

TEST_F(DSPropsDialogTest, TheSortingCommandsChangeTheEditedCopyOnly) {
  // Commands are letters run in order, so TT takes the entry of Имя from not allowed to allowed
  // and back. In every case Ok writes both attributes, because the source starts with no entries
  // and the dialog makes the missing ones.
  struct Case {
    const char* what;
    const char* preset_default;  // "" none
    const char* selected;        // "" nothing selected
    const char* commands;        // S set default, R reset default, T toggle allowed
    const char* default_after;
    Names entries_after;
  } cases[] = {
      {"set on the price", "", "Цена", "S", "Цена", {"Имя", "Цена"}},
      {"reset with nothing selected", "Имя", "", "R", "<none>", {"Имя", "Цена"}},
      {"toggled once", "", "Имя", "T", "<none>", {"Имя+", "Цена"}},
      {"toggled twice", "", "Имя", "TT", "<none>", {"Имя", "Цена"}},
      {"set without a selection does nothing", "Имя", "", "ST", "Имя", {"Имя", "Цена"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    goods_->SortingProps().Clear();
    if (*c.preset_default != 0) goods_->SortingProps().SetDefaultSortAttr(AttrAddr("Товар", c.preset_default));
    Open(goods_);
    if (*c.selected != 0) SelectRow(dialog_->SortTree(), c.selected, 1);
    // Setting and toggling act on the selected row and need one; resetting concerns the whole
    // sorting and stays enabled without a selection.
    EXPECT_EQ(dialog_->SetDefaultSortAction()->Enabled(), *c.selected != 0);
    EXPECT_EQ(dialog_->ToggleAllowedAction()->Enabled(), *c.selected != 0);
    EXPECT_TRUE(dialog_->ResetDefaultSortAction()->Enabled());
    // The methods are called directly, past the enabled state of their actions. In the case ST
    // they therefore have to ignore a missing selection themselves, leaving the default Имя and
    // both entries as they were.
    for (const char* command = c.commands; *command != 0; ++command) {
      if (*command == 'S') dialog_->SetDefaultSorting();
      if (*command == 'R') dialog_->ResetDefaultSorting();
      if (*command == 'T') dialog_->ToggleAllowed();
    }
    EXPECT_EQ(AddrText(goods_->SortingProps().DefaultSortAttr()),
              *c.preset_default != 0 ? c.preset_default : "<none>")
        << "the source is untouched before Ok";
    ASSERT_TRUE(dialog_->Apply());
    EXPECT_EQ(AddrText(goods_->SortingProps().DefaultSortAttr()), c.default_after);
    EXPECT_EQ(Entries(goods_->SortingProps()), c.entries_after);
  }
}

TEST_F(DSPropsDialogTest, TheFilterKeyOffersTheLogicAttributes) {
  // Shown and written are separate columns because they can differ. A key of Цена is not logic and
  // has no item, so the combo shows the unset item, yet Ok keeps Цена; the same item actually
  // chosen, as in the last case, clears the key.
  struct Case {
    const char* what;
    const char* preset;  // "" none
    const char* chosen;  // the item chosen after opening; nil: none
    const char* shown;
    const char* written;
  } cases[] = {
      {"none set: the first item", "", nullptr, "[не задано]", "<none>"},
      {"the flag set", "Есть", nullptr, "Есть", "Есть"},
      {"a non-logic key set: the first item shown", "Цена", nullptr, "[не задано]", "Цена"},
      {"the flag chosen", "", "Есть", "Есть", "Есть"},
      {"cleared", "Есть", "[не задано]", "[не задано]", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    goods_->SortingProps().Clear();
    if (*c.preset != 0) goods_->SortingProps().SetFilterKey(AttrAddr("Товар", c.preset));
    Open(goods_);
    Names items;
    dialog_->FilterKeyCombo()->GetItemsAsStrings(items);
    EXPECT_EQ(items, (Names{"[не задано]", "Есть"}));
    if (c.chosen != nullptr) {
      dialog_->FilterKeyCombo()->SetSelected(dialog_->FilterKeyCombo()->FindItemByText(c.chosen));
      // The change handler is run by hand after the selection, as a user's choice would run it.
      // Cases with no choice skip it, so opening and pressing Ok alone must not alter the key.
      dialog_->FilterKeyCombo()->OnChange(dialog_->FilterKeyCombo());
    }
    EXPECT_EQ(dialog_->FilterKeyCombo()->GetText(), c.shown);
    ASSERT_TRUE(dialog_->Apply());
    EXPECT_EQ(AddrText(goods_->SortingProps().FilterKey()), c.written);
  }
}

TEST_F(DSPropsDialogTest, OkWithoutAClassRaisesAndWritesNothing) {
  TClDataSource* loose = NewSource("Без класса", nullptr, true);
  Open(loose);
  // The name is typed before the failing Ok so that a partial write would show: the class has to
  // be checked before the first field reaches the source.
  dialog_->NameEdit()->Text()->SetText("Новое имя");
  std::string error;
  try {
    dialog_->Apply();
  } catch (const Exception& e) {
    // Without an exception the text stays empty and the comparison below fails, so a silent Apply
    // is caught too.
    error = e.what();
  }
  EXPECT_EQ(error, "Класс не задан");
  EXPECT_EQ(loose->Name(), "Без класса");
  // Chosen in the class field, the class is written.
  dialog_->ChooseClass = [this](TDSPropsDialog&, const TOMTypeAddr* current) {
    EXPECT_EQ(current, nullptr);
    return ClassAddr("Фирма");
  };
  // The dialog that refused is used further, not reopened: the name typed before the error is
  // still in its field and is written once a class is chosen.
  dialog_->ChooseClassOfSource();
  EXPECT_EQ(dialog_->ClassField()->Text()->Text(), "Фирма");
  ASSERT_TRUE(dialog_->Apply());
  EXPECT_EQ(loose->Name(), "Новое имя");
  ASSERT_NE(loose->ClassAddr(), nullptr);
  EXPECT_TRUE(loose->ClassAddr()->Equals(*ClassAddr("Фирма")));
}

TEST_F(DSPropsDialogTest, OkWritesTheSettingsOfEveryPage) {
  // The mode is set before opening so that the combo has a known item to show, different from the
  // one chosen later.
  goods_->AutoApplyMode = aamApply;
  Open(goods_);
  EXPECT_EQ(dialog_->NameEdit()->Text()->Text(), "Товары");
  EXPECT_EQ(dialog_->ClassField()->Text()->Text(), "Товар");
  EXPECT_TRUE(dialog_->ListBox()->Checked());
  EXPECT_TRUE(dialog_->ForceApplyBox()->Checked()) << "a source applies its masters first by default";
  EXPECT_EQ(dialog_->AutoApplyCombo()->GetText(), "Применение");
  dialog_->NameEdit()->Text()->SetText("Склад");
  dialog_->DependModifyBox()->SetChecked(true);
  dialog_->ForceApplyBox()->SetChecked(false);
  // The source turns from a list into an object in the same edit, and the inversion and the
  // dynamic-sorting setting are still expected to be written.
  dialog_->ListBox()->SetChecked(false);
  // Items are picked by their data value, not their position or caption; 2 is expected to arrive
  // on the source as aamApplyAndClose.
  dialog_->AutoApplyCombo()->SelectByData(2);
  dialog_->InvertBox()->SetChecked(true);
  dialog_->AllowDynamicBox()->SetChecked(false);
  // The use flag and the filter text are separate settings, so both are set here and both are
  // checked after Ok.
  dialog_->UseFilterBox()->SetChecked(true);
  dialog_->FilterPanel()->SetText("%{Цена} > 10");
  ASSERT_TRUE(dialog_->Apply());
  EXPECT_EQ(goods_->Name(), "Склад");
  EXPECT_TRUE(goods_->DependModify());
  EXPECT_FALSE(goods_->ForceMasterModifyApply());
  EXPECT_FALSE(goods_->IsList());
  EXPECT_EQ(goods_->AutoApplyMode, aamApplyAndClose);
  EXPECT_TRUE(goods_->DefInvertList);
  EXPECT_FALSE(goods_->SortingProps().AllowDynamic());
  EXPECT_TRUE(goods_->UserFilterUsed());
  EXPECT_EQ(goods_->GetUserFilterText(), "%{Цена} > 10");
}

TEST_F(DSPropsDialogTest, AttributeOptionsAreAddedOnceAndADefaultValueTheTypeRefusesKeepsTheOldOne) {
  Open(goods_);
  // The goods start without options, so no row can be selected and the controls that edit an
  // option have nothing to act on.
  EXPECT_FALSE(dialog_->DefaultValueEdit()->Enabled()) << "no option selected";
  EXPECT_FALSE(dialog_->MustInitBox()->Enabled());
  EXPECT_FALSE(dialog_->DeleteOptionAction()->Enabled());
  // The handler belongs to this dialog object, so it is set after Open. It replaces the attribute
  // chooser and receives the class of the source, from which an attribute is to be picked.
  dialog_->ChooseAttr = [this](TDSPropsDialog&, const TOMTypeAddr& class_addr) {
    EXPECT_TRUE(class_addr.Equals(*ClassAddr("Товар")));
    return AttrAddr("Товар", "Цена");
  };
  // Both calls get the same attribute from the handler; the second must find the existing option
  // rather than add a duplicate. The option is selected afterwards, with no row chosen by the
  // test.
  dialog_->AddOption();
  dialog_->AddOption();
  EXPECT_EQ(Column(dialog_->AttrTree(), 0), Names{"Цена"}) << "an attribute gets one option";
  ASSERT_NE(dialog_->SelectedOption(), nullptr);
  EXPECT_TRUE(dialog_->DefaultValueEdit()->Enabled());
  // The steps build on each other: 12,5 is stored, the refused word must leave it there, and 7
  // then replaces it, showing that a refusal does not block later input.
  struct Step {
    const char* text;
    bool refused;
    const char* kept;
  } steps[] = {
      {"12,5", false, "12,5"},
      {"дорого", true, "12,5"},
      {"7", false, "7"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    bool raised = false;
    try {
      // Setting the text runs the check at once, so the type's exception comes out of this call
      // and not out of Ok.
      dialog_->DefaultValueEdit()->Text()->SetText(s.text);
    } catch (const std::exception&) {
      raised = true;
    }
    EXPECT_EQ(raised, s.refused);
    const TAtomValue* value = dialog_->SelectedOption()->DefaultValue();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetText(), s.kept);
  }
  dialog_->MustInitBox()->SetChecked(true);
  dialog_->NoLinkInitBox()->SetChecked(true);
  EXPECT_TRUE(dialog_->SelectedOption()->MustInit());
  EXPECT_TRUE(dialog_->SelectedOption()->NoLinkInit());
  EXPECT_EQ(goods_->AttrOptions().Count(), 0) << "the source is untouched before Ok";
  ASSERT_TRUE(dialog_->Apply());
  ASSERT_EQ(goods_->AttrOptions().Count(), 1);
  TDSAttrOption* written = goods_->AttrOptions().Find(*AttrAddr("Товар", "Цена"));
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->DefaultValue()->GetText(), "7");
  EXPECT_TRUE(written->MustInit());
  EXPECT_TRUE(written->NoLinkInit());

  // Opened again: the option is shown; deleted, Ok leaves the source without it.
  Open(goods_);
  // No row is selected by the test after reopening: the stored option is already the current one,
  // so its value and flags fill the controls.
  EXPECT_EQ(dialog_->DefaultValueEdit()->Text()->Text(), "7");
  EXPECT_TRUE(dialog_->MustInitBox()->Checked());
  dialog_->DeleteOption();
  EXPECT_EQ(Column(dialog_->AttrTree(), 0), Names{});
  // With the last option deleted nothing is selected any more, and the controls return to the
  // disabled state of an empty page.
  EXPECT_FALSE(dialog_->DefaultValueEdit()->Enabled());
  ASSERT_TRUE(dialog_->Apply());
  EXPECT_EQ(goods_->AttrOptions().Count(), 0);
}

TEST_F(DSPropsDialogTest, OnlyStaticLinksAreEditedAndTheyChangeTheSourceAtOnce) {
  // The last argument makes the link static when true and dynamic when false. Both use the same
  // master and reference, so the differences on the page come from that flag alone.
  ASSERT_NE(goods_->AddLink(firm_, AttrAddr("Фирма", "Товары").get(), true), nullptr);
  ASSERT_NE(goods_->AddLink(firm_, AttrAddr("Фирма", "Товары").get(), false), nullptr);
  int edits = 0;
  // The replacement editor changes the link and then answers false, as a cancelled dialog would.
  // The blocked state makes a redraw visible, since the word for an active link disappears from
  // the row.
  DSPropsDialogHooks().EditLink = [&](TDSPropsDialog&, TDSLink& link) {
    ++edits;
    link.SetBlocked(true);
    return false;
  };
  // The result comes back through the two reference arguments, the master and its reference; true
  // tells the page to add the link.
  DSPropsDialogHooks().CreateLink = [&](TDSPropsDialog&, TCustomDataSource& source, TCustomDataSource*& master,
                                        std::unique_ptr<TOMAttrAddr>& ref_addr) {
    EXPECT_EQ(&source, goods_);
    master = firm_;
    ref_addr = AttrAddr("Фирма", "Товары");
    return true;
  };
  Open(goods_);
  // The static link names its master by the directory index; the dynamic one is bound by a group's
  // slot, and these sources are in none.
  EXPECT_EQ(Column(dialog_->LinkTree(), 0), (Names{"Фирмы", ""}));
  const std::string ref = GetEntityCaption(AttrAddr("Фирма", "Товары").get());
  EXPECT_EQ(Column(dialog_->LinkTree(), 1), (Names{ref, ref}));
  EXPECT_EQ(Column(dialog_->LinkTree(), 2), (Names{"активная", "динамическая, активная"}));
  // The dynamic row comes first. EditLink is called directly even where its action is disabled, so
  // the method itself has to refuse; edits accumulates over both rows, hence the difference taken
  // for each.
  struct Case {
    int row;
    bool editable;
  } cases[] = {{1, false}, {0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    dialog_->LinkTree()->SetSelected(dialog_->LinkTree()->Items()->GetItem(c.row));
    EXPECT_EQ(dialog_->DeleteLinkAction()->Enabled(), c.editable);
    EXPECT_EQ(dialog_->LinkPropsAction()->Enabled(), c.editable);
    const int edits_before = edits;
    dialog_->EditLink();
    EXPECT_EQ(edits - edits_before, c.editable ? 1 : 0);
  }
  EXPECT_EQ(Column(dialog_->LinkTree(), 2), (Names{"", "динамическая, активная"})) << "redrawn whatever the result";
  // The dynamic one stays whatever is asked.
  dialog_->LinkTree()->SetSelected(dialog_->LinkTree()->Items()->GetItem(1));
  dialog_->DeleteLink();
  EXPECT_EQ(goods_->MasterLinks().Count(), 2);
  dialog_->LinkTree()->SetSelected(dialog_->LinkTree()->Items()->GetItem(0));
  dialog_->DeleteLink();
  // Deleting the static link moves the dynamic one to index 0, and the link added below lands at
  // index 1.
  EXPECT_EQ(goods_->MasterLinks().Count(), 1) << "deleted at once";
  EXPECT_FALSE(goods_->MasterLinks().Link(0)->IsStatic());
  EXPECT_TRUE(dialog_->AddLinkAction()->Enabled());
  dialog_->AddLink();
  ASSERT_EQ(goods_->MasterLinks().Count(), 2) << "added at once";
  TDSLink* added = goods_->MasterLinks().Link(1);
  EXPECT_TRUE(added->IsStatic());
  // The index 1 is the place of firm_ in the directory, given in SetUp.
  EXPECT_EQ(added->StaticMasterIndex(), 1u);
  EXPECT_EQ(AddrText(added->MasterRefAddr()), ref);
  EXPECT_EQ(Column(dialog_->LinkTree(), 2), (Names{"динамическая, активная", "активная"}));
  // Cancelled: the links stay as the page left them.
  dialog_.reset();
  EXPECT_EQ(goods_->MasterLinks().Count(), 2);
}

TEST_F(DSPropsDialogTest, TheLinkDialogsAreThereByDefaultAndTheListsPropertiesRunTheDialog) {
  Open(goods_);
  // The hooks are untouched here, so this checks the set that is in place without any test's help.
  EXPECT_TRUE(dialog_->AddLinkAction()->Visible());
  EXPECT_TRUE(dialog_->LinkPropsAction()->Visible());
  EXPECT_TRUE(dialog_->ConflictsAction()->Visible());
  // The editor is empty until Initialize registers it, and Finalize has to empty it again, or a
  // later run of this check would find it registered.
  EXPECT_FALSE(GetDSPropsEditor());
  DSPropsDialogInitialize();
  ASSERT_TRUE(GetDSPropsEditor());
  // The source here is of the base class. The editor has to answer false on its type alone, and no
  // dialog is run.
  TCustomDataSource plain(nullptr);
  EXPECT_FALSE(GetDSPropsEditor()(plain, nullptr, nullptr)) << "only a client source has the dialog";
  DSPropsDialogFinalize();
  EXPECT_FALSE(GetDSPropsEditor());
}

TEST_F(DSPropsDialogTest, ALinkCommandWithoutItsDialogIsHidden) {
  // The hooks are emptied before opening, since the dialog settles the visibility of the three
  // commands while it is being opened. TearDown restores them.
  DSPropsDialogHooks() = {};
  Open(goods_);
  EXPECT_FALSE(dialog_->AddLinkAction()->Visible());
  EXPECT_FALSE(dialog_->LinkPropsAction()->Visible());
  EXPECT_FALSE(dialog_->ConflictsAction()->Visible());
}

// The designer's cases of the dialog, each told as what the designer then sees or what Ok left on
// the source.
TEST_F(DSPropsDialogTest, TheDesignersCasesOfTheDialog) {
  const auto join = [](const Names& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
  };
  // The source's sorting settings as one text.
  const auto sortings = [&](const TDSSortingProps& sorting) {
    // Entries, default, key and the dynamic flag go into one text, so a single comparison notices
    // a change in any of them.
    return join(Entries(sorting)) + " | default " + AddrText(sorting.DefaultSortAttr()) + " | key " +
           AddrText(sorting.FilterKey()) + " | dynamic " + (sorting.AllowDynamic() ? "on" : "off");
  };
  // Settings a designer gave the goods before: the price allowed and the default, the flag the key.
  const auto preset = [this] {
    // Clearing first makes the preset independent of what an earlier case wrote to the goods.
    goods_->SortingProps().Clear();
    goods_->SortingProps().FindOrAdd(*AttrAddr("Товар", "Цена"))->SetAllowed(true);
    goods_->SortingProps().SetDefaultSortAttr(AttrAddr("Товар", "Цена"));
    goods_->SortingProps().SetFilterKey(AttrAddr("Товар", "Есть"));
    goods_->SortingProps().SetAllowDynamic(false);
  };
  // Building the table runs nothing; the acts run one by one in the loop, on the same goods_.
  // State passes from act to act, so an act that depends on the list kind or on the sortings sets
  // them itself.
  struct Case {
    const char* what;
    std::function<std::string()> act;
    const char* expected;
  } cases[] = {
      {"the pages of a list source and of an object source",
       [&] {
         goods_->SetIsList(true);
         Open(goods_);
         // The first list of pages is taken as text before the second Open destroys the dialog it
         // comes from.
         const std::string list = join(VisiblePages());
         goods_->SetIsList(false);
         Open(goods_);
         return list + " / " + join(VisiblePages());
       },
       "Основные Дополнительные Список объектов Доп. настройка атрибутов Зависимости Список переменных Фильтр / "
       "Основные Дополнительные Доп. настройка атрибутов Зависимости Список переменных Фильтр"},
      {"an object source, Ok: its sorting settings written back unchanged",
       [&] {
         goods_->SetIsList(false);
         preset();
         // The text is taken after the preset and before opening, so the comparison covers both
         // opening and Ok.
         const std::string before = sortings(goods_->SortingProps());
         Open(goods_);
         EXPECT_TRUE(dialog_->Apply());
         return sortings(goods_->SortingProps()) == before ? "unchanged: " + before : "changed: " + before;
       },
       "unchanged: Цена+ | default Цена | key Есть | dynamic off"},
      {"opened on a list source, Ok: an entry, not allowed, for every eligible attribute",
       [&] {
         goods_->SetIsList(true);
         goods_->SortingProps().Clear();
         // The preset of the previous act switched dynamic sorting off, so it is switched on here
         // explicitly.
         goods_->SortingProps().SetAllowDynamic(true);
         Open(goods_);
         const std::string offered = "offered " + join(Column(dialog_->SortTree(), 1));
         EXPECT_TRUE(dialog_->Apply());
         return offered + ", written " + sortings(goods_->SortingProps());
       },
       "offered Имя Цена, written Имя Цена | default <none> | key <none> | dynamic on"},
      {"Ok without a class",
       [&] {
         TClDataSource* loose = NewSource("Без класса", nullptr, true);
         Open(loose);
         dialog_->NameEdit()->Text()->SetText("Другое");
         std::string error = "no error";
         try {
           // This goes through the modal result instead of calling Apply. The exception must come
           // before the result is stored: it stays 0, so the dialog is not taken as accepted.
           dialog_->SetModalResult(1);
         } catch (const Exception& e) {
           error = e.what();
         }
         return error + ", modal result " + std::to_string(dialog_->ModalResult()) + ", name " + loose->Name();
       },
       "Класс не задан, modal result 0, name Без класса"},
      {"\"Сбросить сортировку по умолчанию\" with nothing selected",
       [&] {
         goods_->SetIsList(true);
         preset();
         Open(goods_);
         // The selection is recorded before the command and becomes part of the result, so the
         // case would fail if opening selected a row by itself.
         const bool nothing_selected = dialog_->SortTree()->GetSelected() == nullptr;
         dialog_->ResetDefaultSortAction()->Execute();
         EXPECT_TRUE(dialog_->Apply());
         return std::string(nothing_selected ? "nothing selected" : "a row selected") + ", default " +
                AddrText(goods_->SortingProps().DefaultSortAttr());
       },
       "nothing selected, default <none>"},
      {"a dynamic link",
       [&] {
         // It is the sole link of the goods, so its row is 0 and the expected count after the
         // refused deletion is 1.
         goods_->AddLink(firm_, AttrAddr("Фирма", "Товары").get(), false);
         int edits = 0;
         DSPropsDialogHooks().EditLink = [&](TDSPropsDialog&, TDSLink&) { return ++edits > 0; };
         Open(goods_);
         dialog_->LinkTree()->SetSelected(dialog_->LinkTree()->Items()->GetItem(0));
         const std::string enabled = std::string("delete ") + (dialog_->DeleteLinkAction()->Enabled() ? "on" : "off") +
                                     ", edit " + (dialog_->LinkPropsAction()->Enabled() ? "on" : "off");
         dialog_->DeleteLink();
         dialog_->EditLink();
         const std::string seen = enabled + ", links " + std::to_string(goods_->MasterLinks().Count()) + ", edits " +
                                  std::to_string(edits);
         // The link is removed on the source directly, because the page refuses to delete a
         // dynamic one. The text was composed before this, so it still counts the link.
         goods_->DeleteLink(goods_->MasterLinks().Link(0));
         return seen;
       },
       "delete off, edit off, links 1, edits 0"},
      {"a default value the attribute's template refuses",
       [&] {
         Open(goods_);
         dialog_->ChooseAttr = [this](TDSPropsDialog&, const TOMTypeAddr&) { return AttrAddr("Товар", "Цена"); };
         dialog_->AddOption();
         dialog_->DefaultValueEdit()->Text()->SetText("12,5");
         // What the price's own type says of the text.
         std::string type_error = "accepted";
         try {
           // The expected message is obtained by giving the same word to a fresh value of the
           // price's type. The test thus needs no copy of the wording and holds if that wording
           // changes.
           ValueEngine().NewAtomForAttr(OMGlobal()->AttrByAddr(*AttrAddr("Товар", "Цена"))->Decl)->SetText("дорого");
         } catch (const std::exception& e) {
           type_error = e.what();
         }
         std::string error = "accepted";
         try {
           dialog_->DefaultValueEdit()->Text()->SetText("дорого");
         } catch (const std::exception& e) {
           error = e.what();
         }
         // Equal texts count only when they are a real error: had both attempts succeeded, they
         // would match as "accepted". Otherwise the dialog's own message is returned, so a failure
         // shows what was raised.
         return std::string(error == type_error && error != "accepted" ? "the type's error" : "error \"" + error + "\"") +
                ", kept " + dialog_->SelectedOption()->DefaultValue()->GetText();
       },
       "the type's error, kept 12,5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.act(), c.expected);
  }
}

TEST_F(DSPropsDialogTest, PicturesOfTheSevenPages) {
  ASSERT_NE(goods_->AddLink(firm_, AttrAddr("Фирма", "Товары").get(), true), nullptr);
  ASSERT_NE(goods_->AddLink(firm_, AttrAddr("Фирма", "Товары").get(), false), nullptr);
  // The global variable is made first, as it is looked up by name two lines below for its key and
  // is also named in the filter text.
  SessionGlobal("Курс", "Число");
  goods_->Vars()->Add(NewVar("local", "Скидка", "Число"));
  goods_->Vars()->Add(TOMVarAddr::CreateFor(VarNamed("Курс")->Key));
  // The allowed attribute and the default one are different on purpose, so the list page shows the
  // two marks on separate rows.
  goods_->SortingProps().FindOrAdd(*AttrAddr("Товар", "Цена"))->SetAllowed(true);
  goods_->SortingProps().SetDefaultSortAttr(AttrAddr("Товар", "Имя"));
  goods_->SetUserFilterText("%{Цена} > ${Курс}");
  goods_->SetUserFilterUsed(true);
  auto option = std::make_unique<TDSAttrOption>();
  option->SetAttrAddr(AttrAddr("Товар", "Цена"));
  option->SetMustInit(true);
  goods_->AttrOptions().Add(std::move(option));
  // These hooks do nothing, but their presence keeps the link commands visible on the page, as a
  // command without its dialog is hidden.
  DSPropsDialogHooks().CreateLink = [](TDSPropsDialog&, TCustomDataSource&, TCustomDataSource*&,
                                       std::unique_ptr<TOMAttrAddr>&) { return false; };
  DSPropsDialogHooks().EditLink = [](TDSPropsDialog&, TDSLink&) { return false; };
  Open(goods_);
  dialog_->Show();
  const std::vector<const char*> files = {"ds_props_1_main.png",  "ds_props_2_extra.png", "ds_props_3_list.png",
                                          "ds_props_4_attrs.png", "ds_props_5_links.png", "ds_props_6_vars.png",
                                          "ds_props_7_filter.png"};
  TQXTree* pages = dialog_->PageControl()->Tree();
  // The loop pairs items with file names by index, so a different number of pages stops the test
  // before anything is selected.
  ASSERT_EQ(pages->Items()->Count(), 7);
  for (int32_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(files[static_cast<size_t>(i)]);
    pages->SetSelected(pages->Items()->GetItem(i));
    // Rows follow the class's attribute order, so row 1 is Цена, the allowed one; the selection
    // also enables the commands that need a row.
    if (i == 2) dialog_->SortTree()->SetSelected(dialog_->SortTree()->Items()->GetItem(1));
    // Row 0 is the static link, for which deleting and editing are enabled; the dynamic one in row
    // 1 would show them disabled.
    if (i == 4) dialog_->LinkTree()->SetSelected(dialog_->LinkTree()->Items()->GetItem(0));
    Picture(dialog_.get(), files[static_cast<size_t>(i)]);
  }
}

}  // namespace
}  // namespace qx::test
