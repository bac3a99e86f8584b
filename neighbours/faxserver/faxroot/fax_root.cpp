#include "neighbours/faxserver/faxroot/fax_root.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "neighbours/faxserver/common/standin_files.h"
#include "platform/win/codepage.h"

namespace kdwstandin {

namespace {

namespace fs = std::filesystem;

// Short for SystemPath, for the paths written into the settings.
std::string Sys(const std::string& native) { return SystemPath(native); }

// Narrow literals of this file are CP932 already.
std::string DefaultSettings(const std::string& root) {
  // The settings' paths point into this root's own faxserver folder, so each root names its own
  // phone book and receive folder.
  std::string fax = root + "/faxserver";
  std::string s;
  auto line = [&s](const std::string& l) { s += l + "\r\n"; };
  line("[Modem]");
  line("UseFaxModem=1");
  line("DialPrefix=");
  line("[Machine]");
  line("Country=81");
  line("[International]");
  line("Current=Number1");
  line("Number1=001");
  line("[IPPhone]");
  line("Enable=0");
  line("[SpecialSetup]");
  line("SendRotate5=0");
  line("SendFitPage=0");
  line("mmDoc=0");
  line("[Path]");
  line("PhoneFile=" + Sys(fax + "/data/KDWTEL.CSV"));
  line("ReceiveFolder=" + Sys(fax + "/receive"));
  line("[History]");
  line("MaxEntries=1000");
  line("[Engine]");
  line("SendDelayMs=1000");
  line("PollMs=250");
  line("FailSuffix=");
  line("FailCode=1");
  line("[CRV]");
  line("FirstLogin=0");
  return s;
}

// A header row and three sample entries, seventeen quoted fields each.
std::string SamplePhoneBook() {
  std::string s;
  auto line = [&s](const std::string& l) { s += l + "\r\n"; };
  line("\"名前\",\"フリガナ\",\"敬称\",\"会社名\",\"3\",\"部署名\",\"役職\",\"FAX番号\",\"電話番号\","
       "\"郵便番号\",\"住所1\",\"住所2\",\"メモ\",\"グループ\",\"属性\",\"予備1\",\"予備2\"");
  line("\"山田 太郎\",\"ヤマダ タロウ\",\"様\",\"山田商事株式会社\",\"\",\"営業部\",\"部長\","
       "\"03-1234-5678\",\"03-1234-5679\",\"100-0001\",\"東京都千代田区\",\"\",\"\",\"取引先\",\"0001\",\"\",\"\"");
  line("\"大阪支店\",\"オオサカシテン\",\"御中\",\"Keldora\",\"\",\"大阪支店\",\"\","
       "\"06-6123-4567\",\"6123-4568\",\"530-0001\",\"大阪府大阪市\",\"\",\"\",\"社内\",\"0002\",\"\",\"\"");
  line("\"John Smith\",\"\",\"\",\"Acme Corp.\",\"\",\"Sales\",\"\","
       "\"1(555)123-4567\",\"1(555)123-4568\",\"\",\"\",\"\",\"\",\"Overseas\",\"0000\",\"\",\"\"");
  return s;
}

// The terms of use the manager shows (CRVLicense.txt in the program folder).
std::string SampleTerms() {
  std::string s;
  auto line = [&s](const std::string& l) { s += l + "\r\n"; };
  line("Keldora Cirrova サービス利用規約（見本）");
  line("");
  line("第1条（適用）");
  line("本規約は、Keldora Cirrovaマネージャおよび「Cirrovaサービス」の利用に適用されます。");
  line("");
  line("第2条（アカウント）");
  line("利用者は、グループID、パスワードおよびメールアドレスを自らの責任で管理するものとします。");
  line("");
  line("第3条（免責）");
  line("本サービスはテストおよびデモのための見本であり、送受信の結果を保証するものではありません。");
  return s;
}

bool WriteIfMissing(const std::string& path, const std::string& bytes, std::string* error) {
  std::error_code ec;
  // An existing file is kept even when it differs from the default; an error from exists counts as
  // missing, so the write is tried.
  if (fs::exists(path, ec)) return true;
  if (WriteFileAtomic(path, bytes.data(), bytes.size())) return true;
  *error = "cannot write " + path;
  return false;
}

}  // namespace

bool LayOutFaxRoot(const std::string& root, const std::string& enginePath, std::string* error) {
  std::string fax = root + "/faxserver";
  // The registry and cloud folders sit beside faxserver, at the root itself.
  const std::vector<std::string> folders = {
      fax + "/program", fax + "/settings/INIFILE", fax + "/data",    fax + "/spool",    fax + "/result",
      fax + "/incoming", fax + "/receive",         fax + "/driver", root + "/registry", root + "/cloud"};
  for (const std::string& f : folders) {
    if (!EnsureFolder(f)) {
      *error = "cannot make " + f;
      return false;
    }
  }
  if (!WriteIfMissing(fax + "/settings/KDWENV.INI", DefaultSettings(root), error)) return false;
  if (!WriteIfMissing(fax + "/data/KDWTEL.CSV", SamplePhoneBook(), error)) return false;
  if (!WriteIfMissing(fax + "/program/CRVLicense.txt", SampleTerms(), error)) return false;

  // With no engine path the layout ends after the texts.
  if (enginePath.empty()) return true;
  std::string bytes;
  // An empty engine file is refused like an unreadable one, so a zero-byte program is never
  // installed.
  if (!ReadWholeFile(enginePath, &bytes) || bytes.empty()) {
    *error = "cannot read the fax engine " + enginePath;
    return false;
  }
  std::string exe = fax + "/program/KDWFAX32.EXE";
  // WriteFileAtomic creates files 0644, so the copy is made executable afterwards.
  if (!WriteFileAtomic(exe, bytes.data(), bytes.size()) || chmod(exe.c_str(), 0755) != 0) {
    *error = "cannot write " + exe;
    return false;
  }
  return true;
}

}  // namespace kdwstandin
