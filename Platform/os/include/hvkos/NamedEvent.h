// A process-wide registry of named events (the stand-in for the system's named
// kernel events). Handles are reference-counted; an event lives while a handle does.
#pragma once

#include <string>

namespace hvkos {

using EventHandle = void*;

// Creates the event or opens it when the name exists.
EventHandle CreateNamedEvent(const std::u16string& name, bool manualReset, bool initiallySignalled);
// Null when no event of that name exists.
EventHandle OpenNamedEvent(const std::u16string& name);
// Waits until signalled (timeoutMs < 0: for ever); true when it was signalled.
bool WaitNamedEvent(EventHandle handle, long timeoutMs);
void SetNamedEvent(EventHandle handle);
void ResetNamedEvent(EventHandle handle);
void CloseNamedEvent(EventHandle handle);

unsigned long CurrentProcessId();

}  // namespace hvkos
