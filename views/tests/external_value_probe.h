// A value source holding an external value in memory, for the fields whose value is one external
// atom (pictures, object maps); editing can be refused.
#pragma once

#include <memory>
#include <string>

#include "forms/fields/data_part.h"
#include "model/atoms/atoms_path.h"
#include "model/values/values.h"

namespace qx::test {

class TExternalProbe : public TDPCustomText {
  QX_CLASS(TExternalProbe, TDPCustomText)

public:
  explicit TExternalProbe(TComponent* owner) : TDPCustomText(owner) {}
  bool Modifiable = true;
  int Applies = 0;
  std::unique_ptr<TAtomVal> CreateValue() override { return std::make_unique<TAtomVal>(TAtomExternal::Class()->Create()); }
  bool CanModify() override { return Modifiable; }
  void ApplyValue() override { ++Applies; }
  TAtomExternal* Atom() { return dynamic_cast<TAtomExternal*>(GetValue()->Atom()); }
  std::string Bytes() {
    TAtomExternal* a = Atom();
    return a->Size() == 0 ? std::string() : std::string(reinterpret_cast<const char*>(a->Data()), a->Size());
  }
  void SetBytes(const std::string& bytes) { Atom()->SetBytes(bytes.data(), static_cast<int32_t>(bytes.size())); }
};

}  // namespace qx::test
