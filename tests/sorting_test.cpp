// Sorting by header clicks, and the grid's answers to its text requests, seen
// through the viewer's window: item texts, header arrows, item count and the
// status line are all the user ever sees of the order.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "support/allocations.h"
#include "support/harness.h"
#include "ui/grid_notify.h"
#include "viewer/instance.h"

namespace {

// The value goes between the quotes as it is, with no doubling of quotes inside, so the cells
// given to MakeTable must not hold an apostrophe.
std::string Quoted(const std::wstring& value)
{
    std::string quoted = Narrow(value);
    quoted.insert(quoted.begin(), '\'');
    quoted += '\'';
    return quoted;
}

// A database with one table t(a, b) holding the given cells as text, in this
// load order. b defaults to "x" in every row.
std::wstring MakeTable(const TempDir& dir, const std::vector<std::wstring>& a, std::vector<std::wstring> b = {})
{
    // The counter gives each table its own file name, sort1.db, sort2.db and so on, so a test can
    // make many tables in one TempDir, as the loop over the sort cases does.
    static int count;
    const std::wstring path = dir.File(L"sort" + std::to_wstring(++count) + L".db");
    // Filling b to the length of a keeps b[i] in range in the insert loop below. A b that is
    // passed in must have at least as many cells as a.
    if (b.empty())
        b.assign(a.size(), L"x");
    std::string sql = "CREATE TABLE t(a, b);";
    // One INSERT per element, in order, so element i becomes the row with load-order number i + 1.
    // The expected row lists in the tests count on this.
    for (size_t i = 0; i < a.size(); ++i)
        sql += "INSERT INTO t VALUES (" + Quoted(a[i]) + ", " + Quoted(b[i]) + ");";
    MakeDatabase(path, sql);
    return path;
}

// Masks off the other header format bits, such as justification, so the result compares directly
// with HDF_SORTUP, HDF_SORTDOWN or 0 for no arrow.
int SortBits(HWND grid, int item) { return HeaderFormat(grid, item) & (HDF_SORTUP | HDF_SORTDOWN); }

// Exactly one header item carries an arrow, pointing the given way.
void ExpectArrow(HWND grid, int arrowItem, bool up)
{
    const int count = HeaderCount(grid);
    // Without this an arrowItem past the last header item would never be compared in the loop. A
    // failed ASSERT leaves this helper only; the calling test runs on.
    ASSERT_GT(count, arrowItem);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE("header item " + std::to_string(i));
        // The items without the arrow must give 0, so an arrow left behind on the previously
        // sorted column fails here.
        EXPECT_EQ(SortBits(grid, i), i == arrowItem ? (up ? HDF_SORTUP : HDF_SORTDOWN) : 0);
    }
}

// The load-order numbers that the "#" column shows, top to bottom.
std::vector<int> ShownRowNumbers(HWND grid)
{
    std::vector<int> numbers;
    // The numbers are read as item text from column 0, not from the viewer's order vector, so both
    // the sort and the display path are checked. Text that is no number would read as 0, which is
    // no load-order number since those start at 1.
    for (int i = 0; i < ItemCount(grid); ++i)
        numbers.push_back(_wtoi(ItemText(grid, i, 0).c_str()));
    return numbers;
}

int SelectedCount(HWND grid) { return static_cast<int>(SendMessageW(grid, LVM_GETSELECTEDCOUNT, 0, 0)); }

// A click and what the grid must show after it. Steps of one case run on the same open grid, so
// the result of each depends on the clicks before it: a second click on the same data column turns
// the direction round.
struct Step {
    int header;             // header item clicked, 0 is "#"
    std::vector<int> rows;  // load-order numbers shown afterwards, top to bottom
    int arrowItem;
    bool up;
};

// An empty b leaves the second column to MakeTable, which puts the same "x" in each row.
struct SortCase {
    const char* name;
    std::vector<std::wstring> a;
    std::vector<std::wstring> b;
    std::vector<Step> steps;
};

