/*
 * Turns the global declaration (types with their parents, resources, attributes, sockets and
 * functionals) into a tree of numbered values and child groups held by an index keeper, and back.
 * Load reads the version first, since it picks the attribute and socket format, then runs a reader
 * that fills the type table in passes, repairs inherited slots, replaces stored numbers by
 * pointers and reports links that found no target. Save stamps the current version and walks the
 * same tree depth first with a writer that stops when the shared cancel flag is set. Reader and
 * writer share the numbers and block sizes below, so a change to one side needs the matching
 * change on the other.
 */
#include "model/declared/decl_keeper.h"

#include <cstring>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/registry/global_info.h"
#include "foundation/files/syslog.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/atoms/atoms.h"
#include "platform/classes.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/sysutils.h"
#include "platform/ui_hooks.h"

namespace qx {

namespace {

const TSysLog& KeeperLog() {
  static const TSysLog log("omDeclarationKeeper");
  return log;
}

// SplitLines steps over this text by a fixed 2 characters, so its length must not change on its
// own.
constexpr const char* kLineBreak = "\r\n";

// --- image layout ---

// Root values.
constexpr int32_t kRootMetaUID = 1;
constexpr int32_t kRootExtension = 3;
constexpr int32_t kRootTaskUID = 4;
constexpr int32_t kRootConstructorLevel = 5;
constexpr int32_t kRootVersion = 6;
constexpr int32_t kRootMetaNumber = 7;
constexpr int32_t kRootLastChange = 8;
// Groups are numbered apart from values, so 1 here does not collide with the value kRootMetaUID.
constexpr int32_t kRootTypes = 1;  // group

// Type item values and groups.
constexpr int32_t kTypeUID = 1;
constexpr int32_t kTypeName = 2;
constexpr int32_t kTypeKind = 3;
constexpr int32_t kTypeRevision = 4;
constexpr int32_t kTypeDeleted = 5;
constexpr int32_t kTypePriorAnc = 6;
constexpr int32_t kTypeExactness = 7;
constexpr int32_t kTypeIcon = 8;
constexpr int32_t kTypeNameAttr = 9;
constexpr int32_t kTypeFormCreate = 10;
constexpr int32_t kTypeFormModify = 11;
constexpr int32_t kTypeFormList = 12;
constexpr int32_t kTypeFormSelect = 13;
constexpr int32_t kTypeIOMask = 14;
constexpr int32_t kTypeTask = 15;
constexpr int32_t kTypeGUID = 16;
constexpr int32_t kTypePrimaryAttr = 17;
constexpr int32_t kTypeParents = 1;    // group
constexpr int32_t kTypeAttrs = 2;      // group
constexpr int32_t kTypeResources = 3;  // group

// Attribute item, version 2.
constexpr int32_t kAttrSlotBlock = 1;
// One state byte followed by a 16-bit source number: 1 + 2 = 3.
constexpr int32_t kAttrSlotBlockSize = 3;
constexpr int32_t kAttrBlock = 2;
// The last field, EVisibility, sits at offset 38, which makes 39 bytes. A new field needs a new
// size and a new image version, because the block is read at fixed offsets.
constexpr int32_t kAttrBlockSize = 39;
constexpr int32_t kAttrName = 3;
constexpr int32_t kAttrIOMask = 4;
// For functionals, value n holds the class name and group n + 1 the property texts; callers pass
// both numbers.
constexpr int32_t kAttrInitFunc = 5;   // and group 6
constexpr int32_t kAttrCalcFunc = 7;   // and group 8
constexpr int32_t kAttrLimitFunc = 9;  // and group 10
constexpr int32_t kAttrElementNames = 11;
constexpr int32_t kAttrGUID = 14;
constexpr int32_t kAttrAuxText = 15;
constexpr int32_t kAttrLegal = 1;    // group
constexpr int32_t kAttrTaboo = 2;    // group
constexpr int32_t kAttrSockets = 3;  // group

// Bits of the attribute flags and socket flags that carry Deleted and IsHidden in version 2.
constexpr uint16_t kAttrDeletedBit = 1 << 4;
constexpr uint16_t kAttrHiddenBit = 1 << 6;
// Kept apart from SockFlags in memory: the reader moves this bit into Deleted and the writer puts
// it back.
constexpr uint16_t kSocketDeletedBit = 1 << 6;

// Socket item, version 2.
constexpr int32_t kSocketSlotBlock = 1;
// State at 0, mark at 1, 16-bit flags at 2, 32-bit UID at 4: 8 bytes. This block is written for
// empty slots and deleted sockets too.
constexpr int32_t kSocketSlotBlockSize = 8;
constexpr int32_t kSocketBlock = 2;
// The last field, Revision, takes offsets 28 to 31.
constexpr int32_t kSocketBlockSize = 32;
constexpr int32_t kSocketOutFunc = 3;  // and group 4
constexpr int32_t kSocketSrcFunc = 5;  // and group 6

// The reader cuts longer texts to this length in both attribute formats; the writer stores the
// text as it is.
constexpr size_t kMaxAttrGUID = 38;

// The eight link fields in their stored order; link direction d is the pair (2d, 2d + 1).
enum : int { kGetA, kGetS, kSetA, kSetS, kGetCtxA, kGetCtxS, kGetCtxA2, kGetCtxS2 };
// Indexed by the enum above, so both must keep the same order.
constexpr const char* kLinkLabels[8] = {"GetA", "GetS", "SetA", "SetS", "GetCtxA", "GetCtxS", "GetCtxA2", "GetCtxS2"};
// Directions are used to compute field numbers: kDirCtx is 2, so its pair is fields 4 and 5,
// kGetCtxA and kGetCtxS.
constexpr int kDirGet = 0, kDirSet = 1, kDirCtx = 2, kDirCtx2 = 3;

// For messages. A kind outside the table is shown as its number, so a damaged image still gives a
// readable line: 7 becomes "7".
std::string SocketKindName(uint8_t kind) {
  static const char* const names[] = {"skMain", "skParam", "skTrpGet", "skTrpSet", "skConstant"};
  return kind < 5 ? names[kind] : IntToStr(static_cast<int32_t>(kind));
}

std::string SocketVectorName(uint8_t vector) {
  return vector == svOut ? "svOut" : vector == svIn ? "svIn" : IntToStr(static_cast<int32_t>(vector));
}

// --- little-endian blocks ---


uint16_t IDOf16(const TDeclEntity* e) { return static_cast<uint16_t>(DeclEntityID(e)); }

// The text of an extension cell: a blob still in its working form is written as a packed copy, so
// that the hex holds every cell of it.
std::string ExtensionHex(const PCell ext) {
  // Null becomes an empty text, which ReadRoot takes as no extension.
  if (ext == nullptr) return {};
  if (CellType(ext) == ctObject && !ObjIsPacked(ext)) {
    // The holder keeps the copy alive until its hex has been built; the cell passed in is left as
    // it was.
    TObjHolder copy(ObjCopy(ext));
    return CellToHex(copy.get());
  }
  return CellToHex(ext);
}

// Functional class names are bytes, not code page 1251 text: the stored name's bytes are the
// class name, compared byte for byte (the script functional's name holds the bytes D1 81, its
// letter in UTF-8). The keeper's STR values decode code page 1251, which maps every byte and back,
// so a name is the re-encoded text of its value and is written as the decoded text of its bytes.
std::string FuncClassNameOfText(const std::string& text) { return Utf8ToCp1251(text); }
// Inverse of FuncClassNameOfText. Both directions must change together, or a name written by
// WriteFunc would not match when ReadFunc looks it up.
std::string FuncClassNameText(const std::string& name) { return Cp1251ToUtf8(name); }

// Lines of a placeholder's text; a text ending in a line break has an empty last line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  // An empty text gives no lines at all, not one empty line.
  if (text.empty()) return lines;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(kLineBreak, start);
    // The rest after the last break is the final line, even when empty: "a\r\n" gives "a" and "",
    // and "a\r\n\r\nb" gives "a", "" and "b".
    if (at == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, at - start));
    start = at + 2;
  }
}

// --- values of the current node ---

