// The readers of what client apps and the fax engine hand the manager: a send
// request's Contents.tsv (UTF-8 bytes as the file holds them), read strictly
// and for its answer, the fields of a send-result row (the input split at
// TABs), and the hand-over marks' file.
#include <cstdint>
#include <string>
#include <vector>

#include "app/engine/cloud_files.h"
#include "app/engine/hand_overs.h"
#include "app/engine/send_requests.h"
#include "app/engine/send_results.h"
#include "tests/foundation/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 17)) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);

  RequestReadError error = RequestReadError::None;
  auto request = ParseSendRequest(bytes, size, "folder", &error);
  if (!request) {
    FUZZ_CHECK(error != RequestReadError::None);
  } else {
    FUZZ_CHECK(error == RequestReadError::None);
    for (const std::string& name : request->arrFiles) IsSafeFileName(name);
    const std::string line = RequestLine(*request);
    FUZZ_CHECK(line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0);
    // What is written back reads back as the same request.
    const std::string utf8 = AnsiToUtf8(line);
    auto again = ParseSendRequest(utf8.data(), utf8.size(), "folder", &error);
    if (again && !HasControlByte(request->strFaxNumber) && !HasControlByte(request->strName) &&
        request->strFaxNumber.find('"') == std::string::npos && request->strName.find('"') == std::string::npos &&
        request->strDateTime.find('"') == std::string::npos) {
      FUZZ_CHECK(again->nStatus == request->nStatus && again->nResultCode == request->nResultCode);
      FUZZ_CHECK(again->arrFiles == request->arrFiles);
    }
    IsValidFaxNumber(request->DialNumber());
  }

  // Whatever it holds, a request file gives something to answer, and the
  // answer of one not handed over reads back as done.
  auto lenient = ParseLenientRequest(std::string(bytes, size), "folder");
  FUZZ_CHECK(lenient != nullptr);
  if (lenient->nStatus != 1 && lenient->nStatus != 2) {
    lenient->nStatus = 2;
    const std::string answer = AnsiToUtf8(RequestLine(*lenient));
    auto back = ParseSendRequest(answer.data(), answer.size(), "folder", &error);
    if (back) FUZZ_CHECK(back->nStatus == 2);
  }

  HandOverJournal journal("");
  journal.Parse(std::string_view(bytes, size));
  for (const HandOver& m : journal.Marks()) {
    HandOverJournal again("");
    again.Parse(HandOverJournal::LineOf(m));
    FUZZ_CHECK(again.Marks().size() == 1 && again.Marks()[0] == m);
  }

  std::vector<std::string> fields;
  std::string text(bytes, size);
  size_t start = 0;
  for (;;) {
    size_t tab = text.find('\t', start);
    fields.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  std::vector<char*> pointers;
  for (std::string& f : fields) pointers.push_back(f.data());
  SendResultRow row{static_cast<int>(pointers.size()), pointers.data()};
  const SendResultFields f = ReadSendResultFields(&row);
  FUZZ_CHECK(!f.folderValid || IsSafeComponent(f.requestFolder, 121));
  ReadSendResultFields(nullptr);
  return 0;
}
