// Starting programs and opening documents with the desktop's handler.
//
// Mapping onto Linux:
// - A program is started with posix_spawn, by its full path only: a name
//   without a folder (or any relative path) is never looked up in the search
//   path or the current folder, it fails as not found (ERROR_FILE_NOT_FOUND;
//   ERROR_PATH_NOT_FOUND when the folder is missing), so callers' retries with
//   a folder of their own behave as on the platform. The arguments are split
//   from the command line without a shell (see below).
// - Started programs are detached: a new session (setsid), standard input and
//   output on /dev/null, no descriptor of this process (everything from 3 up is
//   closed in the child), the default signal mask and dispositions, this
//   process's environment. A reaper thread collects the exit status, so no
//   zombie stays behind and the process handle can be waited on.
// - The show command asked for (STARTF_USESHOWWINDOW) reaches the child in the
//   environment variable KDW_SHOW_COMMAND, which GetStartupInfoA reads; it is
//   never passed further to the child's own children.
// - Text is CP932 here and UTF-8 on Linux: the program path and every argument
//   that begins with "/" are paths (backslashes become slashes, win::ToNativePath);
//   other arguments are converted as text.
// - Documents and web pages open through xdg-open, found in the absolute
//   folders of PATH, with the document as its one argument (never a shell).
#pragma once

#include <string>
#include <vector>

#include "platform/win/types.h"

// Command-line splitting (CreateProcessA, WinExec): blanks and tabs separate
// arguments; a double quote starts or ends a quoted part in which blanks are
// kept; \" is a literal double quote; every other backslash is kept (a CP932
// trail byte 0x5C is never taken for one). WinExec and CreateProcessA without
// an application name take the first argument as the program; when it is not
// quoted and names no file, the following arguments are joined to it with one
// blank each, shortest first, until a file is found (the platform's rule for
// unquoted paths with blanks).

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001u;
constexpr DWORD DETACHED_PROCESS = 0x00000008u;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010u;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020u;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000u;

// ShellExecuteA results at or below 32.
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int SE_ERR_NOASSOC = 31;

struct STARTUPINFOA {
  DWORD cb;
  char* lpReserved;
  char* lpDesktop;
  char* lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;       // only STARTF_USESHOWWINDOW is used
  WORD wShowWindow;    // SW_... (window.h) when STARTF_USESHOWWINDOW is set
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess;     // waitable until the process ends
  HANDLE hThread;      // its main thread: waitable the same way
  DWORD dwProcessId;
  DWORD dwThreadId;
};

// Starts a program. applicationName is its full path (null: the first argument
// of commandLine, see above); commandLine is split into the argument vector
// (null: just the program), its first argument is the program's argv[0]. Handles
// and descriptors are never inherited, whatever inheritHandles says; the
// creation flags only ask for a detached process, which every start is.
// environment must be null (this process's environment). currentDirectory: the
// child's folder (null: this process's). startupInfo may be null. On success
// fills *processInfo (may be null; the caller closes both handles) and returns
// TRUE; FALSE with ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED
// (a folder or a file without execute permission), ERROR_BAD_FORMAT (not a
// program), ERROR_INVALID_PARAMETER.
BOOL CreateProcessA(const char* applicationName, char* commandLine, void* processAttributes,
                    void* threadAttributes, BOOL inheritHandles, DWORD creationFlags, void* environment,
                    const char* currentDirectory, STARTUPINFOA* startupInfo, PROCESS_INFORMATION* processInfo);

// STILL_ACTIVE (thread.h) while the process runs, then its exit status (128 +
// the signal for a process ended by a signal).
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);

// This process's start-up information: dwFlags has STARTF_USESHOWWINDOW and
// wShowWindow the show command when the starter asked for one.
void GetStartupInfoA(STARTUPINFOA* startupInfo);

// Starts the command line (program and arguments, see above) detached, with the
// show command. Returns 33 on success (above 31), else 0 (out of resources),
// ERROR_FILE_NOT_FOUND (2), ERROR_PATH_NOT_FOUND (3), ERROR_BAD_FORMAT (11) or
// another error code below 32 (ERROR_ACCESS_DENIED 5).
UINT WinExec(const char* commandLine, UINT showCommand);

// Opens a document or web page with the desktop's handler: operation null or
// "open"; file a path (made absolute; it must exist) or an address with a
// scheme ("https://...", "mailto:..."). parameters must be empty (documents take
// none) and directory is ignored. Returns a value above 32 once xdg-open has been
// started (whether the handler then succeeds is not known here); else SE_ERR_FNF
// or SE_ERR_PNF for a missing file or folder, SE_ERR_NOASSOC when xdg-open is
// missing or the request is not an open, SE_ERR_OOM when nothing can be started.
HINSTANCE ShellExecuteA(HWND hwnd, const char* operation, const char* file, const char* parameters,
                        const char* directory, int showCommand);

namespace win {
// The arguments a command line splits into by the rule above (CP932, unchanged).
std::vector<std::string> SplitCommandLine(const char* commandLine);
}  // namespace win
