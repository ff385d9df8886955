/*
 * Lets a user pick an object by walking a route of levels, with a client half that opens and shows
 * the forms and a server half that decides what the levels list. The halves talk over a transport
 * connection under names built from class and setting id: the client posts start, step and cancel
 * and calls for flags, while the server calls to open or retire a level and posts which levels
 * show and the final result. On the server, selector_ holds the position on the route and
 * exec_recs_ keeps the state of its levels, both made by Start, so steps do nothing useful before
 * it. Model reads run in read blocks of the prime source. A call to the client can let other posts
 * in, so the server half puts off its own freeing until its handlers have ended.
 */
#include "runtime/client/session_settings.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

#include "controls/core/panel.h"
#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "metaedit/persist/attr_paths.h"
#include "metaedit/persist/entity_captions.h"
#include "model/atoms/atom_registry.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "model/session/transaction_engine.h"
#include "model/values/values.h"
#include "platform/string_list.h"
#include "platform/sysutils.h"
#include "runtime/dataread/list_search.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/scenario/scenario_entity.h"

namespace qx {

namespace {

// Forms of deeper levels open this much further up and to the left per level.
constexpr int32_t kLevelShift = 20;
// A level a peer names: a route is no longer than an address path.
constexpr int32_t kMaxSettingLevel = kMaxOMPathSteps;
// Four bytes of slot number, low byte first, then one byte of visibility. The remaining three
// bytes are neither set nor read here.
constexpr int32_t kVisibleRecordSize = 8;

// A value cell of a valid address, else nil. Held until the message takes it: a later parameter that
// raises while the list is built must not leave it behind.
TCellHolder AddrCell(const TCustomValue* addr) { return IsValidAddr(addr) ? TCustomValue::ToCell(addr) : TCellHolder(); }

template <class T>
std::unique_ptr<T> CopyOf(const T* addr) {
  // Nil stays nil, so optional addresses can be copied without a test at the call.
  return addr != nullptr ? addr->Clone() : nullptr;
}

std::unique_ptr<TOMDObjAddr> ObjAddrOf(const TAtomDataAddr* addr) {
  // An object identifier of 0 counts as no object, so callers get nil and not an address that
  // points nowhere.
  if (addr == nullptr || addr->ObjectID() == 0) return nullptr;
  return TOMDObjAddr::CreateWithDataAddr(CloneDataAddr(addr));
}

// The body in a read block of the source. The calls the body makes to the client may free the
// source meanwhile: the block holds the engine itself, not the source.
void InRead(TSrvDataSource& source, const std::function<void()>& body) {
  // The block needs a name: it has to last until body has returned, and it is given up as well
  // when body raises.
  TReadBlock read = source.ReadBlock();
  body();
}

}  // namespace

// --- TCustomSetting ---

TCustomSetting::TCustomSetting(TComponent* owner) : TCoreComponent(owner) {}

TCustomSetting::~TCustomSetting() {
  Destroying();
  // The connection holds a handler bound to this object, so it goes before the rest of the object
  // is taken apart.
  connection_.reset();
}

void TCustomSetting::SetSettingId(int32_t id) {
  if (id == setting_id_) return;
  // The id is part of both connection names, so the connection is dropped under the old id and
  // made again under the new one. Without a transport the second call makes nothing.
  TransportChanged(transport_, nullptr);
  setting_id_ = id;
  TransportChanged(nullptr, transport_);
}

void TCustomSetting::SetTransport(TCustomTransport* transport) {
  if (transport == transport_) return;
  TCustomTransport* old_transport = transport_;
  transport_ = transport;
  TransportChanged(old_transport, transport);
}

void TCustomSetting::TransportChanged(TCustomTransport*, TCustomTransport* new_transport) {
  // The old registration ends before the new one is made, and a nil transport simply leaves the
  // setting unconnected.
  connection_.reset();
  if (new_transport == nullptr) return;
  // With id 5 the client half registers as "TClientSetting5" and addresses "TServerSetting5", and
  // the server half does the reverse. ClassName must therefore agree with the fixed text in the
  // other half's PeerName, or the two do not find each other.
  connection_ = std::make_unique<TTransportConnection>(
      new_transport, MessageHandler<&TCustomSetting::HandleMessage>(this), PeerName(),
      ClassName() + IntToStr(setting_id_));
}

void TCustomSetting::HandleMessage(int32_t, TObjMaker&, TObjMaker*) {}

// --- the visibility array ---

TCellHolder VisibleArrayCell(const std::vector<TDSVisibleRecord>& records) {
  // An empty list travels as a nil cell; VisibleArrayFromCell turns size 0 back into an empty
  // list.
  if (records.empty()) return TCellHolder();
  TCustomRecordArray array(kVisibleRecordSize);
  for (const TDSVisibleRecord& record : records) {
    auto* bytes = static_cast<uint8_t*>(array.Add());
    const auto slot = static_cast<uint32_t>(record.Slot);
    // Written byte by byte so that the layout does not depend on the machine: slot 258 becomes 2,
    // 1, 0, 0. The unsigned copy keeps the shifts well defined.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(slot >> (8 * i));
    bytes[4] = record.Visible ? 1 : 0;
  }
  return TCellHolder(array.ToCell());
}

std::vector<TDSVisibleRecord> VisibleArrayFromCell(const PCell cell) {
  std::vector<TDSVisibleRecord> records;
  const int32_t size = CellDataSize(cell);
  // Checked before the loop, which relies on whole records when it reads at + 4: 16 bytes give two
  // records, 12 bytes raise.
  if (size % kVisibleRecordSize != 0) RaiseError("Повреждён массив видимости уровней");
  const uint8_t* data = size > 0 ? CellData(cell) : nullptr;
  for (int32_t at = 0; at < size; at += kVisibleRecordSize) {
    uint32_t slot = 0;
    for (int i = 0; i < 4; ++i) slot |= static_cast<uint32_t>(data[at + i]) << (8 * i);
    records.push_back({static_cast<int32_t>(slot), data[at + 4] != 0});
  }
  return records;
}

// --- TCSDSList ---

const TCSDSRecord* TCSDSList::FindByClass(const TOMTypeAddr& class_addr) const {
  // The class must match exactly; a source of an ancestor or descendant class does not count. The
  // first match wins.
  for (const TCSDSRecord& record : items_)
    if (record.Source != nullptr && CustomValuesEqual(record.Source->ClassAddr(), &class_addr)) return &record;
  return nullptr;
}

int32_t TCSDSList::IndexOfSource(const TCustomDataSource* source) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Source == source) return static_cast<int32_t>(i);
  return -1;
}

