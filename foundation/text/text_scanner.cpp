/*
 * Moves a cursor over UTF-8 text, kept as a byte offset and a character position that must change
 * together, or Pos() no longer agrees with the text. Literals are compared at the byte offset, and
 * the cursor then moves by whole characters. Places can be saved on a stack and restored, and a
 * failed block read puts the cursor back.
 */
#include "foundation/text/text_scanner.h"

#include "platform/codepage.h"

namespace qx {

namespace {

char LatinLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

void TQXParser::SetText(std::string_view text) {
  text_.assign(text);
  offset_ = 0;
  pos_ = 1;
}

void TQXParser::PushPos() { saved_.push_back({offset_, pos_}); }

int TQXParser::PopPos(bool keep) {
  Place place{0, 1};
  if (!saved_.empty()) {
    place = saved_.back();
    saved_.pop_back();
  }
  // With keep the saved place is dropped and the cursor stays, which suits a trial read that
  // succeeded.
  if (!keep) {
    offset_ = place.offset;
    pos_ = place.pos;
  }
  return place.pos;
}

bool TQXParser::LiteralAt(size_t offset, std::string_view literal, bool case_sensitive) const {
  // The offset must not exceed the text size, or this unsigned subtraction wraps. Match checks
  // that first, and the loops call this only before the end.
  if (text_.size() - offset < literal.size()) return false;
  const std::string_view here(text_.data() + offset, literal.size());
  if (case_sensitive) return here == literal;
  // Only Latin letters fold; bytes of other characters must be equal, so byte lengths agree.
  for (size_t i = 0; i < literal.size(); ++i)
    if (LatinLower(here[i]) != LatinLower(literal[i])) return false;
  return true;
}

// For a matched "Да" of 4 bytes, offset_ grows by 4 and pos_ by 2.
void TQXParser::Advance(size_t bytes) {
  const size_t end = offset_ + bytes;
  while (offset_ < end && offset_ < text_.size()) StepChar();
}

void TQXParser::StepChar() {
  Utf8Decode(text_, offset_);
  ++pos_;
}

bool TQXParser::Match(std::string_view literal, bool case_sensitive) {
  if (offset_ > text_.size() || !LiteralAt(offset_, literal, case_sensitive)) return false;
  Advance(literal.size());
  return true;
}

bool TQXParser::ReadBlock(std::string_view open, std::string_view close, std::string& inner) {
  inner.clear();
  // An empty delimiter would match everywhere without moving on.
  if (open.empty() || close.empty()) return false;
  const Place saved{offset_, pos_};
  if (!Match(open, true)) return false;
  const size_t inner_start = offset_;
  // Equal delimiters cannot nest: the next occurrence closes the block.
  const bool nests = open != close;
  int depth = 1;
  // With "(" and ")", the text "(a(b)c)d" takes depth through 1, 2, 1, 0, so inner is "a(b)c" and
  // "d" is read next.
  while (!AtEnd()) {
    if (nests && LiteralAt(offset_, open, true)) {
      ++depth;
      Advance(open.size());
    } else if (LiteralAt(offset_, close, true)) {
      --depth;
      if (depth == 0) {
        inner.assign(text_, inner_start, offset_ - inner_start);
        Advance(close.size());
        return true;
      }
      Advance(close.size());
    } else {
      StepChar();
    }
  }
  offset_ = saved.offset;
  pos_ = saved.pos;
  return false;
}

void TQXParser::ExpectBlock(std::string_view open, std::string_view close, std::string& inner) {
  if (!ReadBlock(open, close, inner)) throw EQXParse("Ождается строка", -1);
}

// The stop word itself stays unread; an empty stop word ends the reading at once.
void TQXParser::ReadUntil(std::span<const std::string_view> stop_words, std::string& text) {
  const size_t start = offset_;
  while (!AtEnd()) {
    bool stop = false;
    for (std::string_view word : stop_words) {
      if (LiteralAt(offset_, word, true)) {
        stop = true;
        break;
      }
    }
    if (stop) break;
    StepChar();
  }
  text.assign(text_, start, offset_ - start);
}

void TQXParser::ReadUntil(std::initializer_list<std::string_view> stop_words, std::string& text) {
  ReadUntil(std::span<const std::string_view>(stop_words.begin(), stop_words.size()), text);
}

int TQXParser::SkipChars(const TCharSet& chars, int max_count) {
  int count = 0;
  while (!AtEnd() && (max_count == 0 || count < max_count)) {
    // Decoding on a copy of the offset leaves the cursor before a character outside the set.
    size_t next = offset_;
    if (!chars.Has(Utf8Decode(text_, next))) break;
    offset_ = next;
    ++pos_;
    ++count;
  }
  return count;
}

int TQXParser::SkipSpaces() {
  static const TCharSet kBlank(" ");
  return SkipChars(kBlank);
}

}  // namespace qx
