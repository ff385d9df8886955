/*
 * Checks how a metadata image is kept, in a local file or as a compressed object in the database,
 * and what happens when it can't be read. A fake read block stands in for the object service: it
 * serves one stored object and counts begins, gets, modifies and releases, so the tests can tell
 * that what was opened was also closed. Loading reports its failures to the system log and doesn't
 * raise them, so the fixture sends the log to a file in a temporary directory and counts the
 * matching lines.
 */
#include "model/meta/meta_objects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/cells/cells.h"
#include "foundation/components/obj_maker.h"
#include "foundation/files/syslog.h"
#include "foundation/cells/zstream.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "storage/hds_point.h"
#include "model/tests/test_support.h"

namespace qx {
namespace {

// A small image: a record with one text field.
PObj SampleImage(const std::string& text) {
  TObjMaker m(ObjNew(0), true);
  m.PutStr(1, text);
  m.PutInt(2, 42);
  return m.ExtractObj(true);
}

std::string FieldText(const PObj obj) {
  TObjMaker m(obj, false);
  return m.GetStr(1);
}

// The object service as the holder sees it: data by IDO, and a log of what was asked.
class TFakeBlock : public IMetaReadBlock {
public:
  // An access refers to the block's counters, so the block has to outlive the accesses it gives
  // out.
  struct Access : TObjAccess2 {
    Access(TFakeBlock& b, PObj o, TIDO i) : block(b), obj(o), id(i) {}
    PObj Obj() override { return obj; }
    TIDO ID() override { return id; }
    void BeginModify() override { ++block.modifies; }
    void Release() override {
      // Counted before the base call, after which this object may no longer exist.
      ++block.releases;
      TObjAccess2::Release();
    }
    TFakeBlock& block;
    PObj obj;
    TIDO id;
  };

  void BeginRead() override { ++depth; ++begins; }
  void EndRead() override { --depth; }
  bool HasSession() override { return session; }
  TObjAccessHolder ObjGet(TIDO ido) override {
    // The count rises before the failure check, so a failed get is counted too although it gives
    // nothing to release.
    ++gets;
    if (fail_get) return nullptr;
    // An unknown IDO gives a valid access with a null object, while fail_get gives no access at
    // all. The code under test has to handle both.
    return TObjAccessHolder(new Access(*this, ido == kMetaDataIDO ? stored.get() : nullptr, ido));
  }

  // Object 2 as a stored object whose root value is raw data (nil: no root value).
  void StoreObject(TIDO header_ido, const void* data, int32_t size) {
    // Apart from the IDO the header stays zero. The IDO is a parameter so that an object can be
    // stored that claims to be a different one from what is asked for.
    uint8_t header[kObjHeaderSize] = {};
    PutLE32(header + kObjHdrIDO, header_ido);
    stored.reset(CustomObjCreate(header));
    if (data != nullptr) {
      HDSPPtr p(stored.get(), false);
      p.WriteDataKind(data, size, dkData);
    }
  }
  void StoreImage(const PObj image) {
    // The whole cell is compressed, header included, so inflating it gives back a complete image.
    TZBuffer z = ZCompressBuf(image, CellSize(image), zcMax);
    StoreObject(kMetaDataIDO, z.data(), z.size());
  }

  bool session = true;
  bool fail_get = false;
  TObjHolder stored;
  int depth = 0, begins = 0, gets = 0, modifies = 0, releases = 0;
};

class MetaObjectsTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = MakePrivateTempDir("qxmeta") + "/";
    // A log opened earlier is closed first, so that the lines of this test go to its own file.
    SysLogShutdown();
    SysLogInit(kSysLogToFile, dir_ + "meta.log", "");
  }
  void TearDown() override {
    // The log is closed before its directory is removed.
    SysLogShutdown();
    std::filesystem::remove_all(dir_);
  }
  int LogLines() {
    // The log is shut down so that its lines are in the file before it is read, and opened again
    // afterwards for the rest of the test. The count covers the whole file, not just what is new
    // since the last call.
    SysLogShutdown();
    int n = 0;
    std::ifstream in(dir_ + "meta.log");
    for (std::string line; std::getline(in, line);)
      if (line.find("omMetaObjectService: Не удалось загрузить метаданные из базы.") != std::string::npos) ++n;
    SysLogInit(kSysLogToFile, dir_ + "meta.log", "");
    return n;
  }

  std::string dir_;
};

TEST_F(MetaObjectsTest, ALocalHolderReadsAndWritesItsFile) {
  TMetaObjectLocal local(dir_ + "MetaLocal.xml");
  // The file doesn't exist yet; that leaves the holder empty and is no error.
  local.Load();
  EXPECT_FALSE(local.HasBlob());

  local.Assign(SampleImage("мета"));  // written at once
  TMetaObjectLocal other(dir_ + "MetaLocal.xml");
  other.Load();
  ASSERT_TRUE(other.HasBlob());
  EXPECT_EQ(FieldText(other.Blob()), "мета");

  // A database holder only keeps what it is given.
  TMetaObjectService service;
  service.Assign(SampleImage("x"));
  EXPECT_TRUE(service.HasBlob());
  service.SaveToFile(dir_ + "copy.xml");
  // The holder already has "мета". Reading "x" after the second load shows that the new file
  // replaced it.
  other.FileName = dir_ + "copy.xml";
  other.Load();
  EXPECT_EQ(FieldText(other.Blob()), "x");
  service.SetBlob(nullptr);
  EXPECT_FALSE(service.HasBlob());
}

