// Starting programs and opening documents.
#include <fcntl.h>

#include <filesystem>

#include "platform/win/error.h"
#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "platform/win/synch.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"
#include "tests/platform/win/messages_fixture.h"
#include "tests/support/built_file.h"

namespace {

using kdwtest::AwaitFile;

class Process : public kdwtest::IsolatedRuntime {};

// Path of the helper program built alongside the tests, started as the child program in the tests
// below.
const std::string kHelper = kdwtest::BuiltFile(KDW_MESSAGES_HELPER);

// Both split at the last '/': with none, find_last_of gives npos, so Folder returns the whole
// path, and Name, starting at npos + 1 = 0, does too.
std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of('/')); }
std::string Name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

TEST_F(Process, CommandLinesSplitWithoutAShell) {
  using V = std::vector<std::string>;
  // Each line must split the way the started program will see its arguments, with no shell
  // involved: quotes group and vanish, a backslash before a quote makes it literal, and shell
  // characters stay plain text.
  struct Case {
    const char* line;
    V args;
  } cases[] = {
      {"", {}},
      {"  a\tb  ", {"a", "b"}},
      {"/p/x.exe \"two words\" /KdwCRV.exe", {"/p/x.exe", "two words", "/KdwCRV.exe"}},
      {"a\"b c\"d", {"ab cd"}},
      {"say \\\"hi\\\" $(rm -rf /);x|y", {"say", "\"hi\"", "$(rm", "-rf", "/);x|y"}},
      {"\"\" x", {"", "x"}},
      {"C:\\dir\\ソ\\x.exe", {"C:\\dir\\ソ\\x.exe"}},  // 0x5C after a lead byte is no backslash
      {"\"ソ\" z", {"ソ", "z"}},
  };
  for (auto& c : cases) EXPECT_EQ(win::SplitCommandLine(c.line), c.args) << c.line;
}

TEST_F(Process, AProgramStartsByFullPathDetachedWithItsArguments) {
  std::string out = dir() / "args";
  int leaked = open("/dev/null", O_RDONLY);  // not close-on-exec: must not reach the child
  ASSERT_GE(leaked, 3);
  // The helper's args mode takes OUT and FD first, so only the last three words come back as arg
  // lines.
  std::string cmd = "\"" + kHelper + "\" args " + out + " " + std::to_string(leaked) +
                    " \"two words\" /a\\b plain";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  // Asks for SW_SHOWMINNOACTIVE, which the child reports as show:7.
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOWMINNOACTIVE;
  PROCESS_INFORMATION pi{};
  // Handles are inherited (TRUE), yet the open descriptor must still arrive closed in the child.
  ASSERT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &si,
                             &pi));
  close(leaked);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 1;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 0u);
  // The argument written with a backslash arrives with a slash, and the child leads its own
  // session.
  EXPECT_EQ(AwaitFile(out), "arg:two words\narg:/a/b\narg:plain\nshow:7\nfd:closed\nsession:own\n");
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
}

