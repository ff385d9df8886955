// The data elements of text reports on a text page of a report form in a local designer session:
// where the file element sends the output and in which code page (read back by iconv), the output
// field's template, the picture element's bitmap (read back by identify) and its deletion, the
// special symbols and their designer labels, where value elements may be placed, and the pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/notification.h"
#include "controls/dialogs/template_field.h"
#include "controls/images/picture_files.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/spin_edit.h"
#include "forms/fields/data_field.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "foundation/components/obj_maker.h"
#include "foundation/files/file_utils.h"
#include "model/atoms/atoms.h"
#include "model/atoms/atoms_path.h"
#include "platform/codepage.h"
#include "reports/controls/report_form.h"
#include "reports/tests/report_session.h"
#include "reports/tests/shown_part.h"
#include "reports/tests/written_files.h"
#include "reports/text/print_context.h"
#include "reports/text/quick_print.h"
#include "reports/text/text_controls.h"
#include "reports/text/text_fields.h"
#include "reports/text/text_page.h"
#include "runtime/core/class_registries.h"
#include "views/media/image_field.h"

namespace qx::test {
namespace {

namespace fs = std::filesystem;

// An empty text still gives an atom, so Text("") is a value that is present but empty, unlike the
// absent value that Show(nullptr) sets.
std::unique_ptr<TAtomValue> Text(const std::string& text) {
  auto atom = TAtomString::Class()->Create();
  atom->SetText(text);
  return atom;
}

// With nullptr and 0 the result is an atom that holds no bytes, which the picture test shows as a
// source that has a value but no picture in it.
std::unique_ptr<TAtomValue> Bytes(const void* data, int32_t size) {
  auto atom = std::make_unique<TAtomExternal>();
  atom->SetBytes(data, size);
  return atom;
}

// What a program answers for the command, its output's first line.
std::string FirstLineOf(const std::string& command) {
  // popen hands the command to a shell, so a path inside it must be quoted by the caller; the test
  // folder's name contains a space.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "<failed>";
  char line[512] = {};
  // At most 511 characters of the line are kept. A command that starts but prints nothing gives
  // "", which differs from the "<failed>" of a pipe that could not be opened.
  std::string out = std::fgets(line, sizeof line, pipe) != nullptr ? line : "";
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

class TextFieldsTest : public ReportSessionFixture {
protected:
  void RegisterPlugins() override {
    ReportSessionFixture::RegisterPlugins();
    DataPartClassesInitialize();
    EditableFieldClassesInitialize();
    QuickPrintInitialize();
    RepTextPageInitialize();
    RepTextFieldsInitialize();
    RegisterDataPartClass<TShownPart>();
  }
  void SetUp() override {
    ReportSessionFixture::SetUp();
    root_ = ExcludeTrailingPathDelimiter(StartupDir()) + "/text fields";
    // Files left by an interrupted run would satisfy the checks that a file exists, so the folder
    // starts empty.
    fs::remove_all(root_);
    fs::create_directories(root_);
    addr_ = NewForm("Выгрузка", ftReport);
    form_ = Load<TReportForm>(*addr_);
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests use form_,
    // page_ and line_ without checking them again.
    ASSERT_NE(form_, nullptr);
    page_ = dynamic_cast<TRepTextPage*>(form_->AddTextPage());
    ASSERT_NE(page_, nullptr);
    // A new page already holds one line as its child 0; the tests put their elements into it.
    line_ = dynamic_cast<TRepTextLine*>(page_->GetChild(0));
    ASSERT_NE(line_, nullptr);
  }
  void TearDown() override {
    // A notice's window is still there after the print context that showed it has gone, so it is
    // deleted here, before the base fixture takes the session down.
    if (NotificationWindow() != nullptr) delete NotificationWindow();
    RepTextPageFinalize();
    std::error_code error;
    fs::remove_all(root_, error);
    // The case with an empty file name writes ".txt" straight into the startup folder, outside
    // root_, so removing root_ does not cover it. The error_code argument keeps a failed removal
    // from throwing out of the teardown.
    fs::remove(ExpandStartupPath(".txt"), error);
    EditableFieldClassesFinalize();
    DataPartClassesFinalize();
    ReportSessionFixture::TearDown();
  }

  // A value element in the line over a stand-in source showing the value.
  template <class T>
  T* PutElement(std::unique_ptr<TAtomValue> value) {
    // The value source is attached inside the callback and the value is shown only afterwards,
    // because Shown needs the data part to be in place.
    T* element = Put<T>(line_, [&](T* e) {
      e->SetSession(Session());
      e->SetDataSource(form_->DataSource());
      e->SetDataPart(std::make_unique<TShownPart>(nullptr));
    });
    Shown(*element)->Show(std::move(value));
    return element;
  }
  // The cast is unchecked: it holds only for elements made by PutElement. One placed with plain
  // Put has no TShownPart behind it.
  static TShownPart* Shown(TEditableDataFieldCustom& element) { return static_cast<TShownPart*>(element.DataPart()); }
  // Joins title and message with a space, and gives "" when no notice has been shown, so a
  // comparison fails with readable text instead of a null pointer.
  static std::string Notice() {
    TQXPopupWindow* window = NotificationWindow();
    if (window == nullptr) return "";
    return window->TitlePanel()->Text()->Text() + " " + window->MessagePanel()->Text()->Text();
  }
  // A 32-bit picture of the size, as an image value's bytes.
  static std::string PictureBytes(int32_t width, int32_t height) {
    TPictureData picture;
    picture.SetSize(width, height);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* px = picture.Row(y) + static_cast<size_t>(x) * 4;
        // The column and row are stored modulo 256, so column 300 gives 44. The content only has
        // to be a valid picture; the tests check its size and format, not its colours.
        px[0] = static_cast<uint8_t>(x);
        px[1] = static_cast<uint8_t>(y);
        px[2] = 90;
        px[3] = 255;
      }
    TCellHolder cell(TakeInPicture(picture, 0, 0)->SaveToCell());
    // The length is passed explicitly because picture bytes may contain zeros, which would end a
    // string built from a plain pointer.
    return std::string(reinterpret_cast<const char*>(cell.get()), static_cast<size_t>(CellSize(cell.get())));
  }

  std::string root_;
  std::unique_ptr<TOMFormAddr> addr_;
  TReportForm* form_ = nullptr;
  TRepTextPage* page_ = nullptr;
  TRepTextLine* line_ = nullptr;
};

// Relative names start at the startup folder, backslashes become slashes, and ".txt" is added only
// when the last part has no extension. So "text fields/v1.2/name" ends in "name.txt", since the
// dot in the folder name does not count, while "out.dat" stays as it is.
TEST_F(TextFieldsTest, TheFileElementNamesTheOutputFileAndItsCodePage) {
  const std::string startup = ExcludeTrailingPathDelimiter(StartupDir());
  struct TCase {
    std::string value;
    uint8_t encoding;
    std::string expected;  // the full name
    const char* code_page;
  };
  const TCase cases[] = {
      {"text fields/sub/name", kTextEncodingWindows, root_ + "/sub/name.txt", "CP1251"},
      {"text fields\\deeper\\в отчёт", kTextEncodingWindows, root_ + "/deeper/в отчёт.txt", "CP1251"},
      {root_ + "/abs/out.dat", kTextEncodingDos, root_ + "/abs/out.dat", "CP866"},
      {"text fields/v1.2/name", kTextEncodingDos, root_ + "/v1.2/name.txt", "CP866"},
      {"", kTextEncodingWindows, startup + "/.txt", "CP1251"},
  };
  // One element serves all the cases, so both its value and its encoding are set again in each
  // pass before PrintTo.
  auto* file = PutElement<TRepTextFileField>(Text(""));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.value);
    Shown(*file)->Show(Text(c.value));
    file->SetEncoding(c.encoding);
    {
      // Closed with its notice when the pass ends.
      TRTPrintContext context;
      // The refused text leaves the context usable: the same object then takes a name and further
      // text, and the file read back below holds only that later text.
      EXPECT_THROW(context.Print(Utf8ToCp1251("до имени")), EQXException) << "text before any name";
      file->PrintTo(context);
      EXPECT_EQ(context.FileName(), c.expected);
      // Checked before anything is printed, so it is naming the file that creates it. The folders
      // "sub", "deeper", "abs" and "v1.2" are not made by SetUp.
      EXPECT_TRUE(fs::exists(c.expected)) << "created with its folder when the name is given";
      // The context takes code page 1251 bytes whatever the file's encoding is; for the DOS cases
      // they are recoded on the way into the file. Each character of this text exists in both code
      // pages, so it comes back whole.
      context.Print(Utf8ToCp1251("Привет, мир: ёЁ №"));
    }
    // Read only after the context's block has ended, because its destruction closes the file and
    // shows the notice.
    EXPECT_EQ(Iconv(c.code_page, c.expected), "Привет, мир: ёЁ №");
    EXPECT_EQ(Notice(), "Файл выгружен: " + c.expected);
  }
}

