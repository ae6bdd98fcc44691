#include "tests/lib/te/wyse/wyse_fixture.h"
