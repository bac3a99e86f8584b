// The manager's program: its one application object.
#include "app/kdwcrv_app.h"

CKdwCRVApp theApp;
