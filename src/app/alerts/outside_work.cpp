#include "app/alerts/outside_work.h"

#include <QGuiApplication>
#include <QTimer>
#include <algorithm>

#include "lib/tedebug/trace.h"

namespace bv {

OutsideWorkGate& OutsideWorkGate::shared() {
  static OutsideWorkGate gate;
  return gate;
}

OutsideWorkGate::Hold::Hold() : Hold(nullptr) {}

OutsideWorkGate::Hold::Hold(std::function<void(const std::string&)> tell) : tell_(std::move(tell)) {
  OutsideWorkGate& gate = shared();
  gate.watchTheEnd();
  ++gate.holds_;
  // What waits from now on waits for this question as well.
  for (Work& w : gate.queue_) w.waited = true;
  if (tell_) {
    gate.tellers_.push_back(this);
    tell_(gate.waitingTold());
  }
}

OutsideWorkGate::Hold::~Hold() {
  std::erase(shared().tellers_, this);
  if (tell_) tell_("");  // answered: it holds nothing back any more
  shared().release();
}

std::string OutsideWorkGate::waitingTold() const {
  if (queue_.empty()) return "";
  // The first few by name, then how many more: a burst of hand-offs stays one line.
  constexpr size_t kNamed = 3;
  std::string told = "Waiting until this is answered: ";
  for (size_t i = 0; i < queue_.size() && i < kNamed; ++i)
    told += (i == 0 ? "" : i + 1 == queue_.size() ? " and " : ", ") + queue_[i].what;
  if (queue_.size() > kNamed) told += " and " + std::to_string(queue_.size() - kNamed) + " more";
  return told + ".";
}

void OutsideWorkGate::tellWaiting() {
  const std::string told = waitingTold();
  // A teller may show or lay out widgets; one that goes meanwhile is no longer asked.
  const std::vector<Hold*> tellers = tellers_;
  for (Hold* hold : tellers)
    if (std::find(tellers_.begin(), tellers_.end(), hold) != tellers_.end()) hold->tell_(told);
}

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

void OutsideWorkGate::post(QObject* owner, std::string what, std::function<void()> work,
                           std::function<void(const std::string&)> dropped, bool waited) {
  watchTheEnd();
  Work piece{owner, std::move(what), std::move(work), std::move(dropped), waited || held() || closing_};
  if (quitting_) return drop(piece, "the program is ending");
  if (closing_)
    TE_Trace(kTraceInternal, "%s: %s waits, the person asked to quit\n", "OutsideWorkGate", piece.what.c_str());
  else if (held() || running_)
    TE_Trace(kTraceInternal, "%s: %s waits for the question open now\n", "OutsideWorkGate", piece.what.c_str());
  queue_.push_back(std::move(piece));
  tellWaiting();
  runWaiting();
}

void OutsideWorkGate::watchTheEnd() {
  QCoreApplication* app = QCoreApplication::instance();
  if (endWatched_ || !app) return;
  endWatched_ = true;
  // The last window closed ends the program (told only while its event loop runs): known
  // here the moment the person closes it. A platform's quit closes the windows first and
  // comes here too; a window that refuses to close (a session still connected asks first)
  // ends nothing. Every event loop is ended now, the nested ones of the questions still up
  // included, and one entered later (a dialog's) returns at once: the quit the toolkit
  // posts itself would be lost in the first loop entered after it.
  if (auto* gui = qobject_cast<QGuiApplication*>(app))
    QObject::connect(gui, &QGuiApplication::lastWindowClosed, app, [] {
      if (QGuiApplication::quitOnLastWindowClosed()) exitProgram(0);
    });
  QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { programEnds(); });
}

void OutsideWorkGate::drop(Work& work, const char* why) {
  TE_Trace(kTraceInternal, "%s: %s dropped, %s\n", "OutsideWorkGate", work.what.c_str(), why);
  if (work.dropped) work.dropped(why);
}

void OutsideWorkGate::dropWaiting(const char* why) {
  std::deque<Work> dropped;
  dropped.swap(queue_);
  if (!dropped.empty()) tellWaiting();
  for (Work& w : dropped) drop(w, why);
}

void OutsideWorkGate::quitAsked() {
  watchTheEnd();
  closing_ = true;
}

void OutsideWorkGate::quitConfirmed() {
  quitting_ = true;
  dropWaiting("the person asked to quit");
  closeDecided(false);
}

void OutsideWorkGate::quitCancelled() {
  if (!closing_ || quitting_) return;
  closing_ = false;
  if (!queue_.empty() || !aside_.empty())
    TE_Trace(kTraceInternal, "%s: the person stays, what waits goes on\n", "OutsideWorkGate");
  closeDecided(true);
  scheduleRun();
}

void OutsideWorkGate::putAside(const QObject* question, std::function<void()> askAgain, std::function<void()> end) {
  takeBack(question);
  aside_.push_back(Aside{question, std::move(askAgain), std::move(end)});
  // Decided already (the program ends): it is ended at once.
  if (quitting_) closeDecided(false);
}

void OutsideWorkGate::takeBack(const QObject* question) {
  std::erase_if(aside_, [question](const Aside& a) { return a.question == question; });
}

void OutsideWorkGate::closeDecided(bool stays) {
  std::vector<Aside> decided;
  decided.swap(aside_);
  for (Aside& a : decided) (stays ? a.askAgain : a.end)();
}

void OutsideWorkGate::programEnds() {
  quitting_ = true;
  dropWaiting("the program is ending");
  closeDecided(false);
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
    tellWaiting();
    if (!next.owner) {
      drop(next, "its owner is gone");
      continue;
    }
    // A piece that waited asks as a host does: its questions wait for the person.
    struct Asks {
      int& unasked;
      bool on;
      ~Asks() { unasked -= on; }
    } asks{unasked_, next.waited};
    unasked_ += asks.on;
    next.run();
  }
}

}  // namespace bv
