// Packet commands (unit "qxAdapterCustom" with the classes of "qxShtrihMFrkAdapter"): a fiscal
// command that leaves this process travels as an object blob holding its result code (field 1),
// its result text (field 2) and its own fields (field 3, a record numbered from 1; absent for a
// command without fields). The classes bear the names of the local commands of the same operations
// (fr_commands.h) and live in namespace qx::pkt; a packet names its class by the bare name.
//
// Money travels as FLOAT (the currency / 10000) and is read back times 10000, nearest, halves to
// even; dates and times travel as texts in the locale record's short date and long time formats.
// A missing field reads as 0, false or the empty text; a missing or unreadable date or time raises
// the conversion error; a field of another cell type raises the maker's typed reader's error.
//
// Packets that came from outside are untrusted: every nested blob is type-checked and validated
// (ObjValidate) before it is read; a money value outside the currency's range raises.
//
// The registries TqxaCommands (descendants of TQXAdapterCommand) and TqxAdapters (descendants of
// TQXAdapterCustom) exist between QXAdapterCustomInitialize and QXAdapterCustomFinalize.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fiscal/fr_commands.h"
#include "foundation/cells/blob.h"
#include "foundation/components/class_list.h"
#include "foundation/components/obj_maker.h"

namespace qx {

class TSysLog;
class TPacketFields;

// The log channels "qxAdapterCustom" and "qxShtrihMFrkAdapter" (no line is written on them).
const TSysLog& AdapterCustomLog();
const TSysLog& ShtrihMFrkAdapterLog();

class TQXAdapterCommand : public TObject {
  QX_CLASS(TQXAdapterCommand, TObject)

public:
  TQXAdapterCommand() = default;
  TQXAdapterCommand(const TQXAdapterCommand&) = delete;
  TQXAdapterCommand& operator=(const TQXAdapterCommand&) = delete;

  int32_t ResultCode = -1;
  std::string ResultText;
  bool Succeeded() const { return ResultCode == 0; }

  // The own fields from / into the current record of the maker; the base walks Fields.
  virtual void ReadFields(TObjMaker& maker);
  virtual void WriteFields(TObjMaker& maker) const;

  // A new packed blob, the caller's.
  PObj SaveToPacket() const;
  // Reads the result and the own fields from a validated packet, which stays the caller's.
  void LoadFromPacket(const PObj packet);
  void Assign(const TQXAdapterCommand& source);
  // A new command of this one's class, assigned from it.
  std::unique_ptr<TQXAdapterCommand> Clone() const;

