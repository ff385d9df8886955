/*
 * Builds the page a server data source sends to its client, and moves the cursor and the window
 * between pages. The move methods change the current object, the cursor row and a scroll map;
 * BuildPage then picks the objects, from the list or through the master links, reads the rows that
 * are not kept, sets flags and rights and writes the page. The records of the last page (object,
 * stamp, place) are the start for the next move and the source of kept rows. Two flag sets travel
 * along: whether rows lie beyond the page, and whether that has been established.
 */
#include "runtime/datasource/srv_page_builder.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <optional>

#include "engine/data/data_engine.h"
#include "engine/functionals/func_services.h"
#include "engine/functionals/outgoing_base.h"
#include "foundation/cells/errors.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/persist/attr_paths.h"
#include "model/declared/declaration.h"
#include "model/om/om_data_reader.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "model/session/transaction_engine.h"
#include "model/values/list_values.h"
#include "model/values/values.h"
#include "runtime/dataread/ref_choice.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/datasource/srv_helpers.h"
#include "storage/obj_service.h"

namespace qx {

using namespace srv_detail;

TSrvPageBuilder::TSrvPageBuilder(TSrvDataSource& source) : source_(source) {}

TSrvPageBuilder::~TSrvPageBuilder() = default;

TDSSelection& TSrvPageBuilder::Selection() {
  if (selection_ == nullptr) selection_ = std::make_unique<TDSSelection>();
  return *selection_;
}

// Assumes rows on both sides but marks neither as established, so a filtered window looks for them
// again. CentredWindow also needs the assumed kNavBefore to fill a short page from before its
// first row.
void TSrvPageBuilder::CentreOnCurrent() {
  page_flags_ |= kNavBefore | kNavAfter;
  page_flags_known_ &= static_cast<uint8_t>(~(kNavBefore | kNavAfter));
  cursor_moved_ = true;
}

// Replaces the selection with a page of exactly one row and drops the old records, so no row or
// place of an earlier page can be reused.
void TSrvPageBuilder::StartReport() {
  selection_ = std::make_unique<TDSSelection>();
  selection_->RowCount = 1;
  selection_->CurrentRow = 0;
  selection_->TotalCount = 1;
  selection_->AbsIndex = 0;
  selection_->SetRowEntryCount(1);
  page_objects_.clear();
}

// --- the window ---

struct TSrvPageBuilder::TWindow {
  // Rows and places run in parallel: whatever is pushed to one is pushed at the same end of the
  // other.
  std::deque<std::unique_ptr<TOMDObjAddr>> rows;
  std::deque<int32_t> places;  // each row's position in the list (-1: not known)
  // How many rows are still to be found; OfferRow counts it down for accepted elements only.
  int32_t wanted = 0;
};

// Places are positions in the list as it was when the page was read, so they count only while the
// list still has the same version. A negative Count stands for no version at all.
bool TSrvPageBuilder::PlacesHold() const {
  return places_version_.Count >= 0 && source_.ListVersion() == places_version_;
}

int32_t TSrvPageBuilder::RecordPlace(const TSelectionRecord& record) const {
  // The object's key decides its place: an object written since its row was read may have
  // another key than its entry, which the search by key would not find.
  if (record.Place < 0 || record.Stamp == 0 || !PlacesHold()) return -1;
  // An equal stamp shows that the object has not been written since its row was read; otherwise -1
  // sends the caller to a search without a place.
  return source_.ObjectStamp(ObjectOf(record.Object.get())) == record.Stamp ? record.Place : -1;
}

// Looks from the cursor row on and wraps round: with 5 rows and the cursor on 3 the order is 3, 4,
// 0, 1, 2. If an object stands in two rows, the one nearest after the cursor decides.
int32_t TSrvPageBuilder::PlaceOf(const TOMDObjAddr& object) const {
  if (page_objects_.empty()) return -1;
  const size_t rows = page_objects_.size();
  const size_t cursor =
      selection_ != nullptr ? static_cast<size_t>(std::clamp(selection_->CurrentRow, 0, static_cast<int32_t>(rows) - 1)) : 0;
  for (size_t i = 0; i < rows; ++i) {
    const TSelectionRecord& record = page_objects_[(cursor + i) % rows];
    if (record.Place >= 0 && SameAddr(record.Object.get(), &object)) return RecordPlace(record);
  }
  return -1;
}

// Takes the element the list stands on into the window if it passes the filters. The caller must
// have checked that the list is in range. Rows read backwards go to the front, so the window keeps
// the order of the view.
void TSrvPageBuilder::OfferRow(TWindow& window, int32_t dir, bool filters) {
  if (!source_.AcceptsElement(filters)) return;
  std::unique_ptr<TOMDObjAddr> row = AddrCopy(*source_.ElementAddr());
  const int32_t place = source_.list_->Position();
  if (dir < 0) {
    window.rows.push_front(std::move(row));
    window.places.push_front(place);
  } else {
    window.rows.push_back(std::move(row));
    window.places.push_back(place);
  }
  --window.wanted;
}

// Records that the list ended on this side: no rows there, and no need to look again.
void TSrvPageBuilder::MarkEnd(int32_t side) {
  page_flags_ &= static_cast<uint8_t>(~side);
  page_flags_known_ |= static_cast<uint8_t>(side);
}

// Finds out whether a filtered list has another acceptable row beyond the page. It starts from the
// list's present position, which must be the outermost row on that side, and leaves the list
// elsewhere, so callers save or restore the position. Without filters ListPageObjects works the
// flags out from counts instead.
void TSrvPageBuilder::DetermineMore(TWindow&, int32_t side, bool filters) {
  if (!filters || (page_flags_known_ & side) != 0) return;
  const int32_t dir = side == kNavBefore ? -1 : 1;
  bool found = false;
  while (!found && source_.StepList(dir) && source_.InRange()) found = source_.AcceptsElement(true);
  if (found) {
    page_flags_ |= static_cast<uint8_t>(side);
  } else {
    page_flags_ &= static_cast<uint8_t>(~side);
  }
  page_flags_known_ |= static_cast<uint8_t>(side);
}

// Reads a page around the current object: back for the rows above the cursor, then the current
// object and on, then further back if the list ended early. With 10 rows and the cursor on 4,
// finding 4 rows back and only 2 from the current object on leaves 4 wanted; these come from
// before the first row, and the cursor ends on 8.
void TSrvPageBuilder::CentredWindow(TWindow& window, bool filters) {
  TDSSelection& page = Selection();
  const int32_t cursor = std::max(page.CurrentRow, 0);
  const int32_t size = page.RowCount;
  const int32_t saved = source_.list_->Position();
  // Back from the current object.
  window.wanted = cursor;
  while (window.wanted > 0) {
    if (!source_.StepList(-1) || !source_.InRange()) {
      MarkEnd(kNavBefore);
      break;
    }
    OfferRow(window, -1, filters);
  }
  // Kept because DetermineMore may walk further back; the last part of the page must go on from
  // the first row read.
  const int32_t remembered = source_.list_->Position();
  DetermineMore(window, kNavBefore, filters);
  source_.list_->SetPosition(saved);
  // Rows actually found above the current object: a cursor of 4 with 1 row still wanted gives 3.
  // The rest of the page size is then asked for from the current object on.
  int32_t before = cursor - window.wanted;
  // The current object and on.
  window.wanted = size - before;
  bool more = source_.InRange();
  while (more && window.wanted > 0) {
    OfferRow(window, 1, filters);
    // Stepping only while rows are wanted leaves the list on the last row read, which is where
    // DetermineMore has to start.
    if (window.wanted > 0) more = source_.StepList(1) && source_.InRange();
  }
  if (!more) MarkEnd(kNavAfter);
  DetermineMore(window, kNavAfter, filters);
  // The rest of the page from before the first row.
  if (window.wanted > 0 && (page_flags_ & kNavBefore) != 0) {
    source_.list_->SetPosition(remembered);
    while (window.wanted > 0) {
      if (!source_.StepList(-1) || !source_.InRange()) {
        MarkEnd(kNavBefore);
        break;
      }
      const int32_t had = window.wanted;
      OfferRow(window, -1, filters);
      // Only an accepted row pushes the current object down; an element the filters reject leaves
      // the cursor row alone.
      if (window.wanted < had) ++before;
    }
    DetermineMore(window, kNavBefore, filters);
  }
  page.RowCount = static_cast<int32_t>(window.rows.size());
  // The current object itself may have been rejected or out of range, so the cursor is held inside
  // the rows found; an empty page gives 0.
  page.CurrentRow = std::max(std::min(before, page.RowCount - 1), 0);
}

// Makes the new page from the rows the scroll map keeps and reads only the rows that scroll in.
// Returns false when no old row can be kept, and the caller then reads a centred window.
bool TSrvPageBuilder::ScrollWindow(TWindow& window, bool filters) {
  TDSSelection& page = Selection();
  TDSScrollMap& map = *page.ScrollMap();
  for (int32_t r = 0; r < map.Count(); ++r) {
    const int32_t old = map.MapRow(r);
    // The map may point to no old row, or past the records of the last page; such rows are left
    // out.
    if (old < 0 || old >= static_cast<int32_t>(page_objects_.size())) continue;
    TSelectionRecord& record = page_objects_[static_cast<size_t>(old)];
    if (record.Object == nullptr) continue;
    // The place must be taken before the object is moved out on the next line, because RecordPlace
    // reads the object's stamp through the record.
    window.places.push_back(RecordPlace(record));
    window.rows.push_back(std::move(record.Object));
  }
  if (window.rows.empty()) return false;
  const int32_t shift = map.Delta;
  // A positive shift brings in rows before the first kept one, a negative shift rows after the
  // last. MoveBy and ScrollBy fill the map with the same sign.
  const int32_t dir = shift > 0 ? -1 : 1;
  if (shift != 0) {
    // The list is put on the outermost kept row of the side being read, with its place as a hint
    // that may be -1.
    source_.Locate(dir < 0 ? window.rows.front().get() : window.rows.back().get(),
                   dir < 0 ? window.places.front() : window.places.back());
    window.wanted = std::abs(shift);
    while (window.wanted > 0) {
      if (!source_.StepList(dir) || !source_.InRange()) {
        MarkEnd(dir < 0 ? kNavBefore : kNavAfter);
        break;
      }
      OfferRow(window, dir, filters);
    }
    DetermineMore(window, dir < 0 ? kNavBefore : kNavAfter, filters);
    const int32_t other = dir < 0 ? kNavAfter : kNavBefore;
    // The opposite side is searched only when it is assumed to have rows and that is not yet
    // established, which saves a second walk through a filtered list.
    if (filters && (page_flags_known_ & other) == 0 && (page_flags_ & other) != 0) {
      source_.Locate(dir < 0 ? window.rows.back().get() : window.rows.front().get(),
                     dir < 0 ? window.places.back() : window.places.front());
      DetermineMore(window, other, filters);
    }
  } else if (filters) {
    source_.Locate(window.rows.front().get(), window.places.front());
    DetermineMore(window, kNavBefore, filters);
    source_.Locate(window.rows.back().get(), window.places.back());
    DetermineMore(window, kNavAfter, filters);
  }
  page.RowCount = static_cast<int32_t>(window.rows.size());
  page.CurrentRow = std::max(std::min(page.CurrentRow, page.RowCount - 1), 0);
  return true;
}

// Gives the objects of a list page in the order of the view and sets the counts and the edge flags
// on the way. The matching places go to window_places_, from which FillRows copies them into the
// records.
std::vector<std::unique_ptr<TOMDObjAddr>> TSrvPageBuilder::ListPageObjects() {
  std::vector<std::unique_ptr<TOMDObjAddr>> result;
  TDSSelection& page = Selection();
  TOpenListBlock list(source_, true);
  {
    const bool filters = source_.FiltersActive();
    // Without filters both sides count as open while the window is read, so that CentredWindow may
    // fill up from before the first row; the exact flags follow below.
    if (!filters) page_flags_ |= kNavBefore | kNavAfter;
    if (source_.list_ == nullptr || source_.list_->Count() == 0) {
      page.CurrentRow = page.RowCount = page.TotalCount = page.AbsIndex = 0;
      page_flags_ = 0;
    } else {
      const int32_t count = source_.list_->Count();
      page.TotalCount = count;
      // The index is counted in the order of the view: position 3 of 10 is index 3 forwards and 6
      // backwards. It has to be taken before the window is read, as that moves the list.
      page.AbsIndex = source_.direction_ < 0 ? count - source_.list_->Position() - 1 : source_.list_->Position();
      TWindow window;
      if (page.ScrollMap() == nullptr || !ScrollWindow(window, filters)) CentredWindow(window, filters);
      if (!filters) {
        page_flags_ = static_cast<uint8_t>(page_flags_ & ~(kNavBefore | kNavAfter));
        if (page.AbsIndex != 0) page_flags_ |= kNavBefore;
        // AbsIndex less CurrentRow is the index of the first row. With 5 rows, index 12, cursor
        // row 2 and 15 in total, the page ends at 15 and nothing follows.
        if (page.RowCount + page.AbsIndex - page.CurrentRow < page.TotalCount) page_flags_ |= kNavAfter;
      }
      for (auto& row : window.rows) result.push_back(std::move(row));
      window_places_.assign(window.places.begin(), window.places.end());
    }
    // Stored together with the places, so that PlacesHold can later tell whether they still fit
    // the list.
    places_version_ = source_.ListVersion();
  }
  return result;
}

// Walks up from the given master and refuses if a source above it is making a new object. The
// given master's own mode is not tested here. A master that does not depend on modification ends
// the walk with consent.
bool TSrvPageBuilder::MasterPermits(TCustomDataSource* master, std::vector<TCustomDataSource*>& seen) {
  if (master == nullptr || !master->DependModify()) return true;
  // A source met before is not walked again: this stops cycles of links, and a refusal found there
  // would already have ended the whole walk.
  if (std::find(seen.begin(), seen.end(), master) != seen.end()) return true;
  seen.push_back(master);
  for (int i = 0; i < master->MasterLinks().Count(); ++i) {
    TCustomDataSource* up = master->MasterLinks().Link(i)->Master();
    if (up == nullptr) continue;
    auto* server = dynamic_cast<TSrvDataSource*>(up);
    if (server != nullptr && server->ModifyMode() == dmtNew) return false;
    if (!MasterPermits(up, seen)) return false;
  }
  return true;
}

// Gives one object or none for a source that is not a list. While a modification is open, or when
// the source keeps its object, the links are not asked and the current object stays. Otherwise the
// links come first and the current object is the fallback.
std::vector<std::unique_ptr<TOMDObjAddr>> TSrvPageBuilder::SingleObject(bool flag) {
  std::unique_ptr<TOMDObjAddr> found;
  const TOMDObjAddr* current = source_.CurrentObject();
  if (!flag || source_.modification_.SingleKeepsCurrent() || source_.ModifyMode() != dmtNone) {
    if (IsValidAddr(current)) found = current->Clone();
  } else {
    found = SingleObjectByLinks();
    if (found == nullptr && IsValidAddr(current)) found = current->Clone();
  }
  std::vector<std::unique_ptr<TOMDObjAddr>> result;
  if (found != nullptr) {
    found->TypeID = OMGlobal()->ObjectTypeID(*found->HeldDataAddr());
    result.push_back(std::move(found));
  }
  return result;
}

// Finds the object a single source should show. A source of a superclass gets the super object;
// for others the links are tried in order and the first that yields an object wins.
std::unique_ptr<TOMDObjAddr> TSrvPageBuilder::SingleObjectByLinks() {
  std::unique_ptr<TOMDObjAddr> found;
  TType* own = IsValidAddr(source_.ClassAddr()) ? TypeByIDOrNil(source_.ClassAddr()->IDT) : nullptr;
  if (own != nullptr && own->IsSuperclass()) {
    found = TOMDObjAddr::CreateWithDataAddr(FuncServices().SuperObjectAddr());
  } else {
    for (int i = 0; i < source_.MasterLinks().Count() && found == nullptr; ++i) {
      TDSLink* link = source_.MasterLinks().Link(i);
      const auto* key = dynamic_cast<const TOMDObjAddr*>(link->GetMasterKey());
      if (!IsValidAddr(key)) continue;
      const TOMAttrAddr* ref = link->MasterRefAddr();
      // A link between sources of the same class without a reference shows the master's own
      // object, provided its type is the source's class or derived from it.
      if (link->IsSameClassLink() && !IsValidAddr(ref)) {
        TType* type = OMGlobal()->TypeOfObject(*key->HeldDataAddr()) != nullptr
                          ? OMGlobal()->TypeOfObject(*key->HeldDataAddr())->Decl
                          : nullptr;
        if (type != nullptr && own != nullptr && type->ISA(own)) found = key->Clone();
        continue;
      }
      TAttr* decl = DeclOf(ref);
      std::vector<TCustomDataSource*> seen;
      // The target must be a single value, and no source above the master may be in the middle of
      // making an object. The seen list is new for each link, so one link's walk does not shorten
      // another's.
      if (decl == nullptr || decl->IsMulti() || !MasterPermits(link->Master(), seen)) continue;
      if ((decl->Physic & 8) == 0) {
        // An embedded structure: the nested point of the master.
        std::unique_ptr<TAtomDataAddr> nested = CloneDataAddr(key->HeldDataAddr());
        std::unique_ptr<TAtomPath> steps = OMAddrToAtomPath(*ref);
        // The steps of the path are numbered from 1. Added to a copy of the master's address, they
        // name a point inside the same object.
        for (int32_t s = 1; s <= steps->StepCount(); ++s) nested->AddStep(steps->Step(s));
        found = TOMDObjAddr::CreateWithDataAddr(std::move(nested));
      } else {
        std::unique_ptr<TStructVal> master_value = TStructVal::CreateFor(*key->HeldDataAddr());
        std::unique_ptr<TCustomVal> value = ReadPathValue(*master_value, *OMAddrToAtomPath(*ref), 0, nullptr, nullptr);
        const auto* target = dynamic_cast<const TAtomDataAddr*>(ValAtom(value.get()));
        // An empty reference yields nothing, and the next link gets its turn.
        if (target == nullptr || target->ObjectID() == 0) continue;
        TOMType* type = OMGlobal()->TypeOfObject(*target);
        if (type != nullptr && own != nullptr && type->Decl->ISA(own)) found = AddrCopy(*target);
      }
    }
  }
  return found;
}

// Runs the body with the read block and the list open. The list block is made second and so closes
// first, still inside the read block. ScrollBy passes true because it reads the list's position
// straight away; MoveToEnd sets the position itself and passes false.
void TSrvPageBuilder::InListRead(bool position, const std::function<void()>& body) {
  TReadBlock read = source_.ReadBlock();
  TOpenListBlock list(source_, position);
  body();
}

// Moves up to wide_n elements from start and gives the last accepted one; the sign is the
// direction. stepped is a count without sign, so the caller adds the direction. If nothing was
// accepted the result is a copy of a valid start, else null.
std::unique_ptr<TOMDObjAddr> TSrvPageBuilder::StepFrom(const TOMDObjAddr* start, int64_t wide_n, int32_t& stepped) {
  stepped = 0;
  if (source_.list_ == nullptr) return nullptr;
  source_.Locate(start, start != nullptr ? PlaceOf(*start) : -1);
  const bool filters = source_.FiltersActive();
  std::unique_ptr<TOMDObjAddr> last;
  const int32_t n = source_.ClampToList(wide_n);
  const int32_t dir = n < 0 ? -1 : 1;
  for (int32_t i = 0; i < std::abs(n); ++i) {
    if (!source_.StepList(dir)) break;
    // A rejected element still uses up one of the steps: with 3 steps and the second element
    // rejected, the third is returned and stepped is 2.
    if (!source_.InRange() || !source_.AcceptsElement(filters)) continue;
    last = AddrCopy(*source_.ElementAddr());
    ++stepped;
  }
  if (last == nullptr && IsValidAddr(start)) last = start->Clone();
  return last;
}

// Moves the cursor by delta rows. A target on the page is taken from its record; beyond the page
// the list is stepped from the nearest edge row and the cursor stays on that edge. With keep_rows
// the scroll map tells the next page which rows it can reuse.
void TSrvPageBuilder::MoveBy(int64_t delta, bool keep_rows) {
  if (selection_ == nullptr) return;
  TDSSelection& page = *selection_;
  page.SetScrollMap(keep_rows ? std::make_unique<TDSScrollMap>() : nullptr);
  TReadBlock read = source_.ReadBlock();
  // Opened only when the move leaves the page, since a move inside it needs no list. Declared
  // after the read block, it is closed before that ends.
  std::optional<TOpenListBlock> list;
  {
    const int32_t rows = std::min(page.RowCount, static_cast<int32_t>(page_objects_.size()));
    const int64_t target = page.CurrentRow + delta;
    int32_t stepped = 0;
    std::unique_ptr<TOMDObjAddr> object;
    if (target < 0) {
      if (rows > 0) {
        list.emplace(source_, false);
        // A negative target is itself the number of steps from the first row: cursor 1 and delta
        // -3 give -2, two steps back.
        object = StepFrom(page_objects_.front().Object.get(), target, stepped);
      }
      // Having left the page backwards, there are rows after the new one, while the side before it
      // has to be looked at again.
      page_flags_ |= kNavAfter;
      page_flags_known_ &= static_cast<uint8_t>(~kNavBefore);
    } else if (target < rows) {
      if (const TOMDObjAddr* row = page_objects_[static_cast<size_t>(target)].Object.get()) object = row->Clone();
    } else {
      if (rows > 0) {
        list.emplace(source_, false);
        // Steps counted from the last row: with 5 rows and target 6, 6 - 5 + 1 = 2.
        object = StepFrom(page_objects_[static_cast<size_t>(rows - 1)].Object.get(), target - rows + 1, stepped);
        // Negative for a forward move, which ScrollWindow reads as rows coming in after the last
        // one.
        stepped = -stepped;
      }
      page_flags_ |= kNavBefore;
      page_flags_known_ &= static_cast<uint8_t>(~kNavAfter);
    }
    page.CurrentRow = rows > 0 ? static_cast<int32_t>(std::clamp<int64_t>(target, 0, rows - 1)) : 0;
    if (TDSScrollMap* map = page.ScrollMap()) {
      map->SetCount(rows);
      map->SetShift(0, stepped);
      if (rows > 0) map->MarkNew(page.CurrentRow);
    }
    if (object != nullptr) source_.SetCurrentObject(std::move(object));
    // Tells BuildPage to keep what is known about the edges instead of starting from nothing.
    cursor_moved_ = true;
  }
}

// Goes to the first or last acceptable element of the view. A list with elements of which none is
// acceptable clears the current object; an empty list leaves it as it was.
void TSrvPageBuilder::MoveToEnd(bool to_end) {
  InListRead(false, [&] {
    std::unique_ptr<TOMDObjAddr> object;
    bool have_object = false;
    if (source_.list_ != nullptr && source_.list_->Count() > 0) {
      // In a reversed list the end of the view is the list's first element, so the two conditions
      // have to agree for Last.
      const bool last = to_end == (source_.direction_ > 0);
      if (last) {
        source_.list_->Last();
      } else {
        source_.list_->First();
      }
      const bool filters = source_.FiltersActive();
      const int32_t back = to_end ? -1 : 1;
      // If the outermost element is rejected, the search goes inwards until one passes or the list
      // ends.
      bool found = source_.InRange() && source_.AcceptsElement(filters);
      while (!found && source_.StepList(back)) found = source_.InRange() && source_.AcceptsElement(filters);
      if (found) object = AddrCopy(*source_.ElementAddr());
      have_object = true;
      page_flags_ |= kNavBefore | kNavAfter;
      if (to_end) {
        page_flags_ &= static_cast<uint8_t>(~kNavAfter);
        page_flags_known_ &= static_cast<uint8_t>(~kNavBefore);
      } else {
        page_flags_ &= static_cast<uint8_t>(~kNavBefore);
        page_flags_known_ &= static_cast<uint8_t>(~kNavAfter);
      }
      cursor_moved_ = true;
    }
    if (have_object) {
      if (object != nullptr) {
        source_.SetCurrentObject(std::move(object));
      } else {
        source_.SetCurrentObject(nullptr);
      }
    }
  });
}

// Scrolls the window and holds the cursor on the same object as long as that stays on the page;
// otherwise the cursor goes to the edge it left by. A filtered list has to be stepped through, an
// unfiltered one is worked out from positions.
void TSrvPageBuilder::ScrollBy(int32_t amount) {
  if (amount == 0 || selection_ == nullptr) return;
  TDSSelection& page = *selection_;
  page.SetScrollMap(std::make_unique<TDSScrollMap>());
  InListRead(true, [&] {
    const int32_t rows = std::min(page.RowCount, static_cast<int32_t>(page_objects_.size()));
    const int32_t cursor = page.CurrentRow;
    int32_t scrolled = 0;
    // No rows to scroll: the last page is of an empty list, or of another one.
    if (rows == 0) {
      page.SetScrollMap(nullptr);
      return;
    }
    const int32_t n = source_.ClampToList(amount);
    if (source_.FiltersActive()) {
      TStepRequest request;
      request.Flags = kStepCount;
      request.Amount = n;
      // Scrolling back counts from the first row, scrolling on from the last, so each step made is
      // one row that comes in.
      request.Start = page_objects_[static_cast<size_t>(n <= 0 ? 0 : rows - 1)].Object.get();
      source_.Step(request);
      // Step puts the number of steps really made in Amount; fewer than asked for means that the
      // list ended on that side.
      const int32_t s = request.Amount;
      const int32_t side = n < 0 ? kNavBefore : kNavAfter;
      const int32_t other = n < 0 ? kNavAfter : kNavBefore;
      if (std::abs(s) < std::abs(n)) MarkEnd(side);
      // Rows that scrolled out now lie on the other side, so rows there are certain without a
      // search.
      if (s != 0) {
        page_flags_ |= static_cast<uint8_t>(other);
        page_flags_known_ |= static_cast<uint8_t>(other);
      }
      if (s == 0) {
        page.SetScrollMap(nullptr);
        return;
      }
      const int32_t moved = cursor - s;
      if (moved < 0) {
        // The offset is taken from the old cursor, so the object must be fetched before CurrentRow
        // changes. With cursor 2 and 3 rows scrolled, moved is -1 and offset 1 names old row 3,
        // the new row 0.
        std::unique_ptr<TOMDObjAddr> object = ObjectAtOffset(-(cursor - s));
        page.CurrentRow = 0;
        source_.SetCurrentObject(std::move(object));
      } else if (moved > rows - 1) {
        // The same at the bottom: with 5 rows, cursor 3 and s = -4, moved is 7 and offset -3 names
        // old row 0, which becomes the last row.
        std::unique_ptr<TOMDObjAddr> object = ObjectAtOffset(rows - (cursor - s) - 1);
        page.CurrentRow = rows - 1;
        source_.SetCurrentObject(std::move(object));
      } else {
        page.CurrentRow = moved;
        source_.SetCurrentObject(nullptr);
      }
      scrolled = s;
    } else if (source_.list_ != nullptr && source_.list_->Count() > 0) {
      const int32_t total = source_.list_->Count();
      int32_t p = source_.direction_ < 0 ? total - source_.list_->Position() - 1 : source_.list_->Position();
      const int32_t old_first = p - cursor;
      // The first row is held between 0 and the last full page, in 64 bits so that a large amount
      // cannot overflow. With 100 elements, 10 rows, p 85, cursor 5 and n 20, it would be 100 and
      // becomes 90; p moves to 90, the cursor to 0, and 10 rows have scrolled.
      const int32_t first =
          static_cast<int32_t>(std::clamp<int64_t>(int64_t{p} + n - cursor, 0, std::max(total - rows, 0)));
      p = std::clamp(p, first, first + std::max(rows, 1) - 1);
      page.CurrentRow = p - first;
      // Turns the index in the view back into a list position; the list must stand there before
      // its element is read on the next line.
      source_.list_->SetPosition(source_.direction_ < 0 ? total - p - 1 : p);
      source_.SetCurrentObject(AddrCopy(*source_.ElementAddr()));
      scrolled = first - old_first;
    }
    TDSScrollMap& map = *page.ScrollMap();
    map.SetCount(rows);
    map.SetShift(0, -scrolled);
    if (rows > 0) map.MarkNew(std::clamp(cursor, 0, rows - 1));
    cursor_moved_ = true;
  });
}

// Gives a copy of the object at an offset from the cursor, without moving the cursor. Rows of the
// page come from the records, others from stepping the list, and the result can be null.
std::unique_ptr<TOMDObjAddr> TSrvPageBuilder::ObjectAtOffset(int32_t offset) {
  const int32_t cursor = selection_ != nullptr ? selection_->CurrentRow : 0;
  const int32_t rows = selection_ != nullptr ? std::min(selection_->RowCount, static_cast<int32_t>(page_objects_.size())) : 0;
  const int32_t target = cursor + offset;
  TStepRequest request;
  request.Flags = kStepResult | kStepCount;
  if (rows > 0) {
    if (target >= 0 && target < rows) {
      const TOMDObjAddr* row = page_objects_[static_cast<size_t>(target)].Object.get();
      return row != nullptr ? row->Clone() : nullptr;
    }
    if (target < 0) {
      request.Start = page_objects_.front().Object.get();
      request.Amount = offset + cursor;
    } else {
      request.Start = page_objects_[static_cast<size_t>(rows - 1)].Object.get();
      // Counts from the last row: with 5 rows, cursor 3 and offset 4 the target is row 7, three
      // steps past row 4.
      request.Amount = offset + cursor - rows + 1;
    }
  } else {
    // Without rows on the page the current object takes the part of the cursor row.
    request.Start = source_.CurrentObject();
    request.Amount = offset;
  }
  source_.Step(request);
  return std::move(request.Result);
}

namespace {

// Whether the rows of a list reached through the link are read on the side their root tag names:
// its slave reference is a transfer reference of element 0.
bool ReadsBySide(const TDSLink* link) {
  const TOMAttrAddr* slave_ref = link != nullptr ? link->SlaveRefAddr() : nullptr;
  if (!IsValidAddr(slave_ref) || slave_ref->Elem != 0) return false;
  TAttr* decl = DeclOf(slave_ref);
  return decl != nullptr && TMetaConstructor::RelationKind(decl) == rkTransfer;
}

int32_t SideOfRow(bool by_side, const TOMDObjAddr& addr) {
  if (!by_side) return 0;
  // Turns root tag 1 into side 2 and tag 2 into side 1. Links that are not read by side give 0
  // above.
  return 3 - (addr.HeldDataAddr() != nullptr ? addr.HeldDataAddr()->RootTag() : 0);
}

}  // namespace

int32_t TSrvPageBuilder::SideOf(const TOMDObjAddr& addr) const { return SideOfRow(ReadsBySide(source_.list_link_), addr); }

// Puts the object being made right after the cursor row and the cursor on it. An entry for it that
// is already among the rows is taken out first, so it does not appear twice.
void TSrvPageBuilder::PlaceNewObject(std::vector<std::unique_ptr<TOMDObjAddr>>& rows, std::unique_ptr<TOMDObjAddr>& first) {
  TDSSelection& page = Selection();
  // The rows shift around the new object, which has no place in the list.
  window_places_.clear();
  TAtomDataAddr& modified = source_.modification_.Object()->DataAddr();
  bool removed = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TAtomDataAddr* row = rows[i]->HeldDataAddr();
    if (row == nullptr) continue;
    // The modified address borrows each row's root tag so that the comparison disregards the tag;
    // it is set back to 0 after the loop, before the address is copied.
    modified.SetRootTag(row->RootTag());
    if (!row->Equals(&modified)) continue;
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
    // Removing a row above the cursor moves the cursor's object up by one.
    if (static_cast<int32_t>(i) < page.CurrentRow) --page.CurrentRow;
    removed = true;
    break;
  }
  // A page that is not full grows by a row. If an entry was taken out, its slot is free already
  // and the count stays.
  if (!removed && page.RowCount < source_.PageSize()) ++page.RowCount;
  modified.SetRootTag(0);
  std::unique_ptr<TOMDObjAddr> copy = source_.modification_.Object()->Clone();
  if (rows.empty()) {
    rows.push_back(std::move(copy));
    page.CurrentRow = 0;
  } else {
    const int32_t cursor = std::clamp(page.CurrentRow, 0, static_cast<int32_t>(rows.size()) - 1);
    rows.insert(rows.begin() + cursor + 1, std::move(copy));
    if (static_cast<int32_t>(rows.size()) > page.RowCount) {
      // On a full page the first row gives way: with 5 rows and cursor 2 the object goes in at 3
      // and ends at 2 once row 0 is gone.
      rows.erase(rows.begin());
      page.CurrentRow = cursor;
    } else {
      page.CurrentRow = cursor + 1;
    }
  }
  // With first cleared, BuildPage does not make the new object the current one.
  if (first != nullptr && SameAddr(first.get(), source_.modification_.Object())) first.reset();
  page.RowCount = std::max(page.RowCount, 1);
}

