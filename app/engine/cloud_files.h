// The files the manager exchanges with the client apps through the three sync
// folders: one Contents.tsv per item (an Inbox item, an Outbox request, the
// contact list), UTF-8 without a byte-order mark, TAB between fields, CR LF after
// every line. Inside the program the texts are CP932; they are converted here
// when read and written. GUI-free; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "faxapi/fax_job_record.h"
#include "platform/win/types.h"

constexpr const char* kContentsFileName = "Contents.tsv";

// A received fax's page files, numbered from 000.
constexpr const char* kInboxPagePattern = "Image%03d.jpg";

// The CP932 text as UTF-8; empty for an empty text.
std::string AnsiToUtf8(std::string_view text);
// Converts the NUL-terminated UTF-8 text in buffer (size bytes) to CP932 in place,
// clearing the buffer first; bytes that are no UTF-8 become "?". The result is
// cut to size - 1 bytes at a character boundary. Returns its length.
int Utf8ToAnsiInPlace(char* buffer, int size);

// TAB, CR, LF and every other control byte (below 0x20, and 0x7F) become blanks:
// a field of a Contents.tsv line cannot hold them. CP932 trail bytes are never
// control bytes, so two-byte characters stay whole.
std::string ControlBytesToBlanks(std::string_view text);
// Whether the text holds a control byte.
bool HasControlByte(std::string_view text);

// Names as a Contents.tsv list: each quoted, a single comma between them.
std::string QuotedList(const std::vector<std::string>& names);
// A request's list as it is written back: each name quoted, a comma after the
// names at positions below count - 1 only (client apps read the list by this
// rule, so it stays as it is even where it leaves two names without a comma),
// and never after the last name.
std::string RequestFileList(const std::vector<std::string>& names, int count);

// A number as atoi reads it (leading blanks, a sign, decimal digits), clamped
// to the int range; 0 for null.
int ParseClampedInt(const char* text);

// "%04d/%02d/%02d %02d:%02d:%02d".
std::string DateTimeText(const CompactDate& date);

// One Inbox item line: sender, empty, page count, the page names, the record's
// word after the reception time, the reception time.
std::string InboxItemLine(const std::string& sender, int pages, WORD infoWord, const CompactDate& received);

// Reads a whole file opened for shared reading. A link or a folder at path
// counts as missing (nothing the client apps leave may point elsewhere).
enum class ReadResult { Ok, Missing, TooLarge, Failed };
ReadResult ReadWholeFile(const char* path, size_t maxBytes, std::string* out);
// The first bytes of a file, at most maxBytes, by the same rules.
ReadResult ReadFileHead(const char* path, size_t maxBytes, std::string* out);
// The CP932 text cut to at most maxBytes at a character boundary.
std::string CutAtCharacter(const std::string& text, size_t maxBytes);
// The entry at path as a directory search sees it: false when there is none.
// Links carry FILE_ATTRIBUTE_REPARSE_POINT.
bool EntryAttributes(const char* path, DWORD* attributes);
// A folder, or a file, at path that is no link.
bool IsPlainFolder(const std::string& path);
bool IsPlainFile(const std::string& path);

// Replaces path with the UTF-8 form of the CP932 text through a temporary file
// and a rename (an empty text gives an empty file). False, with the old file
// untouched and no temporary file left, on any failure.
bool WriteContentsFile(const char* path, std::string_view ansiText);
// Writes a new file with the UTF-8 form of the CP932 text into a folder that
// is not published yet (a staging folder): no temporary file and no flush of
// its own, since the folder is flushed whole before the rename that publishes
// it. False, with no file left, on any failure (also when one is there).
bool WriteStagedContentsFile(const char* path, std::string_view ansiText);

// Removes everything in a folder the manager owns (the scratch folder): files,
// and folders with what is in them; links are removed, never followed.
void EmptyFolder(const char* path);

// Removes a folder the manager made (an item folder, a staging folder) with the
// files and folders in it; links in it are removed, never followed. True when
// nothing is left at path.
bool RemoveFolderTree(const char* path);
