#include "host/test_hook.h"

#include <gio/gunixinputstream.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/json_text.h"

bool TestHook::enabled() {
  const char* value = std::getenv(environmentVariable);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

TestHook::TestHook(std::function<void(const std::string&)> command, std::function<void()> ended)
    : command_(std::move(command)), ended_(std::move(ended)) {
  GInputStream* in = g_unix_input_stream_new(STDIN_FILENO, FALSE);
  input_ = g_data_input_stream_new(in);
  g_object_unref(in);
  readNext();
}

TestHook::~TestHook() {
  g_cancellable_cancel(reading_);
  g_clear_object(&reading_);
  g_clear_object(&input_);
}

void TestHook::emit(const nlohmann::json& json) {
  const std::string event = jsonText(json);
  std::fwrite(event.data(), 1, event.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void TestHook::readNext() {
  g_data_input_stream_read_line_async(
      input_, G_PRIORITY_DEFAULT, reading_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        char* line =
            g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, nullptr, &error);
        if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(error);
          return;  // the hook is gone
        }
        g_clear_error(&error);
        auto* hook = static_cast<TestHook*>(data);
        if (line == nullptr) {
          hook->ended_();
          return;
        }
        std::string text = line;
        g_free(line);
        hook->readNext();
        hook->command_(text);
      },
      this);
}
