// The option parser every command shares: a command lists its options in a
// table, one row each (spelling, value, usage-line item, checker), and
// ParseOptions reads the arguments against it. "--opt value" and
// "--opt=value" both give a value, "--" ends the options, and what is not an
// option is an operand; the messages and exit statuses follow from the rows.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace vorncli {

// What one argument came to: go on, or stop the command with an exit status.
struct Step {
  int status = -1;     // -1 to go on, else the exit status
  std::string why;     // status 1 or 2: the reason on standard error, as
                       // "COMMAND: why" (empty with 2: the option's `needs`);
                       // status 0: printed as it is on standard output
  bool usage = false;  // the usage follows (on standard error for 2, on
                       // standard output for 0)
};

inline Step Next() { return {}; }
// Stops with status 0 after `text` (and the usage with `usage`) on standard output.
inline Step Print(const std::string& text, bool usage = false) { return {0, text, usage}; }
// A usage error (status 2, the usage follows); without a reason, the
// option's own `needs`.
inline Step UsageError(const std::string& why = "") { return {2, why, true}; }
// A value that is well formed but cannot be used (status 1, no usage).
inline Step Failure(const std::string& why) { return {1, why, false}; }

// One row of a command's option table.
struct Option {
  std::string name;                                    // "--frame"
  std::string alias;                                   // another spelling ("-h"), or empty
  std::string arg;                                     // the value's name in the usage line ("K"); empty for a flag
  std::string needs;                                   // after the name, the usage error for a missing or
                                                       // refused value: "needs a frame number from 0"
  std::function<Step(const std::string& value)> take;  // "" for a flag
  bool listed = true;                                  // an item of the usage line (not --help, --version)
};

// A flag: no value; `set` runs when it is given.
Option Flag(const std::string& name, const std::function<void()>& set);
// An option with a value, checked by `take`.
Option Valued(const std::string& name, const std::string& arg, const std::string& needs,
              const std::function<Step(const std::string&)>& take);
// A whole number from `min` to `max` (vornio::ParseIntegerInRange): anything
// else, an overflow too, is the usage error "NAME needs".
Option Integer(const std::string& name, const std::string& arg, const std::string& needs, long long min, long long max,
               const std::function<void(long long)>& set);
// An option that prints and ends the command with status 0 (--help,
// --version), left out of the usage line.
Option Stop(const std::string& name, const std::string& alias, const std::function<Step()>& print);

struct Command {
  std::string name;      // "vorn convert": the start of every message
  std::string operands;  // "IN OUT", after the name in the usage line
  std::vector<Option> options;
  // Each operand in order, as it comes among the options.
  std::function<Step(const std::string&)> operand;
  // What an argument that starts with "-" and matches no row is called.
  std::string unknown = "unknown option";
  // The usage printed after a usage error and by --help: the usage line
  // (UsageLine) and the lines after it.
  std::string usage;
};

// Reads `args` against the table of `command`. Returns -1 when all were
// taken, else the exit status of the step that stopped, its text printed.
int ParseOptions(const Command& command, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Prints what `step` says (nothing for Next) and returns its status.
int Report(const Command& command, const Step& step, std::ostream& out, std::ostream& err);

// "LEAD NAME OPERANDS [--opt ARG] ..." from the listed rows, wrapped before
// `width` columns with the later lines indented under the operands; ends
// with a line end.
std::string UsageLine(const std::string& lead, const Command& command, size_t width = 80);

}  // namespace vorncli
