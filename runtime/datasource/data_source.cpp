/*
 * Keeps the settings of a data source in one distributed record and connects sources to each other
 * by links, whose fields are entries of the slave's record. Setters write to the record, and
 * BindTransport pairs it by name with the record of the peer in the same slot. Fields arriving
 * there pass CheckArrivingField and act through FieldChanged or the link's FieldReceived. A group
 * numbers sources by slot and a directory by index; a static link stores the index, from which its
 * slot is looked up. When the current object changes, NotifySlaves renews the key of each slave
 * link before telling its slave, so a new current object must be stored before that call.
 */
#include "runtime/datasource/data_source.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "foundation/cells/errors.h"
#include "foundation/components/class_list.h"
#include "foundation/components/component_saver.h"
#include "foundation/files/syslog.h"
#include "metaedit/persist/addr_convert.h"
#include "metaedit/persist/attr_paths.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "model/om/om_vars.h"
#include "model/values/session_context.h"
#include "platform/format.h"

namespace qx {

namespace {

// These names are shared by the saving and the loading methods below. Renaming one means that bags
// saved earlier no longer yield that value when loaded.
constexpr char kVarsValue[] = "Vars";
constexpr char kDirectoryIndexValue[] = "DirectoryIndex";
constexpr char kAttrOptionsValue[] = "AttrOptions";
constexpr char kClassAddrValue[] = "ClassAddr";
constexpr char kMasterRefAddrValue[] = "MasterRefAddr";
constexpr char kSlaveRefAddrValue[] = "SlaveRefAddr";

// The thread's session context is put back on every way out of a slave's notification.
class TThreadContextKeeper {
public:
  TThreadContextKeeper() : saved_(ThreadContext()) {}
  ~TThreadContextKeeper() { SetThreadContext(saved_); }
  TThreadContextKeeper(const TThreadContextKeeper&) = delete;
  TThreadContextKeeper& operator=(const TThreadContextKeeper&) = delete;

private:
  TSessionContext* saved_;
};

// The dynamic cast turns an address of another kind into nil, so the getters built on this give
// nil for an empty field and for a mismatched one alike.
template <class T>
const T* AddrAs(TObjAddrMaker& maker, int32_t field) {
  return dynamic_cast<const T*>(maker.GetAddr(field));
}

// An invalid address and a program without an object model both give nil, so callers treat "no
// class" and "no model yet" the same way.
TOMType* TypeOfAddr(const TOMTypeAddr* addr) {
  if (!IsValidAddr(addr) || OMGlobal() == nullptr) return nullptr;
  return OMGlobal()->TypeByAddr(*addr);
}

TOMAttr* AttrOfAddr(const TOMAttrAddr* addr) {
  if (!IsValidAddr(addr) || OMGlobal() == nullptr) return nullptr;
  return OMGlobal()->AttrByAddr(*addr);
}

// One type is the other or descends from it.
bool TypesOfRelated(const TOMType* a, const TOMType* b) {
  return a != nullptr && b != nullptr && TypesRelated(a->Decl, b->Decl);
}

// A value cell of the address into the bag under name; nothing (and an older entry removed) for nil.
void WriteAddrValue(TObjMaker& bag, std::string_view name, const TCustomValue* addr) {
  if (addr == nullptr) {
    TComponentSaver::RemoveNamedValue(bag, name);
  } else {
    TComponentSaver::WriteNamedValue(bag, name, TCustomValue::ToCell(addr).release());
  }
}

// What a field of the settings record (or, under field 5, of a link's record) must hold.
enum class TFieldKind { None, Str, Bool, Int, TypeAddr, AttrAddr, Blob };

// dsfLinks and dsfFilters fall to None on purpose of the route check: they may arrive only entry
// by entry, through the longer routes in CheckArrivingField. A new settings field needs a case
// here, or its arrival is refused as damage.
TFieldKind SettingsFieldKind(int32_t field) {
  switch (field) {
    case dsfName: return TFieldKind::Str;
    case dsfClassAddr: return TFieldKind::TypeAddr;
    case dsfIsList: case dsfClosing: case dsfUserFilterUsed: case dsfDependModify: case dsfForceMasterModifyApply:
    case dsfInverted:
      return TFieldKind::Bool;
    case dsfPageSize: case dsfActiveMasterLink: case dsfActualClassId: return TFieldKind::Int;
    case dsfSortingAttr: return TFieldKind::AttrAddr;
    case dsfUserFilter: case dsfAttrOptions: case dsfSortingProps: return TFieldKind::Blob;
    default: return TFieldKind::None;
  }
}

TFieldKind LinkFieldKind(int32_t field) {
  switch (field) {
    case lfMasterRefAddr: case lfSlaveRefAddr: return TFieldKind::AttrAddr;
    case lfBlocked: case lfOwner: return TFieldKind::Bool;
    case lfMasterSlot: case lfDynamicLevel: return TFieldKind::Int;
    default: return TFieldKind::None;
  }
}

// Raises (through the record) unless the cell is what the field holds; a cleared field always fits.
void CheckFieldCell(const TDistributedMaker& record, TFieldKind kind, const PCell cell) {
  // This comes before the test for nil, so even clearing an unknown field is refused.
  if (kind == TFieldKind::None) record.RaiseDamaged("поле вне записи источника");
  if (cell == nullptr) return;
  const uint8_t type = CellType(cell);
  if ((kind == TFieldKind::Str && type != ctStr) || (kind == TFieldKind::Bool && type != ctBool) ||
      (kind == TFieldKind::Int && type != ctInt))
    record.RaiseDamaged("поле другого типа");
  // The converted values are thrown away; the conversions run only because they raise on malformed
  // content. Catching here turns such an error into the record's own damage report, so a bad cell
  // fails at arrival and not later in a getter.
  try {
    if (kind == TFieldKind::TypeAddr) ValueFromCellAs<TOMTypeAddr>(cell);
    if (kind == TFieldKind::AttrAddr) ValueFromCellAs<TOMAttrAddr>(cell);
    if (kind == TFieldKind::Blob) ObjValidate(cell);
  } catch (const Exception& e) {
    record.RaiseDamaged(e.what());
  }
}

// The slave side of a link reads the master's key along the link's own reference: a relation of
// kind 8 addressed at element 0.
const TOMAttrAddr* KeyedSlaveRef(const TDSLink& link) {
  const TOMAttrAddr* slave_ref = link.SlaveRefAddr();
  if (slave_ref == nullptr || slave_ref->Elem != 0) return nullptr;
  TOMAttr* ref_attr = AttrOfAddr(slave_ref);
  return ref_attr != nullptr && ref_attr->RelKind() == rkTransfer ? slave_ref : nullptr;
}

// 0 (none) up to kMaxDSIndex.
void CheckDSIndex(int32_t index) {
  if (index < 0 || index > kMaxDSIndex) RaiseErrorFmt("Индекс источника данных %d вне допустимых пределов", index);
}

}  // namespace

const TSysLog& DataSourceLog() {
  static const TSysLog log("SC_DataSource");
  return log;
}

// --- TDSArray, TDSDirectory ---

TDSArray::~TDSArray() { items_.Clear(); }

// Indexes are 1-based and anything outside the array gives nil instead of an error. With 3 slots,
// index 3 reads item 2 of the list, while 0 and 4 give nil; BindMasterFromSlot relies on this for
// a link whose slot is 0.
TCustomDataSource* TDSArray::Source(int32_t index) const {
  if (index < 1 || index > Count()) return nullptr;
  return ItemAs<TCustomDataSource>(items_.Get(index - 1));
}

// The first hole is reused before the array grows. For slots A, nil, C the place found is 1 and
// the result 2; for three occupied slots the result is 4. The limit kMaxDSIndex is not looked at
// here, Put does that.
int32_t TDSArray::FirstFree() const {
  const int place = items_.IndexOf(nullptr);
  return place >= 0 ? place + 1 : Count() + 1;
}

// Two checks are needed because CheckDSIndex accepts 0, which means "none" elsewhere but is no
// place in the array. OnChange runs after the item is stored, so its handler sees the new content,
// and an error it raises leaves the slot already changed.
void TDSArray::Put(int32_t index, TCustomDataSource* source) {
  if (index < 1) RaiseListIndexError(index - 1);
  CheckDSIndex(index);
  items_.PutAt(index - 1, source);
  if (OnChange) OnChange(this);
}

// Sources outlive the directory, so each one registered here forgets it; otherwise its destructor
// would call Unregister on a freed object. Ownership is switched off before Clear so that emptying
// the list does not free the sources.
TDSDirectory::~TDSDirectory() {
  for (int32_t i = 1; i <= Count(); ++i)
    if (TCustomDataSource* source = Source(i)) source->directory_ = nullptr;
  items_.OwnKind = okNone;
  items_.Clear();
}

// Without descendants the addresses must be equal. With it the requested type is the one asked
// ISA, so a source matches when its own class is the requested class or an ancestor of it. The
// lowest matching index wins, and sources without a valid class are passed over.
TCustomDataSource* TDSDirectory::FindByClass(const TOMTypeAddr& type_addr, bool descendants) const {
  TOMType* type = descendants ? TypeOfAddr(&type_addr) : nullptr;
  for (int32_t i = 1; i <= Count(); ++i) {
    TCustomDataSource* source = Source(i);
    if (source == nullptr || !IsValidAddr(source->ClassAddr())) continue;
    if (!descendants) {
      if (CustomValuesEqual(source->ClassAddr(), &type_addr)) return source;
      continue;
    }
    TOMType* own = TypeOfAddr(source->ClassAddr());
    if (type != nullptr && own != nullptr && type->Decl->ISA(own->Decl)) return source;
  }
  return nullptr;
}

// --- link lists ---

TDSMasterLinkList::~TDSMasterLinkList() {
  while (Count() > 0) Delete(Count() - 1);
}

// Emptying the list here, and not leaving it to the base destructor, matters: once this destructor
// has finished, virtual calls no longer reach the Notify of this class, and the links would keep a
// pointer to the dead master.
TDSSlaveLinkList::~TDSSlaveLinkList() {
  // Each link loses its master; its slave hears of it.
  while (Count() > 0) Delete(Count() - 1);
}

// Handles links deleted from the list from the master's side. The master_ field is cleared
// directly because SetMaster would try to take the link out of the very list that is being
// changed. SetMaster does its own bookkeeping around Extract.
void TDSSlaveLinkList::Notify(void* item, TListNotification action) {
  TObjList::Notify(item, action);
  if (action != lnDeleted || item == nullptr) return;
  TDSLink* link = ItemAs<TDSLink>(item);
  link->master_ = nullptr;
  if (link->Slave() != nullptr) link->Slave()->LinkMasterAssigned(link);
}

// Either end of a link counts as a match. In a source's own master list the slave end of the links
// is that source itself, so asking for the owner finds the first link; ask for the source at the
// far end.
int TDSLinkList::IndexOfSource(const TCustomDataSource* source) const {
  for (int i = 0; i < Count(); ++i) {
    const TDSLink* link = Link(i);
    if (link->Master() == source || link->Slave() == source) return i;
  }
  return -1;
}

// --- TDSLink ---

TDSLink::TDSLink() : maker_(std::make_unique<TDistributedMaker>()) {
  maker_->OnFieldChanged = [this](const PRoute route) { FieldReceived(route); };
}

// The master goes first, while slave_ is still set, so that the slave is told through
// LinkMasterAssigned that the link has no master any more. In the opposite order nobody would be
// told.
TDSLink::~TDSLink() {
  SetMaster(nullptr);
  SetSlave(nullptr);
}

// Only these three values are stored by name. The slot number is absent, as it belongs to a
// running group: a loaded link finds its master again through StaticMasterIndex. The two reference
// addresses are written separately by SaveToBag.
void TDSLink::DeclareProperties(TPropertyDeclarer<TDSLink>& d) {
  d.Integer("StaticMasterIndex", &TDSLink::StaticMasterIndex, &TDSLink::SetStaticMasterIndex, 0);
  d.Boolean("Blocked", &TDSLink::Blocked, &TDSLink::SetBlocked, false);
  d.Boolean("Owner", &TDSLink::Owner, &TDSLink::SetOwner, false);
}

// The slave is told last, when master_ and the slave lists of both the old and the new master
// already agree, because its handler may look at any of them. Assigning the same master again
// tells nobody.
void TDSLink::SetMaster(TCustomDataSource* master) {
  if (master_ == master) return;
  if (master_ != nullptr) master_->slave_links_.Extract(this);
  master_ = master;
  if (master != nullptr) master->slave_links_.Add(this);
  if (slave_ != nullptr) slave_->LinkMasterAssigned(this);
}

// The link's fields live in the slave's record, so changing the slave drops them: Clear runs while
// the maker is still attached and empties the entry in the old slave's record. The reference
// addresses and the slot must be set after the slave, not before.
void TDSLink::SetSlave(TCustomDataSource* slave) {
  if (slave_ == slave) return;
  if (slave_ != nullptr) {
    maker_->Clear();
    slave_->master_links_.Extract(this);
  }
  slave_ = slave;
  if (slave == nullptr) return;
  slave->master_links_.Add(this);
  TDistributedMaker& record = slave->Maker();
  // While this level is open, the record works inside dsfLinks, so NextFreeIndex counts link
  // entries and Attach places the link's maker at that entry.
  TMakerLevel links(record, dsfLinks);
  const int32_t entry = record.NextFreeIndex();
  maker_->Attach(&record, entry, 0);
  // The entry counts as taken from now on; the peer learns of it with the first real field.
  maker_->TObjMaker::PutCell(lfMasterRefAddr, nullptr);
}

void TDSLink::SetStaticMasterIndex(uint32_t index) {
  if (static_master_index_ == index) return;
  static_master_index_ = index;
  ResolveStatic();
}

const TOMAttrAddr* TDSLink::MasterRefAddr() const { return AddrAs<TOMAttrAddr>(*maker_, lfMasterRefAddr); }

void TDSLink::SetMasterRefAddr(const TOMAttrAddr* addr) { maker_->PutAddr(lfMasterRefAddr, addr); }

const TOMAttrAddr* TDSLink::SlaveRefAddr() const { return AddrAs<TOMAttrAddr>(*maker_, lfSlaveRefAddr); }

void TDSLink::SetSlaveRefAddr(const TOMAttrAddr* addr) { maker_->PutAddr(lfSlaveRefAddr, addr); }

// The slot number is what travels in the record. This side binds at once, and a side that receives
// the field does the same from FieldReceived, each looking the number up in its own group, so no
// pointer ever has to be passed between them.
void TDSLink::SetMasterSlot(int32_t slot) {
  if (MasterSlot() == slot) return;
  maker_->PutInt(lfMasterSlot, slot);
  BindMasterFromSlot();
}

// A slave outside a group, slot 0 and a free slot all lead to a nil master. The link then stays in
// the slave's list, merely unbound.
void TDSLink::BindMasterFromSlot() {
  const int32_t slot = MasterSlot();
  TDSGroup* group = slave_ != nullptr ? slave_->Group() : nullptr;
  SetMaster(group != nullptr ? group->Source(slot) : nullptr);
}

void TDSLink::FieldReceived(const PRoute route) {
  if (RouteLen(route) >= 1 && route[0] == lfMasterSlot) BindMasterFromSlot();
}

// Translates the lasting directory index into the slot of the present session. If the slave, its
// directory or the master is not there yet, the slot stays as it is and RefreshStatic can try
// again. The INT32_MAX test is needed because Source takes a signed index: 2147483648 would become
// negative in the cast.
void TDSLink::ResolveStatic() {
  if (static_master_index_ == 0 || slave_ == nullptr || slave_->Directory() == nullptr) return;
  if (static_master_index_ > static_cast<uint32_t>(INT32_MAX)) return;
  TCustomDataSource* master = slave_->Directory()->Source(static_cast<int32_t>(static_master_index_));
  if (master != nullptr) SetMasterSlot(master->SlotIndex());
}

// Only a link still at slot 0 is resolved, so calling this repeatedly does not disturb links that
// already have their master.
void TDSLink::RefreshStatic() {
  if (static_master_index_ != 0 && MasterSlot() == 0) ResolveStatic();
}

bool TDSLink::IsSameClassLink() const {
  if (master_ == nullptr || slave_ == nullptr) return false;
  return TypesOfRelated(TypeOfAddr(master_->ClassAddr()), TypeOfAddr(slave_->ClassAddr()));
}

bool TDSLink::IsBackwardMasterRef() const {
  TOMAttr* attr = AttrOfAddr(MasterRefAddr());
  return attr != nullptr && attr->IsBackward();
}

// The kinds are joined in a fixed order: a dynamic, owning, unblocked link gives "динамическая,
// владеющая, активная". A static, blocked link without ownership gives an empty text.
std::string TDSLink::KindsText() const {
  std::string text;
  auto add = [&text](const char* kind) {
    if (!text.empty()) text += ", ";
    text += kind;
  };
  if (!IsStatic()) add("динамическая");
  if (Owner()) add("владеющая");
  if (!Blocked()) add("активная");
  return text;
}

// The key is computed on the first request and afterwards renewed by NotifySlaves. Without a
// master key_valid_ stays false, so a later request tries again. The returned pointer belongs to
// the link and ends when the key is replaced.
const TCustomValue* TDSLink::GetMasterKey() {
  if (!key_valid_) UpdateMasterKey();
  return master_key_.get();
}

// DependModify of the slave decides which of the master's two current addresses is the key. A copy
// is kept, so the key does not depend on the lifetime of the master's address, and it is replaced
// only when the value differs, which keeps pointers from GetMasterKey usable across equal updates.
void TDSLink::UpdateMasterKey() {
  if (master_ == nullptr) return;
  const bool depend = slave_ != nullptr && slave_->DependModify();
  const TOMDObjAddr* current = depend ? master_->CurrentObject() : master_->CurrentObjectAddr();
  if (!CustomValuesEqual(master_key_.get(), current)) master_key_ = TCustomValue::Clone(current);
  key_valid_ = true;
}

void TDSLink::SaveToBag(TObjMaker& bag) const {
  TComponentSaver::SaveTo(*this, bag);
  WriteAddrValue(bag, kMasterRefAddrValue, MasterRefAddr());
  WriteAddrValue(bag, kSlaveRefAddrValue, SlaveRefAddr());
}

// The link needs its slave beforehand, as LoadWithLinks arranges with NewLink: the addresses go to
// the slave's record, and the static index is resolved through the slave's directory.
void TDSLink::LoadFromBag(TObjMaker& bag) {
  TComponentSaver::LoadFrom(*this, bag);
  auto master_ref = ValueFromCellAs<TOMAttrAddr>(TComponentSaver::ReadNamedValue(bag, kMasterRefAddrValue));
  auto slave_ref = ValueFromCellAs<TOMAttrAddr>(TComponentSaver::ReadNamedValue(bag, kSlaveRefAddrValue));
  SetMasterRefAddr(master_ref.get());
  SetSlaveRefAddr(slave_ref.get());
}

// --- TCustomDataSource ---

TCustomDataSource::TCustomDataSource(TComponent* owner)
    : TCoreComponent(owner),
      maker_(std::make_unique<TDistributedMaker>()),
      asc_list_(std::make_unique<TASCList>()),
      attr_options_(std::make_unique<TDSAttrOptions>()) {
  // The record starts with an empty object that the maker owns, so setters can write before any
  // transport exists. Both handlers capture this source; they stay valid because the maker is the
  // source's own member.
  maker_->SetObj(ObjNew(0));
  maker_->OwnsObj = true;
  maker_->OnFieldChanged = [this](const PRoute route) { RecordFieldArrived(route); };
  maker_->OnCheckField = [this](const PRoute route, const PCell cell) { CheckArrivingField(route, cell); };
  vars_ = new TSCVarList(this);
  // The same default, true, is given for this property in DeclareProperties; the two must be
  // changed together.
  SetForceMasterModifyApply(true);
}

// Links go first, while the record, the group and the lists they touch still exist. The directory
// is left next, with its error swallowed because an exception leaving a destructor ends the
// program. The connection is freed before the group is told, so no message can reach a source that
// has already lost its slot. Virtual methods called from here run in this class's version, not in
// a derived one.
TCustomDataSource::~TCustomDataSource() {
  slave_links_.Clear();
  master_links_.Clear();
  asc_list_.reset();
  if (directory_ != nullptr) {
    try {
      Unregister(directory_);
    } catch (const Exception&) {
      // Not registered there (a registration that failed): nothing to undo.
    }
    directory_ = nullptr;
  }
  connection_.reset();
  if (group_ != nullptr) group_->SourceRemoved(this);
}

// The class address is not among these properties, so SaveWithLinks stores it on its own; the
// variables, the directory index and the attribute options go through SaveToMaker.
void TCustomDataSource::DeclareProperties(TPropertyDeclarer<TCustomDataSource>& d) {
  d.String("Name", &TCustomDataSource::Name, &TCustomDataSource::SetName);
  d.Boolean("DeleteProtect", &TCustomDataSource::DeleteProtect, &TCustomDataSource::SetDeleteProtect, false);
  d.Boolean("IsList", &TCustomDataSource::IsList, &TCustomDataSource::SetIsList, false);
  d.Boolean("UserFilterUsed", &TCustomDataSource::UserFilterUsed, &TCustomDataSource::SetUserFilterUsed, false);
  d.Boolean("DependModify", &TCustomDataSource::DependModify, &TCustomDataSource::SetDependModify, false);
  d.Boolean("ForceMasterModifyApply", &TCustomDataSource::ForceMasterModifyApply,
            &TCustomDataSource::SetForceMasterModifyApply, true);
}

void TCustomDataSource::SetName(const std::string& name) { maker_->PutStr(dsfName, name); }

const TOMTypeAddr* TCustomDataSource::ClassAddr() const { return AddrAs<TOMTypeAddr>(*maker_, dsfClassAddr); }

// The object passed in is freed when the setter returns. Callers that need the address afterwards
// must read it back with ClassAddr().
void TCustomDataSource::SetClassAddr(std::unique_ptr<TOMTypeAddr> addr) { maker_->PutAddr(dsfClassAddr, addr.get()); }

const TOMAttrAddr* TCustomDataSource::SortingAttr() const { return AddrAs<TOMAttrAddr>(*maker_, dsfSortingAttr); }

void TCustomDataSource::SetSortingAttr(std::unique_ptr<TOMAttrAddr> addr) {
  maker_->PutAddr(dsfSortingAttr, addr.get());
}

// The record holds a 1-based position in master_links_, with 0 for none. A position beyond the
// list, possible when the number is present before its link, gives nil instead of an error.
TDSLink* TCustomDataSource::ActiveMasterLink() const {
  const int32_t index = maker_->GetInt(dsfActiveMasterLink);
  if (index < 1 || index > master_links_.Count()) return nullptr;
  return master_links_.Link(index - 1);
}

// A link that is not in the list has place -1 and is therefore stored as 0, the same as nil. The
// third link has place 2 and is stored as 3.
void TCustomDataSource::SetActiveMasterLink(TDSLink* link) {
  const int place = link != nullptr ? master_links_.IndexOf(link) : -1;
  maker_->PutInt(dsfActiveMasterLink, place + 1);
}

// Moves the addresses that speak of this source's class over to its present class address. On a
// master link that is the slave reference, on a slave link the master reference, since this source
// stands at the opposite ends. An address for which retargeting gives nothing keeps its old value.
void TCustomDataSource::Rebind() {
  const TOMTypeAddr* class_addr = ClassAddr();
  if (class_addr == nullptr) return;
  // A copy is used because the setters below write to the same record from which class_addr was
  // read.
  const std::unique_ptr<TOMTypeAddr> target = class_addr->Clone();
  auto retarget = [&target](const TOMAttrAddr* addr) -> std::unique_ptr<TOMAttrAddr> {
    return addr != nullptr ? RetargetAttrAddr(*addr, *target) : nullptr;
  };
  for (int i = 0; i < master_links_.Count(); ++i) {
    TDSLink* link = master_links_.Link(i);
    if (auto addr = retarget(link->SlaveRefAddr())) link->SetSlaveRefAddr(addr.get());
  }
  for (int i = 0; i < slave_links_.Count(); ++i) {
    TDSLink* link = slave_links_.Link(i);
    if (auto addr = retarget(link->MasterRefAddr())) link->SetMasterRefAddr(addr.get());
  }
  if (auto addr = retarget(SortingAttr())) SetSortingAttr(std::move(addr));
}

// Attribute options belong to one class, so they are tied to the new class id here, or to 0 when
// there is no valid class. An address with steps is refused because a source shows a class, not
// something reached through it.
void TCustomDataSource::ClassChanged() {
  const TOMTypeAddr* addr = ClassAddr();
  if (addr != nullptr && addr->StepCount() > 0) RaiseError("Недопустим адрес класса с путем");
  attr_options_->SetClass(IsValidAddr(addr) ? addr->IDT : 0);
}

// Reacts to whole settings fields only; changes deeper in the record, such as those inside links,
// have longer routes and are handled by their own makers.
void TCustomDataSource::FieldChanged(const PRoute route) {
  if (RouteLen(route) != 1) return;
  if (route[0] == dsfClassAddr) {
    ClassChanged();
  } else if (route[0] == dsfAttrOptions) {
    const PCell cell = maker_->GetCell(dsfAttrOptions);
    // The options are read into a new object and swapped in at the end, so a damaged cell raises
    // and leaves the old ones in force. A cleared field gives empty options of the same class.
    // Changed is reset because the values came from the record and FlushAttrOptions need not write
    // them back.
    auto options = std::make_unique<TDSAttrOptions>();
    options->SetClass(attr_options_->ClassId());
    if (cell != nullptr) {
      ObjValidate(cell);
      TObjMaker view(cell, false);
      options->LoadFromRecord(view);
    }
    options->Changed = false;
    attr_options_ = std::move(options);
  }
}

void TCustomDataSource::RecordFieldArrived(const PRoute route) { FieldChanged(route); }

// The length of the route decides which table applies. {dsfName} is checked as a settings field,
// {dsfLinks, 3, lfBlocked} as field lfBlocked of the third link, and {dsfFilters, 2} as a blob.
// Any other shape raises, including a whole link entry {dsfLinks, 3}.
void TCustomDataSource::CheckArrivingField(const PRoute route, const PCell cell) const {
  const int len = RouteLen(route);
  if (len == 1) {
    CheckFieldCell(*maker_, SettingsFieldKind(route[0]), cell);
  } else if (len == 3 && route[0] == dsfLinks) {
    CheckFieldCell(*maker_, LinkFieldKind(route[2]), cell);
  } else if (len == 2 && route[0] == dsfFilters) {
    CheckFieldCell(*maker_, TFieldKind::Blob, cell);
  } else {
    maker_->RaiseDamaged("поле вне записи источника");
  }
}

void TCustomDataSource::HandleMessage(int32_t, TObjMaker&, TObjMaker*) {}

// An empty hook, called by NotifySlaves on the slave after the link's key has been renewed.
void TCustomDataSource::MasterObjectChanged(TDSLink*) {}

// An empty hook, called after a link's master changed. Master() may be nil at that moment, when
// the link was unbound or its master is going away.
void TCustomDataSource::LinkMasterAssigned(TDSLink*) {}

// The handlers may delete links, so the loop runs from the end and checks the index again. With 3
// links, if the handler at i = 2 leaves only one, i = 1 is skipped and i = 0 still gets its turn.
// The key is updated before the call so that the handler reads the new one.
void TCustomDataSource::NotifySlaves() {
  for (int i = slave_links_.Count() - 1; i >= 0; --i) {
    if (i >= slave_links_.Count()) continue;  // a handler removed links
    TDSLink* link = slave_links_.Link(i);
    link->UpdateMasterKey();
    TThreadContextKeeper keeper;
    if (link->Slave() != nullptr) link->Slave()->MasterObjectChanged(link);
  }
}

void TCustomDataSource::SaveToMaker(TObjMaker& bag) {
  TObjMaker vars = TObjMaker::CreateNew();
  vars_->SaveToRecord(vars);
  TComponentSaver::WriteNamedValue(bag, kVarsValue, vars.ExtractObj(true));
  TComponentSaver::WriteNamedValue(bag, kDirectoryIndexValue, IntCell(directory_index_));
  TObjMaker options = TObjMaker::CreateNew();
  attr_options_->SaveToRecord(options);
  TComponentSaver::WriteNamedValue(bag, kAttrOptionsValue, options.ExtractObj(true));
}

// A value missing from the bag leaves the current setting untouched. Setting the directory index
// registers the source at once when it has a directory, so loading raises if that index is already
// taken there.
void TCustomDataSource::LoadFromMaker(TObjMaker& bag) {
  if (PCell vars = TComponentSaver::ReadNamedValue(bag, kVarsValue)) {
    ObjValidate(vars);
    TObjMaker view(vars, false);
    vars_->LoadFromRecord(view);
  }
  if (PCell index = TComponentSaver::ReadNamedValue(bag, kDirectoryIndexValue))
    SetDirectoryIndex(CellToInt(index));
  if (PCell options = TComponentSaver::ReadNamedValue(bag, kAttrOptionsValue)) {
    ObjValidate(options);
    TObjMaker view(options, false);
    // Unlike options arriving in the record, loaded ones go through SetAttrOptions, which marks
    // them changed, so the next FlushAttrOptions writes them to the record.
    auto loaded = std::make_unique<TDSAttrOptions>();
    loaded->SetClass(attr_options_->ClassId());
    loaded->LoadFromRecord(view);
    SetAttrOptions(std::move(loaded));
  }
}

// Both halves build mirrored names from class and slot. With own class X, peer class Y and slot 3,
// the record is "XMaker3" and looks for "YMaker3", while the peer does the reverse. The halves
// meet only if they hold the same slot number, so the group and slot must be set before this call.
void TCustomDataSource::BindTransport() {
  TCustomTransport* transport = group_ != nullptr ? group_->Transport() : nullptr;
  const std::string own = ClassName();
  const TClass peer_class = PeerClass();
  const std::string peer = peer_class != nullptr ? ClassNameOf(peer_class) : std::string();
  const int32_t n = slot_index_;
  maker_->SetOwnName(Format("%sMaker%d", own, n));
  maker_->RemoteName = Format("%sMaker%d", peer, n);
  maker_->SetTransport(transport);
  TDistributedMaker& vars = vars_->Maker();
  vars.SetOwnName(Format("%sVars%d", own, n));
  vars.RemoteName = Format("%sVars%d", peer, n);
  vars.SetTransport(transport);
  // The old connection is freed before a new one is made under what may be the same names. Without
  // a transport the source is left with none.
  connection_.reset();
  if (transport != nullptr)
    connection_ = std::make_unique<TTransportConnection>(
        transport, MessageHandler<&TCustomDataSource::HandleMessage>(this), Format("%s%d", peer, n),
        Format("%s%d", own, n));
}

void TCustomDataSource::RefreshLinks() {
  for (int i = 0; i < master_links_.Count(); ++i) master_links_.Link(i)->RefreshStatic();
}

TDSLink* TCustomDataSource::NewLink() {
  auto link = std::make_unique<TDSLink>();
  link->SetSlave(this);
  return link.release();  // MasterLinks owns it
}

// An object that is not a data source is ignored. Links, variables, the directory index and the
// sorting attribute are not copied. The hold spans all the setters, so the record treats them as
// one update.
void TCustomDataSource::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TCustomDataSource*>(source);
  if (other == nullptr) return;
  TUpdateHold hold(*maker_);
  SetName(other->Name());
  SetClassAddr(other->ClassAddr() != nullptr ? other->ClassAddr()->Clone() : nullptr);
  SetDeleteProtect(other->DeleteProtect());
  SetIsList(other->IsList());
  SetUserFilterUsed(other->UserFilterUsed());
  SetDependModify(other->DependModify());
  SetForceMasterModifyApply(other->ForceMasterModifyApply());
  SetAttrOptions(other->AttrOptions().Clone());
}