TEST_F(TextFieldsTest, TextBeforeAFileElementStaysInTheEarlierFileInItsCodePage) {
  auto* first = PutElement<TRepTextFileField>(Text("text fields/first"));
  auto* second = PutElement<TRepTextFileField>(Text(root_ + "/second.prn"));
  second->SetEncoding(kTextEncodingDos);
  {
    TRTPrintContext context;
    first->PrintTo(context);
    context.Print(Utf8ToCp1251("до"));
    second->PrintTo(context);
    // The context is still alive here, so this notice comes from the second element's PrintTo and
    // not from the context's destruction.
    EXPECT_EQ(Notice(), "Файл выгружен: " + root_ + "/first.txt") << "the earlier file closed with its notice";
    context.Print(Utf8ToCp1251("после"));
  }
  EXPECT_EQ(Iconv("CP1251", root_ + "/first.txt"), "до");
  EXPECT_EQ(Iconv("CP866", root_ + "/second.prn"), "после");
  // The same five letters would take ten bytes in UTF-8, so the size shows that the text was
  // really recoded.
  EXPECT_EQ(ReadAll(root_ + "/second.prn").size(), 5U) << "one byte a letter";

  TRepTextFileField bare(nullptr);
  TTempContext memory;
  bare.PrintTo(memory);
  EXPECT_EQ(memory.FileName(), "") << "without a value source nothing is named";
}

