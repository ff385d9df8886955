// The script parser over outside texts (scripts come from clients): any text gives a tree or
// EParse, never a crash, a run-out stack or a hang. The tree is then walked without running it: its
// text, its type and a clone. A second text is read in the same context, after the declarations the
// first one made (FUNC) and the modules it opened (USE). Texts without loops and functions, whose
// run is no longer than the tree, are also run: the operators and errors over any operands.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sysutils.h"

#include "fuzz/fuzz_support.h"
#include "script/exec/script_exec.h"
#include "script/parser/parser.h"

using namespace qx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitParts(data, size, 2);
  std::unique_ptr<TContext> root = CreateScriptContext();
  TFunctionParser parser;
  // A function declared by the first text may be called by the second.
  bool runnable = true;
  for (size_t i = 0; i < 2; ++i) {
    const std::string text = i == 0 && parts.size() < 2 ? std::string(reinterpret_cast<const char*>(data), size)
                                                        : fuzz::Part(parts, i);
    const std::string upper = UpperCase(text);
    runnable = runnable && upper.find("WHILE") == std::string::npos &&
               upper.find("FOREACH") == std::string::npos && upper.find("FUNC") == std::string::npos;
    fuzz::Guarded([&] {
      TValuePtr<> tree = parser.Parse(root.get(), text);
      (void)ValueText(tree.get());
      TValuePtr<> copy = CloneValue(tree.get());
      TValuePhys type;
      copy->GetType(root.get(), type);
      if (runnable) {
        try {
          TValuePtr<> result = tree->Evaluate(root.get());
          (void)ValueText(result.get());
        } catch (const EScriptHidden&) {
        }
      }
    });
  }
  return 0;
}
