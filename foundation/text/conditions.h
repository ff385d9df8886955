// Boolean conditions built as trees and evaluated against a context object. Concrete conditions
// derive from TCndCustom and give Check its meaning; TCndList joins conditions with AND or OR.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/containers/containers.h"
#include "platform/object.h"

namespace qx {

class TCndCustom : public TObject {
public:
  bool Negated = false;

  // "CUSTOM" unless a condition says otherwise.
  virtual void ToText(std::string& text) const;
  virtual bool Check(TObject* context) = 0;
  // Copies Negated; conditions with fields of their own copy them too.
  virtual void Assign(const TCndCustom& source);
  // A new, empty condition of the same class (the class's virtual constructor).
  virtual std::unique_ptr<TCndCustom> NewOfSameClass() const = 0;
};

constexpr uint8_t cndAnd = 0;
constexpr uint8_t cndOr = 1;

class TCndList : public TCndCustom {
public:
  explicit TCndList(uint8_t operation = cndAnd) : Operation(operation) {}

  uint8_t Operation;

  // Sets the item's Negated and appends it; the list owns it from then on. A nil item is kept as
  // a missing one.
  int Add(std::unique_ptr<TCndCustom> cnd, bool negated = false);
  // 1-based; HighIndex is 0 before the first Add.
  TCndCustom* Items(int index) const;
  int LowIndex() const { return 1; }
  int HighIndex() const { return items_ ? items_->HighIndex() : 0; }
  void SetOperation(uint8_t operation) { Operation = operation; }

  // The item's Check, inverted when it is negated; a missing item counts as true.
  static bool CheckItem(TCndCustom* cnd, TObject* context);
  // "nil" for a missing item, else its text preceded by "NOT " when it is negated.
  static void ItemText(const TCndCustom* cnd, std::string& text);

  // An empty list is true; AND stops at the first false item, OR at the first true one. Another
  // operation raises "CASE OUT OF RANGE: Operation". The list's own Negated is for its owner.
  bool Check(TObject* context) override;
  // "(nil)" before the first Add, else "([a] AND [b])".
  void ToText(std::string& text) const override;
  // Copies Negated and Operation and appends copies of the source's items (when it is a list).
  void Assign(const TCndCustom& source) override;
  std::unique_ptr<TCndCustom> NewOfSameClass() const override;

private:
  std::unique_ptr<TIndexList> items_;
};

}  // namespace qx
