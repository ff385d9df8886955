// The container index keeper: a tree of numbered values kept in one object blob. Each node has a
// record of values addressed by 1-based index and numbered groups of child nodes. It is the file
// format of the metadata images and of the property-reduction settings.
//
// Layout: a node is a record whose field 1 is the value record and whose field g + 1 is group g;
// field j of a group record is item j. Values are single cells (BOOL, INT, FLOAT, STR, or raw
// bytes).
//
// Packed mode: each item of a root group is kept as the zlib stream of its own packed blob inside a
// raw cell of the root. The item is inflated when entered and, when the keeper was modified, packed
// back when left. Inflated items stay cached for the keeper's life, so entering an item again sees
// every change made to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"
#include "platform/object.h"

namespace qx {

// Type codes of a keeper value (the class library's variant codes).
constexpr uint16_t varEmpty = 0;
constexpr uint16_t varSmallint = 2;
constexpr uint16_t varInteger = 3;
constexpr uint16_t varSingle = 4;
constexpr uint16_t varDouble = 5;
constexpr uint16_t varDate = 7;
constexpr uint16_t varOleStr = 8;
constexpr uint16_t varBoolean = 11;
constexpr uint16_t varShortInt = 16;
constexpr uint16_t varByte = 17;
constexpr uint16_t varWord = 18;
constexpr uint16_t varLongWord = 19;
constexpr uint16_t varInt64 = 20;

// True for the integer codes (small, short, byte, word, long word, integer, 64-bit).
bool IsIntegerVarType(uint16_t type);

// A typed scalar as the keeper writes and reads it. The type decides the cell written; the
// conversions follow the class library's variant rules (true is -1 as an integer, a text converts
// to a number only when it is one).
class TKeeperVariant {
public:
  TKeeperVariant() = default;
  TKeeperVariant(bool v) : type_(varBoolean), int_(v ? -1 : 0) {}
  TKeeperVariant(int32_t v) : type_(varInteger), int_(v) {}
  TKeeperVariant(int64_t v) : type_(varInt64), int_(v) {}
  TKeeperVariant(uint32_t v) : type_(varLongWord), int_(v) {}
  TKeeperVariant(double v) : type_(varDouble), float_(v) {}
  TKeeperVariant(std::string v) : type_(varOleStr), str_(std::move(v)) {}
  TKeeperVariant(std::string_view v) : type_(varOleStr), str_(v) {}
  TKeeperVariant(const char* v) : type_(varOleStr), str_(v == nullptr ? "" : v) {}

  static TKeeperVariant Smallint(int16_t v) { return OfInt(varSmallint, v); }
  static TKeeperVariant ShortInt(int8_t v) { return OfInt(varShortInt, v); }
  static TKeeperVariant Byte(uint8_t v) { return OfInt(varByte, v); }
  static TKeeperVariant Word(uint16_t v) { return OfInt(varWord, v); }
  static TKeeperVariant Single(float v) { return OfFloat(varSingle, v); }
  static TKeeperVariant Date(double v) { return OfFloat(varDate, v); }
  // Any type code with an integer payload (tests of unsupported codes).
  static TKeeperVariant OfInt(uint16_t type, int64_t v);
  static TKeeperVariant OfFloat(uint16_t type, double v);

  uint16_t VarType() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsInteger() const;
  bool IsFloat() const { return type_ == varSingle || type_ == varDouble || type_ == varDate; }
  bool IsString() const { return type_ == varOleStr; }

  // Raise EConvertError for a text that is no number and for an empty variant.
  int64_t AsInt64() const;
  int32_t AsInteger() const { return static_cast<int32_t>(AsInt64()); }
  double AsDouble() const;
  bool AsBoolean() const;
  // Empty for an empty variant.
  std::string AsString() const;

private:
  uint16_t type_ = varEmpty;
  int64_t int_ = 0;
  double float_ = 0;
  std::string str_;
};

// The keeper interface. Values are read and written in the current node: the root, or the node the
// last EnterChild reached. Every EnterChild is paired with a LeaveChild (TKeeperChild does it).
class TCustomIndexKeeper : public TObject {
public:
  // 0 plain, 1 packed.
  uint8_t Mode() const { return mode_; }
  // Set by every write; never cleared.
  bool Modified() const { return modified_; }

