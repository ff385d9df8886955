/*
 * Keeps an ordered list of UTF-8 strings, each with an untyped object pointer beside it, and
 * converts it to and from line text, delimited text, name=value lines and code page 1251 files.
 * Additions go through AddObject, which appends on an unsorted list and asks Find for the place on
 * a sorted one, so the text parsers and the file loader follow the sorted and duplicate settings
 * too. Find relies on the items being in CompareStrings order, which is why calls that would place
 * a string by hand are refused while the list is sorted. Pointers leave through FreeObject, which
 * deletes them only when the list owns its objects.
 */
#include "platform/string_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/ansi_text.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/regular_file.h"

namespace qx {
namespace {

[[noreturn]] void SortedListError() { throw EStringListError("Operation not allowed on sorted list"); }

// The cast matters: bytes of non-ASCII UTF-8 letters are negative where char is signed and would
// otherwise count as blanks. Control characters count as blanks along with the space.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool IsSkippedBlank(std::string_view s, size_t p) { return p < s.size() && IsBlank(s[p]); }

// Doubles each inner quote, which ExtractQuoted undoes: a"b becomes "a""b".
std::string QuotedStr(std::string_view s, char quote) {
  std::string out;
  out.reserve(s.size() + 2);
  out += quote;
  for (const char c : s) {
    if (c == quote) out += quote;
    out += c;
  }
  out += quote;
  return out;
}

// Reads a quoted item starting at the opening quote; a doubled quote is one quote, an unclosed
// item runs to the end of the text.
std::string ExtractQuoted(std::string_view s, size_t& p, char quote) {
  std::string out;
  ++p;
  while (p < s.size()) {
    if (s[p] == quote) {
      // Two quotes in a row are one literal quote; a single one closes the item and p is left just
      // past it. For "a""b",c starting at 0 the result is a"b and p is 6, the comma.
      if (p + 1 < s.size() && s[p + 1] == quote) {
        out += quote;
        p += 2;
        continue;
      }
      ++p;
      return out;
    }
    out += s[p++];
  }
  return out;
}

std::string FilePath(const std::string& file_name) {
  std::string path = file_name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Closes the descriptor on every way out.
struct Fd {
  // A value of -1 means there is nothing to close; SaveToFile sets it once it takes over the
  // closing.
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

TStringList::~TStringList() { Clear(); }

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) RaiseStringListIndexError(index);
}

// The pointer is cast back from void* to TObject*, so an owning list must have been given a
// pointer that was converted from TObject*.
void TStringList::FreeObject(void* object) const {
  if (owns_objects_ && object) delete static_cast<TObject*>(object);
}

const std::string& TStringList::Get(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].s;
}

// Refused on a sorted list because a new string in the old place could break the order the binary
// search needs. The object of the line stays as it is.
void TStringList::Put(int index, std::string s) {
  if (sorted_) SortedListError();
  CheckIndex(index);
  items_[static_cast<size_t>(index)].s = std::move(s);
}

void* TStringList::Objects(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].object;
}

void TStringList::PutObject(int index, void* object) {
  CheckIndex(index);
  // Storing the pointer that is already there must not free it, or the slot would be left holding
  // a deleted object.
  void*& slot = items_[static_cast<size_t>(index)].object;
  // An owned object that is replaced would otherwise be lost.
  if (slot != object) FreeObject(slot);
  slot = object;
}

int TStringList::AddObject(std::string s, void* object) {
  // Count() is the append position for an unsorted list; on a sorted one Find overwrites it with
  // the insertion point, whether or not the string is found.
  int index = Count();
  if (sorted_ && Find(s, index)) {
    // The existing item keeps its own object and the one passed in is not stored, so it stays with
    // the caller. With dupAccept the code falls through and inserts in front of the equal strings.
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
  }
  items_.insert(items_.begin() + index, Item{std::move(s), object});
  return index;
}

void TStringList::InsertObject(int index, std::string s, void* object) {
  if (sorted_) SortedListError();
  // Unlike CheckIndex, this accepts index == Count(), which appends.
  if (index < 0 || index > Count()) RaiseStringListIndexError(index);
  items_.insert(items_.begin() + index, Item{std::move(s), object});
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  // The object is freed only after its item is gone, so a destructor that looks at the list no
  // longer finds it there.
  void* object = items_[static_cast<size_t>(index)].object;
  items_.erase(items_.begin() + index);
  FreeObject(object);
}

void TStringList::Clear() {
  // The items are moved out first, so the list is already empty while the objects' destructors
  // run.
  std::vector<Item> items = std::move(items_);
  items_.clear();
  for (const Item& item : items) FreeObject(item.object);
}

void TStringList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
}

int TStringList::CompareStrings(std::string_view s1, std::string_view s2) const {
  return case_sensitive_ ? AnsiCompareStr(s1, s2) : AnsiCompareText(s1, s2);
}

