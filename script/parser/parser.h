// The script parser: source text to a tree of script values. Every construct, operators and
// control statements included, becomes a call (TValueFunction) of a declared function, mostly of
// the SYSTEM module; called names are resolved in the parse context while reading, arguments are
// type-checked against the declarations, and the declarations' parse hooks run (USE opens modules,
// FUNC declares functions, during the parse). A backtracking recursive-descent reader: each form is
// tried from a copy of the read position, which is committed only when the form is complete.
//
// Positions (EParse::Position, TValue::StartPos/EndPos) are 1-based and count characters of the
// UTF-8 text, not bytes. Script texts come from clients: the reader's own nesting
// (kMaxParseNesting) and the height of the tree it makes (kMaxTreeHeight) are bounded, so a
// damaged or hostile text gives EParse, never a run-out stack; evaluating and freeing a tree that
// passed nests no deeper than its height, well inside the run time's call nesting bound.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"
#include "script/core/contexts.h"

namespace qx {

// The deepest the reader recurses (brackets, blocks, operands of NOT and minus, statement forms).
constexpr int32_t kMaxParseNesting = 256;
// The deepest tree of values a text may give: a chain of operators nests its calls without the
// reader recursing, so its height is bounded on its own.
constexpr int32_t kMaxTreeHeight = 512;
static_assert(kMaxTreeHeight < kMaxCallNesting, "a tree that parses must be able to run");

class EParse : public Exception {
public:
  EParse(std::string message, int32_t position, std::string text)
      : Exception(std::move(message)), Position(position), Text(std::move(text)) {}
  int32_t Position;  // 1-based, in characters
  std::string Text;  // the source text
};

class TFunctionParser : public TObject {
public:
  TFunctionParser() = default;
  ~TFunctionParser() override;
  TFunctionParser(const TFunctionParser&) = delete;
  TFunctionParser& operator=(const TFunctionParser&) = delete;

  // The whole text as a statement sequence: a "SYSTEM::BLOCK" call whose "LIST" holds the
  // statements. Declarations made by the hooks stay in the context. On failure nothing of the tree
  // survives and EParse is raised.
  TValuePtr<> Parse(TContext* context, std::string_view text);

  // Saves the current parse context and makes the given one (owned until popped) current.
  void PushContext(std::unique_ptr<TContext> context);
  // Frees the current parse context and makes the last saved one current.
  void PopContext();

  TContext* Context() const { return context_; }

private:
  // A declaration kept alive while the call that names it is read: the hooks of its arguments may
  // replace the items it is published under.
  struct TFoundDecl {
    TFunctionDecl* decl = nullptr;
    std::optional<TSharedObj::TPin> pin;
    TFunctionDecl* operator->() const { return decl; }
    explicit operator bool() const { return decl != nullptr; }
  };
  TFoundDecl FindDecl(std::string_view name) const;
  // The static type of a value read here: of a call, its declaration's result type, the
  // declaration found as FindDecl finds it.
  void TypeOf(TValue* value, TValuePhys& type);
  TValuePtr<> ParseExpression(size_t& pos, int min_level, bool required);
  TValuePtr<> ParsePrimary(size_t& pos, int min_level);
  TValuePtr<> ParseSequence(size_t& pos, char separator);
  TValuePtr<> ParseNumber(size_t& pos);
  TValuePtr<> ParseString(size_t& pos);
  TValuePtr<> ParsePath(size_t& pos);
  TValuePtr<> ParseList(size_t& pos);
  TValuePtr<> ParseCall(size_t& pos);
  TValuePtr<> ParseBlock(size_t& pos);
  TValuePtr<> ParseVariable(size_t& pos);
  TValuePtr<> ParseIf(size_t& pos);
  TValuePtr<> ParseUse(size_t& pos);
  TValuePtr<> ParseFunc(size_t& pos);
  TValuePtr<> ParseLoop(size_t& pos, std::string_view keyword, std::string_view func,
                        std::string_view first_param);
  void ParseArguments(size_t& pos, TFunctionDecl* decl, TParams& params);

