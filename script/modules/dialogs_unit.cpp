/*
 * Lets a script show an information notification: HINTINFO evaluates its two texts, passes them to
 * the platform's UI hook and answers nil.
 */
#include "script/modules/dialogs_unit.h"

#include <memory>
#include <string>

#include "platform/ui_hooks.h"
#include "script/core/typed_decl.h"

namespace qx {

namespace {

class TFD_HintInfo : public TTypedFunctionDecl {
public:
  TFD_HintInfo()
      : TTypedFunctionDecl("HINTINFO", "Вывод информационного всплывающего сообщения TEXT с заголовком CAPTION.",
                           {"TEXT", "CAPTION"}, {}, AtomType("TAtomString"), NoType()) {}

  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    const std::string caption = GetParamText(params, context, "CAPTION");
    const std::string text = GetParamText(params, context, "TEXT");
    // The hook takes the text first and the caption second; both are strings, so swapping them
    // would still compile.
    UINotifyInfo(text, caption);
    return nullptr;
  }
};

}  // namespace

void TFuncUnitDialogs::RegisterFunctions(TContext* context) {
  DeclareFunction(context, std::make_unique<TFD_HintInfo>());
}

}  // namespace qx
