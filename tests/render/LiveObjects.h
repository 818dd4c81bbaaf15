#pragma once

#include <cstddef>
#include <optional>

// How many GDI+ objects are alive, where the GDI+ in use can tell (our engine can; the system's
// cannot).
std::optional<std::size_t> LiveGdiplusObjects();
