#pragma once

#include <glib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The previewer's side of `ZarnokQuickLook serve`: starts the extension as a child
// process on the first request, keeps it for later ones, and starts a new one on
// the request after it died. Answers are read asynchronously on the GLib main
// loop of the thread that made the client, and every function runs on that thread.
class ServeClient {
 public:
  struct Outcome {
    enum class Kind {
      reply,       // `output` holds the MHTML reply; the receiver removes it
      failed,      // the extension answered "failed" with `code`
      stopped,     // the extension process ended before answering
      notStarted,  // the extension could not be started (missing, not executable)
    };
    Kind kind = Kind::stopped;
    std::filesystem::path output;
    int code = -1;
  };
  using Callback = std::function<void(Outcome)>;

  // `executable` is the extension; its replies are written into `outputDirectory`,
  // which must exist and stay private to this user.
  ServeClient(std::filesystem::path executable, std::filesystem::path outputDirectory);
  // Closes the extension's input, which ends it once it has answered what runs;
  // no callback runs afterwards.
  ~ServeClient();
  ServeClient(const ServeClient&) = delete;
  ServeClient& operator=(const ServeClient&) = delete;

  // Starts the extension now unless it runs, so that its start overlaps whatever
  // the caller does before its first request. A failure is left for that
  // request to meet and report.
  void startEarly() {
    if (!channel_) start(false);
  }

  // Sends a request for `note` (an absolute path) and returns its id. `done` runs
  // once, later, on the main loop, unless the request is cancelled first.
  // `ahead`: asked for before the user did; the extension lets it yield to
  // every other request.
  std::string request(const std::filesystem::path& note, Callback done, bool ahead = false);

  // Sends the cancel line for a request still waiting for its answer and forgets
  // it: its callback never runs, and a reply that still comes is removed.
  void cancel(const std::string& id);

  // The process id of the running extension, or 0 when none runs.
  int extensionPid() const;
  // The extension's executable, as given.
  const std::filesystem::path& executable() const { return executable_; }

 private:
  struct Channel;
  void start(bool reportFailure = true);
  void received(const std::shared_ptr<Channel>& channel, char* line);
  void ended(const std::shared_ptr<Channel>& channel);
  bool send(const std::string& line);
  // Lets the running extension go without waiting for its end to be read: what
  // waited on it fails soon, from the main loop.
  void abandon();
  // Fails the request `id` from the main loop soon, never before the caller
  // returns: `unsent` when no extension took it (it fails as not started when
  // none runs by then), else as stopped.
  void failSoon(const std::string& id, bool unsent);
  static void readNext(std::shared_ptr<Channel> channel);

  const std::filesystem::path executable_;
  const std::filesystem::path outputDirectory_;
  std::shared_ptr<Channel> channel_;         // the running extension, or null
  std::map<std::string, Callback> waiting_;  // requests sent and not yet answered
  std::vector<std::pair<std::string, bool>> failing_;  // requests to fail soon, each with whether it was unsent
  guint failingSource_ = 0;                            // the idle source failing them, or 0
  unsigned long long nextId_ = 1;
};
