// Work that comes from outside the person's current step (a file handed in by a second
// launch or at start-up, the start-up's imports and automatic connect, a provisioning
// server's answer) never runs inside an open question.
//
// A blocking question waits in a nested event loop, so anything the event loop serves
// runs inside it: an import started there would change the configuration list under
// the code that asked the question. Such work is posted here instead. While a question
// is up it holds the gate (nested questions each hold); work posted meanwhile waits, in
// the order it came, and runs from the event loop once the last question is answered.
// One piece runs at a time: a question it asks holds the rest back again, and work
// posted while it runs comes after it. Only what is posted here waits: timers, sockets
// and the sessions' receive loops go on inside a question.
//
// Each piece names an owner: when the owner is gone by its turn it is dropped whole,
// never begun. When the person asks to quit (the main window's close, by the window
// manager or Alt+F4) nothing that waits begins until the close is decided: the close
// answers the questions up with their cancel buttons, and their answers must start
// nothing, but a question of work from outside is put aside here unanswered, out of
// sight, until the close is decided. A close that goes through drops what waits (traced,
// and each piece told, so that what it stands for is named), ends the questions put
// aside with their cancel buttons, and from then on nothing more is asked (a question
// answers its cancel button at once) and work from outside stops where it is (it asks
// `ending()`). A close the person cancels (the "Disconnect" question answered no) drops
// nothing: the questions put aside are asked again, and what waits is served after
// them, in order. Once the program ends (the last window closed, exitProgram(), the
// event loop's end) nothing posted after begins either, and every event loop ends, the
// questions' nested ones included. When no question is up and nothing waits, a piece
// runs at once, inside post().
//
// Work that waits is told: each question up that holds the gate and can say so (a hold
// made with a teller) shows what waits behind it, and hears again whenever that changes.
// A piece that waited for a question (or came while one was up) did not come from what
// the person does when it runs: a question it raises then waits for the person to turn
// to it, as a question the host raised does (asksUnasked()), and never takes the keys
// they are typing for the terminal.
//
// One gate per process: questions are nested event loops of the process's one thread,
// and they are asked from code that has no window to hand one in through.
#pragma once

#include <QPointer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class QObject;

namespace bv {

class OutsideWorkGate {
 public:
  static OutsideWorkGate& shared();

  // Held for its lifetime: a blocking question while it is up. `tell`, when given, is
  // how the question tells the person what waits behind it: called at once and whenever
  // that changes with the text to show (waitingTold()), empty when nothing waits.
  class Hold {
   public:
    Hold();
    explicit Hold(std::function<void(const std::string& waiting)> tell);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    friend class OutsideWorkGate;
    std::function<void(const std::string&)> tell_;
  };

  // Runs `work` now when the gate is open and nothing waits before it, else queues it.
  // `what` names it to the person while it waits (and in the trace): "the import of
  // Name.tpx". A piece dropped, never begun, is told by `dropped` with the reason (its
  // owner may be gone by then). `waited`: it waited for a question already before it was
  // posted (a file handed in while one was up, imported a moment later).
  void post(QObject* owner, std::string what, std::function<void()> work,
            std::function<void(const std::string& why)> dropped = nullptr, bool waited = false);

  // What waits, as a question that holds it back says it: "Waiting until this is
  // answered: " and the first few pieces' names, then how many more; empty when nothing
  // waits.
  std::string waitingTold() const;
  // A question asked now was raised by work that waited for a question (or by one made
  // to count so): nothing the person did at this moment raised it, and it waits for them
  // to turn to it. False inside a question (one nested in it is the session's, or the
  // person's own).
  bool asksUnasked() const { return unasked_ > 0 && holds_ == 0; }
  // For its lifetime, work that waited behind something other than a question of the
  // gate (the passcode pad at launch) asks as work that waited: its questions wait.
  class AsksUnasked {
   public:
    AsksUnasked() { ++shared().unasked_; }
    ~AsksUnasked() { --shared().unasked_; }
    AsksUnasked(const AsksUnasked&) = delete;
    AsksUnasked& operator=(const AsksUnasked&) = delete;
  };

  // A question is up.
  bool held() const { return holds_ > 0; }
  // The pieces waiting, in order, by their names.
  std::vector<std::string> waiting() const;
  // The program is ending: nothing more begins.
  bool ending() const { return quitting_; }

  // The person asks to quit (the main window's close, before anything answers the
  // questions up): nothing that waits begins until the close is decided, nothing is
  // dropped yet.
  void quitAsked();
  // The close goes through, the program ends: what waits is dropped now, and traced.
  void quitConfirmed();
  // The person stays after all: what waits is served, in order, once no question is up,
  // and a question of work from outside that the close answered is asked again first.
  void quitCancelled();
  // The person asked to quit and the close is not decided yet.
  bool closeAsked() const { return closing_; }

  // A question is asked by work from outside: a piece the gate runs, with no question
  // under it (questions nested in it are the session's, or the person's own).
  bool outsideWorkAsks() const { return running_ && holds_ == 0; }
  // The close answered such a question: it stays unanswered, out of sight, until the close
  // is decided: asked again (`askAgain`) when the person stays, ended (`end`: its cancel
  // button) when the close goes through. The question keeps the gate held meanwhile.
  void putAside(const QObject* question, std::function<void()> askAgain, std::function<void()> end);
  // The question was answered or went: it is no longer put aside.
  void takeBack(const QObject* question);
  // Ends the program's event loop (QCoreApplication::exit) after dropping what waits:
  // the end answers every question still up, and what waited must not begin then.
  static void exitProgram(int status);
  // The program is ending: what waits is dropped (and traced), nothing more begins or is
  // asked. (exitProgram's first step; the end of a run, however its loop ended.)
  void programEnds();

 private:
  struct Work {
    QPointer<QObject> owner;
    std::string what;
    std::function<void()> run;
    std::function<void(const std::string&)> dropped;
    bool waited = false;  // a question was up while it waited
  };
  struct Aside {
    const QObject* question;
    std::function<void()> askAgain, end;
  };
  OutsideWorkGate() = default;
  void release();
  // Watches for the program's end: the last window closed, the event loop ended.
  void watchTheEnd();
  // Drops what waits, each piece traced with the reason and told.
  void dropWaiting(const char* why);
  // A piece that never begins: traced and told.
  static void drop(Work& work, const char* why);
  // Runs what waits, in order, while the gate stays open.
  void runWaiting();
  // Runs what waits from the event loop, once the code on the stack has gone on.
  void scheduleRun();
  // The close is decided: the questions put aside are asked again (the person stays) or
  // ended.
  void closeDecided(bool stays);
  // Tells every question that can what waits now.
  void tellWaiting();

  int holds_ = 0;
  int unasked_ = 0;  // work that waited runs (or is made to count so)
  std::vector<Hold*> tellers_;  // the holds up that tell what waits, in the order they came
  bool running_ = false;    // a piece is running (work posted meanwhile comes after it)
  bool scheduled_ = false;  // a run is posted to the event loop
  bool endWatched_ = false;
  bool quitting_ = false;  // the program ends: nothing more begins
  bool closing_ = false;   // the person asked to quit and the close is not decided yet
  std::deque<Work> queue_;
  std::vector<Aside> aside_;  // questions of work from outside the close put aside
};

}  // namespace bv
