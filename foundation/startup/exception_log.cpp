#include "foundation/startup/exception_log.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/thread.h"

namespace qx {

namespace {

constexpr int kMaxFrames = 100;
constexpr size_t kMaxInfoText = 299;

// The exception log's lists. Filters are copied out before they run, so a filter may register.
struct TLogLists {
  std::mutex mutex;
  std::vector<const std::type_info*> ignored;
  std::vector<TExceptionFilter> filters;
};

TLogLists& Lists() {
  static TLogLists* lists = new TLogLists;  // never destroyed: threads may throw during exit
  return *lists;
}

// Serialises the lines of two exceptions, and of two LogStack calls.
std::recursive_mutex& ExceptionsLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}
std::mutex& StackLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

std::atomic<bool> g_hooks_installed{false};
// Set while this thread logs: whatever it throws meanwhile is not logged again. Other threads keep
// logging (they wait for the lock).
thread_local bool t_in_log = false;

class TInLogScope {
public:
  TInLogScope() : saved_(t_in_log) { t_in_log = true; }
  ~TInLogScope() { t_in_log = saved_; }

private:
  bool saved_;
};

// The program's own code: the main module, and modules loaded from the program's folder.
struct TModules {
  const void* main_base = nullptr;
  std::string main_name;
  std::string exe_dir;
};

const TModules& Modules() {
  static const TModules modules = [] {
    TModules m;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&AddressInfoText), &info) != 0) m.main_base = info.dli_fbase;
    try {
      m.exe_dir = ExeDir();
    } catch (const std::exception&) {
    }
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n > 0) m.main_name = ExtractFileName(std::string_view(buf, static_cast<size_t>(n)));
    return m;
  }();
  return modules;
}

bool IsSystemAddress(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return false;
  const TModules& m = Modules();
  if (info.dli_fbase == m.main_base) return false;
  if (info.dli_fname == nullptr || m.exe_dir.empty()) return true;
  return std::strncmp(info.dli_fname, m.exe_dir.c_str(), m.exe_dir.size()) != 0;
}

// True when an object of type `derived` can be caught as `base`: the run-time's own catch test,
// asked without an object (the class test never needs one for non-virtual bases, and the run-time
// handles a missing object for virtual ones).
bool TypeDerives(const std::type_info& derived, const std::type_info& base) {
  if (derived == base) return true;
  void* object = nullptr;
  return base.__do_catch(&derived, &object, 1);
}

const void* Before(const void* address) {
  return address == nullptr ? nullptr : static_cast<const char*>(address) - 1;
}

