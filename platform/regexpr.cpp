/*
 * Compiles expressions with PCRE2, shares the compiled code between threads through a locked
 * cache, and answers questions about the last match. A TRegExpr takes its code from Compile when
 * it is constructed. Exec then copies the text and stores byte offsets into that copy, and the
 * group accessors turn these offsets into strings and character counts. Exec therefore has to
 * succeed before the accessors have anything to report.
 */
#include "platform/regexpr.h"

// Must come before pcre2.h, which picks the 8-bit functions by it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <mutex>
#include <unordered_map>

#include "platform/codepage.h"

namespace qx {

// Lives behind a shared_ptr, so the code is freed once, when both the cache and the last TRegExpr
// using it have let go. Freeing a null code does nothing.
struct TRegExprCode {
  std::string expression;
  pcre2_code* code = nullptr;
  ~TRegExprCode() { pcre2_code_free(code); }
};

namespace {

// Bounds for one match, so that an expression taken from data cannot run away.
constexpr uint32_t kMatchLimit = 10'000'000;
// Bounds nested backtracking, and with it the memory of a match, while the match limit bounds the
// work done.
constexpr uint32_t kDepthLimit = 100'000;
// The cache is emptied when it grows beyond this many expressions.
constexpr size_t kCacheLimit = 1024;

struct Cache {
  std::mutex lock;
  std::unordered_map<std::string, std::shared_ptr<const TRegExprCode>> map;
};

Cache& TheCache() {
  static Cache* cache = new Cache;  // never destroyed: matching may run during static shut-down
  return *cache;
}

// Built once and only read afterwards, so matches on several threads can share it.
pcre2_match_context* MatchContext() {
  static pcre2_match_context* context = [] {
    pcre2_match_context* c = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(c, kMatchLimit);
    pcre2_set_depth_limit(c, kDepthLimit);
    return c;
  }();
  return context;
}

// The lock is not held while compiling, so a slow expression does not hold up other threads. Two
// threads may then compile the same text; emplace keeps the entry that came first and both get
// that one.
std::shared_ptr<const TRegExprCode> Compile(std::string_view expression) {
  Cache& cache = TheCache();
  std::string key(expression);
  {
    std::lock_guard<std::mutex> guard(cache.lock);
    auto it = cache.map.find(key);
    if (it != cache.map.end()) return it->second;
  }
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(key.data()), key.size(),
                                   PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_DOTALL, &error, &error_offset,
                                   nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR text[256];
    pcre2_get_error_message(error, text, sizeof text);
    // The library's own words stay as it gives them; the expression and the place are named.
    throw ERegExpr("Ошибка в регулярном выражении \"" + key + "\": " + std::string(reinterpret_cast<const char*>(text)) +
                       " (позиция " + std::to_string(error_offset) + ")",
                   error_offset);
  }
  auto compiled = std::make_shared<TRegExprCode>();
  compiled->expression = key;
  compiled->code = code;
  std::lock_guard<std::mutex> guard(cache.lock);
  // Emptying the cache does not disturb existing TRegExpr objects, since each holds its own
  // reference to the code.
  if (cache.map.size() >= kCacheLimit) cache.map.clear();
  return cache.map.emplace(std::move(key), std::move(compiled)).first->second;
}

}  // namespace

TRegExpr::TRegExpr(std::string_view expression) : code_(Compile(expression)) {}

const std::string& TRegExpr::Expression() const { return code_->expression; }

bool TRegExpr::Exec(std::string_view text, size_t from) {
  // Results are reset before anything can fail. After a failed Exec, SubExprMatchCount gives -1,
  // Match an empty string, and MatchPos and MatchLen 0.
  groups_ = 0;
  ovector_.clear();
  text_.assign(text);
  if (from < 1) from = 1;
  const size_t start = Utf8Offset(text_, from);
  if (start > text_.size()) return false;
  std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> data(
      pcre2_match_data_create_from_pattern(code_->code, nullptr), pcre2_match_data_free);
  if (!data) throw std::bad_alloc();
  // The whole text is passed with a start offset rather than cut, so lookbehind and "^" still see
  // what precedes the start. A start at the very end is allowed, since an expression may match the
  // empty string there.
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text_.data()), text_.size(), start, 0,
                             data.get(), MatchContext());
  // No match, a limit hit or any other refusal: all count as "not found".
  if (rc <= 0) return false;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
  // rc is the highest group that took part plus one. For "(a)|(b)", the text "a" gives 2, so group
  // 2 is out of range; "b" gives 3, with group 1 present but unset.
  ovector_.assign(ov, ov + 2 * static_cast<size_t>(rc));
  groups_ = rc;
  return true;
}

int TRegExpr::SubExprMatchCount() const { return groups_ - 1; }

std::string TRegExpr::Match(int group) const {
  if (group < 0 || group >= groups_) return {};
  const size_t b = ovector_[2 * group], e = ovector_[2 * group + 1];
  // An end before the start can come from \K inside a lookahead; such a group counts as empty.
  if (b == PCRE2_UNSET || e < b) return {};
  return text_.substr(b, e - b);
}

size_t TRegExpr::MatchPos(int group) const {
  if (group < 0 || group >= groups_) return 0;
  const size_t b = ovector_[2 * group];
  if (b == PCRE2_UNSET) return 0;
  // Finding "к" in "жук" gives byte offset 4; the two letters before it make the position 3.
  return Utf8Length(std::string_view(text_).substr(0, b)) + 1;
}

size_t TRegExpr::MatchLen(int group) const {
  if (group < 0 || group >= groups_) return 0;
  const size_t b = ovector_[2 * group], e = ovector_[2 * group + 1];
  if (b == PCRE2_UNSET || e < b) return 0;
  return Utf8Length(std::string_view(text_).substr(b, e - b));
}

void RegExprClearCache() {
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> guard(cache.lock);
  cache.map.clear();
}

}  // namespace qx
