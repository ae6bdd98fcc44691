#include "tools/session/session_driver.h"

#include <dirent.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <cerrno>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/connections/connection.h"
#include "session/macros/macros.h"
#include "session/config/mordict.h"
#include "session/runtime/app.h"
#include "app/delegate/session_delegate.h"
#include "lib/os/print_folder.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/prompt.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/te.h"
#include "lib/util/named_keys.h"
#include "lib/util/stringdict.h"
#include "platform/print/system_print_service.h"
#include "platform/qt/end_signals.h"
#include "platform/qt/run_loop.h"
#include "platform/secrets/file_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "session/printing/print_config.h"
#include "session/printing/printing.h"
#include "tools/session/script.h"

namespace bv::session {

std::string usage() {
  return "usage: brisvale-session --config FILE [--documents DIR] [--answer TEXT]... [--script FILE]\n"
         "                        [--png FILE] [--timeout MS]\n"
         "script commands: wait TEXT, type TEXT, key NAME, sleep MS, records N, dump, cells, png FILE,\n"
         "  closed, disconnect, fds; macros: record [TITLE], record-user, record-password, record-secure TEXT,\n"
         "  record-stop (prints \"macro PATH\"), play MACRO, played (until the macro has ended);\n"
         "  printing: print-screen, printed (until every print job has gone out)\n"
         "type TEXT takes escapes (\\r \\e ^C \\x1b); key NAME a key name below or a raw value 0xNNNN.\n" +
         keyNamesHelp();
}

bool parseArgs(const std::vector<std::string>& args, Options& o, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string number;
    if (a == "--config") {
      if (!value(o.config)) return false;
    } else if (a == "--documents") {
      if (!value(o.documents)) return false;
    } else if (a == "--answer") {
      std::string answer;
      if (!value(answer)) return false;
      o.answers.push_back(answer);
    } else if (a == "--script") {
      if (!value(o.script)) return false;
    } else if (a == "--png") {
      if (!value(o.png)) return false;
    } else if (a == "--timeout") {
      if (!value(number)) return false;
      o.timeoutMs = atoi(number.c_str());
      if (o.timeoutMs <= 0) {
        error = "--timeout needs a positive number of milliseconds";
        return false;
      }
    } else {
      error = "unknown argument " + a;
      return false;
    }
  }
  if (o.config.empty()) {
    error = "--config is required";
    return false;
  }
  return true;
}

namespace {

// The open descriptors of the process, with what each refers to.
std::vector<std::string> openDescriptorList() {
  std::vector<std::string> list;
  if (DIR* d = opendir("/proc/self/fd")) {
    int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.' || atoi(e->d_name) == own) continue;
      char target[256] = {};
      std::string link = std::string("/proc/self/fd/") + e->d_name;
      ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      list.push_back(std::string(e->d_name) + "=" + (n > 0 ? std::string(target, n) : "?"));
    }
    closedir(d);
  }
  return list;
}

int openDescriptors() { return static_cast<int>(openDescriptorList().size()); }

// Answers prompts from --answer in order. A question without an answer is cancelled and
// remembered, which ends the run.
class AnswerPrompt : public BlockingPrompt {
 public:
  PromptResult show(const PromptRequest& request) override {
    PromptResult r;
    if (answers.empty()) {
      if (unanswered.empty()) unanswered = request.title.empty() ? request.message : request.title;
      return r;
    }
    std::string a = answers.front();
    answers.pop_front();
    if (!request.useTextField) {
      r.result = a == "yes" || a == "y" || a == "1" || a == "ok" ? 1 : 0;
    } else {
      r.result = 1;
      r.text = a;
    }
    r.useToggle = request.useToggle;
    return r;
  }
  std::deque<std::string> answers;
  std::string unanswered;
};

// The delegate of the windowed application, with errors and alerts on standard error
// and the end of the session noted.
class Driver : public SessionDelegate {
 public:
  Driver(const Options& o, app_s* a) : SessionDelegate(a), options(o), app(a) {}

