/*
 * Three peers for the network tests: an HTTP or HTTPS server on loopback, a DNS server answering
 * from a table of IPv4 addresses, and a tinyproxy child process. WebServer and DnsServer each own
 * a socket, a wake pipe and one thread that waits in WaitReadable; the destructor writes a byte to
 * the pipe and joins, so the thread never outlives the object. Tables and request logs sit behind
 * a mutex, since tests change and read them while the thread serves. Tinyproxy writes its config
 * into a temporary folder, spawns the program and waits until its port accepts.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/net/peers.h"
#include "tests/support/processes.h"

namespace kdwtest::net {
namespace {

// Port 0 lets the kernel choose, which LocalPort reads back. SO_REUSEADDR lets a fixed port be
// bound again while old connections linger. Returns -1 on any failure.
int Listen(int type, int port) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (type == SOCK_STREAM && listen(fd, 16) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

int LocalPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// Waits for the listener or the wake pipe; false when woken (stop).
bool WaitReadable(int fd, int wake) {
  // Waits with no timeout and retries on EINTR. When both are readable the wake pipe wins and the
  // loop stops.
  pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  while (poll(p, 2, -1) < 0)
    if (errno != EINTR) return false;
  return !(p[1].revents & POLLIN);
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    default: return "Status";
  }
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------

WebServer::WebServer(int port, std::optional<CertFiles> tls) {
  // TLS writes to a client that has gone would raise SIGPIPE in the test.
  signal(SIGPIPE, SIG_IGN);
  // A certificate or key that fails to load ends the constructor before the pipe, listener and
  // thread exist.
  if (tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_file(ctx, tls->cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, tls->key.c_str(), SSL_FILETYPE_PEM) != 1) {
      SSL_CTX_free(ctx);
      return;
    }
    ctx_ = ctx;
  }
  if (pipe2(wake_, O_CLOEXEC) != 0) return;
  listener_ = Listen(SOCK_STREAM, port);
  if (listener_ < 0) return;
  port_ = LocalPort(listener_);
  // Started last, once every member that Loop reads is set.
  thread_ = std::thread([this] { Loop(); });
}

WebServer::~WebServer() {
  if (thread_.joinable()) {
    ssize_t n = write(wake_[1], "x", 1);
    (void)n;
    thread_.join();
  }
  if (listener_ >= 0) close(listener_);
  for (int fd : wake_)
    if (fd >= 0) close(fd);
  // SSL_CTX_free ignores null, which is the plain HTTP case.
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

void WebServer::Route(const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> g(mu_);
  routes_[path] = std::move(reply);
}

void WebServer::Respond(std::function<Reply(const Request&)> answer) {
  std::lock_guard<std::mutex> g(mu_);
  answer_ = std::move(answer);
}

std::vector<Request> WebServer::Requests() {
  std::lock_guard<std::mutex> g(mu_);
  return requests_;
}

// One connection at a time: each is served and closed before the next accept, and the 5 s timeouts
// bound how long one client can block the rest.
void WebServer::Loop() {
  while (WaitReadable(listener_, wake_[0])) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval tv{5, 0};  // a client that stalls must not hold the server for ever
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    Serve(fd);
    close(fd);
  }
}

// Only the request head is read; a body is never read, every reply closes the connection, and a
// failed TLS handshake drops it without a reply.
void WebServer::Serve(int fd) {
  SSL* ssl = nullptr;
  if (ctx_) {
    ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      return;
    }
  }
  auto recvSome = [&](char* b, int n) { return ssl ? SSL_read(ssl, b, n) : static_cast<int>(recv(fd, b, n, 0)); };
  auto sendAll = [&](const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      int n = ssl ? SSL_write(ssl, s.data() + off, static_cast<int>(s.size() - off))
                  : static_cast<int>(send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL));
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  };
  std::string in;
  char buf[4096];
  // The 64 KiB cap is checked before each read, so the buffer can grow to 4095 bytes past it. A
  // client that never sends a blank line gets no reply.
  while (in.find("\r\n\r\n") == std::string::npos && in.size() < 65536) {
    int n = recvSome(buf, sizeof buf);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  size_t end = in.find("\r\n\r\n");
  if (end != std::string::npos) {
    Request r;
    r.raw = in.substr(0, end);
    size_t lineEnd = r.raw.find("\r\n");
    std::string line = r.raw.substr(0, lineEnd);
    // The method ends at the first space and the target at the last, so "GET /a b HTTP/1.1" gives
    // "/a b"; a line with only one space leaves both empty.
    size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 != std::string::npos && sp2 > sp1) {
      r.method = line.substr(0, sp1);
      r.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    }
    // Names are lowercased and leading spaces of values dropped, so "Host:  x" gives
    // headers["host"] = "x". A repeated header keeps its last value, and a line without a colon is
    // skipped.
    size_t pos = lineEnd == std::string::npos ? r.raw.size() : lineEnd + 2;
    while (pos < r.raw.size()) {
      size_t e = r.raw.find("\r\n", pos);
      std::string h = r.raw.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
      pos = e == std::string::npos ? r.raw.size() : e + 2;
      size_t colon = h.find(':');
      if (colon == std::string::npos) continue;
      size_t v = h.find_first_not_of(' ', colon + 1);
      r.headers[Lower(h.substr(0, colon))] = v == std::string::npos ? "" : h.substr(v);
    }
    // For example, target "/pac?x=1" looks up route "/pac"; a path without a route gets 404.
    std::string path = r.target.substr(0, r.target.find('?'));
    Reply reply;
    reply.status = 404;
    std::function<Reply(const Request&)> answer;
    {
      // The request is recorded and copied under the lock, then answered outside it, so an answer
      // callback may call Route or Requests without deadlock.
      std::lock_guard<std::mutex> g(mu_);
      requests_.push_back(r);
      if (auto it = routes_.find(path); it != routes_.end()) reply = it->second;
      answer = answer_;
    }
    if (answer) reply = answer(r);
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
    for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
    // Content-Length and Connection are always appended, so a Reply that sets them too sends them
    // twice.
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
    sendAll(out);
  }
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
}

// ---------------------------------------------------------------------------

DnsServer::DnsServer() {
  if (pipe2(wake_, O_CLOEXEC) != 0) return;
  // Port 53 is the nameserver of the sandbox's resolv.conf. Binding it needs root, and on failure
  // no thread starts.
  fd_ = Listen(SOCK_DGRAM, 53);
  if (fd_ < 0) return;
  thread_ = std::thread([this] { Loop(); });
}

DnsServer::~DnsServer() {
  if (thread_.joinable()) {
    ssize_t n = write(wake_[1], "x", 1);
    (void)n;
    thread_.join();
  }
  if (fd_ >= 0) close(fd_);
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

void DnsServer::Add(const std::string& name, const std::string& ipv4) {
  std::lock_guard<std::mutex> g(mu_);
  names_[Lower(name)] = ipv4;
}

std::vector<std::string> DnsServer::Asked() {
  std::lock_guard<std::mutex> g(mu_);
  return asked_;
}

void DnsServer::Loop() {
  unsigned char q[512];
  while (WaitReadable(fd_, wake_[0])) {
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = recvfrom(fd_, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 12) continue;
    // One question: the name's labels, then type and class.
    std::string name;
    size_t pos = 12;
    // The walk stops at the zero label, at a label over 63 bytes (such as a compression pointer),
    // or at one running past the datagram.
    while (pos < static_cast<size_t>(n) && q[pos] != 0) {
      size_t len = q[pos];
      if (len > 63 || pos + 1 + len > static_cast<size_t>(n)) break;
      if (!name.empty()) name += '.';
      name.append(reinterpret_cast<char*>(q + pos + 1), len);
      pos += 1 + len;
    }
    // The zero byte and four bytes of type and class follow the name. So for "a.b", pos is 16 and
    // the reply copies bytes 0 to 20.
    if (pos + 5 > static_cast<size_t>(n)) continue;
    size_t qEnd = pos + 5;
    unsigned type = (q[pos + 1] << 8) | q[pos + 2];
    std::string lower = Lower(name);
    std::optional<std::string> address;
    {
      std::lock_guard<std::mutex> g(mu_);
      // Every query is logged, unknown names too, so tests can check which names were asked.
      asked_.push_back(lower);
      if (auto it = names_.find(lower); it != names_.end()) address = it->second;
    }
    // The reply reuses the query header and question, keeping its ID; anything after the question,
    // such as additional records, is dropped.
    std::string out(reinterpret_cast<char*>(q), qEnd);
    out[2] = static_cast<char>(0x84 | (q[2] & 0x01));  // a response, authoritative, RD kept
    out[3] = static_cast<char>(address ? 0x00 : 0x03);  // NOERROR or NXDOMAIN
    out[4] = 0, out[5] = 1;                            // one question
    out[6] = 0, out[7] = 0;
    out[8] = out[9] = out[10] = out[11] = 0;
    in_addr a{};
    // A known name asked with another type, or with an address that does not parse, gets NOERROR
    // with no answer.
    if (address && type == 1 && inet_pton(AF_INET, address->c_str(), &a) == 1) {
      out[7] = 1;
      const unsigned char rr[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 30, 0, 4};
      out.append(reinterpret_cast<const char*>(rr), sizeof rr);
      // s_addr is already in network order, so its bytes go in as they are.
      out.append(reinterpret_cast<const char*>(&a.s_addr), 4);
    }
    sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
  }
}

// ---------------------------------------------------------------------------

Tinyproxy::Tinyproxy(int port, std::optional<std::pair<std::string, std::string>> credentials,
                     const std::string& address)
    : port_(port) {
  char tmpl[] = "/tmp/kdw-tinyproxy-XXXXXX";
  if (!mkdtemp(tmpl)) return;
  dir_ = tmpl;
  chmod(dir_.c_str(), 0755);
  std::string conf = dir_ + "/tinyproxy.conf";
  {
    std::ofstream out(conf);
    // Only loopback clients are allowed and CONNECT is limited to port 443; credentials, when
    // given, add BasicAuth.
    out << "User nobody\nGroup nogroup\nPort " << port << "\nListen " << address << "\nTimeout 30\n"
        << "MaxClients 20\nAllow 127.0.0.0/8\nAllow ::1\nConnectPort 443\nLogLevel Critical\nDisableViaHeader Yes\n";
    if (credentials) out << "BasicAuth " << credentials->first << " " << credentials->second << "\n";
  }
  chmod(conf.c_str(), 0644);
  std::string log = dir_ + "/tinyproxy.log";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // stdout goes to tinyproxy.log in the folder and stderr is a copy of it; stdin is /dev/null.
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  const char* argv[] = {"/usr/bin/tinyproxy", "-d", "-c", conf.c_str(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return;
  pid_ = pid;
  // tinyproxy gives no sign of being ready but its listening socket: try to
  // connect until it takes the connection (bounded).
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A colon marks an IPv6 listen address such as "::1", which is probed as IPv6.
  const bool v6 = address.find(':') != std::string::npos;
  while (std::chrono::steady_clock::now() < until) {
    int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool up = false;
    if (v6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET6, address.c_str(), &a.sin6_addr);
      up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET, address.c_str(), &a.sin_addr);
      up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    close(fd);
    if (up) return;
    int status = 0;
    // A child that has already ended is reaped and pid_ cleared, so the destructor has nothing to
    // stop.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    usleep(10000);
  }
  // With no connection within 10 s, the child is killed at once (grace 0) and reaped.
  StopChild(pid_, 0, SIGKILL);
  pid_ = -1;
}

Tinyproxy::~Tinyproxy() {
  // It has taken SIGTERM and stayed asleep before: killed after a bounded wait.
  if (pid_ > 0) StopChild(pid_);
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

}  // namespace kdwtest::net
