#include "runtime/dataread/list_search.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/text/text_masks.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/sortings.h"
#include "metaedit/persist/attr_paths.h"
#include "model/declared/declaration.h"
#include "model/values/list_values.h"
#include "model/values/values.h"
#include "platform/ansi_text.h"
#include "platform/codepage.h"
#include "platform/regexpr.h"

namespace qx {

namespace {

// The declared final attribute of the address, reached through its steps; nil when it has none.
TAttr* DeclAttr(const TOMAttrAddr* addr) {
  if (addr == nullptr) return nullptr;
  if (addr->StepCount() > 0) {
    const std::vector<TAttrPathItem> items = AttrPathItems(*addr);
    return items.empty() ? nullptr : items.back().Attr;
  }
  TType* type = TypeByIDOrNil(addr->IDT);
  if (type == nullptr || !type->Attrs->InRange(addr->IDA) || type->Attrs->IsHole(addr->IDA)) return nullptr;
  return type->Attrs->ByID(addr->IDA);
}

// The structure the address's steps lead to below the object (the one holding its final
// attribute, with that attribute and element); nil when an object on the way is missing.
std::unique_ptr<TStructVal> StepsTarget(const TStructVal& object, const TOMAttrAddr& addr, TAttr*& attr,
                                        int32_t& element) {
  std::unique_ptr<TAtomPath> path = OMAddrToAtomPath(addr);
  const int32_t steps = path->StepCount();
  if (steps >= 2 && !object.PathExists(*path, steps - 1)) return nullptr;
  std::unique_ptr<TStructVal> target = object.ResolvedCopy(*path, attr, element);
  if (attr == nullptr) return nullptr;
  return target;
}

// The value at the address below the object, following its steps; nil when there is none.
std::unique_ptr<TCustomVal> ReadAtAddr(TStructVal& object, const TOMAttrAddr& addr) {
  if (addr.StepCount() == 0) return object.ReadAttr(addr.IDA, addr.Elem);
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructVal> target = StepsTarget(object, addr, attr, element);
  return target == nullptr ? nullptr : target->ReadAttr(attr->IDA, element);
}

// The list value of the owner's attribute (element 0), or nil when it has none.
std::unique_ptr<TCustomVal> ReadList(TStructVal& owner, int32_t ida) {
  std::unique_ptr<TCustomVal> value = owner.ReadAttr(ida, 0);
  if (value != nullptr && dynamic_cast<TListVal*>(value.get()) == nullptr) RaiseError("Несовпадение типов");
  return value;
}

std::unique_ptr<TOMDObjAddr> AddrOf(const TAtomValue* element) {
  const auto* data_addr = dynamic_cast<const TAtomDataAddr*>(element);
  if (data_addr == nullptr) return nullptr;
  return TOMDObjAddr::CreateWithDataAddr(
      std::unique_ptr<TAtomDataAddr>(static_cast<TAtomDataAddr*>(data_addr->Clone().release())));
}

// Which characters of code page 1251 the mask's case-blind expression takes for one another, row
// by row as masks need them: found with the expression engine itself, so that the walk over a
// string atom's own bytes decides each text as the expression would.
class TCaseBlindBytes {
public:
  // The bytes the pattern byte matches (itself among them).
  const std::bitset<256>& Row(uint8_t pattern) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!known_[pattern]) {
      std::bitset<256>& row = rows_[pattern];
      for (int text = 0; text < 256; ++text) row[static_cast<size_t>(text)] = Same(pattern, static_cast<uint8_t>(text));
      known_[pattern] = true;
    }
    return rows_[pattern];
  }

private:
  static bool Same(uint8_t pattern, uint8_t text) {
    if (pattern == text) return true;
    const auto lower = [](uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; };
    if (pattern < 0x80 && text < 0x80) return lower(pattern) == lower(text);
    std::string expression;
    MaskToRegExpr(Cp1251ToUtf8(std::string(1, static_cast<char>(pattern))), expression);
    TRegExpr same(expression + "$");
    return same.Exec(Cp1251ToUtf8(std::string(1, static_cast<char>(text))));
  }

  std::mutex lock_;
  std::bitset<256> known_;
  std::bitset<256> rows_[256];
};