  void useReadSocket(int descriptor) override {
    SessionDelegate::useReadSocket(descriptor);
    if (descriptor > 0) {
      everConnected = true;
    } else if (everConnected && !reportedDisconnect && !ending) {
      reportedDisconnect = true;
      fprintf(stderr, "brisvale-session: disconnected\n");
    }
  }
  void appClose() override { finish(status); }
  // The script's first line runs before the host's first bytes are taken, not at the
  // next tick: a host that greets at once (its login prompt with the banner) would
  // otherwise pass before a "record" or "play" on that line could see it.
  void beforeReceive() override {
    if (hostSpoke) return;
    hostSpoke = true;
    step();
  }
  void showError(const std::string& message, bool fatal, bool) override {
    fprintf(stderr, "brisvale-session: %s%s\n", fatal ? "connection error: " : "", message.c_str());
    if (fatal && status == 0) status = 2;
  }
  // The dialog-script interpreter's "Macro Timeout" alert.
  void showAlert(const std::string& title, const std::string& message, const std::string&) override {
    fprintf(stderr, "brisvale-session: %s: %s\n", title.c_str(), message.c_str());
  }

  void begin(std::vector<Command> script, bool hasScript) {
    commands = std::move(script);
    scripted = hasScript;
    stepTimer.start();
  }

  // Every end of the run (the script's end or time-out, the host hanging up, a close on
  // disconnect) lets the print jobs on their way (the one an ended connection closed
  // among them) go out or be kept as PDF first, for at most the script's wait.
  void finish(int code) {
    if (ending) return;
    ending = true;
    if (status == 0) status = code;
    endingSince.start();
    endOncePrinted();
  }

  void endOncePrinted() {
    if (exited) return;
    if (!printsDone()) {
      if (endingSince.elapsed() <= options.timeoutMs) return;  // the step timer comes again
      fprintf(stderr, "brisvale-session: print jobs still unanswered at the end\n");
    }
    exited = true;
    stepTimer.stop();
    QGuiApplication::exit(status);
  }

  // SIGTERM, SIGINT or SIGHUP: the run ends as the script's end does (host printing
  // still open ends with the connection and goes out, what is on its way is waited for),
  // and then by the signal.
  void endBySignal(int signal) {
    fprintf(stderr, "brisvale-session: %s: the run ends\n", EndSignals::name(signal));
    if (app->connection) app_disconnect_ex(app, 0, false, false);
    finish(128 + signal);
  }

  void fail(int code, const std::string& message) {
    fprintf(stderr, "brisvale-session: %s\n", message.c_str());
    if (status == 0) status = code;
    if (app->connection) app_disconnect_ex(app, 0, false, false);
    finish(code);
  }

  bool connected() { return app->connection && app->connection->IsConnected() == 1; }

