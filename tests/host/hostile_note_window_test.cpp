/*
 * Opens notes in a previewer and checks from three sides that nothing outside them loads: a
 * listening server records connections, image widths show whether local files were decoded, and
 * the desktop's list of opened addresses shows what went to other applications. The first test
 * renders hostile Markdown; the other two put a prepared reply beside the note, so that the host
 * is tested on its own. The server must exist before the note is written, because the note's text
 * holds its port.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "platform/unique_fd.h"
#include "tests/host/previewer_process.h"
#include "tests/support/test_images.h"
#include "tests/support/test_support.h"

using namespace previewer_process;

namespace {

// A server on 127.0.0.1 that only counts who comes and what they ask for.
class WatchingServer {
 public:
  // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname reads back,
  // so parallel runs do not collide. The thread starts last: serve() finds the socket listening,
  // and after a throw there is nothing to join.
  WatchingServer() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_.get(), 16) != 0 ||
        ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~WatchingServer() {
    // The flag must be set before the join, or serve() would never return. Joining here, before
    // any member is destroyed, keeps the thread from using a destroyed mutex or a closed socket.
    stop_ = true;
    thread_.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string requests() {
    std::lock_guard guard(lock_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd ready{socket_.get(), POLLIN, 0};
      // The timeout bounds each wait so that stop_ is looked at again; a blocking accept4 would
      // hang the destructor when nobody connects.
      if (::poll(&ready, 1, 100) <= 0) continue;
      UniqueFd client(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) continue;
      char buffer[512] = {};
      pollfd readable{client.get(), POLLIN, 0};
      // A client that sends nothing within 500 ms still leaves a "(connection)" line, so even a
      // bare connection makes requests() non-empty. Of a request only the first 80 bytes are kept,
      // which hold the path asked for.
      ssize_t count = ::poll(&readable, 1, 500) > 0 ? ::read(client.get(), buffer, sizeof buffer - 1) : 0;
      std::lock_guard guard(lock_);
      requests_ += count > 0 ? std::string(buffer, static_cast<size_t>(count)).substr(0, 80) : "(connection)";
      requests_ += "\n";
    }
  }

  UniqueFd socket_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::string requests_;  // guarded by lock_
  std::thread thread_;
};

// Images, styles, frames, media, scripts and links in every form a note can
// write them, all pointing at the server or at files outside the note.
std::string hostileNote(const std::string& origin, const std::filesystem::path& secret) {
  // The same file is named as a file: URL and as a bare absolute path. Each remote element has its
  // own path, so the server's log tells which one got through.
  const std::string file = "file://" + secret.string();
  return "# Hostile\n\n"
         "![remote](" +
         origin + "/markdown-image.png) ![local](" + file + ") ![abs](" + secret.string() +
         ")\n\n"
         "<img src=\"" +
         origin + "/raw-image.png\"> <img src=\"" + file + "\"> <img srcset=\"" + origin +
         "/set.png 2x\">\n\n"
         "<link rel=\"stylesheet\" href=\"" +
         origin +
         "/style.css\">\n\n"
         "<style>@import url(" +
         origin + "/import.css); body { background: url(" + origin +
         "/bg.png) }</style>\n\n"
         "<div style=\"background-image: url(" +
         origin +
         "/inline.png)\">styled</div>\n\n"
         "<iframe src=\"" +
         origin + "/frame\"></iframe> <object data=\"" + origin +
         "/object\"></object>\n\n"
         "<video src=\"" +
         origin + "/video.mp4\" autoplay></video> <audio src=\"" + origin +
         "/audio.ogg\" autoplay></audio>\n\n"
         "<script>fetch('" +
         origin +
         "/script')</script>\n\n"
         "<svg><image href=\"" +
         origin +
         "/svg.png\"/></svg>\n\n"
         "[a link](" +
         origin + "/link) [file link](" + file + ")\n";
}

}  // namespace

TEST(HostileNoteWindow, ANoteLoadsNothingFromOutside) {
  WatchingServer server;
  Desktop desktop;
  const auto notes = desktop / "notes";
  // A real image, so that a load that got through would have a width above 0; a broken file would
  // pass the check unnoticed.
  testing_support::writeFile(desktop / "secret.png", testing_support::pngImage(8, 8));
  testing_support::writeFile(notes / "hostile.md", hostileNote(server.origin(), desktop / "secret.png"));
  Previewer previewer(desktop, {notes / "hostile.md"});
  const Json shown = previewer.waitShown(notes / "hostile.md");
  EXPECT_EQ(shown["kind"], "page");
  EXPECT_EQ(previewer.evalUntil("document.readyState", "complete"), "complete");
  // Give whatever might still try a moment to reach the server.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(server.requests(), "");
  // The server cannot see reads from disk, so the decoded width of the images covers those.
  const Json images = previewer.eval("[...document.images].filter(i => i.naturalWidth > 0).length");
  EXPECT_EQ(images, 0);
}

TEST(HostileNoteWindow, TheHostRefusesLoadsEvenWhenThePageHasNoPolicy) {
  // A page as no extension of ours writes it: no security policy, script, and
  // loads of every kind. Only its own cid: attachment may load.
  WatchingServer server;
  Desktop desktop;
  FakeBundle bundle(desktop);
  const auto notes = desktop / "notes";
  const std::string origin = server.origin();
  const std::string secret = "file://" + (desktop / "secret.png").string();
  testing_support::writeFile(desktop / "secret.png", testing_support::pngImage(8, 8));
  // Each load is made due without help: the body text uses font X, since a browser fetches a web
  // font only once text needs it, and the refresh has a delay of 0. The script and the error
  // handler would each change the title, so the title shows whether either ran.
  const std::string page =
      "<!doctype html><html><head><title>page</title>"
      "<link rel=stylesheet href=\"" +
      origin +
      "/a.css\">"
      "<style>@import url(\"" +
      origin + "/b.css\"); @font-face { font-family: X; src: url(" + origin +
      "/f.woff2) } body { font-family: X; background: url(\"" + secret +
      "\") }</style>"
      "<meta http-equiv=\"refresh\" content=\"0; url=" +
      origin +
      "/refresh\"></head><body><p>text in X</p>"
      "<img id=remote src=\"" +
      origin + "/i.png\"><img id=file src=\"" + secret +
      "\">"
      "<img id=data src=\"data:image/gif;base64,R0lGODlhAQABAAAAACwAAAAAAQABAAA=\">"
      "<img id=attached src=\"cid:image-1\">"
      "<iframe src=\"" +
      origin +
      "/frame\"></iframe>"
      "<script>document.title = 'script ran'; fetch('" +
      origin +
      "/script');</script>"
      "<img src=\"cid:none\" onerror=\"document.title = 'handler ran'\">"
      "<form id=form action=\"" +
      origin +
      "/form\"><input name=a value=b></form>"
      "<a id=link href=\"" +
      origin + "/link\" ping=\"" + origin + "/ping\">link</a></body></html>";
  // 5 pixels wide where secret.png is 8, so the width tells the two apart.
  const std::string image = testing_support::pngImage(5, 3);
  const std::string reply =
      "Content-Type: multipart/related; type=\"text/html\"; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
      page +
      "\r\n"
      "--b\r\nContent-Type: image/png\r\nContent-ID: <image-1>\r\n\r\n" +
      image + "\r\n--b--\r\n";
  testing_support::writeFile(notes / "crafted.md", "# replaced by the prepared reply\n");
  testing_support::writeFile(notes / "crafted.md.mhtml", reply);

  Previewer previewer(desktop, {notes / "crafted.md"}, bundle.host());
  const Json shown = previewer.waitShown(notes / "crafted.md");
  EXPECT_EQ(previewer.evalUntil("document.readyState", "complete"), "complete");
  const Json state = previewer.eval(
      "({title: document.title, images: Object.fromEntries([...document.images].filter(i => i.id)"
      ".map(i => [i.id, i.naturalWidth]))})");
  EXPECT_EQ(state["title"], "page") << "script in markup ran";
  // The whole object is compared, so an image absent from the page fails too. Even the data: image
  // must stay 0 wide; the cid:none image has no id and is filtered out above.
  EXPECT_EQ(state["images"], (Json{{"remote", 0}, {"file", 0}, {"data", 0}, {"attached", 5}}));
  // A link and a form the page follows by itself go nowhere; the link goes to
  // the user's default application instead.
  previewer.eval("document.getElementById('form').submit(); document.getElementById('link').click(); 0");
  const Json external = previewer.waitForEvent("external");
  EXPECT_EQ(external["uri"], origin + "/link");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(server.requests(), "");
  EXPECT_EQ(previewer.eval("document.title"), "page");
  // Exactly one line: the link was handed over once and the form's address not at all.
  EXPECT_EQ(desktop.opened(), origin + "/link\n");
}

TEST(HostileNoteWindow, AnAnswerNamingAnotherFileNeitherShowsNorRemovesIt) {
  Desktop desktop;
  FakeBundle bundle(desktop);
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "lying.md", "# replaced by the prepared reply\n");
  testing_support::writeFile(
      notes / "lying.md.mhtml",
      "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\n\r\n<h1>the reply</h1>\r\n--b--\r\n");
  // The answer names this file as the reply: it must stay, unread.
  testing_support::writeFile(
      notes / "lying.md.canary",
      "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\n\r\n<h1>canary</h1>\r\n--b--\r\n");
  Previewer previewer(desktop, {notes / "lying.md"}, bundle.host());
  EXPECT_EQ(previewer.waitShown(notes / "lying.md")["kind"], "page");
  // Both files are well-formed replies, so the heading tells which one was read.
  EXPECT_EQ(previewer.eval("document.querySelector('h1').textContent"), "the reply");
  EXPECT_TRUE(std::filesystem::exists(notes / "lying.md.canary"));
}
