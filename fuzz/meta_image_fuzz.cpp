// Metadata images from outside (a local metadata file or the database's image object): the blob
// is validated, then the declaration keeper reads it into an empty declaration, repairing inherited
// slots and binding references.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/components/obj_maker.h"
#include "fuzz/fuzz_support.h"
#include "model/declared/decl_keeper.h"
#include "model/declared/declaration.h"
#include "model/meta/index_keeper.h"

using namespace qx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  TCellHolder blob = fuzz::SoundBlobCopy(data, size);
  if (blob.get() == nullptr) return 0;
  auto keeper = ContainerKeeperOn(std::make_unique<TObjMaker>(blob.release(), true));
  fuzz::Guarded([&] {
    std::string uid;
    DeclarationKeeper().ImageMetaUID(*keeper, uid);
  });
  auto decl = std::make_unique<TDeclaration>();
  SetMDecl(decl.get());
  fuzz::Guarded([&] { DeclarationKeeper().Load(*keeper); });
  SetMDecl(nullptr);
  return 0;
}
