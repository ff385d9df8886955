// The transport of named handlers: how the client half and the server half talk. A transport keeps
// a table of handlers by name; a message names its handler, carries a command number and a record
// of parameters, and is a post (no answer) or a call (the caller waits for the reply with the same
// call identifier and serves incoming requests meanwhile). A reply carries the handler's result
// record, or the text and quiet flag of the error it raised, which the caller raises again.
//
// TCustomTransport does all of this over Send and Receive; a concrete transport only moves packed
// messages. TTransportConnection is one named endpoint with the name of its peer.
//
// A transport message is an object blob of kind 100, packed before it is sent. Its root record:
//   1 STR   handler name (in a reply: the handler that answered)
//   2 INT   command number (a reply repeats the request's)
//   3 NODE  parameter record of a request or post; result record of a reply
//   4 INT   call identifier, calls and replies only (never 0)
//   5 BOOL  with 4: false in a request, true in a reply
//   6 STR   error text of a reply whose handler raised (not empty)
//   7 BOOL  only when true: the error was quiet
// Texts travel in code page 1251 (the STR cells convert at their boundary).
//
// Messages from outside are checked before anything reads them (Dispatch and Call): a blob that
// does not validate, or whose fields 1 to 7 are missing or of another type, raises
// "Сообщение транспорта повреждено: ..." and no handler runs.
//
// A peer is trusted no further than the calls this side has open. A call has one deadline
// (ReplyTimeoutMs from its send; the time it spends serving the peer's requests is not counted), so
// that a peer that keeps sending cannot hold it longer. A reply is taken only by an open call of the
// nesting: the call's own is its answer, one of a call further out is kept for it (one each, so the
// queue never holds more replies than calls wait), and any other is written to the log channel
// "Transport" and dropped; so is a reply that reaches Dispatch, which is never run as a request.
//
// Everything here runs on one thread, the one that owns the transport.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"
#include "foundation/containers/containers.h"
#include "platform/classes.h"

namespace qx {

class TObjectHandle;

constexpr uint8_t kTransportMessageKind = ctObject;

// Field numbers of a transport message's root record.
enum TTransportField : int32_t {
  tfHandler = 1,
  tfCommand = 2,
  tfParams = 3,
  tfCallId = 4,
  tfIsReply = 5,
  tfError = 6,
  tfQuiet = 7,
};

// The parameters of a request or post; value i becomes field i of the parameter record:
//   an integer INT, a Boolean BOOL, a text STR;
//   a cell the field itself: the message takes it over (nil leaves the field empty);
//   a record cursor (TObjMaker): a deep copy of its current record becomes the whole parameter
//     record, fields written before it included; values after it are written into the copy; the
//     cursor stays the caller's;
//   any other object: nothing is written, its field number is used up.
// Any other kind (a 64-bit integer, a floating-point number, a currency) raises
// "Неподдерживаемый тип параметра" and nothing is sent. Floating-point values, dates and other
// binary data travel as cells.
//
// Cells handed over as parameters belong to the message from then on, whatever happens: when the
// message is not made or not sent they are freed with it.
using TTransportParams = std::span<const TMakerValue>;

// A registered handler: a method of an object that takes the command, a cursor on the parameter
// record and a cursor on the result record (nil for a post). Made with MessageHandler<&C::M>(obj).
struct TMessageHandler {
  using TCode = void (*)(TObject* object, int32_t command, TObjMaker& params, TObjMaker* reply);
  TCode Code = nullptr;
  TObject* Object = nullptr;
  bool operator==(const TMessageHandler&) const = default;
};

namespace transport_detail {
template <class M>
struct HandlerClass;
template <class C>
struct HandlerClass<void (C::*)(int32_t, TObjMaker&, TObjMaker*)> {
  using type = C;
};
}  // namespace transport_detail

// The method M (a member void (int32_t Command, TObjMaker& Params, TObjMaker* Reply)) of object.
template <auto M>
TMessageHandler MessageHandler(typename transport_detail::HandlerClass<decltype(M)>::type* object) {
  using C = typename transport_detail::HandlerClass<decltype(M)>::type;
  TMessageHandler handler;
  handler.Code = [](TObject* o, int32_t command, TObjMaker& params, TObjMaker* reply) {
    (static_cast<C*>(o)->*M)(command, params, reply);
  };
  handler.Object = object;
  return handler;
}

// The handler record kept under a name.
class THandlerRec : public TObject {
public:
  explicit THandlerRec(TMessageHandler handler) : Handler(handler) {}
  TMessageHandler Handler;
};

// A reply that arrived while another call was waiting; kept until its own call looks for it.
class TCallResult : public TObject {
public:
  // Takes the message over.
  TCallResult(int32_t call_id, PObj message) : CallId(call_id), Message(message) {}
  ~TCallResult() override { ObjFree(Message); }
  TCallResult(const TCallResult&) = delete;
  TCallResult& operator=(const TCallResult&) = delete;

