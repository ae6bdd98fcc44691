// brisvale: the desktop application.
//
//   brisvale [--phone] [--ui-map FILE] [FILE]
//
// FILE is handed to the running instance when there is one (which imports it), else
// opened by this one once it is unlocked. --phone runs the phone's screens. --ui-map
// writes, a few times a second, the place on the screen of every visible control by
// its accessible name ("NAME X Y W H"), for drivers that click by name (xdotool), the
// terminal's cursor row ("cursor_row X Y W H") and its first cell ("cells X Y W H"),
// and pictures and text of the screens when asked (writeSnapshot). Lines of the same
// shape tell the keyboard's state: "control:ID" for every control a person can use (its
// accessible name, else its class and place), "focus:ID" for the one with the keyboard
// focus, "selected:TITLE" for a list's (or a tree's) current row, and for the focused
// list "current:TITLE" and the place of that row ("focus_row X Y W H"); for a push button
// "words:NAME TEXT LABEL 0 0", the width of its text and of the room its style gives it.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextEdit>
#include <QTreeView>
#include <QMainWindow>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/alerts/alert_panel.h"
#include "app/browser/web_surface.h"
#include "app/shell/application.h"
#include "platform/crash/crash_collector.h"
#include "platform/forms/focus_marks.h"
#include "platform/qt/end_signals.h"
#include "app/shell/session_screen.h"
#include "app/shell/single_instance.h"
#include "session/runtime/app.h"
#include "app/session_screen/terminal_view.h"
#include "lib/os/places.h"
#include "lib/os/print_folder.h"
#include "lib/tedebug/trace.h"
#include "lib/os/system.h"
#include "platform/qt/run_loop.h"
#include "platform/secrets/file_secret_store.h"
#include "platform/settings/qsettings_defaults.h"

namespace {

struct Arguments {
  bool phone = false;
  std::string uiMap;
  std::string file;
};

bool parse(int argc, char** argv, Arguments& a) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--phone") {
      a.phone = true;
    } else if (arg == "--ui-map" && i + 1 < argc) {
      a.uiMap = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return false;
    } else if (a.file.empty()) {
      std::error_code ec;
      std::filesystem::path p = std::filesystem::absolute(arg, ec);
      a.file = ec ? arg : p.string();
    } else {
      return false;
    }
  }
  return true;
}

// On request (a file PATH.request appears): the window's own picture, the terminal's
// framebuffer and the screen's text beside the map; the request file goes when they
// are written.
void writeSnapshot(const std::string& path, bv::MorApplication& delegate) {
  std::error_code ec;
  if (!std::filesystem::exists(path + ".request", ec)) return;
  delegate.window()->grab().save(QString::fromStdString(path + ".window.png"));
  delegate.frame()->view()->imageFromBacking().save(QString::fromStdString(path + ".fb.png"));
  QFile text(QString::fromStdString(path + ".text"));
  if (text.open(QIODevice::WriteOnly | QIODevice::Truncate))
    text.write(QByteArray::fromStdString(bv::app_screen_text(delegate.appRecord())));
  text.close();
  std::filesystem::remove(path + ".request", ec);
}

// A control a person can use with the keyboard, and how the map names it.
bool isControl(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
         qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
         qobject_cast<const bv::MorView*>(w);
}

// A name as the map writes it: one word for its readers, each blank and line break an
// underscore (a message of many lines names its text view).
QString mapName(QString text) {
  for (QChar& c : text)
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f') c = '_';
  return text;
}

QString controlId(const QWidget* w) {
  if (!w->accessibleName().isEmpty()) return mapName(w->accessibleName());
  const QPoint at = w->mapToGlobal(QPoint(0, 0));
  return QString("%1@%2,%3").arg(w->metaObject()->className()).arg(at.x()).arg(at.y());
}

