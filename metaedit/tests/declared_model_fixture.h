// The declared model the tests of the metadata editing work on, built through the structural edits
// themselves and committed, with a new alteration session open for the test:
// - the 31 standard types; the class root "Класс" with IDA 1 "Тип", 2 "Удален", 3 "Объект", which
//   every class inherits;
// - "Person" and "Firm" below "Стандартный класс", each with IDA 4 "суперобъект" and a list of its
//   objects in the Superclass (the relation is one conglomerate);
// - a settings class "Настройки" below "Класс" with the Superclass's accordance attribute;
// - a diamond: A below "Стандартный класс" with the string attribute "x" (IDA 5); B and C below A;
//   D below both, priority ancestor B, whose slots are its own copies (two parents provide them)
//   taken from B.
// Classes below the given parents inherit their slots as the edits propagate them.
//
// Every test ends by committing its session (if it left one open); the declaration must then pass
// the placement check, and the image the background save wrote must load into a declaration that
// passes it too. The registry of functionals holds the engine's positions and, after them, the
// test classes below. The probes' answers and the marks of their registered declarations are put
// back to their defaults before and after every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/functionals/incoming_base.h"
#include "engine/functionals/outgoing_base.h"
#include "engine/functionals/source_funcs.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/tests/alteration_support.h"
#include "model/atoms/atoms.h"
#include "model/atoms/value_physic.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/functional_base.h"
#include "platform/classes.h"

