#pragma once
// The system's descriptions of errors and signals, in the lower-case form
// that messages print ("no such file or directory", "killed").
#include <string>

namespace os {

std::string errorDescription(int errnum);
std::string signalDescription(int signum);

}  // namespace os
