// kdw-crv-tool: what the demo command needs of the manager without starting it.
//   account GROUP MAIL          the stored account (password: first line of
//                               standard input), automatic login on, written
//                               through the manager's own settings code
//   wait-window CLASS SECONDS [shown]
//                               0 once a window of the class exists (and is shown)
//   account-ready               0 when the stored account logs in automatically (group
//                               ID, password and automatic login set), else 1
//   wait-wizard SECONDS         0 once a dialog of the settings wizard shows; prints its caption
//   exit-manager SECONDS        WM_CRVNOTI_ofKD16 code 90 to the manager, 0 once it is gone
// KDW_ROOT names the root, as for the manager.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/engine/app_core.h"
#include "app/engine/app_helper.h"
#include "app/engine/app_messages.h"
#include "platform/win/codepage.h"
#include "platform/win/time.h"
#include "platform/win/window.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: kdw-crv-tool account GROUP MAIL   (password on standard input)\n"
               "       kdw-crv-tool account-ready\n"
               "       kdw-crv-tool wait-window CLASS SECONDS [shown]\n"
               "       kdw-crv-tool wait-wizard SECONDS\n"
               "       kdw-crv-tool exit-manager SECONDS\n");
  return 2;
}

int Account(const std::string& group, const std::string& mail) {
  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  CAppHelper helper;
  if (!helper.IsValidAccountChars(group.c_str()) || !helper.IsValidAccountChars(password.c_str())) {
    std::fprintf(stderr, "kdw-crv-tool: group ID and password need 7 to 80 of a-z 0-9 @ _ - #\n");
    return 1;
  }
  if (!helper.IsValidMailAddress(mail.c_str())) {
    std::fprintf(stderr, "kdw-crv-tool: not a mail address: %s\n", mail.c_str());
    return 1;
  }
  CAppCore core;
  core.CreateFolders();
  core.BuildPaths();
  if (!core.m_szIniPath[0] || !core.SaveAccount(mail, group, password, TRUE)) {
    std::fprintf(stderr, "kdw-crv-tool: the account could not be written (is the root laid out?)\n");
    return 1;
  }
  return 0;
}

int AccountReady() {
  CAppCore core;
  core.BuildPaths();
  return core.m_szIniPath[0] && core.LoadSettings() ? 0 : 1;
}

template <class Done>
bool WaitFor(int seconds, Done done) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < static_cast<DWORD>(seconds) * 1000u; Sleep(100))
    if (done()) return true;
  return done();
}

int WaitWindow(const std::string& cls, int seconds, bool shown) {
  return WaitFor(seconds, [&] {
           HWND w = FindWindowA(cls.c_str(), nullptr);
           return w && (!shown || IsWindowVisible(w));
         })
             ? 0
             : 1;
}

// The captions by which the wizard's dialogs are found (the chooser first).
constexpr const char* kWizardCaptions[] = {
    "Cirrova専用サーバー「Cirrovaサービス」に登録",
    "Cirrovaサービスにログイン",
    "グループIDの登録",
};

int WaitWizard(int seconds) {
  const char* found = nullptr;
  WaitFor(seconds, [&] {
    for (const char* caption : kWizardCaptions) {
      HWND w = FindWindowA(nullptr, caption);
      if (w && IsWindowVisible(w)) {
        found = caption;
        return true;
      }
    }
    return false;
  });
  if (!found) return 1;
  std::cout << win::Cp932ToUtf8(found) << "\n";
  return 0;
}

int ExitManager(int seconds) {
  RegisterAppMessages();
  HWND manager = FindWindowA(kCrvWindowClass, nullptr);
  if (!manager) return 0;
  if (!PostMessageA(manager, WM_CRVNOTI_ofKD16, CRVNOTI_EXIT, 0)) return IsWindow(manager) ? 1 : 0;
  return WaitFor(seconds, [&] { return !IsWindow(manager); }) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "account" && argc == 4) return Account(argv[2], argv[3]);
  if (command == "wait-window" && (argc == 4 || (argc == 5 && std::string(argv[4]) == "shown")))
    return WaitWindow(argv[2], std::atoi(argv[3]), argc == 5);
  if (command == "account-ready" && argc == 2) return AccountReady();
  if (command == "wait-wizard" && argc == 3) return WaitWizard(std::atoi(argv[2]));
  if (command == "exit-manager" && argc == 3) return ExitManager(std::atoi(argv[2]));
  return Usage();
}
