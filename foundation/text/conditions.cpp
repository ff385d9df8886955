/*
 * Evaluates trees of conditions, writes them as text and copies them. A list's Check and ToText
 * walk its items from LowIndex to HighIndex and hand each to CheckItem or ItemText, which apply
 * the item's own Negated, so a nested list recurses through the same path. Assign clones item by
 * item with NewOfSameClass followed by Assign, which keeps the class of each item. The container
 * behind a list exists only after the first Add.
 */
#include "foundation/text/conditions.h"

#include "foundation/cells/errors.h"
#include "platform/format.h"

namespace qx {

void TCndCustom::ToText(std::string& text) const { text = "CUSTOM"; }

void TCndCustom::Assign(const TCndCustom& source) { Negated = source.Negated; }

int TCndList::Add(std::unique_ptr<TCndCustom> cnd, bool negated) {
  if (!items_) items_ = std::make_unique<TIndexList>(okObject);
  if (cnd) cnd->Negated = negated;
  // The container gets the raw pointer while cnd still owns the object, so an exception thrown by
  // this call does not leak the condition.
  const int index = items_->Add(cnd.get());
  cnd.release();  // the list owns it now
  return index;
}

TCndCustom* TCndList::Items(int index) const {
  if (!items_) return nullptr;
  return static_cast<TCndCustom*>(ItemAs<TObject>(items_->GetItem(index)));
}

bool TCndList::CheckItem(TCndCustom* cnd, TObject* context) {
  if (cnd == nullptr) return true;
  // Inequality acts as exclusive or: a false Check with Negated set gives true, a true Check with
  // Negated set gives false.
  return cnd->Check(context) != cnd->Negated;
}

void TCndList::ItemText(const TCndCustom* cnd, std::string& text) {
  if (cnd == nullptr) {
    text = "nil";
    return;
  }
  cnd->ToText(text);
  if (cnd->Negated) text.insert(0, "NOT ");
}

bool TCndList::Check(TObject* context) {
  if (!items_ || items_->Count() == 0) return true;
  switch (Operation) {
    case cndAnd:
      for (int i = LowIndex(); i <= HighIndex(); ++i)
        if (!CheckItem(Items(i), context)) return false;
      return true;
    case cndOr:
      for (int i = LowIndex(); i <= HighIndex(); ++i)
        if (CheckItem(Items(i), context)) return true;
      return false;
    default:
      RaiseCaseError("Operation");
  }
}

void TCndList::ToText(std::string& text) const {
  if (!items_) {
    text = "(nil)";
    return;
  }
  const char* joint = Operation == cndOr ? " OR " : " AND ";
  std::string out = "(";
  for (int i = LowIndex(); i <= HighIndex(); ++i) {
    std::string item;
    ItemText(Items(i), item);
    if (i > LowIndex()) out += joint;
    out += Format("[%s]", item);
  }
  out += ")";
  text = std::move(out);
}

void TCndList::Assign(const TCndCustom& source) {
  TCndCustom::Assign(source);
  const auto* list = dynamic_cast<const TCndList*>(&source);
  // A source that is not a list has contributed its Negated by now and has nothing else to copy.
  if (list == nullptr) return;
  Operation = list->Operation;
  const int high = list->HighIndex();  // fixed first: assigning a list to itself must end
  for (int i = list->LowIndex(); i <= high; ++i) {
    const TCndCustom* item = list->Items(i);
    std::unique_ptr<TCndCustom> copy;
    if (item != nullptr) {
      copy = item->NewOfSameClass();
      copy->Assign(*item);
    }
    // Add overwrites Negated with its argument, so the copied flag must be passed on. It is read
    // before the call because std::move(copy) may empty the pointer before the other argument is
    // evaluated.
    const bool negated = copy ? copy->Negated : false;
    Add(std::move(copy), negated);
  }
}

std::unique_ptr<TCndCustom> TCndList::NewOfSameClass() const { return std::make_unique<TCndList>(); }

}  // namespace qx
