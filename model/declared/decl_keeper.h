// The declaration keeper: writes the whole global declaration into a container index keeper (the
// metadata image) and reads it back. After reading it fills the inherited slots from the parents,
// turns the stored identifiers of links and references into entity references, and reports sockets
// whose links stay unresolved.
//
// Image layout: the root holds the declaration's own values; root group 1 holds one item per type
// in IDT order; a type item holds its values, group 1 its parents, group 2 its attribute slots (each
// with its socket slots in group 3) and group 3 its resource slots. Version 2 (always written) packs
// each type item and stores attribute and socket records as byte blocks; versions 0 and 1 are read.
//
// Load and Save run under the metadata lock, which their callers hold.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "model/meta/index_keeper.h"
#include "platform/object.h"

namespace qx {

// The image version Save writes.
constexpr int32_t kDeclImageVersion = 2;
// The stored functional class that is read under a new name.
constexpr const char* kRenamedFuncClass = "TInFunc_AnyMultySimpleEqualWithoutUnset";
constexpr const char* kRenamedFuncClassTo = "TInFunc_AtomBack";

class TomDeclarationKeeper : public TObject {
public:
  // Set while the metadata save thread is paused: a save in progress stops at the next attribute or
  // socket item.
  std::atomic<bool> Cancel{false};
  // The format version of the image being read or written.
  int32_t Version = 0;

  // Reads the image into the global declaration, which the caller has just made empty; an empty
  // image leaves it empty. Then repairs inherited slots, binds references and reports unbound
  // socket links (a message box when there are any).
  void Load(TCustomIndexKeeper& keeper);
  // Writes the global declaration as a version 2 image; ends early when Cancel is set (the image is
  // then incomplete and the caller discards it).
  void Save(TCustomIndexKeeper& keeper);
  // Root value 1 of an image, to compare two images without loading them.
  void ImageMetaUID(TCustomIndexKeeper& keeper, std::string& text);
  // Version := root value 6; the keeper becomes packed for a version of 1 or more, plain otherwise.
  void ReadVersion(TCustomIndexKeeper& keeper);
};

// The one keeper of the process.
TomDeclarationKeeper& DeclarationKeeper();

}  // namespace qx
