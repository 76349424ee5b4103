#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The test's X display seen from outside every application on it, as a user
// sees it: the top-level windows by title, keys pressed with xdotool where the
// focus is, and the whole screen saved as a PNG. No window manager runs on the
// test's display, so a top-level window is a child of the root.
namespace x_screen {

using namespace std::chrono_literals;

class ScreenView {
 public:
  struct TopLevel {
    Window id = 0;
    std::string title;
  };

  ScreenView() : display_(XOpenDisplay(nullptr)) {}
  ~ScreenView() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  ScreenView(const ScreenView&) = delete;
  ScreenView& operator=(const ScreenView&) = delete;

  bool open() const { return display_ != nullptr; }

  // The mapped top-level windows that have a title.
  std::vector<TopLevel> windows() const {
    std::vector<TopLevel> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) return found;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
        continue;
      char* title = nullptr;
      if (XFetchName(display_, children[i], &title) != 0 && title != nullptr) {
        found.push_back({children[i], title});
        XFree(title);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // The first mapped window whose title contains `part`, waiting up to
  // `allowed` for it; 0 when none comes.
  Window waitForWindow(const std::string& part, std::chrono::milliseconds allowed = 30s) const {
    const auto deadline = std::chrono::steady_clock::now() + allowed;
    for (;;) {
      for (const auto& window : windows()) {
        if (window.title.find(part) != std::string::npos) return window.id;
      }
      if (std::chrono::steady_clock::now() >= deadline) return 0;
      std::this_thread::sleep_for(50ms);
    }
  }
  // Whether no mapped window's title contains `part` by the end of `allowed`.
  bool waitGone(const std::string& part, std::chrono::milliseconds allowed = 10s) const {
    const auto deadline = std::chrono::steady_clock::now() + allowed;
    while (waitForWindow(part, 0ms) != 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // Every mapped window's title, for a failure's message.
  std::string titles() const {
    std::string text;
    for (const auto& window : windows()) text += "  \"" + window.title + "\"\n";
    return text.empty() ? "  (none)\n" : text;
  }

  Window transientFor(Window window) const {
    Window parent = 0;
    XGetTransientForHint(display_, window, &parent);
    return parent;
  }

  // Focuses `window` and presses `key` (an X key name) there, as a user would
  // after clicking it; false when xdotool failed.
  static bool press(Window window, const std::string& key) {
    if (!xdotool("windowfocus --sync " + std::to_string(window))) return false;
    return xdotool("key " + key);
  }

  // The whole screen as `name` in the build folder's `folder`.
  void save(const std::string& folder, const std::string& name) const {
    const auto into = std::filesystem::path(ZARNOK_BUILD_DIR) / folder;
    std::filesystem::create_directories(into);
    XWindowAttributes root;
    XGetWindowAttributes(display_, DefaultRootWindow(display_), &root);
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), 0, 0, root.width, root.height, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, root.width, root.height);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < root.height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(pixels + y * stride);
      for (int x = 0; x < root.width; ++x) row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xffffff;
    }
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, (into / name).c_str());
    cairo_surface_destroy(surface);
    XDestroyImage(image);
  }

 private:
  static bool xdotool(const std::string& arguments) {
    return std::system(("timeout 10 xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
  }

  Display* display_;
};

}  // namespace x_screen
