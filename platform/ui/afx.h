// Everything of the framework layer, for the system's window code.
#pragma once

#include "platform/ui/app.h"
#include "platform/ui/collections.h"
#include "platform/ui/controls.h"
#include "platform/ui/cstring.h"
#include "platform/ui/dialog.h"
#include "platform/ui/docview.h"
#include "platform/ui/frame.h"
#include "platform/ui/gdi.h"
#include "platform/ui/listctrl.h"
#include "platform/ui/menu.h"
#include "platform/ui/modal.h"
#include "platform/ui/msgmap.h"
#include "platform/ui/resource.h"
#include "platform/ui/shell.h"
#include "platform/ui/template.h"
#include "platform/ui/wnd.h"
