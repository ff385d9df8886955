// One form holding every editing control and small widget, grabbed into a picture to be looked
// at: edits (plain and password), check box, radio buttons (their "radio" picture comes from a
// store 2 held in memory, as a fresh registry file has none), group box, a splitter between two
// panels, caption panel, a half-filled progress bar, memo, split button, tool bar, a data field
// with two right buttons and a spin edit.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "controls/images/qx_bitmap.h"
#include "controls/tests/form_fixture.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/spin_edit.h"
#include "controls/widgets/tool_bar.h"
#include "foundation/cells/errors.h"
#include "controls/tests/memory_image_store.h"
#include "platform/byte_order.h"

namespace qx {
namespace {

// Store 2 with a two-frame "radio": a ring, and a ring with a dot.
std::unique_ptr<TImageCustomStore> RadioPictures() {
  auto store = std::make_unique<testing::TMemoryImageStore>();
  store->Put("radio", 14, 14, 2, [](int f, int x, int y) {
    const double d = std::hypot(x - 6.5, y - 6.5);
    uint32_t c = 0;
    if (d <= 6.5) c = d >= 5.2 ? 0xFF404040u : 0xFFFFFFFFu;
    if (f == 1 && d <= 3.0) c = 0xFF202020u;
    return c;
  });
  return store;
}

class WidgetsScreenshot : public DesktopFixture {
protected:
  template <class P>
  P* Put(TRect r, TWinControl* parent) {
    auto* p = new P(host.get());
    p->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    p->SetParent(parent);
    p->TQXCustomPanel::SetVisible(true);
    return p;
  }
};

TEST_F(WidgetsScreenshot, AFormWithEveryWidget) {
  ImageMan()->RegisterStore(RadioPictures(), 2);
  auto* form = MakeForm<TQXForm>({10, 10, 790, 590});
  TWinControl* c = form->GetChildHost();

  auto* bar = Put<TQXToolBar>({0, 0, 760, 38}, c);
  bar->AddButton("res>ok", "Готово", nullptr);
  bar->AddSeparator();
  bar->AddButton("res>ok", "", nullptr);

  auto* edit = Put<TQXEdit>({10, 50, 250, 73}, c);
  edit->SetTextSilently("Иванов Иван");
  auto* password = Put<TQXEdit>({10, 80, 250, 103}, c);
  password->SetPassword(true);
  password->SetTextSilently("secret");
  auto* data = Put<TQXData>({10, 110, 250, 135}, c);
  data->SetTextSilently("Выбор из списка");
  data->AddButton(1, 0)->Text()->SetText("…");
  data->AddButton(1, 1)->Text()->SetText("×");
  auto* spin = Put<TQXSpinEdit>({10, 145, 130, 169}, c);
  spin->SetValue(42);

  auto* check = Put<TQXCheckBox>({270, 50, 420, 71}, c);
  check->Text()->SetText("Флажок");
  check->SetChecked(true);
  auto* radio_box = Put<TQXGroupBox>({270, 80, 500, 170}, c);
  radio_box->CaptionText()->SetText("Выбор");
  auto* r1 = Put<TQXRadioButton>({10, 25, 200, 46}, radio_box);
  r1->Text()->SetText("Первый");
  auto* r2 = Put<TQXRadioButton>({10, 50, 200, 71}, radio_box);
  r2->Text()->SetText("Второй");
  r2->SetChecked(true);

  auto* progress = Put<TQXProgressBar>({10, 180, 500, 203}, c);
  progress->SetMax(10);
  progress->SetPosition(5);

  auto* split_host = Put<TQXCustomPanel>({10, 215, 500, 300}, c);
  split_host->SetFrame(fsSunken);
  split_host->SetSkinKind(1);
  TQXLayout* row = TQXLayout::CreateIn(split_host, true, lkRow);
  row->SetMargin(4);
  row->SetSpacing(0);
  auto* left = Put<TQXLabel>({0, 0, 100, 50}, split_host);
  left->Text()->SetText("Левая");
  left->SetColor(static_cast<TColor>(0xE0F0E0));
  left->SetLayout(row);
  auto* splitter = Put<TQXSpacer>({0, 0, 6, 50}, split_host);
  splitter->SetStyle(1);
  splitter->SetLayout(row);
  auto* right = Put<TQXLabel>({0, 0, 100, 50}, split_host);
  right->Text()->SetText("Правая");
  right->SetColor(static_cast<TColor>(0xF0E0E0));
  right->SetLayout(row);
  row->EndUpdate(1);
  splitter->SetPositionInt(3000);

  auto* caption = Put<TQXCaptionPanel>({520, 50, 760, 200}, c);
  caption->Header()->GetText(0)->SetText("Панель с заголовком");
  auto* memo = Put<TQXMemo>({520, 215, 760, 300}, c);
  memo->SetTextSilently("Многострочный текст, который переносится по словам в рамках поля.");
  auto* split_button = Put<TQXSplittedButton>({10, 310, 160, 336}, c);
  split_button->Text()->SetText("Печать");
  split_button->DropButton()->Text()->SetText("▾");

  Application->ProcessMessages();
  EXPECT_TRUE(splitter->Visible());
  EXPECT_EQ(r1->Image()->ImageName(), "radio");
  EXPECT_EQ(progress->Text()->Text(), "50 %");
  ASSERT_TRUE(SaveWindowScreenshot(form, TestOutputDir() + "/widgets_form.png"));
}

}  // namespace
}  // namespace qx