// The answer points into items_, so it must not be kept across adding or removing a record.
const TCSDSRecord* TCSDSList::RecordOf(const TCustomDataSource* source) const {
  const int32_t index = IndexOfSource(source);
  return index < 0 ? nullptr : &items_[static_cast<size_t>(index)];
}

void TCSDSList::RemoveEntity(const TCustomScenarioEntity* entity) {
  // Goes backwards because an entity can have several records, one per source, and erasing shifts
  // those behind the index.
  for (size_t i = items_.size(); i-- > 0;)
    if (items_[i].Entity == entity) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
}

// --- TClientSetting ---

TClientSetting::TClientSetting(TComponent* owner)
    : TCustomSetting(owner),
      finished_signal_(new TSignal(this)),
      source_signal_(new TSignal(this)),
      entity_signal_(new TSignal(this)) {}

TClientSetting::~TClientSetting() {
  while (records_.Count() > 0) {
    // The entity is noted before the signal, since a receiver may free it and Notification then
    // removes its records. The pointer is only compared afterwards. RemoveEntity makes sure that
    // the list shrinks on each turn, so the loop ends even when the receiver does nothing or
    // raises.
    TCustomScenarioEntity* entity = records_.Item(0).Entity;
    TSettingEntityEvent event{sesClosed, entity};
    try {
      entity_signal_->Emit(reinterpret_cast<intptr_t>(&event));
    } catch (const std::exception&) {
      // A form that fails to close must not keep the setting alive.
    }
    records_.RemoveEntity(entity);
  }
  // Tells the server half to free itself. This has to happen here, as the base destructor drops
  // the connection.
  if (Connection() != nullptr) {
    try {
      Connection()->PostNoArgs(scClientFreed);
    } catch (const std::exception&) {
      // The peer is gone already.
    }
  }
}

std::string TClientSetting::PeerName() const { return "TServerSetting" + IntToStr(SettingId()); }

void TClientSetting::Notification(TComponent* component, TComponentOperation operation) {
  TCustomSetting::Notification(component, operation);
  if (operation != opRemove) return;
  // Known by its address only: the entity is half gone, its sources with it.
  if (component == new_sources_entity_) {
    // The sources waiting for their first refresh belong to the form that is going away, so
    // ShowLevels must not find them.
    new_sources_.reset();
    new_sources_entity_ = nullptr;
  }
  const TCustomScenarioEntity* entity = nullptr;
  // The loop just notes the entity and forgets a current source that dies with it; the records go
  // after the loop, because erasing inside it would shift the indexes.
  for (int32_t i = 0; i < records_.Count(); ++i) {
    const TCSDSRecord& record = records_.Item(i);
    if (static_cast<const TComponent*>(record.Entity) != component) continue;
    entity = record.Entity;
    if (record.Source == current_source_) current_source_ = nullptr;
  }
  if (entity != nullptr) records_.RemoveEntity(entity);
}

void TClientSetting::Start(const TOMAttrAddr* search_attr, const TAtomValue* search_value) {
  if (Connection() == nullptr) RaiseError("Соединение сеттинга не установлено");
  // A search needs both a valid attribute and a value that is not empty. Otherwise both cells stay
  // nil, and the server shows the level without searching.
  const bool search = IsValidAddr(search_attr) && !TAtomValue::IsEmpty(search_value);
  TCellHolder options(options_ != nullptr ? options_->SaveToBlob() : nullptr);
  TCellHolder ref_attr = AddrCell(ref_attr_.get());
  TCellHolder search_attr_cell = search ? AddrCell(search_attr) : TCellHolder();
  TCellHolder search_value_cell = search ? AtomValueToCell(search_value) : TCellHolder();
  // The message takes the cells.
  Connection()->Post(scStart, {source_ != nullptr ? source_->SlotIndex() : 0, options.release(), ref_attr.release(),
                               search_attr_cell.release(), search_value_cell.release()});
}

void TClientSetting::SendStep(int32_t step) {
  if (Connection() != nullptr) Connection()->Post(scStep, {step});
}