void TCustomDataSource::GetCaption(std::string& text) const {
  text = Name();
  if (text.empty() && TypeOfAddr(ClassAddr()) != nullptr) GetEntityCaption(ClassAddr(), text);
}

void TCustomDataSource::GetDescription(std::string& text) const {
  text = Format("%s (%s)", Name(), CustomValueText(ClassAddr()));
}

void TCustomDataSource::SetCurrentObject(std::unique_ptr<TOMDObjAddr> addr) {
  // The stored object an address designates is the object of its data address (the root tag and
  // the steps inside the object do not change it); nil, an address without a data address and one
  // of object 0 designate none, so a move between them tells no one.
  auto object_of = [](const TOMDObjAddr* a) -> uint32_t {
    return a != nullptr && a->HeldDataAddr() != nullptr ? a->HeldDataAddr()->ObjectID() : 0;
  };
  const bool changed = object_of(current_object_addr_.get()) != object_of(addr.get());
  // The address is stored before the slaves are told, because UpdateMasterKey reads it back from
  // this source. The comparison had to be made earlier, as the move replaces the old address.
  current_object_addr_ = std::move(addr);
  if (changed) NotifySlaves();
}

PCell TCustomDataSource::GetClassImage() const {
  TOMType* type = TypeOfAddr(ClassAddr());
  return type != nullptr ? type->Decl->Icon() : nullptr;
}

