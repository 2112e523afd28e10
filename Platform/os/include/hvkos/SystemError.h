// The thread's last system error (errno on this system).
#pragma once

namespace hvkos {

int LastSystemError();
void SetLastSystemError(int value);

}  // namespace hvkos
