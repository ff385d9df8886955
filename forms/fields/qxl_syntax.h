// The colouring of QXL script text: a line-by-line tokenizer with a pull interface (SetLine, then
// Next until GetEol) and the five styles of its token kinds. It names no window-system type; the
// script text panel hands it to the editor control through TQXLLineHighlighter.
//
// Positions count characters (code points) of the line, as the parser's error positions do. The
// range carries a "(*" comment or a "%{" path from one line into the next; every other range is
// reset at the start of a line.
//
// Main thread only (one instance per text panel); the character tables are built once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/text_editor.h"

namespace qx {

// One style of the highlighter; Name is the style's stored name.
struct TSynHighlighterAttributes {
  std::string Name;
  TTextSpanStyle Style;
};

enum TQXLTokenKind : uint8_t {
  qtkComment = 0,
  qtkIdentifier = 1,
  qtkKey = 2,
  qtkEol = 3,
  qtkPath = 4,
  qtkString = 5,
  qtkOther = 6,
};

enum TQXLRange : uint8_t {
  qrNone = 0,
  qrComment = 1,      // inside "(*"
  qrLineComment = 2,  // inside "//"
  qrString = 3,
  qrPath = 4,         // inside "%{"
};

class TSynQXLSyn {
public:
  TSynQXLSyn();

  TSynHighlighterAttributes CommentAttri;
  TSynHighlighterAttributes IdentifierAttri;
  TSynHighlighterAttributes KeyAttri;
  TSynHighlighterAttributes PathAttri;
  TSynHighlighterAttributes StringAttri;

  static std::string GetLanguageName() { return "QXL Script"; }
  static std::string DefaultFilter() { return "All files (*.*)|*.*"; }
  static std::string GetSampleSource() { return "Sample source for: \r\nSyntax Parser/Highlighter"; }
  // 0 comment, 1 identifier, 2 keyword, 3 string; nil for any other index.
  const TSynHighlighterAttributes* GetDefaultAttribute(int32_t index) const;
  // The identifier characters: A to Z, a to z and the underscore.
  static bool IsIdentChar(char32_t ch);

  // Starts a line (its number is not used): the position goes to 0 and the first token is
  // scanned. A "(*" comment or "%{" path range is kept, any other reset.
  void SetLine(std::string_view line, int32_t line_number);
  void Next();
  bool GetEol() const { return kind_ == qtkEol; }
  uint8_t GetRange() const { return range_; }
  void SetRange(uint8_t range) { range_ = range; }
  void ResetRange() { range_ = qrNone; }
  TQXLTokenKind GetTokenKind() const { return kind_; }
  // The token's first character, 0-based.
  int32_t GetTokenPos() const { return token_pos_; }
  int32_t GetTokenLength() const { return run_ - token_pos_; }
  std::string GetToken() const;
  // By kind: comment, identifier (also for kind 6), reserved word, path, string; nil for the end of
  // the line.
  const TSynHighlighterAttributes* GetTokenAttribute() const;

private:
  char32_t At(int32_t pos) const { return pos < static_cast<int32_t>(line_.size()) ? line_[static_cast<size_t>(pos)] : 0; }
  void ScanIdentifier();
  void ScanUntil(std::u32string_view closing, int32_t from, uint8_t open_range);
  void ScanLineComment();

  std::u32string line_;
  int32_t run_ = 0;
  int32_t token_pos_ = 0;
  TQXLTokenKind kind_ = qtkEol;
  uint8_t range_ = qrNone;
};

// The QXL tokenizer as the editor control's line highlighter: the range is the line state.
class TQXLLineHighlighter : public TLineHighlighter {
public:
  explicit TQXLLineHighlighter(TSynQXLSyn& syntax) : syntax_(syntax) {}
  int32_t HighlightLine(std::string_view line, int32_t start_range, std::vector<TTextSpan>& spans) override;

private:
  TSynQXLSyn& syntax_;
};

}  // namespace qx
