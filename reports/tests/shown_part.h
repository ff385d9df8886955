// A stand-in value source for report tests: its value is whatever the test shows it.
#pragma once

#include <memory>
#include <string>

#include "forms/fields/data_part.h"

namespace qx::test {

class TShownPart : public TDPCustomText {
  QX_CLASS(TShownPart, TDPCustomText)

public:
  explicit TShownPart(TComponent* owner) : TDPCustomText(owner) {}
  std::unique_ptr<TAtomValue> Next;
  std::unique_ptr<TAtomVal> CreateValue() override {
    if (Next == nullptr) return nullptr;
    return std::make_unique<TAtomVal>(Next->Clone());
  }
  void Show(std::unique_ptr<TAtomValue> atom) {
    Next = std::move(atom);
    TakeValue();
    DoChanged();
  }
  void GetAddressText(std::string& text) override { text = "Значение"; }
};

}  // namespace qx::test
