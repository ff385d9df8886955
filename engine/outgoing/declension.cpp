/*
 * Turns full names into a grammatical case and tells the sex behind them by calling an outside
 * library that is loaded at start-up. One process-wide slot holds the bound component, and
 * start-up fills it before it plugs the functionals. Each call takes the same path: UTF-8 text
 * becomes code page 1251, the component answers, and a negative answer becomes a raised error. The
 * functionals check for a component first and fall back to a neutral result, while the free
 * functions raise when the slot is empty.
 */
#include "engine/outgoing/declension.h"

#include <utility>
#include <vector>

#include "engine/functionals/func_registry.h"
#include "engine/outgoing/out_results.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/declared/declaration.h"
#include "platform/codepage.h"
#include "platform/dynlib.h"
#include "platform/files.h"

namespace qx {

namespace {

// The library's entry points, looked up by name.
class TPadegLibrary : public IDeclension {
public:
  using TDecline = int32_t (*)(const char*, int32_t, char*, int32_t*);
  using TSex = int32_t (*)(const char*);

  // Nil unless the library loads and exports "GetFIOPadeg" (only looked up, never called).
  static std::unique_ptr<TPadegLibrary> Load(const std::string& path) {
    auto library = std::unique_ptr<TPadegLibrary>(new TPadegLibrary());
    if (!library->library_.Load(path) || library->library_.Symbol("GetFIOPadeg") == nullptr) return nullptr;
    // Either of these two lookups may come back nil and the library still counts as bound. The
    // failure then shows at the first call, as "Неизвестная ошибка", not at loading. The casts are
    // unchecked, so the aliases above must match the library's real signatures.
    library->decline_ = reinterpret_cast<TDecline>(library->library_.Symbol("GetFIOPadegFSAS"));
    library->sex_ = reinterpret_cast<TSex>(library->library_.Symbol("GetSex"));
    return library;
  }

  int32_t GetFIOPadegFSAS(const char* full_name, int32_t case_no, char* buffer, int32_t* length) override {
    if (decline_ == nullptr) RaiseError("Неизвестная ошибка");
    return decline_(full_name, case_no, buffer, length);
  }
  int32_t GetSex(const char* full_name) override {
    if (sex_ == nullptr) RaiseError("Неизвестная ошибка");
    return sex_(full_name);
  }

private:
  TPadegLibrary() = default;
  // Kept in the same object as the two pointers into it, so that they share one lifetime.
  TDynamicLibrary library_;
  TDecline decline_ = nullptr;
  TSex sex_ = nullptr;
};

std::unique_ptr<IDeclension>& Bound() {
  static std::unique_ptr<IDeclension> declension;
  return declension;
}

// The reference holds only until the next SetDeclension, which frees the component behind it.
IDeclension& Ready() {
  if (Bound() == nullptr) RaiseError("Библиотека Padeg не инициализирована. Возможно отсутствует padeg.dll.");
  return *Bound();
}

// No case needs a break, because RaiseError does not return. The meaning of -1 here fits
// declension only; IsNotMale takes its own -1 out beforehand.
[[noreturn]] void RaiseDeclensionError(int32_t code) {
  switch (code) {
    case -1:
      RaiseError("Недопустимое значение падежа");
    case -2:
      RaiseError("Недопустимое значение рода");
    case -3:
      RaiseError("Размер буфера недостаточен для размещения результата преобразования ФИО");
    default:
      RaiseError("Неизвестная ошибка");
  }
}

// Only a missing component is passed over quietly; an error answered by a bound one still reaches
// the caller.
void DeclineIfReady(std::string& text, int32_t case_no) {
  if (PadegReady()) text = DeclineFullName(text, case_no);
}

}  // namespace

void SetDeclension(std::unique_ptr<IDeclension> declension) { Bound() = std::move(declension); }

bool PadegReady() { return Bound() != nullptr; }

std::string DeclineFullName(const std::string& full_name, int32_t case_no) {
  IDeclension& declension = Ready();
  // Sizes below count code page 1251 bytes, not UTF-8 ones. "Иванов" is 12 bytes in UTF-8 but 6
  // here, so the component is told 26 and the buffer holds 27, the last byte being room for a
  // terminating zero.
  const std::string name = Utf8ToCp1251(full_name);
  std::vector<char> buffer(name.size() + 20 + 1, '\0');
  auto length = static_cast<int32_t>(name.size() + 20);
  const int32_t answer = declension.GetFIOPadegFSAS(name.c_str(), case_no, buffer.data(), &length);
  if (answer < 0) RaiseDeclensionError(answer);
  // The component's length is not trusted beyond the buffer it was given.
  if (length < 0) length = 0;
  if (length > static_cast<int32_t>(name.size() + 20)) length = static_cast<int32_t>(name.size() + 20);
  return Cp1251ToUtf8(std::string_view(buffer.data(), static_cast<size_t>(length)));
}

bool IsNotMale(const std::string& full_name) {
  IDeclension& declension = Ready();
  // The converted temporary lives until the end of this statement, so its pointer is valid for the
  // whole call.
  const int32_t answer = declension.GetSex(Utf8ToCp1251(full_name).c_str());
  // Must come before the general negative test, or an undetermined sex would raise the bad-case
  // text.
  if (answer == -1) return false;
  if (answer < 0) RaiseDeclensionError(answer);
  return answer == 0;
}

bool BindDeclensionLibrary(const std::string& folder) {
  SetDeclension(TPadegLibrary::Load(IncludeTrailingPathDelimiter(folder) + "libpadeg.so"));
  return PadegReady();
}

void DeclensionInitialize() {
  // The answer is ignored on purpose: the functionals are plugged even with no library and then
  // use their fallbacks.
  BindDeclensionLibrary(ExeDir());
  TFuncManager& manager = FuncManager();
  for (TClass cls : {
           TOutFunc_StrPadegFIOGenitive::StaticClass(),
           TOutFunc_StrPadegFIODative::StaticClass(),
           TOutFunc_StrPadegFIOAblative::StaticClass(),
           TOutFunc_StrFIOGetSex::StaticClass(),
           TOutFunc_StrPadegFIOAccusative::StaticClass(),
       })
    manager.PlugFuncClass(fkOutgoing, cls);
}

void DeclensionFinalize() { SetDeclension(nullptr); }

void TOutFunc_StrPadegFIOGenitive::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_StrToStrCustom::FillDecl(decl);
  SetDeclTexts(decl, "ФИО в родительном падеже (Кого? Чего?)",
          "Преобразует ФИО в родительный падеж. Пол определяется по отчеству.", "FIO_Genetive");
}
void TOutFunc_StrPadegFIOGenitive::Convert(std::string& text) const { DeclineIfReady(text, 2); }

