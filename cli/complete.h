#pragma once
// The hidden completion command, through which a shell asks for the
// completions of a command line: "__complete WORDS... WORD" answers with
// candidate lines and ":DIRECTIVE" on standard output, then the closing
// notice on standard error; "__completeNoDesc" leaves descriptions out.
#include <string_view>

#include "cli/command.h"
#include "cli/run.h"

namespace cli {

inline constexpr std::string_view kCompleteName = "__complete";
inline constexpr std::string_view kCompleteNoDescName = "__completeNoDesc";

// The completion command's definition: hidden, flag parsing off, at least
// one word. Its error notes also go to the file named by
// BASH_COMP_DEBUG_FILE in the run's environment.
Command makeCompletionCommand();

// The subcommands of `cmd` that a shell may complete to and that begin
// with `toComplete`, in name order; the directive is NoFileComp when any
// subcommand counts (not hidden, and runnable or with such subcommands, or
// the help command), else Default.
Completions completeSubcommands(Node& cmd, std::string_view toComplete);

}  // namespace cli
