// Real network peers for tests, on the loopback of a network namespace of the
// test process's own, so that fixed ports (53, 80, 443, 3128) and made-up
// names are free to use and nothing reaches the machine's real network:
// - EnterSandbox (first thing in main): a new network and mount namespace with
//   the loopback up; /etc/resolv.conf names the DnsServer on 127.0.0.1 with the
//   search domain kSearchDomain; the system trust store file holds only the
//   test CA made here; the DHCP way of discovery reads a folder of the test's.
// - WebServer: HTTP or HTTPS (the test CA's certificate) serving fixed replies
//   by path and recording every request as it arrived.
// - DnsServer: A records for the names a test adds, NXDOMAIN for the rest.
// - Tinyproxy: Debian's tinyproxy, with or without Basic authentication.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kdwtest::net {

inline constexpr const char* kSearchDomain = "branch.corp.kdw.test";
// Names of the server certificate (all on 127.0.0.1 when a test adds them).
inline constexpr const char* kLoginHost = "login.kdw.test";
inline constexpr const char* kDataHost = "data.kdw.test";

// Returns false (with the reason) when the sandbox cannot be made; then
// network tests skip. Call before any thread starts.
bool EnterSandbox(std::string* why);
bool InSandbox();
// The folder whose *.leases files the DHCP way reads.
std::string DhcpLeaseFolder();
// PEM files of a certificate chain that the trust store does NOT hold (for
// the refusal of an unknown issuer).
struct CertFiles {
  std::string cert;
  std::string key;
};
CertFiles TrustedServerCert();
CertFiles UntrustedServerCert();

#define KDW_NEED_SANDBOX()                                                             \
  do {                                                                                 \
    if (!::kdwtest::net::InSandbox()) GTEST_SKIP() << "needs a network namespace (root)"; \
  } while (0)

struct Request {
  std::string method;
  std::string target;
  std::string raw;  // request line and headers as received
  std::map<std::string, std::string> headers;  // names in lower case
};

struct Reply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class WebServer {
 public:
  // Listens on 127.0.0.1:port; tls uses the given certificate.
  WebServer(int port, std::optional<CertFiles> tls = std::nullopt);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;
  bool ok() const { return listener_ >= 0; }
  int port() const { return port_; }
  // The reply for a path (query ignored); unknown paths get 404. A proxied
  // request's target is its whole URL, so a route of that URL answers it.
  void Route(const std::string& path, Reply reply);
  // Answers every request instead of the routes.
  void Respond(std::function<Reply(const Request&)> answer);
  std::vector<Request> Requests();

 private:
  void Loop();
  void Serve(int fd);
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  void* ctx_ = nullptr;  // SSL_CTX
  std::mutex mu_;
  std::map<std::string, Reply> routes_;
  std::function<Reply(const Request&)> answer_;
  std::vector<Request> requests_;
  std::thread thread_;
};

class DnsServer {
 public:
  DnsServer();  // 127.0.0.1:53, UDP
  ~DnsServer();
  DnsServer(const DnsServer&) = delete;
  DnsServer& operator=(const DnsServer&) = delete;
  bool ok() const { return fd_ >= 0; }
  void Add(const std::string& name, const std::string& ipv4 = "127.0.0.1");
  std::vector<std::string> Asked();  // names asked, in order

 private:
  void Loop();
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::mutex mu_;
  std::map<std::string, std::string> names_;
  std::vector<std::string> asked_;
  std::thread thread_;
};

class Tinyproxy {
 public:
  // Listens on address:port (an IPv4 or IPv6 address of the loopback); with
  // credentials it asks for Basic authentication.
  explicit Tinyproxy(int port, std::optional<std::pair<std::string, std::string>> credentials = std::nullopt,
                     const std::string& address = "127.0.0.1");
  ~Tinyproxy();
  Tinyproxy(const Tinyproxy&) = delete;
  Tinyproxy& operator=(const Tinyproxy&) = delete;
  bool ok() const { return pid_ > 0; }
  int port() const { return port_; }

 private:
  int pid_ = -1;
  int port_ = 0;
  std::string dir_;
};

}  // namespace kdwtest::net
