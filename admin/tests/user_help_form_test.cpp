// Help documents on forms: the form plug-in's record, what a form shows in each mode, F1 handing
// the opener the document, and the settings page.
#include "admin/user_help_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "admin/tests/designer_session.h"
#include "admin/user_help.h"
#include "forms/design/grid.h"
#include "controls/core/image_panel.h"
#include "controls/core/text_container.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "foundation/components/obj_maker.h"
#include "platform/ui/messages.h"
#include "platform/ui/test_support.h"

namespace qx::test {
namespace {

// Follows a help document from the record kept with a form to the program that opens it, and
// checks the settings page and the help button placed on a form. SetUp puts a script named
// xdg-open at the front of PATH; it logs its arguments, so the tests see what would be opened
// without starting a viewer. The script runs in the background, so its log is read through
// OpenerLog, which waits for it. The tests share the card made in SetUp and its help plug-in, and
// give that plug-in its reference themselves.
class UserHelpFormTest : public DesignerToolsFixture {
protected:
  void RegisterPlugins() override {
    DesignerToolsFixture::RegisterPlugins();
    UserHelpInitialize();
  }
  void SetUp() override {
    // The base set-up comes first, because the folder for the script lies in the session's start
    // folder.
    DesignerToolsFixture::SetUp();
    old_path_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    bin_ = StartupDir() + "bin/";
    std::filesystem::create_directories(bin_);
    const std::string opener = bin_ + "xdg-open";
    // The script appends the number of its arguments and then each one on its own line. A document
    // passed whole gives "1" and one line; a space that split it would give "2" and two lines.
    std::ofstream(opener) << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } >> \"" << bin_
                          << "opener.log\"\n";
    ::chmod(opener.c_str(), 0755);
    // The folder goes in front of the old PATH, so the script is found before a real xdg-open
    // while the other programs stay reachable.
    setenv("PATH", (bin_ + ":" + old_path_).c_str(), 1);
    form_ = Open(*NewCard("Карточка"));
    ASSERT_NE(form_, nullptr);
    plugin_ = HelpOf(form_);
    ASSERT_NE(plugin_, nullptr);
  }
  void TearDown() override {
    // PATH belongs to the whole process; left changed, it would send later tests to this test's
    // script folder.
    setenv("PATH", old_path_.c_str(), 1);
    DesignerToolsFixture::TearDown();
  }
  // A settings page in a property window on the desktop; the window is the caller's.
  TUserHelpPropPanel* NewSettingsPage(std::unique_ptr<TQXPropHostDialog>& dialog) {
    {
      TLayoutScope scope;
      dialog = std::make_unique<TQXPropHostDialog>(nullptr);
    }
    TUserHelpPropPanel* page;
    {
      TLayoutScope scope;
      // The page is made under the dialog and not deleted by the tests, so the caller has to keep
      // the dialog as long as it uses the page.
      page = new TUserHelpPropPanel(dialog.get());
    }
    dialog->SetPropPanel(page);
    dialog->SetParent(Session()->DesktopPanel());
    return page;
  }
  static TUserHelpFormPlugin* HelpOf(TCustomFormEntity* form) {
    for (int i = 0; i < form->FormPluginCount(); ++i)
      if (auto* plugin = dynamic_cast<TUserHelpFormPlugin*>(form->GetFormPlugin(i))) return plugin;
    return nullptr;
  }
  // The button is known by its action, not by its caption or place. The result is null when the
  // header has no button for the help action.
  TQXButton* HeaderButton() const {
    TQXFormHeader* header = form_->Window()->Header();
    for (int i = 0; i < header->ControlCount(); ++i)
      if (auto* button = dynamic_cast<TQXButton*>(header->Controls(i)); button != nullptr && button->Action() == plugin_->HeaderAction())
        return button;
    return nullptr;
  }
  // Waits for the opener started in the background to write its lines.
  std::vector<std::string> OpenerLog(size_t lines) const {
    std::vector<std::string> log;
    // At most 200 tries 20 ms apart, about 4 seconds. After that the lines found so far are
    // returned, so the caller's comparison shows what is missing.
    for (int attempt = 0; attempt < 200; ++attempt) {
      // Each try reads the file from its start, so lines seen before are not counted twice; a log
      // not yet made reads as empty.
      log.clear();
      std::ifstream in(bin_ + "opener.log");
      for (std::string line; std::getline(in, line);) log.push_back(line);
      if (log.size() >= lines) break;
      usleep(20000);
    }
    return log;
  }

