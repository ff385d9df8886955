/*
 * Builds a two-column property sheet in which captions and editors live in separate trees of
 * nested categories, kept in step by twin pointers and one shared sort pass. SetSelection drives
 * the work: LoadValues adds the missing display copies, reuses or makes rows, hides the rows the
 * selection lacks, then sorts. Values go from the selection's first list to the display copies
 * with their signals blocked. A user's change travels the other way, from a display copy's signal
 * through DisplayPropChanged to the virtual PropertyChanged, where the simple panel writes it into
 * the selection. Rows point at display copies, so rows have to be destroyed before the list that
 * holds those copies.
 */
#include "forms/design/prop_inspector.h"

#include <algorithm>

#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/small_widgets.h"
#include "foundation/cells/errors.h"
#include "foundation/graphics/colors.h"
#include "foundation/text/numbers.h"
#include "platform/ansi_text.h"
#include "platform/format.h"
#include "platform/scope_close.h"
#include "platform/ui/graphics.h"
#include "runtime/client/placed_entity.h"

namespace qx {

namespace {

constexpr TColor kSilver = 12632256;
constexpr uint32_t kCellTextStyle = 138;
constexpr int32_t kHeaderHeight = 16;
constexpr int32_t kBottomSpacerHeight = 4;
constexpr int32_t kCaptionIndent = 4;
constexpr int32_t kFrameDarken = -30;
constexpr const char* kStatusImage = "tree_status";

void SetSolidFrame(TQXCustomPanel* panel, TColor color, TSkinBoxSides sides) {
  panel->SetFrame(fsSolid);
  panel->SetFrameColor1(color);
  panel->SetFrameColor2(color);
  panel->SetFrameWidth(1);
  panel->SetSides(sides);
}

// A frame line under the cell in its own colour, darkened.
void SetCellFrame(TQXCustomPanel* cell) {
  cell->SetSkinKind(0);
  // The line colour is computed once from the colour the cell has at this moment, so SetColor has
  // to come before this call, as it does for the caption cell in MakeRow.
  SetSolidFrame(cell, static_cast<TColor>(ColorShift(static_cast<uint32_t>(cell->Color()), kFrameDarken)),
                TSkinBoxSides{fsBottom});
}

// The panel's children in the layout, in layout order.
std::vector<TQXCustomPanel*> PanelsIn(TQXLayout* layout) {
  // The result is a snapshot, which lets SortLayout move items in the layout while it walks the
  // list. Items that hold no control, or a control that is not a panel, fail the cast and are left
  // out.
  std::vector<TQXCustomPanel*> panels;
  for (int32_t i = 0; i < layout->Count(); ++i)
    if (auto* panel = dynamic_cast<TQXCustomPanel*>(layout->GetItem(i).Item)) panels.push_back(panel);
  return panels;
}

// The layouts and panels of every category below the layout, outer ones first.
void CollectLayouts(TQXLayout* layout, std::vector<TQXLayout*>& out, std::vector<TWinControl*>& panels) {
  for (TQXCustomPanel* panel : PanelsIn(layout))
    if (auto* category = dynamic_cast<TCategoryCtl*>(panel)) {
      // Each category adds two layouts and two controls before the recursion, so a parent precedes
      // its children in both lists. LoadValues depends on that order when it unlocks: layouts
      // forwards, controls backwards.
      out.push_back(category->OwnLayout());
      out.push_back(category->BodyLayout());
      panels.push_back(category);
      panels.push_back(category->Body());
      CollectLayouts(category->BodyLayout(), out, panels);
    }
}

void LockLayout(TQXLayout* layout, bool lock) {
  // LoadValues puts OwnLayout() results into its lock list unchecked, so a null entry is skipped
  // here.
  if (layout == nullptr) return;
  if (lock)
    layout->BeginUpdate();
  else
    layout->EndUpdate();
}

}  // namespace

TColor CategoryColor(const std::string& caption) {
  const uint32_t c = BufChecksum(caption.data(), caption.size());
  // The arithmetic is unsigned and may wrap, which does not disturb the low byte. A checksum of 1
  // gives 1234 - 500 = 734, and 734 mod 256 makes the hue 222; a checksum of 0 gives -500, which
  // wraps to hue 12.
  const int hue = static_cast<int>(static_cast<uint8_t>(c * 1234u - 500u));
  uint8_t red = 0, green = 0, blue = 0;
  HLSToRGB(hue, 220, 255, red, green, blue);
  // Red sits in the low byte and blue in the third: red 255, green 200, blue 190 pack to 0xBEC8FF.
  return static_cast<TColor>(red | (green << 8) | (blue << 16));
}

// --- TCategoryCtl ---

TCategoryCtl::TCategoryCtl(TComponent* owner) : TQXCustomPanel(owner) {
  SetSolidFrame(this, kSilver, TSkinBoxSides{fsLeft, fsBottom});
  // The true passed here goes with the column->EndUpdate() near the end of the constructor; the
  // layouts made with false have no such call.
  TQXLayout* column = TQXLayout::CreateIn(this, true, lkColumn);
  column->SetMargin(0);
  column->SetSpacing(0);

  header_ = new TQXButton(this);
  header_->SetParent(this);
  header_->SetBounds(0, 0, 100, kHeaderHeight);
  header_->SetLayout(column);
  header_->SetItemHeight(kHeaderHeight);
  header_->SetVertSizeMode(2);
  header_->SetSides(TSkinBoxSides{});
  header_->Font()->SetStyle(TFontStyles{fsBold});
  header_->Font()->SetSize(8);
  header_->Text()->SetTextStyle(TTextStyle::FromBits(kCellTextStyle));
  header_->Image()->SetImageName(kStatusImage);
  header_->SetTextAlign(itaRight);
  // The flag is read at the moment of the click, so SetHeaderClickable takes effect at any time
  // without touching the handler.
  header_->OnClick = [this](TObject*) {
    if (header_clickable_) SetExpanded(!IsExpanded());
  };

  TQXLayout* row = column->AddRow();
  row->SetSpacing(0);
  row->SetVertSizeMode(1);
  indent_ = TQXLayout::CreateIn(row, false, lkColumn);
  indent_->SetMargin(0);
  indent_->SetSpacing(0);
  indent_->SetHorzSizeMode(2);
  // The strip to the left of the body starts with no width and is widened by SetIndent. Because
  // nested categories sit inside their parent's body, indents add up: with 4 per level, rows three
  // levels deep are shifted by 12.
  indent_->SetWidth(0);
  TQXLayout* inner = TQXLayout::CreateIn(row, false, lkColumn);
  inner->SetMargin(0);
  inner->SetSpacing(0);
  inner->SetVertSizeMode(1);

  body_ = new TQXPanel(this);
  body_->SetParent(this);
  body_->SetColor(clWhite);
  body_->SetFrameWidth(0);
  body_->Text()->SetText("");
  body_->SetLayout(inner);
  body_->SetVertSizeMode(1);
  body_layout_ = TQXLayout::CreateIn(body_, false, lkColumn);
  body_layout_->SetMargin(0);
  body_layout_->SetSpacing(0);

  bottom_spacer_ = TQXLayout::CreateIn(inner, false, lkColumn);
  bottom_spacer_->SetMargin(0);
  bottom_spacer_->SetHeight(kBottomSpacerHeight);
  bottom_spacer_->SetVertSizeMode(2);
  column->EndUpdate();

  // Made collapsed.
  body_->SetVisible(false);
  bottom_spacer_->SetVisible(false);
  // show_header_ is still false here, so this blanks the header; caption and image appear once
  // SetShowHeader(true) is called.
  UpdateHeader();
}

TWinControl* TCategoryCtl::GetChildHost() {
  // Until the constructor has made the body, the category itself is the host.
  if (body_ != nullptr) return body_;
  return this;
}

void TCategoryCtl::SetCaption(const std::string& text) {
  caption_ = text;
  UpdateHeader();
}

void TCategoryCtl::SetShowHeader(bool flag) {
  show_header_ = flag;
  UpdateHeader();
}

void TCategoryCtl::SetColor(TColor color) {
  // The body is not recoloured, so the rows keep the white background it got in the constructor.
  color_ = color;
  header_->SetColor(color);
  TQXCustomPanel::SetColor(color);
}

// The body's visibility is the only record of the expanded state. Hiding the category itself, as
// HideEmptyCategories does, therefore leaves that state as it was for when the category is shown
// again.
bool TCategoryCtl::IsExpanded() const { return body_->Visible(); }

void TCategoryCtl::SetExpanded(bool flag) {
  if (flag == IsExpanded()) return;
  body_->SetVisible(flag);
  bottom_spacer_->SetVisible(flag);
  UpdateHeader();
  if (OnExpandedChanged) OnExpandedChanged(this);
}

void TCategoryCtl::SetIndent(int32_t width) { indent_->SetWidth(width); }

void TCategoryCtl::UpdateHeader() {
  if (show_header_) {
    header_->Text()->SetText(caption_);
    header_->Image()->SetImageName(kStatusImage);
    header_->Image()->SetFrameIndex(IsExpanded() ? 1 : 0);
  } else {
    header_->Text()->SetText("");
    header_->Image()->SetImageName("");
  }
}

bool TCategoryCtl::HasVisibleContent() const {
  for (int i = 0; i < body_->ControlCount(); ++i)
    if (body_->Controls(i)->Visible()) return true;
  return false;
}

// --- TPropRecord ---

TPropRecord::~TPropRecord() {
  delete CaptionCell;
  // With an editor, EditorCell points at the control that the editor frees, so deleting the cell
  // as well would free it twice.
  if (Editor != nullptr)
    Editor.reset();
  else
    delete EditorCell;
}

// --- TPropEditorPanelCustom ---

TPropEditorPanelCustom::TPropEditorPanelCustom(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = kPropPageCaption;
  ImageName = kPropPageImage;
  connections_ = TSignalConnections::CreateFor(this);
  property_changed_ = new TSignal(this);
  SetColor(clWhite);
  SetFrameWidth(0);
  Text()->SetText("");

  // OpenLayout and SetCurrentLayout below change the current layout that the Create helpers work
  // in, so the guard is declared ahead of them all.
  TLayoutGuard guard;
  OpenLayout(this, lkColumn, 0, 0);
  header_ = CreateInLayout<TQXLabel>();
  header_->Text()->SetText(" ");
  header_->Text()->SetTextStyle(TTextStyle::FromBits(kCellTextStyle));
  header_->Text()->SetBorders({4, 4, 4, 4});
  header_->Font()->SetStyle(TFontStyles{fsBold});
  header_->SetFrameWidth(0);
  header_->SetVertSizeMode(1);

  scroll_box_ = CreateInLayout<TQXScrollBox>();
  SetSolidFrame(scroll_box_, kSilver, TSkinBoxSides{fsTop});
  TQXScrollBoxPanel* box = scroll_box_->BoxPanel();
  box->SetColor(clWhite);
  box->SetHorzSizeMode(0);
  box->SetVertSizeMode(1);
  TQXLayout* row = TQXLayout::CreateIn(box, false, lkRow);
  row->SetMargin(0);
  row->SetSpacing(0);
  caption_column_ = TQXLayout::CreateIn(row, false, lkColumn);
  caption_column_->SetMargin(0);
  caption_column_->SetSpacing(0);
  // CreateSpacer takes no layout argument and uses the current one. The row is made current
  // between the creation of the two columns, which puts the divider between them.
  SetCurrentLayout(row);
  divider_ = CreateSpacer(1);
  divider_->SetSkinKind(0);
  divider_->SetFrame(fsSunken);
  divider_->SetFrameWidth(0);
  divider_->SetOption(poHotTrack, false);
  divider_->Constraints()->SetMinWidth(0);
  divider_->Constraints()->SetMinHeight(0);
  StoredControls().push_back(divider_);
  editor_column_ = TQXLayout::CreateIn(row, false, lkColumn);
  editor_column_->SetMargin(0);
  editor_column_->SetSpacing(0);
}

TPropEditorPanelCustom::~TPropEditorPanelCustom() {
  SetEnabled(false);
  // Signals are cut first so that tearing down rows and properties cannot call back into this
  // half-destroyed panel. The map goes before the rows it points to, and the rows before the
  // display properties they point to. The selection is not freed here; a subclass that owns it has
  // to do that in its own destructor.
  connections_->DisconnectAll();
  row_of_cell_.clear();
  rows_.clear();
  display_props_.reset();
}

TPropRecord* TPropEditorPanelCustom::RowOf(const std::string& id) const {
  // Hidden rows stay in rows_, so a result that is not null does not mean the row belongs to the
  // current selection.
  for (const auto& row : rows_)
    if (row->Prop != nullptr && row->Prop->Id == id) return row.get();
  return nullptr;
}

void TPropEditorPanelCustom::PropertyChanged(TComPropCustom* prop) {
  // The selection is left unchanged by the base. A listener casts the parameter back and receives
  // the display copy, so it has to find the selection's own property by Id.
  property_changed_->EmitTo(this, nullptr, reinterpret_cast<intptr_t>(prop));
}

void TPropEditorPanelCustom::DisplayPropChanged(TObject* sender, intptr_t) {
  // The cast is unchecked. It holds because LoadValues connects this slot to the signals of
  // display copies and to nothing else. The call is virtual, so a subclass sees the change too.
  PropertyChanged(static_cast<TComPropCustom*>(sender));
}

void TPropEditorPanelCustom::SetSelection(TSelectionProps* selection) {
  // Passing the selection already held reloads it, so that pointer must not be deleted.
  if (owns_selection_ && selection_ != selection) delete selection_;
  selection_ = selection;
  LoadValues();
  if (selection_ != nullptr) {
    // LoadValues has already synced once, with the values the lists held before this read. ReadAll
    // can change them, hence the second sync.
    selection_->ReadAll();
    SyncDisplayProps();
  }
}

void TPropEditorPanelCustom::SyncDisplayProps() {
  TPropList* first = selection_ != nullptr ? selection_->FirstProps() : nullptr;
  // Nothing to do without a selection, or before the first load has made the display list. Display
  // copies whose Id is not in the first list keep their old values.
  if (first == nullptr || display_props_ == nullptr) return;
  for (int32_t i = 0; i < first->Count(); ++i) {
    TComPropCustom* prop = first->PropAt(i);
    TComPropCustom* display = display_props_->FindProp(prop->Id);
    if (display == nullptr) continue;
    TSignal* signal = display->ChangedSignal();
    // Without the block, each assignment would come back through DisplayPropChanged as if the user
    // had made it. In the simple panel, PropertyChanged calls this method again, so the two would
    // chase each other.
    signal->Block();
    try {
      display->AssignAndNotify(*prop);
    } catch (...) {
      // A signal left blocked after an exception would cut off the user's later edits of this
      // property, so it is unblocked before the rethrow.
      signal->Unblock(true);
      throw;
    }
    signal->Unblock(true);
  }
}

void TPropEditorPanelCustom::SetHeaderVisible(bool flag) { header_->SetVisible(flag); }

void TPropEditorPanelCustom::UpdateHeaderText() {
  const size_t count = selection_ != nullptr ? selection_->Components().size() : 0;
  std::string text;
  // The order of the tests matters: front() further down is reached with exactly one component.
  // Five components give "Выделено 5 объектов", and a single one that is not a scenario entity
  // gets the general text.
  if (count == 0) {
    text = "Ничего не выделено";
  } else if (count > 1) {
    text = Format("Выделено %d объектов", static_cast<int32_t>(count));
  } else if (auto* entity = dynamic_cast<TScenarioEntity*>(selection_->Components().front())) {
    entity->GetKindCaption(text);
  } else {
    text = "Выделен 1 объект";
  }
  header_->Text()->SetText(text);
}

// Replaces any OnExpandedChanged handler that either category had. The shared handler captures
// nothing and reads Twin when it runs.
void TPropEditorPanelCustom::LinkTwins(TCategoryCtl* a, TCategoryCtl* b) {
  a->Twin = b;
  b->Twin = a;
  auto follow = [](TObject* sender) {
    auto* self = static_cast<TCategoryCtl*>(sender);
    TCategoryCtl* other = self->Twin;
    if (other == nullptr) return;
    {
      // The twin's handler is taken off while it follows, so it does not answer back to the
      // sender. SetExpanded's test for an equal state would end such an exchange one step later.
      TValueScope<decltype(other->OnExpandedChanged)> detached(other->OnExpandedChanged, nullptr);
      other->SetExpanded(self->IsExpanded());
    }
  };
  a->OnExpandedChanged = follow;
  b->OnExpandedChanged = follow;
}

TCategoryCtl* TPropEditorPanelCustom::FindOrMakeCategory(TQXLayout* column, const std::string& path,
                                                         bool caption_side) {
  TQXLayout* layout = column;
  TWinControl* host = scroll_box_->BoxPanel();
  TCategoryCtl* category = nullptr;
  size_t start = 0;
  // The condition includes start == size because substr there still gives an empty name, which is
  // skipped. "A\B" yields "A", then "B" with start at 4, past the size of 3; "A\" yields "A" and
  // one empty name.
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    TCategoryCtl* found = nullptr;
    // The search covers this level alone, so "A\X" and "B\X" get two separate categories named
    // "X", though with the same colour.
    for (TQXCustomPanel* panel : PanelsIn(layout))
      if (auto* existing = dynamic_cast<TCategoryCtl*>(panel); existing != nullptr && existing->Caption() == name) {
        found = existing;
        break;
      }
    if (found == nullptr) {
      found = new TCategoryCtl(this);
      found->SetParent(host);
      found->SetBounds(0, 0, 100, kHeaderHeight);
      found->SetLayout(layout);
      found->SetVertSizeMode(1);
      // The editor side keeps its header button, blank but of the same height, so its rows start
      // level with the captions beside them.
      found->SetShowHeader(caption_side);
      found->SetCaption(name);
      // The constructor leaves a category collapsed. Both sides are expanded as they are made, so
      // a pair is already in the same state when LinkTwins joins it.
      found->SetExpanded(true);
      found->SetColor(CategoryColor(name));
      if (caption_side) {
        found->SetIndent(kCaptionIndent);
      } else {
        found->SetSides(TSkinBoxSides{fsBottom});
        found->SetHeaderClickable(false);
      }
    }
    category = found;
    // Layout and host go down together, so a nested category gets as its parent the same body
    // whose layout arranges it.
    layout = found->BodyLayout();
    host = found->Body();
  }
  return category;
}

