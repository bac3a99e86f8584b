// The layout of a send-result file as the stand-in fax engine writes it and the
// stand-in send-status library reads it: one line per result, tab-separated CP932
// fields, CR LF. Fields the manager reads are named in faxapi/kdw_ssio.h; the
// others are the fax server's own.
#pragma once

namespace kdwssio {

constexpr int kFieldJobId = 0;
constexpr int kFieldDocumentPath = 1;
constexpr int kFieldLineName = 2;
constexpr int kFieldSenderName = 3;
constexpr int kFieldOriginTag = 4;
constexpr int kFieldStartTime = 5;     // 14 digits
constexpr int kFieldFaxNumber = 11;    // the destination dialled
constexpr int kFieldRequestFolder = 14;
constexpr int kFieldEndTime = 16;      // 14 digits, YYYYMMDDhhmmss
constexpr int kFieldResultText = 24;
constexpr int kFieldResultCode = 25;   // decimal; 0 success
constexpr int kFieldCount = 26;

}  // namespace kdwssio
