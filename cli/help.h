#pragma once
// Help screens and usage texts of a command, and the generated help
// command's definition.
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/flags.h"
#include "cli/run.h"

namespace cli {

// How the command is called, its listed subcommands and its flags, in
// fixed sections; ends with a newline. Sorts the command's subcommands.
std::string usageString(Node& cmd);

// The long description (else the short one) without trailing white space,
// an empty line, then the usage text when the command is runnable or has
// subcommands.
std::string helpScreen(Node& cmd);

// Writes the help screen to the run's standard output; a failed write is
// reported on its error stream as "write /dev/stdout: <error>".
void showHelp(Node& cmd);

// The flag lines of one help section, aligned, in the given order; no
// trailing newline.
std::string flagUsages(const std::vector<Flag*>& flags);

// The help command's long description, which names the root.
std::string helpLongDescription(std::string_view rootName);

// The definition of the generated help command ("help [command]"), whose
// action shows the help screen of the command that its words name.
// `longDesc` must outlive the definition.
Command makeHelpCommand(std::string_view longDesc);

}  // namespace cli