TPropRecord* TPropEditorPanelCustom::MakeRow(TComPropCustom* display) {
  auto row = std::make_unique<TPropRecord>();
  row->Prop = display;
  // Every property the system makes names a category; one without still gets a group of its own.
  const std::string path = display->Category.empty() ? std::string("Общие") : display->Category;

  // The caption and editor categories of every level of the path are twins, so a collapse and the
  // sorting reach the editor column at every level.
  std::vector<TCategoryCtl*> caption_path, editor_path;
  {
    size_t start = 0;
    std::string prefix;
    // Calls the category search once per level with a growing prefix: "A\B" asks for "A", then
    // "A\B". Both vectors grow in the same pass, so equal indexes are the same level in the two
    // columns.
    while (start <= path.size()) {
      size_t end = path.find('\\', start);
      if (end == std::string::npos) end = path.size();
      const std::string name = path.substr(start, end - start);
      start = end + 1;
      if (name.empty()) continue;
      prefix = prefix.empty() ? name : prefix + "\\" + name;
      caption_path.push_back(FindOrMakeCategory(caption_column_, prefix, true));
      editor_path.push_back(FindOrMakeCategory(editor_column_, prefix, false));
    }
  }
  for (size_t i = 0; i < caption_path.size(); ++i)
    if (caption_path[i]->Twin != editor_path[i]) LinkTwins(caption_path[i], editor_path[i]);
  TCategoryCtl* editor_category = editor_path.back();
  TCategoryCtl* caption_category = caption_path.back();

  // One height serves both cells of the row: the editor control's own height, or this default for
  // the placeholder. Different heights would push all following rows out of line.
  int32_t height = kNoEditorHeight;
  row->Editor.reset(display->MakeListEditor());
  if (row->Editor != nullptr) {
    ++editors_made_;
    auto* control = dynamic_cast<TQXCustomPanel*>(row->Editor->GetControl());
    // When this raises, the record is not yet in rows_ or the map, so unwinding frees it together
    // with the editor; deleting its null CaptionCell does nothing.
    if (control == nullptr) RaiseAlgorithmError("an inspector editor's control is a panel");
    control->SetParent(editor_category->Body());
    control->SetVertSizeMode(2);
    control->SetLayout(editor_category->BodyLayout());
    height = control->Height();
    row->EditorCell = control;
  } else {
    // Made without an owner component: the record's destructor is what frees it. The caption cell
    // below is made the same way.
    auto* placeholder = new TQXImagePanel(nullptr);
    placeholder->SetParent(editor_category->Body());
    placeholder->Text()->SetText(kNoEditorText);
    placeholder->Text()->SetTextStyle(TTextStyle::FromBits(kCellTextStyle));
    placeholder->SetBounds(0, 0, 100, kNoEditorHeight);
    placeholder->SetVertSizeMode(2);
    placeholder->SetLayout(editor_category->BodyLayout());
    row->EditorCell = placeholder;
  }
  row->EditorCell->SetItemHeight(height);
  SetCellFrame(row->EditorCell);

  auto* cell = new TQXImagePanel(nullptr);
  cell->SetParent(caption_category->Body());
  cell->SetColor(clWhite);
  cell->Text()->SetText(display->GetDisplayCaption());
  cell->Text()->SetTextStyle(TTextStyle::FromBits(kCellTextStyle));
  cell->Text()->SetBorders({4, 0, 0, 0});
  cell->Image()->SetImageName(display->Image);
  cell->Image()->SetStyle(9);
  cell->Image()->SetMargin(3);
  cell->SetTextAlign(itaRight);
  cell->SetBounds(0, 0, 100, height);
  cell->SetVertSizeMode(2);
  cell->SetLayout(caption_category->BodyLayout());
  cell->SetItemHeight(height);
  SetCellFrame(cell);
  row->CaptionCell = cell;

  TPropRecord* made = row.get();
  // The map keeps a plain pointer to the heap record. LoadValues later moves the unique_ptr
  // between vectors, which leaves the record's address, and so this entry, valid.
  row_of_cell_[cell] = made;
  rows_.push_back(std::move(row));
  return made;
}