TEST(Sorting, HeaderClicksOrderTheRowsAsTheUserSeesThem)
{
    // Cells are stored as quoted text in columns without a type, so SQLite keeps them as text and
    // the numeric order has to come from the viewer. Rows are named by load-order number: in the
    // first case 9, 10, 100 were loaded second, first and third, hence 2, 1, 3. With the text
    // "abc" in the column, 10 and 9 compare as text as well, so 10 (row 1) comes before abc (row
    // 2) but 9 (row 3) stands after 10 only by its digit.
    const SortCase cases[] = {
        {"numbers sort numerically", {L"10", L"9", L"100"}, {}, {{1, {2, 1, 3}, 1, true}}},
        {"numbers against text compare as text",
         {L"10", L"abc", L"9"},
         {},
         {{1, {3, 1, 2}, 1, true}, {1, {2, 1, 3}, 1, false}}},
        // as text " 42" would come first
        {"a leading blank still reads as a number", {L"100", L" 42", L"9"}, {}, {{1, {3, 2, 1}, 1, true}}},
        // as numbers 9 would come first
        {"a trailing blank makes text", {L"9 ", L"10"}, {}, {{1, {2, 1}, 1, true}}},
        // as text the order would be 0x10, 1e3, 20, 3
        {"hexadecimal and exponent forms are numbers",
         {L"1e3", L"20", L"0x10", L"3"},
         {},
         {{1, {4, 3, 2, 1}, 1, true}, {1, {1, 2, 3, 4}, 1, false}}},
        {"empty cells first ascending and last descending",
         {L"5", L"", L"abc", L"", L"-1"},
         {},
         {{1, {2, 4, 5, 1, 3}, 1, true}, {1, {3, 1, 5, 2, 4}, 1, false}}},
        {"text compares without case, upper-cased",
         {L"b", L"A", L"c", L"_"},
         {},
         {{1, {2, 1, 3, 4}, 1, true}}},
        {"equal texts keep load order both ways",
         {L"abc", L"b", L"ABC", L"Abc"},
         {},
         {{1, {1, 3, 4, 2}, 1, true}, {1, {2, 1, 3, 4}, 1, false}}},
        {"three clicks on one header: ascending, descending, ascending",
         {L"2", L"3", L"1"},
         {},
         {{1, {3, 1, 2}, 1, true}, {1, {2, 1, 3}, 1, false}, {1, {3, 1, 2}, 1, true}}},
        // a sort by b that kept the order of the sort by a would show 2, 1, 4, 3
        {"sorting by a then b equals b alone",
         {L"2", L"1", L"2", L"1"},
         {L"x", L"x", L"y", L"y"},
         {{1, {2, 4, 1, 3}, 1, true}, {2, {1, 2, 3, 4}, 2, true}}},
        {"a new column starts ascending",
         {L"2", L"1", L"3"},
         {L"c", L"a", L"b"},
         {{1, {2, 1, 3}, 1, true}, {1, {3, 1, 2}, 1, false}, {2, {2, 3, 1}, 2, true}}},
        {"# restores load order and never toggles",
         {L"2", L"3", L"1"},
         {},
         {{1, {3, 1, 2}, 1, true},
          {1, {2, 1, 3}, 1, false},
          {0, {1, 2, 3}, 0, true},
          {0, {1, 2, 3}, 0, true},
          {1, {3, 1, 2}, 1, true}}},
    };

    TempDir dir;
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh viewer, so no sort column or direction carries over from the case
        // before.
        OpenViewer open(MakeTable(dir, c.a, c.b));
        ASSERT_NE(open.window, nullptr);
        HWND grid = open.viewer().grid;
        HWND status = open.viewer().statusLine;
        const int rowCount = static_cast<int>(c.a.size());
        ASSERT_EQ(ItemCount(grid), rowCount);
        ASSERT_EQ(HeaderCount(grid), 3);
        // Before the first click the grid is in load order, which counts as sorted ascending by
        // "#", header item 0.
        ExpectArrow(grid, 0, true);
        // No cell has been clicked, so the status line names no row and must stay the same through
        // each sort below.
        const std::wstring statusText = WindowText(status);

        for (size_t s = 0; s < c.steps.size(); ++s) {
            const Step& step = c.steps[s];
            SCOPED_TRACE("after click " + std::to_string(s + 1) + " on header item " + std::to_string(step.header));
            ClickHeader(grid, step.header);
            EXPECT_EQ(ShownRowNumbers(grid), step.rows);
            // The data cells travel with their row numbers.
            for (int p = 0; p < ItemCount(grid) && p < static_cast<int>(step.rows.size()); ++p)
                EXPECT_EQ(ItemText(grid, p, 1), c.a[static_cast<size_t>(step.rows[static_cast<size_t>(p)] - 1)]);
            // Checked after each click, since the arrow has to move to the new column as well as
            // turn on the old one.
            ExpectArrow(grid, step.arrowItem, step.up);
            EXPECT_EQ(ItemCount(grid), rowCount);
            EXPECT_EQ(WindowText(status), statusText);
        }
    }
}

