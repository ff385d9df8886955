// TQXParser: the simple text scanner under the script and value parsers. Positions are 1-based
// and count characters.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/string_tools.h"
#include "platform/exceptions.h"

namespace qx {

// A scanning error, with the position it refers to (-1: none).
class EQXParse : public Exception {
public:
  EQXParse(std::string message, int32_t position) : Exception(std::move(message)), Position(position) {}
  int32_t Position;
};

class TQXParser : public TObject {
public:
  explicit TQXParser(std::string_view text = {}) { SetText(text); }

  // Position 1.
  void SetText(std::string_view text);
  const std::string& Text() const { return text_; }
  int Pos() const { return pos_; }
  // The position is beyond the text.
  bool AtEnd() const { return offset_ >= text_.size(); }

  void PushPos();
  // Pops a saved position (1 when none is saved) and, unless keep, moves back to it; returns it.
  int PopPos(bool keep = false);

  // When the text at the position starts with literal (exactly, or ignoring the case of Latin
  // letters), moves past it and answers true.
  bool Match(std::string_view literal, bool case_sensitive = true);
  // Reads a block from open to its matching close (nested when they differ); inner is the text
  // between them. On failure the position is where it was.
  bool ReadBlock(std::string_view open, std::string_view close, std::string& inner);
  // ReadBlock, raising EQXParse "Ождается строка" (position -1) when it fails.
  void ExpectBlock(std::string_view open, std::string_view close, std::string& inner);
  // Everything up to the first place where a stop word begins (case-sensitive), or to the end.
  void ReadUntil(std::span<const std::string_view> stop_words, std::string& text);
  void ReadUntil(std::initializer_list<std::string_view> stop_words, std::string& text);
  // Skips characters of the set, at most max_count of them unless it is 0; answers how many.
  int SkipChars(const TCharSet& chars, int max_count = 0);
  // Skips blanks.
  int SkipSpaces();

private:
  struct Place {
    size_t offset;  // bytes
    int pos;        // characters, 1-based
  };

  bool LiteralAt(size_t offset, std::string_view literal, bool case_sensitive) const;
  void Advance(size_t bytes);  // moves over whole characters spanning the given bytes
  void StepChar();

  std::string text_;
  size_t offset_ = 0;
  int pos_ = 1;
  std::vector<Place> saved_;
};

}  // namespace qx
