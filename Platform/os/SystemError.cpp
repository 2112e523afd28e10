/*
 * Reads and sets errno, which is separate for each thread.
 */
#include "hvkos/SystemError.h"

#include <cerrno>

namespace hvkos {

int LastSystemError() { return errno; }

void SetLastSystemError(int value) { errno = value; }

}  // namespace hvkos