// The actual class id, when set, takes precedence over the class address; 0 means that there is no
// more specific class.
TOMType* TCustomDataSource::GetActualType() const {
  if (OMGlobal() == nullptr) return nullptr;
  const int32_t actual = ActualClassId();
  if (actual != 0) return OMGlobal()->TypeByID(actual);
  return TypeOfAddr(ClassAddr());
}

void TCustomDataSource::Unregister(TDSArray* directory) {
  if (directory_index_ == 0 || directory == nullptr) return;
  // Only its own registration: a source whose registration failed must not clear another's slot.
  if (directory->Source(directory_index_) != this) RaiseError("DS с заданным индексом не зарегистрирован");
  directory->Put(directory_index_, nullptr);
}

// The slot must be empty, so registering the same source twice raises as well. Index 0 means the
// source does not take part in the directory.
void TCustomDataSource::Register(TDSArray* directory) {
  if (directory_index_ == 0 || directory == nullptr) return;
  if (directory->Source(directory_index_) != nullptr) RaiseError("DS с заданным индексом уже зарегистрирован");
  directory->Put(directory_index_, this);
}

void TCustomDataSource::SetDirectory(TDSArray* directory) {
  if (directory_ == directory) return;
  TDSArray* old = directory_;
  directory_ = directory;
  Unregister(old);
  RegisterOrForget();
}

