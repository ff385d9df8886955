// General utilities for small jobs: Boolean constants in text, word masks and file masks as
// regular expressions, point, range and rectangle arithmetic, colour arithmetic, GUID helpers,
// questions to the operating system and the desktop, and a few tiny classes and number helpers.
//
// Clipboard, screen, cursor and keyboard go through the UI hooks (platform/ui_hooks.h); without
// a UI they answer empty or zero. The Windows registry does not exist here: its readers answer as
// for a key that cannot be opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/containers.h"
#include "platform/guid.h"
#include "platform/os_info.h"
#include "platform/thread.h"
#include "platform/ui_hooks.h"

namespace qx {

class TStringList;

// --- Text ---

// "true", "yes", "y", "1" and "false", "no", "n", "0", trimmed, in any case; anything else raises
// "константа не распознана".
bool ParseBool(std::string_view text);
// "(?i)^" and the mask: ASCII letters and digits as they are, "*" as ".*", every other character
// escaped with a backslash.
void MaskToRegExpr(std::string_view mask, std::string& expression);

// A word mask: the parts between "*" must all occur in the text, in any order.
class TTextMaskMatch : public TObject {
public:
  explicit TTextMaskMatch(std::string_view mask = {}) : mask_(mask) {}
  // A different mask discards the parts.
  void SetMask(std::string_view mask);
  const std::string& Mask() const { return mask_; }
  // True when every part occurs in the lower-cased text; a mask without parts matches everything.
  bool Matches(std::string_view text);

private:
  void MakeParts();

  std::string mask_;
  bool parts_made_ = false;
  std::vector<std::string> parts_;  // lower-cased, empty ones dropped
  std::vector<bool> found_;
};

// --- Points, ranges and rectangles (a range is a point: X from, Y to; an axis is 0 or 1) ---

bool PointsEqual(const TPoint& a, const TPoint& b);
bool RectEqual(const TRect& a, const TRect& b);
// From straight up, clockwise on the screen, in radians.
double PointAngle(const TPoint& p1, const TPoint& p2);
double PointDistance(const TPoint& p1, const TPoint& p2);
TPoint MakePair(int32_t a, int32_t b);
TPoint RangeOrder(const TPoint& r);
int32_t RangeLength(const TPoint& r);
TPoint RangeShift(const TPoint& r, int32_t d);
TPoint RangeIntersect(const TPoint& r1, const TPoint& r2);
// Ranges that only touch do not overlap.
bool RangesOverlap(const TPoint& r1, const TPoint& r2);

TRect RectMoveTo(const TRect& r, int32_t x, int32_t y);
TRect RectMoveToRect(const TRect& r, const TRect& r2);
TRect RectMoveAxis(const TRect& r, int axis, int32_t pos);
TRect RectMoveToX(const TRect& r, int32_t x);
TRect RectMoveToY(const TRect& r, int32_t y);
TRect RectInflate(const TRect& r, int32_t dx, int32_t dy);
TRect RectDeflate(const TRect& r, int32_t dx, int32_t dy);
TRect RectEnlarge(const TRect& r, int32_t dw, int32_t dh);
int32_t RectWidth(const TRect& r);   // 0 when negative
int32_t RectHeight(const TRect& r);  // 0 when negative
int32_t RectAxisSize(const TRect& r, int axis);
TRect RectSetSize(const TRect& r, const TSize& size);
TRect RectSetAxisSize(const TRect& r, int axis, int32_t size);
TRect RectSetWidth(const TRect& r, int32_t width);
TRect RectSetHeight(const TRect& r, int32_t height);
TPoint RectCenter(const TRect& r);
TRect RectCenteredAt(const TSize& size, const TPoint& p);
TRect OrderRect(const TRect& r);
TRect RectToExclusive(const TRect& r);
// The intersection, (0, 0, 0, 0) when it is empty; answers whether it is not empty.
bool RectIntersect(const TRect& r1, const TRect& r2, TRect& r);
bool RectsIntersect(const TRect& r1, const TRect& r2);
TRect RectUnion(const TRect& r1, const TRect& r2);
// Borders included.
bool RectContains(const TRect& outer, const TRect& inner);
TPoint RectSpan(const TRect& r, int axis);
TPoint RectXSpan(const TRect& r);
TPoint RectYSpan(const TRect& r);
TRect RectSetSpan(const TRect& r, const TPoint& span, int axis);
TRect RectWithSpan(const TRect& r, const TPoint& span, int axis);
// 0 for the best overlap, below 1 for any overlap, 1 + the gap between the nearest edges apart.
double RectDistance(const TRect& r1, const TRect& r2);
// The largest (smallest) rectangle of size's proportions inside (covering) r, centred on r. A size
// with a side of 0 or less gives the empty rectangle at r's centre.
TRect RectFitInside(const TRect& r, const TSize& size);
TRect RectFitCover(const TRect& r, const TSize& size);

// --- Colours (red in the low byte, then green, then blue) ---

struct TRGBTriple {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
  bool operator==(const TRGBTriple&) const = default;
};

uint8_t ClampByte(int v);
uint32_t ColorShift(uint32_t color, int delta);
int ColorToGray(uint32_t color);
// w from 0 (all c1) to 256 (all c2).
uint32_t BlendColors(uint32_t c1, uint32_t c2, int w);
// Hue, lightness and saturation on a 0..255 scale (hue 85 is 120 degrees).
void HLSToRGB(int h, int l, int s, uint8_t& red, uint8_t& green, uint8_t& blue);
TRGBTriple MakeRGBTriple(uint8_t red, uint8_t green, uint8_t blue);
uint32_t ColorRGB(uint32_t color);

// --- GUIDs (NewGUID is the platform's) ---

void ClearGUID(TGUID& guid);
bool SameGUID(const TGUID& a, const TGUID& b);
bool IsNullGUID(const TGUID& guid);
// The 16 bytes in memory order as 32 upper-case hex digits.
std::string GUIDToHex(const TGUID& guid);
// The reverse; false (and the null GUID) unless the text is 32 hex digits.
bool HexToGUID(std::string_view hex, TGUID& guid);
std::string NewGUIDHex();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string NewGUIDString();

// --- Operating system and desktop ---

bool IsWinNT();
uint32_t OSMajorVersion();
// The priority class a code stands for: -2 idle, -1 below normal, 0 normal, 1 above normal,
// 2 high, 3 real time; below and above normal are normal before major version 5; any other code
// raises "Неверный приоритет".
TPriorityClass ProcessPriorityForCode(int code, uint32_t major_version);
// Sets the process priority; a refusal by the system raises EOSError.
void SetProcessPriority(int code);
void GetLoginUserName(std::string& name);
void SetClipboardText(const std::string& text);
void GetClipboardText(std::string& text);
void ClipboardPutData(uint32_t format, const void* data, size_t size);
// The desktop's work area, or (0, 0, screen width, screen height); all zero without a screen.
void GetScreenRect(bool work_area, TRect& r);
// (-1, -1) when the cursor position cannot be read.
void GetMousePos(TPoint& p);
// Bit 0 Shift, bit 1 Alt, bit 2 Ctrl.
uint32_t GetKeyShiftState();
void PostTextAsChars(TWindowId window, std::string_view text);
// Empty when the last system error (errno) is 0, else "Win32: " and the system's text.
void LastErrorText(std::string& text);
void GetWallpaperPath(std::string& path);
// Leaves text as it was when the key cannot be opened (always, on this system).
void ReadRegString(HKEY root_key, const std::string& key_path, const std::string& value_name, std::string& text);
// Lines of the value's bytes (a byte below 32 ends a line; empty lines dropped; the last byte is
// not looked at); nil when the value is missing or empty. A nil registry raises
// "TRegistry object not assigned.".
std::unique_ptr<TStringList> ReadRegMultiString(TOSRegistry* registry, const std::string& value_name);
// Empty on any error.
void BiosVersionText(std::string& text);

// --- Small classes ---

// A re-entrance guard for one thread: locked while the counter is above 0.
class TLocker : public TObject {
public:
  void Lock() { ++count_; }
  void Unlock() { --count_; }
  bool IsLocked() const { return count_ > 0; }

private:
  int32_t count_ = 0;
};

// A growable memory block.
class TAutoBuffer : public TObject {
public:
  TAutoBuffer() = default;
  ~TAutoBuffer() override;
  TAutoBuffer(const TAutoBuffer&) = delete;
  TAutoBuffer& operator=(const TAutoBuffer&) = delete;