// A match does not end the search: hi moves below it, so lo settles on the first of equal strings.
// Looking for b in a, b, b, c: mid 1 matches and hi becomes 0, mid 0 is less and lo becomes 1, the
// index answered.
bool TStringList::Find(std::string_view s, int& index) const {
  int lo = 0;
  int hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = CompareStrings(items_[static_cast<size_t>(mid)].s, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) found = true;
    }
  }
  index = lo;
  return found;
}

int TStringList::IndexOf(std::string_view s) const {
  if (sorted_) {
    int index;
    return Find(s, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(items_[static_cast<size_t>(i)].s, s) == 0) return i;
  return -1;
}

int TStringList::IndexOfObject(const void* object) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[static_cast<size_t>(i)].object == object) return i;
  return -1;
}

void TStringList::SortItems() {
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const Item& a, const Item& b) { return CompareStrings(a.s, b.s) < 0; });
}

void TStringList::Sort() {
  if (!sorted_) SortItems();
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
  if (sorted_ || Count() < 2) return;
  // The compare function reads the list by index, so the sort exchanges items in place (quicksort
  // with a tracked pivot). The smaller part recurses, the larger one loops: the depth stays
  // logarithmic. The bounds checks keep an inconsistent compare function inside the list.
  struct Sorter {
    TStringList* list;
    const TStringListSortCompare& cmp;
    void Run(int l, int r) {
      while (l < r) {
        int i = l;
        int j = r;
        // The pivot is tracked by index because cmp takes only indexes. When a swap moves it, p
        // follows: with l = 0 and r = 4, p starts at 2, and swapping items 2 and 3 makes it 3.
        int p = l + (r - l) / 2;
        do {
          while (i < r && cmp(list, i, p) < 0) ++i;
          while (j > l && cmp(list, j, p) > 0) --j;
          if (i <= j) {
            if (i != j) std::swap(list->items_[static_cast<size_t>(i)], list->items_[static_cast<size_t>(j)]);
            if (p == i)
              p = j;
            else if (p == j)
              p = i;
            ++i;
            --j;
          }
        } while (i <= j);
        if (j - l < r - i) {
          Run(l, j);
          l = i;
        } else {
          Run(i, r);
          r = j;
        }
      }
    }
  };
  Sorter{this, compare}.Run(0, Count() - 1);
}

// Turning sorting off leaves the items in their present order.
void TStringList::SetSorted(bool value) {
  if (value && !sorted_) SortItems();
  sorted_ = value;
}

// Case sensitivity changes the order itself, so a sorted list is sorted again before Find can be
// used on it.
void TStringList::SetCaseSensitive(bool value) {
  if (value == case_sensitive_) return;
  case_sensitive_ = value;
  if (sorted_) SortItems();
}

std::string TStringList::Text() const {
  size_t size = 0;
  for (const Item& item : items_) size += item.s.size() + 2;
  std::string out;
  out.reserve(size);
  for (const Item& item : items_) {
    out += item.s;
    out += "\r\n";
  }
  return out;
}

void TStringList::SetText(std::string_view text) {
  Clear();
  size_t p = 0;
  while (p < text.size()) {
    const size_t start = p;
    while (p < text.size() && text[p] != '\r' && text[p] != '\n') ++p;
    Add(std::string(text.substr(start, p - start)));
    // CR followed by LF is passed as one break, so "a\r\n\r\nb" gives a, an empty line and b; LF
    // followed by CR counts as two breaks.
    if (p < text.size() && text[p] == '\r') ++p;
    if (p < text.size() && text[p] == '\n') ++p;
  }
}

std::string TStringList::JoinDelimited(char delimiter, char quote) const {
  // A lone empty string would join to empty text, which splits into no items at all; a pair of
  // quotes splits back into one empty item.
  if (Count() == 1 && items_[0].s.empty()) return std::string(2, quote);
  std::string out;
  for (size_t i = 0; i < items_.size(); ++i) {
    const std::string& s = items_[i].s;
    if (i) out += delimiter;
    const bool quoted =
        std::any_of(s.begin(), s.end(), [&](char c) { return IsBlank(c) || c == quote || c == delimiter; });
    out += quoted ? QuotedStr(s, quote) : s;
  }
  return out;
}

void TStringList::SplitDelimited(std::string_view text, char delimiter, char quote) {
  Clear();
  size_t p = 0;
  while (IsSkippedBlank(text, p)) ++p;
  while (p < text.size()) {
    if (text[p] == quote) {
      Add(ExtractQuoted(text, p, quote));
    } else {
      // A quote counts only at the start of an item; inside an unquoted one it is ordinary text.
      // When text[p] is the delimiter the item is empty, so a,,b gives three items.
      const size_t start = p;
      while (p < text.size() && !IsBlank(text[p]) && text[p] != delimiter) ++p;
      Add(std::string(text.substr(start, p - start)));
    }
    while (IsSkippedBlank(text, p)) ++p;
    // The delimiter is optional after blanks: both "a b" and "a , b" give a and b.
    if (p < text.size() && text[p] == delimiter) {
      // A delimiter that ends the text stands before one more, empty, item.
      if (p + 1 == text.size()) Add(std::string());
      do {
        ++p;
      } while (IsSkippedBlank(text, p));
    }
  }
}