// Checks that "#" shows a row's load-order number and not its position on screen, and that sorting
// rearranges only the order vector.
TEST(Sorting, RowNumbersMoveWithTheirRows)
{
    // Row i (from 1) holds 11 - i: an ascending sort brings the tenth row up.
    std::vector<std::wstring> values;
    for (int i = 1; i <= 10; ++i)
        values.push_back(std::to_wstring(11 - i));
    TempDir dir;
    OpenViewer open(MakeTable(dir, values));
    HWND grid = open.viewer().grid;
    EXPECT_EQ(ItemText(grid, 0, 0), L"1");
    EXPECT_EQ(ItemText(grid, 0, 1), L"10");

    ClickHeader(grid, 1);
    EXPECT_EQ(ItemText(grid, 0, 0), L"10");
    EXPECT_EQ(ItemText(grid, 0, 1), L"1");
    // The row loaded first holds 10, the largest value, so it ends at the bottom and still shows
    // its number 1.
    EXPECT_EQ(ItemText(grid, 9, 0), L"1");
    // Only the order moved: the rows stay in load order.
    EXPECT_EQ(open.viewer().order.front(), 9);
    // The order holds zero-based indexes into the rows, so the 9 above is the row shown as number
    // 10. Row 0 in storage still holds "10", although the grid's first line now shows "1".
    EXPECT_EQ(RowCount(open.viewer().rows), 10u);
    EXPECT_EQ(CellString(open.viewer().rows, 0, 0), L"10");
}

TEST(Sorting, HeaderClickClearsTheRowSelectionButKeepsTheSelectedCell)
{
    TempDir dir;
    OpenViewer open(MakeTable(dir, {L"3", L"1", L"2"}, {L"p", L"q", L"r"}));
    ViewerInstance& viewer = open.viewer();
    HWND grid = viewer.grid;

    // Grid column 2 is b. The viewer counts data columns without "#", so selColumn is 1, one less
    // than the grid's column.
    ClickCell(grid, 1, 2);
    ASSERT_EQ(viewer.selRow, 1);
    ASSERT_EQ(viewer.selColumn, 1);
    const std::wstring status = WindowText(viewer.statusLine);
    ASSERT_EQ(status, viewer.statusBase + L"  |  2: b");
    LVITEMW all{};
    all.state = LVIS_SELECTED;
    all.stateMask = LVIS_SELECTED;
    // Item index -1 applies the state to all items at once. With three rows selected, a sort that
    // dropped just one of them would still fail the count below.
    SendMessageW(grid, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&all));
    ASSERT_EQ(SelectedCount(grid), 3);

    ClickHeader(grid, 1);
    EXPECT_EQ(SelectedCount(grid), 0);
    EXPECT_EQ(SendMessageW(grid, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);
    // The cell keeps its display position, which now shows another row;
    // the status line names that row, the one copying and editing now take.
    EXPECT_EQ(viewer.selRow, 1);
    EXPECT_EQ(viewer.selColumn, 1);
    // Column a held 3, 1, 2, so ascending order shows rows 2, 3, 1. Position 1 therefore changes
    // from row 2 to row 3, and the status line must follow from "2: b" to "3: b".
    EXPECT_EQ(ItemText(grid, 1, 0), L"3");
    EXPECT_EQ(WindowText(viewer.statusLine), viewer.statusBase + L"  |  3: b");
}

