// ClientSkin's layout lookups, exported with plain names as the client program calls them.
#pragma once

extern "C" {

// Reads layout string `id` of ClientSkin into out[0..3] (x, y, width, height unless the caller takes
// that string in another sense). A number without a string, or an empty one, gives four zeros.
void Get_SPosition(unsigned int id, int* out);
}

// The control rectangles of a set-up page: fills the table of the page chosen by the low byte of
// `selector` (0 system, 1 camera, 2 motion, 3 sensor, 4 user, 5 alarm, 6 the base frame, 30 digital
// output, 31 scheduled connection) for the page variant `variant`, and returns it: rectangle k is the
// four ints x, y, width, height at 4k. Each page has a region of its own in one table that lives as
// long as the library, so earlier answers stay valid. Any other selector gives `variant` itself, cast.
// GUI thread only.
extern "C" int* Get_SetupControl_Position(unsigned int selector, int variant);
