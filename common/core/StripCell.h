// Where a numbered button's face lies in a shared picture strip of two rows of eight cells, and
// which of the three strips (normal, pressed, disabled) a button state draws from.
#pragma once

namespace oku {

struct StripCell {
    int x = 0;          // left of the cell
    int y = 0;          // top of the cell as first computed: height x row
    int rowOffset = 0;  // top of the cell for buttons on the second row or below: rowStep x row
    // The top a button actually draws from: the row offset from the ninth button on.
    int drawY(int index) const { return index > 7 ? rowOffset : y; }
};

// Cell of button `index` (0-based) for cells of `width` x `height`, rows `rowStep` apart. Integer
// division truncates toward zero.
constexpr StripCell stripCell(int index, int width, int height, int rowStep) {
    return StripCell{width * (index % 8), height * (index / 8), (index / 8) * rowStep};
}

enum class StripFace { Normal, Pressed, Disabled };

// Disabled wins over pushed.
constexpr StripFace stripFace(bool disabled, bool pushed) {
    return disabled ? StripFace::Disabled : pushed ? StripFace::Pressed : StripFace::Normal;
}

}  // namespace oku
