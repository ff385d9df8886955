/*
 * Turns error conditions into the library's exception classes, each with a fixed or composed text.
 * The raising functions never return to their caller. Those given a system error code take its
 * wording from SysErrorMessage, which searches its own table before asking the C library.
 */
#include "platform/exceptions.h"

#include <cerrno>
#include <cstring>

namespace qx {

void Abort() { throw EAbort(); }

void RaiseException(const std::string& message) { throw Exception(message); }

namespace {
// Shared by both list errors so that their wording stays the same; -1 gives "List index out of
// bounds (-1)".
std::string ListIndexText(int index) { return "List index out of bounds (" + std::to_string(index) + ")"; }
}  // namespace

void RaiseListIndexError(int index) { throw EListError(ListIndexText(index)); }

void RaiseStringListIndexError(int index) { throw EStringListError(ListIndexText(index)); }

std::string SysErrorMessage(int error_code) {
  // The texts a person meets most, in the program's language, as the system gives its own on a
  // Russian desktop; the others as the C library has them.
  static const struct {
    int code;
    const char* text;
  } kTexts[] = {
      {EPERM, "Операция не разрешена"},
      {ENOENT, "Нет такого файла или папки"},
      {EIO, "Ошибка ввода-вывода"},
      {EBADF, "Неверный дескриптор файла"},
      {EAGAIN, "Ресурс временно недоступен"},
      {ENOMEM, "Недостаточно памяти"},
      {EACCES, "Отказано в доступе"},
      {EBUSY, "Устройство или ресурс занято"},
      {EEXIST, "Файл уже существует"},
      {ENOTDIR, "Это не папка"},
      {EISDIR, "Это папка"},
      {EINVAL, "Недопустимый аргумент"},
      {EMFILE, "Слишком много открытых файлов"},
      {EFBIG, "Файл слишком велик"},
      {ENOSPC, "На устройстве не осталось места"},
      {EROFS, "Файловая система доступна только для чтения"},
      {ENAMETOOLONG, "Слишком длинное имя файла"},
      {ENOTEMPTY, "Папка не пуста"},
      {EDQUOT, "Превышена дисковая квота"},
  };
  for (const auto& entry : kTexts)
    if (entry.code == error_code) return entry.text;
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(error_code, buf, sizeof buf);
  // The text may lie in the local buf, so it is copied into a string before returning.
  return text ? std::string(text) : std::string();
}

void RaiseLastOSError(int error_code) {
  // errno is read before any other call here can change it; a nonzero argument takes precedence.
  if (error_code == 0) error_code = errno;
  if (error_code == 0) throw EOSError("Вызов функции операционной системы завершился ошибкой", 0);
  // For ENOENT, 2 on Linux, the message is "Системная ошибка. Код: 2.", then "Нет такого файла или
  // папки" on a new line.
  throw EOSError("Системная ошибка. Код: " + std::to_string(error_code) + ".\n" + SysErrorMessage(error_code),
                 error_code);
}

void AbstractError() { throw EAbstractError("Abstract Error"); }

void RaiseInvalidOp() { throw EInvalidOp("Invalid floating point operation"); }

void RaiseInvalidCast() { throw EInvalidCast("Invalid class typecast"); }

void RaiseStreamReadError() { throw EReadError("Stream read error"); }

// The code survives only as text, and 0 is not replaced by errno as in RaiseLastOSError.
void RaiseStreamReadError(int error_code) { throw EReadError("Stream read error. " + SysErrorMessage(error_code)); }

}  // namespace qx