  TDesignForm* form_ = nullptr;
  TUserHelpFormPlugin* plugin_ = nullptr;
  std::string bin_;
  std::string old_path_;
};

TEST_F(UserHelpFormTest, TheRecordHoldsOnlyWhatIsSet) {
  struct Case {
    const char* name;
    THelpReference reference;
    std::vector<std::string> stored;  // the names written
  };
  // The file name decides: without it an anchor is not stored either. With it BrowserMode is
  // written for true and false alike, and an empty anchor is left out.
  const Case cases[] = {
      {"no file writes nothing", {"", "part", false}, {}},
      {"no anchor", {"#1", "", true}, {"FileName", "BrowserMode"}},
      {"all three", {"docs/a.html", "part", false}, {"FileName", "Anchor", "BrowserMode"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TObjMaker maker = TObjMaker::CreateNew();
    TComponentSaver saver(maker);
    plugin_->Reference = c.reference;
    plugin_->SaveSettings(saver);
    std::vector<std::string> stored;
    for (const char* name : {"FileName", "Anchor", "BrowserMode"})
      if (saver.ReadValue(name) != nullptr) stored.push_back(name);
    EXPECT_EQ(stored, c.stored);
    // A fresh plug-in reads the record, so the values can only come from what was stored.
    TUserHelpFormPlugin reader(Session());
    reader.LoadSettings(saver);
    if (!c.stored.empty()) {
      EXPECT_EQ(reader.Reference.FileName, c.reference.FileName);
      EXPECT_EQ(reader.Reference.Anchor, c.reference.Anchor);
      EXPECT_EQ(reader.Reference.BrowserMode, c.reference.BrowserMode);
    } else {
      EXPECT_EQ(reader.Reference.FileName, "");
      // The reference saved had false here. True is the value a plug-in has when the record holds
      // nothing.
      EXPECT_TRUE(reader.Reference.BrowserMode);
    }
  }
}

TEST_F(UserHelpFormTest, WhatTheFormShowsInEachMode) {
  struct Case {
    bool design;
    const char* file;
    bool header, help, settings;
  };
  // Help needs a document, settings need design mode, and the header button shows when either of
  // them does.
  const Case cases[] = {
      {false, "", false, false, false},
      {true, "", true, false, true},
      {false, "docs/a.html", true, true, false},
      {true, "docs/a.html", true, true, true},
  };
  // The button has to exist from the start, since the cases below look at its visibility and not
  // at its presence.
  ASSERT_NE(HeaderButton(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.design ? "design " : "run ") + c.file);
    plugin_->Reference.FileName = c.file;
    Session()->SetDesignMode(c.design);
    // Gives the actions and the header their turn to follow the new mode before they are looked
    // at.
    Application->ProcessMessages();
    EXPECT_EQ(plugin_->HeaderAction()->Visible(), c.header);
    EXPECT_EQ(HeaderButton()->Visible(), c.header);
    EXPECT_EQ(plugin_->HelpAction()->Visible(), c.help);
    EXPECT_EQ(plugin_->SettingsAction()->Visible(), c.settings);
  }
}

TEST_F(UserHelpFormTest, F1HandsTheOpenerTheFileUrlAsOneArgument) {
  std::ofstream(StartupDir() + "guide.html") << "<html></html>";
  // The relative name is looked up in the start folder. In browser mode the anchor follows "#" as
  // percent-encoded UTF-8: "ш" becomes %D1%88, the space %20 and the quote %22, so nothing is left
  // that could split the argument.
  plugin_->Reference = {"guide.html", "шаг 2\"", true};
  Session()->SetDesignMode(false);
  Application->ProcessMessages();
  // The key goes to the focused window, so the form has to have the focus before F1 is sent.
  form_->Window()->SetFocus();
  SendKey(VK_F1);
  Application->ProcessMessages();
  EXPECT_EQ(OpenerLog(2), (std::vector<std::string>{"1", "file://" + StartupDir() + "guide.html#%D1%88%D0%B0%D0%B3%202%22"}));
}

TEST_F(UserHelpFormTest, TheDesignersHeaderButtonOpensTheSettingsMenu) {
  std::vector<std::string> shown;
  SetPopupMenuShownHandler([&](TCustomControl*) {
    TMenuItem* items = plugin_->Menu()->Items();
    for (int i = 0; i < items->Count(); ++i)
      if (items->Items(i)->Visible()) shown.push_back(static_cast<TQXMenuItem*>(items->Items(i))->CaptionBox()->Text());
    // Closes the menu from inside the handler, so that none is left open after Execute.
    SendKey(VK_ESCAPE);
  });
  plugin_->HeaderAction()->Execute();
  // The handler refers to this test's local variables and must not outlive them.
  SetPopupMenuShownHandler(nullptr);
  EXPECT_EQ(shown, std::vector<std::string>{"Настройка инструкции"});

  std::filesystem::create_directories(TestOutputDir());
  EXPECT_TRUE(SaveWindowScreenshot(MainWindow(), TestOutputDir() + "/form_help_header.png"));
}

TEST_F(UserHelpFormTest, TheSettingsPageShowsTheOpenersLineAndKeepsAHistory) {
  std::unique_ptr<TQXPropHostDialog> dialog;
  TUserHelpPropPanel* page = NewSettingsPage(dialog);
  page->Values = {"/srv/a.html", "x y", true};
  page->LoadValues();
  EXPECT_EQ(page->CommandLineEdit()->Text()->Text(), "xdg-open \"file:///srv/a.html#x%20y\"");
  page->BrowserCheck()->SetChecked(false);
  // Without browser mode the line has the plain path, and the anchor is dropped. It follows the
  // check box at once, before the changes are applied.
  EXPECT_EQ(page->CommandLineEdit()->Text()->Text(), "xdg-open \"/srv/a.html\"");
  page->FileCombo()->Text()->SetText("  /srv/b.html ");
  page->ApplyChanges();
  EXPECT_EQ(page->Values.FileName, "/srv/b.html");
  EXPECT_FALSE(page->Values.BrowserMode);
  page->FileCombo()->Text()->SetText("/srv/c.html");
  page->ApplyChanges();
  // Choosing the first file again moves it to the front and adds no second entry: b, c, b leaves
  // b, c. The history keeps the text as typed, spaces included, while the applied name is trimmed.
  page->FileCombo()->Text()->SetText("  /srv/b.html ");
  page->ApplyChanges();
  // A new page reads the history back, the latest first.
  TUserHelpPropPanel* again;
  {
    TLayoutScope scope;
    again = new TUserHelpPropPanel(dialog.get());
  }
  again->LoadValues();
  std::vector<std::string> items;
  again->FileCombo()->GetItemsAsStrings(items);
  EXPECT_EQ(items, (std::vector<std::string>{"  /srv/b.html ", "/srv/c.html"}));
}

// "Проверка загрузки файла" shows its caption beside its image (a flat 25 by 25 button would show
// the image alone).
TEST_F(UserHelpFormTest, TheSettingsPagesCheckButtonShowsItsCaption) {
  std::unique_ptr<TQXPropHostDialog> dialog;
  TUserHelpPropPanel* page = NewSettingsPage(dialog);
  page->LoadValues();
  // The page has to be shown and laid out before the button's width means anything.
  dialog->SetVisible(true);
  Application->ProcessMessages();
  TQXButton* button = page->TestButton();
  EXPECT_EQ(button->Text()->Text(), "Проверка загрузки файла");
  EXPECT_GE(button->Width(), button->GetContentExtent().cx) << "the caption fits";
  EXPECT_TRUE(SaveWindowScreenshot(dialog.get(), TestOutputDir() + "/help_settings_page.png"));
}

TEST_F(UserHelpFormTest, TheHelpButtonIsOfferedOnFormsAndPanelsButNeverInAGrid) {
  auto* plugin = dynamic_cast<TUserHelpPlugin*>(app_->FindPlugin(TUserHelpPlugin::StaticClass()));
  ASSERT_NE(plugin, nullptr);
  TDGrid* grid = Place<TDGrid>(form_);
  auto* panel = AddDecoration<TDecorPanel>(form_, {200, 10, 300, 100});
  struct Case {
    const char* name;
    TScenarioEntity* target;
    bool offered;
  };
  const Case cases[] = {
      {"the form", form_, true},
      {"a panel on the form", panel, true},
      {"a grid", grid, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select({c.target});
    // The visibility of the action follows the selection, so it is worked out anew after each
    // Select.
    Session()->UpdateContextActions();
    EXPECT_EQ(plugin->PlaceAction()->Visible(), c.offered);
  }
}

TEST_F(UserHelpFormTest, APlacedHelpButtonOpensItsDocument) {
  auto* plugin = dynamic_cast<TUserHelpPlugin*>(app_->FindPlugin(TUserHelpPlugin::StaticClass()));
  ASSERT_NE(plugin, nullptr);
  Select({form_}, {30, 40});
  // Children are counted from 0, so the old count is also the index of the new button.
  const int32_t before = form_->GetChildCount();
  plugin->PlaceAction()->Execute();
  ASSERT_EQ(form_->GetChildCount(), before + 1);
  auto* button = dynamic_cast<TUserHelpButton*>(form_->GetChild(before));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->Button()->Width(), 40);
  EXPECT_EQ(button->Button()->Height(), 40);
  std::vector<TClass> pages;
  button->ListPropPanels(pages);
  ASSERT_FALSE(pages.empty());
  // The button's own page has to be the first of those it lists.
  EXPECT_EQ(pages.front(), TUserHelpButtonPropPanel::StaticClass());

  std::ofstream(StartupDir() + "button.txt") << "text";
  button->Reference = {"button.txt", "", false};
  Session()->SetDesignMode(false);
  button->Execute();
  EXPECT_EQ(OpenerLog(2), (std::vector<std::string>{"1", StartupDir() + "button.txt"}));
}

}  // namespace
}  // namespace qx::test
