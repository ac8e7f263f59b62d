/*
 * Hands the command line to run_desktop and exits with its result.
 */
#include <quillmarsh/shell/desktop_main.hpp>

int main(int argc, char** argv) {
    return qm::shell::run_desktop(argc, argv);
}