class TValues {
public:
  // The accessors read from the node the keeper currently stands on. A TKeeperChild in scope makes
  // that node a child item, so the same value number means different things at different depths.
  explicit TValues(TCustomIndexKeeper& k) : k_(k) {}

  int32_t Int(int32_t i) { return k_.GetValue(i).AsInteger(); }
  // The Or forms ask HasValue first and fall back to a default, for values an image may leave out;
  // the plain forms go straight to GetValue.
  int32_t IntOr(int32_t i, int32_t def) { return k_.HasValue(i) ? Int(i) : def; }
  int64_t Int64(int32_t i) { return k_.GetValue(i).AsInt64(); }
  bool Bool(int32_t i) { return k_.GetValue(i).AsBoolean(); }
  bool BoolOr(int32_t i, bool def) { return k_.HasValue(i) ? Bool(i) : def; }
  std::string Str(int32_t i) { return k_.GetValue(i).AsString(); }
  std::string StrOr(int32_t i) { return k_.HasValue(i) ? Str(i) : std::string(); }

protected:
  TCustomIndexKeeper& k_;
};

// --- reading ---

// The numbers a socket's links were stored with, until binding replaces them by references.
struct TStoredLinks {
  // Indexed by the enum kGetA to kGetCtxS2. Zero means no link.
  int32_t Num[8] = {};
  // Set by SetLink for both fields of a pair; CheckLinks reports a nonzero number whose flag is
  // still false.
  bool Bound[8] = {};
};

// Reference fields of a type, stored as identifiers.
struct TTypeRefs {
  // These are attribute and resource numbers within the type itself. They are resolved in Bind,
  // after repair, because the slot they name may be an inherited one that is still empty while
  // types are being read.
  int32_t NameAttr = 0;
  int32_t PrimaryAttr = 0;
  int32_t FormCreate = 0;
  int32_t FormModify = 0;
  int32_t FormList = 0;
  int32_t FormSelect = 0;
};

// Fills one declaration from one image. The Read methods follow the keeper's position and must run
// while the matching item is open; the methods after them work on the declaration in memory and on
// links_ alone.
class TImageReader : private TValues {
public:
  TImageReader(TCustomIndexKeeper& k, TDeclaration& d, int32_t version) : TValues(k), d_(d), version_(version) {}

  void Run();

private:
  void ReadRoot();
  void ReadType(int32_t u);
  void ReadParents(TType* t);
  void ReadResources(TType* t);
  void ReadAttrs(TType* t);
  void ReadAttr(TType* t);
  std::unique_ptr<TAttr> ReadAttrV2(uint8_t& state, int32_t& source);
  std::unique_ptr<TAttr> ReadAttrV01(uint8_t& state, int32_t& source);
  void ReadTypeList(int32_t group, TTypeList& list);
  void ReadSocket(TType* t, TAttr* a);
  std::unique_ptr<TSocket> ReadSocketV2(const TType* t, const TAttr* a, uint8_t& state, uint8_t& mark);
  std::unique_ptr<TSocket> ReadSocketV01(const TType* t, const TAttr* a, uint8_t& state, uint8_t& mark);
  std::unique_ptr<TFunctional> ReadFunc(int32_t value, int32_t group, uint8_t kind, uint8_t role, TAttr* owner);
  // Finds types that are already registered, which is why parents, attribute types and socket
  // types are read in passes after the one that creates the types.
  TType* TypeOfUID(uint32_t uid) { return d_.UIDs->TypeAt(uid); }
  void KeepLinks(TSocket* s, const int32_t (&nums)[8]);

  // After reading.
  void RepairAttrs();
  // Returns whether the slot holds an attribute afterwards.
  bool RepairAttr(TType* t, int32_t ida);
  void RepairResources();
  bool RepairResource(TType* t, int32_t idf);
  void RepairSockets();
  void RepairSocket(TType* t, int32_t ida, int32_t ids);
  void ReportUnfilled();
  void Bind();
  void BindChain(TType* t, TAttr* a, TSocket* s, int chain);
  void BindContext(TType* t, TAttr* a, TSocket* s);
  int32_t Num(const TSocket* s, int field) const;
  void SetLink(TSocket* s, int dir, TAttr* a, TSocket* y);
  void CheckLinks();

  TDeclaration& d_;
  int32_t version_;
  std::vector<TTypeRefs> refs_;  // by IDT - 1
  // Holds just the sockets with at least one nonzero number. The key is the socket's address, so
  // sockets must not be replaced between reading and CheckLinks.
  std::unordered_map<const TSocket*, TStoredLinks> links_;
  // Slots being repaired, so that a damaged image with circular inheritance cannot recurse forever.
  std::set<std::tuple<const void*, int32_t, int32_t>> repairing_;
};

// The order of the steps matters. Types come first so that UIDs can be resolved, then parents,
// then slots; repair needs the parents, binding needs the repaired slots, and the final check
// needs the marks that binding leaves.
void TImageReader::Run() {
  ReadRoot();
  const int32_t n = k_.ChildCount(kRootTypes);
  refs_.reserve(static_cast<size_t>(n));
  for (int32_t u = 1; u <= n; ++u) ReadType(u);
  // A second pass, because a type may name a parent that stands later in the image.
  for (int32_t u = 1; u <= n; ++u) {
    TKeeperChild item(k_, kRootTypes, u);
    ReadParents(d_.Types->ByID(u));
  }
  // Attribute, key and socket types are looked up by UID as well, so this too waits until the
  // whole type table exists.
  for (int32_t u = 1; u <= n; ++u) {
    TKeeperChild item(k_, kRootTypes, u);
    TType* t = d_.Types->ByID(u);
    ReadResources(t);
    ReadAttrs(t);
  }
  // Set once the last entity has been read, so the maximum is taken over the finished tables and
  // not over a part of them.
  d_.SetUIDCounter(d_.MaxUID());
  // Attributes go before sockets: RepairSocket reaches the parent's socket through the parent's
  // attribute slot, which must be filled by then.
  RepairAttrs();
  RepairResources();
  RepairSockets();
  ReportUnfilled();
  Bind();
  CheckLinks();
}

void TImageReader::ReadRoot() {
  // The sole root value read here without a fallback; the others may be absent and then become
  // empty or zero.
  d_.MetaUID = Str(kRootMetaUID);
  const std::string ext = StrOr(kRootExtension);
  if (!ext.empty()) d_.SetExtension(HexToCell(ext));
  d_.TaskUID = StrOr(kRootTaskUID);
  d_.ConstructorLevel = IntOr(kRootConstructorLevel, 0);
  d_.MetaNumber = IntOr(kRootMetaNumber, 0);
  d_.LastChange = StrOr(kRootLastChange);
}

void TImageReader::ReadType(int32_t u) {
  TKeeperChild item(k_, kRootTypes, u);
  auto t = std::make_unique<TType>();
  // The GUID is optional, while the UID, name, kind and the other plain reads below are taken as
  // present.
  if (k_.HasValue(kTypeGUID)) t->GUID = Str(kTypeGUID);
  t->UID = static_cast<uint32_t>(Int(kTypeUID));
  t->Name = Str(kTypeName);
  t->Kind = static_cast<uint8_t>(Int(kTypeKind));
  t->Exactness = static_cast<int16_t>(Int(kTypeExactness));
  t->PriorAnc = Int(kTypePriorAnc);
  t->Revision = static_cast<uint32_t>(Int(kTypeRevision));
  t->Deleted = Bool(kTypeDeleted);
  const std::string icon = Str(kTypeIcon);
  if (!icon.empty()) t->SetIcon(HexToCell(icon));
  // Numbers are parked here, since the attributes and resources they refer to have not been read
  // yet.
  TTypeRefs refs;
  refs.NameAttr = IntOr(kTypeNameAttr, 0);
  refs.PrimaryAttr = IntOr(kTypePrimaryAttr, 0);
  refs.FormCreate = IntOr(kTypeFormCreate, 0);
  refs.FormModify = IntOr(kTypeFormModify, 0);
  refs.FormList = IntOr(kTypeFormList, 0);
  refs.FormSelect = IntOr(kTypeFormSelect, 0);
  t->IOMask = Str(kTypeIOMask);
  t->Task = Str(kTypeTask);
  // The table takes the type before registering it: from here on the declaration owns it.
  d_.Types->Add(t.release());
  // Pushed once per type in the order of the table, so that Bind can find the entry of type u at
  // index u - 1.
  refs_.push_back(refs);
}

