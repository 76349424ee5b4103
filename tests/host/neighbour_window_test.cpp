#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/previewer_process.h"
#include "tests/support/test_images.h"
#include "tests/support/test_support.h"

using namespace previewer_process;

namespace {

// Waits for the ahead reply of `note` to be ready in the window.
void waitReady(Previewer& previewer, const std::filesystem::path& note) {
  previewer.waitFor([&](const Json& event) {
    return event.value("event", "") == "ahead-ready" && event.value("note", "") == note.string();
  });
}

std::string heading(Previewer& previewer) {
  return previewer.eval("document.querySelector('h1') ? document.querySelector('h1').textContent : ''")
      .get<std::string>();
}

// Polls the fake extension's log until `wanted` holds of some line.
bool sentSoon(const FakeBundle& bundle, const std::function<bool(const Json&)>& wanted) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto lines = bundle.sentLines();
    if (std::any_of(lines.begin(), lines.end(), wanted)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

TEST(NeighbourWindow, RightAndLeftAfterAPauseShowTheReadyReplies) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  for (const char* name : {"a", "b", "c"})
    testing_support::writeFile(notes / (std::string(name) + ".md"), std::string("# Note ") + name + "\n");
  Previewer previewer(desktop, {notes / "b.md"});
  EXPECT_FALSE(previewer.waitShown(notes / "b.md").value("ready", true));
  waitReady(previewer, notes / "c.md");
  waitReady(previewer, notes / "a.md");

  struct Step {
    const char* key;
    const char* note;
  };
  // B was kept as it was shown, so going back is ready too.
  const Step steps[] = {{"Right", "c"}, {"Left", "b"}, {"Left", "a"}};
  for (const auto& step : steps) {
    EXPECT_TRUE(previewer.key(step.key));
    const Json shown = previewer.waitShown(notes / (std::string(step.note) + ".md"));
    EXPECT_TRUE(shown.value("ready", false)) << step.note << "\n" << previewer.dump();
    EXPECT_EQ(shown["kind"], "page");
    EXPECT_EQ(shown["missed"], 0);
    EXPECT_EQ(heading(previewer), std::string("Note ") + step.note);
  }
  // A note shown from a ready reply is followed live like any other.
  testing_support::writeFile(notes / "a.md", "# Note a, edited\n");
  EXPECT_EQ(previewer.evalUntil("document.querySelector('h1').textContent", "Note a, edited"),
            "Note a, edited");
}

// However a neighbour changes after its reply was made ready (saved in place
// with the same size, replaced by a rename, its image redrawn, new fonts
// published), Right shows what the disk holds now.
TEST(NeighbourWindow, ANeighbourChangedOnDiskAfterItWasReadyIsNeverShownStale) {
  struct Case {
    const char* change;
    std::function<void(const std::filesystem::path& folder, Previewer& previewer)> apply;
    const char* heading;  // of the next note afterwards
  };
  const Case cases[] = {
      {"saved in place, same size",
       [](const std::filesystem::path& folder, Previewer&) {
         testing_support::writeFile(folder / "b.md", "# New\n");
       },
       "New"},
      {"replaced by a rename",
       [](const std::filesystem::path& folder, Previewer&) {
         testing_support::writeFile(folder / "b.tmp", "# Renamed over\n");
         std::filesystem::rename(folder / "b.tmp", folder / "b.md");
       },
       "Renamed over"},
      {"its image redrawn",
       [](const std::filesystem::path& folder, Previewer&) {
         testing_support::writeFile(folder / "b.png", testing_support::pngImage(7, 5));
       },
       "Old"},
      {"new fonts published",
       [](const std::filesystem::path& folder, Previewer& previewer) {
         previewer.send({{"do", "fonts"}, {"global", "DejaVu Serif"}});
         EXPECT_TRUE(previewer.waitForEvent("fonts")["published"]);
         previewer.waitShown(folder / "a.md");  // rendered again with them
       },
       "Old"},
  };
  for (const auto& c : cases) {
    Desktop desktop;
    const auto notes = desktop / "notes";
    testing_support::writeFile(notes / "a.md", "# A\n");
    testing_support::writeFile(notes / "b.md", "# Old\n\n![picture](b.png)\n");
    testing_support::writeFile(notes / "b.png", testing_support::pngImage(3, 2));
    Previewer previewer(desktop, {notes / "a.md"});
    previewer.waitShown(notes / "a.md");
    waitReady(previewer, notes / "b.md");

    c.apply(notes, previewer);
    EXPECT_TRUE(previewer.key("Right"));
    const Json shown = previewer.waitShown(notes / "b.md");
    // A's new render after a publication settles again and may make B ready
    // anew, with the new fonts: only what the page shows tells there.
    if (std::string(c.change) != "new fonts published") {
      EXPECT_FALSE(shown.value("ready", true)) << c.change << "\n" << previewer.dump();
    }
    EXPECT_EQ(heading(previewer), c.heading) << c.change;
    if (std::string(c.change) == "its image redrawn") {
      EXPECT_EQ(previewer.eval("document.querySelector('img').naturalWidth"), 7) << c.change;
    }
    if (std::string(c.change) == "new fonts published") {
      const std::string family =
          previewer.eval("getComputedStyle(document.body).fontFamily").get<std::string>();
      EXPECT_NE(family.find("DejaVu Serif"), std::string::npos) << family;
    }
  }
}

// Left while the note's new version still renders (the fake extension answers
// "late" notes a second late): the ready note shown in its place is followed
// live all the same.
TEST(NeighbourWindow, ANoteShownReadyWhileARenderRanIsFollowedLive) {
  Desktop desktop;
  FakeBundle bundle(desktop);
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "a.md", "# A\n");
  testing_support::writeFile(notes / "late.md", "# Late\n");
  Previewer previewer(desktop, {notes / "late.md"}, bundle.host());
  previewer.waitForEvent("requested");  // the first version's
  previewer.waitShown(notes / "late.md");
  waitReady(previewer, notes / "a.md");
  testing_support::writeFile(notes / "late.md", "# Late, edited\n");
  previewer.waitFor([&](const Json& event) {
    return event.value("event", "") == "requested" && event.value("note", "") == (notes / "late.md").string();
  });
  EXPECT_TRUE(previewer.key("Left"));
  EXPECT_TRUE(previewer.waitShown(notes / "a.md").value("ready", false));
  testing_support::writeFile(notes / "a.md", "# A, edited\n");
  EXPECT_EQ(previewer.evalUntil("document.querySelector('h1').textContent", "A, edited"), "A, edited");
}