void WriteExceptionLines(const std::exception& e, const void* address) {
  TSysLog::WriteTo("Debug", "-");
  TSysLog::WriteTo("Debug", Format("Exception at addr $%p (thread #%d) %s", address, CurrentThreadId(),
                                   AddressInfoText(Before(address))));
  TSysLog::WriteTo("Debug", std::string("\"") + e.what() + "\"");
  try {
    std::vector<void*> frames = CaptureStack(false, 0);
    // Start at the throw site when it is among the frames; the logging's own frames go.
    for (size_t i = 0; i < frames.size(); ++i) {
      if (frames[i] == address) {
        frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    for (void* frame : frames) TSysLog::WriteTo("Stack", AddressInfoText(Before(frame)));
  } catch (...) {
    // The stack lines are a best effort; the exception itself is logged already.
  }
}

// --- the run-time's throw routine ---

using TCxaThrow = void (*)(void*, std::type_info*, void (*)(void*));

TCxaThrow RealCxaThrow() {
  static std::atomic<TCxaThrow> real{nullptr};
  TCxaThrow f = real.load(std::memory_order_acquire);
  if (f == nullptr) {
    f = reinterpret_cast<TCxaThrow>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    if (f == nullptr) std::abort();  // no run-time to throw with
    real.store(f, std::memory_order_release);
  }
  return f;
}

// Resolved at start, so that a throw under memory pressure never has to look it up.
[[maybe_unused]] const bool g_real_throw_resolved = RealCxaThrow() != nullptr;

void OnThrow(void* object, std::type_info* type, const void* address) noexcept {
  try {
    void* adjusted = object;
    if (type == nullptr || !typeid(std::exception).__do_catch(type, &adjusted, 1)) return;
    LogException(*static_cast<const std::exception*>(adjusted), address);
  } catch (...) {
    // Runs inside the throw hook, which is noexcept: nothing may escape it.
  }
}

// --- crash handler: async-signal-safe from here on ---

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

struct TCrashState {
  std::atomic<bool> installed{false};
  std::atomic<bool> has_path{false};
  char log_path[4096] = {};
  long utc_offset = 0;  // seconds east of UTC when installed
  uintptr_t main_base = 0;  // the main program's load address (offsets count from it)
  uintptr_t main_lo = 0;    // and its mapped range
  uintptr_t main_end = 0;
  char main_name[256] = {};
  struct sigaction previous[sizeof(kCrashSignals) / sizeof(kCrashSignals[0])] {};
  bool own_altstack = false;
};

TCrashState g_crash;
std::atomic<bool> g_crashing{false};
alignas(16) char g_altstack[65536];

// A line assembled in a fixed buffer.
class TLineBuf {
public:
  void Str(const char* s) {
    while (*s != '\0' && len_ < sizeof(buf_) - 2) buf_[len_++] = *s++;
  }
  void Dec(unsigned long v, int width = 0) {
    char tmp[24];
    int n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n < width) tmp[n++] = '0';
    while (n > 0 && len_ < sizeof(buf_) - 2) buf_[len_++] = tmp[--n];
  }
  void Hex(uintptr_t v, int digits) {
    for (int i = digits - 1; i >= 0 && len_ < sizeof(buf_) - 2; --i)
      buf_[len_++] = "0123456789ABCDEF"[(v >> (i * 4)) & 0xF];
  }
  void End() { buf_[len_++] = '\n'; }
  void WriteTo(int fd) const {
    size_t done = 0;
    while (done < len_) {
      ssize_t n = ::write(fd, buf_ + done, len_ - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  void Clear() { len_ = 0; }

private:
  char buf_[512];
  size_t len_ = 0;
};

// The log file's line head: "yyyy-mm-dd hh:nn:ss.zzz [tid] channel: ".
void CrashHead(TLineBuf& line, const char* channel) {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  long long secs = static_cast<long long>(ts.tv_sec) + g_crash.utc_offset;
  long long days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  long long rem = secs - days * 86400;
  // Civil date from days since 1970-01-01.
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1;
  long long m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  line.Dec(static_cast<unsigned long>(y), 4);
  line.Str("-");
  line.Dec(static_cast<unsigned long>(m), 2);
  line.Str("-");
  line.Dec(static_cast<unsigned long>(d), 2);
  line.Str(" ");
  line.Dec(static_cast<unsigned long>(rem / 3600), 2);
  line.Str(":");
  line.Dec(static_cast<unsigned long>(rem / 60 % 60), 2);
  line.Str(":");
  line.Dec(static_cast<unsigned long>(rem % 60), 2);
  line.Str(".");
  line.Dec(static_cast<unsigned long>(ts.tv_nsec / 1000000), 3);
  line.Str(" [");
  line.Dec(static_cast<unsigned long>(::gettid()));
  line.Str("] ");
  line.Str(channel);
  line.Str(": ");
}

// The program's own addresses as module + offset (what a symbolizer needs later), others raw.
void CrashAddress(TLineBuf& line, uintptr_t address) {
  if (address >= g_crash.main_lo && address < g_crash.main_end) {
    line.Str(g_crash.main_name);
    line.Str("+0x");
    line.Hex(address - g_crash.main_base, 8);
  } else {
    line.Str("$");
    line.Hex(address, 16);
  }
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal";
  }
}

void CrashHandler(int sig, siginfo_t* info, void* context) {
  if (g_crashing.exchange(true)) {
    for (;;) ::pause();  // another thread is writing its crash; the process ends with it
  }
  int saved_errno = errno;
  int log_fd = -1;
  if (g_crash.has_path.load()) log_fd = ::open(g_crash.log_path, O_WRONLY | O_APPEND | O_CLOEXEC);

  uintptr_t pc = 0;
#if defined(__x86_64__)
  if (context != nullptr) pc = static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
  (void)context;
#endif
  auto emit = [&](const char* channel, auto&& body) {
    TLineBuf line;
    CrashHead(line, channel);
    body(line);
    line.End();
    if (log_fd >= 0) line.WriteTo(log_fd);
    line.WriteTo(STDERR_FILENO);
  };
  emit("Debug", [](TLineBuf& l) { l.Str("-"); });
  emit("Debug", [&](TLineBuf& l) {
    l.Str("Exception at addr $");
    l.Hex(pc, 16);
    l.Str(" (thread #");
    l.Dec(static_cast<unsigned long>(::gettid()));
    l.Str(") ");
    CrashAddress(l, pc);
  });
  emit("Debug", [&](TLineBuf& l) {
    l.Str("\"");
    l.Str(SignalName(sig));
    l.Str(" (signal ");
    l.Dec(static_cast<unsigned long>(sig));
    l.Str(") at address $");
    l.Hex(info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0, 16);
    l.Str("\"");
  });
  // backtrace was run once at installation, so here it only walks the unwind tables.
  void* frames[64];
  int n = ::backtrace(frames, 64);
  for (int i = 0; i < n; ++i) {
    emit("Stack", [&](TLineBuf& l) { CrashAddress(l, reinterpret_cast<uintptr_t>(frames[i])); });
  }
  if (log_fd >= 0) ::close(log_fd);

  // The default action ends the process: at once for a signal sent, on return for a fault.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
  errno = saved_errno;
}

int MainModuleCallback(dl_phdr_info* info, size_t, void*) {
  // The first entry is the main program.
  uintptr_t lo = UINTPTR_MAX, hi = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t start = static_cast<uintptr_t>(info->dlpi_addr + ph.p_vaddr);
    lo = std::min(lo, start);
    hi = std::max(hi, static_cast<uintptr_t>(start + ph.p_memsz));
  }
  if (hi > lo) {
    g_crash.main_base = static_cast<uintptr_t>(info->dlpi_addr);
    g_crash.main_lo = lo;
    g_crash.main_end = hi;
  }
  return 1;
}

}  // namespace

// --- lists and filters ---

void DebugIgnoreClass(const std::type_info& cls) {
  TLogLists& l = Lists();
  std::lock_guard<std::mutex> lock(l.mutex);
  for (const std::type_info* registered : l.ignored)
    if (TypeDerives(cls, *registered)) return;
  l.ignored.push_back(&cls);
}

int DebugIgnoredClassCount() {
  TLogLists& l = Lists();
  std::lock_guard<std::mutex> lock(l.mutex);
  return static_cast<int>(l.ignored.size());
}

void DebugAddFilter(TExceptionFilter filter) {
  TLogLists& l = Lists();
  std::lock_guard<std::mutex> lock(l.mutex);
  l.filters.push_back(std::move(filter));
}

bool ShouldLogException(const std::exception& e) {
  if (std::strcmp(e.what(), "External exception 406D1388") == 0) return false;
  std::vector<TExceptionFilter> filters;
  {
    TLogLists& l = Lists();
    std::lock_guard<std::mutex> lock(l.mutex);
    for (const std::type_info* registered : l.ignored)
      if (TypeDerives(typeid(e), *registered)) return false;
    filters = l.filters;
  }
  bool skip = false;
  for (const TExceptionFilter& filter : filters) filter(e, skip);
  return !skip;
}

void QuietFilter(const std::exception& e, bool& skip) { skip = IsQuietException(e); }

void LogException(const std::exception& e, const void* address) {
  TInLogScope in_log;
  try {
    std::lock_guard<std::recursive_mutex> lock(ExceptionsLock());
    if (!ShouldLogException(e)) return;
    WriteExceptionLines(e, address);
  } catch (...) {
    // Logging an error must never raise one of its own (it also runs inside the throw hook).
  }
}

// --- stacks ---

// Not inlined: frame 0 must be this function for the frames it leaves out to be the right ones.
__attribute__((noinline)) std::vector<void*> CaptureStack(bool all, int skip) {
  void* frames[kMaxFrames + 1];
  int n = ::backtrace(frames, kMaxFrames + 1);
  // Start at the caller's frame; frames before it are this function's (and, in sanitizer builds, an
  // interceptor's).
  int first = 1;
  for (int i = 0; i < n; ++i) {
    if (frames[i] == __builtin_return_address(0)) {
      first = i;
      break;
    }
  }
  std::vector<void*> result;
  for (int i = first; i < n; ++i) {
    if (!all && IsSystemAddress(frames[i])) continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    result.push_back(frames[i]);
  }
  return result;
}

std::string AddressInfoText(const void* address) {
  char text[kMaxInfoText + 1];
  Dl_info info{};
  if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fbase == nullptr) {
    std::snprintf(text, sizeof(text), "$%016zX", reinterpret_cast<uintptr_t>(address));
    return text;
  }
  const TModules& m = Modules();
  std::string module = info.dli_fbase == m.main_base ? m.main_name
                       : info.dli_fname != nullptr   ? ExtractFileName(info.dli_fname)
                                                     : std::string("?");
  uintptr_t offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase);
  std::string result = module;
  std::snprintf(text, sizeof(text), "+0x%zx", offset);
  result += text;
  if (info.dli_sname != nullptr && info.dli_saddr != nullptr) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    result += ' ';
    result += status == 0 && demangled != nullptr ? demangled : info.dli_sname;
    std::free(demangled);
    std::snprintf(text, sizeof(text), "+0x%zx",
                  reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_saddr));
    result += text;
  }
  if (result.size() > kMaxInfoText) {
    size_t cut = kMaxInfoText;
    while (cut > 0 && (static_cast<unsigned char>(result[cut]) & 0xC0) == 0x80) --cut;
    result.resize(cut);
  }
  return result;
}

