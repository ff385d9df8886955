// Shared by the standard store's file tests: a test folder with its own log, a communicator whose
// versions the test sets, packed transaction blobs of chosen sizes, the bytes of files and banks, and
// the lines of the store's log channel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "storage/standard/bank_blocks.h"
#include "storage/standard/bank_files.h"
#include "storage/standard/transact_journal.h"
#include "storage/tests/personal_store_fixture.h"
#include "storage/tests/test_support.h"

namespace qx::enterprise::testing {

using qx::personal::testing::FileBytes;
using qx::personal::testing::LogTexts;
using qx::RaisedText;
using qx::personal::testing::RawBytes;
using qx::personal::testing::WriteBytesAt;
using qx::personal::testing::WriteFile;

// A packed transaction with the ID whose root holds a raw payload.
inline PObj PackedTransaction(uint32_t id, const std::string& payload) {
  PObj t = qx::personal::testing::MakeTransaction(static_cast<int32_t>(id), payload);
  ObjPack(t);
  return t;
}

// A deterministic payload of 1 to span bytes for a key.
inline std::string PayloadFor(uint64_t key, size_t span = 600) {
  uint64_t x = key * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  std::string text(1 + (x >> 7) % span, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    text[i] = static_cast<char>(x);
  }
  return text;
}

// A packed blob of exactly size bytes.
inline PObj BlobOfSize(int32_t size) {
  for (int32_t k = 0; k < size; ++k) {
    TObjHolder blob(PackedTransaction(1, std::string(static_cast<size_t>(k), 'x')));
    if (ObjSize(blob.get()) == size) return blob.release();
    if (ObjSize(blob.get()) > size) break;
  }
  ADD_FAILURE() << "no blob of " << size << " bytes";
  return nullptr;
}

// Owns a blob for a test's scope.
struct TBlob {
  explicit TBlob(PObj b) : blob(b) {}
  ~TBlob() { ObjFree(blob); }
  TBlob(const TBlob&) = delete;
  TBlob& operator=(const TBlob&) = delete;
  std::string Bytes() const { return RawBytes(blob); }
  PObj blob;
};

// A test folder (dir_, with "/" at the end) with its log, and a communicator whose versions are the
// fields data_version_ and journal_version_.
class TStandardTest : public qx::personal::testing::TStoreFolderTest<> {
protected:
  void SetUp() override {
    TStoreFolderTest::SetUp();
    comm_ = std::make_unique<TQxsCommunicator>([this] { return data_version_; }, [this] { return journal_version_; });
  }
  void TearDown() override {
    comm_.reset();
    TStoreFolderTest::TearDown();
  }

  // The texts of the store's log channel.
  std::vector<std::string> StoreLines() const { return LogTexts(dir_ + "test.log", "StandartQXStore"); }
  int CountLines(const std::string& text) const {
    int n = 0;
    for (const std::string& line : StoreLines()) n += line == text ? 1 : 0;
    return n;
  }
  bool LoggedContaining(const std::string& part) const {
    for (const std::string& line : StoreLines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  // Small banks: 64-byte clusters, 32 per bank (2048 bytes, 1024 of body).
  void SmallBanks(uint32_t clusters_per_bank = 32) {
    comm_->ClusterSize = 64;
    comm_->ClustersPerBank = clusters_per_bank;
  }

  uint32_t data_version_ = 0;
  uint32_t journal_version_ = 0;
  std::unique_ptr<TQxsCommunicator> comm_;
};

}  // namespace qx::enterprise::testing
