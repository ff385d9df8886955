/*
 * Surrounds a one-line edit with two optional lists of square child buttons. GetInnerRect takes
 * one square per visible button off the text area, and AlignButtons places the buttons in the
 * strips freed that way, so both must count the same buttons. The field owns the buttons:
 * replacing or emptying an entry frees the old one, and the destructor frees the rest.
 * SetShowButton makes or drops the main button, whose click ends in ButtonClick.
 */
#include "controls/widgets/data_field.h"

#include <algorithm>

namespace qx {

namespace {

bool NoShiftKeys(TShiftState shift) {
  return !shift.Contains(ssShift) && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt);
}

bool Shows(TQXButton* button) { return button != nullptr && button->Visible(); }

}  // namespace

TQXCustomData::TQXCustomData(TComponent* owner) : TQXEdit(owner) {
  Image()->SetStyle(9);
  Text()->SetTextStyle({tsVertAlignCenter, tsHorizAlignLeft, tsEllipsis});
  SetOptions(Options() | (1u << poFullRepaint) | (1u << poFocusable) | (1u << poFocusLook));
  SetVertSizeMode(2);
  SetBounds(Left(), Top(), 100, 25);
  // With this off, taking the focus opens no edit, and Enter or Escape ends an open one instead of
  // restarting it.
  EditOnFocus = false;
}

TQXCustomData::~TQXCustomData() {
  TControl::Destroying();
  for (auto* list : {&left_, &right_}) {
    if (*list == nullptr) continue;
    // The list is emptied before its buttons are deleted, so a layout or inner-rectangle call made
    // meanwhile finds no list rather than freed buttons.
    const TButtonList buttons = std::move(**list);
    list->reset();
    for (TQXButton* button : buttons) delete button;
  }
}

TQXButton* TQXCustomData::Entry(const std::unique_ptr<TButtonList>& list, int32_t index) {
  if (list == nullptr || index < 0 || index >= static_cast<int32_t>(list->size())) return nullptr;
  return (*list)[static_cast<size_t>(index)];
}

TQXButton* TQXCustomData::GetLeftButton(int32_t index) const { return Entry(left_, index); }
TQXButton* TQXCustomData::GetRightButton(int32_t index) const { return Entry(right_, index); }

// Takes ownership of button. Index 2 on a missing list creates it with three entries, 0 and 1 nil;
// a negative index stores nothing.
void TQXCustomData::PutButton(std::unique_ptr<TButtonList>& list, int32_t index, TQXButton* button) {
  if (index < 0) return;
  if (list == nullptr) list = std::make_unique<TButtonList>();
  if (static_cast<int32_t>(list->size()) < index + 1) list->resize(static_cast<size_t>(index) + 1, nullptr);
  TQXButton*& slot = (*list)[static_cast<size_t>(index)];
  if (slot == button) return;
  TQXButton* old = slot;
  // The new button goes in before the old one is freed, so nothing can reach the dying button
  // through the list.
  slot = button;
  delete old;
  AlignButtons();
  Invalidate();
}

void TQXCustomData::SetLeftButton(int32_t index, TQXButton* button) { PutButton(left_, index, button); }
void TQXCustomData::SetRightButton(int32_t index, TQXButton* button) { PutButton(right_, index, button); }

void TQXCustomData::SetRightButtonCount(int32_t count) {
  if (count <= 0) {
    if (right_ == nullptr) return;
    const TButtonList buttons = std::move(*right_);
    right_.reset();
    for (TQXButton* button : buttons) delete button;
  } else {
    if (right_ == nullptr) right_ = std::make_unique<TButtonList>();
    while (static_cast<int32_t>(right_->size()) > count) {
      TQXButton* last = right_->back();
      right_->pop_back();
      delete last;
    }
    right_->resize(static_cast<size_t>(count), nullptr);
  }
  AlignButtons();
  Invalidate();
}

TQXButton* TQXCustomData::NewSideButton(uint8_t side) {
  auto* button = new TQXButton(this);
  button->SetOption(poFocusable, false);
  button->SetOption(poNoExtent, true);
  button->Image()->SetStyle(9);
  button->Image()->SetMargin(0);
  button->SetSides({side == 0 ? fsRight : fsLeft});
  button->SetParent(this);
  button->TQXCustomPanel::SetVisible(true);
  return button;
}

TQXButton* TQXCustomData::AddButton(uint8_t side, int32_t index) {
  DisableAlign();
  struct TEnd {
    TQXCustomData* field;
    ~TEnd() { field->EnableAlign(); }
  } end{this};
  TQXButton* button = NewSideButton(side);
  if (side == 0) SetLeftButton(index, button);
  else SetRightButton(index, button);
  return button;
}

TQXButton* TQXCustomData::GetButton() const {
  if (ButtonSide == 0) return GetLeftButton(0);
  if (ButtonSide == 1) return GetRightButton(0);
  return nullptr;
}

