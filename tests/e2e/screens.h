/*
 * Holds the expected screens as strings joined from shared pieces, so a wording that several
 * screens have in common is changed in one place. Usage texts are built first, and the help texts
 * put a description in front of them. The strings are joined at start-up in the order of their
 * definitions, so a piece must stand above the text that uses it.
 */
#pragma once
// The program's help screens and usage texts, byte for byte.
#include <string>

namespace e2e::screens {

// Ends in one line feed; the help texts add the blank lines around it.
inline const std::string kScaffold =
    "It was laid out by a project scaffold that sets up a command tree,\n"
    "its flags and an optional configuration file, so that a new command\n"
    "can be added as one more file.\n";

// Stops where the help flag's line belongs, between --config and --toggle, so the line can be put
// in or left out.
inline const std::string kRootUsageHead =
    "Usage:\n"
    "  kiv [command]\n"
    "\n"
    "Available Commands:\n"
    "  add         A brief description of your command\n"
    "  help        Help about any command\n"
    "\n"
    "Flags:\n"
    "      --config string   config file (default is $HOME/.kiv.yaml)\n";
inline const std::string kRootUsageTail =
    "  -t, --toggle          Help message for toggle\n"
    "\n"
    "Use \"kiv [command] --help\" for more information about a command.\n";

// The root's usage text once the root has run (it has its help flag).
inline const std::string kRootUsage = kRootUsageHead + "  -h, --help            help for kiv\n" + kRootUsageTail;
// The root's usage text when only the help command ran.
inline const std::string kRootUsageNoHelpFlag = kRootUsageHead + kRootUsageTail;

inline const std::string kRootHelp =
    "A longer description that spans multiple lines and likely contains\n"
    "examples and usage of using your application. For example:\n"
    "\n" + kScaffold + "\n" + kRootUsage;

// The six spaces fill the place of a short flag such as "-h, ", which keeps the long names
// aligned.
inline const std::string kGlobalFlags =
    "Global Flags:\n"
    "      --config string   config file (default is $HOME/.kiv.yaml)\n";

inline const std::string kAddUsage =
    "Usage:\n"
    "  kiv add [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for add\n"
    "\n" + kGlobalFlags;

// The opening lines break at another word than in kRootHelp, so the two cannot share them.
inline const std::string kAddHelp =
    "A longer description that spans multiple lines and likely contains examples\n"
    "and usage of using your command. For example:\n"
    "\n" + kScaffold + "\n" + kAddUsage;

inline const std::string kHelpHelp =
    "Help provides help for any command in the application.\n"
    "Simply type kiv help [path to command] for full details.\n"
    "\n"
    "Usage:\n"
    "  kiv help [command] [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for help\n"
    "\n" + kGlobalFlags;

inline const std::string kCompleteUsage =
    "Usage:\n"
    "  kiv __complete [command-line]\n"
    "\n"
    "Aliases:\n"
    "  __complete, __completeNoDesc\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for __complete\n"
    "\n" + kGlobalFlags;

}  // namespace e2e::screens
