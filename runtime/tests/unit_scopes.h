// Scopes for tests that need a process-wide unit the data units (data_units_env.h) may have started
// for the whole test program already: each takes what is there, or makes its own, and leaves the
// process as it found it, so that a test program passes whole in one process as well as one test
// per process.
#pragma once

#include <vector>

#include "foundation/components/class_list.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/om/om_entities.h"
#include "model/om/om_startup.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/srv_data_source.h"

namespace qx::test {

// The program's class list with the data-source classes (the server half too when asked): the
// list that is there, with the classes it lacks, or a list of the scope's own, freed at its end.
class TTestClassList {
public:
  explicit TTestClassList(bool with_server_half = false) : own_(GlobalClassList() == nullptr) {
    if (own_) CreateGlobalClassList();
    TClassList* classes = GlobalClassList();
    for (TClass cls : {TClDataSource::StaticClass(), with_server_half ? TSrvDataSource::StaticClass() : nullptr})
      if (cls != nullptr && classes->LookupClass(cls->ClassName(), nullptr) == nullptr) classes->RegisterClass(cls);
  }
  ~TTestClassList() {
    if (own_) FreeGlobalClassList();
  }
  TTestClassList(const TTestClassList&) = delete;
  TTestClassList& operator=(const TTestClassList&) = delete;

private:
  bool own_;
};

// The metadata constructors as the scope found them are put back at its end: a test may install
// one of its own (SetOMMetaConstructor), or start and finish the unit's.
class TMetaConstructorScope {
public:
  TMetaConstructorScope() : had_unit_(GetMetaConstructor() != nullptr), model_(ModelConstructor()) {}
  ~TMetaConstructorScope() {
    if (had_unit_ && GetMetaConstructor() == nullptr) MetaConstructorInitialize();
    if (!had_unit_ && GetMetaConstructor() != nullptr) MetaConstructorFinalize();
    SetOMMetaConstructor(GetMetaConstructor());
    SetModelConstructor(had_unit_ ? GetMetaConstructor() : model_);
  }
  TMetaConstructorScope(const TMetaConstructorScope&) = delete;
  TMetaConstructorScope& operator=(const TMetaConstructorScope&) = delete;

private:
  bool had_unit_;
  IModelConstructor* model_;
};

}  // namespace qx::test