// Reads one row: its stamp, type, computed columns and packed tuple. addr gets the type before it
// is copied into the row, so the client's copy carries it too.
void TSrvPageBuilder::ReadRow(int32_t index, TDSSelectionRow& row, TOMDObjAddr& addr, TCortegeReader& reader,
                             TCachedReader& cache, int32_t side) {
  TSelectionRecord& record = page_objects_[static_cast<size_t>(index)];
  const TAtomDataAddr& data = *addr.HeldDataAddr();
  std::unique_ptr<TStructVal> value = TStructVal::CreateFor(data);
  if (data.StepCount() == 0 && value->HasPoint()) {
    // The value stands on the object itself: its header is the stored one, read once.
    uint8_t header[kObjHeaderSize];
    value->ReadObjectHeader(header);
    // RecordPlace later compares this stamp with the object's stamp at that time to decide whether
    // the row's place still counts.
    record.Stamp = StoredHeaderStamp(header);
  } else {
    record.Stamp = source_.ObjectStamp(data.ObjectID());
  }
  // The object's type as ObjectTypeID finds it, from the value made for it.
  TType* type = value->Type();
  addr.TypeID = type == nullptr ? 0 : type->IDT;
  row.Main->Address = addr.Clone();
  row.Values.reset();
  // One cache serves all rows of the page, so the values of the row before must go first.
  cache.Clear();
  source_.ComputeColumns(*addr.HeldDataAddr(), cache, row);
  // The side has to be set before PackedTuple reads through this reader.
  reader.CurrentElem = side;
  row.Main->SetCortege(PackedTuple(reader, *value).release());
}

