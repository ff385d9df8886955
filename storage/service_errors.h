// How the object service's engine reports failures (one exception class with an error code, a
// hidden kind that is neither logged nor kept in the exception log, and the two routines every
// unit raises through), and the engine's parameters read from the configuration.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/object.h"

namespace qx {

// Error codes of the engine.
constexpr int32_t kSvcErrRule = 1;            // rule violations, raised by ServiceMessage
constexpr int32_t kSvcErrWriteManager = 2;    // the write manager runs already or did not start
constexpr int32_t kSvcErrParameter = 3;       // a parameter outside its range
constexpr int32_t kSvcErrTimeout = 9;         // a wait ran out (hidden, not critical)
constexpr int32_t kSvcErrInconsistent = 10;   // inconsistent cell or session state
constexpr int32_t kSvcErrTempIDOs = 70;       // temporary IDOs exhausted (not critical)
constexpr int32_t kSvcErrCellIndex = 90;      // bad cell index
constexpr int32_t kSvcErrCounterCheck = 91;   // an object's counter check failed
constexpr int32_t kSvcErrCellAccess = 92;     // inconsistent access to a cell
constexpr int32_t kSvcErrNoFreeCells = 93;    // no free cells (hidden, not critical)
constexpr int32_t kSvcErrBadSID = 110;        // bad session slot number

// The object service's exception. The help context is the error code. A non-critical error may be
// retried by the service.
class EQXService : public Exception {
public:
  EQXService(std::string message, int32_t code, bool hidden = false, bool critical = true)
      : Exception(std::move(message), code), Hidden(hidden ? 1 : 0), Critical(critical ? 1 : 0) {}

  int32_t Code() const { return HelpContext(); }

  uint8_t Hidden;
  uint8_t Critical;
};

// The hidden kind: never logged, neither by the error routines nor by the exception log.
class EQXServiceHidden : public EQXService {
public:
  using EQXService::EQXService;
};

// The unit's start-up: the hidden kind joins the exception log's ignored classes.
void ServiceErrorsInitialize();

// Unless hidden, logs "Error #<code> : <text>" on "ControlAccess"; then, with do_raise, raises
// EQXServiceHidden (hidden) or EQXService with the flags.
void ServiceError(const TObject* owner, const std::string& text, int32_t code, bool do_raise = true,
                  bool hidden = false, bool critical = true);
// Unless hidden, logs "Error or Info : <text>"; then, with do_raise, raises with code 1, critical.
void ServiceMessage(const TObject* owner, const std::string& text, bool do_raise = true, bool hidden = false);

// The engine's parameters (keys "section\key" of the configuration).
class TServiceParameters : public TObject {
public:
  // Reads every parameter in order from the application configuration. An empty text gives the
  // default; a text that is not an integer raises the conversion error; the first value outside
  // its range raises EQXService code 3 "Error during initializing parameters = Error <key>. Value
  // must be  <min>..<max>". Loaded tells whether the whole load succeeded.
  void Load();

  uint32_t CATableSize = 0xFFFFF;        // SESSION\SES_CATABLESIZE
  uint16_t SessionCount = 10;            // SESSION\SES_SESSIONCOUNT
  uint32_t WaitGetObject = 1000;         // SESSION\WAIT_GETOBJECT, ms
  uint32_t WaitOpenSession = 1000;       // SESSION\WAIT_OPENSESSION, ms
  uint32_t WaitCloseTS = 10000;          // SESSION\WAIT_CLOSETS, ms
  uint32_t CHSize = 0x100000;            // CACHE\CH_SIZE, bytes
  uint32_t CHStaticObjMaxSize = 0x8000;  // CACHE\CH_STATICOBJMAXSIZE, bytes
  uint16_t WMQueueSize = 0xFFFE;         // WM\WM_QUEUESIZE, validated only
  bool Loaded = false;
};

}  // namespace qx