void TImageReader::ReadParents(TType* t) {
  const int32_t n = k_.ChildCount(kTypeParents);
  for (int32_t j = 1; j <= n; ++j) {
    TKeeperChild parent(k_, kTypeParents, j);
    // The stored order of parents is kept. It matters, because the repair steps take the first
    // parent that fits.
    t->Ancestors.Add(TypeOfUID(static_cast<uint32_t>(Int(1))));
  }
}

void TImageReader::ReadResources(TType* t) {
  const int32_t n = k_.ChildCount(kTypeResources);
  for (int32_t f = 1; f <= n; ++f) {
    TKeeperChild item(k_, kTypeResources, f);
    const auto state = static_cast<uint8_t>(Int(1));
    std::unique_ptr<TResource> r;
    // Inherited slots and holes carry nothing but their state. They are still added below with a
    // null resource, so that later slots keep their numbers; RepairResources fills the inherited
    // ones.
    if (state != rrsInherited && state != rrsHole) {
      r = std::make_unique<TResource>();
      r->UID = static_cast<uint32_t>(IntOr(2, 0));
      r->Deleted = BoolOr(3, false);
      r->Name = StrOr(4);
      r->Code2 = static_cast<uint8_t>(IntOr(5, 0));
      r->Code1 = static_cast<uint8_t>(IntOr(6, 0));
      r->Value = IntOr(7, 0);
    }
    t->Resources->AddSlot(state, r.release());
  }
}

// Each item becomes one slot, empty or not, so the item number and the attribute number stay
// equal. Links between sockets are stored by these numbers.
void TImageReader::ReadAttrs(TType* t) {
  const int32_t n = k_.ChildCount(kTypeAttrs);
  for (int32_t j = 1; j <= n; ++j) {
    TKeeperChild item(k_, kTypeAttrs, j);
    ReadAttr(t);
  }
}

void TImageReader::ReadAttr(TType* t) {
  uint8_t state = 0;
  int32_t source = 0;
  std::unique_ptr<TAttr> a = version_ >= 2 ? ReadAttrV2(state, source) : ReadAttrV01(state, source);
  // The raw pointer is taken before release hands the attribute to the table, as the sockets are
  // still to be added to it.
  TAttr* attr = a.get();
  t->Attrs->AddSlot(state, a.release(), source);
  // Inherited slots and holes have no sockets of their own in the image.
  if (attr == nullptr) return;
  const int32_t n = k_.ChildCount(kAttrSockets);
  for (int32_t s = 1; s <= n; ++s) {
    TKeeperChild item(k_, kAttrSockets, s);
    ReadSocket(t, attr);
  }
}

// Reads a small slot block, then one fixed block with the numeric fields, then the texts,
// functionals and type lists as separate items. Offsets must match WriteAttr.
std::unique_ptr<TAttr> TImageReader::ReadAttrV2(uint8_t& state, int32_t& source) {
  uint8_t slot[kAttrSlotBlockSize] = {};
  k_.ReadBytes(kAttrSlotBlock, slot, kAttrSlotBlockSize);
  state = slot[0];
  source = GetLE16(slot + 1);
  // The second block is not written for these states, so reading stops here.
  if (state == amrsInherited || state == amrsHole) return nullptr;

  uint8_t b[kAttrBlockSize] = {};
  k_.ReadBytes(kAttrBlock, b, kAttrBlockSize);
  auto a = std::make_unique<TAttr>();
  const uint16_t flags = GetLE16(b);
  a->Deleted = (flags & kAttrDeletedBit) != 0;
  a->IsHidden = (flags & kAttrHiddenBit) != 0;
  // Deleted and IsHidden live in their own fields, so their bits are taken out. Stored flags 0x51
  // (bits 0, 4 and 6) give Deleted and IsHidden true and Flags 1.
  a->Flags = static_cast<uint16_t>(flags & ~(kAttrDeletedBit | kAttrHiddenBit));
  a->UID = GetLE32(b + 2);
  a->Physic = b[6];
  a->AType = TypeOfUID(GetLE32(b + 7));
  a->Exactness = static_cast<int16_t>(GetLE16(b + 11));
  a->ElementCount = GetLE16(b + 13);
  a->KeyType = TypeOfUID(GetLE32(b + 15));
  a->KeyComplex = b[19];
  a->KeyEtn = static_cast<int16_t>(GetLE16(b + 20));
  a->X1 = static_cast<int64_t>(GetLE64(b + 22));
  a->Revision = GetLE32(b + 30);
  a->DelTrigger = b[34];
  a->RstrDelTrgr = b[35];
  a->RstrLackTrgr = b[36];
  a->Store = b[37];
  a->EVisibility = b[38];
  a->Name = StrOr(kAttrName);
  a->IOMask = StrOr(kAttrIOMask);
  a->ElementNames.SetText(StrOr(kAttrElementNames));
  a->GUID = StrOr(kAttrGUID).substr(0, kMaxAttrGUID);
  a->AuxText = StrOr(kAttrAuxText);
  // The last number is the functional's role: 1 for init, 2 for calc, 3 for limit. Socket
  // functionals use role 0 and are told apart by their kind.
  a->SetInitFunc(ReadFunc(kAttrInitFunc, kAttrInitFunc + 1, fkIncoming, 1, a.get()));
  a->SetCalcFunc(ReadFunc(kAttrCalcFunc, kAttrCalcFunc + 1, fkIncoming, 2, a.get()));
  a->SetLimitFunc(ReadFunc(kAttrLimitFunc, kAttrLimitFunc + 1, fkIncoming, 3, a.get()));
  ReadTypeList(kAttrLegal, a->VTL_LEGAL);
  ReadTypeList(kAttrTaboo, a->VTL_TABOO);
  return a;
}

// Versions 0 and 1 store each field as a value of its own, and the flags one by one as booleans.
// The result is the same TAttr as from ReadAttrV2, so the later steps need not know the version.
std::unique_ptr<TAttr> TImageReader::ReadAttrV01(uint8_t& state, int32_t& source) {
  state = static_cast<uint8_t>(Int(1));
  source = Int(2);
  if (state == amrsInherited || state == amrsHole) return nullptr;

  auto a = std::make_unique<TAttr>();
  a->UID = static_cast<uint32_t>(Int(3));
  a->Name = Str(4);
  a->Physic = static_cast<uint8_t>(Int(5));
  a->AType = TypeOfUID(static_cast<uint32_t>(Int(6)));
  a->Exactness = static_cast<int16_t>(Int(7));
  a->SetFlag(kAttrIsDynamic, Bool(8));
  a->SetFlag(kAttrIsAutoFill, Bool(9));
  a->SetFlag(kAttrIsLateFill, Bool(10));
  a->ElementCount = Int(17);
  a->ElementNames.SetText(Str(18));
  a->KeyType = TypeOfUID(static_cast<uint32_t>(Int(19)));
  a->KeyComplex = static_cast<uint8_t>(Int(20));
  a->KeyEtn = static_cast<int16_t>(Int(21));
  a->SetFlag(kAttrKeyUnique, Bool(22));
  a->AuxText = Str(23);
  a->X1 = Int64(24);
  a->Revision = static_cast<uint32_t>(Int(25));
  a->Deleted = Bool(26);
  a->DelTrigger = static_cast<uint8_t>(Int(27));
  a->RstrDelTrgr = static_cast<uint8_t>(Int(28));
  a->RstrLackTrgr = static_cast<uint8_t>(Int(29));
  a->IOMask = Str(30);
  // Values 31 to 35 may be absent in these images and then become zero, false or empty.
  a->Store = static_cast<uint8_t>(IntOr(31, 0));
  a->EVisibility = static_cast<uint8_t>(IntOr(32, 0));
  a->SetFlag(kAttrIsObjHEntry, BoolOr(33, false));
  a->IsHidden = BoolOr(34, false);
  a->GUID = StrOr(35).substr(0, kMaxAttrGUID);
  // As in version 2, the group number is the value number plus one: 11 and 12, 13 and 14, 15 and
  // 16.
  a->SetInitFunc(ReadFunc(11, 12, fkIncoming, 1, a.get()));
  a->SetCalcFunc(ReadFunc(13, 14, fkIncoming, 2, a.get()));
  a->SetLimitFunc(ReadFunc(15, 16, fkIncoming, 3, a.get()));
  ReadTypeList(kAttrLegal, a->VTL_LEGAL);
  ReadTypeList(kAttrTaboo, a->VTL_TABOO);
  return a;
}

