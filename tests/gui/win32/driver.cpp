#include "driver.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace obr::guitest {
namespace {

struct Search {
  std::wstring title;
  HWND found;
};

BOOL CALLBACK MatchDialog(HWND w, LPARAM param) {
  auto* s = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != GetCurrentProcessId() || !IsWindowVisible(w)) return TRUE;
  wchar_t cls[32] = {};
  GetClassNameW(w, cls, 32);
  if (std::wstring(cls) != L"#32770") return TRUE;
  if (!s->title.empty() && Text(w) != s->title) return TRUE;
  s->found = w;
  return FALSE;
}

void Send(std::vector<INPUT>& in) {
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
  in.clear();
  Sleep(30);
}

INPUT Key(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return in;
}

}  // namespace

HWND WaitDialog(const std::wstring& title, DWORD ms) {
  for (DWORD waited = 0; waited <= ms; waited += 50) {
    Search s{title, nullptr};
    EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&s));
    if (s.found) {
      Sleep(150);  // let it finish opening
      return s.found;
    }
    Sleep(50);
  }
  return nullptr;
}

bool WaitGone(HWND dialog, DWORD ms) {
  for (DWORD waited = 0; waited <= ms; waited += 50) {
    if (!IsWindow(dialog) || !IsWindowVisible(dialog)) return true;
    Sleep(50);
  }
  return false;
}

std::wstring Text(HWND window) {
  wchar_t buf[512] = {};
  GetWindowTextW(window, buf, 512);
  return buf;
}

std::wstring ItemText(HWND dialog, int id) {
  wchar_t buf[512] = {};
  GetDlgItemTextW(dialog, id, buf, 512);
  return buf;
}

std::u16string U16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }
std::wstring W(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

void Type(const std::string& text) {
  std::vector<INPUT> in;
  for (char c : text) {
    if (c == '\t') {
      in.push_back(Key(VK_TAB, false));
      in.push_back(Key(VK_TAB, true));
      Send(in);
      continue;
    }
    const SHORT scan = VkKeyScanW(static_cast<wchar_t>(c));
    const WORD vk = LOBYTE(scan);
    const bool shift = (HIBYTE(scan) & 1) != 0;
    if (shift) in.push_back(Key(VK_SHIFT, false));
    in.push_back(Key(vk, false));
    in.push_back(Key(vk, true));
    if (shift) in.push_back(Key(VK_SHIFT, true));
    Send(in);
  }
}

void Press(WORD vk) {
  std::vector<INPUT> in{Key(vk, false), Key(vk, true)};
  Send(in);
}

bool CapsLockOn() { return (GetKeyState(VK_CAPITAL) & 1) != 0; }

void Click(POINT p) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  INPUT in[3] = {};
  for (INPUT& i : in) {
    i.type = INPUT_MOUSE;
    i.mi.dx = static_cast<LONG>((p.x * 65535 + w / 2) / (w - 1));
    i.mi.dy = static_cast<LONG>((p.y * 65535 + h / 2) / (h - 1));
  }
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
  in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &in[0], sizeof(INPUT));
  Sleep(40);
  SendInput(2, &in[1], sizeof(INPUT));
  Sleep(80);
}

void PressButton(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

std::string ShotDir() {
  char buf[1024] = {};
  const DWORD n = GetEnvironmentVariableA("OBR_GUI_SHOTS", buf, sizeof buf);
  return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

std::string Host(const std::string& command) {
  // Under Wine a Unix program starts from its absolute path; its exit is seen through the file
  // it leaves, which it renames into place once complete.
  const std::string dir = ShotDir();
  if (dir.empty()) return {};
  static int serial = 0;
  const std::string out = dir + "/host-" + std::to_string(GetCurrentProcessId()) + "-" +
                          std::to_string(++serial);
  std::string line = "/bin/sh -c \"(" + command + ") > " + out + ".tmp 2>&1; mv " + out +
                     ".tmp " + out + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    return {};
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  const std::string winPath = "Z:" + out;
  for (int i = 0; i < 400; ++i) {
    std::ifstream f(winPath, std::ios::binary);
    if (f) {
      std::stringstream ss;
      ss << f.rdbuf();
      f.close();
      DeleteFileA(winPath.c_str());
      return ss.str();
    }
    Sleep(50);
  }
  return {};
}

std::string Screenshot(HWND window, const std::string& name) {
  if (ShotDir().empty()) return {};
  RECT rc{};
  GetWindowRect(window, &rc);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  Sleep(300);
  char geometry[64];
  std::snprintf(geometry, sizeof geometry, "%ldx%ld+%ld+%ld", rc.right - rc.left,
                rc.bottom - rc.top, rc.left, rc.top);
  const std::string png = ShotDir() + "/" + name + ".png";
  std::string sig = Host("/usr/bin/import -window root -crop " + std::string(geometry) +
                         " +repage " + png + " && /usr/bin/identify -format '%#' " + png);
  while (!sig.empty() && (sig.back() == '\n' || sig.back() == '\r')) sig.pop_back();
  return sig.size() == 64 ? sig : std::string();
}

bool ShotHasDetail(const std::string& name) {
  const std::string colours =
      Host("/usr/bin/identify -format '%k' " + ShotDir() + "/" + name + ".png");
  return std::atoi(colours.c_str()) > 1;
}

}  // namespace obr::guitest