  // The value of the current node; an absent value raises "CellGetType(ACell)".
  virtual void GetValue(int32_t index, TKeeperVariant& value) = 0;
  TKeeperVariant GetValue(int32_t index) {
    TKeeperVariant v;
    GetValue(index, v);
    return v;
  }
  virtual int32_t ValueCount() = 0;
  virtual int32_t ChildCount(int32_t group) = 0;
  // The node's field count minus one when above 1, else the field count: 0 only for an empty node.
  virtual int32_t GroupCount() = 0;
  virtual void SetValue(int32_t index, const TKeeperVariant& value);
  virtual void SetMode(uint8_t mode);
  // The data size of the value's cell; 0 when absent.
  virtual int32_t ValueSize(int32_t index) = 0;
  virtual bool HasValue(int32_t index);
  // Copies min(Length, data size) bytes of the value; nothing for a missing value, a zero Length
  // or a nil Buffer.
  virtual void ReadBytes(int32_t index, void* buffer, int32_t length) = 0;
  // Stores the bytes as a raw cell.
  virtual void WriteBytes(int32_t index, const void* buffer, int32_t length);
  virtual void EnterChild(int32_t group, int32_t item) = 0;
  virtual void LeaveChild() = 0;
  virtual void SaveToFile(const std::string& file_name) = 0;
  // A missing file empties the keeper.
  virtual void LoadFromFile(const std::string& file_name) = 0;

protected:
  uint8_t mode_ = 0;
  bool modified_ = false;
};

// Enters a child on construction and leaves it on every way out.
class TKeeperChild {
public:
  TKeeperChild(TCustomIndexKeeper& keeper, int32_t group, int32_t item) : keeper_(keeper) {
    keeper_.EnterChild(group, item);
  }
  ~TKeeperChild() { keeper_.LeaveChild(); }
  TKeeperChild(const TKeeperChild&) = delete;
  TKeeperChild& operator=(const TKeeperChild&) = delete;

private:
  TCustomIndexKeeper& keeper_;
};

class TContainerIndexKeeper;

// Moves a keeper in and out of child nodes; one kind per mode.
class TCIK_ChildController : public TObject {
public:
  explicit TCIK_ChildController(TContainerIndexKeeper& keeper) : Keeper(keeper) {}
  // The maker the value operations act on.
  virtual TObjMaker& CurrentMaker();
  virtual void Enter(int32_t group, int32_t item) = 0;
  virtual void Leave() = 0;

  TContainerIndexKeeper& Keeper;
};

// Plain mode: every node is a record of the one blob.
class TSimpleCIK_ChildController : public TCIK_ChildController {
public:
  using TCIK_ChildController::TCIK_ChildController;
  void Enter(int32_t group, int32_t item) override;
  void Leave() override;
};

// Packed mode: root items are separate compressed blobs.
class TZipCIK_ChildController : public TSimpleCIK_ChildController {
public:
  using TSimpleCIK_ChildController::TSimpleCIK_ChildController;
  TObjMaker& CurrentMaker() override;
  void Enter(int32_t group, int32_t item) override;
  void Leave() override;

private:
  TObjMaker* current_ = nullptr;  // the unpacked root item being visited; owned by the cache
  int32_t depth_ = 0;
  int32_t item_ = 0;
  int32_t group_ = 0;
  std::unordered_map<uint64_t, std::unique_ptr<TObjMaker>> cache_;  // by (group, item)
};

class TContainerIndexKeeper : public TCustomIndexKeeper {
public:
  // The keeper owns the maker; the maker's blob and its ownership are as the caller made them.
  explicit TContainerIndexKeeper(std::unique_ptr<TObjMaker> maker);
  ~TContainerIndexKeeper() override;

  TObjMaker& Maker() { return *maker_; }
  // Gives up the blob without packing the entered items back; the caller owns it.
  PObj ExtractObject();

  using TCustomIndexKeeper::GetValue;
  void GetValue(int32_t index, TKeeperVariant& value) override;
  int32_t ValueCount() override;
  int32_t ChildCount(int32_t group) override;
  int32_t GroupCount() override;
  void SetValue(int32_t index, const TKeeperVariant& value) override;
  void SetMode(uint8_t mode) override;
  int32_t ValueSize(int32_t index) override;
  bool HasValue(int32_t index) override;
  void ReadBytes(int32_t index, void* buffer, int32_t length) override;
  void WriteBytes(int32_t index, const void* buffer, int32_t length) override;
  void EnterChild(int32_t group, int32_t item) override;
  void LeaveChild() override;
  // Written whole through a temporary file, so a crash leaves the old file or the new one.
  void SaveToFile(const std::string& file_name) override;
  void LoadFromFile(const std::string& file_name) override;

private:
  TCIK_ChildController& Controller();
  // The value's cell in the current node (owned by the blob), nil when absent.
  PCell ValueCell(int32_t index);
  void PutValueCell(int32_t index, PCell cell);

  std::unique_ptr<TObjMaker> maker_;
  std::unique_ptr<TCIK_ChildController> controller_;
};

// A keeper over a new empty blob that it owns.
std::unique_ptr<TContainerIndexKeeper> NewContainerKeeper();
std::unique_ptr<TContainerIndexKeeper> ContainerKeeperOn(std::unique_ptr<TObjMaker> maker);
// LoadFromFile of Name taken relative to the start-up folder.
void LoadContainerKeeper(TCustomIndexKeeper& keeper, std::string_view name);

}  // namespace qx