void TImageReader::ReadTypeList(int32_t group, TTypeList& list) {
  const int32_t n = k_.ChildCount(group);
  for (int32_t i = 1; i <= n; ++i) {
    TKeeperChild item(k_, group, i);
    list.Add(TypeOfUID(static_cast<uint32_t>(Int(1))));
  }
}

void TImageReader::ReadSocket(TType* t, TAttr* a) {
  uint8_t state = 0;
  uint8_t mark = 0;
  std::unique_ptr<TSocket> s = version_ >= 2 ? ReadSocketV2(t, a, state, mark) : ReadSocketV01(t, a, state, mark);
  // The slot is added even when the socket is null, because the mark belongs to the slot and link
  // numbers count empty slots as well.
  const int32_t ids = a->Sockets->AddSlot(state, s.release());
  a->Sockets->SetMarks(ids, mark);
}

void TImageReader::KeepLinks(TSocket* s, const int32_t (&nums)[8]) {
  bool any = false;
  for (int32_t n : nums) any = any || n != 0;
  if (!any) return;
  // The entry is created just for sockets that have a link. For the rest Num answers 0, which
  // means the same as a stored zero.
  TStoredLinks& l = links_[s];
  std::memcpy(l.Num, nums, sizeof l.Num);
}

// Reads the slot block, then, for a live socket of its own, the main block and the two
// functionals. Offsets must match WriteSocket.
std::unique_ptr<TSocket> TImageReader::ReadSocketV2(const TType* t, const TAttr* a, uint8_t& state, uint8_t& mark) {
  uint8_t slot[kSocketSlotBlockSize] = {};
  k_.ReadBytes(kSocketSlotBlock, slot, kSocketSlotBlockSize);
  state = slot[0];
  mark = slot[1];
  if (state == srsInherited || state == srsHole) return nullptr;
  auto s = std::make_unique<TSocket>();
  const uint16_t flags = GetLE16(slot + 2);
  s->Deleted = (flags & kSocketDeletedBit) != 0;
  s->SockFlags = static_cast<uint16_t>(flags & ~kSocketDeletedBit);
  s->UID = GetLE32(slot + 4);
  // A deleted socket has no second block, so its flags and UID are what remains of it.
  if (s->Deleted) return s;

  uint8_t b[kSocketBlockSize] = {};
  k_.ReadBytes(kSocketBlock, b, kSocketBlockSize);
  s->Kind = b[0];
  s->Element = GetLE16(b + 1);
  s->Vector = b[19];
  s->Code2 = b[20];
  s->Code1 = GetLE16(b + 21);
  s->Code3 = b[23];
  s->Revision = GetLE32(b + 28);
  // Links and the socket type are taken up only when both the type and the attribute are live, so
  // sockets of deleted owners never reach the binding or the link check with numbers.
  if (!t->Deleted && !a->Deleted) {
    int32_t nums[8];
    // Eight 16-bit numbers at offsets 3 to 18: field 0 at 3, field 7 at 17. Vector follows at 19.
    for (int i = 0; i < 8; ++i) nums[i] = GetLE16(b + 3 + 2 * i);
    KeepLinks(s.get(), nums);
    s->SocketType = TypeOfUID(GetLE32(b + 24));
  }
  // The functional takes the owning attribute as a mutable pointer, while this method otherwise
  // only reads it.
  TAttr* owner = const_cast<TAttr*>(a);
  s->SetOutFunc(ReadFunc(kSocketOutFunc, kSocketOutFunc + 1, fkOutgoing, 0, owner));
  s->SetSrcFunc(ReadFunc(kSocketSrcFunc, kSocketSrcFunc + 1, fkSource, 0, owner));
  return s;
}

std::unique_ptr<TSocket> TImageReader::ReadSocketV01(const TType* t, const TAttr* a, uint8_t& state, uint8_t& mark) {
  state = static_cast<uint8_t>(Int(1));
  // These images hold the mark as a boolean, so it can only become 0 or 1; version 2 keeps a whole
  // byte.
  mark = Bool(2) ? 1 : 0;
  if (state == srsInherited || state == srsHole) return nullptr;
  auto s = std::make_unique<TSocket>();
  s->Deleted = Bool(28);
  s->UID = static_cast<uint32_t>(IntOr(3, 0));
  // Deleted is read ahead of the other fields because the plain reads below are made for live
  // sockets only.
  if (s->Deleted) return s;

  s->Kind = static_cast<uint8_t>(Int(4));
  s->Element = Int(5);
  s->SetFlag(0, Bool(6));
  s->SetFlag(1, Bool(7));
  s->SetFlag(3, Bool(14));
  s->SetFlag(4, Bool(15));
  s->Vector = static_cast<uint8_t>(Int(16));
  s->SetFlag(2, Bool(17));
  s->Code2 = static_cast<uint8_t>(Int(18));
  s->Code1 = Int(19);
  s->SetFlag(5, Bool(20));
  s->Code3 = static_cast<uint8_t>(Int(25));
  s->Revision = static_cast<uint32_t>(Int(27));
  s->SetFlag(7, Bool(29));
  if (!t->Deleted && !a->Deleted) {
    s->SocketType = TypeOfUID(static_cast<uint32_t>(Int(26)));
    // Listed in the order of the enum, not of the value numbers: the second context pair comes
    // from values 30 and 31. An absent number becomes 0, no link.
    const int32_t nums[8] = {IntOr(8, 0),  IntOr(9, 0),  IntOr(10, 0), IntOr(11, 0),
                             IntOr(12, 0), IntOr(13, 0), IntOr(30, 0), IntOr(31, 0)};
    KeepLinks(s.get(), nums);
  }
  TAttr* owner = const_cast<TAttr*>(a);
  s->SetOutFunc(ReadFunc(21, 22, fkOutgoing, 0, owner));
  s->SetSrcFunc(ReadFunc(23, 24, fkSource, 0, owner));
  return s;
}

std::unique_ptr<TFunctional> TImageReader::ReadFunc(int32_t value, int32_t group, uint8_t kind, uint8_t role,
                                                    TAttr* owner) {
  std::string name = FuncClassNameOfText(StrOr(value));
  // No name means no functional at this position; the setters are given null.
  if (name.empty()) return nullptr;
  // Images may still carry the former class name, so it is mapped before the lookup.
  if (name == kRenamedFuncClass) name = kRenamedFuncClassTo;
  std::unique_ptr<TFunctional> f = FuncManager().CreateFuncByName(kind, name, role, owner);
  if (!f) {
    KeeperLog().WriteFmt("Функционал [%s] для атрибута [%s] не найден.", StrOr(value), owner->FullName());
    // An unknown class does not stop the load. The placeholder keeps the name and the property
    // texts, and WriteFunc writes them out again, so saving does not lose them.
    f = FuncManager().CreatePlaceholderFunc(name, owner, role, kind);
  }
  auto* fx = dynamic_cast<TFuncEx*>(f.get());
  // A placeholder: made for an unknown name, or standing in at a position whose class is not built.
  TFuncEx* placeholder = fx != nullptr && fx->IsPlaceholder() ? fx : nullptr;
  const int32_t n = k_.ChildCount(group);
  for (int32_t i = 1; i <= n; ++i) {
    TKeeperChild item(k_, group, i);
    const std::string text = StrOr(1);
    if (placeholder != nullptr) {
      // Every item keeps its line, empty ones included, so the texts keep their property numbers.
      if (i > 1) placeholder->StoredPropTexts += kLineBreak;
      // Items are joined into one text: "a", "" and "b" become "a\r\n\r\nb", which SplitLines
      // takes apart into the same three items on writing.
      placeholder->StoredPropTexts += text;
    } else if (!text.empty() && fx != nullptr && i <= fx->PropertyCount()) {
      // A real functional takes the text by property number. Items beyond its property count are
      // skipped, and an empty text leaves the property as the constructor set it.
      fx->SetPropertyText(i, text);
    }
  }
  return f;
}