TCaseBlindBytes& CaseBlindBytes() {
  static TCaseBlindBytes* bytes = new TCaseBlindBytes;  // never destroyed: searches may run at shut-down
  return *bytes;
}

// A mask over the bytes (code page 1251) of string atoms: its parts between the stars, each found
// case-blind after the one before it, the first at the start of the text. It decides exactly what
// the mask's expression decides, one byte being one character on both sides.
class TByteMask {
public:
  explicit TByteMask(std::string_view mask_utf8) {
    const std::string bytes = Utf8ToCp1251(mask_utf8);
    // A character the code page lacks (which the expression may still take for one it has) leaves
    // the mask to the expression.
    usable_ = Cp1251ToUtf8(bytes) == mask_utf8;
    if (!usable_) return;
    size_t from = 0;
    for (;;) {
      const size_t star = bytes.find('*', from);
      parts_.push_back(bytes.substr(from, star == std::string::npos ? std::string::npos : star - from));
      if (star == std::string::npos) break;
      from = star + 1;
    }
    for (const std::string& part : parts_)
      for (char c : part) rows_[static_cast<uint8_t>(c)] = &CaseBlindBytes().Row(static_cast<uint8_t>(c));
  }

  bool Usable() const { return usable_; }

  bool Matches(const uint8_t* text, size_t size) const {
    size_t at = 0;
    for (size_t k = 0; k < parts_.size(); ++k) {
      const std::string& part = parts_[k];
      if (k == 0) {
        if (!PartAt(part, text, size, 0)) return false;
        at = part.size();
        continue;
      }
      bool found = false;
      for (size_t from = at; from + part.size() <= size; ++from) {
        if (PartAt(part, text, size, from)) {
          at = from + part.size();
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
    return true;
  }

private:
  bool PartAt(const std::string& part, const uint8_t* text, size_t size, size_t at) const {
    if (at + part.size() > size) return false;
    for (size_t i = 0; i < part.size(); ++i)
      if (!(*rows_[static_cast<uint8_t>(part[i])])[text[at + i]]) return false;
    return true;
  }

  bool usable_ = false;
  std::vector<std::string> parts_;
  const std::bitset<256>* rows_[256] = {};
};

std::unique_ptr<TOMDObjAddr> WalkList(TListSearchParams& params, TListVal& list, bool walking_sorting) {
  const bool is_string = params.Value->ClassType() == TAtomString::Class();
  std::unique_ptr<TRegExpr> mask;
  std::unique_ptr<TByteMask> byte_mask;
  std::string value_text;
  if (is_string) {
    value_text = params.Value->GetText();
    std::string expression;
    MaskToRegExpr(value_text, expression);
    mask = std::make_unique<TRegExpr>(expression);
    byte_mask = std::make_unique<TByteMask>(value_text);
  }
  // A string candidate is matched on its own bytes; any other through its text.
  auto mask_matches = [&](const TAtomValue* candidate) {
    if (byte_mask->Usable() && candidate->ClassType() == TAtomString::Class())
      return byte_mask->Matches(candidate->RawData(), static_cast<size_t>(std::max(candidate->RawSize(), 0)));
    return mask->Exec(candidate->GetText());
  };
  TType* key_class = TypeByIDOrNil(params.KeyAttr->IDT);
  list.First();
  for (bool more = list.OnElement(); more; more = list.MoveBy(1) == 1) {
    // A sorting's key is its value: the element is read only for a match.
    const TAtomDataAddr* element = nullptr;
    std::unique_ptr<TCustomVal> read;
    const TAtomValue* candidate = nullptr;
    if (walking_sorting) {
      candidate = list.CurrentKey();
    } else {
      element = dynamic_cast<const TAtomDataAddr*>(list.CurrentValue());
      if (element == nullptr) continue;
      std::unique_ptr<TStructVal> object = TStructVal::CreateFor(*element);
      TType* type = object->Type();
      if (type == nullptr || key_class == nullptr || NarrowerType(type, key_class) != type) continue;
      read = ReadAtAddr(*object, *params.KeyAttr);
      if (const auto* atom_val = dynamic_cast<const TAtomVal*>(read.get())) candidate = atom_val->Atom();
    }
    if (candidate == nullptr) continue;
    // Compared as the sorted search compares: a value of another class than the key raises.
    const bool matches = is_string ? mask_matches(candidate) : TAtomValue::Compare(candidate, params.Value) == 1;
    if (!matches) continue;
    if (element == nullptr) element = dynamic_cast<const TAtomDataAddr*>(list.CurrentValue());
    if (element == nullptr) continue;
    if (params.Accept && !params.Accept(*element)) continue;
    if (!params.Exact) return AddrOf(element);
    params.Found = is_string ? AnsiSameText(candidate->GetText(), value_text) : true;
    if (params.Found) return AddrOf(element);
  }
  return nullptr;
}

std::unique_ptr<TOMDObjAddr> SortedSearch(TListSearchParams& params, TListVal& list) {
  if (!list.Locate(0, params.Value, nullptr)) list.Locate(3, params.Value, nullptr);
  if (!list.OnElement()) return nullptr;
  if (!params.Exact && !params.Accept) return AddrOf(list.CurrentValue());
  // The element located is the answer when none from it on is; its address is made only then.
  std::unique_ptr<TOMDObjAddr> nearest;
  bool at_nearest = true;
  for (bool more = true; more; more = list.MoveBy(1) == 1, at_nearest = false) {
    const int order = TAtomValue::Compare(list.CurrentKey(), params.Value);
    const auto* element = dynamic_cast<const TAtomDataAddr*>(list.CurrentValue());
    // In key order, no equal key follows a greater one.
    const bool past = params.Exact && order != 1;
    if (!past && element != nullptr && (!params.Accept || params.Accept(*element))) {
      if (params.Exact) params.Found = true;
      return AddrOf(element);
    }
    if (at_nearest) nearest = AddrOf(list.CurrentValue());
    if (past) break;
  }
  return nearest;
}

}  // namespace

bool IsMask(const TAtomValue* value) {
  if (value == nullptr || value->ClassType() != TAtomString::Class()) return false;
  // "*" is one byte in code page 1251 as in UTF-8: the stored bytes tell without the text.
  const int32_t size = value->RawSize();
  return size > 0 && std::memchr(value->RawData(), '*', static_cast<size_t>(size)) != nullptr;
}

std::unique_ptr<TOMDObjAddr> FindInList(TListSearchParams& params) {
  if (params.Owner == nullptr || params.Owner->HeldDataAddr() == nullptr || params.ListAttr == nullptr ||
      params.KeyAttr == nullptr || params.Value == nullptr)
    RaiseError("Передан пустой указатель");
  std::unique_ptr<TStructVal> owner = TStructVal::CreateFor(*params.Owner->HeldDataAddr());
  // A list reached through steps belongs to the structure they lead to.
  if (params.ListAttr->StepCount() > 0) {
    TAttr* final_attr = nullptr;
    int32_t element = 0;
    owner = StepsTarget(*owner, *params.ListAttr, final_attr, element);
    if (owner == nullptr) return nullptr;
  }
  TAttr* list_attr = DeclAttr(params.ListAttr);
  TAttr* sorting = nullptr;
  const bool mask = IsMask(params.Value);
  if (list_attr != nullptr && TMetaConstructor::IsSortingAttr(list_attr)) {
    sorting = list_attr;
  } else if (!mask && list_attr != nullptr && owner->Type() != nullptr) {
    sorting = FindSortingAttr(owner->Type(), list_attr, DeclAttr(params.FilterKey), DeclAttr(params.KeyAttr));
  }
  const int32_t ida = sorting != nullptr ? sorting->IDA : params.ListAttr->IDA;
  std::unique_ptr<TCustomVal> value = ReadList(*owner, ida);
  auto* list = static_cast<TListVal*>(value.get());
  if (list == nullptr) return nullptr;
  // The sorted search opens the stored list at the key (an empty one has no element to stand on).
  if (sorting != nullptr && !mask) return SortedSearch(params, *list);
  if (list->Count() == 0) return nullptr;
  return WalkList(params, *list, sorting != nullptr);
}

}  // namespace qx
