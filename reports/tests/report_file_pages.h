// For the tests of report generation: a test aid that reads our own report file (".pln") back
// into its pages and rectangles and draws each page into a bitmap (white paper, each rectangle's
// background, frame and text at half size), so that the tests can check and picture what a run
// wrote. It is no viewer: it reads only what the tests need.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphics.h"

namespace qx::test {

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct TFileRect {
  TRect rect;  // page coordinates
  bool filled = false;
  TColor background = 0;
  int32_t frame = 0;
  std::string text;
};
struct TFilePage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<TFileRect> rects;
};

inline int32_t HexDigit(char c) { return c <= '9' ? c - '0' : (c & ~0x20) - 'A' + 10; }

// The pages of a ".pln" file: each "rect=" line at its indentation level, relative to the last rect
// one level up (the page at level 0).
inline std::vector<TFilePage> ReadReportFile(const std::string& path) {
  const std::string text = Cp1251ToUtf8(ReadText(path));
  std::vector<TFilePage> pages;
  std::vector<TPoint> origins{{0, 0}};
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 2;
    size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ') ++indent;
    const std::string body = line.substr(indent);
    const size_t level = indent / 2;
    if (body.rfind("page size=", 0) == 0) {
      pages.emplace_back();
      sscanf(body.c_str(), "page size=%d,%d", &pages.back().width, &pages.back().height);
      origins.assign(1, TPoint{0, 0});
    } else if (body.rfind("rect=", 0) == 0 && !pages.empty()) {
      TFileRect r;
      sscanf(body.c_str(), "rect=%d,%d,%d,%d", &r.rect.Left, &r.rect.Top, &r.rect.Right, &r.rect.Bottom);
      origins.resize(level);
      const TPoint origin = origins.back();
      r.rect = {r.rect.Left + origin.X, r.rect.Top + origin.Y, r.rect.Right + origin.X, r.rect.Bottom + origin.Y};
      origins.push_back({r.rect.Left, r.rect.Top});
      if (const size_t bk = body.find(" bkcolor=$"); bk != std::string::npos) {
        r.filled = true;
        r.background = static_cast<TColor>(std::stoul(body.substr(bk + 10, 6), nullptr, 16));
      }
      if (const size_t frame = body.find(" frame="); frame != std::string::npos) r.frame = std::stoi(body.substr(frame + 7));
      if (const size_t quote = body.find(" text=\""); quote != std::string::npos) {
        for (size_t i = quote + 7; i < body.size() && body[i] != '"'; ++i) {
          if (body[i] == '\\' && i + 2 < body.size()) {
            r.text += static_cast<char>(HexDigit(body[i + 1]) * 16 + HexDigit(body[i + 2]));
            i += 2;
          } else {
            r.text += body[i];
          }
        }
      }
      pages.back().rects.push_back(r);
    }
  }
  return pages;
}

// The page at half size: white paper, each rectangle's background, frame and text.
inline std::unique_ptr<TBitmap> DrawFilePage(const TFilePage& page) {
  constexpr double kScale = 0.5;
  auto scaled = [](const TRect& r) {
    return TRect{static_cast<int32_t>(r.Left * kScale), static_cast<int32_t>(r.Top * kScale),
                 static_cast<int32_t>(r.Right * kScale), static_cast<int32_t>(r.Bottom * kScale)};
  };
  auto bitmap = std::make_unique<TBitmap>(static_cast<int>(page.width * kScale), static_cast<int>(page.height * kScale));
  TCanvas& canvas = *bitmap->Canvas();
  canvas.Brush()->SetColor(clWhite);
  canvas.FillRect({0, 0, bitmap->Width(), bitmap->Height()});
  for (const TFileRect& r : page.rects) {
    const TRect area = scaled(r.rect);
    if (r.filled) {
      canvas.Brush()->SetColor(r.background);
      canvas.FillRect(area);
    }
    if (r.frame > 0) {
      canvas.Brush()->SetColor(clBlack);
      canvas.FrameRect(area);
    }
    if (!r.text.empty()) {
      canvas.Brush()->SetStyle(bsClear);
      canvas.Font()->SetSize(8);
      canvas.TextRect(area, area.Left + 3, area.Top + 2, r.text);
      canvas.Brush()->SetStyle(bsSolid);
    }
  }
  return bitmap;
}

}  // namespace qx::test
