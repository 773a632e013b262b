#pragma once
// Helpers of the Win32 dialog tests: paths under Wine, finding windows and
// controls, driving them with window messages from another thread, layout
// checks and screenshots written as PNG files.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testlib/TextFiles.h"
#include "tests/wine/WinePaths.h"

namespace uiwine {

using testlib::ReadText;
using winetest::BuildFile;
using winetest::DosPath;

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string WindowText(HWND hwnd) {
  char buffer[1024] = {0};
  // WM_GETTEXT works across threads, GetWindowText would not for controls.
  SendMessageA(hwnd, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

inline std::string ClassOf(HWND hwnd) {
  char buffer[256] = {0};
  GetClassNameA(hwnd, buffer, sizeof buffer);
  return buffer;
}

// The control name a form window carries in its "RavelinName" property.
inline std::string ControlName(HWND hwnd) {
  const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(GetPropA(hwnd, "RavelinName")));
  if (!atom) return std::string();
  char buffer[256] = {0};
  GlobalGetAtomNameA(atom, buffer, sizeof buffer);
  return buffer;
}

inline BOOL CALLBACK CollectControl(HWND hwnd, LPARAM param) {
  const std::string name = ControlName(hwnd);
  if (!name.empty()) (*reinterpret_cast<std::map<std::string, HWND>*>(param))[name] = hwnd;
  return TRUE;
}

// Every named control below a window, by name.
inline std::map<std::string, HWND> Controls(HWND root) {
  std::map<std::string, HWND> found;
  EnumChildWindows(root, CollectControl, reinterpret_cast<LPARAM>(&found));
  return found;
}

struct TitleSearch {
  std::string title;
  HWND found;
};

inline BOOL CALLBACK MatchTitle(HWND hwnd, LPARAM param) {
  auto* s = reinterpret_cast<TitleSearch*>(param);
  if (IsWindowVisible(hwnd) && WindowText(hwnd) == s->title) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

// A visible top-level window of the thread with that title, waiting up to
// timeoutMs for it to appear.
inline HWND WaitForWindow(DWORD thread, const std::string& title, int timeoutMs = 20000) {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    TitleSearch search{title, nullptr};
    EnumThreadWindows(thread, MatchTitle, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    Sleep(20);
  }
  return nullptr;
}

// Waits until the window's thread has handled everything sent before.
inline void Sync(HWND hwnd) { SendMessageA(hwnd, WM_NULL, 0, 0); }

// A message box of the thread: its title, its text, and a press of a button.
struct MessageBoxSeen {
  HWND window = nullptr;
  std::string title;
  std::string text;
};

// Message boxes are dialogs with a static of id 0xFFFF holding the text.
inline BOOL CALLBACK MatchMessageBox(HWND hwnd, LPARAM param) {
  if (!IsWindowVisible(hwnd) || ClassOf(hwnd) != "#32770" || !GetDlgItem(hwnd, 0xFFFF)) return TRUE;
  reinterpret_cast<MessageBoxSeen*>(param)->window = hwnd;
  return FALSE;
}

inline MessageBoxSeen WaitForMessageBox(DWORD thread, int timeoutMs = 20000) {
  MessageBoxSeen seen;
  for (int waited = 0; waited <= timeoutMs && !seen.window; waited += 20) {
    EnumThreadWindows(thread, MatchMessageBox, reinterpret_cast<LPARAM>(&seen));
    if (!seen.window) Sleep(20);
  }
  if (seen.window) {
    seen.title = WindowText(seen.window);
    seen.text = WindowText(GetDlgItem(seen.window, 0xFFFF));
  }
  return seen;
}

inline void Answer(const MessageBoxSeen& box, int button) {
  HWND b = GetDlgItem(box.window, button);
  if (b) PostMessageA(b, BM_CLICK, 0, 0);
  for (int waited = 0; waited < 10000 && IsWindow(box.window); waited += 20) Sleep(20);
}

// ---- Layout ---------------------------------------------------------------

inline RECT RectIn(HWND hwnd, HWND parent) {
  RECT r;
  GetWindowRect(hwnd, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The text of a control does not fit its window: a description, or empty.
inline std::string CutOff(HWND hwnd) {
  const std::string cls = ClassOf(hwnd);
  const std::string text = WindowText(hwnd);
  if (text.empty() || (cls != "Static" && cls != "Button")) return std::string();
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(hwnd, WM_GETFONT, 0, 0)));
  RECT client;
  GetClientRect(hwnd, &client);
  const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
  std::string problem;
  const bool box = cls == "Button" && ((style & 0x0F) == BS_AUTOCHECKBOX || (style & 0x0F) == BS_AUTORADIOBUTTON);
  const int room = client.right - (box ? 18 : (cls == "Button" ? 8 : 0));
  if (cls == "Static" && (style & SS_TYPEMASK) == SS_LEFT) {
    RECT need{0, 0, client.right, 0};
    DrawTextA(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    if (need.bottom > client.bottom) problem = "needs " + std::to_string(need.bottom) + " px of height";
  } else {
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    if (size.cx > room) problem = "needs " + std::to_string(size.cx) + " px, has " + std::to_string(room);
    if (size.cy > client.bottom) problem += " needs " + std::to_string(size.cy) + " px of height";
  }
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return problem;
}

// Problems of the visible controls below parent: siblings that overlap,
// children outside their parent, texts cut off.
inline void CheckLayout(HWND parent, std::vector<std::string>& problems) {
  std::vector<HWND> children;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (IsWindowVisible(c)) children.push_back(c);
  RECT client;
  GetClientRect(parent, &client);
  for (size_t i = 0; i < children.size(); ++i) {
    const std::string name = ControlName(children[i]).empty() ? ClassOf(children[i]) : ControlName(children[i]);
    const RECT a = RectIn(children[i], parent);
    if (a.left < client.left || a.top < client.top || a.right > client.right || a.bottom > client.bottom)
      problems.push_back(name + " lies outside " + ControlName(parent));
    const std::string cut = CutOff(children[i]);
    if (!cut.empty()) problems.push_back(name + " is cut off: " + cut);
    for (size_t k = i + 1; k < children.size(); ++k) {
      const RECT b = RectIn(children[k], parent);
      RECT both;
      // An up-down control sits at the edge of its field by design.
      const bool buddy = ClassOf(children[i]) == UPDOWN_CLASSA || ClassOf(children[k]) == UPDOWN_CLASSA;
      if (!buddy && IntersectRect(&both, &a, &b)) {
        const std::string other = ControlName(children[k]).empty() ? ClassOf(children[k]) : ControlName(children[k]);
        problems.push_back(name + " overlaps " + other);
      }
    }
    CheckLayout(children[i], problems);
  }
}

// ---- Screenshots ----------------------------------------------------------

inline uint32_t Crc32(const unsigned char* data, size_t size, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void Put32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

inline void Chunk(std::string& png, const char* type, const std::string& data) {
  Put32(png, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  Put32(png, Crc32(reinterpret_cast<const unsigned char*>(body.data()), body.size()));
}

// An RGB image as a PNG file; the pixel data is stored without compression
// (deflate "stored" blocks), which every reader accepts.
inline bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  std::string raw;
  raw.reserve(static_cast<size_t>(height) * (width * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(&rgb[static_cast<size_t>(y) * width * 3]), static_cast<size_t>(width) * 3);
  }
  std::string z = "\x78\x01";
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    z += static_cast<char>(at + n >= raw.size() ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, at, n);
    if (n == 0) break;
  }
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Put32(z, (b << 16) | a);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  Put32(header, static_cast<uint32_t>(width));
  Put32(header, static_cast<uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", std::string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << png;
  return static_cast<bool>(out);
}

// The window as it stands on the screen (it must be on top), as a PNG file.
inline bool Screenshot(HWND window, const std::string& path) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  Sync(window);
  Sleep(300);  // lets the display server show what was drawn
  RECT r;
  GetWindowRect(window, &r);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  GdiFlush();
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  const auto* px = static_cast<const uint8_t*>(bits);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    rgb[i * 3] = px[i * 4 + 2];
    rgb[i * 3 + 1] = px[i * 4 + 1];
    rgb[i * 3 + 2] = px[i * 4];
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return WritePng(path, width, height, rgb);
}

}  // namespace uiwine
