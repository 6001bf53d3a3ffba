// tessiro: the desktop application.

#include "shell/run.hpp"

int main(int argc, char** argv) { return app_lib::run(argc, argv); }
