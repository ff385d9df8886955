// Relations: a pair of reference attributes, one in each of two classes, each pointing at the
// other class. TRelation creates the pair in one step: from the relation kind it derives both
// attributes' representation, array dimension, descriptor, main functional and triggers, writes
// them in one conglomerate and builds the back connections that keep the opposite end filled. A
// written relation keeps its kind and direction; only the multiplicity of an enumeration or an
// embedding may change.
//
// Side 0 is the attribute held by the first class, side 1 the one held by the second; Direction
// names the side created first, which becomes the base attribute.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metaedit/constructor/virtual_meta.h"
#include "model/editing/meta_addr.h"

namespace qx {

// What a relation kind gives each side.
struct TRelKindRow {
  uint8_t Physic[2] = {0, 0};  // the ValuePhysic byte of side 0 and side 1
  uint8_t Stored = 0;          // the stored multiplicity; 0: as requested
  int32_t Dimension[2] = {0, 0};  // the array dimension of each side; -1: the multiplicity
  bool BothConnected = false;  // back connections on both attributes, else on the second-made only
};

// The row of a kind 1..9; "Тип отношения не распознан" for any other.
const TRelKindRow& RelKindRow(uint8_t kind);
// A connection across a relation of the kind sets the whole array on the set side (embeddings,
// chaotic relations, enumerations and transfers).
bool WholeArraySetSide(uint8_t kind);

class TRelation : public TVirtualMeta {
  QX_CLASS(TRelation, TVirtualMeta)

public:
  TRelation() = default;
  ~TRelation() override;
  // A copy bound to the base attribute; with ReadNow read at once.
  static std::unique_ptr<TRelation> CreateBound(const TAttrAddr& base_attr, bool read_now);

  uint32_t Multiplicity = 1;  // only the low byte is stored
  std::string Name1;          // of the side-0 attribute
  std::string Name2;          // of the side-1 attribute
  uint8_t Kind = 0;           // TRelKind
  uint8_t Direction = 0;      // the side created first
  std::unique_ptr<TAttrAddr> BaseAttr;
  std::unique_ptr<TTypeAddr> Class1;
  std::unique_ptr<TTypeAddr> Class2;
  // Optional key elements: Key1 of an attribute of the first class, Key2 of the second. The
  // attribute pointing into a class is keyed by that class's key.
  std::unique_ptr<TElemAddr> Key1;
  std::unique_ptr<TElemAddr> Key2;

  // The base attribute's names, classes and descriptor bytes; the keys are not read.
  void Refresh() override;
  // New: both attributes and their back connections in one conglomerate; bound: the multiplicity
  // and the array dimensions stored into both. Then the settings link (below).
  void Write() override;
  // The base attribute deleted, with what depends on it.
  void DeleteEntity() override;
  // A bound relation keeps its kind and direction, and its multiplicity unless it is an
  // enumeration or an embedding; a new one needs both classes ("Не указан класс отношения"); a
  // second object-hierarchy relation of a class is only logged.
  void Check() override;
  // The lists among the two ends shown by the class-name attribute of the class they list.
  void AfterApply() override;

  TAttr* LiveBaseAttr() const;

private:
  const TTypeAddr* SideClass(int side) const { return side == 0 ? Class1.get() : Class2.get(); }
  const std::string& SideName(int side) const { return side == 0 ? Name1 : Name2; }
  // The key of the side's list: the key of the class it points into (Key2 for side 0, which
  // points into the second class; Key1 for side 1).
  const TElemAddr* SideKey(int side) const { return side == 0 ? Key2.get() : Key1.get(); }
  std::unique_ptr<TAttrAddr> CreateSide(int side);
  void BuildBackConnection(const TAttrAddr& x, int side, const TAttrAddr& y);
  // A base attribute pointing at a settings class is initialised with the settings object of its
  // owner's super-object.
  void BuildSettingsLink();
};

}  // namespace qx
