/*
 * Keeps a tree of numbered values in a blob and moves a cursor through it. Value calls act on the
 * maker that the mode's controller offers: the plain controller moves the root maker itself, while
 * the packed one switches to a cached maker for a root item and walks plain records below it.
 * Writes set a keeper-wide flag, which the packed controller checks on leaving a root item to
 * decide whether to compress it back into the root. Children must therefore be left before saving,
 * extracting or changing the mode, since those steps see only the root blob or drop the
 * controller.
 */
#include "model/meta/index_keeper.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/cells/zstream.h"
#include "platform/ansi_text.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace qx {

// --- TKeeperVariant ---

TKeeperVariant TKeeperVariant::OfInt(uint16_t type, int64_t v) {
  TKeeperVariant r;
  r.type_ = type;
  r.int_ = v;
  return r;
}

TKeeperVariant TKeeperVariant::OfFloat(uint16_t type, double v) {
  TKeeperVariant r;
  r.type_ = type;
  r.float_ = v;
  return r;
}

bool IsIntegerVarType(uint16_t type) {
  switch (type) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return true;
    default:
      return false;
  }
}

bool TKeeperVariant::IsInteger() const { return IsIntegerVarType(type_); }

int64_t TKeeperVariant::AsInt64() const {
  if (IsInteger() || type_ == varBoolean) return int_;
  // Rounds instead of truncating; in the default rounding mode halves go to the even neighbour, so
  // 2.5 gives 2 and 3.5 gives 4.
  if (IsFloat()) return static_cast<int64_t>(std::nearbyint(float_));
  if (type_ == varOleStr) return StrToInt64(str_);
  throw EConvertError("Could not convert variant of type (Empty) into type (Int64)");
}

double TKeeperVariant::AsDouble() const {
  if (IsFloat()) return float_;
  if (IsInteger() || type_ == varBoolean) return static_cast<double>(int_);
  if (type_ == varOleStr) return static_cast<double>(StrToFloat(str_));
  throw EConvertError("Could not convert variant of type (Empty) into type (Double)");
}

// A text that is neither "True" nor "False" must be a number: "0" gives false, "2" gives true, and
// other text raises the conversion error.
bool TKeeperVariant::AsBoolean() const {
  if (type_ == varOleStr) {
    if (AnsiSameText(str_, "True")) return true;
    if (AnsiSameText(str_, "False")) return false;
    return AsDouble() != 0;
  }
  // Floats are tested before the integer path, which would round 0.4 to 0 and turn it into false.
  if (IsFloat()) return float_ != 0;
  return AsInt64() != 0;
}

std::string TKeeperVariant::AsString() const {
  if (type_ == varOleStr) return str_;
  if (type_ == varEmpty) return {};
  if (type_ == varBoolean) return int_ != 0 ? "True" : "False";
  if (IsFloat()) return FloatToStr(static_cast<long double>(float_));
  return IntToStr(int_);
}

// --- TCustomIndexKeeper ---

void TCustomIndexKeeper::SetValue(int32_t, const TKeeperVariant&) { modified_ = true; }
void TCustomIndexKeeper::SetMode(uint8_t mode) { mode_ = mode; }
bool TCustomIndexKeeper::HasValue(int32_t index) { return index >= 1 && index <= ValueCount(); }
void TCustomIndexKeeper::WriteBytes(int32_t, const void*, int32_t) { modified_ = true; }

// --- controllers ---

TObjMaker& TCIK_ChildController::CurrentMaker() { return Keeper.Maker(); }

// One pushed level covers both descents, so the single LeaveLevel in Leave undoes them together.
// Groups are shifted by one because field 1 holds the values: group 1, item 3 is field 3 of field
// 2.
void TSimpleCIK_ChildController::Enter(int32_t group, int32_t item) {
  TObjMaker& m = CurrentMaker();
  m.PushLevel();
  m.Down(group + 1);
  m.Down(item);
}

void TSimpleCIK_ChildController::Leave() { CurrentMaker().LeaveLevel(); }

TObjMaker& TZipCIK_ChildController::CurrentMaker() {
  // With no root item entered, value calls act on the root node itself.
  return current_ != nullptr ? *current_ : TCIK_ChildController::CurrentMaker();
}

namespace {

uint64_t ItemKey(int32_t group, int32_t item) {
  // Each half is cast to 32 unsigned bits before widening, so a negative item cannot spill its
  // sign into the group half. Group 2, item 5 gives 0x0000000200000005.
  return (static_cast<uint64_t>(static_cast<uint32_t>(group)) << 32) | static_cast<uint32_t>(item);
}

// The blob packed in a raw cell; the bytes come from a file, so they are checked before use.
PObj InflateItem(const PCell cell) {
  // The holder frees the inflated blob if validation raises; ownership passes to the caller only
  // after the check.
  TCellHolder obj(CellUnpack(cell));
  ObjValidate(obj.get());
  return obj.release();
}

// A raw cell holding the zlib stream of a packed copy of the blob.
PCell DeflateItem(const PObj obj) {
  if (ObjIsPacked(obj)) return CellPack(obj, ctNone, zcMax);
  // The blob belongs to a cached maker that may be entered again, so a copy is compressed and the
  // live one stays as it is.
  TObjHolder copy(ObjCopy(obj));
  return CellPack(copy.get(), ctNone, zcMax);
}

}  // namespace