// The page's rows from the objects of the new page (taken into the page's records): a row the
// scroll keeps carries only its address and the stamp of its old row, the others are read.
void TSrvPageBuilder::FillRows(TDSSelection& page, std::vector<std::unique_ptr<TOMDObjAddr>>& rows) {
  // Rows the scroll keeps already sit in the client's page: their old records went into the rows.
  // A kept row's stamp is that of its old row, which a shift moved.
  std::vector<uint32_t> old_stamps;
  old_stamps.reserve(page_objects_.size());
  for (const TSelectionRecord& record : page_objects_) old_stamps.push_back(record.Stamp);
  // The records must match the new rows in number before the loop, as ReadRow writes the stamp
  // into the record by index.
  page_objects_.resize(rows.size());
  source_.UpdateReaders();
  TCachedReader cache;
  TDSScrollMap* map = page.ScrollMap();
  const bool by_side = ReadsBySide(source_.list_link_);
  for (int32_t i = 0; i < page.RowCount; ++i) {
    TSelectionRecord& record = page_objects_[static_cast<size_t>(i)];
    // The cursor's row is read in full even if the scroll kept it, because it goes through a
    // reader of its own.
    const bool kept = map != nullptr && !map->IsNew(i) && i != page.CurrentRow;
    const int32_t old_row = kept ? map->MapRow(i) : -1;
    const uint32_t kept_stamp =
        old_row >= 0 && old_row < static_cast<int32_t>(old_stamps.size()) ? old_stamps[static_cast<size_t>(old_row)] : 0;
    record.Object.reset();
    record.Stamp = 0;
    // PlaceNewObject empties the places, and then every row of the page gets -1.
    record.Place = static_cast<size_t>(i) < window_places_.size() ? window_places_[static_cast<size_t>(i)] : -1;
    TDSSelectionRow& row = *page.Row(i);
    std::unique_ptr<TOMDObjAddr>& addr = rows[static_cast<size_t>(i)];
    if (addr == nullptr || !addr->IsValid()) {
      row.Main->Address.reset();
      row.Main->SetCortege(nullptr);
      row.Values.reset();
    } else if (kept) {
      // The client has the row already: only its address travels.
      record.Stamp = kept_stamp;
      row.Main->Address = addr->Clone();
      row.Main->SetCortege(nullptr);
      row.Values.reset();
    } else {
      TCortegeReader& reader = i == page.CurrentRow ? *source_.current_row_reader_ : *source_.row_reader_;
      ReadRow(i, row, *addr, reader, cache, SideOfRow(by_side, *addr));
    }
    // Done last, since the branches above still use the address; afterwards the record owns it and
    // the row holds a copy.
    record.Object = std::move(addr);
  }
}