// The range is checked before anything changes. The old slot is then cleared under the old index,
// since Unregister reads directory_index_, and only afterwards is the new index taken. Setting 0
// just leaves the directory.
void TCustomDataSource::SetDirectoryIndex(int32_t index) {
  if (directory_index_ == index) return;
  CheckDSIndex(index);
  Unregister(directory_);
  directory_index_ = index;
  RegisterOrForget();
}

void TCustomDataSource::RegisterOrForget() {
  try {
    Register(directory_);
  } catch (...) {
    // Not in the directory: the source must not keep it, which may go first (its destructor clears
    // only the sources registered in it).
    directory_ = nullptr;
    throw;
  }
}

// An address that resolves to no variable also ends in the source's own list, since the cast of
// nil is nil. Global variables need the session's list, which has to be set beforehand.
TSCVarList& TCustomDataSource::VarListOf(const TOMVarAddr& addr) const {
  if (dynamic_cast<TOMGlobalVar*>(SCVarOf(&addr)) == nullptr) return *vars_;
  if (global_vars_ == nullptr) RaiseError("Глобальные переменные сессии не заданы");
  return *global_vars_;
}

TOMValue* TCustomDataSource::GetVarValue(const TOMVarAddr& addr) { return VarListOf(addr).GetValue(&addr); }

