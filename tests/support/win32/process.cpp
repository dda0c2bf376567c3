// Child processes on Windows: CreateProcessW with three pipes; two threads drain the output so a
// chatty child never blocks on a full pipe.
#include "support/process.h"

#include <windows.h>

#include <mutex>
#include <thread>

#include "support/temp_dir.h"

namespace obr::test {
namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string w = Utf16(utf8);
  return std::wstring(w.begin(), w.end());
}

// One argument quoted the way the C runtime splits a command line.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring q = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"') q.append(slashes * 2 + 1, L'\\');
    else q.append(slashes, L'\\');
    slashes = 0;
    q += c;
  }
  q.append(slashes * 2, L'\\');
  q += L'"';
  return q;
}

bool SameName(const std::wstring& entry, const std::wstring& name) {
  if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
  return CompareStringOrdinal(entry.c_str(), static_cast<int>(name.size()), name.c_str(),
                              static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

std::wstring EnvironmentBlock(const EnvList& env) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : env) {
    const std::wstring wname = Wide(name);
    std::vector<std::wstring> kept;
    for (const std::wstring& e : entries)
      if (!SameName(e, wname)) kept.push_back(e);
    if (!value.empty()) kept.push_back(wname + L"=" + Wide(value));
    entries.swap(kept);
  }
  std::wstring block;
  for (const std::wstring& e : entries) {
    block += e;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

void Drain(HANDLE h, std::string* into, std::mutex* lock) {
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) {
    std::lock_guard<std::mutex> hold(*lock);
    into->append(buf, n);
  }
}

}  // namespace

struct Process::Impl {
  PROCESS_INFORMATION pi{};
  HANDLE out = nullptr, err = nullptr;
  std::thread outReader, errReader, inWriter;
  ProcessResult result;
  std::mutex lock;  // the output strings, filled by the reader threads
  std::string input;
};

Process::Process() : impl_(std::make_unique<Impl>()) {}

Process::~Process() {
  Impl& p = *impl_;
  if (p.pi.hProcess != nullptr) {
    TerminateProcess(p.pi.hProcess, 1);
    WaitForSingleObject(p.pi.hProcess, INFINITE);
  }
  for (std::thread* t : {&p.outReader, &p.errReader, &p.inWriter})
    if (t->joinable()) t->join();
  for (HANDLE h : {p.out, p.err, p.pi.hProcess, p.pi.hThread})
    if (h != nullptr) CloseHandle(h);
}

bool Process::Start(const std::vector<std::string>& argv, const EnvList& env,
                    const std::string& input) {
  if (argv.empty()) return false;
  Impl& p = *impl_;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&inRead, &inWrite, &sa, 0)) return false;
  if (!CreatePipe(&outRead, &outWrite, &sa, 0)) return false;
  if (!CreatePipe(&errRead, &errWrite, &sa, 0)) return false;
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inRead;
  si.hStdOutput = outWrite;
  si.hStdError = errWrite;
  std::wstring cmd;
  for (const std::string& a : argv) {
    if (!cmd.empty()) cmd += L' ';
    cmd += Quote(Wide(a));
  }
  // Detached from the console: the program cannot stop to ask the user anything.
  std::wstring block = EnvironmentBlock(env);
  const std::wstring program = Wide(argv[0]);
  const BOOL ok = CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, TRUE,
                                 CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS, block.data(), nullptr, &si, &p.pi);
  CloseHandle(inRead);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (!ok) {
    CloseHandle(inWrite);
    CloseHandle(outRead);
    CloseHandle(errRead);
    p.pi = {};
    return false;
  }
  p.out = outRead;
  p.err = errRead;
  p.input = input;
  p.outReader = std::thread(Drain, outRead, &p.result.out, &p.lock);
  p.errReader = std::thread(Drain, errRead, &p.result.err, &p.lock);
  p.inWriter = std::thread([inWrite, &p] {
    DWORD n = 0;
    std::size_t done = 0;
    while (done < p.input.size() &&
           WriteFile(inWrite, p.input.data() + done, static_cast<DWORD>(p.input.size() - done), &n,
                     nullptr) && n > 0)
      done += n;
    CloseHandle(inWrite);
  });
  return true;
}

bool Process::WaitForOutput(const std::string& needle, u32 timeoutMs) {
  Impl& p = *impl_;
  const DWORD started = GetTickCount();
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(p.lock);
      if (p.result.out.find(needle) != std::string::npos ||
          p.result.err.find(needle) != std::string::npos)
        return true;
    }
    if (p.pi.hProcess == nullptr || GetTickCount() - started >= timeoutMs) return false;
    if (WaitForSingleObject(p.pi.hProcess, 20) == WAIT_OBJECT_0) {
      // Ended: the readers finish with what is left in the pipes.
      for (std::thread* t : {&p.outReader, &p.errReader})
        if (t->joinable()) t->join();
      std::lock_guard<std::mutex> hold(p.lock);
      return p.result.out.find(needle) != std::string::npos ||
             p.result.err.find(needle) != std::string::npos;
    }
  }
}

ProcessResult Process::Wait(u32 timeoutMs) {
  Impl& p = *impl_;
  if (p.pi.hProcess == nullptr) return {};
  if (WaitForSingleObject(p.pi.hProcess, timeoutMs) != WAIT_OBJECT_0) {
    p.result.timedOut = true;
    TerminateProcess(p.pi.hProcess, 1);
    WaitForSingleObject(p.pi.hProcess, INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(p.pi.hProcess, &code);
  for (std::thread* t : {&p.outReader, &p.errReader, &p.inWriter})
    if (t->joinable()) t->join();
  CloseHandle(p.pi.hProcess);
  CloseHandle(p.pi.hThread);
  p.pi = {};
  ProcessResult r = std::move(p.result);
  r.status = r.timedOut ? -1 : static_cast<int>(code);
  return r;
}

// A console control event would reach every process of the console, the test itself included.
bool Process::Interrupt() { return false; }

void Process::Kill() {
  Impl& p = *impl_;
  if (p.pi.hProcess == nullptr) return;
  TerminateProcess(p.pi.hProcess, 1);
  WaitForSingleObject(p.pi.hProcess, INFINITE);
  for (std::thread* t : {&p.outReader, &p.errReader, &p.inWriter})
    if (t->joinable()) t->join();
  CloseHandle(p.pi.hProcess);
  CloseHandle(p.pi.hThread);
  p.pi = {};
}

bool Process::Running() const { return impl_->pi.hProcess != nullptr; }

std::string SelfPath() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  return Utf8(std::u16string(self, self + n));
}

}  // namespace obr::test
