// Lays out a new stand-in root (the folder that plays the computer): the fax
// server's folders, its default settings (fax modem on), a sample phone book in
// CP932 and the program folder with the fax engine and a short terms-of-use text
// (CRVLicense.txt, CP932). For tests and the demo.
#pragma once

#include <string>

namespace kdwstandin {

// root and enginePath are on-disk (UTF-8) paths. Missing folders are made; the
// settings and the phone book are written only when they do not exist yet (a
// root keeps its own changes); the engine is copied into the program folder
// every time (not at all when enginePath is empty). False with a message in *error when something cannot be made.
bool LayOutFaxRoot(const std::string& root, const std::string& enginePath, std::string* error);

}  // namespace kdwstandin