void LogStack(std::string_view channel, std::string_view text) {
  TInLogScope in_log;
  std::string ch = channel.empty() ? std::string("Stack") : std::string(channel);
  std::lock_guard<std::mutex> lock(StackLock());
  if (!text.empty()) TSysLog::WriteTo(ch, text);
  for (void* frame : CaptureStack(false, 1)) TSysLog::WriteTo(ch, AddressInfoText(Before(frame)));
}

// --- hooks ---

void InstallExceptionHooks() {
  RealCxaThrow();  // resolved now, not inside the first throw
  g_hooks_installed.store(true, std::memory_order_release);
}

void RemoveExceptionHooks() { g_hooks_installed.store(false, std::memory_order_release); }

bool ExceptionHooksInstalled() { return g_hooks_installed.load(std::memory_order_acquire); }

// --- crash handler ---

void InstallCrashHandler() {
  if (g_crash.installed.load()) return;
  void* prime[2];
  ::backtrace(prime, 2);  // loads the unwinder now: the handler must not
  tm local{};
  time_t now = ::time(nullptr);
  if (::localtime_r(&now, &local) != nullptr) g_crash.utc_offset = local.tm_gmtoff;
  ::dl_iterate_phdr(MainModuleCallback, nullptr);
  const std::string& name = Modules().main_name;
  std::snprintf(g_crash.main_name, sizeof(g_crash.main_name), "%s", name.empty() ? "?" : name.c_str());

  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t ss{};
    ss.ss_sp = g_altstack;
    ss.ss_size = sizeof(g_altstack);
    g_crash.own_altstack = ::sigaltstack(&ss, nullptr) == 0;
  }
  struct sigaction sa {};
  sa.sa_sigaction = CrashHandler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < sizeof(kCrashSignals) / sizeof(kCrashSignals[0]); ++i)
    ::sigaction(kCrashSignals[i], &sa, &g_crash.previous[i]);
  g_crash.installed.store(true);
}