// Loading leaves the encoding alone when the record does not hold one. An element loaded over
// existing settings therefore keeps the encoding it had and is not set back to Windows.
TEST_F(TextFieldsTest, TheEncodingIsStoredOnlyWhenItIsNotWindows) {
  auto* field = PutElement<TRepTextFileField>(Text("a"));
  for (uint8_t encoding : {kTextEncodingWindows, kTextEncodingDos}) {
    SCOPED_TRACE(encoding);
    field->SetEncoding(encoding);
    // A new record in each pass, so a value stored by one pass cannot be found by the next.
    TObjMaker maker = TObjMaker::CreateNew();
    Session()->SaveEntityTree(maker, field, 0);
    TMakerLevel properties(maker, 2);
    EXPECT_EQ(TComponentSaver::ReadNamedValue(maker, "Encoding") != nullptr, encoding != 0);
    TRepTextFileField loaded(nullptr);
    // 7 is neither of the encodings under test, so it shows whether loading touched the field:
    // after the Windows pass it is still 7, after the DOS pass it has been replaced.
    loaded.SetEncoding(7);
    loaded.LoadFromMaker(maker);
    EXPECT_EQ(loaded.Encoding(), encoding != 0 ? encoding : 7) << "read back only when present";
  }
}

TEST_F(TextFieldsTest, TheOutputFieldLaysItsValueIntoTheTemplate) {
  struct TCase {
    const char* value;
    const char* tmpl;
    std::string printed;
  };
  // Without a template the value is printed as it is. With "|s|(*)|" the value must begin with the
  // "(" of the template and the closing ")" is added, so "(любой текст" prints as "(любой текст)",
  // while the same words without the bracket do not fit and raise.
  const TCase cases[] = {
      {"Иванов И. И.", "", "Иванов И. И."},
      {"(любой текст", "|s|(*)|", "(любой текст)"},
      {"любой текст", "|s|(*)|", "error: Строка не подходит для данного шаблона"},
  };
  auto* field = PutElement<TRepTextField>(Text(""));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.value);
    Shown(*field)->Show(Text(c.value));
    field->SetTemplate(c.tmpl);
    TTempContext context;
    std::string printed;
    // An error is turned into text, so that the rows which print and the row which fails share one
    // comparison.
    try {
      field->PrintTo(context);
      // The context holds code page 1251 bytes, so they are converted back before being compared
      // with the UTF-8 literals.
      printed = Cp1251ToUtf8(context.Text());
    } catch (const Exception& e) {
      printed = std::string("error: ") + e.what();
    }
    EXPECT_EQ(printed, c.printed);
  }
}

