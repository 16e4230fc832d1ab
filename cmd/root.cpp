/*
 * Builds the command tree, runs it on the process arguments and loads the configuration. Execute
 * completes the tree first, then registers initConfig as the start-up hook; the hook reads
 * cfgFile, which the "config" flag is bound to, and fills the global store that commands read.
 */
#include "cmd/root.h"

#include <cstdlib>

#include "os/output.h"
#include "config/home.h"
#include "config/store.h"

namespace cmd {

cli::Command rootCmd{
    .use = "kiv",
    .shortDesc = "A brief description of your application",
    .longDesc = "A longer description that spans multiple lines and likely contains\n"
                "examples and usage of using your application. For example:\n"
                "\n" KIV_SCAFFOLD_PARAGRAPH,
};

std::string cfgFile;

namespace {
bool toggle = false;  // accepted on the command line, read by nothing
}  // namespace

void initRoot() {
    rootCmd.persistentFlags().defineText(&cfgFile, "config", 0, "", "config file (default is $HOME/.kiv.yaml)");
    rootCmd.flags().defineBool(&toggle, "toggle", 't', false, "Help message for toggle");
}

void initConfig(cli::Run& run) {
    config::Store& store = config::Store::global();
    // A path given by flag skips the home lookup, so a missing home directory ends the process
    // only when no path was given.
    if (!cfgFile.empty()) {
        store.setConfigFile(cfgFile);
    } else {
        auto home = config::homeDirectory(run.environment());
        if (!home) {
            run.out().write(home.error().message + "\n");
            std::exit(1);
        }
        store.addConfigPath(*home);
        store.setConfigName(".kiv");
    }
    store.automaticEnv();
    // A failed read prints nothing here and does not stop the run.
    if (store.readInConfig()) run.out().write("Using config file: " + store.configFileUsed() + "\n");
}

void Execute(int argc, char** argv) {
    initAdd();
    initRoot();
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
    cli::Run run(rootCmd, {os::standardOutput(), os::standardError()}, os::Environment::process());
    run.onInitialize(initConfig);
    if (auto result = run.execute(words); !result) {
        run.out().write(result.error().message + "\n");
        std::exit(1);
    }
}

}  // namespace cmd
