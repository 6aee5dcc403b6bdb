#pragma once

// The commands and options of bl4410-cli as tables: what each command takes, and the help, usage
// and synopsis texts made from them. The argument parser reads the same rows.

#include "cli/cliarguments.h"

#include <QString>

#include <span>
#include <vector>

namespace bl4410 {

inline const QString CliProgramName = QStringLiteral("bl4410-cli");

enum class Positional { None, File, Payload, Log, Logs, JobFile, LineUrl };

// Every option of every command: its value's name (a switch has none), what it does wherever a
// command does not say more, and the request field a switch turns on.
struct OptionRow {
    const char* name;
    const char* valueName;
    const char* description;
    bool CliRequest::*flag;
    const char* shortName = nullptr; // a one-letter name besides the long one
    const char* jobKey = nullptr;    // job new: the job file's key the value goes to
};

// An option as one command takes it; a description here replaces the table's, and an option
// with neither is named in the synopsis only.
struct CommandOption {
    const char* name;
    const char* description = nullptr;
};

struct CommandSpec {
    CliCommand command;
    const char* name;
    Positional positional;
    std::vector<CommandOption> options; // in the order the synopsis and the help list them
    bool gang;                          // --port may be given for several ports
    const char* summary;
    const char* notes;
};

[[nodiscard]] std::span<const CommandSpec> commandTable();
[[nodiscard]] const CommandSpec* findCommand(const QString& name);
// The option table's row of `name`, which must be there.
[[nodiscard]] const OptionRow& optionRow(const char* name);
[[nodiscard]] bool takesPort(const CommandSpec& spec);
[[nodiscard]] QString positionalName(Positional positional);
// "usage: ..." with the command's options and notes, as COMMAND --help prints it.
[[nodiscard]] QString commandHelp(const CommandSpec& spec);

} // namespace bl4410
