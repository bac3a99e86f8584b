// Paths handed to this layer are CP932 with "\" or "/" between components;
// on disk they are UTF-8 with "/". A 0x5C that is the trail byte of a two-byte
// character is part of that character, never a separator.
#pragma once

#include <string>
#include <string_view>

namespace win {

// The on-disk (UTF-8, "/"-separated) form of a system path. A component that
// CP932 spells with a composed character ("ポ") and that is not on disk as
// spelt, but is there decomposed ("ホ" U+309A, as some phones write names) under
// exactly one name, is given in that decomposed form: the system reaches such
// an entry under its composed name, and nothing on disk is renamed.
std::string ToNativePath(std::string_view cp932Path);

// The system's (CP932) form of an on-disk path; separators stay "/".
std::string FromNativePath(std::string_view utf8Path);

// Where the folder that holds a path lies against another folder, with every
// symbolic link along both followed; the path's last component is not followed
// (a link there is the file itself). Both are system paths.
enum class FolderPlace {
  kInside,   // the path's folder is folder or one of its sub-folders
  kOutside,  // somewhere else
  kMissing,  // the path's folder (or folder) does not exist
};
FolderPlace PlaceOfPathFolder(std::string_view cp932Path, std::string_view cp932Folder);

// The folder that plays the computer (UTF-8): $KDW_ROOT, else
// $XDG_DATA_HOME/keldora-cirrova (or ~/.local/share/keldora-cirrova).
// It is not created here.
std::string RootFolder();

// The per-user runtime folder (UTF-8) for named mutexes, events and message
// sockets: mode 0700, owned by the user, created on first use, under
// $XDG_RUNTIME_DIR/kdw, or without it under ~/.cache/kdw-run. One per root, so
// programs and tests on different roots never meet. Empty when it cannot be
// made safe (wrong owner or mode).
std::string RuntimeFolder();

}  // namespace win
