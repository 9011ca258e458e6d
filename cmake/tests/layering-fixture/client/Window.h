#include "libs/link/Bad.h"