  // Past blanks and comments. Most places have none or one space before a word: the first two
  // characters tell, without a call.
  size_t SkipBlanks(size_t pos) const {
    if (pos >= text_.size() || !MayStartBlanks(text_[pos])) return pos;
    if (text_[pos] == ' ' && pos + 1 < text_.size() && !MayStartBlanks(text_[pos + 1])) return pos + 1;
    return SkipBlanksFrom(pos);
  }
  // Whether blanks or a comment may start with the character.
  static bool MayStartBlanks(char c) {
    switch (c) {
      case 9: case 10: case 13: case 32: case '/': case '(': case '*':
        return true;
      default:
        return false;
    }
  }
  size_t SkipBlanksFrom(size_t pos) const;
  // Case-insensitive (ASCII) match; on a mismatch fail_pos is just past the first differing
  // character, or the end of the text.
  bool Match(size_t& pos, std::string_view keyword, size_t* fail_pos = nullptr) const;
  // Match, else "Ожидается \"%s\"".
  void Require(size_t& pos, std::string_view keyword) const;
  bool ReadName(size_t& pos, std::string& name, bool qualified) const;
  TFoundDecl RequireDecl(std::string_view name, size_t pos) const;
  // Runs a hook or a type query; an error other than EParse becomes EParse at the position.
  template <class F>
  void Guarded(size_t pos, F&& fn);
  void CheckType(TFunctionDecl* decl, std::string_view param, TValue* value, size_t pos);
  TValuePtr<> MakeCall(std::string_view name, size_t pos,
                       std::initializer_list<std::pair<std::string_view, TValue*>> args);
  void CheckHeight(TValue* value, size_t pos) const;
  [[noreturn]] void Fail(std::string message, size_t pos) const;
  int32_t CharPos(size_t byte_pos) const;

  TContext* context_ = nullptr;
  std::vector<TContext*> saved_;
  std::vector<std::unique_ptr<TContext>> owned_;
  std::string_view text_;
  bool ascii_ = true;                // no byte of the text is beyond ASCII: char_index_ is not made
  std::vector<int32_t> char_index_;  // characters before each byte offset
  mutable std::string key_;          // the item key FindDecl looks up, its room kept between lookups
  // What FindDecl found for a name, kept while the lookup stays right (the start context's Serial
  // and the epoch of TContext::LookupStart, as a call keeps its own): the operators and statement
  // forms look up the same few names for every expression. Open addressing by a hash of the name,
  // emptied when it is three quarters full; a name that nothing declares is kept too, with no
  // holder.
  struct TDeclSlot {
    bool used = false;
    std::string name;
    size_t key_hash = 0;    // of "funcs/" + name
    uint64_t serial = 0;    // 0: nothing kept
    uint64_t epoch = 0;
    const TSharedObj* holder = nullptr;
  };
  static constexpr size_t kDeclSlots = 64;
  // Of the first and the last eight bytes and the length: names are short, and most differ there.
  static uint64_t NameHash(std::string_view name);
  TDeclSlot& DeclSlotOf(std::string_view name) const;
  // The "NAME" argument of a variable's call: one string atom per variable name, shared by the
  // calls that name it, as a call's clone shares its arguments; an atom that is no expression has
  // no position and is not constant, so the calls cannot tell. Kept while the text is read, by a
  // hash of the name in a few places (a name that meets another there gets an atom of its own).
  TValuePtr<> VariableName(std::string_view name);
  struct TNameAtom {
    std::string name;
    TValuePtr<> atom;
  };
  static constexpr size_t kNameAtoms = 16;
  TNameAtom name_atoms_[kNameAtoms];
  mutable TDeclSlot decl_slots_[kDeclSlots];
  mutable size_t decl_slots_used_ = 0;
  int32_t nesting_ = 0;
};

}  // namespace qx
