// The outgoing functionals that answer text or numbering instead of the stored value: the stored
// string in upper or lower case, the text form of any stored value (a debugging aid that shows list
// attributes too), and running numbers drawn from the named counters of the thread's session, as a
// number or in Russian words.
//
//   TAtomOutgoingFunc <- TOutFunc_StrToStrCustom <- TOutFunc_StrUpperCase, TOutFunc_StrLowerCase
//                     <- TOutFunc_ToStr
//   TOutFunc_AtomEqual <- out_funcs::TSessionNumInc <- out_funcs::TSessionNumIncRelative
//                      <- out_funcs::TSessionNumIncInWords
//
// The counter functionals live in namespace out_funcs: the session context's counter record has
// the same name (TSessionNumInc, session_context.h) and is a different thing. They never read the
// stored value, and although they inherit the reverse of TOutFunc_AtomEqual they do not accept one.
// TOutFunc_StrToStrCustom is a family base, not registered.
#pragma once

#include <memory>
#include <string>

#include "engine/outgoing/simplest_out_funcs.h"

namespace qx {

class TFuncManager;

// Plugs every registered class of this file into its registry position.
void PlugStringOutFuncs(TFuncManager& manager);

// A new string value of "строка" holding Convert of the stored string's text (empty for no stored
// value: the answer is then an empty string, never no value). The source is "строка" with 172.
class TOutFunc_StrToStrCustom : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_StrToStrCustom, TAtomOutgoingFunc)

public:
  // Empty texts; FuncClass is the class it is called for.
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  uint8_t ResultShapes() const override { return 168; }
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
  // Abstract here.
  virtual void Convert(std::string& text) const;
};

// Every letter code page 1251 holds (Cyrillic with Ё included) in upper (lower) case.
class TOutFunc_StrUpperCase : public TOutFunc_StrToStrCustom {
  QX_CLASS(TOutFunc_StrUpperCase, TOutFunc_StrToStrCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  void Convert(std::string& text) const override;
};

class TOutFunc_StrLowerCase : public TOutFunc_StrToStrCustom {
  QX_CLASS(TOutFunc_StrLowerCase, TOutFunc_StrToStrCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  void Convert(std::string& text) const override;
};

// The text form of the stored value (a list's too), as a "строка"; empty for no stored value.
// Sources of any shape (188); Sign stays empty.
class TOutFunc_ToStr : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_ToStr, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  uint8_t ResultShapes() const override { return 168; }
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

namespace out_funcs {

// The next number, 1, 2, 3 …, of the session counter of the read attribute, as a value of the
// owner's value type. The counter is named once per instance as "<declaring class>.<attribute's
// full name>", the declaring class found from the object's class and the attribute's identifier.
// Without a session context raises "not assigned(ThreadContext)".
class TSessionNumInc : public TOutFunc_AtomEqual {
  QX_CLASS(TSessionNumInc, TOutFunc_AtomEqual)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  uint8_t Category() const override { return 2; }
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;

protected:
  // The next number of the counter; the address (nil: none) restarts it when it changes.
  int32_t NextNumber(const TOutExec& exec, const TAtomDataAddr* address);

private:
  std::string counter_key_text_;  // empty until the first evaluation
};

// The same, restarting at 1 whenever the counter is asked for another object than the last.
class TSessionNumIncRelative : public TSessionNumInc {
  QX_CLASS(TSessionNumIncRelative, TSessionNumInc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

// The next number in Russian words (no money words), as a "строка".
class TSessionNumIncInWords : public TOutFunc_AtomEqual {
  QX_CLASS(TSessionNumIncInWords, TOutFunc_AtomEqual)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  uint8_t Category() const override { return 2; }
  TType* ResultType() const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;

private:
  std::string counter_key_text_;
};

}  // namespace out_funcs

}  // namespace qx
