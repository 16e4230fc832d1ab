#pragma once
// cli::Error, the one way the framework fails: every function of it that
// can fail returns std::expected<T, Error> (T = void when nothing else
// comes back).
#include <expected>
#include <string>
#include <utility>

namespace cli {

// A failure and the message that the failure report prints. A help
// request travels the same road as a failure and is told apart by its
// kind, never by its text.
struct Error {
    enum class Kind { Failure, HelpRequested };
    Kind kind = Kind::Failure;
    std::string message;

    static Error failure(std::string message) { return {Kind::Failure, std::move(message)}; }
    // What the parser gives for a help flag that the set lacks, and the run
    // for a help flag that is set or a command without an action.
    static Error helpRequested() { return {Kind::HelpRequested, "flag parser: help requested"}; }
    bool isHelpRequest() const { return kind == Kind::HelpRequested; }
};

// A failure as the result of a function returning std::expected.
inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error::failure(std::move(message))); }

}  // namespace cli
