/*
 * Turns journal transactions into readable lines on the server and fetches them for the browser on
 * the client. A call enters HandleMessage, which checks the user; TransactionText then copies the
 * stored record, decodes its actions in order and passes each to DetailedLine or ShortLine. Some
 * actions do not name their object but rely on one set earlier, so the loop tracks the current
 * address and the order of actions matters. The client half unpacks the reply and keeps detailed
 * texts by number until the session stops.
 */
#include "admin/tools/transact_browser.h"

#include "admin/tools/plugin_support.h"
#include "admin/tools/transact_list.h"
#include "controls/core/actions.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "metaedit/persist/attr_paths.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/om/om_addresses.h"
#include "model/om/om_users.h"
#include "model/session/transaction_engine.h"
#include "model/transactions/actions.h"
#include "model/transactions/transaction.h"
#include "model/values/values.h"
#include "platform/format.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/client/server_session.h"
#include "storage/obj_service.h"

namespace qx {

const char* const kTransactBrowserRefused = "Просмотр транзакций доступен только дизайнеру и администратору";

namespace {

TTransactBrowserPlugin* g_instance = nullptr;

// These are compared with the client's LoginInfo.UserKind; the server half checks against the
// kUserKind constants instead.
constexpr int32_t kLoginDesigner = 2;
constexpr int32_t kLoginAdministrator = 3;

std::unique_ptr<TAtomDataAddr> CopyAddr(const TAtomDataAddr* address) {
  return std::unique_ptr<TAtomDataAddr>(static_cast<TAtomDataAddr*>(TAtomValue::Clone(address).release()));
}

std::string AtomTextOf(const TAtomValue* atom) { return atom != nullptr ? atom->GetText() : std::string(); }

std::string TypeNameOf(const TType* type) { return type != nullptr ? type->Name : std::string(); }

// The object's IDO, then ".IDA" for each step, with ":element" when the element is not 0.
std::string IdoText(const TAtomDataAddr* address) {
  if (address == nullptr) return "0";
  // An object 15 with the steps IDA 3, element 0, and IDA 7, element 2, gives "15.3.7:2".
  std::string text = std::to_string(address->ObjectID());
  for (int32_t i = 1; i <= address->StepCount(); ++i) {
    const TAtomStep step = address->Step(i);
    text += "." + std::to_string(step.IDA);
    if (step.Element != 0) text += ":" + std::to_string(step.Element);
  }
  return text;
}

std::string AttrText(const TStructVal& object, const TAttr* attr, int32_t element) {
  if (attr == nullptr) return {};
  const TType* type = object.Type();
  std::unique_ptr<TOMAttrAddr> addr = TOMAttrAddr::CreateFor(type != nullptr ? type->IDT : 0, attr->IDA, element);
  return AttrAddrToText(*addr);
}

// The text of the stored bytes as a value of the attribute (for an element, a single value); a
// reference to a named object adds its name in parentheses.
std::string ValueText(const TAttr* attr, int32_t element, const uint8_t* data, int32_t size) {
  // Tested before the bytes are decoded, so the value of a secret attribute does not enter the
  // line.
  if (IsSecretAttr(attr)) return "***";
  const uint8_t complex = element == 0 && attr->IsInterval() ? vcInterval : vcSimple;
  std::unique_ptr<TAtomValue> atom = ValueEngine().NewAtom(attr->ValueType(), complex, size, data);
  std::string text = AtomTextOf(atom.get());
  // An error while reading the target object leaves this function, and DetailedLine then shows
  // "<error>" in place of the whole value, not just of the name.
  if (auto* ref = dynamic_cast<const TAtomDataAddr*>(atom.get()); ref != nullptr && ref->ObjectID() != 0) {
    std::unique_ptr<TStructVal> target = TStructVal::CreateFor(*ref);
    const std::string name = target->DisplayText();
    if (!name.empty()) text = Format("%s (%s)", text, name);
  }
  return text;
}

// "attr=<full name> ida=<n>[ elem=<e>]" for one step, "path=<name>[.<e>]-<name>..." for more.
std::string PathText(const TType* type, const TAtomCustomPath* path) {
  if (path == nullptr || path->StepCount() == 0) return "path=";
  const TType* at = type;
  // Each call moves "at" on to the value type of the attribute found, so it must be called exactly
  // once per step and in path order. After an unknown attribute no type is left and the later
  // steps show as numbers too: steps 3, 9, 4 with 9 unknown give "path=<name of 3>-<9>-<4>".
  auto name_of = [&at](const TAtomStep& step) {
    TAttr* attr = at != nullptr ? AttrOfType(at, static_cast<int32_t>(step.IDA)) : nullptr;
    at = attr != nullptr ? attr->ValueType() : nullptr;
    return attr != nullptr ? attr->FullName() : "<" + std::to_string(step.IDA) + ">";
  };
  if (path->StepCount() == 1) {
    const TAtomStep step = path->Step(1);
    std::string text = Format("attr=%s ida=%d", name_of(step), static_cast<int32_t>(step.IDA));
    if (step.Element != 0) text += " elem=" + std::to_string(step.Element);
    return text;
  }
  std::string text = "path=";
  for (int32_t i = 1; i <= path->StepCount(); ++i) {
    const TAtomStep step = path->Step(i);
    if (i > 1) text += "-";
    text += name_of(step);
    if (step.Element != 0) text += "." + std::to_string(step.Element);
  }
  return text;
}

}  // namespace

// --- server half ---

TTransactBrowserSrvPlugin::TTransactBrowserSrvPlugin(TCustomApplication* application)
    : TCoreNetworkServerPlugin(application) {
  // The two halves are paired by these names: each one's RemoteName equals the other's OwnName, so
  // a rename has to be made in both constructors.
  OwnName = "TransactBrowserSrv";
  RemoteName = "TransactBrowserCl";
}

TTransactBrowserSrvPlugin::~TTransactBrowserSrvPlugin() { FreeCurrent(); }

// Also refuses when there is no running session. It runs for both commands, so the server does not
// depend on the client having disabled its action.
void TTransactBrowserSrvPlugin::CheckUser() const {
  int32_t kind = kUserKindUser;
  TIDO user = 0;
  if (!ServedUserKind(Application(), kind, user) || (kind != kUserKindDesigner && kind != kUserKindAdmin))
    RaiseError(kTransactBrowserRefused);
}

void TTransactBrowserSrvPlugin::HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply) {
  // Unknown commands and calls that expect no reply are dropped here, before the user is checked.
  if (reply == nullptr || (command != kCmdLastNumber && command != kCmdText)) return;
  CheckUser();
  if (command == kCmdLastNumber) {
    reply->PutInt(1, ObjService() != nullptr ? ObjService()->LastTransactionID() : 0);
    return;
  }
  TObjHolder text(TransactionText(params.GetInt(1), params.GetBool(2)));
  // Without a text cell 1 stays unset, which GetTransactionText on the client takes as a null
  // text.
  if (text.get() != nullptr) reply->PutCell(1, CellPack(text.get(), ctPacked));
}

