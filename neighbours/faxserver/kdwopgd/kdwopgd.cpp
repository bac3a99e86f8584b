// The stand-in operation guide: notes each call, with its time, in a file under the
// root, so that tests and the demo can see that the manager told it.
#include <string>

#include "faxapi/kdw_opgd.h"
#include "neighbours/faxserver/common/standin_files.h"
#include "platform/win/time.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

extern "C" int KdwOpGdOnHide(HWND mainWindow) {
  std::string dir = kdwstandin::FaxFolder("opgd");
  if (!kdwstandin::EnsureFolder(dir)) return 0;
  SYSTEMTIME st;
  GetLocalTime(&st);
  char line[96];
  int n = std::snprintf(line, sizeof line, "OnHide %04d/%02d/%02d %02d:%02d:%02d %p\n", st.wYear, st.wMonth, st.wDay,
                        st.wHour, st.wMinute, st.wSecond, static_cast<void*>(mainWindow));
  int fd = open((dir + "/ONHIDE.LOG").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  bool ok = n > 0 && write(fd, line, static_cast<std::size_t>(n)) == n;
  close(fd);
  return ok ? 1 : 0;
}