void TClientSetting::Cancel() {
  if (Connection() != nullptr) Connection()->PostNoArgs(scCancel);
}

// Each question is a call to the server, and Flags keeps the whole answer. A cell that is not
// exactly one byte counts as no flags. With Flags 5, bits 0 and 2 answer true and bit 1 false.
bool TClientSetting::GetFlag(int32_t bit) {
  if (Connection() == nullptr) return false;
  const PCell cell = Connection()->CallNoArgs(scFlags).GetCell(1);
  Flags = CellDataSize(cell) == 1 ? *CellData(cell) : 0;
  return bit >= 0 && bit < 8 && ((Flags >> bit) & 1) != 0;
}

void TClientSetting::HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply) {
  switch (command) {
    case scFinished: {
      std::unique_ptr<TOMDObjAddr> object = ValueFromCellAs<TOMDObjAddr>(params.GetCell(1));
      std::unique_ptr<TOMAttrAddr> attr = ValueFromCellAs<TOMAttrAddr>(params.GetCell(2));
      if (IsValidAddr(object.get())) {
        // The result points at values that live until the end of this case, so receivers must copy
        // what they want to keep.
        TSettingResult result{object.get(), attr.get()};
        finished_signal_->Emit(reinterpret_cast<intptr_t>(&result));
      } else {
        // Parameter 0 tells receivers that the choice ended without an object.
        finished_signal_->Emit(0);
      }
      break;
    }
    case scOpenLevel: {
      std::unique_ptr<TOMTypeAddr> class_addr = ValueFromCellAs<TOMTypeAddr>(params.GetCell(1));
      const int32_t level = params.GetInt(2);
      if (!IsValidAddr(class_addr.get())) RaiseError("Не задан класс уровня выбора");
      // Level and class come from the peer and are checked before a form is loaded; the level is
      // also a factor in the form's position.
      if (level < 0 || level > kMaxSettingLevel) RaiseErrorFmt("Уровень выбора %d вне допустимых пределов", level);
      const int32_t slot = OpenLevel(*class_addr, level);
      if (reply != nullptr) reply->PutInt(1, slot);
      break;
    }
    case scRetireSource:
      // The form stays open; its source is simply no longer the level's.
      break;
    case scShowLevels:
      ShowLevels(VisibleArrayFromCell(params.GetCell(1)), params.GetInt(2));
      break;
    default:
      break;
  }
}

TClDataSource* TClientSetting::SourceInSlot(int32_t slot) const {
  // Slots count from 1, so slot 0, which the server sends for a level without a source, gives nil
  // like an empty group.
  if (Group == nullptr || slot < 1 || slot > kMaxDSIndex) return nullptr;
  return dynamic_cast<TClDataSource*>(Group->Source(slot));
}

// Looks first at the setting's options, then at the forms of the model, both from the class
// upwards through its ancestors. Only a form from the options can set ds_index; 0 leaves the
// choice of the source to OpenLevel. Nil means that the class is unknown or that no form was
// found.
std::unique_ptr<TOMFormAddr> TClientSetting::FormFor(const TOMTypeAddr& class_addr, int32_t& ds_index) const {
  ds_index = 0;
  TOMType* type = OMGlobal()->TypeByAddr(class_addr);
  if (type == nullptr) return nullptr;
  if (options_ != nullptr) {
    const TSettingForm* last_resort = nullptr;
    for (TOMType* at = type; at != nullptr; at = at->ParentType()) {
      const TSettingOption* option = options_->FindOption(*at->Address(), true);
      if (option == nullptr) continue;
      for (int32_t i = 0; i < option->FormCount(); ++i) {
        const TSettingForm* form = option->GetForm(i);
        if (!IsValidAddr(form->ClassAddr()) || !IsValidAddr(form->FormAddr())) continue;
        TOMType* form_type = OMGlobal()->TypeByAddr(*form->ClassAddr());
        // A form made for the wanted class or for one of its ancestors can show its objects; other
        // forms are passed over.
        if (form_type == nullptr || !type->Decl->ISA(form_type->Decl)) continue;
        if (form_type == type) {
          ds_index = form->DSIndex;
          return form->FormAddr()->Clone();
        }
        // The first form of an ancestor is merely remembered, since an exact one may follow. For C
        // derived from B derived from A, a form for C listed under A still beats a form for B met
        // earlier.
        if (last_resort == nullptr) last_resort = form;
      }
    }
    if (last_resort != nullptr) {
      ds_index = last_resort->DSIndex;
      return last_resort->FormAddr()->Clone();
    }
  }
  // A nearer class wins over the kind of form: the list form of the class itself is taken before
  // the default form of its parent.
  for (TOMType* at = type; at != nullptr; at = at->ParentType()) {
    TOMForm* form = FindDefaultClassForm(*at->Address(), 3);
    if (form == nullptr) form = FindClassForm(*at->Address(), ftClass, fkList);
    if (form != nullptr) return form->Address()->Clone();
  }
  return nullptr;
}

