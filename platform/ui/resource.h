// The program's resources by numeric id: dialog and form templates, menus,
// accelerators and toolbars (XRC files), string tables, icons and bitmaps.
// The files of resources/ are embedded at build time (resources/CMakeLists.txt,
// kdw_resource_bundle) and register themselves here before main() runs; a file's
// path inside its bundle says what it is:
//   *.xrc                 templates, menus, accelerators, toolbars (platform/ui reads them)
//   *.strings             string table lines:  <id> "text"  (UTF-8, C escapes \n \r \t \" \\)
//   icons/<id>.<ext>      an icon (xpm, png, ico)
//   bitmaps/<id>.bmp      a bitmap (a Windows BMP file)
// No wxWidgets here; every function may be called from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/types.h"

namespace ui {

struct ResourceFile {
  std::string path;           // inside its bundle, "/"-separated
  const unsigned char* data;  // lives as long as the program
  std::size_t size;
};

// Called by the generated code of each bundle, before main().
void RegisterResourceFile(const char* path, const unsigned char* data, std::size_t size);

// Every registered file whose path ends with the suffix, in registration order.
std::vector<ResourceFile> ResourceFilesEndingWith(std::string_view suffix);

// The icon or bitmap file registered for an id; null when there is none.
const ResourceFile* FindIconFile(UINT id);
const ResourceFile* FindBitmapFile(UINT id);

// The string of the string table with that id, as CP932; false when absent.
bool LoadResourceString(UINT id, std::string* cp932);

// What is wrong with the registered string tables, icons and bitmaps
// (malformed lines, text that CP932 cannot hold, an id given twice); empty
// when all is well. Tests check it.
std::vector<std::string> ResourceProblems();

}  // namespace ui

// The platform's resource functions over the same table.
using HRSRC = struct HRSRC__*;
using HGLOBAL = void*;
using LPSTR = char*;
using LPCSTR = const char*;

inline LPSTR MAKEINTRESOURCEA(UINT id) {
  return reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(id)));
}
#define MAKEINTRESOURCE MAKEINTRESOURCEA
inline bool IS_INTRESOURCE(LPCSTR p) { return (reinterpret_cast<std::uintptr_t>(p) >> 16) == 0; }
inline LPSTR const RT_BITMAP = MAKEINTRESOURCEA(2);

// The module handle of the program (there is one module here).
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();

// Bitmaps only: the resource is the bitmap's DIB (its BITMAPINFOHEADER first, the
// file header dropped), as the platform keeps bitmap resources. The module is
// ignored; a name is an integer resource or "#<id>".
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC res);
void* LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC res);
BOOL FreeResource(HGLOBAL data);

// Copies the string (CP932, cut to size - 1 bytes) and returns its length; 0
// when absent.
int LoadStringA(HINSTANCE module, UINT id, char* buffer, int size);