// The value is changed in place, which the list cannot notice by itself, so SetChanged must
// follow.
void TCustomDataSource::SetVarValue(const TOMVarAddr& addr, const TOMValue& value) {
  TSCVarList& list = VarListOf(addr);
  list.GetValue(&addr)->Assign(value);
  list.SetChanged(&addr);
}

// The options collect changes locally and reach the record as one cell. The flag is cleared last,
// so when writing raises, the next flush tries again.
void TCustomDataSource::FlushAttrOptions() {
  if (!attr_options_->Changed) return;
  TObjMaker record = TObjMaker::CreateNew();
  attr_options_->SaveToRecord(record);
  maker_->PutCell(dsfAttrOptions, record.ExtractObj(true));
  attr_options_->Changed = false;
}

// The options must not be nil, as they are dereferenced at once. They count as changed even if
// they equal the old ones.
void TCustomDataSource::SetAttrOptions(std::unique_ptr<TDSAttrOptions> options) {
  attr_options_ = std::move(options);
  attr_options_->Changed = true;
}

bool TCustomDataSource::HasNoStaticMasters() const {
  for (int i = 0; i < master_links_.Count(); ++i)
    if (master_links_.Link(i)->IsStatic()) return false;
  return true;
}

std::unique_ptr<TValueList> TCustomDataSource::GetMasterLinkRefs() const {
  auto refs = std::make_unique<TValueList>();
  for (int i = 0; i < master_links_.Count(); ++i) {
    const TOMAttrAddr* slave_ref = KeyedSlaveRef(*master_links_.Link(i));
    if (slave_ref == nullptr) continue;
    std::unique_ptr<TOMAttrAddr> copy = slave_ref->Clone();
    // The pointer is released only after Add has returned; if Add raises, the copy is still freed
    // here.
    refs->Add(copy.get());
    copy.release();  // the list owns it
  }
  return refs;
}

