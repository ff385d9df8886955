// Full-name declension: a person's full name (surname, given name, patronymic in Russian) in a
// grammatical case, and the person's sex, through an outside declension component.
//
//   TOutFunc_StrToStrCustom <- TOutFunc_StrPadegFIOGenitive, TOutFunc_StrPadegFIODative,
//                              TOutFunc_StrPadegFIOAblative, TOutFunc_StrPadegFIOAccusative
//   TAtomOutgoingFunc       <- TOutFunc_StrFIOGetSex
//
// The component is reached through IDeclension. The start-up unit ("omOutFunc_Padeg") binds the
// library "libpadeg.so" from the program's own folder by its absolute path (never through the
// library search path) when it exports "GetFIOPadeg"; without it the declension passes names
// through unchanged and the sex test answers true (male). Names cross the boundary as code page
// 1251 text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/outgoing/string_out_funcs.h"

namespace qx {

// The two call forms of the component. Texts are zero-terminated code page 1251.
class IDeclension {
public:
  virtual ~IDeclension() = default;
  // The full name in the case (2 genitive, 3 dative, 4 accusative, 5 instrumental) into buffer;
  // on entry length is the buffer's size, on return the converted text's length. A negative
  // answer is an error code: -1 bad case, -2 bad gender, -3 the buffer is too small.
  virtual int32_t GetFIOPadegFSAS(const char* full_name, int32_t case_no, char* buffer, int32_t* length) = 0;
  // 0 not male, -1 undetermined, another negative value an error code, anything else male.
  virtual int32_t GetSex(const char* full_name) = 0;
};

// The component bound now; nil when there is none (PadegReady false). Installing one replaces
// (and frees) the one before; nil unbinds.
void SetDeclension(std::unique_ptr<IDeclension> declension);
bool PadegReady();

// The name declined; raises "Библиотека Padeg не инициализирована. Возможно отсутствует padeg.dll."
// without a component and the error text of a negative answer. The buffer is the name's length
// plus 20 characters.
std::string DeclineFullName(const std::string& full_name, int32_t case_no);
// True for "not male" (an answer of 0); -1 answers false; other negative answers raise their text.
bool IsNotMale(const std::string& full_name);

// Binds "libpadeg.so" of the folder (the program's own folder for the unit) when it loads and
// exports "GetFIOPadeg"; otherwise unbinds. True when bound.
bool BindDeclensionLibrary(const std::string& folder);
void DeclensionInitialize();
void DeclensionFinalize();

// Each declension functional converts the stored name to its case while a component is bound and
// passes it on unchanged otherwise.
class TOutFunc_StrPadegFIOGenitive : public TOutFunc_StrToStrCustom {
  QX_CLASS(TOutFunc_StrPadegFIOGenitive, TOutFunc_StrToStrCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  void Convert(std::string& text) const override;
};

class TOutFunc_StrPadegFIODative : public TOutFunc_StrToStrCustom {
  QX_CLASS(TOutFunc_StrPadegFIODative, TOutFunc_StrToStrCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  void Convert(std::string& text) const override;
};

class TOutFunc_StrPadegFIOAblative : public TOutFunc_StrToStrCustom {
  QX_CLASS(TOutFunc_StrPadegFIOAblative, TOutFunc_StrToStrCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  void Convert(std::string& text) const override;
};

class TOutFunc_StrPadegFIOAccusative : public TOutFunc_StrToStrCustom {
  QX_CLASS(TOutFunc_StrPadegFIOAccusative, TOutFunc_StrToStrCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  void Convert(std::string& text) const override;
};

// A logic value: whether the stored name is a man's; true without a component.
class TOutFunc_StrFIOGetSex : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_StrFIOGetSex, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  uint8_t ResultShapes() const override { return 168; }
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

}  // namespace qx
