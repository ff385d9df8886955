/*
 * Fills a tree with a Gantt chart beside it from data sources and keeps the chart's current date
 * in step with a data part. An item holds band definitions; GroupCreated clones their parts for
 * each group of rows, and NodeFilled points those clones at a row and copies dates, label and look
 * into the node's chart elements. Changed dates request a recalculation of the chart's range,
 * which is deferred and merged. The current date travels both ways, and the chart's change handler
 * is switched off for writes from the data side so that the two do not answer each other.
 * Definitions are saved as named values, and parts are bound once an entity and its session exist.
 */
#include "views/gantt/gantt_tree.h"

#include <algorithm>
#include <cmath>

#include "controls/images/qx_image.h"
#include "controls/widgets/popup_menu.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/data_part.h"
#include "foundation/cells/cells.h"
#include "foundation/components/class_list.h"
#include "foundation/components/component_saver.h"
#include "foundation/registry/app_config.h"
#include "model/atoms/atoms_time.h"
#include "platform/datetime.h"
#include "platform/format.h"
#include "platform/scope_close.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/core/app_signals.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/scenario/scenario_entity.h"

namespace qx {

namespace {

// These names are the keys of the stored values, so renaming one makes data saved under the old
// name unreadable. The three band names also serve as suffixes in PartKey.
const char kBandsValue[] = "Bands";
const char kCurrentDPValue[] = "CurrentDP";
const char kScaleValue[] = "Scale";
const char kStartDPValue[] = "StartDP";
const char kEndDPValue[] = "EndDP";
const char kLabelDPValue[] = "LabelDP";

// A second, in days: starts and ends moved by less do not count as changed.
constexpr double kOneSecond = 1.0 / 86400.0;

// The result owns the part, and it stays null unless the callback fills it; callers take null as
// no part stored.
std::unique_ptr<TCustomDataPart> ReadPart(TObjMaker& maker, const char* name) {
  std::unique_ptr<TCustomDataPart> part;
  WithBlobValue(maker, name, [&part](TObjMaker& view) { part = LoadDataPartBlob(view); });
  return part;
}

// A value source reads at a row of its source's page, ready for use.
void PrepareRowPart(TCustomDataPart& part, TClDataSource* source, TClientSession* session) {
  // Source, session and row mode are set before Initialize and Activate, which are to find the
  // part fully set up. A set Session also marks the part as bound for BindPart.
  part.SetDataSource(source);
  part.Session = session;
  part.SetListMode(true);
  part.SetCurrentRow(false);
  part.Loading = false;
  part.Initialize();
  part.Activate();
}

// The value source of a group at a row that is not the current one; nil when the group has none.
TCustomDataPart* GroupPartAt(TDSListGroup* group, const std::string& key, int32_t row) {
  // Looked up with find, because operator[] would add an empty entry for a missing key. The result
  // is borrowed from the group and shared by its rows: SetRow re-aims it, so its value must be
  // used before the next row is asked for.
  auto it = group->Values().find(key);
  auto* part = it != group->Values().end() ? dynamic_cast<TCustomDataPart*>(it->second.get()) : nullptr;
  if (part == nullptr) return nullptr;
  part->SetCurrentRow(false);
  part->SetRow(row);
  return part;
}

}  // namespace

// The date or date-time of a value, with 0 standing for no date: a missing or null atom and an
// atom of another class all give 0.
TDateTime DateOfValue(const TAtomVal* value) {
  const TAtomValue* atom = value != nullptr ? value->Atom() : nullptr;
  if (atom == nullptr || atom->IsNull()) return 0;
  if (const auto* date = dynamic_cast<const TAtomDate*>(atom)) return date->AsDateTime();
  if (const auto* event = dynamic_cast<const TAtomEvent*>(atom)) return event->AsDateTime();
  return 0;
}

void NormalizeBandDates(TDateTime& start, TDateTime& end, bool add_one_day) {
  // The day is added before the check below. An end stored as 5 March 0:00 becomes 6 March 0:00,
  // so the bar covers the whole of 5 March.
  if (add_one_day) end = end + 1.0;
  static const TDateTime year_two = EncodeDate(2, 1, 1);
  // One date before 1.1.0002 clears both, so no band is left with half a range. The value 0 is
  // 30.12.1899, which lies after this limit.
  if (start < year_two || end < year_two) {
    start = 0;
    end = 0;
  }
}

// --- TGanttBand ---

TGanttBand::TGanttBand() : label_opts_(std::make_unique<TQXTextContainer>()) {
  // The label's own font: a copy taken from a container that shows it.
  TFont font;
  font.SetName("Tahoma");
  TQXTextContainer with_font;
  // The font and its container are locals that end with the constructor; the label options keep
  // what Assign took over.
  with_font.SetFont(&font);
  label_opts_->Assign(&with_font);
}

TGanttBand::~TGanttBand() = default;

void TGanttBand::SetPart(std::unique_ptr<TCustomDataPart>& slot, std::unique_ptr<TCustomDataPart> part) {
  // The slot already owns this object, so the argument lets go of it; otherwise it would be
  // deleted twice, once by the argument and once by the slot.
  if (part.get() == slot.get()) {
    part.release();
    return;
  }
  // The previous part is destroyed here, so pointers obtained earlier from StartPart, EndPart or
  // LabelPart no longer hold.
  slot = std::move(part);
  BindPart(slot.get());
}

void TGanttBand::SetStartPart(std::unique_ptr<TCustomDataPart> part) { SetPart(start_part_, std::move(part)); }
void TGanttBand::SetEndPart(std::unique_ptr<TCustomDataPart> part) { SetPart(end_part_, std::move(part)); }
void TGanttBand::SetLabelPart(std::unique_ptr<TCustomDataPart> part) { SetPart(label_part_, std::move(part)); }

void TGanttBand::BindPart(TCustomDataPart* part) {
  // Binding waits until the band sits in an item that has an entity. A part set earlier is left as
  // it is and bound later by EntityChanged; a Session already set means the work is done, so
  // repeated calls are harmless.
  if (part == nullptr || Item == nullptr || Item->Entity() == nullptr || part->Session != nullptr) return;
  PrepareRowPart(*part, Item->Source(), Item->Entity()->GetSession());
}

void TGanttBand::AssignBand(const TGanttBand& source) {
  // Item is copied before the parts because setting a part binds it through Item. A caller that
  // puts the copy into another item has to set Item again, as AssignItem does. Index is not
  // copied.
  Item = source.Item;
  // The parts are cloned, since each band owns its parts and sets their row and source itself.
  SetStartPart(TCustomDataPart::CloneDataPart(source.start_part_.get()));
  SetEndPart(TCustomDataPart::CloneDataPart(source.end_part_.get()));
  SetLabelPart(TCustomDataPart::CloneDataPart(source.label_part_.get()));
  Color = source.Color;
  Name = source.Name;
  TopPercent = source.TopPercent;
  BottomPercent = source.BottomPercent;
  AddOneDay = source.AddOneDay;
  label_opts_->Assign(source.label_opts_.get());
  ShowLabel = source.ShowLabel;
  ShowBand = source.ShowBand;
  LabelTemplate = source.LabelTemplate;
  LabelPlace = source.LabelPlace;
}

void TGanttBand::SaveTo(TObjMaker& maker) const {
  const auto put = [&maker](const char* name, PCell cell) { TComponentSaver::WriteNamedValue(maker, name, cell); };
  // release() gives up the holder's ownership, so the cell passes to WriteNamedValue.
  if (start_part_ != nullptr) put(kStartDPValue, SaveDataPartBlob(*start_part_).release());
  if (end_part_ != nullptr) put(kEndDPValue, SaveDataPartBlob(*end_part_).release());
  if (label_part_ != nullptr) put(kLabelDPValue, SaveDataPartBlob(*label_part_).release());
  put("Color", IntCell(static_cast<int32_t>(Color)));
  put("Name", StrCell(Name));
  // From here on, values are written only when they differ from a default. LoadFrom leaves a field
  // alone if its name is absent, so the defaults tested here must equal those a new band starts
  // with.
  if (!AutoVertRange()) put("VertRange", SizeCell(TopPercent, BottomPercent));
  if (AddOneDay) put("AddOneDay", BoolCell(true));
  // A null cell from the options means there is nothing to store, and the name is left out.
  if (PCell opts = label_opts_->SaveToCell()) put("LabelOpts", opts);
  if (!ShowLabel) put("ShowLabel", BoolCell(false));
  if (!ShowBand) put("ShowBand", BoolCell(false));
  if (!LabelTemplate.empty()) put("LabelTemplate", StrCell(LabelTemplate));
  if (LabelPlace != 1) put("LabelPlace", IntCell(LabelPlace));
}

void TGanttBand::LoadFrom(TObjMaker& maker) {
  const auto get = [&maker](const char* name) { return TComponentSaver::ReadNamedValue(maker, name); };
  // All three read before any is bound: an unknown class frees what was read.
  std::unique_ptr<TCustomDataPart> start = ReadPart(maker, kStartDPValue);
  std::unique_ptr<TCustomDataPart> end = ReadPart(maker, kEndDPValue);
  std::unique_ptr<TCustomDataPart> label = ReadPart(maker, kLabelDPValue);
  // The parts are set even if null, so loading into a band that had parts removes those the data
  // does not hold.
  SetStartPart(std::move(start));
  SetEndPart(std::move(end));
  SetLabelPart(std::move(label));
  // For each value below, an absent name keeps the field's present content, which in a new band is
  // its default.
  if (PCell cell = get("Color")) Color = static_cast<TColor>(CellToInt(cell));
  if (PCell cell = get("Name")) Name = CellToStr(cell);
  if (PCell cell = get("VertRange")) CellToSize(cell, TopPercent, BottomPercent);
  if (PCell cell = get("AddOneDay")) AddOneDay = CellToBool(cell, false);
  if (PCell cell = get("LabelOpts")) label_opts_->LoadFromCell(cell);
  if (PCell cell = get("ShowLabel")) ShowLabel = CellToBool(cell, true);
  if (PCell cell = get("ShowBand")) ShowBand = CellToBool(cell, true);
  if (PCell cell = get("LabelTemplate")) LabelTemplate = CellToStr(cell);
  if (PCell cell = get("LabelPlace")) LabelPlace = static_cast<uint8_t>(CellToInt(cell));
}

// --- TDPTreeItemGantt ---

TDPTreeItemGantt::~TDPTreeItemGantt() { bands_.clear(); }

TGanttBand* TDPTreeItemGantt::AddBand(std::unique_ptr<TGanttBand> band) {
  // Index is the count before the band is added, so the first gets 0. It is the key of the band's
  // clones in a group and of its element in a node.
  band->Index = BandCount();
  band->Item = this;
  bands_.push_back(std::move(band));
  // The pointer stays good when the vector grows, since only the owning pointers move; it ends
  // with RemoveBand or when the bands are cleared.
  return bands_.back().get();
}

void TDPTreeItemGantt::RemoveBand(TGanttBand* band) {
  // Found by address, as callers hold plain pointers. Erasing the entry deletes the band; a band
  // of another item is ignored.
  auto it = std::find_if(bands_.begin(), bands_.end(), [band](const auto& b) { return b.get() == band; });
  if (it != bands_.end()) bands_.erase(it);
}

void TDPTreeItemGantt::MoveBand(TGanttBand* band, int32_t delta) {
  auto it = std::find_if(bands_.begin(), bands_.end(), [band](const auto& b) { return b.get() == band; });
  if (it == bands_.end()) return;
  const int64_t index = it - bands_.begin();
  // Computed in 64 bits so that a large delta cannot overflow. A target outside the list leaves
  // the order unchanged.
  const int64_t other = index + delta;
  if (other < 0 || other >= static_cast<int64_t>(bands_.size())) return;
  // The two bands change places and those between stay: delta 2 on the first of three gives third,
  // second, first. Index travels with each band.
  std::swap(bands_[static_cast<size_t>(index)], bands_[static_cast<size_t>(other)]);
}

// Band 0 and "StartDP" give "0StartDP". GroupCreated stores under this key and NodeFilled looks it
// up, so both must build it here.
std::string TDPTreeItemGantt::PartKey(int32_t index, const char* kind) { return std::to_string(index) + kind; }

void TDPTreeItemGantt::SaveTo(TObjMaker& maker) {
  TDPTreeItemDSListCustom::SaveTo(maker);
  TObjMaker bands = TObjMaker::CreateNew();
  for (size_t i = 0; i < bands_.size(); ++i) {
    // Entries count from 1, as LoadFrom reads them. The level object closes the entry at the end
    // of each pass, so the next band starts beside it, not inside it.
    TMakerLevel band(bands, static_cast<int32_t>(i + 1));
    bands_[i]->SaveTo(bands);
  }
  TComponentSaver::WriteNamedValue(maker, kBandsValue, bands.ExtractObj(true));
}

void TDPTreeItemGantt::LoadFrom(TObjMaker& maker) {
  TDPTreeItemDSListCustom::LoadFrom(maker);
  // Cleared first, so that loading replaces the bands instead of adding to them.
  bands_.clear();
  WithBlobValue(maker, kBandsValue, [this](TObjMaker& view) {
    for (int32_t i = 1; i <= view.Count(0); ++i) {
      TMakerLevel entry(view, i);
      auto band = std::make_unique<TGanttBand>();
      // The band has no Item yet, so BindPart returns at once and the parts stay unbound.
      // EntityChanged binds them when the item belongs to an entity.
      band->LoadFrom(view);
      AddBand(std::move(band));
    }
  });
}

void TDPTreeItemGantt::EntityChanged() {
  TDPTreeItemDSListCustom::EntityChanged();
  if (Entity() == nullptr) return;
  // BindPart skips null and already bound parts, so this may run for each change of entity.
  for (const auto& band : bands_)
    for (TCustomDataPart* part : {band->StartPart(), band->EndPart(), band->LabelPart()}) band->BindPart(part);
}

void TDPTreeItemGantt::AssignItem(const TDPTreeItemCustom& source) {
  TDPTreeItemDSListCustom::AssignItem(source);
  const auto* gantt = dynamic_cast<const TDPTreeItemGantt*>(&source);
  // From an item of another class only the base's settings are taken, and the bands here stay.
  if (gantt == nullptr) return;
  bands_.clear();
  for (const auto& band : gantt->bands_) {
    auto copy = std::make_unique<TGanttBand>();
    TGanttBand* added = AddBand(std::move(copy));
    added->AssignBand(*band);
    // AssignBand has just overwritten Item with the source's item, so it is pointed back here.
    added->Item = this;
  }
}

// NodeFilled casts its node to this class and does nothing for another, so the two must stay in
// step.
TQXCustomTreeItem* TDPTreeItemGantt::CreateNode(TObject* parent) { return new TQXGanttTreeItem(parent, "", ""); }

void TDPTreeItemGantt::SourceChanged() {
  TDPTreeItemDSListCustom::SourceChanged();
  // A part that has no source yet is passed over here; it receives one when it is bound.
  for (const auto& band : bands_)
    for (TCustomDataPart* part : {band->StartPart(), band->EndPart()})
      if (part != nullptr && part->DataSource() != nullptr) part->SetDataSource(Source());
}

void TDPTreeItemGantt::GroupCreated(TDSListGroup* group) {
  TDPTreeCustom* entity = Entity();
  TClientSession* session = entity != nullptr ? entity->GetSession() : nullptr;
  for (const auto& band : bands_) {
    const std::pair<TCustomDataPart*, const char*> parts[] = {
        {band->StartPart(), kStartDPValue}, {band->EndPart(), kEndDPValue}, {band->LabelPart(), kLabelDPValue}};
    for (const auto& [part, kind] : parts) {
      if (part == nullptr) continue;
      // Each group gets clones of its own, because a clone is bound to the group's source and
      // moved from row to row. The band's own parts stay untouched as the pattern.
      std::unique_ptr<TCustomDataPart> copy = TCustomDataPart::CloneDataPart(part);
      PrepareRowPart(*copy, group->Source(), session);
      // A clone already stored under the key is replaced, and the group owns the new one.
      group->Values()[PartKey(band->Index, kind)] = std::move(copy);
    }
  }
}

// Brings a node's chart elements up to date with one row. It needs a Gantt node whose owned object
// is a record belonging to a group, since the prepared clones live in that group.
void TDPTreeItemGantt::NodeFilled(TQXCustomTreeItem* node, int32_t row) {
  auto* gantt_node = dynamic_cast<TQXGanttTreeItem*>(node);
  auto* record = node != nullptr ? dynamic_cast<TDSListItemRec*>(node->OwnedObject()) : nullptr;
  TDSListGroup* group = record != nullptr ? record->Group() : nullptr;
  if (gantt_node == nullptr || group == nullptr) return;
  bool changed = false;
  for (const auto& band : bands_) {
    // A band lacking either date part gets no element in the node.
    if (band->StartPart() == nullptr || band->EndPart() == nullptr) continue;
    auto* elem = dynamic_cast<TQXGanttBand*>(gantt_node->GetElem(band->Index));
    // An element is created at the first fill and reused afterwards, so filling the same node
    // again updates its bars instead of adding more.
    if (elem == nullptr) {
      elem = new TQXGanttBand();
      gantt_node->PutElem(band->Index, elem);
    }
    TCustomDataPart* start_part = GroupPartAt(group, PartKey(band->Index, kStartDPValue), row);
    TCustomDataPart* end_part = GroupPartAt(group, PartKey(band->Index, kEndDPValue), row);
    // The old dates are read before they are overwritten, for the comparison at the end of the
    // loop.
    const TDateTime old_start = elem->StartDate();
    const TDateTime old_end = elem->EndDate();
    TDateTime start = start_part != nullptr ? DateOfValue(start_part->GetValue()) : 0;
    TDateTime end = end_part != nullptr ? DateOfValue(end_part->GetValue()) : 0;
    // Normalised before storing, so the comparison below also works on the dates the chart really
    // gets.
    NormalizeBandDates(start, end, band->AddOneDay);
    elem->SetStartDate(start);
    elem->SetEndDate(end);
    elem->SetColor(band->Color);
    elem->SetVertBounds(band->TopPercent, band->BottomPercent);
    TQXTextContainer* label = elem->Label();
    label->BeginUpdate();
    // The label's own font, a copy of the options' (a first copy takes the whole options, text
    // included: the text is set after it).
    if (band->LabelOpts().Font() != nullptr) {
      // Without a font of its own the label takes the options whole; later fills copy just the
      // font into the existing one, which leaves the text alone.
      if (label->Font() == nullptr) {
        label->Assign(&band->LabelOpts());
      } else {
        label->Font()->Assign(band->LabelOpts().Font());
      }
    }
    // The three alignment and ellipsis styles are added for the node's label; the band's own
    // options are not changed.
    label->SetTextStyle(band->LabelOpts().TextStyle() + TTextStyle{tsVertAlignCenter, tsHorizAlignCenter, tsEllipsis});
    if (TCustomDataPart* label_part = GroupPartAt(group, PartKey(band->Index, kLabelDPValue), row)) {
      std::string text;
      // The result is dropped. The call comes before GetText, which then supplies the text for the
      // row GroupPartAt has set.
      label_part->GetValue();
      label_part->GetText(text);
      label->SetText(text);
    }
    label->EndUpdate(true);
    elem->SetShowLabel(band->ShowLabel);
    elem->SetShowBar(band->ShowBand);
    elem->SetLabelPos(band->LabelPlace);
    // A move of either date by a second or more counts, so rounding noise in the dates does not
    // cause a new range calculation.
    if (std::fabs(static_cast<double>(start - old_start)) >= kOneSecond ||
        std::fabs(static_cast<double>(end - old_end)) >= kOneSecond)
      changed = true;
  }
  // Asked for once after all bands, and RequestDateRange merges the requests of many nodes.
  if (changed)
    if (auto* tree = dynamic_cast<TDPGanttTree*>(Entity())) tree->RequestDateRange();
}

// --- TDPGanttTree ---

TDPGanttTree::TDPGanttTree(TComponent* owner) : TDPTreeCustom(owner) {
  // Presets run from minutes (0) to half-years (9), so -1 goes to finer cells and +1 to coarser
  // ones.
  zoom_in_ = TQXAction::CreateWithShortCut(this, "Увеличить масштаб", "view:::::tree_plus", 0, [this](TObject*) { Zoom(-1); });
  zoom_out_ = TQXAction::CreateWithShortCut(this, "Уменьшить масштаб", "view:::::tree_minus", 0, [this](TObject*) { Zoom(1); });
  // popup_x_ is read when the action runs, so it uses the position HandlePopup stored for the
  // latest menu.
  set_date_ = TQXAction::CreateWithShortCut(this, "Установить текущую дату", "types\\date", 0, [this](TObject*) { SetDateAt(popup_x_); });
  chart_menu_ = new TQXPopupMenu(this);
  auto column = std::make_unique<TDPTreeColumn>();
  column->Text().SetText("Колонка 1");
  column->Text().SetModifyFlags(kTextModifyText);
  column->Width = 100;
  Columns().Add(std::move(column));
  SetColumnsVisible(true);
  SetColumnsHeight(40);
  SetShowGrayRows(true);
  SetSelectLine(true);
  // Without a chart this just records the preset; VisualCreated applies it later.
  SetScale(tsDays);
  SetOptions(Options() | OptUserSettings);
}

TDPGanttTree::~TDPGanttTree() {
  Destroying();
  // A range update may still be queued with a pointer to this tree; revoking it keeps the call
  // from reaching a destroyed object.
  if (AppSignals() != nullptr) AppSignals()->Revoke(this);
  ReleaseNodes();
  // The handler captures this, and the part is destroyed only after this body, so it is detached
  // before the tree comes apart.
  if (current_part_ != nullptr) current_part_->OnValueChanged = nullptr;
}

void TDPGanttTree::SetScale(int value) {
  if (value == scale_) return;
  // The value is kept even if ApplyScale can do nothing yet, so a later call picks it up.
  scale_ = value;
  ApplyScale();
}

void TDPGanttTree::ApplyScale() {
  if (IsLoading() || Chart() == nullptr) return;
  Chart()->SetScalePreset(scale_);
}

void TDPGanttTree::BindCurrentDatePart() {
  // As for the band parts, a set Session means the part is bound already. Unlike those, this part
  // is not switched to list mode or away from the current row.
  if (current_part_ == nullptr || current_part_->Session != nullptr) return;
  current_part_->SetDataSource(dynamic_cast<TClDataSource*>(DataSource()));
  current_part_->Session = GetSession();
  current_part_->Loading = false;
  current_part_->Initialize();
  current_part_->Activate();
}

void TDPGanttTree::SetCurrentDatePart(std::unique_ptr<TCustomDataPart> part) {
  // Passing the part already held must not delete it, so the argument gives up its claim.
  if (part.get() == current_part_.get()) {
    part.release();
    return;
  }
  if (current_part_ != nullptr) current_part_->OnValueChanged = nullptr;
  current_part_ = std::move(part);
  if (current_part_ == nullptr) return;
  // Bound before the handler is attached, so changes the part reports while it starts up do not
  // reach the chart through HandleCurDatePartChanged.
  BindCurrentDatePart();
  current_part_->OnValueChanged = [this] { HandleCurDatePartChanged(); };
}

void TDPGanttTree::RequestDateRange() {
  // While an update is pending further requests are absorbed: filling a hundred nodes leads to one
  // recalculation, not a hundred.
  if (range_pending_) return;
  range_pending_ = true;
  if (AppSignals() != nullptr)
    AppSignals()->PostCallOnce(DeferredMethod<&TDPGanttTree::UpdateDateRange>(this));
  else
    UpdateDateRange();
}

void TDPGanttTree::UpdateDateRange() {
  // Cleared before the chart is tested, so a call made without a chart does not block later
  // requests.
  range_pending_ = false;
  TQXGanttPanel* chart = Chart();
  if (chart == nullptr) return;
  TDateTime earliest = 0, latest = 0;
  chart->GetBandsDateRange(earliest, latest);
  chart->SetStartDate(earliest);
  chart->SetEndDate(latest);
}

void TDPGanttTree::Zoom(int delta) {
  TQXGanttPanel* chart = Chart();
  if (chart == nullptr) return;
  // Clamped to the presets, so zooming in at tsMinutes or out at tsHalfYear stays there. The
  // chart's preset changes, not scale_, so the Scale property keeps its value.
  const int preset = std::clamp(chart->ScalePreset() + delta, static_cast<int>(tsMinutes), static_cast<int>(tsHalfYear));
  // The left date is taken under the old scale. The new one must be prepared before scrolling,
  // because the same date then lies at another pixel.
  const TDateTime left = chart->GetViewStartDate();
  chart->SetScalePreset(preset);
  chart->PrepareScales();
  chart->ScrollToDate(left);
}

void TDPGanttTree::SetChartDateQuietly(TDateTime date) {
  TQXGanttPanel* chart = Chart();
  if (chart == nullptr) return;
  // Takes the handler off and puts it back when the scope ends. Otherwise setting the date could
  // run HandleCurDateChanged and write the value straight back to the data part.
  TValueScope<decltype(chart->OnCurDateChanged)> handler(chart->OnCurDateChanged, nullptr);
  chart->SetCurrentDate(date);
}

void TDPGanttTree::SetDateAt(int32_t x) {
  // The handler stays on here, unlike in SetChartDateQuietly: this is a user's choice and is meant
  // to reach the data part.
  if (Chart() != nullptr) Chart()->SetCurrentDate(Chart()->GetDateAtX(x));
}

void TDPGanttTree::HandleCurDatePartChanged() {
  if (current_part_ == nullptr || Chart() == nullptr) return;
  SetChartDateQuietly(DateOfValue(current_part_->GetValue()));
  // The line can be dragged only if the part accepts an edit, so a date that could not be stored
  // is not moved.
  Chart()->AllowCurDateDrag = current_part_->IsEditable();
}

// The way from the chart to the data: the new date becomes an atom of the part's class, replaces
// the part's value and is then shown as that class keeps it.
void TDPGanttTree::HandleCurDateChanged() {
  TQXGanttPanel* chart = Chart();
  if (chart == nullptr || current_part_ == nullptr || current_part_->ValueClass == nullptr) return;
  std::unique_ptr<TAtomValue> atom = current_part_->ValueClass->Create();
  atom->SetText(DateTimeToStr(chart->CurrentDate()));
  // Read back before the atom is moved away below. The text shows what the class kept of the date,
  // which may be less than was set.
  const std::string text = atom->GetText();
  current_part_->ReplaceValue(std::make_unique<TAtomVal>(std::move(atom)));
  // The date moved on the chart is a whole edit: it is applied at once, else the source holds the
  // task being edited as its current object whatever row is chosen next.
  if (TClDataSource* source = current_part_->DataSource(); source != nullptr && source->IsModifying())
    source->EndModify(true, false);
  TDateTime snapped = 0;
  // The chart is moved to the stored date, quietly so that no second edit follows. Text that does
  // not parse leaves the chart as it is.
  if (TryStrToDateTime(text, snapped)) SetChartDateQuietly(snapped);
}

void TDPGanttTree::HandlePopup(int32_t x) {
  popup_x_ = x;
  std::string text;
  if (current_part_ != nullptr && current_part_->ValueClass != nullptr && Chart() != nullptr) {
    // The date passes through the same kind of atom as in HandleCurDateChanged, so the caption
    // shows the date in the form that would be stored. Without a part or its class the caption
    // ends after the colon.
    std::unique_ptr<TAtomValue> atom = current_part_->ValueClass->Create();
    atom->SetText(DateTimeToStr(Chart()->GetDateAtX(x)));
    text = atom->GetText();
  }
  set_date_->SetCaption(Format("Установить текущую дату: %s", text));
}

void TDPGanttTree::CreateVisual() {
  TDPTreeCustom::CreateVisual();
  ctrl_ = new TQXGanttTreeCtrl(this);
  ctrl_->SetVisible(false);
  ctrl_->SetOption(poSizeEditor, true);
  ctrl_->SetOption(poDesignSelect, true);
  // The starting size is for a newly placed component; one being loaded is not given it.
  if (!IsLoading()) ctrl_->SetBounds(0, 0, 150, 100);
  ctrl_->SetParent(GetParentContainer());
  ctrl_->Panel()->OnCurDateChanged = [this](TObject*) { HandleCurDateChanged(); };
  ctrl_->Panel()->OnMouseUp = [this](TObject*, TMouseButton button, TShiftState, int x, int y) {
    if (button != mbRight || ctrl_ == nullptr || !InRunMode()) return;
    // Runs before the menu opens, so that the caption and the stored position belong to this
    // click.
    HandlePopup(x);
    const TPoint at = ctrl_->Panel()->ClientToScreen({x, y});
    chart_menu_->Popup(at.X, at.Y);
  };
  // The menu is created once in the constructor and outlives the control, so a second CreateVisual
  // would double its items without this.
  chart_menu_->Items()->Clear();
  TQXMenuItem::CreateForAction(chart_menu_, set_date_);
  TQXMenuItem::CreateSeparator(chart_menu_);
  TQXMenuItem::CreateForAction(chart_menu_, zoom_in_);
  TQXMenuItem::CreateForAction(chart_menu_, zoom_out_);
  SetTreeControl(ctrl_->Tree());
  SetVisual(ctrl_);
  // A new tree starts with an empty attribute part; while loading, the part comes from
  // LoadFromMaker.
  if (!IsLoading()) SetCurrentDatePart(std::make_unique<TDPAttr>(nullptr));
}

void TDPGanttTree::DestroyVisual() {
  // The pointer is kept aside so that ctrl_ is already null while the control is being deleted.
  // Nodes are released and the tree control detached before that, as both still refer to it.
  TQXGanttTreeCtrl* ctrl = ctrl_;
  ReleaseNodes();
  SetTreeControl(nullptr);
  TDPTreeCustom::DestroyVisual();
  ctrl_ = nullptr;
  delete ctrl;
}

void TDPGanttTree::Notification(TComponent* component, TComponentOperation operation) {
  TDPTreeCustom::Notification(component, operation);
  // If the control is removed from elsewhere, the pointer is dropped so that it does not dangle.
  if (operation == opRemove && component != nullptr && component == ctrl_) ctrl_ = nullptr;
}

void TDPGanttTree::VisualCreated() {
  TDPTreeCustom::VisualCreated();
  // The part and the preset may have been set before there was a chart, so both are brought in
  // now.
  BindCurrentDatePart();
  ApplyScale();
}

void TDPGanttTree::AfterLoad() {
  ApplyScale();
  TDPTreeCustom::AfterLoad();
  if (current_part_ != nullptr) {
    current_part_->Loading = false;
    // Does nothing for a part bound earlier, so Loading is cleared and Initialize called here as
    // well.
    BindCurrentDatePart();
    current_part_->Initialize();
  }
}

void TDPGanttTree::DataSourceChanged(TCustomDataSource* old_source) {
  TDPTreeCustom::DataSourceChanged(old_source);
  // A source of another class becomes null through the cast, which leaves the part without a
  // source.
  if (current_part_ != nullptr) current_part_->SetDataSource(dynamic_cast<TClDataSource*>(DataSource()));
}

void TDPGanttTree::LoadFromMaker(TObjMaker& maker) {
  TDPTreeCustom::LoadFromMaker(maker);
  // If no part was stored, the present one stays.
  if (std::unique_ptr<TCustomDataPart> part = ReadPart(maker, kCurrentDPValue)) SetCurrentDatePart(std::move(part));
}

void TDPGanttTree::SaveToMaker(TObjMaker& maker) {
  TDPTreeCustom::SaveToMaker(maker);
  if (current_part_ != nullptr) TComponentSaver::WriteNamedValue(maker, kCurrentDPValue, SaveDataPartBlob(*current_part_).release());
}

void TDPGanttTree::LoadUserSettings(TObject* store) {
  TDPTreeCustom::LoadUserSettings(store);
  auto* config = dynamic_cast<TConfigStore*>(store);
  if (config == nullptr || Chart() == nullptr) return;
  // Goes to the chart and not to scale_, so a user's saved zoom does not alter the Scale property
  // of the form.
  if (PCell cell = config->ReadValue(kScaleValue)) Chart()->SetScalePreset(CellToInt(cell));
}

void TDPGanttTree::SaveUserSettings(TObject* store) {
  TDPTreeCustom::SaveUserSettings(store);
  auto* config = dynamic_cast<TConfigStore*>(store);
  if (config == nullptr || Chart() == nullptr) return;
  // Saves the chart's preset, which includes what Zoom has changed.
  config->WriteValue(kScaleValue, IntCell(Chart()->ScalePreset()));
}

void TDPGanttTree::ModeChanged() {
  TDPTreeCustom::ModeChanged();
  if (current_part_ != nullptr) current_part_->UpdateView();
}

TQXImage* TDPGanttTree::GetIcon() {
  // Created at the first request. If no image can be made, Icon stays null and the next call tries
  // again.
  if (Icon() == nullptr) SetIcon(CreateImageOrNil("tree"));
  return Icon();
}

void TDPGanttTree::ApplyVisualOptions() {
  TDPTreeCustom::ApplyVisualOptions();
  if (IsLoading() || Chart() == nullptr) return;
  // The chart's header takes the height of the tree's column header, so that rows on both sides
  // start at the same level.
  Chart()->SetHeaderHeight(ColumnsHeight());
  Chart()->SetStriped(ShowGrayRows());
}

void TDPGanttTree::DeclareProperties(TPropertyDeclarer<TDPGanttTree>& d) {
  d.Enumeration("Scale", &TDPGanttTree::Scale, &TDPGanttTree::SetScale,
                {"tsMinutes", "tsHoursPrec", "tsHours", "tsDays", "tsDays2", "tsDays7", "tsMonthsQuart", "tsMonthsHalf",
                 "tsQuartYear", "tsHalfYear"});
}

void GanttTreeInitialize() {
  // The class list is the process's: a start-up run again (a test's second session) finds it there.
  if (GlobalClassList()->LookupClass("TDPTreeItemGantt", nullptr) == nullptr) RegisterTreeItemClass<TDPTreeItemGantt>();
  EntityClasses()->RegisterClasses({TDPGanttTree::StaticClass()});
}

}  // namespace qx