// Each bit of kinds selects one column kind: 5 is binary 101 and takes kinds 0 and 2. Testing
// against kMaxReadColumnKind first also bounds the shift. Nested columns, columns without a valid
// address and attributes of relation kind 2 are left out. With a link, the path of its keyed
// reference is added, so the rows can be matched with the master's key.
std::unique_ptr<TCQuery> TCustomDataSource::BuildQuery(uint8_t kinds, const TDSLink* link) const {
  auto query = std::make_unique<TCQuery>();
  for (int i = 0; i < asc_list_->Count(); ++i) {
    TAttrSelectionContext* column = asc_list_->Item(i);
    if (column == nullptr || column->NestedAddr() != nullptr) continue;
    if (column->Kind() > kMaxReadColumnKind || (kinds & (1u << column->Kind())) == 0) continue;
    if (!IsValidAddr(column->AttrAddr())) continue;
    TOMAttr* attr = AttrOfAddr(column->AttrAddr());
    if (attr != nullptr && attr->RelKind() == 2) continue;
    auto param = [](const TOMValue* value) {
      return value != nullptr ? TCustomVal::Clone(value->Value()) : nullptr;
    };
    query->AddFunc(*column->GetPath(), column->OutFunc(), param(column->OutFuncFarParam()),
                   param(column->OutFuncNearParam()), column->ParamKey());
  }
  if (const TOMAttrAddr* slave_ref = link != nullptr ? KeyedSlaveRef(*link) : nullptr)
    query->AddKeyPath(*OMAddrToAtomPath(*slave_ref));
  return query;
}

