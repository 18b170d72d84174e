// SPDX-License-Identifier: MIT
// The console lines Selection prints, spelled out byte for byte (accented
// letters as single ISO-8859-1 bytes) in the one place the tests, the
// reference model and the fuzzer take them from. Plain C++, free of OpenGL
// and GoogleTest headers, so that a test of the demo's output reads it too
// (a hit record's words are OpenGL's GLuint, an unsigned int).
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace testing_gl::console {

// The two lines and the rule that open every pick report.
inline std::string pickHeader(int x, int y) {
    return "\n" + std::string(28, '=') + "\nSELECTION D'UN OBJET\nSouris en " + std::to_string(x) +
           " " + std::to_string(y) + "\n";
}

// OpenGL's hit count as the report gives it: -1 when the buffer overflowed.
inline std::string hitCount(long hits) {
    return "Nombre d objets rencontr\xE9s : " + std::to_string(hits) + "\n";
}

// The first line of hit record `index` in a report.
inline std::string recordStart(std::size_t index) {
    return "  Objet " + std::to_string(index) + "\n";
}

// The depth a report prints for a record's minimum-depth word: the word
// over 2^31, as a float in the stream's default format.
inline std::string depthText(unsigned word) {
    std::ostringstream s;
    s << static_cast<float>(word / 2147483648.0);
    return s.str();
}

// One hit record: its number, its depth as printed, then its names
// outermost first, and a blank line.
inline std::string recordLines(std::size_t index, const std::string &depth,
                               const std::vector<unsigned> &names) {
    std::string s = recordStart(index) + "  z = " + depth + " --   L'objet a " +
                    std::to_string(names.size()) + " parents : \n";
    for (unsigned n : names) {
        s += "    * " + std::to_string(n) + "\n";
    }
    return s + "\n";
}

// What every selection, by a pick or by a step along the chain, starts with.
inline const std::string kSelectedLead = " OBJET SELECTIONNE : ";

inline std::string selectedLine(long id) {
    return kSelectedLead + std::to_string(id) + "\n";
}

inline const std::string kDeselected = "OBJET DESELECTIONNE\n";

// The lines the mode keys print.
inline const std::string kTranslationMode = "TRANSLATION\n";
inline const std::string kRotationMode = "ROTATION\n";
inline const std::string kScaleMode = "SCALE\n";

// The lines + and - print in translation and rotation mode; `shown` is the
// speed as the stream formats it ("0.2", "1.49012e-08").
inline std::string translationSpeed(const std::string &shown) {
    return "vitesse translation = " + shown + "\n";
}
inline std::string rotationSpeed(const std::string &shown) {
    return "vitesse rotation = " + shown + "\n";
}

// The help block, line by line, without the newlines.
inline std::vector<std::string> helpLines() {
    const std::string rule(81, '=');
    return {
        rule,
        "",
        "  - Cliquez sur un objet pour le selectionner",
        "  - Cliquez \xE0 nouveau sur l'objet pour remonter son arborescence dasn la sc\xE8ne",
        "  - Cliquez avec le bouton droit pour le d\xE9selectionner",
        "",
        "  - Mouvements :",
        "      Rotation : R",
        "       * Axe X : LEFT/RIGHT",
        "       * Axe Y : UP/DOWN",
        "       * Axe Z : PAGE UP / PAGE DOWN",
        "      Translation : T",
        "       * Axe X : UP/DOWN",
        "       * Axe Y : LEFT/RIGHT",
        "       * Axe Z : PAGE UP / PAGE DOWN",
        "",
        "  - Augmenter/Diminuer le pas de d\xE9palcement : +/-",
        "",
        "  - Recapitulatif des commandes : H ",
        rule,
    };
}

// The help block as printed: every line ends in a newline.
inline std::string helpBlock() {
    std::string block;
    for (const std::string &line : helpLines()) {
        block += line + "\n";
    }
    return block;
}

} // namespace testing_gl::console
