/*
 * Runs the renderer on the command line and turns an escaping exception into a message and exit
 * status 1.
 */
#include <iostream>

#include "render_job.hpp"

int main(int argc, char** argv) {
    try {
        return qm::render::render_main(argc, argv, std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "quillmarsh-render: " << e.what() << "\n";
        return 1;
    }
}