TEST(NeighbourWindow, AheadRequestsAreMarkedAndGoingElsewhereCancelsThem) {
  Desktop desktop;
  FakeBundle bundle(desktop);
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "a.md", "# A\n");
  testing_support::writeFile(notes / "m.md", "# M\n");
  testing_support::writeFile(notes / "slow.md", "# never answered\n");  // held by the fake extension
  Previewer previewer(desktop, {notes / "m.md"}, bundle.host());
  previewer.waitShown(notes / "m.md");
  const Json slow = previewer.waitFor([&](const Json& event) {
    return event.value("event", "") == "ahead" && event.value("note", "") == (notes / "slow.md").string();
  });
  waitReady(previewer, notes / "a.md");
  const std::string slowId = slow["id"];
  EXPECT_TRUE(sentSoon(bundle, [&](const Json& line) {
    return line.value("id", "") == slowId && line.value("ahead", false) &&
           line.value("file", "") == "file://" + (notes / "slow.md").string();
  })) << "the request goes out marked as ahead";

  // Left to A, from its ready reply: nothing of M's neighbours is wanted now.
  EXPECT_TRUE(previewer.key("Left"));
  EXPECT_TRUE(previewer.waitShown(notes / "a.md").value("ready", false));
  EXPECT_TRUE(sentSoon(bundle, [&](const Json& line) {
    return line == Json{{"id", slowId}, {"cancel", true}};
  })) << previewer.dump();
  previewer.waitFor([&](const Json& event) {
    return event.value("event", "") == "ahead-cancelled" && event.value("id", "") == slowId;
  });

  // A note of another folder handed over: what A's folder had ready goes.
  testing_support::writeFile(desktop / "elsewhere/e.md", "# E\n");
  {
    preview_process::Child later(
        {testing_support::hostExecutable().string(), (desktop / "elsewhere/e.md").string()}, desktop / "home",
        desktop.environment(false));
    later.closeInput();
    EXPECT_EQ(later.wait(std::chrono::seconds(30)), 0);
  }
  previewer.waitShown(desktop / "elsewhere/e.md");
  previewer.waitForEvent("ready-dropped");
  EXPECT_EQ(previewer.windows()[0]["readyReplies"], 1) << "only E's own reply";
}

TEST(NeighbourWindow, ClosingTheWindowCancelsWhatRunsAhead) {
  Desktop desktop;
  FakeBundle bundle(desktop);
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "m.md", "# M\n");
  testing_support::writeFile(notes / "slow.md", "# never answered\n");
  Previewer previewer(desktop, {notes / "m.md"}, bundle.host());
  previewer.waitShown(notes / "m.md");
  const std::string slowId = previewer.waitForEvent("ahead")["id"];
  EXPECT_TRUE(previewer.key("Escape"));
  previewer.waitForEvent("closed");
  EXPECT_TRUE(sentSoon(bundle, [&](const Json& line) {
    return line == Json{{"id", slowId}, {"cancel", true}};
  })) << previewer.dump();
}

// Right held down: a key every 100 ms through the folder. Notes are shown or
// skipped as the keys come, and the window ends on the last one.
TEST(NeighbourWindow, HoldingRightEndsOnTheLastNote) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  constexpr int count = 12;
  auto name = [](int i) { return "n" + std::string(i < 10 ? "0" : "") + std::to_string(i); };
  for (int i = 1; i <= count; ++i)
    testing_support::writeFile(notes / (name(i) + ".md"), "# " + name(i) + "\n");
  Previewer previewer(desktop, {notes / (name(1) + ".md")});
  previewer.waitShown(notes / (name(1) + ".md"));
  for (int i = 2; i <= count; ++i) {
    previewer.send({{"do", "key"}, {"key", "Right"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  previewer.waitShown(notes / (name(count) + ".md"));
  // Nothing of a note left behind comes after it.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(previewer.windows()[0]["note"], (notes / (name(count) + ".md")).string());
  EXPECT_EQ(heading(previewer), name(count));
  const auto& events = previewer.events();
  const auto last = std::find_if(events.rbegin(), events.rend(),
                                 [](const Json& event) { return event.value("event", "") == "shown"; });
  ASSERT_NE(last, events.rend());
  EXPECT_EQ((*last)["note"], (notes / (name(count) + ".md")).string()) << previewer.dump();
}