void RemoveCrashHandler() {
  if (!g_crash.installed.exchange(false)) return;
  for (size_t i = 0; i < sizeof(kCrashSignals) / sizeof(kCrashSignals[0]); ++i)
    ::sigaction(kCrashSignals[i], &g_crash.previous[i], nullptr);
  if (g_crash.own_altstack) {
    stack_t ss{};
    ss.ss_flags = SS_DISABLE;
    ::sigaltstack(&ss, nullptr);
    g_crash.own_altstack = false;
  }
  g_crash.has_path.store(false);
}

void SetCrashLogFile(const std::string& path) {
  g_crash.has_path.store(false);
  std::string normalized = NormalizePath(path);
  if (normalized.empty() || normalized.size() >= sizeof(g_crash.log_path)) return;
  std::memcpy(g_crash.log_path, normalized.c_str(), normalized.size() + 1);
  g_crash.has_path.store(true);
}

// --- units ---

void DebugSymbolsInitialize() {
  void* prime[2];
  ::backtrace(prime, 2);
  Modules();
}

void DebugExceptionsInitialize() {
  InstallExceptionHooks();
  InstallCrashHandler();
  DebugIgnoreClass<EAbort>();
}

void DebugExceptionsFinalize() {
  RemoveCrashHandler();
  RemoveExceptionHooks();
  TLogLists& l = Lists();
  std::lock_guard<std::mutex> lock(l.mutex);
  l.ignored.clear();
  l.filters.clear();
}

}  // namespace qx

// Every throw passes here before the run-time's own routine (found next in the lookup order) takes
// over; while the hooks are installed it is logged first. The object stays untouched.
namespace __cxxabiv1 {
extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destructor)(void*)) {
  if (qx::g_hooks_installed.load(std::memory_order_acquire) && !qx::t_in_log)
    qx::OnThrow(object, type, __builtin_return_address(0));
  qx::RealCxaThrow()(object, type, destructor);
  __builtin_unreachable();
}
}  // namespace __cxxabiv1