TEST(Sorting, HeaderClicksOnAnEmptyTableSetTheArrows)
{
    TempDir dir;
    const std::wstring path = dir.File(L"empty.db");
    MakeDatabase(path, "CREATE TABLE t(a, b);");
    OpenViewer open(path);
    HWND grid = open.viewer().grid;
    ASSERT_EQ(ItemCount(grid), 0);
    ASSERT_EQ(HeaderCount(grid), 3);
    ExpectArrow(grid, 0, true);

    // The second click on item 1 must still turn the direction round, so the sort state has to
    // change even when there are no rows to move. The row lists are empty and not used here.
    const Step steps[] = {{1, {}, 1, true}, {1, {}, 1, false}, {2, {}, 2, true}, {0, {}, 0, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE("click on header item " + std::to_string(step.header));
        ClickHeader(grid, step.header);
        ExpectArrow(grid, step.arrowItem, step.up);
        EXPECT_EQ(ItemCount(grid), 0);
        EXPECT_TRUE(open.viewer().order.empty());
    }
}

// ---- the grid's text requests ------------------------------------------------

constexpr wchar_t Untouched = L'\x2603';
// Larger than the longest expected text with its terminator, ten letters and a null, so that a
// smaller cchTextMax leaves a tail in which an overrun shows.
constexpr int BufferChars = 32;

struct Request {
    UINT mask;
    int item;
    int subItem;
    // The size the handler is told, terminator included. It may be less than the real buffer but
    // must not exceed BufferChars.
    int cchTextMax;
    const wchar_t* expected;  // null: the buffer and the item stay as they were
};

// One LVN_GETDISPINFOW, sent as the grid would send it to its parent.
void ExpectAnswer(HWND viewerWindow, HWND from, const Request& request)
{
    wchar_t buffer[BufferChars];
    // The fill is a character that no expected text contains, so each position the handler writes
    // can be told from one it left alone.
    std::fill(std::begin(buffer), std::end(buffer), Untouched);
    NMLVDISPINFOW info{};
    info.hdr.hwndFrom = from;
    // The same id is sent whatever window is named as sender, so only hwndFrom can tell the viewer
    // that a request comes from its grid.
    info.hdr.idFrom = 7;
    info.hdr.code = LVN_GETDISPINFOW;
    info.item.mask = request.mask;
    info.item.iItem = request.item;
    info.item.iSubItem = request.subItem;
    info.item.pszText = buffer;
    info.item.cchTextMax = request.cchTextMax;
    // Recognisable values in fields the handler has no business with. They must survive even a
    // request whose mask asks for image and state along with the text.
    info.item.state = 0x1234;
    info.item.iImage = 5;
    const NMLVDISPINFOW before = info;

    // The result is 0 whether the request is answered or ignored, so the buffer and the record
    // below have to tell the two apart.
    EXPECT_EQ(SendMessageW(viewerWindow, WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&info)), 0);
    if (!request.expected) {
        EXPECT_EQ(std::wstring(buffer, BufferChars), std::wstring(BufferChars, Untouched));
        // Comparing the whole record also catches a changed text pointer or length, which the
        // buffer check alone would miss.
        EXPECT_EQ(memcmp(&info, &before, sizeof info), 0);
        return;
    }
    const size_t length = wcslen(request.expected);
    // Reads exactly the expected number of characters, so a missing terminator cannot send the
    // comparison past the buffer; the terminator is checked on its own next.
    EXPECT_EQ(std::wstring(buffer, length), request.expected);
    EXPECT_EQ(buffer[length], L'\0');
    // Nothing is written past the end of the buffer the grid handed over.
    for (int i = request.cchTextMax; i < BufferChars; ++i)
        EXPECT_EQ(buffer[i], Untouched) << "at " << i;
    EXPECT_EQ(info.item.state, before.item.state);
    EXPECT_EQ(info.item.iImage, before.item.iImage);
    // A handler of this notification may also point pszText at a string of its own. Here the text
    // has to be copied into the buffer supplied.
    EXPECT_EQ(info.item.pszText, buffer);
}

