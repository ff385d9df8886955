/*
 * Gives scripts twenty parameterless functions that read the numbered parameters of an object
 * model functional. One class serves them all: the number given at construction fixes both the
 * script name and the parameter that is read from the record found in the context.
 */
#include "script/modules/omparams_unit.h"

#include <memory>
#include <string>

#include "foundation/cells/errors.h"
#include "model/values/values.h"
#include "platform/format.h"
#include "platform/sysutils.h"
#include "script/core/typed_decl.h"

namespace qx {

namespace {

// The declared name of function number 1..20: "ParamStr1".."ParamStr5", "ParamNum6".."ParamNum10",
// "ParamDate11".."ParamDate15", "ParamLogic16".."ParamLogic20".
std::string ParamFunctionName(int32_t param_no) {
  static const char* const kGroups[] = {"Str", "Num", "Date", "Logic"};
  // The check must precede the table access: 21 would give group index 4, past the four entries.
  // Within the range, 5 gives index 0 and "ParamStr5", while 6 gives index 1 and "ParamNum6".
  if (param_no < 1 || param_no > 20) RaiseCaseError("AFuncNum");
  return Format("Param%s%d", kGroups[(param_no - 1) / 5], param_no);
}

class TFD_OMParamsParam : public TTypedFunctionDecl {
public:
  explicit TFD_OMParamsParam(int32_t param_no)
      : TTypedFunctionDecl(ParamFunctionName(param_no), "Параметр, передаваемый функционалу объектной модели.", {},
                           {}, NoType(), AnyType()),
        ParamNo(param_no) {
    // Scripts call it in any case; the declaration keeps it upper-cased.
    Name = UpperCase(Name);
  }
  const int32_t ParamNo;

  TValuePtr<> Execute(TContext* context, const TParams&) override {
    auto* rec = dynamic_cast<TScriptGetParamRec*>(context->Find(kOMParamsItem));
    if (rec == nullptr) RaiseError(Format("%s: нет параметров функционала (%s)", Name, kOMParamsItem));
    // The reader's numbering is one higher than the function's: function 1 asks for 2, and
    // function 20 for 21.
    std::unique_ptr<TCustomVal> value = rec->ReadParamExec(ParamNo + 1);
    if (value == nullptr) return nullptr;
    // Only atom values can be passed on; a value of another kind raises the invalid-cast error,
    // while a missing one has already returned nil.
    auto* cell = dynamic_cast<TAtomVal*>(value.get());
    if (cell == nullptr) RaiseInvalidCast();
    return MakeValue<TValueAtom>(cell->ExtractAtom());
  }
};

}  // namespace

void TFuncUnitOMParamsString::RegisterFunctions(TContext* context) {
  // These bounds must stay within the range ParamFunctionName accepts, or registration itself
  // fails.
  for (int32_t n = 1; n <= 20; ++n) DeclareFunction(context, std::make_unique<TFD_OMParamsParam>(n));
}

}  // namespace qx
