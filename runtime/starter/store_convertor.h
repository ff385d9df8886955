// The store conversion: a personal store (the unitary data file "sdb\SDataStore.qxb" and its
// transaction journal) copied into a new standard store in "qxs" ("WorkArea", "RollBack",
// "RollBack2"), so that the enterprise service works on the same data. Log channel
// "DataStoreConvertor".
//
// A standard store that already holds something (any entry in its three folders) is never
// overwritten: the conversion is refused with a log line and both stores stay as they are. A build
// is bracketed by two marker files in "qxs", so that a crash at any moment leaves the personal store
// or the converted one: "~converting" (durable before the standard folders are touched) says the
// standard store is a partial build of ours, which the next conversion clears and builds again;
// "~converted" (durable once the new store is closed) says the build is whole and only the old
// files remain to be deleted. Neither marker outlives a conversion that finished.
#pragma once

#include <cstdint>
#include <string>

namespace qx {

class TSysLog;

// The log channel "DataStoreConvertor".
const TSysLog& DataStoreConvertorLog();

// Options: the journal is not copied; the personal files are deleted afterwards.
constexpr uint8_t kConvertSkipJournal = 1;
constexpr uint8_t kConvertDeleteOld = 2;

// The folder "qxs" of the start-up folder (with a trailing separator).
std::string ConvertedStoreFolder();

// Copies the personal store into the standard store; nothing without personal files. A failure
// passes on and leaves the personal files, so that the next start converts again. Without the
// journal, a data file behind its journal (versions committed to the journal only, which a crash
// leaves until the personal service re-executes them) is refused with an error, the files as they
// were.
void ConvertPersonalStore(uint8_t options);

}  // namespace qx
