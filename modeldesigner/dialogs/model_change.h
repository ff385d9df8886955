// Scopes of the designer's changes to the model: a structure alteration, and a model change of the
// model facade. Each opens on construction and closes when the scope is left: with saving (the
// facade's EndChange) on a normal exit, without (CancelChange) while an exception leaves the scope;
// a failure of that close is then logged, never raised, so the first error is the one the caller
// sees.
#pragma once

#include "platform/object.h"

namespace qx {

class TMetaStructAlteration;

class TStructAlterationScope {
public:
  TStructAlterationScope();
  ~TStructAlterationScope() noexcept(false);
  TStructAlterationScope(const TStructAlterationScope&) = delete;
  TStructAlterationScope& operator=(const TStructAlterationScope&) = delete;

private:
  TMetaStructAlteration& alteration_;
  int exceptions_at_open_;
};

class TModelChangeScope {
public:
  TModelChangeScope();
  ~TModelChangeScope() noexcept(false);
  TModelChangeScope(const TModelChangeScope&) = delete;
  TModelChangeScope& operator=(const TModelChangeScope&) = delete;

private:
  int exceptions_at_open_;
};

}  // namespace qx