void TTransactBrowserSrvPlugin::FreeCurrent() {
  current_.reset();
  current_addr_.reset();
}

// Keeps one object loaded across actions: it is created on first use, pointed at another address
// when that differs, and answered as it is when the address is equal. The reference is therefore
// shared; the next call with another address changes the object behind it, and FreeCurrent ends
// it.
TStructVal& TTransactBrowserSrvPlugin::MakeCurrent(const TAtomDataAddr& address) {
  if (current_ == nullptr) {
    current_ = TStructVal::CreateFor(address);
  } else if (current_addr_ == nullptr || !current_addr_->Equals(&address)) {
    current_->SetAddr(address);
  } else {
    return *current_;
  }
  // A copy is kept because the caller's address is replaced as the loop meets further actions.
  current_addr_ = CopyAddr(&address);
  return *current_;
}

PObj TTransactBrowserSrvPlugin::TransactionText(int32_t number, bool detailed) {
  TCustomObjService* service = ObjService();
  // The journal holds the numbers 1 to the last; reading another raises in the store.
  if (service == nullptr || number <= 0 || number > service->LastTransactionID()) return nullptr;
  TObjHolder blob;
  service->ReadTransaction(number);
  // The record is copied while the service still holds it, since the copy is used after
  // ReleaseTransaction.
  if (service->Transaction != nullptr) blob.reset(ObjCopy(service->Transaction));
  service->ReleaseTransaction();
  if (blob.get() == nullptr) return nullptr;

  // Drops the cached object on every way out, errors included, so the next request does not start
  // with an object loaded for this one.
  struct TRelease {
    TTransactBrowserSrvPlugin* self;
    ~TRelease() { self->FreeCurrent(); }
  } release{this};
  std::unique_ptr<TTransaction> transaction = TTransaction::CreateFromBlob(blob.release(), true);
  const double time = transaction->Time();
  const std::string user = OMUsers().UserName(static_cast<TIDO>(transaction->UserValue()));
  TObjMaker record = TObjMaker::CreateNew();
  int32_t lines = 0;
  TReadBlock read(InstalledTransactionEngine());
  std::unique_ptr<TAtomDataAddr> current;
  TActionList& list = *transaction->Actions();
  for (int32_t i = 1; i <= list.Count(); ++i) {
    std::string line;
    if (detailed) {
      std::string class_name;
      // In the detailed form an error costs one line only: the action shows as "Error:" with its
      // class name, or "?" when it could not even be loaded, and the loop goes on.
      try {
        std::unique_ptr<TCustomTransactionAction> action = TTransactionEngine::LoadAction(list, i);
        class_name = action->ClassType()->ClassName();
        // The current address is updated before the line is made, so the line of a create action
        // can already show the name of the new object.
        if (auto* set_current = dynamic_cast<TActionDObjSetCurrent*>(action.get())) {
          current.reset(set_current->Address() != nullptr
                            ? CopyAddr(set_current->Address()).release()
                            : nullptr);
        } else if (auto* create = dynamic_cast<TActionCreateNewObject*>(action.get())) {
          current = TAtomDataAddr::CreateFor(static_cast<uint32_t>(create->IDO));
        }
        line = DetailedLine(*action, current.get());
      } catch (const std::exception&) {
        line = Format("Error: %s", class_name.empty() ? std::string("?") : class_name);
      }
    } else {
      // The short form tracks the current object by the same rules as the detailed one, and both
      // have to stay in step. There is no catch here: an action that fails ends the whole text
      // with its error.
      std::unique_ptr<TCustomTransactionAction> action = TTransactionEngine::LoadAction(list, i);
      if (auto* set_current = dynamic_cast<TActionDObjSetCurrent*>(action.get())) {
        current.reset(set_current->Address() != nullptr
                          ? CopyAddr(set_current->Address()).release()
                          : nullptr);
      } else if (auto* create = dynamic_cast<TActionCreateNewObject*>(action.get())) {
        current = TAtomDataAddr::CreateFor(static_cast<uint32_t>(create->IDO));
      }
      line = ShortLine(*action, current.get());
    }
    // Rows are counted apart from actions so that skipped ones leave no gap. In the detailed form,
    // three actions of which the first sets the current object give rows 1 and 2.
    if (line.empty()) continue;
    ++lines;
    // While this level is open, the fields go into the nested record with the row's number. Time
    // and user belong to the transaction and so repeat in each row.
    TMakerLevel sub(record, lines);
    record.PutFloat(1, time);
    record.PutStr(2, user);
    record.PutStr(3, line);
  }
  return record.ExtractObj(true);
}

