/*
 * Turns script text into a tree of function calls, lists, literals and paths by recursive descent.
 * Parse sets up the text and the starting context, then ParseSequence, ParseExpression and
 * ParsePrimary call one another down to the forms, each of which takes a position by reference and
 * moves it forward on success. Operators and statements become calls to SYSTEM:: functions whose
 * declarations are looked up through the current context, so contexts pushed while arguments are
 * read change which names are known. Declarations also take part during parsing: they check
 * argument types and get hooks after a parameter or a call is read. Errors leave as EParse with a
 * character position, not a byte offset.
 */
#include "script/parser/parser.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "model/atoms/atoms_path.h"
#include "platform/extended.h"
#include "platform/format.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

bool IsBlank(char c) { return c == 9 || c == 10 || c == 13 || c == 32; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes of multi-byte UTF-8 characters do not pass, so names consist of ASCII letters, digits and
// underscores.
bool IsWordChar(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

TValuePtr<> StringValue(std::string_view text) { return NewStringValue(text); }

// A higher level binds tighter. AND and OR share level 1, so "a OR b AND c" groups as "(a OR b)
// AND c". Level 2 has no binary operator: NOT uses it as the limit for its operand, which thereby
// takes in comparisons but stops at AND and OR.
struct TBinaryOp {
  std::string_view text;
  int level;
  std::string_view func;
};

// Tried in this order at every step; "<=" before "<" and ">=" before ">".
constexpr TBinaryOp kBinaryOps[] = {
    {"AND", 1, "SYSTEM::AND"},      {"OR", 1, "SYSTEM::OR"},         {"=", 3, "SYSTEM::EQUAL"},
    {"<>", 3, "SYSTEM::NOTEQUAL"},  {"<=", 3, "SYSTEM::LESSEQUAL"},  {"<", 3, "SYSTEM::LESS"},
    {">=", 3, "SYSTEM::MOREEQUAL"}, {">", 3, "SYSTEM::MORE"},        {"+", 4, "SYSTEM::ADD"},
    {"-", 4, "SYSTEM::SUB"},        {"*", 6, "SYSTEM::MUL"},         {"/", 6, "SYSTEM::DIV"},
};

// Whether an operator can start with the character (its first letter in either case).
bool MayStartOperator(char c) {
  // Must cover the first character of each entry in kBinaryOps, letters in both cases. An operator
  // added there but not here would never be tried, because ParseExpression leaves its loop on a
  // false result.
  switch (c) {
    case 'A': case 'a': case 'O': case 'o': case '=': case '<': case '>': case '+': case '-': case '*': case '/':
      return true;
    default:
      return false;
  }
}

// Shared by two separate limits: the recursion depth in ParseExpression and the height of the
// finished tree in CheckHeight.
const char* const kNestingError = "Превышена допустимая вложенность выражений скрипта";

}  // namespace

TFunctionParser::~TFunctionParser() = default;

// Makes the given context current and takes ownership of it. saved_ and owned_ grow and shrink
// together: saved_ holds the context to return to, owned_ keeps the pushed one alive. The context
// handed to Parse is never in owned_.
void TFunctionParser::PushContext(std::unique_ptr<TContext> context) {
  saved_.push_back(context_);
  context_ = context.get();
  owned_.push_back(std::move(context));
}

void TFunctionParser::PopContext() {
  if (saved_.empty()) return;
  // The outer context is restored before the inner one is destroyed, so context_ does not point at
  // a dead object.
  context_ = saved_.back();
  saved_.pop_back();
  owned_.pop_back();
}

// Converts a byte offset into a 1-based character position; offsets past the end are clamped to
// the end. In non-ASCII text the table gives the count of characters that start before the byte:
// for "Я1" it holds 0, 1, 1, 2, so the digit at byte 2 is character 2.
int32_t TFunctionParser::CharPos(size_t byte_pos) const {
  byte_pos = std::min(byte_pos, text_.size());
  return (ascii_ ? static_cast<int32_t>(byte_pos) : char_index_[byte_pos]) + 1;
}

// The exception carries its own copy of the text and a position worked out here, before unwinding
// lets Parse clear char_index_.
void TFunctionParser::Fail(std::string message, size_t pos) const {
  throw EParse(std::move(message), CharPos(pos), std::string(text_));
}

// Parses a whole script and returns a SYSTEM::BLOCK call whose LIST holds the statements. The text
// is kept as a view, so its bytes must stay alive during the call. State left over from earlier
// use, such as pushed contexts and the nesting count, is reset first.
TValuePtr<> TFunctionParser::Parse(TContext* context, std::string_view text) {
  // Keeps the 1-based position just past the last byte within int32_t, which CharPos relies on.
  if (text.size() >= static_cast<size_t>(INT32_MAX))
    throw EParse("Слишком длинный текст скрипта", 1, std::string());
  while (!saved_.empty()) PopContext();
  context_ = context;
  text_ = text;
  nesting_ = 0;
  // In a text of ASCII characters only (most scripts), a character's place is its byte's.
  unsigned char any = 0;
  for (char c : text) any |= static_cast<unsigned char>(c);
  ascii_ = (any & 0x80) == 0;
  if (!ascii_) {
    // One entry more than there are bytes, because errors at the end of the text ask for the
    // position of text.size().
    char_index_.assign(text.size() + 1, 0);
    int32_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      char_index_[i] = chars;
      // Continuation bytes have the form 10xxxxxx; any other byte starts a character.
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++chars;
    }
    char_index_[text.size()] = chars;
  }

  // Runs on normal return and on a throw alike, so a failed parse leaves no pushed context,
  // position table or shared name atoms behind.
  struct TReset {
    TFunctionParser* parser;
    ~TReset() {
      while (!parser->saved_.empty()) parser->PopContext();
      parser->char_index_.clear();
      parser->char_index_.shrink_to_fit();
      // Nothing of the tree stays with the parser.
      for (TNameAtom& place : parser->name_atoms_) place.atom.reset();
    }
  } reset{this};

  size_t pos = 0;
  TValuePtr<> list = ParseSequence(pos, ';');
  auto root = MakeValue<TValueFunction>();
  root->SetName("SYSTEM::BLOCK");
  // The height is read before the move below empties the pointer.
  root->Height = list->Height + 1;
  root->Params.Put("LIST", std::move(list));
  pos = SkipBlanks(pos);
  // ParseSequence stops without an error at the first thing it cannot read, so this check is what
  // reports a stray bracket or an unknown word at the top level.
  if (pos < text_.size()) Fail("В конце лиший текст", pos);
  return root;
}

