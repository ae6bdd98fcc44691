// The macro model: an object view of the macro files of the macros directory for the
// screens. One MorMacroObject per file (header values and, for character-mode macros,
// the editable steps MorMacroAction), the list of the macros of the current type kept
// for the process, the table of key values that carry a macro, the lookups by file
// name and key value, and the one way a macro is played.
//
// Secure texts live in the secret store only: a step holds its account in the file and
// its text in memory while it is edited; saving stores the text under a new account and
// removes the items the file no longer names. Nothing of a secure text is traced.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

struct app_s;

// Step kinds: the index into the step letters "wnupst".
enum MorMacroActionKind : int32_t {
  kMacroWaitFor = 0,    // "w": wait for host text (escaped)
  kMacroPause = 1,      // "n": pause a number of seconds
  kMacroUsername = 2,   // "u": send the session's user name
  kMacroPassword = 3,   // "p": send the session's password
  kMacroSecureText = 4, // "s": send a text of the secret store
  kMacroSend = 5,       // "t": send text (escaped)
};
inline constexpr int kMacroActionKinds = 6;

// Macro types as the "E" header line carries them, and the reload of every type.
inline constexpr int kMacroTypeIbm = 0;
inline constexpr int kMacroTypeCharacter = 1;
inline constexpr int kMacroTypeAll = 2;

// Key values a macro can be bound to are 1 to 65534; 0 is no key.
inline constexpr int kMacroKeyValueMax = 65534;

// The key value a macro file's header binds it to ("K", the last one when there are
// several), as the model and the keyboards read it: 0 when it binds none (no line, no
// number, or one outside 1 to kMacroKeyValueMax).
int32_t macroBoundKey(std::string_view content);
// The file as the macro screen keeps a macro bound to no key: its key binding ("K") and
// the binding's key label ("L") left out, every other line as it was.
std::string macroWithoutKeyBinding(std::string_view content);

struct MorMacroAction {
  int32_t action = kMacroWaitFor;
  std::string parm;        // the value as the file has it (an account for a secure text)
  std::string secureText;  // kind 4: the text of the secret store under parm

  MorMacroAction() = default;
  MorMacroAction(int32_t kind, std::string value) : action(kind), parm(std::move(value)) {}

  // A step for a step line ("w", "n", "u", "p", "s", "t"); nothing for any other line.
  // A secure-text step reads its text from the secret store (empty when there is none).
  static std::optional<MorMacroAction> actionFromLine(std::string_view line);
  // The step's line without its line end: the letter, a blank and parm (line breaks in
  // parm become blanks, so a value can never start a line of its own).
  std::string lineForAction() const;
  // A secure-text step first stores its text under a new account, which becomes parm
  // (false, and nothing written, when the store refuses it); then the line is written.
  // The item of the old account is left to the caller (see saveMacroToObject). refused
  // (when given) says why the store did not keep the text.
  bool writeToFile(FILE* file, std::string* refused = nullptr);
  // The name of a step kind as the screens show it; empty outside 0 to 5.
  static const char* textForAction(int32_t kind);
};

class MorMacroObject {
 public:
  bool autologin = false;             // the session's auto-login macro (set by the screens)
  std::string title;                  // "T", empty when missing
  std::string filename;               // name in the macros directory: the macro's identity
  std::optional<std::string> keyLabel;  // "L", none when missing
  std::string keyText;                // label of the bound on-screen key (set by the screens)
  int32_t keyValue = 0;               // "K", 0 when not bound
  int32_t oldKeyValue = 0;            // key value before an edit
  int32_t macroType = 0;              // "E": 1 character mode, 0 IBM
  std::vector<MorMacroAction> macroActions;  // the step lines of the six kinds, in file order

  // Reads a file of the macros directory. Nothing when the name is no plain file name
  // or the file cannot be read; error (when given) then says why in words a person can
  // act on.
  static std::optional<MorMacroObject> macroObjectWithFile(const std::string& name, std::string* error = nullptr);
  static std::optional<MorMacroObject> macroObjectWithTitle(const std::string& title, const std::string& name);

  // Account -> secure text of this macro's secure-text steps.
  std::map<std::string, std::string> secureActionDictionary() const;

  // Writes this (edited) macro to its file: header, the session configuration's
  // auto-login settings when autologin differs from the target's, and for a
  // character-mode macro the steps; then copies the values into target. Secure texts
  // go to new accounts; the items the file named before and names no more are removed
  // once the new file is in place (nothing is removed when writing fails). app: the
  // session record whose configuration model and macro state the save goes through.
  // False, with the reason in error, when the file could not be written.
  bool saveMacroToObject(MorMacroObject& target, const std::string& configFilename, app_s* app,
                         std::string* error = nullptr);

  // The full path in the macros directory.
  std::string path() const;
};

using MorMacroList = std::vector<std::shared_ptr<MorMacroObject>>;

// The name offered for a new recording: "New Macro" when no macro of the list has that
// title, else the first "New Macro N" (N from 1 to 97) that none has, else "New Macro".
std::string macroNameForNewRecording(const MorMacroList& list);

// The macros of the macros directory as the screens and the keyboards see them: the list
// of the current type, its key table, and the session macros are played in and saved
// with. The application makes one for its session record and hands it to the macro
// screens, the session editor and the keyboards' macro keys (main thread only).
class MorMacroModel {
 public:
  // session: the record macros are played in and saved with (null: none).
  explicit MorMacroModel(app_s* session = nullptr) : app_(session) {}
  MorMacroModel(const MorMacroModel&) = delete;
  MorMacroModel& operator=(const MorMacroModel&) = delete;

  // Rebuilds the list and the key table from the macros directory: the macros of the
  // type (0 IBM, 1 character mode, 2 all), in the file store's order.
  const MorMacroList& reloadMacros(int type);
  // The current list whatever its type, else reloadMacros(type).
  const MorMacroList& macroListForType(int type);
  // In the current list (loaded for all types when there is none): the macro whose file
  // name is name with its extension replaced by ".bvmacro".
  std::shared_ptr<MorMacroObject> macroObjectForHash(const std::string& name);
  // The macro bound to a key value of 1 to 65534.
  std::shared_ptr<MorMacroObject> macroObjectForKeyValue(int value);
  // That macro's key label when it is not empty.
  std::optional<std::string> labelForKeyValue(int value);
  // Account -> secure text over every macro of the current list.
  std::map<std::string, std::string> secureActionDictionary() const;
  // That dictionary as an XML property list; nothing (with a trace line) when a text
  // cannot be carried by one.
  std::optional<std::string> secureActionData() const;

  void setApp(app_s* app) { app_ = app; }
  app_s* app() const { return app_; }
  // Plays the macro in the model's session; false (nothing played) when there is no
  // session or its file cannot be read.
  bool playMacro(const MorMacroObject& macro);

 private:
  std::optional<MorMacroList> list_;  // none until the first reload
  std::array<uint8_t, kMacroKeyValueMax + 1> keys_{};
  app_s* app_ = nullptr;
};

}  // namespace bv
