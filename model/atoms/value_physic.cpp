#include "model/atoms/value_physic.h"

#include "foundation/cells/errors.h"

namespace qx {

void RaiseValuePhysicField(const char* field) { RaiseCaseError(field); }

TValuePhysicRec UnpackValuePhysic(uint8_t Physic) {
  return {PhysicFlag(Physic), PhysicMultiplicity(Physic), PhysicMethod(Physic), PhysicComplexity(Physic)};
}

uint8_t PackValuePhysic(const TValuePhysicRec& Rec) {
  return MakeValuePhysic(Rec.Flag, Rec.Multiplicity, Rec.Method, Rec.Complexity);
}

uint8_t SetPhysicFlag(uint8_t Physic, uint8_t Flag) {
  if (Flag > 1) RaiseValuePhysicField("Flag");
  return static_cast<uint8_t>((Physic & ~0x80) | Flag << 7);
}

uint8_t SetPhysicMultiplicity(uint8_t Physic, uint8_t Multiplicity) {
  if (Multiplicity > 7) RaiseValuePhysicField("Multiplicity");
  return static_cast<uint8_t>((Physic & ~0x70) | Multiplicity << 4);
}

uint8_t SetPhysicMethod(uint8_t Physic, uint8_t Method) {
  if (Method > 1) RaiseValuePhysicField("Method");
  return static_cast<uint8_t>((Physic & ~0x08) | Method << 3);
}

uint8_t SetPhysicComplexity(uint8_t Physic, uint8_t Complexity) {
  if (Complexity > 1) RaiseValuePhysicField("Complexity");
  return static_cast<uint8_t>((Physic & ~0x04) | Complexity << 2);
}

}  // namespace qx
