// A send-result file as the fax engine leaves it, read whole as the send-result
// road reads it: opened as a table through the send-status library, the first
// row's fields taken by the road, the finished job's record made from each row,
// closed. The input is the file (in a folder in memory, so that each input is
// a quick write). Nothing crashes; every row's fields stay NUL-terminated texts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/engine/send_requests.h"
#include "app/engine/send_results.h"
#include "faxapi/kdw_ssio.h"
#include "foundation/darray.h"
#include "tests/support/fuzz_temp.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const std::string& ResultFile() {
  static const std::string path = kdwtest::FuzzTempDir() + "/fuzz.res";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 17)) return 0;
  std::FILE* f = std::fopen(ResultFile().c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) return 0;

  SendResultDocument doc{};
  int status = -1;
  if (!KdwSSIoOpenResultFile(&doc, ResultFile().c_str(), &status, 0)) return 0;
  Check(status == 0);
  DArray* rows = doc.Rows();
  Check(rows != nullptr);
  for (int i = 0; i < rows->nCount; ++i) {
    const SendResultRow* row = nullptr;
    std::memcpy(&row, DArrayGetAt(rows, i), sizeof row);
    Check(row != nullptr && row->nFieldCount >= 1);
    for (int k = 0; k < row->nFieldCount; ++k) {
      const char* field = SendResultRowField(row, k);
      Check(field != nullptr && std::strchr(field, '\t') == nullptr && std::strchr(field, '\n') == nullptr);
    }
    const SendResultFields fields = ReadSendResultFields(row);
    Check(!fields.folderValid || IsSafeComponent(fields.requestFolder, FaxJobRecord::kRequestFolder.span - 1));
    FaxJobRecord job = FaxJobRecord::ForRead();
    if (KdwSSIoMakeJobRecord(row, &job, 0)) Check(job.HasValidSize());
  }
  Check(KdwSSIoCloseResultFile(&doc, 0, &status, 0) && doc.Rows() == nullptr);
  return 0;
}
