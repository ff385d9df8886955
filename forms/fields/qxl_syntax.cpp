#include "forms/fields/qxl_syntax.h"

#include <array>

#include "platform/codepage.h"

namespace qx {

namespace {

// Letter values: A to Z and a to z 1 to 26 regardless of case, the underscore 31, else 0.
int32_t LetterValue(char32_t ch) {
  if (ch >= U'A' && ch <= U'Z') return static_cast<int32_t>(ch - U'A') + 1;
  if (ch >= U'a' && ch <= U'z') return static_cast<int32_t>(ch - U'a') + 1;
  if (ch == U'_') return 31;
  return 0;
}

constexpr int32_t kMaxKeyHash = 101;

// The reserved words by the slot their hash gives.
const std::array<std::u32string_view, kMaxKeyHash + 1>& KeySlots() {
  static const std::array<std::u32string_view, kMaxKeyHash + 1> slots = [] {
    std::array<std::u32string_view, kMaxKeyHash + 1> table{};
    table[15] = U"if";
    table[19] = U"do";
    table[37] = U"break";
    table[41] = U"else";
    table[44] = U"func";
    table[45] = U"use";
    table[47] = U"then";
    table[56] = U"foreach";
    table[57] = U"while";
    table[96] = U"return";
    table[101] = U"continue";
    return table;
  }();
  return slots;
}

bool IsReservedWord(std::u32string_view word) {
  int32_t hash = 0;
  for (char32_t ch : word) hash += LetterValue(ch);
  if (hash > kMaxKeyHash) return false;
  std::u32string_view key = KeySlots()[static_cast<size_t>(hash)];
  if (key.empty() || key.size() != word.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (LetterValue(key[i]) != LetterValue(word[i])) return false;
  return true;
}

// The eight characters that end a line comment early.
constexpr std::u32string_view kLineCommentEnd = U"/\\/\\/\\/\\";

}  // namespace

TSynQXLSyn::TSynQXLSyn()
    : CommentAttri{"Comment", {RGB(0, 128, 0), false, false}},
      IdentifierAttri{"Identifier", {}},
      KeyAttri{"Reserved Word", {RGB(0, 0, 255), false, false}},
      PathAttri{"Path", {RGB(255, 0, 255), false, true}},
      StringAttri{"String", {RGB(255, 0, 0), false, false}} {}

const TSynHighlighterAttributes* TSynQXLSyn::GetDefaultAttribute(int32_t index) const {
  switch (index) {
    case 0: return &CommentAttri;
    case 1: return &IdentifierAttri;
    case 2: return &KeyAttri;
    case 3: return &StringAttri;
    default: return nullptr;
  }
}

bool TSynQXLSyn::IsIdentChar(char32_t ch) { return (ch >= U'A' && ch <= U'Z') || (ch >= U'a' && ch <= U'z') || ch == U'_'; }

void TSynQXLSyn::SetLine(std::string_view line, int32_t /*line_number*/) {
  // Decoded into the buffer the last line left, which keeps its capacity.
  line_.clear();
  for (size_t pos = 0; pos < line.size();) line_.push_back(Utf8Decode(line, pos));
  if (range_ != qrComment && range_ != qrPath) range_ = qrNone;
  run_ = 0;
  Next();
}

std::string TSynQXLSyn::GetToken() const {
  return CharsToUtf8(std::u32string_view(line_).substr(static_cast<size_t>(token_pos_),
                                                       static_cast<size_t>(run_ - token_pos_)));
}

const TSynHighlighterAttributes* TSynQXLSyn::GetTokenAttribute() const {
  switch (kind_) {
    case qtkComment: return &CommentAttri;
    case qtkIdentifier:
    case qtkOther: return &IdentifierAttri;
    case qtkKey: return &KeyAttri;
    case qtkPath: return &PathAttri;
    case qtkString: return &StringAttri;
    case qtkEol: return nullptr;
  }
  return nullptr;
}

void TSynQXLSyn::ScanIdentifier() {
  while (IsIdentChar(At(run_))) ++run_;
  std::u32string_view word = std::u32string_view(line_).substr(static_cast<size_t>(token_pos_),
                                                                static_cast<size_t>(run_ - token_pos_));
  kind_ = IsReservedWord(word) ? qtkKey : qtkIdentifier;
}

// Consumes up to and including closing, searched from the character at from; the range stays
// open_range when the line ends first.
void TSynQXLSyn::ScanUntil(std::u32string_view closing, int32_t from, uint8_t open_range) {
  size_t found = line_.find(closing, static_cast<size_t>(from));
  if (found == std::u32string::npos) {
    run_ = static_cast<int32_t>(line_.size());
    range_ = open_range;
  } else {
    run_ = static_cast<int32_t>(found + closing.size());
    range_ = qrNone;
  }
}

void TSynQXLSyn::ScanLineComment() {
  kind_ = qtkComment;
  range_ = qrLineComment;
  // The marker may begin with the second slash of the opening pair.
  size_t found = line_.find(kLineCommentEnd, static_cast<size_t>(token_pos_ + 1));
  if (found == std::u32string::npos) {
    run_ = static_cast<int32_t>(line_.size());
  } else {
    run_ = static_cast<int32_t>(found + kLineCommentEnd.size());
    range_ = qrNone;
  }
}

void TSynQXLSyn::Next() {
  token_pos_ = run_;
  const char32_t ch = At(run_);
  // Line ends and breaks, in every range.
  if (ch == 0) {
    kind_ = qtkEol;
    return;
  }
  if (ch == U'\n') {
    kind_ = qtkOther;
    ++run_;
    return;
  }
  if (ch == U'\r') {
    kind_ = qtkOther;
    run_ += At(run_ + 1) == U'\n' ? 2 : 1;
    return;
  }
  if (range_ == qrComment) {
    kind_ = qtkComment;
    ScanUntil(U"*)", run_, qrComment);
    return;
  }
  if (range_ == qrPath) {
    kind_ = qtkPath;
    ScanUntil(U"}", run_, qrPath);
    return;
  }
  range_ = qrNone;
  const char32_t next = At(run_ + 1);
  switch (ch) {
    case U'"': {
      kind_ = qtkString;
      size_t found = line_.find(U'"', static_cast<size_t>(run_ + 1));
      run_ = found == std::u32string::npos ? static_cast<int32_t>(line_.size()) : static_cast<int32_t>(found + 1);
      if (found == std::u32string::npos) range_ = qrString;
      return;
    }
    case U'%':
      if (next == U'{') {
        kind_ = qtkPath;
        ScanUntil(U"}", run_ + 2, qrPath);
      } else {
        kind_ = qtkIdentifier;
        ++run_;
      }
      return;
    case U'(':
      if (next == U'*') {
        kind_ = qtkComment;
        // From the opening star: "(*)" is a whole comment.
        ScanUntil(U"*)", run_ + 1, qrComment);
      } else {
        kind_ = qtkIdentifier;
        ++run_;
      }
      return;
    case U'/':
      if (next == U'/') {
        ScanLineComment();
      } else {
        kind_ = qtkIdentifier;
        ++run_;
      }
      return;
    default:
      break;
  }
  if (IsIdentChar(ch)) {
    ScanIdentifier();
    return;
  }
  // Any other character (a non-BMP one too) is one token.
  kind_ = qtkOther;
  ++run_;
}

int32_t TQXLLineHighlighter::HighlightLine(std::string_view line, int32_t start_range, std::vector<TTextSpan>& spans) {
  syntax_.SetRange(static_cast<uint8_t>(start_range));
  syntax_.SetLine(line, 0);
  for (; !syntax_.GetEol(); syntax_.Next()) {
    const TSynHighlighterAttributes* attribute = syntax_.GetTokenAttribute();
    if (attribute == nullptr || attribute->Style.IsDefault() || syntax_.GetTokenLength() == 0) continue;
    if (!spans.empty() && spans.back().Style == attribute->Style &&
        spans.back().Start + spans.back().Length == syntax_.GetTokenPos()) {
      spans.back().Length += syntax_.GetTokenLength();
      continue;
    }
    spans.push_back({syntax_.GetTokenPos(), syntax_.GetTokenLength(), attribute->Style});
  }
  const uint8_t range = syntax_.GetRange();
  return range == qrComment || range == qrPath ? range : static_cast<uint8_t>(qrNone);
}

}  // namespace qx
