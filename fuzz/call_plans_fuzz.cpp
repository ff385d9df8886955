// The call plans against the calls' own runs: every script text that parses is run with the plans
// the program makes and with none (every call as it is), each three times over one tree in one root
// (the first run of a call makes no plan, the second makes it, the third runs by it from the start),
// and the outcomes must be the same: each run's result or error with its position, and what the
// root's variables hold at the end, numbers to the last bit of their Extended. Several texts (parts
// of the input) run one after another in the same root, so what a stopped loop left in its
// variables is read by the next text.
//
// Runs are bounded: loop rounds and script-function calls by a step limit (steps_left), texts by
// their length; an input that reaches a bound in either run is not compared. A value that outgrows
// the memory (a string doubled in a loop) ends the input as libFuzzer's out-of-memory, which its
// fork mode (the long runs) passes over. Texts that name FILE are left out: its functions write to
// the disk.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/sysutils.h"
#include "script/core/call_plan.h"
#include "script/exec/script_exec.h"
#include "script/parser/parser.h"
#include "script/tests/call_plan_scripts.h"

using namespace qx;

namespace {

constexpr size_t kMaxParts = 4;
constexpr int64_t kSteps = 4000;  // loop rounds and function calls of one run
constexpr int kRuns = 3;

// Variables the root holds for the texts, as a host's variables are held: what the texts set in
// them stays for the next text and is compared at the end.
constexpr const char* kRootVars[] = {"A", "B", "I", "N", "P", "Q", "S", "W", "X"};

// The text of a value, numbers with the bytes of their Extended; lists to a few levels (a list may
// hold itself).
std::string Describe(TValue* value, int depth = 0) {
  if (value == nullptr) return "nil";
  if (depth > 3) return "...";
  if (value->Inline == TValue::kInlineFloat) {
    uint8_t bytes[kExtendedBytes];
    ExtendedToBytes(ScriptValueFloat(value), bytes);
    std::string text = "n:";
    char hex[3];
    for (uint8_t b : bytes) {
      std::snprintf(hex, sizeof hex, "%02x", b);
      text += hex;
    }
    return text;
  }
  if (value->Inline == TValue::kCall) {
    std::string text;
    value->AsText(text);
    return "call " + text;
  }
  if (TValueListCustom* list = value->AsListValue()) {
    std::string text = "[";
    const int32_t count = list->Count();
    for (int32_t i = 0; i < count && i < 64; ++i) {
      if (i > 0) text += ", ";
      text += Describe(list->Item(i), depth + 1);
    }
    return text + "]";
  }
  if (TValueAtomCustom* atom = value->AsAtomValue()) {
    const TAtomValue* held = atom->GetAtom();
    return held == nullptr ? std::string("atom nil") : held->ClassName() + ":" + held->GetText();
  }
  return ValueText(value);
}

// A bound was reached: the input is not compared.
struct TBounded {};

std::string Outcome(TValue* tree, TContext* root) {
  steps_left = kSteps;
  try {
    TValuePtr<> result = tree->Evaluate(root);
    return Describe(result.get());
  } catch (const EScript& e) {
    return "error at " + std::to_string(e.Position) + ": " + e.Message();
  } catch (const EScriptHidden& e) {
    return "left by " + e.Message();
  } catch (const Exception& e) {
    return "raised " + e.Message();
  } catch (const TStepsSpent&) {
    throw TBounded{};
  }
}

using test::TPlansOrNone;

// Every text parsed and run kRuns times in one root, then the root's variables; empty where a
// text does not parse (it parses the same either way).
std::vector<std::string> Runs(const std::vector<std::string>& texts, bool planned) {
  std::unique_ptr<TContext> root = CreateScriptContext();
  for (const char* name : kRootVars) SetScriptVar(root.get(), name, nullptr, true);
  TPlansOrNone plans(planned);
  std::vector<std::string> outcomes;
  for (const std::string& text : texts) {
    TFunctionParser parser;
    TValuePtr<> tree;
    try {
      tree = parser.Parse(root.get(), text);
    } catch (const Exception&) {
      return {};
    }
    for (int run = 0; run < kRuns; ++run) outcomes.push_back(Outcome(tree.get(), root.get()));
  }
  for (const char* name : kRootVars) outcomes.push_back(std::string(name) + "=" + Describe(GetScriptVar(root.get(), name)));
  return outcomes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::vector<std::string> texts = fuzz::SplitParts(data, size, kMaxParts);
  if (texts.size() < 2) texts = {std::string(reinterpret_cast<const char*>(data), size)};
  // FILE writes to the disk: its scripts are the file system's target's, not this one's.
  for (const std::string& text : texts)
    if (UpperCase(text).find("FILE") != std::string::npos) return 0;
  std::vector<std::string> planned, unplanned;
  try {
    planned = Runs(texts, true);
    unplanned = Runs(texts, false);
  } catch (const TBounded&) {
    steps_left = INT64_MAX;
    return 0;
  }
  steps_left = INT64_MAX;
  if (planned == unplanned) return 0;
  std::fprintf(stderr, "planned and unplanned runs differ:\n");
  for (size_t i = 0; i < planned.size() || i < unplanned.size(); ++i) {
    const char* p = i < planned.size() ? planned[i].c_str() : "(none)";
    const char* u = i < unplanned.size() ? unplanned[i].c_str() : "(none)";
    std::fprintf(stderr, "%s %zu: planned %s\n%*s unplanned %s\n", std::strcmp(p, u) == 0 ? " " : "*", i, p,
                 static_cast<int>(std::to_string(i).size()) + 2, "", u);
  }
  std::abort();
}