TEST_F(MetaObjectsTest, LoadServiceMetadataReadsObjectTwo) {
  TFakeBlock block;
  block.StoreImage(TObjHolder(SampleImage("образ")).get());
  TMetaObjectService holder;
  LoadServiceMetadata(holder, block);
  ASSERT_TRUE(holder.HasBlob());
  EXPECT_EQ(FieldText(holder.Blob()), "образ");
  // Zero depth means that each BeginRead was matched by an EndRead.
  EXPECT_EQ(block.depth, 0);
  EXPECT_EQ(block.begins, 1);
  EXPECT_EQ(block.releases, block.gets);
  EXPECT_EQ(LogLines(), 0);
}

TEST_F(MetaObjectsTest, LoadServiceMetadataNeverRaises) {
  const uint8_t junk[3] = {1, 2, 3};
  struct Case {
    const char* name;
    std::function<void(TFakeBlock&)> setup;
    int log_lines;
  };
  // No session and no root data are ordinary empty states and log nothing. The other four are
  // failures and log one line each.
  const std::vector<Case> cases = {
      {"no session", [](TFakeBlock& b) { b.session = false; }, 0},
      {"object 2 without root data", [](TFakeBlock& b) { b.StoreObject(kMetaDataIDO, nullptr, 0); }, 0},
      {"object 2 cannot be got", [](TFakeBlock& b) { b.fail_get = true; }, 1},
      {"object 2 missing", [](TFakeBlock&) {}, 1},
      {"another object's header", [](TFakeBlock& b) { b.StoreObject(5, nullptr, 0); }, 1},
      {"data that do not inflate", [&](TFakeBlock& b) { b.StoreObject(kMetaDataIDO, junk, 3); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeBlock block;
    c.setup(block);
    TMetaObjectService holder;
    // An old image is put in first, so an empty holder afterwards proves that loading clears it
    // even when nothing can be read.
    holder.SetBlob(SampleImage("old"));
    LoadServiceMetadata(holder, block);
    EXPECT_FALSE(holder.HasBlob());
    EXPECT_EQ(block.depth, 0);
    // The failed get was counted but gave no access, so one release fewer is expected.
    EXPECT_EQ(block.releases, block.gets - (block.fail_get ? 1 : 0));
    EXPECT_EQ(LogLines(), c.log_lines);
    SysLogShutdown();
    // LogLines counts the whole file, so it is removed between cases. Otherwise the lines of
    // earlier cases would be added to the next count.
    std::filesystem::remove(dir_ + "meta.log");
    SysLogInit(kSysLogToFile, dir_ + "meta.log", "");
  }
}

TEST_F(MetaObjectsTest, TheDataObjectWritesAndReadsTheCompressedImage) {
  TFakeBlock block;
  block.StoreObject(kMetaDataIDO, nullptr, 0);
  {
    TMDObj obj(block);
    // A refused Open(0) doesn't spoil the object: the same one opens properly in the next line.
    EXPECT_EQ(ErrorText([&] { obj.Open(0); }), "AIDO = ni");
    obj.Open(kMetaDataIDO);
    // An object without root data answers null instead of raising.
    EXPECT_EQ(obj.MetaBlob(), nullptr);
    TObjHolder image(SampleImage("новый"));
    TZBuffer z = ZCompressBuf(image.get(), CellSize(image.get()), zcMax);
    // WriteRaw takes bytes that are already compressed, while MetaBlob inflates what it reads.
    obj.WriteRaw(z.data(), z.size());
    EXPECT_GT(block.modifies, 0);
    // The image goes into a holder because the caller has to free it.
    TObjHolder back(obj.MetaBlob());
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(FieldText(back.get()), "новый");
    EXPECT_EQ(ErrorText([&] { obj.GetHeader(); }), "TMDObj.GetHeader - некорректный вызов");
    EXPECT_EQ(ErrorText([&] { obj.GetHeaderW(); }), "TMDObj.GetHeaderW - некорректный вызов");
  }
  EXPECT_EQ(block.releases, 1);  // closed on destruction

  TMDObj other(block);
  // For IDO 7 the fake gives an access whose object is null, which is the case this message names.
  EXPECT_EQ(ErrorText([&] { other.Open(7); }), "Объект по IDO=7 не получен. OA.Obj = nil");
  // The fake serves this object when kMetaDataIDO is asked for, but its header says 9, and Open
  // compares the two.
  block.StoreObject(9, nullptr, 0);
  EXPECT_EQ(ErrorText([&] { other.Open(kMetaDataIDO); }), "Объектная модель по ID получила объект с другим ID.");
  EXPECT_FALSE(other.IsOpen());
  // Both failed opens must have released the access they got.
  EXPECT_EQ(block.releases, block.gets);
}

}  // namespace
}  // namespace qx
