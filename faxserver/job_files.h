// Fax jobs in the fax server's spool folder and the files they are made of.
//
// A job is either a pointer file (.KDS or .KDU) naming a parameter file (.KDP or
// .KDQ) and a data file (.KDD or .KDE), or a single job file. Every kind of file has
// two extensions, its twins, recognised case-insensitively on a path's last four
// characters; a file is always deleted together with its twin. The stem of a path
// is the path without its last four characters (empty for a shorter path).
//
// Deletions and copies act only on absolute paths inside the spool folder (and,
// for a reception's image, inside the fax server's reception folder, its setting
// Path/ReceiveFolder) with no ".." component and no folder on the way that is a
// link leading out of it; any other path is left alone and noted in the event
// log. A link as the last component is the file itself: a deletion removes the
// link only.
//
// Only the sync cycle's worker thread calls these functions. Failed copies and
// deletions are not reported; each step goes on with the next.
#pragma once

#include <cstddef>

#include "faxapi/fax_job_record.h"
#include "platform/win/types.h"

// Longest line of a pointer file: one path.
constexpr int kJobPointerLineMax = 259;

// Makes the full path folder\name of a job file that does not exist yet, and whose
// twin does not exist either: name is the local time YYMMDDhhmmssmmm (with a
// leading "C" when withC is non-zero), a dot and ext (given without its dot). Ten
// attempts 10 ms apart. 1 with the path in out (at least 261 bytes); 0 when every
// attempt found a name taken, or the path would be longer than 260 bytes (out is
// then unchanged).
int MakeUniqueJobName(char* out, const char* ext, const char* folder, int withC);

// Reads one line of an open file into out (size bytes): bytes from 0x20 up are
// stored, LF is skipped, any other control byte, the end of the file or a failed
// read ends the line. 1 with the line; 0 when it does not fit in size - 1 bytes
// (out then holds an empty text).
int ReadFileLine(char* out, int size, HANDLE file);

// Reads the two lines of a pointer file (the parameter file's path, the data file's
// path) into paramPath and dataPath (261 bytes each). When the file cannot be
// opened, or a line is longer than a path, both are empty and the result is 0.
int ReadJobPointerFile(const char* path, char* paramPath, char* dataPath);

// Copies a job into the spool folder under new names; outPath (at least 261 bytes)
// receives the path of the new pointer or job file. Nothing is copied and outPath
// keeps what it held when srcPath is empty or missing, or a new name cannot be made.
void CopyJobToSpool(const char* srcPath, char* outPath);

// Deletes a job's files; with keepData the data files stay.
void DeleteJob(const char* path, int keepData);
// Deletes a job's files but keeps its data files while an entry of the send queue
// (when checkSendQueue) or of the history still refers to them. Reads the driver's
// queue and history without opening them: it runs inside the history's bracket.
void DeleteJobChecked(const char* path, int checkSendQueue);
// Deletes the files of a record's job: a reception's image alone; others by the
// checked or the plain deletion.
void DisposeJob(const FaxJobRecord* record, int checkSendQueue);

// The full path of the oldest file (by last-write time; the first found among
// equals) matching folder\pattern, sub-folders and system files passed over.
// 1 with the path in out; 0 when none matches or the path does not fit outSize.
int FindOldestFile(const char* folder, const char* pattern, char* out, int outSize);

// 1 when the file opens for reading with shared reading allowed, so that a file
// still held by its writer gives 0.
int FileReadable(const char* path);

// --- rules shared with the job functions' callers and tests -----------------

// Whether the path's last four characters are ext4 (".KDS"), in any case.
bool JobPathHasExt(const char* path, const char* ext4);
// Whether the text ends in a path separator that is not the trail byte of a
// two-byte character.
bool EndsWithPathSeparator(const char* text);
// Whether path is absolute, has no ".." component and names something inside
// folder (compared component by component).
bool PathInsideFolder(const char* path, const char* folder);
// Compares two CP932 texts ignoring the case of single-byte letters only.
bool JobTextEqualNoCase(const char* a, const char* b);