// Every visible control with an accessible name, and the rows of the lists.
void writeUiMap(const std::string& path) {
  QString text;
  QTextStream out(&text);
  if (QWidget* focus = QApplication::focusWidget()) out << "focus:" << controlId(focus) << " 0 0 0 0\n";
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    QList<QWidget*> all = top->findChildren<QWidget*>();
    all.prepend(top);
    for (QWidget* w : all) {
      // A line edit's own buttons (its clear button) are the field's, never focused.
      if (w->isVisible() && w->isEnabled() && isControl(w) && !w->focusProxy() &&
          !qobject_cast<QLineEdit*>(w->parentWidget()))
        out << "control:" << controlId(w) << " 0 0 0 0\n";
      if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->isVisible() && view->currentIndex().isValid()) {
        const QModelIndex current = view->currentIndex();
        QString title = current.data(Qt::AccessibleTextRole).toString();
        if (title.isEmpty() && !qobject_cast<QListWidget*>(view)) title = current.data(Qt::DisplayRole).toString();
        title = mapName(title);
        out << "selected:" << title << " 0 0 0 0\n";
        // The row the keyboard is on and the place its focus mark goes (the whole row of a tree).
        if (view->hasFocus()) {
          QRect r = view->visualRect(current);
          if (qobject_cast<QTreeView*>(view)) r.setLeft(0), r.setRight(view->viewport()->width() - 1);
          const QPoint p = view->viewport()->mapToGlobal(r.topLeft());
          out << "current:" << title << " 0 0 0 0\n";
          out << "focus_row " << p.x() << ' ' << p.y() << ' ' << r.width() << ' ' << r.height() << '\n';
        }
      }
      if (!w->isVisible() || w->accessibleName().isEmpty()) continue;
      QPoint at = w->mapToGlobal(QPoint(0, 0));
      out << mapName(w->accessibleName()) << ' ' << at.x() << ' ' << at.y() << ' ' << w->width() << ' '
          << w->height() << '\n';
      // A push button's words: the width its text takes in its font, and the width its
      // style gives the label ("words:NAME TEXT LABEL 0 0").
      if (auto* button = qobject_cast<QPushButton*>(w); button && !button->text().isEmpty()) {
        QStyleOptionButton option;
        option.initFrom(button);
        if (button->autoDefault() || button->isDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
        const QRect label = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        out << "words:" << mapName(w->accessibleName()) << ' '
            << button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width() << ' ' << label.width()
            << " 0 0\n";
      }
      // The terminal's cursor row, for drivers that check what the person sees of it.
      if (auto* view = qobject_cast<bv::MorView*>(w)) {
        QRect r = view->cursorRowRect().toAlignedRect();
        QPoint p = view->mapToGlobal(r.topLeft());
        if (!r.isEmpty())
          out << "cursor_row " << p.x() << ' ' << p.y() << ' ' << r.width() << ' ' << r.height() << '\n';
        // Its first cell, for drivers that click a cell: every cell is as large.
        QRect first = view->viewRectFromStart({0, 0}, {0, 0}).toAlignedRect();
        QPoint c = view->mapToGlobal(first.topLeft());
        if (!first.isEmpty())
          out << "cells " << c.x() << ' ' << c.y() << ' ' << first.width() << ' ' << first.height() << '\n';
      }
      if (auto* list = qobject_cast<QListWidget*>(w)) {
        for (int i = 0; i < list->count(); ++i) {
          QRect r = list->visualItemRect(list->item(i));
          QPoint p = list->viewport()->mapToGlobal(r.topLeft());
          out << "row:" << mapName(list->item(i)->data(Qt::AccessibleTextRole).toString()) << ' ' << p.x()
              << ' ' << p.y() << ' ' << r.width() << ' ' << r.height() << '\n';
        }
      }
    }
  }
  QFile file(QString::fromStdString(path + ".new"));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  file.write(text.toUtf8());
  file.close();
  std::error_code ec;
  std::filesystem::rename(path + ".new", path, ec);
}

}  // namespace

