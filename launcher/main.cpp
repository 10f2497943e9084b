#include "LibraryLauncher.h"

int main(int argc, char** argv)
{
    // The library is unloaded only after the repair tool has returned.
    LibraryLauncher launcher;
    return launcher.run(argc, argv);
}
