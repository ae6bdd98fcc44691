// The real program on a real X server (Xvfb, no window manager) against the scripted
// TN5250 host of tests/peers: the host fills the screen with "|" (a vertical line through
// every cell), the person makes the window 1,024 x 768, 1,030 x 770 and then 400 x 300,
// and the screenshot shows the whole screen at each size, in the widest cells the
// terminal's width holds: a line for every column, one unbroken line down all the rows
// filling the height, and the status line under them inside the terminal. Both 5250
// models: 24 x 80 and 27 x 132.
#include "app/shell/ibm_program.h"
#include "support/ibm_form.h"
#include "support/ibm_line_screen.h"

namespace bv::test {
namespace {

class IbmWindowSize : public IbmProgram {
 protected:
  std::string pictureFolder() const override { return "ibm-window-size"; }
  // The program's main window made width x height, as the map shows it.
  void windowSize(int width, int height) {
    std::string id;
    ASSERT_EQ(runCommand({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Brisvale"}, id, 30000), 0);
    id = id.substr(0, id.find('\n'));
    std::string out;
    ASSERT_EQ(runCommand({"xdotool", "windowsize", "--sync", id, std::to_string(width), std::to_string(height)}, out,
                         30000),
              0);
    Rect window;
    for (int waited = 0; waited < 60000 && !(window.w == width && window.h == height); waited += 50) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      waitFor("Brisvale", &window);
    }
    ASSERT_EQ(window.w, width);
    ASSERT_EQ(window.h, height);
  }
  // The terminal's part of the screenshot of the step, measured, with the terminal's
  // place and the size of the cells the program maps the pointer to.
  line_screen::Painted measureTerminal(const std::string& step, Rect& terminal, Rect& cells) {
    snapshot(step);
    EXPECT_TRUE(waitFor("Terminal", &terminal));
    cells = readMap()["cells"];
    const QImage shot = QImage(QString::fromStdString(shots + "/" + step + ".png"))
                            .copy(terminal.x, terminal.y, terminal.w, terminal.h)
                            .convertToFormat(QImage::Format_RGB32);
    return line_screen::measure(shot.width(), shot.height(), [&shot](int x, int y) { return shot.pixel(x, y); });
  }
};

TEST_F(IbmWindowSize, TheFiveTwoFiftyScreenTakesTheWindowsCellSizeOnEveryResize) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  struct Model {
    const char* title;
    const char* index;
    int rows, columns;
  } models[] = {{"Station24x80", "2", 24, 80}, {"Station27x132", "1", 27, 132}};
  for (const Model& m : models) {
    SCOPED_TRACE(m.title);
    ibm_form::ScriptedHost host;
    const std::string folder = home + "/" + m.title;
    fs::create_directories(folder);
    ASSERT_TRUE(host.start(2, folder, {"record " + ibm_form::hex(line_screen::data5250(m.rows, m.columns)), "closed"}))
        << host.process.errors();
    configuration(m.title, host.port, std::string("emulate=22\nem5250idx=") + m.index + "\n");
    openSession(m.title);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitText("READY")) << snapshotText();

    // The second size keeps the cells' size: the window's new pixels are painted all the same.
    for (auto [width, height] : {std::pair{1024, 768}, std::pair{1030, 770}, std::pair{400, 300}}) {
      const std::string size = std::to_string(width) + "x" + std::to_string(height);
      SCOPED_TRACE(size);
      windowSize(width, height);
      if (HasFatalFailure()) return;
      // The screenshot once the program has laid the screen out for the new size.
      const std::string step = std::string(m.title) + "-" + size;
      Rect terminal, cells;
      // The whole picture, rows from the top and the status line too: the second size keeps
      // the cells, so a picture taken before the program has painted the new size (or while
      // it paints) already holds the columns.
      auto laidOut = [&](const line_screen::Painted& p) {
        return p.lines.size() == static_cast<size_t>(m.columns) && m.columns * (p.cellWidth() + 1) > terminal.w &&
               cells.w == p.cellWidth() && p.top == 0 && p.bottom - p.top + 1 == m.rows * cells.h &&
               p.statusLine > p.bottom;
      };
      line_screen::Painted p = measureTerminal(step, terminal, cells);
      for (int tries = 0; tries < 20 && !laidOut(p); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        p = measureTerminal(step, terminal, cells);
      }
      ASSERT_EQ(p.lines.size(), static_cast<size_t>(m.columns)) << "columns painted in a terminal " << terminal.w
                                                                 << " wide";
      EXPECT_TRUE(p.evenlySpaced());
      const int cellWidth = p.cellWidth();
      EXPECT_LE(m.columns * cellWidth, terminal.w);
      EXPECT_GT(m.columns * (cellWidth + 1), terminal.w)
          << "cells of " << cellWidth << " pixels leave room for wider ones in " << terminal.w;
      // The cells the program maps the pointer to are the painted ones.
      EXPECT_EQ(cells.w, cellWidth);
      const int cellHeight = cells.h;
      EXPECT_EQ(p.top, 0);
      EXPECT_EQ(p.bottom - p.top + 1, m.rows * cellHeight) << "rows painted";
      ASSERT_GT(p.statusLine, p.bottom) << "no status line under the rows";
      // Above the status line (half a cell under the top of its strip) the rows leave less
      // than a pixel a row.
      EXPECT_LT(p.statusLine - p.bottom, m.rows + cellHeight) << "rows of " << cellHeight << " pixels leave room for taller ones";
    }
    closeSession(m.title);
    EXPECT_EQ(host.process.wait(60000), 0) << host.process.errors();
  }
}

}  // namespace
}  // namespace bv::test
