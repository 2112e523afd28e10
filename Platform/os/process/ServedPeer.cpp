// The served peer's record of each thread. Built into libhvk_process.so (and the static
// form for programs that load no module), never into the static OS layer, so that every
// module of a process reads the same record.
#include "hvkos/ServedPeer.h"

namespace hvkos {

ServedPeer& ThisThreadServedPeer()
{
    thread_local ServedPeer served;
    return served;
}

}  // namespace hvkos
