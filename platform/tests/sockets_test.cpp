/*
 * Checks the socket layer over loopback, together with its Windows Sockets error codes. System
 * errors are translated from errno to those codes, kept as the last error, and turned into texts
 * by WSAErrorText and exceptions by CheckSocket. The transfer tests use a connected pair and cover
 * large sends, a closed peer, waiting and shutdown. A failing call must be followed by
 * WSAGetLastError before another socket call, or the code may be a different one.
 */
#include "platform/sockets.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/tests/test_support.h"

namespace qx {
namespace {

// A connected pair over loopback: a listener, a client connected to it and the accepted end.
struct TLoopbackPair {
  // Port 0 lets the system choose a free port, which SocketLocalAddress then reads back for the
  // client. Connecting before accepting works on one thread, because the listener's queue
  // completes the connection.
  TLoopbackPair() {
    TSockAddr any;
    SocketResolve("127.0.0.1", 0, any);
    listener = SocketListen(any, 1);
    EXPECT_NE(listener, INVALID_SOCKET);
    TSockAddr bound;
    EXPECT_TRUE(SocketLocalAddress(listener, bound));
    client = SocketCreateTcp();
    EXPECT_TRUE(SocketConnect(client, bound));
    server = SocketAccept(listener, nullptr);
    EXPECT_NE(server, INVALID_SOCKET);
  }
  ~TLoopbackPair() {
    for (TSocketHandle s : {listener, client, server})
      if (s != INVALID_SOCKET) SocketClose(s);
  }
  // Marks the handle as closed so that the destructor does not close it again, when its number may
  // already belong to another descriptor.
  void CloseServer() {
    SocketClose(server);
    server = INVALID_SOCKET;
  }
  TSocketHandle listener = INVALID_SOCKET;
  TSocketHandle client = INVALID_SOCKET;
  TSocketHandle server = INVALID_SOCKET;
};

TEST(Sockets, ErrorTextsComeFromTheTableInItsOrder) {
  struct Case {
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {10061, "Сервер по указанному адресу не доступен"},
      {10049, "Адрес не доступен"},
      {10000, "WSABASEERR"},
      {10004, "WSAEINTR"},
      {10054, "WSAECONNRESET"},
      {10035, "WSAEWOULDBLOCK"},
      {10071, "WSAEREMOTE"},
      {10101, "WSAEDISCON"},
      {10093, "WSANOTINITIALISED"},
      {11001, "WSAHOST_NOT_FOUND"},
      {11004, "WSANO_DATA"},
      // Not in the table: between the ranges, beyond them, errno values, nothing.
      {10072, ""},
      {10090, ""},
      {10005, ""},
      {11005, ""},
      {0, ""},
      {104, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WSAErrorText(c.code), c.text) << c.code;
}

TEST(Sockets, ErrnoValuesBecomeWindowsSocketsCodes) {
  struct Case {
    int error;
    int32_t code;
  };
  // Some codes stand for two errno values: EBADF and ENOTSOCK both give 10038, EPIPE and
  // ECONNRESET both give 10054. The translation therefore cannot be reversed.
  const Case cases[] = {
      {EINTR, 10004},        {EBADF, 10038},         {ENOTSOCK, 10038},   {ENETDOWN, 10050},
      {ENETUNREACH, 10051},  {ENETRESET, 10052},     {ECONNABORTED, 10053}, {ECONNRESET, 10054},
      {EPIPE, 10054},        {ENOTCONN, 10057},      {ESHUTDOWN, 10058},  {ETIMEDOUT, 10060},
      {ECONNREFUSED, 10061}, {EHOSTUNREACH, 10065},  {EADDRNOTAVAIL, 10049}, {EADDRINUSE, 10048},
      {EAGAIN, 10035},       {EINPROGRESS, 10036},
  };
  for (const Case& c : cases) EXPECT_EQ(WSAErrorFromErrno(c.error), c.code) << std::strerror(c.error);
}

TEST(Sockets, CheckSocketNamesTheOperationOrTheTransport) {
  EXPECT_NO_THROW(CheckSocket(true, "Connect"));
  // CheckSocket takes its code from the last error, so the test sets that first. With an operation
  // name the message starts with it and a carriage return, otherwise with the general transport
  // text.
  WSASetLastError(10061);
  ExpectRaises<ESocketError>([] { CheckSocket(false, "Connect"); }, "Connect\rСервер по указанному адресу не доступен (10061)");
  WSASetLastError(10054);
  ExpectRaises<ESocketError>([] { CheckSocket(false); }, "Ошибка транспорта WSAECONNRESET (10054)");
  WSASetLastError(42);
  try {
    CheckSocket(false);
    ADD_FAILURE() << "no error";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.Message(), "Ошибка транспорта  (42)") << "a code without a text still shows its number";
    EXPECT_EQ(e.Code(), 42);
  }
}

TEST(Sockets, RefusedConnectionAndUnknownHostGiveTheirCodes) {
  // A port that was just freed: nobody listens there.
  TSockAddr any;
  ASSERT_TRUE(SocketResolve("127.0.0.1", 0, any));
  // Listening on port 0 and closing again yields a port number that was free a moment ago, so the
  // connection should be refused at once instead of timing out.
  TSocketHandle probe = SocketListen(any, 1);
  TSockAddr freed;
  ASSERT_TRUE(SocketLocalAddress(probe, freed));
  SocketClose(probe);
  TSocketHandle sock = SocketCreateTcp();
  EXPECT_FALSE(SocketConnect(sock, freed));
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  SocketClose(sock);

  // A name that the resolver refuses before asking anybody (it holds blanks), so that the test sends
  // no query off the machine.
  TSockAddr address;
  EXPECT_FALSE(SocketResolve("no such host", 11000, address));
  EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
}

TEST(Sockets, NamesAndDottedAddressesResolve) {
  struct Case {
    const char* host;
    const char* dotted;
  };
  const Case cases[] = {{"127.0.0.1", "127.0.0.1"}, {"localhost", "127.0.0.1"}, {"10.1.2.3", "10.1.2.3"}};
  for (const Case& c : cases) {
    TSockAddr address;
    ASSERT_TRUE(SocketResolve(c.host, 12000, address)) << c.host;
    EXPECT_EQ(SocketAddressText(address), c.dotted);
    // The port is kept as the plain number that was passed in, not in network byte order.
    EXPECT_EQ(address.Port, 12000);
  }
}

TEST(Sockets, ABigSendGoesWholeWhileTheReaderTakesItInPieces) {
  TLoopbackPair pair;
  // Far more than the socket buffers hold: the send needs several rounds.
  std::vector<uint8_t> data(8 << 20);
  // The first term repeats every 256 bytes; the second adds 1 for each block of 4096, so a block
  // that is lost, doubled or moved changes the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
  std::vector<uint8_t> got;
  // The reader needs its own thread: once the socket buffers are full, the send can go on only
  // while somebody is taking data out.
  std::thread reader([&] {
    uint8_t buffer[3000];
    while (got.size() < data.size()) {
      const int32_t n = SocketRecv(pair.server, buffer, sizeof buffer);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
  });
  EXPECT_TRUE(SocketSendAll(pair.client, data.data(), data.size()));
  // Joined before the comparison, since got belongs to the reader until it ends.
  reader.join();
  EXPECT_TRUE(got == data);
}

TEST(Sockets, SendingToAClosedPeerFailsWithoutEndingTheProcess) {
  // The process's own SIGPIPE handling is left as it is: MSG_NOSIGNAL alone must keep it alive.
  TLoopbackPair pair;
  pair.CloseServer();
  std::vector<uint8_t> data(1 << 20, 1);
  bool failed = false;
  // The first sends may still succeed, because data can be buffered before the peer's reset
  // arrives. Up to 20 tries of 1 MiB give the failure time to show.
  for (int i = 0; i < 20 && !failed; ++i) failed = !SocketSendAll(pair.client, data.data(), data.size());
  EXPECT_TRUE(failed);
  const int32_t code = WSAGetLastError();
  EXPECT_TRUE(code == WSAECONNRESET || code == WSAECONNABORTED) << code;
}

TEST(Sockets, WaitReadableSeesDataAndTheEndOfTheStream) {
  TLoopbackPair pair;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SocketWaitReadable(pair.client, 100), 0);
  // The wait must really last. The limit is 90 rather than 100 milliseconds to leave room for
  // timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
  const char byte = 'x';
  ASSERT_TRUE(SocketSendAll(pair.server, &byte, 1));
  EXPECT_EQ(SocketWaitReadable(pair.client, 1000), 1);
  char got = 0;
  EXPECT_EQ(SocketRecv(pair.client, &got, 1), 1);
  EXPECT_EQ(got, 'x');
  pair.CloseServer();
  EXPECT_EQ(SocketWaitReadable(pair.client, 1000), 1) << "a hang-up is readable";
  // Readable alone does not mean that data is there; a receive of 0 bytes is what tells the end of
  // the stream from data.
  EXPECT_EQ(SocketRecv(pair.client, &got, 1), 0);
}

TEST(Sockets, OptionsApplyToAConnectedSocket) {
  TLoopbackPair pair;
  EXPECT_TRUE(SocketSetNoDelay(pair.client, true));
  EXPECT_TRUE(SocketSetLinger(pair.client, true, 1));
  EXPECT_TRUE(SocketShutdown(pair.client));
  char got = 0;
  EXPECT_EQ(SocketRecv(pair.server, &got, 1), 0) << "the peer sees the end after a shutdown";
  // An invalid handle fails with EBADF, which the translation turns into WSAENOTSOCK.
  EXPECT_FALSE(SocketSetNoDelay(-1, true));
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

}  // namespace
}  // namespace qx
