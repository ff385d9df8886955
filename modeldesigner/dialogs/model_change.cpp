/*
 * Opens a structure or model change in a constructor and closes it in the destructor, where the
 * count of exceptions in flight, compared with the count at opening, decides between keeping and
 * dropping the change.
 */
#include "modeldesigner/dialogs/model_change.h"

#include <exception>
#include <string>

#include "foundation/files/syslog.h"
#include "metaedit/alteration/struct_alteration.h"
#include "model/om/om_global.h"
#include "platform/scope_close.h"

namespace qx {

namespace {

void LogCloseFailure(const std::exception& e) {
  TSysLog::WriteTo("omSourceManager", std::string("закрытие изменения модели: ") + e.what());
}

}  // namespace

TStructAlterationScope::TStructAlterationScope()
    : alteration_(*GetMetaStructAlteration()), exceptions_at_open_(ExceptionsInFlight()) {
  alteration_.BeginAlteration();
}

TStructAlterationScope::~TStructAlterationScope() noexcept(false) {
  const bool save = std::uncaught_exceptions() <= exceptions_at_open_;
  CloseOnScopeExit(exceptions_at_open_, [&] { alteration_.EndAlteration(save); }, LogCloseFailure);
}

TModelChangeScope::TModelChangeScope() : exceptions_at_open_(ExceptionsInFlight()) { OMGlobal()->BeginChange(); }

TModelChangeScope::~TModelChangeScope() noexcept(false) {
  // Opened at 1 during another error's unwinding and closed at 1, the scope still saves; EndChange
  // runs directly, so its own failure reaches the caller.
  if (std::uncaught_exceptions() <= exceptions_at_open_) {
    OMGlobal()->EndChange();
    return;
  }
  CloseOnScopeExit(exceptions_at_open_, [] { OMGlobal()->CancelChange(); }, LogCloseFailure);
}

}  // namespace qx