// The smaller of the two ratios scales both sides. For 400x300 in 100x100 these are 0.25 and 0.33,
// so the result is 100x75; for 4x3 in 2x100 it is 0.5, and the height of 1.5 becomes 2. A picture
// or box without a positive size is refused, and so is 10000x1 in 10x10, whose height would be
// 0.01 and round to 0.
TEST_F(TextFieldsTest, PicturesAreFittedIntoTheirBoxRoundingHalvesToEven) {
  struct TCase {
    int32_t w, h, width, height;
    bool fits;
    int32_t out_w, out_h;
  };
  const TCase cases[] = {
      {400, 300, 640, 480, true, 640, 480},  // enlarged
      {400, 300, 100, 100, true, 100, 75},   // reduced, the narrower side decides
      {300, 400, 100, 100, true, 75, 100},
      {4, 3, 2, 100, true, 2, 2},  // 1.5 rounds down to even
      {4, 7, 2, 100, true, 2, 4},  // 3.5 rounds up to even
      {0, 0, 640, 480, false, 0, 0},
      {400, 0, 640, 480, false, 0, 0},
      {400, 300, 0, 480, false, 0, 0},
      {400, 300, 640, -10, false, 0, 0},
      {10000, 1, 10, 10, false, 0, 0},  // a side would be 0 pixels
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.width << "x" << c.height);
    int32_t out_w = 0, out_h = 0;
    // The outputs are compared only for sizes that fit; what they hold after a refusal is not laid
    // down here.
    ASSERT_EQ(TRepTextImageField::FittedSize(c.w, c.h, c.width, c.height, out_w, out_h), c.fits);
    if (!c.fits) continue;
    EXPECT_EQ(out_w, c.out_w);
    EXPECT_EQ(out_h, c.out_h);
  }
}

