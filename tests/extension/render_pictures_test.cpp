// What a render lends its scripts for the pictures they draw: the drawing library
// evaluated on demand, pictures attached as "diagram-N", and pictures kept across
// the renders of one engine.
#include "extension/render_pictures.h"

#include <gtest/gtest.h>

#include <string>

#include "extension/preview_renderer.h"
#include "extension/render_engine.h"
#include "extension/rendering_error.h"
#include "tests/extension/preview_renderer_fixture.h"
#include "tests/support/test_images.h"

namespace {

using testing_support::writeFile;

// A resource directory whose render script draws with `library.js` through the
// lent functions, and whose resources.json names that library (unless told not to).
class PictureFixture {
 public:
  // A drawing library that counts its drawings and throws on the source "throw".
  static constexpr const char* library = R"(
    var drawings = 0;
    var quickLookDiagrams = {draw(source, options, parts) {
      if (source === 'throw') throw new Error('broken');
      drawings++;
      return JSON.stringify({svg: '<svg>' + source + '</svg>', drawings: drawings});
    }};)";

  explicit PictureFixture(const std::string& renderBody, bool withLibrary = true)
      : fixture_({{"render.js",
                   "function quickLookRender(text, messages, image, more) {\n" + renderBody + "\n}"}}) {
    writeFile(fixture_.root() / "library.js", library);
    writeFile(fixture_.root() / "resources.json",
              std::string("{\"scripts\": [\"render.js\"], \"fonts\": {}") +
                  (withLibrary ? ", \"diagrams\": \"library.js\"}" : "}"));
  }

  PreviewContent render(RenderEngine& engine) const {
    PreviewRenderer renderer(fixture_.root(), {});
    return renderer.render(PreviewUrl::fromPath(fixture_.document().string()), makePreviewCancellation(),
                           engine);
  }

  const RenderFixture& files() const { return fixture_; }

 private:
  RenderFixture fixture_;
};

std::string article(const PreviewContent& content) {
  const std::string opening = "<article class=\"quorel-reset\">";
  const std::size_t start = content.html.find(opening) + opening.size();
  return content.html.substr(start, content.html.find("</article>") - start);
}

// Draws "picture" unless a kept one is found, and shows what happened.
const std::string drawOrReuse = R"(
  var p = quickLookPictures;
  var svg = p.cached('key');
  var drew = svg === undefined;
  if (drew) { svg = JSON.parse(p.draw('picture', '{}', 10)).svg; p.keep('key', svg); }
  var name = p.attach(svg);
  return {html: name + (drew ? ' drawn' : ' kept'), warning: ''};
)";

}  // namespace

TEST(RenderPicturesTest, APictureIsAttachedAsSvgUnderItsName) {
  PictureFixture fixture(drawOrReuse);
  RenderEngine engine(testing_support::extensionExecutable());
  PreviewContent content = fixture.render(engine);
  EXPECT_EQ(article(content), "diagram-1 drawn");
  ASSERT_EQ(content.attachments.count("diagram-1"), 1u);
  const PreviewAttachment& attachment = content.attachments.at("diagram-1");
  EXPECT_EQ(std::string(attachment.data.begin(), attachment.data.end()), "<svg>picture</svg>");
  EXPECT_EQ(attachment.mimeType, "image/svg+xml");
}

TEST(RenderPicturesTest, AKeptPictureServesTheNextRenderWithoutTheLibrary) {
  PictureFixture fixture(drawOrReuse);
  RenderEngine engine(testing_support::extensionExecutable());
  EXPECT_EQ(article(fixture.render(engine)), "diagram-1 drawn");
  // Gone now: a second drawing would fail the render.
  std::filesystem::remove(fixture.files().root() / "library.js");
  PreviewContent again = fixture.render(engine);
  EXPECT_EQ(article(again), "diagram-1 kept");
  const PreviewAttachment& attachment = again.attachments.at("diagram-1");
  EXPECT_EQ(std::string(attachment.data.begin(), attachment.data.end()), "<svg>picture</svg>");

  // Another process keeps nothing, and a library that cannot be read fails the
  // render (inside the script it is an exception that stays pending).
  RenderEngine fresh(testing_support::extensionExecutable());
  EXPECT_THROW(fixture.render(fresh), RenderingError);
}

TEST(RenderPicturesTest, PicturesNeverTakeAnImageNumber) {
  PictureFixture fixture(R"(
    var first = quickLookPictures.attach('<svg/>');
    var second = quickLookPictures.attach('<svg></svg>');
    return {html: [first, second, image('a.png')].join(' '), warning: ''};
  )");
  writeFile(fixture.files().document().parent_path() / "a.png", testing_support::pngImage(2, 2));
  RenderEngine engine(testing_support::extensionExecutable());
  PreviewContent content = fixture.render(engine);
  EXPECT_EQ(article(content), "diagram-1 diagram-2 image-1");
  EXPECT_EQ(content.attachments.size(), 3u);
  EXPECT_EQ(content.attachments.at("image-1").mimeType, "image/png");
}

TEST(RenderPicturesTest, PicturesPastTheLimitsAreRefused) {
  PictureFixture fixture(R"(
    // 1.5 MiB: five fit in a reply's 8 MiB, a sixth does not.
    var big = '<svg>' + 'x'.repeat(3 * 512 * 1024 - 11) + '</svg>';
    var names = [];
    for (var i = 0; i < 6; i++) names.push(String(quickLookPictures.attach(big)));
    names.push(String(quickLookPictures.attach('<svg/>')));
    names.push(String(quickLookPictures.attach('<svg>' + 'x'.repeat(3 * 1024 * 1024) + '</svg>')));
    names.push(String(quickLookPictures.attach(42)));
    return {html: names.join(' '), warning: ''};
  )");
  RenderEngine engine(testing_support::extensionExecutable());
  EXPECT_EQ(article(fixture.render(engine)),
            "diagram-1 diagram-2 diagram-3 diagram-4 diagram-5 undefined diagram-6 undefined undefined");
}

TEST(RenderPicturesTest, TheLibraryKeepsItsContextBetweenRendersUntilADrawingThrows) {
  PictureFixture fixture(R"(
    var answers = text.trim().split(' ').map(function (source) {
      try { return JSON.parse(quickLookPictures.draw(source, '{}', 10)).drawings; }
      catch (error) { return 'failed'; }
    });
    return {html: answers.join(' '), warning: ''};
  )");
  writeFile(fixture.files().document(), "a b");
  RenderEngine engine(testing_support::extensionExecutable());
  // The first drawing of the library's process starts its layout engine.
  EXPECT_EQ(article(fixture.render(engine)), "2 3");
  EXPECT_EQ(article(fixture.render(engine)), "4 5");
  // A drawing that throws is an exception in the note's script, and drops the
  // library's context; the next drawing makes a new one.
  writeFile(fixture.files().document(), "a throw b");
  EXPECT_EQ(article(fixture.render(engine)), "6 failed 1");
  writeFile(fixture.files().document(), "a");
  EXPECT_EQ(article(fixture.render(engine)), "2");
}

TEST(RenderPicturesTest, WithoutADrawingLibraryDrawingFailsInsideTheScript) {
  PictureFixture fixture(R"(
    try { quickLookPictures.draw('graph TD', '{}', 10); return {html: 'drawn', warning: ''}; }
    catch (error) { return {html: 'no library', warning: ''}; }
  )",
                         false);
  RenderEngine engine(testing_support::extensionExecutable());
  EXPECT_EQ(article(fixture.render(engine)), "no library");
}
