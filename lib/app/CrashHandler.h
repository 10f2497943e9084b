#pragma once

// Crash hand-over to the external dump program.
//
// When the process receives a crash signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT, SIGSYS), the handler writes the identity of the crash into a
// shared-memory object, starts the dump program "Vandrel" from the program
// folder, waits for it (ten minutes at most), removes the object and then lets
// the process die by the very signal it received, so its parent sees the real
// crash status.
//
// Shared-memory object: "Mapping_<application name>DumpData" (what
// shm_open() reaches: a file of that name in /dev/shm), created anew with mode
// 0600 and exactly kDumpDataSize bytes. Layout, all fields little-endian:
//
//   offset  size  field
//        0     4  process id of the crashed process (unsigned)
//        4     4  id of the thread that received the signal (gettid, unsigned)
//        8     4  signal number
//       12     4  si_code of the signal (signed)
//       16     8  fault address (si_addr; 0 when the signal has none)
//       24     8  address, inside the crashed process, of the ucontext_t that
//                 the kernel passed to the handler
//       32   992  zero
//
// Dump program arguments: argv[0] is the program's path, argv[1] the
// application name, argv[2] the object's name. It inherits the environment,
// the working folder and the standard channels; no other descriptor.
//
// Windows lets debug-output notifications reach an unhandled-exception filter;
// signals have no such kind, so nothing is let through untouched here.
//
// Everything the handler needs is prepared at installation; the handler itself
// makes only async-signal-safe calls. Every prepared item except the argument
// vector is kept twice, and the handler hands over only while both copies
// agree: a crash that has trampled on them must not start a program from a
// corrupted path.

#include <QString>

#include <cstddef>

namespace crash {

constexpr std::size_t kDumpDataSize = 1024;
constexpr std::size_t kOffsetProcessId = 0;
constexpr std::size_t kOffsetThreadId = 4;
constexpr std::size_t kOffsetSignal = 8;
constexpr std::size_t kOffsetCode = 12;
constexpr std::size_t kOffsetFaultAddress = 16;
constexpr std::size_t kOffsetContextAddress = 24;
constexpr std::size_t kUsedDumpDataSize = 32;

// Default wait for the dump program: ten minutes.
constexpr int kDefaultDumpWaitMs = 600000;

} // namespace crash

// The dump program's path: "Vandrel" in the folder of the binary that holds
// this code (never the working folder).
QString dumpToolPath();

// Prepares the hand-over for the named application with the default dump
// program and installs the crash-signal handlers. The handlers are installed
// only when the preparation succeeded.
void installCrashHandler(const wchar_t* appName);

// Stores the hand-over data. Returns -1 when `toolPath` is null, or when the
// path or the names do not fit their buffers or the application name holds a
// '/' (a shared-memory name is one path component); 0 otherwise.
int initDumpInfo(const wchar_t* toolPath, const wchar_t* appName);

// Installs the crash-signal handlers (earlier handlers are neither kept nor
// chained), with an alternative signal stack for the calling thread so that a
// stack overflow there can still be handed over.
void installCrashSignalHandlers();

// Starts the dump program and waits for it (at most the dump wait). Returns
// -2 when it could not be started, otherwise 0. Async-signal-safe.
int runDumpTool();

// How long the handler waits for the dump program.
void setDumpWaitMs(int milliseconds);
int dumpWaitMs();

// The name of the shared-memory object after initDumpInfo ("" before).
QString dumpMappingName();
