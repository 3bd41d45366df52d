/*
 * Entry point: hands the whole program over to the Windows shell's run.
 */
#include "shell/windows/start_up.h"

int main()
{
    reeltwine::windows_shell::run();
}
