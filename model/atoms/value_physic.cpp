/*
 * Splits the ValuePhysic byte into its fields, packs it again and replaces single fields, where
 * each setter checks the range before it clears the old bits and shifts the new value in.
 */
#include "model/atoms/value_physic.h"

#include "foundation/cells/errors.h"

namespace qx {

void RaiseValuePhysicField(const char* field) { RaiseCaseError(field); }

TValuePhysicRec UnpackValuePhysic(uint8_t physic) {
  return {PhysicFlag(physic), PhysicMultiplicity(physic), PhysicMethod(physic), PhysicComplexity(physic)};
}

uint8_t PackValuePhysic(const TValuePhysicRec& rec) {
  // Reserved bits do not survive unpacking and packing: 0x87 comes back as 0x84.
  return MakeValuePhysic(rec.Flag, rec.Multiplicity, rec.Method, rec.Complexity);
}

uint8_t SetPhysicFlag(uint8_t physic, uint8_t flag) {
  if (flag > 1) RaiseValuePhysicField("Flag");
  return static_cast<uint8_t>((physic & ~0x80) | flag << 7);
}

uint8_t SetPhysicMultiplicity(uint8_t physic, uint8_t multiplicity) {
  if (multiplicity > 7) RaiseValuePhysicField("Multiplicity");
  // For physic 0x94 and multiplicity 2, clearing bits 4 to 6 leaves 0x84 and adding 0x20 gives
  // 0xA4.
  return static_cast<uint8_t>((physic & ~0x70) | multiplicity << 4);
}

uint8_t SetPhysicMethod(uint8_t physic, uint8_t method) {
  if (method > 1) RaiseValuePhysicField("Method");
  return static_cast<uint8_t>((physic & ~0x08) | method << 3);
}

uint8_t SetPhysicComplexity(uint8_t physic, uint8_t complexity) {
  if (complexity > 1) RaiseValuePhysicField("Complexity");
  return static_cast<uint8_t>((physic & ~0x04) | complexity << 2);
}

}  // namespace qx
