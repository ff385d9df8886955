/*
 * Shows a scheme's element tree as items on a report page and turns mouse, menu, toolbar and key
 * input into scheme actions. An action works on the element tree; afterwards ExecuteAction either
 * creates items for the newly placed elements or rebuilds the whole page. Element and item point
 * at each other, so the items must go before their elements do. Item geometry travels through the
 * elements' blobs: SaveItemStates fills them before an action runs, LoadItemStates applies them
 * after a rebuild. Relation lines are not stored but derived from their two end points whenever
 * one of these moves.
 */
#include "modeldesigner/schemes/scheme_c2d_editor.h"

#include <cmath>
#include <numbers>

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/prop_dialogs.h"
#include "forms/design/visual_editor.h"
#include "reports/graphic/report_entities.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tool_bar.h"
#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/components/obj_maker.h"
#include "platform/ui/messages.h"
#include "runtime/client/client_app.h"

namespace qx {

namespace {

// The page of the editor: a right-button release opens the editor's menu over what the page
// selected for the press.
class TQxschemePage : public TQXReportPage {
public:
  TQxschemePage(TComponent* owner, TQxschemeC2dEditor* editor) : TQXReportPage(owner), editor_(editor) {}

protected:
  // The inherited handler runs first so that the selection is settled before MenuPopup reads it.
  // MenuPopup takes coordinates of the client panel, while Popup takes screen coordinates, hence
  // the two conversions of the same point. The check for a missing menu matters because the editor
  // creates the page before its menu.
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override {
    TQXReportPage::MouseUp(button, shift, x, y);
    if (button != mbRight || editor_->Menu() == nullptr) return;
    const TPoint client = ClientPanel()->ScreenToClient(ClientToScreen({x, y}));
    editor_->MenuPopup(client);
    const TPoint at = ClientToScreen({x, y});
    editor_->Menu()->Popup(at.X, at.Y);
  }

private:
  TQxschemeC2dEditor* editor_;
};

// These must equal the names the actions are registered under: the toolbar handlers look the
// actions up by them, and MenuPopup uses them to leave out what the toolbar already offers.
constexpr const char* kSaveActionName = "TQxschActionSave";
constexpr const char* kSaveAsActionName = "TQxschActionSaveAs";
constexpr const char* kOpenActionName = "TQxschActionOpen";

struct TZoomItem {
  const char* Caption;
  int32_t Value;
};
// The order is that of the combo box: ZoomChange uses the item index as an index into this table,
// and the constructor selects index 1 for 75%. A row inserted in front shifts both.
constexpr TZoomItem kZoomItems[] = {{"50%", 50},   {"75%", 75},   {"100%", 100}, {"200%", 200},
                                    {"250%", 250}, {"300%", 300}, {"500%", 500}};

TPoint RectCentre(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

}  // namespace

// --- points and arrows ---

TQXReportItemPoint::TQXReportItemPoint(TQXSchemeElementCustom* element, TQxschemeC2dEditor* editor)
    : Element(element), Editor(editor) {
  SetHandleSides(0);
}

// Looked up in the document on each call rather than cached, so a partner that was deleted or
// replaced leaves no stale pointer here. Nil when the point has no element, no editor or no root
// to search.
TQXSchemeElementCustom* TQXReportItemPoint::PartnerElement() const {
  if (Element == nullptr || Editor == nullptr || Editor->Root() == nullptr) return nullptr;
  return Editor->Manager()->FindPartnerPoint(*Editor->Root(), *Element);
}

// The begin point owns its arrow. The back pointer is cleared first so that the arrow's destructor
// does not write into this half-destroyed object. When the arrow goes first, its own destructor
// clears arrow_, and nothing is deleted twice.
TQXReportItemArrowBegin::~TQXReportItemArrowBegin() {
  if (arrow_ != nullptr) {
    arrow_->begin_ = nullptr;
    delete arrow_;
  }
}

// Nil also while the partner element exists but has no item yet, which is why arrows are made only
// after all placed elements have theirs.
TQXReportItemPoint* TQXReportItemArrowBegin::PartnerItem() const {
  TQXSchemeElementCustom* partner = PartnerElement();
  return partner == nullptr ? nullptr : dynamic_cast<TQXReportItemPoint*>(partner->ReportItem());
}

// Can be called repeatedly: an existing arrow is only repositioned. Without a partner item or a
// page nothing is made, and a later ConnectArrows tries again.
void TQXReportItemArrowBegin::EnsureArrow() {
  if (arrow_ == nullptr) {
    if (PartnerItem() == nullptr || GetPage() == nullptr) return;
    arrow_ = new TQXReportItemArrow(this);
    // The arrow is a child of the page and not of the point's box, since its bounds are page
    // coordinates and it may span two different boxes.
    arrow_->Properties()->SetParent(GetPage());
  }
  PositionChanged();
}

// The arrow's bounds are the union of both points' page rectangles. Points at {20,20,30,30} and
// {100,50,110,60} give {20,20,110,60}; the line between the centres then lies inside, whichever
// point is further left or higher.
void TQXReportItemArrowBegin::PositionChanged() {
  TQXReportItemPoint* end = PartnerItem();
  if (arrow_ == nullptr || end == nullptr) return;
  const TRect a = GetPageRect();
  const TRect b = end->GetPageRect();
  arrow_->SetBoundsRect({std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                         std::max(a.Bottom, b.Bottom)});
}

TQXReportItemArrowBegin* TQXReportItemArrowEnd::PartnerBegin() const {
  TQXSchemeElementCustom* partner = PartnerElement();
  return partner == nullptr ? nullptr : dynamic_cast<TQXReportItemArrowBegin*>(partner->ReportItem());
}

// Only the begin point knows the arrow, so a moved end point passes the call on to it.
void TQXReportItemArrowEnd::PositionChanged() {
  if (TQXReportItemArrowBegin* begin = PartnerBegin()) begin->PositionChanged();
}

// The bounding box of a long relation can cover other boxes, so the arrow takes no hits, cannot be
// moved, and has neither background nor frame.
TQXReportItemArrow::TQXReportItemArrow(TQXReportItemArrowBegin* begin) : begin_(begin) {
  HitTestable = false;
  Movable = false;
  SetTransparent(true);
  SetFrameWidth(0);
}

TQXReportItemArrow::~TQXReportItemArrow() {
  if (begin_ != nullptr) begin_->arrow_ = nullptr;
}

TPenStyle ArrowPenStyle(TFrameStyle style) { return PenStyleOf(style); }

// Angles are measured with y pointing up, while canvas y points down, hence the swapped Y
// difference and the minus before the sine. From (0,0) to (100,0) with a half angle of 15 degrees
// and barbs of 20: a is 0, the tip (100,0), the barb ends (81,-5) and (81,5). Closed, the shaft
// stops at their midpoint (81,0) and a filled triangle follows; open, the shaft reaches the tip
// and two strokes are added. When both points coincide, length and angle are 0 and the head points
// right.
void DrawArrow(TCanvas& canvas, TPoint from, TPoint to, bool closed, double half_angle, int32_t barb_length) {
  const double a = std::atan2(static_cast<double>(from.Y - to.Y), static_cast<double>(to.X - from.X));
  const double length = std::round(std::hypot(to.X - from.X, to.Y - from.Y));
  const TPoint tip{static_cast<int32_t>(std::lround(from.X + length * std::cos(a))),
                   static_cast<int32_t>(std::lround(from.Y - length * std::sin(a)))};
  const double h = half_angle;
  const TPoint b1{static_cast<int32_t>(std::lround(tip.X - barb_length * std::cos(h - a))),
                  static_cast<int32_t>(std::lround(tip.Y - barb_length * std::sin(h - a)))};
  const TPoint b2{static_cast<int32_t>(std::lround(tip.X + barb_length * std::sin(h + a - std::numbers::pi / 2))),
                  static_cast<int32_t>(std::lround(tip.Y + barb_length * std::cos(h + a - std::numbers::pi / 2)))};
  if (closed) {
    canvas.MoveTo(from.X, from.Y);
    canvas.LineTo(static_cast<int32_t>(std::lround((b1.X + b2.X) / 2.0)),
                  static_cast<int32_t>(std::lround((b1.Y + b2.Y) / 2.0)));
    canvas.Polygon({tip, b1, b2, tip});
  } else {
    canvas.MoveTo(from.X, from.Y);
    canvas.LineTo(tip.X, tip.Y);
    canvas.LineTo(b1.X, b1.Y);
    canvas.MoveTo(b2.X, b2.Y);
    canvas.LineTo(tip.X, tip.Y);
  }
}

// Works from the current rectangles of the two points and ignores the rectangle passed in. An
// arrow whose begin point, partner or page is missing draws nothing.
void TQXReportItemArrow::Paint(TCanvas& canvas, const TRect&) {
  TQXReportItemPoint* end = EndPoint();
  TQXReportPageCustom* page = GetPage();
  if (begin_ == nullptr || end == nullptr || page == nullptr) return;
  TPen* pen = canvas.Pen();
  TBrush* brush = canvas.Brush();
  TPen saved_pen;
  saved_pen.Assign(pen);
  const TColor saved_brush_color = brush->Color();
  const TBrushStyle saved_brush_style = brush->Style();
  // Puts pen and brush back on every way out, exceptions included, because the canvas is shared
  // with whatever is painted next.
  struct TRestore {
    TPen* pen;
    TBrush* brush;
    TPen& saved_pen;
    TColor color;
    TBrushStyle style;
    ~TRestore() {
      pen->Assign(&saved_pen);
      brush->SetColor(color);
      brush->SetStyle(style);
    }
  } restore{pen, brush, saved_pen, saved_brush_color, saved_brush_style};
  pen->SetGeometric(true);
  // Line style, colour and width come from the begin point's frame, so changing that frame
  // restyles the whole relation.
  pen->SetStyle(ArrowPenStyle(begin_->FrameStyle()));
  pen->SetColor(begin_->FrameColor());
  pen->SetWidth(begin_->FramePenWidth());
  pen->SetMode(pmCopy);
  brush->SetStyle(bsSolid);
  brush->SetColor(begin_->FrameColor());
  // The half angle is pi/12, or 15 degrees. The barb length is a constant in screen units, so the
  // head keeps its size while the zoom changes the distance between the points.
  DrawArrow(canvas, RectCentre(page->GetItemScreenRect(begin_)), RectCentre(page->GetItemScreenRect(end)), true,
            std::numbers::pi / 12, 20);
}

// --- the editor ---

TQxschemeC2dEditor::TQxschemeC2dEditor(TQXCustomPanel* host_panel, std::unique_ptr<TQxschemeManager> manager,
                                       std::unique_ptr<TQxschemeStore> store)
    : TQxschemeEditorCustom(host_panel, std::move(manager), std::move(store)), host_panel_(host_panel) {
  // Both runners are replaceable members: a caller can put in its own and exercise the property
  // handlers without a real dialog.
  DialogRunner = [](TQXCustomDialog& dialog) { return dialog.Execute(); };
  VisualEditRunner = [](TQXVisualEditor& editor, const std::vector<TObject*>& items) { editor.Edit(items); };
  TLayoutScope scope;
  OpenLayout(host_panel, lkColumn, 1, -1);
  PushLayout();  // the column, current again after the row
  OpenSubLayout(lkRow, 1, -1)->SetVertSizeMode(1);
  tool_bar_ = CreateToolBar(0, 0, -1);
  zoom_combo_ = CreateComboBox("", 4, [this](TObject*) { ZoomChange(); });
  zoom_combo_->Constraints()->SetMaxWidth(70);
  scheme_combo_ = CreateComboBox("", 4, [this](TObject*) { SchemeComboChange(); });
  scheme_combo_->Constraints()->SetMaxWidth(500);
  PopLayout();

  auto make = [this](const std::string& caption, const std::string& image, std::function<void()> run) {
    TQXAction* action = TQXAction::CreateCategorized(this, "", caption, caption, image,
                                                     [run = std::move(run)](TObject*) { run(); });
    return action;
  };
  page_props_action_ = make("Свойства страницы", "list::::view", [this] { PagePropsExecute(); });
  new_scheme_action_ = make("Новая схема", "list:new", [this] { NewSchemeExecute(); });
  visual_props_action_ = make("Визуальные свойства", "view", [this] { VisualPropsExecute(); });
  save_action_ = make("Сохранить", "filesave", [this] { SaveExecute(); });
  save_as_action_ = make("Сохранить как", "filesave", [this] { SaveAsExecute(); });
  open_action_ = make("Открыть", "fileopen", [this] { OpenExecute(); });
  for (TQXAction* action : {new_scheme_action_, save_action_, save_as_action_, open_action_, page_props_action_})
    tool_bar_->AddAction(action);

  for (const TZoomItem& zoom : kZoomItems) zoom_combo_->AddItem(zoom.Caption, "", zoom.Value);
  FillSchemeCombo();

  TWinControl* child_host = host_panel->GetChildHost();
  page_ = new TQxschemePage(child_host, this);
  page_->SetParent(child_host);
  page_->SetBounds(0, 0, 800, 600);
  // The page asks for room of its own: a host laid out by its content gives it a usable size.
  page_->Constraints()->SetMinWidth(640);
  page_->Constraints()->SetMinHeight(420);
  page_->SetLayout(CurrentLayout());
  page_->TQXCustomPanel::SetVisible(true);
  // The initial zoom is applied by an explicit call after the page exists; before that ZoomChange
  // returns at once because page_ is nil.
  zoom_combo_->SetItemIndex(1);  // 75 %
  ZoomChange();
  menu_ = new TQXPopupMenu(this);
  page_->SetPageSize(kSchemePageWidth, kSchemePageHeight);
  page_->SetPrintSpace({40, 50, 2940, 2050});
  page_->OnSelectionChange = [this](TQXReportPageCustom*, TQXReportItem*, bool) { SelectionChanged(); };

  // Function key codes are consecutive, so VK_F1 + 2 is F3. The action is added to the
  // application's list and has to be taken out again in the destructor, or the list would keep a
  // pointer to it.
  default_action_ = TQXAction::CreateWithShortCut(this, "Действие по-умолчанию", "", ShortCut(VK_F1 + 2, {}),
                                                  [this](TObject*) { DefaultActionExecute(); });
  if (TClientApplication* app = ClientApplication()) app->AddActions({default_action_});
}

// The items are removed here, while the root is still alive: they hold pointers to its elements
// and callbacks into this editor.
TQxschemeC2dEditor::~TQxschemeC2dEditor() {
  if (TClientApplication* app = ClientApplication()) app->GetActionList()->RemoveAction(default_action_);
  RootReplacing();
}

// Takes everything off the page and cuts the links between elements and items. It has to run
// before the root's children are freed or replaced, because items keep raw element pointers.
void TQxschemeC2dEditor::RootReplacing() {
  if (page_ == nullptr) return;
  // Detached during the removal so that SelectionChanged does not run over items that are being
  // destroyed. The count is read anew on each pass, since deleting one item can take others with
  // it, such as a begin point its arrow.
  page_->OnSelectionChange = nullptr;
  page_->ClearSelection();
  while (page_->GetItemCount() > 0) delete (*page_->Items())[page_->GetItemCount() - 1];
  // The tag carries the root pointer; zero makes ElementOf return nil for the page until
  // CreateItem sets it again.
  page_->SetTag(0);
  if (Root() != nullptr) Manager()->ClearReportItems(*Root(), true);
  page_->OnSelectionChange = [this](TQXReportPageCustom*, TQXReportItem*, bool) { SelectionChanged(); };
}

// Rebuilds the selected ids in the page's selection order. That order matters: actions distinguish
// the first and the second selected element, for example when drawing a relation. Items without an
// element, such as arrows, are skipped, and the first item that has one becomes the dialogs'
// target.
void TQxschemeC2dEditor::SelectionChanged() {
  Selection().Clear();
  Target = nullptr;
  if (page_ != nullptr) {
    for (int32_t i = 0; i < page_->GetSelectedCount(); ++i) {
      TQXReportItem* item = page_->GetSelected(i);
      TQXSchemeElementCustom* element = ElementOf(item);
      if (element == nullptr) continue;
      if (Target == nullptr) Target = item;
      Selection().Add(element->Id());
    }
  }
  TQxschemeEditorCustom::SelectionChanged();
}

TQXSchemeElementCustom* TQxschemeC2dEditor::ElementOf(TObject* item) const {
  if (item == nullptr) return nullptr;
  if (item == page_) return reinterpret_cast<TQXSchemeElementCustom*>(page_->Tag());
  if (auto* label = dynamic_cast<TQxschemeLabel*>(item)) return label->Element;
  if (auto* point = dynamic_cast<TQXReportItemPoint*>(item)) return point->Element;
  return nullptr;
}

TObject* TQxschemeC2dEditor::ItemOf(const TQXSchemeElementCustom* element) const {
  return element == nullptr ? nullptr : element->ReportItem();
}

// The root is shown by the page itself, any other element by a new item linked in both directions.
// Parents need their items first: an element whose parent has none yet is attached to the page
// instead.
TObject* TQxschemeC2dEditor::CreateItem(TQXSchemeElementCustom& element) {
  if (&element == Root()) {
    page_->SetTag(reinterpret_cast<intptr_t>(&element));
    element.SetReportItem(page_);
    return page_;
  }
  const uint8_t kind = element.Kind();
  TQXReportItem* item = nullptr;
  if (kind == skRelationPoint1) {
    item = new TQXReportItemArrowBegin(&element, this);
  } else if (kind == skRelationPoint2) {
    item = new TQXReportItemArrowEnd(&element, this);
  } else if (kind == skArrow) {
    item = new TQXReportItemArrow(nullptr);
  } else {
    auto* label = new TQxschemeLabel(&element);
    label->Text()->SetText(element.Text());
    if (kind == skSchemeRef) {
      label->Text()->Font()->SetColor(kSchemeRefFontColor);
      label->Text()->Font()->SetStyle({fsUnderline});
      label->Text()->SetTextStyle({tsVertAlignCenter, tsHorizAlignLeft});
    } else {
      label->Text()->Font()->SetColor(0);
      label->Text()->Font()->SetStyle({});
      label->Text()->SetTextStyle({});
    }
    item = label;
  }
  // Every bounds change goes through ItemBoundsChanged so that arrows follow their points.
  item->OnBoundsChanging = [this](TQXReportItem* changed, TRect& rect) { ItemBoundsChanged(changed, rect); };
  item->SetFrameStyle(IsSchemePointKind(kind) ? fsDot : fsSolid);
  item->SetFrameWidth(kind == skRect || kind == skSchemeRef ? 0 : 1);
  item->SetFrameColor(kSchemeFrameColor);
  item->SetFrameSides(kAllSides);
  const TQXSchemeEntity* entity = element.Entity();
  const int32_t w = static_cast<int32_t>(std::lround(entity->DefaultWidth()));
  const int32_t h = static_cast<int32_t>(std::lround(entity->DefaultHeight()));
  if (IsSchemePointKind(kind)) {
    item->SetBoundsRect({20, 20, 20 + w, 20 + h});
  } else {
    // Boxes open at the click point with the entity's default size. A click at (120.4, 80.6) and a
    // size of 200 by 100 give {120,81,320,181}. Relation points ignore the click and start at a
    // fixed offset of 20 in their parent.
    const TQxschPoint3 click = Params() != nullptr ? Params()->ClickPoint : ClickPoint;
    const int32_t x = static_cast<int32_t>(std::lround(click.X));
    const int32_t y = static_cast<int32_t>(std::lround(click.Y));
    item->SetBoundsRect({x, y, x + w, y + h});
  }
  TObject* parent_item = element.Parent() == nullptr ? nullptr : element.Parent()->ReportItem();
  item->Properties()->SetParent(parent_item != nullptr ? parent_item : page_);
  element.SetReportItem(item);
  return item;
}

// Visits an element before its children, which are numbered from 1. The visitor must not add or
// remove children, since the loop goes on by index.
void TQxschemeC2dEditor::ForEachElement(TQXSchemeElementCustom& element,
                                        const std::function<void(TQXSchemeElementCustom&)>& visit) {
  visit(element);
  for (int32_t i = 1; i <= element.ChildCount(); ++i) ForEachElement(*element.GetChild(i), visit);
}

void TQxschemeC2dEditor::ConnectArrows() {
  ForEachElement(*Root(), [](TQXSchemeElementCustom& element) {
    if (auto* begin = dynamic_cast<TQXReportItemArrowBegin*>(element.ReportItem())) begin->EnsureArrow();
  });
}

// The root gets its item first, so that the others find the page as their parent and ShowPlaced
// passes over the root. Stored states are loaded last, once there are items to receive them.
void TQxschemeC2dEditor::Rebuild() {
  RootReplacing();
  SelectionChanged();
  Manager()->ClearReportItems(*Root(), true);
  CreateItem(*Root());
  Manager()->CollectPlaced(*Root(), true, Params()->Placed);
  ShowPlaced();
  LoadItemStates();
}

// Ids that are no longer found and elements that already have an item are skipped, so duplicates
// in the list do no harm. Arrows are connected after the loop, when both points of a new relation
// have their items.
void TQxschemeC2dEditor::ShowPlaced() {
  TQxschActionParams* params = Params();
  for (int32_t i = 1; i <= params->Placed.Count(); ++i) {
    TQXSchemeElementCustom* element = Root()->FindById(params->Placed.Id(i));
    if (element != nullptr && element->ReportItem() == nullptr) CreateItem(*element);
  }
  params->ClearPlaced();
  ConnectArrows();
}

// Arrows are left out because their bounds follow from the points.
void TQxschemeC2dEditor::SaveItemStates() {
  ForEachElement(*Root(), [this](TQXSchemeElementCustom& element) {
    auto* item = dynamic_cast<TQXReportItem*>(element.ReportItem());
    if (item == nullptr || dynamic_cast<TQXReportItemArrow*>(item) != nullptr) return;
    TObjMaker record(ObjNew(0), true);
    item->Save(record);
    PObj packed = ObjCopy(record.Obj());
    element.SetBlob(packed);
  });
}

void TQxschemeC2dEditor::LoadItemStates() {
  ForEachElement(*Root(), [this](TQXSchemeElementCustom& element) {
    auto* item = dynamic_cast<TQXReportItem*>(element.ReportItem());
    if (item == nullptr || element.Blob() == nullptr || CellDataSize(element.Blob()) == 0) return;
    // The blob's bytes come from a file: checked as an object blob before anything reads them.
    TCellHolder bytes(CellCreate(kDefaultObjKind, CellData(element.Blob()), CellDataSize(element.Blob())));
    try {
      ObjValidate(bytes.get());
    } catch (const EQXException&) {
      return;  // a damaged state leaves the item as it was made
    }
    TObjMaker record(bytes.release(), true);
    item->Load(record);
    // The stored state may carry an older caption; the element's text is the one that counts, so
    // it is set after loading.
    if (auto* label = dynamic_cast<TQxschemeLabel*>(item)) label->Text()->SetText(element.Text());
  });
  // A separate pass, because an arrow needs the final rectangles of both points. Within the first
  // pass the partner might still be at its initial place.
  ForEachElement(*Root(), [](TQXSchemeElementCustom& element) {
    if (auto* point = dynamic_cast<TQXReportItemPoint*>(element.ReportItem())) point->PositionChanged();
  });
}

// A nil action does nothing. States are saved and the selection refreshed before the action runs,
// so that a save writes the current layout and the action sees the current ids.
void TQxschemeC2dEditor::ExecuteAction(TQxschAction* action) {
  if (action == nullptr) return;
  SaveItemStates();
  SelectionChanged();
  action->Execute(*Params());
  if (Params()->Reload) {
    Rebuild();
  } else {
    ShowPlaced();
  }
  // The history grows only when the root's name differs from the last entry. After A, B a further
  // action on B adds nothing, while going back to A appends A a second time.
  if (Navigation().Count() == 0 || Navigation().Name(Navigation().Count()) != Root()->Text())
    Navigation().Add(Root()->Text());
  FillSchemeCombo();
}

// Prepares the click point and the entries; showing the menu is left to the caller. The click
// point must be set before an entry runs, as CreateItem places new boxes by it.
void TQxschemeC2dEditor::MenuPopup(TPoint client_point) {
  TPoint at = page_->ClientToPage(client_point);
  // With a selection the point is made relative to the first selected item, matching boxes that
  // are placed inside that item.
  if (page_->GetSelectedCount() > 0) at = TQXReportItem::PageToItem(page_->GetSelected(0), at);
  ClickPoint = {static_cast<float>(at.X), static_cast<float>(at.Y), 0};
  RefreshActions();
  menu_->Items()->Clear();
  for (TQxschAction* action : Actions()) {
    if (action->Name == kSaveActionName || action->Name == kSaveAsActionName || action->Name == kOpenActionName)
      continue;
    auto* entry = new TQXC2dEditorAction(menu_);
    entry->SetCaption(action->Caption);
    entry->SetHint(action->Caption);
    entry->SetImageName("list::::view");
    entry->SchemeAction = action;
    // The entry keeps the plain action pointer until it is executed, and the registry owns the
    // action, so the registry must not be cleared while the menu can still be used.
    entry->OnExecute = [this, action](TObject*) { ExecuteAction(action); };
    TQXMenuItem::CreateForAction(menu_, entry);
  }
  TQXMenuItem::CreateForAction(menu_, Selection().Count() == 0 ? page_props_action_ : visual_props_action_);
}

// Goes through the whole subtree: moving a class box also moves the points inside it and in its
// nested boxes, although their own bounds stay the same.
void TQxschemeC2dEditor::PositionPoints(TQXReportItem* item) {
  if (auto* point = dynamic_cast<TQXReportItemPoint*>(item)) point->PositionChanged();
  const TRepItemList* children = item->Children();
  if (children == nullptr) return;
  for (TQXReportItem* child : children->Items()) PositionPoints(child);
}

// The new rectangle is applied first, because PositionPoints computes the arrows from the items'
// current page rectangles.
void TQxschemeC2dEditor::ItemBoundsChanged(TQXReportItem* item, TRect& rect) {
  item->SetBoundsRect(rect);
  PositionPoints(item);
}

// An index outside the table, such as -1 for no choice, leaves the zoom as it is. Percentages
// become factors: 75 gives 0.75.
void TQxschemeC2dEditor::ZoomChange() {
  const int32_t index = zoom_combo_->GetItemIndex();
  if (page_ == nullptr || index < 0 || index >= static_cast<int32_t>(std::size(kZoomItems))) return;
  page_->SetZoom(kZoomItems[index].Value / 100.0);
}

// The flag keeps SchemeComboChange from opening a scheme while the list is being refilled. History
// entries count from 1 and combo items from 0, so current entry 3 selects item 2; a current entry
// of 0 selects nothing.
void TQxschemeC2dEditor::FillSchemeCombo() {
  filling_combo_ = true;
  scheme_combo_->Clear();
  for (int32_t i = 1; i <= Navigation().Count(); ++i) scheme_combo_->AddItem(Navigation().Name(i), "", i);
  if (Navigation().Current() > 0) scheme_combo_->SetItemIndex(Navigation().Current() - 1);
  filling_combo_ = false;
}

// Runs only for exactly one selected element, and only the first default action in the list.
void TQxschemeC2dEditor::DefaultActionExecute() {
  SelectionChanged();
  if (Selection().Count() != 1) return;
  RefreshActions();
  for (TQxschAction* action : Actions()) {
    if (action->IsDefaultAction()) {
      ExecuteAction(action);
      return;
    }
  }
}

void TQxschemeC2dEditor::NewSchemeExecute() {
  Root()->SetText("Новая схема");
  // The items must leave the page before ClearChildren, or they would point at elements that are
  // gone.
  RootReplacing();
  Root()->ClearChildren();
  Rebuild();
}

void TQxschemeC2dEditor::OpenExecute() {
  RefreshActions();
  ExecuteAction(FindActionNamed(kOpenActionName));
  LoadItemStates();
}

void TQxschemeC2dEditor::SaveExecute() {
  RefreshActions();
  SaveItemStates();
  ExecuteAction(FindActionNamed(kSaveActionName));
}

void TQxschemeC2dEditor::SaveAsExecute() {
  RefreshActions();
  SaveItemStates();
  ExecuteAction(FindActionNamed(kSaveAsActionName));
}

void TQxschemeC2dEditor::SchemeComboChange() {
  if (filling_combo_) return;
  const std::string text = scheme_combo_->GetText();
  if (text.empty() || text == Root()->Text()) return;
  OpenScheme(text);
  Rebuild();
  FillSchemeCombo();
}

}  // namespace qx

namespace qx {

// The adapter page is declared before the dialog and therefore destroyed after it, so the panel's
// pointer to it stays valid throughout. The layout scope ends before the dialog is given its
// parent and run.
void TQxschemeC2dEditor::PagePropsExecute() {
  TReportPage page(nullptr);
  page.BindPageControl(page_);
  std::unique_ptr<TQXPropHostDialog> dialog;
  TReportPagePropPanel* panel = nullptr;
  {
    TLayoutScope scope;
    dialog.reset(new TQXPropHostDialog(nullptr));
    panel = new TReportPagePropPanel(dialog.get());
  }
  panel->SetPage(&page);
  dialog->SetPropPanel(panel);
  dialog->SetParent(host_panel_->Parent() != nullptr ? host_panel_->Parent() : host_panel_);
  if (page_props_action_->Target() != nullptr) dialog->SetTarget(page_props_action_->Target());
  DialogRunner(*dialog);
  page_->ClientPanel()->Invalidate();
}

// Without selected items there is nothing to edit and no editor is made. The editor is destroyed
// when this method returns, so the runner has to finish the editing before it returns.
void TQxschemeC2dEditor::VisualPropsExecute() {
  std::vector<TObject*> items;
  for (int32_t i = 0; i < page_->GetSelectedCount(); ++i) items.push_back(page_->GetSelected(i));
  if (items.empty()) return;
  std::unique_ptr<TQXVisualEditor> editor;
  {
    TLayoutScope scope;
    editor = std::make_unique<TQXVisualEditor>(nullptr);
  }
  editor->SetParent(host_panel_->Parent() != nullptr ? host_panel_->Parent() : host_panel_);
  editor->SetTarget(items.front());
  VisualEditRunner(*editor, items);
  page_->ClientPanel()->Invalidate();
}

}  // namespace qx
