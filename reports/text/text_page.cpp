/*
 * Prints a text page from its tree of entities and keeps that tree in shape while it is edited.
 * Printing starts in GenerateTextReportPage and descends through PrintTextChildren and the PrintTo
 * of the children, all writing into one context. In design, a dropped item reaches TRepElemMover,
 * which reorders entity and item, while changes among the page's children lead through a deferred
 * call to NormalizeLines. Entities, movers and controls know each other by plain pointers, so
 * teardown has to unhook callbacks before a control goes. During loading arranging is held back,
 * and AfterLoad catches up.
 */
#include "reports/text/text_page.h"

#include "platform/codepage.h"
#include "reports/controls/report_item.h"
#include "reports/graphic/report_generation.h"
#include "reports/text/print_context.h"
#include "reports/text/text_controls.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/core/app_signals.h"
#include "runtime/core/class_registries.h"

namespace qx {

namespace {

constexpr int32_t kOffScreen = -10000;

bool GoingAway(const TComponent* component) { return component->ComponentState().Contains(csDestroying); }

}  // namespace

// The cast goes sideways from the entity to an unrelated interface, so it needs the run-time type.
// An element that throws ends the loop, and the children after it are not printed.
void PrintTextChildren(TCustomScenarioEntity& entity, TRTPrintContextCustom& context) {
  for (int i = 0; i < entity.GetChildCount(); ++i)
    if (auto* element = dynamic_cast<IRepTextElement*>(entity.GetChild(i))) element->PrintTo(context);
}

// --- TRepTextPage ---

TRepTextPage::TRepTextPage(TComponent* owner) : TScenarioEntity(owner) { SetState(State() | StFormShown | StForm); }

TRepTextPage::~TRepTextPage() {
  // First, so that children leaving from here on find the page marked as going away and
  // ScheduleNormalize posts nothing after the Revoke.
  Destroying();
  if (AppSignals() != nullptr) AppSignals()->Revoke(this);
  // The page control goes with the components, after this entity: its last selection reports
  // find nobody.
  if (page_ != nullptr) page_->OnSelectionChange = nullptr;
}

void TRepTextPage::CreateVisual() {
  TScenarioEntity::CreateVisual();
  page_ = new TRepTextPageCtl(this);
  page_->SetBounds(kOffScreen, kOffScreen, page_->Width(), page_->Height());
  // Set before the parent, so whatever the parenting triggers already sees the right state.
  page_->ArrangeSuppressed = IsLoading();
  page_->SetParent(GetParentContainer());
  page_->OnSelectionChange = [this](TQXReportPageCustom*, TQXReportItem* item, bool added) { ItemSelected(item, added); };
  SetVisual(page_);
  // A page placed by hand gets its empty line here; a loading page waits for AfterLoad, when its
  // stored children are there to be counted.
  if (!IsLoading()) NormalizeLines();
}

void TRepTextPage::DestroyVisual() {
  TRepTextPageCtl* page = page_;
  // Cleared before the base call, so that code reached from there, such as StateChanged, finds no
  // control; the local pointer keeps it for the delete.
  page_ = nullptr;
  TScenarioEntity::DestroyVisual();
  if (page != nullptr) page->OnSelectionChange = nullptr;
  delete page;
}

void TRepTextPage::AfterLoad() {
  TScenarioEntity::AfterLoad();
  if (page_ != nullptr) page_->ArrangeSuppressed = false;
  // Before ArrangeAll, so that a line added here is part of the layout.
  NormalizeLines();
  if (page_ != nullptr) page_->ArrangeAll();
}

void TRepTextPage::StateChanged(uint8_t changed) {
  TScenarioEntity::StateChanged(changed);
  if ((changed & StLoading) != 0 && page_ != nullptr) page_->ArrangeSuppressed = IsLoading();
}

void TRepTextPage::ChildrenChanged(TCustomScenarioEntity* child, intptr_t reason) {
  if (child != nullptr && reason == kChildAdded) {
    GetConnections()->Connect(&child->ChangeSignal(), SignalMethod<&TRepTextPage::ChildEntityChanged>(this));
  } else if (child != nullptr && reason == kChildRemoved) {
    GetConnections()->Disconnect(&child->ChangeSignal());
  }
  // The connections above are made even while loading, because those children must be heard
  // afterwards. normalizing_ keeps the lines that NormalizeLines itself adds or frees from
  // scheduling another pass.
  if (IsLoading() || normalizing_) return;
  ScheduleNormalize();
  TScenarioEntity::ChildrenChanged(child, reason);
}

void TRepTextPage::ChildEntityChanged(TObject*, intptr_t) {
  if (!IsLoading()) ScheduleNormalize();
}

void TRepTextPage::ScheduleNormalize() {
  if (GoingAway(this)) return;
  // Deferred because the change may arrive from within a child's own signal, and the pass may free
  // that very child. Several changes in a row end in one run.
  const TDeferredCall call = DeferredMethod<&TRepTextPage::NormalizeLines>(this);
  if (TClientApplication* app = ClientApplication()) {
    app->PostCallOnce(call);
  } else if (AppSignals() != nullptr) {
    AppSignals()->PostCallOnce(call);
  }
}

void TRepTextPage::NormalizeLines() {
  if (GoingAway(this)) return;
  normalizing_ = true;
  // Resets the flag on each way out, the early returns and an exception from placing or freeing
  // included.
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{normalizing_};
  // Counts childless children from the end up to the first filled one. With child counts 2, 0, 0,
  // 0 it finds three and frees the last two; with 2, 1 it finds none and places a line; with 0, 2,
  // 0 it finds one and leaves the empty line at the top alone.
  int empty = 0;
  for (int i = GetChildCount() - 1; i >= 0 && GetChild(i)->GetChildCount() == 0; --i) ++empty;
  if (empty == 1) return;
  if (empty > 1) {
    for (; empty > 1; --empty) FreeEntity(GetChild(GetChildCount() - 1));
    return;
  }
  PlaceChildEntity(TRepTextLine::StaticClass(), this);
}

void TRepTextPage::ItemSelected(TQXReportItem* item, bool added) { SelectItemEntity(GetSession(), item, added); }

// --- TRepTextLine ---

TRepTextLineCtl* TRepTextLine::LineControl() const { return dynamic_cast<TRepTextLineCtl*>(Item()); }

void TRepTextLine::SetLineFeed(bool value) {
  if (value == line_feed_) return;
  line_feed_ = value;
  // While loading the value is only stored; AfterLoad shows it on the button.
  if (!IsLoading() && LineControl() != nullptr) LineControl()->ShowLineFeed(line_feed_);
}

void TRepTextLine::PrintTo(TRTPrintContextCustom& context) {
  PrintTextChildren(*this, context);
  if (line_feed_) context.Print("\r\n");
}

void TRepTextLine::CreateVisual() {
  TReportItem::CreateVisual();
  auto* control = new TRepTextLineCtl();
  control->ArrangeSuppressed = IsLoading();
  control->Button()->Properties()->OnClick = [this](TObject*, const TClickInfo&) { ToggleLineFeed(); };
  AttachItem(control);
  mover_ = new TRepElemMover(this, control, true);
  if (!IsLoading()) {
    control->ShowLineFeed(line_feed_);
    control->Relayout();
  }
}

TRepTextLine::~TRepTextLine() {
  Destroying();
  ReleaseMover();
}

// Has to run before the base frees the line control, since the mover's destructor writes to its
// item unless Forget was called. A second call, from the destructor after DestroyVisual, finds
// null and does nothing.
void TRepTextLine::ReleaseMover() {
  // A line control its parent freed first is gone: nothing to unhook.
  if (mover_ != nullptr && mover_->Control() != Item()) mover_->Forget();
  delete mover_;
  mover_ = nullptr;
}

void TRepTextLine::DestroyVisual() {
  ReleaseMover();
  TReportItem::DestroyVisual();
}

void TRepTextLine::AfterLoad() {
  TReportItem::AfterLoad();
  TRepTextLineCtl* control = LineControl();
  if (control == nullptr) return;
  control->ArrangeSuppressed = false;
  control->ShowLineFeed(line_feed_);
  control->Relayout();
}

void TRepTextLine::DeclareProperties(TPropertyDeclarer<TRepTextLine>& d) {
  d.Boolean("LineFeed", &TRepTextLine::LineFeed, &TRepTextLine::SetLineFeed, true);
}

// --- TRepTextLineElement ---

void TRepTextLineElement::VisualAssigned() {
  TScenarioEntity::VisualAssigned();
  auto* item = dynamic_cast<TQXReportItem*>(GetVisual());
  if (item == nullptr) return;
  // The old mover goes before the new one is made. In the other order its destructor would clear
  // the hook just set when the item is the same.
  ReleaseMover(false);
  mover_ = new TRepElemMover(this, item, false);
}

void TRepTextLineElement::ReleaseMover(bool control_gone) {
  if (mover_ == nullptr) return;
  if (control_gone) mover_->Forget();
  delete mover_;
  mover_ = nullptr;
}

// --- TRepTextLabel ---

TRepTextLabel::~TRepTextLabel() {
  Destroying();
  ReleaseControl();
}

// The text lives only in the control: without one the label reads as empty, ignores SetText and
// prints nothing.
std::string TRepTextLabel::Text() const { return control_ != nullptr ? control_->Text()->Text() : std::string(); }

void TRepTextLabel::SetText(const std::string& text) {
  if (control_ == nullptr) return;
  TQXTextContainer* container = control_->Text();
  container->SetText(text);
  container->SetModifyFlags(static_cast<uint8_t>(container->ModifyFlags() | kTextModifyText));
}

void TRepTextLabel::PrintTo(TRTPrintContextCustom& context) {
  if (control_ != nullptr) context.Print(Utf8ToCp1251(control_->Text()->Text()));
}

void TRepTextLabel::CreateVisual() {
  TRepTextLineElement::CreateVisual();
  control_ = new TRepTextElemCtl();
  // The callback serves a control that goes before the label: the pointer is dropped and the mover
  // is told not to touch the item.
  AttachReportVisual(*this, control_, [this] {
    control_ = nullptr;
    ReleaseMover(true);
  });
  if (!IsLoading()) SetText("Метка");
}

void TRepTextLabel::ReleaseControl() {
  // A null control means that it is already gone or was never made, so the mover must forget its
  // item instead of unhooking it.
  TRepTextElemCtl* control = control_;
  control_ = nullptr;
  ReleaseMover(control == nullptr);
  ReleaseReportVisual(*this, control);
}

void TRepTextLabel::DestroyVisual() {
  TRepTextLineElement::DestroyVisual();
  ReleaseControl();
}

void TRepTextLabel::AfterLoad() {
  TRepTextLineElement::AfterLoad();
  if (control_ != nullptr) control_->TextChanged();
}

// --- TRepElemMover ---

TRepElemMover::TRepElemMover(TScenarioEntity* entity, TQXReportItem* control, bool vertical)
    : TComponent(entity), entity_(entity), control_(control), vertical_(vertical) {
  control_->OnBoundsChanging = [this](TQXReportItem* item, TRect& rect) {
    ItemMoved(rect);
    // The layout decides where the item goes.
    rect = item->BoundsRect();
  };
}

TRepElemMover::~TRepElemMover() {
  if (control_ != nullptr) control_->OnBoundsChanging = nullptr;
}

void TRepElemMover::ItemMoved(const TRect& rect) {
  if (control_ == nullptr) return;
  if (TClientSession* session = entity_->GetSession()) session->MarkChange(entity_, "Перестановка");
  bool vertical = vertical_;
  if (entity_->Parent() != nullptr)
    if (auto* container = dynamic_cast<TRepTextContainerCtlCustom*>(entity_->Parent()->GetVisual()))
      vertical = container->IsVertical();
  const TPoint centre{(rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2};
  TRepItemList* siblings = control_->GetSiblings();
  if (siblings == nullptr) return;
  // An edge exactly on the centre counts as passed. In a row with right edges 50, 120 and 200, a
  // drop from 90 to 150 has its centre at 120: the first two are skipped and the item takes index
  // 2.
  for (int32_t i = 0; i < siblings->Count(); ++i) {
    TQXReportItem* item = (*siblings)[i];
    const TRect& bounds = item->BoundsRect();
    if (vertical ? bounds.Bottom <= centre.Y : bounds.Right <= centre.X) continue;
    // Items and entities are numbered separately, and an item without an entity has a place only
    // among the items. So the item takes i, while the entity takes the child index of the target.
    TCustomScenarioEntity* target = TCustomScenarioEntity::FindEntityByComponent(item);
    if (target == nullptr) continue;
    control_->SetIndex(i);
    entity_->SetChildIndex(target->GetChildIndex());
    control_->RequestParentArrange();
    return;
  }
}

// --- generation ---

bool GenerateTextReportPage(TRepTextPage& page) {
  TRTPrintContext context;
  PrintTextChildren(page, context);
  return context.Finish();
}

void RepTextPageInitialize() {
  for (TClass cls : {TRepTextPage::StaticClass(), TRepTextLine::StaticClass(), TRepTextLabel::StaticClass()}) {
    // The lookup lets the initialization run again without registering a class twice.
    if (EntityClasses()->LookupClass(cls->ClassName(), nullptr) == nullptr) EntityClasses()->RegisterClass(cls);
  }
  // The answer says whether the entity was a text page, not how the printing went.
  SetTextReportPageHook([](TCustomScenarioEntity& entity) {
    auto* page = dynamic_cast<TRepTextPage*>(&entity);
    if (page == nullptr) return false;
    GenerateTextReportPage(*page);
    return true;
  });
}

void RepTextPageFinalize() { SetTextReportPageHook(nullptr); }

}  // namespace qx
