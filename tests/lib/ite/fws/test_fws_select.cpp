// Selection, the selected text and search as tables.
#include "fws_fixture.h"

namespace bv::test {
namespace {

class FwsSelect : public FwsFixture {
 protected:
  void SetUp() override {
    make(24, 80, 720, 468);
    put(0, 0, "HELLO WORLD");
    put(1, 0, "second row text");
    put(2, 0, "box ");
    put(2, 4, "\xC5\xA2\xD5", kFwsApl);  // line drawing
    put(2, 7, "\xAD\x9D", kFwsApl);      // APL [ and a circle
    put(2, 9, "\x1E|");                  // field mark and bar
    put(23, 70, "last word!");           // reaches the last column
  }
  // Drag from cell (top row a, col b) to (top row c, col d), pixel points inside the cells.
  void drag(int a, int b, int c, int d) {
    auto x = [&](int col) { return fws_cp_to_x_np(r(), col) + 1; };
    auto y = [&](int top) { return fws_cp_to_y_np(r(), r()->maxRow - top) + 1; };
    fws_startselection(r(), x(b), y(a), 0);
    fws_updateselection(r(), x(d), y(c));
    fws_endselection(r(), x(d), y(c));
  }
};

struct CopyCase {
  const char* name;
  int fromTop, fromCol, toTop, toCol;
  std::string text;
};

class FwsCopyTable : public FwsSelect, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(FwsCopyTable, CopiesWhatTheCellsShow) {
  const CopyCase& c = GetParam();
  drag(c.fromTop, c.fromCol, c.toTop, c.toCol);
  EXPECT_EQ(fws_selected(r()), 1);
  EXPECT_EQ(fws_selectiontext(r()), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FwsCopyTable,
    ::testing::Values(CopyCase{"OneCellNoLineEnd", 0, 1, 0, 1, "E"},
                      CopyCase{"TwoRowsOfFiveColumns", 0, 0, 1, 4, "HELLO\r\nsecon\r\n"},
                      CopyCase{"DraggedUpwardsAndLeftwards", 1, 4, 0, 0, "HELLO\r\nsecon\r\n"},
                      CopyCase{"ABlockInTheMiddle", 0, 6, 1, 9, "WORL\r\n row\r\n"},
                      CopyCase{"LineDrawingAplAndMarksAsShown", 2, 4, 2, 10, "\u250C\u2500\u2510[\u25CB;\u2502"},
                      CopyCase{"UpToTheLastColumn", 23, 75, 23, 79, "word!"},
                      CopyCase{"PointsBeyondTheScreenStayInside", 23, 78, 23, 200, "d!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FwsSelect, NoSelectionHasNoText) {
  EXPECT_EQ(fws_selectiontext(r()), "");
  drag(0, 0, 0, 4);
  ASSERT_EQ(fws_selectiontext(r()), "HELLO");
  TN3270_ClearSelection(r());
  EXPECT_EQ(fws_selectiontext(r()), "");
}

TEST_F(FwsSelect, ClearingTheSelectionRestoresTheScreen) {
  fws_showcaret(r(), 0);
  std::vector<uint32_t> before = pixels();
  drag(0, 0, 3, 10);
  EXPECT_NE(pixels(), before);
  fws_select(r(), 3);
  EXPECT_EQ(fws_selected(r()), 0);
  EXPECT_EQ(pixels(), before);
  // A whole-screen highlight, removed by the next output.
  fws_select(r(), 2);
  EXPECT_EQ(r()->highlight.count, 1);
  EXPECT_NE(pixels(), before);
  fws_caretpos(r(), 0, 0, 0);
  fws_puts(r(), " ", 1, 0);
  fws_showcaret(r(), 0);
  EXPECT_EQ(r()->highlight.count, 0);
  before.resize(static_cast<size_t>(fws_statusrect(r()).top) * ctx_->screen->xres);
  EXPECT_EQ(cellAreaPixels(), before);  // the status counter follows the caret
}

struct MatchCase {
  const char* name;
  int row, col;
  const char* text;
  int found;
};

class FwsMatchTable : public FwsSelect, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(FwsMatchTable, FindsTextAtAPlaceOrAnywhere) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(IBM_MatchString(24, 80, r()->cells.data(), c.row, c.col, c.text), c.found);
}

INSTANTIATE_TEST_SUITE_P(Cases, FwsMatchTable,
                         ::testing::Values(MatchCase{"AtTheTopLeft", 1, 1, "HELLO", 1},
                                           MatchCase{"NotAtTheTopLeft", 1, 1, "ELLO", 0},
                                           MatchCase{"ElsewhereByPlace", 2, 8, "row", 1},
                                           MatchCase{"AnywhereEndingInTheLastColumn", 0, 0, "word!", 1},
                                           MatchCase{"AnywhereNotThere", 0, 0, "absent", 0},
                                           MatchCase{"RowBeyondTheScreen", 25, 1, "x", 0},
                                           MatchCase{"NegativeRow", -1, 1, "H", 0},
                                           MatchCase{"ColumnBeyondTheScreen", 1, 81, "H", 0},
                                           MatchCase{"TextRunningPastTheRow", 24, 75, "last word!", 0},
                                           MatchCase{"EmptyText", 0, 0, "", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A text as long as the row is found anywhere and at its place; a text is never
// matched across the end of one row into the next.
TEST_F(FwsSelect, MatchStringFindsARowLongTextAndNeverWrapsARow) {
  std::string whole;
  while (whole.size() < 80) whole += static_cast<char>('A' + whole.size() % 26);
  put(5, 0, whole.c_str());
  EXPECT_EQ(IBM_MatchString(24, 80, r()->cells.data(), 0, 0, whole.c_str()), 1);
  EXPECT_EQ(IBM_MatchString(24, 80, r()->cells.data(), 6, 1, whole.c_str()), 1);
  EXPECT_EQ(IBM_MatchString(24, 80, r()->cells.data(), 0, 0, (whole + "A").c_str()), 0) << "longer than a row";
  put(6, 0, "NEXT");
  EXPECT_EQ(IBM_MatchString(24, 80, r()->cells.data(), 0, 0, "ZABNEXT"), 0) << "across two rows";
}

TEST_F(FwsSelect, MatchStringRefusesGridsItCannotHold) {
  EXPECT_EQ(IBM_MatchString(24, 133, r()->cells.data(), 0, 0, "HELLO"), 0);
  EXPECT_EQ(IBM_MatchString(0, 80, r()->cells.data(), 0, 0, "HELLO"), 0);
  EXPECT_EQ(IBM_MatchString(24, 80, nullptr, 0, 0, "HELLO"), 0);
  EXPECT_EQ(IBM_MatchString(24, 80, r()->cells.data(), 0, 0, nullptr), 0);
}

struct SearchCase {
  const char* name;
  int row, col;  // start, row from the bottom
  int backwards;
  const char* text;
  int found, foundRow, foundCol;
};

class FwsSearchTable : public FwsSelect, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(FwsSearchTable, SearchesWithWrap) {
  const SearchCase& c = GetParam();
  put(10, 20, "HELLO again");
  int row = -1, col = -1;
  EXPECT_EQ(fws_search(r(), c.text, c.row, c.col, c.backwards, &row, &col), c.found);
  if (!c.found) return;
  EXPECT_EQ(row, c.foundRow);
  EXPECT_EQ(col, c.foundCol);
  // The match is highlighted, inside the screen.
  ASSERT_EQ(r()->highlight.count, 1);
  FwsCellRect h = r()->highlight.rects[0];
  EXPECT_EQ(h.top, c.foundRow);
  EXPECT_EQ(h.left, c.foundCol);
  EXPECT_LE(h.right, r()->maxCol);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FwsSearchTable,
    ::testing::Values(SearchCase{"ForwardsFromTheTop", 23, 0, 0, "HELLO", 1, 23, 0},
                      SearchCase{"ForwardsPastTheFirst", 23, 1, 0, "HELLO", 1, 13, 20},
                      SearchCase{"ForwardsWrapsToTheTop", 13, 21, 0, "HELLO", 1, 23, 0},
                      SearchCase{"BackwardsFindsTheEarlier", 13, 19, 1, "HELLO", 1, 23, 0},
                      SearchCase{"BackwardsWrapsToTheEnd", 23, 0, 1, "word", 1, 0, 75},
                      SearchCase{"BackwardsFromTheMatchItself", 13, 20, 1, "HELLO", 1, 13, 20},
                      SearchCase{"AsTheCellsShowIt", 23, 0, 0, "\u250C\u2500\u2510[", 1, 21, 4},
                      SearchCase{"EndingInTheLastColumn", 5, 5, 0, "word!", 1, 0, 75},
                      SearchCase{"StartOutsideTheScreenIsClamped", 500, -9, 0, "HELLO", 1, 23, 0},
                      SearchCase{"Absent", 23, 0, 0, "nowhere", 0, 0, 0},
                      SearchCase{"LongerThanARow", 23, 0, 0, "12345678901234567890123456789012345678901234567890123456789012345678901234567890X", 0, 0, 0},
                      SearchCase{"BrokenUtf8MatchesNothing", 23, 0, 0, "\xC3", 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bv::test