// Tells whether a source of a loaded form should be left out because the options give its class
// another form. Without this, FindByClass would find the source here and that other form would not
// be opened.
bool TClientSetting::BelongsToOtherChoice(const TCustomDataSource& source, const TOMFormAddr& form) const {
  if (options_ == nullptr || !IsValidAddr(source.ClassAddr())) return false;
  TOMType* form_class = OMGlobal()->TypeByID(form.IDT);
  TOMType* source_class = OMGlobal()->TypeByAddr(*source.ClassAddr());
  if (form_class == nullptr || source_class == nullptr) return false;
  // A source of the form's own class or of an ancestor of it is what the form is for, so it stays.
  if (form_class->Decl->ISA(source_class->Decl)) return false;
  const TSettingOption* option = options_->FindOption(*source.ClassAddr(), false);
  if (option == nullptr) return false;
  for (int32_t i = 0; i < option->FormCount(); ++i) {
    const TSettingForm* choice = option->GetForm(i);
    if (!IsValidAddr(choice->FormAddr()) || !IsValidAddr(choice->ClassAddr())) continue;
    // The first usable choice for exactly this class decides; later ones are not looked at.
    if (CustomValuesEqual(choice->ClassAddr(), source.ClassAddr()))
      return !CustomValuesEqual(choice->FormAddr(), &form);
  }
  return false;
}

int32_t TClientSetting::OpenLevel(const TOMTypeAddr& class_addr, int32_t level) {
  try {
    // A class that is already open is answered with its slot, so returning to a level loads no
    // second form.
    if (const TCSDSRecord* record = records_.FindByClass(class_addr)) return record->Source->SlotIndex();
    int32_t ds_index = 0;
    std::unique_ptr<TOMFormAddr> form = FormFor(class_addr, ds_index);
    if (form == nullptr) RaiseError("Не удалось получить адрес формы для выбора");
    TFormLoadParams params;
    params.SetObjectAddr(form->Clone());
    params.Setting = this;
    const TPoint anchor = Anchor != nullptr ? GetTargetScreenPoint(Anchor) : TPoint{0, 0};
    // Deeper levels move up and left: with the anchor at 400, 300, level 2 opens at 360, 260.
    params.Left = anchor.X - kLevelShift * level;
    params.Top = anchor.Y - kLevelShift * level;
    if (OnLoadForm) OnLoadForm(params);
    auto* entity = dynamic_cast<TCustomScenarioEntity*>(params.Entity);
    if (entity == nullptr) RaiseError("Не удалось загрузить форму для выбора");
    entity->SetSetting(this);
    // Asks for the notice that lets Notification drop the records when the form is freed; they
    // would otherwise point at dead sources.
    entity->FreeNotification(this);

    TOMType* wanted = OMGlobal()->TypeByAddr(class_addr);
    // Kept until the next ShowLevels, which refreshes them. The entity is noted beside them so
    // that the list can be dropped if the form goes first.
    new_sources_ = entity->GetDataSources(false);
    new_sources_entity_ = entity;
    TCustomDataSource* used = nullptr;
    if (ds_index > 0 && entity->GetDSDirectory() != nullptr) used = entity->GetDSDirectory()->Source(ds_index);
    for (int i = 0; i < new_sources_->Count(); ++i) {
      TCustomDataSource* source = new_sources_->GetSource(i);
      if (BelongsToOtherChoice(*source, *form)) continue;
      records_.Add({source, entity});
      // Without an index from the options, the first source whose class is the wanted one or an
      // ancestor of it serves the level.
      if (used == nullptr && ds_index <= 0 && wanted != nullptr && IsValidAddr(source->ClassAddr())) {
        TOMType* own = OMGlobal()->TypeByAddr(*source->ClassAddr());
        if (own != nullptr && wanted->Decl->ISA(own->Decl)) used = source;
      }
    }
    // Also catches a source that the options name by index but that the loop left out as belonging
    // to another form.
    if (used == nullptr || records_.IndexOfSource(used) < 0) RaiseError("Не удалось загрузить DS");
    // A source of an ancestor class is narrowed to the wanted class. This also lets FindByClass,
    // which compares exactly, recognise it next time.
    if (!CustomValuesEqual(used->ClassAddr(), &class_addr)) used->SetClassAddr(class_addr.Clone());
    return used->SlotIndex();
  } catch (...) {
    // The server answers the cancel with an empty scFinished, so the finished signal fires here
    // without a result, while the error itself goes back to the caller.
    Cancel();
    throw;
  }
}

void TClientSetting::ShowLevels(const std::vector<TDSVisibleRecord>& records, int32_t current_slot) {
  current_source_ = SourceInSlot(current_slot);
  const TCSDSRecord* current_record = records_.RecordOf(current_source_);
  // The entities in the order first met, each visible when any of its sources is.
  std::vector<std::pair<TCustomScenarioEntity*, bool>> entities;
  for (const TDSVisibleRecord& record : records) {
    const TCSDSRecord* known = records_.RecordOf(SourceInSlot(record.Slot));
    // Levels without a source, and slots whose form has gone meanwhile, have nothing to show.
    if (record.Slot == 0 || known == nullptr) continue;
    auto at = std::find_if(entities.begin(), entities.end(), [&](const auto& e) { return e.first == known->Entity; });
    if (at == entities.end()) {
      entities.emplace_back(known->Entity, record.Visible);
    } else {
      // Several levels may share a form. With one of them hidden and another visible, the form
      // stays visible whichever comes first.
      at->second = at->second || record.Visible;
    }
  }
  for (const auto& [entity, visible] : entities) {
    const bool current = current_record != nullptr && current_record->Entity == entity;
    TSettingEntityEvent event{visible ? (current ? sesCurrent : sesShown) : sesHidden, entity};
    entity_signal_->Emit(reinterpret_cast<intptr_t>(&event));
  }
  // The count is read anew on each turn, because a receiver of the signals may close a form and so
  // shorten the list.
  for (int32_t i = 0; i < records_.Count(); ++i) {
    TSettingSourceState state{records_.Item(i).Source, records_.Item(i).Source == current_source_};
    source_signal_->Emit(reinterpret_cast<intptr_t>(&state));
  }
  if (new_sources_ != nullptr) {
    // The list is taken out of the member first, so a ShowLevels that arrives during the refresh
    // does not refresh the same sources again.
    std::unique_ptr<TDSList> fresh = std::move(new_sources_);
    new_sources_entity_ = nullptr;
    if (auto* group = dynamic_cast<TDSClGroup*>(Group)) group->RefreshSources(fresh.get(), true);
  } else if (current_source_ != nullptr) {
    // No form was opened since the last time, so refreshing the current level's source is enough.
    current_source_->RequestRefresh();
  }
}