namespace qx::testing {

// Incoming functional classes of the tests: a calculation with one text parameter, a subclass of
// it, and an unrelated one.
class TEditTestCalcFunc : public TFuncEx {
  QX_CLASS(TEditTestCalcFunc, TFuncEx)

public:
  int32_t PropertyCount() const override { return 1; }
  TAtomValue* GetProperty(int32_t index) const override;
  void SetPropertyObject(int32_t index, std::unique_ptr<TAtomValue> value) override;

private:
  std::unique_ptr<TAtomValue> text_ = std::make_unique<TAtomString>();
};

class TEditTestCalcFuncSub : public TEditTestCalcFunc {
  QX_CLASS(TEditTestCalcFuncSub, TEditTestCalcFunc)
};

class TEditTestOtherFunc : public TFuncEx {
  QX_CLASS(TEditTestOtherFunc, TFuncEx)
};

// What the probes below answer; each test sets what it needs. The defaults let a socket that
// delivers a single string through any chain feed the probe's parameter 1.
struct TProbeAnswers {
  int32_t ParamTypeIDT = kIDTString;          // the type the parameter wants
  uint8_t ParamShapes = kShapesAnything;      // the value flags it accepts
  uint8_t ParamMode = 0;                      // its list answer
  bool AcceptsCode = true;                    // its check of the parameter code
  uint8_t OutShapes = 0;                      // what the outgoing probe delivers; 0: its owner's physic
  int32_t OutTypeIDT = 0;                     // its result type; 0: its owner's value type
  uint8_t SourcePhysic = PhysicSingle;        // the source probe's ValuePhysic
};
TProbeAnswers& ProbeAnswers();

// An incoming calculation with one parameter; its marks live in its registered declaration
// (ProbeParam), its answers in ProbeAnswers.
class TProbeInFunc : public TCalcIncomingFunc {
  QX_CLASS(TProbeInFunc, TCalcIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  TType* ParamType(int32_t param_index) const override;
  uint8_t ParamShapes(int32_t param_index) const override;
  uint8_t ParamMode(int32_t param_index) const override;
  bool ParamFlagA(int32_t param_index) const override;
};

class TProbeInFuncSub : public TProbeInFunc {
  QX_CLASS(TProbeInFuncSub, TProbeInFunc)
};

// An outgoing functional whose declaration's activity bytes the tests set (ProbeOutDecl).
class TProbeOutFunc : public TAtomOutgoingFunc {
  QX_CLASS(TProbeOutFunc, TAtomOutgoingFunc)

public:
  uint8_t ResultShapes() const override;
  TType* ResultType() const override;
};

class TProbeSourceFunc : public TSourceFunc {
  QX_CLASS(TProbeSourceFunc, TSourceFunc)

public:
  uint8_t ResultPhysic() const override { return ProbeAnswers().SourcePhysic; }
};

// Their positions, registered once in the process.
struct TEditTestFuncs {
  int32_t Calc = 0;
  int32_t CalcSub = 0;
  int32_t Other = 0;
  int32_t Probe = 0;
  int32_t ProbeSub = 0;
  int32_t ProbeOut = 0;     // outgoing
  int32_t ProbeSource = 0;  // source
};
const TEditTestFuncs& EditTestFuncs();
// The probe's parameter 1 as registered: all five permissions, one value. And the outgoing
// probe's declaration: neither activity byte set.
TInParam& ProbeParam();
TOutFuncDecl& ProbeOutDecl();
// Answers, parameter marks and declaration bytes back to their defaults.
void ResetProbes();

class DeclaredModelTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  TMetaStructAlteration& Alt() { return *alt_; }
  // The session thrown away (the committed model comes back) and a new one opened; the type members
  // name the reloaded types. Other pointers into the declaration are stale after it.
  void Restart();
  // The session committed (and saved) and a new one opened: what Restart comes back to.
  void Commit();
  static TType* Type(int32_t idt);
  // A class of the parents (inheriting their attribute and resource slots), with a priority
  // ancestor.
  TType* AddClass(const std::string& name, const std::vector<TType*>& parents, int32_t prior_anc = 0);
  // A class below "Стандартный класс" with its super-object relation (one conglomerate).
  TType* AddStandardClass(const std::string& name);
  // An attribute made by CreateAttr (IDA 0: the next slot).
  TAttr* AddAttr(TType* type, const std::string& name, TType* value_type, uint8_t physic = PhysicSingle,
                 int32_t ida = 0, int64_t x1 = 0);
  // A base resource appended to the type.
  static TResource* AddResource(TType* type, const std::string& name);
  // The attribute's snapshot as it is now.
  static std::unique_ptr<TAttrProps> AttrProps(const TType* type, int32_t ida);
  // A socket snapshot with no links: the kind, vector, feeding functional kind and parameter.
  static std::unique_ptr<TSocketProps> NewSocketProps(uint8_t kind, uint8_t vector, uint8_t feed_kind = 4,
                                                      int32_t param = 0);
  // A source built by snapshots in the type: attribute IDA gets the probe as its main functional
  // and a consumer socket feeding its parameter 1, linked both ways to an outgoing socket (with
  // the outgoing probe) on a new string attribute "src".
  struct TProbeSource {
    int32_t Src = 0;  // IDA of "src"
    int32_t Out = 0;  // IDS of the outgoing socket
    int32_t In = 0;   // IDS of the consumer
  };
  TProbeSource AddProbeSource(TType* type, int32_t ida);
  // The socket of the type's attribute slot; nil for a hole or a slot it lacks.
  static TSocket* SocketAt(const TType* type, int32_t ida, int32_t ids);
  static uint8_t SocketStateAt(const TType* type, int32_t ida, int32_t ids);
  static std::unique_ptr<TTypeProps> TypeProps(const TType* type);
  // The channel's log lines so far.
  std::vector<std::string> Logged(const std::string& channel = "omMetaStructAlteration");

  TType* ClassRoot() const { return Type(kIDTClassRoot); }
  TType* Superclass() const { return Type(kIDTSuperclass); }
  TType* StandardClass() const { return Type(kIDTStandardClass); }

  TType* person_ = nullptr;
  TType* firm_ = nullptr;
  TType* settings_ = nullptr;
  TType* a_ = nullptr;
  TType* b_ = nullptr;
  TType* c_ = nullptr;
  TType* d_ = nullptr;
  int32_t x_ = 0;  // IDA of A's "x"

private:
  void Build();
  void FindTypes();

  std::unique_ptr<TAlterationEnvironment> env_;
  std::unique_ptr<TMetaStructAlteration> alt_;
};

}  // namespace qx::testing
