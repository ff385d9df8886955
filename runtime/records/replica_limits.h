// How far a peer may reach into a replicated record. Every route and slot number that arrives from
// the other half is checked against these before anything is put: a NODE on the way is as wide as
// the index that names a slot in it, so an unchecked index or depth from outside would let one
// message make the receiver allocate without bound. Within them one field message widens at most
// kMaxReplicaDepth NODEs to kMaxReplicaIndex slots (about 1 MiB, held by the record, not per
// message); a batch adds no wider NODE than its own bytes hold.
#pragma once

#include <cstdint>

namespace qx {

// The highest field index a peer may name at any level of a route (a variables' list keeps its
// slots below it too: slot i lives in fields 2i + 2 and 2i + 3).
constexpr int32_t kMaxReplicaIndex = 16384;
// The most indexes in a route from the peer, and the deepest record of a batch.
constexpr int32_t kMaxReplicaDepth = 16;

}  // namespace qx
