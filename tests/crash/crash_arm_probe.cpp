// Test-only program: arms the crash handlers once in a fresh process and
// prints by how many KB its anonymous memory grew (counted from the page
// tables; the status file's counters lag).
#include "platform/crash.h"

#include <cstdio>
#include <cstring>

namespace {

long anonymous_kb()
{
    FILE* f = std::fopen("/proc/self/smaps_rollup", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "Anonymous:", 10) == 0)
            std::sscanf(line + 10, "%ld", &kb);
    std::fclose(f);
    return kb;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    platform::crash::Setup setup;
    setup.dump_dir = argv[1];
    setup.dump_id = platform::crash::new_dump_id();
    setup.reporter = "/nonexistent/reporter";
    const long before = anonymous_kb();
    if (before < 0 || !platform::crash::arm(setup))
        return 3;
    const long after = anonymous_kb();
    platform::crash::disarm();
    std::printf("%ld\n", after - before);
    return 0;
}
