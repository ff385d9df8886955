// A designer session in a child process saves two forms again and again, one to its resource file
// and one to its configuration (whose store the session's end flushes), and is killed (SIGKILL) at
// a random moment, of its start or of its saves. After each kill the parent starts the session and loads both forms: each is one whole tree
// the child saved, never older than the last save the child finished, and loads without errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "forms/tests/form_session.h"
#include "runtime/tests/killed_child.h"

namespace qx::test {
namespace {

constexpr int kCycles = 20;

// The field texts of generation g: a varying count of long texts, so that a torn write shows.
std::vector<std::string> Generation(int64_t g) {
  std::vector<std::string> texts;
  for (int64_t i = 0; i <= g % 7; ++i) texts.push_back("g" + std::to_string(g) + "-" + std::to_string(i) + std::string(300, 'x'));
  return texts;
}

std::string GenerationText(int64_t g) {
  std::string text = "TCoreTestForm:";
  for (const std::string& t : Generation(g)) text += " " + t;
  return text;
}

class FormSaveKillTest : public FormSessionFixture {
protected:
  // The child: the session started and both forms loaded, then generation after generation saved
  // to the file form (reported as 2 g) and to the configuration form, which is reported (2 g + 1)
  // once durable: the form configurations reach their file when their store closes, at the end of
  // the session, which the child then starts again.
  [[noreturn]] void ChildLoop(int fd, int64_t first) {
    auto report = [fd](int64_t value) {
      if (::write(fd, &value, sizeof value) != sizeof value) ::_exit(3);
    };
    try {
      for (int64_t g = first;; ++g) {
        StartDesigner();
        TCoreTestForm* forms[2] = {Load(*file_form_), Load(*stored_form_)};
        if (forms[0] == nullptr || forms[1] == nullptr || !forms[0]->FromFile() || forms[1]->FromFile()) ::_exit(3);
        for (int k = 0; k < 2; ++k) {
          forms[k]->FreeChildren();
          for (const std::string& text : Generation(g)) AddField(forms[k], text);
          forms[k]->SaveResource();
          if (k == 0) report(2 * g);
        }
        app_->EndSession();
        report(2 * g + 1);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      ::_exit(2);
    } catch (...) {
      ::_exit(2);
    }
  }

  std::unique_ptr<TOMFormAddr> file_form_;
  std::unique_ptr<TOMFormAddr> stored_form_;
};

TEST_F(FormSaveKillTest, AKilledSaveLeavesTheOldOrTheNewTree) {
  const int cycles = std::getenv("QX_FORM_KILLS") != nullptr ? std::atoi(std::getenv("QX_FORM_KILLS")) : kCycles;
  // Nothing paints in the children: Qt draws images with the threads of its pool, which a forked
  // child does not have.
  app_->MainForm()->Hide();
  Application->ProcessMessages();
  StartDesigner();
  ASSERT_TRUE(app_->SessionRunning());
  file_form_ = NewForm("в файле");
  stored_form_ = NewForm("в конфигурации");
  ModelForm(*file_form_)->SaveResource(TreeResource({"старое"}));
  SaveFormResFile(file_form_->FormGUID, TreeResource(Generation(0)));
  ModelForm(*stored_form_)->SaveResource(TreeResource(Generation(0)));
  app_->EndSession();

  std::mt19937 random(20261219u);
  std::uniform_int_distribution<int> start_delay_us(0, 400000);
  std::uniform_int_distribution<int> save_delay_us(0, 1000000);
  int64_t saved[2] = {0, 0};
  int64_t reports = 0;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const int64_t first = std::max(saved[0], saved[1]) + 1;
    // Every other child dies in its start, the others among their saves.
    const bool in_saves = cycle % 2 == 1;
    const std::vector<int64_t> reported = RunChildUntilKilled<int64_t>(
        static_cast<useconds_t>(in_saves ? save_delay_us(random) : start_delay_us(random)),
        [&](int fd) { ChildLoop(fd, first); }, in_saves);
    ASSERT_FALSE(HasFailure());
    reports += static_cast<int64_t>(reported.size());
    int64_t answered[2] = {saved[0], saved[1]};
    for (int64_t r : reported) answered[r % 2] = r / 2;

    StartDesigner();
    ASSERT_TRUE(app_->SessionRunning());
    const TOMFormAddr* addrs[2] = {file_form_.get(), stored_form_.get()};
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(k == 0 ? "file" : "configuration");
      TCoreTestForm* form = Load(*addrs[k]);
      ASSERT_NE(form, nullptr);
      EXPECT_FALSE(form->LoadErrors());
      EXPECT_EQ(form->FromFile(), k == 0);
      const std::string text = TreeText(form);
      TCustomScenarioEntity::FreeEntity(form);
      // The save in flight when the child died may or may not have been kept; the next
      // generation starts above both forms' generations, so "new" is first or answered + 1.
      const int64_t next = answered[k] == saved[k] ? first : answered[k] + 1;
      if (text == GenerationText(answered[k]))
        saved[k] = answered[k];
      else if (text == GenerationText(next))
        saved[k] = next;
      else
        FAIL() << "neither the old nor the new tree: " << text.size() << " " << text.substr(text.size() > 80 ? text.size() - 80 : 0);
    }
    EXPECT_EQ(FileText(*file_form_), GenerationText(saved[0]));
    app_->EndSession();
  }
  EXPECT_GT(reports, 0);
  // Both ways of saving were reached and kept at least once.
  EXPECT_GT(saved[0], 0);
  EXPECT_GT(saved[1], 0);
}

}  // namespace
}  // namespace qx::test
