// ClientSkin's layout lookups, exported with plain names as the client program calls them.
#pragma once

extern "C" {

// Reads layout string `id` of ClientSkin into out[0..3] (x, y, width, height unless the caller takes
// that string in another sense). A number without a string, or an empty one, gives four zeros.
void Get_SPosition(unsigned int id, int* out);
}
