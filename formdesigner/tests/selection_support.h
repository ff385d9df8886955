// The scenario selection as a designer's clicks leave it, for the tests of the property tools.
#pragma once

#include <initializer_list>

#include "platform/ui/forms.h"
#include "runtime/client/client_session.h"
#include "runtime/client/placed_entity.h"

namespace qx::test {

// The session's selection made of the entities in that order (none: emptied), the change delivered.
inline void SelectEntities(TClientSession* session, std::initializer_list<TScenarioEntity*> entities) {
  TScenarioSelection* selection = session->Selection();
  while (!selection->Items().empty()) selection->Remove(selection->Items().back());
  selection->SetCurrent(nullptr);
  for (TScenarioEntity* entity : entities) selection->Add(entity);
  selection->NotifyChange();
  Application->ProcessMessages();
}

}  // namespace qx::test
