#include "cmd/root.h"
namespace cmd {
void Execute() {}
}
