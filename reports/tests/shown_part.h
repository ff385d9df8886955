// A stand-in value source for report tests: its value is whatever the test shows it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "forms/fields/data_part.h"
#include "runtime/datasource/cl_data_source.h"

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

// A value source whose text is its prefix and a row number: by default the AbsIndex of the row its
// list source stands on; OnText runs whenever it gives its text.
class TRowTextPart : public TDPCustomText {
  QX_CLASS(TRowTextPart, TDPCustomText)

public:
  explicit TRowTextPart(TComponent* owner) : TDPCustomText(owner) {}
  std::string Prefix;
  TClDataSource* Rows = nullptr;
  std::function<int32_t()> RowNumber = [this] { return Rows->Selection().AbsIndex; };
  std::function<void()> OnText;
  std::unique_ptr<TAtomVal> CreateValue() override { return nullptr; }
  void GetText(std::string& text) override {
    text = Prefix + std::to_string(RowNumber());
    if (OnText) OnText();
  }
  void GetAddressText(std::string& text) override { text = Prefix; }
};

}  // namespace qx::test
