// kdw-pac-eval CPU_SECONDS MEMORY_BYTES URL...
// Reads a proxy auto-config script from standard input and writes, for each
// URL in order, one line: "+" and what FindProxyForURL returned, or "-" when it
// returned nothing. Exit 2: the script does not parse. The parent gives it
// neither an environment nor descriptors beyond its input and output; the
// limits here stop a script that loops or eats memory, and once the script
// engine is loaded a system-call filter keeps an exploit of it from starting
// programs, writing files or opening connections (platform/net/confine.h).
#include <sys/resource.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <pacparser.h>

#include "platform/net/autoproxy.h"
#include "platform/net/confine.h"

#if defined(__SANITIZE_ADDRESS__)
#define KDW_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KDW_ASAN 1
#endif
#endif

#ifdef KDW_ASAN
// pacparser leaks a copy of each URL it is asked about; this process ends at
// once, and a leak report would turn every answer into a failure.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

namespace {

void Limit(int resource, rlim_t value) {
  rlimit r{value, value};
  setrlimit(resource, &r);
}

int Quiet(const char*, va_list) { return 0; }

}  // namespace

#ifdef KDW_PAC_EVAL_PROBE
// Only in the tests' copy of this program: an argument "probe:..." tries a
// call from inside the confined evaluation and writes its outcome.
bool Probe(const char* arg);
#endif

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  long cpu = std::strtol(argv[1], nullptr, 10);
  long memory = std::strtol(argv[2], nullptr, 10);
  rlimit cpuLimit{static_cast<rlim_t>(cpu > 0 ? cpu : 1), static_cast<rlim_t>(cpu > 0 ? cpu + 1 : 2)};
  setrlimit(RLIMIT_CPU, &cpuLimit);
#if !defined(KDW_ASAN) && !defined(__SANITIZE_THREAD__)
  // The sanitizers' shadow memory is a huge reservation; an address-space cap
  // would stop the sanitizer builds before main.
  if (memory > 0) Limit(RLIMIT_AS, static_cast<rlim_t>(memory));
#else
  (void)memory;
#endif
  Limit(RLIMIT_FSIZE, 0);
  Limit(RLIMIT_CORE, 0);
  Limit(RLIMIT_NPROC, 0);
  if (chdir("/") != 0) return 70;

  std::string script;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) script.append(buffer, n);

  pacparser_set_error_printer(&Quiet);
  if (!pacparser_init()) return 70;
  pacparser_enable_microsoft_extensions();
  // The engine is loaded: from here on only what an evaluation needs.
  if (!net::detail::ConfineToScriptEvaluation()) {
    pacparser_cleanup();
    return 70;
  }
  if (!pacparser_parse_pac_string(script.c_str())) {
    pacparser_cleanup();
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
#ifdef KDW_PAC_EVAL_PROBE
    if (Probe(argv[i])) continue;
#endif
    std::string host = net::UrlHost(argv[i]);
    char* answer = pacparser_find_proxy(argv[i], host.c_str());
    if (!answer) {
      std::fputs("-\n", stdout);
      continue;
    }
    std::string line = answer;  // the script engine's own string: not ours to free
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    std::fputc('+', stdout);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  pacparser_cleanup();
  return 0;
}
