#pragma once
// The crashing side of crash capture: signal and terminate handlers that
// write a dump record and start the crash reporter.
//
// Dump record "<dump dir>/<dump id>.dmp" (mode 0600), plain text, one item a
// line, lines ending in "\n", numbers in decimal unless they start with "0x"
// (then 16 lower-case hex digits):
//
//   MORVIK-CRASH-DUMP 1          first line, format name and version
//   id: <dump id>                 the UUID the file is named after
//   pid: <n>                      crashed process
//   tid: <n>                      crashed thread
//   time: <n>                     seconds since 1970-01-01 UTC
//   signal: <n>                   SIGSEGV 11, SIGBUS 7, SIGILL 4, SIGFPE 8, SIGABRT 6
//   code: <n>                     si_code of the signal
//   address: 0x...                fault address (si_addr) of a fault the
//                                 system raised; 0 for a signal sent by a
//                                 process (kill, abort)
//   exception: <type>             only after an uncaught C++ exception: the
//                                 mangled name of its type
//   register <name>: 0x...        the crashed thread's registers, one a line
//   stack: 0x...                  words on the crashed thread's stack (first
//                                 64 KiB above the stack pointer, nearest
//                                 first, at most 256) that point into
//                                 executable mappings: return addresses
//   maps:                         then the bytes of /proc/self/maps as read
//                                 at the crash, ending with a line end
//   end                           last line; without it the record is cut
//
// Nothing else of the process's memory is written, so session ids and other
// secrets on the heap or the stack never reach a dump.
#include <string>

namespace korrin::crash::capture {

struct Setup
{
    std::string dump_dir; // UTF-8 paths
    std::string dump_id;
    std::string reporter;  // program started as: reporter dump_dir dump_id 1|0
};

// A fresh dump id: a UUID without braces.
std::string new_dump_id();

// Puts the prepared setup in force (replacing an earlier one) and installs
// the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and the
// terminate handler. Everything the handlers need is made here.
bool arm(const Setup& setup);

// Restores what was in force before the first arm().
void disarm();

} // namespace korrin::crash::capture
