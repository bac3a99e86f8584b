// Phone-book sharing. While the user shares the fax server's phone book
// (ShareTEL), every cycle compares the phone book's digest with the digest of
// the copy last shared (ContactMD5); when they differ the phone book goes to the
// service as the contact list (Contents.tsv of ContactList in the Contact
// folder), the new digest is kept and the delivery recorded -- the digest and
// the record only once the load, the write and the save all succeeded, so a
// failed export is tried again. With sharing off, or no phone book, a list
// shared earlier is withdrawn through the synchronizer's delete, once.
// Sync worker only.
#pragma once

#include <string>

#include "platform/win/types.h"

enum class PhoneBookDigest {
  Found,     // path and digest set
  None,      // no phone book: no path set, or no file there
  Unknown,   // the file is there but its digest cannot be computed
};

// The phone book's path (the fax server's setting Path/PhoneFile) and digest.
PhoneBookDigest GetPhoneBookDigest(std::string* path, std::string* digest);

// The contact list's text (CP932): one line per entry in the phone book's order,
// fields 0, 1, 3 and 5, then the two normalised numbers; TAB, CR, LF and other
// control bytes inside a field become blanks. False when the phone book cannot
// be loaded (*error: its ReaderError).
bool ContactListText(const char* phoneBookPath, std::string* text, int* error);

// 0 when automatic login is off, else 1 (the cycle does not use it).
int ExportPhoneBook();
