// What the data engine hands an incoming functional when a source of one of its parameters changed:
// the impulse (the receiving socket and parameter, what changed, the value read at the receiving end
// of the route and the receiving element). The delivery itself is TDataEngine::DeliverImpulse.
#pragma once

#include <cstdint>
#include <memory>

#include "model/values/modifiers.h"
#include "model/values/values.h"

namespace qx {

class TSocket;

class TFullIncomingImpulse : public TIncomingImpulse {
public:
  // The parameter number is the receiving socket's; the payload stays the sender's (it is taken
  // back by ReleaseData before the sender frees it).
  TFullIncomingImpulse(TStructVal* source_obj, TSocket& socket, int32_t element,
                       std::unique_ptr<TValRef> source_value);

  TSocket* Socket;  // the receiving socket (svIn, on the receiving attribute)
  int32_t Element;  // of the receiving value
  TValRef* SourceValue() const { return source_value_.get(); }
  // Frees the value it replaces.
  void SetSourceValue(std::unique_ptr<TValRef> value) { source_value_ = std::move(value); }

private:
  std::unique_ptr<TValRef> source_value_;
};

}  // namespace qx
