// Runs until it is ended, and does nothing else. Started before the tests
// with its input and output on /dev/null, it keeps the Wine prefix busy, so
// that Wine's own services and its desktop process start once, from it, and
// live for the whole run. Otherwise they stop whenever the prefix falls idle
// and start again with the next test program, whose output pipe they
// inherit and hold open until the prefix is idle again: ctest then waits for
// each program in turn, and the tests never run side by side.
#include <windows.h>

int main()
{
    // The desktop's window is made by its own process, started for the
    // first program that asks for it.
    GetDesktopWindow();
    Sleep(INFINITE);
    return 0;
}
