// Process-wide state of the program's entry.
#pragma once

#include "platform/Win32.h"

// The token GdiplusStartup hands out and GdiplusShutdown takes back.
extern ULONG_PTR gdiplusToken;
