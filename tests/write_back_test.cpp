// Editing a cell end to end, as the user does it: a double click on the
// cell, the cell dialog, the question before the first write, and the file
// read back through a connection of the test's own.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/dialogs.h"
#include "support/harness.h"
#include "viewer/instance.h"

namespace {

const wchar_t Question[] = L"Open the database for writing?\nChanges are saved to the file immediately.";
const wchar_t UpdateFailed[] = L"Tessaline - update failed";

// What the user does in the boxes that come up during one edit.
struct Answers {
    std::wstring dialogTitle;       // the cell dialog's caption
    std::vector<DialogStep> steps;  // done in the cell dialog
    int button = IDOK;              // that ends it
    int question = 0;               // IDYES or IDNO; 0: no question is expected
    bool failure = false;           // an "update failed" box is expected
};

struct Outcome {
    DialogReport dialog, question, failure;
};

DialogStep Type(const std::wstring& text) { return {DialogStep::Kind::TypeText, 150, text}; }

// Types `text` into the dialog captioned `title`, presses OK and answers Yes
// to the question.
Answers TypeAndWrite(const std::wstring& title, const std::wstring& text)
{
    Answers answers;
    answers.dialogTitle = title;
    answers.steps = {Type(text)};
    answers.question = IDYES;
    return answers;
}

Outcome EditByDoubleClick(const OpenViewer& open, int item, int gridColumn, const Answers& answers)
{
    DialogScript dialog;
    dialog.owner = open.lister.hwnd;
    dialog.title = answers.dialogTitle;
    dialog.steps = answers.steps;
    dialog.button = answers.button;
    DialogScript question;
    question.owner = open.lister.hwnd;
    question.title = L"Tessaline";
    question.button = answers.question ? answers.question : IDNO;  // an unexpected question writes nothing
    DialogScript failure;
    failure.owner = open.lister.hwnd;
    failure.title = UpdateFailed;
    failure.button = IDOK;

    DialogDriver dialogDriver(dialog), questionDriver(question), failureDriver(failure);
    ClickCell(open.viewer().grid, item, gridColumn, true);
    Outcome outcome{dialogDriver.Finish(), questionDriver.Finish(), failureDriver.Finish()};
    EXPECT_TRUE(outcome.dialog.found) << "no cell dialog titled " << Narrow(answers.dialogTitle) << "; closed one titled "
                                      << Narrow(outcome.dialog.strayTitle);
    EXPECT_EQ(outcome.question.found, answers.question != 0) << "the question";
    if (outcome.question.found) {
        EXPECT_EQ(outcome.question.ControlText(0xFFFF), Question);
    }
    EXPECT_EQ(outcome.failure.found, answers.failure) << Narrow(outcome.failure.ControlText(0xFFFF));
    return outcome;
}

// typeof() and quote() of one stored value, read by a connection of the test.
std::string Stored(const std::wstring& path, const char* sql)
{
    sqlite3* db = nullptr;
    std::string result = "(cannot open)";
    if (sqlite3_open_v2(Narrow(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        result = "(no row)";
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

void Execute(const std::wstring& path, const char* sql) { MakeDatabase(path, sql); }

TEST(WriteBack, OkWithoutTypingWritesNothing)
{
    TempDir dir;
    const std::wstring path = dir.File(L"same.db");
    MakeDatabase(path,
                 "CREATE TABLE t(v);"
                 "INSERT INTO t VALUES ('plain'), ('a' || char(13, 10) || 'b' || char(10) || 'c'),"
                 " ('a' || char(13) || 'b'), (12), (1.5);");
    const std::string before = ReadBytes(path);
    OpenViewer open(path);
    for (int item = 0; item < 5; ++item) {
        SCOPED_TRACE("row " + std::to_string(item + 1));
        Answers answers;
        // Breaks the edit box would rewrite are only shown.
        answers.dialogTitle = item == 1 || item == 2 ? L"v (read-only)" : L"v";
        EditByDoubleClick(open, item, 1, answers);
    }
    EXPECT_EQ(open.viewer().writeDb, nullptr);
    EXPECT_TRUE(ReadBytes(path) == before) << "the file changed";
}

TEST(WriteBack, NullAndSetNull)
{
    TempDir dir;
    const std::wstring path = dir.File(L"null.db");
    MakeDatabase(path, "CREATE TABLE t(v); INSERT INTO t VALUES (NULL), ('x'), (NULL);");
    OpenViewer open(path);
    HWND grid = open.viewer().grid;

    // OK on a NULL, even with nothing typed, makes it an empty text.
    Answers ok;
    ok.dialogTitle = L"v (NULL)";
    ok.question = IDYES;
    EditByDoubleClick(open, 0, 1, ok);
    EXPECT_EQ(Stored(path, "SELECT typeof(v) || ':' || quote(v) FROM t WHERE rowid=1"), "text:''");
    EXPECT_EQ(ItemText(grid, 0, 1), L"");

    // Set NULL on a value; the question was answered already.
    Answers setNull;
    setNull.dialogTitle = L"v";
    setNull.button = 151;
    EditByDoubleClick(open, 1, 1, setNull);
    EXPECT_EQ(Stored(path, "SELECT typeof(v) FROM t WHERE rowid=2"), "null");
    EXPECT_EQ(ItemText(grid, 1, 1), L"NULL");

    // Set NULL on a NULL changes nothing.
    const std::string before = ReadBytes(path);
    Answers nothing;
    nothing.dialogTitle = L"v (NULL)";
    nothing.button = 151;
    EditByDoubleClick(open, 2, 1, nothing);
    EXPECT_TRUE(ReadBytes(path) == before) << "the file changed";
}

// How a typed text is bound depends on what the cell held: over a number,
// what reads as a number goes in as one; everything else as text. Column u
// has no type, so nothing converts the value after binding; column n is an
// INTEGER column, whose affinity has its say on text.
TEST(WriteBack, TypedTextIsBoundByTheFetchedType)
{
    TempDir dir;
    const std::wstring path = dir.File(L"types.db");
    struct Case {
        const char* initial;  // SQL literal
        const char* column;
        std::wstring typed;
        const char* stored;        // typeof ':' quote
        std::wstring shown;        // in the grid afterwards
    };
    const Case cases[] = {
        {"5", "u", L"12", "integer:12", L"12"},
        {"2.5", "u", L"1.50", "real:1.5", L"1.5"},
        {"5", "u", L" 12", "integer:12", L"12"},
        {"5", "u", L"-7", "integer:-7", L"-7"},
        {"5", "u", L"12 ", "text:'12 '", L"12 "},
        {"5", "u", L"abc", "text:'abc'", L"abc"},
        {"5", "u", L"", "text:''", L""},
        {"5", "u", L"1e3", "real:1000.0", L"1000.0"},
        {"5", "u", L"0x10", "text:'0x10'", L"0x10"},
        {"5", "u", L"99999999999999999999", "text:'99999999999999999999'", L"99999999999999999999"},
        {"5", "n", L"99999999999999999999", "real:1.0e+20", L"1.0e+20"},
        {"'text'", "u", L"42", "text:'42'", L"42"},
        {"'text'", "n", L"42", "integer:42", L"42"},
        {"CAST('blob text' AS BLOB)", "u", L"new", "text:'new'", L"new"},
    };
    std::string sql = "CREATE TABLE t(u, n INTEGER);";
    for (const Case& c : cases)
        sql += std::string("INSERT INTO t(") + c.column + ") VALUES (" + c.initial + ");";
    MakeDatabase(path, sql);

    OpenViewer open(path);
    HWND grid = open.viewer().grid;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.initial) + " in " + c.column + " <- '" + Narrow(c.typed) + "'");
        const int gridColumn = c.column[0] == 'u' ? 1 : 2;
        Answers answers;
        answers.dialogTitle = c.column[0] == 'u' ? L"u" : L"n";
        answers.steps = {Type(c.typed)};
        answers.question = i == 0 ? IDYES : 0;  // asked once per viewer
        EditByDoubleClick(open, static_cast<int>(i), gridColumn, answers);
        const std::string query = std::string("SELECT typeof(") + c.column + ") || ':' || quote(" + c.column +
                                  ") FROM t WHERE rowid=" + std::to_string(i + 1);
        EXPECT_EQ(Stored(path, query.c_str()), c.stored);
        EXPECT_EQ(ItemText(grid, static_cast<int>(i), gridColumn), c.shown);
    }
}

// The loaded cells live in many blocks of text; a cell written back is
// stored anew and must come back, with every other cell as it was.
TEST(WriteBack, AnEditedCellOfALargeEntryComesBackWithAllOthers)
{
    TempDir dir;
    const std::wstring path = dir.File(L"blocks.db");
    // Column b is longer than the longest display string, so each of its
    // cells shows the first 3000 characters.
    MakeDatabase(path,
                 "CREATE TABLE t(a, b, c);"
                 "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 2000)"
                 "  INSERT INTO t SELECT x, x || hex(zeroblob(1600)), 'c' || x FROM n;");
    auto expected = [](int row, int column) -> std::wstring {
        const std::wstring x = std::to_wstring(row + 1);
        if (column == 0)
            return x;
        if (column == 2)
            return L"c" + x;
        return (x + std::wstring(3200, L'0')).substr(0, 3000);
    };
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    ASSERT_EQ(RowCount(viewer.rows), 2000u);
    ASSERT_GT(viewer.rows.blocks.size(), 4u);

    const int edited = 1500;
    SendMessageW(viewer.grid, LVM_ENSUREVISIBLE, edited, FALSE);
    EditByDoubleClick(open, edited, 2, TypeAndWrite(L"b", L"edited"));
    EXPECT_EQ(Stored(path, "SELECT b FROM t WHERE rowid = 1501"), "edited");

    EXPECT_EQ(ItemText(viewer.grid, edited, 2), L"edited");
    for (int row = 0; row < 2000; ++row) {
        for (int column = 0; column < 3; ++column) {
            const std::wstring want = row == edited && column == 1 ? L"edited" : expected(row, column);
            ASSERT_EQ(CellString(viewer.rows, static_cast<size_t>(row), static_cast<size_t>(column)), want)
                << "row " << row << " column " << column;
        }
    }
}

TEST(WriteBack, TheQuestionIsAskedUntilAnsweredYesOncePerFile)
{
    TempDir dir;
    const std::wstring first = dir.File(L"first.db"), second = dir.File(L"second.db");
    MakeDatabase(first, "CREATE TABLE t(v); INSERT INTO t VALUES ('a'), ('b');");
    MakeDatabase(second, "CREATE TABLE t(v); INSERT INTO t VALUES ('c');");
    const std::string firstBefore = ReadBytes(first);
    OpenViewer open(first);

    Answers no;
    no.dialogTitle = L"v";
    no.steps = {Type(L"refused")};
    no.question = IDNO;
    EditByDoubleClick(open, 0, 1, no);
    EXPECT_TRUE(ReadBytes(first) == firstBefore) << "the file changed";
    EXPECT_EQ(ItemText(open.viewer().grid, 0, 1), L"a");
    EXPECT_EQ(open.viewer().writeDb, nullptr);

    Answers yes = no;
    yes.steps = {Type(L"agreed")};
    yes.question = IDYES;
    EditByDoubleClick(open, 0, 1, yes);
    EXPECT_EQ(Stored(first, "SELECT v FROM t WHERE rowid=1"), "agreed");

    Answers again = no;
    again.steps = {Type(L"again")};
    again.question = 0;
    EditByDoubleClick(open, 1, 1, again);
    EXPECT_EQ(Stored(first, "SELECT v FROM t WHERE rowid=2"), "again");

    // Another file: the write connection went with the old one.
    std::wstring copy = second;
    ASSERT_EQ(LoadPlugin().ListLoadNextW(open.lister.hwnd, open.window, copy.data(), 0), 0);
    PumpMessages();
    EXPECT_EQ(open.viewer().writeDb, nullptr);
    const std::string firstAfter = ReadBytes(first);
    Answers next = yes;
    next.steps = {Type(L"second file")};
    EditByDoubleClick(open, 0, 1, next);
    EXPECT_EQ(Stored(second, "SELECT v FROM t WHERE rowid=1"), "second file");
    EXPECT_TRUE(ReadBytes(first) == firstAfter) << "the file changed";

    LoadPlugin().ListCloseWindow(open.window);
    open.window = nullptr;
    EXPECT_TRUE(FileIsFree(second)) << "the edited file is still held";
    EXPECT_TRUE(FileIsFree(first));
}

TEST(WriteBack, FailuresShowSqlitesMessageAndChangeNothing)
{
    TempDir dir;
    struct Case {
        const char* name;
        const char* schema;
        int button;  // in the cell dialog
        std::wstring message;
    };
    const Case cases[] = {
        {"constraint", "CREATE TABLE t(v NOT NULL); INSERT INTO t VALUES ('x');", 151,
         L"NOT NULL constraint failed: t.v"},
        {"check", "CREATE TABLE t(v CHECK (length(v) < 3)); INSERT INTO t VALUES ('x');", IDOK,
         L"CHECK constraint failed: length(v) < 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const std::wstring path = dir.File(std::wstring(name.begin(), name.end()) + L".db");
        MakeDatabase(path, c.schema);
        const std::string before = ReadBytes(path);
        OpenViewer open(path);
        Answers answers = TypeAndWrite(L"v", L"too long");
        answers.button = c.button;
        answers.failure = true;
        const Outcome outcome = EditByDoubleClick(open, 0, 1, answers);
        EXPECT_EQ(outcome.failure.ControlText(0xFFFF), c.message);
        EXPECT_EQ(ItemText(open.viewer().grid, 0, 1), L"x");
        EXPECT_TRUE(ReadBytes(path) == before) << "the file changed";
    }
}

TEST(WriteBack, ALockedOrReadOnlyFileShowsSqlitesMessage)
{
    TempDir dir;
    const std::wstring path = dir.File(L"locked.db");
    MakeDatabase(path, "CREATE TABLE t(v); INSERT INTO t VALUES ('x');");
    {
        OpenViewer open(path);
        // Another program holds the write lock past the 3-second wait.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(Narrow(path).c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE t SET v = 'other';", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        Answers answers = TypeAndWrite(L"v", L"mine");
        answers.failure = true;
        const Outcome outcome = EditByDoubleClick(open, 0, 1, answers);
        EXPECT_EQ(outcome.failure.ControlText(0xFFFF), L"database is locked");
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_EQ(ItemText(open.viewer().grid, 0, 1), L"x");
        EXPECT_EQ(Stored(path, "SELECT v FROM t"), "x");
    }

    // A file the system lets SQLite open only for reading: marked read-only,
    // and held by a program that shares it for reading only (which also
    // works where the read-only mark does not bind, as for root under Wine).
    const std::string before = ReadBytes(path);
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    {
        OpenViewer open(path);
        HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        Answers answers = TypeAndWrite(L"v", L"mine");
        answers.failure = true;
        const Outcome outcome = EditByDoubleClick(open, 0, 1, answers);
        EXPECT_EQ(outcome.failure.ControlText(0xFFFF), L"attempt to write a readonly database");
        EXPECT_EQ(ItemText(open.viewer().grid, 0, 1), L"x");
        CloseHandle(reader);
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(ReadBytes(path) == before) << "the file changed";
}

TEST(WriteBack, ARowDeletedBeforeTheDoubleClickIsShownReadOnly)
{
    TempDir dir;
    const std::wstring path = dir.File(L"deleted.db");
    MakeDatabase(path, "CREATE TABLE t(v); INSERT INTO t VALUES ('keep'), ('gone');");
    OpenViewer open(path);
    // The first edit opens the write connection; then another program
    // deletes row 2, which the viewer still shows.
    EditByDoubleClick(open, 0, 1, TypeAndWrite(L"v", L"kept"));
    Execute(path, "DELETE FROM t WHERE rowid = 2;");
    const std::string before = ReadBytes(path);

    // Fetched again by rowid, the cell is gone: the dialog can only show the
    // grid's text, read-only.
    Answers readOnly;
    readOnly.dialogTitle = L"v (read-only)";
    readOnly.steps = {Type(L"lost")};
    const Outcome shown = EditByDoubleClick(open, 1, 1, readOnly);
    EXPECT_FALSE(shown.dialog.Control(IDOK)->enabled);
    EXPECT_TRUE(ReadBytes(path) == before) << "the file changed";
    EXPECT_EQ(ItemText(open.viewer().grid, 1, 1), L"gone");
}

TEST(WriteBack, ARowDeletedWhileTheDialogIsOpenIsReported)
{
    TempDir dir;
    const std::wstring path = dir.File(L"deleted-meanwhile.db");
    MakeDatabase(path, "CREATE TABLE t(v); INSERT INTO t VALUES ('gone');");
    OpenViewer open(path);
    Answers answers;
    answers.dialogTitle = L"v";
    answers.steps = {Type(L"lost"), {DialogStep::Kind::Custom, 0, {}, 0, [&](HWND) {
                                         Execute(path, "DELETE FROM t;");
                                         return true;
                                     }}};
    answers.question = IDYES;
    answers.failure = true;
    const Outcome outcome = EditByDoubleClick(open, 0, 1, answers);
    EXPECT_EQ(outcome.failure.ControlText(0xFFFF), L"The row no longer exists in the file; nothing was written.");
    EXPECT_EQ(Stored(path, "SELECT count(*) FROM t"), "0");
    EXPECT_EQ(ItemText(open.viewer().grid, 0, 1), L"gone");
}

// Changing the rowid's own column moves the row: the re-read by the old
// rowid fails although the write went through, and that is no failure. The
// grid shows the new value, and the row's next edit reaches it where it is.
TEST(WriteBack, ChangingTheRowidColumnFollowsTheRow)
{
    TempDir dir;
    const std::wstring path = dir.File(L"rowid.db");
    MakeDatabase(path, "CREATE TABLE t(id INTEGER PRIMARY KEY, v); INSERT INTO t VALUES (5, 'x'), (7, 'y');");
    OpenViewer open(path);
    EditByDoubleClick(open, 0, 1, TypeAndWrite(L"id", L" 50"));
    EXPECT_EQ(Stored(path, "SELECT group_concat(id || ':' || v) FROM t"), "7:y,50:x");
    EXPECT_EQ(ItemText(open.viewer().grid, 0, 1), L"50");

    Answers second;
    second.dialogTitle = L"v";
    second.steps = {Type(L"moved")};
    EditByDoubleClick(open, 0, 2, second);
    EXPECT_EQ(Stored(path, "SELECT group_concat(id || ':' || v) FROM t"), "7:y,50:moved");
    EXPECT_EQ(ItemText(open.viewer().grid, 0, 2), L"moved");
}

// A row another program deleted after the load frees its rowid; moving an
// edited row there must not leave the stale row addressing the moved one.
TEST(WriteBack, AMovedRowNeverSharesItsRowidWithAnotherLoadedRow)
{
    TempDir dir;
    const std::wstring path = dir.File(L"stale.db");
    MakeDatabase(path, "CREATE TABLE t(id INTEGER PRIMARY KEY, v); INSERT INTO t VALUES (5, 'x'), (7, 'y');");
    OpenViewer open(path);
    Execute(path, "DELETE FROM t WHERE id = 7;");
    EditByDoubleClick(open, 0, 1, TypeAndWrite(L"id", L"7"));
    EXPECT_EQ(Stored(path, "SELECT group_concat(id || ':' || v) FROM t"), "7:x");

    // The stale row finds nothing in the file: shown read-only, as it was.
    Answers stale;
    stale.dialogTitle = L"v (read-only)";
    stale.steps = {Type(L"overwritten")};
    const Outcome outcome = EditByDoubleClick(open, 1, 2, stale);
    EXPECT_EQ(outcome.dialog.ControlText(150), L"y");
    EXPECT_EQ(Stored(path, "SELECT group_concat(id || ':' || v) FROM t"), "7:x");
}

TEST(WriteBack, WhatCannotBeWrittenBackIsShownReadOnly)
{
    TempDir dir;
    const std::wstring path = dir.File(L"readonly.db");
    MakeDatabase(path,
                 "CREATE TABLE t(v);"
                 "INSERT INTO t VALUES (CAST(x'410042' AS TEXT)), (CAST(x'41ff42' AS TEXT)), (x'0001ff'),"
                 " ('plain');"
                 "CREATE TABLE w(k PRIMARY KEY, v) WITHOUT ROWID; INSERT INTO w VALUES (1, 'no rowid');"
                 "CREATE VIEW vw AS SELECT v FROM t;");
    const std::string before = ReadBytes(path);
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    struct Case {
        const char* name;
        int entry;  // in the table list
        int item;
        std::wstring text;  // in the edit box
    };
    // Entries: [table] t, [table] w, [view] vw, then the schema.
    const Case cases[] = {
        {"text with a NUL", 0, 0, std::wstring(L"A")},  // the edit box ends at the NUL
        {"undecodable bytes", 0, 1, L"A\uFFFDB"},
        {"binary BLOB", 0, 2, L"[BLOB 3 B] 0001FF"},
        {"WITHOUT ROWID", 1, 0, L"no rowid"},
        {"view", 2, 3, L"plain"},
        {"schema", 3, 0, L"table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChooseTableListItem(open.window, viewer.tableCombo, c.entry);
        const int gridColumn = c.entry == 1 ? 2 : 1;
        Answers answers;
        answers.dialogTitle = HeaderText(viewer.grid, gridColumn) + L" (read-only)";
        answers.steps = {Type(L"changed")};
        const Outcome outcome = EditByDoubleClick(open, c.item, gridColumn, answers);
        ASSERT_TRUE(outcome.dialog.found);
        EXPECT_EQ(outcome.dialog.ControlText(IDCANCEL), L"Close");
        EXPECT_FALSE(outcome.dialog.Control(IDOK)->enabled);
        EXPECT_FALSE(outcome.dialog.Control(151)->enabled);
        EXPECT_EQ(outcome.dialog.ControlText(150), c.text);
    }
    EXPECT_TRUE(ReadBytes(path) == before) << "the file changed";
}

// The host may close the viewer while one of its modal loops runs; the loop
// returns afterwards into a viewer that is gone.
TEST(WriteBack, ClosingTheViewerDuringTheDialogOrTheQuestionIsSafe)
{
    for (const bool duringQuestion : {false, true}) {
        SCOPED_TRACE(duringQuestion ? "question" : "dialog");
        TempDir dir;
        const std::wstring path = dir.File(L"closed.db");
        MakeDatabase(path, "CREATE TABLE t(v); INSERT INTO t VALUES ('x');");
        const std::string before = ReadBytes(path);
        OpenViewer open(path);
        const HWND viewerWindow = open.window;
        ThreadActor closer([viewerWindow] { LoadPlugin().ListCloseWindow(viewerWindow); });
        const auto closeViewer = DialogStep{DialogStep::Kind::Custom, 0, {}, 0, [&](HWND) {
                                                closer.Post();
                                                // The close is served by the modal loop before the button is.
                                                Sleep(300);
                                                return true;
                                            }};
        Answers answers;
        answers.dialogTitle = L"v";
        answers.steps = {Type(L"never written")};
        if (!duringQuestion)
            answers.steps.push_back(closeViewer);

        DialogScript dialog;
        dialog.owner = open.lister.hwnd;
        dialog.title = L"v";
        dialog.steps = answers.steps;
        dialog.button = IDOK;
        DialogScript question;
        question.owner = open.lister.hwnd;
        question.title = L"Tessaline";
        if (duringQuestion)
            question.steps = {closeViewer};
        question.button = IDYES;
        DialogDriver dialogDriver(dialog), questionDriver(question);
        ClickCell(open.viewer().grid, 0, 1, true);
        const DialogReport shownDialog = dialogDriver.Finish();
        const DialogReport shownQuestion = questionDriver.Finish();
        open.window = nullptr;  // closed by the host already

        EXPECT_TRUE(shownDialog.found);
        EXPECT_EQ(shownQuestion.found, duringQuestion);
        EXPECT_FALSE(IsWindow(viewerWindow));
        EXPECT_TRUE(FileIsFree(path)) << "the file is still held";
        EXPECT_TRUE(ReadBytes(path) == before) << "the file changed";
    }
}

// A table whose constraints resolve a clash by REPLACE would have SQLite
// delete the row that held the value. The clash fails instead, with SQLite's
// own message, and both rows stay in the file and in the grid. Setting NULL
// where NOT NULL would put the default in fails the same way.
TEST(WriteBack, AClashInATableThatReplacesFailsAndDeletesNoRow)
{
    TempDir dir;
    const std::wstring path = dir.File(L"replace.db");
    MakeDatabase(path,
                 "CREATE TABLE rep(id INTEGER PRIMARY KEY ON CONFLICT REPLACE, name TEXT UNIQUE ON CONFLICT REPLACE,"
                 " note TEXT NOT NULL ON CONFLICT REPLACE DEFAULT 'none');"
                 "INSERT INTO rep VALUES (1, 'alice', 'a'), (2, 'bob', 'b');");
    const char* const Rows = "SELECT group_concat(id || ':' || name || ':' || note, ',') FROM (SELECT * FROM rep ORDER BY id)";
    struct Case {
        const char* name;
        int item, gridColumn;
        std::wstring title;
        int button;  // OK with `typed`, or Set NULL
        std::wstring typed;
        std::wstring message;
    };
    const Case cases[] = {
        {"key", 0, 1, L"id", IDOK, L"2", L"UNIQUE constraint failed: rep.id"},
        {"unique column", 1, 2, L"name", IDOK, L"alice", L"UNIQUE constraint failed: rep.name"},
        {"NULL into NOT NULL", 1, 3, L"note", 151, {}, L"NOT NULL constraint failed: rep.note"},
    };
    OpenViewer open(path);
    HWND grid = open.viewer().grid;
    bool asked = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = ReadBytes(path);
        Answers answers;
        answers.dialogTitle = c.title;
        if (c.button == IDOK)
            answers.steps = {Type(c.typed)};
        answers.button = c.button;
        answers.question = asked ? 0 : IDYES;
        answers.failure = true;
        const Outcome outcome = EditByDoubleClick(open, c.item, c.gridColumn, answers);
        asked = asked || outcome.question.found;
        EXPECT_EQ(outcome.failure.ControlText(0xFFFF), c.message);
        EXPECT_EQ(Stored(path, Rows), "1:alice:a,2:bob:b");
        EXPECT_TRUE(ReadBytes(path) == before) << "the file changed";
        EXPECT_EQ(ItemText(grid, 0, 1) + L" " + ItemText(grid, 0, 2), L"1 alice");
        EXPECT_EQ(ItemText(grid, 1, 1) + L" " + ItemText(grid, 1, 2) + L" " + ItemText(grid, 1, 3), L"2 bob b");
    }

    // A value no other row holds is written as in any table.
    Answers rename;
    rename.dialogTitle = L"name";
    rename.steps = {Type(L"carol")};
    rename.question = asked ? 0 : IDYES;
    EditByDoubleClick(open, 1, 2, rename);
    EXPECT_EQ(Stored(path, Rows), "1:alice:a,2:carol:b");
    EXPECT_EQ(ItemText(grid, 1, 2), L"carol");
}

// Without such a clause the UPDATE is a plain one, so the OR REPLACE a
// trigger of the table declares still does what its author meant.
TEST(WriteBack, ATriggersOwnOrReplaceStillWorks)
{
    TempDir dir;
    const std::wstring path = dir.File(L"trigger.db");
    MakeDatabase(path,
                 "CREATE TABLE t(v); INSERT INTO t VALUES ('old');"
                 "CREATE TABLE t_log(k PRIMARY KEY, v); INSERT INTO t_log VALUES (1, 'before');"
                 "CREATE TRIGGER keep AFTER UPDATE ON t BEGIN INSERT OR REPLACE INTO t_log VALUES (1, new.v); END;");
    OpenViewer open(path);
    EditByDoubleClick(open, 0, 1, TypeAndWrite(L"v", L"new"));
    EXPECT_EQ(Stored(path, "SELECT v FROM t"), "new");
    EXPECT_EQ(Stored(path, "SELECT group_concat(k || ':' || v) FROM t_log"), "1:new");
    EXPECT_EQ(ItemText(open.viewer().grid, 0, 1), L"new");
}

// The edit box shows every line break as CR LF and gives back one kind: a
// text with a lone CR, or with both kinds, is only shown; a text with one
// kind keeps it, byte for byte, around what the user typed.
TEST(WriteBack, LineBreaksTheEditBoxWouldRewriteAreNeverWritten)
{
    TempDir dir;
    const std::wstring path = dir.File(L"breaks.db");
    struct Case {
        const char* name;
        const char* value;  // SQL expression
        bool readOnly;
        const char* stored;  // hex() after "!" is appended, when editable
    };
    const Case cases[] = {
        {"lone CR", "'a' || char(13) || 'b'", true, nullptr},
        {"CR LF and LF", "'a' || char(13, 10) || 'b' || char(10) || 'c'", true, nullptr},
        {"LF only", "'a' || char(10) || 'b' || char(10)", false, "610A620A21"},
        {"CR LF only", "'a' || char(13, 10) || 'b'", false, "610D0A6221"},
    };
    std::string sql = "CREATE TABLE t(v);";
    for (const Case& c : cases)
        sql += std::string("INSERT INTO t VALUES (") + c.value + ");";
    MakeDatabase(path, sql);

    OpenViewer open(path);
    bool asked = false;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string query = "SELECT hex(v) FROM t WHERE rowid = " + std::to_string(i + 1);
        const std::string before = Stored(path, query.c_str());
        Answers answers;
        answers.dialogTitle = c.readOnly ? L"v (read-only)" : L"v";
        answers.steps = {{DialogStep::Kind::AppendText, 150, L"!"}};
        answers.question = c.readOnly || asked ? 0 : IDYES;
        const Outcome outcome = EditByDoubleClick(open, static_cast<int>(i), 1, answers);
        asked = asked || outcome.question.found;
        ASSERT_TRUE(outcome.dialog.found);
        EXPECT_EQ(outcome.dialog.Control(IDOK)->enabled, !c.readOnly);
        EXPECT_EQ(Stored(path, query.c_str()), c.readOnly ? before : std::string(c.stored));
    }
}

// The tables an FTS5 or R*Tree index keeps are shown read-only, and the
// write connection refuses them even where the viewer would not recognise
// one. A user's table that only looks like one stays editable.
TEST(WriteBack, TheTablesAnIndexKeepsAreNeverWritten)
{
    TempDir dir;
    const std::wstring path = dir.File(L"index.db");
    MakeDatabase(path,
                 "CREATE VIRTUAL TABLE docs USING fts5(body); INSERT INTO docs VALUES ('some words');"
                 "CREATE TABLE docs_history(v); INSERT INTO docs_history VALUES ('edit me');"
                 "CREATE VIRTUAL TABLE geo USING rtree(id, x0, x1); INSERT INTO geo VALUES (1, 0, 1);");
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    auto entryOf = [&](const std::wstring& label) {
        const std::vector<std::wstring> items = ComboItems(viewer.tableCombo);
        const auto found = std::find(items.begin(), items.end(), label);
        return found == items.end() ? -1 : static_cast<int>(found - items.begin());
    };
    const std::string before = ReadBytes(path);
    for (const wchar_t* table : {L"docs_data", L"docs_config", L"docs_content", L"geo_node", L"geo_rowid"}) {
        SCOPED_TRACE(Narrow(table));
        const int entry = entryOf(std::wstring(L"[table] ") + table);
        ASSERT_GE(entry, 0);
        ChooseTableListItem(open.window, viewer.tableCombo, entry);
        ASSERT_GT(ItemCount(viewer.grid), 0);
        Answers answers;
        answers.dialogTitle = HeaderText(viewer.grid, 1) + L" (read-only)";
        answers.steps = {Type(L"1")};
        const Outcome outcome = EditByDoubleClick(open, 0, 1, answers);
        ASSERT_TRUE(outcome.dialog.found);
        EXPECT_FALSE(outcome.dialog.Control(IDOK)->enabled);
        EXPECT_FALSE(outcome.dialog.Control(151)->enabled);
    }
    EXPECT_TRUE(ReadBytes(path) == before) << "the file changed";

    ChooseTableListItem(open.window, viewer.tableCombo, entryOf(L"[table] docs_history"));
    EditByDoubleClick(open, 0, 1, TypeAndWrite(L"v", L"edited"));
    EXPECT_EQ(Stored(path, "SELECT v FROM docs_history"), "edited");

    // Past the dialog, the connection the edits go through refuses them.
    ASSERT_NE(viewer.writeDb, nullptr);
    const std::string written = ReadBytes(path);
    for (const char* update : {"UPDATE docs_data SET block = x'00' WHERE rowid = 1",
                               "UPDATE geo_node SET data = x'00' WHERE nodeno = 1"}) {
        SCOPED_TRACE(update);
        char* error = nullptr;
        EXPECT_NE(sqlite3_exec(viewer.writeDb, update, nullptr, nullptr, &error), SQLITE_OK);
        EXPECT_NE(std::string(error ? error : "").find("may not be modified"), std::string::npos)
            << (error ? error : "");
        sqlite3_free(error);
    }
    EXPECT_TRUE(ReadBytes(path) == written) << "the file changed";
    EXPECT_EQ(Stored(path, "SELECT count(*) FROM docs WHERE docs MATCH 'words'"), "1");
}

}  // namespace