namespace {

// The current object's name, its object resolved along all but the last step of the path, the
// last step's attribute and element.
struct TResolved {
  std::unique_ptr<TStructVal> Object;
  TAttr* Attr = nullptr;
  int32_t Element = 0;
};

// Raises when any part is missing, so callers use Object and Attr without checking them.
TResolved Resolve(const TStructVal& object, const TAtomCustomPath* path) {
  if (path == nullptr) RaiseError("нет пути действия");
  TResolved resolved;
  resolved.Object = object.ResolvedCopy(*path, resolved.Attr, resolved.Element);
  if (resolved.Object == nullptr || resolved.Attr == nullptr) RaiseError("путь действия не разрешён");
  return resolved;
}

}  // namespace

std::string TTransactBrowserSrvPlugin::DetailedLine(const TCustomTransactionAction& action, const TAtomDataAddr* current) {
  // The check is made on use, not on entry, because actions such as delete or new meta need no
  // current object.
  auto require_current = [&]() -> TStructVal& {
    if (current == nullptr) RaiseError("нет текущего объекта");
    return MakeCurrent(*current);
  };
  // Set-current has done its work in TransactionText's loop; the empty line makes the loop skip
  // both kinds.
  if (dynamic_cast<const TActionDObjSetCurrent*>(&action) != nullptr ||
      dynamic_cast<const TActionObjReLateFill*>(&action) != nullptr)
    return {};
  if (auto* create = dynamic_cast<const TActionCreateNewObject*>(&action)) {
    std::string name;
    // The name is an extra: when it cannot be read, the line still gives type and number.
    try {
      name = require_current().DisplayText();
    } catch (const std::exception&) {
      name = "<err>";
    }
    return Format("New: Type=%s, Name=%s, IDO=%d", TypeNameOf(TypeByIDOrNil(create->IDT)), name, create->IDO);
  }
  if (auto* set = dynamic_cast<const TActionSetAtomValue*>(&action)) {
    // Name comes from the current object, while Attr, Type and IDO describe the object reached
    // along the path. With a one-step path the two are the same object.
    TStructVal& object = require_current();
    TResolved resolved = Resolve(object, set->Path());
    std::string value;
    // A value that cannot be decoded spoils only its own field, whereas an unresolved path above
    // raises and turns the whole line into "Error:".
    try {
      value = ValueText(resolved.Attr, resolved.Element, set->Data(), set->Size());
    } catch (const std::exception&) {
      value = "<error>";
    }
    return Format("Set: Val=\"%s\", Attr=%s, Type=%s, Name=%s, IDO=%s", value,
                  AttrText(*resolved.Object, resolved.Attr, resolved.Element), TypeNameOf(resolved.Object->Type()),
                  object.DisplayText(), IdoText(resolved.Object->Address()));
  }
  if (auto* del = dynamic_cast<const TActionDObjDelete*>(&action)) {
    std::string type_text, name_text;
    if (del->Address() != nullptr) {
      // The object may be unreadable. Both texts are cleared then, so a type read before the name
      // failed is not shown alone, and the number still comes from the address.
      try {
        std::unique_ptr<TStructVal> object = TStructVal::CreateFor(*del->Address());
        type_text = Format("Type=%s ", TypeNameOf(object->Type()));
        name_text = Format("Name=%s ", object->DisplayText());
      } catch (const std::exception&) {
        type_text.clear();
        name_text.clear();
      }
    }
    return Format("Delete: %s%s IDO=%d", type_text, name_text,
                  static_cast<int32_t>(del->Address() != nullptr ? del->Address()->ObjectID() : 0));
  }
  if (auto* meta = dynamic_cast<const TActionNewMeta*>(&action)) {
    // A cell size of 3145728 gives "3.00"; without an image the line shows "0.00".
    const double size = meta->Image() != nullptr ? static_cast<double>(CellSize(meta->Image())) : 0.0;
    return Format("New meta: Size=%2.2f Mb", size / 1048576.0);
  }
  // Serves the recalculation and clear actions. The action's own address wins over the current
  // object, and having neither raises; the clear action passes no address and so depends on the
  // current one.
  auto object_line = [&](const char* head, const TAtomDataAddr* own, const TAtomCustomPath* path, const std::string& skip) {
    const TAtomDataAddr* address = own != nullptr ? own : current;
    if (address == nullptr) RaiseError("нет объекта действия");
    TStructVal& object = MakeCurrent(*address);
    TResolved resolved = Resolve(object, path);
    return Format("%s: Attr=%s, Type=%s, Name=%s, %sIDO=%s", head,
                  AttrText(*resolved.Object, resolved.Attr, resolved.Element), TypeNameOf(resolved.Object->Type()),
                  object.DisplayText(), skip, IdoText(resolved.Object->Address()));
  };
  if (auto* recalc_path = dynamic_cast<const TActionRecalcPath*>(&action)) {
    const std::string skip =
        recalc_path->IDT != 0 ? Format("SkipType=%s, ", TypeNameOf(TypeByIDOrNil(recalc_path->IDT))) : std::string();
    return object_line("RecalcPath", recalc_path->Object(), recalc_path->Path(), skip);
  }
  if (auto* recalc = dynamic_cast<const TActionRecalc2*>(&action))
    return object_line("Recalc2", recalc->Object(), recalc->Path(), {});
  if (auto* clear = dynamic_cast<const TActionScenarioClear*>(&action))
    return object_line("Clear", nullptr, clear->Path(), {});
  // An action of another kind shows just its class name.
  return action.ClassType()->ClassName();
}

