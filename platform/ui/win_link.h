// The message interface of platform/win (window targets, posted and sent
// messages, timers, the pump) that this layer binds to the wx event loop.
// INTERIM: until platform/win's window.h and message_loop.h land, the same
// declarations come from win_interim.h with a small in-process implementation.
#pragma once

#include "platform/ui/win_interim.h"
