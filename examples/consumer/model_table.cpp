// SPDX-License-Identifier: MIT
// Prints the node table of a model file read through scenepick's model
// loader (scenepick::model), one line per node: identity, parent, local
// matrix, name. The package check runs it on one of assimp's test models.
#include <iostream>
#include <string>

#include <scenepick/Model.h>
#include <scenepick/scenepick_gl.h>

int main(int argc, char **argv) {
    glutInit(&argc, argv);
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FILE\n";
        return 2;
    }
    glutCreateWindow("scenepick model table"); // the nodes call OpenGL when built
    std::string error;
    const std::unique_ptr<scenepick::Model> model = scenepick::Model::load(argv[1], error);
    if (!model) {
        std::cerr << argv[1] << ": " << error << '\n';
        return 1;
    }
    model->printNodeTable(std::cout);
    return 0;
}
