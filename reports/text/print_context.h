// Print contexts of text reports: where the elements of a text-report page print their text. A
// context converts the text to the code page of the output and passes it on; the file context
// writes it to a file in the start-up folder, tells the user where the file went and hands it to
// quick print, the memory context collects it for a container that decides later what to pass on.
//
// The text that elements print is code page 1251 bytes (converted from the program's UTF-8 once, by
// the element that prints it), so a container can print again what a child printed into memory.
// Encoding 0 writes it as it is, encoding 1 as code page 866 (one byte for each byte).
//
// Main thread only; a context lives for one pass over a page's elements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/object.h"

namespace qx {

class TFileStream;

constexpr uint8_t kTextEncodingWindows = 0;  // code page 1251
constexpr uint8_t kTextEncodingDos = 1;      // code page 866

class TRTPrintContextCustom : public TObject {
public:
  const std::string& FileName() const { return file_name_; }
  // A name other than the current one (compared exactly) is stored and FileChanged called; the
  // same name does nothing. The name last asked for counts as the current one too, so giving the
  // same relative name again keeps the file it made (whose FileName is its full, maybe numbered,
  // path) instead of emptying it.
  void SetFileName(const std::string& name);

  uint8_t Encoding() const { return encoding_; }
  void SetEncoding(uint8_t encoding) { encoding_ = encoding; }

  // The one entry elements print through: the code page 1251 text converted by Encoding and passed
  // to Write. Any encoding but 0 and 1 raises EQXException "Неизвестная кодировка текстового
  // отчёта: <n>" and writes nothing.
  void Print(std::string_view text);

protected:
  virtual void FileChanged() {}
  // Text that is already converted.
  virtual void Write(std::string_view text) = 0;

  std::string file_name_;

private:
  std::string asked_name_;
  std::string converted_;  // the last converted text, its buffer reused
  uint8_t encoding_ = kTextEncodingWindows;
};

// The file context. The first name creates its file at once; every later name shows the notice of
// the open file, closes it and creates the next, so one pass can write several files.
class TRTPrintContext : public TRTPrintContextCustom {
public:
  TRTPrintContext();
  // ShowNotice, then the file closed (a write that fails here is lost with the pass that failed).
  ~TRTPrintContext() override;
  TRTPrintContext(const TRTPrintContext&) = delete;
  TRTPrintContext& operator=(const TRTPrintContext&) = delete;

  bool FileOpened() const { return file_ != nullptr; }

  // Nothing when a file is open. Else: an empty FileName raises EQXException "Имя файла
  // текстового отчёта не задано"; the name is resolved by ExpandStartupPath, its folder made with
  // all parents, FreeFileName picks the name ("<name>_<n><ext>" while our own processes hold the
  // file open), FileName becomes it and the file is created (an existing one truncated). A file
  // that cannot be created raises the file stream's error and leaves the context without a file.
  void OpenFile();
  // With a file open: the information notice "Файл выгружен:" with that file's full name (the
  // file being closed when a new name was set, not the new name).
  void ShowNotice();
  // ShowNotice, the file closed, then quick print of the last file (QuickPrintFile) and its answer.
  // When no file was ever opened there is nothing to hand over: false, quick print not asked.
  // Errors of writing and of quick print propagate.
  bool Finish();

protected:
  void FileChanged() override;
  void Write(std::string_view text) override;

private:
  // Writes what is buffered, then frees the file.
  void CloseFile();
  void FlushBuffer();

  std::unique_ptr<TFileStream> file_;
  // The full name of the open file: the notice of a file closed for a new name still names it.
  std::string open_name_;
  std::string buffer_;
  bool opened_once_ = false;
};

// The memory context: a file name set on it is only remembered; printed text grows Text.
class TTempContext : public TRTPrintContextCustom {
public:
  const std::string& Text() const { return text_; }

protected:
  void Write(std::string_view text) override { text_.append(text); }

private:
  std::string text_;
};

}  // namespace qx