void TPropEditorPanelCustom::HideEmptyCategories(TQXLayout* layout) {
  for (TQXCustomPanel* panel : PanelsIn(layout)) {
    auto* category = dynamic_cast<TCategoryCtl*>(panel);
    if (category == nullptr) continue;
    // Inner categories are settled first, because HasVisibleContent counts a nested category by
    // its visibility flag. Parents first would judge by flags from the previous selection. A
    // collapsed category with shown rows stays visible, since the rows' own flags are what count.
    HideEmptyCategories(category->BodyLayout());
    category->SetVisible(category->HasVisibleContent());
  }
}

void TPropEditorPanelCustom::SortLayout(TQXLayout* layout, int32_t& tab_order) {
  std::vector<TQXCustomPanel*> items = PanelsIn(layout);
  auto rank = [](TQXCustomPanel* p) { return dynamic_cast<TCategoryCtl*>(p) != nullptr ? 1 : 0; };
  auto key = [this](TQXCustomPanel* p) -> std::string {
    if (auto* category = dynamic_cast<TCategoryCtl*>(p)) return category->Caption();
    auto it = row_of_cell_.find(p);
    // The raw Caption is compared, not the display caption shown in the cell, so a caption
    // starting "%02 " sorts before one starting "%10 " whatever text follows.
    return it != row_of_cell_.end() && it->second->Prop != nullptr ? it->second->Prop->Caption : std::string();
  };
  // The sort is stable, so cells with equal captions keep their present order.
  std::stable_sort(items.begin(), items.end(), [&](TQXCustomPanel* a, TQXCustomPanel* b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return AnsiCompareStr(key(a), key(b)) < 0;
  });
  for (size_t i = 0; i < items.size(); ++i) {
    TQXCustomPanel* item = items[i];
    TQXCustomPanel* twin = nullptr;
    if (auto* category = dynamic_cast<TCategoryCtl*>(item))
      twin = category->Twin;
    else if (auto it = row_of_cell_.find(item); it != row_of_cell_.end())
      twin = it->second->EditorCell;
    const auto index = static_cast<int32_t>(i);
    // Positions are filled from 0 upwards, so each move leaves the items already placed where they
    // are. The twin goes to the same index in its own layout, which keeps the editor column
    // aligned without sorting it separately.
    layout->MoveItem(item, index);
    item->SetTabOrder(tab_order);
    if (twin != nullptr) {
      if (TQXLayout* twin_layout = twin->Layout()) twin_layout->MoveItem(twin, index);
      twin->SetTabOrder(tab_order);
    }
    ++tab_order;
  }
  for (TQXCustomPanel* item : items)
    if (auto* category = dynamic_cast<TCategoryCtl*>(item)) {
      // Numbering restarts at 0 in each category, whose rows have that category's body as parent;
      // the counter passed in covers this level alone.
      int32_t inner = 0;
      SortLayout(category->BodyLayout(), inner);
    }
}

