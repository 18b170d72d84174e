// SPDX-License-Identifier: MIT
// The workshop's replay scripts: the demo's script language, read by the
// demo's own reader (script::parse), with the panels' commands beside it:
//
//   select NAME            a click on the outliner row of the first node so named
//   translation X Y Z      typed into the properties (file units): one undo step
//   rotation X Y Z         the same, degrees
//   scale X Y Z            the same, factors
//   undo, redo             the tool bar's buttons
//   open PATH              the path field and Open
//   saveas PATH            the path field and Save as
//   gizmo move|turn|scale  which handles show (the keys W, E, R)
//   gizmo local|world      their axes (the key L)
//   handle NAME DX DY [ctrl]  a drag of the gizmo's handle NAME (arrowx, arrowy,
//                          arrowz, planeyz, planezx, planexy, ringx, ringy, ringz,
//                          cubex, cubey, cubez) from where it shows by DX, DY pixels
//
// Positions in the demo's commands (click, drag, hover) are the 3D view's
// pixels from its top-left corner; shot writes the whole window.
#pragma once

#include <string>
#include <vector>

#include <scenepick/Gizmo.h>

#include "script.h"

namespace workshop {

struct Step {
    int line;
    bool panel;                     // A panel command, in words; else event.
    std::vector<std::string> words; // The panel command's words.
    script::Event event{};          // The demo's command.
};

struct Script {
    std::string name;
    std::vector<Step> steps;         // In script order; empty if errors is not.
    std::vector<std::string> errors; // "NAME:LINE: what is wrong".
};

// Reads and checks the whole script at path before anything runs.
Script readScript(const std::string &path);

// A panel command's numbers, checked by readScript.
double number(const std::string &word);

// The handles' names, as scripts and layout files write them.
const char *handleName(scenepick::Gizmo::Handle h);
bool handleNamed(const std::string &name, scenepick::Gizmo::Handle &h);

} // namespace workshop
