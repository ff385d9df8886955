// The FILE module: LOAD reads a file of the script file system the host published (kFileStoreItem)
// into a text. Without a published file system LOAD fails with the script error "Не удалось
// получить хранилище файлов"; every other failure (a bad path, a missing file, content that is
// not text) is an ordinary error, which the script sees as the internal error.
#pragma once

#include "script/core/contexts.h"

namespace qx {

class TFuncUnitFile : public TFuncUnitCustom {
public:
  TFuncUnitFile() : TFuncUnitCustom("FILE") {}

protected:
  // LOAD.
  void RegisterFunctions(TContext* context) override;
};

}  // namespace qx