int main(int argc, char** argv) {
  bv::startupMark("main");
  // Faults from here on leave a report for the next start (turned off below when the
  // person switched collection off).
  std::string crashError;
  if (!bv::MorCrashCollector::enable(bv::MorCrashCollector::defaultDirectory(), bv::MorCrashCollector::programVersion(),
                                     &crashError))
    fprintf(stderr, "brisvale: Warning: Could not enable crash reporter: %s\n", crashError.c_str());
  Arguments arguments;
  if (!parse(argc, argv, arguments)) {
    fprintf(stderr, "usage: brisvale [--phone] [--ui-map FILE] [FILE]\n");
    return 1;
  }
  // The web engine of browser sessions needs the GL contexts shared from the start; only
  // a program that holds a browser configuration pays for them.
  if (bv::browserSessionsConfigured(bv::documents_dir() + "/tpxfiles"))
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  bv::prepareTerminalPainting();
  QApplication application(argc, argv);
  QApplication::setApplicationName("Brisvale");
  QApplication::setDesktopFileName("brisvale");
  bv::installFocusMarks();
  bv::startupMark("QApplication made");

  // The places that hold secrets are this user's alone, or the program does not start.
  std::string refused;
  std::vector<std::string> notes;
  bool placesOk = bv::FileSecretStore::checkPlaces(&refused, &notes);
  for (const std::string& note : notes) fprintf(stderr, "brisvale: note: %s\n", note.c_str());
  if (!placesOk) {
    fprintf(stderr, "brisvale: %s\n", refused.c_str());
    // Shown where a person can see it, in a window of its own (there is no other yet); a
    // platform without a screen has only the output.
    const QString platform = QGuiApplication::platformName();
    if (platform != "offscreen" && platform != "minimal") {
      bv::MorAlertView alert(nullptr);
      alert.setTitle("Brisvale");
      alert.setMessage("Brisvale cannot start: " + refused + ".");
      alert.setButtonTitles({"OK"});
      alert.exec();
    }
    return 1;
  }

  std::string error;
  std::string socket = bv::SingleInstance::socketPath(bv::documents_dir(), &error);
  const char* handed = arguments.file.empty() ? "the activation" : arguments.file.c_str();
  // A running instance that has no room for the file yet is waited for; one that never
  // takes it is not replaced by a second instance on the same documents.
  const auto handOff = socket.empty() ? bv::SingleInstance::HandOff::NoInstance
                                      : bv::SingleInstance::handOff(socket, arguments.file);
  if (handOff == bv::SingleInstance::HandOff::Handed) {
    fprintf(stderr, "brisvale: handed %s to the running instance\n", handed);
    return 0;
  }
  if (handOff == bv::SingleInstance::HandOff::Busy) {
    fprintf(stderr, "brisvale: the running instance on %s did not take %s; try again\n", bv::documents_dir().c_str(),
            handed);
    return 1;
  }

  // The settings live beside the documents when a private documents directory is given.
  std::unique_ptr<bv::QSettingsUserDefaults> settings;
  if (getenv("BRISVALE_HOME") && *getenv("BRISVALE_HOME"))
    settings = std::make_unique<bv::QSettingsUserDefaults>(bv::documents_dir() + "/settings.ini");
  else
    settings = std::make_unique<bv::QSettingsUserDefaults>();
  bv::setStandardUserDefaults(settings.get());
  bv::app_set_debug_options(nullptr);
  if (bv::MorCrashCollector::collectionDisabled()) bv::MorCrashCollector::disable();

  bv::startupMark("settings opened");
  int status = 0;
  {
    bv::ApplicationOptions options;
    options.phone = arguments.phone;
    bv::MorApplication delegate(options);
    bv::SingleInstance instance;
    bool serve = true;
    if (socket.empty() || !instance.listen(socket, [&](const std::string& file) {
          if (file.empty()) {
            delegate.window()->showNormal();
            delegate.window()->raise();
            delegate.window()->activateWindow();
          } else {
            delegate.lifeCycle().openFile(file);
          }
        }, &error)) {
      if (instance.anotherInstance()) {
        // Started at the same moment as another: that one serves the documents.
        fprintf(stderr, "brisvale: another instance has just started on %s; try again\n", bv::documents_dir().c_str());
        status = 1;
        serve = false;
      } else {
        fprintf(stderr, "brisvale: a second launch cannot reach this one: %s\n", error.c_str());
      }
    }
    QTimer uiMap;
    if (serve) {
      delegate.launch();
      if (!arguments.file.empty()) delegate.lifeCycle().openFile(arguments.file);
      if (!arguments.uiMap.empty()) {
        QObject::connect(&uiMap, &QTimer::timeout, [&] {
          writeUiMap(arguments.uiMap);
          writeSnapshot(arguments.uiMap, delegate);
        });
        uiMap.start(150);
      }
      // SIGTERM, SIGINT and SIGHUP end the program as the person's quit does.
      bv::EndSignals endSignals([&delegate](int signal) {
        fprintf(stderr, "brisvale: %s: the program ends\n", bv::EndSignals::name(signal));
        bv::TE_Trace(bv::kTraceInternal, "%s: the program ends\n", bv::EndSignals::name(signal));
        delegate.quitWithoutAsking();
      });
      bv::startupMark("launched");
      QTimer::singleShot(0, [] { bv::startupMark("event loop running"); });
      status = application.exec();
    }
    // However the run ended, what has not gone out is kept or told, here, once.
    delegate.endOfRun();
  }
  bv::setStandardUserDefaults(nullptr);
  // A program a signal ended has done its end's work (the settings written too): the
  // signal ends the process, which skips the exit's own work (the notes the end's work
  // made, written or told).
  settings.reset();
  bv::writePrintNotesLeftAtExit();
  bv::EndSignals::endAsSignalled();
  return status;
}
