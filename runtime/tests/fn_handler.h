// A transport handler made of a function, for the transport tests: it counts its calls and runs
// the function, when set, with the command, the parameters and the result record (nil for a post).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "runtime/transport/transport.h"

namespace qx::test {

class TFnHandler : public TObject {
public:
  explicit TFnHandler(std::function<void(int32_t, TObjMaker&, TObjMaker*)> fn = {}) : Fn(std::move(fn)) {}
  void Handle(int32_t command, TObjMaker& params, TObjMaker* reply) {
    ++Calls;
    if (Fn) Fn(command, params, reply);
  }
  TMessageHandler Method() { return MessageHandler<&TFnHandler::Handle>(this); }
  std::function<void(int32_t, TObjMaker&, TObjMaker*)> Fn;
  int Calls = 0;
};

}  // namespace qx::test
