// TStringList: the class library's list of strings with an object slot per string, sorting by
// the locale's collation, name=value lines, comma/delimited text and code page 1251 files.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object.h"

namespace qx {

// What a sorted list does with a string it already holds.
enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList;

// Compares the strings at two indexes of the list: <0, 0 or >0.
using TStringListSortCompare = std::function<int(TStringList* List, int Index1, int Index2)>;

class TStringList : public TObject {
public:
  // With owns_objects the list frees the objects of deleted strings; they must then be stored
  // as TObject* (the TObject* overloads below do that).
  explicit TStringList(bool owns_objects = false) : owns_objects_(owns_objects) {}
  ~TStringList() override;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }

  // Index errors raise EStringListError "List index out of bounds (N)".
  const std::string& Get(int index) const;
  const std::string& operator[](int index) const { return Get(index); }
  // Raises EStringListError on a sorted list.
  void Put(int index, std::string s);

  void* Objects(int index) const;
  void PutObject(int index, void* object);
  void PutObject(int index, TObject* object) { PutObject(index, static_cast<void*>(object)); }
  void PutObject(int index, std::nullptr_t) { PutObject(index, static_cast<void*>(nullptr)); }

  // Returns the index of the string; on a sorted list see Duplicates.
  int Add(std::string s) { return AddObject(std::move(s), static_cast<void*>(nullptr)); }
  int AddObject(std::string s, void* object);
  int AddObject(std::string s, TObject* object) { return AddObject(std::move(s), static_cast<void*>(object)); }
  int AddObject(std::string s, std::nullptr_t) { return AddObject(std::move(s), static_cast<void*>(nullptr)); }
  // Raises EStringListError on a sorted list.
  void Insert(int index, std::string s) { InsertObject(index, std::move(s), static_cast<void*>(nullptr)); }
  void InsertObject(int index, std::string s, void* object);
  void InsertObject(int index, std::string s, TObject* object) {
    InsertObject(index, std::move(s), static_cast<void*>(object));
  }
  void Delete(int index);
  void Clear();
  void Exchange(int index1, int index2);

  // Equality under CompareStrings; a binary search on a sorted list.
  int IndexOf(std::string_view s) const;
  int IndexOfObject(const void* object) const;
  int IndexOfObject(const TObject* object) const { return IndexOfObject(static_cast<const void*>(object)); }
  // Binary search, meaningful on a sorted list: true when found; index is where s is or would be
  // inserted (the first of equal strings when duplicates are accepted).
  bool Find(std::string_view s, int& index) const;

  // Sorts by CompareStrings; keeps the previous order of equal strings.
  void Sort();
  // Sorts an unsorted list by compare (a sorted list keeps its order).
  void CustomSort(const TStringListSortCompare& compare);

  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates value) { duplicates_ = value; }
  // False by default: strings compare with AnsiCompareText.
  bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool value);
  bool OwnsObjects() const { return owns_objects_; }
  void SetOwnsObjects(bool value) { owns_objects_ = value; }

  // AnsiCompareStr or AnsiCompareText by CaseSensitive.
  virtual int CompareStrings(std::string_view s1, std::string_view s2) const;

  // Every line followed by CR LF. Setting splits on CR LF, LF or CR; a final line break adds no
  // empty line.
  std::string Text() const;
  void SetText(std::string_view text);

  // Items joined by Delimiter; an item holding a blank, a control character, QuoteChar or
  // Delimiter is quoted with QuoteChar (inner quotes doubled). Setting splits on Delimiter and
  // on blanks outside quotes.
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  // DelimitedText with ',' and '"'.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);

  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char c) { delimiter_ = c; }
  char QuoteChar() const { return quote_char_; }
  void SetQuoteChar(char c) { quote_char_ = c; }
  char NameValueSeparator() const { return name_value_separator_; }
  void SetNameValueSeparator(char c) { name_value_separator_ = c; }

  // Name=value lines: the part before the first separator ("" without one), the part after it.
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  // The first line whose name equals name under CompareStrings, -1 when none.
  int IndexOfName(std::string_view name) const;
  std::string Values(std::string_view name) const;
  // Replaces or appends the line; an empty value deletes it.
  void SetValue(std::string_view name, std::string_view value);

  // The file holds code page 1251 text. Raise EFOpenError / EFCreateError / EReadError /
  // EWriteError with the file name and the system's reason.
  void LoadFromFile(const std::string& file_name);
  void SaveToFile(const std::string& file_name) const;

  // Copies the strings, their object references (not owned by this list unless OwnsObjects),
  // Delimiter, QuoteChar and NameValueSeparator.
  void Assign(const TStringList& source);
  void AddStrings(const TStringList& source);

private:
  struct Item {
    std::string s;
    void* object;
  };

  void CheckIndex(int index) const;
  void FreeObject(void* object) const;
  void SortItems();
  std::string JoinDelimited(char delimiter, char quote) const;
  void SplitDelimited(std::string_view text, char delimiter, char quote);

  std::vector<Item> items_;
  bool sorted_ = false;
  bool case_sensitive_ = false;
  bool owns_objects_ = false;
  TDuplicates duplicates_ = dupIgnore;
  char delimiter_ = ',';
  char quote_char_ = '"';
  char name_value_separator_ = '=';
};

}  // namespace qx
