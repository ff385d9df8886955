/*
 * Each raising helper here prepends its fixed text and ends in RaiseError, the one place that
 * throws, while IsQuietException classifies an exception already caught.
 */
#include "foundation/cells/errors.h"

namespace qx {

void RaiseError(const std::string& message, bool quiet) { throw EQXException(message, quiet); }

void RaiseCaseError(const std::string& text) { RaiseError("CASE OUT OF RANGE: " + text); }

void RaiseIfElseError(const std::string& text) { RaiseError("IF ... ELSE ...: " + text); }

void RaiseNotImplemented() { RaiseError("Не реализовано"); }

void RaiseAlgorithmError(const std::string& text) { RaiseError("Алгоритмическая ошибка ... " + text); }

bool IsQuietException(const std::exception* e) {
  // For nil or another exception type dynamic_cast gives nil, so both count as not quiet.
  auto* qx = dynamic_cast<const EQXException*>(e);
  return qx != nullptr && qx->Quiet;
}

bool IsQuietException(const std::exception& e) { return IsQuietException(&e); }

}  // namespace qx
