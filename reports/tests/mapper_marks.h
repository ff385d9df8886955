// For the tests of action mappers: what a mapper does with each of some actions for a selected
// entity, one mark an action.
#pragma once

#include <string>
#include <vector>

#include "runtime/client/client_session.h"
#include "runtime/client/design_menus.h"

namespace qx::test {

// The entity selected (nil: none), the session's context actions cleared and mapped; per action
// "+" offered, "-" suppressed, "." untouched.
inline std::string MapperMarks(TClientSession& session, TCustomActionMapper& mapper, TScenarioEntity* entity,
                               const std::vector<TQXCustomAction*>& actions) {
  session.Selection()->SetCurrent(entity);
  session.ContextActions()->Clear();
  mapper.MapActions();
  std::string marks;
  for (TQXCustomAction* action : actions) {
    const TContextActionRec* rec = session.ContextActions()->Find(action, false);
    marks += rec == nullptr ? '.' : rec->Suppressed ? '-' : rec->Offered ? '+' : '.';
  }
  return marks;
}

}  // namespace qx::test
