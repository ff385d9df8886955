/*
 * Keeps the list of checked-out blobs as text lines in memory and mirrors them in two files of
 * equal content. Start loads the list once from the blobs themselves; afterwards Add and Delete
 * change the lines and save straight away. The base class's searches use just the virtual Count,
 * BlobID, User and Delete, so they do not depend on how entries are stored.
 */
#include "storage/blob/checkout_list.h"

#include <fstream>
#include <iterator>

#include "foundation/cells/errors.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/sysutils.h"
#include "storage/blob/blob_store.h"

namespace qx {

namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(NormalizePath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// A non-negative int32 has at most 10 digits, so each number fills exactly 11 characters; User and
// BlobID rely on that width and cut by position.
std::string CheckOutLine(int32_t user, int32_t blob_id) { return Format("%.11d->%.11d", {user, blob_id}); }

void TQXBlocbCheckOutListCustom::Start() {
  if (started_) RaiseError("попытка повторного запуска");
  Load();
  // Set after Load, so a load that raises leaves the list not started and Start can be called
  // again.
  started_ = true;
}

void TQXBlocbCheckOutListCustom::Remove(int32_t blob_id) {
  // Runs downwards so that a Delete does not shift the entries still to be visited.
  for (int i = Count(); i >= 1; --i) {
    if (BlobID(i) == blob_id) Delete(i);
  }
}

std::vector<int32_t> TQXBlocbCheckOutListCustom::ListByUser(int32_t user) const {
  std::vector<int32_t> ids;
  for (int i = 1; i <= Count(); ++i) {
    if (User(i) == user) ids.push_back(BlobID(i));
  }
  return ids;
}

std::vector<int32_t> TQXBlocbCheckOutListCustom::ListAll() const {
  std::vector<int32_t> ids;
  for (int i = 1; i <= Count(); ++i) ids.push_back(BlobID(i));
  return ids;
}

int32_t TQXFileBlocbCheckOutList::User(int index) const {
  return StrToIntDef(std::string_view(Lines[index - 1]).substr(0, 11), 0);
}

int32_t TQXFileBlocbCheckOutList::BlobID(int index) const {
  const std::string& line = Lines[index - 1];
  // The last 11 characters are the blob number: a 24-character line is cut from offset 13. A
  // shorter line is parsed whole, and text that is no number gives 0.
  return StrToIntDef(line.size() >= 11 ? std::string_view(line).substr(line.size() - 11) : std::string_view(line), 0);
}

void TQXFileBlocbCheckOutList::Load() {
  // The blobs' own marks are the truth: a crash between a mark and the list leaves the list behind,
  // with both copies agreeing.
  Lines.Clear();
  for (int32_t id : Store.StoredBlobIDs()) {
    std::unique_ptr<TQXBlobCustom> blob = Store.GetBlob(id);
    if (blob->IsCheckedOut()) Lines.Add(CheckOutLine(blob->CheckOutUser(), id));
  }
  std::string text;
  for (int i = 0; i < Lines.Count(); ++i) text += Lines[i] + "\r\n";
  const std::string copy = FileName + "2";
  // A missing file matches an empty list, so a store without check-outs gets no files.
  const auto holds = [&](const std::string& name) { return FileExists(name) ? ReadWhole(name) == text : text.empty(); };
  if (!holds(FileName) || !holds(copy)) Save();
}

void TQXFileBlocbCheckOutList::Save() {
  const std::string copy = FileName + "2";
  if (!FileExists(FileName) && !FileExists(copy) && Lines.Count() == 0) return;
  if (!ForceDirectories(ExtractFilePath(FileName))) RaiseError("not ForceDirectories(Dir)");
  std::string text;
  for (int i = 0; i < Lines.Count(); ++i) text += Lines[i] + "\r\n";
  WriteFileAtomic(FileName, text);
  WriteFileAtomic(copy, text);
}

void TQXFileBlocbCheckOutList::Add(int32_t blob_id, int32_t user) {
  // One line per blob: a line the list kept wrongly gives way.
  for (int i = Count(); i >= 1; --i) {
    // Deletes from Lines directly, because Delete would save the files once without the new entry.
    if (BlobID(i) == blob_id) Lines.Delete(i - 1);
  }
  Lines.Add(CheckOutLine(user, blob_id));
  Save();
}

void TQXFileBlocbCheckOutList::Delete(int index) {
  Lines.Delete(index - 1);
  Save();
}

}  // namespace qx
