// The fax server's phone book: a comma-separated CP932 text file with one header
// line and one line per entry, read whole into memory. The entry's two phone
// numbers (columns 7 and 8) are turned into the form the client apps dial:
// domestic numbers as area code, a hyphen and the local part; foreign numbers with
// the fax server's international prefix, the country code and the area code in
// parentheses. Runs on the sync cycle's worker thread; the reader is the caller's.
#pragma once

#include "foundation/darray.h"
#include "foundation/reader.h"
#include "platform/win/types.h"

constexpr int kPhoneBookColumns = 17;
constexpr int kPhoneBookAttempts = 5;
constexpr DWORD kPhoneBookRetryMs = 2000;
constexpr int kPhoneAreaMax = 13;          // bytes of an area code
constexpr int kPhoneFirstLocalSize = 32;   // buffer of the first number's local part
constexpr int kPhoneSecondLocalSize = 58;  // buffer of the second number's local part
constexpr int kPhoneNumberSize = 60;       // buffer of a normalised number

// One stored line of the phone book (one heap block each).
struct PhoneBookEntry {
  int nIndex;                            // position in the entries array
  char* pColumns[kPhoneBookColumns];     // field texts in the reader's buffer; null when empty.
                                         // Column 14 is held as wColumn14 and stays null here.
  WORD wColumn14;                        // four hexadecimal digits, high pair first
  char szFirstNumber[kPhoneNumberSize];  // column 7, normalised
  char szSecondNumber[kPhoneNumberSize]; // column 8, normalised
  WORD wCountryCode;                     // the number normaliser's state for this line
  char szAreaCode[kPhoneAreaMax + 1];
};

struct PhoneBookReader {
  char szPath[261];
  char* pText;         // the whole file (the entries' texts point into it)
  int nSize;           // bytes of text after the end normalisation
  int nHeaderValue;    // the number in the header's fifth field, 0 without one
  DArray* pEntries;    // PhoneBookEntry* elements, growth step 16
  int nEntryCount;
  int nHomeCountry;    // setting Machine/Country (81)
  char szIntlPrefix[18];  // setting International/<Current>, "+" appended ("001+")
};

// Reads the phone book at path into reader (zeroed here). 1 when it was read (also
// when the file is missing, a folder or empty: then without entries); 0 on failure
// with *err set (ReaderError: 1 locked through five attempts 2000 ms apart, 3 size
// or read failure, 5 a forbidden control byte, 6 a line of more than 17 fields,
// 7 no header line, 8 an empty fifth header field, 10 memory), the reader already
// freed. err and progress may be null.
int LoadPhoneBook(PhoneBookReader* reader, const char* path, int* err, const ProgressCallback* progress);
// Sets *err to 0, reports 100 %, frees the entries, the array and the text; 1.
int FreePhoneBook(PhoneBookReader* reader, int* err, const ProgressCallback* progress);

// --- the steps, for tests -----------------------------------------------------
int ReadPhoneBookFile(PhoneBookReader* reader, int* err, const ProgressCallback* progress);
int ParsePhoneBook(PhoneBookReader* reader, int* err, const ProgressCallback* progress);
void SetPhoneBookField(PhoneBookEntry* entry, int column, char* text);
// Splits a number into the entry's country and area code (where the rules set
// them) and its local part (local: size bytes).
void SplitPhoneNumber(PhoneBookEntry* entry, const char* number, char* local, int size);
// Text before the first "(" (head, at most 5 bytes kept), between it and the next
// ")" (inside, at most 23), after that ")" (tail, at most tailSize - 1).
void SplitAtDelimiters(const char* number, char* head, char* inside, char* tail, int tailSize);
int CountNumberSeparators(const char* number);       // "(", ")", "-" and 0xB0
int FindFirstNumberSeparator(const char* number);    // index of the first "-", 0xB0 or "(", or -1
int FindLastNumberSeparator(const char* number, int length);  // last "-", 0xB0 or ")" before length, or -1
// The international form: country code, "(area without one leading 0)", local.
void FormatInternationalNumber(const char* local, int country, const char* area, char* out, int size);
// The normalised number from a local part and the entry's state.
void FormatPhoneNumber(const PhoneBookReader* reader, const PhoneBookEntry* entry, const char* local, char* out,
                       int size);
