/*
 * Registers five incoming functionals and computes their values from ini files, the configuration,
 * the session, the BIOS and text files. For each class FillDecl describes the functional, and
 * Execute or CalcFull later reads the parameters, builds a fresh value and moves it into the
 * single modifier of the exec. A return before SetNewValue means that the run delivers no new
 * value. SystemInFuncsInitialize starts the log channel before it plugs the classes, and
 * SystemInFuncsFinalize is its counterpart.
 */
#include "engine/incoming/system_in_funcs.h"

#include <exception>
#include <memory>
#include <string>

#include "engine/incoming/in_func_common.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/ini_file.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "foundation/system/system_queries.h"
#include "model/declared/declaration.h"
#include "model/om/om_users.h"
#include "model/values/session_context.h"
#include "platform/regular_file.h"
#include "platform/codepage.h"
#include "platform/string_list.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

// The caption is passed twice, so it also serves as the sign until a FillDecl overwrites it, as
// TInFunc_TextFromFile does.
void FillSystemDecl(TInFuncDecl& decl, TClass cls, const char* caption, uint8_t result_idt) {
  FillInDecl(decl, cls, caption, caption, "", result_idt, kShapesSingleSimple);
}

enum class TIniKind { kNone, kString, kNumber, kLogic };

// The first ISA match wins, tested as string, then numeric, then logic. A null or other type gives
// kNone, which TInFunc_IniValue::Execute turns into a log entry instead of a value.
TIniKind IniKindOf(const TType* type) {
  if (type == nullptr) return TIniKind::kNone;
  if (type->ISA(TypeByIDOrNil(kIDTString))) return TIniKind::kString;
  if (type->ISA(TypeByIDOrNil(kIDTNumeric))) return TIniKind::kNumber;
  if (type->ISA(TypeByIDOrNil(kIDTLogic))) return TIniKind::kLogic;
  return TIniKind::kNone;
}

void LogNoValue() { InFuncSimplestLog().Write("! TInFunc_IniValue.CalcResult функционал не может получить значение"); }

// The file's lines, each ended by CR LF, read as TStringList reads a file. Only a regular file that a
// cell can hold is read: a FIFO or a device would stall or flood the wave.
std::string FileText(const std::string& file_name) {
  std::string bytes;
  // The message is returned as ordinary text, so for a file that exists but cannot be read it
  // becomes the functional's value and parameter 2 is not consulted.
  if (!ReadRegularFile(file_name, kMaxCellSize, bytes)) return "Не удалось загрузить данные из файла";
  TStringList lines;
  // The bytes are taken as code page 1251 and converted before the split. Going through the list
  // also evens out the line ends: "a", LF, "b" comes back as "a", CR LF, "b", CR LF.
  lines.SetText(Cp1251ToUtf8(bytes));
  return lines.Text();
}

}  // namespace

void SystemInFuncsInitialize() {
  InFuncSimplestLogStart();
  for (TClass cls : {TInFunc_IniValue::StaticClass(), TInFunc_Info::StaticClass(), TInFunc_BIOSInfo::StaticClass(),
                     TInFunc_CurrentUserLogin::StaticClass(), TInFunc_TextFromFile::StaticClass()})
    FuncManager().PlugFuncClass(fkIncoming, cls);
}

void SystemInFuncsFinalize() { InFuncSimplestLogEnd(); }

// --- TInFunc_IniValue ---

void TInFunc_IniValue::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  // The result is declared as the general atomic type because the concrete one is known at run
  // time, from AType() in Execute.
  FillSystemDecl(decl, TInFunc_IniValue::StaticClass(), "Значение из ini-файла", kIDTAtomic);
  decl.Description = "Значение из системы ini-файлов или из конкретно указанного.";
  for (const char* name : {"Файл(можно не указывать)", "[Секция]", "Ключ"})
    WithOpts(decl.Params.AddParam(name, "", false, true), {1, 2, 3});
}

TType* TInFunc_IniValue::ParamType(int32_t param_index) const {
  // The parameters are strings whatever the result type is; conversion to a number or a Boolean
  // happens when the key is read.
  if (param_index < 1 || param_index > 3) RaiseCaseError("Param");
  return TypeByIDOrNil(kIDTString);
}

void TInFunc_IniValue::Execute(TFullInExec& exec, uint8_t) {
  const std::string file = ValText(ReadParamExec(exec, 1).get());
  const std::string section = ValText(ReadParamExec(exec, 2).get());
  const std::string key = ValText(ReadParamExec(exec, 3).get());
  if (section.empty() || key.empty()) return;
  const TIniKind kind = IniKindOf(AType());
  std::unique_ptr<TCustomVal> result;
  if (!file.empty()) {
    const std::string path = ExpandStartupPath(file);
    if (!FileExists(path)) return;
    // A FIFO, a device or an oversized file is not an ini file; reading it would stall the wave.
    if (std::string bytes; !ReadRegularFile(path, kMaxCellSize, bytes)) return LogNoValue();
    const TIniFile ini(path);
    // The type is judged after the file has been found, so an unsupported type combined with a
    // missing file returns above without a log entry.
    switch (kind) {
      case TIniKind::kString:
        result = ResultText(ini.ReadString(section, key, ""));
        break;
      case TIniKind::kNumber:
        result = ResultFloat(ini.ReadFloat(section, key, 0));
        break;
      case TIniKind::kLogic:
        result = ResultLogic(ini.ReadBool(section, key, false));
        break;
      case TIniKind::kNone:
        return LogNoValue();
    }
  } else {
    const TACValue& value = GetConfigValue(section, key);
    // An empty configuration value leaves before the type is looked at, so it is not logged even
    // for an unsupported type.
    if (value.IsEmpty()) return;
    switch (kind) {
      case TIniKind::kString:
        result = ResultText(ACValueAsStr(value, ""));
        break;
      case TIniKind::kNumber:
        result = ResultFloat(ACValueAsInt(value, 0));
        break;
      case TIniKind::kLogic:
        result = ResultLogic(ACValueAsBool(value, false));
        break;
      case TIniKind::kNone:
        return LogNoValue();
    }
  }
  // Reached with a result in hand: the cases above either fill it or return.
  SingleModifierOf(exec).SetNewValue(std::move(result));
}

