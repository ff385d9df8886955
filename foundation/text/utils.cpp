/*
 * Gathers small helpers that mostly keep no state between calls. The geometry functions return new
 * values and build on each other: the range tests order their ends first, and the overlap tests
 * and the distance share one intersection. The colour functions split a packed value into
 * channels, compute in wider numbers and clamp on repacking. The desktop and system helpers wrap
 * platform calls and settle what the caller gets when these fail. The classes keep state: the word
 * mask holds its split parts, and the buffer owns its block.
 */
#include "foundation/text/utils.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/cells/errors.h"
#include "platform/ansi_text.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "platform/sysutils.h"

namespace qx {

// ---------------------------------------------------------------------------------------------
// Text

bool ParseBool(std::string_view text) {
  // Case and outer blanks go first, so " Yes " is accepted. The comparison is with whole words, so
  // "ye" and an empty text raise.
  const std::string t = Trim(AnsiLowerCase(text));
  if (t == "true" || t == "yes" || t == "y" || t == "1") return true;
  if (t == "false" || t == "no" || t == "n" || t == "0") return false;
  RaiseError("константа не распознана");
}

void MaskToRegExpr(std::string_view mask, std::string& expression) {
  std::string out = "(?i)^";
  size_t pos = 0;
  while (pos < mask.size()) {
    const size_t begin = pos;
    const char32_t ch = Utf8Decode(mask, pos);
    // The test is for ASCII only, so a letter such as "я" gets a backslash before its whole UTF-8
    // sequence, not before each byte.
    const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (ch == '*') {
      out += ".*";
    } else {
      if (!plain) out += '\\';
      out.append(mask, begin, pos - begin);
    }
  }
  expression = std::move(out);
}

void TTextMaskMatch::SetMask(std::string_view mask) {
  // Setting the same mask again keeps the parts already made.
  if (mask == mask_) return;
  mask_.assign(mask);
  parts_made_ = false;
  parts_.clear();
  found_.clear();
}

void TTextMaskMatch::MakeParts() {
  const std::string lower = AnsiLowerCase(mask_);
  size_t from = 0;
  while (from <= lower.size()) {
    size_t star = lower.find('*', from);
    // The last part ends at the end of the mask. Then from becomes size + 1, which ends the loop.
    if (star == std::string::npos) star = lower.size();
    if (star > from) parts_.push_back(lower.substr(from, star - from));
    from = star + 1;
  }
  found_.assign(parts_.size(), false);
  parts_made_ = true;
}

bool TTextMaskMatch::Matches(std::string_view text) {
  // The parts are made on first use. They and the text go through the same lower-casing, which is
  // what makes the search ignore case.
  if (!parts_made_) MakeParts();
  const std::string lower = AnsiLowerCase(text);
  bool all = true;
  for (size_t i = 0; i < parts_.size(); ++i) {
    found_[i] = lower.find(parts_[i]) != std::string::npos;
    all = all && found_[i];
  }
  return all;
}

// ---------------------------------------------------------------------------------------------
// Points, ranges, rectangles

bool PointsEqual(const TPoint& a, const TPoint& b) { return a.X == b.X && a.Y == b.Y; }

bool RectEqual(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// The usual atan2 arguments are swapped and Y is negated, as Y grows downwards: from (0, 0) to
// (10, 0) gives atan2(10, 0), a quarter turn. Working in double keeps the differences of distant
// points from overflowing.
double PointAngle(const TPoint& p1, const TPoint& p2) {
  return std::atan2(static_cast<double>(p2.X) - p1.X, static_cast<double>(p1.Y) - p2.Y);
}

double PointDistance(const TPoint& p1, const TPoint& p2) {
  return std::hypot(static_cast<double>(p2.X) - p1.X, static_cast<double>(p2.Y) - p1.Y);
}

TPoint MakePair(int32_t a, int32_t b) { return {a, b}; }

TPoint RangeOrder(const TPoint& r) { return r.X <= r.Y ? r : TPoint{r.Y, r.X}; }

// The ends may come in either order, but their difference must fit in 32 bits.
int32_t RangeLength(const TPoint& r) { return std::abs(r.Y - r.X); }

TPoint RangeShift(const TPoint& r, int32_t d) { return {r.X + d, r.Y + d}; }

// Ranges that lie apart give X above Y: (0, 3) and (5, 8) give (5, 3). Test for that before using
// the result as a range.
TPoint RangeIntersect(const TPoint& r1, const TPoint& r2) {
  const TPoint a = RangeOrder(r1), b = RangeOrder(r2);
  return {std::max(a.X, b.X), std::min(a.Y, b.Y)};
}

bool RangesOverlap(const TPoint& r1, const TPoint& r2) {
  const TPoint i = RangeIntersect(r1, r2);
  // The strict comparison excludes touching ranges: (0, 5) and (5, 8) meet in (5, 5), which has no
  // length.
  return i.X < i.Y;
}

TRect RectMoveTo(const TRect& r, int32_t x, int32_t y) {
  return {x, y, x + (r.Right - r.Left), y + (r.Bottom - r.Top)};
}

TRect RectMoveToRect(const TRect& r, const TRect& r2) { return RectMoveTo(r, r2.Left, r2.Top); }

// An axis other than 0 or 1 returns the rectangle unchanged.
TRect RectMoveAxis(const TRect& r, int axis, int32_t pos) {
  if (axis == 0) return RectMoveToX(r, pos);
  if (axis == 1) return RectMoveToY(r, pos);
  return r;
}

TRect RectMoveToX(const TRect& r, int32_t x) { return {x, r.Top, x + (r.Right - r.Left), r.Bottom}; }

TRect RectMoveToY(const TRect& r, int32_t y) { return {r.Left, y, r.Right, y + (r.Bottom - r.Top)}; }

TRect RectInflate(const TRect& r, int32_t dx, int32_t dy) {
  return {r.Left - dx, r.Top - dy, r.Right + dx, r.Bottom + dy};
}

// The sides may cross: a width of 4 deflated by 3 on each side becomes -2. RectWidth then answers
// 0.
TRect RectDeflate(const TRect& r, int32_t dx, int32_t dy) { return RectInflate(r, -dx, -dy); }

TRect RectEnlarge(const TRect& r, int32_t dw, int32_t dh) { return {r.Left, r.Top, r.Right + dw, r.Bottom + dh}; }

int32_t RectWidth(const TRect& r) { return std::max(r.Right - r.Left, 0); }

int32_t RectHeight(const TRect& r) { return std::max(r.Bottom - r.Top, 0); }

// Unlike RectWidth and RectHeight, this keeps the sign: Left 10 and Right 4 give -6 here and 0
// there.
int32_t RectAxisSize(const TRect& r, int axis) {
  if (axis == 0) return r.Right - r.Left;
  if (axis == 1) return r.Bottom - r.Top;
  return 0;
}

TRect RectSetSize(const TRect& r, const TSize& size) { return {r.Left, r.Top, r.Left + size.cx, r.Top + size.cy}; }

TRect RectSetAxisSize(const TRect& r, int axis, int32_t size) {
  if (axis == 0) return RectSetWidth(r, size);
  if (axis == 1) return RectSetHeight(r, size);
  return r;
}

TRect RectSetWidth(const TRect& r, int32_t width) { return {r.Left, r.Top, r.Left + width, r.Bottom}; }

TRect RectSetHeight(const TRect& r, int32_t height) { return {r.Left, r.Top, r.Right, r.Top + height}; }

// Half the side is added to the near edge, so the sum of both edges, which could overflow, is
// never formed. An odd side rounds towards Left or Top when the edges are in order: 1 and 4 give
// 2.
TPoint RectCenter(const TRect& r) { return {(r.Right - r.Left) / 2 + r.Left, (r.Bottom - r.Top) / 2 + r.Top}; }

// With an odd size the spare unit falls to the right or bottom: width 5 at X 10 runs from 8 to 13.
// Negative sizes count as 0.
TRect RectCenteredAt(const TSize& size, const TPoint& p) {
  const int32_t w = std::max(size.cx, 0), h = std::max(size.cy, 0);
  const int32_t left = p.X - w / 2, top = p.Y - h / 2;
  return {left, top, left + w, top + h};
}

// Swaps crossed edges, so that both sides come out as 0 or more.
TRect OrderRect(const TRect& r) {
  return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
          std::max(r.Top, r.Bottom)};
}

// Turns a rectangle whose Right and Bottom belong to it into one where they lie just outside, the
// form in which Right - Left is the width.
TRect RectToExclusive(const TRect& r) { return {r.Left, r.Top, r.Right + 1, r.Bottom + 1}; }

bool RectIntersect(const TRect& r1, const TRect& r2, TRect& r) {
  // The result is worked out before r is written, so r may be the same object as r1 or r2.
  const TRect i{std::max(r1.Left, r2.Left), std::max(r1.Top, r2.Top), std::min(r1.Right, r2.Right),
                std::min(r1.Bottom, r2.Bottom)};
  // Both sides must be above 0, so rectangles that share only an edge or a corner do not
  // intersect.
  if (i.Right > i.Left && i.Bottom > i.Top) {
    r = i;
    return true;
  }
  r = TRect{};
  return false;
}

bool RectsIntersect(const TRect& r1, const TRect& r2) {
  TRect i;
  return RectIntersect(r1, r2, i);
}

// Empty rectangles count too: (5, 5, 9, 9) joined with (0, 0, 0, 0) gives (0, 0, 9, 9).
TRect RectUnion(const TRect& r1, const TRect& r2) {
  return {std::min(r1.Left, r2.Left), std::min(r1.Top, r2.Top), std::max(r1.Right, r2.Right),
          std::max(r1.Bottom, r2.Bottom)};
}

bool RectContains(const TRect& outer, const TRect& inner) {
  return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
         inner.Bottom <= outer.Bottom;
}

// The inverse of RectSetSpan: for axis 0 or 1, putting the span back gives the same rectangle.
// Another axis answers (0, 0).
TPoint RectSpan(const TRect& r, int axis) {
  if (axis == 0) return {r.Left, r.Right};
  if (axis == 1) return {r.Top, r.Bottom};
  return {0, 0};
}

TPoint RectXSpan(const TRect& r) { return RectSpan(r, 0); }

TPoint RectYSpan(const TRect& r) { return RectSpan(r, 1); }

TRect RectSetSpan(const TRect& r, const TPoint& span, int axis) {
  if (axis == 0) return {span.X, r.Top, span.Y, r.Bottom};
  if (axis == 1) return {r.Left, span.X, r.Right, span.Y};
  return r;
}

TRect RectWithSpan(const TRect& r, const TPoint& span, int axis) { return RectSetSpan(r, span, axis); }

double RectDistance(const TRect& r1, const TRect& r2) {
  TRect i;
  if (RectIntersect(r1, r2, i)) {
    // The largest overlap the two sizes allow, so a rectangle wholly inside the other gives 0. For
    // (0, 0, 10, 10) and (5, 0, 15, 10) this is 100, the overlap is 50 and the answer 0.5.
    const double best = static_cast<double>(std::min(RectWidth(r1), RectWidth(r2))) *
                        std::min(RectHeight(r1), RectHeight(r2));
    if (best == 0) return 1;
    return 1 - static_cast<double>(RectWidth(i)) * RectHeight(i) / best;
  }
  // A negative gap means the spans overlap on that axis and counts as 0. For (0, 0, 10, 10) and
  // (13, 14, 20, 20) the gaps are 3 and 4, so the answer is 1 + 5 = 6; touching rectangles give 1.
  const double dx = std::max(0, std::max(r1.Left, r2.Left) - std::min(r1.Right, r2.Right));
  const double dy = std::max(0, std::max(r1.Top, r2.Top) - std::min(r1.Bottom, r2.Bottom));
  return 1 + std::hypot(dx, dy);
}

namespace {

// Shared by RectFitInside and RectFitCover, which differ only in the scale they take. A size of 40
// x 40 in (0, 0, 100, 50) has the scales 2.5 and 1.25: inside gives (25, 0, 75, 50), covering
// gives (0, -25, 100, 75).
TRect Fit(const TRect& r, const TSize& size, bool cover) {
  const int32_t w = RectWidth(r), h = RectHeight(r);
  if (size.cx <= 0 || size.cy <= 0) {
    // No proportions to keep: nothing fits.
    const TPoint c = RectCenter(r);
    return {c.X, c.Y, c.X, c.Y};
  }
  const float sx = static_cast<float>(w) / static_cast<float>(size.cx);
  const float sy = static_cast<float>(h) / static_cast<float>(size.cy);
  const float scale = cover ? std::max(sx, sy) : std::min(sx, sy);
  // Halves go to the even neighbour, as the default rounding mode does.
  const int32_t nw = static_cast<int32_t>(std::nearbyint(scale * static_cast<float>(size.cx)));
  const int32_t nh = static_cast<int32_t>(std::nearbyint(scale * static_cast<float>(size.cy)));
  // When covering, the difference can be negative, which moves the edge outside r and spreads the
  // excess over both sides.
  const int32_t left = r.Left + (w - nw) / 2, top = r.Top + (h - nh) / 2;
  return {left, top, left + nw, top + nh};
}

}  // namespace

TRect RectFitInside(const TRect& r, const TSize& size) { return Fit(r, size, false); }

TRect RectFitCover(const TRect& r, const TSize& size) { return Fit(r, size, true); }

// ---------------------------------------------------------------------------------------------
// Colours

namespace {

int RedOf(uint32_t c) { return static_cast<int>(c & 0xFF); }
int GreenOf(uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
int BlueOf(uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }
// Clamping comes before the shifts, so a channel that is too large or negative cannot spill into
// its neighbours. The top byte of the result is 0.
uint32_t MakeColor(int r, int g, int b) {
  return static_cast<uint32_t>(ClampByte(r)) | (static_cast<uint32_t>(ClampByte(g)) << 8) |
         (static_cast<uint32_t>(ClampByte(b)) << 16);
}
// In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

uint8_t ClampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// A channel stops at 0 or 255 while the others still move, so a large delta changes the hue as
// well as the brightness.
uint32_t ColorShift(uint32_t color, int delta) {
  return MakeColor(RedOf(color) + delta, GreenOf(color) + delta, BlueOf(color) + delta);
}

int ColorToGray(uint32_t color) {
  // The weights add up to 1, so white stays 255; pure blue gives 0.2 * 255 = 51.
  return ClampByte(RoundEven(0.3 * RedOf(color) + 0.5 * GreenOf(color) + 0.2 * BlueOf(color)));
}

uint32_t BlendColors(uint32_t c1, uint32_t c2, int w) {
  w = std::clamp(w, 0, 256);
  // Each term is rounded down by itself, so 255 mixed with 255 at w = 128 gives 127 + 127 = 254.
  // At w = 0 and w = 256 the chosen colour comes through exactly.
  auto mix = [w](int a, int b) { return ((a * (256 - w)) >> 8) + (b * w) / 256; };
  return MakeColor(mix(RedOf(c1), RedOf(c2)), mix(GreenOf(c1), GreenOf(c2)), mix(BlueOf(c1), BlueOf(c2)));
}

void HLSToRGB(int h, int l, int s, uint8_t& red, uint8_t& green, uint8_t& blue) {
  // Without saturation the colour is a grey of the given lightness, and the hue plays no part.
  if (s == 0) {
    red = green = blue = ClampByte(l);
    return;
  }
  const double L = l, S = s;
  // m2 is the highest and m1 the lowest channel level, with L midway between them. The added 127.5
  // is half the divisor 255, so it raises the quotient by a half.
  const double m2 = L <= 127.5 ? (L * (S + 255) + 127.5) / 255 : L + S - (L * S + 127.5) / 255;
  const double m1 = 2 * L - m2;
  // Gives one channel's level at its place on the hue circle: rising over the first sixth (42.5),
  // at m2 up to the half, falling until 170, then at m1. One wrap in each direction is enough for
  // h from 0 to 255, since the offsets are 85 either way.
  auto v = [m1, m2](double hue) {
    if (hue < 0) hue += 255;
    if (hue > 255) hue -= 255;
    if (hue < 42.5) return m1 + ((m2 - m1) * hue + 21.25) / 42.5;
    if (hue < 127.5) return m2;
    if (hue < 170) return m1 + ((m2 - m1) * (170 - hue) + 21.25) / 42.5;
    return m1;
  };
  // Red and blue read the same curve a third of the circle to either side of green. With h 0, l
  // 127 and s 255, m2 is 254.5 and m1 is -0.5, which gives (254, 0, 0).
  red = ClampByte(RoundEven(v(h + 85)));
  green = ClampByte(RoundEven(v(h)));
  blue = ClampByte(RoundEven(v(h - 85)));
}

TRGBTriple MakeRGBTriple(uint8_t red, uint8_t green, uint8_t blue) { return {red, green, blue}; }

// Clears the top byte, so that colours differing only there compare as equal.
uint32_t ColorRGB(uint32_t color) { return color & 0xFFFFFF; }

// ---------------------------------------------------------------------------------------------
// GUIDs

void ClearGUID(TGUID& guid) { guid = TGUID{}; }

bool SameGUID(const TGUID& a, const TGUID& b) { return a.ToBytes() == b.ToBytes(); }

bool IsNullGUID(const TGUID& guid) {
  const auto bytes = guid.ToBytes();
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

std::string GUIDToHex(const TGUID& guid) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : guid.ToBytes()) {
    // The high half of a byte comes first: 47 is written as "2F".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool HexToGUID(std::string_view hex, TGUID& guid) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Cleared before any check, so each failing return leaves the null GUID and not the caller's old
  // value.
  guid = TGUID{};
  // Braces and dashes are not accepted, so the text from NewGUIDString does not pass here, while
  // that from GUIDToHex does.
  if (hex.size() != 32) return false;
  // The bytes collect in a local, so a bad digit halfway leaves nothing partly filled in guid.
  std::array<uint8_t, 16> bytes{};
  for (size_t i = 0; i < 16; ++i) {
    const int hi = digit(hex[2 * i]), lo = digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  guid = TGUID::FromBytes(bytes);
  return true;
}

std::string NewGUIDHex() { return GUIDToHex(NewGUID()); }

std::string NewGUIDString() { return GUIDToString(NewGUID()); }

// ---------------------------------------------------------------------------------------------
// Operating system and desktop

bool IsWinNT() { return PlatformIsNTFamily(); }

uint32_t OSMajorVersion() { return PlatformMajorVersion(); }

// The version is a parameter, so the mapping depends on its arguments alone: code -1 gives Normal
// for version 4 and BelowNormal for 5.
TPriorityClass ProcessPriorityForCode(int code, uint32_t major_version) {
  switch (code) {
    case -2: return TPriorityClass::Idle;
    case -1: return major_version < 5 ? TPriorityClass::Normal : TPriorityClass::BelowNormal;
    case 0: return TPriorityClass::Normal;
    case 1: return major_version < 5 ? TPriorityClass::Normal : TPriorityClass::AboveNormal;
    case 2: return TPriorityClass::High;
    case 3: return TPriorityClass::RealTime;
    default: RaiseError("Неверный приоритет");
  }
}

// The code is translated first, so an unknown one raises before the system is asked for anything.
void SetProcessPriority(int code) { OSSetPriorityClass(ProcessPriorityForCode(code, OSMajorVersion())); }

void GetLoginUserName(std::string& name) {
  // The name was read into a buffer of 100 characters, the terminating zero included.
  name = Utf8Copy(OSLoginUserName(), 1, 99);
}

void SetClipboardText(const std::string& text) { UIClipboardSetText(text); }

void GetClipboardText(std::string& text) { text = UIClipboardGetText(); }

void ClipboardPutData(uint32_t format, const void* data, size_t size) { UIClipboardPutData(format, data, size); }

// The rectangle is zeroed first and filled only on success. A failed work area query does not fall
// back to the full screen size.
void GetScreenRect(bool work_area, TRect& r) {
  r = TRect{};
  if (work_area) {
    TRect area;
    if (UIScreenWorkArea(area)) r = area;
    return;
  }
  TSize size;
  if (UIScreenSize(size)) r = {0, 0, size.cx, size.cy};
}

void GetMousePos(TPoint& p) {
  TPoint at;
  p = UICursorPos(at) ? at : TPoint{-1, -1};
}

uint32_t GetKeyShiftState() {
  uint32_t state = 0;
  // VK_MENU is the Alt key. The bits add up, so Shift with Ctrl gives 5.
  if (UIKeyIsDown(VK_SHIFT)) state |= 1;
  if (UIKeyIsDown(VK_MENU)) state |= 2;
  if (UIKeyIsDown(VK_CONTROL)) state |= 4;
  return state;
}

// Sends one message per decoded character, not per byte; Utf8Decode moves pos forward.
void PostTextAsChars(TWindowId window, std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) UIPostCharMessage(window, Utf8Decode(text, pos));
}

void LastErrorText(std::string& text) {
  // errno is copied before anything else, because later library calls may change it.
  const int code = errno;
  text.clear();
  if (code == 0) return;
  std::string message = SysErrorMessage(code);
  // System messages can end in blanks or a line break, which would spoil the text where it is put
  // into a sentence.
  while (!message.empty() && (message.back() == ' ' || message.back() == '\r' || message.back() == '\n'))
    message.pop_back();
  text = "Win32: " + message;
}

void GetWallpaperPath(std::string& path) {
  path.clear();
  // For major version 4 and below the path stays empty; a longer path is cut to 260 characters.
  if (OSMajorVersion() > 4) path = Utf8Copy(UIWallpaperPath(), 1, 260);
}

void ReadRegString(HKEY root_key, const std::string& key_path, const std::string& value_name, std::string& text) {
  TRegistry registry;
  registry.SetRootKey(root_key);
  // Nothing was opened on this way out, so there is no key to close.
  if (!registry.OpenKeyReadOnly(key_path)) return;
  std::string bytes;
  if (registry.ReadValueBytes(value_name, bytes)) {
    // The value is cut at its first zero byte, so a stored terminator does not get into the text.
    // A value that cannot be read leaves text unchanged.
    const size_t zero = bytes.find('\0');
    if (zero != std::string::npos) bytes.resize(zero);
    text = Cp1251ToUtf8(bytes);
  }
  registry.CloseKey();
}

// Works on the key the registry object already has open, and neither opens nor closes one. The
// caller owns the list, which can be empty but not null when the value holds nothing but
// separators.
std::unique_ptr<TStringList> ReadRegMultiString(TRegistry* registry, const std::string& value_name) {
  if (registry == nullptr) RaiseError("TRegistry object not assigned.");
  std::string bytes;
  if (!registry->ReadValueBytes(value_name, bytes) || bytes.empty()) return nullptr;
  auto lines = std::make_unique<TStringList>();
  std::string line;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    // The byte must be unsigned: where char is signed, Cyrillic letters of code page 1251 are
    // negative, would fall below 32 and would be taken for line ends.
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b < 32) {
      if (!line.empty()) lines->Add(Cp1251ToUtf8(line));
      line.clear();
    } else {
      line += static_cast<char>(b);
    }
  }
  // Adds a line whose terminator was the skipped last byte. With "ab", 0, "cd", 0 the loop stops
  // before the final 0, and "cd" is still waiting here.
  if (!line.empty()) lines->Add(Cp1251ToUtf8(line));
  return lines;
}

void BiosVersionText(std::string& text) {
  try {
    text = OSBiosVersion();
  } catch (...) {
    text.clear();
  }
}

// ---------------------------------------------------------------------------------------------
// Small classes

TAutoBuffer::~TAutoBuffer() { std::free(memory_); }

// Resizing may move the block, so pointers taken from Memory() earlier must not be used
// afterwards. After a size of 0 the next block counts as a first one and is zero-filled again.
void TAutoBuffer::SetSize(size_t size) {
  if (size == 0) {
    std::free(memory_);
    memory_ = nullptr;
    size_ = 0;
    return;
  }
  void* block = memory_ == nullptr ? std::calloc(size, 1) : std::realloc(memory_, size);
  // The new pointer is held in a local until it is checked. On failure memory_ and size_ still
  // describe the old block, which stays owned and is freed later.
  if (block == nullptr) throw std::bad_alloc();
  memory_ = block;
  size_ = size;
}

// A smaller size, 0 included, changes nothing, so this call never frees the block.
void TAutoBuffer::EnsureSize(size_t size) {
  if (size > size_) SetSize(size);
}

void TNamedThread::Execute() {
  try {
    // ClassName() is asked here and not in the constructor, where a virtual call would not reach
    // the derived class.
    NameThreadForDebugging(thread_name_.empty() ? ClassName() : thread_name_);
  } catch (...) {
    // Naming is a courtesy to debuggers; the thread runs on without it.
  }
}

// ---------------------------------------------------------------------------------------------
// Numbers and bytes

int32_t Gcd(int32_t a, int32_t b) {
  // Euclid's remainders give what repeated subtraction gives, without its running time.
  int64_t x = std::llabs(a), y = std::llabs(b);
  if (x == 0 || y == 0) return static_cast<int32_t>(x + y);
  // For 12 and 18 the pairs run (12, 18), (18, 12), (12, 6), (6, 0), and the answer is 6. A
  // smaller first number only costs one extra round.
  while (y != 0) {
    const int64_t t = x % y;
    x = y;
    y = t;
  }
  return static_cast<int32_t>(x);
}

int32_t Lcm(int32_t a, int32_t b) {
  const int32_t g = Gcd(a, b);
  if (g == 0) return 0;  // both are 0
  // The product is formed in 64 bits, where two 32-bit factors always fit; the quotient must fit
  // in 32. The sign of the product stays: -4 and 6 give -24 / 2 = -12.
  return static_cast<int32_t>(static_cast<int64_t>(a) * b / g);
}

uint32_t BufChecksum(const void* buffer, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  uint32_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    value ^= p[i];
    // The rotation makes the order of the bytes count: 2, 1 gives 10, while 1, 2 ends at 0 and is
    // answered as 1. An empty buffer also gives 1.
    value = (value << 1) | (value >> 31);
  }
  return value == 0 ? 1 : value;
}