TEST_F(Process, ABareNameIsNeverSearchedFor) {
  // Even with the program in the current folder and on the search path.
  std::string oldCwd = std::filesystem::current_path();
  // Both the current folder and PATH hold the helper, so a failure below can only come from
  // refusing to search.
  std::filesystem::current_path(Folder(kHelper));
  kdwtest::EnvScope path("PATH", Folder(kHelper) + ":/usr/bin:/bin");
  std::string name = Name(kHelper);
  std::string cmd = name + " args " + (dir() / "bare") + " 99";
  SetLastError(0);
  EXPECT_FALSE(CreateProcessA(name.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                              nullptr));
  // A bare name and a ./ relative name both fail with ERROR_FILE_NOT_FOUND, and WinExec returns
  // that same code.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  std::string relative = "./" + name;
  EXPECT_FALSE(CreateProcessA(relative.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                              nullptr));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(WinExec(cmd.c_str(), SW_SHOW), ERROR_FILE_NOT_FOUND);
  // The caller's retry with the program folder in front works.
  std::string full = Folder(kHelper) + "\\" + name;  // as a system path, with a backslash
  PROCESS_INFORMATION pi{};
  // A full path with a backslash separator is accepted.
  ASSERT_TRUE(CreateProcessA(full.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  // No arg lines, because the only words after the mode are OUT and FD, and show:none because no
  // startup information was passed.
  EXPECT_EQ(AwaitFile(dir() / "bare"), "show:none\nfd:closed\nsession:own\n");
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  std::filesystem::current_path(oldCwd);
}

TEST_F(Process, WinExecResultsTellWhyAStartFailed) {
  std::string notProgram = dir() / "garbage.exe";
  ASSERT_TRUE(kdwtest::WriteFileBytes(notProgram, std::string("\x01\x02\x03\x04 not a program")));
  chmod(notProgram.c_str(), 0755);
  std::string noExec = dir() / "plain.txt";
  ASSERT_TRUE(kdwtest::WriteFileBytes(noExec, "text"));
  chmod(noExec.c_str(), 0644);
  struct Case {
    std::string line;
    UINT result;
  } cases[] = {
      {dir() / "missing.exe /x", ERROR_FILE_NOT_FOUND},
      {dir() / "nofolder/KDWVER32.EXE /KdwCRV.exe", ERROR_PATH_NOT_FOUND},
      {notProgram, ERROR_BAD_FORMAT},
      {noExec, ERROR_ACCESS_DENIED},
      {dir().path(), ERROR_ACCESS_DENIED},
      {"", ERROR_FILE_NOT_FOUND},
  };
  // Each failed start is told apart by its code: missing file, missing folder, a file that is no
  // program, one without the execute bit, a folder, and an empty line.
  for (auto& c : cases) EXPECT_EQ(WinExec(c.line.c_str(), SW_SHOW), c.result) << c.line;
}

TEST_F(Process, WinExecTakesAnUnquotedProgramPathWithBlanks) {
  std::filesystem::create_directories(dir() / "Keldora 16/program");
  std::string program = dir() / "Keldora 16/program/KDWVER32.EXE";
  // The link's path holds a blank and is passed unquoted, yet it must still be taken whole as the
  // program.
  std::filesystem::create_symlink(kHelper, program);
  std::string out = dir() / "ver";
  std::string cmd = program + " args " + out + " 99 /KdwCRV.exe";
  // Above 31 means the start succeeded; SW_SHOW reaches the child as show:5.
  EXPECT_GT(WinExec(cmd.c_str(), SW_SHOW), 31u);
  EXPECT_EQ(AwaitFile(out), "arg:/KdwCRV.exe\nshow:5\nfd:closed\nsession:own\n");
}

class Opener : public Process {
 protected:
  // A stand-in for the desktop's opener that records what it was given.
  void InstallOpener() {
    std::filesystem::create_directories(dir() / "bin");
    // Prints each argument on its own line to a temporary file, then moves it into place, so
    // AwaitFile sees the whole list at once.
    std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + (dir() / "opened.tmp") +
                         "'\n/bin/mv '" + (dir() / "opened.tmp") + "' '" + (dir() / "opened") + "'\n";
    ASSERT_TRUE(kdwtest::WriteFileBytes(dir() / "bin/xdg-open", script));
    chmod((dir() / "bin/xdg-open").c_str(), 0755);
  }
};

TEST_F(Opener, DocumentsAndPagesGoToXdgOpenAsOneArgument) {
  InstallOpener();
  kdwtest::EnvScope path("PATH", dir() / "bin");
  std::filesystem::create_directories(dir() / "program");
  ASSERT_TRUE(kdwtest::WriteFileBytes(dir() / "program/KdwManual.pdf", "%PDF"));
  // The document path is given with a backslash; the opener must receive it with a slash as one
  // argument.
  std::string doc = dir() / "program\\KdwManual.pdf";
  auto r = reinterpret_cast<std::intptr_t>(ShellExecuteA(nullptr, "open", doc.c_str(), nullptr, "", SW_SHOWNORMAL));
  // Results above 32 mean success.
  EXPECT_GT(r, 32);
  EXPECT_EQ(AwaitFile(dir() / "opened"), (dir() / "program/KdwManual.pdf") + "\n");
  std::filesystem::remove(dir() / "opened");

  // Shell characters in the address must reach the opener untouched as a single argument; a null
  // verb opens as well.
  const char* page = "https://example.com/support?a=1;rm -rf $HOME&b=`x`";
  r = reinterpret_cast<std::intptr_t>(ShellExecuteA(nullptr, nullptr, page, nullptr, nullptr, SW_SHOWNORMAL));
  EXPECT_GT(r, 32);
  EXPECT_EQ(AwaitFile(dir() / "opened"), std::string(page) + "\n");
}

TEST_F(Opener, FailuresAreReportedAtOrBelow32) {
  InstallOpener();
  kdwtest::EnvScope path("PATH", dir() / "bin");
  auto open = [](const std::string& file, const char* op = "open", const char* params = nullptr) {
    return reinterpret_cast<std::intptr_t>(ShellExecuteA(nullptr, op, file.c_str(), params, nullptr, SW_SHOW));
  };
  EXPECT_EQ(open(dir() / "missing.pdf"), SE_ERR_FNF);
  EXPECT_EQ(open(dir() / "no folder/missing.pdf"), SE_ERR_PNF);
  ASSERT_TRUE(kdwtest::WriteFileBytes(dir() / "a.pdf", "%PDF"));
  // A verb other than open, or any parameters, has no handler and gives SE_ERR_NOASSOC.
  EXPECT_EQ(open(dir() / "a.pdf", "print"), SE_ERR_NOASSOC);
  EXPECT_EQ(open(dir() / "a.pdf", "open", "-x"), SE_ERR_NOASSOC);
  // Without xdg-open on the machine it fails cleanly.
  kdwtest::EnvScope none("PATH", dir() / "empty");
  // With no opener on PATH the result is SE_ERR_NOASSOC and nothing is recorded.
  EXPECT_EQ(open(dir() / "a.pdf"), SE_ERR_NOASSOC);
  EXPECT_EQ(access((dir() / "opened").c_str(), F_OK), -1);
}

TEST_F(Process, StartupInfoCarriesTheShowCommandAskedFor) {
  STARTUPINFOA si;
  {
    kdwtest::EnvScope env("KDW_SHOW_COMMAND", std::string("7"));
    // KDW_SHOW_COMMAND drives the startup information: 7 sets STARTF_USESHOWWINDOW with
    // SW_SHOWMINNOACTIVE, and when the variable is unset the flag is clear.
    GetStartupInfoA(&si);
    EXPECT_EQ(si.cb, sizeof si);
    EXPECT_EQ(si.dwFlags & STARTF_USESHOWWINDOW, STARTF_USESHOWWINDOW);
    EXPECT_EQ(si.wShowWindow, SW_SHOWMINNOACTIVE);
  }
  kdwtest::EnvScope env("KDW_SHOW_COMMAND", std::nullopt);
  GetStartupInfoA(&si);
  EXPECT_EQ(si.dwFlags & STARTF_USESHOWWINDOW, 0u);
}

}  // namespace