// Builds and sends one page, and returns false without changing anything when the source cannot
// build one. Variables and queued builds come before the read block; the current object is set
// after it, when the page has already been written.
bool TSrvPageBuilder::BuildPage(bool flag) {
  if (!source_.CanBuildPage()) return false;
  // What is known about the edges is carried over only if a move set it since the last page;
  // otherwise the data may have changed, and it is looked up anew.
  if (!cursor_moved_) page_flags_known_ = 0;
  cursor_moved_ = false;
  if (!source_.vars_resolved_) source_.ResolveVariables();
  // The destructor clears the source's lists_built_ on every way out, an exception included.
  struct TBuilt {
    bool& built;
    ~TBuilt() { built = false; }
  } built_for_page{source_.lists_built_};
  source_.RunQueuedBuilds();
  std::unique_ptr<TOMDObjAddr> first;
  {
    TReadBlock read = source_.ReadBlock();
    TDSSelection& page = Selection();
    std::vector<std::unique_ptr<TOMDObjAddr>> rows;
    window_places_.clear();
    if (source_.IsList()) {
      const int32_t size = source_.PageSize();
      page.RowCount = size;
      page.CurrentRow = size < 1 ? 0 : std::clamp(page.CurrentRow, 0, size - 1);
      rows = ListPageObjects();
    } else {
      // The first page of a source without an object (a form just opened over its master) finds
      // it through the links whatever the call asked: else nothing would ever show it.
      rows = SingleObject(flag || (!page_built_ && !IsValidAddr(source_.CurrentObject())));
      page_built_ = true;
      page.TotalCount = 1;
      page.AbsIndex = 0;
    }
    page.RowCount = static_cast<int32_t>(rows.size());
    if (!rows.empty()) {
      const int32_t cursor = std::clamp(page.CurrentRow, 0, page.RowCount - 1);
      // Copied because FillRows moves the row's address into the page's records.
      if (rows[static_cast<size_t>(cursor)] != nullptr) first = rows[static_cast<size_t>(cursor)]->Clone();
    }
    if (source_.ModifyMode() == dmtNew && source_.modification_.Object() != nullptr) {
      PlaceNewObject(rows, first);
    }
    // FillRows goes by RowCount, so the vector is brought to that length; an added entry is null
    // and becomes an empty row.
    rows.resize(static_cast<size_t>(std::max(page.RowCount, 0)));
    page.SetRowEntryCount(page.RowCount);
    FillRows(page, rows);
    TDSLink* link = source_.ListLink();
    // The link's number counts from 1, and 0 means that no link gives the list.
    page.ActiveMasterLink = link != nullptr ? source_.MasterLinks().IndexOf(link) + 1 : 0;
    page.ModifyMode = static_cast<uint8_t>(source_.ModifyMode());
    page.Filtered = source_.FiltersActive();
    if (source_.IsList()) {
      page_flags_ &= static_cast<uint8_t>(~(kNavCanBack | kNavCanForward));
      // Going back is possible with rows above the cursor on the page or with rows before the
      // page; going on works likewise.
      if (page.CurrentRow > 0 || (page_flags_ & kNavBefore) != 0) page_flags_ |= kNavCanBack;
      if (page.CurrentRow < page.RowCount - 1 || (page_flags_ & kNavAfter) != 0) page_flags_ |= kNavCanForward;
    }
    page.NavFlags = page_flags_;
    UpdateAllowedActions(first != nullptr && first->IsValid());
    // During a modification the rights are judged on the object being modified, even if the cursor
    // stands on another one.
    UpdateColumnFlags(IsValidAddr(source_.modification_.Object()) ? source_.modification_.Object() : first.get());
    page.Seq = TDSSrvGroup::NextPageSeq();
    TDSSrvGroup* group = source_.SrvGroup();
    if (group != nullptr && group->PageStream() != nullptr) page.WritePage(*group->PageStream());
  }
  const bool had_current = IsValidAddr(source_.CurrentObjectAddr());
  // A page of a list with objects that asks for no rows (its view shows none yet) leaves the
  // current object where it is: the page that follows is built around it again.
  const bool keeps_current =
      first == nullptr && had_current && source_.IsList() && source_.PageSize() < 1 && Selection().TotalCount > 0;
  // There was no object and there is none now; the slaves are told explicitly in this case.
  if (first == nullptr && !had_current) {
    source_.SetCurrentObject(nullptr);
    source_.NotifySlaves();
  } else if (!keeps_current) {
    source_.SetCurrentObject(std::move(first));
  }
  // The scroll map describes the step between two pages only, so it is dropped once the page is
  // written.
  Selection().SetScrollMap(nullptr);
  return true;
}

