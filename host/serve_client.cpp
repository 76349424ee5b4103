#include "host/serve_client.h"

#include <gio/gio.h>

#include <system_error>
#include <utility>
#include <vector>

#include "host/serve_protocol.h"

// One extension process and its pipes. Shared with the pending read, which may
// finish after the client is gone: `client` is then null and the read stops.
struct ServeClient::Channel {
  ServeClient* client = nullptr;
  GSubprocess* process = nullptr;
  GDataInputStream* answers = nullptr;
  GCancellable* reading = g_cancellable_new();

  ~Channel() {
    g_clear_object(&answers);
    g_clear_object(&process);
    g_clear_object(&reading);
  }
};

ServeClient::ServeClient(std::filesystem::path executable, std::filesystem::path outputDirectory)
    : executable_(std::move(executable)), outputDirectory_(std::move(outputDirectory)) {}

ServeClient::~ServeClient() {
  if (failingSource_ != 0) g_source_remove(failingSource_);
  if (!channel_) return;
  channel_->client = nullptr;
  g_cancellable_cancel(channel_->reading);
  // End of input lets the extension answer what it has and leave on its own.
  g_output_stream_close(g_subprocess_get_stdin_pipe(channel_->process), nullptr, nullptr);
}

void ServeClient::start(bool reportFailure) {
  const std::string path = executable_.string();
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE), &error,
      path.c_str(), "serve", nullptr);
  if (process == nullptr) {
    if (reportFailure)
      g_printerr("Zarnok: cannot start the extension %s: %s\n", path.c_str(), error->message);
    g_error_free(error);
    return;
  }
  auto channel = std::make_shared<Channel>();
  channel->client = this;
  channel->process = process;
  channel->answers = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process));
  // A reply of the size of a whole page can take a while; lines stay short.
  g_data_input_stream_set_newline_type(channel->answers, G_DATA_STREAM_NEWLINE_TYPE_LF);
  channel_ = channel;
  readNext(channel);
}

void ServeClient::readNext(std::shared_ptr<Channel> channel) {
  auto* holder = new std::shared_ptr<Channel>(std::move(channel));
  g_data_input_stream_read_line_async(
      (*holder)->answers, G_PRIORITY_DEFAULT, (*holder)->reading,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Channel>> held(static_cast<std::shared_ptr<Channel>*>(data));
        GError* error = nullptr;
        char* line =
            g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, nullptr, &error);
        const auto& channel = *held;
        if (channel->client == nullptr) {
          g_free(line);
          g_clear_error(&error);
          return;
        }
        g_clear_error(&error);
        if (line == nullptr) {
          channel->client->ended(channel);
          return;
        }
        channel->client->received(channel, line);
        if (channel->client != nullptr && channel->client->channel_ == channel) readNext(channel);
      },
      holder);
}

void ServeClient::received(const std::shared_ptr<Channel>& channel, char* line) {
  const auto answer = ServeProtocol::parseAnswer(line);
  g_free(line);
  if (!answer) return;
  auto found = waiting_.find(answer->id);
  // The reply is where this client asked for it; the path in the answer is not
  // trusted with a file to read and remove.
  const std::filesystem::path output = outputDirectory_ / (answer->id + ".mhtml");
  if (found == waiting_.end()) {
    // Cancelled meanwhile: a reply that still came is nobody's.
    if (answer->status == ServeProtocol::Answer::Status::reply && answer->id.find('/') == std::string::npos) {
      std::error_code ignored;
      std::filesystem::remove(output, ignored);
    }
    return;
  }
  Callback done = std::move(found->second);
  waiting_.erase(found);
  Outcome outcome;
  switch (answer->status) {
    case ServeProtocol::Answer::Status::reply:
      outcome.kind = Outcome::Kind::reply;
      outcome.output = output;
      break;
    case ServeProtocol::Answer::Status::failed:
      outcome.kind = Outcome::Kind::failed;
      outcome.code = answer->code;
      break;
    case ServeProtocol::Answer::Status::cancelled:
      // Only a request we cancelled is answered so, and that one is forgotten.
      return;
  }
  done(std::move(outcome));
}

void ServeClient::ended(const std::shared_ptr<Channel>& channel) {
  if (channel_ == channel) channel_.reset();
  g_subprocess_force_exit(channel->process);
  channel->client = nullptr;
  // Callbacks may send new requests, which start a new extension: hand the old
  // waiting list over first.
  auto orphaned = std::exchange(waiting_, {});
  for (auto& [id, done] : orphaned) {
    std::error_code ignored;
    std::filesystem::remove(outputDirectory_ / (id + ".mhtml"), ignored);
    done(Outcome{});
  }
}

bool ServeClient::send(const std::string& line) {
  if (!channel_) return false;
  GOutputStream* input = g_subprocess_get_stdin_pipe(channel_->process);
  gsize written = 0;
  // Lines are a few hundred bytes and the extension reads its input all the
  // time, so a blocking write never waits long.
  const bool sent = g_output_stream_write_all(input, line.data(), line.size(), &written, nullptr, nullptr) &&
                    g_output_stream_flush(input, nullptr, nullptr);
  return sent;
}

void ServeClient::abandon() {
  auto dead = std::exchange(channel_, nullptr);
  dead->client = nullptr;
  g_cancellable_cancel(dead->reading);
  g_subprocess_force_exit(dead->process);
  for (const auto& [id, done] : waiting_) failSoon(id, false);
}

void ServeClient::failSoon(const std::string& id, bool unsent) {
  failing_.emplace_back(id, unsent);
  if (failingSource_ != 0) return;
  failingSource_ = g_idle_add_once(
      [](gpointer data) {
        auto* client = static_cast<ServeClient*>(data);
        client->failingSource_ = 0;
        for (const auto& [id, unsent] : std::exchange(client->failing_, {})) {
          auto found = client->waiting_.find(id);
          if (found == client->waiting_.end()) continue;  // cancelled meanwhile
          Callback callback = std::move(found->second);
          client->waiting_.erase(found);
          std::error_code ignored;
          std::filesystem::remove(client->outputDirectory_ / (id + ".mhtml"), ignored);
          Outcome outcome;
          if (unsent && !client->channel_) outcome.kind = Outcome::Kind::notStarted;
          callback(outcome);
        }
      },
      this);
}

std::string ServeClient::request(const std::filesystem::path& note, Callback done, bool ahead) {
  const std::string id = "r" + std::to_string(nextId_++);
  const std::string line =
      ServeProtocol::requestLine(id, note.string(), (outputDirectory_ / (id + ".mhtml")).string(), ahead);
  if (!channel_) start();
  if (!send(line)) {
    // The extension died since its last answer and the read has not told yet.
    // What waited on it fails from the main loop, not in this call: a callback
    // may ask again, and must neither reach its caller half way through a change
    // nor start an extension beside the one started here.
    if (channel_) abandon();
    start();
    if (!send(line)) {
      // No extension to ask: the request ends as if it had died, but never
      // before this call returns, as with every answer.
      waiting_.emplace(id, std::move(done));
      failSoon(id, true);
      return id;
    }
  }
  waiting_.emplace(id, std::move(done));
  return id;
}

void ServeClient::cancel(const std::string& id) {
  if (waiting_.erase(id) == 0) return;
  send(ServeProtocol::cancelLine(id));
}

int ServeClient::extensionPid() const {
  if (!channel_) return 0;
  const char* identifier = g_subprocess_get_identifier(channel_->process);
  return identifier == nullptr ? 0 : std::atoi(identifier);
}