// --- repair of inherited slots ---

bool TImageReader::RepairAttr(TType* t, int32_t ida) {
  TAttrs& attrs = *t->Attrs;
  // Slots that are not inherited or are already filled need no work; the result still tells
  // whether there is an attribute.
  if (attrs.StateOf(ida) != amrsInherited || attrs.ByID(ida) != nullptr) return attrs.ByID(ida) != nullptr;
  // The number 1 keeps attribute slots apart from resource slots, which use 2 with the same type
  // and may have the same slot number.
  const auto key = std::make_tuple(static_cast<const void*>(t), 1, ida);
  // Already on the current path upwards, so the inheritance is circular; giving up here ends the
  // recursion.
  if (!repairing_.insert(key).second) return false;
  // The parent recorded for the slot is preferred. Failing that, the next matching parent is asked
  // for, and last of all the parents are searched without regard to deletion.
  TType* p = t->AttrSourceParent(ida);
  if (p == nullptr) t->NextParentMatching(p, ida);
  // A deleted type keeps its slots, and a type deleted below it still takes its attributes there.
  for (int32_t i = 1; i <= t->Ancestors.Count() && p == nullptr; ++i) {
    TType* any = t->Ancestors.Items(i);
    if (any != nullptr && any->Attrs->InRange(ida) && !any->Attrs->IsHole(ida)) p = any;
  }
  if (p != nullptr) {
    // The parent may itself be waiting for its attribute, so it is filled first. The repair thus
    // works down from the nearest ancestor that has one, whatever the order of the types in the
    // table.
    if (p->Attrs->StateOf(ida) == amrsInherited && p->Attrs->ByID(ida) == nullptr) RepairAttr(p, ida);
    if (TAttr* a = p->Attrs->ByID(ida)) attrs.Put(ida, a);
  }
  // Removed on the way out, so the set describes the current path only and another heir can still
  // pass through this slot.
  repairing_.erase(key);
  return attrs.ByID(ida) != nullptr;
}

void TImageReader::RepairAttrs() {
  for (int32_t u = 1; u <= d_.Types->Count(); ++u) {
    TType* t = d_.Types->ByID(u);
    // The result is not needed: a slot that stays empty is logged by ReportUnfilled and the load
    // goes on, unlike a resource without an ancestor.
    for (int32_t ida = 1; ida <= t->Attrs->Count(); ++ida) RepairAttr(t, ida);
  }
}

// The slot must be inherited and empty; both callers have tested that. Returns true once a parent
// settles the slot, which can also be a parent whose slot is not inherited but holds no resource.
bool TImageReader::RepairResource(TType* t, int32_t idf) {
  TResources& res = *t->Resources;
  const auto key = std::make_tuple(static_cast<const void*>(t), 2, idf);
  if (!repairing_.insert(key).second) return false;
  bool done = false;
  for (int32_t i = 1; i <= t->Ancestors.Count() && !done; ++i) {
    TType* p = t->Ancestors.Items(i);
    if (p == nullptr || !p->Resources->InRange(idf)) continue;
    // Tested in this order so that the recursion runs only for a parent slot that is inherited and
    // still empty.
    const bool usable = p->Resources->StateOf(idf) != rrsInherited || p->Resources->ByID(idf) != nullptr ||
                        RepairResource(p, idf);
    if (usable) {
      if (TResource* r = p->Resources->ByID(idf)) res.Put(idf, r);
      done = true;
    }
  }
  repairing_.erase(key);
  return done;
}

void TImageReader::RepairResources() {
  for (int32_t u = 1; u <= d_.Types->Count(); ++u) {
    TType* t = d_.Types->ByID(u);
    for (int32_t idf = 1; idf <= t->Resources->Count(); ++idf) {
      if (t->Resources->StateOf(idf) != rrsInherited || t->Resources->ByID(idf) != nullptr) continue;
      // Raised when no parent can settle the slot, which ends the load at the first such resource.
      if (!RepairResource(t, idf)) RaiseError("предок ресурса не найден");
    }
  }
}

namespace {

// The first direct parent whose attribute IDA (no hole) has socket slot IDS (no hole).
TType* NextParentWithSocket(const TType* t, int32_t ida, int32_t ids) {
  for (int32_t i = 1; i <= t->Ancestors.Count(); ++i) {
    TType* p = t->Ancestors.Items(i);
    if (p == nullptr || !p->Attrs->InRange(ida) || p->Attrs->IsHole(ida)) continue;
    // May be null when the attribute could not be repaired; such a parent is passed over.
    const TAttr* pa = p->Attrs->ByID(ida);
    if (pa != nullptr && pa->Sockets->InRange(ids) && pa->Sockets->StateOf(ids) != srsHole) return p;
  }
  return nullptr;
}

bool OwnAttrSlot(const TType* t, int32_t ida) {
  // Used to handle an attribute once, at the type that has it in a slot of its own, and not again
  // at each heir that refers to it.
  const uint8_t state = t->Attrs->StateOf(ida);
  return state != amrsInherited && state != amrsHole;
}

}  // namespace

void TImageReader::RepairSocket(TType* t, int32_t ida, int32_t ids) {
  TAttr* a = t->Attrs->ByID(ida);
  // The recursion arrives here with a parent type, so the attribute and the range are tested again
  // for that type.
  if (a == nullptr || !a->Sockets->InRange(ids)) return;
  TSockets& sockets = *a->Sockets;
  if (sockets.StateOf(ids) != srsInherited || sockets.ByID(ids) != nullptr) return;
  const auto key = std::make_tuple(static_cast<const void*>(a), ida, ids);
  if (!repairing_.insert(key).second) return;
  if (TType* p = NextParentWithSocket(t, ida, ids)) {
    TAttr* pa = p->Attrs->ByID(ida);
    if (pa->Sockets->StateOf(ids) == srsInherited && pa->Sockets->ByID(ids) == nullptr) RepairSocket(p, ida, ids);
    // Heir and parent then refer to the socket through their own slots. If the parent has none,
    // the slot stays empty and ReportUnfilled logs it.
    if (TSocket* s = pa->Sockets->ByID(ids)) sockets.Put(ids, s);
  }
  repairing_.erase(key);
}

void TImageReader::RepairSockets() {
  for (int32_t u = 1; u <= d_.Types->Count(); ++u) {
    TType* t = d_.Types->ByID(u);
    // Sockets of deleted types are neither repaired nor reported; their attributes are.
    if (t->Deleted) continue;
    for (int32_t ida = 1; ida <= t->Attrs->Count(); ++ida) {
      TAttr* a = t->Attrs->ByID(ida);
      if (!OwnAttrSlot(t, ida) || a == nullptr) continue;
      for (int32_t ids = 1; ids <= a->Sockets->Count(); ++ids) RepairSocket(t, ida, ids);
    }
  }
}

// Only logs what the repair left empty; nothing is changed and the load continues.
void TImageReader::ReportUnfilled() {
  for (int32_t u = 1; u <= d_.Types->Count(); ++u) {
    TType* t = d_.Types->ByID(u);
    for (int32_t ida = 1; ida <= t->Attrs->Count(); ++ida) {
      if (t->Attrs->StateOf(ida) == amrsInherited && t->Attrs->ByID(ida) == nullptr)
        KeeperLog().Write("незаполненный унаследованный атрибут");
    }
    if (t->Deleted) continue;
    for (int32_t ida = 1; ida <= t->Attrs->Count(); ++ida) {
      TAttr* a = t->Attrs->ByID(ida);
      if (!OwnAttrSlot(t, ida) || a == nullptr) continue;
      for (int32_t ids = 1; ids <= a->Sockets->Count(); ++ids) {
        if (a->Sockets->StateOf(ids) == srsInherited && a->Sockets->ByID(ids) == nullptr)
          KeeperLog().Write("незаполненный унаследованный сокет ... " +
                            Format("type=%s attr=%s socket=%d", t->Name, a->Name, ids));
      }
    }
  }
}

