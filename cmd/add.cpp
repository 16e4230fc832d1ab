/*
 * Adds a subcommand that prints one greeting line. initAdd attaches it to the root command and
 * must run before the command line is executed; runAdd then takes both words of the greeting from
 * the shared configuration store.
 */
#include "cmd/root.h"
#include "config/store.h"

namespace cmd {

cli::Command addCmd{
    .use = "add",
    .shortDesc = "A brief description of your command",
    .longDesc = "A longer description that spans multiple lines and likely contains examples\n"
                "and usage of using your command. For example:\n"
                "\n" KIV_SCAFFOLD_PARAGRAPH,
    .run = runAdd,
};

void initAdd() { rootCmd.addCommand(addCmd); }

void runAdd(cli::Node& cmd, const std::vector<std::string>&) {
    // A flag `name` would give the name's fallback; no command defines one.
    std::string fallbackName = "World";
    if (auto flag = cmd.flags().getText("name"); flag && !flag->empty()) fallbackName = *flag;

    const config::Store& store = config::Store::global();
    std::string name = store.getString("name");
    // An empty stored string counts as unset, so with neither key set the line is "Hello World".
    if (name.empty()) name = fallbackName;
    std::string greeting = store.getString("greeting");
    if (greeting.empty()) greeting = "Hello";
    cmd.run().out().write(greeting + " " + name + "\n");
}

}  // namespace cmd