// ---------------------------------------------------------------------------------------------
// Lexical level

size_t TFunctionParser::SkipBlanksFrom(size_t pos) const {
  const size_t n = text_.size();
  // Blanks, then whichever comment starts where they end, until neither does. At any place at most
  // one of them can start.
  for (;;) {
    while (pos < n && IsBlank(text_[pos])) ++pos;
    if (pos + 1 >= n) return pos;
    const char c = text_[pos];
    const char next = text_[pos + 1];
    if (c == '/' && next == '/') {
      pos += 2;
      while (pos < n && text_[pos] != 13 && text_[pos] != 10) ++pos;
      while (pos < n && (text_[pos] == 13 || text_[pos] == 10)) ++pos;
    } else if (c == '(' && next == '*') {
      pos += 2;
      // Bracket comments nest: in "(* a (* b *) c *)" the depth goes 1, 2, 1, 0 and the comment
      // ends at the second closing mark. An unclosed one runs to the end of the text.
      int depth = 1;
      while (pos < n && depth > 0) {
        if (pos + 1 < n && text_[pos] == '(' && text_[pos + 1] == '*') {
          ++depth;
          pos += 2;
        } else if (pos + 1 < n && text_[pos] == '*' && text_[pos + 1] == ')') {
          --depth;
          pos += 2;
        } else {
          ++pos;
        }
      }
    } else if (c == '*' && next == ')') {
      pos += 2;
    } else {
      return pos;
    }
  }
}

// Compares without regard to ASCII case, but only the text is raised to upper case, so keywords
// must be passed in capitals. The position moves on a full match alone; on a mismatch the caller
// can go on to try another form from the same place.
bool TFunctionParser::Match(size_t& pos, std::string_view keyword, size_t* fail_pos) const {
  size_t p = pos;
  for (char k : keyword) {
    if (p >= text_.size()) {
      if (fail_pos != nullptr) *fail_pos = text_.size();
      return false;
    }
    if (UpperAscii(text_[p]) != k) {
      if (fail_pos != nullptr) {
        // Just past the differing character (whole, when it takes several bytes).
        size_t past = p + 1;
        while (past < text_.size() && (static_cast<unsigned char>(text_[past]) & 0xC0) == 0x80) ++past;
        *fail_pos = past;
      }
      return false;
    }
    ++p;
  }
  pos = p;
  return true;
}

void TFunctionParser::Require(size_t& pos, std::string_view keyword) const {
  size_t fail_pos = pos;
  if (!Match(pos, keyword, &fail_pos)) Fail(Format("Ожидается \"%s\"", std::string(keyword)), fail_pos);
}