TEST_F(TextFieldsTest, ThePictureElementWritesABitmapOrDeletesTheEarlierOne) {
  const std::string picture = PictureBytes(400, 300);
  auto* image = PutElement<TRepTextImageField>(Bytes(picture.data(), static_cast<int32_t>(picture.size())));
  EXPECT_EQ(image->FileName(), "img.bmp");
  EXPECT_EQ(image->Width(), 640);
  EXPECT_EQ(image->Height(), 480);
  image->SetFileName("text fields/picture.bmp");
  const std::string path = root_ + "/picture.bmp";
  const std::string identify = "identify -format '%m %wx%h' '" + path + "' 2>/dev/null";
  struct TCase {
    const char* what;
    bool bytes;
    int32_t width, height;
    std::string identified;  // empty: no file
  };
  // The rows depend on their order. Each "again" row writes the file anew, so that the next row
  // has an earlier picture to delete and its absence proves something.
  const TCase cases[] = {
      {"enlarged", true, 640, 480, "BMP3 640x480"},
      {"reduced", true, 100, 100, "BMP3 100x75"},
      {"no bytes: the earlier file deleted", false, 640, 480, ""},
      {"again", true, 100, 100, "BMP3 100x75"},
      {"no width: no picture", true, 0, 480, ""},
      {"again", true, 100, 100, "BMP3 100x75"},
      {"negative height: no picture", true, 100, -1, ""},
  };
  // One context is shared by all the passes, so its text staying empty covers each picture printed
  // so far.
  TTempContext context;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.bytes) {
      Shown(*image)->Show(Bytes(picture.data(), static_cast<int32_t>(picture.size())));
    } else {
      Shown(*image)->Show(Bytes(nullptr, 0));
    }
    image->SetWidth(c.width);
    image->SetHeight(c.height);
    image->PrintTo(context);
    EXPECT_EQ(context.Text(), "") << "a picture prints no text";
    EXPECT_EQ(fs::exists(path), !c.identified.empty());
    if (!c.identified.empty()) {
      EXPECT_EQ(FirstLineOf(identify), c.identified);
      EXPECT_NE(FirstLineOf("file -b '" + path + "'").find("PC bitmap"), std::string::npos);
    }
  }
  Shown(*image)->Show(Bytes(picture.data(), static_cast<int32_t>(picture.size())));
  image->SetWidth(100);
  image->PrintTo(context);
  Shown(*image)->Show(nullptr);
  image->PrintTo(context);
  EXPECT_FALSE(fs::exists(path)) << "no value at all: deleted too";

  // A text value is not treated like an absent picture: the element raises instead of quietly
  // deleting the file.
  Shown(*image)->Show(Text("не картинка"));
  EXPECT_THROW(image->PrintTo(context), EInvalidCast);
}

// The symbol is free text, not an index into the table. A symbol that the table lacks is still
// printed unchanged and only its label in the designer falls back to "<?>", as "\n" does although
// "\r\n" is listed.
TEST_F(TextFieldsTest, SpecialSymbolsPrintThemselvesAndShowTheirTableLabel) {
  ASSERT_EQ(SpecSymbols().Count(), 2);
  EXPECT_EQ(SpecSymbols().Items(0).Caption, "Табуляция");
  EXPECT_EQ(SpecSymbols().Items(1).Caption, "Перевод строки");
  EXPECT_EQ(SpecSymbols().Find("\r"), nullptr) << "only an exact match";
  struct TCase {
    std::string symbol;
    const char* label;
  };
  const TCase cases[] = {{"\t", "<TAB>"}, {"\r\n", "<CR/LF>"}, {"|", "<?>"}, {"\n", "<?>"}};
  auto* symbol = Put<TRepTextSpecSymbol>(line_);
  EXPECT_EQ(symbol->Symbol(), "\t") << "a new symbol is a tab";
  ASSERT_NE(symbol->ElemControl(), nullptr);
  EXPECT_EQ(symbol->ElemControl()->Text()->Text(), "<TAB>");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    symbol->SetSymbol(c.symbol);
    EXPECT_EQ(symbol->ElemControl()->Text()->Text(), c.label);
    TTempContext context;
    symbol->PrintTo(context);
    EXPECT_EQ(context.Text(), c.symbol) << "printed unchanged";
  }
}

TEST_F(TextFieldsTest, ValueElementsGoOnlyIntoLinesAndContainersOfTextReports) {
  // Placement is asked with the element's class, before any element exists, and with the actual
  // parent object.
  for (TClass cls : {TRepTextFileField::StaticClass(), TRepTextField::StaticClass(),
                     TRepTextImageField::StaticClass()}) {
    SCOPED_TRACE(cls->ClassName());
    EXPECT_TRUE(TEditableDataFieldCustom::CanPlaceInOf(cls, line_));
    EXPECT_FALSE(TEditableDataFieldCustom::CanPlaceInOf(cls, page_)) << "never straight onto the page";
    EXPECT_FALSE(TEditableDataFieldCustom::CanPlaceInOf(cls, form_));
  }
  auto* field = PutElement<TRepTextField>(Text("x"));
  ASSERT_NE(field->ElemControl(), nullptr);
  EXPECT_EQ(field->ElemControl()->Caption, "Поле вывода");
  EXPECT_EQ(field->ElemControl()->Text()->Text(), "Значение") << "the address it is bound to";
  // Plain Put attaches no data part, unlike PutElement above, and the element must then show an
  // empty text rather than fail.
  EXPECT_EQ(Put<TRepTextField>(line_)->ElemControl()->Text()->Text(), "") << "no value source: no address";
}