  void step() {
    if (ending) return endOncePrinted();
    if (!prompt->unanswered.empty()) return fail(3, "no answer for the prompt \"" + prompt->unanswered + "\"");
    if (status != 0 && !app->connection) return finish(status);
    if (!everConnected) {
      if (app->connection && app->socket == -2) return;  // connecting
      if (!app->connection) return fail(2, "connect failed");
    }
    if (next >= commands.size()) {
      if (!scripted) {
        // Without a script: run until the host ends the session, then show the screen.
        if (connected()) return;
        printf("%s", app_screen_text(app).c_str());
        fflush(stdout);
      }
      if (!options.png.empty() && !writePng(options.png)) return;
      if (app->connection) app_disconnect_ex(app, 0, false, false);
      return finish(0);
    }
    const Command& c = commands[next];
    auto elapsed = [&] { return since.elapsed(); };
    if (!started) {
      since.start();
      started = true;
    }
    auto done = [&] {
      ++next;
      started = false;
    };
    if (c.verb != "closed" && c.verb != "disconnect" && c.verb != "dump" && c.verb != "cells" && c.verb != "png" && c.verb != "fds" &&
        c.verb != "record-stop" && c.verb != "printed" && c.verb != "print-screen" && !connected() && app->socket != -2)
      return fail(5, "the host ended the session before script line " + std::to_string(c.line));
    if (c.verb == "wait") {
      if (app_screen_text(app).find(c.argument) != std::string::npos) return done();
      if (elapsed() > options.timeoutMs) {
        printf("%s", app_screen_text(app).c_str());
        fflush(stdout);
        return fail(4, "timed out waiting for \"" + c.argument + "\" (script line " + std::to_string(c.line) + ")");
      }
    } else if (c.verb == "type") {
      std::vector<int> keys;
      std::string error;
      if (!typedKeys(c.argument, keys, error)) return fail(1, error);
      for (int k : keys) app_onkey(app, k);
      done();
    } else if (c.verb == "key") {
      const int value = namedKey(c.argument, app->mode);
      if (value < 0) {
        static const char* const kKeyboards[] = {"character", "3270", "5250"};
        const bool ibm = app->mode == kMode3270 || app->mode == kMode5250;
        return fail(1, "script line " + std::to_string(c.line) + ": \"" + c.argument + "\" is no key of a " +
                           kKeyboards[app->mode == kMode5250 ? 2 : ibm ? 1 : 0] + " session");
      }
      app_onkey(app, value);
      done();
    } else if (c.verb == "sleep") {
      if (elapsed() >= atoi(c.argument.c_str())) done();
    } else if (c.verb == "records") {
      if (app->hostRecords >= atoll(c.argument.c_str())) return done();
      if (elapsed() > options.timeoutMs)
        return fail(4, "timed out waiting for host record " + c.argument + " (" + std::to_string(app->hostRecords) +
                           " came; script line " + std::to_string(c.line) + ")");
    } else if (c.verb == "dump") {
      printf("%s", app_screen_text(app).c_str());
      fflush(stdout);
      done();
    } else if (c.verb == "cells") {
      printf("%s", app_screen_cells(app).c_str());
      fflush(stdout);
      done();
    } else if (c.verb == "png") {
      if (writePng(c.argument)) done();
    } else if (c.verb == "closed") {
      if (!app->connection) return done();
      if (elapsed() > options.timeoutMs) return fail(4, "timed out waiting for the host to end the session");
    } else if (c.verb == "disconnect") {
      app_disconnect(app);
      done();
    } else if (c.verb.compare(0, 6, "record") == 0 || c.verb.compare(0, 4, "play") == 0) {
      if (!macroStep(c, elapsed())) return;
      done();
    } else if (c.verb == "print-screen") {
      // The keyboard's print-screen key, as the session screen hands it on.
      app_print_screen(app);
      done();
    } else if (c.verb == "printed") {
      if (printsDone()) return done();
      if (elapsed() > options.timeoutMs) return fail(4, "timed out waiting for the print jobs to go out");
    } else if (c.verb == "fds") {
      printf("fds %d %d\n", openDescriptors(), startDescriptors);
      if (getenv("BV_SESSION_FDS"))
        for (const auto& f : openDescriptorList()) fprintf(stderr, "  %s\n", f.c_str());
      fflush(stdout);
      done();
    }
  }

  // The macro commands; false while "played" still waits (or after a failure).
  bool macroStep(const Command& c, qint64 elapsed) {
    if (c.verb == "record") {
      const char* path = app_macro_begin_recording(app, c.argument.empty() ? nullptr : c.argument.c_str(), nullptr,
                                                   app->mode == kModeCharacter ? "1" : "0");
      if (!path) return fail(1, "cannot create a macro file (script line " + std::to_string(c.line) + ")"), false;
      recording = path;
    } else if (c.verb == "record-user") {
      app_macro_add_username(app);
    } else if (c.verb == "record-password") {
      app_macro_add_password(app);
    } else if (c.verb == "record-secure") {
      app_macro_add_secure(app, c.argument.c_str());
    } else if (c.verb == "record-stop") {
      app_macro_stop_recording(app);
      printf("macro %s\n", recording.c_str());
      fflush(stdout);
    } else if (c.verb == "play") {
      // A file that is there but cannot be played (unreadable, too large) is an error,
      // not macro text.
      if (std::string path = _macro_get_file_path(c.argument.c_str()); !path.empty() && !readMacroFile(path))
        return fail(1, "cannot play the macro " + path + " (unreadable or larger than " +
                           std::to_string(kMacroFileMax) + " bytes)"),
               false;
      app_macro_playback(app, c.argument.c_str());
      // As the macro screen plays one: a wait for the IBM screen already shown ends at once.
      if (app->mode != kModeCharacter && app->macroPlaying)
        app_macro_playback_continue_with_hash(app, app_get_screenhash(app).c_str());
    } else if (c.verb == "played") {
      if (!app->macroPlaying) return true;
      if (elapsed > options.timeoutMs) fail(4, "timed out waiting for the macro to end");
      return false;
    }
    return true;
  }

