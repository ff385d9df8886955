// The report stream and the report file. A report run lays its pages out into a tree of stream
// nodes (the root TReportStream, its output pages TRepStreamPage, the rectangles TRepStreamRect
// drawn on them) and writes that tree once as the ".pln" file that the report viewer reads: plain
// text in code page 1251, every line ended by CR LF, parents and children told apart by two blanks
// of indentation a level. The file's bytes are the contract with the viewer.
//
// Ownership: every node owns its child slots (and a rectangle its image); freeing the root frees
// the whole tree. Slots are ordered and may stay empty; empty slots are skipped when writing.
// Report items, page controls and the items' containers are only referred to.
//
// Writing moves the rectangles in place (a skipped node's children take its offset), so a stream is
// written at most once. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/core/skins.h"
#include "controls/core/text_container.h"
#include "platform/datetime.h"
#include "platform/font.h"
#include "platform/ui_hooks.h"

namespace qx {

class TQXCustomReportLabel;
class TQXImage;
class TQXReportItem;
class TQXReportPageCustom;

// The lines of a report file as the file holds them: code page 1251, each ended by CR LF, in one
// buffer.
class TReportLines {
public:
  // Starts a line with its indentation (two blanks a level, none at 0 or less) and answers the
  // buffer to append the line's bytes to; EndLine ends it.
  std::string& BeginLine(int32_t level);
  void EndLine();
  int32_t Count() const { return count_; }
  const std::string& Bytes() const { return bytes_; }
  // The lines one by one as UTF-8, without their ends.
  std::vector<std::string> ToVector() const;

private:
  std::string bytes_;
  int32_t count_ = 0;
};

// --- value formatters; decimal numbers without leading zeros or blanks ---
// "L,T,R,B".
std::string FormatRectText(const TRect& rect);
// "$" and the colour's low three bytes as six upper-case hex digits, blue first (BBGGRR); the top
// byte (the platform's system colours) is dropped.
std::string FormatColorText(TColor color);
// "frame=width,style,sides,colour": the TFrameStyle ordinal and the sides' bit value.
std::string FormatFrameText(int32_t width, TFrameStyle style, TSkinBoxSides sides, TColor color);
// "text=\"escaped text\",style,\"font name\",points,font style bits,colour,(borders)"; the font name
// is not escaped.
std::string FormatTextPart(std::string_view text, const TRect& borders, const TFont& font, TTextStyle text_style);
// The report file's escaping: every character 0 to 31, the double quote and the backslash becomes
// a backslash and two upper-case hex digits of its code page 1251 code (CR LF gives \0D\0A).
std::string EscapeReportText(std::string_view text);

// The base of every node: an owning list of child slots, the report item it describes and its
// rectangle in the parent's coordinates (page units).
class TRepStreamItem {
public:
  TRepStreamItem();
  virtual ~TRepStreamItem();
  TRepStreamItem(const TRepStreamItem&) = delete;
  TRepStreamItem& operator=(const TRepStreamItem&) = delete;

  // index -1 appends; any other index stores the node in that slot, growing the list with empty
  // slots. A slot that holds a node raises "Уже есть !" and keeps its node (the new one is freed).
  // Answers the slot index.
  int32_t AddChild(int32_t index, std::unique_ptr<TRepStreamItem> node);
  // Empties the slot, freeing its node and everything below it; the slot stays in the list. An
  // index outside the list does nothing.
  void ClearChild(int32_t index);
  int32_t ChildCount() const { return static_cast<int32_t>(children_.size()); }
  // Nil for an empty slot; the index must lie inside the list.
  TRepStreamItem* Child(int32_t index) const { return children_.at(static_cast<size_t>(index)).get(); }

  // Writes the node's own lines at level; answers the level its children are written below (they
  // go one deeper). skipped set means the node wrote nothing and its children take its place.
  virtual int32_t WriteTo(TReportLines& lines, int32_t level, bool& skipped);
  // Two blanks a level (none at 0 or less), then the text (UTF-8) in code page 1251.
  static void WriteLine(TReportLines& lines, int32_t level, std::string_view text);

  // Not owned; nil for pages and the root.
  TQXReportItem* Source = nullptr;
  TRect Rect{0, 0, 0, 0};

private:
  std::vector<std::unique_ptr<TRepStreamItem>> children_;
};

// One output page.
class TRepStreamPage : public TRepStreamItem {
public:
  // An empty line, "; страница N" and the page line: the page control's size (swapped for
  // landscape already), its print space, orientation and PrintDate as 0 or 1.
  int32_t WriteTo(TReportLines& lines, int32_t level, bool& skipped) override;

  // Not owned; gives the page line its geometry.
  TQXReportPageCustom* PageControl = nullptr;
  // The running number within the report, from 1.
  int32_t Number = 0;
  bool PrintDate = true;
};

// One rectangle drawn on a page.
class TRepStreamRect : public TRepStreamItem {
public:
  TRepStreamRect();
  ~TRepStreamRect() override;

  // The source item is transparent, has no frame to draw (width 0 or no sides), Text is empty and
  // it is no report label or its image container holds no image.
  bool NothingToDraw() const;
  // Nothing when NothingToDraw (skipped); else one line "rect=..." with the background unless
  // transparent, the frame when its width is 1 or more, the text part when Text is not empty and
  // the image part when the source is a report label and Image has a part.
  int32_t WriteTo(TReportLines& lines, int32_t level, bool& skipped) override;

  TQXImage* Image() const { return image_.get(); }
  // Takes the image, freeing the one held before.
  void SetImage(std::unique_ptr<TQXImage> image);

  std::string Text;
  TSkinBoxSides FrameSides;
  TTextStyle TextStyle;

private:
  bool NothingToDraw(const TQXCustomReportLabel* label) const;

  std::unique_ptr<TQXImage> image_;
};

// The root: its children are the output pages in order.
class TReportStream : public TRepStreamItem {
public:
  // Empty, Compressed on.
  TReportStream();

  // The header block: the comment lines and the report line; answers level - 1 so that the pages
  // are written at the root's level. The first comment line carries Name with every control
  // character written as a blank (a line break there would start a line of content); the report
  // line carries it escaped.
  int32_t WriteTo(TReportLines& lines, int32_t level, bool& skipped) override;
  // The whole tree's lines (WriteReportStreamNode from the root at level 0).
  TReportLines RenderLines();
  // Renders the tree and writes its bytes, replacing the file; with Compressed the bytes go into a compressed file ("QXZL", one zlib stream at the best
  // level). File errors propagate.
  void SaveToFile(const std::string& file_name);

  std::string Name;
  bool Compressed = true;
  TDateTime Date = 0;
};

// Moves the node's Rect by offset, writes it, then its non-empty child slots in order: one level
// deeper and relative to it, or, when it was skipped, at its own level moved by its Left and Top.
void WriteReportStreamNode(TRepStreamItem& node, int32_t level, TPoint offset, TReportLines& lines);

}  // namespace qx