// --- TServerSetting ---

TServerSetting::TServerSetting(TComponent* owner) : TCustomSetting(owner) {}

TServerSetting::~TServerSetting() {
  Destroying();
  // The levels' sources may outlive the setting: they stop asking it.
  if (exec_recs_ != nullptr)
    for (int32_t i = 0; i < exec_recs_->Count(); ++i)
      if (TSrvDataSource* source = exec_recs_->Get(i)->DataSource) {
        // Both signals hold methods of this object. ResetFilterKinds follows the change of hooks,
        // as it does in BindFilterHooks.
        source->OutsideFilterSignal().DisconnectObject(this);
        source->OutsideFilterNames().DisconnectObject(this);
        source->ResetFilterKinds();
      }
}

std::string TServerSetting::PeerName() const { return "TClientSetting" + IntToStr(SettingId()); }

void TServerSetting::Notification(TComponent* component, TComponentOperation operation) {
  TCustomSetting::Notification(component, operation);
  if (operation != opRemove) return;
  // From here on PrimeSource raises, and StepAvail and ComputeFlags treat the setting as having no
  // steps to offer.
  if (component == source_) source_ = nullptr;
  if (exec_recs_ == nullptr) return;
  for (int32_t i = 0; i < exec_recs_->Count(); ++i) {
    TSettingExecRec* rec = exec_recs_->Get(i);
    if (rec->DataSource != component) continue;
    // With the source and link index cleared, ShowLevel opens the level anew when it is needed
    // again.
    rec->DataSource = nullptr;
    rec->LinkIndex = -1;
    rec->State = false;
  }
}

void TServerSetting::HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply) {
  if (command == scClientFreed) {
    // A call this setting makes lets the transport handle the posts that wait meanwhile, so the
    // client's farewell may arrive inside one of its own handlers: it is kept for their end.
    if (busy_ > 0) {
      free_pending_ = true;
      return;
    }
    // The transport touches nothing of the handler after it returns.
    delete this;
    return;
  }
  // Counts nested handlers. If scStart is waiting in its scOpenLevel call when scClientFreed
  // arrives, busy_ is 1 and the object lives on until scStart has ended. Each path out takes the
  // count down once, and nothing may touch a member after the delete.
  ++busy_;
  try {
    switch (command) {
      case scStart:
        Start(params);
        break;
      case scStep:
        Step(params.GetInt(1));
        break;
      case scCancel:
        PostFinished(nullptr, nullptr);
        break;
      case scFlags: {
        const uint8_t flags = ComputeFlags();
        // Exactly one byte, which is the size GetFlag insists on.
        if (reply != nullptr) reply->PutCell(1, CellCreate(ctNone, &flags, 1));
        break;
      }
      default:
        break;
    }
  } catch (...) {
    // A setting whose client half is gone has nobody left to report its failure to.
    if (--busy_ == 0 && free_pending_) {
      delete this;
      return;
    }
    throw;
  }
  if (--busy_ == 0 && free_pending_) delete this;
}

TSrvDataSource& TServerSetting::PrimeSource() const {
  if (source_ == nullptr) RaiseError("Источник данных сеттинга не задан");
  return *source_;
}

TSrvDataSource* TServerSetting::ServerSource(int32_t slot) const {
  TSrvDataSource* source = nullptr;
  if (Group != nullptr && slot >= 1 && slot <= kMaxDSIndex) source = dynamic_cast<TSrvDataSource*>(Group->Source(slot));
  // The slot may come from the client, so a number out of range and a source of another class both
  // end here; the caller does not get nil.
  if (source == nullptr) RaiseErrorFmt("Источник данных %d не найден", slot);
  return source;
}

void TServerSetting::PostFinished(const TOMDObjAddr* object, const TOMAttrAddr* ref_attr) {
  if (Connection() == nullptr) return;
  // The message without arguments means that nothing was chosen. An object address that is not
  // valid becomes a nil cell, which the client takes the same way.
  if (object == nullptr) {
    Connection()->PostNoArgs(scFinished);
  } else {
    TCellHolder object_cell = AddrCell(object);
    TCellHolder ref_attr_cell = AddrCell(ref_attr);
    Connection()->Post(scFinished, {object_cell.release(), ref_attr_cell.release()});
  }
}