TEST(GridDisplay, AnswersTextRequestsFromMemoryThroughTheOrder)
{
    TempDir dir;
    OpenViewer open(MakeTable(dir, {L"abcdefghij", L"k", L"lm"}, {L"1", L"2", L"3"}));
    ViewerInstance& viewer = open.viewer();

    // The three rows and three columns are numbered 0 to 2, so -1 and 3 lie just outside. The size
    // counts the terminator: 11 holds all ten letters of "abcdefghij", 10 leaves room for nine, 4
    // for three, and 1 for the terminator alone, which gives an empty string.
    const Request requests[] = {
        {LVIF_TEXT, 0, 0, BufferChars, L"1"},
        {LVIF_TEXT, 2, 0, BufferChars, L"3"},
        {LVIF_TEXT, 0, 1, BufferChars, L"abcdefghij"},
        {LVIF_TEXT, 2, 2, BufferChars, L"3"},
        {LVIF_TEXT | LVIF_IMAGE | LVIF_STATE, 1, 1, BufferChars, L"k"},
        // cut to the buffer, always terminated
        {LVIF_TEXT, 0, 1, 11, L"abcdefghij"},
        {LVIF_TEXT, 0, 1, 10, L"abcdefghi"},
        {LVIF_TEXT, 0, 1, 4, L"abc"},
        {LVIF_TEXT, 0, 1, 1, L""},
        // outside the rows or the columns, or no text wanted: nothing changes
        {LVIF_TEXT, 3, 0, BufferChars, nullptr},
        {LVIF_TEXT, 3, 1, BufferChars, nullptr},
        {LVIF_TEXT, -1, 1, BufferChars, nullptr},
        {LVIF_TEXT, 0, 3, BufferChars, nullptr},
        {LVIF_TEXT, 0, -1, BufferChars, nullptr},
        {LVIF_IMAGE | LVIF_STATE, 0, 1, BufferChars, nullptr},
        {0, 0, 0, BufferChars, nullptr},
    };
    for (const Request& request : requests) {
        SCOPED_TRACE("mask " + std::to_string(request.mask) + ", item " + std::to_string(request.item) +
                     ", column " + std::to_string(request.subItem) + ", " + std::to_string(request.cchTextMax) +
                     " chars");
        ExpectAnswer(open.window, viewer.grid, request);
    }

    // After a descending sort on a the first position shows the row loaded
    // third ("lm"), and its number is its load-order number.
    ClickHeader(viewer.grid, 1);
    // The second click makes the order descending: lm, k, abcdefghij.
    ClickHeader(viewer.grid, 1);
    ASSERT_EQ(viewer.order, (std::vector<int32_t>{2, 1, 0}));
    ExpectAnswer(open.window, viewer.grid, {LVIF_TEXT, 0, 0, BufferChars, L"3"});
    ExpectAnswer(open.window, viewer.grid, {LVIF_TEXT, 0, 1, BufferChars, L"lm"});
    // The last position now leads to the row loaded first, and its text is cut to three letters
    // just as before the sort.
    ExpectAnswer(open.window, viewer.grid, {LVIF_TEXT, 2, 1, 4, L"abc"});
}

TEST(GridDisplay, GetItemTextGoesThroughTheTextRequest)
{
    TempDir dir;
    OpenViewer open(MakeTable(dir, {L"abcdefghij", L"k"}));
    HWND grid = open.viewer().grid;

    // The real buffer is twice the size given to the list view. "abc" and its terminator fill
    // elements 0 to 3, so element 4 is the first that must stay untouched.
    wchar_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), Untouched);
    LVITEMW item{};
    item.iSubItem = 1;
    item.pszText = buffer;
    item.cchTextMax = 4;
    // The message returns the number of characters copied without the terminator, hence 3 for a
    // size of 4.
    const LRESULT length = SendMessageW(grid, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::wstring(item.pszText), L"abc");
    EXPECT_EQ(buffer[4], Untouched);

    EXPECT_EQ(ItemText(grid, 1, 0), L"2");
    EXPECT_EQ(ItemText(grid, 1, 1), L"k");
    // No b was given to MakeTable, so the column holds its default.
    EXPECT_EQ(ItemText(grid, 1, 2), L"x");
}

