// Keepers over XML documents: the root "Top", element children counted and numbered past text and
// comments, values and attributes as variants, absent names, and files replaced as a whole.
#include "metaedit/persist/keepers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

namespace qx {
namespace {

std::string NameOf(const TKeeper* keeper) {
  if (keeper == nullptr) return "nil";
  std::string name;
  keeper->GetName(name);
  return name;
}

std::string BytesOf(TCustomStreamKeeper& keeper) {
  TMemoryStream stream;
  keeper.SaveToStream(stream);
  return std::string(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

void Load(TCustomStreamKeeper& keeper, std::string_view bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  keeper.LoadFromStream(stream);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// "nil" for a null variant, else its text.
std::string Shown(const TKeeperVariant& value) { return value.IsEmpty() ? "nil" : value.AsString(); }

TEST(KeepersTest, TheRootIsMadeOnce) {
  TXMLFileKeeper keeper;
  std::unique_ptr<TKeeper> first = keeper.Root();
  std::unique_ptr<TKeeper> second = keeper.Root();
  EXPECT_EQ(NameOf(first.get()), "Top");
  first->AddChild("a");
  EXPECT_EQ(second->ChildCount(), 1);  // the same element
  EXPECT_EQ(BytesOf(keeper), "<?xml version=\"1.0\"?>\n<Top>\n  <a />\n</Top>\n");

  // A loaded document's element is the root, whatever its name.
  Load(keeper, "<Report><x/></Report>");
  EXPECT_EQ(NameOf(keeper.Root().get()), "Report");
  EXPECT_EQ(keeper.Root()->ChildCount(), 1);
  // The keepers handed out before keep the old document.
  EXPECT_EQ(NameOf(first->GetChild(1).get()), "a");
}

TEST(KeepersTest, ElementChildrenPastTextAndComments) {
  TXMLFileKeeper keeper;
  Load(keeper, "<Top a=\"1\" b=\"2\">text<!--note--><first/>more<second><inner/></second><first/></Top>");
  std::unique_ptr<TKeeper> root = keeper.Root();
  EXPECT_EQ(root->ChildCount(), 3);
  EXPECT_EQ(root->AttrCount(), 2);
  struct Case {
    int32_t index;
    const char* name;
  };
  const Case cases[] = {{1, "first"}, {2, "second"}, {3, "first"}, {4, "nil"}, {0, "nil"}, {-1, "nil"}};
  for (const Case& c : cases) EXPECT_EQ(NameOf(root->GetChild(c.index).get()), c.name) << c.index;
  EXPECT_EQ(root->GetChild(2)->ChildCount(), 1);
  EXPECT_EQ(root->GetChild(2)->AttrCount(), 0);

  EXPECT_EQ(root->FindChild("absent"), nullptr);
  EXPECT_FALSE(root->HasChild("absent"));
  EXPECT_FALSE(root->HasChild("inner"));  // children only, not below them
  EXPECT_FALSE(root->HasAttr("c"));
  EXPECT_TRUE(root->HasChild("second"));
  EXPECT_TRUE(root->HasAttr("b"));
  // Freeing the keepers changes nothing in the document.
  EXPECT_NE(BytesOf(keeper).find("<!--note-->"), std::string::npos);
  EXPECT_EQ(root->ChildCount(), 3);
}

TEST(KeepersTest, ValuesAndAttributesAsVariants) {
  TXMLFileKeeper keeper;
  std::unique_ptr<TKeeper> root = keeper.Root();
  struct Case {
    TKeeperVariant value;
    std::string stored;
  };
  const Case cases[] = {
      {TKeeperVariant(true), "True"},        {TKeeperVariant(false), "False"},
      {TKeeperVariant(int32_t{-7}), "-7"},   {TKeeperVariant(int64_t{1} << 40), "1099511627776"},
      {TKeeperVariant(2.5), FloatToStr(2.5L)},  // the locale's decimal separator          {TKeeperVariant("текст <&>"), "текст <&>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    root->SetValue(c.value);
    root->SetAttr("v", c.value);
    root->SetChildValue("child", c.value);
    TXMLFileKeeper loaded;
    Load(loaded, BytesOf(keeper));
    std::unique_ptr<TKeeper> back = loaded.Root();
    // XML keeps text: every value comes back as its text.
    for (const TKeeperVariant& read : {back->GetValue(), back->GetAttr("v"), back->GetChildValue("child")}) {
      EXPECT_TRUE(read.IsString());
      EXPECT_EQ(read.AsString(), c.stored);
    }
  }
  // One child made by the first SetChildValue, set again by the later ones.
  EXPECT_EQ(root->ChildCount(), 1);

  // Null: no text, no attribute; a missing child reads null and is not made.
  root->SetValue(TKeeperVariant());
  root->SetAttr("v", TKeeperVariant());
  EXPECT_EQ(Shown(root->GetValue()), "nil");
  EXPECT_EQ(Shown(root->GetAttr("v")), "nil");
  EXPECT_FALSE(root->HasAttr("v"));
  EXPECT_EQ(Shown(root->GetChildValue("missing")), "nil");
  EXPECT_FALSE(root->HasChild("missing"));
  EXPECT_EQ(Shown(root->AddChild("bare")->GetValue()), "nil");
  EXPECT_EQ(Shown(root->GetChildValue("bare")), "nil");
  // An empty text is a value.
  root->SetAttr("e", TKeeperVariant(""));
  EXPECT_EQ(Shown(root->GetAttr("e")), "");
  EXPECT_EQ(root->AttrCount(), 1);
}

TEST(KeepersTest, KeepersOutliveTheFileKeeper) {
  std::unique_ptr<TKeeper> child;
  {
    TXMLFileKeeper keeper;
    child = keeper.Root()->AddChild("kept");
  }
  child->SetAttr("n", TKeeperVariant(int32_t{1}));
  EXPECT_EQ(NameOf(child.get()), "kept");
  EXPECT_EQ(child->GetAttr("n").AsString(), "1");
}

TEST(KeepersTest, LoadingFromTheStreamPosition) {
  TXMLFileKeeper keeper;
  keeper.Root()->AddChild("old");
  const std::string bytes = "<a></b><Top><new/></Top>";
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  EXPECT_THROW(keeper.LoadFromStream(stream), EXMLDocError);
  EXPECT_TRUE(keeper.Root()->HasChild("old"));  // a malformed document keeps the old one
  stream.SetPosition(7);
  keeper.LoadFromStream(stream);
  EXPECT_TRUE(keeper.Root()->HasChild("new"));
  // Nothing left to read: a document without an element is malformed too.
  stream.SetPosition(stream.Size());
  EXPECT_THROW(keeper.LoadFromStream(stream), EXMLDocError);
}

class KeeperFileTest : public ::testing::Test {
protected:
  void SetUp() override { dir_ = MakePrivateTempDir("qxkeep") + "/"; }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(KeeperFileTest, SaveReplacesTheFileAsAWhole) {
  const std::string path = dir_ + "report.xml";
  {
    std::ofstream old(path, std::ios::binary);
    old << std::string(10000, 'x');
  }
  TXMLFileKeeper keeper(path);
  EXPECT_EQ(ReadFile(path).size(), 10000u);  // creating the keeper reads and makes nothing
  std::string name;
  keeper.GetFileName(name);
  EXPECT_EQ(name, path);
  std::unique_ptr<TKeeper> root = keeper.Root();
  root->AddChild("source")->SetAttr("name", TKeeperVariant("Список"));
  root->SetChildValue("count", TKeeperVariant(int32_t{2}));
  keeper.Save();
  EXPECT_EQ(ReadFile(path),
            "<?xml version=\"1.0\"?>\n<Top>\n  <source name=\"Список\" />\n  <count>2</count>\n</Top>\n");
  // No sibling is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);

  TXMLFileKeeper reread(path);
  TFileStream stream(path, fmOpenRead);
  reread.LoadFromStream(stream);
  EXPECT_EQ(reread.Root()->GetChildValue("count").AsString(), "2");
}

TEST_F(KeeperFileTest, ASaveThatFailsLeavesWhatWasThere) {
  // The name is a folder with a file in it: the new file cannot take its place.
  const std::string folder = dir_ + "taken";
  std::filesystem::create_directory(folder);
  { std::ofstream(folder + "/inside") << "kept"; }
  TXMLFileKeeper keeper(folder);
  keeper.Root()->AddChild("a");
  EXPECT_ANY_THROW(keeper.Save());
  EXPECT_EQ(ReadFile(folder + "/inside"), "kept");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
  // A folder that does not exist.
  TXMLFileKeeper nowhere(dir_ + "missing/report.xml");
  EXPECT_ANY_THROW(nowhere.Save());
  EXPECT_FALSE(std::filesystem::exists(dir_ + "missing"));
}

}  // namespace
}  // namespace qx