// Reads the longest run of word characters; a leading digit is accepted. With qualified set, one
// "::" followed by a word character joins a second part: "A::B::C" gives "A::B", and "A::" gives
// "A". On false neither pos nor name is changed.
bool TFunctionParser::ReadName(size_t& pos, std::string& name, bool qualified) const {
  size_t p = pos;
  while (p < text_.size() && IsWordChar(text_[p])) ++p;
  if (p == pos) return false;
  if (qualified && p + 2 < text_.size() && text_[p] == ':' && text_[p + 1] == ':' && IsWordChar(text_[p + 2])) {
    p += 2;
    while (p < text_.size() && IsWordChar(text_[p])) ++p;
  }
  name.assign(text_.substr(pos, p - pos));
  pos = p;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Tree building

uint64_t TFunctionParser::NameHash(std::string_view name) {
  // Names under 8 bytes are packed whole below their length, so two different ones get different
  // hashes. Longer names mix only the length and the first and last 8 bytes, so names differing in
  // the middle can collide and users of the hash must still compare the names.
  uint64_t h = name.size();
  if (name.size() >= 8) {
    uint64_t first, last;
    std::memcpy(&first, name.data(), 8);
    std::memcpy(&last, name.data() + name.size() - 8, 8);
    h ^= first * 0xFF51AFD7ED558CCDull ^ last;
  } else {
    for (char c : name) h = (h << 8) | static_cast<unsigned char>(c);
  }
  return h ^ (h >> 29);
}

// Returns a string value for the name, shared between uses of the same variable through a 16-place
// cache. A colliding name just takes over the place; tree nodes that already hold the earlier atom
// keep it.
TValuePtr<> TFunctionParser::VariableName(std::string_view name) {
  static_assert(kNameAtoms == 16, "the place is the hash's top 4 bits");
  TNameAtom& place = name_atoms_[(NameHash(name) * 0x9E3779B97F4A7C15ull) >> 60];
  if (place.atom == nullptr || !SameName(place.name, name)) {
    // Made before the place is touched, so that a throw here leaves the old name and atom paired.
    TValuePtr<> atom = StringValue(name);
    place.name.assign(name);
    place.atom = std::move(atom);
  }
  return place.atom;
}

// Finds or claims the cache slot for a function name, by linear probing in 64 slots. The reference
// is good for immediate use: a later call may clear the table and give the slot to another name.
TFunctionParser::TDeclSlot& TFunctionParser::DeclSlotOf(std::string_view name) const {
  const uint64_t h = NameHash(name);
  for (;;) {
    for (size_t i = (h * 0x9E3779B97F4A7C15ull) >> 58;; i = (i + 1) % kDeclSlots) {
      TDeclSlot& slot = decl_slots_[i];
      if (slot.used) {
        if (SameName(slot.name, name)) return slot;
        continue;
      }
      // At 48 used slots a new name clears the table and the search starts over. Since free slots
      // always remain, the probing loop above is sure to end.
      if (decl_slots_used_ * 4 >= kDeclSlots * 3) break;
      ++decl_slots_used_;
      slot.used = true;
      slot.name.assign(name);
      slot.key_hash = TContext::TKey::Hash(key_.assign("funcs/").append(name));
      // Marks the slot as not looked up yet; this relies on no context having the serial 0.
      // Otherwise the holder left from the slot's previous name could be returned for the new one.
      slot.serial = 0;
      return slot;
    }
    for (TDeclSlot& slot : decl_slots_) slot.used = false;
    decl_slots_used_ = 0;
  }
}

// Looks up a function declaration from the current context, giving an empty result when there is
// none. A slot's answer is reused while both the start context's serial and the epoch are
// unchanged, and a failed lookup is remembered in the same way. Keep the whole TFoundDecl while
// using the declaration, as it carries the pin on the holder as well as the raw pointer.
TFunctionParser::TFoundDecl TFunctionParser::FindDecl(std::string_view name) const {
  static_assert((kDeclSlots & (kDeclSlots - 1)) == 0 && kDeclSlots == 64, "the slot is the hash's top 6 bits");
  TDeclSlot& slot = DeclSlotOf(name);
  const TContext* start = context_->LookupStart(TContext::spOther);
  const uint64_t epoch = TContext::Epoch(TContext::spOther);
  if (slot.serial != start->Serial() || slot.epoch != epoch) {
    key_.assign("funcs/").append(name);
    // From the start on, the lookup passes only contexts that hold no function.
    slot.holder = FindFunctionHolder(start, TContext::TKey(key_, slot.key_hash));
    slot.serial = start->Serial();
    slot.epoch = epoch;
  }
  TFoundDecl found;
  found.decl = DeclOf(slot.holder);
  if (found.decl != nullptr) found.pin.emplace(slot.holder);
  return found;
}

// For a call the result type comes from the declaration found through the slot cache; other
// values, and calls with no declaration, go to the value's own GetType.
void TFunctionParser::TypeOf(TValue* value, TValuePhys& type) {
  if (value->Inline == TValue::kCall) {
    auto* call = static_cast<TValueFunction*>(value);
    if (TFoundDecl decl = FindDecl(call->Name())) {
      decl->GetResultType(context_, call->Params, type);
      return;
    }
  }
  // Raises the undeclared-function error for a call.
  value->GetType(context_, type);
}

TFunctionParser::TFoundDecl TFunctionParser::RequireDecl(std::string_view name, size_t pos) const {
  TFoundDecl found = FindDecl(name);
  if (!found) Fail(Format("Неизвестное имя функции \"%s\"", std::string(name)), pos);
  return found;
}

// Runs code that knows nothing of script positions and turns its exceptions into EParse at pos.
// EParse is caught first so that an error raised deeper keeps its own, more exact place.
template <class F>
void TFunctionParser::Guarded(size_t pos, F&& fn) {
  try {
    fn();
  } catch (const EParse&) {
    throw;
  } catch (const Exception& e) {
    Fail(e.Message(), pos);
  }
}

// Compares the value's type with what the declaration wants for the parameter, both worked out in
// the context current at this moment. An absent value passes unchecked.
void TFunctionParser::CheckType(TFunctionDecl* decl, std::string_view param, TValue* value, size_t pos) {
  if (value == nullptr) return;
  TValuePhys required, given;
  Guarded(pos, [&] {
    decl->GetParamType(context_, param, required);
    TypeOf(value, given);
  });
  if (!ValueTypeFits(required, given)) Fail("Недопустимый тип параметра", pos);
}

// Limits the tree itself, which the nesting count does not: "1+1+1+1" never recurses deeper than
// one operand, yet each operator puts another level on top of the tree.
void TFunctionParser::CheckHeight(TValue* value, size_t pos) const {
  if (value->Height > kMaxTreeHeight) Fail(kNestingError, pos);
}

// Builds a call that shares its arguments with the caller's pointers. A null argument is left out
// altogether, so an IF without ELSE has no FALSE parameter. Height is one more than the tallest
// argument, or 1 with none.
TValuePtr<> TFunctionParser::MakeCall(std::string_view name, size_t pos,
                                      std::initializer_list<std::pair<std::string_view, TValue*>> args) {
  auto call = MakeValue<TValueFunction>();
  call->SetName(name);
  int32_t height = 0;
  for (const auto& [param, value] : args) {
    if (value == nullptr) continue;
    height = std::max(height, value->Height);
    call->Params.Put(param, TValuePtr<>::Share(value));
  }
  call->Height = height + 1;
  CheckHeight(call.get(), pos);
  return call;
}

// ---------------------------------------------------------------------------------------------
// Sequences and expressions

TValuePtr<> TFunctionParser::ParseSequence(size_t& pos, char separator) {
  auto list = MakeValue<TValueListSimple>();
  int32_t height = 0;
  size_t p = pos;
  for (;;) {
    p = SkipBlanks(p);
    TValuePtr<> item = ParseExpression(p, 0, false);
    if (item != nullptr) height = std::max(height, item->Height);
    list->Add(std::move(item));
    p = SkipBlanks(p);
    if (p < text_.size() && text_[p] == separator) {
      ++p;
      continue;
    }
    break;
  }
  list->Height = height + 1;
  CheckHeight(list.get(), p);
  pos = p;
  return list;
}

// Parses a primary and then folds in operators with a level above min_level. In "1+2*3" the right
// side of + is read with limit 4, so * (6) joins it, giving ADD(1, MUL(2, 3)). In "8-3-2" the
// second minus (4) does not exceed 4, so the result groups to the left as SUB(SUB(8, 3), 2). If
// nothing is found and required is false, it returns null with pos unmoved.
TValuePtr<> TFunctionParser::ParseExpression(size_t& pos, int min_level, bool required) {
  size_t q = SkipBlanks(pos);
  const size_t start = q;
  struct TNesting {
    int32_t& n;
    // Tied to a destructor so the count also comes down when parsing throws or returns early.
    explicit TNesting(int32_t& counter) : n(counter) { ++n; }
    ~TNesting() { --n; }
  } nesting(nesting_);
  // Checked before going deeper, so a long run of opening brackets ends in a parse error rather
  // than using up the stack.
  if (nesting_ > kMaxParseNesting) Fail(kNestingError, q);

  TValuePtr<> value;
  try {
    value = ParsePrimary(q, min_level);
    if (value == nullptr) {
      if (required) Fail("Ожидается значение", start);
      return nullptr;
    }
    value->IsConst = 1;
    for (;;) {
      const size_t after_left = q;
      const size_t op_pos = SkipBlanks(q);
      if (op_pos >= text_.size() || !MayStartOperator(text_[op_pos])) break;
      bool applied = false;
      const char first = UpperAscii(text_[op_pos]);
      for (const TBinaryOp& op : kBinaryOps) {
        if (op.text[0] != first || op.level <= min_level) continue;
        size_t r = op_pos;
        if (!Match(r, op.text)) continue;
        TValuePtr<> right = ParseExpression(r, op.level, false);
        // An operator with no operand after it is not consumed. q still stands after the left
        // side, so the operator is left for the caller to deal with.
        if (right == nullptr) continue;
        TFoundDecl decl = RequireDecl(op.func, r);
        CheckType(decl.decl, "A", value.get(), after_left);
        CheckType(decl.decl, "B", right.get(), r);
        value = MakeCall(op.func, r, {{"A", value.get()}, {"B", right.get()}});
        value->IsConst = 1;
        q = r;
        applied = true;
        break;
      }
      if (!applied) break;
    }
    value->StartPos = CharPos(start);
    // The end is the position just past the expression: "1+2" gets start 1 and end 4.
    value->EndPos = CharPos(q);
  } catch (const EParse&) {
    throw;
  } catch (const Exception& e) {
    Fail(e.Message(), q);
  }
  pos = q;
  return value;
}

// Tries the forms in a fixed order and returns the first that fits; pos changes through commit
// alone. The order decides between overlapping forms: NOT, TRUE and FALSE come before function
// names, while IF, USE, FUNC, FOREACH and WHILE come after, so a declared function with such a
// name would be taken first.
TValuePtr<> TFunctionParser::ParsePrimary(size_t& pos, int min_level) {
  size_t p = pos;
  TValuePtr<> value;
  auto commit = [&](TValuePtr<> v) {
    pos = p;
    return v;
  };
  // A variable, a block, a list, a string and a path are the only forms that can start with their
  // first character: the others need not be tried.
  TValuePtr<> (TFunctionParser::*only)(size_t&) = nullptr;
  if (p < text_.size()) {
    switch (text_[p]) {
      case '$': only = &TFunctionParser::ParseVariable; break;
      case '(': only = &TFunctionParser::ParseBlock; break;
      case '[': only = &TFunctionParser::ParseList; break;
      case '"': case '\'': only = &TFunctionParser::ParseString; break;
      case '%': only = &TFunctionParser::ParsePath; break;
      default: break;
    }
  }
  if (only != nullptr) {
    if ((value = (this->*only)(p))) return commit(std::move(value));
    return nullptr;
  }

  // Allowed at the start of an expression or after AND and OR, but not as the right side of a
  // comparison or arithmetic. "NOT $a = 1 AND $b" becomes AND(NOT(EQUAL($a, 1)), $b).
  if (min_level < 2 && Match(p, "NOT")) {
    TFoundDecl decl = RequireDecl("SYSTEM::NOT", p);
    TValuePtr<> operand = ParseExpression(p, 2, true);
    CheckType(decl.decl, "VAL", operand.get(), p);
    return commit(MakeCall("SYSTEM::NOT", p, {{"VAL", operand.get()}}));
  }
  p = pos;
  // The operand is read with limit 4, so "-2*3" is NEG(MUL(2, 3)) while "-2+3" is ADD(NEG(2), 3).
  // After an arithmetic operator this branch is closed and a minus can only belong to a number
  // literal, as in "2*-5".
  if (min_level < 4 && Match(p, "-")) {
    TFoundDecl decl = RequireDecl("SYSTEM::NEG", p);
    TValuePtr<> operand = ParseExpression(p, 4, true);
    CheckType(decl.decl, "VAL", operand.get(), p);
    return commit(MakeCall("SYSTEM::NEG", p, {{"VAL", operand.get()}}));
  }
  p = pos;
  if (Match(p, "TRUE")) return commit(NewLogicValue(true));
  p = pos;
  if (Match(p, "FALSE")) return commit(NewLogicValue(false));
  p = pos;
  if ((value = ParseNumber(p))) return commit(std::move(value));
  p = pos;
  if ((value = ParseString(p))) return commit(std::move(value));
  p = pos;
  if ((value = ParsePath(p))) return commit(std::move(value));
  p = pos;
  if ((value = ParseList(p))) return commit(std::move(value));
  p = pos;
  if ((value = ParseCall(p))) return commit(std::move(value));
  p = pos;
  if ((value = ParseBlock(p))) return commit(std::move(value));
  p = pos;
  if ((value = ParseVariable(p))) return commit(std::move(value));
  p = pos;
  if ((value = ParseIf(p))) return commit(std::move(value));
  p = pos;
  if ((value = ParseUse(p))) return commit(std::move(value));
  p = pos;
  if ((value = ParseFunc(p))) return commit(std::move(value));
  p = pos;
  if ((value = ParseLoop(p, "FOREACH", "SYSTEM::__FOREACH", "LIST"))) return commit(std::move(value));
  p = pos;
  if ((value = ParseLoop(p, "WHILE", "SYSTEM::__WHILE", "COND"))) return commit(std::move(value));
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Literals

TValuePtr<> TFunctionParser::ParseNumber(size_t& pos) {
  size_t p = pos;
  const size_t n = text_.size();
  if (p < n && text_[p] == '-') ++p;
  const size_t digits = p;
  while (p < n && IsDigit(text_[p])) ++p;
  if (p == digits) return nullptr;
  const size_t digits_end = p;
  if (p < n && text_[p] == '.') {
    ++p;
    const size_t fraction = p;
    while (p < n && IsDigit(text_[p])) ++p;
    // A point must have digits after it; "12." is not read as a number at all, and pos stays where
    // it was.
    if (p == fraction) return nullptr;
  }
  const std::string_view literal = text_.substr(pos, p - pos);
  Extended number = 0;
  // A whole number of up to 18 digits is exact in an integer, and so in the Extended: no text
  // conversion needed.
  if (p == digits_end && p - digits <= 18) {
    // Cannot overflow: 18 nines are below the int64_t limit of about 9.2e18.
    int64_t v = 0;
    for (size_t i = digits; i < p; ++i) v = v * 10 + (text_[i] - '0');
    number = static_cast<Extended>(v);
    if (digits != pos) number = -number;
    pos = p;
    return NewFloatValue(number);
  }
  if (!ParseExtended(literal, '.', number))
    Fail(Format("'%s' is not a valid floating point value", std::string(literal)), p);
  pos = p;
  return NewFloatValue(number);
}

// Either quote character may delimit a string, and the other kind can then stand inside unescaped.
// A string with no closing quote runs to the end of the text. Other bytes are copied as they are,
// so multi-byte characters pass through whole.
TValuePtr<> TFunctionParser::ParseString(size_t& pos) {
  size_t p = pos;
  const size_t n = text_.size();
  if (p >= n || (text_[p] != '"' && text_[p] != '\'')) return nullptr;
  const char quote = text_[p++];
  std::string s;
  while (p < n) {
    const char c = text_[p];
    if (c == quote) {
      ++p;
      break;
    }
    if (c == '\\') {
      if (p + 1 >= n) {
        ++p;
        break;
      }
      const char e = text_[p + 1];
      p += 2;
      // The escape \n yields two characters, CR and LF. The position has already moved past the
      // escaped byte, so the last branch has just the continuation bytes left to skip.
      if (e == '\\') s += '\\';
      else if (e == 'n') s += "\r\n";
      else if (e == 't') s += '\t';
      else if (e == '"' || e == '\'') s += e;
      else
        // Any other escaped character is dropped whole (all its bytes).
        while (p < n && (static_cast<unsigned char>(text_[p]) & 0xC0) == 0x80) ++p;
      continue;
    }
    s += c;
    ++p;
  }
  pos = p;
  return StringValue(s);
}

// Reads "%{" number[:number] {"." number[:number]} "}". For "%{12:3.4}" the steps are (12, 3) and
// (4, 0), an omitted second number counting as 0. Blanks may stand just inside the braces but not
// between the numbers.
TValuePtr<> TFunctionParser::ParsePath(size_t& pos) {
  size_t p = pos;
  if (!Match(p, "%{")) return nullptr;
  p = SkipBlanks(p);
  auto path = std::make_unique<TAtomPath>();
  auto read_int = [&](int32_t& number) {
    const size_t start = p;
    int64_t v = 0;
    while (p < text_.size() && IsDigit(text_[p]) && p - start < 10) v = v * 10 + (text_[p++] - '0');
    if (p == start || v > INT32_MAX) Fail("Ожидается целое число", start);
    number = static_cast<int32_t>(v);
  };
  for (;;) {
    int32_t ida = 0, element = 0;
    read_int(ida);
    if (p < text_.size() && text_[p] == ':') {
      ++p;
      read_int(element);
    }
    path->AddStepOf(static_cast<uint32_t>(ida), element);
    if (p < text_.size() && text_[p] == '.') {
      ++p;
      continue;
    }
    break;
  }
  p = SkipBlanks(p);
  Require(p, "}");
  pos = p;
  return MakeValue<TValueAtom>(std::move(path));
}

TValuePtr<> TFunctionParser::ParseList(size_t& pos) {
  size_t p = pos;
  if (!Match(p, "[")) return nullptr;
  TValuePtr<> list = ParseSequence(p, ',');
  p = SkipBlanks(p);
  Require(p, "]");
  pos = p;
  return list;
}

// ---------------------------------------------------------------------------------------------
// Calls

TValuePtr<> TFunctionParser::ParseCall(size_t& pos) {
  // Parentheses are optional: a declared name by itself is a call without parameters. An
  // undeclared name returns null instead of failing, which lets ParsePrimary go on to the keyword
  // forms.
  size_t p = pos;
  std::string name;
  if (!ReadName(p, name, true)) return nullptr;
  // Function names are looked up and stored in upper case, which makes calls independent of letter
  // case.
  name = UpperCase(name);
  TFoundDecl decl = FindDecl(name);
  if (!decl) return nullptr;
  p = SkipBlanks(p);

  TParams params;
  {
    std::unique_ptr<TContext> arg_context;
    Guarded(p, [&] { arg_context = decl->GetArgContext(context_); });
    const bool pushed = arg_context != nullptr;
    if (pushed) PushContext(std::move(arg_context));
    // Restores the caller's context at the end of this scope, also on a throw. The scope closes
    // before OnCallParsed, so that hook runs in the context of the call and not in that of its
    // arguments.
    struct TPop {
      TFunctionParser* parser;
      bool pushed;
      ~TPop() {
        if (pushed) parser->PopContext();
      }
    } pop{this, pushed};
    if (Match(p, "(")) {
      ParseArguments(p, decl.decl, params);
      p = SkipBlanks(p);
      Require(p, ")");
    }
  }
  Guarded(p, [&] { decl->OnCallParsed(context_, params); });

  auto call = MakeValue<TValueFunction>();
  call->SetName(name);
  call->Params.MoveFrom(params);
  int32_t height = 0;
  for (int32_t i = 0; i < call->Params.Count(); ++i)
    if (call->Params.ValueAt(i) != nullptr) height = std::max(height, call->Params.ValueAt(i)->Height);
  call->Height = height + 1;
  CheckHeight(call.get(), p);
  pos = p;
  return call;
}

// Reads arguments given by place or as "name: value". Named ones do not advance the positional
// count, so in F(B: 1, 2) the value 2 goes to the first declared parameter.
void TFunctionParser::ParseArguments(size_t& pos, TFunctionDecl* decl, TParams& params) {
  size_t p = pos;
  size_t positional = 0;
  for (;;) {
    p = SkipBlanks(p);
    const size_t arg_start = p;
    std::string param;
    bool named = false;
    {
      size_t r = p;
      std::string word;
      if (ReadName(r, word, false)) {
        r = SkipBlanks(r);
        // A single colon marks a named argument; a double one belongs to a qualified function name
        // such as SYSTEM::ADD, which must be left for ParseExpression.
        if (r < text_.size() && text_[r] == ':' && !(r + 1 < text_.size() && text_[r + 1] == ':')) {
          named = true;
          param = UpperCase(word);
          p = r + 1;
        }
      }
    }
    TValuePtr<> value = ParseExpression(p, 0, false);
    if (value == nullptr) {
      // With no positional argument so far, a missing value ends the list, which is how "F()" is
      // accepted. Going back to arg_start makes the caller's check for ")" report an unfinished
      // "name:" where it begins. After a positional argument, as in "F(1,)", it is an error.
      if (positional == 0) {
        p = arg_start;
        break;
      }
      Fail("Ожидается параметр", SkipBlanks(p));
    }
    if (named) {
      if (std::find(decl->ParamNames.begin(), decl->ParamNames.end(), param) == decl->ParamNames.end())
        Fail(Format("Неверное имя параметра \"%s\"", param), p);
    } else {
      if (positional >= decl->ParamNames.size()) Fail("Лишний параметр, несоответствие декларации", p);
      param = decl->ParamNames[positional++];
    }
    CheckType(decl, param, value.get(), p);
    // Stored before the hook runs, so the declaration finds this value in params together with the
    // earlier ones.
    params.Put(param, std::move(value));
    Guarded(p, [&] { decl->OnParamParsed(context_, params, param); });
    size_t r = SkipBlanks(p);
    if (r < text_.size() && text_[r] == ',') {
      p = r + 1;
      continue;
    }
    break;
  }
  pos = p;
}

// ---------------------------------------------------------------------------------------------
// Statement forms

TValuePtr<> TFunctionParser::ParseBlock(size_t& pos) {
  size_t p = pos;
  if (!Match(p, "(")) return nullptr;
  // Checks just that the function is declared; the result is not kept.
  RequireDecl("SYSTEM::BLOCK", p);
  TValuePtr<> list = ParseSequence(p, ';');
  p = SkipBlanks(p);
  Require(p, ")");
  TValuePtr<> call = MakeCall("SYSTEM::BLOCK", p, {{"LIST", list.get()}});
  pos = p;
  return call;
}

TValuePtr<> TFunctionParser::ParseVariable(size_t& pos) {
  size_t p = pos;
  if (!Match(p, "$")) return nullptr;
  std::string name;
  if (!ReadName(p, name, true)) Fail("Ожидается имя", p);
  TValuePtr<> name_value = VariableName(name);
  size_t r = SkipBlanks(p);
  if (Match(r, ":=")) {
    // The value is read with no level limit, so an assignment takes all that follows: "$a := $b :=
    // 1" assigns to $b inside the value of $a. Variable names keep their letter case here, unlike
    // function names.
    TValuePtr<> value = ParseExpression(r, 0, true);
    TValuePtr<> call = MakeCall("SYSTEM::VARSET", r, {{"NAME", name_value.get()}, {"VALUE", value.get()}});
    pos = r;
    return call;
  }
  TValuePtr<> call = MakeCall("SYSTEM::VAR", p, {{"NAME", name_value.get()}});
  pos = p;
  return call;
}

TValuePtr<> TFunctionParser::ParseIf(size_t& pos) {
  size_t p = pos;
  if (!Match(p, "IF")) return nullptr;
  TFoundDecl decl = RequireDecl("SYSTEM::__IF", p);
  TValuePtr<> condition = ParseExpression(p, 0, true);
  CheckType(decl.decl, "LOGIC", condition.get(), p);
  p = SkipBlanks(p);
  Require(p, "THEN");
  TValuePtr<> then_branch = ParseExpression(p, 0, true);
  TValuePtr<> else_branch;
  // A separate position is used for the look-ahead, so that without an ELSE the expression ends
  // right after the THEN branch. In nested IFs the inner one sees ELSE first and takes it.
  size_t r = SkipBlanks(p);
  if (Match(r, "ELSE")) {
    else_branch = ParseExpression(r, 0, true);
    p = r;
  }
  TValuePtr<> call = MakeCall("SYSTEM::__IF", p,
                              {{"LOGIC", condition.get()}, {"TRUE", then_branch.get()}, {"FALSE", else_branch.get()}});
  pos = p;
  return call;
}

TValuePtr<> TFunctionParser::ParseUse(size_t& pos) {
  size_t p = pos;
  if (!Match(p, "USE")) return nullptr;
  TFoundDecl decl = FindDecl("SYSTEM::__USE");
  // Without a declaration for it, USE is no keyword and null lets the remaining forms be tried.
  if (!decl) return nullptr;
  auto names = MakeValue<TValueListSimple>();
  for (;;) {
    p = SkipBlanks(p);
    std::string name;
    if (!ReadName(p, name, false)) Fail("Ожидается имя", p);
    names->Add(StringValue(name));
    size_t r = SkipBlanks(p);
    if (r < text_.size() && text_[r] == ',') {
      p = r + 1;
      continue;
    }
    break;
  }
  // Set by hand because this list is not built by ParseSequence: one level for the list and one
  // for its strings.
  names->Height = 2;
  TValuePtr<> call = MakeCall("SYSTEM::__USE", p, {{"LIST", names.get()}});
  // The hook runs as soon as the names are read, before any later statement is parsed.
  Guarded(p, [&] { decl->OnCallParsed(context_, static_cast<TValueFunction*>(call.get())->Params); });
  pos = p;
  return call;
}

// Parses "FUNC name(a, b)(body)". The declaration's hook is called after the name, after the
// parameter list and after the body, in that order, so it has the first two before the body is
// parsed. Reordering these steps would change what it has to work with.
TValuePtr<> TFunctionParser::ParseFunc(size_t& pos) {
  size_t p = pos;
  if (!Match(p, "FUNC")) return nullptr;
  TFoundDecl decl = RequireDecl("SYSTEM::NEWFUNC", p);
  TParams params;
  {
    std::unique_ptr<TContext> arg_context;
    Guarded(p, [&] { arg_context = decl->GetArgContext(context_); });
    const bool pushed = arg_context != nullptr;
    if (pushed) PushContext(std::move(arg_context));
    struct TPop {
      TFunctionParser* parser;
      bool pushed;
      ~TPop() {
        if (pushed) parser->PopContext();
      }
    } pop{this, pushed};

    p = SkipBlanks(p);
    std::string name;
    if (!ReadName(p, name, false)) Fail("Ожидается имя", p);
    // In upper case to agree with ParseCall, which raises names before looking them up.
    params.Put("NAME", StringValue(UpperCase(name)));
    Guarded(p, [&] { decl->OnParamParsed(context_, params, "NAME"); });

    p = SkipBlanks(p);
    Require(p, "(");
    auto names = MakeValue<TValueListSimple>();
    for (;;) {
      p = SkipBlanks(p);
      std::string param;
      if (!ReadName(p, param, false)) break;
      names->Add(StringValue(param));
      size_t r = SkipBlanks(p);
      if (r < text_.size() && text_[r] == ',') {
        p = r + 1;
        continue;
      }
      break;
    }
    names->Height = 2;
    params.Put("PARAMLIST", std::move(names));
    Guarded(p, [&] { decl->OnParamParsed(context_, params, "PARAMLIST"); });
    p = SkipBlanks(p);
    Require(p, ")");

    p = SkipBlanks(p);
    Require(p, "(");
    TValuePtr<> body = ParseSequence(p, ';');
    params.Put("FUNCLIST", std::move(body));
    Guarded(p, [&] { decl->OnParamParsed(context_, params, "FUNCLIST"); });
    p = SkipBlanks(p);
    Require(p, ")");
  }
  // Runs after the argument context has been popped, so the hook acts on the context in which FUNC
  // stands.
  Guarded(p, [&] { decl->OnCallParsed(context_, params); });
  TValuePtr<> call = MakeCall("SYSTEM::NEWFUNC", p,
                              {{"NAME", params.Find("NAME")},
                               {"PARAMLIST", params.Find("PARAMLIST")},
                               {"FUNCLIST", params.Find("FUNCLIST")}});
  pos = p;
  return call;
}

// Serves both FOREACH and WHILE, which differ in the keyword, the function called and the name of
// the first parameter. The body goes in as FUNC.
TValuePtr<> TFunctionParser::ParseLoop(size_t& pos, std::string_view keyword, std::string_view func,
                                       std::string_view first_param) {
  size_t p = pos;
  if (!Match(p, keyword)) return nullptr;
  TFoundDecl decl = RequireDecl(func, p);
  TValuePtr<> first = ParseExpression(p, 0, true);
  CheckType(decl.decl, first_param, first.get(), p);
  p = SkipBlanks(p);
  // A missing DO returns null with pos unmoved rather than failing here, so the error comes from
  // whichever caller needed a value or finds text left over.
  if (!Match(p, "DO")) return nullptr;
  TValuePtr<> body = ParseExpression(p, 0, true);
  CheckType(decl.decl, "FUNC", body.get(), p);
  TValuePtr<> call = MakeCall(func, p, {{first_param, first.get()}, {"FUNC", body.get()}});
  pos = p;
  return call;
}

}  // namespace qx
