// What the benchmarks of the metadata editing share: a string attribute's snapshot and the
// alteration object over an in-memory store, with one session open from the start.
#pragma once

#include <memory>
#include <string>

#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/tests/alteration_support.h"
#include "model/atoms/value_physic.h"

namespace qx::bench {

inline std::unique_ptr<TAttrProps> StringAttr(const std::string& name) {
  auto props = std::make_unique<TAttrProps>();
  props->Init(name, PhysicSingle, 0, kIDTString);
  return props;
}

// The alteration object of a benchmark over its in-memory store, with one session open from the
// start. The session ends as it would: committed (on the declaration given) and saved in the
// background.
class TBenchSession {
public:
  TBenchSession() {
    SetMetaManager(&store_);
    SetMetaAlteration(alt_.get());
    alt_->BeginAlteration();
  }
  TBenchSession(const TBenchSession&) = delete;
  TBenchSession& operator=(const TBenchSession&) = delete;
  TMetaStructAlteration& Alt() { return *alt_; }
  void End(TDeclaration* decl) {
    SetMDecl(decl);
    alt_->EndAlteration(true);
    alt_->WaitSaveIdle();
    SetMDecl(nullptr);
    SetMetaAlteration(nullptr);
    alt_.reset();
    SetMetaManager(nullptr);
  }

private:
  testing::TMemoryMetaManager store_;
  std::unique_ptr<TMetaStructAlteration> alt_ = std::make_unique<TMetaStructAlteration>();
};

}  // namespace qx::bench