TEST(GridDisplay, NotificationsFromOtherWindowsAreIgnored)
{
    TempDir dir;
    OpenViewer open(MakeTable(dir, {L"2", L"1"}, {L"p", L"q"}));
    ViewerInstance& viewer = open.viewer();
    const std::wstring status = WindowText(viewer.statusLine);

    for (HWND other : {viewer.tableCombo, viewer.statusLine, open.lister.hwnd, GridHeader(viewer.grid)}) {
        // From the grid the same request would be answered with "2". A null expectation means that
        // the record and buffer must come back unchanged.
        ExpectAnswer(open.window, other, {LVIF_TEXT, 0, 1, BufferChars, nullptr});

        // Sent by the grid, this click would sort by a and show rows 2, 1. The test fails on that
        // order at the end.
        NMLISTVIEW click{};
        click.hdr = {other, 0, static_cast<UINT>(LVN_COLUMNCLICK)};
        click.iItem = -1;
        click.iSubItem = 1;
        EXPECT_EQ(SendMessageW(open.window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&click)), 0);

        RECT cell{};
        // On input LVM_GETSUBITEMRECT takes the column index in top and the kind of rectangle in
        // left; the call then overwrites both with coordinates.
        cell.top = 2;
        cell.left = LVIR_BOUNDS;
        SendMessageW(viewer.grid, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&cell));
        NMITEMACTIVATE activate{};
        activate.hdr = {other, 0, static_cast<UINT>(NM_CLICK)};
        activate.iItem = 0;
        activate.iSubItem = 2;
        // The point is the centre of a real data cell, so a hit test would succeed and only the
        // sender is left as a reason to ignore the click.
        activate.ptAction = {(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
        EXPECT_EQ(SendMessageW(open.window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate)), 0);
        // Lets any message posted in reply run before the state is checked.
        PumpMessages();
    }
    // A sortColumn of -1 stands for load order, as -1 in selRow and selColumn stands for no
    // selected cell.
    EXPECT_EQ(viewer.sortColumn, -1);
    EXPECT_EQ(ShownRowNumbers(viewer.grid), (std::vector<int>{1, 2}));
    ExpectArrow(viewer.grid, 0, true);
    EXPECT_EQ(viewer.selRow, -1);
    EXPECT_EQ(viewer.selColumn, -1);
    EXPECT_EQ(WindowText(viewer.statusLine), status);
}

TEST(GridDisplay, EveryNotificationFromTheGridIsAnsweredWithZero)
{
    TempDir dir;
    OpenViewer open(MakeTable(dir, {L"2", L"1"}, {L"p", L"q"}));
    ViewerInstance& viewer = open.viewer();

    // Big enough for any of the notification records.
    union {
        NMHDR header;
        NMLISTVIEW listView;
        NMITEMACTIVATE activate;
        NMLVCUSTOMDRAW customDraw;
        NMLVCACHEHINT cacheHint;
        // A handler casts the header pointer to the record that belongs to the code. The spare
        // bytes keep such a read inside this object for a code whose record is not listed above.
        char bytes[512];
    } message{};
    // Zero matters most for NM_CUSTOMDRAW, where it asks the control for its default drawing. The
    // list also has a header control's code sent under the grid's handle, and a number that is no
    // named notification.
    const UINT codes[] = {LVN_COLUMNCLICK, NM_CLICK,        NM_RCLICK,     NM_CUSTOMDRAW,
                         LVN_ITEMCHANGED, LVN_ODCACHEHINT, LVN_KEYDOWN,   NM_SETFOCUS,
                         LVN_BEGINDRAG,   HDN_ITEMCLICKW,  static_cast<UINT>(-12345)};
    for (UINT code : codes) {
        SCOPED_TRACE("code " + std::to_string(static_cast<int>(code)));
        memset(&message, 0, sizeof message);
        // Each of these records starts with an NMHDR, so setting the header once serves whichever
        // member the handler reads. Clearing first removes what the previous code left in the
        // shared memory.
        message.header = {viewer.grid, 0, code};
        message.listView.iItem = -1;
        message.listView.iSubItem = 1;
        message.activate.ptAction = {-50, -50};  // on no cell
        EXPECT_EQ(SendMessageW(open.window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&message)), 0);
        PumpMessages();
    }
    // The column click among them was acted on.
    EXPECT_EQ(viewer.sortColumn, 0);
    // One column click on a, with values 2 and 1, gives ascending order and so rows 2, 1. Header
    // item 1 is data column 0 because "#" comes first.
    EXPECT_EQ(ShownRowNumbers(viewer.grid), (std::vector<int>{2, 1}));
    ExpectArrow(viewer.grid, 1, true);
}

