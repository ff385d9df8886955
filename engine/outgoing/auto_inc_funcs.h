// Counters that advance each time they are read: reading the number attribute inside a modifying
// block answers the stored number and stores the number plus one back into the same attribute of
// the same object. TOutFunc_NumberAutoInc queues the write to run after the current action has
// finished (so two reads within one action both answer n and both store n + 1); its descendant
// TOutFunc_NumberAutoInc2 writes at once (two reads answer n and n + 1 and leave n + 2). Outside a
// modifying block nothing is written. A stored value that is not a number raises the invalid cast.
//
//   TOutFunc_CustomNumber (number_out_funcs.h) <- TOutFunc_NumberAutoInc <- TOutFunc_NumberAutoInc2
//
// The start-up unit "omOutFunc_AutoInc" plugs both and keeps a log channel of that name.
#pragma once

#include <memory>

#include "engine/outgoing/number_out_funcs.h"

namespace qx {

class TSysLog;

const TSysLog& OutFuncAutoIncLog();
void OutFuncAutoIncInitialize();
void OutFuncAutoIncFinalize();

class TOutFunc_NumberAutoInc : public TOutFunc_CustomNumber {
  QX_CLASS(TOutFunc_NumberAutoInc, TOutFunc_CustomNumber)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

class TOutFunc_NumberAutoInc2 : public TOutFunc_NumberAutoInc {
  QX_CLASS(TOutFunc_NumberAutoInc2, TOutFunc_NumberAutoInc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

}  // namespace qx