void TServerSetting::Start(TObjMaker& params) {
  try {
    if (Connection() == nullptr) RaiseError("Соединение сеттинга не установлено");
    source_ = ServerSource(params.GetInt(1));
    source_->FreeNotification(this);
    ref_attr_ = ValueFromCellAs<TOMAttrAddr>(params.GetCell(3));
    if (!IsValidAddr(ref_attr_.get())) RaiseError("Не задан атрибут ссылки");
    auto route = std::make_unique<TSettingOptions>();
    route->LoadFromBlob(params.GetCell(2));
    // Options that give no usable route are replaced by a route derived from the reference
    // attribute alone.
    if (!route->IsUsable()) route = DefaultSettingOptions(*ref_attr_);
    exec_recs_ = std::make_unique<TSettingExecRecs>();
    exec_recs_->LoadFromOptions(*route);
    // current_ pointed into the records that were just replaced.
    current_ = nullptr;
    InRead(PrimeSource(), [this] {
      const TOMDObjAddr* prime = source_->CurrentObject();
      if (!IsValidAddr(prime)) RaiseError("Текущий объект не определен");
      // The selector walks from the prime source's current object along the route, so that object
      // has to be valid before it is made.
      selector_ = NewRefSelector(CloneDataAddr(prime->HeldDataAddr()),
                                 OMAddrToAtomPath(*exec_recs_->First()->Option().AttrAddr()),
                                 exec_recs_->BuildAttrPath(), true, true);
      selector_->Exec_Begin();
      // Positions count from 1. A start beyond the first level means that the route is walked from
      // its far end, which turns round the meaning of "back" in Step and the levels that
      // SendVisibility shows.
      forward_ = selector_->CurPos() > 1;
    });
    std::unique_ptr<TOMAttrAddr> search_attr = ValueFromCellAs<TOMAttrAddr>(params.GetCell(4));
    std::unique_ptr<TAtomValue> search_value = CellToAtomValue(params.GetCell(5));
    if (!IsValidAddr(search_attr.get()) || TAtomValue::IsEmpty(search_value.get())) {
      ShowCurrent();
    } else {
      Search(*search_attr, *search_value);
    }
  } catch (...) {
    // The client is told that the choice is over before the error goes on, so it does not wait for
    // a level.
    PostFinished(nullptr, nullptr);
    throw;
  }
}

TSettingExecRec* TServerSetting::CurrentRec() {
  // Selector positions count from 1 and records from 0: position 3 is record 2. The record then
  // takes over the selector's filters, list owner, list attribute and focused object, which
  // ShowLevel and Search work from.
  TSettingExecRec* rec = selector_ != nullptr ? exec_recs_->Get(selector_->CurPos() - 1) : nullptr;
  if (rec == nullptr) RaiseErrorFmt("Уровень выбора %d вне маршрута", selector_ != nullptr ? selector_->CurPos() : 0);
  InRead(PrimeSource(), [this, rec] {
    rec->SetFilters(selector_->CopyFilters());
    const TAtomDataAddr* owner = selector_->CurOA();
    rec->SetStartObject(ObjAddrOf(owner));
    std::unique_ptr<TOMAttrAddr> list_attr;
    if (owner != nullptr && owner->ObjectID() != 0 && selector_->CurPath() != nullptr)
      list_attr = AtomPathToAttrAddr(OMGlobal()->ObjectTypeID(*owner), *selector_->CurPath());
    // Set even when it is nil, so that a path from an earlier visit to the level does not survive
    // a missing owner.
    rec->SetPathAttr(std::move(list_attr));
    rec->SetObject(ObjAddrOf(selector_->FocusAddr()));
  });
  return rec;
}

