// Set before main, so before the QApplication reads any of it.
#include "common/own_home.h"

static jx::test::OwnHome ownHome;
