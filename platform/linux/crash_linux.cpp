#include "platform/crash.h"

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
//   maps:                         then the lines of /proc/self/maps as read
//                                 at the crash, ending with a line end; in
//                                 their paths the user's home folder reads
//                                 "~" and a folder named as the user
//                                 "<user>", so the record names nobody
//   end                           last line; without it the record is cut
//
// The record is written only into a folder that is still the user's own and
// closed to others at the time of the crash. Nothing else of the process's memory is written, so session ids and other
// secrets on the heap or the stack never reach a dump.

#include <QUuid>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

extern char** environ;

namespace platform::crash {
namespace {

// Only async-signal-safe calls below the handlers: no malloc, no stdio, no
// locks. Every buffer the handler fills is allocated when arming.

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr size_t kMapsCapacity = 1u << 20;
constexpr size_t kMaxRanges = 16384;
constexpr uintptr_t kStackScanBytes = 64 * 1024;
constexpr int kMaxStackWords = 256;
constexpr size_t kAltStackSize = 256 * 1024;

struct Range
{
    uintptr_t begin;
    uintptr_t end;
};

constexpr size_t kMaxHomes = 4;

struct State
{
    std::string dump_name;
    std::string dump_dir;
    std::string dump_id;
    std::string reporter;
    std::string homes[kMaxHomes];
    size_t home_count = 0;
    std::string user;
    uid_t uid = 0;
    const char* argv_written[5] = {};
    const char* argv_failed[5] = {};
    char* maps = nullptr;
    Range* exec = nullptr;
    char exception[256] = {};

    ~State()
    {
        if (maps)
            ::munmap(maps, kMapsCapacity);
        if (exec)
            ::munmap(exec, kMaxRanges * sizeof(Range));
    }
};

// Zeroed pages of the crash buffers; nullptr when the system has none.
void* reserve(size_t bytes)
{
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

std::atomic<State*> g_state{nullptr};
std::atomic<long> g_handling_tid{0};
std::mutex g_arm_mutex;
bool g_armed = false;
struct sigaction g_previous[kSignalCount];
std::terminate_handler g_previous_terminate = nullptr;
void* g_alt_stack = nullptr;

// ---------------------------------------------------------------- writing

class Writer
{
public:
    explicit Writer(int fd) : fd_(fd) {}

    void text(const char* s) { bytes(s, std::strlen(s)); }
    void bytes(const char* s, size_t n)
    {
        while (n > 0) {
            if (used_ == sizeof buffer_)
                flush();
            const size_t room = sizeof buffer_ - used_;
            const size_t take = n < room ? n : room;
            std::memcpy(buffer_ + used_, s, take);
            used_ += take;
            s += take;
            n -= take;
        }
    }
    void decimal(long long v)
    {
        char digits[24];
        int i = sizeof digits;
        const bool negative = v < 0;
        unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            digits[--i] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u && i > 1);
        if (negative)
            digits[--i] = '-';
        bytes(digits + i, sizeof digits - i);
    }
    void hex(uint64_t v)
    {
        static const char kDigits[] = "0123456789abcdef";
        char out[18] = {'0', 'x'};
        for (int i = 0; i < 16; ++i)
            out[2 + i] = kDigits[(v >> (60 - 4 * i)) & 0xF];
        bytes(out, sizeof out);
    }
    void field(const char* name, long long v)
    {
        text(name);
        text(": ");
        decimal(v);
        text("\n");
    }
    void hex_field(const char* prefix, const char* name, uint64_t v)
    {
        text(prefix);
        text(name);
        text(": ");
        hex(v);
        text("\n");
    }
    bool flush()
    {
        size_t done = 0;
        while (done < used_) {
            const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok_ = false;
                break;
            }
            done += static_cast<size_t>(n);
        }
        used_ = 0;
        return ok_;
    }
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = true;
    size_t used_ = 0;
    char buffer_[4096];
};

// ---------------------------------------------------------------- paths

// Writes the maps text with the user kept out of its paths: a path that
// begins with a home folder begins with "~", a component that is the user's
// name reads "<user>". No allocation: the handler uses it.
template <class Out>
void scrub_maps(Out& out, const char* text, size_t length, const std::string* homes, size_t home_count,
                const std::string& user)
{
    auto ends_component = [](const char* p, const char* end) { return p == end || *p == '/' || *p == '\n' || *p == ' '; };
    const char* p = text;
    const char* end = text + length;
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        eol = eol ? eol + 1 : end;
        // The path is the line's last field, the first one to hold a '/'.
        const char* path = static_cast<const char*>(std::memchr(p, '/', static_cast<size_t>(eol - p)));
        if (!path) {
            out.bytes(p, static_cast<size_t>(eol - p));
            p = eol;
            continue;
        }
        out.bytes(p, static_cast<size_t>(path - p));
        const char* q = path;
        for (size_t i = 0; i < home_count; ++i) {
            const size_t n = homes[i].size();
            if (static_cast<size_t>(eol - q) >= n && std::memcmp(q, homes[i].data(), n) == 0
                && ends_component(q + n, eol)) {
                out.bytes("~", 1);
                q += n;
                break;
            }
        }
        while (q < eol) {
            const size_t n = user.size();
            if (*q == '/' && n > 0 && static_cast<size_t>(eol - q - 1) >= n && std::memcmp(q + 1, user.data(), n) == 0
                && ends_component(q + 1 + n, eol)) {
                out.bytes("/<user>", 7);
                q += 1 + n;
                continue;
            }
            out.bytes(q, 1);
            ++q;
        }
        p = eol;
    }
}

