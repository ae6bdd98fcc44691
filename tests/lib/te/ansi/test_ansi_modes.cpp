#include "lib/te/ansi/ansi_fixture.h"