uint32_t TickDiff(uint32_t a, uint32_t b) { return b >= a ? b - a : 0xFFFFFFFFu - a + b; }

// Only the sign of the answer is fit for ordering, as its size is a byte difference in one case
// and 1 in another. Bytes compare as unsigned, so 0x80 is above 0x7F.
int CompareBytes(const void* a, size_t len_a, const void* b, size_t len_b) {
  const uint8_t* pa = static_cast<const uint8_t*>(a);
  const uint8_t* pb = static_cast<const uint8_t*>(b);
  const size_t n = std::min(len_a, len_b);
  for (size_t i = 0; i < n; ++i)
    if (pa[i] != pb[i]) return static_cast<int>(pa[i]) - static_cast<int>(pb[i]);
  if (len_a > len_b) return 1;
  if (len_a < len_b) return -1;
  return 0;
}

// An empty block answers true, whatever the value.
bool AllBytesEqual(const void* data, size_t length, uint8_t value) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  return std::all_of(p, p + length, [value](uint8_t b) { return b == value; });
}

bool IntInArray(int32_t value, std::span<const int32_t> values) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

bool IntInArray(int32_t value, std::initializer_list<int32_t> values) {
  return IntInArray(value, std::span<const int32_t>(values.begin(), values.size()));
}

namespace {

// Adapts a search record to the interface that BinarySearch works on. It keeps a reference, so the
// record must outlive it, but copies Mode once when it is built.
class TListFind : public TCustomBinaryFind {
public:
  explicit TListFind(const TListSearchRec& search) : search_(search) { Mode = search.Mode; }
  int Compare(const void* key, int index) override { return search_.Compare(key, search_.List->Get(index)); }
  // A null List counts as empty.
  int Count() override { return search_.List ? search_.List->Count() : 0; }

private:
  const TListSearchRec& search_;
};

}  // namespace

// The list must already be in the order that the record's Compare follows, or halving it can miss
// an item that is there. Index is written whether or not the key was found, so check the answer
// before treating it as a match.
bool ListBinarySearch(TListSearchRec& search) {
  TListFind finder(search);
  int index = 0;
  const bool found = BinarySearch(finder, search.Key, index);
  search.Index = index;
  return found;
}

}  // namespace qx