void TQXCustomData::SetShowButton(bool value) {
  if (show_button_ == value) return;
  show_button_ = value;
  UpdateButton();
}

void TQXCustomData::HookMainButton(TQXButton* button) {
  button->Properties()->OnClick = [this](TObject*, const TClickInfo& info) {
    if (info.Button == mbLeft && NoShiftKeys(info.Shift)) ButtonClick();
  };
}

// Reads ButtonSide afresh, but runs only when SetShowButton changes the flag, so ButtonSide has to
// be set first. With side 1 the right entry 0 is filled if empty and the left entry 0 is freed.
void TQXCustomData::UpdateButton() {
  DisableAlign();
  struct TEnd {
    TQXCustomData* field;
    ~TEnd() { field->EnableAlign(); }
  } end{this};
  if (show_button_) {
    if (ButtonSide > 1) return;
    auto& own = ButtonSide == 0 ? left_ : right_;
    auto& other = ButtonSide == 0 ? right_ : left_;
    if (Entry(own, 0) == nullptr) {
      TQXButton* button = NewSideButton(ButtonSide);
      PutButton(own, 0, button);
      HookMainButton(button);
    }
    if (Entry(other, 0) != nullptr) PutButton(other, 0, nullptr);
  } else if (GetButton() != nullptr) {
    PutButton(ButtonSide == 0 ? left_ : right_, 0, nullptr);
  }
}

void TQXCustomData::ButtonClick() {
  if (OnButtonClick) OnButtonClick(this);
}

TRect TQXCustomData::GetInnerRect() {
  TRect r = TQXEdit::GetInnerRect();
  const int32_t side = std::max(r.Bottom - r.Top, 0);
  // At an inner height of 20, two visible left buttons move Left by 40.
  if (left_ != nullptr)
    for (TQXButton* b : *left_) r.Left += Shows(b) ? side : 0;
  if (right_ != nullptr)
    for (TQXButton* b : *right_) r.Right -= Shows(b) ? side : 0;
  return r;
}

void TQXCustomData::AlignButtons() {
  // SetBounds on a button may realign the field, which comes back here through AlignControls; the
  // flag stops that recursion.
  if (aligning_ || Destroying()) return;
  aligning_ = true;
  struct TEnd {
    bool& flag;
    ~TEnd() { flag = false; }
  } end{aligning_};
  // The base rectangle is needed here: the overridden GetInnerRect has already given the strips
  // away.
  const TRect r = TQXEdit::GetInnerRect();
  const int32_t side = std::max(r.Bottom - r.Top, 0);
  int32_t x = r.Left;
  if (left_ != nullptr)
    for (TQXButton* b : *left_) {
      if (!Shows(b)) continue;
      b->SetBounds(x, r.Top, side, side);
      x += side;
    }
  x = r.Right;
  // Runs from the last entry inwards to keep entry 0 beside the text: with Right 200 and side 20,
  // entry 1 lands at 180 and entry 0 at 160.
  if (right_ != nullptr)
    for (auto it = right_->rbegin(); it != right_->rend(); ++it) {
      if (!Shows(*it)) continue;
      x -= side;
      (*it)->SetBounds(x, r.Top, side, side);
    }
}

void TQXCustomData::AlignControls(TControl* control, TRect& rect) {
  TQXEdit::AlignControls(control, rect);
  AlignButtons();
}

void TQXCustomData::SkinStateChanged(uint8_t changed) {
  TQXEdit::SkinStateChanged(changed);
  PassSkinBits(changed & (kSkinFocused | kSkinDisabled));
}

void TQXCustomData::SetEnabled(bool value) {
  TQXEdit::SetEnabled(value);
  PassSkinBits(kSkinDisabled);
}

// Replaces just the given bits in each button and keeps its other state, so a bit the field has
// lost is cleared there too.
void TQXCustomData::PassSkinBits(uint8_t bits) {
  if (bits == 0) return;
  for (auto* list : {&left_, &right_}) {
    if (*list == nullptr) continue;
    for (TQXButton* b : **list)
      if (b != nullptr)
        b->SetSkinState(static_cast<uint8_t>((b->SkinState() & ~bits) | (SkinState() & bits)));
  }
}

void TQXCustomData::KeyDown(uint16_t& key, TShiftState shift) {
  // The key is not consumed, so the base still sees Enter and ends an open edit after ButtonClick.
  if (key == VK_RETURN && NoShiftKeys(shift) && !GetOption(poReadOnly)) ButtonClick();
  TQXEdit::KeyDown(key, shift);
}

TQXData::TQXData(TComponent* owner) : TQXCustomData(owner) {
  SetSkinKind(1);
  SetColor(clWhite);
  SetFrame(fsSunken);
  SetDoubleBuffered(true);
}

}  // namespace qx
