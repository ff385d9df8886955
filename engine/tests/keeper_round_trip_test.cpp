// Stored metadata through the registry's positions: the script functional's byte name, placeholders
// and positions whose class is not built keep their names and property texts through a save and a
// load, the constant's keywords stay keywords, and only unknown names are reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/functionals/func_registry.h"
#include "engine/functionals/source_funcs.h"
#include "engine/tests/fake_services.h"
#include "foundation/files/syslog.h"
#include "model/declared/decl_keeper.h"
#include "model/meta/index_keeper.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/ui_hooks.h"

namespace qx {
namespace {

class KeeperRoundTripTest : public ::testing::Test {
protected:
  void SetUp() override {
    FuncManagerInitialize();
    dir_ = MakePrivateTempDir("qxkrt") + "/";
    SysLogShutdown();
    SysLogInit(kSysLogToFile, dir_ + "keeper.log", "");
    TUIHooks hooks;
    hooks.ShowMessageBox = [](const std::string&, const std::string&, uint32_t) { return 1; };
    hooks_ = std::make_unique<TScopedUIHooks>(hooks);
  }
  void TearDown() override {
    hooks_.reset();
    SetMDecl(nullptr);
    loaded_.reset();
    SysLogShutdown();
    std::filesystem::remove_all(dir_);
  }

  // A class with one attribute holding functionals of every sort, and a constant socket.
  void Build() {
    TDeclaration& d = source_.Decl();
    auto* goods = new TType;
    goods->Name = "Товар";
    goods->Kind = tkcClass;
    goods->Ancestors.Add(d.Types->ClassRoot());
    d.Types->Add(goods);
    idt_ = goods->IDT;
    auto* a = new TAttr;
    a->Name = "Цена";
    a->AType = d.TypeByID(kIDTString);
    goods->Attrs->AddSlot(amrsBase, a);
    ida_ = a->IDA;
    TFuncManager& m = FuncManager();
    a->SetInitFunc(m.CreatePlaceholderFunc("TInFunc_Gone", a, 1, fkIncoming));
    std::unique_ptr<TFunctional> script = m.CreateFuncByName(fkIncoming, kScriptFuncClassName, 2, a);
    static_cast<TFuncEx&>(*script).StoredPropTexts = "первый\r\nвторой";
    a->SetCalcFunc(std::move(script));
    // An older name of position 15, read under its new name.
    auto* renamed = new TAttr;
    renamed->Name = "Старый";
    goods->Attrs->AddSlot(amrsBase, renamed);
    renamed->SetInitFunc(
        m.CreatePlaceholderFunc("TInFunc_AnyMultySimpleEqualWithoutUnset", renamed, 1, fkIncoming));
    std::unique_ptr<TFuncEx> limit = m.CreatePlaceholderFunc("TInLimit_Gone", a, 3, fkIncoming);
    limit->StoredPropTexts = "x\r\ny";
    a->SetLimitFunc(std::move(limit));
    auto* s = new TSocket;
    s->Kind = skConstant;
    a->Sockets->AddSlot(srsBase, s);
    std::unique_ptr<TFunctional> constant = m.CreateFuncByName(fkSource, "TAtomConstSourceFunc", 0, a);
    static_cast<TFuncEx&>(*constant).SetPropertyValue(1, TAtomString::CreateFrom("*uid"));
    s->SetSrcFunc(std::move(constant));
    s->SetOutFunc(m.CreateFuncByName(fkOutgoing, "TOutFunc_AtomEqual", 0, a));
  }
  std::unique_ptr<TContainerIndexKeeper> Save() {
    auto k = NewContainerKeeper();
    DeclarationKeeper().Save(*k);
    return ContainerKeeperOn(std::make_unique<TObjMaker>(ObjCopy(k->Maker().Obj()), true));
  }
  TDeclaration& Load(TCustomIndexKeeper& k) {
    loaded_ = std::make_unique<TDeclaration>();
    SetMDecl(loaded_.get());
    DeclarationKeeper().Load(k);
    return *loaded_;
  }
  TAttr* LoadedAttr() { return loaded_->TypeByID(idt_)->Attrs->ByID(ida_); }
  std::vector<std::string> Logged() {
    SysLogShutdown();
    std::vector<std::string> texts;
    std::ifstream in(dir_ + "keeper.log");
    for (std::string line; std::getline(in, line);) {
      const auto at = line.find("omDeclarationKeeper: ");
      if (at != std::string::npos) texts.push_back(line.substr(at + 21));
    }
    SysLogInit(kSysLogToFile, dir_ + "keeper.log", "");
    return texts;
  }
  // The bytes stored as the class name of the attribute's functional in value 7 (calculation).
  std::string StoredCalcName(TContainerIndexKeeper& k) {
    DeclarationKeeper().ReadVersion(k);
    TKeeperChild type(k, 1, idt_);
    TKeeperChild attr(k, 2, ida_);
    return Utf8ToCp1251(k.GetValue(7).AsString());
  }
  // The number of property texts stored with the attribute's functional of a place (1 to 3).
  int32_t StoredTextCount(TContainerIndexKeeper& k, int32_t place) {
    DeclarationKeeper().ReadVersion(k);
    TKeeperChild type(k, 1, idt_);
    TKeeperChild attr(k, 2, ida_);
    return k.ChildCount(4 + 2 * place);
  }

