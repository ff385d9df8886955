// The look adapters of placed entities: which entities get them (the designer, the visual's
// family), a report item's bounds through the size rows, the panel's and the report item's own
// colour, frame and transparency values, the sides as single bits, and the text rows that change
// only what they name and mark it in the text container's modify flags.
#include <gtest/gtest.h>

#include "formdesigner/tests/designer_props_fixture.h"
#include "platform/font.h"

namespace qx::test {
namespace {

// Writes look and text properties through the rows of placed entities and then asks the visual
// itself what it holds. The strings below are the keys by which FindProp and PropOf find a row.
// SetUp places a form label, whose visual is an image panel, and a report text, whose visual is a
// report item, so the same cases can run over both families. A test fetches a row, sets its Value
// and calls Write; to read a value back it fetches the row again, so that the answer comes from
// the visual and not from the row just written.
constexpr const char* kTransparentId = "CE2D29AF832442C384A9ACD7DA542A68";
constexpr const char* kColorId = "3718E3D2CC1D4FA5AD8E9068F0A681BB";
constexpr const char* kLeftId = "23066B53D88541A2A0B1B0A4BA9474A1";
constexpr const char* kTopId = "3A2FBF118EC74FF695A676C01466C50C";
constexpr const char* kWidthId = "13BAAA249B164C06A18DACB6D83133D2";
constexpr const char* kHeightId = "468FE877B9BC42F0B735911492AA8118";
constexpr const char* kFrameColorId = "77CC581DA18C456D96BEBB05F3D80F28";
constexpr const char* kFrameWidthId = "329160C009D849B28C29B03E45194C56";
constexpr const char* kLeftSideId = "89981EE0E0534BCDBE754A2EEBDC4593";
constexpr const char* kRightSideId = "696CD7295A5E4B83B247B693368BC37B";
constexpr const char* kTopSideId = "26D9109D050744288B424B88BB71CE34";
constexpr const char* kBottomSideId = "C435826A7CAF4B88B85B9083877A6D97";
constexpr const char* kTextId = "33E0A432470645899A715CE075C5FD5B";
constexpr const char* kAlignId = "DEC0288679E84A0AAA27FB1B29593114";
constexpr const char* kFontNameId = "F3F205C4EBC2481FA30DFF38064809D4";
constexpr const char* kBoldId = "45B3760D744D4D7AACD0F5E2217C10CA";
constexpr const char* kItalicId = "20E5D2B5C9FF4330BBCE27D904287877";
constexpr const char* kUnderlineId = "854F58F30D614E84A1F68DD01ADD7348";
constexpr const char* kFontSizeId = "450B6C954349475BBD3230C54B7AAB7B";
constexpr const char* kFontColorId = "BD426574583B4536B9CDD1EA837A51C9";
constexpr const char* kShadowId = "0638422B842E4DF48D54637B4E861EE5";

class VisualPropsTest : public DesignerPropsFixture {
protected:
  void SetUp() override {
    DesignerPropsFixture::SetUp();
    // Built from the outside in: the page holds the band and the band holds the text. Each is
    // checked before the next is placed into it, and a failure stops the test before its body.
    page_ = ReportPage();
    ASSERT_NE(page_, nullptr);
    band_ = Put<TReportPanel>(page_, [](TReportPanel* panel) { panel->SetPanelType(rptMain); });
    ASSERT_NE(band_, nullptr);
    decor_ = PutText(band_);
    ASSERT_NE(decor_, nullptr);
    label_ = Place<TDecorLabel>(form_);
  }
  // The text container of a form label or a report text.
  TQXTextContainer* TextOf(TScenarioEntity* entity) const {
    // Only label_ and decor_ may be passed: whatever is not the label is answered with the report
    // text's container.
    return entity == label_ ? label_->Panel()->Text() : decor_->Label()->Text();
  }

