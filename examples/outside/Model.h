// SPDX-License-Identifier: MIT
// The outside project's own model: a named list of boxes, each with its
// colour and mesh. Its names (Scene, Model, Box, Colour, Mesh) and this file's
// name are the ones scenepick's host layer uses too; they live side by side.
#pragma once

#include <string>
#include <vector>

struct Colour {
    float r, g, b;
};

struct Mesh {
    int triangles; // as the project's own format counts them
};

struct Box {
    double x;    // centre, along x
    double side; // edge length
    Colour colour;
    Mesh mesh;
};

struct Model {
    std::string name;
    std::vector<Box> boxes;
};

struct Scene {
    std::vector<Model> models;
};