  // The message; the caller owns it from now on.
  PObj TakeMessage() {
    PObj m = Message;
    Message = nullptr;
    return m;
  }

  int32_t CallId;
  PObj Message;
};

// The fields of a checked message.
struct TTransportMessageInfo {
  std::string HandlerName;
  int32_t Command = 0;
  int32_t CallId = 0;
  bool IsReply = false;
  std::string ErrorText;
  bool Quiet = false;
};

// Builds a transport message as the table above lays it out (fields 4 and 5 only when call_id is not
// 0, 6 only when err_text is not empty, 7 only when quiet) and packs it; the caller owns it.
// Unsupported parameters raise before anything is built.
PObj BuildTransportMessage(std::string_view handler_name, int32_t command, TTransportParams params,
                           int32_t call_id, bool is_reply, std::string_view err_text, bool quiet);
inline PObj BuildTransportMessage(std::string_view handler_name, int32_t command,
                                  std::initializer_list<TMakerValue> params, int32_t call_id, bool is_reply,
                                  std::string_view err_text, bool quiet) {
  return BuildTransportMessage(handler_name, command, TTransportParams(params.begin(), params.size()), call_id,
                               is_reply, err_text, quiet);
}
// Checks a message from outside and reads its fields; "Сообщение транспорта повреждено: ..." when
// the blob does not validate or a field is missing or of another type. The message stays the
// caller's; freeing it with ObjFree is safe even when it failed.
TTransportMessageInfo ReadTransportMessage(const PObj message);
// A name a peer sent, as the log may hold it: control characters as "?", at most 64 bytes (then
// "..." after the last whole character).
std::string NameForLog(std::string_view name);
// The identifier after last: 1 after -1 (0 is never used); after 2147483647 come the negatives.
int32_t NextCallId(int32_t last);

class TCustomTransport : public TComponent {
  QX_CLASS(TCustomTransport, TComponent)

public:
  explicit TCustomTransport(TComponent* owner);
  ~TCustomTransport() override;

  // --- the handler table ---
  // "В словаре уже имеется запись с таким именем '<name>'" for a name already registered.
  void RegisterHandler(std::string_view name, TMessageHandler handler);
  // "Запись в словаре не найдена '<name>'" for an unknown name.
  void UnregisterHandler(std::string_view name);
  // nil when absent.
  THandlerRec* FindHandler(std::string_view name) const;
  const TStrMap& Handlers() const { return handlers_; }

  // --- sending ---
  // Builds the message, passes it to Send with call_id while Active, and frees it unless Send took
  // it. Unsupported parameters raise and nothing is sent.
  void SendMessage(std::string_view handler_name, int32_t command, TTransportParams params, int32_t call_id,
                   bool is_reply, std::string_view err_text, bool quiet);
  void Post(std::string_view handler_name, int32_t command, TTransportParams params = {});
  void Post(std::string_view handler_name, int32_t command, std::initializer_list<TMakerValue> params) {
    Post(handler_name, command, TTransportParams(params.begin(), params.size()));
  }
  // A request: sends it under the next identifier and, while Active, waits for its reply until its
  // deadline, serving the peer's requests and keeping replies of the calls further out meanwhile
  // (see above). Answers ReplyCursor, standing on the result record; the reply's error text is
  // raised as EQXException with its quiet flag.
  // While not Active it returns at once, sending nothing; ReplyCursor keeps the previous reply.
  virtual TObjMaker& Call(std::string_view handler_name, int32_t command, TTransportParams params);
  TObjMaker& Call(std::string_view handler_name, int32_t command, std::initializer_list<TMakerValue> params) {
    return Call(handler_name, command, TTransportParams(params.begin(), params.size()));
  }