  test::TStandardDeclaration source_;
  test::TFakeFuncServices services_;
  std::unique_ptr<TDeclaration> loaded_;
  std::unique_ptr<TScopedUIHooks> hooks_;
  std::string dir_;
  int32_t idt_ = 0, ida_ = 0;
};

std::string Describe(const TFunctional* f) {
  const auto* fx = dynamic_cast<const TFuncEx*>(f);
  if (fx == nullptr) return "-";
  std::string s = fx->ClassName() + " at " + std::to_string(FuncRegIndex(fx)) + " role " + std::to_string(fx->Role) +
                  " stored [" + fx->StoredClassName + "] texts [" + fx->StoredPropTexts + "]";
  for (int32_t i = 1; i <= fx->PropertyCount(); ++i) s += " p" + std::to_string(i) + "=" + fx->GetProperty(i)->GetText();
  return s;
}

TEST_F(KeeperRoundTripTest, NamesAndTextsSurviveASaveAndALoad) {
  Build();
  std::unique_ptr<TContainerIndexKeeper> image = Save();
  // The script functional's name is stored as its 15 bytes, not as code page 1251 text.
  EXPECT_EQ(StoredCalcName(*image), std::string("TInFunc_S") + '\xD1' + '\x81' + "ript");

  // A placeholder writes back exactly the texts it holds.
  EXPECT_EQ(StoredTextCount(*image, 1), 0);
  EXPECT_EQ(StoredTextCount(*image, 2), 2);
  EXPECT_EQ(StoredTextCount(*image, 3), 2);

  std::unique_ptr<TContainerIndexKeeper> reread = Save();
  Load(*reread);
  TAttr* a = LoadedAttr();
  ASSERT_NE(a, nullptr);
  const std::string script = kScriptFuncClassName;
  struct Row {
    const TFunctional* func;
    std::string described;
  };
  TSocket* s = a->Sockets->ByID(1);
  ASSERT_NE(s, nullptr);
  for (const Row& row : {
           Row{a->InitFunc(), "TIncomingFunc at 74 role 1 stored [TInFunc_Gone] texts []"},
           Row{a->CalcFunc(), "TIncomingFunc at 77 role 2 stored [" + script + "] texts [первый\r\nвторой]"},
           Row{a->LimitFunc(), "TIncomingFunc at 74 role 3 stored [TInLimit_Gone] texts [x\r\ny]"},
           Row{s->SrcFunc(), "TAtomConstSourceFunc at 1 role 0 stored [] texts [] p1=*uid"},
           // The equality is a placeholder until the outgoing classes are plugged in (another test of
           // this program may have done that already).
           Row{s->OutFunc(), FuncManager().FuncClass(fkOutgoing, 1) == nullptr
                                 ? "TOutgoingFunc at 1 role 0 stored [TOutFunc_AtomEqual] texts []"
                                 : "TOutFunc_AtomEqual at 1 role 0 stored [] texts []"},
       })
    EXPECT_EQ(Describe(row.func), row.described);
  // Position 15 is a placeholder until the incoming classes are plugged in (as for the equality).
  EXPECT_EQ(Describe(loaded_->TypeByID(idt_)->Attrs->ByID(ida_ + 1)->InitFunc()),
            FuncManager().FuncClass(fkIncoming, 15) == nullptr
                ? "TIncomingFunc at 15 role 1 stored [TInFunc_AtomBack] texts []"
                : "TInFunc_AtomBack at 15 role 1 stored [] texts []");
  // Only the names no position holds are reported.
  EXPECT_EQ(Logged(), (std::vector<std::string>{"Функционал [TInFunc_Gone] для атрибута [Цена] не найден.",
                                                "Функционал [TInLimit_Gone] для атрибута [Цена] не найден."}));

  // Saved again, the image holds the same names and texts.
  std::unique_ptr<TContainerIndexKeeper> again = Save();
  EXPECT_EQ(StoredCalcName(*again), script);
  Load(*again);
  EXPECT_EQ(Describe(LoadedAttr()->CalcFunc()),
            "TIncomingFunc at 77 role 2 stored [" + script + "] texts [первый\r\nвторой]");
  EXPECT_EQ(Describe(LoadedAttr()->Sockets->ByID(1)->SrcFunc()), "TAtomConstSourceFunc at 1 role 0 stored [] texts [] p1=*uid");
}

TEST_F(KeeperRoundTripTest, AScriptNameWithALatinLetterIsNoScriptFunctional) {
  Build();
  TAttr* a = source_.Decl().TypeByID(idt_)->Attrs->ByID(ida_);
  a->SetCalcFunc(FuncManager().CreatePlaceholderFunc("TInFunc_Script", a, 2, fkIncoming));
  std::unique_ptr<TContainerIndexKeeper> image = Save();
  EXPECT_EQ(StoredCalcName(*image), "TInFunc_Script");
  std::unique_ptr<TContainerIndexKeeper> reread = Save();
  Load(*reread);
  EXPECT_EQ(Describe(LoadedAttr()->CalcFunc()), "TIncomingFunc at 74 role 2 stored [TInFunc_Script] texts []");
}

}  // namespace
}  // namespace qx