  bool printsDone() { return !app_print_job_open(app) && app_print_pending(app) == 0; }

  bool writePng(const std::string& path) {
    std::string error;
    if (!winwritepng(app->pgl, path.c_str(), &error)) {
      fail(6, "cannot write " + path + ": " + error);
      return false;
    }
    return true;
  }

  const Options& options;
  app_s* app;
  AnswerPrompt* prompt = nullptr;
  RepeatingTimer stepTimer{10, [this] { step(); }};
  bool hostSpoke = false;
  std::vector<Command> commands;
  std::string recording;  // path of the macro being recorded
  size_t next = 0;
  bool scripted = false;
  bool started = false;
  bool everConnected = false;
  bool reportedDisconnect = false;
  bool ending = false;
  bool exited = false;
  int status = 0;
  int startDescriptors = 0;
  QElapsedTimer since;
  QElapsedTimer endingSince;
};

}  // namespace

int run(int argc, char** argv, const Options& options) {
  if (!options.documents.empty()) setenv("BRISVALE_HOME", options.documents.c_str(), 1);
  std::vector<Command> commands;
  if (!options.script.empty()) {
    std::ifstream in(options.script);
    if (!in) {
      fprintf(stderr, "brisvale-session: cannot read the script %s\n", options.script.c_str());
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!parseScript(text.str(), commands, error)) {
      fprintf(stderr, "brisvale-session: %s\n", error.c_str());
      return 1;
    }
  }
  // The places that hold secrets are this user's alone, or nothing runs.
  std::string refused;
  std::vector<std::string> notes;
  bool placesOk = FileSecretStore::checkPlaces(&refused, &notes);
  for (const std::string& note : notes) fprintf(stderr, "brisvale-session: note: %s\n", note.c_str());
  if (!placesOk) {
    fprintf(stderr, "brisvale-session: %s\n", refused.c_str());
    return 1;
  }
  // What is not a regular file (a FIFO, a device, a folder) is refused at once.
  std::string why;
  std::optional<StringDict> loaded;
  ToldList leftOut;
  if (access(options.config.c_str(), F_OK) != 0)
    why = options.config + ": " + strerror(errno);
  else
    loaded = MorFileHandler::tryLoadFile(options.config, &why, &leftOut);
  if (!loaded) {
    fprintf(stderr, "brisvale-session: cannot read the configuration %s\n", why.c_str());
    return 1;
  }
  for (const std::string& line : leftOut) fprintf(stderr, "brisvale-session: note: left out %s\n", line.c_str());
  if (leftOut.more()) fprintf(stderr, "brisvale-session: note: left out %s\n", leftOut.moreText().c_str());
  StringDict configuration = std::move(*loaded);
  // A secret store that lost its passwords says so once, here.
  setSecretLossListener(
      [](const SecretLoss& loss) { fprintf(stderr, "brisvale-session: %s\n", loss.message.c_str()); });

  // Fonts for printed pages need Qt Gui; no window is ever shown.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt Gui wants a private runtime folder; outside a desktop session there is none, so
  // the run gets one of its own (0700), removed at the end.
  std::string runtimeDir;
  if (!getenv("XDG_RUNTIME_DIR")) {
    char pattern[] = "/tmp/brisvale-session-XXXXXX";
    if (mkdtemp(pattern)) {
      runtimeDir = pattern;
      setenv("XDG_RUNTIME_DIR", pattern, 1);
    }
  }
  struct RemoveRuntimeDir {
    std::string& dir;
    // Never throws: a folder that cannot be removed (no descriptor left) is told.
    ~RemoveRuntimeDir() {
      std::error_code failed;
      if (!dir.empty() && std::filesystem::remove_all(dir, failed) == static_cast<std::uintmax_t>(-1))
        fprintf(stderr, "brisvale-session: note: the run's own folder %s was not removed: %s\n", dir.c_str(),
                failed.message().c_str());
    }
  } removeRuntimeDir{runtimeDir};
  QGuiApplication application(argc, argv);
  // Jobs go to the system's default printer; one that cannot be printed is reported and
  // kept as a PDF in the print folder, said saved once it is written. A PDF that cannot be
  // written (a full disk) is told and the job dropped: there is no one to choose another
  // place, and the same place would only fail again.
  SystemPrintService printing;
  printing.setFailureHandler([&printing](const PrintDocument& job, const std::string& reason, bool,
                                         std::function<void(PrintDecision, const std::string&)> decide) {
    fprintf(stderr, "brisvale-session: print job not printed: %s\n", reason.c_str());
    std::string why;
    const HeldFileName file = newPrintFolderFile(job.name, &why);
    if (!file.path().empty() && printing.savePdf(job, file.path(), &why))
      fprintf(stderr, "brisvale-session: saved as %s\n", file.path().c_str());
    else
      fprintf(stderr, "brisvale-session: the job is dropped: %s\n", why.c_str());
    decide(PrintDecision::Discard, "");
  });
  AnswerPrompt prompt;
  for (const auto& a : options.answers) prompt.answers.push_back(a);
  setBlockingPrompt(&prompt);
  // The tool's own configuration objects, as the application makes its own: the file
  // store, the launch feature switches with the stored set over them, and the model.
  MorFileHandler files;
  MorFeatureList features;
  features.setLaunchFeatures(false);
  MorConfigModel model(files, features);
  model.loadFeatureSet();
  MorPrintConfigModel printers;

  app_set_debug_options(nullptr);  // errors and the chosen categories go to the documents' debug.log
  app_s* app = app_create();
  app->configModel = &model;
  app->printService = &printing;
  app->printers = &printers;
  app_macro_install_hooks(app);
  app_print_install_hooks(app);
  // The configuration is the model's current one, as in the application: macros read
  // its user name and password (secret store) from there.
  {
    StringDict current = configuration;
    if (!current.has("Filename")) current.set("Filename", options.config.substr(options.config.rfind('/') + 1));
    std::string filename = current.value("Filename");
    if (StringDict* known = model.dictionaryWithFilename(filename)) {
      *known = current;
    } else {
      model.tpxData().push_back(current);
    }
    model.setConfiguredWith(filename);
  }
  Driver driver(options, app);
  driver.prompt = &prompt;
  app->delegate = &driver;
  EndSignals endSignals([&driver](int signal) { driver.endBySignal(signal); });

  // As the application does: apply the configuration at launch, then connect with a
  // fresh dictionary of it.
  app_set_te_using_dictionary(app, app_dictionary_from_configuration(configuration).release());
  if (app->mode == kModeCharacter && app->emulateIndex >= 0 && app->emulateIndex < kEmulateCount &&
      emulateEngineIds[app->emulateIndex] != app->te->active_emulation)
    fprintf(stderr, "brisvale-session: note: emulation %d is not in this build; the session runs %s\n",
            app->emulateIndex, tl_emulate[app->te->active_emulation]);
  app_draw_banner(app);
  driver.begin(commands, !options.script.empty());
  callAfter(0, [&] {
    // Counted inside the event loop, which opens descriptors of its own at the start.
    driver.startDescriptors = openDescriptors();
    app_connect_using_dictionary(app, app_dictionary_from_configuration(configuration).release());
  });
  int status = application.exec();
  // What a host's burst dropped while jobs waited and was not told yet (the jobs still
  // waiting are kept at the print service's end, after this).
  if (const std::string dropped = app_print_take_untold_dropped(app); !dropped.empty()) tellAtProgramEnd(dropped);
  // The notes of print files the record did not take yet are written before the end, or told.
  if (std::string why; !writeWaitingPrintNotes(&why)) fprintf(stderr, "brisvale-session: %s\n", why.c_str());
  app->delegate = nullptr;
  setBlockingPrompt(nullptr);
  app_destroy(app);
  setSecretLossListener(nullptr);
  return status;
}

}  // namespace bv::session
