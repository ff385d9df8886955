// The document type (unit "DP_Blob"): TBlobTypePlugin makes sure that every model has the type
// "Документ" below "Внешние данные" under kBlobTypeGUID (model/declared/declaration.h), whose
// values are external atoms naming a blob of the document store by their four data bytes.
#pragma once

#include "model/om/om_startup.h"

namespace qx {

inline constexpr char kBlobTypeName[] = "Документ";

class TBlobTypePlugin : public TCustomTypePlugin {
public:
  // Mode 0 makes the type when it is missing (in an alteration of its own); mode 1 only looks it up.
  // "не удалось получить предка" without "Внешние данные", "передок не атомарный тип" when that
  // GUID names no atomic type.
  void Execute(int32_t mode) override;
};

// Registers the type plug-in (the model's start runs it) and makes the log channel "DP_Blob".
void BlobTypeInitialize();

}  // namespace qx