bool TPropEditorPanelCustom::LoadValues() {
  TQXPropPanelCustom::LoadValues();
  LockPaint(true, false);
  std::vector<TQXLayout*> locked = {OwnLayout(), scroll_box_->BoxPanel()->OwnLayout(), caption_column_, editor_column_};
  // A shown or hidden cell realigns its body, which measures every row: alignment waits too.
  std::vector<TWinControl*> aligned = {this, scroll_box_, scroll_box_->BoxPanel()};
  // Collected before MakeRow can add categories, so what is unlocked at the end is exactly what
  // was locked here. Categories made meanwhile sit inside layouts that are already locked.
  CollectLayouts(caption_column_, locked, aligned);
  CollectLayouts(editor_column_, locked, aligned);
  for (TQXLayout* layout : locked) LockLayout(layout, true);
  for (TWinControl* control : aligned) control->DisableAlign();
  // Unlocking in a destructor covers an exception as well as the normal return. It refers to the
  // two vectors, so it has to be declared after them in order to be destroyed before them.
  // Painting is released last, after layouts and alignment have settled.
  struct TUnlock {
    TPropEditorPanelCustom* panel;
    std::vector<TQXLayout*>& layouts;
    std::vector<TWinControl*>& controls;
    ~TUnlock() {
      // Outer layouts first: each inner one then arranges once, in the size the outer gave it.
      for (TQXLayout* layout : layouts) LockLayout(layout, false);
      for (auto it = controls.rbegin(); it != controls.rend(); ++it) (*it)->EnableAlign();
      panel->LockPaint(false, true);
    }
  } unlock{this, locked, aligned};

  TPropList* first = selection_ != nullptr ? selection_->FirstProps() : nullptr;
  if (display_props_ == nullptr) display_props_ = std::make_unique<TPropList>();
  if (first != nullptr)
    for (int32_t i = 0; i < first->Count(); ++i) {
      TComPropCustom* prop = first->PropAt(i);
      // An Id seen earlier keeps its copy, because existing rows are matched by that pointer.
      // Connecting it again would also report each change twice.
      if (display_props_->FindProp(prop->Id) != nullptr) continue;
      TComPropCustom* display = TComPropCustom::CreateCopy(*prop);
      display_props_->AddProp(display);
      connections_->Connect(display->ChangedSignal(), SignalMethod<&TPropEditorPanelCustom::DisplayPropChanged>(this));
    }
  // Runs before rows are shown again, so reused editors come back with this selection's values.
  SyncDisplayProps();
  UpdateHeaderText();

  // Rows are re-sorted into shown and hidden. With old rows A, B, C and a selection of B and D,
  // rows_ becomes B, a new D, then A and C hidden. Entries moved back leave null pointers in old,
  // hence the null tests below.
  std::vector<std::unique_ptr<TPropRecord>> old = std::move(rows_);
  rows_.clear();
  if (first != nullptr)
    for (int32_t i = 0; i < first->Count(); ++i) {
      TComPropCustom* display = display_props_->FindProp(first->PropAt(i)->Id);
      auto it = std::find_if(old.begin(), old.end(), [display](const auto& r) { return r != nullptr && r->Prop == display; });
      if (it != old.end()) {
        (*it)->CaptionCell->SetVisible(true);
        (*it)->EditorCell->SetVisible(true);
        rows_.push_back(std::move(*it));
      } else {
        MakeRow(display);
      }
    }
  for (auto& row : old) {
    if (row == nullptr) continue;
    row->CaptionCell->SetVisible(false);
    row->EditorCell->SetVisible(false);
    rows_.push_back(std::move(row));
  }
  // Visibility is not passed between twins, so each column is processed on its own.
  HideEmptyCategories(caption_column_);
  HideEmptyCategories(editor_column_);
  int32_t tab_order = 0;
  SortLayout(caption_column_, tab_order);
  return true;
}

