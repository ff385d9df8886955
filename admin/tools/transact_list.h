// The transaction list window of the transaction browser's client half, and what it computes: the
// range of numbers it lists, the filter's expression, the rows, and the file it saves.
//
// Range: on the first showing "C" is the last number less 500 (1 when the last is 500 or less) and
// "По" the last number. When filling, "По" may be "+N" (that many after "C"); "По" beyond the last
// number is cut to it and "C" above "По" is made equal to it; a text that is no number raises the
// conversion error before anything changes.
//
// Filter: a plain text is a mask (case-insensitive, anchored at the start, "*" any run of
// characters), else a regular expression; a row is shown when the expression matches one of its
// four texts. Matching runs under the expression library's limits: a text that runs into them
// counts as not matching.
//
// Filling runs as a cancellable long job "Обновление списка транзакций"; cancelling keeps the rows
// fetched so far. Saving writes the shown rows, their four texts joined by TAB, lines ended by CR LF.
//
// Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/dialogs/dialogs.h"

namespace qx {

class TQXEdit;
class TQXCheckBox;
class TTransactBrowserPlugin;

// "Не правильно задано регулярное выражение"
extern const char* const kBadRegExpr;

struct TTransactRange {
  int32_t From = 0;
  int32_t To = 0;
  friend bool operator==(const TTransactRange&, const TTransactRange&) = default;
};

// "C" and "По" of the first showing.
TTransactRange InitialTransactRange(int32_t last);
// The range to list from the texts of "C" and "По" and the journal's last number.
TTransactRange TransactListRange(const std::string& from_text, const std::string& to_text, int32_t last);
// The expression of the filter text: the text itself for a regular expression, else its mask.
// Empty for an empty text (no filter).
std::string TransactFilterExpression(const std::string& text, bool regular);
// Raises kBadRegExpr unless the expression compiles.
void CheckTransactFilter(const std::string& text, bool regular);

struct TTransactRow {
  std::string Number, Time, User, Text;
  friend bool operator==(const TTransactRow&, const TTransactRow&) = default;
};

// The rows of transactions From..To, those that the expression matches (all for an empty one).
// progress is told each number's position from 0 before it is fetched and answers false to stop.
std::vector<TTransactRow> CollectTransactRows(TTransactBrowserPlugin& plugin, const TTransactRange& range,
                                              const std::string& expression,
                                              const std::function<bool(int32_t position)>& progress);
// The text file of the rows (created anew); the platform's input/output error when it cannot be
// written.
void SaveTransactRows(const std::string& path, const std::vector<TTransactRow>& rows);

class TTransactListDialog : public TQXCustomListDialog {
  QX_CLASS(TTransactListDialog, TQXCustomListDialog)

public:
  explicit TTransactListDialog(TComponent* owner);

  TQXEdit* FromEdit() const { return from_; }
  TQXEdit* ToEdit() const { return to_; }
  TQXEdit* TotalEdit() const { return total_; }
  const std::vector<TTransactRow>& Rows() const { return rows_; }
  std::string FilterText;
  bool FilterIsRegular = false;

  // Reads the last number; on the first call sets the range; fills the list.
  void Prepare();
  // Fills the list again from the fields and the filter.
  void FillList();
  // Runs the filter dialog; on Ok takes its text and flag and fills the list again.
  void EditFilter();
  // Saves the shown rows through a save dialog (or into the file when given).
  void SaveToFile(const std::string& path = {});

  // Answers the filter dialog (tests): text and flag, false for Cancel; unset, the dialog runs.
  static inline std::function<bool(std::string& text, bool& regular)> ChooseFilter;
  // Asked after each fetched number (tests): true cancels the long job.
  static inline std::function<bool(int32_t position)> CancelAt;

private:
  TQXEdit* from_ = nullptr;
  TQXEdit* to_ = nullptr;
  TQXEdit* total_ = nullptr;
  std::vector<TTransactRow> rows_;
  bool range_set_ = false;
};

// The filter dialog: the text and whether it is a regular expression; Ok refuses an invalid one.
class TTBFilterDialog : public TQXPropDialog {
  QX_CLASS(TTBFilterDialog, TQXPropDialog)

public:
  explicit TTBFilterDialog(TComponent* owner);
  TQXEdit* TextEdit() const { return text_; }
  TQXCheckBox* RegularBox() const { return regular_; }
  // Refuses an invalid regular expression (kBadRegExpr), which keeps the dialog open.
  bool Apply() override;

private:
  TQXEdit* text_ = nullptr;
  TQXCheckBox* regular_ = nullptr;
};

// A new list window of the plug-in, shown without waiting in the main panel.
TTransactListDialog* OpenTransactList(TTransactBrowserPlugin& plugin);

}  // namespace qx
