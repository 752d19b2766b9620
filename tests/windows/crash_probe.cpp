// The crashing process of the crash-capture tests. Every crash mode first
// arms crash capture with <dir> <id> <reporter>, then:
//   two-threads          two threads fault at the same moment
//   heap-self            faults while holding the C run-time heap's lock
//   heap-other           faults while another thread holds that lock
//   pure-call            calls a pure virtual function
//   deleted-call         calls a deleted virtual function through its table
//   invalid-parameter    calls the run-time's invalid-parameter handler
//   no-room              arms once with no address space left for a thread
//                        (prints "<armed> <handles before> <handles after>"),
//                        then arms again with room and faults
// Any other start (the stand-in reporter) writes its arguments to
// $MORVIK_PROBE_RECORD.
#include "platform/crash.h"
#include "win_test_util.h"

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>

struct Shape;
int describe(const Shape* s);
// Called through a pointer the compiler cannot see through, and outside
// the unnamed namespace, so that the compiler cannot tell every class that
// derives from Shape: it would drop or redirect the call otherwise.
int (*volatile g_describe)(const Shape*) = describe;

struct Shape
{
    Shape() { g_describe(this); }
    virtual ~Shape() = default;
    virtual int sides() const = 0;
};

// During construction the object's table is still the abstract one's.
int describe(const Shape* s) { return s->sides(); }

struct Square : Shape
{
    int sides() const override { return 4; }
};

// A deleted virtual function: its slot in the table is the C++ run-time's
// __cxa_deleted_virtual, so a program with this class needs that symbol.
struct Sealed
{
    virtual ~Sealed() = default;
    virtual int corners() const = delete;
    virtual int edges() const { return 0; }
};

// No code can name a deleted function; only a call through the table
// reaches its slot, as a stale or mismatched table would.
int (*volatile g_sealed_slot)(const Sealed*) = nullptr;

int call_deleted(const Sealed& s)
{
    // i686 g++ tables: two destructor slots, then corners().
    auto* const* table = *reinterpret_cast<void* const* const*>(&s);
    g_sealed_slot = reinterpret_cast<int (*)(const Sealed*)>(table[2]);
    return g_sealed_slot(&s);
}

namespace {

using namespace win_test;

int record(int argc, wchar_t** argv)
{
    wchar_t path[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"MORVIK_PROBE_RECORD", path, MAX_PATH))
        return 64;
    // Written whole under another name first: the test reads it as soon as
    // the name appears.
    const std::wstring partial = std::wstring(path) + L".part";
    FILE* out = _wfopen(partial.c_str(), L"wb");
    if (!out)
        return 3;
    for (int i = 1; i < argc; ++i)
        std::fprintf(out, "arg=%s\n", narrow(argv[i]).c_str());
    std::fclose(out);
    return MoveFileW(partial.c_str(), path) ? 0 : 3;
}

[[noreturn]] void fault()
{
    *static_cast<volatile int*>(nullptr) = 1;
    std::abort();
}

std::atomic<int> g_waiting{0};
std::atomic<bool> g_go{false};

DWORD WINAPI fault_together(void*)
{
    ++g_waiting;
    while (!g_go.load())
        YieldProcessor();
    fault();
}

HANDLE crt_heap() { return reinterpret_cast<HANDLE>(_get_heap_handle()); }

DWORD WINAPI hold_heap(void* held)
{
    HeapLock(crt_heap());
    SetEvent(held);
    Sleep(60000);
    return 0;
}

// Handles the process holds, as the system lists them.
ULONG g_handle_table[1 << 20];

long count_handles()
{
    struct Entry
    {
        ULONG pid;
        BYTE type;
        BYTE flags;
        USHORT value;
        void* object;
        ULONG access;
    };
    ULONG length = 0;
    const NTSTATUS status = NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(16), g_handle_table,
                                                     sizeof g_handle_table, &length);
    if (status != 0)
        return -1;
    const ULONG total = g_handle_table[0];
    if (total > (sizeof g_handle_table - sizeof(ULONG)) / sizeof(Entry))
        return -1;
    const auto* entries = reinterpret_cast<const Entry*>(g_handle_table + 1);
    long mine = 0;
    for (ULONG i = 0; i < total; ++i)
        mine += entries[i].pid == GetCurrentProcessId();
    return mine;
}

void* g_reserved[1 << 16];

// Takes every free piece of address space of 64 KiB or more.
size_t reserve_everything()
{
    size_t n = 0;
    for (SIZE_T size = SIZE_T(1) << 30; size >= 64 * 1024; size /= 2)
        while (n < sizeof g_reserved / sizeof g_reserved[0])
            if (void* p = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS))
                g_reserved[n++] = p;
            else
                break;
    return n;
}

void release(size_t n)
{
    while (n > 0)
        VirtualFree(g_reserved[--n], 0, MEM_RELEASE);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    const bool crash_mode = mode == L"two-threads" || mode == L"heap-self" || mode == L"heap-other"
        || mode == L"pure-call" || mode == L"deleted-call" || mode == L"invalid-parameter" || mode == L"no-room";
    if (!crash_mode || argc < 5)
        return record(argc, argv);

    platform::crash::Setup setup;
    setup.dump_dir = narrow(argv[2]);
    setup.dump_id = narrow(argv[3]);
    setup.reporter = narrow(argv[4]);

    if (mode == L"no-room") {
        platform::crash::disarm(); // the arm lock is made before counting
        const long before = count_handles();
        const size_t reserved = reserve_everything();
        const bool armed = platform::crash::arm(setup);
        // Counting needs memory of its own.
        release(reserved);
        const long after = count_handles();
        std::printf("%d %ld %ld\n", armed ? 1 : 0, before, after);
        std::fflush(stdout);
        if (armed || !platform::crash::arm(setup))
            return 3;
        fault();
    }

    if (!platform::crash::arm(setup))
        return 3;
    if (mode == L"two-threads") {
        HANDLE threads[2];
        for (HANDLE& t : threads)
            t = CreateThread(nullptr, 0, fault_together, nullptr, 0, nullptr);
        while (g_waiting.load() < 2)
            Sleep(1);
        g_go = true;
        WaitForMultipleObjects(2, threads, TRUE, 60000);
        return 4;
    }
    if (mode == L"heap-self") {
        HeapLock(crt_heap());
        fault();
    }
    if (mode == L"heap-other") {
        HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        CreateThread(nullptr, 0, hold_heap, held, 0, nullptr);
        if (WaitForSingleObject(held, 20000) != WAIT_OBJECT_0)
            return 5;
        fault();
    }
    if (mode == L"pure-call") {
        Square square;
        return square.sides();
    }
    if (mode == L"deleted-call") {
        Sealed sealed;
        return call_deleted(sealed);
    }
    if (mode == L"invalid-parameter") {
        // The run-time of this tool chain (msvcrt) never calls the handler
        // itself; call it as a checking function of a newer run-time would.
        const _invalid_parameter_handler handler = _get_invalid_parameter_handler();
        if (!handler)
            return 5;
        handler(L"buffer != nullptr", L"copy", L"crash_probe.cpp", __LINE__, 0);
        return 6;
    }
    return 7;
}
