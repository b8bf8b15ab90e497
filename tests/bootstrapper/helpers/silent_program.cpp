// Takes the place of a main program too old to know "--version": it opens its window instead of
// answering, so it runs on until it is ended (a limit of its own keeps a failed test from leaving
// it behind for long).

#include <unistd.h>

int main()
{
    alarm(30);
    for (;;) {
        pause();
    }
}
