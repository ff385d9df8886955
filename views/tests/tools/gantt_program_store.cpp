// The store of the Gantt tree's run of the real program (gantt_program_test.sh), made and read by
// the designer's side of the Gantt tree's end-to-end work (gantt_designer.h). Not a test of its
// own: the script runs one of its two cases in its folder.
//
// MakeGanttProgramStore.InFolder (QX_GANTT_STORE=<folder>): the tasks' model and objects and a
// desktop of the Superclass captioned "Склад" (the store user's) with a list of the tasks and the Gantt tree placed by
// "PlaceGantTreeAction" over it (a band from start to end per task, the current date the check
// date), published as the designer's publishing would; the whole working folder copied to <folder>.
// ReadGanttProgramStore.InFolder (QX_GANTT_STORE=<folder>): the folder's store opened again; prints
// each task's check date ("check: Проект 14.1.2008").
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/core/desktop.h"
#include "forms/design/design_forms.h"
#include "forms/tests/program_store.h"
#include "platform/ui/test_support.h"
#include "views/tests/gantt_designer.h"

namespace qx::test {
namespace {

std::string StoreFolder() {
  const char* folder = std::getenv("QX_GANTT_STORE");
  return folder != nullptr ? folder : "";
}

using MakeGanttProgramStore = GanttDesignerFixture;
using ReadGanttProgramStore = DesignerFieldsFixture;

TEST_F(MakeGanttProgramStore, InFolder) {
  const std::string folder = StoreFolder();
  ASSERT_FALSE(folder.empty()) << "QX_GANTT_STORE names no folder";
  ASSERT_NE(MakeTasksDesktop("Склад"), nullptr);
  PublishStore(*app_, folder);
}

TEST_F(ReadGanttProgramStore, InFolder) {
  const std::string folder = StoreFolder();
  ASSERT_FALSE(folder.empty()) << "QX_GANTT_STORE names no folder";
  CopyStoreFolder(folder, StartupDir(), false);
  StartDesigner();
  ASSERT_NE(Session(), nullptr);
  for (const std::string& check : StoredTaskChecks(Session())) std::printf("check: %s\n", check.c_str());
  std::fflush(stdout);
}

}  // namespace
}  // namespace qx::test
