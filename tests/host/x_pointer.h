#pragma once

#include <dlfcn.h>

// The pointer moved and clicked as a person does, through the X server's test
// extension (libXtst, opened at run time so that the tests link nothing of X).
namespace x_pointer {

// Moves the pointer to (x, y) of the screen and, with `button` (1 left, 3
// right), presses and releases it there. False when X or its test extension is
// not there.
inline bool pointAt(int x, int y, unsigned button = 0) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW);
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  if (x11 == nullptr || xtst == nullptr) return false;
  auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
  auto flush = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFlush"));
  auto close = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
  auto motion =
      reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(dlsym(xtst, "XTestFakeMotionEvent"));
  auto press =
      reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtst, "XTestFakeButtonEvent"));
  void* display = open != nullptr ? open(nullptr) : nullptr;
  if (display == nullptr || motion == nullptr || press == nullptr) return false;
  motion(display, -1, x, y, 0);
  if (button != 0) {
    press(display, button, 1, 0);
    press(display, button, 0, 0);
  }
  flush(display);
  close(display);
  return true;
}

}  // namespace x_pointer
