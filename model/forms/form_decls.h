// The small records the form configurations keep for every form and every class, and their blobs:
// the form declaration ("decl"), a class's default forms, and the history of resource saves
// ("history"). Every ToBlob gives a new object blob the caller owns; every LoadFromBlob leaves the
// blob with the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/cells/cells.h"
#include "platform/guid.h"

namespace qx {

enum TFormType : uint8_t { ftNone, ftClass, ftReport, ftDesktop, ftConstructDesktop, ftConstruct, ftFolder };
enum TFormKind : uint8_t { fkNone, fkObject, fkList };

// "ftClass", "fkList" and so on; "?" outside the ranges.
std::string FormTypeName(uint8_t form_type);
std::string FormKindName(uint8_t form_kind);

// Blob fields: 1 Deleted (BOOL), 2 GUID, 3 Name, 4 FormType, 5 FormKind (INT), 6 CreateTime (FLOAT).
struct TFormDecl {
  TGUID GUID{};
  std::string Name;
  uint8_t FormKind = fkNone;
  uint8_t FormType = ftNone;
  bool Deleted = false;
  double CreateTime = 0;

  void Assign(const TFormDecl& source) { *this = source; }
  // Absent fields give false, the GUID unchanged, an empty name, 0, 0 and 0.0.
  void LoadFromBlob(const PCell blob);
  PCell ToBlob() const;
};

// A class's default forms. InheritedFlags (not stored) marks the GUIDs taken from a parent
// configuration: new 1, edit 2, list 4, view 8. Blob fields 1..4, only the non-null GUIDs.
struct TFormTypeDecl {
  static constexpr uint8_t kNew = 1, kEdit = 2, kList = 4, kView = 8;
  TGUID NewFormGUID{};
  TGUID EditFormGUID{};
  TGUID ListFormGUID{};
  TGUID ViewFormGUID{};
  uint8_t InheritedFlags = 0;

  void LoadFromBlob(const PCell blob);
  PCell ToBlob() const;
  bool IsEmpty() const;
  // Each null GUID takes the parent's non-null one and marks its bit.
  void MergeFromParent(const TFormTypeDecl& parent);
  // Copies the GUIDs whose bit is clear in the source.
  void CopyOwn(const TFormTypeDecl& source);
};

struct TFormHistoryRec {
  double Time = 0;
  std::string UserName;
  int32_t Checksum = 0;
};

inline bool SameHistoryRec(const TFormHistoryRec& a, const TFormHistoryRec& b) {
  return a.Time == b.Time && a.UserName == b.UserName && a.Checksum == b.Checksum;
}

// Oldest first. Blob: field 1 a record whose fields 1..n are the records (1 Time, 2 UserName,
// 3 Checksum).
class TFormHistory {
public:
  std::vector<TFormHistoryRec> Items;

  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  // Clears, then reads every record.
  void LoadFromBlob(const PCell blob);
  PCell ToBlob() const;
};

}  // namespace qx
