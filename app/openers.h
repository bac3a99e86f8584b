// Opening the manual, the HTML help and web pages with the desktop's opener.
// The document or address is the opener's one argument: no command line is
// put together from registered text. What the opener reports maps onto the
// messages the user gets (no opener or no association: the reader or browser
// is missing; out of resources; anything else: it cannot be shown).
// User-interface thread.
#pragma once

class CWnd;

// 1 once the document is handed to the desktop's opener; otherwise a message
// box owned by window (may be null) with the caption, and 0.
int OpenPdfFile(CWnd* window, const char* path, const char* caption);
// 1 once the address is handed to the desktop's opener; otherwise a message
// box with the application's title as caption, and 0.
int OpenWebPage(const char* address);
// The HTML help file, without a message when it cannot be shown (as the help
// viewer never said). 1 when handed over.
int OpenHelpFile(CWnd* window, const char* path);
