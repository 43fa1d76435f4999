// entry.cpp - the program entry the platform expects, for layering checks of the modules
// below the installer, which provides the real one.
int ProgramMain(int, char**) {
    return 0;
}
