// The terminal pushed up by the on-screen keyboard (the window wider than tall, so the
// rows the keyboard leaves are fewer than the terminal's) shows what the host wrote, on
// the real program under a real X server (Xvfb): the rows drawn before the keyboard came
// and the rows the host writes while it is up are on the screen as the program drew them.
// (Their repaints were asked for where the view had been before it moved: the screen
// kept half a prompt, and the lowest rows never showed what the host wrote.)
#include <QImage>
#include <cstdio>
#include <sstream>

#include "app/shell/scripted_session.h"

namespace bv::test {
namespace {

class PushedUpTerminal : public ScriptedSession {
 protected:
  std::string pictureFolder() const override { return "pushed-up-terminal"; }
  // The screen shows the text of the cursor's row and of the rows above it: every cell
  // of theirs that holds a character has pixels of other than the background's colour.
  // (The program's own picture is no witness: it lacked them as well.)
  void rowsShowTheirText(const std::string& step, int rows) {
    std::vector<std::string> missing;
    for (int tries = 0; tries < 20; ++tries) {
      const std::string text = snapshot(step);
      std::vector<std::string> lines;
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      int cursorRow = -1, cursorColumn = -1;
      for (const std::string& line : lines)
        if (std::sscanf(line.c_str(), "cursor %d %d", &cursorRow, &cursorColumn) == 2) break;
      ASSERT_GE(cursorRow, 0) << text;
      auto items = readMap();
      const Rect cells = items["cells"], caret = items["cursor_row"], shown = items["Terminal_viewport"];
      const QImage shot(QString::fromStdString(shots + "/" + step + ".png"));
      ASSERT_FALSE(shot.isNull());
      missing.clear();
      for (int row = cursorRow - rows + 1; row <= cursorRow; ++row) {
        const std::string& line = lines.at(static_cast<size_t>(row));
        const int top = caret.y - (cursorRow - row) * cells.h;
        const QRgb background = shot.pixel(shown.x + shown.w - 2, top + cells.h / 2);
        for (size_t column = 0; column < line.size(); ++column) {
          if (line[column] == ' ') continue;
          const int left = cells.x + static_cast<int>(column) * cells.w;
          bool inked = false;
          for (int y = top; y < top + cells.h && !inked; ++y)
            for (int x = left; x < left + cells.w && !inked; ++x) inked = shot.pixel(x, y) != background;
          if (!inked) missing.push_back("row " + std::to_string(row) + " column " + std::to_string(column) + " '" +
                                        line[column] + "'");
        }
      }
      if (missing.empty()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ADD_FAILURE() << step << ": the screen does not show " << missing.size() << " characters, the first "
                  << missing.front();
  }
};

TEST_F(PushedUpTerminal, TheRowsUnderTheKeyboardsPlaceShowWhatTheHostWrote) {
  NEEDS_X();
  // A prompt on the last row; once told, thirty lines more (the screen scrolls) and a
  // prompt again.
  std::string lines;
  for (int n = 1; n <= 30; ++n) lines += "line " + std::to_string(n) + " of what the host wrote\r\n";
  const std::string go = home + "/go";
  connectTo("Pushed", {"sendtext Pushed READY>", "readuntil " + go, "send " + hex(lines) + hex("AGAIN READY>"),
                       "expecteof"});
  if (HasFatalFailure()) return;
  click("Terminal");
  holdDown("Keyboard", "On-screen_keyboard");
  ASSERT_TRUE(waitFor("On-screen_keyboard"));
  // The terminal moved up: its top above the window's.
  ASSERT_TRUE(waitUntil([&] { return readMap()["Terminal"].y < 0; })) << "the keyboard left the terminal in place";
  rowsShowTheirText("01-keyboard-up", 3);

  std::ofstream(go) << "\n";
  ASSERT_TRUE(waitText("AGAIN READY>")) << snapshotText();
  rowsShowTheirText("02-host-wrote-under-the-keyboard", 12);
}

}  // namespace
}  // namespace bv::test
