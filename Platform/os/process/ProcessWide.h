// State that must exist once per process although the OS layer is linked statically into
// every module: it lives in the small shared object libhvk_process.so, which every module
// and program links, so the dynamic loader maps it exactly once.
#pragma once

#include <mutex>

namespace hvkos {
namespace processwide {

// Serialises ini-file writes of all modules of the process.
std::mutex& IniWriteMutex();

}  // namespace processwide
}  // namespace hvkos
