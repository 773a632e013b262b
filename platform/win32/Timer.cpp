// Each timer owns a message-only window on its creating thread and arms a
// system timer on it for the time that remains, so the thread's message loop
// delivers the events. A WM_TIMER that comes early by the timer clock (the
// system rounds, a test clock runs on its own) only re-arms.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/TimerState.h"

namespace platform::timer_detail {

namespace {

constexpr UINT_PTR kTimerId = 1;
// Sent from other threads: the window's thread arms or stops the system timer.
constexpr UINT kRearmMessage = WM_APP + 1;
constexpr const char* kClassName = "RavelinTimerWindow";

// Every timer window still alive, so that unloading the library leaves none
// whose window procedure would be gone.
// Plain globals defined before the guard, so they outlive it.
std::mutex g_windowsMutex;
std::set<HWND> g_windows;
std::set<HWND>& Windows() { return g_windows; }

struct UnloadGuard {
  UnloadGuard() = default;
  UnloadGuard(const UnloadGuard&) = delete;
  UnloadGuard& operator=(const UnloadGuard&) = delete;
  ~UnloadGuard() {
    std::set<HWND> windows;
    {
      std::lock_guard<std::mutex> guard(g_windowsMutex);
      windows.swap(Windows());
    }
    for (HWND window : windows) {
      // A window of another thread cannot be destroyed from here; it gets
      // the system's procedure, so its messages no longer reach this code.
      if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        KillTimer(window, 1);
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
      } else {
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcA));
      }
    }
  }
};

HWND WindowOf(const std::shared_ptr<Timer::State>& state) {
  std::lock_guard<std::mutex> guard(state->mutex);
  return static_cast<HWND>(state->native);
}

void Rearm(HWND window, const std::shared_ptr<Timer::State>& state) {
  int64_t remaining;
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    remaining = state->RemainingLocked(TimerClock());
  }
  if (remaining < 0) {
    KillTimer(window, kTimerId);
    return;
  }
  // The system takes 10 ms to about 24 days; a longer wait re-arms on the way.
  const int64_t delay = std::clamp<int64_t>(remaining, USER_TIMER_MINIMUM, 0x7FFFFFFF);
  SetTimer(window, kTimerId, static_cast<UINT>(delay), nullptr);
}

std::shared_ptr<Timer::State>* HolderOf(HWND window) {
  return reinterpret_cast<std::shared_ptr<Timer::State>*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

LRESULT CALLBACK TimerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    switch (message) {
      case WM_TIMER:
        if (wParam == kTimerId) {
          if (auto* holder = HolderOf(window)) {
            const std::shared_ptr<Timer::State> state = *holder;  // the event may destroy the timer
            KillTimer(window, kTimerId);
            if (!DeliverIfDue(state)) Rearm(window, state);
          }
          return 0;
        }
        break;
      case kRearmMessage:
        if (auto* holder = HolderOf(window)) Rearm(window, *holder);
        return 0;
      case WM_NCDESTROY: {
        {
          std::lock_guard<std::mutex> guard(g_windowsMutex);
          Windows().erase(window);
        }
        if (auto* holder = HolderOf(window)) {
          SetWindowLongPtrA(window, GWLP_USERDATA, 0);
          {
            std::lock_guard<std::mutex> guard((*holder)->mutex);
            (*holder)->native = nullptr;
          }
          delete holder;
        }
        break;
      }
      default: break;
    }
  } catch (...) {
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&TimerWindowProc), &module);
  return module;
}

void RegisterWindowClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSA cls = {};
    cls.lpfnWndProc = &TimerWindowProc;
    cls.hInstance = ThisModule();
    cls.lpszClassName = kClassName;
    RegisterClassA(&cls);
  });
}

UnloadGuard g_unloadGuard;

}  // namespace

void Attach(const std::shared_ptr<Timer::State>& state) {
  RegisterWindowClass();
  HWND window = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(), nullptr);
  // Without a window the events still come through DeliverDueTimers.
  if (!window) return;
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new std::shared_ptr<Timer::State>(state)));
  {
    std::lock_guard<std::mutex> guard(g_windowsMutex);
    Windows().insert(window);
  }
  std::lock_guard<std::mutex> guard(state->mutex);
  state->native = window;
}

void Update(const std::shared_ptr<Timer::State>& state) {
  HWND window = WindowOf(state);
  if (!window) return;
  if (state->owner == std::this_thread::get_id())
    Rearm(window, state);
  else
    PostMessageA(window, kRearmMessage, 0, 0);
}

void Detach(const std::shared_ptr<Timer::State>& state) {
  HWND window = WindowOf(state);
  if (!window) return;
  // A window can only be destroyed by its own thread; elsewhere it is asked
  // to close itself (the timer is dead already, so it delivers nothing).
  if (state->owner == std::this_thread::get_id())
    DestroyWindow(window);
  else
    PostMessageA(window, WM_CLOSE, 0, 0);
}

}  // namespace platform::timer_detail
