#pragma once

#include "platform/Win32.h"

// Composes one frame off-screen (tiled background, line fan, title) and draws it into the
// window's client area, which it then marks valid. Advances linePhase once.
void RenderFrame(HWND window);