void TServerSetting::ShowLevel(TSettingExecRec* rec) {
  if (rec == nullptr) return;
  InRead(PrimeSource(), [this, rec] {
    // The class of the step, or the narrower value type of the list that is shown.
    std::unique_ptr<TOMTypeAddr> shown = CopyOf(rec->Option().ClassAddr());
    TOMAttr* list_attr = IsValidAddr(rec->PathAttr()) ? OMGlobal()->AttrByAddr(*rec->PathAttr()) : nullptr;
    TOMType* step_type = IsValidAddr(shown.get()) ? OMGlobal()->TypeByAddr(*shown) : nullptr;
    // If the step asks for class A and the list attribute holds values of B, derived from A, the
    // level shows B. An unrelated value type leaves the step's class in place.
    if (list_attr != nullptr && list_attr->ValueType != nullptr && step_type != nullptr &&
        list_attr->ValueType != step_type && list_attr->ValueType->Decl->ISA(step_type->Decl))
      shown = list_attr->ValueType->Address()->Clone();
    if (!IsValidAddr(shown.get())) RaiseError("Не задан класс уровня выбора");

    if (rec->DataSource != nullptr && !CustomValuesEqual(rec->DataSource->ClassAddr(), shown.get())) {
      // The level now lists another class, so the client is told to give up the old source and the
      // block below opens a fitting one.
      Connection()->Call(scRetireSource, {rec->DataSource->SlotIndex()});
      rec->DataSource = nullptr;
      rec->State = false;
    }
    if (rec->DataSource == nullptr) {
      const int32_t slot = Connection()->Call(scOpenLevel, {AddrCell(shown.get()).release(), rec->Index()}).GetInt(1);
      TSrvDataSource* source = ServerSource(slot);
      source->FreeNotification(this);
      // The level gets a link of its own, appended last, so its index is the count less one: the
      // third link has index 2.
      source->NewLink();
      rec->DataSource = source;
      rec->LinkIndex = source->MasterLinks().Count() - 1;
    }
    // Hooked up before the link is changed, so that the filters already apply when the source
    // takes its new master object.
    BindFilterHooks(*rec);

    TSrvDataSource& source = *rec->DataSource;
    if (rec->LinkIndex < 0 || rec->LinkIndex >= source.MasterLinks().Count())
      RaiseError("Связь уровня выбора утрачена");
    TDSLink* link = source.MasterLinks().Link(rec->LinkIndex);
    // Holds the source's tree while key, attributes and current object change together. Both the
    // normal path and the error path must unlock it.
    source.LockTree();
    try {
      link->SetMasterKey(CopyOf(rec->StartObject()));
      link->SetMasterRefAddr(rec->PathAttr());
      // The attribute leading back from the listed objects to their owner, when the model has one;
      // otherwise the link gets nil.
      TOMAttr* opposite = list_attr != nullptr ? list_attr->OppositeAttr() : nullptr;
      link->SetSlaveRefAddr(opposite != nullptr ? opposite->Address() : nullptr);
      if (source.ActiveMasterLink() != link) source.SetActiveMasterLink(link);
      source.MasterObjectChanged(link);
      // Centred in the level's next page, as the user's own move would be.
      if (IsValidAddr(rec->Object())) source.SetCurrent(rec->Object());
    } catch (...) {
      source.UnlockTree();
      throw;
    }
    source.UnlockTree();
    SendVisibility(rec);
    // Set last, so a failure above leaves the previous current level as it was.
    current_ = rec;
  });
}

void TServerSetting::BindFilterHooks(TSettingExecRec& rec) {
  TSrvDataSource& source = *rec.DataSource;
  const TSignalMethod filter = SignalMethod<&TServerSetting::FilterHook>(this);
  const TSignalMethod names = SignalMethod<&TServerSetting::FilterNamesHook>(this);
  if (rec.Filters() != nullptr) {
    // A level can be shown many times; the test keeps the hook from being connected twice.
    if (!source.OutsideFilterSignal().IsConnected(filter)) GetConnections()->Connect(&source.OutsideFilterSignal(), filter);
    if (!source.OutsideFilterNames().IsConnected(names)) GetConnections()->Connect(&source.OutsideFilterNames(), names);
  } else {
    source.OutsideFilterSignal().Disconnect(filter);
    source.OutsideFilterNames().Disconnect(names);
  }
  source.ResetFilterKinds();
}

void TServerSetting::FilterHook(TObject* sender, intptr_t param) {
  auto* query = reinterpret_cast<TOutsideFilterQuery*>(param);
  // The filter can only narrow: an object that another receiver has refused is not looked at
  // again.
  if (query == nullptr || !query->Accept || query->Object == nullptr) return;
  const TSettingExecRec* rec = exec_recs_ != nullptr ? exec_recs_->FindBySource(dynamic_cast<TSrvDataSource*>(sender)) : nullptr;
  // The sender tells which level is asking. A source without a record or without filters leaves
  // the verdict unchanged.
  if (rec != nullptr && rec->Filters() != nullptr) query->Accept = rec->Filters()->Accept(*query->Object);
}

void TServerSetting::FilterNamesHook(TObject*, intptr_t param) {
  auto* list = reinterpret_cast<TStringList*>(param);
  if (list == nullptr || selector_ == nullptr) return;
  std::unique_ptr<IRefFilters> filters = selector_->CopyFilters();
  if (filters == nullptr) return;
  std::vector<std::string> texts;
  filters->AddTexts(texts);
  for (std::string& text : texts) list->Add(std::move(text));
}

void TServerSetting::SendVisibility(TSettingExecRec* rec) {
  std::vector<TDSVisibleRecord> records;
  for (int32_t i = 0; i < exec_recs_->Count(); ++i) {
    TSettingExecRec* at = exec_recs_->Get(i);
    // With three levels and rec at index 1, a forward route shows levels 1 and 2, and otherwise
    // levels 0 and 1 are shown.
    at->State = forward_ ? i >= rec->Index() : i <= rec->Index();
    records.push_back({at->DataSource != nullptr ? at->DataSource->SlotIndex() : 0, at->State});
  }
  Connection()->Post(scShowLevels,
                     {VisibleArrayCell(records).release(), rec->DataSource != nullptr ? rec->DataSource->SlotIndex() : 0});
}