std::string TTransactBrowserSrvPlugin::ShortLine(const TCustomTransactionAction& action, const TAtomDataAddr* current) {
  if (auto* create = dynamic_cast<const TActionCreateNewObject*>(&action))
    return Format("new: %s(%d) ido=%d", TypeNameOf(TypeByIDOrNil(create->IDT)), create->IDT, create->IDO);
  // Finds the last attribute by walking types only, without loading the objects on the way. A step
  // unknown to the type reached so far raises, and the secrecy test applies to the last attribute.
  auto value_text = [](const TType* type, const TAtomCustomPath* path, const TActionSetAtomValue& set) {
    if (type == nullptr || path == nullptr || path->StepCount() == 0) RaiseError("путь действия не разрешён");
    // The value type of the path's last attribute, walked from the object's type.
    const TType* at = type;
    TAttr* attr = nullptr;
    for (int32_t i = 1; i <= path->StepCount(); ++i) {
      if (at == nullptr) RaiseError("путь действия не разрешён");
      attr = AttrOfType(at, static_cast<int32_t>(path->StepAttr(i)));
      if (attr == nullptr) RaiseError("путь действия не разрешён");
      at = attr->ValueType();
    }
    if (IsSecretAttr(attr)) return std::string("***");
    std::unique_ptr<TAtomValue> atom = ValueEngine().NewAtomForAttr(attr);
    atom->SetRawData(set.Data(), set.Size());
    return AtomTextOf(atom.get());
  };
  // Must come before the test for TActionSetAtomValue: this action passes that cast as well and
  // would then be shown for the current object, not its own.
  if (auto* set2 = dynamic_cast<const TActionSetAtomValue2*>(&action)) {
    const TType* type = nullptr;
    // Without an object of its own the type stays null, and value_text raises.
    if (set2->Object() != nullptr) type = TStructVal::CreateFor(*set2->Object())->Type();
    const std::string object_text = Format("obj=%s(%s)", AtomTextOf(set2->Object()), TypeNameOf(type));
    return Format("set: %s %s val=%s", object_text, PathText(type, set2->Path()), value_text(type, set2->Path(), *set2));
  }
  if (auto* set = dynamic_cast<const TActionSetAtomValue*>(&action)) {
    if (current == nullptr) RaiseError("нет текущего объекта");
    const TType* type = MakeCurrent(*current).Type();
    return Format("set: %s val=%s", PathText(type, set->Path()), value_text(type, set->Path(), *set));
  }
  return action.DebugText();
}

