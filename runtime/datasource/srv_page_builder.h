// The page builder of a server data source (TSrvDataSource): the page it built last with the
// objects of its rows and their stamps, the navigation flags that say whether rows lie before and
// after it, and what builds the next page: the window of a list source's rows (centred on the
// current object, or scrolled from the rows the client has), the object of a single source, the
// cursor's moves and the rows read through the source's readers.
//
// The builder reads the source's list, filters and readers through the source it belongs to
// (a friend of that class); it keeps no state of the list itself. Everything runs on the thread
// that dispatches the transport's messages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "runtime/datasource/ds_selection.h"

namespace qx {

class TCachedReader;
class TCortegeReader;
class TCustomDataSource;
class TOMDObjAddr;
class TSrvDataSource;

// What the places of a source's open list's elements depend on: its owner, the owner's and the
// list's stamps, and its count (TSrvDataSource::ListVersion). Count -1 is a version that never holds.
struct TListVersion {
  uint32_t Owner = 0;
  uint32_t OwnerStamp = 0;
  uint32_t ListStamp = 0;
  int32_t Count = -1;
  bool operator==(const TListVersion&) const = default;
};

// Row i of the last page: its object, the stamp of the object's stored header when the row was
// read (0 for a row that was not read) and the object's position in the source's list as the page
// found it (-1: not known; it holds only while the list's version does, see PlacesHold).
struct TSelectionRecord {
  std::unique_ptr<TOMDObjAddr> Object;
  uint32_t Stamp = 0;
  int32_t Place = -1;
};
using TSelectionList = std::vector<TSelectionRecord>;

class TSrvPageBuilder {
public:
  // All four page flags.
  explicit TSrvPageBuilder(TSrvDataSource& source);
  ~TSrvPageBuilder();
  TSrvPageBuilder(const TSrvPageBuilder&) = delete;
  TSrvPageBuilder& operator=(const TSrvPageBuilder&) = delete;

  // Builds the page and writes it into the group's page stream while WritePages runs (see the .cpp
  // for the steps); false, and nothing built or written, unless the source CanBuildPage. Rows a
  // scroll keeps (the client has them) carry only their addresses; the others are read, the cursor
  // row with the wider reader.
  bool BuildPage(bool flag);
  // The page built last (made on first use).
  TDSSelection& Selection();
  // The same; nil before the first page.
  TDSSelection* LastSelection() const { return selection_.get(); }
  // The objects of the last page with their stamps.
  const TSelectionList& PageObjects() const { return page_objects_; }
  // Whether the open list is the one the last page's places were taken in (the same version).
  bool PlacesHold() const;
  // The place of the object among the last page's rows (the cursor row tried first); -1 when it
  // is none of them, the places no longer hold or the object was written since its row was read.
  int32_t PlaceOf(const TOMDObjAddr& object) const;
  bool CursorMoved() const { return cursor_moved_; }
  uint8_t PageFlags() const { return page_flags_; }
  uint8_t PageFlagsKnown() const { return page_flags_known_; }
  // The current object was set from outside: the next page is centred on it and finds out again
  // whether rows lie before and after it.
  void CentreOnCurrent();
  // A report's page of one row, the rows of the last page forgotten.
  void StartReport();

  // --- the cursor and the window ---
  void MoveBy(int64_t delta, bool keep_rows);
  void MoveToEnd(bool to_end);
  void ScrollBy(int32_t n);
  // The object offset rows away from the cursor row (a new address; nil when there is none).
  std::unique_ptr<TOMDObjAddr> ObjectAtOffset(int32_t offset);
  // The rows of a list source's page (new addresses, the caller's).
  std::vector<std::unique_ptr<TOMDObjAddr>> ListPageObjects();
  // The object of a single-object source (at most one new address).
  std::vector<std::unique_ptr<TOMDObjAddr>> SingleObject(bool flag);
  // The object a single source shows by its class and its master links (the super object for
  // the Superclass, else the first master that gives one); nil when none does.
  std::unique_ptr<TOMDObjAddr> SingleObjectByLinks();
  // Rights of the page: 1 create, 2 edit, 4 delete.
  void UpdateAllowedActions(bool has_current);
  // The edit rights of the page's columns for the object (nil: none).
  void UpdateColumnFlags(const TOMDObjAddr* object);
  // The element of its root a row of the source's list is read at: by the side its root tag names
  // where the list link is a transfer reference of element 0, else 0.
  int32_t SideOf(const TOMDObjAddr& addr) const;

private:
  struct TWindow;
  void OfferRow(TWindow& window, int32_t step, bool filters);
  void DetermineMore(TWindow& window, int32_t side, bool filters);
  void MarkEnd(int32_t side);
  void CentredWindow(TWindow& window, bool filters);
  bool ScrollWindow(TWindow& window, bool filters);
  // The body in a read block with the list open.
  void InListRead(bool position, const std::function<void()>& body);
  // StepFrom of MoveBy: the element reached (a new address) and the steps counted.
  std::unique_ptr<TOMDObjAddr> StepFrom(const TOMDObjAddr* start, int64_t wide_n, int32_t& stepped);
  // Whether the master permits a single source to follow it (see the .cpp).
  static bool MasterPermits(TCustomDataSource* master, std::vector<TCustomDataSource*>& seen);
  void PlaceNewObject(std::vector<std::unique_ptr<TOMDObjAddr>>& rows, std::unique_ptr<TOMDObjAddr>& first);
  void FillRows(TDSSelection& page, std::vector<std::unique_ptr<TOMDObjAddr>>& rows);
  // The record's place while it holds (see PlaceOf), else -1.
  int32_t RecordPlace(const TSelectionRecord& record) const;
  void ReadRow(int32_t index, TDSSelectionRow& row, TOMDObjAddr& addr, TCortegeReader& reader, TCachedReader& cache,
               int32_t side);

  TSrvDataSource& source_;
  std::unique_ptr<TDSSelection> selection_;
  TSelectionList page_objects_;
  // The places of the rows ListPageObjects answered last, for FillRows; and the list's version they
  // were taken in.
  std::vector<int32_t> window_places_;
  TListVersion places_version_;
  uint8_t page_flags_ = kNavBefore | kNavAfter | kNavCanBack | kNavCanForward;
  uint8_t page_flags_known_ = 0;
  bool cursor_moved_ = false;
  bool page_built_ = false;  // a single-object source's first page was built
};

}  // namespace qx