void TServerSetting::Search(const TOMAttrAddr& attr, const TAtomValue& value) {
  TSettingExecRec* rec = CurrentRec();
  // Set before the search because an exact hit ends the choice without ShowLevel, which would set
  // it otherwise.
  current_ = rec;
  // A mask can fit many objects, so the level is shown for the user to pick from.
  if (IsMask(&value)) {
    ShowLevel(rec);
    return;
  }
  bool exact = false;
  InRead(PrimeSource(), [&] {
    // Leaves only the read block; exact stays false, and the level is shown below.
    if (!IsValidAddr(rec->StartObject()) || !IsValidAddr(rec->PathAttr())) return;
    TListSearchParams search;
    search.Owner = rec->StartObject();
    search.ListAttr = rec->PathAttr();
    search.KeyAttr = &attr;
    search.Value = &value;
    search.Exact = true;
    if (const IRefFilters* filters = rec->Filters()) {
      // The search applies the level's own filters, so it cannot choose an object that the list
      // would hide. An object that cannot be made from its identifier is refused too.
      search.Accept = [filters](const TAtomDataAddr& object) {
        std::unique_ptr<TStructVal> candidate = TStructVal::CreateByID(object.ObjectID());
        return candidate != nullptr && filters->Accept(*candidate);
      };
    }
    std::unique_ptr<TOMDObjAddr> found = FindInList(search);
    // An object found without an exact match is kept as well and becomes the one ShowLevel moves
    // to.
    if (found != nullptr) rec->SetObject(std::move(found));
    exact = search.Found && IsValidAddr(rec->Object());
  });
  if (exact) {
    PostFinished(rec->Object(), rec->Option().AttrAddr());
  } else {
    ShowLevel(rec);
  }
}

void TServerSetting::Choose() {
  if (current_ == nullptr) return;
  // Takes the object from the level's source first, as the user may have moved since the level was
  // shown. Without a valid object nothing is posted and the choice stays open.
  current_->TakeSourceObject();
  if (IsValidAddr(current_->Object())) PostFinished(current_->Object(), current_->Option().AttrAddr());
}

bool TServerSetting::StepAvail(bool up) {
  TSettingExecRec* rec = current_;
  // No step is offered while the level's source is being modified, or after the source or the
  // route is gone.
  if (source_ == nullptr || rec == nullptr || rec->DataSource == nullptr || rec->DataSource->ModifyMode() != dmtNone || selector_ == nullptr)
    return false;
  const TOMDObjAddr* prime = source_->CurrentObject();
  const TOMDObjAddr* chosen = rec->DataSource->CurrentObject();
  if (!IsValidAddr(prime) || !IsValidAddr(chosen)) return false;
  bool avail = false;
  InRead(PrimeSource(), [&] {
    // The prime source may have moved to another object since the last question, so the selector
    // is given its current one first.
    selector_->SetPrimeObjAddr(CloneDataAddr(prime->HeldDataAddr()));
    avail = up ? selector_->Up_Avail(*chosen->HeldDataAddr(), rec->Index() + 1)
               : selector_->Select_Avail(*chosen->HeldDataAddr(), rec->Index() + 1);
  });
  return avail;
}

bool TServerSetting::CanStepDown() { return StepAvail(false); }

bool TServerSetting::CanStepUp() { return StepAvail(true); }

// Moves the selector on from the chosen object and shows where it arrives. It does not ask whether
// the step is possible, so callers test CanStepDown or CanStepUp first.
void TServerSetting::StepMove(bool up) {
  TSettingExecRec* rec = current_;
  if (rec == nullptr) return;
  rec->TakeSourceObject();
  if (!IsValidAddr(rec->Object())) return;
  InRead(PrimeSource(), [&] {
    const TOMDObjAddr* prime = source_->CurrentObject();
    if (IsValidAddr(prime)) selector_->SetPrimeObjAddr(CloneDataAddr(prime->HeldDataAddr()));
    const TAtomDataAddr& chosen = *rec->Object()->HeldDataAddr();
    if (up) {
      selector_->Up_Exec(chosen, rec->Index() + 1);
    } else {
      selector_->Select_Exec(chosen, rec->Index() + 1);
    }
  });
  ShowCurrent();
}

void TServerSetting::Step(int32_t step) {
  switch (step) {
    case 0:
      Choose();
      break;
    case 1:
      // Goes down while there is a level below and otherwise takes the object, so one command
      // serves the whole route. Steps 3 and 4 do nothing when their move is not available.
      if (CanStepDown()) {
        StepMove(false);
      } else {
        Choose();
      }
      break;
    case 2: {
      // Back means the next record on a forward route and the prior one otherwise.
      TSettingExecRec* back = current_ == nullptr ? nullptr : forward_ ? current_->Next() : current_->Prior();
      // A record without a start object has no list to return to, so going back from the first
      // level shown ends the choice without a result.
      if (back != nullptr && IsValidAddr(back->StartObject())) {
        ShowLevel(back);
      } else {
        PostFinished(nullptr, nullptr);
      }
      break;
    }
    case 3:
      if (CanStepDown()) StepMove(false);
      break;
    case 4:
      if (CanStepUp()) StepMove(true);
      break;
    default:
      break;
  }
}

uint8_t TServerSetting::ComputeFlags() {
  uint8_t flags = kSettingAlways;
  if (source_ == nullptr) return flags;
  // One read block spans the three tests; CanStepDown and CanStepUp open further ones inside it.
  InRead(PrimeSource(), [&] {
    // Choosing is offered only on the record with index 0, and not while its source is being
    // modified.
    if (current_ != nullptr && current_->Index() == 0 && current_->DataSource != nullptr &&
        current_->DataSource->ModifyMode() == dmtNone)
      flags |= kSettingCanChoose;
    if (CanStepDown()) flags |= kSettingCanDown;
    if (CanStepUp()) flags |= kSettingCanUp;
  });
  return flags;
}

}  // namespace qx