// --- client half ---

TTransactBrowserPlugin::TTransactBrowserPlugin(TCustomApplication* application)
    : TCoreNetworkClientPlugin(application) {
  OwnName = "TransactBrowserCl";
  RemoteName = "TransactBrowserSrv";
  SetCaption("Просмотр транзакций");
  Description = "Показывает диалог просмотра транзакций.";
  Category = "Администратор";
  ImageName = "scroll:special_field";
  action_ = TQXAction::CreateCategorized(this, Category, "Список транзакций", "Список транзакций", ImageName,
                                         [this](TObject*) { OpenList(); });
  // Disabled until SessionStarted has seen the kind of the user who logged in.
  action_->SetEnabled(false);
  if (auto* client = dynamic_cast<TClientApplication*>(application)) {
    client->AddActions({action_});
    g_instance = this;
  }
}

TTransactBrowserPlugin::~TTransactBrowserPlugin() {
  // A plug-in created later may have taken the place, and its pointer must stay.
  if (g_instance == this) g_instance = nullptr;
}

TTransactBrowserPlugin* TTransactBrowserPlugin::Instance() { return g_instance; }

void TTransactBrowserPlugin::SessionStarted() {
  // Outside a client application, or without a session, the kind counts as a plain user, so the
  // action stays disabled.
  TClientSession* session = dynamic_cast<TClientApplication*>(Application()) != nullptr ? GetClientSession() : nullptr;
  // The login's kinds: 0 system, 1 user, 2 designer, 3 administrator.
  const int32_t kind = session != nullptr ? session->LoginInfo.UserKind : 1;
  const bool allowed = kind == kLoginDesigner || kind == kLoginAdministrator;
  if (session != nullptr && allowed) session->AddToolbarActions({action_});
  action_->SetEnabled(allowed);
}