// Works out whether the client may create, modify or delete. While an object is being edited only
// deletion is left, while one is being made nothing is.
void TSrvPageBuilder::UpdateAllowedActions(bool has_current) {
  TDSSelection& page = Selection();
  if (source_.ModifyMode() != dmtNone) {
    page.Rights = source_.ModifyMode() == dmtNew ? 0 : kRightDelete;
    return;
  }
  uint8_t rights = kRightCreate | kRightModify | kRightDelete;
  for (int i = 0; i < source_.MasterLinks().Count(); ++i) {
    TDSLink* link = source_.MasterLinks().Link(i);
    const TOMAttrAddr* slave_ref = link->SlaveRefAddr();
    // Only fixed links through a direct reference matter: a new object would take that reference
    // from the master.
    if (!link->IsStatic() || !IsValidAddr(slave_ref) || !IsDirectRef(DeclOf(slave_ref))) continue;
    const TDSAttrOption* option = source_.AttrOptions().Find(*slave_ref);
    const bool optional = option != nullptr && !option->MustInit();
    const auto* key = dynamic_cast<const TOMDObjAddr*>(link->GetMasterKey());
    const auto* master = dynamic_cast<TSrvDataSource*>(link->Master());
    const bool master_creates = source_.ForceMasterModifyApply() && master != nullptr && master->ModifyMode() == dmtNew;
    // Creation stays allowed if the reference may be empty, the master has an object, or the
    // master is making one and is applied along with this source. An attribute without an option
    // counts as required. One link that fails all three is enough to refuse.
    if (optional || IsValidAddr(key) || master_creates) continue;
    rights = kRightModify | kRightDelete;
    break;
  }
  if (!has_current) rights &= static_cast<uint8_t>(~(kRightModify | kRightDelete));
  page.Rights = rights;
}

