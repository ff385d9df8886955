// The store of the data import's run of the real program (import_program_test.sh), made by the
// designer's side of a test session. Not a test of its own: the script runs it in its folder.
//
// MakeImportProgramStore.InFolder (QX_IMPORT_STORE=<folder>): the model of the import's tests
// (cities, clients and goods with a name, a price, a code and a city) without objects, published;
// the whole working folder copied to <folder>.
// ReadImportProgramStore.InFolder (QX_IMPORT_STORE=<folder>): the folder's store opened again;
// prints each good in the class's list order (the program's designer desktop left out) ("good: <name> | <code> | <city's name or ->"),
// then each city ("city: <name>").
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "admin/tests/import_session.h"
#include "forms/tests/program_store.h"

namespace qx::test {
namespace {

using MakeImportProgramStore = ImportSessionFixture;
using ReadImportProgramStore = ImportSessionFixture;

TEST_F(MakeImportProgramStore, InFolder) {
  const char* folder = std::getenv("QX_IMPORT_STORE");
  ASSERT_NE(folder, nullptr) << "QX_IMPORT_STORE names no folder";
  StartModel();
  ASSERT_TRUE(Objects("Товар").empty());
  PublishStore(*app_, folder);
}

TEST_F(ReadImportProgramStore, InFolder) {
  const char* folder = std::getenv("QX_IMPORT_STORE");
  ASSERT_NE(folder, nullptr) << "QX_IMPORT_STORE names no folder";
  CopyStoreFolder(folder, StartupDir(), false);
  // The program's designer desktop, made at its designer's login, is not one a test session loads:
  // the session starts with its own.
  std::filesystem::remove(std::filesystem::path(StartupDir()) / "ScenarioDesigner.stg");
  std::filesystem::remove_all(std::filesystem::path(StartupDir()) / "FormsDesigner");
  StartDesigner();
  for (TIDO ido : Objects("Товар")) {
    TIDO city = 0;
    {
      TReadBlock read(*TransactionEngine());
      city = AttrObjectID(*TStructVal::CreateByID(ido), model_.IDA("Товар", "Город"), 0);
    }
    const std::string line = Text(ido, "Товар", "Имя") + " | " + Text(ido, "Товар", "Код") + " | " +
                             (city == 0 ? std::string("-") : Text(city, "Город", "Имя"));
    std::printf("good: %s\n", line.c_str());
  }
  for (TIDO ido : Objects("Город")) std::printf("city: %s\n", Text(ido, "Город", "Имя").c_str());
  std::fflush(stdout);
}

}  // namespace
}  // namespace qx::test
