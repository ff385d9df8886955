// The script functionals of the incoming library. TInFunc_Sсript (its class name holds the Cyrillic
// letter "с", as the registry and stored metadata spell it) computes an attribute by running the
// script on its parameter 1; the script reads the functional's parameters 2 to 21 through the
// OMPARAMS module and the object being computed through DB. TInFunc_ScriptSource gives the text of
// its parameter as a string, so that a script can be kept in one attribute and fed to script
// functionals. Both recompute in full on every run. The start-up unit plugs them into their
// registry positions, so it follows the registry's unit.
//
// Each run builds its own context (nine modules, a new parser): nothing is kept between runs. The
// script's DB blocks run for the user of the session whose wave runs the script. A parse error or
// a script error (logged on "Script" with its place) fails the run, and with it the wave and the
// transaction; an empty script text or a run that yields nil sets no new value.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/functionals/incoming_base.h"
#include "script/core/contexts.h"

namespace qx {

void ScriptInFuncsInitialize();

// A new context, the caller's: the modules SYSTEM, DB, LIST, DEBUG, STR, OMPARAMS, DATE, and FR and
// SHTRIHMFRK when installed, with SYSTEM's and then OMPARAMS's contexts as parents (the others open with USE).
std::unique_ptr<TContext> CreateInFuncScriptContext();

// Parameter 1 "Текст скрипта"; 2 to 6 "ParamStr1".."ParamStr5" (strings), 7 to 11 "ParamNum1"..
// (numbers), 12 to 16 "ParamDate1".. (dates), 17 to 21 "ParamLogic1".. (truths). The script's
// atom becomes the new value through the attribute's own atom: another atom class is the atom
// class error, a list the invalid-cast error.
class TInFunc_Sсript : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_Sсript, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  void Execute(TFullInExec& exec, uint8_t mode) override;
};

// Parameter 1 "Текст скрипта": its text (empty without a value) as the new value.
class TInFunc_ScriptSource : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_ScriptSource, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  void Execute(TFullInExec& exec, uint8_t mode) override;
};

}  // namespace qx
