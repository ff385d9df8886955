// The registry's positions, its look-ups and standard positions, making functionals by position and
// name, placeholders and stand-ins, and plugging classes into their positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_units.h"
#include "engine/functionals/func_registry.h"
#include "engine/functionals/incoming_base.h"
#include "engine/functionals/outgoing_base.h"
#include "engine/functionals/source_funcs.h"
#include "engine/incoming/list_in_funcs.h"
#include "engine/incoming/logic_in_funcs.h"
#include "engine/incoming/num_in_funcs.h"
#include "engine/incoming/range_in_funcs.h"
#include "engine/incoming/ref_in_funcs.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "foundation/tests/test_support.h"
#include "model/declared/decl_attrs.h"

namespace qx {

// A class that has no position (the library's own classes are plugged under their positions' names).
class TInFunc_WithoutPosition : public TCalcIncomingFunc {
  // Gives the class its run-time class object and name, which the look-ups and PlugFuncClass take.
  // As no position bears that name, a search by class or by name answers 0 and plugging it in
  // raises an error.
  QX_CLASS(TInFunc_WithoutPosition, TCalcIncomingFunc)
};

namespace {

// Each test gets a registry of its own, so a class plugged in by one test is not seen by the next.
// Only the start-up test at the end works on the global registry.
class FuncRegistryTest : public ::testing::Test {
protected:
  // Fills the registry once per test. A second fill of the same registry raises an error, so a
  // test body calls FillFuncManager again only to check that error.
  void SetUp() override { FillFuncManager(m_); }
  TFuncManager m_;
};

TEST_F(FuncRegistryTest, PositionsOfEveryKind) {
  // Positions count from 1, so a count is also the last valid position of its kind: incoming 80 is
  // found below, while making incoming 81 raises EListError.
  EXPECT_EQ(m_.Count(fkOutgoing), 83);
  EXPECT_EQ(m_.Count(fkIncoming), 80);
  EXPECT_EQ(m_.Count(fkSource), 5);
  struct Row {
    uint8_t kind;
    int32_t position;
    std::string name;
  };
  // The rows hold the first and last position of each kind and some between, so a name added or
  // dropped in the middle shows up as a shift. The bare bases stand at outgoing 80, incoming 74
  // and source 5, thus not always last.
  for (const Row& row : {
           Row{fkOutgoing, 1, "TOutFunc_AtomEqual"},        Row{fkOutgoing, 7, "TOutFunc_LogicNot"},
           Row{fkOutgoing, 27, "TOutFunc_FAR"},             Row{fkOutgoing, 55, "TSessionNumInc"},
           Row{fkOutgoing, 66, "TOutFunc_FirtsListKey"},    Row{fkOutgoing, 70, "TListOutFunc_EqualWithLogicLocker"},
           Row{fkOutgoing, 79, "TOutFunc_StrPadegFIOAccusative"}, Row{fkOutgoing, 80, "TOutgoingFunc"},
           Row{fkOutgoing, 83, "TOutFunc_ToStr"},           Row{fkIncoming, 1, "TInFunc_AnySimpleEqualWithoutUnset"},
           Row{fkIncoming, 13, "TInFunc_Deleted"},          Row{fkIncoming, 15, "TInFunc_AtomBack"},
           Row{fkIncoming, 23, "TInLimit_TextFormula"},     Row{fkIncoming, 57, "TInFunc_OdnoIliDrugoe"},
           Row{fkIncoming, 74, "TIncomingFunc"},            Row{fkIncoming, 78, "TInFunc_ScriptSource"},
           Row{fkIncoming, 80, "TInLimit_ListCount"},       Row{fkSource, 1, "TAtomConstSourceFunc"},
           Row{fkSource, 4, "TSourceFunc_SuperObjectAddr"}, Row{fkSource, 5, "TSourceFunc"},
       }) {
    const TFuncDecl* decl = m_.DeclsOfKind(row.kind).GetItem(row.position);
    EXPECT_EQ(decl->RegName, row.name) << int(row.kind) << "/" << row.position;
    EXPECT_EQ(decl->RegIndex, row.position);
    EXPECT_EQ(m_.IndexOfClassName(row.name, row.kind), row.position);
    // The name table counts from 0 and the registry from 1: the name of position 83 is entry 82.
    EXPECT_EQ(FuncPositionNames(row.kind)[static_cast<size_t>(row.position - 1)], row.name);
  }
  // Names are unique within a kind: every position is found under its own name.
  for (uint8_t kind : {fkIncoming, fkOutgoing, fkSource})
    for (int32_t i = 1; i <= m_.Count(kind); ++i)
      EXPECT_EQ(m_.IndexOfClassName(m_.DeclsOfKind(kind).GetItem(i)->RegName, kind), i) << int(kind) << "/" << i;
  // 3 is none of the three kinds. DeclsOfKind answers it with a list error, while CreateFunc and
  // CreatePlaceholderFunc raise a range error with a text of its own.
  EXPECT_THROW(m_.DeclsOfKind(3), EListError);
  EXPECT_THROW(m_.DeclsOfKind(fkSource).GetItem(6), EListError);
  // 0 is what the look-ups answer for "not found", yet it is no valid position here. A caller must
  // test for 0 before fetching a declaration by the index found.
  EXPECT_THROW(m_.DeclsOfKind(fkSource).GetItem(0), EListError);
}

TEST_F(FuncRegistryTest, TheScriptFunctionalsNameIsItsStoredBytes) {
  const std::string name = m_.IncomingDecls().GetItem(77)->RegName;
  // The count is in bytes, not letters: 9 for "TInFunc_S", 2 for the Cyrillic letter and 4 for
  // "ript".
  EXPECT_EQ(name.size(), 15u);
  EXPECT_EQ(name, std::string("TInFunc_S") + '\xD1' + '\x81' + "ript");
  EXPECT_EQ(name, "TInFunc_Sсript");  // the Cyrillic letter in UTF-8
  EXPECT_EQ(m_.IndexOfClassName(name, fkIncoming), 77);
  EXPECT_EQ(m_.IndexOfClassName("TInFunc_Script", fkIncoming), 0);  // a Latin c
  // Names are matched byte for byte, with no conversion. The two letters take four bytes in UTF-8,
  // which makes 17 bytes against the 15 of the registered name.
  EXPECT_EQ(m_.IndexOfClassName("TInFunc_SСЃript", fkIncoming), 0);  // its bytes read as code page 1251 text
}

TEST_F(FuncRegistryTest, LookUpsByClassAndName) {
  struct Row {
    TClass cls;
    uint8_t kind;
    int32_t index;
  };
  // The kind bounds the search: TIncomingFunc is found at 74 among the incoming positions and
  // gives 0 among the outgoing ones. A null class gives 0 as well and raises nothing.
  for (const Row& row : {Row{TIncomingFunc::StaticClass(), fkIncoming, 74}, Row{TOutgoingFunc::StaticClass(), fkOutgoing, 80},
                         Row{TSourceFunc::StaticClass(), fkSource, 5}, Row{TAtomConstSourceFunc::StaticClass(), fkSource, 1},
                         Row{TSourceFunc_CurrentUserAddr::StaticClass(), fkSource, 3},
                         Row{TIncomingFunc::StaticClass(), fkOutgoing, 0},
                         // No inheritance: a descendant of a registered class is not found.
                         Row{TCalcIncomingFunc::StaticClass(), fkIncoming, 0},
                         // Existing but never registered.
                         Row{TInFunc_WithoutPosition::StaticClass(), fkIncoming, 0}, Row{nullptr, fkIncoming, 0}})
    EXPECT_EQ(m_.IndexOfClass(row.cls, row.kind), row.index) << ClassNameOf(row.cls);
  EXPECT_EQ(m_.IndexOfClassName("TInFunc_WithoutPosition", fkIncoming), 0);
  EXPECT_EQ(m_.IndexOfClassName("TInFunc_DetalizationEx2", fkIncoming), 0);
  EXPECT_EQ(m_.IndexOfClassName("", fkIncoming), 0);
  // Case counts: this differs from the name at outgoing position 1 only in its capitals and is
  // still not found.
  EXPECT_EQ(m_.IndexOfClassName("toutfunc_atomequal", fkOutgoing), 0);
  EXPECT_EQ(m_.IndexOfClassName("TOutFunc_AtomEqual", fkIncoming), 0);

  // Any kind: incoming first, so the answer does not tell the kind.
  EXPECT_EQ(m_.IndexOfClassAnyKind(TOutgoingFunc::StaticClass()), 80);
  // The number alone is ambiguous, since every kind has a position 4. Likewise the 80 just
  // answered for TOutgoingFunc is TInLimit_ListCount among the incoming positions, so the index is
  // of use only to a caller who knows the kind.
  EXPECT_EQ(m_.IndexOfClassAnyKind(TSourceFunc_SuperObjectAddr::StaticClass()), 4);
  EXPECT_EQ(m_.IndexOfClassAnyKind(nullptr), 0);
  // Plugging in puts the class at the position that bears its name, here 1, where the search by
  // class then finds it.
  m_.PlugFuncClass(fkOutgoing, TOutFunc_AtomEqual::StaticClass());
  EXPECT_EQ(m_.IndexOfClassAnyKind(TOutFunc_AtomEqual::StaticClass()), 1);

  for (TClass base : {TIncomingFunc::StaticClass(), TOutgoingFunc::StaticClass(), TSourceFunc::StaticClass()})
    EXPECT_TRUE(m_.IsBaseFuncClass(base));
  // The test is for the exact class: neither a descendant of a base nor TFuncEx, which the
  // functionals of all three kinds are cast to, counts as a base.
  for (TClass other : {TCalcIncomingFunc::StaticClass(), TAtomConstSourceFunc::StaticClass(), TFuncEx::StaticClass()})
    EXPECT_FALSE(m_.IsBaseFuncClass(other));
  EXPECT_FALSE(m_.IsBaseFuncClass(nullptr));
}

TEST_F(FuncRegistryTest, StandardPositions) {
  struct Row {
    int32_t index;
    bool standard;
    bool plain;
  };
  // Position 0, no functional chosen, counts as standard but not as plain equality, and 3 is
  // neither. 257 and 258 would become 1 and 2 if the index were cut to one byte, and would then
  // wrongly pass both checks.
  for (const Row& row : {Row{0, true, false}, Row{1, true, true}, Row{2, true, true}, Row{3, false, false},
                         Row{4, true, false}, Row{5, true, false}, Row{6, true, false}, Row{7, true, false},
                         Row{8, false, false}, Row{80, false, false}, Row{83, false, false}, Row{257, false, false},
                         Row{258, false, false}}) {
    EXPECT_EQ(m_.IsStandardOutFunc(row.index), row.standard) << row.index;
    EXPECT_EQ(m_.IsPlainEqualityFunc(row.index), row.plain) << row.index;
  }
  // The first flag decides: when it is set the answer is 2 whatever the second says. The second
  // matters only without the first, turning 1 into 3.
  EXPECT_EQ(m_.EqualityFuncIndex(false, false), 1);
  EXPECT_EQ(m_.EqualityFuncIndex(true, false), 2);
  EXPECT_EQ(m_.EqualityFuncIndex(true, true), 2);
  EXPECT_EQ(m_.EqualityFuncIndex(false, true), 3);
  // Only 0 is replaced, by 1 or 2 according to the flag. An index already chosen, such as 45,
  // comes back unchanged even with the flag set.
  EXPECT_EQ(m_.OutFuncIndexOrDefault(0, false), 1);
  EXPECT_EQ(m_.OutFuncIndexOrDefault(0, true), 2);
  EXPECT_EQ(m_.OutFuncIndexOrDefault(45, true), 45);
  EXPECT_EQ(m_.StdIncomingIndex(false), 1);
  EXPECT_EQ(m_.StdIncomingIndex(true), 2);
  // 13 is the position of TInFunc_Deleted, so moving that name in the table means changing this
  // answer too.
  EXPECT_EQ(m_.DeletedTriggerIndex(), 13);
}

TEST_F(FuncRegistryTest, MakingFunctionalsByPosition) {
  TAttr owner;
  // Position 0 yields null and no error, so a caller must be ready for a null functional. Past the
  // end it is an error.
  EXPECT_EQ(m_.CreateFunc(fkIncoming, 0, 2, &owner), nullptr);
  EXPECT_THROW(m_.CreateFunc(fkIncoming, 81, 2, &owner), EListError);
  EXPECT_EQ(ErrorText([&] { m_.CreateFunc(3, 1, 0, &owner); }), "CASE OUT OF RANGE: AKind");

  // A built class: its own class with the position's declaration.
  std::unique_ptr<TFunctional> constant = m_.CreateFunc(fkSource, 1, 0, &owner);
  EXPECT_EQ(constant->ClassName(), "TAtomConstSourceFunc");
  EXPECT_EQ(FuncRegIndex(constant.get()), 1);
  EXPECT_FALSE(static_cast<TFuncEx&>(*constant).IsPlaceholder());

  // A position whose class is not built: the kind's bare base standing in under the position's name.
  struct Row {
    uint8_t kind;
    std::string name;
    uint8_t role;
    std::string made;
  };
  for (const Row& row : {Row{fkIncoming, "TInFunc_NumAdditive", 2, "TIncomingFunc"},
                         Row{fkIncoming, kScriptFuncClassName, 3, "TIncomingFunc"},
                         Row{fkOutgoing, "TOutFunc_HaveData", 0, "TOutgoingFunc"}}) {
    // The name is turned into a position first, and the position then decides what is made. The
    // class name of the result therefore tells the base, and only StoredClassName tells what it
    // stands in for.
    std::unique_ptr<TFunctional> f = m_.CreateFuncByName(row.kind, row.name, row.role, &owner);
    ASSERT_NE(f, nullptr) << row.name;
    auto& fx = static_cast<TFuncEx&>(*f);
    EXPECT_EQ(fx.ClassName(), row.made);
    EXPECT_TRUE(fx.IsPlaceholder());
    EXPECT_EQ(fx.StoredClassName, row.name);
    EXPECT_EQ(FuncRegIndex(f.get()), m_.IndexOfClassName(row.name, row.kind));
    EXPECT_EQ(fx.Role, row.role);
    EXPECT_EQ(fx.Owner, &owner);
    // A clone keeps the position and the name.
    std::unique_ptr<TFunctional> clone = f->Clone();
    EXPECT_EQ(FuncRegIndex(clone.get()), FuncRegIndex(f.get()));
    EXPECT_EQ(static_cast<TFuncEx&>(*clone).StoredClassName, row.name);
    EXPECT_TRUE(SameFuncClass(f.get(), clone.get()));
  }
  // An unknown name gives null, not a placeholder. Whoever needs an object for such a name has to
  // ask CreatePlaceholderFunc for it.
  EXPECT_EQ(m_.CreateFuncByName(fkIncoming, "TInFunc_NoSuchThing", 2, &owner), nullptr);
}

TEST_F(FuncRegistryTest, PlaceholdersAreTheBareBasesAtTheirPositions) {
  TAttr owner;
  struct Row {
    uint8_t kind;
    std::string made;
    int32_t position;
    uint8_t role;
  };
  for (const Row& row : {Row{fkIncoming, "TIncomingFunc", 74, 3}, Row{fkOutgoing, "TOutgoingFunc", 80, 0},
                         Row{fkSource, "TSourceFunc", 5, 0}}) {
    // Role 3 is passed for every kind, but only the incoming placeholder keeps it; the outgoing
    // and the source one end up with role 0.
    std::unique_ptr<TFuncEx> p = m_.CreatePlaceholderFunc("TGone", &owner, 3, row.kind);
    EXPECT_EQ(p->ClassName(), row.made);
    EXPECT_EQ(p->StoredClassName, "TGone");
    EXPECT_EQ(FuncRegIndex(p.get()), row.position);
    EXPECT_EQ(p->Role, row.role);
    EXPECT_TRUE(m_.IsBaseFuncClass(ClassTypeOf(p.get())));
  }
  EXPECT_EQ(ErrorText([&] { m_.CreatePlaceholderFunc("TGone", &owner, 0, 3); }), "CASE OUT OF RANGE: AKind");
}

TEST_F(FuncRegistryTest, APluggedClassTakesItsPositionWithItsOwnDeclaration) {
  EXPECT_EQ(m_.PlugFuncClass(fkIncoming, TInFunc_Deleted::StaticClass()), 13);
  // Fetched after the plug-in, since the class brings its own declaration to the position. The
  // functional made below points to this same object, as the check of Decl shows.
  const auto* decl = dynamic_cast<const TInFuncDecl*>(m_.IncomingDecls().GetItem(13));
  ASSERT_NE(decl, nullptr);
  EXPECT_EQ(decl->Caption, "Инициирование и запрет удаления");
  EXPECT_EQ(decl->FuncClass, TInFunc_Deleted::StaticClass());
  EXPECT_EQ(decl->RegIndex, 13);
  EXPECT_EQ(decl->Params.Count(), 2);
  EXPECT_EQ(m_.IndexOfClass(TInFunc_Deleted::StaticClass(), fkIncoming), 13);
  TAttr owner;
  std::unique_ptr<TFunctional> f = m_.CreateFuncByName(fkIncoming, "TInFunc_Deleted", 1, &owner);
  EXPECT_EQ(f->ClassName(), "TInFunc_Deleted");
  EXPECT_FALSE(static_cast<TFuncEx&>(*f).IsPlaceholder());
  EXPECT_EQ(static_cast<TFuncEx&>(*f).Decl, decl);
  // A class without position, or in the wrong kind, cannot be plugged in.
  EXPECT_EQ(ErrorText([&] { m_.PlugFuncClass(fkIncoming, TInFunc_WithoutPosition::StaticClass()); }),
            "Функционал TInFunc_WithoutPosition не зарегистрирован");
  // The position is sought within the given kind only, and this name exists just among the
  // incoming ones. The check asks for some exception, not for a certain text.
  EXPECT_ANY_THROW(m_.PlugFuncClass(fkOutgoing, TInFunc_Deleted::StaticClass()));
  // The registry is filled once.
  EXPECT_EQ(ErrorText([&] { FillFuncManager(m_); }), "Алгоритмическая ошибка ... реестр функционалов уже заполнен");
}

TEST_F(FuncRegistryTest, DeclarationsOfTheBasesAndTheSourceClasses) {
  const auto* in = dynamic_cast<const TInFuncDecl*>(m_.IncomingDecls().GetItem(74));
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->Caption, "Custom входящий функционал");
  EXPECT_EQ(in->Sign, in->Caption);
  EXPECT_EQ(in->Description, in->Caption);
  EXPECT_EQ(in->Identifier, "");
  EXPECT_EQ(in->ResultIDT, 1);
  EXPECT_EQ(in->ResultShapes, 252);
  EXPECT_EQ(in->HandlesOwnSet, 0);
  const auto* out = dynamic_cast<const TOutFuncDecl*>(m_.OutgoingDecls().GetItem(80));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->Caption, "Custom исходящий функционал");
  EXPECT_EQ(out->SourceIDT, 1);
  // One sum checks five settings at once: it is 0 when none is set, but a failure does not tell
  // which one was.
  EXPECT_EQ(out->NearParam + out->FarParam + out->NearParam2 + out->IterMemory + out->AcceptsReverse, 0);
  // A stand-in position carries its kind's base declaration under its own name, without class.
  const auto* standin = dynamic_cast<const TOutFuncDecl*>(m_.OutgoingDecls().GetItem(30));
  ASSERT_NE(standin, nullptr);
  EXPECT_EQ(standin->FuncClass, nullptr);
  EXPECT_EQ(standin->RegName, "TOutFunc_Recalc");
  // A valid position without a class answers null here and does not raise, so the result needs a
  // check before use.
  EXPECT_EQ(m_.FuncClass(fkOutgoing, 30), nullptr);

