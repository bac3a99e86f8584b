// The message interface of platform/win (window targets, posted and sent
// messages, timers, the pump) that this layer binds to the wx event loop.
#pragma once

#include "platform/win/message_loop.h"
#include "platform/win/window.h"
