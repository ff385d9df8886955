// The blob store: documents kept outside the object store, each under a number of its own, with a
// caption, free-form properties, numbered versions (content, time and user) and a check-out mark that
// reserves the blob for one user while he edits it. The custom classes are the interface; the file
// classes keep everything in a folder tree under a root R:
//
//   R\blobs\G25\G5\ID      the folder of blob ID; G5 = (ID - 1) div 5 * 5 + 1, G25 = (ID - 1) div 25 *
//                          25 + 1, each written with zeros in front to 10 digits
//   ...\ID\Caption.ini     section "main": "name" (the caption), "checkout_user", "checkout_time" and the
//                          blob's properties; section "Verion" + three-digit number: "time", "user"
//   ...\ID\001             the content of version 1 (at least three digits; names of 3 to 6 digits count)
//   R\checkedout.txt(2)    the check-out list (checkout_list.h)
//
// Blob, version and value objects are short-lived handles freed by their creator; the stored state is
// in the folder tree only, and every change is written through at once ("Caption.ini" and the check-out
// files are replaced whole: written beside, flushed, renamed). A new version's record (author, time)
// is written in one rewrite before its content, which makes the version exist. Starting the store
// removes the hidden files that writes killed before their rename left, and brings the check-out list
// back to the blobs' marks (checkout_list.h).
//
// Safety beyond the layout: the built-in keys of "main" cannot be set as properties, property names
// that the ini line form cannot hold are refused, values with line breaks are escaped, and check-in and
// check-cancel name the acting user, who must be the one who checked the blob out unless the caller
// passes an administrator's right; the new version's author is the acting user.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cells.h"
#include "foundation/files/ini_file.h"
#include "platform/datetime.h"
#include "platform/streams.h"

namespace qx {

class TQXBlobStoreCustom;
class TQXBlocbCheckOutListCustom;
class TQXBlobVersionCustom;

class TQXBlobValueCustom : public TObject {
 public:
  virtual bool Equals(const TQXBlobValueCustom& value) const = 0;
  // A new raw cell holding the content (the caller owns it).
  virtual TCellHolder AsCell() const = 0;
  // Nil empties the content.
  virtual void FromCell(const PCell cell) = 0;
};

class TQXFileBlobValue : public TQXBlobValueCustom {
 public:
  bool Equals(const TQXBlobValueCustom& value) const override;
  TCellHolder AsCell() const override;
  void FromCell(const PCell cell) override;

  void LoadFromFile(const std::string& file_name);
  // Creates the file's folder ("not ForceDirectories(Dir)" when that fails).
  void SaveToFile(const std::string& file_name) const;
  void SetText(std::string_view text);
  std::string Bytes() const;

  TMemoryStream Content;
};

class TQXBlobVersionCustom : public TObject {
 public:
  TQXBlobVersionCustom(TQXBlobStoreCustom& store, int32_t blob_id, int32_t number)
      : Store(store), BlobID(blob_id), Number(number) {}

  virtual TDateTime Time() = 0;
  virtual int32_t User() = 0;
  virtual void SetTime(TDateTime time) = 0;
  virtual void SetUser(int32_t user) = 0;
  // The author and the time together (the file classes write both at once).
  virtual void SetRecord(int32_t user, TDateTime time);
  virtual std::unique_ptr<TQXBlobValueCustom> GetValue() = 0;
  virtual void SetValue(const TQXBlobValueCustom& value) = 0;
  virtual uint32_t Checksum() = 0;

  TQXBlobStoreCustom& Store;
  const int32_t BlobID;
  const int32_t Number;
};

class TQXBlobCustom : public TObject {
 public:
  TQXBlobCustom(TQXBlobStoreCustom& store, int32_t id) : Store(store), ID(id) {}

  virtual std::string Caption() = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual TDateTime CheckOutTime() = 0;
  virtual int32_t CheckOutUser() = 0;
  virtual std::string GetProperty(const std::string& name) = 0;
  // Refuses the built-in keys and names that the ini line form cannot hold.
  virtual void SetProperty(const std::string& name, const std::string& value) = 0;
  virtual void SetCheckOut(int32_t user, TDateTime time) = 0;
  virtual std::unique_ptr<TQXBlobVersionCustom> VersionByNumber(int32_t number) = 0;
  // Steps to the next version number above number; false when there is none.
  virtual bool NextVersion(int32_t& number) = 0;
  virtual void DeleteVersion(int32_t index) = 0;

  virtual std::unique_ptr<TQXBlobVersionCustom> NewVersion();
  virtual int32_t VersionCount();

  // A time of 0 means now.
  void CheckOut(int32_t user, TDateTime time);
  // acting_user must be the user who checked the blob out, unless administrator is set; the version is
  // added under acting_user.
  void CheckIn(const TQXBlobValueCustom& value, int32_t acting_user, TDateTime time, bool administrator = false);
  void CheckCancel(int32_t acting_user, bool administrator = false);
  int32_t AddVersion(const TQXBlobValueCustom& value, int32_t user, TDateTime time);
  // 0 when the content equals the last version's.
  int32_t AddVersionIfChanged(const TQXBlobValueCustom& value, int32_t user, TDateTime time);
  int32_t CopyVersion(int32_t number, int32_t user, TDateTime time);
  bool IsCheckedOut() { return CheckOutUser() != 0; }
  int32_t LastVersionNumber();
  std::unique_ptr<TQXBlobVersionCustom> LastVersion();
  // Index 0 answers version 0, which has no file; nil beyond the versions.
  std::unique_ptr<TQXBlobVersionCustom> VersionByIndex(int32_t index);

  TQXBlobStoreCustom& Store;
  const int32_t ID;

