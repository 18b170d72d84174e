// SPDX-License-Identifier: MIT
// The demo's --pick geometry against its default pick: the bundled replay
// scripts give the same console, but for depths printed to the last digit
// single precision rounds.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "demo_run.h"

namespace {

// The console with each record's printed depth left out.
std::string withoutDepths(const std::string &out) {
    std::istringstream in(out);
    std::string line;
    std::string kept;
    while (std::getline(in, line)) {
        if (line.rfind("  z = ", 0) == 0) {
            line = line.substr(line.find(" -- "));
        }
        kept += line + '\n';
    }
    return kept;
}

std::string replay(const std::string &script, const std::string &options) {
    const demo_run::DemoRun run =
        demo_run::runDemo(demo_run::freshDir(), "--script '" + script + "' " + options);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

TEST(DemoGeometryPick, TheScriptsPrintWhatSelectionModePrints) {
    const struct {
        const char *name;
        std::string script;
        std::string model;
    } cases[] = {
        {"tour", TOUR_SCRIPT, ""},
        {"model", MODEL_SCRIPT,
         " /usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/"
         "2CylinderEngine.glb"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string selectionMode = replay(c.script, "--pick selection" + c.model);
        const std::string geometry = replay(c.script, "--pick geometry" + c.model);
        EXPECT_NE(geometry.find("OBJET SELECTIONNE"), std::string::npos);
        EXPECT_EQ(withoutDepths(geometry), withoutDepths(selectionMode));
    }
}

TEST(DemoGeometryPick, AnUnknownMethodIsRefused) {
    const demo_run::DemoRun run = demo_run::runDemo(demo_run::freshDir(), "--pick colour");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("not selection or geometry"), std::string::npos) << run.err;
}

} // namespace