bool parse_hex(const char*& p, const char* end, uintptr_t* out)
{
    uintptr_t v = 0;
    const char* start = p;
    for (; p < end; ++p) {
        const char c = *p;
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        v = (v << 4) | static_cast<uintptr_t>(d);
    }
    *out = v;
    return p != start;
}

// Reads /proc/self/maps into the state's buffer; returns its length.
size_t read_maps(State& s)
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t used = 0;
    while (used < kMapsCapacity) {
        const ssize_t n = ::read(fd, s.maps + used, kMapsCapacity - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += static_cast<size_t>(n);
    }
    ::close(fd);
    return used;
}

// Executable ranges of the maps text (ascending, as the kernel lists them),
// and the range holding `sp`.
size_t parse_maps(const char* maps, size_t length, Range* exec, uintptr_t sp, Range* stack)
{
    size_t count = 0;
    const char* p = maps;
    const char* end = maps + length;
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!eol)
            eol = end;
        Range r{};
        const char* q = p;
        if (parse_hex(q, eol, &r.begin) && q < eol && *q == '-' && parse_hex(++q, eol, &r.end) && q + 5 <= eol
            && *q == ' ') {
            const bool executable = q[3] == 'x';
            if (executable && count < kMaxRanges)
                exec[count++] = r;
            if (sp >= r.begin && sp < r.end && q[1] == 'r')
                *stack = r;
        }
        p = eol + 1;
    }
    return count;
}

bool in_ranges(const Range* ranges, size_t count, uintptr_t v)
{
    size_t lo = 0, hi = count;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (v < ranges[mid].begin)
            hi = mid;
        else if (v >= ranges[mid].end)
            lo = mid + 1;
        else
            return true;
    }
    return false;
}

uintptr_t stack_pointer(const ucontext_t* uc)
{
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.sp);
#else
    (void)uc;
    return 0;
#endif
}

void write_registers(Writer& w, const ucontext_t* uc)
{
#if defined(__x86_64__)
    static const char* const kNames[] = {"r8",  "r9",  "r10", "r11", "r12",    "r13",     "r14", "r15",
                                         "rdi", "rsi", "rbp", "rbx", "rdx",    "rax",     "rcx", "rsp",
                                         "rip", "efl", "csgsfs", "err", "trapno", "oldmask", "cr2"};
    for (int i = 0; i < NGREG && i < static_cast<int>(sizeof kNames / sizeof kNames[0]); ++i)
        w.hex_field("register ", kNames[i], static_cast<uint64_t>(uc->uc_mcontext.gregs[i]));
#elif defined(__aarch64__)
    static const char* const kNames[] = {"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",  "x10",
                                         "x11", "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21",
                                         "x22", "x23", "x24", "x25", "x26", "x27", "x28", "x29", "x30"};
    for (int i = 0; i < 31; ++i)
        w.hex_field("register ", kNames[i], uc->uc_mcontext.regs[i]);
    w.hex_field("register ", "sp", uc->uc_mcontext.sp);
    w.hex_field("register ", "pc", uc->uc_mcontext.pc);
    w.hex_field("register ", "pstate", uc->uc_mcontext.pstate);
#else
    (void)w;
    (void)uc;
#endif
}