 private:
  void CheckActingUser(int32_t acting_user, bool administrator);
};

class TQXBlobStoreCustom : public TObject {
 public:
  ~TQXBlobStoreCustom() override;

  void StartWork();
  void StopWork();
  bool Started() const { return started_; }

  virtual std::unique_ptr<TQXBlobCustom> GetBlob(int32_t id) = 0;
  // A time of 0 means now; answers the new number.
  virtual int32_t AddBlob(const TQXBlobValueCustom& value, int32_t user, TDateTime time);
  virtual int32_t NewBlobID() = 0;
  // Steps every number from 1 to the highest; false past it.
  virtual bool NextBlobID(int32_t& id) = 0;
  // Takes back a blob that nothing names (one made by a session that did not commit): its content,
  // versions and caption go, and its number may be given again. Raises when it cannot be removed.
  virtual void RemoveBlob(int32_t id) = 0;

  std::unique_ptr<TQXBlobVersionCustom> GetVersion(int32_t blob_id, int32_t index);
  std::string GetCaption(int32_t blob_id);
  std::vector<int32_t> CheckedOutAll();
  std::vector<int32_t> CheckedOutBy(int32_t user);
  std::vector<int32_t> AllBlobIDs();
  // The numbers that may hold a blob, rising: every number up to the highest here; a store that
  // knows where its blobs are answers those alone, so that one high number costs nothing.
  virtual std::vector<int32_t> StoredBlobIDs() { return AllBlobIDs(); }

  TQXBlocbCheckOutListCustom* CheckOutList() { return check_out_list_.get(); }

 protected:
  virtual void DoStart() = 0;
  virtual void DoStop() = 0;
  virtual std::unique_ptr<TQXBlocbCheckOutListCustom> NewCheckOutList() = 0;
  virtual void InitCheckOutList(TQXBlocbCheckOutListCustom& list) = 0;

 private:
  bool started_ = false;
  std::unique_ptr<TQXBlocbCheckOutListCustom> check_out_list_;
};

class TQXFileBlobStore : public TQXBlobStoreCustom {
 public:
  explicit TQXFileBlobStore(std::string root);
  ~TQXFileBlobStore() override;

  std::unique_ptr<TQXBlobCustom> GetBlob(int32_t id) override;
  int32_t NewBlobID() override;
  bool NextBlobID(int32_t& id) override;
  // The blob's folder with everything in it (a failure raises the folder removal's error); its
  // entry leaves the check-out list.
  void RemoveBlob(int32_t id) override;
  // The numbers of the blob folders there are.
  std::vector<int32_t> StoredBlobIDs() override;

  const std::string& Root() const { return root_; }
  // The folder of a blob number (with a trailing separator); a number below 1 names no blob and
  // raises "недопустимый номер ресурса [%d]".
  std::string BlobFolder(int32_t id) const;
  int32_t HighestBlobID();

 protected:
  void DoStart() override;
  void DoStop() override;
  std::unique_ptr<TQXBlocbCheckOutListCustom> NewCheckOutList() override;
  void InitCheckOutList(TQXBlocbCheckOutListCustom& list) override;

 private:
  std::string root_;
  int32_t noted_highest_ = 0;
};

class TQXFileBlob : public TQXBlobCustom {
 public:
  TQXFileBlob(TQXFileBlobStore& store, int32_t id) : TQXBlobCustom(store, id), file_store_(store) {}

  std::string Caption() override;
  void SetCaption(const std::string& caption) override;
  TDateTime CheckOutTime() override;
  int32_t CheckOutUser() override;
  std::string GetProperty(const std::string& name) override;
  void SetProperty(const std::string& name, const std::string& value) override;
  void SetCheckOut(int32_t user, TDateTime time) override;
  std::unique_ptr<TQXBlobVersionCustom> VersionByNumber(int32_t number) override;
  bool NextVersion(int32_t& number) override;
  void DeleteVersion(int32_t index) override;

  std::string Folder() const { return file_store_.BlobFolder(ID); }

 private:
  TIniFile& Ini();

  TQXFileBlobStore& file_store_;
  std::unique_ptr<TIniFile> ini_;
};

class TQXFileBlobVersion : public TQXBlobVersionCustom {
 public:
  TQXFileBlobVersion(TQXFileBlobStore& store, int32_t blob_id, int32_t number)
      : TQXBlobVersionCustom(store, blob_id, number), file_store_(store) {}

  TDateTime Time() override;
  int32_t User() override;
  void SetTime(TDateTime time) override;
  void SetUser(int32_t user) override;
  void SetRecord(int32_t user, TDateTime time) override;
  std::unique_ptr<TQXBlobValueCustom> GetValue() override;
  void SetValue(const TQXBlobValueCustom& value) override;
  uint32_t Checksum() override;
  // The content as text lines, each ended by CR LF.
  std::string ValueText();

  std::string FileName() const;
  std::string Section() const;

 private:
  TIniFile& Ini();

  TQXFileBlobStore& file_store_;
  std::unique_ptr<TIniFile> ini_;
};

// The global blob store (owned); setting another frees the one before.
void SetBlobStore(std::unique_ptr<TQXBlobStoreCustom> store);
TQXBlobStoreCustom* BlobStore();
// Through the global store.
std::string LastVersionText(int32_t blob_id);
int32_t AddBlobFromText(const std::string& text, int32_t user);
int32_t AddVersionFromText(int32_t blob_id, const std::string& text, int32_t user);
// The blob's last version holds exactly the text's bytes (false for a blob without versions).
bool LastVersionHolds(int32_t blob_id, const std::string& text);

// The three-digit (at least) version text: "001".
std::string VersionText(int32_t number);

}  // namespace qx
