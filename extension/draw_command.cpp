/*
 * Serves drawing requests in a loop over two line streams: each line read gets one answer before
 * the next is read, so the sender can match answers to requests by order. One engine and one
 * drawing context last for the whole loop.
 */
#include "extension/draw_command.h"

#include <istream>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "extension/diagram_drawing.h"
#include "extension/render_resources.h"
#include "platform/child_process.h"
#include "platform/script_engine.h"

int runDrawCommand(std::istream& in, std::ostream& out) {
  ChildProcess::endWithParent();
  // Declared first so that it is destroyed last: the library's context goes
  // before its engine.
  std::unique_ptr<ScriptEngine> engine = ScriptEngine::create();
  RenderResourceFiles files;
  DiagramDrawing drawing;
  std::string line;
  while (std::getline(in, line)) {
    // Stands when there is no engine, since both branches below are then skipped.
    std::string answer = "failed";
    try {
      const nlohmann::json request = nlohmann::json::parse(line);
      const std::string library = request.at("library").get<std::string>();
      if (engine && request.value("prepare", false)) {
        drawing.prepare(*engine, files, library, request.value("warmUps", std::size_t{0}));
        answer = "ok {}";
      } else if (engine) {
        answer =
            "ok " + drawing.draw(*engine, files, library, request.at("source").get<std::string>(),
                                 request.at("options").get<std::string>(), request.at("parts").get<int>());
      }
    } catch (...) {
      answer = "failed";
    }
    // Flushed at once because the sender waits for this answer before going on, while this loop
    // waits for the next line.
    out << answer << '\n' << std::flush;
  }
  drawing.reset();
  return 0;
}