// --- binding ---

int32_t TImageReader::Num(const TSocket* s, int field) const {
  // No entry means that the socket was stored without links, so 0 serves for both cases.
  const auto it = links_.find(s);
  return it == links_.end() ? 0 : it->second.Num[field];
}

// Sets both halves of one link and marks them as bound together, so the attribute and socket of a
// pair cannot be reported separately after this call.
void TImageReader::SetLink(TSocket* s, int dir, TAttr* a, TSocket* y) {
  switch (dir) {
    case kDirGet:
      s->GetA = a;
      s->GetS = y;
      break;
    case kDirSet:
      s->SetA = a;
      s->SetS = y;
      break;
    case kDirCtx:
      s->GetCtxA = a;
      s->GetCtxS = y;
      break;
    default:
      s->GetCtxA2 = a;
      s->GetCtxS2 = y;
      break;
  }
  const auto it = links_.find(s);
  // Direction 1 marks fields 2 and 3. Sockets without an entry had no stored numbers and need no
  // mark.
  if (it != links_.end()) it->second.Bound[2 * dir] = it->second.Bound[2 * dir + 1] = true;
}

// Follows one chain of stored numbers from socket s and sets the pointers in both directions.
// Chain 0 starts at the Get pair, 1 and 2 at the context pairs; after the first step they all go
// on along Get. With stored numbers 5 and 2 the first target is slot 2 of attribute 5 in type t.
void TImageReader::BindChain(TType* t, TAttr* a, TSocket* s, int chain) {
  const int dir = chain == 0 ? kDirGet : chain == 1 ? kDirCtx : kDirCtx2;
  const int32_t first_a = Num(s, 2 * dir);
  if (first_a == 0) return;
  TSocket* prev = s;
  TAttr* prev_a = a;
  TType* l = t;
  TAttr* x = AttrOfType(l, first_a);
  TSocket* y = SocketOfAttr(x, Num(s, 2 * dir + 1));
  std::unordered_set<const TSocket*> visited;  // a circular chain ends where it closes
  for (int step = 0; y != nullptr && visited.insert(y).second; ++step) {
    // The first link of a context chain goes into the context pair of s. Otherwise the link to y
    // belongs in the Get pair of the socket before it.
    if (step == 0 && chain != 0)
      SetLink(s, dir, x, y);
    else if (prev != nullptr)
      SetLink(prev, kDirGet, x, y);
    // The way back: the target's Set pair names the socket the chain came from, or nothing if the
    // previous step found no counterpart.
    SetLink(y, kDirSet, prev_a, prev_a != nullptr ? prev : nullptr);
    TType* l2 = nullptr;
    TAttr* x2 = nullptr;
    TSocket* y2 = nullptr;
    TAttr* x3 = nullptr;
    TSocket* y3 = nullptr;
    if (Num(y, kGetA) != 0) {
      // The next numbers count within another type: the socket's own type if it has one, else the
      // type of the attribute it sits in.
      l2 = y->SocketType != nullptr ? y->SocketType : x->AType;
      x2 = AttrOfType(l2, Num(y, kGetA));
      y2 = SocketOfAttr(x2, Num(y, kGetS));
      // If the next socket stores a Set pair, that names its counterpart in the same type l2. The
      // counterpart is linked back to prev and becomes the source socket for the next step.
      if (y2 != nullptr && Num(y2, kSetA) != 0) {
        x3 = AttrOfType(l2, Num(y2, kSetA));
        y3 = SocketOfAttr(x3, Num(y2, kSetS));
        if (y3 != nullptr) SetLink(y3, kDirSet, prev_a, prev_a != nullptr ? prev : nullptr);
      }
      SetLink(y, kDirGet, x2, y2);
    }
    // Move on by one: the counterpart becomes the previous socket, and y2 the one to be linked.
    // Without stored Get numbers y2 is null and the loop ends.
    prev = y3;
    prev_a = x3;
    l = l2;
    x = x2;
    y = y2;
  }
}

void TImageReader::BindContext(TType* t, TAttr* a, TSocket* s) {
  if (Num(s, kGetCtxS) == 0) return;
  TAttr* x = AttrOfType(t, Num(s, kGetCtxA));
  TSocket* y = SocketOfAttr(x, Num(s, kGetCtxS));
  // A target that is not there leaves the stored numbers unbound, so the check reports them.
  if (y == nullptr) return;
  SetLink(s, kDirCtx, x, y);
  // The target points back at s, so the pair can be followed from either end.
  SetLink(y, kDirSet, a, s);
}

void TImageReader::Bind() {
  for (int32_t u = 1; u <= d_.Types->Count(); ++u) {
    TType* t = d_.Types->ByID(u);
    const TTypeRefs& r = refs_[static_cast<size_t>(u - 1)];
    // Resolved for types first, by number within the type, since inherited slots have been filled
    // by the repair.
    t->NameAttr = AttrOfType(t, r.NameAttr);
    t->PrimaryAttr = AttrOfType(t, r.PrimaryAttr);
    // A number outside the resource table, such as the default 0 for an absent value, has to give
    // null rather than reach ByID; InRange decides that.
    auto res = [t](int32_t idf) { return t->Resources->InRange(idf) ? t->Resources->ByID(idf) : nullptr; };
    t->FormCreate = res(r.FormCreate);
    t->FormModify = res(r.FormModify);
    t->FormList = res(r.FormList);
    t->FormSelect = res(r.FormSelect);
  }
  for (int32_t u = 1; u <= d_.Types->Count(); ++u) {
    TType* t = d_.Types->ByID(u);
    for (int32_t ida = 1; ida <= t->Attrs->Count(); ++ida) {
      TAttr* a = t->Attrs->ByID(ida);
      if (!OwnAttrSlot(t, ida) || a == nullptr) continue;
      for (int32_t ids = 1; ids <= a->Sockets->Count(); ++ids) {
        const uint8_t state = a->Sockets->StateOf(ids);
        TSocket* s = a->Sockets->ByID(ids);
        // Inherited slots are skipped because the socket behind them is bound where it is owned.
        // Deleted sockets were read without links.
        if (state == srsInherited || state == srsHole || s == nullptr || s->Deleted) continue;
        if (s->Kind == skMain) {
          // Only a main socket with vector svIn starts a Get chain; context chains start from svIn
          // and svOut alike. Links of other sockets are set as those chains pass through them.
          if (s->Vector == svIn) BindChain(t, a, s, 0);
          if (s->Vector == svIn || s->Vector == svOut) {
            BindChain(t, a, s, 1);
            BindChain(t, a, s, 2);
          }
        } else if (s->Kind == skTrpGet || s->Kind == skTrpSet) {
          // These kinds have just the single context link, with no chain behind it.
          BindContext(t, a, s);
        }
      }
    }
  }
}