void TZipCIK_ChildController::Enter(int32_t group, int32_t item) {
  // Below a root item the nodes are plain records of the item's own blob, so the simple walk
  // serves them. The depth tells Leave which kind of step to undo: 1 is the root item, 2 and above
  // are records inside it.
  if (depth_ > 0) {
    TSimpleCIK_ChildController::Enter(group, item);
    ++depth_;
    return;
  }
  const uint64_t key = ItemKey(group, item);
  auto it = cache_.find(key);
  if (it == cache_.end()) {
    TObjMaker& root = Keeper.Maker();
    PCell stored = nullptr;
    {
      TMakerLevel level(root, group + 1);
      stored = root.GetCell(item);
    }
    // A missing item starts as an empty blob. Entering it does not touch the root; it appears
    // there only if Leave writes it back.
    PObj obj = stored != nullptr ? InflateItem(stored) : ObjNew(0);
    it = cache_.emplace(key, std::make_unique<TObjMaker>(obj, true)).first;
  }
  // The cache holds makers by pointer, so this address stays valid when later insertions rehash
  // the map.
  current_ = it->second.get();
  group_ = group;
  item_ = item;
  depth_ = 1;
}

void TZipCIK_ChildController::Leave() {
  if (depth_ > 1) {
    TSimpleCIK_ChildController::Leave();
    --depth_;
    return;
  }
  if (depth_ == 0) {
    // Unpaired: the keeper's own maker reports it.
    TSimpleCIK_ChildController::Leave();
    return;
  }
  // The cursor returns to the root before the packing below, so an exception there does not leave
  // the controller inside the item.
  depth_ = 0;
  TObjMaker* item = current_;
  current_ = nullptr;
  // The flag belongs to the whole keeper, not to the item: after the first write anywhere, each
  // root item left is packed again, even one that was only read.
  if (!Keeper.Modified() || item->Obj() == nullptr) return;
  PCell cell = DeflateItem(item->Obj());
  TObjMaker& root = Keeper.Maker();
  TMakerLevel level(root, group_ + 1);
  root.PutCell(item_, cell);
}

// --- TContainerIndexKeeper ---

TContainerIndexKeeper::TContainerIndexKeeper(std::unique_ptr<TObjMaker> maker) : maker_(std::move(maker)) {
  if (!maker_) maker_ = std::make_unique<TObjMaker>(ObjNew(0), true);
}

TContainerIndexKeeper::~TContainerIndexKeeper() {
  // Items still entered are dropped, not written back.
  controller_.reset();
  maker_.reset();
}

// The controller is made on first use, so the mode can be chosen after construction. An unknown
// mode raises here, not in SetMode.
TCIK_ChildController& TContainerIndexKeeper::Controller() {
  if (!controller_) {
    switch (mode_) {
      case 0:
        controller_ = std::make_unique<TSimpleCIK_ChildController>(*this);
        break;
      case 1:
        controller_ = std::make_unique<TZipCIK_ChildController>(*this);
        break;
      default:
        RaiseCaseError("AMode");
    }
  }
  return *controller_;
}

PObj TContainerIndexKeeper::ExtractObject() {
  controller_.reset();
  return maker_->ExtractObj(false);
}

PCell TContainerIndexKeeper::ValueCell(int32_t index) {
  TObjMaker& m = Controller().CurrentMaker();
  // Field 1 of the current node is its value record. The level is left on return, so the cursor
  // stays on the node for the next call.
  TMakerLevel level(m, 1);
  return m.GetCell(index);
}

void TContainerIndexKeeper::PutValueCell(int32_t index, PCell cell) {
  TObjMaker& m = Controller().CurrentMaker();
  TMakerLevel level(m, 1);
  m.PutCell(index, cell);
}

void TContainerIndexKeeper::GetValue(int32_t index, TKeeperVariant& value) {
  const PCell cell = ValueCell(index);
  switch (CellType(cell)) {
    case ctBool:
      value = TKeeperVariant(CellToBool(cell));
      break;
    case ctInt:
      value = TKeeperVariant(CellToInt(cell));
      break;
    case ctFlags:
      value = TKeeperVariant(static_cast<int32_t>(CellToFlags(cell)));
      break;
    case ctFloat:
      value = TKeeperVariant(static_cast<double>(CellToFloat(cell)));
      break;
    case ctStr:
      value = TKeeperVariant(CellToStr(cell));
      break;
    default:
      // A missing value lands here too (a nil cell has type 0).
      RaiseCaseError("CellGetType(ACell)");
  }
}

