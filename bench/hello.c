/* The yardstick: a static C program that writes one line. */
#include <unistd.h>

int main(void) {
    static const char line[] = "Hello World\n";
    return write(1, line, sizeof line - 1) < 0;
}