// --- the system's own values ---

void TInFunc_Info::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillSystemDecl(decl, TInFunc_Info::StaticClass(), "Информация о системе", kIDTString);
}

void TInFunc_Info::Execute(TFullInExec& exec, uint8_t) {
  // Both the declaration and the session may be null here. Their lines then show an empty text or
  // 0, so the report keeps its eight lines in the same order.
  const TDeclaration* decl = MDecl();
  const TSessionContext* session = ThreadContext();
  TState2* state = session == nullptr ? nullptr : session->State();
  const std::string lines[] = {
      "UID задачи: " + (decl == nullptr ? std::string() : decl->TaskUID),
      "Номер метаданных в задаче: " + IntToStr(decl == nullptr ? 0 : decl->MetaNumber),
      "Последнее изменение: " + (decl == nullptr ? std::string() : decl->LastChange),
      "UID метаданных: " + (decl == nullptr ? std::string() : decl->MetaUID),
      "Конструктор: " + IntToStr(decl == nullptr ? 0 : decl->ConstructorLevel),
      "Объектов данных: " + IntToStr(session == nullptr ? 0 : session->StateInfo()),
      // The state's own number, the data version it sees.
      "Состояние данных: " + IntToStr(state == nullptr ? 0 : state->DBVersion()),
      "Версия данных в задаче: " + IntToStr(FuncServices().DataVersion()),
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  SingleModifierOf(exec).SetNewValue(ResultText(text));
}

void TInFunc_BIOSInfo::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillSystemDecl(decl, TInFunc_BIOSInfo::StaticClass(), "Информация о BIOS", kIDTString);
}

void TInFunc_BIOSInfo::Execute(TFullInExec& exec, uint8_t) {
  std::string text;
  BiosInfoText(text);
  SingleModifierOf(exec).SetNewValue(ResultText(text));
}

void TInFunc_CurrentUserLogin::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillSystemDecl(decl, TInFunc_CurrentUserLogin::StaticClass(), "Login текущего пользователя", kIDTString);
}

void TInFunc_CurrentUserLogin::Execute(TFullInExec& exec, uint8_t) {
  const TSessionContext* session = ThreadContext();
  // Without a session the name is looked up for user number 0.
  SingleModifierOf(exec).SetNewValue(ResultText(OMUsers().UserName(session == nullptr ? 0 : session->User())));
}

// --- TInFunc_TextFromFile ---

void TInFunc_TextFromFile::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillSystemDecl(decl, TInFunc_TextFromFile::StaticClass(), "Текст из файла", kIDTString);
  // Must follow FillSystemDecl, which has just set the sign to the caption.
  decl.Sign = "File Text";
  decl.Params.AddParam("Имя файла", "Имя файла");
  decl.Params.AddParam("При отсутствии файла", "При отсутствии файла");
}

TType* TInFunc_TextFromFile::ParamType(int32_t) const { return TypeByIDOrNil(kIDTString); }

uint8_t TInFunc_TextFromFile::ParamShapes(int32_t) const { return kShapesSingleSimple; }

bool TInFunc_TextFromFile::AcceptsParam(int32_t, const TCustomVal*) const { return true; }

// The name is tried as given, then under the start-up folder, and the first existing file wins.
// Parameter 2 is read just in the two branches that need it: an empty name, or no file in either
// place.
void TInFunc_TextFromFile::CalcFull(TFullInExec& exec) {
  const std::string name = ValText(ReadParamExec(exec, 1).get());
  std::string text;
  if (name.empty()) {
    text = ValText(ReadParamExec(exec, 2).get());
  } else if (FileExists(name)) {
    text = FileText(name);
  } else if (const std::string in_startup = ExpandStartupPath(name); FileExists(in_startup)) {
    text = FileText(in_startup);
  } else {
    text = ValText(ReadParamExec(exec, 2).get());
  }
  SingleModifierOf(exec).SetNewValue(ResultText(text));
}

// A changed name or fallback text changes the whole result.
void TInFunc_TextFromFile::OnDirect(TFullInExec& exec, TDirectIID&) { CalcFull(exec); }
// The impulse's data is not looked at. The file is read from disk again, so a change in its
// content is picked up at the next impulse, not at the moment it happens.
void TInFunc_TextFromFile::OnEvent(TFullInExec& exec, TUREventIID&) { CalcFull(exec); }
void TInFunc_TextFromFile::OnData(TFullInExec& exec, TURDataIID&) { CalcFull(exec); }

}  // namespace qx
