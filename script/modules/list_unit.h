// The LIST module: reading, inserting, appending, removing and searching the elements of list
// values, counting them and copying a list. Elements are numbered from 0; numbers are truncated
// toward zero. The functions go through the list operations of TValueListCustom, so a literal list
// refuses changes as a constant and a list read from the object model refuses them with its own
// texts; NEW makes a changeable copy of either.
#pragma once

#include "script/core/contexts.h"

namespace qx {

class TFuncUnitList : public TFuncUnitCustom {
public:
  TFuncUnitList() : TFuncUnitCustom("LIST") {}

protected:
  // COUNT, DELETE, GET, INSERT, POP, PUSH, EXTRACT, INDEXOF, NEW, LAST.
  void RegisterFunctions(TContext* context) override;
};

}  // namespace qx