  TReportPage* page_ = nullptr;
  TReportPanel* band_ = nullptr;
  TReportDecor* decor_ = nullptr;
  TDecorLabel* label_ = nullptr;
};

TEST_F(VisualPropsTest, TheAdaptersFollowTheDesignerAndTheVisualsFamily) {
  struct Case {
    const char* name;
    TScenarioEntity* entity;
    bool look;
    bool text;
  } cases[] = {
      {"a label on an object form (an image panel)", label_, true, true},
      {"a label in the class constructor", Place<TConstructorLabel>(form_), false, false},
      {"an input field (an image panel)", FieldOver<TDEditField>(form_, "Имя"), true, true},
      {"a report band (a report item)", band_, true, false},
      {"a report text (a report label)", decor_, true, true},
      {"the object form itself (a panel, no text)", form_, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list is owned here and kept for the whole case, since the rows are looked up in it.
    std::unique_ptr<TPropList> props = PropMan()->PropsForComponent(c.entity);
    // Samples size, frame, side and background rows. They must be there or be missing together, so
    // one flag serves the group and the failing key is printed.
    for (const char* id : {kTransparentId, kColorId, kLeftId, kWidthId, kFrameColorId, kBottomSideId})
      EXPECT_EQ(props->FindProp(id) != nullptr, c.look) << id;
    // Asked apart from the look rows, because an entity can have a look without a text: the band
    // and the form have the first group and not this one.
    for (const char* id : {kTextId, kAlignId, kFontNameId, kBoldId, kFontSizeId, kFontColorId, kShadowId})
      EXPECT_EQ(props->FindProp(id) != nullptr, c.text) << id;
  }
}

TEST_F(VisualPropsTest, TheRowsCarryTheirCaptionsCategoriesAndImages) {
  // A form label has both the look and the text rows, so one list can answer for the whole table.
  std::unique_ptr<TPropList> props = PropMan()->PropsForComponent(label_);
  struct Row {
    const char* id;
    const char* caption;
    const char* category;
    const char* image;
  } rows[] = {
      {kTransparentId, "Прозрачный фон", "Визуальные", "transparent"},
      {kColorId, "Цвет фона", "Визуальные", "colors"},
      {kLeftId, "%01 Слева", "Визуальные\\Размер", "prop_left"},
      {kHeightId, "%04 Высота", "Визуальные\\Размер", "prop_height"},
      {kFrameWidthId, "%02 Ширина рамки", "Визуальные\\Рамка", "line_width"},
      {kRightSideId, "%04 Правая граница", "Визуальные\\Рамка", "sides#1"},
      {kTopSideId, "%05 Верхняя граница", "Визуальные\\Рамка", "sides#2"},
      {kTextId, "Текст", "Визуальные", "caption"},
      {kAlignId, "Ориентация текста", "Визуальные", "format-up-left"},
      {kFontNameId, "Шрифт текста", "Визуальные\\Шрифт", "types\\font"},
      {kUnderlineId, "Подчеркнутый", "Визуальные\\Шрифт", "format-text-underline"},
      {kFontSizeId, "Размер шрифта", "Визуальные\\Шрифт", "prop_font_size"},
      {kFontColorId, "Цвет", "Визуальные\\Шрифт", "colors"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.caption);
    TComPropCustom* prop = props->FindProp(r.id);
    // Stops the test at a missing row, since the checks below read its fields.
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->Caption, r.caption);
    EXPECT_EQ(prop->Category, r.category);
    EXPECT_EQ(prop->Image, r.image);
  }
}

TEST_F(VisualPropsTest, AReportItemsSizeRowsMoveOnlyTheEdgeTheyName) {
  TQXReportItem* item = decor_->Label();
  struct Case {
    const char* name;
    // The four numbers are edges: left, top, right, bottom. Width 50 on {100, 200, 400, 300} puts
    // the right edge at 100 + 50 = 150. Left 10 keeps the width of 300, so the right edge follows
    // to 310.
    TRect before;
    const char* id;
    int32_t value;
    TRect after;
  } cases[] = {
      {"width 50 keeps the left edge", {100, 200, 400, 300}, kWidthId, 50, {100, 200, 150, 300}},
      {"height 30 keeps the top edge", {100, 200, 400, 300}, kHeightId, 30, {100, 200, 400, 230}},
      {"left moves the item, its size kept", {100, 200, 400, 300}, kLeftId, 10, {10, 200, 310, 300}},
      {"top moves the item, its size kept", {100, 200, 400, 300}, kTopId, 0, {100, 0, 400, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for every case, so that no case builds on the edges left by the one before.
    item->SetBoundsRect(c.before);
    auto* prop = PropOf<TCPropInteger>(decor_, c.id);
    ASSERT_NE(prop, nullptr);
    prop->Value = c.value;
    Write(prop);
    EXPECT_EQ(item->BoundsRect(), c.after);
  }
  // An item whose right and bottom edges lie before its left and top ones reads no size.
  item->SetBoundsRect({300, 400, 100, 350});
  // The differences here are 100 - 300 = -200 and 350 - 400 = -50; the rows give 0 in place of a
  // negative size.
  EXPECT_EQ(PropOf<TCPropInteger>(decor_, kWidthId)->Value, 0);
  EXPECT_EQ(PropOf<TCPropInteger>(decor_, kHeightId)->Value, 0);
  // The position is not adjusted in the same way: left and top are read as they stand, even when
  // the opposite edge lies before them.
  EXPECT_EQ(PropOf<TCPropInteger>(decor_, kLeftId)->Value, 300);
  EXPECT_EQ(PropOf<TCPropInteger>(decor_, kTopId)->Value, 400);
}

TEST_F(VisualPropsTest, ColoursFrameAndTransparencyReachEachFamilysOwnValues) {
  TQXImagePanel* panel = label_->Panel();
  TQXReportLabel* item = decor_->Label();
  struct Look {
    TColor color, frame_color;
    int32_t frame_width;
    bool transparent;
  };
  struct Case {
    const char* name;
    TScenarioEntity* entity;
    Look written;
    // Called after the writes, so it reads the visual at that moment. It also hides that the two
    // families name their frame colour differently, FrameColor1 and FrameColor.
    std::function<Look()> visual;  // what the visual holds
  } cases[] = {
      {"a panel", label_, {0x0000FF, 0x00FF00, 3, true},
       [&] { return Look{panel->Color(), panel->FrameColor1(), panel->FrameWidth(), panel->Transparent()}; }},
      {"a report item", decor_, {0x0000FF, 0x00FF00, 3, false},
       [&] { return Look{item->Color(), item->FrameColor(), item->FrameWidth(), item->Transparent()}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* color = PropOf<TCPropColor>(c.entity, kColorId);
    color->Value = c.written.color;
    Write(color);
    auto* frame = PropOf<TCPropColor>(c.entity, kFrameColorId);
    frame->Value = c.written.frame_color;
    Write(frame);
    auto* width = PropOf<TCPropInteger>(c.entity, kFrameWidthId);
    width->Value = c.written.frame_width;
    Write(width);
    auto* transparent = PropOf<TCPropBoolean>(c.entity, kTransparentId);
    transparent->Value = c.written.transparent;
    Write(transparent);
    // Taken once all four rows are written, so a later write that spoiled an earlier value would
    // be noticed.
    const Look held = c.visual();
    EXPECT_EQ(held.color, c.written.color);
    EXPECT_EQ(held.frame_color, c.written.frame_color);
    EXPECT_EQ(held.frame_width, c.written.frame_width);
    EXPECT_EQ(held.transparent, c.written.transparent);
    // And read back as written.
    EXPECT_EQ(PropOf<TCPropColor>(c.entity, kColorId)->Value, c.written.color);
    EXPECT_EQ(PropOf<TCPropColor>(c.entity, kFrameColorId)->Value, c.written.frame_color);
    EXPECT_EQ(PropOf<TCPropInteger>(c.entity, kFrameWidthId)->Value, c.written.frame_width);
    // The last of the fresh rows. The panel is written true and the report item false, so both
    // values make the way there and back.
    EXPECT_EQ(PropOf<TCPropBoolean>(c.entity, kTransparentId)->Value, c.written.transparent);
  }
}

TEST_F(VisualPropsTest, ASideRowChangesOnlyItsOwnSide) {
  auto sides_of = [&](TScenarioEntity* entity) {
    // The panel and the report item keep their sides under different names; this and the setter
    // below let one loop serve both.
    return entity == label_ ? label_->Panel()->Sides() : decor_->Label()->FrameSides();
  };
  auto set_sides = [&](TScenarioEntity* entity, TSkinBoxSides sides) {
    if (entity == label_)
      label_->Panel()->SetSides(sides);
    else
      decor_->Label()->SetFrameSides(sides);
  };
  struct Case {
    const char* name;
    const char* id;
    TSkinBoxSides left;  // after clearing the side on a frame of all four
  } cases[] = {
      {"bottom cleared", kBottomSideId, {fsLeft, fsTop, fsRight}},
      {"left cleared", kLeftSideId, {fsTop, fsRight, fsBottom}},
      {"right cleared", kRightSideId, {fsLeft, fsTop, fsBottom}},
      {"top cleared", kTopSideId, {fsLeft, fsRight, fsBottom}},
  };
  // The element type is spelled out because the two pointers are of different classes and meet
  // only in their common base.
  for (TScenarioEntity* entity : std::vector<TScenarioEntity*>{label_, decor_})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(entity == label_ ? "panel: " : "report item: ") + c.name);
      set_sides(entity, kAllSides);
      // Fetched after the sides are set, since the row carries the value it found when it was
      // made.
      auto* side = PropOf<TCPropBoolean>(entity, c.id);
      ASSERT_NE(side, nullptr);
      EXPECT_TRUE(side->Value);
      side->Value = false;
      Write(side);
      // The whole set is compared, so a neighbouring side lost together with the named one fails
      // the case.
      EXPECT_EQ(sides_of(entity), c.left);
      EXPECT_FALSE(PropOf<TCPropBoolean>(entity, c.id)->Value);
      // Turned on again from a frame without sides: only that side.
      set_sides(entity, {});
      // The visual changed behind the former row's back, so a new row is needed before writing.
      side = PropOf<TCPropBoolean>(entity, c.id);
      side->Value = true;
      Write(side);
      // The difference of sets is just the side of the row: all four without {left, top, right}
      // leaves {bottom}.
      EXPECT_EQ(sides_of(entity), kAllSides - c.left);
    }
}

TEST_F(VisualPropsTest, TextRowsChangeWhatTheyNameAndMarkItInTheContainer) {
  // A style enumerator is the position of its bit. These two must come through a change of
  // alignment unharmed, as the shadow must.
  const uint32_t wrap_ellipsis = (1u << tsWordWrap) | (1u << tsEllipsis);
  struct Case {
    const char* name;
    TTextStyle style_before;
    TFontStyles font_before;
    std::function<void(TScenarioEntity*)> write;
    uint32_t style_after;
    TFontStyles font_after;
    // The complete value of the modify flags after the write, not merely a bit that must be among
    // them.
    uint8_t marked;
  } cases[] = {
      {"bold on keeps italic", TTextStyle{tsVertAlignTop, tsHorizAlignLeft}, TFontStyles{fsItalic},
       [&](TScenarioEntity* e) {
         auto* bold = PropOf<TCPropBoolean>(e, kBoldId);
         // The row must read the state before it is changed: with only italic set, bold is off.
         // Writing it then has to add to the font style and not replace it.
         EXPECT_FALSE(bold->Value);
         bold->Value = true;
         Write(bold);
       },
       (1u << tsVertAlignTop) | (1u << tsHorizAlignLeft), TFontStyles{fsBold, fsItalic}, kTextModifyFont},
      {"underline off keeps bold", TTextStyle{tsVertAlignTop}, TFontStyles{fsBold, fsUnderline},
       [&](TScenarioEntity* e) {
         auto* underline = PropOf<TCPropBoolean>(e, kUnderlineId);
         // Starts from bold and underline, so the row has one style to take away and another to
         // leave.
         EXPECT_TRUE(underline->Value);
         underline->Value = false;
         Write(underline);
       },
       1u << tsVertAlignTop, TFontStyles{fsBold}, kTextModifyFont},
      {"the alignment keeps word-wrap, ellipsis and shadow",
       TTextStyle{tsVertAlignTop, tsHorizAlignLeft, tsWordWrap, tsEllipsis, tsShadow}, TFontStyles{},
       [&](TScenarioEntity* e) {
         auto* align = PropOf<TCPropTextAlign>(e, kAlignId);
         // The container also has word-wrap, ellipsis and shadow at this point, yet the row's
         // value holds the two alignment bits alone. Writing must therefore put back the other
         // three from the container.
         EXPECT_EQ(align->Value, (1u << tsVertAlignTop) | (1u << tsHorizAlignLeft));
         align->Value = static_cast<uint16_t>((1u << tsVertAlignBottom) | (1u << tsHorizAlignCenter));
         Write(align);
       },
       (1u << tsVertAlignBottom) | (1u << tsHorizAlignCenter) | wrap_ellipsis | (1u << tsShadow), TFontStyles{},
       kTextModifyStyle},
      {"the shadow keeps the alignment", TTextStyle{tsVertAlignCenter, tsHorizAlignRight, tsWordWrap}, TFontStyles{},
       [&](TScenarioEntity* e) {
         auto* shadow = PropOf<TCPropBoolean>(e, kShadowId);
         // The shadow is a bit of the text style and not of the font style, hence the style mark
         // and an unchanged font in this case.
         EXPECT_FALSE(shadow->Value);
         shadow->Value = true;
         Write(shadow);
       },
       (1u << tsVertAlignCenter) | (1u << tsHorizAlignRight) | (1u << tsWordWrap) | (1u << tsShadow), TFontStyles{},
       kTextModifyStyle},
      {"the text", TTextStyle{tsVertAlignTop}, TFontStyles{fsItalic},
       [&](TScenarioEntity* e) {
         auto* text = PropOf<TCPropString>(e, kTextId);
         // Only the text mark is expected, with style and font as they were.
         text->Value = "Цена товара";
         Write(text);
       },
       1u << tsVertAlignTop, TFontStyles{fsItalic}, kTextModifyText},
  };
  for (TScenarioEntity* entity : std::vector<TScenarioEntity*>{label_, decor_})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(entity == label_ ? "form label: " : "report text: ") + c.name);
      TQXTextContainer* text = TextOf(entity);
      text->SetTextStyle(c.style_before);
      text->Font()->SetStyle(c.font_before);
      // Cleared after the style and the font are prepared and before the row is written, so that
      // any mark found later comes from the row alone.
      text->SetModifyFlags(0);
      c.write(entity);
      EXPECT_EQ(text->TextStyle().Bits(), c.style_after);
      EXPECT_EQ(text->Font()->Style(), c.font_after);
      // Compared for equality: a row that also marked a part it does not name would fail here.
      EXPECT_EQ(text->ModifyFlags(), c.marked);
    }
  // The font's name, size and colour, read back as written.
  for (TScenarioEntity* entity : std::vector<TScenarioEntity*>{label_, decor_}) {
    SCOPED_TRACE(entity == label_ ? "form label" : "report text");
    TQXTextContainer* text = TextOf(entity);
    // Each of the three rows is fetched and written by itself, and the font is examined only after
    // the last, so a write that reset a former one would show.
    auto* name = PropOf<TCPropTextFont>(entity, kFontNameId);
    name->Value = "Courier New";
    Write(name);
    auto* size = PropOf<TCPropFontSize>(entity, kFontSizeId);
    size->Value = 14;
    Write(size);
    auto* color = PropOf<TCPropColor>(entity, kFontColorId);
    color->Value = 0x336699;
    Write(color);
    EXPECT_EQ(text->Font()->Name(), "Courier New");
    EXPECT_EQ(text->Font()->Size(), 14);
    EXPECT_EQ(text->Font()->Color(), 0x336699);
    EXPECT_EQ(PropOf<TCPropFontSize>(entity, kFontSizeId)->Value, 14);
    EXPECT_EQ(PropOf<TCPropTextFont>(entity, kFontNameId)->Value, "Courier New");
  }
  // A report label also keeps a design font size, and the size row has to bring it along with the
  // font's own.
  EXPECT_EQ(decor_->Label()->DesignFontSize(), 14);
}

TEST_F(VisualPropsTest, APanelsSizeRowsAreItsBounds) {
  TQXImagePanel* panel = label_->Panel();
  // SetBounds takes left, top, width and height, and the four rows show these same numbers, unlike
  // TRect, which holds edges.
  panel->SetBounds(12, 34, 100, 20);
  EXPECT_EQ(PropOf<TCPropInteger>(label_, kLeftId)->Value, 12);
  EXPECT_EQ(PropOf<TCPropInteger>(label_, kTopId)->Value, 34);
  EXPECT_EQ(PropOf<TCPropInteger>(label_, kWidthId)->Value, 100);
  EXPECT_EQ(PropOf<TCPropInteger>(label_, kHeightId)->Value, 20);
  // The rows are written in turn on the same panel, each on top of the ones before, so the end
  // result depends on every write leaving the other three values alone.
  for (const auto& [id, value] : std::vector<std::pair<const char*, int32_t>>{
           {kLeftId, 40}, {kTopId, 50}, {kWidthId, 160}, {kHeightId, 30}}) {
    // Fetched within the loop, so that each row sees the bounds as the previous write left them.
    auto* prop = PropOf<TCPropInteger>(label_, id);
    prop->Value = value;
    Write(prop);
  }
  // The edges that follow from the four values: 40 + 160 = 200 on the right and 50 + 30 = 80 at
  // the bottom.
  EXPECT_EQ(panel->BoundsRect(), (TRect{40, 50, 200, 80}));
}

}  // namespace
}  // namespace qx::test
