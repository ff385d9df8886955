// A simulated Shtrih-M register behind the fiscal port: the peer the fiscal tests drive. One
// TSimRegister is the device; each driver control the port makes for it (TSimDrvFR) talks to it.
//
// What it keeps: the link (a connect on a port from 1 to 255 while the device is present), the
// shift (opened by the first receipt, closed by the Z report, which counts the session) and the
// open receipt (a second open, a report or a title during a receipt, and a close or a cancel
// without one, fail); a paper break that holds every printing method until continue-printing;
// modes and submodes with their texts; the flags of both flag tables; its clock (set by the
// set-date and set-time methods); the result code and its description after every call; what
// was sold and printed. Faults are injected per method (a code with its text, or a raise, as a
// failing call of the control would) and per property answer (any kind and bytes).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fiscal/fr_port.h"
#include "platform/drv_fr.h"

namespace qx::test {

struct TSimFault {
  int32_t code = 0;
  std::string text;    // the description the register gives
  bool raise = false;  // the call itself fails
};

struct TSimSale {
  int64_t price = 0;
  double quantity = 0;
  int64_t summ = 0;
  int32_t department = 0;
  std::string text;
};

class TSimRegister {
public:
  TSimRegister();

  // --- The device's state and what tests set ---
  bool present = true;
  bool connected = false;
  bool shift_open = false;
  bool receipt_open = false;
  bool paper_break = false;
  int32_t document_number = 100;
  int32_t session_number = 7;
  int32_t kpk_number = 5000;
  TDateTime clock = 0;
  std::map<TDrvFRMethod, TSimFault> faults;
  std::map<int32_t, TDispValue> answers;  // replaces what a property read gives

  // --- What happened ---
  std::vector<TDrvFRMethod> calls;
  std::vector<TSimSale> sales;
  std::vector<std::string> printed;  // UTF-8
  int32_t controls_made = 0;
  int32_t controls_alive = 0;
  int32_t last_code = 0;

  // Typed looks at the properties as the register holds them.
  int32_t Int(TDrvFRProp prop) const;
  std::string Text(TDrvFRProp prop) const;  // UTF-8
  void SetFlag(TDrvFRProp prop, bool value);
  void SetProp(TDrvFRProp prop, TDispValue value);

  // The control's side.
  TDispValue Get(int32_t dispid);
  void Put(int32_t dispid, const TDispValue& value);
  int32_t Call(TDrvFRMethod method);

  // The mode's number: 8 an open receipt, 2 an open shift, 4 a closed one.
  int32_t Mode() const;

private:
  int32_t Run(TDrvFRMethod method);
  int32_t Done(int32_t code);

  std::map<int32_t, TDispValue> props_;
  std::string last_text_ = "Ошибок нет";
};

class TSimDrvFR : public TDrvFR {
public:
  explicit TSimDrvFR(TSimRegister& device);
  ~TSimDrvFR() override;
  TDispValue GetProperty(int32_t dispid) override { return device_.Get(dispid); }
  void SetProperty(int32_t dispid, const TDispValue& value) override { device_.Put(dispid, value); }
  int32_t CallMethod(TDrvFRMethod method) override { return device_.Call(method); }

private:
  TSimRegister& device_;
};

// Puts the register behind the fiscal port for its life, and the port before back afterwards.
class TSimPort {
public:
  explicit TSimPort(TSimRegister& device);
  ~TSimPort();
  TSimPort(const TSimPort&) = delete;
  TSimPort& operator=(const TSimPort&) = delete;

private:
  TDrvFRMaker before_;
};

// The result codes the register answers.
constexpr int32_t kSimNoLink = -1;
constexpr int32_t kSimReceiptOpen = 0x4A;
constexpr int32_t kSimReceiptClosed = 0x55;
constexpr int32_t kSimAwaitContinue = 0x58;

}  // namespace qx::test
