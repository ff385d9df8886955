/*
 * Runs the blob store and the per-user local copies against real files in a private temporary
 * directory. Tests in the first group add blobs, versions, properties and check-outs through a
 * started store, then read Caption.ini and the check-out list files straight from disk, so that
 * what is written is checked as well as what the store answers. Restart() sends the same store
 * object through stop and start, which is where the two copies of the check-out list are compared
 * and rebuilt. The second fixture takes one local copy through writing, change detection,
 * renaming, the read-only mark and deletion, each step building on the one before.
 */
#include "storage/blob/blob_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "foundation/files/ini_file.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/tests/test_support.h"
#include "storage/blob/checkout_list.h"
#include "storage/blob/local_blob_store.h"

namespace qx {
namespace {

// The raw bytes of the file, without line-end translation. A file that cannot be opened reads as
// empty text too, so a test that cares about the difference asks FileExists, as the rebuild test
// does.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TQXFileBlobValue Value(std::string_view text) {
  TQXFileBlobValue value;
  value.SetText(text);
  return value;
}

// The cast is unchecked: the value must really be a TQXFileBlobValue, as the file stores used here
// hand out. The result is a string of its own, so it survives the temporary value that callers
// dereference.
std::string TextOf(TQXBlobValueCustom& value) { return static_cast<TQXFileBlobValue&>(value).Bytes(); }

class BlobStoreTest : public ::testing::Test {
 protected:
  // The store gets its path without a final slash while Root() has one, so the folder comparisons
  // also show that the store adds the slash itself.
  void SetUp() override {
    dir_ = MakePrivateTempDir("blobs");
    store_ = std::make_unique<TQXFileBlobStore>(dir_ + "store");
    store_->StartWork();
  }
  // The store goes before its directory, and StopWork is called only on a started one, since a
  // test may end with the store stopped. The error code overload keeps a failed cleanup from
  // throwing out of the teardown.
  void TearDown() override {
    if (store_ && store_->Started()) store_->StopWork();
    store_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Root() const { return dir_ + "store/"; }
  // Keeps the store object and the files, so whatever the store knows afterwards has gone through
  // its own stop and start.
  void Restart() {
    store_->StopWork();
    store_->StartWork();
  }

  std::string dir_;
  std::unique_ptr<TQXFileBlobStore> store_;
};

TEST_F(BlobStoreTest, BlobFoldersAndNumbers) {
  // The two upper folder names are the first numbers of the groups a blob falls in. The rows fit
  // groups of 25 split into groups of 5: 7 lies in 1..25 and then in 6..10, giving 1/6/7, while 26
  // opens a new group on both levels.
  const std::pair<int32_t, std::string> folders[] = {
      {1, "blobs/0000000001/0000000001/0000000001/"},
      {7, "blobs/0000000001/0000000006/0000000007/"},
      {26, "blobs/0000000026/0000000026/0000000026/"},
  };
  for (const auto& [id, folder] : folders) EXPECT_EQ(store_->BlobFolder(id), Root() + folder) << id;

  EXPECT_EQ(store_->HighestBlobID(), 0);
  EXPECT_EQ(store_->AddBlob(Value("first"), 3, 0), 1);
  EXPECT_TRUE(DirectoryExists(Root() + "blobs/0000000001/0000000001/0000000001"));
  // A group folder without blob folders answers the group's first number.
  ForceDirectories(Root() + "blobs/0000000026");
  EXPECT_EQ(store_->HighestBlobID(), 26);
  EXPECT_EQ(store_->AllBlobIDs().size(), 26u);  // every number up to the highest, folder or not
}

// A blob taken back leaves nothing: its folder, and its line of the check-out list; the highest
// number given back is given again.
TEST_F(BlobStoreTest, ARemovedBlobLeavesNothingAndItsNumberIsGivenAgain) {
  const int32_t first = store_->AddBlob(Value("первый"), 1, 0);
  const int32_t second = store_->AddBlob(Value("второй"), 1, 0);
  // The second blob gets a further version and a check-out first, so that its removal has more to
  // clear than a bare folder.
  store_->GetBlob(second)->AddVersion(Value("правка"), 1, 0);
  store_->GetBlob(second)->CheckOut(4, 0);
  store_->RemoveBlob(second);
  EXPECT_FALSE(DirectoryExists(store_->BlobFolder(second)));
  EXPECT_EQ(store_->StoredBlobIDs(), std::vector<int32_t>{first});
  EXPECT_TRUE(store_->CheckedOutAll().empty());
  EXPECT_EQ(Read(Root() + "checkedout.txt"), "");
  EXPECT_EQ(store_->AddBlob(Value("третий"), 1, 0), second);
  // One version and the default caption show that the reused number inherits nothing from the
  // removed blob, which had two versions.
  EXPECT_EQ(store_->GetBlob(second)->VersionCount(), 1);
  EXPECT_EQ(store_->GetBlob(second)->Caption(), "не задано");
  EXPECT_EQ(TextOf(*store_->GetBlob(first)->LastVersion()->GetValue()), "первый");
  // A number that holds no blob: nothing to remove.
  store_->RemoveBlob(40);
  EXPECT_EQ(store_->StoredBlobIDs(), (std::vector<int32_t>{first, second}));
}

TEST_F(BlobStoreTest, VersionsAreAddedOnlyWhenTheContentChanges) {
  const int32_t id = store_->AddBlob(Value("one"), 3, 45000.5);
  auto blob = store_->GetBlob(id);
  const std::string folder = store_->BlobFolder(id);
  EXPECT_EQ(Read(folder + "001"), "one");
  TIniFile ini(folder + "Caption.ini");
  // The section name has to match the stored spelling exactly. With any other spelling ReadInteger
  // would answer its default 0 instead of user 3.
  EXPECT_EQ(ini.ReadInteger("Verion001", "user", 0), 3);
  EXPECT_EQ(ini.ReadDateTime("Verion001", "time", 0), 45000.5);

  // The answer is the number of the version added, or 0 when the content equals that of the last
  // version and nothing is written.
  EXPECT_EQ(blob->AddVersionIfChanged(Value("one"), 4, 0), 0);
  EXPECT_EQ(blob->AddVersionIfChanged(Value("two"), 4, 0), 2);
  EXPECT_EQ(blob->VersionCount(), 2);
  EXPECT_EQ(TextOf(*blob->LastVersion()->GetValue()), "two");
  EXPECT_EQ(blob->LastVersion()->User(), 4);
  // Copying version 1 appends it as number 3. Deleting 3 makes 2 the last again, so the last
  // number follows the versions that are there and is no running counter.
  EXPECT_EQ(blob->CopyVersion(1, 5, 0), 3);
  blob->DeleteVersion(3);
  EXPECT_EQ(blob->LastVersionNumber(), 2);
  // Index 0 still answers an object, numbered 0, although the stored versions start at 1. An index
  // past the versions gives nullptr, so callers have to test for it.
  EXPECT_EQ(blob->VersionByIndex(0)->Number, 0);
  EXPECT_EQ(blob->VersionByIndex(5), nullptr);

  // Past 999 a version still has a name.
  EXPECT_EQ(VersionText(7), "007");
  EXPECT_EQ(VersionText(1000), "1000");
  // Asking by number gives an object even when no such version is stored. SetValue then creates
  // it, and the last number jumps from 2 to 1000 without the gap being filled.
  EXPECT_EQ(blob->VersionByNumber(1000)->Number, 1000);
  blob->VersionByNumber(1000)->SetValue(Value("late"));
  EXPECT_EQ(blob->LastVersionNumber(), 1000);
}

TEST_F(BlobStoreTest, CheckOutCheckInAndTheCheckOutFiles) {
  const int32_t id = store_->AddBlob(Value("v1"), 1, 0);
  auto blob = store_->GetBlob(id);
  EXPECT_EQ(blob->Caption(), "не задано");
  blob->SetCaption("Договор");
  // A reader that opened the file before keeps seeing the old content: the file is replaced whole,
  // never rewritten in place.
  std::ifstream before(store_->BlobFolder(id) + "Caption.ini", std::ios::binary);
  blob->CheckOut(5, 0);
  EXPECT_TRUE(blob->IsCheckedOut());
  // The bytes are pulled from the stream only now, after the check-out has written its mark. Had
  // the file been changed in place, checkout_user would show up here.
  const std::string old_content(std::istreambuf_iterator<char>(before), {});
  EXPECT_EQ(old_content.find("checkout_user"), std::string::npos);
  // The caption is stored in code page 1251, so the UTF-8 literal must be converted before it can
  // be found among the raw bytes.
  EXPECT_NE(old_content.find(Utf8ToCp1251("Договор")), std::string::npos);
  const std::string line = CheckOutLine(5, id) + "\r\n";
  EXPECT_EQ(Read(Root() + "checkedout.txt"), line);
  EXPECT_EQ(Read(Root() + "checkedout.txt2"), line);
  EXPECT_EQ(store_->CheckedOutBy(5), std::vector<int32_t>{id});

  // The rows depend on user 5 still holding the blob, and each refused call must leave that so for
  // the next row. The second row shows that even the holder cannot add a version directly while
  // the blob is out; his way is CheckIn.
  const std::pair<std::function<void()>, std::string> errors[] = {
      {[&] { blob->CheckOut(6, 0); }, "ресурс [Договор] уже забран"},
      {[&] { blob->AddVersionIfChanged(Value("x"), 5, 0); }, "невозможно добавить состояние для занятого ресурса [Договор]"},
      {[&] { blob->CheckIn(Value("x"), 6, 0); }, "ресурс [Договор] забран другим пользователем"},
      {[&] { blob->CheckCancel(6); }, "ресурс [Договор] забран другим пользователем"},
  };
  for (const auto& [call, text] : errors) EXPECT_EQ(ErrorText(call), text);

  blob->CheckIn(Value("v2"), 5, 0);
  EXPECT_FALSE(blob->IsCheckedOut());
  EXPECT_EQ(blob->LastVersion()->User(), 5);  // the user who had checked the blob out
  EXPECT_EQ(Read(Root() + "checkedout.txt"), "");
  EXPECT_EQ(Read(Root() + "checkedout.txt2"), "");
  // The blob is free again, so the same user who has just checked it in is refused now, for
  // check-in and for cancel alike.
  EXPECT_EQ(ErrorText([&] { blob->CheckIn(Value("x"), 5, 0); }),
            "невозможно выполнить check in для свободного ресурса [Договор]");
  EXPECT_EQ(ErrorText([&] { blob->CheckCancel(5); }),
            "невозможно выполнить Check Cancel для свободного ресурса [Договор]");

  // An administrator may check in another user's blob; the version is his.
  blob->CheckOut(5, 0);
  blob->CheckIn(Value("v3"), 9, 0, true);
  EXPECT_EQ(blob->LastVersion()->User(), 9);
}

TEST_F(BlobStoreTest, TheCheckOutListIsRebuiltWhenItsCopiesDisagree) {
  Restart();
  EXPECT_FALSE(FileExists(Root() + "checkedout.txt"));  // nothing checked out: nothing written
  const int32_t first = store_->AddBlob(Value("a"), 1, 0);
  const int32_t second = store_->AddBlob(Value("b"), 1, 0);
  // Checked out in the reverse of blob order on purpose: a list kept in order of check-out would
  // put user 7 first, so the expected text below can come only from a rebuild by blob number.
  store_->GetBlob(second)->CheckOut(7, 0);
  store_->GetBlob(first)->CheckOut(5, 0);
  // With one of the two copies gone they no longer agree, which is what makes the next start
  // rebuild the list.
  DeleteFile(Root() + "checkedout.txt2");
  Restart();
  // Rebuilt in blob order from the blobs' own marks, and both files written again.
  const std::string expected = CheckOutLine(5, first) + "\r\n" + CheckOutLine(7, second) + "\r\n";
  EXPECT_EQ(Read(Root() + "checkedout.txt"), expected);
  EXPECT_EQ(Read(Root() + "checkedout.txt2"), expected);
  EXPECT_EQ(store_->CheckedOutAll(), (std::vector<int32_t>{first, second}));
  EXPECT_EQ(ErrorText([&] { store_->CheckOutList()->Start(); }), "попытка повторного запуска");
  EXPECT_EQ(ErrorText([&] { store_->StartWork(); }), "Work_Started");
}

// A blob reference names any number: the rebuild reads the blob folders there are, not every number
// below the highest, and a number below 1 names no folder.
TEST_F(BlobStoreTest, TheRebuildReadsOnlyTheBlobFoldersThereAre) {
  const int32_t first = store_->AddBlob(Value("a"), 1, 0);
  // Close to the top of the 32-bit range, so a rebuild that stepped through every number up to the
  // highest would practically never finish. The folder is made by hand and holds no version, yet
  // the blob can be checked out and is listed.
  const int32_t far = 2000000000;
  ForceDirectories(store_->BlobFolder(far));
  store_->GetBlob(far)->CheckOut(4, 0);
  DeleteFile(Root() + "checkedout.txt2");
  Restart();
  EXPECT_EQ(store_->CheckedOutAll(), (std::vector<int32_t>{far}));
  EXPECT_EQ(store_->StoredBlobIDs(), (std::vector<int32_t>{first, far}));
  // INT32_MIN is the edge case: any arithmetic such as id - 1 done before the range check would
  // overflow.
  for (int32_t bad : {0, -1, INT32_MIN}) {
    EXPECT_EQ(ErrorText([&] { store_->BlobFolder(bad); }), "недопустимый номер ресурса [" + std::to_string(bad) + "]");
  }
}

TEST_F(BlobStoreTest, PropertiesCannotForgeTheBlobsState) {
  const int32_t id = store_->AddBlob(Value("v1"), 3, 0);
  auto blob = store_->GetBlob(id);
  // Three kinds of name must be refused: those the store uses itself, in any letter case; those
  // with characters that mean something in an ini file; and those that are empty or start with a
  // space. SetProperty has to raise, which makes ErrorText differ from its no-error answer.
  for (const std::string name : {"name", "CHECKOUT_USER", "checkout_time", "a=b", "[Verion001]", "x;y", "a\nb", "", " a"}) {
    EXPECT_NE(ErrorText([&] { blob->SetProperty(name, "1"); }), "<no error>") << name;
  }
  // A value with line breaks stays one value and forges nothing.
  const std::string forged = "x\r\n[Verion001]\r\nuser=99\r\n[main]\r\ncheckout_user=7";
  // Written unescaped, this text would open a second Verion001 section with user 99 and set
  // checkout_user to 7. The checks below look at exactly those two places, and the value must
  // still read back unchanged.
  blob->SetProperty("note", forged);
  EXPECT_EQ(blob->GetProperty("note"), forged);
  EXPECT_EQ(blob->CheckOutUser(), 0);
  EXPECT_EQ(blob->LastVersion()->User(), 3);
  // The caption lives in the same file as the check-out mark, so it needs the same protection as a
  // property value.
  blob->SetCaption("a\r\ncheckout_user=7");
  EXPECT_EQ(blob->CheckOutUser(), 0);
  EXPECT_EQ(blob->Caption(), "a\r\ncheckout_user=7");
}

TEST_F(BlobStoreTest, AnOlderCaptionFileStaysReadable) {
  const int32_t id = store_->AddBlob(Value("v1"), 3, 0);
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // blob below reads the file.
  std::ofstream(store_->BlobFolder(id) + "Caption.ini", std::ios::binary | std::ios::trunc)
      << Utf8ToCp1251("[main]\r\nname=\"Договор\"\r\npath=C:\\new\\readme\r\n");
  auto blob = store_->GetBlob(id);
  EXPECT_EQ(blob->GetProperty("path"), "C:\\new\\readme");  // backslashes of unquoted values stay
  EXPECT_EQ(blob->Caption(), "Договор");                     // quotes go, as they always did
}

class LocalBlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakePrivateTempDir("local");
    store_ = std::make_unique<TQXFileLocalBlobStore>(dir_ + "Local");
    store_->StartWork();
  }
  void TearDown() override {
    store_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
  std::unique_ptr<TQXFileLocalBlobStore> store_;
};

TEST_F(LocalBlobTest, CopiesNamesModificationAndReadOnly) {
  auto copy = store_->GetUser(5)->GetLocalBlob(12);
  auto* file_copy = static_cast<TQXFileLocalBlob*>(copy.get());
  EXPECT_EQ(file_copy->Folder(), dir_ + "Local/0000000005/0000000012/");
  // Asking for a local copy creates nothing; the copy exists once a value has been set.
  EXPECT_FALSE(copy->Exists());
  copy->SetValue(Value("content"));
  EXPECT_EQ(copy->FileName(), "datafile");  // only Caption.ini was there
  EXPECT_FALSE(copy->IsModified());
  {
    // Opened for reading and writing so that the file is not truncated. Offset 3 turns "content"
    // into "conTent": the length stays 7, so a check by size alone would miss the change.
    std::fstream data(file_copy->DataFilePath(), std::ios::in | std::ios::out | std::ios::binary);
    data.seekp(3);
    data.put('T');
  }
  EXPECT_TRUE(copy->IsModified());

  copy->SetFileName("договор:v1.doc");
  // A colon is repaired to an underscore, while the names in the loop below are refused outright:
  // those that would leave the folder, are empty, or collide with the copy's own Caption.ini. The
  // bare name "ini" is refused too.
  EXPECT_EQ(copy->FileName(), "договор_v1.doc");
  for (const std::string name : {"../escape", "a/b", "a\\b", "", ".", "..", "Caption.ini", "caption.INI", "ini"}) {
    EXPECT_NE(ErrorText([&] { copy->SetFileName(name); }), "<no error>") << name;
  }
  // The copy's folder is 0000000012 under the user's, so "../escape" would have landed here.
  EXPECT_FALSE(FileExists(dir_ + "Local/0000000005/escape"));

  copy->SetReadOnly(true);
  // The read-only mark does not stop the store itself from replacing the content. The mark is
  // still there afterwards, and the new content counts as unmodified.
  copy->SetValue(Value("again"));
  EXPECT_TRUE(copy->IsReadOnly());
  EXPECT_EQ(TextOf(*copy->GetValue()), "again");
  EXPECT_FALSE(copy->IsModified());

  store_->GetUser(5)->DeleteLocalBlob(12);
  EXPECT_FALSE(DirectoryExists(dir_ + "Local/0000000005/0000000012"));
  EXPECT_EQ(ErrorText([&] { store_->StartWork(); }), "Work_Started");
}

}  // namespace
}  // namespace qx
