#pragma once
// The kiv command tree.
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/run.h"

// The second paragraph of both long descriptions.
#define KIV_SCAFFOLD_PARAGRAPH                                              \
    "It was laid out by a project scaffold that sets up a command tree,\n" \
    "its flags and an optional configuration file, so that a new command\n" \
    "can be added as one more file."

namespace cmd {

extern cli::Command rootCmd;
extern cli::Command addCmd;
extern std::string cfgFile;

// The two initialisers that complete the tree before the run.
void initAdd();
void initRoot();

// The start-up hook: points the store at the configuration file and reads it.
void initConfig(cli::Run& run);

// The action of `add`.
void runAdd(cli::Node& cmd, const std::vector<std::string>& args);

// Runs the tree on the process arguments (argv[0] is the program's name),
// over the process's streams and environment; a failed run ends the
// process with exit status 1.
void Execute(int argc, char** argv);

}  // namespace cmd
