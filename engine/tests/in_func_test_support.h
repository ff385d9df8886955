// A small bench for the built-in incoming functionals without the data engine: an owner attribute
// of a chosen type over the standard types, the fake engine services whose parameter sources the
// test gives, and runs of a functional over a single modifier, full or by an impulse.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/functionals/incoming_base.h"
#include "engine/tests/fake_services.h"
#include "model/atoms/value_physic.h"
#include "model/values/list_values.h"

namespace qx::test {

template <class F>
std::unique_ptr<F> MakeFunc(TAttr* owner, uint8_t role = 2) {
  std::unique_ptr<TFunctional> made = TFunctional::Create(F::StaticClass(), owner, role);
  return std::unique_ptr<F>(static_cast<F*>(made.release()));
}

// A functional of a class plugged into the registry, made by its class name: its declaration is the
// registry's.
template <class F>
std::unique_ptr<F> MakeRegistered(TAttr* owner, uint8_t role) {
  std::unique_ptr<TFunctional> made = FuncManager().CreateFuncByName(fkIncoming, F::StaticClass()->ClassName(), role, owner);
  return std::unique_ptr<F>(static_cast<F*>(made.release()));
}

inline std::unique_ptr<TValRef> Owned(std::unique_ptr<TCustomVal> value) {
  return value == nullptr ? nullptr : std::make_unique<TValRef>(std::move(value));
}

inline std::string TextOf(const TCustomVal* value) { return value == nullptr ? "<nil>" : value->GetText(); }

// The elements of a keyed list as "key:value ...", in list order.
inline std::string ListElements(TListVal& list) {
  std::string text;
  for (int32_t i = 0; i < list.Count(); ++i) {
    list.SetPosition(i);
    text += (i ? " " : "") + list.CurrentKey()->GetText() + ":" + list.CurrentValue()->GetText();
  }
  return text;
}

class InFuncTest : public ::testing::Test {
protected:
  // The owner attribute takes a single value of the standard type idt.
  void Owner(int32_t idt, uint8_t complex = vcSimple) {
    attr_.AType = decl_.Type(idt);
    attr_.Physic = MakeValuePhysic(0, 0, vmInside, complex);
  }
  // A run of the functional over a single modifier holding old; the impulse (nil for none) came in
  // on the parameter. Answers the new value's text, "<nil>" for none.
  std::string Run(TCalcIncomingFunc& func, uint8_t mode, std::unique_ptr<TCustomVal> old,
                  std::unique_ptr<TInImpulseData> data = nullptr, int32_t param = 0) {
    TSingleModifier modifier(std::move(old), nullptr, nullptr);
    TIncomingImpulse impulse;
    impulse.SetNumber(param);
    impulse.SetData(std::move(data));
    TFullInExec exec(impulse.Data() != nullptr ? &impulse : nullptr, nullptr, &modifier, &attr_, 0);
    func.Execute(exec, mode);
    return TextOf(modifier.NewValue());
  }
  static std::unique_ptr<TInImpulseData> Direct(std::unique_ptr<TCustomVal> old_value,
                                                std::unique_ptr<TCustomVal> new_value) {
    return std::make_unique<TDirectIID>(Owned(std::move(old_value)), nullptr, Owned(std::move(new_value)));
  }
  static std::unique_ptr<TInImpulseData> Data(TWavePhase phase, std::unique_ptr<TCustomVal> value) {
    return std::make_unique<TURDataIID>(phase, Owned(std::move(value)), nullptr);
  }

  TStandardDeclaration decl_;
  TFakeFuncServices services_;
  TAttr attr_;
};

}  // namespace qx::test
