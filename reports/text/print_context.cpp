/*
 * Gathers converted text in a buffer and moves it to a file stream, opening the file on the first
 * name or, failing that, on the first write. Print converts, then Write makes sure a file is open,
 * appends, and flushes once 64 KiB are waiting; CloseFile writes the rest. A new name closes the
 * old file before the next one is opened.
 */
#include "reports/text/print_context.h"

#include "controls/dialogs/notification.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "reports/text/quick_print.h"

namespace qx {

namespace {

// Printed text gathers here before it goes to the file in one write.
constexpr size_t kWriteBufferSize = 64 * 1024;

}  // namespace

void TRTPrintContextCustom::SetFileName(const std::string& name) {
  if (name == file_name_ || (!asked_name_.empty() && name == asked_name_)) return;
  // Kept apart from file_name_, which OpenFile overwrites: after a request for "a.txt" that may
  // read "/start/a_1.txt", and a repeated "a.txt" is then recognised only here.
  asked_name_ = name;
  file_name_ = name;
  FileChanged();
}

void TRTPrintContextCustom::Print(std::string_view text) {
  switch (encoding_) {
    case kTextEncodingWindows: Write(text); break;
    case kTextEncodingDos:
      StrToOem(text, converted_);
      Write(converted_);
      break;
    default: RaiseErrorFmt("Неизвестная кодировка текстового отчёта: %d", static_cast<int>(encoding_));
  }
}

TRTPrintContext::TRTPrintContext() = default;

TRTPrintContext::~TRTPrintContext() {
  try {
    ShowNotice();
    CloseFile();
  } catch (...) {
    // The pass that frees an unfinished context has already failed with its own error.
    file_.reset();
  }
}

void TRTPrintContext::OpenFile() {
  if (file_) return;
  if (file_name_.empty()) RaiseError("Имя файла текстового отчёта не задано");
  const std::string resolved = ExpandStartupPath(file_name_);
  const std::string folder = ExtractFilePath(resolved);
  if (!folder.empty()) ForceDirectories(folder);
  const std::string name = FreeFileName(resolved);
  file_name_ = name;
  file_ = std::make_unique<TFileStream>(name, fmCreate);
  open_name_ = name;
  opened_once_ = true;
}

void TRTPrintContext::ShowNotice() {
  if (file_ && !open_name_.empty()) NotifyInfo(open_name_, "Файл выгружен:");
}

bool TRTPrintContext::Finish() {
  ShowNotice();
  // Must come before QuickPrintFile, or the started program could read a file whose last buffered
  // text is not written yet.
  CloseFile();
  if (!opened_once_) return false;
  return QuickPrintFile(file_name_);
}

void TRTPrintContext::FileChanged() {
  ShowNotice();
  CloseFile();
  OpenFile();
}

void TRTPrintContext::Write(std::string_view text) {
  OpenFile();
  buffer_.append(text);
  if (buffer_.size() >= kWriteBufferSize) FlushBuffer();
}

void TRTPrintContext::FlushBuffer() {
  if (!file_ || buffer_.empty()) return;
  std::string pending;
  // Emptied before the write, so the bytes of a write that throws are not sent a second time.
  pending.swap(buffer_);
  file_->WriteBuffer(pending.data(), static_cast<int64_t>(pending.size()));
}

void TRTPrintContext::CloseFile() {
  if (!file_) return;
  try {
    FlushBuffer();
  } catch (...) {
    // With the stream gone, a later CloseFile, such as the destructor's, returns at once.
    file_.reset();
    buffer_.clear();
    throw;
  }
  file_.reset();
}

}  // namespace qx
