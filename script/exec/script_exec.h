// What a host needs to run a script: the root context with the program's modules and SYSTEM opened,
// and the run of a parsed tree that turns the control-flow exits at the top into results and logs
// script errors with their place in the text on the channel "Script".
//
// A host makes the context with CreateScriptContext, stores its objects and variables in it, parses
// the text in that same context (TFunctionParser), runs the tree with ExecuteScript and frees the
// context, which frees the module manager, the modules and their contexts.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "script/core/contexts.h"

namespace qx {

class TSysLog;

// The log channel "Script".
const TSysLog& ScriptLog();

// A new root context, the caller's: the module manager under "unitman" holding every module of the
// program, and the SYSTEM module's context as its parent. The other modules stay closed until a
// script opens them with USE.
std::unique_ptr<TContext> CreateScriptContext();

// Evaluates the tree in the context and answers its value (nil allowed). RETURN at the top answers
// its value; BREAK and CONTINUE there answer nil. An EScript is raised again unchanged, after two
// lines on "Script" when source_text (the text the tree was parsed from) is not empty: the place,
// "Ошибка <col:%d,row:%d> %s", and an excerpt of the text around it; any other error passes as it is.
TValuePtr<> ExecuteScript(TContext* context, TValue* script, std::string_view source_text);

// The two log lines of a script error at the 1-based character position of the text.
std::string ScriptErrorPlaceLine(std::string_view text, int32_t position, const std::string& message);
// At most 100 characters of the text from 50 before the position (from the start when the
// position is below 51), "<!>" before the character at the position, each CR LF as one blank,
// framed by "...".
std::string ScriptErrorExcerpt(std::string_view text, int32_t position);

}  // namespace qx