std::string TStringList::DelimitedText() const { return JoinDelimited(delimiter_, quote_char_); }
void TStringList::SetDelimitedText(std::string_view text) { SplitDelimited(text, delimiter_, quote_char_); }
std::string TStringList::CommaText() const { return JoinDelimited(',', '"'); }
void TStringList::SetCommaText(std::string_view text) { SplitDelimited(text, ',', '"'); }

std::string TStringList::Names(int index) const {
  const std::string& s = Get(index);
  const size_t p = s.find(name_value_separator_);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

// A negative index answers "" instead of raising, so Values can pass on the -1 of IndexOfName; an
// index past the end still raises. For a=b=c the value is b=c.
std::string TStringList::ValueFromIndex(int index) const {
  if (index < 0) return std::string();
  const std::string& s = Get(index);
  const size_t p = s.find(name_value_separator_);
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

// Scans linearly even on a sorted list, which is ordered by whole lines and not by names. A line
// without a separator never matches, not even an empty name.
int TStringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[static_cast<size_t>(i)].s;
    const size_t p = s.find(name_value_separator_);
    if (p != std::string::npos && CompareStrings(std::string_view(s).substr(0, p), name) == 0) return i;
  }
  return -1;
}

std::string TStringList::Values(std::string_view name) const { return ValueFromIndex(IndexOfName(name)); }

void TStringList::SetValue(std::string_view name, std::string_view value) {
  const int index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  std::string line;
  line.reserve(name.size() + 1 + value.size());
  line.append(name);
  line += name_value_separator_;
  line.append(value);
  if (!sorted_) {
    if (index < 0)
      Add(std::move(line));
    else
      Put(index, std::move(line));
    return;
  }
  // A sorted list cannot change a string in place: the line moves to its new place with its
  // object; when the move fails the old line is put back.
  Item old{std::string(), nullptr};
  // Erased directly and not through Delete, which would free an owned object that the new line is
  // about to take over.
  if (index >= 0) {
    old = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
  }
  // Counted after the old line is removed: if AddObject leaves this number unchanged, dupIgnore
  // dropped the new line and nothing in the list took the old object.
  const int count = Count();
  try {
    AddObject(std::move(line), old.object);
  } catch (...) {
    if (index >= 0) items_.insert(items_.begin() + index, std::move(old));
    throw;
  }
  if (Count() == count) FreeObject(old.object);  // an equal line was already there
}

void TStringList::LoadFromFile(const std::string& file_name) {
  const std::string path = FilePath(file_name);
  std::string data;
  // A FIFO would block the caller and a device could grow the list without end: neither is read.
  if (!ReadRegularFile(path, INT64_MAX, data)) {
    // Saved at once, since building the messages may change errno.
    const int err = errno;
    if (err == EINVAL) throw EFOpenError("Не удалось открыть файл \"" + path + "\". Это не обычный файл");
    if (err == EFBIG) throw EFOpenError("Не удалось открыть файл \"" + path + "\". Файл слишком велик");
    throw EFOpenError("Не удалось открыть файл \"" + path + "\". " + SysErrorMessage(err));
  }
  // Reached only after the whole file was read, so a failed load leaves the list as it was.
  SetText(Cp1251ToUtf8(data));
}

void TStringList::SaveToFile(const std::string& file_name) const {
  const std::string path = FilePath(file_name);
  // Converted before the file is opened, because opening truncates it: an exception here leaves
  // the old content in place.
  const std::string data = Utf8ToCp1251(Text());
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (f.fd < 0) throw EFCreateError("Не удалось создать файл \"" + path + "\". " + SysErrorMessage(errno));
  if (!WriteFully(f.fd, data.data(), data.size()))
    throw EWriteError("Ошибка записи файла \"" + path + "\". " + SysErrorMessage(errno));
  // Closed by hand because close can report a write error that the destructor would ignore. The
  // field is cleared first so that the descriptor is not closed twice.
  const int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) throw EWriteError("Ошибка записи файла \"" + path + "\". " + SysErrorMessage(errno));
}

void TStringList::Assign(const TStringList& source) {
  // Clear would otherwise empty the source before it is copied. This list keeps its own sorting,
  // duplicate, case and ownership settings.
  if (&source == this) return;
  Clear();
  delimiter_ = source.delimiter_;
  quote_char_ = source.quote_char_;
  name_value_separator_ = source.name_value_separator_;
  AddStrings(source);
}

void TStringList::AddStrings(const TStringList& source) {
  // A copy first: the source may be this list.
  const std::vector<Item> items = source.items_;
  for (const Item& item : items) AddObject(item.s, item.object);
}

}  // namespace qx
