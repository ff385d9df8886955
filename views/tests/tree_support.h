// The fixture of the data tree's node tests: the nodes over scripted pages of tree_nodes.h, started
// for each test, with the next message box answered from inside its modal loop.
#pragma once

#include <gtest/gtest.h>

#include "controls/dialogs/message_box.h"
#include "controls/tests/form_fixture.h"
#include "platform/ui/test_support.h"
#include "runtime/tests/data_units_env.h"
#include "views/tests/tree_nodes.h"

namespace qx::test {

class TreeNodesFixture : public ::testing::Test, public TTreeNodes {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    EnsureDataUnits();
    Start();
    later_ = new TLater(host_.get());
    later_->SetBounds(0, 0, 1, 1);
    later_->SetParent(host_.get());
  }
  void TearDown() override { Stop(); }

  // The next message box is answered with the result from inside its modal loop.
  void AnswerBox(int32_t result) {
    later_->Run([this, result] {
      if (auto* box = FindModalBox(host_.get())) box->SetModalResult(result);
    });
  }
  static TQXMessageBox* FindModalBox(TWinControl* root) {
    for (int i = 0; root != nullptr && i < root->ControlCount(); ++i) {
      auto* child = dynamic_cast<TWinControl*>(root->Controls(i));
      if (auto* box = dynamic_cast<TQXMessageBox*>(child); box != nullptr && box->Modal()) return box;
      if (TQXMessageBox* inner = FindModalBox(child)) return inner;
    }
    return nullptr;
  }

  TLater* later_ = nullptr;  // owned by the host
};

}  // namespace qx::test