  const std::vector<std::string> captions = {"Константное значение", "IDA атрибута", "текущий пользователь",
                                             "Суперобъект", "Custom Source Function"};
  for (int32_t i = 1; i <= 5; ++i) {
    const TFuncDecl* decl = m_.SourceDecls().GetItem(i);
    EXPECT_NE(dynamic_cast<const TSourceFuncDecl*>(decl), nullptr);
    EXPECT_EQ(decl->Caption, captions[static_cast<size_t>(i - 1)]);
    // The class is used without a null check because each of the five source positions has one
    // after the fill, unlike the outgoing position 30 above.
    EXPECT_EQ(decl->FuncClass->ClassName(), decl->RegName);
  }
}

TEST(FuncRegistryUnits, TheStartUpFillsTheGlobalRegistryOnce) {
  TUnitList units;
  AddEngineUnits(units);
  // The order matters as well as the names: a class can be plugged in only where its position
  // exists, so the registry has to be filled before the units that plug classes into it.
  EXPECT_EQ(units.Names(), (std::vector<std::string>{"omFuncManager", "omOutFuncSimplest", "omInFuncSimplest",
                                                    "omLimitFunc_TextFormula", "omIncomingTimeFunctionals",
                                                    "omInFunc_AdditiveAnalytic", "omInFuncDetalization", "omInFuncBlob",
                                                    "omInFuncSystem", "omStoreFunctional"}));
  // Filling a filled registry raises an error, so the second start passes only if it leaves out
  // the fill. The count of 80 below shows that nothing was added twice.
  units.Initialize();
  units.Finalize();
  units.Initialize();  // a second start keeps the registry as it is
  EXPECT_EQ(FuncManager().Count(fkIncoming), 80);
  EXPECT_EQ(FuncManager().BaseFuncClass(fkOutgoing), TOutgoingFunc::StaticClass());
  ASSERT_NE(StdIncomingDecl(true), nullptr);
  EXPECT_EQ(StdIncomingDecl(true)->RegName, "TInFunc_ListOfValues");
  EXPECT_EQ(StdIncomingDecl(false)->RegName, "TInFunc_AnySimpleEqualWithoutUnset");
  // The incoming library's classes hold their own positions.
  for (TClass cls : {TInFunc_NumAdditive::StaticClass(), TInFunc_Case::StaticClass(),
                     TInFunc_ListChainMaker::StaticClass(), TInFunc_RangeAnySubvalues::StaticClass()}) {
    const int32_t index = FuncManager().IndexOfClassName(cls->ClassName(), fkIncoming);
    ASSERT_NE(index, 0) << cls->ClassName();
    EXPECT_EQ(FuncManager().FuncClass(fkIncoming, index), cls) << cls->ClassName();
  }
  units.Finalize();
}

}  // namespace
}  // namespace qx