void TTransactBrowserPlugin::SessionStopped() {
  // Frees the kept texts, so pointers answered by GetTransactionText are no longer valid after
  // this.
  cache_.clear();
  fetched_.clear();
  short_text_.reset();
  action_->SetEnabled(false);
}

int32_t TTransactBrowserPlugin::LastTransactionNumber() {
  return Connection()->CallNoArgs(TTransactBrowserSrvPlugin::kCmdLastNumber).GetInt(1);
}

// The answer is borrowed, not given away: a detailed text lives in the cache until the session
// stops, a short one only until the next short request replaces it.
PObj TTransactBrowserPlugin::GetTransactionText(int32_t number, bool detailed) {
  const size_t index = number > 0 ? static_cast<size_t>(number) : 0;
  // The flag, not the pointer, marks a number as fetched, because a null text is a valid answer
  // too.
  if (detailed && index < fetched_.size() && fetched_[index]) return cache_[index].get();
  TObjMaker& reply = Connection()->Call(TTransactBrowserSrvPlugin::kCmdText, {number, detailed});
  ++text_requests_;
  TObjHolder text;
  if (const PCell packed = reply.GetCell(1); packed != nullptr) {
    TCellHolder cell(CellUnpack(packed));
    // The unpacked cell is validated before the cast to PObj, which checks nothing itself; the
    // holder frees it if validation raises.
    ObjValidate(cell.get());
    text.reset(static_cast<PObj>(cell.release()));
  }
  if (!detailed) {
    short_text_.reset(text.release());
    return short_text_.get();
  }
  // Both vectors grow together, since the lookup above tests only the size of fetched_ before it
  // reads cache_. The first request for number 120 makes each 121 long, with index equal to
  // number.
  if (index >= cache_.size()) {
    cache_.resize(index + 1);
    fetched_.resize(index + 1, false);
  }
  cache_[index].reset(text.release());
  fetched_[index] = true;
  return cache_[index].get();
}

TTransactListDialog* TTransactBrowserPlugin::OpenList() { return OpenTransactList(*this); }

void TransactBrowserInitialize() {
  RegisterPluginClass<TTransactBrowserSrvPlugin>();
  RegisterPluginClass<TTransactBrowserPlugin>();
}

}  // namespace qx
