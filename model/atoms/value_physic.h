// The ValuePhysic byte that attributes and functionals carry: how the values of an attribute are
// held. Bit 7 a flag, bits 4-6 the multiplicity (0 one value per object, 1 and 2 several), bit 3 the
// method (inside or outside the owning object), bit 2 the complexity (single atom or interval);
// bits 0 and 1 are reserved, written as 0 and ignored when codes are compared.
#pragma once

#include <cstdint>

namespace qx {

enum TValMethod : uint8_t { vmInside = 0, vmOutside = 1 };
enum TValComplex : uint8_t { vcSimple = 0, vcInterval = 1 };

// The unpacked form, four bytes in this order.
struct TValuePhysicRec {
  uint8_t Flag = 0;          // 0 or 1
  uint8_t Multiplicity = 0;  // 0 to 7
  uint8_t Method = 0;        // TValMethod
  uint8_t Complexity = 0;    // TValComplex

  friend bool operator==(const TValuePhysicRec&, const TValuePhysicRec&) = default;
};

// A field value that does not fit its field raises the case error naming the field.
[[noreturn]] void RaiseValuePhysicField(const char* field);

constexpr uint8_t MakeValuePhysic(uint8_t flag, uint8_t multiplicity, uint8_t method, uint8_t complexity) {
  if (flag > 1) RaiseValuePhysicField("Flag");
  if (multiplicity > 7) RaiseValuePhysicField("Multiplicity");
  if (method > 1) RaiseValuePhysicField("Method");
  if (complexity > 1) RaiseValuePhysicField("Complexity");
  return static_cast<uint8_t>(flag << 7 | multiplicity << 4 | method << 3 | complexity << 2);
}

TValuePhysicRec UnpackValuePhysic(uint8_t physic);
uint8_t PackValuePhysic(const TValuePhysicRec& rec);

constexpr uint8_t PhysicFlag(uint8_t physic) { return physic >> 7 & 1; }
constexpr uint8_t PhysicMultiplicity(uint8_t physic) { return physic >> 4 & 7; }
constexpr uint8_t PhysicMethod(uint8_t physic) { return physic >> 3 & 1; }
constexpr uint8_t PhysicComplexity(uint8_t physic) { return physic >> 2 & 1; }

// Replace one field and keep the others (the reserved bits included).
uint8_t SetPhysicFlag(uint8_t physic, uint8_t flag);
uint8_t SetPhysicMultiplicity(uint8_t physic, uint8_t multiplicity);
uint8_t SetPhysicMethod(uint8_t physic, uint8_t method);
uint8_t SetPhysicComplexity(uint8_t physic, uint8_t complexity);

// Multiplicity 1 or 2.
constexpr bool ValuePhysicIsMulti(uint8_t physic) {
  return PhysicMultiplicity(physic) == 1 || PhysicMultiplicity(physic) == 2;
}
// Agreement in bits 2 to 7.
constexpr bool SameValuePhysic(uint8_t a, uint8_t b) { return ((a ^ b) & 0xFC) == 0; }
constexpr uint8_t NormalizeValuePhysic(uint8_t physic) { return physic & 0xFC; }

inline constexpr uint8_t PhysicSingle = MakeValuePhysic(0, 0, vmInside, vcSimple);
inline constexpr uint8_t PhysicInterval = MakeValuePhysic(0, 0, vmInside, vcInterval);
inline constexpr uint8_t PhysicOutside = MakeValuePhysic(0, 0, vmOutside, vcSimple);
inline constexpr uint8_t PhysicMulti1 = MakeValuePhysic(0, 1, vmInside, vcSimple);
inline constexpr uint8_t PhysicMulti2 = MakeValuePhysic(0, 2, vmInside, vcSimple);
inline constexpr uint8_t PhysicMulti2Outside = MakeValuePhysic(0, 2, vmOutside, vcSimple);
inline constexpr uint8_t PhysicFlagged = MakeValuePhysic(1, 0, vmInside, vcSimple);
inline constexpr uint8_t PhysicFlaggedOutside = MakeValuePhysic(1, 0, vmOutside, vcSimple);
inline constexpr uint8_t PhysicFlaggedMulti2Outside = MakeValuePhysic(1, 2, vmOutside, vcSimple);

}  // namespace qx
