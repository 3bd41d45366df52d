/*
 * Starts the program through the GTK shell's run function; main returns 0 if run ever returns.
 */
#include "shell/gtk/start_up.h"

int main()
{
    reeltwine::run();
}
