// A library that reaches up into a program.
#include "client/Window.h"
#include "platform/Paths.h"
