// The module instance of the running executable on Linux, naming the compiled resources linked
// into it (platform/resources reads them).
#pragma once

#include "platform/Win32.h"

namespace platform {

HINSTANCE ExecutableModule();

}  // namespace platform