// There are three outcomes. A deleted or unknown attribute is logged and gives nil with no link
// made. Unrelated classes without an attribute are logged too, but the new link is returned
// without a master. Otherwise the link is bound, by directory index if static and by slot if
// dynamic. Callers must check for nil.
TDSLink* TCustomDataSource::AddLink(TCustomDataSource* master, const TOMAttrAddr* ref_addr, bool is_static) {
  if (master == nullptr) RaiseError("MasterDS = nil");
  TOMAttr* ref_attr = ref_addr != nullptr ? AttrOfAddr(ref_addr) : nullptr;
  if (ref_addr != nullptr && (ref_attr == nullptr || ref_attr->IsDeleted())) {
    DataSourceLog().WriteFmt("Попытка построить связь DS по удаленному атрибуту %s", AttrAddrToText(*ref_addr));
    return nullptr;
  }
  TUpdateHold hold(*maker_);
  TDSLink* link = NewLink();
  try {
    if (ref_addr != nullptr) {
      link->SetMasterRefAddr(ref_addr);
      if (ref_attr->IsRelation()) {
        // The slave's side is the opposite attribute of the relation. The element is carried over
        // only for a physical attribute or relation kind 2; in other cases the address keeps its
        // own, and KeyedSlaveRef accepts only element 0.
        if (TOMAttr* opposite = ref_attr->OppositeAttr()) {
          auto slave_ref = opposite->Address()->Clone();
          if (opposite->Decl->PhysicFlag() || opposite->RelKind() == 2) slave_ref->Elem = ref_addr->Elem;
          link->SetSlaveRefAddr(slave_ref.get());
        }
      }
    } else if (!TypesOfRelated(TypeOfAddr(master->ClassAddr()), TypeOfAddr(ClassAddr()))) {
      std::string master_name, slave_name;
      if (TOMType* t = TypeOfAddr(master->ClassAddr())) master_name = t->Decl->Name;
      if (TOMType* t = TypeOfAddr(ClassAddr())) slave_name = t->Decl->Name;
      DataSourceLog().Write("Классы должны быть прямыми потомками: " + master_name + " ... " + slave_name);
      return link;
    }
    // Binding comes after the addresses because it tells the slave through LinkMasterAssigned,
    // whose handler should find the references already in place.
    if (is_static) {
      link->SetStaticMasterIndex(static_cast<uint32_t>(master->DirectoryIndex()));
    } else {
      link->SetMasterSlot(master->SlotIndex());
    }
  } catch (...) {
    // A link that failed halfway is taken out again, so MasterLinks does not keep an incomplete
    // entry.
    master_links_.Remove(link);
    throw;
  }
  return link;
}

void TCustomDataSource::BuildLinksTo(TCustomDataSource* master, const TOMAttrAddr* attr_addr) {
  TOMType* own_type = TypeOfAddr(ClassAddr());
  if (own_type == nullptr || master == nullptr) return;
  TOMType* master_type = TypeOfAddr(master->ClassAddr());
  TUpdateHold hold(*maker_);
  if (attr_addr != nullptr) {
    // No link through the address (an unknown attribute, no relation to the master found) still
    // leaves the links by the source's own relations below.
    if (TOMAttr* attr = AttrOfAddr(attr_addr)) {
      // The given attribute is used as it stands if its value type is related to this source's
      // class. If not, the opposite of this class's own relation to the master takes its place,
      // with the element kept. When no such relation exists, chosen becomes nil and no link is
      // made in this step.
      const TOMAttrAddr* chosen = attr_addr;
      std::unique_ptr<TOMAttrAddr> replacement;
      TType* value_type = attr->Decl->AType;
      if (value_type == nullptr || !TypesRelated(value_type, own_type->Decl)) {
        // The source's own first relation to the master's class, seen from the master's side.
        TOMAttr* back = master_type != nullptr ? own_type->FindLinkAttrTo(master_type) : nullptr;
        TOMAttr* opposite = back != nullptr ? back->OppositeAttr() : nullptr;
        if (opposite != nullptr) {
          replacement = opposite->Address()->Clone();
          replacement->Elem = attr_addr->Elem;
        }
        chosen = replacement.get();
      }
      if (chosen != nullptr) AddLink(master, chosen, false);
    }
  } else if (TypesOfRelated(master_type, own_type)) {
    // For related classes the two sources show the same object, so the new source also takes over
    // the master's own master links. Each copy is one level deeper than its model: level 0 becomes
    // 1. A link is left out when the actual class does not fit the value type of its reference.
    AddLink(master, nullptr, false);
    TOMType* actual = GetActualType();
    for (int i = 0; i < master->MasterLinks().Count(); ++i) {
      TDSLink* copied = master->MasterLinks().Link(i);
      if (copied->Master() == nullptr) continue;
      TOMAttr* ref = AttrOfAddr(copied->MasterRefAddr());
      if (ref != nullptr && ref->Decl->ValueType() != nullptr && actual != nullptr &&
          !actual->Decl->ISA(ref->Decl->ValueType()))
        continue;
      if (TDSLink* copy = AddLink(copied->Master(), copied->MasterRefAddr(), false))
        copy->SetDynamicLevel(copied->DynamicLevel() + 1);
    }
  }
  // Every direct relation of the source's class to another class, by element.
  for (TOMAttr* rel = nullptr; own_type->NextAttr(rel);) {
    // Backward relations, relations without a known type and relations of the class to itself make
    // no automatic link.
    if (!rel->IsDirect() || rel->ValueType == nullptr || rel->ValueType == own_type) continue;
    // A physical attribute is linked element by element: with ElementCount 3 the loop runs over 1,
    // 2 and 3. For other attributes it runs once, with element 0.
    const int32_t last = rel->Decl->PhysicFlag() ? rel->Decl->ElementCount : 0;
    for (int32_t elem = rel->Decl->PhysicFlag() ? 1 : 0; elem <= last; ++elem) {
      // Links made above or on an earlier call are recognised by attribute and element, and only
      // when the address has no further steps. This keeps a second call from adding duplicates.
      bool linked = false;
      for (int i = 0; i < master_links_.Count() && !linked; ++i) {
        const TOMAttrAddr* slave_ref = master_links_.Link(i)->SlaveRefAddr();
        linked = slave_ref != nullptr && slave_ref->IDT == rel->Address()->IDT && slave_ref->IDA == rel->ID() &&
                 slave_ref->StepCount() == 0 && slave_ref->Elem == elem;
      }
      if (linked) continue;
      // The master and, depth first, its masters: the first whose class is exactly the value type.
      // Links may run in a circle: each source is searched once.
      int32_t found_hops = -1;
      TCustomDataSource* found = nullptr;
      std::vector<const TCustomDataSource*> seen;
      std::function<void(TCustomDataSource*, int32_t)> search = [&](TCustomDataSource* s, int32_t hops) {
        if (found != nullptr || s == nullptr || std::find(seen.begin(), seen.end(), s) != seen.end()) return;
        seen.push_back(s);
        if (TypeOfAddr(s->ClassAddr()) == rel->ValueType) {
          found = s;
          found_hops = hops;
          return;
        }
        for (int i = 0; i < s->MasterLinks().Count() && found == nullptr; ++i)
          search(s->MasterLinks().Link(i)->Master(), hops + 1);
      };
      search(master, 0);
      TOMAttr* opposite = found != nullptr ? rel->OppositeAttr() : nullptr;
      if (opposite == nullptr) continue;
      // AddLink expects the reference from the master's side, hence the opposite attribute. It
      // derives the slave reference from it and keeps the element for physical attributes, which
      // is what the test for existing links compares.
      auto ref = opposite->Address()->Clone();
      ref->Elem = elem;
      if (TDSLink* link = AddLink(found, ref.get(), false)) link->SetDynamicLevel(found_hops - 1);
    }
  }
}

