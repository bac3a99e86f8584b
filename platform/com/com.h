// The component layer: reference counting and interface query, BSTRs, safe
// arrays of BSTR, per-thread initialisation and in-process creation.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/creation.h"
#include "platform/com/hresult.h"
#include "platform/com/safearray.h"
#include "platform/com/unknown.h"