  // --- receiving ---
  // Runs the handler registered under the message's name (an unknown name runs nothing) with a
  // cursor on the parameter record, and answers a call (identifier not 0) with the result record,
  // empty when the handler wrote nothing. A request raises LastCallId to its identifier (compared as
  // unsigned numbers). The message stays the caller's (a packed message, as Send hands it over).
  //
  // A message with the reply flag answers no request here: it is logged and dropped.
  //
  // A handler's exception: OnException hears it first when it is the platform's Exception. A call
  // is always answered: under HandleErrors with the error's text and quiet flag and nothing raised
  // here; without HandleErrors (and for any exception that is not the platform's) the peer gets
  // the same error reply and the exception goes on to whoever called Dispatch.
  void Dispatch(const PObj message);
  // The place in QueuedReplies of the first reply with that identifier, -1 when none.
  int FindQueuedReply(int32_t call_id) const;
  // Whether a call with that identifier waits here now (the nesting's calls, the innermost too).
  bool IsOpenCall(int32_t call_id) const;

  // How long a call waits for its reply, counted from its send without the time it spends serving
  // the peer's requests; 0 or less: without limit. "Не дождались ответа" when it is over.
  int32_t ReplyTimeoutMs = 0;
  // The last call identifier used or served.
  int32_t LastCallId = 0;
  // While false, built messages are freed instead of sent, and calls do not wait.
  bool Active = true;
  // Errors of handlers become error replies instead of going on (the server's transport).
  bool HandleErrors = false;
  std::function<void(TObject* sender, const Exception& e)> OnException;

  // The reply of the last call, standing on its result record; valid until the next call here.
  TObjMaker& ReplyCursor() { return reply_cursor_; }
  // TCallResult objects, owned.
  TObjList& QueuedReplies() { return queued_replies_; }

protected:
  // Transmits a packed message; may take it over by setting the variable to nil.
  virtual void Send(PObj& message, int32_t call_id) = 0;
  // The next inbound message, the caller's from now on; nil when nothing can come. wait_ms is what
  // is left of the waiting call's deadline (at least 1), or below 0 for a call without a limit; a
  // transport that waits raises "Не дождались ответа" when nothing came in that time.
  virtual PObj Receive(int32_t wait_ms) {
    (void)wait_ms;
    return nullptr;
  }
  // Dispatch of a message already checked (info read from it).
  void DispatchChecked(const PObj message, const TTransportMessageInfo& info);

private:
  // Makes the reply in message this call's answer: raises its error, else stands ReplyCursor on its
  // result record. Takes the message over.
  TObjMaker& TakeOwnReply(PObj message, const TTransportMessageInfo& info);

  // A reply that no waiting call takes: logged, dropped with its holder.
  void DropReply(const TTransportMessageInfo& info, const char* why);

  TStrMap handlers_{okObject};
  TObjMaker reply_cursor_;
  TObjList queued_replies_{okObject};
  std::vector<int32_t> open_calls_;  // identifiers of the calls waiting here, the innermost last
};

// One named endpoint on a transport: its handler is registered under OwnName from construction to
// destruction; Call and Post go to the peer's RemoteName.
class TTransportConnection : public TObject {
public:
  TTransportConnection(TCustomTransport* transport, TMessageHandler handler, std::string remote_name,
                       std::string own_name);
  // A connection that posts to itself, named after the object through the process-wide handle
  // table (8 upper-case hexadecimal digits of the handle). An object without a handle is registered
  // for the connection's lifetime.
  static std::unique_ptr<TTransportConnection> CreateForObject(TCustomTransport* loop_back,
                                                               TMessageHandler handler, const TObject* object);
  ~TTransportConnection() override;
  TTransportConnection(const TTransportConnection&) = delete;
  TTransportConnection& operator=(const TTransportConnection&) = delete;

  TCustomTransport* Transport() const { return transport_; }
  const std::string& RemoteName() const { return remote_name_; }
  const std::string& OwnName() const { return own_name_; }

  // The transport's ReplyCursor on the result record, valid until the next call on the transport.
  TObjMaker& Call(int32_t command, TTransportParams params);
  TObjMaker& Call(int32_t command, std::initializer_list<TMakerValue> params) {
    return Call(command, TTransportParams(params.begin(), params.size()));
  }
  TObjMaker& CallNoArgs(int32_t command) { return Call(command, TTransportParams()); }
  void Post(int32_t command, TTransportParams params);
  void Post(int32_t command, std::initializer_list<TMakerValue> params) {
    Post(command, TTransportParams(params.begin(), params.size()));
  }
  void PostNoArgs(int32_t command) { Post(command, TTransportParams()); }

private:
  TCustomTransport* transport_;
  std::string remote_name_;
  std::string own_name_;
  std::unique_ptr<TObjectHandle> handle_;  // only when the connection registered the object itself
};

// The name of a handle as loop-back connections use it: 8 upper-case hexadecimal digits.
std::string HandleName(int32_t handle);

}  // namespace qx
