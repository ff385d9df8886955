// The form-configuration stores of earlier versions, over a registry file and a structured-storage
// file written here by the project's own writers: what each keeps and lists, a resource saved
// again unchanged, and the compaction after a deleted resource.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"
#include "foundation/registry/registry.h"
#include "metaedit/persist/old_conf_stores.h"
#include "platform/files.h"

namespace qx {
namespace {

// Reads in binary mode so that no newline translation can hide or fake a difference between two
// states of a file. A file that cannot be opened gives an empty text instead of an error.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> Names(const TStringList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
  return names;
}

// A resource blob: one string field of the given text.
PCell Resource(const std::string& text) {
  TObjMaker maker = TObjMaker::CreateNew();
  maker.PutValue(1, StrCell(text));
  return maker.ExtractObj(true);
}

// Turns a cell into text so that blobs compare by content and not by pointer. A null cell gets a
// text of its own, which lets a missing resource go through the same comparison as a stored one;
// the explicit length keeps zero bytes inside the blob.
std::string CellBytes(const PCell cell) {
  return cell == nullptr ? std::string("<nil>")
                         : std::string(reinterpret_cast<const char*>(cell), static_cast<size_t>(CellSize(cell)));
}

std::unique_ptr<TFROldConfiguration> Conf(const std::string& guid, const std::string& name, const std::string& parent,
                                          int32_t type) {
  auto conf = std::make_unique<TFROldConfiguration>();
  conf->GUID = guid;
  conf->Name = name;
  conf->ParentGUID = parent;
  conf->Type = type;
  return conf;
}

class OldConfStoresTest : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override { dir_ = MakePrivateTempDir("oldconf"); }
  void TearDown() override {
    registry_.reset();
    std::filesystem::remove_all(dir_);
  }
  // The registry store (true) or the structured-storage store (false), on a file of the folder.
  TFROldStoreCustom& Store() {
    // The store is made at the first call and kept, so all calls of one test reach the same
    // object. The registry must be open before its store is built on it, while the
    // structured-storage store takes just a file name.
    if (!store_) {
      if (GetParam()) {
        registry_ = std::make_unique<TRegistry>();
        registry_->SetFileName(dir_ + "Scenario.qxr");
        registry_->Open();
        store_ = std::make_unique<TFROldStoreReg>(*registry_, "Scenario");
      } else {
        store_ = std::make_unique<TFROldStoreGPSS>(dir_ + "old.stg");
      }
    }
    return *store_;
  }

  std::string dir_;
  std::unique_ptr<TRegistry> registry_;
  std::unique_ptr<TFROldStoreCustom> store_;
};

INSTANTIATE_TEST_SUITE_P(Layouts, OldConfStoresTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return std::string(p.param ? "Registry" : "StructuredStorage"); });

TEST_P(OldConfStoresTest, ConfigurationsAndResourcesAreKeptListedAndDeleted) {
  TFROldStoreCustom& store = Store();
  for (const auto* guid : {"Forms", "ABC123", "A_B", "Q"}) store.SaveConfiguration(*Conf(guid, "Имя", "Forms", 1));
  TCellHolder r1(Resource("форма 1"));
  TCellHolder r2(Resource("форма 2"));
  // The same blob r1 goes under two keys, and one GUID holds two form numbers, so a store that
  // dropped a part of the key would mix the entries up.
  store.SaveResource(21, 1, "ABC123", r1.get());
  store.SaveResource(21, 2, "ABC123", r2.get());
  store.SaveResource(22, 1, "Q", r1.get());

  TStringList list;
  store.ListConfigurations(list);
  std::vector<std::string> names = Names(list);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ABC123", "Forms", "Q"}));  // "A_B" has an underscore

  std::unique_ptr<TFROldConfiguration> loaded = store.LoadConfiguration("ABC123");
  EXPECT_EQ(loaded->Name, "Имя");
  EXPECT_EQ(loaded->ParentGUID, "Forms");
  EXPECT_EQ(loaded->Type, 1);

  struct TCase {
    int32_t type_id, form_id;
    const char* guid;
    PCell expected;
  };
  // The last three rows each miss by one part of the key: form 3 was not saved for ABC123, type 23
  // was not saved at all, and type 21 was not saved for Q.
  const TCase cases[] = {
      {21, 1, "ABC123", r1.get()}, {21, 2, "ABC123", r2.get()}, {22, 1, "Q", r1.get()},
      {21, 3, "ABC123", nullptr},  {23, 1, "ABC123", nullptr},  {21, 1, "Q", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.type_id) + "." + std::to_string(c.form_id) + " " + c.guid);
    TCellHolder read(store.LoadResource(c.type_id, c.form_id, c.guid));
    EXPECT_EQ(CellBytes(read.get()), CellBytes(c.expected));
    EXPECT_EQ(store.ResourceExists(c.type_id, c.form_id, c.guid), c.expected != nullptr);
  }

  // First one resource goes, then the whole configuration, which must take its remaining resource
  // 21.1 along and leave that of Q in place.
  store.DeleteResource(21, 2, "ABC123");
  EXPECT_FALSE(store.ResourceExists(21, 2, "ABC123"));
  store.DeleteConfiguration("ABC123");
  EXPECT_FALSE(store.ResourceExists(21, 1, "ABC123"));
  EXPECT_TRUE(store.ResourceExists(22, 1, "Q"));
  list.Clear();
  store.ListConfigurations(list);
  EXPECT_EQ(list.IndexOf("ABC123"), -1);
  // A missing configuration raises an error, whereas a missing resource above is answered with
  // null.
  EXPECT_THROW(store.LoadConfiguration("ABC123"), std::exception);
}

