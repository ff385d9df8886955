// Shared by the replicated-records fuzz target and its seeds: the model both sides need (the
// standard types, the value classes, two global variables) and the names of the two records.
#pragma once

#include <cstdint>

#include "model/atoms/value_cells.h"
#include "model/atoms/value_physic.h"
#include "model/declared/declaration.h"
#include "model/om/om_addresses.h"
#include "model/om/om_global.h"
#include "model/om/om_vars.h"
#include "model/tests/standard_types.h"
#include "runtime/records/distributed_maker.h"
#include "runtime/records/om_value.h"
#include "runtime/transport/transport.h"

namespace qx::fuzz {

inline constexpr char kReplicaRecordName[] = "R";
inline constexpr char kReplicaVarsName[] = "V";

// Made once per process and kept: a declaration of the standard types, the facade with a number
// variable (VarID 1) and a string variable (VarID 2).
class TReplicaModel {
public:
  TReplicaModel() {
    ClearValueClasses();
    OMAddressesInitialize();
    CommonDSInitialize();
    test::BuildStandardTypes(decl_);
    SetMDecl(&decl_);
    OMGlobalInitialize();
    AddVar("Сумма", 15, PhysicSingle);
    AddVar("Имя", 10, PhysicOutside);
  }

private:
  static void AddVar(const char* name, int32_t type_id, uint8_t physics) {
    auto* var = new TOMGlobalVar;
    var->SetName(name);
    var->SetVarType(OMGlobal()->TypeByID(type_id));
    var->SetValPhys(physics);
    var->Commit();
  }

  TDeclaration decl_;
};

// Names a record on the transport; a record without a blob gets one of its own.
inline void BindReplica(TDistributedMaker& record, TCustomTransport& transport, const char* own, const char* remote) {
  if (record.Obj() == nullptr) {
    record.OwnsObj = true;
    record.NewObj(ctObject, 0, false);
  }
  record.SetTransport(&transport);
  record.SetOwnName(own);
  record.RemoteName = remote;
}

}  // namespace qx::fuzz
