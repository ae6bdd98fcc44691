// The script language of brisvale-session: one command per line.
//   wait TEXT      until the screen shows TEXT (time limit: --timeout, default 15 s)
//   type TEXT      types TEXT (escapes as in macro strings: \r, \e, ^C, \x1b ...)
//   key NAME       a named key as the session's keyboard sends it: the names of the one
//                  key-name table (lib/util/named_keys.h; usage() lists them), or 0xNNNN
//                  for a raw key value. A name no keyboard has is refused when the script
//                  is read; one the session's keyboard lacks ends the run (status 1).
//   sleep MS       lets the session run for MS milliseconds
//   records N      until the host has sent N whole records since the connect (3270 and
//                  5250; time limit: --timeout): a script that knows what the host sends
//                  waits for it rather than for a time
//   dump           prints the screen (one line per row, then "cursor ROW COL"; a 3270
//                  screen at its full width, field attributes, nulls and hidden fields
//                  as blanks)
//   cells          prints each row's attribute runs ("cells ROW line LA FIRST-LAST:ATTR ...")
//   png FILE       writes the framebuffer as a PNG picture
//   closed         until the host ends the session
//   disconnect     ends the session from this side
//   fds            prints "fds N START": open descriptors now and before the connect
//   record [TITLE]  starts recording a macro (character or IBM mode as the session runs)
//   record-user     records a user-name step and sends the configuration's user name
//   record-password records a password step and sends the password (secret store)
//   record-secure TEXT  records a secure-text step: TEXT goes to the secret store and
//                   the host, the macro file keeps only its account
//   record-stop     ends the recording and prints "macro PATH"
//   play MACRO      plays a macro: a file path, a file of the macros directory, or text
//   played          until the playing macro has ended (time limit: --timeout)
// Blank lines and lines starting with "#" are skipped.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bv::session {

struct Command {
  std::string verb;
  std::string argument;
  int line = 0;
};

// Parses a script; false with a message naming the line on an unknown command.
bool parseScript(const std::string& text, std::vector<Command>& commands, std::string& error);

// The key values a "type" text sends: escapes expanded, UTF-8 decoded into UTF-16 units.
bool typedKeys(const std::string& text, std::vector<int>& keys, std::string& error);

// The key value a "key NAME" sends in a session mode (kModeCharacter, kMode3270,
// kMode5250): the key of that name on the mode's keyboard (lib/util/named_keys.h) as the
// keyboards send it (a character, or 0xF000 plus the key code), or a raw value written
// 0xNNNN; -1 when the mode's keyboard has no key of that name.
int namedKey(const std::string& name, int sessionMode);
// A raw key value written 0xNNNN (0 to 0xFFFF); nothing for any other text.
std::optional<int> rawKeyValue(const std::string& name);

}  // namespace bv::session
