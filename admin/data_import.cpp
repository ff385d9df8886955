/*
 * Lets a designer import rows of data into user classes, with the same plug-in class acting as
 * both the calling client and the answering server. On the client side ApplyRow and the two find
 * calls pack their arguments into a record, send it over import_connection_ and unpack the
 * numbered reply fields. HandleCommand receives such a record on the server side and passes it to
 * the matching Serve method, which first checks that the session's user is the designer. Searches
 * share one walk of a class's object list inside a read block, while a row is applied inside a
 * modify block. The connection exists only after AfterConstruction, so no client call may come
 * before it.
 */
#include "admin/data_import.h"

#include <functional>
#include <unordered_map>

#include "admin/import_dialog.h"
#include "admin/tools/designer_actions.h"
#include "admin/tools/plugin_support.h"
#include "controls/core/actions.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/om/om_qactions.h"
#include "model/om/om_users.h"
#include "model/session/transaction_engine.h"
#include "model/transactions/actions.h"
#include "model/values/list_values.h"
#include "model/values/session_context.h"
#include "model/values/values.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/client/server_session.h"

namespace qx {

namespace {

// The lowest IDT of a class the designer made; below it lie the system's own types.
constexpr int32_t kFirstUserIDT = 32;

TType* UserClassOf(int32_t idt) {
  // The range test comes first, so a system IDT is refused without a lookup: 31 gives nil and
  // raises, while 32 is looked up and raises only if no such type exists.
  TType* type = idt >= kFirstUserIDT ? TypeByIDOrNil(idt) : nullptr;
  if (type == nullptr) RaiseErrorFmt("Импорт допускает только объекты классов пользователя (IDT = %d)", idt);
  return type;
}

// The actions of a row's transaction as the import builds them: one object action, then atom
// values; anything else is refused before the engine sees it.
std::vector<std::unique_ptr<TCustomTransactionAction>> RowActions(TTransaction& transaction) {
  // Deferred actions are refused up front because ServeApplyRow executes only the list returned
  // here, and its checks would not see them.
  if (transaction.Deferred()->Count() != 0) RaiseError("Импорт строки не допускает отложенных действий");
  std::vector<std::unique_ptr<TCustomTransactionAction>> actions;
  TActionList& list = *transaction.Actions();
  // Action numbers start at 1, so i == 1 is the object action and each later one must set an atom
  // value. ServeApplyRow relies on this order: it static_casts the elements from index 1 on, and
  // the first one when it is not a create action, without testing them again.
  for (int32_t i = 1; i <= list.Count(); ++i) {
    if (list.HasSubActions(i)) RaiseError("Импорт строки не допускает вложенных действий");
    std::unique_ptr<TCustomTransactionAction> action = TTransactionEngine::LoadAction(list, i);
    const bool object_action = dynamic_cast<TActionCreateNewObject*>(action.get()) != nullptr ||
                               dynamic_cast<TActionDObjSetCurrent*>(action.get()) != nullptr;
    const bool value_action = dynamic_cast<TActionSetAtomValue*>(action.get()) != nullptr;
    if (i == 1 ? !object_action : !value_action)
      RaiseErrorFmt("Действие \"%s\" не допускается при импорте строки", action->ClassType()->Description());
    actions.push_back(std::move(action));
  }
  // An empty list must not leave this function, because the caller takes actions.front() straight
  // away.
  if (actions.empty()) RaiseError("Импорт строки: транзакция не содержит действий");
  return actions;
}

}  // namespace

const TSysLog& DataImportLog() {
  static const TSysLog log("DataImport");
  return log;
}

TDataImportPlugin::TDataImportPlugin(TCustomApplication* application) : TCoreNetworkPlugin(application) {
  SetCaption("Импорт данных");
  Description = "Импорт данных";
  Category = "Системные";
  ImageName = "base::::down2";
  // The handler reads OpenDialog at each click, so a replacement set after construction still
  // takes effect. The action is only created here; SessionStarted offers it to the designer.
  action_ = NewDesignerAction(*this, ShortCut('I', {ssCtrl, ssAlt}), [this](TObject*) {
    if (OpenDialog != nullptr)
      OpenDialog(*this);
    else
      OpenImportDialog(*this);
  });
}

// The connection holds a handler bound to this object, so it is dropped first, while the other
// members and the base are still alive.
TDataImportPlugin::~TDataImportPlugin() { import_connection_.reset(); }

void TDataImportPlugin::AfterConstruction() {
  TCoreNetworkPlugin::AfterConstruction();
  import_connection_ = std::make_unique<TTransportConnection>(
      Application()->Transport(), MessageHandler<&TDataImportPlugin::HandleCommand>(this), kHandlerName,
      kHandlerName);
}

void TDataImportPlugin::SessionStarted() {
  TCoreNetworkPlugin::SessionStarted();
  OfferToDesigner(*this, action_);
}

void TDataImportPlugin::HandleCommand(int32_t command, TObjMaker& params, TObjMaker* reply) {
  if (command == kCmdApplyRow || command == kCmdFindObject || command == kCmdFindObjects) {
    // A post has no reply to answer in.
    if (reply == nullptr) return;
    if (command == kCmdApplyRow)
      ServeApplyRow(params, *reply);
    else if (command == kCmdFindObject)
      ServeFindObject(params, *reply);
    else
      ServeFindObjects(params, *reply);
    return;
  }
  DataImportLog().Write("Серверная сторона плагина " + ClassName() +
                        "получила неивестную команду: " + std::to_string(command));
}

// Returns the user's identifier for the modify block. The find commands call it only for its check
// and ignore the result.
int32_t TDataImportPlugin::DesignerUser() {
  int32_t kind = kUserKindUser;
  TIDO user = 0;
  if (!ServedUserKind(Application(), kind, user)) RaiseError("Сессия сервера не запущена");
  if (kind != kUserKindDesigner) RaiseError("Импорт данных доступен только дизайнеру");
  return static_cast<int32_t>(user);
}

void TDataImportPlugin::ServeApplyRow(TObjMaker& params, TObjMaker& reply) {
  const PCell blob = params.GetCell(1);
  // A missing blob is answered with object 0 and no error text, unlike a failed row, which also
  // fills field 3.
  if (blob == nullptr) {
    DataImportLog().Write("получен пустой транзакционный объект. Это ошибка. но исполнение продолжается");
    reply.PutInt(2, 0);
    return;
  }
  try {
    // The designer check sits inside the try, so a refusal reaches the client as error text in
    // field 3. The find commands make the same check outside any try, and there it raises.
    const int32_t user = DesignerUser();
    std::unique_ptr<TTransaction> transaction = TTransaction::CreateFromBlob(ObjCopy(blob), true);
    std::vector<std::unique_ptr<TCustomTransactionAction>> actions = RowActions(*transaction);
    TIDO ido = 0;
    {
      // The block's scope ends before the reply is written, so an IDO is reported only after the
      // block has closed. An exception leaves the scope first and is turned into a reply
      // afterwards.
      TModifyBlock block(InstalledTransactionEngine(), user);
      TType* type = nullptr;
      if (auto* create = dynamic_cast<TActionCreateNewObject*>(actions.front().get())) {
        type = UserClassOf(create->IDT);
        // The engine gives the new object its identifier, never the sender.
        create->Reset();
      } else {
        auto* current = static_cast<TActionDObjSetCurrent*>(actions.front().get());
        if (current->Address() == nullptr || current->Address()->ObjectID() == 0)
          RaiseError("Импорт строки: не указан объект для записи");
        // The type comes from the addressed object itself, not from anything the row states, and
        // it also decides which attribute paths are refused below.
        type = TStructVal::CreateByID(current->Address()->ObjectID())->Type();
        // Called only for its check: it raises when the object's class is not a user class.
        UserClassOf(DeclEntityID(type));
      }
      // All value paths are checked before the first action is executed, so a forbidden attribute
      // in the last action stops the row before anything has run.
      for (size_t i = 1; i < actions.size(); ++i) {
        auto* set = static_cast<TActionSetAtomValue*>(actions[i].get());
        if (set->Path() == nullptr || PathNamesSecret(type, *set->Path())) RaiseError(kSecretAttrRefused);
      }
      for (auto& action : actions) InstalledTransactionEngine().ExecuteAction(*action);
      // Read after the actions have run, because for a new object the identifier is known only
      // then. It serves both kinds of row, created and existing, and 0 counts as failure.
      TStructVal* object = ThreadContext() != nullptr ? ThreadContext()->TransactObject() : nullptr;
      ido = object != nullptr ? object->ObjectID() : 0;
      if (ido == 0) RaiseError("ошибка... IDO = 0");
    }
    reply.PutInt(2, static_cast<int32_t>(ido));
  } catch (const std::exception& e) {
    const std::string message = ImportErrorText(e);
    DataImportLog().Write(ClassName() + " ошибка на серверной стороне ... " + message);
    reply.PutInt(2, 0);
    reply.PutStr(3, message);
  }
}

namespace {

// Walks the class's object list once, in its order, handing each object's IDO and the text of its
// attribute to visit until visit answers false; inside a read block. An unknown class or
// attribute and the password attribute raise.
void WalkAttrTexts(int32_t idt, int32_t ida, const std::function<bool(TIDO, const std::string&)>& visit) {
  // Held until the function returns, so the type lookup, the walk and the reads all happen under
  // one read block.
  TReadBlock read(InstalledTransactionEngine());
  TType* type = TypeByIDOrNil(idt);
  if (type == nullptr) RaiseErrorFmt("Класс с IDT = %d не найден", idt);
  TAttr* attr = AttrOfType(type, ida);
  if (attr == nullptr) RaiseErrorFmt("Атрибут с IDA = %d не найден в классе \"%s\"", ida, type->Name);
  // Refused before the list is opened, so no value of this attribute is ever handed to visit for
  // comparison.
  if (IsSecretAttr(attr)) RaiseError(kSecretAttrRefused);
  std::unique_ptr<TListVal> list = ClassObjectList(type);
  // Without a list visit is never called, and both searches then answer 0 for what was asked.
  if (list == nullptr) return;
  try {
    for (list->First(); list->OnElement(); list->Next(false)) {
      auto* address = dynamic_cast<const TAtomDataAddr*>(list->CurrentValue());
      // Elements that are not object addresses, or that have identifier 0, are skipped. Zero must
      // not reach visit, since both searches use it to mean "not found".
      if (address == nullptr || address->ObjectID() == 0) continue;
      std::unique_ptr<TStructVal> object = TStructVal::CreateByID(address->ObjectID());
      std::unique_ptr<TCustomVal> value = object->ReadAttr(ida, 0);
      if (!visit(address->ObjectID(), ValText(value.get()))) break;
    }
  } catch (...) {
    // The list is released on this path too, because visit or an attribute read may throw in the
    // middle of the walk.
    list->Release();
    throw;
  }
  list->Release();
}

}  // namespace

void TDataImportPlugin::ServeFindObject(TObjMaker& params, TObjMaker& reply) {
  DesignerUser();
  const std::string text = params.GetStr(4);
  TIDO found = 0;
  // Keeps the first match in list order. With objects 40 "A", 41 "B" and 42 "B", a search for "B"
  // continues past 40, stops at 41 and never reads 42.
  WalkAttrTexts(params.GetInt(1), params.GetInt(2), [&](TIDO ido, const std::string& value) {
    if (value == text) found = ido;
    return found == 0;
  });
  reply.PutInt(1, static_cast<int32_t>(found));
}

void TDataImportPlugin::ServeFindObjects(TObjMaker& params, TObjMaker& reply) {
  DesignerUser();
  std::vector<std::string> texts;
  if (const PCell blob = params.GetCell(4); blob != nullptr) {
    TObjMaker record = TObjMaker::CreateOn(ObjCopy(blob), true);
    const int32_t count = record.Count(0);
    texts.reserve(static_cast<size_t>(count));
    for (int32_t i = 1; i <= count; ++i) texts.push_back(record.GetStr(i));
  }
  // The first object of each text asked for; the walk stops once every text has one.
  std::unordered_map<std::string, TIDO> found;
  // Repeated texts share one entry, so missing counts distinct texts. For "A", "B", "A" it starts
  // at 2, and the walk may stop after two matches.
  for (const std::string& text : texts) found.emplace(text, 0);
  size_t missing = found.size();
  WalkAttrTexts(params.GetInt(1), params.GetInt(2), [&](TIDO ido, const std::string& value) {
    auto it = found.find(value);
    // The test for 0 keeps the first object of a text and stops a second match from lowering
    // missing again, which would end the walk too early.
    if (it != found.end() && it->second == 0) {
      it->second = ido;
      --missing;
    }
    return missing > 0;
  });
  // Answers by position in the request, not by distinct text: for "A", "B", "A" fields 1 and 3
  // carry the same object. A text without a match gives 0.
  for (size_t i = 0; i < texts.size(); ++i) reply.PutInt(static_cast<int32_t>(i + 1), static_cast<int32_t>(found[texts[i]]));
}

uint32_t TDataImportPlugin::FindObjectByText(int32_t idt, int32_t ida, int32_t element, const std::string& text) {
  TObjMaker& reply = import_connection_->Call(kCmdFindObject, {idt, ida, element, text});
  return static_cast<uint32_t>(reply.GetInt(1));
}

std::vector<uint32_t> TDataImportPlugin::FindObjectsByTexts(int32_t idt, int32_t ida, int32_t element,
                                                            const std::vector<std::string>& texts) {
  std::vector<uint32_t> objects;
  // An empty request is answered locally, without a call to the server.
  if (texts.empty()) return objects;
  TObjMaker record = TObjMaker::CreateNew();
  for (size_t i = 0; i < texts.size(); ++i) record.PutStr(static_cast<int32_t>(i + 1), texts[i]);
  TObjMaker& reply = import_connection_->Call(kCmdFindObjects, {idt, ida, element, TMakerValue(static_cast<PCell>(record.ExtractObj(false)))});
  objects.reserve(texts.size());
  // The result has one element per text in the same order, 0 where nothing was found, so a caller
  // can pair the two vectors by index.
  for (size_t i = 0; i < texts.size(); ++i) objects.push_back(static_cast<uint32_t>(reply.GetInt(static_cast<int32_t>(i + 1))));
  return objects;
}

uint32_t TDataImportPlugin::ApplyRow(PObj transaction, std::string& error) {
  TObjMaker& reply = import_connection_->Call(kCmdApplyRow, {TMakerValue(static_cast<PCell>(transaction))});
  // The caller's error string is overwritten on each call. A result of 0 marks a row that was not
  // applied.
  error = reply.GetStr(3);
  return static_cast<uint32_t>(reply.GetInt(2));
}

void DataImportInitialize() { RegisterPluginClass<TDataImportPlugin>(); }

}  // namespace qx