TEST(GridDisplay, AnsweringATextRequestAllocatesNothing)
{
    // Called in this process on a record of its own: the grid handle is only
    // compared, never used.
    ViewerInstance viewer;
    // The handler accepts a notification only if its hwndFrom equals this value, so the same
    // handle goes into info.hdr below.
    viewer.grid = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x4242));
    viewer.columnNames = {L"a", L"b"};
    // The column count is set before any cell is added. Cells are then appended from left to
    // right, and EndRow closes each row after its two cells.
    ClearRows(viewer.rows, 2);
    AppendCell(viewer.rows, L"first long text that is cut");
    AppendCell(viewer.rows, L"x");
    EndRow(viewer.rows);
    AppendCell(viewer.rows, L"second");
    AppendCell(viewer.rows, L"y");
    EndRow(viewer.rows);
    // Position 0 shows the second row and position 1 the first, so an answer that skipped the
    // order would give the wrong text.
    viewer.order = {1, 0};

    // The counter does see allocations.
    countingAllocations = true;
    // A hundred characters do not fit inside the string object, so its text must come from the
    // heap. If this were not counted, the zero expected later would prove nothing.
    auto* probe = new std::wstring(100, L'x');
    countingAllocations = false;
    delete probe;
    ASSERT_GT(allocationCount.load(), 0);

    wchar_t buffer[8];
    NMLVDISPINFOW info{};
    info.hdr = {viewer.grid, 0, static_cast<UINT>(LVN_GETDISPINFOW)};
    info.item.mask = LVIF_TEXT;
    info.item.pszText = buffer;
    info.item.cchTextMax = 8;

    allocationCount = 0;
    countingAllocations = true;
    std::wstring answers[4];
    // Read in pairs with items: position 0 column 0 gives number 2, position 1 column 1 the cut
    // text, position 0 column 2 gives "y". The last pair repeats the second, so asking again must
    // not allocate either.
    const int columns[] = {0, 1, 2, 1};
    const int items[] = {0, 1, 0, 1};
    LRESULT results[4];
    for (int i = 0; i < 4; ++i) {
        info.item.iItem = items[i];
        info.item.iSubItem = columns[i];
        results[i] = HandleGridNotify(viewer, &info.hdr);
        // Counting has to be off for the copy, and on again before the next call, so that only the
        // handler is measured.
        countingAllocations = false;  // the test's own copies are not counted
        answers[i] = buffer;
        countingAllocations = true;
    }
    countingAllocations = false;
    EXPECT_EQ(allocationCount.load(), 0);
    // Results are kept in an array and checked after counting has ended, so the test macros' own
    // allocations cannot enter the count.
    for (LRESULT result : results)
        EXPECT_EQ(result, 0);
    EXPECT_EQ(answers[0], L"2");
    // Eight characters leave seven for text, and the blank counts as one, so the cell is cut after
    // the l of "long".
    EXPECT_EQ(answers[1], L"first l");
    EXPECT_EQ(answers[2], L"y");
    EXPECT_EQ(answers[3], L"first l");
}

}  // namespace
