// CRV.INI, FirstLogin, the LastDate watermark and the proxy file.
#include <sys/stat.h>

#include "foundation/scramblers.h"
#include "platform/win/profile.h"
#include "tests/app/engine/engine_fixture.h"

namespace apptest {
namespace {

// Fixture over CoreTest with raw access to CRV.INI and to a file's permission bits.
class Settings : public CoreTest {
 protected:
  std::string Ini() const { return kdwtest::ReadFileBytes(Native("faxserver/settings/INIFILE/CRV.INI")); }
  // Returns the low nine permission bits, e.g. 0600 for a file only its owner can read and write,
  // or 0 when stat fails.
  static unsigned Mode(const std::string& rel) {
    struct stat st{};
    return stat(Native(rel).c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }
  void WriteIni(const std::string& text) {
    ASSERT_TRUE(kdwtest::WriteFileBytes(Native("faxserver/settings/INIFILE/CRV.INI"), text));
  }
};

TEST_F(Settings, TheAccountRoundTripsWithItsPasswordScrambledInAPrivateFile) {
  // TRUE turns automatic login on, stored as AutoLogin=1.
  ASSERT_TRUE(core_->SaveAccount("owner@example.jp", "group001", "secret01", TRUE));
  std::string ini = Ini();
  EXPECT_NE(ini.find("MailAddr=owner@example.jp"), std::string::npos);
  EXPECT_NE(ini.find("GroupID=group001"), std::string::npos);
  EXPECT_NE(ini.find("AutoLogin=1"), std::string::npos);
  // The plain password must not appear; the INI holds ScrambleToHex's output instead, built here
  // in a 64-byte buffer to compare.
  EXPECT_EQ(ini.find("secret01"), std::string::npos);
  char hex[64] = {};
  ScrambleToHex("secret01", hex, sizeof hex);
  EXPECT_NE(ini.find(std::string("Password=") + hex), std::string::npos);
  EXPECT_EQ(Mode("faxserver/settings/INIFILE/CRV.INI"), 0600u);

  // A separate CAppCore, after BuildPaths, reads the file back: LoadAccount and LoadSettings both
  // give the plain password again.
  CAppCore fresh;
  fresh.BuildPaths();
  std::string mail, group, password;
  BOOL autoLogin = FALSE;
  EXPECT_TRUE(fresh.LoadAccount(&mail, &group, &password, &autoLogin));
  EXPECT_EQ(mail, "owner@example.jp");
  EXPECT_EQ(group, "group001");
  EXPECT_EQ(password, "secret01");
  EXPECT_TRUE(autoLogin);
  EXPECT_TRUE(fresh.LoadSettings());
  EXPECT_EQ(fresh.Password(), "secret01");
}

TEST_F(Settings, MissingKeysGiveTheirDefaults) {
  // With no keys stored: interval 3, phone book shared, an empty MD5, and LoadSettings false as no
  // account is saved.
  EXPECT_EQ(core_->GetInterval(nullptr), 3);
  EXPECT_TRUE(core_->GetShareTEL(nullptr));
  EXPECT_EQ(core_->GetContactMD5(nullptr), "");
  EXPECT_FALSE(core_->LoadSettings());
  EXPECT_FALSE(core_->AutoLogin());
  EXPECT_FALSE(core_->FirstLogin());
  // The file is replaced whole, so only these two keys exist.
  WriteIni("[CRV]\r\nShareTEL=7\r\nGetInterval=75\r\n");
  EXPECT_TRUE(core_->GetShareTEL(nullptr));  // any non-zero value shares
  EXPECT_EQ(core_->GetInterval(nullptr), 75);  // as stored: the dialog keeps it in range
  // Any non-zero value passed is written as 1: 5 becomes ShareTEL=1.
  ASSERT_TRUE(core_->SetShareTEL(5));
  EXPECT_NE(Ini().find("ShareTEL=1"), std::string::npos);
  ASSERT_TRUE(core_->SetContactMD5("0123abcd"));
  EXPECT_EQ(core_->GetContactMD5(nullptr), "0123abcd");
}

TEST_F(Settings, AutomaticLoginIsReadyOnlyWithGroupPasswordAndTheFlag) {
  struct Case {
    const char* group;
    const char* password;
    BOOL autoLogin;
    BOOL ready;
  } cases[] = {
      {"group001", "secret01", TRUE, TRUE},
      {"", "secret01", TRUE, FALSE},
      {"group001", "", TRUE, FALSE},
      {"group001", "secret01", FALSE, FALSE},
  };
  // Each case overwrites the account; LoadSettings and AutoLoginReady are true only when group and
  // password are non-empty and the flag is TRUE.
  for (const Case& c : cases) {
    ASSERT_TRUE(core_->SaveAccount("owner@example.jp", c.group, c.password, c.autoLogin));
    EXPECT_EQ(core_->LoadSettings(), c.ready) << c.group << "/" << c.password << "/" << c.autoLogin;
    EXPECT_EQ(core_->AutoLoginReady(), c.ready);
  }
}

TEST_F(Settings, FirstLoginLivesInTheFaxServersSettings) {
  // Returns FALSE before anything is stored.
  EXPECT_FALSE(core_->GetFirstLogin(nullptr));
  ASSERT_TRUE(core_->SetFirstLogin(TRUE));
  // Stored under section CRV, key FirstLogin of the fax server's settings, not in CRV.INI.
  EXPECT_EQ(FaxSetting("CRV", "FirstLogin"), "1");
  BOOL first = FALSE;
  EXPECT_TRUE(core_->GetFirstLogin(&first));
  EXPECT_TRUE(first);
  // Value 9 written directly is read by LoadSettings as TRUE.
  SetFaxSetting("CRV", "FirstLogin", "9");
  core_->LoadSettings();
  EXPECT_EQ(core_->FirstLogin(), TRUE);  // non-zero counts as 1
}

// The test clock stands at 2024-01-02 03:04:05 (local).
TEST_F(Settings, LastDateStartsAtNowUnlessAPastWatermarkIsStored) {
  // Fields follow the keys Year, Month, Day, Week, Hour, Minutes, Seconds; the clock's now carries
  // 0 in the Week place.
  const CompactDate now{2024, 1, 2, 0, 3, 4, 5};
  struct Case {
    const char* stored;
    CompactDate expected;
  } cases[] = {
      {"", now},
      {"[LastDate]\r\nYear=0\r\nMonth=12\r\nDay=31\r\n", now},
      // One minute in the future: replaced by now.
      {"[LastDate]\r\nYear=2024\r\nMonth=1\r\nDay=2\r\nWeek=2\r\nHour=3\r\nMinutes=5\r\nSeconds=5\r\n", now},
      // The past stays, day of week included.
      {"[LastDate]\r\nYear=2023\r\nMonth=12\r\nDay=31\r\nWeek=0\r\nHour=23\r\nMinutes=59\r\nSeconds=0\r\n",
       CompactDate{2023, 12, 31, 0, 23, 59, 0}},
      // Now itself is not later than now.
      {"[LastDate]\r\nYear=2024\r\nMonth=1\r\nDay=2\r\nWeek=2\r\nHour=3\r\nMinutes=4\r\nSeconds=5\r\n",
       CompactDate{2024, 1, 2, 2, 3, 4, 5}},
  };
  // Each case writes the INI whole and reloads, so no case sees the one before.
  for (const Case& c : cases) {
    WriteIni(c.stored);
    core_->LoadLastDate();
    EXPECT_EQ(core_->LastDate(), c.expected) << c.stored;
  }
  // The INI still holds exactly the last case's text, so LoadLastDate wrote nothing back.
  EXPECT_EQ(Ini(), cases[4].stored);  // nothing is written
}

TEST_F(Settings, SavingTheAccountWithoutAutomaticLoginClearsLastDate) {
  const CompactDate past{2023, 6, 7, 3, 8, 9, 10};
  // SetLastDate stores the value, and LoadLastDate reads it back unchanged since it lies in the
  // past.
  ASSERT_TRUE(core_->SetLastDate(past));
  EXPECT_EQ(core_->LastDate(), past);
  core_->LoadLastDate();
  EXPECT_EQ(core_->LastDate(), past);
  // Saving with automatic login off writes 0 to all seven LastDate keys.
  ASSERT_TRUE(core_->SaveAccountSetAutoLogin(FALSE));
  for (const char* key : {"Year=0", "Month=0", "Day=0", "Week=0", "Hour=0", "Minutes=0", "Seconds=0"})
    EXPECT_NE(Ini().find(key), std::string::npos) << key;
  // Year=0 then counts as no watermark, so loading yields now again.
  core_->LoadLastDate();
  EXPECT_EQ(core_->LastDate(), (CompactDate{2024, 1, 2, 0, 3, 4, 5}));
}

TEST_F(Settings, AWriteThatFailsIsReportedAsAnEvent) {
  // A folder where CRV.INI belongs makes every write fail.
  std::filesystem::create_directories(Native("faxserver/settings/INIFILE/CRV.INI"));
  EXPECT_FALSE(core_->SetInterval(5));
  EXPECT_FALSE(core_->SaveAccount("a@b.c", "group001", "secret01", TRUE));
  // Both failures are logged; the key name is given but the password never appears.
  std::string log = EventLog();
  EXPECT_NE(log.find("設定の書き込みに失敗しました。"), std::string::npos);
  EXPECT_NE(log.find("KEY[ GetInterval ]"), std::string::npos);
  EXPECT_EQ(log.find("secret01"), std::string::npos);
}

class Proxy : public Settings {
 protected:
  static std::string File() { return "faxserver/settings/INIFILE/CRVProxySetting"; }
  void WriteLine(const std::string& plain) {
    // ScrambleString must return 0 and report the byte count in length; only that many bytes of
    // the 520-byte buffer are written, with no line end.
    char out[520] = {};
    int length = 0;
    hkRegEx scrambler;
    ASSERT_EQ(scrambler.ScrambleString(out, sizeof out, plain.c_str(), 0, 0, &length), 0);
    ASSERT_TRUE(kdwtest::WriteFileBytes(Native(File()), std::string(out, static_cast<size_t>(length))));
  }
};

TEST_F(Proxy, TheSixValuesRoundTripInOneScrambledPrivateLine) {
  ProxySetting s;
  s.bUseProxy = TRUE;
  s.strServer = "proxy.example.jp";
  s.strPort = "8080";
  s.strUser = "ユーザー";
  s.strPassword = "pass word";
  s.nTargetPort = 80;
  // The saved file holds neither the plain password nor a newline, and only its owner may read or
  // write it (0600).
  ASSERT_TRUE(core_->SaveProxySetting(s));
  std::string bytes = kdwtest::ReadFileBytes(Native(File()));
  EXPECT_EQ(bytes.find("pass word"), std::string::npos);
  EXPECT_EQ(bytes.find('\n'), std::string::npos);
  EXPECT_EQ(Mode(File()), 0600u);
  ProxySetting r;
  // Reading back gives all six values, the multibyte user name included.
  core_->LoadProxySetting(&r);
  EXPECT_EQ(r.bUseProxy, TRUE);
  EXPECT_EQ(r.strServer, s.strServer);
  EXPECT_EQ(r.strPort, s.strPort);
  EXPECT_EQ(r.strUser, s.strUser);
  EXPECT_EQ(r.strPassword, s.strPassword);
  EXPECT_EQ(r.nTargetPort, 80);
}

TEST_F(Proxy, PiecesAreTakenByPositionAndMissingOnesKeepTheirValues) {
  ProxySetting untouched;
  // With no file the struct keeps its defaults: target port 443 and an empty server.
  core_->LoadProxySetting(&untouched);  // no file
  EXPECT_EQ(untouched.nTargetPort, 443);
  EXPECT_EQ(untouched.strServer, "");

  // Four comma-separated pieces fill the first four fields; the password and target port keep what
  // the struct held.
  WriteLine("1,proxy.example.jp,3128,user");
  ProxySetting four;
  four.strPassword = "kept";
  core_->LoadProxySetting(&four);
  EXPECT_EQ(four.bUseProxy, 1);
  EXPECT_EQ(four.strServer, "proxy.example.jp");
  EXPECT_EQ(four.strPort, "3128");
  EXPECT_EQ(four.strUser, "user");
  EXPECT_EQ(four.strPassword, "kept");
  EXPECT_EQ(four.nTargetPort, 443);

  // A line with no comma leaves the server as passed in and bUseProxy FALSE.
  WriteLine("no comma at all");
  ProxySetting none;
  none.strServer = "as passed";
  core_->LoadProxySetting(&none);
  EXPECT_EQ(none.strServer, "as passed");
  EXPECT_EQ(none.bUseProxy, FALSE);
}

TEST_F(Proxy, ATextTheLineCannotCarryIsRefusedAndNothingIsWritten) {
  // A comma, or an end inside a two-byte character (its comma would join it).
  for (const char* text : {"a,b", "ab\x81"}) {
    // Each bad text is tried in server, user and password in turn through a pointer to member;
    // every save fails and no file is created.
    for (auto field : {&ProxySetting::strServer, &ProxySetting::strUser, &ProxySetting::strPassword}) {
      ProxySetting s;
      s.bUseProxy = TRUE;
      s.strServer = "proxy";
      s.strPort = "8080";
      s.*field = text;
      EXPECT_FALSE(core_->SaveProxySetting(s)) << text;
      EXPECT_FALSE(std::filesystem::exists(Native(File())));
    }
  }
}

}  // namespace
}  // namespace apptest