  // 0 frees the block; a first block is zero-filled, a later size keeps the old bytes only.
  void SetSize(size_t size);
  // Only ever grows.
  void EnsureSize(size_t size);
  void* Memory() const { return memory_; }
  size_t Size() const { return size_; }

private:
  void* memory_ = nullptr;
  size_t size_ = 0;
};

// A thread that names itself (or takes its class name) for debuggers and system tools; derived
// threads call TNamedThread::Execute first.
class TNamedThread : public TThread {
public:
  explicit TNamedThread(std::string name = {}) : thread_name_(std::move(name)) {}
  const std::string& ThreadName() const { return thread_name_; }

protected:
  void Execute() override;

private:
  std::string thread_name_;
};

// --- Numbers and bytes ---

// Of the absolute values; when one is 0, the sum of the absolute values.
int32_t Gcd(int32_t a, int32_t b);
// a * b div Gcd (a, b); 0 when both are 0.
int32_t Lcm(int32_t a, int32_t b);
// XOR of each byte, then a left rotation by one bit; never 0 (a final 0 is answered as 1).
uint32_t BufChecksum(const void* buffer, size_t length);
// b - a for 32-bit tick counts, 0xFFFFFFFF - a + b when the counter wrapped.
uint32_t TickDiff(uint32_t a, uint32_t b);
// The first differing byte's difference (unsigned, a - b); the longer is greater when one is a
// prefix of the other (1 or -1); else 0.
int CompareBytes(const void* a, size_t len_a, const void* b, size_t len_b);
bool AllBytesEqual(const void* data, size_t length, uint8_t value);
bool IntInArray(int32_t value, std::span<const int32_t> values);
bool IntInArray(int32_t value, std::initializer_list<int32_t> values);
template <class T>
void SwapPointers(T*& a, T*& b) {
  T* t = a;
  a = b;
  b = t;
}

// A binary search over an object list with a comparison of the key against an item.
struct TListSearchRec {
  const TObjList* List = nullptr;
  const void* Key = nullptr;
  std::function<int(const void* key, void* item)> Compare;
  uint8_t Mode = bsExact;
  int Index = 0;  // the result
};

// BinarySearch of the containers over the record's list; leaves the index in the record.
bool ListBinarySearch(TListSearchRec& search);

}  // namespace qx
