// Opening the manual with the desktop's handler for PDF files, with the
// messages that say why it could not be shown.
#pragma once

class CWnd;

// 1 once the document is handed to the desktop's opener; otherwise a message
// box owned by window (may be null) with the caption, and 0.
int OpenPdfFile(CWnd* window, const char* path, const char* caption);
