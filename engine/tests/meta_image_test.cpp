// The new-metadata action through the data engine: the image reaches object 2 and a new database
// gets its reserved objects.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/tests/engine_fixture.h"
#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"
#include "model/session/transaction_engine.h"
#include "model/transactions/actions.h"

namespace qx::test {
namespace {

// Stands in for the metadata manager: takes the image and counts it.
class TImageCounter : public IMetaImageReceiver {
public:
  TImageCounter() { SetMetaImageReceiver(this); }
  ~TImageCounter() override { SetMetaImageReceiver(nullptr); }
  void OnNewMeta(PObj) override { ++Images; }
  int Images = 0;
};

class MetaImageEngineTest : public TEngineFixture {};

TEST_F(MetaImageEngineTest, TheActionWritesTheImageIntoObject2OfANewDatabase) {
  DE().Install();
  ASSERT_EQ(MetaDataObjects(), static_cast<IMetaDataObjects*>(&DE()));
  engine_->EndModify(false);  // the fixture's system object is not kept
  engine_->BeginModify();
  ThreadContext()->SetDataVersion(1);
  TImageCounter counter;
  TObjMaker maker = TObjMaker::CreateNew();
  maker.PutStr(1, "{ОБРАЗ}");
  TObjHolder image(maker.ExtractObj(true));
  TActionNewMeta action;
  action.SetImageFromStream(image.get());
  ASSERT_TRUE(engine_->ExecuteAction(action));
  EXPECT_EQ(counter.Images, 1);

  int32_t size = 0;
  const uint8_t* data = HDSPService::CreateByID(2)->ReadData(size);
  TCellHolder stored(CellUnpack(data, size));
  TCellHolder expected(ObjCopy(image.get()));
  EXPECT_TRUE(CellEqual(stored.get(), expected.get()));
  EXPECT_EQ(DE().SystemObject()->Type(), model_.Std(kIDTSuperclass));
}

}  // namespace
}  // namespace qx::test
