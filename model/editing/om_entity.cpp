/*
 * Gives wrappers default persistence through the component saver, which works on the object
 * itself. AsText accepts nil and otherwise dispatches to the virtual DebugText, so overrides shape
 * its output.
 */
#include "model/editing/om_entity.h"

#include "foundation/components/component_saver.h"

namespace qx {

TOMEntity::TOMEntity() : Creating(true) {}

TOMEntity::~TOMEntity() = default;

void TOMEntity::SaveToMaker(TObjMaker& maker) const { TComponentSaver::SaveTo(*this, maker); }

void TOMEntity::LoadFromMaker(TObjMaker& maker) { TComponentSaver::LoadFrom(*this, maker); }

void TOMEntity::DebugText(std::string& text) const { text = ClassName(); }

void TOMEntity::AsText(const TOMEntity* entity, std::string& text) {
  if (entity == nullptr)
    text = "[nil]";
  else
    entity->DebugText(text);
}

}  // namespace qx
