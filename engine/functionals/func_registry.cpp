#include "engine/functionals/func_registry.h"

#include <memory>

#include "engine/functionals/incoming_base.h"
#include "engine/functionals/outgoing_base.h"
#include "engine/functionals/source_funcs.h"
#include "foundation/cells/errors.h"
#include "model/declared/functional_base.h"

namespace qx {

// The header's extern declaration gives this const array external linkage; without that include it
// would be private to this file. The escape \x81 ends at "r", which is no hex digit, so the
// literal needs no split. The same constant fills position 77 of the incoming table, which keeps
// the two spellings identical.
const char kScriptFuncClassName[] = "TInFunc_S\xD1\x81ript";

namespace {

// Positions 1 to 83.
const std::vector<std::string> kOutgoingNames = {
    "TOutFunc_AtomEqual", "TOutFunc_ListEqual", "TOutFunc_AtomEqualContext", "TOutFunc_HaveData",
    "TOutFunc_NotHaveData", "TOutFunc_EqualWithLogicLocker", "TOutFunc_LogicNot", "TOutFunc_ListElementCount",
    "TOutFunc_NumDistribution", "TOutFunc_NumberEqualZero", "TOutFunc_ListElementCountMoreZero",
    "TOutFunc_NumberInc", "TOutFunc_NumberDec", "TOutFunc_NumberAutoInc", "TOutFunc_ValBySmalleKey",
    "TOutFunc_ValByEqualOrSmalleKey", "TOutFunc_EqualWithKeyAndLogicLocker", "TOutFunc_HaveDataInList",
    "TOutFunc_NotHaveDataInList", "TOutFunc_AtomStoredValueInitialized", "TOutFunc_ValBySmalleKey_LastByNil",
    "TOutFunc_ValByEqualOrSmalleKey_LastByNil", "TOutFunc_SelByListLast", "TOutFunc_SelByListFirst",
    "TOutFunc_LastListKey", "TOutFunc_ValByEqualKey", "TOutFunc_FAR", "TOutFunc_ListLastElement",
    "TOutFunc_ListFirstElement", "TOutFunc_Recalc", "TOutFunc_RangeLen", "TOutFunc_RangeFirstVal",
    "TOutFunc_RangeSecondVal", "TOutFunc_DataMonthFirstDate", "TOutFunc_DataMonthLastDate",
    "TOutFunc_DataYearFirstDate", "TOutFunc_DataYearLastDate", "TOutFunc_InterleavingSignum",
    "TOutFunc_InterleavingOnlyComing", "TOutFunc_InterleavingOnlyExpense", "TOutFunc_ValBySmalleKeyMonth",
    "TOutFunc_ValBySmalleEqualKeyMonth", "TOutFunc_ValBySmalleKeyYear", "TOutFunc_ValBySmalleEqualKeyYear",
    "TOutFunc_AdditiveAnalytic", "TOutFunc_DataMonth", "TOutFunc_DataYear", "TOutFunc_DataDay",
    "TOutFunc_ObjHierTopVal", "TOutFunc_StrTemplate", "TOutFunc_NumInWords", "TOutFunc_NumInWordsValuta",
    "TOutFunc_DateInWords", "TOutFunc_DateInWordsGenitive", "TSessionNumInc", "TSessionNumIncRelative",
    "TOutFunc_ListElementPosByKey", "TOutFunc_ListElementPosByMoreEqualKey", "TOutFunc_ListElementPosByMoreKey",
    "TSessionNumIncInWords", "TOutFunc_EventDate", "TOutFunc_TimeHour", "TOutFunc_TimeMinute",
    "TOutFunc_TimeSecond", "TOutFunc_TimeIsAfterNoon", "TOutFunc_FirtsListKey", "TOutFunc_BlobCaption",
    "TOutFunc_BlobLastVersionValue", "TOutFunc_EventTime", "TListOutFunc_EqualWithLogicLocker",
    "TOutFunc_AtomEqualByElem", "TOutFunc_StrPadegFIOGenitive", "TOutFunc_StrPadegFIODative",
    "TOutFunc_StrPadegFIOAblative", "TOutFunc_StrFIOGetSex", "TOutFunc_StrUpperCase", "TOutFunc_StrLowerCase",
    "TOutFunc_NumberAutoInc2", "TOutFunc_StrPadegFIOAccusative", "TOutgoingFunc", "TOutFunc_WeightByInterval",
    "TOutFunc_GetDateByWeight", "TOutFunc_ToStr",
};

// Positions 1 to 80.
const std::vector<std::string> kIncomingNames = {
    "TInFunc_AnySimpleEqualWithoutUnset", "TInFunc_ListOfValues", "TInFunc_NumAdditive", "TInFunc_NumDivision",
    "TInFunc_NumMultiplicative", "TInFunc_NumTotalize", "TInFunc_AnyComparison", "TInFunc_ListIntersection",
    "TInFunc_ListUnion", "TInFunc_Case", "TInFunc_StrConcatenation", "TInFunc_AnySimpleEqual",
    "TInFunc_Deleted", "TInFunc_Direct", "TInFunc_AtomBack", "TInLimit_NumMoreEqualZero",
    "TInLimit_NumInterval", "TInFunc_DetalizationSimple", "TInFunc_DetalizationEx", "TInFunc_LogicNot",
    "TInFunc_LogicAND", "TInFunc_LogicOR", "TInLimit_TextFormula", "TInFunc_DataShift", "TInFunc_DataAssembly",
    "TInFunc_DataRange", "TInFunc_TimeShift", "TInFunc_TimeAssembly", "TInFunc_TimeRange", "TInFunc_EventShift",
    "TInFunc_EventAssembly", "TInFunc_EventRange", "TInFunc_AdditiveAnalytic", "TInFunc_AtomMinimum",
    "TInFunc_AtomMaximum", "TInFunc_ListMaxValue", "TInFunc_AnyMultySimpleEqualWithClearing",
    "TInFunc_DateLoop", "TInFunc_DateDiscreteLimitLow", "TInFunc_DateDiscreteLimitHigh",
    "TInFunc_TimeDiscreteLimitLow", "TInFunc_TimeDiscreteLimitHigh", "TInFunc_EventDiscreteLimitLow",
    "TInFunc_EventDiscreteLimitHigh", "TInFunc_Sequence", "TInFunc_RangeIntersection", "TInFunc_RangeUnion",
    "TInFunc_RangeAssembly", "TInFunc_RangeSubvalues", "TInFunc_StrFormat", "TInFunc_RefAutoFill",
    "TInFunc_StringUnion", "TInFunc_ListOfNonIntersectionRange", "TInFunc_Mod", "TInFunc_RangeAnySubvalues",
    "TInFunc_TextFromFile", "TInFunc_OdnoIliDrugoe", "TInFunc_StringReduction", "TInFunc_StringAutoInc",
    "TInFunc_Info", "TInLimit_ChangePermission", "TInFunc_CurrentUserLogin", "TInLimit_RelativeControl",
    "TInFunc_NotSmalle", "TInFunc_StrCopy", "TInFunc_DetalizationExActive", "TInFunc_DetalizationExActive2",
    "TInFunc_StrCopyByDelim", "TInFunc_Blob_Make", "TInFunc_Div", "TInFunc_RegExpr", "TInLimit_FixObjectModify",
    "TInFunc_IniValue", "TIncomingFunc", "TInFunc_BIOSInfo", "TInFunc_CRC", kScriptFuncClassName,
    "TInFunc_ScriptSource", "TInFunc_ListChainMaker", "TInLimit_ListCount",
};

// Positions 1 to 5.
const std::vector<std::string> kSourceNames = {
    "TAtomConstSourceFunc", "TAttrIDASourceFunc", "TSourceFunc_CurrentUserAddr", "TSourceFunc_SuperObjectAddr",
    "TSourceFunc",
};

// The classes built so far; every other position stands in with its kind's bare base.
TClass BuiltClass(const TFuncManager& manager, uint8_t kind, const std::string& name) {
  // A class added here is registered directly at the position of its name; its name must also
  // stand in the table of its kind, or no lookup will ask for it.
  const TClass built[] = {
      TIncomingFunc::StaticClass(),          TOutgoingFunc::StaticClass(),
      TSourceFunc::StaticClass(),            TAtomConstSourceFunc::StaticClass(),
      TAttrIDASourceFunc::StaticClass(),     TSourceFunc_CurrentUserAddr::StaticClass(),
      TSourceFunc_SuperObjectAddr::StaticClass(),
  };
  // Needs the kind's base to be set already, which FillFuncManager does before the first
  // RegisterKind.
  const TClass base = manager.BaseFuncClass(kind);
  // Both tests must hold: the inheritance test keeps a class of one kind from being registered
  // under another kind that happens to list the same name.
  for (TClass cls : built)
    if (cls->ClassName() == name && cls->InheritsFrom(base)) return cls;
  return nullptr;
}

void RegisterKind(TFuncManager& manager, uint8_t kind) {
  for (const std::string& name : FuncPositionNames(kind)) {
    if (TClass cls = BuiltClass(manager, kind, name)) {
      manager.RegisterFuncClass(kind, cls);
      continue;
    }
    // The base's declaration under the position's own name, without class until one is plugged in.
    std::unique_ptr<TFunctional> base = TFunctional::Create(manager.BaseFuncClass(kind), nullptr, 0);
    // The temporary functional exists just to make its declaration; the cast relies on the base
    // class of the kind deriving from TFuncEx.
    std::unique_ptr<TFuncDecl> decl = static_cast<TFuncEx&>(*base).CreateDecl();
    // CreateDecl has filled in the base's own class, so it must be cleared for the position to
    // count as not yet plugged.
    decl->FuncClass = nullptr;
    // Must be set before the declaration is moved into the registry on the next line.
    decl->RegName = name;
    manager.RegisterDecl(kind, std::move(decl));
  }
}

}  // namespace

// Returns a reference to a table that lives as long as the program, so callers may keep it. A kind
// other than the three raises a case error instead of giving an empty list.
const std::vector<std::string>& FuncPositionNames(uint8_t kind) {
  switch (kind) {
    case fkIncoming:
      return kIncomingNames;
    case fkOutgoing:
      return kOutgoingNames;
    case fkSource:
      return kSourceNames;
    default:
      RaiseCaseError("AKind");
  }
}

void FillFuncManager(TFuncManager& manager) {
  // One entry of any kind is enough to refuse: filling again would append the names behind the
  // existing ones and give them other positions.
  if (manager.Count(fkOutgoing) + manager.Count(fkIncoming) + manager.Count(fkSource) != 0)
    RaiseAlgorithmError("реестр функционалов уже заполнен");
  manager.SetBaseFuncClass(fkIncoming, TIncomingFunc::StaticClass());
  manager.SetBaseFuncClass(fkOutgoing, TOutgoingFunc::StaticClass());
  manager.SetBaseFuncClass(fkSource, TSourceFunc::StaticClass());
  RegisterKind(manager, fkOutgoing);
  RegisterKind(manager, fkIncoming);
  RegisterKind(manager, fkSource);
  // Comes last so that it sees the three lists complete.
  manager.RememberStandardPositions();
}

// Unlike FillFuncManager, a registry that already has entries makes this return quietly, so
// calling it twice is harmless.
void FuncManagerInitialize() {
  // Stands before the early return and therefore runs on repeated calls too.
  OutgoingFuncsLog();
  TFuncManager& manager = FuncManager();
  if (manager.Count(fkOutgoing) + manager.Count(fkIncoming) + manager.Count(fkSource) != 0) return;
  FillFuncManager(manager);
}

// Present because AddEngineUnits registers the unit with a finalizer.
void FuncManagerFinalize() {}

}  // namespace qx
