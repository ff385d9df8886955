// Packet commands and their list (the packets' fields, results, the registry by name, packets from
// outside that are damaged) and the Shtrih-M device adapter over the simulated register.
#include "fiscal/adapters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fiscal/tests/sim_register.h"
#include "foundation/tests/test_support.h"
#include "platform/files.h"

namespace qx {
namespace {

using M = TDrvFRMethod;
using P = TDrvFRProp;
using test::TSimPort;
using test::TSimRegister;

class AdapterFixture : public ::testing::Test {
protected:
  void SetUp() override {
    QXAdapterCustomInitialize();
    QXShtrihMFrkAdapterInitialize();
  }
  void TearDown() override { QXAdapterCustomFinalize(); }
};

using PacketTest = AdapterFixture;

template <class T>
std::unique_ptr<T> RoundTrip(const TQXAdapterCommand& command) {
  TObjHolder packet(command.SaveToPacket());
  auto back = std::make_unique<T>();
  back->LoadFromPacket(packet.get());
  return back;
}

TEST_F(PacketTest, ANewCommandPacksItsResultNotRun) {
  pkt::TFRDC_Beep beep;
  TObjHolder packet(beep.SaveToPacket());
  TObjMaker maker = TObjMaker::CreateOn(packet.get(), false);
  EXPECT_EQ(maker.GetInt(1), -1);
  EXPECT_EQ(maker.GetCell(2) == nullptr ? "" : maker.GetStr(2), "");
  EXPECT_EQ(maker.GetCell(3), nullptr);  // no fields, no record
}

TEST_F(PacketTest, ACloneKeepsFieldsAndResult) {
  pkt::TFRDC_SALE sale;
  sale.Data.Price = 123400;
  sale.Data.Quantity = 1.5;
  sale.Data.Summ = 185100;
  sale.Data.Department = 3;
  sale.Data.Str = "Молоко";
  sale.Data.Tax2 = 2;
  sale.ResultCode = 0x4A;
  sale.ResultText = "Открыт чек - операция невозможна";
  std::unique_ptr<TQXAdapterCommand> copy = sale.Clone();
  auto* same = dynamic_cast<pkt::TFRDC_SALE*>(copy.get());
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->Data.Price, 123400);
  EXPECT_EQ(same->Data.Quantity, 1.5);
  EXPECT_EQ(same->Data.Summ, 185100);
  EXPECT_EQ(same->Data.Department, 3);
  EXPECT_EQ(same->Data.Str, "Молоко");
  EXPECT_EQ(same->Data.Tax2, 2);
  EXPECT_EQ(same->ResultCode, 0x4A);
  EXPECT_EQ(same->ResultText, "Открыт чек - операция невозможна");
}

TEST_F(PacketTest, TheConnectKeepsTheLinkButNotTheHost) {
  pkt::TFRDC_Connect connect(3, 6, 150, "register-host");
  auto back = RoundTrip<pkt::TFRDC_Connect>(connect);
  EXPECT_EQ(back->Data.Port, 3);
  EXPECT_EQ(back->Data.Rate, 6);
  EXPECT_EQ(back->Data.TimeOut, 150);
  EXPECT_EQ(back->Data.Host, "");
}

TEST_F(PacketTest, OutputsDatesAndMoneyTravel) {
  pkt::TFRDC_Salecheque receipt(2, 123400, 2, 246800, "Хлеб", "a", "", "c", 30);
  receipt.ResDocumentNumber = 101;
  receipt.ResKPKNumber = 5001;
  receipt.ResKPKDocumentResult = 12345;
  receipt.ResKPKDate = EncodeDate(2026, 12, 29);
  receipt.ResKPKTime = EncodeTime(7, 45, 10, 0);
  receipt.ResEKLZNumber = "0001";
  auto back = RoundTrip<pkt::TFRDC_Salecheque>(receipt);
  EXPECT_EQ(back->Price, 123400);
  EXPECT_EQ(back->Summ, 246800);
  EXPECT_EQ(back->Tovar, "Хлеб");
  EXPECT_EQ(back->Str3, "c");
  EXPECT_EQ(back->Password, 30);
  EXPECT_EQ(back->ResKPKDocumentResult, 12345);
  EXPECT_EQ(back->ResKPKDate, EncodeDate(2026, 12, 29));
  EXPECT_EQ(DateToStr(back->ResKPKDate), DateToStr(receipt.ResKPKDate));
  EXPECT_EQ(TimeToStr(back->ResKPKTime), "7:45:10");
  EXPECT_EQ(back->ResEKLZNumber, "0001");
}

TEST_F(PacketTest, AListPacketOfFiveFieldsHoldsTwoCommands) {
  TQXAdapterCommands list;
  list.Add(std::make_unique<pkt::TFRDC_WorkTest>());
  list.Add(std::make_unique<pkt::TFRDC_SetPassword>(30));
  TObjHolder packet(list.SaveToPacket());
  TObjMaker maker = TObjMaker::CreateOn(packet.get(), false);
  EXPECT_EQ(maker.GetStr(1), "TFRDC_WorkTest");
  EXPECT_EQ(maker.GetStr(3), "TFRDC_SetPassword");
  maker.PutStr(5, "TFRDC_Beep");  // an odd last field
  TQXAdapterCommands back;
  back.LoadFromPacket(maker.Obj());
  ASSERT_EQ(back.Count(), 2);
  EXPECT_NE(dynamic_cast<pkt::TFRDC_WorkTest*>(&back.Items(1)), nullptr);
  EXPECT_EQ(dynamic_cast<pkt::TFRDC_SetPassword&>(back.Items(2)).Data.Password, 30);
}

// Packets as a peer might send them: the errors are clear and the items read before stay.
TEST_F(PacketTest, DamagedListsAreClearErrors) {
  const struct {
    const char* name;
    std::function<void(TObjMaker&)> damage;
    const char* error;
  } cases[] = {
      {"unknown class", [](TObjMaker& m) { m.PutStr(3, "TFRDC_Nothing"); }, "Класс \"TFRDC_Nothing\" не зарегистрирован"},
      {"class outside the packets", [](TObjMaker& m) { m.PutStr(3, "TqxShtrihMFrkAdapter"); },
       "Класс \"TqxShtrihMFrkAdapter\" не зарегистрирован"},
      {"packet a text", [](TObjMaker& m) { m.PutStr(4, "x"); }, "поле 4 не является пакетом"},
      {"packet with a wrong root", [](TObjMaker& m) {
         m.PutCell(4, CellCreate(ctObject, "\x10\x00\x00\x00\xFF\xFF\x00\x00", 8));
       }, "Объект поврежден"},
      {"integer as text", [](TObjMaker& m) {
         TObjMaker inner = TObjMaker::CreateNew();
         inner.PutStr(1, "x");
         m.PutCell(4, inner.ExtractObj(true));
       }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TQXAdapterCommands list;
    list.Add(std::make_unique<pkt::TFRDC_Beep>());
    list.Add(std::make_unique<pkt::TFRDC_SetPassword>(30));
    TObjHolder packet(list.SaveToPacket());
    TObjMaker maker = TObjMaker::CreateOn(packet.get(), false);
    c.damage(maker);
    TObjHolder damaged(ObjCopy(maker.Obj()));
    TQXAdapterCommands back;
    const std::string error = RaisedText([&] { back.LoadFromPacket(damaged.get()); });
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(back.Count(), 1);
  }
}

TEST_F(PacketTest, AMissingDateIsAConversionError) {
  TObjMaker maker = TObjMaker::CreateNew();
  maker.PutInt(1, 0);
  TObjHolder packet(maker.ExtractObj(true));
  pkt::TFRDC_GetDateTime clock;
  EXPECT_NE(RaisedText([&] { clock.LoadFromPacket(packet.get()); }).find("is not a valid date"), std::string::npos);
  pkt::TFRDC_SALE sale;
  sale.LoadFromPacket(packet.get());  // numbers and texts read as 0 and empty
  EXPECT_EQ(sale.Data.Price, 0);
  EXPECT_EQ(sale.ResultText, "");
}

TEST_F(PacketTest, TheRegistriesHoldTheDeviceClasses) {
  EXPECT_EQ(TqxaCommands()->Count(), 30);
  EXPECT_NE(TqxAdapters()->LookupClass("TqxShtrihMFrkAdapter", nullptr), nullptr);
  // A local command's class is not a packet class.
  EXPECT_FALSE(RaisedText([] { TqxAdapters()->RegisterClass(pkt::TFRDC_Beep::StaticClass()); }).empty());
}

// --- The adapter ---

class AdapterTest : public AdapterFixture {
protected:
  void SetUp() override {
    AdapterFixture::SetUp();
    adapter_.Configure(TIniFile(MakePrivateTempDir("qxad") + "/none.ini"), "device");
    device_.calls.clear();
  }
  int32_t Run(TQXAdapterCommand& command) { return adapter_.Execute(command); }

  TSimRegister device_;
  TSimPort port_{device_};
  TqxShtrihMFrkAdapter adapter_;
};

TEST_F(AdapterTest, ConfigureOnAnEmptySectionConnectsWithTheDefaults) {
  EXPECT_EQ(device_.Int(P::ComNumber), 1);
  EXPECT_EQ(device_.Int(P::BaudRate), 6);
  EXPECT_EQ(device_.Int(P::Timeout), 100);
  EXPECT_TRUE(device_.connected);
  EXPECT_EQ(adapter_.GetKind(), "shtrih-m frk");
}

TEST_F(AdapterTest, TheWorkTestIsTheReconnect) {
  pkt::TFRDC_WorkTest test;
  EXPECT_EQ(Run(test), 0);
  EXPECT_EQ(device_.calls, std::vector<M>{M::Connect});
  EXPECT_EQ(test.ResultCode, 0);
  EXPECT_EQ(adapter_.LastResult, 0);
  device_.present = false;
  EXPECT_EQ(Run(test), test::kSimNoLink);
  EXPECT_EQ(test.ResultCode, test::kSimNoLink);
  EXPECT_FALSE(test.ResultText.empty());
}

TEST_F(AdapterTest, EachPrintClassReachesItsMethod) {
  const struct {
    std::unique_ptr<TQXAdapterCommand> command;
    M method;
  } cases[] = {
      {std::make_unique<pkt::TFRDC_PRINTSTRING>(), M::PrintString},
      {std::make_unique<pkt::TFRDC_PrintWideString>(), M::PrintWideString},
      {std::make_unique<pkt::TFRDC_Beep>(), M::Beep},
      {std::make_unique<pkt::TFRDC_SmenaRep>(), M::PrintReportWithoutCleaning},
      {std::make_unique<pkt::TFRDC_CUTCHEQUE>(), M::CutCheck},
  };
  for (const auto& c : cases) {
    device_.calls.clear();
    Run(*c.command);
    EXPECT_EQ(device_.calls, (std::vector<M>{M::Connect, c.method})) << ClassNameOf(ClassTypeOf(*c.command));
  }
}

TEST_F(AdapterTest, AWholeReceiptSkipsEmptyLinesAndKeepsThePassword) {
  device_.SetProp(P::Password, TDrvFR::IntValue(30));
  pkt::TFRDC_Salecheque receipt(1, 123400, 1, 123400, "Молоко", "первая", "", "третья", 0);
  EXPECT_EQ(Run(receipt), 0);
  EXPECT_EQ(device_.printed, (std::vector<std::string>{"первая", "третья"}));
  ASSERT_EQ(device_.sales.size(), 1u);
  EXPECT_EQ(device_.sales[0].price, 123400);
  EXPECT_EQ(device_.sales[0].text, "Молоко");
  EXPECT_EQ(device_.Int(P::Password), 30);
  EXPECT_EQ(receipt.ResDocumentNumber, device_.document_number);
  EXPECT_FALSE(device_.receipt_open);
  pkt::TFRDC_Salecheque with_password(1, 100, 1, 100, "Соль", "", "", "", 29);
  EXPECT_EQ(Run(with_password), 0);
  EXPECT_EQ(device_.Int(P::Password), 29);
}

TEST_F(AdapterTest, AFailedStepLeavesTheReceiptOpen) {
  device_.faults[M::Sale] = {0x33, "Некорректные параметры в команде", false};
  pkt::TFRDC_Salecheque receipt(1, 100, 1, 100, "Соль", "", "", "", 0);
  EXPECT_EQ(Run(receipt), 0x33);
  EXPECT_EQ(receipt.ResultText, "Некорректные параметры в команде");
  EXPECT_TRUE(device_.receipt_open);
}

TEST_F(AdapterTest, OutputsComeBackAndUnknownClassesAnswerMinusOne) {
  pkt::TFRDC_GetDateTime clock;
  EXPECT_EQ(Run(clock), 0);
  pkt::TFRDC_ModeInfo mode;
  EXPECT_EQ(Run(mode), 0);
  EXPECT_EQ(mode.Data.Info, adapter_.GetModeText());
  EXPECT_FALSE(mode.Data.InfoFull.empty());
  TQXAdapterCommand unknown;
  EXPECT_EQ(Run(unknown), -1);
  EXPECT_FALSE(unknown.ResultText.empty());
}

}  // namespace
}  // namespace qx
