#include "app/alerts/outside_work.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include "lib/tedebug/trace.h"

namespace bv {

OutsideWorkGate& OutsideWorkGate::shared() {
  static OutsideWorkGate gate;
  return gate;
}

OutsideWorkGate::Hold::Hold() {
  shared().watchTheEnd();
  ++shared().holds_;
}

OutsideWorkGate::Hold::~Hold() { shared().release(); }

void OutsideWorkGate::release() {
  if (--holds_ > 0) return;
  scheduleRun();
}

void OutsideWorkGate::scheduleRun() {
  if (holds_ > 0 || queue_.empty() || scheduled_ || quitting_ || closing_) return;
  // From the event loop, never from here: the code that asked the question goes on
  // after this returns, and it comes first.
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QCoreApplication::closingDown()) return;
  scheduled_ = true;
  QTimer::singleShot(0, app, [this] {
    scheduled_ = false;
    runWaiting();
  });
}

void OutsideWorkGate::post(QObject* owner, std::string what, std::function<void()> work) {
  watchTheEnd();
  if (quitting_) {
    TE_Trace(kTraceInternal, "%s: %s dropped, the program is ending\n", "OutsideWorkGate", what.c_str());
    return;
  }
  if (closing_)
    TE_Trace(kTraceInternal, "%s: %s waits, the person asked to quit\n", "OutsideWorkGate", what.c_str());
  else if (held() || running_)
    TE_Trace(kTraceInternal, "%s: %s waits for the question open now\n", "OutsideWorkGate", what.c_str());
  queue_.push_back(Work{owner, std::move(what), std::move(work)});
  runWaiting();
}

void OutsideWorkGate::watchTheEnd() {
  QCoreApplication* app = QCoreApplication::instance();
  if (endWatched_ || !app) return;
  endWatched_ = true;
  // The last window closed ends the program (its event loop is told to quit a moment
  // later, and the questions still up end with it): known here the moment the person
  // closes it. A platform's quit closes the windows first and comes here too; a window
  // that refuses to close (a session still connected asks first) ends nothing.
  if (auto* gui = qobject_cast<QGuiApplication*>(app))
    QObject::connect(gui, &QGuiApplication::lastWindowClosed, app, [this] {
      if (QGuiApplication::quitOnLastWindowClosed()) programEnds();
    });
  QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { programEnds(); });
}

void OutsideWorkGate::dropWaiting(const char* why) {
  for (const Work& w : queue_) TE_Trace(kTraceInternal, "%s: %s dropped, %s\n", "OutsideWorkGate", w.what.c_str(), why);
  queue_.clear();
}

void OutsideWorkGate::quitAsked() {
  watchTheEnd();
  closing_ = true;
}

void OutsideWorkGate::quitConfirmed() {
  quitting_ = true;
  dropWaiting("the person asked to quit");
  closeDecided();
}

void OutsideWorkGate::quitCancelled() {
  if (!closing_ || quitting_) return;
  closing_ = false;
  if (!queue_.empty()) TE_Trace(kTraceInternal, "%s: the person stays, what waits goes on\n", "OutsideWorkGate");
  closeDecided();
  scheduleRun();
}

void OutsideWorkGate::closeDecided() {
  for (QEventLoop* loop : decisionWaits_) loop->exit();
}

bool OutsideWorkGate::askAgainAfterQuit() {
  if (quitting_ || !closing_) return false;
  // Held meanwhile: the session's questions asked now are no work from outside, and
  // nothing that waits begins under this one.
  const Hold waiting;
  QEventLoop loop;
  decisionWaits_.push_back(&loop);
  if (closing_ && !quitting_) loop.exec();
  std::erase(decisionWaits_, &loop);
  return !quitting_ && !closing_;
}

void OutsideWorkGate::programEnds() {
  quitting_ = true;
  dropWaiting("the program is ending");
  closeDecided();
}

void OutsideWorkGate::exitProgram(int status) {
  shared().programEnds();
  QCoreApplication::exit(status);
}

std::vector<std::string> OutsideWorkGate::waiting() const {
  std::vector<std::string> names;
  for (const Work& w : queue_) names.push_back(w.what);
  return names;
}

void OutsideWorkGate::runWaiting() {
  // A piece that is running finishes first; its own loop picks up the rest.
  if (running_) return;
  running_ = true;
  struct Done {
    bool& running;
    ~Done() { running = false; }
  } done{running_};
  while (!held() && !quitting_ && !closing_ && !queue_.empty()) {
    Work next = std::move(queue_.front());
    queue_.pop_front();
    if (!next.owner) {
      TE_Trace(kTraceInternal, "%s: %s dropped, its owner is gone\n", "OutsideWorkGate", next.what.c_str());
      continue;
    }
    next.run();
  }
}

}  // namespace bv
