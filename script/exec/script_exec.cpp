#include "script/exec/script_exec.h"

#include <algorithm>

#include "foundation/files/syslog.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "script/modules/db_unit.h"
#include "script/modules/debug_unit.h"
#include "script/modules/dialogs_unit.h"
#include "script/modules/ds_unit.h"
#include "script/modules/file_unit.h"
#include "script/modules/fiscal_units.h"
#include "script/modules/list_unit.h"
#include "script/modules/regexp_unit.h"
#include "script/modules/str_unit.h"
#include "script/system/system_unit.h"

namespace qx {

const TSysLog& ScriptLog() {
  static const TSysLog log("Script");
  return log;
}

std::unique_ptr<TContext> CreateScriptContext() {
  auto root = std::make_unique<TContext>();
  auto manager = std::make_unique<TFuncUnitMan>();
  TFuncUnitMan* units = manager.get();
  SetUnitManager(root.get(), std::move(manager));
  // The program's modules in their order (the manager keeps them by name: the order only says which
  // of two of one name would win).
  units->AddUnit(std::make_unique<TFuncUnitSystem>());
  units->AddUnit(std::make_unique<TFuncUnitString>());
  units->AddUnit(std::make_unique<TFuncUnitDB>());
  units->AddUnit(std::make_unique<TFuncUnitList>());
  units->AddUnit(std::make_unique<TFuncUnitDebug>());
  units->AddUnit(std::make_unique<TFuncUnitRegExp>());
  units->AddUnit(std::make_unique<TFuncUnitFile>());
  units->AddUnit(std::make_unique<TFuncUnitDS>());
  units->AddUnit(std::make_unique<TFuncUnitDialogs>());
  AddFiscalUnits(*units);
  root->AddParent(units->GetUnit("SYSTEM")->GetContext());
  return root;
}

std::string ScriptErrorPlaceLine(std::string_view text, int32_t position, const std::string& message) {
  // Over the characters before the position: a line feed starts a new row, a carriage return
  // counts for nothing.
  const size_t before = std::min(Utf8Length(text), static_cast<size_t>(std::max(position - 1, 0)));
  // Rows count from 1, columns from 0. For "ab\r\ncd" and position 6, five characters are walked
  // and the result is col 1, row 2.
  int32_t row = 1;
  int32_t col = 0;
  size_t at = 0;
  for (size_t n = 0; n < before; ++n) {
    const char32_t c = Utf8Decode(text, at);
    if (c == U'\n') {
      ++row;
      col = 0;
    } else if (c != U'\r') {
      ++col;
    }
  }
  return Format("Ошибка <col:%d,row:%d> %s", col, row, message);
}

std::string ScriptErrorExcerpt(std::string_view text, int32_t position) {
  // Position 60 gives start 10 and marker_at 50, so the marker lands just before character 60;
  // position 20 gives start 1 and marker_at 19.
  const ptrdiff_t start = position >= 51 ? position - 50 : 1;
  std::string excerpt = Utf8Copy(text, start, 100);
  const size_t marker_at = static_cast<size_t>(std::max<ptrdiff_t>(position - start, 0));
  excerpt.insert(Utf8Offset(excerpt, marker_at + 1), "<!>");
  std::string joined;
  joined.reserve(excerpt.size());
  for (size_t i = 0; i < excerpt.size(); ++i) {
    // Only a full CR LF pair becomes a space; a lone CR or LF stays, as does a pair split by the
    // marker.
    if (excerpt[i] == '\r' && i + 1 < excerpt.size() && excerpt[i + 1] == '\n') {
      joined += ' ';
      ++i;
    } else {
      joined += excerpt[i];
    }
  }
  return "..." + joined + "...";
}

TValuePtr<> ExecuteScript(TContext* context, TValue* script, std::string_view source_text) {
  try {
    return script->Evaluate(context);
  } catch (EScriptReturn& e) {
    // Caught by non-const reference so that the value can be moved out.
    return std::move(e.Value);
  } catch (const EScriptBreak&) {
    return nullptr;
  } catch (const EScriptContinue&) {
    return nullptr;
  } catch (const EScript& e) {
    if (!source_text.empty()) {
      ScriptLog().Write(ScriptErrorPlaceLine(source_text, e.Position, e.Message()));
      ScriptLog().Write(ScriptErrorExcerpt(source_text, e.Position));
    }
    // Rethrows the same exception, so callers still get its type and position.
    throw;
  }
}

}  // namespace qx
