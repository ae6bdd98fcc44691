#include "lib/te/wyse/wyse_fixture.h"