int32_t TContainerIndexKeeper::ValueCount() { return Controller().CurrentMaker().Count(1); }

int32_t TContainerIndexKeeper::ChildCount(int32_t group) { return Controller().CurrentMaker().Count(group + 1); }

int32_t TContainerIndexKeeper::GroupCount() {
  const int32_t n = Controller().CurrentMaker().Count(0);
  // Field 1 is the value record, not a group: a node with three fields has two groups. A node with
  // a single field still reports 1.
  return n > 1 ? n - 1 : n;
}

void TContainerIndexKeeper::SetValue(int32_t index, const TKeeperVariant& value) {
  PCell cell = nullptr;
  switch (value.VarType()) {
    case varSmallint:
      cell = StrCell(IntToStr(value.AsInt64()));
      break;
    case varInteger:
    case varShortInt:
    case varInt64:
    case varByte:
    case varWord:
    case varLongWord:
      cell = IntCell(static_cast<int32_t>(value.AsInt64()));
      break;
    case varSingle:
    case varDouble:
    case varDate:
      // Single, double and date share the float cell, which keeps no variant code, so GetValue
      // returns each of them as a double.
      cell = FloatCell(0xFF, static_cast<long double>(value.AsDouble()));
      break;
    case varOleStr:
      cell = StrCell(value.AsString());
      break;
    case varBoolean:
      cell = BoolCell(value.AsBoolean());
      break;
    default:
      RaiseCaseError("VarType(Value)");
  }
  // An unsupported type has raised by now, so a refused write changes neither the blob nor the
  // modified flag.
  PutValueCell(index, cell);
  TCustomIndexKeeper::SetValue(index, value);
}

void TContainerIndexKeeper::SetMode(uint8_t mode) {
  // The controller holds the cursor and cached items of the old mode. Dropping it discards changes
  // in a packed item still entered, so switch modes only after leaving the children.
  controller_.reset();
  TCustomIndexKeeper::SetMode(mode);
}

int32_t TContainerIndexKeeper::ValueSize(int32_t index) { return CellDataSize(ValueCell(index)); }

bool TContainerIndexKeeper::HasValue(int32_t index) {
  // The range check alone is not enough: an index within the count can still have a nil cell.
  return TCustomIndexKeeper::HasValue(index) && ValueCell(index) != nullptr;
}

void TContainerIndexKeeper::ReadBytes(int32_t index, void* buffer, int32_t length) {
  if (length <= 0 || buffer == nullptr) return;
  const PCell cell = ValueCell(index);
  // A shorter value fills only the start of the buffer and leaves the rest untouched; ValueSize
  // gives the length to expect.
  const int32_t n = std::min(length, CellDataSize(cell));
  if (n > 0) std::memcpy(buffer, CellData(cell), static_cast<size_t>(n));
}

void TContainerIndexKeeper::WriteBytes(int32_t index, const void* buffer, int32_t length) {
  // GetValue has no case for a raw cell and raises on it, so bytes stored here are read back with
  // ReadBytes.
  PutValueCell(index, CellCreate(ctNone, buffer, length));
  TCustomIndexKeeper::WriteBytes(index, buffer, length);
}

void TContainerIndexKeeper::EnterChild(int32_t group, int32_t item) { Controller().Enter(group, item); }

void TContainerIndexKeeper::LeaveChild() { Controller().Leave(); }

// Writes the root blob as it stands. In packed mode, changes to an item still entered are only in
// its cached maker and reach the file only if the item was left first.
void TContainerIndexKeeper::SaveToFile(const std::string& file_name) { ObjSaveToFile(maker_->Obj(), file_name, true); }

void TContainerIndexKeeper::LoadFromFile(const std::string& file_name) {
  // The cached items belong to the blob being replaced.
  controller_.reset();
  // Loading replaces only the blob: the mode and the modified flag keep their values, so after an
  // earlier write packed items are still written back on leaving.
  PObj obj = FileExists(file_name) ? ObjLoadFromFile(file_name) : nullptr;
  if (obj == nullptr) obj = ObjNew(0);
  maker_->SetObj(obj);
  // The keeper made this blob, so its maker owns it.
  maker_->OwnsObj = true;
}

std::unique_ptr<TContainerIndexKeeper> NewContainerKeeper() {
  return std::make_unique<TContainerIndexKeeper>(std::make_unique<TObjMaker>(ObjNew(0), true));
}

std::unique_ptr<TContainerIndexKeeper> ContainerKeeperOn(std::unique_ptr<TObjMaker> maker) {
  return std::make_unique<TContainerIndexKeeper>(std::move(maker));
}

void LoadContainerKeeper(TCustomIndexKeeper& keeper, std::string_view name) {
  keeper.LoadFromFile(ExpandStartupPath(name));
}

}  // namespace qx