// Reads the crashed thread's stack word by word, red zones of the sanitizer
// builds included, so it is left out of their checks.
__attribute__((no_sanitize_address)) void write_stack(Writer& w, uintptr_t sp, uintptr_t end, const Range* exec,
                                                       size_t exec_count)
{
    uintptr_t limit = end;
    if (limit - sp > kStackScanBytes)
        limit = sp + kStackScanBytes;
    int found = 0;
    for (uintptr_t at = (sp + sizeof(uintptr_t) - 1) & ~(sizeof(uintptr_t) - 1);
         at + sizeof(uintptr_t) <= limit && found < kMaxStackWords; at += sizeof(uintptr_t)) {
        const uintptr_t word = *reinterpret_cast<const uintptr_t*>(at);
        if (in_ranges(exec, exec_count, word)) {
            w.hex_field("", "stack", word);
            ++found;
        }
    }
}

// The dumps folder as it is now: still a real folder of the user's, closed
// to everyone else; -1 otherwise (someone may have swapped it since).
int open_private_dir(const State& s)
{
    const int dir = ::open(s.dump_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return -1;
    struct stat st = {};
    if (::fstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != s.uid || (st.st_mode & 077) != 0) {
        ::close(dir);
        return -1;
    }
    return dir;
}

bool write_dump(State& s, int sig, const siginfo_t* info, const ucontext_t* uc, long tid)
{
    const int dir = open_private_dir(s);
    if (dir < 0)
        return false;
    const int fd = ::openat(dir, s.dump_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(dir);
    if (fd < 0)
        return false;
    Writer w(fd);
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    w.text("MORVIK-CRASH-DUMP 1\nid: ");
    w.text(s.dump_id.c_str());
    w.text("\n");
    w.field("pid", ::getpid());
    w.field("tid", tid);
    w.field("time", now.tv_sec);
    w.field("signal", sig);
    w.field("code", info ? info->si_code : 0);
    // Only a fault raised by the system has an address; for a signal sent by
    // a process the same bytes hold the sender's pid.
    const bool fault = info && info->si_code > 0;
    w.hex_field("", "address", fault ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
    if (s.exception[0]) {
        w.text("exception: ");
        w.text(s.exception);
        w.text("\n");
    }
    if (uc)
        write_registers(w, uc);

    const size_t maps_length = read_maps(s);
    const uintptr_t sp = uc ? stack_pointer(uc) : 0;
    Range stack{};
    const size_t exec_count = parse_maps(s.maps, maps_length, s.exec, sp, &stack);
    if (sp && stack.end > sp)
        write_stack(w, sp, stack.end, s.exec, exec_count);
    w.text("maps:\n");
    scrub_maps(w, s.maps, maps_length, s.homes, s.home_count, s.user);
    if (maps_length > 0 && s.maps[maps_length - 1] != '\n')
        w.text("\n");
    w.text("end\n");
    const bool flushed = w.flush();
    return ::close(fd) == 0 && flushed;
}

// A child that execs the reporter. A raw clone, so that no fork handler
// runs (glibc's would take the malloc locks the crash may hold).
void start_reporter(const State& s, bool written)
{
    const long pid = ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (pid != 0)
        return;
    // The handler runs with signals blocked; exec would pass that mask on.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The reporter gets no descriptor of the crashed client but the standard three.
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
#endif
    {
        struct rlimit limit = {};
        rlim_t top = 4096;
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 65536)
            top = limit.rlim_cur;
        for (rlim_t fd = 3; fd < top; ++fd)
            ::close(static_cast<int>(fd));
    }
    char* const* argv = const_cast<char* const*>(written ? s.argv_written : s.argv_failed);
    ::execve(s.reporter.c_str(), argv, environ);
    ::_exit(127);
}

[[noreturn]] void die(int sig)
{
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

void on_signal(int sig, siginfo_t* info, void* context)
{
    const long tid = ::syscall(SYS_gettid);
    long expected = 0;
    if (!g_handling_tid.compare_exchange_strong(expected, tid)) {
        // A fault inside this handler ends the process plainly; a crash of
        // another thread waits, the first one's handling ends the process.
        if (expected == tid)
            die(sig);
        for (;;)
            ::pause();
    }
    State* s = g_state.load();
    if (s) {
        const bool written = write_dump(*s, sig, info, static_cast<const ucontext_t*>(context), tid);
        start_reporter(*s, written);
    }
    die(sig);
}

void on_terminate()
{
    // Runs in ordinary context: name the exception's type, then abort, which
    // writes the dump through the SIGABRT handler.
    State* s = g_state.load();
    if (s) {
        if (const std::type_info* type = abi::__cxa_current_exception_type()) {
            const char* name = type->name();
            if (name) {
                if (*name == '*')
                    ++name;
                std::strncpy(s->exception, name, sizeof s->exception - 1);
            }
        }
    }
    std::abort();
}

} // namespace

std::string scrub_paths(const std::string& maps, const std::vector<std::string>& homes, const std::string& user)
{
    struct Out
    {
        std::string text;
        void bytes(const char* p, size_t n) { text.append(p, n); }
    } out;
    scrub_maps(out, maps.data(), maps.size(), homes.data(), homes.size(), user);
    return out.text;
}

std::string new_dump_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

bool arm(const Setup& setup)
{
    auto* s = new State;
    s->dump_dir = setup.dump_dir;
    s->dump_id = setup.dump_id;
    s->dump_name = setup.dump_id + ".dmp";
    s->reporter = setup.reporter;
    s->uid = ::geteuid();
    s->user = setup.user;
    for (const std::string& home : setup.homes)
        if (s->home_count < kMaxHomes)
            s->homes[s->home_count++] = home;
    // Mapped, not touched: the pages come only when a crash writes into
    // them (a page fault is safe in the handler, no allocator involved), so
    // a running client does not carry a megabyte it never uses.
    s->maps = static_cast<char*>(reserve(kMapsCapacity));
    s->exec = static_cast<Range*>(reserve(kMaxRanges * sizeof(Range)));
    if (!s->maps || !s->exec) {
        delete s;
        return false;
    }
    s->argv_written[0] = s->argv_failed[0] = s->reporter.c_str();
    s->argv_written[1] = s->argv_failed[1] = s->dump_dir.c_str();
    s->argv_written[2] = s->argv_failed[2] = s->dump_id.c_str();
    s->argv_written[3] = "1";
    s->argv_failed[3] = "0";

    std::lock_guard<std::mutex> lock(g_arm_mutex);
    if (!g_armed) {
        // The alternate stack lets a stack overflow still be recorded (on
        // the thread that armed, the client's main thread).
        if (!g_alt_stack)
            g_alt_stack = std::malloc(kAltStackSize);
        if (g_alt_stack) {
            stack_t ss = {};
            ss.ss_sp = g_alt_stack;
            ss.ss_size = kAltStackSize;
            ::sigaltstack(&ss, nullptr);
        }
        struct sigaction action = {};
        action.sa_sigaction = on_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigfillset(&action.sa_mask);
        for (size_t i = 0; i < kSignalCount; ++i)
            ::sigaction(kSignals[i], &action, &g_previous[i]);
        g_previous_terminate = std::set_terminate(on_terminate);
        g_armed = true;
    }
    State* old = g_state.exchange(s);
    // A crash being handled may still read the old setup; the process ends
    // with it anyway, so it is only freed while no crash is in progress.
    if (old && g_handling_tid.load() == 0)
        delete old;
    return true;
}

void disarm()
{
    std::lock_guard<std::mutex> lock(g_arm_mutex);
    if (!g_armed)
        return;
    for (size_t i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    std::set_terminate(g_previous_terminate);
    g_armed = false;
    State* old = g_state.exchange(nullptr);
    if (old && g_handling_tid.load() == 0)
        delete old;
}

} // namespace platform::crash
