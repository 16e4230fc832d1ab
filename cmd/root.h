#pragma once
namespace cmd {
void Execute();
}
