// The check-out list of a blob store: which blobs are checked out and by whom, so that one user's
// blobs are listed without opening every blob. The file classes keep it in R\checkedout.txt and a copy
// R\checkedout.txt2 (R the store's root), one line per blob, "UUUUUUUUUUU->BBBBBBBBBBB": the user and
// blob numbers with zeros in front to 11 digits, lines ended by CR LF, one line per blob at most. The
// blobs' own marks are the truth: a mark is written before the list, so a crash can leave the list
// behind them; loading rebuilds the list from the marks and saves it where a file differs. Every
// change saves both files, each replaced whole (written beside, flushed, renamed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/string_list.h"

namespace qx {

class TQXBlobStoreCustom;

class TQXBlocbCheckOutListCustom : public TObject {
 public:
  explicit TQXBlocbCheckOutListCustom(TQXBlobStoreCustom& store) : Store(store) {}

  virtual int Count() const = 0;
  // Indexes from 1.
  virtual int32_t BlobID(int index) const = 0;
  virtual int32_t User(int index) const = 0;
  virtual void Load() = 0;
  virtual void Save() = 0;
  // Enters the blob for the user, in place of any entry it has.
  virtual void Add(int32_t blob_id, int32_t user) = 0;
  virtual void Delete(int index) = 0;
  // Deletes the blob's entries; nothing when there is none.
  virtual void Remove(int32_t blob_id);
  virtual std::vector<int32_t> ListByUser(int32_t user) const;
  virtual std::vector<int32_t> ListAll() const;

  // "попытка повторного запуска" when started already.
  void Start();
  bool Started() const { return started_; }

  TQXBlobStoreCustom& Store;

 private:
  bool started_ = false;
};

class TQXFileBlocbCheckOutList : public TQXBlocbCheckOutListCustom {
 public:
  using TQXBlocbCheckOutListCustom::TQXBlocbCheckOutListCustom;

  int Count() const override { return Lines.Count(); }
  int32_t BlobID(int index) const override;
  int32_t User(int index) const override;
  void Load() override;
  void Save() override;
  void Add(int32_t blob_id, int32_t user) override;
  void Delete(int index) override;

  std::string FileName;
  TStringList Lines;
};

// "00000000005->00000000012".
std::string CheckOutLine(int32_t user, int32_t blob_id);

}  // namespace qx
