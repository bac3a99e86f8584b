// The proxy file's line as it is read: the input, unscrambled as the file is,
// and as the plain line itself, split into the six values by position. Any
// line reads; what the writer's line form can carry reads back the same.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/engine/app_core.h"
#include "foundation/scramblers.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void RoundTrip(const ProxySetting& s) {
  std::optional<std::string> line = ProxySettingLine(s);
  if (!line) return;
  ProxySetting back;
  back.strServer = back.strPort = back.strUser = back.strPassword = "not read";
  ReadProxySettingLine(line->c_str(), &back);
  Check(back.bUseProxy == s.bUseProxy && back.strServer == s.strServer && back.strPort == s.strPort &&
        back.strUser == s.strUser && back.strPassword == s.strPassword && back.nTargetPort == s.nTargetPort);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string line = text.substr(0, text.find('\0'));

  ProxySetting plain;
  ReadProxySettingLine(line.c_str(), &plain);
  RoundTrip(plain);

  char unscrambled[520] = {};
  int length = 0;
  hkRegEx scrambler;
  if (scrambler.UnscrambleString(unscrambled, sizeof unscrambled, line.c_str(), 0, 0, &length) == 0) {
    ProxySetting stored;
    ReadProxySettingLine(unscrambled, &stored);
    RoundTrip(stored);
  }
  return 0;
}