// Each page follows the same order: SetEntity, LoadValues to fill the controls from the element,
// edits in the controls, then ApplyChanges to write them back. Loading again after an edit would
// overwrite it.
TEST_F(TextFieldsTest, ThePagesLoadAndApplyTheElementsSettings) {
  auto* file = PutElement<TRepTextFileField>(Text("a"));
  file->SetEncoding(kTextEncodingDos);
  TRepTextFileFieldPropPanel file_page(nullptr);
  file_page.SetEntity(file);
  file_page.LoadValues();
  EXPECT_EQ(file_page.EncodingBox()->GetSelectedData(), kTextEncodingDos);
  file_page.EncodingBox()->SelectByData(kTextEncodingWindows);
  file_page.ApplyChanges();
  EXPECT_EQ(file->Encoding(), kTextEncodingWindows);

  auto* field = PutElement<TRepTextField>(Text("a"));
  field->SetTemplate("|s|(*)|");
  TRepTextFieldPropPanel field_page(nullptr);
  field_page.SetEntity(field);
  field_page.LoadValues();
  EXPECT_EQ(field_page.TemplateBox()->GetTemplate(), "|s|(*)|");
  field_page.HideZeroBox()->SetChecked(true);
  field_page.ApplyChanges();
  EXPECT_TRUE(field->HideZeroValue());

  auto* image = PutElement<TRepTextImageField>(Bytes(nullptr, 0));
  TRepTextImageFieldPropPanel image_page(nullptr);
  image_page.SetEntity(image);
  image_page.LoadValues();
  EXPECT_EQ(image_page.WidthEdit()->Value(), 640);
  image_page.WidthEdit()->SetValue(5);
  image_page.HeightEdit()->SetValue(20000);
  image_page.FileNameBox()->Text()->SetText("p.bmp");
  image_page.ApplyChanges();
  EXPECT_EQ(image->FileName(), "p.bmp");
  // 5 is raised to 10 and 20000 lowered to 10000 on the way through the page. SetWidth and
  // SetHeight do not hold these limits themselves: the picture test sets 0 and -1 directly and
  // gets no picture.
  EXPECT_EQ(image->Width(), 10) << "held within 10 .. 10000";
  EXPECT_EQ(image->Height(), 10000);

  auto* symbol = Put<TRepTextSpecSymbol>(line_);
  symbol->SetSymbol("\r\n");
  TRepTextSpecSymbolPropPanel symbol_page(nullptr);
  symbol_page.SetEntity(symbol);
  symbol_page.LoadValues();
  ASSERT_NE(symbol_page.SymbolBox()->SelectedItem(), nullptr);
  // An entry's text is the table's caption, a space and the label.
  EXPECT_EQ(symbol_page.SymbolBox()->GetText(), "Перевод строки <CR/LF>");
  symbol_page.SymbolBox()->SetItemIndex(-1);
  EXPECT_THROW(symbol_page.ApplyChanges(), EQXException);
  EXPECT_EQ(symbol->Symbol(), "\r\n") << "kept without a selection";
  // Entry 0 is the tab, in the same order as the symbol table.
  symbol_page.SymbolBox()->SetItemIndex(0);
  symbol_page.ApplyChanges();
  EXPECT_EQ(symbol->Symbol(), "\t");
}

}  // namespace
}  // namespace qx::test
