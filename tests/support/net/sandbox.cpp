#include <dirent.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/net/autoproxy.h"
#include "tests/support/net/peers.h"
#include "tests/support/net/pki.h"

namespace kdwtest::net {
namespace {

// dir is set right after mkdtemp, so the folder is removed even when a later step fails; entered
// turns true only at the end.
struct State {
  bool entered = false;
  std::string dir;
  CertFiles trusted;
  CertFiles untrusted;
  ~State() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

State& S() {
  static State s;
  return s;
}

// Counts one entry per thread, skipping "." and "..". The -1 returned when /proc can't be read
// also fails the single-thread check.
int ThreadCount() {
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

bool Fail(std::string* why, const std::string& what) {
  *why = what + ": " + std::strerror(errno);
  return false;
}

bool Write(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return out.good() && chmod(path.c_str(), mode) == 0;
}

bool BindFile(const std::string& source, const char* target, std::string* why) {
  if (mount(source.c_str(), target, nullptr, MS_BIND, nullptr) != 0) return Fail(why, std::string("bind ") + target);
  return true;
}

}  // namespace

bool EnterSandbox(std::string* why) {
  if (geteuid() != 0) {
    *why = "not root";
    return false;
  }
  if (ThreadCount() != 1) {
    *why = "threads already run; the namespaces must be entered first";
    return false;
  }
  if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return Fail(why, "unshare");
  // Recursive private propagation keeps the bind mounts below inside this namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Fail(why, "private mounts");
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  // The flags are read first and written back with UP and RUNNING added, so lo keeps its other
  // flags.
  bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
  up = up && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  if (s >= 0) close(s);
  if (!up) return Fail(why, "loopback up");

  State& st = S();
  char tmpl[] = "/tmp/kdw-netns-XXXXXX";
  if (!mkdtemp(tmpl)) return Fail(why, "mkdtemp");
  st.dir = tmpl;
  chmod(st.dir.c_str(), 0755);  // tinyproxy runs as nobody and reads its file here
  std::string resolv = st.dir + "/resolv.conf";
  if (!Write(resolv, std::string("nameserver 127.0.0.1\nsearch ") + kSearchDomain + "\noptions timeout:2 attempts:1\n",
             0644) ||
      !BindFile(resolv, "/etc/resolv.conf", why))
    return false;

  std::string caPem, otherCaPem;
  std::string sans = std::string("DNS:") + kLoginHost + ",DNS:" + kDataHost + ",DNS:localhost,IP:127.0.0.1";
  // Both chains list the same names, so the untrusted server certificate differs only in an issuer
  // that the bound bundle lacks.
  if (!MakeChain(st.dir, "trusted", "KDW Test CA", sans, &caPem, &st.trusted) ||
      !MakeChain(st.dir, "untrusted", "KDW Stranger CA", sans, &otherCaPem, &st.untrusted)) {
    *why = "making the test certificates failed";
    return false;
  }
  chmod(caPem.c_str(), 0644);
  if (!BindFile(caPem, "/etc/ssl/certs/ca-certificates.crt", why)) return false;

  std::string leases = st.dir + "/dhcp";
  mkdir(leases.c_str(), 0755);
  ::net::SetDhcpSourcesForTesting({leases + "/*.leases"}, "");
  st.entered = true;
  return true;
}

bool InSandbox() { return S().entered; }
// Before EnterSandbox sets dir, this gives "/dhcp".
std::string DhcpLeaseFolder() { return S().dir + "/dhcp"; }
CertFiles TrustedServerCert() { return S().trusted; }
CertFiles UntrustedServerCert() { return S().untrusted; }

}  // namespace kdwtest::net