// --- TPropEditorSimplePanel ---

TPropEditorSimplePanel::TPropEditorSimplePanel(TComponent* owner) : TPropEditorPanelCustom(owner) {
  owns_selection_ = true;
}

TPropEditorSimplePanel::~TPropEditorSimplePanel() {
  // The selection is detached with HoldSelection because SetSelection(nullptr) would run a full
  // LoadValues on a panel being destroyed. The base destructor does not free it.
  TSelectionProps* selection = Selection();
  HoldSelection(nullptr);
  delete selection;
}

TPropMan* TPropEditorSimplePanel::EnsureManager() {
  if (manager_ == nullptr) manager_ = new TPropMan(this);
  return manager_;
}

void TPropEditorSimplePanel::EditObject(TObject* object) {
  if (manager_ == nullptr || manager_->AdapterClasses().Count() == 0)
    RaiseError("Не зарегистрирован ни один адаптер свойств");
  // Ownership passes to the panel here; the next SetSelection or the destructor deletes the
  // object.
  SetSelection(manager_->SelectionPropsFor(object).release());
}

void TPropEditorSimplePanel::PropertyChanged(TComPropCustom* prop) {
  // Listeners of the signal run before the selection's own property has the new value.
  TPropEditorPanelCustom::PropertyChanged(prop);
  TPropList* first = Selection() != nullptr ? Selection()->FirstProps() : nullptr;
  if (first == nullptr) return;
  if (TComPropCustom* target = first->FindProp(prop->Id)) target->AssignAndNotify(*prop);
  // Assigning one property may alter others through its adapter, so all shown copies are
  // refreshed. Their signals are blocked meanwhile, so this does not re-enter.
  SyncDisplayProps();
}

}  // namespace qx
