#include "host/neighbour_prefetch.h"

#include <system_error>
#include <utility>

#include "host/note_folder.h"
#include "host/serve_client.h"

NeighbourPrefetch::NeighbourPrefetch(ServeClient& serve, Read read, Report report,
                                     std::vector<std::filesystem::path> sharedFiles)
    : serve_(serve),
      read_(std::move(read)),
      report_(std::move(report)),
      sharedFiles_(std::move(sharedFiles)) {}

NeighbourPrefetch::~NeighbourPrefetch() {
  if (settle_ != 0) g_source_remove(settle_);
  cancelRunning();
}

std::filesystem::path NeighbourPrefetch::requestedFile(const std::filesystem::path& note) {
  std::error_code error;
  auto file = std::filesystem::is_symlink(note, error) ? std::filesystem::canonical(note, error) : note;
  return error ? note : file;
}

void NeighbourPrefetch::moved(const std::filesystem::path& note) {
  if (settle_ != 0) g_source_remove(std::exchange(settle_, 0));
  settledUnlisted_ = false;
  cancelRunning();
  listing_.follow(note.parent_path());
  auto folder = note.parent_path();
  if (folder != folder_) {
    folder_ = std::move(folder);
    ++folderVisit_;
    if (replies_.count() != 0) report_({{"event", "ready-dropped"}, {"count", replies_.count()}});
    replies_.clear();
  }
}

void NeighbourPrefetch::settled(const std::filesystem::path& note) {
  if (settle_ != 0) g_source_remove(settle_);
  settledNote_ = note;
  settle_ = g_timeout_add_once(
      settleDelay,
      [](gpointer self) {
        auto* prefetch = static_cast<NeighbourPrefetch*>(self);
        prefetch->settle_ = 0;
        if (!prefetch->listing_.listed()) {
          prefetch->settledUnlisted_ = true;
          return;
        }
        // The next note first: that is where a reader usually goes.
        prefetch->runAhead(prefetch->settledNote_, 1);
        prefetch->runAhead(prefetch->settledNote_, -1);
      },
      this);
}

void NeighbourPrefetch::whenListed(std::function<void()> step) {
  if (listing_.listed()) {
    step();
  } else {
    waitingStep_ = std::move(step);
  }
}

void NeighbourPrefetch::listed() {
  if (std::exchange(settledUnlisted_, false)) {
    runAhead(settledNote_, 1);
    runAhead(settledNote_, -1);
  }
  if (auto step = std::exchange(waitingStep_, {})) step();
}

std::shared_ptr<const MhtmlReply> NeighbourPrefetch::ready(const std::filesystem::path& note) {
  bool stale = false;
  auto reply = replies_.find(note, &stale);
  if (stale) report_({{"event", "ready-stale"}, {"note", note.string()}});
  return reply;
}

void NeighbourPrefetch::keep(const std::filesystem::path& note, std::shared_ptr<const MhtmlReply> reply,
                             ReplyStamp stamp) {
  if (note.parent_path() != folder_) return;
  replies_.keep(note, std::move(reply), std::move(stamp));
}

ReplyStamp NeighbourPrefetch::stamp(std::vector<std::filesystem::path> files) const {
  files.insert(files.end(), sharedFiles_.begin(), sharedFiles_.end());
  return ReplyStamp::of(files);
}

void NeighbourPrefetch::stepped(const std::filesystem::path& note, int step) { runAhead(note, step); }

void NeighbourPrefetch::runAhead(const std::filesystem::path& note, int step) {
  const auto neighbour = listing_.neighbour(note, step);
  if (!neighbour || *neighbour == note || running_.contains(*neighbour) || ready(*neighbour)) return;
  const auto file = requestedFile(*neighbour);
  // The note stamped before the extension reads it, as the user names it (a
  // symbolic link as itself and its target): a change after this makes the reply
  // stale, never a stale reply look current. Its images are known only from
  // the reply.
  auto stamped = stamp({*neighbour});
  const std::int64_t askedAt = ReplyStamp::now();
  auto id = std::make_shared<std::string>();
  *id = serve_.request(
      file,
      [this, id, note = *neighbour, stamped = std::move(stamped), askedAt,
       visit = folderVisit_](ServeClient::Outcome outcome) mutable {
        // The serve client never calls back for a cancelled request, and every
        // running one is cancelled before this object goes. The note counts as
        // running until its reply is parsed, so that it is not asked for twice.
        if (outcome.kind != ServeClient::Outcome::Kind::reply) {
          finished(note, *id);
          return;
        }
        read_(outcome.output, [this, id, note, stamped = std::move(stamped), askedAt,
                               visit](std::shared_ptr<const MhtmlReply> reply) mutable {
          if (!finished(note, *id) || !reply || visit != folderVisit_) return;
          // A notice (a timeout while the user's own requests ran) is asked
          // for again when the user gets there.
          if (reply->isNotice()) return;
          stamped.add(reply->sources, askedAt);
          report_({{"event", "ahead-ready"}, {"note", note.string()}, {"bytes", replyBytes(*reply)}});
          replies_.keep(note, std::move(reply), std::move(stamped));
        });
      },
      true);
  running_.emplace(*neighbour, *id);
  report_({{"event", "ahead"}, {"note", neighbour->string()}, {"id", *id}});
}

bool NeighbourPrefetch::finished(const std::filesystem::path& note, const std::string& id) {
  const auto found = running_.find(note);
  if (found == running_.end() || found->second != id) return false;  // cancelled meanwhile
  running_.erase(found);
  return true;
}

void NeighbourPrefetch::cancelRunning() {
  for (const auto& [note, id] : std::exchange(running_, {})) {
    serve_.cancel(id);
    report_({{"event", "ahead-cancelled"}, {"note", note.string()}, {"id", id}});
  }
}
