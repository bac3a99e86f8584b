/*
 * Default no-op progress function and a null-tolerant progress dispatcher.
 */
#include "foundation/reader.h"

void NoProgress(int, void*) {}

void ReportProgress(const ProgressCallback* progress, int percent) {
  if (progress && progress->pfnProgress) progress->pfnProgress(percent, progress->pUser);
}
