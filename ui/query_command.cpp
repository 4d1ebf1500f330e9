/*
 * Runs the SQL query dialog and turns an accepted query into a catalogue entry to be loaded.
 * AskQuery fills the dialog with a first text and the history kept in the registry, and gives it a
 * check callback that opens the viewer's query connection and has CheckQuery judge the text. The
 * callback leaves its result in a local of AskQuery, from which the new entry is built once the
 * dialog has ended. The history is then written, the entry inserted, the table list refilled and
 * the load posted by index.
 */
#include "ui/query_command.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "db/query.h"
#include "db/sqlite_api.h"
#include "db/text.h"
#include "editor/query_dialog.h"
#include "ui/entry_load.h"
#include "ui/settings.h"
#include "viewer/instance.h"
#include "viewer/modal_call.h"
#include "viewer/query_connection.h"

namespace {

constexpr wchar_t QueriesValue[] = L"Queries";
// A remembered list larger than this is not a list this viewer wrote.
constexpr DWORD MostQueriesBytes = 4 << 20;

// The last queries run, newest first: a REG_MULTI_SZ value. Anything else
// is ignored.
std::vector<std::wstring> ReadQueryHistory()
{
    std::vector<std::wstring> queries;
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return queries;
    DWORD type = 0, size = 0;
    // The first call asks only for type and size, so a value of another type or an overlarge one
    // is turned down before any memory is taken for it.
    if (RegQueryValueExW(key, QueriesValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ && size <= MostQueriesBytes) {
        // The size is in bytes and a stored value may lack its closing zeros. Two extra zero units
        // make the last string end inside the buffer: 10 bytes give 5 + 2 units.
        std::wstring buffer(size / sizeof(wchar_t) + 2, L'\0');
        if (RegQueryValueExW(key, QueriesValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
            ERROR_SUCCESS) {
            for (size_t start = 0; start < buffer.size() && queries.size() < MaxRememberedQueries;) {
                const size_t end = buffer.find(L'\0', start);
                // An empty string closes the list. For "a", "b" and the closing zero, start goes
                // 0, 2, 4, and at 4 the zero found is start itself.
                if (end == start || end == std::wstring::npos)
                    break;
                queries.push_back(buffer.substr(start, end - start));
                start = end + 1;
            }
        }
    }
    RegCloseKey(key);
    return queries;
}

void RememberQuery(const std::wstring& text)
{
    std::vector<std::wstring> queries = ReadQueryHistory();
    // Erasing before inserting moves a repeated query to the front instead of listing it twice,
    // and costs no older query its place.
    std::erase(queries, text);
    queries.insert(queries.begin(), text);
    if (queries.size() > MaxRememberedQueries)
        queries.resize(MaxRememberedQueries);
    std::wstring value;
    for (const std::wstring& query : queries)
        value += query + L'\0';
    // Each query already ends in its own zero; this further one closes the list, and the byte
    // count written below includes it.
    value += L'\0';
    HKEY key;
    // Creates the key if it is not there yet. On failure the query is just not remembered; it
    // still runs.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, QueriesValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(value.data()),
                   static_cast<DWORD>(value.size() * sizeof(wchar_t)));
    RegCloseKey(key);
}

// The text the dialog shows first: the last query run here, else the whole
// table or view shown.
std::wstring FirstQueryText(const ViewerInstance& viewer)
{
    if (!viewer.lastQuery.empty())
        return viewer.lastQuery;
    if (viewer.currentEntry < 0 || static_cast<size_t>(viewer.currentEntry) >= viewer.catalogue.size())
        return L"";
    const CatalogueEntry& entry = viewer.catalogue[static_cast<size_t>(viewer.currentEntry)];
    // Tables and views lie before the schema entry. The schema entry and the query entries after
    // it give an empty text.
    const bool tableOrView = !entry.query && static_cast<int>(viewer.currentEntry) < SchemaEntryIndex(viewer);
    return tableOrView ? Utf8ToWide(entry.plainQuery.c_str(), -1) : L"";
}

// Makes the query entry the first after the schema entry; an entry of the
// same query goes, and so does the oldest beyond the most kept. Its index.
int AddQueryEntry(ViewerInstance& viewer, CatalogueEntry entry)
{
    auto& catalogue = viewer.catalogue;
    std::erase_if(catalogue, [&](const CatalogueEntry& e) { return e.query && e.plainQuery == entry.plainQuery; });
    // Taken after the erasure, so the index fits the catalogue as it now stands.
    const size_t first = static_cast<size_t>(SchemaEntryIndex(viewer)) + 1;
    catalogue.insert(catalogue.begin() + static_cast<ptrdiff_t>(first), std::move(entry));
    // Relies on the query entries being the catalogue's tail, newest first. With first at 6, a
    // size of 17 means eleven of them, and resizing to 16 drops the last.
    if (catalogue.size() - first > MaxQueryEntries)
        catalogue.resize(first + MaxQueryEntries);
    return static_cast<int>(first);
}

bool CheckText(ViewerInstance& viewer, const std::wstring& text, std::wstring& error, int& caret,
               QueryCheck& checked)
{
    const std::string sql = WideToUtf8(text.c_str());
    const int opened = OpenViewerQueryConnection(viewer);
    // Without a connection there is no place in the text to point at, so caret keeps the caller's
    // value.
    if (opened != SqliteOk) {
        error = QueryConnectionError(opened);
        return false;
    }
    checked = CheckQuery(viewer.queryDb, sql);
    if (checked.ok)
        return true;
    error = checked.error;
    // The engine counts UTF-8 bytes; the edit box, UTF-16 units.
    caret = checked.errorOffset >= 0 && static_cast<size_t>(checked.errorOffset) <= sql.size()
                ? static_cast<int>(Utf8ToWide(sql.data(), checked.errorOffset).size())
                : -1;
    return false;
}

}  // namespace

void AskQuery(ViewerInstance& viewer)
{
    if (!MayRunCommand(viewer))
        return;
    QueryDialogData data;
    data.text = FirstQueryText(viewer);
    data.history = ReadQueryHistory();
    data.font = viewer.font;
    data.dark = viewer.dark;
    // Declared outside the callback, which refers to it, because the result of the last check is
    // needed after the dialog is gone.
    QueryCheck checked;
    data.check = [&](const std::wstring& text, std::wstring& error, int& caret) {
        // The host may have closed the viewer while the dialog was open.
        if (viewer.state == ViewerState::Closed) {
            error = ReadingOnlyMessage;
            return false;
        }
        return CheckText(viewer, text, error, caret, checked);
    };
    int endCode;
    {
        ModalCall modal(viewer);
        endCode = ShowQueryDialog(GetAncestor(viewer.window, GA_ROOT), data);
        // Asked before the viewer is used again: once it is gone, nothing below may touch it.
        if (modal.ViewerGone())
            return;
    }
    if (endCode != QueryDialogRun || !checked.ok) {
        // Opened for the dialog alone.
        if (!IsQueryEntry(viewer, viewer.currentEntry))
            CloseQueryConnection(viewer);
        return;
    }
    viewer.lastQuery = data.text;
    RememberQuery(data.text);
    const int index = AddQueryEntry(viewer, QueryEntry(checked));
    // The table list's positions are used as catalogue indices, so it must be refilled after the
    // insertion and before the entry is loaded.
    FillTableList(viewer);
    PostLoad(viewer, index);
}