void TImageReader::CheckLinks() {
  // The switch is read at the first finding: a clean image needs no configuration.
  int clear_state = -1;
  auto clear_on = [&clear_state] {
    // -1 stands for not asked yet, so the setting is read at most once per load and stays the same
    // for all findings.
    if (clear_state < 0) clear_state = QXGlobalInfo().ClearSocketErrors() ? 1 : 0;
    return clear_state == 1;
  };
  // Counts link fields, not sockets: one pair left unbound adds 2.
  int32_t count = 0;
  for (TType* t = nullptr; d_.NextType(t);) {
    for (TAttr* a = nullptr; t->NextAttr(a);) {
      for (TSocket* s = nullptr; a->NextSocket(s, 0);) {
        const auto it = links_.find(s);
        if (it == links_.end()) continue;
        const TStoredLinks& l = it->second;
        for (int f = 0; f < 8; ++f) {
          // A stored number without a bound mark means that no chain or context step reached this
          // link.
          if (l.Num[f] == 0 || l.Bound[f]) continue;
          std::string text =
              Format("%s.%s ids=%d kind=%s %s", t->Name, a->Name, s->IDS, SocketKindName(s->Kind), kLinkLabels[f]);
          if (s->Kind == skMain) text += "  " + SocketVectorName(s->Vector);
          text = Format("%s  PtrVal = %d", text, l.Num[f]);
          if (clear_on()) {
            // Changes the declaration in memory only. The image follows at the next save, where
            // WriteSocket stores nothing but the slot block for a deleted socket; the message
            // below tells the user so.
            s->Deleted = true;
            KeeperLog().WriteFmt("Несвязанный сокет удаляется: %s.%s.%d", t->Name, a->FullName(), s->IDS);
          } else {
            KeeperLog().Write("Найден несвязанный указатель ... " + text);
          }
          ++count;
        }
      }
    }
  }
  if (count == 0) return;
  std::string message = "Внимание, при загрузке метаданных обнаружены ошибки.";
  if (clear_on()) {
    message += kLineBreak;
    message += "Несвязанные сокеты были удалены. (N=" + IntToStr(count) + ")";
    message += kLineBreak;
    message += "Исправления вступят в силу после первой модификации метаданных.";
  }
  // One box for the whole load, after the details have gone to the log.
  ShowMessageBox(message, "", 0);
}

// --- writing ---

class TImageWriter {
public:
  TImageWriter(TCustomIndexKeeper& k, const TDeclaration& d, const std::atomic<bool>& cancel)
      : k_(k), d_(d), cancel_(cancel) {}

  // False when the save was cancelled.
  bool Run();

private:
  // False means cancelled, and callers pass it straight up so that the walk ends.
  bool WriteType(const TType* t);
  bool WriteAttr(const TType* t, int32_t ida);
  void WriteSocket(const TType* t, const TAttr* a, int32_t ids);
  void WriteFunc(int32_t value, int32_t group, const TFunctional* f);
  void WriteTypeList(int32_t group, const TTypeList& list);
  // An empty text is left out of the image, so the value must be read with StrOr.
  void SetText(int32_t i, const std::string& text) {
    if (!text.empty()) k_.SetValue(i, TKeeperVariant(text));
  }

  TCustomIndexKeeper& k_;
  const TDeclaration& d_;
  // A reference, not a copy, so that a request made during the save is seen.
  const std::atomic<bool>& cancel_;
};

// The version is not written here; Save has to store it and set the keeper's mode before this
// runs.
bool TImageWriter::Run() {
  k_.SetValue(kRootMetaUID, TKeeperVariant(d_.MetaUID));
  k_.SetValue(kRootExtension, TKeeperVariant(ExtensionHex(d_.Extension())));
  k_.SetValue(kRootTaskUID, TKeeperVariant(d_.TaskUID));
  k_.SetValue(kRootConstructorLevel, TKeeperVariant(d_.ConstructorLevel));
  k_.SetValue(kRootMetaNumber, TKeeperVariant(d_.MetaNumber));
  k_.SetValue(kRootLastChange, TKeeperVariant(d_.LastChange));
  for (int32_t u = 1; u <= d_.Types->Count(); ++u) {
    TKeeperChild item(k_, kRootTypes, u);
    if (!WriteType(d_.Types->ByID(u))) return false;
  }
  return true;
}

bool TImageWriter::WriteType(const TType* t) {
  k_.SetValue(kTypeUID, TKeeperVariant(t->UID));
  k_.SetValue(kTypeGUID, TKeeperVariant(t->GUID));
  k_.SetValue(kTypeName, TKeeperVariant(t->Name));
  k_.SetValue(kTypeKind, TKeeperVariant::Byte(t->Kind));
  k_.SetValue(kTypeRevision, TKeeperVariant(t->Revision));
  k_.SetValue(kTypeDeleted, TKeeperVariant(t->Deleted));
  k_.SetValue(kTypeIcon, TKeeperVariant(t->Icon() != nullptr ? CellToHex(t->Icon()) : std::string()));
  // References within a type are stored by entity number and become pointers again in Bind;
  // parents and attribute types go by UID instead.
  k_.SetValue(kTypeNameAttr, TKeeperVariant(DeclEntityID(t->NameAttr)));
  k_.SetValue(kTypePrimaryAttr, TKeeperVariant(DeclEntityID(t->PrimaryAttr)));
  k_.SetValue(kTypeFormCreate, TKeeperVariant(DeclEntityID(t->FormCreate)));
  k_.SetValue(kTypeFormModify, TKeeperVariant(DeclEntityID(t->FormModify)));
  k_.SetValue(kTypeFormList, TKeeperVariant(DeclEntityID(t->FormList)));
  k_.SetValue(kTypeFormSelect, TKeeperVariant(DeclEntityID(t->FormSelect)));
  k_.SetValue(kTypeIOMask, TKeeperVariant(t->IOMask));
  k_.SetValue(kTypeTask, TKeeperVariant(t->Task));
  for (int32_t j = 1; j <= t->Ancestors.Count(); ++j) {
    TKeeperChild parent(k_, kTypeParents, j);
    k_.SetValue(1, TKeeperVariant(EntityUID(t->Ancestors.Items(j))));
  }
  k_.SetValue(kTypePriorAnc, TKeeperVariant(t->PriorAnc));
  k_.SetValue(kTypeExactness, TKeeperVariant::Smallint(t->Exactness));
  for (int32_t f = 1; f <= t->Resources->Count(); ++f) {
    // Opened for holes and inherited slots too, so that the item number stays the slot number on
    // reading.
    TKeeperChild item(k_, kTypeResources, f);
    const uint8_t state = t->Resources->StateOf(f);
    k_.SetValue(1, TKeeperVariant(static_cast<int32_t>(state)));
    const TResource* r = t->Resources->ByID(f);
    if (state == rrsInherited || state == rrsHole || r == nullptr) continue;
    k_.SetValue(2, TKeeperVariant(r->UID));
    k_.SetValue(3, TKeeperVariant(r->Deleted));
    k_.SetValue(4, TKeeperVariant(r->Name));
    k_.SetValue(5, TKeeperVariant::Byte(r->Code2));
    k_.SetValue(6, TKeeperVariant::Byte(r->Code1));
    k_.SetValue(7, TKeeperVariant(r->Value));
  }
  for (int32_t ida = 1; ida <= t->Attrs->Count(); ++ida) {
    // Tested before each attribute, and again before each socket, so a cancelled save stops soon
    // even inside a large type. Relaxed order is enough, because no other data is handed over with
    // the flag.
    if (cancel_.load(std::memory_order_relaxed)) return false;
    TKeeperChild item(k_, kTypeAttrs, ida);
    if (!WriteAttr(t, ida)) return false;
  }
  return true;
}

