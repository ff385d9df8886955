/*
 * Records an error as a title, the end of a log and a JPEG of the program's windows, and moves
 * that record to and from an object blob or out to a pair of files. The constructor fixes Time
 * first, because AddLogTail measures the log's stamps against it, and it lets the log and the
 * picture fail independently. Pictures come from one shared TScreenShot, made on demand, which
 * asks g_capture when that is set. Reading a blob replaces just the fields it holds, except that
 * the old picture is dropped in any case.
 */
#include "runtime/client/error_snap.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "controls/images/jpeg_codec.h"
#include "foundation/cells/errors.h"
#include "foundation/components/obj_maker.h"
#include "foundation/files/file_utils.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/regexpr.h"
#include "platform/streams.h"
#include "platform/ui/canvas.h"
#include "platform/ui/window_capture.h"
#include "runtime/client/server_session.h"

namespace qx {

namespace {

constexpr int kJpegQuality = 60;
// The day numbers of 1.1.0001 and of the day after 31.12.9999.
constexpr double kFirstDay = -693593;
constexpr double kPastLastDay = 2958466;

std::function<bool(TBitmap& out)> g_capture;
std::unique_ptr<TScreenShot> g_screenshot;

std::string ReadFileBytes(const std::string& path) {
  // The share mode lets the log be read while another handle still has it open for writing. The
  // size is taken once, so lines appended later are not part of the result.
  TFileStream stream(path, fmOpenRead | fmShareDenyNone);
  std::string bytes(static_cast<size_t>(stream.Size()), '\0');
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

// Both LF and CR LF end a line, and a final line end adds no empty line: "a\r\nb\n" gives "a" and
// "b". Empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines.push_back(text.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

// Seconds since midnight of the time of day of value.
double SecondsOfDay(TDateTime value) {
  uint16_t hour, min, sec, msec;
  DecodeTime(value, hour, min, sec, msec);
  return hour * 3600.0 + min * 60.0 + sec + msec / 1000.0;
}

// The first of path + extension for "", "_1", "_2" ... whose ".log" and ".jpg" are both free.
std::string FreeSnapshotBase(const std::string& base) {
  std::string candidate = base;
  for (;;) {
    const std::string log = UniqueFileName(candidate + ".log", false);
    // Cutting four characters takes the extension off again. When the ".log" name is free but its
    // ".jpg" exists, the candidate moves to a free ".jpg" name and the loop tests the ".log" of
    // that name in turn.
    candidate = log.substr(0, log.size() - 4);
    if (!FileExists(candidate + ".jpg")) return candidate;
    const std::string jpg = UniqueFileName(candidate + ".jpg", false);
    candidate = jpg.substr(0, jpg.size() - 4);
  }
}

}  // namespace

// --- TErrorSnap ---

TErrorSnap::TErrorSnap(const std::string& title, const std::string& log_path, const std::string& label)
    : Title(title), Time(NowDateTime()) {
  try {
    AddLogTail(log_path, label);
  } catch (const std::exception&) {
    // a snapshot without the log's end
  }
  try {
    TakeScreenshot();
  } catch (const std::exception&) {
    // a snapshot without a picture
  }
}

void TErrorSnap::AddLogTail(const std::string& log_path, const std::string& label) {
  const std::vector<std::string> lines = SplitLines(ReadFileBytes(NormalizePath(ExpandStartupPath(log_path))));
  // Stamps as other writers put them ("[thread] h:m:s") and as ours does ("yyyy-mm-dd h:m:s.zzz").
  TRegExpr stamp("(?:^\\d{4}-\\d{2}-\\d{2} |\\[\\d+\\] )(\\d{1,2}):(\\d{1,2}):(\\d{1,2})");
  TRegExpr started("^(?:\\d{4}-\\d{2}-\\d{2} [0-9:.]+ \\[\\d+\\] [^:]*: )?== Log started");
  // Only the time of day is compared. For an error at 10:00:05.5 the limit is 36003.5, so a line
  // stamped 10:00:03 (36003) starts the tail and one stamped 10:00:04 does not.
  const double until = SecondsOfDay(Time) - 2;
  size_t first = 0;
  // Runs backwards, so the first hit is the latest one. A line whose stamp is too recent still
  // goes on to the "Log started" test, which keeps a log begun within the last two seconds from
  // its start line.
  for (size_t i = lines.size(); i-- > 0;) {
    if (stamp.Exec(lines[i])) {
      const double at = std::stoi(stamp.Match(1)) * 3600.0 + std::stoi(stamp.Match(2)) * 60.0 + std::stoi(stamp.Match(3));
      if (at <= until) {
        first = i;
        break;
      }
    }
    if (started.Exec(lines[i])) {
      first = i;
      break;
    }
  }
  std::string kept;
  for (size_t i = first; i < lines.size(); ++i) {
    if (i > first) kept += "\r\n";
    kept += lines[i];
  }
  // The log goes in as an argument, not as part of the format, so percent signs in it are not read
  // as placeholders.
  Text += Format("\n\r%s [0] 00:00:00 : %s\n\r%s", label, std::string(88, '='), kept);
}

void TErrorSnap::TakeScreenshot() {
  // Cleared first, so that a failed capture does not leave an older picture in the snapshot.
  Screenshot.reset();
  Screenshot = CaptureScreen();
}

PObj TErrorSnap::ToObj() const {
  TObjMaker maker = TObjMaker::CreateNew();
  maker.PutStr(1, Title);
  maker.PutStr(2, Text);
  maker.PutCell(3, ServerTimeCell(Time));
  if (Screenshot.get() != nullptr) maker.PutCell(4, CellClone(Screenshot.get()));
  return maker.ExtractObj(true);
}

void TErrorSnap::LoadFromObj(const PCell obj) {
  Screenshot.reset();
  if (obj == nullptr) return;
  // The snapshot came from outside: its bytes are checked before anything walks them.
  TCellHolder bytes(CellClone(obj));
  // The holder owns the copy while validation may raise; only a blob that passed is handed on to
  // be read.
  ObjValidate(bytes.get());
  TObjHolder blob(bytes.release());
  TObjMaker view(blob.get(), false);
  if (view.GetCell(1) != nullptr) Title = view.GetStr(1);
  if (view.GetCell(2) != nullptr) Text = view.GetStr(2);
  // The range is half open: 2958465.75, still within the last day, passes and 2958466 does not.
  if (TDateTime days = 0; CellToServerTime(view.GetCell(3), days) && std::isfinite(days) && days >= kFirstDay &&
                          days < kPastLastDay)
    Time = days;
  // Cloned because the blob under the view is freed when this method ends.
  if (PCell picture = view.GetCell(4)) Screenshot.reset(CellClone(picture));
}

std::string TErrorSnap::SaveToFolder() const {
  const std::string folder = NormalizePath(ExpandStartupPath(Folder));
  if (!ForceDirectories(folder)) RaiseErrorFmt("Не удалось создать папку %s", folder);
  const std::string name = "Ошибка в " + ReplaceInvalidFileChars(DateTimeToStr(Time), '_');
  const std::string base = FreeSnapshotBase(PathCombine(folder, name));
  WriteFileAtomic(base + ".log", Text + "\r\n");
  // Without a picture an empty ".jpg" is still written, so the pair stays complete and its name
  // counts as taken.
  const PCell picture = Screenshot.get();
  WriteFileAtomic(base + ".jpg", std::string_view(reinterpret_cast<const char*>(CellData(picture)),
                                                  static_cast<size_t>(CellDataSize(picture))));
  return base + ".log";
}

// --- screenshots ---

TScreenShot::TScreenShot() : bitmap_(std::make_unique<TBitmap>()) {}
TScreenShot::~TScreenShot() = default;

TCellHolder TScreenShot::Capture() {
  TBitmap& bitmap = *bitmap_;
  const bool taken = g_capture ? g_capture(bitmap) : CaptureOwnWindows(bitmap);
  // Sizes are tested before the casts below, where a negative one would turn into a huge unsigned
  // number.
  if (!taken || bitmap.Width() <= 0 || bitmap.Height() <= 0) RaiseError("Не удалось получить снимок окон программы");
  const size_t row = static_cast<size_t>(bitmap.Width()) * 4;
  std::vector<uint8_t> pixels(row * static_cast<size_t>(bitmap.Height()));
  // Rows are copied one at a time, so nothing is assumed about how the bitmap lays them out in
  // memory. At 4 bytes a pixel, 1920 by 1080 gives rows of 7680 bytes and a buffer of 8294400.
  for (int y = 0; y < bitmap.Height(); ++y) std::memcpy(pixels.data() + row * static_cast<size_t>(y), bitmap.ScanLine(y), row);
  const std::string jpeg = EncodeJPEG(pixels.data(), bitmap.Width(), bitmap.Height(), kJpegQuality);
  if (jpeg.size() + 4 > static_cast<size_t>(kMaxCellSize)) RaiseError("Не удалось получить снимок окон программы");
  return TCellHolder(FlagsCell(jpeg.data(), static_cast<int32_t>(jpeg.size())));
}

TCellHolder CaptureScreen() {
  if (g_screenshot == nullptr) g_screenshot = std::make_unique<TScreenShot>();
  return g_screenshot->Capture();
}

void SetWindowCapture(std::function<bool(TBitmap& out)> capture) { g_capture = std::move(capture); }

// A later CaptureScreen makes a new object; the function set by SetWindowCapture stays in force.
void ScreenShotsFinalize() { g_screenshot.reset(); }

}  // namespace qx
