#pragma once
// A test program of the window that keeps to its own folders: Qt's file dialogs and the settings
// write under HOME and XDG_CONFIG_HOME, which point into a private folder for the program's life.
#include <stdlib.h>

#include "common/temp_dir.h"

namespace jx::test {

struct OwnHome {
    TempDir home;
    OwnHome() {
        ::setenv("HOME", home.path.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    }
};

}  // namespace jx::test