// The bag gets two parts: the source under 1 and its links under 2. Dynamic links are left out,
// and the static ones are numbered without gaps: static, dynamic, static are stored as entries 1
// and 2.
void TCustomDataSource::SaveWithLinks(TObjMaker& bag) {
  {
    TMakerLevel entry(bag, 1);
    SaveToMaker(bag);
    TComponentSaver::SaveTo(*this, bag);
    WriteAddrValue(bag, kClassAddrValue, ClassAddr());
  }
  TMakerLevel links(bag, 2);
  int32_t n = 0;
  for (int i = 0; i < master_links_.Count(); ++i) {
    const TDSLink* link = master_links_.Link(i);
    if (!link->IsStatic()) continue;
    TMakerLevel entry(bag, ++n);
    link->SaveToBag(bag);
  }
}

void TCustomDataSource::LoadWithLinks(TObjMaker& bag) {
  TUpdateHold hold(*maker_);
  {
    TMakerLevel entry(bag, 1);
    LoadFromMaker(bag);
    TComponentSaver::LoadFrom(*this, bag);
    SetClassAddr(ValueFromCellAs<TOMTypeAddr>(TComponentSaver::ReadNamedValue(bag, kClassAddrValue)));
  }
  TMakerLevel links(bag, 2);
  for (int32_t i = 1; i <= bag.Count(0); ++i) {
    if (bag.GetCell(i) == nullptr) continue;
    // The link is created first, so that it already has its slave and its place in the record when
    // its values are loaded. Links the source had before stay; the loaded ones are added to them.
    TDSLink* link = NewLink();
    TMakerLevel entry(bag, i);
    link->LoadFromBag(bag);
  }
}

// --- TDSGroup ---

TDSGroup::TDSGroup(TComponent* owner) : TCoreComponent(owner), slots_(std::make_unique<TDSArray>()) {}

// The flag must be set first: sources freed along with the slots call SourceRemoved, which would
// otherwise write to the array while it is being destroyed.
TDSGroup::~TDSGroup() {
  destroying_ = true;
  group_connection_.reset();
  slots_.reset();
}

void TDSGroup::SetTransport(TCustomTransport* transport) {
  transport_ = transport;
  TransportChanged();
}

void TDSGroup::SetGroupConnection(std::unique_ptr<TTransportConnection> connection) {
  group_connection_ = std::move(connection);
}

// Index 0 asks for the first free slot. Until the end the source is held by a unique pointer, so
// an error frees it. SetGroup precedes Put because SourceRemoved finds the slot through the
// source's own number, and BindTransport comes last because its names need that number.
TCustomDataSource* TDSGroup::AddSource(TClass cls, int32_t index) {
  if (index == 0) index = slots_->FirstFree();
  if (index < 0) RaiseListIndexError(index - 1);
  if (slots_->Source(index) != nullptr) RaiseError("Источник данных с заданным индексом уже зарегистрирован");
  std::unique_ptr<TObject> made(cls->Create(nullptr));
  auto* source = dynamic_cast<TCustomDataSource*>(made.get());
  if (source == nullptr) RaiseErrorFmt("Класс %s не является источником данных", ClassNameOf(cls));
  source->SetGroup(this, index);
  // On a failure the source is freed, and its slot cleared by SourceRemoved as it goes.
  slots_->Put(index, source);
  source->BindTransport();
  return static_cast<TCustomDataSource*>(made.release());
}

void TDSGroup::SourceRemoved(TCustomDataSource* source) {
  if (destroying_ || slots_ == nullptr) return;
  const int32_t slot = source->SlotIndex();
  // A source that never reached its slot, or whose slot holds another source, must not clear it.
  if (slots_->Source(slot) != source) return;
  // The caller is usually the source's own destructor. With ownership left on, emptying the slot
  // would free the same source a second time. The old setting is restored on the error path too,
  // since the OnChange handler called by Put may raise.
  const bool owns = slots_->OwnsSources();
  slots_->SetOwnsSources(false);
  try {
    slots_->Put(slot, nullptr);
  } catch (...) {
    slots_->SetOwnsSources(owns);
    throw;
  }
  slots_->SetOwnsSources(owns);
}

namespace {

// Masters before their slaves, the order otherwise kept. Placing a source next to its nearest
// relative alone can leave a chain out of order (a slave's slave put in before the slave); a circle
// of links keeps the order it has.
void PutMastersFirst(std::vector<TCustomDataSource*>& list) {
  // Each round moves over the earliest source that has no master left in waiting. For C, B, A,
  // where A is the master of B and B of C, the rounds take A, then B, then C. A link of a source
  // to itself is ignored, otherwise that source would wait for itself.
  std::vector<TCustomDataSource*> waiting = list;
  list.clear();
  const auto waits_for_its_master = [&waiting](TCustomDataSource* source) {
    for (int k = 0; k < source->MasterLinks().Count(); ++k) {
      TCustomDataSource* master = source->MasterLinks().Link(k)->Master();
      if (master != source && std::find(waiting.begin(), waiting.end(), master) != waiting.end()) return true;
    }
    return false;
  };
  while (!waiting.empty()) {
    auto next = std::find_if_not(waiting.begin(), waiting.end(), waits_for_its_master);
    // In a circle every remaining source waits for another, so the first is taken anyway; without
    // this the loop would not end.
    if (next == waiting.end()) next = waiting.begin();
    list.push_back(*next);
    waiting.erase(next);
  }
}

// Where the order of links puts a new source: after the last of its masters in the list, else
// before the first of its slaves, else at the end.
void PlaceBesideRelative(std::vector<TCustomDataSource*>& list, TCustomDataSource* source) {
  // Both ends are compared for simplicity: one end is the new source, which is not in the list
  // yet, so only the relative can match. For the list A, B and a slave S of A, the scan from the
  // end stops at A and gives A, S, B.
  auto related = [](TCustomDataSource* item, TDSLink* link) { return item == link->Master() || item == link->Slave(); };
  for (size_t i = list.size(); i-- > 0;) {
    for (int k = 0; k < source->MasterLinks().Count(); ++k) {
      if (related(list[i], source->MasterLinks().Link(k))) {
        list.insert(list.begin() + static_cast<ptrdiff_t>(i) + 1, source);
        return;
      }
    }
  }
  for (size_t i = 0; i < list.size(); ++i) {
    for (int k = 0; k < source->SlaveLinks().Count(); ++k) {
      if (related(list[i], source->SlaveLinks().Link(k))) {
        list.insert(list.begin() + static_cast<ptrdiff_t>(i), source);
        return;
      }
    }
  }
  list.push_back(source);
}

}  // namespace

// A source already in the list is neither added again nor moved. Placement picks a position near a
// relative, and the second step then corrects chains that reach over several sources.
void TDSGroup::InsertOrdered(std::vector<TCustomDataSource*>& list, TCustomDataSource* source) {
  if (std::find(list.begin(), list.end(), source) != list.end()) return;
  PlaceBesideRelative(list, source);
  PutMastersFirst(list);
}

}  // namespace qx
