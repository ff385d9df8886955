// Shared by the personal service tests: stored objects that carry a value and a filler derived from
// it, so that a torn or mixed object shows, and the check of what a cut left to an object service
// (either engine). The private working folder (TWorkFolder) comes with the store tests' helpers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/cells/blob.h"
#include "storage/obj_service.h"
#include "storage/tests/personal_store_fixture.h"

namespace qx::personal::testing {

constexpr int32_t kValueOffset = kObjHeaderSize;  // the value follows the 32-byte header

// A stored object of the IDO carrying value, followed by filler bytes derived from it.
inline PObj MakeValueObj(TIDO ido, uint32_t value, int32_t filler = 8) {
  PObj obj = ObjCreate(kStoredObjKind, kValueOffset + 4 + filler);
  uint8_t* info = ObjInfoData(obj);
  std::memset(info, 0, kValueOffset);
  PutLE32(info + kObjHdrIDO, ido);
  PutLE32(info + kValueOffset, value);
  for (int32_t i = 0; i < filler; ++i) info[kValueOffset + 4 + i] = static_cast<uint8_t>(value * 31 + i);
  return obj;
}

// The value of an object made by MakeValueObj; intact tells whether its filler matches the value.
inline uint32_t ValueOf(const PObj obj, bool* intact = nullptr) {
  if (intact != nullptr) *intact = false;
  if (obj == nullptr) return 0;
  const int32_t size = CellDataSize(ObjInfoCell(obj));
  if (size < kValueOffset + 4) return 0;
  const uint8_t* info = ObjInfoData(obj);
  const uint32_t value = GetLE32(info + kValueOffset);
  if (intact != nullptr) {
    *intact = true;
    for (int32_t i = 0; i < size - kValueOffset - 4; ++i)
      if (info[kValueOffset + 4 + i] != static_cast<uint8_t>(value * 31 + i)) *intact = false;
  }
  return value;
}

inline uint32_t StampOf(const PObj obj) { return obj == nullptr ? 0 : GetLE32(ObjInfoData(obj) + kObjHdrDBVersion); }

// A serialised transaction whose body repeats its value.
inline PObj MakeTransaction(uint32_t value) {
  PObj blob = ObjCreate(kStoredObjKind, kTransHeaderSize + 8);
  uint8_t* info = ObjInfoData(blob);
  std::memset(info, 0, kTransHeaderSize);
  PutLE32(info, value);
  PutLE32(info + kTransHeaderSize, value);
  PutLE32(info + kTransHeaderSize + 4, ~value);
  return blob;
}

// After a cut and an open: the last transaction that survived into durable (the data's version d,
// or the last one waiting for re-execution, which must go on from d without a gap); "" when that is
// the last one acked or the one in flight after it, else what is wrong.
inline std::string SurvivorsAfterCut(TCustomObjService& service, uint32_t d, int64_t acked, uint32_t& durable) {
  durable = d;
  if (service.IsReexecution()) {
    if (service.ReexecFirstID() != static_cast<int32_t>(d + 1) || service.ReexecLastID() < static_cast<int32_t>(d + 1))
      return "re-execution of " + std::to_string(service.ReexecFirstID()) + ".." +
             std::to_string(service.ReexecLastID()) + " over version " + std::to_string(d);
    durable = static_cast<uint32_t>(service.ReexecLastID());
  }
  if (durable < acked || durable > acked + 1)
    return "durable " + std::to_string(durable) + " after " + std::to_string(acked) + " returned";
  return "";
}

}  // namespace qx::personal::testing
