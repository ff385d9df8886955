// Detalization: a list attribute filled with detail objects made from a source list. For every
// data-object address of the source list a new object of the detail class is created, refers back
// to the owner object through the counterpart of the owner's list attribute (which is how the
// owner's list comes to hold it), and may get the source address in an autofill attribute.
//
//   TListIncomingFunc    <- TInFunc_CustomListRef  <- TInFunc_DetalizationCustom
//                             <- TInFunc_DetalizationSimple, TInFunc_DetalizationEx <- ...ExActive
//   TInFunc_ListOfValues <- TInFunc_CustomListRef2 <- TInFunc_DetalizationCustom2
//                             <- TInFunc_DetalizationEx2 <- TInFunc_DetalizationExActive2
//
// The source list is parameter 1 in the first family; in the second ("2") parameter 1 keeps the
// owner's list as a plain list of values and the source list is parameter 2. Nothing is made while
// the journal is replayed. The unit's log channel is "omInFuncDetalization".
#pragma once

#include <cstdint>
#include <memory>

#include "engine/functionals/incoming_base.h"
#include "engine/incoming/list_in_funcs.h"

namespace qx {

class TSysLog;
class TListVal;

// The unit's log channel.
const TSysLog& DetalizationLog();
// The unit's start: the channel, and the registered classes plugged into their positions.
void DetalizationInitialize();
void DetalizationFinalize();

// The first family's base: parameter 1 "исходный список".
class TInFunc_CustomListRef : public TListIncomingFunc {
  QX_CLASS(TInFunc_CustomListRef, TListIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  // The standard class type for the source list; another parameter the case error "Param".
  TType* ParamType(int32_t param_index) const override;
  // 152 for the source list; another parameter the case error "Index".
  uint8_t ParamShapes(int32_t param_index) const override;
  bool ParamFlagB(int32_t) const override { return true; }
  // The value was never computed (state 0 or 2), or its list (the pending change's or the stored
  // one) is empty.
  bool NeedsRecalc(const TNeedsRecalcRec& rec) const override;
};

class TInFunc_DetalizationCustom : public TInFunc_CustomListRef {
  QX_CLASS(TInFunc_DetalizationCustom, TInFunc_CustomListRef)

public:
  // The attribute of the new object that receives the source address (0 none) and its element.
  virtual int32_t AutoFillAttr(TFullInExec& exec, TType* detail_type, int32_t& element, TType* source_type);
  // The attribute of the source object whose value type gives the new object's class (0 none).
  virtual int32_t TypeAttr(TFullInExec& exec);
  // Whether addresses already in GetObjSortedList are skipped; false here.
  virtual bool UsesSortedList() const;
  // The objects already present, sorted by address (the caller's); nil here.
  virtual std::unique_ptr<TCustomVal> GetObjSortedList(TFullInExec& exec);

  // Parameter 1 read as a list: its details.
  void CalcFull(TFullInExec& exec) override;
  // The new list of the change.
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  // Phase wpReset builds from the change's list (OnData) or parameter 1 (OnEvent); wpUnset does
  // nothing; another phase "D.Phase".
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
  // Nothing.
  void OnInsert(TFullInExec& exec, TListInsertIID& data) override;
  void OnDelete(TFullInExec& exec, TListDeleteIID& data) override;
};

// The autofill attribute is the detail class's first attribute of the source's type, when
// parameter 2 "автозаполнение" holds true.
class TInFunc_DetalizationSimple : public TInFunc_DetalizationCustom {
  QX_CLASS(TInFunc_DetalizationSimple, TInFunc_DetalizationCustom)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  uint8_t ParamShapes(int32_t param_index) const override;
  int32_t AutoFillAttr(TFullInExec& exec, TType* detail_type, int32_t& element, TType* source_type) override;
};

// The autofill attribute and the type attribute are the attributes the sockets of parameters 2
// and 3 come from.
class TInFunc_DetalizationEx : public TInFunc_DetalizationCustom {
  QX_CLASS(TInFunc_DetalizationEx, TInFunc_DetalizationCustom)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  uint8_t ParamShapes(int32_t param_index) const override;
  int32_t AutoFillAttr(TFullInExec& exec, TType* detail_type, int32_t& element, TType* source_type) override;
  int32_t TypeAttr(TFullInExec& exec) override;
};

// Skips the sources already in the list of parameter 4, sorted by object address.
class TInFunc_DetalizationExActive : public TInFunc_DetalizationEx {
  QX_CLASS(TInFunc_DetalizationExActive, TInFunc_DetalizationEx)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  uint8_t ParamShapes(int32_t param_index) const override;
  bool UsesSortedList() const override { return true; }
  // Parameter 4 as a list; another value is logged as a fault of the metadata and answers nil.
  std::unique_ptr<TCustomVal> GetObjSortedList(TFullInExec& exec) override;
};

// The second family's base: parameter 1 is the list of values, parameter 2 "Исходный список".
class TInFunc_CustomListRef2 : public TInFunc_ListOfValues {
  QX_CLASS(TInFunc_CustomListRef2, TInFunc_ListOfValues)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  // Parameter 1 as the list of values; the standard class type for the source list; another
  // parameter the case error "Param".
  TType* ParamType(int32_t param_index) const override;
  // Parameter 1 as the list of values; 152 for the source list; another parameter "Index".
  uint8_t ParamShapes(int32_t param_index) const override;
  bool ParamFlagB(int32_t) const override { return true; }
  // As TInFunc_CustomListRef.
  bool NeedsRecalc(const TNeedsRecalcRec& rec) const override;
};

// An impulse through parameter 1 is handled as by the list of values; every other run works on the
// source list of parameter 2 as the first family does (a source value that is no list is ignored).
class TInFunc_DetalizationCustom2 : public TInFunc_CustomListRef2 {
  QX_CLASS(TInFunc_DetalizationCustom2, TInFunc_CustomListRef2)

public:
  virtual int32_t AutoFillAttr(TFullInExec& exec, TType* detail_type, int32_t& element, TType* source_type);
  virtual int32_t TypeAttr(TFullInExec& exec);
  virtual bool UsesSortedList() const;
  virtual std::unique_ptr<TCustomVal> GetObjSortedList(TFullInExec& exec);

  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
  void OnInsert(TFullInExec& exec, TListInsertIID& data) override;
  void OnDelete(TFullInExec& exec, TListDeleteIID& data) override;
};

class TInFunc_DetalizationEx2 : public TInFunc_DetalizationCustom2 {
  QX_CLASS(TInFunc_DetalizationEx2, TInFunc_DetalizationCustom2)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  uint8_t ParamShapes(int32_t param_index) const override;
  int32_t AutoFillAttr(TFullInExec& exec, TType* detail_type, int32_t& element, TType* source_type) override;
  int32_t TypeAttr(TFullInExec& exec) override;
};

class TInFunc_DetalizationExActive2 : public TInFunc_DetalizationEx2 {
  QX_CLASS(TInFunc_DetalizationExActive2, TInFunc_DetalizationEx2)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  uint8_t ParamShapes(int32_t param_index) const override;
  bool UsesSortedList() const override { return true; }
  std::unique_ptr<TCustomVal> GetObjSortedList(TFullInExec& exec) override;
  // An address inserted into the source list of parameter 2 gets its detail; parameter 1 as the
  // list of values.
  void OnInsert(TFullInExec& exec, TListInsertIID& data) override;
};

}  // namespace qx