  // The local command the same operation uses at a register, holding this command's fields; nil
  // for a command the register runs otherwise (the whole receipt, the work test, the base).
  virtual TFRDriverCommand* Local() { return nullptr; }

protected:
  virtual void Fields(TPacketFields&) {}
};

// A local command for an operation that has no class of its own among the local commands: only
// its code. And a print-a-string command whose code names the print method (7 or 20).
class TFRCodeCommand : public TFRDriverCommand {
public:
  explicit TFRCodeCommand(int32_t code) : code_(code) {}
  int32_t GetCode() const override { return code_; }

private:
  int32_t code_;
};

class TFRPrintStringAs : public TFRDC_PRINTSTRING {
public:
  int32_t Code = 7;
  int32_t GetCode() const override { return Code; }
};

namespace pkt {

// A packet command whose register operation is the local command L (its fields in Data).
template <class L>
class TLocalPacket : public TQXAdapterCommand {
public:
  L Data;
  TFRDriverCommand* Local() override { return &Data; }
};

// A packet command without fields whose operation is only a code.
template <int32_t Code>
class TCodePacket : public TQXAdapterCommand {
public:
  TFRCodeCommand Data{Code};
  TFRDriverCommand* Local() override { return &Data; }
};

#define QX_CODE_PACKET(Name, Code)                 \
  class Name : public TCodePacket<Code> {          \
    QX_CLASS(Name, TQXAdapterCommand)              \
  }
#define QX_LOCAL_PACKET(Name)                      \
  class Name : public TLocalPacket<qx::Name> {     \
    QX_CLASS(Name, TQXAdapterCommand)              \
  }
#define QX_FIELDS_PACKET(Name)                     \
  class Name : public TLocalPacket<qx::Name> {     \
    QX_CLASS(Name, TQXAdapterCommand)              \
                                                   \
  protected:                                       \
    void Fields(TPacketFields& f) override;        \
  }

QX_CODE_PACKET(TFRDC_Beep, 2);
QX_LOCAL_PACKET(TFRDC_SmenaRep);
QX_LOCAL_PACKET(TFRDC_SMENAREPWITHGASHENIE);
QX_CODE_PACKET(TFRDC_DocRepeat, 5);
QX_CODE_PACKET(TFRDC_CUTCHEQUE, 6);
QX_LOCAL_PACKET(TFRDC_CHEQUEOPEN);
QX_FIELDS_PACKET(TFRDC_CHEQUECLOSE);
QX_FIELDS_PACKET(TFRDC_SALE);
QX_CODE_PACKET(TFRDC_PrintDepartmentReport, 11);
QX_CODE_PACKET(TFRDC_PrintTaxReport, 12);
QX_CODE_PACKET(TFRDC_PrintOperationReg, 13);
QX_LOCAL_PACKET(TFRDC_CancelCheck);
QX_LOCAL_PACKET(TFRDC_SysAdminCancelCheck);
QX_FIELDS_PACKET(TFRDC_CashInCome);
QX_FIELDS_PACKET(TFRDC_SetDate);
QX_FIELDS_PACKET(TFRDC_SetTime);
QX_LOCAL_PACKET(TFRDC_ContinuePrint);
QX_FIELDS_PACKET(TFRDC_PrintDocumentTitle);
QX_FIELDS_PACKET(TFRDC_FeedDocument);
QX_FIELDS_PACKET(TFRDC_PrintBarcode);
QX_CODE_PACKET(TFRDC_StopEKLZDocumentPrinting, 24);
QX_FIELDS_PACKET(TFRDC_GetEKLZResultCode);
QX_FIELDS_PACKET(TFRDC_GetDateTime);
QX_FIELDS_PACKET(TFRDC_ModeInfo);

#undef QX_CODE_PACKET
#undef QX_LOCAL_PACKET
#undef QX_FIELDS_PACKET

class TFRDC_PRINTSTRING : public TQXAdapterCommand {
  QX_CLASS(TFRDC_PRINTSTRING, TQXAdapterCommand)

public:
  TFRPrintStringAs Data;
  TFRDriverCommand* Local() override { return &Data; }

protected:
  void Fields(TPacketFields& f) override;
};

// The same fields; printed with the wide-print method.
class TFRDC_PrintWideString : public TFRDC_PRINTSTRING {
  QX_CLASS(TFRDC_PrintWideString, TFRDC_PRINTSTRING)

public:
  TFRDC_PrintWideString() { Data.Code = 20; }
};

class TFRDC_SetPassword : public TLocalPacket<qx::TFRDC_SetPassword> {
  QX_CLASS(TFRDC_SetPassword, TQXAdapterCommand)

public:
  TFRDC_SetPassword() = default;
  explicit TFRDC_SetPassword(int32_t password) { Data.Password = password; }

protected:
  void Fields(TPacketFields& f) override;
};

// Host is not carried.
class TFRDC_Connect : public TLocalPacket<qx::TFRDC_Connect> {
  QX_CLASS(TFRDC_Connect, TQXAdapterCommand)

public:
  TFRDC_Connect() = default;
  TFRDC_Connect(int32_t port, int32_t rate, int32_t time_out, std::string host) {
    Data.Port = port;
    Data.Rate = rate;
    Data.TimeOut = time_out;
    Data.Host = std::move(host);
  }

protected:
  void Fields(TPacketFields& f) override;
};

// The register checks its link; no local command (the local work test also asks the link state).
class TFRDC_WorkTest : public TQXAdapterCommand {
  QX_CLASS(TFRDC_WorkTest, TQXAdapterCommand)
};

// A whole receipt with one sale. Password 0 keeps the register's current password; the outputs
// are those of the close.
class TFRDC_Salecheque : public TQXAdapterCommand {
  QX_CLASS(TFRDC_Salecheque, TQXAdapterCommand)

public:
  TFRDC_Salecheque() = default;
  TFRDC_Salecheque(int32_t department, int64_t price, double quantity, int64_t summ, std::string tovar,
                   std::string str1, std::string str2, std::string str3, int32_t password)
      : Price(price), Quantity(quantity), Department(department), Tovar(std::move(tovar)), Summ(summ),
        Str1(std::move(str1)), Str2(std::move(str2)), Str3(std::move(str3)), Password(password) {}

  int64_t Price = 0;
  double Quantity = 0;
  int32_t Department = 0;
  std::string Tovar;
  int64_t Summ = 0;
  std::string Str1, Str2, Str3;
  int32_t ResDocumentNumber = 0;
  int32_t ResKPKNumber = 0;
  int64_t ResKPKDocumentResult = 0;
  TDateTime ResKPKDate = 0;
  TDateTime ResKPKTime = 0;
  std::string ResEKLZNumber;
  int32_t Password = 0;

protected:
  void Fields(TPacketFields& f) override;
};

}  // namespace pkt

// The ordered list of packet commands, owning them, addressed from 1. Its packet: for item k,
// field 2k-1 the class name, field 2k the command's packet as a nested blob.
class TQXAdapterCommands : public TObject {
public:
  void Add(std::unique_ptr<TQXAdapterCommand> command);
  void Clear() { items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // 1..Count; another index raises the list's index error.
  TQXAdapterCommand& Items(int32_t index) const;

  PObj SaveToPacket() const;
  // Clear, then the commands of a validated packet through TqxaCommands (an odd last field is
  // ignored). An unknown name raises the registry's error, a nested packet that is no blob or not
  // a valid one raises "Неверный пакет команды фискального регистратора ..."; the items read before
  // stay.
  void LoadFromPacket(const PObj packet);

private:
  std::vector<std::unique_ptr<TQXAdapterCommand>> items_;
};

// A copy of a nested blob field, type-checked and validated; nil for an empty field. what names
// the field in the error.
PObj NestedPacketCopy(const TObjMaker& maker, int32_t index, std::string_view what);

TClassList* TqxaCommands();
TClassList* TqxAdapters();

// "qxAdapterCustom": the channel and both registries (nothing when they exist).
// "qxShtrihMFrkAdapter": its channel, the adapter and the 30 packet classes registered.
void QXAdapterCustomInitialize();
void QXAdapterCustomFinalize();
void QXShtrihMFrkAdapterInitialize();

}  // namespace qx
