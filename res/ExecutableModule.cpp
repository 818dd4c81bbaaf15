/*
 * Wraps the resource bytes linked into the program and their size in one static module, so the
 * handle stays valid until exit.
 */
#include "res/ExecutableModule.h"

#include <cstdint>

#include "platform/resources/Resources.h"

// Defined in EmbeddedResources.S.
extern "C" const std::uint8_t quorvantide_res_bytes[];
extern "C" const std::uint32_t quorvantide_res_size;

HINSTANCE platform::ExecutableModule() {
    static HINSTANCE__ module{{quorvantide_res_bytes, quorvantide_res_size}};
    return &module;
}
