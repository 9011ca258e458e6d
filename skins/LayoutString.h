// Layout rectangles are kept as texts of four decimal integers separated by commas ("35,35,720,576").
#pragma once

#include <array>
#include <string_view>

namespace oku::skin {

// Splits on every comma, so an empty field reads 0 and never shifts the fields after it. Each field is
// read like atoi: blanks, an optional sign, then digits up to the first other character ("114-32"
// reads 114, "30 " reads 30); values beyond the int range are clamped. Missing fields read 0; text
// after a fourth comma is ignored.
std::array<int, 4> parseLayout(std::string_view text);

}  // namespace oku::skin
