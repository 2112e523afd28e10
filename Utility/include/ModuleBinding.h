// Binding other modules at run time by their system name ("X.dll" is X.so in the
// program's folder) and export name, and the usage counters of the uxmeter module.
#pragma once

#include <cstdint>

// The export's address, or null. A library that does not load writes
// "Loadd %S err=%u" (never for the logging module itself).
void* LoadProc(const char* libraryName, const char* exportName);
// Calls the factory (default "GetImp") without argument; the caller owns the reference.
void* LoadImp(const char* libraryName, const char* exportName);
// Calls the factory with one argument (the message centre in this system).
void* LoadImpWithArg(const char* libraryName, void* arg, const char* exportName);
// An export of "uxmeter.dll", loaded from the folder of the module that holds this code.
void* GetUsageProc(const char* exportName);

// Usage counters; both give 1 when the usage module or its export is missing.
int32_t UsageIncrement(uint32_t counterId, int32_t amount);
// Ids below 4096 never reach the usage module.
int32_t UsageSetValue(uint32_t counterId, int64_t value, int64_t extra);
