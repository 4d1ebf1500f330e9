/*
 * Proposes a file name for a database value: an extension found from its storage class and first
 * bytes, and a stem made of where it came from. ExtensionFor tries the binary signatures first,
 * then, for text or a BLOB that looks like text, the opening characters. The helpers return null
 * or false when the bytes do not match, which sends the search on to the next test. All of it
 * works on views of the caller's bytes and keeps no state.
 */
#include "editor/file_name.h"

#include <algorithm>
#include <cctype>

#include "db/render.h"
#include "db/sqlite_api.h"

namespace {

// A value shorter than the prefix compares unequal, so callers need no length test before this
// one.
bool StartsWith(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

// The cast keeps bytes from 0x80 up positive. There is no bounds check: callers test the size
// first.
unsigned Byte(std::string_view bytes, size_t at) { return static_cast<unsigned char>(bytes[at]); }

uint32_t Little32(std::string_view bytes, size_t at)
{
    return Byte(bytes, at) | Byte(bytes, at + 1) << 8 | Byte(bytes, at + 2) << 16 | Byte(bytes, at + 3) << 24;
}

// "BM" begins many a text too: the reserved words must be zero and the
// header that follows one of the sizes the format knows.
bool IsBitmap(std::string_view head)
{
    // 18 bytes reach the end of the header size field, which is read at 14 and is four bytes long.
    if (head.size() < 18 || !StartsWith(head, "BM") || Little32(head, 6) != 0)
        return false;
    const uint32_t infoSize = Little32(head, 14);
    for (uint32_t known : {12u, 40u, 52u, 56u, 64u, 108u, 124u}) {
        if (infoSize == known)
            return true;
    }
    return false;
}

// Four bytes, three of them zero: the first directory entry must hold up
// too (its reserved byte zero, 0 or 1 colour planes).
bool IsIcon(std::string_view head)
{
    // 22 bytes are the 6-byte header and one 16-byte directory entry. The explicit length is
    // needed because the literal holds zeros, at which a plain C string would end.
    if (head.size() < 22 || !StartsWith(head, std::string_view("\0\0\1\0", 4)))
        return false;
    const unsigned count = Byte(head, 4) | Byte(head, 5) << 8;
    const unsigned planes = Byte(head, 10) | Byte(head, 11) << 8;
    return count > 0 && Byte(head, 9) == 0 && planes <= 1;
}

// An ISO media file: "ftyp" at 4, its major brand at 8.
const wchar_t* MediaExtension(std::string_view head)
{
    if (head.size() < 12 || head.substr(4, 4) != "ftyp")
        return nullptr;
    const std::string_view brand = head.substr(8, 4);
    for (std::string_view heif : {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1"}) {
        if (brand == heif)
            return L"heic";
    }
    if (brand == "avif" || brand == "avis")
        return L"avif";
    for (std::string_view mp4 : {"isom", "iso2", "iso4", "iso5", "iso6", "mp41", "mp42", "avc1", "dash", "M4V ", "M4A "}) {
        if (brand == mp4)
            return L"mp4";
    }
    return nullptr;
}

const wchar_t* BinaryExtension(std::string_view head)
{
    if (StartsWith(head, "\x89PNG\r\n\x1A\n"))
        return L"png";
    if (StartsWith(head, "\xFF\xD8\xFF"))
        return L"jpg";
    if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a"))
        return L"gif";
    if (IsBitmap(head))
        return L"bmp";
    if (StartsWith(head, std::string_view("II*\0", 4)) || StartsWith(head, std::string_view("MM\0*", 4)))
        return L"tif";
    if (IsIcon(head))
        return L"ico";
    if (head.size() >= 12 && StartsWith(head, "RIFF") && head.substr(8, 4) == "WEBP")
        return L"webp";
    if (const wchar_t* media = MediaExtension(head))
        return media;
    if (StartsWith(head, "%PDF-"))
        return L"pdf";
    // The second signature is the end record, which is what an archive with no entries starts
    // with.
    if (StartsWith(head, "PK\x03\x04") || StartsWith(head, "PK\x05\x06"))
        return L"zip";
    // The method byte after the magic: 8, deflate, is the only one in use.
    if (StartsWith(head, "\x1F\x8B\x08"))
        return L"gz";
    if (StartsWith(head, std::string_view("SQLite format 3\0", 16)))
        return L"sqlite";
    if (StartsWith(head, "bplist00"))
        return L"plist";
    return nullptr;
}

const wchar_t* TextExtension(std::string_view head)
{
    if (StartsWith(head, "\xEF\xBB\xBF"))
        head.remove_prefix(3);
    // Leading white space is skipped before judging, so "\n  {" still gives json; nothing but
    // white space, or no text at all, gives txt.
    const size_t first = head.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return L"txt";
    head.remove_prefix(first);
    if (head[0] == '{' || head[0] == '[')
        return L"json";
    // A lone "<" is not enough: "<a" or "<!" counts as markup, while "< 5" stays txt.
    if (StartsWith(head, "<?xml") || (head[0] == '<' && head.size() > 1 &&
                                      (std::isalpha(Byte(head, 1)) || head[1] == '!' || head[1] == '?')))
        return L"xml";
    return L"txt";
}

}  // namespace

std::wstring ExtensionFor(int type, std::string_view head)
{
    head = head.substr(0, SniffedBytes);
    if (type == SqliteInteger || type == SqliteFloat)
        return L"txt";
    // Text is tested for binary signatures too, since a column's storage class does not stop it
    // from holding a file's bytes.
    if (type == SqliteBlob || type == SqliteText) {
        if (const wchar_t* binary = BinaryExtension(head))
            return binary;
    }
    if (type == SqliteText)
        return TextExtension(head);
    if (type == SqliteBlob && BlobLooksLikeText(reinterpret_cast<const unsigned char*>(head.data()),
                                                static_cast<int>(head.size())))
        return TextExtension(head);
    return L"bin";
}

std::wstring SuggestedFileName(const std::wstring& entry, const std::wstring& column, int64_t row,
                               const std::wstring& extension)
{
    // A query's text makes an entry's name as long as the query.
    std::wstring name = entry.substr(0, 80) + L"-" + column.substr(0, 80) + L"-" + std::to_wstring(row);
    // The extension is added after this loop and is not filtered. Entry "a/b", column "c?", row 7
    // and "png" give "a_b-c_-7.png".
    for (wchar_t& c : name) {
        if (c < 0x20 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos)
            c = L'_';
    }
    return name + L"." + extension;
}
