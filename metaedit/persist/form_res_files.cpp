#include "metaedit/persist/form_res_files.h"

#include "foundation/files/file_utils.h"
#include "foundation/identifiers/guid_text.h"
#include "platform/files.h"
#include "platform/streams.h"

namespace qx {

namespace {
std::string FileOf(const TGUID& form_guid) { return FormResFolder() + GUIDToHex(form_guid) + ".fr"; }
}  // namespace

std::string FormResFolder() { return IncludeTrailingPathDelimiter(ExpandStartupPath("Forms")); }

bool FormResFileExists(const TGUID& form_guid) { return FileExists(FileOf(form_guid)); }

TCellHolder LoadFormResFile(const TGUID& form_guid) {
  const std::string file_name = FileOf(form_guid);
  if (!FileExists(file_name)) return TCellHolder();
  return TCellHolder(CellLoadFromFile(file_name));
}

void SaveFormResFile(const TGUID& form_guid, PCell cell) {
  TCellHolder holder(cell);
  ForceDirectories(FormResFolder());
  TMemoryStream bytes;
  // Serialized in memory first, so an error here leaves the existing file untouched.
  CellSaveToStream(holder.get(), bytes);
  WriteFileAtomic(FileOf(form_guid),
                  std::string_view(static_cast<const char*>(bytes.Memory()), static_cast<size_t>(bytes.Size())));
}

}  // namespace qx
