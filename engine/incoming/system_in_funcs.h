// The incoming functionals that bring values from outside the object model: a report on the running
// system and its data (TInFunc_Info), the BIOS identification text (TInFunc_BIOSInfo), the current
// user's login (TInFunc_CurrentUserLogin), a value from an ini file or from the program's
// configuration (TInFunc_IniValue) and the text of a file (TInFunc_TextFromFile). They belong to the
// library of the channel "omInFuncSimplest", whose start their unit counts. A relative file name is
// taken in the start-up folder; the files are only read.
#pragma once

#include <cstdint>

#include "engine/functionals/incoming_base.h"

namespace qx {

// The unit's start: the library's channel (counted) and the five classes plugged into their
// registry positions; its end gives the channel back.
void SystemInFuncsInitialize();
void SystemInFuncsFinalize();

// Parameters 1 "Файл(можно не указывать)", 2 "[Секция]", 3 "Ключ". With a file: the key of the ini
// file read by the owner attribute's declared type (string, number or Boolean; a missing key gives
// the empty text, 0 or false); no new value when the file does not exist. Without: the
// configuration's value, converted by its own rules (an integer for numbers), no new value when it
// is empty. No new value without section or key, nor for another type (logged).
class TInFunc_IniValue : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_IniValue, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  // The standard string type for parameters 1 to 3; another "Param".
  TType* ParamType(int32_t param_index) const override;
  void Execute(TFullInExec& exec, uint8_t mode) override;
};

// Eight lines, each ended by CR LF: the declaration's task, metadata number, last change, metadata
// identifier and constructor level, the object count and state number of the session's current
// state, and the data version.
class TInFunc_Info : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_Info, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  void Execute(TFullInExec& exec, uint8_t mode) override;
};

class TInFunc_BIOSInfo : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_BIOSInfo, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  void Execute(TFullInExec& exec, uint8_t mode) override;
};

// "system" without a user.
class TInFunc_CurrentUserLogin : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_CurrentUserLogin, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  void Execute(TFullInExec& exec, uint8_t mode) override;
};

// Parameters 1 "Имя файла", 2 "При отсутствии файла". The file's lines, each ended by CR LF, tried
// as named and then in the start-up folder; "Не удалось загрузить данные из файла" when it exists
// but cannot be read; parameter 2's text without a name or a file. Recomputed in full on every
// impulse as well.
class TInFunc_TextFromFile : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_TextFromFile, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  // The standard string type.
  TType* ParamType(int32_t param_index) const override;
  uint8_t ParamShapes(int32_t param_index) const override;
  bool AcceptsParam(int32_t param_index, const TCustomVal* value) const override;
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
};

}  // namespace qx