TEST(OldStoreReg, SavingTheStoredResourceAgainLeavesTheFileAsItWas) {
  const std::string dir = MakePrivateTempDir("oldreg");
  const std::string file = dir + "Scenario.qxr";
  TCellHolder stored(Resource("форма"));
  {
    TRegistry registry;
    registry.SetFileName(file);
    registry.Open();
    TFROldStoreReg(registry, "Scenario").SaveResource(21, 1, "ABC", stored.get());
    registry.Close();
  }
  struct TCase {
    const char* name;
    std::string text;
    bool unchanged;
  };
  // The order of the rows matters: the first must leave the file as it was, and the second then
  // writes a different blob over it. The second row also proves that the byte comparison is able
  // to see a change.
  for (const TCase& c : {TCase{"the same resource", "форма", true}, TCase{"another resource", "другая", false}}) {
    SCOPED_TRACE(c.name);
    const std::string before = Bytes(file);
    TCellHolder blob(Resource(c.text));
    // A new registry object has to read the stored resource from the file, so the equality is
    // found against the file's content and not against something left in memory.
    TRegistry registry;
    registry.SetFileName(file);
    registry.Open();
    TFROldStoreReg(registry, "Scenario").SaveResource(21, 1, "ABC", blob.get());
    registry.Close();
    EXPECT_EQ(Bytes(file) == before, c.unchanged);
  }
  std::filesystem::remove_all(dir);
}

TEST(OldStoreGPSS, AfterADeletedResourceTheNextSaveOrLoadCompactsFirst) {
  const std::string dir = MakePrivateTempDir("oldgpss");
  // The big blob makes up nearly the whole file, so once it is compacted away the file must fall
  // below half its former size; without compaction it stays above.
  TCellHolder big(Resource(std::string(60000, 'x')));
  TCellHolder small(Resource("мал"));
  struct TCase {
    const char* name;
    std::function<void(TFROldStoreGPSS&)> next;  // after the deletion
    bool compacts;
  };
  const TCase cases[] = {
      {"a save", [&](TFROldStoreGPSS& s) { s.SaveResource(1, 3, "G", small.get()); }, true},
      {"a load", [&](TFROldStoreGPSS& s) { TCellHolder read(s.LoadResource(1, 2, "G")); }, true},
      {"an existence test", [&](TFROldStoreGPSS& s) { s.ResourceExists(1, 2, "G"); }, true},
      {"nothing", [](TFROldStoreGPSS&) {}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + c.name + ".stg";
    TFROldStoreGPSS store(file);
    store.SaveResource(1, 1, "G", big.get());
    store.SaveResource(1, 2, "G", small.get());
    // Closing comes before the size is taken, so that what was written is in the file. The store
    // remains usable: the deletion below works on the same object.
    store.Close();
    const int64_t full = FileSize(file);
    store.DeleteResource(1, 1, "G");
    EXPECT_TRUE(store.NeedsCompact());
    c.next(store);
    // Deleting just marks the file as needing compaction. The next access of the first three rows
    // does the work and clears the mark; in the last row nothing follows, so the mark stands and
    // the file keeps its size.
    EXPECT_EQ(store.NeedsCompact(), !c.compacts);
    store.Close();
    EXPECT_EQ(FileSize(file) < full / 2, c.compacts) << FileSize(file) << " of " << full;
    // Compaction moves data about, so the resource that was not deleted must still read back byte
    // for byte, in the row without compaction as well.
    TCellHolder kept(store.LoadResource(1, 2, "G"));
    EXPECT_EQ(CellBytes(kept.get()), CellBytes(small.get()));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qx
