// The file dialogs' filters: what the window system's dialog is given (patterns blind to case,
// since it matches with the file system's case) and how our own matching reads them; the
// responder that answers the dialogs in tests.
#include "platform/ui/file_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx {
namespace {

TEST(FileDialogs, FiltersReachTheWindowSystemBlindToCase) {
  struct Case {
    std::string filter;
    std::vector<std::string> expected;
  } cases[] = {
      {"Все изображения (*.ico; *.png)|*.ICO;*.PNG|Все файлы (*.*)|*.*",
       {"Все изображения *.ico; *.png (*.[iI][cC][oO] *.[pP][nN][gG])", "Все файлы *.* (*.*)"}},
      // "*.JPG" and "*.JPEG" stay two patterns; a repeated one is given once.
      {"Фото|*.JPG;*.JPEG;*.jpg", {"Фото (*.[jJ][pP][gG] *.[jJ][pP][eE][gG])"}},
      {"Без пары", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowSystemFilters(c.filter), c.expected) << c.filter;
}

TEST(FileDialogs, OurMatchingIgnoresCaseAndFolders) {
  const std::vector<std::string> patterns = FilterPatterns("Картинки|*.PNG; *.J?G|Все|*.*", 0);
  ASSERT_EQ(patterns, (std::vector<std::string>{"*.PNG", "*.J?G"}));
  for (const char* name : {"a.png", "B.Png", "/dir.x/c.JPG", "d.jpg"}) EXPECT_TRUE(MatchesFilterPatterns(name, patterns)) << name;
  for (const char* name : {"a.jpeg", "png", "/x.png/readme", "e.png.bak"}) EXPECT_FALSE(MatchesFilterPatterns(name, patterns)) << name;
  EXPECT_TRUE(MatchesFilterPatterns("no_extension", FilterPatterns("Картинки|*.PNG; *.J?G|Все|*.*", 1)));
  EXPECT_TRUE(FilterPatterns("Картинки|*.PNG", 1).empty());
}

TEST(FileDialogs, TheResponderAnswersInsteadOfTheWindowSystem) {
  std::vector<TFileDialogRequest> asked;
  SetFileDialogResponder([&](const TFileDialogRequest& request, std::vector<std::string>& paths) {
    asked.push_back(request);
    if (request.Folder) return false;
    paths = {"/tmp/a.png", "/tmp/b.png"};
    return true;
  });
  TOpenPictureDialog open;
  open.Title = "Импорт изображения";
  open.Filter = "Все|*.*";
  open.AllowMultiSelect = true;
  ASSERT_TRUE(open.Execute());
  EXPECT_EQ(open.Files, (std::vector<std::string>{"/tmp/a.png", "/tmp/b.png"}));
  EXPECT_EQ(open.FileName, "/tmp/a.png");
  std::string folder = "unchanged";
  EXPECT_FALSE(SelectDirectory("Папка", nullptr, folder));
  EXPECT_EQ(folder, "unchanged");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[0].MultiSelect);
  EXPECT_EQ(asked[0].Title, "Импорт изображения");
  EXPECT_TRUE(asked[1].Folder);
  SetFileDialogResponder(nullptr);
}

}  // namespace
}  // namespace qx
