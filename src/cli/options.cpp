// The option parser every command shares.
#include "options.h"

#include "text_io.h"

namespace vorncli {

Option Flag(const std::string& name, const std::function<void()>& set) {
  return {name, "", "", "", [set](const std::string&) {
            set();
            return Next();
          }};
}

Option Valued(const std::string& name, const std::string& arg, const std::string& needs,
              const std::function<Step(const std::string&)>& take) {
  return {name, "", arg, needs, take};
}

Option Integer(const std::string& name, const std::string& arg, const std::string& needs, long long min, long long max,
               const std::function<void(long long)>& set) {
  return {name, "", arg, needs, [min, max, set](const std::string& value) {
            long long n = 0;
            if (!vornio::ParseIntegerInRange(value, min, max, n)) return UsageError();
            set(n);
            return Next();
          }};
}

Option Stop(const std::string& name, const std::string& alias, const std::function<Step()>& print) {
  return {name, alias, "", "", [print](const std::string&) { return print(); }, false};
}

int Report(const Command& command, const Step& step, std::ostream& out, std::ostream& err) {
  if (step.status == 0) {
    out << step.why;
    if (step.usage) out << command.usage;
  } else if (step.status > 0) {
    err << command.name << ": " << step.why << "\n";
    if (step.usage) err << command.usage;
  }
  return step.status;
}

int ParseOptions(const Command& command, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    Step step;
    if (options_end || a.size() < 2 || a[0] != '-') {
      step = command.operand(a);
    } else if (a == "--") {
      options_end = true;
      continue;
    } else {
      const size_t eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
      const std::string spelling = a.substr(0, eq);
      const Option* row = nullptr;
      for (const Option& o : command.options)
        if (spelling == o.name || (!o.alias.empty() && spelling == o.alias)) row = &o;
      if (!row || (eq != std::string::npos && row->arg.empty())) {
        step = UsageError(command.unknown + " " + a);
      } else if (row->arg.empty()) {
        step = row->take("");
      } else if (eq == std::string::npos && i + 1 >= args.size()) {
        step = UsageError();
      } else {
        step = row->take(eq != std::string::npos ? a.substr(eq + 1) : args[++i]);
      }
      if (row && step.status == 2 && step.why.empty()) step.why = row->name + " " + row->needs;
    }
    if (step.status >= 0) return Report(command, step, out, err);
  }
  return -1;
}

std::string UsageLine(const std::string& lead, const Command& command, size_t width) {
  const std::string indent(lead.size() + command.name.size() + 1, ' ');
  std::string text = lead + command.name + " " + command.operands;
  size_t line_start = 0;
  for (const Option& o : command.options) {
    if (!o.listed) continue;
    const std::string item = "[" + o.name + (o.arg.empty() ? "" : " " + o.arg) + "]";
    if (text.size() - line_start + 1 + item.size() > width) {
      text += "\n";
      line_start = text.size();
      text += indent + item;
    } else {
      text += " " + item;
    }
  }
  return text + "\n";
}

}  // namespace vorncli