void TOutFunc_StrPadegFIODative::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_StrToStrCustom::FillDecl(decl);
  SetDeclTexts(decl, "ФИО в дательном падеже (Кому? Чему?)",
          "Преобразует ФИО в дательный падеж. Пол определяется по отчеству.", "FIO_Dative");
}
void TOutFunc_StrPadegFIODative::Convert(std::string& text) const { DeclineIfReady(text, 3); }

void TOutFunc_StrPadegFIOAblative::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_StrToStrCustom::FillDecl(decl);
  SetDeclTexts(decl, "ФИО в творительном падеже (Кем? Чем?)",
          "Преобразует ФИО в творительном падеже. Пол определяется по отчеству.", "FIO_Ablative");
}
// The component's number for this case is 5; 4 is the accusative.
void TOutFunc_StrPadegFIOAblative::Convert(std::string& text) const { DeclineIfReady(text, 5); }

void TOutFunc_StrPadegFIOAccusative::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_StrToStrCustom::FillDecl(decl);
  SetDeclTexts(decl, "ФИО в винительном падеже (Кого? Что?)",
          "Преобразует ФИО в винительный падеж. Пол определяется по отчеству.", "FIO_Accusative");
}
void TOutFunc_StrPadegFIOAccusative::Convert(std::string& text) const { DeclineIfReady(text, 4); }

void TOutFunc_StrFIOGetSex::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.FuncClass = StaticClass();
  SetDeclTexts(decl, "ФИО или Отчество мужское?",
          "Определение пола по ФИО или отчеству. Возвращает true если мужчина.", "FIO_Sex");
  decl.SourceIDT = kIDTString;
  decl.NoOldValue = 1;
}

TType* TOutFunc_StrFIOGetSex::ResultType() const { return TypeByIDOrNil(kIDTLogic); }

std::unique_ptr<TOutResult> TOutFunc_StrFIOGetSex::Calculate(TOutExec& exec) {
  const std::string text = ValText(StoredValue(exec));
  // The order matters, since IsNotMale raises without a component. With one, an answer of 0 gives
  // false, while 1 and the undetermined -1 both give true.
  const bool male = !PadegReady() || !IsNotMale(text);
  return Holding(ResultLogic(male));
}

}  // namespace qx
