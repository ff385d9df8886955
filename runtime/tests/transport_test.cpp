// The transport of named handlers: the message layout, call identifiers, replies and their errors,
// the reply queue of nested calls, damaged messages and connections.
#include "runtime/transport/transport.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/tests/test_support.h"
#include "model/atoms/object_handles.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "runtime/tests/fn_handler.h"
#include "runtime/tests/memory_transport.h"
#include "runtime/tests/test_log.h"

namespace qx {
namespace {

using test::TFnHandler;

// Keeps what is sent and answers Receive from a script.
class TScriptTransport : public TCustomTransport {
public:
  TScriptTransport() : TCustomTransport(nullptr) {}
  void Feed(PObj message) { Incoming.emplace_back(message); }
  TTransportMessageInfo SentInfo(size_t index) const { return ReadTransportMessage(Sent.at(index).get()); }

  std::vector<TObjHolder> Sent;
  std::deque<TObjHolder> Incoming;
  // Called after each message was kept, with its fields.
  std::function<void(const TTransportMessageInfo&)> OnSent;
  // Called by Receive when nothing is fed: it may feed the next message.
  std::function<void()> OnReceive;

protected:
  void Send(PObj& message, int32_t) override {
    Sent.emplace_back(std::exchange(message, nullptr));
    if (OnSent) OnSent(ReadTransportMessage(Sent.back().get()));
  }
  PObj Receive(int32_t) override {
    if (Incoming.empty() && OnReceive) OnReceive();
    if (Incoming.empty()) return nullptr;
    PObj m = Incoming.front().release();
    Incoming.pop_front();
    return m;
  }
};

// Both halves on one transport, as in a local start: a request is dispatched at once inside Send,
// and its reply handed back through Receive.
class TLocalTransport : public TCustomTransport {
public:
  TLocalTransport() : TCustomTransport(nullptr) {}

protected:
  void Send(PObj& message, int32_t call_id) override {
    const TTransportMessageInfo info = ReadTransportMessage(message);
    if (info.IsReply) {
      replies_[call_id].reset(std::exchange(message, nullptr));
      return;
    }
    Dispatch(message);
    if (call_id != 0) {
      last_ = std::move(replies_.at(call_id));
      replies_.erase(call_id);
    }
  }
  PObj Receive(int32_t) override {
    return last_.release();
  }

private:
  std::map<int32_t, TObjHolder> replies_;
  TObjHolder last_;
};

PObj Reply(int32_t id, std::vector<TMakerValue> result = {}, const std::string& err = "", bool quiet = false) {
  return BuildTransportMessage("H", 1, result, id, true, err, quiet);
}

PObj Request(const std::string& name, int32_t id, std::vector<TMakerValue> params = {}) {
  return BuildTransportMessage(name, 1, params, id, false, "", false);
}

// The cell types of the fields of the record at route (0 for an empty slot).
std::vector<uint8_t> FieldTypes(const PObj message, std::initializer_list<int32_t> route) {
  TObjMaker m(message, false);
  for (int32_t i : route) m.Down(i);
  std::vector<uint8_t> types;
  for (int32_t i = 1; i <= m.Count(0); ++i) types.push_back(m.GetCell(i) ? CellType(m.GetCell(i)) : 0);
  return types;
}

// The EQXException that f raises: its text and quiet flag.
template <class F>
std::pair<std::string, bool> QXErrorOf(F&& f) {
  try {
    f();
  } catch (const EQXException& e) {
    return {e.Message(), e.Quiet};
  }
  return {"no error", false};
}

TEST(TransportMessage, Layout) {
  TObjMaker record = TObjMaker::CreateNew();
  record.PutInt(1, 7);
  {
    TMakerLevel level(record, 2);
    record.PutStr(1, "вложенная");
  }
  TObject plain;
  struct Case {
    const char* what;
    std::function<void(TScriptTransport&)> send;
    std::vector<uint8_t> root;
    std::vector<uint8_t> params;
    std::function<void(TObjMaker& params)> check;
  };
  const Case cases[] = {
      {"a post", [](TScriptTransport& t) { t.Post("H", 5); }, {ctStr, ctInt, ctNode}, {}, nullptr},
      {"a request", [](TScriptTransport& t) { t.SendMessage("H", 5, {}, 9, false, "", false); },
       {ctStr, ctInt, ctNode, ctInt, ctBool}, {}, nullptr},
      {"an error reply, quiet",
       [](TScriptTransport& t) { t.SendMessage("H", 5, {}, 9, true, "сбой", true); },
       {ctStr, ctInt, ctNode, ctInt, ctBool, ctStr, ctBool}, {}, nullptr},
      {"integer, Boolean and string", [](TScriptTransport& t) { t.Post("H", 1, {5, true, "текст"}); },
       {ctStr, ctInt, ctNode}, {ctInt, ctBool, ctStr},
       [](TObjMaker& p) {
         EXPECT_EQ(p.GetInt(1), 5);
         EXPECT_TRUE(p.GetBool(2));
         EXPECT_EQ(p.GetStr(3), "текст");
         EXPECT_EQ(CellToStrRaw(p.GetCell(3)), Utf8ToCp1251("текст"));  // code page 1251 on the wire
       }},
      {"a record cursor alone", [&](TScriptTransport& t) { t.Post("H", 1, {&record}); }, {ctStr, ctInt, ctNode},
       {ctInt, ctNode},
       [](TObjMaker& p) {
         EXPECT_EQ(p.GetInt(1), 7);
         p.Enter(2);
         EXPECT_EQ(p.GetStr(1), "вложенная");
         p.LeaveLevel();
       }},
      {"values before a cursor replaced, after it written into the copy",
       [&](TScriptTransport& t) { t.Post("H", 1, {"прежде", &record, true}); }, {ctStr, ctInt, ctNode},
       {ctInt, ctNode, ctBool}, [](TObjMaker& p) { EXPECT_EQ(p.GetInt(1), 7); }},
      {"a cell becomes the field", [](TScriptTransport& t) { t.Post("H", 1, {FloatCell(0xFF, 2.5L)}); },
       {ctStr, ctInt, ctNode}, {ctFloat}, [](TObjMaker& p) { EXPECT_EQ(p.GetFloat(1), 2.5); }},
      {"another object uses up its number", [&](TScriptTransport& t) { t.Post("H", 1, {&plain, 4}); },
       {ctStr, ctInt, ctNode}, {0, ctInt}, [](TObjMaker& p) { EXPECT_EQ(p.GetInt(2), 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TScriptTransport t;
    c.send(t);
    ASSERT_EQ(t.Sent.size(), 1u);
    EXPECT_TRUE(ObjIsPacked(t.Sent[0].get()));
    EXPECT_EQ(FieldTypes(t.Sent[0].get(), {}), c.root);
    EXPECT_EQ(FieldTypes(t.Sent[0].get(), {tfParams}), c.params);
    TObjMaker params(t.Sent[0].get(), false);
    params.Down(tfParams);
    if (c.check) c.check(params);
  }
  // The fields of the error reply read back.
  TScriptTransport t;
  t.SendMessage("Имя", 5, {}, -9, true, "сбой", true);
  const TTransportMessageInfo info = t.SentInfo(0);
  EXPECT_EQ(info.HandlerName, "Имя");
  EXPECT_EQ(info.Command, 5);
  EXPECT_EQ(info.CallId, -9);
  EXPECT_TRUE(info.IsReply);
  EXPECT_EQ(info.ErrorText, "сбой");
  EXPECT_TRUE(info.Quiet);
}

TEST(TransportMessage, UnsupportedParameterSendsNothing) {
  struct Case {
    const char* what;
    std::function<void(TScriptTransport&)> send;
  };
  const Case cases[] = {
      {"a floating-point post", [](TScriptTransport& t) { t.Post("H", 1, {1, 2.5}); }},
      {"a 64-bit integer", [](TScriptTransport& t) { t.Post("H", 1, {int64_t{1}}); }},
      {"a currency", [](TScriptTransport& t) { t.Post("H", 1, {TMakerValue::Currency(10000)}); }},
      // The cell handed over before the bad value is freed with the message that was not made.
      {"a cell and a float", [](TScriptTransport& t) { t.Post("H", 1, {IntCell(3), 2.5}); }},
      {"a floating-point call", [](TScriptTransport& t) { t.Call("H", 1, {2.5}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TScriptTransport t;
    ExpectQX([&] { c.send(t); }, "Неподдерживаемый тип параметра");
    EXPECT_TRUE(t.Sent.empty());
  }
}

TEST(TransportCall, Identifiers) {
  struct Case {
    int32_t last;
    int32_t served;  // a request served before the call; 0: none
    int32_t expected;
  };
  const Case cases[] = {
      {2147483647, 0, -2147483647 - 1},
      {-1, 0, 1},
      {0, 0, 1},
      {7, 500, 501},
      {600, 500, 601},
      // Compared as unsigned numbers, a negative identifier is above every positive one.
      {7, -5, -4},
      {-5, 7, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.last << " served " << c.served);
    TScriptTransport t;
    t.LastCallId = c.last;
    if (c.served != 0) {
      TObjHolder request(Request("никто", c.served));
      t.Dispatch(request.get());
      ASSERT_EQ(t.SentInfo(0).CallId, c.served);  // answered though nobody is registered
    }
    t.OnSent = [&](const TTransportMessageInfo& info) {
      if (!info.IsReply) t.Feed(Reply(info.CallId));
    };
    t.Call("H", 1, {});
    EXPECT_EQ(t.SentInfo(t.Sent.size() - 1).CallId, c.expected);
    EXPECT_EQ(t.LastCallId, c.expected);
  }
}

TEST(TransportCall, UnknownNameAnswersEmptyRecord) {
  TMemoryTransport a(nullptr), b(nullptr);
  TMemoryTransport::Join(a, b);
  TObjMaker& result = a.Call("никто", 3, {1});
  EXPECT_EQ(result.Count(0), 0);
  EXPECT_TRUE(b.LoopErrors.empty());
}

TEST(TransportCall, HandlerErrors) {
  struct Case {
    const char* what;
    bool handle_errors;
    std::function<void()> raise;
    std::string text;
    bool quiet;
    bool goes_on;  // the error also reaches the serving end's loop
  };
  const Case cases[] = {
      {"quiet, handled", true, [] { RaiseError("тихая", true); }, "тихая", true, false},
      {"another class, handled", true, [] { throw EListError("список"); }, "список", false, false},
      {"not the platform's class", true, [] { throw std::runtime_error("чужое"); }, "чужое", false, true},
      // Not handled: the caller is answered all the same, at once, and the error goes on there.
      {"quiet, not handled", false, [] { RaiseError("тихая", true); }, "тихая", true, true},
      {"another class, not handled", false, [] { throw EListError("список"); }, "список", false, true},
      {"no text", true, [] { throw EAbort(""); }, "EAbort", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryTransport caller(nullptr), server(nullptr);
    TMemoryTransport::Join(caller, server);
    server.HandleErrors = c.handle_errors;
    int heard = 0;
    server.OnException = [&](TObject* sender, const Exception&) {
      EXPECT_EQ(sender, &server);
      ++heard;
    };
    TFnHandler h([&](int32_t, TObjMaker&, TObjMaker* reply) {
      reply->PutInt(1, 99);
      c.raise();
    });
    server.RegisterHandler("H", h.Method());
    EXPECT_EQ(QXErrorOf([&] { caller.Call("H", 1, {}); }), std::make_pair(c.text, c.quiet));
    EXPECT_EQ(server.LoopErrors.size(), c.goes_on ? 1u : 0u);
    EXPECT_TRUE(caller.LoopErrors.empty());
    EXPECT_EQ(heard, c.text == "чужое" ? 0 : 1);
  }
}

TEST(TransportCall, ServerCallToFailingClientHandlerIsAnsweredAtOnce) {
  TMemoryTransport server(nullptr), client(nullptr);
  TMemoryTransport::Join(server, client);
  server.HandleErrors = true;
  TFnHandler h([](int32_t, TObjMaker&, TObjMaker*) { RaiseError("у клиента сбой"); });
  client.RegisterHandler("Клиент", h.Method());
  EXPECT_EQ(QXErrorOf([&] { server.Call("Клиент", 2, {}); }), std::make_pair(std::string("у клиента сбой"), false));
  EXPECT_EQ(client.LoopErrors, std::vector<std::string>{"у клиента сбой"});
}

TEST(TransportCall, LocalCallerReceivesTheVeryException) {
  TLocalTransport t;
  TFnHandler h([](int32_t, TObjMaker&, TObjMaker*) { throw EListError("список"); });
  t.RegisterHandler("H", h.Method());
  EXPECT_THROW(t.Call("H", 1, {}), EListError);
  // The error reply that went out meanwhile disturbs nothing: the next call is answered normally.
  TFnHandler ok([](int32_t, TObjMaker&, TObjMaker* reply) { reply->PutStr(1, "готово"); });
  t.RegisterHandler("Ok", ok.Method());
  EXPECT_EQ(t.Call("Ok", 1, {}).GetStr(1), "готово");
}

TEST(TransportCall, QueuedReplies) {
  // The outer call 1 serves the peer's request 50; the handler's nested call 51 receives the
  // outer call's error reply first (queued) and then its own. Back in the outer loop, the queued
  // reply is honoured with its error. A reply for a call nobody makes is not kept.
  TScriptTransport t;
  TFnHandler nested([&](int32_t, TObjMaker& params, TObjMaker* reply) {
    TObjMaker& r = t.Call("Внутренний", 2, {});
    EXPECT_EQ(r.GetInt(1), 51);
    EXPECT_EQ(params.GetInt(1), 42);
    reply->PutInt(1, 1);
  });
  t.RegisterHandler("H", nested.Method());
  t.Feed(Request("H", 50, {42}));
  t.OnSent = [&](const TTransportMessageInfo& info) {
    if (info.CallId == 51 && !info.IsReply) {
      t.Feed(Reply(1, {}, "внешний сбой", true));
      t.Feed(Reply(77));
      t.Feed(Reply(51, {51}));
    }
  };
  EXPECT_EQ(QXErrorOf([&] { t.Call("Внешний", 1, {}); }), std::make_pair(std::string("внешний сбой"), true));
  EXPECT_EQ(nested.Calls, 1);
  EXPECT_EQ(t.QueuedReplies().Count(), 0);
  EXPECT_EQ(t.FindQueuedReply(77), -1);
  EXPECT_EQ(t.FindQueuedReply(1), -1);
  // The request was answered with the handler's result.
  const TTransportMessageInfo answer = t.SentInfo(2);
  EXPECT_TRUE(answer.IsReply);
  EXPECT_EQ(answer.CallId, 50);
}

// While the nested call 51 waits inside the outer call 1, the peer answers everything it likes:
// only the two open calls take replies, the outer one's once; every other reply is logged and
// dropped, and one that reaches Dispatch runs no handler and is answered with nothing.
TEST(TransportCall, OnlyTheOpenCallsOfTheNestingTakeReplies) {
  test::TTestLog log;
  TScriptTransport t;
  TFnHandler nested([&](int32_t, TObjMaker&, TObjMaker*) { EXPECT_EQ(t.Call("Внутренний", 2, {}).GetStr(1), "свой"); });
  t.RegisterHandler("H", nested.Method());
  t.Feed(Request("H", 50));
  t.OnSent = [&](const TTransportMessageInfo& info) {
    if (info.CallId != 51 || info.IsReply) return;
    t.Feed(Reply(1, {"внешний"}));
    t.Feed(Reply(1, {"второй внешний"}));
    t.Feed(Reply(49));
    t.Feed(Reply(50));  // the request being served is no call of this side
    t.Feed(Reply(52));
    t.Feed(Reply(51, {"свой"}));
  };
  EXPECT_EQ(t.Call("Внешний", 1, {}).GetStr(1), "внешний");
  EXPECT_EQ(nested.Calls, 1);
  EXPECT_EQ(t.QueuedReplies().Count(), 0);
  EXPECT_TRUE(t.Incoming.empty());
  EXPECT_FALSE(t.IsOpenCall(1));
  EXPECT_FALSE(t.IsOpenCall(51));

  const size_t sent = t.Sent.size();
  TObjHolder stray(Reply(7, {"ответ"}));
  t.Dispatch(stray.get());
  EXPECT_EQ(nested.Calls, 1) << "a reply is no request";
  EXPECT_EQ(t.Sent.size(), sent);
  EXPECT_EQ(log.Lines("Transport"),
            (std::vector<std::string>{"Ответ 1 для \"H\" (команда 1) отброшен: ответ на вызов уже получен",
                                      "Ответ 49 для \"H\" (команда 1) отброшен: вызов не ожидает",
                                      "Ответ 50 для \"H\" (команда 1) отброшен: вызов не ожидает",
                                      "Ответ 52 для \"H\" (команда 1) отброшен: вызов не ожидает",
                                      "Ответ 7 для \"H\" (команда 1) отброшен: вызов не ожидает"}));
}

// A call's deadline counts from its send: a peer that keeps sending what no call takes (a foreign
// reply or a post, one every 50 ms on the transport's clock) cannot hold it past ReplyTimeoutMs. The
// time the call spends serving the peer's requests is the call's own and does not count.
TEST(TransportCall, OneDeadlinePerCallWhateverThePeerSends) {
  TFakeClock clock;
  TScopedClock scoped(clock);
  struct Case {
    const char* what;
    std::function<PObj(int32_t n)> next;  // the peer's nth message
    uint32_t gap_ms;                      // the peer's time before each message
    uint32_t serving_ms;                  // what the handler of a request takes
    bool answered;                        // the own reply, the 100th message, is taken
  };
  const Case cases[] = {
      {"foreign replies", [](int32_t n) { return Reply(1000 + n); }, 50, 0, false},
      {"posts to nobody", [](int32_t) { return BuildTransportMessage("никто", 1, {}, 0, false, "", false); }, 50, 0, false},
      {"requests that take 900 ms each", [](int32_t n) { return Request("H", 5000 + n); }, 5, 900, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TScriptTransport t;
    t.ReplyTimeoutMs = 1000;
    TFnHandler h([&](int32_t, TObjMaker&, TObjMaker*) { clock.Advance(c.serving_ms); });
    t.RegisterHandler("H", h.Method());
    int32_t own = 0;
    t.OnSent = [&](const TTransportMessageInfo& info) {
      if (!info.IsReply) own = info.CallId;
    };
    // The peer's next message comes gap_ms after the call asks; the 100th is the call's reply.
    int32_t received = 0;
    t.OnReceive = [&] {
      clock.Advance(c.gap_ms);
      ++received;
      t.Feed(received == 100 ? Reply(own, {"свой"}) : c.next(received));
    };
    if (c.answered) {
      EXPECT_EQ(t.Call("H", 1, {}).GetStr(1), "свой");
      EXPECT_EQ(received, 100);
    } else {
      EXPECT_EQ(ErrorOf([&] { t.Call("H", 1, {}); }), "Не дождались ответа");
      EXPECT_EQ(received, 20) << "1000 ms of 50 ms each";
    }
    EXPECT_EQ(t.QueuedReplies().Count(), 0);
  }
}

TEST(TransportCall, QueuedReplyWithResult) {
  TScriptTransport t;
  TFnHandler h([&](int32_t, TObjMaker&, TObjMaker*) { t.Call("Внутренний", 2, {}); });
  t.RegisterHandler("H", h.Method());
  t.Feed(Request("H", 10));
  t.OnSent = [&](const TTransportMessageInfo& info) {
    if (info.CallId == 11 && !info.IsReply) {
      t.Feed(Reply(1, {"результат"}));
      t.Feed(Reply(11));
    }
  };
  EXPECT_EQ(t.Call("Внешний", 1, {}).GetStr(1), "результат");
  EXPECT_EQ(t.QueuedReplies().Count(), 0);
}

TEST(TransportCall, InactiveReturnsAtOnce) {
  TScriptTransport t;
  t.OnSent = [&](const TTransportMessageInfo& info) {
    if (!info.IsReply) t.Feed(Reply(info.CallId, {42}));
  };
  ASSERT_EQ(t.Call("H", 1, {}).GetInt(1), 42);
  t.Active = false;
  EXPECT_EQ(t.Call("H", 1, {}).GetInt(1), 42);  // the previous reply stays
  t.Post("H", 1, {});
  EXPECT_EQ(t.Sent.size(), 1u);
  EXPECT_TRUE(t.Incoming.empty());
}

TEST(TransportCall, NoAnswer) {
  TScriptTransport t;
  ExpectQX([&] { t.Call("H", 1, {}); }, "Не дождались ответа");
}

// A message as a test writes it by hand: the fields as given (the message takes the cells), packed.
PObj HandMade(std::initializer_list<std::pair<int32_t, PCell>> fields) {
  TObjMaker m(ObjCreate(kTransportMessageKind, 0), true);
  for (const auto& [index, cell] : fields) m.PutCell(index, cell);
  return m.ExtractObj(true);
}

// Fields 1 to 3 of a sound post, and more.
PObj SoundAnd(std::initializer_list<std::pair<int32_t, PCell>> more) {
  TObjMaker m(HandMade({{1, StrCell("H")}, {2, IntCell(1)}, {3, NodeCreate(0)}}), true);
  for (const auto& [index, cell] : more) m.PutCell(index, cell);
  return m.ExtractObj(true);
}

TEST(TransportDispatch, DamagedMessages) {
  struct Case {
    const char* what;
    std::function<PCell()> make;
  };
  const Case cases[] = {
      {"not a blob", [] { return StrCell("H"); }},
      {"offsets beyond the block",
       [] {
         PObj m = Request("H", 5);
         PutLE32(reinterpret_cast<uint8_t*>(m) + 4, 0x7FFF);
         return m;
       }},
      {"a block shorter than its head",
       [] {
         uint8_t bytes[4] = {};
         return CellCreate(kTransportMessageKind, bytes, 4);
       }},
      {"no handler name", [] { return HandMade({{2, IntCell(1)}, {3, NodeCreate(0)}}); }},
      {"a handler name of another type", [] { return HandMade({{1, IntCell(1)}, {2, IntCell(1)}, {3, NodeCreate(0)}}); }},
      {"no command", [] { return HandMade({{1, StrCell("H")}, {3, NodeCreate(0)}}); }},
      {"a command of another type", [] { return HandMade({{1, StrCell("H")}, {2, StrCell("1")}, {3, NodeCreate(0)}}); }},
      {"no parameter record", [] { return HandMade({{1, StrCell("H")}, {2, IntCell(1)}}); }},
      {"parameters not a record", [] { return HandMade({{1, StrCell("H")}, {2, IntCell(1)}, {3, IntCell(1)}}); }},
      {"an identifier of another type", [] { return SoundAnd({{4, StrCell("1")}, {5, BoolCell(false)}}); }},
      {"an identifier without its flag", [] { return SoundAnd({{4, IntCell(3)}}); }},
      {"a reply without identifier", [] { return SoundAnd({{5, BoolCell(true)}}); }},
      {"an error text of another type", [] { return SoundAnd({{6, IntCell(1)}}); }},
      {"a quiet flag of another type", [] { return SoundAnd({{7, IntCell(1)}}); }},
      {"a short integer cell", [] { return SoundAnd({{2, CellCreate(ctInt, nullptr, 1)}}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TScriptTransport t;
    TFnHandler h;
    t.RegisterHandler("H", h.Method());
    TObjHolder message(c.make());
    const std::string error = ErrorOf([&] { t.Dispatch(message.get()); });
    EXPECT_TRUE(error.starts_with("Сообщение транспорта повреждено: ")) << error;
    EXPECT_EQ(h.Calls, 0);
    EXPECT_TRUE(t.Sent.empty());
    // A waiting call meets it as an error too.
    t.Feed(c.make());
    const std::string in_call = ErrorOf([&] { t.Call("H", 1, {}); });
    EXPECT_TRUE(in_call.starts_with("Сообщение транспорта повреждено: ")) << in_call;
  }
}

TEST(TransportDispatch, ParametersStayReadableAcrossNestedCalls) {
  TMemoryTransport client(nullptr), server(nullptr);
  TMemoryTransport::Join(client, server);
  TFnHandler inner([](int32_t, TObjMaker& params, TObjMaker* reply) {
    if (reply != nullptr) reply->PutStr(1, params.GetStr(1) + "!");
  });
  client.RegisterHandler("Внутренний", inner.Method());
  TFnHandler outer([&](int32_t, TObjMaker& params, TObjMaker* reply) {
    const std::string nested = server.Call("Внутренний", 2, {"вложенный вызов"}).GetStr(1);
    server.Post("Внутренний", 3, {"и пост"});
    reply->PutStr(1, nested + " " + params.GetStr(2) + std::to_string(params.GetInt(1)));
  });
  server.RegisterHandler("Внешний", outer.Method());
  EXPECT_EQ(client.Call("Внешний", 1, {7, "параметр"}).GetStr(1), "вложенный вызов! параметр7");
  EXPECT_EQ(inner.Calls, 2);  // the post was served while the outer call waited
}

TEST(TransportHandlers, MapErrors) {
  TScriptTransport t;
  TFnHandler h;
  t.RegisterHandler("H", h.Method());
  ExpectQX([&] { t.RegisterHandler("H", h.Method()); }, "В словаре уже имеется запись с таким именем 'H'");
  ExpectQX([&] { t.UnregisterHandler("X"); }, "Запись в словаре не найдена 'X'");
  ASSERT_NE(t.FindHandler("H"), nullptr);
  EXPECT_EQ(t.FindHandler("H")->Handler, h.Method());
  t.UnregisterHandler("H");
  EXPECT_EQ(t.FindHandler("H"), nullptr);
}

class TNamedObject : public TObject {
public:
  TObjectHandle Handle{this};
};

TEST(TransportConnection, NamesAndLifetime) {
  TMemoryTransport a(nullptr), b(nullptr);
  TMemoryTransport::Join(a, b);
  TFnHandler h([](int32_t command, TObjMaker& params, TObjMaker* reply) {
    if (reply != nullptr) reply->PutInt(1, command + params.GetInt(1));
  });
  {
    TTransportConnection peer(&b, h.Method(), "A", "B");
    TTransportConnection own(&a, h.Method(), "B", "A");
    EXPECT_EQ(own.Call(5, {10}).GetInt(1), 15);
    EXPECT_EQ(own.CallNoArgs(5).GetInt(1), 5);
    own.Post(1, {1});
    own.PostNoArgs(2);
    EXPECT_EQ(b.ProcessMessages(), 2);
    EXPECT_EQ(h.Calls, 4);
    ExpectQX([&] { TTransportConnection again(&a, h.Method(), "B", "A"); },
             "В словаре уже имеется запись с таким именем 'A'");
  }
  EXPECT_EQ(a.FindHandler("A"), nullptr);
  EXPECT_EQ(b.FindHandler("B"), nullptr);

  // Loop-back names come from the handle table, never from an address.
  TNamedObject named;
  std::string name;
  {
    auto connection = TTransportConnection::CreateForObject(&a, h.Method(), &named);
    name = connection->OwnName();
    EXPECT_EQ(name, HandleName(named.Handle.Value()));
    EXPECT_EQ(connection->RemoteName(), name);
    EXPECT_EQ(name.size(), 8u);
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    connection->Post(1, {1});
    EXPECT_EQ(b.InboxCount(), 1u);  // a loop-back transport would bring it back to this end
  }
  EXPECT_EQ(a.FindHandler(name), nullptr);
  EXPECT_EQ(TObjectHandles::HandleOf(&named), named.Handle.Value());

  TObject plain;
  {
    auto connection = TTransportConnection::CreateForObject(&a, h.Method(), &plain);
    const int32_t handle = TObjectHandles::HandleOf(&plain);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(connection->OwnName(), HandleName(handle));
  }
  EXPECT_EQ(TObjectHandles::HandleOf(&plain), 0);
  EXPECT_EQ(HandleName(-1), "FFFFFFFF");
  EXPECT_EQ(HandleName(0x2A), "0000002A");
}

}  // namespace
}  // namespace qx