namespace {

// Whether a value read through the outgoing functional of that registry number may be changed: no
// functional, or one whose declaration takes reverse execution.
bool OutFuncWritesBack(int32_t out_func) {
  if (out_func == 0) return true;
  const TFuncDelcList& decls = FuncManager().OutgoingDecls();
  // Registry numbers run from 1 to Count; one outside that range cannot be written back.
  if (out_func < 1 || out_func > decls.Count()) return false;
  const auto* decl = dynamic_cast<const TOutFuncDecl*>(decls.GetItem(out_func));
  return decl != nullptr && decl->AcceptsReverse != 0;
}

}  // namespace

// Decides for each column with a valid edit reference whether its value can be changed for this
// object. The old rights are cleared first, so without a valid object none remain.
void TSrvPageBuilder::UpdateColumnFlags(const TOMDObjAddr* object) {
  TDSSelection& page = Selection();
  page.ClearEditRights();
  if (!IsValidAddr(object)) return;
  for (int i = 0; i < source_.ASCList().Count(); ++i) {
    TAttrSelectionContext* column = source_.ASCList().Item(i);
    if (column == nullptr || !IsValidAddr(column->EditRefAddr())) continue;
    bool allowed = false;
    try {
      const TOMAttrAddr& edit = *column->EditRefAddr();
      TAttr* decl = DeclOf(&edit);
      std::unique_ptr<TAtomPath> path = OMAddrToAtomPath(edit);
      if (IsDirectRef(decl)) {
        // A reference is editable when no functional stands in between and there is something to
        // choose for it.
        allowed = column->OutFunc() == 0 && RefCanChoose(*object->HeldDataAddr(), *path);
      } else if (path->StepCount() > 0) {
        std::unique_ptr<TStructVal> value = TStructVal::CreateFor(*object->HeldDataAddr());
        const int32_t steps = path->StepCount();
        // The structure that holds the value must exist: for a path of 3 steps the first 2 are
        // checked, while a path of one step lies in the object itself.
        if (steps < 2 || value->PathExists(*path, steps - 1)) {
          TAttr* attr = nullptr;
          int32_t element = 0;
          std::unique_ptr<TStructVal> target = value->ResolvedCopy(*path, attr, element);
          // Read through an outgoing functional, the value is written back only through one that
          // takes reverse execution.
          allowed = target != nullptr && attr != nullptr && OutFuncWritesBack(column->OutFunc());
          auto* engine = HasDataEngine() ? dynamic_cast<TDataEngine*>(&DataEngine()) : nullptr;
          // The data engine can only narrow the answer; when there is none, the checks before it
          // decide.
          allowed = allowed && (engine == nullptr || engine->IsEditable(target.get(), *attr, 2, element));
        }
      }
    } catch (const std::exception&) {
      // A failure while one column is judged denies that column alone, and the loop goes on with
      // the next.
      allowed = false;
    }
    page.SetEditRight(*column, allowed);
  }
}

}  // namespace qx
