// The recording server half of client data sources on a local start's in-process transport: the
// server's group ("SrvDSGroup") makes one half per slot, records every command it receives as a
// short text (Describe), answers a group call for pages with each slot's scripted page (numbered in
// the order they are built) and lets a test answer the other commands (Answer) or act while a page
// call is pending (OnPages).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/components/obj_maker.h"
#include "foundation/components/signals.h"
#include "platform/format.h"
#include "runtime/datasource/data_source.h"
#include "runtime/datasource/ds_selection.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/cell_streams.h"
#include "runtime/transport/transport.h"

namespace qx::test {

// What a command carried: its number, then fields 1.. as "t"/"f", a number, "c" for any other
// cell and "-" for none.
inline std::string Describe(int32_t command, TObjMaker& params) {
  std::string text = std::to_string(command);
  for (int32_t i = 1; i <= params.Count(0); ++i) {
    const PCell cell = params.GetCell(i);
    text += i == 1 ? " " : ",";
    if (cell == nullptr) {
      text += "-";
    } else if (CellType(cell) == ctBool) {
      text += params.GetBool(i) ? "t" : "f";
    } else if (CellType(cell) == ctInt) {
      text += std::to_string(params.GetInt(i));
    } else {
      text += "c";
    }
  }
  return text;
}

inline PCell PageCell(const TDSSelection& page) {
  TCellWriteStream stream;
  page.WritePage(stream);
  return stream.ToCell().release();
}

// A receiver of a signal: records each parameter and runs OnHeard with it.
class TRecorder : public TObject {
public:
  void Heard(TObject*, intptr_t param) {
    Params.push_back(param);
    if (OnHeard) OnHeard(param);
  }
  TSignalMethod Method() { return SignalMethod<&TRecorder::Heard>(this); }
  std::vector<intptr_t> Params;
  std::function<void(intptr_t)> OnHeard;
};

class TFakeServer;

// The server half of one slot: records each command and answers with what the test scripted.
class TFakeHalf : public TObject {
public:
  TFakeHalf(TFakeServer& server, int32_t slot);
  ~TFakeHalf() override;
  void Handle(int32_t command, TObjMaker& params, TObjMaker* reply);

  TFakeServer& Server;
  const int32_t Slot;
  TDSSelection Page;  // the page the next group call answers for the slot
};

// The server's group: records the group calls and answers them with the slots' pages, numbered in
// the order they are built.
class TFakeServer : public TObject {
public:
  explicit TFakeServer(TCustomTransport& transport) : Transport(transport) {
    transport.RegisterHandler("SrvDSGroup", MessageHandler<&TFakeServer::Group>(this));
  }
  ~TFakeServer() override { Transport.UnregisterHandler("SrvDSGroup"); }

  void Group(int32_t command, TObjMaker& params, TObjMaker* reply) {
    switch (command) {
      case dgcCreate:
        halves.push_back(std::make_unique<TFakeHalf>(*this, params.GetInt(1)));
        break;
      case dgcFree:
        std::erase_if(halves, [&](const auto& h) { return h->Slot == params.GetInt(1); });
        break;
      case dgcPages: {
        std::string text = "102";
        TCellWriteStream stream;
        TMakerLevel slots(params, 1);
        if (OnPages) {
          std::vector<int32_t> asked;
          for (int32_t i = 1; i <= params.Count(0); ++i) asked.push_back(params.GetInt(i));
          OnPages(asked);
        }
        for (int32_t i = 1; i <= params.Count(0); ++i) {
          text += " " + std::to_string(params.GetInt(i));
          if (TFakeHalf* half = Half(params.GetInt(i))) {
            half->Page.Seq = ++seq;
            stream.WriteInt(half->Slot);
            half->Page.WritePage(stream);
          }
        }
        Log.push_back(text);
        if (reply != nullptr) reply->PutCell(1, stream.ToCell().release());
        break;
      }
      default:
        Log.push_back(std::to_string(command));
        break;
    }
  }
  TFakeHalf* Half(int32_t slot) const {
    for (const auto& h : halves)
      if (h->Slot == slot) return h.get();
    return nullptr;
  }
  // The log since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(Log);
    return taken;
  }

  TCustomTransport& Transport;
  std::vector<std::string> Log;
  // Answers of the commands by number (the reply record, the post-back of a report…).
  std::function<void(TFakeHalf& half, int32_t command, TObjMaker& params, TObjMaker* reply)> Answer;
  // Runs inside each group call for pages with the slots asked for, before the pages are built
  // (while the reply is pending).
  std::function<void(const std::vector<int32_t>& slots)> OnPages;
  int32_t seq = 0;

private:
  std::vector<std::unique_ptr<TFakeHalf>> halves;
};

inline TFakeHalf::TFakeHalf(TFakeServer& server, int32_t slot) : Server(server), Slot(slot) {
  server.Transport.RegisterHandler(Format("TSrvDataSource%d", slot), MessageHandler<&TFakeHalf::Handle>(this));
}

inline TFakeHalf::~TFakeHalf() { Server.Transport.UnregisterHandler(Format("TSrvDataSource%d", Slot)); }

inline void TFakeHalf::Handle(int32_t command, TObjMaker& params, TObjMaker* reply) {
  Server.Log.push_back(Describe(command, params));
  // The page follows the modification as a server's does.
  if (command == dscBeginModify) Page.ModifyMode = static_cast<uint8_t>(params.GetInt(1));
  if (command == dscEndModify) Page.ModifyMode = 0;
  if (Server.Answer) Server.Answer(*this, command, params, reply);
}

}  // namespace qx::test