bool TImageWriter::WriteAttr(const TType* t, int32_t ida) {
  const uint8_t state = t->Attrs->StateOf(ida);
  uint8_t slot[kAttrSlotBlockSize];
  slot[0] = state;
  PutLE16(slot + 1, static_cast<uint16_t>(t->Attrs->SourceIDT(ida)));
  k_.WriteBytes(kAttrSlotBlock, slot, kAttrSlotBlockSize);
  const TAttr* a = t->Attrs->ByID(ida);
  // The slot block alone describes such a slot; ReadAttrV2 stops at the same point.
  if (state == amrsInherited || state == amrsHole || a == nullptr) return true;

  uint8_t b[kAttrBlockSize] = {};
  // The two bits come from the booleans, not from whatever Flags holds there. Flags 1 with Deleted
  // set gives 1 + 16 = 17.
  uint16_t flags = static_cast<uint16_t>(a->Flags & ~(kAttrDeletedBit | kAttrHiddenBit));
  if (a->Deleted) flags |= kAttrDeletedBit;
  if (a->IsHidden) flags |= kAttrHiddenBit;
  PutLE16(b, flags);
  PutLE32(b + 2, a->UID);
  b[6] = a->Physic;
  PutLE32(b + 7, EntityUID(a->AType));
  PutLE16(b + 11, static_cast<uint16_t>(a->Exactness));
  // Two bytes in the block, so counts from 0 to 65535 come back unchanged.
  PutLE16(b + 13, static_cast<uint16_t>(a->ElementCount));
  PutLE32(b + 15, EntityUID(a->KeyType));
  b[19] = a->KeyComplex;
  PutLE16(b + 20, static_cast<uint16_t>(a->KeyEtn));
  PutLE64(b + 22, static_cast<uint64_t>(a->X1));
  PutLE32(b + 30, a->Revision);
  b[34] = a->DelTrigger;
  b[35] = a->RstrDelTrgr;
  b[36] = a->RstrLackTrgr;
  b[37] = a->Store;
  b[38] = a->EVisibility;
  k_.WriteBytes(kAttrBlock, b, kAttrBlockSize);
  SetText(kAttrName, a->Name);
  SetText(kAttrIOMask, a->IOMask);
  if (a->ElementNames.Count() > 0) SetText(kAttrElementNames, a->ElementNames.Text());
  SetText(kAttrGUID, a->GUID);
  SetText(kAttrAuxText, a->AuxText);
  WriteFunc(kAttrInitFunc, kAttrInitFunc + 1, a->InitFunc());
  WriteFunc(kAttrCalcFunc, kAttrCalcFunc + 1, a->CalcFunc());
  WriteFunc(kAttrLimitFunc, kAttrLimitFunc + 1, a->LimitFunc());
  WriteTypeList(kAttrLegal, a->VTL_LEGAL);
  WriteTypeList(kAttrTaboo, a->VTL_TABOO);
  for (int32_t ids = 1; ids <= a->Sockets->Count(); ++ids) {
    if (cancel_.load(std::memory_order_relaxed)) return false;
    TKeeperChild item(k_, kAttrSockets, ids);
    WriteSocket(t, a, ids);
  }
  return true;
}

void TImageWriter::WriteSocket(const TType* t, const TAttr* a, int32_t ids) {
  const uint8_t state = a->Sockets->StateOf(ids);
  const TSocket* s = a->Sockets->ByID(ids);
  // The slot has a socket of its own. For an inherited socket only state and mark are written, as
  // its content is stored with its owner.
  const bool own = state != srsInherited && state != srsHole && s != nullptr;
  uint8_t slot[kSocketSlotBlockSize] = {};
  slot[0] = state;
  slot[1] = a->Sockets->MarksOf(ids);
  if (own) {
    uint16_t flags = static_cast<uint16_t>(s->SockFlags & ~kSocketDeletedBit);
    if (s->Deleted) flags |= kSocketDeletedBit;
    PutLE16(slot + 2, flags);
    // The UID stands in the slot block so that it survives for deleted sockets, which get no
    // second block.
    PutLE32(slot + 4, s->UID);
  }
  k_.WriteBytes(kSocketSlotBlock, slot, kSocketSlotBlockSize);
  if (!own || s->Deleted) return;

  uint8_t b[kSocketBlockSize] = {};
  b[0] = s->Kind;
  PutLE16(b + 1, static_cast<uint16_t>(s->Element));
  // For deleted owners the eight numbers stay zero from the initializer, in step with the reader,
  // which does not take links from them.
  if (!t->Deleted && !a->Deleted) {
    const TDeclEntity* links[8] = {s->GetA, s->GetS, s->SetA, s->SetS, s->GetCtxA, s->GetCtxS, s->GetCtxA2, s->GetCtxS2};
    // The array above follows the stored order: i = 2 is SetA and goes to offset 3 + 4 = 7.
    for (int i = 0; i < 8; ++i) PutLE16(b + 3 + 2 * i, IDOf16(links[i]));
  }
  b[19] = s->Vector;
  b[20] = s->Code2;
  PutLE16(b + 21, static_cast<uint16_t>(s->Code1));
  b[23] = s->Code3;
  PutLE32(b + 24, EntityUID(s->SocketType));
  PutLE32(b + 28, s->Revision);
  k_.WriteBytes(kSocketBlock, b, kSocketBlockSize);
  WriteFunc(kSocketOutFunc, kSocketOutFunc + 1, s->OutFunc());
  WriteFunc(kSocketSrcFunc, kSocketSrcFunc + 1, s->SrcFunc());
}

void TImageWriter::WriteFunc(int32_t value, int32_t group, const TFunctional* f) {
  if (f == nullptr) return;
  const auto* fx = dynamic_cast<const TFuncEx*>(f);
  // The placeholder's own class says nothing about the stored functional, so the kept name and
  // texts are written in its place.
  if (fx != nullptr && fx->IsPlaceholder()) {
    k_.SetValue(value, TKeeperVariant(FuncClassNameText(fx->StoredClassName)));
    const std::vector<std::string> lines = SplitLines(fx->StoredPropTexts);
    for (size_t i = 0; i < lines.size(); ++i) {
      // Opened for empty lines as well, so that later texts keep their property numbers.
      TKeeperChild item(k_, group, static_cast<int32_t>(i + 1));
      SetText(1, lines[i]);
    }
    return;
  }
  k_.SetValue(value, TKeeperVariant(FuncClassNameText(ClassTypeOf(f)->ClassName())));
  // Other functionals have no properties to store; the class name is enough to create them again.
  if (fx == nullptr) return;
  for (int32_t i = 1; i <= fx->PropertyCount(); ++i) {
    const TAtomValue* p = fx->GetProperty(i);
    const std::string text = p != nullptr ? p->GetText() : std::string();
    // The item number is the property number, not a running count, so a skipped property does not
    // shift the ones after it.
    if (text.empty()) continue;
    TKeeperChild item(k_, group, i);
    SetText(1, text);
  }
}

void TImageWriter::WriteTypeList(int32_t group, const TTypeList& list) {
  for (int32_t i = 1; i <= list.Count(); ++i) {
    TKeeperChild item(k_, group, i);
    k_.SetValue(1, TKeeperVariant(EntityUID(list.Items(i))));
  }
}

// Load and Save both work on the one global declaration and raise an error when there is none.
TDeclaration& GlobalDeclaration() {
  TDeclaration* d = MDecl();
  if (d == nullptr) RaiseAlgorithmError("assigned(MDecl)");
  return *d;
}

}  // namespace

// --- TomDeclarationKeeper ---

void TomDeclarationKeeper::ReadVersion(TCustomIndexKeeper& keeper) {
  // Must come before other values are read or written, because it also sets the keeper's mode: 0
  // for version 0, 1 for anything above.
  Version = keeper.GetValue(kRootVersion).AsInteger();
  keeper.SetMode(Version >= 1 ? 1 : 0);
}

// Fetches the identifier alone, without loading the image or touching Version.
void TomDeclarationKeeper::ImageMetaUID(TCustomIndexKeeper& keeper, std::string& text) {
  text = keeper.GetValue(kRootMetaUID).AsString();
}

void TomDeclarationKeeper::Load(TCustomIndexKeeper& keeper) {
  TDeclaration& d = GlobalDeclaration();
  // An empty keeper is not an error; the declaration and Version stay as they are.
  if (keeper.GroupCount() == 0) return;
  ReadVersion(keeper);
  // A newer image would be misread field by field.
  if (Version < 0 || Version > kDeclImageVersion)
    RaiseErrorFmt("Неподдерживаемая версия образа метаданных: %d", Version);
  TImageReader(keeper, d, Version).Run();
}

void TomDeclarationKeeper::Save(TCustomIndexKeeper& keeper) {
  const TDeclaration& d = GlobalDeclaration();
  // Stored first and then read back, so that Version and the keeper's mode are set in the same way
  // as on loading before the writer adds anything.
  keeper.SetValue(kRootVersion, TKeeperVariant::Byte(static_cast<uint8_t>(kDeclImageVersion)));
  ReadVersion(keeper);
  // If Cancel is set on the way, the writer stops where it is and the keeper holds only part of
  // the image.
  TImageWriter(keeper, d, Cancel).Run();
}

// One shared instance, built at the first call, so Version and Cancel are common to all callers.
TomDeclarationKeeper& DeclarationKeeper() {
  static TomDeclarationKeeper keeper;
  return keeper;
}

}  // namespace qx
